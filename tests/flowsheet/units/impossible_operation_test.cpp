// Operations no plant can perform, judged by the units that compute them:
// a valve (both control modes), an expander, a separator or a cooler that
// raises the pressure, a compressor of every kind (simple, a recycle-
// compressor train set below its inlet in each control mode that reads the
// set point, the column's compressor) or a pump that lowers it, a
// compressor on curves passing more than its curve gives at its speed, a
// train under NO_CALC that leaves its outlets empty while its inlet carries
// material, a counter- or co-current exchanger that moves heat from its
// colder side to its hotter or whose temperatures cross. Each is noted with
// status -916, naming the unit, its inlet and outlet values and the
// statement to change (the one that set the value: Control, Free or Lock),
// while the result stands as calculated (a train passes its inlet on); the
// other direction and the boundary (equal pressures, a pinch) are accepted.
// Set points far outside the equation of state's range are named (-918) and
// not flashed. On the constant-property gas.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/status_codes.hpp"
#include "compressor_setups.hpp"
#include "fixed_gas.hpp"
#include "flowsheet/units/co_exchanger.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/cooler.hpp"
#include "flowsheet/units/counter_exchanger.hpp"
#include "flowsheet/units/expander.hpp"
#include "flowsheet/units/pump.hpp"
#include "flowsheet/units/recomp_compressor.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "flowsheet/units/separator.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"
#include "flowsheet/units/valve.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet::test {
namespace {

class ImpossibleOperation : public FixedGasUnits {
protected:
    static constexpr double M = 20.0;

    // The gas of molar mass M at P and T, its enthalpy known, in stream n.
    void PutGas(int n, double P_bar, double T_K, double total_tph = 10.0) {
        Stream s = GasOfMolarMass(M, P_bar, T_K, total_tph);
        s.enthalpy_known = 1;
        s.enthalpy = Enthalpy(T_K, M);
        Put(s, n);
    }

    // A unit of that name on inlet 1, the gas at P_in and 300 K, and outlet 2.
    template <class U>
    U OneToOne(const char* name, double P_in) {
        PutGas(1, P_in, 300.0);
        U u;
        u.name = name;
        u.table = &table_;
        u.inlet = 1;
        u.outlet = 2;
        return u;
    }

    // A simple compressor K-1 from P_in, a pump P-1 from 30 bar, and a
    // cooler C-1 from 30 bar, on inlet 1 and outlet 2.
    void Simple(double P_in, double P_set) {
        Compressor c = OneToOne<Compressor>("K-1", P_in);
        c.eta_s = 0.75;
        c.P_set = P_set;
        c.CalcSimple();
    }
    void PumpTo(double P_set) {
        // The stand-in's fluid labelled liquid, as a pump takes it.
        gas_.phase_code = properties::kLiquid;
        Pump p = OneToOne<Pump>("P-1", 30.0);
        Stream s = Row(1);
        s.phase = kLiquid;
        Put(s, 1);
        p.P_set = P_set;
        p.Calc();
    }
    void Cool(double drop, double T_set) {
        Cooler c = OneToOne<Cooler>("C-1", 30.0);
        c.pressure_drop = drop;
        c.set_temperature = T_set;
        c.Calc();
    }

    // A separator S-1 on inlet 1 (the gas at 30 bar and 300 K) and outlets 2
    // to 4, set to a pressure (pressure_set 1) or given a drop.
    void Separate(int pressure_set, double value) {
        PutGas(1, 30.0, 300.0);
        Separator v;
        v.name = "S-1";
        v.table = &table_;
        v.inlet = 1;
        v.vapour = 2;
        v.liquid = 3;
        v.water = 4;
        v.pressure_set = pressure_set;
        (pressure_set == 1 ? v.set_pressure : v.pressure_drop) = value;
        v.Calc();
    }

