// The pass-wise minimiser driver: a constrained minimisation of the
// optimisation problem that advances by one minimiser iteration per pass of
// the calculation driver, so that the client sees the run between passes;
// the finite-difference gradients it needs, the sensitivities of objective
// and constraints, the final derivatives and the iteration history.
//
// The minimiser is ReverseSqp (reverse communication over NLopt's SLSQP).
// Each evaluation runs the flowsheet in the evaluation kind's pass mode
// (1 rigorous, 2 response surface, 3 refit) and evaluates the problem; kind
// 4 evaluates the reduced quadratic model (reduced_model.hpp) instead, whose
// derivatives are analytic, and after each pass brings the model's
// variables to the minimiser's point, so that the result tables and the
// closing rigorous run of the calculation show it.
//
// The run starts inside the bounds and ends when the minimiser has finished,
// converged or not. A minimiser that says converged must have its point
// pass the first-order test (optimality.hpp) with derivatives accurate
// enough to judge it, their error counted (derivatives.hpp): taken there
// for the test, rigorous ones under kinds 2 and 4. Where the test fails
// the run has not finished: the next pass starts the minimiser again from
// its point with its derivatives refreshed there, under kinds 2 and 4 on
// a new local model (local_model.hpp). A start that gains nothing on the
// point it started from cannot go on, and neither can a run past its
// budget (RunBudget, verdict.hpp: four times the evaluations of its first
// start, a plain minimisation of the same problem) or kStartLimit starts;
// the run then
// ends at the best point it found, which the tables show. Its outcome is
// judged on the point the tables show (Verdict, verdict.hpp). A run that a
// failed evaluation ends keeps the best point that ran (kept_point.hpp),
// whose tables it shows beside the failure.
//
// Derivatives: difference quotients of the run's DifferenceQuotients
// (derivatives.hpp), whose points stay inside the bounds and whose runs
// aim the recycle loop at its tolerance times the step.
//
// Residual rows: those of residual_rows.hpp, equality rows first.
//
// Derivative layouts: df per solver variable; the residual Jacobian DG
// column by column, row r of variable i at i * M + r; constraint
// derivatives (sensitivities and final derivatives) constraint by
// constraint, constraint j of the table to variable i at j * n + i, with 0
// for an inactive constraint.
#pragma once

#include "common/status_codes.hpp"
#include "optimisation/derivatives.hpp"
#include "optimisation/kept_point.hpp"
#include "optimisation/optimality.hpp"
#include "optimisation/problem.hpp"
#include "optimisation/residual_rows.hpp"
#include "optimisation/reverse_sqp.hpp"
#include "optimisation/verdict.hpp"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::flowsheet {
class ProcessModel;
}

namespace orv::optimisation {

class ReModel;
class LocalModel;            // local_model.hpp
struct OptimisationVerdict;  // verdict.hpp
struct FinalPointJudgement;  // verdict.hpp

// Status codes of the driver's own refusals; the model's negative codes
// pass through unchanged.
inline constexpr int kNoFreeVariables = status::kNoFreeVariables;      // nothing to optimise
inline constexpr int kBoundsCross = status::kBoundsCross;              // a lower bound above its upper bound
inline constexpr int kBadIncrement = status::kBadIncrement;            // an increment that is not positive
inline constexpr int kGradientFailed = status::kGradientFailed;        // no difference quotient


// Derivatives of the reduced model at x: df per variable and the constraint
// derivatives by constraint (j * n + i). Returns 0 or a negative status.
using ReducedDerivatives =
    std::function<int(std::span<const double> x, std::span<double> df, std::span<double> dg)>;

class ImslOptimizer {
public:
    // History ring size and the pass-wise gradient-request limit.
    static constexpr int kIterationLimit = 500;
    // Starts of the minimiser in one run: the first and those after a point
    // that failed the first-order test.
    static constexpr int kStartLimit = 10;

    ImslOptimizer();
    ~ImslOptimizer();
    ImslOptimizer(const ImslOptimizer&) = delete;
    ImslOptimizer& operator=(const ImslOptimizer&) = delete;

    // The instance the callback evaluation reaches (the last constructed).
    static ImslOptimizer* Instance();

    void SetPrintMode(int print_flag) { print_flag_ = print_flag; }
    // Report flag and the minimiser's message channel (0: none open).
    void SetReport(int flag, int channel) {
        report_flag_ = flag;
        channel_ = channel;
    }

