#include "flowsheet/tear_change.hpp"

#include <algorithm>
#include <cmath>

#include "common/cformat.hpp"

namespace orv::flowsheet {

namespace {

// |a - b| against the larger magnitude of the two and the floor.
double Relative(double a, double b, double floor) {
    if (std::isnan(a) || std::isnan(b)) return std::nan("");
    const double scale = std::max({std::fabs(a), std::fabs(b), floor});
    return scale > 0.0 ? std::fabs(a - b) / scale : 0.0;
}

// Keeps the larger change (a NaN is kept over every number).
void Take(TearChange& worst, double change, std::string quantity) {
    if (std::isnan(worst.change)) return;
    if (std::isnan(change) || change > worst.change) {
        worst.change = change;
        worst.quantity = std::move(quantity);
    }
}

// The floor a component's flow is measured against: kTearTraceShare of
// the larger total of the two streams.
double TraceFloor(const Stream& taken, const Stream& left) {
    return kTearTraceShare * std::max(std::fabs(taken.TotalFlow()), std::fabs(left.TotalFlow()));
}

} // namespace

bool HoldsMaterial(const Stream& s) {
    // A negative flow, or one that is no number, is no nothing.
    return std::any_of(s.flows.begin(), s.flows.end(), [](double f) { return f != 0.0; });
}

TearChange CompareTear(const Stream& taken, const Stream& left) {
    TearChange c;
    const bool a = HoldsMaterial(taken);
    const bool b = HoldsMaterial(left);
    if (!a && !b) return c;  // nothing recycled either way
    if (a != b) return {1.0, "flow"};
    if (!taken.PressureKnown() || !left.PressureKnown()) return {1.0, "state"};

    Take(c, Relative(taken.pressure, left.pressure, 0.0), "pressure");
    if ((taken.temperature_known == 1) != (left.temperature_known == 1)) {
        Take(c, 1.0, "state");
    } else if (taken.temperature_known == 1) {
        Take(c, Relative(taken.temperature, left.temperature, 0.0), "temperature");
    }
    if ((taken.enthalpy_known == 1) != (left.enthalpy_known == 1)) {
        Take(c, 1.0, "state");
    } else if (taken.enthalpy_known == 1) {
        Take(c, Relative(taken.enthalpy, left.enthalpy, kTearEnthalpyScale_kJkg), "enthalpy");
    }
    const double trace = TraceFloor(taken, left);
    for (int i = 0; i < kComponentCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        Take(c, Relative(taken.flows[k], left.flows[k], trace), CFormat("flow of component %d", i + 1));
    }
    if (c.change == 0.0) c.quantity.clear();
    return c;
}

ComponentFlows TearFlowAllowance(const Stream& taken, const Stream& left, double tolerance) {
    ComponentFlows allowance{};
    const double trace = TraceFloor(taken, left);
    for (std::size_t i = 0; i < allowance.size(); ++i) {
        allowance[i] = tolerance * std::max({std::fabs(taken.flows[i]), std::fabs(left.flows[i]), trace});
    }
    return allowance;
}

std::string TearState(const Stream& s) {
    if (!HoldsMaterial(s)) return "nothing";
    std::string text = CFormat("%.6g ton/h", s.TotalFlow());
    if (s.PressureKnown()) text += CFormat(" at %.6g bar", s.pressure);
    if (s.PressureKnown() && s.temperature_known == 1) text += CFormat(", %.6g K", s.temperature);
    return text;
}

TearGrowth JudgeTearGrowth(const std::vector<double>& flows, double feed_tph) {
    TearGrowth growth;
    const int n = static_cast<int>(flows.size());
    if (n == 0) return growth;
    growth.flow = flows.back();
    while (growth.growing_passes + 1 < n && flows[n - 1 - growth.growing_passes] > flows[n - 2 - growth.growing_passes]) {
        ++growth.growing_passes;
    }
    if (growth.growing_passes <= kRunawayPasses) return growth;
    growth.last_step = flows[n - 1] - flows[n - 2];
    const double step_before = flows[n - 1 - kRunawayPasses] - flows[n - 2 - kRunawayPasses];
    growth.runs_away = feed_tph > 0.0 && growth.flow > feed_tph && growth.last_step >= kRunawayStepShare * step_before;
    return growth;
}

} // namespace orv::flowsheet
