// Difference quotients of the objective and the constraints: where their
// points lie, the curvature three points give, and a whole set of
// derivatives at a point through an evaluator.
//
// The points stay inside the variable's bounds: at a bound the quotient is
// one-sided, towards the inside, so that no run sees a value the bounds
// forbid (a split fraction of 0, a temperature past a physical limit). A
// difference run aims its recycle loop at the loop's tolerance times the
// step (PointEvaluator::SetDifferenceStep): a loop error is divided by the
// step.
#pragma once

#include "optimisation/imsl_optimizer.hpp"
#include "optimisation/optimality.hpp"

#include <functional>
#include <span>

namespace orv::optimisation {

// The two points of a quotient at x with increment h, minus <= x <= plus,
// minus < plus. Central: x -+ h, each cut at its bound, and at x itself
// where the bound is within 1 % of h; forward: x and x + h, or x - h and x
// where x + h passes the upper bound. A point outside its bounds, or bounds
// that leave no room, keeps the plain points.
struct DifferencePoints {
    double minus = 0.0;
    double plus = 0.0;
};
DifferencePoints PointsInsideBounds(double x, double h, double lower, double upper, bool central);

// The second derivative at x0 of the parabola through the three points;
// NaN unless xm < x0 < xp.
double SecondDifference(double fm, double f0, double fp, double xm, double x0, double xp);

// One evaluation at x: the objective and every constraint's value (g
// holds m); 0 or the negative status of a failed evaluation.
using Evaluation = std::function<int(std::span<const double> x, double& f, std::span<double> g)>;
// The evaluation of `kind` through the evaluator into the problem.
Evaluation EvaluationOf(PointEvaluator& evaluator, int kind, OptimisationProblem& problem);

// point := x with the values there; 0 or the negative status.
int ValuesAt(const Evaluation& evaluate, int m, std::span<const double> x, FirstOrderPoint& point);

// The point's df, dg (every constraint, j * n + i) and curvature at
// point.x by quotients of evaluations with the steps (solver units), from
// point.f and point.g, which must be the values at point.x. The evaluator's
// loop aims at its tolerance times each step. Returns 0 or the negative
// status of a failed evaluation.
int DifferenceDerivatives(const Evaluation& evaluate, PointEvaluator& evaluator, const OptimisationProblem& problem,
                          std::span<const double> steps, FirstOrderPoint& point);

} // namespace orv::optimisation