    // Sets up a pass-wise run from the problem's start point. Refused with a
    // message and orv::FatalError (kNoFreeVariables, kBoundsCross,
    // kBadIncrement): no free variable, bounds that cross, an increment that
    // is not a positive number. The evaluator must outlive the run.
    void Initialise(int kind, int robust, int local, int derivation_mode, OptimisationProblem& problem,
                    PointEvaluator& evaluator);
    // The same over the flowsheet of the model; kind 4 evaluates the fitted
    // reduced model (refused with kReducedModelMissing without one).
    void Initialise(int kind, int robust, int local, int derivation_mode, OptimisationProblem& problem,
                    flowsheet::ProcessModel& model, const ReModel* reduced = nullptr);
    // Ends a minimisation in progress; the next Iterate needs a new
    // Initialise.
    void Stop();

    // One minimiser iteration: evaluations and gradients until the minimiser
    // asks for gradients or finishes, then an evaluation at its point (tag
    // -2) unless the model's last run was there. The first pass clamps the
    // start into the bounds before it evaluates. error[0], error[1]: the
    // minimiser's error code and type, both 0 unless it finished with a
    // failure or a warning, or a failed evaluation stopped it (negative
    // status: code 7, type 4). A minimiser that converged has its point judged
    // (first-order test) in the same pass; a point that fails starts it
    // again at the next pass where the run can go on. Once the run has
    // finished (Finished()), a further Iterate evaluates nothing and gives
    // its outcome again.
    void Iterate(int& status, std::array<int, 2>& error);
    // The verdict (verdict.hpp) on the run this driver set up, from the
    // minimiser's outcome and the problem's current values: call it once
    // the run has finished and the tables' point is evaluated. After
    // ComputeSensitivities, theirs: -935 where a slope could not be given to
    // 0.5 %, naming it.
    OptimisationVerdict Verdict() const;
    // Final derivatives at X into the problem's df and dg (constraint by
    // constraint): the rigorous ones of the first-order test under kinds 2
    // and 4, those of the minimiser's last gradient when it was taken at X;
    // then a last evaluation (tag -3) unless the model's last run was at X;
    // the derivatives-available flag. Does nothing when the status is
    // negative or when this driver did not set up the problem's current
    // build.
    void Finish(int& status);

    // Finite-difference gradient of f (df, n) and Jacobian of the residual
    // rows (DG, M x n) at x; history rows with the gradient columns.
    void ComputeGradients(int kind, std::span<const double> x, std::span<double> df, std::span<double> DG,
                          int& status);
    // Derivatives per model unit at x: df (n) and the constraint derivatives
    // dg (constraint by constraint, all m constraints, 0 for inactive ones);
    // kind 4 from the reduced model's analytic derivatives. Each quotient is
    // checked over halved steps (derivatives.hpp); a slope that does not
    // settle to 0.5 % is said, and the run's verdict (Verdict) names the
    // first. The model is left evaluated at x.
    void ComputeSensitivities(int kind, std::span<const double> x, std::span<double> df, std::span<double> dg,
                              int& status);

    // One evaluation with a history row with the current evaluation tag.
    void EvaluateWithHistory(int kind, std::span<const double> x, double& f, std::span<double> residuals,
                             int& status);
    // The same without history and timing, for any problem and evaluator.
    static void EvaluatePoint(int kind, int n, int m, std::span<const double> x, double& f,
                              std::span<double> residuals, OptimisationProblem& problem, PointEvaluator& evaluator,
                              int& status);
    // The same returning the objective-term values; no history.
    void EvaluateWithTerms(int kind, std::span<const double> x, double& f, std::span<double> term_values,
                           int& status);

    // Residual bookkeeping over the problem set up.
    int CountBoundRows() const { return static_cast<int>(rows_.size()); }
    int CountEqualities() const { return equality_rows_; }
    void MakeResiduals(std::span<double> residuals) const;
    void BuildActiveList();
    void CopyActiveValues(std::span<double> values) const;
    int ActiveCount() const { return static_cast<int>(active_.size()); }

    // Slope at x0 of the parabola through (x-, f-), (x0, f0), (x+, f+).
    // Returns false, with a message and slope untouched, when two points
    // coincide.
    static bool ParabolaSlope(double& slope, double f0, double fm, double fp, double x0, double xm, double xp);

    // Gradient and residual Jacobian (rows x n) at x from the reduced model's
    // derivatives, in the residual rows' order.
    void ReducedJacobian(int n, int rows, std::span<const double> x, std::span<double> df, std::span<double> DG,
                         const ReducedDerivatives& derivatives, int& status) const;

