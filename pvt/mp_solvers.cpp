/*
 * Solves two- and three-phase equilibrium of a normalised feed at fixed T and P. FLASH2M and
 * FLASH3M take ln K from the starting compositions and run successive substitution with
 * dominant-eigenvalue extrapolation (ACCEL2M or ACCEL3M, each built on SUBST2M or SUBST3M). When
 * that does not converge, they turn the split into slot amounts and minimise the Gibbs energy with
 * a trust-region Newton method (GIBBS2M or GIBBS3M). GIBBS3M builds each step from REFPH3, GRAD3,
 * HESS3, DELTA3 and UPDATE3, in that order, because the reference slots and scales found by REFPH3
 * feed all the others. All solvers share scratch arrays in state().mp.work, and each resets and
 * fills its own outcome record in state().mp.last, which the flash routines then combine.
 */
#include "pvt/mp_solvers.hpp"

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "pvt/index.hpp"
#include "pvt/mp_checks.hpp"
#include "pvt/mp_eval.hpp"
#include "pvt/mp_split.hpp"
#include "pvt/numerics.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace orv::pvt {

namespace {

using Vec = EosVector;
using SlotAmounts = std::array<double, 3 * kEosMaxComponents>;
// Leading dimension of the column-major NC x NC Hessian in GIBBS2M: entry (i, k) sits at i + k *
// kLd2.
constexpr int kLd2 = kEosMaxComponents;  // leading dimension of the two-phase Hessian
// The three-phase Hessian has 2 NC variables per side; NEWTSAFE and mp_mat address it with this
// leading dimension.
constexpr int kLd3 = kMpVariables;       // ... and of the three-phase one

// Entry (i, k) of a (46, m) array by columns, counted from 0.
constexpr std::size_t ik(int i, int k) {
    // Column k starts k * kMpLd entries in, so ik(2, 1) is 2 + kMpLd; the two K sets of the
    // three-phase solvers are laid out this way.
    return static_cast<std::size_t>(i) + static_cast<std::size_t>(k) * kMpLd;
}

// Entry (slot j, component i) of a (3, NC) array by columns, counted from 0.
constexpr std::size_t ji(int j, int i) {
    // The slot index varies fastest, so the three amounts of component i sit at 3i, 3i + 1 and 3i
    // + 2; ji(2, 1) is 5.
    return static_cast<std::size_t>(j) + 3 * static_cast<std::size_t>(i);
}

// Slot (0..2) of variable v (0..2 NC - 1) of component v mod NC whose
// reference slot is ref (1..3).
int variable_slot(int ref, int second) {
    // Each component has two free amounts, those in the two slots other than its reference, which
    // takes up the rest of the feed. Variable index v < NC picks the first of those slots and v >=
    // NC the second; for example, ref 2 gives slot 0 (v < NC) and slot 2 (v >= NC), counted from
    // 0.
    switch (ref) {
    case 1: return second ? 1 : 2;  // (n_i3, n_i2)
    case 2: return second ? 2 : 0;  // (n_i1, n_i3)
    default: return second ? 1 : 0;  // (n_i1, n_i2)
    }
}

// Records the end of a solver call.
void record(MpSolverOutcome& out, MpEnd end, int ier) {
    // The three flags mirror the end reason, so at most one of them is set; for kStopped and
    // kRetryLimit, converged and iteration_limit are both false.
    out.end = end;
    out.converged = end == MpEnd::kConverged;
    out.iteration_limit = end == MpEnd::kIterationLimit;
    out.retry_limit = end == MpEnd::kRetryLimit;
    out.ier = ier;
}

// Sums only the first NC entries, whatever the span's length.
double sum_of(int NC, std::span<const double> v) {
    double s = 0.0;
    for (int i = 0; i < NC; ++i) s += v[at0(i)];
    return s;
}

// Dominant-eigenvalue factor lambda / (1 - lambda), lambda = sqrt(S3/S2)
// at most the acceleration cap.
double extrapolation_factor(double S2, double S3, double& lambda) {
    // S2 and S3 are the feed-weighted squared ln K changes of two successive substitutions, so
    // lambda estimates the contraction rate. A NaN or infinite ratio (S2 of 0) fails the range
    // test and takes the cap. The factor sums the geometric tail of the remaining steps: S2 1e-4
    // and S3 2.5e-5 give lambda 0.5 and factor 1.
    lambda = std::sqrt(S3 / S2);
    if (!(lambda >= 0.0 && lambda <= kAccelerationCap)) lambda = kAccelerationCap;
    return lambda / (1.0 - lambda);
}

// Count, conditions and feed checks shared by every solver that takes T, P and ZN; each refusal
// names the calling routine.
void check_common(int NC, double T, double P, std::span<const double> ZN, const char* who) {
    mpcheck::count(NC, who);
    mpcheck::conditions(T, P, who);
    mpcheck::phase(NC, ZN, who, "feed ZN");
}

} // namespace

// A negative N is refused and both spans must hold N entries; only the first N entries of B
// change.
void VCOPY(int N, std::span<const double> A, std::span<double> B) {
    if (N < 0) throw orv::FatalError(CFormat("VCOPY: length %d is negative", N), -1);
    mpcheck::length(A.size(), at0(N), "VCOPY", "A");
    mpcheck::length(B.size(), at0(N), "VCOPY", "B");
    for (int i = 0; i < N; ++i) B[at0(i)] = A[at0(i)];
}

// ---------------------------------------------------------------------------
// Two phases

namespace {

// SUBST2M; the slot terms G1, G2 and G only when with_gibbs or when the
// substitution converged (CONV below tol), else left as they were.
void subst2m(int NC, double T, double P, std::span<double> X1, std::span<double> X2,
             std::span<const double> ZN, std::span<const double> LNK, std::span<double> LNKNEW,
             double& B, std::span<double> DLNK, double& SS, double& DMAX,
             std::span<const double> D, double& G1, double& G2, double& G, bool with_gibbs,
             double tol) {
    // One substitution: the Rachford-Rice split for the current LNK sets B, X1 and X2, then their
    // fugacity coefficients give the new ln K = ln phi1 - ln phi2. DLNK is the change, SS its
    // feed-weighted sum of squares and DMAX its largest magnitude measured against the ln phi
    // values.
    check_common(NC, T, P, ZN, "SUBST2M");
    for (auto [v, name] : {std::pair{X1.size(), "X1"}, std::pair{X2.size(), "X2"},
                           std::pair{LNK.size(), "LNK"}, std::pair{LNKNEW.size(), "LNKNEW"},
                           std::pair{DLNK.size(), "DLNK"}, std::pair{D.size(), "D"}}) {
        mpcheck::length(v, at0(NC), "SUBST2M", name);
    }
    RACHRICE(NC, X1, X2, ZN, LNK, B);
    mpeval::unclamped_split(NC, X1, X2, ZN, LNK, B);
    Vec lnphi1;
    Vec lnphi2;
    mpeval::lnphi_pair(T, P, X1.first(at0(NC)), X2.first(at0(NC)), lnphi1, lnphi2);
    SS = 0.0;
    DMAX = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        const double value = lnphi1[k] - lnphi2[k];
        DLNK[k] = value - LNK[k];
        LNKNEW[k] = value;
        // In units of the ln(phi) values, as in the three-phase substitution.
        DMAX = mpeval::max_abs(DMAX, mpeval::in_lnphi_units(DLNK[k], lnphi1[k], lnphi2[k]));
        SS += ZN[k] * DLNK[k] * DLNK[k];
    }
    // The slot Gibbs terms cost an extra pass, so they are skipped on a non-converged inner
    // substitution; G then keeps its value from an earlier call and must not be read.
    if (!with_gibbs && !(DMAX < tol)) return;
    G1 = mpeval::slot_gibbs(NC, X1, lnphi1, D);
    G2 = mpeval::slot_gibbs(NC, X2, lnphi2, D);
    // Molar Gibbs energy of the split, each slot weighted by its phase fraction.
    G = (1.0 - B) * G1 + B * G2;
}

} // namespace

