#include "flowsheet/units/compressor.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "common/cformat.hpp"
#include "common/constants.hpp"
#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "common/text_width.hpp"
#include "flowsheet/units/machine_balance.hpp"
#include "flowsheet/units/polytropic.hpp"
#include "flowsheet/units/refused_state.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {

namespace {

// Convergence bounds: change of Cp and Cv (kJ/(kg K)) in the loop at the set
// speed and of the outlet temperature (K) in the simple compressor; the loop
// with the outlet pressure given stops on a change of Cp and Cv of 1e-4; the
// speed secants on a relative change of their function of 1e-4.
constexpr double kCurveChange = 0.001;
constexpr double kPressureChange = 0.0001;
constexpr double kSimpleChange = 0.001;
constexpr double kSecantChange = 0.0001;
// First step of the speed secants, rpm.
constexpr double kSecantStep = 0.1;

// a / b, taken as 0 when b is 0 (a vertical segment of a curve).
double Fraction(double a, double b) { return b != 0.0 ? a / b : 0.0; }

// A polytropic path needs a heat-capacity ratio above 1 and a positive
// compressibility and efficiency.
bool PathDefined(double k, double Z, double efficiency) {
    return std::isfinite(k) && k > 1.0 && std::isfinite(Z) && Z > 0.0 && std::isfinite(efficiency) &&
           efficiency > 0.0;
}

[[noreturn]] void RefuseUnit(const UnitEntry& unit, const std::string& reason) {
    Fail(CFormat("\n\n Compressor %s: %s.\n", unit.name.c_str(), reason.c_str()));
}

} // namespace

const char* to_string(SpeedSearch status) {
    switch (status) {
    case SpeedSearch::kConverged:
        return "converged";
    case SpeedSearch::kIterationLimit:
        return "iteration limit reached";
    case SpeedSearch::kFlatResponse:
        return "two speeds gave the same value";
    case SpeedSearch::kNotFinite:
        return "a value that is not a finite number";
    }
    return "unknown";
}

const char* to_string(PolytropicStatus status) {
    switch (status) {
    case PolytropicStatus::kCalculated:
        return "calculated";
    case PolytropicStatus::kPassedThrough:
        return "inlet pressure unknown, inlet passed through";
    case PolytropicStatus::kRefusedInlet:
        return "inlet holds liquid beyond what a compressor takes, inlet passed through";
    case PolytropicStatus::kBadProperties:
        return "no polytropic path, inlet passed through";
    case PolytropicStatus::kImpossibleEfficiency:
        return "efficiency above 1 at the operating point, inlet passed through";
    case PolytropicStatus::kOutsideEosRange:
        return "outlet outside the equation of state's range, inlet passed through";
    case PolytropicStatus::kUnsettled:
        return "no settled outlet on its path, inlet passed through";
    }
    return "unknown";
}

Compressor::Compressor() = default;

void Compressor::Calc() {
    N = flow_points;
    first_pass = 1;
    CalcStreams(UnitTable(table, "Compressor"), inlet, outlet);
    // Only here: a train's stage runs at the speed its group seeks, and the
    // train judges its outlet against its target itself.
    if (status == PolytropicStatus::kCalculated) JudgeFlowOnCurve();
}

void Compressor::CalcSimple() { CalcStreamsSimple(UnitTable(table, "Compressor"), inlet, outlet); }

// --- Curves -------------------------------------------------------------

void Compressor::ScaleCurves() {
    if (N < 1 || N > kCurveCapacity) {
        Fail(CFormat(
            "\n\n Compressor curves with %d points: a curve holds 1 to %d points.\n", N, kCurveCapacity));
    }
    const double r = speed / n_ref;
    const double r2 = std::pow(r, 2);
    for (int i = 0; i < N; ++i) {
        Q[i] = (1.0 / f_Q) * r * Q_ref[i];
        H[i] = r2 * (1.0 / f_H) * H_ref[i];
    }
    H0 = r2 * (1.0 / f_H) * H0_ref;
    Qz = (1.0 / f_Q) * r * Qz_ref;
    Hs = r2 * (1.0 / f_H) * Hs_ref;
    Hc = r2 * (1.0 / f_H) * Hc_ref;
    FlowAtHead(Hs, &Qs);
}

