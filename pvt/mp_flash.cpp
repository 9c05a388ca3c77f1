#include "pvt/mp_flash.hpp"

#include "pvt/answer_check.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/index.hpp"
#include "pvt/mp_checks.hpp"
#include "pvt/mp_eval.hpp"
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

// Phase type of an EOSFUG indicator of the root of lower Gibbs energy.
int phase_type(int indicator) {
    if (indicator == 2) return 1;
    if (indicator == -2) return 2;
    return 3;
}

// True when v holds NC finite non-negative entries with a positive finite sum.
bool usable(int NC, std::span<const double> v) {
    double sum = 0.0;
    for (int i = 0; i < NC; ++i) {
        const double e = v[at0(i)];
        if (!std::isfinite(e) || e < 0.0) return false;
        sum += e;
    }
    return sum > 0.0 && std::isfinite(sum);
}

void copy_vec(int NC, std::span<const double> from, std::span<double> to) {
    std::copy_n(from.begin(), NC, to.begin());
}

// Normalised copy of amounts.
void normalised(int NC, std::span<const double> from, std::span<double> to) {
    double sum = 0.0;
    NORMCOMP(NC, from, to, sum);
}

// Whether compositions a and b agree as MERGEPH takes two slots to agree:
// |b_i/a_i - 1| within kMergeTolerance for every component.
bool agrees(int NC, std::span<const double> a, std::span<const double> b) {
    for (int i = 0; i < NC; ++i) {
        if (!(std::abs(b[at0(i)] / a[at0(i)] - 1.0) <= kMergeTolerance)) return false;
    }
    return true;
}

// The stages of the core after the screening and the feed's stability
// tests: two-phase solution from xa, xb, the third-phase test, and the
// three-phase solution with its fallback to two phases.
class Core {
public:
    Core(int iprop, int nc, double t, double p, std::span<double> x, std::span<int> itype,
         std::span<double> zfac, std::span<double> beta, int itrace, double& h, double& s,
         double& v)
        : IPROP(iprop), NC(nc), T(t), P(p), X(x), ITYPE(itype), ZFAC(zfac), BETA(beta),
          ITRACE(itrace), H(h), S(s), V(v), w(state().mp.flash), out(state().mp.flash_last) {}

    // From a two-phase start in w.xa, w.xb (three_phase false) or a
    // three-phase start in X with BETA; returns NPH and sets IER.
    int solve(bool three_phase, int& IER) {
        // A three-phase start handed in (the screening's, or an answer's
        // with a trial phase added) is kept: where the solver cannot bring it
        // to an equilibrium (near a critical point two of its slots may be
        // drawn to within a few per cent of each other), its two largest
        // slots start the two-phase solution instead, whose third-phase test
        // gives a third phase a start of its own.
        bool handed_in = three_phase;
        std::array<double, static_cast<std::size_t>(kMpLd) * 3> start_X{};
        const std::size_t start_size = std::min(X.size(), start_X.size());
        std::array<double, 3> start_beta{};
        for (;;) {
            if (!three_phase) {
                if (!two_phase()) return 2;
            }
            if (three_phase && handed_in) {
                std::copy_n(X.begin(), start_size, start_X.begin());
                std::copy_n(BETA.begin(), 3, start_beta.begin());
            }
            const bool retry = three_phase && handed_in;
            three_phase = false;
            if (out.three_phase_solutions >= state().mp.flash_cycle_bound) {
                out.cycle_bound = true;
                IER = -1;
                return 3;
            }
            ++out.three_phase_solutions;
            int ier = 0;
            FLASH3M(NC, T, P, zn(), d(), mp_slot(X, 0), mp_slot(X, 1), mp_slot(X, 2), BETA, ITRACE, ier);
            if (ier == -1 && retry) {
                handed_in = false;
                out.three_phase_start_failed = true;
                std::copy_n(start_X.begin(), start_size, X.begin());
                std::copy_n(start_beta.begin(), 3, BETA.begin());
                int smallest = 1;
                for (int j = 2; j <= 3; ++j) {
                    if (BETA[at1(j)] < BETA[at1(smallest)]) smallest = j;
                }
                start_pair(smallest);
                continue;
            }
            if (ier == -1) {
                IER = -1;
                return 3;
            }
            if (ier >= 1 && ier <= 3) {
                // Slot ier vanished: the two remaining ones start the two-phase solution.
                ++out.phases_removed;
                start_pair(ier);
                continue;
            }
            MPPROPS(IPROP, NC, 3, T, P, mp_slot(X, 0), mp_slot(X, 1), mp_slot(X, 2), zn(), BETA, w.d2,
                    ITYPE, ZFAC, H, S, V);
            return 3;
        }
    }

