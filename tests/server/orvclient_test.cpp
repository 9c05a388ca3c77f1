// The command-line client: its printout of a simulation over the driver's
// recording fakes, in process and through the server on the bus, and its
// one-line failures.
#include "bus_fixture.hpp"

#include "client/printout.hpp"
#include "client/run_command.hpp"
#include "common/status_codes.hpp"
#include "common/version.hpp"
#include "fakes/recording_fakes.hpp"
#include "server/calculation_driver.hpp"
#include "server/orvfuncs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Columns are padded by the characters shown, not by bytes: a name with "ø"
// (two bytes) lines up with the header and the numbers.
TEST(OrvClientPrintout, PadsNamesByTheCharactersShown) {
    FakeSet fakes;
    ResetProcessDriver();
    SetComponentFactory([&fakes] {
        DriverComponents components = fakes.MakeComponents();
        fakes.problem->firstEstimateName = "Gasstrøm";
        return components;
    });
    std::ostringstream out;
    {
        OrvFuncs object;
        client::RunConfiguration(object, {"SetCalculationMode SIMULATE"}, out);
    }
    ResetProcessDriver();
    SetComponentFactory(nullptr);
    EXPECT_NE(out.str().find("Estimation terms\n"
                             "  Name        Value  Reference  Weight\n"
                             "  Gasstrøm  12.5000     0.0000  0.0000\n"),
              std::string::npos)
        << out.str();
}

// Every known code has its meaning beside it; an unknown negative code says
// where to look.
TEST(OrvClientPrintout, StatusCodesSayWhatTheyMean) {
    for (const status::StatusCode& s : status::kStatusCodes) {
        for (int code = s.code; code >= s.through; --code)
            EXPECT_NE(client::StatusMeaning(code).find(s.message), std::string::npos) << code;
        EXPECT_GT(s.message.size(), 10u) << s.code;
    }
    // The methanol plant's codes by the routine that failed; a code two
    // meanings share says both.
    EXPECT_EQ(client::StatusMeaning(-15).find("the methanol plant's recycle solver failed"), 0u);
    EXPECT_EQ(client::StatusMeaning(-105).find("the methanol plant's pre-reformer"), 0u);
    EXPECT_EQ(client::StatusMeaning(-315).find("the methanol plant's secondary reformer found no outlet"), 0u);
    EXPECT_EQ(client::StatusMeaning(-431).find("the methanol plant's mixer"), 0u);
    const std::string shared = client::StatusMeaning(-26);
    EXPECT_NE(shared.find("tubular reactor"), std::string::npos) << shared;
    EXPECT_NE(shared.find("unit kind 26"), std::string::npos) << shared;
    EXPECT_NE(client::StatusMeaning(-941).find("hotter than its upper limit"), std::string::npos);
    EXPECT_NE(client::StatusMeaning(-77).find("server's output"), std::string::npos);
    // The system's own codes are visible through GetError (magnitude below 1000).
    for (const int code : {status::kReportFileFailed, status::kNoRunToContinue, status::kCharacterisationFailed,
                           status::kEvaluationNotFinite, status::kFlashFailed, status::kNoFreeVariables,
                           status::kBoundsCross, status::kBadIncrement, status::kGradientFailed,
                           status::kReducedModelMissing, status::kReducedModelRefused, status::kLoopNotConverged,
                           status::kPhaseLosingFlashes, status::kImpossibleState, status::kOutsideStreamMissing,
                           status::kNoFeasiblePoint, status::kUnbounded, status::kNotFiniteForMinimiser,
                           status::kToleranceNotReached, status::kMinimiserFailed, status::kNoBoilingWater,
                           status::kSecondaryTooHot, status::kSecondaryTooCold, status::kFileNotWritten}) {
        EXPECT_LT(std::abs(code), 1000) << code;
    }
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
        {{"run", "plant.txt", "--max-calls"}, 2, "orvclient: --max-calls takes a whole number of at least 1, not \"\""},
        {{"run", "plant.txt", "--max-calls=0"}, 2, "--max-calls takes a whole number of at least 1, not \"0\""},
        {{"run", "plant.txt", "--max-calls", "5x"}, 2, "--max-calls takes a whole number of at least 1, not \"5x\""},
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

// In process the program needs no bus. A failed calculation (here: no fluid
// definition to characterise) prints its status with what it means and
// every table, and ends the program with status 3, so a script can tell it
// from a good run.
TEST(OrvClientProgram, RunsInProcessWithoutABus) {
    orv::test::ScopedTempDir dir;
    std::ofstream("plant.txt") << "SetCalculationMode(SIMULATE)\nMarkPreCalc()\nMarkCalc()\nMarkPostCalc()\n";
    const orv::test::ProgramResult r = orv::test::RunProgram(
        {ORV_CLIENT_PROGRAM, "run", "plant.txt"},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path());
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Status\n  Error code            " + std::to_string(status::kCharacterisationFailed) +
                         "  (" + status::StatusMessage(status::kCharacterisationFailed) + ")\n"),
              std::string::npos)
        << r.out;
}

