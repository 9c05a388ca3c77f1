/*
 * Turns the statements of a recycle-compressor train into a ReCompTrain.
 * RecycleCompressorStatement attaches a new train to a new unit entry. Every later statement
 * fetches that train through CurrentTrain and writes fields of the train or of its member valve,
 * separator and cooler. Curves pass through ReadCurve, which checks the count and notes the line,
 * and StoreCurve then copies the values and the count. The speed and pressure settings also raise
 * a matching _given flag beside the value.
 */
#include "configuration/unit_statements_train.hpp"
#include "configuration/statement_helpers.hpp"

#include "common/cformat.hpp"
#include "common/constants.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "configuration/unit_statements_compressor.hpp"
#include "flowsheet/flowsheet.hpp"
#include "properties/stream.hpp"
#include "flowsheet/units/recomp_train.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

fs::ReCompTrain& CurrentTrain(const Statement& statement) {
    return *statement.CurrentUnit(fs::unit_type::kReCompTrain).recomp_train;
}

// The one number of a settings statement, echoed.
double ReadNumber(const Statement& statement, const char* echo) {
    double value = 0.0;
    statement.Convert("%f", value);
    statement.Echo("\n %-20s %-10.2f", echo, value);
    return value;
}

// The word is not echoed here: the callers echo it after mapping it, so an unknown word is echoed
// as the name of the default.
std::string ReadWord(const Statement& statement) {
    std::string word;
    statement.Convert("%s", word);
    return word;
}

// A train curve: the count and all n values.
void StoreCurve(const std::vector<double>& values, fs::ReCompTrain::Curve& curve, int* count) {
    // Zeroing first clears the tail of an earlier, longer curve of the same kind. ReadCurve has
    // already refused more than 16 values.
    curve.fill(0.0);
    std::copy(values.begin(), values.end(), curve.begin());
    *count = static_cast<int>(values.size());
}

} // namespace

void RecycleCompressorStatement(const Statement& statement) {
    const Connections c = ReadConnections(statement, "RecycleCompressor");
    // The entry is created first, and the train object is moved into it only after its streams are
    // set.
    fs::UnitEntry& unit = CreateUnit(statement, c.name, fs::unit_type::kReCompTrain);
    auto train = fs::MakeUnit<fs::ReCompTrain>();
    train->outer = statement.flowsheet().stream_table();
    // The stream order is inlet, gas outlet, liquid outlet, water outlet.
    train->inlet = c.streams[0];
    train->gas_outlet = c.streams[1];
    train->liquid_outlet = c.streams[2];
    train->water_outlet = c.streams[3];
    unit.recomp_train = std::move(train);
}

void ReCompConfigurationStatement(const Statement& statement) {
    const std::string word = ReadWord(statement);
    // An unknown word leaves kDefault and is echoed as DEFAULT.
    int configuration = fs::train_configuration::kDefault;
    if (word == "PLAIN") configuration = fs::train_configuration::kPlain;
    if (word == "VALVE_AFTER_COMPRESSOR") configuration = fs::train_configuration::kValveAfterCompressor;
    if (word == "COOLER_AFTER_COMPRESSOR") configuration = fs::train_configuration::kCoolerAfterCompressor;
    statement.Echo("\n %-30s %-30s", "ReCompConfiguration",
                   configuration == fs::train_configuration::kDefault ? "DEFAULT" : word.c_str());
    CurrentTrain(statement).configuration = configuration;
}

void ReCompControlModeStatement(const Statement& statement) {
    const std::string word = ReadWord(statement);
    // RECYCLE is the default. NO_CALC later exempts the train from the curve checks and from most
    // required statements.
    int mode = fs::train_control::kRecycle;
    if (word == "SPEED") mode = fs::train_control::kSpeed;
    if (word == "PRESSURE") mode = fs::train_control::kPressure;
    if (word == "SURGE") mode = fs::train_control::kSurge;
    if (word == "NO_CALC") mode = fs::train_control::kNoCalc;
    statement.Echo("\n %-30s %-30s", "ReCompControlMode",
                   mode == fs::train_control::kRecycle ? "RECYCLE" : word.c_str());
    CurrentTrain(statement).control_mode = mode;
}

void ReCompFlowDesignStatement(const Statement& statement) {
    // The flow values are echoed with one decimal and the head values with none.
    const std::vector<double> v = ReadCurve(statement, fs::unit_type::kReCompTrain, CurveKind::Flow,
                                            "SetReCompFlowDesign", "compressor flow curve", "ReCompFlow", " %-8.1f");
    fs::ReCompTrain& t = CurrentTrain(statement);
    StoreCurve(v, t.flow_curve, &t.flow_count);
}

