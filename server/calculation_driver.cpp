#include "server/calculation_driver.hpp"

#include "common/cformat.hpp"
#include "common/channels.hpp"
#include "common/confined_open.hpp"
#include "common/error.hpp"
#include "common/file_channels.hpp"
#include "common/file_names.hpp"
#include "common/text_width.hpp"
#include "common/written_files.hpp"
#include "properties/tp_func.hpp"
#include "server/run_setup.hpp"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace orv::server {

namespace {

// Channels of the methanol report and of the minimiser's messages.
constexpr int kMethanolChannel = 17;
constexpr int kMinimiserChannel = 19;

constexpr const char* kConfigurationFailedText = "Feil ved konfigurasjonsliste";

// Prints why the load or the run stops, and notes it for the caller, who
// may not see this process's output.
void Tell(const std::string& printed) {
    std::fputs(printed.c_str(), stdout);
    NoteFailureMessage(printed);
}

// The error text as the automation object holds it: at most 79 bytes, a
// longer text cut after a whole word and marked so (text::cut_at_word).
void SetErrorText(CallState& state, const std::string& text) {
    state.errorText = text::cut_at_word(text, kErrorTextLength - 1);
}

// Why a report name is refused, or an empty text when it names a file under
// the working directory.
std::string ReportNameFault(const std::string& name) {
    switch (WorkingDirectoryNameFault(name)) {
    case NameFault::kNone:
        return {};
    case NameFault::kAbsolute:
        return "navnet er absolutt";
    case NameFault::kDriveLetter:
        return "navnet har en stasjonsbokstav";
    case NameFault::kParent:
        return "navnet inneholder \"..\"";
    }
    return {};
}

// Left-justified text field of `width` characters ("%-40s").
std::string Left(std::string_view text, std::size_t width) {
    return text::pad(text, width, true);
}

CalculationDriver*& ProcessDriver() {
    static CalculationDriver* driver = nullptr;
    return driver;
}

ComponentFactory& InstalledFactory() {
    static ComponentFactory factory;
    return factory;
}

} // namespace

std::string StopText(int code) {
    return CFormat("Feilkode %-10d Beregning stoppes", code);
}

std::time_t SystemClock::Now() {
    return std::time(nullptr);
}

std::tm SystemClock::LocalTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

std::string CalendarText(const std::tm& t) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* day = t.tm_wday >= 0 && t.tm_wday < 7 ? kDays[t.tm_wday] : "???";
    const char* month = t.tm_mon >= 0 && t.tm_mon < 12 ? kMonths[t.tm_mon] : "???";
    return CFormat("%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", day, month, t.tm_mday, t.tm_hour,
                     t.tm_min, t.tm_sec, 1900 + t.tm_year);
}

CalculationDriver::CalculationDriver(DriverComponents components)
    : model(std::move(components.model)),
      problem(std::move(components.problem)),
      reModel(std::move(components.reModel)),
      imsl(std::move(components.imsl)),
      npsol(std::move(components.npsol)),
      clock(components.clock ? std::move(components.clock) : std::make_unique<SystemClock>()) {
    if (!model || !problem || !reModel || !imsl || !npsol)
        throw std::invalid_argument("CalculationDriver: a model or solver object is missing");
}

CalculationDriver::~CalculationDriver() {
    if (reportFile != nullptr || exModelChannel != 0 || imslChannel != 0) CloseFiles();
}