// Under a file-size limit (`ulimit -f`) a write beyond it fails instead of
// ending the program: the run ends with -930 naming the file, and the
// client prints its status and tables and exits 3.
TEST(OrvClientProgram, AFileSizeLimitEndsTheRunNamingTheFile) {
    orv::test::ScopedTempDir dir;
    const std::filesystem::path examples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";
    std::filesystem::copy_file(examples / "fluid" / "FLUID.DEF", dir.path() / "FLUID.DEF");
    int output = -1;
    const pid_t client = orv::test::StartWithFileSizeLimit(
        {ORV_CLIENT_PROGRAM, "run", (examples / "plant.cfg").string(), "--data-dir", "."},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path(), 1024, output);
    const std::string printed = orv::test::ReadToEnd(output);
    EXPECT_EQ(orv::test::WaitForExit(client), 3) << printed;
    EXPECT_NE(printed.find("TestRead.test could not be written: File too large"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Error code            -930  ("), std::string::npos) << printed;
}

// The client's own output, written to a file under a file-size limit
// (`ulimit -f`) or to a full device, in process and over the bus: what was
// written is the start of the whole printout, and the program ends with 1
// and one line naming the output and why, instead of passing a cut
// printout for a whole one.
struct CutOutput {
    const char* what;
    std::string output;  // relative: a file in the working directory
    rlim_t limit;        // bytes, 0 none
    const char* reason;
};

void ExpectOutputFailure(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                         const std::filesystem::path& dir, const std::string& whole, const CutOutput& c) {
    SCOPED_TRACE(c.what);
    const std::string output = c.output.starts_with("/") ? c.output : (dir / c.output).string();
    const orv::test::ProgramResult r = orv::test::RunProgramWritingTo(arguments, environment, dir, output, c.limit);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::size_t written = c.limit;
    EXPECT_EQ(r.err, "orvclient: the output could not be written to " + output + " (standard output): " + c.reason +
                         "; " + std::to_string(written) + " of " + std::to_string(whole.size()) +
                         " bytes were written\n");
    if (c.limit != 0) {
        EXPECT_EQ(orv::test::ReadText(output), whole.substr(0, written));
    }
}

// The example plant through the program in process, from a working
// directory holding its fluid definition: the program's arguments and
// environment, and its whole printout.
struct PlantProgram {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    orv::test::ProgramResult whole;
};
PlantProgram RunPlantProgram(const std::filesystem::path& dir) {
    const std::filesystem::path examples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";
    std::filesystem::copy_file(examples / "fluid" / "FLUID.DEF", dir / "FLUID.DEF");
    PlantProgram p;
    p.arguments = {ORV_CLIENT_PROGRAM, "run", (examples / "plant.cfg").string(), "--data-dir", "."};
    p.environment = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="};
    p.whole = orv::test::RunProgram(p.arguments, p.environment, dir);
    return p;
}

TEST(OrvClientProgram, AnOutputThatCannotBeWrittenWholeEndsTheProgramNamingIt) {
    orv::test::ScopedTempDir dir;
    const auto [arguments, environment, whole] = RunPlantProgram(dir.path());
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_GT(whole.out.size(), 5120u);
    for (const CutOutput& c : {CutOutput{"file-size limit", "out.txt", 5120, "File too large"},
                               CutOutput{"full device", "/dev/full", 0, "No space left on device"}}) {
        ExpectOutputFailure(arguments, environment, dir.path(), whole.out, c);
    }
    // Written whole, the same printout ends 0 with nothing on standard error.
    const orv::test::ProgramResult again =
        orv::test::RunProgramWritingTo(arguments, environment, dir.path(), (dir.path() / "out.txt").string(), 0);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(orv::test::ReadText(dir.path() / "out.txt"), whole.out);
}

// True when every thread of the process sleeps (state S): a program that
// waits on its output, not one that calculates or writes.
bool AllThreadsAsleep(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const std::string stat = orv::test::ReadText(task.path() / "stat");
        const std::size_t after_name = stat.rfind(')');
        if (after_name == std::string::npos || after_name + 2 >= stat.size()) return false;
        if (stat[after_name + 2] != 'S') return false;
        any = true;
    }
    return any && !error;
}

// A reader may make its pipe non-blocking and read it slowly: the program
// waits until the full pipe takes more, as it would on a blocking one, and
// delivers the whole output. Once it gave up at the first full pipe
// ("Resource temporarily unavailable", exit 1, the rest lost). The test
// fills the pipe itself first and reads only once the program has ended or
// waits, asleep, on its output.
TEST(OrvClientProgram, ANonBlockingPipeWithASlowReaderGetsTheWholeOutput) {
    orv::test::ScopedTempDir dir;
    const auto [arguments, environment, whole] = RunPlantProgram(dir.path());
    ASSERT_EQ(whole.status, 0) << whole.err;

    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    // What the slow reader has not read yet: the pipe is full.
    std::string unread;
    for (const std::string block(512, '#');;) {
        const ssize_t n = ::write(ends[1], block.data(), block.size());
        if (n <= 0) break;
        unread.append(block.data(), static_cast<std::size_t>(n));
    }
    ASSERT_FALSE(unread.empty());
    int errors = -1;
    const pid_t pid = orv::test::StartProgram(arguments, environment, dir.path(), 0, "", errors, ends[1]);
    ::close(ends[1]);
    int status = -1;
    for (int asleep = 0, waited_ms = 0; asleep < 5 && waited_ms < 60000; waited_ms += 10) {
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) == pid) {
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        asleep = AllThreadsAsleep(pid) ? asleep + 1 : 0;
        ::usleep(10000);
    }
    const std::string out = orv::test::ReadToEnd(ends[0]);
    const std::string err = orv::test::ReadToEnd(errors);
    if (status < 0) status = orv::test::WaitForExit(pid);
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(out.size(), unread.size() + whole.out.size());
    EXPECT_TRUE(out == unread + whole.out);  // not printed: the filling alone is tens of kilobytes
}

TEST_F(ServerOnBus, AnOutputThatCannotBeWrittenWholeEndsTheProgramOverTheBusToo) {
    Register(ORV_FAKE_SERVER_PROGRAM);
    WriteConfiguration("plant.txt");
    const std::vector<std::string> arguments = {ORV_CLIENT_PROGRAM, "run", "plant.txt", "--bus"};
    const std::string whole = orv::test::ReadText(kExpectedFile);
    for (const CutOutput& c : {CutOutput{"file-size limit", "out.txt", 1024, "File too large"},
                               CutOutput{"full device", "/dev/full", 0, "No space left on device"}}) {
        ExpectOutputFailure(arguments, ProgramEnvironment(), dir.path(), whole, c);
    }
}

// The example plant through the program with the fluid definition file in
// the directory --data-dir names, given relative to the working directory
// and with "..": the characterisation finds it there, writes its trace files
// there, and the simulation ends without error.
TEST(OrvClientProgram, DataDirectoryOptionNamesWhereTheFluidDefinitionLives) {
    orv::test::ScopedTempDir dir;
    const std::filesystem::path examples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";
    std::filesystem::create_directory(dir.path() / "fluids");
    std::filesystem::create_directory(dir.path() / "work");
    std::filesystem::copy_file(examples / "fluid" / "FLUID.DEF", dir.path() / "fluids" / "FLUID.DEF");
    std::filesystem::current_path(dir.path() / "work");  // the programs' working directory
    for (const char* data : {"../fluids", "../work/../fluids/"}) {
        SCOPED_TRACE(data);
        const orv::test::ProgramResult r = orv::test::RunProgram(
            {ORV_CLIENT_PROGRAM, "run", (examples / "plant.cfg").string(), "--data-dir", data},
            {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path() / "work");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Status\n  Error code            0  (the calculation ended normally)\n"),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "fluids" / "TestRead.test"));
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "work" / "QARNMIX.CHR"));
        std::filesystem::remove(dir.path() / "fluids" / "TestRead.test");
    }
}

