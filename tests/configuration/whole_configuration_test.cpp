// The checks of a whole configuration, after its last line: unit names,
// section marks, the stream wiring, the order in which units read their
// streams and the tear stream; and the same for a column file.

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

using test_support::Lines;

// A small plant with a recycle loop: every check passes on it.
const std::vector<std::string> kPlant = {
    "SetFeed(Well,Feed)",                                  // line 1
    "MarkPreCalc()",                                       // 2
    "SetMixer(Inlet-mixer,Feed,Recycle,Mixed)",            // 3
    "SetSeparator(Scrubber,Mixed,Gas,Oil,Water)",          // 4
    "SetSplitter(Gas-splitter,Gas,Export-gas,Recycle-gas)",  // 5
    "SetValve(Recycle-valve,Recycle-gas,Recycle)",         // 6
    "SetValveControl(30)",                                 // 7
    "MarkCalc()",                                          // 8
    "SetValve(Oil-valve,Oil,Oil-LP)",                      // 9
    "SetValveControl(5)",                                  // 10
    "MarkPostCalc()",                                      // 11
    "SetFlowConstraint(Export-gas,UNBOUND,80)",            // 12
    "SetModelIteration(50,1e-10,Recycle)",                 // 13
};

// The plant with line n (from 1) replaced; an empty text removes it.
std::vector<std::string> With(int n, const std::string& text) {
    std::vector<std::string> lines = kPlant;
    if (text.empty()) {
        lines.erase(lines.begin() + (n - 1));
    } else {
        lines[static_cast<std::size_t>(n - 1)] = text;
    }
    return lines;
}

std::vector<std::string> Plus(std::vector<std::string> lines, const std::string& text) {
    lines.push_back(text);
    return lines;
}

using test_support::Outcome;
constexpr auto& Read = test_support::ReadWhole;

TEST(WholeConfiguration, TheSmallPlantPasses) {
    const Outcome o = Read(kPlant);
    EXPECT_EQ(o.result, 1) << o.printed;
}

