// Multiphase PH and PS flash: the temperature at which the multiphase PT
// flash (pvt/mp_flash.hpp) meets a given enthalpy or entropy at given
// pressure. A secant search with bracketing runs in two stages, first on an
// ideal-solution three-phase split (Wilson K-values and latent heats), then
// on the rigorous flash, each stage starting where the previous one ended.
// Where the rigorous secant search gives up (a kept phase set that misleads
// it, a PT flash that fails on its way, its evaluations used up), a
// bracketed search on the PT flash from scratch alone (Brent 1973) finds
// the answer wherever that flash succeeds at it. Where that bracket closes
// on the temperature short of the target (a nearly pure component at its
// boiling point, the vapour share climbing from 0 to 1 within a fraction of
// a millikelvin), the answer is the blend of the states at its two ends
// that meets the target.
//
// Units: T K, P atm, H/R in K, S/R dimensionless, V/R in K/atm. Slot arrays
// are (46, 3) by columns as in pvt/mp_flash.hpp. The outcome of the last
// search (evaluations per stage) is in pvt::state().mp.hs_last.
#pragma once

#include "pvt/hs_flash.hpp"

#include <span>

namespace orv::pvt {

// Limits of the temperature search.
inline constexpr int kHsLoopEvaluations = 15;    // per stage
inline constexpr double kHsLoopTmin = 100.0;     // K
// K, the hottest stream the flowsheet accepts, as in the two-phase search.
inline constexpr double kHsLoopTmax = kHsPtSearchMax_K;
inline constexpr double kHsLoopStart = 300.0;    // K, the start of every search
inline constexpr double kHsLoopFirstDown = 0.9;  // first move when H (S) is at or below the target
inline constexpr double kHsLoopFirstUp = 1.1;    // ... and above it
inline constexpr double kHsLoopMaxStep = 0.15;   // largest secant move relative to T
inline constexpr double kHsLoopTolCap = 1e-4;    // loosest relative convergence
// Relative stop test of the ideal-solution stage, whose result is only the
// start of the rigorous stage.
inline constexpr double kHsEstimateTol = 1e-2;
// Checks of a converged search by the PT flash from scratch that may fail
// (each restarts the search) before the flash reports failure.
inline constexpr int kHsLoopMaxFailedChecks = 2;
// The bracketed stage, where the secant stage on the rigorous flash gives
// up: evaluations of the PT flash from scratch at most; where the flash
// fails, temperatures aside on either side, the first kHsBracketAside_K
// away, each further one four times as far; the bounds of its first step.
inline constexpr int kHsBracketEvaluations = 80;
inline constexpr int kHsBracketAsideLevels = 4;
inline constexpr double kHsBracketAside_K = 0.05;
inline constexpr double kHsBracketFirstStep_K = 0.5;
inline constexpr double kHsBracketMaxFirstStep_K = 50.0;
// Where a step's end fails, the stage halves back towards its last point
// until the flash evaluates or the two lie within this of each other.
inline constexpr double kHsBracketBandEdge_K = 0.02;
// Wilson's constant of the K-value and latent-heat estimates.
inline constexpr double kWilsonConstant = 5.373;

// Specification of HSLOOPM.
inline constexpr int kHsEnthalpy = 1;
inline constexpr int kHsEntropy = 2;

// The PH entry: T (out) at which the multiphase flash of Z at P has the
// enthalpy H/R; with the volume-shift density method the target is raised
// by P sum z_i c_i. The search always starts at 300 K. Outputs as TPFLASHM
// fills them; IER 1 when the search failed, and nothing is written then
// (T included).
void PHFLASHM(int NC, std::span<const double> Z, std::span<double> X1, std::span<double> X2,
              std::span<double> X3, double P, double H, double& T, double& ZF1, double& ZF2,
              double& ZF3, double& BETA1, double& BETA2, int& NPH, int& IER);

// The PS entry: as PHFLASHM for the entropy S/R (never corrected); S
// receives the entropy of the final state.
void PSFLASHM(int NC, std::span<const double> Z, std::span<double> X1, std::span<double> X2,
              std::span<double> X3, double P, double& S, double& T, double& ZF1, double& ZF2,
              double& ZF3, double& BETA1, double& BETA2, int& NPH, int& IER);

// The search: T (in/out) at which H (ISPEC 1) or S (ISPEC 2) equals TARGET.
// X (46 x 3), BETA, ITYPE, ZFAC (3 each) receive the state of the last
// evaluation, H, V, S its properties. NPH 0 one phase, else 2 or 3. IFAIL 1
// and IER -1: no temperature within [100, 1500] K was found where the PT
// flash meets the target (or the bracketed stage used up its evaluations).
void HSLOOPM(int NC, int ISPEC, double TARGET, double& T, double P, std::span<const double> Z,
             std::span<double> BETA, std::span<double> X, std::span<int> ITYPE,
             std::span<double> ZFAC, int& NPH, int& IER, int ITRACE, double& H, double& V,
             double& S, int& IFAIL);

// Ideal-solution three-phase split of Z at T, P (K-values from LNPHIEST,
// split by MPCOMP from start_fractions) with its H, S, V (IDEALHSV).
void IDEALSPLIT(int NC, double T, double P, std::span<const double> Z, std::span<double> X,
                std::span<double> BETA, double& H, double& S, double& V);

// Ideal-solution H, S, V of a split of the normalised feed ZN: the ideal gas
// of the feed, the slot-1 and slot-3 liquids with Wilson latent heats and
// ideal mixing, only the vapour slot 2 with volume.
void IDEALHSV(int NC, double T, double P, std::span<const double> ZN,
              std::span<const double> BETA, std::span<const double> X, double& H, double& S,
              double& V);

// Wilson ln K of every component in slots 1 (L1) and 3 (L3), a component
// not of its slot's type suppressed by +10, and Q = -5.373 (1 + w) Tc, the
// Wilson latent heat over R.
void WILSONLK(int NC, double T, double P, std::span<double> L1, std::span<double> L3,
              std::span<double> Q);

} // namespace orv::pvt
