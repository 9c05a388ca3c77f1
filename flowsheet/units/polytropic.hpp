// The polytropic path at a given outlet pressure, shared by the expander and
// the simple compressor: T_out = T_in (P_out / P_in)^e with the exponent
// e = (k - 1) / (k eta), where k is the mean of the inlet's Cp/Cv and the
// ratio at the outlet temperature of the previous pass; the temperature is
// iterated until it changes by at most a tolerance. The head follows from the
// inlet compressibility: H = R Z T_in / (e M) ((P_out / P_in)^e - 1).
//
// Units: pressure bar, temperature K, head J/kg, molar mass kg/kmol.
#pragma once

#include <functional>

#include "properties/property_package.hpp"

namespace orv::flowsheet {

struct PolytropicPath {
    bool defined = true;  // false: the mean ratio k of a pass gave no path
    double k = 0.0;       // mean heat-capacity ratio of the last pass
    double T_K = 0.0;     // outlet temperature of the last pass
    double e = 0.0;       // exponent of the last pass
    double re = 1.0;      // pressure ratio to the power e
    int passes = 0;
    double change = 0.0;  // K, change of the outlet temperature in the last pass
};

// Iterates the outlet temperature through the calculator's heat-capacity
// models at P_out: at most 1 + extra_passes passes, stopping once the change
// is at most tolerance_K. The calculator's state is left at P_out and the
// last temperature. A pass whose mean ratio `path_defined` refuses ends the
// iteration with `defined` false and that ratio in k.
PolytropicPath IteratePolytropicPath(properties::PropertyPackage& package, double P_in, double T_in, double P_out,
                                     double Cp_in, double Cv_in, double eta, int extra_passes, double tolerance_K,
                                     const std::function<bool(double k)>& path_defined);

// Head of the path (J/kg) from the inlet compressibility and temperature; an
// inlet without material (M = 0) has none.
double PolytropicHead(const PolytropicPath& path, double Z_in, double T_in, double M);

} // namespace orv::flowsheet