    // An exchanger of sides 1 (10 t/h at 400 K into stream 1) and 2 (m2
    // t/h at 300 K into stream 2), side 1 set to t_set.
    template <class X>
    void Exchange(double t_set, double m2, int option = flash_option::kTemperature) {
        PutGas(1, 40.0, 400.0, 10.0);
        PutGas(2, 40.0, 300.0, m2);
        X x;
        x.table = &table_;
        x.name = "E-1";
        x.in1 = 1;
        x.in2 = 2;
        x.out1 = 3;
        x.out2 = 4;
        x.set_temperature = t_set;
        if constexpr (std::is_same_v<X, CounterExchanger>) x.option = option;
        x.Calc();
    }
};

TEST_F(ImpossibleOperation, EachUnitJudgesItsOwnResult) {
    const auto valve = [this](double P_in, int mode, double set) {
        Valve v = OneToOne<Valve>("V-1", P_in);
        v.control_mode = mode;
        (mode == valve_control::kPressureDrop ? v.pressure_drop : v.outlet_pressure) = set;
        v.Calc();
    };
    // A train on the gas at 20 bar. Its set outlet pressure is judged
    // against the train's inlet, before the suction mixer could let the gas
    // down to it through the recycle; PRESSURE on curves takes its outlet
    // from the curve and ignores the set point. NO_CALC calculates nothing:
    // its outlets keep what they held (here nothing, or the gas given).
    const auto train = [this](int control_mode, int compressor_mode, double P_set, bool outlet_filled = false) {
        PutGas(1, 20.0, 320.0);
        for (const int n : {2, 3, 4}) Put(Stream{}, n);
        if (outlet_filled) PutGas(2, 25.0, 320.0);
        ReCompTrain t;
        ConfigureTrain(t, table_);
        t.name = "T-1";
        t.control_mode = control_mode;
        t.recycle_fraction = 0.2;
        t.outlet_pressure = P_set;
        t.Calc(compressor_mode, 60, 1e-4);
    };
    const char* const kTrainBelowInlet =
        "Recycle-compressor train T-1 cannot lower the pressure to its set outlet pressure: inlet 20 bar, set 15 bar";
    const char* const kTrainRemedy = "give SetReCompPressureControl an outlet pressure at or above the inlet's";
    using namespace train_control;
    constexpr int kCurves = compressor_mode::kComplete;
    const auto column_compressor = [this](double P_set) {
        ReCompCompressor c = OneToOne<ReCompCompressor>("C-1", 10.0);
        SetDesignCurve(c);
        c.control_code = ReCompCompressor::kSpeedControl;
        c.speed = 9000.0;
        c.outlet_pressure = P_set;
        c.Calc();
    };
    // One curve point (400 m3/h at 30000 J/kg) at 9000 rpm, zero head at
    // 500 m3/h; the gas at 20 bar and 300 K.
    const auto curves = [this](double total_tph) {
        Compressor c = OneToOne<Compressor>("K-1", 20.0);
        PutGas(1, 20.0, 300.0, total_tph);
        c.flow_points = c.head_points = c.efficiency_points = 1;
        c.Q_ref = {400};
        c.H_ref = {30000};
        c.E = {0.75};
        c.H0_ref = 40000;
        c.Qz_ref = 500;
        c.n_ref = c.speed = 9000;
        c.Calc();
    };
    const double zero_head_tph = 500.0 * Density(20.0, 300.0, M) / 1000.0;
    const auto expander = [this](double P_set) {
        Expander x = OneToOne<Expander>("X-1", 20.0);
        x.eta = 0.8;
        x.P_set = P_set;
        x.Calc();
    };

    const struct {
        const char* what;
        std::function<void()> calc;
        std::vector<const char*> finding;  // empty: accepted; else what the text holds
    } cases[] = {
        {"valve to 50 bar from 30", [&] { valve(30.0, valve_control::kOutletPressure, 50.0); },
         {"Valve V-1 raises the pressure: inlet 30 bar, outlet 50 bar", "SetValveControl"}},
        {"valve to its inlet's 30 bar", [&] { valve(30.0, valve_control::kOutletPressure, 30.0); }, {}},
        {"valve to 20 bar", [&] { valve(30.0, valve_control::kOutletPressure, 20.0); }, {}},
        {"valve dropping -5 bar", [&] { valve(30.0, valve_control::kPressureDrop, -5.0); },
         {"Valve V-1 raises the pressure: inlet 30 bar, outlet 35 bar", "SetValveDeltaControl"}},
        {"valve dropping 0 bar", [&] { valve(30.0, valve_control::kPressureDrop, 0.0); }, {}},

        {"simple compressor to 10 bar from 20", [&] { Simple(20.0, 10.0); },
         {"Compressor K-1 lowers the pressure: inlet 20 bar, outlet 10 bar", "SetSimpleCompressorControl"}},
        {"simple compressor to its inlet's 20 bar", [&] { Simple(20.0, 20.0); }, {}},
        {"simple compressor to 30 bar", [&] { Simple(20.0, 30.0); }, {}},
        {"train on RECYCLE to 15 bar from 20", [&] { train(kRecycle, kCurves, 15.0); },
         {kTrainBelowInlet, kTrainRemedy}},
        {"train on SPEED to 15 bar from 20", [&] { train(kSpeed, kCurves, 15.0); }, {kTrainBelowInlet, kTrainRemedy}},
        {"train on SURGE to 15 bar from 20", [&] { train(kSurge, kCurves, 15.0); }, {kTrainBelowInlet, kTrainRemedy}},
        {"train's simple stage to 15 bar from 20", [&] { train(kPressure, compressor_mode::kSimple, 15.0); },
         {kTrainBelowInlet, kTrainRemedy}},
        {"train on RECYCLE to its inlet's 20 bar", [&] { train(kRecycle, kCurves, 20.0); }, {}},
        {"train on SPEED to its inlet's 20 bar", [&] { train(kSpeed, kCurves, 20.0); }, {}},
        {"train on SURGE to its inlet's 20 bar", [&] { train(kSurge, kCurves, 20.0); }, {}},
        {"train on PRESSURE, set to 15 bar", [&] { train(kPressure, kCurves, 15.0); }, {}},
        {"train on SPEED to 28 bar", [&] { train(kSpeed, kCurves, 28.0); }, {}},
        {"train on NO_CALC, its outlets empty", [&] { train(kNoCalc, kCurves, 28.0); },
         {"Recycle-compressor train T-1 passes nothing on: its inlet carries 10 ton/h and its outlets none; "
          "SetReCompControlMode(NO_CALC) leaves its outlets empty"}},
        {"train on NO_CALC, its gas outlet filled", [&] { train(kNoCalc, kCurves, 28.0, true); }, {}},
        {"compressor on curves past its zero-head flow", [&] { curves(1.2 * zero_head_tph); },
         {"Compressor K-1 passes more than its curve gives at its speed: flow ", " ton/h at zero head at 9000 rpm",
          "raise SetCompSpeedControl to 1080"}},  // 10800 rpm, rounded up to the whole rpm
        {"compressor on curves within its curve", [&] { curves(0.9 * zero_head_tph); }, {}},
        {"column compressor to 5 bar from 10", [&] { column_compressor(5.0); },
         {"Column compressor C-1 lowers the pressure: inlet 10 bar, outlet 5 bar", "SetCompPressureControl"}},
        {"column compressor to its inlet's 10 bar", [&] { column_compressor(10.0); }, {}},
        {"column compressor to 13 bar", [&] { column_compressor(13.0); }, {}},
        // 30 bar needs a head beyond the curve's shut-off head at this speed:
        // the curve passes nothing, and the speed is the cause.
        {"column compressor to 30 bar", [&] { column_compressor(30.0); },
         {"Column compressor C-1 at 9000 rpm cannot reach its outlet pressure 30 bar from 10 bar: the head its "
          "outlet pressure needs (",
          "lies above what its curve gives at zero flow at this speed (",
          "raise SetCompSpeedControl in the column file to "}},

        {"pump to 20 bar from 30", [&] { PumpTo(20.0); },
         {"Pump P-1 lowers the pressure: inlet 30 bar, outlet 20 bar, power -", " kW", "SetPumpControl"}},
        {"pump to its inlet's 30 bar", [&] { PumpTo(30.0); }, {}},
        {"pump to 60 bar", [&] { PumpTo(60.0); }, {}},
        {"expander to 30 bar from 20", [&] { expander(30.0); },
         {"Expander X-1 raises the pressure: inlet 20 bar, outlet 30 bar", "SetExpanderControl"}},
        {"expander to its inlet's 20 bar", [&] { expander(20.0); }, {}},
        {"expander to 10 bar", [&] { expander(10.0); }, {}},
        {"separator set to 60 bar from 30", [&] { Separate(1, 60.0); },
         {"Separator S-1 raises the pressure: inlet 30 bar, outlet 60 bar", "SetSeparatorControl"}},
        {"separator set to its inlet's 30 bar", [&] { Separate(1, 30.0); }, {}},
        {"separator dropping -5 bar", [&] { Separate(0, -5.0); },
         {"Separator S-1 raises the pressure: inlet 30 bar, outlet 35 bar",
          "give SetSeparatorDesign a pressure drop of 0 bar or more"}},
        {"separator dropping 0 bar", [&] { Separate(0, 0.0); }, {}},
        {"cooler dropping -2 bar", [&] { Cool(-2.0, 290.0); },
         {"Cooler C-1 raises the pressure: inlet 30 bar, outlet 32 bar",
          "give SetCoolerDesign a pressure drop of 0 bar or more"}},
        {"cooler that heats, dropping 0.5 bar", [&] { Cool(0.5, 350.0); }, {}},

        // Side 2 carries twice side 1's heat-capacity rate unless said.
        {"counter-current, hot side below the cold inlet", [&] { Exchange<CounterExchanger>(290.0, 20.0); },
         {"Counter-current exchanger E-1 has temperatures that cross: its hot side leaves colder than its cold "
          "side enters: side 1 in 126.85 C, out 16.85 C; side 2 in 26.85 C, out 81.85 C",
          "SetCounterExchangerControl"}},
        {"counter-current, pinched at the cold end", [&] { Exchange<CounterExchanger>(300.0, 20.0); }, {}},
        {"counter-current, side 2 of half the rate above the hot inlet",
         [&] { Exchange<CounterExchanger>(300.0, 5.0); },
         {"Counter-current exchanger E-1 has temperatures that cross: its cold side leaves hotter than its hot "
          "side enters: side 1 in 126.85 C, out 26.85 C; side 2 in 26.85 C, out 226.85 C"}},
        // Side 2 left unflashed: its temperature is found for the judgement.
        {"counter-current, side 2 unflashed above the hot inlet",
         [&] { Exchange<CounterExchanger>(300.0, 5.0, flash_option::kNotTemperature); },
         {"its cold side leaves hotter than its hot side enters: side 1 in 126.85 C, out 26.85 C; side 2 in 26.85 "
          "C, out 226.85 C (found for this check; NOT_TEMPERATURE leaves the outlet's temperature unknown)"}},
        {"counter-current, side 2 unflashed to 335 K",
         [&] { Exchange<CounterExchanger>(330.0, 20.0, flash_option::kNotTemperature); }, {}},
        {"counter-current, the hot side heated by the cold", [&] { Exchange<CounterExchanger>(450.0, 20.0); },
         {"Counter-current exchanger E-1 moves heat from its colder side to its hotter side"}},
        {"counter-current to 330 K, side 2 to 335 K", [&] { Exchange<CounterExchanger>(330.0, 20.0); }, {}},
        {"co-current to 330 K, side 2 to 335 K", [&] { Exchange<CoExchanger>(330.0, 20.0); },
         {"Co-current exchanger E-1 has temperatures that cross: its hot side leaves colder than its cold side "
          "leaves: side 1 in 126.85 C, out 56.85 C; side 2 in 26.85 C, out 61.85 C"}},
        {"co-current to 350 K, side 2 to 325 K", [&] { Exchange<CoExchanger>(350.0, 20.0); }, {}},
    };
    for (const auto& c : cases) {
        const std::size_t mark = FindingsMark();
        orv::test::CaptureStdout out;
        c.calc();
        const std::vector<UnitFinding> found = TakeFindingsSince(mark);
        if (c.finding.empty()) {
            for (const UnitFinding& f : found) EXPECT_NE(f.code, status::kImpossibleOperation) << c.what << ": " << f.text;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].code, status::kImpossibleOperation) << c.what;
        for (const char* part : c.finding) {
            EXPECT_NE(found[0].text.find(part), std::string::npos) << c.what << ": " << found[0].text;
        }
    }
}

