// Two- and three-phase equilibrium at given temperature and pressure from
// starting compositions: successive substitution on the K-value logarithms
// with dominant-eigenvalue extrapolation, then, where that does not meet the
// tolerance, a trust-region Newton minimisation of the Gibbs energy over the
// phase mole numbers (Michelsen 1982, "The isothermal flash problem. Part
// II. Phase-split calculation"; Michelsen and Mollerup 2007, ch. 10-11). The
// three-phase solver also finds a phase that vanishes and reports its slot.
// Gibbs energies are reduced by RT and per mole of feed.
//
// Units: T K, P atm, compositions as mole fractions; slot amounts as mole
// numbers per mole of feed. Arrays are counted from 0 and hold at least NC
// entries; LNK arrays are (46, 2) by columns (entry (i, k) at i + 46 k);
// slot-amount arrays (3, NC) by columns (entry (slot j, component i) at
// j + 3 i); the three-phase Hessian is 92 x 92 by columns (mp_mat). The feed
// ZN is normalised; D holds the feed's ln fugacities ln z_i + ln phi_i(z).
//
// The tolerance and iteration limit are those of FlashControl (flash_tol(),
// flash_maxit()), read at every call. Work areas and the outcome record
// live in pvt::state().mp.
//
// Bad input (a component count outside 1..46 or other than the one the
// equation of state was set up for, a temperature or pressure that is not
// positive and finite, a feed or phase without a positive finite sum,
// arrays shorter than NC) is refused with orv::FatalError naming the
// routine.
#pragma once

#include "pvt/mp_state.hpp"

#include <span>

