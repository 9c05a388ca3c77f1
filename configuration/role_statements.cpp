/*
 * Handlers for the Free, Lock, constraint, objective and estimation statements of a configuration
 * or a column file. Each handler reads and echoes its words, then does one of two things. It may
 * set codes and bounds on the current unit of the kind it names: feed, expander, compressor,
 * cooler, valve, separator, splitter or recycle-compressor train. Or it may create a flow unit for
 * a stream constraint or an objective or estimation term. Temperatures are read in Celsius and
 * stored in kelvin by adding kZeroCelsius_K. Recycle shares read in per cent are stored as
 * fractions.
 */
#include "configuration/role_statements.hpp"

#include <array>
#include <string>
#include <string_view>

#include "common/cformat.hpp"
#include "common/constants.hpp"
#include "common/error.hpp"
#include "configuration/statement_helpers.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/cooler.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "flowsheet/units/expander.hpp"
#include "flowsheet/units/feed.hpp"
#include "flowsheet/units/flow_unit.hpp"
#include "flowsheet/units/separator.hpp"
#include "flowsheet/units/splitter.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "flowsheet/units/valve.hpp"
#include "properties/stream.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

// A Free statement without a word in either dialect: (lower, upper) and
// the typical value where the dialect has it, echoed.
std::array<double, 3> ReadFree(const Statement& statement, const char* echo, bool three_decimals = false) {
    // The numbers start at the first word. The fourth argument is echo_word, as in
    // SimpleCompressorFreeStatement, and three_decimals is passed on unchanged.
    const FreeNumbers f = ReadFreeNumbers(statement, echo, /*has_word=*/false, true, three_decimals);
    // A missing typical value fills the third slot with 0.0, the same as a given 0.
    return {f.lower, f.upper, f.typical.value_or(0.0)};
}

// A recycle share in per cent as a fraction; the bound words stay as they
// are, so that no bound stays no bound.
double PercentToFraction(double percent) {
    // Dividing a bound sentinel by 100 would turn it into a finite bound, so anything at or beyond
    // the sentinels passes through. 25 becomes 0.25.
    if (percent <= kUnboundLower || percent >= kUnboundUpper) return percent;
    return percent / 100.0;
}

fs::ReCompTrain& CurrentTrain(const Statement& statement, fs::UnitEntry** entry = nullptr) {
    // The train is reached through its unit entry. The entry is handed back through the optional
    // pointer because the train handlers set codes on both.
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kReCompTrain);
    if (entry != nullptr) *entry = &unit;
    return *unit.recomp_train;
}

// Flow units: a new unit of kind 18 named as its statement asks, on the
// flowsheet's stream table.
fs::Flow& CreateFlow(const Statement& statement, const std::string& name, fs::UnitEntry** entry = nullptr) {
    fs::UnitEntry& unit = CreateUnit(statement, name, fs::unit_type::kFlow);
    unit.flow = fs::MakeUnit<fs::Flow>();
    // Gives the new unit the flowsheet's stream table, so the stream numbers set on it below are
    // read against the flowsheet's streams.
    unit.flow->table = statement.flowsheet().stream_table();
    if (entry != nullptr) *entry = &unit;
    return *unit.flow;
}

// Unit name of a constraint on a stream: "Flow" and the stream name in 20
// columns (or, with by_name, the stream name itself); in a column "Flow"
// and the stream number in 5 columns.
std::string ConstraintName(const Statement& statement, const StreamArgument& stream, bool by_name = false) {
    // In a column, stream 7 gives "Flow7    ": "Flow", then the number left-aligned in 5 columns.
    // A stream text longer than 20 characters is not cut.
    if (statement.dialect() == Dialect::Column) return CFormat("Flow%-5d", StreamOf(statement, stream));
    return by_name ? stream.text : CFormat("Flow%-20s", stream.text.c_str());
}
// Unit name of an objective or estimation term: "Flow" and the new unit's
// index in 5 columns.
std::string TermName(const Statement& statement) {
    // CreateTerm calls this before CreateFlow adds the unit, so the number is the count at that
    // moment: 12 units give "Flow12   ".
    return CFormat("Flow%-5d", statement.flowsheet().UnitCount());
}

