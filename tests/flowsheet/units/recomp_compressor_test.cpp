// The column-dialect compressor: curve oracles worked out by hand (fan
// laws, flow at head, efficiency at flow), the head against the textbook
// polytropic head on the constant-property gas, the speed secant, the two
// ways of calculating (given speed, given recycle fraction) with their
// invariants, the recycle mixing's balances, the loop limits, and the
// guards.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "compressor_setups.hpp"
#include "fixed_gas.hpp"
#include "flowsheet/units/recomp_compressor.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet::test {
namespace {

TEST(ReCompCompressorCurves, FanLawsAtSpeedRatioTwo) {
    ReCompCompressor c;
    SetDesignCurve(c);
    c.speed = 18000.0;
    c.ScaleCurves();
    for (int i = 1; i <= 3; ++i) {
        EXPECT_DOUBLE_EQ(c.scaled_flows[i], 2.0 * c.flow_curve[i]);
        EXPECT_DOUBLE_EQ(c.scaled_heads[i], 4.0 * c.head_curve[i]);
    }
    EXPECT_DOUBLE_EQ(c.scaled_shut_off_head, 240000.0);
    EXPECT_DOUBLE_EQ(c.scaled_zero_head_flow, 8000.0);
    EXPECT_DOUBLE_EQ(c.scaled_surge_head, 200000.0);
    // Surge at 200000 J/kg lies between the scaled points 1 (220000 at
    // 2000 m3/h) and 2 (180000 at 4000 m3/h): halfway.
    EXPECT_DOUBLE_EQ(c.surge_flow, 3000.0);
}

TEST(ReCompCompressorCurves, FlowAtHeadAndEfficiencyAtFlow) {
    ReCompCompressor c;
    SetDesignCurve(c);
    const struct {
        double head, flow;
    } flows[] = {
        {15000.0, 3500.0},   // below the last point: towards 4000 at zero head
        {0.0, 4000.0},
        {57500.0, 500.0},    // above the first point: from zero flow at 60000
        {60000.0, 0.0},
        {65000.0, -1000.0},  // above the shut-off head: extrapolated below zero
        {50000.0, 1500.0},   // inside
        {37500.0, 2500.0},
    };
    for (const auto& f : flows) EXPECT_DOUBLE_EQ(c.FlowAtHead(f.head), f.flow) << f.head;

    const struct {
        double flow, efficiency;
    } efficiencies[] = {
        {500.0, 0.70}, {1000.0, 0.70}, {1500.0, 0.75}, {2500.0, 0.775}, {3000.0, 0.75}, {3500.0, 0.75},
    };
    for (const auto& e : efficiencies) EXPECT_NEAR(c.EfficiencyAtFlow(e.flow), e.efficiency, 1e-12) << e.flow;
    c.efficiency_factor = 0.9;
    EXPECT_NEAR(c.EfficiencyAtFlow(1500.0), 0.9 * 0.75, 1e-12);

    // Equal heads weigh 0: the shut-off head equal to point 1 gives zero
    // flow above it, and a last point at zero head gives its own flow.
    c.efficiency_factor = 1.0;
    c.head_curve = {55000, 55000, 45000, 0, 0};
    c.LoadCurves();
    EXPECT_EQ(c.FlowAtHead(56000.0), 0.0);
    EXPECT_EQ(c.FlowAtHead(0.0), 3000.0);
    // Equal flow points: the efficiency stays a number.
    c.flow_curve = {0, 1000, 1000, 1000, 4000};
    c.LoadCurves();
    EXPECT_NEAR(c.EfficiencyAtFlow(1000.0), 0.70, 1e-12);
}

TEST(ReCompCompressorCurves, SpeedForFlowPassesTheTargetOnTheScaledCurve) {
    ReCompCompressor c;
    SetDesignCurve(c);
    for (const double target : {1500.0, 2500.0, 3200.0}) {
        c.speed = 8000.0;
        c.SpeedForFlow(40000.0, target);
        EXPECT_EQ(c.status, ReCompStatus::kCalculated);
        EXPECT_NEAR(c.FlowAtHead(40000.0), target, 1e-4 * target);
        // The curve stays scaled to the speed found.
        EXPECT_DOUBLE_EQ(c.scaled_flows[2], c.speed / 9000.0 * 2000.0);
    }
    // A curve whose flows the speed cannot move: no step, a warning and the
    // status, no hang.
    c.flow_curve = {0, 0, 0, 0, 0};
    c.LoadCurves();
    c.name = "Flat";
    orv::test::CaptureStdout out;
    c.speed = 8000.0;
    c.SpeedForFlow(40000.0, 2500.0);
    EXPECT_EQ(c.status, ReCompStatus::kSecantFlat);
    EXPECT_EQ(c.speed, 8000.0);
    EXPECT_NE(out.text().find("WARNING: column compressor Flat"), std::string::npos);
}

// A negative head (outlet below inlet) on the last segment gives the flow
// 4000 a + 666.7 / a m3/h at speed ratio a, never less than 3266 m3/h: the
// secant cannot pass 1000 m3/h and stops at its step limit with the last
// speed, the curve scaled to it.
TEST(ReCompCompressorCurves, SpeedSecantStopsAtItsStepLimit) {
    ReCompCompressor c;
    SetDesignCurve(c);
    c.name = "Low";
    c.speed = 8000.0;
    orv::test::CaptureStdout out;
    c.SpeedForFlow(-20000.0, 1000.0);
    EXPECT_EQ(c.status, ReCompStatus::kSecantLimit);
    EXPECT_NE(out.text().find("WARNING: column compressor Low: the speed secant reached its 100 steps"),
              std::string::npos);
    ASSERT_TRUE(std::isfinite(c.speed));
    EXPECT_DOUBLE_EQ(c.scaled_flows[2], c.speed / 9000.0 * 2000.0);
    EXPECT_GT(std::fabs(c.FlowAtHead(-20000.0) - 1000.0), 1000.0);
}

// Through the constant-property gas: Cp/Cv 1.3 and Z 0.9 everywhere.
class ReCompCompressorGas : public FixedGasUnits {
protected:
    ReCompCompressorGas() {
        SetDesignCurve(c_);
        c_.name = "C-1";
        c_.table = &table_;
        c_.inlet = 1;
        c_.outlet = 2;
        c_.outlet_pressure = 30.0;
        inlet_ = GasOfMolarMass(20.0, 10.0, 300.0, 10.0);
        inlet_.Store(table_, 1);
    }

