// The entropy of a stream and the flash at pressure and entropy, on the
// system's own package with the example fluid: the flash inverts the
// entropy of a temperature flash (one phase and two), and the pair obeys
// the fundamental relation dh = T ds + v dP, checked by finite differences
// along an isobar ((dh/ds)_P = T) and along an isentrope ((dh/dP)_s = v).

#include <gtest/gtest.h>

#include <cmath>

#include "plant_stream.hpp"
#include "properties/package_backend.hpp"
#include "properties/property_package.hpp"
#include "properties/pvt_backend.hpp"

namespace orv::properties::testing {
namespace {

using flowsheet::kMixed;
using flowsheet::kVapor;
using flowsheet::Stream;

class IsentropicFlash : public GateFixture {
protected:
    IsentropicFlash() {
        install_example_fluid();
        run_characterisation();
    }
    void SetUp() override { ASSERT_FALSE(characterisation_state().failed()); }

    // The plant fluid (or its methane alone) flashed at P and T.
    Stream Flashed(double P_bar, double T_K, bool methane_only = false) {
        Stream in = plant_stream(P_bar, T_K);
        if (methane_only) {
            const double total = in.TotalFlow();
            in.flows.fill(0.0);
            in.flows[3] = total;
        }
        Stream out;
        pp.RigFlash(in, 1, &out);
        return out;
    }
    // The state at P of specific entropy s, from the starting estimate T.
    Stream AtEntropy(const Stream& like, double P_bar, double s, double T_start) {
        Stream in = like;
        in.pressure = P_bar;
        in.temperature = T_start;
        Stream out;
        pp.RigFlashEntropy(in, s, &out);
        return out;
    }
    // Density (kg/m3) of a single-phase stream.
    double Density(const Stream& s) {
        pp.SetState(s);
        pp.density.Calc(pp.state, 1, 1);
        return pp.density.result.value;
    }

    ScopedPvtBackend system_{package_backend()};
    PropertyPackage pp;
};

TEST_F(IsentropicFlash, InvertsTheEntropyOfATemperatureFlash) {
    const struct {
        const char* name;
        double P_bar, T_K;
        bool methane_only;
        int phase;
    } states[] = {{"methane", 60.0, 330.0, true, kVapor}, {"gas and condensate", 30.0, 290.0, false, kMixed}};
    for (const auto& st : states) {
        const Stream pt = Flashed(st.P_bar, st.T_K, st.methane_only);
        ASSERT_EQ(pt.phase, st.phase) << st.name;
        const double s = pp.Entropy(pt);
        const Stream ps = AtEntropy(pt, st.P_bar, s, st.T_K + 25.0);
        EXPECT_EQ(pp.flash_failed, 0) << st.name;
        EXPECT_EQ(ps.phase, st.phase) << st.name;
        EXPECT_NEAR(ps.temperature, st.T_K, 1e-5) << st.name;
        EXPECT_NEAR(ps.enthalpy, pt.enthalpy, 1e-6 * (1.0 + std::fabs(pt.enthalpy))) << st.name;
        EXPECT_NEAR(ps.TotalFlow(), pt.TotalFlow(), 1e-12 * pt.TotalFlow()) << st.name;
    }
}

// (dh/ds)_P = T: two flashes at nearby entropies on one isobar.
TEST_F(IsentropicFlash, EnthalpyRisesWithEntropyByTheTemperature) {
    const Stream pt = Flashed(40.0, 320.0, /*methane_only=*/true);
    const double s = pp.Entropy(pt);
    const double ds = 1e-3;  // kJ/(kg K)
    const Stream lo = AtEntropy(pt, 40.0, s - ds, 320.0);
    const Stream hi = AtEntropy(pt, 40.0, s + ds, 320.0);
    // Central difference: the error is of the order of ds^2 T'' , far below
    // the tolerance.
    EXPECT_NEAR((hi.enthalpy - lo.enthalpy) / (2.0 * ds), 320.0, 0.01);
}

// (dh/dP)_s = v: along an isentrope the enthalpy rises by the specific
// volume times the pressure (kJ/kg per bar = v x 100 with v in m3/kg).
TEST_F(IsentropicFlash, EnthalpyRisesWithPressureByTheVolumeAlongAnIsentrope) {
    const Stream pt = Flashed(40.0, 320.0, /*methane_only=*/true);
    const double s = pp.Entropy(pt);
    const double dP = 0.2;  // bar
    const Stream lo = AtEntropy(pt, 40.0 - dP, s, 320.0);
    const Stream hi = AtEntropy(pt, 40.0 + dP, s, 320.0);
    const double v = 1.0 / Density(pt);
    // The package's caloric and volumetric routines agree to about 1e-4
    // here; the difference quotient's own error is far smaller.
    EXPECT_NEAR((hi.enthalpy - lo.enthalpy) / (2.0 * dP), 100.0 * v, 3e-4 * 100.0 * v);
}

} // namespace
} // namespace orv::properties::testing
