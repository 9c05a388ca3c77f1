#include "methanol/plant_checks.hpp"

#include "common/cformat.hpp"
#include "methanol/component_data.hpp"
#include "methanol/conventions.hpp"
#include "methanol/ex_model.hpp"
#include "methanol/loop_section.hpp"

#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::methanol {
namespace {

constexpr double kWaterKgPerKmol = 18.016;  // of the process steam, as the natural-gas mixer converts it
constexpr double kOxygenT = 273.15;         // K, of the oxygen's volume rate

// C, H and O atoms and the inerts (the model's argon, nitrogen included) of
// one mole of each model component, in the model's order.
constexpr std::array<std::array<double, 4>, kComponents> kAtoms = {{
    {1, 0, 1, 0},  // CO
    {1, 0, 2, 0},  // CO2
    {0, 2, 0, 0},  // H2
    {0, 2, 1, 0},  // H2O
    {1, 4, 1, 0},  // MeOH
    {1, 4, 0, 0},  // CH4
    {0, 0, 0, 1},  // Ar
}};
constexpr std::array<std::string_view, 4> kElementNames = {"carbon", "hydrogen", "oxygen", "inerts"};
constexpr std::array<std::string_view, kComponents> kComponentNames = {"CO", "CO2", "H2", "H2O", "MeOH", "CH4",
                                                                       "inert"};

using Atoms = std::array<double, 4>;  // kmol/h of C, H, O atoms and of inerts

// A pair of streams the gas passes between: with no machine, its pressure
// may only fall; through a compressor (power: its model_results position, 0
// where the model computes none) it may only rise.
struct Passage {
    int from, to;
};
struct Compressor {
    const char* name;
    int from, to;
    int power;
};

// What the checks know of one model's stream table.
struct Layout {
    std::span<const std::string_view> names;  // of rows 1 to n
    int first_row, last_row;                  // the rows the model writes
    std::span<const int> without_pressure;    // rows whose pressure it does not write
    std::span<const int> products;            // what leaves the plant
    std::span<const Passage> passages;
    std::span<const Compressor> compressors;
};

constexpr std::string_view kLoopModelNames[] = {
    "the make-up gas",       "the mixer's outlet", "the reactor inlet", "the reactor outlet",
    "the reactor outlet after the feed/effluent exchanger", "the high-pressure separator's gas",
    "the high-pressure separator's liquid", "the recycle gas", "the purge", "the compressed recycle gas",
    "the low-pressure separator's gas", "the crude methanol"};
constexpr int kLoopModelProducts[] = {9, 11, 12};
constexpr Passage kLoopModelPassages[] = {{1, 2}, {10, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6},
                                          {5, 7}, {6, 8},  {6, 9}, {7, 11}, {7, 12}};
constexpr Compressor kLoopModelCompressors[] = {{"the recycle compressor", 8, 10, 0}};

constexpr std::string_view kPlantNames[] = {
    "the natural gas",
    "the pre-reformer's feed",
    "the pre-reformer's outlet",
    "the primary reformer's outlet",
    "the steam before the secondary reformer",
    "the secondary reformer's feed",
    "the secondary reformer's outlet",
    "the condensed process water",
    "the synthesis gas",
    "the compressed synthesis gas",
    "the loop mixer's outlet",
    "the reactor inlet",
    "the reactor outlet",
    "the reactor outlet after the feed/effluent exchanger",
    "the high-pressure separator's gas",
    "the high-pressure separator's liquid",
    "the recycle gas",
    "the loop's purge",
    "the compressed recycle gas",
    "the low-pressure separator's gas",
    "the crude methanol",
    "the purge returned to the reformer",
    "the purge to fuel",
    "the fuel gas",
    "the side stream of synthesis gas",
};
constexpr int kPlantWithoutPressure[] = {1, 2, 5, 6, 8};
constexpr int kPlantProducts[] = {8, 21, 24};
constexpr int kLoopProducts[] = {18, 20, 21};
constexpr Passage kPlantPassages[] = {{3, 4},   {4, 7},   {7, 9},   {10, 11}, {19, 11}, {11, 12}, {12, 13},
                                      {13, 14}, {14, 15}, {14, 16}, {15, 17}, {15, 18}, {16, 20}, {16, 21},
                                      {18, 22}, {18, 23}, {20, 24}, {23, 24}, {11, 25}};
constexpr Passage kLoopPassages[] = {{10, 11}, {19, 11}, {11, 12}, {12, 13}, {13, 14}, {14, 15},
                                     {14, 16}, {15, 17}, {15, 18}, {16, 20}, {16, 21}};
constexpr Compressor kPlantCompressors[] = {{"the synthesis-gas compressor", 9, 10, 31},
                                            {"the recycle compressor", 17, 19, 41}};
constexpr Compressor kLoopCompressors[] = {{"the recycle compressor", 17, 19, 41}};

Layout LayoutOf(const ExModel& m) {
    if (m.kind_copy == ExModel::kLoopModel)
        return {kLoopModelNames, 1, 12, {}, kLoopModelProducts, kLoopModelPassages, kLoopModelCompressors};
    if (m.scope == ExModel::kCompletePlant)
        return {kPlantNames, 1, 25, kPlantWithoutPressure, kPlantProducts, kPlantPassages, kPlantCompressors};
    return {kPlantNames, 10, 21, {}, kLoopProducts, kLoopPassages, kLoopCompressors};
}

std::string StreamText(const Layout& l, int row) {
    return CFormat("stream %d (", row) + std::string(l.names[static_cast<std::size_t>(row - 1)]) + ")";
}

Atoms AtomsOf(const ExModel& m, int row) {
    Atoms a{};
    const double n = m.Cell(row, 4);
    for (std::size_t c = 0; c < kComponents; ++c)
        for (std::size_t e = 0; e < a.size(); ++e) a[e] += kAtoms[c][e] * m.Cell(row, 5 + static_cast<int>(c)) * n;
    return a;
}

// The plant's feeds (kmol/h of atoms) and their molar flow. The whole
// plant: the natural gas with its C2 to C6, the process steam, the steam
// before the secondary reformer and the oxygen with its argon; the loop: its
// make-up gas.
Atoms Feeds(const ExModel& m, double& molar_flow) {
    if (m.kind_copy == ExModel::kLoopModel || m.scope == ExModel::kMethanolLoop) {
        const int row = m.kind_copy == ExModel::kLoopModel ? 1 : 10;
        molar_flow = m.Cell(row, 4);
        return AtomsOf(m, row);
    }
    Atoms a{};
    const double N1 = m.Cell(1, 4);
    for (std::size_t c = 0; c < kComponents; ++c)
        for (std::size_t e = 0; e < a.size(); ++e) a[e] += kAtoms[c][e] * m.gas_comp[c] * N1;
    for (std::size_t k = 2; k <= 6; ++k) {  // CkH(2k+2), in gas_comp 8 to 12
        const double n = m.gas_comp[5 + k] * N1;
        a[0] += static_cast<double>(k) * n;
        a[1] += static_cast<double>(2 * k + 2) * n;
    }
    const double steam = slot(m.input_param, 23) * 1000.0 / kWaterKgPerKmol;
    a[1] += 2.0 * steam;
    a[2] += steam;
    const Atoms secondary_steam = AtomsOf(m, 5);
    for (std::size_t e = 0; e < a.size(); ++e) a[e] += secondary_steam[e];
    const double oxygen = standard_kmol_per_h(slot(m.input_param, 25), kOxygenT);
    const double argon = slot(m.input_param, 31);
    a[2] += 2.0 * (1.0 - argon) * oxygen;
    a[3] += argon * oxygen;
    molar_flow = N1 + steam + m.Cell(5, 4) + oxygen;
    return a;
}

bool Contains(std::span<const int> rows, int row) {
    for (int r : rows)
        if (r == row) return true;
    return false;
}

} // namespace

