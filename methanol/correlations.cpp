#include "methanol/correlations.hpp"

#include "methanol/broyden.hpp"
#include "methanol/component_data.hpp"
#include "methanol/conventions.hpp"
#include "methanol/interpolation.hpp"
#include "methanol/state.hpp"
#include "pvt/water.hpp"

#include <array>
#include <cmath>
#include <string>

namespace orv::methanol {
namespace {

// Reference temperature of the heats of reaction, K (single precision).
constexpr double kHeatReferenceT = double(498.15f);

// Ideal-gas heat capacities of the six reactor components,
// a + b T + c T^2 + d T^3 in J/(mol K), held in single precision
// (Reid, Prausnitz and Poling, 1987).
struct CpCoefficients {
    double a, b, c, d;
};
constexpr std::array<CpCoefficients, kReactorComponents> kReactorCp = {{
    {double(30.87f), double(-0.01285f), double(2.789e-5f), double(-1.272e-8f)},   // CO
    {double(19.8f), double(0.07344f), double(-5.602e-5f), double(1.715e-8f)},     // CO2
    {double(27.14f), double(0.009274f), double(-1.381e-5f), double(7.645e-9f)},   // H2
    {double(32.24f), double(0.001924f), double(1.055e-5f), double(-3.596e-9f)},   // H2O
    {double(21.15f), double(0.07092f), double(2.587e-5f), double(-2.852e-8f)},    // MeOH
    {double(19.25f), double(0.05213f), double(1.197e-5f), double(-1.132e-8f)},    // CH4
}};

// Constant heat capacities of the steam-production estimate, J/(mol K), and
// their reference temperature.
constexpr double kSteamReferenceT = double(298.15f);
constexpr std::array<double, kComponents> kConstantCp = {29.14, 37.11, 28.82, 33.58, 43.89, 35.31, double(29.13f)};

// Saturated steam in English units from 300 to 540 deg F: pressure (psia),
// temperature (deg F), heat of vaporisation (BTU/lb).
constexpr int kSteamRows = 13;
constexpr std::array<double, kSteamRows> kSteamP = {67.005, 89.643, 117.992, 153.01, 195.73, 247.26, 308.78,
                                                    381.54, 466.87, 566.15, 680.86, 812.53, 962.79};
constexpr std::array<double, kSteamRows> kSteamT = {300, 320, 340, 360, 380, 400, 420, 440, 460, 480, 500, 520, 540};
constexpr std::array<double, kSteamRows> kSteamHfg = {910.0, 894.4, 878.8, 862.1, 844.5, 825.9, 806.2,
                                                      785.4, 763.2, 735.6, 714.3, 687.0, 657.5};

constexpr double kBoilingCoefficient = 7.95;  // W/(m2 K^4): h_b = 7.95 |T_w - T_c|^3

// Resistance of the tube wall referred to the inner surface, m2 K/W.
double wall_resistance(double d_t, double d_o, double lambda_w) { return d_t * std::log(d_o / d_t) / (2.0 * lambda_w); }

// The coolant side shared by the gas and solid paths, plus the wall, as a
// resistance referred to the inner surface (m2 K/W).
double coolant_and_wall_resistance() {
    MethanolState& s = state();
    ReakParam& p = s.reakparam;
    const double lambda_w = s.reakdata.lambda_w;
    const double Nu_c = double(0.02f) * std::pow(p.Re_c(), double(0.8f)) * std::pow(p.Pr_c(), double(1.0f / 3.0f)) *
                        std::pow(p.d_o() / p.d_t(), double(0.53f));
    const double h_o = lambda_w * Nu_c / p.d_o();
    return wall_resistance(p.d_t(), p.d_o(), lambda_w) + (p.d_t() / p.d_o()) / h_o;
}

void write_heat_f_failure() {
    static const std::string lines[] = {"", " Klarer ikke å løse ligningene for temperaturen på ytre overflate",
                                        " av reaktorrøret. Overflate temperaturen på yttersida av røret",
                                        " settes lik temperaturen til det kokende vannet"};
    write_message_lines(lines);
}

} // namespace

void REAKVARM(double T, std::span<double> DH) {
    require_size("REAKVARM", "DH", DH.size(), 3);
    const ReakData& d = state().reakdata;
    for (std::size_t j = 0; j < 3; ++j) DH[j] = d.dH[j] + d.dH_slope[j] * (T - kHeatReferenceT);
}

double VISC1(double T) { return 6.72e-6 + 2.1875e-8 * T; }

double TERMKOND1(double T) { return double(0.01234f) + 0.000184375 * T; }

void CPCOMP(double T, std::span<double> CP) {
    require_size("CPCOMP", "CP", CP.size(), kReactorComponents);
    for (std::size_t i = 0; i < kReactorCp.size(); ++i) {
        const CpCoefficients& c = kReactorCp[i];
        CP[i] = c.a + c.b * T + c.c * (T * T) + c.d * (T * T * T);
    }
}

void CPMWGAS(std::span<const double> Y, double T, std::span<const double> MW, double& CPM, double& M) {
    require_size("CPMWGAS", "Y", Y.size(), 5);
    require_size("CPMWGAS", "MW", MW.size(), kReactorComponents);
    std::array<double, kReactorComponents> y{};
    double rest = 1.0;
    for (std::size_t i = 0; i < 5; ++i) {
        y[i] = Y[i];
        rest -= Y[i];
    }
    y[5] = rest;
    std::array<double, kReactorComponents> cp{};
    CPCOMP(T, cp);
    double m = 0.0;
    double sum_cp = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        m += y[i] * MW[i];
        sum_cp += y[i] * cp[i];
    }
    M = m;
    CPM = sum_cp / m;
}

