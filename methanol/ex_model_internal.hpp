// What the files of the methanol plant unit (ex_model.hpp) share among
// themselves: the conversions of its named inputs, where a named input goes,
// the component words of its measured records, and the limits its run, its
// failure texts and its refusals judge by. Not for use outside the unit.
#pragma once

#include "common/constants.hpp"
#include "methanol/ex_model.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::methanol::ex_model_internal {

inline constexpr double kSm3PerKmol = 23.6449;     // standard m3 per kmol of the named gas rates
inline constexpr double kWaterKgPerKmol = 18.016;  // of the named water rates

// The coolant pressures the model is meant for (bar): the readings of a
// value beyond where water boils are judged against them.
inline constexpr double kCoolantLow_bar = 3.0, kCoolantHigh_bar = 150.0;

// The least process steam the reformers take per carbon atom of the natural
// gas's hydrocarbons (mol/mol). Below it a reformer's nickel catalyst forms
// carbon (methane cracking, the Boudouard reaction), which the model does
// not describe; pre-reformers and tubular reformers on natural gas run
// above it.
inline constexpr double kLeastSteamToCarbon = 1.0;

// The reactor inlet temperatures the recycle solves take (deg C): the
// bounds of their tear temperature.
inline constexpr double kInletLowest_C = 100.0, kInletHighest_C = 300.0;

// The coolant pressures at which the model raises steam.
inline constexpr std::string_view kWhereWaterBoils =
    "where water boils with a heat of vaporisation the model computes: between its triple point (0.00611657 bar) and "
    "220.639 bar, 0.001 bar below its critical point, where the heat of vaporisation falls to 0";

// Conversions of the named inputs into the models' units.
enum class Conversion { kNone, kKelvin, kKmol, kWater, kFraction, kUA };

inline double Convert(double v, Conversion c) {
    switch (c) {
    case Conversion::kNone: return v;
    case Conversion::kKelvin: return v + kZeroCelsius_K;        // deg C to K
    case Conversion::kKmol: return v * 1000.0 / kSm3PerKmol;     // thousand Sm3/h to kmol/h
    case Conversion::kWater: return v * 1000.0 / kWaterKgPerKmol;  // ton/h of water to kmol/h
    case Conversion::kFraction: return v / 100.0;              // percent to fraction
    case Conversion::kUA: return v * 1e6;                      // MW/K to W/K
    }
    return v;
}

// A model's value back in the named input's units.
inline double Unconvert(double v, Conversion c) {
    switch (c) {
    case Conversion::kNone: return v;
    case Conversion::kKelvin: return v - kZeroCelsius_K;
    case Conversion::kKmol: return v * kSm3PerKmol / 1000.0;
    case Conversion::kWater: return v * kWaterKgPerKmol / 1000.0;
    case Conversion::kFraction: return v * 100.0;
    case Conversion::kUA: return v / 1e6;
    }
    return v;
}

// Where a named input goes.
enum class Target { kInputParam, kMeohParam, kGasComp, kRecycleRatio, kOffset };

struct NamedInput {
    int kind;   // 1 or 2
    int scope;  // 0 any, else ExModel::Scope
    std::string_view name;
    Target target;
    int slot;
    Conversion conversion;
};

inline constexpr int kAny = 0;
inline constexpr int kPlant = ExModel::kCompletePlant;
inline constexpr int kLoop = ExModel::kMethanolLoop;

// The Control entries read by Init (kinds 1 and 2), in the order they are
// matched.
std::span<const NamedInput> InitInputs();

// Every input name the optimiser may move through a Free entry, whatever
// the unit's kind.
const std::vector<std::string>& FreeInputNames();

// Every input name a methanol plant unit reads, whatever its kind: those
// it may move, and those it takes at load only.
const std::vector<std::string>& KnownInputNames();

// Whether the input `name` is a fraction: a mole fraction of a composition
// or of a measured record, the oxygen's argon, the crude methanol's water
// or CO2 mass fraction.
bool IsFraction(std::string_view name);

// The component words of the balance records' names and their positions in
// the loop record (H2, CO, CO2, CH4, MeOH, H2O, N2, Ar) and the plant record
// (the same, then C2 to C6 and O2).
struct ComponentWord {
    std::string_view word;
    int position;
};
inline constexpr ComponentWord kRecordWords[] = {{"H2", 0}, {"CO", 1}, {"CO2", 2}, {"C1", 3}, {"N2", 6}, {"Ar", 7}};
inline constexpr ComponentWord kNaturalGasWords[] = {{"H2", 0}, {"CO", 1}, {"CO2", 2}, {"C1", 3}, {"N2", 6},
                                                     {"C2", 8}, {"C3", 9}, {"C4", 10}, {"C5", 11}, {"C6", 12}};

// The position that `name` = prefix + component word gives, or -1.
template <std::size_t N>
int RecordPosition(std::string_view name, std::string_view prefix, const ComponentWord (&words)[N]) {
    if (name.substr(0, prefix.size()) != prefix) return -1;
    const std::string_view rest = name.substr(prefix.size());
    for (const ComponentWord& w : words)
        if (rest == w.word) return w.position;
    return -1;
}

} // namespace orv::methanol::ex_model_internal
