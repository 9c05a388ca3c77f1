// The reverse-communication SQP driven pass by pass, as the pass-wise driver
// drives it, on problems with known minima: Hock & Schittkowski, "Test
// Examples for Nonlinear Programming Codes" (Springer, 1981), problems 6,
// 21, 35, 43, 71 and 76 with their published start points and solutions.
#include "optimisation/reverse_sqp.hpp"

#include <gtest/gtest.h>
#include <nlopt.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace orv::optimisation {
namespace {

// A problem: residuals g_r (equalities first, = 0; then >= 0) with analytic
// derivatives.
struct HsProblem {
    const char* name;
    int n;
    int me;
    std::vector<double> lower, upper, x0, solution;
    double f_star;
    std::function<double(const std::vector<double>&)> f;
    std::function<std::vector<double>(const std::vector<double>&)> df;
    std::function<std::vector<double>(const std::vector<double>&)> g;
    // Jacobian row by row: dg[r][i].
    std::function<std::vector<std::vector<double>>(const std::vector<double>&)> dg;
};

constexpr double kNone = 2e15;

std::vector<HsProblem> Problems() {
    std::vector<HsProblem> p;
    p.push_back({"HS6", 2, 1, {-kNone, -kNone}, {kNone, kNone}, {-1.2, 1.0}, {1.0, 1.0}, 0.0,
                 [](auto& x) { return (1 - x[0]) * (1 - x[0]); },
                 [](auto& x) { return std::vector<double>{-2 * (1 - x[0]), 0.0}; },
                 [](auto& x) { return std::vector<double>{10 * (x[1] - x[0] * x[0])}; },
                 [](auto& x) { return std::vector<std::vector<double>>{{-20 * x[0], 10.0}}; }});
    // Starts at (-1, -1), outside the bound x1 >= 2.
    p.push_back({"HS21", 2, 0, {2, -50}, {50, 50}, {-1.0, -1.0}, {2.0, 0.0}, -99.96,
                 [](auto& x) { return 0.01 * x[0] * x[0] + x[1] * x[1] - 100; },
                 [](auto& x) { return std::vector<double>{0.02 * x[0], 2 * x[1]}; },
                 [](auto& x) { return std::vector<double>{10 * x[0] - x[1] - 10}; },
                 [](auto&) { return std::vector<std::vector<double>>{{10.0, -1.0}}; }});
    p.push_back({"HS35", 3, 0, {0, 0, 0}, {kNone, kNone, kNone}, {0.5, 0.5, 0.5}, {4.0 / 3, 7.0 / 9, 4.0 / 9},
                 1.0 / 9,
                 [](auto& x) {
                     return 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] +
                            2 * x[0] * x[1] + 2 * x[0] * x[2];
                 },
                 [](auto& x) {
                     return std::vector<double>{-8 + 4 * x[0] + 2 * x[1] + 2 * x[2], -6 + 4 * x[1] + 2 * x[0],
                                                -4 + 2 * x[2] + 2 * x[0]};
                 },
                 [](auto& x) { return std::vector<double>{3 - x[0] - x[1] - 2 * x[2]}; },
                 [](auto&) { return std::vector<std::vector<double>>{{-1.0, -1.0, -2.0}}; }});
    p.push_back({"HS43", 4, 0, std::vector<double>(4, -kNone), std::vector<double>(4, kNone),
                 {0, 0, 0, 0}, {0, 1, 2, -1}, -44.0,
                 [](auto& x) {
                     return x[0] * x[0] + x[1] * x[1] + 2 * x[2] * x[2] + x[3] * x[3] - 5 * x[0] - 5 * x[1] -
                            21 * x[2] + 7 * x[3];
                 },
                 [](auto& x) {
                     return std::vector<double>{2 * x[0] - 5, 2 * x[1] - 5, 4 * x[2] - 21, 2 * x[3] + 7};
                 },
                 [](auto& x) {
                     const double s0 = x[0] * x[0], s1 = x[1] * x[1], s2 = x[2] * x[2], s3 = x[3] * x[3];
                     return std::vector<double>{8 - s0 - s1 - s2 - s3 - x[0] + x[1] - x[2] + x[3],
                                                10 - s0 - 2 * s1 - s2 - 2 * s3 + x[0] + x[3],
                                                5 - 2 * s0 - s1 - s2 - 2 * x[0] + x[1] + x[3]};
                 },
                 [](auto& x) {
                     return std::vector<std::vector<double>>{
                         {-2 * x[0] - 1, -2 * x[1] + 1, -2 * x[2] - 1, -2 * x[3] + 1},
                         {-2 * x[0] + 1, -4 * x[1], -2 * x[2], -4 * x[3] + 1},
                         {-4 * x[0] - 2, -2 * x[1] + 1, -2 * x[2], 1.0}};
                 }});
    p.push_back({"HS71", 4, 1, {1, 1, 1, 1}, {5, 5, 5, 5}, {1, 5, 5, 1}, {1.0, 4.7429994, 3.8211503, 1.3794082},
                 17.0140173,
                 [](auto& x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; },
                 [](auto& x) {
                     return std::vector<double>{x[3] * (2 * x[0] + x[1] + x[2]), x[0] * x[3], x[0] * x[3] + 1,
                                                x[0] * (x[0] + x[1] + x[2])};
                 },
                 [](auto& x) {
                     return std::vector<double>{x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40,
                                                x[0] * x[1] * x[2] * x[3] - 25};
                 },
                 [](auto& x) {
                     return std::vector<std::vector<double>>{
                         {2 * x[0], 2 * x[1], 2 * x[2], 2 * x[3]},
                         {x[1] * x[2] * x[3], x[0] * x[2] * x[3], x[0] * x[1] * x[3], x[0] * x[1] * x[2]}};
                 }});
    p.push_back({"HS76", 4, 0, {0, 0, 0, 0}, std::vector<double>(4, kNone), {0.5, 0.5, 0.5, 0.5},
                 {0.2727273, 2.0909091, 0.0, 0.5454545}, -4.681818181,
                 [](auto& x) {
                     return x[0] * x[0] + 0.5 * x[1] * x[1] + x[2] * x[2] + 0.5 * x[3] * x[3] - x[0] * x[2] +
                            x[2] * x[3] - x[0] - 3 * x[1] + x[2] - x[3];
                 },
                 [](auto& x) {
                     return std::vector<double>{2 * x[0] - x[2] - 1, x[1] - 3, 2 * x[2] - x[0] + x[3] + 1,
                                                x[3] + x[2] - 1};
                 },
                 [](auto& x) {
                     return std::vector<double>{5 - x[0] - 2 * x[1] - x[2] - x[3], 4 - 3 * x[0] - x[1] - 2 * x[2] + x[3],
                                                x[1] + 4 * x[2] - 1.5};
                 },
                 [](auto&) {
                     return std::vector<std::vector<double>>{
                         {-1, -2, -1, -1}, {-3, -1, -2, 1}, {0, 1, 4, 0}};
                 }});
    return p;
}

