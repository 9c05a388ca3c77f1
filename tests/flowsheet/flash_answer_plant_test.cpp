// Small plants on the system's own package where flashes once called right
// answers failures: a lean gas cooled at 88.77 bar, which is one stable
// vapour from 20 to 50 C; a separator's water outlet, with its fractions
// down to 1e-27 and below, mixed with clean water, and given as a feed; a
// separator's gas let down through a valve; liquid propane let down into
// its two-phase region, and the examples fed with it; a gas at 1000 C.
// Each runs in both flash kinds and must end without a shortfall, its
// material balanced. And a plant where the two-phase kind loses a dense
// phase, which the run names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>
#include <string>
#include <vector>

#include "common/status_codes.hpp"
#include "example_plants.hpp"
#include "flowsheet/units/column.hpp"
#include "support/temp_dir.hpp"

namespace orv::flowsheet::test {
namespace {

class FlashAnswerPlant : public ExamplePlantRun {
protected:
    // Hot water carrying a trace of gas (20 t/h) at `bar` and `T_C` mixed
    // with clean water at 10 C (30 t/h), then separated.
    std::vector<Shortfall> MixWaters(const std::string& bar, const std::string& T_C, const char* kind) {
        return RunPlant(
            {"SetFeed(A,Hot)", "SetFeedStateControl(1,0,1," + bar + ",1," + T_C + ",0,0)",
             "SetFeedCompControl(MOL,19,99.9,0.00001,0.03,0.001,0.0001,0.00001,0,0,0,0,0,0,0,0,0,0,0,0,0)",
             "SetFeedFlowControl(WEIGHT,20)", "SetFeed(B,Cold)", "SetFeedStateControl(1,0,1," + bar + ",1,10,0,0)",
             "SetFeedCompControl(MOL,19,100,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0)", "SetFeedFlowControl(WEIGHT,30)",
             "SetMixer(Mixer,Hot,Cold,Mixed)", "SetSeparator(Separator,Mixed,Gas,Oil,Water)"},
            kind);
    }

