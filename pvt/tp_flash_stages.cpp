// The stages of the two-phase PT flash's stability analysis and split, one
// function per stage (tp_flash_stages.hpp), and the aqueous and hydrocarbon
// trial phases of its stability test.
#include "pvt/tp_flash.hpp"

#include "pvt/answer_check.hpp"
#include "pvt/numerics.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash_shared.hpp"
#include "pvt/tp_flash_stages.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv::pvt {

using namespace tpshared;

namespace {

// A candidate split is given up where its substitution's largest change of
// ln K is below kGiveUpStep and its dG lies above the answer's by more than
// kGiveUpMargin times its last change (the acceleration cap allows at most
// 19 times more to come). A split that has moved well away from the feed,
// its own gain against the feed at least kGiveUpFarShare of its distance
// above the answer, is given up from steps below kGiveUpStepFar already: a
// split near the feed (a trial that barely left it) can creep with small
// steps before it falls far below the answer, one far from it settles.
constexpr double kGiveUpStep = 1e-2;
constexpr double kGiveUpStepFar = 5e-2;
constexpr double kGiveUpFarShare = 0.1;
constexpr double kGiveUpMargin = 100.0;
// K-values within this of 1 in ln K give no trial phase apart from the feed.
constexpr double kTrivialLnK = 1e-3;
// Stage 5's trials start near the feed where its K-values spread less than
// this share of Wilson's (largest |ln K| over the components).
constexpr double kNearFeedSpread = 0.5;
// A split whose smaller phase holds less than this share of the feed and
// gains less than kNearTrivialGain in G is near-trivial: substitution
// creeps towards it pass by pass, and with water in the feed it is most
// often a film of liquid beside the free water the split lacks.
constexpr double kNearTrivialShare = 1e-3;
constexpr double kNearTrivialGain = 1e-6;

} // namespace

// ---------------------------------------------------------------------------
// Stability and split, one function per stage

