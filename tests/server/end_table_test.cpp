// One shape, one end: each shape of the optimising example runs under every
// driver and model mode, and every run ends with the same verdict at the
// same point, judged against simulations of the same plant.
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

// The oil priced 1000, the splitter fixed and the after-cooler free 60-70
// C: the optimum is the kink where water drops out of the separator.
const Replacements kWaterKink = {{"SetFlowOptimise(Oil,MAX,3)", "SetFlowOptimise(Oil,MAX,1000)"},
                                 {"SetCoolerFree(TEMPERATURE,20,50,10)", "SetCoolerFree(TEMPERATURE,60,70,10)"},
                                 {"SetSplitterFree(0.5,0.95,0.1)", ""}};

struct Pair {
    const char* model;
    const char* optimiser;
};
const std::vector<Pair> kEveryPair = {{"COMPLETE", "FAST"}, {"COMPLETE", "NPSOL"},   {"LOCAL", "FAST"},
                                      {"LOCAL", "NPSOL"},   {"APPROXIMATE", "FAST"}, {"APPROXIMATE", "NPSOL"}};

// Where the optimum is, from simulations alone.
struct Reference {
    std::vector<double> x;  // the free variables, the statements' units
    double f = NAN;         // kNOK/d
};

class EndTable : public OptimiseInProcess {
protected:
    static ExampleOutcome Simulated(const Replacements& plant, double T_C, double alpha) {
        return RunExample(Joined(Joined(plant, {kSimulate}), At(T_C, alpha)));
    }

    // The limited example's optimum: the splitter on its lower bound 0.5
    // and the after-cooler where the export gas (constraint row 0) meets
    // its limit, the warmest that holds it, by bisection of simulations
    // (the export gas rises as the cooler warms and less of it condenses,
    // and its price rewards it).
    static Reference OnTheLimit(const Replacements& plant) {
        double cold = 20.0, warm = 50.0;
        for (int it = 0; it < 40 && warm - cold > 1e-6; ++it) {
            const double T = 0.5 * (cold + warm);
            const ExampleOutcome o = Simulated(plant, T, 0.5);
            if (o.status != 0 || o.g.empty()) return {};
            (o.g[0] > 60.0 ? warm : cold) = T;
        }
        const ExampleOutcome there = Simulated(plant, cold, 0.5);
        if (there.status != 0 || !there.feasible) return {};
        return {{cold, 0.5}, there.f};
    }

    // The best cooler temperature at the splitter's 0.8 within [a, b], by
    // golden sections of simulations (the objective has one minimum there,
    // at a kink).
    static Reference Golden(const Replacements& plant, double a, double b) {
        const auto f = [&](double T) {
            const ExampleOutcome o = Simulated(plant, T, 0.8);
            return o.status == 0 && o.feasible ? o.f : HUGE_VAL;
        };
        const double phi = 0.5 * (std::sqrt(5.0) - 1);
        double c = b - phi * (b - a), d = a + phi * (b - a), fc = f(c), fd = f(d);
        while (b - a > 1e-4) {
            if (fc < fd) {
                b = d, d = c, fd = fc, c = b - phi * (b - a), fc = f(c);
            } else {
                a = c, c = d, fc = fd, d = a + phi * (b - a), fd = f(d);
            }
        }
        return fc < fd ? Reference{{c}, fc} : Reference{{d}, fd};
    }
};

struct Shape {
    const char* name;
    Replacements plant;            // what the shape changes of the example
    double T_C, alpha;             // the start
    Reference reference;
    std::vector<double> x_within;  // how near each variable must end
    double f_within;               // kNOK/d
    std::vector<Pair> pairs;       // the drivers and modes held to it
    // Moves of the first variable from the end at which no simulation of
    // the plant may beat the end by more than the run's tolerance (1e-8 of
    // 1 + the objective per hour).
    std::vector<double> sides = {};
};

