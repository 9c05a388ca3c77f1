// The calculation driver's mode cycle, report files, result collection and
// failure handling, over recording fakes of the process model and the
// optimisation side.
#include "driver_fixture.hpp"

#include "common/channels.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <stdexcept>
#include <unistd.h>

namespace orv::server::test {
namespace {

using namespace setting;

std::string Expected(const std::string& name) {
    return ReadWholeFile(std::filesystem::path(ORV_TEST_DATA_DIR) / "server" / name);
}

std::string Stop(const std::string& code10) {
    return "Feilkode " + code10 + " Beregning stoppes";
}

// Fills the tables with a byte pattern, so that any write shows.
void Scribble(AutomationResultTables& tables) {
    std::memset(static_cast<void*>(&tables), 0x5A, sizeof tables);
}

bool SameTables(const AutomationResultTables& a, const AutomationResultTables& b) {
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof a) == 0;
}

TEST(CalendarText, MatchesTheCLibraryCalendarForm) {
    struct Case {
        std::time_t t;
        const char* text;
    };
    // Known asctime texts of these instants (UTC): the day is padded to two
    // places with a blank.
    const Case cases[] = {
        {1000000000, "Sun Sep  9 01:46:40 2001\n"},
        {946684799, "Fri Dec 31 23:59:59 1999\n"},
        {0, "Thu Jan  1 00:00:00 1970\n"},
    };
    for (const Case& c : cases) {
        std::tm t{};
        gmtime_r(&c.t, &t);
        EXPECT_EQ(CalendarText(t), c.text);
    }
}

using CalculationDriverTest = DriverFixture;

TEST_F(CalculationDriverTest, SimulationRunsTheWholeCycleInOneCall) {
    Configure(SIMULATE);  // no report name
    Call(1);

    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(state.iteration, 1);
    EXPECT_EQ(state.errorCode, 0);
    EXPECT_EQ(state.errorText, " ");
    // The collection of the pass reached the tables.
    EXPECT_EQ(tables->fCount, 1);
    EXPECT_EQ(tables->blockCount, 1);
    EXPECT_EQ(NameText(tables->blockNames[0]), "Prosess");
    EXPECT_EQ(tables->streamNameCount, 2);
    EXPECT_EQ(NameText(tables->streamNames[1]), "Gass ut");
    EXPECT_EQ(tables->compressorCount, 1);
    EXPECT_EQ(tables->xCount, 2);
    // The model got the caller's lines and defaults, and the run was released.
    EXPECT_EQ(fakes.model->loadedLines, &lines);
    EXPECT_EQ(fakes.model->loadedDefaults.values, defaults.values);
    EXPECT_FALSE(fakes.model->HasFlowsheet());
    const std::vector<std::string> tail(fakes.world->calls.end() - 2, fakes.world->calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"model.CloseProiiModels", "model.ReleaseFlowsheet"}));
    // Without a report name no file is written, the reports are handed no file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(fakes.model->handedReportFile, nullptr);
    EXPECT_EQ(fakes.model->handedMethanolChannel, 0);
    EXPECT_EQ(fakes.imsl->handedChannel, 0);
    // The console reports are still made.
    EXPECT_EQ(fakes.world->Only({"problem.PrintIteration", "model.PrintReport"}).size(), 2u);
}

// The error text holds the start of a long first shortfall, cut after a
// whole word and marked: once it ended inside a number ("... flow
// 1.50883e+1" for 1.50883e+10 ton/h), which read as another value.
TEST_F(CalculationDriverTest, ALongShortfallIsCutAtAWordForTheErrorText) {
    Configure(SIMULATE);
    const std::string text = "Feed Well: the flow of its stream Gas is 1.50883e+10 ton/h, far above what the tables "
                             "carry";
    fakes.model->shortfalls = {{status::kBalanceBroken, text}};
    ::testing::internal::CaptureStdout();
    Call(1);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("The run did not reach its answer: " + text), std::string::npos) << printed;
    EXPECT_EQ(state.errorText, "Feed Well: the flow of its stream Gas is 1.50883e+10 ton/h, far above what ...");
    EXPECT_LE(state.errorText.size(), kErrorTextLength - 1);
}

