// The two-phase branch of the PH and PS flash: its start from the split of
// a PT flash, the Newton iteration on ln K and T, and the branch itself
// (inside-out refinement, iteration, check of the result and one restart).
#include "pvt/hs_flash.hpp"

#include "pvt/hs_flash_shared.hpp"
#include "pvt/hs_flash_stages.hpp"
#include "pvt/tp_flash.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv::pvt {

using namespace hsshared;

namespace {

// Lower bound of x_i y_i in the Newton weights, against underflow only.
constexpr double kTinyProduct = 1e-300;

double& jac(HsFlashWork& work, int i, int j) {
    return work.jac[at0(i) + at0(j) * at0(kLdJ)];
}

} // namespace

// ---------------------------------------------------------------------------
// Stages of the two-phase branch

namespace hsstage {

// ln K_i = ln(y_i/x_i) of the two-phase PT flash of z at T (0 for absent
// components). False, lnK untouched, when the PT flash gives one phase.
bool hs_start_from_pt(const FlashContext& ctx, int NC, std::span<const double> z, double T,
                      double P, std::span<double> lnK, HsFlashOutcome& out) {
    if (!(T > 0.0) || !std::isfinite(T)) return false;
    Vec zp{}, xp{}, yp{};
    std::copy_n(z.begin(), NC, zp.begin());
    double zl = 0.0, zv = 0.0, b = 0.0;
    int option = 0, nph = 0, ier = 0;
    TPFLASH2(ctx, NC, P, T, std::span<double>(zp.data(), at0(NC)), option, xp, yp, zl, zv, b, nph,
             ier);
    ++out.pt_flashes;
    if (nph != 2) return false;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        lnK[k] = (z[k] > 0.0 && xp[k] > 0.0 && yp[k] > 0.0) ? std::log(yp[k] / xp[k]) : 0.0;
    }
    ++out.pt_starts;
    return true;
}

