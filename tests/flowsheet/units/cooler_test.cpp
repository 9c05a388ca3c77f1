// Cooler: flash at the set temperature with the pressure floor, the mode
// without flash (whose refusal of 0 bar and below is in refused_state_test.cpp), pass-through of unknown inlets, negligible inlets, pass modes, and
// the duty against the enthalpy change of a gas of constant heat capacity.

#include <gtest/gtest.h>

#include <cmath>

#include "fixed_gas.hpp"
#include "flowsheet/units/cooler.hpp"

namespace orv::flowsheet::test {
namespace {

class CoolerUnit : public FixedGasUnits {
protected:
    static constexpr double M = 20.0;

    CoolerUnit() {
        cooler_.table = &table_;
        cooler_.inlet = 1;
        cooler_.outlet = 2;
        cooler_.set_temperature = 303.15;
        cooler_.pressure_drop = 0.5;
    }
    Cooler cooler_;
};

TEST_F(CoolerUnit, OutletPressureAndStateByMode) {
    const struct {
        int mode;
        double drop;
        double pressure;
    } cases[] = {
        {cooler_mode::kEnthalpy, 0.5, 39.5},
        {cooler_mode::kEnthalpy, 45.0, 0.1},      // the flash never goes below 0.1 bar
        {cooler_mode::kEnthalpy, 39.95, 0.1},
        {cooler_mode::kNotEnthalpy, 0.5, 39.5},
        {cooler_mode::kNotEnthalpy, 39.9, 0.1},  // no floor without the flash
    };
    for (const auto& c : cases) {
        Stream in = GasOfMolarMass(M, 40.0, 380.0, 12.0);
        in.enthalpy_known = 1;
        in.enthalpy = Enthalpy(380.0, M);
        Put(in, 1);
        cooler_.mode = c.mode;
        cooler_.pressure_drop = c.drop;
        cooler_.Calc();
        const Stream out = Row(2);
        EXPECT_NEAR(out.pressure, c.pressure, 1e-12) << c.mode << " " << c.drop;
        EXPECT_EQ(out.temperature, 303.15);
        EXPECT_EQ(out.temperature_known, 1);
        EXPECT_EQ(out.flows, in.flows);
        if (c.mode == cooler_mode::kEnthalpy) {
            EXPECT_EQ(out.phase_known, 1);
            EXPECT_EQ(out.enthalpy_known, 1);
            EXPECT_NEAR(out.enthalpy, Enthalpy(303.15, M), 1e-12);
        } else {
            // Flows and phase code of the inlet; phase and enthalpy unknown.
            EXPECT_EQ(out.phase, in.phase);
            EXPECT_EQ(out.phase_known, 0);
            EXPECT_EQ(out.enthalpy_known, 0);
        }
    }
}

TEST_F(CoolerUnit, SetTemperatureAboveTheInletHeats) {
    Put(GasOfMolarMass(M, 40.0, 280.0, 12.0), 1);
    cooler_.set_temperature = 350.0;
    cooler_.Calc();
    EXPECT_EQ(Row(2).temperature, 350.0);
    cooler_.CalcDuty();
    EXPECT_GT(cooler_.duty, 0.0);
}

// An inlet of unknown pressure goes unchanged to the outlet in every pass
// mode. One below the negligible flow is not flashed, yet leaves at the
// cooler's outlet pressure and set temperature, never at its own 380 K:
// flashing, in every pass mode, with the enthalpy its gas has there;
// without flash as any inlet does.
TEST_F(CoolerUnit, UnknownAndNegligibleInlets) {
    Stream unknown = GasOfMolarMass(M, 40.0, 380.0, 12.0);
    unknown.pressure_known = 0;
    Stream tiny = GasOfMolarMass(M, 40.0, 380.0, 12.0);
    tiny.flows.fill(0.0);
    tiny.flows[3] = 5e-7;  // below 1e-6 ton/h
    tiny.enthalpy_known = 1;
    tiny.enthalpy = Enthalpy(380.0, properties::PropertyPackage::kMolarMass[3]);
    const Stream marker = GasOfMolarMass(M, 1.0, 200.0, 1.0);
    for (const int mode : {cooler_mode::kEnthalpy, cooler_mode::kNotEnthalpy}) {
        for (const int pass : {pass_mode::kRigorous, pass_mode::kRefit}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", pass mode " << pass);
            table_.SetPassMode(pass);
            cooler_.mode = mode;
            Put(unknown, 1);
            Put(marker, 2);
            cooler_.Calc();
            for (int k = 0; k < row::kSize; ++k) EXPECT_EQ(table_.Row(2)[k], table_.Row(1)[k]) << k;

            Put(tiny, 1);
            Put(marker, 2);
            cooler_.Calc();
            const Stream out = Row(2);
            if (mode == cooler_mode::kNotEnthalpy && pass == pass_mode::kRefit) {
                EXPECT_EQ(out.temperature, 200.0);  // nothing stored
            } else {
                EXPECT_EQ(out.pressure, 39.5);
                EXPECT_EQ(out.temperature, 303.15);
                EXPECT_EQ(out.temperature_known, 1);
                EXPECT_EQ(out.flows, tiny.flows);
                EXPECT_EQ(out.enthalpy_known, mode == cooler_mode::kEnthalpy ? 1 : 0);
                if (mode == cooler_mode::kEnthalpy) {
                    EXPECT_NEAR(out.enthalpy, Enthalpy(303.15, properties::PropertyPackage::kMolarMass[3]), 1e-9);
                }
            }

            // A known inlet: stored except in pass mode 3.
            Put(GasOfMolarMass(M, 40.0, 380.0, 12.0), 1);
            Put(marker, 2);
            cooler_.Calc();
            EXPECT_EQ(Row(2).temperature, pass == pass_mode::kRefit ? 200.0 : 303.15);
        }
    }
}

TEST_F(CoolerUnit, DutyIsTheEnthalpyChangeOfTheFlow) {
    Stream in = GasOfMolarMass(M, 40.0, 380.0, 12.0);
    Put(in, 1);
    cooler_.Calc();
    cooler_.CalcDuty();
    // Constant heat capacity: m (h_out - h_in), ton/h x kJ/kg -> kW.
    const double balance = 12.0 * (Enthalpy(303.15, M) - Enthalpy(380.0, M)) * 1000.0 / 3600.0;
    EXPECT_NEAR(cooler_.duty, balance, 1e-9 * std::fabs(balance));
    EXPECT_LT(cooler_.duty, 0.0);
    EXPECT_NEAR(cooler_.inlet_flow, 12.0, 1e-12);
    EXPECT_NEAR(cooler_.inlet_heat_capacity, gas_.cp_molar / M, 1e-12);
}

} // namespace
} // namespace orv::flowsheet::test
