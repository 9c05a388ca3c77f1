// The optimising example plant (examples/plant-optimise.cfg) where its slopes
// change abruptly and where its prices are large: the after-cooler near
// 65.28 C, where water drops out of the separator's feed and the objective's
// slope turns; and every price ten thousand times larger, which is the same
// plant. Each run is held to simulations of the plant taken by hand.
#include "optimise_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

class OptimiseKinkAndScale : public OptimiseInProcess {
protected:
    struct Run {
        double code = 0.0;
        double f = 0.0;               // kNOK/d
        std::vector<double> x;        // the free variables, statement units
        platform::Variant derivatives;
        std::string printed;
    };
    static Run Calculate(const Replacements& replacements) {
        OrvFuncs object;
        Replacements all = replacements;
        all.emplace_back("SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)");
        Run run;
        run.printed = OptimiseInProcess::Calculate(object, ExampleLines(all));
        run.code = Cell(object.OutData(), 0, 0).AsDouble();
        run.f = Cell(object.GetValuesF(), 0, 0).AsDouble();
        const platform::Variant x = object.GetValuesX();
        for (std::size_t r = 0; r < object.GetX().AsArray().Rows(); ++r) run.x.push_back(Cell(x, r, 1).AsDouble());
        run.derivatives = object.GetArray(table_id::kDerivatives);
        return run;
    }
    // The after-cooler alone free between 60 and 70 C, the oil priced 1000
    // per ton, started at `start`.
    static Replacements AtTheWaterKink(const std::string& mode, const std::string& start) {
        return {{"SetOptimalMode(FAST)", "SetOptimalMode(" + mode + ")"},
                {"SetFlowOptimise(Oil,MAX,3)", "SetFlowOptimise(Oil,MAX,1000)"},
                {"SetCoolerControl(35)", "SetCoolerControl(" + start + ")"},
                {"SetCoolerFree(TEMPERATURE,20,50,10)", "SetCoolerFree(TEMPERATURE,60,70,10)"},
                {"SetSplitterFree(0.5,0.95,0.1)", "// the splitter fixed"}};
    }
    static double Simulated(Replacements replacements, const std::string& cooler) {
        for (auto& [from, to] : replacements)
            if (from == "SetCoolerControl(35)") to = "SetCoolerControl(" + cooler + ")";
        replacements.emplace_back("SetCalculationMode(OPTIMISE)", "SetCalculationMode(SIMULATE)");
        const Run run = Calculate(replacements);
        return run.code == 0.0 ? run.f : HUGE_VAL;
    }
};

// Started at 62 C, both drivers once ended "converged" at 65.6474 C, 0.07
// kNOK/d short of the plant's best where the water drops out (their
// quotients straddled the kink, and the moves that checked them crossed
// it); later they crawled towards it, a few thousandths of a kelvin a
// cycle, and ended -928 with their budget of runs spent. Below 65.285 C
// the recycle loop does not settle for a few ten-thousandths of a kelvin
// and the objective lies higher beyond. From either side every start now
// ends "converged" at the kink's near edge, and no simulation of the plant
// there or on either side beats its end by more than the tolerance.
TEST_F(OptimiseKinkAndScale, AnOptimisationGoesOnToTheKinkWhereWaterDropsOut) {
    double best = HUGE_VAL;
    for (const char* cooler : {"65.283", "65.285", "65.2855", "65.286", "65.287", "65.29", "65.3"})
        best = std::min(best, Simulated(AtTheWaterKink("FAST", "62"), cooler));
    ASSERT_LT(best, -2931.083);
    for (const char* mode : {"FAST", "NPSOL"}) {
        for (const char* start : {"61", "62", "63", "66", "69.5"}) {
            SCOPED_TRACE(std::string(mode) + " from " + start + " C");
            const Run run = Calculate(AtTheWaterKink(mode, start));
            ASSERT_EQ(run.code, 0.0) << run.printed;
            EXPECT_NEAR(run.x[0], 65.285, 0.001);
            // The tolerance, 1e-8 of the objective.
            const double tolerance = 1e-8 * (1.0 + std::fabs(run.f) * 1000.0 / 24.0) * 24.0 / 1000.0;
            EXPECT_LE(run.f, best + tolerance);
            for (const double offset : {-2e-3, -5e-4, -2e-4, -1e-4, -5e-5, -2e-5, 0.0, 1e-4, 1e-3}) {
                char cooler[32];
                std::snprintf(cooler, sizeof cooler, "%.6f", run.x[0] + offset);
                EXPECT_GE(Simulated(AtTheWaterKink(mode, start), cooler), run.f - tolerance) << cooler;
            }
        }
    }
}

