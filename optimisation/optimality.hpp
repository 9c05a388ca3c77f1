// First-order optimality at the point an optimisation ends: whether a move
// from it that keeps every active bound and constraint would still lower
// the objective by more than the run's tolerance. "Converged" is a claim
// about that point, judged with the derivatives the run has there.
//
// In solver units. The multipliers of the active bounds and residual rows
// come from non-negative least squares (Lawson & Hanson, "Solving Least
// Squares Problems", 1974, ch. 23), equality rows free: the objective's
// gradient less its best such combination of the active gradients is the
// projected gradient d. Along -d, the steepest first-order descent that
// keeps the active rows and bounds, the objective falls at |d|^2; a
// multiplier of the wrong sign shows as -d leaving its bound or row.
//
// The gain still to be had is the largest decrease of a quadratic model
// along the projected path from the point (the generalised Cauchy point of
// bound-constrained methods): each segment follows -d at the model's
// gradient there, up to the model's minimum on it, or to the first bound,
// inactive row (linearised) or end of a variable's linear model it meets
// (one increment, or the distance to a kink its slope holds to), which is
// held from then on. The model's curvature along each variable is
// the Lagrangian's: the objective's, less each active row's times its
// multiplier, so that a move along an active curved constraint counts what
// keeping to it costs (without it a true optimum on a curved constraint
// showed a gain that grew with the distance to its far bounds). Each takes
// the second differences the quotients give (three points); a variable
// without curvature is trusted over one difference increment.
//
// Each variable is measured in units of 1 / sqrt of that curvature where it
// has one, so that the path's steepest descent is the Newton step of the
// model (each variable's own curvature, no cross terms) and a badly scaled
// variable shows its gain as well as the others.
//
// The derivatives' error is counted (derivatives.hpp): the path is taken
// twice, once with each slope as small as its error allows (the least the
// point can gain) and once as large (the most; a slope at a bound that the
// error could turn inward turned), a row's gradient error weighing in by
// its multiplier. The point fails where even its least gain exceeds the
// run's tolerance T = tolerance x (1 + |f|), passes where its most gain is
// within it (so that no point that passes is short by more than T), and
// is undecided between: its derivatives are not accurate enough to say.
#pragma once

#include "optimisation/problem.hpp"
#include "optimisation/residual_rows.hpp"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace orv::optimisation {

// The values and derivatives at a point, as a run has them.
struct FirstOrderPoint {
    std::vector<double> x;          // solver units
    double f = 0.0;                 // objective per hour
    std::vector<double> g;          // every constraint's value
    std::vector<double> df;         // per variable
    std::vector<double> dg;         // constraint j to variable i at j * n + i
    std::vector<double> curvature;  // d2f/dx2 per variable, NaN where the run has none
    // d2g/dx2, constraint j to variable i at j * n + i, NaN where the run
    // has none; empty: none at all.
    std::vector<double> g_curvature;
    // Bounds on the errors of df and dg (same layouts); empty: taken as 0
    // (analytic derivatives).
    std::vector<double> df_error;
    std::vector<double> dg_error;
    // How far each variable's slope holds where a kink lies that near
    // without a curvature (NaN there): its linear model ends there instead
    // of one increment on; empty, or infinite for a variable: none.
    std::vector<double> reach;
    // Sized for n variables and m constraints; the functions below refuse a
    // point that is not (std::invalid_argument).
    bool Holds(int n, int m) const;
};

struct Optimality {
    bool holds = true;
    double gain = 0.0;          // objective per hour; infinite when nothing limits the descent
    double tolerance = 0.0;     // T: relative tolerance x (1 + |f|)
    double most_gain = 0.0;     // the gain with each slope as large as its error allows
    std::vector<double> descent;  // each variable's -d where the path first moves it, solver units
    int variable = -1;          // the variable whose move along the path gains most
    int leaves_bound = 0;       // -1 / +1: it leaves its lower / upper bound (multiplier of the wrong sign)
    int leaves_row = -1;        // a residual row the descent leaves (multiplier of the wrong sign), -1 none
    int breaks_row = -1;        // a residual row the point breaks beyond its tolerance, -1 none
    // The least gain is within the tolerance but the most is not: the
    // derivatives' error leaves the point undecided.
    bool undecided = false;
    // The variable whose slope error gives the most of that gain: the
    // largest share k of its error in the slope sqrt(2 f'' T) that gains T.
    int least_accurate = -1;
    double error_share = 0.0;
    std::vector<double> step;   // the path's move from the point, solver units
};

