// The check of the two-phase PT flash's answer against the phases it may
// lack, and the candidate splits from the trials that prove it unstable:
// from the check's trial, and from free water where the substitution creeps
// towards a near-trivial split.
#include "pvt/tp_flash.hpp"

#include "pvt/answer_check.hpp"
#include "pvt/tp_flash_shared.hpp"
#include "pvt/tp_flash_stages.hpp"

#include <cmath>
#include <limits>

namespace orv::pvt {

using namespace tpshared;

namespace tpstage {

// A candidate answer: the split of the feed from the trial phase W
// (normalised, tm its tangent-plane distance) set on the liquid or the
// vapour side, given up once it settles above dG_kept (see
// TpRun::give_up_above). True when it gives two phases of lower Gibbs
// energy than dG_kept (stage 7 done).
bool split_below(TpRun& run, const Vec& W, double tm, bool liquid_side, double dG_kept) {
    const int NC = run.NC;
    const auto z = run.z;
    const auto side = liquid_side ? run.x : run.y;
    for (int i = 0; i < NC; ++i) side[at0(i)] = z[at0(i)] > 0.0 ? W[at0(i)] : 0.0;
    run.tpd_liquid = liquid_side ? std::min(tm, -kTmSlack) : 0.0;
    run.tpd_vapour = liquid_side ? 0.0 : std::min(tm, -kTmSlack);
    run.best_dG = 0.0;
    run.D = 1.0;
    run.give_up_above = dG_kept;
    int split = 0;
    split_from_trial(run, split);
    run.give_up_above = std::numeric_limits<double>::infinity();
    run.given_up = false;
    return split == 1 && run.out.dG < dG_kept - kGibbsSlack;
}

// The candidate split of the feed from the trial that proved the answer
// unstable (split_below), on the liquid side when the trial is denser than
// the feed, else on the vapour side.
bool split_from_answer_trial(TpRun& run, const AnswerCheck& check, double dG_kept) {
    const int NC = run.NC;
    Vec lnphi;
    const double Z_trial =
        std::isfinite(check.Z)
            ? check.Z
            : eval_lnphi(run.ctx.eos, run.T, run.P, std::span<const double>(check.W.data(), at0(NC)), lnphi);
    return split_below(run, check.W, check.tm, Z_trial < run.ZF, dG_kept);
}

// A near-trivial split met on the way (see TpRun::near_trivial): the feed
// is tried against free water at once, and the split from the water stands
// where it lowers the Gibbs energy below the near-trivial split's. True
// when it stands (stage 7 done); otherwise the run is back where it was.
bool split_from_free_water(TpRun& run, int& two_phase) {
    const int NC = run.NC;
    run.near_trivial = false;
    Vec water;
    if (!aqueous_trial(run.ctx.fluid, NC, run.z, std::span<double>(water.data(), at0(NC)))) {
        return false;
    }
    double tm = 0.0;
    if (!run_stabtest(run, std::span<double>(water.data(), at0(NC)), run.z, run.d, tm)) {
        return false;
    }
    if (!split_below(run, water, tm, true, run.dG)) return false;
    two_phase = 1;
    run.out.tpd_aqueous = tm;
    return true;
}

void stage_answer_check(TpRun& run, int& two_phase) {
    if (!run.ctx.check_answers) return;
    const int NC = run.NC;
    const auto z = run.z;
    for (int round = 0;; ++round) {
        // A one-phase answer is the feed, whose plane stage 2 formed; a
        // split that substitution converged is the last pass's, whose
        // phases that pass evaluated.
        const std::span<const double> phases[] = {run.x.first(at0(NC)), run.y.first(at0(NC))};
        const auto& work = run.ctx.tp.work;
        const PhaseEvaluation evaluated[] = {
            {std::span<const double>(work.pass_lnphi_x.data(), at0(NC)), work.pass_ZL,
             work.pass_vapour_like[0]},
            {std::span<const double>(work.pass_lnphi_y.data(), at0(NC)), work.pass_ZV,
             work.pass_vapour_like[1]}};
        const unsigned trials = two_phase_answer_trials(run.ctx.fluid, NC, z);
        const std::span<const double> wilson(run.wilson.data(), at0(NC));
        const AnswerCheck check =
            two_phase == 0
                ? check_one_phase_answer(run.ctx, NC, run.T, run.P, z,
                                         std::span<const double>(run.d.data(), at0(NC)))
            : run.out.end == TpFlashEnd::kSubstitution
                ? check_answer(run.ctx, NC, run.T, run.P, z, phases, evaluated, trials, wilson)
                : check_answer(run.ctx, NC, run.T, run.P, z, phases, trials, wilson);
        run.out.stability_tests += check.tests;
        if (!check.unstable) return;
        if (round < kAnswerRounds) {
            // The split of the feed from the trial stands where it lowers the
            // answer's Gibbs energy, and is checked in turn. Where it gains
            // nothing, the trial is a phase beside the answer's: the search
            // stops there.
            const KeptAnswer kept(run, two_phase);
            const double dG_kept = kept.two_phase == 1 ? kept.out.dG : 0.0;
            ++run.out.third_phase_splits;
            if (split_from_answer_trial(run, check, dG_kept)) {
                two_phase = 1;
                run.out.third_phase_split_kept = true;
                continue;
            }
            kept.restore(run, two_phase);
        }
        // No two-phase split of lower Gibbs energy: a two-phase answer lacks
        // a third phase, which it cannot hold; a one-phase answer that no
        // split improves is no equilibrium.
        if (two_phase == 1) {
            run.out.phase_lost = true;
            run.out.lost_tm = check.tm;
            run.out.lost_trial = check.W;
        } else {
            run.out.converged = false;
        }
        return;
    }
}

} // namespace tpstage

} // namespace orv::pvt
