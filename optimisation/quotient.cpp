/*
 * Builds divided-difference estimates from two or three sampled values. The three-point results
 * all rest on WeightsOf, which gives the Lagrange weights of the parabola's first and second
 * derivative at x0; TruncationPerThird, QuotientOf, SecondDifference and ParabolaDerivative
 * combine those weights with the offsets or values. QuotientOf adds an error bound made of
 * truncation plus weighted noise. PointsInsideBounds picks the sample points within a variable's
 * bounds, and ResidualNoise estimates noise from a polynomial least-squares fit.
 */
#include "optimisation/quotient.hpp"

#include <algorithm>
#include <cmath>

namespace orv::optimisation {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The weights of the first and second derivative at x0 of the parabola
// through (xa, x0, xb), as w_a f_a + w_0 f_0 + w_b f_b (Lagrange's basis).
struct ParabolaWeights {
    double da = kNaN, d0 = kNaN, db = kNaN;  // first derivative
    double ca = kNaN, c0 = kNaN, cb = kNaN;  // second derivative
    bool ok = false;
};
// With offsets a = xa - x0 and b = xb - x0, the weights are the derivatives at 0 of the Lagrange
// basis polynomials. The x0 weights are the negated sums because a constant has zero slope and
// zero curvature. Example a = -1, b = 1: da = -0.5, d0 = 0, db = 0.5, ca = cb = 1, c0 = -2.
// Coincident or non-finite offsets leave ok false and every weight NaN.
ParabolaWeights WeightsOf(double xa, double x0, double xb) {
    ParabolaWeights w;
    const double a = xa - x0, b = xb - x0;
    if (!(a != 0.0 && b != 0.0 && a != b) || !std::isfinite(a) || !std::isfinite(b)) return w;
    w.da = -b / (a * (a - b));
    w.db = -a / (b * (b - a));
    w.d0 = -(w.da + w.db);
    w.ca = 2.0 / (a * (a - b));
    w.cb = 2.0 / (b * (b - a));
    w.c0 = -(w.ca + w.cb);
    w.ok = true;
    return w;
}

} // namespace

// The parabola's slope error is f'''/6 times the sum of each weight times its offset cubed; the x0
// term vanishes at offset 0. For a = -1, b = 1 this is |0.5 + 0.5| / 6 = 1/6, the h^2/6 of a
// central quotient with h = 1.
double TruncationPerThird(double xa, double x0, double xb) {
    const ParabolaWeights w = WeightsOf(xa, x0, xb);
    const double a = xa - x0, b = xb - x0;
    return w.ok ? std::fabs(w.da * a * a * a + w.db * b * b * b) / 6.0 : kNaN;
}

Quotient QuotientOf(double x0, double f0, double xa, double fa, double xb, double fb, bool three, double ea,
                    double e0, double eb, double known, double third_measured) {
    Quotient q;
    // Two points give a forward or backward difference. Its bound is |known| step/2 for
    // truncation, with a non-finite curvature counted as 0, plus the two noises divided by the
    // step.
    if (!three) {
        const double step = xb - xa;
        q.slope = (fb - fa) / step;
        const double c = std::isfinite(known) ? std::fabs(known) : 0.0;
        q.slope_error = c * step / 2.0 + (ea + eb) / step;
        return q;
    }
    const ParabolaWeights w = WeightsOf(xa, x0, xb);
    q.slope = w.da * fa + w.d0 * f0 + w.db * fb;
    q.curvature = w.ca * fa + w.c0 * f0 + w.cb * fb;
    // The third derivative falls back from the measured one to the known curvature, then to this
    // quotient's own curvature. Without either outside value, the bound therefore uses the
    // curvature just computed.
    const double third = std::fabs(std::isfinite(third_measured) ? third_measured
                                   : std::isfinite(known)        ? known
                                                                 : q.curvature);
    // Each value's noise enters scaled by the magnitude of its slope weight, since the slope is
    // exactly that weighted sum.
    q.slope_error = third * TruncationPerThird(xa, x0, xb) + ea * std::fabs(w.da) + e0 * std::fabs(w.d0) +
                    eb * std::fabs(w.db);
    return q;
}

