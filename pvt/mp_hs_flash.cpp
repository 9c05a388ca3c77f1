#include "pvt/mp_hs_flash.hpp"

#include "pvt/answer_check.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/hs_flash.hpp"
#include "pvt/index.hpp"
#include "pvt/mp_checks.hpp"
#include "pvt/mp_flash.hpp"
#include "pvt/mp_solvers.hpp"
#include "pvt/mp_split.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace orv::pvt {

namespace {

using Vec = std::array<double, kEosMaxComponents>;

// A feed that holds one component (the others absent, or traces of no
// consequence) has at most two phases, its liquid and its vapour, which
// coexist only at its saturation temperature (or within a band of some
// 1e-8 K), where the specification sets their shares. The multiphase
// answers on either side are one phase each (the absent components carry
// 1e-30 of the feed through the multiphase flash), so a search on them can
// only close on that temperature; the two-phase flash answers such a feed
// exactly. True when it answered, with the outputs filled as
// the search fills them and S the entropy of the result.
bool one_component_entry(int ISPEC, int NC, std::span<const double> Z, std::span<double> X1,
                         std::span<double> X2, std::span<double> X3, double P, double target,
                         double& T, double& ZF1, double& ZF2, double& ZF3, double& BETA1,
                         double& BETA2, int& NPH, double& S) {
    Vec z{};
    Vec x{};
    Vec y{};
    std::copy_n(Z.begin(), NC, z.begin());
    // The two-phase flash adds the volume-shift term P sum z_i c_i to its
    // enthalpy target; the multiphase target holds it only as the entry
    // added it.
    double spec = target;
    if (ISPEC == kHsEnthalpy) {
        double sum = 0.0;
        double shift = 0.0;
        for (int i = 0; i < NC; ++i) sum += z[at0(i)];
        for (int i = 0; i < NC; ++i) shift += z[at0(i)] / sum * state().eos.c_shift[at0(i)];
        spec -= P * shift;
    }
    double t = kHsLoopStart;
    double zl = 0.0, zv = 0.0, beta = 0.0;
    int nph = 0, ier = 0;
    const auto n = at0(NC);
    HSFLASH2(ISPEC + 1, NC, std::span<double>(z).first(n), std::span<double>(x).first(n),
             std::span<double>(y).first(n), t, P, spec, P, zl, zv, beta, nph, ier);
    if (ier != 0) return false;
    const std::span<const double> x1(nph == 2 ? x.data() : z.data(), n);
    std::copy_n(x1.begin(), NC, X1.begin());
    ZF1 = zl;
    BETA1 = nph == 2 ? 1.0 - beta : 1.0;
    BETA2 = 0.0;
    if (nph == 2) {
        std::copy_n(y.begin(), NC, X2.begin());
        ZF2 = zv;
        BETA2 = beta;
    }
    (void)X3;
    (void)ZF3;
    NPH = nph;
    T = t;
    // The specification is met to the flash's tolerance.
    S = target;
    return true;
}

// The common part of the two entries: the search from 300 K; false when it
// failed, and then nothing is written.
bool hs_entry(int ISPEC, int NC, std::span<const double> Z, std::span<double> X1,
              std::span<double> X2, std::span<double> X3, double P, double target, double& T,
              double& ZF1, double& ZF2, double& ZF3, double& BETA1, double& BETA2, int& NPH,
              double& S) {
    // One component, the others absent or together a share too small for
    // any phase they could form to count (answer_check.hpp).
    int main = 0;
    for (int i = 1; i < NC; ++i) {
        if (Z[at0(i)] > Z[at0(main)]) main = i;
    }
    double others = 0.0;
    for (int i = 0; i < NC; ++i) {
        if (i != main) others += Z[at0(i)];
    }
    if (others <= kNegligiblePhase * (Z[at0(main)] + others)) {
        MpHsOutcome& out = state().mp.hs_last;
        out = MpHsOutcome{};
        out.one_component = true;
        if (one_component_entry(ISPEC, NC, Z, X1, X2, X3, P, target, T, ZF1, ZF2, ZF3, BETA1,
                                BETA2, NPH, S)) {
            return true;
        }
        out.ifail = 1;
        out.ier = -1;
        return false;
    }
    const std::span<double> X(state().mp.flash.X);
    std::array<double, 3> beta{};
    std::array<int, 3> itype{};
    std::array<double, 3> zfac{};
    int nph = 0;
    int ier = 0;
    int ifail = 0;
    double t = kHsLoopStart;
    double h = 0.0;
    double v = 0.0;
    double s = 0.0;
    HSLOOPM(NC, ISPEC, target, t, P, Z, beta, X, itype, zfac, nph, ier, 0, h, v, s, ifail);
    if (ier == -1 || ifail != 0) return false;
    T = t;
    S = s;
    MPOUTPUTS(NC, X, beta, zfac, nph, X1, X2, X3, ZF1, ZF2, ZF3, BETA1, BETA2, NPH);
    return true;
}

void entry_checks(int NC, std::span<double> X1, std::span<double> X2, std::span<double> X3,
                  const char* who) {
    mpcheck::count(NC, who);
    mpcheck::length(X1.size(), at0(NC), who, "X1");
    mpcheck::length(X2.size(), at0(NC), who, "X2");
    mpcheck::length(X3.size(), at0(NC), who, "X3");
}

} // namespace

