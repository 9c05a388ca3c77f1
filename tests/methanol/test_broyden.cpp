#include "methanol/broyden.hpp"

#include "methanol_fixture.hpp"
#include "common/error.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace orv::methanol {
namespace {

using test::fortran_e;
using Residual = std::function<void(const std::vector<double>& x, std::vector<double>& f)>;

// The solver's calling protocol as every user of it runs it.
struct Solve {
    int iflag = 0;
    int ncall = 0;
    std::vector<double> x;
    std::vector<double> f;
    std::vector<std::vector<double>> points;  // every X evaluated after the start phase
};

Solve run(const Residual& residual, std::vector<double> x, std::vector<double> bounds, double eps, int limit = 500,
          int iprint = -1) {
    const int n = static_cast<int>(x.size());
    Solve s;
    s.f.assign(x.size(), 0.0);
    std::vector<double> w(static_cast<std::size_t>(broyden_workspace(n)));
    residual(x, s.f);
    while (s.iflag < 2 && s.ncall <= limit) {
        ++s.ncall;
        DELBRO(n, x, s.f, eps, s.iflag, s.ncall, bounds, 2 * n, w, static_cast<int>(w.size()), iprint);
        if (s.ncall > n) s.points.push_back(x);
        residual(x, s.f);
    }
    s.x = x;
    return s;
}

std::vector<double> box(int n, double lo, double hi) {
    std::vector<double> b(static_cast<std::size_t>(2 * n), lo);
    for (int i = n; i < 2 * n; ++i) b[static_cast<std::size_t>(i)] = hi;
    return b;
}

// Standard test systems of Moré, Garbow and Hillstrom (1981).
void rosenbrock(const std::vector<double>& x, std::vector<double>& f) {
    f[0] = 10.0 * (x[1] - x[0] * x[0]);
    f[1] = 1.0 - x[0];
}

void helical_valley(const std::vector<double>& x, std::vector<double>& f) {
    double theta = std::atan(x[1] / x[0]) / (2.0 * std::numbers::pi);
    if (x[0] < 0.0) theta += 0.5;
    f[0] = 10.0 * (x[2] - 10.0 * theta);
    f[1] = 10.0 * (std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1.0);
    f[2] = x[2];
}

void powell_singular(const std::vector<double>& x, std::vector<double>& f) {
    f[0] = x[0] + 10.0 * x[1];
    f[1] = std::sqrt(5.0) * (x[2] - x[3]);
    f[2] = (x[1] - 2.0 * x[2]) * (x[1] - 2.0 * x[2]);
    f[3] = std::sqrt(10.0) * (x[0] - x[3]) * (x[0] - x[3]);
}

void broyden_tridiagonal(const std::vector<double>& x, std::vector<double>& f) {
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double left = i > 0 ? x[i - 1] : 0.0;
        const double right = i + 1 < n ? x[i + 1] : 0.0;
        f[i] = (3.0 - 2.0 * x[i]) * x[i] - left - 2.0 * right + 1.0;
    }
}

// Root of the Broyden tridiagonal system by Newton's method with its exact
// (tridiagonal) Jacobian, as the reference.
std::vector<double> tridiagonal_root(int n) {
    std::vector<double> x(static_cast<std::size_t>(n), -1.0), f(x.size());
    for (int it = 0; it < 50; ++it) {
        broyden_tridiagonal(x, f);
        // Thomas algorithm on J dx = -f, J with diagonal 3 - 4x, -1 below
        // and -2 above it.
        std::vector<double> c(x.size()), d(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double m = (3.0 - 4.0 * x[i]) + (i == 0 ? 0.0 : c[i - 1]);
            c[i] = -2.0 / m;
            d[i] = (-f[i] + (i == 0 ? 0.0 : d[i - 1])) / m;
        }
        for (std::size_t i = x.size(); i-- > 0;) {
            if (i + 1 < x.size()) d[i] -= c[i] * d[i + 1];
            x[i] += d[i];
        }
    }
    return x;
}

struct MghCase {
    const char* name;
    Residual residual;
    std::vector<double> start;
    std::vector<double> root;  // empty: the Newton reference
    double eps;
    std::vector<double> excluding;  // bounds that leave the root outside
};

