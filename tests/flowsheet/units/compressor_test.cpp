// Compressor on performance curves and simple compressor: curve arithmetic
// and fan laws against hand-read points of a small curve, the speed secants,
// the polytropic calculations against closed forms on a gas of fixed heat-
// capacity ratio, compressibility and molar heat capacity (the outlet
// temperature from the first law: the work per unit mass, head over
// efficiency, raises the enthalpy, flow x enthalpy rise = power), an inlet
// holding liquid refused, pass-through rules, results and print lines.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/constants.hpp"
#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "compressor_setups.hpp"
#include "fixed_gas.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/compressor.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet::test {
namespace {

constexpr double R = orv::kGasConstant;  // J/(kmol K)

// A compressor of three curve points at 10000 rpm, as SetCompFlowDesign(5,
// 0,1000,2000,3000,4000), SetCompHeadDesign(5,60000,55000,48000,38000,0) and
// SetCompPowerEfficiencyDesign(5,0,0.70,0.78,0.74,0) leave it, with surge
// heads 50000 and 52000 J/kg.
Compressor CurveCompressor() {
    Compressor c;
    c.flow_points = c.head_points = c.efficiency_points = c.N = 3;
    c.Q_ref = {1000, 2000, 3000};
    c.H_ref = {55000, 48000, 38000};
    c.E = {0.70, 0.78, 0.74};
    c.H0_ref = 60000;
    c.Qz_ref = 4000;
    c.Hs_ref = 50000;
    c.Hc_ref = 52000;
    c.n_ref = 10000;
    c.speed = 10000;
    c.ScaleCurves();
    return c;
}

double HeadAt(const Compressor& c, double q) {
    double h = -1.0;
    c.HeadAtFlow(q, &h);
    return h;
}

double FlowAt(const Compressor& c, double h) {
    double q = -99.0;
    c.FlowAtHead(h, &q);
    return q;
}

double EfficiencyAt(Compressor& c, double q) {
    c.q = q;
    c.EfficiencyAtFlow();
    return c.eta;
}

TEST(CompressorCurves, PointsSegmentsAndEndsAtReferenceSpeed) {
    Compressor c = CurveCompressor();
    const struct {
        double q, head, eta;
    } cases[] = {
        {0, 60000, 0.70},      // shut-off head; efficiency of the first point
        {500, 57500, 0.70},    // on the line to the shut-off head
        {1000, 55000, 0.70},   // configured points give their values exactly
        {2000, 48000, 0.78},
        {3000, 38000, 0.74},
        {1500, 51500, 0.74},   // inside segments: linear
        {2500, 43000, 0.76},
        {3500, 19000, 0.74},   // towards the zero-head flow; the last efficiency
        {4000, 0, 0.74},
        {5000, 0, 0.74},       // beyond the zero-head flow: no head, never negative
    };
    for (const auto& k : cases) {
        EXPECT_DOUBLE_EQ(HeadAt(c, k.q), k.head) << "q " << k.q;
        EXPECT_NEAR(EfficiencyAt(c, k.q), k.eta, 1e-15) << "q " << k.q;
    }
}

TEST(CompressorCurves, FlowAtHeadReadsThePolylineBackwards) {
    const Compressor c = CurveCompressor();
    const struct {
        double head, q;
    } cases[] = {
        {60000, 0}, {57500, 500}, {55000, 1000}, {43000, 2500}, {19000, 3500}, {0, 4000},
        {62000, -400},  // above the shut-off head: a negative flow
    };
    for (const auto& k : cases) EXPECT_NEAR(FlowAt(c, k.head), k.q, 1e-9) << "head " << k.head;
    // Inverse of the head curve wherever it falls.
    for (double q = 0.0; q < 4000.0; q += 137.0) EXPECT_NEAR(FlowAt(c, HeadAt(c, q)), q, 1e-9) << q;

}

TEST(CompressorCurves, FanLawsAndFactors) {
    const Compressor base = CurveCompressor();
    Compressor fast = CurveCompressor();
    fast.speed = 2 * fast.n_ref;
    fast.ScaleCurves();
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(fast.Q[i], 2 * base.Q[i]);
        EXPECT_DOUBLE_EQ(fast.H[i], 4 * base.H[i]);
    }
    EXPECT_DOUBLE_EQ(fast.Qz, 2 * base.Qz);
    EXPECT_DOUBLE_EQ(fast.H0, 4 * base.H0);
    EXPECT_DOUBLE_EQ(fast.Hs, 4 * base.Hs);
    EXPECT_DOUBLE_EQ(fast.Hc, 4 * base.Hc);
    EXPECT_DOUBLE_EQ(fast.Qs, 2 * base.Qs);
    Compressor b = base;
    for (double q : {300.0, 1500.0, 2500.0, 3700.0}) {
        EXPECT_NEAR(HeadAt(fast, 2 * q), 4 * HeadAt(base, q), 1e-9) << q;
        EXPECT_NEAR(EfficiencyAt(fast, 2 * q), EfficiencyAt(b, q), 1e-15) << q;
    }

