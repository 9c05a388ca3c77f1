// Statements of the OpenServer unit, its pre-calculation, the unit of the
// simulator of kind 26 and the methanol plant unit: the entries each appends, the argument forms, the
// echo lines, the list limits with their messages and the statements
// refused.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "configuration/configuration_lines.hpp"
#include "configuration/parser.hpp"
#include "flowsheet/flowsheet.hpp"
#include "properties/stream_table.hpp"
#include "flowsheet/units/hysys_model.hpp"
#include "flowsheet/units/proii_model.hpp"
#include "flowsheet/units/px_model.hpp"
#include "methanol/ex_model.hpp"
#include "support/capture_stdout.hpp"
#include "support/process_simulator_stand_in.hpp"

namespace orv::configuration {
namespace {

namespace fs = orv::flowsheet;

// Result of one Read: code stays 0 when ParseConfiguration returns normally, and is set, together
// with the message, from the FatalError it throws otherwise. Text printed before a refusal is kept
// in both cases.
struct Outcome {
    int code = 0;          // 0 accepted, else the refusal's code
    std::string message;   // the refusal's message
    std::string printed;   // everything printed
};

// Each Read builds a new Flowsheet bound to the fixture's table_. Nothing in a flowsheet carries
// over between reads, so one test can read several configurations. Px, Hysys and Proii read the
// model of the last unit, so they only make sense after a read whose last unit is of that kind.
class OutsideModelStatements : public ::testing::Test {
protected:
    // Runs the whole parse on the given lines. A refusal is turned into an Outcome instead of
    // ending the test, so callers can compare both the code and the printed echo.
    Outcome Read(const std::vector<std::string>& text) {
        // Replacing the flowsheet here destroys the previous one. That makes the two reads in
        // ListLimits, 250 and 251 lines, independent of each other.
        flowsheet_ = std::make_unique<fs::Flowsheet>();
        // The table is bound before parsing because unit statements may keep this pointer. The
        // ProiiModel test checks that its model's table equals &table_.
        flowsheet_->SetStreamTable(&table_);
        ConfigurationLines lines;
        // The streamed line names the offending text if ConfigurationLines rejects it. The parse
        // still runs on the lines that were taken.
        for (const std::string& line : text) EXPECT_TRUE(lines.Append(line)) << line;
        Outcome outcome;
        // The capture is opened before the parse and read after the catch. Echo lines and messages
        // printed up to the point of a refusal therefore end up in printed.
        test::CaptureStdout out;
        try {
            ParseConfiguration(*flowsheet_, 0, " ", lines);
        } catch (const orv::FatalError& e) {
            // Every refusal checked in this file carries -1 here. ExModelRefusals only requires a
            // non-zero code.
            outcome.code = e.code();
            outcome.message = e.what();
        }
        // Taken after the try block, so it holds output from both accepted and refused reads.
        outcome.printed = out.text();
        return outcome;
    }
    // Reads lines that must be accepted.
    void Accept(const std::vector<std::string>& text) {
        // ASSERT_EQ ends the calling test on a refusal, so the model accessors below are never
        // reached with the wrong unit kind. The printed echo is shown to locate the refused
        // statement.
        const Outcome o = Read(text);
        ASSERT_EQ(o.code, 0) << o.printed;
    }

    // Dereferences px_model of the last unit without a check. It is valid only when that unit was
    // created by SetPxModel.
    fs::PxModel& Px() { return *flowsheet_->Unit(flowsheet_->LastUnitIndex()).px_model; }
    fs::HysysModel& Hysys() { return *flowsheet_->Unit(flowsheet_->LastUnitIndex()).hysys_model; }
    fs::ProiiModel& Proii() { return *flowsheet_->Unit(flowsheet_->LastUnitIndex()).proii_model; }