// A pump names its power in kW, as the compressors do: V dP of 10 t/h
// from 30 to 20 bar.
TEST_F(ImpossibleOperation, APumpNamesItsPowerInKilowatts) {
    const std::size_t mark = FindingsMark();
    PumpTo(20.0);
    const std::vector<UnitFinding> found = TakeFindingsSince(mark);
    ASSERT_EQ(found.size(), 1u);
    const std::size_t at = found[0].text.find("power ");
    ASSERT_NE(at, std::string::npos) << found[0].text;
    const double work_kW = 10.0 * 1000.0 / 3600.0 / Density(30.0, 300.0, M) * -10.0e5 / 1000.0;
    EXPECT_NEAR(std::stod(found[0].text.substr(at + 6)), work_kW, 1e-5 * std::fabs(work_kW)) << found[0].text;
}

// The result stands as calculated: the valve's outlet carries its set
// pressure and the inlet's material, and the run, not the unit, refuses it.
TEST_F(ImpossibleOperation, TheResultStandsAsCalculated) {
    Valve v = OneToOne<Valve>("V-1", 30.0);
    v.outlet_pressure = 50.0;
    const std::size_t mark = FindingsMark();
    v.Calc();
    EXPECT_EQ(TakeFindingsSince(mark).size(), 1u);
    EXPECT_EQ(Row(2).pressure, 50.0);
    EXPECT_EQ(Row(2).TotalFlow(), Row(1).TotalFlow());
}

