/*
 * Difference quotients that stay within bounds. PointsInsideBounds places each variable's two
 * points, and DifferenceDerivatives runs the evaluation from EvaluationOf at them.
 * SecondDifference takes the curvature from the two points and the centre. The centre's values
 * must already be in the point, for example from ValuesAt, because a side that falls at x reuses
 * them instead of running again.
 */
#include "optimisation/differences.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orv::optimisation {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

} // namespace

DifferencePoints PointsInsideBounds(double x, double h, double lower, double upper, bool central) {
    const DifferencePoints plain = central ? DifferencePoints{x - h, x + h} : DifferencePoints{x, x + h};
    // A point outside its bounds, or bounds with no room between them, keeps the plain points.
    if (!(lower <= x && x <= upper && lower < upper)) return plain;
    // A side cut to almost nothing is taken at x itself: a quotient over a
    // sliver of the step is noise.
    const double sliver = 0.01 * h;
    // For example, with x = 5, h = 1 and bounds 0 and 5.005, the upper side lies within 0.01 of x,
    // so the central points are {4, 5}.
    const auto down = [&] { return x - lower < sliver ? x : std::max(x - h, lower); };
    const auto up = [&] { return upper - x < sliver ? x : std::min(x + h, upper); };
    if (central) return {down(), up()};
    // A forward quotient moves to the lower side only when x + h passes the upper bound.
    if (upper - x >= h) return plain;
    return {down(), x};
}

double SecondDifference(double fm, double f0, double fp, double xm, double x0, double xp) {
    if (!(xm < x0 && x0 < xp)) return std::numeric_limits<double>::quiet_NaN();
    // Twice the change of the one-sided slopes, over the whole span: f = x^2 at 0, 1 and 2 gives 2
    // (3 - 1) / 2 = 2.
    return 2.0 * ((fp - f0) / (xp - x0) - (f0 - fm) / (x0 - xm)) / (xp - xm);
}

Evaluation EvaluationOf(PointEvaluator& evaluator, int kind, OptimisationProblem& problem) {
    return [&evaluator, kind, &problem](std::span<const double> x, double& f, std::span<double> g) {
        // The evaluator writes into problem; f and the first g.size() constraint values are copied
        // from there. On a negative status f and g are left as they were.
        const int status = evaluator.Evaluate(kind, x, problem);
        if (status < 0) return status;
        f = problem.f;
        for (std::size_t j = 0; j < g.size(); ++j) g[j] = problem.g[j];
        return 0;
    };
}

int ValuesAt(const Evaluation& evaluate, int m, std::span<const double> x, FirstOrderPoint& point) {
    point.x.assign(x.begin(), x.end());
    point.g.assign(At(m), 0.0);
    return evaluate(x, point.f, point.g);
}

int DifferenceDerivatives(const Evaluation& evaluate, PointEvaluator& evaluator, const OptimisationProblem& problem,
                          std::span<const double> steps, FirstOrderPoint& point) {
    const int n = static_cast<int>(point.x.size());
    const int m = static_cast<int>(point.g.size());
    point.df.assign(At(n), 0.0);
    point.dg.assign(At(m) * At(n), 0.0);
    point.curvature.assign(At(n), std::numeric_limits<double>::quiet_NaN());
    std::vector<double> gm(At(m)), gp(At(m));
    int status = 0;
    for (int i = 0; i < n && status >= 0; ++i) {
        const SolverVariable& v = problem.variables[At(i)];
        const double x = point.x[At(i)];
        const DifferencePoints at = PointsInsideBounds(x, steps[At(i)], v.lower, v.upper, true);
        // Cleared after both sides, even when one fails, so only this variable's runs aim their
        // loop at the step.
        evaluator.SetDifferenceStep(steps[At(i)]);
        // A point at x itself takes the values there.
        const auto side = [&](double xi, double& f, std::vector<double>& g) {
            if (xi == x) {
                f = point.f;
                g = point.g;
                return 0;
            }
            std::vector<double> moved = point.x;
            moved[At(i)] = xi;
            return evaluate(moved, f, g);
        };
        double fm = 0.0, fp = 0.0;
        status = side(at.minus, fm, gm);
        if (status >= 0) status = side(at.plus, fp, gp);
        evaluator.SetDifferenceStep(0.0);
        // After a failure the loop stops: the variables not reached keep a slope of 0 and a NaN
        // curvature.
        if (status < 0) break;
        const double step = at.plus - at.minus;
        point.df[At(i)] = (fp - fm) / step;
        for (int j = 0; j < m; ++j) point.dg[At(j) * At(n) + At(i)] = (gp[At(j)] - gm[At(j)]) / step;
        // When a side was cut to x, the span is shorter and the curvature is NaN, because
        // SecondDifference needs x strictly inside.
        point.curvature[At(i)] = SecondDifference(fm, point.f, fp, at.minus, x, at.plus);
    }
    return status;
}

} // namespace orv::optimisation
