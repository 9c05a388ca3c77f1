#include "pvt/mp_saturation.hpp"

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "pvt/index.hpp"
#include "pvt/mp_checks.hpp"
#include "pvt/mp_eval.hpp"
#include "pvt/mp_flash.hpp"
#include "pvt/mp_solvers.hpp"
#include "pvt/mp_split.hpp"
#include "pvt/mp_stability.hpp"
#include "pvt/numerics.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace orv::pvt {

namespace {

using Vec = std::array<double, kEosMaxComponents>;
using Slots = std::array<double, kEosMaxComponents * 3>;

// Share of a component that a phase of the starting split does not hold.
constexpr double kSatAbsent = 1e-30;
// Fraction of the aqueous phase at the start of a Rachford-Rice split.
constexpr double kSatStartFraction = 0.1;

void copy_vec(int NC, std::span<const double> from, std::span<double> to) {
    std::copy_n(from.begin(), NC, to.begin());
}

void normalised(int NC, std::span<const double> from, std::span<double> to) {
    double sum = 0.0;
    NORMCOMP(NC, from, to, sum);
}

bool inside(double B) { return B > 0.0 && B < 1.0; }

// One evaluation of SATSTATE: the stages of the phase state and the trial
// tests, each a member, over the caller's outputs.
class PhaseStateAt {
public:
    PhaseStateAt(int nc, double t, double p, std::span<const double> zn, std::span<double> beta,
                 std::span<double> x, int itrace, int& nph, int& istab, double& tm,
                 std::span<double> w)
        : NC(nc), T(t), P(p), ZN(zn), BETA(beta), X(x), ITRACE(itrace), NPH(nph), ISTAB(istab),
          TM(tm), W(w) {}

    void run() {
        const std::span<double> A(A_);
        LNPHIEST(NC, T, P, mp_slot(A, 0), mp_slot(A, 1), mp_slot(A, 2));
        mpeval::lnphi(T, P, ZN, lnphi_z_);
        G_feed_ = 0.0;
        for (int i = 0; i < NC; ++i) {
            d_[at0(i)] = std::log(ZN[at0(i)]) + lnphi_z_[at0(i)];
            G_feed_ += ZN[at0(i)] * d_[at0(i)];
        }
        if (starting_split()) {
            if (finish(two_phase())) trials_against_slot_one();
            return;
        }
        if (no_split()) trials_against_slot_one();
    }

private:
    std::span<const double> zn() const { return ZN; }
    std::span<const double> d() const { return std::span<const double>(d_).first(at0(NC)); }

    // A hydrocarbon phase holding the components that are not aqueous-type
    // and an aqueous phase holding the others, then at most six
    // substitutions. True when a split of lower Gibbs energy than the feed
    // stands (x_hc_, x_aq_, B_ hold it); false when none was found.
    bool starting_split() {
        for (int i = 1; i <= NC; ++i) {
            const bool aqueous = component_crit(i).aqueous;
            const double z = ZN[at1(i)];
            x_hc_[at1(i)] = aqueous ? kSatAbsent : z;
            aq_start_[at1(i)] = aqueous ? z : kSatAbsent;
        }
        copy_vec(NC, aq_start_, x_aq_);
        mpeval::lnphi(T, P, span(x_hc_), lnphi_hc_);
        mpeval::lnphi(T, P, span(x_aq_), lnphi_aq_);
        for (int i = 0; i < NC; ++i) lnK_[at0(i)] = lnphi_hc_[at0(i)] - lnphi_aq_[at0(i)];
        B_ = kSatStartFraction;
        RACHRICE(NC, x_hc_, x_aq_, zn(), span(lnK_), B_);
        if (!inside(B_)) return false;
        const double tol = flash_tol();
        for (int k = 0; k < kSatSubstitutions; ++k) {
            mpeval::lnphi(T, P, span(x_hc_), lnphi_hc_);
            mpeval::lnphi(T, P, span(x_aq_), lnphi_aq_);
            double g_hc = 0.0;
            double g_aq = 0.0;
            double dmax = 0.0;
            for (int i = 0; i < NC; ++i) {
                const auto u = at0(i);
                if (x_hc_[u] > 0.0) g_hc += x_hc_[u] * (std::log(x_hc_[u]) + lnphi_hc_[u]);
                if (x_aq_[u] > 0.0) g_aq += x_aq_[u] * (std::log(x_aq_[u]) + lnphi_aq_[u]);
                const double lnK = lnphi_hc_[u] - lnphi_aq_[u];
                dmax = mpeval::max_abs(dmax, lnK - lnK_[u]);
                lnK_[u] = lnK;
            }
            G_ = (1.0 - B_) * g_hc + B_ * g_aq;
            // A converged split stands only when it lies below the feed: a
            // stationary split above it proves nothing about the feed.
            if (dmax < tol) return G_ < G_feed_ + kMpDecrease;
            RACHRICE(NC, x_hc_, x_aq_, zn(), span(lnK_), B_);
            if (!inside(B_)) return false;
        }
        return G_ < G_feed_ + kMpDecrease;
    }

