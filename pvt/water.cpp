// Pure-water properties: the entry WATPROP, the state region and density
// solvers, and the Keenan-Keyes-Hill-Moore steam equation (Steam Tables,
// 1969) with its caloric properties. Units: K, atm, g/cm3.
#include "common/constants.hpp"
#include "pvt/water.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "pvt/numerics.hpp"
#include "pvt/package_files.hpp"

namespace orv::pvt {

// Keenan, Keyes, Hill and Moore, Steam Tables (Wiley, 1969): A(i,j),
// rows i = 1..10, columns j = 1..7.
const std::array<std::array<double, 7>, 10> kSteamA = {{
    {29.492937, -5.1985860, 6.8335354, -0.1564104, -6.3972405, -3.9661401, -0.69048554},
    {-132.13917, 7.7779182, -26.149751, -0.72546108, 26.409282, 15.453061, 2.7407416},
    {274.64632, -33.301902, 65.326396, -9.2734289, -47.740374, -29.142470, -5.1028070},
    {-360.93828, -16.254622, -26.181978, 4.3125840, 56.323130, 29.568796, 3.9636085},
    {342.18431, -177.31074, 0.0, 0.0, 0.0, 0.0, 0.0},
    {-244.50042, 127.48742, 0.0, 0.0, 0.0, 0.0, 0.0},
    {155.18535, 137.46153, 0.0, 0.0, 0.0, 0.0, 0.0},
    {5.9728487, 155.97836, 0.0, 0.0, 0.0, 0.0, 0.0},
    {-410.30848, 337.31180, -137.46618, 6.7874983, 136.87317, 79.847970, 13.041253},
    {-416.05860, -209.88866, -733.96848, 10.401717, 645.81880, 399.17570, 71.531353},
}};

namespace {

constexpr std::string_view kDensityIterationsMessage = "OUT OF ITERATIONS IN WATER DENSITY ROUTINE.";
constexpr std::string_view kRootMessage = "ERROR IN PURE WATER ROUTINE : ROOT.";

constexpr int kMaxIterations = 100;
constexpr double kExpE = 4.8;  // E of the exponential terms

// Density offset rho_aj of column j (index j-1).
constexpr double rhoA(int col) { return col == 0 ? 0.634 : 1.0; }

// Relative tolerance of the density and conductivity iterations: 1e-5,
// relaxed after 40, 60 and 80 iterations so a slow iteration still ends
// near a root rather than at the iteration limit.
double iterationTolerance(int iteration) {
    if (iteration > 80) return 1e-2;
    if (iteration > 60) return 1e-3;
    if (iteration > 40) return 1e-4;
    return 1e-5;
}

// Ideal-gas function psi0(T) (kJ/kg) and its first and second derivatives.
double psi0(double T) {
    return 1855.3865 + 3.278642 * T - 0.00037903 * T * T + (46.174 - 1.02117 * T) * std::log(T);
}
double psi0T(double T) {
    return 3.278642 - 0.00075806 * T + 46.174 / T - 1.02117 * (std::log(T) + 1.0);
}
// Ideal-gas cv/R_w = -T psi0''/R_w.
double cv0R(double T) { return (46.174 / T + 0.00075806 * T + 1.02117) / kWaterRw; }

} // namespace

// ------------------------------------------------------------ steam equation

WaterTemperatureFunctions WATTSET(double T_K) {
    WaterTemperatureFunctions tf;
    tf.T = T_K;
    tf.tau = 1000.0 / T_K;
    const double d = tf.tau - 2.5;
    // Column j (index j-1 = c) carries (tau - 2.5)^(j-2) = d^(c-1).
    for (int c = 1; c < 7; ++c) {
        const int n = c - 1;
        double p = 1.0;
        for (int k = 0; k < n; ++k) p *= d;
        tf.pw[c] = p;
        if (n >= 1) {
            double q = 1.0;
            for (int k = 0; k < n - 1; ++k) q *= d;
            tf.dpw[c] = n * q;
        }
        if (n >= 2) {
            double q = 1.0;
            for (int k = 0; k < n - 2; ++k) q *= d;
            tf.d2pw[c] = n * (n - 1) * q;
        }
    }
    return tf;
}

WaterDensityFunctions WATRSET(double rho) {
    WaterDensityFunctions df;
    df.rho = rho;
    const double e = EXPCLAMP(-kExpE * rho);
    for (int c = 0; c < 7; ++c) {
        const double d = rho - rhoA(c);
        // Horner sums of the polynomial part and its derivatives.
        double s = 0.0, ds = 0.0, d2s = 0.0;
        for (int i = 7; i >= 0; --i) {
            d2s = d2s * d + 2.0 * ds;
            ds = ds * d + s;
            s = s * d + kSteamA[i][c];
        }
        const double a9 = kSteamA[8][c];
        const double a10 = kSteamA[9][c];
        const double lin = a9 + a10 * rho;
        df.S[c] = s + e * lin;
        df.dS[c] = ds + e * (a10 - kExpE * lin);
        df.d2S[c] = d2s + e * (kExpE * kExpE * lin - 2.0 * kExpE * a10);
    }
    return df;
}

WaterQ waterQ(const WaterTemperatureFunctions& tf, const WaterDensityFunctions& df) {
    const double a = tf.tau - kWaterTauC;
    WaterQ q;
    double sum = 0.0, sumR = 0.0, sumRR = 0.0;
    for (int c = 1; c < 7; ++c) {
        sum += tf.pw[c] * df.S[c];
        sumR += tf.pw[c] * df.dS[c];
        sumRR += tf.pw[c] * df.d2S[c];
        const double w1 = tf.pw[c] + a * tf.dpw[c];          // d/dtau of a * pw
        const double w2 = 2.0 * tf.dpw[c] + a * tf.d2pw[c];  // d2/dtau2 of a * pw
        q.Qt += w1 * df.S[c];
        q.Qtt += w2 * df.S[c];
        q.Qrt += w1 * df.dS[c];
    }
    q.Q = df.S[0] + a * sum;
    q.Qr = df.dS[0] + a * sumR;
    q.Qrr = df.d2S[0] + a * sumRR;
    return q;
}

WaterQ waterQ(double rho, double T_K) { return waterQ(WATTSET(T_K), WATRSET(rho)); }

double WATQ(double rho, double T_K) { return waterQ(rho, T_K).Q; }
double WATQR(double rho, double T_K) { return waterQ(rho, T_K).Qr; }
double WATQRR(double rho, double T_K) { return waterQ(rho, T_K).Qrr; }
double WATQT(double rho, double T_K) { return waterQ(rho, T_K).Qt; }
double WATQTT(double rho, double T_K) { return waterQ(rho, T_K).Qtt; }
double WATQRT(double rho, double T_K) { return waterQ(rho, T_K).Qrt; }

double WATPRES(double rho, double T_K, double P_atm) {
    const WaterQ q = waterQ(rho, T_K);
    return rho * kWaterRp * T_K * (1.0 + rho * q.Q + rho * rho * q.Qr) - P_atm;
}

double WATDPDR(double rho, double T_K) {
    const WaterQ q = waterQ(rho, T_K);
    return kWaterRp * T_K *
           (1.0 + 2.0 * rho * q.Q + 4.0 * rho * rho * q.Qr + rho * rho * rho * q.Qrr);
}

// ------------------------------------------------------------ density solvers

double WATDITER(double rho0, double T_K, double P_atm) {
    double rho = rho0;
    double rhoBefore = rho0;  // the iterate before the current one
    for (int it = 1; it <= kMaxIterations; ++it) {
        const double tol = iterationTolerance(it);
        double rhoNew = rho - WATPRES(rho, T_K, P_atm) / WATDPDR(rho, T_K);
        if (std::abs(rhoNew - rho) / std::abs(rhoNew) < tol) return rhoNew;
        // Back where it was two steps ago: a two-cycle, broken by halving.
        if (std::abs(rhoNew - rhoBefore) / std::abs(rhoNew) < tol) rhoNew = 0.5 * (rho + rhoNew);
        rhoBefore = rho;
        rho = rhoNew;
    }
    ERRWARN(2, kDensityIterationsMessage);
    return rho;
}

double WATDROOT(double rho1, double rho2, double target, double T_K, double P_atm) {
    double x1 = rho1, x2 = rho2;
    double f1 = WATPRES(x1, T_K, P_atm);
    double f2 = WATPRES(x2, T_K, P_atm);
    // Equal end values leave the interpolation undefined: the target is not
    // bracketed in any usable sense, so the first bound is returned.
    if (f2 == f1) {
        ERRWARN(2, kRootMessage);
        return x1;
    }
    const double s = (target - f1) / (f2 - f1);
    if (s < 0.0) {
        ERRWARN(2, kRootMessage);
        return x1;
    }
    if (s > 1.0) {
        ERRWARN(2, kRootMessage);
        return x2;
    }
    const bool f1BelowTarget = f1 < target;
    double x = 0.5 * (x1 + x2);
    double result = x;
    for (int it = 1; it <= kMaxIterations; ++it) {
        const double tol = iterationTolerance(it);
        result = x;
        const double f = WATPRES(x, T_K, P_atm);
        // How far F departs from the chord between the bounds decides
        // whether the next point is the chord's root or the midpoint.
        const double fLin = f1 + (f2 - f1) * (x - x1) / (x2 - x1);
        const double r = std::abs((f - fLin) / (f2 - f1));
        if ((f < target) == f1BelowTarget) {
            x1 = x;
            f1 = f;
        } else {
            x2 = x;
            f2 = f;
        }
        double xNext = 0.5 * (x1 + x2);
        if (r < 0.3 && f2 != f1) xNext = x1 + (target - f1) * (x2 - x1) / (f2 - f1);
        if (std::abs(xNext - x) / std::abs(xNext) < tol) {
            const bool residualOk = target == 0.0 ? std::abs(f) <= 10.0 * tol
                                                  : std::abs((target - f) / target) <= tol;
            if (residualOk) return result;
        }
        x = xNext;
    }
    ERRWARN(2, kRootMessage);
    return result;
}

double WATPSAT(double T_K) {
    const double t = T_K - kZeroCelsius_K;
    double tp;
    if (t < 9.996) {
        tp = 1.00043357 * t;
    } else {
        tp = 0.00031602383 + t * (1.00044775 + t * (-4.6487771e-06 + t * (6.9431852e-09 + t * 1.5621197e-13)));
    }
    const double Tp = tp + kZeroCelsius_K;
    const double log10Pbar =
        2.930437 - 2309.5789 / Tp +
        Tp * (0.034522497 + Tp * (-0.00013621289 + Tp * (2.5878044e-07 + Tp * (-2.4709162e-10 + Tp * 9.5937646e-14))));
    return 0.986923 * std::pow(10.0, log10Pbar);
}

namespace {

// Starting density of the liquid iteration by temperature band.
double liquidStart(double T_K) {
    if (T_K < 373.15) return 1.001001;
    if (T_K < 433.15) return 0.961538;
    if (T_K < 493.15) return 0.907441;
    if (T_K < 513.15) return 0.8474576;
    if (T_K < 573.15) return 0.822368;
    return 0.71854566;
}

double idealGasDensity(double T_K, double P_atm) { return P_atm / (kWaterRp * T_K); }

} // namespace

WaterState WATSTATE(double T_K, double P_atm) {
    WaterState st;
    const double t = T_K - kZeroCelsius_K;
    if (P_atm <= kWaterPc_atm) {
        if (T_K >= kWaterTc_K) {
            st.region = kWaterVapour;
        } else {
            const double psat = WATPSAT(T_K);
            if (std::abs(psat - P_atm) / psat < 1e-4) {
                st.region = kWaterSaturated;
            } else if (P_atm <= psat) {
                st.region = kWaterVapour;
            } else {
                st.region = kWaterCompressedLiquid;
            }
        }
        if (st.region == kWaterVapour) {
            st.rho = WATDITER(idealGasDensity(T_K, P_atm), T_K, P_atm);
            return st;
        }
        st.rho = WATDITER(liquidStart(T_K), T_K, P_atm);
        if (st.region == kWaterSaturated) {
            st.rho_liquid = st.rho;
            // Close to the critical point the vapour starts nearer its
            // saturated density so Newton stays on the vapour branch.
            const double Tr = T_K / kWaterTc_K;
            double start = idealGasDensity(T_K, P_atm);
            if (Tr > 0.9995) {
                start = 0.2853;
            } else if (Tr > 0.999) {
                start = 0.26945;
            } else if (Tr > 0.995) {
                start = 0.23775;
            } else if (Tr > 0.985) {
                start = 0.20605;
            }
            st.rho_vapour = WATDITER(start, T_K, P_atm);
            if (st.rho_vapour < 0.0) st.rho_vapour = WATDROOT(0.2853, 0.01, 0.0, T_K, P_atm);
        }
        return st;
    }
    if (T_K >= kWaterTc_K) {
        st.region = kWaterVapour;
        st.rho = WATDROOT(0.951, 0.0, 0.0, T_K, P_atm);
        return st;
    }
    st.region = kWaterCompressedLiquid;
    const double upper = t <= 100.0 ? 1.0455 : 1.0107054;
    double lower = 0.317;
    if (t <= 180.0) {
        const double tp = std::max(t, 40.0);
        lower = 1.0220277 + tp * (-0.00069617325 + tp * (5.4790571e-06 + tp * (-5.2277795e-08 + tp * 1.2476711e-10)));
    }
    st.rho = WATDROOT(upper, lower, 0.0, T_K, P_atm);
    return st;
}

// ------------------------------------------------------- caloric properties

double WATENTH(double T_K, double rho) {
    const WaterTemperatureFunctions tf = WATTSET(T_K);
    const WaterQ q = waterQ(tf, WATRSET(rho));
    return T_K * (1.0 + rho * q.Q + rho * rho * q.Qr + rho * tf.tau * q.Qt) +
           (psi0(T_K) - T_K * psi0T(T_K)) / kWaterRw;
}

double WATENTR(double T_K, double rho) {
    const WaterTemperatureFunctions tf = WATTSET(T_K);
    const WaterQ q = waterQ(tf, WATRSET(rho));
    return -(std::log(rho) + rho * (q.Q - tf.tau * q.Qt)) - psi0T(T_K) / kWaterRw;
}

WaterHeatCapacities WATCPCV(double T_K, double rho) {
    const WaterTemperatureFunctions tf = WATTSET(T_K);
    const WaterQ q = waterQ(tf, WATRSET(rho));
    const double tau = tf.tau;
    WaterHeatCapacities hc;
    const double cv0 = cv0R(T_K);
    hc.cv_R = cv0 - tau * tau * rho * q.Qtt;
    // Pressure derivatives divided by the gas constant.
    const double PT = rho * (1.0 + rho * q.Q + rho * rho * q.Qr - rho * tau * q.Qt - rho * rho * tau * q.Qrt);
    const double Prho = T_K * (1.0 + 2.0 * rho * q.Q + 4.0 * rho * rho * q.Qr + rho * rho * rho * q.Qrr);
    // Enthalpy derivatives at constant density and at constant temperature.
    const double hT = rho * (q.Q + rho * q.Qr - tau * (q.Qt + rho * q.Qrt + tau * q.Qtt)) + 1.0 + cv0;
    const double hRho = T_K * (q.Q + 3.0 * rho * q.Qr + rho * rho * q.Qrr) + 1000.0 * (q.Qt + rho * q.Qrt);
    hc.cp_R = hT - (PT / Prho) * hRho;
    hc.cp_cv = hc.cp_R / hc.cv_R;
    // (dP/drho)_s = (cp/cv) R T (...), in m2/s2 after the factor 100.
    const double x = Prho * hc.cp_cv * 83.14 / 18.015;
    hc.sound_ms = x > 0.0 ? 10.0 * std::sqrt(x) : 0.0;
    return hc;
}

// ------------------------------------------------------------------- entry

WaterProperties WATPROP(int request, double T_K, double P_atm) {
    WaterProperties out;
    out.ier = 0;
    const WaterState st = WATSTATE(T_K, P_atm);
    out.region = st.region;
    out.rho = st.rho;
    out.rho_liquid = st.rho_liquid;
    out.rho_vapour = st.rho_vapour;

    const bool all = request >= kWaterAll;
    auto wants = [&](int bit) { return all || (request > 0 && (request & bit) != 0); };

    // Region 1 evaluates each property at both saturated densities.
    struct Eval {
        int slot;
        double rho;
    };
    std::array<Eval, 2> evals{};
    int nEvals = 0;
    if (st.region == kWaterSaturated) {
        evals[nEvals++] = {kWaterLiquidSlot, st.rho_liquid};
        evals[nEvals++] = {kWaterVapourSlot, st.rho_vapour};
    } else {
        evals[nEvals++] = {kWaterOneState, st.rho};
    }
    auto each = [&](auto&& fn) {
        for (int k = 0; k < nEvals; ++k) fn(evals[k].slot, evals[k].rho);
    };

    if (wants(kWaterSurfaceTension)) out.surface_mNm = WATSURF(T_K);
    if (wants(kWaterConductivity))
        each([&](int s, double r) { out.cond_mWmK[s] = WATTCOND(T_K, P_atm, r); });
    if (wants(kWaterViscosity)) each([&](int s, double r) { out.visc_cP[s] = WATVISC(T_K, r); });
    if (wants(kWaterHeatCapacity)) {
        each([&](int s, double r) {
            const WaterHeatCapacities hc = WATCPCV(T_K, r);
            out.cp_R[s] = hc.cp_R;
            out.cv_R[s] = hc.cv_R;
            out.cp_cv[s] = hc.cp_cv;
            out.sound_ms[s] = hc.sound_ms;
        });
    }
    if (wants(kWaterEntropy)) each([&](int s, double r) { out.S_R[s] = WATENTR(T_K, r); });
    if (wants(kWaterEnthalpy)) each([&](int s, double r) { out.H_R[s] = WATENTH(T_K, r); });
    return out;
}

void WATPROP(int request, int& region, double T_K, double P_atm, double& rho, double& rho_liquid,
             double& rho_vapour, std::span<double, 3> H_R, std::span<double, 3> S_R,
             std::span<double, 3> cv_R, std::span<double, 3> cp_R, std::span<double, 3> cp_cv,
             std::span<double, 3> sound_ms, std::span<double, 3> visc_cP,
             std::span<double, 3> cond_mWmK, double& surface_mNm, int& ier) {
    const WaterProperties p = WATPROP(request, T_K, P_atm);
    region = p.region;
    rho = p.rho;
    rho_liquid = p.rho_liquid;
    rho_vapour = p.rho_vapour;
    auto copy = [](const std::array<double, 3>& from, std::span<double, 3> to) {
        for (int k = 0; k < 3; ++k) to[k] = from[k];
    };
    copy(p.H_R, H_R);
    copy(p.S_R, S_R);
    copy(p.cv_R, cv_R);
    copy(p.cp_R, cp_R);
    copy(p.cp_cv, cp_cv);
    copy(p.sound_ms, sound_ms);
    copy(p.visc_cP, visc_cP);
    copy(p.cond_mWmK, cond_mWmK);
    surface_mNm = p.surface_mNm;
    ier = p.ier;
}

} // namespace orv::pvt
