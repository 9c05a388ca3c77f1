// The whole-run optimiser: one call minimises the optimisation problem's
// objective under its bounds and constraints by sequential quadratic
// programming, NLopt's SLSQP (Kraft, 1988) called directly.
//
// Each point costs one flowsheet run in the run's evaluation kind, from the
// first section that holds a free variable; its derivatives are central
// difference quotients in the same kind (derivatives.hpp: steps from the
// variables' scale and the runs' accuracy, one-sided at a bound, the loop
// aimed below the step, each quotient with its error). So the derivatives
// are those of the values the solver minimises: under kind 1 rigorous
// runs, under kind 2 the response surfaces. Difference runs on the
// surfaces under kind 1 would be cheaper but can point the wrong way: a
// surface sees its inlet's pressure and specific enthalpy only, so a
// variable that changes the composition at a mixer (a recycle split)
// shifts the mixed enthalpy per kg, which the surface takes for heating.
// Objective, constraint values and derivatives of a point are kept by the
// point, so that the objective and the constraints asked for separately
// at the same point cost one set of runs. A large objective is handed to
// the solver scaled as the pass-wise driver's is
// (kPlantObjectiveScaleBound).
//
// The run is judged as the pass-wise driver's is: its tolerance is the
// run's (RunTolerance: SetOptimalIteration's, else the square of the
// optimality tolerance option, 1e-6), which ends the solver and which the
// first-order test (optimality.hpp) holds its final point to, with
// derivatives accurate enough for the test (rigorous ones under kinds 2 and
// 4). A point that fails starts the solver again from there, its
// derivatives refreshed (under kinds 2 and 4 on a new local model,
// local_model.hpp), while each start gains on the point it began from,
// within kStartLimit starts and its budget of evaluations (RunBudget,
// verdict.hpp: four times those of its first start); the run then ends at
// the best point it
// judged, and the verdict says why (-923, -928, -929). The final point's
// derivatives fill the problem's derivative table. A run that a failed
// evaluation ends keeps the best point that ran (kept_point.hpp): the
// model and the problem end there, in a run of the plant's own, and the
// message names the evaluation that failed and what it was.
//
// Constraints: the residual rows every driver reads (residual_rows.hpp):
// active constraints only, an equality for a lower bound at the equality
// mark, lower - c <= 0 and c - upper <= 0 for the finite sides.
//
// The solver's settings come as option lines of the NPSOL kind, each mapped
// in one place (SetOption).
#pragma once

#include "optimisation/derivatives.hpp"
#include "optimisation/kept_point.hpp"
#include "optimisation/local_model.hpp"
#include "optimisation/optimality.hpp"
#include "optimisation/problem.hpp"
#include "optimisation/residual_rows.hpp"
#include "optimisation/reverse_sqp.hpp"
#include "optimisation/verdict.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::flowsheet {
class ProcessModel;
}

namespace orv::optimisation {

// The solver's settings as the option lines set them.
struct NpsolSettings {
    double optimality_tolerance = 1e-3;   // its square: the run's tolerance where SetOptimalIteration gives none
    double feasibility_tolerance = 1e-3;  // of each constraint row, its units, at most (RowTolerances below it)
    double infinite_bound = 1e15;         // a bound at or beyond is none
    int derivative_level = 3;             // 3: the callbacks give every derivative
    std::vector<std::string> without_counterpart;  // lines recorded, nothing else
};

class NpsolDriver {
public:
    // Starts of the solver in one run: the first and those after a point
    // that failed the first-order test.
    static constexpr int kStartLimit = 10;

    NpsolDriver();
    ~NpsolDriver();
    NpsolDriver(const NpsolDriver&) = delete;
    NpsolDriver& operator=(const NpsolDriver&) = delete;

    static NpsolDriver* Instance();

    // One option line: the known ones change the settings, a line without
    // a counterpart here is recorded, an unknown line is a printed warning.
    void SetOption(std::string_view line);
    const NpsolSettings& Settings() const { return settings_; }

    // The whole optimisation from the problem's start point, leaving the
    // model and the problem at the final point. The option lines of the run
    // are set first, then `extra_options`. Refused with a message and
    // orv::FatalError: no free variable, bounds that cross, kind 4 over an
    // evaluator without derivatives (kind 4 takes the reduced model's
    // analytic derivatives from the evaluator). A failed evaluation stops
    // the solver: its status is thrown as orv::FatalError after the outcome
    // is stored.
    void Solve(int kind, OptimisationProblem& problem, PointEvaluator& evaluator,
               const std::vector<std::string>& extra_options = {});
    // The same over the flowsheet of the model, whose runs start at the
    // first section that holds a free variable.
    void Solve(int kind, OptimisationProblem& problem, flowsheet::ProcessModel& model);

    // The solver's outcome of the last Solve (code and type of the
    // minimiser error pair; type 0 without error).
    const SqpOutcome& Outcome() const { return outcome_; }
    // The verdict (verdict.hpp) on the last Solve from its outcome and the
    // problem's current values, which must be those of the final point.
    OptimisationVerdict Verdict(const OptimisationProblem& problem) const;
    // After a Solve that ended with a failed evaluation: whether the model
    // and the problem stand at the best point that ran (kept_point.hpp),
    // whose tables the run shows.
    bool KeptPointShown() const { return kept_point_; }
    // Flowsheet runs of the last Solve, and the solver's starts.
    int Evaluations() const { return evaluations_; }
    int Starts() const { return starts_; }

