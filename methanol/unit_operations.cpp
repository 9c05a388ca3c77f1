#include "methanol/unit_operations.hpp"

#include "methanol/component_data.hpp"
#include "methanol/conventions.hpp"
#include "methanol/correlations.hpp"
#include "methanol/srk_flash.hpp"
#include "methanol/state.hpp"
#include "methanol/tubular_reactor.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace orv::methanol {
namespace {

constexpr double kGasConstantSingle = double(8.314f);  // J/(mol K), of c_v = c_p - R
constexpr double kWaterMolarMass = 18.016;             // kg/kmol
constexpr double kStandardP = 1.0;                     // atm
constexpr double kStandardT = 273.15;                  // K
constexpr double kGasConstantLatm = 0.0820562;         // L atm/(mol K)

// Molar heat capacity (J/(mol K)) and enthalpy (J/mol) of a gas.
struct MolarProperties {
    double cp = 0.0;
    double h = 0.0;
};

MolarProperties molar(std::span<const double> y, double T, std::span<const double> COEF,
                      std::span<const double> MW, int NCOEF, int NC) {
    double cpm = 0.0, M = 0.0, hm = 0.0;
    CPMWGASGEN(cpm, M, hm, y, T, MW, COEF, NCOEF, NC);
    return {cpm * M, hm * M};
}

// Whether a stream has a composition at all (an absent stream is all zeros).
bool present(std::span<const double> y, int NC) {
    for (int j = 0; j < NC; ++j)
        if (y[static_cast<std::size_t>(j)] != 0.0) return true;
    return false;
}

// Outlet of two streams with no flow at all: stream 1's fractions, or
// stream 2's when stream 1 is absent.
void empty_outlet(int NC, std::span<const double> y1, std::span<const double> y2, std::span<double> y_out) {
    const std::span<const double> from = present(y1, NC) ? y1 : y2;
    for (int j = 0; j < NC; ++j) y_out[static_cast<std::size_t>(j)] = from[static_cast<std::size_t>(j)];
}

void check_streams(const char* routine, int NC, std::span<const double> y1, std::span<const double> y2,
                   std::span<const double> y_out) {
    if (NC < 1) refuse(routine, "component count " + std::to_string(NC) + " below 1");
    require_size(routine, "stream 1", y1.size(), NC);
    require_size(routine, "stream 2", y2.size(), NC);
    require_size(routine, "the outlet", y_out.size(), NC);
}

} // namespace

void NATURGASS_MIX(std::span<const double> y_ng, double F_ng, std::span<const double> y1, double F1,
                   std::span<const double> y2, double F2, double steam_tph, std::span<double> y_out, double& F_out) {
    require_size("NATURGASS_MIX", "the natural gas", y_ng.size(), 12);
    check_streams("NATURGASS_MIX", kComponents, y1, y2, y_out);
    std::array<double, 12> NG{};
    for (std::size_t i = 0; i < NG.size(); ++i) NG[i] = y_ng[i] * F_ng;
    double S_C = 0.0, S_H = 0.0;
    for (std::size_t k = 1; k <= 5; ++k) {
        const double n = static_cast<double>(k + 1);
        S_C += n * NG[6 + k];
        S_H += (2.0 * n + 1.0) * NG[6 + k];
    }
    const double W = steam_tph * 1000.0 / kWaterMolarMass;
    std::array<double, kComponents> O{};
    for (std::size_t j = 0; j < O.size(); ++j) O[j] = y1[j] * F1 + NG[j] + y2[j] * F2;
    O[kCO - 1] += S_C;
    O[kH2 - 1] += S_H;
    O[kH2O - 1] += W - S_C;
    double total = 0.0;
    for (double o : O) total += o;
    F_out = total;
    if (total == 0.0) {
        empty_outlet(kComponents, y1, y2, y_out);
        return;
    }
    for (std::size_t j = 0; j < O.size(); ++j) y_out[j] = O[j] / total;
}

