#include "configuration/column_dialect.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <string>
#include <vector>

#include "common/cformat.hpp"
#include "common/constants.hpp"
#include "common/error.hpp"
#include "configuration/run_settings.hpp"
#include "configuration/statement_catalogue.hpp"
#include "configuration/unit_statements_compressor.hpp"
#include "configuration/statement_helpers.hpp"
#include "configuration/whole_configuration.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/column.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/feed.hpp"
#include "flowsheet/units/recomp_compressor.hpp"
#include "flowsheet/units/splitter.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "flowsheet/units/valve.hpp"
#include "properties/stream.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

int ReadColumnConfiguration(fs::ColumnFlowsheet& sub_flowsheet, const std::string& path, std::string* why) {
    ParserState state;
    std::string reason;
    if (!ParseFile(sub_flowsheet.Units(), path, Dialect::Column, state, &reason)) {
        std::cout << CFormat("Kan ikke åpne %-20s for lesing. \n", path.c_str()) << " " << reason << ".\n";
        if (why != nullptr) *why = reason;
        return 0;
    }
    CheckWholeConfiguration(sub_flowsheet.Units(), state, Dialect::Column, path);
    return 1;
}

// --- Feed ---------------------------------------------------------------------

void DialectFeedFlowControlStatement(const Statement& statement) {
    double flow = 0.0;
    statement.Convert("%f", flow);
    statement.Echo("\n %-20s %-10.2f", "FeedFlowControl", flow);
    fs::Feed& feed = *statement.CurrentUnit(fs::unit_type::kFeed).feed;
    feed.flow_switch = 1;
    feed.flow = flow;
}

void DialectFeedStateControlStatement(const Statement& statement) {
    int phase_known = 0, phase = 0, pressure_known = 0, temperature_known = 0, enthalpy_known = 0;
    double pressure = 0.0, temperature_K = 0.0, enthalpy = 0.0;
    statement.Convert("%d %d %d %f %d %f %d %f ", phase_known, phase, pressure_known, pressure,
                      temperature_known, temperature_K, enthalpy_known, enthalpy);
    statement.Echo("\n %-20s %-10d %-10d %-10d %-10.2f %-10d %-10.2f %-10d %-10.2f", "FeedStateControl",
                   phase_known, phase, pressure_known, pressure, temperature_known, temperature_K, enthalpy_known,
                   enthalpy);
    CheckFeedStateGiven(statement, pressure_known, temperature_known, enthalpy_known, "K");
    if (pressure_known != 0) CheckPressure(statement, pressure, "feed pressure");
    if (temperature_known != 0 && !(temperature_K > 0.0)) {
        statement.Refuse(CFormat("the feed temperature is %g K, not above absolute zero", temperature_K),
                         "Give the temperature in K, above 0 K");
    }
    fs::Stream& record = statement.CurrentUnit(fs::unit_type::kFeed).feed->record;
    record.phase_known = phase_known;
    record.phase = phase;
    record.pressure_known = pressure_known;
    record.pressure = pressure;
    record.temperature_known = temperature_known;
    record.temperature = temperature_K;  // the column file gives K
    record.enthalpy_known = enthalpy_known;
    record.enthalpy = enthalpy;
}

void DialectFeedCompControlStatement(const Statement& statement) {
    int n = 0;
    statement.Convert("%d", n);
    if (n >= fs::kComponentCount + 1) {
        RefuseAfter(statement, "\n\n SetFeedCompositionControl\n Too many components \n\n",
                    CFormat("the component count %d is above the %d components of a stream", n, fs::kComponentCount),
                    CFormat("Give at most %d component flows", fs::kComponentCount));
    }
    fs::Feed& feed = *statement.CurrentUnit(fs::unit_type::kFeed).feed;
    const std::vector<double> values = statement.ValueList(n, /*skip_first_blank=*/false);
    std::string echo = CFormat("\n %-20s %-10d", "FeedCompControl", n);
    for (double v : values) echo += CFormat(" %-8.0f", v);
    statement.Echo("%s", echo.c_str());
    for (int i = 0; i < n; ++i) feed.record.flows[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)];
    feed.component_count = n;
}

// --- Valve and splitter settings --------------------------------------------

