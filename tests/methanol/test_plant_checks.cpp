// The methanol plant unit's judgement of its model's answer: the example's
// plant passes, and each way a plant cannot exist, planted in a copy of its
// tables, is named with the stream and the value.
#include "methanol/plant_checks.hpp"

#include "methanol/ex_model.hpp"
#include "methanol_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace orv::methanol {
namespace {

class PlantChecks : public test::MethanolTest {
protected:
    // The whole plant at the example's inputs, converged once for all cases.
    static const ExModel& Plant() {
        static const ExModel plant = [] {
            ExModel m = test::MakeUnit(
                {"MeohModel", "Complete_plant"},
                {{"Naturgass_mengde", 62},  {"Naturgass_temp", 15},   {"Naturgass_CO2", 0.02},   {"Naturgass_C1", 0.89},
                 {"Naturgass_N2", 0.009},   {"Naturgass_C2", 0.05},   {"Naturgass_C3", 0.02},    {"Naturgass_C4", 0.008},
                 {"Naturgass_C5", 0.002},   {"Naturgass_C6", 0.001},  {"Naturgass_CO", 0},       {"Naturgass_H2", 0},
                 {"Naturgass_H2O", 0},      {"Naturgass_MeOH", 0},    {"Sekref_argon", 0.005},   {"UA", 0.75},
                 {"Utskriftsnivå", -1}});
            int status = 1;
            m.Calc(&status);
            EXPECT_EQ(status, 0);
            return m;
        }();
        return plant;
    }
    // Cell (row, column) of a unit's stream table, to plant a fault in.
    static double& Cell(ExModel& m, int row, int column) {
        return m.model_streams[static_cast<std::size_t>(row - 1 + 25 * (column - 1))];
    }
};

TEST_F(PlantChecks, EachWayAPlantCannotExistIsNamed) {
    EXPECT_EQ(PlantFault(Plant()), "");
    struct Case {
        const char* fault;
        std::function<void(ExModel&)> plant;
        std::string says;
    };
    const Case cases[] = {
        {"a negative flow", [](ExModel& m) { Cell(m, 23, 4) = -2.29; },
         "stream 23 (the purge to fuel) has a molar flow of -2.29 kmol/h, below 0"},
        {"a fraction above 1", [](ExModel& m) { Cell(m, 24, 5) = 1.43; },
         "stream 24 (the fuel gas): its CO mole fraction is 1.43, outside 0 to 1"},
        {"a fraction below 0", [](ExModel& m) { Cell(m, 11, 11) = -0.66; },
         "stream 11 (the loop mixer's outlet): its inert mole fraction is -0.66, outside 0 to 1"},
        // One per cent more crude methanol than the plant makes: its carbon,
        // the first element counted, comes from nowhere.
        {"elements not kept", [](ExModel& m) { Cell(m, 21, 4) *= 1.01; }, "the plant does not keep its carbon: "},
        {"a separator above its feed", [](ExModel& m) { Cell(m, 15, 1) = 90.0; },
         "stream 15 (the high-pressure separator's gas) is at 90 bar, above stream 14 (the reactor outlet after the "
         "feed/effluent exchanger) at 81.4018 bar, with no machine between"},
        {"a compressor expanding", [](ExModel& m) { Cell(m, 10, 1) = 30.0; },
         "stream 11 (the loop mixer's outlet) is at 82.71 bar, above stream 10"},
        // The reformers at 90 bar, above the synthesis-gas compressor's outlet.
        {"a compressor expanding",
         [](ExModel& m) {
             for (int r : {3, 4, 7, 9}) Cell(m, r, 1) = 90.0;
         },
         "the synthesis-gas compressor would expand its gas from 90 to 82.71 bar"},
        {"negative power", [](ExModel& m) { m.model_results[30] = -19436.0; },
         "the synthesis-gas compressor would run with a power of -19436 kW"},
    };
    for (const Case& c : cases) {
        ExModel m = Plant();
        c.plant(m);
        const std::string fault = PlantFault(m);
        EXPECT_NE(fault.find(c.says), std::string::npos) << c.fault << ": " << fault;
    }
}

} // namespace
} // namespace orv::methanol