// A train with a train control judges its outlet against its target after
// its calculation: met within the secant's tolerance, nothing; below the
// inlet pressure, an operation no compressor performs; otherwise not sought
// by any group's secant, or not met by it within its steps.
TEST_F(ImpossibleOperation, ATrainJudgesItsOutletAgainstItsTarget) {
    const auto run = [this](double target, bool sought) {
        PutGas(1, 20.0, 320.0);
        ReCompTrain t;
        ConfigureTrain(t, table_);
        t.name = "T-1";
        t.control_mode = train_control::kPressure;
        t.recycle_fraction = 0.0;
        t.train_control_flag = 1;
        t.target_pressure = target;
        t.secant_tolerance = 0.01;
        t.target_sought = sought;
        t.secant_steps = 30;
        const std::size_t mark = FindingsMark();
        orv::test::CaptureStdout out;
        t.Calc(compressor_mode::kComplete, 60, 1e-4);
        return std::pair{t.outlet_pressure, TakeFindingsSince(mark)};
    };
    const double reached = run(0.0, true).first;  // the outlet at 9000 rpm
    ASSERT_GT(reached, 20.0);
    const struct {
        const char* what;
        double target;
        bool sought;
        int code;  // 0: accepted
        const char* text;
    } cases[] = {
        {"met", reached + 0.005, true, 0, ""},
        {"below the inlet", 10.0, true, status::kImpossibleOperation,
         "Recycle-compressor train T-1 cannot lower the pressure to its target: inlet 20 bar, target 10 bar, outlet "},
        {"not sought", reached + 5.0, false, status::kLoopNotConverged,
         "Recycle-compressor train T-1 does not seek its target (SetReCompTrainControl)"},
        {"not met", reached + 5.0, true, status::kLoopNotConverged,
         "Recycle-compressor train T-1 did not meet its target within 30 secant steps: inlet 20 bar"},
    };
    for (const auto& c : cases) {
        const std::vector<UnitFinding> found = run(c.target, c.sought).second;
        if (c.code == 0) {
            EXPECT_TRUE(found.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].code, c.code) << c.what;
        EXPECT_TRUE(found[0].text.starts_with(c.text)) << c.what << ": " << found[0].text;
    }
}

