// Physical constants shared by the subsystems, each defined once.
#pragma once

namespace orv {

// 0 degC in K: Celsius temperatures of statements, tables and correlations.
inline constexpr double kZeroCelsius_K = 273.15;

// Universal gas constant as the polytropic head formulas use it, J/(kmol K).
inline constexpr double kGasConstant = 8314.34;

} // namespace orv