void Compressor::HeadAtFlow(double flow, double* h) const {
    const int last = N - 1;
    double value = 0.0;
    if (flow >= Q[last]) {
        value = H[last] + (0.0 - H[last]) * Fraction(flow - Q[last], Qz - Q[last]);
    } else if (flow <= Q[0]) {
        value = H0 + (H[0] - H0) * Fraction(flow, Q[0]);
    } else {
        // A later segment that also holds the flow overrides an earlier one.
        for (int i = 0; i < last; ++i) {
            if (Q[i] <= flow && flow <= Q[i + 1]) {
                value = H[i + 1] + (H[i] - H[i + 1]) * Fraction(flow - Q[i + 1], Q[i] - Q[i + 1]);
            }
        }
    }
    // Flows beyond the zero-head flow give no head.
    *h = value > 0.0 ? value : 0.0;
}

void Compressor::FlowAtHead(double h, double* flow) const {
    const int last = N - 1;
    if (h <= H[last]) {
        *flow = Q[last] + (Qz - Q[last]) * Fraction(h - H[last], 0.0 - H[last]);
    } else if (h >= H[0]) {
        // Above the shut-off head the line gives a negative flow.
        *flow = (Q[0] - 0.0) * Fraction(h - H0, H[0] - H0) + 0.0;
    } else {
        for (int i = 0; i < last; ++i) {
            if (H[i + 1] <= h && h <= H[i]) {
                *flow = Q[i + 1] + (Q[i] - Q[i + 1]) * Fraction(h - H[i + 1], H[i] - H[i + 1]);
            }
        }
    }
}

void Compressor::EfficiencyAtFlow() {
    const int last = N - 1;
    if (q <= Q[0]) {
        eta = f_E * E[0];
    } else if (q >= Q[last]) {
        eta = f_E * E[last];
    } else {
        for (int i = 0; i < last; ++i) {
            if (Q[i] <= q && q <= Q[i + 1]) {
                eta = (E[i] + (q - Q[i]) * Fraction(E[i + 1] - E[i], Q[i + 1] - Q[i])) * f_E;
            }
        }
    }
}

double Compressor::FlowAtHeadAtSpeed(double s, double h, double* memory) {
    speed = s;
    ScaleCurves();
    FlowAtHead(h, memory);
    return *memory;
}

double Compressor::SurgeControlHeadAtSpeed(double s, double /*h*/, double* /*memory*/) {
    speed = s;
    ScaleCurves();
    return Hc;
}

// Secant on the speed for g(s) = target, starting at the current speed with
// a first step of 0.1 rpm; it stops when the relative change of g between
// two steps is at most 1e-4. Capped at 100 steps, and a step is only taken
// when its two values differ and it gives a finite speed.
SpeedSearch Compressor::Secant(double target, double* found_speed, const char* sought,
                               double (Compressor::*value)(double s, double h, double* memory), double h) {
    double memory = 0.0;  // the flow a head outside every segment leaves as it was
    const double start = speed;
    double s_a = start;
    double g_a = (this->*value)(s_a, h, &memory);
    double s_b = s_a + kSecantStep;
    double g_b = (this->*value)(s_b, h, &memory);
    double change = 1.0;
    int steps = 0;
    SpeedSearch result = SpeedSearch::kConverged;

    // One secant step from (s_a, g_a) and (s_b, g_b); false when none is
    // needed (the last speed meets the target: the step would return it) or
    // none exists.
    const auto step = [&](double* s_new) {
        if (g_b == target) {
            *s_new = s_b;
            return false;
        }
        const double denominator = g_b - g_a;
        if (denominator == 0.0) {
            // Two speeds with one value: no step. Within the secant's own
            // tolerance of the target that is where it would stop anyway.
            if (!(std::fabs(target - g_b) <= kSecantChange * std::fabs(target))) {
                result = SpeedSearch::kFlatResponse;
            }
            *s_new = s_b;
            return false;
        }
        *s_new = s_a + (s_b - s_a) * (target - g_a) / denominator;
        if (!std::isfinite(*s_new)) {
            result = SpeedSearch::kNotFinite;
            return false;
        }
        return true;
    };

    double s_new = s_b;
    if (step(&s_new)) {
        // The first step replaces the second point only.
        s_b = s_new;
        g_b = (this->*value)(s_b, h, &memory);
        while (change > kSecantChange) {
            if (steps == kSecantIterations) {
                result = SpeedSearch::kIterationLimit;
                break;
            }
            ++steps;
            if (!step(&s_new)) break;
            const double g_new = (this->*value)(s_new, h, &memory);
            s_a = s_b;
            g_a = g_b;
            s_b = s_new;
            g_b = g_new;
            change = g_a != 0.0 ? std::fabs((g_b - g_a) / g_a) : 0.0;
            if (!std::isfinite(g_new)) {
                result = SpeedSearch::kNotFinite;
                break;
            }
        }
    }
    // The speed field and the scaled curves stand at the last speed tried.
    if (result != SpeedSearch::kConverged) {
        std::cout << CFormat("\n Compressor: no speed found for %s (%s) after %d secant steps from %.2f rpm; "
                             "stopped at %.2f rpm, last relative change %.3e, last value %.6g for %.6g\n",
                             sought, to_string(result), steps, start, speed, change, g_b, target);
    }
    *found_speed = speed;
    speed_status = result;
    return result;
}

