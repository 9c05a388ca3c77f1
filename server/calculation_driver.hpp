// The calculation driver: the one place where a calculation request of an
// automation object becomes work.
//
// The mode word cycles 1 (initialise), 2 (calculate), 3 (stop); a call made
// with 3 starts a new run, since 3 is read as 1. Initialisation loads the
// configuration lines into the process model, opens the report files when the
// configuration names a report and sets the run up; every calculate pass
// advances the run, collects the results into the caller's tables and writes
// the reports; a run that ends (simulation, sensitivities, NPSOL
// optimisation, any failure) stops in the same call, releasing the flowsheet
// and closing the files. Only a pass-wise optimisation stays in mode 2
// between calls, for as many passes per call as the pass limit gives.
//
// One driver serves every automation object of the process: a run set up
// through one object is continued or restarted by a call on any other.
// Everything runs on the one calculation thread; nothing here is locked.
#pragma once

#include "common/status_codes.hpp"
#include "configuration/configuration_lines.hpp"
#include "server/model_interfaces.hpp"
#include "server/result_tables.hpp"

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

namespace orv::server {

// Error codes of the driver; other negative codes come from the process
// model and the solvers and are passed through unchanged.
// (common/status_codes.hpp lists every code with its meaning).
inline constexpr int kConfigurationFailed = status::kConfigurationFailed;  // configuration could not be loaded
inline constexpr int kReportFileFailed = status::kReportFileFailed;        // the report file could not be created
inline constexpr int kNoRunToContinue = status::kNoRunToContinue;  // mode 2 without a loaded run, or a mode outside 1 to 3

// Length of the error text slot, its terminating zero included.
inline constexpr std::size_t kErrorTextLength = 80;

// Where an optimisation stands after a call.
namespace optimisation_state {
inline constexpr int kNone = 0;     // no optimisation: a simulation, sensitivities, a failed load
inline constexpr int kRunning = 1;  // a pass-wise optimisation goes on at the next Calculate
inline constexpr int kEnded = 2;    // an optimisation has ended: the error code and the minimiser pair say how
} // namespace optimisation_state

// The status words of one automation object that every call hands over and
// gets back.
struct CallState {
    int mode = 1;                    // 1 initialise, 2 calculate, 3 stop
    int iteration = 0;               // 0 after initialisation, +1 at every calculate pass
    int errorCode = 0;               // 0, or negative after a failure
    MinimiserError minimiserError;   // the pass-wise minimiser's error code and type
    std::string errorText = " ";     // at most 79 characters
    int optimisation = optimisation_state::kNone;
    // Why the call ended negative: the failure messages it printed, as
    // printed (common/error.hpp); empty after a call that did not fail.
    std::string reason;
};

// The text of a failure with code `code`: "Feilkode %-10d Beregning stoppes".
std::string StopText(int code);

// Calendar time for the timers and the report timestamp.
class Clock {
public:
    virtual ~Clock() = default;
    // Current calendar time, whole seconds.
    virtual std::time_t Now() = 0;
    // The broken-down local time of t.
    virtual std::tm LocalTime(std::time_t t) = 0;
};

// The system's clock and time zone.
class SystemClock final : public Clock {
public:
    std::time_t Now() override;
    std::tm LocalTime(std::time_t t) override;
};

// The calendar-text form of a time, as the C library's asctime gives it:
// "Wed Jun 30 21:49:08 1993\n".
std::string CalendarText(const std::tm& t);

// The objects the driver drives. A factory creates them in this order (the
// process model first, then the problem, the reduced model, the IMSL driver
// and the NPSOL driver); a missing clock means the system's clock.
struct DriverComponents {
    std::unique_ptr<ProcessModelInterface> model;
    std::unique_ptr<OptimisationProblemInterface> problem;
    std::unique_ptr<ReducedModelInterface> reModel;
    std::unique_ptr<ImslOptimizerInterface> imsl;
    std::unique_ptr<NpsolDriverInterface> npsol;
    std::unique_ptr<Clock> clock;
};

class CalculationDriver {
public:
    // Throws std::invalid_argument when one of the five objects is missing.
    explicit CalculationDriver(DriverComponents components);
    // Closes the report file and the two message channels if they are open.
    ~CalculationDriver();
    CalculationDriver(const CalculationDriver&) = delete;
    CalculationDriver& operator=(const CalculationDriver&) = delete;