void CalculationDriver::Report(const char* format, ...) {
    if (reportFile == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(reportFile, format, args);
    va_end(args);
}

void CalculationDriver::ReportText(const std::string& text) {
    if (reportFile == nullptr) return;
    std::fputs(text.c_str(), reportFile);
}

void CalculationDriver::MakeTimestamp() {
    timestamp = "\t\t\t" + CalendarText(clock->LocalTime(clock->Now()));
}

bool CalculationDriver::CloseFiles() {
    bool written = true;
    if (reportFile != nullptr) {
        written = io::CloseWritten(reportFile, reportPath);
        reportFile = nullptr;
    }
    written = io::CLOSE_FILE(kMethanolChannel) && written;
    written = io::CLOSE_FILE(kMinimiserChannel) && written;
    exModelChannel = 0;
    imslChannel = 0;
    return written;
}

bool CalculationDriver::Stop() {
    imsl->Stop();
    const bool written = CloseFiles();
    // After a failed load there may be no flowsheet: nothing to close then.
    if (model->HasFlowsheet()) {
        model->CloseProiiModels();
        model->ReleaseFlowsheet();
    }
    return written;
}

void CalculationDriver::CheckWrittenFiles(CallState& state) {
    if (reportFile != nullptr) io::FlushWritten(reportFile, reportPath);
    if (exModelChannel != 0) io::channels().flush(exModelChannel);
    if (imslChannel != 0) io::channels().flush(imslChannel);
    const std::optional<std::string> failure = io::FirstWriteFailure();
    if (!failure || state.errorCode < 0) return;
    Tell(CFormat("\nEn fil i beregningen kunne ikke skrives: %s\n", failure->c_str()));
    state.errorCode = status::kFileNotWritten;
    SetErrorText(state, StopText(state.errorCode));
    state.mode = 3;
}

void CalculationDriver::Initialise(CallState& state, const configuration::ConfigurationLines& lines,
                                   const MethanolDefaults& defaults) {
    state.errorCode = 0;
    SetErrorText(state, " ");
    state.minimiserError = MinimiserError{};
    state.optimisation = optimisation_state::kNone;
    // A run answers for the files it writes itself.
    io::ClearWriteFailures();

    bool loaded = false;
    try {
        loaded = model->LoadConfiguration(0, " ", lines, defaults) != 0;
    } catch (const FatalError& e) {
        // The parser has printed its message.
        NoteFailureMessage(e.what());
        loaded = false;
    }

    // A run left in mode 2 by an earlier call (a pass-wise optimisation) ends
    // with this initialisation: its report file and channels are closed here,
    // before the new run opens its own. That run has given its answers.
    CloseFiles();
    io::ClearWriteFailures();

    // A failed load leaves the model's settings of the previous run in place:
    // they must not reopen (and so empty) that run's report file.
    int printSwitch = 0;
    int reportSwitch = 0;
    std::string reportName;
    if (loaded) {
        printSwitch = model->PrintMode();
        reportSwitch = model->ReportSwitch();
        reportName = model->ReportName();
        if (reportSwitch != 0) {
            const std::string fault = ReportNameFault(reportName);
            if (!fault.empty()) {
                Tell(CFormat("\nUgyldig rapportnavn \"%s\": %s; rapportnavnet skal være et "
                             "filnavn under arbeidskatalogen.\n",
                             reportName.c_str(), fault.c_str()));
                loaded = false;
                reportSwitch = 0;
            }
        }
    }
    if (!loaded) {
        state.errorCode = kConfigurationFailed;
        SetErrorText(state, kConfigurationFailedText);
        state.mode = 3;
    }

    exModelChannel = 0;
    imslChannel = 0;
    if (reportSwitch != 0) {
        reportPath = reportName + ".txt";
        std::string why;
        reportFile = OpenConfinedStream(reportPath, "w", &why);
        if (reportFile == nullptr) {
            Tell(CFormat("\nKan ikke opprette rapportfilen %s\n%s\n", reportPath.c_str(), why.c_str()));
            state.errorCode = kReportFileFailed;
            SetErrorText(state, StopText(kReportFileFailed));
            state.mode = 3;
            reportSwitch = 0;
        } else {
            MakeTimestamp();
            ReportText(Left(timestamp, 40));
            ReportText("\n\n  A log " + Left(state.errorText, 40) + "=  \n");
            exModelChannel = kMethanolChannel;
            io::OPEN_FILE(exModelChannel, reportName + "ExModel.txt", timestamp);
            Report("\n\n  B log =  \n");
            imslChannel = kMinimiserChannel;
            io::OPEN_FILE(imslChannel, reportName + "Imsl.txt", timestamp);
            Report("\n\n  C log =  \n");
        }
    }
    Report("\n\n  D log =  \n");

    model->SetReport(reportSwitch, reportFile, exModelChannel);
    problem->SetPrintMode(printSwitch);
    problem->SetReport(reportSwitch, reportFile);
    imsl->SetPrintMode(printSwitch);
    imsl->SetReport(reportSwitch, imslChannel);

    Report("\n\n1 iMode =  %-5d \n", state.mode);
    if (reportFile != nullptr) {
        // Every stored line, the last one included; never past the slots held.
        const long last = std::min<long>(lines.last_index, static_cast<long>(lines.lines.size()) - 1);
        for (long i = 0; i <= last; ++i)
            ReportText(Left(lines.lines[static_cast<std::size_t>(i)], 400) + " \n");
    }
    Report("\n\n101 iMode =  %-5d \n", state.mode);

    // Characterise only a flowsheet that was loaded, for a run that goes on.
    if (loaded && state.errorCode >= 0) {
        try {
            model->PrintCharacterisation();
        } catch (const FatalError& e) {
            state.errorCode = StatusOf(e);
            SetErrorText(state, StopText(state.errorCode));
            state.mode = 3;
        }
    }

    Report("\n\n102 iMode =  %-5d \n", state.mode);
    // A report or trace file that could not be opened ends the run before
    // it calculates.
    CheckWrittenFiles(state);
    state.iteration = 0;
}

void CalculationDriver::CollectResults(AutomationResultTables& tables) {
    problem->Evaluate(*model);
    problem->MakeResultTables(*model);

    problem->GetObjectiveTerms(tables.objectiveTermCount, tables.objectiveTermNames,
                               tables.objectiveTermValues);
    problem->GetObjectiveSummary(tables.fCount, tables.fNames, tables.fValues);
    problem->GetEstimates(tables.eCount, tables.eNames, tables.eValues);
    ReportText(CFormat("\n4 Estimate report =  %-5d ", tables.eCount) +
               text::pad(NameText(tables.eNames[0]), 20) +
               CFormat(" %10.4f \n", tables.eValues[0]));

    problem->GetFreeVariables(tables.xCount, tables.xNames, tables.xValues);
    problem->GetConstraints(tables.gCount, tables.gNames, tables.gValues);
    problem->GetHistory(tables.historyRows, tables.historyColumns, tables.history);

    model->GetStreamTables(tables.blockCount, tables.blockIndex, tables.blockNames,
                           tables.blockNumbers, tables.streamFlags, tables.streamValues);
    model->GetStreamNames(tables.streamNameCount, tables.streamNames);
    model->GetCompressorTable(tables.compressorCount, tables.compressorIndex,
                              tables.compressorNames, tables.compressorValues,
                              tables.compressorVariableNames);

    // Derivative matrix, column by column with the free-variable count n as
    // column length: column 0 the objective's derivatives, column k + 1 those
    // of constraint k. The problem holds constraint k's derivative to
    // variable j at k * n + j.
    const long n = tables.xCount;
    const long m = tables.gCount;
    const std::span<const double> df = problem->ObjectiveDerivatives();
    const std::span<const double> dg = problem->ConstraintDerivatives();
    const auto refuse = [&](const std::string& message) {
        Tell("\n" + message + "\n");
        throw FatalError(message, -1);
    };
    if (n < 0 || m < 0)
        refuse(CFormat("Derivasjonsmatrise: ugyldig antall variabler %ld eller beskrankninger %ld",
                         n, m));
    if (static_cast<std::size_t>(n * (m + 1)) > tables.derivativeMatrix.size())
        refuse(CFormat("Derivasjonsmatrise: %ld variabler x %ld kolonner er mer enn plassen %zu",
                         n, m + 1, tables.derivativeMatrix.size()));
    if (static_cast<std::size_t>(n) > df.size())
        refuse(CFormat("Derivasjonsmatrise: %ld variabler, men bare %zu objektivderiverte", n,
                         df.size()));
    if (static_cast<std::size_t>(n * m) > dg.size())
        refuse(CFormat("Derivasjonsmatrise: %ld x %ld beskrankningsderiverte, men bare %zu lagret",
                         m, n, dg.size()));
    for (long j = 0; j < n; ++j) {
        tables.derivativeMatrix[static_cast<std::size_t>(j)] = df[static_cast<std::size_t>(j)];
        for (long k = 0; k < m; ++k)
            tables.derivativeMatrix[static_cast<std::size_t>((k + 1) * n + j)] =
                dg[static_cast<std::size_t>(k * n + j)];
    }
}

void CalculationDriver::CheckShortfalls(CallState& state) {
    for (const std::string& warning : model->GetWarnings()) std::printf("\nWarning: %s\n", warning.c_str());
    const std::vector<RunShortfall> shortfalls = model->GetShortfalls();
    if (shortfalls.empty()) return;
    for (const RunShortfall& s : shortfalls) Tell("\nThe run did not reach its answer: " + s.text + "\n");
    state.errorCode = shortfalls.front().code;
    SetErrorText(state, shortfalls.front().text);
    state.mode = 3;
}

void CalculationDriver::JudgeOptimisation(CallState& state) {
    // The sensitivities are the pass-wise driver's, whatever the optimiser.
    const RunVerdict verdict = calculationMode == setting::SENSITIVITY || optimiserKind == kImslOptimiser
                                   ? imsl->Verdict(*problem)
                                   : npsol->Verdict(*problem);
    // A verdict without fault leaves the pair the optimiser reported.
    if (verdict.status >= 0) return;
    state.minimiserError = verdict.error;
    Tell("\n\n " + verdict.message + "\n");
    ReportText("\n\n " + verdict.message + "\n");
    state.errorCode = verdict.status;
    SetErrorText(state, StopText(verdict.status));
}

void CalculationDriver::WriteCalculationReports() {
    problem->Evaluate(*model);
    problem->MakeResultTables(*model);
    problem->PrintIteration(*model);
    model->PrintReport();
    problem->PrintIterationFile(*model);
    model->PrintReportFile();
}

// A failed calculation writes no tables, but the methanol plant units'
// reports hold the model's error block. Writing them must not hide the
// failure that brought us here.
void CalculationDriver::WriteFailureReports() {
    if (!model->HasFlowsheet()) return;
    try {
        model->PrintFailureReportFile();
    } catch (const FatalError&) {
    }
}

void CalculationDriver::RunCalculation(CallState& state,
                                       const configuration::ConfigurationLines& lines,
                                       const MethanolDefaults& defaults,
                                       AutomationResultTables& tables) {
    // The failure messages this call prints are its reason when it ends
    // negative.
    struct ReasonOfTheCall {
        CallState& state;
        explicit ReasonOfTheCall(CallState& s) : state(s) {
            TakeFailureMessages();
            state.reason.clear();
        }
        ~ReasonOfTheCall() {
            std::string messages = TakeFailureMessages();
            if (state.errorCode < 0) state.reason = std::move(messages);
        }
    } reasonOfTheCall(state);
    // The local models print each warning once; how often each came in
    // this call closes its output.
    struct WarningCounts {
        ~WarningCounts() {
            for (const properties::RepeatedWarning& w : properties::TakeRepeatedWarnings())
                std::printf("\n%s  (%ld times in this calculation, printed once)\n", w.line.c_str(), w.count);
        }
    } warningCounts;

    // One driver serves every object: a mode-2 call may find that another
    // object's call has stopped the run. Neither that nor an unknown mode may
    // touch the model.
    if (state.mode < 1 || state.mode > 3 || (state.mode == 2 && !model->HasFlowsheet())) {
        if (state.mode == 2)
            Tell("\nModus 2: ingen beregning er lastet inn.\n");
        else
            Tell(CFormat("\nUkjent modus %d.\n", state.mode));
        state.errorCode = kNoRunToContinue;
        SetErrorText(state, StopText(kNoRunToContinue));
        state.mode = 3;
        state.optimisation = optimisation_state::kNone;
        return;
    }

    // A failure of a calculate pass: its text, and the stop.
    const auto passFailed = [&state] {
        SetErrorText(state, "\n\n" + StopText(state.errorCode));
        state.mode = 3;
    };

    try {
        int passes = 0;
        for (;;) {
            ++passes;
            finished = 0;
            bool keptPoint = false;

            if (state.mode > 1) {
                Report("\n\nStart Ny iterasjon\n");
                Report("\n\niMode,iIteration =  %-5d %-5d \n", state.mode, state.iteration);
            }
            if (state.mode == 3) state.mode = 1;

            if (state.mode == 1) Initialise(state, lines, defaults);

            if (state.mode == 1) {
                Report("\n2 iMode =  %-5d \n", state.mode);
                state.mode = 2;
                StartCalculation(state.errorCode);
                if (calculationMode == setting::OPTIMISE) state.optimisation = optimisation_state::kRunning;
                // A whole-run optimisation has ended here: its solver's
                // outcome is the minimiser error pair, failure or not.
                if (npsolSolved) state.minimiserError = npsol->Outcome();
                if (state.errorCode < 0) {
                    SetErrorText(state, StopText(state.errorCode));
                    state.mode = 3;
                    // A whole-run optimisation, or the reduced model's fit,
                    // that a failed run stopped may stand at the best point
                    // it ran.
                    keptPoint = (npsolSolved && npsol->KeptPointShown()) ||
                                (modelMode == setting::APPROXIMATE && reModel->KeptPointShown());
                }
            }

            if (state.mode == 2) {
                Report("\n3 iMode =  %-5d \n", state.mode);
                state.iteration += 1;
                model->SetIteration(state.iteration);
                problem->SetIteration(state.iteration);
                AdvanceOptimiser(state.errorCode, state.minimiserError);
                if (state.errorCode < 0) passFailed();
                FinishCalculation(state.errorCode);
                // A failure in the finish itself must not be collected as a
                // result.
                if (state.errorCode < 0 && state.mode == 2) passFailed();
                if (state.errorCode < 0 && calculationMode == setting::OPTIMISE && optimiserKind == kImslOptimiser)
                    keptPoint = imsl->KeptPointShown();
            }

            // An optimisation that a failed evaluation stopped shows the
            // best point it ran beside its failure, which stands.
            if (keptPoint) {
                try {
                    CollectResults(tables);
                    WriteCalculationReports();
                } catch (const FatalError& e) {
                    NoteFailureMessage(e.what());
                }
            }

            if (state.mode == 2) {
                Report("\n4 iMode =  %-5d \n", state.mode);
                try {
                    CollectResults(tables);
                } catch (const FatalError& e) {
                    state.errorCode = StatusOf(e);
                    passFailed();
                }
            }

            if (state.errorCode >= 0) {
                try {
                    WriteCalculationReports();
                } catch (const FatalError& e) {
                    state.errorCode = StatusOf(e);
                    passFailed();
                }
            }

            // A run whose last calculation did not reach the plant's answer
            // keeps its (conserved) tables but does not end as a success; nor
            // does an optimisation whose point breaks a constraint or that did
            // not reach its answer. Every run that ends without a failure is
            // judged, whatever path it took; a failure is never cleared.
            if (state.errorCode >= 0 && finished == 1) CheckShortfalls(state);
            if (state.errorCode >= 0 && finished == 1 &&
                (calculationMode == setting::OPTIMISE || calculationMode == setting::SENSITIVITY))
                JudgeOptimisation(state);
            // Nor does a run that could not write a file it had to write.
            CheckWrittenFiles(state);

            if (state.errorCode < 0) {
                WriteFailureReports();
                ReportText("\n\n\nTERMINAL FEIL. " + Left(state.errorText, 50) + " \n");
                state.mode = 3;
            }

            if (finished == 1) state.mode = 3;

            if (state.mode == 3) {
                Report("\n5 iMode =  %-5d \n", state.mode);
                if (state.optimisation == optimisation_state::kRunning) state.optimisation = optimisation_state::kEnded;
                // A file whose last writes fail as it is closed fails the run
                // all the same.
                if (!Stop() && state.errorCode >= 0) CheckWrittenFiles(state);
                return;
            }

            const int passLimit = model->PassLimit();
            Report("\n6 iMode =  %-5d \n", state.mode);
            Report("\n TEST optMaxIt, model.optMaxIt  %-5d %-5d \n", passes, passLimit);
            if (passes >= passLimit) {
                // The run goes on in a later call: what is written so far is
                // readable in between.
                if (reportFile != nullptr) std::fflush(reportFile);
                return;
            }
        }
    } catch (const FatalError& e) {
        // A fatal error outside the guarded stages (the thrower has printed
        // its message) stops the run like a failing pass.
        state.errorCode = StatusOf(e);
        passFailed();
        WriteFailureReports();
        ReportText("\n\n\nTERMINAL FEIL. " + Left(state.errorText, 50) + " \n");
        Report("\n5 iMode =  %-5d \n", state.mode);
        if (state.optimisation == optimisation_state::kRunning) state.optimisation = optimisation_state::kEnded;
        Stop();
    } catch (...) {
        // Anything else: leave the driver idle before the caller's boundary
        // translates the exception.
        Stop();
        state.mode = 3;
        if (state.optimisation == optimisation_state::kRunning) state.optimisation = optimisation_state::kEnded;
        throw;
    }
}

void SetComponentFactory(ComponentFactory factory) {
    InstalledFactory() = std::move(factory);
}

void CalculateEntry(CallState& state, const configuration::ConfigurationLines& lines,
                    const MethanolDefaults& defaults, AutomationResultTables& tables) {
    CalculationDriver*& driver = ProcessDriver();
    if (driver == nullptr) {
        if (!InstalledFactory())
            throw std::logic_error("CalculateEntry: no model components are installed");
        // Lives to the end of the process and is never destroyed.
        driver = new CalculationDriver(InstalledFactory()());
    }
    driver->RunCalculation(state, lines, defaults, tables);
}

void ResetProcessDriver() {
    delete ProcessDriver();
    ProcessDriver() = nullptr;
}

bool ReadConfigurationFile(const std::string& name, configuration::ConfigurationLines& lines) {
    using configuration::ConfigurationLines;
    lines.Clear();
    if (const std::string fault = ReportNameFault(name); !fault.empty()) {
        std::printf("\nUgyldig konfigurasjonsfil \"%s\": %s; filen skal ligge under arbeidskatalogen.\n",
                    name.c_str(), fault.c_str());
        return false;
    }
    // Opened as the data files are: a regular file beneath the working
    // directory, of at most the data-file size.
    ConfinedLineReader in(name, DataFileSizeLimit());
    if (!in.is_open()) {
        io::AppendToFile("Log.rpt", "\n Klarer ikke åpne konfig \n");
        std::printf("Kan ikke åpne %-20s for lesing. \n %s.\n", name.c_str(), in.why().c_str());
        return false;
    }
    // A line is read up to this length; a longer one is refused whatever it
    // holds.
    constexpr std::size_t kLongestLineRead = 4 * ConfigurationLines::kMaxLineLength;
    int number = 0;
    for (std::string line;;) {
        const ConfinedLineReader::Line read = in.Next(line, kLongestLineRead);
        if (read == ConfinedLineReader::Line::kEnd) break;
        ++number;
        if (read == ConfinedLineReader::Line::kFailed) {
            std::printf("\nKonfigurasjonsfil %s: %s.\n", name.c_str(), in.why().c_str());
            lines.Clear();
            return false;
        }
        // The same line rules as the automation object's line array: the
        // first apostrophe is a blank, a line holding "EOF" ends the list.
        if (const auto quote = line.find('\''); quote != std::string::npos) line[quote] = ' ';
        if (lines.EndsAt(number - 1, line)) break;
        if (lines.Append(line)) continue;
        if (line.size() > ConfigurationLines::kMaxLineLength) {
            std::printf("\nKonfigurasjonsfil %s: linje %d er lengre enn %d tegn.\n", name.c_str(), number,
                        static_cast<int>(ConfigurationLines::kMaxLineLength));
        } else {
            std::printf("\nKonfigurasjonsfil %s: mer enn %d linjer.\n", name.c_str(), ConfigurationLines::kMaxLines);
        }
        lines.Clear();
        return false;
    }
    return true;
}

} // namespace orv::server
