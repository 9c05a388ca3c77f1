// The command-line client's printout: how it tells the stream blocks apart
// from their numbers, the fixed decimals of its numbers, and the stream
// names at the head of the process block's rows in a real example.
#include "client/printout.hpp"

#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

using client::BlockKind;
using platform::SafeArray;
using platform::Variant;

// A block of `rows` rows and `columns` columns filled by cell(r, c).
SafeArray Block(std::size_t rows, std::size_t columns, const std::function<double(std::size_t, std::size_t)>& cell) {
    SafeArray a = SafeArray::Matrix(rows, columns);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) a.At(r, c) = Variant(cell(r, c));
    }
    return a;
}

// Two streams of a train: state, a density and mole fractions adding up to 1.
double TrainCell(std::size_t r, std::size_t c) {
    const double state[] = {2.0, 30.0 + r, 40.0, 12.5, 7.5 + r, 25.3};
    return c < 6 ? state[c] : 1.0 / 19.0;
}

// Two streams of a column: state, then component flows adding up to the
// total flow; the 25th column unwritten (here a stale number).
double ColumnCell(std::size_t r, std::size_t c) {
    const double total = 9.5 + r;
    const double state[] = {1.0, 8.0, 90.0, -167.5, total};
    if (c < 5) return state[c];
    if (c < 24) return total / 19.0;
    return 3.25;
}

// A methanol plant's streams (pressure first, not increasing), then its
// results row with the reformer's enthalpy first.
double MethanolStreamCell(std::size_t r, std::size_t c) {
    if (r == 3) return c == 0 ? -3.1e8 : c < 7 ? 100.0 : 0.0;
    const double state[] = {r == 1 ? 34.3 : 82.7, 144.0, 116.0, 10085.0};
    return c < 4 ? state[c] : 1.0 / 7.0;
}

// A reactor profile: positions increasing from the inlet.
double ProfileCell(std::size_t r, std::size_t c) {
    const double row[] = {0.25 * r, 82.7 - 0.01 * r, 166.7 + r, 1.0, 0.04, 0.04, 0.62, 0.01, 0.004, 170.0, 240.9};
    return row[c];
}

TEST(ClientPrintout, TellsTheKindOfAStreamBlockFromItsNumbers) {
    struct Case {
        const char* what;
        SafeArray block;
        bool process;
        BlockKind kind;
    };
    const Case cases[] = {
        {"the process block", Block(2, 25, ColumnCell), true, BlockKind::kFractions},
        {"a train's block", Block(2, 25, TrainCell), false, BlockKind::kFractions},
        {"a column's block", Block(2, 25, ColumnCell), false, BlockKind::kFlows},
        {"a block of empty streams", Block(2, 25, [](std::size_t, std::size_t) { return 0.0; }), false,
         BlockKind::kFractions},
        {"a methanol plant's streams", Block(4, 11, MethanolStreamCell), false, BlockKind::kMethanolStreams},
        {"a reactor profile", Block(6, 11, ProfileCell), false, BlockKind::kReactorProfile},
        {"another shape", Block(3, 7, [](std::size_t r, std::size_t c) { return double(r + c); }), false,
         BlockKind::kOther},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client::ClassifyBlock(c.block, c.block.Rows(), c.process), c.kind) << c.what;
    }
}

TEST(ClientPrintout, NumbersHaveAFixedNumberOfDecimals) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {1.17511e-22, 9, "0.000000000"},   // a trace mole fraction
        {0.0050000001, 9, "0.005000000"},
        {-2.91604, 4, "-2.9160"},
        {-0.00001, 4, "0.0000"},           // no negative zero
        {-0.0, 4, "0.0000"},
        {9000.0, 1, "9000.0"},
        {1.5e-7, -1, "1.5e-07"},           // six significant digits
        {-0.0, -1, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client::NumberText(c.value, c.decimals), c.text) << c.value << " to " << c.decimals;
    }
}

// The rows of the printed table under `heading` (the lines up to the next
// blank line after the column names and units).
std::vector<std::string> PrintedRows(const std::string& out, const std::string& heading, int headerLines) {
    std::vector<std::string> rows;
    const std::size_t at = out.find("\n" + heading);
    if (at == std::string::npos) return rows;
    std::istringstream in(out.substr(at + 1));
    std::string line;
    std::getline(in, line);
    for (int i = 0; i < headerLines; ++i) std::getline(in, line);
    while (std::getline(in, line) && !line.empty()) rows.push_back(line);
    return rows;
}

