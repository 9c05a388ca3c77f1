// The equation-of-state record of the PVT package: the parameters of the
// generic two-parameter cubic for the loaded fluid, its interaction
// parameters, volume shifts, ideal-gas heat-capacity coefficients, the
// temperature cache of a(T) and the mixture critical-point cache.
//
// The record is a member of the package state (pvt::state().eos) and is
// filled by EOSPARM; EOSFUG and PHASEOS read it.
//
// Units: the gas constant is factored out of a and b, so b and the volume
// shifts are in K/atm (cm3/mol divided by 82.05) and a/T in K/atm^2 * atm;
// temperatures in K, pressures in atm, critical volumes in cm3/mol.
#pragma once

#include <array>
#include <cstddef>

namespace orv::pvt {

// Capacity of the loaded fluid (the same limit as the loaded-fluid record).
inline constexpr int kEosMaxComponents = 46;

// Number of component pairs i <= j of a full fluid, the length of KPACK.
inline constexpr int kEosPairCount = kEosMaxComponents * (kEosMaxComponents + 1) / 2;

// Element (i, j) of a 46 x 46 matrix held by columns, i and j counted from 1
// (the layout the flash routines use for n dln(phi_i)/dn_j).
constexpr std::size_t eos_mat(int i, int j) {
    return static_cast<std::size_t>(i - 1) +
           static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(kEosMaxComponents);
}

using EosVector = std::array<double, kEosMaxComponents>;
using EosMatrix = std::array<double, kEosMaxComponents * kEosMaxComponents>;

// Reference constants of the hydrate model. They are set with every set-up
// but no calculation of the package reads them yet.
struct HydrateConstants {
    std::array<double, 4> cavity_ratio{};  // structure I small, large; structure II small, large
    std::array<double, 2> dmu0{};          // reference chemical-potential differences / (R T0)
    std::array<double, 3> dh0{};           // enthalpy terms / (R T0) - 39.16 / R
    std::array<double, 3> dv0{};           // volume differences / 82.05783 (K/atm)
};

// Cache of the last successful mixture critical-point calculation; every
// equation-of-state set-up invalidates it.
struct CriticalPointCache {
    bool valid = false;
    EosVector z{};       // composition it belongs to
    double Tc_K = 0.0;
    double Pc_atm = 0.0;
};

struct EosState {
    int NC = 0;           // components set up; 0 until a set-up succeeded
    int model = 0;        // 1 SRK, 2 Peng-Robinson, 3 SRK with water, 4 SRK Huron-Vidal
    int NOKIJ = 0;        // 0: kij from the table and correlation; otherwise all zero
    int factor_flag = 0;  // 1: per-component a and b multipliers are applied

    // Generic cubic: P = T/(v - b) - a/((v + delta1 b)(v + delta2 b)), with
    // delta1 + delta2 = 1 + k and delta1 delta2 = -k.
    double k = 0.0;
    double delta1 = 0.0;
    double delta2 = 0.0;
    double sqrt_omega_a = 0.0;
    double omega_b = 0.0;

    std::array<int, kEosMaxComponents> db_index{};  // database index of each component
    int last_nonhydrocarbon = 0;  // last position with database index <= 10; 0 when none
    int water_position = 0;       // position of water; 0 when absent

    EosVector b{};            // co-volume, K/atm
    EosVector sqrt_ac{};      // sqrt of a at the critical temperature
    EosVector inv_sqrt_Tc{};  // 1/sqrt(Tc)
    EosVector m{};            // slope of the Soave temperature function
    EosVector a0{};           // (1 + m) sqrt(ac): sqrt(a(T)) = a0 + a1 sqrt(T)
    EosVector a1{};           // -m sqrt(ac)/sqrt(Tc)
    EosVector c_shift{};      // volume shift, K/atm
    EosVector Vc{};           // critical volume, cm3/mol
    EosVector sigma_const{};  // surface-tension constant (defined components; 0 otherwise)
    EosVector a_mult{};       // multiplier on a (factor flag 1)
    EosVector b_mult{};       // multiplier on b (factor flag 1)

    EosMatrix kij{};                             // symmetric, zero diagonal (eos_mat layout)
    std::array<double, kEosPairCount> KPACK{};   // kij over pairs i <= j in row order
    int NZLAST = 0;  // position in KPACK of the last non-zero kij; 0 when none
    int KLAST = 0;   // last row below NC holding a non-zero kij; 0 when none

    // Huron-Vidal mixing (model 4): constants of the SRK cubic and pair arrays.
    double hv_delta1 = 0.0;
    double hv_delta2 = 0.0;
    double hv_ddelta = 0.0;  // delta1 - delta2
    double hv_lambda = 0.0;  // ln((1 + delta1)/(1 + delta2))/(delta1 - delta2)
    EosMatrix hv_g0{};       // -(1 - kij) 2 sqrt(bi bj)/(bi + bj)
    std::array<int, kEosMaxComponents * kEosMaxComponents> hv_kind{};  // pair kind
    EosMatrix hv_alpha{};    // non-randomness
    EosMatrix hv_energy{};   // interaction energy, K

    // Ideal-gas heat capacity Cp/R = c1 + c2 T + c3 T^2 + c4 T^3 (T in K).
    std::array<EosVector, 4> cp{};
    // Mole-fraction averages of cp for the mixture last given to IGCPMIX.
    std::array<double, 4> cp_mix{};

    // Temperature cache: s = sqrt(a_i(T)/T) and its first and second
    // temperature derivatives, valid at cached_T_K (0: recompute).
    double cached_T_K = 0.0;
    EosVector s{};
    EosVector ds{};
    EosVector d2s{};

    HydrateConstants hydrate;
    CriticalPointCache critical_point;
};

} // namespace orv::pvt