// A set point far outside the equation of state's range is named with its
// value (and the reading it would have in kPa where that fits) and not
// flashed: the inlet's material goes on unchanged, and no flash is asked at
// a state the equation cannot answer (an expander examines its inlet, at
// the inlet's state, first). A valve or an expander let down to 500000 bar
// once only raised the pressure, and its failed flash there came first in
// a recycle loop cut short by its pass limit (-905), last where the loop
// converged.
TEST_F(ImpossibleOperation, SetPointsOutsideTheEquationOfStatesRangeAreNamedNotFlashed) {
    const struct {
        const char* what;
        std::function<void()> calc;
        int outlet;
        const char* text;
        int inlet_flashes = 0;
    } cases[] = {
        {"valve at 500000 bar",
         [this] {
             Valve v = OneToOne<Valve>("V-1", 30.0);
             v.outlet_pressure = 500000.0;
             v.Calc();
         },
         2,
         "Valve V-1: outlet pressure 500000 bar lies far outside the equation of state's range (up to 1000 bar): "
         "given in Pa it would be 5 bar; SetValveControl takes bar"},
        {"expander at 3000 bar",
         [this] {
             Expander x = OneToOne<Expander>("X-1", 20.0);
             x.eta = 0.8;
             x.P_set = 3000.0;
             x.Calc();
             EXPECT_EQ(x.power, 0.0);
         },
         2,
         "Expander X-1: outlet pressure 3000 bar lies far outside the equation of state's range (up to 1000 bar): "
         "given in kPa it would be 30 bar; SetExpanderControl takes bar",
         1},
        {"separator at 3000 bar", [this] { Separate(1, 3000.0); }, 2,
         "Separator S-1: pressure 3000 bar lies far outside the equation of state's range (up to 1000 bar): given "
         "in kPa it would be 30 bar; SetSeparatorControl takes bar"},
        {"cooler at 1500 C", [this] { Cool(0.0, 1773.15); }, 2,
         "Cooler C-1: outlet temperature 1500 C lies far outside the equation of state's range (-223.15 C to "
         "1226.85 C); SetCoolerControl takes degrees C"},
        {"simple compressor at 7000 bar", [this] { Simple(20.0, 7000.0); }, 2,
         "Compressor K-1: outlet pressure 7000 bar lies far outside the equation of state's range (up to 1000 bar): "
         "given in kPa it would be 70 bar; SetSimpleCompressorControl takes bar"},
        {"pump at 2e6 bar", [this] { PumpTo(2e6); }, 2,
         "Pump P-1: outlet pressure 2e+06 bar lies far outside the equation of state's range (up to 1000 bar): "
         "given in Pa it would be 20 bar; SetPumpControl takes bar"},
        {"counter-current exchanger to 20 K", [this] { Exchange<CounterExchanger>(20.0, 10.0); }, 3,
         "Counter-current exchanger E-1: side-1 outlet temperature -253.15 C lies far outside the equation of "
         "state's range (-223.15 C to 1226.85 C); SetCounterExchangerControl takes degrees C"},
        {"column compressor at 5000 bar",
         [this] {
             ReCompCompressor c = OneToOne<ReCompCompressor>("C-1", 10.0);
             SetDesignCurve(c);
             c.control_code = ReCompCompressor::kSpeedControl;
             c.speed = 9000.0;
             c.outlet_pressure = 5000.0;
             c.Calc();
         },
         2, "Column compressor C-1: outlet pressure 5000 bar lies far outside the equation of state's range"},
    };
    for (const auto& c : cases) {
        const std::size_t mark = FindingsMark();
        orv::test::CaptureStdout out;
        const int flashes = gas_.flashes;
        c.calc();
        const std::vector<UnitFinding> found = TakeFindingsSince(mark);
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].code, status::kOutsideEosRange) << c.what;
        EXPECT_TRUE(found[0].text.starts_with(c.text)) << c.what << ": " << found[0].text;
        EXPECT_LE(gas_.flashes, flashes + c.inlet_flashes) << c.what;
        EXPECT_EQ(Row(c.outlet).flows, Row(1).flows) << c.what;
        EXPECT_EQ(Row(c.outlet).pressure, Row(1).pressure) << c.what;
    }
}