SpeedSearch Compressor::SpeedForFlow(double h, double q_t, double* found_speed) {
    const std::string sought = CFormat("flow %.6g m3/h at head %.6g J/kg", q_t, h);
    return Secant(q_t, found_speed, sought.c_str(), &Compressor::FlowAtHeadAtSpeed, h);
}

SpeedSearch Compressor::SpeedForSurgeHead(double h, double* flow, double* found_speed) {
    const std::string sought = CFormat("surge-control head %.6g J/kg", h);
    const SpeedSearch result = Secant(h, found_speed, sought.c_str(), &Compressor::SurgeControlHeadAtSpeed, h);
    FlowAtHead(h, flow);
    return result;
}

// --- Calculations -------------------------------------------------------

void Compressor::EvaluateCpCv(double* cp, double* cv) {
    package.heat_capacity.Calc(package.state, 1, 1);
    package.isochoric_heat_capacity.Calc(package.state, 1, 1);
    *cp = package.heat_capacity.result.value;
    *cv = package.isochoric_heat_capacity.result.value;
}

void Compressor::EvaluateDensity(double* rho, double* Z) {
    package.density.Calc(package.state, 1, 5);
    *rho = package.density.result.value;
    *Z = package.density.compressibility;
}

bool Compressor::LoadInlet(StreamTable& t, int in, int out, bool scale) {
    package.SetMethod(t);
    if (scale) ScaleCurves();
    inlet_record.Load(t, in);
    if (!inlet_record.PressureKnown()) {
        // Whatever the pass mode: the inlet, marked as known vapour.
        inlet_record.phase_known = 1;
        inlet_record.phase = kVapor;
        inlet_record.Store(t, out);
        status = PolytropicStatus::kPassedThrough;
        return false;
    }
    P1 = inlet_record.pressure;
    T1 = inlet_record.temperature;
    set_below_inlet_ = false;
    status = PolytropicStatus::kCalculated;
    return true;
}

bool Compressor::PrepareInlet(StreamTable& t, int out) {
    const MachineInlet examined = ExamineInlet(package, inlet_record);
    h_in = examined.h_kJkg;
    if (JudgeInletLiquid(UnitLabel("Compressor", name), examined, GasMachine::kCompressor)) {
        status = PolytropicStatus::kRefusedInlet;
        PassInletOn(t, out);
        return false;
    }
    // An inlet whose temperature was not known has it from the flash.
    if (inlet_record.temperature_known != 1 && examined.split_known) {
        inlet_record.temperature = examined.state.temperature;
        inlet_record.temperature_known = examined.state.temperature_known;
    }
    inlet_record.phase_known = 1;
    inlet_record.phase = kVapor;
    outlet_record = inlet_record;
    T1 = inlet_record.temperature;
    package.SetState(inlet_record);
    EvaluateCpCv(&Cp_in, &Cv_in);
    EvaluateDensity(&rho_in, &Z_in);
    status = PolytropicStatus::kCalculated;
    return true;
}

