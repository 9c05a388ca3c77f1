/*
 * Computes a column compressor's outlet from a speed-scaled performance curve. It works either at
 * a given speed, with whatever recycle the curve's flow implies, or at a given recycle fraction,
 * searching the speed that passes the suction flow. CalcStreams checks and loads the inlet and
 * picks the mode. After the iteration it derives power, surge and recycle results and flashes the
 * outlet; findings that stop the machine pass the inlet on unchanged. Both modes iterate the
 * discharge temperature through EvaluateHead, which shares suction properties, efficiency, head,
 * speed and scaled curves through members. Probes for the findings work on copies so that this
 * state stays untouched.
 */
#include "flowsheet/units/recomp_compressor.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "common/cformat.hpp"
#include "common/constants.hpp"
#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "common/text_width.hpp"
#include "flowsheet/units/machine_balance.hpp"
#include "flowsheet/units/refused_state.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {

const char* to_string(ReCompStatus status) {
    switch (status) {
    case ReCompStatus::kCalculated: return "calculated";
    case ReCompStatus::kPassedThrough: return "inlet passed through";
    case ReCompStatus::kSecantLimit: return "speed secant at its step limit";
    case ReCompStatus::kSecantFlat: return "speed secant without a step";
    case ReCompStatus::kHeadLimit: return "head repetition at its limit";
    case ReCompStatus::kEfficiencyLimit: return "efficiency loop at its limit";
    case ReCompStatus::kRefusedInlet: return "inlet holds liquid, inlet passed through";
    case ReCompStatus::kImpossibleEfficiency: return "efficiency above 1, inlet passed through";
    case ReCompStatus::kUnsettled: return "no operating point, inlet passed through";
    case ReCompStatus::kOutsideEosRange: return "outlet outside the equation of state's range, inlet passed through";
    case ReCompStatus::kLowersPressure: return "outlet pressure below the inlet's, inlet passed through";
    }
    // Reached only for a value outside the listed enumerators, such as an integer cast to the
    // enum.
    return "?";
}

void ReCompCompressor::Warn(ReCompStatus what, const char* text) {
    // The status is kept but nothing stops here; each caller breaks out of its own loop after
    // warning.
    status = what;
    std::cout << CFormat("\n WARNING: column compressor %s: %s; the last values stand.\n", name.c_str(), text);
}

void ReCompCompressor::NotePass(bool first, double Ts_K, double flow_tph) {
    // A first pass empties the window, so passes of an earlier loop never enter the spread.
    if (first) recent_count_ = 0;
    // The window is a ring of kSpreadPasses slots. Pass j, counted from 1, lands in slot (j - 1)
    // mod kSpreadPasses and overwrites the oldest entry once the ring is full.
    recent_[static_cast<std::size_t>(recent_count_ % kSpreadPasses)] = {Ts_K, flow_tph};
    ++recent_count_;
    const int n = std::min(recent_count_, kSpreadPasses);
    // Starting from this pass's values and folding in the n filled slots, which include it, gives
    // the range over at most the last kSpreadPasses passes.
    spread = {Ts_K, Ts_K, flow_tph, flow_tph};
    for (int i = 0; i < n; ++i) {
        const auto& [T, flow] = recent_[static_cast<std::size_t>(i)];
        spread.suction_min_K = std::min(spread.suction_min_K, T);
        spread.suction_max_K = std::max(spread.suction_max_K, T);
        spread.flow_min = std::min(spread.flow_min, flow);
        spread.flow_max = std::max(spread.flow_max, flow);
    }
}

bool ReCompCompressor::GoesOn(IterationWatch& watch, double pass_change) {
    // The watch judges this change; the course text is kept for the unsettled-loop findings.
    course = watch.Take(pass_change);
    course_text = DescribeCourse(watch, course, "K");
    return course == IterationCourse::kGoing;
}

void ReCompCompressor::Calc() { CalcStreams(UnitTable(table, "ReCompCompressor"), inlet, outlet); }

// --- Curves ---------------------------------------------------------------

void ReCompCompressor::LoadCurves() {
    // In the curve layout, element 0 of the head curve is the shut-off head and element n - 1 of
    // the flow curve is the flow at zero head. Elements 1 to m = n - 2 are the points between.
    // With flow_count 5, m is 3 and the zero-head flow is flow_curve[4]. The dispatch refuses
    // fewer than 3 values, so m is at least 1.
    const int n = std::clamp(flow_count, 0, kCurveCapacity);
    m = n - 2;
    shut_off_head = head_curve[0];
    zero_head_flow = n > 0 ? flow_curve[static_cast<std::size_t>(n - 1)] : 0.0;
    efficiencies = efficiency_curve;
    // Until the first scaling the working curve is the design curve.
    scaled_flows = flow_curve;
    scaled_heads = head_curve;
    scaled_shut_off_head = shut_off_head;
    scaled_zero_head_flow = zero_head_flow;
    scaled_surge_head = surge_head;
}

