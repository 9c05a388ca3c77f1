// The check of a PH or PS flash result at its temperature: from its own
// split where that split is an equilibrium, else against the PT flash there,
// whose answer then becomes the result.
#include "pvt/hs_flash.hpp"

#include "pvt/answer_check.hpp"
#include "pvt/hs_flash_shared.hpp"
#include "pvt/hs_flash_stages.hpp"
#include "pvt/tp_flash.hpp"

#include <algorithm>
#include <cmath>

namespace orv::pvt {

using namespace hsshared;

namespace hsstage {

// Check of a result at T: the PT flash at T (a Newton correction of the
// result's split, or
// from scratch for a fluid loaded with aqueous components, whose PT flash
// weighs splits against a third phase) must meet the working target to within
// kHsVerifyTol_K. On success its split replaces the result's (x, y, beta,
// ZL, ZV, nphase; one phase: x = z, beta 0); otherwise the reason is in
// out.message and the result is left as it was.
// The check of a two-phase result from its own split at T, without a new
// flash: both phases evaluated once (ln phi with its composition
// derivatives, H, S, Cp). The split stands when it is the equilibrium the
// PT flash's Newton correction would reach, to a tighter level than that
// correction stops at: equal fugacities to kHsEquilibriumTol in ln f, a
// positive definite Hessian of the Gibbs energy in the vapour amounts (a
// local minimum, as the correction requires), and the specification met to
// kHsVerifyTol_K. Returns kHsSplitUndecided, with nothing changed, when the
// fugacities are not that close or the Hessian is not positive definite
// (the caller then corrects the split by the PT flash); otherwise whether
// the specification is met, with ZL and ZV set and the reason in
// out.message when it is not.

SplitCheck hs_check_split(const FlashContext& ctx, int kind, int NC, std::span<const double> zc,
                          double T, double P, double target, std::span<const double> x,
                          std::span<const double> y, double beta, double& ZL, double& ZV,
                          HsFlashOutcome& out) {
    if (!strictly_inside(beta)) return SplitCheck::kUndecided;
    auto& work = ctx.hs.work;
    PhaseEval px, py;
    px.eval(ctx.eos, kRequestFull, kRootGibbs, T, P, x, work.phi_x);
    py.eval(ctx.eos, kRequestFull, kRootGibbs, T, P, y, work.phi_y);
    double gap = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        if (!(zc[k] > 0.0)) continue;
        if (!(x[k] > 0.0) || !(y[k] > 0.0)) return SplitCheck::kUndecided;
        gap = std::max(gap, std::abs(std::log(y[k]) + py.lnphi[k] - std::log(x[k]) - px.lnphi[k]));
    }
    if (!(gap <= kHsEquilibriumTol)) return SplitCheck::kUndecided;
    VecN1 w{};
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        w[k] = zc[k] > 0.0 ? zc[k] / (x[k] * y[k]) : 0.0;
    }
    gibbs_hessian(work, NC, zc, beta, w);
    if (LDLFACT(kLdJ, NC, work.jac, {}, 1) != LdlStatus::kPositiveDefinite) {
        return SplitCheck::kUndecided;
    }
    ig_cp_mix(ctx.eos, NC, zc);
    const IdealGas ig = ideal_gas(ctx.eos, T);
    const double L = 1.0 - beta;
    double F = 0.0;
    double C = ig.Cp + L * px.res[kResCpres] + beta * py.res[kResCpres];
    if (kind == kSpecEnthalpy) {
        F = L * px.res[kResHres] + beta * py.res[kResHres] + ig.H - target;
    } else {
        F = L * (px.res[kResSres] - mixing_sum(NC, x)) +
            beta * (py.res[kResSres] - mixing_sum(NC, y)) + ig.S - target;
        C /= T;
    }
    const double error_K = std::abs(F) / std::abs(C);
    out.verify_error_K = error_K;
    ++out.split_checks;
    if (!(error_K <= kHsVerifyTol_K)) {
        out.message = format_state(
            "the split at the result's temperature %.9g K misses the specification by %.3g K "
            "(%.0f phases)",
            T, error_K, 2.0);
        return SplitCheck::kMissed;
    }
    ZL = px.Z;
    ZV = py.Z;
    return SplitCheck::kMet;
}

