#include "properties/tp_func.hpp"

#include "properties/characterisation.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

namespace orv::properties {

namespace {

// The warnings given since the last TakeRepeatedWarnings, with their counts.
std::vector<RepeatedWarning>& warning_tally() {
    static std::vector<RepeatedWarning> tally;
    return tally;
}

// A package error of a model: printed the first time its line comes,
// counted after that.
void warn(const char* text, int ier) {
    const std::string line = text + std::to_string(ier);
    for (RepeatedWarning& w : warning_tally()) {
        if (w.line == line) {
            ++w.count;
            return;
        }
    }
    warning_tally().push_back({line, 1});
    std::cout << line << std::endl;
}

// Ideal-gas heat capacity of methane, J/(mol K), its temperature derivative
// and its integral from 0 K (T in K); with a molar mass of 22 g/mol these
// give the fallback values when there is nothing to hand the package.
double fallback_c(double T) { return 19.25 + 0.05213 * T + 1.197e-05 * T * T - 1.132e-08 * T * T * T; }
double fallback_dc(double T) { return 0.05213 + 2.394e-05 * T - 3.396e-08 * T * T; }
double fallback_h(double T) {
    return 19.25 * T + 0.05213 * T * T / 2.0 + 1.197e-05 * T * T * T / 3.0 - 1.132e-08 * T * T * T * T / 4.0;
}
constexpr double kFallbackMolarMass = 22.0;  // g/mol
constexpr double kFallbackR = 8.31434;       // J/(mol K)

bool asks_dT(int mode) { return mode == 2 || mode == 4 || mode == 5; }
bool asks_dP(int mode) { return mode == 3 || mode == 4 || mode == 5; }
bool asks_dz(int mode) { return mode == 5; }

// One evaluation's fixed inputs: the phase handed to the package, its state in
// the package's units and the requests passed on every call of the evaluation.
struct Evaluation {
    int n = 0;
    int code = kVapour;  // 1, 2 or 3
    double P_atm = 0.0;
    double T_K = 0.0;
    std::array<double, kMaxLoadedComponents> x{};
    PhasePropRequest request;

    // Sets the request flag of this evaluation's phase.
    void ask(std::array<int, kMaxPhases>& flags) const { flags[code - 1] = 1; }