void WILSONLK(int NC, double T, double P, std::span<double> L1, std::span<double> L3,
              std::span<double> Q) {
    mpcheck::count(NC, "WILSONLK");
    mpcheck::conditions(T, P, "WILSONLK");
    mpcheck::length(L1.size(), at0(NC), "WILSONLK", "L1");
    mpcheck::length(L3.size(), at0(NC), "WILSONLK", "L3");
    mpcheck::length(Q.size(), at0(NC), "WILSONLK", "Q");
    for (int i = 1; i <= NC; ++i) {
        const ComponentCrit c = component_crit(i);
        const double lnK =
            std::log(c.Pc / P) + kWilsonConstant * (1.0 + c.omega) * (1.0 - c.Tc / T);
        L1[at1(i)] = c.aqueous ? lnK + kSuppressed : lnK;
        L3[at1(i)] = c.aqueous ? lnK : lnK + kSuppressed;
        Q[at1(i)] = -kWilsonConstant * (1.0 + c.omega) * c.Tc;
    }
}

void IDEALHSV(int NC, double T, double P, std::span<const double> ZN,
              std::span<const double> BETA, std::span<const double> X, double& H, double& S,
              double& V) {
    mpcheck::count(NC, "IDEALHSV");
    mpcheck::conditions(T, P, "IDEALHSV");
    mpcheck::phase(NC, ZN, "IDEALHSV", "feed ZN");
    mpcheck::length(BETA.size(), 3, "IDEALHSV", "BETA");
    mpcheck::matrix(X.size(), kMpLd, NC, 3, "IDEALHSV", "X");
    V = BETA[1] * T / P;
    IGCPMIX(NC, ZN);
    double H0 = 0.0;
    double S0 = 0.0;
    double Cp0 = 0.0;
    IGHSCP(T, H0, S0, Cp0);
    H = H0;
    S = S0 - std::log(P);
    Vec L1;
    Vec L3;
    Vec Q;
    WILSONLK(NC, T, P, L1, L3, Q);
    const auto liquid = [&](int j, const Vec& L) {
        const double b = BETA[at0(j)];
        if (!(b > 0.0)) return;
        const auto x = mp_slot(X, j);
        for (int i = 0; i < NC; ++i) {
            const double xi = x[at0(i)];
            if (!(xi > 0.0)) continue;
            H += b * xi * Q[at0(i)];
            S += b * xi * (Q[at0(i)] / T - L[at0(i)] - std::log(xi));
        }
    };
    liquid(0, L1);
    liquid(2, L3);
    if (BETA[1] > 0.0) {
        const auto y = mp_slot(X, 1);
        for (int i = 0; i < NC; ++i) {
            if (y[at0(i)] > 0.0) S -= BETA[1] * y[at0(i)] * std::log(y[at0(i)]);
        }
    }
}

namespace {

// IDEALSPLIT; with warm, MPCOMP starts from the fractions BETA holds (the
// split of the previous temperature) instead of start_fractions.
void ideal_split(int NC, double T, double P, std::span<const double> Z, std::span<double> X,
                 std::span<double> BETA, double& H, double& S, double& V, bool warm) {
    mpcheck::count(NC, "IDEALSPLIT");
    mpcheck::conditions(T, P, "IDEALSPLIT");
    mpcheck::phase(NC, Z, "IDEALSPLIT", "feed Z");
    mpcheck::matrix(X.size(), kMpLd, NC, 3, "IDEALSPLIT", "X");
    mpcheck::length(BETA.size(), 3, "IDEALSPLIT", "BETA");
    Vec zn;
    double sum = 0.0;
    NORMCOMP(NC, Z, zn, sum);
    std::array<double, kEosMaxComponents * 3> A{};
    const std::span<double> a(A);
    LNPHIEST(NC, T, P, mp_slot(a, 0), mp_slot(a, 1), mp_slot(a, 2));
    std::array<double, kEosMaxComponents * 2> lnK{};
    for (int i = 0; i < NC; ++i) {
        lnK[at0(i)] = A[at0(i)] - A[at0(i) + kMpLd];
        lnK[at0(i) + kMpLd] = A[at0(i)] - A[at0(i) + 2 * kMpLd];
    }
    const std::span<const double> z(zn.data(), at0(NC));
    if (!warm) start_fractions(NC, z, BETA);
    MPCOMP(NC, mp_slot(X, 0), mp_slot(X, 1), mp_slot(X, 2), z, lnK, BETA);
    IDEALHSV(NC, T, P, z, BETA, X, H, S, V);
}

} // namespace

void IDEALSPLIT(int NC, double T, double P, std::span<const double> Z, std::span<double> X,
                std::span<double> BETA, double& H, double& S, double& V) {
    ideal_split(NC, T, P, Z, X, BETA, H, S, V, false);
}