    // The two remaining slots of X, lower first, after dropping slot k (1..3).
    void start_pair(int k) {
        int a = k == 1 ? 1 : 0;
        int b = k == 3 ? 1 : 2;
        copy_vec(NC, mp_slot(std::span<const double>(X), a), w.xa);
        copy_vec(NC, mp_slot(std::span<const double>(X), b), w.xb);
    }

private:
    std::span<const double> zn() const { return std::span<const double>(w.zn).first(at0(NC)); }
    std::span<const double> d() const { return std::span<const double>(w.d).first(at0(NC)); }

    // Two-phase solution and the third-phase test. Returns true when a third
    // phase is to be added (its start in X(:,3), BETA(3) = 0).
    bool two_phase() {
        ++out.two_phase_solutions;
        std::array<double, 2> bp{};
        int ier = 0;
        FLASH2M(NC, T, P, zn(), d(), w.xa, w.xb, bp, ITRACE, ier);
        BETA[0] = bp[0];
        BETA[1] = bp[1];
        BETA[2] = 0.0;
        copy_vec(NC, w.xa, mp_slot(X, 0));
        copy_vec(NC, w.xb, mp_slot(X, 1));
        MPPROPS(IPROP, NC, 2, T, P, mp_slot(X, 0), mp_slot(X, 1), mp_slot(X, 2), zn(), BETA, w.d2, ITYPE,
                ZFAC, H, S, V);
        // Trial phases: aqueous-like, then hydrocarbon-liquid-like, then
        // vapour-like when a phase is aqueous-rich, otherwise vapour-like,
        // then aqueous-like. The vapour-like trial after the other two finds
        // the hydrocarbon phase of a dense fluid beside water splitting in
        // two, which neither of them reaches; the aqueous-like one after the
        // vapour-like finds the water that a split of two hydrocarbon phases
        // near their critical point (both holding much water when hot)
        // leaves out.
        const bool aqueous = ITYPE[0] == 3 || ITYPE[1] == 3;
        const std::span<const double> A(w.A);
        const std::array<int, 3> estimates = aqueous ? std::array<int, 3>{2, 0, 1}
                                                     : std::array<int, 3>{1, 2, -1};
        for (int e : estimates) {
            if (e < 0) break;
            const auto a = mp_slot(A, e);
            for (int i = 0; i < NC; ++i) w.trial[at0(i)] = exp_in_range(w.d2[at0(i)] - a[at0(i)]);
            int istat = 0;
            int iunst = 0;
            double tm = 0.0;
            ++out.stability_tests;
            STABM(NC, 0, istat, iunst, 2, T, P, std::span<double>(w.trial).first(at0(NC)),
                  mp_slot(std::span<const double>(X), 0), mp_slot(std::span<const double>(X), 1),
                  std::span<const double>(w.d2).first(at0(NC)), tm, ITRACE);
            if (iunst == 1) {
                normalised(NC, w.trial, mp_slot(X, 2));
                // A stationary point on one of the two phases is the
                // trivial solution, whatever the sign its rounding gives
                // tm: the three-phase solution would merge it back.
                if (agrees(NC, mp_slot(std::span<const double>(X), 2), mp_slot(std::span<const double>(X), 0)) ||
                    agrees(NC, mp_slot(std::span<const double>(X), 2), mp_slot(std::span<const double>(X), 1))) {
                    ++out.trivial_third_phases;
                    continue;
                }
                // A phase the feed's traces alone would make cannot matter.
                if (largest_phase_share(NC, zn(), mp_slot(std::span<const double>(X), 2)) < kNegligiblePhase) {
                    ++out.negligible_third_phases;
                    continue;
                }
                return true;
            }
        }
        return false;
    }

    int IPROP, NC;
    double T, P;
    std::span<double> X;
    std::span<int> ITYPE;
    std::span<double> ZFAC, BETA;
    int ITRACE;
    double &H, &S, &V;
    MpFlashWork& w;
    MpFlashOutcome& out;
};

// The co-volume sum z_i b_i of the composition ZN over R, K/atm.
double mixture_b(int NC, std::span<const double> zn) {
    const auto& b = state().eos.b;
    double sum = 0.0;
    for (int i = 0; i < NC; ++i) sum += zn[at0(i)] * b[at0(i)];
    return sum;
}