    // Members are destroyed in reverse order, so flowsheet_, declared last, goes first. The
    // simulator and table_ therefore outlive every unit that was built against them.
    orv::test::ScopedProcessSimulator simulator_;
    // Shared by every flowsheet a test builds. Units that kept a pointer to it stay valid across
    // reads.
    fs::StreamTable table_;
    std::unique_ptr<fs::Flowsheet> flowsheet_;
};

// head is taken by value and extended, so the caller's vector is untouched. For example, a
// two-line head with n of 250 gives 252 lines: the head, then 250 copies of line.
std::vector<std::string> Repeat(std::vector<std::string> head, const std::string& line, int n) {
    for (int i = 0; i < n; ++i) head.push_back(line);
    return head;
}

// One PxModel unit with one statement per list checks where each argument lands, how '*' becomes a
// blank, and how UNBOUND becomes a bound constant.
TEST_F(OutsideModelStatements, OpenServerUnitAndItsLists) {
    // 70 characters plus " and more" gives 79 characters, the longest accepted text. It is also
    // long enough to show that the unit name is cut shorter than the command.
    const std::string long_text(70, 'M');
    Accept({"SetPxModel(" + long_text + "*and*more);",
            "SetPxModelInFlow(Gas*in,3);",
            "SetPxModelOutFlow(Oil,4);",
            "SetPxModelMode(GAP.MODE(1, 2));",
            "SetPxModelCalculate(“RUN.CASE(0, A)”);",
            "SetPxModelControl(GAP.P,45);",
            "SetPxModelFree(10,UNBOUND,2);",
            "SetPxModelConstrain(GAP.T,UNBOUND,80);",
            "SetPxModelOptimise(GAP.OIL,2.5);",
            "SetPxModelEqualise(GAP.GAS,10,0.5);"});
    // Unit(0) is the unit just created, since the configuration holds only this one unit
    // statement.
    const fs::UnitEntry& unit = flowsheet_->Unit(0);
    EXPECT_EQ(unit.type_code, fs::unit_type::kPxModel);
    // The text is kept whole with its blanks; its first 76 characters name the unit.
    EXPECT_EQ(Px().model_command, long_text + " and more");
    // Worked example: the 79-character text cut to 76 keeps the 70 Ms and " and m".
    EXPECT_EQ(unit.name, (long_text + " and more").substr(0, 76));

    // Px units keep their entries in an OutsideModelLists. The same type holds the ExModel entries
    // tested further down.
    const fs::OutsideModelLists& l = Px().lists;
    EXPECT_EQ(l.in_flow[0].name, "Gas in");
    EXPECT_EQ(l.in_flow[0].number, 3);
    EXPECT_EQ(l.out_flow[0].number, 4);
    EXPECT_EQ(l.mode[0], "GAP.MODE(1, 2)");
    // A quoted command keeps its parentheses, comma and blank.
    EXPECT_EQ(l.calculate[0], "RUN.CASE(0, A)");
    // Control keeps a tag and a numeric value. Free entries that follow refer back to it by index.
    EXPECT_EQ(l.control[0].name, "GAP.P");
    EXPECT_EQ(l.control[0].value, 45.0);
    // Free binds to the latest Control entry and copies its tag.
    ASSERT_EQ(l.free.size(), 1);
    EXPECT_EQ(l.free[0].control, 0);
    EXPECT_EQ(l.free[0].name, "GAP.P");
    EXPECT_EQ(l.free[0].lower, 10.0);
    // The same word UNBOUND gives kUnboundUpper in the upper position here, and kUnboundLower in
    // the lower position for the Constrain entry below.
    EXPECT_EQ(l.free[0].upper, kUnboundUpper);
    EXPECT_EQ(l.free[0].scale, 2.0);
    EXPECT_EQ(l.constraint[0].lower, kUnboundLower);
    EXPECT_EQ(l.constraint[0].upper, 80.0);
    EXPECT_EQ(l.optimise[0].price, 2.5);
    // Equalise(GAP.GAS,10,0.5) stores its second argument as the reference and its third as the
    // weight.
    EXPECT_EQ(l.equalise[0].reference, 10.0);
    EXPECT_EQ(l.equalise[0].weight, 0.5);
}

// Each accepted statement prints one echo line. A unit statement starts with two newlines and a
// list statement with one. The expected text is built with the same CFormat widths, so a change to
// any field width must change both sides.
TEST_F(OutsideModelStatements, EchoLines) {
    const Outcome o = Read({"SetPxModel(M);", "SetPxModelInFlow(A,3);", "SetPxModelControl(GAP.P,45);",
                            "SetPxModelFree(10,UNBOUND,2);", "SetPxModelEqualise(G,10,0.5);",
                            "SetPxPrecalcControl(1,2,3,4);", "SetPxPrecalcFree(2,0,UNBOUND);", "SetPxPrecalcLock(L);",
                            "SetProiiModel(S)", "SetProiiModelInFlow(WATER,A,B,7)"});
    // The echo is compared only when the read was accepted. On a refusal, the printed text shows
    // how far parsing got.
    ASSERT_EQ(o.code, 0) << o.printed;
    // Free and PrecalcFree echo their bounds as the written text ("10", "UNBOUND"), while scale
    // and the pre-calculation values are formatted as numbers with two decimals. PxPrecalcFree's
    // value number uses %-5d.
    const std::string expected =
        CFormat("\n\n %-20s %-20s", "PxModel", "M") + CFormat("\n %-20s %-40s %-5d", "PxModelInFlow", "A", 3) +
        CFormat("\n %-20s %-80s %-10.2f", "PxModelControl", "GAP.P", 45.0) +
        CFormat("\n %-20s %-10s %-10s %-10.2f", "PxModelFree", "10", "UNBOUND", 2.0) +
        CFormat("\n %-20s %-80s %-10.2f %-10.2f", "PxModelEqualise", "G", 10.0, 0.5) +
        CFormat("\n %-20s %-10.2f %-10.2f %-10.2f %-10.2f", "PxPrecalcControl", 1.0, 2.0, 3.0, 4.0) +
        CFormat("\n %-20s %-5d %-10s %-10s", "PxPrecalcFree", 2, "0", "UNBOUND") +
        CFormat("\n %-20s %-80s", "PxPrecalcLock", "L") + CFormat("\n\n %-20s %-20s", "ProiiModel", "S") +
        CFormat("\n %-20s %-10s %-40s %-40s %-5d", "ProiiModelInFlow", "WATER", "A", "B", 7);
    // Exact equality: nothing beyond these echo lines may be printed for an accepted
    // configuration.
    EXPECT_EQ(o.printed, expected);
}

// PxPrecalc holds the pre-calculation point, its Free entries and its Lock tags, all filled by
// SetPxPrecalc statements after a PxModel unit.
TEST_F(OutsideModelStatements, PreCalculationRecord) {
    Accept({"SetPxModel(M);", "SetPxPrecalcControl(1.5,2,3,4);", "SetPxPrecalcControl(5,6,7,8);",
            "SetPxPrecalcFree(2,0,UNBOUND);", "SetPxPrecalcLock(GAP.L*1);"});
    const fs::PxPrecalc& p = Px().precalc;
    EXPECT_EQ(p.point, (std::array<double, 4>{5, 6, 7, 8}));  // each statement replaces the four values
    EXPECT_EQ(p.control_count, 3);                            // and counts twice
    // The first argument of SetPxPrecalcFree is the value number. The Refusals cases accept only 1
    // to 4 for it.
    EXPECT_EQ(p.free[0].number, 2);
    EXPECT_EQ(p.free[0].lower, 0.0);
    // Per this expectation, an UNBOUND upper bound in SetPxPrecalcFree is kept as this literal
    // value.
    EXPECT_EQ(p.free[0].upper, 1770000046096384.0);
    // As in the other lists, '*' in the tag becomes a blank.
    EXPECT_EQ(p.lock[0].tag, "GAP.L 1");
}

// Kind-26 statements are written without a trailing semicolon. They work here because the
// fixture's scoped process simulator is present, so the unit's instance can be constructed.
TEST_F(OutsideModelStatements, ProcessSimulatorUnitAndItsLists) {
    Accept({"SetProiiModel(Sim*26)", "SetProiiModelInFlow(WATER,A,B,7)", "SetProiiModelInFlow(DRY,C,D,8)",
            "SetProiiModelOutFlow(E,F,9)", "SetProiiModelMode(STEADY)", "SetProiiModelCalculate(RUN)",
            "SetProiiModelControl(U1,TEMP,VAL,45)", "SetProiiModelFree(0,UNBOUND,2)",
            "SetProiiModelConstrain(S1,PRES,VAL,1,2)", "SetProiiModelOptimise(S2,RATE,VAL,3)"});
    fs::ProiiModel& m = Proii();
    // Both the unit name and model_text take the argument with '*' turned into a blank.
    EXPECT_EQ(flowsheet_->Unit(0).name, "Sim 26");
    EXPECT_EQ(m.model_text, "Sim 26");
    EXPECT_EQ(m.table, &table_);
    // The instance is created when the unit statement is read. The simulator records exactly one
    // Construct call and nothing from the list statements.
    EXPECT_TRUE(m.HasInstance());
    EXPECT_EQ(simulator_->Calls(), (std::vector<std::string>{"Construct"}));
    // The first argument of InFlow selects the kind: WATER gives kWater and DRY gives kDry.
    // Entries keep the order of their statements.
    EXPECT_EQ(m.in_flow[0].kind, fs::proii_inflow::kWater);
    EXPECT_EQ(m.in_flow[1].kind, fs::proii_inflow::kDry);
    EXPECT_EQ(m.in_flow[0].number, 7);
    // OutFlow(E,F,9) keeps its two names as a pair, with F in second.
    EXPECT_EQ(m.out_flow[0].second, "F");
    EXPECT_EQ(m.mode[0], "STEADY");
    EXPECT_EQ(m.calculate[0], "RUN");
    // Free has no names of its own. It copies the three names of the latest Control entry and
    // records that entry's index.
    EXPECT_EQ(m.free[0].names, (fs::ProiiNames{"U1", "TEMP", "VAL"}));
    EXPECT_EQ(m.free[0].control, 0);
    // FreeValue(0) reads through the bound Control entry and yields its value of 45, since the
    // Free statement gave only bounds and a scale.
    EXPECT_EQ(m.FreeValue(0), 45.0);
    EXPECT_EQ(m.free[0].upper, kUnboundUpper);
    // Constrain(S1,PRES,VAL,1,2) takes the three names followed by lower 1 and upper 2.
    EXPECT_EQ(m.constraint[0].upper, 2.0);
    EXPECT_EQ(m.optimise[0].price, 3.0);
}

// Hysys statements take longer argument lists than the other kinds. Free adds a scaling start, end
// and increment, and Constrain adds an active flag.
TEST_F(OutsideModelStatements, HysysUnitAndItsLists) {
    const Outcome o = Read({"SetHysysModel(Plant*case)", "SetHysysModelInFlow(Feed*gas,2)", "SetHysysModelMode(FAST)",
                            "SetHysysModelControl(Stream,MolFraction,Feed*gas,3,45)", "SetHysysModelFree(0,UNBOUND,1,5,0.5)",
                            "SetHysysModelConstrain(Stream,Temp,Out,0,UNBOUND,80,1)",
                            "SetHysysModelConstrain(EnergyStream,HeatFlow,Duty,0,0,5,2)",
                            "SetHysysModelOptimise(Stream,MassFlow,Out,0,2.5)",
                            "SetHysysModelEqualise(Stream,Pressure,Out,0,30,0.5)"});
    ASSERT_EQ(o.code, 0) << o.printed;
    const fs::HysysModel& h = Hysys();
    EXPECT_EQ(flowsheet_->Unit(0).name, "Plant case");
    EXPECT_EQ(flowsheet_->Unit(0).type_code, fs::unit_type::kHysysModel);
    EXPECT_EQ(h.case_name, "Plant case");
    // With no Calculate statement, the first calculate word reads as a single blank.
    EXPECT_EQ(h.FirstCalculateWord(), " ");
    EXPECT_EQ(h.in_flow[0].name, "Feed gas");
    EXPECT_EQ(h.mode[0], "FAST");
    const fs::HysysControlItem& c = h.control[0];
    // Control(Stream,MolFraction,Feed*gas,3,45) fills kind, word and stream in order. The blank
    // comes from the '*'.
    EXPECT_EQ(c.kind + "|" + c.word + "|" + c.stream, "Stream|MolFraction|Feed gas");
    EXPECT_EQ(c.component, 3);
    EXPECT_EQ(c.value, 45.0);
    EXPECT_EQ(c.link, -1);
    const fs::HysysFreeItem& f = h.free[0];
    EXPECT_EQ(f.control, 0);
    EXPECT_EQ(f.upper, kUnboundUpper);
    // Free(0,UNBOUND,1,5,0.5) gives lower 0, upper UNBOUND, scaling start 1 and end 5, and
    // increment 0.5.
    EXPECT_EQ(f.scaling_start, 1.0);
    EXPECT_EQ(f.scaling_end, 5.0);
    // Derived, not given: scaling_range is end minus start, here 5 - 1 = 4.
    EXPECT_EQ(f.scaling_range, 4.0);
    EXPECT_EQ(f.increment, 0.5);
    EXPECT_EQ(h.constraint[0].lower, kUnboundLower);
    // The last Constrain argument is the active flag: 1 here, 2 in the next entry.
    EXPECT_EQ(h.constraint[0].active, 1);
    EXPECT_EQ(h.constraint[1].active, 0);  // only a 1 makes it active
    EXPECT_EQ(h.optimise[0].price, 2.5);
    EXPECT_EQ(h.equalise[0].reference, 30.0);
    EXPECT_EQ(h.equalise[0].weight, 0.5);

    // Constraint, Optimise and Equalise echo with a 15-character label field, unlike the 20 used
    // above. HysysModelConstraint has 20 characters, so it overflows that field without padding.
    // Constraint bounds echo as their written text, while prices, references and weights are
    // formatted as numbers.
    const std::string expected =
        CFormat("\n\n %-20s %-20s", "HysysModel", "Plant case") +
        CFormat("\n %-20s %-40s %-5d", "HysysModelInFlow", "Feed gas", 2) +
        CFormat("\n %-20s %-20s", "HysysModelMode", "FAST") +
        CFormat("\n %-20s %-10s %-10s %-20s %-10d %-10.2f", "HysysModelControl", "Stream", "MolFraction",
                    "Feed gas", 3, 45.0) +
        CFormat("\n %-20s %-10s %-10s %-10.2f %-10.2f %-10.2f", "HysysModelFree", "0", "UNBOUND", 1.0, 5.0, 0.5) +
        CFormat("\n %-15s %-15s %-15s %-20s %-10d %-10s %-10s %-10d", "HysysModelConstraint", "Stream", "Temp",
                    "Out", 0, "UNBOUND", "80", 1) +
        CFormat("\n %-15s %-15s %-15s %-20s %-10d %-10s %-10s %-10d", "HysysModelConstraint", "EnergyStream",
                    "HeatFlow", "Duty", 0, "0", "5", 2) +
        CFormat("\n %-15s %-15s %-15s %-20s %-10d %-10.2f", "HysysModelOptimise", "Stream", "MassFlow", "Out", 0,
                    2.5) +
        CFormat("\n %-15s %-15s %-15s %-20s %-10d %-10.2f %-10.2f", "HysysModelEqualise", "Stream", "Pressure",
                    "Out", 0, 30.0, 0.5);
    EXPECT_EQ(o.printed, expected);

    // A second configuration read by the same test. With two Calculate statements,
    // FirstCalculateWord gives the earlier one's word.
    Accept({"SetHysysModel(H)", "SetHysysModelCalculate(INIT)", "SetHysysModelCalculate(OTHER)"});
    EXPECT_EQ(Hysys().FirstCalculateWord(), "INIT");
}

// Each list takes its 250th entry and refuses the 251st with its message.
TEST_F(OutsideModelStatements, ListLimits) {
    // Each case pairs a head of lines that must come first with the repeated statement and its
    // exact refusal message.
    struct Case {
        std::vector<std::string> head;
        std::string line;
        std::string message;
    };
    // A Free statement needs a Control entry to bind to, so the list heads include one Control
    // entry. The Control cases use only the unit statement, so that all 250 or 251 Control entries
    // come from the repeated line.
    const std::vector<std::string> px = {"SetPxModel(M);", "SetPxModelControl(T,1);"};
    const std::vector<std::string> proii = {"SetProiiModel(S)", "SetProiiModelControl(A,B,C,1)"};
    const std::vector<std::string> hysys = {"SetHysysModel(H)", "SetHysysModelControl(Stream,Temp,A,0,1)"};
    const Case cases[] = {
        {hysys, "SetHysysModelInFlow(A,1)", "For mange InFlow strømmer i HysysModel"},
        {hysys, "SetHysysModelOutFlow(A,1)", "For mange OutFlow strømmer i HysysModel"},
        {hysys, "SetHysysModelMode(A)", "For mange Mode kall i HysysModel"},
        {hysys, "SetHysysModelCalculate(A)", "For mange Calculation kall i HysysModel"},
        {{"SetHysysModel(H)"}, "SetHysysModelControl(Stream,Temp,A,0,1)", "For mange Control variable i HysysModel"},
        {hysys, "SetHysysModelFree(0,1,0,1,1)", "For mange frie variable i HysysModel"},
        {hysys, "SetHysysModelConstrain(Stream,Temp,A,0,0,1,1)", "For mange Constraint variable i HysysModel"},
        {hysys, "SetHysysModelOptimise(Stream,Temp,A,0,1)", "For mange Optimise variable i HysysModel"},
        {hysys, "SetHysysModelEqualise(Stream,Temp,A,0,1,1)", "For mange equalise variable i HysysModel"},
        {px, "SetPxModelInFlow(A,1);", "For mange InFlow strømmer i PxModel"},
        {px, "SetPxModelOutFlow(A,1);", "For mange OutFlow strømmer i PxModel"},
        {px, "SetPxModelMode(A);", "For mange Mode kall i PxModel"},
        {px, "SetPxModelCalculate(A.B);", "For mange Calculation kall i PxModel"},
        {{"SetPxModel(M);"}, "SetPxModelControl(T,1);", "For mange Control variable i PxModel"},
        {px, "SetPxModelFree(0,1,1);", "For mange frie variable i PxModel"},
        {px, "SetPxModelConstrain(T,0,1);", "For mange Constraint variable i PxModel"},
        {px, "SetPxModelOptimise(T,1);", "For mange Optimise variable i PxModel"},
        {px, "SetPxModelEqualise(T,1,1);", "For mange Equalise variable i PxModel"},
        {px, "SetPxPrecalcFree(1,0,1);", "For mange Free variable i PxPrecalc"},
        {proii, "SetProiiModelInFlow(DRY,A,B,1)", "For mange InFlow strømmer i ProiiModel"},
        {proii, "SetProiiModelOutFlow(A,B,1)", "For mange OutFlow strømmer i ProiiModel"},
        {proii, "SetProiiModelMode(A)", "For mange Mode kall i ProiiModel"},
        {proii, "SetProiiModelCalculate(A)", "For mange Calculation kall i ProiiModel"},
        {{"SetProiiModel(S)"}, "SetProiiModelControl(A,B,C,1)", "For mange Control variable i ProiiModel"},
        {proii, "SetProiiModelFree(0,1,1)", "For mange frie variable i ProiiModel"},
        {proii, "SetProiiModelConstrain(A,B,C,0,1)", "For mange Constraint variable i ProiiModel"},
        {proii, "SetProiiModelOptimise(A,B,C,1)", "For mange Optimise variable i ProiiModel"},
    };
    // For each list, 250 repeats must be accepted and 251 must be refused with code -1 and exactly
    // the given message. The two reads are independent because Read starts a new flowsheet.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // With the px head, this reads 252 lines: the unit, one Control entry and 250 copies.
        EXPECT_EQ(Read(Repeat(c.head, c.line, 250)).code, 0);
        const Outcome full = Read(Repeat(c.head, c.line, 251));
        EXPECT_EQ(full.code, -1);
        EXPECT_EQ(full.message, c.message);
    }
}

// The pre-calculation Control limit differs from the 250 of the model lists: 125 statements are
// accepted and the 126th is refused.
TEST_F(OutsideModelStatements, TheHundredTwentySixthPreCalculationControlIsRefused) {
    EXPECT_EQ(Read(Repeat({"SetPxModel(M);"}, "SetPxPrecalcControl(1,1,0,0);", 125)).code, 0);
    const Outcome o = Read(Repeat({"SetPxModel(M);"}, "SetPxPrecalcControl(1,1,0,0);", 126));
    EXPECT_EQ(o.code, -1);
    EXPECT_EQ(o.message, "For mange Control variable i PxPrecalc");
}

// The message is checked by substring. The printed text must contain printed_before followed
// directly by "\n\n Configuration line", so each refusal is printed too, after any message the
// system printed itself.
TEST_F(OutsideModelStatements, Refusals) {
    struct Case {
        std::vector<std::string> lines;
        std::string says;  // part of the message
        std::string printed_before = "";  // the system's own message printed before the refusal
    };
    // 80 characters, one more than the 79 that the refusals name as the longest accepted.
    const std::string long_name(80, 'n');
    // The first three cases show that a Free statement only sees Control entries of the current
    // unit: A's Control entry does not help B. The Control line with a quoted T(1) is split into
    // three arguments and refused. The PrecalcLock case repeats the statement seven times against
    // six places.
    const Case cases[] = {
        // A Free right after the creating statement, even with Control
        // entries on another unit.
        {{"SetPxModel(A);", "SetPxModelControl(T,1);", "SetPxModel(B);", "SetPxModelFree(0,1,1);"},
         "Configuration line 4 refused: the PxModel has no Control entry for this Free statement to free. Write the "
         "SetPxModelControl statement of the value right before it.",
         "\n\n SetPxModelFree.\n Mangler Control variabel i PxModel\n\n"},
        {{"SetProiiModel(S)", "SetProiiModelFree(0,1,1)"}, "the ProiiModel has no Control entry",
         "\n\n SetProiiModelFree.\n Mangler Control variabel i ProiiModel\n\n"},
        {{"SetHysysModel(H)", "SetHysysModelFree(0,1,0,1,1)"}, "the HysysModel has no Control entry",
         "\n\n SetHysysModelFree.\n Mangler Control variabel i HysysModel\n\n"},
        // Outside Mode and Calculate, parentheses and commas split the
        // text: a third argument that would be dropped.
        {{"SetPxModel(M);", "SetPxModelControl(\"T(1)\",45);"}, "SetPxModelControl takes 2 arguments, the line gives 3"},
        {{"SetPxModel(M);", "SetPxModelControl(T, 45);"},
         "argument 2 of SetPxModelControl (value) begins with a blank, which becomes part of the value"},
        {{"SetHysysModel(" + long_name + ")"}, "longer than 79 characters"},
        {{"SetHysysModel(H)", "SetHysysModelOptimise(Stream,Temp," + long_name + ",0,1)"}, "longer than 79 characters"},
        {{"SetPxModel(M);", "SetHysysModelCalculate(INPUT)"}, "a unit of kind HysysModel, but the current unit M"},
        {{"SetPxModel(M);", "SetPxPrecalcFree(0,0,1);"},
         "the value number of SetPxPrecalcFree is 0, below 1. Give a value number from 1 to 4."},
        {{"SetPxModel(M);", "SetPxPrecalcFree(5,0,1);"}, "the value number of SetPxPrecalcFree is 5, above 4"},
        {Repeat({"SetPxModel(M);"}, "SetPxPrecalcLock(L);", 7), "6 places for pipe lengths"},
        {{"SetPxModel(M);", "SetPxModelCalculate(RUNALL);"}, "names no application"},
        {{"SetPxModel(M);", "SetPxModelControl(" + long_name + ",1);"}, "longer than 79 characters"},
        {{"SetProiiModel(S)", "SetProiiModelControl(A,B," + long_name + ",1)"}, "longer than 79 characters"},
        // List statements on a unit of another kind, or before any unit.
        {{"SetProiiModel(S)", "SetPxModelControl(T,1);"}, "a unit of kind PxModel, but the current unit S"},
        {{"SetPxModel(M);", "SetProiiModelMode(A)"}, "a unit of kind ProiiModel, but the current unit M"},
        {{"SetPxPrecalcLock(L);"}, "no unit exists yet"},
    };
    // The last line of each case names it in failure output. In every case shown, the refused
    // statement is the last line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        const Outcome o = Read(c.lines);
        EXPECT_EQ(o.code, -1);
        EXPECT_NE(o.message.find(c.says), std::string::npos) << o.message;
        // When printed_before is empty, this only requires that the refusal header was printed.
        EXPECT_NE(o.printed.find(c.printed_before + "\n\n Configuration line"), std::string::npos) << o.printed;
    }
}

