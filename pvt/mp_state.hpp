// Work areas and the outcome record of the multiphase stability test and the
// two- and three-phase equilibrium solvers (pvt/mp_stability.hpp,
// pvt/mp_solvers.hpp), kept in the package state (pvt::state().mp) so that
// the solvers allocate nothing. The work areas carry nothing from one call
// to the next.
#pragma once

#include "pvt/eos_state.hpp"

#include <array>

namespace orv::pvt {

// Variables of the three-phase Newton stage: two mole numbers per component.
inline constexpr int kMpVariables = 2 * kEosMaxComponents;
using MpMatrix = std::array<double, kMpVariables * kMpVariables>;
using MpVector = std::array<double, kMpVariables>;

// Element (i, j) of a kMpVariables-square matrix by columns, counted from 0.
constexpr std::size_t mp_mat(int i, int j) {
    return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * kMpVariables;
}

// How one solver of the group ended its last call.
enum class MpEnd : int {
    kNone = 0,         // not called since the last reset
    kConverged,        // met its tolerance
    kStopped,          // stopped by a test of its own short of the tolerance (an early
                       // exit, a rejected extrapolation, a vanished phase)
    kIterationLimit,   // stopped at the iteration limit
    kRetryLimit,       // a rejected step was retried until the bound on retries
};

constexpr const char* to_string(MpEnd end) {
    switch (end) {
    case MpEnd::kNone: return "not called";
    case MpEnd::kConverged: return "converged";
    case MpEnd::kStopped: return "stopped by its own test";
    case MpEnd::kIterationLimit: return "iteration limit";
    case MpEnd::kRetryLimit: return "retry limit";
    }
    return "unknown";
}

// The last call of one solver.
struct MpSolverOutcome {
    MpEnd end = MpEnd::kNone;
    bool converged = false;  // its tolerance was met
    int iterations = 0;      // iterations (passes of the substitution stages)
    int retries = 0;         // rejected steps retried (step halvings of MPRR)
    bool iteration_limit = false;  // the iteration limit was reached
    bool retry_limit = false;      // the bound on retries of one step was reached
    int ier = 0;                   // the status the solver returned
};

// Outcome of the last calls of the group. FLASH2M never reports a failure to
// its caller; flash2m.converged says whether its result met the tolerance.
struct MpOutcome {
    MpSolverOutcome stabm;    // substitution and Newton stages together
    MpSolverOutcome accel2m;
    MpSolverOutcome gibbs2m;
    MpSolverOutcome flash2m;
    MpSolverOutcome accel3m;
    MpSolverOutcome gibbs3m;
    MpSolverOutcome flash3m;
    MpSolverOutcome mprr;
};

// Matrices and vectors of the solvers.
struct MpWork {
    EosMatrix phi1{};  // n dln(phi_i)/dn_j of slot 1 (or of the trial phase)
    EosMatrix phi2{};  // the same of slot 2
    EosMatrix phi3{};  // the same of slot 3
    MpMatrix hess{};   // Hessian of the Newton stages (46 x 46 or 92 x 92 by columns)
    MpMatrix fact{};   // its shifted copy, factorised by the trust-region step
    std::array<double, kEosMaxComponents * 2> lnK{};       // K-value logarithms (46 x 2)
    std::array<double, kEosMaxComponents * 2> lnK_new{};
    std::array<double, kEosMaxComponents * 2> lnK_saved{};
    std::array<double, kEosMaxComponents * 2> dlnK{};
    std::array<double, kEosMaxComponents * 3> n_old{};     // slot amounts (3 x 46)
    std::array<double, kEosMaxComponents * 3> n_new{};
    std::array<double, kEosMaxComponents * 3> dn{};
};

// Bound on the three-phase solutions of one multiphase flash: each cycle
// two-phase solution -> third phase added -> three-phase solution -> phase
// removed -> two-phase solution holds one, so the bound ends data that keep
// alternating.
inline constexpr int kMpFlashCycleBound = 10;

// Work vectors of the multiphase flash core (pvt/mp_flash.hpp): slot arrays
// (46 x 3 by columns) and per-component vectors.
struct MpFlashWork {
    std::array<double, kEosMaxComponents * 3> X{};      // compositions of the entry
    std::array<double, kEosMaxComponents * 3> W{};      // ln(phi) of each slot
    std::array<double, kEosMaxComponents * 3> A{};      // ln(phi) estimates of the slots
    std::array<double, kEosMaxComponents * 2> lnK{};    // slots 2 and 3 against slot 1
    std::array<double, kEosMaxComponents> zn{};         // normalised feed
    std::array<double, kEosMaxComponents> d{};          // feed's ln fugacities
    std::array<double, kEosMaxComponents> d2{};         // two-phase reference
    std::array<double, kEosMaxComponents> xa{};         // starts of the two-phase solution
    std::array<double, kEosMaxComponents> xb{};
    std::array<double, kEosMaxComponents> trial{};      // stability trial
};

// Why the last multiphase flash's answer stayed unstable.
enum class MpUnsettled : int {
    kNone = 0,
    kFourPhases,    // a fourth phase forms beside three: the flash holds three
    kNoLowerSplit,  // a trial proves the answer unstable, and no split from it lowers G
};

constexpr const char* to_string(MpUnsettled u) {
    switch (u) {
    case MpUnsettled::kNone: return "settled";
    case MpUnsettled::kFourPhases: return "a fourth phase forms beside the three, which the flash cannot hold";
    case MpUnsettled::kNoLowerSplit: return "a trial phase proves the answer unstable and no split from it lowers the Gibbs energy";
    }
    return "unknown";
}

// Answers that the check of answer_check.hpp proves unstable are solved
// again with the trial phase at most this many times.
inline constexpr int kMpAnswerRounds = 3;
// A Gibbs energy below the answer's by more than this (relative, at least
// 1 absolute in G/RT per mole of feed) is lower.
inline constexpr double kMpAnswerSlack = 1e-10;

// How the last multiphase flash ended.
struct MpFlashOutcome {
    int phases = 0;            // NPH of the core (0 one stable phase)
    int ier = 0;               // IER of the core
    int screening_rounds = 0;  // screening rounds run
    bool screening_split = false;  // the screening found a split
    int stability_tests = 0;   // STABM calls
    int two_phase_solutions = 0;
    int three_phase_solutions = 0;
    int phases_removed = 0;    // three-phase solutions that lost a phase
    bool cycle_bound = false;  // ended at the bound on three-phase solutions
    bool stable_by_estimates = false;  // found stable against the unscreened estimates
    int answer_splits = 0;     // answers solved again with a trial phase that proved them unstable
    int phases_merged = 0;     // answers in which phases that are one were merged
    int trivial_third_phases = 0;  // third-phase tests whose stationary point was a phase present
    int negligible_third_phases = 0;  // ... that the feed could form only at a negligible share
    bool three_phase_start_failed = false;  // a three-phase start failed; two of its slots started again
    MpUnsettled unsettled = MpUnsettled::kNone;  // why the answer stayed unstable (IER -1)
};

// How the last temperature search of the multiphase PH or PS flash ended.
struct MpHsOutcome {
    std::array<int, 2> evaluations{};  // evaluations of the ideal and the rigorous stage
    // Temperatures evaluated in each stage, in order.
    std::array<std::array<double, 15>, 2> T_evaluated{};
    int ifail = 0;                     // IFAIL of the search
    int ier = 0;                       // IER of the search
    // The ideal stage ended without meeting its stop test (its evaluations
    // used up, a temperature out of range or a residual not finite) and
    // handed its best bracket to the rigorous stage.
    bool estimate_handed_over = false;
    int kept_phase_sets = 0;  // rigorous evaluations on the previous phase set
    int checks = 0;           // PT flashes from scratch that checked a result
    int failed_checks = 0;    // of which disagreed (phase count or H, S)
    bool bracketed = false;   // the secant stage gave up and the bracketed stage ran
    int bracketed_evaluations = 0;  // PT flashes of the bracketed stage
    // The answer is the blend of the states at the ends of a bracket that
    // closed on the temperature short of the target (a steep boiling point).
    int blended = 0;
    // The feed held one component (the others absent, or together below
    // kNegligiblePhase of it), answered as the two-phase flash answers it
    // (one phase, or its liquid and vapour at its saturation temperature).
    bool one_component = false;
};

// How the last saturation-pressure search of the multiphase flash ended.
struct MpSatOutcome {
    int evaluations = 0;          // phase-state evaluations (SATSTATE calls)
    int secant_evaluations = 0;   // of which in the secant stage
    int confirmations = 0;        // of which confirmed a move below the tolerance
    double P_last = 0.0;          // atm, the last pressure evaluated
    bool have_lower = false;      // a pressure where a new phase forms was met
    bool have_upper = false;      // a pressure where none forms was met
    double lower = 0.0;           // atm, the highest of the first kind
    double upper = 0.0;           // atm, the lowest of the second kind
    bool unconfirmed = false;     // the multiphase flash found a phase more at the upper end
    int ifail = 0;                // IFAIL of the search
};

struct MpState {
    MpWork work;
    MpOutcome last;
    MpFlashWork flash;
    MpFlashOutcome flash_last;
    MpHsOutcome hs_last;
    MpSatOutcome sat_last;
    int flash_cycle_bound = kMpFlashCycleBound;  // tests lower it
    // Evaluations of the ideal-solution stage of the PH and PS search
    // (tests lower it to see the stage hand over).
    int hs_estimate_evaluations = 15;
};

} // namespace orv::pvt
