/*
 * Computes a pump's outlet from its inlet record. Inlets that are already handled, have an
 * out-of-range outlet pressure or carry too much vapour go on unchanged. Otherwise head, power and
 * volume flow follow from the inlet density, and the raised enthalpy is flashed at the set
 * pressure. CalculatePump refuses a pump without a positive outlet pressure before Calc runs.
 * LoadCurves only fills the curve arrays from consecutive compressor-data values.
 */
#include "flowsheet/units/pump.hpp"

#include <cmath>
#include <iostream>

#include "properties/stream_table.hpp"
#include "flowsheet/units/machine_balance.hpp"
#include "flowsheet/units/outlet_flash.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

void Pump::Calc() { CalcStreams(UnitTable(table, "Pump"), inlet, outlet); }

void Pump::CalcStreams(StreamTable& t, int in, int out) {
    flash_failed = false;
    // A true return ends the calculation at once: flash_failed stays false, and head, power and
    // mass flow keep the values of the last calculation.
    if (LoadOrPassThrough(package, &inlet_record, t, in, out)) return;
    mass_flow = inlet_record.TotalFlow();
    // The pass-on zeroes the results and copies the inlet to the outlet, except in refit mode,
    // where the table is left as it is.
    const auto pass_inlet_on = [&] {
        head = 0.0;
        power = 0.0;
        volume_flow = 0.0;
        if (package.method != pass_mode::kRefit) inlet_record.Store(t, out);
    };
    if (OutsideEosPressure(UnitLabel("Pump", name) + ": outlet pressure", P_set, "SetPumpControl takes bar")) {
        pass_inlet_on();
        return;
    }
    const MachineInlet examined = ExamineInlet(package, inlet_record);
    h_in = examined.h_kJkg;
    if (JudgeInletVapour(UnitLabel("Pump", name), examined)) {
        pass_inlet_on();
        return;
    }

    package.SetState(examined.state);
    package.density.Calc(package.state, 1, 1);
    const double rho = package.density.result.value;  // kg/m3
    efficiency = 1.0;
    // The isfinite test also turns away a NaN density.
    if (rho != 0.0 && std::isfinite(rho)) {
        // A pressure difference in bar times 1e5 is Pa, and Pa over kg/m3 is J/kg. A 10 bar rise
        // at 1000 kg/m3 gives 1000 J/kg; at 36 ton/h the power is 36 x 1000 / 3.6e6 = 0.01 MW.
        head = (P_set - inlet_record.pressure) * 100000.0 / rho;
        power = mass_flow * head / 3.6e6 / efficiency;
        volume_flow = mass_flow / rho;
    } else {
        std::cout << CFormat("\n WARNING: Pump %s: inlet density %g kg/m3, no head; head, power and volume "
                             "flow set to 0.\n",
                             name.c_str(), rho);
        head = 0.0;
        power = 0.0;
        volume_flow = 0.0;
    }

    // Named in kW, as the compressors' power is.
    JudgeRise("Pump", name, inlet_record.pressure, P_set, power * 1000.0, "kW",
              "give SetPumpControl an outlet pressure at or above the inlet's");

    // The work per unit mass, head over efficiency, raises the enthalpy; the
    // flash at the outlet pressure gives the (slightly warmer) outlet.
    h_out = h_in + head / efficiency / 1000.0;
    // The examined inlet temperature starts the outlet flash.
    flash_failed = MachineOutlet(package, inlet_record, P_set, h_out, examined.state.temperature, &outlet_record,
                                 "Pump", name);
    if (package.method != pass_mode::kRefit) outlet_record.Store(t, out);
}

void Pump::LoadCurves(const StreamTable& t, int position) {
    std::array<double, kDataValues> values{};
    // The values are read one after another from the 1-based position; a missing record throws
    // before any member changes.
    for (int k = 0; k < kDataValues; ++k) values[k] = t.CompressorValue(position + k);
    data_position = position;
    data_value = values[0];
    for (int c = 0; c < 3; ++c) {
        // Value 0 is the pump-data value, and curve c, point i sits at 1 + 5c + i. For example,
        // curve 2, point 0 is value 11.
        for (int i = 0; i < kCurvePoints; ++i) curves[c][i] = values[1 + c * kCurvePoints + i];
    }
}

void Pump::Print(const char*) const {}

void CalculatePump(Flowsheet&, UnitEntry& unit, int&) {
    Pump& p = UnitObject(unit, unit.pump);
    p.name = unit.name;
    // The negated test also refuses a NaN pressure, not only zero and negative ones.
    if (!(p.P_set > 0.0)) {
        RefuseUnit("Pump", unit.name, CFormat("outlet pressure %g bar is not above 0 (no SetPumpControl)", p.P_set));
    }
    p.Calc();
}

} // namespace orv::flowsheet