namespace {

// The secant search of one stage: brackets, the previous point and the
// evaluated temperature with the smallest residual.
struct Secant {
    bool have_lower = false;
    bool have_upper = false;
    double lower = 0.0;  // K, highest temperature with r <= 0
    double upper = 0.0;  // K, lowest with r > 0 (the last recorded)
    double T_prev = 0.0;
    double r_prev = 0.0;
    double slope = 0.0;  // the last secant slope, residual per K
    double best_T = 0.0;
    double best_r = std::numeric_limits<double>::infinity();
};

enum class Move {
    kNext,       // evaluate at the new T
    kConverged,  // the last correction was within the tolerance (T includes it)
    kOutOfRange, // the new T left [100, 1500] K
    kBroken,     // no finite step
};

// Records the residual r at T and moves T: on the stage's first evaluation
// by x0.9 (r <= 0) or x1.1, later by the secant, limited to 15 per cent of
// T, by bisection where it would leave a bracket.
Move secant_move(Secant& s, bool first, double& T, double r, double tol,
                 double first_slope = 0.0) {
    if (r <= 0.0) {
        s.have_lower = true;
        s.lower = T;
    } else {
        s.have_upper = true;
        s.upper = T;
    }
    if (std::fabs(r) < std::fabs(s.best_r)) {
        s.best_r = r;
        s.best_T = T;
    }
    if (first && !(first_slope > 0.0 && std::isfinite(first_slope))) {
        s.T_prev = T;
        s.r_prev = r;
        T *= r <= 0.0 ? kHsLoopFirstDown : kHsLoopFirstUp;
        return Move::kNext;
    }
    s.slope = first ? first_slope : (r - s.r_prev) / (T - s.T_prev);
    const double limit = kHsLoopMaxStep * T;
    const double dT = std::clamp(-r / s.slope, -limit, limit);
    s.T_prev = T;
    s.r_prev = r;
    double T_new = T + dT;
    // A step that is not finite (equal residuals at equal temperatures, a
    // flat residual) would pass every test below.
    if (!std::isfinite(dT) || !std::isfinite(T_new)) return Move::kBroken;
    if (T_new > kHsLoopTmax || T_new < kHsLoopTmin) {
        T = T_new;
        return Move::kOutOfRange;
    }
    // A converged step is kept: at the noise level of the residual it may
    // leave the bracket by a hair, and the midpoint of a wide bracket would
    // then be returned as the result.
    const bool converged = std::fabs(dT / T_new) <= tol;
    if (!converged && s.have_lower && s.have_upper && (T_new >= s.upper || T_new < s.lower)) {
        T_new = 0.5 * (s.lower + s.upper);
    }
    T = T_new;
    return converged ? Move::kConverged : Move::kNext;
}

// The ideal-solution stage from T: a start for the rigorous stage, to
// kHsEstimateTol. When it does not meet that (its evaluations used up, a
// temperature out of range, a residual not finite) it hands over the
// middle of its bracket, or else its evaluated temperature of smallest
// residual, within [100, 1500] K.
struct Estimate {
    double T = 0.0;      // K
    double slope = 0.0;  // the last secant slope, residual per K (0: none)
};
Estimate estimate_stage(int NC, int ISPEC, double TARGET, double T, double P,
                        std::span<const double> Z, std::span<double> BETA, std::span<double> X,
                        double& H, double& V, double& S, MpHsOutcome& out) {
    Secant s;
    const double start = T;
    const int limit = std::min(state().mp.hs_estimate_evaluations, kHsLoopEvaluations);
    for (int count = 1; count <= limit; ++count) {
        out.evaluations[0] = count;
        out.T_evaluated[0][at1(count)] = T;
        // From the second temperature on, the split starts from the last.
        ideal_split(NC, T, P, Z, X, BETA, H, S, V, count > 1);
        const double r = (ISPEC == kHsEnthalpy ? H : S) - TARGET;
        if (!std::isfinite(r)) break;
        const Move move = secant_move(s, count == 1, T, r, kHsEstimateTol);
        if (move == Move::kConverged) return {T, s.slope};
        if (move != Move::kNext) break;
    }
    out.estimate_handed_over = true;
    if (s.have_lower && s.have_upper) return {0.5 * (s.lower + s.upper), s.slope};
    if (std::isfinite(s.best_r)) return {std::clamp(s.best_T, kHsLoopTmin, kHsLoopTmax), s.slope};
    return {start, 0.0};
}

// The two-phase split at T by Newton corrections of the split of slots 1
// and 2 (NEWTPREV, one factorised Hessian). True when they converged to two
// phases; the slots then hold the compositions and BP the fractions.
// Otherwise X is unchanged.
bool kept_split_by_newton(int NC, double T, double P, std::span<const double> zn,
                          std::span<double> X, std::array<double, 2>& BP) {
    Vec x{};
    Vec y{};
    std::copy_n(mp_slot(std::span<const double>(X), 0).begin(), NC, x.begin());
    std::copy_n(mp_slot(std::span<const double>(X), 1).begin(), NC, y.begin());
    double b = 0.0;
    int status = 0;
    NEWTPREV(NC, std::span<double>(x).first(at0(NC)), std::span<double>(y).first(at0(NC)), zn, b,
             T, P, flash_tol(), status);
    if (status != 0 || !(b > 0.0 && b < 1.0)) return false;
    std::copy_n(x.begin(), NC, mp_slot(X, 0).begin());
    std::copy_n(y.begin(), NC, mp_slot(X, 1).begin());
    BP[0] = 1.0 - b;
    BP[1] = b;
    return true;
}

// The multiphase state at T on the phase set of the previous evaluation
// (NPH 0, 2 or 3 with its slot compositions and fractions in X, BETA): the
// feed alone, or the two- or three-phase solution started from the
// previous phases. A three-phase solution that loses a phase goes on with
// two, a two-phase one whose split gives one phase returns one. False when
// the three-phase solution fails (the caller then runs the full flash).
bool kept_phase_set(int NC, double T, double P, std::span<const double> zn,
                    std::span<double> BETA, std::span<double> X, std::span<int> ITYPE,
                    std::span<double> ZFAC, int& NPH, int ITRACE, double& H, double& V,
                    double& S) {
    std::array<double, kEosMaxComponents> d{};
    std::array<double, kEosMaxComponents> d2{};
    const std::span<const double> dn(d.data(), at0(NC));
    std::array<double, 3> one{1.0, 0.0, 0.0};
    // The feed as one phase: its reference d and, for one phase, the state.
    double Hf = 0.0, Sf = 0.0, Vf = 0.0;
    MPPROPS(1, NC, 1, T, P, zn, zn, zn, zn, one, d, ITYPE, ZFAC, Hf, Sf, Vf);
    const auto feed_alone = [&] {
        NPH = 0;
        BETA[0] = 1.0;
        BETA[1] = 0.0;
        BETA[2] = 0.0;
        std::copy_n(zn.begin(), NC, mp_slot(X, 0).begin());
        H = Hf;
        S = Sf;
        V = Vf;
        // ITYPE(1) and ZFAC(1) are the feed's from MPPROPS.
    };
    if (NPH == 0) {
        feed_alone();
        return true;
    }
    if (NPH == 3) {
        int ier = 0;
        FLASH3M(NC, T, P, zn, dn, mp_slot(X, 0), mp_slot(X, 1), mp_slot(X, 2), BETA, ITRACE, ier);
        if (ier == -1) return false;
        if (ier == 0) {
            MPPROPS(1, NC, 3, T, P, mp_slot(X, 0), mp_slot(X, 1), mp_slot(X, 2), zn, BETA, d2,
                    ITYPE, ZFAC, H, S, V);
            return true;
        }
        // Slot ier vanished: the two others, lower first, go on as a pair.
        const int a = ier == 1 ? 1 : 0;
        const int b = ier == 3 ? 1 : 2;
        if (a != 0) std::copy_n(mp_slot(X, a).begin(), NC, mp_slot(X, 0).begin());
        if (b != 1) std::copy_n(mp_slot(X, b).begin(), NC, mp_slot(X, 1).begin());
    }
    // Newton corrections from the previous phases, which lie close: the
    // substitution stages of FLASH2M only where they fail.
    std::array<double, 2> bp{};
    int ier = 0;
    if (!kept_split_by_newton(NC, T, P, zn, X, bp)) {
        FLASH2M(NC, T, P, zn, dn, mp_slot(X, 0), mp_slot(X, 1), bp, ITRACE, ier);
    }
    if (!(bp[0] > 0.0 && bp[1] > 0.0)) {
        feed_alone();
        return true;
    }
    NPH = 2;
    BETA[0] = bp[0];
    BETA[1] = bp[1];
    BETA[2] = 0.0;
    MPPROPS(1, NC, 2, T, P, mp_slot(X, 0), mp_slot(X, 1), mp_slot(X, 2), zn, BETA, d2, ITYPE,
            ZFAC, H, S, V);
    return true;
}

} // namespace

