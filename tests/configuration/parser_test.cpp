// The statement parser: line analysis, argument text, conversions and the
// line loop.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/utf8.hpp"
#include "configuration/configuration_lines.hpp"
#include "configuration/parser.hpp"
#include "flowsheet/flowsheet.hpp"
#include "support/capture_stdout.hpp"
#include "support/temp_dir.hpp"

namespace orv::configuration {
namespace {

namespace fs = orv::flowsheet;

// Builds a line list from the given texts and expects each Append to succeed. Append returns false
// when the list is full or a line is too long, so a test text that would be dropped fails here
// instead of silently missing from the list.
ConfigurationLines Lines(std::initializer_list<std::string> text) {
    ConfigurationLines lines;
    for (const std::string& line : text) EXPECT_TRUE(lines.Append(line));
    return lines;
}

// Reads the lines, expecting refusal with the code and a message containing
// the text; returns what was printed.
std::string ExpectRefused(fs::Flowsheet& flowsheet, const ConfigurationLines& lines, const std::string& text) {
    // Output is captured for the whole call, so the returned text holds everything printed before
    // the refusal as well as the refusal itself.
    test::CaptureStdout out;
    try {
        // Source 0 with the blank name reads the lines of the given list. The file form passes 1
        // and a file name instead.
        ParseConfiguration(flowsheet, 0, " ", lines);
        // Reached only when ParseConfiguration returns normally, which means every line was
        // accepted.
        ADD_FAILURE() << "accepted; expected: " << text;
    } catch (const orv::FatalError& e) {
        // Every refusal carries the code -1, whichever check raised it.
        EXPECT_EQ(e.code(), -1);
        EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
    return out.text();
}

// A statement of one line, as its handlers see it.
struct OneLine {
    // Members are built in declaration order, so flowsheet, state and flags already exist when
    // statement is given them. flags is filled by AnalyseLine before ArgumentText and the
    // Statement read it. Moving statement above any of them would hand it an unbuilt object.
    explicit OneLine(const std::string& text)
        : flags(AnalyseLine(text)), statement(flowsheet, 0, text, flags, ArgumentText(text, flags), state) {}
    fs::Flowsheet flowsheet;
    ParserState state;
    LineFlags flags;
    Statement statement;
};

// Each case gives a raw line, the text CutComments keeps, and whether IsStatementLine counts that
// cut text as a statement. Everything from the first "//" or "#" is dropped, including any later
// marker. The blank in front of the marker stays, as "x " shows.
TEST(ParserLines, CommentsAndStatementTest) {
    const struct {
        const char* line;
        const char* kept;
        bool statement;
    } cases[] = {
        {"// SetValve(V1,S1,S2)", "", false},
        {"x # SetValve(V1,S1,S2)", "x ", false},
        {"SetValve(V1,S1,S2) // note", "SetValve(V1,S1,S2) ", true},
        {"SetValve(V1,S1,S2) # note // more", "SetValve(V1,S1,S2) ", true},
        {"MarkCalc()", "MarkCalc()", true},
        {"ReadFeedStreams(f.dat,1,2)", "ReadFeedStreams(f.dat,1,2)", true},
        {"Compressor K1 on line 3", "Compressor K1 on line 3", false},
        {"set valve(V1)", "set valve(V1)", false},  // keywords are case-sensitive
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CutComments(c.line), c.kept) << c.line;
        // IsStatementLine is given the cut text, as the line loop would. "x # SetValve(V1,S1,S2)"
        // keeps only "x ", which holds no statement even though the comment did.
        EXPECT_EQ(IsStatementLine(CutComments(c.line)), c.statement) << c.line;
    }
    // The explicit length 39 (19 bytes, the NUL, 19 bytes) keeps the NUL and the second statement
    // inside the string. CutComments stops at the NUL, so the text after it is never seen.
    const std::string with_nul("SetModelMode(LOCAL)\0SetPrintMode(PRINT)", 39);
    EXPECT_EQ(CutComments(with_nul), "SetModelMode(LOCAL)");
}

// Each case lists the keyword bits and the qualifier bits AnalyseLine must set, no more and no
// fewer, together with the expected no_qualifier flag.
TEST(ParserLines, QualifierAndKeywordFlags) {
    using K = Keyword;
    using Q = Qualifier;
    const struct {
        const char* line;
        std::vector<K> keywords;   // exactly these are set
        std::vector<Q> qualifiers; // exactly these are set
        bool no_qualifier;
    } cases[] = {
        {"SetValve(V1,S1,S2)", {K::SetValve}, {}, true},
        // A qualifier word inside a name makes it a settings statement.
        {"SetValve(FreeFlow,S1,S2)", {K::SetValve}, {Q::Free}, false},
        // Minimise alone still counts as no qualifier.
        {"SetFuelMinimise(S3,2.5)", {K::SetFuel}, {Q::Minimise}, true},
        {"SetCompPowerMinimise(1)", {K::SetCompPower}, {Q::Minimise}, true},
        // Precedence: the longer keyword clears the shorter one.
        {"SetFeedFlowControl(MOL,100)", {K::SetFeedFlow}, {Q::Control}, false},
        {"SetFeedStateControl(1,2)", {K::SetFeedState}, {Q::Control}, false},
        {"SetFeedCompControl(WEIGHT,3)", {K::SetFeedComp}, {Q::Control}, false},
        {"SetColumnHeaterControl(40)", {K::SetColumnHeater}, {Q::Control}, false},
        {"SetColumnCoolerFree(1,2)", {K::SetColumnCooler}, {Q::Free}, false},
        {"SetFlowComponentConstraint(S1,0,1)", {K::SetFlowComponent}, {Q::Constrain}, false},
        {"SetFlowTwoTemperatureConstraint(S1,S2,5)", {K::SetFlowTwoTemperature}, {Q::Constrain}, false},
        {"SetFlowGCVConstraint(S7,38,UNBOUND)", {K::SetFlowGCV}, {Q::Constrain}, false},
        // No other keyword is cleared.
        {"SetCompPowerEfficiencyDesign(3,1,2,3)", {K::SetCompPowerEfficiency, K::SetCompPower}, {Q::Design}, false},
        {"SetReCompPowerEfficiencyDesign(3,1,2,3)", {K::SetReCompPowerEfficiency, K::SetReCompPower}, {Q::Design}, false},
        {"SetFlowOptimise(S9,MAX,1.5)", {K::SetFlow}, {Q::Optimise}, false},
        {"SetFeed(F1,S1)", {K::SetFeed}, {}, true},
        {"SetTermoMode(SRK,TWOPHASE)", {}, {Q::Termo, Q::Mode}, false},
        {"SetReCompControlMode(SPEED)", {K::SetReCompControl}, {Q::Control, Q::Mode}, false},
        {"SetValveDeltaControl(2.5)", {K::SetValve}, {Q::Delta, Q::Control}, false},
        {"SetPxModelCalculate(\"RUN\");", {K::SetPxModel}, {Q::Calculate}, false},
        {"MarkPreCalc()", {K::Mark}, {}, true},
        {"SetModeIteration(1)", {}, {Q::Iteration}, false},  // no keyword: "Mode" without "("
    };
    // The set bits are gathered into sets, so the comparison with the expected lists ignores order
    // yet still reports any extra bit.
    for (const auto& c : cases) {
        const LineFlags flags = AnalyseLine(c.line);
        std::set<K> keywords;
        // Bit index k is cast straight to Keyword, so bit positions follow the enum values 0 to
        // kKeywordCount - 1. The same holds for Qualifier in the loop below.
        for (int k = 0; k < kKeywordCount; ++k) {
            if (flags.keywords.test(k)) keywords.insert(static_cast<K>(k));
        }
        std::set<Q> qualifiers;
        for (int q = 0; q < kQualifierCount; ++q) {
            if (flags.qualifiers.test(q)) qualifiers.insert(static_cast<Q>(q));
        }
        EXPECT_EQ(keywords, std::set<K>(c.keywords.begin(), c.keywords.end())) << c.line;
        EXPECT_EQ(qualifiers, std::set<Q>(c.qualifiers.begin(), c.qualifiers.end())) << c.line;
        EXPECT_EQ(flags.no_qualifier, c.no_qualifier) << c.line;
    }
}

// Blanks written inside the parentheses become "_" and commas become blanks, so "SetValve(V1, S1,
// S2)" gives "V1 _S1 _S2". Quotes become blanks, so a quoted text keeps a blank at each end. No
// text results when the line has no "(", when its ")" comes before the "(", or when it has no ")".
TEST(ParserLines, ArgumentTextForms) {
    const struct {
        const char* line;
        std::optional<std::string> text;
    } cases[] = {
        {"SetValve(V1,S1,S2)", "V1 S1 S2"},
        {"SetValve(V 1,S1,S2)", "V_1 S1 S2"},
        {"SetValve(V1, S1, S2)", "V1 _S1 _S2"},
        {"SetValveControl( 50)", "_50"},
        {"SetReportMode(\"my run\")", " my_run "},
        {"SetValveMode((NOT_TEMPERATURE))", " NOT_TEMPERATURE"},  // the line ends at the first ")"
        {"MarkPreCalc()", ""},
        {"MarkPreCalc", std::nullopt},
        {"SetValve V1 S1 S2", std::nullopt},
        {"SetValve)V1(", std::nullopt},
        {"SetValve(V1,S1,S2", std::nullopt},
        // OpenServer form: the character before the first ";" is dropped,
        // blanks become "*", quotes blanks.
        {"SetPxModelCalculate(\"RUN.CASE(0, A)\");", " RUN.CASE(0,*A) "},
        {"SetPxModelCalculate(\xE2\x80\x9CRUN.CASE(0, A)\xE2\x80\x9D);", " RUN.CASE(0,*A) "},
        {"SetPxModelMode(\"DoCmd(X,Y)\");", " DoCmd(X,Y) "},
        {"SetPxModelControl(\"T(1)\", 45);", " T 1   *45"},
        {"SetPxModel(\"Well model\");", " Well*model "},
        {"SetPxModel(W1)", std::nullopt},
        {";SetPxModel(W1)", std::nullopt},
        {"SetPxPrecalcFree(2,0,UNBOUND);", "2 0 UNBOUND"},
    };
    // The flags are passed in because the result depends on the keyword too: a SetPxModel line
    // without the trailing ";" gives no text, where other keywords' lines give one.
    for (const auto& c : cases) {
        EXPECT_EQ(ArgumentText(c.line, AnalyseLine(c.line)), c.text) << c.line;
    }
}

// ScanArguments fills the targets in order from a scanf-style format and returns how many
// conversions succeeded. It stops at the first failure and leaves later targets untouched. %f
// reads single precision and widens the result to double.
TEST(ParserConversion, ScanLikeScanf) {
    int i = -7;
    double d = -7.0;
    std::string s = "unset";
    // The targets point at the three locals. These are reset before each case, so an untouched
    // target still shows -7 or "unset".
    const ScanTarget ids[] = {&i, &d, &s};
    // Worked case: "3.5 z" gives 3 by %d, which stops at the point, then ".5" by %f and "z" by %s,
    // so all three count. An overflowing int or float, nan and inf each convert nothing.
    const struct {
        const char* text;
        int converted;
        int i;
        double d;
        const char* s;
    } cases[] = {
        {"50 0.0001 S12", 3, 50, 9.999999747378752e-05, "S12"},  // single precision, widened
        {"  +7\t-0.5   x", 3, 7, -0.5, "x"},
        {"12abc 3 z", 1, 12, -7.0, "unset"},        // %d stops at "a"; %f fails on "abc"
        {"3.5 z", 3, 3, 0.5, "z"},                   // %d reads 3, %f reads ".5"
        {"_50 1 a", 0, -7, -7.0, "unset"},
        {"99999999999 1 a", 0, -7, -7.0, "unset"},   // int overflow does not convert
        {"-2147483648 1e39 a", 1, -2147483647 - 1, -7.0, "unset"},  // float overflow does not convert
        {"1 nan a", 1, 1, -7.0, "unset"},
        {"1 inf a", 1, 1, -7.0, "unset"},
        {"1 1.5e-3", 2, 1, static_cast<double>(1.5e-3f), "unset"},
        {"", 0, -7, -7.0, "unset"},
    };
    for (const auto& c : cases) {
        i = -7;
        d = -7.0;
        s = "unset";
        EXPECT_EQ(ScanArguments(c.text, "%d %f %s", ids), c.converted) << c.text;
        EXPECT_EQ(i, c.i) << c.text;
        EXPECT_EQ(d, c.d) << c.text;
        EXPECT_EQ(s, c.s) << c.text;
    }
    // The expected tolerance is exactly 0.0001 rounded to float and widened, which is the value %f
    // yields.
    EXPECT_EQ(static_cast<double>(0.0001f), 9.999999747378752e-05);

    // Targets that do not fit the format throw std::logic_error rather than giving a refusal. The
    // cases are a string target for %d, two targets for one conversion, and a %x conversion.
    const ScanTarget wrong[] = {&s, &i};
    EXPECT_THROW(ScanArguments("a 1", "%d %d", wrong), std::logic_error);
    EXPECT_THROW(ScanArguments("a", "%s", wrong), std::logic_error);
    EXPECT_THROW(ScanArguments("a 1", "%s %x", wrong), std::logic_error);
}

// Convert refuses the statement unless every conversion of its format succeeds, and prints the
// refusal with the line's text. Each bad line fails differently: "_50" does not convert, the third
// argument is missing, there is no list, the list is empty, or the ")" is missing.
TEST(ParserConversion, MissingOrUnconvertibleValuesRefuseTheStatement) {
    test::CaptureStdout out;
    // The argument text "50 0.0001 S12" converts fully, and the tolerance arrives as 0.0001
    // rounded to float.
    OneLine ok("SetModelIteration(50,0.0001,S12)");
    int limit = 0;
    double tolerance = 0.0;
    std::string tear;
    ok.statement.Convert("%d %f %s", limit, tolerance, tear);
    EXPECT_EQ(limit, 50);
    EXPECT_EQ(tolerance, 9.999999747378752e-05);
    EXPECT_EQ(tear, "S12");

    for (const char* line : {"SetValveControl( 50)", "SetModelIteration(50,0.0001)", "SetModelIteration",
                             "SetModelIteration()", "SetModelIteration(50,0.0001,S1,S2"}) {
        OneLine bad(line);
        EXPECT_THROW(bad.statement.Convert("%d %f %s", limit, tolerance, tear), orv::FatalError) << line;
    }
    EXPECT_NE(out.text().find("Configuration line 1 refused"), std::string::npos);
    EXPECT_NE(out.text().find("SetValveControl( 50)"), std::string::npos);
}

// ValueList always skips the first word, the count, and with skip_first also the word before it.
// It then reads n whitespace-separated words as floats. A word that does not convert gives 0,
// missing values are 0, and an n of 0 or below gives an empty list. For example, "WEIGHT 3 10 20
// 30" with skip_first yields 10, 20, 30.
TEST(ParserConversion, ValueLists) {
    const struct {
        const char* line;
        int n;
        bool skip_first;
        std::vector<double> values;
    } cases[] = {
        {"SetCompFlowDesign(4,0,100,200,300)", 4, false, {0, 100, 200, 300}},
        // Blanks written in the statement become "_": these numbers do not convert.
        {"SetCompFlowDesign(3, 1, 2, 3)", 3, false, {0, 0, 0}},
        {"SetCompHeadDesign(5,5000,4000)", 5, false, {5000, 4000, 0, 0, 0}},
        {"SetCompFlowDesign(2,0.1,x,7)", 2, false, {static_cast<double>(0.1f), 0}},
        {"SetFeedCompControl(WEIGHT,3,10,20,30)", 3, true, {10, 20, 30}},
        // The statement's checks refuse an empty argument; read without
        // them the list takes the words as they stand.
        {"SetFeedCompControl(WEIGHT,3,10,,30)", 3, true, {10, 30, 0}},
        {"SetCompFlowDesign(0)", 0, false, {}},
        {"SetCompFlowDesign(-3,1,2)", -3, false, {}},
    };
    for (const auto& c : cases) {
        OneLine one(c.line);
        EXPECT_EQ(one.statement.ValueList(c.n, c.skip_first), c.values) << c.line;
    }

    // The line gives the count 20 followed by 21 values, one more than is asked for.
    std::string twenty = "SetCompFlowDesign(20";
    for (int v = 1; v <= 21; ++v) twenty += "," + std::to_string(v);
    twenty += ")";
    OneLine full(twenty);
    // Only the first 20 values are read, so the list ends at 20 and the extra value is ignored.
    const std::vector<double> values = full.statement.ValueList(20, false);
    ASSERT_EQ(values.size(), 20u);
    EXPECT_EQ(values.front(), 1.0);
    EXPECT_EQ(values.back(), 20.0);

    test::CaptureStdout out;
    // Asking for 21 values is refused even though the line holds 21, so the limit applies to n
    // itself.
    EXPECT_THROW(full.statement.ValueList(21, false), orv::FatalError);
}

// The bound words map to fixed values stored as floats and then widened. For example, -1.77e15 in
// float is -1770000046096384, which Bound must return exactly.
TEST(ParserConversion, BoundWords) {
    EXPECT_EQ(kUnboundLower, static_cast<double>(-1.77e15f));
    EXPECT_EQ(kUnboundUpper, static_cast<double>(1.77e15f));
    EXPECT_EQ(kEqualLower, static_cast<double>(-3.54e15f));

    OneLine one("SetFlowConstraint(S7,UNBOUND,120)");
    const Statement& st = one.statement;
    EXPECT_EQ(st.Bound("UNBOUND", BoundSide::Lower), -1770000046096384.0);
    EXPECT_EQ(st.Bound("UNBOUND", BoundSide::Upper), 1770000046096384.0);
    // EQUAL is accepted only when the third argument allows it and only as a lower bound. It gives
    // -3.54e15 rounded to float.
    EXPECT_EQ(st.Bound("EQUAL", BoundSide::Lower, true), -3540000092192768.0);
    EXPECT_EQ(st.Bound("120", BoundSide::Upper), 120.0);
    // Numeric bounds are read as floats too, so 0.3 comes back as its float value, not as the
    // double 0.3.
    EXPECT_EQ(st.Bound("0.3", BoundSide::Lower), static_cast<double>(0.3f));

    test::CaptureStdout out;
    EXPECT_THROW(st.Bound("EQUAL", BoundSide::Lower), orv::FatalError);        // not accepted here
    EXPECT_THROW(st.Bound("EQUAL", BoundSide::Upper, true), orv::FatalError);  // never an upper bound
    // A blank written before the number leaves "_120", which does not convert.
    EXPECT_THROW(st.Bound("_120", BoundSide::Upper), orv::FatalError);
    EXPECT_THROW(st.Bound("NOT_UNBOUNDED", BoundSide::Upper), orv::FatalError);  // a bound word is whole
}

// CurrentUnit returns the unit added last when its kind matches the requested kind. Otherwise it
// refuses, naming the current unit and its kind.
TEST(ParserStatement, CurrentUnitMustBeOfTheStatementsKind) {
    test::CaptureStdout out;
    OneLine one("SetValveControl(45)");
    fs::Flowsheet& f = one.flowsheet;
    // With no units at all, the refusal says that none exists yet.
    EXPECT_THROW(one.statement.CurrentUnit(fs::unit_type::kValve), orv::FatalError);
    EXPECT_NE(out.text().find("no unit exists yet"), std::string::npos);

    f.AddUnit("V1", fs::unit_type::kValve);
    f.AddUnit("C1", fs::unit_type::kCooler);
    // C1 was added after V1, so the current unit is the cooler even though a valve exists.
    EXPECT_THROW(one.statement.CurrentUnit(fs::unit_type::kValve), orv::FatalError);
    EXPECT_NE(out.text().find("current unit C1 is of kind Cooler"), std::string::npos);

    // Kinds are named as their creating statements name them.
    f.AddUnit("K1", fs::unit_type::kSimpleCompressor);
    EXPECT_THROW(one.statement.CurrentUnit(fs::unit_type::kReCompTrain), orv::FatalError);
    EXPECT_NE(out.text().find("a unit of kind RecycleCompressor, but the current unit K1 is of kind SimpleCompressor"),
              std::string::npos);

    f.AddUnit("V2", fs::unit_type::kValve);
    // V2 is the fourth unit added, index 3 counting from 0, and the returned reference must be
    // that very unit.
    EXPECT_EQ(&one.statement.CurrentUnit(fs::unit_type::kValve), &f.Unit(3));
}

// Streams are numbered from 1 in the order they are first named: N1 to N499 take rows 1 to 499, as
// N3 at row 3 shows. S500 is new and takes row 500. S501 would need row 501 and is refused, and so
// is an 80-character name.
TEST(ParserStatement, StreamsThatNeedARowStopAt500) {
    test::CaptureStdout out;
    OneLine one("SetValve(V1,S1,S2)");
    for (int n = 1; n <= 499; ++n) one.flowsheet.FindOrAddStream("N" + std::to_string(n));
    EXPECT_EQ(one.statement.StreamRow("S500"), 500);
    EXPECT_EQ(one.statement.StreamRow("N3"), 3);
    EXPECT_THROW(one.statement.StreamRow("S501"), orv::FatalError);
    EXPECT_THROW(one.statement.StreamRow(std::string(80, 'x')), orv::FatalError);
}

TEST(ParserStatement, NamesMustFitTheirFields) {
    test::CaptureStdout out;
    OneLine one("SetValveLock(PRESSURE,G1)");
    // CheckLength accepts a text of at most the given number of bytes. 79 passes; 80 is refused
    // with a message that names the field and quotes the text.
    EXPECT_NO_THROW(one.statement.CheckLength(std::string(79, 'g'), 79, "lock-group name"));
    EXPECT_THROW(one.statement.CheckLength(std::string(80, 'g'), 79, "lock-group name"), orv::FatalError);
    EXPECT_NE(out.text().find("the lock-group name ggg"), std::string::npos);
    // Names count bytes of UTF-8: "ø" takes two.
    EXPECT_THROW(one.statement.CheckLength("Strømmer", 8, "file name"), orv::FatalError);
}

// The 500-unit limit is tested for each statement line before it runs. With 499 units a statement
// passes. With 500, statements that make no unit, such as SetValveControl and SetPrintMode here,
// are refused as well. Marks and comment lines still pass.
TEST(ParserLoop, UnitCapacityIsTestedPerLineAndMarksStillPass) {
    fs::Flowsheet f;
    for (int i = 0; i < 499; ++i) f.AddUnit("U" + std::to_string(i), fs::unit_type::kValve);
    {
        test::CaptureStdout out;
        // ParseConfiguration returns 1 when every line is accepted.
        EXPECT_EQ(ParseConfiguration(f, 0, " ", Lines({"SetPrintMode(PRINT)"})), 1);  // 499 units
    }
    f.AddUnit("U499", fs::unit_type::kValve);
    const std::string printed =
        ExpectRefused(f, Lines({"SetValveControl(50)"}),
                      "Configuration line 1 refused: the flowsheet holds at most 500 units, and all are made.");
    // The printed text must begin with the warning and only then give the refusal. find returning
    // 0 means the warning starts at the first byte.
    EXPECT_EQ(printed.find("\n\n For mange prosess enheter.\n Velg større CONFIG_SIZE. \n\n\n Configuration line 1"), 0u)
        << printed;
    ExpectRefused(f, Lines({"ReadFeedStreams(f.dat,1,2)"}), "at most 500 units");

    test::CaptureStdout out;
    // MarkPostCalc records the unit count at its line, here 500. The comment line after it is no
    // statement and passes.
    EXPECT_EQ(ParseConfiguration(f, 0, " ", Lines({"MarkPostCalc()", "// SetValve(V1,S1,S2)"})), 1);
    EXPECT_EQ(f.PostCalcMark(), 500);
    // ReadConfiguration reports a refusal by returning 0 instead of throwing.
    EXPECT_EQ(ReadConfiguration(f, 0, " ", Lines({"SetPrintMode(PRINT)"})), 0);
}

TEST(ParserLoop, StatementsOfUnitKindsNotBuiltAreRefused) {
    // A line for each entry of the order table that has no handler yet:
    // its keyword, its qualifier word and an argument list.
    std::vector<std::pair<std::string, std::string>> cases;
    // Each line is rebuilt from its entry: the keyword text, then the texts of its qualifier and
    // its second qualifier, skipping the placeholders for none and any.
    for (const StatementEntry& entry : StatementOrder()) {
        if (entry.handler != nullptr || entry.keyword == Keyword::NoKeyword) continue;
        std::string line = KeywordText(entry.keyword);
        for (Qualifier q : {entry.qualifier, entry.also}) {
            if (q == Qualifier::NoQualifier || q == Qualifier::AnyQualifier) continue;
            std::string word = QualifierText(q);
            // Some qualifier texts end in "(", which would open the argument list too early. It is
            // dropped, so the "(A,B)" appended below opens the list instead.
            if (word.back() == '(') word.pop_back();
            line += word;
        }
        // OpenServer keywords need the closing ";" to give any argument text at all.
        const bool openserver = entry.keyword == Keyword::SetPxModel || entry.keyword == Keyword::SetPxPrecalc;
        line += openserver ? "(A,B);" : "(A,B)";
        cases.emplace_back(line, entry.name);
    }
    if (cases.empty()) GTEST_SKIP() << "every statement has its handler";
    for (const auto& [line, entry] : cases) {
        fs::Flowsheet f;
        const std::string printed = ExpectRefused(f, Lines({"SetPrintMode(PRINT)", line}), entry);
        EXPECT_NE(printed.find("Configuration line 2 refused"), std::string::npos) << printed;
        // PrintMode is 1, so the first line was applied before the refusal stopped the load.
        EXPECT_EQ(f.Settings().PrintMode, 1);  // lines before it were read
        test::CaptureStdout out;
        fs::Flowsheet g;
        EXPECT_EQ(ReadConfiguration(g, 0, " ", Lines({line})), 0) << line;
    }
}

TEST(ParserLoop, TextPassesAndKeywordsWithoutStatementsAreRefusedAtTheirLine) {
    // Text that writes no statement (no word directly in front of a "(")
    // passes without effect or output.
    {
        test::CaptureStdout out;
        fs::Flowsheet f;
        // None of these texts has a word directly before a "(". "Reading (see below)" and
        // "SetHeater (see the exchanger)" have a blank before it, and the others have no "(" at
        // all.
        EXPECT_EQ(ParseConfiguration(f, 0, " ",
                                     Lines({"SetReport run1", "Settings follow", "Reader", "Reading (see below)",
                                            "SetHeater (see the exchanger)"})),
                  1);
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(f.UnitCount(), 0);
        EXPECT_EQ(f.Settings().report_switch, 0);
    }
    // A known keyword without a statement would run nothing, and the unit it
    // meant would be missing when the next line sets it: the line itself is
    // refused, with what to write instead.
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"SetHeater(H1,S1,S2)",
         "Configuration line 2 refused: SetHeater is no statement: SetHeater is a known word, but a heater has no "
         "statement, so the line would do nothing. Write SetCounterExchanger for heat from another stream, or "
         "SetCooler, whose outlet temperature may lie above its inlet's.\n SetHeater(H1,S1,S2)\n"},
        {"SetHeaterControl(80)", "SetHeaterControl is no statement: SetHeater is a known word, but a heater"},
        {"SetZeroStream(Z1,S1)", "a zero stream has no statement"},
        {"SetPhaseCalc(P1,S1)", "a phase calculation has no statement, so the line would do nothing. Write SetSeparator"},
        {"SetCoExchanger(E,S1,S2)", "Write SetCounterExchanger for an exchanger between two streams."},
        {"SetPipe(P,S1,S2)", "a pipe has no statement"},
    };
    for (const auto& c : cases) {
        fs::Flowsheet f;
        // The refusal comes at the second line, so the third line is never reached.
        ExpectRefused(f, Lines({"SetValve(V1,A,B)", c.line, "SetCounterExchangerControl(20)"}), c.message);
    }
}

