// Two-phase flash at given pressure and enthalpy (PH) or entropy (PS).
//
// The flash first finds the temperature at which the feed as one phase meets
// the specification (a safeguarded secant search that also locates a switch
// between the liquid-like and the vapour-like root of the cubic). Where the
// feed is unstable there (tangent-plane test, Michelsen 1982), or the
// specification falls on a root switch, it refines K-values and temperature
// by an inside-out iteration (Boston and Britt 1978) and finishes with a
// Newton iteration on ln K and T together (Michelsen 1987, "Multiphase
// isenthalpic and isentropic flash algorithms"), whose Jacobian is rebuilt
// only while the error falls slowly. Where no one-phase temperature exists
// (a liquid and free water hold less enthalpy than the feed as one phase
// at any temperature), or the iteration fails, the temperature is searched
// on the PT flash's answers alone (bracket, then regula falsi); where that
// bracket closes on the temperature short of the specification (a
// component with no more than traces beside it, boiling within a band the
// PT flash barely resolves), the answer is the blend of the answers at its
// two ends. A feed of one component at its saturation temperature is split
// by the lever rule.
//
// Units as in the rest of the package: P atm, T K, enthalpy as H/R in K,
// entropy as S/R. The enthalpy of a phase is H^R + H0 - P sum x_i c_i (volume
// shifts c_i, ideal gas relative to 273.15 K) and its entropy
// S^R + S0 - ln P - sum x_i ln x_i, the definitions of the package's caloric
// properties. Flash settings TOL and MAXIT come from pvt::state().flash
// (flash_tol(), flash_maxit()); work areas and the outcome record live in
// pvt::state().hs_flash. Every routine that reads the state has a form taking
// a FlashContext first (flash_context.hpp) that reads only the context.
#pragma once

#include "pvt/flash_context.hpp"
#include "pvt/hs_flash_state.hpp"

#include <span>