// A run whose last calculation did not reach the plant's answer keeps its
// tables and its reports but ends with the status of its worst shortfall,
// whose line is the error text. The last calculation's warnings are said
// once, at the end.
TEST_F(CalculationDriverTest, ShortfallsEndTheRunWithTheirStatusAfterTheTables) {
    Configure(SIMULATE);
    fakes.model->shortfalls = {{status::kFlashFailed, "2 flashes failed, in: Scrubber, Separator"},
                               {status::kLoopNotConverged, "the recycle loop did not converge"}};
    fakes.model->warnings = {"a small approach in E-1"};
    ::testing::internal::CaptureStdout();
    Call(1);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const std::size_t warned = printed.find("\nWarning: a small approach in E-1\n");
    ASSERT_NE(warned, std::string::npos) << printed;
    EXPECT_EQ(printed.find("\nWarning: a small approach", warned + 1), std::string::npos) << printed;
    EXPECT_NE(printed.find("The run did not reach its answer: the recycle loop did not converge"), std::string::npos);

    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(state.errorCode, status::kFlashFailed);
    EXPECT_EQ(state.errorText, "2 flashes failed, in: Scrubber, Separator");
    EXPECT_EQ(tables->blockCount, 1);   // collected
    EXPECT_EQ(fakes.world->Only({"model.PrintReport"}).size(), 1u);
    EXPECT_FALSE(fakes.model->HasFlowsheet());
}

TEST_F(CalculationDriverTest, ReportFilesHoldTheExactLines) {
    Configure(SIMULATE, COMPLETE, FAST, 1, "R1");
    Call(1);

    ASSERT_EQ(state.mode, 3);
    // The whole report of a simulation: timestamp, logs, echo, trace lines,
    // the fakes' report markers, and the stop.
    EXPECT_EQ(File("R1.txt"), Expected("simulation_R1.txt"));
    // Both message channels begin with the timestamp as their first line.
    EXPECT_EQ(File("R1ExModel.txt"), "\t\t\tSun Sep  9 01:46:40 2001\n\n");
    EXPECT_EQ(File("R1Imsl.txt"), "\t\t\tSun Sep  9 01:46:40 2001\n\n");
    // The stop closed every file.
    EXPECT_FALSE(io::channels().is_open(17));
    EXPECT_FALSE(io::channels().is_open(19));
    EXPECT_EQ(fakes.model->handedMethanolChannel, 17);
    EXPECT_EQ(fakes.imsl->handedChannel, 19);
}

TEST_F(CalculationDriverTest, PassWiseOptimisationContinuesOverCalls) {
    Configure(OPTIMISE, COMPLETE, FAST, 3, "R1");
    Call(1);

    EXPECT_EQ(state.mode, 2);
    EXPECT_EQ(state.iteration, 3);
    EXPECT_EQ(state.errorCode, 0);
    EXPECT_EQ(fakes.imsl->iterations, 3);
    EXPECT_EQ(tables->historyRows, 3);  // collected in the third pass
    // The run stays loaded with its files open.
    EXPECT_TRUE(fakes.model->HasFlowsheet());
    EXPECT_TRUE(io::channels().is_open(17));
    EXPECT_TRUE(io::channels().is_open(19));

    fakes.world->calls.clear();
    Call();  // mode 2 as returned

    EXPECT_EQ(state.mode, 2);
    EXPECT_EQ(state.iteration, 6);
    EXPECT_TRUE(fakes.world->Only({"model.LoadConfiguration", "imsl.Initialise"}).empty());
    EXPECT_EQ(fakes.world->Only({"model.SetIteration"}).front(), "model.SetIteration(4)");
    EXPECT_EQ(fakes.imsl->iterations, 6);

    const std::string report = File("R1.txt");
    EXPECT_NE(report.find("\n\nStart Ny iterasjon\n\n\niMode,iIteration =  2     3     \n"
                          "\n3 iMode =  2     \n\n1 Step =  0     \n\n2 Step =  0     \n"
                          "\n4 iMode =  2     \n"),
              std::string::npos);
    EXPECT_NE(report.find("\n6 iMode =  2     \n\n TEST optMaxIt, model.optMaxIt  3     3     \n"),
              std::string::npos);
}

