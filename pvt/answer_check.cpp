#include "pvt/answer_check.hpp"

#include "pvt/eos_fug.hpp"
#include "pvt/flash_checks.hpp"
#include "pvt/index.hpp"
#include "pvt/mp_split.hpp"
#include "pvt/numerics.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace orv::pvt {

namespace {

using Vec = EosVector;

// Database indices of the component classes (the package's database order).
// ln x taken for a component the phase does not hold.
constexpr double kLnAbsent = -30.0;
constexpr int kFirstGasIndex = 8;         // N2, CO2, H2S: 8 to 10
constexpr int kLastGasIndex = 10;
constexpr int kFirstHydrocarbonIndex = 11;  // C1 onwards

// Mixtures t x_dense + (1 - t) x_light of a pair of the answer's phases: a
// second dense phase between a liquid and a vapour (near a critical end
// point, or methane-rich beside a lean liquid at low temperature) lies
// there, and substitution from either phase alone runs back into it.
constexpr double kMixtureShares[] = {0.3};

// ln(phi) and Z of a phase, root of lower Gibbs energy; indicator receives
// the equation of state's phase indicator (negative: vapour-like).
double lnphi_of(const FlashContext& ctx, double T, double P, std::span<const double> x,
                std::span<double> lnphi, int* indicator = nullptr) {
    int ind = 0;
    double p = P;
    double Z = 0.0;
    EosResultVector res;
    eos_fug(ctx.eos, 1, kRootGibbs, ind, T, p, Z, x, lnphi, {}, {}, {}, res);
    if (indicator != nullptr) *indicator = ind;
    return Z;
}

// The answer's tangent plane d and, per phase, its compressibility factor
// and whether it stands on a vapour-like root.
struct Plane {
    std::array<double, 3> Z{};
    std::array<bool, 3> vapour_like{};
};

Plane plane_of(const FlashContext& ctx, int NC, double T, double P,
               std::span<const std::span<const double>> phases, std::span<double> d);

// Normalises v (NC entries) in place; false when its sum is not positive.
bool normalise(int NC, std::span<double> v) {
    double sum = 0.0;
    for (int i = 0; i < NC; ++i) sum += v[at0(i)];
    if (!(sum > 0.0) || !std::isfinite(sum)) return false;
    for (int i = 0; i < NC; ++i) v[at0(i)] /= sum;
    return true;
}

bool aqueous_component(const LoadedFluid& fluid, int i) {
    const SpecialPositions& p = fluid.positions;
    const int pos = i + 1;
    return pos == p.water || pos == p.methanol || pos == p.meg || pos == p.deg || pos == p.teg ||
           pos == p.nacl || pos == p.cacl2;
}

// The near-pure trial of component k: kNearPureShare of it, the rest the feed.
void near_pure(int NC, int k, std::span<const double> z, std::span<double> W) {
    for (int i = 0; i < NC; ++i) {
        W[at0(i)] = (1.0 - kNearPureShare) * z[at0(i)] + (i == k ? kNearPureShare : 0.0);
    }
}

// The trials of one check, in the order they are tried, each formed when
// its turn comes.
class Trials {
public:
    Trials(const FlashContext& ctx, int NC, double T, double P, std::span<const double> z,
           std::span<const std::span<const double>> phases, std::span<const double> d,
           const Plane& plane, unsigned kinds, std::span<const double> wilson_lnK)
        : ctx_(ctx), NC_(NC), T_(T), P_(P), z_(z), phases_(phases), d_(d), wilson_(wilson_lnK),
          kinds_(kinds) {
        // The phases by compressibility, densest first, for the mixtures.
        for (std::size_t j = 0; j < phases.size(); ++j) {
            Zs_[j] = plane.Z[j];
            order_[j] = static_cast<int>(j);
            // A vapour-like trial runs into a vapour the answer holds.
            if (plane.vapour_like[j]) kinds_ &= ~kTrialVapourLike;
        }
        std::sort(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(phases.size()),
                  [this](int a, int b) { return Zs_[at0(a)] < Zs_[at0(b)]; });
    }