// One-stream constraints: (stream, lower, upper) with bound words; the
// bounds are handed on for the unit's fields.
struct OneStreamConstraint {
    StreamArgument stream;
    double lower = 0.0, upper = 0.0;
};

OneStreamConstraint ReadConstraint(const Statement& statement, const char* echo) {
    OneStreamConstraint c;
    // Word 0 is the stream and words 1 and 2 are the bounds. Words().at throws std::out_of_range
    // when fewer than three words are given.
    c.stream = StreamArgumentAt(statement, 0);
    const std::vector<std::string> words = statement.Words();
    statement.Echo("\n\n %-20s%s %-10s %-10s", echo, c.stream.echo.c_str(), words.at(1).c_str(), words.at(2).c_str());
    // The bound words are echoed as written and only then turned into numbers, each for its own
    // side.
    c.lower = statement.Bound(words[1], BoundSide::Lower);
    c.upper = statement.Bound(words[2], BoundSide::Upper);
    return c;
}

fs::Flow& CreateConstraint(const Statement& statement, const std::string& name, const StreamArgument& stream,
                           int kind) {
    fs::UnitEntry* unit = nullptr;
    fs::Flow& flow = CreateFlow(statement, name, &unit);
    flow.stream = StreamOf(statement, stream);
    flow.constraint_kind = kind;
    // The kind goes on both the Flow and its unit entry, as the other handlers set their codes on
    // both the unit entry and the unit.
    unit->constraint_code = kind;
    return flow;
}

// An objective or estimation term on a stream: a flow unit named by its
// index, of the kind and with the unit's optimisation code.
fs::Flow& CreateTerm(const Statement& statement, const StreamArgument& stream, int code, int kind) {
    fs::UnitEntry* unit = nullptr;
    // The name is taken before the unit exists, so it carries the unit count from before the term.
    fs::Flow& flow = CreateFlow(statement, TermName(statement), &unit);
    flow.stream = StreamOf(statement, stream);
    flow.optimise_kind = kind;
    // The code goes on the entry and the kind on the Flow. FlowOptimise passes two different
    // values; the other term handlers pass the same value twice.
    unit->optimisation_code = code;
    return flow;
}

// A pressure Lock statement (PRESSURE, group): the current unit of the kind
// gets lock code 2 and the group.
fs::UnitEntry& ReadPressureLock(const Statement& statement, const char* echo, int type_code) {
    std::string word, group;
    statement.Convert("%s %s", word, group);
    // The word is only echoed: every pressure lock sets kPressure, whatever the word says.
    statement.Echo("\n %-20s %-10s %-10s", echo, word.c_str(), group.c_str());
    // The group is checked before the current unit is looked up or changed.
    CheckGroup(statement, group);
    fs::UnitEntry& unit = statement.CurrentUnit(type_code);
    unit.lock_code = fs::lock_code::kPressure;
    unit.lock_group = group;
    // Returned so that SeparatorLockStatement can also mark the separator's pressure as set.
    return unit;
}

} // namespace

// --- Feed ---------------------------------------------------------------------

void FeedFreeStatement(const Statement& statement) {
    const FreeNumbers f = ReadFreeNumbers(statement, "FeedFree", /*has_word=*/false);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kFeed);
    fs::Feed& feed = *unit.feed;
    unit.free_code = fs::free_code::kFeedFlow;
    feed.free_code = fs::free_code::kFeedFlow;
    // free_basis takes the flow basis the feed has when this statement runs.
    feed.free_basis = feed.flow_basis;
    feed.lower_bound = f.lower;
    feed.upper_bound = f.upper;
    // Without a typical value, the feed keeps whatever typical value it already held.
    if (f.typical) feed.typical_value = *f.typical;
}

// --- Expander and simple compressor ----------------------------------------