// The public form always computes the Gibbs terms; the tolerance is unused because with_gibbs is
// true.
void SUBST2M(int NC, double T, double P, std::span<double> X1, std::span<double> X2,
             std::span<const double> ZN, std::span<const double> LNK, std::span<double> LNKNEW,
             double& B, std::span<double> DLNK, double& SS, double& DMAX,
             std::span<const double> D, double& G1, double& G2, double& G) {
    subst2m(NC, T, P, X1, X2, ZN, LNK, LNKNEW, B, DLNK, SS, DMAX, D, G1, G2, G, true, 0.0);
}

// Runs passes of three substitutions followed by one extrapolated step. Convergence at any
// substitution returns IER 0. An extrapolation that does not lower G restores LNK to the values
// before it and returns IER 1, as does running out of passes. CONV holds the last DMAX.
void ACCEL2M(int NC, double T, double P, std::span<const double> ZN, std::span<double> X1,
             std::span<double> X2, std::span<double> LNK, std::span<double> LNKNEW, double& B,
             double& CONV, std::span<const double> D, double& G, int ITRACE, int& IER) {
    check_common(NC, T, P, ZN, "ACCEL2M");
    mpcheck::length(LNK.size(), at0(NC), "ACCEL2M", "LNK");
    mpcheck::length(LNKNEW.size(), at0(NC), "ACCEL2M", "LNKNEW");
    auto& out = state().mp.last.accel2m;
    out = MpSolverOutcome{};
    const double tol = flash_tol();
    Vec dlnK;
    Vec saved;
    double SS = 0.0;
    double G1 = 0.0;
    double G2 = 0.0;
    for (int pass = 1; pass <= kAccel2mPasses; ++pass) {
        out.iterations = pass;
        double S[3] = {0.0, 0.0, 0.0};
        for (int sub = 0; sub < 3; ++sub) {
            // G is read after the last substitution of a pass and after a
            // converged one only.
            subst2m(NC, T, P, X1, X2, ZN, LNK, LNKNEW, B, dlnK, SS, CONV, D, G1, G2, G, sub == 2,
                    tol);
            // The next substitution starts from the ln K just produced.
            VCOPY(NC, LNKNEW, LNK);
            S[sub] = SS;
            // CONV is DMAX of the last substitution, so convergence means no ln K moved by tol or
            // more in ln phi units.
            if (CONV < tol) {
                IER = 0;
                record(out, MpEnd::kConverged, IER);
                return;
            }
        }
        double lambda = 0.0;
        // Uses the sums from the second and third substitutions, the two most recent changes.
        const double factor = extrapolation_factor(S[1], S[2], lambda);
        // G is current here because the third substitution (sub == 2) always computes it.
        const double G_old = G;
        VCOPY(NC, LNK, saved);
        // Jumps ahead along the last change: a factor of 1 doubles the step the third substitution
        // took.
        for (int i = 0; i < NC; ++i) LNK[at0(i)] += factor * dlnK[at0(i)];
        SUBST2M(NC, T, P, X1, X2, ZN, LNK, LNKNEW, B, dlnK, SS, CONV, D, G1, G2, G);
        mpeval::trace(ITRACE, "(' LOOP = ',I3,' EIG.VAL = ',F6.2,' GMAX = ',D10.3,' OBFUN = ',D10.3)",
                      {static_cast<long long>(pass), lambda, CONV, G});
        // The extrapolation is kept only if G falls below the pre-extrapolation value plus
        // kMpGibbsSlack.
        if (G >= G_old + kMpGibbsSlack) {
            VCOPY(NC, saved, LNK);
            IER = 1;
            record(out, MpEnd::kStopped, IER);
            return;
        }
        // Accepted: the next pass starts from the substitution taken at the extrapolated point.
        VCOPY(NC, LNKNEW, LNK);
    }
    IER = 1;
    record(out, MpEnd::kIterationLimit, IER);
}

