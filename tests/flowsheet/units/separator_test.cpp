// Separator: the three outlets of a flash, the pressure it flashes at, the
// specification chosen from what the inlet knows, pass-through cases and
// pass modes.

#include <gtest/gtest.h>

#include <cmath>

#include "flowsheet/units/separator.hpp"
#include "support/capture_stdout.hpp"
#include "plant_units.hpp"

namespace orv::flowsheet::test {
namespace {

class SeparatorUnit : public PlantUnits {
protected:
    SeparatorUnit() {
        separator_.table = &table_;
        separator_.inlet = 1;
        separator_.vapour = 2;
        separator_.liquid = 3;
        separator_.water = 4;
    }
    // A marker in the three outlet rows that shows whether they were written.
    void MarkOutlets() {
        Stream marker;
        marker.pressure = -1.0;
        for (int n : {2, 3, 4}) Put(marker, n);
    }
    Separator separator_;
};

TEST_F(SeparatorUnit, OutletsSumToTheInlet) {
    const struct {
        const char* what;
        int mode;
        double T_K;
    } cases[] = {{"enthalpy kept", separator_mode::kEnthalpy, 300.0}, {"temperature kept", separator_mode::kTemperature, 260.0}};
    for (const auto& c : cases) {
        Put(Flashed(50.0, c.T_K), 1);
        separator_.mode = c.mode;
        separator_.pressure_drop = 2.0;
        separator_.Calc();
        const Stream in = Row(1), vapour = Row(2), liquid = Row(3), water = Row(4);
        ASSERT_GT(vapour.TotalFlow(), 1.0) << c.what;
        ASSERT_GT(liquid.TotalFlow(), 1.0) << c.what;
        for (int i = 0; i < kComponentCount; ++i) {
            EXPECT_NEAR(vapour.flows[i] + liquid.flows[i] + water.flows[i], in.flows[i], 1e-9 * in.flows[i] + 1e-12)
                << c.what << " component " << i + 1;
        }
        EXPECT_EQ(vapour.phase, kVapor) << c.what;
        EXPECT_EQ(liquid.phase, kLiquid) << c.what;
        EXPECT_EQ(water.TotalFlow(), 0.0) << c.what;  // no aqueous phase: an empty outlet
        EXPECT_EQ(water.pressure_known, 0) << c.what;
        EXPECT_EQ(vapour.pressure, 48.0) << c.what;
        EXPECT_EQ(liquid.temperature, vapour.temperature) << c.what;
        // Phase enthalpies weighted by phase flow give the inlet's enthalpy.
        const double mixed = (vapour.enthalpy * vapour.TotalFlow() + liquid.enthalpy * liquid.TotalFlow()) /
                             in.TotalFlow();
        if (c.mode == separator_mode::kEnthalpy) {
            EXPECT_NEAR(mixed, in.enthalpy, 1e-6 * std::fabs(in.enthalpy)) << c.what;
        } else {
            EXPECT_NEAR(vapour.temperature, c.T_K, 1e-9) << c.what;
        }
    }
}

TEST_F(SeparatorUnit, SetPressureWinsOverTheDrop) {
    Put(Flashed(80.0, 300.0), 1);
    separator_.pressure_drop = 5.0;
    separator_.pressure_set = 1;
    separator_.set_pressure = 30.0;
    separator_.Calc();
    EXPECT_EQ(Row(2).pressure, 30.0);
    EXPECT_EQ(Row(3).pressure, 30.0);
}

TEST_F(SeparatorUnit, SinglePhaseVapourGoesWholeToTheVapourOutlet) {
    Stream gas = plant_stream(20.0, 300.0, 0.0);
    gas.flows[3] = 10.0;  // methane only
    gas.flows[4] = 1.0;
    Put(gas, 1);
    separator_.mode = separator_mode::kTemperature;
    separator_.Calc();
    EXPECT_EQ(Row(2).phase, kVapor);
    ExpectFlowsNear(Row(2).flows, gas.flows, 1e-12, "vapour");
    EXPECT_EQ(Row(3).TotalFlow(), 0.0);
    EXPECT_EQ(Row(3).pressure_known, 0);
    EXPECT_EQ(Row(4).TotalFlow(), 0.0);
}

TEST_F(SeparatorUnit, SpecificationFollowsWhatTheInletKnows) {
    // Mode 2 with the enthalpy unknown flashes at the inlet temperature.
    Stream in = Flashed(50.0, 280.0);
    in.enthalpy_known = 0;
    in.enthalpy = 1e6;  // not to be used
    Put(in, 1);
    separator_.Calc();
    EXPECT_NEAR(Row(2).temperature, 280.0, 1e-9);

    // Mode 1 with the temperature unknown flashes at the inlet enthalpy.
    in = Flashed(50.0, 280.0);
    in.temperature_known = 0;
    in.temperature = 0.0;
    Put(in, 1);
    separator_.mode = separator_mode::kTemperature;
    separator_.Calc();
    EXPECT_NEAR(Row(2).temperature, 280.0, 1e-4);
}

TEST_F(SeparatorUnit, NeitherEnthalpyNorTemperatureKnownIsReported) {
    Stream in = Flashed(50.0, 280.0);
    in.enthalpy_known = 0;
    in.temperature_known = 0;
    Put(in, 1);
    separator_.pressure_drop = 1.0;
    ::orv::test::CaptureStdout out;
    separator_.Calc();
    EXPECT_EQ(out.text(), "\n\n Separator feil !\n Ukjent entalphi og temperatur i innstrøm     1");
    // Nothing fixes the flash: the inlet goes on at the separator pressure.
    EXPECT_EQ(Row(2).pressure, 49.0);
    ExpectFlowsNear(Row(2).flows, in.flows, 0.0, "vapour");
    EXPECT_EQ(Row(2).temperature_known, 0);
    EXPECT_EQ(Row(3).TotalFlow(), 0.0);
}

// A flash that fails finds no phase to split off: the whole inlet goes on,
// unflashed, through the vapour outlet, with a warning, and the outlets
// together carry exactly the inlet's material, component by component.
// The failure is forced by an enthalpy or a temperature that no flash takes.
TEST_F(SeparatorUnit, FailedFlashPassesTheWholeInletOn) {
    Stream no_enthalpy = Flashed(50.0, 280.0);
    no_enthalpy.enthalpy = std::nan("");
    Stream no_temperature = Flashed(50.0, 280.0);
    no_temperature.temperature = -1.0;
    Stream unknown_phase = no_enthalpy;
    unknown_phase.phase_known = 0;
    const struct {
        const char* what;
        Stream inlet;
        int mode;
    } cases[] = {
        {"two-phase inlet, enthalpy kept", no_enthalpy, separator_mode::kEnthalpy},
        {"two-phase inlet, temperature kept", no_temperature, separator_mode::kTemperature},
        {"inlet of unknown phase", unknown_phase, separator_mode::kEnthalpy},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.inlet.phase, kMixed) << c.what;
        Put(c.inlet, 1);
        MarkOutlets();
        separator_.mode = c.mode;
        separator_.pressure_set = 1;
        separator_.set_pressure = 20.0;
        ::orv::test::CaptureStdout out;
        separator_.Calc();
        EXPECT_NE(out.text().find("Separator: flash of inlet stream 1 at 20 bar failed"), std::string::npos)
            << c.what << out.text();
        EXPECT_EQ(separator_.package.flash_failed, 1) << c.what;
        const Stream in = Row(1), vapour = Row(2), liquid = Row(3), water = Row(4);
        for (int i = 0; i < kComponentCount; ++i) {
            EXPECT_NEAR(vapour.flows[i] + liquid.flows[i] + water.flows[i], in.flows[i], 1e-9 * in.flows[i])
                << c.what << " component " << i + 1;
        }
        EXPECT_EQ(vapour.phase_known, 0) << c.what;  // unflashed
        EXPECT_EQ(vapour.pressure_known, 1) << c.what;
        EXPECT_EQ(vapour.pressure, 20.0) << c.what;
        EXPECT_EQ(liquid.TotalFlow() + water.TotalFlow(), 0.0) << c.what;
    }
    // The next flash that succeeds splits by phase again.
    Put(Flashed(50.0, 280.0), 1);
    separator_.pressure_set = 0;
    separator_.Calc();
    EXPECT_EQ(separator_.package.flash_failed, 0);
    EXPECT_GT(Row(3).TotalFlow(), 1.0);
}

// An inlet of unknown pressure gives three empty outlets; one below the
// negligible flow is not flashed and goes whole to the vapour outlet, at the
// separator pressure (an unknown temperature stays unknown).
TEST_F(SeparatorUnit, PassThroughAndPassModes) {
    Stream unknown = Flashed(50.0, 280.0);
    unknown.pressure_known = 0;
    Stream negligible_without_T = Flashed(50.0, 280.0, 5e-7);
    negligible_without_T.temperature_known = 0;
    const struct {
        const char* what;
        Stream inlet;
        double set_pressure;  // bar; 0: none set
        int pass_mode;
        bool stored;
        bool vapour_is_inlet;  // at the separator pressure; else all three outlets empty
    } cases[] = {
        {"5e-7 t/h", Flashed(50.0, 280.0, 5e-7), 0.0, pass_mode::kRigorous, true, true},
        {"5e-7 t/h, set 30 bar", Flashed(50.0, 280.0, 5e-7), 30.0, pass_mode::kRigorous, true, true},
        {"5e-7 t/h, temperature unknown, set 30 bar", negligible_without_T, 30.0, pass_mode::kRigorous, true, true},
        {"unknown pressure", unknown, 0.0, pass_mode::kRigorous, true, false},
        {"unknown pressure, refit pass: nothing stored", unknown, 0.0, pass_mode::kRefit, false, false},
        {"5e-7 t/h, refit pass: nothing stored", Flashed(50.0, 280.0, 5e-7), 0.0, pass_mode::kRefit, false, true},
    };
    for (const auto& c : cases) {
        table_.SetPassMode(pass_mode::kRigorous);
        Put(c.inlet, 1);
        MarkOutlets();
        table_.SetPassMode(c.pass_mode);
        separator_.pressure_set = c.set_pressure > 0.0 ? 1 : 0;
        separator_.set_pressure = c.set_pressure;
        separator_.Calc();
        if (!c.stored) {
            for (int n : {2, 3, 4}) EXPECT_EQ(Row(n).pressure, -1.0) << c.what << n;
            continue;
        }
        if (c.vapour_is_inlet) {
            for (int k = 0; k < row::kSize; ++k) {
                if (k != row::kPressure) {
                    EXPECT_EQ(table_.Row(2)[k], table_.Row(1)[k]) << c.what << k;
                }
            }
            EXPECT_EQ(Row(2).pressure, c.set_pressure > 0.0 ? c.set_pressure : Row(1).pressure) << c.what;
        } else {
            EXPECT_EQ(Row(2).TotalFlow(), 0.0) << c.what;
            EXPECT_EQ(Row(2).pressure, 0.0) << c.what;
        }
        for (int n : {3, 4}) {
            EXPECT_EQ(Row(n).TotalFlow(), 0.0) << c.what << n;
            EXPECT_EQ(Row(n).pressure, 0.0) << c.what << n;
        }
    }
}

} // namespace
} // namespace orv::flowsheet::test
