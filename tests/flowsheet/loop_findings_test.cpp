// What a plant with a recycle loop that does not reach its answer names
// first: the cause, not what follows from it. A loop whose tear grows each
// pass is named as the runaway it is; a unit set to do what it cannot from
// the loop's first pass on, in every pass or in every other (a loop that
// swings between two states), is named before the loop; a machine that
// found no operating point and passed its inlet on is named before the
// unit its inlet then reached.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cformat.hpp"
#include "common/status_codes.hpp"
#include "example_plants.hpp"
#include "loop_plants.hpp"
#include "support/temp_dir.hpp"

namespace orv::flowsheet::test {
namespace {

class LoopFindings : public ExamplePlantRun {
protected:
    std::string Texts() {
        std::string text;
        for (const Shortfall& s : model_.Shortfalls()) text += CFormat("%d ", s.code) + s.text + "\n";
        return text;
    }
    orv::test::ScopedTempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Packages, LoopFindings, ::testing::Values(Package::kSystemPackage), PackageName);

// A wet gas at 60 bar chilled to -10 C in a dew-point plant: the cold
// separator's condensate goes back to the inlet. With its outlets swapped
// the gas goes back instead and only the condensate leaves: the recycle
// gains some 93 ton/h each pass, 2700 ton/h after 30 passes for a feed of
// 100 ton/h. The run once named only "last change 5.0e-03 in its flow of
// component 2"; it names the runaway. Written the right way round the plant
// converges.
TEST_P(LoopFindings, ALoopWhoseTearGrowsEachPassIsNamedAsARunaway) {
    const auto plant = [](const std::string& cold_separator) {
        return Lines({
            "SetCalculationMode(SIMULATE)",
            "SetModelMode(COMPLETE)",
            "SetTermoMode(SRK,MULTIPHASE)",
            "SetFeed(Well,Feed)",
            "SetFeedStateControl(1,0,1,70,1,30,0,0)",
            "SetFeedCompControl(MOL,19,1.0,0.7,2.1,83.5,6.5,3.0,0.5,0.8,0.3,0.3,0.2,0.1,0.05,0.02,0.01,0,0,0,0)",
            "SetFeedFlowControl(WEIGHT,100)",
            "SetValve(Inlet-valve,Feed,Feed-lp)",
            "SetValveControl(60)",
            "MarkPreCalc()",
            "SetMixer(Inlet-mixer,Feed-lp,Recycle,Mixed)",
            "SetSeparator(Inlet-separator,Mixed,Inlet-gas,Inlet-oil,Inlet-water)",
            "SetCooler(Chiller,Inlet-gas,Chilled-gas)",
            "SetCoolerControl(-10)",
            cold_separator,
            "MarkCalc()",
            "MarkPostCalc()",
            "SetModelIteration(30,1e-8,Recycle)",
        });
    };
    RunLines(plant("SetSeparator(Cold-separator,Chilled-gas,Dry-gas,Recycle,Cold-water)"));
    EXPECT_TRUE(model_.Shortfalls().empty()) << Texts();

    RunLines(plant("SetSeparator(Cold-separator,Chilled-gas,Recycle,Dry-gas,Cold-water)"));
    const std::vector<Shortfall> shortfalls = model_.Shortfalls();
    ASSERT_FALSE(shortfalls.empty());
    EXPECT_EQ(shortfalls[0].code, status::kLoopNotConverged);
    const std::string recycle = CFormat("%.6g ton/h", Named("Recycle").TotalFlow());
    EXPECT_TRUE(shortfalls[0].text.starts_with("the recycle loop runs away: its tear stream Recycle carries " +
                                               recycle + " after 30 passes, "))
        << Texts();
    EXPECT_NE(shortfalls[0].text.find(" times the plant's feed of 100 ton/h, and grew in each of its last 30 passes "
                                      "(by "),
              std::string::npos)
        << Texts();
    EXPECT_GT(Named("Recycle").TotalFlow(), 20.0 * 100.0);
}

// A recompressor that takes the flash gas of a separator at 8 bar back to
// the 60 bar inlet, its outlet written in MPa (6): it lowers the pressure,
// the inlet then runs at 6 bar, the 8 bar let-down after it raises the
// pressure and the flash gas is gone, and round again: the loop swings
// between the two. The recompressor (a simple compressor, or a train, which
// passes its inlet on) fell short from the first pass on, in every other
// pass: it is named first, the valve that follows from the simple one's
// outlet second, the loop's swing after them (the loop was named first and
// the cause third). A train's set point stays the one given (a pass that
// left it no gas once made it "set 0 bar").
TEST_P(LoopFindings, ARecompressorWrittenInMegapascalIsNamedBeforeTheLoopItSwings) {
    const auto plant = [](const std::vector<std::string>& recompressor) {
        std::vector<std::string> lines = {
            "SetCalculationMode(SIMULATE)",
            "SetModelMode(COMPLETE)",
            "SetTermoMode(SRK,TWOPHASE)",
            "SetCompressorMode(COMPLETE)",
            "SetFeed(Well,Feed)",
            "SetFeedStateControl(1,0,1,60,1,50,0,0)",
            "SetFeedCompControl(MOL,19,0,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,0.7,0.7,0.6,0.4,0.35,0.3)",
            "SetFeedFlowControl(WEIGHT,100)",
            "MarkPreCalc()",
            "SetMixer(Inlet-mixer,Feed,Recomp-gas,Mixed)",
            "SetSeparator(HP-separator,Mixed,HP-gas,HP-oil,HP-water)",
            "SetValve(LP-valve,HP-oil,LP-feed)",
            "SetValveControl(8)",
            "SetSeparator(LP-separator,LP-feed,LP-gas,LP-oil,LP-water)",
        };
        lines.insert(lines.end(), recompressor.begin(), recompressor.end());
        for (const char* line : {"MarkCalc()", "MarkPostCalc()", "SetModelIteration(20,1e-8,Recomp-gas)"}) {
            lines.emplace_back(line);
        }
        return Lines(lines);
    };
    const struct {
        const char* what;
        std::vector<std::string> lines;
        const char* cause;
        bool valve_follows;  // a train passes its inlet on at its 8 bar
    } cases[] = {
        {"simple compressor",
         {"SetSimpleCompressor(Recompressor,LP-gas,Recomp-gas)", "SetSimpleCompressorDesign(0.75)",
          "SetSimpleCompressorControl(6)"},
         "Compressor Recompressor lowers the pressure: inlet 8 bar, outlet 6 bar; it only raises it: give "
         "SetSimpleCompressorControl an outlet pressure at or above the inlet's",
         true},
        {"train",
         {"SetRecycleCompressor(Recompressor,LP-gas,Recomp-gas,RC-liquid,RC-water)",
          "SetReCompFlowDesign(7,0,200,300,400,500,600,800)",
          "SetReCompHeadDesign(7,300000,280000,260000,240000,200000,150000,0)",
          "SetReCompPowerEfficiencyDesign(7,0,0.70,0.76,0.78,0.76,0.70,0)", "SetReCompSurgeConstraint(280000,270000)",
          "SetReCompSpeedDesign(9000)", "SetReCompSpeedControl(9000)", "SetReCompPressureControl(6)",
          "SetReCompCoolerControl(35)"},
         "Recycle-compressor train Recompressor cannot lower the pressure to its set outlet pressure: inlet 8 bar, "
         "set 6 bar; it only raises it, and passes its inlet on unchanged: give SetReCompPressureControl an outlet "
         "pressure at or above the inlet's",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunLines(plant(c.lines));
        // A simulation runs the loop twice: the second starts from the
        // first's last pass.
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            const std::vector<Shortfall> shortfalls = model_.Shortfalls();
            ASSERT_EQ(shortfalls.size(), c.valve_follows ? 3u : 2u) << Texts();
            EXPECT_EQ(shortfalls[0].code, status::kImpossibleOperation);
            EXPECT_EQ(shortfalls[0].text, std::string(c.cause) +
                                              "; it did so from the recycle loop's first pass on, in 10 of its 20 "
                                              "passes, and the loop did not converge")
                << Texts();
            if (c.valve_follows) {
                EXPECT_TRUE(shortfalls[1].text.starts_with("Valve LP-valve raises the pressure: inlet 6 bar, outlet "
                                                           "8 bar"))
                    << Texts();
            }
            EXPECT_EQ(shortfalls.back().code, status::kLoopNotConverged);
            EXPECT_NE(shortfalls.back().text.find("it goes back and forth between "), std::string::npos) << Texts();
            int status = 0;
            model_.CalculateFromLoop(pass_mode::kRigorous, status);
            ASSERT_EQ(status, 0);
        }
    }
}

// The stabiliser in a plant loop fed 1 ton/h: its overhead compressor at
// 10000 rpm finds no operating point (its curve passes some 13 ton/h) and
// passes its 0.16 ton/h on at the column's 8 bar, so the recycle valve set
// to 10 bar after it raises the pressure. The compressor is the cause,
// named first whether the plant's loop converged or not (at 3 passes the
// valve was named first, "in each of the recycle loop's 3 passes").
TEST_P(LoopFindings, AColumnCompressorThatPassesItsInletOnIsNamedBeforeTheValveAfterIt) {
    WriteLoopColumnFile(dir_.path(), "1e-6", "10000");
    for (const char* passes : {"3", "100"}) {
        SCOPED_TRACE(passes);
        RunLines(Lines(ColumnLoopPlant("1e-6", "1", "10", passes)));
        const std::vector<Shortfall> shortfalls = model_.Shortfalls();
        ASSERT_GE(shortfalls.size(), 2u) << Texts();
        EXPECT_EQ(shortfalls[0].code, status::kLoopNotConverged);
        EXPECT_TRUE(shortfalls[0].text.starts_with("in column Stabiliser: Column compressor Overhead-comp at 10000 rpm "
                                                   "finds no operating point"))
            << Texts();
        EXPECT_EQ(shortfalls[1].code, status::kImpossibleOperation);
        EXPECT_TRUE(shortfalls[1].text.starts_with("Valve Overhead-valve raises the pressure: inlet 8 bar, outlet 10 "
                                                   "bar"))
            << Texts();
    }
}

} // namespace
} // namespace orv::flowsheet::test