std::string PlantFault(const ExModel& m) {
    const Layout l = LayoutOf(m);
    double feed = 0.0;
    const Atoms in = Feeds(m, feed);
    const double round_off = 1e-9 * feed;

    for (int r = l.first_row; r <= l.last_row; ++r) {
        const double n = m.Cell(r, 4);
        if (!(n >= -round_off))
            return StreamText(l, r) + CFormat(" has a molar flow of %.6g kmol/h, below 0", n);
        for (int c = 1; c <= kComponents; ++c) {
            const double x = m.Cell(r, 4 + c);
            if (!(x >= -1e-9 && x <= 1.0 + 1e-9))
                return StreamText(l, r) + ": its " + std::string(kComponentNames[static_cast<std::size_t>(c - 1)]) +
                       CFormat(" mole fraction is %.6g, outside 0 to 1", x);
        }
    }

    Atoms out{};
    for (int r : l.products) {
        const Atoms a = AtomsOf(m, r);
        for (std::size_t e = 0; e < out.size(); ++e) out[e] += a[e];
    }
    for (std::size_t e = 0; e < in.size(); ++e) {
        if (!(std::fabs(in[e] - out[e]) <= 1e-7 * feed))
            return "the plant does not keep its " + std::string(kElementNames[e]) +
                   CFormat(": %.6f kmol/h of them come in, %.6f kmol/h leave", in[e], out[e]);
    }

    // The model takes its pressures from the inputs, which a configuration
    // gives in single precision and the defaults in double: pressures are
    // compared as a configuration's numbers hold them, so that a value
    // written as its default equals it.
    auto pressure = [&](int r) { return m.Cell(r, 1); };
    auto held = [&](int r) { return static_cast<float>(pressure(r)); };
    for (const Passage& p : l.passages) {
        if (Contains(l.without_pressure, p.from) || Contains(l.without_pressure, p.to)) continue;
        if (held(p.to) > held(p.from)) {
            const auto [to, from] = distinct_figures(pressure(p.to), pressure(p.from));
            return StreamText(l, p.to) + " is at " + to + " bar, above " + StreamText(l, p.from) + " at " + from +
                   " bar, with no machine between";
        }
    }
    for (const Compressor& c : l.compressors) {
        if (held(c.to) < held(c.from)) {
            const auto [from, to] = distinct_figures(pressure(c.from), pressure(c.to));
            return std::string(c.name) + " would expand its gas from " + from + " to " + to + " bar";
        }
        if (c.power > 0) {
            const double power = at1(std::span<const double>(m.model_results), c.power);
            if (!(power >= -1e-6))
                return std::string(c.name) + CFormat(" would run with a power of %.6g kW", power);
        }
    }
    return {};
}

} // namespace orv::methanol
