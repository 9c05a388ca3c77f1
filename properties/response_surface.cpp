#include "properties/response_surface.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orv::properties {

using flowsheet::kMixed;
using flowsheet::PhaseBlock;
using flowsheet::Stream;

namespace {

// The phase blocks in the order of the deviation and coefficient sets.
struct BlockSet {
    int set;
    PhaseBlock Stream::*block;
};
constexpr BlockSet kBlockSets[] = {{ResponseSurface::kVapourBlock, &Stream::vapour},
                                   {ResponseSurface::kLiquidBlock, &Stream::liquid},
                                   {ResponseSurface::kWaterBlock, &Stream::water}};

} // namespace

ResponseSurface::Offsets ResponseSurface::offsets(int mode, double increment, double low, double high,
                                                  double reference) {
    Offsets o;
    switch (mode) {
    case 0:  // not perturbed
        o.perturbed = false;
        break;
    case 2:  // to the ends of the interval, at least 0.01 away from the reference
        o.minus = low - reference;
        o.plus = high - reference;
        if (std::fabs(o.minus) <= 0.01) o.minus = -0.01;
        if (std::fabs(o.plus) <= 0.01) o.plus = 0.01;
        break;
    default:  // 1, and any unknown mode: minus and plus the increment
        o.minus = -increment;
        o.plus = increment;
        break;
    }
    return o;
}

void ResponseSurface::set_plan(Offsets p, Offsets x) {
    p_perturbed_ = p.perturbed;
    x_perturbed_ = x.perturbed;
    plan_dP_ = {p.minus, 0.0, p.plus, 0.0};
    plan_dX_ = {0.0, x.minus, 0.0, x.plus};
}

double ResponseSurface::X_of(const Stream& s) const { return spec_ == 1 ? s.temperature : s.enthalpy; }

MatrixStatus ResponseSurface::BuildDesign() {
    // Column k: the terms of plan point k.
    std::array<double, kTerms * kTerms> A{};
    for (int k = 0; k < kTerms; ++k) {
        A[0 + kTerms * k] = plan_dP_[k];
        A[1 + kTerms * k] = plan_dP_[k] * plan_dP_[k];
        A[2 + kTerms * k] = plan_dX_[k];
        A[3 + kTerms * k] = plan_dX_[k] * plan_dX_[k];
    }
    // An unperturbed variable's two plan points are the reference itself:
    // their deviations are zero, and an identity block in their place gives
    // the variable's terms zero coefficients.
    if (!p_perturbed_) {
        A[0 + kTerms * 0] = 1.0;
        A[1 + kTerms * 2] = 1.0;
    }
    if (!x_perturbed_) {
        A[2 + kTerms * 1] = 1.0;
        A[3 + kTerms * 3] = 1.0;
    }
    return InvMatrix(kTerms, A, inverse_design_);
}

bool ResponseSurface::BeginFit(int spec, const Stream& reference_inlet, const Stream& reference_outlet) {
    fitted_ = false;
    spec_ = spec;
    reference_inlet_ = reference_inlet;
    reference_outlet_ = reference_outlet;
    const double P0 = reference_inlet.pressure;
    const double X0 = X_of(reference_inlet);

    Offsets p = offsets(pressure_mode, pressure_increment, pressure_low, pressure_high, P0);
    Offsets x = spec_ == 1 ? offsets(temperature_mode, temperature_increment, temperature_low, temperature_high, X0)
                           : offsets(enthalpy_mode, enthalpy_increment, enthalpy_low, enthalpy_high, X0);
    set_plan(p, x);
    if (BuildDesign() == MatrixStatus::Ok) return true;

    // A singular design (coinciding interval ends, a zero increment): the
    // perturbed variables fall back to the default increments.
    if (p.perturbed) p = offsets(1, kDefaultPressureIncrement, 0.0, 0.0, P0);
    if (x.perturbed) x = offsets(1, spec_ == 1 ? kDefaultTemperatureIncrement : kDefaultEnthalpyIncrement, 0.0, 0.0, X0);
    set_plan(p, x);
    return BuildDesign() == MatrixStatus::Ok;
}