    // The two-phase solution from x_hc_, x_aq_ into slots 1 and 2.
    bool two_phase() {
        std::array<double, 2> bp{};
        int ier = 0;
        FLASH2M(NC, T, P, zn(), d(), span(x_hc_), span(x_aq_), bp, ITRACE, ier);
        // A solution that ends as one phase keeps it in slot 1, the
        // reference of the trials.
        const bool swap = !(bp[0] > 0.0) && bp[1] > 0.0;
        copy_vec(NC, swap ? x_aq_ : x_hc_, mp_slot(X, 0));
        copy_vec(NC, swap ? x_hc_ : x_aq_, mp_slot(X, 1));
        BETA[0] = swap ? bp[1] : bp[0];
        BETA[1] = swap ? bp[0] : bp[1];
        NPH = 2;
        return aqueous_rich();
    }

    // True when a phase of slots 1 and 2 is aqueous-rich: the trial phases
    // then test the hydrocarbon phase beside it. Otherwise the split is the
    // new phase itself.
    bool aqueous_rich() {
        std::array<double, 3> beta{BETA[0], BETA[1], 0.0};
        std::array<int, 3> itype{};
        std::array<double, 3> zfac{};
        Vec dref;
        double h = 0.0;
        double s = 0.0;
        double v = 0.0;
        MPPROPS(0, NC, 2, T, P, mp_slot(std::span<const double>(X), 0),
                mp_slot(std::span<const double>(X), 1), mp_slot(std::span<const double>(X), 1),
                zn(), beta, dref, itype, zfac, h, s, v);
        return itype[0] == 3 || itype[1] == 3;
    }

    // false (ISTAB 1, TM 0) when the split has no aqueous-rich phase.
    bool finish(bool aqueous) {
        if (aqueous) return true;
        ISTAB = 1;
        TM = 0.0;
        return false;
    }

    // The feed's stability against the aqueous starting phase: unstable
    // gives the two-phase solution from the stationary point, stable the
    // feed in slot 1. True when the trials against slot 1 follow.
    bool no_split() {
        Vec trial;
        copy_vec(NC, aq_start_, trial);
        int istat = 0;
        int iunst = 0;
        double tm = 0.0;
        STABM(NC, 0, istat, iunst, 1, T, P, span(trial), zn(), {}, d(), tm, ITRACE);
        if (iunst == 1) {
            Vec lnphi_w;
            mpeval::lnphi(T, P, span(trial), lnphi_w);
            for (int i = 0; i < NC; ++i) lnK_[at0(i)] = lnphi_z_[at0(i)] - lnphi_w[at0(i)];
            B_ = kSatStartFraction;
            RACHRICE(NC, x_hc_, x_aq_, zn(), span(lnK_), B_);
            return finish(two_phase());
        }
        copy_vec(NC, ZN, mp_slot(X, 0));
        BETA[0] = 1.0;
        BETA[1] = 0.0;
        NPH = 0;
        return true;
    }