    // The water outlet of a separator at 70 bar and 40 C (the plant fluid
    // with 5 % water under MULTIPHASE): its flows (ton/h) as a feed's
    // composition line, and their total. It carries the gas and the heavy
    // ends at traces, down to 1e-27 and below.
    std::pair<std::string, double> SeparatorWater() {
        const std::vector<Shortfall> found = RunPlant(
            {"SetFeed(Well,Feed)", "SetFeedStateControl(1,0,1,70,1,40,0,0)",
             "SetFeedCompControl(MOL,19,5.0,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,0.7,0.7,0.6,0.4,0.35,"
             "0.3)",
             "SetFeedFlowControl(WEIGHT,100)", "SetSeparator(HP-separator,Feed,HP-gas,HP-oil,HP-water)",
             "SetSeparatorMode(TEMPERATURE)", "SetSeparatorControl(70)"},
            "MULTIPHASE");
        EXPECT_TRUE(found.empty()) << Describe(found);
        const Stream water = Named("HP-water");
        std::string line = "SetFeedCompControl(WEIGHT,19";
        double smallest = 1.0, total = 0.0;
        for (double f : water.flows) {
            char v[40];
            std::snprintf(v, sizeof v, ",%.9g", f);
            line += v;
            total += f;
            if (f > 0.0) smallest = std::min(smallest, f);
        }
        EXPECT_GT(total, 0.0);
        EXPECT_LT(smallest / total, 1e-27) << "the outlet carries traces";
        return {line + ")", total};
    }
};

INSTANTIATE_TEST_SUITE_P(Packages, FlashAnswerPlant, ::testing::Values(Package::kSystemPackage), PackageName);

// The export plant's cold gas (a lean gas: nitrogen, carbon dioxide,
// methane to the decanes), mole fractions in stream order.
const char* kLeanGas =
    "SetFeedCompControl(MOL,19,0,0.007958693,0.022538585,0.818187731,0.086900433,0.043501235,0.006311736,"
    "0.009723321,0.002160994,0.001846036,0.000599930,0.000226071,0.000040982,0.000004244,0.000000010,0,0,0,0)";

// Propane alone, every other component absent.
const char* kPropane = "SetFeedCompControl(MOL,19,0,0,0,0,0,100,0,0,0,0,0,0,0,0,0,0,0,0,0)";

// From 15.5 to 16.5 C the gas lies a few kelvin above its dew line.
TEST_P(FlashAnswerPlant, LeanGasCooledAt88BarIsOneVapourFrom15To40C) {
    for (const char* kind : {"TWOPHASE", "MULTIPHASE"}) {
        for (const double T_C : {15.5, 16.0, 16.5, 30.0, 33.0, 34.0, 35.0, 36.0, 37.0, 40.0}) {
            SCOPED_TRACE(std::string(kind) + " at " + std::to_string(T_C) + " C");
            const std::vector<Shortfall> found = RunPlant(
                {"SetFeed(Gas,Feed)", "SetFeedStateControl(1,0,1,88.77,1,60,0,0)", kLeanGas,
                 "SetFeedFlowControl(WEIGHT,50)", "SetCooler(Gas-cooler,Feed,Cooled)", "SetCoolerDesign(0)",
                 "SetCoolerControl(" + std::to_string(T_C) + ")"},
                kind);
            EXPECT_TRUE(found.empty()) << Describe(found);
            const Stream cooled = Named("Cooled");
            EXPECT_EQ(cooled.phase, kVapor);
            EXPECT_NEAR(cooled.temperature, T_C + 273.15, 1e-9);
            ExpectMassBalances({{"Gas-cooler", {"Feed"}, {"Cooled"}}});
        }
    }
}

// Two streams of water mixed at 10 bar: a separator's water outlet, let
// down from 70 bar, and clean cold water. Under MULTIPHASE the mixer's
// flash of such water once failed.
TEST_P(FlashAnswerPlant, TwoWaterStreamsMix) {
    const auto [separator_water, total] = SeparatorWater();
    for (const char* kind : {"TWOPHASE", "MULTIPHASE"}) {
        SCOPED_TRACE(kind);
        const std::vector<Shortfall> found = RunPlant(
            {"SetFeed(Hot,Hot-water)", "SetFeedStateControl(1,0,1,70,1,40,0,0)", separator_water,
             "SetFeedFlowControl(WEIGHT," + std::to_string(total) + ")", "SetFeed(Cold,Cold-water)",
             "SetFeedStateControl(1,0,1,10,1,15,0,0)",
             "SetFeedCompControl(MOL,19,100,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0)", "SetFeedFlowControl(WEIGHT,30)",
             "SetValve(Hot-valve,Hot-water,Let-down)", "SetValveControl(10)",
             "SetMixer(Water-mixer,Let-down,Cold-water,Mixed-water)"},
            kind);
        EXPECT_TRUE(found.empty()) << Describe(found);
        ExpectMassBalances({{"Hot-valve", {"Hot-water"}, {"Let-down"}},
                            {"Water-mixer", {"Let-down", "Cold-water"}, {"Mixed-water"}}});
    }
}

// Water carrying a little dissolved gas (0.03 % carbon dioxide, traces of
// methane to propane and nitrogen) mixed with clean cold water: the mix is
// water with a trace of gas as a vapour, about 5e-6 of it. The two-phase
// kind's PH flash stalled there on its split and the mixer failed ("FLASH
// FAILED WITH ERROR 1").
TEST_P(FlashAnswerPlant, GasSaturatedWaterMixesWithCleanWater) {
    for (const auto& [bar, T_C] : std::vector<std::pair<const char*, const char*>>{{"10", "40"}, {"1", "5"},
                                                                                {"30", "80"}}) {
        for (const char* kind : {"TWOPHASE", "MULTIPHASE"}) {
            SCOPED_TRACE(std::string(kind) + " at " + bar + " bar, " + T_C + " C");
            const std::vector<Shortfall> found = MixWaters(bar, T_C, kind);
            EXPECT_TRUE(found.empty()) << Describe(found);
            ExpectMassBalances({{"Mixer", {"Hot", "Cold"}, {"Mixed"}}, {"Separator", {"Mixed"}, {"Gas", "Oil", "Water"}}});
        }
    }
}

// The water of the test above as steam (1 bar and 120 C, 2 bar and 200 C)
// mixed with cold water: nearly pure water at its boiling point, where the
// enthalpy climbs by the latent heat within a fraction of a millikelvin and
// the vapour share is set by the enthalpy. The multiphase PH flash once
// failed there (-905). Both kinds answer the same boiling temperature and
// steam flow, and the separator's outlets carry the mixture's enthalpy.
TEST_P(FlashAnswerPlant, SteamMixedWithColdWaterBoils) {
    for (const auto& [bar, T_C] : std::vector<std::pair<const char*, const char*>>{{"1", "120"}, {"2", "200"}}) {
        std::array<double, 2> boiling{}, steam{};
        for (std::size_t k = 0; k < 2; ++k) {
            const char* kind = k == 0 ? "TWOPHASE" : "MULTIPHASE";
            SCOPED_TRACE(std::string(kind) + " at " + bar + " bar, " + T_C + " C");
            const std::vector<Shortfall> found = MixWaters(bar, T_C, kind);
            ASSERT_TRUE(found.empty()) << Describe(found);
            ExpectMassBalances({{"Mixer", {"Hot", "Cold"}, {"Mixed"}}, {"Separator", {"Mixed"}, {"Gas", "Oil", "Water"}}});
            const Stream mixed = Named("Mixed");
            double heat = 0.0;  // ton/h x kJ/kg
            for (const char* name : {"Gas", "Oil", "Water"}) {
                const Stream out = Named(name);
                if (out.TotalFlow() > 0.0) heat += out.TotalFlow() * out.enthalpy;
            }
            EXPECT_NEAR(heat, mixed.TotalFlow() * mixed.enthalpy, 1e-6 * 50.0 * 2500.0);
            boiling[k] = mixed.temperature;
            steam[k] = Named("Gas").TotalFlow();
        }
        // One share of steam between none and all, at one temperature.
        EXPECT_GT(steam[1], 1.0);
        EXPECT_LT(steam[1], 20.0);
        EXPECT_NEAR(boiling[1], boiling[0], 1e-3);
        EXPECT_NEAR(steam[1], steam[0], 1e-3 * 50.0);
    }
}

// The separator's water outlet given as a feed, its flows as they are, let
// down to 5 bar and separated again.
TEST_P(FlashAnswerPlant, AFeedWithTracesIsFlashed) {
    const auto [separator_water, total] = SeparatorWater();
    for (const char* kind : {"TWOPHASE", "MULTIPHASE"}) {
        SCOPED_TRACE(kind);
        const std::vector<Shortfall> found = RunPlant(
            {"SetFeed(Water,Water-feed)", "SetFeedStateControl(1,0,1,70,1,40,0,0)", separator_water,
             "SetFeedFlowControl(WEIGHT," + std::to_string(total) + ")",
             "SetValve(Water-valve,Water-feed,Let-down)", "SetValveControl(5)",
             "SetSeparator(LP-separator,Let-down,LP-gas,LP-oil,LP-water)", "SetSeparatorMode(TEMPERATURE)",
             "SetSeparatorControl(5)"},
            kind);
        EXPECT_TRUE(found.empty()) << Describe(found);
        ExpectMassBalances({{"Water-valve", {"Water-feed"}, {"Let-down"}},
                            {"LP-separator", {"Let-down"}, {"LP-gas", "LP-oil", "LP-water"}}});
    }
}

// The plant fluid with 0.5 % water let down from 150 bar and -20 C to 20
// bar, near -65 C: free water forms, which the two-phase kind's answers lack
// (below 1 % of the feed, so the run does not end for it). The two-phase
// PH flash once failed there at its iteration limit and the valve and the
// separator passed their inlet unflashed (-905).
TEST_P(FlashAnswerPlant, ALetDownOfAWetFluidIsFlashed) {
    for (const char* kind : {"TWOPHASE", "MULTIPHASE"}) {
        SCOPED_TRACE(kind);
        const std::vector<Shortfall> found = RunPlant(
            {"SetFeed(Well,Feed)", "SetFeedStateControl(1,0,1,150,1,-20,0,0)",
             "SetFeedCompControl(MOL,19,0.5,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,0.7,0.7,0.6,0.4,"
             "0.35,0.3)",
             "SetFeedFlowControl(WEIGHT,100)", "SetValve(Let-down,Feed,Out)", "SetValveControl(20)",
             "SetSeparator(Separator,Out,Gas,Oil,Water)"},
            kind);
        EXPECT_TRUE(found.empty()) << Describe(found);
        const Stream out = Named("Out");
        EXPECT_LT(out.temperature, 273.15 - 60.0);
        ExpectMassBalances({{"Let-down", {"Feed"}, {"Out"}}, {"Separator", {"Out"}, {"Gas", "Oil", "Water"}}});
    }
}

// The plant fluid without its water cooled to 207.5 K at 59 bar: a dense
// methane-rich phase forms between the liquid and the vapour (the reference
// of tests/pvt/flash_reference_test.cpp). The two-phase kind's best split
// holds the liquid and the dense phase; it ends -913 naming the cooler and
// the phase it lost, the vapour. The multiphase kind holds all three.
TEST_P(FlashAnswerPlant, ADensePhaseTheTwoPhaseKindLosesIsNamed) {
    const std::vector<std::string> plant = {
        "SetFeed(Gas,Feed)", "SetFeedStateControl(1,0,1,59,1,0,0,0)",
        "SetFeedCompControl(MOL,19,0,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,0.7,0.7,0.6,0.4,0.35,0.3)",
        "SetFeedFlowControl(WEIGHT,50)", "SetCooler(Gas-cooler,Feed,Cooled)", "SetCoolerDesign(0)",
        "SetCoolerControl(-65.65)"};
    const std::vector<Shortfall> two = RunPlant(plant, "TWOPHASE");
    ASSERT_EQ(two.size(), 1u) << Describe(two);
    EXPECT_EQ(two[0].code, status::kPhaseLosingFlashes);
    EXPECT_NE(two[0].text.find("in: Gas-cooler (vapour);"), std::string::npos) << two[0].text;
    ExpectMassBalances({{"Gas-cooler", {"Feed"}, {"Cooled"}}});

    const std::vector<Shortfall> multi = RunPlant(plant, "MULTIPHASE");
    EXPECT_TRUE(multi.empty()) << Describe(multi);
    ExpectMassBalances({{"Gas-cooler", {"Feed"}, {"Cooled"}}});
}

// The gas of a separator at 30 bar and 35 C (the plant fluid without its
// water) let down through a valve: the valve once failed (-905) at
// isolated pressures (a fifth of a scan from 3.5 to 16 bar, 5.418 and
// 6.2811 bar among them) while its neighbours a hundredth of a bar away
// ended 0. At each of them, in both kinds, the run ends without a
// shortfall, the valve keeping its material and enthalpy.
TEST_P(FlashAnswerPlant, AGasLetDownFromItsSeparatorIsFlashedAtEveryPressure) {
    for (const char* kind : {"TWOPHASE", "MULTIPHASE"}) {
        for (const char* bar : {"5.418", "5.8975", "6.2811", "7.1442", "8.4868", "10.213", "12.131", "14.7203"}) {
            SCOPED_TRACE(std::string(kind) + " at " + bar + " bar");
            const std::vector<Shortfall> found = RunPlant(
                {"SetFeed(Well,Feed)", "SetFeedStateControl(1,0,1,30,1,35,0,0)",
                 "SetFeedCompControl(MOL,19,0,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,0.7,0.7,0.6,0.4,"
                 "0.35,0.3)",
                 "SetFeedFlowControl(WEIGHT,100)", "SetSeparator(Inlet-separator,Feed,Inlet-gas,Inlet-oil,Inlet-water)",
                 "SetValve(Gas-valve,Inlet-gas,Gas-lp)", std::string("SetValveControl(") + bar + ")"},
                kind);
            EXPECT_TRUE(found.empty()) << Describe(found);
            ExpectMassBalances({{"Gas-valve", {"Inlet-gas"}, {"Gas-lp"}}});
        }
    }
}

// Liquid propane (every other component absent) at 30 bar and 47 C let
// down to 5, 10 and 13 bar: it boils at its saturation temperature, where
// the enthalpy sets the vapour share. The valve once failed there (-905) in
// both kinds. Now the outlet is its liquid and its vapour, at one
// temperature, falling with the pressure, and the valve keeps its enthalpy
// (the run's closing check holds it to that).
TEST_P(FlashAnswerPlant, LiquidPropaneLetDownBoils) {
    for (const char* kind : {"TWOPHASE", "MULTIPHASE"}) {
        double warmer = 1e9;
        for (const char* bar : {"13", "10", "5"}) {
            SCOPED_TRACE(std::string(kind) + " at " + bar + " bar");
            const std::vector<Shortfall> found = RunPlant(
                {"SetFeed(Propane,Feed)", "SetFeedStateControl(1,0,1,30,1,47,0,0)", kPropane,
                 "SetFeedFlowControl(WEIGHT,20)", "SetValve(Let-down,Feed,Out)",
                 std::string("SetValveControl(") + bar + ")", "SetSeparator(Separator,Out,Gas,Oil,Water)"},
                kind);
            EXPECT_TRUE(found.empty()) << Describe(found);
            ExpectMassBalances({{"Let-down", {"Feed"}, {"Out"}}, {"Separator", {"Out"}, {"Gas", "Oil", "Water"}}});
            const Stream out = Named("Out");
            EXPECT_EQ(out.phase, kMixed);
            EXPECT_NEAR(Named("Gas").temperature, out.temperature, 1e-9);
            EXPECT_NEAR(Named("Oil").temperature, out.temperature, 1e-9);
            EXPECT_GT(Named("Gas").TotalFlow(), 0.5);
            EXPECT_GT(Named("Oil").TotalFlow(), 0.5);
            EXPECT_LT(out.temperature, warmer);
            warmer = out.temperature;
        }
    }
}

// The example plant and the column example fed pure propane ended -905 (the
// oil valve) and -926 (the column's let-down, unflashed). The plant now
// ends 0; in the column the reboiler boils all of the propane, which the
// overhead compressor's curve cannot pass at its speed, and the column
// names that (-916) and nothing else. The same under MULTIPHASE, where the
// liquid propane at 60 bar and 50 C was once called a vapour (its
// critical point failed on the 1e-30 the flash leaves of the absent
// components), so that the inlet separator sent it all to the gas and the
// run ended 0 with an empty column.
TEST_P(FlashAnswerPlant, TheExamplesFedPurePropaneRun) {
    orv::test::ScopedTempDir dir;
    std::filesystem::copy_file(ExampleConfiguration("column/Kolonne.data"), dir.path() / Column::kFileName);
    for (const char* kind : {"TWOPHASE", "MULTIPHASE"}) {
        for (const char* file : {"plant.cfg", "column/column.cfg"}) {
            SCOPED_TRACE(std::string(file) + " " + kind);
            configuration::ConfigurationLines lines;
            std::ifstream in(ExampleConfiguration(file));
            for (std::string line; std::getline(in, line);) {
                if (line.starts_with("SetFeedCompControl(")) line = kPropane;
                if (line.starts_with("SetTermoMode(")) line = std::string("SetTermoMode(SRK,") + kind + ")";
                EXPECT_TRUE(lines.Append(line));
            }
            RunLines(lines);
            const std::vector<Shortfall> found = model_.Shortfalls();
            if (std::string(file) == "plant.cfg") {
                EXPECT_TRUE(found.empty()) << Describe(found);
                EXPECT_EQ(Named("Feed").phase, kLiquid);
                continue;
            }
            ASSERT_EQ(found.size(), 1u) << Describe(found);
            EXPECT_EQ(found[0].code, status::kImpossibleOperation);
            EXPECT_NE(found[0].text.find("Column compressor Overhead-comp"), std::string::npos) << found[0].text;
        }
    }
}

// A gas at 1000 C (within the 50-1500 K a stream may have) let down to 20
// bar without a flash, which the cooler after it makes at its pressure and
// enthalpy: the multiphase kind's search stopped at 1000 K, and the run
// ended -926 naming the cooler's inlet. Both kinds find the let-down gas a
// little cooler than its feed (a gas cools as it expands at this
// temperature only slightly, if at all).
TEST_P(FlashAnswerPlant, AGasAt1000CIsFlashedAtItsEnthalpy) {
    for (const char* kind : {"TWOPHASE", "MULTIPHASE"}) {
        SCOPED_TRACE(kind);
        const std::vector<Shortfall> found = RunPlant(
            {"SetFeed(Gas,Feed)", "SetFeedStateControl(1,0,1,30,1,1000,0,0)", kLeanGas,
             "SetFeedFlowControl(WEIGHT,50)", "SetValve(Hot-valve,Feed,Let-down)", "SetValveMode(NOT_TEMPERATURE)",
             "SetValveControl(20)", "SetCooler(Gas-cooler,Let-down,Cooled)", "SetCoolerDesign(0)",
             "SetCoolerControl(40)"},
            kind);
        EXPECT_TRUE(found.empty()) << Describe(found);
        const Stream let_down = Named("Let-down");
        EXPECT_EQ(let_down.temperature_known, 1);
        EXPECT_NEAR(let_down.temperature, 1273.15, 2.0);
        EXPECT_NEAR(let_down.enthalpy, Named("Feed").enthalpy, 1e-9 * std::abs(Named("Feed").enthalpy));
        ExpectMassBalances({{"Hot-valve", {"Feed"}, {"Let-down"}}, {"Gas-cooler", {"Let-down"}, {"Cooled"}}});
    }
}

} // namespace
} // namespace orv::flowsheet::test