// Minimises the Gibbs energy over the slot-2 amounts N2; N1 follows as the feed minus N2. Both are
// updated in place and hold the last accepted point. The run ends on dmax below tol (converged),
// maxit iterations, or a trust region that cannot find a lower G within kLineSearchTries retries.
// IER is always 0; only the outcome record tells these apart.
void GIBBS2M(int NC, int& IER, double T, double P, std::span<double> N1, std::span<double> N2,
             std::span<const double> ZN, double G0, int ITRACE) {
    check_common(NC, T, P, ZN, "GIBBS2M");
    mpcheck::phase(NC, N1, "GIBBS2M", "slot-1 amounts N1");
    mpcheck::phase(NC, N2, "GIBBS2M", "slot-2 amounts N2");
    auto& out = state().mp.last.gibbs2m;
    out = MpSolverOutcome{};
    auto& work = state().mp.work;
    const std::span<double> H(work.hess);
    const double tol = flash_tol();
    const int maxit = flash_maxit();
    IER = 0;
    Vec lnphi1;
    Vec lnphi2;
    Vec s;
    Vec gs;
    Vec w;
    Vec w1;
    Vec w2;
    Vec t1;
    Vec t2;
    const auto z = ZN;
    const double N2_start = sum_of(NC, N2);
    // The starting trust radius is half the distance of the slot-2 total from 0 or 1; for N2
    // summing to 0.3 it is 0.15.
    double radius = std::min(N2_start, 1.0 - N2_start) / 2.0;
    for (int it = 1;; ++it) {
        if (it > maxit) {
            record(out, MpEnd::kIterationLimit, IER);
            return;
        }
        out.iterations = it;
        mpeval::lnphi_dn(T, P, N1.first(at0(NC)), lnphi1, work.phi1);
        mpeval::lnphi_dn(T, P, N2.first(at0(NC)), lnphi2, work.phi2);
        const double S1 = sum_of(NC, N1);
        const double S2 = sum_of(NC, N2);
        double dmax = 0.0;
        double G = 0.0;
        double G_scale = 0.0;  // sum of the magnitudes of the terms of G
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            // A component absent from the feed is frozen: unit scale and zero gradient, so its
            // Newton step is zero.
            if (!(z[k] > 0.0)) {
                s[k] = 1.0;
                gs[k] = 0.0;
                continue;
            }
            const double x1 = N1[k] / S1;
            const double x2 = N2[k] / S2;
            const double f1 = std::log(x1) + lnphi1[k];
            const double f2 = std::log(x2) + lnphi2[k];
            // Scaling s_i = sqrt(z / (x1 x2)) makes the ideal part of the Hessian the identity: z
            // 0.2, x1 0.1 and x2 0.4 give s = sqrt(5), about 2.24.
            s[k] = std::sqrt(z[k] / (x1 * x2));
            // Moving one unit of i from slot 1 to slot 2 changes G by f2 - f1. The system is
            // multiplied by S1 S2 and divided by s_i, which gives the negative scaled gradient.
            gs[k] = -(f2 - f1) * S1 * S2 / s[k];
            // dmax is the convergence measure, the largest fugacity mismatch in units of the ln
            // phi values.
            dmax = mpeval::max_abs(dmax, mpeval::in_lnphi_units(f2 - f1, lnphi1[k], lnphi2[k]));
            G += N1[k] * f1 + N2[k] * f2;
            G_scale += std::abs(N1[k] * f1) + std::abs(N2[k] * f2);
        }
        for (int k = 0; k < NC; ++k) {
            for (int i = 0; i < NC; ++i) {
                double h = 0.0;
                if (z[at0(i)] > 0.0 && z[at0(k)] > 0.0) {
                    // With S1 + S2 = 1 for a normalised feed, this is the non-ideal part of the
                    // slot-2 Hessian times S1 S2, scaled by s on both sides. Components absent
                    // from the feed get zero rows and columns.
                    h = (S2 * work.phi1[eos_mat(i + 1, k + 1)] +
                         S1 * work.phi2[eos_mat(i + 1, k + 1)] - 1.0) /
                        (s[at0(i)] * s[at0(k)]);
                }
                H[at0(i) + at0(k) * kLd2] = h;
            }
            // The ideal part, which is exactly 1 after the scaling; absent components keep a bare
            // 1 on the diagonal, which leaves the matrix non-singular.
            H[at0(k) + at0(k) * kLd2] += 1.0;
        }
        // The test comes after H is built, so the scratch Hessian matches the returned point.
        if (dmax < tol) {
            record(out, MpEnd::kConverged, IER);
            return;
        }

        double mu = 0.0;
        double wnorm = 0.0;
        double G_new = 0.0;
        int tries = 0;
        bool accepted = false;
        for (;; ++tries) {
            // A step w of length wnorm in scaled variables within the current radius; the
            // factorisation goes to work.fact.
            NEWTSAFE(NC, kLd2, H, work.fact, gs, radius, kTrustSigma, mu, w, w1, w2, wnorm);
            double norm2 = 0.0;
            for (int i = 0; i < NC; ++i) {
                const auto k = at0(i);
                if (!(z[k] > 0.0)) {
                    t1[k] = N1[k];
                    t2[k] = N2[k];
                    w[k] = 0.0;
                    continue;
                }
                // The smaller of the two new amounts keeps at least half its
                // old value; the other is the feed minus it.
                const double delta = w[k] / s[k];
                // Positive delta moves amount from slot 1 to slot 2. Example: N1 0.01, N2 0.09, z
                // 0.1 and delta 0.02 give a1 -0.01 <= a2 0.11, so a1 becomes 0.005 and a2 0.095.
                double a1 = N1[k] - delta;
                double a2 = N2[k] + delta;
                if (a1 <= a2) {
                    a1 = std::max(a1, 0.5 * N1[k]);
                    a2 = z[k] - a1;
                } else {
                    a2 = std::max(a2, 0.5 * N2[k]);
                    a1 = z[k] - a2;
                }
                t1[k] = a1;
                t2[k] = a2;
                // w and wnorm are recomputed as the step actually taken after the safeguard, so
                // the model change and the radius update use it.
                w[k] = (a2 - N2[k]) * s[k];
                norm2 += w[k] * w[k];
            }
            wnorm = std::sqrt(norm2);
            const std::span<const double> trial1 = std::span<const double>(t1).first(at0(NC));
            const std::span<const double> trial2 = std::span<const double>(t2).first(at0(NC));
            // NaN is the default so that a trial the model cannot evaluate fails the acceptance
            // test below.
            G_new = std::numeric_limits<double>::quiet_NaN();
            if (mpeval::evaluable(trial1) && mpeval::evaluable(trial2)) {
                mpeval::lnphi_pair(T, P, trial1, trial2, lnphi1, lnphi2);
                const double T1 = sum_of(NC, t1);
                const double T2 = sum_of(NC, t2);
                G_new = 0.0;
                for (int i = 0; i < NC; ++i) {
                    const auto k = at0(i);
                    if (!(z[k] > 0.0)) continue;
                    G_new += t1[k] * (std::log(t1[k] / T1) + lnphi1[k]) +
                             t2[k] * (std::log(t2[k] / T2) + lnphi2[k]);
                }
            }
            // Accepts a rise in G up to the smaller of kMpGibbsSlack and a share of the sum of
            // term magnitudes, which absorbs rounding noise on large G.
            if (G_new <= G + std::min(kMpGibbsSlack, kGibbsSlackRelative * G_scale)) {
                accepted = true;
                break;
            }
            if (tries == kLineSearchTries) break;
            // Retries with a radius of a fifth of the rejected step.
            radius = wnorm / 5.0;
            ++out.retries;
        }
        if (!accepted) {
            // G does not fall from this point (a NaN never passes the test):
            // the last accepted point stands.
            record(out, MpEnd::kRetryLimit, IER);
            return;
        }
        // Actual over predicted decrease; the model change is divided by S1 S2 to undo the scaling
        // of the system.
        const double rho = mpeval::change_ratio(
            G_new - G, mpeval::model_change(NC, kLd2, H, gs, w) / (S1 * S2), G_scale, kMpRoundingLevel);
        // Below 0.25 the radius halves and up to 0.75 it becomes the step length. Above 0.75 it
        // doubles only when NEWTSAFE returned a positive mu; otherwise it keeps its current value.
        if (rho < 0.25) {
            radius = wnorm / 2.0;
        } else if (rho <= 0.75) {
            radius = wnorm;
        } else if (mu > 0.0) {
            radius = 2.0 * wnorm;
        }
        // Commits the accepted trial amounts.
        VCOPY(NC, t1, N1);
        VCOPY(NC, t2, N2);
        mpeval::trace(ITRACE,
                      "(' IT',I2,' LOOP',I2,' VAPF ',F6.4,' SMX ',F5.3,' C/P ',F5.2,' GMAX ',"
                      "D10.2,' DG/RT ',D10.3)",
                      {static_cast<long long>(it), static_cast<long long>(tries + 1),
                       sum_of(NC, N2), radius, rho, dmax, G_new - G0});
    }
}

