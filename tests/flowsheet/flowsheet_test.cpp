// The flowsheet object: unit table, stream names, marks and the dispatch by
// unit type code.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/flow_unit.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet {
namespace {

// Expects the call to throw orv::FatalError with the code and a message
// that contains the text.
template <class Call>
void ExpectFatal(Call&& call, int code, const std::string& text) {
    // The call must throw; if it returns, ADD_FAILURE records a failure but the test goes on. Only
    // orv::FatalError is caught, so any other exception escapes and fails the test.
    try {
        call();
        ADD_FAILURE() << "no error; expected: " << text;
    } catch (const orv::FatalError& e) {
        EXPECT_EQ(e.code(), code);
        EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
}

TEST(Flowsheet, NewFlowsheetIsEmpty) {
    Flowsheet f;
    // Its own flow-specification part exists from the start, with no role.
    EXPECT_EQ(f.FlowPart().constraint_kind, 0);
    EXPECT_EQ(f.FlowPart().optimise_kind, 0);
    EXPECT_EQ(f.FlowPart().component_count, 0);
    EXPECT_EQ(f.LastUnitIndex(), -1);
    EXPECT_EQ(f.UnitCount(), 0);
    EXPECT_EQ(f.StreamNameCount(), 0);
    // Unset stream-name slots read back as a single space, and indices 0 to 4999 are valid on an
    // empty flowsheet.
    for (int n : {0, 1, 500, 4999}) EXPECT_EQ(f.StreamName(n), " ") << n;
    EXPECT_EQ(f.stream_table(), nullptr);
}

TEST(Flowsheet, FindOrAddStreamIsExactAndCaseSensitive) {
    Flowsheet f;
    // Numbering starts at 1, and a known name returns its old index without adding an entry.
    // Lookup is exact, so "s1" and "S1 " (trailing space) become new entries 2 and 3.
    EXPECT_EQ(f.FindOrAddStream("S1"), 1);
    EXPECT_EQ(f.FindOrAddStream("S1"), 1);
    EXPECT_EQ(f.StreamNameCount(), 1);
    EXPECT_EQ(f.FindOrAddStream("s1"), 2);
    EXPECT_EQ(f.FindOrAddStream("S1 "), 3);
    EXPECT_EQ(f.StreamName(2), "s1");
    // Slot 4 was never filled, so it still reads as a single space.
    EXPECT_EQ(f.StreamName(4), " ");
}

TEST(Flowsheet, StreamNameLimits) {
    test::CaptureStdout out;
    Flowsheet f;
    // 79 characters is the longest accepted name; at 80 the call throws code -1 and the count
    // stays at 1.
    const std::string longest(79, 'x');
    EXPECT_EQ(f.FindOrAddStream(longest), 1);
    ExpectFatal([&] { f.FindOrAddStream(std::string(80, 'y')); }, -1, "longer than 79");
    EXPECT_EQ(f.StreamNameCount(), 1);

    // Names S2 to S4999 fill indices 2 to 4999, bringing the count to the 4999-name limit.
    for (int n = 2; n <= 4999; ++n) f.FindOrAddStream("S" + std::to_string(n));
    EXPECT_EQ(f.StreamNameCount(), 4999);
    EXPECT_EQ(f.FindOrAddStream("S4999"), 4999);  // known names are still found
    ExpectFatal([&] { f.FindOrAddStream("one_too_many"); }, -1, "Too many stream names");
    EXPECT_EQ(f.StreamNameCount(), 4999);
    // 4999 is the highest readable index, so 5000 throws even though reading an unset slot is
    // otherwise allowed.
    ExpectFatal([&] { f.StreamName(5000); }, -1, "outside the stream-name table");
}

TEST(Flowsheet, UnitTableCapacityIsTestedAtEveryCreation) {
    test::CaptureStdout out;
    Flowsheet f;
    // The 499 valves take indices 0 to 498, leaving one slot in the 500-entry table.
    for (int i = 0; i < 499; ++i) f.AddUnit("U" + std::to_string(i), unit_type::kValve);
    // One statement may create two units: the first fills the table, the
    // second is refused instead of writing past it.
    UnitEntry& last = f.AddUnit("E1", unit_type::kCounterExchanger);
    // LastUnitIndex is UnitCount minus one: 500 units give 499, an empty table gives -1.
    EXPECT_EQ(f.LastUnitIndex(), 499);
    // The refused unit throws code -1 with this exact message, and the count stays at 500.
    ExpectFatal([&] { f.AddUnit("E1", unit_type::kCounterExchanger); }, -1,
                "\n\n For mange prosess enheter.\n Velg større CONFIG_SIZE. \n");
    EXPECT_EQ(f.UnitCount(), 500);
    // The reference taken before the refused add still names entry 499, so a failed add does not
    // move existing entries.
    EXPECT_EQ(&f.Unit(499), &last);  // entries never move
    // The five codes of a new entry are expected to sum to zero.
    EXPECT_EQ(last.free_code + last.further_code + last.lock_code + last.constraint_code +
                  last.optimisation_code,
              0);
    // Both ends are checked: 500 is past the last entry and -1 is before the first.
    ExpectFatal([&] { f.Unit(500); }, -1, "outside the unit table");
    ExpectFatal([&] { f.Unit(-1); }, -1, "outside the unit table");
}

TEST(Flowsheet, UnitNamesMustFitTheirField) {
    test::CaptureStdout out;
    Flowsheet f;
    // The 79-character name is stored whole, with no trimming.
    EXPECT_EQ(f.AddUnit(std::string(79, 'v'), unit_type::kValve).name.size(), 79u);
    ExpectFatal([&] { f.AddUnit(std::string(80, 'v'), unit_type::kValve); }, -1, "longer than 79");
    EXPECT_EQ(f.UnitCount(), 1);
}

// Duplicate unit names are accepted, and FindUnit returns the first match: V1 gives 0, not the
// mixer at 2. A case-different miss throws code 9001 and also prints the error to stdout.
TEST(Flowsheet, FindUnitOrError9001) {
    test::CaptureStdout out;
    Flowsheet f;
    f.AddUnit("V1", unit_type::kValve);
    f.AddUnit("C1", unit_type::kCooler);
    f.AddUnit("V1", unit_type::kMixer);
    EXPECT_EQ(f.FindUnit("V1"), 0);
    EXPECT_EQ(f.FindUnit("C1"), 1);
    ExpectFatal([&] { f.FindUnit("v1"); }, 9001, "\n\n ERROR Model 9001                   v1");
    EXPECT_NE(out.text().find("ERROR Model 9001"), std::string::npos);
}

// Each mark stores UnitCount at the moment it is called: 5 units before MarkPreCalc gives 5. An
// unset PostCalcMark follows the current count, 9 and then 10.
TEST(Flowsheet, MarksHoldTheUnitCountAndDefaultToIt) {
    Flowsheet f;
    for (int i = 0; i < 5; ++i) f.AddUnit("U" + std::to_string(i), unit_type::kValve);
    f.MarkPreCalc();
    for (int i = 5; i < 8; ++i) f.AddUnit("U" + std::to_string(i), unit_type::kValve);
    f.MarkCalc();
    f.AddUnit("U8", unit_type::kValve);
    EXPECT_EQ(f.PreCalcMark(), 5);   // units 0 to 4 form the first section
    EXPECT_EQ(f.CalcMark(), 8);
    EXPECT_EQ(f.PostCalcMark(), 9);  // not set: every unit is calculated
    f.AddUnit("U9", unit_type::kValve);
    EXPECT_EQ(f.PostCalcMark(), 10);
}

// Calls recorded by the registered test operations.
std::vector<std::string>& Calls() {
    // Function-local static shared by every test in this file; SetUp clears it before each
    // Dispatch test.
    static std::vector<std::string> calls;
    return calls;
}

// Records the unit's name and the flowsheet's unit count, so tests can see which flowsheet was
// passed in. Setting -5 shows the status reaches the caller.
void RecordCalc(Flowsheet& flowsheet, UnitEntry& unit, int& status) {
    Calls().push_back("calc " + unit.name + " of " + std::to_string(flowsheet.UnitCount()));
    status = -5;
}
// The "print" and "file" prefixes tell the two writers apart in captured output.
void RecordPrint(const UnitEntry& unit, std::ostream& out) { out << "print " << unit.name << "\n"; }
void RecordPrintFile(const UnitEntry& unit, std::ostream& out) { out << "file " << unit.name << "\n"; }

// Registers test operations for the two compressor kinds and restores the
// table afterwards.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        Calls().clear();
        // RegisterUnitKind returns the operations it replaces; they are kept so TearDown can put
        // them back.
        saved_compressor_ = RegisterUnitKind(unit_type::kCompressor,
                                             {&RecordCalc, &RecordPrint, &RecordPrintFile});
        // No file writer here, so PrintUnitFile on K44 must write nothing.
        saved_simple_ = RegisterUnitKind(unit_type::kSimpleCompressor, {&RecordCalc, &RecordPrint, nullptr});
        f_.AddUnit("K6", unit_type::kCompressor);
        f_.AddUnit("K44", unit_type::kSimpleCompressor);
        // 19 is not a unit type code, so X19 (index 2) has no registered kind.
        f_.AddUnit("X19", 19);
        f_.AddUnit("V7", unit_type::kValve);
    }
    // The registration is made through a free function and is not tied to f_, so it is undone here
    // to keep later tests unaffected.
    void TearDown() override {
        RegisterUnitKind(unit_type::kCompressor, saved_compressor_);
        RegisterUnitKind(unit_type::kSimpleCompressor, saved_simple_);
    }

