// The whole-run optimiser over scripted problems in place of the flowsheet:
// Hock & Schittkowski problems 6, 21, 35, 43, 71 and 76 ("Test Examples for
// Nonlinear Programming Codes", Springer, 1981) against their published
// minima, the runs per derivative set, a failed evaluation, the option
// lines and the traces.
#include "optimisation/npsol_driver.hpp"
#include "optimisation/derivatives.hpp"
#include "optimisation/user_units.hpp"

#include "common/error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv::optimisation {
namespace {

constexpr double kNone = 1.77e15;
constexpr double kEquality = -3.54e15;
using Fn = std::function<double(std::span<const double>)>;

// Objective and constraint values by the point; records the kinds.
class ScriptedEvaluator final : public PointEvaluator {
public:
    ScriptedEvaluator(Fn f, std::vector<Fn> g) : f_(std::move(f)), g_(std::move(g)) {}
    int Evaluate(int kind, std::span<const double> x, OptimisationProblem& problem) override {
        kinds.push_back(kind);
        points.emplace_back(x.begin(), x.end());
        if (fail_at != 0 && static_cast<int>(kinds.size()) == fail_at) return -55;
        for (std::size_t i = 0; i < x.size(); ++i) problem.x[i] = x[i];
        problem.f = f_(x);
        for (std::size_t j = 0; j < g_.size(); ++j) problem.g[j] = g_[j](x);
        return 0;
    }
    void SetDifferenceRuns(double accuracy, int) override { asked.push_back(accuracy); }
    std::vector<int> kinds;
    std::vector<std::vector<double>> points;
    std::vector<double> asked;
    int fail_at = 0;

private:
    Fn f_;
    std::vector<Fn> g_;
};

struct Hs {
    const char* name;
    std::vector<double> x0, lower, upper;
    std::vector<std::pair<double, double>> bounds;  // constraint lower, upper
    double f_star;
    Fn f;
    std::vector<Fn> g;
};

std::vector<Hs> Problems() {
    return {
        {"HS6", {-1.2, 1}, {-kNone, -kNone}, {kNone, kNone}, {{kEquality, 0}}, 0.0,
         [](auto x) { return (1 - x[0]) * (1 - x[0]); }, {[](auto x) { return 10 * (x[1] - x[0] * x[0]); }}},
        {"HS21", {-1, -1}, {2, -50}, {50, 50}, {{10, kNone}}, -99.96,
         [](auto x) { return 0.01 * x[0] * x[0] + x[1] * x[1] - 100; }, {[](auto x) { return 10 * x[0] - x[1]; }}},
        {"HS35", {0.5, 0.5, 0.5}, {0, 0, 0}, {kNone, kNone, kNone}, {{-kNone, 3}}, 1.0 / 9,
         [](auto x) {
             return 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] +
                    2 * x[0] * x[1] + 2 * x[0] * x[2];
         },
         {[](auto x) { return x[0] + x[1] + 2 * x[2]; }}},
        {"HS43", {0, 0, 0, 0}, std::vector<double>(4, -kNone), std::vector<double>(4, kNone),
         {{-kNone, 8}, {-kNone, 10}, {-kNone, 5}}, -44.0,
         [](auto x) {
             return x[0] * x[0] + x[1] * x[1] + 2 * x[2] * x[2] + x[3] * x[3] - 5 * x[0] - 5 * x[1] - 21 * x[2] +
                    7 * x[3];
         },
         {[](auto x) {
              return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] + x[0] - x[1] + x[2] - x[3];
          },
          [](auto x) { return x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] + 2 * x[3] * x[3] - x[0] - x[3]; },
          [](auto x) { return 2 * x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + 2 * x[0] - x[1] - x[3]; }}},
        {"HS71", {1, 5, 5, 1}, {1, 1, 1, 1}, {5, 5, 5, 5}, {{25, kNone}, {kEquality, 40}}, 17.0140173,
         [](auto x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; },
         {[](auto x) { return x[0] * x[1] * x[2] * x[3]; },
          [](auto x) { return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3]; }}},
        {"HS76", {0.5, 0.5, 0.5, 0.5}, {0, 0, 0, 0}, std::vector<double>(4, kNone),
         {{-kNone, 5}, {-kNone, 4}, {1.5, kNone}}, -4.681818181,
         [](auto x) {
             return x[0] * x[0] + 0.5 * x[1] * x[1] + x[2] * x[2] + 0.5 * x[3] * x[3] - x[0] * x[2] + x[2] * x[3] -
                    x[0] - 3 * x[1] + x[2] - x[3];
         },
         {[](auto x) { return x[0] + 2 * x[1] + x[2] + x[3]; }, [](auto x) { return 3 * x[0] + x[1] + 2 * x[2] - x[3]; },
          [](auto x) { return x[1] + 4 * x[2]; }}},
    };
}

