// Heater (type code 10): brings one stream to a set outlet temperature with
// a fixed pressure drop, and reports the duty from the inlet heat capacity.
// Option 2 flashes the outlet at the set temperature and the reduced
// pressure; any other option writes pressure and temperature only, phase
// and enthalpy unknown. No statement creates it; the dispatch calculates it
// when a unit entry carries its code.
//
// Units: pressure bar, temperature K, mass flow ton/h, duty kW.
#pragma once

#include <string>

#include "flowsheet/flowsheet.hpp"
#include "properties/stream.hpp"
#include "properties/property_package.hpp"

namespace orv::flowsheet {

class StreamTable;

// What the heater writes into its outlet.
namespace heater_option {
inline constexpr int kFlash = 2;  // flash at pressure and temperature; any other value does not
} // namespace heater_option

class Heater {
public:
    StreamTable* table = nullptr;
    std::string name;                  // of the unit entry, for messages; the dispatch sets it
    double inlet_heat_capacity = 0.0;  // kJ/(kg K), as the heat-capacity model reports it
    Stream inlet_record;
    Stream outlet_record;
    double pressure_drop = 0.0;        // bar
    double duty = 0.0;                 // kW
    double inlet_flow = 0.0;           // ton/h
    double set_temperature = 0.0;      // K
    int inlet = 0;
    int outlet = 0;
    int option = heater_option::kFlash;
    bool flash_failed = false;         // the last calculation's flash failed
    properties::PropertyPackage package;

    // CalcStreams on the unit's own table, streams and option.
    void Calc();

    // Duty m Cp (T_set - T_in) x 1000 / 3600 from the inlet heat capacity;
    // the outlet at the inlet pressure minus the drop and the set
    // temperature, flashed (option 2) or not; stored unless the pass mode is
    // 3. An inlet whose pressure is not known goes unchanged to the outlet in
    // every pass mode; so does the inlet of a failed flash, with a warning,
    // and, with duty 0, of a drop that reaches the inlet's pressure, noted
    // as an operation no heater can perform (JudgeDropAgainstInlet).
    void CalcStreams(StreamTable& table, int in, int out, int option);

    // Console report entry; the heater has no result line.
    void Print(const char* unit_name) const;
};

// The dispatch entry of the unit kind. A heater without a set outlet
// temperature above 0 K is refused with orv::FatalError (code -1) naming
// the unit.
void CalculateHeater(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