void ExpanderFreeStatement(const Statement& statement) {
    // The word is read but not used, because an expander's free variable is always its pressure.
    const FreeNumbers f = ReadFreeNumbers(statement, "ExpanderFree", /*has_word=*/true);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kExpander);
    unit.free_code = fs::free_code::kPressure;
    unit.expander->free_code = fs::free_code::kPressure;
    unit.expander->free_values = {f.lower, f.upper, f.typical.value_or(0.0)};
}

void ExpanderLockStatement(const Statement& statement) {
    ReadPressureLock(statement, "ExpanderLock", fs::unit_type::kExpander);
}

void SimpleCompressorFreeStatement(const Statement& statement) {
    // The configuration echoes the numbers alone, the column file the word too.
    const FreeNumbers f = ReadFreeNumbers(statement, "SimpleCompressorFree", /*has_word=*/true,
                                          /*echo_word=*/statement.dialect() == Dialect::Column);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kSimpleCompressor);
    unit.free_code = fs::free_code::kPressure;
    unit.simple_compressor->free_code = fs::free_code::kPressure;
    unit.simple_compressor->free_values = {f.lower, f.upper, f.typical.value_or(0.0)};
}

// --- Compressor on curves ------------------------------------------------------

void CompSurgeConstraintStatement(const Statement& statement) {
    double surge = 0.0, control = 0.0;
    statement.Convert("%f %f", surge, control);
    statement.Echo("\n %-20s %-10.2f %-10.2f", "CompSurgeConstraint", surge, control);
    // In simple compressor mode the numbers are still read and echoed, but nothing is stored on
    // any unit.
    if (statement.flowsheet().Settings().CompressorMode == fs::compressor_mode::kSimple) {
        statement.Echo("\n %-20s", "Not active for simple compressor");
        return;
    }
    fs::Compressor& c = *statement.CurrentUnit(fs::unit_type::kCompressor).compressor;
    c.Hs_ref = surge;
    c.Hc_ref = control;
}

void CompPressureFreeStatement(const Statement& statement) {
    ReadFree(statement, "CompPressureFree");
    statement.CurrentUnit(fs::unit_type::kCompressor).free_code = fs::free_code::kPressure;
}

void CompTemperatureConstraintStatement(const Statement& statement) {
    ReadBoundTexts(statement, "CompTemperatureConstrain");
    statement.CurrentUnit(fs::unit_type::kCompressor).constraint_code = fs::constraint_code::kTemperature;
}

void CompPowerConstraintStatement(const Statement& statement) {
    ReadBoundTexts(statement, "CompPowerConstrain");
    statement.CurrentUnit(fs::unit_type::kCompressor).constraint_code = fs::constraint_code::kPower;
}

void CompPowerMinimiseStatement(const Statement& statement) {
    double price = 0.0;
    statement.Convert("%f", price);
    statement.Echo("\n %-20s %-10.2f", "CompPowerMinimise", price);
}

void CompRecycleControlStatement(const Statement& statement) {
    double value = 0.0;
    statement.Convert("%f", value);
    statement.Echo("\n %-20s %-10.2f", "CompRecycleControl", value);
}

void CompRecycleFreeStatement(const Statement& statement) {
    ReadFree(statement, "CompRecycleFree");
    statement.CurrentUnit(fs::unit_type::kCompressor).free_code = fs::free_code::kRecycle;
}

void CompRecycleConstraintStatement(const Statement& statement) {
    ReadBoundTexts(statement, "CompRecycleConstrain");
    // The bounds are read and echoed before the mode check, so the statement echoes in every mode;
    // only the code depends on the mode.
    if (!ActiveForCompressorMode(statement)) return;
    statement.CurrentUnit(fs::unit_type::kCompressor).constraint_code = fs::constraint_code::kRecycle;
}

void CompSpeedFreeStatement(const Statement& statement) {
    // Speed is echoed with three decimals, where the other compressor Free statements use the
    // default.
    ReadFree(statement, "CompSpeedFree", /*three_decimals=*/true);
    statement.CurrentUnit(fs::unit_type::kCompressor).free_code = fs::free_code::kSpeed;
}

