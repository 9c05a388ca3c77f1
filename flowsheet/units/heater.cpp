#include "flowsheet/units/heater.hpp"

#include "properties/stream_table.hpp"
#include "flowsheet/units/outlet_flash.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

void Heater::Calc() { CalcStreams(UnitTable(table, "Heater"), inlet, outlet, option); }

void Heater::CalcStreams(StreamTable& t, int in, int out, int opt) {
    flash_failed = false;
    if (LoadOrPassThrough(package, &inlet_record, t, in, out)) return;
    if (JudgeDropAgainstInlet("Heater", name, inlet_record.pressure, pressure_drop, "")) {
        duty = 0.0;
        inlet_record.Store(t, out);
        return;
    }

    package.SetState(inlet_record);
    package.heat_capacity.Calc(package.state, 1, 1);
    inlet_heat_capacity = package.heat_capacity.result.value;
    inlet_flow = inlet_record.TotalFlow();
    duty = inlet_flow * inlet_heat_capacity * (set_temperature - inlet_record.temperature) * 1000.0 / 3600.0;

    Stream working = inlet_record;
    working.pressure = inlet_record.pressure - pressure_drop;
    working.temperature = set_temperature;
    working.temperature_known = 1;
    if (opt == heater_option::kFlash) {
        working.phase_known = 1;
        working.enthalpy_known = 1;
        flash_failed = FlashOutlet(package, working, 1, &outlet_record, inlet_record, "Heater", name,
                                   "the inlet passes through unchanged");
    } else {
        working.phase_known = 0;
        working.enthalpy_known = 0;
        outlet_record = working;
    }
    if (package.method != pass_mode::kRefit) outlet_record.Store(t, out);
}

void Heater::Print(const char*) const {}

void CalculateHeater(Flowsheet&, UnitEntry& unit, int&) {
    Heater& h = UnitObject(unit, unit.heater);
    h.name = unit.name;
    if (!(h.set_temperature > 0.0)) {
        RefuseUnit("Heater", unit.name, CFormat("outlet temperature %g K is not above 0", h.set_temperature));
    }
    h.Calc();
}

} // namespace orv::flowsheet
