// Plants run as a user writes them, through the process model as a
// simulation runs them (the first section, then the loop and the last
// section), with the example fluid: lock groups in every section.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/status_codes.hpp"
#include "example_plants.hpp"
#include "properties/property_package.hpp"

namespace orv::flowsheet::test {
namespace {

class WholeRun : public ExamplePlantRun {
protected:
    static configuration::ConfigurationLines Lines(const std::vector<std::string>& texts) {
        configuration::ConfigurationLines lines;
        for (const std::string& t : texts) EXPECT_TRUE(lines.Append(t)) << t;
        return lines;
    }
};

INSTANTIATE_TEST_SUITE_P(Packages, WholeRun, ::testing::Values(Package::kIdealStandIn), PackageName);

const char* const kWellStream[] = {
    "SetCalculationMode(SIMULATE)",
    "SetTermoMode(SRK,TWOPHASE)",
    "SetFeed(Well,Feed)",
    "SetFeedStateControl(1,0,1,60,1,40,0,0)",
    "SetFeedCompControl(MOL,19,0,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,0.7,0.7,0.6,0.4,0.35,0.3)",
    "SetFeedFlowControl(WEIGHT,100)",
};

// A pressure lock group whose units stand before MarkPreCalc() and after
// MarkCalc(): the choke leads it at 45 bar, and the inlet separator and the
// oil valve run at 45 bar whatever their own Control statements say, before
// the loop as after it, in a simulation that never builds an optimisation
// problem. Once the separator ran at its own 30 bar while its leader stood
// at 45 and the run ended 0; with its own value above its inlet the run
// ended -916 blaming the lock group.
TEST_P(WholeRun, ALockGroupIsAppliedInEverySection) {
    for (const char* own : {"30", "70"}) {
        SCOPED_TRACE(std::string("the separator's own pressure ") + own);
        std::vector<std::string> lines(std::begin(kWellStream), std::end(kWellStream));
        lines.insert(lines.end(), {
                                      "SetValve(Choke,Feed,Choked)",
                                      "SetValveControl(45)",
                                      "SetValveLock(PRESSURE,Choke)",
                                      "SetSeparator(Inlet-separator,Choked,Gas,Oil,Water)",
                                      std::string("SetSeparatorControl(") + own + ")",
                                      "SetSeparatorLock(PRESSURE,Choke)",
                                      "MarkPreCalc()",
                                      "MarkCalc()",
                                      "SetValve(Oil-valve,Oil,Oil-out)",
                                      "SetValveControl(20)",
                                      "SetValveLock(PRESSURE,Choke)",
                                      "MarkPostCalc()",
                                  });
        RunLines(Lines(lines));
        EXPECT_EQ(Named("Choked").pressure, 45.0);
        EXPECT_EQ(Named("Gas").pressure, 45.0);
        EXPECT_EQ(Named("Oil").pressure, 45.0);
        EXPECT_EQ(Named("Oil-out").pressure, 45.0);
        EXPECT_TRUE(model_.Shortfalls().empty()) << model_.Shortfalls().front().text;
    }
}

// A volume split takes m3/h of a liquid or Sm3/h of a gas. A two-phase
// inlet has neither: the splitter sends it all to its second outlet and the
// run ends -916 naming the splitter and why. Once it sent 0 ton/h on
// whatever volume was asked, and on the plant's feed emptied every unit
// after it with code 0. The gas of a separator splits by its Sm3/h.
TEST_P(WholeRun, AVolumeSplitOfATwoPhaseInletIsNamed) {
    std::vector<std::string> lines(std::begin(kWellStream), std::end(kWellStream));
    lines.insert(lines.end(), {
                                  "SetSplitter(Well-splitter,Feed,Train-A,Train-B)",
                                  "SetSplitterControl(VOL,1000)",
                                  "SetSeparator(Separator-A,Train-A,Gas,Oil,Water)",
                                  "SetSplitter(Gas-splitter,Gas,Export,Fuel)",
                                  "SetSplitterControl(VOL,10000)",
                                  "MarkPreCalc()",
                                  "MarkCalc()",
                                  "MarkPostCalc()",
                              });
    RunLines(Lines(lines));
    EXPECT_EQ(Named("Train-A").TotalFlow(), 0.0);
    EXPECT_NEAR(Named("Train-B").TotalFlow(), 100.0, 1e-9);
    const std::vector<Shortfall> shortfalls = model_.Shortfalls();
    ASSERT_FALSE(shortfalls.empty());
    EXPECT_EQ(shortfalls[0].code, status::kImpossibleOperation);
    EXPECT_EQ(shortfalls[0].text,
              "Splitter Well-splitter cannot split Feed by volume: the inlet is two-phase (mixed), and a volume split "
              "takes m3/h of a liquid or Sm3/h of a gas, so everything went to Train-B; give SetSplitterControl "
              "the word FLOW (ton/h) or ALFA (a fraction), or split a single phase after a separator");

    // The same plant with the well stream split by mass: the separator's gas
    // splits 10000 Sm3/h off, no more.
    lines[std::size_t(7)] = "SetSplitterControl(FLOW,60)";
    RunLines(Lines(lines));
    EXPECT_TRUE(model_.Shortfalls().empty()) << model_.Shortfalls().front().text;
    double gas_volume = 0.0;
    model_.property_package().GetVolumeFlow(Named("Gas"), &gas_volume);
    EXPECT_NEAR(Named("Export").TotalFlow(), Named("Gas").TotalFlow() * 10000.0 / gas_volume, 1e-9);
}

// A unit that calculates from its inlet's temperature never takes a stream
// without one as 0 K, nor one that calculates from its inlet's enthalpy a
// stream without one at an enthalpy it no longer has. A valve that leaves
// its outlet unflashed (NOT_TEMPERATURE) keeps its enthalpy: the compressor
// after it has the stream flashed at its pressure and enthalpy first.
// Behind a cooler that sets no enthalpy (NOT_ENTALPHI) the valve has the
// cooled gas flashed at its pressure and temperature first; once it let
// down the gas at the enthalpy it had before the cooler, undoing the
// cooling, and the compressor after it passed its inlet on with -926.
TEST_P(WholeRun, AUnitFedAStreamWithoutATemperatureDoesNotTakeItAsZeroKelvin) {
    std::vector<std::string> lines(std::begin(kWellStream), std::end(kWellStream));
    lines.insert(lines.end(), {
                                  "SetSeparator(Inlet-separator,Feed,Gas,Oil,Water)",
                                  "SetValve(Choke,Gas,Let-down)",
                                  "SetValveControl(30)",
                                  "SetValveMode(NOT_TEMPERATURE)",
                                  "SetSimpleCompressor(K-1,Let-down,Compressed)",
                                  "SetSimpleCompressorDesign(0.75)",
                                  "SetSimpleCompressorControl(50)",
                                  "MarkPreCalc()",
                                  "MarkCalc()",
                                  "MarkPostCalc()",
                              });
    RunLines(Lines(lines));
    EXPECT_TRUE(model_.Shortfalls().empty()) << model_.Shortfalls().front().text;
    const Stream gas = Named("Gas");
    const Stream let_down = Named("Let-down");
    ASSERT_EQ(let_down.temperature_known, 1);
    EXPECT_EQ(let_down.enthalpy, gas.enthalpy);
    EXPECT_NEAR(let_down.temperature, gas.temperature, 30.0);  // a let-down of a gas, not 0 K
    EXPECT_GT(Named("Compressed").temperature, let_down.temperature);

    lines.insert(lines.begin() + 7, {"SetCooler(Gas-cooler,Gas,Cool-gas)", "SetCoolerControl(20)",
                                     "SetCoolerMode(NOT_ENTALPHI)"});
    lines[10] = "SetValve(Choke,Cool-gas,Let-down)";
    RunLines(Lines(lines));
    EXPECT_TRUE(model_.Shortfalls().empty()) << model_.Shortfalls().front().text;
    const Stream cooled = Named("Cool-gas");
    ASSERT_EQ(cooled.enthalpy_known, 1);
    EXPECT_NEAR(cooled.temperature, 293.15, 1e-6);
    // The enthalpy of the cooled gas at its pressure and temperature, as
    // the package gives it.
    Stream at_state = cooled;
    model_.property_package().RigFlash(cooled, 1, &at_state);
    EXPECT_NEAR(cooled.enthalpy, at_state.enthalpy, 1e-9 * std::abs(at_state.enthalpy) + 1e-9);
    EXPECT_LT(cooled.enthalpy, gas.enthalpy - 10.0);
    EXPECT_NEAR(Named("Let-down").enthalpy, cooled.enthalpy, 1e-6 * std::abs(cooled.enthalpy));
    EXPECT_LT(Named("Let-down").temperature, cooled.temperature);
    EXPECT_EQ(Named("Compressed").TotalFlow(), Named("Let-down").TotalFlow());
    EXPECT_EQ(Named("Compressed").pressure, 50.0);
}

} // namespace
} // namespace orv::flowsheet::test