void ReCompHeadDesignStatement(const Statement& statement) {
    const std::vector<double> v = ReadCurve(statement, fs::unit_type::kReCompTrain, CurveKind::Head,
                                            "SetReCompHeadDesign", "compressor head curve", "ReCompHead", " %-8.0f");
    fs::ReCompTrain& t = CurrentTrain(statement);
    StoreCurve(v, t.head_curve, &t.head_count);
}

void ReCompPowerEfficiencyDesignStatement(const Statement& statement) {
    const std::vector<double> v =
        ReadCurve(statement, fs::unit_type::kReCompTrain, CurveKind::Efficiency, "SetReCompFlowDesign",
                  "compressor curve", "ReCompPowerEfficiency", " %-8.2f");
    // The inner points divide the polytropic exponent; above 1 a point would
    // take less work than its head, as on a compressor's own curve.
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        // Only the inner points are checked. With 5 values these are v[1], v[2] and v[3], and the
        // two end values are never checked.
        CheckFraction(statement, v[i], CFormat("efficiency of curve point %zu", i).c_str(), /*above_zero=*/true);
    }
    fs::ReCompTrain& t = CurrentTrain(statement);
    StoreCurve(v, t.efficiency_curve, &t.efficiency_count);
}

void ReCompFacDesignStatement(const Statement& statement) {
    double head = 0.0, flow = 0.0, efficiency = 0.0;
    // The three numbers come as head, flow, efficiency and are stored as given, with no check
    // here.
    statement.Convert("%f %f %f", head, flow, efficiency);
    statement.Echo("\n %-20s %-10.2f %-10.2f %-10.2f", "ReCompFacDesign", head, flow, efficiency);
    fs::ReCompTrain& t = CurrentTrain(statement);
    t.head_factor = head;
    t.flow_factor = flow;
    t.efficiency_factor = efficiency;
}

void ReCompSpeedDesignStatement(const Statement& statement) {
    const double speed = ReadNumber(statement, "ReCompSpeedDesign");
    fs::ReCompTrain& t = CurrentTrain(statement);
    t.design_speed = speed;
    // The flag records that the statement was given at all, so a speed of 0 still counts as given.
    t.design_speed_given = true;
}

void ReCompSpeedControlStatement(const Statement& statement) {
    const double speed = ReadNumber(statement, "ReCompSpeedControl");
    fs::ReCompTrain& t = CurrentTrain(statement);
    t.speed = speed;
    // Here too the flag records that the statement was given, whatever the speed.
    t.speed_given = true;
}

void ReCompPressureControlStatement(const Statement& statement) {
    const double pressure = ReadNumber(statement, "ReCompPressureControl");
    fs::ReCompTrain& t = CurrentTrain(statement);
    t.outlet_pressure = pressure;
    // The required-statement check looks for the statement itself, and this flag records it on the
    // train as well.
    t.outlet_pressure_given = true;
}

void ReCompRecycleControlStatement(const Statement& statement) {
    const double percent = ReadNumber(statement, "ReCompRecycleControl");
    // Per cent becomes a fraction: 25 is stored as 0.25.
    CurrentTrain(statement).recycle_fraction = percent / 100.0;
}

void ReCompValveControlStatement(const Statement& statement) {
    const double drop = ReadNumber(statement, "ReCompValveControl");
    // The pressure drop of the member valve is in bar and is stored unconverted, as are the
    // separator's and the cooler's below.
    CurrentTrain(statement).valve.pressure_drop = drop;
}

void ReCompSeparatorDesignStatement(const Statement& statement) {
    const double drop = ReadNumber(statement, "ReCompSeparatorDesign");
    CurrentTrain(statement).separator.pressure_drop = drop;
}

void ReCompCoolerDesignStatement(const Statement& statement) {
    const double drop = ReadNumber(statement, "ReCompCoolerDesign");
    CurrentTrain(statement).cooler.pressure_drop = drop;
}

void ReCompCoolerControlStatement(const Statement& statement) {
    const double temperature_C = ReadNumber(statement, "ReCompCoolerControl");
    // The value is given in °C and stored in K by adding kZeroCelsius_K.
    CurrentTrain(statement).cooler.set_temperature = temperature_C + kZeroCelsius_K;
}

void ReCompTrainControlStatement(const Statement& statement) {
    double target = 0.0, tolerance = 0.0;
    int limit = 0;
    // The order is target pressure, iteration limit (read as an integer), then tolerance.
    statement.Convert("%f %d %f", target, limit, tolerance);
    statement.Echo("\n %-20s %-10.2f %-10d %-10.2f", "ReCompTrainControl", target, limit, tolerance);
    fs::ReCompTrain& t = CurrentTrain(statement);
    // Each such statement sets the flag to 1, and no statement here clears it.
    t.train_control_flag = 1;
    t.target_pressure = target;
    t.secant_limit = limit;
    t.secant_tolerance = tolerance;
}

} // namespace orv::configuration