// The run's relative tolerance of the objective: SetOptimalIteration's third
// number, or `fallback` where it gives none. Every driver and model mode
// judges its final point against it.
inline constexpr double kDefaultRelativeTolerance = 1e-6;
double RunTolerance(const OptimisationProblem& problem, double fallback = kDefaultRelativeTolerance);

// The test at the point for the problem's variables (bounds and increments,
// solver units) and residual rows; a row is active within its tolerance
// (row_tolerances, constraint units), a bound within 1e-9 of its size. A
// point that breaks a row beyond its tolerance is no optimum either (the
// worst row, relative to its tolerance).
Optimality JudgeOptimality(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                           std::span<const double> row_tolerances, const FirstOrderPoint& point,
                           double relative_tolerance);

// The least move from a point that breaks rows (Optimality::breaks_row)
// to where their linear models are met, inside the bounds: the minimum-norm
// solution of the broken rows' linearisation, with each variable the move
// would take past a bound held there. The point itself where nothing
// breaks, or no move can be found.
std::vector<double> RestoredPoint(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                                  std::span<const double> row_tolerances, const FirstOrderPoint& point);


// The values at trial.x and, where they break a row, at the point the
// judged point's derivatives bring them back onto the rows (RestoredPoint,
// twice at most): 0 with trial.x, f and g those of a point whose rows
// hold, 1 where the rows still break, or the negative status of a failed
// evaluation. `evaluate` gives the objective and every constraint at a
// point.
using PointValues = std::function<int(std::span<const double> x, double& f, std::span<double> g)>;
int ValuesOnRows(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                 std::span<const double> row_tolerances, const FirstOrderPoint& judged, FirstOrderPoint& trial,
                 const PointValues& evaluate);

// A point better than the judged one by more than a quarter of its
// tolerance T (and holding every row), along the descent path `step` the
// test found from it: the path's end, else a quarter of it (and, where the
// plant ran at either and lost, shorter moves by quarters while their
// first-order gain is four times a quarter of T), each within the
// variables' bounds and, where its move breaks rows, brought back onto them
// (RestoredPoint with the derivatives at the judged point, twice at most).
// `evaluate` gives the objective and every constraint at a point (0, or a
// negative status: no better point there). Empty when none is found.
// `inconclusive`, where given, counts the trials that tell nothing of the
// plant along the path: those it could not run, and those whose broken
// rows could not be brought back (a point off an equality is no evidence
// that the path gains nothing).
std::vector<double> BetterPointAlong(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                                     std::span<const double> row_tolerances, const FirstOrderPoint& judged,
                                     std::span<const double> step, double tolerance, const PointValues& evaluate,
                                     int* inconclusive = nullptr);

// "The optimisation did not reach an optimum: lowering Gas-splitter from
// 0.8279 (4.9 kNOK/d per unit) would lower the objective by 1.6 kNOK/d
// more, above its tolerance 0.0019 kNOK/d", or the row its point breaks, in
// the statements' units; empty when the test held. An undecided point's
// advice names the loop's tolerance (SetModelIteration) only on a plant
// with a recycle loop (has_loop), where it sets the runs' accuracy.
std::string NotOptimalMessage(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                              const FirstOrderPoint& point, const Optimality& optimality, bool has_loop = false);

// Min |A lambda - b| over lambda with lambda_j >= 0 for every column not
// marked free (Lawson & Hanson's active-set method); A n x k, column order.
std::vector<double> NonNegativeLeastSquares(int n, int k, std::span<const double> A, std::span<const double> b,
                                            const std::vector<bool>& free);

} // namespace orv::optimisation
