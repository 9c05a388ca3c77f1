// Components and fluids for the equation-of-state and flash tests (and the
// PVT benchmarks), loaded straight into the package's loaded-fluid record,
// and an independent textbook evaluation of the generic cubic (Cardano
// roots, classical ln(phi) formula) to compare with.
#pragma once

#include "pvt/eos_fug.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/state.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace orv::pvt::eostest {

// The outputs of one evaluator call, every entry NaN until the call
// writes it, so a test sees what was not computed.
inline constexpr std::size_t kMat = static_cast<std::size_t>(NMX) * NMX;
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Eval {
    int indicator = 0;
    double Z = 0.0;
    double P = 0.0;
    std::vector<double> lnphi = std::vector<double>(NMX, kNaN);
    std::vector<double> dT = std::vector<double>(NMX, kNaN);
    std::vector<double> dP = std::vector<double>(NMX, kNaN);
    std::vector<double> dn = std::vector<double>(kMat, kNaN);
    EosResultVector res;
    Eval() { res.fill(kNaN); }
    double dn_at(int i, int j) const { return dn[eos_mat(i, j)]; }
};


struct Component {
    int code;
    const char* name;
    double Tc_K;
    double Pc_atm;
    double omega;
    double M_gmol;
    double rho_gcm3;  // liquid density at 15 degC
    double Tb_K;
};

constexpr double kBar = 1.0 / 1.01325;  // atm per bar

// Critical data, acentric factors, molar masses and boiling points as
// tabulated by Poling, Prausnitz & O'Connell, The Properties of Gases and
// Liquids, 5th ed. (2001), Appendix A (rounded); densities from the GPSA
// Engineering Data Book, section 23.
inline const Component kH2O{201, "H2O", 647.14, 220.64 * kBar, 0.344, 18.015, 0.999, 373.15};
inline const Component kN2{202, "N2", 126.20, 33.98 * kBar, 0.037, 28.014, 0.809, 77.35};
inline const Component kCO2{203, "CO2", 304.12, 73.74 * kBar, 0.225, 44.010, 0.818, 194.7};
inline const Component kH2S{204, "H2S", 373.40, 89.63 * kBar, 0.090, 34.082, 0.801, 212.8};
inline const Component kC1{101, "C1", 190.56, 45.99 * kBar, 0.011, 16.043, 0.300, 111.66};
inline const Component kC2{102, "C2", 305.32, 48.72 * kBar, 0.099, 30.070, 0.356, 184.55};
inline const Component kC3{103, "C3", 369.83, 42.48 * kBar, 0.152, 44.097, 0.507, 231.02};
inline const Component kIC4{104, "IC4", 407.85, 36.40 * kBar, 0.186, 58.123, 0.563, 261.34};
inline const Component kNC4{105, "C4", 425.12, 37.96 * kBar, 0.200, 58.123, 0.584, 272.66};
inline const Component kIC5{106, "IC5", 460.39, 33.81 * kBar, 0.229, 72.150, 0.625, 300.99};
inline const Component kNC5{107, "C5", 469.70, 33.70 * kBar, 0.252, 72.150, 0.631, 309.22};
inline const Component kC6{108, "C6", 507.60, 30.25 * kBar, 0.300, 86.177, 0.664, 341.88};
inline const Component kMeOH{901, "MEOH", 512.64, 80.97 * kBar, 0.565, 32.042, 0.796, 337.69};
inline const Component kTEG{913, "TEG", 769.5, 33.2 * kBar, 0.758, 150.174, 1.126, 561.5};
// Heavy fractions carried as single carbon numbers, with the n-alkane data
// of the same table (n-heptane, n-octane, n-decane, n-hexadecane, n-eicosane).
inline const Component kC7{7, "C7", 540.20, 27.40 * kBar, 0.350, 100.204, 0.688, 371.58};
inline const Component kC8{8, "C8", 568.70, 24.90 * kBar, 0.399, 114.231, 0.707, 398.83};
inline const Component kC10{10, "C10", 617.70, 21.10 * kBar, 0.490, 142.285, 0.734, 447.30};
inline const Component kC16{16, "C16", 723.00, 14.00 * kBar, 0.717, 226.446, 0.777, 560.01};
inline const Component kC20{20, "C20", 768.00, 11.60 * kBar, 0.865, 282.553, 0.792, 616.93};

// A named feed: components in database order and their amounts (need not
// sum to one).
struct Fluid {
    const char* name;
    std::vector<Component> comps;
    std::vector<double> z;
};

