// What the calculation driver calls of the process model and of the
// optimisation side: the process model (stream table, current flowsheet and
// its copied run settings), the optimisation problem, the reduced quadratic
// model and the two solver drivers (pass-wise IMSL minimiser and NPSOL).
//
// The driver sees these objects only through the interfaces below; the real
// classes implement them, and the driver's tests use recording fakes.
//
// Status words: 0, or negative after a failure, written by the operation
// that failed and passed through by the driver unchanged.
#pragma once

#include "configuration/configuration_lines.hpp"
#include "flowsheet/flowsheet.hpp"
#include "server/result_tables.hpp"

#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace orv::server {

// The run settings under the words of the configuration statements: the
// flowsheet's run-setting codes (flowsheet/flowsheet.hpp), defined there once.
namespace setting {
// CalculationMode
inline constexpr int SIMULATE = flowsheet::calculation_mode::kSimulate;
inline constexpr int OPTIMISE = flowsheet::calculation_mode::kOptimise;
inline constexpr int SENSITIVITY = flowsheet::calculation_mode::kSensitivity;
// DerivationMode
inline constexpr int ONESIDE = flowsheet::derivation_mode::kOneSide;
inline constexpr int TWOSIDE = flowsheet::derivation_mode::kTwoSide;
inline constexpr int POLYNOMIAL = flowsheet::derivation_mode::kPolynomial;
// ModelMode (COMPLETE also a CompressorMode)
inline constexpr int COMPLETE = flowsheet::model_mode::kComplete;
static_assert(COMPLETE == flowsheet::compressor_mode::kComplete);
inline constexpr int LOCAL = flowsheet::model_mode::kLocal;
inline constexpr int APPROXIMATE = flowsheet::model_mode::kApproximate;
inline constexpr int COMPLETE_GRADIENT = flowsheet::model_mode::kCompleteGradient;
inline constexpr int EXTERNAL = flowsheet::model_mode::kExternal;
// CompressorMode
inline constexpr int SIMPLE = flowsheet::compressor_mode::kSimple;
// OptimalMode
inline constexpr int FAST = flowsheet::optimal_mode::kFast;
inline constexpr int ROBUST = flowsheet::optimal_mode::kRobust;
inline constexpr int NPSOL = flowsheet::optimal_mode::kNpsol;
} // namespace setting

// The five run settings of the current flowsheet.
struct RunSettings {
    int calculationMode = setting::SIMULATE;
    int derivationMode = setting::ONESIDE;
    int modelMode = setting::COMPLETE;
    int compressorMode = setting::SIMPLE;
    int optimalMode = setting::FAST;
};

// A reason why the model's last calculation is not the plant's answer:
// its status code (negative) and a line naming the units, stream or loop.
struct RunShortfall {
    int code = 0;
    std::string text;
};

// The 33 methanol plant parameters handed to every methanol plant unit as
// its input parameters 1 to 33.
struct MethanolDefaults {
    std::array<double, 33> values{};
};

// The pass-wise minimiser's error pair as the client reads it.
struct MinimiserError {
    int code = 0;
    int type = 0;
};

// How an optimisation that has ended came out: the run's status (0, or
// negative when it did not reach its answer), the minimiser error pair and,
// after a failure, the message that says why in the statements' units.
struct RunVerdict {
    int status = 0;
    MinimiserError error;
    std::string message;
};

class OptimisationProblemInterface;
class ReducedModelInterface;

// The flowsheet model. Units: bar, K, kJ/kg, ton/h.
class ProcessModelInterface {
public:
    virtual ~ProcessModelInterface() = default;