// Every driver and mode ends each shape 0 at its optimum, found by
// simulations alone:
// - the example at prices x1e2 with the 60 ton/h limit, from starts at
//   which both drivers under COMPLETE once stopped short (NLopt 3) and
//   showed the start while better points had run; the optimum within what
//   the limit's tolerance (1e-6 of 60 ton/h) is worth;
// - the same at prices x1e4 from 22 C, 0.55, where LOCAL once ended 0 with
//   the splitter at 0.53-0.57 instead of its bound;
// - the water kink from 62 C, the optimum at the kink's near edge, where
//   no simulation at the end or either side beats it by more than the
//   run's tolerance (1e-8 of the objective): LOCAL with the whole-run
//   driver once ended -923 at 65.2881 C, 0.0006 kNOK/d short, its last
//   test having taken the kink 0.004 K below for one at its point.
TEST_F(EndTable, EveryDriverAndModeEndsEachShapeWithOneVerdictAtOnePoint) {
    const Replacements limited = PricedAndLimited(100.0);
    const Reference on_limit = OnTheLimit(limited);
    ASSERT_EQ(on_limit.x.size(), 2u);
    // That is the optimum: a step off the limit, or along it (the splitter
    // off its bound, the cooler colder), loses; a step beyond it breaks it.
    for (const auto& [T, alpha] : {std::pair{on_limit.x[0] - 0.5, 0.5}, std::pair{on_limit.x[0] - 1.0, 0.51},
                                   std::pair{on_limit.x[0] - 3.0, 0.52}, std::pair{on_limit.x[0] + 0.5, 0.5}}) {
        const ExampleOutcome o = Simulated(limited, T, alpha);
        if (o.status == 0 && o.feasible) {
            EXPECT_GT(o.f, on_limit.f) << T << " C, " << alpha;
        }
    }

    const Replacements large = PricedAndLimited(1e4);
    const Reference large_on_limit = OnTheLimit(large);
    ASSERT_EQ(large_on_limit.x.size(), 2u);
    EXPECT_NEAR(large_on_limit.x[0], on_limit.x[0], 1e-4);  // the same plant at any price scale

    const Reference kink = Golden(kWaterKink, 65.0, 65.6);
    ASSERT_EQ(kink.x.size(), 1u);

    const std::vector<Shape> shapes = {
        {"prices x1e2 from 22 C, 0.75", limited, 22.0, 0.75, on_limit, {0.01, 1e-6}, 1e-5 * std::fabs(on_limit.f),
         kEveryPair},
        {"prices x1e2 from 22 C, 0.9", limited, 22.0, 0.9, on_limit, {0.01, 1e-6}, 1e-5 * std::fabs(on_limit.f),
         kEveryPair},
        {"prices x1e4 from 22 C, 0.55", large, 22.0, 0.55, large_on_limit, {0.01, 1e-6},
         1e-5 * std::fabs(large_on_limit.f), kEveryPair},
        {"the water kink from 62 C", kWaterKink, 62.0, 0.8, kink, {0.001}, 2e-8 * std::fabs(kink.f), kEveryPair,
         {-1e-3, -1e-4, -2e-5, 0.0, 2e-5, 1e-4, 1e-3}},
    };
    for (const Shape& shape : shapes) {
        for (const Pair& pair : shape.pairs) {
            SCOPED_TRACE(CFormat("%s under %s %s", shape.name, pair.model, pair.optimiser));
            const ExampleOutcome o = RunExample(
                Joined(Joined(shape.plant, Settings(pair.model, pair.optimiser)), At(shape.T_C, shape.alpha)));
            ASSERT_EQ(o.status, 0) << o.reason;
            ASSERT_EQ(o.x.size(), shape.reference.x.size());
            EXPECT_TRUE(o.feasible);
            for (std::size_t i = 0; i < o.x.size(); ++i)
                EXPECT_NEAR(o.x[i], shape.reference.x[i], shape.x_within[i]) << i;
            EXPECT_NEAR(o.f, shape.reference.f, shape.f_within);
            const double tolerance = 1e-8 * (1.0 + std::fabs(o.f) * 1000.0 / 24.0) * 24.0 / 1000.0;
            for (const double move : shape.sides) {
                const ExampleOutcome there = Simulated(shape.plant, o.x[0] + move, shape.alpha);
                if (there.status == 0 && there.feasible) {
                    EXPECT_GE(there.f, o.f - tolerance) << move;
                }
            }
        }
    }
}

// The water kink from 62 C under COMPLETE: both drivers once ended 0 at
// 65.65 C, 0.07 kNOK/d short of the kink at 65.29 C that simulations find.
// An end short of it is no "converged": a run ends at the kink, 0 or with
// one of the optimiser's own negative codes (-923 where a point it ran
// there beats its end), the tables at that point.
TEST_F(EndTable, AnEndShortOfTheWaterKinkIsNoOptimum) {
    const Reference kink = Golden(kWaterKink, 65.0, 65.6);
    ASSERT_EQ(kink.x.size(), 1u);
    for (const char* optimiser : {"FAST", "NPSOL"}) {
        SCOPED_TRACE(optimiser);
        const ExampleOutcome o = RunExample(Joined(Joined(kWaterKink, Settings("COMPLETE", optimiser)), At(62.0, 0.8)));
        EXPECT_TRUE(o.status == 0 || o.status == status::kToleranceNotReached ||
                    o.status == status::kRunBudgetSpent || o.status == status::kOptimumUnconfirmed)
            << o.status << " " << o.reason;
        ASSERT_EQ(o.x.size(), 1u);
        EXPECT_NEAR(o.x[0], kink.x[0], 0.01);
        EXPECT_NEAR(o.f, kink.f, 0.002);
    }
}

