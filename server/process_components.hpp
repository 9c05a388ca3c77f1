// The components the calculation driver runs in the server: the process
// model of the flowsheet library, and on the optimisation side the
// optimisation problem built from the units' role codes, the pass-wise
// minimiser driver (optimisations in FAST and ROBUST mode, sensitivities)
// and the whole-run NPSOL-mode driver, both of which evaluate the reduced
// quadratic model in place of the flowsheet under the approximate model
// mode.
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

// The process model, the optimisation problem, the reduced quadratic model,
// both optimiser drivers and the system clock.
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