void ReCompCompressor::ScaleCurves() {
    // The scaling sets flow in proportion to speed and head in proportion to its square. At a =
    // 1.1, each flow grows by 1.1 and each head by 1.21.
    const double a = speed / design_speed;
    // Only points 1 to m are scaled. The shut-off head and zero-head flow have their own scaled
    // members, which FlowAtHead reads in place of the end elements.
    for (int i = 1; i <= m; ++i) {
        scaled_flows[i] = a * flow_curve[i];
        scaled_heads[i] = a * a * head_curve[i];
    }
    scaled_shut_off_head = a * a * shut_off_head;
    scaled_zero_head_flow = a * zero_head_flow;
    scaled_surge_head = a * a * surge_head;
    // The surge flow follows the surge head on the scaled curve, so it changes with every new
    // speed.
    surge_flow = FlowAtHead(scaled_surge_head);
}

double ReCompCompressor::FlowAtHead(double h) const {
    // Heads fall from point 1 to point m as flows rise, and each branch interpolates linearly
    // between neighbours.
    const Curve& H = scaled_heads;
    const Curve& F = scaled_flows;
    // Below the last point: towards the flow at zero head.
    if (h <= H[m]) {
        // The flow runs from F[m] at H[m] to the zero-head flow at head 0. With H[m] = 100 and h =
        // 25, w is 0.75, giving F[m] + 0.75 (zero-head flow - F[m]).
        const double w = H[m] != 0.0 ? (H[m] - h) / H[m] : 0.0;
        return F[m] + w * (scaled_zero_head_flow - F[m]);
    }
    // Above the first point: from zero flow at the shut-off head.
    if (h >= H[1]) {
        // The flow runs from F[1] at H[1] down to zero flow at the shut-off head. A head above the
        // shut-off head makes w, and so the flow, negative.
        const double w = scaled_shut_off_head != H[1] ? (scaled_shut_off_head - h) / (scaled_shut_off_head - H[1]) : 0.0;
        return w * F[1];
    }
    for (int i = 1; i < m; ++i) {
        // Segment i spans H[i+1] at its low end to H[i] at its high end, and w is the share of the
        // way up to H[i].
        if (H[i + 1] <= h && h <= H[i]) {
            const double w = H[i] != H[i + 1] ? (h - H[i + 1]) / (H[i] - H[i + 1]) : 0.0;
            return F[i + 1] + w * (F[i] - F[i + 1]);
        }
    }
    return F[m];  // heads that do not fall along the curve: its last point
}

double ReCompCompressor::EfficiencyAtFlow(double q) const {
    const Curve& F = scaled_flows;
    // A flow at or below point 1 takes its efficiency, and one at or above point m takes that of
    // m. Between them the efficiency is interpolated on the rising flows.
    double eta = efficiencies[m];
    if (q <= F[1]) {
        eta = efficiencies[1];
    } else if (q < F[m]) {
        for (int i = 1; i < m; ++i) {
            if (F[i] <= q && q <= F[i + 1]) {
                const double w = F[i + 1] != F[i] ? (q - F[i]) / (F[i + 1] - F[i]) : 0.0;
                eta = efficiencies[i] + w * (efficiencies[i + 1] - efficiencies[i]);
                break;
            }
        }
    }
    // Every efficiency read is multiplied by efficiency_factor, so the factor scales the whole
    // curve.
    return eta * efficiency_factor;
}

void ReCompCompressor::SpeedForFlow(double h, double q) {
    // Each probe sets the member speed and rescales the curves, so the object holds whatever speed
    // was probed last.
    const auto flow_at_speed = [&](double s) {
        speed = s;
        ScaleCurves();
        return FlowAtHead(h);
    };
    const double s0 = speed;
    const double f0 = flow_at_speed(s0);
    // A fixed speed step of 0.1 gives the secant its first slope.
    const double s1 = s0 + 0.1;
    const double f1 = flow_at_speed(s1);
    // With no slope there is no secant step, so the curves are rescaled back to the starting speed
    // before the warning.
    if (f1 == f0 || !std::isfinite(f1 - f0)) {
        flow_at_speed(s0);
        Warn(ReCompStatus::kSecantFlat, "the speed does not move the flow at this head");
        return;
    }
    double older_s = s0, older_f = f0;
    // The first secant step aims at flow q by linear extrapolation through the two probes.
    double newer_s = s0 + (s1 - s0) * (q - f0) / (f1 - f0);
    double newer_f = flow_at_speed(newer_s);
    // The step to newer_s above is the first; each pass below makes one more.
    for (int steps = 1;; ++steps) {
        // The search ends when the last two flows differ by at most 1e-4 of the older one, not
        // when the flow reaches q. A zero older flow also ends it, since the ratio cannot be
        // formed.
        if (older_f == 0.0 || std::fabs((newer_f - older_f) / older_f) <= 1e-4) break;
        if (steps >= kSecantSteps) {
            Warn(ReCompStatus::kSecantLimit, "the speed secant reached its 100 steps");
            break;
        }
        const double s = older_s + (newer_s - older_s) * (q - older_f) / (newer_f - older_f);
        if (!std::isfinite(s)) {
            Warn(ReCompStatus::kSecantFlat, "the speed secant's step is no number");
            break;
        }
        older_s = newer_s;
        older_f = newer_f;
        newer_s = s;
        newer_f = flow_at_speed(s);
    }
    // Leaves speed and scaled curves at newer_s on every way out of the loop.
    flow_at_speed(newer_s);
}

