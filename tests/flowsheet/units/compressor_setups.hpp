// Set-ups of the compressors on curves that several unit tests share: the
// column-dialect compressor's design curve and a recycle-compressor train.
#pragma once

#include "flowsheet/units/recomp_compressor.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet::test {

// Design curve (n = 5): shut-off head 60000 J/kg; points 1 to 3 at 1000,
// 2000 and 3000 m3/h with 55000, 45000 and 30000 J/kg and efficiencies 0.70,
// 0.80 and 0.75; zero head at 4000 m3/h. Design speed 9000 rpm, surge head
// 50000 J/kg.
inline void SetDesignCurve(ReCompCompressor& c) {
    c.flow_count = c.head_count = c.efficiency_count = 5;
    c.flow_curve = {0, 1000, 2000, 3000, 4000};
    c.head_curve = {60000, 55000, 45000, 30000, 0};
    c.efficiency_curve = {0, 0.70, 0.80, 0.75, 0};
    c.design_speed = 9000.0;
    c.surge_head = 50000.0;
    c.LoadCurves();
}

// A train on streams 1 (inlet), 2 (gas), 3 (liquid), 4 (water) with curves
// of seven values at 9000 rpm.
inline void ConfigureTrain(ReCompTrain& t, StreamTable& table) {
    t.outer = &table;
    t.inlet = 1;
    t.gas_outlet = 2;
    t.liquid_outlet = 3;
    t.water_outlet = 4;
    const double flows[7] = {0, 400, 600, 800, 1000, 1200, 1600};
    const double heads[7] = {70000, 66000, 62000, 56000, 48000, 38000, 0};
    const double efficiencies[7] = {0, 0.70, 0.76, 0.78, 0.76, 0.70, 0};
    for (int i = 0; i < 7; ++i) {
        t.flow_curve[i] = flows[i];
        t.head_curve[i] = heads[i];
        t.efficiency_curve[i] = efficiencies[i];
    }
    t.flow_count = t.head_count = t.efficiency_count = 7;
    t.design_speed = 9000.0;
    t.speed = 9000.0;
    t.outlet_pressure = 28.0;
    t.design_speed_given = t.speed_given = t.outlet_pressure_given = true;
    t.surge_head = 62000.0;
    t.surge_control_head = 56000.0;
    t.cooler.set_temperature = 300.0;
    t.valve.pressure_drop = 1.0;
}

} // namespace orv::flowsheet::test
