// Stability of a PT flash's answer: whether some phase the answer lacks
// would lower the Gibbs energy (Michelsen 1982, "The isothermal flash
// problem. Part I. Stability"). The answer's phases share one tangent plane;
// a trial phase whose modified tangent-plane distance from that plane falls
// below zero proves the answer unstable. The minimum is sought from trial
// phases that between them reach what an answer tends to miss: a vapour, a
// hydrocarbon liquid beside free water, free water beside hydrocarbons, a
// second dense phase between a liquid and a vapour (mixtures of the
// answer's phases), a methane-rich phase, and a phase rich in carbon
// dioxide, nitrogen or hydrogen sulphide where the feed holds much of one.
// Each kind of answer is tried only from the kinds of trial that find
// phases it lacks: over grids of states of many fluids (the flash tests),
// every phase an answer lacked was found by one of the kinds its set keeps,
// and a kind left out of a set never was the only one to find a phase.
// The answer's phases are the trivial solutions, and a trial phase that
// the feed could form only at a negligible share (largest_phase_share)
// does not count.
//
// Units: T K, P atm, compositions as mole fractions (NC entries). Only the
// context is read (flash_context.hpp).
#pragma once

#include "pvt/eos_state.hpp"
#include "pvt/flash_context.hpp"

#include <limits>
#include <span>

