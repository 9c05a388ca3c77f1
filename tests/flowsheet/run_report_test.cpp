// The run report and the result export of the process model over a small
// flowsheet: four streams, a recycle-compressor train, a compressor, a
// simple compressor, a column and a methanol plant unit, each of a test kind
// that gives what the report and the export read of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "configuration/configuration_lines.hpp"
#include "configuration/load.hpp"
#include "flowsheet/process_model.hpp"
#include "flowsheet/result_export.hpp"
#include "flowsheet/run_report.hpp"
#include "properties/characterisation.hpp"
#include "support/load_statements.hpp"
#include "support/capture_stdout.hpp"
#include "test_units.hpp"

namespace orv::flowsheet {
namespace {

using orv::test::LoadStatements;

using test_units::MakeStream;
using test_units::ScopedKind;

std::string ReadExpected(const std::string& name) {
    std::ifstream in(std::string(ORV_TEST_DATA_DIR) + "/flowsheet/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Text(const NameField& field) { return std::string(field.data()); }

// Every test kind's state, reached from the plain function pointers.
struct Kinds {
    StreamTable train_table;
    StreamTable column_table;
    std::vector<std::string> methanol_reports;  // "channel iteration" of each report-file call
};
Kinds* kinds = nullptr;

void NoCalc(Flowsheet&, UnitEntry&, int&) {}
void Line(const UnitEntry& unit, std::ostream& out) { out << "  [" << unit.name << " console line]\n"; }
void FileLine(const UnitEntry& unit, std::ostream& out) { out << "  [" << unit.name << " file line]\n"; }

CompressorResults TrainResults(const UnitEntry& unit) {
    CompressorResults r;
    r.mode = 3;
    const double base = unit.name == "T-100" ? 100.0 : 900.0;
    for (int k = 0; k < 9; ++k) r.values.push_back(base + k);
    const char* names[] = {"Turtall", "Resirk", "Resirkstrøm", "Ved surge", "Strøm",
                           "Null løft", "Løft", "Løft surge", "Effekt"};
    const char* units[] = {"rpm", "%", "ton/h", "ton/h", "ton/h", "ton/h", "J/kg", "J/kg", "kW"};
    for (int k = 0; k < 9; ++k) r.names.emplace_back(names[k], units[k]);
    return r;
}
CompressorResults CompressorValues(const UnitEntry& unit) {
    CompressorResults r;
    r.mode = unit.type_code == unit_type::kSimpleCompressor ? 6 : 3;
    const double base = unit.name == "K-200" ? 200.0 : unit.name == "K-300" ? 300.0 : 990.0;
    for (int k = 0; k < 9; ++k) r.values.push_back(base + k);
    return r;
}

// Trains keep no converged flag; their change is absolute.
SubFlowsheetView TrainView(const UnitEntry&) { return {&kinds->train_table, 1, 4, 2.5e-3, {}, 0.0, 0}; }
SubFlowsheetView ColumnView(const UnitEntry&) { return {&kinds->column_table, 1, 7, 3.0e-5, {}, 0.0, 0}; }

std::vector<UnitStreamBlock> MethanolBlocks(const UnitEntry& unit) {
    UnitStreamBlock streams;
    streams.name = unit.name;
    streams.rows = 2;
    streams.columns = 11;
    streams.flag_columns = 5;
    streams.flags.assign(10, 1);
    for (int k = 0; k < 22; ++k) streams.values.push_back(1000.0 + k);
    streams.balance = 0.25;
    UnitStreamBlock profile;
    profile.name = "Reaktor";
    profile.rows = 3;
    profile.columns = 11;
    profile.flag_columns = 11;
    profile.flags.assign(33, 1);
    for (int k = 0; k < 33; ++k) profile.values.push_back(2000.0 + k);
    return {streams, profile};
}
void MethanolConsole(const UnitEntry& unit) { std::cout << "\n  [" << unit.name << " methanol print]"; }
void MethanolFile(const UnitEntry&, int channel, int iteration) {
    kinds->methanol_reports.push_back(std::to_string(channel) + " " + std::to_string(iteration));
}

class ReportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        kinds = &kinds_;
        // A characterisation without components: the density model gives
        // the ideal gas of its fallback.
        properties::reset_characterisation();
        properties::characterisation_state().characterised = 1;
        properties::characterisation_state().component_count = 0;
        orv::test::CaptureStdout echo;
        configuration::ConfigurationLines lines;
        lines.Append("SetModelIteration(20,0.0001,Gass_ut)");
        ASSERT_EQ(LoadStatements(model_, 0, " ", lines, methanol_constants_), 1);
        Flowsheet& fs = *model_.flowsheet();
        StreamTable& t = model_.stream_table();

        fs.FindOrAddStream("Væske");
        fs.FindOrAddStream("Blanding");
        fs.FindOrAddStream("Tom");
        MakeStream(10.0, 300.0, -120.5, kVapor, {0, 0, 0, 60.0, 40.0}).Store(t, 1);
        MakeStream(20.0, 350.5, -300.0, kLiquid, {10.0}).Store(t, 2);
        Stream mixed = MakeStream(15.0, 320.0, 0.0, kMixed, {5.0, 0, 0, 3.0});
        mixed.enthalpy_known = 0;
        mixed.Store(t, 3);
        Stream unknown;
        unknown.Load(t, 4);  // never written: unknown, and the count reaches 4

        MakeStream(40.0, 310.0, -10.0, kVapor, {0, 0, 0, 8.0}).Store(kinds_.train_table, 1);
        MakeStream(41.0, 311.0, -11.0, kVapor, {0, 0, 0, 9.0}).Store(kinds_.train_table, 2);
        MakeStream(5.0, 400.0, 50.0, kLiquid, {1.0, 2.0}).Store(kinds_.column_table, 1);
        Stream top = MakeStream(4.0, 280.0, 0.0, kVapor, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7.0});
        top.temperature_known = 0;
        top.Store(kinds_.column_table, 2);

        fs.MarkPreCalc();  // the five units form the loop section
        fs.AddUnit("T-100", unit_type::kReCompTrain);
        fs.AddUnit("K-200", unit_type::kCompressor);
        fs.AddUnit("K-300", unit_type::kSimpleCompressor);
        fs.AddUnit("C-400", unit_type::kColumn);
        fs.AddUnit("M-500", unit_type::kExModel);
        fs.MarkCalc();
        fs.MarkPostCalc();
        fs.AddUnit("T-999", unit_type::kReCompTrain);
        fs.AddUnit("K-998", unit_type::kCompressor);

        model_.converged = 1;
        model_.passes = 12;
        model_.relative_change = 5.3e-5;
        model_.elapsed_seconds = 42;
        model_.iteration = 3;
        model_.methanol_channel = 17;
    }
    void TearDown() override {
        properties::reset_characterisation();
        kinds = nullptr;
    }

