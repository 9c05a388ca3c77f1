#include "pvt/transport.hpp"

#include "pvt/eos_params.hpp"
#include "pvt/index.hpp"
#include "pvt/methane_ref.hpp"
#include "pvt/state.hpp"
#include "pvt/water.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace orv::pvt {

namespace {

// Fractions below this take no part in the pair sums.
constexpr double kTinyFraction = 1e-30;

// Reduced methane density rho/10.15 (rho in mol/L) of the alpha functions.
constexpr double kAlphaReducedDensity = 0.09852216748768472;
// 16.043^1.086, methane's term in the conductivity alpha function.
constexpr double kMethaneMPow1086 = 20.367613432219077;

// Ideal-gas heat capacity of the reference methane, J/(mol K), at T (K): the
// component database's polynomial for methane (in cal/(mol K)). Its cubic
// term is negative; with a positive one the heat capacity grows too fast
// above 1000 K and the conductivity of a gas turns negative.
double methane_ideal_cp(double T) {
    return 4.186 * (4.598 + 0.01244 * T + 2.86e-6 * T * T - 2.703e-9 * T * T * T);
}


void check_phase(const char* routine, int NC, std::span<const double> x) {
    if (NC < 1 || NC > NMX || x.size() < static_cast<std::size_t>(NC)) {
        throw std::out_of_range(std::string(routine) + ": component count " + std::to_string(NC) +
                                " outside the composition or 1.." + std::to_string(NMX));
    }
}

bool is_hydrocarbon_letter(char letter) { return letter == 'H' || letter == 'L' || letter == 'V'; }

} // namespace

void PROPSET(int NC, int density_method, int viscosity_method, int conductivity_method,
             int ift_method, int sound1, int sound2, int sound3, std::span<const double> m,
             int coeff_flag, std::span<const double> coeffs, int& ier) {
    if (NC < 0 || NC > NMX || m.size() < static_cast<std::size_t>(NC)) {
        throw std::out_of_range("PROPSET: component count " + std::to_string(NC) +
                                " outside the transport parameters or 0.." + std::to_string(NMX));
    }
    if (coeff_flag != 0 && coeffs.size() < 5) {
        throw std::out_of_range("PROPSET: five viscosity coefficients expected, " +
                                std::to_string(coeffs.size()) + " given");
    }
    TransportSettings& ts = state().transport;
    ts.density_method = density_method;
    ts.viscosity_method = viscosity_method;
    ts.conductivity_method = conductivity_method;
    ts.ift_method = ift_method;
    ts.sound_method = {sound1, sound2, sound3};
    ts.m = {};
    for (int i = 1; i <= NC; ++i) ts.m[at1(i)] = m[at1(i)];
    if (coeff_flag == 0) {
        ts.visc_coeff = kDefaultViscosityCoefficients;
    } else {
        for (std::size_t k = 0; k < 5; ++k) ts.visc_coeff[k] = coeffs[k];
    }
    ier = 0;
}

int methane_side(char letter) {
    switch (letter) {
    case 'V': return kMethaneVapour;
    case 'L': return kMethaneLiquid;
    default: return kMethaneNoSide;
    }
}

double CSPETA(double P, double T, double Tscale, double Pscale, double M, double ratio, int side) {
    const double T0 = T / Tscale;
    double P0 = P / Pscale;
    double rho = 0.0;
    CH4PHDEN(T0, P0, side, rho);
    const double rho_gcm3 = rho * 0.016042;
    return CH4VISC(rho_gcm3, T0) * std::pow(Tscale / ratio, -1.0 / 6.0) * ratio *
           std::pow(Pscale / ratio, 2.0 / 3.0) * std::sqrt(M / kMethaneMEta_gmol);
}

