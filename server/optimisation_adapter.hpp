// The optimisation problem of the optimisation library behind the calculation
// driver's interface. Build, ApplyVariables and EqualiseLinked work on the
// flowsheet of the process model handed in, which must be the flowsheet
// library's model (ProcessModelAdapter). The driver's evaluation is that of
// a simulation or of the results of a run: an objective or constraint value
// that is not a finite number is reported as a printed warning, and the run
// goes on.
#pragma once

#include "optimisation/problem.hpp"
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

} // namespace orv::server
