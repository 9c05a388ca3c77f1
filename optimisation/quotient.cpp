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

double TruncationPerThird(double xa, double x0, double xb) {
    const ParabolaWeights w = WeightsOf(xa, x0, xb);
    const double a = xa - x0, b = xb - x0;
    return w.ok ? std::fabs(w.da * a * a * a + w.db * b * b * b) / 6.0 : kNaN;
}

Quotient QuotientOf(double x0, double f0, double xa, double fa, double xb, double fb, bool three, double ea,
                    double e0, double eb, double known, double third_measured) {
    Quotient q;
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
    const double third = std::fabs(std::isfinite(third_measured) ? third_measured
                                   : std::isfinite(known)        ? known
                                                                 : q.curvature);
    q.slope_error = third * TruncationPerThird(xa, x0, xb) + ea * std::fabs(w.da) + e0 * std::fabs(w.d0) +
                    eb * std::fabs(w.db);
    return q;
}

DifferencePoints PointsInsideBounds(double x, double h, double lower, double upper, bool central) {
    const DifferencePoints plain = central ? DifferencePoints{x - h, x + h} : DifferencePoints{x, x + h};
    if (!(lower <= x && x <= upper && lower < upper)) return plain;
    // A side cut to almost nothing is taken at x itself: a quotient over a
    // sliver of the step is noise.
    const double sliver = 0.01 * h;
    const auto down = [&] { return x - lower < sliver ? x : std::max(x - h, lower); };
    const auto up = [&] { return upper - x < sliver ? x : std::min(x + h, upper); };
    if (central) return {down(), up()};
    if (upper - x >= h) return plain;
    return {down(), x};
}

double SecondDifference(double fm, double f0, double fp, double xm, double x0, double xp) {
    const ParabolaWeights w = WeightsOf(xm, x0, xp);
    if (!w.ok) return kNaN;
    return w.ca * fm + w.c0 * f0 + w.cb * fp;
}

double ParabolaDerivative(double fa, double f0, double fb, double xa, double x0, double xb) {
    const ParabolaWeights w = WeightsOf(xa, x0, xb);
    if (!w.ok) return kNaN;
    return w.da * fa + w.d0 * f0 + w.db * fb;
}

} // namespace orv::optimisation
