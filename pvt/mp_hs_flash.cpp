#include "pvt/mp_hs_flash.hpp"

#include "pvt/eos_params.hpp"
#include "pvt/index.hpp"
#include "pvt/mp_checks.hpp"
#include "pvt/mp_flash.hpp"
#include "pvt/mp_split.hpp"
#include "pvt/state.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace orv::pvt {

namespace {

using Vec = std::array<double, kEosMaxComponents>;

// The common part of the two entries: the search from 300 K; false when it
// failed, and then nothing is written.
bool hs_entry(int ISPEC, int NC, std::span<const double> Z, std::span<double> X1,
              std::span<double> X2, std::span<double> X3, double P, double target, double& T,
              double& ZF1, double& ZF2, double& ZF3, double& BETA1, double& BETA2, int& NPH,
              double& S) {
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

void IDEALSPLIT(int NC, double T, double P, std::span<const double> Z, std::span<double> X,
                std::span<double> BETA, double& H, double& S, double& V) {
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
    BETA[0] = BETA[1] = BETA[2] = 1.0 / 3.0;
    const std::span<const double> z(zn.data(), at0(NC));
    MPCOMP(NC, mp_slot(X, 0), mp_slot(X, 1), mp_slot(X, 2), z, lnK, BETA);
    IDEALHSV(NC, T, P, z, BETA, X, H, S, V);
}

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
    const double tol = std::min(10.0 * state().flash.TOL, kHsLoopTolCap);
    IFAIL = 0;
    IER = 0;
    NPH = 0;
    const auto fail = [&](int ier) {
        IFAIL = 1;
        if (ier != 0) IER = ier;
        out.ifail = IFAIL;
        out.ier = IER;
    };
    for (int stage = 0; stage < 2; ++stage) {
        bool have_lower = false;
        bool have_upper = false;
        double lower = 0.0;
        double upper = 0.0;
        double T_prev = 0.0;
        double r_prev = 0.0;
        for (int count = 1;; ++count) {
            if (count > kHsLoopEvaluations) {
                fail(-1);
                return;
            }
            out.evaluations[at0(stage)] = count;
            out.T_evaluated[at0(stage)][at1(count)] = T;
            if (stage == 0) {
                IDEALSPLIT(NC, T, P, Z, X, BETA, H, S, V);
            } else {
                int ier = 0;
                MPFLASH(-1, -1, NC, T, P, Z, X, ITYPE, ZFAC, BETA, NPH, ier, ITRACE, H, S, V);
                if (ier != 0) {
                    IER = ier;
                    fail(0);
                    return;
                }
            }
            const double r = (ISPEC == kHsEnthalpy ? H : S) - TARGET;
            if (!std::isfinite(r)) {
                fail(0);
                return;
            }
            if (r <= 0.0) {
                have_lower = true;
                lower = T;
            } else {
                have_upper = true;
                upper = T;
            }
            if (count == 1) {
                T_prev = T;
                r_prev = r;
                T *= r <= 0.0 ? kHsLoopFirstDown : kHsLoopFirstUp;
                continue;
            }
            const double slope = (r - r_prev) / (T - T_prev);
            const double limit = kHsLoopMaxStep * T;
            const double dT = std::clamp(-r / slope, -limit, limit);
            T_prev = T;
            r_prev = r;
            double T_new = T + dT;
            // A step that is not finite (equal residuals at equal
            // temperatures, a flat residual) would pass every test below.
            if (!std::isfinite(dT) || !std::isfinite(T_new)) {
                fail(0);
                return;
            }
            if (T_new > kHsLoopTmax || T_new < kHsLoopTmin) {
                T = T_new;
                fail(0);
                return;
            }
            // A converged step is kept: at the noise level of the residual
            // it may leave the bracket by a hair, and the midpoint of a
            // wide bracket would then be returned as the result.
            const bool converged = std::fabs(dT / T_new) <= tol;
            if (!converged && have_lower && have_upper && (T_new >= upper || T_new < lower)) {
                T_new = 0.5 * (lower + upper);
            }
            T = T_new;
            if (converged) break;
        }
    }
    NPH = 0;
    if (BETA[1] > 0.0) NPH = 2;
    if (BETA[2] > 0.0) NPH = 3;
    out.ier = IER;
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