    // A vapour-like and a hydrocarbon-liquid-like trial against slot 1, each
    // run to its minimum.
    void trials_against_slot_one() {
        Vec x1;
        normalised(NC, mp_slot(std::span<const double>(X), 0), x1);
        Vec lnphi1;
        mpeval::lnphi(T, P, span(x1), lnphi1);
        Vec dref;
        Vec w1;
        Vec w2;
        const std::span<const double> A1 = mp_slot(std::span<const double>(A_), 0);
        for (int i = 0; i < NC; ++i) {
            const auto u = at0(i);
            dref[u] = std::log(x1[u]) + lnphi1[u];
            w1[u] = EXPCLAMP(dref[u]);
            w2[u] = EXPCLAMP(dref[u] - A1[u]);
        }
        const std::span<const double> ref(dref.data(), at0(NC));
        ISTAB = 0;
        // Each trial runs to its minimum; an unstable one ends the test.
        const auto run = [&](Vec& w, int istab, double& tm) {
            Vec start;
            normalised(NC, w, start);
            w = start;
            int istat = 0;
            int iunst = 0;
            STABM(NC, 1, istat, iunst, 1, T, P, span(w), span(x1), {}, ref, tm, ITRACE);
            if (iunst != 1) return false;
            ISTAB = istab;
            TM = tm;
            normalised(NC, w, W);
            return true;
        };
        double tm1 = 0.0;
        double tm2 = 0.0;
        if (run(w1, 1, tm1) || run(w2, 2, tm2)) return;
        const double first = std::fabs(tm1) >= kSatTrivialDistance ? tm1 : 0.0;
        const double second = std::fabs(tm2) >= kSatTrivialDistance ? tm2 : 0.0;
        // The incipient phase returned is the stationary point whose
        // distance is returned; a trivial one leaves none.
        TM = std::max(second, first);
        if (second != 0.0 && second >= first) {
            normalised(NC, w2, W);
        } else if (first != 0.0) {
            normalised(NC, w1, W);
        }
    }

    std::span<double> span(Vec& v) const { return std::span<double>(v).first(at0(NC)); }

    int NC;
    double T, P;
    std::span<const double> ZN;
    std::span<double> BETA, X;
    int ITRACE;
    int& NPH;
    int& ISTAB;
    double& TM;
    std::span<double> W;

    Slots A_{};      // ln(phi) estimates of the three slots
    Vec lnphi_z_{};  // ln(phi) of the feed
    Vec d_{};        // ln fugacities of the feed
    Vec aq_start_{}; // aqueous phase of the starting split
    Vec x_hc_{};
    Vec x_aq_{};
    Vec lnphi_hc_{};
    Vec lnphi_aq_{};
    Vec lnK_{};      // ln(phi_hc / phi_aq)
    double B_ = 0.0; // fraction of the aqueous phase
    double G_ = 0.0;
    double G_feed_ = 0.0;
};

// The state of one evaluation that carries an incipient phase.
struct SaturatedState {
    bool found = false;
    double P = 0.0;  // atm, where it was evaluated
    Slots X{};
    std::array<double, 2> beta{};
    Vec W{};
};

// True unless the multiphase PT flash of ZN at P finds more phases than
// the NPH (0 one phase, else 2) that SATSTATE gave there. A flash that
// fails decides nothing.
bool upper_end_confirmed(int NC, double T, double P, std::span<const double> ZN, int nph) {
    Slots X{};
    std::array<int, 3> itype{};
    std::array<double, 3> zfac{};
    std::array<double, 3> beta{};
    int nph_flash = 0;
    int ier = 0;
    double h = 0.0;
    double s = 0.0;
    double v = 0.0;
    MPFLASH(0, 0, NC, T, P, ZN, X, itype, zfac, beta, nph_flash, ier, 0, h, s, v);
    if (ier != 0) return true;
    return std::max(nph_flash, 1) <= std::max(nph, 1);
}

bool has_phase(int NC, std::span<const double> W) {
    double sum = 0.0;
    for (int i = 0; i < NC; ++i) sum += W[at0(i)];
    return sum > 0.0;
}

} // namespace

