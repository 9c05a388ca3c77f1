// The tangent-plane stability test of the two-phase PT flash (Michelsen
// 1982): one substitution evaluation (TMEVAL) and the test from a trial
// phase (STABTEST), a first-order stage of accelerated substitution and a
// second-order trust-region stage.
#include "pvt/tp_flash.hpp"

#include "pvt/numerics.hpp"
#include "pvt/tp_flash_shared.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace orv::pvt {

using namespace tpshared;

namespace {

// A trial point of the stability test's second-order stage that lowers tm
// below this proves instability.
constexpr double kTmUnstableStep = -0.001;

} // namespace

// ---------------------------------------------------------------------------
// Stability test

void TMEVAL(int NC, double T, double P, std::span<const double> z, std::span<const double> U,
            std::span<double> W, std::span<double> U_new, std::span<double> dU,
            std::span<const double> d, double& S, double& D, double& tm) {
    TMEVAL(flash_context(), NC, T, P, z, U, W, U_new, dU, d, S, D, tm);
}

namespace {

// TMEVAL's substitution; with W_given the trial is evaluated at W as it
// stands (U its logarithm), else at W = exp(U). Z, where given, receives
// W's compressibility factor (root of lower Gibbs energy).
void tm_substitution(const FlashContext& ctx, int NC, double T, double P,
                     std::span<const double> z, std::span<const double> U, std::span<double> W,
                     std::span<double> U_new, std::span<double> dU, std::span<const double> d,
                     double& S, double& D, double& tm, double* Z, bool W_given) {
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        W[k] = z[k] != 0.0 ? (W_given ? W[k] : EXPCLAMP(U[k])) : 0.0;
    }
    Vec lnphi;
    const double Z_W = eval_lnphi(ctx.eos, T, P, W, lnphi);
    if (Z != nullptr) *Z = Z_W;
    S = 0.0;
    D = 0.0;
    double sum = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        U_new[k] = z[k] != 0.0 ? d[k] - lnphi[k] : 0.0;
        dU[k] = U_new[k] - U[k];
        S += W[k] * dU[k] * dU[k];
        D = std::max(D, std::abs(dU[k]));
        sum += W[k] * (dU[k] + 1.0);
    }
    tm = 1.0 - sum;
}

} // namespace

void TMEVAL(const FlashContext& ctx, int NC, double T, double P, std::span<const double> z,
            std::span<const double> U, std::span<double> W, std::span<double> U_new,
            std::span<double> dU, std::span<const double> d, double& S, double& D, double& tm) {
    check_count(NC, "TMEVAL");
    need(z.size(), NC, "TMEVAL", "z");
    need(U.size(), NC, "TMEVAL", "U");
    need(W.size(), NC, "TMEVAL", "W");
    need(U_new.size(), NC, "TMEVAL", "new U");
    need(dU.size(), NC, "TMEVAL", "U changes");
    need(d.size(), NC, "TMEVAL", "d");
    tm_substitution(ctx, NC, T, P, z, U, W, U_new, dU, d, S, D, tm, nullptr, false);
}

namespace {

// Modified tangent-plane distance 1 + sum W_i (ln W_i + ln phi_i(W) - d_i - 1)
// over the components with W_i > 0.
double tm_at(EosState& eos, int NC, double T, double P, std::span<const double> W,
             std::span<const double> d) {
    Vec lnphi;
    eval_lnphi(eos, T, P, W, lnphi);
    double tm = 1.0;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        if (W[k] > 0.0) tm += W[k] * (std::log(W[k]) + lnphi[k] - d[k] - 1.0);
    }
    return tm;
}

} // namespace

