// The optimisation problem: the solvers' view of the configured flowsheet.
//
// Build walks the unit table of the current flowsheet and turns the
// free-variable, lock, constraint and optimisation codes that the role
// statements wrote into the unit entries and unit objects into four tables:
// solver variables, lock links, constraints and objective terms (with the
// power and fuel terms). ApplyVariables writes the solver variables back into
// the model, EqualiseLinked copies each lock group's master value to the
// other members of its group.
//
// Solver scale: solver value = model value x scale - offset, and model value
// = (solver value + offset) / scale. A free unit variable has scale 1 / (its
// typical value) and offset 0; the bounds are held in solver units, except a
// bound at or beyond +-1.77e15 (none), which is kept as given.
//
// The problem lives as long as the calculation driver and holds one
// configuration at a time, from one Build to the next. Model values are not
// held as pointers: each is found afresh at every use through its unit index
// in the current flowsheet, so nothing ever points into a released
// flowsheet.
#pragma once

#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "common/zeroed_array.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "optimisation/evaluate.hpp"
#include "optimisation/result_tables.hpp"

namespace orv::flowsheet {
class Flowsheet;
class ProcessModel;
class StreamTable;
struct UnitEntry;
} // namespace orv::flowsheet

namespace orv::optimisation {

// A bound at or beyond +-kNoBound is no bound; a lower bound at or below
// kEqualityMark marks an equality constraint (outside-model constraints).
inline constexpr double kNoBound = 1.77e15;
inline constexpr double kEqualityMark = -3.54e15;
inline bool IsNoLowerBound(double lower) { return lower <= -kNoBound; }
inline bool IsNoUpperBound(double upper) { return upper >= kNoBound; }
// A bound in solver units; no bound stays no bound, whatever the scale.
inline double SolverBound(double bound, double scale, double offset) {
    if (IsNoLowerBound(bound) || IsNoUpperBound(bound)) return bound;
    return scale * bound - offset;
}

// The objective inside the drivers: a plant whose prices are all ten or a
// thousand times larger is the same problem, so an objective larger than
// an ordinary plant's (its size per hour, OptimisationProblem::
// objective_size, beyond kOrdinaryObjectiveSize) is taken divided by the
// power of ten that brings its size within (kOrdinaryObjectiveSize / 10,
// kOrdinaryObjectiveSize]; an ordinary one as it is. Reports, tables and
// verdicts speak the objective itself.
inline constexpr double kOrdinaryObjectiveSize = 3e5;
double ObjectiveScale(double size);

// Stream numbers of constraints and objective terms that read no stream.
inline constexpr int kValueThroughPointer = -1;  // the value is a model value
inline constexpr int kUnitPower = -2;            // the unit entry's power value

// Capacity messages, printed by CheckListLimit before the configuration fails.
inline constexpr std::string_view kTooManyFreeVariables = "Too many free variables";
inline constexpr std::string_view kTooManyLockVariables = "Too many lock variables";
inline constexpr std::string_view kTooManyConstraints = "Too many constraints";
inline constexpr std::string_view kTooManyConstraintVariables = "Too many constraint variables";
inline constexpr std::string_view kTooManyOptimisationVariables = "Too many optimisation variables";
inline constexpr std::string_view kTooManyOptimiseVariables = "Too many optimise variables";
inline constexpr std::string_view kTooManyEqualiseVariables = "Too many Equalise variables";
inline constexpr std::string_view kTooManyHysysEqualiseVariables = "Too many equalise variables";
inline constexpr std::string_view kTooManyFuelVariables = "Too many fuel optimisation variables";
inline constexpr std::string_view kTooManyPowerVariables = "Too many power optimisation variables";

// Where a value of the model lives: a field of the object of one unit of the
// current flowsheet (item: the position in a list field, 0 otherwise).
struct ModelValue {
    // The field, or nullptr when the unit has no object of the kind.
    using Locate = double* (*)(flowsheet::UnitEntry& unit, int item);
    Locate locate = nullptr;  // nullptr: no value
    int unit = -1;            // index in the unit table
    int item = 0;