// --- Properties -------------------------------------------------------------

void ReCompCompressor::EvaluateSuction(const Stream& s) {
    // A separate calculator leaves `package`, which the discharge evaluations use, in its own
    // state.
    properties::PropertyPackage call;  // a calculator made for the call
    call.SetMethod(package.method);
    call.SetState(s);
    call.heat_capacity.Calc(call.state, 1, 1);
    call.isochoric_heat_capacity.Calc(call.state, 1, 1);
    call.density.Calc(call.state, 1, 5);
    Cp1 = call.heat_capacity.result.value;
    Cv1 = call.isochoric_heat_capacity.result.value;
    density = call.density.result.value;
    // The density model also yields the compressibility Z1 used in the head formula.
    Z1 = call.density.compressibility;
    molar_mass = call.mean_molar_mass;
}

void ReCompCompressor::EvaluateDischarge(const Stream& s, double T) {
    package.SetState(s);
    package.state.P_bar = outlet_pressure;
    package.state.T_K = T;
    package.heat_capacity.Calc(package.state, 1, 1);
    package.isochoric_heat_capacity.Calc(package.state, 1, 1);
    package.density.Calc(package.state, 1, 5);
    Cp2 = package.heat_capacity.result.value;
    Cv2 = package.isochoric_heat_capacity.result.value;
    Z2 = package.density.compressibility;
}

void ReCompCompressor::ToDischarge(Stream& s, double T) {
    package.SetState(s);
    package.state.P_bar = outlet_pressure;
    package.state.T_K = T;
    package.enthalpy.Calc(package.state, 1, 1);
    // The stream's pressure is left as it is; both callers set it to the outlet pressure before
    // calling.
    s.temperature = T;
    s.temperature_known = 1;
    s.enthalpy = package.enthalpy.result.value;
    s.enthalpy_known = 1;
}

double ReCompCompressor::DischargeTemperature(const Stream& s, double h_kJkg, double T_start) {
    Stream vapour = s;
    // The search treats the stream as vapour, whatever phase it carried.
    vapour.phase = kVapor;
    return TemperatureOfEnthalpy(package, vapour, outlet_pressure, h_kJkg, T_start);
}

double ReCompCompressor::HeadFormula() const {
    const double r = outlet_pressure / inlet_pressure;
    const double Z = 0.5 * (Z1 + Z2);
    // The expression equals Z R T_s (r^e - 1) / (e M) times 1000, with e = (k - 1) / (k eta),
    // since eta k / (k - 1) = 1 / e. Z is the mean of the suction and discharge compressibilities.
    return (std::pow(r, (k - 1.0) / (k * efficiency)) - 1.0) * efficiency * suction_temperature * kGasConstant *
           1000.0 * Z * k / ((k - 1.0) * molar_mass);
}

void ReCompCompressor::EvaluateHead(const Stream& s, double T2) {
    ++evaluations;
    suction_temperature = s.temperature;
    mass_flow_kgh = s.TotalFlow() * 1000.0;
    // While no recycle mixes in, the suction is the inlet: its properties
    // are evaluated once per calculation and kept.
    if (recycle_active == 1 || !suction_kept_) {
        EvaluateSuction(s);
        // The first evaluation of each calculation fills the cache even with a recycle active;
        // CalcStreams clears suction_kept_.
        if (!suction_kept_) {
            kept_[0] = Cp1, kept_[1] = Cv1, kept_[2] = Z1, kept_[3] = density, kept_[4] = molar_mass;
            suction_kept_ = true;
        }
    } else {
        Cp1 = kept_[0], Cv1 = kept_[1], Z1 = kept_[2], density = kept_[3], molar_mass = kept_[4];
    }
    EvaluateDischarge(s, T2);
    // k is the mean of the suction and discharge heat-capacity ratios.
    k = 0.5 * (Cp1 / Cv1 + Cp2 / Cv2);
    // A mass flow in kg/h over a density in kg/m3 gives the m3/h at which the efficiency curve is
    // read.
    volume_flow = mass_flow_kgh / density;
    efficiency = EfficiencyAtFlow(volume_flow);
    head = HeadFormula();
    // At a given speed the head stands as computed; only the recycle-fraction mode searches the
    // speed.
    if (control_code != kRecycleControl) return;

    // The speed that passes the flow at this head, and the head at the
    // efficiency there, until the head settles.
    SpeedForFlow(head, volume_flow);
    efficiency = EfficiencyAtFlow(volume_flow);
    // Head, speed and efficiency depend on one another. Each repetition recomputes the head at the
    // latest efficiency, finds the speed passing the volume flow at that head, and rereads the
    // efficiency. It stops once the head moves by at most 0.1 or after kHeadRepetitions passes.
    for (int repetition = 0;; ++repetition) {
        const double previous = head;
        head = HeadFormula();
        SpeedForFlow(head, volume_flow);
        efficiency = EfficiencyAtFlow(volume_flow);
        if (std::fabs(head - previous) <= 0.1) break;
        if (repetition + 1 >= kHeadRepetitions) {
            Warn(ReCompStatus::kHeadLimit, "the head repetition reached its 50 passes");
            break;
        }
    }
}