    // Heads are divided by f_H, flows by f_Q; efficiencies multiplied by f_E.
    Compressor f = CurveCompressor();
    f.f_H = 2.0;
    f.f_Q = 4.0;
    f.f_E = 0.9;
    f.ScaleCurves();
    EXPECT_DOUBLE_EQ(HeadAt(f, 500.0), 48000.0 / 2);  // base point 2000 m3/h
    EXPECT_DOUBLE_EQ(f.H0, 30000.0);
    EXPECT_DOUBLE_EQ(f.Qz, 1000.0);
    EXPECT_NEAR(EfficiencyAt(f, 500.0), 0.9 * 0.78, 1e-15);

    // The surge flow is the flow at the surge head.
    EXPECT_NEAR(base.Qs, 1000.0 + 1000.0 * 5000.0 / 7000.0, 1e-9);
}

TEST(CompressorCurves, PointCountOutsideTheCurveIsRefused) {
    orv::test::CaptureStdout out;
    for (int n : {0, -1, 17}) {
        Compressor c = CurveCompressor();
        c.N = n;
        EXPECT_THROW(c.ScaleCurves(), orv::FatalError) << n;
    }
}

TEST(CompressorSecants, SpeedsFoundForAFlowAndForTheSurgeControlLine) {
    orv::test::CaptureStdout out;
    // At 1.2 x the reference speed the second point lies at 2400 m3/h and
    // 1.44 x 48000 J/kg.
    Compressor c = CurveCompressor();
    double s = 0.0;
    EXPECT_EQ(c.SpeedForFlow(1.44 * 48000, 2400, &s), SpeedSearch::kConverged);
    EXPECT_NEAR(s, 12000.0, 12000.0 * 1e-4);
    EXPECT_EQ(c.speed, s);  // the speed field and the curves stay at the speed found
    EXPECT_NEAR(FlowAt(c, 1.44 * 48000), 2400, 2400 * 1e-4);

    // The surge-control head grows with the square of the speed.
    Compressor d = CurveCompressor();
    double q = 0.0;
    EXPECT_EQ(d.SpeedForSurgeHead(40000, &q, &s), SpeedSearch::kConverged);
    EXPECT_NEAR(s, 10000 * std::sqrt(40000.0 / 52000.0), 1e-3);
    EXPECT_NEAR(q, FlowAt(d, 40000), 1e-9);
    EXPECT_EQ(out.text(), "");
}

TEST(CompressorSecants, NoRootEndsWithAWarningAndAStatus) {
    // Without a surge-control head every speed gives the same value: no
    // secant step exists. A negative target for the surge-control head has
    // no root at all. Neither hangs.
    {
        orv::test::CaptureStdout out;
        Compressor c = CurveCompressor();
        c.Hc_ref = 0.0;
        double q = 0.0, s = 0.0;
        EXPECT_EQ(c.SpeedForSurgeHead(40000, &q, &s), SpeedSearch::kFlatResponse);
        EXPECT_EQ(c.speed_status, SpeedSearch::kFlatResponse);
        EXPECT_TRUE(std::isfinite(s));
        EXPECT_NE(out.text().find("no speed found for surge-control head 40000 J/kg"), std::string::npos)
            << out.text();
    }
    {
        orv::test::CaptureStdout out;
        Compressor c = CurveCompressor();
        double q = 0.0, s = 0.0;
        const SpeedSearch result = c.SpeedForSurgeHead(-40000, &q, &s);
        EXPECT_NE(result, SpeedSearch::kConverged) << to_string(result);
        EXPECT_NE(out.text().find("no speed found"), std::string::npos);
        EXPECT_NE(out.text().find(to_string(result)), std::string::npos) << out.text();
    }
}

// --- Calculations on the gas of fixed properties -------------------------

