// Recycle-compressor train: the four configurations under the control modes
// RECYCLE, SPEED, PRESSURE and SURGE on the constant-property gas and on the
// condensing plant stand-in (mass balance of the train and of its mixer,
// separator and splitter, power, operating point on the fan-law-scaled
// design curve passing the compressor's inlet flow, the mode's own rule, the
// surge-control flow), and the edge cases: NO_CALC, the off speed, SIMPLE,
// the refit pass, unequal curves and missing settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "compressor_setups.hpp"
#include "fixed_gas.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "plant_units.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet::test {
namespace {

// Head (J/kg) of the curves of ConfigureTrain at design speed, the flows scaled
// by `flow_scale`, at the design-speed flow q_ref (m3/h): the polyline from
// the shut-off head through the inner points to the zero-head flow.
double DesignHead(double q_ref, double flow_scale) {
    const double flows[] = {0, 400, 600, 800, 1000, 1200, 1600};
    const double heads[] = {70000, 66000, 62000, 56000, 48000, 38000, 0};
    for (int i = 0; i < 6; ++i) {
        const double a = flows[i] * flow_scale, b = flows[i + 1] * flow_scale;
        if (q_ref >= a && q_ref <= b) return heads[i] + (q_ref - a) / (b - a) * (heads[i + 1] - heads[i]);
    }
    return 0.0;
}

Stream Internal(ReCompTrain& t, int n) {
    Stream s;
    s.Load(t.own, n);
    return s;
}

// Flows equal component by component, to 1e-9 of the larger total.
void ExpectSameFlows(const Stream& a, const Stream& b, const std::string& what) {
    const double scale = std::max(std::fabs(a.TotalFlow()), std::fabs(b.TotalFlow()));
    for (int i = 0; i < kComponentCount; ++i)
        EXPECT_NEAR(a.flows[i], b.flows[i], 1e-9 * scale) << what << ", component " << i + 1;
}

Stream Sum(std::initializer_list<Stream> parts) {
    Stream s;
    for (const Stream& p : parts)
        for (int i = 0; i < kComponentCount; ++i) s.flows[i] += p.flows[i];
    return s;
}

// What every configuration and control mode holds at convergence, for a
// train of Configure (outlet pressure `pressure`, curve flows times
// `flow_scale`, recycle fraction 0.2) on the outer streams 1 to 4: the
// balances of the train and of its mixer, separator and splitter; the power;
// the operating point on the fan-law-scaled design curve, passing the flow
// that reaches the compressor; and the control mode's own rule.
void ExpectTrainHolds(ReCompTrain& t, StreamTable& outer, double pressure, double flow_scale,
                      const std::string& what) {
    const auto row = [&](int n) {
        Stream s;
        s.Load(outer, n);
        return s;
    };
    ExpectSameFlows(Sum({row(2), row(3), row(4)}), row(1), what + ": train");
    ExpectSameFlows(Sum({Internal(t, ReCompTrain::kSuctionFeed), Internal(t, ReCompTrain::kRecycle)}),
                    Internal(t, ReCompTrain::kMixed), what + ": mixer");
    ExpectSameFlows(Sum({Internal(t, ReCompTrain::kGasProduct), Internal(t, ReCompTrain::kRecycle)}),
                    Internal(t, ReCompTrain::kAfterCompressor), what + ": splitter");
    if (t.configuration != train_configuration::kPlain) {
        ExpectSameFlows(Sum({Internal(t, ReCompTrain::kCompressorInlet), Internal(t, ReCompTrain::kLiquid),
                             Internal(t, ReCompTrain::kWater)}),
                        Internal(t, ReCompTrain::kCooled), what + ": separator");
    } else {
        EXPECT_EQ(row(3).TotalFlow(), 0.0) << what;
        EXPECT_EQ(row(4).TotalFlow(), 0.0) << what;
    }

    const Compressor& c = t.compressor;
    EXPECT_NEAR(c.power, c.m * c.head / c.eta / 3600.0, 1e-9 * c.power) << what;
    // Fan laws: Q ~ n, H ~ n^2 from the design curve.
    const double r = c.speed / 9000.0;
    EXPECT_EQ(t.speed, c.speed) << what;
    EXPECT_NEAR(c.head, r * r * DesignHead(c.q / r, flow_scale), 1e-6 * c.head) << what;
    // The curve's flow is the flow that reaches the compressor.
    EXPECT_NEAR(c.m, Internal(t, ReCompTrain::kCompressorInlet).TotalFlow(), 1e-6 * c.m) << what;

    const double recycle = Internal(t, ReCompTrain::kRecycle).TotalFlow();
    switch (t.control_mode) {
    case train_control::kSpeed:
        EXPECT_NE(c.speed, 9000.0) << what;  // solved
        [[fallthrough]];
    case train_control::kPressure:
        EXPECT_NEAR(recycle, 0.2 * row(1).TotalFlow(), 1e-9 * row(1).TotalFlow()) << what;
        break;
    case train_control::kRecycle:
        EXPECT_NEAR(t.recycle_flow, t.compressor_flow + t.separated_flow - t.inlet_flow, 1e-12) << what;
        EXPECT_NEAR(recycle, std::max(t.recycle_flow, 0.0), 1e-9) << what;
        break;
    case train_control::kSurge:
        // On the surge-control line: the surge-control head of the design
        // curve (56000 J/kg at its point of 800 m3/h) scaled to the speed.
        EXPECT_NEAR(c.head, 56000.0 * r * r, 1e-6 * c.head) << what;
        EXPECT_NEAR(c.q, 800.0 * flow_scale * r, 1e-6 * c.q) << what;
        break;
    default:
        ADD_FAILURE() << what;
    }
    if (t.control_mode != train_control::kPressure) {
        EXPECT_NEAR(t.outlet_pressure, pressure, 1e-9) << what;
    }
}

class TrainUnit : public FixedGasUnits {
protected:
    static constexpr double M = 17.0;