    // Runs passes of the mode cycle until the run stops, or until the passes
    // of this call reach the pass limit with a pass-wise optimisation still
    // running (mode 2 on return). Result tables are written only by the
    // result collection of a successful calculate pass.
    void RunCalculation(CallState& state, const configuration::ConfigurationLines& lines,
                        const MethanolDefaults& defaults, AutomationResultTables& tables);

private:
    // Initialisation: load, report files, hand-on of the settings, echo,
    // characterisation.
    void Initialise(CallState& state, const configuration::ConfigurationLines& lines,
                    const MethanolDefaults& defaults);
    // Set-up of a run, once per run, right after the mode is set to 2.
    void StartCalculation(int& status);
    // One iteration of a pass-wise optimisation in progress.
    void AdvanceOptimiser(int& status, MinimiserError& error);
    // Closes a finished run: final gradients, run time, last rigorous run.
    void FinishCalculation(int& status);
    // Result collection of a calculate pass into the caller's tables.
    void CollectResults(AutomationResultTables& tables);
    // The iteration report and the run report, on standard output and in
    // the report file.
    void WriteCalculationReports();
    void WriteFailureReports();
    // At the end of a run: the last calculation's warnings are printed, and
    // one that did not reach the plant's answer (failed or refused units, a
    // loop that did not converge) gives the run the status of its worst
    // shortfall, whose line is the error text; every line is printed.
    void CheckShortfalls(CallState& state);
    // At the end of an optimisation, once its tables are collected: the
    // optimiser's verdict on the tables' point becomes the run's status and
    // minimiser error pair (no feasible point, unbounded, ...); at the end
    // of a sensitivity calculation, whether every slope is known to its
    // accuracy.
    void JudgeOptimisation(CallState& state);
    // "\t\t\t" and the current local time in calendar-text form.
    void MakeTimestamp();
    // The stop: closes the files, closes the outside units and releases the
    // flowsheet. False when a file of the run could not be written to its end.
    bool Stop();
    bool CloseFiles();
    // Ends the run with kFileNotWritten when a file it writes could not be
    // written (and it has not failed otherwise): the report file and the
    // channels are flushed first, so that what they hold is on disk.
    void CheckWrittenFiles(CallState& state);

    // Writes to the report file while it is open.
    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ReportText(const std::string& text);

    std::unique_ptr<ProcessModelInterface> model;
    std::unique_ptr<OptimisationProblemInterface> problem;
    std::unique_ptr<ReducedModelInterface> reModel;
    std::unique_ptr<ImslOptimizerInterface> imsl;
    std::unique_ptr<NpsolDriverInterface> npsol;
    std::FILE* reportFile = nullptr;   // the run's report file while it is open
    std::string reportPath;            // its name
    int exModelChannel = 0;            // 17 while the methanol report file is open
    int imslChannel = 0;               // 19 while the minimiser's message file is open
    std::time_t startTime = 0;         // start of the stage being timed
    std::time_t endTime = 0;           // its end
    double elapsed = 0.0;              // endTime - startTime, seconds
    std::string timestamp;             // made at each initialisation that names a report
    int calculationMode = 0;
    int derivationMode = 0;
    int modelMode = 0;
    int compressorMode = 0;
    int optimalMode = 0;
    int minimiserVariant = 1;
    int localSwitch = 3;
    int optimiserKind = 11;
    int evaluationMode = 1;
    int finished = 0;                  // 1 when the run ends with the current pass
    bool npsolSolved = false;          // the set-up ran the whole-run optimiser
    std::unique_ptr<Clock> clock;
};

// Creates the driver's objects; installed by the server before the first
// calculation.
using ComponentFactory = std::function<DriverComponents()>;
void SetComponentFactory(ComponentFactory factory);

// The calculation entry of the automation objects. The first call constructs
// the process-wide driver from the installed factory (std::logic_error when
// none is installed); every call then runs RunCalculation with the caller's
// words, lines, methanol defaults and tables.
void CalculateEntry(CallState& state, const configuration::ConfigurationLines& lines,
                    const MethanolDefaults& defaults, AutomationResultTables& tables);

// Tests only: discards the process-wide driver (closing its files) so that
// the next CalculateEntry constructs a new one.
void ResetProcessDriver();

// Reads the configuration file `name`, one statement per line, into the line
// record (which is emptied first), with the line rules of the automation
// object's line array (the first apostrophe of a line becomes a blank, a line
// holding "EOF" ends the list). The name is a file under the working
// directory: an absolute name or one containing ".." is refused with a
// message. The file is opened as the data files are (a regular file beneath
// the working directory of at most the data-file size); one that cannot be
// opened prints "Kan ikke åpne <name> for lesing." and the reason, and adds
// a line to "Log.rpt". A line longer than the record takes,
// or more lines than it holds, is refused with a message. Returns true when
// the whole file was read; on any refusal the record is left empty.
bool ReadConfigurationFile(const std::string& name, configuration::ConfigurationLines& lines);

} // namespace orv::server
