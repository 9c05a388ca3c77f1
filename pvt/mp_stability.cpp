#include "pvt/mp_stability.hpp"

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "pvt/index.hpp"
#include "pvt/mp_checks.hpp"
#include "pvt/mp_eval.hpp"
#include "pvt/numerics.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv::pvt {

namespace {

using Vec = EosVector;
constexpr int kLd = kEosMaxComponents;
constexpr double kTmSlack = 1e-12;     // accepted rise of tm in the Newton stage
constexpr double kAccelSlack = 1e-10;  // accepted rise of tm by an extrapolation
constexpr double kAmountFloor = 1e-300;

// The working record of one test.
struct StabmRun {
    int NC;
    int IMODE;
    int NREF;
    double T;
    double P;
    std::span<double> W;
    std::span<const double> XR1;
    std::span<const double> XR2;
    std::span<const double> D;
    int ITRACE;
    double tol;
    int maxit;
    int& ISTAT;
    int& IUNST;
    double& TM;
    MpSolverOutcome& out;
    Vec lnW{};
};

// Ends the test with the given verdict.
void finish(StabmRun& run, MpEnd end, double tm, int istat, int iunst) {
    run.TM = tm;
    run.ISTAT = istat;
    run.IUNST = iunst;
    run.out.end = end;
    run.out.converged = end == MpEnd::kConverged;
    run.out.iteration_limit = end == MpEnd::kIterationLimit;
    run.out.retry_limit = end == MpEnd::kRetryLimit;
    run.out.ier = istat;
}

// Mode 2, at the end of a substitution pass: whether tm stays positive on
// the way to the stationary point the substitution converges to. In
// alpha_i = 2 sqrt(W_i) a substitution is close to a unit step of steepest
// descent; SS = sum W_i DL_i^2 is the squared gradient there and lambda, the
// contraction of successive steps, bounds the Hessian's eigenvalues from
// below by 1 - lambda, so tm can fall by at most SS / (2 (1 - lambda)).
// Trusted only where lambda has settled (the pass before measured nearly
// the same) and every ln W_i is within kStabmSettledLnW of its limit (a
// component whose amount is nearly 0 weighs nothing in SS, however far it
// may still grow).
bool settled_stable(double tm, double SS, double DMAX, double lambda, double lambda_prev) {
    if (!(lambda >= 0.0 && lambda < 1.0) || !(lambda_prev > 0.0)) return false;
    if (std::abs(lambda / lambda_prev - 1.0) > kStabmLambdaAgreement) return false;
    const double room = 1.0 - lambda;
    return DMAX / room < kStabmSettledLnW && tm > kStabmSettledRatio * SS / (2.0 * room);
}

// Substitution stage: at most kStabmPasses passes of two substitutions and
// one extrapolation along the dominant eigenvector. True when the test
// ended here.
bool substitution_stage(StabmRun& run) {
    const int NC = run.NC;
    Vec lnW_new;
    Vec DL;
    Vec saved;
    double SS = 0.0;
    double DMAX = 0.0;
    double TMV = 0.0;
    double lambda_prev = 0.0;  // the contraction the pass before measured
    for (int pass = 1; pass <= kStabmPasses; ++pass) {
        run.out.iterations = pass;
        double S[2] = {0.0, 0.0};
        double tm_last = 0.0;
        double dmax_last = 0.0;
        for (int sub = 0; sub < 2; ++sub) {
            TMSUBST(NC, run.T, run.P, run.lnW, run.W, lnW_new, DL, run.D, SS, DMAX, TMV);
            // Squared distance of sqrt W from sqrt x_ref, and the second-order
            // estimate a of tm about the reference: tm/a tends to 1 as the
            // trial runs into the reference (the trivial solution).
            double r[2] = {0.0, 0.0};
            double a[2] = {0.0, 0.0};
            for (int k = 0; k < run.NREF; ++k) {
                const auto xr = k == 0 ? run.XR1 : run.XR2;
                for (int i = 0; i < NC; ++i) {
                    const double w = run.W[at0(i)];
                    const double x = xr[at0(i)];
                    const double g = std::sqrt(w * x);
                    r[k] += w + x - 2.0 * g;
                    a[k] -= (w - g) * DL[at0(i)];
                }
            }
            const int k = (run.NREF == 2 && std::abs(r[1]) < std::abs(r[0])) ? 1 : 0;
            if (TMV < -run.tol) run.IUNST = 1;
            if ((run.IMODE == 0 && TMV < -run.tol) ||
                (run.IMODE == kStabmSign && TMV < kStabmClearlyUnstable)) {
                finish(run, MpEnd::kStopped, TMV, 1, 1);
                return true;
            }
            if (DMAX < run.tol) {
                finish(run, MpEnd::kConverged, TMV, 2, TMV < -run.tol ? 1 : 0);
                return true;
            }
            const double ratio = TMV / a[k];
            const double dist = std::sqrt(std::abs(r[k]));
            mpeval::trace(run.ITRACE, "(' DIST ',F6.2,' RAT = ',F7.2,' OBF ',D10.3)",
                          {dist, ratio, TMV});
            if (run.IMODE != 1 && dist < kStabmTrivialDist && ratio > kStabmTrivialRatio) {
                finish(run, MpEnd::kStopped, TMV, 2, 0);
                return true;
            }
            S[sub] = SS;
            tm_last = TMV;
            dmax_last = DMAX;
            run.TM = TMV;
            run.lnW = lnW_new;
        }
        double lambda = std::sqrt(S[1] / S[0]);
        if (run.IMODE == kStabmSign &&
            settled_stable(tm_last, S[1], dmax_last, lambda, lambda_prev)) {
            finish(run, MpEnd::kStopped, tm_last, 2, 0);
            return true;
        }
        lambda_prev = lambda;
        if (!(lambda >= 0.0 && lambda < 1.0)) lambda = kAccelerationCap;
        saved = run.lnW;
        const double factor = lambda / (1.0 - lambda);
        for (int i = 0; i < NC; ++i) run.lnW[at0(i)] += factor * DL[at0(i)];
        TMSUBST(NC, run.T, run.P, run.lnW, run.W, lnW_new, DL, run.D, SS, DMAX, TMV);
        if (TMV > tm_last + kAccelSlack) {
            run.lnW = saved;
            if (run.IMODE == kStabmSign) continue;
            return false;
        }
        run.lnW = lnW_new;
    }
    return false;
}

// Newton stage in alpha_i = 2 sqrt(W_i) with a trust region.
void newton_stage(StabmRun& run) {
    const int NC = run.NC;
    const auto W = run.W;
    const auto d = run.D;
    auto& work = state().mp.work;
    const std::span<double> H(work.hess);
    Vec alpha;
    Vec alpha_new;
    Vec Wn;
    Vec lnphi;
    Vec g;
    Vec b;
    Vec s;
    Vec w1;
    Vec w2;
    for (int i = 0; i < NC; ++i) {
        W[at0(i)] = EXPCLAMP(run.lnW[at0(i)]);
        alpha[at0(i)] = 2.0 * std::sqrt(W[at0(i)]);
    }
    const int passes = run.out.iterations;
    double radius = kStabmTrustRadius;
    for (int it = 1; it <= run.maxit; ++it) {
        run.out.iterations = passes + it;
        mpeval::lnphi_dn(run.T, run.P, W.first(at0(NC)), lnphi, work.phi1);
        double dmax = 0.0;
        double tm = 1.0;
        double SW = 0.0;
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            const double h = std::sqrt(W[k]);
            g[k] = std::log(std::max(W[k], kAmountFloor)) + lnphi[k] - d[k];
            b[k] = -g[k] * h;
            dmax = mpeval::max_abs(dmax, b[k]);
            tm += (g[k] - 1.0) * W[k];
            SW += W[k];
        }
        run.TM = tm;
        if (tm < -run.tol) run.IUNST = 1;
        if (dmax < run.tol) {
            finish(run, MpEnd::kConverged, tm, 2, tm < -run.tol ? 1 : 0);
            return;
        }
        for (int k = 0; k < NC; ++k) {
            for (int i = 0; i < NC; ++i) {
                H[at0(i) + at0(k) * kLd] =
                    std::sqrt(W[at0(i)] * W[at0(k)]) * work.phi1[eos_mat(i + 1, k + 1)] / SW;
            }
            H[at0(k) + at0(k) * kLd] += 1.0 + 0.5 * g[at0(k)];
        }

        double mu = 0.0;
        double snorm = 0.0;
        double tm_new = 0.0;
        bool accepted = false;
        bool newton_step = false;  // the accepted step is the unshifted Newton step
        for (int tries = 0;; ++tries) {
            NEWTSAFE(NC, kLd, H, work.fact, b, radius, kTrustSigma, mu, s, w1, w2, snorm);
            newton_step = mu == 0.0 && snorm < radius;
            double norm2 = 0.0;
            for (int i = 0; i < NC; ++i) {
                const auto k = at0(i);
                // alpha stays positive: at most nine tenths of it is removed.
                if (alpha[k] + s[k] <= 0.0) s[k] = -0.9 * alpha[k];
                alpha_new[k] = alpha[k] + s[k];
                Wn[k] = 0.25 * alpha_new[k] * alpha_new[k];
                norm2 += s[k] * s[k];
            }
            snorm = std::sqrt(norm2);
            const std::span<const double> trial = std::span<const double>(Wn).first(at0(NC));
            tm_new = std::numeric_limits<double>::quiet_NaN();
            if (mpeval::evaluable(trial)) {
                mpeval::lnphi(run.T, run.P, trial, lnphi);
                tm_new = 1.0;
                for (int i = 0; i < NC; ++i) {
                    const auto k = at0(i);
                    if (Wn[k] > 0.0) tm_new += (std::log(Wn[k]) + lnphi[k] - d[k] - 1.0) * Wn[k];
                }
            }
            if (tm_new < kStabmClearlyUnstable && run.IMODE == 0) {
                run.IUNST = 1;
                run.ISTAT = 1;
            }
            if (tm_new < kStabmClearlyUnstable && run.IMODE == kStabmSign) {
                finish(run, MpEnd::kStopped, tm_new, 1, 1);
                return;
            }
            if (tm_new <= tm + kTmSlack) {
                accepted = true;
                break;
            }
            if (tries == kLineSearchTries) break;
            radius = snorm / 3.0;
            ++run.out.retries;
        }
        if (!accepted) {
            // tm does not fall from this point (a NaN never passes the test):
            // the last accepted point stands with the flags as they are.
            finish(run, MpEnd::kRetryLimit, tm, run.ISTAT, run.IUNST);
            return;
        }
        const double rho =
            mpeval::change_ratio(tm_new - tm, mpeval::model_change(NC, kLd, H, b, s));
        if (rho < 0.25) {
            radius = snorm / 2.0;
        } else if (rho <= 0.75) {
            radius = snorm;
        } else if (mu > 0.0) {
            radius = 2.0 * snorm;
        }
        run.TM = tm_new;
        mpeval::trace(run.ITRACE,
                      "(' HVAL = ',F7.3,' CALP = ',F7.3,' GMAX = ',D10.2,' OBF = ',D10.3)",
                      {radius, rho, dmax, tm_new});
        alpha = alpha_new;
        for (int i = 0; i < NC; ++i) W[at0(i)] = Wn[at0(i)];
        // Mode 2: a Newton step whose decrease the quadratic model foretold
        // leaves, where Newton's method converges, a smaller decrease still
        // to come; a tm above kStabmSettledRatio times the last decrease
        // stays positive.
        if (run.IMODE == kStabmSign && newton_step && std::abs(rho - 1.0) <= kStabmModelAgreement &&
            tm_new > kStabmSettledRatio * (tm - tm_new)) {
            finish(run, MpEnd::kStopped, tm_new, 2, 0);
            return;
        }
    }
    finish(run, MpEnd::kIterationLimit, run.TM, run.ISTAT, run.IUNST);
}

} // namespace

