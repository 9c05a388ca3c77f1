// The optimisation problem of the optimisation library behind the calculation
// driver's interface. Build, ApplyVariables and EqualiseLinked work on the
// flowsheet of the process model handed in, which must be the flowsheet
// library's model (ProcessModelAdapter). The driver's evaluation is that of
// a simulation or of the results of a run: an objective or constraint value
// that is not a finite number is reported as a printed warning, and the run
// goes on.
#pragma once

#include "optimisation/imsl_optimizer.hpp"
#include "optimisation/npsol_driver.hpp"
#include "optimisation/problem.hpp"
#include "optimisation/reduced_model.hpp"
#include "server/model_interfaces.hpp"

#include <memory>

namespace orv::server {

class OptimisationProblemAdapter final : public OptimisationProblemInterface {
public:
    OptimisationProblemAdapter() : problem_(std::make_unique<optimisation::OptimisationProblem>()) {}

    // The problem itself.
    optimisation::OptimisationProblem& problem() { return *problem_; }

    // A model that is not the flowsheet library's is refused with
    // orv::FatalError code -1.
    void Build(ProcessModelInterface& model) override;
    void ApplyVariables(ProcessModelInterface& model) override;
    void EqualiseLinked(ProcessModelInterface& model) override;

    // Evaluates and keeps the outcome for the solver drivers; a value that
    // is not a number is warned about here, failed flashes are reported by
    // the driver and the run report.
    void Evaluate(ProcessModelInterface& model) override;
    const optimisation::EvaluationOutcome& LastOutcome() const { return lastOutcome_; }
    void MakeResultTables(ProcessModelInterface& model) override;
    void PrintIteration(ProcessModelInterface&) override { problem_->PrintIteration(); }
    void PrintIterationFile(ProcessModelInterface&) override { problem_->PrintIterationFile(); }

    void GetObjectiveTerms(int& count, std::span<NameSlot> names, std::span<double> values) override {
        problem_->GetObjectiveTerms(count, names, values);
    }
    void GetObjectiveSummary(int& count, std::span<NameSlot> names, std::span<double> values) override {
        problem_->GetObjectiveSummary(count, names, values);
    }
    void GetEstimates(int& count, std::span<NameSlot> names, std::span<double> values) override {
        problem_->GetEstimates(count, names, values);
    }
    void GetFreeVariables(int& count, std::span<NameSlot> names, std::span<double> values) override {
        problem_->GetFreeVariables(count, names, values);
    }
    void GetConstraints(int& count, std::span<NameSlot> names, std::span<double> values) override {
        problem_->GetConstraints(count, names, values);
    }
    void GetHistory(int& rows, int& columns, std::span<double> values) override {
        problem_->GetHistory(rows, columns, values);
    }

    void SetIteration(int n) override { problem_->SetIteration(n); }
    void SetPrintMode(int printSwitch) override { problem_->SetPrintMode(printSwitch); }
    void SetReport(int reportSwitch, std::FILE* reportFile) override {
        problem_->SetReport(reportSwitch, reportFile);
    }

    // x of the n solver variables; df of the same; dg of the m constraints
    // with n derivatives each.
    std::span<double> VariableValues() override;
    std::span<double> ObjectiveDerivatives() override;
    std::span<double> ConstraintDerivatives() override;

private:
    std::unique_ptr<optimisation::OptimisationProblem> problem_;
    optimisation::EvaluationOutcome lastOutcome_;
};

// The reduced quadratic model of the optimisation library behind the
// driver's interface: fitted by rigorous runs of the adapters' process
// model (others are refused with orv::FatalError code -1).
class ReducedModelAdapter final : public ReducedModelInterface {
public:
    optimisation::ReModel& model() { return model_; }
    void Build(OptimisationProblemInterface& problem, ProcessModelInterface& model) override;
    bool KeptPointShown() const override { return model_.KeptPointShown(); }

private:
    optimisation::ReModel model_;
};

// The pass-wise minimiser driver of the optimisation library behind the
// driver's interface, over the problem and the process model of the
// adapters above (others are refused with orv::FatalError code -1);
// evaluation kind 4 evaluates the reduced model of the adapter handed in.
class ImslOptimizerAdapter final : public ImslOptimizerInterface {
public:
    optimisation::ImslOptimizer& optimizer() { return optimizer_; }

    void Initialise(int evaluationMode, int variant, int localSwitch, int derivationMode,
                    OptimisationProblemInterface& problem, ProcessModelInterface& model,
                    ReducedModelInterface& reModel) override;
    void Iterate(int& status, MinimiserError& error) override;
    void Finish(int& status) override { optimizer_.Finish(status); }
    void ComputeSensitivities(int evaluationMode, std::span<const double> variables,
                              std::span<double> objectiveDerivatives,
                              std::span<double> constraintDerivatives, int& status) override {
        optimizer_.ComputeSensitivities(evaluationMode, variables, objectiveDerivatives,
                                        constraintDerivatives, status);
    }
    void SetPrintMode(int printSwitch) override { optimizer_.SetPrintMode(printSwitch); }
    void SetReport(int reportSwitch, int channel) override { optimizer_.SetReport(reportSwitch, channel); }
    void Stop() override { optimizer_.Stop(); }
    bool RunEnded() const override { return optimizer_.Finished(); }
    RunVerdict Verdict(OptimisationProblemInterface& problem) override;
    bool KeptPointShown() const override { return optimizer_.KeptPointShown(); }

private:
    optimisation::ImslOptimizer optimizer_;
};

// The whole-run optimiser of the optimisation library behind the driver's
// interface, over the adapters' problem and process model; evaluation kind
// 4 evaluates the reduced model of the adapter given at construction, which
// must outlive this one.
class NpsolDriverAdapter final : public NpsolDriverInterface {
public:
    explicit NpsolDriverAdapter(ReducedModelAdapter* reduced = nullptr) : reduced_(reduced) {}
    optimisation::NpsolDriver& driver() { return driver_; }

    void Solve(int evaluationMode, OptimisationProblemInterface& problem, ProcessModelInterface& model) override;
    MinimiserError Outcome() const override {
        return {driver_.Outcome().code, driver_.Outcome().type};
    }
    RunVerdict Verdict(OptimisationProblemInterface& problem) override;
    bool KeptPointShown() const override { return driver_.KeptPointShown(); }

private:
    optimisation::NpsolDriver driver_;
    ReducedModelAdapter* reduced_;
};

} // namespace orv::server