void CompSpeedLockStatement(const Statement& statement) {
    std::string group;
    statement.Convert("%s", group);
    statement.Echo("\n %-20s %-10s", "CompSpeedLock", group.c_str());
    // The group is checked before the unit's lock code and group are set.
    CheckGroup(statement, group);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kCompressor);
    unit.lock_code = fs::lock_code::kSpeed;
    unit.lock_group = group;
}

// --- Cooler ------------------------------------------------------------------

void CoolerFreeStatement(const Statement& statement) {
    const FreeNumbers f = ReadFreeNumbers(statement, "CoolerFree", /*has_word=*/true);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kCooler);
    unit.free_code = fs::free_code::kTemperature;
    unit.cooler->free_code = fs::free_code::kTemperature;
    // Lower and upper are shifted by kZeroCelsius_K. A missing typical value stays 0.0 instead of
    // being shifted.
    unit.cooler->free_values = {f.lower + kZeroCelsius_K, f.upper + kZeroCelsius_K,
                                f.typical ? *f.typical + kZeroCelsius_K : 0.0};
}

// --- Valve --------------------------------------------------------------------

void ValveFreeStatement(const Statement& statement) {
    const FreeNumbers f = ReadFreeNumbers(statement, "ValveFree", /*has_word=*/true);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kValve);
    fs::Valve& valve = *unit.valve;
    // DELTAPRESSURE frees the pressure drop, and any other word frees the outlet pressure. The
    // role check counts both as the valve's one free variable.
    const int code = f.word == "DELTAPRESSURE" ? fs::free_code::kPressureDrop : fs::free_code::kPressure;
    // Written as a negated conjunction, so a NaN bound fails the test as well as a negative one.
    if (code == fs::free_code::kPressureDrop && !(f.lower >= 0.0 && f.upper >= 0.0)) {
        statement.Refuse(CFormat("the bounds %g and %g of the valve's pressure drop are not both at least 0 bar",
                                 f.lower, f.upper),
                         "Give pressure-drop bounds of at least 0 bar");
    }
    unit.free_code = code;
    valve.free_code = code;
    // Drop and pressure bounds have separate fields, so only the pair matching the word is written
    // and the other pair keeps its values.
    if (code == fs::free_code::kPressureDrop) {
        valve.drop_lower = f.lower;
        valve.drop_upper = f.upper;
    } else {
        valve.pressure_lower = f.lower;
        valve.pressure_upper = f.upper;
    }
    if (f.typical) valve.typical_value = *f.typical;
}

void ValveLockStatement(const Statement& statement) {
    ReadPressureLock(statement, "ValveLock", fs::unit_type::kValve);
}

// --- Separator ----------------------------------------------------------------

void SeparatorLockStatement(const Statement& statement) {
    // A locked separator also gets pressure_set = 1 on top of the lock code and group.
    ReadPressureLock(statement, "SeparatorLock", fs::unit_type::kSeparator).separator->pressure_set = 1;
}

void SeparatorFreeStatement(const Statement& statement) {
    const FreeNumbers f = ReadFreeNumbers(statement, "SeparatorFree", /*has_word=*/true);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kSeparator);
    fs::Separator& separator = *unit.separator;
    // The free code goes on both the unit entry and the separator.
    unit.free_code = fs::free_code::kPressure;
    separator.free_code = fs::free_code::kPressure;
    separator.lower_bound = f.lower;
    separator.upper_bound = f.upper;
    if (f.typical) separator.typical_value = *f.typical;
}

// --- Splitter -----------------------------------------------------------------

