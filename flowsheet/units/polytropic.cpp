#include "flowsheet/units/polytropic.hpp"

#include <cmath>

#include "common/constants.hpp"
#include "flowsheet/units/machine_balance.hpp"

namespace orv::flowsheet {

PolytropicPath IteratePolytropicPath(properties::PropertyPackage& package, const Stream& inlet, double P_out,
                                     double Cp_in, double Cv_in, double Z_in, double h_in, double eta,
                                     int extra_passes, double tolerance_K,
                                     const std::function<bool(double k)>& path_defined) {
    PolytropicPath path;
    const double P_in = inlet.pressure;
    const double T_in = inlet.temperature;
    const double r = P_out / P_in;
    package.SetState(inlet);
    // An inlet without material (M = 0) has no head.
    const double M = package.mean_molar_mass;
    double T = T_in;
    const double k_in = Cp_in / Cv_in;
    double cp = Cp_in, cv = Cv_in;
    do {
        ++path.passes;
        path.k = (cp / cv + k_in) / 2.0;
        if (!path_defined(path.k)) {
            path.defined = false;
            return path;
        }
        path.e = (path.k - 1.0) / (path.k * eta);
        path.re = std::pow(r, path.e);
        path.head = M > 0.0 ? (1.0 / path.e) * kGasConstant * Z_in * T_in / M * (path.re - 1.0) : 0.0;
        path.h_out = h_in + path.head / eta / 1000.0;
        // The exponent's temperature starts the first search, the last
        // temperature each later one.
        const double T_new =
            TemperatureOfEnthalpy(package, inlet, P_out, path.h_out, path.passes == 1 ? T_in * path.re : T);
        path.change = std::fabs(T_new - T);
        T = T_new;
        // The outlet state: outlet pressure, this temperature, inlet
        // composition and phase (TemperatureOfEnthalpy left it so).
        package.heat_capacity.Calc(package.state, 1, 1);
        package.isochoric_heat_capacity.Calc(package.state, 1, 1);
        cp = package.heat_capacity.result.value;
        cv = package.isochoric_heat_capacity.result.value;
    } while (path.passes <= extra_passes && path.change > tolerance_K);
    path.T_K = T;
    return path;
}

} // namespace orv::flowsheet