Stream ReCompCompressor::MixRecycle(const Stream& in, const Stream& recycle) const {
    Stream inlet_copy = in;
    // The enthalpy is computed on a copy, so the caller's stream is not touched.
    if (inlet_copy.enthalpy_known == 0) {
        properties::PropertyPackage call;
        call.SetMethod(package.method);
        call.CalcEnthalpy(&inlet_copy);
    }
    const double a = inlet_copy.TotalFlow(), b = recycle.TotalFlow();
    Stream mixed;
    AddFlows(inlet_copy, recycle, &mixed);
    // The enthalpy is mass-weighted: 10 ton/h at 300 kJ/kg with 5 ton/h at 360 kJ/kg gives (3000 +
    // 1800) / 15 = 320 kJ/kg. With no flow the inlet's enthalpy stands.
    mixed.enthalpy = a + b > 0.0 ? (a * inlet_copy.enthalpy + b * recycle.enthalpy) / (a + b) : inlet_copy.enthalpy;
    mixed.enthalpy_known = 1;
    // The recycle joins at the inlet's pressure, and the inlet's temperature starts the flash.
    mixed.pressure = in.pressure;
    mixed.pressure_known = 1;
    mixed.temperature = in.temperature;  // the flash's start value
    mixed.temperature_known = 1;
    mixed.phase_known = 1;
    mixed.phase = kMixed;
    properties::PropertyPackage call;  // a calculator made for the call
    Stream suction;
    // The callers take the flashed suction's temperature and enthalpy for the next pass.
    call.RigFlash(mixed, 2, &suction);
    return suction;
}

// --- The two ways ---------------------------------------------------------

void ReCompCompressor::CalcGivenSpeed(const Stream& in) {
    // With the flag set, EvaluateHead evaluates the suction afresh on each call rather than using
    // the cache.
    recycle_active = 1;
    double Ts = in.temperature;
    const double r = outlet_pressure / inlet_pressure;
    Stream discharge = in;
    discharge.pressure = outlet_pressure;
    Stream suction = in;
    const double F = in.TotalFlow();

    double R = 0.0;
    // The discharge guess starts at 1.1 times the suction temperature, for example 330 K for a 300
    // K inlet.
    double T2 = 1.1 * Ts;
    double previous_T2 = T2;
    double h_suction = h_in;
    // Neither the seeds 0.5, 1.0, 0, 0 nor the history after one pass are monotone, so trend
    // damping can start only at the third pass.
    std::array<double, 4> history{0.5, 1.0, 0.0, 0.0};  // newest first
    IterationWatch watch(tolerance, iteration_limit, kSpreadPasses, kPassBudget);
    // CalcStreams set change to 10, so the loop runs at least once while the tolerance is below
    // that.
    for (bool going = change > tolerance; going;) {
        ++iterations;
        EvaluateHead(suction, T2);
        // The discharge has the suction's enthalpy plus the work per unit
        // mass; the path's exponent gives the search its start.
        T2 = DischargeTemperature(suction, h_suction + head / efficiency / 1000.0,
                                  Ts * std::pow(r, (k - 1.0) / (k * efficiency)));
        // At this speed the curve decides the volume flow at the head. Times the suction density
        // it gives the machine's mass flow, and its excess over the inlet is the recycle needed.
        volume_flow = FlowAtHead(head);
        mass_flow_kgh = volume_flow * density;
        // A curve flow of 12 ton/h against an inlet of 10 ton/h gives R_new = 2 ton/h. A negative
        // value means the curve passes less than the inlet.
        const double R_new = mass_flow_kgh / 1000.0 - F;

        // Damping by the trend of the last four recycle values.
        const auto& h = history;
        const bool monotone = (h[3] > h[2] && h[2] > h[1] && h[1] > h[0]) || (h[3] < h[2] && h[2] < h[1] && h[1] < h[0]);
        // In the first 10 passes the weight is 0.95 on a monotone trend, else 0.5 in passes 1 to 3
        // or while the change is under 2 K, else 0.25. From pass 11 it is 0.95 only while the
        // change is under 0.05 K and before pass 15. With w = 0.5 and a previous R of 0, an R_new
        // of 2 gives R = 1.
        double w = 0.25;
        if (iterations < 11) {
            if (monotone) {
                w = 0.95;
            } else if (iterations < 4 || change < 2.0) {
                w = 0.5;
            }
        } else if (change < 0.05 && iterations < 15) {
            w = 0.95;
        }
        R = w * R_new + (1.0 - w) * R;

        if (R > 0.0) {
            recycle_active = 1;
            // The recycle is the discharge at T2 carried at the damped flow; mixing it into the
            // inlet gives the next suction.
            discharge.SetTotalFlow(R);
            ToDischarge(discharge, T2);
            suction = MixRecycle(in, discharge);
            Ts = suction.temperature;
            h_suction = suction.enthalpy;
        } else {
            // The curve passes less than the inlet: no recycle; the suction
            // carries the curve's flow.
            recycle_active = 0;
            Ts = in.temperature;
            suction = in;
            suction.SetTotalFlow(F + R);
            h_suction = h_in;
        }
        history = {R, history[0], history[1], history[2]};
        // Convergence is judged on the discharge temperature from one pass to the next.
        change = std::fabs(T2 - previous_T2);
        previous_T2 = T2;
        // The spread records the curve's mass flow, not the inlet's, for the unsettled finding.
        NotePass(iterations == 1, Ts, mass_flow_kgh / 1000.0);
        going = GoesOn(watch, change);
    }
    discharge_temperature = T2;
    suction_temperature = Ts;
}

