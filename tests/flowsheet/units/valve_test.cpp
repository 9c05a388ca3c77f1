// Valve: outlet pressure or pressure drop, the isenthalpic flash, the
// unflashed option, pass-through of unknown inlets, negligible inlets, pass
// modes.

#include <gtest/gtest.h>

#include "flowsheet/units/valve.hpp"
#include "plant_units.hpp"
#include "properties/package_backend.hpp"

namespace orv::flowsheet::test {
namespace {

class ValveUnit : public PlantUnits {
protected:
    ValveUnit() {
        valve_.table = &table_;
        valve_.inlet = 1;
        valve_.outlet = 2;
    }
    Valve valve_;
};

TEST_F(ValveUnit, OutletPressureByControlMode) {
    const struct {
        const char* what;
        int control_mode;
        double outlet_pressure;
        double drop;
        double expected;
    } cases[] = {
        {"outlet pressure", valve_control::kOutletPressure, 20.0, 5.0, 20.0},
        {"drop, whatever the outlet pressure", valve_control::kPressureDrop, 20.0, 5.0, 55.0},
        {"outlet pressure above the inlet's, used unchanged", valve_control::kOutletPressure, 70.0, 0.0, 70.0},
    };
    for (const auto& c : cases) {
        Put(Flashed(60.0, 320.0), 1);
        valve_.control_mode = c.control_mode;
        valve_.outlet_pressure = c.outlet_pressure;
        valve_.pressure_drop = c.drop;
        valve_.Calc();
        const Stream in = Row(1);
        const Stream out = Row(2);
        EXPECT_EQ(out.pressure, c.expected) << c.what;
        EXPECT_EQ(out.pressure_known, 1) << c.what;
        // Isenthalpic: the outlet's enthalpy is the inlet's, and the flash
        // found the temperature at which the composition has that enthalpy.
        EXPECT_NEAR(out.enthalpy, in.enthalpy, 1e-9 * std::fabs(in.enthalpy)) << c.what;
        EXPECT_EQ(out.temperature_known, 1) << c.what;
        EXPECT_EQ(out.phase_known, 1) << c.what;
        EXPECT_NEAR(EnthalpyAt(out, out.pressure, out.temperature), in.enthalpy, 1e-6 * std::fabs(in.enthalpy))
            << c.what;
        ExpectFlowsNear(out.flows, in.flows, 1e-12, c.what);
    }
}

TEST_F(ValveUnit, LetDownOfATwoPhaseStreamCools) {
    // With the ideal stand-in a gas has no Joule-Thomson effect; a two-phase
    // stream cools as liquid evaporates at the lower pressure.
    Put(Flashed(60.0, 320.0), 1);
    valve_.outlet_pressure = 10.0;
    valve_.Calc();
    EXPECT_LT(Row(2).temperature, 320.0 - 1.0);
}

// On the system's own package a gas cools when let down (Joule-Thomson): a
// lean natural gas from 60 to 10 bar at 320 K cools by some 20 K (about
// 0.4-0.5 K/bar for natural gas near room temperature), isenthalpically.
class ValveOnSystemPackage : public ValveUnit {
protected:
    ValveOnSystemPackage() {
        install_example_fluid();
        run_characterisation();
    }
    properties::ScopedPvtBackend system_{properties::package_backend()};
};

TEST_F(ValveOnSystemPackage, LetDownOfAGasCools) {
    ASSERT_FALSE(properties::characterisation_state().failed());
    // A lean gas (ton/h): nitrogen, CO2, methane, ethane, propane.
    Stream gas = plant_stream(60.0, 320.0);
    gas.flows.fill(0.0);
    gas.flows[1] = 0.5;
    gas.flows[2] = 1.0;
    gas.flows[3] = 80.0;
    gas.flows[4] = 10.0;
    gas.flows[5] = 5.0;
    PropertyPackage pp;
    pp.SetMethod(pass_mode::kRigorous);
    Stream flashed = gas;
    pp.RigFlash(gas, 1, &flashed);
    Put(flashed, 1);
    ASSERT_EQ(Row(1).phase, kVapor);
    valve_.outlet_pressure = 10.0;
    valve_.Calc();
    const Stream in = Row(1);
    const Stream out = Row(2);
    EXPECT_EQ(out.pressure, 10.0);
    EXPECT_LT(out.temperature, 320.0 - 10.0);
    EXPECT_GT(out.temperature, 320.0 - 40.0);
    EXPECT_NEAR(out.enthalpy, in.enthalpy, 1e-9 * std::fabs(in.enthalpy));
    EXPECT_NEAR(EnthalpyAt(out, out.pressure, out.temperature), in.enthalpy, 1e-6 * std::fabs(in.enthalpy));
    ExpectFlowsNear(out.flows, in.flows, 1e-12, "let-down");
}

TEST_F(ValveUnit, OptionNotTemperatureKeepsTheEnthalpyUnflashed) {
    Put(Flashed(60.0, 320.0), 1);
    valve_.outlet_pressure = 20.0;
    valve_.flash_option = flash_option::kNotTemperature;
    valve_.Calc();
    const Stream out = Row(2);
    EXPECT_EQ(out.pressure, 20.0);
    EXPECT_EQ(out.pressure_known, 1);
    EXPECT_EQ(out.enthalpy_known, 1);
    EXPECT_EQ(out.enthalpy, Row(1).enthalpy);
    EXPECT_EQ(out.temperature_known, 0);
    EXPECT_EQ(out.phase_known, 0);
}

// An inlet of unknown pressure is copied unchanged in every pass mode; one
// below the negligible flow is not flashed but leaves at the outlet pressure
// with its own temperature and enthalpy (an unknown temperature stays
// unknown), in every pass mode, so that no table shows a valve's outlet
// above its set pressure.
TEST_F(ValveUnit, PassThroughAndPassModes) {
    Stream unknown = Flashed(60.0, 320.0);
    unknown.pressure_known = 0;
    Stream negligible_without_T = Flashed(60.0, 320.0, 5e-7);
    negligible_without_T.temperature_known = 0;
    enum class Outlet { kCopied, kAtOutletPressure, kNotStored, kUnflashed };
    const struct {
        const char* what;
        Stream inlet;
        int pass_mode;
        Outlet outlet;
    } cases[] = {
        {"5e-7 t/h", Flashed(60.0, 320.0, 5e-7), pass_mode::kRigorous, Outlet::kAtOutletPressure},
        {"5e-7 t/h, refit pass", Flashed(60.0, 320.0, 5e-7), pass_mode::kRefit, Outlet::kAtOutletPressure},
        {"5e-7 t/h, temperature unknown", negligible_without_T, pass_mode::kRigorous, Outlet::kAtOutletPressure},
        {"unknown pressure, refit pass", unknown, pass_mode::kRefit, Outlet::kCopied},
        {"unknown pressure", unknown, pass_mode::kRigorous, Outlet::kCopied},
        {"flow, refit pass", Flashed(60.0, 320.0), pass_mode::kRefit, Outlet::kNotStored},
        {"flow, reduced model: unflashed", Flashed(60.0, 320.0), pass_mode::kReducedModel, Outlet::kUnflashed},
    };
    for (const auto& c : cases) {
        table_.SetPassMode(pass_mode::kRigorous);
        Put(c.inlet, 1);
        Stream marker;
        marker.pressure = -1.0;
        Put(marker, 2);
        table_.SetPassMode(c.pass_mode);
        valve_.outlet_pressure = 20.0;
        valve_.Calc();
        const Stream in = Row(1);
        const Stream out = Row(2);
        switch (c.outlet) {
        case Outlet::kNotStored:
            EXPECT_EQ(out.pressure, -1.0) << c.what;
            break;
        case Outlet::kCopied:
        case Outlet::kAtOutletPressure:
            for (int k = 0; k < row::kSize; ++k) {
                if (k == row::kPressure && c.outlet == Outlet::kAtOutletPressure) continue;
                EXPECT_EQ(table_.Row(2)[k], table_.Row(1)[k]) << c.what << k;
            }
            if (c.outlet == Outlet::kAtOutletPressure) {
                EXPECT_EQ(out.pressure, 20.0) << c.what;
            }
            break;
        case Outlet::kUnflashed:
            EXPECT_EQ(out.pressure, 20.0) << c.what;
            EXPECT_EQ(out.enthalpy, in.enthalpy) << c.what;
            EXPECT_EQ(out.temperature_known, 0) << c.what;
            break;
        }
    }
}

} // namespace
} // namespace orv::flowsheet::test
