/*
 * Connects the calculation driver's interfaces to the optimisation library. Each adapter method
 * uses dynamic_cast to recover the library objects behind the interface references and forwards
 * the call to them. Two helpers refuse any process model or problem that is not an adapter of this
 * kind. NPSOL runs with the reduced-model kind are solved against the fitted quadratic model,
 * which is backed by a full flowsheet evaluator. Library verdicts and error pairs are repacked
 * into the driver's RunVerdict and MinimiserError.
 */
#include "server/optimisation_adapter.hpp"

#include "common/error.hpp"
#include "optimisation/verdict.hpp"
#include "server/process_model_adapter.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iostream>
#include <string>

namespace orv::server {

namespace {

// Reaches the flowsheet library's model behind the interface; any other model goes to Fail with a
// message, and nothing is returned for it.
flowsheet::ProcessModel& FlowsheetModel(ProcessModelInterface& model) {
    auto* adapter = dynamic_cast<ProcessModelAdapter*>(&model);
    if (adapter == nullptr) {
        Fail("\n\n The optimisation problem is built on the flowsheet's process model only.\n");
    }
    return adapter->model();
}

// Same unwrapping for the problem: the message is printed to standard output and then thrown as a
// FatalError with code -1.
optimisation::OptimisationProblem& Problem(OptimisationProblemInterface& problem) {
    auto* adapter = dynamic_cast<OptimisationProblemAdapter*>(&problem);
    if (adapter == nullptr) {
        const std::string message = "\n\n The minimiser runs on the optimisation library's problem only.\n";
        std::cout << message;
        throw FatalError(message, -1);
    }
    return adapter->problem();
}

} // namespace

void ImslOptimizerAdapter::Initialise(int evaluationMode, int variant, int localSwitch, int derivationMode,
                                      OptimisationProblemInterface& problem, ProcessModelInterface& model,
                                      ReducedModelInterface& reModel) {
    // Unlike the problem and the model, a reduced model that is not the adapter is not refused:
    // the minimiser simply gets nullptr for it.
    auto* reduced = dynamic_cast<ReducedModelAdapter*>(&reModel);
    optimizer_.Initialise(evaluationMode, variant, localSwitch, derivationMode, Problem(problem),
                          FlowsheetModel(model), reduced != nullptr ? &reduced->model() : nullptr);
}

void ReducedModelAdapter::Build(OptimisationProblemInterface& problem, ProcessModelInterface& model) {
    model_.Build(Problem(problem), FlowsheetModel(model));
}

void NpsolDriverAdapter::Solve(int evaluationMode, OptimisationProblemInterface& problem,
                               ProcessModelInterface& model) {
    // Other evaluation kinds, and an adapter built without a reduced model, go straight to the
    // driver on the flowsheet model.
    if (evaluationMode != optimisation::kReducedModelKind || reduced_ == nullptr) {
        driver_.Solve(evaluationMode, Problem(problem), FlowsheetModel(model));
        return;
    }
    // The reduced model's values and derivatives; the final point is applied
    // to the model for the closing rigorous run.
    optimisation::OptimisationProblem& p = Problem(problem);
    // The fit must match this problem's n variables and m constraints; otherwise the run stops
    // with kReducedModelMissing.
    if (!reduced_->model().FittedFor(p.n, p.m)) {
        Fail("\n\n The NPSOL optimiser evaluates the reduced quadratic model (ModelMode APPROXIMATE), which is not "
             "fitted for this problem: the run stops.\n",
             optimisation::kReducedModelMissing);
    }
    // Both evaluators are locals, so they only live for the duration of this Solve; the reduced
    // evaluator holds a pointer to full.
    optimisation::FlowsheetEvaluator full(FlowsheetModel(model),
                                          optimisation::FlowsheetEvaluator::Sections::kFromFirstFreeSection);
    optimisation::ReducedModelEvaluator evaluator(reduced_->model(), &full);
    driver_.Solve(evaluationMode, p, evaluator);
}

namespace {

// Maps status and message straight across, and turns code and type into the minimiser error pair.
RunVerdict FromOptimisation(const optimisation::OptimisationVerdict& v) {
    return {v.status, {v.code, v.type}, v.message};
}

} // namespace

// The problem argument is not used; the verdict comes from the minimiser's own state.
RunVerdict ImslOptimizerAdapter::Verdict(OptimisationProblemInterface&) {
    return FromOptimisation(optimizer_.Verdict());
}

RunVerdict NpsolDriverAdapter::Verdict(OptimisationProblemInterface& problem) {
    return FromOptimisation(driver_.Verdict(Problem(problem)));
}

void ImslOptimizerAdapter::Iterate(int& status, MinimiserError& error) {
    // The library returns the error as an array, with the code at index 0 and the type at index 1.
    std::array<int, 2> pair{};
    optimizer_.Iterate(status, pair);
    error.code = pair[0];
    error.type = pair[1];
}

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
    // The outcome is kept even when it is not finite; only a warning is printed and evaluation
    // continues.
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
    // Only the first n entries of x are exposed; for example, n = 3 gives x[0..2] even if x holds
    // more.
    return std::span<double>(problem_->x).first(static_cast<std::size_t>(problem_->n));
}

std::span<double> OptimisationProblemAdapter::ObjectiveDerivatives() {
    return std::span<double>(problem_->df).first(static_cast<std::size_t>(problem_->n));
}

std::span<double> OptimisationProblemAdapter::ConstraintDerivatives() {
    // The span covers m * n entries (m = 2, n = 3 gives 6, with entry k*3+j), clipped to dg's size
    // so first() stays within the vector.
    const std::size_t size = std::min(static_cast<std::size_t>(problem_->m) * static_cast<std::size_t>(problem_->n),
                                      problem_->dg.size());
    return std::span<double>(problem_->dg).first(size);
}

} // namespace orv::server