class CompressorUnit : public FixedGasUnits {
protected:
    // k = 1.3, Z = 0.9 and M = 18 kg/kmol.
    static constexpr double k = 1.3;
    static constexpr double Z = 0.9;
    static constexpr double M = 18.0;

    Compressor Curves() {
        Compressor c = CurveCompressor();
        c.table = &table_;
        c.inlet = 1;
        c.outlet = 2;
        return c;
    }
    // The outlet temperature of the first law on the stand-in, whose
    // enthalpy is Cp (T - Tref) / M: the work per unit mass (J/kg) raises
    // the temperature by work M / (1000 Cp).
    double Heated(double T_K, double work_Jkg) const { return T_K + work_Jkg * M / (1000.0 * gas_.cp_molar); }
    // Flow x enthalpy rise (kW) between streams 1 and 2.
    double EnthalpyRise(double flow_tph) { return flow_tph * (Row(2).enthalpy - Enthalpy(Row(1).temperature, M)) / 3.6; }
};

TEST_F(CompressorUnit, SimpleCompressorAgainstItsClosedForm) {
    // 10 t/h at 300 K compressed by a ratio of 3 with efficiency 0.75.
    Put(GasOfMolarMass(M, 10.0, 300.0), 1);
    Compressor c;
    c.table = &table_;
    c.inlet = 1;
    c.outlet = 2;
    c.eta_s = 0.75;
    c.P_set = 30.0;
    c.CalcSimple();

    EXPECT_NEAR(c.package.mean_molar_mass, M, 1e-12);
    const Stream out = Row(2);
    EXPECT_NEAR(c.head, 163016.86, 0.01);
    EXPECT_NEAR(c.power, 603.766, 1e-3);
    const double e = (k - 1) / (k * 0.75);
    EXPECT_NEAR(c.head, R * Z * 300.0 / M * (std::pow(3.0, e) - 1) / e, 1e-6);
    // 97.8 K of rise, where the ideal-gas exponent would give 120.7 K.
    EXPECT_NEAR(out.temperature, Heated(300.0, c.head / 0.75), 1e-7);
    EXPECT_NEAR(out.temperature, 397.8101, 1e-4);
    EXPECT_NEAR(EnthalpyRise(10.0), c.power, 1e-9 * c.power);
    EXPECT_EQ(c.iterations, 2);  // a constant ratio settles at the second pass

    EXPECT_EQ(out.pressure, 30.0);
    EXPECT_EQ(out.phase, kVapor);
    EXPECT_EQ(out.enthalpy_known, 1);
    EXPECT_NEAR(out.enthalpy, Enthalpy(out.temperature, M), 1e-9);
    // The outlet flash carries every component through.
    for (int i = 0; i < kComponentCount; ++i) EXPECT_NEAR(out.flows[i], Row(1).flows[i], 1e-12) << i;

    // Only Flow and Power, and the two-number print line.
    int mode = 0, count = 0;
    std::array<double, 9> values{};
    c.GetResults(&mode, &count, values);
    EXPECT_EQ(mode, compressor_mode::kSimple);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(values, (std::array<double, 9>{0, 0, 0, 0, 10.0, 0, 0, 0, c.power}));
    std::ostringstream line;
    c.Print("K-44", line);
    EXPECT_EQ(line.str(), "\nK-44                10.00       603.77");
}

TEST_F(CompressorUnit, SimpleCompressorWithoutRiseOrWithoutFlow) {
    // Outlet pressure equal to the inlet's: one pass, no rise, no head.
    Put(GasOfMolarMass(M, 10.0, 300.0), 1);
    Compressor c;
    c.table = &table_;
    c.inlet = 1;
    c.outlet = 2;
    c.eta_s = 0.75;
    c.P_set = 10.0;
    c.CalcSimple();
    EXPECT_EQ(Row(2).temperature, 300.0);
    EXPECT_EQ(c.head, 0.0);
    EXPECT_EQ(c.power, 0.0);
    EXPECT_EQ(c.iterations, 1);

    // An inlet without material: no head and no power, and no value that is
    // not a number; the outlet stands at the set pressure.
    Stream empty = GasOfMolarMass(M, 10.0, 300.0);
    empty.flows.fill(0.0);
    Put(empty, 1);
    c.P_set = 30.0;
    c.CalcSimple();
    const Stream out = Row(2);
    EXPECT_EQ(c.head, 0.0);
    EXPECT_EQ(c.power, 0.0);
    EXPECT_EQ(out.pressure, 30.0);
    EXPECT_TRUE(std::isfinite(out.temperature) && std::isfinite(out.enthalpy));
}