    void Calc() {
        orv::test::CaptureStdout out;
        c_.Calc();
        printed_ = out.text();
    }

    Stream Outlet() {
        Stream s;
        s.Load(table_, 2);
        return s;
    }

    ReCompCompressor c_;
    Stream inlet_;
    std::string printed_;
};

TEST_F(ReCompCompressorGas, HeadIsTheTextbookPolytropicHead) {
    c_.package.SetMethod(pass_mode::kRigorous);
    c_.inlet_pressure = 10.0;
    c_.control_code = ReCompCompressor::kSpeedControl;
    c_.speed = 9000.0;
    c_.ScaleCurves();
    c_.recycle_active = 1;
    c_.EvaluateHead(inlet_, 400.0);
    EXPECT_NEAR(c_.k, 1.3, 1e-12);
    EXPECT_NEAR(c_.Z1, 0.9, 1e-12);
    EXPECT_NEAR(c_.Z2, 0.9, 1e-12);
    EXPECT_NEAR(c_.molar_mass, 20.0, 1e-9);
    EXPECT_NEAR(c_.volume_flow, 10000.0 / Density(10.0, 300.0, 20.0), 1e-9 * c_.volume_flow);
    const double eta = c_.EfficiencyAtFlow(c_.volume_flow);
    EXPECT_NEAR(c_.efficiency, eta, 1e-15);
    const double k = 1.3, r = 3.0;
    const double textbook = (std::pow(r, (k - 1.0) / (k * eta)) - 1.0) * eta * 300.0 * 8.31434 * 1000.0 * 0.9 * k /
                            ((k - 1.0) * 20.0);
    EXPECT_NEAR(c_.head, textbook, 1e-9 * textbook);
}

// While no recycle mixes in, the suction is the inlet: its properties are
// those of the first evaluation of the calculation; with recycle they are
// evaluated afresh.
TEST_F(ReCompCompressorGas, SuctionPropertiesAreKeptWhileNoRecycleMixesIn) {
    c_.package.SetMethod(pass_mode::kRigorous);
    c_.inlet_pressure = 10.0;
    c_.control_code = ReCompCompressor::kSpeedControl;
    c_.speed = 9000.0;
    c_.ScaleCurves();
    const Stream warmer = GasOfMolarMass(20.0, 10.0, 330.0, 10.0);
    c_.recycle_active = 0;
    c_.EvaluateHead(inlet_, 400.0);
    const double first = c_.density;
    EXPECT_NEAR(first, Density(10.0, 300.0, 20.0), 1e-9 * first);
    c_.EvaluateHead(warmer, 400.0);
    EXPECT_EQ(c_.density, first);
    EXPECT_EQ(c_.evaluations, 2);
    c_.recycle_active = 1;
    c_.EvaluateHead(warmer, 400.0);
    EXPECT_NEAR(c_.density, Density(10.0, 330.0, 20.0), 1e-9 * first);
}

TEST_F(ReCompCompressorGas, MixRecycleConservesMassAndEnthalpyFlow) {
    c_.package.SetMethod(pass_mode::kRigorous);
    Stream in = inlet_;
    in.enthalpy = 50.0;
    in.enthalpy_known = 1;
    Stream recycle = GasOfMolarMass(20.0, 30.0, 420.0, 3.0);
    recycle.enthalpy = 180.0;
    recycle.enthalpy_known = 1;
    const Stream mixed = c_.MixRecycle(in, recycle);
    for (int i = 0; i < kComponentCount; ++i) EXPECT_DOUBLE_EQ(mixed.flows[i], in.flows[i] + recycle.flows[i]);
    EXPECT_NEAR(mixed.TotalFlow() * mixed.enthalpy, 10.0 * 50.0 + 3.0 * 180.0, 1e-9);
    EXPECT_EQ(mixed.pressure, 10.0);
    EXPECT_GT(mixed.temperature, 300.0);
}

TEST_F(ReCompCompressorGas, GivenSpeedRecyclesWhatTheCurvePassesBeyondTheInlet) {
    // 10 to 15 bar: about 48000 J/kg, where the curve at design speed
    // passes some 1600 m3/h against the inlet's 1100.
    c_.outlet_pressure = 15.0;
    c_.control_code = ReCompCompressor::kSpeedControl;
    c_.speed = 9000.0;
    Calc();
    EXPECT_EQ(c_.status, ReCompStatus::kCalculated) << printed_;
    const Stream out = Outlet();
    for (int i = 0; i < kComponentCount; ++i) EXPECT_EQ(out.flows[i], inlet_.flows[i]);
    EXPECT_EQ(out.pressure, 15.0);
    // The recycle is throttled back to the suction: the outlet, which
    // carries the inlet's flow, takes up the whole work. At convergence that
    // is the discharge temperature of the machine's own loop.
    EXPECT_NEAR(10.0 * (out.enthalpy - Enthalpy(300.0, 20.0)) / 3.6, c_.power, 1e-9 * c_.power);
    EXPECT_NEAR(out.temperature, c_.discharge_temperature, 1e-3);
    EXPECT_GT(c_.discharge_temperature, 300.0);
    // The operating point lies on the curve at this speed, and the recycle
    // makes up the curve's flow.
    EXPECT_NEAR(c_.FlowAtHead(c_.head), c_.volume_flow, 1e-9 * c_.volume_flow);
    EXPECT_NEAR(c_.recycle_flow, c_.mass_flow_kgh / 1000.0 - 10.0, 1e-12);
    EXPECT_GT(c_.recycle_flow, 0.0);
    EXPECT_EQ(c_.recycle_active, 1);
    EXPECT_LT(c_.change, 1e-4);
    EXPECT_NEAR(c_.power, c_.mass_flow_kgh * c_.head / c_.efficiency / 3.6e6, 1e-12 * c_.power);
    EXPECT_EQ(c_.speed_result, 9000.0);

    // At a lower speed the curve passes less than the inlet: no recycle is
    // mixed, the suction carries the curve's flow, and the recycle reported
    // is negative.
    c_.speed = 8500.0;
    Calc();
    EXPECT_EQ(c_.recycle_active, 0);
    EXPECT_LT(c_.recycle_flow, 0.0);
    EXPECT_GT(c_.mass_flow_kgh, 0.0);
    EXPECT_NEAR(c_.FlowAtHead(c_.head), c_.volume_flow, 1e-9 * c_.volume_flow);
    for (int i = 0; i < kComponentCount; ++i) EXPECT_EQ(Outlet().flows[i], inlet_.flows[i]);
}

// From 10 to 30 bar the discharge is some 1.4 times as hot as the suction
// (in K): recycle taken back uncooled settles where the inlet's cooler gas
// carries out what it heats, up to 60 % of the machine's flow here; at 90 %
// it heats the suction without bound (its last pass had reached 1e20 K),
// finds no operating point and is named, passing its inlet on without power.
TEST_F(ReCompCompressorGas, GivenRecycleFractionSolvesTheSpeed) {
    const struct {
        double x, relaxation;
        bool settles;
    } cases[] = {
        {0.1, 0.9, true},
        {0.3, std::pow(1.0 + 0.8 * 0.3, 1.3) + 0.3 - 0.4, true},
        {0.6, std::pow(1.0 + 2.1 * 0.6, 1.6) + 0.6 - 1.6, true},
        {0.9, 5.0, false},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.x);
        c_.control_code = ReCompCompressor::kRecycleControl;
        c_.recycle_fraction = cs.x;
        c_.speed = 9000.0;
        const std::size_t mark = FindingsMark();
        Calc();
        const std::vector<UnitFinding> found = TakeFindingsSince(mark);
        EXPECT_NEAR(c_.relaxation, cs.relaxation, 1e-12);
        for (int i = 0; i < kComponentCount; ++i) EXPECT_EQ(Outlet().flows[i], inlet_.flows[i]);
        if (!cs.settles) {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].code, status::kLoopNotConverged);
            EXPECT_TRUE(found[0].text.starts_with("Column compressor C-1 with its recycle at 90 % of its flow finds no "
                                                  "operating point for its inlet of 10 ton/h: "))
                << found[0].text;
            EXPECT_EQ(c_.status, ReCompStatus::kUnsettled);
            EXPECT_EQ(c_.power, 0.0);
            EXPECT_EQ(Outlet().pressure, 10.0);
            continue;
        }
        EXPECT_TRUE(found.empty());
        EXPECT_EQ(c_.status, ReCompStatus::kCalculated);
        EXPECT_NEAR(c_.recycle_flow, cs.x * 10.0 / (1.0 - cs.x), 1e-9);
        EXPECT_NEAR(c_.recycle_fraction_result, cs.x, 1e-9);
        // The speed found passes the machine's flow at the head.
        EXPECT_NEAR(c_.FlowAtHead(c_.head), c_.volume_flow, 1e-3 * c_.volume_flow);
    }
}

