// The common mistakes of a new user, each made in the example plant
// (examples/plant.cfg) and run through the automation object: each ends
// with the configuration error -1001 and a refusal that names the line,
// what is wrong and what to do, and the plant as it stands runs next.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/run_command.hpp"
#include "in_process_fixture.hpp"
#include "server/orvfuncs.hpp"

namespace orv::server::test {
namespace {

class ConfigurationMistakes : public InProcessFixture {};

TEST_F(ConfigurationMistakes, EachIsRefusedAtLoadAndTheNextConfigurationRuns) {
    const std::string feed_comp = "SetFeedCompControl(MOL,19,0.5,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,"
                                  "0.7,0.7,0.6,0.4,0.35,0.3)";
    const struct {
        std::string from, to;
        const char* message;
    } cases[] = {
        {"MarkPreCalc()", "SetFoo(1)\nMarkPreCalc()", "no statement SetFoo."},
        {"SetSplitterControl(ALFA,0.8)", "SetSplitterControl(ALFA,0.8)\nSetSeperatorControl(20)",
         "no statement SetSeperatorControl; did you mean SetSeparatorControl?"},
        {"SetValveControl(5)", "setValveControl(5)", "no statement setValveControl; did you mean SetValveControl?"},
        {"SetSeparator(Separator,Cooled,Gas,Condensate,Water)", "SetSeperator(Separator,Cooled,Gas,Condensate,Water)",
         "no statement SetSeperator; did you mean SetSeparator?"},
        {"SetValveControl(5)", "SetValveControl(2,5)", "write a decimal with a point (2.5)"},
        {feed_comp, "SetFeedCompControl(MOL,19,0.5,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,0.7,0.7,0.6,0.4,"
                    "0.35)",
         "SetFeedCompControl gives the component count 19 but 18 component flows"},
        {"SetTermoMode(SRK,TWOPHASE)", "SetTermoMode(PR,TWOPHASE)", "SetTermoMode does not know the equation of state PR"},
        {"SetSplitterControl(ALFA,0.8)", "SetSplitterControl(RATIO,0.8)", "SetSplitterControl does not know the mode "
                                                                          "RATIO"},
        {"SetValve(Oil-valve,Scrubber-liquid,Oil)", "SetValve(Recycle-valve,Scrubber-liquid,Oil)",
         "a second unit is named Recycle-valve"},
        {"SetValve(Oil-valve,Scrubber-liquid,Oil)", "SetValve(Oil-valve,Scrubber-liqiud,Oil)",
         "reads stream Scrubber-liqiud, which no unit writes and no feed gives; did you mean Scrubber-liquid?"},
        {"SetValve(Oil-valve,Scrubber-liquid,Oil)", "SetValve(Oil-valve, Scrubber-liquid, Oil)",
         "begins with a blank, which becomes part of the name: \"_Scrubber-liquid\""},
        {"SetValve(Oil-valve,Scrubber-liquid,Oil)", "SetValve(Oil-valve,Scrubber-liquid,Export-gas)",
         "Valve Oil-valve writes stream Export-gas, which Splitter Gas-splitter"},
        {"SetValveControl(5)", "SetValveControl(5)\nSetValve(Second-valve,Scrubber-liquid,Oil-2)",
         "Valve Second-valve takes stream Scrubber-liquid, which Valve Oil-valve"},
        {"SetModelIteration(50,1e-10,Recycle)", "SetModelIteration(50,1e-10,Recyle)",
         "is no stream of the recycle loop (the units between MarkPreCalc() and MarkCalc()); did you mean Recycle?"},
        {"MarkCalc()", "", "no MarkCalc() statement"},
        {"MarkPreCalc()", "MarkCalc()\nMarkPreCalc()", "MarkCalc() is given a second time"},
        {"MarkPreCalc()", "SetValve(Early-valve,Oil,Oil-early)\nSetValveControl(2)\nMarkPreCalc()",
         "Valve Early-valve reads stream Oil before Valve Oil-valve"},
        {"", "SetProductOptimise(Export-gas,GAS,1.2)", "SetProductOptimise stands after MarkPostCalc()"},
        // Every input is taken as written or refused: words, locks, bounds
        // and lines.
        {"SetTermoMode(SRK,TWOPHASE)", "SetTermoMode(HV-SRK,TWOPHASE)",
         "SetTermoMode does not know the equation of state HV-SRK. Write one of SRK, HVSRK."},
        {"SetTermoMode(SRK,TWOPHASE)", "SetTermoMode(SRK,NOTMULTIPHASE)", "does not know the phases NOTMULTIPHASE"},
        {"SetValveControl(30)", "SetValveControl(30)\nSetValveLock(PRESSURE,Nobody)",
         "SetValveLock names the lock group Nobody, but no unit is named Nobody"},
        {"SetValveControl(30)", "SetValveControl(30)\nSetValveLock(PRESSURE,Scrubber)",
         "but Separator Scrubber (line 28) leads no lock group"},
        {"", "SetFlowConstraint(Oil,200,100)", "SetFlowConstraint gives the lower bound 200 ton/h above the upper "
                                               "bound 100 ton/h"},
        {"SetModelIteration(50,1e-10,Recycle)", "SetModelIteration(50,0,Recycle)", "the loop tolerance 0 is never met"},
        // A unit without a value it cannot run without, or a separator whose
        // pressure a lock would act on without its being set.
        {"SetCoolerControl(35)", "", "Configuration line 36 refused: Cooler After-cooler has no outlet temperature"},
        {"SetSeparator(Scrubber,Mixed,Scrubber-gas,Scrubber-liquid,Scrubber-water)",
         "SetSeparator(Scrubber,Mixed,Scrubber-gas,Scrubber-liquid,Scrubber-water)\n"
         "SetSeparatorLock(PRESSURE,Scrubber)",
         "SetSeparatorLock acts on the pressure of Separator Scrubber, but no SetSeparatorControl gives it"},
        {"", "SetOptimalIteration(0,20,1e-8)", "the pass count per call of SetOptimalIteration is 0, below 1"},
        {"SetCooler(After-cooler,Compressed,Cooled)", "SetHeater(After-cooler,Compressed,Cooled)",
         "Configuration line 36 refused: SetHeater is no statement"},
        {"MarkCalc()", "// EOF of the loop\nMarkCalc()", "Configuration line 44 refused: the line holds EOF within "
                                                          "other text"},
        {"SetValve(Oil-valve,Scrubber-liquid,Oil)", "SetValve(GEOFF-valve,Scrubber-liquid,Oil)",
         "line 47 refused: the line holds EOF within other text"},
        {"SetValve(Oil-valve,Scrubber-liquid,Oil)", "SetValve(Oil-valve,Scrubber-liquid,\nOil)",
         "line 47 refused: SetValve is split over lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        OrvFuncs object;
        object.InData(client::LineArray(PlantWith(c.from, c.to)));
        ::testing::internal::CaptureStdout();
        object.Calculate();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(object.OutData().AsArray().At(0, 0).AsDouble(), -1001.0) << printed;
        EXPECT_NE(printed.find(" refused: "), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    }
    OrvFuncs object;
    object.InData(client::LineArray(client::ReadConfigurationFile(kExamples / "plant.cfg")));
    ::testing::internal::CaptureStdout();
    object.Calculate();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(object.OutData().AsArray().At(0, 0).AsDouble(), 0.0) << printed;
}

} // namespace
} // namespace orv::server::test