namespace {

// The working record of one stability test: the trial in U = ln W and W,
// the verdict and the distance reached.
struct StabRun {
    const FlashContext& ctx;
    int NC;
    double T;
    double P;
    std::span<double> W;
    std::span<const double> z;
    std::span<const double> d;
    bool diagnostics;
    // The phases on the tangent plane d, whose composition a trial that
    // runs into them reaches as the trivial solution (the reference z alone
    // unless given).
    std::span<const std::span<const double>> refs;
    // Only the sign of the minimum tm is wanted (see stab_second_order).
    bool sign_only = false;
    // The second-order stage stopped at its iteration bound (not at a line
    // search that found no decrease).
    bool at_iteration_bound = false;
    Vec U{};
    double tpd = 0.0;
    bool unstable = false;
};

// Outcome of the first-order stage.
enum class StabFirst { kDecided, kSecondOrder };

// First-order stage: substitution with extrapolation along the dominant
// eigenvector, at most four cycles of two evaluations and one extrapolation.
// kDecided when a test decided stability (run.unstable and run.tpd set).
StabFirst stab_first_order(StabRun& run) {
    const int NC = run.NC;
    const auto z = run.z;
    const auto W = run.W;
    Vec U_new;
    Vec dU;
    Vec U_kept;
    double S = 0.0;
    double D = 0.0;
    double tm = 0.0;
    // Square roots of the phases of the plane (the reference z alone unless
    // given), for the distance of the trial from each.
    const std::span<const double> only[] = {z};
    const auto refs = run.refs.empty() ? std::span<const std::span<const double>>(only) : run.refs;
    std::array<Vec, 3> sq_ref{};
    const std::size_t n_refs = std::min<std::size_t>(refs.size(), sq_ref.size());
    for (std::size_t r = 0; r < n_refs; ++r) {
        for (int i = 0; i < NC; ++i) sq_ref[r][at0(i)] = std::sqrt(refs[r][at0(i)]);
    }
    Vec sq_W;
    for (int cycle = 0; cycle < 4; ++cycle) {
        double S_eval[2] = {0.0, 0.0};
        double tm_eval[2] = {0.0, 0.0};
        for (int e = 0; e < 2; ++e) {
            TMEVAL(run.ctx, NC, run.T, run.P, z, run.U, W, U_new, dU, run.d, S, D, tm);
            // The distance from the nearest phase of the plane.
            for (int i = 0; i < NC; ++i) sq_W[at0(i)] = std::sqrt(W[at0(i)]);
            std::size_t nearest = 0;
            double dist = std::numeric_limits<double>::infinity();
            for (std::size_t r = 0; r < n_refs; ++r) {
                double dr = 0.0;
                for (int i = 0; i < NC; ++i) {
                    const double diff = sq_W[at0(i)] - sq_ref[r][at0(i)];
                    dr += diff * diff;
                }
                if (dr < dist) {
                    dist = dr;
                    nearest = r;
                }
            }
            const Vec& sq_near = sq_ref[nearest];
            // Ratio of tm to its second-order estimate about the feed: it
            // tends to 1 as the iteration approaches the trivial solution
            // (Michelsen and Mollerup 2007) and grows large near a
            // non-trivial stationary point. Well below 1 the surface flattens
            // away from the feed, as it does near a critical point where a
            // stationary point with negative tm can lie as close to the feed
            // and substitution crawls towards it: there neither the step
            // test nor the distance test can tell a stable feed, and the
            // second-order stage decides.
            double denom = 0.0;
            for (int i = 0; i < NC; ++i) {
                const auto k = at0(i);
                denom -= (W[k] - sq_W[k] * sq_near[k]) * dU[k];
            }
            const double ratio = denom != 0.0 ? tm / denom : 1.0;
            if (run.diagnostics) {
                print_line("(' DIST ',F6.2,' RAT = ',F7.2,' OBF ',E10.3)",
                           {std::sqrt(dist), ratio, tm});
            }
            const bool curved = ratio >= kStabilityRatioMin;
            run.tpd = tm;
            if (S < 0.001 && tm - 10.0 * S > 0.0 && curved) return StabFirst::kDecided;
            if (tm < kStabilityTmUnstable) {
                run.unstable = true;
                return StabFirst::kDecided;
            }
            if (D < kStabilityStep || (dist < kStabilityTrivialDist && curved)) {
                run.unstable = tm < kStabilityTmProof;
                return StabFirst::kDecided;
            }
            // Where only the sign is asked: a trial whose tm is positive and
            // matches its second-order estimate about the nearest phase of
            // the plane lies in that phase's quadratic basin, where
            // substitution runs into the trivial solution.
            if (run.sign_only && tm > 0.0 && dist < kStabilitySignBasinDist &&
                std::abs(ratio - 1.0) < kStabilitySignBasinRatio) {
                return StabFirst::kDecided;
            }
            S_eval[e] = S;
            tm_eval[e] = tm;
            run.U = U_new;
        }
        double lambda = std::sqrt(S_eval[1] / S_eval[0]);
        if (!(lambda < 1.0)) lambda = kAccelerationCap;
        U_kept = run.U;
        const double factor = lambda / (1.0 - lambda);
        for (int i = 0; i < NC; ++i) run.U[at0(i)] += factor * dU[at0(i)];
        TMEVAL(run.ctx, NC, run.T, run.P, z, run.U, W, U_new, dU, run.d, S, D, tm);
        if (tm > tm_eval[1] + kGibbsSlack) {
            run.U = U_kept;
            return StabFirst::kSecondOrder;
        }
        run.U = U_new;
    }
    return StabFirst::kSecondOrder;
}

// Second-order stage in alpha_i = 2 sqrt(W_i), where the Hessian of tm is
// close to the identity near the stationary point: trust-region Newton, at
// most kStabilitySecondOrderIter iterations. False when it stopped at a
// bound (iterations or line-search tries).
bool stab_second_order(StabRun& run) {
    const int NC = run.NC;
    const auto z = run.z;
    const auto W = run.W;
    const auto d = run.d;
    auto& work = run.ctx.tp.work;
    Vec alpha;
    Vec alpha_new;
    Vec Wn;
    Vec g;
    Vec r;
    Vec u;
    Vec w1;
    Vec w2;
    Vec sqW;
    Vec lnphi;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        W[k] = z[k] > 0.0 ? EXPCLAMP(run.U[k]) : 0.0;
        alpha[k] = 2.0 * std::sqrt(W[k]);
    }
    double radius = kTrustRadiusStability;
    for (int it = 0; it < kStabilitySecondOrderIter; ++it) {
        double sumW = 0.0;
        for (int i = 0; i < NC; ++i) sumW += W[at0(i)];
        if (!(sumW > 0.0)) {
            // Every trial amount vanished: tm is 1 there, the feed side.
            run.tpd = 1.0;
            return true;
        }
        eval_composition(run.ctx.eos, run.T, run.P, W, lnphi, work.phi_V);
        double tm = 1.0;
        double tm_scale = 1.0;
        double gmax = 0.0;
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            sqW[k] = std::sqrt(W[k]);
            g[k] = (z[k] > 0.0 && W[k] > 0.0) ? std::log(W[k]) + lnphi[k] - d[k] : 0.0;
            tm += W[k] * (g[k] - 1.0);
            tm_scale += W[k] * (std::abs(std::log(std::max(W[k], 1e-300))) + std::abs(lnphi[k]) +
                                std::abs(d[k]) + 1.0);
            r[k] = -g[k] * sqW[k];
            gmax = std::max(gmax, std::abs(r[k]));
        }
        if (gmax < kStabilityStep) {
            run.tpd = tm;
            if (tm < kStabilityTmProof) run.unstable = true;
            return true;
        }
        for (int j = 0; j < NC; ++j) {
            for (int i = 0; i < NC; ++i) {
                at(std::span<double>(work.hess), i, j, kLd) =
                    sqW[at0(i)] * sqW[at0(j)] * work.phi_V[eos_mat(i + 1, j + 1)] / sumW;
            }
            at(std::span<double>(work.hess), j, j, kLd) += 1.0 + 0.5 * g[at0(j)];
        }