void SplitterFreeStatement(const Statement& statement) {
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kSplitter);
    fs::Splitter& splitter = *unit.splitter;
    // mode_given is set by the Control statement, and the mode decides which bounds this statement
    // fills.
    if (!splitter.mode_given) {
        statement.Refuse("the splitter's Free statement comes before its Control statement, whose mode decides "
                         "what is free",
                         "Write SetSplitterControl(mode,value) before SetSplitterFree");
    }
    if (splitter.mode == fs::splitter_mode::kVol) {
        // A volume flow has no bounds to move between: the optimiser could
        // only drop it, and a run with it as its one variable would have none.
        statement.Refuse("a splitter controlled by its volume flow (VOL) cannot have it free: the optimiser moves "
                         "only a fraction (ALFA) or a mass flow (FLOW)",
                         "Control the splitter with SetSplitterControl(ALFA,...) or SetSplitterControl(FLOW,...) "
                         "before SetSplitterFree, or leave SetSplitterFree out");
    }
    const FreeNumbers f = ReadFreeNumbers(statement, "SplitterFree", /*has_word=*/false);
    // The splitter's mode values serve as its free codes. In ALFA mode, for example, free_code
    // becomes kAlfa.
    unit.free_code = splitter.mode;
    splitter.free_code = splitter.mode;
    if (splitter.mode == fs::splitter_mode::kAlfa) {
        // The optimiser moves the fraction between the bounds.
        CheckFraction(statement, f.lower, "lower bound of the split fraction");
        // Only the two bounds are checked as fractions; the typical value is stored as given.
        CheckFraction(statement, f.upper, "upper bound of the split fraction");
        splitter.fraction_lower = f.lower;
        splitter.fraction_upper = f.upper;
        if (f.typical) splitter.fraction_typical = *f.typical;
    } else if (splitter.mode == fs::splitter_mode::kFlow) {
        splitter.flow_lower = f.lower;
        splitter.flow_upper = f.upper;
        if (f.typical) splitter.flow_typical = *f.typical;
    }
}

// --- Flow-specification units ------------------------------------------

void FlowConstraintStatement(const Statement& statement) {
    const OneStreamConstraint c = ReadConstraint(statement, "FlowConstraint");
    // The new unit is named after the stream, and the constraint kind is set before the bounds are
    // stored on it.
    fs::Flow& flow = CreateConstraint(statement, ConstraintName(statement, c.stream), c.stream,
                                      fs::constraint_code::kFlow);
    flow.flow_lower = c.lower;
    flow.flow_upper = c.upper;
}

void FlowTemperatureConstraintStatement(const Statement& statement) {
    const OneStreamConstraint c = ReadConstraint(statement, "FlowTemperatureConstraint");
    fs::Flow& flow = CreateConstraint(statement, ConstraintName(statement, c.stream), c.stream,
                                      fs::constraint_code::kTemperature);
    // A bound of 30 °C is stored as 30 + kZeroCelsius_K, in kelvin.
    flow.temperature_lower = c.lower + kZeroCelsius_K;
    flow.temperature_upper = c.upper + kZeroCelsius_K;
}

void FlowPressureConstraintStatement(const Statement& statement) {
    const OneStreamConstraint c = ReadConstraint(statement, "FlowPressureConstraint");
    fs::Flow& flow = CreateConstraint(statement, ConstraintName(statement, c.stream), c.stream,
                                      fs::constraint_code::kPressure);
    flow.pressure_lower = c.lower;
    flow.pressure_upper = c.upper;
}

void FlowTwoTemperatureConstraintStatement(const Statement& statement) {
    const StreamArgument first = StreamArgumentAt(statement, 0);
    const StreamArgument second = StreamArgumentAt(statement, 1);
    // The third word is the allowed temperature difference. It is echoed as written, then read as
    // a number.
    const std::string value_text = statement.Words().at(2);
    statement.Echo("\n\n %-20s%s%s %-10s", "FlowTwoTemperatureConstraint", first.echo.c_str(), second.echo.c_str(),
                   value_text.c_str());
    double value = 0.0;
    ScanWholeNumber(value_text, value);  // a number: the catalogue checked it
    fs::Flow& flow = CreateConstraint(statement, ConstraintName(statement, first), first,
                                      fs::constraint_code::kTemperatureDifference);
    flow.second_stream = StreamOf(statement, second);
    flow.two_temperature_value = value;
}