TEST(WholeConfiguration, MistakesAreRefusedNamingTheLine) {
    const struct {
        std::vector<std::string> lines;
        const char* message;
    } cases[] = {
        // Names.
        {With(9, "SetValve(Recycle-valve,Oil,Oil-LP)"),
         "Configuration line 9 refused: a second unit is named Recycle-valve; line 6 creates the first. Give each "
         "unit a name of its own.\n SetValve(Recycle-valve,Oil,Oil-LP)\n"},
        // Section marks.
        {With(8, ""), "Configuration refused: no MarkCalc() statement: the sections of the calculation are not all "
                      "marked."},
        {With(2, "MarkCalc()"), "Configuration line 8 refused: MarkCalc() is given a second time; line 2 gives it "
                                "first. Give each section mark once."},
        {{"SetFeed(Well,Feed)", "MarkCalc()", "SetValve(V,Feed,Out)", "MarkPreCalc()", "MarkPostCalc()"},
         "Configuration line 2 refused: MarkCalc() stands before MarkPreCalc() (line 4), so its section would end "
         "before it begins. Write MarkPreCalc(), MarkCalc() and MarkPostCalc() in this order."},
        // Out of order with no unit between them, the marks store the same
        // unit count: the order is judged by their lines (these once loaded,
        // and the units after them were never calculated).
        {{"SetFeed(Well,Feed)", "MarkPreCalc()", "SetValve(V,Feed,Out)", "SetValveControl(5)", "MarkPostCalc()",
          "MarkCalc()"},
         "Configuration line 5 refused: MarkPostCalc() stands before MarkCalc() (line 6), so its section would end "
         "before it begins. Write MarkPreCalc(), MarkCalc() and MarkPostCalc() in this order."},
        {{"MarkCalc()", "MarkPreCalc()", "SetFeed(Well,Feed)", "SetValve(V,Feed,Out)", "SetValveControl(5)",
          "MarkPostCalc()"},
         "Configuration line 1 refused: MarkCalc() stands before MarkPreCalc() (line 2)"},
        // Wiring.
        {With(9, "SetValve(Oil-valve,Oill,Oil-LP)"),
         "Configuration line 9 refused: Valve Oil-valve reads stream Oill, which no unit writes and no feed gives; "
         "did you mean Oil?\n"},
        {With(9, "SetValve(Oil-valve,Oil,Export-gas)"),
         "Configuration line 9 refused: Valve Oil-valve writes stream Export-gas, which Splitter Gas-splitter (line "
         "5) writes already. Give each outlet a stream of its own; a mixer joins two streams."},
        {Plus(kPlant, "SetValve(Second-valve,Oil,Oil-2)"),
         "Configuration line 14 refused: Valve Second-valve takes stream Oil, which Valve Oil-valve (line 9) takes "
         "already: its material would count twice."},
        {With(3, "SetMixer(Inlet-mixer,Recycle,Recycle,Mixed)"), "Mixer Inlet-mixer takes stream Recycle twice"},
        {With(4, "SetSeparator(Scrubber,Mixed,Gas,Oil,Oil)"), "Separator Scrubber writes stream Oil as two of its "
                                                             "outlets"},
        {With(9, "SetValve(Oil-valve,Oil,Oil)"), "Valve Oil-valve takes and writes stream Oil"},
        {With(12, "SetFlowConstraint(Export-gs,UNBOUND,80)"),
         "Configuration line 12 refused: the constraint or objective statement reads stream Export-gs, which no unit "
         "writes and no feed gives; did you mean Export-gas?"},
        // Order and the tear stream.
        {With(13, "SetModelIteration(50,1e-10,Recyle)"),
         "Configuration line 13 refused: the tear stream of SetModelIteration, stream Recyle, is no stream of the "
         "recycle loop (the units between MarkPreCalc() and MarkCalc()); did you mean Recycle?"},
        {With(13, "SetModelIteration(50,1e-10,Oil-LP)"), "stream Oil-LP, is no stream of the recycle loop"},
        {With(13, ""),
         "Configuration line 3 refused: Mixer Inlet-mixer reads stream Recycle before Valve Recycle-valve (line 6) "
         "writes it; in the recycle loop only the tear stream of SetModelIteration is read before it is written."},
        {{"SetFeed(Well,Feed)", "MarkPreCalc()", "SetValve(Oil-valve,Oil,Oil-LP)", "MarkCalc()",
          "SetSeparator(Scrubber,Feed,Gas,Oil,Water)", "MarkPostCalc()"},
         "Configuration line 3 refused: Valve Oil-valve reads stream Oil before Separator Scrubber (line 5) writes it; "
         "outside the recycle loop a unit reads only streams written above it."},
        // A constraint, objective or equalise term on a stream that only a
        // unit after MarkPostCalc() writes: never calculated, it once read
        // 0 bar and counted as met.
        {Plus(Plus(Plus(kPlant, "SetValve(Export-valve,Export-gas,Export-lp)"), "SetValveControl(20)"),
              "SetFlowPressureConstraint(Export-lp,15,UNBOUND)"),
         "Configuration line 16 refused: the statement reads stream Export-lp, which only Valve Export-valve (line "
         "14) writes, after MarkPostCalc() (line 11): units there are never calculated, so the stream would read 0. "
         "Move that unit above MarkPostCalc(), or name a stream a unit above it writes."},
        {Plus(Plus(Plus(kPlant, "SetValve(Export-valve,Export-gas,Export-lp)"), "SetValveControl(20)"),
              "SetFlowOptimise(Export-lp,MAX,1.2)"),
         "Configuration line 16 refused: the statement reads stream Export-lp, which only Valve Export-valve"},
        {Plus(Plus(Plus(kPlant, "SetValve(Export-valve,Export-gas,Export-lp)"), "SetValveControl(20)"),
              "SetFlowEqualise(WEIGHT,Export-lp,60,1)"),
         "Configuration line 16 refused: the statement reads stream Export-lp, which only Valve Export-valve"},
        {Plus(Plus(Plus(kPlant, "SetValve(Export-valve,Export-gas,Export-lp)"), "SetValveControl(20)"),
              "SetFlowTwoPressureConstraint(Export-gas,Export-lp)"),
         "Configuration line 16 refused: the statement reads stream Export-lp, which only Valve Export-valve"},
    };
    for (const auto& c : cases) {
        const Outcome o = Read(c.lines);
        EXPECT_EQ(o.result, 0) << c.message;
        EXPECT_NE(o.printed.find(c.message), std::string::npos) << o.printed;
    }
}

