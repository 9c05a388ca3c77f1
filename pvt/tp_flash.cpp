// The two-phase PT flash's entries: its settings, the stage sequence of the
// stability analysis and split (TPFLSTAB) and the flash itself (TPFLASH2).
// The stages live in tp_flash_stages.cpp and the files it names.
#include "pvt/tp_flash.hpp"

#include "common/error.hpp"
#include "pvt/answer_check.hpp"
#include "pvt/numerics.hpp"
#include "pvt/package_files.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash_shared.hpp"
#include "pvt/tp_flash_stages.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace orv::pvt {

using namespace tpshared;

// Returns the configured tolerance only when it is positive and finite; zero, a negative value,
// NaN or infinity gives FlashControl::kDefaultTol.
double flash_tol() {
    const double tol = state().flash.TOL;
    return (tol > 0.0 && std::isfinite(tol)) ? tol : FlashControl::kDefaultTol;
}

// A MAXIT of zero or below counts as not set and gives FlashControl::kDefaultMaxit.
int flash_maxit() {
    const int maxit = state().flash.MAXIT;
    return maxit > 0 ? maxit : FlashControl::kDefaultMaxit;
}

// Reads the shared state once, with the two fallbacks above applied, so the context forms of the
// routines need not touch the state themselves.
FlashContext flash_context() {
    PvtState& s = state();
    return {flash_tol(), flash_maxit(), s.flash.print_channel, s.flash.flash_kind, s.fluid, s.eos,
            s.tp_flash, s.hs_flash, s.flash.check_answers};
}

// The state-reading form builds a context and passes every argument through unchanged.
void TPFLSTAB(int& option, int NC, double T, double P, std::span<double> lnK,
              std::span<const double> z, std::span<double> x, std::span<double> y, double& beta,
              double& ZF, double& ZL, double& ZV, int& two_phase, bool diagnostics) {
    TPFLSTAB(flash_context(), option, NC, T, P, lnK, z, x, y, beta, ZF, ZL, ZV, two_phase,
             diagnostics);
}

void TPFLSTAB(const FlashContext& ctx, int& option, int NC, double T, double P,
              std::span<double> lnK, std::span<const double> z, std::span<double> x,
              std::span<double> y, double& beta, double& ZF, double& ZL, double& ZV,
              int& two_phase, bool diagnostics) {
    using namespace tpstage;
    // Checks the count and each array's length before TpRun takes views of them.
    check_count(NC, "TPFLSTAB");
    need(lnK.size(), NC, "TPFLSTAB", "ln K");
    need(z.size(), NC, "TPFLSTAB", "z");
    need(x.size(), NC, "TPFLSTAB", "x");
    need(y.size(), NC, "TPFLSTAB", "y");
    TpRun run(ctx, NC, T, P, z, x, y, lnK, beta, ZF, ZL, ZV, diagnostics);
    // Every path starts from one phase; only the stages below set it to 1.
    two_phase = 0;

    // An option of 3 or more first tries a Newton restart from the caller's x, y and beta; the
    // restart can return early here only when it yields a split.
    if (option >= 3 && stage_restart(run, option, two_phase)) {
        // The corrected split stands when it passes the check of the answer;
        // otherwise the flash starts again from Wilson's K-values.
        if (!ctx.check_answers) return;
        // The restarted split's two phases, cut to NC entries, form the answer the check tests.
        const std::span<const double> phases[] = {x.first(at0(NC)), y.first(at0(NC))};
        const AnswerCheck check =
            check_answer(ctx, NC, T, P, z, phases, two_phase_answer_trials(ctx.fluid, NC, z));
        run.out.stability_tests += check.tests;
        // A phase the traces bound at its onset is judged by the flash
        // from the start.
        if (!check.unstable && !check.trace_bound) return;
        // Falling back sets the caller's option to 0, so stage_start begins from Wilson K-values.
        // Clearing converged and end keeps the outcome from reporting the rejected restart.
        option = 0;
        two_phase = 0;
        run.out.converged = false;
        run.out.end = TpFlashEnd::kNone;
    }
    stage_start(run, option);
    // The stages steer by TpNext. kDone leaves only the answer check. kUnstable runs
    // stage_unstable and then acceleration. kFinal skips acceleration.
    TpNext next = stage_first_passes(run, option);
    if (next == TpNext::kStability) next = stage_stability(run);
    if (next == TpNext::kDone) {
        stage_answer_check(run, two_phase);
        return;
    }
    if (next == TpNext::kUnstable) stage_unstable(run);
    if (next != TpNext::kFinal) {
        // The near-trivial watch runs only with answer checks on and an aqueous fluid loaded. The
        // snapshot is taken before acceleration so the run can be wound back if the free-water
        // split fails.
        run.watch_near_trivial = ctx.check_answers && aqueous_fluid_loaded(ctx.fluid);
        std::optional<SubstitutionStart> start;
        if (run.watch_near_trivial) start.emplace(run, two_phase);
        stage_accelerate(run);
        run.watch_near_trivial = false;
        if (run.near_trivial) {
            if (split_from_free_water(run, two_phase)) {
                stage_answer_check(run, two_phase);
                return;
            }
            // Returns the run to its state before acceleration, which then runs again with the
            // watch switched off.
            start->restore(run, two_phase);
            stage_accelerate(run);
        }
    }
    stage_final(run, two_phase);
    // Every answer, one phase or two, passes the check against the phases
    // it may lack before it is returned.
    stage_answer_check(run, two_phase);
}

