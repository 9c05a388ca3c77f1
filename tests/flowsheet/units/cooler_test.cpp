// Cooler: flash at the set temperature with the pressure floor, the mode
// without flash, a drop that reaches the inlet's pressure (the heater's too),
// pass-through of unknown, empty or negligible inlets, pass modes, and the
// duty against the enthalpy change of a gas of constant heat capacity.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/cformat.hpp"
#include "common/status_codes.hpp"
#include "fixed_gas.hpp"
#include "flowsheet/units/cooler.hpp"
#include "flowsheet/units/heater.hpp"
#include "flowsheet/units/unit_findings.hpp"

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
        {cooler_mode::kEnthalpy, 39.95, 0.1},  // the flash never goes below 0.1 bar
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

// A drop that reaches the inlet's pressure leaves the outlet no pressure a
// stream can have: the cooler (either mode) and the heater end -916 naming
// themselves and their drop, and pass the inlet on. Once the cooler's flash
// took 0.1 bar in silence and a later unit was named for what it did.
TEST_F(CoolerUnit, ADropThatReachesTheInletPressureIsNamedAndTheInletPassesOn) {
    Heater heater;
    heater.table = &table_;
    heater.inlet = 1;
    heater.outlet = 2;
    heater.name = "H-1";
    heater.set_temperature = 350.0;
    cooler_.name = "After-cooler";
    const struct {
        const char* what;
        std::function<void(double drop)> calc;
        const char* finding;
        const double* duty;  // kW, 0 where refused; nullptr: none kept
    } units[] = {
        {"cooler", [&](double drop) { cooler_.mode = cooler_mode::kEnthalpy; cooler_.pressure_drop = drop; cooler_.Calc(); },
         "Cooler After-cooler: its pressure drop %g bar reaches its inlet's pressure 40 bar; give SetCoolerDesign a "
         "pressure drop below the inlet's pressure", nullptr},
        {"cooler without flash",
         [&](double drop) { cooler_.mode = cooler_mode::kNotEnthalpy; cooler_.pressure_drop = drop; cooler_.Calc(); },
         "Cooler After-cooler: its pressure drop %g bar reaches", nullptr},
        {"heater", [&](double drop) { heater.pressure_drop = drop; heater.Calc(); },
         "Heater H-1: its pressure drop %g bar reaches its inlet's pressure 40 bar; give it a pressure drop below "
         "the inlet's pressure", &heater.duty},
    };
    for (const auto& unit : units) {
        for (const double drop : {50.0, 40.0, 39.5}) {
            SCOPED_TRACE(std::string(unit.what) + ", drop " + std::to_string(drop));
            const Stream in = GasOfMolarMass(M, 40.0, 380.0, 12.0);
            Put(in, 1);
            Put(Stream{}, 2);
            const std::size_t mark = FindingsMark();
            unit.calc(drop);
            const std::vector<UnitFinding> found = TakeFindingsSince(mark);
            const Stream out = Row(2);
            if (drop < 40.0) {
                EXPECT_TRUE(found.empty());
                EXPECT_NEAR(out.pressure, 0.5, 1e-12);
                continue;
            }
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].code, status::kImpossibleOperation);
            EXPECT_NE(found[0].text.find(CFormat(unit.finding, drop)), std::string::npos) << found[0].text;
            EXPECT_EQ(out.pressure, 40.0);
            EXPECT_EQ(out.temperature, 380.0);
            EXPECT_EQ(out.flows, in.flows);
            if (unit.duty != nullptr) {
                EXPECT_EQ(*unit.duty, 0.0);
            }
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