// The pass-wise driver's use of the minimiser: values when ido is 0 or 1,
// gradients when ido is 0 or 2, repeat while ido is 1. One call is one pass.
struct PassDriver {
    PassDriver(const HsProblem& problem, ReverseSqp& minimiser) : p(problem), sqp(minimiser) {}
    const HsProblem& p;
    ReverseSqp& sqp;
    std::vector<double> x = p.x0;
    double f = 0.0;
    std::vector<double> g, df, dg;
    int ido = 0;
    int evaluations = 0;
    int gradients = 0;

    void Values() {
        f = p.f(x);
        g = p.g(x);
        ++evaluations;
    }
    void Gradients() {
        df = p.df(x);
        const auto rows = p.dg(x);
        const std::size_t m = rows.size();
        dg.assign(m * x.size(), 0.0);
        for (std::size_t r = 0; r < m; ++r)
            for (std::size_t i = 0; i < x.size(); ++i) dg[i * m + r] = rows[r][i];
        ++gradients;
    }
    void Pass() {
        do {
            if (ido == 0 || ido == 1) Values();
            if (ido == 0 || ido == 2) Gradients();
            sqp.Step(ido, x, f, g, df, dg);
        } while (ido == 1);
    }
};

TEST(ReverseSqp, SolvesTheHockSchittkowskiProblemsPassByPass) {
    for (const HsProblem& p : Problems()) {
        SCOPED_TRACE(p.name);
        ReverseSqp sqp;
        std::vector<std::string> lines;
        sqp.SetReport([&](std::string_view line) { lines.emplace_back(line); });
        const int m = static_cast<int>(p.g(p.x0).size());
        SqpSettings settings;
        settings.relative_tolerance = 1e-12;
        sqp.Configure(p.n, m, p.me, p.lower, p.upper, settings);
        PassDriver driver(p, sqp);
        int passes = 0;
        do {
            driver.Pass();
            ++passes;
            ASSERT_LT(passes, 200);
        } while (driver.ido != 0);

        EXPECT_EQ(sqp.outcome().type, 0) << sqp.outcome().message;
        EXPECT_EQ(sqp.outcome().code, 0);
        EXPECT_GT(passes, 1);
        // The final point is what ido 0 hands back; f is recomputed there.
        EXPECT_NEAR(p.f(driver.x), p.f_star, 1e-6 * std::max(1.0, std::fabs(p.f_star)));
        for (int i = 0; i < p.n; ++i) EXPECT_NEAR(driver.x[i], p.solution[i], 1e-5) << "x" << i + 1;
        // Bounds hold, equalities and inequalities at the end.
        const std::vector<double> g = p.g(driver.x);
        for (int r = 0; r < m; ++r) {
            if (r < p.me) EXPECT_NEAR(g[r], 0.0, 1e-6);
            else EXPECT_GE(g[r], -1e-6);
        }
        for (int i = 0; i < p.n; ++i) {
            EXPECT_GE(driver.x[i], p.lower[i]);
            EXPECT_LE(driver.x[i], p.upper[i]);
        }
        // One report line per gradient answered, then the outcome.
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("konvergert"), std::string::npos) << lines.back();
        EXPECT_EQ(sqp.outcome().iterations + 1 + (std::string(p.name) == "HS21" ? 1 : 0),
                  static_cast<int>(lines.size()));
    }
}

