// Work areas and the outcome record of the two-phase PT flash, kept in the
// package state (pvt::state().tp_flash) so that a flash allocates nothing.
// The work areas carry no information from one flash to the next: every
// flash without an initial estimate starts again from Wilson K-values.
#pragma once

#include "pvt/eos_state.hpp"

namespace orv::pvt {

// How the last two-phase PT flash reached its result.
enum class TpFlashEnd : int {
    kNone = 0,           // no flash since the last reset
    kStable,             // one phase: the stability test found the feed stable
    kNewtonRestart,      // two phases: Newton correction of the caller's previous split
    kSubstitution,       // two phases: successive substitution met the tolerance
    kGibbsMinimisation,  // two phases: finished by the second-order Gibbs-energy minimisation
};

// Text of a TpFlashEnd value, for diagnostics.
constexpr const char* to_string(TpFlashEnd end) {
    switch (end) {
    case TpFlashEnd::kNone: return "no flash";
    case TpFlashEnd::kStable: return "one phase, stable";
    case TpFlashEnd::kNewtonRestart: return "two phases by Newton restart";
    case TpFlashEnd::kSubstitution: return "two phases by successive substitution";
    case TpFlashEnd::kGibbsMinimisation: return "two phases by Gibbs-energy minimisation";
    }
    return "unknown";
}

// Outcome of the last two-phase PT flash. The flash itself never reports a
// failure to its caller; this record tells tests and diagnostics whether the
// result met its tolerance and how much work it took.
struct TpFlashOutcome {
    TpFlashEnd end = TpFlashEnd::kNone;
    // True when the final stage met its test: the stability tests ended by
    // their own criteria (one phase), the Newton restart converged, the
    // substitution met TOL, or the minimisation's largest ln-fugacity
    // difference fell below TOL.
    bool converged = false;
    int phases = 0;
    int substitution_passes = 0;   // SSITER passes
    int stability_tests = 0;       // STABTEST calls
    int gibbsmin_iterations = 0;   // Newton iterations of GIBBSMIN
    int newton_restart_status = -1;  // NEWTPREV status; -1 when not tried
    int limits_reached = 0;  // iteration bounds that ended a loop short of its test
    // Times the minimisation had to start from a fallback split because the
    // substitution ended on one phase after two had been found.
    int fallback_splits = 0;
    // Trial phases that proved the feed unstable but that the feed could
    // form only at a negligible share (pvt/answer_check.hpp): taken as stable.
    int negligible_trials = 0;
    double tpd_liquid = 0.0;  // tangent-plane distance found for the liquid-like trial (0 untested)
    double tpd_vapour = 0.0;  // the same for the vapour-like trial
    double tpd_aqueous = 0.0;  // the same for the aqueous trial of the feed (0 untested)
    // Splits from a trial phase that proved the answer unstable, and whether
    // one had the lower Gibbs energy and replaced the answer.
    int third_phase_splits = 0;
    bool third_phase_split_kept = false;
    // The two-phase answer lacks a third phase: a trial phase proved it
    // unstable (its tangent-plane distance lost_tm, its composition
    // lost_trial, normalised) and no two-phase split of lower Gibbs energy
    // exists. The answer is the best split two phases give.
    bool phase_lost = false;
    double lost_tm = 0.0;
    EosVector lost_trial{};
    // With a lost phase, the answer it was lost from: T (K), P (atm), the
    // normalised feed and the two phases, so that a later check of the same
    // answer reads its trial here (pvt/phase_loss.hpp).
    double lost_T_K = 0.0;
    double lost_P_atm = 0.0;
    EosVector lost_feed{};
    EosVector lost_x{};
    EosVector lost_y{};
    // The flash did not meet its test and said so through ERRWARN on the
    // package's print channel (the split is returned all the same).
    bool warned = false;
    // Reduced Gibbs energy of the result minus that of the feed, G/(RT) per
    // mole of feed, as the flash last computed it (0 for one phase).
    double dG = 0.0;
};

// Matrices of the flash and its Newton steps, 46 x 46 by columns (eos_mat).
struct TpFlashWork {
    EosVector lnK{};    // last K-values, ln(y_i/x_i)
    // The last two-phase substitution pass's evaluation of its phases x
    // and y: ln phi, compressibility factors and vapour-like roots.
    EosVector pass_lnphi_x{};
    EosVector pass_lnphi_y{};
    double pass_ZL = 0.0;
    double pass_ZV = 0.0;
    bool pass_vapour_like[2] = {false, false};
    EosMatrix phi_L{};  // n dln(phi_i)/dn_j of phase 1
    EosMatrix phi_V{};  // the same of phase 2 (or of the trial phase)
    EosMatrix hess{};   // scaled Hessian of the Newton steps
    EosMatrix fact{};   // its shifted copy, factorised by the trust-region step
};

struct TpFlashState {
    TpFlashWork work;
    TpFlashOutcome last;
};

} // namespace orv::pvt