namespace tpstage {

void TpRun::ss() {
    ++out.substitution_passes;
    const double dG_before = dG;
    const bool inside_before = strictly_inside(beta) && out.substitution_passes > 1;
    Vec used;
    for (int i = 0; i < NC; ++i) used[at0(i)] = lnK[at0(i)];
    if (!SSITER(ctx, NC, T, P, x, y, z, lnK, lnK_new, beta, dlnK, S, D, lnphi_z, tpd_x, tpd_y,
                dG, ZL, ZV, std::span<const double>(d.data(), at0(NC)))) {
        ++out.limits_reached;
    }
    last_beta = beta;
    dG_change = inside_before && strictly_inside(beta) ? std::abs(dG - dG_before)
                                                       : std::numeric_limits<double>::infinity();
    if (strictly_inside(beta) && dG < best_dG) {
        best_dG = dG;
        best_lnK = used;
    }
}

bool TpRun::hopeless() const {
    if (!strictly_inside(beta) || !(dG > give_up_above + kGiveUpMargin * dG_change + kGibbsSlack)) {
        return false;
    }
    if (D < kGiveUpStep) return true;
    return D < kGiveUpStepFar && -dG >= kGiveUpFarShare * (dG - give_up_above);
}

bool TpRun::near_trivial_split() const {
    return strictly_inside(beta) && std::min(beta, 1.0 - beta) < kNearTrivialShare &&
           dG < 0.0 && dG > -kNearTrivialGain;
}

void TpRun::take() {
    for (int i = 0; i < NC; ++i) lnK[at0(i)] = lnK_new[at0(i)];
}

// Stage 1: Newton restart from the caller's previous split. True when it
// converged (the run is then complete); otherwise option becomes 0.
bool stage_restart(TpRun& run, int& option, int& two_phase) {
    const int NC = run.NC;
    int status = 0;
    NEWTPREV(run.ctx, NC, run.x, run.y, run.z, run.beta, run.T, run.P, run.tol, status);
    run.out.newton_restart_status = status;
    if (status != 0) {
        option = 0;
        return false;
    }
    // Refresh the compressibility factors for the corrected phases.
    Vec lnphi_x;
    Vec lnphi_y;
    Vec lnphi_z;
    run.ZL = eval_lnphi(run.ctx.eos, run.T, run.P, run.x, lnphi_x);
    run.ZV = eval_lnphi(run.ctx.eos, run.T, run.P, run.y, lnphi_y);
    eval_lnphi(run.ctx.eos, run.T, run.P, run.z, lnphi_z);
    for (int i = 0; i < NC; ++i) run.lnK[at0(i)] = lnphi_x[at0(i)] - lnphi_y[at0(i)];
    Vec d;
    feed_side(NC, run.z, lnphi_z, d);
    run.out.dG = (1.0 - run.beta) * tangent_plane(NC, run.x, lnphi_x, run.z, d) +
                 run.beta * tangent_plane(NC, run.y, lnphi_y, run.z, d);
    run.out.end = TpFlashEnd::kNewtonRestart;
    run.out.converged = true;
    two_phase = 1;
    return true;
}

// Stage 2: the feed (ln phi, compressibility, reduced volume, d, g_F) and
// the start K-values (Wilson, or from the caller's x and y for options 1
// and 2; an unusable estimate sets option to 0).
void stage_start(TpRun& run, int& option) {
    const int NC = run.NC;
    const auto& fluid = run.ctx.fluid;
    double b_feed = 0.0;
    run.ZF = eval_lnphi(run.ctx.eos, run.T, run.P, run.z, run.lnphi_z, &b_feed);
    run.v_over_b = run.ZF * run.T / run.P / b_feed;
    feed_side(NC, run.z, run.lnphi_z, run.d);
    run.gF = 0.0;
    for (int i = 0; i < NC; ++i) run.gF += run.z[at0(i)] * run.d[at0(i)];
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        run.wilson[k] = std::log(fluid.Pc_atm[k] / run.P) +
                        kWilsonFactor * (1.0 + fluid.omega[k]) * (1.0 - fluid.Tc_K[k] / run.T);
        run.lnK[k] = run.wilson[k];
    }
    run.beta = 0.5;
    if (option == 1 || option == 2) {
        if (usable(NC, run.x) && usable(NC, run.y)) {
            Vec lnphi_x;
            Vec lnphi_y;
            eval_lnphi(run.ctx.eos, run.T, run.P, run.x, lnphi_x);
            eval_lnphi(run.ctx.eos, run.T, run.P, run.y, lnphi_y);
            for (int i = 0; i < NC; ++i) run.lnK[at0(i)] = lnphi_x[at0(i)] - lnphi_y[at0(i)];
        } else {
            option = 0;
        }
    }
    run.last_beta = run.beta;
}

// Stages 3 and 4: the first substitution pass and up to three more while
// the split stays two-phase.
TpNext stage_first_passes(TpRun& run, int option) {
    const double tol = run.tol;
    run.ss();
    if (strictly_inside(run.beta)) run.take();
    if (option == 2 && run.dG < -tol) return TpNext::kFinal;
    if (option == 1 && run.dG < -tol) return TpNext::kAccelerate;
    if (!strictly_inside(run.beta)) return TpNext::kStability;
    for (int pass = 0; pass < 3; ++pass) {
        run.ss();
        if (!strictly_inside(run.beta)) break;
        run.take();
        if (run.dG < -0.1 * tol) return TpNext::kAccelerate;
        if (run.tpd_x < -0.1 * tol || run.tpd_y < -0.1 * tol) {
            run.tpd_liquid = run.tpd_x;
            run.tpd_vapour = run.tpd_y;
            return TpNext::kUnstable;
        }
        if (!RACHRICE(run.ctx, run.NC, run.x, run.y, run.z, run.lnK, run.beta)) {
            ++run.out.limits_reached;
        }
        if (!strictly_inside(run.beta)) break;
    }
    return TpNext::kStability;
}

