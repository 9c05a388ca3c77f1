// The pass-wise minimiser driver over a scripted problem in place of the
// flowsheet: residual rows, difference quotients against the analytic
// derivatives, evaluation counts and history tags, the history ring,
// sensitivities, the finish, refusals and failed evaluations, and whole
// minimisations against Hock & Schittkowski problem 71 (f* = 17.0140173).
#include "optimisation/imsl_optimizer.hpp"
#include "optimisation/user_units.hpp"

#include "common/error.hpp"
#include "flowsheet/flowsheet.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace orv::optimisation {
namespace {

constexpr double kNone = 1.77e15;

// Objective and constraint values as functions of the solver point.
struct Script {
    std::function<double(std::span<const double>)> f;
    std::vector<std::function<double(std::span<const double>)>> g;
};

class ScriptedEvaluator final : public PointEvaluator {
public:
    explicit ScriptedEvaluator(Script script) : script_(std::move(script)) {}
    int Evaluate(int, std::span<const double> x, OptimisationProblem& problem) override {
        ++calls;
        if (fail_at_call != 0 && calls == fail_at_call) {
            failed_point.assign(x.begin(), x.end());
            return -77;
        }
        points.emplace_back(x.begin(), x.end());
        problem.f = script_.f(x);
        for (std::size_t j = 0; j < script_.g.size(); ++j) problem.g[j] = script_.g[j](x);
        return 0;
    }
    int calls = 0;
    int fail_at_call = 0;
    std::vector<std::vector<double>> points;
    std::vector<double> failed_point;

private:
    Script script_;
};

struct Bounds {
    double lower, upper;
    int active = 1;
};

std::unique_ptr<OptimisationProblem> MakeProblem(std::vector<double> x0, std::vector<Bounds> variables,
                                                 std::vector<Bounds> constraints, double increment = 0.01) {
    auto p = std::make_unique<OptimisationProblem>();
    p->n = static_cast<int>(x0.size());
    for (int i = 0; i < p->n; ++i) {
        SolverVariable& v = p->variables[i];
        v.x0 = x0[i];
        v.lower = variables[i].lower;
        v.upper = variables[i].upper;
        v.increment = increment;
        v.scale = 0.5 + i;  // model units differ from solver units
        p->x[i] = x0[i];
    }
    p->m = static_cast<int>(constraints.size());
    for (int j = 0; j < p->m; ++j) {
        p->g_lower[j] = constraints[j].lower;
        p->g_upper[j] = constraints[j].upper;
        p->constraints[j].active = constraints[j].active;
    }
    p->accuracy = 1e-10;
    ++p->generation;
    return p;
}

// f = exp(x0) + x0 x1^2, g0 = x0^2 + x1, g1 = sin(x0) x1 (inactive in some
// tests), g2 = x0 - x1^3.
Script SmoothScript() {
    return {[](auto x) { return std::exp(x[0]) + x[0] * x[1] * x[1]; },
            {[](auto x) { return x[0] * x[0] + x[1]; }, [](auto x) { return std::sin(x[0]) * x[1]; },
             [](auto x) { return x[0] - x[1] * x[1] * x[1]; }}};
}
std::vector<double> SmoothDf(double a, double b) { return {std::exp(a) + b * b, 2 * a * b}; }
// dg[j][i]
std::vector<std::vector<double>> SmoothDg(double a, double b) {
    return {{2 * a, 1.0}, {std::cos(a) * b, std::sin(a)}, {1.0, -3 * b * b}};
}

TEST(ImslOptimizer, ResidualRowsTakeActiveBoundsWithEqualityRowsFirst) {
    // 0: no bounds; 1: both finite; 2: equality g = 5; 3: inactive equality;
    // 4: upper only.
    auto p = MakeProblem({1.0}, {{0, 10}},
                         {{-kNone, kNone}, {1, 4}, {-3.54e15, 5}, {-3.6e15, 7, 0}, {-kNone, 9}});
    for (int j = 0; j < 5; ++j) p->g[j] = 10.0 * (j + 1);
    const std::vector<ResidualRow> rows = ResidualRows(*p);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[0].equality);
    EXPECT_EQ(rows[0].constraint, 2);

