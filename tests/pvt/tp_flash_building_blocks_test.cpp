// The numerical building blocks of the two-phase PT flash that the other
// flashes share: the Rachford-Rice split (RACHRICE), the LDL^T
// factorisation (LDLFACT) and the trust-region increment (NEWTSAFE).
#include "pvt/tp_flash.hpp"

#include "tp_flash_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace tpflashtest;
// The flash's independent checks, not the evaluation record of eostest.
using tpflashtest::Reference;

// ---------------------------------------------------------------------------
// Building blocks

// Root of the Rachford-Rice function by bisection, for comparison.
double rr_bisection(const std::vector<double>& z, const std::vector<double>& K) {
    auto f = [&](double b) {
        double s = 0.0;
        for (std::size_t i = 0; i < z.size(); ++i) s += z[i] * (K[i] - 1.0) / (1.0 + b * (K[i] - 1.0));
        return s;
    };
    double lo = 0.0, hi = 1.0;
    for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (lo + hi);
        (f(mid) > 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST_F(TpFlash, RachriceSplits) {
    set_flash_control();
    struct Case {
        std::vector<double> z, lnK;
        double beta;  // expected: 0 or 1 for one phase, -1 for the bisection root
    };
    const std::vector<Case> cases = {
        {{0.5, 0.5}, {std::log(2.0), std::log(0.5)}, -1.0},
        {{0.9, 0.05, 0.05}, {std::log(5.0), std::log(0.2), std::log(0.01)}, -1.0},
        {{0.02, 0.98}, {std::log(150.0), std::log(0.97)}, -1.0},          // near the dew side
        {{0.01, 0.99}, {std::log(150.0), std::log(0.999)}, 1.0},          // just beyond it
        {{0.3, 0.3, 0.4}, {std::log(30.0), std::log(1e-3), std::log(1e-6)}, -1.0},
        {{0.2, 0.8}, {std::log(2.0), std::log(0.5)}, 0.0},                // sum K z <= 1: liquid
        {{0.8, 0.2}, {std::log(2.0), std::log(0.5)}, 1.0},                // sum z/K <= 1: vapour
        {{0.4, 0.6}, {500.0, -500.0}, -1.0},                              // clamped to exp(+-200)
        // A heavy end with K below the rounding level of 1 (1 + (K - 1) = 0):
        // absent beside a vapour; absent, and as a trace below its K-value,
        // where L_min = 0 puts the start of the iteration at beta = 1.
        {{0.99, 0.01, 0.0}, {std::log(2.0), std::log(0.5), -46.0}, 1.0},
        {{0.3, 0.35, 0.35, 0.0}, {std::log(4.0), std::log(0.5), std::log(0.5), -46.0}, -1.0},
        {{0.3, 0.35, 0.35 - 1e-22, 1e-22}, {std::log(4.0), std::log(0.5), std::log(0.5), -46.0}, -1.0},
        // Every K-value 1 (two phases of one composition) with fractions
        // that sum to 1 plus a rounding: no split (the iteration once
        // divided 0 by 0).
        {{1.0 / 1.001, 0.001 / 1.001}, {0.0, 1e-17}, 0.0},
    };
    // The same root from any start: a bound (no usable start given), or a
    // vapour fraction inside or outside the bounds, as a flash's previous
    // pass hands it over.
    const double starts[] = {-1.0, std::numeric_limits<double>::quiet_NaN(), 1e-9, 0.3,
                             0.5,  0.97, 1.0 - 1e-9, 2.0};
    for (const auto& c : cases) for (const double start : starts) {
        SCOPED_TRACE("start " + std::to_string(start));
        const int n = static_cast<int>(c.z.size());
        std::vector<double> x(c.z.size()), y(c.z.size());
        double beta = start;
        EXPECT_TRUE(RACHRICE(n, x, y, c.z, c.lnK, beta));
        std::vector<double> K;
        for (double l : c.lnK) K.push_back(std::exp(std::clamp(l, -200.0, 200.0)));
        for (double v : x) EXPECT_TRUE(std::isfinite(v));
        for (double v : y) EXPECT_TRUE(std::isfinite(v));
        for (std::size_t i = 0; i < c.z.size(); ++i) {
            EXPECT_NEAR((1.0 - beta) * x[i] + beta * y[i], c.z[i], 1e-15);
            EXPECT_NEAR(y[i], K[i] * x[i], 1e-15 * std::max(1.0, y[i]));
        }
        if (c.beta >= 0.0) {
            EXPECT_EQ(beta, c.beta);
            // The incipient phase is returned unnormalised.
            if (beta == 0.0) {
                EXPECT_EQ(x, c.z);
            } else {
                EXPECT_EQ(y, c.z);
            }
        } else {
            EXPECT_NEAR(beta, rr_bisection(c.z, K), 1e-12);
            EXPECT_NEAR(sum(x), 1.0, 1e-12);
            EXPECT_NEAR(sum(y), 1.0, 1e-12);
        }
    }
}

TEST_F(TpFlash, LdlfactFactorisesSolvesAndReportsDefiniteness) {
    constexpr int ld = 4;
    auto matrix = [](std::initializer_list<double> by_columns) {
        std::vector<double> a(ld * 3, -99.0);  // 3 x 3 in a leading dimension of 4
        int k = 0;
        for (double v : by_columns) {
            a[static_cast<std::size_t>((k % 3) + (k / 3) * ld)] = v;
            ++k;
        }
        return a;
    };
    auto times = [](const std::vector<double>& a, const std::vector<double>& x) {
        std::vector<double> b(3, 0.0);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) b[i] += a[static_cast<std::size_t>(i + j * ld)] * x[j];
        }
        return b;
    };
    struct Case {
        const char* name;
        std::vector<double> a;
        LdlStatus status;
    };
    const std::vector<Case> cases = {
        {"positive definite", matrix({4, 1, 2, 1, 3, 0.5, 2, 0.5, 5}), LdlStatus::kPositiveDefinite},
        {"indefinite", matrix({1, 2, 0, 2, 1, 1, 0, 1, 3}), LdlStatus::kIndefinite},
        {"negative definite", matrix({-2, 0.5, 0, 0.5, -3, 1, 0, 1, -4}), LdlStatus::kIndefinite},
    };
    const std::vector<double> solution = {1.0, -2.0, 0.5};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = c.a;
        const auto rhs = times(c.a, solution);
        auto b = rhs;
        EXPECT_EQ(LDLFACT(ld, 3, a, b, 0), c.status);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], solution[i], 1e-13);
        // The factors serve further right-hand sides.
        auto b2 = times(c.a, {0.0, 1.0, 0.0});
        EXPECT_EQ(LDLFACT(ld, 3, a, b2, 2), c.status);
        EXPECT_NEAR(b2[0], 0.0, 1e-13);
        EXPECT_NEAR(b2[1], 1.0, 1e-13);
        EXPECT_NEAR(b2[2], 0.0, 1e-13);
        // Factorising alone leaves b untouched.
        auto a3 = c.a;
        auto b3 = rhs;
        EXPECT_EQ(LDLFACT(ld, 3, a3, b3, 1), c.status);
        EXPECT_EQ(b3, rhs);
    }
    // A zero pivot, first or later, is reported without dividing by it.
    for (auto a : {matrix({0, 1, 0, 1, 0, 0, 0, 0, 1}), matrix({1, 1, 0, 1, 1, 0, 0, 0, 1})}) {
        std::vector<double> b = {1.0, 2.0, 3.0};
        EXPECT_EQ(LDLFACT(ld, 3, a, b, 0), LdlStatus::kSingular);
        EXPECT_EQ(b, (std::vector<double>{1.0, 2.0, 3.0}));
        for (double v : a) EXPECT_TRUE(std::isfinite(v));
    }
    std::vector<double> small(5), b(3);
    EXPECT_THROW(LDLFACT(ld, 3, small, b, 0), std::out_of_range);
    EXPECT_THROW(LDLFACT(2, 3, small, b, 0), std::invalid_argument);
    EXPECT_THROW(LDLFACT(ld, 0, small, b, 0), std::invalid_argument);
}