void CSPTRANS(int mode, int side, int NC, double P, double T, std::span<const double> x,
              double& VISC, double& TCOND) {
    check_phase("CSPTRANS", NC, x);
    const LoadedFluid& fl = state().fluid;
    const TransportSettings& ts = state().transport;
    const bool conductivity = (mode == 1);

    // Pseudo-critical constants by the pair rules of the method:
    // Tc = N/D, Pc = 8 Tc/D with s_ij = (Tc_i/Pc_i)^(1/3) + (Tc_j/Pc_j)^(1/3).
    std::array<double, NMX> t{};
    for (int i = 1; i <= NC; ++i) {
        if (x[at1(i)] < kTinyFraction) continue;
        t[at1(i)] = std::cbrt(fl.Tc_K[at1(i)] / fl.Pc_atm[at1(i)]);
    }
    double D = 0.0;
    double N = 0.0;
    double K = 0.0;
    for (int i = 1; i <= NC; ++i) {
        if (x[at1(i)] < kTinyFraction) continue;
        for (int j = 1; j <= i; ++j) {
            if (x[at1(j)] < kTinyFraction) continue;
            const double zz = (i == j ? 1.0 : 2.0) * x[at1(i)] * x[at1(j)];
            const double s = t[at1(i)] + t[at1(j)];
            const double s3 = s * s * s;
            const double TcTc = fl.Tc_K[at1(i)] * fl.Tc_K[at1(j)];
            D += zz * s3;
            N += zz * s3 * std::sqrt(TcTc);
            if (conductivity) {
                const double Mij = 2.0 / (1.0 / fl.M_gmol[at1(i)] + 1.0 / fl.M_gmol[at1(j)]);
                K += zz * std::pow(TcTc, 0.25) / (std::sqrt(Mij) * s * s);
            }
        }
    }
    const double Tc_mix = N / D;
    const double Pc_mix = 8.0 * Tc_mix / D;
    const double rT = Tc_mix / kMethaneTc_K;
    const double rP = Pc_mix / kMethanePc_atm;

    // Mixture molar mass from the number and weight averages.
    double Mn = 0.0;
    double Mw = 0.0;
    for (int i = 1; i <= NC; ++i) {
        Mn += x[at1(i)] * fl.M_gmol[at1(i)];
        Mw += x[at1(i)] * ts.m[at1(i)] * ts.m[at1(i)];
    }
    Mw /= Mn;
    const double M_mix = 1.304e-4 * (std::pow(Mw, 2.303) - std::pow(Mn, 2.303)) + Mn;

    // Reference methane state and the coupling factor of the viscosity.
    double P_ref = P / rP;
    double rho0 = 0.0;
    CH4PHDEN(T / rT, P_ref, side, rho0);
    const double rho_r = rho0 * kAlphaReducedDensity;
    const double rho_r1847 = std::pow(rho_r, 1.847);
    const double alpha_mix = 1.0 + 0.007376 * rho_r1847 * std::pow(M_mix, 0.5173);
    const double alpha0 = 1.0 + 0.031 * rho_r1847;
    const double a = alpha_mix / alpha0;

    VISC = CSPETA(P, T, a * rT, a * rP, M_mix, a, side) * 1e-4;  // micropoise to cP
    if (!conductivity) return;

    // Thermal conductivity: translational part from the reference methane,
    // internal part (Eucken) from the mixture's ideal-gas heat capacity.
    const double M_lambda =
        1.0 / (16.0 * K * K * std::cbrt(Tc_mix) * std::pow(Pc_mix, -4.0 / 3.0));

    const double rho_r2043 = std::pow(rho_r, 2.043);
    std::array<double, NMX> alpha_i{};
    for (int i = 1; i <= NC; ++i) {
        if (x[at1(i)] < kTinyFraction) continue;
        alpha_i[at1(i)] = 1.0 + 0.0006004 * rho_r2043 * std::pow(fl.M_gmol[at1(i)], 1.086);
    }
    double alpha_lambda = 0.0;
    for (int i = 1; i <= NC; ++i) {
        if (x[at1(i)] < kTinyFraction) continue;
        for (int j = 1; j <= i; ++j) {
            if (x[at1(j)] < kTinyFraction) continue;
            const double zz = (i == j ? 1.0 : 2.0) * x[at1(i)] * x[at1(j)];
            alpha_lambda += zz * std::sqrt(alpha_i[at1(i)] * alpha_i[at1(j)]);
        }
    }
    const double alpha0_lambda = 1.0 + 0.0006004 * kMethaneMPow1086 * rho_r2043;
    const double b = alpha_lambda / alpha0_lambda;

    const double T0 = T / rT / b;
    double P0 = P / rP / b;
    // Keep a subcritical reference state on its own side of the vapour pressure.
    if (T / Tc_mix < 1.0 && T0 > 50.0 && T0 < kMethaneTc_K) {
        const double Ps = CH4PSAT(T0);
        if (side == kMethaneVapour && P0 >= Ps) P0 = Ps - 0.001;
        if (side == kMethaneLiquid && P0 <= Ps) P0 = Ps + 0.001;
    }

    IGCPMIX(NC, x);
    double H_ig = 0.0;
    double S_ig = 0.0;
    double Cp_ig = 0.0;
    IGHSCP(T, H_ig, S_ig, Cp_ig);
    const double Cp_mix = 8.3134 * Cp_ig;
    const double Cp_CH4 = methane_ideal_cp(T);

    const double rho_lambda = CH4DENS(P0, T0);
    const double y = 0.099 * rho_lambda;
    const double f = 1.0 + 0.053432 * y - 0.030182 * y * y - 0.029725 * y * y * y;

    // Dilute-gas viscosities (cP): the mixture at 1 atm on the vapour side,
    // methane at its ideal-gas density at 1 atm and T0.
    const double eta_mix = CSPETA(1.0, T, rT, rP, M_lambda, 1.0, kMethaneVapour) * 1e-4;
    const double eta_0 =
        CH4VISC(0.016043 / (T0 * kMethaneRIdeal), T0) * 1e-4;

    const double lint_mix = (1.18653 / M_lambda) * eta_mix * (Cp_mix - 20.785) * 1000.0 * f;
    const double lint_0 = (1.18653 / kMethaneM_gmol) * eta_0 * (Cp_CH4 - 20.785) * 1000.0 * f;
    const double lambda0 = CH4TCOND(rho_lambda * 0.016043, T0);

    TCOND = lint_mix + std::pow(rT, -1.0 / 6.0) * std::pow(rP, 2.0 / 3.0) *
                           std::sqrt(kMethaneM_gmol / M_lambda) * b * (lambda0 - lint_0);
}