TEST_F(ReCompCompressorGas, WithoutSpeedTheSpeedIsSolvedAndTheModeStays) {
    Calc();
    EXPECT_EQ(c_.control_code, ReCompCompressor::kRecycleControl);
    EXPECT_EQ(c_.recycle_fraction, 0.0);
    EXPECT_NEAR(c_.recycle_flow, 0.0, 1e-9);
    EXPECT_GT(c_.speed, 0.0);
    EXPECT_NE(c_.speed, 9000.0);
    EXPECT_NEAR(c_.FlowAtHead(c_.head), c_.volume_flow, 1e-3 * c_.volume_flow);
    const double solved = c_.speed;
    Calc();
    EXPECT_EQ(c_.control_code, ReCompCompressor::kRecycleControl);
    EXPECT_NEAR(c_.speed, solved, 1e-3 * solved);
}

// Set below its inlet's pressure a compressor would lower it, which none
// does: at its speed, at a recycle fraction or without a speed it says so
// and seeks no outlet (at a recycle fraction its speed secant once ran to
// its step limit on the negative head first), passing its inlet on without
// power.
TEST_F(ReCompCompressorGas, SetBelowItsInletItSeeksNoOutlet) {
    const struct {
        int control;
        double speed;
    } cases[] = {{ReCompCompressor::kSpeedControl, 9000.0}, {ReCompCompressor::kRecycleControl, 9000.0}, {0, 0.0}};
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.control);
        c_.control_code = cs.control;
        c_.recycle_fraction = cs.control == ReCompCompressor::kRecycleControl ? 0.2 : 0.0;
        c_.speed = cs.speed;
        c_.outlet_pressure = 5.0;
        const std::size_t mark = FindingsMark();
        Calc();
        const std::vector<UnitFinding> found = TakeFindingsSince(mark);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].code, status::kImpossibleOperation);
        EXPECT_TRUE(found[0].text.starts_with("Column compressor C-1 lowers the pressure: inlet 10 bar, outlet 5 bar; "))
            << found[0].text;
        EXPECT_EQ(printed_, "");
        EXPECT_EQ(c_.status, ReCompStatus::kLowersPressure);
        EXPECT_EQ(c_.iterations, 0);
        EXPECT_EQ(c_.evaluations, 0);
        EXPECT_EQ(c_.power, 0.0);
        const Stream out = Outlet();
        EXPECT_EQ(out.pressure, 10.0);
        EXPECT_EQ(out.temperature, 300.0);
        EXPECT_EQ(out.flows, inlet_.flows);
    }
}