std::vector<MghCase> mgh_cases() {
    std::vector<MghCase> cases;
    cases.push_back({"Rosenbrock", rosenbrock, {-1.2, 1.0}, {1.0, 1.0}, 1e-10, {-2.0, -2.0, 0.5, 2.0}});
    // From the standard start (-1, 0, 0) the undamped quasi-Newton steps leave
    // the valley (see below); (1, 1, 1) is inside the method's reach.
    cases.push_back({"helical valley", helical_valley, {1.0, 1.0, 1.0}, {1.0, 0.0, 0.0}, 1e-10,
                     {-2.0, 0.5, -2.0, 2.0, 2.0, 2.0}});
    cases.push_back({"Powell singular", powell_singular, {3.0, -1.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 0.0}, 1e-6,
                     {1.0, -5.0, -5.0, -5.0, 5.0, 5.0, 5.0, 5.0}});
    std::vector<double> below_root = box(8, -5.0, 5.0);
    below_root[8] = -0.9;  // upper bound of x1, whose root value is about -0.57
    cases.push_back({"Broyden tridiagonal", broyden_tridiagonal, std::vector<double>(8, -1.0), tridiagonal_root(8),
                     1e-10, below_root});
    return cases;
}

class Broyden : public test::MethanolTest {};

TEST_F(Broyden, StandardSystemsConvergeToTheirRoots) {
    for (const MghCase& c : mgh_cases()) {
        const int n = static_cast<int>(c.start.size());
        const Solve s = run(c.residual, c.start, box(n, -100.0, 100.0), c.eps);
        EXPECT_EQ(s.iflag, kBroydenConverged) << c.name << " after " << s.ncall << " calls";
        EXPECT_LE(s.ncall, 500) << c.name;
        // Powell's function has a singular Jacobian at its root, so X is only
        // as close as the residual tolerance allows (|F3| ~ x^2).
        const double xtol = c.eps == 1e-6 ? 2e-3 : 1e-8;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(s.x[i], c.root[i], xtol) << c.name << " x" << i + 1;
    }
}

TEST_F(Broyden, BoundsThatExcludeTheRootAreNeverLeftAfterTheStart) {
    for (const MghCase& c : mgh_cases()) {
        const int n = static_cast<int>(c.start.size());
        const Solve s = run(c.residual, c.start, c.excluding, c.eps);
        EXPECT_TRUE(s.iflag == kBroydenBounded || s.ncall > 500) << c.name << ": " << s.iflag;
        for (const auto& x : s.points)
            for (int i = 0; i < n; ++i) {
                EXPECT_GE(x[i], c.excluding[i]) << c.name;
                EXPECT_LE(x[i], c.excluding[n + i]) << c.name;
            }
    }
}

TEST_F(Broyden, HelicalValleyFromItsStandardStartFailsInsideTheBounds) {
    // The first Newton step from (-1, 0, 0) turns x2 by pi and Broyden's
    // steps, without a line search, then wander off: the solve ends on the
    // bounds or at the call limit, never outside the bounds.
    for (double bound : {2.0, 5.0, 100.0}) {
        const std::vector<double> bounds = box(3, -bound, bound);
        const Solve s = run(helical_valley, {-1.0, 0.0, 0.0}, bounds, 1e-10);
        EXPECT_TRUE(s.iflag == kBroydenBounded || s.ncall > 500) << bound;
        for (const auto& x : s.points)
            for (int i = 0; i < 3; ++i) {
                EXPECT_GE(x[i], -bound);
                EXPECT_LE(x[i], bound);
            }
    }
}

TEST_F(Broyden, LinearSystemIsSolvedByTheFirstQuasiNewtonStep) {
    // F = A x - b: forward differences are exact, so the step from the start
    // Jacobian lands on the solution and the next call reports convergence.
    const double A[3][3] = {{4.0, 1.0, -1.0}, {2.0, 5.0, 1.0}, {-1.0, 1.0, 3.0}};
    const std::vector<double> solution = {0.5, -1.25, 2.0};
    double b[3];
    for (int i = 0; i < 3; ++i) b[i] = A[i][0] * solution[0] + A[i][1] * solution[1] + A[i][2] * solution[2];
    const Residual linear = [&](const std::vector<double>& x, std::vector<double>& f) {
        for (int i = 0; i < 3; ++i) f[i] = A[i][0] * x[0] + A[i][1] * x[1] + A[i][2] * x[2] - b[i];
    };
    const Solve s = run(linear, {1.0, 1.0, 1.0}, box(3, -10.0, 10.0), 1e-10);
    EXPECT_EQ(s.iflag, kBroydenConverged);
    EXPECT_EQ(s.ncall, 3 + 2);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.x[i], solution[i], 1e-10);
}