// Under the local models from 66 C the pass-wise run once ended -929 at
// 70 C, a point its first-order test had judged, though the plant had run
// 67.5 C along that test's descent, 0.5 kNOK/d better, and its message
// said the plant gained less along that move; the new local model it
// started again from 67.5 C on stood at 70 C and sent the minimiser to
// 60 C. Every driver under either local model, from either side of the
// kink, ends "converged" at the optimum or shows a point no worse than the
// plant at the start and at 67.5 and 70 C, where the run from 66 C went.
TEST_F(OptimiseKinkAndScale, ALocalModelRunShowsTheBestPointThatRan) {
    for (const char* mode : {"FAST", "NPSOL"})
        for (const char* model : {"LOCAL", "APPROXIMATE"})
            for (const char* start : {"61", "66"}) {
                SCOPED_TRACE(std::string(mode) + " " + model + " from " + start + " C");
                Replacements local = AtTheWaterKink(mode, start);
                local.emplace_back("SetModelMode(COMPLETE)", std::string("SetModelMode(") + model + ")");
                const ExampleOutcome run = RunExample(local);
                ASSERT_EQ(run.x.size(), 1u) << run.printed;
                char shown[32];
                std::snprintf(shown, sizeof shown, "%.6f", run.x[0]);
                const double tolerance = 1e-8 * (1.0 + std::fabs(run.f) * 1000.0 / 24.0) * 24.0 / 1000.0;
                const Replacements plant = AtTheWaterKink(mode, start);
                const double there = Simulated(plant, shown);
                EXPECT_NEAR(run.f, there, 1e-3) << run.printed;
                // An end the run calls converged is the optimum at the kink.
                if (run.status == 0) {
                    EXPECT_NEAR(run.x[0], 65.285, 0.001);
                }
                // A run that spent its budget names the point its tables
                // show, with its objective, and says where its first-order
                // test stood where that is another point (NPSOL under LOCAL
                // from 61 C once quoted the test's move "from 65.3146 C" as
                // if the tables, at 65.2909 C, stood there).
                if (run.status == -928) {
                    std::smatch from;
                    if (std::regex_search(run.reason, from, std::regex(R"(After-cooler from ([-\d.]+) C)")) &&
                        std::fabs(std::stod(from[1]) - run.x[0]) > 1e-4) {
                        const std::string stood = "; where the test last stood, at After-cooler " + from[1].str();
                        EXPECT_NE(run.reason.find(stood + " C: "), std::string::npos) << run.reason;
                    }
                    std::smatch named;
                    ASSERT_TRUE(std::regex_search(run.reason, named,
                                                  std::regex(R"(the tables hold the best point (?:it found|that ran), )"
                                                             R"(After-cooler ([-\d.]+) C, objective ([-\d.]+) kNOK/d)")))
                        << run.reason;
                    EXPECT_NEAR(std::stod(named[1]), run.x[0], 1e-4) << run.reason;
                    EXPECT_NEAR(std::stod(named[2]), run.f, 5e-3) << run.reason;  // six digits
                }
                for (const char* ran : {start, "67.5", "70"})
                    EXPECT_LE(there, Simulated(plant, ran) + tolerance) << ran;
            }
}

