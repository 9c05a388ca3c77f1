// Recording fakes of the process model, the optimisation side and the clock,
// for the calculation driver's tests.
//
// All fakes share one FakeWorld: the list of calls made on them, in order, as
// "object.Operation(arguments)", and the clock's current time. Fakes that
// stand for work (flowsheet runs, minimiser iterations) advance the clock by
// a set number of seconds, so the driver's timing can be checked exactly.
// Scripts (public fields and hooks) decide what each operation answers.
#pragma once

#include "common/error.hpp"
#include "server/calculation_driver.hpp"
#include "server/model_interfaces.hpp"

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orv::server::test {

struct FakeWorld {
    std::vector<std::string> calls;
    std::time_t now = 1000000000;  // Sun Sep  9 01:46:40 2001 UTC

    void Record(std::string call) { calls.push_back(std::move(call)); }

    // The calls whose operation (the text before any "(") is one of `names`,
    // in order.
    std::vector<std::string> Only(const std::set<std::string>& names) const {
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            if (names.count(call.substr(0, call.find('('))) != 0) out.push_back(call);
        }
        return out;
    }
};

// Times from the world; local time is UTC so files compare the same anywhere.
class FakeClock final : public Clock {
public:
    explicit FakeClock(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
    std::time_t Now() override { return world_->now; }
    std::tm LocalTime(std::time_t t) override {
        std::tm out{};
        gmtime_r(&t, &out);
        return out;
    }

private:
    std::shared_ptr<FakeWorld> world_;
};

// Writes a marker line into a report file handed on by the driver.
inline void Mark(std::FILE* file, int reportSwitch, const std::string& text) {
    if (file != nullptr && reportSwitch != 0) std::fputs((text + "\n").c_str(), file);
}

class FakeProcessModel final : public ProcessModelInterface {
public:
    explicit FakeProcessModel(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}

    // --- script ---
    int loadResult = 1;           // what LoadConfiguration returns
    int loadFatalCode = 0;        // nonzero: LoadConfiguration throws FatalError with it
    // Settings that a successful load copies from the flowsheet.
    struct Settings {
        int printMode = 0;
        int reportSwitch = 0;
        std::string reportName;
        int passLimit = 1;
        RunSettings run;
    } next;
    int preSectionStatus = 0;      // written by CalculatePreSection when nonzero
    int fromLoopStatus = 0;        // written by CalculateFromLoop when nonzero
    bool fromLoopWrites = false;   // written even when 0, as the units write their own
    int characterisationFatalCode = 0;
    // Raised by SetIteration when set: a fault outside the guarded stages.
    std::function<void()> onSetIteration;
    std::time_t secondsPerLoopRun = 5;
    std::vector<RunShortfall> shortfalls;   // what GetShortfalls reports
    std::vector<std::string> warnings;      // what GetWarnings reports

    // --- state ---
    bool flowsheet = false;
    Settings current;
    int loopRuns = 0;
    std::vector<long> calculationSeconds;   // every value the driver wrote
    int handedReportSwitch = -1;
    std::FILE* handedReportFile = nullptr;
    int handedMethanolChannel = -1;
    const configuration::ConfigurationLines* loadedLines = nullptr;
    MethanolDefaults loadedDefaults;