void pt_residual(const FlashContext& ctx, int kind, int NC, std::span<const double> zc, double T,
                 double P, double target, int option, EosVector& zp, EosVector& xp, EosVector& yp,
                 double& b, double& zl, double& zv, int& nph, double& F, double& rate,
                 HsFlashOutcome& out) {
    int ier = 0;
    TPFLASH2(ctx, NC, P, T, std::span<double>(zp.data(), at0(NC)), option, xp, yp, zl, zv, b, nph,
             ier);
    ++out.pt_flashes;

    // The specification of the PT flash's phases and its rate of change with
    // T at fixed split (a lower bound of the true rate, so the temperature
    // equivalent is an upper bound).
    ig_cp_mix(ctx.eos, NC, zc);
    const IdealGas ig = ideal_gas(ctx.eos, T);
    F = 0.0;
    double C = ig.Cp;
    // Each phase on the root the flash gave it: where the two roots tie (a
    // component with no more than traces beside it, within some 1e-9 K of
    // its boiling point), the root of lower Gibbs energy taken anew can be
    // the other one, and the residual would belong to a liquid while the
    // answer's compressibility factor is the vapour's.
    auto add = [&](std::span<const double> phase, double amount, double Z_flash) {
        PhaseEval e;
        e.eval(ctx.eos, kRequestCp, kRootGibbs, T, P, phase);
        if (Z_flash > 0.0 && std::abs(std::log(e.Z / Z_flash)) > kHsBlendRootGap) {
            e.eval(ctx.eos, kRequestCp, Z_flash < e.Z ? kRootLiquid : kRootVapour, T, P, phase);
        }
        C += amount * e.res[kResCpres];
        F += amount * (kind == kSpecEnthalpy ? e.res[kResHres]
                                             : e.res[kResSres] - mixing_sum(NC, phase));
    };
    if (nph == 2) {
        add(std::span<const double>(xp.data(), at0(NC)), 1.0 - b, zl);
        add(std::span<const double>(yp.data(), at0(NC)), b, zv);
    } else {
        add(zc, 1.0, zl);
    }
    F += (kind == kSpecEnthalpy ? ig.H : ig.S) - target;
    rate = kind == kSpecEnthalpy ? C : C / T;
}

bool hs_verify(const FlashContext& ctx, int kind, int NC, std::span<const double> zc, double T,
               double P, double target, std::span<double> x, std::span<double> y, double& beta,
               double& ZL, double& ZV, int& nphase, HsFlashOutcome& out) {
    // A split of a fluid without aqueous components that is an equilibrium
    // and passes the check against the phases it may lack stands as it is.
    bool stable = true;
    if (!aqueous_fluid_loaded(ctx.fluid) && nphase == 2) {
        const SplitCheck check =
            hs_check_split(ctx, kind, NC, zc, T, P, target, x, y, beta, ZL, ZV, out);
        if (check == SplitCheck::kMissed) return false;
        if (check == SplitCheck::kMet) {
            const std::span<const double> phases[] = {x.first(at0(NC)), y.first(at0(NC))};
            const AnswerCheck answer = check_answer(ctx, NC, T, P, zc, phases);
            // (A phase the traces bound at its onset is the PT flash's to judge.)
            if (!answer.unstable && !answer.trace_bound) {
                out.split_not_converged = false;
                out.phase_lost = false;
                return true;
            }
            stable = false;
        }
    }
    Vec zp{}, xp{}, yp{};
    std::copy_n(zc.begin(), NC, zp.begin());
    // Otherwise the full PT flash at the result's temperature, with its
    // check of the answer, decides; for a two-phase result of a fluid
    // without aqueous components it starts from a Newton correction of the
    // result's own split, unless that split has just failed the check.
    int option = 0;
    double b = 0.0;
    if (stable && !aqueous_fluid_loaded(ctx.fluid) && nphase == 2) {
        // A Newton correction of the result's own split at T.
        option = 3;
        b = beta;
        std::copy_n(x.begin(), NC, xp.begin());
        std::copy_n(y.begin(), NC, yp.begin());
    }
    double zl = 0.0, zv = 0.0;
    int nph = 0;
    double F = 0.0;
    double rate = 0.0;
    pt_residual(ctx, kind, NC, zc, T, P, target, option, zp, xp, yp, b, zl, zv, nph, F, rate, out);
    const double error_K = std::abs(F) / std::abs(rate);
    out.verify_error_K = error_K;
    if (!(error_K <= kHsVerifyTol_K)) {
        out.message = format_state(
            "the PT flash at the result's temperature %.9g K misses the specification by %.3g K "
            "(%.0f phases)",
            T, error_K, static_cast<double>(nph));
        return false;
    }
    // The result takes this flash's split, converged or not, short of a
    // third phase or not.
    out.split_not_converged = !ctx.tp.last.converged;
    out.phase_lost = ctx.tp.last.phase_lost;
    nphase = nph;
    if (nph == 2) {
        std::copy_n(xp.begin(), NC, x.begin());
        std::copy_n(yp.begin(), NC, y.begin());
        beta = b;
        ZL = zl;
        ZV = zv;
    } else {
        std::copy_n(zc.begin(), NC, x.begin());
        beta = 0.0;
        ZL = zl;
    }
    return true;
}

} // namespace hsstage

} // namespace orv::pvt
