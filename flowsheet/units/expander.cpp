#include "flowsheet/units/expander.hpp"

#include <cmath>
#include <iostream>
#include <ostream>
#include <string>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/text_width.hpp"
#include "flowsheet/units/machine_balance.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {

void Expander::Calc() { CalcStreams(UnitTable(table, "Expander"), inlet, outlet); }

void Expander::CalcStreams(StreamTable& t, int in, int out) {
    package.SetMethod(t);
    inlet_record.Load(t, in);
    outlet_flash_failed = false;
    if (!inlet_record.PressureKnown()) {
        inlet_record.Store(t, out);
        return;
    }
    mass_flow = inlet_record.TotalFlow();
    const double P_in = inlet_record.pressure;
    const auto pass_inlet_on = [&] {
        head = 0.0;
        power = 0.0;
        h_out = h_in;
        T_isentropic = inlet_record.temperature;
        outlet_record = inlet_record;
        if (package.method != pass_mode::kRefit) outlet_record.Store(t, out);
    };

    const MachineInlet examined = ExamineInlet(package, inlet_record);
    h_in = examined.h_kJkg;
    if (JudgeInletLiquid(UnitLabel("Expander", name), examined, GasMachine::kExpander)) {
        pass_inlet_on();
        return;
    }
    if (OutsideEosPressure(UnitLabel("Expander", name) + ": outlet pressure", P_set, SetPointUnitRemedy(source, "bar"))) {
        pass_inlet_on();
        return;
    }
    JudgeLetDown("Expander", name, P_in, P_set, SetPressureRemedy(source, PressureWay::kLowers));
    // Set at its inlet's pressure, or a hair above or below it
    // (SamePressure), the expander neither raises nor lowers it: it passes
    // its inlet on without power, as a let-down to its inlet's own pressure
    // would (the isentropic flash of a gas on its dew line a hair below its
    // pressure may find no answer, and one at its pressure none to find).
    if (SamePressure(P_in, P_set)) {
        pass_inlet_on();
        return;
    }
    const Stream& state = examined.state;  // temperature known, phase blocks where mixed
    if (package.method < pass_mode::kRigorous || package.method > pass_mode::kRefit) {
        // No property work in this pass: the outlet is what the expander
        // sets itself, its pressure.
        head = 0.0;
        power = 0.0;
        h_out = h_in;
        outlet_record = inlet_record;
        outlet_record.pressure = P_set;
        outlet_record.Store(t, out);
        return;
    }
    if (!examined.split_known || !(P_in > 0.0) || !(state.temperature > 0.0) || mass_flow <= 0.0) {
        if (mass_flow > 0.0) {
            std::cout << CFormat("\n WARNING: Expander %s: no isentropic path from %.6g bar and %.2f K; the inlet goes "
                                 "to the outlet.\n",
                                 name.c_str(), P_in, state.temperature);
        }
        pass_inlet_on();
        return;
    }

    // The reversible expansion: the inlet's entropy at the set pressure. Its
    // drop is taken between rigorous states, the inlet's as the package
    // gives it at its pressure and temperature.
    const double s_in = package.Entropy(state);
    Stream reference = state;
    package.CalcEnthalpy(&reference);
    Stream at_set = state;
    at_set.pressure = P_set;
    Stream isentropic;
    package.RigFlashEntropy(at_set, s_in, &isentropic);
    if (package.flash_failed != 0) {
        std::cout << CFormat("\n WARNING: Expander %s: the isentropic flash to %.6g bar failed; the inlet goes to the "
                             "outlet.\n",
                             name.c_str(), P_set);
        outlet_flash_failed = true;
        pass_inlet_on();
        return;
    }
    T_isentropic = isentropic.temperature;
    double drop = reference.enthalpy - isentropic.enthalpy;  // kJ/kg; positive for an expansion
    // A let-down never takes work in: at its inlet's own pressure the flash
    // leaves a drop of round-off, of either sign, which is none.
    if (P_set <= P_in && drop < 0.0) drop = 0.0;
    head = -1000.0 * drop;
    h_out = h_in - eta * drop;
    power = mass_flow * eta * drop / 3.6;

    // The outlet lies between the isentropic one and the inlet.
    const double T_start = T_isentropic + (1.0 - eta) * (state.temperature - T_isentropic);
    outlet_flash_failed = MachineOutlet(package, inlet_record, P_set, h_out, T_start, &outlet_record, "Expander", name,
                                        OutletFlash::kByPassMode);
    if (package.method != pass_mode::kRefit) outlet_record.Store(t, out);
}

void Expander::Print(std::string_view unit_name, std::ostream& out) const {
    out << "\n" << text::pad(unit_name, 12, /*left_justify=*/true) << CFormat(" %12.2f %12.2f", mass_flow, power);
}

void CalculateExpander(Flowsheet& fs, UnitEntry& unit, int&) {
    Expander& x = UnitObject(unit, unit.expander);
    const auto refuse = [&](const std::string& reason) {
        Fail(CFormat("\n\n Expander %s: %s.\n", unit.name.c_str(), reason.c_str()));
    };
    if (!(x.eta > 0.0)) refuse(CFormat("efficiency %g is not positive", x.eta));
    if (!(x.P_set > 0.0)) refuse(CFormat("outlet pressure %g bar is not positive", x.P_set));
    x.name = unit.name;
    x.source = SetPointSourceOf(fs, unit, "Expander", "SetExpanderControl", free_code::kPressure, lock_code::kPressure);
    x.Calc();
}

void PrintExpander(const UnitEntry& unit, std::ostream& out) {
    UnitObject(unit, unit.expander).Print(unit.name, out);
}

} // namespace orv::flowsheet
