// Stability of a phase, or of a set of coexisting phases, against one trial
// phase at given temperature and pressure: minimisation of the modified
// tangent-plane distance tm(W) = 1 + sum_i W_i (ln W_i + ln phi_i(W) - d_i - 1)
// over the trial mole numbers W (Michelsen 1982, "The isothermal flash
// problem. Part I. Stability"). Accelerated successive substitution on ln W
// first, then a trust-region Newton method in alpha_i = 2 sqrt(W_i), where
// the Hessian is close to the identity near a stationary point. The
// reference is unstable when a trial with tm < 0 exists.
//
// Units: T K, P atm. Arrays are counted from 0 and hold at least NC entries.
// The tolerance and iteration limit are those of FlashControl (flash_tol(),
// flash_maxit()), read at every call. How the last call ended is in
// pvt::state().mp.last.stabm.
//
// Bad input (a component count outside 1..46 or other than the one the
// equation of state was set up for, a temperature or pressure that is not
// positive and finite, a trial or reference without a positive finite sum,
// arrays shorter than NC, NREF other than 1 or 2) is refused with
// orv::FatalError naming the routine.
#pragma once

#include <span>

namespace orv::pvt {

// Constants of the test.
inline constexpr double kStabmTrustRadius = 0.25;   // first radius of the Newton stage
inline constexpr double kStabmTrivialDist = 0.1;    // sqrt W within this of sqrt x_ref ...
inline constexpr double kStabmTrivialRatio = 0.8;   // ... and tm/a above this: trivial solution
inline constexpr double kStabmClearlyUnstable = -0.001;  // Newton point below this proves instability
inline constexpr double kStabmLnWFloor = -200.0;    // ln of a zero trial amount
inline constexpr int kStabmPasses = 4;              // passes of the substitution stage
// IMODE of the test that settles only the sign of the minimum tm.
inline constexpr int kStabmSign = 2;
// Mode 2: after an unshifted Newton step whose decrease is within
// kStabmModelAgreement (relative) of the quadratic model's, a tm above
// kStabmSettledRatio times that decrease ends the test as stable.
inline constexpr double kStabmSettledRatio = 10.0;
inline constexpr double kStabmModelAgreement = 0.5;
// Mode 2, in the substitution stage: once the contraction of successive
// steps agrees within kStabmLambdaAgreement (relative) with the pass
// before's and every ln W_i is within kStabmSettledLnW of its limit, a tm
// above kStabmSettledRatio times the decrease still possible ends the test
// as stable.
inline constexpr double kStabmLambdaAgreement = 0.1;
inline constexpr double kStabmSettledLnW = 1.0;

// One substitution: W_i = EXPCLAMP(LNW_i); ln phi(W); LNWNEW_i = d_i -
// ln phi_i; DL = LNWNEW - LNW; SS = sum W_i DL_i^2; DMAX = max |DL_i|;
// TMV = 1 - sum W_i (1 + DL_i), the tm of W.
void TMSUBST(int NC, double T, double P, std::span<const double> LNW, std::span<double> W,
             std::span<double> LNWNEW, std::span<double> DL, std::span<const double> D,
             double& SS, double& DMAX, double& TMV);

// Stability test of the reference phase(s) with ln fugacities D (ln x_i +
// ln phi_i) against the trial amounts W (start on entry, the last point on
// return: the stationary point when converged).
//   IMODE  0 with the early exits of a flash (clearly unstable; trivial
//          solution), 1 run to the minimum (saturation search), 2
//          (kStabmSign) until the sign of the minimum is settled: the
//          trivial-solution exit, a tm below kStabmClearlyUnstable (either
//          stage), and a positive tm that converging substitutions or
//          Newton steps can no longer bring below 0 (kStabmSettledRatio);
//          otherwise to the minimum. Its substitution stage runs all its
//          passes, past an extrapolation that raises tm: the Newton
//          stage's steps in alpha cannot bring back a component whose
//          amount has fallen to nothing, and would stop beside the
//          reference instead of running into it
//   ISTAT  out: 1 stopped as clearly unstable, 2 converged, trivial or
//          (mode 2) settled as stable, 0 otherwise
//   IUNST  out: 1 the reference is unstable against the trial, 0 stable
//   NREF   1 or 2 reference compositions XR1, XR2 for the trivial-solution
//          test (XR2 read only when NREF is 2)
//   TM     out: tm of the last accepted point
//   ITRACE odd: one line per iteration on standard output
void STABM(int NC, int IMODE, int& ISTAT, int& IUNST, int NREF, double T, double P,
           std::span<double> W, std::span<const double> XR1, std::span<const double> XR2,
           std::span<const double> D, double& TM, int ITRACE);

} // namespace orv::pvt