// At 65.36 C, 0.07 K above the kink, the sensitivities' steps once
// straddled it down to 0.7 K and agreed with each other at -19.6 per hour
// per K, twice the plant's slope. They are the slope of the point's side:
// central differences of two simulations on that side, and the export gas
// and the oil, which share the separator's feed there, move equally and
// oppositely.
TEST_F(OptimiseKinkAndScale, ASensitivityNearTheKinkIsTheSlopeOfThePointsSide) {
    const Replacements near_kink = {{"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SENSITIVITY)"},
                                    {"SetCoolerControl(35)", "SetCoolerControl(65.36)"},
                                    {"SetCoolerFree(TEMPERATURE,20,50,10)", "SetCoolerFree(TEMPERATURE,20,90,10)"}};
    const Run run = Calculate(near_kink);
    ASSERT_EQ(run.code, 0.0) << run.printed;
    const auto simulate = [](const char* cooler) {
        OrvFuncs object;
        const std::string printed = OptimiseInProcess::Calculate(
            object, ExampleLines({{"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SIMULATE)"},
                                  {"SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)"},
                                  {"SetCoolerControl(35)", cooler}}));
        EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), 0.0) << printed;
        return Cell(object.GetValuesF(), 0, 0).AsDouble() * 1000.0 / 24.0;  // per hour
    };
    const double step = static_cast<double>(65.38f) - static_cast<double>(65.34f);
    const double slope = (simulate("SetCoolerControl(65.38)") - simulate("SetCoolerControl(65.34)")) / step;
    EXPECT_NEAR(Cell(run.derivatives, 0, 0).AsDouble(), slope, 5e-3 * std::fabs(slope));
    const double export_gas = Cell(run.derivatives, 0, 1).AsDouble();
    const double oil = Cell(run.derivatives, 0, 2).AsDouble();
    EXPECT_NEAR(export_gas, -oil, 5e-3 * std::fabs(oil));
}

// Every price ten thousand times larger is the same plant: the local-model
// run with the 60 t/h export limit, started at 22 C and 0.55, ends in both
// drivers at the point of the ordinary prices (the splitter on its bound
// 0.5) with ten thousand times the objective. It once ended "converged"
// with the splitter at 0.53-0.57, hundreds of kNOK/d short.
TEST_F(OptimiseKinkAndScale, PricesTenThousandTimesLargerEndAtTheSamePoint) {
    for (const char* mode : {"FAST", "NPSOL"}) {
        SCOPED_TRACE(mode);
        Replacements ordinary = {{"SetOptimalMode(FAST)", std::string("SetOptimalMode(") + mode + ")"},
                                 {"SetModelMode(COMPLETE)", "SetModelMode(LOCAL)"},
                                 {"SetFlowConstraint(Export-gas,UNBOUND,80)", "SetFlowConstraint(Export-gas,UNBOUND,60)"},
                                 {"SetCoolerControl(35)", "SetCoolerControl(22)"},
                                 {"SetSplitterControl(ALFA,0.8)", "SetSplitterControl(ALFA,0.55)"}};
        Replacements large = ordinary;
        large.emplace_back("SetProductOptimise(Export-gas,GAS,1.2)", "SetProductOptimise(Export-gas,GAS,12000)");
        large.emplace_back("SetFlowOptimise(Oil,MAX,3)", "SetFlowOptimise(Oil,MAX,30000)");
        const Run one = Calculate(ordinary);
        const Run many = Calculate(large);
        ASSERT_EQ(one.code, 0.0) << one.printed;
        ASSERT_EQ(many.code, 0.0) << many.printed;
        EXPECT_NEAR(one.x[1], 0.5, 1e-6);
        EXPECT_NEAR(many.x[1], 0.5, 1e-6);
        EXPECT_NEAR(many.x[0], one.x[0], 0.01);
        // The same corner, each on the export row within its tolerance:
        // within 1e-7 of the objective (the old end missed it by 2e-5).
        EXPECT_NEAR(many.f, 1e4 * one.f, 1e-7 * std::fabs(many.f));
    }
}

} // namespace
} // namespace orv::server::test
