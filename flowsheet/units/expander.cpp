#include "flowsheet/units/expander.hpp"

#include <cmath>
#include <iostream>
#include <string>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "flowsheet/units/outlet_flash.hpp"
#include "flowsheet/units/polytropic.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {

namespace {

// Change of the outlet temperature (K) that ends the iteration.
constexpr double kChange = 0.001;

} // namespace

void Expander::Calc() { CalcStreams(UnitTable(table, "Expander"), inlet, outlet); }

void Expander::CalcStreams(StreamTable& t, int in, int out) {
    package.SetMethod(t);
    inlet_record.Load(t, in);
    if (!inlet_record.PressureKnown()) {
        inlet_record.Store(t, out);
        return;
    }

    package.SetState(inlet_record);
    package.heat_capacity.Calc(package.state, 1, 1);
    package.isochoric_heat_capacity.Calc(package.state, 1, 1);
    package.density.Calc(package.state, 1, 5);
    const double Cp_in = package.heat_capacity.result.value;
    const double Cv_in = package.isochoric_heat_capacity.result.value;
    const double Z_in = package.density.compressibility;
    const double P_in = inlet_record.pressure;
    const double T_in = inlet_record.temperature;

    const auto give_up = [&](double k) {
        std::cout << CFormat("\n Expander: no polytropic path from %.4g bar and %.2f K to %.4g bar (heat-capacity "
                             "ratio %.6g, compressibility %.6g); the inlet goes to the outlet\n",
                             P_in, T_in, P_set, k, Z_in);
        path_defined = false;
        head = 0.0;
        power = 0.0;
        outlet_record = inlet_record;
        if (package.method != pass_mode::kRefit) outlet_record.Store(t, out);
    };
    const double k_in = Cp_in / Cv_in;
    if (!(P_in > 0.0) || !(T_in > 0.0) || !(Z_in > 0.0) || !std::isfinite(Z_in)) {
        give_up(k_in);
        return;
    }

    const PolytropicPath path =
        IteratePolytropicPath(package, P_in, T_in, P_set, Cp_in, Cv_in, eta, kIterations, kChange,
                              [](double k) { return std::isfinite(k) && k > 1.0; });
    if (!path.defined) {
        give_up(path.k);
        return;
    }
    iterations = path.passes;
    last_change = path.change;
    path_defined = true;

    head = PolytropicHead(path, Z_in, T_in, package.mean_molar_mass);
    power = inlet_record.TotalFlow() * head / (eta * 3600.0);
    JudgeLetDown("Expander", name, P_in, P_set, SetPressureRemedy(source, PressureWay::kLowers));

    FlashAtPressureAndTemperature(package, inlet_record, P_set, path.T_K, &outlet_record);
    if (package.method != pass_mode::kRefit) outlet_record.Store(t, out);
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

} // namespace orv::flowsheet
