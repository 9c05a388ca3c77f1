// The stages of the two-phase PT flash's stability analysis and split
// (TPFLSTAB), one function per stage, each working on the run record below.
// TPFLSTAB calls them in order; they are declared here so that a stage and
// its fallbacks can be run alone from a record put together by hand. A run
// reads its settings, the fluid and the equation of state from its context
// (flash_context.hpp) only, and records its outcome in the context's record.
#pragma once

#include "pvt/flash_context.hpp"

#include <algorithm>
#include <limits>
#include <span>

namespace orv::pvt::tpstage {

// Where the stages go next.
enum class TpNext { kStability, kUnstable, kAccelerate, kFinal, kDone };

// The working record of one TPFLSTAB call: the caller's arrays and results,
// the feed data of stage 2 and what the substitution passes hand on.
struct TpRun {
    TpRun(const FlashContext& context, int nc, double t, double p, std::span<const double> feed,
          std::span<double> xs, std::span<double> ys, std::span<double> lnk, double& b,
          double& zf, double& zl, double& zv, bool diag)
        : ctx(context), NC(nc), T(t), P(p), z(feed), x(xs), y(ys), lnK(lnk), beta(b), ZF(zf),
          ZL(zl), ZV(zv), out(context.tp.last), diagnostics(diag), tol(context.tol) {}

    const FlashContext& ctx;
    const int NC;
    const double T;
    const double P;
    std::span<const double> z;
    std::span<double> x;
    std::span<double> y;
    std::span<double> lnK;
    double& beta;
    double& ZF;
    double& ZL;
    double& ZV;
    TpFlashOutcome& out;
    const bool diagnostics;
    const double tol;

    // Stage 2: the feed.
    EosVector lnphi_z{};
    EosVector d{};
    EosVector wilson{};
    double gF = 0.0;
    double v_over_b = 0.0;

    // The last substitution pass.
    EosVector lnK_new{};
    EosVector dlnK{};
    double S = 0.0;
    double D = 1.0;
    double tpd_x = 0.0;
    double tpd_y = 0.0;
    double dG = 0.0;
    double last_beta = 0.0;  // vapour fraction of the last substitution pass
    // The K-values of the two-phase pass with the lowest Gibbs energy so far:
    // a split to fall back on should the substitution drift to one phase.
    EosVector best_lnK{};
    double best_dG = 0.0;
    // The change of dG over the last pass (infinite before the second).
    double dG_change = std::numeric_limits<double>::infinity();
    // A split sought only to see whether it lowers the Gibbs energy below
    // this (a candidate answer against the one it would replace) is given
    // up once the substitution has settled above it by more than all it can
    // still gain: it decreases G at every pass, by a geometric series of
    // ratio at most the acceleration cap (infinite: never given up).
    double give_up_above = std::numeric_limits<double>::infinity();
    bool given_up = false;
    // Whether the substitution stops at a near-trivial split (a phase of
    // a trace of the feed that barely lowers G) for the feed's test against
    // free water, and whether it did.
    bool watch_near_trivial = false;
    bool near_trivial = false;
    // Whether stage 5 formed its trials from K-values that the first
    // substitution passes moved near the feed (spread less than half of
    // Wilson's), from which they run into the trivial solution.
    bool trials_near_feed = false;

    // Stability results.
    double tpd_liquid = 0.0;
    double tpd_vapour = 0.0;
    EosVector trial{};       // unstable trial phase, normalised
    double trial_tpd = 0.0;  // its tangent-plane distance (0: none kept)

    // One substitution pass at lnK.
    void ss();
    // Whether the split has settled above give_up_above for good.
    bool hopeless() const;
    // Whether the last pass's split is near-trivial.
    bool near_trivial_split() const;
    // Takes the K-values of the last pass.
    void take();
};

// Stage 1: Newton restart from the caller's previous split. True when it
// converged (the run is then complete); otherwise option becomes 0.
bool stage_restart(TpRun& run, int& option, int& two_phase);

// Stage 2: the feed (ln phi, compressibility, reduced volume, d, g_F) and
// the start K-values (Wilson, or from the caller's x and y for options 1
// and 2; an unusable estimate sets option to 0).
void stage_start(TpRun& run, int& option);

// Stages 3 and 4: the first substitution pass and up to three more while
// the split stays two-phase.
TpNext stage_first_passes(TpRun& run, int option);

// Stage 5: stability test of the feed with trial phases from the current
// K-values (and, when the feed holds an aqueous component, a water-rich
// trial). kDone with the run marked one-phase when every trial finds the
// feed stable; otherwise kUnstable with the distances recorded and the
// unstable trial in x (liquid side) or y (vapour side).
TpNext stage_stability(TpRun& run);

// Stage 5b: K-values from the trial phase that proved instability.
void stage_unstable(TpRun& run);

// Stage 6: substitution with extrapolation along the dominant eigenvector.
void stage_accelerate(TpRun& run);

// Stage 7: two phases; finish by minimisation unless substitution met TOL.
void stage_final(TpRun& run, int& two_phase);

// One stability test of the reference phase (composition ref, d_i = ln ref_i
// + ln phi_i(ref)) from the trial W (final trial on return); counts it.
// True when the trial proves the phase unstable at a share that matters.
bool run_stabtest(TpRun& run, std::span<double> W, std::span<const double> ref,
                  std::span<const double> d, double& tpd);

// Stages 5b to 7 from an unstable trial; a split given up (see
// TpRun::give_up_above) ends with two_phase 0.
void split_from_trial(TpRun& run, int& two_phase);

// The answer so far, kept while a split from a trial is tried.
struct KeptAnswer {
    EosVector x{};
    EosVector y{};
    EosVector lnK{};
    double beta = 0.0;
    double ZL = 0.0;
    double ZV = 0.0;
    int two_phase = 0;
    TpFlashOutcome out;