// Without the fixture there is no scoped process simulator, so constructing the kind-26 unit
// fails. ReadConfiguration reports through its return value rather than throwing: 0 here. The
// failure, with its code, appears in the printed text.
TEST(OutsideModelStatementsWithoutProvider, TheUnitOfKind26IsRefusedAtItsStatement) {
    // The table is declared before the sheet so it outlives the sheet that points to it.
    fs::StreamTable table;
    fs::Flowsheet sheet;
    sheet.SetStreamTable(&table);
    ConfigurationLines lines;
    // The result of Append is not checked here. The read below relies on this single line.
    lines.Append("SetProiiModel(S)");
    test::CaptureStdout out;
    EXPECT_EQ(ReadConfiguration(sheet, 0, " ", lines), 0);
    EXPECT_NE(out.text().find("The construction of unit S (ProiiModel) failed: code 0x80040154, "
                              "OrvServer.ProcessSimulator26: the program OrvServer.ProcessSimulator26 is not "
                              "available"),
              std::string::npos)
        << out.text();
}

// The methanol plant unit: the unit and entries its statements create,
// the echo lines, the list limit and the statements refused.
TEST_F(OutsideModelStatements, ExModelTheUnitAndItsEntries) {
    // The ExModel unit fills an OutsideModelLists like PxModel does, but without semicolons. Its
    // Free, Constrain and Equalise bind to Control entries by name, as in the Px lists.
    const Outcome o = Read({"SetExModel(Meoh*plant)", "SetExModelMode(MeohModel)", "SetExModelMode(Complete_plant)",
                            "SetExModelInFlow(Gas,1)", "SetExModelControl(Naturgass_mengde,62)",
                            "SetExModelFree(50,80,1)", "SetExModelConstrain(Sekref_temp,EQUAL,1000)",
                            "SetExModelEqualise(Metanol_mengde,100,0.5)"});
    // On a refusal, the message is shown. The echo is compared only after acceptance.
    ASSERT_EQ(o.code, 0) << o.message;
    const fs::UnitEntry& unit = flowsheet_->Unit(flowsheet_->LastUnitIndex());
    EXPECT_EQ(unit.name, "Meoh plant");
    EXPECT_EQ(unit.type_code, fs::unit_type::kExModel);
    ASSERT_TRUE(unit.ex_model);
    const fs::OutsideModelLists& l = unit.ex_model->lists;
    // Both Mode statements are kept in order. The later one does not replace the earlier.
    ASSERT_EQ(l.mode.size(), 2);
    EXPECT_EQ(l.mode[1], "Complete_plant");
    // The Free statement copies the name of the latest Control entry, Naturgass_mengde, and
    // records index 0.
    EXPECT_EQ(l.free[0].name, "Naturgass_mengde");
    EXPECT_EQ(l.free[0].control, 0);
    // EQUAL in the lower position of Constrain becomes kEqualLower. Its echo below keeps the word
    // as written.
    EXPECT_EQ(l.constraint[0].lower, kEqualLower);
    EXPECT_EQ(l.equalise[0].weight, 0.5);
    // ExModel echo lines all use 20-character labels. Constraint echoes its bounds as written
    // text, and Equalise formats reference and weight with two decimals.
    const std::string expected =
        CFormat("\n\n %-20s %-20s", "ExModel", "Meoh plant") +
        CFormat("\n %-20s %-20s", "ExModelMode", "MeohModel") +
        CFormat("\n %-20s %-20s", "ExModelMode", "Complete_plant") +
        CFormat("\n %-20s %-40s %-5d", "ExModelInFlow", "Gas", 1) +
        CFormat("\n %-20s %-20s %-10.2f", "ExModelControl", "Naturgass_mengde", 62.0) +
        CFormat("\n %-20s %-10s %-10s %-10.2f", "ExModelFree", "50", "80", 1.0) +
        CFormat("\n %-20s %-20s %-10s %-10s", "ExModelConstraint", "Sekref_temp", "EQUAL", "1000") +
        CFormat("\n %-20s %-20s %-10.2f %-10.2f", "ExModelEqualise", "Metanol_mengde", 100.0, 0.5);
    EXPECT_EQ(o.printed, expected);
}

