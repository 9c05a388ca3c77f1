// The verdict on an optimisation that has ended: how the minimiser ended,
// whether the point the tables show holds its constraints and whether a
// point the plant ran beats it, as the run's status, the minimiser error
// pair a client reads and the point the tables show. Every driver and model
// mode ends through the one judge here (JudgeEnd).
#pragma once

#include "optimisation/kept_point.hpp"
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
    // The plant ran the move the test names from the point (its path's end
    // and a quarter of it, each brought back onto the rows it broke), every
    // trial ran and held its rows.
    bool move_checked = false;
    std::vector<double> at;     // the point the test judged, solver units (empty: not known)
};
// Whether a minimisation on a local model that ended with this outcome code
// still ends at a point the plant's own first-order test can judge and go
// on from: a limit, round-off, a tolerance or feasibility the surrogate did
// not reach, or its method's failure. Failed evaluations, runaway and
// values that are not finite end the run.
bool SurrogateEndJudged(int code);
// Whether a minimisation of the plant itself that ended with this outcome
// code ends at a point the first-order test judges and goes on from: a
// tolerance the method did not reach, round-off or its line search's limit
// say nothing of the point, which may be the optimum the method could not
// confirm, or short of one a point that ran beats.
bool ShortStopJudged(int code);

// The evaluations a run may make before no further start begins: four times
// those of its first start (a plain minimisation of the problem), and at
// least four times ten central gradients of its n variables.
inline constexpr int kRunBudgetFactor = 4;
int RunBudget(int first_start_evaluations, int n);

// An optimisation's end as its driver has it: how its minimiser ended, the
// first-order test at its end point, that point with its values, and the
// best point the plant ran (kept_point.hpp) where the driver keeps one.
struct RunEnd {
    SqpOutcome outcome;
    FinalPointJudgement judgement;
    std::span<const double> x;      // the end point, solver units
    double f = 0.0;                 // its objective per hour
    std::span<const double> g;      // its constraint values, every constraint
    const KeptPoint* ran = nullptr;
    double relative_tolerance = kDefaultRelativeTolerance;  // the run's (RunTolerance)
    // How far the runs' objective values may be off (per hour): their
    // relative accuracy times the objective's size (derivatives.hpp).
    double noise = 0.0;
};

// A point that ran beats the end where both hold every row and its
// objective lies below the end's by more than the run's tolerance T and
// twice the runs' noise (what two values may differ by at one point); where
// it stands further beyond a row than the end (within the row's
// tolerance), by more than this share of (1 + |f|) too: a point that uses
// the rows' tolerance (kRowTolerance of a bound) gains of that order
// without being better.
inline constexpr double kBeatShare = 10.0 * kRowTolerance;

struct EndJudgement {
    OptimisationVerdict verdict;
    std::vector<double> shown;  // the point the tables show: the end, or the point that ran and beats it
    bool beaten = false;        // a point that ran beats the end; the tables show it
};

// The one judge of every driver's and model mode's end:
// - a minimiser that ran away or was handed a value that is not finite
//   keeps its own code;
// - an end that breaks a row beyond its tolerance is "no feasible point
//   found" (code 8, type 4, -920), naming the worst row relative to its
//   tolerance with its value, bound and violation in the statement's units;
//   where a point that ran holds every row, the tables stand there and the
//   end did not reach its answer (-923, code 11, type 3), naming both;
// - a point that ran and beats the end (kBeatShare) is where the tables
//   stand: the end did not reach its answer (-923, code 11, type 3), the
//   message names that point with its objective and constraint values, and
//   a run that spent its budget (-928) or whose minimiser failed keeps its
//   code, its message saying where the tables stand;
// - otherwise the minimiser's code, and the first-order test's judgement:
//   a budget spent -928, an undecided test -929. A test that fails with no
//   point that ran beating the end is no -923: its derivatives claim a gain
//   the plant has not shown, so they cannot confirm the point (-929), the
//   message saying whether the plant ran the move the test names
//   (move_checked). A move along the test's path that gains nothing does
//   not show that no other move gains: that end is not 0 either.
EndJudgement JudgeEnd(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                      std::span<const double> tolerances, const RunEnd& end);

// JudgeEnd at the problem's current point and values, with no point that
// ran: the verdict on the point the tables show.
OptimisationVerdict JudgeOptimisation(const SqpOutcome& outcome, const OptimisationProblem& problem,
                                      const std::vector<ResidualRow>& rows, std::span<const double> tolerances,
                                      const FinalPointJudgement& judgement = {});

} // namespace orv::optimisation