        double mu = 0.0;
        double unorm = 0.0;
        double tm_new = 0.0;
        bool accepted = false;
        for (int tries = 0; tries < kLineSearchTries; ++tries) {
            mu = 0.0;
            NEWTSAFE(NC, kLd, work.hess, work.fact, r, radius, kTrustSigma, mu, u, w1, w2, unorm);
            double norm2 = 0.0;
            for (int i = 0; i < NC; ++i) {
                const auto k = at0(i);
                if (alpha[k] + u[k] <= 0.0) u[k] = -0.9 * alpha[k];
                alpha_new[k] = alpha[k] + u[k];
                Wn[k] = z[k] > 0.0 ? 0.25 * alpha_new[k] * alpha_new[k] : 0.0;
                norm2 += u[k] * u[k];
            }
            unorm = std::sqrt(norm2);
            double sumWn = 0.0;
            for (int i = 0; i < NC; ++i) sumWn += Wn[at0(i)];
            tm_new = sumWn > 0.0 ? tm_at(run.ctx.eos, NC, run.T, run.P, Wn, d) : 1.0;
            if (tm_new < kTmUnstableStep) run.unstable = true;
            if (tm_new <= tm + kTmSlack) {
                accepted = true;
                break;
            }
            radius = unorm / 3.0;
        }
        if (!accepted) {
            run.tpd = tm;
            if (tm < kStabilityTmProof) run.unstable = true;
            return false;
        }
        const double predicted = model_change(NC, work.hess, r, u);
        const double rho = change_ratio(tm_new - tm, predicted, tm_scale);
        if (run.diagnostics) {
            print_line("(' HVAL = ',F7.3,' CALP = ',F7.3,' GMAX = ',E10.2,' OBF = ',E10.3)",
                       {radius, rho, gmax, tm_new});
        }
        radius = new_radius(radius, rho, unorm, mu);
        run.tpd = tm_new;
        alpha = alpha_new;
        for (int i = 0; i < NC; ++i) W[at0(i)] = Wn[at0(i)];
        // Where only the sign of the minimum is asked for: an unshifted
        // Newton step that the quadratic model predicted well leaves a
        // decrease still to come far below its own, so a tm above
        // kStabilitySettledRatio times that step's decrease cannot fall
        // below zero.
        if (run.sign_only && mu == 0.0 && std::abs(rho - 1.0) <= kStabilityModelAgreement &&
            tm_new > kStabilitySettledRatio * std::abs(predicted)) {
            return true;
        }
    }
    if (run.tpd < kStabilityTmProof) run.unstable = true;
    run.at_iteration_bound = true;
    return false;
}

} // namespace