TEST_F(CalculationDriverTest, CallAfterAStopStartsAfresh) {
    Configure(OPTIMISE, COMPLETE, FAST, 3, "R1");
    fakes.imsl->onIterate = [](int iteration, int& status, MinimiserError&) {
        if (iteration == 2) status = -5;
    };
    Call(1);

    // The pass failure stops the run: the finish still runs, the failing pass
    // collects nothing.
    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(state.iteration, 2);
    EXPECT_EQ(state.errorCode, -5);
    EXPECT_EQ(state.errorText, "\n\n" + Stop("-5        "));
    EXPECT_EQ(fakes.world->Only({"imsl.Finish"}).size(), 1u);
    EXPECT_EQ(tables->historyRows, 1);
    EXPECT_FALSE(fakes.model->HasFlowsheet());
    // The 39-character text padded to 50, then " \n".
    EXPECT_NE(File("R1.txt").find("\n\n\nTERMINAL FEIL. \n\nFeilkode -5         Beregning stoppes" +
                                  std::string(11, ' ') + " \n\n5 iMode =  3     \n"),
              std::string::npos);

    fakes.imsl->onIterate = nullptr;
    fakes.world->calls.clear();
    Call();  // mode 3 as returned: a new run

    EXPECT_EQ(state.errorCode, 0);
    EXPECT_EQ(state.mode, 2);
    EXPECT_EQ(state.iteration, 3);
    EXPECT_EQ(fakes.world->Only({"model.LoadConfiguration", "model.SetIteration"}),
              (std::vector<std::string>{"model.LoadConfiguration(0,\" \")", "model.SetIteration(1)",
                                        "model.SetIteration(2)", "model.SetIteration(3)"}));
    // The new run's report starts afresh.
    EXPECT_EQ(File("R1.txt").rfind("\t\t\t", 0), 0u);
    EXPECT_EQ(File("R1.txt").find("TERMINAL FEIL."), std::string::npos);
}

// A whole-run optimisation whose solver was stopped by a failed flowsheet
// run: the run's code and the solver's outcome reach the client, the report
// says the run stopped; the finish still runs.
TEST_F(CalculationDriverTest, WholeRunOptimisationStoppedByAFailedRunEndsWithItsCode) {
    Configure(OPTIMISE, COMPLETE, NPSOL, 3, "R1");
    fakes.npsol->onSolve = [](MinimiserError& outcome) {
        outcome = {7, 4};
        throw FatalError("a unit failed", -55);
    };
    Call(1);

    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(state.errorCode, -55);
    EXPECT_EQ(state.minimiserError.code, 7);
    EXPECT_EQ(state.minimiserError.type, 4);
    EXPECT_NE(File("R1.txt").find("TERMINAL FEIL. " + Stop("-55       ")), std::string::npos) << File("R1.txt");
    EXPECT_FALSE(fakes.model->HasFlowsheet());
}