    bool IsSet() const { return locate != nullptr; }
};

// The model value in the flowsheet. A value that is not set, a unit index
// outside the unit table and a unit without the object print their message
// and throw orv::FatalError with code -1.
double& Resolve(flowsheet::Flowsheet& flowsheet, const ModelValue& value);

struct SolverVariable {
    double x0 = 0.0;         // start value, solver units
    double scale = 1.0;
    double offset = 0.0;     // non-zero only for outside-simulator variables
    double lower = 0.0;      // solver units
    double upper = 0.0;
    double increment = 0.01; // finite-difference interval, solver units
    ModelValue target;
    int code = 0;            // free-variable code
    int unit = -1;
    // A free feed flow's basis, the unit of its statement's numbers:
    // flow_basis::kWeight (ton/h) or kMol (kmol/h).
    int basis = flowsheet::flow_basis::kWeight;
    std::string name;
};

// A variable of a HYSYS unit's INIT list.
struct InitVariable {
    ModelValue value;
    int code = 24;
    int unit = -1;
    std::string name;
};

struct LockLink {
    ModelValue value;
    int unit = -1;
    std::string name;  // the unit's lock-group name, or its own name
};

struct ConstraintEntry {
    int stream = 0;          // >= 0 a stream of `table`; kValueThroughPointer; kUnitPower
    int second_stream = 0;   // two-stream constraints
    int active = 1;
    ModelValue value;        // stream number kValueThroughPointer
    flowsheet::StreamTable* table = nullptr;  // the table the stream numbers count in
    int code = 0;            // constraint code
    int unit = -1;
    std::string name;
};

struct ObjectiveTerm {
    int stream = 0;          // >= 0 a stream of the process model; kValueThroughPointer
    int code = 0;            // optimisation code
    int basis = 14;          // 14 WEIGHT, 15 MOL, 3 VOL
    ModelValue value;
    double reference = 0.0;
    double price = 0.0;      // price, or weight of an estimation term
    double quantity = 0.0;
    double term_value = 0.0;
    std::string name;
};

struct PowerTerm {
    ModelValue power;        // a train's compressor power, kW
    double price = 0.0;
};

struct FuelTerm {
    int stream = 0;          // kept, not read
    double price = 0.0;
    ModelValue heating_value;
};

class OptimisationProblem {
public:
    // Entries of each kind.
    static constexpr int kCapacity = 100;
    // Slots of the lock-link table; the capacity check limits it to kCapacity.
    static constexpr int kLockLinkSlots = 400;
    // Constraint derivatives, constraint by constraint.
    static constexpr int kDerivativeCapacity = 20000;

    // Rebuilds every table from the current flowsheet of the model: the
    // settings, then the entries of the units in list order, then x := x0.
    // The entries are value-initialised first, so nothing of an earlier
    // configuration stays. A code that has no model value on its unit kind
    // (a plain compressor's roles, a splitter's free volume flow) is left
    // out with a printed warning. Refused, with a message and orv::FatalError
    // code -1: no flowsheet; a 101st entry of a table; a unit entry without
    // the object its entries are read from; a typical value, scale or
    // increment that is not a positive finite number (a HYSYS Free item's
    // scaling range too); an estimation term read through a value with a
    // reference of 0.
    void Build(flowsheet::ProcessModel& model);
    // For each solver variable, target := (x + offset) / scale; then the
    // lock-group copy of EqualiseLinked.
    void ApplyVariables(flowsheet::ProcessModel& model);
    // For each lock link whose name is its own unit's name (a group master),
    // every other link of that name takes its value. Links are visited in
    // table order; a group without a master is left alone.
    void EqualiseLinked(flowsheet::ProcessModel& model);

    // Objective, term values, product value, unit powers, total power, fuel
    // gas, CO2 tax and constraint values from the model's current state
    // (evaluate.cpp). An objective or constraint value that is not a finite
    // number gives status kEvaluationNotFinite with the value named; the
    // tables keep what was computed. Refused (orv::FatalError -1) when the
    // problem was not built on the model's current flowsheet.
    EvaluationOutcome Evaluate(flowsheet::ProcessModel& model);
    // Fills the result block from the last evaluation (result_tables.cpp).
    void MakeResultTables(flowsheet::ProcessModel& model);
    // The iteration report: on standard output when PrintMode is 1, in the
    // report file when the report flag is 1 (iteration_report.cpp).
    void PrintIteration() const;
    void PrintIterationFile() const;