TEST(ParserLoop, ValveModeEchoAfterAValveBlock) {
    // "SetValveDesign 1" has the valve keyword and is no statement (no
    // "("): it opens a valve block without running anything.
    fs::Flowsheet f;
    // HandleLine is driven directly with one ParserState, so the valve-block flags carry from line
    // to line as they do in the line loop.
    ParserState state;
    test::CaptureStdout out;
    HandleLine(f, 0, "SetValveDesign 1", state);
    HandleLine(f, 1, "// a comment is no statement line", state);
    EXPECT_EQ(out.text(), "");
    // A statement line of another kind closes the open valve block. Since no valve Mode statement
    // was given in it, ValveMode TEMPERATURE is echoed before the DerivationMode echo.
    HandleLine(f, 2, "SetDerivationMode(TWOSIDE)", state);
    EXPECT_EQ(out.text(), "\n ValveMode            TEMPERATURE         \n\n DerivationMode       TWOSIDE   ");

    // A block whose Mode statement was given echoes nothing and clears the flag.
    HandleLine(f, 3, "SetValveDesign 1", state);
    // Marks the valve Mode as given for the block opened on the previous line.
    state.valve_mode_given = 1;
    HandleLine(f, 4, "SetValveDesign 2", state);
    HandleLine(f, 5, "MarkCalc()", state);
    EXPECT_EQ(state.valve_mode_given, 0);
    EXPECT_EQ(state.valve_block, 0);
    // The first echo starts at offset 2, so searching from 20 skips it and would find only a
    // second ValveMode echo.
    EXPECT_EQ(out.text().find("ValveMode", 20), std::string::npos);
}

