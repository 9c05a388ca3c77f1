// Refusals of bad input shared by the multiphase stability test, the
// equilibrium solvers and their split operations. Each throws
// orv::FatalError (code -1) with a message that names the routine and the
// offending value; none of them prints.
#pragma once

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "pvt/eos_state.hpp"
#include "pvt/state.hpp"

#include <cmath>
#include <cstddef>
#include <span>

namespace orv::pvt::mpcheck {

// The component count of a call: 1..46 and the count the equation of state
// was set up for.
inline void count(int NC, const char* who) {
    const int loaded = state().eos.NC;
    if (NC < 1 || NC > kEosMaxComponents || NC != loaded) {
        throw orv::FatalError(
            CFormat("%s: %d components given, equation of state set up for %d", who, NC, loaded),
            -1);
    }
}

// Temperature (K) and pressure (atm), both positive and finite.
inline void conditions(double T, double P, const char* who) {
    if (!(T > 0.0) || !std::isfinite(T) || !(P > 0.0) || !std::isfinite(P)) {
        throw orv::FatalError(CFormat("%s: temperature %.17g K and pressure %.17g atm must be "
                                      "positive and finite",
                                      who, T, P),
                              -1);
    }
}

// An array of `size` entries that must hold at least n.
inline void length(std::size_t size, std::size_t n, const char* who, const char* what) {
    if (size < n) {
        throw orv::FatalError(
            CFormat("%s: %s holds %zu entries, %zu needed", who, what, size, n), -1);
    }
}

// Entries (i, j), i < rows, j < cols, of a column-major array with leading
// dimension ld.
inline void matrix(std::size_t size, int ld, int rows, int cols, const char* who,
                   const char* what) {
    length(size,
           static_cast<std::size_t>(ld) * static_cast<std::size_t>(cols - 1) +
               static_cast<std::size_t>(rows),
           who, what);
}

// A feed, phase or trial composition: NC entries, finite and non-negative,
// with a positive finite sum.
inline void phase(int NC, std::span<const double> v, const char* who, const char* what) {
    length(v.size(), static_cast<std::size_t>(NC), who, what);
    double sum = 0.0;
    for (int i = 0; i < NC; ++i) {
        const double e = v[static_cast<std::size_t>(i)];
        if (!std::isfinite(e) || e < 0.0) {
            throw orv::FatalError(CFormat("%s: %s has entry %d = %.17g; amounts must be finite "
                                          "and non-negative",
                                          who, what, i + 1, e),
                                  -1);
        }
        sum += e;
    }
    if (!(sum > 0.0) || !std::isfinite(sum)) {
        throw orv::FatalError(
            CFormat("%s: %s sums to %.17g; a positive finite sum is needed", who, what, sum), -1);
    }
}

} // namespace orv::pvt::mpcheck
