// The column statements and the column file's dialect: SetColumn reads
// Kolonne.data from the working directory into the column's sub-flowsheet;
// the dialect's own rules (comments, blanks, stream numbers, K, names of 19
// characters, its run settings); the heater, cooler and constraint
// statements; and the refusals, which name the file line and leave nothing
// of the column behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/cformat.hpp"
#include "common/confined_open.hpp"
#include "common/error.hpp"
#include "configuration/parser.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/column.hpp"
#include "flowsheet/units/feed.hpp"
#include "flowsheet/units/flow_unit.hpp"
#include "flowsheet/units/mixer.hpp"
#include "flowsheet/units/recomp_compressor.hpp"
#include "flowsheet/units/separator.hpp"
#include "flowsheet/units/short_cut.hpp"
#include "flowsheet/units/splitter.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "flowsheet/units/valve.hpp"
#include "statement_test_support.hpp"
#include "support/capture_stdout.hpp"
#include "support/temp_dir.hpp"

namespace orv::configuration {
namespace {

namespace fs = orv::flowsheet;
using test_support::Lines;

class ColumnStatements : public ::testing::Test {
protected:
    void WriteColumnFile(const std::string& text) { std::ofstream(fs::Column::kFileName) << text; }

    // Reads the configuration; the column file must be accepted.
    std::string Read(const std::vector<std::string>& lines = {"SetColumn(K-100,A,B,C,D)"}) {
        return test_support::Read(sheet_, lines);
    }

    fs::Column& ColumnAt(int index) {
        fs::UnitEntry& unit = sheet_.Unit(index);
        EXPECT_EQ(unit.type_code, fs::unit_type::kColumn);
        return *unit.column;
    }
    const fs::Flowsheet& Inside(int index = 0) { return ColumnAt(index).sub_flowsheet->Units(); }

