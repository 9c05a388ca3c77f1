#include "pvt/methane_ref.hpp"

#include "pvt/numerics.hpp"
#include "pvt/package_files.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace orv::pvt {

namespace {

// One term G * [e] * rho^n * T^m of the MBWR sum; e = exp(-0.0096 rho^2)
// multiplies the terms with the flag set.
struct MbwrTerm {
    double G;
    int n;        // power of rho
    double m;     // power of T
    bool damped;  // carries the exponential factor
};

// Coefficients of the 32-term modified Benedict-Webb-Rubin equation of
// methane in atm, mol/L and K. Source: McCarty (1974), as held by the package.
constexpr std::array<MbwrTerm, 32> kMbwr = {{
    {-0.01843948666632674, 2, 1.0, false},
    {1.051016206455427, 2, 0.5, false},
    {-16.05782030347324, 2, 0.0, false},
    {848.4402756303482, 2, -1.0, false},
    {-42738.40910614952, 2, -2.0, false},
    {0.0007656528525366758, 3, 1.0, false},
    {-0.4836072419718265, 3, 0.0, false},
    {85.19547383487429, 3, -1.0, false},
    {-16607.43472091636, 3, -2.0, false},
    {-3.752107453184466e-05, 4, 1.0, false},
    {0.02861630925875389, 4, 0.0, false},
    {-2.868528597279884, 4, -1.0, false},
    {0.0001190697394211756, 5, 0.0, false},
    {-0.008531571569780964, 6, -1.0, false},
    {3.836506384113774, 6, -2.0, false},
    {2.498682837925117e-05, 7, -1.0, false},
    {5.797453145539166e-06, 8, -1.0, false},
    {-0.007164832929740361, 8, -2.0, false},
    {0.0001257785378373638, 9, -2.0, false},
    {22240.10246630117, 3, -2.0, true},
    {-1480051.232756745, 3, -3.0, true},
    {50.49805488700279, 5, -2.0, true},
    {1642837.599175416, 5, -4.0, true},
    {0.2132538719653377, 7, -2.0, true},
    {37.79127342181104, 7, -3.0, true},
    {-1.185701681546182e-05, 9, -2.0, true},
    {-31.6307807673348, 9, -4.0, true},
    {-4.100678294125904e-06, 11, -2.0, true},
    {0.00148700432844141, 11, -3.0, true},
    {3.151226153215274e-09, 13, -2.0, true},
    {-2.167077474538357e-06, 13, -3.0, true},
    {2.400055107956795e-05, 13, -4.0, true},
}};

// Exponent coefficient of the damping factor exp(-gamma rho^2), (L/mol)^2.
constexpr double kMbwrGamma = 0.0096;

// A term whose magnitude falls below this counts as 0.
constexpr double kTinyTerm = 1e-50;

// Triple-point pressure (atm) and temperature (K) anchoring the vapour-pressure
// correlation.
constexpr double kPsatP0 = 0.1159;
constexpr double kPsatT0 = 90.68;

// Lowest temperature at which the equation of state is evaluated.
constexpr double kMinEosT = 24.0;

// Liquid start density (mol/L) of the density iteration.
constexpr double kLiquidStart = 28.147;

// Guard step (atm) that keeps a reference pressure on its side of the
// vapour pressure.
constexpr double kSideGuard = 1e-9;

// One dense-fluid coefficient set of the methane correlations.
struct DenseSet {
    double j1, j2, j3, j4, j5, j6, j7;
    double p;  // power of rho in the first exponent
};

// Coefficients of a Hanley-McCarty-Haynes methane correlation: dilute gas
// sum_k C_k T^((k-4)/3), first density correction rho (F1 + F2 (F3 -
// ln(T/168))^2), and two dense-fluid sets blended around 95 K.
struct MethaneCorrelation {
    std::array<double, 9> C;
    double F1, F2, F3;
    DenseSet A;
    DenseSet B;
};

// Viscosity in micropoise. Source: Hanley, McCarty and Haynes (1975) form
// with the package's coefficient sets.
constexpr MethaneCorrelation kViscosity = {
    {1000.0 * -209.09747942, 1000.0 * 264.72692181, 1000.0 * -147.28175613,
     1000.0 * 47.167401921, 1000.0 * -9.4918721789, 1000.0 * 1.2199792872,
     1000.0 * -0.0962799355746, 1000.0 * 0.004274151657, 1000.0 * -8.1415307247e-05},
    1.6969359271,
    -0.13337234608,
    1.4,
    {-10.350606586, 17.571599671, -3019.3918656, 188.73011594, 0.042903609488, 145.29023444,
     6127.6818706, 0.1},
    {-9.74602, 18.0834, -4126.66, 44.6055, 0.976544, 81.8134, 15649.9, 0.1},
};

// Thermal conductivity in mW/(m K). Source: Hanley, McCarty and Haynes
// (1975) form with the package's coefficient sets; set B's power is 0.1 as
// held in single precision.
constexpr MethaneCorrelation kConductivity = {
    {-214762.1, 219046.1, -86180.97, 14960.99, -473.066, -233.1178, 37.78439, -2.320481,
     0.05311764},
    -0.25276292,
    -0.33432859,
    1.12,
    {-7.0403639907, 12.319512908, -885.25979933, 72.835897919, 0.74421462902, -2.970691454,
     2220.9758501, 0.1},
    {-8.55109, 12.5539, -1020.85, 238.394, 1.31563, -72.5759, 1411.6, 0.10000000149011612},
};

// Density (g/cm3) about which the dense-fluid term is expanded.
constexpr double kThetaRho = 0.16284;
// Temperature (K) of the blend between the two dense-fluid sets, and the
// temperature of the first density correction's logarithm.
constexpr double kBlendT = 95.0;
constexpr double kLogT = 168.0;

double dense_term(const DenseSet& s, double rho, double T, double theta) {
    const double inner = std::pow(rho, s.p) * (s.j2 + s.j3 / std::pow(T, 1.5)) +
                         theta * std::sqrt(rho) * (s.j5 + s.j6 / T + s.j7 / (T * T));
    return EXPCLAMP(s.j4 / T + s.j1) * (EXPCLAMP(inner) - 1.0);
}

double correlation(const MethaneCorrelation& c, double rho, double T) {
    double dilute = 0.0;
    for (int k = 1; k <= 9; ++k) {
        dilute += c.C[static_cast<std::size_t>(k - 1)] * std::pow(T, (k - 4) / 3.0);
    }
    const double lnT = c.F3 - std::log(T / kLogT);
    const double first = rho * (c.F1 + c.F2 * lnT * lnT);

    // w = tanh(T - 95), with the exponential clamped so the blend stays finite.
    const double s = EXPCLAMP(T - kBlendT);
    const double w = (s - 1.0 / s) / (s + 1.0 / s);
    const double wA = (1.0 + w) / 2.0;
    const double wB = (1.0 - w) / 2.0;
    const double theta = (rho - kThetaRho) / kThetaRho;
    return dilute + first + wA * dense_term(c.A, rho, T, theta) +
           wB * dense_term(c.B, rho, T, theta);
}

} // namespace

