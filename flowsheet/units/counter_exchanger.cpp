#include "flowsheet/units/counter_exchanger.hpp"

#include <cmath>

#include "common/cformat.hpp"
#include "common/constants.hpp"
#include "common/status_codes.hpp"
#include "properties/stream_table.hpp"
#include "flowsheet/units/outlet_flash.hpp"
#include "flowsheet/units/unit_findings.hpp"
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
    side2_found_temperature = std::nan("");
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
        const bool flashes =
            package2.method == pass_mode::kRigorous || package2.method == pass_mode::kResponseSurface;
        if (working.PressureKnown() && flashes) {
            working.phase_known = 1;
            working.temperature_known = 1;
            Stream found = working;
            package2.Calc(working, 2, &found);
            if (found.phase_known == 1) side2_found_temperature = found.temperature;
        }
    }
    if (package2.method != pass_mode::kRefit) side2_outlet.Store(t, o2);
}

double ExchangerSides::Side2OutletTemperature() const {
    return side2_outlet.temperature_known == 1 ? side2_outlet.temperature : side2_found_temperature;
}

void ExchangerSides::Rate(bool counter_current) {
    const double t1in = side1_inlet.temperature;
    const double t2in = side2_inlet.temperature;
    const double t1out = side1_outlet.temperature;
    const double t2out = Side2OutletTemperature();
    duty = side1_inlet.TotalFlow() * std::fabs(side1_outlet.enthalpy - side1_inlet.enthalpy) / 3.6;
    UA = 0.0;
    // Temperatures of this pass only where both sides were flashed.
    const bool flashed = package1.method == pass_mode::kRigorous || package1.method == pass_mode::kResponseSurface;
    const bool impossible = flashed && JudgeTemperatures(counter_current);
    // Side 2 without an outlet temperature (a failed flash, or left
    // unflashed and not found) has no end differences.
    if (side2_flash_failed || std::isnan(t2out)) return;
    if (flashed && !impossible && !DrivingForcesSuffice(t1in, t2in, t1out, t2out)) {
        NoteFinding(0, CFormat("Det kan være problemer med drivende krefter i %s %s: %s",
                               counter_current ? "motstrømsvarmeveksleren" : "medstrømsvarmeveksleren", name.c_str(),
                               Temperatures("inn", "ut").c_str()));
    }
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

bool ExchangerSides::JudgeTemperatures(bool counter_current) const {
    const double given_off = side1_inlet.enthalpy - side1_outlet.enthalpy;
    if (given_off == 0.0) return false;  // nothing exchanged
    // The side that gives heat off and the side that takes it up; a
    // temperature that is not known is NaN, and no comparison with it holds.
    const bool side1_gives = given_off > 0.0;
    const auto known = [](const Stream& s) { return s.temperature_known == 1 ? s.temperature : std::nan(""); };
    const double side2_out = Side2OutletTemperature();
    const double give_in = known(side1_gives ? side1_inlet : side2_inlet);
    const double give_out = side1_gives ? known(side1_outlet) : side2_out;
    const double take_in = known(side1_gives ? side2_inlet : side1_inlet);
    const double take_out = side1_gives ? side2_out : known(side1_outlet);
    // a is colder than b beyond a pinch.
    const auto colder = [](double a, double b) { return a < b - kCrossTolerance_K; };
    const char* what = nullptr;
    if (colder(give_in, take_in)) {
        what = "moves heat from its colder side to its hotter side";
    } else if (colder(give_out, take_in)) {
        what = "has temperatures that cross: its hot side leaves colder than its cold side enters";
    } else if (counter_current && colder(give_in, take_out)) {
        what = "has temperatures that cross: its cold side leaves hotter than its hot side enters";
    } else if (!counter_current && colder(give_out, take_out)) {
        what = "has temperatures that cross: its hot side leaves colder than its cold side leaves";
    }
    if (what == nullptr) return false;
    NoteFinding(status::kImpossibleOperation,
                UnitLabel(counter_current ? "Counter-current exchanger" : "Co-current exchanger", name) + " " + what +
                    ": " + Temperatures("in", "out") + "; give " +
                    (counter_current ? "SetCounterExchangerControl" : "it") +
                    " a side-1 outlet temperature that side 2 allows");
    return true;
}

std::string ExchangerSides::Temperatures(const char* in_word, const char* out_word) const {
    const auto celsius = [](double T_K) {
        return std::isnan(T_K) ? std::string("?") : CFormat("%.2f C", T_K - kZeroCelsius_K);
    };
    const auto known = [](const Stream& s) { return s.temperature_known == 1 ? s.temperature : std::nan(""); };
    const bool found = side2_outlet.temperature_known != 1 && !std::isnan(side2_found_temperature);
    return CFormat("side 1 %s %s, %s %s; side 2 %s %s, %s %s%s", in_word, celsius(known(side1_inlet)).c_str(),
                   out_word, celsius(known(side1_outlet)).c_str(), in_word, celsius(known(side2_inlet)).c_str(),
                   out_word, celsius(Side2OutletTemperature()).c_str(),
                   found ? " (found for this check; NOT_TEMPERATURE leaves the outlet's temperature unknown)" : "");
}

void ExchangerSides::PassInletsThrough(StreamTable& t, int o1, int o2) {
    side1_inlet.Store(t, o1);
    side2_inlet.Store(t, o2);
    duty = 0.0;
    UA = 0.0;
}

bool ExchangerSides::ExchangeNothing(const char* label, StreamTable& t, int o1, int o2, bool both_sides) {
    const bool side1_empty = NegligibleFlow(side1_inlet.TotalFlow());
    const bool side2_empty = NegligibleFlow(side2_inlet.TotalFlow());
    if (!side1_empty && !side2_empty) return false;
    const std::string unit = UnitLabel(label, name);
    const auto celsius = [](const Stream& s) {
        return s.temperature_known == 1 ? CFormat("%.2f C", s.temperature - kZeroCelsius_K) : std::string("?");
    };
    // Side 1 set to its own inlet temperature gives nothing off.
    const bool side1_unchanged = side1_inlet.temperature_known == 1 &&
                                 std::fabs(set_temperature - side1_inlet.temperature) <= kCrossTolerance_K;
    if (side2_empty && !side1_empty && !side1_unchanged) {
        NoteFinding(status::kImpossibleOperation,
                    CFormat("%s: side 2 (%s) carries no flow, so the heat that brings side 1 (%s, %.6g ton/h at %s) "
                            "to its set outlet temperature %.2f C has nowhere to go; it exchanges nothing and passes "
                            "both sides on unchanged: give side 2 a stream that carries flow, or take the exchanger "
                            "out",
                            unit.c_str(), side2_stream.c_str(), side1_stream.c_str(), side1_inlet.TotalFlow(),
                            celsius(side1_inlet).c_str(), set_temperature - kZeroCelsius_K));
    } else if (side1_empty) {
        NoteFinding(0, CFormat("%s exchanges nothing: side 1 (%s) carries no flow, and side 2 (%s) passes on unchanged",
                               unit.c_str(), side1_stream.c_str(), side2_stream.c_str()));
    }
    if (both_sides) {
        PassInletsThrough(t, o1, o2);
        // Side 1's little flow, too little to flash, leaves at its set
        // temperature.
        if (side1_empty && side1_inlet.PressureKnown()) {
            side1_outlet = NegligibleOutlet(package1, side1_inlet, side1_inlet.pressure - side1_drop, set_temperature);
            side1_outlet.Store(t, o1);
        }
    } else {
        side2_inlet.Store(t, o2);
        duty = 0.0;
        UA = 0.0;
    }
    return true;
}

std::string ExchangerStreamLabel(const Flowsheet& fs, int n) {
    const std::string& named = n >= 0 && n < Flowsheet::kStreamNameEntries ? fs.StreamName(n) : std::string();
    return named.find_first_not_of(' ') == std::string::npos ? CFormat("stream %d", n) : named;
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

    if (seq != exchanger_sequence::kFirst &&
        ExchangeNothing("Counter-current exchanger", t, o1, o2, seq == exchanger_sequence::kFull)) {
        return;
    }
    if (seq == exchanger_sequence::kSecond) side1_outlet.Load(t, o1);
    if (seq == exchanger_sequence::kFirst || seq == exchanger_sequence::kFull) {
        // A set temperature far outside the equation of state's range is
        // named and not flashed, as a failed flash is not.
        if (OutsideEosTemperature(UnitLabel("Counter-current exchanger", name) + ": side-1 outlet temperature",
                                  set_temperature, "SetCounterExchangerControl takes degrees C") ||
            !CalcSideOne("CounterExchanger", t, o1)) {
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

void CalculateCounterExchanger(Flowsheet& fs, UnitEntry& unit, int&) {
    CounterExchanger& x = UnitObject(unit, unit.counter_exchanger);
    x.name = unit.name;
    x.side1_stream = ExchangerStreamLabel(fs, x.in1);
    x.side2_stream = ExchangerStreamLabel(fs, x.in2);
    if (x.sequence != exchanger_sequence::kSecond && !(x.set_temperature > 0.0)) {
        RefuseUnit("CounterExchanger", unit.name,
                   CFormat("side-1 outlet temperature %g K is not above 0 (no SetCounterExchangerControl)",
                           x.set_temperature));
    }
    x.Calc();
}

} // namespace orv::flowsheet