    // Forms the next trial in W (normalised); false when none is left.
    // kind receives the trial's kind.
    bool next(std::span<double> W, unsigned& kind) {
        for (;;) {
            if (stage_ > kLastStage) return false;
            kind = kStageKinds[stage_];
            if (form(W)) {
                advance();
                if (normalise(NC_, W)) return true;
                continue;
            }
            advance();
        }
    }

private:
    // Free water is the phase an answer of a wet feed lacks most often, so
    // its trial goes first; then the mixtures.
    enum Stage { kAqueous, kMixtures, kLiquid, kVapour, kLight, kGas, kLastStage = kGas };

public:
    // The kind of each stage's trials, in stage order.
    static constexpr unsigned kStageKinds[] = {kTrialAqueous,    kTrialBetweenPhases, kTrialLiquidLike,
                                               kTrialVapourLike, kTrialLightRich,     kTrialGasRich};

private:

    void advance() {
        // Within the mixtures: every pair at every share; within the gases:
        // each of the three; otherwise one trial a stage.
        ++item_;
        if (stage_ == kMixtures && item_ < pairs() * static_cast<int>(std::size(kMixtureShares))) return;
        if (stage_ == kGas && item_ < NC_) return;
        ++stage_;
        item_ = 0;
    }

    int pairs() const {
        const int n = static_cast<int>(phases_.size());
        return n * (n - 1) / 2;
    }

    bool wanted(unsigned kind) const { return (kinds_ & kind) != 0; }

    // ln phi of component i alone at T and P (root of lower Gibbs energy).
    double pure_lnphi(int i) const {
        Vec pure{};
        pure[at0(i)] = 1.0;
        Vec lnphi{};
        lnphi_of(ctx_, T_, P_, std::span<const double>(pure.data(), at0(NC_)), lnphi);
        return lnphi[at0(i)];
    }

    bool form(std::span<double> W) {
        const LoadedFluid& fluid = ctx_.fluid;
        const EosState& eos = ctx_.eos;
        switch (stage_) {
        case kMixtures: {
            if (!wanted(kTrialBetweenPhases) || pairs() == 0) return false;
            const int shares = static_cast<int>(std::size(kMixtureShares));
            const int pair = item_ / shares;
            const double t = kMixtureShares[item_ % shares];
            // Pair number `pair` of the phases in density order: (0,1), (0,2), (1,2).
            const int a = pair < 2 ? 0 : 1;
            const int b = pair == 0 ? 1 : 2;
            const auto xa = phases_[at0(order_[at0(a)])];
            const auto xb = phases_[at0(order_[at0(b)])];
            for (int i = 0; i < NC_; ++i) W[at0(i)] = t * xa[at0(i)] + (1.0 - t) * xb[at0(i)];
            return true;
        }
        case kAqueous:
            return wanted(kTrialAqueous) && aqueous_trial(fluid, NC_, z_, W);
        case kLiquid:
            if (!wanted(kTrialLiquidLike)) return false;
            for (int i = 0; i < NC_; ++i) {
                const auto k = at0(i);
                const double lnK = !wilson_.empty()
                                       ? wilson_[k]
                                       : std::log(fluid.Pc_atm[k] / P_) +
                                             kWilsonFactor * (1.0 + fluid.omega[k]) * (1.0 - fluid.Tc_K[k] / T_);
                W[k] = exp_in_range(d_[k] - lnK - (aqueous_component(fluid, i) ? kSuppressed : 0.0));
            }
            return true;
        case kVapour:
            if (!wanted(kTrialVapourLike)) return false;
            for (int i = 0; i < NC_; ++i) W[at0(i)] = exp_in_range(d_[at0(i)]);
            return true;
        case kLight: {
            if (!wanted(kTrialLightRich)) return false;
            for (int i = 0; i < NC_; ++i) {
                if (eos.db_index[at0(i)] >= kFirstHydrocarbonIndex && z_[at0(i)] >= kGasRichFeedShare) {
                    near_pure(NC_, i, z_, W);
                    return true;
                }
            }
            return false;
        }
        case kGas: {
            const int i = item_;
            if (!wanted(kTrialGasRich) || i >= NC_) return false;
            const int idx = eos.db_index[at0(i)];
            if (idx < kFirstGasIndex || idx > kLastGasIndex || z_[at0(i)] < kGasRichFeedShare) return false;
            if (phases_.size() == 1 && d_[at0(i)] - pure_lnphi(i) < std::log(kGasRichFugacityShare)) {
                return false;
            }
            near_pure(NC_, i, z_, W);
            return true;
        }
        }
        return false;
    }