// One solver call on a fresh workspace.
struct Call {
    int n;
    std::vector<double> x, f, xb, w;
    int iflag = -7;
    void operator()(int ncall, int iprint = 0, double eps = 1e-10) {
        DELBRO(n, x, f, eps, iflag, ncall, xb, 2 * n, w, static_cast<int>(w.size()), iprint);
    }
    double stpmax() const { return w[static_cast<std::size_t>(n * n + 3 * n + 1)]; }
    double increment() const { return w[static_cast<std::size_t>(n * n + 3 * n - 1)]; }
};

Call fresh(std::vector<double> x, std::vector<double> f, std::vector<double> xb) {
    const int n = static_cast<int>(x.size());
    return Call{n, std::move(x), std::move(f), std::move(xb), std::vector<double>(static_cast<std::size_t>(broyden_workspace(n)), 0.0)};
}

std::string vector_line(const char* label, std::initializer_list<double> v) {
    std::string line(label);
    for (double x : v) line += fortran_e(x, 15, 4);
    return line;
}

TEST_F(Broyden, StartAlreadyConverged) {
    Call c = fresh({1.5, -2.0}, {1e-11, -1e-11}, box(2, -10, 10));
    c(1, 0);
    EXPECT_EQ(c.iflag, kBroydenConverged);
    EXPECT_EQ(c.x, (std::vector<double>{1.5, -2.0}));
    EXPECT_EQ(take_lines(), (std::vector<std::string>{" DELBRO: CONVERGENCE AFTER     1 CALLS",
                                                      vector_line(" X ", {1.5, -2.0}),
                                                      vector_line(" F ", {1e-11, -1e-11})}));
}

TEST_F(Broyden, StepLimitStartsAtTenTimesTheNormAndOnlyGrows) {
    Call zero = fresh({0.0}, {-100.0}, box(1, -1000, 1000));
    zero(1);
    EXPECT_EQ(zero.stpmax(), 10.0);
    Call three = fresh({1.0, 2.0, 2.0}, {1.0, 1.0, 1.0}, box(3, -10, 10));
    three(1);
    EXPECT_EQ(three.stpmax(), 30.0);

    // F = x - 100 from 0: the first step (100) is cut to the limit 10; at
    // x = 10 the limit rises to 100, and the next step reaches the root.
    Call c = fresh({0.0}, {-100.0}, box(1, -1000, 1000));
    c(1);
    c.f[0] = c.x[0] - 100.0;
    c(2);
    EXPECT_DOUBLE_EQ(c.x[0], 10.0);
    EXPECT_EQ(c.stpmax(), 10.0);
    c.f[0] = c.x[0] - 100.0;
    c(3);
    EXPECT_DOUBLE_EQ(c.stpmax(), 100.0);
    EXPECT_NEAR(c.x[0], 100.0, 1e-9);
}

TEST_F(Broyden, DifferenceIncrements) {
    struct Case {
        double x, lower, upper;
        double increment;  // what the workspace keeps
        double perturbed;  // the X left for evaluation
    };
    const double d = double(1e-4f);
    const Case cases[] = {
        {0.0, -1.0, 1.0, d, d},                                  // absolute below 1e-6
        {200.0, 0.0, 1000.0, 200.0 * d, 200.0 + 200.0 * d},      // relative
        {1.0, 0.0, 1.0, -d, (1.0 + d) - 2.0 * d},                // backward at the upper bound
    };
    for (const Case& k : cases) {
        Call c = fresh({k.x}, {1.0}, {k.lower, k.upper});
        c(1);
        EXPECT_EQ(c.iflag, kBroydenContinue);
        EXPECT_EQ(c.increment(), k.increment) << k.x;
        EXPECT_EQ(c.x[0], k.perturbed) << k.x;
    }
}

