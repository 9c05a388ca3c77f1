// The local model of a LOCAL run over scripted values in place of the
// flowsheet: the response surfaces' (evaluation kind 2) get the slope and
// the third derivative wrong, the plant's (kind 1) is a parabola. The
// corrected model's slopes at its point are the plant's, whatever runs the
// quotients took there before; after its models the surfaces give way to
// the plant's own runs.
#include "optimisation/local_model.hpp"

#include "flowsheet/flowsheet.hpp"
#include "optimisation/derivatives.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace orv::optimisation {
namespace {

constexpr int kPlant = flowsheet::pass_mode::kRigorous;
constexpr int kSurfaces = flowsheet::pass_mode::kResponseSurface;

// The plant (x - 2)^2; its surfaces (x - 2)^2 - 4 (x - 1) + (x - 1)^3, which
// agree with it at x = 1 only in value and curvature.
class TwoModels final : public PointEvaluator {
public:
    int Evaluate(int kind, std::span<const double> x, OptimisationProblem& problem) override {
        ++runs[kind];
        const double v = x[0];
        problem.x[0] = v;
        problem.f = (v - 2) * (v - 2);
        if (kind == kSurfaces) problem.f += -4 * (v - 1) + (v - 1) * (v - 1) * (v - 1);
        return 0;
    }
    std::array<int, 5> runs{};
};

std::unique_ptr<OptimisationProblem> OneVariable() {
    auto p = std::make_unique<OptimisationProblem>();
    p->n = 1;
    p->m = 0;
    p->variables[0].lower = 0.0;
    p->variables[0].upper = 4.0;
    p->variables[0].x0 = 1.0;
    p->variables[0].increment = 0.01;
    return p;
}

class LocalModelTest : public ::testing::Test {
protected:
    LocalModelTest() { quotients_.Reset(*problem_, flowsheet::derivation_mode::kTwoSide, 1e-8); }

    // Values and the minimiser's quotients at x through the model.
    FirstOrderPoint MinimiserPoint(double x) {
        const std::vector<double> at = {x};
        FirstOrderPoint point;
        const Evaluation evaluate = EvaluationOf(model_, kSurfaces, *problem_);
        EXPECT_EQ(ValuesAt(evaluate, 0, at, point), 0);
        EXPECT_EQ(quotients_.Take(evaluate, model_, kSurfaces, *problem_, DerivativePurpose::kMinimiser, point), 0);
        return point;
    }
    // The plant's values and derivatives at x, and a new local model there.
    FirstOrderPoint Renew(double x) {
        FirstOrderPoint rigorous;
        const std::vector<double> at = {x};
        EXPECT_EQ(model_.Rigorous(*problem_, at, rigorous), 0);
        const std::vector<double> descent = {0.5};
        EXPECT_EQ(model_.Renew(*problem_, rigorous, descent), 0);
        return rigorous;
    }

    std::unique_ptr<OptimisationProblem> problem_ = OneVariable();
    TwoModels surfaces_;
    DifferenceQuotients quotients_;
    LocalModel model_{surfaces_, kSurfaces, quotients_};
};

// At the point of a new local model the minimiser's slope is the plant's
// (-2), not the surfaces' (-6) whose runs the model took there to correct
// them: those runs are not the corrected model's. Once the minimiser took
// them again and started downhill the wrong way as fast as it could.
TEST_F(LocalModelTest, TheCorrectedModelsSlopeAtItsPointIsThePlants) {
    const FirstOrderPoint rigorous = Renew(1.0);
    ASSERT_NEAR(rigorous.df[0], -2.0, 1e-6);
    const FirstOrderPoint at = MinimiserPoint(1.0);
    EXPECT_NEAR(at.f, 1.0, 1e-12);
    EXPECT_NEAR(at.df[0], -2.0, 1e-4);
    // Away from it the surfaces' third derivative shows: 1 where the plant
    // has 0 (the curvature is taken by differences, hence the tolerance).
    const std::vector<double> two = {2.0};
    ASSERT_EQ(model_.Evaluate(kSurfaces, two, *problem_), 0);
    EXPECT_NEAR(problem_->f, 1.0, 1e-3);
}

// The second model renewed is no longer the surfaces': their evaluations
// become the plant's own, the region is the bounds, and no surfaces are
// fitted again; the run says so.
TEST_F(LocalModelTest, AfterItsModelsTheSurfacesGiveWayToThePlant) {
    Renew(1.0);
    EXPECT_FALSE(model_.OnPlant());
    ::testing::internal::CaptureStdout();
    Renew(1.5);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(model_.OnPlant());
    EXPECT_NE(printed.find("the minimiser goes on on the plant's own runs"), std::string::npos) << printed;
    const int plant_runs = surfaces_.runs[kPlant];
    const std::vector<double> two = {2.0};
    ASSERT_EQ(model_.Evaluate(kSurfaces, two, *problem_), 0);
    EXPECT_EQ(problem_->f, 0.0);
    EXPECT_EQ(surfaces_.runs[kPlant], plant_runs + 1);
    const FirstOrderPoint at = MinimiserPoint(1.5);
    EXPECT_NEAR(at.df[0], -1.0, 1e-4);
    std::vector<double> lower, upper;
    const std::array<double, 1> bounds_lower = {0.0}, bounds_upper = {4.0};
    ASSERT_TRUE(model_.Box(bounds_lower, bounds_upper, lower, upper));
    EXPECT_EQ(lower[0], 0.0);
    EXPECT_EQ(upper[0], 4.0);
    EXPECT_EQ(model_.RelativeAccuracy(kSurfaces, 0.0), surfaces_.RelativeAccuracy(kPlant, 0.0));
}

} // namespace
} // namespace orv::optimisation
