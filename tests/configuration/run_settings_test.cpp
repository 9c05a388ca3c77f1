// Run-setting and Mark statements read through the parser.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/error.hpp"
#include "configuration/configuration_lines.hpp"
#include "configuration/parser.hpp"
#include "flowsheet/flowsheet.hpp"
#include "properties/characterisation.hpp"
#include "support/capture_stdout.hpp"

namespace orv::configuration {
namespace {

namespace fs = orv::flowsheet;

// Holds one read's outcome: the flowsheet the statements wrote into, the text printed while
// parsing, and the result. The result stays -1 until ReadLines runs. The flowsheet lives in the
// struct, so a second ReadLines on the same Read adds to the units, streams and settings already
// there, while echo is replaced by the newest read's text.
struct Read {
    fs::Flowsheet flowsheet;
    std::string echo;
    int result = -1;
};

// Reads the lines into a new flowsheet through the parser; result 1 when
// they are accepted, 0 when a line is refused.
void ReadLines(Read& read, std::initializer_list<std::string> text) {
    ConfigurationLines lines;
    for (const std::string& line : text) lines.Append(line);
    // The capture is opened before parsing and read after the try block, so a refusal's message
    // printed before the throw ends up in echo just as an accepted echo does.
    test::CaptureStdout out;
    try {
        read.result = ParseConfiguration(read.flowsheet, 0, " ", lines);
    } catch (const orv::FatalError&) {
        // A refused line arrives as a FatalError thrown out of the parser, not as a return value;
        // turning it into 0 lets each test check result without a try block of its own.
        read.result = 0;
    }
    read.echo = out.text();
}

TEST(RunSettings, DefaultsWithoutStatements) {
    Read r;
    ReadLines(r, {"// no statements"});
    EXPECT_EQ(r.result, 1);
    // The reference is taken only after the read, so it shows the settings as the parse left them.
    const fs::CalculationSettings& s = r.flowsheet.Settings();
    EXPECT_EQ(s.CalculationMode, fs::calculation_mode::kSimulate);
    EXPECT_EQ(s.DerivationMode, fs::derivation_mode::kOneSide);
    EXPECT_EQ(s.ModelMode, fs::model_mode::kComplete);
    EXPECT_EQ(s.CompressorMode, fs::compressor_mode::kSimple);
    EXPECT_EQ(s.OptimalMode, fs::optimal_mode::kFast);
    EXPECT_EQ(s.TermoMode.model, 0);
    EXPECT_EQ(s.TermoMode.phases, 0);
    // 0 is also the code SetPrintMode(NO_PRINT) stores, so a run without the statement does not
    // print.
    EXPECT_EQ(s.PrintMode, 0);
    EXPECT_EQ(s.report_switch, 0);
    // No ModelIteration statement: one pass of the loop, no tear stream.
    EXPECT_EQ(s.ModelIteration.max_passes, 1);
    EXPECT_EQ(s.ModelIteration.tear_stream, 0);
    // A plain 0.0 before any SetOptimalIteration statement; reading that statement sets it to
    // 1e-10.
    EXPECT_EQ(s.OptimalIteration.fixed_tolerance, 0.0);
    // A line holding only a comment echoes nothing, so echo is printed only for statements.
    EXPECT_EQ(r.echo, "");
}

TEST(RunSettings, ModeWordsPickTheirCodes) {
    using Field = std::function<int(const fs::CalculationSettings&)>;
    const Field calculation = [](const fs::CalculationSettings& s) { return s.CalculationMode; };
    const Field derivation = [](const fs::CalculationSettings& s) { return s.DerivationMode; };
    const Field model = [](const fs::CalculationSettings& s) { return s.ModelMode; };
    const Field compressor = [](const fs::CalculationSettings& s) { return s.CompressorMode; };
    const Field optimal = [](const fs::CalculationSettings& s) { return s.OptimalMode; };
    const Field print = [](const fs::CalculationSettings& s) { return s.PrintMode; };
    // The echo is exact: two newlines, the setting's name padded to a fixed column, then the word
    // padded to 10 characters. Words of 10 or more, such as SENSITIVITY or COMPLETE_GRADIENT, are
    // printed without padding. The codes are not list positions: ModelMode COMPLETE is 3, LOCAL 4,
    // APPROXIMATE 5.
    const struct {
        const char* line;
        Field field;
        int code;
        const char* echo;
    } cases[] = {
        {"SetCalculationMode(OPTIMISE)", calculation, 2, "\n\n CalculationMode      OPTIMISE  "},
        {"SetCalculationMode(SENSITIVITY)", calculation, 14, "\n\n CalculationMode      SENSITIVITY"},
        {"SetDerivationMode(TWOSIDE)", derivation, 2, "\n\n DerivationMode       TWOSIDE   "},
        {"SetDerivationMode(POLYNOMIAL)", derivation, 3, "\n\n DerivationMode       POLYNOMIAL"},
        {"SetModelMode(APPROXIMATE)", model, 5, "\n\n ModelMode            APPROXIMATE"},
        {"SetModelMode(LOCAL)", model, 4, "\n\n ModelMode            LOCAL     "},
        {"SetModelMode(COMPLETE_GRADIENT)", model, 7, "\n\n ModelMode            COMPLETE_GRADIENT"},
        {"SetModelMode(EXTERNAL)", model, 13, "\n\n ModelMode            EXTERNAL  "},
        {"SetModelMode(COMPLETE)", model, 3, "\n\n ModelMode            COMPLETE  "},
        {"SetCompressorMode(COMPLETE)", compressor, 3, "\n\n CompressorMode       COMPLETE  "},
        {"SetCompressorMode(SIMPLE)", compressor, 6, "\n\n CompressorMode       SIMPLE    "},
        {"SetOptimalMode(ROBUST)", optimal, 9, "\n\n OptimalMode          ROBUST    "},
        {"SetOptimalMode(NPSOL)", optimal, 10, "\n\n OptimalMode          NPSOL     "},
        {"SetPrintMode(PRINT)", print, 1, "\n\n PrintMode            PRINT     "},
        {"SetPrintMode(NO_PRINT)", print, 0, "\n\n PrintMode            NO_PRINT  "},
    };
    // Each case gets a fresh Read, so a code left by one case cannot make the next one pass.
    for (const auto& c : cases) {
        Read r;
        ReadLines(r, {c.line});
        EXPECT_EQ(r.result, 1) << c.line;
        EXPECT_EQ(c.field(r.flowsheet.Settings()), c.code) << c.line;
        EXPECT_EQ(r.echo, c.echo) << c.line;
    }
}

// A word that names none of a setting's values is refused with the words
// the setting knows; nothing falls back to a default.
TEST(RunSettings, UnknownModeWordsAreRefused) {
    // Matching is case-sensitive: lower-case optimise is refused, and the message asks for
    // capitals. SetTermoMode checks each of its two words and names the one it refused.
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"SetCalculationMode(optimise)",
         "SetCalculationMode does not know the calculation optimise. Write one of SIMULATE, OPTIMISE, SENSITIVITY, "
         "in capitals."},
        {"SetDerivationMode(CENTRAL)", "Write one of ONESIDE, TWOSIDE, POLYNOMIAL."},
        {"SetModelMode(RIGOROUS)", "Write one of COMPLETE, LOCAL, APPROXIMATE, COMPLETE_GRADIENT, EXTERNAL."},
        {"SetCompressorMode(CURVES)", "Write one of SIMPLE, COMPLETE."},
        {"SetOptimalMode(SLOW)", "Write one of FAST, ROBUST, NPSOL."},
        {"SetPrintMode(YES)", "SetPrintMode does not know the printing YES. Write one of PRINT, NO_PRINT."},
        {"SetTermoMode(PR,TWOPHASE)", "SetTermoMode does not know the equation of state PR. Write one of SRK, HVSRK."},
        {"SetTermoMode(SRK,3PHASE)", "SetTermoMode does not know the phases 3PHASE. Write one of TWOPHASE, MULTIPHASE."},
    };
    for (const auto& c : cases) {
        Read r;
        ReadLines(r, {c.line});
        EXPECT_EQ(r.result, 0) << c.line;
        EXPECT_NE(r.echo.find("Configuration line 1 refused: "), std::string::npos) << r.echo;
        EXPECT_NE(r.echo.find(c.message), std::string::npos) << r.echo;
    }
}