TEST_F(CompressorUnit, CurveModelAtTheSetSpeed) {
    // 30 t/h at 20 bar and 300 K: about 1870 m3/h, between points 1 and 2.
    Put(GasOfMolarMass(M, 20.0, 300.0, 30.0), 1);
    Compressor c = Curves();
    c.Calc();

    const double rho = Density(20.0, 300.0, M);
    const double q = 30.0 * 1000.0 / rho;
    ASSERT_GT(q, 1000.0);
    ASSERT_LT(q, 2000.0);
    const double head = 55000.0 - 7000.0 * (q - 1000.0) / 1000.0;
    const double eta = 0.70 + 0.08 * (q - 1000.0) / 1000.0;
    EXPECT_NEAR(c.q, q, 1e-9);
    EXPECT_NEAR(c.head, head, 1e-8);
    EXPECT_NEAR(c.eta, eta, 1e-12);

    // The outlet pressure lies on the polytropic path of that head; the
    // work raises the enthalpy.
    const double e = (k - 1) / (k * eta);
    const double P2 = 20.0 * std::pow(1.0 + head * e * M / (R * Z * 300.0), 1.0 / e);
    const Stream out = Row(2);
    EXPECT_NEAR(out.pressure, P2, 1e-10);
    EXPECT_NEAR(R * Z * 300.0 / M * (std::pow(out.pressure / 20.0, e) - 1) / e, head, 1e-6);
    EXPECT_NEAR(out.temperature, Heated(300.0, head / eta), 1e-7);
    EXPECT_NEAR(out.enthalpy, Enthalpy(out.temperature, M), 1e-9);
    EXPECT_EQ(out.flows, Row(1).flows);
    EXPECT_NEAR(c.power, 30.0 * head / eta / 3600.0, 1e-9);
    EXPECT_NEAR(EnthalpyRise(30.0), c.power, 1e-9 * c.power);

    // The nine results.
    int mode = 0, count = 0;
    std::array<double, 9> v{};
    c.GetResults(&mode, &count, v);
    EXPECT_EQ(mode, compressor_mode::kComplete);
    EXPECT_EQ(v[0], 10000.0);
    EXPECT_EQ(v[1], 0.0);  // Recycle and FlowRecycle are no results of this class
    EXPECT_EQ(v[2], 0.0);
    EXPECT_NEAR(v[3], c.Qs * rho / 1000.0, 1e-9);
    EXPECT_NEAR(v[4], 30.0, 1e-12);
    EXPECT_NEAR(v[5], 4000.0 * rho / 1000.0, 1e-9);
    EXPECT_NEAR(v[6], head, 1e-8);
    EXPECT_EQ(v[7], 50000.0);
    EXPECT_NEAR(v[8], c.power, 1e-12);
    c.UpdateResults();
    const std::vector<std::string> names(c.results.names.begin(), c.results.names.end());
    const std::vector<std::string> units(c.results.units.begin(), c.results.units.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Speed", "Recycle", "FlowRecycle", "FlowAtSurge", "Flow",
                                               "FlowAtZeroHead", "Head", "HeadAtSurge", "Power"}));
    EXPECT_EQ(units, (std::vector<std::string>{"rpm", "%", "ton/h", "ton/h", "ton/h", "ton/h", "J/kg", "J/kg", "kW"}));

    // Print line: the name in 12 columns, then a value in 13 under each of
    // the run report's headings ("Speed(rpm) AtSurge Flow AtZeroHead Head
    // AtSurge Power(kW)"), to the decimals each prints.
    std::ostringstream line;
    c.Print("K-6", line);
    const std::string text = line.str();
    const struct {
        const char* heading;
        double value;
        int decimals;
    } columns[] = {
        {"Speed(rpm)", c.speed_result, 0}, {"AtSurge", c.flow_at_surge / 1000.0, 1}, {"Flow", c.m, 1},
        {"AtZeroHead", c.flow_at_zero_head / 1000.0, 1}, {"Head", c.head, 0}, {"AtSurge", c.Hs, 0},
        {"Power(kW)", c.power, 0},
    };
    ASSERT_EQ(text.size(), 1u + 12u + std::size(columns) * 13u);
    EXPECT_EQ(text.substr(0, 13), "\nK-6         ");
    std::istringstream fields(text.substr(13));
    for (const auto& column : columns) {
        double x = 0.0;
        ASSERT_TRUE(fields >> x) << column.heading;
        EXPECT_NEAR(x, column.value, 0.5 * std::pow(10.0, -column.decimals) + 1e-9) << column.heading;
    }
}