    // PHASPROP for one phase at (P_atm, T_K, y); returns the package's error
    // code. Results are read from phase position 1.
    int call(double P, double T, const std::array<double, kMaxLoadedComponents>& y,
             PhasePropResult& out) const {
        const std::array<int, kMaxPhases> IPHASE{code, 0, 0};
        std::array<double, kMaxLoadedComponents * kMaxPhases> X{};
        std::copy_n(y.begin(), n, X.begin());
        const std::array<double, kMaxPhases> BETA{1.0, 0.0, 0.0};
        out = PhasePropResult{};
        int IER = 0;
        pvt_backend().PHASPROP(n, 1, P, T, IPHASE, X, BETA, request, out, IER);
        return IER;
    }
};

// What Prepare found.
enum class Start { Evaluate, Fallback, Refuse };

// Fills the evaluation's state from the phase state. A count beyond what the
// package can load is refused (the characterisation never leaves one); no
// component, or a composition without material, gives the fallback.
Start prepare(const PhaseState& state, Evaluation& e) {
    e.n = characterisation_state().component_count;
    if (e.n < 0 || e.n > kMaxLoadedComponents) {
        std::cout << "TPFunc: characterised component count " << e.n << " outside 0 to "
                  << kMaxLoadedComponents << ", no evaluation" << std::endl;
        return Start::Refuse;
    }
    if (e.n == 0) return Start::Fallback;
    // A mixed or unknown phase code is evaluated as vapour, so that the
    // package is never handed a code outside 1 to 3.
    const int code = state.phase_code;
    e.code = code >= kLiquid && code <= kAqueous ? code : kVapour;
    e.P_atm = state.P_bar / kBarPerAtm;
    e.T_K = state.T_K;
    double sum = 0.0;
    for (int i = 0; i < e.n; ++i) {
        e.x[i] = state.z[i];
        sum += e.x[i];
    }
    if (!(sum > 0.0)) return Start::Fallback;
    return Start::Evaluate;
}

// Mean molar mass (g/mol) of the evaluation's composition through MIXMOLW;
// 0 when it has none.
double molar_mass(const Evaluation& e) {
    double M = 0.0;
    pvt_backend().MIXMOLW(1, e.n, std::span<const double>(e.x.data(), e.n), M);
    return M;
}

// The fallback value and derivatives of a model kind at the state.
void fallback(int kind, const PhaseState& state, TPResult& r) {
    const double T = state.T_K;
    const double p = state.P_bar / kBarPerAtm;
    switch (kind) {
    case kThermalConductivity:
        r.value = 6e-06;
        r.dT = 0.0;
        r.dP = 0.0;
        break;
    case kViscosity:
        r.value = 2.138e-05;
        r.dT = 0.0;
        r.dP = 0.0;
        break;
    case kHeatCapacity:
        r.value = fallback_c(T) / kFallbackMolarMass;
        r.dT = fallback_dc(T) / kFallbackMolarMass;
        r.dP = 0.0;
        break;
    case kIsochoricHeatCapacity:
        r.value = (fallback_c(T) - kFallbackR) / kFallbackMolarMass;
        r.dT = fallback_dc(T) / kFallbackMolarMass;
        r.dP = 0.0;
        break;
    case kEnthalpy:
        r.value = fallback_h(T) / kFallbackMolarMass;
        r.dT = fallback_c(T) / kFallbackMolarMass;
        r.dP = 0.0;
        break;
    case kDensity: {
        // Ideal gas of 22 g/mol, the temperature held at no less than 230 K
        // in the value while its temperature derivative divides by the true
        // temperature. d(rho)/dP is written as rho/P without dividing, so a
        // zero pressure gives no 0/0.
        const double per_bar = kFallbackMolarMass * 100.0 / (kFallbackR * std::max(T, 230.0));
        r.value = p * kBarPerAtm * per_bar;
        r.dT = T != 0.0 ? -r.value / T : 0.0;
        r.dP = per_bar;
        break;
    }
    default:
        break;
    }
}

// Items common to the conductivity, viscosity and heat-capacity models: the
// finite-difference derivatives of F around the value held in r, with the
// relative step rel and the same requests as the first call.
void difference_derivatives(const Evaluation& e, int mode, double rel,
                            const std::function<double(const PhasePropResult&)>& F, TPResult& r) {
    PhasePropResult out;
    double a = 0.01;
    if (asks_dP(mode)) {
        const double p2 = (1.0 + rel) * e.P_atm + a;
        e.call(p2, e.T_K, e.x, out);
        if (p2 != e.P_atm) r.dP = (F(out) - r.value) * kBarPerAtm / (p2 - e.P_atm);
    }
    if (asks_dT(mode)) {
        a = 1.0;
        const double T2 = (1.0 + rel) * e.T_K + a;
        e.call(e.P_atm, T2, e.x, out);
        if (T2 != e.T_K) r.dT = (F(out) - r.value) / (T2 - e.T_K);
    }
    if (asks_dz(mode)) {
        for (int i = 0; i < e.n; ++i) {
            // d moles of component i added to one mole of the phase, renormalised.
            const double d = rel * e.x[i] + a;
            std::array<double, kMaxLoadedComponents> y{};
            for (int j = 0; j < e.n; ++j) y[j] = e.x[j] / (1.0 + d);
            y[i] = (e.x[i] + d) / (1.0 + d);
            e.call(e.P_atm, e.T_K, y, out);
            r.dz[i] = (F(out) - r.value) / d;
        }
    }
}

// The conductivity, viscosity and isobaric heat-capacity models: value from
// one call (kept even when the package reports an error), then differences.
void difference_model(int kind, const PhaseState& state, int mode, const char* warning,
                      const std::function<void(Evaluation&)>& ask,
                      const std::function<double(const PhasePropResult&, double M)>& property, TPResult& r) {
    Evaluation e;
    const Start start = prepare(state, e);
    if (start == Start::Refuse) return;
    double M = 0.0;
    if (start == Start::Evaluate && kind == kHeatCapacity) M = molar_mass(e);
    if (start == Start::Fallback || (kind == kHeatCapacity && !(M > 0.0))) {
        fallback(kind, state, r);
        return;
    }
    ask(e);
    PhasePropResult out;
    const int ier = e.call(e.P_atm, e.T_K, e.x, out);
    r.value = property(out, M);
    if (ier != 0) warn(warning, ier);
    difference_derivatives(e, mode, 0.01, [&](const PhasePropResult& o) { return property(o, M); }, r);
}

} // namespace

std::vector<RepeatedWarning> TakeRepeatedWarnings() {
    std::vector<RepeatedWarning> repeated;
    for (const RepeatedWarning& w : warning_tally())
        if (w.count > 1) repeated.push_back(w);
    warning_tally().clear();
    return repeated;
}

void TPFunc::Calc(PhaseState state, int /*unused*/, int mode) {
    if (characterisation_state().characterised == 0) {
        std::cout << "FATAL ERROR IN TPFunc::Calc, CHARACTERISATION NOT DONE, CALL DoChar" << std::endl;
        return;
    }
    RigCalc(state, mode);
}

void TPFunc::RigCalc(PhaseState /*state*/, int /*mode*/) {}

double TPFunc::InvCalc(PhaseState state, int /*unused*/, int which) {
    if (characterisation_state().characterised == 0) {
        std::cout << "FATAL ERROR IN TPFunc::InvCalc, CHARACTERISATION NOT DONE, CALL DoChar" << std::endl;
        return 0.0;
    }
    return InvRigCalc(state, which);
}

double TPFunc::InvRigCalc(PhaseState state, int which) {
    const bool temperature = which == 1;
    const int mode = temperature ? 2 : 3;
    const double target = result.value;
    const double saved_dT = result.dT;
    const double saved_dP = result.dP;
    const CharacterisationState& settings = characterisation_state();
    double& x = temperature ? state.T_K : state.P_bar;
    bool converged = false;
    bool flat = false;
    for (int evaluation = 0; evaluation <= settings.inverse_iterations; ++evaluation) {
        RigCalc(state, mode);
        const double F = result.value;
        if (std::abs(target - F) / (std::abs(target) + 0.1) < settings.inverse_tolerance) {
            converged = true;
            break;
        }
        const double slope = temperature ? result.dT : result.dP;
        const double step = (target - F) / slope;
        if (slope == 0.0 || !std::isfinite(slope) || !std::isfinite(step)) {
            flat = true;
            break;
        }
        x += step;
    }
    result.value = target;
    result.dT = saved_dT;
    result.dP = saved_dP;
    if (flat) {
        std::cout << "*** Warning, TPFunc::InvRigCalc stopped: the model is flat in "
                  << (temperature ? "temperature" : "pressure") << " at " << x << std::endl;
        return 0.0;
    }
    if (!converged) std::cout << "*** Warning, iteration not converged for TPFunc::InvRigCalc " << std::endl;
    return x;
}

void TCondFunc::RigCalc(PhaseState state, int mode) {
    difference_model(
        kThermalConductivity, state, mode, "TCondFunc: ier = ",
        [](Evaluation& e) { e.ask(e.request.thermal_conductivity); },
        [](const PhasePropResult& o, double) { return o.thermal_conductivity[0] / 1e6; }, result);
}

void ViscFunc::RigCalc(PhaseState state, int mode) {
    difference_model(
        kViscosity, state, mode, "ViscFunc: ier = ", [](Evaluation& e) { e.ask(e.request.viscosity); },
        [](const PhasePropResult& o, double) { return o.viscosity[0] / 1e6; }, result);
}

void CpFunc::RigCalc(PhaseState state, int mode) {
    difference_model(
        kHeatCapacity, state, mode, "CpFunc: ier = ", [](Evaluation& e) { e.ask(e.request.heat_capacity); },
        [](const PhasePropResult& o, double M) { return o.heat_capacity[0] / M; }, result);
}

void CvFunc::RigCalc(PhaseState state, int mode) {
    Evaluation e;
    const Start start = prepare(state, e);
    if (start == Start::Refuse) return;
    const double M = start == Start::Evaluate ? molar_mass(e) : 0.0;
    if (!(M > 0.0)) {
        fallback(kIsochoricHeatCapacity, state, result);
        return;
    }
    e.ask(e.request.heat_capacity);
    e.ask(e.request.cp_cv_ratio);
    e.ask(e.request.joule_thomson);
    // Cp / (Cp/Cv) per unit mass; a ratio of 0 (not computed) gives 0.
    const auto F = [M](const PhasePropResult& o) {
        return o.cp_cv_ratio[0] == 0.0 ? 0.0 : o.heat_capacity[0] / o.cp_cv_ratio[0] / M;
    };
    PhasePropResult out;
    const int ier = e.call(e.P_atm, e.T_K, e.x, out);
    if (ier != 0) {
        // The value, ratio and Joule-Thomson coefficient of the previous
        // evaluation stay; the derivatives are still formed around that value.
        warn("CvFunc: ier = ", ier);
    } else {
        result.value = F(out);
        cp_cv_ratio = out.cp_cv_ratio[0];
        joule_thomson = out.joule_thomson[0];
    }
    difference_derivatives(e, mode, 0.03, F, result);
}

void hFunc::RigCalc(PhaseState state, int mode) {
    Evaluation e;
    const Start start = prepare(state, e);
    if (start == Start::Refuse) return;
    const double M = start == Start::Evaluate ? molar_mass(e) : 0.0;
    if (!(M > 0.0)) {
        fallback(kEnthalpy, state, result);
        return;
    }
    e.ask(e.request.enthalpy);
    if (mode >= 2 && mode <= 5) e.ask(e.request.heat_capacity);
    if (asks_dP(mode)) e.ask(e.request.joule_thomson);
    PhasePropResult out;
    const int ier = e.call(e.P_atm, e.T_K, e.x, out);
    result.value = out.enthalpy[0] / M;
    if (ier != 0) warn("hFunc: ier = ", ier);
    const double cp = out.heat_capacity[0] / M;
    if (asks_dT(mode)) result.dT = cp;
    if (asks_dP(mode)) result.dP = -cp * out.joule_thomson[0];
    if (asks_dz(mode)) {
        constexpr double r = 0.03;
        constexpr double a = 0.03;
        for (int i = 0; i < e.n; ++i) {
            const double d = r * e.x[i] + a;
            std::array<double, kMaxLoadedComponents> y{};
            for (int j = 0; j < e.n; ++j) y[j] = e.x[j] / (1.0 + d);
            y[i] = (e.x[i] + d) / (1.0 + d);
            e.call(e.P_atm, e.T_K, y, out);
            result.dz[i] = (out.enthalpy[0] / M - result.value) / d;
        }
    }
}

void sFunc::RigCalc(PhaseState state, int mode) {
    Evaluation e;
    const Start start = prepare(state, e);
    if (start == Start::Refuse) return;
    const double M = start == Start::Evaluate ? molar_mass(e) : 0.0;
    if (!(M > 0.0)) {
        result.value = 0.0;
        result.dT = 0.0;
        result.dP = 0.0;
        return;
    }
    e.ask(e.request.entropy);
    if (asks_dT(mode)) e.ask(e.request.heat_capacity);
    PhasePropResult out;
    const int ier = e.call(e.P_atm, e.T_K, e.x, out);
    if (ier != 0) warn("sFunc: ier = ", ier);
    result.value = out.entropy[0] / M;
    if (asks_dT(mode) && e.T_K > 0.0) result.dT = out.heat_capacity[0] / M / e.T_K;
}

void DensFunc::RigCalc(PhaseState state, int mode) {
    Evaluation e;
    const Start start = prepare(state, e);
    if (start == Start::Refuse) return;
    if (start == Start::Fallback) {
        fallback(kDensity, state, result);
        compressibility = 1.0;
        return;
    }
    e.ask(e.request.density);
    if (asks_dP(mode)) e.ask(e.request.density_dP);
    if (asks_dT(mode)) e.ask(e.request.density_dT);
    if (asks_dz(mode)) e.ask(e.request.density_dx);
    PhasePropResult out;
    const int ier = e.call(e.P_atm, e.T_K, e.x, out);
    if (ier != 0) warn("WARNING DensFunc: ier = ", ier);
    compressibility = out.compressibility[0];
    result.value = out.density[0] * 1000.0;
    if (asks_dT(mode)) result.dT = out.density_dT[0] * 1000.0;
    // Per atm times 1000 x 1.01325: a product, as the consumers expect.
    if (asks_dP(mode)) result.dP = out.density_dP[0] * 1013.25;
    if (asks_dz(mode)) {
        for (int i = 0; i < e.n; ++i) result.dz[i] = out.density_dx[0][i] * 1000.0;
    }
}

} // namespace orv::properties