// Besides the list limit and the checks the other kinds share, an ExModel Control entry is checked
// against the inputs the unit knows and the range each accepts. A Free entry's bounds are checked
// against that same range.
TEST_F(OutsideModelStatements, ExModelRefusals) {
    struct Case {
        std::vector<std::string> lines;
        std::string says;  // part of the message
    };
    // full holds the unit statement and 251 InFlow statements, one over the limit. at_limit
    // further down drops the last one to reach exactly 250.
    std::vector<std::string> full = {"SetExModel(M)"};
    for (int i = 0; i < 251; ++i) full.push_back("SetExModelInFlow(A,1)");
    // Among the cases: a misspelt input name is refused with the nearest known name suggested, and
    // the coolant pressure is accepted only between the two limits quoted in the last message.
    // 220.65 and 220.6395 lie just above the upper limit, and 0.0061 lies below the lower.
    const Case cases[] = {
        {full, "For mange InFlow strømmer i ExModel"},
        {{"SetExModel(M)", "SetExModelFree(0,1,1)"}, "the ExModel has no Control entry for this Free statement"},
        {{"SetPxModel(P);", "SetExModelMode(MeohModel)"}, "a unit of kind ExModel"},
        {{"SetExModel(M)", "SetExModelControl(" + std::string(80, 'n') + ",1)"}, "longer than 79 characters"},
        {{"SetExModel(M)", "SetExModelControl(UA,many)"}, "SetExModelControl"},
        // The model's inputs: a name no kind reads, with the nearest one, and
        // values no plant has.
        {{"SetExModel(M)", "SetExModelControl(Sekref_oxygen,26.5)"},
         "Configuration line 2 refused: the methanol plant unit has no input Sekref_oxygen. Write an input's name "
         "as the unit reads it (docs/configuration.md lists them): the nearest is Sekref_oksygen."},
        {{"SetExModel(M)", "SetExModelControl(Kjolevann_trykk,34)"}, "the nearest is Kjølevann_trykk."},
        {{"SetExModel(M)", "SetExModelControl(Naturgass_mengde,-5)"},
         "the input Naturgass_mengde is -5, a negative flow. Give a flow of 0 or more."},
        {{"SetExModel(M)", "SetExModelControl(Preref_vann,-1)"}, "a negative flow"},
        {{"SetExModel(M)", "SetExModelControl(Reaktor_trykk,0)"},
         "the input Reaktor_trykk is 0 bar, not above 0. Give a pressure above 0 bar."},
        {{"SetExModel(M)", "SetExModelControl(Syngass_temp,-300)"}, "not above absolute zero (-273.15 C)"},
        {{"SetExModel(M)", "SetExModelControl(Naturgass_C1,1.5)"},
         "the input Naturgass_C1 is 1.5, a fraction outside 0 to 1. Give a fraction between them."},
        {{"SetExModel(M)", "SetExModelControl(Syngass_CO2,-0.1)"}, "a fraction outside 0 to 1"},
        {{"SetExModel(M)", "SetExModelControl(Sekref_argon,1.5)"}, "the input Sekref_argon is 1.5, a fraction"},
        {{"SetExModel(M)", "SetExModelControl(Råmetanol_H2O,2)"}, "a fraction outside 0 to 1"},
        {{"SetExModel(M)", "SetExModelControl(Resirk_splitt,120)"}, "outside 0 to 100 per cent"},
        {{"SetExModel(M)", "SetExModelControl(Utskriftsnivå,7)"},
         "the input Utskriftsnivå is 7, a print level the model's solvers do not know. Give -1"},
        {{"SetExModel(M)", "SetExModelControl(Utskriftsnivå,0.5)"}, "a print level"},
        {{"SetExModel(M)", "SetExModelControl(Kjølevann_trykk,220.65)"}, "outside where water boils"},
        {{"SetExModel(M)", "SetExModelControl(Kjølevann_trykk,220.6395)"}, "outside where water boils"},
        {{"SetExModel(M)", "SetExModelControl(Kjølevann_trykk,0.0061)"}, "outside where water boils"},
        // Free entries: an input no model moves, and bounds the input may
        // not take (an UNBOUND fraction too).
        {{"SetExModel(M)", "SetExModelControl(Reaktor_trykk,90)", "SetExModelFree(80,100,1)"},
         "Configuration line 3 refused: the Free entry binds Reaktor_trykk, which the methanol plant unit takes at "
         "load only: no model of the unit moves it."},
        {{"SetExModel(M)", "SetExModelControl(Sekref_argon,0.01)", "SetExModelFree(0,2,1)"},
         "the Free entry's upper bound on Sekref_argon is 2, a fraction outside 0 to 1"},
        {{"SetExModel(M)", "SetExModelControl(Sekref_argon,0.01)", "SetExModelFree(0,UNBOUND,1)"},
         "a fraction outside 0 to 1"},
        {{"SetExModel(M)", "SetExModelControl(Naturgass_mengde,60)", "SetExModelFree(-10,80,1)"},
         "the Free entry's lower bound on Naturgass_mengde is -10, a negative flow"},
        {{"SetExModel(M)", "SetExModelControl(Kjølevann_trykk,40)", "SetExModelFree(30,250,1)"},
         "the Free entry's upper bound on Kjølevann_trykk is 250 bar, outside where water boils"},
        {{"SetExModel(M)", "SetExModelControl(Kjølevann_trykk,250)"},
         "the input Kjølevann_trykk is 250 bar, outside where water boils with a heat of vaporisation the model "
         "computes: between its triple point (0.00611657 bar) and 220.639 bar, 0.001 bar below its critical point, "
         "where the heat of vaporisation falls to 0. Give a coolant pressure between them."},
    };
    // Only a non-zero code is required here, not -1 as in the other refusal tests. The message is
    // matched by substring.
    for (const Case& c : cases) {
        const Outcome o = Read(c.lines);
        EXPECT_NE(o.code, 0) << c.says;
        EXPECT_NE(o.message.find(c.says), std::string::npos) << o.message;
    }
    std::vector<std::string> at_limit(full.begin(), full.end() - 1);
    // The 250-entry list is accepted. Each edge value that follows is read as its own two-line
    // configuration, so one accepted line cannot affect another. Among them are both coolant
    // pressure limits, the print levels -1 and 2, and a Control entry whose name is not among the
    // plant inputs the refusals list (A3_z).
    EXPECT_EQ(Read(at_limit).code, 0);
    // Names of any kind and values at the edges are taken: a measured
    // flow of the balance kinds, a temperature below 0 C, zero flows, a
    // coolant pressure just below the critical point and the two limits the
    // refusal names, the print level.
    for (const char* line : {"SetExModelControl(Purge_fyrgass,12)", "SetExModelControl(Syngass_temp,-20)",
                             "SetExModelControl(Sekref_oksygen,0)", "SetExModelControl(Kjølevann_trykk,220.6)",
                             "SetExModelControl(Kjølevann_trykk,220.639)", "SetExModelControl(Kjølevann_trykk,0.00611657)",
                             "SetExModelControl(Preref_temp_damp,-10)", "SetExModelControl(Utskriftsnivå,2)",
                             "SetExModelControl(Utskriftsnivå,-1)", "SetExModelControl(Reaktor_C1,0.2)",
                             "SetExModelControl(A3_z,3)", "SetExModelControl(Sekref_argon,1)",
                             "SetExModelControl(Resirk_splitt,99.5)"})
        EXPECT_EQ(Read({"SetExModel(M)", line}).code, 0) << line;
}

