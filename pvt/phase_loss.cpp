#include "pvt/phase_loss.hpp"

#include "pvt/answer_check.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/flash_checks.hpp"
#include "pvt/interface.hpp"
#include "pvt/mp_eval.hpp"
#include "pvt/mp_flash.hpp"
#include "pvt/mp_solvers.hpp"
#include "pvt/mp_split.hpp"
#include "pvt/mp_stability.hpp"
#include "pvt/numerics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace orv::pvt {

namespace {

using Slots = std::array<double, NMX * 3>;
using Column = std::array<double, NMX>;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// z normalised, every zero entry a share of 1e-30 (as the multiphase flash
// takes its feed), so that each component has a logarithm.
Column normalised(int NC, std::span<const double> z) {
    Column zn{};
    double sum = 0.0;
    NORMCOMP(NC, z, zn, sum);
    if (!(sum > 0.0)) throw std::invalid_argument("PHASLOSS: a composition without a positive sum");
    return zn;
}

void check_count(int NC, std::span<const double> Z) {
    flashcheck::check_count(NC, "PHASLOSS");
    flashcheck::need(Z.size(), NC, "PHASLOSS", "the feed");
}

// The two phases of a two-phase answer (X, by columns of NMX) normalised
// into slots 1 and 2; slot 3 empty.
Slots answer_slots(int NC, std::span<const double, NMX * 3> X) {
    Slots slots{};
    for (int j = 0; j < 2; ++j) {
        const Column x = normalised(NC, X.subspan(at(j) * NMX, NMX));
        std::copy_n(x.begin(), NC, slots.begin() + static_cast<std::ptrdiff_t>(at(j) * NMX));
    }
    return slots;
}

// Three phase slots: compositions (46 x 3 by columns) and fractions.
struct ThreeSlots {
    Slots X{};
    std::array<double, 3> beta{};
};

// A previous split starts the solver when the state lies this near it:
// relative pressure, temperature (K), and the largest difference of a
// normalised feed fraction.
constexpr double kNearPressure = 0.02;
constexpr double kNearTemperature_K = 1.0;
constexpr double kNearFeedFraction = 1e-3;

// The reduced Gibbs energy, per mole of feed, of the first `count` slots of
// s, from the feed's ln fugacities D.
double split_gibbs(int NC, double T, double P, std::span<const double> D, const ThreeSlots& s, int count) {
    double G = 0.0;
    for (int j = 0; j < count; ++j) {
        const auto x = mp_slot(std::span<const double>(s.X), j).first(at(NC));
        Column lnphi{};
        mpeval::lnphi(T, P, x, lnphi);
        G += s.beta[at(j)] * mpeval::slot_gibbs(NC, x, lnphi, D);
    }
    return G;
}

// The mass share of the feed zn in the smallest of the three slots of s.
double smallest_share(int NC, std::span<const double> zn, const ThreeSlots& s) {
    const std::span<const double> M(state().fluid.M_gmol);
    const auto mass = [&](std::span<const double> x) {
        double m = 0.0;
        for (int i = 0; i < NC; ++i) m += x[at(i)] * M[at(i)];
        return m;
    };
    const double feed = mass(zn);
    if (!(feed > 0.0)) return 0.0;
    double smallest = std::numeric_limits<double>::infinity();
    for (int j = 0; j < 3; ++j) {
        smallest = std::min(smallest, s.beta[at(j)] * mass(mp_slot(std::span<const double>(s.X), j)));
    }
    return smallest / feed;
}

// The three-phase solver of the multiphase flash from the start s (in/out).
// True when it converged to three phases whose Gibbs energy lies below G2,
// that of the two-phase answer: a split the answer has lost.
bool lower_three_phase_split(int NC, double T, double P, std::span<const double> zn,
                             std::span<const double> D, double G2, ThreeSlots& s) {
    const std::span<double> X(s.X);
    int ier = 0;
    FLASH3M(NC, T, P, zn, D, mp_slot(X, 0), mp_slot(X, 1), mp_slot(X, 2), s.beta, 0, ier);
    return ier == 0 && split_gibbs(NC, T, P, D, s, 3) < G2;
}

// Whether the state lies near the split: a start there, not a verdict.
bool near(const PhaseLossSplit& split, int NC, double P, double T, const Column& zn) {
    if (!split.valid || split.NC != NC) return false;
    if (!(std::abs(P / split.P_atm - 1.0) <= kNearPressure)) return false;
    if (!(std::abs(T - split.T_K) <= kNearTemperature_K)) return false;
    for (int i = 0; i < NC; ++i) {
        if (!(std::abs(zn[at(i)] - split.zn[at(i)]) <= kNearFeedFraction)) return false;
    }
    return true;
}

// The three-phase split of the feed Z at T and P that the two-phase answer
// (fractions BETA, compositions X) lost, as the trial amounts W showed it:
// the solver starts from `previous` when that split lies near the state,
// then from the answer's phases with the trial's composition as a third of
// fraction 0. The first start that converges to three phases of lower Gibbs
// energy than the answer gives the split (into `found`, phases 3); none
// gives phases 0 and share 0.
double lower_split_share(int NC, double P, double T, std::span<const double> Z, std::span<const double, 3> BETA,
                         std::span<const double, NMX * 3> X, std::span<const double> W,
                         const PhaseLossSplit* previous, ThreeSlots& found, int& phases) {
    check_count(NC, Z);
    phases = 0;
    flashcheck::need(W.size(), NC, "PHASLOSS", "the trial");
    const Column zn = normalised(NC, Z);
    const std::span<const double> z = std::span<const double>(zn).first(at(NC));

    ThreeSlots answer;
    answer.X = answer_slots(NC, X);
    const Column w = normalised(NC, W);
    std::copy_n(w.begin(), NC, answer.X.begin() + static_cast<std::ptrdiff_t>(2 * NMX));
    answer.beta = {BETA[0], BETA[1], 0.0};

    // Gibbs energies reduced by RT per mole of feed, from the feed's ln
    // fugacities.
    Column d{};
    mpeval::lnphi(T, P, z, d);
    for (int i = 0; i < NC; ++i) d[at(i)] += std::log(zn[at(i)]);
    const std::span<const double> D = std::span<const double>(d).first(at(NC));
    const double G2 = split_gibbs(NC, T, P, D, answer, 2);

    bool split = false;
    if (previous != nullptr && near(*previous, NC, P, T, zn)) {
        std::copy(previous->X.begin(), previous->X.end(), found.X.begin());
        found.beta = previous->beta;
        split = lower_three_phase_split(NC, T, P, z, D, G2, found);
    }
    if (!split) {
        found = answer;
        split = lower_three_phase_split(NC, T, P, z, D, G2, found);
    }
    if (!split) return 0.0;
    phases = 3;
    return smallest_share(NC, z, found);
}

// The multiphase flash of the feed Z at T and P from scratch; phases its
// phase count (0 when it failed), `found` its slots when three.
double scratch_split_share(int NC, double P, double T, std::span<const double> Z, ThreeSlots& found, int& phases) {
    check_count(NC, Z);
    phases = 0;
    const Column zn = normalised(NC, Z);
    Column x1{};
    Column x2{};
    Column x3{};
    double Z1 = 0.0;
    double Z2 = 0.0;
    double Z3 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    int nph = 0;
    int ier = 0;
    TPFLASHM(0, NC, zn, x1, x2, x3, P, T, Z1, Z2, Z3, b1, b2, nph, ier);
    if (ier != 0) return 0.0;
    phases = nph;
    if (nph != 3) return 0.0;
    const Column* xs[] = {&x1, &x2, &x3};
    for (int j = 0; j < 3; ++j) {
        std::copy_n(xs[j]->begin(), NC, found.X.begin() + static_cast<std::ptrdiff_t>(at(j) * NMX));
    }
    found.beta = {b1, b2, std::max(1.0 - b1 - b2, 0.0)};
    return smallest_share(NC, std::span<const double>(zn).first(at(NC)), found);
}

// The kind of the lost phase of composition w: liquid-like or vapour-like
// by its root, and a liquid-like one water where it is aqueous-rich (the
// equation of state's indicator 4); an aqueous-rich vapour (-4) is steam,
// a vapour.
int lost_phase_kind(int NC, double P, double T, std::span<const double> w) {
    int indicator = 0;
    double p = P;
    double Z = 0.0;
    Column lnphi{};
    EosResultVector res{};
    EOSFUG(1, kRootGibbs, indicator, T, p, Z, w.first(at(NC)), lnphi, {}, {}, {}, res);
    if (indicator == 4) return kLostWater;
    return indicator > 0 ? kLostLiquid : kLostVapour;
}

// Mole fractions that differ by no more than this are the same answer's.
constexpr double kSameAnswerFraction = 1e-14;

} // namespace

