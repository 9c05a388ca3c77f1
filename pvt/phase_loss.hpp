// Check of a two-phase flash answer against a third phase. The two-phase
// flash holds at most a liquid and a vapour; a fluid with free water beside
// oil and gas, with two hydrocarbon liquids, or with a dense methane-rich
// phase between a liquid and a vapour, loses one of its phases there. The
// answer's phases share one tangent plane; a trial phase below that plane
// (the check of answer_check.hpp, Michelsen 1982) proves the answer
// unstable. Only then is the three-phase split of the same feed at the same
// temperature and pressure computed, to say how much the answer has lost:
// the share of the feed's mass in the smallest of its three phases. The
// multiphase flash's three-phase solver starts from what the check knows
// (the last split it found, where the state lies near it; the answer's
// phases beside the trial phase), and a start counts only where it
// converges to three phases of lower Gibbs energy than the answer; otherwise
// the multiphase flash splits the feed from scratch.
//
// Units: P atm, T K, compositions as mole fractions; arrays by columns of
// NMX entries, as FLASHDRV returns them.
#pragma once

#include "pvt/state.hpp"

#include <array>
#include <span>

namespace orv::pvt {

// A third phase that the two-phase answer misses, as the check found it.
struct PhaseLoss {
    bool unstable = false;   // a trial phase proved the answer unstable
    int phases = 0;          // phases of the multiphase split (0: not computed, or it failed)
    double smallest_mass_fraction = 0.0;  // of the feed, in the split's smallest phase; 0 below three
                                          // phases; the bound where the split was not run
    // What kind of phase the trial that proved it is: kLostLiquid (a
    // liquid-like hydrocarbon phase), kLostVapour or kLostWater (an
    // aqueous-rich phase); 0 when the answer is stable.
    int lost_phase = 0;
};
inline constexpr int kLostLiquid = 1;
inline constexpr int kLostVapour = 2;
inline constexpr int kLostWater = 3;

// Whether a trial phase proves the phases of a two-phase answer unstable:
// NPH phases (2; any other count is not tested) of fractions BETA and
// compositions X at T and P, of the feed Z (NC entries). The tangent plane
// is that of the answer, so a trial of the answer's own phases is the
// trivial solution, not instability. When W is given (NC entries), it
// receives the trial amounts of the trial that proved it.
bool third_phase_unstable(int NC, double P, double T, std::span<const double> Z, int NPH,
                          std::span<const double, 3> BETA, std::span<const double, NMX * 3> X,
                          std::span<double> W = {});

// An upper bound of the feed's mass share in a lost phase whose trial
// amounts W show it made of aqueous-type components (at least 90 % of its
// mass): such a phase holds at most the feed's aqueous-type mass over half
// its own aqueous-type share. Infinity for any other trial phase, for which
// no bound is known.
double aqueous_phase_share_bound(int NC, std::span<const double> Z, std::span<const double> W);

// The mass share of the feed Z in the smallest phase of its multiphase
// split at T and P; phases receives the split's phase count (0 when the
// multiphase flash failed), and the share is 0 unless it found three.
double smallest_multiphase_share(int NC, double P, double T, std::span<const double> Z, int& phases);

// The mass share of the feed Z in the smallest phase of its three-phase
// split at T and P by the multiphase flash's three-phase solver (FLASH3M),
// started from the two-phase answer (fractions BETA and compositions X of
// its two phases) with the trial amounts W that proved it unstable as a
// third phase of fraction 0. phases receives 3 where that converged to
// three phases of lower Gibbs energy than the answer, else 0 (the share 0
// then); nothing falls back to the multiphase flash here.
double warm_multiphase_share(int NC, double P, double T, std::span<const double> Z,
                             std::span<const double, 3> BETA, std::span<const double, NMX * 3> X,
                             std::span<const double> W, int& phases);

// The package entry: the check of a two-phase answer (as FLASHDRV returned
// it: NPH, BETA by position, X) of the feed Z at T and P. Nothing is tested
// under the multiphase flash kind, whose answers hold every phase. SHARE is
// the mass share of the feed from which a lost phase matters to the caller:
// where the bound of an aqueous lost phase lies below it, the multiphase
// split is not run (phases 0, smallest_mass_fraction the bound), so a fluid
// with a trace of free water pays only the stability test. Otherwise the
// split comes from the three-phase solver, started from the last split of
// the check (state().phase_loss) where the state lies near it, then as
// warm_multiphase_share starts it, and from the multiphase flash from
// scratch (smallest_multiphase_share) where neither start converges to
// three phases of lower Gibbs energy than the answer; a three-phase split
// found becomes the last split. IER 0;
// kEntryFailed with the message for input the routines refuse.
void PHASLOSS(int NC, double P, double T, std::span<const double> Z, int NPH,
              std::span<const double, 3> BETA, std::span<const double, NMX * 3> X, double SHARE,
              PhaseLoss& loss, int& IER);

} // namespace orv::pvt