namespace {

// What the evaluations of the rigorous stages read and write: the feed, the
// target and the state of the last evaluation.
struct HsSearch {
    int NC;
    int ISPEC;
    double TARGET;
    double P;
    std::span<const double> Z;
    std::span<const double> zn;  // the feed normalised
    std::span<double> BETA;
    std::span<double> X;
    std::span<int> ITYPE;
    std::span<double> ZFAC;
    int& NPH;
    int ITRACE;
    double& H;
    double& V;
    double& S;
    double tol;  // relative stop test of the temperature
    MpHsOutcome& out;

    double residual() const { return (ISPEC == kHsEnthalpy ? H : S) - TARGET; }

    // The residual r at T meets the target: r divided by the feed's
    // ideal-gas heat capacity (below the heat capacity at fixed split of
    // any real state, so the temperature is an upper bound) within the
    // search's tolerance, or the two-phase kind's where that is tighter
    // than its rounding allows.
    bool meets_target(double T, double r) const {
        IGCPMIX(NC, zn);
        double H0 = 0.0, S0 = 0.0, Cp0 = 0.0;
        IGHSCP(T, H0, S0, Cp0);
        const double rate = ISPEC == kHsEnthalpy ? Cp0 : Cp0 / T;
        return std::fabs(r) <= std::max(tol * T, kHsVerifyTol_K) * rate;
    }
};

// The secant stage on the rigorous flash from the estimate. After its first
// evaluation the phase set of the previous temperature is kept (its split
// the start of the new one); a converged search is checked by the PT flash
// from scratch at the temperature found, which must give the same number of
// phases and meet the target. Where it does not, the search goes on with
// the PT flash from scratch alone. True when a checked answer was found (T
// and the state are its); false when the stage gave up, and T then holds
// the temperature of its full flash of smallest residual, or the estimate.
bool secant_stage(HsSearch& p, const Estimate& estimate, double& T) {
    MpHsOutcome& out = p.out;
    Secant s;
    bool have_set = false;  // a rigorous evaluation has left its phase set
    bool keep = true;       // evaluations may keep the previous phase set
    bool check = false;     // this evaluation checks a converged search
    int converged_nph = 0;
    bool first = true;
    // The full flash of smallest residual, where a search that gives up
    // hands over.
    double handover_T = T;
    double handover_r = std::numeric_limits<double>::infinity();
    const auto give_up = [&] {
        T = handover_T;
        return false;
    };
    for (int count = 1;; ++count) {
        if (count > kHsLoopEvaluations) return give_up();
        out.evaluations[1] = count;
        out.T_evaluated[1][at1(count)] = T;
        bool evaluated = false;
        const int before = p.NPH;
        if (!check && keep && have_set) {
            evaluated = kept_phase_set(p.NC, T, p.P, p.zn, p.BETA, p.X, p.ITYPE, p.ZFAC, p.NPH,
                                       p.ITRACE, p.H, p.V, p.S);
            if (evaluated) ++out.kept_phase_sets;
        }
        const bool full = !evaluated;
        if (full) {
            int ier = 0;
            // From scratch when checking or once a check has failed; else
            // from the previous slot compositions.
            const int iguess = check || !keep ? 0 : -1;
            MPFLASH(iguess, -1, p.NC, T, p.P, p.Z, p.X, p.ITYPE, p.ZFAC, p.BETA, p.NPH, ier,
                    p.ITRACE, p.H, p.S, p.V);
            if (ier != 0) return give_up();
            // A search whose temperatures see more than one phase set
            // has a phase boundary near: a kept phase set could not add a
            // phase there, and its metastable values would mislead the
            // brackets. The full flash goes on.
            if (have_set && p.NPH != before) keep = false;
            have_set = true;
        }
        if (evaluated && p.NPH != before) keep = false;
        const double r = p.residual();
        if (!std::isfinite(r)) return give_up();
        if (full && std::fabs(r) < std::fabs(handover_r)) {
            handover_T = T;
            handover_r = r;
        }
        if (check) {
            ++out.checks;
            if (p.NPH == converged_nph && p.meets_target(T, r)) return true;
            // Not the state the search converged on: the search starts
            // again from here with the PT flash from scratch alone.
            if (++out.failed_checks > kHsLoopMaxFailedChecks) return give_up();
            keep = false;
            s = Secant{};
            first = true;
            count = 1;
        }
        // The first move follows the estimate stage's slope (its heat
        // capacity, latent heats included), which puts the next
        // temperature near the answer, where the split just found is a
        // close start; after a failed check the search moves by x0.9 or
        // x1.1 first.
        const Move move =
            secant_move(s, first, T, r, p.tol, out.failed_checks == 0 ? estimate.slope : 0.0);
        first = false;
        check = false;
        if (move == Move::kBroken || move == Move::kOutOfRange) return give_up();
        if (move == Move::kConverged) {
            check = true;
            converged_nph = p.NPH;
        }
    }
}

// The PT flash from scratch at T; where it fails (it does over a few
// kelvin here and there, where its three-phase solution does not
// converge), at temperatures aside, strictly inside (lo, hi). T receives
// the temperature evaluated and r its residual. False when every try
// failed or the evaluations are used up.
bool flash_from_scratch(HsSearch& p, double& T, double lo, double hi, double& r,
                        int levels = kHsBracketAsideLevels) {
    MpHsOutcome& out = p.out;
    const double aside = std::min(kHsBracketAside_K, 0.25 * (hi - lo));
    for (int k = 0; k <= 2 * levels; ++k) {
        // T, then below and above it by amounts growing fourfold.
        const int level = (k + 1) / 2;
        const double offset =
            level == 0 ? 0.0 : (k % 2 == 1 ? -aside : aside) * std::pow(4.0, level - 1);
        const double t = T + offset;
        if (k > 0 && !(t > lo && t < hi)) continue;
        if (out.bracketed_evaluations >= kHsBracketEvaluations) return false;
        ++out.bracketed_evaluations;
        int ier = 0;
        MPFLASH(0, -1, p.NC, t, p.P, p.Z, p.X, p.ITYPE, p.ZFAC, p.BETA, p.NPH, ier, p.ITRACE,
                p.H, p.S, p.V);
        if (ier != 0) continue;
        r = p.residual();
        if (!std::isfinite(r)) continue;
        T = t;
        return true;
    }
    return false;
}

// One temperature alone, the PT flash from scratch: true with its residual
// in r where it succeeds.
bool flash_alone(HsSearch& p, double t, double& r) {
    double T = t;
    return flash_from_scratch(p, T, T, T, r, 0);
}

// From a, where the flash succeeds (residual fa), towards t, where it
// fails: halving, each temperature alone, until the two lie within
// kHsBracketBandEdge_K. Where a temperature on the way has the other sign
// than fa, it is returned in b, fb (true): the answer lies between a and b.
// Otherwise a, fa end at the last success, next to the band where the
// flash fails. `used` is set when the evaluations ran out.
bool edge_search(HsSearch& p, double& a, double& fa, double t, double& b, double& fb, bool& used) {
    for (double far = t; std::fabs(far - a) > kHsBracketBandEdge_K;) {
        const double mid = 0.5 * (a + far);
        double fm = 0.0;
        if (!flash_alone(p, mid, fm)) {
            if (p.out.bracketed_evaluations >= kHsBracketEvaluations) {
                used = true;
                return false;
            }
            far = mid;
            continue;
        }
        if (fm == 0.0 || (fm < 0.0) != (fa < 0.0)) {
            b = mid;
            fb = fm;
            return true;
        }
        a = mid;
        fa = fm;
    }
    return false;
}

// The walk of the bracketed stage from a (residual fa) by `step` (its sign
// towards the answer), each step twice the last, until b, fb of the other
// sign is found (true). Where the flash fails at a step's end, a band where
// it fails lies ahead: its near edge is sought first (the answer may lie
// before it, the band beyond: a cold band where a fourth phase forms), then
// temperatures past it, and from a success of the other sign there the far
// edge of the band, where the answer then lies.
bool bracket_answer(HsSearch& p, double step, double& a, double& fa, double& b, double& fb) {
    bool used = false;
    const auto in_range = [](double t) { return t >= kHsLoopTmin && t <= kHsLoopTmax; };
    for (;;) {
        if (fa == 0.0) {
            b = a;
            fb = fa;
            return true;
        }
        const double t = std::clamp(a + step, kHsLoopTmin, kHsLoopTmax);
        if (t == a) return false;
        double ft = 0.0;
        if (flash_alone(p, t, ft)) {
            if (ft == 0.0 || (ft < 0.0) != (fa < 0.0)) {
                b = t;
                fb = ft;
                return true;
            }
            a = t;
            fa = ft;
            step *= 2.0;
            continue;
        }
        if (p.out.bracketed_evaluations >= kHsBracketEvaluations) return false;
        if (edge_search(p, a, fa, t, b, fb, used)) return true;
        if (used) return false;
        // Past the band: from t on, each step twice the last.
        double past = t;
        double s = step;
        double fp = 0.0;
        for (;;) {
            past += s;
            s *= 2.0;
            if (!in_range(past)) return false;
            if (flash_alone(p, past, fp)) break;
            if (p.out.bracketed_evaluations >= kHsBracketEvaluations) return false;
        }
        if (fp != 0.0 && (fp < 0.0) == (fa < 0.0)) {
            // Still short of the answer: the walk goes on from there.
            a = past;
            fa = fp;
            step = s;
            continue;
        }
        // The answer lies beyond the band's far edge, between it and past,
        // or inside the band, where the flash holds no answer.
        double c = past, fc = fp;
        if (edge_search(p, c, fc, t, b, fb, used)) {
            a = c;
            fa = fc;
            return true;
        }
        return false;
    }
}

// Where the bracket has closed on the temperature but the residual still
// misses the target: the enthalpy (entropy) climbs so steeply there that no
// temperature the flash resolves meets it, as at the boiling point of a
// nearly pure component, where the vapour share runs from 0 to 1 within a
// fraction of a millikelvin. The states at the bracket's ends b and c (the
// PT flash from scratch at each) have the same phases, the same in kind;
// the answer is their blend, the amounts of each phase mixed by the weight
// that meets the target linearly, at the temperature blended alike. Each
// component's amounts still sum to the feed, and the phases' compositions
// lie between two equilibria a bracket's width apart. True when the blend's
// own properties meet the target; T and the state are then its.
bool blend_bracket_ends(HsSearch& p, double b, double c, double& T) {
    struct End {
        std::array<double, static_cast<std::size_t>(kMpLd) * 3> X{};
        std::array<double, 3> beta{};
        std::array<int, 3> itype{};
        int nph = 0;
        double r = 0.0;
    };
    std::array<End, 2> ends;
    for (std::size_t e = 0; e < 2; ++e) {
        double t = e == 0 ? b : c;
        if (!flash_from_scratch(p, t, t, t, ends[e].r, 0)) return false;
        std::copy(p.X.begin(), p.X.begin() + static_cast<std::ptrdiff_t>(ends[e].X.size()),
                  ends[e].X.begin());
        std::copy_n(p.BETA.begin(), 3, ends[e].beta.begin());
        std::copy_n(p.ITYPE.begin(), 3, ends[e].itype.begin());
        ends[e].nph = p.NPH;
    }
    const End& eb = ends[0];
    const End& ec = ends[1];
    if (eb.nph < 2 || eb.nph != ec.nph || eb.itype != ec.itype) return false;
    if (eb.r == 0.0 || ec.r == 0.0 || (eb.r < 0.0) == (ec.r < 0.0)) return false;
    const double w = ec.r / (ec.r - eb.r);  // the weight of b
    const double t = w * b + (1.0 - w) * c;
    for (int k = 0; k < eb.nph; ++k) {
        const auto j = static_cast<std::size_t>(k);
        const double beta = w * eb.beta[j] + (1.0 - w) * ec.beta[j];
        if (!(beta > 0.0)) return false;
        const auto xb = mp_slot(std::span<const double>(eb.X), k);
        const auto xc = mp_slot(std::span<const double>(ec.X), k);
        const auto x = mp_slot(p.X, k);
        for (int i = 0; i < p.NC; ++i) {
            const auto n = at0(i);
            x[n] = (w * eb.beta[j] * xb[n] + (1.0 - w) * ec.beta[j] * xc[n]) / beta;
        }
        p.BETA[j] = beta;
    }
    std::array<double, kEosMaxComponents> d{};
    MPPROPS(1, p.NC, p.NPH, t, p.P, mp_slot(std::span<const double>(p.X), 0),
            mp_slot(std::span<const double>(p.X), 1), mp_slot(std::span<const double>(p.X), 2),
            p.zn, p.BETA, d, p.ITYPE, p.ZFAC, p.H, p.S, p.V);
    if (!p.meets_target(t, p.residual())) return false;
    T = t;
    ++p.out.blended;
    return true;
}

// The bracketed stage, where the secant stage gave up: the PT flash from
// scratch alone. From T it steps away from the target, doubling the step,
// until the residual changes sign within [100, 1500] K (the equilibrium's
// enthalpy and entropy rise with temperature, so one root lies inside),
// then closes the bracket by Brent's method (1973: inverse quadratic
// interpolation, secant and bisection). True when the answer meets the
// target; T and the state are then its.
bool bracketed_stage(HsSearch& p, double& T) {
    double b = std::clamp(T, kHsLoopTmin, kHsLoopTmax);
    double fb = 0.0;
    if (!flash_from_scratch(p, b, kHsLoopTmin, kHsLoopTmax, fb)) {
        // Nothing evaluates near the start: the search's own start.
        b = kHsLoopStart;
        if (!flash_from_scratch(p, b, kHsLoopTmin, kHsLoopTmax, fb)) return false;
    }
    // The first step as if the feed's ideal-gas heat capacity held; latent
    // heats make the true rate larger, so the step tends to overshoot.
    IGCPMIX(p.NC, p.zn);
    double H0 = 0.0, S0 = 0.0, Cp0 = 0.0;
    IGHSCP(b, H0, S0, Cp0);
    const double rate = p.ISPEC == kHsEnthalpy ? Cp0 : Cp0 / b;
    double step = std::clamp(std::fabs(fb / rate), kHsBracketFirstStep_K,
                             kHsBracketMaxFirstStep_K);
    if (!std::isfinite(step)) step = kHsBracketFirstStep_K;
    if (fb > 0.0) step = -step;
    double a = b, fa = fb;
    if (!bracket_answer(p, step, a, fa, b, fb)) return false;
    // Brent's zero: b the best point, c the other end of the bracket, a
    // the previous b.
    double c = a, fc = fa;
    double d = b - a, e = d;
    double last_T = b;  // the temperature whose state the arrays hold
    for (;;) {
        if ((fb > 0.0) == (fc > 0.0)) {
            c = a;
            fc = fa;
            d = e = b - a;
        }
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const double xtol = 0.5 * p.tol * std::fabs(b);
        const double xm = 0.5 * (c - b);
        if (std::fabs(xm) <= xtol || fb == 0.0) break;
        if (std::fabs(e) >= xtol && std::fabs(fa) > std::fabs(fb)) {
            double q = 0.0, r = 0.0, s = fb / fa, pp = 0.0;
            if (a == c) {
                pp = 2.0 * xm * s;
                q = 1.0 - s;
            } else {
                q = fa / fc;
                r = fb / fc;
                pp = s * (2.0 * xm * q * (q - r) - (b - a) * (r - 1.0));
                q = (q - 1.0) * (r - 1.0) * (s - 1.0);
            }
            if (pp > 0.0) q = -q;
            pp = std::fabs(pp);
            if (2.0 * pp < std::min(3.0 * xm * q - std::fabs(xtol * q), std::fabs(e * q))) {
                e = d;
                d = pp / q;
            } else {
                d = xm;
                e = d;
            }
        } else {
            d = xm;
            e = d;
        }
        a = b;
        fa = fb;
        double t = b + (std::fabs(d) > xtol ? d : (xm > 0.0 ? xtol : -xtol));
        // A temperature aside must keep the bracket: strictly between b and c.
        double ft = 0.0;
        if (!flash_from_scratch(p, t, std::min(b, c), std::max(b, c), ft)) {
            // A band where the flash fails lies inside the bracket: the
            // bracket closes to the side of it where the sign changes.
            if (p.out.bracketed_evaluations >= kHsBracketEvaluations) return false;
            bool used = false;
            double lo = b, flo = fb, hi = c, fhi = fc, nb = 0.0, fnb = 0.0;
            if (edge_search(p, lo, flo, t, nb, fnb, used)) {
                b = lo;
                fb = flo;
            } else if (!used && edge_search(p, hi, fhi, t, nb, fnb, used)) {
                b = hi;
                fb = fhi;
            } else {
                return false;
            }
            c = a = nb;
            fc = fa = fnb;
            d = e = c - b;
            last_T = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        fb = ft;
        b = t;
        last_T = b;
    }
    // The arrays hold the state of the last evaluation; the answer is b.
    if (b != last_T) {
        double t = b;
        if (!flash_from_scratch(p, t, b, b, fb)) return false;
    }
    if (!p.meets_target(b, fb)) {
        // Closed on the temperature yet short of the target: the blend of
        // the bracket's ends.
        const double xtol = 0.5 * p.tol * std::fabs(b);
        if (!(std::fabs(c - b) <= 4.0 * xtol)) return false;
        return blend_bracket_ends(p, b, c, T);
    }
    T = b;
    return true;
}

} // namespace

void HSLOOPM(int NC, int ISPEC, double TARGET, double& T, double P, std::span<const double> Z,
             std::span<double> BETA, std::span<double> X, std::span<int> ITYPE,
             std::span<double> ZFAC, int& NPH, int& IER, int ITRACE, double& H, double& V,
             double& S, int& IFAIL) {
    mpcheck::count(NC, "HSLOOPM");
    mpcheck::phase(NC, Z, "HSLOOPM", "feed Z");
    mpcheck::matrix(X.size(), kMpLd, NC, 3, "HSLOOPM", "X");
    mpcheck::length(BETA.size(), 3, "HSLOOPM", "BETA");
    mpcheck::length(ITYPE.size(), 3, "HSLOOPM", "ITYPE");
    mpcheck::length(ZFAC.size(), 3, "HSLOOPM", "ZFAC");
    MpHsOutcome& out = state().mp.hs_last;
    out = MpHsOutcome{};
    IFAIL = 0;
    IER = 0;
    NPH = 0;
    const auto fail = [&] {
        IFAIL = 1;
        IER = -1;
        out.ifail = IFAIL;
        out.ier = IER;
    };
    // A target that is not finite is met by no temperature.
    if (!std::isfinite(TARGET)) {
        fail();
        return;
    }

    // Stage 1: a start from the ideal-solution split.
    const Estimate estimate = estimate_stage(NC, ISPEC, TARGET, T, P, Z, BETA, X, H, V, S, out);
    T = estimate.T;

    // Stage 2: the rigorous flash, by the secant stage and, where that
    // gives up, by the bracketed stage.
    std::array<double, kEosMaxComponents> zn{};
    double sum = 0.0;
    NORMCOMP(NC, Z, zn, sum);
    HsSearch p{NC,   ISPEC, TARGET, P, Z, std::span<const double>(zn.data(), at0(NC)),
               BETA, X,     ITYPE,  ZFAC, NPH, ITRACE, H, V, S,
               std::min(10.0 * state().flash.TOL, kHsLoopTolCap), out};
    if (secant_stage(p, estimate, T)) return;
    out.bracketed = true;
    if (!bracketed_stage(p, T)) fail();
}

void PHFLASHM(int NC, std::span<const double> Z, std::span<double> X1, std::span<double> X2,
              std::span<double> X3, double P, double H, double& T, double& ZF1, double& ZF2,
              double& ZF3, double& BETA1, double& BETA2, int& NPH, int& IER) {
    entry_checks(NC, X1, X2, X3, "PHFLASHM");
    mpcheck::phase(NC, Z, "PHFLASHM", "feed Z");
    IER = 0;
    double target = H;
    if (state().transport.density_method == 2) {
        const auto& c = state().eos.c_shift;
        double shift = 0.0;
        for (int i = 0; i < NC; ++i) shift += Z[at0(i)] * c[at0(i)];
        target += P * shift;
    }
    double s = 0.0;
    if (!hs_entry(kHsEnthalpy, NC, Z, X1, X2, X3, P, target, T, ZF1, ZF2, ZF3, BETA1, BETA2,
                  NPH, s)) {
        IER = 1;
    }
}

void PSFLASHM(int NC, std::span<const double> Z, std::span<double> X1, std::span<double> X2,
              std::span<double> X3, double P, double& S, double& T, double& ZF1, double& ZF2,
              double& ZF3, double& BETA1, double& BETA2, int& NPH, int& IER) {
    entry_checks(NC, X1, X2, X3, "PSFLASHM");
    mpcheck::phase(NC, Z, "PSFLASHM", "feed Z");
    IER = 0;
    if (!hs_entry(kHsEntropy, NC, Z, X1, X2, X3, P, S, T, ZF1, ZF2, ZF3, BETA1, BETA2, NPH, S)) {
        IER = 1;
    }
}

} // namespace orv::pvt