// ---------------------------------------------------------------------------
// Entry

void TPFLASH2(int NC, double P, double T, std::span<double> z, int& option,
              std::span<double> x, std::span<double> y, double& ZL, double& ZV, double& beta,
              int& nphase, int& IER) {
    // The same delegation for the flash entry.
    TPFLASH2(flash_context(), NC, P, T, z, option, x, y, ZL, ZV, beta, nphase, IER);
}

void TPFLASH2(const FlashContext& ctx, int NC, double P, double T, std::span<double> z,
              int& option, std::span<double> x, std::span<double> y, double& ZL, double& ZV,
              double& beta, int& nphase, int& IER) {
    // NC must lie between 1 and kEosMaxComponents and equal the equation of state's count;
    // otherwise a FatalError with code -1 is thrown.
    const int eos_nc = ctx.eos.NC;
    if (NC < 1 || NC > kEosMaxComponents || NC != eos_nc) {
        throw orv::FatalError("TPFLASH2: " + std::to_string(NC) +
                                  " components given, equation of state set up for " +
                                  std::to_string(eos_nc),
                              -1);
    }
    need(z.size(), NC, "TPFLASH2", "z");
    need(x.size(), NC, "TPFLASH2", "x");
    need(y.size(), NC, "TPFLASH2", "y");
    // The negated tests also reject NaN, since a comparison with NaN is false.
    if (!(T > 0.0) || !std::isfinite(T) || !(P > 0.0) || !std::isfinite(P)) {
        throw orv::FatalError("TPFLASH2: temperature " + std::to_string(T) + " K and pressure " +
                                  std::to_string(P) + " atm must be positive",
                              -1);
    }
    if (!usable(NC, z)) {
        throw orv::FatalError("TPFLASH2: feed composition must be finite and non-negative with a "
                              "positive sum",
                              -1);
    }
    IER = 0;
    // Normalises the caller's feed in place to unit sum before the flash reads it.
    NORMVEC(1, z.first(at0(NC)));

    auto& ts = ctx.tp;
    // Clearing the outcome record makes its counters and flags describe this flash alone.
    ts.last = TpFlashOutcome{};
    // The K-values live in the state's work area, first NC entries.
    std::span<double> lnK(ts.work.lnK.data(), at0(NC));
    double ZF = 0.0;
    int two_phase = 0;
    TPFLSTAB(ctx, option, NC, T, P, lnK, z, x, y, beta, ZF, ZL, ZV, two_phase, false);
    nphase = 1 + two_phase;
    ts.last.phases = nphase;
    // A result that did not converge is still returned, flagged and announced with a severity-2
    // warning.
    if (!ts.last.converged) {
        ts.last.warned = true;
        ERRWARN(ctx.print_channel, 2, kTpNotConvergedMessage);
    }
    // A one-phase answer returns the feed as x, beta 0 and the feed's factor as ZL. y and ZV keep
    // what the stages left.
    if (two_phase == 0) {
        for (int i = 0; i < NC; ++i) x[at0(i)] = z[at0(i)];
        beta = 0.0;
        ZL = ZF;
    }
    // When the answer lacks a phase, the conditions, the feed and both phases are copied into the
    // record.
    if (ts.last.phase_lost) {
        ts.last.lost_T_K = T;
        ts.last.lost_P_atm = P;
        std::copy_n(z.begin(), NC, ts.last.lost_feed.begin());
        std::copy_n(x.begin(), NC, ts.last.lost_x.begin());
        std::copy_n(y.begin(), NC, ts.last.lost_y.begin());
    }
}

} // namespace orv::pvt
