// One difference quotient of one quantity: the points it is taken at
// inside the variable's bounds, and its slope, curvature and error from two
// or three values (Gill, Murray and Wright, "Practical Optimization", 1981,
// section 8.6). A value carries the noise e of the runs that make it; a
// forward quotient over a step h is off by |f''| h / 2 + 2 e / h, a central
// one over +-h by |f'''| h^2 / 6 + e / h.
#pragma once

#include <limits>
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
// NaN unless the three points differ.
double SecondDifference(double fm, double f0, double fp, double xm, double x0, double xp);
// The first derivative at x0 of the parabola through the three points
// (which need not lie on both sides of x0); NaN unless they differ.
double ParabolaDerivative(double fa, double f0, double fb, double xa, double x0, double xb);

// What a quotient of one quantity gives: its slope, curvature (NaN with
// two points) and the slope's error bound.
struct Quotient {
    double slope = 0.0;
    double slope_error = 0.0;
    double curvature = std::numeric_limits<double>::quiet_NaN();
};

// The truncation error of the parabola's slope at x0 through (xa, x0, xb)
// per unit of the third derivative; NaN unless the three points differ.
double TruncationPerThird(double xa, double x0, double xb);

// The quotient from two points (xa < xb, one of them x0) or three (xa and xb
// on either side of x0, or both on one side), with the noise of each value
// (ea, e0, eb), the curvature `known` from elsewhere and the third
// derivative `third_measured` the quotients have measured (NaN none).
// Without a measured one the third derivative is taken as the curvature
// over one unit of the variable's scale. With both 0 the error is the
// noise's alone.
Quotient QuotientOf(double x0, double f0, double xa, double fa, double xb, double fb, bool three, double ea,
                    double e0, double eb, double known, double third_measured);

// The noise the values of runs along one side of a point show: the root
// mean square of their residuals from the least-squares cubic through them
// (a parabola through four), over the degrees of freedom left, the offsets
// t from the point and the values v. A smooth response leaves its higher
// derivatives' share alone; a kink among the points leaves its own. NaN
// with fewer than four points.
double ResidualNoise(std::span<const double> t, std::span<const double> v);

} // namespace orv::optimisation