namespace {

// The temperature factors T^m of the MBWR terms at one temperature: powers
// 1, 1/2, 0 and negative integers, by multiplication and a square root.
struct MbwrTemperature {
    std::array<double, kMbwr.size()> factor{};

    explicit MbwrTemperature(double T) {
        const double inv = 1.0 / T;
        const std::array<double, 5> inverse = {1.0, inv, inv * inv, inv * inv * inv,
                                               inv * inv * inv * inv};
        for (std::size_t k = 0; k < kMbwr.size(); ++k) {
            const double m = kMbwr[k].m;
            if (m == 1.0) {
                factor[k] = T;
            } else if (m == 0.5) {
                factor[k] = std::sqrt(T);
            } else {
                factor[k] = inverse[static_cast<std::size_t>(-m)];
            }
        }
    }
};

// Highest power of rho the terms and their derivatives need.
constexpr int kMbwrMaxRhoPower = 14;

constexpr bool mbwr_powers_covered() {
    for (const MbwrTerm& t : kMbwr) {
        const bool m_ok = t.m == 1.0 || t.m == 0.5 || t.m == 0.0 || t.m == -1.0 || t.m == -2.0 ||
                          t.m == -3.0 || t.m == -4.0;
        if (!m_ok || t.n < 1 || t.n + 1 > kMbwrMaxRhoPower) return false;
    }
    return true;
}
static_assert(mbwr_powers_covered(), "an MBWR power outside the precomputed factors");

// CH4MBWR at the temperature whose factors are given.
double mbwr(double rho, double T, const MbwrTemperature& tf, int mode) {
    const double e = std::exp(-kMbwrGamma * rho * rho);
    std::array<double, kMbwrMaxRhoPower + 1> rp{};
    rp[0] = 1.0;
    for (int n = 1; n <= kMbwrMaxRhoPower; ++n) rp[static_cast<std::size_t>(n)] = rp[static_cast<std::size_t>(n - 1)] * rho;
    double sum = 0.0;
    if (mode == 1) {
        sum = rho * kMethaneR * T;
        for (std::size_t k = 0; k < kMbwr.size(); ++k) {
            const MbwrTerm& t = kMbwr[k];
            double term = t.G * rp[static_cast<std::size_t>(t.n)] * tf.factor[k];
            if (t.damped) term *= e;
            if (std::abs(term) < kTinyTerm) term = 0.0;
            sum += term;
        }
    } else {
        sum = kMethaneR * T;
        for (std::size_t k = 0; k < kMbwr.size(); ++k) {
            const MbwrTerm& t = kMbwr[k];
            // d(rho^n)/drho = n rho^(n-1); d(e rho^n)/drho = e (n rho^(n-1) - 2 gamma rho^(n+1)).
            double drho = t.n * rp[static_cast<std::size_t>(t.n - 1)];
            if (t.damped) drho = e * (drho - 2.0 * kMbwrGamma * rp[static_cast<std::size_t>(t.n + 1)]);
            double term = t.G * drho * tf.factor[k];
            if (std::abs(term) < kTinyTerm) term = 0.0;
            sum += term;
        }
    }
    return sum;
}

} // namespace