namespace orv::pvt {

// The kinds of trial phase, a bit each.
enum AnswerTrial : unsigned {
    kTrialBetweenPhases = 1u << 0,  // mixtures of each pair of the answer's phases
    kTrialAqueous = 1u << 1,        // the feed's aqueous components, others at a trace
    kTrialLiquidLike = 1u << 2,     // Wilson's liquid, aqueous components held back
    kTrialVapourLike = 1u << 3,     // the ideal gas on the tangent plane
    kTrialLightRich = 1u << 4,      // the feed's lightest hydrocarbon, near pure
    kTrialGasRich = 1u << 5,        // carbon dioxide, nitrogen or hydrogen sulphide, near pure
};
inline constexpr unsigned kAllAnswerTrials = 0x3fu;
// The trials of a one-phase answer after the flash's own stability test of
// the feed (Wilson's trials both ways, the aqueous and the
// hydrocarbon-liquid trial): a phase rich in one of the gases. (Where the
// two-phase flash's test formed its trials from K-values its substitution
// moved near the feed, it adds the liquid-like trial.)
inline constexpr unsigned kOnePhaseAnswerTrials = kTrialGasRich;
// The trials of a two-phase answer of the two-phase flash (a second dense
// phase between its liquid and vapour is found there by the liquid-like or
// the methane-rich trial).
inline constexpr unsigned kTwoPhaseAnswerTrials = kAllAnswerTrials & ~kTrialBetweenPhases;
// Those of a two-phase answer of the two-phase flash for the feed z: where
// the feed holds no aqueous component, a methane-rich phase the answer
// lacks is found by the liquid-like or the gas-rich trial as well (over the
// grids, never by the methane-rich trial alone), which is left out.
unsigned two_phase_answer_trials(const LoadedFluid& fluid, int NC, std::span<const double> z);

// Share of the named component in a near-pure trial; the rest is the feed.
inline constexpr double kNearPureShare = 0.9;
// A carbon dioxide, nitrogen or hydrogen sulphide (or lightest
// hydrocarbon) share of the feed from which a phase rich in it is tried.
inline constexpr double kGasRichFeedShare = 0.01;
// Beside a one-phase answer a phase rich in carbon dioxide, nitrogen or
// hydrogen sulphide is tried only where the feed holds that gas at a
// fugacity of at least this share of the pure gas's at T and P (ln z + ln
// phi of the feed against ln phi of the pure gas, root of lower Gibbs
// energy): a near-pure phase of the gas holds it at about the pure gas's
// fugacity. Over grids of natural gases and oils with 1 to 70 % of each gas
// at 100-450 K and 1-500 bar, every phase the trial found beside one phase
// was 65 % or more of the gas and came where the feed held it at 85 % or
// more of the pure gas's fugacity. Beside two or three phases the trial
// also starts the search for phases not rich in the gas (a dense
// methane-rich phase beside a liquid and a vapour, found from a 2 % carbon
// dioxide share at a tenth of the pure gas's fugacity), and it runs
// wherever the feed holds kGasRichFeedShare of the gas.
inline constexpr double kGasRichFugacityShare = 0.05;

// What the check found.
struct AnswerCheck {
    bool unstable = false;     // a trial proved the answer unstable
    double tm = 0.0;           // the tangent-plane distance that proved it
    EosVector W{};             // that trial's last point, normalised (0 when stable)
    // W's compressibility factor where the test evaluated W itself (root of
    // lower Gibbs energy), else NaN.
    double Z = std::numeric_limits<double>::quiet_NaN();
    int tests = 0;             // stability tests run
    bool tests_converged = true;  // every test ended by its own criteria
    unsigned kind = 0;         // the kind of the trial that proved it (an AnswerTrial bit)
    // Where a trial proved it: the answer's tangent plane d (ln x_i + ln
    // phi_i of the phase holding most of component i) and W's tangent-plane
    // distance from it per mole, sum W_i (ln W_i + ln phi_i(W) - d_i).
    EosVector plane{};
    double W_tpd = 0.0;
    // The first trial that proved the answer unstable at a composition the
    // feed could form only at a negligible share (largest_phase_share), its
    // share bound by traces: the incipient phase takes up the traces the
    // answer's phases hold, and as it forms it dilutes them, so the phase
    // itself may well count. Not counted in `unstable`; the caller that can
    // form the phase judges it by what forming it changes.
    bool trace_bound = false;
    double trace_tm = 0.0;
    EosVector trace_W{};
    unsigned trace_kind = 0;
};

// The kinds of trial a check runs up to and including `kind`, in the order
// it runs them: a check from the kinds left out of these goes on where the
// trial of `kind` stopped it.
unsigned trials_through(unsigned kind);

// A phase an answer lacks counts where forming it lowers the Gibbs energy by
// more than this, reduced by RT per mole of feed. A phase the flash cannot
// hold beside the answer's that gains less changes no property the plant
// reads: the film of liquid of 5e-8 of the example's scrubber gas at its
// separator (1.7e-10), a second dense phase within 0.006 in every fraction
// of a condensate 4 K below its critical point (1.2e-10). Five times the
// rise of G the flashes accept as rounding (kGibbsSlack); what forming a
// phase gains is found from below (splits of the answer's phases), and the
// margin keeps a dense phase beside a liquid and a vapour whose three
// phases gain 1e-9 (the plant hydrocarbons near 205 K) counted.
inline constexpr double kLostPhaseGain = 5e-10;

// The check of the answer `phases` (1 to 3 compositions, NC entries each,
// normalised) of the feed z at T and P, from the trials of the kinds set in
// `trials` (by default those of a two-phase answer of the two-phase flash);
// it stops at the first trial that proves instability. wilson_lnK: Wilson's
// ln K at T and P (NC entries) where the caller has them already, else empty.
AnswerCheck check_answer(const FlashContext& ctx, int NC, double T, double P,
                         std::span<const double> z,
                         std::span<const std::span<const double>> phases,
                         unsigned trials = kTwoPhaseAnswerTrials,
                         std::span<const double> wilson_lnK = {});

// The same check, where the flash has evaluated the answer's phases at T
// and P already (in the order of `phases`): ln phi of each (root of lower
// Gibbs energy), its compressibility factor and whether it stands on a
// vapour-like root.
struct PhaseEvaluation {
    std::span<const double> lnphi;
    double Z = 0.0;
    bool vapour_like = false;
};
AnswerCheck check_answer(const FlashContext& ctx, int NC, double T, double P,
                         std::span<const double> z,
                         std::span<const std::span<const double>> phases,
                         std::span<const PhaseEvaluation> evaluated, unsigned trials,
                         std::span<const double> wilson_lnK = {});

// The same check of a one-phase answer, the feed z itself (normalised),
// whose tangent plane the flash has already: d_i = ln z_i + ln phi_i(z).
// Trials that mix phases or read the phase's root (the vapour-like trial)
// are not run.
AnswerCheck check_one_phase_answer(const FlashContext& ctx, int NC, double T, double P,
                                   std::span<const double> z, std::span<const double> d,
                                   unsigned trials = kOnePhaseAnswerTrials);

// The tangent plane of the answer: per component, ln x_i + ln phi_i of the
// phase that holds most of it (at equilibrium every phase gives the same;
// one that holds next to nothing of a component has no digits left for it).
void answer_plane(const FlashContext& ctx, int NC, double T, double P,
                  std::span<const std::span<const double>> phases, std::span<double> d);

// The reduced Gibbs energy, per mole of feed, of the phases (fractions
// beta) relative to the feed z as one phase: sum_j beta_j sum_i x_ij (ln x_ij
// + ln phi_ij) - sum_i z_i (ln z_i + ln phi_i(z)).
double answer_gibbs(const FlashContext& ctx, int NC, double T, double P,
                    std::span<const double> z, std::span<const std::span<const double>> phases,
                    std::span<const double> beta);

// The largest fraction of the feed z that a phase of composition w
// (normalised) can take: min over its components of z_i / w_i. A phase
// whose share is bound below kNegligiblePhase, made of components the feed
// holds only at traces, cannot matter to any answer and is not added.
inline constexpr double kNegligiblePhase = 1e-12;
double largest_phase_share(int NC, std::span<const double> z, std::span<const double> w);

// Whether two phases are one: mole fractions within kSamePhaseFraction of
// each other in every component and compressibility factors within
// kSamePhaseDensity (relative).
inline constexpr double kSamePhaseFraction = 1e-7;
inline constexpr double kSamePhaseDensity = 1e-7;
bool same_phase(int NC, std::span<const double> xa, double Za, std::span<const double> xb,
                double Zb);

} // namespace orv::pvt