    Flowsheet f_;
    UnitKindOps saved_compressor_;
    UnitKindOps saved_simple_;
};

TEST_F(Dispatch, CalculatesByTypeCodeAndPassesTheStatus) {
    int status = 0;
    f_.CalculateUnit(0, &status);
    EXPECT_EQ(status, -5);
    // A null status is accepted and the operation still runs; "of 4" is the four units added in
    // SetUp.
    f_.CalculateUnit(1, nullptr);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0], "calc K6 of 4");
    EXPECT_EQ(Calls()[1], "calc K44 of 4");
}

TEST_F(Dispatch, CodeWithoutUnitKindIsSkipped) {
    test::CaptureStdout out;
    int status = 0;
    // A code with no kind is skipped silently: no call, status unchanged and no output on either
    // stream.
    f_.CalculateUnit(2, &status);
    f_.PrintUnit(2, 19);
    std::ostringstream file;
    f_.PrintUnitFile(file, 2, 19);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(file.str(), "");
}

TEST_F(Dispatch, UnitKindNotBuiltIsAnError) {
    // The valve stands for a kind without operations, whether built or not.
    const UnitKindOps saved_valve = RegisterUnitKind(unit_type::kValve, {});
    test::CaptureStdout out;
    int status = 0;
    // The error names the unit, its code and its class name. Index 4 is one past the four units,
    // so that call throws a range error instead.
    ExpectFatal([&] { f_.CalculateUnit(3, &status); }, -1, "V7 is of kind 7 (Valve)");
    ExpectFatal([&] { f_.PrintUnit(3, unit_type::kValve); }, -1, "Valve");
    ExpectFatal([&] { f_.CalculateUnit(4, &status); }, -1, "outside the unit table");
    RegisterUnitKind(unit_type::kValve, saved_valve);
}