    int LoadConfiguration(int fromFile, const std::string& fileName,
                          const configuration::ConfigurationLines& lines,
                          const MethanolDefaults& defaults) override {
        world_->Record("model.LoadConfiguration(" + std::to_string(fromFile) + ",\"" + fileName +
                       "\")");
        loadedLines = &lines;
        loadedDefaults = defaults;
        flowsheet = true;
        if (loadFatalCode != 0) {
            std::printf("Feil i konfigurasjonen\n");
            throw FatalError("Feil i konfigurasjonen", loadFatalCode);
        }
        if (loadResult == 0) return 0;
        current = next;
        return 1;
    }
    void CloseProiiModels() override { world_->Record("model.CloseProiiModels"); }
    void PrintCharacterisation() override {
        world_->Record(std::string("model.PrintCharacterisation(") +
                       (flowsheet ? "flowsheet" : "none") + ")");
        if (characterisationFatalCode != 0) throw FatalError("FLUID.DEF", characterisationFatalCode);
    }
    void CalculatePreSection(int passMode, int& status) override {
        world_->Record("model.CalculatePreSection(" + std::to_string(passMode) + ")");
        if (preSectionStatus != 0) status = preSectionStatus;
    }
    void CalculateFromLoop(int passMode, int& status) override {
        world_->Record("model.CalculateFromLoop(" + std::to_string(passMode) + ")");
        ++loopRuns;
        world_->now += secondsPerLoopRun;
        if (fromLoopStatus != 0 || fromLoopWrites) status = fromLoopStatus;
    }
    std::vector<RunShortfall> GetShortfalls() const override { return shortfalls; }
    std::vector<std::string> GetWarnings() const override { return warnings; }
    void PrintReport() override { world_->Record("model.PrintReport"); }
    void PrintReportFile() override {
        world_->Record("model.PrintReportFile");
        Mark(handedReportFile, handedReportSwitch, "run report " + std::to_string(iteration_));
    }
    void GetStreamNames(int& count, std::span<NameSlot> names) override {
        world_->Record("model.GetStreamNames");
        count = 2;
        SetName(names[0], "Fode");
        SetName(names[1], "Gass ut");
    }
    void GetStreamTables(int& blockCount, std::span<int> blockIndex,
                         std::span<NameSlot> blockNames, std::span<double> blockNumbers,
                         std::span<int> streamFlags, std::span<double> streamValues) override {
        world_->Record("model.GetStreamTables");
        blockCount = 1;
        const int index[5] = {0, 2, 25, 1, 7};
        for (int i = 0; i < 5; ++i) blockIndex[static_cast<std::size_t>(i)] = index[i];
        SetName(blockNames[0], "Prosess");
        blockNumbers[0] = 1.0e-6;
        blockNumbers[1] = static_cast<double>(calculationSeconds.empty() ? -1 : calculationSeconds.back());
        blockNumbers[2] = -1.0;
        for (int i = 0; i < 10; ++i) streamFlags[static_cast<std::size_t>(i)] = 1;
        for (int i = 0; i < 50; ++i) streamValues[static_cast<std::size_t>(i)] = 0.5 * i;
    }
    void GetCompressorTable(int& count, std::span<int> index, std::span<NameSlot> names,
                            std::span<double> values, std::span<NameSlot> variableNames) override {
        world_->Record("model.GetCompressorTable");
        count = 1;
        index[0] = 0;
        index[1] = 2;
        index[2] = 6;
        SetName(names[0], "K-101");
        values[0] = 9500.0;
        values[1] = 3.2;
        SetName(variableNames[0], "Turtall");
        SetName(variableNames[1], "rpm");
    }
    void SetIteration(int n) override {
        iteration_ = n;
        world_->Record("model.SetIteration(" + std::to_string(n) + ")");
        if (onSetIteration) onSetIteration();
    }
    void SetReport(int reportSwitch, std::FILE* reportFile, int methanolChannel) override {
        world_->Record("model.SetReport(" + std::to_string(reportSwitch) + "," +
                       (reportFile != nullptr ? "file" : "none") + "," +
                       std::to_string(methanolChannel) + ")");
        handedReportSwitch = reportSwitch;
        handedReportFile = reportFile;
        handedMethanolChannel = methanolChannel;
    }
    bool HasFlowsheet() const override { return flowsheet; }
    void ReleaseFlowsheet() override {
        world_->Record("model.ReleaseFlowsheet");
        flowsheet = false;
    }
    int PrintMode() const override { return current.printMode; }
    int ReportSwitch() const override { return current.reportSwitch; }
    std::string ReportName() const override { return current.reportName; }
    int PassLimit() const override { return current.passLimit; }
    RunSettings GetRunSettings() const override { return current.run; }
    void SetCalculationSeconds(long seconds) override { calculationSeconds.push_back(seconds); }

private:
    std::shared_ptr<FakeWorld> world_;
    int iteration_ = 0;
};

class FakeOptimisationProblem final : public OptimisationProblemInterface {
public:
    explicit FakeOptimisationProblem(std::shared_ptr<FakeWorld> world)
        : x(100, 0.0), df(100, 0.0), dg(100 * 100, 0.0), world_(std::move(world)) {}

    // --- script ---
    int xCount = 2;
    int gCount = 1;
    int eCount = 1;
    std::string firstEstimateName = "Reform";
    double firstEstimateValue = 12.5;
    int buildFatalCode = 0;        // nonzero: Build throws FatalError with it

    // --- state ---
    std::vector<double> x, df, dg;
    int handedReportSwitch = -1;
    std::FILE* handedReportFile = nullptr;
    int handedPrintMode = -1;
    int iteration = 0;

