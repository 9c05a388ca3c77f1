#include "methanol/state.hpp"

#include <memory>

namespace orv::methanol {

void MethanolState::reset() {
    // Built on the heap: the state grows as the model adds its records.
    auto fresh = std::make_unique<MethanolState>();
    *this = std::move(*fresh);
}

MethanolState& state() {
    static MethanolState* const instance = new MethanolState();  // lives until the process ends
    return *instance;
}

} // namespace orv::methanol
