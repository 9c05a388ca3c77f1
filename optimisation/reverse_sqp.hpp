// A constrained minimiser in reverse-communication form: the caller keeps
// the function values, the minimiser keeps its state between calls.
//
// The minimiser is NLopt's sequential quadratic programming method SLSQP
// (Kraft, 1988), which calls back for function values. It runs inside a
// Boost.Context fiber on the caller's thread: each callback hands the point
// it needs to the caller and suspends the fiber until the caller brings the
// values back through the next Step. No thread is created.
//
// The contract, word for word the one of a reverse-communication SQP code:
//   ido := 0; evaluate f, g at x; evaluate df, dg at x;
//   loop: Step(ido, x, f, g, df, dg);
//         ido 1: evaluate f and g at the new x, call again;
//         ido 2: evaluate df and dg at x (f and g there are already known),
//                call again;
//         ido 0: finished; x is the final point, outcome() says why.
// Calling Step with ido 0 again starts a new minimisation from x.
//
// The problem: minimise f(x) over n variables with lower <= x <= upper and
// m residual rows g(x), the first me of them equalities g_r = 0, the others
// inequalities g_r >= 0. df holds n derivatives; dg the m x n Jacobian in
// column order, element (row r, variable i) at i * m + r.
//
// One set of values is cached by the point (bit for bit), since the method
// asks for the objective and for the constraints separately at the same
// point.
//
// What it is handed is checked before the method sees it: a value that is
// not a finite number ends the minimisation at once (kNotFinite), an
// objective below -kSqpUnboundedObjective or a point asked for at or beyond
// +-kSqpNoBound ends it as unbounded; either way ido 0 hands back the best
// point so far, and no loop inside the method ever sees such a value. At
// the end the best point is judged against the rows' tolerances
// (JudgeSqpEnd).
#pragma once

#include "common/status_codes.hpp"
#include "optimisation/residual_rows.hpp"

#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::optimisation {

// Settings of a minimisation; 0 restores a default.
struct SqpSettings {
    static constexpr double kDefaultTolerance = 1e-6;
    static constexpr int kDefaultGradientLimit = 500;
    double relative_tolerance = 0.0;  // relative change of f that ends the run
    int line_search_limit = 0;        // value-only evaluations per iteration; 0: no limit
    int gradient_limit = 0;           // gradient requests per minimisation (iterations)
    // How far each residual row may fall short of 0 at a point the method
    // counts as feasible, in the row's units; rows beyond the list (and an
    // empty list) take kDefaultRowTolerance.
    static constexpr double kDefaultRowTolerance = kFallbackRowTolerance;
    std::vector<double> row_tolerances;
    // An objective whose magnitude at the first point of a minimisation
    // exceeds this bound is handed to the method divided by the square root
    // of that magnitude, values and derivatives alike, so that the method's
    // quadratic subproblems see derivatives of a moderate size; 0: never.
    // Reports, verdicts and limits speak the caller's own objective.
    double objective_scale_bound = 0.0;
};

// The scale bound of a plant's objective: per hour it runs to 1e5 and its
// derivatives to 1e4 per solver unit, where the method's subproblems lose
// the step to a bound a few 1e-4 away (SqpSettings::objective_scale_bound).
inline constexpr double kPlantObjectiveScaleBound = 1000.0;
// The factor the method's objective is the caller's times: 1 / sqrt(|f| s)
// of a first value f beyond the bound (0: never), s its ObjectiveScale
// (problem.hpp), else 1.
double SqpObjectiveFactor(double f, double bound);

// Outcome of the last minimisation: the method's result as an error code and
// type in the way of a numerical library's error handler. Type 0: no error
// (the minimisation converged and may be restarted); type 3 (warning) or 4
// (fatal) with a positive code: the run should end.
struct SqpOutcome {
    int code = 0;
    int type = 0;
    int nlopt_result = 0;    // the method's own result (nlopt_result)
    int iterations = 0;      // gradient requests answered
    int evaluations = 0;     // value requests answered
    std::string message;
};

// Outcome codes, the minimiser error codes of the status list
// (common/status_codes.hpp); each message defined once (sqp_outcome_text).
enum class SqpOutcomeCode : int {
    kConverged = status::minimiser::kConverged,                    // success, ftol, xtol or stopping value
    kIterationLimit = status::minimiser::kIterationLimit,          // the gradient-request limit was reached
    kLineSearchLimit = status::minimiser::kLineSearchLimit,        // a line search took too many evaluations
    kRoundoffLimited = status::minimiser::kRoundoffLimited,        // no further progress to working precision
    kFailure = status::minimiser::kFailure,                        // the method failed (singular subproblem, ...)
    kInvalidArguments = status::minimiser::kInvalidArguments,      // bounds that cross, too many equalities, ...
    kOutOfMemory = status::minimiser::kOutOfMemory,
    kStopped = status::minimiser::kStopped,                        // stopped by the caller
    kNoFeasiblePoint = status::minimiser::kNoFeasiblePoint,        // the final point breaks a row
    kUnbounded = status::minimiser::kUnbounded,                    // f or x ran away without bound
    kNotFinite = status::minimiser::kNotFinite,                    // a value handed in is not finite
    kToleranceNotReached = status::minimiser::kToleranceNotReached,  // best point short of the last iterate
};
const char* sqp_outcome_text(SqpOutcomeCode code);

