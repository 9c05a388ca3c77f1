// The process model: the flowsheet model that the calculation driver holds
// for the life of the process. It owns the stream table, the current
// flowsheet, a property calculator of its own (for the characterisation and
// the result export), copies of the run settings and the convergence state of
// the recycle loop. It loads a configuration into a new flowsheet and solves
// that flowsheet sequentially in three sections: the units before the
// PreCalc mark once, the units from the PreCalc mark to the Calc mark as a
// recycle loop until a pass leaves the tear stream as its units took it
// (tear_change.hpp), and the units
// from the Calc mark to the PostCalc mark once. Units behind the PostCalc
// mark are never calculated.
//
// Units of measure: bar, K, kJ/kg and ton/h, as in the stream table.
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/status_codes.hpp"
#include "flowsheet/balance_check.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "properties/stream_table.hpp"

namespace orv::properties {
class PropertyPackage;
}

namespace orv::flowsheet {

class ProcessModel;

// Number of methanol plant constants handed to every methanol plant unit at
// load.
inline constexpr int kMethanolConstantCount = 33;
using MethanolConstants = std::span<const double, kMethanolConstantCount>;

// The run's error code when the fluid characterisation failed: the run stops
// before any calculation, since every property would be wrong.
inline constexpr int kCharacterisationFailed = status::kCharacterisationFailed;

// A name cell of the result tables: zero-terminated text of at most 79 bytes.
using NameField = std::array<char, 80>;

// The own flowsheet of a recycle-compressor train or a column, as the run
// report and the stream export read it.
struct SubFlowsheetView {
    StreamTable* table = nullptr;        // the unit's own stream table
    int converged = -1;                  // 1 converged, 0 not; -1 when the unit keeps no flag (trains)
    int passes = 0;                      // passes of its last loop run
    double last_change = 0.0;            // relative (columns) or absolute (trains)
    // Columns: the tear's quantity that moved most in the last pass
    // (tear_change.hpp), the tolerance it was judged against and the tear
    // stream (own number); empty and 0 for trains.
    std::string quantity;
    double tolerance = 0.0;
    int tear_stream = 0;
};

// The results of a compressor-kind unit (recycle-compressor train,
// compressor on curves, simple compressor) for the compressor table.
struct CompressorResults {
    int mode = 0;                 // compressor mode of the unit: 3 complete, 6 simple
    std::vector<double> values;   // in the unit's result order
    // Name and unit of each value; trains give them, compressors need not.
    std::vector<std::pair<std::string, std::string>> names;
};

// A stream block that a unit exports beside the stream tables (the methanol
// plant's stream block and its reactor profile).
struct UnitStreamBlock {
    std::string name;
    int rows = 0;
    int columns = 0;
    int flag_columns = 0;         // flags are given for this many leading columns
    std::vector<int> flags;       // rows x flag_columns, column by column
    std::vector<double> values;   // rows x columns, column by column
    double balance = -1.0;        // mass balance (in - out), -1 when the block has none
};

// What the process model, the run report and the result export need of a
// unit kind beyond its calculation and print lines (Flowsheet's dispatch).
// A kind fills the operations that apply to it when it is built; a unit
// whose kind needs an operation that is missing is refused with a message
// naming the unit, never skipped.
struct ModelKindOps {
    // Outside-model units (methanol plant, OpenServer, HYSYS, kind 26):
    // initialisation after the configuration was read; the methanol plant
    // takes the driver's constants, the others ignore them.
    void (*initialise)(Flowsheet& flowsheet, UnitEntry& unit, MethanolConstants constants) = nullptr;
    // Units of kind 26: the close operation at the stop of a run.
    void (*close)(UnitEntry& unit) = nullptr;
    // Recycle-compressor trains and columns: their own flowsheet.
    SubFlowsheetView (*sub_flowsheet)(const UnitEntry& unit) = nullptr;
    // Trains, compressors and simple compressors: their result list.
    CompressorResults (*compressor_results)(const UnitEntry& unit) = nullptr;
    // Methanol plant units: their exported blocks, in order.
    std::vector<UnitStreamBlock> (*stream_blocks)(const UnitEntry& unit) = nullptr;
    // Methanol plant units: their part of the run report on standard output
    // (nullptr: none) and their report on the numbered channel with the
    // driver's iteration number (nullptr: none).
    void (*print_report)(const UnitEntry& unit) = nullptr;
    void (*print_report_file)(const UnitEntry& unit, int channel, int iteration) = nullptr;
};

// Installs the operations of a unit kind and returns the previous ones
// (tests restore them); throws std::invalid_argument for a code that is no
// unit type code.
ModelKindOps RegisterModelKind(int type_code, ModelKindOps ops);
ModelKindOps FindModelKind(int type_code);

// The operations on speed-lock groups of recycle-compressor trains inside
// the recycle loop: those of train_groups.hpp unless a test installs
// others. Without them the solver's calls do nothing while no train stands
// in the loop section, and refuse a loop that holds one.
struct TrainGroupOps {
    void (*group)(ProcessModel& model) = nullptr;   // find the groups before the first pass
    void (*share)(ProcessModel& model) = nullptr;   // copy each leader's speed to its group
    // Solve the group whose first member is unit u; status 0 on entry.
    void (*solve)(ProcessModel& model, int u, int& status) = nullptr;
};
TrainGroupOps RegisterTrainGroupOps(TrainGroupOps ops);
TrainGroupOps FindTrainGroupOps();

// The speed-lock groups found for the current loop run.
struct TrainGroups {
    static constexpr int kMaxGroups = 10;
    static constexpr int kMaxMembers = 100;
    int count = 0;
    std::array<int, kMaxGroups + 1> starts{};   // first member of each group; the entry after the last ends it
    std::array<int, kMaxMembers> members{};     // unit indices, group after group
};

// What the latest calculation of one unit fell short of: for the loop's
// units their last pass, for the others their section's one run.
struct UnitShortfalls {
    int failed_flashes = 0;       // flashes failed, or returned an unconverged split
    int phase_losing = 0;         // two-phase answers that lost a phase above 1 % of the feed's mass
    int phase_losing_kinds = 0;   // of phase_losing, the lost phases: bit 1 liquid, 2 vapour, 4 water
    int phase_loss_warnings = 0;  // two-phase answers missing a third phase of less
    int refused_states = 0;       // results at or below 0 bar refused
    bool own_loop_unconverged = false;  // a column whose own loop did not converge
    // What the unit found wrong with its own result (unit_findings.hpp):
    // impossible operations, causes at the plant's source, warnings.
    std::vector<UnitFinding> findings;
    // Since when the unit has found something wrong (a negative finding) in
    // each of its calculations: the model's count of unit calculations at
    // the first of them, 0 while it finds nothing. Units calculate in the
    // order their streams flow within a pass, so among units that fall
    // short, the one that began first cannot owe it to the others.
    long failing_since = 0;
    // For a unit of the recycle loop: the pass of the latest loop run from
    // which it has found something wrong in every pass, 0 when it did not
    // in the last.
    int failing_from_pass = 0;
    // For a unit of the recycle loop, in the latest loop run: the passes in
    // which it found something wrong, and the last of them (0: none).
    int failing_passes = 0;
    int last_failing_pass = 0;
};

// How the latest run of the recycle loop ended.
enum class LoopEnd {
    kNoLoop,            // no unit lies between the PreCalc and the Calc mark
    kConverged,         // a pass left the tear stream as it took it, within the tolerance, or the
                        // tear stream stayed empty while the plant carried material
    kPassLimit,         // the pass limit was reached first
    kNoTearStream,      // no tear stream (ModelIteration): nothing was tested
    kTearWithoutState,  // the tear stream holds no stream: nothing could be tested
    kRefit,             // a refit pass: one pass by design
};

struct LoopOutcome {
    LoopEnd end = LoopEnd::kNoLoop;
    int passes = 0;              // passes made
    double change = 0.0;         // last change of the tear stream (tear_change.hpp)
    double tolerance = 0.0;      // what a change must fall below (the configured one, in pass mode 2 its own)
    int tear_stream = 0;
    std::string quantity;        // the tear's quantity that moved most in the last pass
    // Where the tear went back to where it stood two passes before: "it goes
    // back and forth between ... and ... from pass to pass"; empty otherwise.
    std::string alternation;
    // Where the tear's flow grew in each of the last passes by steps that
    // do not fade, to more than the plant's feed (tear_change.hpp:
    // JudgeTearGrowth): what the loop takes in does not leave it. "its tear
    // stream carries ... and grew in each of its last ... passes"; empty
    // otherwise.
    std::string runaway;
};

// A reason why the latest calculation is not the plant's answer: its status
// code and a line that names the units, stream or loop.
struct Shortfall {
    int code = 0;
    std::string text;
};

// One row of the reference-flow comparison.
struct ReferenceFlow {
    std::string_view label;        // fixed text
    double computed_tph = 0.0;     // total flow of the stream, ton/h
    double reference_tph = 0.0;
    double deviation_percent = 0.0;  // (computed - reference) x 100 / reference
};

class ProcessModel {
public:
    static constexpr int kReferenceFlowCapacity = 100;

