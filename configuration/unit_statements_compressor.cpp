/*
 * Handlers for the statements of the expander, the simple compressor, the compressor on curves and
 * the cooler. Creating handlers follow the basic units' pattern: ReadConnections, then NewUnit,
 * then wiring the inlet and outlet. Settings handlers mostly read a single number through
 * ReadValue and write it into the current unit of their kind. The three curve statements go
 * through ReadCurve, which checks the count and the current unit before reading the values.
 * StorePoints then keeps only the points between the two end values, the handler stores the end
 * value that its curve needs, and it sets the point count to n - 2.
 */
#include "configuration/unit_statements_compressor.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "configuration/statement_helpers.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/cooler.hpp"
#include "flowsheet/units/expander.hpp"
#include "properties/stream.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

// The one number of a settings statement, echoed.
double ReadValue(const Statement& statement, const char* echo) {
    double value = 0.0;
    statement.Convert("%f", value);
    statement.Echo("\n %-20s %-10.2f", echo, value);
    return value;
}

// An efficiency divides the polytropic exponent: it lies above 0 and at
// most 1.
void CheckEfficiency(const Statement& statement, double efficiency, const char* what) {
    // An efficiency divides the polytropic exponent, so 0 is refused along with values above 1.
    CheckFraction(statement, efficiency, what, /*above_zero=*/true);
}

// Property interval of a Termo statement (INTERVAL, low, high): the two
// ends as the statement gives them, echoed.
void ReadInterval(const Statement& statement, const char* echo, double* low, double* high) {
    std::string word;
    // The interval word is echoed but not compared.
    statement.Convert("%s %f %f", word, *low, *high);
    statement.Echo("\n %-20s %-10s %-10.2f %-10.2f", echo, word.c_str(), *low, *high);
}

fs::Compressor& CurrentCompressor(const Statement& statement) {
    return *statement.CurrentUnit(fs::unit_type::kCompressor).compressor;
}

// Curve points 1 to n - 2 of a list of n values; the rest of the curve is
// cleared.
void StorePoints(const std::vector<double>& values, fs::Compressor::Curve& curve) {
    // The whole curve is cleared first, so a shorter curve leaves no points behind from an earlier
    // statement. Callers pass a list that ReadCurve has held to at least 3 values. For 5 values,
    // v[1..3] go to curve slots 0..2 and every other slot is 0.
    curve.fill(0.0);
    std::copy(values.begin() + 1, values.end() - 1, curve.begin());
}

} // namespace

std::vector<double> ReadCurve(const Statement& statement, int type_code, CurveKind kind, const char* statement_name,
                              const char* too_many, const char* echo, const char* value_format) {
    int n = 0;
    statement.Convert("%d", n);
    // Too many values are refused after the system's own message, while too few values are refused
    // directly.
    if (n > fs::Compressor::kCurveCapacity) {
        RefuseAfter(statement, CFormat("\n\n %s.\n Too many data on %s \n\n", statement_name, too_many),
                    CFormat("a curve holds at most %d values, the statement gives %d", fs::Compressor::kCurveCapacity, n),
                    CFormat("Give at most %d values", fs::Compressor::kCurveCapacity));
    }
    if (n < 3) {
        statement.Refuse(CFormat("a curve needs 3 to %d values (zero-flow end, points, zero-head end), "
                                 "the statement gives %d",
                                 fs::Compressor::kCurveCapacity, n),
                         CFormat("Give 3 to %d values", fs::Compressor::kCurveCapacity));
    }
    // This call is made for its kind check on the current unit and its result is discarded. It
    // comes before NoteCurve and before any value is read.
    statement.CurrentUnit(type_code);
    statement.NoteCurve(kind, n);
    const std::vector<double> values = statement.ValueList(n, /*skip_first_blank=*/false);
    std::string line = CFormat("\n %-20s %-10d", echo, n);
    for (double v : values) line += CFormat(value_format, v);
    statement.Echo("%s", line.c_str());
    return values;
}

// --- Expander ----------------------------------------------------------