void FlowTwoPressureConstraintStatement(const Statement& statement) {
    const StreamArgument first = StreamArgumentAt(statement, 0);
    const StreamArgument second = StreamArgumentAt(statement, 1);
    // This constraint takes no number, only the two streams.
    statement.Echo("\n\n %-20s%s%s", "FlowTwoPressureConstraint", first.echo.c_str(), second.echo.c_str());
    fs::Flow& flow = CreateConstraint(statement, ConstraintName(statement, first), first,
                                      fs::constraint_code::kPressureDifference);
    flow.second_stream = StreamOf(statement, second);
}

void FlowGCVConstraintStatement(const Statement& statement) {
    const OneStreamConstraint c = ReadConstraint(statement, "FlowGCVConstraint");
    // With by_name the main dialect names the unit after the stream text alone, without "Flow" or
    // padding.
    fs::Flow& flow = CreateConstraint(statement, ConstraintName(statement, c.stream, /*by_name=*/true), c.stream,
                                      fs::constraint_code::kHeatingValue);
    flow.heating_value_lower = c.lower;
    flow.heating_value_upper = c.upper;
}

void FlowTVPConstraintStatement(const Statement& statement) {
    const OneStreamConstraint c = ReadConstraint(statement, "FlowTVPConstraint");
    fs::Flow& flow = CreateConstraint(statement, ConstraintName(statement, c.stream, /*by_name=*/true), c.stream,
                                      fs::constraint_code::kTrueVapourPressure);
    flow.vapour_pressure_lower = c.lower;
    flow.vapour_pressure_upper = c.upper;
}

void FlowComponentConstraintStatement(const Statement& statement) {
    const OneStreamConstraint c = ReadConstraint(statement, "FlowComponentConstraint");
    fs::Flow& flow = CreateConstraint(statement, ConstraintName(statement, c.stream), c.stream,
                                      fs::constraint_code::kComponentFraction);
    flow.fraction_lower = c.lower;
    flow.fraction_upper = c.upper;
    // The component basis starts as weight. A later FlowComponentMode statement on the same,
    // current unit may switch it to mol.
    flow.component_basis = fs::flow_basis::kWeight;
}

void FlowComponentModeStatement(const Statement& statement) {
    const std::string word = FirstWord(statement);
    const bool mol = word == "MOL";
    // Any word other than MOL echoes as WEIGHT and leaves the basis unchanged.
    statement.Echo("\n %-20s %-20s", "FlowComponentMode", mol ? word.c_str() : "WEIGHT");
    fs::Flow& flow = *statement.CurrentUnit(fs::unit_type::kFlow).flow;
    if (mol) flow.component_basis = fs::flow_basis::kMol;
}

void FlowComponentStatement(const Statement& statement) {
    int component = 0;
    statement.Convert("%d", component);
    fs::Flow& flow = *statement.CurrentUnit(fs::unit_type::kFlow).flow;
    // The check runs before the echo and AddComponent, so a component over the limit is never
    // echoed as accepted or added.
    if (flow.component_count >= fs::Flow::kMaxComponents) {
        RefuseAfter(statement, "\n\n SetFlowComponent\n Too many components \n\n",
                    CFormat("the constraint has %d components already, as many as it holds", fs::Flow::kMaxComponents),
                    "Constrain the components in groups of at most 27, one constraint each");
    }
    statement.Echo("\n %-20s %-5d", "FlowComponent", component);
    flow.AddComponent(component);
}

void FlowOptimiseStatement(const Statement& statement) {
    const StreamArgument stream = StreamArgumentAt(statement, 0);
    const std::string word = statement.Words().at(1);
    // A missing third word gives a price of 0.0.
    const double price = NumberOr(statement, 2, 0.0);
    // The catalogue lets only MAX and MIN through.
    const int code = word == "MIN" ? fs::optimisation_code::kMinimise : fs::optimisation_code::kMaximise;
    statement.Echo("\n\n %-20s%s %-10s %-10.2f", "FlowOptimise", stream.echo.c_str(), word.c_str(), price);
    // The MAX or MIN code goes on the unit entry, and kFlowPrice marks the Flow as a flow-price
    // term.
    CreateTerm(statement, stream, code, fs::optimisation_code::kFlowPrice).price = price;
}

