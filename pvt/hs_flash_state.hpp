// Work areas and the outcome record of the two-phase PH and PS flash, kept in
// the package state (pvt::state().hs_flash) so that a flash allocates
// nothing. Nothing here carries over from one flash to the next: every flash
// starts its temperature search again at 300 K.
#pragma once

#include "pvt/eos_state.hpp"

#include <array>
#include <string>

namespace orv::pvt {

// Unknowns of the flash's Newton system: the ln K of every component and the
// temperature.
inline constexpr int kHsMaxVars = kEosMaxComponents + 1;
// Iterates kept for the extrapolation of the substitution phases.
inline constexpr int kHsHistory = 4;

// How the last PH or PS flash ended.
enum class HsFlashStatus : int {
    kNone = 0,             // no flash since the last reset
    kConverged,            // the result meets its test (IER 0)
    kIterationLimit,       // the Newton iteration used MAXIT iterations without meeting TOL (IER 1)
    kNoTemperature,        // the one-phase temperature search found no bracket or did not
                           // settle (IER 1)
    kNewtonBreakdown,      // the Newton iteration lost its two-phase split or its system became
                           // singular (IER 1)
    kSplitNotConverged,    // the Newton steps met TOL but the Rachford-Rice split of the last
                           // iterate did not converge within MAXIT moves (IER 1)
    kNotReproduced,        // the PT flash at the result's temperature does not meet the
                           // specification (IER 1)
    kNewtonSwings,         // the Newton iteration's error stopped falling; where the search on
                           // the PT flash's answers from its best iterate fails too (IER 1)
};

constexpr const char* to_string(HsFlashStatus status) {
    switch (status) {
    case HsFlashStatus::kNone: return "no flash";
    case HsFlashStatus::kConverged: return "converged";
    case HsFlashStatus::kIterationLimit: return "iteration limit reached";
    case HsFlashStatus::kNoTemperature: return "no one-phase temperature found";
    case HsFlashStatus::kNewtonBreakdown: return "Newton iteration broke down";
    case HsFlashStatus::kSplitNotConverged: return "Rachford-Rice split not converged";
    case HsFlashStatus::kNotReproduced: return "PT flash at the result's temperature misses the specification";
    case HsFlashStatus::kNewtonSwings: return "Newton iteration swings without nearing the answer";
    }
    return "unknown";
}

// Which branch produced the result.
enum class HsFlashPath : int {
    kNone = 0,
    kOnePhase,    // the feed is stable at the one-phase temperature
    kLeverRule,   // one component at its saturation temperature: split by the lever rule
    kNewton,      // two phases by the Newton iteration on ln K and T
};

constexpr const char* to_string(HsFlashPath path) {
    switch (path) {
    case HsFlashPath::kNone: return "none";
    case HsFlashPath::kOnePhase: return "one phase";
    case HsFlashPath::kLeverRule: return "lever rule";
    case HsFlashPath::kNewton: return "Newton";
    }
    return "unknown";
}

// Outcome of the last PH or PS flash, for tests and diagnostics.
struct HsFlashOutcome {
    HsFlashStatus status = HsFlashStatus::kNone;
    HsFlashPath path = HsFlashPath::kNone;
    int tsingle_evaluations = 0;  // feed evaluations of the temperature search
    int tsingle_indicator = 0;    // 1 smooth, 2 switch between the two roots
    double T_single = 0.0;        // K, where the one-phase feed meets the specification
    int newton_iterations = 0;
    int factorisations = 0;       // Newton iterations that rebuilt and factorised the Jacobian
    double last_error = 0.0;      // sum of squared ln K and T changes of the last iteration
    int pt_flashes = 0;           // PT flashes run to start or check the result
    int split_checks = 0;         // results checked from their own split (no PT flash)
    int pt_starts = 0;            // Newton starts from the split of a PT flash
    int step_halvings = 0;        // Newton steps halved back into the two-phase region
    double verify_error_K = 0.0;  // temperature equivalent of the last check's residual
    // The result's split is that of a PT flash that did not meet its
    // tolerance: the specification is met, the phase equilibrium is not.
    bool split_not_converged = false;
    // The result's split lacks a third phase (the PT flash at its
    // temperature found it unstable with no better two-phase split).
    bool phase_lost = false;
    // The Newton iteration gave up, and the temperature was searched on the
    // PT flash's answers alone.
    bool pt_search = false;
    // That search closed its bracket on the temperature short of the
    // specification, and the result is the blend of the answers at its two
    // ends that meets it.
    bool blended = false;
    // What went wrong, with the iteration state, when the status is not kConverged.
    std::string message;
};

struct HsFlashWork {
    std::array<double, kHsMaxVars> lnK{};  // ln K_i, entry NC + 1 the temperature
    std::array<double, kHsMaxVars> weight{};  // extrapolation weights: z_i, and 1 for T
    std::array<double, kHsHistory * kHsMaxVars> history{};  // iterates for the extrapolation
    EosMatrix phi_x{};  // n dln(phi_i)/dn_j of phase 1 (eos_mat layout)
    EosMatrix phi_y{};  // the same of phase 2
    std::array<double, kHsMaxVars * kHsMaxVars> jac{};  // Newton matrix and its LDL^T factors
};

struct HsFlashState {
    HsFlashWork work;
    HsFlashOutcome last;
};

} // namespace orv::pvt