// The Newton iteration on ln K_i and T (NC + 1 unknowns) from lnK and T.
// The matrix is the Hessian of the Gibbs energy in the vapour amounts scaled
// by beta (1 - beta), bordered by the temperature derivatives of the
// equilibrium and balance rows; it is rebuilt only while the error falls
// slowly. On convergence the split is recomputed at the final K-values and
// temperature (the last one computed belongs to the iterate before the last
// step). Returns kConverged, kIterationLimit, kNewtonBreakdown or
// kSplitNotConverged, with the reason in out.message.
HsFlashStatus hs_newton(const FlashContext& ctx, int kind, int NC, std::span<const double> zc,
                        std::span<double> lnK, double& T, double P, double target,
                        std::span<double> x, std::span<double> y, double& beta, double& ZL,
                        double& ZV, HsFlashOutcome& out, bool split_given) {
    auto& work = ctx.hs.work;
    const int maxit = ctx.maxit;
    const double tol = ctx.tol;
    const int N = NC + 1;
    ig_cp_mix(ctx.eos, NC, zc);
    bool full = true;
    double E0 = 1e10;
    double E = 0.0;
    // The split of the start K-values, unless the caller has just formed it
    // (x, y and beta as given).
    bool split_known = split_given;
    if (!split_known) beta = 0.5;
    int count = 0;
    PhaseEval px, py;
    VecN1 r{}, w{};
    VecN1 lnK_prev{}, step{};
    double T_prev = T;
    double dT_prev = 0.0;
    bool have_prev = false;
    // The smallest error so far, the temperature of the iterate it was
    // computed at, and the iterations since.
    double best_E = std::numeric_limits<double>::infinity();
    double best_T = T;
    int since_best = 0;
    while (true) {
        if (!split_known) RACHRICE(ctx, NC, x, y, zc, lnK, beta);
        split_known = false;
        // A step that leaves the two-phase region (a first step from a poor
        // start can overshoot by tens of kelvin near a phase boundary) is
        // halved back towards the last two-phase iterate.
        for (int halving = 0; !strictly_inside(beta) && have_prev && halving < 30; ++halving) {
            for (int i = 0; i < NC; ++i) {
                step[at0(i)] *= 0.5;
                lnK[at0(i)] = lnK_prev[at0(i)] - step[at0(i)];
            }
            dT_prev *= 0.5;
            T = T_prev + dT_prev;
            full = true;
            ++out.step_halvings;
            RACHRICE(ctx, NC, x, y, zc, lnK, beta);
        }
        if (!strictly_inside(beta)) {
            out.message = format_state(
                "Newton iteration: K-values give one phase (beta %.3g) at T %.9g K after %.0f "
                "iterations",
                beta, T, count);
            return HsFlashStatus::kNewtonBreakdown;
        }
        const double L = 1.0 - beta;
        // Diagonal of the Hessian's ideal part, z_i/(x_i y_i). It is taken
        // exactly: bounding x_i and y_i from below would make it far too small
        // for trace components, and the iteration would creep with steps that
        // pass the convergence test long before the temperature is right.
        // Absent components (z_i = 0) are held out of the system.
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            w[k] = zc[k] > 0.0 ? zc[k] / std::max(x[k] * y[k], kTinyProduct) : 0.0;
        }
        const int code = full ? kRequestFull : kRequestCaloric;
        const std::span<double> no_matrix;
        px.eval(ctx.eos, code, kRootGibbs, T, P, x,
                full ? std::span<double>(work.phi_x) : no_matrix);
        py.eval(ctx.eos, code, kRootGibbs, T, P, y,
                full ? std::span<double>(work.phi_y) : no_matrix);
        ZL = px.Z;
        ZV = py.Z;

        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            r[k] = zc[k] > 0.0 ? lnK[k] + py.lnphi[k] - px.lnphi[k] : 0.0;
        }
        const IdealGas ig = ideal_gas(ctx.eos, T);
        if (kind == kSpecEnthalpy) {
            r[at0(NC)] = L * px.res[kResHres] + beta * py.res[kResHres] + ig.H - target;
        } else {
            const double mix = L * mixing_sum(NC, x) + beta * mixing_sum(NC, y);
            r[at0(NC)] =
                (L * px.res[kResSres] + beta * py.res[kResSres] + ig.S - target - mix) * T;
        }

        const double scale = T * T * beta * L;
        if (full) {
            gibbs_hessian(work, NC, zc, beta, w);
            for (int j = 0; j < NC; ++j) {
                const bool present_j = zc[at0(j)] > 0.0;
                jac(work, NC, j) = present_j ? -(py.dT[at0(j)] - px.dT[at0(j)]) * scale : 0.0;
            }
            jac(work, NC, NC) = -(L * px.res[kResCpres] + beta * py.res[kResCpres] + ig.Cp) * scale;
            ++out.factorisations;
        }
        VecN1 u = r;
        const LdlStatus st = LDLFACT(kLdJ, N, work.jac, u, full ? 3 : 2);
        if (st == LdlStatus::kSingular) {
            out.message = format_state(
                "Newton iteration: singular matrix at T %.9g K, beta %.6g, iteration %.0f", T,
                beta, count);
            return HsFlashStatus::kNewtonBreakdown;
        }

        double sigma = 0.0;
        for (int i = 0; i < NC; ++i) sigma += u[at0(i)];
        E = 0.0;
        for (int i = 0; i < NC; ++i) {
            const double delta = u[at0(i)] * w[at0(i)] - sigma;
            lnK_prev[at0(i)] = lnK[at0(i)];
            step[at0(i)] = delta;
            lnK[at0(i)] -= delta;
            E += delta * delta;
        }
        double dT = T * T * u[at0(NC)] * beta * L;
        // Keep the temperature positive: a step that would cross zero is
        // shortened to halve T instead.
        if (!(T + dT > 0.0)) dT = -0.5 * T;
        T_prev = T;
        dT_prev = dT;
        have_prev = true;
        T += dT;
        E += dT * dT;

        full = !(E / std::max(E0, 1e-30) <= 1e-4);
        E0 = E;
        ++count;
        out.newton_iterations = count;
        out.last_error = E;
        if (E <= tol) break;
        if (!std::isfinite(E)) {
            out.message = format_state(
                "Newton iteration: step not finite at T %.9g K, beta %.6g, iteration %.0f", T,
                beta, count);
            return HsFlashStatus::kNewtonBreakdown;
        }
        if (count >= maxit) {
            out.message = format_state(
                "Newton iteration: error %.3g after %.0f iterations at T %.9g K", E, count, T);
            return HsFlashStatus::kIterationLimit;
        }
        // Near a critical point the Jacobian is all but singular along the
        // split, and the steps can swing about the answer without nearing
        // it: after kHsNewtonSwings iterations without a smaller error the
        // iteration stops at its best iterate's temperature.
        if (E < best_E) {
            best_E = E;
            best_T = T_prev;
            since_best = 0;
        } else if (++since_best >= kHsNewtonSwings) {
            T = best_T;
            out.message = format_state(
                "Newton iteration: swings, error %.3g at best, at T %.9g K after %.0f iterations", best_E,
                best_T, count);
            return HsFlashStatus::kNewtonSwings;
        }
    }
    // The split at the final K-values and temperature.
    const bool split_converged = RACHRICE(ctx, NC, x, y, zc, lnK, beta);
    if (!split_converged) {
        // The phases do not sum to one: the equations the steps solved were
        // not the equilibrium, whatever the step size.
        out.message = format_state(
            "Newton iteration: Rachford-Rice split not converged within MAXIT at T %.9g K, beta "
            "%.6g, iteration %.0f",
            T, beta, count);
        return HsFlashStatus::kSplitNotConverged;
    }
    if (!strictly_inside(beta)) {
        out.message = format_state(
            "Newton iteration: final K-values give one phase (beta %.3g) at T %.9g K", beta, T,
            0.0);
        return HsFlashStatus::kNewtonBreakdown;
    }
    return HsFlashStatus::kConverged;
}

