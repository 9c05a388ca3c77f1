/*
 * Tests the cubic-spline pair SPLINE and SPLINT and the piecewise-linear LININTERP. SPLINE fills
 * y2 from the knots xa, ya and the two end slopes, and SPLINT then reads xa, ya and that y2 to
 * evaluate at a point. Each test checks results against a closed form or a hand-worked value. The
 * tests also cover the inputs the routines refuse, report or throw on.
 */
#include "methanol/interpolation.hpp"

#include "common/error.hpp"
#include "tests/support/capture_stdout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orv::methanol {
namespace {

// Its slope 6x - 6x^2 is zero at both ends, and smoothstep(0.5) = 0.75 - 0.25 = 0.5.
double smoothstep(double x) { return 3.0 * x * x - 2.0 * x * x * x; }

TEST(Spline, ZeroEndSlopesReproduceACubicWithFlatEnds) {
    // 3x^2 - 2x^3 has zero slope at 0 and 1, so the clamped spline through
    // any knots of it is the cubic itself.
    const std::vector<double> xa = {0.0, 0.07, 0.3, 0.35, 0.61, 0.9, 1.0};
    std::vector<double> ya, y2(xa.size());
    for (double x : xa) ya.push_back(smoothstep(x));
    ASSERT_TRUE(SPLINE(xa, ya, 7, 0.0, 0.0, y2));
    for (double x = 0.0; x <= 1.0; x += 0.01) {
        double y = 0.0;
        EXPECT_TRUE(SPLINT(xa, ya, y2, 7, x, y));
        EXPECT_NEAR(y, smoothstep(x), 1e-12) << x;
    }
}

TEST(Spline, NaturalEndsReproduceAStraightLine) {
    const std::vector<double> xa = {-1.0, 0.5, 2.0, 2.5, 7.0};
    std::vector<double> ya, y2(xa.size());
    for (double x : xa) ya.push_back(4.0 - 1.5 * x);
    // End slopes of 1e30 select natural ends, so a straight line needs zero second derivatives
    // everywhere.
    ASSERT_TRUE(SPLINE(xa, ya, 5, 1e30, 1e30, y2));
    for (double v : y2) EXPECT_NEAR(v, 0.0, 1e-14);
    for (double x : {-1.0, 0.0, 1.3, 2.2, 6.9, 7.0}) {
        double y = 0.0;
        SPLINT(xa, ya, y2, 5, x, y);
        EXPECT_NEAR(y, 4.0 - 1.5 * x, 1e-13) << x;
    }
}

TEST(Spline, KnotsAndTheTwoKnotMidpoint) {
    const std::vector<double> xa = {1.0, 2.0, 4.0, 8.0};
    const std::vector<double> ya = {3.0, -1.0, 0.5, 2.0};
    std::vector<double> y2(4);
    ASSERT_TRUE(SPLINE(xa, ya, 4, 0.0, 0.0, y2));
    for (int i = 0; i < 4; ++i) {
        double y = 0.0;
        SPLINT(xa, ya, y2, 4, xa[i], y);
        EXPECT_NEAR(y, ya[i], 1e-15);
    }
    // Two knots with zero end slopes: symmetric about the midpoint.
    std::vector<double> two(2);
    // With n = 2, only the knots (1, 3) and (2, -1) are used, so the midpoint value is their mean,
    // (3 + -1) / 2 = 1.
    ASSERT_TRUE(SPLINE(xa, ya, 2, 0.0, 0.0, two));
    double mid = 0.0;
    SPLINT(xa, ya, two, 2, 1.5, mid);
    EXPECT_DOUBLE_EQ(mid, 1.0);
}

TEST(Spline, KnotsItCannotTakeAreRefusedWithoutComputing) {
    // y2 is pre-filled with 7 so that any write by a refused call shows up in the check at the
    // end.
    std::vector<double> xa(501), ya(501, 1.0), y2(501, 7.0);
    for (int i = 0; i < 501; ++i) xa[i] = i;
    // 500 knots are accepted and 501 are refused, so 500 is the most SPLINE takes.
    EXPECT_TRUE(SPLINE(xa, ya, 500, 0.0, 0.0, y2));
    // The successful call overwrote y2, so it is refilled before the refused calls.
    std::fill(y2.begin(), y2.end(), 7.0);
    EXPECT_FALSE(SPLINE(xa, ya, 501, 0.0, 0.0, y2));
    EXPECT_FALSE(SPLINE(xa, ya, 1, 0.0, 0.0, y2));
    // Repeated and then decreasing abscissas are both refused.
    xa[3] = xa[2];
    EXPECT_FALSE(SPLINE(xa, ya, 10, 0.0, 0.0, y2));
    xa[3] = xa[2] - 0.5;
    EXPECT_FALSE(SPLINE(xa, ya, 10, 0.0, 0.0, y2));
    EXPECT_EQ(y2, std::vector<double>(501, 7.0));
    // A y2 shorter than n throws instead of returning false.
    EXPECT_THROW(SPLINE(xa, ya, 10, 0.0, 0.0, std::span<double>(y2).first(9)), FatalError);
}

TEST(Spline, EqualBracketingAbscissasReportAndReturnTheLowerOrdinate) {
    const std::vector<double> xa = {2.0, 2.0};
    const std::vector<double> ya = {5.0, 9.0};
    const std::vector<double> y2 = {1.0, 1.0};
    test::CaptureStdout out;
    double y = -1.0;
    EXPECT_FALSE(SPLINT(xa, ya, y2, 2, 2.0, y));
    EXPECT_EQ(y, 5.0);
    EXPECT_EQ(out.text(), "bad xa input in splint\n");
}

TEST(LinearInterpolation, HeldConstantBeyondTheEnds) {
    const std::vector<double> xa = {0.0, 1.0, 3.0};
    const std::vector<double> ya = {2.0, 4.0, 0.0};
    struct Case {
        double x, y;
    };
    // 2.5 lies between (1, 4) and (3, 0), giving 4 + 0.75 * (-4) = 1. Points outside [0, 3] take
    // the nearer end value.
    const Case cases[] = {{-5.0, 2.0}, {0.0, 2.0}, {0.5, 3.0}, {1.0, 4.0}, {2.5, 1.0}, {3.0, 0.0}, {40.0, 0.0}};
    for (const Case& c : cases) {
        double y = -1.0;
        LININTERP(xa, ya, 3, c.x, y);
        EXPECT_DOUBLE_EQ(y, c.y) << c.x;
    }
    double unused = 0.0;
    // n of 0, or n above the three stored points, throws FatalError.
    EXPECT_THROW(LININTERP(xa, ya, 0, 1.0, unused), FatalError);
    EXPECT_THROW(LININTERP(xa, ya, 4, 1.0, unused), FatalError);
}

TEST(Interpolation, ARepeatedValueIsConstantWithBothRoutines) {
    const std::vector<double> xa = {0.0, 1.5, 3.0, 4.0, 7.5};
    const std::vector<double> ya(5, 0.85);
    std::vector<double> y2(5);
    ASSERT_TRUE(SPLINE(xa, ya, 5, 0.0, 0.0, y2));
    for (double x : {-1.0, 0.3, 2.9, 4.0, 7.0, 9.0}) {
        double s = 0.0, l = 0.0;
        SPLINT(xa, ya, y2, 5, x, s);
        LININTERP(xa, ya, 5, x, l);
        EXPECT_DOUBLE_EQ(s, 0.85);
        // The linear result must match exactly, while the spline result may differ by rounding.
        EXPECT_EQ(l, 0.85);
    }
}

} // namespace
} // namespace orv::methanol