// last_index caps the lines read. 0 reads the first line only, so ModelMode keeps kComplete. A
// last_index past the end of the list reads what the list holds.
TEST(ParserLoop, LineListBoundsAreRespected) {
    test::CaptureStdout out;
    ConfigurationLines lines = Lines({"SetPrintMode(PRINT)", "SetModelMode(LOCAL)"});
    lines.last_index = 0;  // the second line is beyond the last index
    fs::Flowsheet f;
    EXPECT_EQ(ParseConfiguration(f, 0, " ", lines), 1);
    EXPECT_EQ(f.Settings().PrintMode, 1);
    EXPECT_EQ(f.Settings().ModelMode, fs::model_mode::kComplete);

    lines.last_index = 7;  // more than the list holds
    fs::Flowsheet g;
    EXPECT_EQ(ParseConfiguration(g, 0, " ", lines), 1);
    EXPECT_EQ(g.Settings().ModelMode, fs::model_mode::kLocal);

    ConfigurationLines full;
    // Filling the list to kMaxLines makes the next Append fail. Separately, a 400-character line
    // is refused even by an empty list.
    for (int i = 0; i < ConfigurationLines::kMaxLines; ++i) EXPECT_TRUE(full.Append("x"));
    EXPECT_FALSE(full.Append("SetPrintMode(PRINT)"));
    EXPECT_FALSE(Lines({}).Append(std::string(400, 'x')));
}