TEST_F(Broyden, ZeroDerivativeGivesThePivotLineAndSingularFlag) {
    Call c = fresh({2.0}, {3.0}, box(1, -10, 10));
    c(1);
    c.f[0] = 3.0;  // F does not change
    c(2);
    EXPECT_EQ(c.iflag, kBroydenSingular);
    EXPECT_EQ(c.x[0], 2.0);
    EXPECT_EQ(c.f[0], 3.0);
    // No pivot was ever chosen in this process state: row and column 0.
    EXPECT_EQ(take_lines(), (std::vector<std::string>{" ROW =  0 , COLUMN =   0 PIVOT = " + fortran_e(0.0, 20, 14),
                                                      " DELBRO-F-INITIAL JACOBIAN APPROXIMATION IS SINGULAR"}));
}

TEST_F(Broyden, SilentLevelWritesOnlyThePivotLine) {
    Call c = fresh({2.0}, {3.0}, box(1, -10, 10));
    c(1, -1);
    c(2, -1);
    EXPECT_EQ(c.iflag, kBroydenSingular);
    EXPECT_EQ(take_lines().size(), 1u);
    const Solve s = run(rosenbrock, {-1.2, 1.0}, box(2, -100, 100), 1e-10, 500, -1);
    EXPECT_EQ(s.iflag, kBroydenConverged);
    EXPECT_TRUE(take_lines().empty());
}

// F = x - 1 below 0.5 and `beyond` from there on: the first quasi-Newton
// step goes to x = 1, where F jumps.
Call step_to_one(double beyond, int iprint) {
    Call c = fresh({0.0}, {-1.0}, box(1, -10, 10));
    auto f = [beyond](double x) { return x < 0.5 ? x - 1.0 : beyond; };
    c(1, iprint);
    c.f[0] = f(c.x[0]);
    c(2, iprint);
    EXPECT_NEAR(c.x[0], 1.0, 1e-12);
    c.f[0] = f(c.x[0]);
    return c;
}

TEST_F(Broyden, TenfoldIncreaseCutsTheStepBackKeepingH) {
    Call c = step_to_one(100.0, 1);
    const std::vector<double> before = c.w;
    const double x_before = c.x[0];
    const double s = before[2];  // the step, at N^2 + N + 1
    take_lines();
    c(3, 1);
    EXPECT_EQ(c.iflag, kBroydenContinue);
    EXPECT_EQ(c.x[0], (x_before - s) + double(0.05f) * s);
    EXPECT_EQ(c.w[2], double(0.05f) * s);
    EXPECT_EQ(c.w[0], before[0]);  // H
    EXPECT_EQ(c.w[1], before[1]);  // base residuals
    EXPECT_EQ(c.w[4], before[4]);  // their norm
    const auto lines = take_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), " DELBRO-W-STEP CAUSED TOO LARGE A FUNCTION INCREASE");
}

TEST_F(Broyden, UnchangedResidualIsADenominatorFailureThatKeepsH) {
    Call c = step_to_one(-1.0, 1);  // F stays at -1: y = 0
    const double h = c.w[0];
    take_lines();
    c(3, 1);
    EXPECT_EQ(c.iflag, kBroydenContinue);
    EXPECT_EQ(c.w[0], h);
    EXPECT_NEAR(c.x[0], 2.0, 1e-12);  // the same step again from x = 1
    const auto lines = take_lines();
    EXPECT_EQ(lines.front(), " DELBRO: NO. OF CALLS =   3");
    EXPECT_EQ(lines.back(), " DELBRO-F-NO. OF CALLS =    3 DENOMINATOR FAILURE");
}