void ReCompCompressor::CalcGivenRecycle(const Stream& in) {
    recycle_active = 1;
    double Ts = in.temperature;
    const double x = recycle_fraction;
    const double F = in.TotalFlow();
    mass_flow_kgh = F * 1000.0;
    Stream recycle = in;
    Stream suction = in;
    double w = 1.0;
    if (x != 0.0) {
        // R = x F / (1 - x) makes R / (F + R) equal to x: x = 0.2 and F = 8 ton/h give R = 2 and a
        // suction of 10 ton/h.
        const double R = x * F / (1.0 - x);
        mass_flow_kgh += 1000.0 * R;
        recycle.SetTotalFlow(R);
        recycle.pressure = outlet_pressure;
        suction.SetTotalFlow(F + R);
        // w later relaxes each new discharge temperature, and above 1 it steps beyond it. At x =
        // 0.25, 1.2^1.25 is about 1.256; adding 0.25 - 0.4 gives w of about 1.106.
        if (x < 0.15) {
            w = 0.9;
        } else if (x < 0.5) {
            w = std::pow(1.0 + 0.8 * x, 1.0 + x) + x - 0.4;
        } else if (x < 0.8) {
            w = std::pow(1.0 + 2.1 * x, 1.0 + x) + x - 1.6;
        } else {
            w = 5.0;
        }
    } else {
        // No recycle: the suction is the inlet, its properties evaluated
        // once and kept.
        EvaluateSuction(suction);
        // Filling the cache here lets EvaluateHead reuse these values, since recycle_active is 0
        // below.
        kept_[0] = Cp1, kept_[1] = Cv1, kept_[2] = Z1, kept_[3] = density, kept_[4] = molar_mass;
        suction_kept_ = true;
        volume_flow = mass_flow_kgh / density;
        recycle_active = 0;
        evaluations = 1;
    }
    relaxation = w;

    // The discharge guess starts at 1.25 times the suction temperature.
    double T2 = 1.25 * Ts;
    EvaluateHead(suction, T2);
    // A previous efficiency of 0 makes the outer loop run unless the first efficiency lies within
    // 0.01 of 0.
    double previous_efficiency = 0.0;
    // The inner loop settles T2 at a fixed efficiency. EvaluateHead then rereads the efficiency,
    // and in this mode searches the speed, until the efficiency moves by at most 0.01.
    for (int pass = 0; std::fabs(previous_efficiency - efficiency) > 0.01; ++pass) {
        if (pass >= kEfficiencyPasses) {
            Warn(ReCompStatus::kEfficiencyLimit, "the efficiency loop reached its 50 passes");
            break;
        }
        previous_efficiency = efficiency;
        double inner_change = 10.0 * tolerance;
        int inner = 0;
        IterationWatch watch(tolerance, iteration_limit, kSpreadPasses, kPassBudget);
        for (bool going = true; going;) {
            ++inner;
            // What the last passes spread over, for a loop that does not
            // settle: the suction the last pass mixed.
            NotePass(inner == 1, Ts, mass_flow_kgh / 1000.0);
            const double previous_T2 = T2;
            double h_suction = h_in;
            // With a recycle, each pass remixes the recycle at the current T2, so suction
            // temperature and density follow T2.
            if (x != 0.0) {
                ToDischarge(recycle, T2);
                suction = MixRecycle(in, recycle);
                Ts = suction.temperature;
                suction_temperature = Ts;
                h_suction = suction.enthalpy;
                EvaluateSuction(suction);
                volume_flow = mass_flow_kgh / density;
            }
            EvaluateDischarge(suction, T2);
            k = 0.5 * (Cp1 / Cv1 + Cp2 / Cv2);
            // The discharge has the suction's enthalpy plus the work per unit
            // mass of the head at this exponent.
            const double T_new =
                DischargeTemperature(suction, h_suction + HeadFormula() / efficiency / 1000.0,
                                     Ts * std::pow(outlet_pressure / inlet_pressure, (k - 1.0) / (k * efficiency)));
            // With a recycle, T2 = previous + w (T_new - previous): w = 1.106 and a step from 400
            // K to 410 K give 411.06 K. Without one, T_new takes 80 % of the weight.
            T2 = x == 0.0 ? 0.8 * T_new + 0.2 * previous_T2 : w * T_new - (w - 1.0) * previous_T2;
            inner_change = std::fabs(T2 - previous_T2);
            going = GoesOn(watch, inner_change);
        }
        // The settled T2 feeds a fresh head evaluation, whose efficiency the outer test compares.
        EvaluateHead(suction, T2);
        change = inner_change;
        iterations += inner;
    }
    discharge_temperature = T2;
    suction_temperature = Ts;
}

// --- Calculation ------------------------------------------------------------