void GASSMIX(int NC, std::span<const double> y1, double F1, std::span<const double> y2, double F2,
             std::span<double> y_out, double& F_out) {
    check_streams("GASSMIX", NC, y1, y2, y_out);
    F_out = F1 + F2;
    if (F_out == 0.0) {
        empty_outlet(NC, y1, y2, y_out);
        return;
    }
    for (std::size_t j = 0; j < static_cast<std::size_t>(NC); ++j) y_out[j] = (y2[j] * F2 + y1[j] * F1) / F_out;
}

void MIXER2(int& IERR, double& F, std::span<double> y, double& T, double F1, std::span<const double> y1, double T1,
            double F2, std::span<const double> y2, double T2, std::span<const double> CPCOEF,
            std::span<const double> MOLMASS, int NCOEF, int NC) {
    check_streams("MIXER2", NC, y1, y2, y);
    IERR = 0;
    F = F1 + F2;
    if (F == 0.0) {
        empty_outlet(NC, y1, y2, y);
        T = present(y1, NC) ? T1 : T2;
        return;
    }
    const MolarProperties s1 = molar(y1, T1, CPCOEF, MOLMASS, NCOEF, NC);
    const MolarProperties s2 = molar(y2, T2, CPCOEF, MOLMASS, NCOEF, NC);
    for (std::size_t j = 0; j < static_cast<std::size_t>(NC); ++j) y[j] = (y2[j] * F2 + y1[j] * F1) / F;
    const double target = (s2.h * F2 + s1.h * F1) / F;
    T = (F2 * T2 + F1 * T1) / F;
    MolarProperties at = molar(y, T, CPCOEF, MOLMASS, NCOEF, NC);
    for (int it = 1; it <= 10; ++it) {
        const double e0 = std::fabs(at.h - target);
        double dT = (target - at.h) / at.cp;
        at = molar(y, T + dT, CPCOEF, MOLMASS, NCOEF, NC);
        // Damping: halve the step until the enthalpy error does not grow.
        for (int halvings = 0; std::fabs(at.h - target) > e0 && halvings < 200; ++halvings) {
            dT /= 2.0;
            at = molar(y, T + dT, CPCOEF, MOLMASS, NCOEF, NC);
        }
        T += dT;
        if (std::fabs(target - at.h) < 1e-8) return;
    }
    IERR = 401;
}

void KOMPRESSOR(double& T_out, double T_in, double P_out, double P_in, std::span<const double> y,
                std::span<const double> CPCOEF, std::span<const double> MOLMASS, int NCOEF, int NC, double eta) {
    double T_m = T_in;
    for (int pass = 0; pass < 3; ++pass) {
        const double cp = molar(y, T_m, CPCOEF, MOLMASS, NCOEF, NC).cp;
        const double kappa = cp / (cp - kGasConstantSingle);
        T_out = T_in * std::pow(P_out / P_in, (kappa - 1.0) / (kappa * eta));
        T_m = (T_out + T_in) / 2.0;
    }
}