// Design curve whose efficiency falls from 0.9 to 0.5 within 6 m3/h: at
// 10 to 15 bar the head at 0.5 asks a speed that moves the flow onto 0.9 and
// back, so the head repetition and the efficiency loop never settle.
void SetSteepEfficiencyCurve(ReCompCompressor& c) {
    c.flow_curve = {0, 1000, 1130, 1136, 4000};
    c.head_curve = {60000, 51000, 50100, 50000, 0};
    c.efficiency_curve = {0, 0.9, 0.9, 0.5, 0};
    c.LoadCurves();
}

TEST_F(ReCompCompressorGas, HeadRepetitionStopsAtItsLimit) {
    SetSteepEfficiencyCurve(c_);
    c_.package.SetMethod(pass_mode::kRigorous);
    c_.outlet_pressure = 15.0;
    c_.inlet_pressure = 10.0;
    c_.control_code = ReCompCompressor::kRecycleControl;
    c_.speed = 9000.0;
    c_.ScaleCurves();
    c_.recycle_active = 1;
    orv::test::CaptureStdout out;
    c_.EvaluateHead(inlet_, 330.0);
    EXPECT_EQ(c_.status, ReCompStatus::kHeadLimit);
    EXPECT_NE(out.text().find("WARNING: column compressor C-1: the head repetition reached its 50 passes"),
              std::string::npos);
    // The last values: the speed passes the flow at the last head, and the
    // efficiency is the curve's at that speed.
    EXPECT_NEAR(c_.FlowAtHead(c_.head), c_.volume_flow, 1e-3 * c_.volume_flow);
    EXPECT_EQ(c_.efficiency, c_.EfficiencyAtFlow(c_.volume_flow));
    EXPECT_EQ(c_.evaluations, 1);
}

