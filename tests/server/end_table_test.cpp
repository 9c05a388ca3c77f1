// One shape, one end: each shape of the optimising example runs under every
// driver and model mode, and every run ends with the same verdict at the
// same point, judged against simulations of the same plant. A run that
// stopped short where a better point had run shows that point, or goes on
// from it to the optimum.
#include "optimise_fixture.hpp"

#include "common/cformat.hpp"
#include "common/status_codes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

// The export gas limited to 60 ton/h and every price times `scale`.
Replacements PricedAndLimited(double scale) {
    return {{"SetFlowConstraint(Export-gas,UNBOUND,80)", "SetFlowConstraint(Export-gas,UNBOUND,60)"},
            {"SetProductOptimise(Export-gas,GAS,1.2)", CFormat("SetProductOptimise(Export-gas,GAS,%.10g)", 1.2 * scale)},
            {"SetFlowOptimise(Oil,MAX,3)", CFormat("SetFlowOptimise(Oil,MAX,%.10g)", 3.0 * scale)}};
}

struct Shape {
    const char* name;
    Replacements plant;   // what the shape changes of the example
    double T_C, alpha;    // the start
};

// Where the optimum is, from simulations alone: the splitter on its lower
// bound 0.5 and the after-cooler where the export gas meets its limit (the
// export gas rises as the cooler warms and less of it condenses, and its
// price rewards it).
struct Reference {
    double T_C = NAN;
    double f = NAN;  // kNOK/d
};

class EndTable : public OptimiseInProcess {
protected:
    static ExampleOutcome Simulated(const Replacements& plant, double T_C, double alpha) {
        return RunExample(Joined(Joined(plant, {kSimulate}), At(T_C, alpha)));
    }

    // The cooler temperature at which the export gas (constraint row 0)
    // is 60 ton/h at the splitter's 0.5, by bisection of simulations: the
    // warmest that holds the limit.
    static Reference OnTheLimit(const Replacements& plant) {
        double cold = 20.0, warm = 50.0;
        Reference r;
        for (int it = 0; it < 40 && warm - cold > 1e-6; ++it) {
            const double T = 0.5 * (cold + warm);
            const ExampleOutcome o = Simulated(plant, T, 0.5);
            if (o.status != 0 || o.g.empty()) return r;
            (o.g[0] > 60.0 ? warm : cold) = T;
        }
        const ExampleOutcome there = Simulated(plant, cold, 0.5);
        if (there.status == 0 && there.feasible) r = {cold, there.f};
        return r;
    }
};

// The example at prices x1e2 with the 60 ton/h limit, from a start at which
// both drivers under COMPLETE once stopped short (NLopt 3) and showed the
// start while better points had run: every driver and mode ends 0 at the
// optimum, which no simulation a step away beats.
TEST_F(EndTable, EveryDriverAndModeEndsTheShapeWithOneVerdictAtOnePoint) {
    const Replacements plant = PricedAndLimited(100.0);
    const Reference reference = OnTheLimit(plant);
    ASSERT_TRUE(std::isfinite(reference.f));
    // The reference is the optimum: a step off the limit, or along it (the
    // splitter off its bound, the cooler colder), loses; a step beyond it
    // breaks it.
    for (const auto& [T, alpha] : {std::pair{reference.T_C - 0.5, 0.5}, std::pair{reference.T_C - 1.0, 0.51},
                                   std::pair{reference.T_C - 3.0, 0.52}, std::pair{reference.T_C + 0.5, 0.5}}) {
        const ExampleOutcome o = Simulated(plant, T, alpha);
        if (o.status == 0 && o.feasible) {
            EXPECT_GT(o.f, reference.f) << T << " C, " << alpha;
        }
    }

    const std::vector<Shape> shapes = {
        {"prices x1e2 from 22 C, 0.75", plant, 22.0, 0.75},
        {"prices x1e2 from 22 C, 0.9", plant, 22.0, 0.9},
    };
    for (const Shape& shape : shapes) {
        for (const char* model : {"COMPLETE", "LOCAL", "APPROXIMATE"}) {
            for (const char* optimiser : {"FAST", "NPSOL"}) {
                SCOPED_TRACE(CFormat("%s under %s %s", shape.name, model, optimiser));
                const ExampleOutcome o = RunExample(
                    Joined(Joined(shape.plant, Settings(model, optimiser)), At(shape.T_C, shape.alpha)));
                ASSERT_EQ(o.status, 0) << o.reason;
                ASSERT_EQ(o.x.size(), 2u);
                EXPECT_TRUE(o.feasible);
                EXPECT_NEAR(o.x[0], reference.T_C, 0.01);
                EXPECT_NEAR(o.x[1], 0.5, 1e-6);
                // Within what the limit's tolerance (1e-6 of 60 ton/h) is worth.
                EXPECT_NEAR(o.f, reference.f, 1e-5 * std::fabs(reference.f));
            }
        }
    }
}

} // namespace
} // namespace orv::server::test