    void Build(ProcessModelInterface&) override {
        world_->Record("problem.Build");
        if (buildFatalCode != 0) {
            std::printf("Too many free variables\n");
            throw FatalError("Too many free variables", buildFatalCode);
        }
    }
    void ApplyVariables(ProcessModelInterface&) override { world_->Record("problem.ApplyVariables"); }
    void EqualiseLinked(ProcessModelInterface&) override { world_->Record("problem.EqualiseLinked"); }
    void Evaluate(ProcessModelInterface&) override { world_->Record("problem.Evaluate"); }
    void MakeResultTables(ProcessModelInterface&) override {
        world_->Record("problem.MakeResultTables");
    }
    void PrintIteration(ProcessModelInterface&) override { world_->Record("problem.PrintIteration"); }
    void PrintIterationFile(ProcessModelInterface&) override {
        world_->Record("problem.PrintIterationFile");
        Mark(handedReportFile, handedReportSwitch, "iteration report " + std::to_string(iteration));
    }
    void GetObjectiveTerms(int& count, std::span<NameSlot> names,
                           std::span<double> values) override {
        world_->Record("problem.GetObjectiveTerms");
        count = 2;
        SetName(names[0], "Objektiv");
        SetName(names[1], "Salgsgass");
        values[0] = -42.0;
        values[1] = -40.0;
    }
    void GetObjectiveSummary(int& count, std::span<NameSlot> names,
                             std::span<double> values) override {
        world_->Record("problem.GetObjectiveSummary");
        count = 1;
        SetName(names[0], "Objektiv");
        SetName(names[1], "MNOK/d");
        values[0] = -42.0;
    }
    void GetEstimates(int& count, std::span<NameSlot> names, std::span<double> values) override {
        world_->Record("problem.GetEstimates");
        count = eCount;
        SetName(names[0], firstEstimateName);
        values[0] = firstEstimateValue;
    }
    void GetFreeVariables(int& count, std::span<NameSlot> names,
                          std::span<double> values) override {
        world_->Record("problem.GetFreeVariables");
        count = xCount;
        for (int j = 0; j < xCount && j < 50; ++j) {
            SetName(names[static_cast<std::size_t>(j)], "X" + std::to_string(j));
            values[static_cast<std::size_t>(xCount + j)] = x[static_cast<std::size_t>(j)];
        }
    }
    void GetConstraints(int& count, std::span<NameSlot> names, std::span<double> values) override {
        world_->Record("problem.GetConstraints");
        count = gCount;
        for (int k = 0; k < gCount && k < 50; ++k) {
            SetName(names[static_cast<std::size_t>(k)], "G" + std::to_string(k));
            values[static_cast<std::size_t>(k)] = -9999.0;
        }
    }
    void GetHistory(int& rows, int& columns, std::span<double> values) override {
        world_->Record("problem.GetHistory");
        rows = iteration;
        columns = xCount + 2 * gCount + 5;
        values[0] = 1.0;
    }
    void SetIteration(int n) override {
        iteration = n;
        world_->Record("problem.SetIteration(" + std::to_string(n) + ")");
    }
    void SetPrintMode(int printSwitch) override {
        handedPrintMode = printSwitch;
        world_->Record("problem.SetPrintMode(" + std::to_string(printSwitch) + ")");
    }
    void SetReport(int reportSwitch, std::FILE* reportFile) override {
        world_->Record("problem.SetReport(" + std::to_string(reportSwitch) + "," +
                       (reportFile != nullptr ? "file" : "none") + ")");
        handedReportSwitch = reportSwitch;
        handedReportFile = reportFile;
    }
    std::span<double> VariableValues() override { return x; }
    std::span<double> ObjectiveDerivatives() override { return df; }
    std::span<double> ConstraintDerivatives() override { return dg; }

private:
    std::shared_ptr<FakeWorld> world_;
};

class FakeReducedModel final : public ReducedModelInterface {
public:
    explicit FakeReducedModel(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
    void Build(OptimisationProblemInterface&, ProcessModelInterface&) override {
        world_->Record("reModel.Build");
    }

private:
    std::shared_ptr<FakeWorld> world_;
};

class FakeImslOptimizer final : public ImslOptimizerInterface {
public:
    explicit FakeImslOptimizer(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}