// Whole calculations that reach a cap end with the warning naming the unit,
// the status, consistent last values and a balanced outlet.
TEST_F(ReCompCompressorGas, LoopLimitsEndTheCalculationWithTheLastValues) {
    const struct {
        bool steep;
        double outlet_pressure;
        ReCompStatus status;
        const char* warning;
    } cases[] = {
        // The efficiency flips between passes; every head repetition caps too.
        // (The speed secant's cap: SpeedSecantStopsAtItsStepLimit; an outlet
        // below the inlet, which once reached it here, is refused before any
        // search: SetBelowItsInletItSeeksNoOutlet.)
        {true, 15.0, ReCompStatus::kEfficiencyLimit, "the efficiency loop reached its 50 passes"},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.warning);
        SetDesignCurve(c_);
        if (cs.steep) SetSteepEfficiencyCurve(c_);
        c_.outlet_pressure = cs.outlet_pressure;
        c_.control_code = 0;
        c_.speed = 0.0;  // solved in the recycle mode
        Calc();
        EXPECT_EQ(c_.status, cs.status);
        EXPECT_NE(printed_.find(std::string("WARNING: column compressor C-1: ") + cs.warning), std::string::npos);
        const Stream out = Outlet();
        for (int i = 0; i < kComponentCount; ++i) EXPECT_EQ(out.flows[i], inlet_.flows[i]);
        EXPECT_EQ(out.pressure, cs.outlet_pressure);
        ASSERT_TRUE(std::isfinite(c_.discharge_temperature));
        // The outlet takes up the work the machine reports.
        EXPECT_NEAR(10.0 * (out.enthalpy - Enthalpy(300.0, 20.0)) / 3.6, c_.power, 1e-9 * std::fabs(c_.power));
        EXPECT_EQ(c_.speed_result, c_.speed);
        EXPECT_DOUBLE_EQ(c_.scaled_flows[2], c_.speed / 9000.0 * c_.flow_curve[2]);
        EXPECT_NEAR(c_.power, c_.mass_flow_kgh * c_.head / c_.efficiency / 3.6e6, 1e-12 * std::fabs(c_.power));
        if (cs.steep) {
            EXPECT_NE(printed_.find("the head repetition reached its 50 passes"), std::string::npos);
            // One evaluation before the loop, one closing each of its passes.
            EXPECT_EQ(c_.evaluations, 2 + ReCompCompressor::kEfficiencyPasses);
        }
    }
}

