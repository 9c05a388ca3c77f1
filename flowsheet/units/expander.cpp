#include "flowsheet/units/expander.hpp"

#include <cmath>
#include <iostream>
#include <string>

#include "common/error.hpp"
#include "flowsheet/stream_table.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

namespace {

// Universal gas constant of the polytropic formulas, J/(kmol K).
constexpr double kGasConstant = 8314.34;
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

    const double r = P_set / P_in;
    package.state.P_bar = P_set;
    double T = T_in;
    double cp = Cp_in, cv = Cv_in;
    double e = 0.0, re = 1.0, change = 0.0;
    int passes = 0;
    do {
        ++passes;
        const double k = (cp / cv + k_in) / 2.0;
        if (!std::isfinite(k) || !(k > 1.0)) {
            give_up(k);
            return;
        }
        e = (k - 1.0) / (k * eta);
        re = std::pow(r, e);
        const double T_new = T_in * re;
        change = std::fabs(T_new - T);
        T = T_new;
        package.state.T_K = T;
        package.heat_capacity.Calc(package.state, 1, 1);
        package.isochoric_heat_capacity.Calc(package.state, 1, 1);
        cp = package.heat_capacity.result.value;
        cv = package.isochoric_heat_capacity.result.value;
    } while (passes <= kIterations && change > kChange);
    iterations = passes;
    last_change = change;
    path_defined = true;

    // An inlet without material (M = 0) has no head.
    const double M = package.mean_molar_mass;
    head = M > 0.0 ? (1.0 / e) * kGasConstant * Z_in * T_in / M * (re - 1.0) : 0.0;
    power = inlet_record.TotalFlow() * head / (eta * 3600.0);

    const Stream working = AtPressureAndTemperature(inlet_record, P_set, T);
    // When the calculator does nothing (pass mode 4) the unflashed outlet stands.
    outlet_record = working;
    package.Calc(working, 1, &outlet_record);
    if (package.method != pass_mode::kRefit) outlet_record.Store(t, out);
}

void CalculateExpander(Flowsheet&, UnitEntry& unit, int&) {
    Expander& x = UnitObject(unit, unit.expander);
    const auto refuse = [&](const std::string& reason) {
        const std::string message = CFormat("\n\n Expander %s: %s.\n", unit.name.c_str(), reason.c_str());
        std::cout << message;
        throw orv::FatalError(message, -1);
    };
    if (!(x.eta > 0.0)) refuse(CFormat("efficiency %g is not positive", x.eta));
    if (!(x.P_set > 0.0)) refuse(CFormat("outlet pressure %g bar is not positive", x.P_set));
    x.Calc();
}

} // namespace orv::flowsheet