// The fluids of the flash tests and benchmarks.
inline Fluid natural_gas() {
    return {"natural gas", {kCO2, kC1, kC2, kC3, kNC4, kNC5}, {0.01, 0.85, 0.07, 0.04, 0.02, 0.01}};
}

inline Fluid lean_gas() {
    return {"lean gas",
            {kN2, kCO2, kC1, kC2, kC3, kIC4, kNC4, kIC5, kNC5, kC6},
            {0.015, 0.01, 0.85, 0.06, 0.03, 0.01, 0.01, 0.005, 0.005, 0.005}};
}

inline Fluid gas_condensate() {
    return {"gas condensate",
            {kN2, kCO2, kC1, kC2, kC3, kIC4, kNC4, kIC5, kNC5, kC6, kC7, kC8, kC10, kC16, kC20},
            {0.005, 0.02, 0.72, 0.08, 0.045, 0.01, 0.015, 0.008, 0.007, 0.01, 0.025, 0.02, 0.018,
             0.012, 0.005}};
}

inline Fluid black_oil() {
    return {"black oil",
            {kN2, kCO2, kC1, kC2, kC3, kIC4, kNC4, kIC5, kNC5, kC6, kC7, kC8, kC10, kC16, kC20},
            {0.002, 0.01, 0.30, 0.07, 0.06, 0.015, 0.03, 0.015, 0.02, 0.03, 0.08, 0.08, 0.10,
             0.10, 0.088}};
}

inline Fluid sour_oil() {
    return {"sour volatile oil",
            {kCO2, kH2S, kC1, kC2, kC3, kNC4, kC7, kC10, kC16},
            {0.04, 0.03, 0.45, 0.09, 0.07, 0.05, 0.12, 0.09, 0.06}};
}

inline Fluid methane_propane() { return {"methane-propane", {kC1, kC3}, {0.6, 0.4}}; }

// Natural gas with a heavy end at trace level and an absent component.
inline Fluid gas_with_traces() {
    return {"gas with traces",
            {kN2, kCO2, kC1, kC2, kC3, kNC4, kC6, kC10, kC20},
            {1e-12, 0.02, 0.84, 0.07, 0.04, 0.02, 0.01, 1e-9, 0.0}};
}

// The example plant fluid (examples/fluid/FLUID.DEF): 19 stream components,
// heavy fractions with Soreide boiling points and Kesler-Lee constants.
// The water fraction is set and the rest scaled to keep their proportions.
inline Fluid plant_fluid(double water) {
    const std::vector<Component> comps = {
        {201, "H2O", 647.3, 218.00, 0.3440, 18.016, 0.9990, 373.2},
        {202, "N2", 126.2, 33.50, 0.0400, 28.013, 0.8086, 77.4},
        {203, "CO2", 304.2, 72.80, 0.2250, 44.010, 0.8172, 194.7},
        {101, "C1", 190.6, 45.40, 0.0080, 16.043, 0.3000, 111.7},
        {102, "C2", 305.4, 48.20, 0.0980, 30.070, 0.3562, 184.5},
        {103, "C3", 369.8, 41.90, 0.1520, 44.097, 0.5070, 231.1},
        {104, "IC4", 408.1, 36.00, 0.1760, 58.124, 0.5629, 261.3},
        {105, "C4", 425.2, 37.50, 0.1930, 58.124, 0.5840, 272.7},
        {106, "IC5", 460.4, 33.40, 0.2270, 72.151, 0.6247, 301.0},
        {107, "C5", 469.6, 33.30, 0.2510, 72.151, 0.6311, 309.2},
        {108, "C6", 507.4, 29.30, 0.2960, 85.500, 0.6640, 341.9},
        {7, "C7", 542.3, 33.14, 0.2970, 91.850, 0.7414, 361.7},
        {8, "C8", 574.3, 31.43, 0.3329, 104.980, 0.7710, 388.3},
        {9, "C9", 600.8, 29.37, 0.3706, 117.570, 0.7896, 412.2},
        {10, "C10", 669.0, 23.18, 0.5031, 160.380, 0.8235, 480.9},
        {12, "C12", 758.7, 16.74, 0.7209, 239.800, 0.8656, 579.0},
        {15, "C15", 826.8, 13.42, 0.8977, 322.390, 0.9016, 655.0},
        {20, "C20", 893.3, 11.03, 1.0588, 432.530, 0.9388, 729.9},
        {30, "C30", 982.1, 8.69, 1.2473, 659.000, 0.9905, 830.0},
    };
    std::vector<double> z = {0.0050, 0.0070, 0.0210, 0.7350, 0.0850, 0.0500, 0.0090,
                             0.0160, 0.0060, 0.0065, 0.0080, 0.0100, 0.0110, 0.0070,
                             0.0070, 0.0060, 0.0040, 0.0035, 0.0030};
    for (std::size_t i = 1; i < z.size(); ++i) z[i] *= (1.0 - water) / (1.0 - 0.005);
    z[0] = water;
    static char names[3][40];
    const int slot = water < 0.01 ? 0 : (water < 0.1 ? 1 : 2);
    std::snprintf(names[slot], sizeof names[slot], "plant fluid, %.1f %% water", 100.0 * water);
    return {names[slot], comps, z};
}