    ScriptedEvaluator evaluator({[](auto) { return 0.0; }, {}});
    ImslOptimizer driver;
    driver.Initialise(1, 1, 3, 1, *p, evaluator);
    EXPECT_EQ(driver.CountBoundRows(), 4);
    EXPECT_EQ(driver.CountEqualities(), 1);  // the inactive equality is not counted
    EXPECT_EQ(driver.ActiveCount(), 4);
    std::vector<double> r(4);
    driver.MakeResiduals(r);
    // 5 - g2, then g1 - 1, 4 - g1, 9 - g4, in table order.
    EXPECT_EQ(r, (std::vector<double>{5 - 30.0, 20 - 1.0, 4 - 20.0, 9 - 50.0}));
    std::vector<double> active(4);
    driver.CopyActiveValues(active);
    EXPECT_EQ(active, (std::vector<double>{10, 20, 30, 50}));
}

// A row may fall short by 1e-6 of its bound as its statement gives it: a
// temperature limit of 38 C by 3.8e-5 K, not by 1e-6 of the model's
// 311.15 K (3.1e-4, which let a run end converged 1.9e-4 C above it).
TEST(ImslOptimizer, RowTolerancesAreSharesOfTheBoundsAsWritten) {
    const double k38C = 38 + 273.15;
    auto p = MakeProblem({1.0}, {{0, 10}}, {{-kNone, k38C}, {-kNone, 40.5}, {-kNone, 0.5}});
    p->constraints[0].code = flowsheet::constraint_code::kTemperature;
    p->constraints[1].code = flowsheet::constraint_code::kFlow;
    p->constraints[2].code = flowsheet::constraint_code::kFlow;
    const std::vector<double> tolerances = RowTolerances(ResidualRows(*p));
    ASSERT_EQ(tolerances.size(), 3u);
    EXPECT_NEAR(tolerances[0], 38e-6, 1e-15);
    EXPECT_NEAR(tolerances[1], 40.5e-6, 1e-15);
    EXPECT_NEAR(tolerances[2], 1e-6, 1e-15);  // at least 1e-6
}

TEST(ImslOptimizer, GradientsCountTagAndConvergeAtTheirOrder) {
    struct Case {
        int mode;
        int evaluations;         // per gradient with n = 2
        std::vector<int> tags;   // history column 1
        double order;            // error ratio when h halves
    };
    const std::vector<Case> cases = {
        {flowsheet::derivation_mode::kOneSide, 3, {0, 1, 2}, 2.0},
        {flowsheet::derivation_mode::kTwoSide, 4, {1, 1, 2, 2}, 4.0},
        {flowsheet::derivation_mode::kPolynomial, 5, {0, 1, 1, 2, 2}, 4.0},
    };
    const double a = 0.3, b = -0.7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::vector<double> error;
        for (const double h : {0.01, 0.005}) {
            auto p = MakeProblem({a, b}, {{-5, 5}, {-5, 5}}, {{-1, 1}, {-kNone, 2}, {0, kNone}}, h);
            ScriptedEvaluator evaluator(SmoothScript());
            ImslOptimizer driver;
            driver.Initialise(1, 1, 3, c.mode, *p, evaluator);
            const int M = driver.CountBoundRows();
            ASSERT_EQ(M, 4);
            std::vector<double> df(2), DG(static_cast<std::size_t>(M) * 2);
            int status = 0;
            const std::vector<double> x = {a, b};
            driver.ComputeGradients(1, x, df, DG, status);
            ASSERT_EQ(status, 0);
            EXPECT_EQ(evaluator.calls, c.evaluations);
            ASSERT_EQ(p->history_rows_written, c.evaluations);
            const int length = p->history_row_length;
            ASSERT_EQ(length, 2 + 2 * 3 + 5);
            for (int r = 0; r < c.evaluations; ++r) {
                EXPECT_EQ(p->history[r * length + 0], r + 1);
                EXPECT_EQ(p->history[r * length + 1], c.tags[r]);
            }
            // The last row of variable k carries df_k and the active
            // constraints' derivatives.
            const double* last = &p->history[(c.evaluations - 1) * length];
            EXPECT_EQ(last[4], df[1]);
            const std::vector<double> exact = SmoothDf(a, b);
            const auto dg = SmoothDg(a, b);
            EXPECT_NEAR(last[5 + 2 + 3 + 2], dg[2][1], 0.05);
            // DG rows: g0 - (-1), 1 - g0, 2 - g1, g2 - 0.
            const int sign[4] = {1, -1, -1, 1};
            const int constraint[4] = {0, 0, 1, 2};
            double worst = 0.0;
            for (int i = 0; i < 2; ++i) {
                worst = std::max(worst, std::fabs(df[i] - exact[i]));
                for (int r = 0; r < M; ++r)
                    EXPECT_NEAR(DG[i * M + r], sign[r] * dg[constraint[r]][i], 0.05) << r << "," << i;
            }
            error.push_back(worst);
        }
        EXPECT_NEAR(error[0] / error[1], c.order, 0.3 * c.order);
    }
}