TEST_F(CompressorUnit, FlowBeyondTheZeroHeadFlowGivesNoRiseAndIsNamed) {
    Put(GasOfMolarMass(M, 20.0, 300.0, 100.0), 1);  // about 6200 m3/h
    Compressor c = Curves();
    c.name = "K-6";
    const std::size_t mark = FindingsMark();
    c.Calc();
    const Stream out = Row(2);
    EXPECT_EQ(c.head, 0.0);
    EXPECT_EQ(out.pressure, 20.0);
    EXPECT_EQ(out.temperature, 300.0);
    EXPECT_EQ(c.power, 0.0);
    const std::vector<UnitFinding> found = TakeFindingsSince(mark);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].code, status::kImpossibleOperation);
    EXPECT_NE(found[0].text.find("Compressor K-6 passes more than its curve gives at its speed: flow 100 ton/h"),
              std::string::npos)
        << found[0].text;

    // The speed it names puts the flow on the curve, a speed 1 rpm lower
    // does not.
    const std::size_t at = found[0].text.find(" rpm or more");
    ASSERT_NE(at, std::string::npos);
    const double named = std::stod(found[0].text.substr(found[0].text.rfind(' ', at - 1) + 1));
    for (const double s : {named, named - 1.0}) {
        Compressor k = Curves();
        k.speed = s;
        k.Calc();
        EXPECT_EQ(TakeFindingsSince(mark).size(), s == named ? 0u : 1u) << s;
        EXPECT_EQ(k.q <= k.Qz, s == named) << s;
    }
}

TEST_F(CompressorUnit, SetOutletPressureWithSpeedOrSurgeControl) {
    const double P1 = 20.0, P2 = 40.0;
    Put(GasOfMolarMass(M, P1, 300.0, 30.0), 1);
    const double q_in = 30.0 * 1000.0 / Density(P1, 300.0, M);
    for (const bool surge : {false, true}) {
        Compressor c = Curves();
        c.E = {0.75, 0.75, 0.75};  // one efficiency: the head does not move the efficiency
        c.P_set = P2;
        c.speed_control = surge ? 0 : 1;
        c.surge_control = surge ? 1 : 0;
        c.first_pass = 1;
        // The train calls it repeatedly; from the second call the loop starts
        // from the efficiency of the previous one.
        orv::test::CaptureStdout out;
        for (int i = 0; i < 3; ++i) c.CalcStreamsAtPressure(table_, 1, 2);
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(c.speed_status, SpeedSearch::kConverged);

        const double e = (k - 1) / (k * c.eta);
        EXPECT_NEAR(c.head, R * Z * 300.0 / (e * M) * (std::pow(P2 / P1, e) - 1), 1e-6 * c.head);
        const Stream row = Row(2);
        EXPECT_EQ(row.pressure, P2);
        EXPECT_NEAR(row.temperature, Heated(300.0, c.head / c.eta), 1e-7);
        // The work per unit mass of the machine's flow (its curve's).
        EXPECT_NEAR(EnthalpyRise(c.m), c.power, 1e-9 * c.power);
        if (surge) {
            // On the surge-control line: its head at the speed found.
            EXPECT_NEAR(c.Hc, c.head, 1e-4 * c.head);
            EXPECT_NEAR(c.q, FlowAt(c, c.head), 1e-9);
        } else {
            // The speed found passes the inlet flow at that head.
            EXPECT_NEAR(HeadAt(c, q_in), c.head, 1e-3 * c.head);
            EXPECT_NEAR(c.m, 30.0, 30.0 * 1e-3);
        }
        EXPECT_NEAR(c.m, c.q * Density(P1, 300.0, M) / 1000.0, 1e-12);
    }
}

