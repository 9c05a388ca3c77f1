// The components the calculation driver runs in the server: the process
// model of the flowsheet library, the optimisation problem built from the
// units' role codes, and stand-ins of the reduced model and the solver
// drivers that refuse to run. Simulation runs go through in full; an
// optimisation, a sensitivity calculation or the approximate model mode
// stops with a message and a negative code.
//
// The plug-in points of the unit kinds are installed here too: the kinds of
// the flowsheet library stand in its dispatch table (flowsheet.cpp) and its
// table of model operations (process_model.cpp); every kind, model
// operation and optimisation entry that lives above the flowsheet library is
// registered by InstallProcessKinds, and ProcessKindGaps checks at start-up
// that every kind that calculates has what the report, the exports and the
// solver need of it.
#pragma once

#include "server/calculation_driver.hpp"
#include "server/model_interfaces.hpp"

#include <string>
#include <vector>

namespace orv::server {

// Stand-ins that refuse: each run that needs one stops with orv::FatalError
// (code -1) after printing what is missing.
class NoReducedModel final : public ReducedModelInterface {
public:
    void Build(OptimisationProblemInterface&, ProcessModelInterface&) override;
};

class NoImslOptimizer final : public ImslOptimizerInterface {
public:
    void Initialise(int, int, int, int, OptimisationProblemInterface&, ProcessModelInterface&,
                    ReducedModelInterface&) override;
    void Iterate(int& status, MinimiserError& error) override;
    void Finish(int& status) override;
    void ComputeSensitivities(int, std::span<const double>, std::span<double>, std::span<double>,
                              int& status) override;
    void SetPrintMode(int) override {}
    void SetReport(int, int) override {}
};

class NoNpsolDriver final : public NpsolDriverInterface {
public:
    void Solve(int, OptimisationProblemInterface&, ProcessModelInterface&) override;
};

// The process model and the optimisation problem, with the stand-ins above
// and the system clock.
DriverComponents MakeProcessComponents();

// Registers the unit kinds, model operations, train-group operations and
// optimisation entries whose code lives above the flowsheet library (the
// methanol plant, outside simulators, recycle-compressor trains once they
// are built). Each kind registers here and nowhere else.
void InstallProcessKinds();

// One line per gap: a unit kind that calculates but lacks an operation the
// run report, the result export, the load, the recycle loop or the
// objective needs of it. Empty when every such kind is complete; a kind that
// does not calculate is refused, naming the unit, when a run reaches it.
std::vector<std::string> ProcessKindGaps();

// InstallProcessKinds, then the start-up check (std::logic_error listing
// the gaps); installs MakeProcessComponents as the driver's component
// factory and the system's PVT package as the property interface's backend.
// The server and the command-line client call it once before their first
// calculation.
void InstallProcessComponents();

} // namespace orv::server