namespace orv::pvt {

// Constants of the solvers.
// Accepted rise of G (besides at most kGibbsSlackRelative of its terms, tp_flash.hpp).
inline constexpr double kMpGibbsSlack = 1e-10;
inline constexpr double kMpRoundingLevel = 1e-12;  // relative rounding level of G
inline constexpr double kMpAmountFloor = 1e-300;  // amounts in the three-phase Hessian
inline constexpr double kMpCurvedUpdate = -0.7;   // relative change that switches to the curved update
inline constexpr double kGibbs3mTrustRadius = 0.2;
// A slot whose total the curved update would drive to zero while it holds
// more than this of the feed is halved instead: a step from a start far from
// the solution can point a phase that is present out of existence, and the
// Gibbs energy the others gain on the way hides the loss. A slot that is
// truly vanishing falls below the mark in a few halvings and goes then.
inline constexpr double kMpVanishTotal = 1e-3;
inline constexpr int kAccel2mPasses = 3;
inline constexpr int kAccel3mPasses = 4;

// Two-phase equilibrium from the slot compositions X1, X2 (in/out): BP
// receives the phase fractions of slots 1 and 2. IER is always 0; whether
// the result met the tolerance is in state().mp.last.flash2m.converged.
// When the K-values reached give one phase (a fraction of 0 or 1), the
// absent slot holds the incipient phase, normalised.
void FLASH2M(int NC, double T, double P, std::span<const double> ZN, std::span<const double> D,
             std::span<double> X1, std::span<double> X2, std::span<double> BP, int ITRACE,
             int& IER);

// Accelerated substitution (at most three passes of three substitutions and
// one extrapolation) on LNK = ln(x_i2/x_i1); B the fraction of slot 2 of the
// last split, CONV the last largest change, G the last Gibbs energy. IER 0
// converged, 1 not (LNK then holds the last accepted values).
void ACCEL2M(int NC, double T, double P, std::span<const double> ZN, std::span<double> X1,
             std::span<double> X2, std::span<double> LNK, std::span<double> LNKNEW, double& B,
             double& CONV, std::span<const double> D, double& G, int ITRACE, int& IER);

// One substitution: Rachford-Rice split of ZN at LNK into X1, X2 (B the
// fraction of X2; components with |ln K| above 200 split at their own
// K-value, not RACHRICE's clamped one), new K-values LNKNEW, their changes
// DLNK, SS = sum z_i DLNK_i^2, DMAX = max |DLNK_i| with each change in units
// of max(1, |ln phi|) of the two slots, the slot terms G1, G2 = sum x_i
// (ln x_i + ln phi_i - d_i) and G = (1 - B) G1 + B G2.
void SUBST2M(int NC, double T, double P, std::span<double> X1, std::span<double> X2,
             std::span<const double> ZN, std::span<const double> LNK, std::span<double> LNKNEW,
             double& B, std::span<double> DLNK, double& SS, double& DMAX,
             std::span<const double> D, double& G1, double& G2, double& G);

// Newton minimisation of the Gibbs energy over the slot-2 amounts N2 (N1 =
// ZN - N2), both in/out. IER is always 0: at the iteration limit the last
// accepted point stands (state().mp.last.gibbs2m says how it ended). The
// convergence test and the trust-radius ratio are those of GIBBS3M.
void GIBBS2M(int NC, int& IER, double T, double P, std::span<double> N1, std::span<double> N2,
             std::span<const double> ZN, double G0, int ITRACE);

// Three-phase equilibrium from the slot compositions X1, X2, X3 and
// fractions BETA (all in/out). IER 0 converged; k (1..3) slot k vanished
// (BETA(k) = 0; the other two slots hold their compositions and fractions);
// -1 failed (X and BETA as the substitution left them).
void FLASH3M(int NC, double T, double P, std::span<const double> ZN, std::span<const double> D,
             std::span<double> X1, std::span<double> X2, std::span<double> X3,
             std::span<double> BETA, int ITRACE, int& IER);

// Accelerated substitution on the 2 NC values of LNK (at most four passes).
// IER 0 converged, -1 not.
void ACCEL3M(int NC, double T, double P, std::span<const double> ZN, std::span<double> X1,
             std::span<double> X2, std::span<double> X3, std::span<double> LNK,
             std::span<double> LNKNEW, std::span<double> BETA, double& CONV,
             std::span<const double> D, double& G, int ITRACE, int& IER);

// One three-phase substitution: MPCOMP split at LNK (BETA in/out), new
// K-values, their changes DLNK (46 x 2), SS, DMAX, the slot terms GJ(3) and
// G = sum_j beta_j GJ_j. DMAX is the largest change, each measured in units
// of max(1, |ln phi|) of the two slots it compares (mpeval::in_lnphi_units),
// so that a component whose ln phi runs to hundreds does not hold the test
// below its rounding error.
void SUBST3M(int NC, double T, double P, std::span<double> X1, std::span<double> X2,
             std::span<double> X3, std::span<const double> ZN, std::span<const double> LNK,
             std::span<double> LNKNEW, std::span<double> BETA, std::span<double> DLNK,
             double& SS, double& DMAX, std::span<const double> D, std::span<double> GJ,
             double& G);

// Newton minimisation over two mole numbers per component (the third is the
// feed minus them). IER 0 converged, k (1..3) slot k vanished, -1 failed
// (iteration limit, or a step that never lowered G). Converged when every
// gradient, in units of max(1, |ln phi|) of the two slots it compares, is
// below the tolerance; a predicted change of G within the rounding level of
// its terms leaves the trust radius as a ratio of 1 would.
void GIBBS3M(int NC, double T, double P, std::span<const double> ZN, double G0,
             std::span<double> N1, std::span<double> N2, std::span<double> N3, int& IER,
             int ITRACE);

// Slot totals NSUM(3), the reference slot IREF(NC) of each component (1..3:
// its largest amount, ties kept in the lower slot) and the scales SCALE(2
// NC) of the variables: variable i (i < NC) and NC + i are the amounts of
// component i in slots (3, 2) for reference 1, (1, 3) for 2, (1, 2) for 3;
// the scale of n_ij is sqrt(1/n_ij + 1/n_i,ref).
void REFPH3(int NC, std::span<double> NSUM, std::span<const double> N1,
            std::span<const double> N2, std::span<const double> N3, std::span<double> SCALE,
            std::span<int> IREF);

// Gradient G(2 NC) of the Gibbs energy in the variables of REFPH3:
// lnf_ij - lnf_i,ref.
void GRAD3(int NC, std::span<const double> LNF1, std::span<const double> LNF2,
           std::span<const double> LNF3, std::span<const int> IREF, std::span<double> G);

// Hessian H (92 x 92) of the Gibbs energy in the variables of REFPH3 from
// the slot matrices delta_ik/n_ij + (Phi_j,ik - 1)/N_j (PHIj 46 x 46).
void HESS3(int NC, std::span<const double> NSUM, std::span<const double> N1,
           std::span<const double> N2, std::span<const double> N3,
           std::span<const double> PHI1, std::span<const double> PHI2,
           std::span<const double> PHI3, std::span<const int> IREF, std::span<double> H);

// Changes DN (3 x NC) of all slots from the variable changes DV (2 NC); the
// reference slot changes by minus the sum of the other two.
void DELTA3(int NC, std::span<const int> IREF, std::span<const double> DV,
            std::span<double> DN);

// New amounts NNEW = NOLD + DN, or with FLAG the curved update along which
// a slot total driven to zero vanishes exactly; IVANISH that slot (1..3) or
// 0.
void UPDATE3(int NC, std::span<const double> ZN, std::span<const int> IREF,
             std::span<const double> NOLD, std::span<const double> DN, bool FLAG,
             std::span<double> NNEW, int& IVANISH);

// B := A (N entries).
void VCOPY(int N, std::span<const double> A, std::span<double> B);

} // namespace orv::pvt