TEST(ReverseSqp, AStartOutsideTheBoundsIsClampedWithAWarning) {
    const HsProblem p = Problems()[1];  // HS21 from (-1, -1)
    ReverseSqp sqp;
    std::vector<std::string> lines;
    sqp.SetReport([&](std::string_view line) { lines.emplace_back(line); });
    sqp.Configure(p.n, 1, 0, p.lower, p.upper, SqpSettings{});
    PassDriver driver(p, sqp);
    driver.Pass();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("utenfor grensene"), std::string::npos) << lines.front();
    // The minimiser asks for the clamped point first, with values, then
    // derivatives there.
    EXPECT_EQ(driver.x[0], 2.0);
}

// A point where no values can be had (a plant that cannot run there) is
// rejected as a trial step: the method shortens the step and goes on. The
// problem: 10 (x - 0.6)^2 on [0, 1] from 0.95, whose first step reaches for
// the bound 0, with no values below `runs_from`. Where only the start runs
// the failure stands after the limit; a start clamped into the bounds
// where no values are had is no trial step.
TEST(ReverseSqp, ATrialStepWithoutValuesIsShortened) {
    const struct {
        double runs_from;
        double start;
        bool reaches;  // the optimum 0.6; else RejectTrial refuses at last
        int rejected;  // trials rejected, at least
    } cases[] = {{0.4, 0.95, true, 1}, {0.95, 0.95, false, kSqpFailedTrialLimit}, {0.4, -1.0, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runs_from + c.start);
        ReverseSqp sqp;
        sqp.Configure(1, 0, 0, std::vector<double>{0.0}, std::vector<double>{1.0}, SqpSettings{});
        std::vector<double> x{c.start}, g, df(1), dg;
        int ido = 0, rejected = 0;
        bool refused = false;
        for (int calls = 0; calls < 200 && !refused; ++calls) {
            const double f = 10 * (x[0] - 0.6) * (x[0] - 0.6);
            df[0] = 20 * (x[0] - 0.6);
            if (ido == 1 && x[0] < c.runs_from) {
                refused = !sqp.RejectTrial(ido, x);
                if (!refused) ++rejected;
                continue;
            }
            sqp.Step(ido, x, f, g, df, dg);
            if (ido == 0) break;
        }
        EXPECT_GE(rejected, c.rejected);
        EXPECT_EQ(refused, !c.reaches);
        if (c.reaches) {
            EXPECT_EQ(sqp.outcome().code, static_cast<int>(SqpOutcomeCode::kConverged)) << sqp.outcome().message;
            EXPECT_NEAR(x[0], 0.6, 1e-4);
        } else {
            EXPECT_EQ(rejected, c.rejected);
        }
    }
}