// At a given speed the curve decides the machine's flow. Where it passes
// less than the inlet (a negative recycle) or nothing at all (the head the
// outlet pressure needs lies above the shut-off head at that speed), the
// cause is the speed: the finding names it and the speed at which the curve
// passes the inlet, and at that speed the machine takes its inlet.
TEST_F(ReCompCompressorGas, AtTooLowASpeedTheSpeedThatPassesTheInletIsNamed) {
    const struct {
        double speed;
        const char* text;
    } cases[] = {
        {6500.0, "on its curve it passes "},
        {5000.0, "lies above what its curve gives at zero flow at this speed"},
    };
    const auto run = [this](double speed) {
        SetDesignCurve(c_);
        c_.outlet_pressure = 13.0;
        c_.control_code = ReCompCompressor::kSpeedControl;
        c_.speed = speed;
        const std::size_t mark = FindingsMark();
        Calc();
        return TakeFindingsSince(mark);
    };
    for (const auto& c : cases) {
        const std::vector<UnitFinding> found = run(c.speed);
        ASSERT_EQ(found.size(), 1u) << c.speed;
        const std::string& text = found[0].text;
        EXPECT_EQ(found[0].code, status::kImpossibleOperation);
        EXPECT_TRUE(text.starts_with("Column compressor C-1 at " + std::to_string(static_cast<int>(c.speed)) +
                                     " rpm cannot reach its outlet pressure 13 bar from 10 bar: "))
            << text;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_EQ(text.find("negative power"), std::string::npos) << text;
        const std::size_t at = text.find(" rpm or more");
        ASSERT_NE(at, std::string::npos) << text;
        const double named = std::stod(text.substr(text.rfind(' ', at - 1) + 1));
        EXPECT_GT(named, c.speed);
        // Where the curve passes nothing the machine stands: its inlet goes on.
        if (c.speed == 5000.0) {
            EXPECT_EQ(Outlet().pressure, 10.0);
            EXPECT_EQ(c_.power, 0.0);
        }

        EXPECT_TRUE(run(named).empty()) << named;
        EXPECT_GT(c_.recycle_flow, -1e-3);
        EXPECT_EQ(run(0.98 * named).size(), 1u) << 0.98 * named;
    }
}