    // Clears the stream table, creates a new current flowsheet and has its
    // statement parser read the lines (0 for fromFile, fileName " "), then
    // initialises the outside units and copies the flowsheet's settings into
    // the model. Returns 1; 0, without copying the settings, when a
    // configuration file cannot be opened. A malformed or overflowing
    // statement throws orv::FatalError after printing its message.
    virtual int LoadConfiguration(int fromFile, const std::string& fileName,
                                  const configuration::ConfigurationLines& lines,
                                  const MethanolDefaults& defaults) = 0;
    // Calls the close operation of every unit of kind 26.
    virtual void CloseProiiModels() = 0;
    // Runs the fluid characterisation unless ModelMode is EXTERNAL.
    virtual void PrintCharacterisation() = 0;
    // Calculates the units before the recycle loop once.
    virtual void CalculatePreSection(int passMode, int& status) = 0;
    // Converges the recycle loop, then calculates the units after it once.
    virtual void CalculateFromLoop(int passMode, int& status) = 0;
    // The run report on standard output / in the report file.
    virtual void PrintReport() = 0;
    virtual void PrintReportFile() = 0;
    // After a failed calculation: only what reports the failure itself.
    virtual void PrintFailureReportFile() {}

    // Stream names: count, then one name per stream row of block 0.
    virtual void GetStreamNames(int& count, std::span<NameSlot> names) = 0;
    // Stream blocks: count, index table (five rows), names, numbers (three
    // rows), flags and values.
    virtual void GetStreamTables(int& blockCount, std::span<int> blockIndex,
                                 std::span<NameSlot> blockNames, std::span<double> blockNumbers,
                                 std::span<int> streamFlags, std::span<double> streamValues) = 0;
    // Compressor-like units: count, index table (three rows), names, values,
    // variable names and units in pairs.
    virtual void GetCompressorTable(int& count, std::span<int> index, std::span<NameSlot> names,
                                    std::span<double> values,
                                    std::span<NameSlot> variableNames) = 0;

    // The driver's iteration number, for the methanol report.
    virtual void SetIteration(int n) = 0;
    // Report switch, report file (nullptr when none is open) and methanol
    // report channel (0 when none is open).
    virtual void SetReport(int reportSwitch, std::FILE* reportFile, int methanolChannel) = 0;

    // The current flowsheet: whether one is held, and its release.
    virtual bool HasFlowsheet() const = 0;
    virtual void ReleaseFlowsheet() = 0;

    // Settings copied from the flowsheet by LoadConfiguration.
    virtual int PrintMode() const = 0;            // console report switch
    virtual int ReportSwitch() const = 0;
    virtual std::string ReportName() const = 0;
    virtual int PassLimit() const = 0;            // first number of OptimalIteration
    virtual RunSettings GetRunSettings() const = 0;

    // The calculation time the run report prints, whole seconds.
    virtual void SetCalculationSeconds(long seconds) = 0;

    // Why the last calculation is not the plant's answer, the worst first
    // (failed or refused units, a loop that did not converge); empty when
    // it reached it, and for a model that cannot tell.
    virtual std::vector<RunShortfall> GetShortfalls() const { return {}; }
    // Warnings of the last calculation that leave its answer standing (an
    // exchanger's small temperature approach), to be said once at the end.
    virtual std::vector<std::string> GetWarnings() const { return {}; }
};

// The optimisation problem built from the flowsheet's unit codes (at most 100
// variables of each kind).
class OptimisationProblemInterface {
public:
    virtual ~OptimisationProblemInterface() = default;

    virtual void Build(ProcessModelInterface& model) = 0;
    virtual void ApplyVariables(ProcessModelInterface& model) = 0;
    virtual void EqualiseLinked(ProcessModelInterface& model) = 0;
    virtual void Evaluate(ProcessModelInterface& model) = 0;
    virtual void MakeResultTables(ProcessModelInterface& model) = 0;
    virtual void PrintIteration(ProcessModelInterface& model) = 0;
    virtual void PrintIterationFile(ProcessModelInterface& model) = 0;

    // Result rows: count, names, values (column by column, count rows).
    virtual void GetObjectiveTerms(int& count, std::span<NameSlot> names,
                                   std::span<double> values) = 0;
    virtual void GetObjectiveSummary(int& count, std::span<NameSlot> names,
                                     std::span<double> values) = 0;
    virtual void GetEstimates(int& count, std::span<NameSlot> names, std::span<double> values) = 0;
    virtual void GetFreeVariables(int& count, std::span<NameSlot> names,
                                  std::span<double> values) = 0;
    virtual void GetConstraints(int& count, std::span<NameSlot> names,
                                std::span<double> values) = 0;
    virtual void GetHistory(int& rows, int& columns, std::span<double> values) = 0;

