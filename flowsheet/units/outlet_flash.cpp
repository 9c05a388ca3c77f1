#include "flowsheet/units/outlet_flash.hpp"

namespace orv::flowsheet {

void FlashAtPressureAndTemperature(properties::PropertyPackage& package, const Stream& inlet, double P_bar,
                                   double T_K, Stream* outlet) {
    Stream working = inlet;
    working.pressure = P_bar;
    working.temperature = T_K;
    working.temperature_known = 1;
    if (working.phase_known != 1) {
        working.phase_known = 1;
        working.phase = kMixed;
    }
    working.enthalpy_known = 1;
    *outlet = working;
    package.Calc(working, 1, outlet);
}

} // namespace orv::flowsheet
