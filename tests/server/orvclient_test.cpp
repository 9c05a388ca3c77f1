// The command-line client: its printout of a simulation over the driver's
// recording fakes, in process and through the server on the bus, and its
// one-line failures.
#include "bus_fixture.hpp"

#include "client/run_command.hpp"
#include "fakes/recording_fakes.hpp"
#include "server/calculation_driver.hpp"
#include "server/orvfuncs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

const std::string kExpectedFile = std::string(ORV_TEST_DATA_DIR) + "/server/orvclient_simulation.txt";

void WriteConfiguration(const std::string& name) {
    std::ofstream out(name, std::ios::binary);
    out << "SetCalculationMode SIMULATE\r\nSetReport ' R1\nEOF\n";
}

TEST(OrvClientPrintout, ASimulationInProcessPrintsTheStatusAndEveryTableThatHoldsSomething) {
    orv::test::ScopedTempDir dir;
    WriteConfiguration("plant.txt");
    const std::vector<std::string> lines = client::ReadConfigurationFile("plant.txt");
    EXPECT_EQ(lines, (std::vector<std::string>{"SetCalculationMode SIMULATE", "SetReport ' R1", "EOF"}));

    FakeSet fakes;
    ResetProcessDriver();
    SetComponentFactory([&fakes] { return fakes.MakeComponents(); });
    std::ostringstream out;
    {
        OrvFuncs object;
        client::RunConfiguration(object, lines, out);
    }
    ResetProcessDriver();
    SetComponentFactory(nullptr);

    EXPECT_EQ(out.str(), orv::test::ReadText(kExpectedFile));
}

TEST_F(ServerOnBus, TheClientProgramPrintsTheSameThroughTheServer) {
    Register(ORV_FAKE_SERVER_PROGRAM);
    WriteConfiguration("plant.txt");
    const orv::test::ProgramResult r = orv::test::RunProgram(
        {ORV_CLIENT_PROGRAM, "run", "plant.txt", "--bus"}, ProgramEnvironment(), dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, orv::test::ReadText(kExpectedFile));
}

// Every failure is one line on standard error with a non-zero status.
TEST_F(ServerOnBus, TheClientProgramReportsFailuresInOneLine) {
    WriteConfiguration("plant.txt");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {{}, 2, "usage: orvclient run CONFIG [--bus]"},
        {{"run"}, 2, "usage: orvclient run CONFIG [--bus]"},
        {{"calculate", "plant.txt"}, 2, "usage: orvclient run CONFIG [--bus]"},
        {{"run", "plant.txt", "--verbose"}, 2, "orvclient: unknown option --verbose"},
        {{"run", "missing.txt"}, 1, "orvclient: cannot read the configuration file missing.txt"},
        {{"run", "plant.txt", "--data-dir"}, 2, "orvclient: --data-dir needs a directory"},
        {{"run", "plant.txt", "--data-dir="}, 2, "orvclient: --data-dir needs a directory"},
        {{"run", "plant.txt", "--bus", "--data-dir", "fluids"}, 2,
         "orvclient: --data-dir applies to a calculation in this process"},
        // Nothing is registered on this bus.
        {{"run", "plant.txt", "--bus"}, 1, "org.freedesktop.DBus.Error.ServiceUnknown"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {ORV_CLIENT_PROGRAM};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const orv::test::ProgramResult r = orv::test::RunProgram(arguments, ProgramEnvironment(), dir.path());
        const std::string shown = testing::PrintToString(c.arguments);
        EXPECT_EQ(r.status, c.status) << shown;
        const std::string firstLine = r.err.substr(0, r.err.find('\n'));
        EXPECT_NE(firstLine.find(c.says), std::string::npos) << shown << ": " << r.err;
        if (c.status == 1) {
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << shown << ": " << r.err;
        }
    }
}

// In process the program needs no bus, and a failed calculation (here: no
// fluid definition to characterise) is a status it prints, not a failure.
TEST(OrvClientProgram, RunsInProcessWithoutABus) {
    orv::test::ScopedTempDir dir;
    WriteConfiguration("plant.txt");
    const orv::test::ProgramResult r = orv::test::RunProgram(
        {ORV_CLIENT_PROGRAM, "run", "plant.txt"},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Status\n  Error code "), std::string::npos) << r.out;
}

// The example plant through the program with the fluid definition file in
// the directory --data-dir names: the characterisation finds it there, writes
// its trace files there, and the simulation ends without error.
TEST(OrvClientProgram, DataDirectoryOptionNamesWhereTheFluidDefinitionLives) {
    orv::test::ScopedTempDir dir;
    const std::filesystem::path examples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";
    std::filesystem::create_directory(dir.path() / "fluids");
    std::filesystem::copy_file(examples / "fluid" / "FLUID.DEF", dir.path() / "fluids" / "FLUID.DEF");
    const orv::test::ProgramResult r = orv::test::RunProgram(
        {ORV_CLIENT_PROGRAM, "run", (examples / "plant.cfg").string(), "--data-dir", "fluids"},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Status\n  Error code            0\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "fluids" / "TestRead.test"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "QARNMIX.CHR"));
}

// The export plant run as the README says: from a working directory that
// holds the fluid definition file. Its run report shows the converged loop
// and its tables are printed.
TEST(OrvClientProgram, ExportPlantRunsInProcessAndConverges) {
    orv::test::ScopedTempDir dir;
    const std::filesystem::path examples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";
    std::filesystem::copy_file(examples / "fluid" / "FLUID.DEF", dir.path() / "FLUID.DEF");
    const orv::test::ProgramResult r = orv::test::RunProgram(
        {ORV_CLIENT_PROGRAM, "run", (examples / "export-plant.cfg").string(), "--data-dir", "."},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Status\n  Error code            0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Konvergert"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Ikke konvergert"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Stream names (GetArray 11)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Compressors (GetArray 20): 1 x 9"), std::string::npos) << r.out;
}

} // namespace
} // namespace orv::server::test