// The example plant's scrubber liquid as its let-down valve flashes it: a
// heavy oil with 0.07 % water. The C30+ fraction has ln K near -400 between
// the free water and the oil, and its ln(phi) in the water, near +360 at
// 262 K, carries a rounding error near 5e-11.
inline Fluid scrubber_liquid() {
    Fluid f = plant_fluid(0.0);
    f.name = "plant scrubber liquid";
    f.z = {0.000686058, 0.000348415, 0.00724133, 0.108623, 0.0541463, 0.0839461, 0.0269773,
           0.0596716,   0.0343782,   0.0412644,  0.067067, 0.0925599, 0.108728,  0.0710796,
           0.0724102,   0.0621354,   0.0414239,  0.0362459, 0.0310679};
    return f;
}

// The example plant's fluid without its water, the rest in proportion.
inline Fluid plant_hydrocarbons() {
    Fluid f = plant_fluid(0.0);
    f.name = "plant fluid without water";
    f.comps.erase(f.comps.begin());
    f.z.erase(f.z.begin());
    double sum = 0.0;
    for (double v : f.z) sum += v;
    for (double& v : f.z) v /= sum;
    return f;
}

// Lean gases of the example plant's fluid: light components only, water and
// the heavy ends absent (exactly 0). About their dew points the absent
// heavy ends have K-values far below the rounding level of 1 (ln K near -40
// for C30+ at 280 K).
inline std::vector<Fluid> plant_lean_gases() {
    auto gas = [](const char* name, std::vector<double> light) {
        Fluid f = plant_fluid(0.0);
        f.name = name;
        light.resize(f.z.size(), 0.0);
        f.z = light;
        return f;
    };
    return {gas("plant gas, N2 to nC5", {0, 0.7, 2.1, 73.5, 8.5, 5.0, 0.9, 1.6, 0.6, 0.65}),
            gas("plant gas, N2 to C3", {0, 1.5, 3.0, 88.0, 6.0, 1.5}),
            gas("plant gas, butane-rich", {0, 0.5, 1.0, 80.0, 9.0, 6.0, 1.2, 2.0, 0.1, 0.05})};
}

// The fluid with water added as its first component at the given mole
// fraction, the rest scaled to keep their proportions (comps without water).
inline Fluid with_water(const char* name, std::vector<Component> comps, std::vector<double> z,
                        double water) {
    double sum = 0.0;
    for (double v : z) sum += v;
    for (double& v : z) v *= (1.0 - water) / sum;
    comps.insert(comps.begin(), kH2O);
    z.insert(z.begin(), water);
    return {name, comps, z};
}

// Fluids with water of the flash reference (scripts/flash_reference.py): a
// lean gas (nitrogen, carbon dioxide, methane to the butanes), a rich gas,
// a volatile oil and a fluid of 55 % carbon dioxide.
inline Fluid wet_lean_gas(double water) {
    return with_water("lean gas", {kN2, kCO2, kC1, kC2, kC3, kIC4, kNC4},
                      {0.02, 0.02, 0.85, 0.06, 0.03, 0.01, 0.01}, water);
}
inline Fluid wet_rich_gas(double water) {
    return with_water("rich gas", {kN2, kCO2, kC1, kC2, kC3, kIC4, kNC4, kIC5, kNC5, kC6, kC7, kC8, kC10},
                      {0.005, 0.02, 0.70, 0.10, 0.06, 0.015, 0.025, 0.01, 0.01, 0.01, 0.015, 0.01, 0.01},
                      water);
}
inline Fluid wet_volatile_oil(double water) {
    return with_water("volatile oil",
                      {kN2, kCO2, kC1, kC2, kC3, kIC4, kNC4, kIC5, kNC5, kC6, kC7, kC8, kC10, kC16, kC20},
                      {0.005, 0.02, 0.55, 0.08, 0.06, 0.015, 0.03, 0.015, 0.015, 0.025, 0.05, 0.045, 0.04,
                       0.03, 0.02},
                      water);
}
inline Fluid wet_co2_fluid(double water) {
    return with_water("CO2 fluid", {kN2, kCO2, kC1, kC2, kC3, kNC4, kC7},
                      {0.01, 0.55, 0.30, 0.06, 0.04, 0.02, 0.02}, water);
}

