// Conversions between the client's arrays and the automation object's
// tables: reading the configuration lines, and the name and number arrays
// the getters return.
#include "server/array_conversion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using orv::configuration::ConfigurationLines;
using orv::platform::ArrayBound;
using orv::platform::SafeArray;
using orv::platform::Variant;
using orv::platform::VarType;
using orv::server::LineListResult;
using orv::server::NameSlot;

// A one-dimensional client array of the given cells.
Variant ClientArray(const std::vector<Variant>& cells, std::int32_t lowerBound = 0) {
    SafeArray array = SafeArray::Vector(cells.size(), lowerBound);
    for (std::size_t i = 0; i < cells.size(); ++i) array.Cells()[i] = cells[i];
    return Variant(std::move(array));
}

std::vector<Variant> Texts(const std::vector<std::string>& texts) {
    std::vector<Variant> cells;
    for (const auto& t : texts) cells.emplace_back(t);
    return cells;
}

std::vector<std::string> Numbered(int n) {
    std::vector<std::string> texts;
    for (int i = 0; i < n; ++i) texts.push_back("L" + std::to_string(i));
    return texts;
}

struct LineCase {
    const char* name;
    Variant input;
    bool valid;
    std::vector<std::string> stored;
    int cut = -1;  // the line noted as cutting the list: EOF inside other text
};

TEST(ReadConfigurationLines, StoresUpToEofAndRefusesWhatItCannotHold) {
    const std::string longest(ConfigurationLines::kMaxLineLength, 'x');
    const std::vector<LineCase> cases = {
        {"EOF ends the list and is not stored", ClientArray(Texts({"A", "B", "EOF", "C"})), true,
         {"A", "B"}},
        {"EOF inside other text ends it too, noted as a cut", ClientArray(Texts({"A", "SetValve(GEOFF,x,y)", "C"})),
         true, {"A"}, 1},
        {"a comment holding EOF is a cut", ClientArray(Texts({"A", "EOF // end", "C"})), true, {"A"}, 1},
        {"blanks around EOF are no cut", ClientArray(Texts({"A", " EOF\r", "C"})), true, {"A"}},
        {"EOF first gives an empty list", ClientArray(Texts({"EOF", "A"})), true, {}},
        {"only the first apostrophe becomes a blank", ClientArray(Texts({"it's 'x'", "EOF"})),
         true, {"it s 'x'"}},
        {"a short array without EOF stores what it has", ClientArray(Texts({"A", "B"})), true,
         {"A", "B"}},
        {"lower bound and dimensions are not examined",
         ClientArray(Texts({"A", "EOF"}), 1), true, {"A"}},
        {"a line of the longest length is kept", ClientArray(Texts({longest})), true, {longest}},
        {"elements after EOF are never read", ClientArray({Variant("A"), Variant("EOF"), Variant(1.0)}),
         true, {"A"}},
        // a longer line would be cut or overrun its slot: the list is refused instead
        {"a line that is too long", ClientArray(Texts({"A", longest + "y", "EOF"})), false, {}},
        {"an element that is not a text", ClientArray({Variant("A"), Variant(2.0)}), false, {}},
        {"an empty element", ClientArray({Variant("A"), Variant()}), false, {}},
        {"an input that is not an array", Variant("A"), false, {}},
        {"an empty input", Variant(), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigurationLines lines;
        ASSERT_TRUE(lines.Append("stale"));
        const LineListResult result = orv::server::ReadConfigurationLines(lines, c.input);
        EXPECT_EQ(result.valid, c.valid);
        EXPECT_EQ(result.message.empty(), c.valid);
        EXPECT_EQ(lines.last_index, static_cast<int>(c.stored.size()) - 1);
        ASSERT_GE(lines.lines.size(), c.stored.size());
        for (std::size_t i = 0; i < c.stored.size(); ++i) EXPECT_EQ(lines.lines[i], c.stored[i]);
        EXPECT_EQ(lines.cut_index, c.cut);
    }
}

// 1500 lines are held; a line after them ends the list (EOF) or the list
// is refused, naming the limit, however many lines follow.
TEST(ReadConfigurationLines, TakesAtMost1500Lines) {
    for (const int sent : {1500, 1501, 200000}) {
        SCOPED_TRACE(sent);
        for (const bool endsWithEof : {true, false}) {
            ConfigurationLines lines;
            auto texts = Numbered(sent);
            if (endsWithEof) texts.push_back("EOF");
            const auto result = orv::server::ReadConfigurationLines(lines, ClientArray(Texts(texts)));
            if (sent == 1500) {
                EXPECT_TRUE(result.valid);
                ASSERT_EQ(lines.last_index, 1499);
                EXPECT_EQ(lines.lines[1499], "L1499");
            } else {
                EXPECT_FALSE(result.valid);
                EXPECT_EQ(lines.last_index, -1);
                EXPECT_EQ(result.message.rfind("Configuration line 1501 refused: a configuration holds at most "
                                               "1500 lines.",
                                               0),
                          0u)
                    << result.message;
            }
        }
    }
}

// Expected content of a fixed-row number array: the first cells in storage
// order are numbers, every other cell " ".
struct NumberCase {
    const char* name;
    std::vector<double> table;
    int rows;
    int columns;
    bool longForm;
    std::size_t expectedColumns;
    std::vector<double> sent;  // rows below min(R, fixed) column by column
};

std::vector<double> Ramp(int rows, int columns) {
    std::vector<double> t;
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) t.push_back(1000.0 * c + r);
    return t;
}