TEST(ParserLoop, FileForm) {
    test::ScopedTempDir dir;
    {
        test::CaptureStdout out;
        fs::Flowsheet f;
        // A file that cannot be opened prints its name padded, writes a note to Log.rpt, and makes
        // ReadConfiguration return 0.
        EXPECT_EQ(ReadConfiguration(f, 1, "missing.cfg", ConfigurationLines{}), 0);
        EXPECT_EQ(out.text(), "Kan ikke åpne missing.cfg          for lesing. \n");
        std::ifstream log("Log.rpt");
        std::stringstream text;
        text << log.rdbuf();
        EXPECT_EQ(text.str(), "\n Klarer ikke åpne konfig \n");
    }
    {
        // Written in binary so the "\r\n" endings reach the reader unchanged. ModelMode LOCAL
        // taken from such a line shows the carriage return is not part of the value. The last line
        // needs no line break.
        std::ofstream file("plant.cfg", std::ios::binary);
        file << "SetModelMode(LOCAL)\r\n// comment\r\nMarkPreCalc()\r\nSetReportMode(run1)";
    }
    test::CaptureStdout out;
    fs::Flowsheet f;
    EXPECT_EQ(ParseConfiguration(f, 1, "plant.cfg", ConfigurationLines{}), 1);
    EXPECT_EQ(f.Settings().ModelMode, fs::model_mode::kLocal);
    EXPECT_EQ(f.Settings().report_name, "run1");
    // MarkPreCalc comes before any unit exists, so it records 0.
    EXPECT_EQ(f.PreCalcMark(), 0);

    {
        std::ofstream file("long.cfg");
        // The second line holds more than 800 characters, past the 750 limit, and is refused by
        // its number while ReadConfiguration returns 0.
        file << "SetPrintMode(PRINT)\n" << "SetModelMode(" << std::string(800, 'L') << ")\n";
    }
    fs::Flowsheet g;
    EXPECT_EQ(ReadConfiguration(g, 1, "long.cfg", ConfigurationLines{}), 0);
    EXPECT_NE(out.text().find("Configuration line 2 refused: the line is longer than 750"), std::string::npos);
}