void DialectValveControlStatement(const Statement& statement) {
    double pressure = 0.0;
    statement.Convert("%f", pressure);
    statement.Echo("\n %-20s %-10.2f", "ValveControl", pressure);
    statement.CurrentUnit(fs::unit_type::kValve).valve->outlet_pressure = pressure;
}

void DialectSplitterControlStatement(const Statement& statement) {
    std::string word;
    double value = 0.0;
    statement.Convert("%s %f", word, value);
    fs::Splitter& splitter = *statement.CurrentUnit(fs::unit_type::kSplitter).splitter;
    // The catalogue lets only ALFA and FLOW through.
    const int mode = word == "FLOW" ? fs::splitter_mode::kFlow : fs::splitter_mode::kAlfa;
    statement.Echo("\n %-20s %-20s %-10.2f", "SplitterControl", word.c_str(), value);
    if (mode == fs::splitter_mode::kAlfa) {
        CheckFraction(statement, value, "split fraction");
        splitter.fraction = value;
    } else {
        splitter.flow_value = value;
    }
    splitter.mode = mode;
    splitter.mode_given = true;
}

// --- Column-dialect compressor ---------------------------------------------

namespace {

fs::ReCompCompressor& CurrentCompressor(const Statement& statement, fs::UnitEntry** entry = nullptr) {
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kCompressor);
    if (entry != nullptr) *entry = &unit;
    return *unit.recomp_compressor;
}

// A curve: its count and all its values. Over 16 values print the
// configuration's message and refuse the line of the column file.
int StoreCurve(const Statement& statement, CurveKind kind, const char* too_many, const char* echo,
               const char* format, fs::ReCompCompressor::Curve& curve) {
    int n = 0;
    statement.Convert("%d", n);
    if (n > fs::ReCompCompressor::kCurveCapacity) {
        statement.Echo("\n\n %s.\n Too many data on %s \n\n", "SetCompressorFlowDesign", too_many);
        statement.Refuse(CFormat("a curve holds at most %d values, the statement gives %d",
                                 fs::ReCompCompressor::kCurveCapacity, n),
                         CFormat("Give at most %d values", fs::ReCompCompressor::kCurveCapacity));
    }
    const std::vector<double> v =
        ReadCurve(statement, fs::unit_type::kCompressor, kind, "SetCompressorFlowDesign", too_many, echo, format);
    curve.fill(0.0);
    std::copy(v.begin(), v.end(), curve.begin());
    return static_cast<int>(v.size());
}

// One number of a settings statement, echoed.
double ReadNumber(const Statement& statement, const char* echo) {
    double value = 0.0;
    statement.Convert("%f", value);
    statement.Echo("\n %-20s %-10.2f", echo, value);
    return value;
}

// Two bounds given as numbers, echoed.
std::array<double, 2> ReadTwoNumbers(const Statement& statement, const char* echo) {
    const FreeNumbers f = ReadFreeNumbers(statement, echo, /*has_word=*/false);
    return {f.lower, f.upper};
}

} // namespace

void DialectCompressorStatement(const Statement& statement) {
    const Connections c = ReadConnections(statement, "Compressor");
    fs::ReCompCompressor& u =
        NewUnit(statement, c.name, fs::unit_type::kCompressor, &fs::UnitEntry::recomp_compressor);
    u.inlet = c.streams[0];
    u.outlet = c.streams[1];
}

void DialectCompressorConfigurationStatement(const Statement& statement) {
    const std::string word = FirstWord(statement);
    int configuration = 31;
    if (word == "PLAIN") configuration = 34;
    if (word == "VALVE_AFTER_COMPRESSOR") configuration = 32;
    if (word == "COOLER_AFTER_COMPRESSOR") configuration = 33;
    statement.Echo("\n %-20s %-20s", "CompConfiguration", configuration == 31 ? "DEFAULT" : word.c_str());
    CurrentCompressor(statement).configuration = configuration;
}

void DialectCompFlowDesignStatement(const Statement& statement) {
    fs::ReCompCompressor& c = CurrentCompressor(statement);
    c.flow_count = StoreCurve(statement, CurveKind::Flow, "compressor flow curve", "CompFlow", " %-8.1f", c.flow_curve);
}

void DialectCompHeadDesignStatement(const Statement& statement) {
    fs::ReCompCompressor& c = CurrentCompressor(statement);
    c.head_count = StoreCurve(statement, CurveKind::Head, "compressor head curve", "CompHead", " %-8.0f", c.head_curve);
}