    KeptAnswer(const TpRun& run, int phases)
        : beta(run.beta), ZL(run.ZL), ZV(run.ZV), two_phase(phases), out(run.out) {
        std::copy_n(run.x.begin(), run.NC, x.begin());
        std::copy_n(run.y.begin(), run.NC, y.begin());
        std::copy_n(run.lnK.begin(), run.NC, lnK.begin());
    }

    // Puts the answer back into the run; the work counters stay as they are.
    void restore(TpRun& run, int& phases) const {
        std::copy_n(x.begin(), run.NC, run.x.begin());
        std::copy_n(y.begin(), run.NC, run.y.begin());
        std::copy_n(lnK.begin(), run.NC, run.lnK.begin());
        run.beta = beta;
        run.ZL = ZL;
        run.ZV = ZV;
        phases = two_phase;
        const int passes = run.out.substitution_passes;
        const int tests = run.out.stability_tests;
        const int splits = run.out.third_phase_splits;
        const int limits = run.out.limits_reached;
        run.out = out;
        run.out.substitution_passes = passes;
        run.out.stability_tests = tests;
        run.out.third_phase_splits = splits;
        run.out.limits_reached = limits;
    }
};

// The substitution's whole state at the start of stage 6, for running it
// again as it ran where a detour from it found nothing better.
struct SubstitutionStart {
    KeptAnswer answer;
    EosVector lnK_new;
    EosVector dlnK;
    double S;
    double D;
    double tpd_x;
    double tpd_y;
    double dG;
    double last_beta;
    EosVector best_lnK;
    double best_dG;
    double dG_change;
    double tpd_liquid;
    double tpd_vapour;
    EosVector trial;
    double trial_tpd;

    SubstitutionStart(const TpRun& run, int phases)
        : answer(run, phases), lnK_new(run.lnK_new), dlnK(run.dlnK), S(run.S), D(run.D),
          tpd_x(run.tpd_x), tpd_y(run.tpd_y), dG(run.dG), last_beta(run.last_beta),
          best_lnK(run.best_lnK), best_dG(run.best_dG), dG_change(run.dG_change),
          tpd_liquid(run.tpd_liquid), tpd_vapour(run.tpd_vapour), trial(run.trial),
          trial_tpd(run.trial_tpd) {}

    void restore(TpRun& run, int& phases) const {
        answer.restore(run, phases);
        run.lnK_new = lnK_new;
        run.dlnK = dlnK;
        run.S = S;
        run.D = D;
        run.tpd_x = tpd_x;
        run.tpd_y = tpd_y;
        run.dG = dG;
        run.last_beta = last_beta;
        run.best_lnK = best_lnK;
        run.best_dG = best_dG;
        run.dG_change = dG_change;
        run.tpd_liquid = tpd_liquid;
        run.tpd_vapour = tpd_vapour;
        run.trial = trial;
        run.trial_tpd = trial_tpd;
    }
};

// A near-trivial split met on the way (see TpRun::near_trivial): the feed
// is tried against free water at once, and the split from the water stands
// where it lowers the Gibbs energy below the near-trivial split's. True
// when it stands (stage 7 done); otherwise the run is back where it was.
bool split_from_free_water(TpRun& run, int& two_phase);

// The check of the answer (one phase or two) against every phase it may
// lack (pvt/answer_check.hpp). From a trial that proves it unstable the feed
// is split again, and the split of lower Gibbs energy stands and is checked
// in turn (at most kAnswerRounds splits). A two-phase answer that no
// two-phase split improves lacks a third phase where forming it lowers G
// by more than kLostPhaseGain (pvt/answer_check.hpp): it stands, with
// out.phase_lost and the trial; a phase that gains less is none, and the
// check goes on from the trials after it. A trial that the feed's traces
// bound to a negligible share at its onset is judged the same way. A
// one-phase answer that no split improves is marked not converged.
inline constexpr int kAnswerRounds = 3;
void stage_answer_check(TpRun& run, int& two_phase);

} // namespace orv::pvt::tpstage
