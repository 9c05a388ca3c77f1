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

bool NegligibleFlow(double flow_tph) {
    return static_cast<float>(flow_tph) < static_cast<float>(kNegligibleFlow_tph);
}

Stream NegligibleOutlet(properties::PropertyPackage& package, const Stream& inlet, double P_bar,
                        std::optional<double> T_K) {
    Stream out = inlet;
    out.pressure = P_bar;
    out.pressure_known = 1;
    if (!T_K || (inlet.temperature_known == 1 && *T_K == inlet.temperature)) return out;
    out.temperature = *T_K;
    out.temperature_known = 1;
    // A single phase, or a split whose blocks hold the material, is
    // evaluated as it stands; anything else has no enthalpy to give.
    const bool single = inlet.phase_known == 1 && inlet.phase != kMixed;
    const bool split = inlet.phase_known == 1 && inlet.phase == kMixed &&
                       (inlet.liquid.present == 1 || inlet.vapour.present == 1 || inlet.water.present == 1);
    if (inlet.TotalFlow() > 0.0 && (single || split)) {
        package.CalcEnthalpy(&out);
    } else {
        out.enthalpy_known = 0;
    }
    return out;
}

} // namespace orv::flowsheet