void SATSTATE(int NC, double T, double P, std::span<const double> ZN, std::span<double> BETA,
              std::span<double> X, int ITRACE, int& NPH, int& IER, int& ISTAB, double& TM,
              std::span<double> W) {
    mpcheck::count(NC, "SATSTATE");
    mpcheck::conditions(T, P, "SATSTATE");
    mpcheck::phase(NC, ZN, "SATSTATE", "feed ZN");
    mpcheck::length(BETA.size(), 2, "SATSTATE", "BETA");
    mpcheck::length(X.size(), 2 * static_cast<std::size_t>(kMpLd), "SATSTATE", "X");
    mpcheck::length(W.size(), at0(NC), "SATSTATE", "W");
    IER = 0;
    ISTAB = 0;
    TM = 0.0;
    NPH = 0;
    std::fill_n(W.begin(), NC, 0.0);
    // A zero share would make the feed's ln fugacity -infinity.
    Vec zn;
    normalised(NC, ZN, zn);
    PhaseStateAt(NC, T, P, std::span<const double>(zn).first(at0(NC)), BETA, X, ITRACE, NPH,
                 ISTAB, TM, W)
        .run();
}

void SATPM(int IPROP, int NC, double T, double& P, std::span<const double> Z,
           std::span<double> BETA, std::span<double> X, std::span<int> ITYPE,
           std::span<double> ZFAC, int& NPH, int& IER, int ITRACE, double& H, double& V,
           double& S, int& IFAIL) {
    mpcheck::count(NC, "SATPM");
    mpcheck::phase(NC, Z, "SATPM", "feed Z");
    mpcheck::length(X.size(), 3 * static_cast<std::size_t>(kMpLd), "SATPM", "X");
    mpcheck::length(BETA.size(), 3, "SATPM", "BETA");
    mpcheck::length(ITYPE.size(), 3, "SATPM", "ITYPE");
    mpcheck::length(ZFAC.size(), 3, "SATPM", "ZFAC");
    MpSatOutcome& out = state().mp.sat_last;
    out = MpSatOutcome{};
    IER = 0;
    IFAIL = 0;
    NPH = 0;
    Vec zn;
    double sum = 0.0;
    NORMCOMP(NC, Z, zn, sum);
    const std::span<const double> ZN(zn.data(), at0(NC));

    double r_lower = 0.0;
    double r_upper = 0.0;
    bool have_r_lower = false;
    bool have_r_upper = false;
    SaturatedState saturated;
    int nph_upper = 0;  // NPH of SATSTATE at the upper end of the bracket
    Slots x{};
    std::array<double, 2> beta{};
    Vec w{};
    const auto fail = [&](int ifail) {
        IFAIL = ifail;
        out.ifail = ifail;
    };
    // One phase-state evaluation at p and the bracket it updates; false
    // when the search ends with a failure.
    const auto evaluate = [&](double p) {
        if (out.evaluations >= kSatEvaluations) {
            fail(1);
            return false;
        }
        ++out.evaluations;
        out.P_last = p;
        int nph = 0;
        int istab = 0;
        double tm = 0.0;
        SATSTATE(NC, T, p, ZN, beta, x, ITRACE, nph, IER, istab, tm, w);
        if (IER != 0) {
            fail(2);
            return false;
        }
        // A distance that is not finite would pass as neither sign.
        if (!std::isfinite(tm)) {
            fail(1);
            return false;
        }
        if (istab == 0) {
            out.have_upper = true;
            out.upper = p;
            nph_upper = nph;
            if (tm > 0.0) {
                r_upper = tm;
                have_r_upper = true;
            }
        } else {
            out.have_lower = true;
            out.lower = p;
            if (tm < 0.0) {
                r_lower = tm;
                have_r_lower = true;
            }
        }
        if (has_phase(NC, w)) {
            saturated.found = true;
            saturated.P = p;
            saturated.X = x;
            saturated.beta = beta;
            saturated.W = w;
        }
        return true;
    };
    const auto bracket_closed = [&] {
        return std::fabs(out.lower / out.upper - 1.0) < kSatTolerance;
    };

    // Bracketing, and bisection until both ends carry a distance.
    P = kSatStart;
    bool complete = false;
    for (;;) {
        if (!evaluate(P)) return;
        if (P > kSatPmax || P < kSatPmin) {
            fail(1);
            return;
        }
        if (!(out.have_lower && out.have_upper)) {
            P = out.have_upper ? P / kSatFactor : P * kSatFactor;
            continue;
        }
        if (have_r_lower && have_r_upper) break;
        P = 0.5 * (out.lower + out.upper);
        if (bracket_closed()) {
            complete = true;
            break;
        }
    }

    // Regula falsi between the ends of the bracket. A move below the
    // tolerance does not by itself end the search: with one end held, or
    // with distances that change by orders of magnitude between the trials,
    // the moves shrink far from the saturation pressure. It is confirmed by
    // one evaluation just beyond the last pressure, which closes the bracket
    // when it lands on the other side; otherwise the search bisects.
    if (!complete) {
        const auto secant = [&] {
            double p = out.lower -
                       r_lower * (out.upper - out.lower) / (r_upper - r_lower);
            if (!(p > out.lower && p < out.upper)) p = 0.5 * (out.lower + out.upper);
            return p;
        };
        double P_previous = P;
        P = secant();
        while (!bracket_closed()) {
            if (std::fabs(P_previous / P - 1.0) < kSatTolerance) {
                const bool from_below = P_previous == out.lower;
                const double probe = from_below ? P_previous * (1.0 + kSatTolerance)
                                                : P_previous / (1.0 + kSatTolerance);
                ++out.secant_evaluations;
                ++out.confirmations;
                if (!evaluate(probe)) return;
                P_previous = probe;
                P = bracket_closed() ? secant() : 0.5 * (out.lower + out.upper);
                continue;
            }
            ++out.secant_evaluations;
            if (!evaluate(P)) return;
            P_previous = P;
            P = secant();
        }
    }
    if (!std::isfinite(P)) {
        fail(1);
        return;
    }
    // No evaluation at an end of the final bracket found the incipient
    // phase: there is no saturated state to return beside the pressure.
    if (!saturated.found || (saturated.P != out.lower && saturated.P != out.upper)) {
        fail(1);
        return;
    }
    // The upper end is stable only because its two trials found nothing: a
    // phase the multiphase flash finds there as well would make the
    // pressure a wrong one.
    if (!upper_end_confirmed(NC, T, out.upper, ZN, nph_upper)) {
        out.unconfirmed = true;
        fail(1);
        return;
    }

    // The saturated state: the phases present and the incipient phase in
    // the next slot, with fraction 0.
    std::copy(saturated.X.begin(), saturated.X.end(), X.begin());
    BETA[0] = saturated.beta[0];
    BETA[1] = saturated.beta[1];
    BETA[2] = 0.0;
    NPH = BETA[1] > 0.0 ? 3 : 2;
    copy_vec(NC, saturated.W, mp_slot(X, NPH - 1));
    Vec dref;
    MPPROPS(IPROP, NC, NPH, T, P, mp_slot(std::span<const double>(X), 0),
            mp_slot(std::span<const double>(X), 1), mp_slot(std::span<const double>(X), 2), ZN,
            BETA, dref, ITYPE, ZFAC, H, S, V);
}