    const FlashContext& ctx_;
    int NC_;
    double T_;
    double P_;
    std::span<const double> z_;
    std::span<const std::span<const double>> phases_;
    std::span<const double> d_;
    std::span<const double> wilson_;  // Wilson's ln K at T and P, where the caller has them
    unsigned kinds_;
    std::array<double, 3> Zs_{};
    std::array<int, 3> order_{};
    int stage_ = kAqueous;
    int item_ = 0;
};

} // namespace

void answer_plane(const FlashContext& ctx, int NC, double T, double P,
                  std::span<const std::span<const double>> phases, std::span<double> d) {
    plane_of(ctx, NC, T, P, phases, d);
}

namespace {

// The plane d from ln phi of each phase: per component, that of the phase
// holding most of it.
void plane_from(int NC, std::span<const std::span<const double>> phases,
                const std::array<std::span<const double>, 3>& lnphi, std::span<double> d) {
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        std::size_t best = 0;
        for (std::size_t j = 1; j < phases.size(); ++j) {
            if (phases[j][k] > phases[best][k]) best = j;
        }
        const double x = phases[best][k];
        d[k] = (x > 0.0 ? std::log(x) : kLnAbsent) + lnphi[best][k];
    }
}

Plane plane_of(const FlashContext& ctx, int NC, double T, double P,
               std::span<const std::span<const double>> phases, std::span<double> d) {
    flashcheck::need(d.size(), NC, "answer_plane", "d");
    Plane plane;
    std::array<Vec, 3> lnphi{};
    std::array<std::span<const double>, 3> views{};
    for (std::size_t j = 0; j < phases.size(); ++j) {
        int indicator = 0;
        plane.Z[j] = lnphi_of(ctx, T, P, phases[j].first(at0(NC)), lnphi[j], &indicator);
        plane.vapour_like[j] = indicator < 0;
        views[j] = lnphi[j];
    }
    plane_from(NC, phases, views, d);
    return plane;
}

} // namespace

double answer_gibbs(const FlashContext& ctx, int NC, double T, double P,
                    std::span<const double> z, std::span<const std::span<const double>> phases,
                    std::span<const double> beta) {
    const auto term = [NC](std::span<const double> x, const Vec& lnphi) {
        double g = 0.0;
        for (int i = 0; i < NC; ++i) {
            const double v = x[at0(i)];
            if (v > 0.0) g += v * (std::log(v) + lnphi[at0(i)]);
        }
        return g;
    };
    Vec lnphi;
    lnphi_of(ctx, T, P, z.first(at0(NC)), lnphi);
    double G = -term(z, lnphi);
    for (std::size_t j = 0; j < phases.size(); ++j) {
        lnphi_of(ctx, T, P, phases[j].first(at0(NC)), lnphi);
        G += beta[j] * term(phases[j], lnphi);
    }
    return G;
}

namespace {

// The trials of the kinds set in `trials` against the plane d of the answer
// `phases`, in turn, until one proves it unstable.
AnswerCheck run_trials(const FlashContext& ctx, int NC, double T, double P,
                       std::span<const double> z, std::span<const std::span<const double>> phases,
                       std::span<const double> tangent, const Plane& plane, unsigned trials,
                       std::span<const double> wilson_lnK) {
    AnswerCheck out;
    Trials list(ctx, NC, T, P, z, phases, tangent, plane, trials, wilson_lnK);
    Vec W{};
    const std::span<double> w(W.data(), at0(NC));
    unsigned kind = 0;
    while (list.next(w, kind)) {
        double tm = 0.0;
        bool unstable = false;
        double Z = 0.0;
        ++out.tests;
        if (!STABTEST(ctx, NC, T, P, w, z, phases, tangent, tm, unstable, false, true, &Z)) {
            out.tests_converged = false;
        }
        if (unstable) {
            double sum = 0.0;
            for (int i = 0; i < NC; ++i) sum += w[at0(i)];
            normalise(NC, w);
            if (largest_phase_share(NC, z, w) < kNegligiblePhase) {
                if (!out.trace_bound) {
                    out.trace_bound = true;
                    out.trace_tm = tm;
                    out.trace_W = W;
                    out.trace_kind = kind;
                }
                continue;
            }
            out.unstable = true;
            out.tm = tm;
            out.W = W;
            out.Z = Z;
            out.kind = kind;
            // tm = 1 - s + s ln s + s tpd for the trial s w (w normalised).
            out.W_tpd = (tm - 1.0 + sum - sum * std::log(sum)) / sum;
            std::copy_n(tangent.begin(), NC, out.plane.begin());
            return out;
        }
    }
    return out;
}

// The checks of check_answer's arguments, and whether it has an answer of
// one to three phases to check.
bool answer_to_check(int NC, std::span<const double> z, std::size_t phases,
                     std::span<const double> wilson_lnK) {
    flashcheck::check_count(NC, "check_answer");
    flashcheck::need(z.size(), NC, "check_answer", "z");
    if (!wilson_lnK.empty()) flashcheck::need(wilson_lnK.size(), NC, "check_answer", "Wilson's ln K");
    return phases >= 1 && phases <= 3;
}

} // namespace