// Two-phase flash from starting compositions X1 and X2. Substitution results are returned as they
// converged. Otherwise a Rachford-Rice split seeds GIBBS2M, and its amounts are normalised into
// X1, X2 and BP. IER is 0 on every return; how the solve ended is only in state().mp.last.flash2m.
void FLASH2M(int NC, double T, double P, std::span<const double> ZN, std::span<const double> D,
             std::span<double> X1, std::span<double> X2, std::span<double> BP, int ITRACE,
             int& IER) {
    check_common(NC, T, P, ZN, "FLASH2M");
    mpcheck::length(D.size(), at0(NC), "FLASH2M", "D");
    mpcheck::phase(NC, X1, "FLASH2M", "slot-1 composition X1");
    mpcheck::phase(NC, X2, "FLASH2M", "slot-2 composition X2");
    mpcheck::length(BP.size(), 2, "FLASH2M", "BP");
    auto& last = state().mp.last;
    last.flash2m = MpSolverOutcome{};
    last.gibbs2m = MpSolverOutcome{};
    auto& work = state().mp.work;
    // Views of the shared scratch limited to NC entries, as the two-phase routines check their
    // lengths against NC.
    const std::span<double> lnK(work.lnK.data(), at0(NC));
    const std::span<double> lnK_new(work.lnK_new.data(), at0(NC));
    Vec lnphi1;
    Vec lnphi2;
    mpeval::lnphi_pair(T, P, X1.first(at0(NC)), X2.first(at0(NC)), lnphi1, lnphi2);
    double G0 = 0.0;
    for (int i = 0; i < NC; ++i) {
        lnK[at0(i)] = lnphi1[at0(i)] - lnphi2[at0(i)];
        // G0 = sum z_i D_i is only a reference: GIBBS2M's trace reports G relative to it.
        G0 += ZN[at0(i)] * D[at0(i)];
    }
    IER = 0;
    double B = 0.0;
    double conv = 0.0;
    double G = 0.0;
    int ier = 0;
    ACCEL2M(NC, T, P, ZN, X1, X2, lnK, lnK_new, B, conv, D, G, ITRACE, ier);
    auto& out = last.flash2m;
    // Counts ACCEL2M passes; GIBBS2M iterations are added below if it runs.
    out.iterations = last.accel2m.iterations;
    // A split of one phase leaves the other slot as the incipient phase,
    // not normalised by the Rachford-Rice solution; it is returned as mole
    // fractions all the same.
    auto one_phase_fractions = [&] {
        // Only a split strictly inside (0, 1) keeps both slots as Rachford-Rice mole fractions;
        // otherwise both are renormalised to sum to 1.
        if (B > 0.0 && B < 1.0) return;
        Vec copy;
        double sum = 0.0;
        for (const auto X : {X1, X2}) {
            VCOPY(NC, X, copy);
            NORMCOMP(NC, copy, X, sum);
        }
    };
    if (ier == 0) {
        BP[0] = 1.0 - B;
        BP[1] = B;
        one_phase_fractions();
        record(out, MpEnd::kConverged, IER);
        return;
    }
    // LNK is here either the last substituted values or those restored after a rejected
    // extrapolation.
    RACHRICE(NC, X1, X2, ZN, lnK, B);
    if (!(B > 0.0 && B < 1.0)) {
        // The K-values give one phase: there is no split to minimise over.
        BP[0] = 1.0 - B;
        BP[1] = B;
        one_phase_fractions();
        record(out, MpEnd::kStopped, IER);
        return;
    }
    Vec n1;
    Vec n2;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        const double a = 1.0 - B;
        // With a = 1 - B and b = B K, each feed amount splits between the slots in the ratio a :
        // b. For z 0.5, B 0.25 and K 2: t = 0.4, n1 = 0.3 and n2 = 0.2.
        const double b = B * exp_in_range(lnK[k]);
        const double t = ZN[k] / (a + b);
        n1[k] = t * a;
        n2[k] = t * b;
    }
    int ier_g = 0;
    GIBBS2M(NC, ier_g, T, P, n1, n2, ZN, G0, ITRACE);
    // NORMCOMP turns the amounts into mole fractions and returns each slot total as its phase
    // fraction.
    NORMCOMP(NC, n1, X1, BP[0]);
    NORMCOMP(NC, n2, X2, BP[1]);
    out.iterations += last.gibbs2m.iterations;
    out.retries = last.gibbs2m.retries;
    // The end reason of GIBBS2M becomes that of the flash.
    record(out, last.gibbs2m.end, IER);
}

// ---------------------------------------------------------------------------
// Three phases

void SUBST3M(int NC, double T, double P, std::span<double> X1, std::span<double> X2,
             std::span<double> X3, std::span<const double> ZN, std::span<const double> LNK,
             std::span<double> LNKNEW, std::span<double> BETA, std::span<double> DLNK,
             double& SS, double& DMAX, std::span<const double> D, std::span<double> GJ,
             double& G) {
    // Three-phase substitution with slot 1 as the reference: column 0 of LNK is ln phi1 - ln phi2
    // and column 1 is ln phi1 - ln phi3. MPCOMP first turns both K sets into compositions and
    // BETA.
    check_common(NC, T, P, ZN, "SUBST3M");
    mpcheck::matrix(LNK.size(), kMpLd, NC, 2, "SUBST3M", "LNK");
    mpcheck::matrix(LNKNEW.size(), kMpLd, NC, 2, "SUBST3M", "LNKNEW");
    mpcheck::matrix(DLNK.size(), kMpLd, NC, 2, "SUBST3M", "DLNK");
    mpcheck::length(D.size(), at0(NC), "SUBST3M", "D");
    mpcheck::length(GJ.size(), 3, "SUBST3M", "GJ");
    MPCOMP(NC, X1, X2, X3, ZN, LNK, BETA);
    Vec lnphi1;
    Vec lnphi2;
    Vec lnphi3;
    mpeval::lnphi_pair(T, P, X1.first(at0(NC)), X2.first(at0(NC)), lnphi1, lnphi2);
    mpeval::lnphi(T, P, X3.first(at0(NC)), lnphi3);
    SS = 0.0;
    DMAX = 0.0;
    for (int i = 0; i < NC; ++i) {
        const double v1 = lnphi1[at0(i)] - lnphi2[at0(i)];
        const double v2 = lnphi1[at0(i)] - lnphi3[at0(i)];
        DLNK[ik(i, 0)] = v1 - LNK[ik(i, 0)];
        DLNK[ik(i, 1)] = v2 - LNK[ik(i, 1)];
        LNKNEW[ik(i, 0)] = v1;
        LNKNEW[ik(i, 1)] = v2;
        const double c1 = DLNK[ik(i, 0)];
        const double c2 = DLNK[ik(i, 1)];
        // The largest change in units of the ln(phi) values it comes from,
        // which the convergence test compares with the tolerance.
        const double r1 = mpeval::in_lnphi_units(c1, lnphi1[at0(i)], lnphi2[at0(i)]);
        const double r2 = mpeval::in_lnphi_units(c2, lnphi1[at0(i)], lnphi3[at0(i)]);
        DMAX = mpeval::max_abs(mpeval::max_abs(DMAX, r1), r2);
        // One sum covers both K sets, so the extrapolation factor in ACCEL3M treats them as one
        // vector.
        SS += ZN[at0(i)] * (c1 * c1 + c2 * c2);
    }
    GJ[0] = mpeval::slot_gibbs(NC, X1, lnphi1, D);
    GJ[1] = mpeval::slot_gibbs(NC, X2, lnphi2, D);
    GJ[2] = mpeval::slot_gibbs(NC, X3, lnphi3, D);
    // Molar Gibbs energy, each slot term weighted by its phase fraction.
    G = BETA[0] * GJ[0] + BETA[1] * GJ[1] + BETA[2] * GJ[2];
}