// An automation object holding the tables of a small optimisation: one free
// temperature, constraints on a flow and a temperature without lower bounds,
// a temperature difference of two streams without an upper bound and a
// methanol plant unit's equality, two history rows, and a process block whose rows go past its named streams
// (as the reduced model's reference flows leave them).
class TablesOfAnOptimisation final : public IOrvFuncs {
public:
    void InData(const Variant&) override {}
    Variant OutData() override { return Numbers({{0.0, 2.0}}); }
    void Calculate() override {}
    void DoCalc(std::int32_t) override {}
    Variant GetX() override { return Texts({{"After-cooler", "temp"}}); }
    Variant GetValuesX() override { return Numbers({{20.0, 50.0, 50.0}}); }
    Variant GetValuesF() override { return Variant(); }
    Variant GetValuesE() override { return Variant(); }
    Variant GetValuesG() override {
        return Numbers(
            {{-9999.0, 39.3843, 40.5}, {-9999.0, 35.444, 60.0}, {3.0, 5.5, 9999.0}, {1050.0, 1050.0, 1050.0}});
    }
    Variant GetF() override { return Variant(); }
    Variant GetE() override { return Variant(); }
    Variant GetG() override {
        return Texts({{"FlowOil", "flow"},
                      {"FlowOil", "temp"},
                      {"Gas       < Oil       ", "temp"},
                      {"Sekref temp", " "}});
    }
    Variant GetError() override { return Numbers({{0.0}, {0.0}, {0.0}}); }
    Variant GetArray(std::int32_t id) override {
        switch (id) {
        case table_id::kProcessStreams:
            // Feed with its state and flow; Drain named and empty; rows 3
            // and 4 empty and named by no statement.
            return Variant(Block(4, 25, [](std::size_t r, std::size_t c) {
                return r == 0 ? (c < 5 ? std::vector<double>{0.0, 30.0, 40.0, -80.5, 100.0}[c] : 0.05) : 0.0;
            }));
        case table_id::kStreamNames: return Texts({{"Feed"}, {"Drain"}});
        case table_id::kHistory:
            // Evaluation, tag, seconds, objective, its quotient, x; the
            // constraints in model units (K) and their quotients.
            return Numbers({{1, -1, 0, -82357.3, 0, 1.08829, 39.7911, 305.666, 5.0, 1067.98, 0, 0, 0, 0},
                            {2, 1, 0, -82400.0, -0.5, 1.09829, 39.70, 306.0, 5.5, 1050.0, -2.5, 33.4, 0.5, -1.8}});
        default: return Variant();
        }
    }

private:
    static Variant Numbers(const std::vector<std::vector<double>>& rows) {
        return Variant(Block(rows.size(), rows[0].size(), [&](std::size_t r, std::size_t c) { return rows[r][c]; }));
    }
    static Variant Texts(const std::vector<std::vector<std::string>>& rows) {
        SafeArray a = SafeArray::Matrix(rows.size(), rows[0].size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c) a.At(r, c) = Variant(rows[r][c]);
        }
        return Variant(std::move(a));
    }
};

// The printed line that starts (after its indent) with `head`.
std::string LineStarting(const std::string& out, const std::string& head) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const std::size_t text = line.find_first_not_of(' ');
        if (text != std::string::npos && line.substr(text).starts_with(head)) return line;
    }
    return "";
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The constraint table prints a bound that is none as "-" and an equality's
// value on both sides; a constraint between two streams is their difference
// in both tables; the history gives each constraint column its statement's
// unit, a temperature in C (a difference of two streams' temperatures as it
// is), a methanol plant result its own; only named streams are listed as
// empty.
TEST(ClientPrintout, OptimisationTablesSpeakTheStatementsUnits) {
    TablesOfAnOptimisation object;
    std::ostringstream printed;
    client::PrintTables(object, printed);
    const std::string out = printed.str();

    EXPECT_EQ(Words(LineStarting(out, "FlowOil                 flow")),
              (std::vector<std::string>{"FlowOil", "flow", "-", "39.3843", "40.5000"}))
        << out;
    EXPECT_EQ(Words(LineStarting(out, "FlowOil                 temp")),
              (std::vector<std::string>{"FlowOil", "temp", "-", "35.4440", "60.0000"}))
        << out;
    EXPECT_EQ(Words(LineStarting(out, "Gas       < Oil")),
              (std::vector<std::string>{"Gas", "<", "Oil", "temp", "3.0000", "5.5000", "-"}))
        << out;
    EXPECT_EQ(Words(LineStarting(out, "Sekref temp")),
              (std::vector<std::string>{"Sekref", "temp", "1050.0000", "1050.0000", "1050.0000"}))
        << out;

    const std::vector<std::string> history = PrintedRows(out, "Iteration history (GetArray 301): 2 evaluations", 0);
    ASSERT_EQ(history.size(), 4u) << out;
    EXPECT_EQ(Words(history[1]),
              (std::vector<std::string>{"s", "per", "hour", "per", "step", "scaled", "ton/h", "C", "C", "C", "ton/h",
                                        "per", "step", "C", "per", "step", "C", "per", "step", "C", "per", "step"}))
        << out;
    EXPECT_EQ(Words(history[2]), (std::vector<std::string>{"1", "-1", "0", "-82357.3", "0", "1.08829", "39.7911",
                                                           "32.516", "5", "1067.98", "0", "0", "0", "0"}))
        << out;
    EXPECT_EQ(Words(history[3]).back(), "-1.8") << out;

    EXPECT_NE(out.find("Without flow and without a known state: Drain\n"), std::string::npos) << out;
}