TEST_F(Broyden, StepOntoTheBoundsStopsWithFlagFive) {
    // Both variables start on their lower bounds and the root lies below.
    const Residual shifted = [](const std::vector<double>& x, std::vector<double>& f) {
        f[0] = x[0] + 5.0;
        f[1] = x[1] + 5.0;
    };
    const Solve s = run(shifted, {0.0, 0.0}, {0.0, 0.0, 10.0, 10.0}, 1e-10, 500, 0);
    EXPECT_EQ(s.iflag, kBroydenBounded);
    EXPECT_EQ(s.ncall, 3);
    EXPECT_EQ(s.x, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(take_lines(), (std::vector<std::string>{" DELBRO-F-BOUNDS ARE IMPEDING PROGRESS",
                                                      vector_line(" X ", {0.0, 0.0}),
                                                      " DELBRO-F-FAILED TO FIND A SOLUTION"}));
}

TEST_F(Broyden, ShortWorkspaceOrBoundsGiveFlagNineAndTouchNothing) {
    struct Case {
        const char* what;
        int n, lxb, lw;
    };
    const Case cases[] = {
        {"LW = N^2 + 3N + 1", 2, 4, 2 * 2 + 3 * 2 + 1},
        {"bounds shorter than 2N", 2, 3, broyden_workspace(2)},
        {"N = 0", 0, 4, broyden_workspace(2)},
    };
    for (const Case& k : cases) {
        std::vector<double> x = {1.0, 2.0}, f = {3.0, 4.0}, xb = box(2, -10, 10);
        std::vector<double> w(static_cast<std::size_t>(broyden_workspace(2)), 42.0);
        int iflag = 0;
        DELBRO(k.n, x, f, 1e-10, iflag, 1, xb, k.lxb, w, k.lw, 0);
        EXPECT_EQ(iflag, kBroydenDimension) << k.what;
        EXPECT_EQ(w, std::vector<double>(w.size(), 42.0)) << k.what;
        EXPECT_EQ(x, (std::vector<double>{1.0, 2.0})) << k.what;
        EXPECT_EQ(take_lines(), std::vector<std::string>{" DELBRO-F-DIMENSION OF W TOO SMALL"}) << k.what;
    }
    // The same at the silent level writes nothing.
    std::vector<double> x = {1.0}, f = {1.0}, xb = {0.0, 2.0}, w(6, 0.0);
    int iflag = 0;
    DELBRO(1, x, f, 1e-10, iflag, 1, xb, 2, w, 5, -1);
    EXPECT_EQ(iflag, kBroydenDimension);
    EXPECT_TRUE(take_lines().empty());
    EXPECT_THROW(DELBRO(1, x, f, 1e-10, iflag, 0, xb, 2, w, 6, -1), FatalError);
}

TEST_F(Broyden, TraceLevelsWriteTheCallAndTheWorkspace) {
    Call c = fresh({0.5, -0.25}, {2.0, 1.0}, box(2, -10, 10));
    c(1, 2);
    const auto lines = take_lines();
    ASSERT_EQ(lines.size(), 1u + 1u + 1u + 2u);  // 10 workspace values: two W lines
    EXPECT_EQ(lines[0], " DELBRO: NO. OF CALLS =   1");
    EXPECT_EQ(lines[1], vector_line(" X ", {0.5, -0.25}));
    EXPECT_EQ(lines[2], vector_line(" F ", {2.0, 1.0}));
    EXPECT_EQ(lines[3], vector_line(" W ", {0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(lines[4], vector_line(" W ", {0, 0}));
}

TEST_F(Broyden, NestedSolveMatchesEachSolveAlone) {
    // Inner system (N = 5): x_i + 0.1 x_i^3 = t c_i. Outer equation (N = 1):
    // t - 0.2 sum x_i(t) - 1 = 0.
    const std::vector<double> c = {1.0, 0.5, -0.5, 2.0, 0.25};
    auto inner_residual = [&c](double t) {
        return Residual([&c, t](const std::vector<double>& x, std::vector<double>& f) {
            for (std::size_t i = 0; i < 5; ++i) f[i] = x[i] + 0.1 * x[i] * x[i] * x[i] - t * c[i];
        });
    };
    std::vector<double> last_inner;
    const Residual outer_nested = [&](const std::vector<double>& t, std::vector<double>& f) {
        const Solve inner = run(inner_residual(t[0]), std::vector<double>(5, 0.5), box(5, -50, 50), 1e-13);
        EXPECT_EQ(inner.iflag, kBroydenConverged);
        last_inner = inner.x;
        double sum = 0.0;
        for (double x : inner.x) sum += x;
        f[0] = t[0] - 0.2 * sum - 1.0;
    };
    const Solve nested = run(outer_nested, {1.0}, box(1, 0.0, 10.0), 1e-11);
    ASSERT_EQ(nested.iflag, kBroydenConverged);

    // The inner solve alone at the final t gives the very same X.
    const Solve inner_alone = run(inner_residual(nested.x[0]), std::vector<double>(5, 0.5), box(5, -50, 50), 1e-13);
    EXPECT_EQ(inner_alone.x, last_inner);

    // The outer solve alone, its residual from Newton's method on each
    // (uncoupled) inner equation, finds the same t.
    const Residual outer_alone = [&](const std::vector<double>& t, std::vector<double>& f) {
        double sum = 0.0;
        for (double ci : c) {
            double x = 0.5;
            for (int it = 0; it < 60; ++it) x -= (x + 0.1 * x * x * x - t[0] * ci) / (1.0 + 0.3 * x * x);
            sum += x;
        }
        f[0] = t[0] - 0.2 * sum - 1.0;
    };
    const Solve alone = run(outer_alone, {1.0}, box(1, 0.0, 10.0), 1e-11);
    ASSERT_EQ(alone.iflag, kBroydenConverged);
    EXPECT_NEAR(nested.x[0], alone.x[0], 1e-10);
}

// Gauss-Jordan inversion: A A^-1 = I.
class GaussJordan : public test::MethanolTest {};

std::vector<double> test_matrix(int n, bool scrambled) {
    // Diagonally dominant, then rows and columns permuted so that the largest
    // elements lie off the diagonal and the pivots force both exchanges.
    std::vector<double> a(static_cast<std::size_t>(n * n));
    unsigned seed = 12345u + static_cast<unsigned>(n);
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>((seed >> 8) % 1000u) / 1000.0 - 0.5;
    };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[static_cast<std::size_t>(i * n + j)] = i == j ? 10.0 + i : next();
    if (!scrambled) return a;
    std::vector<double> b(a.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            b[static_cast<std::size_t>(((i + 1) % n) * n + (n - 1 - j))] = a[static_cast<std::size_t>(i * n + j)];
    return b;
}

TEST_F(GaussJordan, ProductWithTheInverseIsTheIdentity) {
    for (int n = 1; n <= 8; ++n) {
        for (bool scrambled : {false, true}) {
            const std::vector<double> a = test_matrix(n, scrambled);
            std::vector<double> w(static_cast<std::size_t>(n * n + 3 * n));
            std::copy(a.begin(), a.end(), w.begin());
            int ierr = 0;
            GJINV(n, n * n, n * n + n, n * n + 2 * n, static_cast<int>(w.size()), w, ierr);
            EXPECT_EQ(ierr, 0);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    double p = 0.0;
                    for (int k = 0; k < n; ++k) p += a[static_cast<std::size_t>(i * n + k)] * w[static_cast<std::size_t>(k * n + j)];
                    EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-12) << "n " << n << " (" << i << ", " << j << ")";
                }
        }
    }
    EXPECT_TRUE(take_lines().empty());
}

TEST_F(GaussJordan, SingularMatrixShowsTheLastPivotChosen) {
    // [[1, 2], [2, 4]]: the first pivot is 4 at (2, 2); after it nothing is
    // left, so the line shows that pivot's place with the value 0.
    std::vector<double> w = {1.0, 2.0, 2.0, 4.0, 0, 0, 0, 0, 0, 0};
    int ierr = 0;
    GJINV(2, 4, 6, 8, 10, w, ierr);
    EXPECT_EQ(ierr, 3);
    EXPECT_EQ(take_lines(), std::vector<std::string>{" ROW =  2 , COLUMN =   2 PIVOT = " + fortran_e(0.0, 20, 14)});
    // A small nonzero pivot is shown with its own place and value.
    std::vector<double> v = {1e-13, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0, 0};
    GJINV(2, 4, 6, 8, 10, v, ierr);
    EXPECT_EQ(take_lines(), std::vector<std::string>{" ROW =  1 , COLUMN =   1 PIVOT = " + fortran_e(1e-13, 20, 14)});
    std::vector<double> u = {-1e-13, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0, 0};
    GJINV(2, 4, 6, 8, 10, u, ierr);
    EXPECT_EQ(take_lines(), std::vector<std::string>{" ROW =  1 , COLUMN =   1 PIVOT = " + fortran_e(-1e-13, 20, 14)});
    EXPECT_THROW(GJINV(2, 4, 6, 8, 9, w, ierr), FatalError);
}

} // namespace
} // namespace orv::methanol