TEST(ImslOptimizer, HistoryRingOverwritesTheFirstRowAfterTheCapacity) {
    auto p = MakeProblem({0.1, 0.2}, {{-5, 5}, {-5, 5}}, {{-1, 1}, {-kNone, 2}, {0, kNone}});
    ScriptedEvaluator evaluator(SmoothScript());
    ImslOptimizer driver;
    driver.Initialise(1, 1, 3, 1, *p, evaluator);
    EXPECT_EQ(p->history_row_length, 13);
    EXPECT_EQ(p->history_row_capacity, 1538);
    double f = 0.0;
    std::vector<double> r(4);
    int status = 0;
    const std::vector<double> x = {0.1, 0.2};
    for (int k = 0; k < 1539; ++k) driver.EvaluateWithHistory(1, x, f, r, status);
    EXPECT_EQ(p->history_rows_written, 1539);
    EXPECT_EQ(p->history[0], 1539);
    EXPECT_EQ(p->history[13], 2);
    EXPECT_EQ(p->history[1537 * 13], 1538);
    // x and the active constraint values follow the row's head.
    EXPECT_EQ(p->history[5], 0.1);
    EXPECT_EQ(p->history[7], 0.1 * 0.1 + 0.2);
}

TEST(ImslOptimizer, SensitivitiesArePerModelUnitAndKeptByConstraintIndex) {
    const double a = 0.4, b = 0.9;
    // Constraint 1 inactive: its column stays 0 and the others keep their
    // places.
    auto p = MakeProblem({a, b}, {{-5, 5}, {-5, 5}}, {{-1, 1}, {-kNone, 2, 0}, {0, kNone}}, 0.001);
    ScriptedEvaluator evaluator(SmoothScript());
    ImslOptimizer driver;
    driver.Initialise(1, 1, 3, flowsheet::derivation_mode::kPolynomial, *p, evaluator);
    p->dg.fill(99.0);
    int status = 0;
    driver.ComputeSensitivities(1, std::span<const double>(p->x).first(2), std::span<double>(p->df).first(2),
                                std::span<double>(p->dg).first(6), status);
    ASSERT_EQ(status, 0);
    const std::vector<double> exact = SmoothDf(a, b);
    const auto dg = SmoothDg(a, b);
    for (int i = 0; i < 2; ++i) {
        const double scale = p->variables[i].scale;
        EXPECT_NEAR(p->df[i], exact[i] * scale, 1e-5);
        EXPECT_NEAR(p->dg[0 * 2 + i], dg[0][i] * scale, 1e-5);
        EXPECT_EQ(p->dg[1 * 2 + i], 0.0);
        EXPECT_NEAR(p->dg[2 * 2 + i], dg[2][i] * scale, 1e-5);
    }
    // The model is left evaluated at the point of the derivatives.
    EXPECT_EQ(evaluator.points.back(), (std::vector<double>{a, b}));
}

// A two-sided sensitivity run over a problem without constraints: its
// verdict's status, the points it ran and what it printed; df in p.
struct SensitivityRun {
    int verdict = 0;
    std::vector<std::vector<double>> points;
    std::string printed;
};
SensitivityRun Sensitivities(OptimisationProblem& p, Script script) {
    ScriptedEvaluator evaluator(std::move(script));
    ImslOptimizer driver;
    driver.Initialise(1, 1, 3, flowsheet::derivation_mode::kTwoSide, p, evaluator);
    int status = 0;
    testing::internal::CaptureStdout();
    driver.ComputeSensitivities(1, std::span<const double>(p.x).first(p.n), std::span<double>(p.df).first(p.n), {},
                                status);
    SensitivityRun run{driver.Verdict().status, evaluator.points, testing::internal::GetCapturedStdout()};
    EXPECT_EQ(status, 0) << run.printed;
    return run;
}

