#include "optimisation/verdict.hpp"

#include "common/cformat.hpp"
#include "common/status_codes.hpp"
#include "optimisation/residual_rows.hpp"
#include "optimisation/user_units.hpp"

#include <algorithm>

namespace orv::optimisation {

namespace mc = status::minimiser;

int StatusOfMinimiserCode(int code) {
    switch (code) {
    case mc::kConverged: return status::kOk;
    case mc::kNoFeasiblePoint: return status::kNoFeasiblePoint;
    case mc::kUnbounded: return status::kUnbounded;
    case mc::kNotFinite: return status::kNotFiniteForMinimiser;
    case mc::kIterationLimit:      // stopped short of the answer
    case mc::kLineSearchLimit:
    case mc::kRoundoffLimited:
    case mc::kToleranceNotReached: return status::kToleranceNotReached;
    default: return status::kMinimiserFailed;  // the method failed, refused the problem, was stopped
    }
}

namespace {

// "FlowOil flow 41.05 ton/h against its upper bound 30 ton/h, beyond it by
// 11.05 ton/h (tolerance 3e-05 ton/h)".
std::string Breach(const OptimisationProblem& problem, const ResidualRow& row, std::span<const double> g,
                   const RowViolation& worst) {
    const ConstraintEntry& c = problem.constraints[static_cast<std::size_t>(row.constraint)];
    const double value = g[static_cast<std::size_t>(row.constraint)];
    const char* side = row.equality ? "its required value" : row.sign > 0 ? "its lower bound" : "its upper bound";
    std::string name = c.name;
    name.erase(name.find_last_not_of(' ') + 1);
    return CFormat("%s %s %s against %s %s, beyond it by %s (tolerance %s)", name.c_str(),
                   ConstraintAttribute(c.code), Show(ConstraintInUserUnits(c.code, value)).c_str(), side,
                   Show(ConstraintInUserUnits(c.code, row.bound)).c_str(),
                   Show(ConstraintDifferenceInUserUnits(c.code, worst.violation)).c_str(),
                   Show(ConstraintDifferenceInUserUnits(c.code, worst.tolerance)).c_str());
}

// What the user can do where the minimiser stopped short of its answer.
const char* ShortStopRemedy(int code) {
    switch (code) {
    case mc::kIterationLimit: return "raise the first number of SetOptimalIteration, its iteration limit";
    case mc::kLineSearchLimit: return "raise the second number of SetOptimalIteration, its line-search limit";
    default: return "loosen the tolerance of SetOptimalIteration, or start from another point";
    }
}

} // namespace

bool SurrogateEndJudged(int code) {
    switch (code) {
    case mc::kConverged:            // the surrogate's optimum
    case mc::kIterationLimit:       // stopped short on the surrogate: its point stands to be judged
    case mc::kLineSearchLimit:
    case mc::kRoundoffLimited:
    case mc::kToleranceNotReached:
    case mc::kNoFeasiblePoint:      // the surrogate's rows, not the plant's
    case mc::kFailure:
        return true;
    default:                        // stopped, runaway, not finite, refused
        return false;
    }
}

int RunBudget(int first_start_evaluations, int n) {
    return kRunBudgetFactor * std::max(first_start_evaluations, 10 * (2 * n + 1));
}

EndJudgement JudgeEnd(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                      std::span<const double> tolerances, const RunEnd& end) {
    const SqpOutcome& outcome = end.outcome;
    const FinalPointJudgement& judgement = end.judgement;
    EndJudgement judged{{StatusOfMinimiserCode(outcome.code), outcome.code, outcome.type, {}},
                        std::vector<double>(end.x.begin(), end.x.end())};
    OptimisationVerdict& verdict = judged.verdict;
    if (outcome.code == mc::kUnbounded || outcome.code == mc::kNotFinite) {
        verdict.message = "The optimisation stopped: " + outcome.message;
        return judged;
    }
    const RowViolation worst = WorstRow(rows, tolerances, end.g);
    if (worst.Breaks()) {
        verdict = {status::kNoFeasiblePoint, mc::kNoFeasiblePoint, mc::kFatal,
                   "No feasible point found: " +
                       Breach(problem, rows[static_cast<std::size_t>(worst.row)], end.g, worst) +
                       "; the tables hold this point."};
    } else if (verdict.status < 0) {
        verdict.message = "The optimisation did not reach its answer: " + outcome.message;
        if (verdict.status == status::kToleranceNotReached) {
            verdict.message += std::string("; ") + ShortStopRemedy(outcome.code) + "; the tables hold this point.";
        }
    } else if (judgement.budget_spent) {
        verdict = {status::kRunBudgetSpent, mc::kIterationLimit, mc::kWarning,
                   "The optimisation spent its budget of runs before a point passed the first-order test" +
                       (judgement.not_optimal.empty() ? std::string() : ": " + judgement.not_optimal) +
                       "; the tables hold the best point it found."};
    } else if (judgement.undecided && !judgement.not_optimal.empty()) {
        verdict = {status::kOptimumUnconfirmed, mc::kToleranceNotReached, mc::kWarning,
                   judgement.not_optimal + "; the tables hold this point."};
    } else if (!judgement.not_optimal.empty()) {
        verdict = {status::kToleranceNotReached, mc::kToleranceNotReached, mc::kWarning,
                   judgement.not_optimal + "; the tables hold this point."};
    }
    return judged;
}

OptimisationVerdict JudgeOptimisation(const SqpOutcome& outcome, const OptimisationProblem& problem,
                                      const std::vector<ResidualRow>& rows, std::span<const double> tolerances,
                                      const FinalPointJudgement& judgement) {
    RunEnd end;
    end.outcome = outcome;
    end.judgement = judgement;
    end.x = std::span<const double>(problem.x).first(static_cast<std::size_t>(std::max(problem.n, 0)));
    end.f = problem.f;
    end.g = problem.g;
    return JudgeEnd(problem, rows, tolerances, end).verdict;
}

} // namespace orv::optimisation
