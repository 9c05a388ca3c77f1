// Pure-water transport properties and surface tension: viscosity (IAPS 1975
// formulation), thermal conductivity (piecewise correlations by region) and
// surface tension. Units: K, atm, g/cm3; results in cP, mW/(m K), mN/m.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/constants.hpp"
#include "pvt/numerics.hpp"
#include "pvt/package_files.hpp"
#include "pvt/water.hpp"

namespace orv::pvt {

// IAPS 1975 viscosity formulation, residual factor b(i,j), i = 0..5,
// j = 0..4 (A. Nagashima, J. Phys. Chem. Ref. Data 6 (1977) 1133).
const std::array<std::array<double, 5>, 6> kWaterViscB = {{
    {0.501938, 0.235622, -0.274637, 0.145831, -0.0270448},
    {0.162888, 0.789393, -0.743539, 0.263129, -0.0253093},
    {-0.130356, 0.673665, -0.959456, 0.347247, -0.0267758},
    {0.907919, 1.207552, -0.687343, 0.213486, -0.0822904},
    {-0.551119, 0.0670665, -0.497089, 0.100754, 0.0602253},
    {0.146543, -0.0843370, 0.195286, -0.032932, -0.0202595},
}};

namespace {

constexpr std::string_view kConductivityIterationsMessage = "OUT OF ITERATIONS IN WATER THER. COND. ROUTINE.";

constexpr double kAtmPerBar = 0.986923;

// Dilute-gas conductivity of steam (mW/(m K)) at t (degC).
double dilute_mWmK(double t) { return 17.6 + t * (0.0587 + t * (0.000104 - t * 4.51e-08)); }

double iterationTolerance(int iteration) {
    if (iteration > 80) return 1e-2;
    if (iteration > 60) return 1e-3;
    if (iteration > 40) return 1e-4;
    return 1e-5;
}

} // namespace

double WATVISC(double T_K, double rho) {
    const double Tb = T_K / kWaterTc_K;
    const double rb = rho / kWaterRhoScale;
    const double mu0 = std::sqrt(Tb) / (0.0181583 + 0.0177624 / Tb + 0.0105287 / (Tb * Tb) - 0.0036744 / (Tb * Tb * Tb));
    const double x = 1.0 / Tb - 1.0;
    const double y = rb - 1.0;
    double sum = 0.0;
    double xi = 1.0;
    for (int i = 0; i < 6; ++i) {
        double yj = 1.0;
        for (int j = 0; j < 5; ++j) {
            sum += kWaterViscB[i][j] * xi * yj;
            yj *= y;
        }
        xi *= x;
    }
    // mu0 is in micro-Pa s; 0.001 gives cP.
    return mu0 * EXPCLAMP(rb * sum) * 0.001;
}

double WATSURF(double T_K) {
    if (T_K > kWaterTc_K) return 0.0;
    const double y = std::abs(1.0 - T_K / kWaterTc_K);
    return 235.8 * std::pow(y, 1.256) * (1.0 - 0.625 * y);
}

// ------------------------------------------------------ thermal conductivity

double POLY8(double x, std::span<const double, 9> c, double target) {
    double p = 0.0;
    for (int k = 8; k >= 0; --k) p = p * x + c[k];
    return p - target;
}

double POLY8D(double x, std::span<const double, 9> c) {
    double p = 0.0;
    for (int k = 8; k >= 1; --k) p = p * x + k * c[k];
    return p;
}

double WATTCINV(double x0, std::span<const double, 9> c, double target) {
    double x = x0;
    double xBefore = x0;
    for (int it = 1; it <= 100; ++it) {
        const double tol = iterationTolerance(it);
        double xNew = x - POLY8(x, c, target) / POLY8D(x, c);
        if (std::abs(xNew - x) / std::abs(xNew) < tol) return xNew;
        if (std::abs(xNew - xBefore) / std::abs(xNew) < tol) xNew = 0.5 * (x + xNew);
        xBefore = x;
        x = xNew;
    }
    ERRWARN(2, kConductivityIterationsMessage);
    return x;
}

double WATTCLIQ(double T_K, double Pp_atm) {
    const double Tb = T_K / kWaterTc_K;
    const double d = (Pp_atm - WATPSAT(T_K)) / kWaterPc_atm;
    const double c0 = -0.92247 + Tb * (6.728934102 + Tb * (-10.11230521 + Tb * (6.996953832 - Tb * 2.31606251)));
    const double c1 = -0.20954276 + Tb * (1.320227345 + Tb * (-2.485904388 + Tb * 1.517081933));
    const double c2 = 0.08104183147 + Tb * (-0.4513858027 + Tb * (0.8057261332 - Tb * 0.4668315566));
    return (c0 + d * (c1 + d * c2)) * 0.01;
}

double WATTCVAP(double T_K, double Pp_atm, double rho) {
    double t = T_K - kZeroCelsius_K;
    if (t < 0.0) t = 1e-10;
    const double lg = dilute_mWmK(t);
    if (Pp_atm > kAtmPerBar) {
        return (2.14821e14 * std::pow(t, -4.2) * rho * rho + (103.51 + 0.4198 * t - 2.771e-05 * t * t) * rho + lg) /
               100000.0;
    }
    return lg / 100000.0;
}

double WATTCDEN(double T_K, double Pp_atm, double rho) {
    const double t = T_K - kZeroCelsius_K;
    const double Pb = Pp_atm / kAtmPerBar;
    const double r = std::log10(rho / kWaterRhoScale);
    double p;
    if (r <= -0.39794) {
        p = -0.5786154 + r * (1.45746404 + r * (0.17006978 + r * (0.13348045 + r * 0.032783991)));
    } else if (r <= 0.301) {
        p = -0.70859254 + r * (0.94131399 + r * (0.064264434 + r * (1.85363188 + r * 1.98065901)));
    } else {
        p = -6.31281912 + r * (65.8576946 + r * (-279.598495 + r * (535.849266 - r * 382.920406)));
    }
    double lambda = (std::pow(10.0, p) + dilute_mWmK(t) / 1000.0) * 0.01;
    if (t > 425.0 && t < 600.0 && Pb > 550.0) lambda *= 1.0 - 0.15 * (t - 425.0) / 175.0;
    return lambda;
}

double WATTCSUP(double T_K, double Pp_atm) {
    const double Tb = std::max(T_K, kZeroCelsius_K) / kWaterTc_K;
    const double pi = Pp_atm / kWaterPc_atm;
    const double A = 663742.6916 * std::pow(pi, 1.63) / (1.0 + 1.388806409 * std::pow(pi, 3.26));
    const double B = (576.8 + 338855.7874 * std::pow(pi, 1.5)) / A - 0.206;
    double C = 1.0 - 2.100200454e-06 * A / std::pow(Tb, 7);
    if (C < 0.0) C = 1e-10;
    const double l1 = (0.0514190088 + 0.01012472978 * pi) * std::pow(Tb, 1.445) / std::pow(C, B);
    const double l2 = 23.94090099 * std::pow(pi, 4) * EXPCLAMP(-31.122 * (Tb - 1.0)) / (1.0 + 13.6323539 / std::pow(pi, 12));
    const double l3 = 0.0136 - 0.0078526 * pi * EXPCLAMP(-3.458 * (Tb - 1.0));
    return (l3 * l2 + l1) * 0.01;
}

double WATTCCRT(double T_K, double Pp_atm) {
    const double Tb = T_K / kWaterTc_K;
    const double pi = Pp_atm / kWaterPc_atm;
    const double ls = WATTCSUP(T_K, Pp_atm);
    const double x0 = (pi <= 1.05 && Tb <= 1.05) ? ls + 0.005 : (1.1 + 3.0 * ls) / 5.0;
    const double d = pi - 1.017179024;
    const std::array<double, 9> c = {
        1.365350409 + 1.514476538 * d,  -4.802941449 - 19.58487269 * d, 23.60292291 + 113.6782784 * d,
        -51.44066584 - 327.0035653 * d, 38.86072609 + 397.3645617 * d,  33.47617334 + 96.82365169 * d,
        -101.0369288 - 703.068292 * d,  101.2258396 + 542.9942625 * d,  -45.69066893 - 85.66878481 * d,
    };
    return WATTCINV(x0, c, Tb) * 0.01;
}

WaterConductivityBranch waterConductivityBranch(double T_K, double P_atm, double rho) {
    const double Pp = std::min(P_atm, 500.0);
    const double Pb = Pp / kAtmPerBar;
    const double t = T_K - kZeroCelsius_K;
    if (rho > kWaterRhoScale && Pb <= 550.0 && t <= 350.0) return WaterConductivityBranch::Liquid;
    if ((Pb > 165.0 && Pb <= 175.0 && t < 380.0) || (t > 250.0 && t < 600.0 && Pb > 550.0) ||
        (rho > kWaterRhoScale && T_K <= kWaterTc_K && Pp < kWaterPc_atm))
        return WaterConductivityBranch::Dense;
    if ((t < 400.0 && Pb > 175.0) || (t < 425.0 && Pb > 225.0) || (t < 450.0 && Pb > 275.0) ||
        (t < 550.0 && Pb > 450.0) || (t < 500.0 && Pb > 350.0))
        return WaterConductivityBranch::NearCritical;
    if ((t < 360.0 && Pb > 150.0) || (t < 345.0 && Pb > 140.0)) return WaterConductivityBranch::Transition;
    return WaterConductivityBranch::Vapour;
}

double WATTCOND(double T_K, double P_atm, double rho) {
    const double Pp = std::min(P_atm, 500.0);
    const double t = T_K - kZeroCelsius_K;
    double lambda = 0.0;  // units of 100 W/(m K)
    switch (waterConductivityBranch(T_K, P_atm, rho)) {
    case WaterConductivityBranch::Liquid:
        lambda = WATTCLIQ(T_K, Pp);
        break;
    case WaterConductivityBranch::Dense:
        lambda = WATTCDEN(T_K, Pp, rho);
        break;
    case WaterConductivityBranch::NearCritical: {
        // Above the boundary pressure the critical-region inverse holds.
        const double Tb = T_K / kWaterTc_K;
        const double piB = 55.96905687 * Tb * Tb - 105.6677634 * Tb + 50.60225796;
        const double pi = Pp / kWaterPc_atm;
        if (t > 450.0 || pi < piB) {
            lambda = WATTCSUP(T_K, Pp);
        } else if (rho >= kWaterRhoScale) {
            lambda = WATTCCRT(T_K, kWaterPc_atm * piB);
            if (lambda <= 0.0) lambda = WATTCDEN(T_K, Pp, rho);
        } else {
            lambda = WATTCDEN(T_K, Pp, rho);
        }
        break;
    }
    case WaterConductivityBranch::Transition:
        lambda = (0.2 * rho / kWaterRhoScale + dilute_mWmK(t) / 1000.0) * 0.01;
        break;
    case WaterConductivityBranch::Vapour:
        lambda = WATTCVAP(T_K, Pp, rho);
        break;
    }
    return lambda * 100000.0;
}

} // namespace orv::pvt