// The methanol plant unit's inputs as a whole, once the configuration is
// read: the feed's fractions with the built-in ones they leave sum to 1, the
// loop's pressures fall the way its gas passes them, and each Free entry
// binds an input the chosen model moves. A refusal stands on the unit's
// line and names the inputs with their lines.
TEST_F(OutsideModelStatements, ExModelInputsAsAWhole) {
    // Between the section marks: the unit stands on line 3.
    auto read_whole = [&](std::vector<std::string> text) {
        // Like Read, but through ReadConfiguration, which returns a result instead of throwing.
        // Per the cases, 1 means accepted and 0 refused. The whole-unit checks run once the
        // configuration has been read, and their refusal is printed.
        flowsheet_ = std::make_unique<fs::Flowsheet>();
        flowsheet_->SetStreamTable(&table_);
        ConfigurationLines lines;
        text.insert(text.begin(), {"MarkPreCalc()", "MarkCalc()"});
        text.push_back("MarkPostCalc()");
        for (const std::string& line : text) EXPECT_TRUE(lines.Append(line)) << line;
        test::CaptureStdout out;
        // Stdout is captured only around this call, so printed holds the echo together with any
        // refusal text.
        const int read = ReadConfiguration(*flowsheet_, 0, " ", lines);
        return std::make_pair(read, out.text());
    };
    // The unit with both modes set. Cases without SetExModelMode(Complete_plant) are refused in
    // the messages as the model "of the loop" rather than "of the whole plant".
    const std::vector<std::string> plant = {"SetExModel(M)", "SetExModelMode(MeohModel)",
                                            "SetExModelMode(Complete_plant)"};
    // The example's natural gas (sums to 1).
    const std::vector<std::string> gas = {
        "SetExModelControl(Naturgass_CO,0)",    "SetExModelControl(Naturgass_CO2,0.02)",
        "SetExModelControl(Naturgass_H2,0)",    "SetExModelControl(Naturgass_H2O,0)",
        "SetExModelControl(Naturgass_MeOH,0)",  "SetExModelControl(Naturgass_C1,0.89)",
        "SetExModelControl(Naturgass_N2,0.009)", "SetExModelControl(Naturgass_C2,0.05)",
        "SetExModelControl(Naturgass_C3,0.02)", "SetExModelControl(Naturgass_C4,0.008)",
        "SetExModelControl(Naturgass_C5,0.002)", "SetExModelControl(Naturgass_C6,0.001)"};
    // Copies a and appends b, so plant, gas and example stay unchanged for later cases.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // 15 lines whose twelve natural-gas fractions sum to 1: 0.02 + 0.89 + 0.009 + 0.05 + 0.02 +
    // 0.008 + 0.002 + 0.001.
    const std::vector<std::string> example = with(plant, gas);
    struct Case {
        std::vector<std::string> lines;
        std::string says;  // empty: accepted
    };
    // Compositions: a later Naturgass_C1 counts in place of 0.89, so 0.95 gives 1 - 0.89 + 0.95 =
    // 1.06 and 0.5 gives 0.61. With only C1 at 0.9 given, the four built-in fractions add 0.9793,
    // giving 1.8793. Pressure messages name either the line of the given value or "its default".
    // ReconModel imposes no sum.
    const Case cases[] = {
        {example, ""},
        // Compositions: the fractions given with the built-in ones of the rest.
        {with(example, {"SetExModelControl(Naturgass_C1,0.95)"}),
         "Configuration line 3 refused: the natural gas's mole fractions sum to 1.06, not 1 (within 1e-4): given "
         "Naturgass_CO 0, Naturgass_CO2 0.02"},
        {with(example, {"SetExModelControl(Naturgass_C1,0.5)"}), "the natural gas's mole fractions sum to 0.61, not 1"},
        {with(plant, {"SetExModelControl(Naturgass_C1,0.9)"}),
         "the natural gas's mole fractions sum to 1.8793, not 1 (within 1e-4): given Naturgass_C1 0.9; built in for "
         "the rest Naturgass_CO 0.1845, Naturgass_CO2 0.0897, Naturgass_H2 0.7014, Naturgass_N2 0.0037"},
        {{"SetExModel(M)", "SetExModelControl(Syngass_H2,0.8)"},
         "the synthesis gas's mole fractions sum to 1.0986, not 1"},
        // The loop's inerts are its nitrogen and argon where either is given.
        {{"SetExModel(M)", "SetExModelMode(MeohModel)", "SetExModelControl(Syngass_N2,0.0017)",
          "SetExModelControl(Syngass_Ar,0.002)"},
         ""},
        {{"SetExModel(M)", "SetExModelMode(MeohModel)", "SetExModelControl(Syngass_N2,0.1)"},
         "the synthesis gas's mole fractions sum to 1.0963"},
        // The balances measure their compositions: no sum is imposed.
        {{"SetExModel(M)", "SetExModelMode(ReconModel)", "SetExModelControl(Syngass_H2,0.9)"}, ""},
        // Pressures, given or built in, in the order the gas passes them.
        {with(example, {"SetExModelControl(HPS_trykk,200)"}),
         "HPS_trykk 200 bar (line 18) lies above Reaktor_trykk 82.71 bar (its default): the high-pressure "
         "separator would stand above the reactor that feeds it, and the recycle compressor would expand its gas "
         "back to the reactor. Give HPS_trykk at most Reaktor_trykk."},
        {with(example, {"SetExModelControl(Reaktor_trykk,40)"}),
         "HPS_trykk 82.41 bar (its default) lies above Reaktor_trykk 40 bar (line 18)"},
        {with(example, {"SetExModelControl(Reaktor_trykk,40)", "SetExModelControl(HPS_trykk,39.7)",
                        "SetExModelControl(Kompressor_trykk,40)"}),
         ""},
        {with(example, {"SetExModelControl(Reaktor_trykk,120)"}),
         "Reaktor_trykk 120 bar (line 18) lies above Kompressor_trykk 82.71 bar (its default)"},
        {with(example, {"SetExModelControl(Reaktor_trykk,120)", "SetExModelControl(HPS_trykk,119.7)",
                        "SetExModelControl(Kompressor_trykk,120)"}),
         ""},
        {with(example, {"SetExModelControl(Kompressor_trykk,60)"}),
         "Reaktor_trykk 82.71 bar (its default) lies above Kompressor_trykk 60 bar (line 18): the make-up gas "
         "would rise from the synthesis-gas compressor to the loop through no machine"},
        {with(example, {"SetExModelControl(Sekref_trykk,90)", "SetExModelControl(Primref_trykk,90)",
                        "SetExModelControl(Preref_trykk,95)"}),
         "Sekref_trykk 90 bar (line 18) lies above Kompressor_trykk 82.71 bar (its default): the synthesis-gas "
         "compressor would deliver below its inlet"},
        {with(example, {"SetExModelControl(Primref_trykk,40)"}),
         "Primref_trykk 40 bar (line 18) lies above Preref_trykk 37.2 bar (its default)"},
        {with(example, {"SetExModelControl(LPS_trykk,90)"}), "LPS_trykk 90 bar (line 18) lies above HPS_trykk"},
        // The loop model's loop pressure is Kompressor_trykk.
        {{"SetExModel(M)", "SetExModelControl(HPS_trykk,90)"},
         "HPS_trykk 90 bar (line 4) lies above Kompressor_trykk 82.71 bar (its default)"},
        // Free entries on inputs the chosen model moves.
        {with(example, {"SetExModelControl(Sekref_oksygen,26.5)", "SetExModelFree(20,35,1)"}), ""},
        {with(example, {"SetExModelControl(Resirk_splitt,97)", "SetExModelFree(90,99,1)"}),
         "the Free entry on Resirk_splitt binds an input that the Meoh model (MeohModel) of the whole plant does "
         "not move"},
        {with(example, {"SetExModelControl(Resirk_forhold,3)", "SetExModelFree(2,4,1)"}),
         "the Free entry on Resirk_forhold binds an input"},
        {{"SetExModel(M)", "SetExModelMode(MeohModel)", "SetExModelControl(Resirk_forhold,3)",
          "SetExModelFree(2,4,1)"},
         ""},
        // Every Control entry is one the chosen model reads, at load or
        // through a Free entry bound to it.
        {{"SetExModel(M)", "SetExModelMode(MeohModel)", "SetExModelControl(Kompressor_trykk,100)"},
         "Configuration line 3 refused: Kompressor_trykk (line 5) is an input that the Meoh model (MeohModel) of "
         "the loop does not read: its make-up gas joins the loop at the reactor's inlet pressure, Reaktor_trykk. "
         "Remove the statement, or choose with SetExModelMode the model that reads it"},
        {with(example, {"SetExModelControl(Resirk_forhold,3)"}),
         "Resirk_forhold (line 18) is an input that the Meoh model (MeohModel) of the whole plant does not read: its "
         "recycle is Resirk_mengde."},
        {{"SetExModel(M)", "SetExModelMode(MeohModel)", "SetExModelControl(Kjølevann_temp,240)"},
         "Kjølevann_temp (line 5) is an input that the Meoh model (MeohModel) of the loop does not read: it would "
         "be passed over."},
        {{"SetExModel(M)", "SetExModelMode(ReconModel)", "SetExModelControl(UA,0.75)"},
         "UA (line 5) is an input that the loop balances (ReconModel) does not read"},
        {with(example, {"SetExModelControl(Syngass_CO,0.01)", "SetExModelFree(0,0.02,1)"}), ""},
        {with(example, {"SetExModelControl(my,25)", "SetExModelControl(A3_z,3)"}), ""},
    };
    // An empty says expects a return of 1. Otherwise the return must be 0 and the expected text
    // must appear in what was printed, not in an exception message.
    for (const Case& c : cases) {
        const auto [read, printed] = read_whole(c.lines);
        if (c.says.empty()) {
            // On failure, the last line and everything printed are shown, so the unexpected
            // refusal can be read.
            EXPECT_EQ(read, 1) << c.lines.back() << "\n" << printed;
        } else {
            EXPECT_EQ(read, 0) << c.says;
            // Checks only that the text is present. The echo lines printed before the refusal are
            // not compared.
            EXPECT_NE(printed.find(c.says), std::string::npos) << printed;
        }
    }
}

} // namespace
} // namespace orv::configuration