    // The result tables, column by column with the returned count as column
    // length; a table is cut to the rows that both spans hold, with a
    // printed warning. Names are cut to 79 bytes.
    //
    // Objective terms: row 0 the first summary row's name and value, then
    // one row per term; the second name column blank.
    void GetObjectiveTerms(int& count, std::span<NameCell> names, std::span<double> values) const;
    // F table: names (name, unit), values (value).
    void GetObjectiveSummary(int& count, std::span<NameCell> names, std::span<double> values) const;
    // E table: names (name), values (value, reference, weight).
    void GetEstimates(int& count, std::span<NameCell> names, std::span<double> values) const;
    // X table: names (name, attribute), values (lower, value, upper, elasticity).
    void GetFreeVariables(int& count, std::span<NameCell> names, std::span<double> values) const;
    // G table: names (name, attribute), values (lower or kNoLowerBoundCell,
    // value, upper or kNoUpperBoundCell).
    void GetConstraints(int& count, std::span<NameCell> names, std::span<double> values) const;
    // History: the rows held (at most the row capacity), in storage order,
    // column by column.
    void GetHistory(int& rows, int& columns, std::span<double> values) const;

    void SetIteration(int n) { iteration = n; }
    void SetPrintMode(int print_switch) { print_mode = print_switch; }
    void SetReport(int flag, std::FILE* file) {
        report_flag = flag;
        report_file = file;
    }

    // New entries for the units' kinds, each checked against its table's
    // capacity with the message (CheckListLimit). Names are the unit's name.
    SolverVariable& AddVariable(flowsheet::Flowsheet& flowsheet, int unit, int code,
                                std::string_view limit_message = kTooManyFreeVariables);
    // A free unit variable: scale 1 / typical, bounds in solver units (none
    // kept as none), target, x0 = scale x the current value. A typical value
    // that is not a positive finite number is refused.
    SolverVariable& AddUnitVariable(flowsheet::Flowsheet& flowsheet, int unit, int code, ModelValue target,
                                    double lower, double upper, double typical);
    LockLink& AddLockLink(flowsheet::Flowsheet& flowsheet, int unit, ModelValue value, std::string_view name);
    // A constraint with its bounds, in the units of its value.
    ConstraintEntry& AddConstraint(flowsheet::Flowsheet& flowsheet, int unit, int code, double lower,
                                   double upper, std::string_view limit_message = kTooManyConstraints);
    ObjectiveTerm& AddTerm(flowsheet::Flowsheet& flowsheet, int unit, int code,
                           std::string_view limit_message = kTooManyOptimisationVariables);
    PowerTerm& AddPowerTerm();
    FuelTerm& AddFuelTerm();
    InitVariable& AddInitVariable(flowsheet::Flowsheet& flowsheet, int unit);

    // The name of a variable of an outside simulator: the three texts and
    // the number ("%d"), separated by ",", cut to 79 bytes between UTF-8
    // characters.
    static std::string MakeOutsideName(std::string_view first, std::string_view second, std::string_view third,
                                       int number);

    // The used entries.
    std::span<SolverVariable> Variables() { return {variables.data(), static_cast<std::size_t>(n)}; }
    std::span<LockLink> LockLinks() { return {links.data(), static_cast<std::size_t>(lock_count)}; }
    std::span<ConstraintEntry> Constraints() { return {constraints.data(), static_cast<std::size_t>(m)}; }
    std::span<ObjectiveTerm> Terms() { return {terms.data(), static_cast<std::size_t>(term_count)}; }
    std::span<PowerTerm> PowerTerms() { return {power_terms.data(), static_cast<std::size_t>(power_count)}; }
    std::span<FuelTerm> FuelTerms() { return {fuel_terms.data(), static_cast<std::size_t>(fuel_count)}; }

    // --- counts ---
    int n = 0;               // solver variables
    int lock_count = 0;      // lock links
    int m = 0;               // constraints
    int term_count = 0;      // objective terms
    int power_count = 0;
    int fuel_count = 0;

    // --- solver variables; x is the current point, moved by the solvers ---
    std::array<double, kCapacity> x{};
    std::array<SolverVariable, kCapacity> variables{};

    // --- INIT variables of HYSYS units ---
    int init_count = 0;
    int init_flag = 0;       // 1 when a HYSYS unit's first Calculate entry is INIT
    std::array<InitVariable, kCapacity> init_variables{};

    // --- derivatives, per solver variable; dg constraint by constraint ---
    std::array<double, kCapacity> df{};
    // Zero until a derivative run writes them: a simulation never touches them.
    ZeroedArray<double> dg{kDerivativeCapacity};
    int derivatives_available = 0;
    // Counts the builds: a solver driver that set up one build leaves a
    // later one alone.
    long generation = 0;