void ExpanderStatement(const Statement& statement) {
    const Connections c = ReadConnections(statement, "Expander");
    fs::Expander& u = NewUnit(statement, c.name, fs::unit_type::kExpander, &fs::UnitEntry::expander);
    u.inlet = c.streams[0];
    u.outlet = c.streams[1];
}

void ExpanderDesignStatement(const Statement& statement) {
    const double efficiency = ReadValue(statement, "ExpanderDesign");
    statement.CurrentUnit(fs::unit_type::kExpander).expander->eta = efficiency;
}

void ExpanderControlStatement(const Statement& statement) {
    const double pressure = ReadValue(statement, "ExpanderControl");
    statement.CurrentUnit(fs::unit_type::kExpander).expander->P_set = pressure;
}

void ExpanderTermoStatement(const Statement& statement) {
    double low = 0.0, high = 0.0;
    ReadInterval(statement, "ExpanderTermo", &low, &high);
    properties::ResponseSurface& surface = statement.CurrentUnit(fs::unit_type::kExpander).expander->package.surface;
    surface.pressure_mode = 2;
    surface.pressure_low = low;
    surface.pressure_high = high;
}

// --- Simple compressor -------------------------------------------------

void SimpleCompressorStatement(const Statement& statement) {
    const Connections c = ReadConnections(statement, "SimpleCompressor");
    // The simple compressor uses the Compressor type but sits in its own slot, separate from the
    // slot that CurrentCompressor reads.
    fs::Compressor& u = NewUnit(statement, c.name, fs::unit_type::kSimpleCompressor, &fs::UnitEntry::simple_compressor);
    u.inlet = c.streams[0];
    u.outlet = c.streams[1];
}

void SimpleCompressorDesignStatement(const Statement& statement) {
    const double efficiency = ReadValue(statement, "SimpleCompressorDesign");
    statement.CurrentUnit(fs::unit_type::kSimpleCompressor).simple_compressor->eta_s = efficiency;
}

void SimpleCompressorControlStatement(const Statement& statement) {
    const double pressure = ReadValue(statement, "SimpleCompressorControl");
    statement.CurrentUnit(fs::unit_type::kSimpleCompressor).simple_compressor->P_set = pressure;
}

// --- Compressor on curves ------------------------------------------------

void CompressorStatement(const Statement& statement) {
    const Connections c = ReadConnections(statement, "Compressor");
    fs::Compressor& u = NewUnit(statement, c.name, fs::unit_type::kCompressor, &fs::UnitEntry::compressor);
    u.inlet = c.streams[0];
    u.outlet = c.streams[1];
}

void CompressorConfigurationStatement(const Statement& statement) {
    // DEFAULT, COOLER_AFTER_COMPRESSOR, VALVE_AFTER_COMPRESSOR and PLAIN
    // describe trains; a compressor on curves keeps none of them.
    const std::string word = FirstWord(statement);
    statement.Echo("\n %-30s %-30s", "CompConfiguration", word.c_str());
}

void CompFlowDesignStatement(const Statement& statement) {
    const std::vector<double> v = ReadCurve(statement, fs::unit_type::kCompressor, CurveKind::Flow,
                                            "SetCompressorFlowDesign", "compressor flow curve",
                                            "CompFlow", " %-8.1f");
    fs::Compressor& c = CurrentCompressor(statement);
    StorePoints(v, c.Q_ref);
    // For the flow curve, the last value (the zero-head end) is kept as Qz_ref. A 5-value list
    // gives 3 points and Qz_ref = v[4].
    c.Qz_ref = v.back();
    // The two end values are not curve points, so the point count is n - 2.
    c.flow_points = static_cast<int>(v.size()) - 2;
}

void CompHeadDesignStatement(const Statement& statement) {
    const std::vector<double> v = ReadCurve(statement, fs::unit_type::kCompressor, CurveKind::Head,
                                            "SetCompressorHeadDesign", "compressor head curve",
                                            "CompHead", " %-8.0f");
    fs::Compressor& c = CurrentCompressor(statement);
    StorePoints(v, c.H_ref);
    // For the head curve, the first value (the zero-flow end) is kept as H0_ref, and the last
    // value is dropped.
    c.H0_ref = v.front();
    c.head_points = static_cast<int>(v.size()) - 2;
}