inline Fluid pure(const Component& c) { return {c.name, {c}, {1.0}}; }

// Loads the components (already in database order) into the loaded-fluid
// record, with the positions of the aqueous-type components.
inline void load_fluid(const std::vector<Component>& comps) {
    auto& f = state().fluid;
    f = LoadedFluid{};
    f.NC = static_cast<int>(comps.size());
    for (std::size_t i = 0; i < comps.size(); ++i) {
        const auto& c = comps[i];
        f.code[i] = c.code;
        std::string name = c.name;
        name.resize(8, ' ');
        f.name[i] = name;
        f.Tc_K[i] = c.Tc_K;
        f.Pc_atm[i] = c.Pc_atm;
        f.omega[i] = c.omega;
        f.M_gmol[i] = c.M_gmol;
        f.rho_gcm3[i] = c.rho_gcm3;
        f.Tb_K[i] = c.Tb_K;
        f.transport_M[i] = c.M_gmol;
        const int pos = static_cast<int>(i) + 1;
        switch (c.code) {
        case 901: f.positions.methanol = pos; break;
        case 911: f.positions.meg = pos; break;
        case 912: f.positions.deg = pos; break;
        case 913: f.positions.teg = pos; break;
        case 921: f.positions.nacl = pos; break;
        case 922: f.positions.cacl2 = pos; break;
        case 201: f.positions.water = pos; break;
        default: break;
        }
    }
}

// Loads the fluid and sets up the equation of state; returns the error code.
inline int setup(const std::vector<Component>& comps, int model = kEosSrk, int nokij = 0,
                 int factor_flag = 0, std::vector<double> a_mult = {},
                 std::vector<double> b_mult = {}) {
    load_fluid(comps);
    std::vector<int> codes;
    for (const auto& c : comps) codes.push_back(c.code);
    int ier = -99;
    int m = model;
    EOSPARM(factor_flag, a_mult, b_mult, m, nokij, static_cast<int>(comps.size()), codes, ier);
    return ier;
}

// Flash settings of the characterisation gate: flash kind 1, tolerance and
// iteration limit.
inline void set_flash_control(double tol = 1e-12, int maxit = 100) {
    state().flash.flash_kind = 1;
    state().flash.TOL = tol;
    state().flash.MAXIT = maxit;
}

// Real roots of z^3 + a2 z^2 + a1 z + a0, ascending (Cardano / Viete).
inline std::vector<double> cubic_roots(double a2, double a1, double a0) {
    const double q = (3.0 * a1 - a2 * a2) / 9.0;
    const double r = (9.0 * a2 * a1 - 27.0 * a0 - 2.0 * a2 * a2 * a2) / 54.0;
    const double disc = q * q * q + r * r;
    std::vector<double> roots;
    if (disc > 0.0) {
        const double s = std::cbrt(r + std::sqrt(disc));
        const double t = std::cbrt(r - std::sqrt(disc));
        roots.push_back(s + t - a2 / 3.0);
    } else {
        const double theta = std::acos(std::clamp(r / std::sqrt(-q * q * q), -1.0, 1.0));
        const double m = 2.0 * std::sqrt(-q);
        for (int k = 0; k < 3; ++k) {
            roots.push_back(m * std::cos((theta + 2.0 * M_PI * k) / 3.0) - a2 / 3.0);
        }
    }
    // One Newton polish per root against rounding of the closed form.
    for (double& z : roots) {
        const double f = ((z + a2) * z + a1) * z + a0;
        const double fp = (3.0 * z + 2.0 * a2) * z + a1;
        if (fp != 0.0) z -= f / fp;
    }
    std::sort(roots.begin(), roots.end());
    return roots;
}

// Textbook evaluation of SRK (Soave 1972) or Peng-Robinson (1976) with the
// van der Waals mixing rule, in reduced form (A = aP/(RT)^2, B = bP/(RT)).
struct Reference {
    double Z = 0.0;
    std::vector<double> lnphi;
    std::vector<double> roots;  // the real roots above B, ascending
};

// ln(phi) of a phase with amounts n from the package's own equation of
// state (EOSFUG, root of lower Gibbs energy), for checks where the textbook
// form does not hold (the aqueous and Huron-Vidal variants).
inline std::vector<double> package_lnphi(const std::vector<double>& n, double T, double P) {
    std::vector<double> out(n.size());
    int indicator = 0;
    double p = P;
    double Z = 0.0;
    EosResultVector res{};
    EOSFUG(1, kRootGibbs, indicator, T, p, Z, n, out, {}, {}, {}, res);
    return out;
}