TEST_F(ReCompCompressorGas, EfficiencyAboveOneIsNamedAndTakesNothing) {
    // The efficiency factor lifts the curve's 0.8 above 1: less work than
    // the polytropic head. At a given speed and with a given recycle the
    // compressor names it and passes its inlet on without power.
    for (const int control : {ReCompCompressor::kSpeedControl, ReCompCompressor::kRecycleControl}) {
        SetDesignCurve(c_);
        c_.outlet_pressure = 15.0;
        c_.control_code = control;
        c_.speed = 9000.0;
        c_.recycle_fraction = 0.0;
        c_.efficiency_factor = 1.5;
        const std::size_t mark = FindingsMark();
        Calc();
        const std::vector<UnitFinding> found = TakeFindingsSince(mark);
        ASSERT_EQ(found.size(), 1u) << control;
        EXPECT_EQ(found[0].code, status::kImpossibleOperation);
        EXPECT_TRUE(found[0].text.starts_with("Column compressor C-1: its efficiency at its operating point is "))
            << found[0].text;
        EXPECT_NE(found[0].text.find("SetCompFacDesign in the column file"), std::string::npos) << found[0].text;
        EXPECT_EQ(c_.power, 0.0) << control;
        EXPECT_EQ(Outlet().pressure, 10.0) << control;
        EXPECT_EQ(Outlet().temperature, 300.0) << control;
    }
}

TEST_F(ReCompCompressorGas, GuardsAndRefusals) {
    // An inlet without pressure passes through, marked a vapour.
    Stream unknown = inlet_;
    unknown.pressure_known = 0;
    unknown.phase_known = 0;
    unknown.Store(table_, 1);
    Calc();
    EXPECT_EQ(c_.status, ReCompStatus::kPassedThrough);
    EXPECT_EQ(Outlet().phase_known, 1);
    EXPECT_EQ(Outlet().phase, kVapor);
    EXPECT_EQ(Outlet().flows, inlet_.flows);
    inlet_.Store(table_, 1);

    // Unequal curve counts stop the run with the two lines.
    c_.head_count = 4;
    {
        orv::test::CaptureStdout out;
        try {
            c_.Calc();
            ADD_FAILURE() << "calculated";
        } catch (const orv::FatalError& e) {
            EXPECT_EQ(e.code(), -1);
            EXPECT_NE(std::string(e.what()).find("Different amount of data on compressor flow curves"),
                      std::string::npos);
        }
    }
    c_.head_count = 5;

    // Through the dispatch: no design speed, no outlet pressure.
    UnitEntry unit;
    unit.name = "C-1";
    unit.type_code = unit_type::kCompressor;
    unit.recomp_compressor = MakeUnit<ReCompCompressor>(c_);
    unit.recomp_compressor->design_speed = 0.0;
    Flowsheet sheet;
    int status = 0;
    orv::test::CaptureStdout out;
    EXPECT_THROW(CalculateReCompCompressor(sheet, unit, status), orv::FatalError);
    unit.recomp_compressor->design_speed = 9000.0;
    unit.recomp_compressor->outlet_pressure = 0.0;
    EXPECT_THROW(CalculateReCompCompressor(sheet, unit, status), orv::FatalError);
    EXPECT_NE(out.text().find("ReCompCompressor C-1: no outlet pressure"), std::string::npos);
}

} // namespace
} // namespace orv::flowsheet::test