    ProcessModel();
    ~ProcessModel();
    ProcessModel(const ProcessModel&) = delete;
    ProcessModel& operator=(const ProcessModel&) = delete;

    // Reads a configuration into a new flowsheet; 0 when it refuses it.
    using ConfigurationReader = std::function<int(Flowsheet& flowsheet)>;

    // Clears the 500 streams, creates a new flowsheet over this model's
    // stream table and has the reader (the statement parser, handed down by
    // configuration::LoadConfiguration) read the configuration into it.
    // Returns 0 when the reader refuses the configuration: the new flowsheet
    // stays, nothing is initialised and no setting is copied. Otherwise
    // initialises the outside-model units and copies the settings; returns 1.
    int LoadConfiguration(const ConfigurationReader& read, MethanolConstants constants);
    // The outside-model units, each kind in its own pass over the unit list:
    // methanol plant (with the constants), OpenServer, HYSYS, kind 26.
    void InitialiseOutsideUnits(MethanolConstants constants);
    // Copies the loop, optimiser, print and report settings of the flowsheet.
    void CopySettings();

    // Unless ModelMode is EXTERNAL: the fluid characterisation through the
    // model's property calculator with the flowsheet's TermoMode words. A
    // failed characterisation prints its reason and throws orv::FatalError
    // with kCharacterisationFailed, or with status::kFileNotWritten when a
    // file of the run could not be written (common/written_files.hpp).
    void PrintCharacterisation();

