// How a run on a local model ends where the plant's own run fails: over a
// scripted plant (x - 2.8)^2 on [0, 3] that has no answer on part of the
// box, and a surrogate beside it (the response surfaces (x - 5)^2, or the
// reduced model fitted to the plant). Whatever the driver and the model,
// the run ends with the failure's status at the best point the plant ran,
// and its tables show the plant's value there, never the surrogate's.
#include "optimisation/imsl_optimizer.hpp"
#include "optimisation/local_model.hpp"
#include "optimisation/npsol_driver.hpp"
#include "optimisation/reduced_model.hpp"

#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "flowsheet/flowsheet.hpp"
#include "support/capture_stdout.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace orv::optimisation {
namespace {

constexpr int kPlant = flowsheet::pass_mode::kRigorous;
constexpr int kSurfaces = flowsheet::pass_mode::kResponseSurface;

double PlantF(double x) { return (x - 2.8) * (x - 2.8); }

// The plant fails strictly between `fails_above` and `fails_below`.
class PlantBesideSurfaces final : public PointEvaluator {
public:
    PlantBesideSurfaces(double fails_above, double fails_below) : above_(fails_above), below_(fails_below) {}
    int Evaluate(int kind, std::span<const double> x, OptimisationProblem& problem) override {
        const double v = x[0];
        problem.x[0] = v;
        if (kind == kSurfaces) {
            problem.f = (v - 5) * (v - 5);
            return 0;
        }
        if (v > above_ && v < below_) return status::kLoopNotConverged;
        problem.f = PlantF(v);
        return 0;
    }
    bool HasRigorous() const override { return true; }

private:
    double above_, below_;
};

std::unique_ptr<OptimisationProblem> OneVariable() {
    auto p = std::make_unique<OptimisationProblem>();
    p->n = 1;
    p->m = 0;
    p->variables[0].name = "X";
    p->variables[0].lower = 0.0;
    p->variables[0].upper = 3.0;
    p->variables[0].x0 = 1.0;
    p->variables[0].increment = 0.01;
    return p;
}

struct End {
    int status = 0;
    bool kept = false;
    std::string printed;
};

End PassWise(int kind, OptimisationProblem& problem, PointEvaluator& evaluator) {
    test::CaptureStdout out;
    ImslOptimizer driver;
    driver.Initialise(kind, 1, 3, flowsheet::derivation_mode::kTwoSide, problem, evaluator);
    End end;
    std::array<int, 2> error{};
    for (int pass = 0; pass < 100 && end.status >= 0 && !driver.Finished(); ++pass) driver.Iterate(end.status, error);
    end.kept = driver.KeptPointShown();
    end.printed = out.text();
    return end;
}

End WholeRun(int kind, OptimisationProblem& problem, PointEvaluator& evaluator) {
    test::CaptureStdout out;
    NpsolDriver driver;
    End end;
    try {
        driver.Solve(kind, problem, evaluator);
    } catch (const FatalError& e) {
        end.status = e.code();
    }
    end.kept = driver.KeptPointShown();
    end.printed = out.text();
    return end;
}

// LOCAL: the surfaces' minimum lies beyond the bound 3, where the plant
// holds; with the plant failing from just inside it the first-order test's
// difference run fails, and the run keeps its value at 3 (0.04, below the
// start's 3.24). With the plant failing above 1.5 even the test's value at
// 3 fails: the start, which the set-up ran on the plant, is the best point
// that ran. APPROXIMATE: the model fitted at 0, 1 and 3 is the plant's
// parabola, whose minimum 2.8 the plant cannot run: the fit's run at 3
// stands. Once each ended "before any point of the optimisation had run:
// the tables stay empty", with the surrogate's value in the problem.
TEST(LocalEnds, AFailedPlantRunEndsAtTheBestPointThePlantRan) {
    struct Case {
        const char* name;
        int kind;
        double fails_above, fails_below;
        double kept_x;
    };
    const Case cases[] = {
        {"surfaces, a difference run fails", kSurfaces, 2.5, 3.0 - 1e-6, 3.0},
        {"surfaces, the test's value fails", kSurfaces, 1.5, 4.0, 1.0},
        {"reduced model, its minimum fails", kReducedModelKind, 2.5, 3.0 - 1e-6, 3.0},
    };
    for (const Case& c : cases) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (whole ? ", whole-run driver" : ", pass-wise driver"));
            const auto problem = OneVariable();
            PlantBesideSurfaces plant(c.fails_above, c.fails_below);
            ReModel fit;
            std::unique_ptr<ReducedModelEvaluator> reduced;
            PointEvaluator* evaluator = &plant;
            if (c.kind == kReducedModelKind) {
                test::CaptureStdout quiet;
                fit.Build(*problem, plant);
                reduced = std::make_unique<ReducedModelEvaluator>(fit, &plant);
                evaluator = reduced.get();
            }
            const End end = whole ? WholeRun(c.kind, *problem, *evaluator) : PassWise(c.kind, *problem, *evaluator);
            EXPECT_LT(end.status, 0) << end.printed;
            EXPECT_TRUE(end.kept) << end.printed;
            EXPECT_NEAR(problem->x[0], c.kept_x, 1e-6) << end.printed;
            EXPECT_NEAR(problem->f, PlantF(problem->x[0]), 1e-12) << end.printed;
            EXPECT_NE(end.printed.find("the tables hold the best point that ran"), std::string::npos) << end.printed;
        }
    }
}

// The reduced model's fit that a run stops ends at the best point it ran
// (the plan point 3 ran, 0 fails before the centre): once it ended with
// empty tables after its runs.
TEST(LocalEnds, AFitThatARunStopsShowsTheBestPointItRan) {
    const auto problem = OneVariable();
    PlantBesideSurfaces plant(-1.0, 0.5);
    ReModel fit;
    test::CaptureStdout out;
    try {
        fit.Build(*problem, plant);
        ADD_FAILURE() << "the fit ran through";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.code(), status::kLoopNotConverged);
        EXPECT_NE(std::string(e.what()).find("the tables hold the best point that ran"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(fit.KeptPointShown());
    EXPECT_FALSE(fit.FittedFor(1, 0));
    EXPECT_EQ(problem->x[0], 3.0);
    EXPECT_NEAR(problem->f, PlantF(3.0), 1e-12);
}

} // namespace
} // namespace orv::optimisation