void TMSUBST(int NC, double T, double P, std::span<const double> LNW, std::span<double> W,
             std::span<double> LNWNEW, std::span<double> DL, std::span<const double> D,
             double& SS, double& DMAX, double& TMV) {
    mpcheck::count(NC, "TMSUBST");
    mpcheck::conditions(T, P, "TMSUBST");
    mpcheck::length(LNW.size(), at0(NC), "TMSUBST", "LNW");
    mpcheck::length(W.size(), at0(NC), "TMSUBST", "W");
    mpcheck::length(LNWNEW.size(), at0(NC), "TMSUBST", "LNWNEW");
    mpcheck::length(DL.size(), at0(NC), "TMSUBST", "DL");
    mpcheck::length(D.size(), at0(NC), "TMSUBST", "D");
    for (int i = 0; i < NC; ++i) W[at0(i)] = EXPCLAMP(LNW[at0(i)]);
    Vec lnphi;
    mpeval::lnphi(T, P, W.first(at0(NC)), lnphi);
    SS = 0.0;
    DMAX = 0.0;
    double sum = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        LNWNEW[k] = D[k] - lnphi[k];
        DL[k] = LNWNEW[k] - LNW[k];
        SS += W[k] * DL[k] * DL[k];
        DMAX = mpeval::max_abs(DMAX, DL[k]);
        sum += W[k] * (1.0 + DL[k]);
    }
    TMV = 1.0 - sum;
}