// Both programs print their version on one line and their help (usage,
// every option, the exit status), and a server started without a
// registration says how to register it.
TEST_F(ServerOnBus, BothProgramsGiveTheirVersionHelpAndHowToRegister) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> says;  // on standard output, or error output for a failure
    };
    const std::string version = std::string(ProjectVersion());
    const Case cases[] = {
        {{ORV_CLIENT_PROGRAM, "--version"}, 0, {"orvclient (OrvServer) " + version + "\n"}},
        {{ORV_SERVER_PROGRAM, "--version"}, 0, {"orvserver (OrvServer) " + version + "\n"}},
        {{ORV_CLIENT_PROGRAM, "--help"},
         0,
         {"usage: orvclient run CONFIG", "--bus", "--data-dir DIR", "--help", "--version", "Exit status: 0", " 3 ",
          " 1 ", " 2 "}},
        {{ORV_SERVER_PROGRAM, "--help"},
         0,
         {"usage: orvserver", "-RegServer", "-Service", "-UnregServer", "--data-dir DIR", "--max-objects-per-client N",
          "--max-data-file-size MB", "--help", "--version", "Exit status: 0", " 2 "}},
        {{ORV_SERVER_PROGRAM}, 2, {"not registered", "\"" + std::string(ORV_SERVER_PROGRAM) + " -RegServer\""}},
    };
    for (const Case& c : cases) {
        const std::string shown = testing::PrintToString(c.arguments);
        const orv::test::ProgramResult r = orv::test::RunProgram(c.arguments, ProgramEnvironment(), dir.path());
        EXPECT_EQ(r.status, c.status) << shown << r.err;
        const std::string& text = c.status == 0 ? r.out : r.err;
        for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << shown << ": " << text;
        if (c.arguments.back() == "--version") {
            EXPECT_EQ(r.out, c.says.front()) << shown;
        }
    }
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
    EXPECT_NE(r.out.find("Status\n  Error code            0  ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Konvergert"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Ikke konvergert"), std::string::npos) << r.out;
    // The process streams are headed by their names, the train's compressor
    // by its results' names and units.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  Export-gas +vapour +40\\.0000 "))) << r.out;
    EXPECT_NE(r.out.find("Compressors (GetArray 20), in unit order\n  Compressor    Speed  Recycle  FlowRecycle"),
              std::string::npos)
        << r.out;
}

// The column example run as the README says: from a working directory that
// holds the fluid definition file and the column file. The run report shows
// the column converged with its own streams, and the column's block of
// flows is among the tables.
TEST(OrvClientProgram, ColumnExampleRunsFromADirectoryHoldingKolonneData) {
    orv::test::ScopedTempDir dir;
    const std::filesystem::path examples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";
    std::filesystem::copy_file(examples / "fluid" / "FLUID.DEF", dir.path() / "FLUID.DEF");
    std::filesystem::copy_file(examples / "column" / "Kolonne.data", dir.path() / "Kolonne.data");
    const auto run = [&] {
        return orv::test::RunProgram(
            {ORV_CLIENT_PROGRAM, "run", (examples / "column" / "column.cfg").string(), "--data-dir", "."},
            {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path());
    };
    const orv::test::ProgramResult r = run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Status\n  Error code            0  ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LESER KOLONNE"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("KOLONNE Stabiliser   \n\nKonvergert \n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Ikke konvergert"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Stream block 1 (GetArray 1)"), std::string::npos) << r.out;

    // Without the column file the configuration is refused.
    std::filesystem::remove(dir.path() / "Kolonne.data");
    const orv::test::ProgramResult missing = run();
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.out.find("Kan ikke åpne Kolonne.data"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("Error code            -1001"), std::string::npos) << missing.out;
}