double Compressor::DischargeTemperature(double P_out, double T_start) {
    return TemperatureOfEnthalpy(package, outlet_record, P_out, h_out, T_start);
}

double Compressor::UpdateOutletProperties() {
    package.SetState(outlet_record);
    double cp = 0.0, cv = 0.0, rho = 0.0;
    EvaluateCpCv(&cp, &cv);
    EvaluateDensity(&rho, &Z_out);
    const double d = std::max(std::fabs(cp - Cp_out), std::fabs(cv - Cv_out));
    Cp_out = cp;
    Cv_out = cv;
    return d;
}

std::string Compressor::PressureRemedy() const {
    if (mode == compressor_mode::kComplete && source.statement.empty()) {
        return "check its speed (SetCompSpeedControl) and curves";
    }
    SetPointSource given = source;
    if (given.statement.empty()) given.statement = "SetSimpleCompressorControl";
    return SetPressureRemedy(given, PressureWay::kRaises);
}

void Compressor::JudgeSetPressure() {
    // Before the calculation, whose path may not exist below the inlet.
    set_below_inlet_ = JudgeRise("Compressor", name, P1, P_set, std::nan(""), "kW", PressureRemedy());
}

void Compressor::JudgeResult(double P_out) {
    // A negative flow on the curve (the set outlet pressure needs a head
    // above the shut-off head) makes the power negative: the train, whose
    // recycle it would make negative, names that cause.
    if (!set_below_inlet_) {
        JudgeRise("Compressor", name, P1, P_out, m < 0.0 ? std::nan("") : power, "kW", PressureRemedy());
    }
}

void Compressor::JudgeFlowOnCurve() {
    // The zero-head flow grows with the speed (Q ~ n): the speed at which it
    // is this flow, rounded up to the whole rpm.
    if (!(Qz > 0.0) || !(q > Qz)) return;
    NoteFinding(status::kImpossibleOperation,
                CFormat("%s passes more than its curve gives at its speed: flow %.6g ton/h, against %.6g ton/h at "
                        "zero head at %.6g rpm; beyond it the curve gives no head (extended, an outlet below the "
                        "inlet): raise SetCompSpeedControl to %.0f rpm or more, or give it less flow",
                        UnitLabel("Compressor", name).c_str(), m, flow_at_zero_head / 1000.0, speed,
                        std::ceil(speed * q / Qz)),
                FindingCause::kItsOwnSetting);
}

bool Compressor::JudgeEfficiency() {
    return JudgeEfficiencyAboveOne(UnitLabel("Compressor", name), eta, f_E, q, factor_statement);
}

bool Compressor::SetPressureOutsideEosRange(StreamTable& t, int out) {
    SetPointSource given = source;
    if (given.statement.empty()) given.statement = "SetSimpleCompressorControl";
    if (!OutsideEosPressure(UnitLabel("Compressor", name) + ": outlet pressure", P_set,
                            SetPointUnitRemedy(given, "bar"))) {
        return false;
    }
    status = PolytropicStatus::kBadProperties;
    PassInletOn(t, out);
    return true;
}

bool Compressor::OutletOutsideEosRange(StreamTable& t, int out, double P_out, double T_out) {
    // The path from the inlet, at the inlet's heat-capacity ratio: the
    // outlet's properties out there are no state's.
    const double k = Cp_in / Cv_in;
    const double efficiency = mode == compressor_mode::kSimple ? eta_s : eta;
    const double e = k > 1.0 && efficiency > 0.0 ? (k - 1.0) / (k * efficiency) : 0.0;
    if (!OutsideEosOutlet(PathLabel(), {P1, T1, e, P_out, T_out}, PathRemedy())) return false;
    status = PolytropicStatus::kOutsideEosRange;
    speed_result = speed;
    PassInletOn(t, out);
    return true;
}

void Compressor::PathSpread::Take(double P_bar, double T_K) {
    if (passes == 0 || P_bar < P_low) P_low = P_bar;
    if (passes == 0 || P_bar > P_high || std::isnan(P_bar)) {
        P_high = P_bar;
        T_at_high = T_K;
    }
    ++passes;
}

