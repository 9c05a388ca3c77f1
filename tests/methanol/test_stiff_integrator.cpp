#include "methanol/stiff_integrator.hpp"

#include "methanol_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace orv::methanol {
namespace {

class Integrator : public test::MethanolTest {};

// y1' = -y1, y2' = -1000 (y2 - cos z): one mild and one stiff component
// with known solutions.
int stiff_pair(double z, std::span<const double> y, std::span<double> ydot) {
    ydot[0] = -y[0];
    ydot[1] = -1000.0 * (y[1] - std::cos(z));
    return 0;
}

TEST_F(Integrator, ReachesEachOutputPositionToTheTolerance) {
    StiffIntegrator integrator(2);
    std::array<double, 2> y = {1.0, 1.0};
    double z = 0.0;
    int state = kIntegratorStart;
    for (double z_out : {0.5, 1.0, 2.0, 3.5}) {
        integrator.advance(stiff_pair, y, z, z_out, state, {});
        ASSERT_EQ(state, kIntegratorSuccess);
        EXPECT_EQ(z, z_out);
        EXPECT_NEAR(y[0], std::exp(-z), 1e-9);
        // The stiff component follows cos z with its lag sin z / 1000.
        const double slow = (1000.0 * 1000.0 * std::cos(z) + 1000.0 * std::sin(z)) / (1000.0 * 1000.0 + 1.0);
        EXPECT_NEAR(y[1], slow, 1e-8);
    }
    // A fresh start reuses the memory and repeats the result exactly.
    std::array<double, 2> again = {1.0, 1.0};
    double z2 = 0.0;
    state = kIntegratorStart;
    integrator.advance(stiff_pair, again, z2, 3.5, state, {});
    StiffIntegrator other(2);
    std::array<double, 2> fresh = {1.0, 1.0};
    double z3 = 0.0;
    int state3 = kIntegratorStart;
    other.advance(stiff_pair, fresh, z3, 3.5, state3, {});
    EXPECT_EQ(again, fresh);
}

TEST_F(Integrator, StopPositionIsNotSteppedAcross) {
    // f changes at z = 1; integration towards 0.6 with a stop at 1 must
    // never evaluate beyond it.
    double furthest = 0.0;
    const StiffIntegrator::Rhs f = [&furthest](double z, std::span<const double> y, std::span<double> ydot) {
        furthest = std::max(furthest, z);
        ydot[0] = z <= 1.0 ? 1.0 : -1e6 * y[0];
        return 0;
    };
    StiffIntegrator integrator(1);
    std::array<double, 1> y = {0.0};
    double z = 0.0;
    int state = kIntegratorStart;
    for (double z_out : {0.6, 1.0}) {
        integrator.advance(f, y, z, z_out, state, {}, 1.0);
        ASSERT_EQ(state, kIntegratorSuccess);
    }
    EXPECT_LE(furthest, 1.0);
    EXPECT_NEAR(y[0], 1.0, 1e-10);
    // After the stop a fresh start goes on.
    state = kIntegratorStart;
    integrator.advance(f, y, z, 2.0, state, {});
    EXPECT_EQ(state, kIntegratorSuccess);
    EXPECT_NEAR(y[0], 0.0, 1e-9);
}

TEST_F(Integrator, FailuresKeepTheStatesOfTheirKind) {
    struct Case {
        const char* what;
        StiffIntegrator::Settings settings;
        StiffIntegrator::Rhs f;
        double z_out;
        int expected;
    };
    const auto fails = [](double, std::span<const double>, std::span<double>) { return -1; };
    const auto fails_late = [](double z, std::span<const double> y, std::span<double> ydot) {
        ydot[0] = -y[0];
        return z > 0.5 ? -1 : 0;
    };
    const auto exponential = [](double, std::span<const double> y, std::span<double> ydot) {
        ydot[0] = -y[0];
        return 0;
    };
    const Case cases[] = {
        {"step limit", {1e-10, 1e-11, 3}, exponential, 10.0, kIntegratorTooMuchWork},
        {"too much accuracy", {1e-30, 1e-40, 2000}, exponential, 1.0, kIntegratorTooMuchAccuracy},
        {"output at the start", {}, exponential, 0.0, kIntegratorIllegalInput},
        {"right-hand side fails at once", {}, fails, 1.0, kIntegratorRhsFailure},
        {"right-hand side fails later", {}, fails_late, 1.0, kIntegratorRhsFailure},
    };
    for (const Case& c : cases) {
        StiffIntegrator integrator(1);
        std::array<double, 1> y = {1.0};
        double z = 0.0;
        int state = kIntegratorStart;
        integrator.advance(c.f, y, z, c.z_out, state, c.settings);
        EXPECT_EQ(state, c.expected) << c.what;
        EXPECT_TRUE(std::isfinite(y[0])) << c.what;
    }
    EXPECT_FALSE(take_lines().empty());  // CVODE's own messages are on channel 10
}

} // namespace
} // namespace orv::methanol