void DialectCompPowerEfficiencyDesignStatement(const Statement& statement) {
    fs::ReCompCompressor& c = CurrentCompressor(statement);
    c.efficiency_count = StoreCurve(statement, CurveKind::Efficiency, "compressor curve", "CompPowerEfficiency",
                                    " %-8.2f", c.efficiency_curve);
    // The two ends are no curve points; every point between divides the
    // polytropic exponent.
    for (int i = 1; i + 1 < c.efficiency_count; ++i) {
        CheckFraction(statement, c.efficiency_curve[static_cast<std::size_t>(i)],
                      CFormat("efficiency of curve point %d", i).c_str(), /*above_zero=*/true);
    }
}

void DialectCompFacDesignStatement(const Statement& statement) {
    double head = 0.0, flow = 0.0, efficiency = 0.0;
    statement.Convert("%f %f %f", head, flow, efficiency);
    statement.Echo("\n %-20s %-10.2f %-10.2f %-10.2f", "CompFacDesign", head, flow, efficiency);
    fs::ReCompCompressor& c = CurrentCompressor(statement);
    c.head_factor = head;
    c.flow_factor = flow;
    c.efficiency_factor = efficiency;
}

void DialectCompSurgeConstraintStatement(const Statement& statement) {
    const double surge = ReadNumber(statement, "CompSurgeConstraint");
    if (!ActiveForCompressorMode(statement)) return;
    fs::UnitEntry* unit = nullptr;
    fs::ReCompCompressor& c = CurrentCompressor(statement, &unit);
    unit->constraint_code = fs::constraint_code::kSurge;
    c.surge_code = fs::constraint_code::kSurge;
    c.surge_head = surge;
}

void DialectCompPressureControlStatement(const Statement& statement) {
    const double pressure = ReadNumber(statement, "CompPressureControl");
    CurrentCompressor(statement).outlet_pressure = pressure;
}

void DialectCompPressureFreeStatement(const Statement& statement) {
    const std::array<double, 2> bounds = ReadTwoNumbers(statement, "CompPressureFree");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompCompressor& c = CurrentCompressor(statement, &unit);
    unit->free_code = fs::free_code::kPressure;
    c.pressure_free_code = fs::free_code::kPressure;
    c.pressure_bounds = bounds;
}

void DialectCompTemperatureConstraintStatement(const Statement& statement) {
    const Bounds b = ReadBoundTexts(statement, "CompTemperatureConstrain");
    const std::array<double, 2> bounds{b.lower, b.upper};
    fs::UnitEntry* unit = nullptr;
    fs::ReCompCompressor& c = CurrentCompressor(statement, &unit);
    unit->constraint_code = fs::constraint_code::kTemperature;
    c.temperature_constraint_code = fs::constraint_code::kTemperature;
    // A bound word stays a bound word.
    for (int i = 0; i < 2; ++i) {
        const double b = bounds[static_cast<std::size_t>(i)];
        c.temperature_bounds[static_cast<std::size_t>(i)] =
            b <= kUnboundLower || b >= kUnboundUpper ? b : b + kZeroCelsius_K;
    }
}

void DialectCompPowerConstraintStatement(const Statement& statement) {
    const Bounds b = ReadBoundTexts(statement, "CompPowerConstrain");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompCompressor& c = CurrentCompressor(statement, &unit);
    unit->constraint_code = fs::constraint_code::kPower;
    c.power_constraint_code = fs::constraint_code::kPower;
    c.power_bounds = {b.lower, b.upper};
}

void DialectCompPowerMinimiseStatement(const Statement& statement) {
    const double price = ReadNumber(statement, "CompPowerMinimise");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompCompressor& c = CurrentCompressor(statement, &unit);
    unit->optimisation_code = fs::optimisation_code::kMinimise;
    c.power_price = price;
}

void DialectCompRecycleControlStatement(const Statement& statement) {
    const double fraction = ReadNumber(statement, "CompRecycleControl");
    // A fraction of the machine's flow: 1 would leave no room for the inlet.
    if (!(fraction >= 0.0) || !(fraction < 1.0)) {
        statement.Refuse(CFormat("the recycle fraction %g lies outside 0 to below 1", fraction),
                         "Give a fraction of at least 0 and below 1");
    }
    fs::ReCompCompressor& c = CurrentCompressor(statement);
    c.control_code = fs::ReCompCompressor::kRecycleControl;
    c.recycle_fraction = fraction;
}