    TrainUnit() {
        ConfigureTrain(train_, table_);
        // Warmer than the suction cooler's 300 K.
        Stream in = GasOfMolarMass(M, 20.0, 320.0, 10.0);
        in.enthalpy_known = 1;
        in.enthalpy = Enthalpy(320.0, M);
        Put(in, 1);
    }

    void ExpectBalance(const char* what) {
        const Stream in = Row(1);
        for (int i = 0; i < kComponentCount; ++i) {
            const double out = Row(2).flows[i] + Row(3).flows[i] + Row(4).flows[i];
            EXPECT_NEAR(out, in.flows[i], 1e-9 * in.TotalFlow()) << what << " component " << i + 1;
        }
    }

    ReCompTrain train_;
};

TEST_F(TrainUnit, ConfigurationsAndControlModes) {
    const int configurations[] = {train_configuration::kDefault, train_configuration::kValveAfterCompressor,
                                  train_configuration::kCoolerAfterCompressor, train_configuration::kPlain};
    const int modes[] = {train_control::kRecycle, train_control::kSpeed, train_control::kPressure,
                         train_control::kSurge};
    for (const int configuration : configurations) {
        for (const int mode : modes) {
            const std::string what = "configuration " + std::to_string(configuration) + ", mode " + std::to_string(mode);
            ReCompTrain t;
            ConfigureTrain(t, table_);
            t.configuration = configuration;
            t.control_mode = mode;
            t.recycle_fraction = 0.2;
            // Tighter than the dispatch's 1e-4, so the balance, which holds at
            // convergence, can be held to 1e-9.
            t.Calc(compressor_mode::kComplete, 200, 1e-11);
            EXPECT_GT(t.iterations, 0) << what;
            EXPECT_LT(t.iterations, 200) << what;
            EXPECT_LE(t.last_change, 1e-11) << what;
            ExpectTrainHolds(t, table_, 28.0, 1.0, what);
            // The volume flow is the mass flow at the stand-in's density.
            const Compressor& c = t.compressor;
            EXPECT_NEAR(c.q, 1000.0 * c.m / Density(c.P1, c.T1, M), 1e-9 * c.q) << what;
        }
    }
}

TEST_F(TrainUnit, SpeedModeSolvesTheSpeedThatPassesTheFlow) {
    train_.control_mode = train_control::kSpeed;
    train_.recycle_fraction = 0.2;
    train_.Calc(compressor_mode::kComplete, 60, 1e-4);
    // Fan laws: the flow at the found head scales with the speed.
    const Compressor& c = train_.compressor;
    double flow = 0.0;
    c.FlowAtHead(c.head, &flow);
    EXPECT_NEAR(flow, c.q, 1e-6 * c.q);
    EXPECT_NE(train_.speed, 9000.0);
    EXPECT_EQ(train_.speed, c.speed);
}

TEST_F(TrainUnit, OffSpeedNoCalcSimpleAndRefitPass) {
    // At 200 rpm the train is off; at 200.5 rpm it calculates.
    train_.speed = 200.0;
    train_.Calc(compressor_mode::kComplete, 60, 1e-4);
    EXPECT_EQ(Row(2).flows, Row(1).flows);
    EXPECT_EQ(Row(2).temperature, Row(1).temperature);
    EXPECT_EQ(Row(3).TotalFlow(), 0.0);
    EXPECT_EQ(train_.outlet_temperature, 273.0);
    EXPECT_EQ(train_.outlet_pressure, 1.0);
    EXPECT_EQ(train_.speed, 0.0);
    EXPECT_EQ(train_.iterations, 0);
    EXPECT_EQ(train_.last_change, 0.0);
    // Speeded up again (by a statement or the optimiser), it runs to the set
    // point it was given, not to the 1 bar it reported while off.
    train_.speed = 9000.0;
    {
        orv::test::CaptureStdout quiet;
        const std::size_t mark = FindingsMark();
        train_.Calc(compressor_mode::kComplete, 60, 1e-4);
        EXPECT_TRUE(TakeFindingsSince(mark).empty());
    }
    EXPECT_EQ(train_.outlet_pressure, 28.0);
    EXPECT_EQ(Row(2).pressure, 28.0);

    ReCompTrain running;
    ConfigureTrain(running, table_);
    running.speed = 200.5;
    running.outlet_pressure = 20.5;
    orv::test::CaptureStdout quiet;
    running.Calc(compressor_mode::kComplete, 60, 1e-4);
    EXPECT_NE(running.outlet_temperature, 273.0);

    // NO_CALC: the outlets keep what they held.
    Stream marker = Row(1);
    marker.temperature = 123.0;
    Put(marker, 2);
    ReCompTrain idle;
    ConfigureTrain(idle, table_);
    idle.control_mode = train_control::kNoCalc;
    idle.Calc(compressor_mode::kComplete, 60, 1e-4);
    EXPECT_EQ(Row(2).temperature, 123.0);

    // SIMPLE: one pass, no recycle.
    ReCompTrain simple;
    ConfigureTrain(simple, table_);
    simple.Calc(compressor_mode::kSimple, 60, 1e-4);
    EXPECT_EQ(simple.iterations, 1);
    EXPECT_EQ(simple.last_change, 0.0);
    EXPECT_EQ(simple.recycle_flow_result, 0.0);
    EXPECT_NEAR(Row(2).TotalFlow(), 10.0, 1e-9);

    // Refit pass: one pass, iterations 0.
    table_.SetPassMode(pass_mode::kRefit);
    ReCompTrain refit;
    ConfigureTrain(refit, table_);
    refit.Calc(compressor_mode::kComplete, 60, 1e-4);
    EXPECT_EQ(refit.iterations, 0);
}

TEST_F(TrainUnit, NegativeRecycleSendsNothingBackAndIsReported) {
    // At 34 bar the curve passes less than the inlet.
    train_.outlet_pressure = 34.0;
    train_.Calc(compressor_mode::kComplete, 60, 1e-4);
    EXPECT_LT(train_.recycle_flow_result, 0.0);
    EXPECT_LT(train_.recycle_fraction_result, 0.0);
    Stream recycle;
    recycle.Load(train_.own, ReCompTrain::kRecycle);
    EXPECT_EQ(recycle.TotalFlow(), 0.0);
    train_.UpdateResults();
    EXPECT_LT(train_.results.values[1], 0.0);
    EXPECT_NEAR(Row(2).TotalFlow(), 10.0, 1e-9);
}

// A set point below the inlet's pressure, and a surge-controlled train set
// to its inlet's pressure (no head, so no speed on the surge-control line),
// pass the inlet on unchanged: no recycle, a compressor that stands still,
// and the speed and set point kept for the next calculation. (Below the
// inlet the run ends negative: impossible_operation_test.cpp.)
TEST_F(TrainUnit, ASetPointTheTrainNeedNotRaiseToPassesTheInletOn) {
    const struct {
        int mode;
        double P_set;
    } cases[] = {{train_control::kRecycle, 15.0}, {train_control::kSpeed, 15.0}, {train_control::kSurge, 15.0},
                 {train_control::kSurge, 20.0}};
    for (const auto& c : cases) {
        const std::string what = "mode " + std::to_string(c.mode) + ", " + std::to_string(c.P_set) + " bar";
        ReCompTrain t;
        ConfigureTrain(t, table_);
        t.control_mode = c.mode;
        t.recycle_fraction = 0.2;
        // A calculation at 28 bar first, whose results must not stay.
        t.Calc(compressor_mode::kComplete, 60, 1e-4);
        ASSERT_GT(t.compressor.power, 0.0) << what;
        const double speed = t.speed;
        t.outlet_pressure = c.P_set;
        orv::test::CaptureStdout quiet;
        t.Calc(compressor_mode::kComplete, 60, 1e-4);
        EXPECT_EQ(Row(2).flows, Row(1).flows) << what;
        EXPECT_EQ(Row(2).pressure, 20.0) << what;
        EXPECT_EQ(Row(2).temperature, Row(1).temperature) << what;
        EXPECT_EQ(Row(3).TotalFlow() + Row(4).TotalFlow(), 0.0) << what;
        EXPECT_EQ(t.speed, speed) << what;
        EXPECT_EQ(t.outlet_pressure, c.P_set) << what;
        t.UpdateResults();
        for (const int i : {0, 1, 2, 4, 6, 7, 8}) EXPECT_EQ(t.results.values[i], 0.0) << what << ", value " << i;
    }
}

TEST_F(TrainUnit, CoolerAfterCompressorCoolsTheSuctionOnlyInTheFirstPass) {
    train_.configuration = train_configuration::kCoolerAfterCompressor;
    train_.Calc(compressor_mode::kComplete, 60, 1e-4);
    ASSERT_GT(train_.iterations, 1);
    Stream mixed, suction, discharge;
    mixed.Load(train_.own, ReCompTrain::kMixed);
    suction.Load(train_.own, ReCompTrain::kCooled);
    discharge.Load(train_.own, ReCompTrain::kAfterCompressor);
    // The last pass copied the mixed suction uncooled; the discharge is cooled.
    EXPECT_EQ(suction.enthalpy, mixed.enthalpy);
    EXPECT_EQ(discharge.temperature, 300.0);
}

// A loop that has not settled within its passes is named, with what its
// suction mixer took and what the last pass left; given passes enough, it
// settles without a finding.
TEST_F(TrainUnit, ALoopStoppedByItsPassLimitIsNamed) {
    for (const int limit : {1, 60}) {
        ReCompTrain t;
        ConfigureTrain(t, table_);
        t.recycle_fraction = 0.2;
        const std::size_t mark = FindingsMark();
        t.Calc(compressor_mode::kComplete, limit, 1e-4);
        const std::vector<UnitFinding> found = TakeFindingsSince(mark);
        if (limit == 1) {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].code, status::kLoopNotConverged);
            EXPECT_NE(found[0].text.find("its recycle loop did not converge in 1 pass: the suction mixer took "), std::string::npos)
                << found[0].text;
        } else {
            EXPECT_TRUE(found.empty());
        }
    }
}