void CPCOMPGEN(std::span<double> CP, std::span<double> H, double T, std::span<const double> COEF, int NCOEF, int NC) {
    if (NC < 1 || NCOEF < 1)
        refuse("CPCOMPGEN", "dimensions " + std::to_string(NC) + " x " + std::to_string(NCOEF));
    require_size("CPCOMPGEN", "CP", CP.size(), NC);
    require_size("CPCOMPGEN", "H", H.size(), NC);
    const ColumnMajor<const double> coef(COEF, NC, NCOEF);
    for (int i = 1; i <= NC; ++i) {
        CP[static_cast<std::size_t>(i - 1)] = cp_polynomial(coef, i, T);
        H[static_cast<std::size_t>(i - 1)] = h_polynomial(coef, i, T);
    }
}

void CPMWGASGEN(double& CPM, double& M, double& HM, std::span<const double> Y, double T, std::span<const double> MW,
                std::span<const double> COEF, int NCOEF, int NC) {
    if (NC < 1 || NCOEF < 1)
        refuse("CPMWGASGEN", "dimensions " + std::to_string(NC) + " x " + std::to_string(NCOEF));
    require_size("CPMWGASGEN", "Y", Y.size(), NC - 1);
    require_size("CPMWGASGEN", "MW", MW.size(), NC);
    const ColumnMajor<const double> coef(COEF, NC, NCOEF);
    double rest = 1.0;
    for (int i = 0; i < NC - 1; ++i) rest -= Y[static_cast<std::size_t>(i)];
    double m = 0.0, cp = 0.0, h = 0.0;
    for (int i = 1; i <= NC; ++i) {
        const double y = i < NC ? Y[static_cast<std::size_t>(i - 1)] : rest;
        m += y * MW[static_cast<std::size_t>(i - 1)];
        cp += y * cp_polynomial(coef, i, T);
        h += y * h_polynomial(coef, i, T);
    }
    M = m;
    CPM = cp / m;
    HM = h / m;
}

double HTKS1(double lambda_g) {
    MethanolState& s = state();
    const double eps = s.reakparam.eps();
    const double kappa = s.reakdata.lambda_p / lambda_g;
    const double a = kappa / ((1.0 - eps) + eps * kappa);  // gas and solid in series
    const double b = (1.0 - eps) * kappa + eps;             // in parallel
    const double w = 0.5 + double(0.493f) * (kappa - 1.0) / (kappa + 22.0);
    return ((1.0 - w) * b + w * a) * lambda_g;
}

double HTKD1(double lambda_g, double Re_p, double Pr) {
    ReakParam& p = state().reakparam;
    const double ratio = p.d_p() / p.d_t();
    return lambda_g * Re_p * Pr / (7.0 + double(135.8f) * ratio * ratio);
}

double HTUWG1(double lambda_g, double Re_p, double Pr) {
    (void)Pr;  // the inner coefficient of the gas path depends on Re_p only
    ReakParam& p = state().reakparam;
    const double alpha_wg = double(1.23f) * std::pow(Re_p, double(0.53f)) * lambda_g / p.d_p();
    return 1.0 / (coolant_and_wall_resistance() + 1.0 / alpha_wg);
}