// Without constraints the point's values are not at hand either: the
// sensitivities run the point first. They once took its objective as 0,
// which bent every three-point quotient through it: slopes right, their
// errors a hundred times the slopes, -935.
TEST(ImslOptimizer, SensitivitiesWithoutConstraintsRunTheirPoint) {
    const double a = 0.4, b = 0.9;
    auto p = MakeProblem({a, b}, {{-5, 5}, {-5, 5}}, {}, 0.001);
    const SensitivityRun run =
        Sensitivities(*p, {[](auto x) { return 1000.0 + std::exp(x[0]) + x[0] * x[1] * x[1]; }, {}});
    EXPECT_EQ(run.verdict, 0) << run.printed;
    ASSERT_FALSE(run.points.empty());
    EXPECT_EQ(run.points.front(), (std::vector<double>{a, b}));
    const std::vector<double> exact = SmoothDf(a, b);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(p->df[i], exact[i] * p->variables[i].scale, 1e-3 * std::fabs(exact[i]));
}

// A slope whose quotient changes within the steps (a cubic term) is given
// to 0.5 % of itself or the run ends -935, whatever the run's tolerance of
// the objective: a loose one (1e-6 of an objective of 1e6 per hour, a
// tenth of the slope over the increment) once let the quotient over half
// the increment, 1.5 % off, stand at code 0.
TEST(ImslOptimizer, SensitivitiesAreGivenToHalfAPercentWhateverTheTolerance) {
    const double x0 = 1.0, slope = 1000.0, cubic = 6e5;
    auto p = MakeProblem({x0}, {{-5, 5}}, {}, 0.01);
    p->accuracy = 1e-6;
    const SensitivityRun run = Sensitivities(
        *p, {[&](auto x) { return 1e6 + slope * (x[0] - x0) + cubic * std::pow(x[0] - x0, 3); }, {}});
    const double exact = slope * p->variables[0].scale;
    if (run.verdict == 0)
        EXPECT_NEAR(p->df[0], exact, 0.005 * exact) << run.printed;
    else
        EXPECT_EQ(run.verdict, status::kSensitivityInaccurate);
}

TEST(ImslOptimizer, ParabolaSlopeIsExactForAParabolaAndRefusesCoincidingPoints) {
    double slope = 0.0;
    // f = 3x^2 - 2x + 1 at 1.1 +- 0.2: slope 6 x - 2.
    const auto f = [](double x) { return 3 * x * x - 2 * x + 1; };
    ASSERT_TRUE(ImslOptimizer::ParabolaSlope(slope, f(1.1), f(0.9), f(1.3), 1.1, 0.9, 1.3));
    EXPECT_NEAR(slope, 6 * 1.1 - 2, 1e-10);
    slope = 42.0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ImslOptimizer::ParabolaSlope(slope, 1, 2, 3, 1.0, 1.0, 1.3));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("coincide"), std::string::npos);
    EXPECT_EQ(slope, 42.0);
}

// Hock & Schittkowski 71 with its equality and inequality as constraints.
Script Hs71() {
    return {[](auto x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; },
            {[](auto x) { return x[0] * x[1] * x[2] * x[3]; },
             [](auto x) { return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3]; }}};
}
std::unique_ptr<OptimisationProblem> Hs71Problem() {
    return MakeProblem({1, 5, 5, 1}, {{1, 5}, {1, 5}, {1, 5}, {1, 5}}, {{25, kNone}, {-3.54e15, 40}}, 1e-5);
}

// The last history row is at the driver's point X.
void ExpectLastRowAt(const OptimisationProblem& p, std::span<const double> x) {
    const int row = (p.history_rows_written - 1) % p.history_row_capacity;
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(p.history[row * p.history_row_length + 5 + i], x[i]) << i;
}