    // x into the problem, one evaluation; objective and constraint values
    // (all m) out. Returns the status.
    int EvaluateAt(int kind, std::span<const double> x, double& f, std::span<double> g);
    // Whether x moved from the last point by more than 1e-6; the model is
    // run in either case, so the answer is always true.
    bool PointMoved(std::span<const double> x);

    // The solver's callbacks.
    static double objfun(unsigned n, const double* x, double* grad, void* data);
    static void confun(unsigned m, double* result, unsigned n, const double* x, double* grad, void* data);
    static void equalities(unsigned m, double* result, unsigned n, const double* x, double* grad, void* data);

private:
    // Values and derivatives at a point.
    struct Point {
        FirstOrderPoint at;      // g all m; dg constraint j to variable i at j * n + i
        bool has_values = false;
        bool has_gradient = false;
        bool failed = false;     // a trial step the plant cannot run: the solver sees +inf
    };
    // Values (and derivatives when asked) at x into the point kept; false
    // when the solver is to stop.
    bool Provide(const double* x, bool gradient);
    bool Values(const double* x);
    bool Derivatives();
    void Rows(bool equalities, double* result, const double* x, double* grad);
    // One run of the solver from x; its NLopt result, x its final point.
    int Minimise(std::vector<double>& x, const std::vector<double>& lower, const std::vector<double>& upper);
    // The first-order test at the solver's final point x (judgement_), with
    // the values and derivatives it took there (rigorous ones on a local
    // model) and where a new start from it begins; false when an
    // evaluation failed. `from`: a first look, or at once a closer one.
    bool JudgeFinalPoint(const std::vector<double>& x, FirstOrderPoint& at, std::vector<double>& restart_at,
                         DerivativePurpose from = DerivativePurpose::kVerdict);
    // The final point's derivatives into the problem's df and dg (solver
    // units, active constraints only), or why there are none.
    void FillDerivativeTable(const FirstOrderPoint* at);
    // Stops the solver after a failed evaluation (its negative status).
    void Stop(int status);
    // The plant's values at x (every constraint's), for the best point that
    // ran.
    void NoteRan(std::span<const double> x, double f, std::span<const double> g);
    // After a failed evaluation (status_): the model and the problem to the
    // best point that ran, in a run of the plant's own; the message naming
    // what failed and where the tables stand, printed and kept as the
    // run's reason.
    std::string KeepBestPoint();
    // The one judge on the run's end at x, with its values f and g and the
    // derivatives there: where a point that ran beats it, the model and the
    // derivative table move to that point.
    void JudgeRunEnd(std::span<const double> x, double f, std::span<const double> g, const FirstOrderPoint* at);
    // Stops the solver for a reason of ours: a limit, unbounded, not finite.
    void StopFor(SqpOutcomeCode reason, std::string why);
    // The point's derivatives are finite numbers (else the solver stops).
    bool DerivativesFinite();
    void Trace(const char* format, double a, double b, double c, double d) const;

    OptimisationProblem* problem_ = nullptr;
    PointEvaluator* evaluator_ = nullptr;    // the given one (counted), or the local model over it
    std::unique_ptr<CountingEvaluator> counting_;
    std::unique_ptr<LocalModel> local_;      // kinds 2 and 4
    int kind_ = 1;
    int n_ = 0;
    int m_ = 0;
    int status_ = 0;
    SqpOutcomeCode stop_reason_ = SqpOutcomeCode::kStopped;  // kStopped: none of ours
    std::string stop_detail_;
    SqpPointLog seen_;
    int gradients_ = 0;
    int failed_trials_ = 0;  // failed trial steps since the last values had
    int gradient_limit_ = 50;
    int evaluations_ = 0;
    int starts_ = 0;
    double objective_factor_ = 1.0;          // the solver's objective is the caller's times this
    std::vector<ResidualRow> rows_;
    std::vector<double> row_tolerances_;     // each row's, constraint units
    int equality_rows_ = 0;
    Point point_;
    std::vector<double> last_point_;
    NpsolSettings settings_;
    SqpOutcome outcome_;
    FinalPointJudgement judgement_;          // of the final point
    std::vector<double> descent_;            // the failed test's descent path, from its point
    std::vector<double> region_;             // the move the next local model's region is about
    double tolerance_ = kDefaultRelativeTolerance;  // the run's relative tolerance of the objective
    DifferenceQuotients quotients_;
    void* opt_ = nullptr;
    std::exception_ptr failure_;
    KeptPoint kept_;                         // the best point that ran
    // The points judged whose test's move the plant ran (every trial ran
    // and held its rows): the judge's move_checked.
    std::vector<std::vector<double>> checked_moves_;
    // The judge's word on the run's end (JudgeEnd), once Solve has ended.
    std::optional<OptimisationVerdict> end_verdict_;
    bool kept_point_ = false;                // the model stands there after a failed Solve
    EvaluationInProgress evaluating_;        // what the evaluation in progress is
    // A start after a failed test at a point that has not run: the point
    // judged, where it begins instead when that point cannot run.
    std::vector<double> restart_from_;
    bool restart_failed_ = false;
};

} // namespace orv::optimisation