void ReCompCompressor::CalcStreams(StreamTable& t, int in, int out) {
    // One index addresses all three curves, so their counts must match.
    if (head_count != flow_count || efficiency_count != flow_count) {
        Fail("\n\n SetReCompCompressorFlowDesign.\n Different amount of data on compressor flow curves \n\n");
    }
    LoadCurves();
    // change at 10 makes the given-speed loop run at least once.
    tolerance = 1e-4;
    change = 10.0;
    iterations = 0;
    iteration_limit = 50;
    evaluations = 0;
    // Clearing the cache means suction properties of an earlier calculation are never reused.
    suction_kept_ = false;
    status = ReCompStatus::kCalculated;
    course = IterationCourse::kSettled;
    course_text.clear();

    package.SetMethod(t);
    Stream inlet_record;
    inlet_record.Load(t, in);
    // With its pressure unknown, the inlet goes to the outlet as vapour in every pass mode, refit
    // included.
    if (!inlet_record.PressureKnown()) {
        inlet_record.phase_known = 1;
        inlet_record.phase = kVapor;
        inlet_record.Store(t, out);
        status = ReCompStatus::kPassedThrough;
        return;
    }
    const std::string label = UnitLabel("Column compressor", name);
    power = 0.0;
    const MachineInlet examined = ExamineInlet(package, inlet_record);
    h_in = examined.h_kJkg;
    h_out = h_in;
    if (JudgeInletLiquid(label, examined, GasMachine::kCompressor)) {
        if (package.method != pass_mode::kRefit) inlet_record.Store(t, out);
        status = ReCompStatus::kRefusedInlet;
        return;
    }
    // An inlet whose temperature was not known has it from the flash.
    if (inlet_record.temperature_known != 1 && examined.split_known) {
        inlet_record.temperature = examined.state.temperature;
        inlet_record.temperature_known = examined.state.temperature_known;
    }
    inlet_record.phase_known = 1;
    inlet_record.phase = kVapor;
    inlet_pressure = inlet_record.pressure;
    if (RefusedPressure("Compressor", in, "outlet pressure", outlet_pressure) ||
        OutsideEosPressure(UnitLabel("Column compressor", name) + ": outlet pressure", outlet_pressure,
                           "SetCompPressureControl in the column file takes bar")) {
        // Unlike the pass-on below, these refusals store the inlet even in refit mode.
        inlet_record.Store(t, out);
        status = ReCompStatus::kPassedThrough;
        return;
    }
    // A finding that stops the machine: its inlet goes on as it came,
    // without power.
    const auto pass_inlet_on = [&](ReCompStatus why) {
        power = 0.0;
        status = why;
        if (package.method != pass_mode::kRefit) inlet_record.Store(t, out);
    };
    // Set below its inlet it would have to lower the pressure, which no
    // compressor does: that is all there is to say of it, before any
    // search for an outlet its curve and the recycle have none for.
    if (JudgeRise("Column compressor", name, inlet_pressure, outlet_pressure, std::nan(""), "kW",
                  "give SetCompPressureControl in the column file an outlet pressure at or above the inlet's")) {
        pass_inlet_on(ReCompStatus::kLowersPressure);
        return;
    }

    if (control_code == kRecycleControl) {
        CalcGivenRecycle(inlet_record);
        if (course != IterationCourse::kSettled) {
            JudgeRecycleUnsettled(inlet_record);
            pass_inlet_on(ReCompStatus::kUnsettled);
            return;
        }
    } else if (speed > 0.0) {
        // The curves are scaled to the given speed first, since the loop's first FlowAtHead reads
        // them.
        ScaleCurves();
        CalcGivenSpeed(inlet_record);
        if (course != IterationCourse::kSettled) {
            // No operating point: its last values are none the machine has.
            JudgeUnsettled(inlet_record);
            pass_inlet_on(ReCompStatus::kUnsettled);
            return;
        }
    } else {
        // No speed: solved from the design speed without recycle, and so
        // from now on.
        recycle_fraction = 0.0;
        speed = design_speed;
        // speed and control_code are members, so later calculations of this unit take the
        // recycle-fraction branch.
        control_code = kRecycleControl;
        CalcGivenRecycle(inlet_record);
    }

    // Above 1 the machine would take less work than its polytropic head.
    if (JudgeEfficiencyAboveOne(label, efficiency, efficiency_factor, volume_flow,
                                "SetCompFacDesign in the column file")) {
        pass_inlet_on(ReCompStatus::kImpossibleEfficiency);
        return;
    }
    // Volume flows in m3/h times kg/m3 give kg/h; Print shows them divided by 1000.
    flow_at_surge = surge_flow * density;
    flow_at_zero_head = scaled_zero_head_flow * density;
    surge_margin = scaled_surge_head - head;
    // kg/h times J/kg is J/h, and dividing by 3.6e6 (3600 s and 1000 W) gives kW, the unit that
    // JudgeRise and the outlet enthalpy use.
    power = mass_flow_kgh * head / efficiency / 3600000.0;
    speed_result = speed;
    const double F = inlet_record.TotalFlow();
    // The recycle is the curve's mass flow in ton/h less the inlet's, and it is negative when the
    // curve passes less.
    recycle_flow = mass_flow_kgh / 1000.0 - F;
    // A recycle of 2 with an inlet of 8 gives 0.2; a zero total gives 0.
    recycle_fraction_result = F + recycle_flow != 0.0 ? recycle_flow / (F + recycle_flow) : 0.0;
    // At a given speed the curve decides the machine's flow; where it is
    // less than the inlet's no recycle makes it up, and the speed is named.
    const bool short_of_inlet = JudgeCurveFlow(F);
    const bool no_flow = short_of_inlet && !(mass_flow_kgh > 0.0);
    JudgeRise("Column compressor", name, inlet_pressure, outlet_pressure, short_of_inlet ? std::nan("") : power, "kW",
              "give SetCompPressureControl in the column file an outlet pressure at or above the inlet's");
    if (no_flow) {
        // No flow on the curve at this speed: the machine stands, and its
        // inlet goes on as it came.
        power = 0.0;
        if (package.method != pass_mode::kRefit) inlet_record.Store(t, out);
        return;
    }

    // The outlet carries the inlet's flow; the recycle throttled back to
    // the suction keeps its enthalpy, so the outlet takes up the whole work:
    // F (h_out - h_in) = power.
    h_out = F > 0.0 ? h_in + 3.6 * power / F : h_in;
    if (OutletOutsideEosRange(inlet_record)) {
        h_out = h_in;
        pass_inlet_on(ReCompStatus::kOutsideEosRange);
        return;
    }
    Stream outlet_record;
    // The iteration's discharge temperature starts the outlet flash.
    outlet_flash_failed = MachineOutlet(package, inlet_record, outlet_pressure, h_out, discharge_temperature,
                                        &outlet_record, "Column compressor", name);
    if (package.method != pass_mode::kRefit) outlet_record.Store(t, out);
}

