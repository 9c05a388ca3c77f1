#include "flowsheet/units/cooler.hpp"

#include <algorithm>

#include "flowsheet/units/outlet_flash.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {

void Cooler::Calc() {
    StreamTable& t = UnitTable(table, "Cooler");
    if (mode == cooler_mode::kEnthalpy) {
        CalcStreams(t, inlet, outlet);
    } else {
        CalcStreamsNoFlash(t, inlet, outlet);
    }
}

bool Cooler::PassThrough(StreamTable& t, int in, int out) {
    package.SetMethod(t);
    inlet_record.Load(t, in);
    if (inlet_record.PressureKnown() &&
        !OutsideEosTemperature(UnitLabel("Cooler", name) + ": outlet temperature", set_temperature,
                               SetPointUnitRemedy(temperature_source, "degrees C"))) {
        return false;
    }
    inlet_record.Store(t, out);
    return true;
}

bool Cooler::DropReachesInlet(StreamTable& t, int out) {
    if (!JudgeDropAgainstInlet("Cooler", name, inlet_record.pressure, pressure_drop, drop_statement)) return false;
    inlet_record.Store(t, out);
    return true;
}

void Cooler::JudgeDrop() const {
    JudgeLetDown("Cooler", name, inlet_record.pressure, inlet_record.pressure - pressure_drop,
                 SetPressureRemedy({drop_statement, SetPointSource::Kind::kControl}, PressureWay::kDrop));
}

void Cooler::CalcStreams(StreamTable& t, int in, int out) {
    if (PassThrough(t, in, out)) return;
    if (DropReachesInlet(t, out)) return;
    JudgeDrop();
    const double P_out = std::max(inlet_record.pressure - pressure_drop, kPressureFloor);
    if (NegligibleFlow(inlet_record.TotalFlow())) {
        // Too little to flash: the inlet at the outlet pressure and the set
        // temperature, in every pass mode.
        outlet_record = NegligibleOutlet(package, inlet_record, P_out, set_temperature);
        outlet_record.Store(t, out);
        return;
    }
    FlashAtPressureAndTemperature(package, inlet_record, P_out, set_temperature, &outlet_record);
    if (package.method != pass_mode::kRefit) outlet_record.Store(t, out);
}

void Cooler::CalcStreamsNoFlash(StreamTable& t, int in, int out) {
    if (PassThrough(t, in, out)) return;
    if (DropReachesInlet(t, out)) return;
    JudgeDrop();
    outlet_record = inlet_record;
    outlet_record.pressure = inlet_record.pressure - pressure_drop;
    outlet_record.temperature = set_temperature;
    outlet_record.temperature_known = 1;
    outlet_record.phase_known = 0;
    outlet_record.enthalpy_known = 0;
    if (package.method != pass_mode::kRefit) outlet_record.Store(t, out);
}

void Cooler::CalcDuty() {
    package.SetState(inlet_record);
    package.heat_capacity.Calc(package.state, 1, 1);
    inlet_heat_capacity = package.heat_capacity.result.value;
    inlet_flow = inlet_record.TotalFlow();
    duty = -inlet_flow * inlet_heat_capacity * (inlet_record.temperature - set_temperature) * 1000.0 / 3600.0;
}

void CalculateCooler(Flowsheet& fs, UnitEntry& unit, int&) {
    Cooler& c = UnitObject(unit, unit.cooler);
    c.name = unit.name;
    c.temperature_source = SetPointSourceOf(fs, unit, "Cooler", "SetCoolerControl", free_code::kTemperature, 0);
    c.Calc();
}

} // namespace orv::flowsheet