bool third_phase_unstable(int NC, double P, double T, std::span<const double> Z, int NPH,
                          std::span<const double, 3> BETA, std::span<const double, NMX * 3> X,
                          std::span<double> W_out) {
    check_count(NC, Z);
    if (NPH != 2) return false;
    (void)BETA;
    const Column zn = normalised(NC, Z);
    const Slots slots = answer_slots(NC, X);
    const std::span<const double> S(slots);
    const std::span<const double> phases[] = {mp_slot(S, 0).first(at(NC)), mp_slot(S, 1).first(at(NC))};
    const auto give = [&](const EosVector& W) {
        if (!W_out.empty()) {
            flashcheck::need(W_out.size(), NC, "PHASLOSS", "the trial output");
            std::copy_n(W.begin(), NC, W_out.begin());
        }
        return true;
    };
    // The answer the last two-phase PT flash marked as lacking a phase (its
    // mole fractions to their rounding, which the driver's normalising
    // leaves): its check found the trial already.
    const TpFlashOutcome& last = state().tp_flash.last;
    const auto same = [NC](std::span<const double> a, const EosVector& b) {
        for (int i = 0; i < NC; ++i) {
            if (!(std::abs(a[at(i)] - b[at(i)]) <= kSameAnswerFraction)) return false;
        }
        return true;
    };
    if (last.phase_lost && last.lost_T_K == T && last.lost_P_atm == P &&
        same(std::span<const double>(zn).first(at(NC)), last.lost_feed) &&
        ((same(phases[0], last.lost_x) && same(phases[1], last.lost_y)) ||
         (same(phases[0], last.lost_y) && same(phases[1], last.lost_x)))) {
        return give(last.lost_trial);
    }
    // The check of the flashes' answers, from the same trials.
    const std::span<const double> feed = std::span<const double>(zn).first(at(NC));
    const AnswerCheck check = check_answer(flash_context(), NC, T, P, feed, phases,
                                           two_phase_answer_trials(state().fluid, NC, feed));
    if (!check.unstable) return false;
    return give(check.W);
}

