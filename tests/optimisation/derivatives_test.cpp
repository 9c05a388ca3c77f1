// Where difference quotients take their points (inside the bounds,
// one-sided at a bound), the curvature three points give, and a set of
// derivatives through an evaluator that never runs outside the bounds.
#include "optimisation/derivatives.hpp"

#include "flowsheet/flowsheet.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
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
// The noise runs show about a point: a cubic's values leave none, values
// off a parabola by +-e alternately leave about e (the fit takes a share of
// it into its coefficients), and four points are judged by a parabola.
TEST(Differences, TheResidualsOfACubicFitShowTheRunsNoise) {
    const std::vector<double> t{0.0, 0.0625, 0.125, 0.25, 0.5, 1.0};
    std::vector<double> cubic, noisy;
    for (std::size_t k = 0; k < t.size(); ++k) {
        cubic.push_back(3 - 2 * t[k] + 5 * t[k] * t[k] - 7 * t[k] * t[k] * t[k]);
        noisy.push_back(3 - 2 * t[k] + 5 * t[k] * t[k] + (k % 2 ? 1e-3 : -1e-3));
    }
    EXPECT_LT(ResidualNoise(t, cubic), 1e-12);
    EXPECT_GT(ResidualNoise(t, noisy), 0.3e-3);
    EXPECT_LT(ResidualNoise(t, noisy), 2e-3);
    EXPECT_GT(ResidualNoise(std::span(t).first(4), std::span(noisy).first(4)), 0.1e-3);
    EXPECT_TRUE(std::isnan(ResidualNoise(std::span(t).first(3), std::span(noisy).first(3))));
}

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


// One free variable on [0, 1] (increment 0.01) and one constraint, each a
// function of it given by the test; the runs' relative accuracy as stated.
struct Scripted final : public PointEvaluator {
    std::function<double(double)> f, g;
    // Where the plant cannot run (its loop does not converge there).
    std::function<bool(double)> fails = [](double) { return false; };
    double accuracy = kArithmeticAccuracy;
    int runs = 0;
    int Evaluate(int, std::span<const double> x, OptimisationProblem& problem) override {
        ++runs;
        if (fails(x[0])) return status::kLoopNotConverged;
        problem.f = f(x[0]);
        problem.g[0] = g(x[0]);
        return 0;
    }
    double RelativeAccuracy(int, double) const override { return accuracy; }
};

struct Taken {
    FirstOrderPoint point;
    std::vector<DifferenceQuotients::Unsettled> unsettled;
    std::string message;
};

OptimisationProblem OneVariable() {
    OptimisationProblem problem;
    problem.n = 1;
    problem.m = 1;
    problem.variables[0] = {};
    problem.variables[0].lower = 0;
    problem.variables[0].upper = 1;
    problem.variables[0].increment = 0.01;
    problem.variables[0].name = "Cooler";
    problem.variables[0].code = flowsheet::free_code::kTemperature;
    problem.variables[0].scale = 1.0 / 283.15;
    problem.constraints[0].active = 1;
    problem.constraints[0].name = "Oil";
    problem.constraints[0].code = flowsheet::constraint_code::kFlow;
    problem.g_lower[0] = -kNoBound;
    problem.g_upper[0] = 100;
    return problem;
}

Taken TakeAt(Scripted& evaluator, double x, DerivativePurpose purpose) {
    OptimisationProblem problem = OneVariable();
    Taken t;
    const Evaluation evaluate = EvaluationOf(evaluator, 1, problem);
    EXPECT_EQ(ValuesAt(evaluate, problem.m, std::vector<double>{x}, t.point), 0);
    DifferenceQuotients quotients;
    quotients.Reset(problem, flowsheet::derivation_mode::kTwoSide, 1e-8);
    EXPECT_EQ(quotients.Take(evaluate, evaluator, 1, problem, purpose, t.point), 0);
    t.unsettled = quotients.UnsettledSlopes();
    if (!t.unsettled.empty()) t.message = UnsettledSensitivityMessage(problem, t.unsettled.front());
    return t;
}