// One stability test of the reference phase (composition ref, d_i = ln ref_i
// + ln phi_i(ref)) from the trial W (final trial on return); counts it.
bool run_stabtest(TpRun& run, std::span<double> W, std::span<const double> ref,
                  std::span<const double> d, double& tpd) {
    bool unstable = false;
    ++run.out.stability_tests;
    if (!STABTEST(run.ctx, run.NC, run.T, run.P, W, ref, d, tpd, unstable, run.diagnostics)) {
        ++run.out.limits_reached;
    }
    if (!unstable) return false;
    // A phase the feed's traces alone would make (heavy ends in water)
    // cannot matter: the feed is taken as stable against it.
    Vec w{};
    double sum = 0.0;
    for (int i = 0; i < run.NC; ++i) sum += W[at0(i)];
    for (int i = 0; i < run.NC; ++i) w[at0(i)] = W[at0(i)] / sum;
    if (sum > 0.0 && largest_phase_share(run.NC, run.z, std::span<const double>(w.data(), at0(run.NC))) <
                         kNegligiblePhase) {
        ++run.out.negligible_trials;
        tpd = 0.0;
        return false;
    }
    return true;
}

} // namespace tpstage

bool aqueous_fluid_loaded() { return aqueous_fluid_loaded(state().fluid); }

bool aqueous_fluid_loaded(const LoadedFluid& fluid) {
    const SpecialPositions& p = fluid.positions;
    return p.water > 0 || p.methanol > 0 || p.meg > 0 || p.deg > 0 || p.teg > 0 || p.nacl > 0 ||
           p.cacl2 > 0;
}

bool aqueous_trial(int NC, std::span<const double> z, std::span<double> W) {
    return aqueous_trial(state().fluid, NC, z, W);
}

bool aqueous_trial(const LoadedFluid& fluid, int NC, std::span<const double> z,
                   std::span<double> W) {
    need(z.size(), NC, "aqueous_trial", "z");
    need(W.size(), NC, "aqueous_trial", "W");
    const SpecialPositions& p = fluid.positions;
    const int positions[] = {p.water, p.methanol, p.meg, p.deg, p.teg, p.nacl, p.cacl2};
    for (int i = 0; i < NC; ++i) W[at0(i)] = 0.0;
    double aqueous = 0.0;
    for (int pos : positions) {
        if (pos >= 1 && pos <= NC && z[at0(pos - 1)] > 0.0) {
            W[at0(pos - 1)] = z[at0(pos - 1)];
            aqueous += z[at0(pos - 1)];
        }
    }
    if (!(aqueous > 0.0)) return false;
    double total = 0.0;
    for (int i = 0; i < NC; ++i) total += z[at0(i)];
    // Every other component of the reference phase at a trace, so that the
    // substitution starts from a phase that is all but aqueous.
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        W[k] = W[k] > 0.0 ? W[k] / aqueous : kAqueousTrialTrace * z[k] / total;
    }
    return true;
}

namespace tpstage {

// The liquid-like trial ref_i/K_i without the aqueous components (each at
// kAqueousTrialTrace of its share): with much water in the feed the plain
// liquid-like trial is drawn to the aqueous phase and misses a hydrocarbon
// liquid. False when ref holds no aqueous component.
bool hydrocarbon_trial(const LoadedFluid& fluid, int NC, std::span<const double> ref,
                       std::span<const double> lnK, std::span<double> W) {
    if (!aqueous_trial(fluid, NC, ref, W)) return false;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        W[k] = W[k] > kAqueousTrialTrace * ref[k] * 1.000001 || ref[k] == 0.0
                   ? kAqueousTrialTrace * ref[k]
                   : ref[k] / EXPCLAMP(lnK[k]);
    }
    return true;
}