// Steps 5 to 7 for two phases: the inside-out refinement, then the Newton
// iteration verified against the PT flash at its temperature. A start whose
// K-values give one phase, a breakdown, or a result the PT flash does not
// reproduce is tried once more from the split of a PT flash (at the
// temperature reached, where the iteration started, or the one-phase
// temperature). Returns the status of the last attempt.
HsFlashStatus hs_two_phase(const FlashContext& ctx, int kind, int NC, std::span<const double> zc,
                           std::span<double> lnK, double& T, double P, double target,
                           std::span<double> x, std::span<double> y, double& beta, double& ZL,
                           double& ZV, int& nphase, HsFlashOutcome& out) {
    HSINIT(ctx, kind, NC, zc, lnK, T, P, target);

    HsFlashStatus status = HsFlashStatus::kConverged;
    // The split of the refined K-values; the Newton iteration starts from it
    // when it is two-phase.
    beta = 0.0;
    RACHRICE(ctx, NC, x, y, zc, lnK, beta);
    bool split_given = strictly_inside(beta);
    if (!split_given && !hs_start_from_pt(ctx, NC, zc, T, P, lnK, out) &&
        hs_start_from_pt(ctx, NC, zc, out.T_single, P, lnK, out)) {
        T = out.T_single;
    }
    const double T_start = T;
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = hs_newton(ctx, kind, NC, zc, lnK, T, P, target, x, y, beta, ZL, ZV, out,
                           split_given);
        split_given = false;
        // A converged iteration leaves a two-phase split to check (nphase
        // still holds whatever the caller passed in).
        nphase = 2;
        if (status == HsFlashStatus::kConverged &&
            hs_verify(ctx, kind, NC, zc, T, P, target, x, y, beta, ZL, ZV, nphase, out)) {
            break;
        }
        if (status == HsFlashStatus::kConverged) status = HsFlashStatus::kNotReproduced;
        // The iteration limit is the caller's to set: no second attempt; nor
        // after a swinging iteration, which the search on the PT flash's
        // answers finishes.
        if (status == HsFlashStatus::kIterationLimit || status == HsFlashStatus::kNewtonSwings ||
            attempt == 1) {
            break;
        }
        // From the temperature the Newton iteration reached, else from where
        // it started (a first step can overshoot into one phase), else from
        // the one-phase temperature.
        const double T_reached = std::isfinite(T) && T > 0.0 ? T : out.T_single;
        bool restarted = false;
        for (const double T_try : {T_reached, T_start, out.T_single}) {
            if (hs_start_from_pt(ctx, NC, zc, T_try, P, lnK, out)) {
                T = T_try;
                restarted = true;
                break;
            }
        }
        if (!restarted) break;
    }
    return status;
}

} // namespace hsstage

} // namespace orv::pvt