std::unique_ptr<OptimisationProblem> MakeProblem(const Hs& hs) {
    auto p = std::make_unique<OptimisationProblem>();
    p->n = static_cast<int>(hs.x0.size());
    for (int i = 0; i < p->n; ++i) {
        p->variables[i].x0 = hs.x0[i];
        p->variables[i].lower = hs.lower[i];
        p->variables[i].upper = hs.upper[i];
        p->x[i] = hs.x0[i];
    }
    p->m = static_cast<int>(hs.bounds.size());
    for (int j = 0; j < p->m; ++j) {
        p->g_lower[j] = hs.bounds[j].first;
        p->g_upper[j] = hs.bounds[j].second;
    }
    return p;
}

TEST(NpsolDriver, SolvesTheHockSchittkowskiProblems) {
    for (const Hs& hs : Problems()) {
        SCOPED_TRACE(hs.name);
        auto p = MakeProblem(hs);
        ScriptedEvaluator evaluator(hs.f, hs.g);
        NpsolDriver driver;
        testing::internal::CaptureStdout();
        driver.Solve(2, *p, evaluator, {"Optimality Tolerance 1.0E-7", "Nonlinear Feasibility Tolerance 1.0E-9"});
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(driver.Outcome().type, 0) << printed;
        // The problem ends at the final point.
        EXPECT_NEAR(p->f, hs.f_star, 1e-6 * std::max(1.0, std::fabs(hs.f_star))) << printed;
        for (int i = 0; i < p->n; ++i) {
            EXPECT_GE(p->x[i], std::max(hs.lower[i], -1e15));
            EXPECT_LE(p->x[i], std::min(hs.upper[i], 1e15));
        }
        if (std::string(hs.name) == "HS21") {
            EXPECT_NE(printed.find("outside its bounds"), std::string::npos);
        }
    }
}

TEST(NpsolDriver, EachDerivativeSetCostsOneRunAtThePointAndTwoPerVariableInItsKind) {
    // n = 3, m = 2: one run at the point, then 2n difference runs in the
    // same kind (rigorous under kind 1, response surfaces under kind 2),
    // each variable's asking for an accuracy the step scales, none after.
    const Hs hs = Problems()[2];  // HS35, with a second constraint
    for (const int kind : {2, 1}) {
        SCOPED_TRACE(kind);
        auto p = MakeProblem(hs);
        p->m = 2;
        p->g_lower[1] = -kNone;
        p->g_upper[1] = 10;
        ScriptedEvaluator evaluator(hs.f, {hs.g[0], [](auto x) { return x[0] + x[1]; }});
        NpsolDriver driver;
        testing::internal::CaptureStdout();
        driver.Solve(kind, *p, evaluator);
        testing::internal::GetCapturedStdout();
        ASSERT_GE(evaluator.kinds.size(), 7u);
        const std::vector<int> first(evaluator.kinds.begin(), evaluator.kinds.begin() + 7);
        EXPECT_EQ(first, std::vector<int>(7, kind));
        // Each variable's runs ask for an accuracy the step scales (its
        // increment 0.01 while no curvature is known), 0 ends them.
        ASSERT_GE(evaluator.asked.size(), 6u);
        for (std::size_t k = 0; k < 6; ++k) {
            if (k % 2 == 1) {
                EXPECT_EQ(evaluator.asked[k], 0.0);
            } else {
                EXPECT_GT(evaluator.asked[k], 0.0);
                EXPECT_LE(evaluator.asked[k], kArithmeticAccuracy * 0.01 * (1 + 1e-12));
            }
        }
    }
}