void DialectCompRecycleFreeStatement(const Statement& statement) {
    const std::array<double, 2> bounds = ReadTwoNumbers(statement, "CompRecycleFree");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompCompressor& c = CurrentCompressor(statement, &unit);
    unit->free_code = fs::free_code::kRecycle;
    c.recycle_free_code = fs::free_code::kRecycle;
    c.recycle_free_bounds = bounds;
}

void DialectCompRecycleConstraintStatement(const Statement& statement) {
    const Bounds b = ReadBoundTexts(statement, "CompRecycleConstrain");
    if (!ActiveForCompressorMode(statement)) return;
    fs::UnitEntry* unit = nullptr;
    fs::ReCompCompressor& c = CurrentCompressor(statement, &unit);
    unit->constraint_code = fs::constraint_code::kRecycle;
    c.recycle_constraint_code = fs::constraint_code::kRecycle;
    c.recycle_bounds = {b.lower, b.upper};
}

void DialectCompSpeedDesignStatement(const Statement& statement) {
    const double speed = ReadNumber(statement, "CompSpeedDesign");
    CurrentCompressor(statement).design_speed = speed;
}

void DialectCompSpeedControlStatement(const Statement& statement) {
    const double speed = ReadNumber(statement, "CompSpeedControl");
    fs::ReCompCompressor& c = CurrentCompressor(statement);
    c.control_code = fs::ReCompCompressor::kSpeedControl;
    c.speed = speed;
}

void DialectCompSpeedFreeStatement(const Statement& statement) {
    const std::array<double, 2> bounds = ReadTwoNumbers(statement, "CompSpeedFree");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompCompressor& c = CurrentCompressor(statement, &unit);
    unit->free_code = fs::free_code::kSpeed;
    c.speed_free_code = fs::free_code::kSpeed;
    c.speed_bounds = bounds;
}

// --- Locks ------------------------------------------------------------------------

void DialectLockStatement(const Statement& statement) {
    // SetValveLock: the unit's own value is given by SetValveControl.
    std::string control = WrittenName(*statement.entry());
    control.replace(control.rfind("Lock"), 4, "Control");
    statement.Refuse(WrittenName(*statement.entry()) +
                         " has no effect in a column file: a column shares no value between its units, and the "
                         "optimiser moves none of their pressures or speeds (of a column's units it moves only a "
                         "cooler's free temperature), so no unit of a column belongs to a lock group",
                     "Give the unit its own value with " + control + ", or leave the line out");
}

// --- Run settings ---------------------------------------------------------------

void DialectCalculationModeStatement(const Statement& statement) {
    const bool optimise = FirstWord(statement) == "OPTIMISE";
    statement.flowsheet().Settings().CalculationMode =
        optimise ? fs::calculation_mode::kOptimise : fs::calculation_mode::kSimulate;
    statement.Echo("\n\n %-20s %-10s", "CalculationMode", optimise ? "OPTIMISE" : "SIMULATE");
}

void DialectModelModeStatement(const Statement& statement) {
    // One of the words the column's row lists, which has no EXTERNAL.
    const std::string word = FirstWord(statement);
    statement.flowsheet().Settings().ModelMode = ModelModeOf(word);
    statement.Echo("\n\n %-20s %-10s", "ModelMode", word.c_str());
}

void DialectModelIterationStatement(const Statement& statement) {
    int limit = 0, tear_stream = 0;
    double tolerance = 0.0;
    statement.Convert("%d %f %d", limit, tolerance, tear_stream);
    CheckLoopTolerance(statement, tolerance);
    statement.Echo("\n\n %-20s %-5d %-10.2g %-5d", "ModelIteration", limit, tolerance, tear_stream);
    statement.StreamNumber(tear_stream);
    fs::ModelIterationSettings& iteration = statement.flowsheet().Settings().ModelIteration;
    iteration.max_passes = limit;
    iteration.tolerance = tolerance;
    iteration.tear_stream = tear_stream;
}

} // namespace orv::configuration