// Stage 5: stability test of the feed with trial phases from the current
// K-values (and, when the feed holds an aqueous component, a water-rich
// trial). kDone with the run marked one-phase when every trial finds the
// feed stable; otherwise kUnstable with the distances recorded.
TpNext stage_stability(TpRun& run) {
    const int NC = run.NC;
    const auto z = run.z;
    // K-values that all but equal 1 (a caller's estimate of two equal
    // phases) would start both trials on the feed itself, where the
    // test ends at once on the trivial solution: take Wilson's instead.
    double largest = 0.0;
    for (int i = 0; i < NC; ++i) {
        if (z[at0(i)] > 0.0) largest = std::max(largest, std::abs(run.lnK[at0(i)]));
    }
    if (largest < kTrivialLnK) {
        for (int i = 0; i < NC; ++i) run.lnK[at0(i)] = run.wilson[at0(i)];
    }
    double wilson_spread = 0.0;
    largest = 0.0;
    for (int i = 0; i < NC; ++i) {
        if (!(z[at0(i)] > 0.0)) continue;
        largest = std::max(largest, std::abs(run.lnK[at0(i)]));
        wilson_spread = std::max(wilson_spread, std::abs(run.wilson[at0(i)]));
    }
    run.trials_near_feed = largest < kNearFeedSpread * wilson_spread;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        const double K = EXPCLAMP(run.lnK[k]);
        run.x[k] = z[k] / K;
        run.y[k] = K * z[k];
    }
    // Trials: 1 liquid-like (in x), 2 vapour-like (in y). The feed's
    // reduced volume picks the trial to try first: below 1.5 the
    // vapour-like one, above 2.5 the liquid-like one, in between by the
    // vapour fraction. The other trial follows when the first finds the
    // feed stable: near the critical point (V/b about 3.9 for SRK) a
    // bubble-point liquid is split only by the vapour-like trial.
    int order[2] = {2, 1};
    if (run.v_over_b > 2.5 || (run.v_over_b >= 1.5 && run.beta > 0.5)) {
        order[0] = 1;
        order[1] = 2;
    }
    bool unstable = false;
    bool tests_converged = true;
    for (int trial : order) {
        double tpd = 0.0;
        const int limits = run.out.limits_reached;
        unstable = run_stabtest(run, trial == 1 ? run.x : run.y, z, run.d, tpd);
        if (run.out.limits_reached != limits) tests_converged = false;
        (trial == 1 ? run.tpd_liquid : run.tpd_vapour) = tpd;
        if (unstable) break;
    }
    // With heavy ends the liquid-like trial is drawn to the hydrocarbon
    // liquid and never reaches a water-rich stationary point: a fluid with
    // aqueous components is also tried against an aqueous phase, as a
    // second liquid on the liquid side.
    if (!unstable && aqueous_trial(run.ctx.fluid, NC, z, run.x)) {
        double tpd = 0.0;
        const int limits = run.out.limits_reached;
        unstable = run_stabtest(run, run.x, z, run.d, tpd);
        if (run.out.limits_reached != limits) tests_converged = false;
        run.out.tpd_aqueous = tpd;
        if (unstable) {
            run.tpd_liquid = tpd;
            run.tpd_vapour = std::max(run.tpd_vapour, 0.0);
        }
    }
    // And against a hydrocarbon liquid, which the liquid-like trial misses when
    // the aqueous phase draws it.
    if (!unstable && hydrocarbon_trial(run.ctx.fluid, NC, z, run.wilson, run.x)) {
        double tpd = 0.0;
        const int limits = run.out.limits_reached;
        unstable = run_stabtest(run, run.x, z, run.d, tpd);
        if (run.out.limits_reached != limits) tests_converged = false;
        if (unstable) {
            run.tpd_liquid = tpd;
            run.tpd_vapour = std::max(run.tpd_vapour, 0.0);
        }
    }
    run.out.tpd_liquid = run.tpd_liquid;
    run.out.tpd_vapour = run.tpd_vapour;
    if (!unstable) {
        run.out.end = TpFlashEnd::kStable;
        run.out.converged = tests_converged;
        run.out.dG = 0.0;
        return TpNext::kDone;
    }
    return TpNext::kUnstable;
}

