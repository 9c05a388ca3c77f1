#include "server/optimisation_adapter.hpp"

#include "common/error.hpp"
#include "server/process_model_adapter.hpp"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <string>

namespace orv::server {

namespace {

flowsheet::ProcessModel& FlowsheetModel(ProcessModelInterface& model) {
    auto* adapter = dynamic_cast<ProcessModelAdapter*>(&model);
    if (adapter == nullptr) {
        Fail("\n\n The optimisation problem is built on the flowsheet's process model only.\n");
    }
    return adapter->model();
}

} // namespace

void OptimisationProblemAdapter::Build(ProcessModelInterface& model) {
    problem_->Build(FlowsheetModel(model));
}

void OptimisationProblemAdapter::ApplyVariables(ProcessModelInterface& model) {
    problem_->ApplyVariables(FlowsheetModel(model));
}

void OptimisationProblemAdapter::EqualiseLinked(ProcessModelInterface& model) {
    problem_->EqualiseLinked(FlowsheetModel(model));
}

void OptimisationProblemAdapter::Evaluate(ProcessModelInterface& model) {
    lastOutcome_ = problem_->Evaluate(FlowsheetModel(model));
    if (lastOutcome_.status == optimisation::kEvaluationNotFinite) {
        std::cout << "\n\n Warning: " << lastOutcome_.message
                  << ": the results of this point are not numbers.\n";
    }
}

void OptimisationProblemAdapter::MakeResultTables(ProcessModelInterface& model) {
    problem_->MakeResultTables(FlowsheetModel(model));
}

std::span<double> OptimisationProblemAdapter::VariableValues() {
    return std::span<double>(problem_->x).first(static_cast<std::size_t>(problem_->n));
}

std::span<double> OptimisationProblemAdapter::ObjectiveDerivatives() {
    return std::span<double>(problem_->df).first(static_cast<std::size_t>(problem_->n));
}

std::span<double> OptimisationProblemAdapter::ConstraintDerivatives() {
    const std::size_t size = std::min(static_cast<std::size_t>(problem_->m) * static_cast<std::size_t>(problem_->n),
                                      problem_->dg.size());
    return std::span<double>(problem_->dg).first(size);
}

} // namespace orv::server
