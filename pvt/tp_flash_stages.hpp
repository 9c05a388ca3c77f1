// The stages of the two-phase PT flash's stability analysis and split
// (TPFLSTAB), one function per stage, each working on the run record below.
// TPFLSTAB calls them in order; they are declared here so that a stage and
// its fallbacks can be run alone from a record put together by hand. A run
// reads its settings, the fluid and the equation of state from its context
// (flash_context.hpp) only, and records its outcome in the context's record.
#pragma once

#include "pvt/flash_context.hpp"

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

// The check of the answer (one phase or two) against every phase it may
// lack (pvt/answer_check.hpp). From a trial that proves it unstable the feed
// is split again, and the split of lower Gibbs energy stands and is checked
// in turn (at most kAnswerRounds splits). A two-phase answer that no
// two-phase split improves lacks a third phase: it stands, with
// out.phase_lost and the trial; a one-phase answer that no split improves
// is marked not converged.
inline constexpr int kAnswerRounds = 3;
void stage_answer_check(TpRun& run, int& two_phase);

} // namespace orv::pvt::tpstage