// Same scheme as ACCEL2M over both K sets: IER 0 on convergence and -1 on a rejected extrapolation
// or too many passes. It uses the shared scratch in state().mp.work for the changes and the saved
// ln K values.
void ACCEL3M(int NC, double T, double P, std::span<const double> ZN, std::span<double> X1,
             std::span<double> X2, std::span<double> X3, std::span<double> LNK,
             std::span<double> LNKNEW, std::span<double> BETA, double& CONV,
             std::span<const double> D, double& G, int ITRACE, int& IER) {
    check_common(NC, T, P, ZN, "ACCEL3M");
    mpcheck::matrix(LNK.size(), kMpLd, NC, 2, "ACCEL3M", "LNK");
    mpcheck::matrix(LNKNEW.size(), kMpLd, NC, 2, "ACCEL3M", "LNKNEW");
    auto& out = state().mp.last.accel3m;
    out = MpSolverOutcome{};
    auto& work = state().mp.work;
    const std::span<double> dlnK(work.dlnK);
    const std::span<double> saved(work.lnK_saved);
    const double tol = flash_tol();
    std::array<double, 3> GJ{};
    double SS = 0.0;
    // Both K sets, the second at offset 46.
    auto for_both = [NC](auto&& f) {
        for (int k = 0; k < 2; ++k) {
            for (int i = 0; i < NC; ++i) f(ik(i, k));
        }
    };
    for (int pass = 1; pass <= kAccel3mPasses; ++pass) {
        out.iterations = pass;
        double S[3] = {0.0, 0.0, 0.0};
        for (int sub = 0; sub < 3; ++sub) {
            // Unlike the two-phase case, every substitution computes G, so G_old below is always
            // current.
            SUBST3M(NC, T, P, X1, X2, X3, ZN, LNK, LNKNEW, BETA, dlnK, SS, CONV, D, GJ, G);
            for_both([&](std::size_t e) { LNK[e] = LNKNEW[e]; });
            S[sub] = SS;
            if (CONV < tol) {
                IER = 0;
                record(out, MpEnd::kConverged, IER);
                return;
            }
        }
        double lambda = 0.0;
        const double factor = extrapolation_factor(S[1], S[2], lambda);
        const double G_old = G;
        // The saved values are the ones the third substitution left, taken back if the
        // extrapolation is rejected.
        for_both([&](std::size_t e) {
            saved[e] = LNK[e];
            LNK[e] += factor * dlnK[e];
        });
        SUBST3M(NC, T, P, X1, X2, X3, ZN, LNK, LNKNEW, BETA, dlnK, SS, CONV, D, GJ, G);
        mpeval::trace(ITRACE, "(' LOOP = ',I3,' EIG.VAL = ',F6.2,' GMAX = ',D10.3,' OBFUN = ',D10.3)",
                      {static_cast<long long>(pass), lambda, CONV, G});
        if (G >= G_old + kMpGibbsSlack) {
            // Back to the last substitution, with the split re-evaluated there.
            for_both([&](std::size_t e) { LNK[e] = saved[e]; });
            // Re-substitutes from the restored values so that X1, X2, X3 and BETA correspond to
            // them and not to the rejected point.
            SUBST3M(NC, T, P, X1, X2, X3, ZN, LNK, LNKNEW, BETA, dlnK, SS, CONV, D, GJ, G);
            // The reported G is that of the last accepted substitution.
            G = G_old;
            IER = -1;
            record(out, MpEnd::kStopped, IER);
            return;
        }
        for_both([&](std::size_t e) { LNK[e] = LNKNEW[e]; });
    }
    IER = -1;
    record(out, MpEnd::kIterationLimit, IER);
}

// For each component, the reference slot is the one with the largest amount, with ties going to
// the lower slot: amounts (0.3, 0.3, 0.1) give ref 1. SCALE for each free variable is sqrt(1/n_v +
// 1/n_ref), the square root of the ideal Hessian diagonal: 0.01 and 0.04 give sqrt(125), about
// 11.2. NSUM receives the slot totals.
void REFPH3(int NC, std::span<double> NSUM, std::span<const double> N1,
            std::span<const double> N2, std::span<const double> N3, std::span<double> SCALE,
            std::span<int> IREF) {
    mpcheck::count(NC, "REFPH3");
    mpcheck::length(NSUM.size(), 3, "REFPH3", "NSUM");
    mpcheck::length(N1.size(), at0(NC), "REFPH3", "N1");
    mpcheck::length(N2.size(), at0(NC), "REFPH3", "N2");
    mpcheck::length(N3.size(), at0(NC), "REFPH3", "N3");
    mpcheck::length(SCALE.size(), at0(2 * NC), "REFPH3", "SCALE");
    mpcheck::length(IREF.size(), at0(NC), "REFPH3", "IREF");
    const std::array<std::span<const double>, 3> n{N1, N2, N3};
    for (int j = 0; j < 3; ++j) NSUM[at0(j)] = sum_of(NC, n[at0(j)]);
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        int ref = 1;
        if (N2[k] > N1[k]) ref = 2;
        if (N3[k] > n[at1(ref)][k]) ref = 3;
        IREF[k] = ref;
        // The floor keeps the scale finite for an amount at or near zero.
        const double nref = std::max(n[at1(ref)][k], kMpAmountFloor);
        for (int v = 0; v < 2; ++v) {
            const double nv = std::max(n[at0(variable_slot(ref, v))][k], kMpAmountFloor);
            SCALE[at0(i + v * NC)] = std::sqrt(1.0 / nv + 1.0 / nref);
        }
    }
}

// The gradient with respect to a free variable is ln f in its slot minus ln f in the component's
// reference slot, as each unit it gains comes out of the reference.
void GRAD3(int NC, std::span<const double> LNF1, std::span<const double> LNF2,
           std::span<const double> LNF3, std::span<const int> IREF, std::span<double> G) {
    mpcheck::count(NC, "GRAD3");
    mpcheck::length(LNF1.size(), at0(NC), "GRAD3", "LNF1");
    mpcheck::length(LNF2.size(), at0(NC), "GRAD3", "LNF2");
    mpcheck::length(LNF3.size(), at0(NC), "GRAD3", "LNF3");
    mpcheck::length(IREF.size(), at0(NC), "GRAD3", "IREF");
    mpcheck::length(G.size(), at0(2 * NC), "GRAD3", "G");
    const std::array<std::span<const double>, 3> f{LNF1, LNF2, LNF3};
    for (int i = 0; i < NC; ++i) {
        const int ref = IREF[at0(i)];
        for (int v = 0; v < 2; ++v) {
            G[at0(i + v * NC)] = f[at0(variable_slot(ref, v))][at0(i)] - f[at1(ref)][at0(i)];
        }
    }
}

