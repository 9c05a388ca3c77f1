#include "properties/stream.hpp"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <utility>

#include "common/cformat.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {

namespace {

// A flag or phase code stored as a double, truncated toward zero; values
// that no int holds (NaN, infinities, huge numbers) read as 0, which is
// "unknown" for every flag.
int TruncateToInt(double v) {
    constexpr double lo = static_cast<double>(std::numeric_limits<int>::min()) - 1.0;
    constexpr double hi = static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
    if (!(v > lo && v < hi)) return 0;
    return static_cast<int>(v);
}

} // namespace

const char* PhaseWord(int phase) {
    switch (phase) {
    case kMixed: return "MIXED";
    case kLiquid: return "LIQUID";
    case kVapor: return "VAPOR";
    case kWater: return "WATER";
    default: return nullptr;
    }
}

void Stream::Load(StreamTable& table, int n) {
    const ConstRowSpan r = std::as_const(table).Row(n);
    phase_known = TruncateToInt(r[row::kPhaseKnown]);
    phase = TruncateToInt(r[row::kPhase]);
    pressure_known = TruncateToInt(r[row::kPressureKnown]);
    pressure = r[row::kPressure];
    temperature_known = TruncateToInt(r[row::kTemperatureKnown]);
    temperature = r[row::kTemperature];
    enthalpy_known = TruncateToInt(r[row::kEnthalpyKnown]);
    enthalpy = r[row::kEnthalpy];
    for (int i = 0; i < kComponentCount; ++i) flows[i] = r[row::kFlows + i];
    table.RaiseCount(n);
}

void Stream::Store(StreamTable& table, int n) const {
    const RowSpan r = table.Row(n);
    r[row::kPhaseKnown] = phase_known;
    r[row::kPhase] = phase;
    r[row::kPressureKnown] = pressure_known;
    r[row::kPressure] = pressure;
    r[row::kTemperatureKnown] = temperature_known;
    r[row::kTemperature] = temperature;
    r[row::kEnthalpyKnown] = enthalpy_known;
    r[row::kEnthalpy] = enthalpy;
    for (int i = 0; i < kComponentCount; ++i) r[row::kFlows + i] = flows[i];
    table.RaiseCount(n);
}

void Stream::Print(std::string_view name, std::ostream& out) const {
    const std::string name_text(name);
    std::string line = CFormat("%25s", name_text.c_str());
    if (phase_known != 0) {
        // A phase code outside 0 to 3 has no word and prints no field.
        if (const char* word = PhaseWord(phase)) line += CFormat("%10s", word);
    } else {
        line += CFormat("%10s", "  ");
    }
    line += pressure_known != 0 ? CFormat("%10.2f", pressure) : CFormat("%10s", "  ");
    line += temperature_known != 0 ? CFormat("%10.2f", temperature) : CFormat("%10s", "  ");
    line += enthalpy_known != 0 ? CFormat("%16.8f", enthalpy) : CFormat("%10s", "  ");
    line += CFormat("%16.8f", TotalFlow());
    line += "\n";
    out << line;
}

void Stream::Print(std::string_view name) const { Print(name, std::cout); }

double Stream::TotalFlow() const {
    double total = 0.0;
    for (double f : flows) total += f;
    return total;
}

void Stream::ScaleFlows(double factor) {
    for (double& f : flows) f *= factor;
}

void Stream::SetTotalFlow(double total) {
    const double current = TotalFlow();
    if (current == 0.0) return;  // no factor turns zero flows into a total
    ScaleFlows(total / current);
}

void Stream::ScalePhaseFlows(int phase_code, double factor) {
    PhaseBlock* block = Block(phase_code);
    if (block == nullptr || block->present == 0) return;
    for (double& f : block->flows) f *= factor;
}

double Stream::Signature() const {
    double s = pressure + temperature + std::fabs(enthalpy);
    for (double f : flows) s += f;
    return s;
}

void CopyFlows(Stream source, Stream* destination) { destination->flows = source.flows; }

void AddFlows(Stream a, Stream b, Stream* destination) {
    for (int i = 0; i < kComponentCount; ++i) destination->flows[i] = a.flows[i] + b.flows[i];
}

void SplitFlows(Stream source, double fraction, Stream* part, Stream* rest) {
    for (int i = 0; i < kComponentCount; ++i) {
        const double p = fraction * source.flows[i];
        part->flows[i] = p;
        rest->flows[i] = source.flows[i] - p;
    }
}

} // namespace orv::flowsheet