// The feed (ZN, reference d, phase type feed_type) tested against trial
// phases from the unscreened estimates of the slots (w.A): the
// hydrocarbon-liquid-like one, the vapour-like one and, when the feed holds
// an aqueous-type component, the aqueous-like one. The trial likeliest to
// prove a split goes first: the aqueous one when the feed holds any, then
// the one of the other kind than the feed. Each trial runs the
// tangent-plane test of the two-phase flash (STABTEST: substitution, then
// second order), which settles a stable feed in fewer evaluations than
// STABM. True when every test finds the feed stable.
bool stable_by_estimates(int NC, double T, double P, std::span<const double> zn,
                         std::span<const double> d, int feed_type, int ITRACE) {
    MpFlashWork& w = state().mp.flash;
    MpFlashOutcome& out = state().mp.flash_last;
    const bool aqueous = holds_aqueous(NC, zn);
    const std::span<const double> A(w.A);
    const std::array<int, 3> order = feed_type == 2 ? std::array<int, 3>{2, 0, 1}
                                                    : std::array<int, 3>{2, 1, 0};
    for (int e : order) {
        if (e == 2 && !aqueous) continue;
        const auto a = mp_slot(A, e);
        for (int i = 0; i < NC; ++i) w.trial[at0(i)] = exp_in_range(d[at0(i)] - a[at0(i)]);
        double tpd = 0.0;
        bool unstable = false;
        ++out.stability_tests;
        STABTEST(NC, T, P, std::span<double>(w.trial).first(at0(NC)), zn, d, tpd, unstable,
                 ITRACE % 2 != 0);
        if (unstable) return false;
    }
    return true;
}

// The answer of the core: slot compositions, fractions, types and
// compressibility factors, the caloric values and the phase count.
struct CoreAnswer {
    std::array<double, kEosMaxComponents * 3> X{};
    std::array<double, 3> BETA{};
    std::array<int, 3> ITYPE{};
    std::array<double, 3> ZFAC{};
    double H = 0.0;
    double S = 0.0;
    double V = 0.0;
    int NPH = 0;

    void take(std::span<const double> x, std::span<const double> beta, std::span<const int> itype,
              std::span<const double> zfac, double h, double s, double v, int nph) {
        std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(X.size()), X.begin());
        std::copy_n(beta.begin(), 3, BETA.begin());
        std::copy_n(itype.begin(), 3, ITYPE.begin());
        std::copy_n(zfac.begin(), 3, ZFAC.begin());
        H = h;
        S = s;
        V = v;
        NPH = nph;
    }
    void give(std::span<double> x, std::span<double> beta, std::span<int> itype, std::span<double> zfac,
              double& h, double& s, double& v, int& nph) const {
        std::copy(X.begin(), X.end(), x.begin());
        std::copy_n(BETA.begin(), 3, beta.begin());
        std::copy_n(ITYPE.begin(), 3, itype.begin());
        std::copy_n(ZFAC.begin(), 3, zfac.begin());
        h = H;
        s = S;
        v = V;
        nph = NPH;
    }
};

// The phases of an answer (NPH 0: the feed alone) as spans, with their
// fractions.
int answer_phases(int NC, int NPH, std::span<const double> X, std::span<const double> zn,
                  std::span<const double> BETA, std::array<std::span<const double>, 3>& phases,
                  std::array<double, 3>& beta) {
    if (NPH == 0) {
        phases[0] = zn.first(at0(NC));
        beta = {1.0, 0.0, 0.0};
        return 1;
    }
    int n = 0;
    for (int j = 0; j < 3 && n < NPH; ++j) {
        if (!(BETA[at0(j)] > 0.0)) continue;
        phases[at0(n)] = mp_slot(X, j).first(at0(NC));
        beta[at0(n)] = BETA[at0(j)];
        ++n;
    }
    return n;
}