// A compressor's or a train's three curves are read point by point
// together: counts as written that differ, and a curve left out, are
// refused at the line that gives the odd one; a train that is not
// calculated needs none, and a curve given again counts as given last.
TEST(WholeConfiguration, CompressorCurvesGoTogether) {
    std::vector<std::string> compressor = Plus(kPlant, "SetCompressor(K-1,Export-gas,Export-hp)");  // line 14
    std::vector<std::string> train = Plus(kPlant, "SetRecycleCompressor(T-1,Export-gas,Hp-gas,Hp-oil,Hp-water)");
    const auto with = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    const char* flow7 = "SetCompFlowDesign(7,0,2000,3000,4000,5000,6000,8000)";
    const char* head7 = "SetCompHeadDesign(7,70000,66000,62000,56000,48000,38000,0)";
    const char* efficiency7 = "SetCompPowerEfficiencyDesign(7,0,0.70,0.76,0.78,0.76,0.70,0)";
    const char* speed_design = "SetCompSpeedDesign(9000)";
    const char* speed = "SetCompSpeedControl(9000)";
    const struct {
        std::vector<std::string> lines;
        const char* message;  // empty: accepted
    } cases[] = {
        {with(compressor, {flow7, "SetCompHeadDesign(6,70000,66000,62000,56000,48000,0)", efficiency7}),
         "Configuration line 16 refused: SetCompHeadDesign gives 6 values for the head curve of Compressor K-1, but "
         "SetCompFlowDesign (line 15) gives 7 for its flow curve; the curves are read point by point together. Give "
         "its flow, head and efficiency curves the same number of values.\n SetCompHeadDesign(6,"},
        {with(compressor, {head7, flow7}),
         "Configuration line 16 refused: Compressor K-1 has a flow curve of 7 values (SetCompFlowDesign) but no "
         "efficiency curve. Give its efficiency curve with SetCompPowerEfficiencyDesign, 7 values."},
        {with(compressor, {head7, efficiency7}),
         "Configuration line 15 refused: Compressor K-1 has a head curve of 7 values (SetCompHeadDesign) but no "
         "flow curve."},
        {with(train, {"SetReCompHeadDesign(4,9,8,7,0)", "SetReCompFlowDesign(5,0,1,2,3,4)",
                      "SetReCompPowerEfficiencyDesign(5,0,0.7,0.7,0.7,0)"}),
         "Configuration line 15 refused: SetReCompHeadDesign gives 4 values for the head curve of RecycleCompressor "
         "T-1, but SetReCompFlowDesign (line 16) gives 5 for its flow curve"},
        {with(compressor, {flow7, head7, efficiency7, speed_design, speed}), ""},
        {with(compressor, {flow7, "SetCompHeadDesign(3,1,1,0)", efficiency7, head7, speed_design, speed}), ""},
        {with(train, {"SetReCompFlowDesign(5,0,1,2,3,4)", "SetReCompControlMode(NO_CALC)"}), ""},
    };
    for (const auto& c : cases) {
        const Outcome o = Read(c.lines);
        EXPECT_EQ(o.result, c.message[0] == '\0' ? 1 : 0) << c.message << o.printed;
        EXPECT_NE(o.printed.find(c.message), std::string::npos) << o.printed;
    }
}

// A curve runs from zero flow to zero head: its flow points rise and its
// head points fall (and stay above zero head) for a compressor on curves,
// a train and a column's compressor alike, judged on the curves given last.
// Once a flow curve that turned back moved the surge flow to 90.72 ton/h,
// above the 75.20 ton/h through the machine, without a word.
TEST(WholeConfiguration, CompressorCurvesRiseAndFall) {
    const std::vector<std::string> compressor = Plus(kPlant, "SetCompressor(K-1,Export-gas,Export-hp)");  // line 14
    const std::vector<std::string> train = Plus(kPlant, "SetRecycleCompressor(T-1,Export-gas,Hp-gas,Hp-oil,Hp-water)");
    const auto with = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    const char* flow7 = "SetCompFlowDesign(7,0,2000,3000,4000,5000,6000,8000)";
    const char* head7 = "SetCompHeadDesign(7,70000,66000,62000,56000,48000,38000,0)";
    const char* efficiency7 = "SetCompPowerEfficiencyDesign(7,0,0.70,0.76,0.78,0.76,0.70,0)";
    const std::vector<std::string> speeds = {"SetCompSpeedDesign(9000)", "SetCompSpeedControl(9000)"};
    const struct {
        std::vector<std::string> lines;
        const char* message;  // empty: accepted
    } cases[] = {
        {with(compressor, {"SetCompFlowDesign(7,0,2000,5000,4000,3000,6000,8000)", head7, efficiency7}),
         "Configuration line 15 refused: SetCompFlowDesign gives Compressor K-1 a flow curve whose points do not "
         "rise: 5000 m3/h (its 3rd value) is followed by 4000 m3/h; a curve runs from zero flow (its first value) to "
         "the flow at zero head (its last), each flow above the one before. Give the flow values in rising order."},
        {with(compressor, {flow7, "SetCompHeadDesign(7,70000,66000,62000,62000,48000,38000,0)", efficiency7}),
         "Configuration line 16 refused: SetCompHeadDesign gives Compressor K-1 a head curve whose points do not "
         "fall: 62000 J/kg (its 3rd value) is followed by 62000 J/kg; a curve runs from the head at zero flow (its "
         "first value) to zero head (its last), each head below the one before. Give the head values in falling "
         "order."},
        {with(compressor, {"SetCompFlowDesign(7,0,-5,3000,4000,5000,6000,8000)", head7, efficiency7}),
         "SetCompFlowDesign gives Compressor K-1 a flow curve whose points do not rise: its 2nd value, -5 m3/h, is "
         "not above zero flow"},
        {with(compressor, {flow7, "SetCompHeadDesign(7,70000,66000,62000,56000,48000,0,0)", efficiency7}),
         "SetCompHeadDesign gives Compressor K-1 a head curve whose points do not fall: its 6th value, 0 J/kg, is "
         "not above zero head"},
        {with(train, {"SetReCompFlowDesign(5,0,1,2,3,4)", "SetReCompHeadDesign(5,9,8,9,7,0)",
                      "SetReCompPowerEfficiencyDesign(5,0,0.7,0.7,0.7,0)"}),
         "Configuration line 16 refused: SetReCompHeadDesign gives RecycleCompressor T-1 a head curve whose points "
         "do not fall: 8 J/kg (its 2nd value) is followed by 9 J/kg"},
        // The ends a compressor on curves does not keep (the flow curve's
        // first value, the head curve's last) are not judged; the curves
        // given last are.
        {with(compressor, {"SetCompFlowDesign(7,9999,2000,3000,4000,5000,6000,8000)",
                           "SetCompHeadDesign(7,70000,66000,62000,56000,48000,38000,99999)", efficiency7, speeds[0],
                           speeds[1]}),
         ""},
        {with(compressor, {"SetCompFlowDesign(7,0,2000,5000,4000,3000,6000,8000)", flow7, head7, efficiency7,
                           speeds[0], speeds[1]}),
         ""},
    };
    for (const auto& c : cases) {
        const Outcome o = Read(c.lines);
        EXPECT_EQ(o.result, c.message[0] == '\0' ? 1 : 0) << c.message << o.printed;
        EXPECT_NE(o.printed.find(c.message), std::string::npos) << o.printed;
    }
}

