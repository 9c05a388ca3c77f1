// Index helpers of the PVT package. The package's routines count components
// either from 1 (as the equations and the loaded-fluid positions do) or from
// 0 (as the flash work arrays do); each file uses one of these, and the name
// says which.
#pragma once

#include <cstddef>

namespace orv::pvt {

// Array position of the entry counted from 1.
constexpr std::size_t at1(int i) { return static_cast<std::size_t>(i - 1); }

// Array position of the entry counted from 0.
constexpr std::size_t at0(int i) { return static_cast<std::size_t>(i); }

} // namespace orv::pvt