TEST(MarshalDoublesToVariantArray, FixedRowsWithLimitsAndSpareCells) {
    const double above = std::nextafter(1e10, 2e10);
    const double below = std::nextafter(-1e10, -2e10);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    std::vector<double> cut;  // 600 x 2 cut to 500 x 2, column 1 read at 600 + r
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 500; ++r) cut.push_back(1000.0 * c + r);

    const std::vector<NumberCase> cases = {
        {"3 rows in the 50-row form", {1.5, -2.0, 3.0}, 3, 1, false, 1, {1.5, -2.0, 3.0}},
        {"plus and minus 1e10 kept, the next doubles, NaN and infinity sent as 0",
         {1e10, -1e10, above, below, nan, inf, -inf}, 7, 1, false, 1,
         {1e10, -1e10, 0.0, 0.0, 0.0, 0.0, 0.0}},
        {"600 rows cut to 500", Ramp(600, 2), 600, 2, true, 2, cut},
        {"60 rows cut to 50", Ramp(60, 3), 60, 3, false, 3,
         [] {
             std::vector<double> v;
             for (int c = 0; c < 3; ++c)
                 for (int r = 0; r < 50; ++r) v.push_back(1000.0 * c + r);
             return v;
         }()},
        {"0 rows give spare cells only", {}, 0, 3, false, 3, {}},
        {"negative counts read as 0", {1.0}, -4, -1, false, 0, {}},
        {"columns beyond the table are left out", {1, 2, 3, 4, 5}, 2, 4, false, 2, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Variant result("previous");
        if (c.longForm) {
            orv::server::MarshalDoublesToVariantArray500(result, c.table, c.rows, c.columns);
        } else {
            orv::server::MarshalDoublesToVariantArray(result, c.table, c.rows, c.columns);
        }
        ASSERT_EQ(result.Type(), VarType::ArrayOfVariant);
        const SafeArray& a = result.AsArray();
        const std::size_t fixed = c.longForm ? 500 : 50;
        ASSERT_EQ(a.Dimensions(), 2u);
        EXPECT_EQ(a.Bound(0), (ArrayBound{fixed, 0}));
        EXPECT_EQ(a.Bound(1), (ArrayBound{c.expectedColumns, 0}));
        const std::size_t filled = c.expectedColumns ? c.sent.size() / c.expectedColumns : 0;
        for (std::size_t col = 0; col < a.Columns(); ++col) {
            for (std::size_t r = 0; r < fixed; ++r) {
                const Variant& cell = a.At(r, col);
                if (r < filled) {
                    ASSERT_EQ(cell.Type(), VarType::R8) << r << "," << col;
                    EXPECT_EQ(cell.AsDouble(), c.sent[col * filled + r]) << r << "," << col;
                } else {
                    ASSERT_EQ(cell.Type(), VarType::BSTR) << r << "," << col;
                    EXPECT_EQ(cell.AsString(), " ");
                }
            }
        }
    }
}

NameSlot Slot(const std::string& text) {
    NameSlot slot{};
    std::copy(text.begin(), text.end(), slot.begin());
    return slot;
}

TEST(MarshalStringsToVariantArray, NamesUpToTheirZeroColumnByColumn) {
    std::vector<NameSlot> table = {Slot("P1"), Slot("Q2  "), Slot("bar"), Slot("")};
    table[0][3] = 'z';  // after the terminator: never sent
    Variant result(1.0);
    orv::server::MarshalStringsToVariantArray(result, table, 2, 2);
    const SafeArray& a = result.AsArray();
    ASSERT_EQ(a.Rows(), 2u);
    ASSERT_EQ(a.Columns(), 2u);
    EXPECT_EQ(a.At(0, 0).AsString(), "P1");
    EXPECT_EQ(a.At(1, 0).AsString(), "Q2  ");  // trailing blanks stay
    EXPECT_EQ(a.At(0, 1).AsString(), "bar");
    EXPECT_EQ(a.At(1, 1).AsString(), "");

    // 3 rows of 2 columns need 6 slots: only the column that lies in the table is sent
    orv::server::MarshalStringsToVariantArray(result, table, 3, 2);
    EXPECT_EQ(result.AsArray().Columns(), 1u);
    EXPECT_EQ(result.AsArray().At(2, 0).AsString(), "bar");

    orv::server::MarshalStringsToVariantArray(result, table, 0, 2);
    EXPECT_EQ(result.AsArray().Rows(), 0u);
    EXPECT_EQ(result.AsArray().Size(), 0u);
}

TEST(MarshalDoublesTo2x2Array, FourValuesInStorageOrderUnaltered) {
    Variant result;
    orv::server::MarshalDoublesTo2x2Array(result, {-1001.0, 2e12, 3.0, 4.0});
    const SafeArray& a = result.AsArray();
    EXPECT_EQ(a.At(0, 0).AsDouble(), -1001.0);
    EXPECT_EQ(a.At(1, 0).AsDouble(), 2e12);  // no limit here
    EXPECT_EQ(a.At(0, 1).AsDouble(), 3.0);
    EXPECT_EQ(a.At(1, 1).AsDouble(), 4.0);
}

} // namespace