TEST_F(TrainUnit, ResponseSurfacePassesConvergeTighter) {
    ReCompTrain rigorous;
    ConfigureTrain(rigorous, table_);
    rigorous.Calc(compressor_mode::kComplete, 60, 1e-4);
    table_.SetPassMode(pass_mode::kResponseSurface);
    ReCompTrain surface;
    ConfigureTrain(surface, table_);
    surface.Calc(compressor_mode::kComplete, 60, 1e-4);
    EXPECT_GT(surface.iterations, rigorous.iterations);
    EXPECT_LE(surface.last_change, 1e-15);
}

TEST_F(TrainUnit, InletWithoutFlowReportsNoRecycleShare) {
    Stream empty = Row(1);
    empty.flows.fill(0.0);
    Put(empty, 1);
    orv::test::CaptureStdout quiet;
    train_.Calc(compressor_mode::kComplete, 60, 1e-4);
    EXPECT_EQ(train_.recycle_fraction_result, 0.0);
    train_.UpdateResults();
    EXPECT_EQ(train_.results.values[1], 0.0);
    EXPECT_TRUE(std::isfinite(train_.results.values[2]));
}

TEST_F(TrainUnit, FailedFlashesKeepTheMaterial) {
    // Every PH flash fails (the separator's, and the mixer's under PLAIN);
    // the member units pass their material on, and the train balances.
    gas_.failing_mode = 2;
    for (const int configuration : {train_configuration::kDefault, train_configuration::kPlain}) {
        ReCompTrain t;
        ConfigureTrain(t, table_);
        t.configuration = configuration;
        t.control_mode = train_control::kPressure;
        t.recycle_fraction = 0.2;
        orv::test::CaptureStdout out;
        t.Calc(compressor_mode::kComplete, 60, 1e-4);
        EXPECT_NE(out.text().find("FLASH FAILED"), std::string::npos) << configuration;
        ExpectBalance(std::to_string(configuration).c_str());
    }
}