// Stage 5b: K-values from the trial phase that proved instability (the
// liquid-side trial in x when its distance is the lower, else the
// vapour-side trial in y); the trial is kept, normalised, in case
// substitution from it fails to keep two phases.
void stage_unstable(TpRun& run) {
    const int NC = run.NC;
    const auto z = run.z;
    run.out.tpd_liquid = run.tpd_liquid;
    run.out.tpd_vapour = run.tpd_vapour;
    const bool liquid = run.tpd_liquid < run.tpd_vapour;
    {
        const auto src = liquid ? run.x : run.y;
        double sum = 0.0;
        for (int i = 0; i < NC; ++i) sum += src[at0(i)];
        for (int i = 0; i < NC; ++i) run.trial[at0(i)] = src[at0(i)] / sum;
        run.trial_tpd = std::min(run.tpd_liquid, run.tpd_vapour);
    }
    run.beta = 0.5;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        if (z[k] == 0.0) {
            run.lnK[k] = 0.0;
        } else if (liquid) {
            run.lnK[k] = std::log(z[k] / run.x[k]);
        } else {
            run.lnK[k] = std::log(run.y[k] / z[k]);
        }
    }
}

// Stage 6: substitution with extrapolation along the dominant eigenvector
// (at most 13 passes).
void stage_accelerate(TpRun& run) {
    const int NC = run.NC;
    const double tol = run.tol;
    run.ss();
    run.take();
    Vec kept;
    for (int cycle = 1; cycle <= 3; ++cycle) {
        double S2 = 0.0;
        double S3 = 0.0;
        for (int pass = 1; pass <= 3; ++pass) {
            run.ss();
            run.take();
            if (run.D < tol) return;
            if (run.watch_near_trivial && run.near_trivial_split()) {
                run.near_trivial = true;
                return;
            }
            if (run.hopeless()) {
                run.given_up = true;
                return;
            }
            if (pass == 2) S2 = run.S;
            if (pass == 3) S3 = run.S;
        }
        double lambda = std::sqrt(S3 / S2);
        if (!(lambda <= kAccelerationCap)) lambda = kAccelerationCap;
        const double dG3 = run.dG;
        for (int i = 0; i < NC; ++i) kept[at0(i)] = run.lnK[at0(i)];
        const double factor = lambda / (1.0 - lambda);
        for (int i = 0; i < NC; ++i) run.lnK[at0(i)] += factor * run.dlnK[at0(i)];
        run.ss();
        if (run.D < tol) return;
        if (run.diagnostics) {
            print_line("(' LOOP = ',I3,' EIG.VAL = ',F6.2,' OBFUN = ',E10.3)",
                       {static_cast<long long>(cycle), lambda, run.dG});
        }
        if (run.dG >= dG3 + kGibbsSlack) {
            for (int i = 0; i < NC; ++i) run.lnK[at0(i)] = kept[at0(i)];
            return;
        }
        run.take();
    }
}

