// The methanol plant parameters that every calculation hands to the driver;
// the process model passes them to each methanol plant unit as its input
// parameters 1 to 33 (the stand-alone loop's slots of input_param).
#pragma once

#include <array>

namespace orv::methanol {

inline constexpr std::array<double, 33> kMethanolPlantDefaults = {
    // parameters 1 to 11
    11970.8, 423.15, 4000000, 11030, 5, 8, 1923, 0.843, 7.25, 0.0405, 0.0452,
    // parameters 12 to 22
    0.44, 819, 559, 0.0040645, 1260, 4.18, 20, 0.123, 1950, 0.35, 1e-8,
    // parameters 23 to 33
    513.39, 310.99, 80.99, 0.97869, 0.78, 82.71, 307.1, 11, 1e-6, 100, 1};

} // namespace orv::methanol
