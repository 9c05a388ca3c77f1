// Pump (type code 15): raises a liquid stream to a set outlet pressure. The
// head follows from the pressure rise and the inlet density, the power from
// head and mass flow; the work per unit mass added to the inlet's enthalpy,
// flashed at the set pressure, gives the outlet (a little warmer than the
// inlet). An inlet holding more vapour than kPumpVapourShare of its mass is
// refused (machine_balance.hpp).
//
// Units: pressure bar, temperature K, mass flow ton/h, density kg/m3, head
// J/kg, power MW (m x head / 3.6e6 with m in ton/h), volume flow thousands
// of m3/h (m / rho).
#pragma once

#include <array>
#include <string>

#include "flowsheet/flowsheet.hpp"
#include "properties/stream.hpp"
#include "properties/property_package.hpp"

namespace orv::flowsheet {

class StreamTable;

class Pump {
public:
    // Values that LoadCurves reads: one pump-data value and three curves of
    // five points.
    static constexpr int kCurvePoints = 5;
    static constexpr int kDataValues = 1 + 3 * kCurvePoints;

    StreamTable* table = nullptr;
    std::string name;              // of the unit entry, for messages; the dispatch sets it
    int data_position = 0;         // 1-based compressor-data record of LoadCurves
    Stream inlet_record;
    Stream outlet_record;
    double P_set = 0.0;            // outlet pressure, bar
    double data_value = 0.0;       // LoadCurves only; no calculation reads it
    std::array<std::array<double, kCurvePoints>, 3> curves{};  // LoadCurves only
    double head = 0.0;             // J/kg
    double power = 0.0;            // MW (m x head / 3.6e6); PowerKw() in kW
    double h_in = 0.0;             // kJ/kg, the inlet's (the table's, else calculated)
    double h_out = 0.0;            // kJ/kg: h_in + head / efficiency / 1000
    double mass_flow = 0.0;        // ton/h
    double volume_flow = 0.0;      // thousands of m3/h
    double efficiency = 1.0;       // every calculation sets 1.0
    int inlet = 0;
    int outlet = 0;
    bool flash_failed = false;     // the outlet flash failed (the outlet left unflashed)
    properties::PropertyPackage package;

    // CalcStreams on the unit's own table and streams.
    void Calc();

    // head = (P_set - P_in) x 1e5 / rho with rho from the density model at
    // the inlet; power = m head / 3.6e6 / efficiency; volume flow = m / rho.
    // A density that is zero or not a finite number gives no head: head,
    // power and volume flow 0 with a warning naming the unit. The outlet is
    // the inlet at P_set with the enthalpy h_in + head / efficiency, flashed
    // at pressure and enthalpy (a failed flash leaves it unflashed with that
    // enthalpy, with a warning). Stored unless the pass mode is 3; an inlet
    // whose pressure is not known goes unchanged to the outlet in every pass
    // mode. An inlet holding vapour beyond kPumpVapourShare is passed on
    // unchanged, and an outlet below the inlet's pressure (a negative head
    // and power) noted, as operations no pump can perform.
    void CalcStreams(StreamTable& table, int in, int out);

    // The power in kW.
    double PowerKw() const { return power * 1000.0; }

    // Reads the 16 values of the compressor-data records from the 1-based
    // position on: the pump-data value, then three curves of five points.
    // A record that does not exist is refused (orv::FatalError) before
    // anything is kept. Nothing calls it.
    void LoadCurves(const StreamTable& table, int position);

    // Console report entry; the pump has no result line.
    void Print(const char* unit_name) const;
};

// The dispatch entry of the unit kind. A pump without an outlet pressure
// above 0 bar (no Control statement) is refused with orv::FatalError (code
// -1) naming the unit.
void CalculatePump(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