    std::array<double, kMethanolConstantCount> methanol_constants_{};
    Kinds kinds_;
    ModelKindOps train_ops_ = [] {
        ModelKindOps o;
        o.sub_flowsheet = &TrainView;
        o.compressor_results = &TrainResults;
        return o;
    }();
    ModelKindOps compressor_ops_ = [] {
        ModelKindOps o;
        o.compressor_results = &CompressorValues;
        return o;
    }();
    ModelKindOps column_ops_ = [] {
        ModelKindOps o;
        o.sub_flowsheet = &ColumnView;
        return o;
    }();
    ModelKindOps methanol_ops_ = [] {
        ModelKindOps o;
        o.stream_blocks = &MethanolBlocks;
        o.print_report = &MethanolConsole;
        o.print_report_file = &MethanolFile;
        return o;
    }();
    ScopedKind train_{unit_type::kReCompTrain, {&NoCalc, &Line, &FileLine}, train_ops_};
    ScopedKind compressor_{unit_type::kCompressor, {&NoCalc, &Line, &FileLine}, compressor_ops_};
    ScopedKind simple_{unit_type::kSimpleCompressor, {&NoCalc, &Line, &FileLine}, compressor_ops_};
    ScopedKind column_{unit_type::kColumn, {&NoCalc, &Line, &FileLine}, column_ops_};
    ScopedKind methanol_{unit_type::kExModel, {&NoCalc, nullptr, nullptr}, methanol_ops_};
    ProcessModel model_;
};

TEST_F(ReportFixture, ConsoleAndFileReportsMatchTheExpectedText) {
    model_.SetPrintMode(1);
    std::string console;
    {
        orv::test::CaptureStdout out;
        model_.PrintReport();
        console = out.text();
    }
    EXPECT_EQ(console, ReadExpected("run_report_console.txt"));

    std::ostringstream file;
    model_.SetReport(1, &file, 17);
    model_.PrintReportFile();
    EXPECT_EQ(file.str(), ReadExpected("run_report_file.txt"));
    EXPECT_EQ(kinds_.methanol_reports, std::vector<std::string>{"17 3"});

    // Switched off, neither report writes.
    model_.SetPrintMode(0);
    model_.SetReport(0, &file, 17);
    orv::test::CaptureStdout quiet;
    model_.PrintReport();
    model_.PrintReportFile();
    EXPECT_EQ(quiet.text(), "");
    EXPECT_EQ(file.str(), ReadExpected("run_report_file.txt"));
}

TEST_F(ReportFixture, ExternalModelReportsOnlyTheStatus) {
    model_.flowsheet()->Settings().ModelMode = model_mode::kExternal;
    model_.SetPrintMode(1);
    orv::test::CaptureStdout out;
    model_.PrintReport();
    EXPECT_EQ(out.text(), "\n\n\nSTATUS\nRegnetid sekunder         42\n  [M-500 methanol print]\n\n\n\n\n\n");
}

TEST_F(ReportFixture, StreamNamesAreExportedWithBlanksForUnderscores) {
    std::array<NameField, 10> names{};
    int count = 0;
    model_.GetStreamNames(count, names);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(Text(names[0]), "Gass ut");
    EXPECT_EQ(Text(names[1]), "Væske");
    EXPECT_EQ(Text(names[3]), "Tom");
    // The flowsheet's own name changes too, so later reports show the blank.
    EXPECT_EQ(model_.flowsheet()->StreamName(1), "Gass ut");
    std::ostringstream report;
    WriteRunReport(model_, report, ReportTarget::kReportFile);
    EXPECT_NE(report.str().find("\nGass ut              VAPOR"), std::string::npos);

    // A table with room for two names gets two, and the count says so.
    std::array<NameField, 2> two{};
    orv::test::CaptureStdout out;
    model_.GetStreamNames(count, two);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Text(two[1]), "Væske");
}