    // A whole minimisation in one call, printing on standard output: DN0ONF
    // style, the pass limit as iteration limit.
    void Minimise(int kind, int robust, int local, OptimisationProblem& problem, PointEvaluator& evaluator,
                  int& status);
    // A whole minimisation in one call through the callback evaluation.
    void MinimiseWithCallback(int kind, OptimisationProblem& problem, PointEvaluator& evaluator);
    // The callback's evaluation: EvaluatePoint with the instance's kind.
    static void EvaluateCallback(int m, int me, int n, const double* x, const int* active, double& f, double* g);

    // State between passes, for the report and the tests.
    int ido() const { return ido_; }
    // The run has finished: its minimiser failed, or converged at a point
    // that passed the first-order test or from which no start can go on; a
    // later Iterate starts nothing new.
    bool Finished() const { return problem_ != nullptr && finished_; }
    // The minimiser's starts in this run.
    int Starts() const { return starts_; }
    // After an Iterate or Finish that a failed evaluation stopped: whether
    // the model and the problem stand at the best point that ran
    // (kept_point.hpp), whose tables the run shows.
    bool KeptPointShown() const { return kept_point_; }
    std::span<const double> X() const { return {x_.data(), static_cast<std::size_t>(n_)}; }
    double FValue() const { return fvalue_; }
    const SqpOutcome& Outcome() const { return sqp_.outcome(); }
    void SetEvaluationTag(int tag) { tag_ = tag; }

    // The run's evaluations so far (flowsheet runs, or evaluations of the
    // reduced model), which its budget counts.
    int Runs() const { return counting_ ? counting_->Count() : 0; }

private:
    // A point the first-order test judged: its objective, how far it
    // breaks its rows (Breach), the test's judgement and the tolerance T
    // there.
    struct JudgedPoint {
        std::vector<double> x;
        double f = 0.0;
        double breach = 0.0;
        bool known = false;
        FinalPointJudgement judgement;
        double tolerance = 0.0;
        bool Better(const JudgedPoint& other) const;  // BetterPoint
    };

    // The minimiser's settings for the rows: the relative tolerance, the
    // limits, the plant's objective scale bound and the rows' tolerances.
    static SqpSettings Settings(const std::vector<ResidualRow>& rows, double tolerance, int line_search_limit,
                                int gradient_limit);

    // The difference quotients at x for their purpose (derivatives.hpp),
    // each run with its history row (tags 0 at x, k for variable k); the
    // point's values at x where the model's last run was there. DG: the
    // residual Jacobian, when asked; history_columns: each variable's
    // quotients in the last history row of its runs.
    void Quotients(int kind, std::span<const double> x, DerivativePurpose purpose, bool history_columns,
                   std::span<double> DG, FirstOrderPoint& point, int& status);
    // The evaluator's analytic derivatives as the reduced Jacobian takes them.
    ReducedDerivatives AnalyticDerivatives() const;
    // The analytic derivatives at x into df and the active constraints' dg
    // (constraint by constraint, 0 for inactive ones).
    void ReducedDifferences(std::span<const double> x, std::span<double> df, std::span<double> dg, int& status) const;
    // The work of one Iterate on a run that has not finished.
    void Pass(int& status);
    // The start point into the bounds, with a warning for each variable
    // moved.
    void ClampStart();
    // Whether the model's last run was at x (bit for bit) in that kind: the
    // values of x are at hand without a run.
    bool ModelAt(std::span<const double> x, int kind) const;
    // The pass's evaluation at X with the tag, unless the model is there.
    void EvaluateAtX(std::span<double> x, int tag, int& status);
    // The minimiser's gradients at x: df, DG and the constraints' dg,
    // kept by the point (one taken there before is used again).
    void Gradients(std::span<double> x, std::span<double> df, int& status);
    const FirstOrderPoint* GradientAt(std::span<const double> x) const;
    // The first-order test at the minimiser's converged point x: judgement_
    // holds its message, empty when the point passed. `from`: a first look,
    // or at once a closer one.
    void JudgeFinalPoint(std::span<const double> x, int& status,
                         DerivativePurpose from = DerivativePurpose::kVerdict);
    // A new start from the point judged last after a failed test, on a new
    // local model under kinds 2 and 4; false when the run cannot go on (its
    // budget spent, its starts used up, the point no better than the one
    // the start began from, or the test undecided).
    bool GoOn(int& status);
    // restart_at_ := a better point along the test's descent path where one
    // is found (the path's end, else a quarter of it; better says so,
    // conclusive whether every trial ran and held its rows, so that the
    // plant has answered along the path). A trial that fails is no better
    // point; returns 0.
    int BetterPointAlongDescent(bool& better, bool& conclusive);
    // The values at a trial point off the minimiser's path (rigorous ones
    // under kinds 2 and 4): 0, or the status of a failed run, which is
    // said to leave the run going.
    int TrialValues(std::span<const double> x, double& f, std::span<double> g);
    // Sets up rows, active list and minimiser for the problem.
    void SetUp(int kind, int derivation_mode, OptimisationProblem& problem, PointEvaluator& evaluator);
    void Message(std::string_view line) const;
    // The plant's values at x (every constraint's), for the best point that
    // ran.
    void NoteRan(std::span<const double> x, double f, std::span<const double> g);
    // After a failed evaluation (its status): the model and the problem to
    // the best point that ran, in a run of the plant's own; the message
    // naming what failed and where the tables stand, printed and kept as
    // the run's reason.
    void KeepBestPoint(int status);
    // The one judge on the finished run's end at X, the model there: where a
    // point that ran beats it, X and the model move to that point.
    void JudgeRunEnd(int& status);
    void PrintPoint() const;

