// The polytropic path of the simple compressor at a given outlet pressure.
// The head follows from the path's exponent e = (k - 1) / (k eta), k being
// the mean of the inlet's Cp/Cv and the ratio at the outlet, and from the
// inlet's compressibility: H = R Z_in T_in / (e M) ((P_out / P_in)^e - 1).
// The work per unit mass, H / eta, added to the inlet's enthalpy gives the
// outlet's enthalpy, and the outlet temperature is the one at which the
// enthalpy model gives it at P_out; the ratio there starts the next pass,
// until the temperature changes by at most a tolerance.
//
// Units: pressure bar, temperature K, head J/kg, enthalpy kJ/kg, molar mass
// kg/kmol.
#pragma once

#include <functional>

#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

struct PolytropicPath {
    bool defined = true;  // false: the mean ratio k of a pass gave no path
    double k = 0.0;       // mean heat-capacity ratio of the last pass
    double T_K = 0.0;     // outlet temperature of the last pass
    double e = 0.0;       // exponent of the last pass
    double re = 1.0;      // pressure ratio to the power e
    double head = 0.0;    // J/kg, of the last pass
    double h_out = 0.0;   // kJ/kg, inlet enthalpy plus head / eta
    int passes = 0;
    double change = 0.0;  // K, change of the outlet temperature in the last pass
};

// Iterates the path through the calculator's heat-capacity and enthalpy
// models at P_out: at most 1 + extra_passes passes, stopping once the outlet
// temperature changes by at most tolerance_K. `inlet` gives the
// composition, temperature and pressure; h_in its enthalpy. The
// calculator's state is left at P_out and the last temperature. A pass
// whose mean ratio `path_defined` refuses ends the iteration with `defined`
// false and that ratio in k.
PolytropicPath IteratePolytropicPath(properties::PropertyPackage& package, const Stream& inlet, double P_out,
                                     double Cp_in, double Cv_in, double Z_in, double h_in, double eta,
                                     int extra_passes, double tolerance_K,
                                     const std::function<bool(double k)>& path_defined);

} // namespace orv::flowsheet