TEST_F(CompressorUnit, EfficiencyAboveOneIsNamedAndTakesNothing) {
    // An efficiency factor that lifts the curve above 1 would take less work
    // than the polytropic head, below the reversible work: at the set speed,
    // with the outlet pressure given, and as a train's stage, the compressor
    // names the efficiency and the statements, and passes its inlet on
    // without power.
    const struct {
        const char* calculation;
        const char* statements;
    } cases[] = {
        {"at its speed", "SetCompFacDesign"},
        {"at its outlet pressure", "SetCompFacDesign"},
        {"a train's stage", "SetReCompFacDesign"},
    };
    for (const auto& row : cases) {
        const std::string what = row.calculation;
        Put(GasOfMolarMass(M, 20.0, 300.0, 30.0), 1);
        const std::size_t mark = FindingsMark();
        Compressor c = Curves();
        c.name = "K-6";
        c.f_E = 1.5;
        ReCompTrain train;
        if (what == "at its speed") {
            c.Calc();
        } else if (what == "at its outlet pressure") {
            c.P_set = 40.0;
            c.first_pass = 1;
            c.CalcStreamsAtPressure(table_, 1, 2);
        } else {
            ConfigureTrain(train, table_);
            train.name = "T-1";
            train.efficiency_factor = 1.5;
            orv::test::CaptureStdout quiet;
            train.Calc(compressor_mode::kComplete, 60, 1e-4);
            c = train.compressor;
        }
        const std::vector<UnitFinding> found = TakeFindingsSince(mark);
        ASSERT_FALSE(found.empty()) << what;
        const std::string& text = found[0].text;
        EXPECT_EQ(found[0].code, status::kImpossibleOperation) << what;
        EXPECT_NE(text.find("its efficiency at its operating point is"), std::string::npos) << what << ": " << text;
        EXPECT_NE(text.find("times the efficiency factor 1.5"), std::string::npos) << what << ": " << text;
        EXPECT_NE(text.find(row.statements), std::string::npos) << what << ": " << text;
        EXPECT_EQ(c.power, 0.0) << what;
        EXPECT_EQ(c.status, PolytropicStatus::kImpossibleEfficiency) << what;
        if (what != "a train's stage") {
            EXPECT_EQ(Row(2).pressure, 20.0) << what;
            EXPECT_EQ(Row(2).temperature, 300.0) << what;
        }
    }
}

// An outlet far outside the equation of state's range (above 1000 bar or
// 1500 K) is no state a plant has: at 60000 rpm on curves for 10000 rpm the
// fan laws ask 36 times the head, and a simple compressor (or a train's
// stage, on curves at its outlet pressure) from 1 to 900 bar at efficiency
// 0.3 would heat its gas by thousands of kelvin. Each is named with its
// speed and passes its inlet on without power; at its curves' speed the
// compressor runs as before. What is named is the last state inside the
// range on its path, where the path crosses 1000 bar or 1500 K: the outlet
// out there is an extrapolation, no state (once "45289.1 bar, -273.036 C").
TEST_F(CompressorUnit, AnOutletOutsideTheEquationOfStatesRangeIsNamedAndTakesNothing) {
    const std::string outside = "lies far outside the equation of state's range (up to 1000 bar, -223.15 C to "
                                "1226.85 C): the last state inside it on its path is ";
    const struct {
        const char* what;
        double P_in, speed;  // speed 0: the simple compressor; -1: on curves at its outlet pressure
        const char* subject;  // empty: not named
        const char* remedy;
    } cases[] = {
        {"on curves at 60000 rpm", 20.0, 60000.0, "Compressor K-6 at 60000 rpm: its outlet ",
         "; lower SetCompSpeedControl towards the speed of its curves (SetCompSpeedDesign, 10000 rpm), or check its "
         "curves"},
        {"on curves at 10000 rpm", 20.0, 10000.0, "", ""},
        {"simple, 1 to 900 bar", 1.0, 0.0, "Compressor K-6: its outlet ",
         "; check its outlet pressure (SetSimpleCompressorControl) and its efficiency (SetSimpleCompressorDesign)"},
        {"on curves at its outlet pressure, 1 to 900 bar", 1.0, -1.0, "Compressor K-6 at 10000 rpm: its outlet ",
         "; lower SetCompSpeedControl towards the speed of its curves (SetCompSpeedDesign, 10000 rpm), or check its "
         "curves"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        Put(GasOfMolarMass(M, row.P_in, 300.0, 30.0), 1);
        Put(Stream{}, 2);
        const std::size_t mark = FindingsMark();
        Compressor c = Curves();
        c.name = "K-6";
        if (row.speed > 0.0) {
            c.speed = row.speed;
            c.Calc();
        } else if (row.speed < 0.0) {
            c.E.fill(0.3);
            c.P_set = 900.0;
            c.first_pass = 1;
            c.CalcStreamsAtPressure(table_, 1, 2);
        } else {
            c.eta_s = 0.3;
            c.P_set = 900.0;
            c.CalcSimple();
        }
        const std::vector<UnitFinding> found = TakeFindingsSince(mark);
        if (*row.subject == '\0') {
            for (const UnitFinding& f : found) ADD_FAILURE() << f.text;
            EXPECT_EQ(c.status, PolytropicStatus::kCalculated);
            EXPECT_GT(Row(2).pressure, row.P_in);
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].code, status::kOutsideEosRange);
        const std::string named = row.subject + outside;
        ASSERT_TRUE(found[0].text.starts_with(named)) << found[0].text;
        EXPECT_TRUE(found[0].text.ends_with(row.remedy)) << found[0].text;
        // "<P> bar, <t> C": a state inside the range, on its edge, above
        // the inlet's pressure.
        double P = 0.0, t = 0.0;
        ASSERT_EQ(std::sscanf(found[0].text.c_str() + named.size(), "%lf bar, %lf C", &P, &t), 2) << found[0].text;
        EXPECT_GT(P, row.P_in) << found[0].text;
        EXPECT_LE(P, 1000.0) << found[0].text;
        EXPECT_GE(t, -223.15) << found[0].text;
        EXPECT_LE(t, 1226.85) << found[0].text;
        EXPECT_TRUE(P == 1000.0 || t == 1226.85) << found[0].text;
        EXPECT_EQ(c.status, PolytropicStatus::kOutsideEosRange);
        EXPECT_EQ(c.power, 0.0);
        EXPECT_EQ(Row(2).pressure, row.P_in);
        EXPECT_EQ(Row(2).temperature, 300.0);
        EXPECT_EQ(Row(2).flows, Row(1).flows);
    }
}

