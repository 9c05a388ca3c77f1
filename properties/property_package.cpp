#include "properties/property_package.hpp"

#include "common/error.hpp"
#include "properties/characterisation.hpp"

#include <algorithm>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>

namespace orv::properties {

using flowsheet::kComponentCount;
using flowsheet::kMixed;
using flowsheet::PhaseBlock;
using flowsheet::Stream;

namespace {

// Position (from 0) of i-pentane, whose heating value stands for every
// heavier component, and of the fraction whose vapour pressure stands for
// positions 15 to 19.
constexpr int kHeatingValueFrom = 8;
constexpr int kVapourPressureFrom = 14;

// The record an operation writes; a missing one is the caller's fault.
void check_record(const Stream* record, const char* operation) {
    if (record == nullptr) throw std::invalid_argument(std::string("PropertyPackage::") + operation + ": no stream record");
}

void check_spec(int spec) {
    if (spec != 1 && spec != 2) {
        throw orv::FatalError("PropertyPackage: flash specification " + std::to_string(spec) +
                                  " is neither 1 (temperature given) nor 2 (enthalpy given)",
                              -1);
    }
}

// Component molar flows, kmol/h.
std::array<double, kComponentCount> kmol_flows(const Stream& s) {
    std::array<double, kComponentCount> n{};
    for (int i = 0; i < kComponentCount; ++i) n[i] = 1000.0 * s.flows[i] / PropertyPackage::kMolarMass[i];
    return n;
}

double sum(const std::array<double, kComponentCount>& a) {
    double total = 0.0;
    for (double v : a) total += v;
    return total;
}

FlashCounts& Counts() {
    static FlashCounts counts;
    return counts;
}

// Counts what the last flash's answer did not reach: its tolerance, or a
// phase that the two-phase answer misses.
void CountShortfalls(const ThreePhaseState& flash) {
    if (flash.not_converged()) ++Counts().failed;
    const PhaseLossCheck& loss = flash.phase_loss;
    if (!loss.unstable) return;
    if (loss.phases == 3 && loss.smallest_mass_fraction > kPhaseLossMassShare) {
        ++Counts().phase_losing;
        switch (loss.lost_phase) {
        case flowsheet::kLiquid: ++Counts().lost_liquid; break;
        case flowsheet::kVapor: ++Counts().lost_vapour; break;
        case flowsheet::kWater: ++Counts().lost_water; break;
        default: break;  // a backend that does not say
        }
    } else {
        ++Counts().phase_loss_warnings;
    }
}

// The points of a fit printed by the surface traces: the reference inlet
// and, for it (point 0) and each plan point, the outlet that outlet_of gives
// and its three phase parts.
void print_fit_points(const ResponseSurface& surface, const std::string& prefix, std::ostream& out,
                      const std::function<Stream(const Stream&)>& outlet_of) {
    if (!surface.fitted()) return;
    surface.reference_inlet().Print(prefix + "Input ", out);
    const struct {
        const char* caption;
        int phase;
    } parts[] = {{"Vapor ", flowsheet::kVapor}, {"Liquid ", flowsheet::kLiquid}, {"Water ", flowsheet::kWater}};
    for (int k = 0; k <= ResponseSurface::kTerms; ++k) {
        Stream inlet = surface.reference_inlet();
        if (k > 0) surface.PlanInlet(k, &inlet);  // an unmoved point is the reference itself
        const std::string point = std::to_string(k);
        const Stream outlet = outlet_of(inlet);
        outlet.Print(prefix + "Total " + point, out);
        for (const auto& part : parts) {
            Stream phase;
            flowsheet::GetPhaseStream(outlet, part.phase, &phase);
            phase.Print(prefix + part.caption + point, out);
        }
    }
}

} // namespace

FlashCounts FlashCountsSoFar() { return Counts(); }

void PropertyPackage::PrintSurface(std::ostream& out) const {
    // A copy evaluates, so the surface keeps the terms of its last evaluation.
    ResponseSurface scratch = surface;
    print_fit_points(surface, "Tab ", out, [&scratch](const Stream& inlet) {
        Stream outlet = inlet;
        scratch.Evaluate(inlet, &outlet);
        return outlet;
    });
}

void PropertyPackage::PrintSurface() const { PrintSurface(std::cout); }

void PropertyPackage::PrintSurfaceFlashes(std::ostream& out) {
    const int spec = surface.spec();
    print_fit_points(surface, "Qarn ", out, [this, spec](const Stream& inlet) {
        Stream outlet = inlet;
        RigFlash(inlet, spec, &outlet);
        return outlet;
    });
}

void PropertyPackage::PrintSurfaceFlashes() { PrintSurfaceFlashes(std::cout); }

void PropertyPackage::Characterise(int model, int phases) {
    SetFlashTolerance(1e-12);
    SetFlashIterations(100);
    SetInverseTolerance(1e-12);
    SetInverseIterations(100);
    SetCharModel(model);
    SetCharPhases(phases);
    DoChar();
}

void PropertyPackage::SetState(Stream stream) {
    state.T_K = stream.temperature;
    state.P_bar = stream.pressure;
    state.phase_code = stream.phase;  // 0 to 3 as it stands; the local models take 0 as vapour
    state.phase_fraction = 1.0;
    state.component_count = kComponentCount;

    std::array<double, kComponentCount> n{};
    molar_amount = 0.0;
    for (int i = 0; i < kComponentCount; ++i) {
        n[i] = stream.flows[i] / kMolarMass[i];
        molar_amount += n[i];
    }
    // Positions beyond the stream components hold nothing of this stream.
    state.z.fill(0.0);
    mean_molar_mass = 0.0;
    for (int i = 0; i < kComponentCount; ++i) {
        state.z[i] = molar_amount == 0.0 ? 0.0 : n[i] / molar_amount;
        mean_molar_mass += state.z[i] * kMolarMass[i];
    }
}

void PropertyPackage::StorePhases(Stream* out) {
    check_record(out, "StorePhases");
    // Only the characterised positions of the phase records belong to the
    // last flash.
    const int n = std::clamp(characterisation_state().component_count, 0, kComponentCount);
    const struct {
        const PhaseState& record;
        PhaseBlock& block;
        int code;
    } phases[] = {{flash.liquid, out->liquid, flowsheet::kLiquid},
                  {flash.vapour, out->vapour, flowsheet::kVapor},
                  {flash.aqueous, out->water, flowsheet::kWater}};

    out->flows.fill(0.0);
    int present = 0;
    int single_code = out->phase;
    PhaseBlock* largest = nullptr;  // the present phase of the largest fraction
    double largest_fraction = 0.0;
    for (const auto& p : phases) {
        const double f = p.record.phase_fraction;
        const bool here = f > 1e-6 && f <= 1.0;
        p.block.present = here ? 1 : 0;
        p.block.flows.fill(0.0);
        if (!here) continue;
        ++present;
        single_code = p.code;
        if (f > largest_fraction) {
            largest_fraction = f;
            largest = &p.block;
        }
        for (int i = 0; i < n; ++i) {
            p.block.flows[i] = molar_amount * p.record.z[i] * f * kMolarMass[i];
            out->flows[i] += p.block.flows[i];
        }
    }
    // A trace phase (fraction above 0 up to 1e-6) counts as absent, but its
    // material stays in the stream: it goes to the largest present phase, so
    // the outlet carries exactly what the flash was given.
    if (largest != nullptr) {
        for (const auto& p : phases) {
            const double f = p.record.phase_fraction;
            if (!(f > 0.0 && f <= 1e-6)) continue;
            for (int i = 0; i < n; ++i) {
                const double m = molar_amount * p.record.z[i] * f * kMolarMass[i];
                largest->flows[i] += m;
                out->flows[i] += m;
            }
        }
    }
    // The flash writes the same temperature and pressure into all three
    // records, found or not.
    out->temperature = flash.liquid.T_K;
    out->pressure = flash.liquid.P_bar;
    if (present > 1) {
        out->phase = kMixed;
    } else if (present == 1) {
        out->phase = single_code;
    }
    // No phase present (a failed flash): the phase code stays as it was.
}

void PropertyPackage::RigFlash(Stream in, int spec, Stream* out) {
    check_spec(spec);
    check_record(out, "RigFlash");
    flash_failed = 0;
    SetState(in);
    if (molar_amount == 0.0) {
        // Nothing to flash: an empty outlet at the inlet's pressure and
        // temperature, its phase code as it was; with the enthalpy given,
        // that enthalpy stands.
        out->pressure = in.pressure;
        out->temperature = in.temperature;
        out->flows.fill(0.0);
        for (PhaseBlock* b : {&out->liquid, &out->vapour, &out->water}) {
            b->present = 0;
            b->flows.fill(0.0);
        }
        if (spec == 1) {
            CalcEnthalpy(out);
        } else {
            out->enthalpy = in.enthalpy;
        }
    } else {
        if (spec == 1) {
            flash.FlashTP(state, 1, in.temperature);
        } else {
            // kJ/kg x g/mol = J/mol; the inlet temperature is the flash's
            // starting estimate.
            flash.FlashTP(state, 2, in.enthalpy * mean_molar_mass);
        }
        if (flash.error_code > 0) {
            // A failed flash found no phases. Nothing may vanish from the
            // flowsheet: the outlet keeps the inlet's material, unflashed, at
            // the pressure and with the temperature or enthalpy it was given;
            // its phase and the other quantity are unknown.
            std::cout << "WARNING IN PropertyPackage::RigFlash, FLASH FAILED WITH ERROR " << flash.error_code
                      << ", OUTLET KEEPS THE INLET FLOWS UNFLASHED" << std::endl;
            out->flows = in.flows;
            for (PhaseBlock* b : {&out->liquid, &out->vapour, &out->water}) {
                b->present = 0;
                b->flows.fill(0.0);
            }
            out->pressure = in.pressure;
            out->temperature = in.temperature;
            out->pressure_known = 1;
            out->phase_known = 0;
            out->temperature_known = spec == 1 ? 1 : 0;
            if (spec == 2) out->enthalpy = in.enthalpy;
            out->enthalpy_known = spec == 2 ? 1 : 0;
            flash_failed = 1;
            ++Counts().failed;
            return;
        }
        CountShortfalls(flash);
        StorePhases(out);
        if (spec == 1 || out->phase == kMixed) {
            CalcEnthalpy(out);
        } else {
            // A single-phase enthalpy flash returns the enthalpy it was given.
            out->enthalpy = in.enthalpy;
        }
    }
    out->phase_known = 1;
    out->pressure_known = 1;
    out->temperature_known = 1;
    out->enthalpy_known = 1;
}

void PropertyPackage::RigFlashEntropy(Stream in, double s_kJkgK, Stream* out) {
    check_record(out, "RigFlashEntropy");
    flash_failed = 0;
    SetState(in);
    const auto clear_blocks = [out] {
        for (PhaseBlock* b : {&out->liquid, &out->vapour, &out->water}) {
            b->present = 0;
            b->flows.fill(0.0);
        }
    };
    out->pressure = in.pressure;
    out->pressure_known = 1;
    if (molar_amount == 0.0) {
        out->temperature = in.temperature;
        out->flows.fill(0.0);
        clear_blocks();
        CalcEnthalpy(out);
    } else {
        // kJ/(kg K) x g/mol = J/(mol K).
        flash.FlashTP(state, 3, s_kJkgK * mean_molar_mass);
        if (flash.error_code > 0) {
            std::cout << "WARNING IN PropertyPackage::RigFlashEntropy, FLASH FAILED WITH ERROR " << flash.error_code
                      << ", OUTLET KEEPS THE INLET FLOWS UNFLASHED" << std::endl;
            out->flows = in.flows;
            clear_blocks();
            out->temperature = in.temperature;
            out->phase_known = 0;
            out->temperature_known = 0;
            out->enthalpy_known = 0;
            flash_failed = 1;
            ++Counts().failed;
            return;
        }
        if (flash.not_converged()) ++Counts().failed;
        StorePhases(out);
        CalcEnthalpy(out);
    }
    out->phase_known = 1;
    out->temperature_known = 1;
    out->enthalpy_known = 1;
}

double PropertyPackage::Entropy(const Stream& stream) {
    if (stream.phase != kMixed) {
        SetState(stream);
        entropy.Calc(state, 1, 1);
        return entropy.result.value;
    }
    double total = 0.0, weighted = 0.0;
    for (const int phase : {flowsheet::kLiquid, flowsheet::kVapor, flowsheet::kWater}) {
        const double F = stream.PhaseFlow(phase);
        if (F == 0.0) continue;
        Stream part;
        flowsheet::GetPhaseStream(stream, phase, &part);
        SetState(part);
        entropy.Calc(state, 1, 1);
        weighted += F * entropy.result.value;
        total += F;
    }
    return total != 0.0 ? weighted / total : 0.0;
}

void PropertyPackage::CalcEnthalpy(Stream* stream) {
    check_record(stream, "CalcEnthalpy");
    // 4: value, temperature and pressure derivatives; 5: and composition.
    const int enthalpy_mode = enthalpy_composition_derivatives ? 5 : 4;
    if (stream->phase != kMixed) {
        SetState(*stream);
        enthalpy.Calc(state, 1, enthalpy_mode);
        stream->enthalpy = enthalpy.result.value;
    } else {
        const struct {
            int phase;
            PhaseBlock& block;
        } blocks[] = {{flowsheet::kLiquid, stream->liquid},
                      {flowsheet::kVapor, stream->vapour},
                      {flowsheet::kWater, stream->water}};
        for (const auto& [phase, block] : blocks) {
            if (block.present == 0) continue;
            Stream part;
            flowsheet::GetPhaseStream(*stream, phase, &part);
            SetState(part);
            enthalpy.Calc(state, 1, enthalpy_mode);
            block.enthalpy = enthalpy.result.value;
        }
        const double FL = stream->PhaseFlow(flowsheet::kLiquid);
        const double FV = stream->PhaseFlow(flowsheet::kVapor);
        const double FW = stream->PhaseFlow(flowsheet::kWater);
        const double F = FL + FV + FW;
        // A mixed stream whose blocks hold no flow has no weight to average
        // with; its enthalpy is taken as 0.
        stream->enthalpy =
            F != 0.0 ? (FL * stream->liquid.enthalpy + FV * stream->vapour.enthalpy + FW * stream->water.enthalpy) / F
                     : 0.0;
    }
    stream->enthalpy_known = 1;
}

void PropertyPackage::CalcFractions(Stream* stream) const {
    check_record(stream, "CalcFractions");
    const auto n = kmol_flows(*stream);
    const double N = sum(n);
    const double mass = sum(stream->flows);
    for (int i = 0; i < kComponentCount; ++i) {
        stream->mole_fractions[i] = N != 0.0 ? n[i] / N : 0.0;
        stream->mass_fractions[i] = mass != 0.0 ? stream->flows[i] / mass : 0.0;
    }
}

void PropertyPackage::GetMoleFlow(Stream stream, double* flow) const {
    if (flow != nullptr) *flow = sum(kmol_flows(stream));
}

void PropertyPackage::GetVolumeFlow(Stream stream, double* flow) const {
    if (flow == nullptr) return;
    switch (stream.phase) {
    case flowsheet::kLiquid:
    case flowsheet::kWater: {
        double volume = 0.0;
        for (int i = 0; i < kComponentCount; ++i) volume += 1000.0 * stream.flows[i] / kLiquidDensity[i];
        *flow = volume;
        break;
    }
    case flowsheet::kVapor:
        *flow = kGasVolume * sum(kmol_flows(stream));
        break;
    default:  // MIXED, or a code that names no phase
        *flow = -1.0;
        break;
    }
}

void PropertyPackage::GetHeatingValue(Stream stream, double* mole_flow, double* heat_flow) const {
    const auto n = kmol_flows(stream);
    double heat = 0.0;
    for (int i = 0; i < kComponentCount; ++i) {
        heat += n[i] * kHeatingValue[std::min(i, kHeatingValueFrom)];
    }
    if (mole_flow != nullptr) *mole_flow = sum(n);
    if (heat_flow != nullptr) *heat_flow = heat;
}

void PropertyPackage::GetTVP(Stream stream, double* vapour_pressure, double* true_vapour_pressure) const {
    const auto n = kmol_flows(stream);
    const double N = sum(n);
    double pv = 0.0;
    double tvp = 0.0;
    if (N != 0.0) {
        for (int i = 0; i < kComponentCount; ++i) pv += n[i] * kVapourPressure[std::min(i, kVapourPressureFrom)];
        pv /= N;
        tvp = (1.0189 * pv + 6.6997) / 100.0;
    }
    if (vapour_pressure != nullptr) *vapour_pressure = pv;
    if (true_vapour_pressure != nullptr) *true_vapour_pressure = tvp;
}

void PropertyPackage::Calc(Stream in, int spec, Stream* out) {
    flash_failed = 0;
    switch (method) {
    case 1:  // rigorous flash
        RigFlash(in, spec, out);
        break;
    case 2:  // the fitted surface; before any refit, or where its prediction
             // is none a flash could give, the rigorous flash
        check_record(out, "Calc");
        if (!surface.Evaluate(in, out) || !surface.Holds(in, out)) RigFlash(in, spec, out);
        break;
    case 3:  // refit around this inlet; the outlet is not touched
        Refit(in, spec);
        break;
    default:  // 4 (the reduced model stands in) or anything else: nothing
        break;
    }
}

void PropertyPackage::Refit(Stream in, int spec) {
    check_spec(spec);
    Stream reference_outlet = in;
    RigFlash(in, spec, &reference_outlet);
    if (!surface.BeginFit(spec, in, reference_outlet)) return;
    for (int k = 1; k <= ResponseSurface::kTerms; ++k) {
        Stream inlet;
        if (!surface.PlanInlet(k, &inlet)) {
            // An unperturbed variable: the point is the reference itself.
            surface.StoreDeviations(k, reference_outlet);
            continue;
        }
        Stream outlet = inlet;
        RigFlash(inlet, spec, &outlet);
        surface.StoreDeviations(k, outlet);
    }
    surface.FitCoefficients();
}

} // namespace orv::properties
