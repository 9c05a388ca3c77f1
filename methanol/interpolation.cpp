#include "methanol/interpolation.hpp"

#include "methanol/conventions.hpp"

#include <array>
#include <iostream>
#include <string>

namespace orv::methanol {

bool SPLINE(std::span<const double> XA, std::span<const double> YA, int N, double YP1, double YPN,
            std::span<double> Y2) {
    if (N < 2 || N > kMaxSplineKnots) return false;
    require_size("SPLINE", "XA", XA.size(), N);
    require_size("SPLINE", "YA", YA.size(), N);
    require_size("SPLINE", "Y2", Y2.size(), N);
    auto x = [&](int i) { return XA[static_cast<std::size_t>(i - 1)]; };
    auto y = [&](int i) { return YA[static_cast<std::size_t>(i - 1)]; };
    auto y2 = [&](int i) -> double& { return Y2[static_cast<std::size_t>(i - 1)]; };
    for (int i = 2; i <= N; ++i)
        if (!(x(i) > x(i - 1))) return false;

    std::array<double, kMaxSplineKnots> work;
    auto u = [&](int i) -> double& { return work[static_cast<std::size_t>(i - 1)]; };
    if (YP1 > kNaturalSplineSlope) {
        y2(1) = 0.0;
        u(1) = 0.0;
    } else {
        y2(1) = -0.5;
        u(1) = (3.0 / (x(2) - x(1))) * ((y(2) - y(1)) / (x(2) - x(1)) - YP1);
    }
    for (int i = 2; i <= N - 1; ++i) {
        const double sig = (x(i) - x(i - 1)) / (x(i + 1) - x(i - 1));
        const double p = sig * y2(i - 1) + 2.0;
        y2(i) = (sig - 1.0) / p;
        u(i) = (6.0 * ((y(i + 1) - y(i)) / (x(i + 1) - x(i)) - (y(i) - y(i - 1)) / (x(i) - x(i - 1))) /
                    (x(i + 1) - x(i - 1)) -
                sig * u(i - 1)) /
               p;
    }
    double qn = 0.0;
    double un = 0.0;
    if (!(YPN > kNaturalSplineSlope)) {
        qn = 0.5;
        un = (3.0 / (x(N) - x(N - 1))) * (YPN - (y(N) - y(N - 1)) / (x(N) - x(N - 1)));
    }
    y2(N) = (un - qn * u(N - 1)) / (qn * y2(N - 1) + 1.0);
    for (int k = N - 1; k >= 1; --k) y2(k) = y2(k) * y2(k + 1) + u(k);
    return true;
}

bool SPLINT(std::span<const double> XA, std::span<const double> YA, std::span<const double> Y2, int N, double X,
            double& Y) {
    if (N < 1) refuse("SPLINT", "knot count " + std::to_string(N) + " below 1");
    require_size("SPLINT", "XA", XA.size(), N);
    require_size("SPLINT", "YA", YA.size(), N);
    require_size("SPLINT", "Y2", Y2.size(), N);
    auto at = [](std::span<const double> v, int i) { return v[static_cast<std::size_t>(i - 1)]; };
    int lo = 1;
    int hi = N;
    while (hi - lo > 1) {
        const int k = (lo + hi) / 2;
        if (X < at(XA, k)) hi = k;
        else lo = k;
    }
    const double h = at(XA, hi) - at(XA, lo);
    if (h == 0.0) {
        std::cout << "bad xa input in splint\n";
        Y = at(YA, lo);
        return false;
    }
    const double a = (at(XA, hi) - X) / h;
    const double b = (X - at(XA, lo)) / h;
    Y = a * at(YA, lo) + b * at(YA, hi) + ((a * a * a - a) * at(Y2, lo) + (b * b * b - b) * at(Y2, hi)) * (h * h) / 6.0;
    return true;
}

void LININTERP(std::span<const double> XA, std::span<const double> YA, int N, double X, double& Y) {
    if (N < 1) refuse("LININTERP", "knot count " + std::to_string(N) + " below 1");
    require_size("LININTERP", "XA", XA.size(), N);
    require_size("LININTERP", "YA", YA.size(), N);
    auto at = [](std::span<const double> v, int i) { return v[static_cast<std::size_t>(i - 1)]; };
    if (X <= at(XA, 1)) {
        Y = at(YA, 1);
        return;
    }
    if (X >= at(XA, N)) {
        Y = at(YA, N);
        return;
    }
    // The last knot at or below X; XA(N) > X, so k + 1 is a knot above X.
    int k = 1;
    for (int i = 1; i <= N; ++i)
        if (at(XA, i) <= X) k = i;
    Y = (X - at(XA, k)) * (at(YA, k + 1) - at(YA, k)) / (at(XA, k + 1) - at(XA, k)) + at(YA, k);
}

} // namespace orv::methanol