void HESS3(int NC, std::span<const double> NSUM, std::span<const double> N1,
           std::span<const double> N2, std::span<const double> N3,
           std::span<const double> PHI1, std::span<const double> PHI2,
           std::span<const double> PHI3, std::span<const int> IREF, std::span<double> H) {
    mpcheck::count(NC, "HESS3");
    mpcheck::length(NSUM.size(), 3, "HESS3", "NSUM");
    mpcheck::length(N1.size(), at0(NC), "HESS3", "N1");
    mpcheck::length(N2.size(), at0(NC), "HESS3", "N2");
    mpcheck::length(N3.size(), at0(NC), "HESS3", "N3");
    for (auto [m, name] : {std::pair{PHI1.size(), "PHI1"}, std::pair{PHI2.size(), "PHI2"},
                           std::pair{PHI3.size(), "PHI3"}}) {
        mpcheck::matrix(m, kEosMaxComponents, NC, NC, "HESS3", name);
    }
    mpcheck::length(IREF.size(), at0(NC), "HESS3", "IREF");
    mpcheck::matrix(H.size(), kLd3, 2 * NC, 2 * NC, "HESS3", "H");
    const std::array<std::span<const double>, 3> n{N1, N2, N3};
    const std::array<std::span<const double>, 3> phi{PHI1, PHI2, PHI3};
    // Slot matrix j: delta_ik / n_ij + (Phi_j,ik - 1) / N_j.
    auto slot_matrix = [&](int j, int i, int k) {
        const double N = std::max(NSUM[at0(j)], kMpAmountFloor);
        double m = (phi[at0(j)][eos_mat(i + 1, k + 1)] - 1.0) / N;
        if (i == k) m += 1.0 / std::max(n[at0(j)][at0(i)], kMpAmountFloor);
        return m;
    };
    // Variable a of component i in slot p moves n_ip by +1 and the reference
    // amount of i by -1: H_ab = sum_j c_aj c_bj M^j_ik.
    auto coefficient = [&](int i, int v, int j) {
        const int ref = IREF[at0(i)] - 1;
        if (j == variable_slot(IREF[at0(i)], v)) return 1.0;
        return j == ref ? -1.0 : 0.0;
    };
    // Entry (a, b) sums the slot matrices the two variables share. For the same component with
    // both variables (va != vb), only the reference slot is common, giving (+1)(-1)(-1)... that
    // is, M^ref_ii with a coefficient of +1.
    for (int b = 0; b < 2 * NC; ++b) {
        const int k = b % NC;
        const int vb = b / NC;
        for (int a = 0; a < 2 * NC; ++a) {
            const int i = a % NC;
            const int va = a / NC;
            double h = 0.0;
            for (int j = 0; j < 3; ++j) {
                const double c = coefficient(i, va, j) * coefficient(k, vb, j);
                if (c != 0.0) h += c * slot_matrix(j, i, k);
            }
            H[mp_mat(a, b)] = h;
        }
    }
}

void DELTA3(int NC, std::span<const int> IREF, std::span<const double> DV,
            std::span<double> DN) {
    mpcheck::count(NC, "DELTA3");
    mpcheck::length(IREF.size(), at0(NC), "DELTA3", "IREF");
    mpcheck::length(DV.size(), at0(2 * NC), "DELTA3", "DV");
    mpcheck::length(DN.size(), at0(3 * NC), "DELTA3", "DN");
    for (int i = 0; i < NC; ++i) {
        const int ref = IREF[at0(i)];
        const double d0 = DV[at0(i)];
        const double d1 = DV[at0(i + NC)];
        DN[ji(variable_slot(ref, 0), i)] = d0;
        DN[ji(variable_slot(ref, 1), i)] = d1;
        DN[ji(ref - 1, i)] = -(d0 + d1);
    }
}

void UPDATE3(int NC, std::span<const double> ZN, std::span<const int> IREF,
             std::span<const double> NOLD, std::span<const double> DN, bool FLAG,
             std::span<double> NNEW, int& IVANISH) {
    mpcheck::count(NC, "UPDATE3");
    mpcheck::length(ZN.size(), at0(NC), "UPDATE3", "ZN");
    mpcheck::length(IREF.size(), at0(NC), "UPDATE3", "IREF");
    mpcheck::length(NOLD.size(), at0(3 * NC), "UPDATE3", "NOLD");
    mpcheck::length(DN.size(), at0(3 * NC), "UPDATE3", "DN");
    mpcheck::length(NNEW.size(), at0(3 * NC), "UPDATE3", "NNEW");
    IVANISH = 0;
    if (!FLAG) {
        // Plain Newton update, taken when no amount is cut sharply.
        for (std::size_t e = 0; e < at0(3 * NC); ++e) NNEW[e] = NOLD[e] + DN[e];
        return;
    }
    // Curved update: ln(x_ij / x_i,ref) moves linearly with the step while
    // the slot totals move linearly, so no amount turns negative and a total
    // driven to zero vanishes exactly. The exponential is kept finite but not
    // clamped at exp(+-200): a heavy fraction in an aqueous slot sits near
    // exp(-400) of its share in the hydrocarbon liquid.
    std::array<double, 3> N{};
    std::array<double, 3> dN{};
    for (int i = 0; i < NC; ++i) {
        for (int j = 0; j < 3; ++j) {
            N[at0(j)] += NOLD[ji(j, i)];
            dN[at0(j)] += DN[ji(j, i)];
        }
    }
    double t = 1.0;
    for (int j = 0; j < 3; ++j) {
        // Slots are tested in order against the step fraction already reduced by earlier slots,
        // and each reduction only shortens t.
        if (N[at0(j)] + t * dN[at0(j)] < 0.0) {
            if (N[at0(j)] > kMpVanishTotal) {
                // A slot with a sizable total loses at most half of it: N 0.2 with dN -0.5 gives t
                // 0.2 and a new total of 0.1. The shorter step no longer empties any earlier slot,
                // so IVANISH is cleared.
                t = -0.5 * N[at0(j)] / dN[at0(j)];
                IVANISH = 0;
                continue;
            }
            // A slot whose total is at most kMpVanishTotal is driven exactly to zero and reported
            // in IVANISH (1..3).
            t = -N[at0(j)] / dN[at0(j)];
            IVANISH = j + 1;
        }
    }
    std::array<double, 3> N_new{};
    for (int j = 0; j < 3; ++j) {
        // The vanished slot's total is set to exactly 0 rather than to a rounded remainder.
        N_new[at0(j)] = (j + 1 == IVANISH) ? 0.0 : N[at0(j)] + t * dN[at0(j)];
    }
    for (int i = 0; i < NC; ++i) {
        const int r = IREF[at0(i)] - 1;
        const double nr = std::max(NOLD[ji(r, i)], kMpAmountFloor);
        const double Nr = std::max(N[at0(r)], kMpAmountFloor);
        // Reference mole fraction of the component, floored so that the logarithms below stay
        // finite.
        const double xr = nr / Nr;
        std::array<double, 3> e{};
        double denom = 0.0;
        for (int j = 0; j < 3; ++j) {
            double expo = 0.0;
            if (j != r) {
                const double nj = std::max(NOLD[ji(j, i)], kMpAmountFloor);
                const double Nj = std::max(N[at0(j)], kMpAmountFloor);
                // A is the current ln(x_ij / x_i,ref) and B its rate of change along the linear
                // step, so the log ratio moves by t B.
                const double A = std::log((nj / Nj) / xr);
                const double B = DN[ji(j, i)] / nj - dN[at0(j)] / Nj - DN[ji(r, i)] / nr +
                                 dN[at0(r)] / Nr;
                expo = A + t * B;
            }
            // The reference slot gets exponent 0, so every ratio is measured against it.
            e[at0(j)] = exp_in_range(expo);
            denom += N_new[at0(j)] * e[at0(j)];
        }
        for (int j = 0; j < 3; ++j) {
            // Dividing by denom makes the three new amounts of component i add up to its feed
            // amount z_i. Each amount is a feed amount times a non-negative ratio, so none is
            // negative.
            NNEW[ji(j, i)] = ZN[at0(i)] * N_new[at0(j)] * e[at0(j)] / denom;
        }
    }
}