std::string Compressor::PathLabel() const {
    std::string label = UnitLabel("Compressor", name);
    if (mode != compressor_mode::kSimple) label += CFormat(" at %.6g rpm", speed);
    return label;
}

std::string Compressor::PathRemedy() const {
    if (mode == compressor_mode::kSimple) {
        SetPointSource given = source;
        if (given.statement.empty()) given.statement = "SetSimpleCompressorControl";
        return "check its outlet pressure (" + given.statement + ") and its efficiency (SetSimpleCompressorDesign)";
    }
    if (source.statement.empty()) {
        return CFormat("lower SetCompSpeedControl towards the speed of its curves (SetCompSpeedDesign, %.6g rpm), or "
                       "check its curves",
                       n_ref);
    }
    return "check its curves and its outlet pressure (" + source.statement + ")";
}

bool Compressor::PathUnsettled(StreamTable& t, int out, bool settled, const PathSpread& spread) {
    if (settled) return false;
    // A pass beyond the equation of state's range (the fan laws far above
    // the curves' speed) is why no outlet settles: the loop swings between
    // states the equation of state does not hold.
    if (OutletOutsideEosRange(t, out, spread.P_high, spread.T_at_high)) return true;
    NoteFinding(status::kLoopNotConverged,
                CFormat("%s at %.6g rpm finds no outlet on its polytropic path: in its %d passes its outlet moved "
                        "between %.6g and %.6g bar without settling (last change of its heat capacities %.3g "
                        "kJ/(kg K)); it passes its inlet on without power; %s",
                        UnitLabel("Compressor", name).c_str(), speed, spread.passes, spread.P_low, spread.P_high,
                        last_change, PathRemedy().c_str()));
    status = PolytropicStatus::kUnsettled;
    speed_result = speed;
    PassInletOn(t, out);
    return true;
}

void Compressor::GiveUp(StreamTable& t, int out, const char* what, double k, double Z, const PathSpread* reached) {
    const double efficiency = mode == compressor_mode::kSimple ? eta_s : eta;
    std::cout << CFormat("\n Compressor: no polytropic path from %.4g bar and %.2f K (%s: heat-capacity ratio "
                         "%.6g, compressibility %.6g, efficiency %.6g); the inlet goes to the outlet\n",
                         P1, T1, what, k, Z, efficiency);
    if (reached != nullptr && reached->passes > 0) {
        // An outlet beyond the equation of state's range gave the
        // properties that have no path: that outlet is the cause.
        if (OutletOutsideEosRange(t, out, reached->P_high, reached->T_at_high)) return;
        NoteFinding(status::kLoopNotConverged,
                    CFormat("%s finds no polytropic path from %.6g bar and %.2f C towards %.6g bar: the properties "
                            "of its %s give a heat-capacity ratio of %.6g and a compressibility of %.6g at an "
                            "efficiency of %.6g (a path needs a ratio above 1 and a positive compressibility and "
                            "efficiency); it passes its inlet on without power; %s",
                            PathLabel().c_str(), P1, T1 - kZeroCelsius_K, reached->P_high, what, k, Z, efficiency,
                            PathRemedy().c_str()));
    }
    status = PolytropicStatus::kBadProperties;
    PassInletOn(t, out);
}

void Compressor::PassInletOn(StreamTable& t, int out) {
    m = inlet_record.TotalFlow();
    head = 0.0;
    power = 0.0;
    ++first_pass;
    outlet_record = inlet_record;
    if (package.method != pass_mode::kRefit) outlet_record.Store(t, out);
}

