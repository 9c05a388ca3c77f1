// The outlet of a unit that sets its pressure and temperature (cooler,
// expander): the inlet at the new state, flashed through the unit's property
// calculator.
//
// Units: pressure bar, temperature K.
#pragma once

#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

// The inlet at P_bar and T_K with temperature and enthalpy marked known (an
// unknown phase taken as MIXED), flashed at pressure and temperature into
// *outlet. When the calculator does nothing (pass mode 4) the unflashed
// record stands in *outlet.
void FlashAtPressureAndTemperature(properties::PropertyPackage& package, const Stream& inlet, double P_bar,
                                   double T_K, Stream* outlet);

} // namespace orv::flowsheet