bool ResponseSurface::PlanInlet(int k, Stream* inlet) const {
    const double dP = plan_dP_.at(k - 1);
    const double dX = plan_dX_.at(k - 1);
    *inlet = reference_inlet_;
    if (dP == 0.0 && dX == 0.0) return false;
    inlet->pressure += dP;
    if (spec_ == 1) {
        inlet->temperature += dX;
    } else {
        inlet->enthalpy += dX;
    }
    return true;
}

void ResponseSurface::StoreDeviations(int k, const Stream& outlet) {
    if (k < 1 || k > kTerms) throw std::out_of_range("ResponseSurface::StoreDeviations: plan point outside 1 to 4");
    const int col = k - 1;
    const Stream& ref = reference_outlet_;
    temperature_deviations_[col] = outlet.temperature - ref.temperature;
    enthalpy_deviations_[kTotal + 4 * col] = outlet.enthalpy - ref.enthalpy;
    for (int i = 0; i < kComponents; ++i) {
        flow_deviations_[kTotal][i + kComponents * col] = outlet.flows[i] - ref.flows[i];
    }
    const bool both_mixed = outlet.phase == kMixed && ref.phase == kMixed;
    for (const BlockSet& b : kBlockSets) {
        const PhaseBlock& o = outlet.*b.block;
        const PhaseBlock& r = ref.*b.block;
        // Block enthalpies exist only on mixed outlets; a block that either
        // outlet lacks has no enthalpy deviation.
        const bool both = both_mixed && o.present != 0 && r.present != 0;
        enthalpy_deviations_[b.set + 4 * col] = both ? o.enthalpy - r.enthalpy : 0.0;
        for (int i = 0; i < kComponents; ++i) {
            flow_deviations_[b.set][i + kComponents * col] = o.flows[i] - r.flows[i];
        }
    }
}

void ResponseSurface::FitCoefficients() {
    MultMatrix(1, kTerms, kTerms, temperature_deviations_, inverse_design_, temperature_coefficients_);
    MultMatrix(4, kTerms, kTerms, enthalpy_deviations_, inverse_design_, enthalpy_coefficients_);
    for (int s = 0; s < 4; ++s) {
        MultMatrix(kComponents, kTerms, kTerms, flow_deviations_[s], inverse_design_, flow_coefficients_[s]);
    }
    fitted_ = true;
}