TEST_F(CompressorUnit, InletWithoutPressurePassesThroughAsVapourAndPassModeThreeStoresNothing) {
    Stream unknown = GasOfMolarMass(M, 20.0, 300.0, 30.0);
    unknown.pressure_known = 0;
    unknown.phase_known = 0;
    unknown.phase = kMixed;
    Stream marker = GasOfMolarMass(M, 1.0, 200.0, 1.0);
    for (const bool simple : {false, true}) {
        for (const int pass : {pass_mode::kRigorous, pass_mode::kRefit}) {
            table_.SetPassMode(pass);
            Compressor c = Curves();
            c.eta_s = 0.75;
            c.P_set = 30.0;
            Put(unknown, 1);
            Put(marker, 2);
            simple ? c.CalcSimple() : c.Calc();
            const Stream out = Row(2);
            EXPECT_EQ(out.phase_known, 1);
            EXPECT_EQ(out.phase, kVapor);
            EXPECT_EQ(out.pressure_known, 0);
            EXPECT_EQ(out.temperature, 300.0);
            EXPECT_EQ(out.flows, unknown.flows);
            EXPECT_EQ(c.status, PolytropicStatus::kPassedThrough);

            // A known inlet in pass mode 3 runs and stores nothing.
            Put(GasOfMolarMass(M, 20.0, 300.0, 30.0), 1);
            Put(marker, 2);
            simple ? c.CalcSimple() : c.Calc();
            if (pass == pass_mode::kRefit) {
                EXPECT_EQ(Row(2).pressure, 1.0);
                EXPECT_EQ(Row(2).temperature, 200.0);
            } else {
                EXPECT_GT(Row(2).pressure, 20.0);
            }
            EXPECT_GT(c.power, 0.0);
        }
    }
}

// The compressor flashes its outlet rigorously whatever the pass mode, as
// it evaluates its property models: after a refit, the response-surface
// pass gives the rigorous pass's outlet.
TEST_F(CompressorUnit, RigorousAndResponseSurfacePassesCalculateAlike) {
    for (const bool simple : {false, true}) {
        std::array<Stream, 2> outlets;
        Compressor c = Curves();
        c.eta_s = 0.75;
        c.P_set = 30.0;
        for (const int pass : {pass_mode::kRigorous, pass_mode::kRefit, pass_mode::kResponseSurface}) {
            table_.SetPassMode(pass);
            Put(GasOfMolarMass(M, 20.0, 300.0, 30.0), 1);
            const int flashes = gas_.flashes;
            simple ? c.CalcSimple() : c.Calc();
            // Its own rigorous flash, not the fitted surface.
            EXPECT_GT(gas_.flashes, flashes) << pass;
            if (pass != pass_mode::kRefit) outlets[pass == pass_mode::kRigorous ? 0 : 1] = Row(2);
        }
        EXPECT_EQ(outlets[1].temperature, outlets[0].temperature) << simple;
        EXPECT_EQ(outlets[1].enthalpy, outlets[0].enthalpy) << simple;
        EXPECT_EQ(outlets[1].pressure, outlets[0].pressure) << simple;
    }
}