    // The three sections. Each sets the table's pass mode first. A unit that
    // leaves the status negative stops the section at once; the status is
    // handed back.
    void CalculatePreSection(int pass_mode, int& status);
    void CalculateFromLoop(int pass_mode, int& status);
    void CalculateAll(int pass_mode, int& status);
    void SolveRecycleLoop(int& status);
    void CalculatePostSection(int& status);

    // Speed-lock groups of trains (TrainGroupOps); nothing without trains.
    void GroupRecycleTrains();
    void ShareTrainValues();
    void SolveTrainSpecification(int u, int& status);

    // The close operation of every unit of kind 26.
    void CloseProiiModels();

    // Rigorous flashes that failed, or did not converge, in the latest
    // calculation of each unit (UnitShortfalls): their sum. Cleared by
    // every load.
    int FailedFlashes() const;

    // The sum of one count of UnitShortfalls over all units (units not
    // calculated since the load have none), and the names of the units
    // where it is not 0, in unit order, "A, B".
    int CountShortfalls(int UnitShortfalls::*count) const;
    std::string UnitsWith(int UnitShortfalls::*count) const;
    // The units whose two-phase answers lost a phase above the mark, each
    // with the phases lost: "Cooler (water), Scrubber (liquid)".
    std::string UnitsLosingPhases() const;

    // True when units lie between the PreCalc and the Calc mark.
    bool HasLoopSection() const;
    // How the latest loop run ended (`passes` below counts the last
    // completed run only: a loop run that fails stores none).
    const LoopOutcome& LastLoop() const { return last_loop_; }

    // Why the latest calculation is not the plant's answer, the worst first:
    // the FindingShortfalls, results refused at or below 0 bar
    // (status::kImpossibleState), phases lost by two-phase flashes
    // (kPhaseLosingFlashes: the flash kind does not hold the fluid, which
    // also makes flashes fail), failed or unconverged flashes (kFlashFailed),
    // a recycle loop or a column's own loop that did not converge
    // (kLoopNotConverged; a tear stream that holds no stream is not named
    // where a cause at the source is; where a loop did not converge, the
    // operations the units refused follow it, except those a unit of the
    // loop refused in every pass (FindingsOfEveryPass), which come before
    // it, after the causes at the source; and what a unit met passes
    // before the last, the causes at the source first). Where nothing else
    // falls short, the balances the closing check finds broken
    // (status::kBalanceBroken); where something does, those of them that
    // lose or make material follow it. Empty when it reached it.
    std::vector<Shortfall> Shortfalls() const;
    // What the units found wrong with their own results (unit_findings.hpp),
    // one shortfall per finding with its text: first the causes at the
    // plant's source, from which the rest follows (a feed state outside the
    // equation of state's range, status::kOutsideEosRange; feeds that give
    // no material, kNoMaterial, where the loop's tear stream then holds no
    // stream or, unless ModelMode is EXTERNAL, no stream of the plant
    // carries material), then operations no unit can perform
    // (kImpossibleOperation).
    std::vector<Shortfall> FindingShortfalls() const;
    // True when a stream of the process table carries material.
    bool CarriesMaterial() const;
    // True when a unit of the recycle loop writes the stream.
    bool LoopWrites(int stream) const;
    // The warnings of the latest calculation's units (an exchanger's small
    // temperature approach), in unit order: the run reaches its answer, but
    // says so once at its end.
    std::vector<std::string> Warnings() const;