TEST(RunSettings, LastStatementHoldsAndWordsAreRequired) {
    Read r;
    ReadLines(r, {"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SIMULATE)"});
    // The second statement overwrites the first: SIMULATE leaves code 1 and OPTIMISE's 2 is gone.
    EXPECT_EQ(r.flowsheet.Settings().CalculationMode, 1);

    Read missing;
    // Empty parentheses give no word to look up; the line is refused rather than read as the
    // default.
    ReadLines(missing, {"SetCalculationMode()"});
    EXPECT_EQ(missing.result, 0);
    EXPECT_NE(missing.echo.find("Configuration line 1 refused"), std::string::npos);
}

// The equation of state and the phase choice are stored as two separate codes: HVSRK gives model
// 1, MULTIPHASE phases 1, and SRK and TWOPHASE both 0, the same values as the defaults.
TEST(RunSettings, TermoMode) {
    const struct {
        const char* line;
        int model;
        int phases;
        const char* echo;
    } cases[] = {
        {"SetTermoMode(HVSRK,TWOPHASE)", 1, 0, "\n\n TermoMode            HVSRK      TWOPHASE  "},
        {"SetTermoMode(SRK,MULTIPHASE)", 0, 1, "\n\n TermoMode            SRK        MULTIPHASE"},
    };
    for (const auto& c : cases) {
        Read r;
        ReadLines(r, {c.line});
        EXPECT_EQ(r.result, 1) << c.line;
        EXPECT_EQ(r.flowsheet.Settings().TermoMode.model, c.model) << c.line;
        EXPECT_EQ(r.flowsheet.Settings().TermoMode.phases, c.phases) << c.line;
        EXPECT_EQ(r.echo, c.echo) << c.line;
    }
    // With only one of its two words the statement is refused, and the model keeps its default 0;
    // nothing from the refused line reaches the settings.
    Read one_word;
    ReadLines(one_word, {"SetTermoMode(HVSRK)"});
    EXPECT_EQ(one_word.result, 0);
    EXPECT_EQ(one_word.flowsheet.Settings().TermoMode.model, 0);
}