    // --- script ---
    // Called at every iteration with its number (from 1 since Initialise).
    std::function<void(int iteration, int& status, MinimiserError& error)> onIterate;
    std::time_t secondsPerIteration = 7;
    int finishStatus = 0;          // written by Finish when nonzero
    bool runEnded = false;         // RunEnded after every pass
    RunVerdict verdict;            // what Verdict says
    // What ComputeSensitivities writes (in every evaluation mode: mode 4
    // takes the reduced model's derivatives).
    double sensitivity = 2.5;

    // --- state ---
    int iterations = 0;
    int handedPrintMode = -1;
    int handedReportSwitch = -1;
    int handedChannel = -1;

    void Initialise(int evaluationMode, int variant, int localSwitch, int derivationMode,
                    OptimisationProblemInterface&, ProcessModelInterface&,
                    ReducedModelInterface&) override {
        world_->Record("imsl.Initialise(" + std::to_string(evaluationMode) + "," +
                       std::to_string(variant) + "," + std::to_string(localSwitch) + "," +
                       std::to_string(derivationMode) + ")");
        iterations = 0;
    }
    void Iterate(int& status, MinimiserError& error) override {
        ++iterations;
        world_->Record("imsl.Iterate(" + std::to_string(iterations) + ")");
        world_->now += secondsPerIteration;
        if (onIterate) onIterate(iterations, status, error);
    }
    bool RunEnded() const override { return runEnded; }
    RunVerdict Verdict(OptimisationProblemInterface&) override {
        world_->Record("imsl.Verdict");
        return verdict;
    }
    void Finish(int& status) override {
        world_->Record("imsl.Finish");
        if (finishStatus != 0) status = finishStatus;
    }
    void ComputeSensitivities(int evaluationMode, std::span<const double> variables,
                              std::span<double> objectiveDerivatives,
                              std::span<double> constraintDerivatives, int&) override {
        world_->Record("imsl.ComputeSensitivities(" + std::to_string(evaluationMode) + ")");
        for (std::size_t j = 0; j < variables.size(); ++j) objectiveDerivatives[j] = sensitivity;
        constraintDerivatives[0] = -sensitivity;
    }
    void SetPrintMode(int printSwitch) override {
        handedPrintMode = printSwitch;
        world_->Record("imsl.SetPrintMode(" + std::to_string(printSwitch) + ")");
    }
    void SetReport(int reportSwitch, int channel) override {
        handedReportSwitch = reportSwitch;
        handedChannel = channel;
        world_->Record("imsl.SetReport(" + std::to_string(reportSwitch) + "," +
                       std::to_string(channel) + ")");
    }

private:
    std::shared_ptr<FakeWorld> world_;
};

class FakeNpsolDriver final : public NpsolDriverInterface {
public:
    explicit FakeNpsolDriver(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
    void Solve(int evaluationMode, OptimisationProblemInterface&, ProcessModelInterface&) override {
        world_->Record("npsol.Solve(" + std::to_string(evaluationMode) + ")");
        if (onSolve) onSolve(outcome);
    }
    MinimiserError Outcome() const override { return outcome; }
    RunVerdict Verdict(OptimisationProblemInterface&) override {
        world_->Record("npsol.Verdict");
        return verdict;
    }

    // Sets the outcome; may throw as a failed solve does.
    std::function<void(MinimiserError&)> onSolve;
    MinimiserError outcome;
    RunVerdict verdict;  // what Verdict says

private:
    std::shared_ptr<FakeWorld> world_;
};

// One set of fakes over one world, and the components that hand them to a
// driver. The pointers stay valid while the driver that owns them lives.
struct FakeSet {
    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    FakeProcessModel* model = nullptr;
    FakeOptimisationProblem* problem = nullptr;
    FakeReducedModel* reModel = nullptr;
    FakeImslOptimizer* imsl = nullptr;
    FakeNpsolDriver* npsol = nullptr;

    DriverComponents MakeComponents() {
        DriverComponents c;
        auto m = std::make_unique<FakeProcessModel>(world);
        auto p = std::make_unique<FakeOptimisationProblem>(world);
        auto r = std::make_unique<FakeReducedModel>(world);
        auto i = std::make_unique<FakeImslOptimizer>(world);
        auto n = std::make_unique<FakeNpsolDriver>(world);
        model = m.get();
        problem = p.get();
        reModel = r.get();
        imsl = i.get();
        npsol = n.get();
        c.model = std::move(m);
        c.problem = std::move(p);
        c.reModel = std::move(r);
        c.imsl = std::move(i);
        c.npsol = std::move(n);
        c.clock = std::make_unique<FakeClock>(world);
        return c;
    }
};

} // namespace orv::server::test