// A slope that changes 0.006 from the point (a phase that appears there):
// the quotient over the step 0.01 spans the change and is far off; the
// sensitivities and the first-order test before a pass and in its closer
// look check it over half the step, and again, and take the slope of the
// side the point lies on. The minimiser's quotients and the test's first
// look do not check (their cost).
TEST(Differences, CheckedQuotientsFindTheSlopeBesideAChangeWithinTheStep) {
    Scripted evaluator;
    // Slope 3 below 0.506, 1 above; the constraint -2 and 5.
    evaluator.f = [](double x) { return 1e4 + x + 2 * std::min(x - 0.506, 0.0); };
    evaluator.g = [](double x) { return 50 + 5 * x + 7 * std::max(0.506 - x, 0.0); };
    // Each purpose with the share of the slope its error may be.
    for (const auto& [purpose, share] : {std::pair{DerivativePurpose::kSensitivity, 1e-3},
                                         std::pair{DerivativePurpose::kConfirmingVerdict, 0.25},
                                         std::pair{DerivativePurpose::kCloserVerdict, 0.025}}) {
        const Taken t = TakeAt(evaluator, 0.5, purpose);
        EXPECT_NEAR(t.point.df[0], 3, 1e-9);
        EXPECT_NEAR(t.point.dg[0], -2, 1e-9);
        EXPECT_LE(t.point.df_error[0], share * 3);
        EXPECT_TRUE(t.unsettled.empty());
    }
    for (const DerivativePurpose purpose : {DerivativePurpose::kMinimiser, DerivativePurpose::kVerdict}) {
        const Taken unchecked = TakeAt(evaluator, 0.5, purpose);
        EXPECT_NEAR(unchecked.point.df[0], 2.6, 1e-9);  // (3 x 0.016 + 1 x 0.004) / 0.02
    }
}

// Slopes the checked quotients cannot settle to 0.5 %: one that grows
// without bound above the point (x + sqrt(x - 0.5) above it), and one
// whose runs' noise (1e-4 of the objective's size 1e4) over the least step
// exceeds it. Each is said with its slope, its error and why.
TEST(Differences, ASlopeThatDoesNotSettleIsSaidWithWhy) {
    Scripted cusp;
    cusp.f = [](double x) { return 1e4 + x + std::sqrt(std::max(x - 0.5, 0.0)); };
    cusp.g = [](double x) { return 50 + x; };
    const Taken changing = TakeAt(cusp, 0.5, DerivativePurpose::kSensitivity);
    ASSERT_EQ(changing.unsettled.size(), 1u);
    EXPECT_EQ(changing.unsettled[0].variable, 0);
    EXPECT_EQ(changing.unsettled[0].constraint, -1);
    EXPECT_GT(changing.unsettled[0].error, 5e-3 * std::fabs(changing.unsettled[0].slope));
    // The slopes of the two sides stay apart as the step is halved: a kink
    // at the point, said with the slope of each side (below: 1 per solver
    // unit, 1 / 283.15 per C).
    EXPECT_NE(changing.unsettled[0].kink, 0);
    EXPECT_NE(changing.message.find("The sensitivity of the objective to Cooler cannot be given: its slope changes "
                                    "within "),
              std::string::npos)
        << changing.message;
    EXPECT_NE(changing.message.find("per hour per C above the point and 0.00353168 per hour per C below"),
              std::string::npos)
        << changing.message;

    Scripted noisy;
    noisy.accuracy = 1e-4;
    // A slope of 50 per solver unit under noise of 1 (1e-4 of 1e4) that
    // alternates from run to run.
    noisy.f = [&noisy](double x) { return 1e4 + 50 * x + ((noisy.runs % 2) ? 1.0 : -1.0); };
    noisy.g = [](double x) { return 50 + x; };
    const Taken noise = TakeAt(noisy, 0.5, DerivativePurpose::kSensitivity);
    ASSERT_EQ(noise.unsettled.size(), 1u) << noise.point.df[0];
    EXPECT_NE(noise.message.find("the runs' noise over that step is"), std::string::npos) << noise.message;
    EXPECT_NE(noise.message.find("tighten the tolerance of SetModelIteration"), std::string::npos);
}

// A difference point the plant cannot run at (above 0.503, the step
// 0.01 from 0.5) is a step too long: the quotient goes on with a shorter
// one, for every purpose, and still finds the slope. (Where no shorter
// step runs, the point is at the edge of where the plant runs: the
// quotient fails with the run's status, as the drivers' tests show.)
TEST(Differences, ADifferencePointThatCannotRunShortensTheStep) {
    Scripted evaluator;
    evaluator.f = [](double x) { return 1e4 + 3 * x + 20 * (x - 0.5) * (x - 0.5); };
    evaluator.g = [](double x) { return 50 + 5 * x; };
    evaluator.fails = [](double x) { return x > 0.503; };
    for (const DerivativePurpose purpose : {DerivativePurpose::kMinimiser, DerivativePurpose::kVerdict,
                                            DerivativePurpose::kConfirmingVerdict, DerivativePurpose::kSensitivity}) {
        const Taken t = TakeAt(evaluator, 0.5, purpose);
        EXPECT_NEAR(t.point.df[0], 3, 3e-3);
        EXPECT_NEAR(t.point.dg[0], 5, 1e-6);
    }
}

