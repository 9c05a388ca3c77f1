// A constraint statement that bounds a quantity on a side another statement
// bounds already is refused at load, naming both lines; bounds of one
// quantity on its two sides, and bounds of different quantities, stay.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "configuration/parser.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/column.hpp"
#include "statement_test_support.hpp"
#include "support/capture_stdout.hpp"
#include "support/temp_dir.hpp"

namespace orv::configuration {
namespace {

// A plant whose checks all pass, ending with its constraint lines (from
// line 14; the current unit there is the compressor K-200) and
// MarkPostCalc().
std::vector<std::string> Plant(const std::vector<std::string>& constraints) {
    std::vector<std::string> lines = {
        "SetFeed(Well,Feed)",                           // line 1
        "MarkPreCalc()",                                // 2
        "SetSeparator(Scrubber,Feed,Gas,Oil,Water)",    // 3
        "SetValve(Oil-valve,Oil,Oil-LP)",               // 4
        "SetValveControl(5)",                           // 5
        "SetCompressorMode(COMPLETE)",                  // 6
        "SetCompressor(K-200,Gas,Export-gas)",          // 7
        "SetCompFlowDesign(3,0,2000,4000)",             // 8
        "SetCompHeadDesign(3,60000,50000,0)",           // 9
        "SetCompPowerEfficiencyDesign(3,0,0.75,0)",     // 10
        "SetCompSpeedDesign(9000)",                     // 11
        "SetCompSpeedControl(9000)",                    // 12
        "MarkCalc()",                                   // 13
    };
    lines.insert(lines.end(), constraints.begin(), constraints.end());
    lines.push_back("MarkPostCalc()");
    return lines;
}

// The methanol plant unit with its constraint lines from line 6.
std::vector<std::string> Methanol(const std::vector<std::string>& constraints) {
    std::vector<std::string> lines = {"MarkPreCalc()", "MarkCalc()", "SetExModel(Meoh*plant)",
                                      "SetExModelMode(MeohModel)", "SetExModelMode(Complete_plant)"};
    lines.insert(lines.end(), constraints.begin(), constraints.end());
    lines.push_back("MarkPostCalc()");
    return lines;
}

TEST(ConstraintsGivenTwice, TheSecondBoundOnASideIsRefusedNamingBothLines) {
    const struct {
        std::vector<std::string> lines;
        const char* message;  // empty: accepted
    } cases[] = {
        // The same side twice, in either spelling of the statement.
        {Plant({"SetFlowConstraint(Oil-LP,UNBOUND,40.5)", "SetFlowConstraint(Oil-LP,UNBOUND,35)"}),
         "Configuration line 15 refused: the upper bound of SetFlowConstraint(Oil-LP) is given twice: line 14 and "
         "line 15. Give each bound of a quantity once: one statement with both bounds, or two statements each with "
         "the other bound UNBOUND.\n SetFlowConstraint(Oil-LP,UNBOUND,35)\n"},
        {Plant({"SetFlowConstraint(Oil-LP,10,40)", "SetFlowConstrain(Oil-LP,5,UNBOUND)"}),
         "the lower bound of SetFlowConstrain(Oil-LP) is given twice: line 14 and line 15"},
        {Plant({"SetFlowTemperatureConstraint(Oil-LP,20,60)", "SetFlowConstraint(Gas,UNBOUND,90)",
                "SetFlowTemperatureConstraint(Oil-LP,25,55)"}),
         "Configuration line 16 refused: the lower and upper bounds of SetFlowTemperatureConstraint(Oil-LP) are "
         "given twice: line 14 and line 16"},
        // A difference of two streams and a surge margin carry one bound each.
        {Plant({"SetFlowTwoPressureConstraint(Gas,Oil)", "SetFlowTwoPressureConstraint(Gas,Oil)"}),
         "refused: SetFlowTwoPressureConstraint(Gas,Oil) is given twice: line 14 and line 15"},
        {Plant({"SetFlowTwoTemperatureConstraint(Gas,Oil,10)", "SetFlowTwoTemperatureConstraint(Gas,Oil,5)"}),
         "refused: SetFlowTwoTemperatureConstraint(Gas,Oil) is given twice"},
        {Plant({"SetCompSurgeConstraint(64000,60000)", "SetCompSurgeConstraint(63000,59000)"}),
         "Configuration line 15 refused: SetCompSurgeConstraint on Compressor K-200 is given twice: line 14 and "
         "line 15"},
        // A component fraction is told by its basis and its components, in
        // any order.
        {Plant({"SetFlowComponentConstraint(Gas,UNBOUND,0.1)", "SetFlowComponent(2)", "SetFlowComponent(3)",
                "SetFlowComponentConstraint(Gas,UNBOUND,0.2)", "SetFlowComponent(3)", "SetFlowComponent(2)"}),
         "Configuration line 17 refused: the upper bound of SetFlowComponentConstraint(Gas) of components 2, 3, "
         "WEIGHT basis is given twice: line 14 and line 17"},
        // The methanol unit's named values: two equalities, or an equality
        // and a bound.
        {Methanol({"SetExModelConstrain(Sekref_temp,EQUAL,1050)", "SetExModelConstrain(Sekref_temp,EQUAL,1050)"}),
         "Configuration line 7 refused: the equality of SetExModelConstrain(Sekref_temp) on ExModel Meoh plant is "
         "given twice: line 6 and line 7. Hold the value equal in one statement and leave the other out."},
        {Methanol({"SetExModelConstrain(Sekref_temp,EQUAL,1050)", "SetExModelConstrain(Sekref_temp,1000,UNBOUND)"}),
         "a bound of SetExModelConstrain(Sekref_temp) on ExModel Meoh plant, which an EQUAL lower bound holds from "
         "both sides, is given twice: line 6 and line 7"},
        // Accepted: the two sides by two statements, other quantities, other
        // streams, the opposite difference, other components or basis,
        // another unit, bounds that are none.
        {Plant({"SetFlowConstraint(Oil-LP,UNBOUND,40.5)", "SetFlowConstraint(Oil-LP,10,UNBOUND)",
                "SetFlowTemperatureConstraint(Oil-LP,UNBOUND,60)", "SetFlowConstraint(Gas,UNBOUND,40.5)",
                "SetFlowTwoTemperatureConstraint(Gas,Oil,10)", "SetFlowTwoTemperatureConstraint(Oil,Gas,10)",
                "SetFlowComponentConstraint(Gas,UNBOUND,0.1)", "SetFlowComponent(2)",
                "SetFlowComponentConstraint(Gas,UNBOUND,0.1)", "SetFlowComponent(3)",
                "SetFlowComponentConstraint(Gas,UNBOUND,0.1)", "SetFlowComponentMode(MOL)", "SetFlowComponent(2)",
                "SetFlowPressureConstraint(Gas,UNBOUND,UNBOUND)", "SetFlowPressureConstraint(Gas,UNBOUND,UNBOUND)"}),
         ""},
        {Methanol({"SetExModelConstrain(Sekref_temp,UNBOUND,1100)", "SetExModelConstrain(Sekref_temp,1000,UNBOUND)",
                   "SetExModelConstrain(Primref_effekt,EQUAL,40)"}),
         ""},
    };
    for (const auto& c : cases) {
        const test_support::Outcome o = test_support::ReadWhole(c.lines);
        const bool accepted = *c.message == '\0';
        EXPECT_EQ(o.result, accepted ? 1 : 0) << c.message << o.printed;
        if (!accepted) {
            EXPECT_NE(o.printed.find(c.message), std::string::npos) << o.printed;
        }
    }
}

// A column file is held to the same rule as its column reads it, on the
// stream numbers of its own table ("05" is stream 5).
TEST(ConstraintsGivenTwice, AColumnFileIsCheckedAsItIsRead) {
    test::ScopedTempDir dir;
    std::ofstream(flowsheet::Column::kFileName)
        << "SetMixer(M,1,2,5)\nSetSplitter(S,5,3,4)\nSetFlowConstraint(5,UNBOUND,10)\nSetFlowConstraint(05,UNBOUND,12)\n";
    flowsheet::Flowsheet sheet;
    test::CaptureStdout out;
    try {
        ParseConfiguration(sheet, 0, " ", test_support::Lines({"SetColumn(K-100,A,B,C,D)"}));
        ADD_FAILURE() << "accepted";
    } catch (const orv::FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("Kolonne.data line 4 refused: the upper bound of SetFlowConstraint(05) "
                                             "is given twice: line 3 and line 4"),
                  std::string::npos)
            << e.what();
    }
}

} // namespace
} // namespace orv::configuration