    virtual void SetIteration(int n) = 0;
    virtual void SetPrintMode(int printSwitch) = 0;
    virtual void SetReport(int reportSwitch, std::FILE* reportFile) = 0;

    // The solver variables' values, one per variable.
    virtual std::span<double> VariableValues() = 0;
    // Objective derivatives, one per variable.
    virtual std::span<double> ObjectiveDerivatives() = 0;
    // Constraint derivatives, constraint by constraint with the variable
    // count as row length: derivative of constraint k to variable j at
    // k * n + j.
    virtual std::span<double> ConstraintDerivatives() = 0;
};

// The reduced quadratic model of objective and constraints.
class ReducedModelInterface {
public:
    virtual ~ReducedModelInterface() = default;

    // Fits the model through full-model runs at the start point and at the
    // free variables' bounds.
    virtual void Build(OptimisationProblemInterface& problem, ProcessModelInterface& model) = 0;
    // After a fit that a failed run stopped: whether the model stands at
    // the best point the fit ran, whose tables the run shows.
    virtual bool KeptPointShown() const { return false; }
};

// The pass-wise minimiser (reverse-communication IMSL successive quadratic
// programming) and the sensitivity calculation.
class ImslOptimizerInterface {
public:
    virtual ~ImslOptimizerInterface() = default;

    // evaluationMode 1, 2 or 4; variant 1 or 2 (ROBUST); localSwitch 3 or 4
    // (LOCAL); derivationMode as the run setting.
    virtual void Initialise(int evaluationMode, int variant, int localSwitch, int derivationMode,
                            OptimisationProblemInterface& problem, ProcessModelInterface& model,
                            ReducedModelInterface& reModel) = 0;
    // One iteration of the minimiser.
    virtual void Iterate(int& status, MinimiserError& error) = 0;
    // Gradients at the final point and a last evaluation.
    virtual void Finish(int& status) = 0;
    // Derivatives of objective and constraints to every variable, per model
    // unit; evaluation mode 4 computes nothing.
    virtual void ComputeSensitivities(int evaluationMode, std::span<const double> variables,
                                      std::span<double> objectiveDerivatives,
                                      std::span<double> constraintDerivatives, int& status) = 0;
    virtual void SetPrintMode(int printSwitch) = 0;
    // Report switch and minimiser message channel (0 when none is open).
    virtual void SetReport(int reportSwitch, int channel) = 0;
    // Ends a minimisation left between passes when its run stops.
    virtual void Stop() {}
    // Whether the run has nothing left to do after the last pass: the
    // minimiser has finished (converged or failed); the driver then
    // finishes the run.
    virtual bool RunEnded() const { return false; }
    // The verdict on a run that has ended, from the problem's current
    // values (the tables' point).
    virtual RunVerdict Verdict(OptimisationProblemInterface&) { return {}; }
    // After a pass or finish that a failed evaluation stopped: whether the
    // model stands at the best point the run ran, whose tables the run
    // shows beside its failure.
    virtual bool KeptPointShown() const { return false; }
};

// The NPSOL driver: a whole optimisation in one call.
class NpsolDriverInterface {
public:
    virtual ~NpsolDriverInterface() = default;

    virtual void Solve(int evaluationMode, OptimisationProblemInterface& problem,
                       ProcessModelInterface& model) = 0;
    // The solver's outcome of the last Solve as the minimiser error pair.
    virtual MinimiserError Outcome() const { return {}; }
    // The verdict on the last Solve, from the problem's current values (the
    // tables' point).
    virtual RunVerdict Verdict(OptimisationProblemInterface&) { return {}; }
    // After a Solve that a failed evaluation stopped: whether the model
    // stands at the best point the run ran, whose tables the run shows
    // beside its failure.
    virtual bool KeptPointShown() const { return false; }
};

} // namespace orv::server