// A failed outlet flash leaves the outlet unflashed at the set pressure with
// the enthalpy of the work: material and energy are kept, and the warning
// names the unit.
TEST_F(CompressorUnit, FailedOutletFlashKeepsMaterialAndTheWork) {
    gas_.failing_mode = 2;
    Put(GasOfMolarMass(M, 10.0, 300.0), 1);
    Compressor c = Curves();
    c.name = "K-44";
    c.eta_s = 0.75;
    c.P_set = 30.0;
    orv::test::CaptureStdout out;
    c.CalcSimple();
    EXPECT_NE(out.text().find("Compressor K-44: flash failed"), std::string::npos) << out.text();
    EXPECT_TRUE(c.outlet_flash_failed);
    const Stream row = Row(2);
    EXPECT_EQ(row.flows, Row(1).flows);
    EXPECT_EQ(row.pressure, 30.0);
    EXPECT_EQ(row.phase_known, 0);
    EXPECT_EQ(row.temperature_known, 0);
    EXPECT_NEAR(EnthalpyRise(10.0), c.power, 1e-9 * c.power);
}

TEST_F(CompressorUnit, NoPolytropicPathPassesTheInletWithAWarning) {
    // A heat-capacity ratio of 1 makes the polytropic exponent 0: the
    // formulas would divide by it.
    gas_.ratio = 1.0;
    const Stream in = GasOfMolarMass(M, 20.0, 300.0, 30.0);
    for (const bool simple : {false, true}) {
        Put(in, 1);
        Compressor c = Curves();
        c.eta_s = 0.75;
        c.P_set = 30.0;
        orv::test::CaptureStdout out;
        simple ? c.CalcSimple() : c.Calc();
        EXPECT_NE(out.text().find("no polytropic path"), std::string::npos) << out.text();
        EXPECT_EQ(c.status, PolytropicStatus::kBadProperties);
        const Stream row = Row(2);
        EXPECT_EQ(row.pressure, 20.0);
        EXPECT_EQ(row.temperature, 300.0);
        EXPECT_EQ(c.head, 0.0);
        EXPECT_EQ(c.power, 0.0);
    }
}

TEST_F(CompressorUnit, DispatchRefusesAnIncompleteConfiguration) {
    Flowsheet fs;
    fs.SetStreamTable(&table_);
    const struct {
        const char* what;
        void (*change)(Compressor&);
    } cases[] = {
        {"flow curve has 0 points", [](Compressor& c) { c.flow_points = 0; }},
        {"unequal compressor-curve data", [](Compressor& c) { c.head_points = 2; }},
        {"unequal compressor-curve data", [](Compressor& c) { c.efficiency_points = 4; }},
        {"reference speed 0 rpm", [](Compressor& c) { c.n_ref = 0; }},
        {"speed 0 rpm", [](Compressor& c) { c.speed = 0; }},
    };
    int i = 0;
    for (const auto& k : cases) {
        UnitEntry& unit = fs.AddUnit("K" + std::to_string(i), unit_type::kCompressor);
        unit.compressor = MakeUnit<Compressor>(Curves());
        k.change(*unit.compressor);
        orv::test::CaptureStdout out;
        int status = 0;
        try {
            fs.CalculateUnit(i, &status);
            ADD_FAILURE() << k.what;
        } catch (const orv::FatalError& error) {
            EXPECT_EQ(error.code(), -1);
            EXPECT_NE(std::string(error.what()).find(k.what), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("Compressor K" + std::to_string(i)), std::string::npos);
        }
        ++i;
    }
    UnitEntry& simple = fs.AddUnit("K44", unit_type::kSimpleCompressor);
    simple.simple_compressor = MakeUnit<Compressor>();
    simple.simple_compressor->P_set = 30.0;
    orv::test::CaptureStdout out;
    int status = 0;
    EXPECT_THROW(fs.CalculateUnit(i, &status), orv::FatalError);
    EXPECT_NE(out.text().find("Compressor K44: efficiency 0 is not positive"), std::string::npos) << out.text();
}

} // namespace
} // namespace orv::flowsheet::test
