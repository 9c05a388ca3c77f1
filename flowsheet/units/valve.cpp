#include "flowsheet/units/valve.hpp"

#include <cmath>

#include "flowsheet/units/outlet_flash.hpp"
#include "flowsheet/units/refused_state.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

void Valve::Calc() { CalcStreams(UnitTable(table, "Valve"), inlet, outlet, flash_option); }

void Valve::CalcStreams(StreamTable& t, int in, int out, int option) {
    package.SetMethod(t);
    inlet_record.Load(t, in);
    if (!inlet_record.PressureKnown()) {
        inlet_record.Store(t, out);
        return;
    }
    Stream working = inlet_record;
    working.pressure = control_mode == valve_control::kPressureDrop ? inlet_record.pressure - pressure_drop
                                                                     : outlet_pressure;
    working.pressure_known = 1;
    if (RefusedPressure("Valve", in, "outlet pressure", working.pressure) || OutsideEosRange(working.pressure)) {
        inlet_record.Store(t, out);
        return;
    }
    FinishOutlet(t, working, out, option);
}

SetPointSource Valve::Given() const {
    SetPointSource given = source;
    if (given.statement.empty()) {
        given.statement = control_mode == valve_control::kPressureDrop ? "SetValveDeltaControl" : "SetValveControl";
    }
    return given;
}

bool Valve::OutsideEosRange(double P_out_bar) const {
    return OutsideEosPressure(UnitLabel("Valve", name) + ": outlet pressure", P_out_bar,
                              SetPointUnitRemedy(Given(), "bar"));
}

void Valve::CalcStreamsCv(StreamTable& t, int in, int out, int option) {
    package.SetMethod(t);
    inlet_record.Load(t, in);
    if (!inlet_record.PressureKnown()) {
        inlet_record.Store(t, out);
        return;
    }
    package.SetState(inlet_record);
    package.density.Calc(package.state, 1, 1);
    const double rho = package.density.result.value;  // kg/m3
    const double flow = inlet_record.TotalFlow();
    const double denominator = std::pow(flow_coefficient * opening, 2) * rho;
    coefficient_drop = denominator > 0.0 && std::isfinite(denominator) ? flow * flow / denominator : 0.0;

    Stream working = inlet_record;
    working.pressure = inlet_record.pressure - coefficient_drop;
    working.pressure_known = 1;
    if (RefusedPressure("Valve", in, "outlet pressure", working.pressure)) {
        inlet_record.Store(t, out);
        return;
    }
    FinishOutlet(t, working, out, option);
}

void Valve::FinishOutlet(StreamTable& t, Stream working, int out, int option) {
    const bool drop = control_mode == valve_control::kPressureDrop;
    const SetPointSource given = Given();
    JudgeLetDown("Valve", name, inlet_record.pressure, working.pressure,
                 SetPressureRemedy(given, drop ? PressureWay::kDrop : PressureWay::kLowers));
    if (NegligibleFlow(inlet_record.TotalFlow())) {
        // Too little to flash: the inlet at the outlet pressure, in every
        // pass mode.
        outlet_record = NegligibleOutlet(package, inlet_record, working.pressure, std::nullopt);
        outlet_record.Store(t, out);
        return;
    }
    if (option == flash_option::kTemperature) {
        working.phase_known = 1;
        working.temperature_known = 1;
        // Pass mode 4 leaves the outlet as the calculator found it: the
        // letdown stream without a flash.
        outlet_record = working;
        outlet_record.phase_known = 0;
        outlet_record.temperature_known = 0;
        package.Calc(working, 2, &outlet_record);
    } else {
        working.phase_known = 0;
        working.temperature_known = 0;
        outlet_record = working;
    }
    if (package.method != pass_mode::kRefit) outlet_record.Store(t, out);
}

void CalculateValve(Flowsheet& fs, UnitEntry& unit, int&) {
    Valve& v = UnitObject(unit, unit.valve);
    v.name = unit.name;
    v.source = v.control_mode == valve_control::kPressureDrop
                   ? SetPointSourceOf(fs, unit, "Valve", "SetValveDeltaControl", free_code::kPressureDrop, 0)
                   : SetPointSourceOf(fs, unit, "Valve", "SetValveControl", free_code::kPressure, lock_code::kPressure);
    v.Calc();
}

} // namespace orv::flowsheet
