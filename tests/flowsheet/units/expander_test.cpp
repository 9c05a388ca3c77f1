// Expander: on a gas of constant heat capacity and compressibility, whose
// isentropic outlet has the closed form T_s = T_in (P_out / P_in)^(Z R /
// Cp), the efficiency sweep (efficiency 1 the isentropic outlet, warmer as
// the efficiency falls), the enthalpy drop and the power against flow x
// enthalpy change, the flash of the outlet, pass-through and pass modes, a
// failed isentropic flash, the report line and the refusals of the
// dispatch.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "support/capture_stdout.hpp"
#include "common/error.hpp"
#include "fixed_gas.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/expander.hpp"

namespace orv::flowsheet::test {
namespace {

class ExpanderUnit : public FixedGasUnits {
protected:
    static constexpr double M = 20.0;

    ExpanderUnit() {
        x_.table = &table_;
        x_.inlet = 1;
        x_.outlet = 2;
        x_.eta = 0.8;
        x_.name = "X-1";
    }
    // The gas at 60 bar and 320 K, 25 ton/h, its enthalpy known, in stream 1.
    void PutInlet() {
        Stream s = GasOfMolarMass(M, 60.0, 320.0, 25.0);
        s.enthalpy_known = 1;
        s.enthalpy = Enthalpy(320.0, M);
        Put(s, 1);
    }
    // The isentropic outlet temperature of the stand-in.
    double Isentropic(double P_out) const {
        return 320.0 * std::pow(P_out / 60.0, gas_.Z * FixedGasBackend::kR / gas_.cp_molar);
    }
    Expander x_;
};

TEST_F(ExpanderUnit, EfficiencyTakesItsShareOfTheIsentropicDrop) {
    double warmer_than = 0.0;
    for (const double eta : {1.0, 0.8, 0.5, 0.3}) {
        PutInlet();
        x_.P_set = 20.0;
        x_.eta = eta;
        x_.Calc();
        const Stream in = Row(1);
        const Stream out = Row(2);
        const double Ts = Isentropic(20.0);
        const double drop = Enthalpy(320.0, M) - Enthalpy(Ts, M);  // kJ/kg
        EXPECT_NEAR(x_.T_isentropic, Ts, 1e-9) << eta;
        EXPECT_NEAR(x_.head, -1000.0 * drop, 1e-7) << eta;
        EXPECT_NEAR(out.enthalpy, in.enthalpy - eta * drop, 1e-9) << eta;
        // The stand-in's enthalpy is linear in T: the outlet lies eta of the
        // way from the inlet to the isentropic outlet.
        EXPECT_NEAR(out.temperature, 320.0 - eta * (320.0 - Ts), 1e-9) << eta;
        EXPECT_EQ(out.pressure, 20.0);
        EXPECT_EQ(out.phase, kVapor);
        EXPECT_NEAR(out.TotalFlow(), 25.0, 1e-12);
        // Power delivered: flow x enthalpy drop.
        EXPECT_NEAR(x_.power, 25.0 * (in.enthalpy - out.enthalpy) / 3.6, 1e-9) << eta;
        EXPECT_GT(x_.power, 0.0);
        EXPECT_GT(out.temperature, warmer_than) << eta;
        warmer_than = out.temperature;
    }
}

TEST_F(ExpanderUnit, NoPressureChangeTakesNothingOut) {
    PutInlet();
    x_.P_set = 60.0;
    x_.Calc();
    EXPECT_NEAR(Row(2).temperature, 320.0, 1e-9);
    EXPECT_NEAR(x_.power, 0.0, 1e-9);
    EXPECT_NEAR(x_.head, 0.0, 1e-9);
}

// Within 0.1 % of its inlet's pressure an expander neither raises nor
// lowers it: set a hair above, at, or a hair below, it passes its inlet on
// without power (a hair above it took power in before, flow x enthalpy
// change against a power of the other sign; at its inlet's pressure it
// gave -4.8e-12 kW; a hair below, the isentropic flash of a gas on its dew
// line found no answer); further below it lets the gas down and gives its
// power.
TEST_F(ExpanderUnit, SetWithinAHairOfItsInletItPassesItOn) {
    for (const double P_set : {60.05, 60.0001, 60.0, 59.95, 59.9}) {
        SCOPED_TRACE(P_set);
        PutInlet();
        x_.P_set = P_set;
        x_.Calc();
        const Stream in = Row(1);
        const Stream out = Row(2);
        if (P_set > 59.94) {
            EXPECT_EQ(out.pressure, 60.0);
            EXPECT_EQ(out.temperature, in.temperature);
            EXPECT_EQ(out.enthalpy, in.enthalpy);
            EXPECT_EQ(x_.power, 0.0);
        } else {
            EXPECT_EQ(out.pressure, P_set);
            EXPECT_GT(x_.power, 0.0);
            EXPECT_NEAR(x_.power, 25.0 * (in.enthalpy - out.enthalpy) / 3.6, 1e-9);
        }
    }
}

TEST_F(ExpanderUnit, PassThroughAndPassModes) {
    Stream unknown = GasOfMolarMass(M, 60.0, 320.0, 25.0);
    unknown.pressure_known = 0;
    const Stream marker = GasOfMolarMass(M, 1.0, 200.0, 1.0);
    x_.P_set = 20.0;
    for (const int pass : {pass_mode::kRigorous, pass_mode::kRefit}) {
        table_.SetPassMode(pass);
        // An inlet without pressure goes to the outlet as it is, in every pass mode.
        Put(unknown, 1);
        Put(marker, 2);
        x_.Calc();
        EXPECT_EQ(Row(2).pressure_known, 0);
        EXPECT_EQ(Row(2).temperature, 320.0);

        // A known inlet: stored in pass mode 1, not in pass mode 3.
        PutInlet();
        Put(marker, 2);
        x_.Calc();
        EXPECT_EQ(Row(2).pressure, pass == pass_mode::kRefit ? 1.0 : 20.0);
    }
    // Pass mode 4: no property work; the outlet is the inlet at the set
    // pressure.
    table_.SetPassMode(pass_mode::kReducedModel);
    PutInlet();
    const int flashes = gas_.flashes;
    x_.Calc();
    EXPECT_EQ(gas_.flashes, flashes);
    EXPECT_EQ(Row(2).pressure, 20.0);
    EXPECT_EQ(Row(2).temperature, 320.0);
}

TEST_F(ExpanderUnit, FailedIsentropicFlashPassesTheInletWithAWarning) {
    gas_.failing_mode = 3;
    PutInlet();
    x_.P_set = 20.0;
    orv::test::CaptureStdout out;
    x_.Calc();
    EXPECT_NE(out.text().find("Expander X-1: the isentropic flash to 20 bar failed"), std::string::npos)
        << out.text();
    EXPECT_TRUE(x_.outlet_flash_failed);
    EXPECT_EQ(Row(2).pressure, 60.0);
    EXPECT_EQ(Row(2).temperature, 320.0);
    EXPECT_EQ(Row(2).TotalFlow(), 25.0);
    EXPECT_EQ(x_.head, 0.0);
    EXPECT_EQ(x_.power, 0.0);
}

TEST_F(ExpanderUnit, ReportLineGivesFlowAndPower) {
    PutInlet();
    x_.P_set = 20.0;
    x_.Calc();
    std::ostringstream line;
    x_.Print("X-1", line);
    char expected[80];
    std::snprintf(expected, sizeof expected, "\n%-12s %12.2f %12.2f", "X-1", 25.0, x_.power);
    EXPECT_EQ(line.str(), expected);
}

TEST_F(ExpanderUnit, DispatchRefusesEfficiencyOrPressureNotPositive) {
    PutInlet();
    const struct {
        double eta, P_set;
        const char* what;
    } cases[] = {{0.0, 20.0, "Expander X: efficiency 0 is not positive"},
                 {0.8, 0.0, "Expander X: outlet pressure 0 bar is not positive"}};
    for (const auto& c : cases) {
        Flowsheet f;
        f.SetStreamTable(&table_);
        UnitEntry& unit = f.AddUnit("X", unit_type::kExpander);
        unit.expander = MakeUnit<Expander>(x_);
        unit.expander->eta = c.eta;
        unit.expander->P_set = c.P_set;
        orv::test::CaptureStdout out;
        int status = 0;
        EXPECT_THROW(f.CalculateUnit(0, &status), orv::FatalError);
        EXPECT_NE(out.text().find(c.what), std::string::npos) << out.text();
    }
}

} // namespace
} // namespace orv::flowsheet::test
