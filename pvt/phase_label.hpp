// Phase labelling after a flash and the mixture critical point of the cubic
// equation of state.
//
// PHASLAB names the phases a flash returned (all "H" on entry): a liquid
// whose aqueous-component share exceeds 0.9 is water ("W"), while such a
// phase that is a gas by its own state (steam, a gas that is mostly water)
// is judged as a hydrocarbon phase and so called vapour; two or three
// hydrocarbon phases are ordered by density, densest first; a single
// hydrocarbon phase is liquid or vapour by its reduced volume v/b and, in the
// doubtful band 1.5 <= v/b <= 2.5, by its temperature against the mixture's
// critical temperature.
//
// MIXCRIT computes that critical point by the method of Michelsen and
// Heidemann (AIChE J. 27 (1981) 521) for two-parameter cubics with a Soave
// temperature function, which solves the criticality conditions of
// Heidemann and Khalil (AIChE J. 26 (1980) 769): the Helmholtz energy's
// matrix of second composition derivatives at fixed T and V, Q, is singular
// along the null vector dn, and the cubic form
// C = sum_ijk d3A/(dn_i dn_j dn_k) dn_i dn_j dn_k vanishes. Working
// variables are kappa = v/b and s = sqrt(T), in which
// sqrt(a_i(T)) = a0_i + a1_i s and T Q = C0 + C1 s + C2 s^2 for fixed kappa.
// The first stage leaves out the interaction parameters, so that Q is a
// diagonal plus a low-rank term and its determinant reduces to a 3 x 3 one;
// the second stage, for fluids with interaction parameters, follows the
// full matrix by inverse iteration on the quadratic eigenvalue problem.
//
// Units: T K, P atm; volumes in K/atm as in the equation of state
// (cm3/mol / 82.05); matrices and cubic forms are those of A/R (that is, T
// times the reduced Helmholtz energy A/(RT)) for one mole of mixture.
#pragma once

#include "pvt/eos_state.hpp"

#include <span>

namespace orv::pvt {

// Share above which a phase counts as aqueous.
inline constexpr double kAqueousShare = 0.9;
// Reduced volumes v/b below which a single phase is liquid and above which
// it is vapour.
inline constexpr double kLiquidReducedVolume = 1.5;
inline constexpr double kVapourReducedVolume = 2.5;

// Labels and orders NPH (1..3) phases in place: compositions x_k (NC
// entries), compressibility factors Z_k, phase fractions beta_k and labels.
// Every phase whose density is compared, and a single phase judged by v/b,
// leaves with the cubic's root of lower Gibbs energy as its Z. ier is 0 on
// return: a failed critical-point calculation labels the phase "V".
// Throws std::out_of_range when NC is outside 1..46 or a composition of
// the NPH phases is shorter than NC; an NPH outside 1..3 labels nothing.
void PHASLAB(int NC, double P, double T, int NPH, std::span<double> x1, std::span<double> x2,
             std::span<double> x3, double& Z1, double& Z2, double& Z3, double& beta1,
             double& beta2, double& beta3, char& label1, char& label2, char& label3, int& ier);

// Exchanges label, compressibility factor, phase fraction and the first NC
// entries of the composition of two phases.
void PHSWAP(int NC, char& label_a, double& Z_a, double& beta_a, std::span<double> x_a,
            char& label_b, double& Z_b, double& beta_b, std::span<double> x_b);

// Aqueous share of a composition: the sum of its fractions of water,
// methanol, MEG, DEG, TEG, NaCl and CaCl2 among the first NC components.
double aqueous_share(int NC, std::span<const double> x);

// Mixture critical temperature (K) and pressure (atm) of the composition x
// (NC entries) with the loaded equation of state. status 0 success; 1
// failure, with Tc = Pc = 0. A repeated composition is answered from the
// cache of the EOS state, which every set-up and every failure invalidates.
void MIXCRIT(int NC, std::span<const double> x, double& Tc, double& Pc, int& status);

// ------------------------------------------------ critical-point internals

// The composition-dependent data of one critical-point calculation.
struct CritMixture {
    int NC = 0;
    EosVector x{};   // working composition: zeros raised to 1e-8, normalised
    EosVector b{};   // co-volumes, K/atm
    EosVector a0{};  // sqrt(a_i(T)) = a0_i + a1_i sqrt(T)
    EosVector a1{};
    double bmix = 0.0;    // sum x_i b_i
    double Tc_mean = 0.0; // sum x_i Tc_i of the loaded fluid
    double delta1 = 0.0;
    double delta2 = 0.0;
    bool has_kij = false;  // the fluid has a non-zero interaction parameter
    // Sums of the kij-free first stage.
    double sum_a0 = 0.0;    // sum x a0
    double sum_a1 = 0.0;    // sum x a1
    double sum_b2 = 0.0;    // sum x b^2
    double sum_ba0 = 0.0;   // sum x b a0
    double sum_ba1 = 0.0;   // sum x b a1
    double sum_a0a0 = 0.0;  // sum x a0^2
    double sum_a0a1 = 0.0;  // sum x a0 a1
    double sum_a1a1 = 0.0;  // sum x a1^2
};

// Prepares the working composition (NC entries; a zero fraction counts as
// 1e-8) and the sums from the EOS state. Throws std::out_of_range when NC
// is outside 1..46 or differs from the set-up's component count, or x is
// shorter than NC.
CritMixture CRITPREP(int NC, std::span<const double> x);

// Coefficients of T Q(s) = C0 + C1 s + C2 s^2 at kappa = v/b (NC x NC by
// columns, eos_mat layout), with the interaction parameters when with_kij.
void CRITQMAT(const CritMixture& mix, double kappa, bool with_kij, EosMatrix& C0, EosMatrix& C1,
              EosMatrix& C2);

// T times the cubic form along dn at kappa and s = sqrt(T), and the
// pressure (atm) of the mixture there.
double crit_cubic_form(const CritMixture& mix, double kappa, double s,
                       std::span<const double> dn, bool with_kij);
double crit_pressure(const CritMixture& mix, double kappa, double s, bool with_kij);

// Determinant of the first stage (without interaction parameters): a
// function of s at fixed kappa that vanishes where Q is singular, with the
// null vector of Q there (Euclidean norm 1, sum dn_i a0_i >= 0).
double crit_det(const CritMixture& mix, double kappa, double s, EosVector* dn = nullptr);

// Result of the first stage's root search at one kappa.
struct CritDetResult {
    bool found = false;  // false: the search stalled or left s > 0
    double s = 0.0;      // sqrt(T) where Q is singular; 0 when not found
    EosVector dn{};      // null vector of Q (norm 1, sum dn_i a0_i >= 0)
    double C = 0.0;      // T times the cubic form along dn
    double P = 0.0;      // pressure there, atm
    int iterations = 0;
};
// Newton search on crit_det from s0 with a forward-difference slope of
// increment 1e-6 in s, until the step is below 1e-6 (at most 100 steps).
CritDetResult CRITDET(const CritMixture& mix, double kappa, double s0);

} // namespace orv::pvt