    OptimisationProblem* problem_ = nullptr;
    PointEvaluator* evaluator_ = nullptr;
    std::unique_ptr<CountingEvaluator> counting_;  // the evaluator given, counted
    std::unique_ptr<FlowsheetEvaluator> flowsheet_evaluator_;
    std::unique_ptr<PointEvaluator> reduced_evaluator_;
    int print_flag_ = 0;
    int report_flag_ = 0;
    int channel_ = 0;
    int kind_ = 1;
    int robust_ = 1;
    int derivation_mode_ = 1;
    int callback_status_ = 0;
    int ido_ = 0;
    int passes_ = 0;           // passes made since the set-up
    bool finished_ = false;    // the minimiser has finished in this run
    std::vector<double> last_point_;      // the model's last run (kinds 1 to 3), empty when unknown
    int last_kind_ = 0;
    // The gradients of this run's iterates (kinds 1 to 3): the final point
    // is one of them. dg constraint by constraint, as the problem holds them.
    std::vector<FirstOrderPoint> gradients_;
    std::unique_ptr<LocalModel> local_;   // kinds 2 and 4: the evaluator the minimiser sees
    std::unique_ptr<FirstOrderPoint> rigorous_;  // kinds 2 and 4: rigorous values at the last point judged
    DifferenceQuotients quotients_;
    FinalPointJudgement judgement_;       // of the final point
    int starts_ = 0;
    int first_start_runs_ = 0;            // the evaluations of the first start
    int budget_from_ = 0;                 // the evaluations before the plant's runs took over, 0 none
    JudgedPoint verdict_;                 // the point judged last
    JudgedPoint restarted_from_;          // where the current start began after a failed test
    JudgedPoint best_;                    // the best point judged
    std::vector<double> restart_at_;      // where a start after a failed test begins
    std::vector<double> descent_step_;    // the failed test's descent path, from the point judged
    FirstOrderPoint judged_;              // the values and derivatives the test took last
    std::vector<double> region_step_;     // the move the next local model's region is about
    bool judge_at_restart_ = false;       // GoOn found a better point to judge at once
    bool judging_restored_ = false;       // that point is the last start's end brought back onto its rows
    bool judged_by_test_ = false;   // the plant's test judged a minimisation that did not converge
    bool sensitivities_ = false;          // the run computed sensitivities
    OptimisationVerdict sensitivity_verdict_;  // theirs
    int n_ = 0;
    int equality_rows_ = 0;
    long generation_ = -1;   // the problem build this driver set up
    std::vector<ResidualRow> rows_;
    std::vector<int> active_;   // table indices of the active constraints
    std::array<double, OptimisationProblem::kCapacity> lower_{};
    std::array<double, OptimisationProblem::kCapacity> upper_{};
    std::array<double, OptimisationProblem::kCapacity> x_{};
    double fvalue_ = 0.0;
    std::vector<double> g_;    // residual rows at X
    std::array<double, OptimisationProblem::kCapacity> df_{};
    std::vector<double> dg_;   // residual Jacobian at X
    std::chrono::steady_clock::time_point start_;
    int elapsed_ = 0;
    int tag_ = -1;
    int ring_position_ = 0;
    int last_row_ = -1;        // history row written last, -1 none
    ReverseSqp sqp_;
    KeptPoint kept_;                      // the best point that ran
    // The points judged whose test's move the plant ran (every trial ran
    // and held its rows): the judge's move_checked.
    std::vector<std::vector<double>> checked_moves_;
    // The judge's word on the run's end (JudgeEnd), once it has finished.
    std::optional<OptimisationVerdict> end_verdict_;
    bool kept_point_ = false;             // the model stands there after a failed pass
    EvaluationInProgress evaluating_;     // what the evaluation in progress is
};

} // namespace orv::optimisation
