#include "flowsheet/units/polytropic.hpp"

#include <cmath>

#include "common/constants.hpp"

namespace orv::flowsheet {

PolytropicPath IteratePolytropicPath(properties::PropertyPackage& package, double P_in, double T_in, double P_out,
                                     double Cp_in, double Cv_in, double eta, int extra_passes, double tolerance_K,
                                     const std::function<bool(double k)>& path_defined) {
    PolytropicPath path;
    const double r = P_out / P_in;
    package.state.P_bar = P_out;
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
        const double T_new = T_in * path.re;
        path.change = std::fabs(T_new - T);
        T = T_new;
        // The outlet state: outlet pressure, this temperature, inlet composition and phase.
        package.state.T_K = T;
        package.heat_capacity.Calc(package.state, 1, 1);
        package.isochoric_heat_capacity.Calc(package.state, 1, 1);
        cp = package.heat_capacity.result.value;
        cv = package.isochoric_heat_capacity.result.value;
    } while (path.passes <= extra_passes && path.change > tolerance_K);
    path.T_K = T;
    return path;
}

double PolytropicHead(const PolytropicPath& path, double Z_in, double T_in, double M) {
    return M > 0.0 ? (1.0 / path.e) * kGasConstant * Z_in * T_in / M * (path.re - 1.0) : 0.0;
}

} // namespace orv::flowsheet
