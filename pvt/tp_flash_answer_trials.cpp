// The check of the two-phase PT flash's answer against the phases it may
// lack, the candidate splits from the trials that prove it unstable (from
// the check's trial, and from free water where the substitution creeps
// towards a near-trivial split), and the judgement of a phase the answer
// lacks by what forming it gains.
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

namespace {

// The two-phase answer lacks the phase of the check's trial.
void mark_lost(TpRun& run, const AnswerCheck& check) {
    run.out.phase_lost = true;
    run.out.lost_tm = check.tm;
    run.out.lost_trial = check.W;
}

// The reduced Gibbs energy per mole of the phase v, sum v_i (ln v_i + ln phi_i).
double phase_gibbs(const TpRun& run, std::span<const double> v) {
    Vec lnphi;
    eval_lnphi(run.ctx.eos, run.T, run.P, v, lnphi);
    double g = 0.0;
    for (int i = 0; i < run.NC; ++i) {
        if (v[at0(i)] > 0.0) g += v[at0(i)] * (std::log(v[at0(i)]) + lnphi[at0(i)]);
    }
    return g;
}

// What splitting the answer's phase p (share `share` of the feed) into
// itself and the trial's phase W gains: the split of p from W by the
// flash's own stages, as a feed of its own, its Gibbs energy below p's
// reduced per mole of the flash's feed. The other phase of the answer left
// as it is, the split is one the feed can take: the three phases that
// forming W gives lie at least this far below the answer. found is false
// where no converged split of p gains more than least_gain (the split is
// given up once it settles above that). The run's outcome record
// and work areas are the sub-split's meanwhile; the record is put back,
// its work counters added to.
struct PhaseSplit {
    bool found = false;
    double gain = 0.0;
};

PhaseSplit phase_split_gain(TpRun& run, std::span<const double> p, double share, const EosVector& W,
                            double tm, double least_gain) {
    const int NC = run.NC;
    const TpFlashOutcome kept = run.out;
    EosVector feed{};
    EosVector x{};
    EosVector y{};
    EosVector lnK{};
    for (int i = 0; i < NC; ++i) feed[at0(i)] = run.z[at0(i)] > 0.0 ? p[at0(i)] : 0.0;
    double beta = 0.5;
    double ZF = 0.0;
    double ZL = 0.0;
    double ZV = 0.0;
    const std::span<const double> f(feed.data(), at0(NC));
    PhaseSplit out;
    run.out.end = TpFlashEnd::kNone;
    run.out.converged = false;
    run.out.dG = 0.0;
    {
        TpRun sub(run.ctx, NC, run.T, run.P, f, std::span<double>(x.data(), at0(NC)),
                  std::span<double>(y.data(), at0(NC)), std::span<double>(lnK.data(), at0(NC)), beta, ZF,
                  ZL, ZV, false);
        int option = 0;
        stage_start(sub, option);
        Vec lnphi;
        const double Z_trial = eval_lnphi(run.ctx.eos, run.T, run.P, std::span<const double>(W.data(), at0(NC)), lnphi);
        const bool below = split_below(sub, W, tm, Z_trial < sub.ZF, -least_gain / share);
        // Where any gain is asked for, a converged split of two phases
        // shows it, however small (near a critical point a split can gain
        // less than the slack split_below asks of it).
        const bool two_phases = sub.out.end == TpFlashEnd::kSubstitution ||
                                sub.out.end == TpFlashEnd::kGibbsMinimisation;
        if (sub.out.converged && (below || (least_gain == 0.0 && two_phases && sub.out.dG < 0.0))) {
            out.found = true;
            out.gain = -sub.out.dG * share;
        }
    }
    const TpFlashOutcome spent = run.out;
    run.out = kept;
    run.out.substitution_passes = spent.substitution_passes;
    run.out.stability_tests = spent.stability_tests;
    run.out.limits_reached = spent.limits_reached;
    return out;
}

// Shares of the most the answer's phase p can give of the trial's phase W
// (min over the components of beta_p p_i / W_i) at which the straight path
// of forming W from p is tried before any split.
constexpr double kPathShares[] = {0.5, 0.05};

// Whether forming the phase W of the check's proof from the answer's phase
// p (share `share` of the feed) along a straight path gains more than
// kLostPhaseGain at one of a few amounts: the phase takes eps W from p, the
// rest of p keeps its own composition less what went. A configuration the
// feed can take beside the other phase, so the three phases that forming W
// gives lie at least this far below the answer. The Gibbs energies of p
// and W come from the answer's plane (p lies on it) and W's distance from
// it; one evaluation a point.
bool path_gains(const TpRun& run, std::span<const double> p, double share, const AnswerCheck& proof) {
    const int NC = run.NC;
    const EosVector& W = proof.W;
    double most = share;
    double g_p = 0.0;
    double g_W = proof.W_tpd;
    for (int i = 0; i < NC; ++i) {
        if (!(run.z[at0(i)] > 0.0)) continue;
        if (W[at0(i)] > 0.0) most = std::min(most, share * p[at0(i)] / W[at0(i)]);
        g_p += p[at0(i)] * proof.plane[at0(i)];
        g_W += W[at0(i)] * proof.plane[at0(i)];
    }
    if (!(most > 0.0)) return false;
    Vec rest{};
    for (const double f : kPathShares) {
        const double eps = f * most;
        for (int i = 0; i < NC; ++i) {
            rest[at0(i)] = run.z[at0(i)] > 0.0 ? std::max((share * p[at0(i)] - eps * W[at0(i)]) / (share - eps), 0.0) : 0.0;
        }
        const double g_rest = phase_gibbs(run, std::span<const double>(rest.data(), at0(NC)));
        if (share * g_p - eps * g_W - (share - eps) * g_rest > kLostPhaseGain) return true;
    }
    return false;
}

// Whether the phase of the trial W that the two-phase answer in run lacks
// counts: whether forming it lowers the Gibbs energy by more than
// kLostPhaseGain (along a straight path from either phase, else by the
// splits of the answer's phases, phase_split_gain). A trial that proved
// the answer unstable counts unless a split shows what it gains and the
// splits gain no more; one whose share the traces bound counts only where
// a split gains more.
bool lost_phase_counts(TpRun& run, const AnswerCheck& proof, bool trace_bound) {
    const int NC = run.NC;
    const EosVector& W = proof.W;
    const double tm = proof.tm;
    const auto distance = [&](std::span<const double> a) {
        double sum = 0.0;
        for (int i = 0; i < NC; ++i) {
            const double gap = std::sqrt(W[at0(i)]) - std::sqrt(a[at0(i)]);
            sum += gap * gap;
        }
        return sum;
    };
    const bool y_first = distance(run.y) < distance(run.x);
    // (The path of a phase the traces bound ends where the traces run out.)
    if (!trace_bound) {
        for (int k = 0; k < 2; ++k) {
            const bool y_phase = (k == 0) == y_first;
            if (path_gains(run, y_phase ? run.y : run.x, y_phase ? run.beta : 1.0 - run.beta, proof)) return true;
        }
    }
    // A trial that proved the answer unstable: the splits of both phases,
    // which together form the phase from both (two phases of all but its
    // composition, in equilibrium with the rest); a split found shows what
    // forming the phase gains. One the traces bound forms from the phase
    // that holds them, the nearer, and only a split that gains more than
    // counts is sought, given up once it settles above that.
    bool found = false;
    double gain = 0.0;
    for (int k = 0; k < (trace_bound ? 1 : 2); ++k) {
        const bool y_phase = (k == 0) == y_first;
        const PhaseSplit split = phase_split_gain(run, y_phase ? run.y : run.x, y_phase ? run.beta : 1.0 - run.beta,
                                                  W, tm, trace_bound ? kLostPhaseGain : 0.0);
        found = found || split.found;
        gain += split.gain;
        if (gain > kLostPhaseGain) return true;
    }
    return !trace_bound && !found;
}

// The check's trial whose share the traces bound, as the proof of the check.
AnswerCheck trace_proof(const AnswerCheck& check) {
    AnswerCheck proof = check;
    proof.unstable = true;
    proof.tm = check.trace_tm;
    proof.W = check.trace_W;
    proof.Z = std::numeric_limits<double>::quiet_NaN();
    proof.kind = check.trace_kind;
    proof.trace_bound = false;
    return proof;
}

// The trials of a one-phase answer: those beside the flash's own stability
// test of the feed, and Wilson's liquid-like trial where that test formed
// its trials from K-values the first substitution passes had moved near
// the feed (a split that drifted back to one phase), where they run into
// the trivial solution: a gas of 28 % nitrogen at 216.6 K and 108.7 atm
// dropping 0.4 % of a liquid (tm -0.018), its K-values spread 1.3 in ln K
// against Wilson's 10.7.
unsigned one_phase_answer_trials(const TpRun& run) {
    return kOnePhaseAnswerTrials | (run.trials_near_feed ? unsigned{kTrialLiquidLike} : 0u);
}

} // namespace