// Ideal gas of 22 g/mol: the density model's value without characterised
// components, rho = P M / (R T).
double IdealGasDensity(double P_bar, double T_K) { return P_bar * 1e5 * 0.022 / (8.31434 * T_K); }

TEST_F(ReportFixture, StreamBlocksInOrderWithTheirLayout) {
    std::vector<int> info(50, -99);
    std::vector<NameField> names(10);
    std::vector<double> numbers(30, -99.0);
    std::vector<int> flags(1000, -99);
    std::vector<double> values(1000, -99.0);
    int n = 0;
    model_.GetStreamTables(n, info, names, numbers, flags, values);

    // Prosess, the train, the column, the methanol unit and its reactor; the
    // train and the compressor after the PostCalc mark give none.
    ASSERT_EQ(n, 5);
    const int N = n;
    const std::vector<std::string> block_names = {"Prosess", "T-100", "C-400", "M-500", "Reaktor"};
    const int offsets[] = {0, 100, 150, 200, 222};
    const int rows[] = {4, 2, 2, 2, 3};
    const int columns[] = {25, 25, 25, 11, 11};
    const int converged[] = {1, -1, 1, -1, -1};
    const int passes[] = {12, 4, 7, -1, -1};
    const double eps[] = {5.3e-5, 2.5e-3, 3.0e-5, -1.0, -1.0};
    const double seconds[] = {42.0, -1.0, -1.0, -1.0, -1.0};
    const double balance[] = {-1.0, -1.0, -1.0, 0.25, -1.0};
    for (int b = 0; b < N; ++b) {
        SCOPED_TRACE(block_names[static_cast<std::size_t>(b)]);
        EXPECT_EQ(Text(names[static_cast<std::size_t>(b)]), block_names[static_cast<std::size_t>(b)]);
        EXPECT_EQ(info[static_cast<std::size_t>(0 * N + b)], offsets[b]);
        EXPECT_EQ(info[static_cast<std::size_t>(1 * N + b)], rows[b]);
        EXPECT_EQ(info[static_cast<std::size_t>(2 * N + b)], columns[b]);
        EXPECT_EQ(info[static_cast<std::size_t>(3 * N + b)], converged[b]);
        EXPECT_EQ(info[static_cast<std::size_t>(4 * N + b)], passes[b]);
        EXPECT_EQ(numbers[static_cast<std::size_t>(0 * N + b)], eps[b]);
        EXPECT_EQ(numbers[static_cast<std::size_t>(1 * N + b)], seconds[b]);
        EXPECT_EQ(numbers[static_cast<std::size_t>(2 * N + b)], balance[b]);
    }

    // Cell (row r, column c) of a block at offset + c x rows + r.
    const auto value = [&](int block, int r, int c) {
        return values[static_cast<std::size_t>(offsets[block] + c * rows[block] + r)];
    };
    const auto flag = [&](int block, int r, int c) {
        return flags[static_cast<std::size_t>(offsets[block] + c * rows[block] + r)];
    };

    // Process block. Row 0: 10 bar, 300 K (26.85 °C), a vapour of methane
    // and ethane.
    EXPECT_EQ(value(0, 0, 0), kVapor);
    EXPECT_EQ(value(0, 0, 1), 10.0);
    EXPECT_NEAR(value(0, 0, 2), 26.85, 1e-12);
    EXPECT_EQ(value(0, 0, 3), -120.5);
    EXPECT_EQ(value(0, 0, 4), 100.0);
    EXPECT_NEAR(value(0, 0, 5), IdealGasDensity(10.0, 300.0), 1e-9);
    const double n_methane = 60.0 / 16.043;
    const double n_ethane = 40.0 / 30.07;
    EXPECT_NEAR(value(0, 0, 6 + 3), n_methane / (n_methane + n_ethane), 1e-12);
    EXPECT_NEAR(value(0, 0, 6 + 4), n_ethane / (n_methane + n_ethane), 1e-12);
    EXPECT_EQ(value(0, 0, 6), 0.0);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(flag(0, 0, c), 1);
    EXPECT_EQ(flag(0, 0, 5), -99);  // five flag columns only
    // Row 2: a MIXED stream has no density; its unknown enthalpy exports 0.
    EXPECT_EQ(value(0, 2, 0), kMixed);
    EXPECT_EQ(value(0, 2, 5), 0.0);
    EXPECT_EQ(value(0, 2, 3), 0.0);
    EXPECT_EQ(flag(0, 2, 3), 0);
    // Row 3: an unknown stream exports zeros with its flags 0.
    for (int c = 0; c < 25; ++c) EXPECT_EQ(value(0, 3, c), 0.0) << c;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(flag(0, 3, c), 0) << c;
    EXPECT_EQ(flag(0, 3, 4), 1);

    // Train block: fractions of its own table.
    EXPECT_NEAR(value(1, 1, 2), 311.0 - 273.15, 1e-12);
    EXPECT_EQ(value(1, 1, 6 + 3), 1.0);
    EXPECT_NEAR(value(1, 0, 5), IdealGasDensity(40.0, 310.0), 1e-9);

    // Column block: component flows; an unknown temperature exports 0 with
    // its flag 0; column 24 is not written.
    EXPECT_EQ(value(2, 0, 5), 1.0);
    EXPECT_EQ(value(2, 0, 6), 2.0);
    EXPECT_EQ(value(2, 1, 23), 7.0);
    EXPECT_EQ(value(2, 1, 2), 0.0);
    EXPECT_EQ(flag(2, 1, 2), 0);
    EXPECT_EQ(value(2, 0, 24), -99.0);
    EXPECT_EQ(value(2, 1, 24), -99.0);

    // Methanol blocks as the unit gives them.
    EXPECT_EQ(value(3, 1, 10), 1021.0);
    EXPECT_EQ(flag(3, 1, 4), 1);
    EXPECT_EQ(flag(3, 0, 5), -99);
    EXPECT_EQ(value(4, 2, 10), 2032.0);
    EXPECT_EQ(values[255], -99.0);  // nothing after the last block
}