// A small gas plant with a stabiliser: the oil of a high-pressure separator
// let down to a medium-pressure one (free 12 to 40 bar), cooled (free 10 to
// 80 C) and flashed at 1.5 bar, the stabilised oil's vapour pressure at most
// (or equal to) 2.28 bar. The optimum lies on the medium pressure's lower
// bound and on the curved vapour-pressure limit.
std::vector<std::string> GasPlant(const char* mode, const char* model, const char* optimiser, double p_bar,
                                  double T_C, const char* tvp_lower) {
    return {std::string("SetCalculationMode(") + mode + ")",
            std::string("SetOptimalMode(") + optimiser + ")",
            "SetDerivationMode(TWOSIDE)",
            std::string("SetModelMode(") + model + ")",
            "SetTermoMode(SRK,TWOPHASE)",
            "SetPrintMode(NO_PRINT)",
            "SetFeed(Well,Feed)",
            "SetFeedStateControl(1,0,1,60,1,50,0,0)",
            "SetFeedCompControl(MOL,19,0.5,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,0.7,0.7,0.6,0.4,0.35,0.3)",
            "SetFeedFlowControl(WEIGHT,100)",
            "MarkPreCalc()",
            "SetSeparator(HP-sep,Feed,HP-gas,HP-oil,HP-water)",
            "SetValve(MP-valve,HP-oil,MP-feed)",
            CFormat("SetValveControl(%.10g)", p_bar),
            "SetValveFree(PRESSURE,12,40,10)",
            "SetSeparator(MP-sep,MP-feed,MP-gas,MP-oil,MP-water)",
            "SetCooler(Stab-cooler,MP-oil,Stab-feed)",
            "SetCoolerDesign(0.2)",
            CFormat("SetCoolerControl(%.10g)", T_C),
            "SetCoolerFree(TEMPERATURE,10,80,10)",
            "SetValve(LP-valve,Stab-feed,LP-feed)",
            "SetValveControl(1.5)",
            "SetSeparator(Stabiliser,LP-feed,LP-gas,Stab-oil,LP-water)",
            "MarkCalc()",
            "SetProductOptimise(HP-gas,GAS,1.2)",
            "SetProductOptimise(MP-gas,GAS,1.2)",
            "SetFlowOptimise(Stab-oil,MAX,3)",
            std::string("SetFlowTVPConstraint(Stab-oil,") + tvp_lower + ",2.28)",
            "MarkPostCalc()",
            "SetModelIteration(50,1e-10,Stab-oil)",
            "SetOptimalIteration(20,20,1e-8)"};
}

// The gas plant with its vapour-pressure limit and with it as an equality,
// from two starts, under every driver and mode: each ends 0 at the one
// optimum that simulations find, where a step along the limit off the
// pressure's bound, or off the limit, loses.
TEST_F(EndTable, TheGasPlantsCurvedLimitEndsOnceAtItsOptimum) {
    const auto simulated = [](double p_bar, double T_C) {
        return RunLines(GasPlant("SIMULATE", "COMPLETE", "FAST", p_bar, T_C, "UNBOUND"));
    };
    // The cooler temperature at which the vapour pressure is 2.28 bar at
    // 12 bar, by bisection of simulations.
    const auto on_limit = [&](double p_bar) {
        double a = 10.0, b = 80.0;
        const double ga = simulated(p_bar, a).g[0] - 2.28;
        for (int it = 0; it < 50 && b - a > 1e-7; ++it) {
            const double T = 0.5 * (a + b);
            ((simulated(p_bar, T).g[0] - 2.28) * ga > 0 ? a : b) = T;
        }
        return 0.5 * (a + b);
    };
    const double T_opt = on_limit(12.0);
    const ExampleOutcome optimum = simulated(12.0, T_opt);
    ASSERT_EQ(optimum.status, 0);
    // Along the limit off the pressure's bound, and off the limit inside
    // it (the cooler warmer: colder leaves lighter oil), the plant loses.
    for (const auto& [p, T] : {std::pair{13.0, on_limit(13.0)}, std::pair{12.0, T_opt + 1.0}}) {
        const ExampleOutcome o = simulated(p, T);
        ASSERT_EQ(o.status, 0);
        EXPECT_TRUE(o.feasible);
        EXPECT_GT(o.f, optimum.f) << p << " bar, " << T << " C";
    }
    EXPECT_FALSE(simulated(12.0, T_opt - 1.0).feasible);
    for (const char* tvp_lower : {"UNBOUND", "2.28"}) {
        for (const auto& [p, T] : {std::pair{26.7, 29.0}, std::pair{26.7, 50.0}}) {
            for (const Pair& pair : kEveryPair) {
                SCOPED_TRACE(CFormat("TVP from %s, start %g bar, %g C, under %s %s", tvp_lower, p, T, pair.model,
                                     pair.optimiser));
                const ExampleOutcome o = RunLines(GasPlant("OPTIMISE", pair.model, pair.optimiser, p, T, tvp_lower));
                ASSERT_EQ(o.status, 0) << o.reason;
                ASSERT_EQ(o.x.size(), 2u);
                EXPECT_NEAR(o.x[0], 12.0, 1e-6);
                EXPECT_NEAR(o.x[1], T_opt, 0.01);
                EXPECT_NEAR(o.f, optimum.f, 1e-6 * std::fabs(optimum.f));
            }
        }
    }
}

} // namespace
} // namespace orv::server::test
