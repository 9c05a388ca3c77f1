// Argument checks and small predicates that the PT flash and the PH/PS flash
// share. Arrays are 0-based here, as the flash routines index them.
#pragma once

#include "pvt/eos_state.hpp"

#include <cmath>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

namespace orv::pvt::flashcheck {

// The refusals of the checks below, kept out of line so that a check costs
// a comparison on the flashes' paths.
[[noreturn, gnu::cold, gnu::noinline]] inline void refuse_short(std::size_t size, int n,
                                                                const char* who,
                                                                const char* what) {
    throw std::out_of_range(std::string(who) + ": " + what + " holds " + std::to_string(size) +
                            " entries, " + std::to_string(n) + " needed");
}

[[noreturn, gnu::cold, gnu::noinline]] inline void refuse_count(int NC, const char* who) {
    throw std::invalid_argument(std::string(who) + ": component count " + std::to_string(NC) +
                                " outside 1.." + std::to_string(kEosMaxComponents));
}

// Throws std::out_of_range when an array of `size` entries holds fewer than
// n; the message names the routine and the array.
inline void need(std::size_t size, int n, const char* who, const char* what) {
    if (size < static_cast<std::size_t>(n)) [[unlikely]] refuse_short(size, n, who, what);
}

// Throws std::invalid_argument for a component count outside 1 to the
// equation of state's capacity.
inline void check_count(int NC, const char* who) {
    if (NC < 1 || NC > kEosMaxComponents) [[unlikely]] refuse_count(NC, who);
}

// A vapour fraction of a true two-phase split.
inline bool strictly_inside(double beta) { return beta > 0.0 && beta < 1.0; }

// Composition usable as a feed or an estimate: NC entries, finite,
// non-negative, positive sum.
inline bool usable(int NC, std::span<const double> v) {
    if (v.size() < static_cast<std::size_t>(NC)) return false;
    double sum = 0.0;
    for (int i = 0; i < NC; ++i) {
        const double e = v[static_cast<std::size_t>(i)];
        if (!std::isfinite(e) || e < 0.0) return false;
        sum += e;
    }
    return sum > 0.0 && std::isfinite(sum);
}

} // namespace orv::pvt::flashcheck