// The error type of an outcome code: 0 converged (and the caller's own
// stop), 3 a warning (a limit, round-off, tolerance not reached), 4 a
// failure.
int SqpOutcomeType(SqpOutcomeCode code);

// Trial steps of one line search whose values could not be had, in a row,
// that the method shortens before the failure ends the run.
inline constexpr int kSqpFailedTrialLimit = 8;
// A bound at or beyond this magnitude is none (+-HUGE_VAL for the method).
inline constexpr double kSqpNoBound = 1.77e15;
// An objective below minus this is taken as falling without bound: the
// magnitude at which a bound counts as none.
inline constexpr double kSqpUnboundedObjective = kSqpNoBound;

// Whether a run has settled from one iterate to the next: the objective's
// change below the relative tolerance of their mean magnitude, and each
// coordinate's step below its square root (relative to the coordinate, at
// least 1), the test of Kraft's SLSQP. The method as NLopt runs it tests
// only after a line search; its drivers test at every new iterate whose
// predecessor and itself hold every row, so that a run of full steps ends
// as soon as it stops moving.
bool SqpIterateSettled(double f_previous, double f, std::span<const double> x_previous, std::span<const double> x,
                       double relative_tolerance);

// Whether a point has run away: a coordinate at or beyond +-kSqpNoBound.
// Returns the first such coordinate, or -1.
int RunawayCoordinate(std::span<const double> x);


// The verdict on the end of an SLSQP run from the points it saw. The method
// hands back its best point, which need not be its last iterate:
// - a best point that breaks a row is no feasible point;
// - a run the method calls converged, whose best point is not its last
//   iterate, whose last iterate broke a row and whose best objective lies
//   further from the last one than the figures the relative tolerance
//   stands for (its square root: the last step of a superlinear method
//   changes f by the square of its error), did not reach tolerance.
// A stop of ours (not finite, unbounded, a limit) stays as it is.
struct SqpEndPoints {
    bool solution_breaks = false;
    bool solution_is_last = true;
    bool last_breaks = false;
    double f_solution = 0.0;
    double f_last = 0.0;
};
SqpOutcomeCode JudgeSqpEnd(SqpOutcomeCode method, const SqpEndPoints& points, double relative_tolerance);

// The points an SLSQP run was handed values at, in order, for the verdict
// on its end.
class SqpPointLog {
public:
    void Clear() { seen_.clear(); }
    // The values at x: the objective, and whether a row breaks its tolerance.
    void Record(std::span<const double> x, double f, bool breaks);
    // JudgeSqpEnd for the method's outcome and the point it handed back;
    // the outcome as it is when that point was never handed values.
    // f_solution: the objective there, when known.
    SqpOutcomeCode Judge(SqpOutcomeCode method, std::span<const double> solution, double relative_tolerance,
                         double* f_solution = nullptr) const;

private:
    struct Seen {
        std::vector<double> x;
        double f = 0.0;
        bool breaks = false;
    };
    std::vector<Seen> seen_;
};

// The bound as NLopt takes it: at or beyond +-none, +-HUGE_VAL.
double SqpBound(double bound, double none = kSqpNoBound);

// The outcome code and error type of an NLopt result (nlopt_result). A
// forced stop is `stop_reason`: type 0 when that is kStopped (the caller's
// own abort), 3 for a limit.
struct SqpClass {
    SqpOutcomeCode code = SqpOutcomeCode::kConverged;
    int type = 0;
};
SqpClass ClassifyNloptResult(int result, SqpOutcomeCode stop_reason);

class ReverseSqp {
public:
    // Receives the report lines: one per iteration (iteration, f, worst
    // constraint violation, state) and the outcome, and warnings.
    using ReportSink = std::function<void(std::string_view line)>;

    ReverseSqp();
    // Ends a minimisation in progress cleanly (see Abort).
    ~ReverseSqp();
    ReverseSqp(const ReverseSqp&) = delete;
    ReverseSqp& operator=(const ReverseSqp&) = delete;

    // Shape and bounds of the next minimisation; aborts one in progress.
    // Bounds beyond +-kSqpNoBound are none.
    void Configure(int n, int m, int me, std::span<const double> lower, std::span<const double> upper,
                   const SqpSettings& settings);
    void SetReport(ReportSink sink) { report_ = std::move(sink); }