bool ReCompCompressor::JudgeCurveFlow(double F) {
    // Noted only at a given speed, with a positive inlet, and when the recycle is below
    // -kRecycleTolerance times the inlet, that is, when the curve falls short by more than that
    // share.
    if (control_code == kRecycleControl || !(F > 0.0) || !(recycle_flow < -kRecycleTolerance * F)) return false;
    // The speed at which the curve passes the inlet's volume flow at this
    // head, found on a copy so that this compressor keeps its state.
    ReCompCompressor probe = *this;
    // The inlet's ton/h times 1000 over density gives the m3/h the curve would have to pass.
    const double inlet_volume_flow = density > 0.0 ? 1000.0 * F / density : 0.0;
    probe.SpeedForFlow(head, inlet_volume_flow);
    // A number is suggested only when the probe found a finite speed above the current one.
    const std::string needed = std::isfinite(probe.speed) && probe.speed > speed
                                   ? CFormat("raise SetCompSpeedControl in the column file to %.0f rpm or more (the "
                                             "speed at which its curve passes the inlet at this head)",
                                             std::ceil(probe.speed))
                                   : std::string("raise SetCompSpeedControl in the column file");
    const std::string reach =
        mass_flow_kgh > 0.0
            ? CFormat("on its curve it passes %.6g ton/h at the head its outlet pressure needs (%.6g J/kg), less than "
                      "its inlet's %.6g ton/h, and no recycle makes that up",
                      mass_flow_kgh / 1000.0, head, F)
            : CFormat("the head its outlet pressure needs (%.6g J/kg) lies above what its curve gives at zero flow at "
                      "this speed (%.6g J/kg), so it passes nothing of its inlet's %.6g ton/h",
                      head, scaled_shut_off_head, F);
    NoteFinding(status::kImpossibleOperation,
                CFormat("%s at %.6g rpm cannot reach its outlet pressure %.6g bar from %.6g bar: %s; %s, or lower "
                        "SetCompPressureControl",
                        UnitLabel("Column compressor", name).c_str(), speed_result, outlet_pressure, inlet_pressure,
                        reach.c_str(), needed.c_str()),
                FindingCause::kItsOwnSetting);
    return true;
}

double ReCompCompressor::SpeedWithoutRecycle(const Stream& in) const {
    // The recycle-fraction mode's answer at fraction 0.
    ReCompCompressor probe = *this;
    probe.control_code = kRecycleControl;
    probe.recycle_fraction = 0.0;
    probe.status = ReCompStatus::kCalculated;
    probe.iterations = 0;
    probe.evaluations = 0;
    probe.change = 10.0;
    probe.suction_kept_ = false;
    probe.CalcGivenRecycle(in);
    // A warning status or a non-positive speed returns 0, which SpeedRemedy reads as no speed to
    // name.
    const bool found = probe.status == ReCompStatus::kCalculated && std::isfinite(probe.speed) && probe.speed > 0.0;
    return found ? probe.speed : 0.0;
}

std::string ReCompCompressor::SpeedRemedy(const Stream& in) const {
    const double n = SpeedWithoutRecycle(in);
    return n > 0.0 ? CFormat("set SetCompSpeedControl in the column file to %.0f rpm, at which its curve passes its "
                             "inlet without recycle, or feed it more gas",
                             std::ceil(n))
                   : std::string("give SetCompSpeedControl in the column file a speed at which its curve passes its "
                                 "inlet, or feed it more gas");
}