void TBFLASHM(int NC, std::span<const double> Z, std::span<double> X1, std::span<double> X2,
              std::span<double> X3, double& P, double T, double& ZF1, double& ZF2, double& ZF3,
              double& BETA1, double& BETA2, int& NPH, int& IER) {
    mpcheck::count(NC, "TBFLASHM");
    if (!(T > 0.0) || !std::isfinite(T)) {
        throw orv::FatalError(
            CFormat("TBFLASHM: temperature %.17g K must be positive and finite", T), -1);
    }
    mpcheck::phase(NC, Z, "TBFLASHM", "feed Z");
    mpcheck::length(X1.size(), at0(NC), "TBFLASHM", "X1");
    mpcheck::length(X2.size(), at0(NC), "TBFLASHM", "X2");
    mpcheck::length(X3.size(), at0(NC), "TBFLASHM", "X3");
    IER = 0;
    Slots X{};
    std::array<double, 3> beta{};
    std::array<int, 3> itype{};
    std::array<double, 3> zfac{};
    int nph = 0;
    int ier = 0;
    int ifail = 0;
    double p = P;
    double h = 0.0;
    double v = 0.0;
    double s = 0.0;
    SATPM(0, NC, T, p, Z, beta, X, itype, zfac, nph, ier, 0, h, v, s, ifail);
    if (ifail != 0 || ier != 0) {
        IER = 1;
        return;
    }
    P = p;
    MPOUTPUTS(NC, X, beta, zfac, nph, X1, X2, X3, ZF1, ZF2, ZF3, BETA1, BETA2, NPH);
}

} // namespace orv::pvt