void ProductOptimiseStatement(const Statement& statement) {
    const StreamArgument stream = StreamArgumentAt(statement, 0);
    const std::string word = statement.Words().at(1);
    const double price = NumberOr(statement, 2, 0.0);
    // The catalogue lets only OIL and GAS through.
    const int kind = word == "GAS" ? fs::optimisation_code::kGas : fs::optimisation_code::kOil;
    statement.Echo("\n\n %-20s%s %-10s %-10.2f", "ProductOptimise", stream.echo.c_str(), word.c_str(), price);
    // GAS or OIL serves as both the entry's optimisation code and the Flow's kind.
    CreateTerm(statement, stream, kind, kind).price = price;
}

void FuelMinimiseStatement(const Statement& statement) {
    const StreamArgument stream = StreamArgumentAt(statement, 0);
    const double price = NumberOr(statement, 1, 0.0);
    statement.Echo("\n\n %-20s%s %-10.2f", "FuelOptimise", stream.echo.c_str(), price);
    // Fuel uses kFuel for both the code and the kind, and a missing price gives 0.0.
    CreateTerm(statement, stream, fs::optimisation_code::kFuel, fs::optimisation_code::kFuel).price = price;
}

void FlowEqualiseStatement(const Statement& statement) {
    // The configuration writes the basis word first; the column file has
    // none (mass basis).
    const bool has_basis = statement.dialect() == Dialect::Main;
    // In the main dialect the words are basis, stream, reference, weight; in a column file they
    // are stream, reference, weight. at shifts the indices by one to match.
    const std::size_t at = has_basis ? 1 : 0;
    const std::string word = has_basis ? statement.Words().at(0) : std::string();
    const StreamArgument stream = StreamArgumentAt(statement, at);
    const double reference = NumberOr(statement, at + 1, 0.0);
    const double weight = NumberOr(statement, at + 2, 0.0);
    int basis = fs::flow_basis::kWeight;
    const char* basis_word = "WEIGHT";
    // A word other than MOL or VOL, including the empty word of a column file, keeps the weight
    // basis.
    if (word == "MOL") {
        basis = fs::flow_basis::kMol;
        basis_word = "MOL";
    }
    if (word == "VOL") {
        basis = fs::flow_basis::kVol;
        basis_word = "VOL";
    }
    if (has_basis) {
        statement.Echo("\n\n %-20s %-10s%s %-10.2f %-10.2f", "FlowEqualise", basis_word, stream.echo.c_str(), reference,
                       weight);
    } else {
        statement.Echo("\n\n %-20s%s %-10.2f %-10.2f", "FlowEqualise", stream.echo.c_str(), reference, weight);
    }
    // Estimation terms use kEstimation both as the entry's code and as the Flow's kind.
    fs::Flow& flow = CreateTerm(statement, stream, fs::optimisation_code::kEstimation,
                                fs::optimisation_code::kEstimation);
    flow.estimation_basis = basis;
    flow.reference_value = reference;
    flow.weight = weight;
}

// --- Recycle-compressor train ------------------------------------------------

void ReCompSurgeConstraintStatement(const Statement& statement) {
    double surge = 0.0, control = 0.0;
    statement.Convert("%f %f", surge, control);
    statement.Echo("\n %-20s %-10.2f %-10.2f", "ReCompSurgeConstraint", surge, control);
    // The surge numbers are echoed in every compressor mode, but stored only when the mode makes
    // them active.
    if (!ActiveForCompressorMode(statement)) return;
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->constraint_code = fs::constraint_code::kSurge;
    t.surge_constraint_code = fs::constraint_code::kSurge;
    t.surge_head = surge;
    t.surge_control_head = control;
}

void ReCompPressureFreeStatement(const Statement& statement) {
    const std::array<double, 3> numbers = ReadFree(statement, "ReCompPressureFree");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->free_code = fs::free_code::kPressure;
    t.pressure_free_code = fs::free_code::kPressure;
    // pressure_numbers holds lower, upper and typical.
    t.pressure_numbers = numbers;
}

