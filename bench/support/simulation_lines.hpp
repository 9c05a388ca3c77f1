// The configuration of the benchmarks that run an automation object over the
// calculation driver's recording fakes: a simulation and nothing else.
#pragma once

#include "platform/automation_types.hpp"

#include <utility>

namespace orv::benchsupport {

inline platform::Variant SimulationLines() {
    platform::SafeArray lines = platform::SafeArray::Matrix(2, 1);
    lines.At(0, 0) = platform::Variant("SetCalculationMode SIMULATE");
    lines.At(1, 0) = platform::Variant("EOF");
    return platform::Variant(std::move(lines));
}

} // namespace orv::benchsupport
