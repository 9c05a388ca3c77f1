// Set-up of the unit tests that flash: the example plant fluid characterised
// through the ideal stand-in of the PVT package, a stream table, and helpers
// to put streams into it and read them back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "properties/plant_stream.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet::test {

using properties::PropertyPackage;
using properties::testing::plant_stream;

class PlantUnits : public properties::testing::CharacterisedPlant {
protected:
    // The stream as the table holds it (fractions and phase blocks cleared).
    Stream Row(int n) {
        Stream s;
        s.Load(table_, n);
        return s;
    }
    void Put(const Stream& s, int n) { s.Store(table_, n); }

    // A plant stream flashed at P and T, as a unit upstream would leave it.
    Stream Flashed(double P_bar, double T_K, double total_tph = 100.0) {
        PropertyPackage pp;
        pp.SetMethod(pass_mode::kRigorous);
        Stream in = plant_stream(P_bar, T_K, total_tph);
        Stream out = in;
        pp.RigFlash(in, 1, &out);
        return out;
    }

    // The enthalpy (kJ/kg) of a stream's composition at P and T.
    double EnthalpyAt(const Stream& s, double P_bar, double T_K) {
        PropertyPackage pp;
        Stream in = s;
        in.pressure = P_bar;
        in.temperature = T_K;
        in.pressure_known = 1;
        in.temperature_known = 1;
        Stream out = in;
        pp.RigFlash(in, 1, &out);
        return out.enthalpy;
    }

    StreamTable table_;
};

// Component flows equal within a relative tolerance.
inline void ExpectFlowsNear(const ComponentFlows& a, const ComponentFlows& b, double rel, const char* what) {
    for (int i = 0; i < kComponentCount; ++i) {
        EXPECT_NEAR(a[i], b[i], rel * (std::fabs(b[i]) + 1e-12)) << what << " component " << i + 1;
    }
}

} // namespace orv::flowsheet::test