AnswerCheck check_answer(const FlashContext& ctx, int NC, double T, double P,
                         std::span<const double> z,
                         std::span<const std::span<const double>> phases, unsigned trials,
                         std::span<const double> wilson_lnK) {
    if (!answer_to_check(NC, z, phases.size(), wilson_lnK)) return {};
    Vec d{};
    const Plane plane = plane_of(ctx, NC, T, P, phases, d);
    return run_trials(ctx, NC, T, P, z, phases, std::span<const double>(d.data(), at0(NC)), plane,
                      trials, wilson_lnK);
}

AnswerCheck check_answer(const FlashContext& ctx, int NC, double T, double P,
                         std::span<const double> z,
                         std::span<const std::span<const double>> phases,
                         std::span<const PhaseEvaluation> evaluated, unsigned trials,
                         std::span<const double> wilson_lnK) {
    if (!answer_to_check(NC, z, phases.size(), wilson_lnK) || evaluated.size() != phases.size()) return {};
    Plane plane;
    std::array<std::span<const double>, 3> lnphi{};
    for (std::size_t j = 0; j < phases.size(); ++j) {
        flashcheck::need(evaluated[j].lnphi.size(), NC, "check_answer", "ln phi of a phase");
        lnphi[j] = evaluated[j].lnphi;
        plane.Z[j] = evaluated[j].Z;
        plane.vapour_like[j] = evaluated[j].vapour_like;
    }
    Vec d{};
    plane_from(NC, phases, lnphi, d);
    return run_trials(ctx, NC, T, P, z, phases, std::span<const double>(d.data(), at0(NC)), plane,
                      trials, wilson_lnK);
}

AnswerCheck check_one_phase_answer(const FlashContext& ctx, int NC, double T, double P,
                                   std::span<const double> z, std::span<const double> d,
                                   unsigned trials) {
    flashcheck::check_count(NC, "check_one_phase_answer");
    flashcheck::need(z.size(), NC, "check_one_phase_answer", "z");
    flashcheck::need(d.size(), NC, "check_one_phase_answer", "d");
    const std::span<const double> feed[] = {z.first(at0(NC))};
    // Neither a mixture of phases nor the vapour-like trial, which reads the
    // phase's root, is tried.
    return run_trials(ctx, NC, T, P, z, feed, d.first(at0(NC)), Plane{},
                      trials & ~(kTrialBetweenPhases | kTrialVapourLike), {});
}

unsigned trials_through(unsigned kind) {
    unsigned through = 0;
    for (const unsigned k : Trials::kStageKinds) {
        through |= k;
        if (k == kind) return through;
    }
    return through;
}

unsigned two_phase_answer_trials(const LoadedFluid& fluid, int NC, std::span<const double> z) {
    for (int i = 0; i < NC; ++i) {
        if (z[at0(i)] > 0.0 && aqueous_component(fluid, i)) return kTwoPhaseAnswerTrials;
    }
    return kTwoPhaseAnswerTrials & ~kTrialLightRich;
}

double largest_phase_share(int NC, std::span<const double> z, std::span<const double> w) {
    double share = std::numeric_limits<double>::infinity();
    double sum_z = 0.0;
    for (int i = 0; i < NC; ++i) sum_z += z[at0(i)];
    for (int i = 0; i < NC; ++i) {
        const double wi = w[at0(i)];
        if (wi > 0.0) share = std::min(share, z[at0(i)] / sum_z / wi);
    }
    return share;
}

bool same_phase(int NC, std::span<const double> xa, double Za, std::span<const double> xb,
                double Zb) {
    if (!(std::abs(Za - Zb) <= kSamePhaseDensity * std::max(std::abs(Za), std::abs(Zb)))) return false;
    for (int i = 0; i < NC; ++i) {
        if (!(std::abs(xa[at0(i)] - xb[at0(i)]) <= kSamePhaseFraction)) return false;
    }
    return true;
}

} // namespace orv::pvt