TEST_F(Dispatch, PrintsOnlyUnitsOfTheGivenType) {
    test::CaptureStdout out;
    // PrintUnit writes only when the unit's code equals the given type, and output follows call
    // order.
    f_.PrintUnit(1, unit_type::kCompressor);  // code 44 is not type 6
    f_.PrintUnit(0, unit_type::kSimpleCompressor);
    f_.PrintUnit(3, unit_type::kCompressor);  // a valve asked as a compressor: nothing
    EXPECT_EQ(out.text(), "");
    f_.PrintUnit(1, unit_type::kSimpleCompressor);
    f_.PrintUnit(0, unit_type::kCompressor);
    EXPECT_EQ(out.text(), "print K44\nprint K6\n");

    std::ostringstream file;
    f_.PrintUnitFile(file, 0, unit_type::kCompressor);
    f_.PrintUnitFile(file, 1, unit_type::kSimpleCompressor);  // registered without file lines
    EXPECT_EQ(file.str(), "file K6\n");
}

TEST(UnitKinds, CodesAndRegistration) {
    // Gaps around 19 to 22, 27 to 40 and past 44 are rejected, as are 0 and negative codes.
    for (int code : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 23, 24, 25, 26, 41, 42, 43, 44}) {
        EXPECT_TRUE(IsUnitTypeCode(code)) << code;
    }
    for (int code : {0, 19, 20, 22, 27, 40, 45, -1}) EXPECT_FALSE(IsUnitTypeCode(code)) << code;
    // The simple compressor shares the class name "Compressor". An unknown code has no name, and
    // registering it throws std::invalid_argument.
    EXPECT_STREQ(UnitClassName(unit_type::kSimpleCompressor), "Compressor");
    EXPECT_STREQ(UnitClassName(unit_type::kReCompTrain), "ReCompTrain");
    EXPECT_EQ(UnitClassName(19), nullptr);
    EXPECT_THROW(RegisterUnitKind(19, {}), std::invalid_argument);
}

// Counts its own destructions through the referenced counter so the test can see when objects are
// released.
struct Counted {
    explicit Counted(int& destroyed) : destroyed_(destroyed) {}
    ~Counted() { ++destroyed_; }
    int& destroyed_;
};

// Moving hands ownership to the new pointer, and the empty and moved-from pointers release
// nothing, so leaving the scope destroys the object exactly once.
TEST(UnitKinds, UnitObjectsAreReleasedWithTheirOwner) {
    int destroyed = 0;
    {
        UnitPtr<Counted> unit = MakeUnit<Counted>(destroyed);
        UnitPtr<Counted> empty;
        UnitPtr<Counted> moved = std::move(unit);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

} // namespace
} // namespace orv::flowsheet