void Compressor::CalcStreams(StreamTable& t, int in, int out) {
    if (!LoadInlet(t, in, out, /*scale=*/true) || !PrepareInlet(t, out)) return;
    if (!(P1 > 0.0) || !(T1 > 0.0) || !(rho_in > 0.0)) {
        GiveUp(t, out, "inlet pressure, temperature or density not positive", Cp_in / Cv_in, Z_in);
        return;
    }

    m = inlet_record.TotalFlow();
    q = 1000.0 * m / rho_in;
    EfficiencyAtFlow();
    HeadAtFlow(q, &head);
    // The work per unit mass, head over efficiency, raises the enthalpy.
    h_out = h_in + head / eta / 1000.0;

    if (first_pass == 1) {
        Cp_out = Cp_in;
        Cv_out = Cv_in;
        Z_out = Z_in;
    }
    double d = 1.0;
    int passes = 0;
    PathSpread spread;
    while (passes < kCurveIterations && d > kCurveChange) {
        ++passes;
        const double k = (Cp_in / Cv_in + Cp_out / Cv_out) / 2.0;
        const double Zm = (Z_out + Z_in) / 2.0;
        if (!PathDefined(k, Zm, eta)) {
            GiveUp(t, out, "mean of inlet and outlet", k, Zm, &spread);
            return;
        }
        // H/D with D = R Zm k eta T1 / ((k - 1) M), written as a product so
        // that an inlet without material (M = 0) gives no pressure rise.
        const double M = package.mean_molar_mass;
        const double H_over_D = head * (k - 1.0) * M / (kGasConstant * Zm * k * eta * T1);
        const double e = (k - 1.0) / (k * eta);
        const double P2 = std::pow(1.0 + H_over_D, 1.0 / e) * P1;
        // The temperature of the path's exponent starts the search for the
        // one the outlet's enthalpy has.
        outlet_record.pressure = P2;
        outlet_record.temperature = DischargeTemperature(P2, std::pow(P2 / P1, e) * T1);
        spread.Take(P2, outlet_record.temperature);

        d = UpdateOutletProperties();
    }
    iterations = passes;
    last_change = d;
    if (PathUnsettled(t, out, d <= kCurveChange, spread)) return;
    FinishCurveCalculation(t, out);
}

void Compressor::CalcStreamsAtPressure(StreamTable& t, int in, int out) {
    if (!LoadInlet(t, in, out, /*scale=*/true)) return;
    // A set pressure at or below 0 bar is refused as a failure of the unit.
    RefusedPressure("Compressor", in, "set outlet pressure", P_set, "the inlet goes to the outlet");
    JudgeSetPressure();
    if (SetPressureOutsideEosRange(t, out) || !PrepareInlet(t, out)) return;
    if (!(P1 > 0.0) || !(T1 > 0.0) || !(rho_in > 0.0) || !(P_set > 0.0)) {
        GiveUp(t, out, "inlet pressure, temperature, density or set pressure not positive", Cp_in / Cv_in, Z_in);
        return;
    }
    outlet_record.pressure = P_set;

    if (first_pass == 1) {
        Cp_out = Cp_in;
        Cv_out = Cv_in;
        Z_out = Z_in;
        // The starting efficiency is the third curve point's, without the
        // factor; a curve of fewer points starts from its last point so that
        // no point beyond the curve is read.
        eta = E[std::min(3, N) - 1];
    }
    double d = 1.0;
    int passes = 0;
    PathSpread spread;
    while (passes < kPressureIterations && d > kPressureChange) {
        ++passes;
        const double k = (Cp_in / Cv_in + Cp_out / Cv_out) / 2.0;
        const double Zm = (Z_out + Z_in) / 2.0;
        if (!PathDefined(k, Zm, eta)) {
            GiveUp(t, out, "mean of inlet and outlet", k, Zm, &spread);
            return;
        }
        // H = D ((P/P1)^e - 1) with D = R Zm k eta T1 / ((k - 1) M); an
        // inlet without material (M = 0) needs no head.
        const double M = package.mean_molar_mass;
        const double e = (k - 1.0) / (k * eta);
        head = M > 0.0 ? kGasConstant * Zm * k * eta / ((k - 1.0) * M) * T1 * (std::pow(P_set / P1, e) - 1.0)
                       : 0.0;
        if (speed_control == 1) {
            m = inlet_record.TotalFlow();
            q = 1000.0 * m / rho_in;
            SpeedForFlow(head, q, &speed);
        }
        if (surge_control == 1) {
            m = inlet_record.TotalFlow();
            q = 1000.0 * m / rho_in;
            SpeedForSurgeHead(head, &q, &speed);
        } else {
            // On the curves as they stand: after a speed search, at the speed found.
            FlowAtHead(head, &q);
        }
        EfficiencyAtFlow();
        if (!PathDefined(k, Zm, eta)) {
            GiveUp(t, out, "efficiency on the curve", k, Zm);
            return;
        }
        h_out = h_in + head / eta / 1000.0;
        outlet_record.temperature =
            DischargeTemperature(P_set, std::pow(P_set / P1, (k - 1.0) / (k * eta)) * T1);
        spread.Take(P_set, outlet_record.temperature);

        d = UpdateOutletProperties();
    }
    iterations = passes;
    last_change = d;
    FinishCurveCalculation(t, out);
}