double HTUWS1(double lambda_s) {
    ReakParam& p = state().reakparam;
    const double r = p.d_t() / p.d_p() - 1.0;
    const double alpha_ws = 2.0 * (double(0.48f) + double(0.192f) * r * r) * lambda_s / p.d_p();
    return 1.0 / (coolant_and_wall_resistance() + 1.0 / alpha_ws);
}

void RESID(double T_w, double T_c, double T, double d_t, double d_o, double lambda_w, double alpha_wg, double& F) {
    const double K_w = 2.0 * lambda_w / std::log(d_o / d_t);
    const double T_i = (T_w * K_w + alpha_wg * d_t * T) / (alpha_wg * d_t + K_w);
    const double dT = std::fabs(T_w - T_c);
    F = (T_i - T_w) * K_w - (T_w - T_c) * kBoilingCoefficient * dT * dT * dT * d_o;
}

double HEAT_F(double T_c, double T, double d_t, double d_o, double lambda_w, double G, double d_p, double z,
              double z_0) {
    const double lambda_g = TERMKOND1(T);
    const double lambda_s = HTKS1(lambda_g);
    const double r = d_t / d_p - 1.0;
    double alpha_ws = (0.48 + 0.192 * r * r) * lambda_s / d_p;
    const double mu = VISC1(T);
    const double Re_p = G * d_p / mu;
    double alpha_wg = 1.23 * std::pow(Re_p, 0.53) * lambda_g / d_p;
    if (z <= z_0) {
        // Before the catalyst: no solid path, and the entrance raises the
        // gas-side coefficient.
        alpha_ws = 0.0;
        alpha_wg *= 2.0 * d_t < z ? 1.0 + std::pow(z / d_t, 0.7) : 1.0 + std::pow(0.5, 0.7);
    }

    // The outer wall temperature lies between the coolant and the gas.
    const std::array<double, 2> bounds = T >= T_c ? std::array<double, 2>{T_c, T} : std::array<double, 2>{T, T_c + 2.0};
    HeatFState& hs = state().heat_f;
    std::array<double, 1> X = {hs.T_w};
    std::array<double, 1> F{};
    std::array<double, 6> W{};
    int IFLAG = 0;
    int NCALL = 0;
    RESID(X[0], T_c, T, d_t, d_o, lambda_w, alpha_wg, F[0]);
    while (IFLAG < kBroydenConverged && NCALL <= hs.max_calls) {
        ++NCALL;
        DELBRO(1, X, F, 0.01, IFLAG, NCALL, bounds, 2, W, static_cast<int>(W.size()), hs.iprint);
        RESID(X[0], T_c, T, d_t, d_o, lambda_w, alpha_wg, F[0]);
    }

    const double inner = wall_resistance(d_t, d_o, lambda_w) + 1.0 / (alpha_ws + alpha_wg);
    if (IFLAG != kBroydenConverged || NCALL > hs.max_calls) {
        write_heat_f_failure();
        return 1.0 / inner;
    }
    hs.T_w = X[0];
    const double dT = std::fabs(X[0] - T_c);
    const double h_b = kBoilingCoefficient * dT * dT * dT;
    return 1.0 / ((d_t / d_o) / h_b + inner);
}

double if97_saturation_T(double P_bar) {
    // Coefficients n1 to n10 of the saturation equation (IAPWS-IF97, Table 34).
    constexpr std::array<double, 11> n = {0.0,
                                          0.11670521452767e4,
                                          -0.72421316703206e6,
                                          -0.17073846940092e2,
                                          0.12020824702470e5,
                                          -0.32325550322333e7,
                                          0.14915108613530e2,
                                          -0.48232657361591e4,
                                          0.40511340542057e6,
                                          -0.23855557567849,
                                          0.65017534844798e3};
    const double beta = std::pow(P_bar / 10.0, 0.25);  // (p / 1 MPa)^(1/4)
    const double E = beta * beta + n[3] * beta + n[6];
    const double F = n[1] * beta * beta + n[4] * beta + n[7];
    const double G = n[2] * beta * beta + n[5] * beta + n[8];
    const double D = 2.0 * G / (-F - std::sqrt(F * F - 4.0 * E * G));
    return (n[10] + D - std::sqrt((n[10] + D) * (n[10] + D) - 4.0 * (n[9] + n[10] * D))) / 2.0;
}