// Units after MarkPostCalc() are never calculated: a statement there whose
// value the optimiser takes from the unit's calculation is refused, one
// that reads its stream directly stays.
TEST(WholeConfiguration, RolesAfterMarkPostCalcThatNeedACalculationAreRefused) {
    const struct {
        const char* line;
        const char* message;  // empty: accepted
    } cases[] = {
        {"SetProductOptimise(Export-gas,GAS,1.2)",
         "Configuration line 14 refused: SetProductOptimise stands after MarkPostCalc(), where nothing is "
         "calculated: the value it gives the objective or a constraint is never computed. Move it above "
         "MarkPostCalc()."},
        {"SetFlowGCVConstraint(Export-gas,38,UNBOUND)", "SetFlowGCVConstraint stands after MarkPostCalc()"},
        {"SetFlowTVPConstraint(Oil-LP,UNBOUND,0.9)", "SetFlowTVPConstraint stands after MarkPostCalc()"},
        {"SetFuelMinimise(Export-gas,1)", "SetFuelMinimise stands after MarkPostCalc()"},
        {"SetFlowComponentConstraint(Export-gas,0,0.1)", "SetFlowComponentConstraint stands after MarkPostCalc()"},
        {"SetProductOptimise(Oil-LP,OIL,3)", ""},
        {"SetFlowOptimise(Oil-LP,MAX,3)", ""},
        {"SetFlowPressureConstraint(Recycle,25,35)", ""},
        {"SetFlowEqualise(WEIGHT,Oil-LP,40,1)", ""},
    };
    for (const auto& c : cases) {
        const Outcome o = Read(Plus(kPlant, c.line));
        EXPECT_EQ(o.result, *c.message == '\0' ? 1 : 0) << c.line << o.printed;
        if (*c.message != '\0') {
            EXPECT_NE(o.printed.find(c.message), std::string::npos) << o.printed;
        }
    }
    // A process unit after the mark refuses the statement that gives it a
    // role.
    std::vector<std::string> lines = kPlant;
    lines.insert(lines.begin() + 11, {"SetValve(Late-valve,Oil-LP,Oil-tank)", "SetValveControl(2)",
                                      "SetValveFree(PRESSURE,1,3,1)"});
    const Outcome o = Read(lines);
    EXPECT_NE(o.printed.find("Configuration line 14 refused: SetValveFree gives Valve Late-valve a role in the "
                             "optimisation, but the unit stands after MarkPostCalc() (line 11) and is never "
                             "calculated. Move it above MarkPostCalc()."),
              std::string::npos)
        << o.printed;
}