    std::array<LockLink, kLockLinkSlots> links{};

    // --- objective and constraint values ---
    double f = 0.0;
    std::array<double, kCapacity> g{};
    std::array<double, kCapacity> g_lower{};
    std::array<double, kCapacity> g_upper{};
    double product_value = 0.0;
    double total_power_kW = 0.0;
    double fuel_gas_Sm3h = 0.0;
    double co2_tax = 0.0;    // per hour
    // The size of what the objective sums, per hour: each term's
    // contribution by magnitude (an estimation term's by how much it moves
    // with a relative change of its flow), at least |f|. The noise of the
    // runs is measured against it.
    double objective_size = 0.0;

    std::array<ConstraintEntry, kCapacity> constraints{};
    std::array<ObjectiveTerm, kCapacity> terms{};
    std::array<PowerTerm, kCapacity> power_terms{};
    std::array<FuelTerm, kCapacity> fuel_terms{};

    // --- iteration history, written by the pass-wise minimiser: rows of
    // n + 2A + 5 numbers (A active constraints) as a ring of row capacity
    // kHistoryCapacity / row length; the rows written keep counting ---
    static constexpr int kHistoryCapacity = 20000;
    ZeroedArray<double> history{kHistoryCapacity};
    int history_rows_written = 0;
    int history_row_length = 0;
    int history_row_capacity = 0;

    // --- result block, filled by MakeResultTables; rows beyond the counts
    // keep older content and are not reported. The objective-term rows have
    // room for every term Build accepts ---
    std::array<ObjectiveTermRow, kCapacity> term_rows{};
    std::array<SummaryRow, kSummaryCapacity> summary_rows{};
    std::array<EstimationRow, kEstimationCapacity> estimation_rows{};
    std::array<FreeVariableRow, kCapacity> free_rows{};
    std::array<ConstraintRow, kCapacity> constraint_rows{};
    int term_row_count = 0;
    int summary_row_count = 0;
    int estimation_row_count = 0;
    int free_row_count = 0;
    int constraint_row_count = 0;

    // --- settings copied by Build, and the report settings ---
    double relative_change_tolerance = 0.0;  // OptimalIteration fixed tolerance
    double accuracy = 0.0;                   // OptimalIteration real value
    int optimal_second = 0;                  // OptimalIteration second integer
    int pass_limit = 0;                      // OptimalIteration first integer
    int iteration = 0;
    int print_mode = 0;
    int report_flag = 0;
    std::FILE* report_file = nullptr;

private:
    // Value-initialises every entry of the set-up tables.
    void ClearTables();
    // Refuses a scale, offset or increment that would make the solver's
    // arithmetic meaningless, and estimation terms that divide by 0.
    void CheckEntries() const;
    // The model's current flowsheet when it is the one the problem was built
    // on; refused otherwise.
    flowsheet::Flowsheet& BuiltFlowsheet(flowsheet::ProcessModel& model) const;

    const flowsheet::Flowsheet* built_on_ = nullptr;
    // The pass whose result tables last warned that the power is counted
    // once per fuel term.
    int fuel_warning_iteration_ = -1;
};

// Entries of a unit kind given from outside this library: called for every
// unit of the kind in Build instead of the kind's own entries, and adding
// all of that unit's entries. Returns the previous function (tests restore
// it); throws std::invalid_argument for a code that is no unit type code.
using KindEntries = void (*)(OptimisationProblem& problem, flowsheet::ProcessModel& model, int unit);
KindEntries RegisterKindEntries(int type_code, KindEntries entries);

// Attribute words of the free-variable and constraint rows of the result
// tables, by code: free variables "temp", "trykk", "recycle", "turtall",
// "flow", "splitt", other codes two blanks; constraints "temp", "trykk",
// "recycle", "effekt", "surge margin", "flow", "GCV", "TVP", "kompforhold",
// other codes one blank.
const char* FreeVariableAttribute(int code);
const char* ConstraintAttribute(int code);
// The constraint code of a constraint row read back from the G table: by
// its attribute word, and for a row named "first < second" the difference
// of the two streams (110 temperature, 11 pressure); 0 for an attribute of
// no code (an outside unit's value).
int ConstraintCodeOfRow(std::string_view name, std::string_view attribute);

} // namespace orv::optimisation