double CH4MBWR(double rho, double T, int mode) { return mbwr(rho, T, MbwrTemperature(T), mode); }

double CH4PSAT(double T) {
    const double x = (1.0 - kPsatT0 / T) / (1.0 - kPsatT0 / kMethaneTc_K);
    return kPsatP0 * EXPBND(4.7774858 * x + 1.76065363 * x * x - 0.56788894 * x * x * x +
                            1.32786231 * x * std::pow(1.0 - x, 1.5));
}

double CH4DENS(double P, double T) {
    const double Tw = std::max(T, kMinEosT);
    const double Pc = CH4PSAT(kMethaneTc_K);

    // Start: a compressibility factor rising with pressure above the critical
    // temperature, a gas-like one at or below the vapour pressure, otherwise
    // a liquid density.
    double rho = 0.0;
    if (Tw > kMethaneTc_K) {
        const double Z = 0.07777777777777778 + (1.1 / (9.0 * Pc)) * P;
        rho = P / (T * kMethaneR * Z);
    } else if (P <= CH4PSAT(Tw)) {
        const double Z = 1.0 - 0.19999999999999996 * P / Pc;
        rho = P / (T * kMethaneR * Z);
    } else {
        rho = kLiquidStart;
    }
    rho = std::max(rho, 1e-5);

    const MbwrTemperature tf(Tw);
    for (int it = 0; it < 50; ++it) {
        const double Pcalc = mbwr(rho, Tw, tf, 1);
        if (std::abs(P - Pcalc) < 1e-7 * P) return rho;
        const double delta = (Pcalc - P) / mbwr(rho, Tw, tf, 2);
        if (std::abs(delta) <= 1e-7 * rho) return rho;
        rho -= delta;
        // A step through zero restarts from a low density.
        if (rho < 0.0) rho = 0.1;
    }
    ERRWARN(2, "ITERATION FOR METHANE DENSITY HAS NOT CONVERGED.");
    return 0.0;
}

void CH4PHDEN(double T0, double& P0, int side, double& rho) {
    if (T0 < kMethaneTc_K) {
        const double Ps = CH4PSAT(T0);
        if (side == kMethaneVapour && P0 >= Ps) P0 = Ps - kSideGuard;
        if (side == kMethaneLiquid && P0 <= Ps) P0 = Ps + kSideGuard;
    }
    rho = CH4DENS(P0, T0);
}

double CH4VISC(double rho_gcm3, double T) { return correlation(kViscosity, rho_gcm3, T); }

double CH4TCOND(double rho_gcm3, double T) { return correlation(kConductivity, rho_gcm3, T); }

} // namespace orv::pvt