    // Stream::Signature of stream n of the table.
    double GetStreamSignature(int n);

    // Reference flows of one installation against the computed flows.
    void AddReferenceFlow(std::string_view label, int stream, double reference_tph);
    void CheckReferenceFlows();
    std::span<const ReferenceFlow> ReferenceFlows() const {
        return std::span<const ReferenceFlow>(reference_flows_.data(),
                                              static_cast<std::size_t>(reference_flow_count_));
    }
    double MeanAbsoluteDeviation() const { return mean_absolute_deviation_; }

    // Report settings and the run report (run_report.cpp).
    void SetReport(int report_switch, std::ostream* report_file, int methanol_channel);
    void SetPrintMode(int console_switch) { console_report = console_switch; }
    void SetIteration(int n) { iteration = n; }
    void PrintReport() const;      // on standard output when the console switch is set
    void PrintReportFile() const;  // into the report file when the report switch is set
    void PrintFailureReportFile() const;  // after a failed calculation: the methanol units' reports only

    // Result export (result_export.cpp). Every table is written only as far
    // as it fits its spans; counts are capped to what was written.
    //
    // Stream names 1 to the count into names[0..], with every "_" turned
    // into a blank (in the flowsheet's own table too).
    void GetStreamNames(int& count, std::span<NameField> names);
    // Stream blocks: block information (five rows of N, row r of block b at
    // r x N + b), names, block values (three rows of N), and the flags and
    // values of each block from its element offset.
    void GetStreamTables(int& block_count, std::span<int> info, std::span<NameField> names,
                         std::span<double> numbers, std::span<int> flags, std::span<double> values);
    // Compressor table: information (three rows of C), unit names, values
    // (value k of compressor c at k x C + c) and the variable names and units
    // in pairs.
    void GetCompressorTable(int& count, std::span<int> info, std::span<NameField> names,
                            std::span<double> values, std::span<NameField> variable_names);

    // The current flowsheet; nullptr before the first load and after a
    // release.
    Flowsheet* flowsheet() { return flowsheet_.get(); }
    const Flowsheet* flowsheet() const { return flowsheet_.get(); }
    void ReleaseFlowsheet() { flowsheet_.reset(); }

    StreamTable& stream_table() { return table_; }
    const StreamTable& stream_table() const { return table_; }
    properties::PropertyPackage& property_package() { return *package_; }

