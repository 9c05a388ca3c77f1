// Water as it stands in a plant, on the system's own package and in both
// flash kinds: steam (alone, with carbon dioxide, with methane) is a gas
// whatever it holds, so a separator sends it to its gas outlet and a pump
// refuses it; compressed water stays water; boiling water splits into water
// and steam; a wet gas gives up its free water. Every separator keeps its
// material. Once steam was labelled water by its composition alone: it left
// through the water outlet and a pump "pumped" it at code 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/status_codes.hpp"
#include "example_plants.hpp"

namespace orv::flowsheet::test {
namespace {

using SteamPlant = ExamplePlantRun;

INSTANTIATE_TEST_SUITE_P(Packages, SteamPlant, ::testing::Values(Package::kSystemPackage), PackageName);

// A feed of 10 ton/h: its pressure (bar), temperature (C) and composition
// (moles of water, carbon dioxide and methane).
struct State {
    const char* what;
    double bar;
    double T_C;
    double water, co2, methane;
    // Where the separator at the feed's pressure sends it: the share of the
    // feed's mass in its gas outlet lies within [gas_low, gas_high].
    double gas_low, gas_high;
    bool gas;  // the feed as it stands is a gas (a pump refuses it)
};

std::vector<std::string> Feed(const State& s, const std::string& stream) {
    const std::string comp = "SetFeedCompControl(MOL,19," + std::to_string(s.water) + ",0," + std::to_string(s.co2) +
                             "," + std::to_string(s.methane) + ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0)";
    return {"SetFeed(Source," + stream + ")",
            "SetFeedStateControl(1,0,1," + std::to_string(s.bar) + ",1," + std::to_string(s.T_C) + ",0,0)", comp,
            "SetFeedFlowControl(WEIGHT,10)"};
}

const State kStates[] = {
    {"steam 25 K above its boiling point", 5.0, 200.0, 100, 0, 0, 1.0, 1.0, true},
    {"steam with 5 % carbon dioxide", 1.2, 120.0, 95, 5, 0, 1.0, 1.0, true},
    {"steam with 8 % methane", 10.0, 250.0, 92, 0, 8, 1.0, 1.0, true},
    {"compressed water", 50.0, 100.0, 100, 0, 0, 0.0, 0.0, false},
    // Methane saturated with water at 50 bar, 30 C holds about 0.1 % of it:
    // the rest is free water, about a fifth of the mass.
    {"wet gas with free water", 50.0, 30.0, 20, 0, 80, 0.75, 0.9, true},
};

TEST_P(SteamPlant, SeparatorSendsSteamToItsGasOutletAndWaterToItsWaterOutlet) {
    for (const char* kind : {"TWOPHASE", "MULTIPHASE"}) {
        for (const State& s : kStates) {
            SCOPED_TRACE(std::string(kind) + ": " + s.what);
            std::vector<std::string> plant = Feed(s, "In");
            plant.push_back("SetSeparator(Drum,In,Gas,Oil,Water)");
            const std::vector<Shortfall> found = RunPlant(plant, kind);
            EXPECT_TRUE(found.empty()) << Describe(found);
            ExpectMassBalances({{"Drum", {"In"}, {"Gas", "Oil", "Water"}}});
            const double gas = Named("Gas").TotalFlow() / Named("In").TotalFlow();
            EXPECT_GE(gas, s.gas_low - 1e-9);
            EXPECT_LE(gas, s.gas_high + 1e-9);
            EXPECT_EQ(Named("Oil").TotalFlow(), 0.0);
            if (s.gas_low == 1.0) {
                EXPECT_EQ(Named("Gas").phase, kVapor);
            } else if (s.gas_high == 0.0) {
                EXPECT_EQ(Named("Water").phase, kWater);
            }
        }
    }
}

// A pump takes the feed as it stands: steam and a wet gas are refused
// (-916, vapour beyond 1 % of the mass) and pass on unchanged; compressed
// water is pumped.
TEST_P(SteamPlant, PumpRefusesSteam) {
    for (const char* kind : {"TWOPHASE", "MULTIPHASE"}) {
        for (const State& s : kStates) {
            SCOPED_TRACE(std::string(kind) + ": " + s.what);
            std::vector<std::string> plant = Feed(s, "In");
            plant.push_back("SetPump(P-1,In,Out)");
            plant.push_back("SetPumpControl(" + std::to_string(2.0 * s.bar) + ")");
            const std::vector<Shortfall> found = RunPlant(plant, kind);
            if (!s.gas) {
                EXPECT_TRUE(found.empty()) << Describe(found);
                EXPECT_NEAR(Named("Out").pressure, 2.0 * s.bar, 1e-6 * s.bar);
                continue;
            }
            ASSERT_EQ(found.size(), 1u) << Describe(found);
            EXPECT_EQ(found[0].code, status::kImpossibleOperation);
            EXPECT_NE(found[0].text.find("Pump P-1"), std::string::npos) << found[0].text;
            EXPECT_NE(found[0].text.find("vapour"), std::string::npos) << found[0].text;
            EXPECT_NEAR(Named("Out").pressure, s.bar, 1e-6 * s.bar);
        }
    }
}

// Hot water let down from 5 bar and 140 C to 1 bar boils: about a tenth of
// it leaves the separator as steam, the rest as water, each phase its own.
TEST_P(SteamPlant, BoilingWaterSplitsIntoWaterAndSteam) {
    for (const char* kind : {"TWOPHASE", "MULTIPHASE"}) {
        SCOPED_TRACE(kind);
        std::vector<std::string> plant = Feed({"hot water", 5.0, 140.0, 100, 0, 0, 0, 0, false}, "Hot");
        plant.insert(plant.end(), {"SetValve(Let-down,Hot,In)", "SetValveControl(1)",
                                   "SetSeparator(Drum,In,Gas,Oil,Water)"});
        const std::vector<Shortfall> found = RunPlant(plant, kind);
        EXPECT_TRUE(found.empty()) << Describe(found);
        ExpectMassBalances({{"Drum", {"In"}, {"Gas", "Oil", "Water"}}});
        const double steam = Named("Gas").TotalFlow() / Named("In").TotalFlow();
        EXPECT_GT(steam, 0.02);
        EXPECT_LT(steam, 0.2);
        EXPECT_EQ(Named("Gas").phase, kVapor);
        EXPECT_EQ(Named("Water").phase, kWater);
    }
}

} // namespace
} // namespace orv::flowsheet::test
