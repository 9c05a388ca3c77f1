// Interpolation routines of the methanol model: the cubic spline of Press et
// al., Numerical Recipes (1986), section 3.3 (SPLINE for the second
// derivatives at the knots, SPLINT for a value), and piecewise-linear
// interpolation held constant beyond the ends (LININTERP). Knots XA(1..N)
// strictly increasing, ordinates YA(1..N).
#pragma once

#include <span>

namespace orv::methanol {

// Largest knot count of SPLINE (the length of its decomposition vector).
constexpr int kMaxSplineKnots = 500;

// Prescribed end slopes above this select the natural end condition
// (second derivative 0) at that end.
constexpr double kNaturalSplineSlope = 0.99e30;

// Second derivatives Y2(1..N) of the cubic spline through the knots with
// first derivatives YP1 and YPN at the ends. Returns false without computing
// (Y2 untouched) when N is below 2 or above 500 or the abscissas do not
// strictly increase. Arrays shorter than N are refused (orv::FatalError).
bool SPLINE(std::span<const double> XA, std::span<const double> YA, int N, double YP1, double YPN,
            std::span<double> Y2);

// Y := the spline's value at X, the bracketing knots found by bisection
// (outside the knots the end polynomials extend). When the bracketing
// abscissas are equal it writes "bad xa input in splint" to standard output,
// sets Y to the lower knot's ordinate and returns false.
bool SPLINT(std::span<const double> XA, std::span<const double> YA, std::span<const double> Y2, int N, double X,
            double& Y);

// Y := the piecewise-linear value at X; YA(1) at and below XA(1), YA(N) at
// and above XA(N). N below 1 or arrays shorter than N are refused.
void LININTERP(std::span<const double> XA, std::span<const double> YA, int N, double X, double& Y);

} // namespace orv::methanol