TEST_F(ReportFixture, StreamBlocksAreCutToWhatTheTablesHold) {
    struct Case {
        std::size_t info, names, numbers, cells;
        int blocks;
    };
    const Case cases[] = {
        {50, 10, 30, 150, 2},   // the data of the process and train blocks only
        {50, 10, 30, 149, 1},   // one cell short of the train block
        {14, 10, 30, 1000, 2},  // information rows for two blocks
        {50, 3, 30, 1000, 3},   // three names
        {50, 10, 12, 1000, 4},  // block values for four blocks
        {50, 10, 30, 1000, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        std::vector<int> info(c.info, -99);
        std::vector<NameField> names(c.names);
        std::vector<double> numbers(c.numbers, -99.0);
        std::vector<int> flags(c.cells, -99);
        std::vector<double> values(c.cells, -99.0);
        int n = -1;
        orv::test::CaptureStdout out;
        model_.GetStreamTables(n, info, names, numbers, flags, values);
        EXPECT_EQ(n, c.blocks);
        EXPECT_EQ(info[static_cast<std::size_t>(1 * n)], 4);  // rows of the process block in the N-wide layout
        EXPECT_EQ(out.text().empty(), c.blocks == 5) << out.text();
    }
}

TEST_F(ReportFixture, CompressorTableInListOrderWithTheTrainsNames) {
    std::vector<int> info(30, -99);
    std::vector<NameField> names(10);
    std::vector<double> values(100, -99.0);
    std::vector<NameField> variables(20);
    int C = 0;
    model_.GetCompressorTable(C, info, names, values, variables);
    ASSERT_EQ(C, 3);  // T-999 and K-998 lie after the PostCalc mark
    const std::vector<std::string> units = {"T-100", "K-200", "K-300"};
    const int modes[] = {3, 3, 6};
    const double bases[] = {100.0, 200.0, 300.0};
    for (int c = 0; c < C; ++c) {
        EXPECT_EQ(Text(names[static_cast<std::size_t>(c)]), units[static_cast<std::size_t>(c)]);
        EXPECT_EQ(info[static_cast<std::size_t>(0 * C + c)], c);
        EXPECT_EQ(info[static_cast<std::size_t>(1 * C + c)], 9);
        EXPECT_EQ(info[static_cast<std::size_t>(2 * C + c)], modes[c]);
        for (int k = 0; k < 9; ++k) EXPECT_EQ(values[static_cast<std::size_t>(k * C + c)], bases[c] + k);
    }
    EXPECT_EQ(Text(variables[0]), "Turtall");
    EXPECT_EQ(Text(variables[1]), "rpm");
    EXPECT_EQ(Text(variables[16]), "Effekt");
    EXPECT_EQ(Text(variables[17]), "kW");

    // Room for the values of two compressors: two are written.
    std::vector<double> few(20, -99.0);
    orv::test::CaptureStdout out;
    model_.GetCompressorTable(C, info, names, few, variables);
    EXPECT_EQ(C, 2);
    EXPECT_EQ(few[8 * 2 + 1], 208.0);  // the last value of the second, at k x 2 + c
    EXPECT_EQ(few[18], -99.0);
}

TEST_F(ReportFixture, CompressorFirstLeavesTheVariableNamesUnwritten) {
    // Move the train behind the compressors: K-200 comes first.
    Flowsheet& fs = *model_.flowsheet();
    std::swap(fs.Unit(0).name, fs.Unit(1).name);
    std::swap(fs.Unit(0).type_code, fs.Unit(1).type_code);
    std::vector<int> info(30);
    std::vector<NameField> names(10);
    std::vector<double> values(100);
    std::vector<NameField> variables(20);
    SetNameField(variables[0], "unchanged");
    int C = 0;
    model_.GetCompressorTable(C, info, names, values, variables);
    EXPECT_EQ(C, 3);
    EXPECT_EQ(Text(names[0]), "K-200");
    EXPECT_EQ(Text(variables[0]), "unchanged");
}

TEST(NameField, TextIsCutBetweenCharactersAndTerminated) {
    NameField field{};
    SetNameField(field, std::string(78, 'a') + "ø");  // 80 bytes: the "ø" does not fit
    EXPECT_EQ(Text(field), std::string(78, 'a'));
    SetNameField(field, std::string(77, 'a') + "ø");  // 79 bytes fit
    EXPECT_EQ(Text(field), std::string(77, 'a') + "ø");
}

} // namespace
} // namespace orv::flowsheet