void VVEKSLER2(int& IERR, double& T1_out, double& T2_out, double T1_in, double T2_in, double F1, double F2,
               std::span<const double> y1, std::span<const double> y2, double UA, std::span<const double> CPCOEF,
               std::span<const double> MOLMASS, int NCOEF, int NC) {
    IERR = 0;
    if (F1 == 0.0 || F2 == 0.0) {
        // No heat-capacity rate on one side: the limit of the relation.
        T1_out = F1 == 0.0 ? T2_in : T1_in;
        T2_out = F2 == 0.0 ? T1_in : T2_in;
        return;
    }
    double T_m1 = T1_in, T_m2 = T2_in;
    double prev1 = 1.0e6, prev2 = 1.0e6;
    for (int pass = 1; pass <= 100; ++pass) {
        double cpm = 0.0, M = 0.0, hm = 0.0;
        CPMWGASGEN(cpm, M, hm, y1, T_m1, MOLMASS, CPCOEF, NCOEF, NC);
        const double C1 = cpm * M * F1 / 3.6;
        CPMWGASGEN(cpm, M, hm, y2, T_m2, MOLMASS, CPCOEF, NCOEF, NC);
        const double C2 = cpm * M * F2 / 3.6;
        const double R = C1 / C2;
        const double NTU = UA / C1;
        double eps1 = 0.0;
        if (std::fabs(R - 1.0) <= 1e-8) {
            eps1 = NTU / (NTU + 1.0);
        } else {
            const double e = std::exp(-(1.0 - R) * NTU);
            eps1 = (1.0 - e) / (1.0 - R * e);
        }
        const double eps2 = R * eps1;
        T1_out = T1_in + eps1 * (T2_in - T1_in);
        T2_out = T2_in + eps2 * (T1_in - T2_in);
        if (std::fabs(T1_out - prev1) < 1e-8 && std::fabs(T2_out - prev2) < 1e-8) return;
        prev1 = T1_out;
        prev2 = T2_out;
        T_m1 = (T1_in + T1_out) / 2.0;
        T_m2 = (T2_in + T2_out) / 2.0;
    }
    IERR = 501;
}

void FLASH(std::span<const double> KFACT, std::span<double> x, double& L, std::span<double> y, double& V, double T,
           double P, std::span<const double> z, double F, std::span<const double> PC, std::span<const double> TC,
           std::span<const double> OMEGA, std::span<const double> KIJA, std::span<const double> KIJB,
           std::span<const double> KIJC, int IH2, int ISRK, int NC, int& IERR) {
    if (NC < 1 || NC > kMaxFlashComponents) refuse("FLASH", "component count " + std::to_string(NC) + " outside 1..20");
    require_size("FLASH", "x", x.size(), NC);
    require_size("FLASH", "y", y.size(), NC);
    require_size("FLASH", "z", z.size(), NC);
    IERR = 0;
    std::array<double, kMaxFlashComponents> feed{}, K{}, xw{}, yw{};
    for (std::size_t j = 0; j < static_cast<std::size_t>(NC); ++j) feed[j] = z[j];
    const double pressure = P;
    double beta = 0.0;
    const std::size_t n = static_cast<std::size_t>(NC);
    PTFLASH(KFACT, beta, std::span<double>(K.data(), n), std::span<double>(xw.data(), n),
            std::span<double>(yw.data(), n), std::span<const double>(feed.data(), n), pressure, T, PC, TC, OMEGA, KIJA,
            KIJB, KIJC, IH2, ISRK, NC, IERR);
    if (IERR < 0) return;
    // A feed that stays vapour leaves as it came: a root below B found on
    // the way (for the incipient liquid of the dew-point search) touches
    // no output that carries flow.
    if (IERR > 0 && beta >= 1.0) IERR = 0;
    V = beta * F;
    L = (1.0 - beta) * F;
    for (std::size_t j = 0; j < n; ++j) {
        x[j] = xw[j];
        y[j] = yw[j];
    }
}