// A failing set-up or characterisation: negative code, its text, mode 3, the
// tables as they were, the run released.
TEST_F(CalculationDriverTest, FailingSetUpLeavesTheTablesUnchanged) {
    struct Case {
        const char* what;
        int preSectionStatus;
        int buildFatalCode;
        int characterisationFatalCode;
        int code;
        const char* code10;
    };
    const Case cases[] = {
        {"unit status", -7, 0, 0, -7, "-7        "},
        {"capacity overflow", 0, -1, 0, -1, "-1        "},
        {"unit fault 9002", 0, 9002, 0, -9002, "-9002     "},
        {"characterisation", 0, 0, 1, -1, "-1        "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(SIMULATE, COMPLETE, FAST, 1, "R1");
        fakes.model->preSectionStatus = c.preSectionStatus;
        fakes.problem->buildFatalCode = c.buildFatalCode;
        fakes.model->characterisationFatalCode = c.characterisationFatalCode;
        Scribble(*tables);
        const auto before = std::make_unique<AutomationResultTables>(*tables);

        Call(1);

        EXPECT_EQ(state.mode, 3);
        EXPECT_EQ(state.errorCode, c.code);
        EXPECT_EQ(state.errorText, Stop(c.code10));
        EXPECT_TRUE(SameTables(*tables, *before));
        EXPECT_FALSE(fakes.model->HasFlowsheet());
        const std::string report = File("R1.txt");
        // The 37-character text padded to 50, then " \n".
        EXPECT_NE(report.find("\n\n\nTERMINAL FEIL. " + Stop(c.code10) + std::string(13, ' ') +
                              " \n\n5 iMode =  3     \n"),
                  std::string::npos);
        EXPECT_EQ(report.find("run report"), std::string::npos);
    }
}

TEST_F(CalculationDriverTest, LongReportNamesWork) {
    for (std::size_t length : {68u, 69u, 150u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'R');
        Configure(SIMULATE, COMPLETE, FAST, 1, name);
        Call(1);
        EXPECT_EQ(state.errorCode, 0);
        EXPECT_EQ(File(name + ".txt").rfind("\t\t\t", 0), 0u);
        EXPECT_EQ(File(name + "ExModel.txt").rfind("\t\t\t", 0), 0u);
        EXPECT_EQ(File(name + "Imsl.txt").rfind("\t\t\t", 0), 0u);
    }
}

TEST_F(CalculationDriverTest, DerivativeMatrixIsStoredColumnByColumn) {
    // Three free variables, two constraints; every derivative its own value.
    const int n = 3;
    const int m = 2;
    auto& problem = *fakes.problem;
    problem.xCount = n;
    problem.gCount = m;
    for (int j = 0; j < n; ++j) {
        problem.df[static_cast<std::size_t>(j)] = 1.0 + j;
        for (int k = 0; k < m; ++k)
            problem.dg[static_cast<std::size_t>(k * n + j)] = 100.0 * (k + 1) + j;
    }
    Configure(SIMULATE);
    Call(1);

    ASSERT_EQ(state.errorCode, 0);
    // Cell (j, c) is element c * n + j: column 0 the objective, column k + 1
    // constraint k.
    for (int j = 0; j < n; ++j) {
        EXPECT_EQ(tables->derivativeMatrix[static_cast<std::size_t>(j)], 1.0 + j);
        for (int k = 0; k < m; ++k)
            EXPECT_EQ(tables->derivativeMatrix[static_cast<std::size_t>((k + 1) * n + j)],
                      100.0 * (k + 1) + j)
                << "cell (" << j << ", " << k + 1 << ")";
    }
}

TEST_F(CalculationDriverTest, DerivativeMatrixBeyondItsTableStopsTheRun) {
    // 100 variables and 300 constraints need 30,100 cells of a 20,400-cell table.
    Configure(SIMULATE);
    fakes.problem->xCount = 100;
    fakes.problem->gCount = 300;
    fakes.problem->dg.assign(100 * 300, 1.0);
    Call(1);

    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(state.errorCode, -1);
    EXPECT_EQ(state.errorText, "\n\n" + Stop("-1        "));
    EXPECT_TRUE(fakes.world->Only({"model.PrintReport"}).empty());
}

// A fault raised where no stage expects it still leaves the driver idle:
// a fatal error becomes the run's code, anything else goes on to the caller.
TEST_F(CalculationDriverTest, UnexpectedFaultInAPassLeavesTheDriverIdle) {
    for (bool fatal : {true, false}) {
        SCOPED_TRACE(fatal ? "fatal error" : "other exception");
        Configure(OPTIMISE, COMPLETE, FAST, 3, "R1");
        fakes.model->onSetIteration = [fatal] {
            if (fatal) throw FatalError("Too many streams", -1);
            throw std::runtime_error("bad index");
        };
        if (fatal) {
            Call(1);
            EXPECT_EQ(state.errorCode, -1);
            EXPECT_EQ(state.errorText, "\n\n" + Stop("-1        "));
            EXPECT_NE(File("R1.txt").find("TERMINAL FEIL."), std::string::npos);
        } else {
            EXPECT_THROW(Call(1), std::runtime_error);
        }
        EXPECT_EQ(state.mode, 3);
        EXPECT_FALSE(fakes.model->HasFlowsheet());
        EXPECT_FALSE(io::channels().is_open(17));
        EXPECT_FALSE(io::channels().is_open(19));
        fakes.model->onSetIteration = nullptr;
    }
}

TEST_F(CalculationDriverTest, ReportFileThatCannotBeCreatedStopsTheRun) {
    Configure(OPTIMISE, COMPLETE, FAST, 3, "no_such_folder/R1");
    Call(1);

    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(state.errorCode, kReportFileFailed);
    EXPECT_EQ(state.errorText, Stop("-901      "));
    // Nothing was set up or characterised, and what was loaded is released.
    EXPECT_TRUE(fakes.world
                    ->Only({"model.PrintCharacterisation", "model.CalculatePreSection",
                            "imsl.Initialise", "imsl.Iterate"})
                    .empty());
    EXPECT_FALSE(fakes.model->HasFlowsheet());
    EXPECT_EQ(fakes.world->Only({"model.ReleaseFlowsheet"}).size(), 1u);
    EXPECT_FALSE(io::channels().is_open(17));
    EXPECT_FALSE(io::channels().is_open(19));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(CalculationDriverTest, ModeWithoutARunIsRefused) {
    // A fresh driver has no run loaded: mode 2 has nothing to continue.
    for (int mode : {2, 0, 4, -1}) {
        SCOPED_TRACE(mode);
        Scribble(*tables);
        const auto before = std::make_unique<AutomationResultTables>(*tables);
        state.iteration = 7;
        Call(mode);
        EXPECT_EQ(state.mode, 3);
        EXPECT_EQ(state.errorCode, kNoRunToContinue);
        EXPECT_EQ(state.errorText, Stop("-902      "));
        EXPECT_EQ(state.iteration, 7);
        EXPECT_TRUE(SameTables(*tables, *before));
    }
    EXPECT_TRUE(fakes.world->calls.empty());
}

// Two objects share the driver: B's simulation ends the run that A left in
// mode 2, and A's next call finds nothing to continue. An unknown mode from
// one object leaves another object's run alone.
TEST_F(CalculationDriverTest, ObjectsSharingTheDriverCannotAdvanceAMissingRun) {
    CallState a;
    CallState b;
    auto tablesB = std::make_unique<AutomationResultTables>();

    Configure(OPTIMISE, COMPLETE, FAST, 1);
    a.mode = 1;
    driver->RunCalculation(a, lines, defaults, *tables);
    ASSERT_EQ(a.mode, 2);

    b.mode = 9;
    driver->RunCalculation(b, lines, defaults, *tablesB);
    EXPECT_EQ(b.errorCode, kNoRunToContinue);
    EXPECT_TRUE(fakes.model->HasFlowsheet());
    driver->RunCalculation(a, lines, defaults, *tables);
    EXPECT_EQ(a.mode, 2);
    EXPECT_EQ(a.iteration, 2);

    Configure(SIMULATE);
    b.mode = 1;
    driver->RunCalculation(b, lines, defaults, *tablesB);
    ASSERT_EQ(b.mode, 3);
    ASSERT_EQ(b.errorCode, 0);

    fakes.world->calls.clear();
    driver->RunCalculation(a, lines, defaults, *tables);
    EXPECT_EQ(a.mode, 3);
    EXPECT_EQ(a.errorCode, kNoRunToContinue);
    EXPECT_TRUE(fakes.world->calls.empty());
}

// A failed load, whether reported or thrown, keeps the previous run's report
// file, characterises nothing and sets nothing up.
TEST_F(CalculationDriverTest, FailedLoadKeepsThePreviousReport) {
    for (int fatal : {0, -1}) {
        SCOPED_TRACE(fatal);
        Configure(SIMULATE, COMPLETE, FAST, 1, "R1");
        fakes.model->loadResult = 1;
        fakes.model->loadFatalCode = 0;
        Call(1);
        ASSERT_EQ(state.errorCode, 0);
        const std::string previous = File("R1.txt");

        // The model keeps the settings of the run before (report R1).
        fakes.model->loadResult = 0;
        fakes.model->loadFatalCode = fatal;
        fakes.world->calls.clear();
        Call(1);

        EXPECT_EQ(state.mode, 3);
        EXPECT_EQ(state.errorCode, kConfigurationFailed);
        EXPECT_EQ(state.errorText, "Feil ved konfigurasjonsliste");
        EXPECT_EQ(File("R1.txt"), previous);
        EXPECT_TRUE(fakes.world
                        ->Only({"model.PrintCharacterisation", "model.CalculatePreSection",
                                "problem.Evaluate"})
                        .empty());
        EXPECT_EQ(fakes.world->Only({"model.SetReport"}),
                  (std::vector<std::string>{"model.SetReport(0,none,0)"}));
        EXPECT_FALSE(fakes.model->HasFlowsheet());
    }
}

// Descriptors the process holds open.
std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A new initialisation while a pass-wise optimisation is left in mode 2 ends
// that run: its report file is closed, not left open behind the new one,
// whether the new run names a report, cannot create it or names none.
TEST_F(CalculationDriverTest, NewInitialisationClosesTheFilesOfARunLeftOpen) {
    for (const std::string next : {"R2", "no_such_folder/R2", ""}) {
        SCOPED_TRACE(next);
        const std::size_t before = OpenDescriptors();
        Configure(OPTIMISE, COMPLETE, FAST, 3, "R1");
        Call(1);
        ASSERT_EQ(state.mode, 2);

        Configure(SIMULATE, COMPLETE, FAST, 1, next);
        Call(1);
        EXPECT_EQ(state.mode, 3);
        EXPECT_FALSE(io::channels().is_open(17));
        EXPECT_FALSE(io::channels().is_open(19));
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

TEST_F(CalculationDriverTest, ReportNameOutsideTheWorkingDirectoryFailsTheConfiguration) {
    const std::string escape = "../orv-driver-escape-" + std::to_string(::getpid());
    const std::string cases[] = {
        (dir.path() / "absolute").string(),
        escape,
        "sub/../../" + escape.substr(3),
        "C:\\Tindrakk\\R1",
        "\\R1",
    };
    std::filesystem::create_directory(dir.path() / "sub");
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        Configure(SIMULATE, COMPLETE, FAST, 1, name);
        Call(1);
        EXPECT_EQ(state.mode, 3);
        EXPECT_EQ(state.errorCode, kConfigurationFailed);
        EXPECT_EQ(state.errorText, "Feil ved konfigurasjonsliste");
        EXPECT_FALSE(std::filesystem::exists(name + ".txt"));
        EXPECT_TRUE(fakes.world->Only({"model.PrintCharacterisation"}).empty());
    }
    EXPECT_FALSE(std::filesystem::exists(escape + ".txt"));

    // A name in a folder under the working directory is a file name like any.
    Configure(SIMULATE, COMPLETE, FAST, 1, "sub/R1");
    Call(1);
    EXPECT_EQ(state.errorCode, 0);
    EXPECT_TRUE(Exists("sub/R1.txt"));
}

// Report files planted as links out of the working directory, or as a FIFO:
// nothing is written outside and nothing waits. A refused report file stops
// the run; so does a refused side file (ExModel, Imsl), before the run
// calculates, naming the file and the reason.
TEST_F(CalculationDriverTest, PlantedReportFilesWriteNothingOutside) {
    const std::filesystem::path outside = dir.path().string() + "-outside";
    std::filesystem::create_directories(outside);
    const struct {
        const char* planted;
        bool fifo;
        int code;
    } cases[] = {
        {"R1.txt", false, kReportFileFailed},
        {"R1.txt", true, kReportFileFailed},
        {"R1ExModel.txt", false, status::kFileNotWritten},
        {"R1Imsl.txt", false, status::kFileNotWritten},
        {"R1ExModel.txt", true, status::kFileNotWritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.planted) + (c.fifo ? " as a FIFO" : " as a link"));
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(entry);
        std::ofstream(outside / "target") << "untouched";
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(c.planted, 0600), 0);
        } else {
            std::filesystem::create_symlink(outside / "target", c.planted);
        }
        Configure(SIMULATE, COMPLETE, FAST, 1, "R1");
        ::testing::internal::CaptureStdout();
        Call(1);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(state.errorCode, c.code);
        if (c.code == status::kFileNotWritten) {
            const std::string reason = c.fifo ? " is a FIFO, not a regular file" : " leads out of its directory";
            EXPECT_NE(printed.find("En fil i beregningen kunne ikke skrives: " + std::string(c.planted) + reason),
                      std::string::npos)
                << printed;
        }
        std::ifstream in(outside / "target");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "untouched");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1);
    }
    std::filesystem::remove_all(outside);
}

} // namespace
} // namespace orv::server::test