// Phases of the answer that are one (same_phase) are merged into the first
// of them; the present slots are then the first NPH (NPH 0 when one phase is
// left, the feed), and their properties are evaluated afresh.
void merge_same_phases(int IPROP, int NC, double T, double P, std::span<const double> zn,
                       std::span<double> X, std::span<double> BETA, std::span<int> ITYPE,
                       std::span<double> ZFAC, int& NPH, double& H, double& S, double& V) {
    if (NPH < 2) return;
    MpFlashWork& w = state().mp.flash;
    bool merged = false;
    // A phase of a negligible share (the feed's traces alone, or none at
    // all) joins the largest phase.
    int largest = 0;
    for (int j = 1; j < 3; ++j) {
        if (BETA[at0(j)] > BETA[at0(largest)]) largest = j;
    }
    for (int j = 0; j < 3; ++j) {
        if (j == largest || BETA[at0(j)] >= kNegligiblePhase) continue;
        if (BETA[at0(j)] > 0.0) {
            const auto big = mp_slot(X, largest);
            const auto small = mp_slot(std::span<const double>(X), j);
            const double sum = BETA[at0(largest)] + BETA[at0(j)];
            for (int i = 0; i < NC; ++i) {
                big[at0(i)] = (BETA[at0(largest)] * big[at0(i)] + BETA[at0(j)] * small[at0(i)]) / sum;
            }
            BETA[at0(largest)] = sum;
        }
        if (j < NPH || BETA[at0(j)] != 0.0) merged = true;
        BETA[at0(j)] = 0.0;
    }
    for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) {
            if (!(BETA[at0(a)] > 0.0) || !(BETA[at0(b)] > 0.0)) continue;
            const auto xa = mp_slot(X, a);
            const auto xb = mp_slot(std::span<const double>(X), b);
            if (!same_phase(NC, xa, ZFAC[at0(a)], xb, ZFAC[at0(b)])) continue;
            const double sum = BETA[at0(a)] + BETA[at0(b)];
            for (int i = 0; i < NC; ++i) {
                xa[at0(i)] = (BETA[at0(a)] * xa[at0(i)] + BETA[at0(b)] * xb[at0(i)]) / sum;
            }
            BETA[at0(a)] = sum;
            BETA[at0(b)] = 0.0;
            merged = true;
        }
    }
    if (!merged) return;
    ++state().mp.flash_last.phases_merged;
    // The present slots first.
    int n = 0;
    for (int j = 0; j < 3; ++j) {
        if (!(BETA[at0(j)] > 0.0)) continue;
        if (j != n) {
            copy_vec(NC, mp_slot(std::span<const double>(X), j), mp_slot(X, n));
            BETA[at0(n)] = BETA[at0(j)];
            BETA[at0(j)] = 0.0;
        }
        ++n;
    }
    if (n == 1) {
        BETA[0] = 1.0;
        copy_vec(NC, zn, mp_slot(X, 0));
        NPH = 0;
        MPPROPS(IPROP, NC, 1, T, P, zn, zn, zn, zn, BETA, w.trial, ITYPE, ZFAC, H, S, V);
        return;
    }
    NPH = n;
    MPPROPS(IPROP, NC, NPH, T, P, mp_slot(std::span<const double>(X), 0),
            mp_slot(std::span<const double>(X), 1), mp_slot(std::span<const double>(X), 2), zn, BETA, w.trial,
            ITYPE, ZFAC, H, S, V);
}

// The trials the check of an answer of n phases (types ITYPE) still needs
// after the core's own tests: for one phase those beyond the feed's tests
// (a phase rich in one of the gases); for two, those beyond the third-phase
// test of the two-phase state (its aqueous, hydrocarbon-liquid and vapour
// trials): mixtures of its phases, the methane-rich and the gas-rich
// trials; for three, every trial but the mixtures (a phase between two of
// three is found by the liquid-like or the methane-rich trial), and but the
// aqueous one where a phase is aqueous already.
unsigned answer_trials(int n, std::span<const int> ITYPE) {
    if (n == 1) return kOnePhaseAnswerTrials;
    if (n == 2) return kTrialBetweenPhases | kTrialLightRich | kTrialGasRich;
    const bool aqueous = ITYPE[0] == 3 || ITYPE[1] == 3 || ITYPE[2] == 3;
    const unsigned all = kAllAnswerTrials & ~kTrialBetweenPhases;
    return aqueous ? all & ~kTrialAqueous : all;
}