void CompPowerEfficiencyDesignStatement(const Statement& statement) {
    const std::vector<double> v = ReadCurve(statement, fs::unit_type::kCompressor, CurveKind::Efficiency,
                                            "SetCompressorFlowDesign", "compressor curve",
                                            "CompPowerEfficiency", " %-8.2f");
    // The two ends are no curve points; every point between divides the
    // polytropic exponent.
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        // The point number in the message counts from 1 and matches v[i], which is stored in curve
        // slot i - 1.
        CheckEfficiency(statement, v[i], CFormat("efficiency of curve point %zu", i).c_str());
    }
    fs::Compressor& c = CurrentCompressor(statement);
    StorePoints(v, c.E);
    c.efficiency_points = static_cast<int>(v.size()) - 2;
}

void CompFacDesignStatement(const Statement& statement) {
    double head = 0.0, flow = 0.0, efficiency = 0.0;
    statement.Convert("%f %f %f", head, flow, efficiency);
    statement.Echo("\n %-20s %-10.2f %-10.2f %-10.2f", "CompFacDesign", head, flow, efficiency);
    fs::Compressor& c = CurrentCompressor(statement);
    c.f_H = head;
    c.f_Q = flow;
    c.f_E = efficiency;
}

void CompSpeedDesignStatement(const Statement& statement) {
    const double speed = ReadValue(statement, "CompSpeedDesign");
    // This sets the reference speed of the curves, while CompSpeedControl sets the running speed.
    CurrentCompressor(statement).n_ref = speed;
}

void CompSpeedControlStatement(const Statement& statement) {
    const double speed = ReadValue(statement, "CompSpeedControl");
    CurrentCompressor(statement).speed = speed;
}

void CompPressureControlStatement(const Statement& statement) { ReadValue(statement, "CompPressureControl"); }

// --- Cooler --------------------------------------------------------------

void CoolerStatement(const Statement& statement) {
    const Connections c = ReadConnections(statement, "Cooler");
    fs::Cooler& u = NewUnit(statement, c.name, fs::unit_type::kCooler, &fs::UnitEntry::cooler);
    u.inlet = c.streams[0];
    u.outlet = c.streams[1];
    u.mode = fs::cooler_mode::kEnthalpy;
}

void CoolerDesignStatement(const Statement& statement) {
    const double drop = ReadValue(statement, "CoolerDesign");
    statement.CurrentUnit(fs::unit_type::kCooler).cooler->pressure_drop = drop;
}

void CoolerControlStatement(const Statement& statement) {
    const double temperature_C = ReadValue(statement, "CoolerControl");
    // The set temperature is given in C and stored in K.
    statement.CurrentUnit(fs::unit_type::kCooler).cooler->set_temperature = temperature_C + kZeroCelsius_K;
}

void CoolerModeStatement(const Statement& statement) {
    const std::string word = FirstWord(statement);
    // Any word other than NOT_ENTALPHI keeps the enthalpy mode that CoolerStatement set.
    const bool not_enthalpy = word == "NOT_ENTALPHI";
    statement.Echo("\n %-20s %-20s", "CoolerMode", not_enthalpy ? word.c_str() : "ENTALPHI");
    fs::Cooler& cooler = *statement.CurrentUnit(fs::unit_type::kCooler).cooler;
    if (not_enthalpy) cooler.mode = fs::cooler_mode::kNotEnthalpy;
}

void CoolerTermoStatement(const Statement& statement) {
    double low = 0.0, high = 0.0;
    ReadInterval(statement, "CoolerTermo", &low, &high);
    properties::ResponseSurface& surface = statement.CurrentUnit(fs::unit_type::kCooler).cooler->package.surface;
    surface.temperature_mode = 2;
    // Unlike the pressure intervals of the other Termo statements, the cooler's interval is a
    // temperature. Its ends are given in C and stored in K.
    surface.temperature_low = low + kZeroCelsius_K;
    surface.temperature_high = high + kZeroCelsius_K;
}

} // namespace orv::configuration