// Independent stability trials against the phase zref: a Wilson vapour-like
// and liquid-like trial, then every pure component zref holds.
inline std::vector<std::vector<double>> wilson_and_pure_trials(const std::vector<Component>& comps,
                                                               const std::vector<double>& zref, double T,
                                                               double P) {
    const std::size_t n = zref.size();
    std::vector<std::vector<double>> trials;
    std::vector<double> vap(n), liq(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = comps[i];
        const double K = c.Pc_atm / P * std::exp(5.37 * (1.0 + c.omega) * (1.0 - c.Tc_K / T));
        vap[i] = K * zref[i];
        liq[i] = zref[i] / K;
    }
    trials.push_back(vap);
    trials.push_back(liq);
    for (std::size_t j = 0; j < n; ++j) {
        if (zref[j] <= 0.0) continue;
        std::vector<double> w(n, 0.0);
        w[j] = 1.0;
        trials.push_back(w);
    }
    return trials;
}

inline Reference reference_eval(const std::vector<Component>& comps, const std::vector<double>& z,
                                const std::vector<double>& kij_flat, bool peng_robinson, double T,
                                double P, int selector) {
    // Exact constants of the two cubics.
    const double cbrt2 = std::cbrt(2.0);
    const double oa = peng_robinson ? 0.45723552892138218 : 1.0 / (9.0 * (cbrt2 - 1.0));
    const double ob = peng_robinson ? 0.077796073903888455 : (cbrt2 - 1.0) / 3.0;
    const double u = peng_robinson ? 2.0 : 1.0;
    const double w = peng_robinson ? -1.0 : 0.0;
    const double d1 = 0.5 * (u + std::sqrt(u * u - 4.0 * w));
    const double d2 = 0.5 * (u - std::sqrt(u * u - 4.0 * w));
    const std::size_t n = comps.size();
    double sum = 0.0;
    for (double v : z) sum += v;
    std::vector<double> x(n), Ai(n), Bi(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = z[i] / sum;
        const auto& c = comps[i];
        const double m = peng_robinson ? 0.37464 + 1.54226 * c.omega - 0.26992 * c.omega * c.omega
                                       : 0.48 + 1.574 * c.omega - 0.176 * c.omega * c.omega;
        const double Tr = T / c.Tc_K;
        const double alpha = std::pow(1.0 + m * (1.0 - std::sqrt(Tr)), 2);
        Ai[i] = oa * alpha * (P / c.Pc_atm) / (Tr * Tr);
        Bi[i] = ob * (P / c.Pc_atm) / Tr;
    }
    double A = 0.0, B = 0.0;
    std::vector<double> sumA(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        B += x[i] * Bi[i];
        for (std::size_t j = 0; j < n; ++j) {
            const double aij = std::sqrt(Ai[i] * Ai[j]) * (1.0 - kij_flat[i * n + j]);
            sumA[i] += x[j] * aij;
            A += x[i] * x[j] * aij;
        }
    }
    const auto all = cubic_roots(-(1.0 + B - u * B), A + w * B * B - u * B - u * B * B,
                                 -(A * B + w * B * B + w * B * B * B));
    Reference ref;
    for (double r : all) {
        if (r > B) ref.roots.push_back(r);
    }
    auto lnphi_at = [&](double Z) {
        std::vector<double> out(n);
        const double L = std::log((Z + d1 * B) / (Z + d2 * B));
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = Bi[i] / B * (Z - 1.0) - std::log(Z - B) -
                     A / (B * (d1 - d2)) * (2.0 * sumA[i] / A - Bi[i] / B) * L;
        }
        return out;
    };
    double best = 0.0;
    if (selector > 0) {
        best = ref.roots.front();
    } else if (selector < 0) {
        best = ref.roots.back();
    } else {
        double gmin = 1e300;
        for (double r : ref.roots) {
            const auto lp = lnphi_at(r);
            double g = 0.0;
            for (std::size_t i = 0; i < n; ++i) g += x[i] * lp[i];
            if (g < gmin) {
                gmin = g;
                best = r;
            }
        }
    }
    ref.Z = best;
    ref.lnphi = lnphi_at(best);
    return ref;
}

// The interaction parameters the set-up left, as a flat n x n list.
inline std::vector<double> kij_flat(int n) {
    std::vector<double> k(static_cast<std::size_t>(n * n));
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            k[static_cast<std::size_t>((i - 1) * n + (j - 1))] = state().eos.kij[eos_mat(i, j)];
        }
    }
    return k;
}

} // namespace orv::pvt::eostest