// The statement a finding names is the one that set the value: the Control
// statement; the Free statement where the optimiser moves it (not in a
// simulation); the Lock statement where another unit leads its group (the
// leader's own Control statement otherwise).
TEST(SetPointSources, TheStatementThatSetTheValueIsNamed) {
    const struct {
        const char* what;
        int calculation_mode, free_code, lock_code;
        const char* lock_group;
        const char* remedy;
    } cases[] = {
        {"set by its Control statement", calculation_mode::kSimulate, 0, 0, "",
         "give SetValveControl an outlet pressure at or below the inlet's"},
        {"free, in a simulation", calculation_mode::kSimulate, free_code::kPressure, 0, "",
         "give SetValveControl an outlet pressure at or below the inlet's"},
        {"free, in an optimisation", calculation_mode::kOptimise, free_code::kPressure, 0, "",
         "give SetValveFree an upper bound at or below the inlet's pressure"},
        {"free, in a sensitivity run", calculation_mode::kSensitivity, free_code::kPressure, 0, "",
         "give SetValveFree an upper bound at or below the inlet's pressure"},
        {"locked to another valve", calculation_mode::kSimulate, 0, lock_code::kPressure, "V-2",
         "its pressure is its lock group's (SetValveLock(PRESSURE,V-2)): give the group's leader a pressure at or "
         "below this unit's inlet pressure, or take this unit out of the group"},
        {"the group's leader", calculation_mode::kOptimise, 0, lock_code::kPressure, "V-1",
         "give SetValveControl an outlet pressure at or below the inlet's"},
    };
    for (const auto& c : cases) {
        Flowsheet fs;
        fs.Settings().CalculationMode = c.calculation_mode;
        UnitEntry unit;
        unit.name = "V-1";
        unit.free_code = c.free_code;
        unit.lock_code = c.lock_code;
        unit.lock_group = c.lock_group;
        const SetPointSource source =
            SetPointSourceOf(fs, unit, "Valve", "SetValveControl", free_code::kPressure, lock_code::kPressure);
        EXPECT_EQ(SetPressureRemedy(source, PressureWay::kLowers), c.remedy) << c.what;
    }
}

} // namespace
} // namespace orv::flowsheet::test
