// The verdict on an optimisation that has ended: how the minimiser ended
// and whether the point the tables show holds its constraints, as the run's
// status, the minimiser error pair a client reads and the point the tables
// show. Every driver and model mode ends through the one judge here
// (JudgeEnd).
#pragma once

#include "optimisation/optimality.hpp"
#include "optimisation/problem.hpp"
#include "optimisation/residual_rows.hpp"
#include "optimisation/reverse_sqp.hpp"

#include <span>
#include <string>
#include <vector>

namespace orv::optimisation {

struct OptimisationVerdict {
    int status = 0;       // 0, or the run's negative code (common/status_codes.hpp)
    int code = 0;         // the minimiser's error code and type
    int type = 0;
    std::string message;  // what went wrong, in the statements' units; empty when nothing did
};

// The run's status for a minimiser error code: 0 converged; -920 no feasible
// point; -921 unbounded; -922 a value that is not finite; -923 a limit,
// round-off or a tolerance not reached; -924 a failure of the method.
int StatusOfMinimiserCode(int code);

// The verdict from the minimiser's outcome and the problem's current
// constraint values (those of the reported point) against the residual
// rows and their tolerances (constraint units): a row beyond its tolerance
// makes the end "no feasible point found" (code 8, type 4, -920), naming
// the constraint whose row breaks worst relative to its tolerance, with its
// value, bound and violation in the statement's units; a minimiser that
// ran away or was handed a value that is not finite keeps its own code. A
// minimiser that converged at a feasible point which fails the first-order
// test (optimality.hpp) did not reach its tolerance (code 11, type 3,
// -923); one whose derivatives could not confirm the point ends -929 (code
// 11, type 3), and a run that spent its budget of runs before a point
// passed ends -928 (code 1, type 3), each with the test's message.
struct FinalPointJudgement {
    std::string not_optimal;    // the test's message; empty when the point passed or was not judged
    bool undecided = false;     // the derivatives' error could hide a gain above the tolerance
    bool budget_spent = false;  // the run spent its budget of runs before a point passed
};
// Whether a minimisation on a local model that ended with this outcome code
// still ends at a point the plant's own first-order test can judge and go
// on from: a limit, round-off, a tolerance or feasibility the surrogate did
// not reach, or its method's failure. Failed evaluations, runaway and
// values that are not finite end the run.
bool SurrogateEndJudged(int code);

// The evaluations a run may make before no further start begins: four times
// those of its first start (a plain minimisation of the problem), and at
// least four times ten central gradients of its n variables.
inline constexpr int kRunBudgetFactor = 4;
int RunBudget(int first_start_evaluations, int n);

// An optimisation's end as its driver has it: how its minimiser ended, the
// first-order test at its end point, and that point with its values.
struct RunEnd {
    SqpOutcome outcome;
    FinalPointJudgement judgement;
    std::span<const double> x;      // the end point, solver units
    double f = 0.0;                 // its objective per hour
    std::span<const double> g;      // its constraint values, every constraint
    double relative_tolerance = kDefaultRelativeTolerance;  // the run's (RunTolerance)
};

struct EndJudgement {
    OptimisationVerdict verdict;
    std::vector<double> shown;  // the point the tables show
};

// The one judge of every driver's and model mode's end:
// - a minimiser that ran away or was handed a value that is not finite
//   keeps its own code;
// - an end that breaks a row beyond its tolerance is "no feasible point
//   found" (code 8, type 4, -920), naming the worst row relative to its
//   tolerance with its value, bound and violation in the statement's units;
// - otherwise the minimiser's code, and the first-order test's judgement:
//   a budget spent -928, an undecided test -929, a test that fails -923,
//   each with the test's message.
EndJudgement JudgeEnd(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                      std::span<const double> tolerances, const RunEnd& end);

// JudgeEnd at the problem's current point and values, with no point that
// ran: the verdict on the point the tables show.
OptimisationVerdict JudgeOptimisation(const SqpOutcome& outcome, const OptimisationProblem& problem,
                                      const std::vector<ResidualRow>& rows, std::span<const double> tolerances,
                                      const FinalPointJudgement& judgement = {});

} // namespace orv::optimisation