// Every stream of the three-phase example (with the free water of its
// second separator, which stays empty) is named in the process block: the
// streams that hold something at the head of their rows, the empty one below
// the table.
TEST(ClientPrintoutProgram, TheThreePhaseExampleNamesEveryStream) {
    orv::test::ScopedTempDir dir;
    const std::filesystem::path examples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";
    std::filesystem::copy_file(examples / "fluid" / "FLUID.DEF", dir.path() / "FLUID.DEF");
    const orv::test::ProgramResult r = orv::test::RunProgram(
        {ORV_CLIENT_PROGRAM, "run", (examples / "three-phase-separator.cfg").string(), "--data-dir", "."},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::vector<std::string> rows = PrintedRows(r.out, "Stream block 0, the process (GetArray 0): 6 streams", 2);
    std::set<std::string> heads;
    for (const std::string& row : rows) {
        std::istringstream words(row);
        std::string head;
        words >> head;
        if (head == "Without") {
            // "Without flow and without a known state: A, B"
            std::string names = row.substr(row.find(": ") + 2);
            for (std::size_t comma; (comma = names.find(", ")) != std::string::npos; names.erase(0, comma + 2)) {
                heads.insert(names.substr(0, comma));
            }
            heads.insert(names);
        } else {
            heads.insert(head);
        }
    }
    EXPECT_EQ(heads, (std::set<std::string>{"Feed", "Gas", "Oil", "Water", "Flash-gas", "Stable-oil", "Oil-water"}))
        << r.out;
    // Each stream's 19 mole fractions, printed to 1e-9, add up to 1.
    const std::vector<std::string> fractions =
        PrintedRows(r.out, "Stream block 0, the process (GetArray 0): mole fractions", 1);
    ASSERT_EQ(fractions.size(), 6u) << r.out;
    for (const std::string& row : fractions) {
        std::istringstream words(row);
        std::string head;
        words >> head;
        double sum = 0.0;
        int count = 0;
        for (std::string word; words >> word; ++count) {
            EXPECT_EQ(word.size() - word.find('.'), 10u) << row;
            sum += std::stod(word);
        }
        EXPECT_EQ(count, 19) << row;
        EXPECT_NEAR(sum, 1.0, 19 * 5e-10 + 1e-9) << row;
    }
}

// A value the server does not know prints "-", not the 0 that stands in its
// place: the let-down gas of a valve that leaves its outlet unflashed
// (NOT_TEMPERATURE) has a pressure and an enthalpy but no temperature or
// phase. Once it printed "0.00" C, the stream flags never reaching the
// table.
TEST(ClientPrintoutProgram, AnUnknownTemperaturePrintsAsADash) {
    orv::test::ScopedTempDir dir;
    const std::filesystem::path examples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";
    std::filesystem::copy_file(examples / "fluid" / "FLUID.DEF", dir.path() / "FLUID.DEF");
    std::ofstream(dir.path() / "let-down.cfg")
        << "SetFeed(Well,Feed)\n"
           "SetFeedStateControl(1,0,1,60,1,40,0,0)\n"
           "SetFeedCompControl(MOL,19,0,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,0.7,0.7,0.6,0.4,0.35,0.3)\n"
           "SetFeedFlowControl(WEIGHT,100)\n"
           "SetValve(Choke,Feed,Let-down)\n"
           "SetValveControl(30)\n"
           "SetValveMode(NOT_TEMPERATURE)\n"
           "MarkPreCalc()\nMarkCalc()\nMarkPostCalc()\n";
    const orv::test::ProgramResult r = orv::test::RunProgram(
        {ORV_CLIENT_PROGRAM, "run", "let-down.cfg", "--data-dir", "."},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::vector<std::string> rows = PrintedRows(r.out, "Stream block 0, the process (GetArray 0): 2 streams", 2);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    const std::vector<std::string> feed = Words(rows[0]);
    const std::vector<std::string> let_down = Words(rows[1]);
    ASSERT_GE(feed.size(), 6u) << r.out;
    ASSERT_GE(let_down.size(), 6u) << r.out;
    EXPECT_EQ(feed[0], "Feed");
    EXPECT_EQ(feed[3], "40.00");
    EXPECT_EQ(let_down[0], "Let-down");
    EXPECT_EQ(let_down[1], "-");         // phase
    EXPECT_EQ(let_down[2], "30.0000");   // pressure
    EXPECT_EQ(let_down[3], "-");         // temperature
    EXPECT_EQ(let_down[4], feed[4]);     // the enthalpy kept through the valve
    EXPECT_EQ(let_down[5], "100.0000");  // flow
}

} // namespace
} // namespace orv::server::test
