#include "flowsheet/units/counter_exchanger.hpp"

#include <cmath>
#include <iostream>

#include "properties/stream_table.hpp"
#include "flowsheet/units/outlet_flash.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

bool DrivingForcesSuffice(double t1in, double t2in, double t1out, double t2out) {
    if (t1in > t2in) return !(t2in + kMinimumApproach_K > t1out || t1in - kMinimumApproach_K < t2out);
    return !(t1in + kMinimumApproach_K > t2out || t2in - kMinimumApproach_K < t1out);
}

double LogMeanUA(double duty, double a, double b) {
    // Opposite signs have no logarithmic mean; a zero difference would need
    // an infinite area, which is no useful figure either.
    if (!(a * b > 0.0)) return 0.0;
    if (a == b) return duty / a;
    return duty * std::log1p((a - b) / b) / (a - b);
}

// --- Both exchangers ------------------------------------------------------

void ExchangerSides::LoadInlets(StreamTable& t, int i1, int i2) {
    package1.SetMethod(t);
    package2.SetMethod(t);
    side1_inlet.Load(t, i1);
    side2_inlet.Load(t, i2);
    side1_flash_failed = false;
    side2_flash_failed = false;
}

bool ExchangerSides::CalcSideOne(const char* kind, StreamTable& t, int o1) {
    const Stream working = AtPressureAndTemperature(side1_inlet, side1_inlet.pressure - side1_drop, set_temperature);
    // A refit leaves the outlet of the last pass, from which side 2 is then
    // refitted.
    side1_flash_failed = FlashOutlet(package1, working, 1, &side1_outlet, side1_inlet, kind, name,
                                     "the inlets pass through unchanged");
    if (side1_flash_failed) return false;
    if (package1.method != pass_mode::kRefit) side1_outlet.Store(t, o1);
    return true;
}

void ExchangerSides::CalcSideTwo(const char* kind, StreamTable& t, int o2, bool flash) {
    const double m1 = side1_inlet.TotalFlow();
    const double m2 = side2_inlet.TotalFlow();
    const double h2out =
        std::fabs(m2) > 0.0 ? (m1 * side1_inlet.enthalpy + m2 * side2_inlet.enthalpy - m1 * side1_outlet.enthalpy) / m2
                            : 0.0;

    Stream working = side2_inlet;
    working.pressure = side2_inlet.pressure - side2_drop;
    working.enthalpy = h2out;
    working.enthalpy_known = 1;
    Stream unflashed = working;
    unflashed.phase_known = 0;
    unflashed.temperature_known = 0;
    if (flash && working.PressureKnown()) {
        working.phase_known = 1;
        working.temperature_known = 1;
        side2_flash_failed = FlashOutlet(package2, working, 2, &side2_outlet, unflashed, kind, name,
                                         "side 2 leaves unflashed with the balanced enthalpy");
    } else {
        side2_outlet = unflashed;
    }
    if (package2.method != pass_mode::kRefit) side2_outlet.Store(t, o2);
}

void ExchangerSides::Rate(bool counter_current) {
    const double t1in = side1_inlet.temperature;
    const double t2in = side2_inlet.temperature;
    const double t1out = side1_outlet.temperature;
    const double t2out = side2_outlet.temperature;
    duty = side1_inlet.TotalFlow() * std::fabs(side1_outlet.enthalpy - side1_inlet.enthalpy) / 3.6;
    UA = 0.0;
    if (side2_flash_failed) return;
    if (!DrivingForcesSuffice(t1in, t2in, t1out, t2out)) std::cout << kDrivingForceWarning;
    const bool side1_hotter = t1in > t2in;
    double a = 0.0, b = 0.0;
    if (counter_current) {
        a = side1_hotter ? t1out - t2in : t2out - t1in;
        b = side1_hotter ? t1in - t2out : t2in - t1out;
    } else {
        a = side1_hotter ? t1out - t2out : t2out - t1out;
        b = side1_hotter ? t1in - t2in : t2in - t1in;
    }
    UA = LogMeanUA(duty, a, b);
}

void ExchangerSides::PassInletsThrough(StreamTable& t, int o1, int o2) {
    side1_inlet.Store(t, o1);
    side2_inlet.Store(t, o2);
    duty = 0.0;
    UA = 0.0;
}

// --- Counter-current exchanger --------------------------------------------

void CounterExchanger::Calc() {
    CalcStreams(UnitTable(table, "CounterExchanger"), in1, in2, out1, out2, option, sequence);
}

void CounterExchanger::CalcStreams(StreamTable& t, int i1, int i2, int o1, int o2, int opt, int seq) {
    LoadInlets(t, i1, i2);
    if (!side1_inlet.PressureKnown()) {
        PassInletsThrough(t, o1, o2);
        return;
    }

    if (seq == exchanger_sequence::kSecond) side1_outlet.Load(t, o1);
    if (seq == exchanger_sequence::kFirst || seq == exchanger_sequence::kFull) {
        if (!CalcSideOne("CounterExchanger", t, o1)) {
            // No side may take up heat the other did not give off.
            if (seq == exchanger_sequence::kFull) {
                PassInletsThrough(t, o1, o2);
            } else {
                side1_inlet.Store(t, o1);
            }
            return;
        }
    }
    if (seq == exchanger_sequence::kFirst) return;

    CalcSideTwo("CounterExchanger", t, o2, opt == flash_option::kTemperature);
    Rate(/*counter_current=*/true);
}

void CounterExchanger::Print(const char*) const {}

void CalculateCounterExchanger(Flowsheet&, UnitEntry& unit, int&) {
    CounterExchanger& x = UnitObject(unit, unit.counter_exchanger);
    x.name = unit.name;
    if (x.sequence != exchanger_sequence::kSecond && !(x.set_temperature > 0.0)) {
        RefuseUnit("CounterExchanger", unit.name,
                   CFormat("side-1 outlet temperature %g K is not above 0 (no SetCounterExchangerControl)",
                           x.set_temperature));
    }
    x.Calc();
}

} // namespace orv::flowsheet