TEST(RunSettings, ModelIteration) {
    Read r;
    // S12 is not known yet, so the statement adds it to the stream names; as the first name it
    // gets number 1, which becomes the tear stream.
    ReadLines(r, {"SetModelIteration(50,0.0001,S12)"});
    const fs::ModelIterationSettings& it = r.flowsheet.Settings().ModelIteration;
    EXPECT_EQ(it.max_passes, 50);
    EXPECT_EQ(it.tolerance, 9.999999747378752e-05);  // single precision, widened
    EXPECT_EQ(it.tear_stream, 1);
    EXPECT_EQ(r.flowsheet.StreamName(1), "S12");
    // Pass count, tolerance and stream name each fill a fixed-width column: 50 then 4 blanks,
    // 0.0001 then 5, S12 then 17.
    EXPECT_EQ(r.echo, "\n\n ModelIteration       50    0.0001     S12                 ");

    // Here S12 is already stream 2, so the statement takes that number and adds no name: the count
    // stays at 2.
    Read known;
    known.flowsheet.FindOrAddStream("S1");
    known.flowsheet.FindOrAddStream("S12");
    ReadLines(known, {"SetModelIteration(30,1e-6,S12)"});
    EXPECT_EQ(known.flowsheet.Settings().ModelIteration.tear_stream, 2);
    EXPECT_EQ(known.flowsheet.StreamNameCount(), 2);
    // 1e-6 is compared with its single-precision value widened to double, the same rounding the
    // tolerance above shows.
    EXPECT_EQ(known.flowsheet.Settings().ModelIteration.tolerance, static_cast<double>(1e-6f));
}

TEST(RunSettings, ModelIterationRefusals) {
    const char* lines[] = {
        "SetModelIteration(50,0.0001)",      // no tear stream
        "SetModelIteration( 50,0.0001,S12)", // "_50" is no number
        "SetModelIteration(50,x,S12)",
    };
    for (const char* line : lines) {
        Read r;
        // The first line is accepted and fills the settings, so each refusal is the second line
        // and must leave the values from the first.
        ReadLines(r, {"SetModelIteration(7,0.5,T1)", line});
        EXPECT_EQ(r.result, 0) << line;
        // The earlier statement's values stay; nothing is half written.
        EXPECT_EQ(r.flowsheet.Settings().ModelIteration.max_passes, 7) << line;
        EXPECT_NE(r.echo.find("Configuration line 2 refused"), std::string::npos) << line;
    }

    // The tear stream is loaded by the loop, so it needs a table row.
    Read r;
    // Names N1 to N500 take stream numbers 1 to 500 in order, so N500 is 500.
    for (int n = 1; n <= 500; ++n) r.flowsheet.FindOrAddStream("N" + std::to_string(n));
    ReadLines(r, {"SetModelIteration(5,0.01,N500)"});
    EXPECT_EQ(r.flowsheet.Settings().ModelIteration.tear_stream, 500);
    // The same Read is used again: the flowsheet keeps its 500 names, and S501 would be a new,
    // 501st name. The line is refused and the tear stream stays 500.
    ReadLines(r, {"SetModelIteration(5,0.01,S501)"});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.flowsheet.Settings().ModelIteration.tear_stream, 500);
}