// The way the README gives: register the server with its data directory,
// put FLUID.DEF there, and run the example plant over the bus. The server
// the bus starts finds the fluid, and the client prints the same tables as
// a calculation in its own process.
TEST_F(ServerOnBus, TheExamplePlantRunsThroughTheRegisteredServer) {
    const std::filesystem::path examples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";
    const std::filesystem::path data = RegisterWithExampleFluid();
    const std::string activation =
        orv::test::ReadText(dir.path() / "data" / "dbus-1" / "services" / "OrvServer.OrvFuncs.service");
    EXPECT_NE(activation.find("\" \"--data-dir\" \"" + data.string() + "\"\n"), std::string::npos) << activation;

    std::filesystem::create_directory(dir.path() / "in-process");
    const orv::test::ProgramResult local = orv::test::RunProgram(
        {ORV_CLIENT_PROGRAM, "run", (examples / "plant.cfg").string(), "--data-dir", data.string()},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path() / "in-process");
    ASSERT_EQ(local.status, 0) << local.err;
    ASSERT_NE(local.out.find("Error code            0  ("), std::string::npos) << local.out;

    const orv::test::ProgramResult remote = orv::test::RunProgram(
        {ORV_CLIENT_PROGRAM, "run", (examples / "plant.cfg").string(), "--bus"}, ProgramEnvironment(), dir.path());
    EXPECT_EQ(remote.status, 0) << remote.err << bus.Log();
    // In process the calculation's own lines (echo, characterisation) come
    // first; the server prints those on its own output.
    EXPECT_EQ(remote.out, local.out.substr(local.out.find("Status\n")));
    // The server worked in its data directory.
    EXPECT_TRUE(std::filesystem::exists(data / "QARNMIX.CHR"));

    // The plant under the multiphase flash, whose units on enthalpy use its
    // PH flash, with either equation of state. (With SRK the PH search of
    // the oil let-down, near 4.9 atm, passes states at 236 K and 262 K where
    // the free water holds the heaviest fraction at exp(-400) of its share
    // in the oil; the three-phase solvers now converge there.)
    for (const char* mode : {"SRK", "HVSRK"}) {
        std::ifstream in(examples / "plant.cfg");
        std::ofstream out(dir.path() / (std::string(mode) + "-multiphase.cfg"));
        for (std::string line; std::getline(in, line);) {
            out << (line.starts_with("SetTermoMode(") ? "SetTermoMode(" + std::string(mode) + ",MULTIPHASE)"
                                                      : line)
                << '\n';
        }
    }
    for (const char* mode : {"SRK", "HVSRK"}) {
        SCOPED_TRACE(mode);
        const orv::test::ProgramResult run = orv::test::RunProgram(
            {ORV_CLIENT_PROGRAM, "run", std::string(mode) + "-multiphase.cfg", "--bus"}, ProgramEnvironment(),
            dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Error code            0  ("), std::string::npos) << run.out;
    }
}

// Why a run failed, over the bus: the server keeps the messages the run
// printed with its status, and the client prints them above the status as
// the run in process prints them, so that both printouts end alike: a
// refused line, a data file that cannot be read, a loop that did not
// converge.
TEST_F(ServerOnBus, TheClientPrintsWhyARunFailedOverTheBusAsInProcess) {
    const std::filesystem::path examples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";
    const std::filesystem::path data = RegisterWithExampleFluid();
    const std::vector<std::string> plant = client::ReadConfigurationFile(examples / "plant.cfg");
    const struct {
        const char* what;
        const char* line;  // the example's line that starts so is replaced
        std::string replacement;
        int code;
        const char* reason;
    } cases[] = {
        {"refused line", "SetCoolerControl(", "SetCoolerControll(35)", kConfigurationFailed,
         "refused: no statement SetCoolerControll; did you mean SetCoolerControl?\n SetCoolerControll(35)\n"},
        {"missing data file", "SetFeedFlowControl(", "SetFeedFlowControl(WEIGHT,100)\nReadFeedStreams(nofile.txt,400,1)",
         status::kDataFileRefused, "Kan ikke åpne nofile.txt for lesing. \n nofile.txt does not exist.\n"},
        {"loop not converged", "SetModelIteration(", "SetModelIteration(2,1e-10,Recycle)", status::kLoopNotConverged,
         "\nThe run did not reach its answer: the recycle loop did not converge: tear stream Recycle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(dir.path() / "failing.cfg");
            for (const std::string& line : plant) out << (line.starts_with(c.line) ? c.replacement : line) << '\n';
        }
        const orv::test::ProgramResult local = orv::test::RunProgram(
            {ORV_CLIENT_PROGRAM, "run", "failing.cfg", "--data-dir", data.string()},
            {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path());
        const orv::test::ProgramResult remote =
            orv::test::RunProgram({ORV_CLIENT_PROGRAM, "run", "failing.cfg", "--bus"}, ProgramEnvironment(), dir.path());
        EXPECT_EQ(local.status, 3) << local.err;
        EXPECT_EQ(remote.status, 3) << remote.err << bus.Log();
        EXPECT_NE(remote.out.find("Error code            " + std::to_string(c.code) + "  ("), std::string::npos)
            << remote.out;
        const std::size_t reason = remote.out.find(c.reason);
        EXPECT_NE(reason, std::string::npos) << remote.out;
        EXPECT_LT(reason, remote.out.find("Status\n")) << remote.out;
        EXPECT_TRUE(local.out.ends_with(remote.out)) << "in process:\n" << local.out << "\nover the bus:\n" << remote.out;
    }
}

// A column file that cannot be read, in the data directory of a server on
// the bus: each run ends at once with the configuration error, the server's
// output names the file and the reason, and another client of the same
// server is served in between.
TEST_F(ServerOnBus, AColumnFileThatCannotBeReadEndsTheRunAndTheServerGoesOn) {
    const std::filesystem::path examples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";
    const std::filesystem::path data = dir.path() / "Plant data";
    const std::filesystem::path outside = dir.path() / "outside";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(outside);
    std::filesystem::copy_file(examples / "column" / "Kolonne.data", outside / "Kolonne.data");
    const orv::test::ProgramResult registered = orv::test::RunProgram(
        {ORV_SERVER_PROGRAM, "-RegServer", "--data-dir", data.string()}, ProgramEnvironment(), dir.path());
    ASSERT_EQ(registered.status, 0) << registered.err;

    std::vector<std::string> lines;
    {
        std::ifstream in(examples / "column" / "column.cfg");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    client::OrvClient other(Client());
    client::OrvClient runner(Client());
    const std::filesystem::path column = data / "Kolonne.data";
    const struct {
        const char* what;
        std::function<void()> plant;
        const char* reason;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(column.c_str(), 0600), 0); }, "Kolonne.data is a FIFO, not a regular file"},
        {"directory", [&] { std::filesystem::create_directory(column); }, "Kolonne.data is a directory"},
        {"device link", [&] { std::filesystem::create_symlink("/dev/zero", column); },
         "Kolonne.data leads out of its directory"},
        {"link out of the directory", [&] { std::filesystem::create_symlink(outside / "Kolonne.data", column); },
         "Kolonne.data leads out of its directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(column);
        c.plant();
        runner.InData(client::LineArray(lines));
        runner.Calculate();
        EXPECT_EQ(runner.OutData().AsArray().At(0, 0), platform::Variant(static_cast<double>(kConfigurationFailed)));
        EXPECT_EQ(other.OutData().AsArray().Rows(), 2u);
    }
    EXPECT_EQ(Activations(), 1);

    // The server's output reaches the bus's log at the latest when the
    // server ends with its last object.
    runner.Release();
    other.Release();
    for (const auto& c : cases) {
        EXPECT_TRUE(orv::test::WaitUntil([&] {
            return bus.Log().find("Configuration line 36 refused: the column file cannot be read: " +
                                  std::string(c.reason)) != std::string::npos;
        })) << c.what;
    }
}

// A server under a file-size limit (LimitFSIZE= of its service unit): a
// write beyond it ends that run with -930 and the server serves on; its
// output names the file.
TEST_F(ServerOnBus, AServerUnderAFileSizeLimitEndsTheRunAndServesOn) {
    const std::filesystem::path examples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";
    const std::filesystem::path data = dir.path() / "Plant data";
    std::filesystem::create_directory(data);
    std::filesystem::copy_file(examples / "fluid" / "FLUID.DEF", data / "FLUID.DEF");
    // Registered without its activation file: the bus starts no server but
    // the one started here.
    Register(ORV_SERVER_PROGRAM);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path() / "data"))
        if (entry.path().extension() == ".service") std::filesystem::remove(entry.path());
    int output = -1;
    const pid_t server = orv::test::StartWithFileSizeLimit({ORV_SERVER_PROGRAM, "--data-dir", data.string()},
                                                           ProgramEnvironment(), dir.path(), 1024, output);
    std::future<std::string> printed =
        std::async(std::launch::async, [output] { return orv::test::ReadToEnd(output); });

    // Another client holds an object of the server while the program runs;
    // until the server holds its name, the bus knows no such service.
    std::unique_ptr<client::OrvClient> other;
    for (int attempt = 0; attempt < 200 && !other; ++attempt) {
        try {
            other = std::make_unique<client::OrvClient>(Client());
        } catch (const platform::BusError& e) {
            ASSERT_EQ(e.name(), "org.freedesktop.DBus.Error.ServiceUnknown");
            ::usleep(50000);
        }
    }
    ASSERT_TRUE(other);
    const orv::test::ProgramResult r = orv::test::RunProgram(
        {ORV_CLIENT_PROGRAM, "run", (examples / "plant.cfg").string(), "--bus"}, ProgramEnvironment(), dir.path());
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.out.find("Error code            -930  ("), std::string::npos) << r.out;
    // The client names the file and why, as a run in process does.
    EXPECT_LT(r.out.find("TestRead.test could not be written: File too large"), r.out.find("Status\n")) << r.out;
    // The server serves on: the other client's run ends the same way.
    other->InData(client::LineArray(client::ReadConfigurationFile(examples / "plant.cfg")));
    other->Calculate();
    EXPECT_EQ(other->OutData().AsArray().At(0, 0), platform::Variant(static_cast<double>(status::kFileNotWritten)));
    other.reset();

    // It ends with its last object, having named the file it could not write.
    int status = 0;
    const bool ended = orv::test::WaitUntil([&] { return ::waitpid(server, &status, WNOHANG) == server; });
    if (!ended) {
        ::kill(server, SIGTERM);
        ::waitpid(server, &status, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string text = printed.get();
    EXPECT_NE(text.find("TestRead.test could not be written: File too large"), std::string::npos) << text;
}

// The server's limits: a registration records them for the server the bus
// starts, and a value that is no size or count above 0 is a usage error.
TEST_F(ServerOnBus, TheServersLimitsAreRecordedByRegistration) {
    const orv::test::ProgramResult registered = orv::test::RunProgram(
        {ORV_SERVER_PROGRAM, "-RegServer", "--max-objects-per-client", "3", "--max-data-file-size=2"},
        ProgramEnvironment(), dir.path());
    ASSERT_EQ(registered.status, 0) << registered.err;
    const std::string activation =
        orv::test::ReadText(dir.path() / "data" / "dbus-1" / "services" / "OrvServer.OrvFuncs.service");
    EXPECT_NE(activation.find("\"--max-objects-per-client\" \"3\" \"--max-data-file-size\" \"2\""),
              std::string::npos)
        << activation;

    for (const char* size : {"0", "-1", "2x", "", "99999999999999"}) {
        const orv::test::ProgramResult refused = orv::test::RunProgram(
            {ORV_SERVER_PROGRAM, "--max-data-file-size", size}, ProgramEnvironment(), dir.path());
        EXPECT_EQ(refused.status, 2) << size;
        EXPECT_NE(refused.err.find("--max-data-file-size needs a size in megabytes above 0"), std::string::npos)
            << size << ": " << refused.err;
    }
}

// Without --data-dir a registration gives the server the user's own data
// folder, $XDG_DATA_HOME/orvserver, and creates it.
TEST_F(ServerOnBus, RegistrationWithoutADataDirectoryUsesTheUsersDataFolder) {
    Register(ORV_SERVER_PROGRAM);
    const std::filesystem::path data = dir.path() / "data" / "orvserver";
    EXPECT_TRUE(std::filesystem::is_directory(data));
    const std::string activation =
        orv::test::ReadText(dir.path() / "data" / "dbus-1" / "services" / "OrvServer.OrvFuncs.service");
    EXPECT_NE(activation.find("\" \"--data-dir\" \"" + data.string() + "\"\n"), std::string::npos) << activation;
}

} // namespace
} // namespace orv::server::test
