// Where difference quotients take their points (inside the bounds,
// one-sided at a bound), the curvature three points give, and a set of
// derivatives through an evaluator that never runs outside the bounds.
#include "optimisation/derivatives.hpp"

#include "flowsheet/flowsheet.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orv::optimisation {
namespace {

TEST(Differences, PointsStayInsideTheBounds) {
    struct Case {
        const char* what;
        double x, lower, upper;
        bool central;
        DifferencePoints expected;
    };
    const Case cases[] = {
        {"central inside", 0.5, 0, 1, true, {0.49, 0.51}},
        {"central at the upper bound", 1, 0, 1, true, {0.99, 1}},
        {"central cut short at the lower bound", 0.005, 0, 1, true, {0, 0.015}},
        {"central a sliver from the bound: x itself", 0.99995, 0, 1, true, {0.98995, 0.99995}},
        {"forward inside", 0.5, 0, 1, false, {0.5, 0.51}},
        {"forward at the upper bound: backward", 1, 0, 1, false, {0.99, 1}},
        {"a point outside its bounds keeps the plain points", 1.2, 0, 1, true, {1.19, 1.21}},
        {"bounds that leave no room", 0.3, 0.3, 0.3, true, {0.29, 0.31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DifferencePoints at = PointsInsideBounds(c.x, 0.01, c.lower, c.upper, c.central);
        EXPECT_DOUBLE_EQ(at.minus, c.expected.minus);
        EXPECT_DOUBLE_EQ(at.plus, c.expected.plus);
    }
}

TEST(Differences, TheSecondDifferenceIsExactForAParabolaAndNeedsThreePoints) {
    const auto f = [](double x) { return 3 * x * x - 2 * x + 1; };
    EXPECT_NEAR(SecondDifference(f(0.9), f(1.0), f(1.3), 0.9, 1.0, 1.3), 6.0, 1e-9);
    EXPECT_TRUE(std::isnan(SecondDifference(f(0.9), f(1.0), f(1.0), 0.9, 1.0, 1.0)));
}

// f = (x1 - 2)^2 + x1 x2, g = x1 + x2^2 at x = (3, 1) with x1 at its upper
// bound 3: the quotient of x1 is one-sided and takes the point's own
// values; x2's is central with its curvature; each variable's runs ask for
// an accuracy the step scales (never coarser than the evaluator's times
// the step), and 0 ends them.
TEST(Differences, DerivativesAtABoundRunNowhereOutsideIt) {
    class Recording final : public PointEvaluator {
    public:
        int Evaluate(int, std::span<const double> x, OptimisationProblem& problem) override {
            points.emplace_back(x.begin(), x.end());
            problem.f = (x[0] - 2) * (x[0] - 2) + x[0] * x[1];
            problem.g[0] = x[0] + x[1] * x[1];
            return 0;
        }
        void SetDifferenceRuns(double accuracy, int) override { asked.push_back(accuracy); }
        std::vector<std::vector<double>> points;
        std::vector<double> asked;
    } evaluator;
    OptimisationProblem problem;
    problem.n = 2;
    problem.m = 1;
    problem.variables[0].lower = 0;
    problem.variables[0].upper = 3;
    problem.variables[1].lower = 0;
    problem.variables[1].upper = 5;
    FirstOrderPoint point;
    const Evaluation evaluate = EvaluationOf(evaluator, 1, problem);
    const std::vector<double> x = {3, 1};
    ASSERT_EQ(ValuesAt(evaluate, problem.m, x, point), 0);
    problem.variables[0].increment = 1e-3;
    problem.variables[1].increment = 1e-3;
    DifferenceQuotients quotients;
    quotients.Reset(problem, flowsheet::derivation_mode::kTwoSide, 1e-8);
    ASSERT_EQ(quotients.Take(evaluate, evaluator, 1, problem, DerivativePurpose::kMinimiser, point), 0);
    for (const auto& p : evaluator.points) EXPECT_LE(p[0], 3.0);
    EXPECT_EQ(evaluator.points.size(), 1u + 1u + 2u);  // the point, x1 below it, x2 on both sides
    EXPECT_NEAR(point.df[0], 2 * (3 - 2) + 1, 2e-3);   // one-sided: off by h f''/2
    EXPECT_TRUE(std::isnan(point.curvature[0]));
    EXPECT_NEAR(point.df[1], 3, 1e-9);
    EXPECT_NEAR(point.curvature[1], 0, 1e-6);
    EXPECT_NEAR(point.dg[0 * 2 + 1], 2, 1e-6);
    ASSERT_EQ(evaluator.asked.size(), 4u);
    for (const std::size_t k : {0u, 2u}) {
        EXPECT_GT(evaluator.asked[k], 0.0);
        EXPECT_LE(evaluator.asked[k], kArithmeticAccuracy * 1e-3 * (1 + 1e-12));
    }
    EXPECT_EQ(evaluator.asked[1], 0.0);
    EXPECT_EQ(evaluator.asked[3], 0.0);
}

} // namespace
} // namespace orv::optimisation
