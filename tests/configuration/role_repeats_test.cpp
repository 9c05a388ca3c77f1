// A Free, Lock or objective statement given a second time on the same
// thing is refused at load, naming both lines: a second Free would replace
// the first's bounds, a second price would count beside the first. Terms
// of other kinds on the same stream, and a unit's other variables, stay.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "configuration/parser.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/column.hpp"
#include "statement_test_support.hpp"
#include "support/temp_dir.hpp"

namespace orv::configuration {
namespace {

const std::filesystem::path kExamples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";

// An example's lines with `added` put after its first line that begins with
// `after`; `at` receives the line number (from 1) of the first added line.
std::vector<std::string> With(const char* example, const std::string& after, const std::vector<std::string>& added,
                              int* at = nullptr) {
    std::vector<std::string> lines;
    std::ifstream in(kExamples / example);
    EXPECT_TRUE(in.good()) << example;
    bool placed = false;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        if (placed || !line.starts_with(after)) continue;
        if (at != nullptr) *at = static_cast<int>(lines.size()) + 1;
        lines.insert(lines.end(), added.begin(), added.end());
        placed = true;
    }
    EXPECT_TRUE(placed) << example << " has no line beginning " << after;
    return lines;
}

TEST(RolesGivenTwice, TheSecondStatementOnTheSameThingIsRefusedNamingBothLines) {
    const struct {
        const char* example;
        const char* after;
        std::vector<std::string> added;
        std::string message;  // with "%1" and "%2" for the added lines' numbers; empty: accepted
    } cases[] = {
        // The two: a cooler freed twice, a stream priced twice.
        {"plant-optimise.cfg", "SetCoolerFree(", {"SetCoolerFree(TEMPERATURE,30,40,10)"},
         "Configuration line %1 refused: the free variable of Cooler After-cooler is given twice: line %0 "
         "(SetCoolerFree(TEMPERATURE,20,50,10)) and line %1 (SetCoolerFree(TEMPERATURE,30,40,10)), and the second "
         "would replace the first. Each Cooler unit has one free variable: free it in one statement, with the bounds "
         "the optimiser is to keep.\n SetCoolerFree(TEMPERATURE,30,40,10)\n"},
        {"plant-optimise.cfg", "SetProductOptimise(", {"SetProductOptimise(Export-gas,GAS,1.2)"},
         "Configuration line %1 refused: the objective term SetProductOptimise(Export-gas,GAS) is given twice: line "
         "%0 (SetProductOptimise(Export-gas,GAS,1.2)) and line %1 (SetProductOptimise(Export-gas,GAS,1.2)), and both "
         "would count in the objective. Price each quantity once, in one statement with the whole price."},
        // A unit's one free variable, whichever word or statement frees it.
        {"plant-optimise.cfg", "SetValveControl(30)", {"SetValveFree(PRESSURE,25,35,1)", "SetValveFree(DELTAPRESSURE,0,5,1)"},
         "line %2 refused: the free variable of Valve Recycle-valve is given twice: line %1 "
         "(SetValveFree(PRESSURE,25,35,1)) and line %2 (SetValveFree(DELTAPRESSURE,0,5,1))"},
        {"plant-optimise.cfg", "SetCompSurgeConstraint(", {"SetCompSpeedFree(8000,10000,1000)", "SetCompPressureFree(40,60,1)"},
         "the free variable of Compressor K-100 is given twice: line %1"},
        {"plant-optimise.cfg", "SetSplitterFree(", {"SetSplitterFree(0.6,0.9,0.1)"},
         "the free variable of Splitter Gas-splitter is given twice: line %0"},
        {"plant-optimise.cfg", "SetValveControl(30)", {"SetValveLock(PRESSURE,Recycle-valve)", "SetValveLock(PRESSURE,Recycle-valve)"},
         "the lock of Valve Recycle-valve is given twice: line %1 (SetValveLock(PRESSURE,Recycle-valve)) and line %2"},
        // Terms on a stream: the same statement with the same words.
        {"plant-optimise.cfg", "SetFlowOptimise(", {"SetFlowOptimise(Oil,MAX,1)"},
         "the objective term SetFlowOptimise(Oil,MAX) is given twice: line %0"},
        {"plant-optimise.cfg", "SetFlowOptimise(", {"SetFuelMinimise(Export-gas,1)", "SetFuelMinimise(Export-gas,2)"},
         "the objective term SetFuelMinimise(Export-gas) is given twice: line %1"},
        {"plant-optimise.cfg", "SetFlowOptimise(", {"SetFlowEqualise(MOL,Oil,40,1)", "SetFlowEqualise(MOL,Oil,41,1)"},
         "the estimation term SetFlowEqualise(MOL,Oil) is given twice: line %1 (SetFlowEqualise(MOL,Oil,40,1)) and "
         "line %2 (SetFlowEqualise(MOL,Oil,41,1)), and both would count in the objective. Give each measured value "
         "once, with its reference value and weight."},
        // A train: each of its variables and its power price once.
        {"export-plant.cfg", "SetReCompTrainControl(", {"SetReCompSpeedFree(7000,10000,1000)", "SetReCompSpeedFree(8000,9500,1000)"},
         "SetReCompSpeedFree on RecycleCompressor T-200 is given twice: line %1"},
        {"export-plant.cfg", "SetReCompTrainControl(", {"SetReCompPowerMinimise(0.1)", "SetReCompPowerMinimise(0.2)"},
         "the objective term SetReCompPowerMinimise on RecycleCompressor T-200 is given twice: line %1"},
        // An outside model's value, by the Control entry freed.
        {"methanol-plant.cfg", "SetExModelControl(Sekref_oksygen", {"SetExModelFree(20,35,1)", "SetExModelFree(22,30,1)"},
         "the free variable Sekref_oksygen of ExModel Meoh plant is given twice: line %1"},
        {"methanol-plant.cfg", "SetExModelControl(Sekref_oksygen",
         {"SetExModelFree(20,35,1)", "SetExModelControl(Sekref_oksygen,26)", "SetExModelFree(22,30,1)"},
         "the free variable Sekref_oksygen of ExModel Meoh plant is given twice: line %1"},
        // Accepted: the same stream under other statements or words, the
        // train's other variables, other outside values, two fuel streams.
        {"plant-optimise.cfg", "SetFlowOptimise(",
         {"SetFlowOptimise(Export-gas,MAX,1)", "SetFlowOptimise(Oil,MIN,1)", "SetProductOptimise(Oil,OIL,1)",
          "SetProductOptimise(Export-gas,OIL,1)", "SetFlowEqualise(MOL,Oil,40,1)", "SetFlowEqualise(WEIGHT,Oil,40,1)",
          "SetFlowEqualise(MOL,Export-gas,40,1)", "SetFuelMinimise(Export-gas,1)", "SetFuelMinimise(Oil,1)"},
         ""},
        {"export-plant.cfg", "SetReCompTrainControl(",
         {"SetReCompSpeedFree(7000,10000,1000)", "SetReCompRecycleFree(0,50,10)", "SetReCompCoolerFree(20,40,10)",
          "SetReCompPowerMinimise(0.1)"},
         ""},
        {"methanol-plant.cfg", "SetExModelControl(Sekref_oksygen",
         {"SetExModelFree(20,35,1)", "SetExModelControl(Preref_vann,130)", "SetExModelFree(100,160,1)"}, ""},
    };
    for (const auto& c : cases) {
        int at = 0;
        const std::vector<std::string> lines = With(c.example, c.after, c.added, &at);
        std::string message = c.message;
        for (const auto& [mark, line] : {std::pair{"%0", at - 1}, {"%1", at}, {"%2", at + 1}}) {
            for (std::size_t p; (p = message.find(mark)) != std::string::npos;) message.replace(p, 2, std::to_string(line));
        }
        SCOPED_TRACE(testing::PrintToString(c.added));
        const test_support::Outcome o = test_support::ReadWhole(lines);
        const bool accepted = message.empty();
        EXPECT_EQ(o.result, accepted ? 1 : 0) << o.printed.substr(o.printed.rfind("\n\n"));
        if (!accepted) {
            EXPECT_NE(o.printed.find(message), std::string::npos) << message << "\n" << o.printed;
        }
    }
}

// A column file is held to the same rule, naming the file.
TEST(RolesGivenTwice, AColumnFileIsCheckedAsItIsRead) {
    test::ScopedTempDir dir;
    std::ofstream(flowsheet::Column::kFileName) << "SetMixer(M,1,2,5)\nSetValve(V,5,6)\nSetValveControl(5)\n"
                                                   "SetValveFree(PRESSURE,1,10)\nSetValveFree(PRESSURE,2,8)\n"
                                                   "SetSplitter(S,6,3,4)\nSetSplitterControl(ALFA,0.5)\n";
    test_support::Refused({"SetColumn(K-100,A,B,C,D)"},
                          "Kolonne.data line 5 refused: the free variable of Valve V is given twice: line 4 "
                          "(SetValveFree(PRESSURE,1,10)) and line 5");
}

} // namespace
} // namespace orv::configuration