    // --- copied settings and convergence state, read and written by the
    // driver and the optimisation side ---
    TrainGroups train_groups;
    int iteration = 0;               // the driver's pass number, for the methanol report
    int console_report = 0;          // copied PrintMode
    int report_switch = 0;           // copied report switch; also set by SetReport
    int methanol_channel = 0;        // set by SetReport
    std::string report_name;         // copied report name
    std::ostream* report_file = nullptr;  // set by SetReport; not owned
    int converged = 0;               // 1 when the last loop run converged
    long elapsed_seconds = 0;        // written by the driver, printed and exported
    double loop_tolerance = 0.0;     // ModelIteration tolerance: a loop within it has converged
    // A tighter relative change a run aims at (the optimisers' difference
    // runs), 0 for none; a loop that ends its passes short of it but within
    // loop_tolerance has converged all the same, as a simulation would.
    double loop_target = 0.0;
    double relative_change = 0.001;  // the tear's largest change in the last pass (tear_change.hpp)
    double fixed_optimiser_tolerance = 0.0;  // 1e-10 once OptimalIteration was read
    double optimal_value = 0.0;      // OptimalIteration real value
    int loop_limit = 1;              // ModelIteration maximum passes
    int passes = 0;                  // passes of the last completed loop run
    int optMaxIt = 0;                // first OptimalIteration integer: passes per driver call
    int optimal_second = 0;          // second OptimalIteration integer
    int tear_stream = 0;             // ModelIteration tear stream; 0: no convergence test
    int compressor_mode = compressor_mode::kSimple;  // copied CompressorMode
    double response_surface_tolerance = kTightestLoopTolerance;  // the loop tolerance in pass mode 2
    double npsol_move_threshold = 1e-6;         // read by the NPSOL driver

private:
    // The flowsheet, refusing a call made before any load.
    Flowsheet& Current();
    // Units first to last - 1 in order, stopping after the first that leaves
    // the status negative. Returns false when it stopped.
    bool CalculateUnits(int first, int last, int& status);
    // One unit's calculation, noting what it fell short of.
    void CalculateUnit(int u, int& status);
    // Before unit u calculates from its inlets' temperature or enthalpy
    // (its kind says which): an inlet that carries material with a known
    // pressure and enthalpy but no temperature, or a known pressure and
    // temperature but no enthalpy (left unflashed on purpose), is flashed at
    // them, as the unit that left it would have; one without either, or
    // whose flash fails, is named (status::kBalanceBroken) and the unit
    // passes its inlets on to its outlets instead of calculating from 0 K
    // or from an enthalpy the stream no longer has. False when the unit
    // must not calculate.
    bool CompleteInletStates(int u);
    // Keeps the rows unit u takes and reads as it is about to take them.
    void KeepTakenRows(int u);
    // The check that closes a run whose sections all ran (balance_check.hpp):
    // in a rigorous or response-surface pass, its findings replace the last
    // run's.
    void CheckClosingBalances();
    // Keeps the findings of unit u's calculation in pass `pass` of the loop
    // where they are the first the unit met in this loop run, and since
    // which pass it has met some in every pass.
    void NoteFirstFindings(int u, int pass);
    // The findings of those codes of the units' latest calculations, each
    // as a shortfall: those of units whose own setting cannot be met first
    // (FindingCause), then within each kind the unit that has fallen short
    // the longest first (a cause before what follows from it), then in
    // unit order.
    void AddFindings(std::initializer_list<int> codes, std::vector<Shortfall>& list) const;
    // What kept a loop run that reached its pass limit from converging: the
    // operations its units could not perform (status::kImpossibleOperation)
    // and the machines that found no operating point (a unit's
    // status::kLoopNotConverged), of units that fell short from the loop's
    // first passes (its second, the first taking the tear's start value)
    // on, in every pass (FailsInEveryPass) or, as a loop that swings
    // between two states makes them, again in one of its last two passes
    // (FailsFromTheStart). Each as the shortfall that says so, ranked as
    // AddFindings does, with the texts listed for the unit that it
    // replaces.
    struct AheadOfTheLoop {
        Shortfall said;
        std::vector<std::string> listed;
    };
    std::vector<AheadOfTheLoop> FindingsAheadOfTheLoop() const;
    // True for a unit of the loop that fell short in every pass of the
    // latest loop run, which reached its pass limit (from its second pass
    // on).
    bool FailsInEveryPass(int u) const;
    // For a unit of the loop that fell short in the first or second pass of
    // the latest loop run, which reached its pass limit, and again in one
    // of its last two: that first pass; else 0.
    int FailsFromTheStart(int u) const;

    StreamTable table_;
    std::unique_ptr<Flowsheet> flowsheet_;
    std::unique_ptr<properties::PropertyPackage> package_;
    std::vector<UnitShortfalls> shortfalls_;  // per unit index
    long calculations_ = 0;                    // unit calculations since the load
    LoopOutcome last_loop_;
    // What each unit of the loop found wrong on the first pass it found
    // anything: where the loop does not converge, the cause that sent it
    // astray may lie passes before its last.
    struct FirstFinding {
        int unit = 0;
        int pass = 0;
        UnitFinding finding;
    };
    std::vector<FirstFinding> loop_first_findings_;
    std::vector<BalanceFinding> closing_findings_;  // of the latest run
    // Per unit index: the streams it took and read (stream number, row) as
    // they stood when it last calculated.
    std::vector<std::vector<std::pair<int, Stream>>> taken_rows_;
    int reference_flow_count_ = 0;
    double mean_absolute_deviation_ = 0.0;
    std::array<ReferenceFlow, kReferenceFlowCapacity> reference_flows_{};
};

} // namespace orv::flowsheet