void Compressor::FinishCurveCalculation(StreamTable& t, int out) {
    if (JudgeEfficiency()) {
        status = PolytropicStatus::kImpossibleEfficiency;
        PassInletOn(t, out);
        return;
    }
    if (OutletOutsideEosRange(t, out, outlet_record.pressure, outlet_record.temperature)) return;
    ++first_pass;
    // The mass flow on the curve: with the outlet pressure given it is the
    // curve's flow, not the inlet's.
    m = q * rho_in / 1000.0;
    flow_at_surge = Qs * rho_in;
    flow_at_zero_head = Qz * rho_in;
    surge_margin = Hs - head;
    power = m * head / eta / 3600.0;
    speed_result = speed;
    JudgeResult(outlet_record.pressure);
    StoreOutlet(t, out, outlet_record.pressure, outlet_record.temperature);
}

void Compressor::StoreOutlet(StreamTable& t, int out, double P_out, double T_start) {
    outlet_flash_failed = MachineOutlet(package, inlet_record, P_out, h_out, T_start, &outlet_record, "Compressor",
                                        name);
    if (package.method != pass_mode::kRefit) outlet_record.Store(t, out);
}

void Compressor::CalcStreamsSimple(StreamTable& t, int in, int out) {
    mode = compressor_mode::kSimple;
    if (!LoadInlet(t, in, out, /*scale=*/false)) return;
    RefusedPressure("Compressor", in, "set outlet pressure", P_set, "the inlet goes to the outlet");
    JudgeSetPressure();
    if (SetPressureOutsideEosRange(t, out) || !PrepareInlet(t, out)) return;
    if (!(P1 > 0.0) || !(T1 > 0.0) || !(P_set > 0.0)) {
        GiveUp(t, out, "inlet, outlet pressure or inlet temperature not positive", Cp_in / Cv_in, Z_in);
        return;
    }

    const PolytropicPath path = IteratePolytropicPath(package, inlet_record, P_set, Cp_in, Cv_in, Z_in, h_in, eta_s,
                                                      kSimpleIterations, kSimpleChange,
                                                      [&](double k) { return PathDefined(k, Z_in, eta_s); });
    if (!path.defined) {
        // The outlet pressure is set; its temperature was not reached.
        PathSpread reached;
        reached.Take(P_set, std::nan(""));
        GiveUp(t, out, "mean of inlet and outlet", path.k, Z_in, &reached);
        return;
    }
    iterations = path.passes;
    last_change = path.change;

    // Head from the inlet compressibility; the work per unit mass, head
    // over efficiency, raises the enthalpy.
    head = path.head;
    h_out = path.h_out;
    m = inlet_record.TotalFlow();
    power = m * head / (eta_s * 3600.0);
    q = rho_in > 0.0 ? 1000.0 * m / rho_in : 0.0;

    if (OutletOutsideEosRange(t, out, P_set, path.T_K)) return;
    JudgeResult(P_set);
    StoreOutlet(t, out, P_set, path.T_K);
}

// --- Results ------------------------------------------------------------

void Compressor::UpdateResults() {
    const auto& kNames = CompressorResultList::kNames;
    results.count = CompressorResultList::kCount;
    for (int i = 0; i < CompressorResultList::kCount; ++i) {
        results.names[i] = kNames[i][0];
        results.units[i] = kNames[i][1];
    }
    results.values.fill(0.0);
    results.values[4] = m;
    results.values[8] = power;
    if (mode == compressor_mode::kComplete) {
        results.values[0] = speed_result;
        results.values[3] = flow_at_surge / 1000.0;
        results.values[5] = flow_at_zero_head / 1000.0;
        results.values[6] = head;
        results.values[7] = Hs;
    }
}