double aqueous_phase_share_bound(int NC, std::span<const double> Z, std::span<const double> W) {
    check_count(NC, Z);
    flashcheck::need(W.size(), NC, "PHASLOSS", "the trial");
    std::array<bool, NMX> aqueous{};
    for (int i = 0; i < NC; ++i) aqueous[at(i)] = component_crit(i + 1).aqueous;
    const std::span<const double> M(state().fluid.M_gmol);
    const auto masses = [&](std::span<const double> x) {
        std::array<double, 2> m{};  // all, aqueous-type
        for (int i = 0; i < NC; ++i) {
            const double mi = std::max(x[at(i)], 0.0) * M[at(i)];
            m[0] += mi;
            if (aqueous[at(i)]) m[1] += mi;
        }
        return m;
    };
    const auto trial = masses(W);
    const auto feed = masses(Z);
    const double infinite = std::numeric_limits<double>::infinity();
    if (!(trial[0] > 0.0) || !(feed[0] > 0.0) || !(trial[1] >= 0.9 * trial[0])) return infinite;
    // The lost phase's own aqueous-type share is taken as low as 0.5 (the
    // trial's is 0.9 or more), a margin for the phase at equilibrium being
    // richer in dissolved gas than the trial at the two-phase answer.
    return feed[1] / feed[0] / 0.5;
}

double warm_multiphase_share(int NC, double P, double T, std::span<const double> Z,
                             std::span<const double, 3> BETA, std::span<const double, NMX * 3> X,
                             std::span<const double> W, int& phases) {
    ThreeSlots found;
    return lower_split_share(NC, P, T, Z, BETA, X, W, nullptr, found, phases);
}

double smallest_multiphase_share(int NC, double P, double T, std::span<const double> Z, int& phases) {
    ThreeSlots found;
    return scratch_split_share(NC, P, T, Z, found, phases);
}

void PHASLOSS(int NC, double P, double T, std::span<const double> Z, int NPH,
              std::span<const double, 3> BETA, std::span<const double, NMX * 3> X, double SHARE,
              PhaseLoss& loss, int& IER) {
    loss = PhaseLoss{};
    guarded_entry(IER, [&] {
        if (state().flash.flash_kind != kFlashKindTwoPhase) return;
        Column W{};
        const std::span<const double> w = std::span<const double>(W).first(at(NC));
        if (!third_phase_unstable(NC, P, T, Z, NPH, BETA, X, std::span<double>(W).first(at(NC)))) return;
        loss.unstable = true;
        loss.lost_phase = lost_phase_kind(NC, P, T, w);
        const double bound = aqueous_phase_share_bound(NC, Z, w);
        if (bound < SHARE) {
            loss.smallest_mass_fraction = bound;
            return;
        }
        // The split from what the check knows, else from scratch.
        PhaseLossSplit& last = state().phase_loss.last_split;
        ThreeSlots found;
        loss.smallest_mass_fraction = lower_split_share(NC, P, T, Z, BETA, X, w, &last, found, loss.phases);
        if (loss.phases != 3) loss.smallest_mass_fraction = scratch_split_share(NC, P, T, Z, found, loss.phases);
        if (loss.phases != 3) return;
        // The lost phase: of the split's three, the one least like either
        // of the answer's two.
        {
            const Slots answer = answer_slots(NC, X);
            int lost = 0;
            double farthest = -1.0;
            for (int j = 0; j < 3; ++j) {
                const auto xj = mp_slot(std::span<const double>(found.X), j);
                double nearest = std::numeric_limits<double>::infinity();
                for (int a = 0; a < 2; ++a) {
                    const auto xa = mp_slot(std::span<const double>(answer), a);
                    double gap = 0.0;
                    for (int i = 0; i < NC; ++i) gap = std::max(gap, std::abs(xj[at(i)] - xa[at(i)]));
                    nearest = std::min(nearest, gap);
                }
                if (nearest > farthest) {
                    farthest = nearest;
                    lost = j;
                }
            }
            loss.lost_phase = lost_phase_kind(NC, P, T, mp_slot(std::span<const double>(found.X), lost));
        }
        last.valid = true;
        last.NC = NC;
        last.P_atm = P;
        last.T_K = T;
        const Column zn = normalised(NC, Z);
        std::copy(zn.begin(), zn.end(), last.zn.begin());
        std::copy(found.X.begin(), found.X.end(), last.X.begin());
        last.beta = found.beta;
    });
}

} // namespace orv::pvt