void stage_answer_check(TpRun& run, int& two_phase) {
    if (!run.ctx.check_answers) return;
    const int NC = run.NC;
    const auto z = run.z;
    // Kinds of trial whose phase has been judged not to count: the check
    // goes on without them.
    unsigned judged = 0;
    // Whether the last substitution pass evaluated the answer's phases (not
    // where a split tried since has been given up).
    bool pass_evaluated = run.out.end == TpFlashEnd::kSubstitution;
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
        const unsigned trials = two_phase_answer_trials(run.ctx.fluid, NC, z) & ~judged;
        const std::span<const double> wilson(run.wilson.data(), at0(NC));
        const AnswerCheck found =
            two_phase == 0
                ? check_one_phase_answer(run.ctx, NC, run.T, run.P, z,
                                         std::span<const double>(run.d.data(), at0(NC)),
                                         one_phase_answer_trials(run))
            : pass_evaluated
                ? check_answer(run.ctx, NC, run.T, run.P, z, phases, evaluated, trials, wilson)
                : check_answer(run.ctx, NC, run.T, run.P, z, phases, trials, wilson);
        run.out.stability_tests += found.tests;
        // Beside two phases, a trial whose share the traces bound is a
        // phase all the same where forming it changes what counts; it is
        // taken where no other trial proves the answer unstable.
        const bool trace_only = !found.unstable && found.trace_bound && two_phase == 1;
        if (!found.unstable && !trace_only) return;
        const AnswerCheck check = trace_only ? trace_proof(found) : found;
        if (trace_only) {
            // Such a phase is judged first: one whose forming gains nothing
            // that counts is none, and no split is sought from it.
            if (!lost_phase_counts(run, check, true)) return;
            pass_evaluated = false;
        }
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
                judged = 0;
                pass_evaluated = run.out.end == TpFlashEnd::kSubstitution;
                continue;
            }
            kept.restore(run, two_phase);
            pass_evaluated = false;
        }
        // No two-phase split of lower Gibbs energy: a two-phase answer lacks
        // a third phase, which it cannot hold, where forming it changes what
        // counts; a one-phase answer that no split improves is no
        // equilibrium.
        if (two_phase == 1) {
            if (!trace_only && !lost_phase_counts(run, check, false)) {
                // The phase changes nothing that counts. The check goes on
                // from the trials after it, and judges a trial before it
                // that the traces bound.
                judged |= trials_through(check.kind);
                pass_evaluated = false;
                if (found.trace_bound && lost_phase_counts(run, trace_proof(found), true)) {
                    mark_lost(run, trace_proof(found));
                    return;
                }
                continue;
            }
            mark_lost(run, check);
        } else {
            run.out.converged = false;
        }
        return;
    }
}

} // namespace tpstage

} // namespace orv::pvt