// A NUL or a byte that is not UTF-8 refuses its line, comment or not; the
// same line as the bus delivers it (bad bytes as U+FFFD) gets the same
// refusal, in the list form and the file form alike.
TEST(ParserLoop, LinesWithNulOrInvalidBytesAreRefusedAsTheBusWouldDeliverThem) {
    const std::string lines[] = {
        std::string("SetReportMode(ru\0n1)", 20),
        "SetReportMode(r\xFFun1)",
        "SetReportMode(r\xC3un1)",          // cut sequence
        "// comment \xED\xA0\x80",        // surrogate
        "SetReportMode(r\xEF\xBF\xBDun1)",  // U+FFFD as the bus delivers a bad byte
    };
    const std::string reason = "the line holds a NUL byte or a byte that is not UTF-8";
    test::ScopedTempDir dir;
    // Each line is tried three ways: from the list as written, from the list after text::ValidUtf8
    // replaces its bad bytes, and from a file. Both list forms must print the same text, and that
    // text must quote the ValidUtf8 form of the line.
    for (const std::string& line : lines) {
        fs::Flowsheet in_process, over_bus;
        const std::string printed = ExpectRefused(in_process, Lines({"SetPrintMode(PRINT)", line}), reason);
        EXPECT_EQ(ExpectRefused(over_bus, Lines({"SetPrintMode(PRINT)", text::ValidUtf8(line)}), reason), printed);
        EXPECT_NE(printed.find("Configuration line 2 refused"), std::string::npos) << printed;
        EXPECT_NE(printed.find(text::ValidUtf8(line)), std::string::npos) << printed;
        {
            std::ofstream file("bad.cfg", std::ios::binary);
            file << "SetPrintMode(PRINT)\n" << line << "\n";
        }
        test::CaptureStdout out;
        fs::Flowsheet from_file;
        EXPECT_EQ(ReadConfiguration(from_file, 1, "bad.cfg", ConfigurationLines{}), 0);
        EXPECT_NE(out.text().find(reason), std::string::npos) << out.text();
    }
    // Text in other scripts passes.
    fs::Flowsheet f;
    test::CaptureStdout out;
    // Letters outside ASCII in a comment and in an argument are valid UTF-8, so both lines pass.
    EXPECT_EQ(ParseConfiguration(f, 0, " ", Lines({"// Kjøler før tørking", "SetReportMode(tørk)"})), 1);
}

TEST(ParserOrder, EveryStatementKeywordHasAnEntry) {
    std::set<Keyword> used;
    for (const StatementEntry& entry : StatementOrder()) used.insert(entry.keyword);
    const std::set<Keyword> without_statement = {Keyword::SetZeroStream, Keyword::SetPhaseCalc,
                                                 Keyword::SetCoExchanger, Keyword::SetHeater, Keyword::SetPipe};
    for (int k = 0; k < kKeywordCount; ++k) {
        const auto keyword = static_cast<Keyword>(k);
        // Comparing the two conditions checks both ways: every keyword has an entry unless it is
        // one of the five words without a statement, and those five have none.
        EXPECT_EQ(used.count(keyword) == 1, without_statement.count(keyword) == 0) << KeywordText(keyword);
    }
}

} // namespace
} // namespace orv::configuration