TEST(ReverseSqp, AnAbortMidRunEndsTheFiberCleanly) {
    const HsProblem p = Problems()[4];  // HS71
    SqpSettings settings;
    {
        ReverseSqp sqp;
        sqp.Configure(p.n, 2, 1, p.lower, p.upper, settings);
        PassDriver driver(p, sqp);
        driver.Pass();
        driver.Pass();
        ASSERT_TRUE(sqp.Running());
        sqp.Abort();
        EXPECT_FALSE(sqp.Running());
        EXPECT_EQ(sqp.outcome().code, static_cast<int>(SqpOutcomeCode::kStopped));
        // A new start after the abort runs to the end.
        driver.x = p.x0;
        driver.ido = 0;
        do driver.Pass();
        while (driver.ido != 0);
        EXPECT_NEAR(p.f(driver.x), p.f_star, 1e-6 * p.f_star);
        // Destroyed in the middle of a third run: the destructor ends it.
        driver.x = p.x0;
        driver.Pass();
        ASSERT_TRUE(sqp.Running());
    }
    // A new configuration ends the run in progress too.
    ReverseSqp sqp;
    sqp.Configure(p.n, 2, 1, p.lower, p.upper, settings);
    PassDriver driver(p, sqp);
    driver.Pass();
    ASSERT_TRUE(sqp.Running());
    sqp.Configure(p.n, 2, 1, p.lower, p.upper, settings);
    EXPECT_FALSE(sqp.Running());
}