void ReCompCompressor::JudgeRecycleUnsettled(const Stream& in) {
    NoteFinding(status::kLoopNotConverged,
                CFormat("%s with its recycle at %.6g %% of its flow finds no operating point for its inlet of %.6g "
                        "ton/h: its recycle, taken back to its suction uncooled, took the suction between %.2f C "
                        "and %.2f C in its last %d passes without settling (last change %.3g K): %s; lower "
                        "SetCompRecycleControl in the column file",
                        UnitLabel("Column compressor", name).c_str(), 100.0 * recycle_fraction, in.TotalFlow(),
                        spread.suction_min_K - kZeroCelsius_K, spread.suction_max_K - kZeroCelsius_K, kSpreadPasses,
                        change, course_text.c_str()),
                FindingCause::kItsOwnSetting);
}

bool ReCompCompressor::OutletOutsideEosRange(const Stream& in) {
    // Gives the temperature at which the outlet enthalpy is reached at outlet pressure, starting
    // from the iteration's discharge temperature.
    const double T_out = DischargeTemperature(in, h_out, discharge_temperature);
    std::string subject = UnitLabel("Column compressor", name);
    std::string remedy;
    // Subject and remedy follow the mode: a given speed suggests a recycle-free speed, a recycle
    // fraction a lower fraction, and no recycle a check of pressure and curves.
    if (control_code != kRecycleControl) {
        subject += CFormat(" at %.6g rpm", speed);
        remedy = "its recycle, taken back to its suction uncooled, heats the suction: " + SpeedRemedy(in);
    } else if (recycle_fraction > 0.0) {
        subject += CFormat(" with its recycle at %.6g %% of its flow", 100.0 * recycle_fraction);
        remedy = "its recycle, taken back to its suction uncooled, heats the suction: lower SetCompRecycleControl in "
                 "the column file";
    } else {
        remedy = "check its outlet pressure (SetCompPressureControl in the column file) and its curves";
    }
    // The recycle heats the outlet at its pressure: the path runs up in
    // temperature there.
    return OutsideEosOutlet(subject, {outlet_pressure, discharge_temperature, 0.0, outlet_pressure, T_out}, remedy);
}

void ReCompCompressor::JudgeUnsettled(const Stream& in) {
    // The speed at which the curve passes the inlet at the head its outlet
    // pressure needs without recycle.
    const std::string remedy = SpeedRemedy(in);
    // A window whose lowest flow is not positive is reported from nothing, with a negative maximum
    // shown as 0.
    const std::string curve_flows =
        spread.flow_min > 0.0 ? CFormat("%.6g to %.6g ton/h", spread.flow_min, spread.flow_max)
                              : CFormat("nothing to %.6g ton/h", std::max(spread.flow_max, 0.0));
    NoteFinding(status::kLoopNotConverged,
                CFormat("%s at %.6g rpm finds no operating point for its inlet of %.6g ton/h: in its last %d of %d "
                        "passes its curve passed %s at the heads its outlet pressure %.6g bar needs from %.6g bar, "
                        "as the recycle from its outlet took its suction between %.2f C and %.2f C (last change "
                        "%.3g K): %s; %s",
                        UnitLabel("Column compressor", name).c_str(), speed, in.TotalFlow(), kSpreadPasses,
                        iterations, curve_flows.c_str(), outlet_pressure, inlet_pressure,
                        spread.suction_min_K - kZeroCelsius_K, spread.suction_max_K - kZeroCelsius_K, change,
                        course_text.c_str(), remedy.c_str()),
                FindingCause::kItsOwnSetting);
}

void ReCompCompressor::Print(std::string_view unit_name, std::ostream& out) const {
    // The columns are speed, recycle flow, surge flow, machine flow and zero-head flow in ton/h,
    // then head, scaled surge head and power.
    out << "\n" << text::pad(unit_name, 12, /*left_justify=*/true)
        << CFormat(" %12.3f %12.2f %12.2f %12.2f %12.2f %12.0f %12.0f %12.2f", speed_result, recycle_flow,
                   flow_at_surge / 1000.0, mass_flow_kgh / 1000.0, flow_at_zero_head / 1000.0, head,
                   scaled_surge_head, power);
}

// --- Dispatch -----------------------------------------------------------

void CalculateReCompCompressor(Flowsheet&, UnitEntry& unit, int&) {
    ReCompCompressor& c = UnitObject(unit, unit.recomp_compressor);
    c.name = unit.name;
    // With fewer than 3 values, no curve point lies between the shut-off and zero-head ends.
    if (c.flow_count < 3) {
        RefuseUnit("ReCompCompressor", unit.name,
                   CFormat("its flow curve has %d values; a curve needs 3 to %d", c.flow_count,
                           ReCompCompressor::kCurveCapacity));
    }
    // The negated tests refuse NaN as well as zero and negative values.
    if (!(c.design_speed > 0.0)) RefuseUnit("ReCompCompressor", unit.name, "no design speed (SetCompSpeedDesign)");
    if (!(c.outlet_pressure > 0.0)) {
        RefuseUnit("ReCompCompressor", unit.name, "no outlet pressure (SetCompPressureControl)");
    }
    c.Calc();
}

void PrintReCompCompressor(const UnitEntry& unit, std::ostream& out) {
    UnitObject(unit, unit.recomp_compressor).Print(unit.name, out);
}

} // namespace orv::flowsheet