// A lock names the group's leader: a unit above, of a kind that may lead
// the group, which locks itself to it. Otherwise the lock would do nothing
// and is refused at its line.
TEST(WholeConfiguration, LocksNameTheLeaderOfTheirGroup) {
    // The plant with lines inserted after lines of it (numbered as in kPlant,
    // in this order).
    const auto locked = [](const std::vector<std::pair<int, std::string>>& after,
                           const std::vector<std::string>& plant = kPlant) {
        std::vector<std::string> lines = plant;
        int inserted = 0;
        for (const auto& [n, text] : after) lines.insert(lines.begin() + n + inserted++, text);
        return lines;
    };
    const struct {
        std::vector<std::string> lines;
        const char* message;  // empty: accepted
    } cases[] = {
        // A separator leads at its pressure, a valve below follows it.
        {locked({{4, "SetSeparatorControl(30)"}, {4, "SetSeparatorLock(PRESSURE,Scrubber)"},
                 {6, "SetValveLock(PRESSURE,Scrubber)"}}),
         ""},
        {locked({{6, "SetValveLock(PRESSURE,Nobody)"}}),
         "Configuration line 7 refused: SetValveLock names the lock group Nobody, but no unit is named Nobody: a lock "
         "group is named after the unit that leads it, a Valve, Expander or Separator above that locks itself to the "
         "group. Name the unit that leads the group.\n SetValveLock(PRESSURE,Nobody)\n"},
        {locked({{4, "SetSeparatorLock(PRESSURE,Scrubber)"}, {6, "SetValveLock(PRESSURE,Scruber)"}}),
         "SetValveLock names the lock group Scruber, but no unit is named Scruber: a lock group is named after the "
         "unit that leads it, a Valve, Expander or Separator above that locks itself to the group; did you mean "
         "Scrubber?"},
        // Free, but it locks nothing: it leads no group.
        {locked({{4, "SetSeparatorFree(PRESSURE,20,40,30)"}, {6, "SetValveLock(PRESSURE,Scrubber)"}}),
         "Configuration line 8 refused: SetValveLock names the lock group Scrubber, but Separator Scrubber (line 4) "
         "leads no lock group: a unit leads the group named after it by locking itself to it. Write "
         "SetSeparatorLock(PRESSURE,Scrubber) after the statement that creates Scrubber."},
        {locked({{6, "SetValveLock(PRESSURE,Inlet-mixer)"}}),
         "SetValveLock names the lock group Inlet-mixer, but Mixer Inlet-mixer (line 3) cannot lead it: the group is "
         "led by a Valve, Expander or Separator."},
        {locked({{4, "SetSeparatorLock(PRESSURE,Oil-valve)"}, {9, "SetValveLock(PRESSURE,Oil-valve)"}}),
         "Configuration line 5 refused: SetSeparatorLock names the lock group Oil-valve, but Valve Oil-valve stands "
         "below it (line 10): a group is led by a unit above its members. Write the leading unit above the units "
         "locked to it."},
        // A pressure group shares an outlet pressure: a valve given a drop
        // has none to give (its followers once ran at 0 bar and ended -914
        // naming themselves), and would leave the group's unused. Alone in
        // its group it locks nothing.
        {locked({{7, "SetValveLock(PRESSURE,Recycle-valve)"}, {10, "SetValveLock(PRESSURE,Recycle-valve)"}},
                With(7, "SetValveDeltaControl(5)")),
         "Configuration line 12 refused: SetValveLock names the lock group Recycle-valve, whose units run at its "
         "leader's outlet pressure, but SetValveDeltaControl (line 7) gives Valve Recycle-valve a pressure drop, not "
         "an outlet pressure, so the group has none to share. Give Recycle-valve its outlet pressure with "
         "SetValveControl, or lead the group with another unit."},
        {locked({{7, "SetValveLock(PRESSURE,Recycle-valve)"}, {10, "SetValveLock(PRESSURE,Recycle-valve)"}},
                With(10, "SetValveDeltaControl(25)")),
         "Configuration line 12 refused: SetValveLock names the lock group Recycle-valve, whose units run at its "
         "leader's outlet pressure, but SetValveDeltaControl (line 11) gives Valve Oil-valve a pressure drop, which "
         "the lock would leave unused. Give Oil-valve its outlet pressure with SetValveControl, or take it out of "
         "the group."},
        {locked({{7, "SetValveLock(PRESSURE,Recycle-valve)"}}, With(7, "SetValveDeltaControl(5)")), ""},
        // A member runs at its leader's pressure: made free as well, the
        // optimiser would move a value it never uses (an optimisation once
        // ended -912 naming the free pressure while the unit ran at the
        // group's). Refused at the later of the two lines, either order.
        {locked({{7, "SetValveLock(PRESSURE,Recycle-valve)"}, {10, "SetValveFree(PRESSURE,2,8,5)"},
                 {10, "SetValveLock(PRESSURE,Recycle-valve)"}}),
         "Configuration line 13 refused: Valve Oil-valve is both free and locked: SetValveFree (line 12) makes its "
         "pressure free, and SetValveLock (line 13) locks it to the group Recycle-valve, whose units run at their "
         "leader's pressure, so the optimiser would move a value the unit never uses. Free the group's leader "
         "Recycle-valve instead (the group follows it), or take Oil-valve out of the group.\n "
         "SetValveLock(PRESSURE,Recycle-valve)\n"},
        {locked({{7, "SetValveLock(PRESSURE,Recycle-valve)"}, {10, "SetValveLock(PRESSURE,Recycle-valve)"},
                 {10, "SetValveFree(PRESSURE,2,8,5)"}}),
         "Configuration line 13 refused: Valve Oil-valve is both free and locked: SetValveFree (line 13) makes its "
         "pressure free, and SetValveLock (line 12) locks it"},
        {locked({{4, "SetSeparatorControl(30)"}, {4, "SetSeparatorLock(PRESSURE,Scrubber)"},
                 {7, "SetValveFree(DELTAPRESSURE,1,5,2)"}, {7, "SetValveLock(PRESSURE,Scrubber)"}}),
         "Valve Recycle-valve is both free and locked: SetValveFree (line 10) makes its pressure drop free"},
        // The leader may be free: the group follows it.
        {locked({{7, "SetValveLock(PRESSURE,Recycle-valve)"}, {7, "SetValveFree(PRESSURE,20,40,30)"},
                 {10, "SetValveLock(PRESSURE,Recycle-valve)"}}),
         ""},
    };
    for (const auto& c : cases) {
        const Outcome o = Read(c.lines);
        EXPECT_EQ(o.result, *c.message == '\0' ? 1 : 0) << c.message << o.printed;
        EXPECT_NE(o.printed.find(c.message), std::string::npos) << o.printed;
    }
}