TEST(ImslOptimizer, PassesReachTheMinimumAndFinishGivesTheDerivatives) {
    auto p = Hs71Problem();
    ScriptedEvaluator evaluator(Hs71());
    ImslOptimizer driver;
    driver.Initialise(1, 1, 3, flowsheet::derivation_mode::kTwoSide, *p, evaluator);
    ASSERT_EQ(driver.CountEqualities(), 1);
    int status = 0;
    std::array<int, 2> error{};
    int passes = 0;
    while (!driver.Finished() && passes < 100) {
        driver.Iterate(status, error);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(error, (std::array<int, 2>{0, 0})) << driver.Outcome().message;
        ++passes;
        // Each pass ends with the model at its point, evaluated once there.
        ExpectLastRowAt(*p, driver.X());
    }
    EXPECT_GT(passes, 3);
    EXPECT_LT(passes, 100);
    EXPECT_NEAR(driver.FValue(), 17.0140173, 1e-5);
    EXPECT_NEAR(p->f, 17.0140173, 1e-5);
    // The minimiser has finished: no new start from its optimum.
    const int calls = evaluator.calls;
    driver.Iterate(status, error);
    EXPECT_EQ(evaluator.calls, calls);
    EXPECT_EQ(error, (std::array<int, 2>{0, 0}));

    driver.Finish(status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(p->derivatives_available, 1);
    // Constraint 1's derivative to x4 is 2 x4; constraint 0's to x1 is
    // x2 x3 x4.
    const auto x = driver.X();
    EXPECT_NEAR(p->dg[1 * 4 + 3], 2 * x[3], 1e-6);
    EXPECT_NEAR(p->dg[0 * 4 + 0], x[1] * x[2] * x[3], 1e-6);
    EXPECT_NEAR(p->df[2], x[0] * x[3] + 1, 1e-6);
    // At most one gradient and one evaluation more, and the model ends at X.
    EXPECT_LE(evaluator.calls - calls, 2 * 4 + 1);
    ExpectLastRowAt(*p, driver.X());
    EXPECT_EQ(evaluator.points.back(), std::vector<double>(x.begin(), x.end()));

    // A later build of the problem (another run) is not this driver's: the
    // finish leaves it alone.
    ++p->generation;
    p->derivatives_available = 0;
    const int finished_calls = evaluator.calls;
    driver.Finish(status);
    EXPECT_EQ(evaluator.calls, finished_calls);
    EXPECT_EQ(p->derivatives_available, 0);
}

TEST(ImslOptimizer, ANewRunStartsWithoutTheDerivativesAndHistoryOfTheLast) {
    auto p = Hs71Problem();
    ScriptedEvaluator evaluator(Hs71());
    ImslOptimizer driver;
    driver.Initialise(1, 1, 3, 1, *p, evaluator);
    int status = 0;
    std::array<int, 2> error{};
    driver.Iterate(status, error);
    driver.Finish(status);
    ASSERT_GT(p->history_rows_written, 0);
    ASSERT_NE(p->df[0], 0.0);
    driver.Initialise(1, 1, 3, 1, *p, evaluator);
    EXPECT_EQ(p->history_rows_written, 0);
    EXPECT_EQ(p->df[0], 0.0);
    EXPECT_EQ(p->dg[0], 0.0);
    EXPECT_EQ(p->derivatives_available, 0);
}

TEST(ImslOptimizer, RefusesProblemsItCannotDifferentiate) {
    struct Case {
        const char* what;
        std::vector<double> x0;
        std::vector<Bounds> bounds;
        double increment;
        int code;
    };
    const std::vector<Case> cases = {
        {"no free variable", {}, {}, 0.01, kNoFreeVariables},
        {"bounds that cross", {1.0}, {{2, 1}}, 0.01, kBoundsCross},
        {"an increment of 0", {1.0}, {{0, 2}}, 0.0, kBadIncrement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = MakeProblem(c.x0, c.bounds, {}, c.increment);
        ScriptedEvaluator evaluator({[](auto) { return 0.0; }, {}});
        ImslOptimizer driver;
        testing::internal::CaptureStdout();
        try {
            driver.Initialise(1, 1, 3, 1, *p, evaluator);
            ADD_FAILURE() << "not refused";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.code(), c.code);
        }
        EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
        // Nothing set up: a pass stops with a negative status.
        int status = 0;
        std::array<int, 2> error{};
        testing::internal::CaptureStdout();
        driver.Iterate(status, error);
        testing::internal::GetCapturedStdout();
        EXPECT_LT(status, 0);
    }
}

TEST(ImslOptimizer, AFailedEvaluationStopsThePassWithoutAHistoryRow) {
    auto p = Hs71Problem();
    ScriptedEvaluator evaluator(Hs71());
    ImslOptimizer driver;
    driver.Initialise(1, 1, 3, 1, *p, evaluator);
    evaluator.fail_at_call = 3;  // inside the first gradient
    int status = 0;
    std::array<int, 2> error{};
    testing::internal::CaptureStdout();
    driver.Iterate(status, error);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, -77);
    // The minimiser stopped on it: never the pair of a converged run.
    EXPECT_EQ(error, (std::array<int, 2>{7, 4}));
    EXPECT_EQ(p->history_rows_written, 2);
    // The run ends at the best point that ran before (one of the two), run
    // once more for the tables, and says what failed.
    ASSERT_EQ(evaluator.calls, 4);
    EXPECT_TRUE(driver.KeptPointShown());
    EXPECT_TRUE(evaluator.points[2] == evaluator.points[0] || evaluator.points[2] == evaluator.points[1]);
    // It quotes the difference point as it ran, and the point it was taken
    // about.
    ASSERT_NE(evaluator.failed_point, evaluator.points[0]);
    EXPECT_NE(printed.find("The optimisation stopped: a difference point of the minimiser's derivatives at " +
                           PointInUserUnits(*p, evaluator.failed_point) + ", taken about " +
                           PointInUserUnits(*p, evaluator.points[0]) + " could not be run (status -77)"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("could not be run (status -77); the tables hold the best point that ran"),
              std::string::npos)
        << printed;
    // The finish does nothing after a failure.
    const int calls = evaluator.calls;
    driver.Finish(status);
    EXPECT_EQ(evaluator.calls, calls);
}

TEST(ImslOptimizer, WholeMinimisationsInOneCall) {
    {
        auto p = Hs71Problem();
        p->pass_limit = 100;
        p->relative_change_tolerance = 0.0;
        ScriptedEvaluator evaluator(Hs71());
        ImslOptimizer driver;
        int status = 0;
        testing::internal::CaptureStdout();
        driver.Minimise(1, 1, 3, *p, evaluator, status);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0);
        EXPECT_NEAR(p->f, 17.0140173, 1e-5);
        EXPECT_EQ(p->derivatives_available, 1);
    }
    {
        auto p = Hs71Problem();
        p->pass_limit = 100;
        ScriptedEvaluator evaluator(Hs71());
        ImslOptimizer driver;
        driver.MinimiseWithCallback(1, *p, evaluator);
        // The model is left at the last point evaluated, near the minimum.
        EXPECT_NEAR(p->f, 17.0140173, 1e-3);
    }
}