namespace orv::pvt {

// Constants of the flash.
inline constexpr double kHsStartTemperature = 300.0;  // K, start of every temperature search
inline constexpr double kHsKinitFactor = 5.42;        // ln K = ln(Pc/P) + 5.42 (1 - Tc/T)
// Bounds of the temperature search: a specification that the one-phase feed
// does not meet between these temperatures is refused as not converged.
// Below 50 K the cubic and the ideal-gas polynomials are far outside their
// range; above, the search stops where the mixture's ideal-gas heat
// capacity polynomial turns non-positive (enthalpy and entropy would no
// longer rise with temperature, so a specification could be met twice).
inline constexpr double kHsMinTemperature = 50.0;     // K
inline constexpr double kHsMaxTemperature = 10000.0;  // K
inline constexpr double kHsCpScanStep = 50.0;         // K, scan of the heat-capacity polynomial
// A PH or PS result stands only when the PT flash at its temperature meets
// the specification to within this temperature equivalent (the residual
// divided by the heat capacity of the phases at fixed split).
inline constexpr double kHsVerifyTol_K = 1e-6;
// The search on the PT flash's answers where they lack a third phase: its
// temperature range (K; up to the hottest stream the flowsheet accepts),
// first step (K, from the residual over its rate, within these bounds) and
// the PT flashes it may spend.
inline constexpr double kHsPtSearchMin_K = 100.0;
inline constexpr double kHsPtSearchMax_K = 1500.0;
inline constexpr double kHsPtSearchFirstStep_K = 1.0;
inline constexpr double kHsPtSearchMaxFirstStep_K = 50.0;
inline constexpr int kHsPtSearchEvaluations = 80;
// A bracket of the search narrower than this (K) whose ends both miss the
// specification holds a jump of the answers, not a temperature.
inline constexpr double kHsPtSearchJump_K = 1e-9;
// The answers at the two ends of such a bracket are blended only where the
// compositions of their sides agree to within this (mole fraction), and,
// both the feed as one phase, where their roots differ by more than this in
// ln Z.
inline constexpr double kHsBlendGap = 1e-6;
inline constexpr double kHsBlendRootGap = 1e-3;
// Regula falsi steps on the weight of a blend whose residual bends away from
// the linear weight.
inline constexpr int kHsBlendIterations = 30;
// A two-phase result of a fluid without aqueous components whose phases
// have equal fugacities to within this (in ln f) and a positive definite
// Gibbs-energy Hessian is the PT flash's equilibrium at its temperature as
// it stands; otherwise the PT flash's Newton correction checks it.
inline constexpr double kHsEquilibriumTol = 1e-11;
inline constexpr int kHsTsingleMaxEvaluations = 200;
// Newton iterations without a smaller error after which the two-phase
// iteration counts as swinging (near a critical point) and the temperature
// is searched on the PT flash's answers from its best iterate. Away from
// critical points its error falls at every iteration.
inline constexpr int kHsNewtonSwings = 10;
// Message of a Newton iteration that used its iteration limit.
inline constexpr const char* kHsMaxitMessage = " MAX. NUMBER OF ITERATIONS IN FLASH EXCEEDED.";

// Specification kinds of the helpers (HSFLASH2 takes MODE = kind + 1).
inline constexpr int kSpecEnthalpy = 1;
inline constexpr int kSpecEntropy = 2;

// PH (MODE 2) or PS (MODE 3) flash of the feed z (NC components; normalised
// in place to unit sum) at pressure P (atm) and specification spec: H/R in K
// for PH, S/R for PS. P_unused is an extra pressure argument these modes do
// not read. Results: T (the value passed in is not read), x phase 1 and y
// phase 2 with compressibility factors ZL and ZV, beta the fraction of phase
// 2, nphase 1 or 2. Two phases: phase 1 is the one with the smaller
// compressibility factor; a single component (or a feed holding only one
// component) gives x = y = z and beta by the
// lever rule between its two roots. One phase: x = z, beta = 0, ZL the feed's
// factor. IER 0 on success; 1 when the flash did not converge (iteration
// limit, with the message on the package's print channel; no temperature
// found, by the one-phase search or on the PT flash's answers; Newton
// breakdown; a Newton iteration that swings, where the search on the PT
// flash's answers from its best iterate fails too): x, y, beta and T then
// hold the last iterate and
// state().hs_flash.last tells which. No array entry beyond NC is
// written.
// Throws orv::FatalError for a MODE other than 2 or 3, a component count that
// does not match the equation of state, a pressure that is not positive, a
// specification that is not finite, or a feed that is not finite and
// non-negative with a positive sum; std::out_of_range when an array is
// shorter than NC.
void HSFLASH2(int MODE, int NC, std::span<double> z, std::span<double> x, std::span<double> y,
              double& T, double P, double spec, double P_unused, double& ZL, double& ZV,
              double& beta, int& nphase, int& IER);
// The same on the given context (the entry above hands it the package state's).
void HSFLASH2(const FlashContext& ctx, int MODE, int NC, std::span<double> z,
              std::span<double> x, std::span<double> y, double& T, double P, double spec,
              double P_unused, double& ZL, double& ZV, double& beta, int& nphase, int& IER);

// Temperature at which the feed z as one phase (root of lower Gibbs energy)
// meets the working target R: for PH (kind 1) H^R + H0 = R, for PS (kind 2)
// S^R + S0 - sum z_i ln z_i = R + ln P (ln P is added to R here). Starts at
// 300 K, doubles or halves T until the target is bracketed, then takes secant
// steps, bisection where a step leaves the bracket, and, where the curve
// bends sharply within 2 K between two roots, steps on the Gibbs-energy
// difference of the roots to the switch temperature (indicator 2; indicator
// 1 for a smooth solution). Sets up the ideal-gas mixture data for z.
// Returns false when no bracket exists within [1, 10000] K or the search did
// not settle within its evaluation limit; T then holds the last temperature.
bool TSINGLE(int kind, int NC, int& indicator, double& T, double P, std::span<const double> z,
             double& target);
bool TSINGLE(const FlashContext& ctx, int kind, int NC, int& indicator, double& T, double P,
             std::span<const double> z, double& target);

// Stability of the feed z at T and P (tangent-plane test from a liquid-like
// and a vapour-like trial, quasi-Newton in alpha = 2 sqrt(W)). ZF receives
// the feed's compressibility factor. One phase: nphase 1, lnK untouched.
// Unstable: nphase 2 and lnK (NC entries) start K-values refined by
// accelerated substitution. A single component (or a feed holding only one)
// is always reported stable.
void HSSTAB(int NC, double P, double T, std::span<const double> z, std::span<double> lnK,
            double& ZF, int& nphase);
void HSSTAB(const FlashContext& ctx, int NC, double P, double T, std::span<const double> z,
            std::span<double> lnK, double& ZF, int& nphase);

// Inside-out refinement of lnK (NC + 1 entries: ln K_i, then T) and T for the
// working target of TSINGLE: two passes of five outer evaluations, each
// followed by a Newton iteration on beta and 1/T against a model with
// constant partial enthalpies, extrapolated over the last four evaluations.
void HSINIT(int kind, int NC, std::span<const double> z, std::span<double> lnK, double& T,
            double P, double target);
void HSINIT(const FlashContext& ctx, int kind, int NC, std::span<const double> z,
            std::span<double> lnK, double& T, double P, double target);

// K_i = (Pc_i/P) exp(5.42 (1 - Tc_i/T)) (exponent clamped), with
// zK_i = z_i/K_i (liquid-like trial) and Kz_i = K_i z_i (vapour-like trial).
void KINIT(int NC, double P, double T, std::span<const double> z, std::span<double> zK,
           std::span<double> Kz);
void KINIT(const FlashContext& ctx, int NC, double P, double T, std::span<const double> z,
           std::span<double> zK, std::span<double> Kz);

// Quasi-Newton increment u = H g with H the BFGS update of the identity by
// the step dalpha and the gradient change dg (variant 2, the only one built;
// the matrix is not read). Where dalpha^T dg is zero the increment is g.
// Throws std::invalid_argument for another variant.
void QNUPDATE(int N, std::span<const double> matrix, std::span<const double> dg,
              std::span<const double> dalpha, std::span<const double> g, std::span<double> u,
              int variant);

// Extrapolation of a linearly converging sequence from its last M iterates
// h_1..h_M (N values each, iterate a at history[(a - 1) N ...]): the
// combination of the differences that is smallest in the norm weighted by w
// gives the new h_M. Leaves the iterates unchanged when the next-to-last
// difference has vanished or the combination is degenerate. Throws
// std::invalid_argument for M outside 3..8 or N < 1 and std::out_of_range
// when history or w is too short.
void SSACCEL(int M, int N, std::span<double> history, std::span<const double> w);

} // namespace orv::pvt