bool STABTEST(int NC, double T, double P, std::span<double> W, std::span<const double> z,
              std::span<const double> d, double& tpd, bool& unstable, bool diagnostics) {
    return STABTEST(flash_context(), NC, T, P, W, z, d, tpd, unstable, diagnostics);
}

bool STABTEST(const FlashContext& ctx, int NC, double T, double P, std::span<double> W,
              std::span<const double> z, std::span<const double> d, double& tpd, bool& unstable,
              bool diagnostics) {
    return STABTEST(ctx, NC, T, P, W, z, {}, d, tpd, unstable, diagnostics);
}

bool STABTEST(const FlashContext& ctx, int NC, double T, double P, std::span<double> W,
              std::span<const double> z, std::span<const std::span<const double>> refs,
              std::span<const double> d, double& tpd, bool& unstable, bool diagnostics,
              bool sign_only, double* Z_left) {
    check_count(NC, "STABTEST");
    if (Z_left != nullptr) *Z_left = std::numeric_limits<double>::quiet_NaN();
    need(W.size(), NC, "STABTEST", "W");
    need(z.size(), NC, "STABTEST", "z");
    need(d.size(), NC, "STABTEST", "d");
    for (const auto r : refs) need(r.size(), NC, "STABTEST", "reference phase");
    StabRun run{ctx, NC, T, P, W, z, d, diagnostics, refs, sign_only};
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        run.U[k] = z[k] != 0.0 ? (W[k] > 0.0 ? std::log(W[k]) : -200.0) : 0.0;
    }
    // One substitution from the trial as given.
    Vec U_new;
    Vec dU;
    double S = 0.0;
    double D = 0.0;
    double tm = 0.0;
    double Z_trial = 0.0;
    // A sign-only test (the check of an answer, whose trials are formed
    // positive where the feed holds a component) evaluates the trial as
    // given rather than through exp(ln W).
    tm_substitution(ctx, NC, T, P, z, run.U, W, U_new, dU, d, S, D, tm, &Z_trial, sign_only);
    run.tpd = tm;
    // Where only the sign is asked: the trial itself already proves the
    // plane unstable, and W stays at it.
    if (sign_only && tm < kStabilityTmUnstable) {
        tpd = tm;
        unstable = true;
        if (Z_left != nullptr) *Z_left = Z_trial;
        return true;
    }
    run.U = U_new;
    bool converged = true;
    if (stab_first_order(run) == StabFirst::kSecondOrder) {
        converged = stab_second_order(run);
        // A trial that leaves a saddle of tm near the feed (a dense gas
        // close to its dew line) crawls off it with steps of the saddle's
        // size and can spend the whole bound there, tm still falling: it
        // goes on from where it stopped, a bounded number of times, rather
        // than leave the verdict open.
        for (int round = 0; round < kStabilityMoreRounds && !converged && !run.unstable &&
                            run.at_iteration_bound;
             ++round) {
            for (int i = 0; i < NC; ++i) {
                const auto k = at0(i);
                run.U[k] = W[k] > 0.0 ? std::log(W[k]) : (z[k] != 0.0 ? -200.0 : 0.0);
            }
            run.at_iteration_bound = false;
            converged = stab_second_order(run);
        }
    }
    tpd = run.tpd;
    unstable = run.unstable;
    return converged;
}

} // namespace orv::pvt