double ResidualNoise(std::span<const double> t, std::span<const double> v) {
    const std::size_t count = std::min(t.size(), v.size());
    if (count < 4) return kNaN;
    // A cubic through five points or more, else a parabola.
    const int terms = count >= 5 ? 4 : 3;
    // Offsets over the largest and values from their mean, for the normal
    // equations' conditioning.
    double span = 0.0, mean = 0.0;
    // Offsets are scaled by the largest |t| so every power stays within [-1, 1]. The values are
    // centred on their mean, and the constant coefficient absorbs what is left.
    for (std::size_t k = 0; k < count; ++k) {
        span = std::max(span, std::fabs(t[k]));
        mean += v[k] / static_cast<double>(count);
    }
    if (!(span > 0.0)) return kNaN;
    // This is an augmented 4 x 5 system whose fifth column holds the right-hand side. Under a
    // parabola, the cubic's row and column get no sums.
    double a[4][5] = {};
    for (std::size_t k = 0; k < count; ++k) {
        const double s = t[k] / span;
        const double powers[4] = {1.0, s, s * s, s * s * s};
        for (int r = 0; r < terms; ++r) {
            for (int c = 0; c < terms; ++c) a[r][c] += powers[r] * powers[c];
            a[r][4] += powers[r] * (v[k] - mean);
        }
    }
    if (terms == 3) a[3][3] = 1.0;  // the cubic's coefficient held at 0
    // Gaussian elimination with partial pivoting.
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        // A zero pivot, for example when every offset is the same nonzero value, makes the normal
        // equations singular and gives NaN.
        if (!(std::fabs(a[pivot][c]) > 0.0)) return kNaN;
        for (int k = 0; k < 5; ++k) std::swap(a[c][k], a[pivot][k]);
        for (int r = c + 1; r < 4; ++r) {
            const double factor = a[r][c] / a[c][c];
            for (int k = c; k < 5; ++k) a[r][k] -= factor * a[c][k];
        }
    }
    double coefficient[4] = {};
    for (int r = 3; r >= 0; --r) {
        double sum = a[r][4];
        for (int k = r + 1; k < 4; ++k) sum -= a[r][k] * coefficient[k];
        coefficient[r] = sum / a[r][r];
    }
    double squares = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const double s = t[k] / span;
        const double fit = coefficient[0] + s * (coefficient[1] + s * (coefficient[2] + s * coefficient[3]));
        squares += (v[k] - mean - fit) * (v[k] - mean - fit);
    }
    // The sum is divided by count minus the fitted terms. Four points under a parabola leave one
    // degree of freedom, and five under a cubic also leave one.
    return std::sqrt(squares / static_cast<double>(count - static_cast<std::size_t>(terms)));
}

DifferencePoints PointsInsideBounds(double x, double h, double lower, double upper, bool central) {
    const DifferencePoints plain = central ? DifferencePoints{x - h, x + h} : DifferencePoints{x, x + h};
    if (!(lower <= x && x <= upper && lower < upper)) return plain;
    // A side cut to almost nothing is taken at x itself: a quotient over a
    // sliver of the step is noise.
    const double sliver = 0.01 * h;
    // Example, central, with x = 0.995, h = 0.1 and bounds 0 and 1: the sliver is 0.001 and the
    // upper gap 0.005 exceeds it, so the points are 0.895 and 1. With x = 0.9995 the gap is under
    // the sliver, so the plus point is x itself.
    const auto down = [&] { return x - lower < sliver ? x : std::max(x - h, lower); };
    const auto up = [&] { return upper - x < sliver ? x : std::min(x + h, upper); };
    if (central) return {down(), up()};
    // A forward step that fits keeps x and x + h; otherwise the step turns backward to down() and
    // x. For example, x = 0.995, h = 0.1 and upper 1 give 0.895 and 0.995.
    if (upper - x >= h) return plain;
    return {down(), x};
}

double SecondDifference(double fm, double f0, double fp, double xm, double x0, double xp) {
    const ParabolaWeights w = WeightsOf(xm, x0, xp);
    // NaN when WeightsOf rejects the abscissae, that is, when they coincide or are not finite.
    if (!w.ok) return kNaN;
    return w.ca * fm + w.c0 * f0 + w.cb * fp;
}

double ParabolaDerivative(double fa, double f0, double fb, double xa, double x0, double xb) {
    const ParabolaWeights w = WeightsOf(xa, x0, xb);
    // Same rejection as SecondDifference, with the first-derivative weights applied instead.
    if (!w.ok) return kNaN;
    return w.da * fa + w.d0 * f0 + w.db * fb;
}

} // namespace orv::optimisation
