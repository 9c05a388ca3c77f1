// The components the calculation driver runs in the server: the process
// model of the flowsheet library, and on the optimisation side the
// optimisation problem, the pass-wise minimiser driver (optimisations in
// FAST and ROBUST mode, sensitivities) and the whole-run NPSOL-mode driver,
// with a reduced model that refuses to run: the approximate model mode stops
// with a message and a negative code.
#pragma once

#include "server/calculation_driver.hpp"
#include "server/model_interfaces.hpp"

namespace orv::server {

// The problem of a flowsheet without optimisation: builds nothing,
// evaluates nothing, and gives empty tables.
class NoOptimisationProblem final : public OptimisationProblemInterface {
public:
    void Build(ProcessModelInterface&) override {}
    void ApplyVariables(ProcessModelInterface&) override {}
    void EqualiseLinked(ProcessModelInterface&) override {}
    void Evaluate(ProcessModelInterface&) override {}
    void MakeResultTables(ProcessModelInterface&) override {}
    void PrintIteration(ProcessModelInterface&) override {}
    void PrintIterationFile(ProcessModelInterface&) override {}

    void GetObjectiveTerms(int& count, std::span<NameSlot>, std::span<double>) override { count = 0; }
    void GetObjectiveSummary(int& count, std::span<NameSlot>, std::span<double>) override { count = 0; }
    void GetEstimates(int& count, std::span<NameSlot>, std::span<double>) override { count = 0; }
    void GetFreeVariables(int& count, std::span<NameSlot>, std::span<double>) override { count = 0; }
    void GetConstraints(int& count, std::span<NameSlot>, std::span<double>) override { count = 0; }
    void GetHistory(int& rows, int& columns, std::span<double>) override {
        rows = 0;
        columns = 0;
    }

    void SetIteration(int) override {}
    void SetPrintMode(int) override {}
    void SetReport(int, std::FILE*) override {}

    std::span<double> VariableValues() override { return {}; }
    std::span<double> ObjectiveDerivatives() override { return {}; }
    std::span<double> ConstraintDerivatives() override { return {}; }
};

// Stand-ins that refuse: each run that needs one stops with orv::FatalError
// (code -1) after printing what is missing.
class NoReducedModel final : public ReducedModelInterface {
public:
    void Build(OptimisationProblemInterface&, ProcessModelInterface&) override;
};

// The process model, the optimisation problem and both optimiser drivers,
// with the reduced model's stand-in above and the system clock.
DriverComponents MakeProcessComponents();

// Installs MakeProcessComponents as the driver's component factory and the
// system's PVT package as the property interface's backend; the server calls
// it once before its first calculation.
void InstallProcessComponents();

} // namespace orv::server