    // Reads the column file expecting its refusal: the message holds the
    // text, nothing of the column stays, and the configuration fails.
    std::string Refused(const std::string& file, const std::string& message) {
        WriteColumnFile(file);
        fs::Flowsheet sheet;
        orv::test::CaptureStdout out;
        try {
            ParseConfiguration(sheet, 0, " ", Lines({"SetColumn(K-100,A,B,C,D)"}));
            ADD_FAILURE() << "accepted; expected: " << message;
        } catch (const orv::FatalError& e) {
            EXPECT_EQ(e.code(), -1);
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
        EXPECT_EQ(sheet.UnitCount(), 0) << message;
        fs::Flowsheet again;
        EXPECT_EQ(ReadConfiguration(again, 0, " ", Lines({"SetColumn(K-100,A,B,C,D)"})), 0);
        return out.text();
    }

    orv::test::ScopedTempDir dir_;
    fs::Flowsheet sheet_;
};

// Units that hand the column's inlets (streams 1 and 2) to its outlets
// (3 and 4), for column files that test something else.
const std::string kThrough = "SetShortCut(Top,1,3)\nSetShortCut(Bottom,2,4)\n";
// The same with a feed's stream 5 joined to the top, so that its material
// leaves the column.
const std::string kThroughWithFeed = "SetMixer(Top,1,5,3)\nSetShortCut(Bottom,2,4)\n";

TEST_F(ColumnStatements, ColumnFileDialectCases) {
    const struct {
        const char* what;
        std::string file;
        std::function<void(const fs::Flowsheet& inside, const std::string& echo)> check;
    } cases[] = {
        {"# starts no comment: a valve", "SetValve(V1,1,3) # new valve\nSetValveControl(5)\nSetShortCut(S,2,4)\n",
         [](const fs::Flowsheet& inside, const std::string& echo) {
             ASSERT_EQ(inside.UnitCount(), 2);
             EXPECT_EQ(inside.Unit(0).name, "V1");
             EXPECT_EQ(inside.Unit(0).valve->inlet, 1);
             EXPECT_EQ(inside.Unit(0).valve->outlet, 3);
             EXPECT_NE(echo.find(CFormat("\n\n %-20s %-20s %-5d %-5d", "Valve", "V1", 1, 3)), std::string::npos);
         }},
        {"blanks separate arguments", "SetValve(V1 1 3)\nSetValveControl(5)\nSetShortCut(S,2,4)\n",
         [](const fs::Flowsheet& inside, const std::string&) {
             ASSERT_EQ(inside.UnitCount(), 2);
             EXPECT_EQ(inside.Unit(0).name, "V1");
             EXPECT_EQ(inside.Unit(0).valve->inlet, 1);
             EXPECT_EQ(inside.Unit(0).valve->outlet, 3);
         }},
        {"a last line without a line break, read once", "SetValve(V1,1,3)\nSetValveControl(5)\nSetShortCut(S,2,4)",
         [](const fs::Flowsheet& inside, const std::string&) {
             ASSERT_EQ(inside.UnitCount(), 2);
             EXPECT_EQ(inside.Unit(1).type_code, fs::unit_type::kShortCut);
         }},
        {"feed temperature in K", "SetFeed(F,5)\nSetFeedStateControl(1,2,1,50,1,300,0,0)\n" + kThroughWithFeed,
         [](const fs::Flowsheet& inside, const std::string&) {
             EXPECT_EQ(inside.Unit(0).feed->record.temperature, 300.0);
         }},
        {"feed composition without a basis word",
         "SetFeed(F,5)\nSetFeedCompControl(3,1.5,2,4)\nSetFeedFlowControl(7)\n" + kThroughWithFeed,
         [](const fs::Flowsheet& inside, const std::string&) {
             const fs::Feed& feed = *inside.Unit(0).feed;
             EXPECT_EQ(feed.component_count, 3);
             EXPECT_EQ(feed.record.flows[0], 1.5);
             EXPECT_EQ(feed.record.flows[2], 4.0);
             EXPECT_EQ(feed.flow_switch, 1);
             EXPECT_EQ(feed.flow, 7.0);
         }},
        {"constraint unit named Flow and the stream number", "SetFlowGCVConstraint(1,38,UNBOUND)\n" + kThrough,
         [](const fs::Flowsheet& inside, const std::string&) {
             ASSERT_EQ(inside.UnitCount(), 3);
             EXPECT_EQ(inside.Unit(0).name, "Flow1    ");
             EXPECT_EQ(inside.Unit(0).constraint_code, fs::constraint_code::kHeatingValue);
             EXPECT_EQ(inside.Unit(0).flow->stream, 1);
             EXPECT_EQ(inside.Unit(0).flow->heating_value_upper, kUnboundUpper);
         }},
        {"splitter modes ALFA and FLOW", "SetSplitter(S,1,3,5)\nSetSplitterControl(FLOW,12)\nSetMixer(B,2,5,4)\n",
         [](const fs::Flowsheet& inside, const std::string&) {
             EXPECT_EQ(inside.Unit(0).splitter->mode, fs::splitter_mode::kFlow);
             EXPECT_EQ(inside.Unit(0).splitter->flow_value, 12.0);
         }},
        {"model iteration: limit, tolerance, tear stream number", kThrough + "SetModelIteration(30,1e-6,2)\n",
         [](const fs::Flowsheet& inside, const std::string&) {
             EXPECT_EQ(inside.Settings().ModelIteration.max_passes, 30);
             EXPECT_EQ(inside.Settings().ModelIteration.tolerance, static_cast<double>(1e-6f));
             EXPECT_EQ(inside.Settings().ModelIteration.tear_stream, 2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteColumnFile(c.file);
        fs::Flowsheet sheet;
        const std::string echo = test_support::Read(sheet, {"SetColumn(K-100,A,B,C,D)"});
        ASSERT_EQ(sheet.UnitCount(), 1);
        ASSERT_TRUE(sheet.Unit(0).column && sheet.Unit(0).column->sub_flowsheet);
        c.check(sheet.Unit(0).column->sub_flowsheet->Units(), echo);
    }
}

TEST_F(ColumnStatements, TheSameFeedStateInTheConfigurationIsInCelsius) {
    Read({"SetFeed(F,S1)", "SetFeedStateControl(1,2,1,50,1,300,0,0)"});
    EXPECT_NEAR(sheet_.Unit(0).feed->record.temperature, 573.15, 1e-9);
}

TEST_F(ColumnStatements, ColumnReadsItsFileAtOnceAndCopiesItsLoopSettings) {
    WriteColumnFile("SetShortCut(A,1,3)\nSetShortCut(B,2,4)\nSetModelIteration(30,1e-6,3)\n");
    const std::string echo = Read({"SetColumn(K-100,Feed,Gas,Top,Bottom)", "SetValve(V1,Top,Out)"});
    // The column's echo, then the reading of its file, then the next
    // statement.
    const std::size_t column = echo.find("Column");
    const std::size_t reading = echo.find("LESER KOLONNE");
    const std::size_t inside = echo.find("ShortCut");
    const std::size_t next = echo.find("Valve");
    EXPECT_LT(column, reading);
    EXPECT_LT(reading, inside);
    EXPECT_LT(inside, next);
    ASSERT_EQ(sheet_.UnitCount(), 2);
    const fs::Column& c = ColumnAt(0);
    EXPECT_EQ(c.outer, sheet_.stream_table());
    EXPECT_EQ(c.inlet1, 1);
    EXPECT_EQ(c.inlet2, 2);
    EXPECT_EQ(c.outlet1, 3);
    EXPECT_EQ(c.outlet2, 4);
    EXPECT_EQ(c.iteration_limit, 30);
    EXPECT_EQ(c.tear_stream, 3);
    EXPECT_EQ(c.tolerance, static_cast<double>(1e-6f));
    // The units inside work on the column's own table.
    EXPECT_EQ(Inside().Unit(0).short_cut->table, &c.own);
}

TEST_F(ColumnStatements, TwoColumnsReadTheSameFile) {
    WriteColumnFile("SetMixer(M,1,2,5)\nSetSplitter(S,5,3,4)\nSetSplitterControl(ALFA,0.4)\n");
    Read({"SetColumn(K-1,A,B,C,D)", "SetColumn(K-2,C,D,E,F)"});
    ASSERT_EQ(sheet_.UnitCount(), 2);
    ASSERT_EQ(Inside(0).UnitCount(), 2);
    ASSERT_EQ(Inside(1).UnitCount(), 2);
    for (int u = 0; u < 2; ++u) {
        EXPECT_EQ(Inside(0).Unit(u).name, Inside(1).Unit(u).name);
        EXPECT_EQ(Inside(0).Unit(u).type_code, Inside(1).Unit(u).type_code);
    }
    EXPECT_EQ(Inside(0).Unit(1).splitter->fraction, Inside(1).Unit(1).splitter->fraction);
    // Each column has its own table.
    EXPECT_NE(Inside(0).Unit(0).mixer->table, Inside(1).Unit(0).mixer->table);
}

TEST_F(ColumnStatements, HeaterCoolerAndConstraintAreStoredOnTheColumn) {
    WriteColumnFile(kThrough);
    Read({"SetColumn(K-100,A,B,C,D)", "SetColumnHeaterControl(120)", "SetColumnCoolerControl(30)",
          "SetColumnHeaterFree(100,140)", "SetColumnCoolerFree(20,40)", "SetColumnConstraint(FLOW)"});
    const fs::Column& c = ColumnAt(0);
    const double k = 273.15;
    EXPECT_NEAR(c.heater_temperature, 120.0 + k, 1e-9);
    EXPECT_NEAR(c.cooler_temperature, 30.0 + k, 1e-9);
    EXPECT_EQ(c.heater_free, 1);
    EXPECT_EQ(c.cooler_free, 1);
    EXPECT_NEAR(c.heater_lower, 100.0 + k, 1e-9);
    EXPECT_NEAR(c.heater_upper, 140.0 + k, 1e-9);
    EXPECT_NEAR(c.cooler_lower, 20.0 + k, 1e-9);
    EXPECT_NEAR(c.cooler_upper, 40.0 + k, 1e-9);
    EXPECT_EQ(sheet_.Unit(0).free_code, fs::free_code::kTemperature);
    EXPECT_EQ(sheet_.Unit(0).constraint_code, fs::constraint_code::kFlow);
    EXPECT_EQ(c.constraint_code, fs::constraint_code::kFlow);

    // Another word than FLOW is refused.
    test_support::Refused({"SetColumn(K-100,A,B,C,D)", "SetColumnConstraint(PRESSURE)"},
                          "Configuration line 2 refused: SetColumnConstraint does not know the quantity PRESSURE. "
                          "Write FLOW.");
}

TEST_F(ColumnStatements, RefusedColumnFilesNameTheirLineAndLeaveNothing) {
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {"SetValve(V1,1,2)\nSetValve(A-very-long-name-of-20,1,2)\n",
         "Kolonne.data line 2 refused: the unit name A-very-long-name-of-20 is longer than 19 characters"},
        // A column's units belong to no lock group, the leader's own lock
        // included.
        {"SetSeparator(Drum,1,5,3,4)\nSetSeparatorLock(PRESSURE,Drum)\n",
         "Kolonne.data line 2 refused: SetSeparatorLock has no effect in a column file: a column shares no value "
         "between its units"},
        {"SetCompressor(C1,1,3)\nSetCompSpeedLock(G1)\n", "Give the unit its own value with SetCompSpeedControl"},
        // A unit without a value it cannot run without.
        {"SetSimpleCompressor(K,1,3)\nSetSimpleCompressorControl(20)\nSetShortCut(B,2,4)\n",
         "Kolonne.data line 1 refused: SimpleCompressor K has no efficiency: no SetSimpleCompressorDesign follows "
         "the statement that creates it. Write SetSimpleCompressorDesign(efficiency) after it."},
        {"SetCompressor(C1,1,3)\nSetCompFlowDesign(3,0,1,2)\nSetCompHeadDesign(3,9,8,0)\n"
         "SetCompPowerEfficiencyDesign(3,0,0.7,0)\nSetCompPressureControl(20)\nSetShortCut(B,2,4)\n",
         "Kolonne.data line 1 refused: Compressor C1 has no design speed of its curves: no SetCompSpeedDesign"},
        {"SetValve(V1,1,3)\nSetValveControl(5)\nSetValveTermo(INTERVAL,10,1)\n",
         "Kolonne.data line 3 refused: SetValveTermo gives the lower end 10 bar above the upper end 1 bar"},
        {"SetModelIteration(30,-1e-6,2)\n", "the loop tolerance -1e-06 is never met"},
        {"SetValve(V1,1,501)\n",
         "Kolonne.data line 1 refused: argument 3 of SetValve (outlet) is \"501\", which is no stream number of the "
         "column. Give a stream number from 1 to 500."},
        {"SetMixer(M,0,1,2)\n", "argument 2 of SetMixer (first inlet) is \"0\", which is no stream number"},
        {"SetModelIteration(30,1e-6,0)\n", "(tear stream) is \"0\", which is no stream number"},
        {"SetValve(V1,S1,S2)\n", "Kolonne.data line 1 refused: argument 2 of SetValve (inlet) is \"S1\""},
        {"SetCompressor(C1,S1,2)\n", "Kolonne.data line 1 refused: argument 2 of SetCompressor (inlet) is \"S1\""},
        // Blanks separate arguments: a name with a blank is two arguments.
        {"SetValve(V 1,5,6)\n", "SetValve takes 3 arguments, the line gives 4"},
        // "#" starts no comment, so its words count.
        {"SetValve(V1,5,6) # Free valve\n", "the line reads as SetValveFree, not only as SetValve"},
        {"SetSplitter(S,1,2,3)\nSetSplitterControl(VOL,10)\n",
         "Kolonne.data line 2 refused: SetSplitterControl does not know the mode VOL. Write one of ALFA, FLOW."},
        {"SetCompressor(C1,1,2)\nSetCompFlowDesign(17,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)\n",
         "Kolonne.data line 2 refused: a curve holds at most 16 values"},
        {"SetCompressor(C1,1,2)\nSetCompHeadDesign(2,100,0)\n", "a curve needs 3 to 16 values"},
        {"SetCompressor(C1,1,2)\nSetCompPowerEfficiencyDesign(3,0,1.5,0)\n", "efficiency of curve point 1"},
        {"SetCompressor(C1,1,2)\nSetCompRecycleControl(1)\n", "the recycle fraction 1 lies outside"},
        {"SetShortCut(A,1,3)\nSetCompFlowDesign(3,0,1,2)\n", "the current unit A is of kind ShortCut"},
        {"SetFeed(F,1)\nSetFeedStateControl(1,2,1,50,0,0,0,0)\n",
         "Kolonne.data line 2 refused: the feed's temperature and enthalpy are both marked unknown (arguments 5 and 7 "
         "are 0), so nothing gives its state. Mark the temperature known (argument 5 = 1, argument 6 in K)"},
        {"SetFeed(F,1)\nSetFeedCompControl(20,1)\n", "SetFeedCompControl gives the component count 20 but 1 "
                                                       "component flows"},
        {"SetFeed(F,1)\nSetFeedCompControl(20,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1)\n",
         "the component count 20 is above the 19 components of a stream"},
    };
    for (const auto& c : cases) Refused(c.file, c.message);

    std::string full;
    for (int i = 0; i <= fs::Flowsheet::kMaxUnits; ++i) full += CFormat("SetShortCut(S%d,1,2)\n", i);
    const std::string capacity = Refused(full, "Kolonne.data line 501 refused: the flowsheet holds at most 500 units");
    EXPECT_NE(capacity.find("For mange prosess enheter.\n Velg større CONFIG_SIZE."), std::string::npos);
}

TEST_F(ColumnStatements, ColumnDialectCompressorStatements) {
    WriteColumnFile(
        "SetCompressor(C1,1,6)\n"
        "SetCompressorConfiguration(PLAIN)\n"
        "SetCompFlowDesign(5,0,1000,2000,3000,4000)\n"
        "SetCompHeadDesign(5,60000,55000,45000,30000,0)\n"
        "SetCompPowerEfficiencyDesign(5,0,0.7,0.8,0.75,0)\n"
        "SetCompFacDesign(1.1,1.2,0.9)\n"
        "SetCompSurgeConstraint(50000)\n"
        "SetCompPressureControl(30)\n"
        "SetCompPressureFree(25,35)\n"
        "SetCompTemperatureConstraint(UNBOUND,150)\n"
        "SetCompPowerConstraint(0,5000)\n"
        "SetCompPowerMinimise(0.5)\n"
        "SetCompRecycleControl(0.3)\n"
        "SetCompRecycleFree(0,0.5)\n"
        "SetCompRecycleConstraint(0,0.6)\n"
        "SetCompSpeedDesign(9000)\n"
        "SetCompSpeedFree(7000,10000)\n"
        "SetCompressorMode(COMPLETE)\n"
        "SetCompressor(C2,6,3)\n"
        "SetCompFlowDesign(3,0,1000,2000)\n"
        "SetCompHeadDesign(3,60000,45000,0)\n"
        "SetCompPowerEfficiencyDesign(3,0,0.8,0)\n"
        "SetCompSpeedDesign(9000)\n"
        "SetCompPressureControl(30)\n"
        "SetCompSurgeConstraint(40000)\n"
        "SetCompSpeedControl(8000)\n"
        "SetShortCut(B,2,4)\n");
    const std::string echo = Read();
    const fs::Flowsheet& inside = Inside();
    ASSERT_EQ(inside.UnitCount(), 3);
    const fs::UnitEntry& u1 = inside.Unit(0);
    ASSERT_EQ(u1.type_code, fs::unit_type::kCompressor);
    const fs::ReCompCompressor& c = *u1.recomp_compressor;
    EXPECT_EQ(c.table, &ColumnAt(0).own);
    EXPECT_EQ(c.inlet, 1);
    EXPECT_EQ(c.outlet, 6);
    EXPECT_EQ(c.configuration, 34);
    EXPECT_EQ(c.flow_count, 5);
    EXPECT_EQ(c.flow_curve[4], 4000.0);
    EXPECT_EQ(c.head_curve[0], 60000.0);
    EXPECT_NEAR(c.efficiency_curve[2], 0.8, 1e-7);
    EXPECT_NEAR(c.efficiency_factor, 0.9, 1e-7);
    EXPECT_NEAR(c.head_factor, 1.1, 1e-7);
    // Under the column's CompressorMode SIMPLE the surge constraint is not
    // taken.
    EXPECT_EQ(c.surge_code, 0);
    EXPECT_EQ(c.surge_head, 0.0);
    EXPECT_NE(echo.find("Not active for simple compressor"), std::string::npos);
    EXPECT_EQ(c.recycle_constraint_code, 0);
    EXPECT_EQ(c.outlet_pressure, 30.0);
    EXPECT_EQ(c.pressure_free_code, fs::free_code::kPressure);
    EXPECT_EQ(c.temperature_bounds[0], kUnboundLower);
    EXPECT_NEAR(c.temperature_bounds[1], 150.0 + 273.15, 1e-9);
    EXPECT_EQ(c.power_bounds[1], 5000.0);
    EXPECT_EQ(u1.optimisation_code, fs::optimisation_code::kMinimise);
    EXPECT_EQ(c.control_code, fs::ReCompCompressor::kRecycleControl);
    EXPECT_NEAR(c.recycle_fraction, 0.3, 1e-7);  // a plain fraction
    EXPECT_EQ(c.design_speed, 9000.0);
    EXPECT_EQ(c.speed_bounds[0], 7000.0);

    const fs::ReCompCompressor& c2 = *inside.Unit(1).recomp_compressor;
    EXPECT_EQ(c2.surge_code, fs::constraint_code::kSurge);
    EXPECT_EQ(c2.surge_head, 40000.0);
    EXPECT_EQ(inside.Unit(1).constraint_code, fs::constraint_code::kSurge);
    EXPECT_EQ(c2.control_code, fs::ReCompCompressor::kSpeedControl);
    EXPECT_EQ(c2.speed, 8000.0);
}

// A column file that cannot be read fails the configuration at once, its
// refusal naming the file and the reason: the file is opened as the data
// files are, so a FIFO does not hold the load and a device is not read.
TEST_F(ColumnStatements, AColumnFileThatCannotBeReadFailsTheConfigurationAtOnce) {
    const std::filesystem::path outside = std::filesystem::temp_directory_path() / "orv-column-outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "Kolonne.data") << "SetModelIteration(30,1e-6,2)\n";
    const struct {
        const char* what;
        std::function<void()> plant;
        const char* reason;
    } cases[] = {
        {"missing", [] {}, "Kolonne.data does not exist"},
        {"FIFO", [] { ASSERT_EQ(::mkfifo(fs::Column::kFileName, 0600), 0); },
         "Kolonne.data is a FIFO, not a regular file"},
        {"directory", [] { std::filesystem::create_directory(fs::Column::kFileName); }, "Kolonne.data is a directory"},
        {"device link", [] { std::filesystem::create_symlink("/dev/zero", fs::Column::kFileName); },
         "Kolonne.data leads out of its directory"},
        {"link out of the directory",
         [&] { std::filesystem::create_symlink(outside / "Kolonne.data", fs::Column::kFileName); },
         "Kolonne.data leads out of its directory"},
        {"too large",
         [] {
             SetDataFileSizeLimit(100);
             std::ofstream(fs::Column::kFileName) << std::string(200, '/');
         },
         "Kolonne.data is larger than the data-file size limit of 100 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(fs::Column::kFileName);
        c.plant();
        fs::Flowsheet sheet;
        orv::test::CaptureStdout out;
        EXPECT_EQ(ReadConfiguration(sheet, 0, " ", Lines({"SetColumn(K-100,A,B,C,D)"})), 0);
        SetDataFileSizeLimit(0);
        EXPECT_NE(out.text().find("Kan ikke åpne Kolonne.data         for lesing. \n " + std::string(c.reason)),
                  std::string::npos)
            << out.text();
        EXPECT_NE(out.text().find("Configuration line 1 refused: the column file cannot be read: " +
                                  std::string(c.reason)),
                  std::string::npos)
            << out.text();
        EXPECT_EQ(sheet.UnitCount(), 0);
    }
    std::filesystem::remove_all(fs::Column::kFileName);
    std::filesystem::remove_all(outside);
}

} // namespace
} // namespace orv::configuration