TEST(ReverseSqp, RefusalsAndLimitsArePositiveCodesThatEndTheRun) {
    const HsProblem hs71 = Problems()[4];
    const HsProblem hs76 = Problems()[5];  // starts feasible
    struct Case {
        const char* what;
        const HsProblem& p;
        std::vector<double> lower;
        int me;
        SqpSettings settings;
        SqpOutcomeCode code;
        int type;
    };
    SqpSettings two_iterations;
    two_iterations.gradient_limit = 2;
    const std::vector<Case> cases = {
        {"bounds that cross", hs71, {1, 6, 1, 1}, 1, SqpSettings{}, SqpOutcomeCode::kInvalidArguments, 4},
        {"more equalities than variables", hs71, hs71.lower, 5, SqpSettings{}, SqpOutcomeCode::kInvalidArguments, 4},
        {"iteration limit", hs76, hs76.lower, 0, two_iterations, SqpOutcomeCode::kIterationLimit, 3},
        // Stopped by the limit at a point that breaks the equality rows.
        {"iteration limit short of a feasible point", hs71, hs71.lower, 1, two_iterations,
         SqpOutcomeCode::kNoFeasiblePoint, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReverseSqp sqp;
        const int m = std::max(static_cast<int>(c.p.g(c.p.x0).size()), c.me);
        sqp.Configure(c.p.n, m, c.me, c.lower, c.p.upper, c.settings);
        PassDriver driver(c.p, sqp);
        int passes = 0;
        do {
            // Rows beyond the problem's own are zeros.
            driver.Pass();
            ASSERT_LT(++passes, 100);
        } while (driver.ido != 0);
        EXPECT_EQ(sqp.outcome().code, static_cast<int>(c.code)) << sqp.outcome().message;
        EXPECT_EQ(sqp.outcome().type, c.type);
        EXPECT_FALSE(sqp.Running());
    }

    // No variables: finished at once, no error.
    ReverseSqp sqp;
    sqp.Configure(0, 0, 0, {}, {}, SqpSettings{});
    int ido = 0;
    std::vector<double> none;
    sqp.Step(ido, none, 0.0, none, none, none);
    EXPECT_EQ(ido, 0);
    EXPECT_EQ(sqp.outcome().type, 0);
}

// The drivers' test of a settled run: the objective and every step both
// small; an objective that comes back to the same value after a long step
// has not settled.
TEST(ReverseSqp, ARunHasSettledWhenItsObjectiveAndItsStepHave) {
    struct Case {
        double f0, f1;
        std::vector<double> x0, x1;
        bool settled;
    };
    const Case cases[] = {
        {-108.81000143, -108.81000137, {348.07827199}, {348.07827288}, true},
        {-98.96, -98.96, {2, -1}, {2, 1}, false},                   // the same f, a step of 2
        {-108.81, -108.80, {348.078}, {348.078}, false},             // f still moving
        {0.0, 0.0, {0.0}, {0.0}, false},                             // nothing to measure against
        {1e-3, 1e-3 + 1e-12, {1e-9}, {1.5e-9}, true},                // steps measured against at least 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(SqpIterateSettled(c.f0, c.f1, c.x0, c.x1, 1e-8), c.settled) << c.f0 << " " << c.x1[0];
}

// The verdict on the method's end from its best and its last point.
TEST(ReverseSqp, TheEndIsJudgedByTheBestPointAndTheLastIterate) {
    using C = SqpOutcomeCode;
    struct Case {
        const char* what;
        C method;
        SqpEndPoints points;
        C verdict;
    };
    const Case cases[] = {
        {"converged at its last iterate", C::kConverged, {false, true, false, -2.9, -2.9}, C::kConverged},
        {"best point breaks a row", C::kConverged, {true, true, true, -2.9, -2.9}, C::kNoFeasiblePoint},
        {"a limit at a point that breaks a row", C::kIterationLimit, {true, false, true, -2.9, -3.0},
         C::kNoFeasiblePoint},
        // The method's best feasible point, 1 % short of its last iterates,
        // which broke the rows beyond their tolerance.
        {"best point short of the last iterate", C::kConverged, {false, false, true, -2.88682, -2.916},
         C::kToleranceNotReached},
        {"best point within the figures asked for", C::kConverged, {false, false, true, -2.9160001, -2.916},
         C::kConverged},
        {"last iterate feasible", C::kConverged, {false, false, false, -2.88682, -2.8},
         C::kConverged},
        {"not finite stays", C::kNotFinite, {true, false, true, 0, 0}, C::kNotFinite},
        {"unbounded stays", C::kUnbounded, {true, false, true, 0, 0}, C::kUnbounded},
    };
    for (const Case& c : cases) EXPECT_EQ(JudgeSqpEnd(c.method, c.points, 1e-6), c.verdict) << c.what;
}

// A plant's objective per hour runs to 1e5, its derivatives to 1e4 and more
// per solver unit. Handed to the method as it is, the quadratic subproblem
// of a start 1e-4 inside a bound, against an unconstrained step of 1e5,
// comes back pointing uphill, and the method ends at its start calling that
// converged. Under the scale bound the method minimises f / sqrt(|f(x0)|):
// it reaches the corner, its points are those of the method called directly
// on that objective, and its report speaks the caller's objective.
TEST(ReverseSqp, ALargeObjectiveIsMinimisedAtAModerateScale) {
    const HsProblem p{"steep", 2, 0, {0, 0}, {1, 1}, {1 - 1e-4, 0.5}, {1, 0}, -182000.0,
                      [](auto& x) { return -1e5 * x[0] + 30 * x[1] - 82000; },
                      [](auto&) { return std::vector<double>{-1e5, 30}; },
                      [](auto&) { return std::vector<double>{}; },
                      [](auto&) { return std::vector<std::vector<double>>{}; }};
    SqpSettings settings;
    settings.relative_tolerance = 1e-8;
    settings.objective_scale_bound = 1000.0;
    ReverseSqp sqp;
    std::vector<std::string> lines;
    sqp.SetReport([&](std::string_view line) { lines.emplace_back(line); });
    sqp.Configure(p.n, 0, 0, p.lower, p.upper, settings);
    PassDriver driver(p, sqp);
    std::vector<std::vector<double>> asked;  // the points given values, in order
    int passes = 0;
    do {
        asked.push_back(driver.x);
        driver.Pass();
        ASSERT_LT(++passes, 50);
    } while (driver.ido != 0);
    EXPECT_EQ(sqp.outcome().type, 0) << sqp.outcome().message;
    EXPECT_EQ(driver.x, p.solution);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("f  -1.819750000e+05"), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("f -1.820000000e+05"), std::string::npos) << lines.back();

    // The method called directly on the scaled objective.
    struct Direct {
        const HsProblem& p;
        double factor;
        std::vector<std::vector<double>> asked;
    } direct{p, 1.0 / std::sqrt(std::fabs(p.f(p.x0))), {}};
    nlopt_opt opt = nlopt_create(NLOPT_LD_SLSQP, 2);
    ASSERT_NE(opt, nullptr);
    nlopt_set_lower_bounds(opt, p.lower.data());
    nlopt_set_upper_bounds(opt, p.upper.data());
    nlopt_set_ftol_rel(opt, settings.relative_tolerance);
    nlopt_set_min_objective(
        opt,
        [](unsigned n, const double* x, double* grad, void* data) {
            auto& d = *static_cast<Direct*>(data);
            const std::vector<double> point(x, x + n);
            if (d.asked.empty() || d.asked.back() != point) d.asked.push_back(point);
            if (grad != nullptr)
                for (unsigned i = 0; i < n; ++i) grad[i] = d.p.df(point)[i] * d.factor;
            return d.p.f(point) * d.factor;
        },
        &direct);
    std::vector<double> x = p.x0;
    double f = 0.0;
    nlopt_optimize(opt, x.data(), &f);
    nlopt_destroy(opt);
    // Bit for bit, as far as the pass-wise run went.
    ASSERT_LE(asked.size(), direct.asked.size());
    for (std::size_t k = 0; k < asked.size(); ++k) EXPECT_EQ(asked[k], direct.asked[k]) << "point " << k;
}

// Problems without an answer, and values the method must never see: each
// ends with its own code, at a finite point, in a bounded number of passes.
TEST(ReverseSqp, BadProblemsEndWithTheirOwnCodes) {
    // An oil flow that the free variable moves between 39.4 and 41.1 t/h,
    // priced; limits the flow cannot reach from above and from below.
    const auto oil = [](auto& x) { return 39.4 + 0.17 * x[0]; };
    const auto priced = [oil](auto& x) { return -3.0 * oil(x); };
    const auto dpriced = [](auto&) { return std::vector<double>{-3.0 * 0.17}; };
    const double nan = std::nan("");
    struct Case {
        HsProblem p;
        SqpOutcomeCode code;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"oil at most 30", 1, 0, {0}, {10}, {5}, {}, 0, priced, dpriced,
          [oil](auto& x) { return std::vector<double>{30 - oil(x)}; },
          [](auto&) { return std::vector<std::vector<double>>{{-0.17}}; }},
         SqpOutcomeCode::kNoFeasiblePoint, "intet tillatt punkt funnet"},
        {{"oil at least 45", 1, 0, {0}, {10}, {5}, {}, 0, priced, dpriced,
          [oil](auto& x) { return std::vector<double>{oil(x) - 45}; },
          [](auto&) { return std::vector<std::vector<double>>{{0.17}}; }},
         SqpOutcomeCode::kNoFeasiblePoint, "intet tillatt punkt funnet"},
        {{"rows that contradict each other", 2, 0, {-kNone, -kNone}, {kNone, kNone}, {0, 0}, {}, 0,
          [](auto& x) { return x[0] * x[0] + x[1] * x[1]; },
          [](auto& x) { return std::vector<double>{2 * x[0], 2 * x[1]}; },
          [](auto& x) { return std::vector<double>{x[0] - 2, 1 - x[0]}; },
          [](auto&) { return std::vector<std::vector<double>>{{1, 0}, {-1, 0}}; }},
         SqpOutcomeCode::kNoFeasiblePoint, "intet tillatt punkt funnet"},
        {{"unbounded without rows", 1, 0, {-kNone}, {kNone}, {1}, {}, 0,
          [](auto& x) { return -x[0]; }, [](auto&) { return std::vector<double>{-1.0}; },
          [](auto&) { return std::vector<double>{}; }, [](auto&) { return std::vector<std::vector<double>>{}; }},
         SqpOutcomeCode::kUnbounded, "ubegrenset"},
        {{"objective not a number past x = 2", 1, 0, {0}, {10}, {1}, {}, 0,
          [nan](auto& x) { return x[0] > 2 ? nan : -x[0]; }, [](auto&) { return std::vector<double>{-1.0}; },
          [](auto&) { return std::vector<double>{}; }, [](auto&) { return std::vector<std::vector<double>>{}; }},
         SqpOutcomeCode::kNotFinite, "objektfunksjonen er nan"},
        {{"row not a number past x = 2", 1, 0, {0}, {10}, {1}, {}, 0, [](auto& x) { return -x[0]; },
          [](auto&) { return std::vector<double>{-1.0}; },
          [nan](auto& x) { return std::vector<double>{x[0] > 2 ? nan : 20 - x[0]}; },
          [](auto&) { return std::vector<std::vector<double>>{{-1.0}}; }},
         SqpOutcomeCode::kNotFinite, "rad 1 er nan"},
        {{"derivative not a number", 1, 0, {0}, {10}, {1}, {}, 0, [](auto& x) { return -x[0]; },
          [nan](auto& x) { return std::vector<double>{x[0] > 1 ? nan : -1.0}; },
          [](auto&) { return std::vector<double>{}; }, [](auto&) { return std::vector<std::vector<double>>{}; }},
         SqpOutcomeCode::kNotFinite, "deriverte etter variabel 1 er nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.name);
        ReverseSqp sqp;
        std::vector<std::string> lines;
        sqp.SetReport([&](std::string_view line) { lines.emplace_back(line); });
        sqp.Configure(c.p.n, static_cast<int>(c.p.g(c.p.x0).size()), 0, c.p.lower, c.p.upper, SqpSettings{});
        PassDriver driver(c.p, sqp);
        int passes = 0;
        do {
            driver.Pass();
            ASSERT_LE(++passes, SqpSettings::kDefaultGradientLimit);
        } while (driver.ido != 0);
        EXPECT_EQ(sqp.outcome().code, static_cast<int>(c.code)) << sqp.outcome().message;
        EXPECT_EQ(sqp.outcome().type, 4);
        EXPECT_NE(sqp.outcome().message.find(c.says), std::string::npos) << sqp.outcome().message;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), sqp.outcome().message);
        EXPECT_FALSE(sqp.Running());
        // The point handed back is one the method saw with finite values.
        for (double x : driver.x) EXPECT_TRUE(std::isfinite(x) && std::fabs(x) < 1.77e15) << x;
    }
}

} // namespace
} // namespace orv::optimisation
