#include "flowsheet/units/outlet_flash.hpp"

#include <iostream>

#include "common/cformat.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {

Stream AtPressureAndTemperature(const Stream& inlet, double P_bar, double T_K) {
    Stream working = inlet;
    working.pressure = P_bar;
    working.temperature = T_K;
    working.temperature_known = 1;
    if (working.phase_known != 1) {
        working.phase_known = 1;
        working.phase = kMixed;
    }
    working.enthalpy_known = 1;
    return working;
}

void FlashAtPressureAndTemperature(properties::PropertyPackage& package, const Stream& inlet, double P_bar,
                                   double T_K, Stream* outlet) {
    const Stream working = AtPressureAndTemperature(inlet, P_bar, T_K);
    *outlet = working;
    package.Calc(working, 1, outlet);
}

bool FlashOutlet(properties::PropertyPackage& package, const Stream& working, int spec, Stream* outlet,
                 const Stream& fallback, const char* kind, const std::string& name, const char* kept) {
    if (package.method != pass_mode::kRefit) *outlet = working;
    package.Calc(working, spec, outlet);
    const bool flashes = package.method == pass_mode::kRigorous || package.method == pass_mode::kResponseSurface;
    if (!flashes || outlet->phase_known == 1) return false;
    std::cout << CFormat("\n WARNING: %s %s: flash failed, %s.\n", kind, name.c_str(), kept);
    *outlet = fallback;
    return true;
}

} // namespace orv::flowsheet