// A failed rigorous evaluation stops the solver with its status; a failed
// one on the response surfaces (kind 2) gives way to the plant's own run
// at the same point, which stands in where it holds.
TEST(NpsolDriver, AFailedEvaluationStopsTheSolverWithItsStatus) {
    const Hs hs = Problems()[4];  // HS71
    {
        auto p = MakeProblem(hs);
        ScriptedEvaluator evaluator(hs.f, hs.g);
        evaluator.fail_at = 12;  // in the second derivative set
        NpsolDriver driver;
        testing::internal::CaptureStdout();
        try {
            driver.Solve(1, *p, evaluator);
            ADD_FAILURE() << "a failed evaluation was not reported";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.code(), -55);
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(driver.Outcome().code, 7);
        EXPECT_EQ(driver.Outcome().type, 4);
        // Nothing after the failure but a run at the best point that ran
        // before it, where the problem (and the model) end for the tables;
        // the message names what failed.
        ASSERT_EQ(static_cast<int>(evaluator.kinds.size()), 13);
        EXPECT_TRUE(driver.KeptPointShown());
        const std::vector<double>& kept = evaluator.points.back();
        EXPECT_NE(std::find(evaluator.points.begin(), evaluator.points.begin() + 11, kept),
                  evaluator.points.begin() + 11);
        for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(p->x[i], kept[i]);
        // It quotes the difference point as it ran (the failed 12th), and
        // the point it was taken about, one that ran before.
        const std::vector<double>& failed = evaluator.points[11];
        const std::string stopped = "The optimisation stopped: a difference point of the solver's derivatives at " +
                                    PointInUserUnits(*p, failed);
        bool quoted = false;
        for (std::size_t k = 0; k < 11; ++k)
            quoted = quoted || (evaluator.points[k] != failed &&
                                printed.find(stopped + ", taken about " + PointInUserUnits(*p, evaluator.points[k]) +
                                             " could not be run") != std::string::npos);
        EXPECT_TRUE(quoted) << printed;
        EXPECT_NE(printed.find("the tables hold the best point that ran"), std::string::npos) << printed;
    }
    {
        auto p = MakeProblem(hs);
        ScriptedEvaluator evaluator(hs.f, hs.g);
        evaluator.fail_at = 12;
        NpsolDriver driver;
        testing::internal::CaptureStdout();
        driver.Solve(2, *p, evaluator);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("The plant's own run there holds"), std::string::npos) << printed;
        ASSERT_GT(evaluator.kinds.size(), 12u);
        EXPECT_EQ(evaluator.kinds[11], 2);
        EXPECT_EQ(evaluator.kinds[12], 1);
        EXPECT_EQ(driver.Outcome().type, 0) << printed;
        EXPECT_NEAR(p->f, hs.f_star, 1e-4 * hs.f_star) << printed;
    }

    // A constraint that is not a number at every point stops it too.
    auto q = MakeProblem(hs);
    ScriptedEvaluator nan(hs.f, {hs.g[0], [](auto) { return std::nan(""); }});
    NpsolDriver driver;
    testing::internal::CaptureStdout();
    EXPECT_THROW(driver.Solve(2, *q, nan), FatalError);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("not a number"), std::string::npos);
}

TEST(NpsolDriver, RefusesWhatItCannotSolve) {
    const Hs hs = Problems()[4];
    struct Case {
        const char* what;
        int kind;
        std::function<void(OptimisationProblem&)> change;
        int code;
    };
    const std::vector<Case> cases = {
        {"no free variable", 2, [](OptimisationProblem& p) { p.n = 0; }, status::kNoFreeVariables},
        {"bounds that cross", 2, [](OptimisationProblem& p) { p.variables[1].lower = 6; }, status::kBoundsCross},
        {"the reduced model", 4, [](OptimisationProblem&) {}, kReducedModelMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = MakeProblem(hs);
        c.change(*p);
        ScriptedEvaluator evaluator(hs.f, hs.g);
        NpsolDriver driver;
        testing::internal::CaptureStdout();
        try {
            driver.Solve(c.kind, *p, evaluator);
            ADD_FAILURE() << "not refused";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.code(), c.code);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(evaluator.kinds.empty());
    }
}

TEST(NpsolDriver, OptionLinesMapToSettingsOrAreRecordedOrWarned) {
    NpsolDriver driver;
    driver.SetOption("Optimality Tolerance 1.0E-5 ");
    driver.SetOption("Nonlinear Feasibility Tolerance 2.0E-4 ");
    driver.SetOption("Verify No ");
    driver.SetOption("Derivative Level = 3 ");
    EXPECT_EQ(driver.Settings().optimality_tolerance, 1e-5);
    EXPECT_EQ(driver.Settings().feasibility_tolerance, 2e-4);
    EXPECT_EQ(driver.Settings().derivative_level, 3);
    EXPECT_EQ(driver.Settings().without_counterpart, (std::vector<std::string>{"Verify No "}));
    testing::internal::CaptureStdout();
    driver.SetOption("Major Print Level 10");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("not known"), std::string::npos);
}

TEST(NpsolDriver, TracesPrintZeroForEntriesThatDoNotExist) {
    // One variable, no constraint: X_2, X_3 and C_1 print as 0.
    Hs hs{"one", {3.0}, {-10}, {10}, {}, 0.0, [](auto x) { return (x[0] - 1) * (x[0] - 1); }, {}};
    auto p = MakeProblem(hs);
    p->print_mode = 1;
    ScriptedEvaluator evaluator(hs.f, {});
    NpsolDriver driver;
    testing::internal::CaptureStdout();
    driver.Solve(2, *p, evaluator);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("\nHello from objfun\n"), std::string::npos);
    EXPECT_NE(printed.find("\n\n OBJECTIVE x, objf    3.0000000000    0.0000000000    0.0000000000    4.0000000000"),
              std::string::npos)
        << printed;
    EXPECT_NEAR(p->x[0], 1.0, 1e-4);
    // Without PrintMode nothing of the traces.
    p = MakeProblem(hs);
    testing::internal::CaptureStdout();
    driver.Solve(2, *p, evaluator);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Hello"), std::string::npos);
}

} // namespace
} // namespace orv::optimisation