// A split of the feed that lowers the Gibbs energy: a small amount of the
// unstable trial phase split off (for a small enough amount the Gibbs
// energy falls below the feed's by about amount times its tangent-plane
// distance). Sets l, v and beta; beta stays as it was when none is found.
void split_off_trial(TpRun& run, Vec& l, Vec& v) {
    const int NC = run.NC;
    const auto z = run.z;
    ++run.out.fallback_splits;
    double amount = 0.5;
    for (int i = 0; i < NC; ++i) {
        if (run.trial[at0(i)] > 0.0) amount = std::min(amount, 0.5 * z[at0(i)] / run.trial[at0(i)]);
    }
    for (int halving = 0; halving < 30; ++halving, amount *= 0.5) {
        for (int i = 0; i < NC; ++i) {
            v[at0(i)] = amount * run.trial[at0(i)];
            l[at0(i)] = z[at0(i)] - v[at0(i)];
        }
        Vec lnphi_l;
        Vec lnphi_v;
        eval_lnphi(run.ctx.eos, run.T, run.P, l, lnphi_l);
        eval_lnphi(run.ctx.eos, run.T, run.P, v, lnphi_v);
        double G = 0.0;
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            if (l[k] > 0.0) G += l[k] * (std::log(l[k] / (1.0 - amount)) + lnphi_l[k]);
            if (v[k] > 0.0) G += v[k] * (std::log(v[k] / amount) + lnphi_v[k]);
        }
        if (G < run.gF) {
            run.beta = amount;
            return;
        }
    }
}

// Stage 7: two phases; finish by minimisation unless substitution met TOL.
void stage_final(TpRun& run, int& two_phase) {
    const int NC = run.NC;
    const auto z = run.z;
    auto& out = run.out;
    two_phase = 1;
    out.dG = run.dG;
    if (run.D < run.tol && strictly_inside(run.last_beta)) {
        out.end = TpFlashEnd::kSubstitution;
        out.converged = true;
        return;
    }
    if (!RACHRICE(run.ctx, NC, run.x, run.y, z, run.lnK, run.beta)) ++out.limits_reached;
    if (!strictly_inside(run.beta) && run.best_dG < 0.0) {
        // The substitution drifted to one phase: start from the best split it saw.
        ++out.fallback_splits;
        if (!RACHRICE(run.ctx, NC, run.x, run.y, z, run.best_lnK, run.beta)) {
            ++out.limits_reached;
        }
    }
    Vec l;
    Vec v;
    for (int i = 0; i < NC; ++i) {
        l[at0(i)] = (1.0 - run.beta) * run.x[at0(i)];
        v[at0(i)] = run.beta * run.y[at0(i)];
    }
    if (!strictly_inside(run.beta) && run.trial_tpd < 0.0) split_off_trial(run, l, v);
    if (!strictly_inside(run.beta)) {
        // No split to minimise from: report the feed as one phase, unconverged.
        two_phase = 0;
        out.end = TpFlashEnd::kStable;
        out.converged = false;
        out.dG = 0.0;
        return;
    }
    int status = 0;
    const GibbsMinResult gm =
        GIBBSMIN(run.ctx, NC, status, run.T, run.P, l, v, z, run.ZL, run.ZV, run.gF,
                 run.diagnostics);
    out.gibbsmin_iterations = gm.iterations;
    out.limits_reached += gm.limits_reached;
    out.end = TpFlashEnd::kGibbsMinimisation;
    out.converged = gm.converged;
    out.dG = gm.dG;
    run.beta = 0.0;
    for (int i = 0; i < NC; ++i) run.beta += v[at0(i)];
    if (!strictly_inside(run.beta)) {
        // The minimisation moved the whole feed into one phase (a feed on
        // its dew or bubble line): the feed is the answer, as one phase.
        two_phase = 0;
        out.end = TpFlashEnd::kStable;
        out.dG = 0.0;
        return;
    }
    for (int i = 0; i < NC; ++i) {
        run.x[at0(i)] = l[at0(i)] / (1.0 - run.beta);
        run.y[at0(i)] = v[at0(i)] / run.beta;
    }
}

// Stages 5b to 7 from an unstable trial; a split given up (see
// TpRun::give_up_above) ends with two_phase 0.
void split_from_trial(TpRun& run, int& two_phase) {
    stage_unstable(run);
    stage_accelerate(run);
    if (run.given_up) {
        two_phase = 0;
        return;
    }
    stage_final(run, two_phase);
}

} // namespace tpstage

} // namespace orv::pvt
