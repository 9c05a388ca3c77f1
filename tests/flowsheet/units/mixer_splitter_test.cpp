// Mixer and splitter: the mixer's pass-through order, pressure, enthalpy
// balance and modes; the splitter's fraction by mode, its clamping, the
// zero-flow case and a split asked for more than the inlet carries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/status_codes.hpp"
#include "flowsheet/units/mixer.hpp"
#include "flowsheet/units/splitter.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "plant_units.hpp"

namespace orv::flowsheet::test {
namespace {

// A vapour stream of methane at P and T with the enthalpy H (as given, not
// computed).
Stream Gas(double P_bar, double T_K, double tph, double H_kJkg, int pressure_known = 1) {
    Stream s;
    s.phase_known = 1;
    s.phase = kVapor;
    s.pressure_known = pressure_known;
    s.pressure = P_bar;
    s.temperature_known = 1;
    s.temperature = T_K;
    s.enthalpy_known = 1;
    s.enthalpy = H_kJkg;
    s.flows[3] = tph;
    return s;
}

class MixerUnit : public PlantUnits {
protected:
    MixerUnit() {
        mixer_.table = &table_;
        mixer_.inlet1 = 1;
        mixer_.inlet2 = 2;
        mixer_.outlet = 3;
    }
    Mixer mixer_;
};

TEST_F(MixerUnit, PassThroughCasesInOrder) {
    const struct {
        const char* what;
        Stream a, b;
        int copied;  // inlet stream number the outlet copies
    } cases[] = {
        {"inlet 1 empty", Gas(30, 300, 0.0, 100), Gas(25, 310, 5, 200, 0), 2},
        {"inlet 2 empty", Gas(30, 300, 5, 100), Gas(25, 310, 0.0, 200), 1},
        {"inlet 1 of unknown pressure", Gas(30, 300, 5, 100, 0), Gas(25, 310, 5, 200), 2},
        {"inlet 2 of unknown pressure", Gas(30, 300, 5, 100), Gas(25, 310, 5, 200, 2), 1},
        {"both empty: inlet 2", Gas(30, 300, 0.0, 100), Gas(25, 310, 0.0, 200), 2},
        {"inlet 1 a millionth of a millionth of inlet 2", Gas(30, 300, 5e-12, 100), Gas(25, 310, 5, 200), 2},
    };
    for (int mode : {pass_mode::kRigorous, pass_mode::kRefit}) {
        for (const auto& c : cases) {
            table_.SetPassMode(mode);
            Put(c.a, 1);
            Put(c.b, 2);
            mixer_.Calc();
            for (int k = 0; k < row::kSize; ++k) {
                EXPECT_EQ(table_.Row(3)[k], table_.Row(c.copied)[k]) << c.what << " pass mode " << mode << " " << k;
            }
        }
    }
}

TEST_F(MixerUnit, UnflashedModeGivesWeightedEnthalpyAtTheLowerPressure) {
    Stream a = Gas(30, 300, 10, 100);
    Stream b = Gas(25, 310, 30, 200);
    b.flows[4] = 0.0;
    Put(a, 1);
    Put(b, 2);
    mixer_.mode = flash_option::kNotTemperature;
    mixer_.Calc();
    const Stream out = Row(3);
    EXPECT_EQ(out.pressure, 25.0);
    EXPECT_EQ(out.pressure_known, 1);
    EXPECT_EQ(out.TotalFlow(), 40.0);
    EXPECT_DOUBLE_EQ(out.enthalpy, 175.0);
    EXPECT_EQ(out.enthalpy_known, 1);
    EXPECT_EQ(out.temperature_known, 0);
    EXPECT_EQ(out.phase_known, 0);

    // An inlet without a known enthalpy: no enthalpy, nothing to flash.
    b.enthalpy_known = 0;
    Put(b, 2);
    mixer_.mode = flash_option::kTemperature;
    mixer_.Calc();
    EXPECT_EQ(Row(3).enthalpy_known, 0);
    EXPECT_EQ(Row(3).temperature_known, 0);
    EXPECT_EQ(Row(3).TotalFlow(), 40.0);
}

TEST_F(MixerUnit, FlashedOutletKeepsTheEnthalpyBalance) {
    const struct {
        const char* what;
        double P1, T1, F1, P2, T2, F2;
    } cases[] = {
        {"two two-phase streams", 50, 260, 30, 40, 340, 70},
        {"equal states", 40, 300, 10, 40, 300, 10},
        {"small into large", 60, 230, 0.5, 20, 350, 200},
        {"two streams of a plant fed 2e-10 t/h", 50, 260, 4e-11, 40, 340, 2e-10},
    };
    for (const auto& c : cases) {
        const Stream a = Flashed(c.P1, c.T1, c.F1);
        const Stream b = Flashed(c.P2, c.T2, c.F2);
        Put(a, 1);
        Put(b, 2);
        mixer_.Calc();
        const Stream out = Row(3);
        const double H = (a.enthalpy * a.TotalFlow() + b.enthalpy * b.TotalFlow()) / (a.TotalFlow() + b.TotalFlow());
        EXPECT_EQ(out.pressure, std::min(c.P1, c.P2)) << c.what;
        EXPECT_NEAR(out.enthalpy, H, 1e-9 * std::fabs(H)) << c.what;
        EXPECT_EQ(out.temperature_known, 1) << c.what;
        EXPECT_GE(out.temperature, std::min(c.T1, c.T2) - 1.0) << c.what;
        EXPECT_LE(out.temperature, std::max(c.T1, c.T2) + 1.0) << c.what;
        // The outlet's temperature is where its composition has that enthalpy.
        EXPECT_NEAR(EnthalpyAt(out, out.pressure, out.temperature), H, 1e-6 * std::fabs(H)) << c.what;
        for (int i = 0; i < kComponentCount; ++i) {
            EXPECT_NEAR(out.flows[i], a.flows[i] + b.flows[i], 1e-9 * (a.flows[i] + b.flows[i])) << c.what << i;
        }
    }
}

TEST_F(MixerUnit, RefitPassStoresNothingOnceMixed) {
    Put(Flashed(50, 260, 30), 1);
    Put(Flashed(40, 340, 70), 2);
    Stream marker;
    marker.pressure = -1.0;
    Put(marker, 3);
    table_.SetPassMode(pass_mode::kRefit);
    mixer_.Calc();
    EXPECT_EQ(Row(3).pressure, -1.0);
}

class SplitterUnit : public ::testing::Test {
protected:
    SplitterUnit() {
        splitter_.table = &table_;
        splitter_.inlet = 1;
        splitter_.outlet1 = 2;
        splitter_.outlet2 = 3;
    }
    Stream Row(int n) {
        Stream s;
        s.Load(table_, n);
        return s;
    }
    StreamTable table_;
    Splitter splitter_;
};

TEST_F(SplitterUnit, FractionByMode) {
    Stream mixed = Gas(30, 300, 50, -120);
    mixed.phase = kMixed;
    Stream empty = Gas(30, 300, 0, -120);
    // 1 t/h of methane vapour is 1000 / 16.043 x 23.6449 Sm3/h.
    const double sm3h = 1000.0 / 16.043 * 23.6449;
    const struct {
        const char* what;
        Stream inlet;
        int mode;
        double value;
        double fraction;
    } cases[] = {
        {"ALFA 0.3 on 50 t/h", Gas(30, 300, 50, -120), splitter_mode::kAlfa, 0.3, 0.3},
        {"ALFA 1.2 used unclamped", Gas(30, 300, 50, -120), splitter_mode::kAlfa, 1.2, 1.2},
        {"FLOW 15 on 50 t/h", Gas(30, 300, 50, -120), splitter_mode::kFlow, 15.0, 0.3},
        {"FLOW 80 on 50 t/h", Gas(30, 300, 50, -120), splitter_mode::kFlow, 80.0, 1.0},
        {"FLOW -5", Gas(30, 300, 50, -120), splitter_mode::kFlow, -5.0, 0.0},
        {"FLOW on no flow", empty, splitter_mode::kFlow, 10.0, 0.0},
        {"VOL on vapour", Gas(30, 300, 1, -120), splitter_mode::kVol, 0.25 * sm3h, 0.25},
        {"VOL on MIXED: volume -1", mixed, splitter_mode::kVol, 10.0, 0.0},
        {"VOL on no flow", empty, splitter_mode::kVol, 10.0, 0.0},
    };
    for (const auto& c : cases) {
        c.inlet.Store(table_, 1);
        splitter_.mode = c.mode;
        splitter_.fraction = c.value;
        splitter_.flow_value = c.value;
        splitter_.Calc();
        const Stream in = Row(1), one = Row(2), two = Row(3);
        EXPECT_NEAR(one.flows[3], c.fraction * in.flows[3], 1e-12 * in.flows[3]) << c.what;
        EXPECT_NEAR(two.flows[3], in.flows[3] - one.flows[3], 1e-12 * in.flows[3]) << c.what;
        for (const Stream* s : {&one, &two}) {
            EXPECT_EQ(s->temperature, in.temperature) << c.what;
            EXPECT_EQ(s->enthalpy, in.enthalpy) << c.what;
            EXPECT_EQ(s->phase, in.phase) << c.what;
            EXPECT_EQ(s->phase_known, in.phase_known) << c.what;
        }
    }
}

TEST_F(SplitterUnit, FifteenAndThirtyFiveInEveryPassMode) {
    for (int mode : {pass_mode::kRigorous, pass_mode::kResponseSurface, pass_mode::kRefit,
                     pass_mode::kReducedModel}) {
        table_.SetPassMode(mode);
        Gas(30, 300, 50, -120).Store(table_, 1);
        splitter_.mode = splitter_mode::kAlfa;
        splitter_.fraction = 0.3;
        splitter_.pressure_drop = 0.5;
        splitter_.Calc();
        EXPECT_NEAR(Row(2).TotalFlow(), 15.0, 1e-12) << mode;
        EXPECT_NEAR(Row(3).TotalFlow(), 35.0, 1e-12) << mode;
        EXPECT_EQ(Row(2).pressure, 29.5) << mode;
        EXPECT_EQ(Row(3).pressure, 29.5) << mode;
    }
}

TEST_F(SplitterUnit, WithoutControlEverythingLeavesThroughOutlet2) {
    Gas(30, 300, 50, -120).Store(table_, 1);
    splitter_.Calc();
    EXPECT_EQ(Row(2).TotalFlow(), 0.0);
    EXPECT_EQ(Row(3).TotalFlow(), 50.0);
}

TEST_F(SplitterUnit, UnknownPressureGoesToBothOutlets) {
    Stream in = Gas(30, 300, 50, -120, 0);
    in.Store(table_, 1);
    splitter_.fraction = 0.3;
    splitter_.pressure_drop = 1.0;
    splitter_.Calc();
    for (int n : {2, 3}) {
        for (int k = 0; k < row::kSize; ++k) EXPECT_EQ(table_.Row(n)[k], table_.Row(1)[k]) << n << " " << k;
    }
}

// A FLOW or VOL split asked for more than the inlet carries sends all of it
// to outlet 1, and the splitter says what it could not do, naming the
// statement that asked: its Control statement, or its Free statement where
// the optimiser moved the flow. Up to the inlet's flow is sound.
TEST_F(SplitterUnit, AskedForMoreThanTheInletCarriesIsNamed) {
    const double sm3h = 50.0 * 1000.0 / 16.043 * 23.6449;  // 50 t/h of methane vapour
    const struct {
        const char* what;
        int mode;
        double value;
        int calculation_mode;
        double outlet1_tph;
        const char* text;  // empty: nothing noted
    } cases[] = {
        {"FLOW 80 on 50 t/h", splitter_mode::kFlow, 80.0, calculation_mode::kSimulate, 50.0,
         "Splitter S-1 cannot send 80 ton/h to Export: its inlet Gas carries 50 ton/h, all of which goes there; give "
         "SetSplitterControl a flow at or below the inlet's"},
        {"FLOW 80, moved by the optimiser", splitter_mode::kFlow, 80.0, calculation_mode::kOptimise, 50.0,
         "give SetSplitterFree an upper bound at or below the inlet's"},
        {"FLOW 50 on 50 t/h", splitter_mode::kFlow, 50.0, calculation_mode::kSimulate, 50.0, ""},
        {"VOL twice the inlet's", splitter_mode::kVol, 2.0 * sm3h, calculation_mode::kSimulate, 50.0,
         "Splitter S-1 cannot send 147385 Sm3/h to Export: its inlet Gas carries 73692.3 Sm3/h"},
        {"VOL of half the inlet's", splitter_mode::kVol, 0.5 * sm3h, calculation_mode::kSimulate, 25.0, ""},
    };
    for (const auto& c : cases) {
        Flowsheet fs;
        fs.SetStreamTable(&table_);
        fs.Settings().CalculationMode = c.calculation_mode;
        UnitEntry& unit = fs.AddUnit("S-1", unit_type::kSplitter);
        unit.splitter = MakeUnit<Splitter>();
        unit.free_code = c.mode;
        Splitter& s = *unit.splitter;
        s.table = &table_;
        s.inlet = fs.FindOrAddStream("Gas");
        s.outlet1 = fs.FindOrAddStream("Export");
        s.outlet2 = fs.FindOrAddStream("Recycle");
        s.mode = c.mode;
        s.flow_value = c.value;
        Gas(30, 300, 50, -120).Store(table_, s.inlet);
        const std::size_t mark = FindingsMark();
        int status = 0;
        CalculateSplitter(fs, unit, status);
        const std::vector<UnitFinding> found = TakeFindingsSince(mark);
        EXPECT_NEAR(Row(s.outlet1).TotalFlow(), c.outlet1_tph, 1e-9) << c.what;
        if (std::string(c.text).empty()) {
            EXPECT_TRUE(found.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].code, status::kImpossibleOperation) << c.what;
        EXPECT_NE(found[0].text.find(c.text), std::string::npos) << c.what << ": " << found[0].text;
    }
}

} // namespace
} // namespace orv::flowsheet::test