namespace {

// Constants of IAPWS-IF97: critical temperature (K) and density (kg/m3),
// specific gas constant (kJ/(kg K)), and the lowest temperature of region 3.
constexpr double kIf97Tc = 647.096;
constexpr double kIf97RhoC = 322.0;
constexpr double kIf97R = 0.461526;
constexpr double kIf97Region3LowT = 623.15;

// Coefficients n_i and exponents I_i, J_i of the region-3 basic equation,
// i = 2 to 40 (IAPWS R7-97(2012), Table 30); n_1 multiplies ln(delta).
constexpr double kIf97Region3N1 = 0.10658070028513e1;
struct If97Term {
    int I, J;
    double n;
};
constexpr std::array<If97Term, 39> kIf97Region3 = {{
    {0, 0, -0.15732845290239e2},  {0, 1, 0.20944396974307e2},   {0, 2, -0.76867707878716e1},
    {0, 7, 0.26185947787954e1},   {0, 10, -0.28080781148620e1}, {0, 12, 0.12053369696517e1},
    {0, 23, -0.84566812812502e-2}, {1, 2, -0.12654315477714e1}, {1, 6, -0.11524407806681e1},
    {1, 15, 0.88521043984318},    {1, 17, -0.64207765181607},   {2, 0, 0.38493460186671},
    {2, 2, -0.85214708824206},    {2, 6, 0.48972281541877e1},   {2, 7, -0.30502617256965e1},
    {2, 22, 0.39420536879154e-1}, {2, 26, 0.12558408424308},    {3, 0, -0.27999329698710},
    {3, 2, 0.13899799569460e1},   {3, 4, -0.20189915023570e1},  {3, 16, -0.82147637173963e-2},
    {3, 26, -0.47596035734923},   {4, 0, 0.43984074473500e-1},  {4, 2, -0.44476435428739},
    {4, 4, 0.90572070719733},     {4, 26, 0.70522450087967},    {5, 1, 0.10770512626332},
    {5, 3, -0.32913623258954},    {5, 26, -0.50871062041158},   {6, 0, -0.22175400873096e-1},
    {6, 2, 0.94260751665092e-1},  {6, 26, 0.16436278447961},    {7, 2, -0.13503372241348e-1},
    {8, 26, -0.14834345352472e-1}, {9, 2, 0.57922953628084e-3}, {9, 26, 0.32308904703711e-2},
    {10, 0, 0.80964802996215e-4}, {10, 1, -0.16557679795037e-3}, {11, 26, -0.44923899061815e-4},
}};

} // namespace

If97Region3State if97_region3(double rho_kgm3, double T_K) {
    const double delta = rho_kgm3 / kIf97RhoC, tau = kIf97Tc / T_K;
    double delta_phi_delta = kIf97Region3N1;  // delta d(phi)/d(delta)
    double tau_phi_tau = 0.0;                 // tau d(phi)/d(tau)
    for (const If97Term& t : kIf97Region3) {
        const double term = t.n * std::pow(delta, t.I) * std::pow(tau, t.J);
        delta_phi_delta += t.I * term;
        tau_phi_tau += t.J * term;
    }
    const double RT = kIf97R * T_K;  // kJ/kg
    // rho R T (kJ/m3 = kPa) to bar.
    return {rho_kgm3 * RT * delta_phi_delta / 100.0, RT * (tau_phi_tau + delta_phi_delta)};
}

bool if97_region3_heat_of_vaporisation(double P_bar, double T_s, double& h_fg) {
    // Along the isotherm below the critical point the pressure rises on the
    // liquid side with the density and on the vapour side falls with it,
    // with a loop between. From each side in steps of 0.5 kg/m3 to where it
    // passes P, then bisection: the outermost roots are the saturated liquid
    // and vapour. Up to 220.639 bar the loop is wider than a step.
    auto root = [&](double rho_from, double step) {
        const double side = step > 0.0 ? 1.0 : -1.0;  // +1: P lies above the start's pressure
        double a = rho_from, b = rho_from;
        for (;;) {
            b = a + step;
            if (side * (if97_region3(b, T_s).P_bar - P_bar) >= 0.0) break;
            a = b;
            if (b <= 0.0 || b >= 1000.0) return -1.0;
        }
        for (int k = 0; k < 100 && std::fabs(b - a) > 1e-12 * b; ++k) {
            const double m = 0.5 * (a + b);
            (side * (if97_region3(m, T_s).P_bar - P_bar) >= 0.0 ? b : a) = m;
        }
        return 0.5 * (a + b);
    };
    constexpr double kStep = 0.5;  // kg/m3
    const double rho_liquid = root(700.0, -kStep);  // 700 and 40 kg/m3 lie outside the loop
    const double rho_vapour = root(40.0, kStep);
    if (!(rho_liquid > 0.0 && rho_vapour > 0.0 && rho_liquid - rho_vapour > 2.0 * kStep)) return false;
    h_fg = if97_region3(rho_vapour, T_s).h_kJkg - if97_region3(rho_liquid, T_s).h_kJkg;
    return h_fg > 0.0;
}