// A kink a fortieth of the step below the point (water that drops out
// there): the central quotients straddle it over every step down to a
// sixteenth, and two of them agree to a thousandth of their slope far from
// the point's own. The sensitivity is the slope of the point's side, and
// the flows, whose sum holds on that side, keep it.
TEST(Differences, ASensitivityTakesThePointsSideOfAKinkNearIt) {
    Scripted evaluator;
    const double kink = 0.5 - 0.00025;
    // Below the kink the objective falls 29 per unit, above 10; the flow
    // below carries what the water takes away.
    evaluator.f = [&](double x) { return 1e4 - 10 * x - 19 * std::max(kink - x, 0.0); };
    evaluator.g = [&](double x) { return 50 + 5 * x + 7 * std::max(kink - x, 0.0); };
    const Taken t = TakeAt(evaluator, 0.5, DerivativePurpose::kSensitivity);
    EXPECT_NEAR(t.point.df[0], -10, 1e-2);
    EXPECT_NEAR(t.point.dg[0], 5, 5e-3);
    EXPECT_TRUE(t.unsettled.empty()) << t.message;
}

// A point on a kink: the first-order test before a pass and its closer
// look take the side along which the objective falls (the steeper where
// both do), a slope of 0 where neither does, not the central quotient's
// mean of the two; a sensitivity there is said with both sides.
TEST(Differences, AtAKinkTheTestTakesTheSideThatFalls) {
    struct Case {
        const char* what;
        double above, below;  // slopes per solver unit
        double df;
    };
    const Case cases[] = {
        {"a valley: neither side falls", 8, -10, 0},
        {"a ridge: both fall, more going down", -3, 6, 6},
        {"a ridge: both fall, more going up", -6, 3, -6},
        {"one side falls: down", 8, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scripted evaluator;
        evaluator.f = [&](double x) {
            return 1e4 + c.above * std::max(x - 0.5, 0.0) + c.below * std::min(x - 0.5, 0.0);
        };
        evaluator.g = [](double x) { return 50 + x; };
        for (const DerivativePurpose purpose :
             {DerivativePurpose::kConfirmingVerdict, DerivativePurpose::kCloserVerdict}) {
            const Taken t = TakeAt(evaluator, 0.5, purpose);
            EXPECT_NEAR(t.point.df[0], c.df, 1e-3);
        }
        const Taken sensitivity = TakeAt(evaluator, 0.5, DerivativePurpose::kSensitivity);
        ASSERT_EQ(sensitivity.unsettled.size(), 1u);
        EXPECT_NE(sensitivity.message.find("its slope changes within"), std::string::npos) << sensitivity.message;
    }
}

// A valley a little below the point where the plant's response jumps (the
// objective rises 8 per unit above it, lies 0.002 higher and rises 10 per
// unit below it, and the plant cannot run in the ten-thousandth below it):
// the test bisects the distance on runs. A point within an eighth of the
// tolerance's move of the valley holds; one further off fails, and its
// descent ends short of the valley within that eighth, gaining what the
// slope gains up to there. T is 1e-8 of 1 + 1e4, 1e-4: a move of 1.25e-5.
TEST(Differences, AtAKinkBelowThePointTheTestMovesToItsNearSide) {
    const double kink = 0.4;
    Scripted evaluator;
    evaluator.f = [&](double x) { return x >= kink ? 1e4 + 8 * (x - kink) : 1e4 + 0.002 + 10 * (kink - x); };
    evaluator.g = [](double x) { return 50 + x; };
    evaluator.fails = [&](double x) { return x < kink && x > kink - 1e-4; };
    const OptimisationProblem problem = OneVariable();
    const double move = 1e-4 / 8.0;
    for (const double distance : {1e-6, 5e-5, 3e-4}) {
        SCOPED_TRACE(distance);
        const Taken t = TakeAt(evaluator, kink + distance, DerivativePurpose::kConfirmingVerdict);
        const Optimality o = JudgeScaled(problem, {}, {}, t.point, 1e-8);
        EXPECT_EQ(o.holds, distance <= move);
        if (o.holds) continue;
        EXPECT_NEAR(t.point.df[0], 8, 1e-3);
        ASSERT_EQ(o.step.size(), 1u);
        const double to = kink + distance + o.step[0];
        EXPECT_GE(to, kink);
        EXPECT_LE(to - kink, move / 8.0);
        EXPECT_NEAR(o.gain, 8 * (kink + distance - to), move);
    }
}

// A valley 5e-6 below the point (1.4 mK of a temperature), with the
// slopes, size and noise of the optimising example at its water kink: the
// runs' noise ends the halving while the kink still lies within the least
// step, and neither side's slope has moved beyond it. The kink may lie
// anywhere within that step: runs along the side that stayed find it, and
// the point, which the plant's runs show gains far more than its tolerance
// T down to the kink, fails (once it was undecided, the kink taken at the
// point) with a descent that ends at the kink's near side.
TEST(Differences, AKinkWithinTheLeastStepOfNoisyRunsIsFoundAlongTheSideThatStayed) {
    const double kink = 0.4, above = 2382, below = 3413, f0 = -1.22e5;
    Scripted evaluator;
    evaluator.accuracy = 1e-8;
    evaluator.f = [&](double x) { return x >= kink ? f0 + above * (x - kink) : f0 + below * (kink - x); };
    evaluator.g = [](double x) { return 50 + x; };
    evaluator.fails = [&](double x) { return x < kink && x > kink - 1.8e-6; };
    OptimisationProblem problem = OneVariable();
    problem.variables[0].increment = 0.001;
    const double T = 1e-8 * (1 + std::fabs(f0));
    for (const DerivativePurpose purpose : {DerivativePurpose::kConfirmingVerdict, DerivativePurpose::kCloserVerdict}) {
        SCOPED_TRACE(static_cast<int>(purpose));
        FirstOrderPoint point;
        const Evaluation evaluate = EvaluationOf(evaluator, 1, problem);
        ASSERT_EQ(ValuesAt(evaluate, problem.m, std::vector<double>{kink + 5e-6}, point), 0);
        DifferenceQuotients quotients;
        quotients.Reset(problem, flowsheet::derivation_mode::kTwoSide, 1e-8);
        ASSERT_EQ(quotients.Take(evaluate, evaluator, 1, problem, purpose, point), 0);
        const Optimality o = JudgeScaled(problem, {}, {}, point, 1e-8);
        EXPECT_FALSE(o.holds);
        EXPECT_FALSE(o.undecided);
        EXPECT_NEAR(point.df[0], above, 1e-3 * above);
        ASSERT_EQ(o.step.size(), 1u);
        const double to = kink + 5e-6 + o.step[0];
        EXPECT_GE(to, kink);
        EXPECT_LE(above * (to - kink), T);
    }
}

// A parabola with its minimum inside the bounds, whose runs carry noise of
// 1e-8 to 3e-8 of the objective while they claim 1e-10 (a plant with no
// loop), for several sequences of noise: the checked quotients must not
// take the noise for a kink or a slope and halve into it. The first-order
// test passes the minimum, and fails points from which the plant gains 2
// and 10 times the tolerance T.
TEST(Differences, RunsNoisierThanTheyClaimPassTheMinimumAndFailPointsShortOfIt) {
    const double f0 = -2451.0, a = 5.0, minimum = 0.5, tolerance = 4e-7;
    const double T = tolerance * (1.0 + std::fabs(f0));
    for (unsigned seed = 1; seed <= 8; ++seed) {
        for (const double gain : {0.0, 2.0, 10.0}) {  // what the plant gains to the minimum, in T
            SCOPED_TRACE(testing::Message() << "noise " << seed << ", " << gain << " T short");
            Scripted evaluator;
            evaluator.accuracy = 1e-10;
            unsigned state = seed;
            evaluator.f = [&](double x) {
                state = state * 1664525u + 1013904223u;
                const double u = static_cast<double>(state >> 8) / 16777216.0;  // [0, 1)
                const double share = (1.0 + 2.0 * u) * 1e-8 * ((state >> 7) % 2 ? 1.0 : -1.0);
                return (f0 + a * (x - minimum) * (x - minimum)) * (1.0 + share);
            };
            evaluator.g = [](double x) { return 50 + x; };
            OptimisationProblem problem = OneVariable();
            FirstOrderPoint point;
            const Evaluation evaluate = EvaluationOf(evaluator, 1, problem);
            ASSERT_EQ(ValuesAt(evaluate, problem.m, std::vector<double>{minimum - std::sqrt(gain * T / a)}, point),
                      0);
            DifferenceQuotients quotients;
            quotients.Reset(problem, flowsheet::derivation_mode::kTwoSide, tolerance);
            const TakeDerivatives take = [&](DerivativePurpose purpose, FirstOrderPoint& at) {
                return quotients.Take(evaluate, evaluator, 1, problem, purpose, at);
            };
            Optimality o;
            ASSERT_EQ(
                JudgeOnDerivatives(problem, {}, {}, tolerance, DerivativePurpose::kVerdict, false, take, point, o), 0);
            EXPECT_EQ(o.holds, gain == 0.0) << "slope " << point.df[0] << " within " << point.df_error[0]
                                            << ", curvature " << point.curvature[0] << ", most gain " << o.most_gain;
        }
    }
}

} // namespace
} // namespace orv::optimisation
