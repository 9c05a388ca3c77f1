#include "flowsheet/units/mixer.hpp"

#include <algorithm>
#include <cmath>

#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

namespace {

// An inlet whose flow is at most this share of the other's (in magnitude)
// is taken as empty: what it carries lies far below what a plant's balances
// judge (1e-9 of its feed). An inlet of a plant fed little is mixed in as
// any other.
constexpr double kNoFlowShare = 1e-12;
// Start value of the flash temperature.
constexpr double kStartTemperature_K = 220.0;

} // namespace

void Mixer::Calc() { CalcStreams(UnitTable(table, "Mixer"), inlet1, inlet2, outlet, mode); }

void Mixer::CalcStreams(StreamTable& t, int in1, int in2, int out, int flash_mode) {
    package.SetMethod(t);
    Stream& a = inlet1_record;
    Stream& b = inlet2_record;
    a.Load(t, in1);
    b.Load(t, in2);

    const double flow_a = a.TotalFlow();
    const double flow_b = b.TotalFlow();
    const Stream* pass = nullptr;
    if (std::fabs(flow_a) <= kNoFlowShare * std::fabs(flow_b)) {
        pass = &b;
    } else if (std::fabs(flow_b) <= kNoFlowShare * std::fabs(flow_a)) {
        pass = &a;
    } else if (!a.PressureKnown()) {
        pass = &b;
    } else if (!b.PressureKnown()) {
        pass = &a;
    }
    if (pass != nullptr) {
        outlet_record = *pass;
        outlet_record.Store(t, out);
        return;
    }

    Stream mixed;
    const double total = flow_a + flow_b;
    if (a.enthalpy_known == 1 && b.enthalpy_known == 1 && total != 0.0) {
        mixed.enthalpy = (flow_b * b.enthalpy + flow_a * a.enthalpy) / total;
        mixed.enthalpy_known = 1;
    }
    AddFlows(a, b, &mixed);
    mixed.pressure = std::min(a.pressure, b.pressure);
    mixed.pressure_known = 1;
    mixed.phase = kMixed;

    if (flash_mode == flash_option::kTemperature && mixed.enthalpy_known == 1) {
        mixed.phase_known = 1;
        mixed.temperature_known = 1;
        mixed.temperature = kStartTemperature_K;
        // Pass mode 4 leaves the outlet as the calculator found it: the
        // mixed stream without a flash.
        outlet_record = mixed;
        outlet_record.phase_known = 0;
        outlet_record.temperature_known = 0;
        outlet_record.temperature = 0.0;
        package.Calc(mixed, 2, &outlet_record);
    } else {
        outlet_record = mixed;
    }
    if (package.method != pass_mode::kRefit) outlet_record.Store(t, out);
}

void CalculateMixer(Flowsheet&, UnitEntry& unit, int&) { UnitObject(unit, unit.mixer).Calc(); }

} // namespace orv::flowsheet