void ReCompPressureConstraintStatement(const Statement& statement) {
    const Bounds b = ReadBoundTexts(statement, "ReCompPressureConstrain");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->constraint_code = fs::constraint_code::kPressure;
    t.pressure_constraint_code = fs::constraint_code::kPressure;
    // Only the first two slots are written, so the Free and the pressure Constraint share the
    // bounds: the later statement's bounds win, and the Free's typical value stays.
    t.pressure_numbers[0] = b.lower;
    t.pressure_numbers[1] = b.upper;
}

void ReCompTemperatureConstraintStatement(const Statement& statement) {
    const Bounds b = ReadBoundTexts(statement, "ReCompTemperatureConstrain");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->constraint_code = fs::constraint_code::kTemperature;
    t.temperature_constraint_code = fs::constraint_code::kTemperature;
    // Both bounds are stored in kelvin.
    t.temperature_bounds = {b.lower + kZeroCelsius_K, b.upper + kZeroCelsius_K};
}

void ReCompPowerConstraintStatement(const Statement& statement) {
    const Bounds b = ReadBoundTexts(statement, "ReCompPowerConstrain");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->constraint_code = fs::constraint_code::kPower;
    t.power_constraint_code = fs::constraint_code::kPower;
    t.power_bounds = {b.lower, b.upper};
}

void ReCompPowerMinimiseStatement(const Statement& statement) {
    double price = 0.0;
    statement.Convert("%f", price);
    statement.Echo("\n %-20s %-10.2f", "ReCompPowerMinimise", price);
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    // The train's power is minimised at this price, and the code is set on the unit entry.
    unit->optimisation_code = fs::optimisation_code::kMinimise;
    t.power_price = price;
}

void ReCompRecycleFreeStatement(const Statement& statement) {
    const std::array<double, 3> percent = ReadFree(statement, "ReCompRecycleFree");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->free_code = fs::free_code::kRecycle;
    t.recycle_free_code = fs::free_code::kRecycle;
    // All three slots are converted, the typical value too: 5 per cent becomes 0.05, while 0.0 and
    // the bound sentinels stay as they are.
    for (int i = 0; i < 3; ++i) t.recycle_free_numbers[i] = PercentToFraction(percent[i]);
}

void ReCompRecycleConstraintStatement(const Statement& statement) {
    const Bounds b = ReadBoundTexts(statement, "ReCompRecycleConstrain");
    if (!ActiveForCompressorMode(statement)) return;
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->constraint_code = fs::constraint_code::kRecycle;
    t.recycle_constraint_code = fs::constraint_code::kRecycle;
    // The bounds become fractions, and bound sentinels pass through unchanged.
    t.recycle_bounds = {PercentToFraction(b.lower), PercentToFraction(b.upper)};
}

void ReCompSpeedFreeStatement(const Statement& statement) {
    // Speed numbers are read with three decimals and stored without conversion.
    const std::array<double, 3> numbers = ReadFree(statement, "ReCompSpeedFree", /*three_decimals=*/true);
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->free_code = fs::free_code::kSpeed;
    t.speed_free_code = fs::free_code::kSpeed;
    t.speed_free_numbers = numbers;
}

void ReCompSpeedLockStatement(const Statement& statement) {
    std::string group;
    statement.Convert("%s", group);
    statement.Echo("\n %-20s %-10s", "ReCompSpeedLock", group.c_str());
    CheckGroup(statement, group);
    fs::UnitEntry* unit = nullptr;
    // The train is looked up only to reach its unit entry; the lock is set on the entry alone.
    CurrentTrain(statement, &unit);
    unit->lock_code = fs::lock_code::kSpeed;
    unit->lock_group = group;
}

void ReCompCoolerFreeStatement(const Statement& statement) {
    const std::array<double, 3> numbers = ReadFree(statement, "ReCompCoolerFree");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->free_code = fs::free_code::kTemperature;
    t.cooler.free_code = fs::free_code::kTemperature;
    // All three slots, lower, upper and typical, are shifted from Celsius to kelvin.
    for (int i = 0; i < 3; ++i) t.cooler.free_values[i] = numbers[i] + kZeroCelsius_K;
}

} // namespace orv::configuration
