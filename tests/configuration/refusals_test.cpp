// The refusals of single lines: the mistakes a user makes in a statement
// (its name, its arguments, its words) each end the load with the line, what
// is wrong and what to do, and the catalogue every check reads.

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "configuration/parser.hpp"
#include "configuration/statement_catalogue.hpp"
#include "flowsheet/flowsheet.hpp"
#include "common/cformat.hpp"
#include "properties/stream_table.hpp"
#include "statement_test_support.hpp"
#include "support/process_simulator_stand_in.hpp"
#include "support/temp_dir.hpp"

namespace orv::configuration {
namespace {

using test_support::Refused;

TEST(StatementCatalogue, EveryRowHasItsArgumentsAndAWrittenName) {
    // The rows of both dialects must give their argument lists without throwing, and each written
    // name must begin with Set, Read or Mark.
    for (const Dialect dialect : {Dialect::Main, Dialect::Column}) {
        for (const StatementEntry& entry : StatementOrder(dialect)) {
            EXPECT_NO_THROW(ArgumentsOf(entry)) << entry.name;
            for (const std::string& name : WrittenNames(entry)) {
                EXPECT_TRUE(name.starts_with("Set") || name.starts_with("Read") || name.starts_with("Mark")) << name;
            }
        }
    }
    // The last row written as SetValve is kept. StatementForm renders it as the name followed by
    // its arguments' descriptions in parentheses, the form the refusals quote.
    const StatementEntry* valve = nullptr;
    for (const StatementEntry& entry : StatementOrder()) {
        if (IsWrittenAs(entry, "SetValve")) valve = &entry;
    }
    ASSERT_NE(valve, nullptr);
    EXPECT_EQ(StatementForm(*valve), "SetValve(unit name,inlet,outlet)");
}

// Each row: the lines, and the refusal they end with (the last line is the
// one refused).
TEST(Refusals, LinesThatWriteNoStatementOfTheirOwn) {
    // A misspelt name is offered a near catalogue name, whether it differs by a letter, by a
    // missing or extra letter, or only in letter case. SetFoo is near no name and gets the pointer
    // to the documentation instead.
    const struct {
        std::vector<std::string> lines;
        const char* message;
    } cases[] = {
        {{"SetFoo(1)"},
         "Configuration line 1 refused: no statement SetFoo. Write one of the statements of docs/configuration.md; "
         "their names are case-sensitive.\n SetFoo(1)\n"},
        {{"SetSeparator(D,A,B,C,W)", "SetSeperatorControl(20)"},
         "Configuration line 2 refused: no statement SetSeperatorControl; did you mean SetSeparatorControl?\n"},
        {{"SetSeperator(D,A,B,C,W)"}, "no statement SetSeperator; did you mean SetSeparator?"},
        {{"SetValve(V,A,B)", "setValveControl(5)"}, "no statement setValveControl; did you mean SetValveControl?"},
        {{"SETVALVE(V,A,B)"}, "no statement SETVALVE; did you mean SetValve?"},
        {{"SetValve(V,A,B)", "SetValveControll(5)"}, "no statement SetValveControll; did you mean SetValveControl?"},
        {{"SetReport(run1)"}, "no statement SetReport; did you mean SetReportMode?"},
        {{"MarkPrecalc()"}, "no statement MarkPrecalc; did you mean MarkPreCalc?"},
        // A word of another statement in the arguments selects it too.
        {{"SetValve(FreeFlow,A,B)"},
         "the line reads as SetValveFree, not only as SetValve, because the rest of the line holds the word Free"},
        {{"SetValve(DesignV,A,B)"},
         "SetValve does not act on this line, because the rest of the line holds the word Design"},
        {{"SetValve(MarkPreCalcV,A,B)"}, "the line reads as MarkPreCalc, not only as SetValve"},
    };
    // Refused, from the shared test support, takes each row's lines and the message that row
    // expects.
    for (const auto& c : cases) Refused(c.lines, c.message);
    // "Mark" inside a name that names no mark selects nothing more.
    flowsheet::Flowsheet sheet;
    // The inlet name "Market-gas" is stored unchanged as stream 1, so the "Mark" it holds selected
    // no mark statement.
    test_support::Read(sheet, {"SetValve(V1,Market-gas,Out)"});
    EXPECT_EQ(sheet.StreamName(1), "Market-gas");
}

TEST(Refusals, ArgumentsTheStatementDoesNotTake) {
    const struct {
        std::vector<std::string> lines;
        const char* message;
    } cases[] = {
        {{"SetValve(V,A,B)", "SetValveControl(2,5)"},
         "Configuration line 2 refused: SetValveControl takes 1 argument, the line gives 2. A comma separates "
         "arguments: write a decimal with a point (2.5).\n SetValveControl(2,5)\n"},
        {{"SetValve(V,A,B,C)"}, "SetValve takes 3 arguments, the line gives 4. Write SetValve(unit name,inlet,outlet)."},
        {{"SetValve(V,A)"},
         "SetValve takes 3 arguments, the line gives 2: the outlet is missing. Write SetValve(unit name,inlet,outlet)."},
        {{"SetValve(V,A,B)", "SetValveControl()"}, "SetValveControl takes 1 argument, the line gives 0"},
        {{"SetValve(V,A,B)", "SetValveControl 5"},
         "SetValveControl has no argument list in parentheses on its line. Write the whole statement on one line: "
         "SetValveControl(outlet pressure or pressure drop)."},
        {{"SetFeed(F,A)", "SetFeedCompControl(MOL,3,1,2)"},
         "SetFeedCompControl gives the component count 3 but 2 component flows. Give as many component flows as the "
         "component count says."},
        {{"SetFeed(F,A)", "SetFeedCompControl(MOL,2,1,2,3)"}, "SetFeedCompControl gives the component count 2 but 3"},
        {{"SetValve(V,A,B)", "SetValveControl(abc)"},
         "argument 1 of SetValveControl (outlet pressure or pressure drop, bar) is \"abc\", which is not a number. "
         "Write a number, with a decimal point where it has decimals."},
        {{"SetValve(V,A,B)", "SetValveControl(2.5bar)"}, "is \"2.5bar\", which is not a number"},
        {{"SetModelIteration(5.5,1e-6,S)"}, "argument 1 of SetModelIteration (pass limit) is \"5.5\", which is not a "
                                            "whole number. Write a whole number."},
        {{"SetModelIteration(0,1e-6,S)"},
         "the pass limit of SetModelIteration is 0, below 1. Give a pass limit of at least 1."},
        {{"SetFlowConstraint(S,LOW,1)"}, "is \"LOW\", which is neither a number nor UNBOUND"},
        // Blanks at the ends of an argument would become part of it.
        {{"SetValve(V, MP-oil,Oil-LP)"},
         "argument 2 of SetValve (inlet) begins with a blank, which becomes part of the name: \"_MP-oil\". Remove the "
         "blank after the comma."},
        {{"SetValve(V,MP-oil ,Oil-LP)"}, "argument 2 of SetValve (inlet) ends with a blank, which becomes part of the "
                                         "name: \"MP-oil_\". Remove the blank before the comma."},
        {{"SetValve(V,A,B )"}, "Remove the blank before the closing parenthesis."},
        {{"SetValve(V,A,B)", "SetValveControl( 50)"}, "begins with a blank, which becomes part of the value: \"_50\""},
        {{"SetValve(V,,B)"}, "argument 2 of SetValve (inlet) is empty. Write SetValve(unit name,inlet,outlet)."},
    };
    for (const auto& c : cases) Refused(c.lines, c.message);
    // A blank inside a name stays part of it as "_".
    flowsheet::Flowsheet sheet;
    // Blanks inside a name become "_": "V 1" and "MP oil" are stored as V_1 and MP_oil. Blanks at
    // an argument's ends are refused instead, as the cases above show.
    test_support::Read(sheet, {"SetValve(V 1,MP oil,Oil-LP)"});
    EXPECT_EQ(sheet.Unit(0).name, "V_1");
    EXPECT_EQ(sheet.StreamName(1), "MP_oil");
}

TEST(Refusals, WordsTheStatementDoesNotList) {
    orv::test::ScopedProcessSimulator simulator;  // the kind-26 unit is made before its list
    // Word arguments are matched whole and case-sensitively against the row's list. The message
    // lists the accepted words, and for a word that differs only in letter case it adds how to
    // write it.
    const struct {
        std::vector<std::string> lines;
        const char* message;
    } cases[] = {
        {{"SetTermoMode(PR,TWOPHASE)"},
         "SetTermoMode does not know the equation of state PR. Write one of SRK, HVSRK."},
        {{"SetSplitter(P,A,B,C)", "SetSplitterControl(RATIO,0.5)"},
         "SetSplitterControl does not know the mode RATIO. Write one of ALFA, FLOW, VOL."},
        {{"SetFeed(F,A)", "SetFeedFlowControl(KG,100)"}, "SetFeedFlowControl does not know the basis KG"},
        {{"SetCooler(K,A,B)", "SetCoolerFree(TEMP,20,40,30)"},
         "SetCoolerFree does not know the variable TEMP. Write TEMPERATURE."},
        // A word is taken as a whole: one that only holds a listed word is
        // another word, whichever side the rest stands on.
        {{"SetTermoMode(HV-SRK,TWOPHASE)"},
         "Configuration line 1 refused: SetTermoMode does not know the equation of state HV-SRK. Write one of SRK, "
         "HVSRK.\n SetTermoMode(HV-SRK,TWOPHASE)\n"},
        {{"SetTermoMode(SRKK,TWOPHASE)"}, "does not know the equation of state SRKK"},
        {{"SetTermoMode(XSRK,TWOPHASE)"}, "does not know the equation of state XSRK"},
        {{"SetTermoMode(SRK,NOTMULTIPHASE)"},
         "SetTermoMode does not know the phases NOTMULTIPHASE. Write one of TWOPHASE, MULTIPHASE."},
        {{"SetTermoMode(SRK,TWOPHASES)"}, "does not know the phases TWOPHASES"},
        {{"SetCalculationMode(OPTIMISE_SENSITIVITY)"}, "does not know the calculation OPTIMISE_SENSITIVITY"},
        {{"SetModelMode(LOCAL_APPROXIMATE)"}, "does not know the model LOCAL_APPROXIMATE"},
        {{"SetPrintMode(NOPRINT)"}, "SetPrintMode does not know the printing NOPRINT. Write one of PRINT, NO_PRINT."},
        {{"SetSeparator(D,A,B,C,W)", "SetSeparatorMode(NOT_TEMPERATURE)"},
         "SetSeparatorMode does not know the mode NOT_TEMPERATURE. Write one of ENTALPHI, TEMPERATURE."},
        {{"SetFeed(F,A)", "SetFeedFlowControl(KMOLE,100)"}, "does not know the basis KMOLE. Write one of WEIGHT, MOL."},
        {{"SetFlowOptimise(S9,MINMAX,2)"}, "does not know the direction MINMAX"},
        {{"SetProiiModel(S)", "SetProiiModelInFlow(WATER_FEED,A,B,7)"}, "does not know the kind WATER_FEED"},
        {{"SetValve(V,A,B)", "SetValveFree(PRESSURE_DROP,1,8,2)"},
         "does not know the variable PRESSURE_DROP. Write one of PRESSURE, DELTAPRESSURE."},
        // Bound words too.
        {{"SetFlowConstraint(S,NOT_UNBOUNDED,1)"}, "is \"NOT_UNBOUNDED\", which is neither a number nor UNBOUND"},
        {{"SetExModel(M)", "SetExModelConstraint(A,EQUALS,1)"}, "is \"EQUALS\", which is neither a number"},
        // The words are written in capitals; the methanol plant's words in
        // the letter case listed.
        {{"SetTermoMode(srk,TWOPHASE)"}, "does not know the equation of state srk. Write one of SRK, HVSRK, in capitals."},
        {{"SetExModel(M)", "SetExModelMode(Not_Complete_plant)"},
         "SetExModelMode does not know the option Not_Complete_plant. Write one of LoopModel, MeohModel, ReconModel, "
         "Complete_plant, Methanol_loop."},
        {{"SetExModel(M)", "SetExModelMode(NoMeohModel)"}, "does not know the option NoMeohModel"},
        {{"SetExModel(M)", "SetExModelMode(meohmodel)"},
         "does not know the option meohmodel. Write one of LoopModel, MeohModel, ReconModel, Complete_plant, "
         "Methanol_loop, with the letter case as listed."},
    };
    for (const auto& c : cases) Refused(c.lines, c.message);
}

// Bounds with no value between them, a loop tolerance no loop can meet and
// a count of 0 passes are refused at their line, in the statement's units.
TEST(Refusals, BoundsInOrderAndLimitsALoopCanMeet) {
    // The lower bound must not exceed the upper one, and the message gives both in the quantity's
    // unit: ton/h for flows, C for temperatures, % for the recycle, MJ/Sm3 for the heating value,
    // none where the quantity has no unit. The loop tolerance must be at least 1e-15, and pass
    // counts and iteration limits at least 1.
    const struct {
        std::vector<std::string> lines;
        const char* message;
    } cases[] = {
        {{"SetFlowConstraint(S,200,100)"},
         "Configuration line 1 refused: SetFlowConstraint gives the lower bound 200 ton/h above the upper bound 100 "
         "ton/h, so no value lies between them. Write the lower bound first, at most the upper bound.\n"},
        {{"SetFlowTemperatureConstraint(S,60,-10)"}, "gives the lower bound 60 C above the upper bound -10 C"},
        {{"SetCooler(K,A,B)", "SetCoolerFree(TEMPERATURE,50,20,30)"},
         "Configuration line 2 refused: SetCoolerFree gives the lower bound 50 C above the upper bound 20 C"},
        {{"SetReCompRecycleConstraint(60,50)"}, "gives the lower bound 60% above the upper bound 50%"},
        {{"SetExModelFree(5,1,1)"}, "SetExModelFree gives the lower bound 5 above the upper bound 1,"},
        // In the units of the quantity: a heating value, a methanol plant
        // result whose unit the plant's models give.
        {{"SetFlowGCVConstraint(S,50,38)"}, "gives the lower bound 50 MJ/Sm3 above the upper bound 38 MJ/Sm3"},
        {{"SetExModel(M)", "SetExModelConstraint(Sekref_temp,1100,900)"},
         "SetExModelConstraint gives the lower bound 1100 C above the upper bound 900 C"},
        {{"SetExModel(M)", "SetExModelConstraint(Makeup_SN,2.2,2)"},
         "gives the lower bound 2.2 above the upper bound 2,"},
        // The interval of a local property model.
        {{"SetValve(V,A,B)", "SetValveTermo(INTERVAL,10,1)"},
         "Configuration line 2 refused: SetValveTermo gives the lower end 10 bar above the upper end 1 bar, so no "
         "value lies between them. Write the lower end first, at most the upper end.\n"},
        {{"SetCooler(K,A,B)", "SetCoolerTermo(INTERVAL,40,20)"}, "gives the lower end 40 C above the upper end 20 C"},
        {{"SetModelIteration(50,-1e-10,S)"}, "the loop tolerance -1e-10 is never met"},
        {{"SetModelIteration(50,0,S)"},
         "Configuration line 1 refused: the loop tolerance 0 is never met: the loop ends when the relative change of "
         "its tear stream from one pass to the next falls below it, and round-off keeps that change from going below "
         "about 1e-15. Give a tolerance of at least 1e-15.\n"},
        {{"SetModelIteration(50,1e-20,S)"}, "the loop tolerance 1e-20 is never met"},
        {{"SetOptimalIteration(0,20,1e-8)"},
         "the pass count per call of SetOptimalIteration is 0, below 1. Give a pass count per call of at least 1."},
        {{"SetReCompTrainControl(40,0,0.01)"}, "the secant iteration limit of SetReCompTrainControl is 0, below 1"},
        {{"SetReCompTrainControl(40,30,0)"}, "the secant tolerance of SetReCompTrainControl is 0 bar, not above 0 bar"},
    };
    for (const auto& c : cases) Refused(c.lines, c.message);
    // Equal bounds, a bound word on either side, the tightest tolerance and
    // a single pass per call are accepted.
    flowsheet::Flowsheet sheet;
    // Equal bounds, UNBOUND against -5 or 5, the tolerance 1e-15 and one pass per call all load,
    // and the sheet ends with four units.
    test_support::Read(sheet, {"SetFlowConstraint(S,100,100)", "SetFlowConstraint(S,UNBOUND,-5)",
                               "SetFlowConstraint(S,5,UNBOUND)", "SetModelIteration(50,1e-15,S)",
                               "SetOptimalIteration(1,0,1e-8)", "SetValve(V,A,B)", "SetValveTermo(INTERVAL,20,20)"});
    EXPECT_EQ(sheet.UnitCount(), 4);
}

// A statement split over lines is named as such; the list cut by EOF
// inside a line is refused at that line.
TEST(Refusals, LinesCutShort) {
    // A "(" without its closing ")" on the same line is named a split statement, and the message
    // gives the full form to write. The OpenServer form expects ");" instead.
    Refused({"SetValve(V,A,"}, "Configuration line 1 refused: SetValve is split over lines: its argument list opens on "
                               "this line and does not end here with \")\". Write the whole statement on one line: "
                               "SetValve(unit name,inlet,outlet).");
    Refused({"SetPxModel(Model"}, "SetPxModel is split over lines: its argument list opens on this line and does not "
                                  "end here with \");\"");
    // Both cut lines hold EOF inside other text: in the first, GEOFF in a name; in the second, EOF
    // in a comment.
    for (const char* cut : {"SetValve(GEOFF,B,C)", "// EOF of the loop"}) {
        ConfigurationLines lines = test_support::Lines({"SetValve(V,A,B)"});
        // EndsAt places the cut line at index 1 as the end of the list, and must succeed for the
        // test to be meaningful.
        ASSERT_TRUE(lines.EndsAt(1, cut));
        flowsheet::Flowsheet sheet;
        test::CaptureStdout out;
        EXPECT_THROW(ParseConfiguration(sheet, 0, " ", lines), orv::FatalError);
        EXPECT_NE(out.text().find("Configuration line 2 refused: the line holds EOF within other text, and a line "
                                  "holding EOF ends the list: this line and those after it were not read. End the "
                                  "list with a line that holds EOF alone, and keep EOF out of statements, names and "
                                  "comments.\n " + std::string(cut) + "\n"),
                  std::string::npos)
            << out.text();
        EXPECT_EQ(sheet.UnitCount(), 0);  // refused before any line is read
    }
}

TEST(Refusals, ColumnFileLinesNameTheFileAndItsDialect) {
    flowsheet::Flowsheet sheet;
    // One state serves every case, since each line is handed to HandleLine on its own.
    ParserState state;
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"SetReportMode(run)", "Kolonne.data line 1 refused: no statement SetReportMode in a column file"},
        {"SetValve(V,1,2,3)", "Kolonne.data line 1 refused: SetValve takes 3 arguments, the line gives 4"},
        {"SetValveDeltaControl(2)", "no statement SetValveDeltaControl in a column file"},
        {"SetFeedFree(10,5)", "Kolonne.data line 1 refused: SetFeedFree gives the lower bound 10 ton/h above the upper "
                              "bound 5 ton/h"},
        {"SetModelIteration(20,0,3)", "Kolonne.data line 1 refused: the loop tolerance 0 is never met"},
    };
    for (const auto& c : cases) {
        test::CaptureStdout out;
        try {
            HandleLine(sheet, 0, c.line, state, Dialect::Column, "Kolonne.data");
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const orv::FatalError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace orv::configuration

namespace orv::configuration {
namespace {

// A line for the catalogue row with arguments its checks accept: names and
// texts, distinct streams, numbers inside their ranges, the first word a
// word argument lists, a value list of three.
std::string LineFor(const StatementEntry& entry) {
    std::string line = WrittenName(entry) + "(";
    // Stream names and stream numbers share one counter, so each stream argument is distinct. A
    // row with a stream and then a stream number gets S1 and 6, the number being 4 plus the
    // counter.
    int stream = 1;
    const std::vector<Argument>& arguments = ArgumentsOf(entry);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const Argument& a = arguments[i];
        std::string word;
        // Picks a number inside the row's range: the midpoint when both ends are given, one above
        // the minimum when only that is given, and 1 otherwise. For example, minimum 1 and maximum
        // 5 give 3, and minimum 0 alone gives 1. Whole numbers are truncated, so a range of 0 to 1
        // gives 0.
        const auto number = [&](bool whole) {
            double v = 1.0;
            if (a.minimum && a.maximum) {
                v = (*a.minimum + *a.maximum) / 2.0;
            } else if (a.minimum) {
                v = *a.minimum + 1.0;
            }
            return whole ? std::to_string(static_cast<int>(v)) : CFormat("%g", v);
        };
        switch (a.kind) {
        case ArgumentKind::Name: word = "U" + std::to_string(i); break;
        case ArgumentKind::Text: word = "T" + std::to_string(i); break;
        case ArgumentKind::Stream: word = "S" + std::to_string(stream++); break;
        case ArgumentKind::StreamNumber: word = std::to_string(4 + stream++); break;
        case ArgumentKind::Int: word = number(true); break;
        case ArgumentKind::Number: word = number(false); break;
        case ArgumentKind::Bound:
        // Both kinds of bound get 1, so a lower and an upper bound written this way are equal and
        // therefore in order.
        case ArgumentKind::LowerBound: word = "1"; break;
        // The count 3 matches the three values written for a value list.
        case ArgumentKind::Count: word = "3"; break;
        case ArgumentKind::Values: word = "0.5,0.5,0.5"; break;
        case ArgumentKind::Word: word = a.words.front(); break;
        }
        line += (i == 0 ? "" : ",") + word;
    }
    // OpenServer statements end in ");", without which they give no argument text.
    const bool openserver = entry.keyword == Keyword::SetPxModel || entry.keyword == Keyword::SetPxPrecalc;
    return line + (openserver ? ");" : ")");
}

// The statements that make the current unit a row's settings act on.
std::vector<std::string> UnitFor(const StatementEntry& entry, Dialect dialect) {
    const std::string name = WrittenName(entry);
    const bool column = dialect == Dialect::Column;
    // Builds the streams for the unit-making line: numbers from 20 in a column file, and names X0,
    // X1 and onward in the main dialect.
    const auto streams = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += column ? "," + std::to_string(20 + i) : ",X" + std::to_string(i);
        return s;
    };
    // Rows with no qualifier make their own unit and need no setup. The exception is
    // SetFlowComponent, which goes on to get its constraint line from the families.
    if (entry.qualifier == Qualifier::NoQualifier && name != "SetFlowComponent") return {};
    // Each family gives the line that makes a unit of its kind, and for some families a setting
    // line after it.
    const struct {
        const char* prefix;
        std::vector<std::string> lines;
    } families[] = {
        {"SetFeed", {"SetFeed(F" + streams(1) + ")"}},
        {"SetExpander", {"SetExpander(E" + streams(2) + ")"}},
        {"SetSimpleCompressor", {"SetSimpleCompressor(C" + streams(2) + ")"}},
        {"SetRecycleCompressor", {"SetRecycleCompressor(T" + streams(4) + ")"}},
        {"SetReComp", {"SetRecycleCompressor(T" + streams(4) + ")"}},
        {"SetComp", {"SetCompressor(K" + streams(2) + ")"}},
        {"SetValve", {"SetValve(V" + streams(2) + ")"}},
        {"SetCounterExchanger", {"SetCounterExchanger(U0" + streams(4) + ")"}},
        {"SetCooler", {"SetCooler(C" + streams(2) + ")"}},
        {"SetSeparator", {"SetSeparator(D" + streams(4) + ")"}},
        {"SetMixer", {"SetMixer(M" + streams(3) + ")"}},
        {"SetSplitter", {"SetSplitter(P" + streams(3) + ")", "SetSplitterControl(ALFA,0.5)"}},
        {"SetPump", {"SetPump(P" + streams(2) + ")"}},
        {"SetColumn", {"SetColumn(K" + streams(4) + ")"}},
        {"SetFlowComponent", {"SetFlowComponentConstraint(S9,0,1)"}},
        {"SetExModel", {"SetExModel(M)", "SetExModelControl(A,1)"}},
        {"SetPxModel", {"SetPxModel(M);", "SetPxModelControl(A,1);"}},
        {"SetPxPrecalc", {"SetPxModel(M);"}},
        {"SetHysysModel", {"SetHysysModel(H)", "SetHysysModelControl(Stream,Temp,A,0,1)"}},
        {"SetProiiModel", {"SetProiiModel(S)", "SetProiiModelControl(A,B,C,1)"}},
    };
    // The first family whose prefix starts the row's name is used. A name that no family prefix
    // starts gets no setup lines.
    for (const auto& f : families) {
        if (name.starts_with(f.prefix)) return f.lines;
    }
    return {};
}

// Every handler converts what its catalogue row lists: a line built from
// the row alone runs its handler (or is refused by it) and never finds the
// handler reading an argument the row does not list.
TEST(StatementCatalogue, EveryHandlerReadsTheArgumentsItsRowLists) {
    test::ScopedTempDir dir;
    orv::test::ScopedProcessSimulator simulator;
    // Kolonne.data is written once, with two SetShortCut lines, before any row runs.
    std::ofstream("Kolonne.data") << "SetShortCut(A,1,3)\nSetShortCut(B,2,4)\n";
    int accepted = 0, rows = 0;
    for (const Dialect dialect : {Dialect::Main, Dialect::Column}) {
        for (const StatementEntry& entry : StatementOrder(dialect)) {
            // Rows without a handler are skipped and do not count toward the total.
            if (entry.handler == nullptr) continue;
            ++rows;
            // Each row runs on a fresh table, sheet and state, so no row sees another row's units
            // or streams.
            flowsheet::StreamTable table;
            flowsheet::Flowsheet sheet;
            sheet.SetStreamTable(&table);
            ParserState state;
            std::vector<std::string> lines = UnitFor(entry, dialect);
            lines.push_back(LineFor(entry));
            test::CaptureStdout out;
            try {
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    // The setup lines and the row's line run in order, with the row's dialect and
                    // an empty file name.
                    HandleLine(sheet, static_cast<int>(i), lines[i], state, dialect, "");
                }
                ++accepted;
            } catch (const orv::FatalError&) {
                // refused by the handler's own checks: the row's arguments were read
            } catch (const std::logic_error& e) {
                ADD_FAILURE() << lines.back() << ": " << e.what();
            }
        }
    }
    // Integer arithmetic: with 57 rows, 57 * 9 / 10 is 51, so at least 52 rows must be accepted.
    EXPECT_GT(accepted, rows * 9 / 10) << "most rows' lines are accepted";
}

} // namespace
} // namespace orv::configuration
