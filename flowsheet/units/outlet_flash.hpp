// The outlet of a unit that sets its pressure and temperature (cooler,
// expander, exchanger side 1, heater) or its pressure and enthalpy: the
// inlet at the new state, flashed through the unit's property calculator,
// and what the unit keeps when that flash fails; and the outlet of a stream
// too small to flash.
//
// Units: pressure bar, temperature K, flow ton/h, enthalpy kJ/kg.
#pragma once

#include <optional>
#include <string>

#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

// The record a unit hands to a flash at pressure and temperature: the
// inlet's material at the new pressure and temperature, temperature and
// enthalpy flagged known, and a phase that was not known taken as MIXED.
Stream AtPressureAndTemperature(const Stream& inlet, double P_bar, double T_K);

// The inlet at P_bar and T_K with temperature and enthalpy marked known (an
// unknown phase taken as MIXED), flashed at pressure and temperature into
// *outlet. When the calculator does nothing (pass mode 4) the unflashed
// record stands in *outlet.
void FlashAtPressureAndTemperature(properties::PropertyPackage& package, const Stream& inlet, double P_bar,
                                   double T_K, Stream* outlet);

// Flashes the working record (spec 1 at its temperature, 2 at its
// enthalpy; flags of phase, temperature and enthalpy set) into the outlet.
// Outside a refit the outlet starts as the working record, so that a pass in
// which the calculator does nothing (pass mode 4) leaves it standing; a
// refit leaves the outlet as the last pass left it. When the calculator was
// to flash (pass modes 1 and 2) and the outlet came back without a known
// phase, the flash failed: the outlet becomes the fallback, a warning names
// the unit (kind, name) and what its outlet keeps, and the result is true.
bool FlashOutlet(properties::PropertyPackage& package, const Stream& working, int spec, Stream* outlet,
                 const Stream& fallback, const char* kind, const std::string& name, const char* kept);

// Streams below this total flow (ton/h) are not flashed: a valve, cooler,
// separator or exchanger side passes such a stream on at the pressure and
// temperature the unit sets (NegligibleOutlet), without a flash.
inline constexpr double kNegligibleFlow_tph = 1e-6;

// True for a total flow below kNegligibleFlow_tph, judged in single
// precision: the statements and files read their numbers so, and a flow
// written as 1e-6 (held as 9.99999997e-7) is not below the limit. A flow
// that is no number is not negligible.
bool NegligibleFlow(double flow_tph);

// A negligible stream as it leaves a unit that sets its pressure (and
// temperature): the inlet's material, phase and phase blocks, unflashed, at
// P_bar, pressure known. At a temperature T_K other than the inlet's the
// enthalpy is the enthalpy model's at the new state, phases as they came
// (unknown where the inlet's phases, or its material, give nothing to
// evaluate); without T_K (a let-down), or at the inlet's temperature, the
// inlet's temperature and enthalpy stand, known or not, as a let-down keeps
// them.
Stream NegligibleOutlet(properties::PropertyPackage& package, const Stream& inlet, double P_bar,
                        std::optional<double> T_K);

} // namespace orv::flowsheet