// The check of the core's answer against every phase it may lack
// (answer_check.hpp). From a trial that proves it unstable, the answer with
// that phase added: for one phase a split from the trial, for two the trial
// as a third phase, for three the trial in place of each phase in turn. Of
// the answers the one of lowest Gibbs energy stands and is checked in turn.
// An answer that stays unstable is no equilibrium: IER -1, with the reason
// (a fourth phase, which the flash cannot hold, or no split found) in the
// outcome.
void settle_answer(Core& core, int IPROP, int NC, double T, double P, std::span<const double> zn,
                   std::span<const double> d, std::span<double> X, std::span<int> ITYPE,
                   std::span<double> ZFAC, std::span<double> BETA, int& NPH, int& IER, double& H,
                   double& S, double& V) {
    MpFlashWork& w = state().mp.flash;
    MpFlashOutcome& out = state().mp.flash_last;
    const FlashContext ctx = flash_context();
    merge_same_phases(IPROP, NC, T, P, zn, X, BETA, ITYPE, ZFAC, NPH, H, S, V);
    if (!ctx.check_answers) return;
    for (int round = 0;; ++round) {
        std::array<std::span<const double>, 3> phases{};
        std::array<double, 3> beta{};
        const int n = answer_phases(NC, NPH, X, zn, BETA, phases, beta);
        const std::span<const std::span<const double>> present(phases.data(), at0(n));
        // A one-phase answer is the feed, whose plane d the core formed.
        const AnswerCheck check =
            NPH == 0 ? check_one_phase_answer(ctx, NC, T, P, zn, d, answer_trials(n, ITYPE))
                     : check_answer(ctx, NC, T, P, zn, present, answer_trials(n, ITYPE));
        out.stability_tests += check.tests;
        if (!check.unstable) return;
        if (round == kMpAnswerRounds) {
            out.unsettled = NPH == 3 ? MpUnsettled::kFourPhases : MpUnsettled::kNoLowerSplit;
            IER = -1;
            return;
        }
        ++out.answer_splits;
        const double G_kept = answer_gibbs(ctx, NC, T, P, zn, present, std::span<const double>(beta));
        CoreAnswer kept;
        kept.take(X, BETA, ITYPE, ZFAC, H, S, V, NPH);
        CoreAnswer best = kept;
        double G_best = G_kept;
        // One candidate: the start set up by `start`, solved by the core.
        const auto candidate = [&](auto&& start) {
            kept.give(X, BETA, ITYPE, ZFAC, H, S, V, NPH);
            const bool three = start();
            int ier = 0;
            const int nph = core.solve(three, ier);
            if (ier != 0) return;
            int m = nph;
            merge_same_phases(IPROP, NC, T, P, zn, X, BETA, ITYPE, ZFAC, m, H, S, V);
            std::array<std::span<const double>, 3> ph{};
            std::array<double, 3> b{};
            const int k = answer_phases(NC, m, X, zn, BETA, ph, b);
            const double G = answer_gibbs(ctx, NC, T, P, zn, std::span<const std::span<const double>>(ph.data(), at0(k)),
                                          std::span<const double>(b));
            if (G < G_best - kMpAnswerSlack * std::max(1.0, std::abs(G_best))) {
                G_best = G;
                best.take(X, BETA, ITYPE, ZFAC, H, S, V, m);
            }
        };
        const std::span<const double> W(check.W.data(), at0(NC));
        // The split of the feed from the trial alone.
        const auto split_from_trial = [&] {
            double B = 0.0;
            copy_vec(NC, W, w.xb);
            SPLITINIT(NC, T, P, w.xb, w.xa, d, zn, B);
            return false;
        };
        if (NPH == 0) {
            candidate(split_from_trial);
        } else if (NPH == 2) {
            candidate([&] {
                copy_vec(NC, W, mp_slot(X, 2));
                BETA[2] = 0.0;
                return true;
            });
            // Where the trial added as a third phase gains nothing, the
            // answer's two phases may be the wrong pair: near a critical
            // point a split of the feed that the solver drove onto the
            // trivial solution leaves a phase of next to no share.
            if (G_best == G_kept) candidate(split_from_trial);
        } else {
            for (int k = 0; k < 3; ++k) {
                candidate([&] {
                    copy_vec(NC, W, mp_slot(X, k));
                    return true;
                });
            }
        }
        best.give(X, BETA, ITYPE, ZFAC, H, S, V, NPH);
        if (G_best == G_kept) {
            // No answer of lower Gibbs energy follows from the trial.
            out.unsettled = NPH == 3 ? MpUnsettled::kFourPhases : MpUnsettled::kNoLowerSplit;
            IER = -1;
            return;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Operations of the core

void SPLITINIT(int NC, double T, double P, std::span<double> XJ, std::span<double> XOUT,
               std::span<const double> D, std::span<const double> ZN, double& B) {
    mpcheck::count(NC, "SPLITINIT");
    mpcheck::conditions(T, P, "SPLITINIT");
    mpcheck::phase(NC, XJ, "SPLITINIT", "trial composition XJ");
    mpcheck::phase(NC, ZN, "SPLITINIT", "feed ZN");
    mpcheck::length(XOUT.size(), at0(NC), "SPLITINIT", "XOUT");
    mpcheck::length(D.size(), at0(NC), "SPLITINIT", "D");
    B = kSplitInitFraction;
    Vec lnphi;
    mpeval::lnphi(T, P, XJ.first(at0(NC)), lnphi);
    Vec lnK;
    for (int i = 0; i < NC; ++i) {
        lnK[at0(i)] = D[at0(i)] - lnphi[at0(i)] - std::log(ZN[at0(i)]);
    }
    RACHRICE(NC, XJ, XOUT, ZN, std::span<const double>(lnK).first(at0(NC)), B);
    // A one-phase split leaves the incipient phase unnormalised.
    Vec tmp;
    normalised(NC, XJ, tmp);
    copy_vec(NC, tmp, XJ);
    normalised(NC, XOUT, tmp);
    copy_vec(NC, tmp, XOUT);
}

void PHORDER(std::span<const double> BETA, std::span<int> IDX) {
    mpcheck::length(BETA.size(), 3, "PHORDER", "BETA");
    mpcheck::length(IDX.size(), 3, "PHORDER", "IDX");
    int small = 0;
    for (int j = 1; j < 3; ++j) {
        if (BETA[at0(j)] < BETA[at0(small)]) small = j;
    }
    int large = 2;
    for (int j = 0; j < 3; ++j) {
        if (BETA[at0(j)] > BETA[at0(large)]) large = j;
    }
    // The two searches meet only when all fractions are equal, and then they
    // give slots 1 and 3.
    int middle = 0;
    while (middle == small || middle == large) ++middle;
    IDX[0] = small + 1;
    IDX[1] = middle + 1;
    IDX[2] = large + 1;
}

void MPPROPS(int IPROP, int NC, int NPH, double T, double P, std::span<const double> X1,
             std::span<const double> X2, std::span<const double> X3,
             std::span<const double> XF, std::span<const double> BETA, std::span<double> D,
             std::span<int> ITYPE, std::span<double> ZFAC, double& H, double& S, double& V) {
    mpcheck::count(NC, "MPPROPS");
    mpcheck::conditions(T, P, "MPPROPS");
    if (NPH < 1 || NPH > 3) {
        throw orv::FatalError(CFormat("MPPROPS: %d phases given, 1..3 allowed", NPH), -1);
    }
    mpcheck::length(BETA.size(), at0(NPH), "MPPROPS", "BETA");
    mpcheck::length(ITYPE.size(), at0(NPH), "MPPROPS", "ITYPE");
    mpcheck::length(ZFAC.size(), at0(NPH), "MPPROPS", "ZFAC");
    if (NPH < 3) mpcheck::length(D.size(), at0(NC), "MPPROPS", "D");
    const std::array<std::span<const double>, 3> xs{X1, X2, X3};
    const bool caloric = IPROP % 2 != 0;
    double hres = 0.0;
    double sres = 0.0;
    double zsum = 0.0;
    for (int j = 0; j < NPH; ++j) {
        const auto x = xs[at0(j)];
        mpcheck::phase(NC, x, "MPPROPS", "slot composition");
        Vec lnphi;
        EosVector dT;
        EosVector dP;
        EosResultVector res{};
        int indicator = 0;
        double p = P;
        double Z = 0.0;
        EOSFUG(caloric ? 2 : 1, kRootGibbs, indicator, T, p, Z, x.first(at0(NC)), lnphi, dT, dP,
               {}, res);
        ZFAC[at0(j)] = Z;
        ITYPE[at0(j)] = phase_type(indicator);
        if (j < 2 && NPH < 3) {
            for (int i = 0; i < NC; ++i) {
                // A component a phase holds none of (its amount below what a
                // double holds, a heavy end in cold water) takes the floor's
                // logarithm, so that the plane stays finite.
                const double di = std::log(std::max(x[at0(i)], kMpAmountFloor)) + lnphi[at0(i)];
                D[at0(i)] = j == 0 ? di : std::min(D[at0(i)], di);
            }
        }
        if (caloric) {
            const double b = BETA[at0(j)];
            double mix = 0.0;
            for (int i = 0; i < NC; ++i) {
                if (x[at0(i)] > 0.0) mix += x[at0(i)] * std::log(x[at0(i)]);
            }
            zsum += Z * b;
            hres += b * res[kResHres];
            sres += b * (res[kResSres] - mix);
        }
    }
    if (!caloric) return;
    mpcheck::phase(NC, XF, "MPPROPS", "ideal-gas composition XF");
    V = zsum * T / P;
    IGCPMIX(NC, XF);
    double H0 = 0.0;
    double S0 = 0.0;
    double Cp0 = 0.0;
    IGHSCP(T, H0, S0, Cp0);
    H = H0 + hres;
    S = S0 - std::log(P) + sres;
}

// ---------------------------------------------------------------------------
// The core

void MPFLASH(int IGUESS, int IPROP, int NC, double T, double P, std::span<const double> Z,
             std::span<double> X, std::span<int> ITYPE, std::span<double> ZFAC,
             std::span<double> BETA, int& NPH, int& IER, int ITRACE, double& H, double& S,
             double& V) {
    mpcheck::count(NC, "MPFLASH");
    mpcheck::conditions(T, P, "MPFLASH");
    mpcheck::phase(NC, Z, "MPFLASH", "feed Z");
    mpcheck::matrix(X.size(), kMpLd, NC, 3, "MPFLASH", "X");
    mpcheck::length(ITYPE.size(), 3, "MPFLASH", "ITYPE");
    mpcheck::length(ZFAC.size(), 3, "MPFLASH", "ZFAC");
    mpcheck::length(BETA.size(), 3, "MPFLASH", "BETA");
    MpFlashWork& w = state().mp.flash;
    MpFlashOutcome& out = state().mp.flash_last;
    out = MpFlashOutcome{};
    IER = 0;
    NPH = 0;

    // 1-2. Normalised feed, estimates, the feed's reference.
    double sum = 0.0;
    NORMCOMP(NC, Z, w.zn, sum);
    const std::span<const double> zn = std::span<const double>(w.zn).first(at0(NC));
    const std::span<double> A(w.A);
    LNPHIEST(NC, T, P, mp_slot(A, 0), mp_slot(A, 1), mp_slot(A, 2));
    BETA[0] = 1.0;
    BETA[1] = 0.0;
    BETA[2] = 0.0;
    MPPROPS(IPROP, NC, 1, T, P, zn, zn, zn, zn, BETA, w.d, ITYPE, ZFAC, H, S, V);
    const int feed_type = ITYPE[0];
    const double feed_Z = ZFAC[0];
    const double feed_H = H;
    const double feed_S = S;
    const double feed_V = V;
    const std::span<const double> d = std::span<const double>(w.d).first(at0(NC));
    // One stable phase: the feed as item 2 evaluated it.
    const auto feed_alone = [&] {
        BETA[0] = 1.0;
        BETA[1] = 0.0;
        BETA[2] = 0.0;
        copy_vec(NC, zn, mp_slot(X, 0));
        ITYPE[0] = feed_type;
        ZFAC[0] = feed_Z;
        H = feed_H;
        S = feed_S;
        V = feed_V;
        out.phases = 0;
    };

    // 3-4. Starting ln(phi) of the slots and the K-values.
    const std::span<double> W(w.W);
    std::copy(w.A.begin(), w.A.end(), w.W.begin());
    if (IGUESS % 2 != 0 && usable(NC, mp_slot(std::span<const double>(X), 0))) {
        mpeval::lnphi(T, P, mp_slot(std::span<const double>(X), 0).first(at0(NC)), mp_slot(W, 0));
    }
    const auto k_values = [&] {
        for (int i = 0; i < NC; ++i) {
            w.lnK[at0(i)] = W[at0(i)] - W[at0(i) + kMpLd];
            w.lnK[at0(i) + kMpLd] = W[at0(i)] - W[at0(i) + 2 * kMpLd];
        }
    };
    k_values();
    start_fractions(NC, zn, BETA);

    // 5. Screening.
    std::array<double, 3> G{};
    bool split = false;
    for (int round = 0; round < kMpScreeningRounds && !split; ++round) {
        // A gas-like feed is first tested for stability from the
        // unscreened estimates: found stable, the flash ends without the
        // screening and the tests of the screened slots. Otherwise the
        // screening runs as if untested. A denser feed is left to the
        // screening, which finds the splits of dense phases (two liquids
        // at high pressure) those trials run past.
        if (round == 0 && feed_Z * T / P > kMpGasLikeVolume * mixture_b(NC, zn) &&
            stable_by_estimates(NC, T, P, zn, d, feed_type, ITRACE)) {
            feed_alone();
            out.stable_by_estimates = true;
            Core core(IPROP, NC, T, P, X, ITYPE, ZFAC, BETA, ITRACE, H, S, V);
            settle_answer(core, IPROP, NC, T, P, zn, d, X, ITYPE, ZFAC, BETA, NPH, IER, H, S, V);
            out.phases = NPH;
            out.ier = IER;
            return;
        }
        ++out.screening_rounds;
        MPCOMP(NC, mp_slot(X, 0), mp_slot(X, 1), mp_slot(X, 2), zn, w.lnK, BETA);
        MERGEPH(NC, BETA, X);
        double total = 0.0;
        // Slots 1 and 2 evaluated side by side when both are present.
        const bool pair = BETA[0] > 0.0 && BETA[1] > 0.0;
        if (pair) {
            mpeval::lnphi_pair(T, P, mp_slot(std::span<const double>(X), 0).first(at0(NC)),
                               mp_slot(std::span<const double>(X), 1).first(at0(NC)),
                               mp_slot(W, 0), mp_slot(W, 1));
        }
        for (int j = 0; j < 3; ++j) {
            G[at0(j)] = 0.0;
            if (!(BETA[at0(j)] > 0.0)) continue;
            const auto x = mp_slot(std::span<const double>(X), j);
            const auto wj = mp_slot(W, j);
            if (!pair || j == 2) mpeval::lnphi(T, P, x.first(at0(NC)), wj);
            double g = 0.0;
            for (int i = 0; i < NC; ++i) {
                const double xi = x[at0(i)];
                if (xi > 0.0) g += xi * (std::log(xi) + wj[at0(i)] - d[at0(i)]);
            }
            G[at0(j)] = g;
            total += BETA[at0(j)] * g;
        }
        k_values();
        split = total < kMpDecrease;
    }
    out.screening_split = split;

    Core core(IPROP, NC, T, P, X, ITYPE, ZFAC, BETA, ITRACE, H, S, V);
    bool three_phase = false;
    if (split) {
        // 6. Two or three phases from the screening's compositions.
        if (BETA[0] > 0.0 && BETA[1] > 0.0 && BETA[2] > 0.0) {
            three_phase = true;
        } else {
            int dropped = 1;
            while (dropped < 3 && BETA[at1(dropped)] != 0.0) ++dropped;
            core.start_pair(dropped);
        }
    } else {
        // 7. A screened composition unstable against the feed, else the
        // stability tests of the slots in order of increasing fraction.
        int unstable = 0;
        for (int j = 1; j <= 3 && unstable == 0; ++j) {
            if (G[at1(j)] < kMpDecrease) unstable = j;
        }
        if (unstable == 0) {
            std::array<int, 3> order{};
            PHORDER(BETA, order);
            for (int j : order) {
                int istat = 0;
                int iunst = 0;
                double tm = 0.0;
                ++out.stability_tests;
                STABM(NC, 0, istat, iunst, 1, T, P, mp_slot(X, j - 1).first(at0(NC)), zn, {}, d, tm,
                      ITRACE);
                if (iunst == 1) {
                    unstable = j;
                    break;
                }
            }
        }
        // Near a critical point the screening can draw the hydrocarbon
        // slots to within a few per cent of the feed; every slot's test then
        // runs into the trivial solution while a liquid close to the feed
        // would still form. The unscreened liquid-like estimate starts on
        // the far side of it, as in the third-phase test.
        bool estimate = false;
        if (unstable == 0) {
            const auto a1 = mp_slot(std::span<const double>(w.A), 0);
            for (int i = 0; i < NC; ++i) w.trial[at0(i)] = exp_in_range(d[at0(i)] - a1[at0(i)]);
            int istat = 0;
            int iunst = 0;
            double tm = 0.0;
            ++out.stability_tests;
            STABM(NC, 0, istat, iunst, 1, T, P, std::span<double>(w.trial).first(at0(NC)), zn, {},
                  d, tm, ITRACE);
            estimate = iunst == 1;
        }
        if (unstable == 0 && !estimate) {
            feed_alone();
            settle_answer(core, IPROP, NC, T, P, zn, d, X, ITYPE, ZFAC, BETA, NPH, IER, H, S, V);
            out.phases = NPH;
            out.ier = IER;
            return;
        }
        // The trial-like composition first, the feed-like one second.
        double B = 0.0;
        const std::span<const double> xj = estimate ? std::span<const double>(w.trial)
                                                    : mp_slot(std::span<const double>(X), unstable - 1);
        normalised(NC, xj, w.xb);
        SPLITINIT(NC, T, P, w.xb, w.xa, d, zn, B);
    }
    NPH = core.solve(three_phase, IER);
    if (IER == 0) settle_answer(core, IPROP, NC, T, P, zn, d, X, ITYPE, ZFAC, BETA, NPH, IER, H, S, V);
    out.phases = NPH;
    out.ier = IER;
}

// ---------------------------------------------------------------------------
// The entry

void TPFLASHM(int IOPT, int NC, std::span<const double> Z, std::span<double> X1,
              std::span<double> X2, std::span<double> X3, double P, double T, double& ZF1,
              double& ZF2, double& ZF3, double& BETA1, double& BETA2, int& NPH, int& IER) {
    mpcheck::count(NC, "TPFLASHM");
    mpcheck::length(X1.size(), at0(NC), "TPFLASHM", "X1");
    mpcheck::length(X2.size(), at0(NC), "TPFLASHM", "X2");
    mpcheck::length(X3.size(), at0(NC), "TPFLASHM", "X3");
    IER = 0;
    MpFlashWork& w = state().mp.flash;
    const std::span<double> X(w.X);
    int IGUESS = 0;
    if (IOPT == 1) {
        copy_vec(NC, X1, mp_slot(X, 0));
        copy_vec(NC, X2, mp_slot(X, 1));
        copy_vec(NC, X3, mp_slot(X, 2));
        IGUESS = -1;
    }
    std::array<int, 3> itype{};
    std::array<double, 3> zfac{};
    std::array<double, 3> beta{};
    int nph = 0;
    int ier = 0;
    double H = 0.0;
    double S = 0.0;
    double V = 0.0;
    MPFLASH(IGUESS, 0, NC, T, P, Z, X, itype, zfac, beta, nph, ier, 0, H, S, V);
    if (ier == -1) {
        IER = 1;
        return;
    }
    MPOUTPUTS(NC, X, beta, zfac, nph, X1, X2, X3, ZF1, ZF2, ZF3, BETA1, BETA2, NPH);
}

void MPOUTPUTS(int NC, std::span<const double> X, std::span<const double> BETA,
               std::span<const double> ZFAC, int NPHIN, std::span<double> X1,
               std::span<double> X2, std::span<double> X3, double& ZF1, double& ZF2,
               double& ZF3, double& BETA1, double& BETA2, int& NPH) {
    NPH = NPHIN == 0 ? 1 : NPHIN;
    copy_vec(NC, mp_slot(X, 0), X1);
    ZF1 = ZFAC[0];
    BETA1 = BETA[0];
    BETA2 = 0.0;
    if (NPH >= 2) {
        copy_vec(NC, mp_slot(X, 1), X2);
        ZF2 = ZFAC[1];
        BETA2 = BETA[1];
    }
    if (NPH == 3) {
        copy_vec(NC, mp_slot(X, 2), X3);
        ZF3 = ZFAC[2];
    }
}

} // namespace orv::pvt
