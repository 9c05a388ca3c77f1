// Cooler (type code 11): brings one stream to a set outlet temperature with a
// fixed pressure drop. Mode 2 (ENTALPHI) flashes the outlet at the set
// temperature and the reduced pressure, so its phases and enthalpy are
// known; mode 22 (NOT_ENTALPHI) only writes the new pressure and temperature
// and leaves phase and enthalpy for a later unit to find.
//
// Units: pressure bar, temperature K, mass flow ton/h, duty kW.
#pragma once

#include <array>
#include <string>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

class StreamTable;

// What the cooler writes into its outlet.
namespace cooler_mode {
inline constexpr int kEnthalpy = 2;      // ENTALPHI: flash at pressure and temperature
inline constexpr int kNotEnthalpy = 22;  // NOT_ENTALPHI: pressure and temperature only
} // namespace cooler_mode

class Cooler {
public:
    // The flash mode never sends a pressure at or below this to the property
    // calculator, bar.
    static constexpr double kPressureFloor = 0.1;

    StreamTable* table = nullptr;
    std::string name;  // for findings; the dispatch (or the train) sets it
    // The statements that give the set temperature and the pressure drop,
    // for findings; the dispatch (or the train) sets them.
    SetPointSource temperature_source{"SetCoolerControl", SetPointSource::Kind::kControl};
    std::string drop_statement = "SetCoolerDesign";
    Stream inlet_record;
    Stream outlet_record;
    double pressure_drop = 0.0;     // bar
    double duty = 0.0;              // kW, negative when heat is removed; CalcDuty only
    double inlet_flow = 0.0;        // ton/h; CalcDuty only
    double inlet_heat_capacity = 0.0;  // kJ/(kg K); CalcDuty only
    double set_temperature = 0.0;   // outlet temperature, K
    int inlet = 0;
    int outlet = 0;
    int mode = cooler_mode::kEnthalpy;
    int free_code = 0;              // 1: the set temperature is a free variable
    std::array<double, 3> free_values{};  // lower bound, upper bound, scale divisor, K
    properties::PropertyPackage package;

    // Mode 2: CalcStreams; any other mode: CalcStreamsNoFlash.
    void Calc();

    // The outlet at the inlet pressure minus the drop (not below 0.1 bar)
    // and the set temperature, flashed at pressure and temperature; stored
    // unless the pass mode is 3. An inlet whose pressure is not known goes
    // unchanged to the outlet in every pass mode; one whose flow is
    // negligible (NegligibleFlow, outlet_flash.hpp) goes unflashed at the
    // outlet pressure and the set temperature, in every pass mode. When the
    // calculator does nothing (pass mode 4) the unflashed outlet is stored.
    //
    // In both modes a set temperature far outside the equation of state's
    // range is named and not used (OutsideEosTemperature), and a drop that
    // reaches the inlet's pressure is noted as an operation no cooler can
    // perform (JudgeDropAgainstInlet): either way the inlet goes unchanged
    // to the outlet. A negative drop, which raises the pressure, is
    // calculated and noted as an operation no cooler can perform
    // (JudgeLetDown). A cooler that heats is accepted.
    void CalcStreams(StreamTable& t, int in, int out);
    // The outlet at the inlet pressure minus the drop and the set
    // temperature, phase and enthalpy unknown, whatever the flow. An inlet
    // whose pressure is not known goes unchanged to the outlet in every pass
    // mode.
    void CalcStreamsNoFlash(StreamTable& t, int in, int out);

    // Duty from the heat capacity of the last inlet: -m Cp (T_in - T_set)
    // x 1000 / 3600 (kW).
    void CalcDuty();

private:
    // Loads the inlet; true when it was passed through unchanged, as it is
    // when the set temperature lies outside the equation of state's range.
    bool PassThrough(StreamTable& t, int in, int out);
    // A drop that reaches the inlet's pressure, noted as an operation no
    // cooler can perform (JudgeDropAgainstInlet); the inlet is passed on
    // unchanged in every pass mode; true then.
    bool DropReachesInlet(StreamTable& t, int out);
    // A negative drop noted as an operation no cooler can perform.
    void JudgeDrop() const;
};

// The dispatch entry of the unit kind: the set temperature comes from the
// Control statement, or the Free statement in an optimisation or a
// sensitivity run.
void CalculateCooler(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
