// The methanol plant example (examples/methanol-plant.cfg) on the whole
// road: through the command-line program in process and over the bus, its
// exported rows against the plant's element balance, a refused activity
// profile followed by a good run, and a unit running the loop model.
#include "bus_fixture.hpp"
#include "in_process_fixture.hpp"

#include "client/run_command.hpp"
#include "server/calculation_driver.hpp"
#include "server/orvfuncs.hpp"
#include "server/process_components.hpp"
#include "support/subprocess.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

orv::test::ProgramResult RunInProcess(const std::filesystem::path& dir, const std::string& config) {
    return orv::test::RunProgram({ORV_CLIENT_PROGRAM, "run", config},
                                 {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir);
}

TEST(MethanolPlantProgram, TheExampleRunsAndWritesItsReport) {
    orv::test::ScopedTempDir dir;
    const orv::test::ProgramResult r = RunInProcess(dir.path(), (kExamples / "methanol-plant.cfg").string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Error code            0  ("), std::string::npos) << r.out;
    // Print level 0: the solvers report their convergence, no trace of
    // their calls.
    EXPECT_NE(r.out.find("DELBRO: CONVERGENCE AFTER"), std::string::npos);
    EXPECT_EQ(r.out.find("DELBRO: NO. OF CALLS"), std::string::npos);
    // The unit's stream block (25 streams and the results row) and its
    // reactor profile.
    EXPECT_NE(r.out.find("Stream block 1 (GetArray 1): the methanol plant's 25 streams"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Stream block 1 (GetArray 1): the methanol plant's results"), std::string::npos);
    EXPECT_NE(r.out.find("Stream block 2 (GetArray 2): reactor profile, 10 points"), std::string::npos);
    const std::string report = orv::test::ReadText(dir.path() / "methanol-plantExModel.txt");
    EXPECT_NE(report.find("NY ITERASJON"), std::string::npos) << report;
    EXPECT_NE(report.find("\nReaktor\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("Feil"), std::string::npos) << report;
    // Its reactor raises steam: nothing to warn of.
    EXPECT_EQ(r.out.find("Warning:"), std::string::npos) << r.out;
}

// At print level -1 the model prints nothing after the configuration's
// echo, whose last line the heading "Status" once continued (" MarkPostCalc
// Status"), so a script looking for the line "Status" found none.
TEST(MethanolPlantProgram, AtPrintLevelMinusOneTheStatusStandsOnItsOwnLine) {
    orv::test::ScopedTempDir dir;
    std::string config = orv::test::ReadText(kExamples / "methanol-plant.cfg");
    const std::string level = "SetExModelControl(Utskriftsnivå,0)";
    ASSERT_NE(config.find(level), std::string::npos);
    config.replace(config.find(level), level.size(), "SetExModelControl(Utskriftsnivå,-1)");
    std::ofstream(dir.path() / "quiet.cfg") << config;
    const orv::test::ProgramResult r = RunInProcess(dir.path(), "quiet.cfg");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("DELBRO"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n MarkPostCalc        \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nStatus\n  Error code            0  ("), std::string::npos) << r.out;
}

// Rows of stream block `block` (1: the unit's streams, 2: its reactor).
int BlockRows(OrvFuncs& object, int block) {
    const auto& t = object.Tables();
    const std::optional<StreamBlockExtent> e = FindStreamBlock(t.blockIndex, t.blockCount, block);
    return e ? e->rows : -1;
}

class MethanolPlantInProcess : public InProcessFixture {
protected:
    // The lines through InData and one Calculate; the error code.
    static double Calculate(OrvFuncs& object, const std::vector<std::string>& lines) {
        object.InData(client::LineArray(lines));
        ::testing::internal::CaptureStdout();
        object.Calculate();
        ::testing::internal::GetCapturedStdout();
        return object.OutData().AsArray().At(0, 0).AsDouble();
    }
    orv::test::ScopedTempDir dir;
};

// Plant in = out for C, H and O: natural gas (the configured twelve
// components on row 1's flow) + process steam (configured) + secondary
// steam (row 5) + oxygen (configured) = crude methanol (21) + fuel gas (24)
// + condensed water (8), to 1e-5 kmol/h as the whole plant's own test.
TEST_F(MethanolPlantInProcess, TheExportedRowsCloseThePlantsElementBalance) {
    OrvFuncs object;
    ASSERT_EQ(Calculate(object, client::ReadConfigurationFile(kExamples / "methanol-plant.cfg")), 0.0);
    ASSERT_EQ(BlockRows(object, 1), 26);
    const platform::Variant block = object.GetArray(1);
    const auto& a = block.AsArray();
    auto v = [&](int stream, int column) { return a.At(static_cast<std::size_t>(stream - 1), column).AsDouble(); };
    using Elements = std::array<double, 3>;  // C, H, O (kmol/h)
    auto of_row = [&](int s) {
        const double n = v(s, 3);
        auto f = [&](int c) { return n * v(s, 3 + c); };
        return Elements{f(1) + f(2) + f(5) + f(6), 2 * f(3) + 2 * f(4) + 4 * f(5) + 4 * f(6),
                        f(1) + 2 * f(2) + f(4) + f(5)};
    };
    // The statements read their numbers in single precision (as "%f").
    auto f = [](float x) { return static_cast<double>(x); };
    const double ng = v(1, 3);
    Elements in = {ng * (f(0.02f) + f(0.89f) + 2 * f(0.05f) + 3 * f(0.02f) + 4 * f(0.008f) + 5 * f(0.002f) +
                         6 * f(0.001f)),
                   ng * (4 * f(0.89f) + 6 * f(0.05f) + 8 * f(0.02f) + 10 * f(0.008f) + 12 * f(0.002f) + 14 * f(0.001f)),
                   ng * 2 * f(0.02f)};
    const double steam = 130 * 1000.0 / 18.016 + v(5, 3);
    in[1] += 2 * steam;
    in[2] += steam + 2 * (1 - f(0.005f)) * 26.5 * 1000.0 / (0.0820562 * 273.15);
    const Elements crude = of_row(21), fuel = of_row(24), water = of_row(8);

    for (int e = 0; e < 3; ++e) EXPECT_NEAR(crude[e] + fuel[e] + water[e], in[e], 1e-5) << "element " << e;
}

TEST_F(MethanolPlantInProcess, PositionsThatDoNotIncreaseStopTheRunAndTheNextRunSucceeds) {
    std::vector<std::string> lines = client::ReadConfigurationFile(kExamples / "methanol-plant.cfg");
    std::vector<std::string> bad = lines;
    bad.insert(bad.end() - 1, "SetExModelControl(A4_z,8)");  // beyond point 5 (7.25 m)
    OrvFuncs object;
    object.InData(client::LineArray(bad));
    ::testing::internal::CaptureStdout();
    object.Calculate();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(object.OutData().AsArray().At(0, 0).AsDouble(), -23.0);
    EXPECT_NE(printed.find("ExModel Meoh plant: aktivitetsposisjoner 0 0.8 3 8 7.25"), std::string::npos) << printed;
    // The failed run's report holds the model's error block: the reactor's
    // refused input, Lsode's code -3.
    const std::string report = orv::test::ReadText(dir.path() / "methanol-plantExModel.txt");
    EXPECT_NE(report.find("Lsode gir feilkode -3"), std::string::npos) << report;
    EXPECT_EQ(Calculate(object, lines), 0.0);
}

// A coolant at 150 bar (342 C) heats the reactor's gas more than the
// reaction heats the coolant: the reactor takes steam. The plant exists if
// steam is brought to it; the run ends normally and says so once, on the
// console and in the methanol report.
TEST_F(MethanolPlantInProcess, AReactorThatTakesSteamIsSaidOnce) {
    std::vector<std::string> lines = client::ReadConfigurationFile(kExamples / "methanol-plant.cfg");
    lines.insert(lines.end() - 1, "SetExModelControl(Kjølevann_trykk,150)");
    OrvFuncs object;
    object.InData(client::LineArray(lines));
    ::testing::internal::CaptureStdout();
    object.Calculate();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(object.OutData().AsArray().At(0, 0).AsDouble(), 0.0) << printed;
    const std::string note = "ExModel Meoh plant: the reactor takes 87.";
    const std::string rest = " ton/h of steam: its coolant at 150 bar (342.";
    auto count = [&](const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(printed, "\nWarning: " + note), 1) << printed;
    EXPECT_NE(printed.find(rest), std::string::npos) << printed;
    const std::string report = orv::test::ReadText(dir.path() / "methanol-plantExModel.txt");
    EXPECT_EQ(count(report, note), 1) << report;
    EXPECT_NE(report.find("heats the gas more than the reaction heats the coolant"), std::string::npos) << report;
}

TEST_F(MethanolPlantInProcess, AUnitOfTheLoopModelRunsAlike) {
    const std::vector<std::string> lines = {
        "SetCalculationMode(SIMULATE)", "SetModelMode(EXTERNAL)", "SetReportMode(loop)", "MarkPreCalc()",
        "MarkCalc()", "SetExModel(Loop)", "SetExModelMode(LoopModel)", "SetExModelControl(Syngass_mengde,283)",
        "SetExModelControl(Syngass_N2,0.003)", "SetExModelControl(Syngass_Ar,0.0007)", "MarkPostCalc()"};
    OrvFuncs object;
    ASSERT_EQ(Calculate(object, lines), 0.0);
    EXPECT_EQ(BlockRows(object, 1), 13);
    EXPECT_EQ(BlockRows(object, 2), 10);
    EXPECT_NE(orv::test::ReadText(dir.path() / "loopExModel.txt").find("NY ITERASJON"), std::string::npos);
}

// Over the bus the client prints the same tables as in process.
TEST_F(ServerOnBus, TheMethanolExampleGivesTheSameTablesThroughTheServer) {
    const orv::test::ProgramResult registered =
        orv::test::RunProgram({ORV_SERVER_PROGRAM, "-RegServer"}, ProgramEnvironment(), dir.path());
    ASSERT_EQ(registered.status, 0) << registered.err;
    const std::string config = (kExamples / "methanol-plant.cfg").string();
    std::filesystem::create_directory(dir.path() / "in-process");
    const orv::test::ProgramResult local = RunInProcess(dir.path() / "in-process", config);
    ASSERT_EQ(local.status, 0) << local.err;
    const orv::test::ProgramResult remote =
        orv::test::RunProgram({ORV_CLIENT_PROGRAM, "run", config, "--bus"}, ProgramEnvironment(), dir.path());
    EXPECT_EQ(remote.status, 0) << remote.err << bus.Log();
    EXPECT_EQ(remote.out, local.out.substr(local.out.find("Status\n")));
}

} // namespace
} // namespace orv::server::test
