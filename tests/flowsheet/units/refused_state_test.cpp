// Units that set or lower a pressure refuse a result at or below 0 bar: the
// warning names the unit kind and its inlet, the refusal is counted (the
// process model names the unit from the count), and the outlets keep the
// inlet's material. (A cooler's drop that reaches its inlet's pressure is
// named as its own finding: cooler_test.cpp.)

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/refused_state.hpp"
#include "flowsheet/units/separator.hpp"
#include "flowsheet/units/splitter.hpp"
#include "flowsheet/units/valve.hpp"
#include "plant_units.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet::test {
namespace {

class RefusedState : public PlantUnits {};

TEST_F(RefusedState, PressuresAtOrBelowZeroAreRefusedAndTheInletPassesOn) {
    Valve valve;
    valve.table = &table_;
    valve.inlet = 1;
    valve.outlet = 2;
    Separator separator;
    separator.table = &table_;
    separator.inlet = 1;
    separator.vapour = 2;
    separator.liquid = 3;
    separator.water = 4;
    Splitter splitter;
    splitter.table = &table_;
    splitter.inlet = 1;
    splitter.outlet1 = 2;
    splitter.outlet2 = 3;
    splitter.mode = splitter_mode::kAlfa;
    splitter.fraction = 0.25;
    Compressor compressor;
    compressor.table = &table_;
    compressor.inlet = 1;
    compressor.outlet = 2;
    compressor.eta_s = 0.75;

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::function<void()> calc;
        const char* warning;
    } cases[] = {
        {"valve to 0 bar",
         [&] {
             valve.control_mode = valve_control::kOutletPressure;
             valve.outlet_pressure = 0.0;
             valve.Calc();
         },
         "Valve on stream 1: outlet pressure 0 bar"},
        {"valve to a pressure that is no number",
         [&] { valve.outlet_pressure = nan; valve.Calc(); }, "Valve on stream 1: outlet pressure nan bar"},
        {"valve drop beyond the inlet pressure",
         [&] { valve.control_mode = valve_control::kPressureDrop; valve.pressure_drop = 60.0; valve.Calc(); },
         "Valve on stream 1: outlet pressure -10 bar"},
        {"separator at 0 bar", [&] { separator.pressure_set = 1; separator.set_pressure = 0.0; separator.Calc(); },
         "Separator on stream 1: separator pressure 0 bar"},
        {"separator drop beyond the inlet pressure",
         [&] { separator.pressure_set = 0; separator.pressure_drop = 50.0; separator.Calc(); },
         "Separator on stream 1: separator pressure 0 bar"},
        {"splitter drop beyond the inlet pressure", [&] { splitter.pressure_drop = 55.0; splitter.Calc(); },
         "Splitter on stream 1: outlet pressure -5 bar"},
        {"simple compressor to -1 bar", [&] { compressor.P_set = -1.0; compressor.CalcSimple(); },
         "Compressor on stream 1: set outlet pressure -1 bar"},
    };
    for (const auto& c : cases) {
        const Stream in = Flashed(50.0, 300.0);
        Put(in, 1);
        for (int n = 2; n <= 4; ++n) Put(Stream{}, n);
        const long before = RefusedStateCount();
        ::orv::test::CaptureStdout out;
        c.calc();
        EXPECT_EQ(RefusedStateCount(), before + 1) << c.what;
        EXPECT_NE(out.text().find(std::string(" WARNING: ") + c.warning), std::string::npos) << c.what << out.text();
        // The outlets together hold the inlet's material at its pressure.
        ComponentFlows total{};
        for (int n = 2; n <= 4; ++n) {
            const Stream o = Row(n);
            for (int i = 0; i < kComponentCount; ++i) total[i] += o.flows[i];
            if (o.TotalFlow() > 0.0) {
                EXPECT_EQ(o.pressure, 50.0) << c.what << " outlet " << n;
            }
        }
        ExpectFlowsNear(total, in.flows, 1e-12, c.what);
    }

    // A positive pressure is no refusal.
    Put(Flashed(50.0, 300.0), 1);
    const long before = RefusedStateCount();
    valve.control_mode = valve_control::kOutletPressure;
    valve.outlet_pressure = 0.5;
    valve.Calc();
    EXPECT_EQ(RefusedStateCount(), before);
    EXPECT_EQ(Row(2).pressure, 0.5);
}

} // namespace
} // namespace orv::flowsheet::test