TEST_F(TrainUnit, DispatchRefusesUnequalCurvesAndMissingSettings) {
    Flowsheet flowsheet;
    flowsheet.SetStreamTable(&table_);
    flowsheet.Settings().CompressorMode = compressor_mode::kComplete;
    const struct {
        void (*spoil)(ReCompTrain&);
        const char* message;
    } cases[] = {
        {[](ReCompTrain& t) { t.head_count = 6; }, "Different amount of data on compressor flow curves"},
        {[](ReCompTrain& t) { t.speed_given = false; }, "T-1"},
        {[](ReCompTrain& t) { t.design_speed_given = false; }, "design speed"},
        {[](ReCompTrain& t) { t.outlet_pressure_given = false; }, "outlet pressure"},
        {[](ReCompTrain& t) { t.flow_count = t.head_count = t.efficiency_count = 2; }, "3 to 16"},
        {[](ReCompTrain& t) { t.cooler.set_temperature = 0.0; }, "SetReCompCoolerControl"},
    };
    for (const auto& c : cases) {
        Flowsheet f;
        f.SetStreamTable(&table_);
        UnitEntry& unit = f.AddUnit("T-1", unit_type::kReCompTrain);
        unit.recomp_train = MakeUnit<ReCompTrain>();
        ConfigureTrain(*unit.recomp_train, table_);
        c.spoil(*unit.recomp_train);
        orv::test::CaptureStdout out;
        int status = 0;
        try {
            f.CalculateUnit(0, &status);
            ADD_FAILURE() << "calculated: " << c.message;
        } catch (const orv::FatalError& e) {
            EXPECT_EQ(e.code(), -1);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(TrainUnit, ResultsAndReportLine) {
    train_.recycle_fraction = 0.2;
    train_.control_mode = train_control::kPressure;
    train_.Calc(compressor_mode::kComplete, 60, 1e-4);
    int mode = 0, count = 0;
    std::array<double, CompressorResultList::kCount> values{};
    train_.GetResults(&mode, &count, values);
    EXPECT_EQ(mode, compressor_mode::kComplete);
    EXPECT_EQ(count, 9);
    EXPECT_NEAR(values[1], 20.0, 1e-9);
    EXPECT_NEAR(values[2], 2.0, 1e-9);
    EXPECT_EQ(values[6], train_.compressor.head);
    EXPECT_EQ(values[8], train_.compressor.power);
    std::array<std::string, 2 * CompressorResultList::kCount> names;
    train_.GetResultNames(names);
    EXPECT_EQ(names[2], "Recycle");
    EXPECT_EQ(names[3], "%");
    EXPECT_EQ(names[17], "kW");
    std::ostringstream line;
    train_.Print("T-1", line);
    EXPECT_EQ(line.str().substr(0, 14), "\nT-1          ");

    // The line's columns under the run report's headings ("Speed(rpm)
    // Recycle AtSurge Flow AtZeroHead Head AtSurge Power(kW)"), to the
    // decimals each prints.
    const Compressor& c = train_.compressor;
    const struct {
        const char* heading;
        double value;
        int decimals;
    } columns[] = {
        {"Speed(rpm)", c.speed_result, 3},       {"Recycle", train_.recycle_flow, 2},
        {"AtSurge", c.flow_at_surge / 1000.0, 2}, {"Flow", c.m, 2},
        {"AtZeroHead", c.flow_at_zero_head / 1000.0, 2}, {"Head", c.head, 0},
        {"AtSurge", c.Hs, 0},                     {"Power(kW)", c.power, 2},
    };
    const std::string text = line.str();
    ASSERT_EQ(text.size(), 1u + 12u + std::size(columns) * 13u);
    std::istringstream fields(text.substr(13));
    for (const auto& column : columns) {
        double x = 0.0;
        ASSERT_TRUE(fields >> x) << column.heading;
        EXPECT_NEAR(x, column.value, 0.5 * std::pow(10.0, -column.decimals) + 1e-9) << column.heading;
    }
}

// On the plant stand-in the suction separator takes out liquid: the
// balances and rules hold all the same, and the recycle rule counts it.
class TrainOnPlantStandIn : public PlantUnits {};

TEST_F(TrainOnPlantStandIn, ConfigurationsAndControlModes) {
    const int configurations[] = {train_configuration::kDefault, train_configuration::kValveAfterCompressor,
                                  train_configuration::kCoolerAfterCompressor, train_configuration::kPlain};
    const int modes[] = {train_control::kRecycle, train_control::kSpeed, train_control::kPressure,
                         train_control::kSurge};
    Put(Flashed(30.0, 320.0, 100.0), 1);
    for (const int configuration : configurations) {
        for (const int mode : modes) {
            const std::string what = "configuration " + std::to_string(configuration) + ", mode " + std::to_string(mode);
            ReCompTrain t;
            ConfigureTrain(t, table_);
            for (int i = 0; i < 7; ++i) t.flow_curve[i] *= 8.0;
            t.outlet_pressure = 40.0;
            t.cooler.set_temperature = 290.0;
            t.configuration = configuration;
            t.control_mode = mode;
            t.recycle_fraction = 0.2;
            t.name = "T-1";
            orv::test::CaptureStdout quiet;
            const std::size_t mark = FindingsMark();
            t.Calc(compressor_mode::kComplete, 300, 1e-11);
            const std::vector<UnitFinding> found = TakeFindingsSince(mark);
            if (configuration == train_configuration::kPlain) {
                // Without its scrubber the train feeds its compressor the
                // condensing suction, which no compressor takes.
                ASSERT_FALSE(found.empty()) << what;
                EXPECT_NE(found[0].text.find("Compressor in train T-1 takes liquid"), std::string::npos)
                    << what << ": " << found[0].text;
                continue;
            }
            EXPECT_LT(t.iterations, 300) << what;
            ExpectTrainHolds(t, table_, 40.0, 8.0, what);
        }
    }
}

TEST_F(TrainOnPlantStandIn, SeparatedLiquidBalances) {
    ReCompTrain t;
    ConfigureTrain(t, table_);
    t.outlet_pressure = 45.0;
    t.cooler.set_temperature = 290.0;
    // Curve flows for some 100 t/h of plant gas at 30 bar.
    for (int i = 0; i < 7; ++i) t.flow_curve[i] *= 8.0;
    Put(Flashed(30.0, 320.0, 100.0), 1);
    orv::test::CaptureStdout quiet;
    t.Calc(compressor_mode::kComplete, 200, 1e-11);
    EXPECT_LT(t.iterations, 200);
    const Stream in = Row(1);
    double separated = Row(3).TotalFlow() + Row(4).TotalFlow();
    EXPECT_GT(separated, 0.1);
    for (int i = 0; i < kComponentCount; ++i) {
        EXPECT_NEAR(Row(2).flows[i] + Row(3).flows[i] + Row(4).flows[i], in.flows[i], 1e-9 * 100.0) << i + 1;
    }
    EXPECT_NEAR(t.recycle_flow, t.compressor_flow + t.separated_flow - t.inlet_flow, 1e-12);
}

} // namespace
} // namespace orv::flowsheet::test