// Trust-region Newton minimisation of the three-slot Gibbs energy in the variables chosen by
// REFPH3 each iteration. N1, N2 and N3 hold the last accepted amounts. IER is 0 when converged, -1
// on the iteration or retry limit, and j when slot j emptied during an accepted step.
void GIBBS3M(int NC, double T, double P, std::span<const double> ZN, double G0,
             std::span<double> N1, std::span<double> N2, std::span<double> N3, int& IER,
             int ITRACE) {
    check_common(NC, T, P, ZN, "GIBBS3M");
    mpcheck::phase(NC, N1, "GIBBS3M", "slot-1 amounts N1");
    mpcheck::phase(NC, N2, "GIBBS3M", "slot-2 amounts N2");
    mpcheck::phase(NC, N3, "GIBBS3M", "slot-3 amounts N3");
    auto& out = state().mp.last.gibbs3m;
    out = MpSolverOutcome{};
    auto& work = state().mp.work;
    const std::span<double> H(work.hess);
    const std::span<double> n_old(work.n_old);
    const std::span<double> n_new(work.n_new);
    const std::span<double> dn(work.dn);
    const double tol = flash_tol();
    const int maxit = flash_maxit();
    const std::array<std::span<double>, 3> n{N1, N2, N3};
    const std::array<std::span<const double>, 3> phi{work.phi1, work.phi2, work.phi3};
    const int NV = 2 * NC;
    std::array<Vec, 3> lnphi{};
    std::array<Vec, 3> lnf{};
    std::array<double, 3> NSUM{};
    std::array<int, kEosMaxComponents> iref{};
    MpVector scale{};
    MpVector grad{};
    MpVector gs{};
    MpVector w{};
    MpVector dv{};
    MpVector w1{};
    MpVector w2{};
    Vec slot{};
    IER = 0;
    double radius = kGibbs3mTrustRadius;
    for (int it = 1;; ++it) {
        if (it > maxit) {
            IER = -1;
            record(out, MpEnd::kIterationLimit, IER);
            return;
        }
        out.iterations = it;
        mpeval::lnphi_dn(T, P, N1.first(at0(NC)), lnphi[0], work.phi1);
        mpeval::lnphi_dn(T, P, N2.first(at0(NC)), lnphi[1], work.phi2);
        mpeval::lnphi_dn(T, P, N3.first(at0(NC)), lnphi[2], work.phi3);
        // The reference slots and scales are recomputed from the current amounts before GRAD3 and
        // HESS3, which index through iref.
        REFPH3(NC, NSUM, N1, N2, N3, scale, iref);
        double G = 0.0;
        double G_scale = 0.0;  // sum of the magnitudes of the terms of G
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < NC; ++i) {
                // The floor keeps ln x finite for zero amounts, but only positive amounts
                // contribute to G and G_scale.
                const double nij = std::max(n[at0(j)][at0(i)], kMpAmountFloor);
                lnf[at0(j)][at0(i)] = std::log(nij / NSUM[at0(j)]) + lnphi[at0(j)][at0(i)];
                if (n[at0(j)][at0(i)] > 0.0) {
                    const double term = n[at0(j)][at0(i)] * lnf[at0(j)][at0(i)];
                    G += term;
                    G_scale += std::abs(term);
                }
            }
        }
        GRAD3(NC, lnf[0], lnf[1], lnf[2], iref, grad);
        HESS3(NC, NSUM, N1, N2, N3, phi[0], phi[1], phi[2], iref, H);
        // The largest gradient in units of the ln(phi) values it compares.
        // An amount at the floor whose gradient would lower it further is
        // at its bound: its equilibrium amount lies below what a double
        // holds (a heavy end in water at 180 K, near 1e-320), and it
        // neither matters nor can meet the test.
        double dmax = 0.0;
        for (int i = 0; i < NC; ++i) {
            const int ref = iref[at0(i)];
            const double lnphi_ref = lnphi[at0(ref - 1)][at0(i)];
            for (int v = 0; v < 2; ++v) {
                const int j = variable_slot(ref, v);
                const double g = grad[at0(i + v * NC)];
                // Amounts at or below the floor with a positive gradient are left out of the
                // measure, as the comment above explains.
                if (n[at0(j)][at0(i)] <= kMpAmountFloor && g > 0.0) continue;
                dmax = mpeval::max_abs(dmax, mpeval::in_lnphi_units(g, lnphi[at0(j)][at0(i)], lnphi_ref));
            }
        }
        if (dmax < tol) {
            record(out, MpEnd::kConverged, IER);
            return;
        }
        // Applies the diagonal scaling from both sides, so the ideal diagonal becomes roughly 1
        // and the step is taken in scaled variables.
        for (int a = 0; a < NV; ++a) {
            gs[at0(a)] = -grad[at0(a)] / scale[at0(a)];
            for (int b = 0; b < NV; ++b) H[mp_mat(a, b)] /= scale[at0(a)] * scale[at0(b)];
        }
        for (int i = 0; i < NC; ++i) {
            // Snapshot of the current amounts, laid out as ji, from which every trial in the loop
            // below starts.
            for (int j = 0; j < 3; ++j) n_old[ji(j, i)] = n[at0(j)][at0(i)];
        }

        double mu = 0.0;
        double wnorm = 0.0;
        double G_new = 0.0;
        int vanished = 0;
        int tries = 0;
        bool accepted = false;
        for (;; ++tries) {
            NEWTSAFE(NV, kLd3, H, work.fact, gs, radius, kTrustSigma, mu, w, w1, w2, wnorm);
            for (int a = 0; a < NV; ++a) dv[at0(a)] = w[at0(a)] / scale[at0(a)];
            DELTA3(NC, iref, dv, dn);
            bool flag = false;
            for (int e = 0; e < 3 * NC; ++e) {
                // If any amount would fall below kMpCurvedUpdate times its old value, the curved
                // update is used for the whole step.
                if (dn[at0(e)] < kMpCurvedUpdate * n_old[at0(e)]) flag = true;
            }
            UPDATE3(NC, ZN, iref, n_old, dn, flag, n_new, vanished);
            G_new = 0.0;
            for (int j = 0; j < 3; ++j) {
                // A slot emptied by UPDATE3 adds nothing to the trial G.
                if (j + 1 == vanished) continue;
                double Nj = 0.0;
                for (int i = 0; i < NC; ++i) {
                    slot[at0(i)] = n_new[ji(j, i)];
                    Nj += slot[at0(i)];
                }
                const std::span<const double> trial = std::span<const double>(slot).first(at0(NC));
                if (!mpeval::evaluable(trial)) {
                    // An amount vector the model cannot evaluate sets G_new to NaN, which fails
                    // the acceptance test.
                    G_new = std::numeric_limits<double>::quiet_NaN();
                    break;
                }
                mpeval::lnphi(T, P, trial, lnphi[at0(j)]);
                for (int i = 0; i < NC; ++i) {
                    const double nij = slot[at0(i)];
                    if (nij > 0.0) G_new += nij * (std::log(nij / Nj) + lnphi[at0(j)][at0(i)]);
                }
            }
            // Same acceptance test as in GIBBS2M: G may rise by at most the smaller of the
            // absolute and relative slacks.
            if (G_new <= G + std::min(kMpGibbsSlack, kGibbsSlackRelative * G_scale)) {
                accepted = true;
                break;
            }
            if (tries == kLineSearchTries) break;
            radius = wnorm / 5.0;
            ++out.retries;
        }
        if (!accepted) {
            // G does not fall from this point (a NaN never passes the test).
            IER = -1;
            record(out, MpEnd::kRetryLimit, IER);
            return;
        }
        for (int i = 0; i < NC; ++i) {
            for (int j = 0; j < 3; ++j) n[at0(j)][at0(i)] = n_new[ji(j, i)];
        }
        // A slot emptied in an accepted step ends the minimisation, leaving the caller to go on
        // with the remaining phases.
        if (vanished > 0) {
            IER = vanished;
            record(out, MpEnd::kStopped, IER);
            return;
        }
        // The step actually taken, in scaled variables.
        for (int i = 0; i < NC; ++i) {
            for (int v = 0; v < 2; ++v) {
                const int j = variable_slot(iref[at0(i)], v);
                const auto a = at0(i + v * NC);
                w[a] = (n_new[ji(j, i)] - n_old[ji(j, i)]) * scale[a];
            }
        }
        const double rho = mpeval::change_ratio(
            G_new - G, mpeval::model_change(NV, kLd3, H, gs, w), G_scale, kMpRoundingLevel);
        // Below 0.25 the radius halves. Above 0.75 it doubles when mu is positive and otherwise
        // becomes the step length. Between the two it stays as it was.
        if (rho < 0.25) {
            radius = wnorm / 2.0;
        } else if (rho > 0.75) {
            radius = mu > 0.0 ? 2.0 * wnorm : wnorm;
        }
        mpeval::trace(ITRACE,
                      "('IT ',I2,' L ',I2,' B2,3 ',2F7.4,' SMX ',F5.3,' C/P ',F5.2,' GMX',D9.2,"
                      "' DG ',D11.4)",
                      {static_cast<long long>(it), static_cast<long long>(tries + 1),
                       sum_of(NC, N2), sum_of(NC, N3), radius, rho, dmax, G_new - G0});
    }
}