bool ResponseSurface::Evaluate(const Stream& inlet, Stream* outlet) {
    if (!fitted_) return false;
    if (outlet == nullptr) throw std::invalid_argument("ResponseSurface::Evaluate: no outlet record");
    const Stream& ri = reference_inlet_;
    const Stream& ro = reference_outlet_;
    const double dP = inlet.pressure - ri.pressure;
    const double dX = X_of(inlet) - X_of(ri);
    terms_ = {dP, dP * dP, dX, dX * dX};

    Stream& out = *outlet;
    out.phase = ro.phase;
    out.liquid.present = ro.liquid.present;
    out.vapour.present = ro.vapour.present;
    out.water.present = ro.water.present;
    out.pressure = inlet.pressure;
    if (spec_ == 1) {
        out.temperature = inlet.temperature;
    } else {
        double dT = 0.0;
        MultMatrixVector(1, kTerms, temperature_coefficients_, terms_, std::span<double>(&dT, 1));
        out.temperature = ro.temperature + dT;
    }

    // Per component, the inlet's flow over the reference inlet's: a component
    // the reference inlet lacks leaves with zero flow.
    std::array<double, kComponents> scale{};
    for (int i = 0; i < kComponents; ++i) scale[i] = ri.flows[i] != 0.0 ? inlet.flows[i] / ri.flows[i] : 0.0;

    std::array<double, kComponents> y{};
    if (ro.phase == kMixed) {
        out.flows.fill(0.0);
        for (const BlockSet& b : kBlockSets) {
            MultMatrixVector(kComponents, kTerms, flow_coefficients_[b.set], terms_, y);
            PhaseBlock& o = out.*b.block;
            const PhaseBlock& r = ro.*b.block;
            for (int i = 0; i < kComponents; ++i) {
                o.flows[i] = (r.flows[i] + y[i]) * scale[i];
                out.flows[i] += o.present * o.flows[i];
            }
        }
    } else {
        MultMatrixVector(kComponents, kTerms, flow_coefficients_[kTotal], terms_, y);
        for (int i = 0; i < kComponents; ++i) out.flows[i] = (ro.flows[i] + y[i]) * scale[i];
        // The blocks as a rigorous single-phase flash leaves them: the present
        // block carries the whole flow, absent ones none, so that the present
        // flags copied from the reference never point at stale flows.
        for (const BlockSet& b : kBlockSets) {
            PhaseBlock& o = out.*b.block;
            if (o.present != 0) {
                o.flows = out.flows;
            } else {
                o.flows.fill(0.0);
            }
        }
    }

    std::array<double, 4> h{};
    MultMatrixVector(4, kTerms, enthalpy_coefficients_, terms_, h);
    const double total_enthalpy = ro.enthalpy + h[kTotal];
    if (ro.phase == kMixed) {
        out.vapour.enthalpy = ro.vapour.enthalpy + h[kVapourBlock];
        out.liquid.enthalpy = ro.liquid.enthalpy + h[kLiquidBlock];
        out.water.enthalpy = ro.water.enthalpy + h[kWaterBlock];
        const double FL = out.PhaseFlow(flowsheet::kLiquid);
        const double FV = out.PhaseFlow(flowsheet::kVapor);
        const double FW = out.PhaseFlow(flowsheet::kWater);
        const double F = FL + FV + FW;
        // Without block flow there is no weight: the surface's own total
        // enthalpy stands in.
        out.enthalpy = F != 0.0 ? (FL * out.liquid.enthalpy + FV * out.vapour.enthalpy + FW * out.water.enthalpy) / F
                                : total_enthalpy;
    } else {
        out.enthalpy = total_enthalpy;
    }

    out.phase_known = 1;
    out.pressure_known = 1;
    out.temperature_known = 1;
    out.enthalpy_known = 1;
    return true;
}

bool ResponseSurface::Holds(const Stream& inlet, Stream* outlet) const {
    if (outlet == nullptr) throw std::invalid_argument("ResponseSurface::Holds: no outlet record");
    Stream& out = *outlet;
    if (!(out.temperature > 0.0) || !std::isfinite(out.temperature) || !std::isfinite(out.enthalpy)) return false;
    // A flow's share of the component's inlet flow: within kShareTolerance
    // of [0, 1], and a share below 0 set to 0.
    const auto share_holds = [&](double& flow, int i) {
        const double in = inlet.flows[i];
        if (!std::isfinite(flow)) return false;
        if (!(in > 0.0)) return flow == 0.0;
        if (flow < -kShareTolerance * in || flow > (1.0 + kShareTolerance) * in) return false;
        flow = std::max(flow, 0.0);
        return true;
    };
    for (int i = 0; i < kComponents; ++i) {
        if (out.phase == kMixed) {
            // The total is the present blocks' sum.
            double total = 0.0;
            for (const BlockSet& b : kBlockSets) {
                PhaseBlock& block = out.*b.block;
                if (block.present == 0) continue;
                if (!share_holds(block.flows[i], i)) return false;
                total += block.flows[i];
            }
            out.flows[i] = total;
            if (!share_holds(out.flows[i], i)) return false;
        } else {
            // The present block carries the total.
            if (!share_holds(out.flows[i], i)) return false;
            for (const BlockSet& b : kBlockSets) {
                PhaseBlock& block = out.*b.block;
                if (block.present != 0) block.flows[i] = out.flows[i];
            }
        }
    }
    return true;
}

} // namespace orv::properties