void Compressor::GetResults(int* result_mode, int* count,
                            std::span<double, CompressorResultList::kCount> values) {
    UpdateResults();
    *result_mode = mode;
    *count = results.count;
    std::copy(results.values.begin(), results.values.end(), values.begin());
}

void Compressor::Print(std::string_view name, std::ostream& out) {
    UpdateResults();
    const std::string field = text::pad(name, 12, /*left_justify=*/true);
    if (mode == compressor_mode::kComplete) {
        // Under the run report's headings: speed, the flows at surge, through
        // and at zero head, the heads and the power (a compressor on its own
        // has no recycle).
        const auto& v = results.values;
        out << "\n" << field
            << CFormat(" %12.0f %12.1f %12.1f %12.1f %12.0f %12.0f %12.0f", v[0], v[3], v[4], v[5], v[6], v[7], v[8]);
    } else {
        out << "\n" << field << CFormat(" %12.2f %12.2f", m, power);
    }
}

// --- Dispatch -----------------------------------------------------------

void CalculateCompressor(Flowsheet&, UnitEntry& unit, int&) {
    Compressor& c = UnitObject(unit, unit.compressor);
    if (c.flow_points < 1 || c.flow_points > Compressor::kCurveCapacity) {
        RefuseUnit(unit, CFormat("its flow curve has %d points; SetCompFlowDesign gives 1 to %d", c.flow_points,
                                 Compressor::kCurveCapacity));
    }
    if (c.head_points != c.flow_points || c.efficiency_points != c.flow_points) {
        RefuseUnit(unit, CFormat("unequal compressor-curve data: %d flow, %d head and %d efficiency points",
                                 c.flow_points, c.head_points, c.efficiency_points));
    }
    if (!(c.n_ref > 0.0)) RefuseUnit(unit, CFormat("reference speed %g rpm is not positive", c.n_ref));
    if (!(c.speed > 0.0)) RefuseUnit(unit, CFormat("speed %g rpm is not positive", c.speed));
    if (!(c.f_H > 0.0) || !(c.f_Q > 0.0) || !(c.f_E > 0.0)) {
        RefuseUnit(unit, CFormat("curve factors %g, %g, %g are not all positive", c.f_H, c.f_Q, c.f_E));
    }
    c.name = unit.name;
    c.Calc();
}

void CalculateSimpleCompressor(Flowsheet& fs, UnitEntry& unit, int&) {
    Compressor& c = UnitObject(unit, unit.simple_compressor);
    if (!(c.eta_s > 0.0)) RefuseUnit(unit, CFormat("efficiency %g is not positive", c.eta_s));
    if (!(c.P_set > 0.0)) RefuseUnit(unit, CFormat("outlet pressure %g bar is not positive", c.P_set));
    c.name = unit.name;
    c.source = SetPointSourceOf(fs, unit, "SimpleCompressor", "SetSimpleCompressorControl", free_code::kPressure, 0);
    c.CalcSimple();
}

void PrintCompressor(const UnitEntry& unit, std::ostream& out) {
    UnitObject(unit, unit.compressor).Print(unit.name, out);
}

void PrintSimpleCompressor(const UnitEntry& unit, std::ostream& out) {
    UnitObject(unit, unit.simple_compressor).Print(unit.name, out);
}

CompressorResults CompressorResultsOf(const UnitEntry& unit) {
    Compressor& c = unit.type_code == unit_type::kSimpleCompressor ? UnitObject(unit, unit.simple_compressor)
                                                                    : UnitObject(unit, unit.compressor);
    c.UpdateResults();
    CompressorResults r;
    r.mode = c.mode;
    r.values.assign(c.results.values.begin(), c.results.values.begin() + c.results.count);
    for (int i = 0; i < c.results.count; ++i) r.names.emplace_back(c.results.names[i], c.results.units[i]);
    return r;
}

} // namespace orv::flowsheet