void CSPVISC(int NC, double P, double T, std::span<const double> x, char letter, double& VISC,
             int& ier) {
    double unused = 0.0;
    CSPTRANS(0, methane_side(letter), NC, P, T, x, VISC, unused);
    ier = 0;
}

void CSPTCON(int NC, double P, double T, std::span<const double> x, char letter, double& TCOND,
             int& ier) {
    double visc = 0.0;
    CSPTRANS(1, methane_side(letter), NC, P, T, x, visc, TCOND);
    ier = 0;
}

void VISCPHAS(int NC, double P, double T, std::span<const double> x, char letter, double& VISC,
              int& ier) {
    ier = 0;
    const int method = state().transport.viscosity_method;
    if (method == 0) return;
    if (is_hydrocarbon_letter(letter)) {
        if (method == 1) CSPVISC(NC, P, T, x, letter, VISC, ier);
    } else if (letter == 'W') {
        double tcond = 0.0, surface = 0.0, cpcv = 0.0, sound = 0.0;
        WATPHASE(P, T, 1, 0, 0, 0, 0, VISC, tcond, surface, cpcv, sound, ier);
    }
}

void TCONPHAS(int NC, double P, double T, std::span<const double> x, char letter, double& TCOND,
              int& ier) {
    ier = 0;
    const int method = state().transport.conductivity_method;
    if (method == 0) return;
    if (is_hydrocarbon_letter(letter)) {
        if (method == 1) CSPTCON(NC, P, T, x, letter, TCOND, ier);
    } else if (letter == 'W') {
        double visc = 0.0, surface = 0.0, cpcv = 0.0, sound = 0.0;
        WATPHASE(P, T, 0, 1, 0, 0, 0, visc, TCOND, surface, cpcv, sound, ier);
    }
}

void WATPHASE(double P, double T, int req_visc, int req_tcond, int req_surface, int req_cpcv,
              int req_sound, double& visc, double& tcond, double& surface, double& cpcv,
              double& sound, int& ier) {
    int word = 0;
    if (req_cpcv != 0 || req_sound != 0) word += kWaterHeatCapacity;
    if (req_visc != 0) word += kWaterViscosity;
    if (req_tcond != 0) word += kWaterConductivity;
    if (req_surface != 0) word += kWaterSurfaceTension;
    ier = 0;

    const WaterProperties w = WATPROP(word, T, P);
    if (w.ier > 0) return;
    // A saturated state gives the saturated liquid's values.
    const std::size_t slot =
        (w.region == kWaterSaturated) ? kWaterLiquidSlot : kWaterOneState;
    if (req_visc != 0) visc = w.visc_cP[slot];
    if (req_tcond != 0) tcond = w.cond_mWmK[slot];
    if (req_surface != 0) surface = w.surface_mNm;
    if (req_cpcv != 0) cpcv = w.cp_cv[slot];
    if (req_sound != 0) sound = w.sound_ms[slot];
}

} // namespace orv::pvt