// A unit without a value it has no default for (an efficiency, a set
// point, a curve, a speed) is refused at its line, naming the statement to
// write; a separator needs its pressure where a Free or Lock statement acts
// on it, and is refused at that statement.
TEST(WholeConfiguration, UnitsWithoutAStatementTheyNeedAreRefused) {
    const auto plus = [](std::vector<std::string> more) {
        std::vector<std::string> lines = kPlant;  // the new units from line 14
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    const auto scrubber = [](const std::vector<std::string>& more) {
        std::vector<std::string> lines = kPlant;  // the scrubber's statements from line 5
        lines.insert(lines.begin() + 4, more.begin(), more.end());
        return lines;
    };
    const std::vector<std::string> curves = {"SetReCompFlowDesign(3,0,1000,2000)", "SetReCompHeadDesign(3,9,8,0)",
                                             "SetReCompPowerEfficiencyDesign(3,0,0.7,0)", "SetReCompSpeedDesign(9000)",
                                             "SetReCompSpeedControl(9000)", "SetReCompPressureControl(60)"};
    std::vector<std::string> train = {"SetRecycleCompressor(T-1,Export-gas,Hp-gas,Hp-oil,Hp-water)"};
    train.insert(train.end(), curves.begin(), curves.end());
    std::vector<std::string> plain_train = train;
    plain_train.insert(plain_train.begin() + 1, "SetRecycleCompressorConfiguration(PLAIN)");
    const struct {
        std::vector<std::string> lines;
        const char* message;  // empty: accepted
    } cases[] = {
        {plus({"SetSimpleCompressor(K-1,Export-gas,Export-hp)", "SetSimpleCompressorControl(50)"}),
         "Configuration line 14 refused: SimpleCompressor K-1 has no efficiency: no SetSimpleCompressorDesign follows "
         "the statement that creates it. Write SetSimpleCompressorDesign(efficiency) after it.\n"
         " SetSimpleCompressor(K-1,Export-gas,Export-hp)\n"},
        {plus({"SetExpander(X-1,Export-gas,Export-lp)", "SetExpanderDesign(0.8)"}),
         "Expander X-1 has no outlet pressure: no SetExpanderControl follows"},
        {plus({"SetCompressor(K-1,Export-gas,Export-hp)", "SetCompFlowDesign(3,0,1000,2000)",
               "SetCompHeadDesign(3,9,8,0)", "SetCompPowerEfficiencyDesign(3,0,0.7,0)", "SetCompSpeedDesign(9000)"}),
         "Compressor K-1 has no speed: no SetCompSpeedControl follows the statement that creates it. Write "
         "SetCompSpeedControl(speed) after it."},
        {With(7, ""),
         "Configuration line 6 refused: Valve Recycle-valve has no outlet pressure: no SetValveControl or "
         "SetValveDeltaControl follows the statement that creates it. Write SetValveControl(outlet pressure or "
         "pressure drop) after it."},
        {plus({"SetCooler(C-1,Oil-LP,Oil-cold)"}), "Cooler C-1 has no outlet temperature: no SetCoolerControl follows"},
        {plus({"SetPump(P-1,Oil-LP,Oil-hp)"}), "Pump P-1 has no outlet pressure: no SetPumpControl follows"},
        {plus({"SetCounterExchanger(E-1,Oil-LP,Export-gas,Oil-out,Gas-out)"}),
         "CounterExchanger E-1 has no side-1 outlet temperature: no SetCounterExchangerControl follows"},
        {plus(train), "RecycleCompressor T-1 has no cooler outlet temperature: no SetReCompCoolerControl follows"},
        {plus(plain_train), ""},
        // A separator's pressure, free or locked (the group's leader
        // included), needs its set pressure.
        {scrubber({"SetSeparatorFree(PRESSURE,20,40,30)"}),
         "Configuration line 5 refused: SetSeparatorFree acts on the pressure of Separator Scrubber, but no "
         "SetSeparatorControl gives it: a separator without one flashes at its inlet's pressure less its drop, "
         "whatever the optimiser or the lock group sets. Write SetSeparatorControl(pressure) after the statement "
         "that creates Scrubber.\n SetSeparatorFree(PRESSURE,20,40,30)\n"},
        {scrubber({"SetSeparatorLock(PRESSURE,Scrubber)"}), "line 5 refused: SetSeparatorLock acts on the pressure"},
        {scrubber({"SetSeparatorControl(30)", "SetSeparatorFree(PRESSURE,20,40,30)"}), ""},
    };
    for (const auto& c : cases) {
        const Outcome o = Read(c.lines);
        EXPECT_EQ(o.result, *c.message == '\0' ? 1 : 0) << c.message << o.printed;
        EXPECT_NE(o.printed.find(c.message), std::string::npos) << o.printed;
    }
}

// A feed-stream file's rows are fed; a second place of an exchanger shares
// its unit's name and reads what the first place wrote.
TEST(WholeConfiguration, FeedFilesAndExchangersAtTwoPlacesPass) {
    // The file's rows 1 and 2 are the first two stream names, S1 and S2.
    const Outcome o = Read({"ReadFeedStreams(feed.data,1,2)", "SetMixer(M1,S1,S2,Mixed)", "MarkPreCalc()",
                            "SetCounterExchanger(E1,Mixed,Cold,Hot-out,Cold-out)", "SetCounterExchangerControl(20)",
                            "SetCounterExchangerSequence(E1,FIRST)", "SetValve(V1,Hot-out,Let-down)",
                            "SetValveControl(10)", "SetSeparator(D1,Let-down,Cold,Liquid,Water)",
                            "SetCounterExchangerSequence(E1,SECOND)",
                            "MarkCalc()", "MarkPostCalc()"});
    EXPECT_EQ(o.result, 1) << o.printed;
}

// SetModelMode(EXTERNAL) loads no fluid and runs outside models alone: a
// unit of the plant's own under it is refused at its line, naming the mode's
// line (such a plant once ran with every flash failing). Outside-model
// units, where the mode is given, load.
TEST(WholeConfiguration, OutsideModelModeTakesOnlyOutsideModels) {
    const std::vector<std::string> outside = {"SetModelMode(EXTERNAL)",       // line 1
                                              "SetExModel(Meoh)",             // 2
                                              "SetPxModel(GAP.OPENFILE x);",  // 3
                                              "SetHysysModel(Gas*plant)",     // 4
                                              "MarkPreCalc()", "MarkCalc()", "MarkPostCalc()"};
    const struct {
        std::vector<std::string> lines;
        const char* message;  // empty: accepted
    } cases[] = {
        {outside, ""},
        {Plus(kPlant, "SetModelMode(EXTERNAL)"),
         "Configuration line 1 refused: Feed Well is a unit of the plant's own, but SetModelMode(EXTERNAL) (line 14) "
         "loads no fluid for it: that mode runs outside models alone, and every flash of the plant's units would "
         "fail. Leave SetModelMode(EXTERNAL) out (COMPLETE, the default, loads the fluid), or the plant's own units: "
         "under EXTERNAL only SetExModel, SetPxModel, SetHysysModel and SetProiiModel units run.\n SetFeed(Well,Feed)"},
        {Plus(outside, "SetValve(V,In,Out)"), "Configuration line 8 refused: Valve V is a unit of the plant's own, "
                                              "but SetModelMode(EXTERNAL) (line 1)"},
        // The last mode statement holds.
        {Plus(Plus(kPlant, "SetModelMode(EXTERNAL)"), "SetModelMode(COMPLETE)"), ""},
    };
    for (const auto& c : cases) {
        const Outcome o = Read(c.lines);
        EXPECT_EQ(o.result, c.message[0] == '\0' ? 1 : 0) << c.message << o.printed;
        EXPECT_NE(o.printed.find(c.message), std::string::npos) << o.printed;
    }
}

class ColumnWiring : public ::testing::Test {
protected:
    std::string Refused(const std::string& file) {
        std::ofstream(flowsheet::Column::kFileName) << file;
        flowsheet::Flowsheet sheet;
        test::CaptureStdout out;
        try {
            ParseConfiguration(sheet, 0, " ", Lines({"SetColumn(K-100,A,B,C,D)"}));
            ADD_FAILURE() << "accepted: " << file;
        } catch (const orv::FatalError& e) {
            return e.what();
        }
        return "";
    }
    test::ScopedTempDir dir_;
};

TEST_F(ColumnWiring, ColumnFilesAreCheckedAsTheyAreRead) {
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"SetMixer(M,1,9,5)\nSetSplitter(S,5,3,4)\n",
         "Kolonne.data line 1 refused: Mixer M reads stream 9, which no unit writes and no feed gives. Name a stream "
         "that a unit above writes, or a feed's outlet."},
        {"SetShortCut(A,1,3)\n", "Kolonne.data refused: no unit of the column file writes stream 4, an outlet of the "
                                 "column."},
        {"SetShortCut(A,3,1)\nSetShortCut(B,2,4)\n",
         "Kolonne.data line 1 refused: ShortCut A writes stream 1, an inlet of the column, which the column writes "
         "itself."},
        {"SetMixer(M,1,10,5)\nSetSplitter(S,5,3,10)\nSetShortCut(B,2,4)\n",
         "Kolonne.data line 1 refused: Mixer M reads stream 10 before Splitter S (line 2) writes it; in the recycle "
         "loop only the tear stream"},
        {"SetMixer(M,1,10,5)\nSetSplitter(S,5,3,10)\nSetShortCut(B,2,4)\nSetModelIteration(20,1e-6,11)\n",
         "Kolonne.data line 4 refused: the tear stream of SetModelIteration, stream 11, is no stream of the recycle "
         "loop."},
        {"SetCompressor(K,1,3)\nSetCompFlowDesign(4,0,1,2,3)\nSetCompHeadDesign(5,9,8,7,6,0)\n"
         "SetCompPowerEfficiencyDesign(4,0,0.7,0.7,0)\nSetShortCut(B,2,4)\n",
         "Kolonne.data line 3 refused: SetCompHeadDesign gives 5 values for the head curve of Compressor K, but "
         "SetCompFlowDesign (line 2) gives 4 for its flow curve"},
        {"SetCompressor(K,1,3)\nSetCompFlowDesign(4,0,1,3,2)\nSetCompHeadDesign(4,9,8,7,0)\n"
         "SetCompPowerEfficiencyDesign(4,0,0.7,0.7,0)\nSetShortCut(B,2,4)\n",
         "Kolonne.data line 2 refused: SetCompFlowDesign gives Compressor K a flow curve whose points do not rise: 3 "
         "m3/h (its 3rd value) is followed by 2 m3/h"},
        // Material leaves the column only through its streams 3 and 4: a
        // stream no unit takes would be lost (it once ended a run -926,
        // "does not keep its material", which reads as a fault of the
        // server).
        {"SetMixer(M,1,2,5)\nSetSeparator(D,5,3,6,7)\nSetShortCut(B,6,4)\n",
         "Kolonne.data line 2 refused: Separator D writes stream 7, which no unit of the column file takes: only "
         "streams 3 and 4 leave the column, so its material would be lost. Lead stream 7 to stream 3 or 4 through "
         "the file's units (a mixer joins two streams)."},
        {"SetMixer(M,1,2,5)\nSetSeparator(D,5,3,6,7)\nSetShortCut(B,6,4)\nSetFlowConstraint(7,UNBOUND,10)\n",
         "Kolonne.data line 2 refused: Separator D writes stream 7, which no unit of the column file takes (a "
         "constraint statement measures it, which takes nothing): only streams 3 and 4 leave the column"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(Refused(c.file).find(c.message), std::string::npos) << Refused(c.file);
    }
    // The whole file is the column's loop: its tear stream is read first.
    // Every stream a unit writes is taken or is an outlet; a constraint
    // measures an outlet.
    for (const char* file :
         {"SetMixer(M,1,10,5)\nSetSplitter(S,5,3,10)\nSetShortCut(B,2,4)\nSetModelIteration(20,1e-6,10)\n",
          "SetMixer(M,1,2,5)\nSetSeparator(D,5,3,6,7)\nSetMixer(B,6,7,4)\nSetFlowConstraint(4,UNBOUND,10)\n"}) {
        std::ofstream(flowsheet::Column::kFileName) << file;
        flowsheet::Flowsheet sheet;
        test::CaptureStdout out;
        EXPECT_EQ(ParseConfiguration(sheet, 0, " ", Lines({"SetColumn(K-100,A,B,C,D)"})), 1) << file;
    }
}

} // namespace
} // namespace orv::configuration