TEST(RunSettings, OptimalIteration) {
    Read r;
    // Three values are read; the fourth field, fixed_tolerance, is set by the statement to 1e-10
    // without an argument of its own.
    ReadLines(r, {"SetOptimalIteration(3,100,0.5)"});
    const fs::OptimalIterationSettings& it = r.flowsheet.Settings().OptimalIteration;
    EXPECT_EQ(it.passes, 3);
    EXPECT_EQ(it.second, 100);
    EXPECT_EQ(it.value, 0.5);
    EXPECT_EQ(it.fixed_tolerance, 1e-10);
    EXPECT_EQ(r.echo, "\n\n OptimalIteration     3     100   0.5       ");
}

TEST(RunSettings, Report) {
    Read plain;
    ReadLines(plain, {"SetReport(run1)"});  // without "Mode(" it is no statement
    EXPECT_EQ(plain.result, 0);
    EXPECT_NE(plain.echo.find("no statement SetReport; did you mean SetReportMode?"), std::string::npos) << plain.echo;

    Read r;
    // The statement both turns the report on (switch 1) and stores the name; its echo calls it
    // SetReport.
    ReadLines(r, {"SetReportMode(run1)"});
    EXPECT_EQ(r.flowsheet.Settings().report_switch, 1);
    EXPECT_EQ(r.flowsheet.Settings().report_name, "run1");
    EXPECT_EQ(r.echo, "\n\n SetReport            run1                ");

    Read blanks;
    ReadLines(blanks, {"SetReportMode(my run)"});
    // A blank inside the name is stored as an underscore, so the name stays one word.
    EXPECT_EQ(blanks.flowsheet.Settings().report_name, "my_run");

    Read too_long;
    // An 80-character name is refused, and the switch stays 0: no report is half set up.
    ReadLines(too_long, {"SetReportMode(" + std::string(80, 'r') + ")"});
    EXPECT_EQ(too_long.result, 0);
    EXPECT_EQ(too_long.flowsheet.Settings().report_switch, 0);
}

TEST(RunSettings, MarksStoreTheUnitCount) {
    Read r;
    // The units are added straight to the flowsheet, not by statements, so the marks have 3 units
    // to count.
    for (int i = 0; i < 3; ++i) r.flowsheet.AddUnit("U" + std::to_string(i), fs::unit_type::kValve);
    ReadLines(r, {"MarkPreCalc()", "MarkCalc()"});
    EXPECT_EQ(r.flowsheet.PreCalcMark(), 3);
    EXPECT_EQ(r.flowsheet.CalcMark(), 3);  // directly after MarkPreCalc: an empty loop
    // A Mark statement echoes only its name, padded, with no value after it.
    EXPECT_EQ(r.echo, "\n\n MarkPreCalc         \n\n MarkCalc            ");

    r.flowsheet.AddUnit("U3", fs::unit_type::kValve);
    // Marks kept from the earlier read stay: PreCalc still holds 3 while PostCalc takes the new
    // count of 4.
    ReadLines(r, {"MarkPostCalc()"});
    EXPECT_EQ(r.flowsheet.PostCalcMark(), 4);
    EXPECT_EQ(r.flowsheet.PreCalcMark(), 3);
}

TEST(RunSettings, WordsOfOtherStatementsInALineAreRefused) {
    // "Mark" anywhere in a line would make it a Mark statement as well, and
    // a second statement on the line would run too: such lines are refused.
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"SetReportMode(MarkPreCalc_and_PostCalc)",
         "the line reads as MarkPreCalc, not only as SetReportMode, because the rest of the line holds the word Mark"},
        {"SetCalculationMode(OPTIMISE) SetModelMode(LOCAL)",
         "the line reads as SetModelMode, not only as SetCalculationMode"},
        {"MarkTermoMode(HVSRK,MULTIPHASE)", "no statement MarkTermoMode"},
    };
    // A fresh flowsheet per case, so a PreCalcMark of 0 shows the Mark word inside the refused
    // line was not acted on either.
    for (const auto& c : cases) {
        Read r;
        ReadLines(r, {c.line});
        EXPECT_EQ(r.result, 0) << c.line;
        EXPECT_EQ(r.flowsheet.PreCalcMark(), 0) << c.line;
        EXPECT_NE(r.echo.find(c.message), std::string::npos) << r.echo;
    }
}

} // namespace
} // namespace orv::configuration