TEST_F(TpFlash, NewtsafeKeepsTheIncrementInTheTrustRegion) {
    constexpr int n = 2;
    constexpr int ld = 2;
    struct Case {
        const char* name;
        std::vector<double> H;  // by columns
        std::vector<double> r;
        double radius;
        bool full_newton;  // the Newton increment fits the radius
    };
    const std::vector<Case> cases = {
        {"Newton step inside", {2.0, 0.5, 0.5, 1.0}, {0.1, -0.2}, 1.0, true},
        {"Newton step outside", {2.0, 0.5, 0.5, 1.0}, {3.0, -4.0}, 0.5, false},
        // An indefinite Hessian whose Newton increment is shorter than the
        // radius: that increment is returned as it is (the caller's line
        // search judges it); with a smaller radius the shift makes it definite.
        {"indefinite, short increment", {1.0, 0.0, 0.0, -2.0}, {0.3, 0.4}, 0.5, true},
        {"indefinite", {1.0, 0.0, 0.0, -2.0}, {0.3, 0.4}, 0.2, false},
        {"singular", {0.0, 0.0, 0.0, 0.0}, {1.0, 1.0}, 0.2, false},
        {"nearly singular", {1.0, 1.0, 1.0, 1.0 + 1e-14}, {1.0, -1.0}, 0.3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> work(4), u(2), w1(2), w2(2);
        double mu = 0.0;
        double unorm = 0.0;
        EXPECT_TRUE(NEWTSAFE(n, ld, c.H, work, c.r, c.radius, 0.1, mu, u, w1, w2, unorm));
        EXPECT_NEAR(unorm, std::hypot(u[0], u[1]), 1e-15);
        // (H + mu I) u = r, and off the full Newton increment a shift that
        // makes H + mu I positive definite.
        const double a = c.H[0] + mu, b = c.H[2], d = c.H[3] + mu;
        EXPECT_NEAR(a * u[0] + b * u[1], c.r[0], 1e-10);
        EXPECT_NEAR(b * u[0] + d * u[1], c.r[1], 1e-10);
        if (c.full_newton) {
            EXPECT_EQ(mu, 0.0);
            EXPECT_LT(unorm, c.radius);
        } else {
            EXPECT_GT(mu, 0.0);
            EXPECT_GT(a, 0.0);
            EXPECT_GT(a * d - b * b, 0.0);
            EXPECT_LE(std::abs(0.5 * (unorm * unorm / (c.radius * c.radius) - 1.0)), 0.1);
        }
    }
}

} // namespace
} // namespace orv::pvt