void STABM(int NC, int IMODE, int& ISTAT, int& IUNST, int NREF, double T, double P,
           std::span<double> W, std::span<const double> XR1, std::span<const double> XR2,
           std::span<const double> D, double& TM, int ITRACE) {
    mpcheck::count(NC, "STABM");
    mpcheck::conditions(T, P, "STABM");
    if (NREF != 1 && NREF != 2) {
        throw orv::FatalError(CFormat("STABM: %d reference compositions given, 1 or 2 allowed",
                                      NREF),
                              -1);
    }
    mpcheck::phase(NC, W, "STABM", "trial amounts W");
    mpcheck::phase(NC, XR1, "STABM", "reference composition XR1");
    if (NREF == 2) mpcheck::phase(NC, XR2, "STABM", "reference composition XR2");
    mpcheck::length(D.size(), at0(NC), "STABM", "reference ln fugacities D");

    auto& out = state().mp.last.stabm;
    out = MpSolverOutcome{};
    StabmRun run{NC,    IMODE,      NREF,         T,  P,     W,     XR1, XR2, D, ITRACE,
                 flash_tol(), flash_maxit(), ISTAT, IUNST, TM, out};
    ISTAT = 0;
    IUNST = 0;
    // A zero trial amount starts at the same floor that EXPCLAMP applies on
    // the way back (ln 0 would make the first tm -infinity: "unstable").
    for (int i = 0; i < NC; ++i) {
        const double w = W[at0(i)];
        run.lnW[at0(i)] = w > 0.0 ? std::max(std::log(w), kStabmLnWFloor) : kStabmLnWFloor;
    }
    Vec lnW_new;
    Vec DL;
    double SS = 0.0;
    double DMAX = 0.0;
    TMSUBST(NC, T, P, run.lnW, W, lnW_new, DL, D, SS, DMAX, TM);
    run.lnW = lnW_new;
    if (substitution_stage(run)) return;
    newton_stage(run);
}

} // namespace orv::pvt
