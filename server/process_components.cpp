#include "server/process_components.hpp"

#include "common/error.hpp"
#include "properties/package_backend.hpp"
#include "server/optimisation_adapter.hpp"
#include "server/process_model_adapter.hpp"

#include <iostream>
#include <memory>
#include <string>

namespace orv::server {

namespace {

[[noreturn]] void RefuseUnbuilt(const char* what) {
    const std::string message = std::string("\n\n ") + what + " is not part of this build: the run stops.\n";
    std::cout << message;
    throw FatalError(message, -1);
}

} // namespace

void NoReducedModel::Build(OptimisationProblemInterface&, ProcessModelInterface&) {
    RefuseUnbuilt("The reduced quadratic model (ModelMode APPROXIMATE)");
}

DriverComponents MakeProcessComponents() {
    DriverComponents components;
    components.model = std::make_unique<ProcessModelAdapter>();
    components.problem = std::make_unique<OptimisationProblemAdapter>();
    components.reModel = std::make_unique<NoReducedModel>();
    components.imsl = std::make_unique<ImslOptimizerAdapter>();
    components.npsol = std::make_unique<NpsolDriverAdapter>();
    return components;
}

void InstallProcessComponents() {
    SetComponentFactory(&MakeProcessComponents);
    // The property calculators reach the system's own PVT package.
    properties::install_package_backend();
}

} // namespace orv::server