bool STEAM(double P, double& T, double& H) {
    if (!(P >= kWaterTriplePressure_bar && P <= kBoilingWaterLimit_bar)) return false;
    const double p_psia = P * 14.504;
    if (p_psia >= kSteamP.front() && p_psia <= kSteamP.back()) {
        // Natural ends: the saturation line has no zero slope at the table's
        // ends, and prescribing one bends the spline by up to 2 K there.
        constexpr double kNatural = 1e30;
        std::array<double, kSteamRows> y2{};
        double T_F = 0.0;
        double h_btu = 0.0;
        // The table's pressures increase strictly: neither spline can fail.
        SPLINE(kSteamP, kSteamT, kSteamRows, kNatural, kNatural, y2);
        SPLINT(kSteamP, kSteamT, y2, kSteamRows, p_psia, T_F);
        SPLINE(kSteamP, kSteamHfg, kSteamRows, kNatural, kNatural, y2);
        SPLINT(kSteamP, kSteamHfg, y2, kSteamRows, p_psia, h_btu);
        T = (T_F - 32.0) / 1.8 + 273.15;
        H = h_btu * 2.326;
        return true;
    }
    // Beyond the table a spline runs away (179.67 C at 3 bar, 232 C at
    // 80 bar): the saturation line itself, and the heat of vaporisation from
    // both saturated states at its pressure by the water properties; near
    // the critical point (above 623.15 K) their equation keeps 104 kJ/kg at
    // the critical point, and region 3 of IAPWS-IF97 takes over.
    const double T_s = if97_saturation_T(P);
    if (T_s > kIf97Region3LowT) {
        double h_fg = 0.0;
        if (!if97_region3_heat_of_vaporisation(P, T_s, h_fg)) return false;
        T = T_s;
        H = h_fg;
        return true;
    }
    T = T_s;
    const pvt::WaterProperties w = pvt::WATPROP(pvt::kWaterEnthalpy, T, pvt::WATPSAT(T));
    H = (w.H_R[pvt::kWaterVapourSlot] - w.H_R[pvt::kWaterLiquidSlot]) * pvt::kWaterRw;
    return true;
}

void DAMPPROD(double T_in, double F_in, std::span<const double> Y_in, double T_out, double F_out,
              std::span<const double> Y_out, double h_fg, std::span<const double> HF, std::span<const double> COEF,
              int NCOEF, double& S1, double& S2) {
    require_size("DAMPPROD", "Y_in", Y_in.size(), kComponents);
    require_size("DAMPPROD", "Y_out", Y_out.size(), kComponents);
    require_size("DAMPPROD", "HF", HF.size(), kComponents);
    std::array<double, kComponents> cp{}, H_in{}, H_out{}, H_ref{};
    CPCOMPGEN(cp, H_in, T_in, COEF, NCOEF, kComponents);
    CPCOMPGEN(cp, H_out, T_out, COEF, NCOEF, kComponents);
    CPCOMPGEN(cp, H_ref, kSteamReferenceT, COEF, NCOEF, kComponents);

    // Enthalpy flows in kJ/h: formation enthalpies (kJ/mol) plus heat-capacity
    // integrals (J/mol, scaled by 0.001), times the flow in mol/h.
    double h_in = 0.0, h_out = 0.0, hc_in = 0.0, hc_out = 0.0, cp_in = 0.0, cp_out = 0.0;
    for (std::size_t i = 0; i < kComponents; ++i) {
        h_in += Y_in[i] * (HF[i] + 0.001 * (H_in[i] - H_ref[i]));
        h_out += Y_out[i] * (HF[i] + 0.001 * (H_out[i] - H_ref[i]));
        hc_in += Y_in[i] * HF[i];
        hc_out += Y_out[i] * HF[i];
        cp_in += Y_in[i] * kConstantCp[i];
        cp_out += Y_out[i] * kConstantCp[i];
    }
    S1 = (F_in * 1000.0 * h_in - F_out * 1000.0 * h_out) / h_fg / 1000.0;
    const double e_in = hc_in + 0.001 * (T_in - kSteamReferenceT) * cp_in;
    const double e_out = hc_out + 0.001 * (T_out - kSteamReferenceT) * cp_out;
    S2 = (F_in * 1000.0 * e_in - F_out * 1000.0 * e_out) / h_fg / 1000.0;
}

} // namespace orv::methanol
