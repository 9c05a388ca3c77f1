// Heater, pump and pipe on the constant-property fluid: the heater's duty
// against the enthalpy change, the pump's head and power against the
// incompressible work V dP with the density in closed form and against
// flow x enthalpy rise (the pump on the stand-in labelled liquid), the
// pipe's drop against Darcy-Weisbach, the unflashed options, pass-through of
// unknown inlets and failed flashes, and the pump's curve records.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "common/error.hpp"
#include "fixed_gas.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/heater.hpp"
#include "flowsheet/units/pipe.hpp"
#include "flowsheet/units/pump.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet::test {
namespace {

class SingleStreamUnits : public FixedGasUnits {
protected:
    static constexpr double M = 20.0;

    SingleStreamUnits() {
        heater_.table = &table_;
        heater_.inlet = 1;
        heater_.outlet = 2;
        pump_.table = &table_;
        pump_.inlet = 1;
        pump_.outlet = 2;
        pipe_.table = &table_;
        pipe_.inlet = 1;
        pipe_.outlet = 2;
    }

    Stream Gas(double P_bar, double T_K, double total_tph) {
        Stream s = GasOfMolarMass(M, P_bar, T_K, total_tph);
        s.enthalpy_known = 1;
        s.enthalpy = Enthalpy(T_K, M);
        return s;
    }
    // The same fluid labelled liquid, as the stand-in then flashes it.
    Stream Liquid(double P_bar, double T_K, double total_tph) {
        gas_.phase_code = properties::kLiquid;
        Stream s = Gas(P_bar, T_K, total_tph);
        s.phase = kLiquid;
        return s;
    }

