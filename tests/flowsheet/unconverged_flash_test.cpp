// A flash that returns its last split short of its tolerance counts as
// failed wherever it runs: in a unit before, inside and after the recycle
// loop, inside a mixer, an exchanger, a recycle-compressor train and a
// column. The example plants are run through the process model on the
// ideal stand-in, which says every flash at one pressure did not converge;
// each case brings that pressure to the unit it holds, and the last
// calculation's shortfall (-905) names that unit.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/status_codes.hpp"
#include "example_plants.hpp"
#include "flowsheet/units/column.hpp"
#include "properties/phase_state.hpp"
#include "support/temp_dir.hpp"

namespace orv::flowsheet::test {
namespace {

class UnconvergedFlash : public ExamplePlantRun {
protected:
    // Flashes at P_bar (of any kind) return their answer as not converged.
    void UnconvergedAt(double P_bar) {
        package_.unconverged = [P_bar](int, double P_atm, double) {
            return std::abs(P_atm * properties::kBarPerAtm - P_bar) < 1e-9;
        };
    }

    // The example's lines with `insert` before the line `before`.
    static configuration::ConfigurationLines Inserted(const std::string& file, const std::string& before,
                                                      const std::vector<std::string>& insert) {
        const configuration::ConfigurationLines example = ReadLines(ExampleConfiguration(file));
        configuration::ConfigurationLines lines;
        for (int i = 0; i <= example.last_index; ++i) {
            const std::string& line = example.lines[static_cast<std::size_t>(i)];
            if (line == before) {
                for (const std::string& added : insert) EXPECT_TRUE(lines.Append(added)) << added;
            }
            EXPECT_TRUE(lines.Append(line)) << line;
        }
        return lines;
    }
};

INSTANTIATE_TEST_SUITE_P(Packages, UnconvergedFlash, ::testing::Values(Package::kIdealStandIn), PackageName);

// A side stream of the example fluid at 40 bar and 40 C, and one at 17 bar
// and 80 C, each from a feed of its own.
std::vector<std::string> SideFeed(const std::string& name, int P_bar, int T_C) {
    return {"SetFeed(" + name + "," + name + "-feed)",
            "SetFeedStateControl(1,0,1," + std::to_string(P_bar) + ",1," + std::to_string(T_C) + ",0,0)",
            "SetFeedCompControl(MOL,19,0.5,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,0.7,0.7,0.6,0.4,0.35,0.3)",
            "SetFeedFlowControl(WEIGHT,10)"};
}

std::vector<std::string> Joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_P(UnconvergedFlash, CountsAsFailedInEverySectionAndUnitKind) {
    const std::vector<std::string> valve =
        Joined({SideFeed("Side", 40, 40), {"SetValve(Side-valve,Side-feed,Side-out)", "SetValveControl(17)"}});
    const std::vector<std::string> mixer =
        Joined({SideFeed("Side", 17, 80), SideFeed("Other", 40, 40),
                {"SetMixer(Side-mixer,Side-feed,Other-feed,Side-out)"}});
    const std::vector<std::string> exchanger =
        Joined({SideFeed("Side", 17, 80), SideFeed("Other", 40, 10),
                {"SetCounterExchanger(Side-exchanger,Side-feed,Other-feed,Side-hot-out,Side-cold-out)",
                 "SetCounterExchangerControl(30)"}});
    const std::vector<std::string> train = Joined(
        {SideFeed("Side", 17, 80),
         {"SetRecycleCompressor(Side-train,Side-feed,Side-gas,Side-liquid,Side-water)",
          "SetReCompControlMode(PRESSURE)", "SetReCompFlowDesign(7,0,2000,3000,4000,5000,6000,8000)",
          "SetReCompHeadDesign(7,70000,66000,62000,56000,48000,38000,0)",
          "SetReCompPowerEfficiencyDesign(7,0,0.70,0.76,0.78,0.76,0.70,0)", "SetReCompSurgeConstraint(64000,60000)",
          "SetReCompSpeedDesign(9000)", "SetReCompSpeedControl(9000)", "SetReCompPressureControl(40)",
          "SetReCompRecycleControl(10)", "SetReCompCoolerControl(35)"}});
    const struct {
        const char* what;
        const char* file;
        const char* before;  // the added units go before this line
        std::vector<std::string> units;
        double P_bar;       // where flashes do not converge
        const char* named;  // a unit the shortfall names
    } cases[] = {
        {"a valve before the loop", "plant.cfg", "MarkPreCalc()", valve, 17.0, "Side-valve"},
        {"a valve inside the loop", "plant.cfg", "MarkCalc()", valve, 17.0, "Side-valve"},
        {"a valve after the loop", "plant.cfg", "MarkPostCalc()", valve, 17.0, "Side-valve"},
        {"a mixer", "plant.cfg", "MarkPostCalc()", mixer, 17.0, "Side-mixer"},
        {"an exchanger", "plant.cfg", "MarkPostCalc()", exchanger, 17.0, "Side-exchanger"},
        {"a train", "plant.cfg", "MarkPostCalc()", train, 17.0, "Side-train"},
        // The column's inside works at the let-downs' 8 bar.
        {"a column", "column/column.cfg", "MarkCalc()", {}, 8.0, "Stabiliser"},
    };
    orv::test::ScopedTempDir dir;
    std::filesystem::copy_file(ExampleConfiguration("column/Kolonne.data"), dir.path() / Column::kFileName);
    for (const auto& c : cases) {
        const configuration::ConfigurationLines lines = Inserted(c.file, c.before, c.units);
        package_.unconverged = nullptr;
        RunLines(lines);
        EXPECT_TRUE(model_.Shortfalls().empty()) << c.what << ": " << model_.Shortfalls().front().text;

        UnconvergedAt(c.P_bar);
        RunLines(lines);
        const std::vector<Shortfall> shortfalls = model_.Shortfalls();
        ASSERT_FALSE(shortfalls.empty()) << c.what;
        bool named = false;
        for (const Shortfall& s : shortfalls) {
            if (s.code == status::kFlashFailed) {
                named = s.text.find(c.named) != std::string::npos;
                EXPECT_TRUE(named) << c.what << ": " << s.text;
            }
        }
        EXPECT_TRUE(named) << c.what;
    }
}

} // namespace
} // namespace orv::flowsheet::test