void METANOLREAKTOR(std::span<const double> input_param, std::span<const double> gas_comp,
                    std::span<const double> activity_pos, std::span<const double> activity_val,
                    std::span<const double> grid_pos, std::span<double> reactor_profile,
                    std::span<double> model_streams, std::span<double> model_results, int& error_flag) {
    require_size("METANOLREAKTOR", "gas_comp", gas_comp.size(), kComponents);
    require_size("METANOLREAKTOR", "model_results", model_results.size(), 62);
    const ColumnMajor<double> profile_out(reactor_profile, kMaxGridPoints, 12);
    const ColumnMajor<double> streams(model_streams, 25, 11);

    const double n = slot(input_param, 21) * 1000.0 * kStandardP / (kGasConstantLatm * kStandardT);
    const double t_in = slot(input_param, 22);
    MethanolState& s = state();
    s.interp_kind = int_slot(input_param, 7);
    std::array<double, 17> par{};
    for (int k = 0; k < 17; ++k) par[static_cast<std::size_t>(k)] = slot(input_param, 43 + k);
    double T_s = 0.0, h_fg = 0.0;
    if (!STEAM(slot(input_param, 61), T_s, h_fg)) {
        error_flag = kNoBoilingWater;
        return;
    }

    ReactorInput in;
    in.tube_count = int_slot(input_param, 42);
    in.reactor_par = par;
    in.activity_count = int_slot(input_param, 5);
    in.activity_pos = activity_pos;
    in.activity_val = activity_val;
    in.grid_count = int_slot(input_param, 6);
    in.grid_pos = grid_pos;
    in.p_in = slot(input_param, 60);
    in.y_in = gas_comp.first(kComponents);
    in.t_in = t_in;
    in.f_in = n;
    in.t_cool = T_s;
    std::vector<double> profile(kProfileRows * kMaxGridPoints), t_wall(kMaxGridPoints), t_center(kMaxGridPoints),
        q_cool(kMaxGridPoints);
    ReactorOutput out{profile};
    out.error_flag = error_flag;
    WallProfile wall{t_wall, t_center, q_cool};
    REAKTOR(in, out, wall);
    if (out.error_flag < 0) {
        error_flag = ReactorFailureCode(out);
        return;
    }
    const int grid = in.grid_count;  // the reactor checked the counts against the arrays

    // Row 1 the inlet; then one row per grid point.
    profile_out.at1(1, 1) = grid_pos[0];
    profile_out.at1(1, 2) = in.p_in;
    profile_out.at1(1, 3) = t_in - 273.15;
    for (int c = 0; c < 5; ++c) profile_out.at1(1, 4 + c) = gas_comp[static_cast<std::size_t>(c)];
    profile_out.at1(1, 9) = activity_val[0];
    profile_out.at1(1, 10) = t_in - 273.15;
    profile_out.at1(1, 11) = t_in - 273.15;
    const ColumnMajor<double> p(profile, kProfileRows, kMaxGridPoints);
    for (int k = 2; k <= grid; ++k) {
        const std::size_t k0 = static_cast<std::size_t>(k - 1);
        profile_out.at1(k, 1) = grid_pos[k0];
        profile_out.at1(k, 2) = p.at1(1, k);
        profile_out.at1(k, 3) = p.at1(7, k);
        for (int c = 0; c < 5; ++c) profile_out.at1(k, 4 + c) = p.at1(2 + c, k);
        profile_out.at1(k, 9) = p.at1(8, k);
        profile_out.at1(k, 10) = t_wall[k0];
        profile_out.at1(k, 11) = t_center[k0];
        profile_out.at1(k, 12) = q_cool[k0];
    }

    streams.at1(12, 1) = in.p_in;
    streams.at1(12, 2) = t_in - 273.15;
    streams.at1(12, 4) = n;
    for (int c = 0; c < kComponents; ++c) streams.at1(12, 5 + c) = gas_comp[static_cast<std::size_t>(c)];
    streams.at1(13, 1) = out.p_out;
    streams.at1(13, 2) = out.t_out - 273.15;
    streams.at1(13, 4) = out.f_out;
    for (int c = 0; c < kComponents; ++c) streams.at1(13, 5 + c) = out.y_out[static_cast<std::size_t>(c)];

    double S1 = 0.0, S2 = 0.0;
    DAMPPROD(t_in, n, gas_comp.first(kComponents), out.t_out, out.f_out, out.y_out, h_fg, HFORM(), CPCOEF_block(), 4,
             S1, S2);
    at1(model_results, 61) = T_s - 273.15;
    at1(model_results, 62) = S1;
}

} // namespace orv::methanol