    Heater heater_;
    Pump pump_;
    Pipe pipe_;
};

TEST_F(SingleStreamUnits, HeaterDutyEqualsTheEnthalpyChange) {
    const struct {
        double T_in, T_set, drop;
    } cases[] = {{300.0, 380.0, 0.5}, {380.0, 300.0, 0.0}, {330.0, 330.0, 1.5}};
    for (const auto& c : cases) {
        const Stream in = Gas(40.0, c.T_in, 12.0);
        Put(in, 1);
        heater_.set_temperature = c.T_set;
        heater_.pressure_drop = c.drop;
        heater_.Calc();
        const Stream out = Row(2);
        EXPECT_EQ(out.temperature, c.T_set);
        EXPECT_NEAR(out.pressure, 40.0 - c.drop, 1e-12);
        EXPECT_EQ(out.phase_known, 1);
        EXPECT_EQ(out.flows, in.flows);
        const double by_enthalpy = 12.0 * (out.enthalpy - in.enthalpy) / 3.6;
        EXPECT_NEAR(heater_.duty, by_enthalpy, 1e-9 * (std::fabs(by_enthalpy) + 1.0)) << c.T_in << " " << c.T_set;
        if (c.T_set == c.T_in) {
            EXPECT_EQ(heater_.duty, 0.0);
            EXPECT_NEAR(out.enthalpy, in.enthalpy, 1e-12);
        }
    }
}

TEST_F(SingleStreamUnits, HeaterWithoutFlashUnknownInletAndFailedFlash) {
    Put(Gas(40.0, 300.0, 12.0), 1);
    heater_.set_temperature = 350.0;
    heater_.option = 1;
    heater_.Calc();
    EXPECT_EQ(Row(2).temperature, 350.0);
    EXPECT_EQ(Row(2).phase_known, 0);
    EXPECT_EQ(Row(2).enthalpy_known, 0);

    Stream unknown = Gas(40.0, 300.0, 12.0);
    unknown.pressure_known = 0;
    Put(unknown, 1);
    table_.SetPassMode(pass_mode::kRefit);
    heater_.option = heater_option::kFlash;
    heater_.Calc();
    EXPECT_EQ(Row(2).temperature, 300.0);
    EXPECT_EQ(Row(2).pressure_known, 0);

    table_.SetPassMode(pass_mode::kRigorous);
    Put(Gas(40.0, 300.0, 12.0), 1);
    gas_.failing_mode = 1;
    heater_.name = "H-1";
    orv::test::CaptureStdout out;
    heater_.Calc();
    EXPECT_NE(out.text().find("Heater H-1"), std::string::npos);
    EXPECT_EQ(Row(2).flows, Row(1).flows);
    EXPECT_EQ(Row(2).temperature, 300.0);
    EXPECT_TRUE(heater_.flash_failed);
}

TEST_F(SingleStreamUnits, PumpHeadAndPowerAgreeWithIncompressibleWork) {
    const struct {
        double P_in, P_set;
    } cases[] = {{10.0, 60.0}, {40.0, 40.0}, {40.0, 30.0}};
    for (const auto& c : cases) {
        const Stream in = Liquid(c.P_in, 320.0, 36.0);
        Put(in, 1);
        pump_.P_set = c.P_set;
        pump_.Calc();
        const Stream out = Row(2);
        const double rho = Density(c.P_in, 320.0, M);
        const double dP_Pa = (c.P_set - c.P_in) * 1e5;
        EXPECT_NEAR(pump_.head, dP_Pa / rho, 1e-9 * (std::fabs(dP_Pa / rho) + 1.0));
        // V dP: m3/s times Pa, in MW.
        const double work_MW = (36.0 * 1000.0 / 3600.0 / rho) * dP_Pa / 1e6;
        EXPECT_NEAR(pump_.power, work_MW, 1e-9 * (std::fabs(work_MW) + 1e-12));
        EXPECT_NEAR(pump_.PowerKw(), 1000.0 * work_MW, 1e-6 * (std::fabs(work_MW) + 1e-12));
        EXPECT_NEAR(pump_.volume_flow, 36.0 / rho, 1e-12 * 36.0 / rho);
        EXPECT_EQ(pump_.efficiency, 1.0);
        EXPECT_EQ(out.pressure, c.P_set);
        // The work raises the enthalpy: flow x enthalpy rise = power, and on
        // the stand-in (enthalpy Cp (T - Tref) / M) the temperature by
        // head M / (1000 Cp).
        EXPECT_NEAR(36.0 * (out.enthalpy - in.enthalpy) / 3.6, pump_.PowerKw(), 1e-9 * (std::fabs(work_MW) + 1.0));
        EXPECT_NEAR(out.temperature, 320.0 + pump_.head * M / (1000.0 * gas_.cp_molar), 1e-9);
        EXPECT_EQ(out.phase, kLiquid);
        for (int i = 0; i < kComponentCount; ++i) EXPECT_NEAR(out.flows[i], in.flows[i], 1e-12) << i;
        EXPECT_EQ(out.enthalpy_known, 1);
        if (c.P_set == c.P_in) {
            EXPECT_EQ(pump_.head, 0.0);
            EXPECT_EQ(pump_.power, 0.0);
            EXPECT_EQ(out.temperature, 320.0);
        }
    }
}

TEST_F(SingleStreamUnits, PumpWithoutDensityHasNoHeadButWritesItsOutlet) {
    gas_.Z = 0.0;  // the density P M / (Z R T) is no finite number
    Put(Liquid(10.0, 320.0, 36.0), 1);
    pump_.P_set = 60.0;
    pump_.name = "P-1";
    orv::test::CaptureStdout out;
    pump_.Calc();
    EXPECT_NE(out.text().find("Pump P-1"), std::string::npos) << out.text();
    EXPECT_EQ(pump_.head, 0.0);
    EXPECT_EQ(pump_.power, 0.0);
    EXPECT_EQ(pump_.volume_flow, 0.0);
    EXPECT_EQ(Row(2).pressure, 60.0);
    EXPECT_EQ(Row(2).temperature, 320.0);
    EXPECT_NEAR(Row(2).TotalFlow(), 36.0, 1e-12);
}

TEST_F(SingleStreamUnits, PumpOnAMixedInletFlashesAndLeavesItUnflashedWhenTheFlashFails) {
    Stream mixed = Liquid(10.0, 320.0, 36.0);
    mixed.phase = kMixed;
    Put(mixed, 1);
    pump_.P_set = 60.0;
    pump_.name = "P-1";
    pump_.Calc();
    EXPECT_EQ(Row(2).phase, kLiquid);  // the stand-in's flash finds one liquid phase
    EXPECT_NEAR(Row(2).enthalpy, Enthalpy(320.0, M) + pump_.head / 1000.0, 1e-9);

    // The outlet flash fails: the outlet keeps its material and the
    // enthalpy of its work at the set pressure, unflashed.
    gas_.failing_mode = 2;
    orv::test::CaptureStdout out;
    pump_.Calc();
    EXPECT_TRUE(pump_.flash_failed);
    EXPECT_NE(out.text().find("Pump P-1: flash failed"), std::string::npos) << out.text();
    const Stream row = Row(2);
    EXPECT_EQ(row.flows, Row(1).flows);
    EXPECT_EQ(row.pressure, 60.0);
    EXPECT_EQ(row.phase_known, 0);
    EXPECT_EQ(row.temperature_known, 0);
    EXPECT_NEAR(row.enthalpy, Enthalpy(320.0, M) + pump_.head / 1000.0, 1e-9);
}

TEST_F(SingleStreamUnits, PumpCurvesReadFromTheCompressorRecords) {
    for (int i = 1; i <= 20; ++i) table_.CompressorRecords().push_back({"R" + std::to_string(i), 100.0 + i});
    pump_.LoadCurves(table_, 3);
    EXPECT_EQ(pump_.data_position, 3);
    EXPECT_EQ(pump_.data_value, 103.0);
    EXPECT_EQ(pump_.curves[0][0], 104.0);
    EXPECT_EQ(pump_.curves[1][0], 109.0);
    EXPECT_EQ(pump_.curves[2][4], 118.0);
    // Records 6 to 21: the 21st does not exist; nothing is kept.
    orv::test::CaptureStdout out;
    EXPECT_THROW(pump_.LoadCurves(table_, 6), orv::FatalError);
    EXPECT_EQ(pump_.data_position, 3);
    EXPECT_EQ(pump_.data_value, 103.0);
}

TEST_F(SingleStreamUnits, DispatchRefusesAPumpWithoutOutletPressure) {
    Flowsheet flowsheet;
    flowsheet.SetStreamTable(&table_);
    Put(Liquid(10.0, 320.0, 36.0), 1);
    flowsheet.AddUnit("P-7", unit_type::kPump).pump = MakeUnit<Pump>(pump_);
    orv::test::CaptureStdout out;
    int status = 0;
    try {
        flowsheet.CalculateUnit(0, &status);
        ADD_FAILURE() << "calculated without an outlet pressure";
    } catch (const orv::FatalError& e) {
        EXPECT_EQ(e.code(), -1);
        EXPECT_NE(std::string(e.what()).find("P-7"), std::string::npos) << e.what();
    }
}

// Darcy-Weisbach for a line of length L and diameter D: dP = f (L/D) rho
// v^2 / 2, with the Swamee-Jain (1976) friction factor at the Reynolds
// number of the flow. Flow in ton/h, result in bar.
double DarcyWeisbachDrop_bar(double m_tph, double rho, double mu_Pas, double L_m, double D_m, double roughness_m) {
    const double m_kgs = m_tph * 1000.0 / 3600.0;
    const double area = std::numbers::pi * D_m * D_m / 4.0;
    const double v = m_kgs / (rho * area);
    const double Re = rho * v * D_m / mu_Pas;
    const double f = 0.25 / std::pow(std::log10(roughness_m / (3.7 * D_m) + 5.74 / std::pow(Re, 0.9)), 2);
    return f * (L_m / D_m) * rho * v * v / 2.0 / 1e5;
}

TEST_F(SingleStreamUnits, PipeDropFollowsDarcyWeisbachAndTheSquareOfTheFlow) {
    const double m = 50.0;
    const double rho = Density(40.0, 300.0, M);
    const double drop = DarcyWeisbachDrop_bar(m, rho, 1.2e-5, 2000.0, 0.2, 4.5e-5);
    ASSERT_GT(drop, 0.1);
    ASSERT_LT(drop, 10.0);
    pipe_.k = drop / (m * m);
    Put(Gas(40.0, 300.0, m), 1);
    pipe_.Calc();
    EXPECT_NEAR(40.0 - Row(2).pressure, drop, 1e-12 * drop);
    EXPECT_NEAR(pipe_.pressure_drop, drop, 1e-12 * drop);
    // Isenthalpic: the inlet's enthalpy, the temperature found by the flash.
    EXPECT_NEAR(Row(2).enthalpy, Row(1).enthalpy, 1e-12);
    EXPECT_EQ(Row(2).temperature_known, 1);
    EXPECT_EQ(Row(2).phase_known, 1);
    EXPECT_NEAR(Row(2).temperature, 300.0, 1e-9);

    Put(Gas(40.0, 300.0, 2.0 * m), 1);
    pipe_.Calc();
    EXPECT_NEAR(40.0 - Row(2).pressure, 4.0 * drop, 1e-12 * drop);
}

TEST_F(SingleStreamUnits, PipeOptionsNoDropAndFailedFlash) {
    const struct {
        double k, flow;
        int option;
        int failing_mode;
        bool flashed;
        const char* what;
    } cases[] = {
        {1e-3, 10.0, pipe_option::kFlash, 0, true, "isenthalpic flash"},
        {1e-3, 10.0, 0, 0, false, "no flash: temperature and phase unknown"},
        {0.0, 10.0, pipe_option::kFlash, 0, true, "k = 0: no drop"},
        {1e-3, 0.0, pipe_option::kFlash, 0, true, "no flow: no drop"},
        {1e-3, 10.0, pipe_option::kFlash, 2, false, "failed flash: unflashed, inlet enthalpy"},
    };
    for (const auto& c : cases) {
        Stream in = Gas(40.0, 300.0, 10.0);
        if (c.flow == 0.0) in.flows.fill(0.0);
        Put(in, 1);
        pipe_.k = c.k;
        pipe_.option = c.option;
        gas_.failing_mode = c.failing_mode;
        orv::test::CaptureStdout out;
        pipe_.Calc();
        const Stream o = Row(2);
        EXPECT_NEAR(o.pressure, 40.0 - c.k * c.flow * c.flow, 1e-12) << c.what;
        EXPECT_EQ(o.enthalpy, in.enthalpy) << c.what;
        EXPECT_EQ(o.enthalpy_known, 1) << c.what;
        EXPECT_EQ(o.temperature_known, c.flashed ? 1 : 0) << c.what;
        EXPECT_EQ(o.phase_known, c.flashed ? 1 : 0) << c.what;
        EXPECT_EQ(o.flows, in.flows) << c.what;
        EXPECT_EQ(pipe_.flash_failed, c.failing_mode != 0) << c.what;
    }
}

} // namespace
} // namespace orv::flowsheet::test
