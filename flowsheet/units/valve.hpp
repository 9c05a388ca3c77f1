// Valve (type code 7): lets a stream down to a set outlet pressure, or by a
// set pressure drop, and finds the outlet state by an isenthalpic flash.
// Units: bar, K, kJ/kg, ton/h.
#pragma once

#include <string>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

class StreamTable;

class Valve {
public:
    StreamTable* table = nullptr;
    std::string name;               // of the unit entry, for messages; the dispatch sets it
    // The statement that gives the outlet pressure (or the drop in control
    // mode 91), for a finding; the dispatch sets it. An empty statement: the
    // Control statement of the control mode.
    SetPointSource source{"", SetPointSource::Kind::kControl};
    Stream inlet_record;
    Stream outlet_record;
    double flow_coefficient = 0.0;  // CalcStreamsCv only; no statement sets it
    double coefficient_drop = 0.0;  // bar, the drop CalcStreamsCv found
    int control_mode = valve_control::kOutletPressure;
    double outlet_pressure = 0.0;   // bar, control mode 2
    double pressure_drop = 0.0;     // bar, control mode 91
    double opening = 0.0;           // CalcStreamsCv only; no statement sets it
    int inlet = 0;
    int outlet = 0;
    int flash_option = flash_option::kTemperature;
    int free_code = 0;              // 2 outlet pressure free, 91 drop free
    double pressure_lower = 0.0;    // bounds of a free outlet pressure, bar
    double pressure_upper = 0.0;
    double typical_value = 0.0;     // of either free variable
    double drop_lower = 0.0;        // bounds of a free drop, bar
    double drop_upper = 0.0;
    properties::PropertyPackage package;

    // CalcStreams on the unit's own table, streams and flash option.
    void Calc();

    // The outlet at the inlet pressure minus the drop (control mode 91) or
    // at the outlet pressure (any other mode), with the inlet's enthalpy:
    // flashed at pressure and enthalpy with option 1, else with temperature
    // and phase unknown. Stored unless the pass mode is 3 (refit). An inlet
    // whose pressure is not known goes unchanged to the outlet in every pass
    // mode; one whose flow is negligible (NegligibleFlow, outlet_flash.hpp)
    // goes unflashed at the outlet pressure with its own temperature and
    // enthalpy, in every pass mode. When the property
    // calculator does nothing (pass mode 4) the unflashed outlet (known
    // pressure and enthalpy, unknown temperature and phase) is stored. An
    // outlet pressure at or below 0 bar is refused (RefusedPressure), and
    // one far outside the equation of state's range is named
    // (OutsideEosPressure): the inlet goes unchanged to the outlet in every
    // pass mode. An outlet above
    // the inlet's pressure is calculated and noted as an operation no valve
    // can perform (JudgeLetDown), naming the statement that set it (source).
    void CalcStreams(StreamTable& table, int in, int out, int option);

    // The same with the drop from the flow coefficient: drop = F^2 /
    // ((coefficient x opening)^2 x rho), F the inlet flow (ton/h), rho the
    // inlet density (kg/m3). A zero coefficient, opening or density gives no
    // drop. Nothing dispatches to it.
    void CalcStreamsCv(StreamTable& table, int in, int out, int option);

private:
    // The source with the statement of the control mode where none is set.
    SetPointSource Given() const;
    // Notes an outlet pressure far outside the equation of state's range.
    bool OutsideEosRange(double P_out_bar) const;
    // Items common to both variants: the outlet from the working record.
    void FinishOutlet(StreamTable& table, Stream working, int out, int option);
};

// The dispatch entry of the unit kind: the valve's source is its Control
// (or DeltaControl) statement, its Free statement in an optimisation or a
// sensitivity run, or its Lock statement where another valve leads its
// lock group.
void CalculateValve(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