TEST(ImslOptimizer, ReducedJacobianFollowsTheResidualRows) {
    auto p = MakeProblem({0.3, -0.7}, {{-5, 5}, {-5, 5}}, {{-1, 1}, {-3.54e15, 2}, {0, kNone}});
    ScriptedEvaluator evaluator(SmoothScript());
    ImslOptimizer driver;
    driver.Initialise(1, 1, 3, 1, *p, evaluator);
    const ReducedDerivatives derivatives = [](std::span<const double> x, std::span<double> df, std::span<double> dg) {
        const auto exact = SmoothDf(x[0], x[1]);
        const auto rows = SmoothDg(x[0], x[1]);
        df[0] = exact[0];
        df[1] = exact[1];
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 2; ++i) dg[j * 2 + i] = rows[j][i];
        return 0;
    };
    const int M = driver.CountBoundRows();
    ASSERT_EQ(M, 4);
    std::vector<double> df(2), DG(8), fd_df(2), fd_DG(8);
    int status = 0;
    const std::vector<double> x = {0.3, -0.7};
    driver.ReducedJacobian(2, M, x, df, DG, derivatives, status);
    ASSERT_EQ(status, 0);
    driver.ComputeGradients(1, x, fd_df, fd_DG, status);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(DG[k], fd_DG[k], 0.05) << k;
}

} // namespace
} // namespace orv::optimisation