    // One reverse-communication step (contract above). x holds n values, g
    // m, df n and dg m x n; only the values the last ido asked for are read.
    void Step(int& ido, std::span<double> x, double f, std::span<const double> g, std::span<const double> df,
              std::span<const double> dg);

    // The values at the requested point (ido 1) could not be had: the
    // plant cannot run there. A trial step of a line search (any point the
    // method asks for after its first iterate) is a step too long: the
    // method is handed an infinite objective there, shortens the step
    // towards its last iterate and asks again (ido 1), or ends (ido 0).
    // False, with nothing changed, for the start point, for any request but
    // values, and after kSqpFailedTrialLimit failed trials in a row: the
    // caller's failure stands.
    bool RejectTrial(int& ido, std::span<double> x);
    // Ends a suspended minimisation: the waiting callback is answered with a
    // forced stop and the fiber runs to its end. Nothing happens when none is
    // in progress.
    void Abort();

    bool Running() const;
    const SqpOutcome& outcome() const { return outcome_; }
    // The relative tolerance of the minimisations, its default in place of 0.
    double Tolerance() const { return settings_.relative_tolerance; }

private:
    struct Fiber;  // the Boost.Context fiber and its stack, kept out of this header

    // One set of values at a point.
    struct Cached {
        std::vector<double> x;
        double f = 0.0;
        std::vector<double> g;
        std::vector<double> df;
        std::vector<double> dg;   // column order, as the caller gives it
        bool has_values = false;
        bool has_gradient = false;
        bool counted = false;     // counted as an iteration
        bool failed = false;      // no values to be had there: the method sees +inf
    };

    // What the fiber waits for.
    struct Request {
        std::vector<double> x;
        bool gradient = false;
    };

    // Runs in the fiber: the whole minimisation.
    void Solve();
    // The callbacks' common part: makes sure the cache holds the values (and
    // the gradient when asked) at x, suspending the fiber until it does.
    // Returns false when the minimisation is to stop.
    bool Provide(const double* x, bool gradient);
    // Hands x to the caller and suspends until the cache holds what was
    // asked; false when the minimisation is to stop.
    bool Await(const double* x, bool gradient);
    // Resumes the fiber until it asks for something the cache lacks or ends;
    // sets ido and x for the caller.
    void Resume(int& ido, std::span<double> x);
    void Finish(int result);
    // Ends the minimisation for a reason of ours (not finite, unbounded):
    // the method is stopped, ido := 0 and x := the best point so far.
    void EndWith(SqpOutcomeCode code, const std::string& why, int& ido, std::span<double> x);
    // Why the values handed in cannot go to the method (an empty why when
    // they can): a value that is not finite, an objective without bound.
    struct Refusal {
        SqpOutcomeCode code = SqpOutcomeCode::kConverged;
        std::string why;
    };
    Refusal RefuseValues(double f, std::span<const double> g, bool values, std::span<const double> df,
                         std::span<const double> dg, bool gradient) const;
    // Records the values at the cached point for the verdict.
    void Remember();
    void Report(const std::string& line) const;
    bool SameAsCached(const double* x) const;

    static double Objective(unsigned n, const double* x, double* grad, void* data);
    static void Equalities(unsigned m, double* result, unsigned n, const double* x, double* grad, void* data);
    static void Inequalities(unsigned m, double* result, unsigned n, const double* x, double* grad,
                             void* data);
    void Rows(int first, int count, double* result, const double* x, double* grad);

    int n_ = 0;
    int m_ = 0;
    int me_ = 0;
    std::vector<double> lower_;
    std::vector<double> upper_;
    SqpSettings settings_;
    std::vector<double> start_;
    std::vector<double> solution_;
    double solution_f_ = 0.0;

    Cached cache_;
    bool cache_breaks_ = false;  // the cached values break a row
    // The last iterate (a point whose gradient the method asked for).
    struct Iterate {
        bool known = false;
        double f = 0.0;
        bool breaks = false;
        std::vector<double> x;
    };
    Iterate last_iterate_;
    // The method's objective is the caller's times this factor, fixed by
    // the first value of a minimisation (SqpSettings::objective_scale_bound).
    double objective_factor_ = 1.0;
    bool objective_factor_fixed_ = false;
    SqpPointLog seen_;         // every point with values in this minimisation
    std::string stop_detail_;  // why we stopped the method, for the outcome's message
    Request request_;
    bool waiting_ = false;     // the fiber is suspended in a callback
    bool abort_ = false;       // answer the waiting callback with a forced stop
    int line_search_count_ = 0;
    int failed_trials_ = 0;    // failed trial steps since the last values had
    SqpOutcome outcome_;
    void* opt_ = nullptr;      // nlopt_opt of the minimisation in progress
    ReportSink report_;
    std::unique_ptr<Fiber> fiber_;
};

} // namespace orv::optimisation