// Three-phase flash from compositions X1..X3 and fractions BETA. When substitution converges, or a
// slot's fraction drops to zero, the result is returned without minimising. Otherwise GIBBS3M
// refines the amounts. IER follows GIBBS3M's codes: 0, -1, or the slot (1..3) whose fraction is
// zero.
void FLASH3M(int NC, double T, double P, std::span<const double> ZN, std::span<const double> D,
             std::span<double> X1, std::span<double> X2, std::span<double> X3,
             std::span<double> BETA, int ITRACE, int& IER) {
    check_common(NC, T, P, ZN, "FLASH3M");
    mpcheck::length(D.size(), at0(NC), "FLASH3M", "D");
    mpcheck::phase(NC, X1, "FLASH3M", "slot-1 composition X1");
    mpcheck::phase(NC, X2, "FLASH3M", "slot-2 composition X2");
    mpcheck::phase(NC, X3, "FLASH3M", "slot-3 composition X3");
    mpcheck::phase(3, BETA, "FLASH3M", "phase fractions BETA");
    auto& last = state().mp.last;
    last.flash3m = MpSolverOutcome{};
    last.gibbs3m = MpSolverOutcome{};
    auto& work = state().mp.work;
    const std::span<double> lnK(work.lnK);
    const std::span<double> lnK_new(work.lnK_new);
    Vec lnphi1;
    Vec lnphi2;
    Vec lnphi3;
    mpeval::lnphi_pair(T, P, X1.first(at0(NC)), X2.first(at0(NC)), lnphi1, lnphi2);
    mpeval::lnphi(T, P, X3.first(at0(NC)), lnphi3);
    double G0 = 0.0;
    for (int i = 0; i < NC; ++i) {
        // Slot 1 is the reference of both K sets, matching SUBST3M.
        lnK[ik(i, 0)] = lnphi1[at0(i)] - lnphi2[at0(i)];
        lnK[ik(i, 1)] = lnphi1[at0(i)] - lnphi3[at0(i)];
        G0 += ZN[at0(i)] * D[at0(i)];
    }
    double conv = 0.0;
    double G = 0.0;
    ACCEL3M(NC, T, P, ZN, X1, X2, X3, lnK, lnK_new, BETA, conv, D, G, ITRACE, IER);
    auto& out = last.flash3m;
    out.iterations = last.accel3m.iterations;
    // Kept because IER is overwritten below by the merge check.
    const bool substituted = IER == 0;

    // Two slots that converged to one phase are merged (on a copy: only the
    // fractions tell which slot went).
    std::array<double, static_cast<std::size_t>(kMpLd) * 3> merged{};
    for (int i = 0; i < NC; ++i) {
        merged[ik(i, 0)] = X1[at0(i)];
        merged[ik(i, 1)] = X2[at0(i)];
        merged[ik(i, 2)] = X3[at0(i)];
    }
    // MERGEPH changes only BETA and the copy; X1..X3 are left as they were, and a zero fraction
    // marks the slot that went.
    MERGEPH(NC, BETA, merged);
    // Scans from slot 3 downward, so IER names the highest slot with zero fraction. This can
    // replace a converged 0 as well as a failed -1.
    for (int j = 3; j >= 1; --j) {
        if (BETA[at1(j)] == 0.0) {
            IER = j;
            break;
        }
    }
    if (IER != -1) {
        record(out, IER == 0 ? MpEnd::kConverged : MpEnd::kStopped, IER);
        // Records whether substitution itself converged, even when the end reason is kStopped
        // because a slot emptied.
        out.converged = substituted;
        return;
    }
    Vec n1;
    Vec n2;
    Vec n3;
    for (int i = 0; i < NC; ++i) {
        // Slot amounts are fraction times composition; their component sums equal the feed when
        // BETA and X are a consistent split.
        n1[at0(i)] = BETA[0] * X1[at0(i)];
        n2[at0(i)] = BETA[1] * X2[at0(i)];
        n3[at0(i)] = BETA[2] * X3[at0(i)];
    }
    GIBBS3M(NC, T, P, ZN, G0, n1, n2, n3, IER, ITRACE);
    out.iterations += last.gibbs3m.iterations;
    out.retries = last.gibbs3m.retries;
    if (IER != -1) {
        const std::array<std::span<double>, 3> X{X1, X2, X3};
        const std::array<std::span<const double>, 3> n{n1, n2, n3};
        // Converts the surviving slots back to compositions and fractions. A slot GIBBS3M emptied
        // gets fraction 0, and its composition is left as it was.
        for (int j = 0; j < 3; ++j) {
            if (j + 1 == IER) {
                BETA[at0(j)] = 0.0;
            } else {
                NORMCOMP(NC, n[at0(j)].first(at0(NC)), X[at0(j)], BETA[at0(j)]);
            }
        }
    }
    // On IER -1, X1..X3 and BETA keep the substitution result and GIBBS3M's amounts are discarded.
    record(out, last.gibbs3m.end, IER);
}

} // namespace orv::pvt
