#include "methanol/ex_model.hpp"

#include "common/channels.hpp"
#include "common/cformat.hpp"
#include "common/constants.hpp"
#include "common/error.hpp"
#include "common/nearest_name.hpp"
#include "common/status_codes.hpp"
#include "common/unit_slip.hpp"
#include "methanol/conventions.hpp"
#include "methanol/correlations.hpp"
#include "methanol/kinetics.hpp"
#include "methanol/loop_model.hpp"
#include "methanol/model_entry.hpp"
#include "methanol/plant_checks.hpp"
#include "methanol/plant_defaults.hpp"
#include "methanol/report.hpp"
#include "methanol/state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <set>
#include <string_view>
#include <vector>

namespace orv::methanol {
namespace {

constexpr double kSm3PerKmol = 23.6449;     // standard m3 per kmol of the named gas rates
constexpr double kWaterKgPerKmol = 18.016;  // of the named water rates
constexpr double kMeOHKgPerKmol = 32.042;
constexpr double kCO2KgPerKmol = 44.01;

// The coolant pressures the model is meant for (bar): the readings of a
// value beyond where water boils are judged against them.
constexpr double kCoolantLow_bar = 3.0, kCoolantHigh_bar = 150.0;

// The least process steam the reformers take per carbon atom of the natural
// gas's hydrocarbons (mol/mol). Below it a reformer's nickel catalyst forms
// carbon (methane cracking, the Boudouard reaction), which the model does
// not describe; pre-reformers and tubular reformers on natural gas run
// above it.
constexpr double kLeastSteamToCarbon = 1.0;

// The reactor inlet temperatures the recycle solves take (deg C): the
// bounds of their tear temperature.
constexpr double kInletLowest_C = 100.0, kInletHighest_C = 300.0;

// The coolant pressures at which the model raises steam.
constexpr std::string_view kWhereWaterBoils =
    "where water boils with a heat of vaporisation the model computes: between its triple point (0.00611657 bar) and "
    "220.639 bar, 0.001 bar below its critical point, where the heat of vaporisation falls to 0";

// Conversions of the named inputs into the models' units.
enum class Conversion { kNone, kKelvin, kKmol, kWater, kFraction, kUA };

double Convert(double v, Conversion c) {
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
double Unconvert(double v, Conversion c) {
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

// Two flows (kmol/h) with the fewest decimals, one to six, that tell them
// apart.
std::pair<std::string, std::string> Apart(double a, double b) {
    int decimals = 1;
    while (decimals < 6 && CFormat("%.*f", decimals, a) == CFormat("%.*f", decimals, b)) ++decimals;
    return {CFormat("%.*f", decimals, a), CFormat("%.*f", decimals, b)};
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

using C = Conversion;
using T = Target;
constexpr int kAny = 0;
constexpr int kPlant = ExModel::kCompletePlant;
constexpr int kLoop = ExModel::kMethanolLoop;

// Control entries read by Init (kinds 1 and 2).
constexpr NamedInput kInitInputs[] = {
    {1, kAny, "Syngass_mengde", T::kInputParam, 1, C::kKmol},
    {1, kAny, "Syngass_temp", T::kInputParam, 2, C::kKelvin},
    {1, kAny, "UA", T::kInputParam, 3, C::kUA},
    {1, kAny, "Kjølevann_temp", T::kInputParam, 23, C::kKelvin},
    {1, kAny, "HPS_temp", T::kInputParam, 24, C::kKelvin},
    {1, kAny, "HPS_trykk", T::kInputParam, 25, C::kNone},
    {1, kAny, "Resirk_splitt", T::kInputParam, 26, C::kFraction},
    {1, kAny, "Kompressor_trykk", T::kInputParam, 28, C::kNone},
    {1, kAny, "LPS_temp", T::kInputParam, 29, C::kKelvin},
    {1, kAny, "LPS_trykk", T::kInputParam, 30, C::kNone},
    // The reactor's parameter "my" is taken at load as the optimiser moves it.
    {1, kAny, "my", T::kInputParam, 18, C::kNone},
    {2, kAny, "my", T::kMeohParam, 54, C::kNone},
    {2, kAny, "UA", T::kMeohParam, 121, C::kUA},
    {2, kAny, "Reaktor_trykk", T::kMeohParam, 60, C::kNone},
    {2, kAny, "Kjølevann_trykk", T::kMeohParam, 61, C::kNone},
    // The loop's make-up gas joins it at the reactor's inlet pressure: only
    // the whole plant has a synthesis-gas compressor.
    {2, kPlant, "Kompressor_trykk", T::kMeohParam, 102, C::kNone},
    // The Meoh model adds 273.15 to its temperatures itself.
    {2, kAny, "HPS_temp", T::kMeohParam, 131, C::kNone},
    {2, kAny, "HPS_trykk", T::kMeohParam, 132, C::kNone},
    {2, kAny, "LPS_temp", T::kMeohParam, 141, C::kNone},
    {2, kAny, "LPS_trykk", T::kMeohParam, 142, C::kNone},
    {2, kLoop, "Resirk_forhold", T::kRecycleRatio, 0, C::kNone},
    {2, kLoop, "Syngass_mengde", T::kMeohParam, 21, C::kNone},
    {2, kLoop, "Syngass_temp", T::kMeohParam, 22, C::kNone},
    {2, kPlant, "Naturgass_mengde", T::kMeohParam, 21, C::kNone},
    {2, kPlant, "Preref_vann", T::kMeohParam, 23, C::kNone},
    {2, kPlant, "Sekref_vann", T::kMeohParam, 24, C::kNone},
    {2, kPlant, "Sekref_oksygen", T::kMeohParam, 25, C::kNone},
    {2, kPlant, "Resirk_mengde", T::kMeohParam, 27, C::kNone},
    {2, kPlant, "Purge_føde", T::kMeohParam, 28, C::kNone},
    {2, kPlant, "Sekref_resirk", T::kMeohParam, 30, C::kNone},
    {2, kPlant, "Sekref_argon", T::kMeohParam, 31, C::kNone},
    {2, kPlant, "Preref_temp", T::kMeohParam, 71, C::kNone},
    {2, kPlant, "Preref_trykk", T::kMeohParam, 72, C::kNone},
    {2, kPlant, "Preref_temp_damp", T::kMeohParam, 78, C::kNone},
    {2, kPlant, "Preref_temp_skift", T::kMeohParam, 79, C::kNone},
    {2, kPlant, "Primref_temp", T::kMeohParam, 81, C::kNone},
    {2, kPlant, "Primref_trykk", T::kMeohParam, 82, C::kNone},
    {2, kPlant, "Primref_temp_inn", T::kMeohParam, 85, C::kNone},
    {2, kPlant, "Primref_temp_damp", T::kMeohParam, 88, C::kNone},
    {2, kPlant, "Primref_temp_skift", T::kMeohParam, 89, C::kNone},
    {2, kPlant, "Sekref_temp_tap", T::kMeohParam, 90, C::kNone},
    {2, kPlant, "Sekref_temp", T::kMeohParam, 91, C::kNone},
    {2, kPlant, "Sekref_trykk", T::kMeohParam, 92, C::kNone},
    {2, kPlant, "Sekref_oksygen_temp", T::kMeohParam, 95, C::kNone},
    {2, kPlant, "Sekref_temp_damp", T::kMeohParam, 98, C::kNone},
    {2, kPlant, "Sekref_temp_skift", T::kMeohParam, 99, C::kNone},
    {2, kPlant, "Kverdi_faktor_CO", T::kMeohParam, 151, C::kNone},
    {2, kPlant, "Kverdi_faktor_CO2", T::kMeohParam, 152, C::kNone},
    {2, kPlant, "Kverdi_faktor_H2", T::kMeohParam, 153, C::kNone},
    {2, kPlant, "Kverdi_faktor_H2O", T::kMeohParam, 154, C::kNone},
    {2, kPlant, "Kverdi_faktor_MeOH", T::kMeohParam, 155, C::kNone},
    {2, kPlant, "Kverdi_faktor_C1", T::kMeohParam, 156, C::kNone},
    {2, kPlant, "Kverdi_faktor_N2+Ar", T::kMeohParam, 157, C::kNone},
    {0, kAny, "ErrTemp", T::kOffset, 0, C::kNone},
    // Print level of the model's solvers: 1 traces every call, 0 reports
    // convergence and failures, -1 only failures of the inversion.
    {1, kAny, "Utskriftsnivå", T::kInputParam, 33, C::kNone},
    {2, kAny, "Utskriftsnivå", T::kMeohParam, 2, C::kNone},
    {0, kLoop, "Syngass_CO", T::kGasComp, 1, C::kNone},
    {0, kLoop, "Syngass_CO2", T::kGasComp, 2, C::kNone},
    {0, kLoop, "Syngass_H2", T::kGasComp, 3, C::kNone},
    {0, kLoop, "Syngass_H2O", T::kGasComp, 4, C::kNone},
    {0, kLoop, "Syngass_MeOH", T::kGasComp, 5, C::kNone},
    {0, kLoop, "Syngass_C1", T::kGasComp, 6, C::kNone},
    {0, kLoop, "Syngass_N2", T::kGasComp, 13, C::kNone},
    {0, kLoop, "Syngass_Ar", T::kGasComp, 14, C::kNone},
    {0, kPlant, "Naturgass_CO", T::kGasComp, 1, C::kNone},
    {0, kPlant, "Naturgass_CO2", T::kGasComp, 2, C::kNone},
    {0, kPlant, "Naturgass_H2", T::kGasComp, 3, C::kNone},
    {0, kPlant, "Naturgass_H2O", T::kGasComp, 4, C::kNone},
    {0, kPlant, "Naturgass_MeOH", T::kGasComp, 5, C::kNone},
    {0, kPlant, "Naturgass_C1", T::kGasComp, 6, C::kNone},
    {0, kPlant, "Naturgass_N2", T::kGasComp, 7, C::kNone},
    {0, kPlant, "Naturgass_C2", T::kGasComp, 8, C::kNone},
    {0, kPlant, "Naturgass_C3", T::kGasComp, 9, C::kNone},
    {0, kPlant, "Naturgass_C4", T::kGasComp, 10, C::kNone},
    {0, kPlant, "Naturgass_C5", T::kGasComp, 11, C::kNone},
    {0, kPlant, "Naturgass_C6", T::kGasComp, 12, C::kNone},
};

// Free entries applied by each calculation (kinds 1 and 2).
constexpr NamedInput kFreeInputs[] = {
    {1, kAny, "Syngass_mengde", T::kInputParam, 1, C::kKmol},
    {1, kAny, "UA", T::kInputParam, 3, C::kUA},
    {1, kAny, "my", T::kInputParam, 18, C::kNone},
    {1, kAny, "Kjølevann_temp", T::kInputParam, 23, C::kKelvin},
    {1, kAny, "Resirk_splitt", T::kInputParam, 26, C::kFraction},
    {2, kAny, "Kjølevann_trykk", T::kMeohParam, 61, C::kNone},
    // The whole plant takes its recycle as Resirk_mengde: the ratio moves
    // only the loop's.
    {2, kLoop, "Resirk_forhold", T::kRecycleRatio, 0, C::kNone},
    {2, kAny, "UA", T::kMeohParam, 121, C::kUA},
    {2, kAny, "my", T::kMeohParam, 54, C::kNone},
    {2, kLoop, "Syngass_mengde", T::kMeohParam, 21, C::kNone},
    {2, kPlant, "Naturgass_mengde", T::kMeohParam, 21, C::kNone},
    {2, kPlant, "Preref_vann", T::kMeohParam, 23, C::kNone},
    {2, kPlant, "Sekref_vann", T::kMeohParam, 24, C::kNone},
    {2, kPlant, "Sekref_oksygen", T::kMeohParam, 25, C::kNone},
    {2, kPlant, "Resirk_mengde", T::kMeohParam, 27, C::kNone},
    {2, kPlant, "Purge_føde", T::kMeohParam, 28, C::kNone},
    {2, kPlant, "Sekref_argon", T::kMeohParam, 31, C::kNone},
    {2, kPlant, "Preref_temp", T::kMeohParam, 71, C::kNone},
    {2, kPlant, "Preref_trykk", T::kMeohParam, 72, C::kNone},
    {2, kPlant, "Primref_temp", T::kMeohParam, 81, C::kNone},
    {2, kPlant, "Primref_trykk", T::kMeohParam, 82, C::kNone},
    {2, kPlant, "Primref_temp_damp", T::kMeohParam, 88, C::kNone},
    {2, kPlant, "Primref_temp_skift", T::kMeohParam, 89, C::kNone},
    {2, kPlant, "Sekref_temp_tap", T::kMeohParam, 90, C::kNone},
    {2, kPlant, "Sekref_trykk", T::kMeohParam, 92, C::kNone},
    {2, kPlant, "Sekref_temp_damp", T::kMeohParam, 98, C::kNone},
    {2, kPlant, "Sekref_temp_skift", T::kMeohParam, 99, C::kNone},
    {2, kPlant, "Kverdi_faktor_CO", T::kMeohParam, 151, C::kNone},
    {2, kPlant, "Kverdi_faktor_CO2", T::kMeohParam, 152, C::kNone},
    {2, kPlant, "Kverdi_faktor_H2", T::kMeohParam, 153, C::kNone},
    {2, kPlant, "Kverdi_faktor_H2O", T::kMeohParam, 154, C::kNone},
    {2, kPlant, "Kverdi_faktor_MeOH", T::kMeohParam, 155, C::kNone},
    {2, kPlant, "Kverdi_faktor_C1", T::kMeohParam, 156, C::kNone},
    {2, kPlant, "Kverdi_faktor_N2+Ar", T::kMeohParam, 157, C::kNone},
    {0, kAny, "Syngass_CO", T::kGasComp, 1, C::kNone},
    {0, kAny, "Syngass_CO2", T::kGasComp, 2, C::kNone},
    {0, kAny, "Syngass_H2", T::kGasComp, 3, C::kNone},
    {0, kAny, "Syngass_C1", T::kGasComp, 6, C::kNone},
    // The synthesis gas's inerts: the whole plant has none to move.
    {0, kLoop, "Syngass_N2", T::kGasComp, 13, C::kNone},
    {0, kLoop, "Syngass_Ar", T::kGasComp, 14, C::kNone},
    {0, kAny, "ErrTemp", T::kOffset, 0, C::kNone},
};

// The component words of the balance records' names and their positions in
// the loop record (H2, CO, CO2, CH4, MeOH, H2O, N2, Ar) and the plant record
// (the same, then C2 to C6 and O2).
struct ComponentWord {
    std::string_view word;
    int position;
};
constexpr ComponentWord kRecordWords[] = {{"H2", 0}, {"CO", 1}, {"CO2", 2}, {"C1", 3}, {"N2", 6}, {"Ar", 7}};
constexpr ComponentWord kNaturalGasWords[] = {{"H2", 0}, {"CO", 1}, {"CO2", 2}, {"C1", 3}, {"N2", 6}, {"C2", 8},
                                              {"C3", 9}, {"C4", 10}, {"C5", 11}, {"C6", 12}};

// The position that `name` = prefix + component word gives, or -1.
template <std::size_t N>
int RecordPosition(std::string_view name, std::string_view prefix, const ComponentWord (&words)[N]) {
    if (name.substr(0, prefix.size()) != prefix) return -1;
    const std::string_view rest = name.substr(prefix.size());
    for (const ComponentWord& w : words)
        if (rest == w.word) return w.position;
    return -1;
}

// The measured flows of the balance kinds: name, record, conversion.
struct RecordFlow {
    std::string_view name;
    int record;
    Conversion conversion;
};
constexpr RecordFlow kLoopRecordFlows[] = {{"Syngass_mengde", ExModel::kLoopSyngas, C::kKmol},
                                           {"Resirk_mengde", ExModel::kLoopRecycle, C::kKmol},
                                           {"Purge_mengde", ExModel::kLoopPurge, C::kKmol}};
// "Resirk_Mengde" is the spelling a Free entry of an earlier list used.
constexpr RecordFlow kPlantRecordFlows[] = {
    {"Naturgass_mengde", ExModel::kNaturalGas, C::kKmol}, {"Purge_føde", ExModel::kPurgeFeed, C::kKmol},
    {"Syngass_mengde", ExModel::kSyngas, C::kKmol},       {"Purge_fyrgass", ExModel::kPurgeFuel, C::kKmol},
    {"Sekref_oksygen", ExModel::kOxygen, C::kKmol},       {"Resirk_mengde", ExModel::kRecycle, C::kKmol},
    {"Resirk_Mengde", ExModel::kRecycle, C::kKmol},       {"Preref_vann", ExModel::kPreSteam, C::kWater},
    {"Sekref_vann", ExModel::kSecSteam, C::kWater},       {"Sekref_vann_ut", ExModel::kWaterOut, C::kWater}};
// The measured single values of the balance kinds.
constexpr std::string_view kRecordValues[] = {"Råmetanol_mengde", "Råmetanol_H2O", "Råmetanol_CO2", "Sekref_argon"};

// Name prefixes of the measured fractions and their records.
struct RecordPrefix {
    std::string_view prefix;
    int record;
};
constexpr RecordPrefix kLoopRecordPrefixes[] = {
    {"Syngass_", ExModel::kLoopSyngas}, {"Resirk_", ExModel::kLoopRecycle}, {"Reaktor_", ExModel::kLoopReactor}};
constexpr RecordPrefix kPlantRecordPrefixes[] = {
    {"Syngass_", ExModel::kSyngas}, {"Resirk_", ExModel::kPurgeFeed}, {"Reaktor_", ExModel::kReactorInlet}};

// Every input name the optimiser may move through a Free entry, whatever
// the unit's kind.
const std::vector<std::string>& FreeInputNames() {
    static const std::vector<std::string> names = [] {
        std::set<std::string> all;
        for (const NamedInput& in : kFreeInputs) all.emplace(in.name);
        for (int p = 1; p <= 5; ++p) all.insert("A" + std::to_string(p));
        all.insert("A1_z");
        all.insert("A5_z");
        for (const RecordFlow& f : kLoopRecordFlows) all.emplace(f.name);
        for (const RecordFlow& f : kPlantRecordFlows) all.emplace(f.name);
        for (std::string_view v : kRecordValues) all.emplace(v);
        for (const ComponentWord& w : kRecordWords)
            for (std::string_view prefix : {"Syngass_", "Resirk_", "Reaktor_"})
                all.insert(std::string(prefix) + std::string(w.word));
        for (const ComponentWord& w : kNaturalGasWords) all.insert("Naturgass_" + std::string(w.word));
        return std::vector<std::string>(all.begin(), all.end());
    }();
    return names;
}

// Every input name a methanol plant unit reads, whatever its kind: those
// it may move, and those it takes at load only.
const std::vector<std::string>& KnownInputNames() {
    static const std::vector<std::string> names = [] {
        std::set<std::string> all(FreeInputNames().begin(), FreeInputNames().end());
        for (const NamedInput& in : kInitInputs) all.emplace(in.name);
        for (int p = 2; p <= 4; ++p) all.insert("A" + std::to_string(p) + "_z");
        return std::vector<std::string>(all.begin(), all.end());
    }();
    return names;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Element masses of the plant records, kg/kmol.
constexpr double kH = 1.008, kC = 12.01, kO = 16.0, kN2 = 28.014, kAr = 39.948, kCH4 = 16.042;

// Positions of the named lists for the results.
enum ResultList : int { kConstraintList, kOptimiseList, kEqualiseList };

bool Contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

// Writes the value of every row of `table` that names `n` for the unit's
// kind and scope into its target; whether any row did.
template <std::size_t N>
bool ApplyNamed(ExModel& m, const NamedInput (&table)[N], const std::string& n, double value) {
    bool applied = false;
    for (const NamedInput& in : table) {
        if (in.name != n || (in.kind != 0 && in.kind != m.kind) || (in.scope != kAny && in.scope != m.scope)) continue;
        applied = true;
        const double v = Convert(value, in.conversion);
        switch (in.target) {
        case Target::kInputParam: slot(m.input_param, in.slot) = v; break;
        case Target::kMeohParam: slot(m.meoh_param, in.slot) = v; break;
        case Target::kGasComp:
            at1(std::span<double>(m.gas_comp), in.slot) = v;
            if (in.slot == 13 || in.slot == 14) m.syngas_inerts_given = true;
            break;
        case Target::kRecycleRatio: m.recycle_ratio = v; break;
        case Target::kOffset: m.temperature_offset = v; break;
        }
    }
    return applied;
}

} // namespace

void LoopRecord::Derive() {
    const double H2 = x[0], CO = x[1], CO2 = x[2], MeOH = x[4], H2O = x[5];
    sum = 0.0;
    for (double v : x) sum += v;
    inert = x[6] + x[7];
    H = 2.0 * H2 + 4.0 * MeOH + 2.0 * H2O;
    C = CO + CO2 + MeOH;
    O = CO + 2.0 * CO2 + MeOH + H2O;
    H_flow = n * H;
    C_flow = n * C;
    O_flow = n * O;
    N2_flow = n * x[6];
    CH4_flow = n * x[3];
}

void PlantRecord::Derive() {
    const double H2 = x[0], CO = x[1], CO2 = x[2], CH4 = x[3], MeOH = x[4], H2O = x[5], N2 = x[6], Ar = x[7];
    const double C2 = x[8], C3 = x[9], C4 = x[10], C5 = x[11], C6 = x[12], O2 = x[13];
    sum = 0.0;
    for (double v : x) sum += v;
    H = 2 * H2 + 4 * MeOH + 2 * H2O + 4 * CH4 + 6 * C2 + 8 * C3 + 10 * C4 + 12 * C5 + 14 * C6;
    C = CH4 + MeOH + CO + CO2 + 2 * C2 + 3 * C3 + 4 * C4 + 5 * C5 + 6 * C6;
    O = H2O + MeOH + CO + 2 * CO2 + 2 * O2;
    mass = {n * kH * H / 1000.0, n * kC * C / 1000.0, n * kO * O / 1000.0, N2 * n * kN2 / 1000.0,
            Ar * n * kAr / 1000.0};
    CH4_mass = CH4 * n * kCH4 / 1000.0;
    H2_flow = H2 * n;
    CO_flow = CO * n;
    CO2_flow = CO2 * n;
    N2_flow = N2 * n;
    Ar_flow = Ar * n;
    total_mass = 0.0;
    for (double m : mass) total_mass += m;
}

ExModel::ExModel(std::string unit_name) : name(std::move(unit_name)) {
    for (auto [k, v] : kMeohParamDefaults) slot(meoh_param, k) = v;
}

void ExModel::Init(std::span<const double, 33> constants) {
    // A configuration starts afresh: nothing of an earlier run, of this
    // unit or another, reaches its results.
    state().reset();
    converged = {};
    ReadInputs(constants);
}

void ExModel::ReadInputs(std::span<const double, 33> constants) {
    syngas_inerts_given = false;
    // 1. Kind and scope from the Mode words; a later word wins.
    kind = kLoopModel;
    scope = kMethanolLoop;
    for (const std::string& word : lists.mode) {
        if (Contains(word, "MeohModel")) kind = kMeohModel;
        if (Contains(word, "ReconModel")) kind = kLoopBalances;
        if (Contains(word, "Complete_plant")) scope = kCompletePlant;
        if (Contains(word, "Methanol_loop")) scope = kMethanolLoop;
    }
    slot(meoh_param, 1) = scope;
    if (kind == kLoopBalances && scope == kCompletePlant) kind = kPlantBalances;
    // 2. - 5.
    activity_count = 5;
    grid_count = 10;
    if (kind == kLoopModel || kind == kMeohModel) WriteBuiltInData();
    for (int k = 1; k <= 33; ++k) slot(input_param, k) = constants[static_cast<std::size_t>(k - 1)];
    slot(input_param, 5) = 5;
    slot(input_param, 6) = 10;
    slot(meoh_param, 5) = 5;
    slot(meoh_param, 6) = 10;
    for (int i = 0; i < 5; ++i) activity_flag[static_cast<std::size_t>(i)] = -1;
    // 6. The named inputs, in list order.
    for (const flowsheet::ControlItem& c : lists.control) ApplyControl(c.name, c.value);
}

void ExModel::WriteBuiltInData() {
    molar_mass = {28.01, 44.01, 2.016, 18.016, 32.042, 16.042, 39.95, 30.068, 44.094, 58.12, 72.146, 86.172};
    heating_value = {11.96, 0, 10.23, 0, 32.04, 33.94, 0, 60.4, 86.46, 112.38, 138.38, 200.0};
    carbon_number = {1, 1, 0, 0, 1, 1, 0, 2, 3, 4, 5, 6};
    for (std::size_t i = 0; i < kBuiltInGasComp.size(); ++i) gas_comp[i] = kBuiltInGasComp[i];
    for (std::size_t i = 0; i < kBuiltInActivityPos.size(); ++i) {
        activity_pos[i] = kBuiltInActivityPos[i];
        activity_val[i] = kBuiltInActivityVal[i];
    }
    for (std::size_t i = 0; i < kBuiltInGrid.size(); ++i) grid_pos[i] = kBuiltInGrid[i];
    grid_pos[10] = 1e-6;
    for (std::size_t i = 0; i < kBuiltInTearStart.size(); ++i) tear_start[i] = kBuiltInTearStart[i];
    loop_tear_bounds = kLoopModelTearBounds;
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 7; ++c) reactor_start[r + 4 * c] = kBuiltInReactorStart[r][c];
        for (std::size_t c = 0; c < 14; ++c) reactor_bounds[r + 4 * c] = kBuiltInReactorBounds[r][c];
    }
}

bool ExModel::ApplyControl(const std::string& n, double value) {
    if (kind == kLoopModel || kind == kMeohModel) {
        bool applied = ApplyNamed(*this, kInitInputs, n, value);
        // The activity profile: "A1_z" to "A5_z" and "A1" to "A5".
        for (int p = 1; p <= 5; ++p) {
            const std::size_t i = static_cast<std::size_t>(p - 1);
            if (n == "A" + std::to_string(p) + "_z") {
                activity_pos[i] = value;
                if (p == 1) slot(meoh_param, 59) = value;
                if (p == 5) grid_pos[9] = value;
                applied = true;
            } else if (n == "A" + std::to_string(p)) {
                activity_val[i] = value;
                activity_flag[i] = 1;
                applied = true;
            }
        }
        return applied;
    }
    if (kind == kLoopBalances) return ApplyLoopRecordInput(n, value);
    return kind == kPlantBalances && ApplyPlantRecordInput(n, value);
}

bool ExModel::ApplyLoopRecordInput(const std::string& n, double value) {
    for (const RecordFlow& f : kLoopRecordFlows) {
        if (n == f.name) {
            loop_records[static_cast<std::size_t>(f.record)].n = Convert(value, f.conversion);
            return true;
        }
    }
    if (n == "Råmetanol_mengde") return crude_loop_mass = value, true;
    if (n == "Råmetanol_H2O") return crude_loop_water = value, true;
    for (const RecordPrefix& p : kLoopRecordPrefixes) {
        const int pos = RecordPosition(n, p.prefix, kRecordWords);
        if (pos >= 0) {
            loop_records[static_cast<std::size_t>(p.record)].x[static_cast<std::size_t>(pos)] = value;
            return true;
        }
    }
    return false;
}

bool ExModel::ApplyPlantRecordInput(const std::string& n, double value) {
    for (const RecordFlow& f : kPlantRecordFlows) {
        if (n == f.name) {
            plant_records[static_cast<std::size_t>(f.record)].n = Convert(value, f.conversion);
            return true;
        }
    }
    if (n == "Sekref_argon") return plant_records[kOxygen].x[7] = value, true;
    if (n == "Råmetanol_mengde") return crude_plant_mass = value, true;
    if (n == "Råmetanol_CO2") return crude_plant_co2 = value, true;
    if (n == "Råmetanol_H2O") return crude_plant_water = value, true;
    int pos = RecordPosition(n, "Naturgass_", kNaturalGasWords);
    if (pos >= 0) return plant_records[kNaturalGas].x[static_cast<std::size_t>(pos)] = value, true;
    for (const RecordPrefix& p : kPlantRecordPrefixes) {
        pos = RecordPosition(n, p.prefix, kRecordWords);
        if (pos >= 0) return plant_records[static_cast<std::size_t>(p.record)].x[static_cast<std::size_t>(pos)] = value, true;
    }
    return false;
}

bool ExModel::ApplyFree(const std::string& n, double value) {
    if (kind == kLoopModel || kind == kMeohModel) {
        bool applied = ApplyNamed(*this, kFreeInputs, n, value);
        if (kind == kMeohModel && n == "A1_z") {
            slot(meoh_param, 59) = value;
            activity_pos[0] = value;
            applied = true;
        }
        if (kind == kMeohModel && n == "A5_z") {
            grid_pos[9] = value;
            activity_pos[4] = value;
            applied = true;
        }
        for (int p = 1; p <= 5; ++p) {
            if (n == "A" + std::to_string(p)) {
                activity_val[static_cast<std::size_t>(p - 1)] = value;
                applied = true;
            }
        }
        return applied;
    }
    if (kind == kLoopBalances) return ApplyLoopRecordInput(n, value);
    return kind == kPlantBalances && ApplyPlantRecordInput(n, value);
}

bool ExModel::ActivityPositionsIncrease() const {
    const int grid = kind == kMeohModel ? truncate_to_int(slot(meoh_param, 6), "grid points")
                                        : truncate_to_int(slot(input_param, 6), "grid points");
    const int points = kind == kMeohModel ? truncate_to_int(slot(meoh_param, 5), "activity points")
                                          : truncate_to_int(slot(input_param, 5), "activity points");
    auto increasing = [](std::span<const double> v, int n) {
        for (int i = 1; i < n && i < static_cast<int>(v.size()); ++i)
            if (!(v[static_cast<std::size_t>(i)] > v[static_cast<std::size_t>(i - 1)])) return false;
        return true;
    };
    return increasing(activity_pos, points) && increasing(grid_pos, grid);
}

void ExModel::Calc(int* status) {
    int ignored = 0;
    int& st = status != nullptr ? *status : ignored;
    // At print levels 0 and -1 each kind of message is written once a
    // calculation, and counted after.
    const bool counting = (kind == kLoopModel || kind == kMeohModel) && PrintLevel() <= 0;
    count_repeated_messages(counting);
    CalcCounted(st);
    const std::vector<RepeatedMessage> repeated = repeated_messages();
    count_repeated_messages(false);
    for (const RepeatedMessage& m : repeated) {
        const std::size_t text = m.first.find_first_not_of(' ');
        write_message(CFormat(" %ld messages like \"%s\" in this calculation (the first written above)", m.count,
                              text == std::string::npos ? "" : m.first.c_str() + text));
    }
}

int ExModel::PrintLevel() const {
    const double level = kind == kMeohModel ? slot(meoh_param, 2) : slot(input_param, 33);
    return std::isfinite(level) && std::fabs(level) < 1e9 ? static_cast<int>(level) : 0;
}

void ExModel::CalcCounted(int& st) {
    // 1. The optimiser's values into the tables.
    for (int i = 0; i < lists.free.size(); ++i) ApplyFree(lists.free[i].name, lists.FreeValue(i));
    // 2. Points whose activity no input gave take the one before.
    if (kind == kLoopModel || kind == kMeohModel) {
        for (std::size_t p = 1; p < 5; ++p)
            if (activity_flag[p] == -1) activity_val[p] = activity_val[p - 1];
    }
    // The loop's inert component: the synthesis gas's nitrogen and argon
    // where an input gives them; else the built-in inert fraction.
    if (TakesSynthesisGas() && syngas_inerts_given) gas_comp[6] = gas_comp[12] + gas_comp[13];
    kind_copy = kind;
    // Positions that do not increase would make the reactor's spline divide
    // by zero: refused as the reactor refuses its input.
    if ((kind == kLoopModel || kind == kMeohModel) && !ActivityPositionsIncrease()) {
        std::string line = " ExModel " + name + ": aktivitetsposisjoner";
        for (int i = 0; i < 5; ++i) line += CFormat(" %g", activity_pos[static_cast<std::size_t>(i)]);
        line += ", gridpunkter";
        for (int i = 0; i < grid_count; ++i) line += CFormat(" %g", grid_pos[static_cast<std::size_t>(i)]);
        line += " øker ikke";
        write_message(line);
        error_flag = 23;
        st = -error_flag;
        return;
    }
    switch (kind) {
    case kLoopModel:
        for (int k = 151; k <= 157; ++k) slot(input_param, k) = slot(meoh_param, k);
        RunLoopModel(&st);
        break;
    case kMeohModel:
        if (scope == kMethanolLoop) {
            slot(meoh_param, 27) = recycle_ratio * slot(meoh_param, 21);
            input_param = meoh_param;
            RunMeohLoop(&st);
        } else {
            input_param = meoh_param;
            RunMeohPlant(&st);
        }
        break;
    case kLoopBalances: LoopBalances(&st); break;
    case kPlantBalances: PlantBalances(&st); break;
    default: break;
    }
    steam_note.clear();
    hot_spot_note.clear();
    if (st >= 0) {
        WriteNamedResults();
        if (kind == kLoopModel || kind == kMeohModel) NoteHotSpot();
        // Results row: 5 the boiling water's temperature (C), 6 the steam
        // the reactor raises (ton/h); the loop model gives neither.
        if (kind == kMeohModel && results_row[6] < 0.0)
            steam_note = CFormat("ExModel %s: the reactor takes %.2f ton/h of steam: its coolant at %g bar (%.2f C) "
                                 "heats the gas more than the reaction heats the coolant",
                                 name.c_str(), -results_row[6], slot(input_param, 61), results_row[5]);
    } else if (kind == kLoopModel || kind == kMeohModel) {
        WriteFailure(st);
    }
}

void ExModel::NoteHotSpot() {
    const int rows = std::clamp(truncate_to_int(slot(input_param, 6), "grid points"), 1, kGridPoints);
    const ColumnMajor<const double> profile(std::span<const double>(reactor_profile), kGridPoints, 12);
    int hottest = 1;
    for (int r = 2; r <= rows; ++r)
        if (profile.at1(r, 3) > profile.at1(hottest, 3)) hottest = r;
    const double T_C = profile.at1(hottest, 3);
    if (T_C >= kKineticsLowest_C && T_C <= kKineticsHighest_C) return;
    // The coolant: the Meoh model's boiling water (result 61), the loop
    // model's given temperature.
    const std::string coolant =
        kind == kMeohModel ? CFormat("its coolant at %g bar boils at %.2f C", slot(input_param, 61), results_row[5])
                           : CFormat("its coolant is at %.2f C", slot(input_param, 23) - kZeroCelsius_K);
    hot_spot_note = CFormat("ExModel %s: the reactor's hot spot, %.1f C at %.2f m along its tubes, lies %s the "
                            "temperatures its kinetics are meant for (%g to %g C), so its rates there are "
                            "extrapolated; %s",
                            name.c_str(), T_C, profile.at1(hottest, 1), T_C > kKineticsHighest_C ? "above" : "below",
                            kKineticsLowest_C, kKineticsHighest_C, coolant.c_str());
}

std::string ExModel::InputsApart(const SolveInputs& at, const SolveInputs& asked) const {
    std::string list;
    // An input no Control entry gives is asked at its default, which is
    // said (the loop scope's make-up gas at 0 C is easily missed).
    auto add = [&](std::string_view name, double v, double v_asked) {
        bool given = false;
        for (const flowsheet::ControlItem& c : lists.control) given = given || c.name == name;
        list += (list.empty() ? "" : ", ") + std::string(name) +
                CFormat(given ? " %g (asked: %g)" : " %g (asked: %g, its default)", v, v_asked);
    };
    // Beyond the round-off of a configuration's single-precision values.
    auto differs = [](double a, double b) { return std::fabs(a - b) > 1e-6 * std::max(std::fabs(a), std::fabs(b)); };
    for (const NamedInput& in : kInitInputs) {
        if ((in.kind != 0 && in.kind != kind) || (in.scope != kAny && in.scope != scope)) continue;
        if (in.target == Target::kGasComp) {
            const std::size_t i = static_cast<std::size_t>(in.slot - 1);
            if (differs(at.gas_comp[i], asked.gas_comp[i])) add(in.name, at.gas_comp[i], asked.gas_comp[i]);
        } else if (in.target == Target::kInputParam || in.target == Target::kMeohParam) {
            const double a = slot(at.input_param, in.slot), b = slot(asked.input_param, in.slot);
            if (differs(a, b)) add(in.name, Unconvert(a, in.conversion), Unconvert(b, in.conversion));
        }
    }
    // The loop's recycle moves with the make-up gas and the ratio.
    if (kind == kMeohModel && scope == kMethanolLoop) {
        const double ratio = slot(at.input_param, 27) / slot(at.input_param, 21);
        const double ratio_asked = slot(asked.input_param, 27) / slot(asked.input_param, 21);
        if (differs(ratio, ratio_asked)) add("Resirk_forhold", ratio, ratio_asked);
    }
    return list;
}

void ExModel::WriteFailure(int status) const {
    const std::string unit = " ExModel " + name + ": ";
    auto value = [&](int k) { return CFormat("%g", slot(input_param, k)); };
    // Where the secondary reformer has no outlet within its limits, the
    // inputs that set its heat: the oxygen against the gas and the steam,
    // as the primary reformer's outlet brings them: hot (less
    // Sekref_temp_tap), with the methane it left to reform.
    const std::string feeds = "the natural gas (Naturgass_mengde " + value(21) +
                              " thousand Sm3/h) and steam (Preref_vann " + value(23) + ", Sekref_vann " + value(24) +
                              " ton/h) as the primary reformer leaves them at Primref_temp " + value(81) + " C";
    const std::string oxygen = "(Sekref_oksygen " + value(25) + " thousand m3/h)";
    std::string text;
    if (status == status::kNoBoilingWater) {
        text = "no plant at this input: the coolant pressure Kjølevann_trykk " + value(61) + " bar lies outside " +
               std::string(kWhereWaterBoils) + ". Give a pressure between them";
    } else if (status == status::kSecondaryTooHot) {
        text = "no plant at these inputs: the secondary reformer's outlet would be hotter than its upper limit of " +
               value(97) + " C. The oxygen " + oxygen + " is too much for " + feeds +
               ": give less oxygen, a cooler primary reformer, or more natural gas or steam";
    } else if (status == status::kSecondaryTooCold) {
        text = "no plant at these inputs: the secondary reformer's outlet would be colder than its lower limit of " +
               value(96) + " C. The oxygen " + oxygen + " is too little for " + feeds +
               ": give more oxygen, a hotter primary reformer, or less natural gas or steam";
    } else if (status == status::kSecondaryFormsMethane) {
        const Methanation& m = methanation;
        text = "no plant at these inputs: the secondary reformer would form methane, not reform it: " +
               CFormat("its outlet at %.1f C, hotter than the primary reformer's, would hold %.1f kmol/h of "
                       "methane, more than the %.1f kmol/h it is given, a reaction run backwards. ",
                       m.outlet_C, m.methane_out, m.methane_in) +
               "The oxygen " + oxygen + " is too little for " + feeds +
               ": give more oxygen, and where that would make the secondary reformer hotter than its upper limit, "
               "a cooler primary reformer";
    } else if (status == status::kPurgeShortfall) {
        // The flows where the solve met the limit: at the inputs asked, or
        // at those a continuation toward them had reached.
        const PurgeSplit& p = purge_split;
        const std::string moved = InputsApart(p.inputs, SolveInputs{input_param, gas_comp});
        const std::string where =
            moved.empty() ? "" : "on the way to them from its last converged inputs, at " + moved + ", ";
        auto at = [&](int k) { return CFormat("%g", slot(p.inputs.input_param, k)); };
        if (p.separator_gas < p.recycle) {
            const auto [recycle, gas] = Apart(p.recycle, p.separator_gas);
            const std::string given =
                scope == kMethanolLoop
                    ? CFormat("Resirk_forhold %g times Syngass_mengde ",
                              slot(p.inputs.input_param, 27) / slot(p.inputs.input_param, 21)) + at(21)
                    : "Resirk_mengde " + at(27);
            text = "no plant at these inputs: " + where + "the recycle " + recycle + " kmol/h (" + given +
                   " thousand Sm3/h) is more than the high-pressure separator's gas, " + gas +
                   " kmol/h. Give less recycle";
        } else {
            const auto [purge, returned] = Apart(p.purge, p.returned);
            text = "no plant at these inputs: " + where + "the loop's purge " + purge +
                   " kmol/h is below the purge returned to the reformer, Purge_føde " + returned + " kmol/h (" +
                   at(28) + " thousand Sm3/h). Give a smaller Purge_føde or Resirk_mengde, or more natural gas";
        }
    } else if (status == status::kMethanolPlantWithoutFeed) {
        const bool plant = kind == kMeohModel && scope == kCompletePlant;
        const double flow =
            kind == kLoopModel ? Unconvert(slot(input_param, 1), Conversion::kKmol) : slot(input_param, 21);
        text = std::string("no plant at this input: ") + (plant ? "Naturgass_mengde" : "Syngass_mengde") +
               CFormat(" is %g thousand Sm3/h: ", flow) +
               (plant ? "the whole plant has no natural gas" : "the synthesis loop has no make-up gas") +
               " to convert. Give it, in thousand Sm3/h";
    } else if (status == status::kCoolantNearCritical) {
        double T_w = 0.0, h_fg = 0.0;
        STEAM(slot(input_param, 61), T_w, h_fg);
        text = "no plant at this input: the coolant pressure Kjølevann_trykk " + value(61) +
               CFormat(" bar lies so near water's critical point (220.64 bar) that it boils at %.2f C with a heat of "
                       "vaporisation of %.4g kJ/kg, below the %g kJ/kg the reactor's steam figure needs (the steam is "
                       "its heat over this heat). Give a coolant pressure of at most about 206.6 bar",
                       T_w - kZeroCelsius_K, h_fg, kLeastCoolantLatentHeat_kJkg);
    } else if (status == status::kReactorInletOutOfRange) {
        const InletLimit& l = inlet_limit;
        const std::string moved = InputsApart(l.inputs, SolveInputs{input_param, gas_comp});
        const std::string where =
            moved.empty() ? "" : "on the way to them from its last converged inputs, at " + moved + ", ";
        const std::string ua = CFormat("UA %g MW/K", slot(l.inputs.input_param, kind == kLoopModel ? 3 : 121) / 1e6);
        const std::string mixer = CFormat("the loop's gas leaves its mixer at %.1f C (the make-up gas at %.1f C, the "
                                          "recycle at %.1f C)",
                                          l.mixer_C, l.makeup_C, l.recycle_C);
        // The reactor's coolant, which sets how hot its outlet leaves, the
        // exchanger's hot side: the loop model's given temperature, the
        // Meoh model's boiling water at its pressure.
        auto coolant = [&](const SolveInputs& in) {
            const double T_C = CoolantTemperature(in.input_param) - kZeroCelsius_K;
            return kind == kLoopModel ? CFormat("its coolant at Kjølevann_temp %g C", T_C)
                                      : CFormat("its coolant boils at %.1f C at Kjølevann_trykk %g bar", T_C,
                                                slot(in.input_param, 61));
        };
        const std::string hot_side =
            CFormat("the reactor's outlet at %.1f C (", l.reactor_out_C) + coolant(l.inputs) + ")";
        if (l.coolant_only) {
            const double T_C = CoolantTemperature(l.inputs.input_param) - kZeroCelsius_K;
            double T_low = 0.0, T_high = 0.0, h_fg = 0.0;
            STEAM(kCoolantLow_bar, T_low, h_fg);
            STEAM(kCoolantHigh_bar, T_high, h_fg);
            text = "no plant at this input: the reactor's coolant " +
                   (kind == kLoopModel
                        ? CFormat("is at Kjølevann_temp %g C", T_C)
                        : CFormat("boils at %.1f C at Kjølevann_trykk %g bar", T_C, slot(l.inputs.input_param, 61))) +
                   ", no hotter than 100 C, the lowest inlet temperature the model takes: the feed/effluent exchanger "
                   "heats the reactor inlet with the reactor's outlet, which leaves its tubes near its coolant's "
                   "temperature, so no UA brings the inlet to 100 C. " +
                   (kind == kLoopModel
                        ? std::string("Give a hotter Kjølevann_temp (the model is meant for 200 to 280 C)")
                        : CFormat("Give a higher Kjølevann_trykk (the model is meant for %g to %g bar, where the "
                                  "coolant boils at %.1f to %.1f C)",
                                  kCoolantLow_bar, kCoolantHigh_bar, T_low - kZeroCelsius_K,
                                  T_high - kZeroCelsius_K));
        } else if (l.cold) {
            text = "no plant at these inputs: " + where +
                   "the reactor inlet would be colder than 100 C, the lowest inlet temperature the model takes: " +
                   mixer + ", and the feed/effluent exchanger (" + ua + "), whose hot side is " + hot_side +
                   ", heats it too little. Give a larger UA";
        } else if (l.mixer_C > kInletHighest_C) {
            text = "no plant at these inputs: " + where +
                   "the reactor inlet would be hotter than 300 C, the highest inlet temperature the model takes: " +
                   mixer + ", before the feed/effluent exchanger heats it. Give a cooler make-up gas or recycle "
                   "(its separator, HPS_temp)";
        } else {
            text = "no plant at these inputs: " + where +
                   "the reactor inlet would be hotter than 300 C, the highest inlet temperature the model takes: " +
                   mixer + ", and the feed/effluent exchanger (" + ua +
                   CFormat(") heats it to %.1f C with ", l.heated_C) + hot_side + ". Give a smaller UA, or " +
                   (kind == kLoopModel ? "a cooler coolant (Kjølevann_temp)" : "a lower Kjølevann_trykk");
        }
    } else if (status == status::kReactorPressureExhausted) {
        const ChokeLimit& c = choke;
        const std::string moved = InputsApart(c.inputs, SolveInputs{input_param, gas_comp});
        const std::string where =
            moved.empty() ? "" : "on the way to them from its last converged inputs, at " + moved + ", ";
        const int grid = std::clamp(truncate_to_int(slot(input_param, 6), "grid points"), 1, kGridPoints);
        // The loop's gas grows with what the reactor leaves unconverted: a
        // cool coolant converts little.
        const std::string less =
            kind == kLoopModel ? "less make-up gas (Syngass_mengde), a smaller Resirk_splitt, a hotter coolant "
                                 "(Kjølevann_temp) for the reactor to convert more of the gas"
            : scope == kMethanolLoop
                ? "less make-up gas (Syngass_mengde), a smaller Resirk_forhold, a hotter coolant (Kjølevann_trykk) "
                  "for the reactor to convert more of the gas"
                : "a smaller recycle (Resirk_mengde), a hotter coolant (Kjølevann_trykk) for the reactor to convert "
                  "more of the gas";
        text = "no plant at these inputs: " + where +
               CFormat("the synthesis reactor cannot pass the loop's gas: with %.0f kmol/h into its tubes at %g bar, "
                       "their pressure drop takes the whole inlet pressure at %.2f m, within their %g m. ",
                       c.flow, c.p_in, c.z, grid_pos[static_cast<std::size_t>(grid - 1)]) +
               "Give " + less + ", or a higher loop pressure";
    } else if (status == status::kSteamToCarbonTooLow) {
        text = "no plant at these inputs: " +
               TooLittleSteam(input_param, gas_comp, "Preref_vann " + value(23) + " ton/h",
                              "Naturgass_mengde " + value(21) + " thousand Sm3/h");
    } else if (status == status::kMethanolPlantImpossible) {
        text = "the model's answer at these inputs is no plant that can exist: " + plant_fault +
               ". The tables keep the last good run";
    } else {
        text = CFormat("the model failed with code %d: ", status) + status::StatusMessage(status);
    }
    // Kept with the failed run too, for a client that does not see this
    // process's output.
    const auto tell = [](const std::string& line) {
        write_message(line);
        NoteFailureMessage(line + "\n");
    };
    tell(unit + text + ".");
    if (continued)
        tell(unit + CFormat("from its last converged inputs toward these, the model converged %.0f per cent of the way.",
                            100.0 * continuation_reached));
}

void ExModel::StoreResultsRow() {
    const int positions[7] = {11, 31, 32, 41, 42, 61, 62};
    for (std::size_t i = 0; i < 7; ++i) results_row[i] = at1(std::span<const double>(model_results), positions[i]);
}

bool ExModel::FinishRun(int* status) {
    StoreResultsRow();
    // Any code the model leaves is a failure, whatever its sign.
    *status = error_flag == 0 ? 0 : -std::abs(error_flag);
    if (*status < 0) return false;
    feed_sum = 0.0;
    for (std::size_t c = 0; c < 7; ++c) feed_sum += gas_comp[c];
    return true;
}

void ExModel::RunLoopModel(int* status) {
    error_flag = Solve();
    FinishRun(status);
}

std::array<double, 16> ExModel::LoopModelTearBounds() const {
    // The built-in bounds belong to the design's make-up gas: the flows'
    // bounds follow the make-up gas of this run.
    const double makeup = slot(input_param, 1);
    const double ratio = makeup / kMethanolPlantDefaults[0];
    std::array<double, 16> b = loop_tear_bounds;
    for (std::size_t i = 1; i < 8; ++i) {
        b[i] *= ratio;
        b[8 + i] *= ratio;
    }
    // The reactor inlet holds at most make-up / (1 - recycle share): the
    // loop's purge, (1 - share) of the separator's gas, cannot exceed the
    // make-up gas, since the synthesis only lowers the moles. Near a share
    // of 1 that lies above the built-in bounds (at 99.5 per cent 200 times
    // the make-up gas): they then give way to it.
    const double share = slot(input_param, 26);
    if (share < 1.0) {
        const double most = makeup / (1.0 - share);
        for (std::size_t i = 9; i < 16; ++i) b[i] = std::max(b[i], most);
    }
    return b;
}

namespace {
// The Meoh model's tear bounds from a reactor-inlet flow estimate f
// (kmol/h): the temperature 100 to 300 C; CO and CO2 at least 1e-4 f and
// hydrogen at least 0.1 f; the total and every component at most 1.5 f.
// A component is bounded only by what the total may reach: methane, an
// inert of the loop, rises to 40 per cent of the reactor inlet at high gas
// rates or little oxygen, and more with a cool primary reformer (600 C)
// and a large recycle, where hydrogen falls below 0.3 f.
void SetMeohTearBounds(std::array<double, 16>& b, double f) {
    b = {373.15, 0.0001 * f, 0.0001 * f, 0.1 * f, 0, 0, 0, 0, 573.15, 1.5 * f, 1.5 * f, 1.5 * f, 1.5 * f, 1.5 * f,
         1.5 * f, 1.5 * f};
}

// Slots that a continuation does not move: counts, switches, solver
// settings and the bounds a run writes; they keep the requested values.
constexpr int kLoopModelSettings[] = {4, 5, 6, 31, 32, 33};
constexpr int kMeohSettings[] = {1, 2, 3, 4, 5, 6, 7, 41, 42, 64, 65, 73, 74, 83, 84, 93, 94, 96, 97};
std::span<const int> ContinuationSettings(int kind) {
    if (kind == ExModel::kLoopModel) return kLoopModelSettings;
    return kMeohSettings;
}

// At most this many solves on the way, and no step below this share of it.
constexpr int kContinuationSolves = 24;
constexpr double kSmallestStep = 1.0 / 128.0;

// The unit's own code of a converged answer that is no plant that can exist,
// as the model's codes, positive.
constexpr int kPlantImpossible = -status::kMethanolPlantImpossible;
} // namespace

void ExModel::RunMeohLoop(int* status) {
    slot(input_param, 1) = 2;
    error_flag = Solve();
    FinishRun(status);
}

double ExModel::PlantInletEstimate() const {
    // The recycle, and the synthesis gas the feed can give: up to four moles
    // per carbon atom of the natural gas (CH4 + H2O -> CO + 3 H2, then the
    // shift), and the purge gas returned to the reformer.
    double carbon = 0.0;
    for (std::size_t c = 0; c < 12; ++c) carbon += carbon_number[c] * gas_comp[c];
    const double to_kmol = 1000.0 / 23.644494;
    return (slot(input_param, 27) + 4.0 * carbon * slot(input_param, 21) + slot(input_param, 28)) * to_kmol;
}

void ExModel::RunMeohPlant(int* status) {
    slot(input_param, 1) = 1;
    slot(input_param, 96) = 900;
    slot(input_param, 97) = 1100;
    error_flag = Solve();
    FinishRun(status);
}

int ExModel::SolveOnce() {
    const long chokes_before = state().reactor_choke.count;
    auto start_from_row = [&](int row) {
        tear_start[0] = Cell(row, 4);
        tear_start[1] = Cell(row, 2);
        for (int c = 1; c <= 7; ++c) tear_start[static_cast<std::size_t>(1 + c)] = Cell(row, 4 + c);
    };
    if (kind == kLoopModel) {
        const std::array<double, 16> bounds = LoopModelTearBounds();
        LOOP(input_param, std::span<const double>(gas_comp).first(7), activity_pos, activity_val, grid_pos, tear_start,
             bounds, reactor_profile, model_streams, error_flag);
        const LoopSolverState& loop = state().loop;
        NoteInletLimit(loop.X[0], bounds[0], bounds[8], loop.last_pass);
        NoteChoke(chokes_before);
        // The next solve starts from this one's reactor inlet.
        if (error_flag == 0) start_from_row(3);
        return error_flag;
    }
    const double f = scope == kMethanolLoop
                         ? (slot(input_param, 21) + slot(input_param, 27)) * 1000.0 * 1.0 / (0.0820562 * 288.15)
                         : PlantInletEstimate();
    SetMeohTearBounds(meoh_tear_bounds, f);
    tear_start[0] = f;
    MAINMETANOL(input_param, gas_comp, activity_pos, activity_val, grid_pos, tear_start, meoh_tear_bounds,
                reactor_start, reactor_bounds, reactor_profile, model_streams, model_results, error_flag);
    const LoopStreams& st = scope == kMethanolLoop ? state().synthesis_loop.streams : state().whole_plant.streams;
    if (error_flag == kPurgeShortfall)
        purge_split = {st.N[15], st.N[17], st.N[18], scope == kMethanolLoop ? 0.0 : st.N[22], {input_param, gas_comp}};
    if (scope == kMethanolLoop)
        NoteInletLimit(state().synthesis_loop.X[0], meoh_tear_bounds[0], meoh_tear_bounds[8],
                       state().synthesis_loop.last_pass);
    else
        NoteInletLimit(state().whole_plant.X[0], meoh_tear_bounds[0], meoh_tear_bounds[8],
                       state().whole_plant.last_pass);
    NoteChoke(chokes_before);
    if (error_flag != 0) return error_flag;
    start_from_row(12);
    if (scope == kCompletePlant) {
        // The reactors start from this run's outlets: pre-reformer (3),
        // primary (4), secondary (7) and methanol reactor (13).
        const int rows[4] = {3, 4, 7, 13};
        for (std::size_t r = 0; r < 4; ++r)
            for (int c = 1; c <= 7; ++c)
                reactor_start[r + 4 * static_cast<std::size_t>(c - 1)] = Cell(rows[r], 4 + c);
        // Overwritten by the next run's copy of the Meoh parameters, so every
        // evaluation starts from the configured value.
        slot(input_param, 91) = Cell(7, 2);
    }
    return 0;
}

void ExModel::NoteInletLimit(double T_inlet_K, double lower_K, double upper_K, const LoopPassTemperatures& pass) {
    // The recycle solver stops where its bounds stop its progress (its flag
    // 5, the model's code 15). On the temperature's lower bound with the
    // loop's gas entering the feed/effluent exchanger below it, the
    // exchanger cannot bring the reactor inlet up to it; on the upper with
    // the gas above it before the exchanger, or heated above it by the
    // exchanger (a reactor outlet hotter than the bound, its coolant boiling
    // above it), the reactor inlet cannot be held down to it.
    if (error_flag != 15) return;
    const bool cold = T_inlet_K <= lower_K && pass.mixer < lower_K;
    const bool hot = T_inlet_K >= upper_K && (pass.mixer > upper_K || pass.heated > upper_K);
    if (!cold && !hot) return;
    auto C = [](double T_K) { return T_K - kZeroCelsius_K; };
    inlet_limit = {cold,           false,           C(pass.mixer),       C(pass.makeup),
                   C(pass.recycle), C(pass.heated), C(pass.reactor_out), {input_param, gas_comp}};
    error_flag = kReactorInletOutOfRange;
}

void ExModel::NoteChoke(long chokes_before) {
    // A recycle solve that ran out of calls or met its bounds with the
    // reactor's pressure drop taking its whole inlet pressure on its way
    // found the loop at the most gas the tubes pass: the loop's gas
    // presses against that limit, which the unit names, not the solver.
    const ReactorChoke& c = state().reactor_choke;
    if ((error_flag == 11 || error_flag == 15) && c.count > chokes_before) error_flag = kReactorChoked;
    if (error_flag != kReactorChoked) return;
    choke = {c.flow, c.p_in, c.z, {input_param, gas_comp}};
}

ExModel::SteamToCarbon ExModel::SteamPerCarbon(std::span<const double> table, std::span<const double> gas) const {
    const double n_gas = slot(table, 21) * 1000.0 / kSm3PerKmol;
    SteamToCarbon r;
    r.steam = slot(table, 23) * 1000.0 / kWaterKgPerKmol + n_gas * gas[3];
    double carbon = 0.0;
    for (std::size_t c : {5u, 7u, 8u, 9u, 10u, 11u}) carbon += carbon_number[c] * gas[c];
    r.carbon = n_gas * carbon;
    r.ratio = r.carbon > 0.0 ? r.steam / r.carbon : std::numeric_limits<double>::infinity();
    return r;
}

std::string ExModel::TooLittleSteam(std::span<const double> table, std::span<const double> gas,
                                    const std::string& steam, const std::string& gas_words) const {
    const SteamToCarbon sc = SteamPerCarbon(table, gas);
    if (!(sc.ratio < kLeastSteamToCarbon)) return {};
    // The process steam that would give the least ratio (the natural gas's
    // own water counts as steam).
    const double least_t = (kLeastSteamToCarbon * sc.carbon - (sc.steam - slot(table, 23) * 1000.0 / kWaterKgPerKmol)) *
                           kWaterKgPerKmol / 1000.0;
    return "the process steam " + steam + CFormat(" gives the reformers %.1f kmol/h of steam, %.3g per carbon atom of "
                                                  "the natural gas's hydrocarbons (",
                                                  sc.steam, sc.ratio) +
           gas_words + CFormat(": %.1f kmol/h of carbon), below %g, the least they take: with less steam their nickel "
                               "catalyst forms carbon, which the model does not describe. Give at least %.2f ton/h of "
                               "Preref_vann, or less natural gas",
                               sc.carbon, kLeastSteamToCarbon, std::ceil(least_t * 100.0) / 100.0);
}

double ExModel::CoolantTemperature(std::span<const double> table) const {
    if (kind == kLoopModel) return slot(table, 23);
    // The equilibrium reactor has no coolant; a pressure where water does
    // not boil the model reports itself.
    double T_w = 0.0, h_fg = 0.0;
    if (int_slot(table, 41) != 1 || !STEAM(slot(table, 61), T_w, h_fg)) return kNoCoolant;
    return T_w;
}

bool ExModel::SecondaryFormsMethane() {
    if (kind != kMeohModel || scope != kCompletePlant) return false;
    // Rows 6 and 7: the secondary reformer's inlet (before its oxygen,
    // which burns hydrogen only) and outlet; row 4 the primary's outlet.
    // Column 4 the molar flow, 10 the methane's mole fraction.
    const ColumnMajor<const double> table(std::span<const double>(model_streams), 25, 11);
    auto methane = [&](int row) { return table.at1(row, 4) * table.at1(row, 10); };
    methanation = {methane(6), methane(7), table.at1(7, 2)};
    return methanation.methane_out > methanation.methane_in + 1e-9 * table.at1(7, 4) &&
           methanation.outlet_C > table.at1(4, 2);
}

ExModel::SolveInputs ExModel::DesignInputs() const {
    SolveInputs d;
    if (kind == kLoopModel) {
        for (int k = 1; k <= 33; ++k) slot(d.input_param, k) = kMethanolPlantDefaults[static_cast<std::size_t>(k - 1)];
        for (auto [k, v] : kMeohParamDefaults)
            if (k >= 151 && k <= 157) slot(d.input_param, k) = v;
        for (std::size_t c = 0; c < kBuiltInGasComp.size(); ++c) d.gas_comp[c] = kBuiltInGasComp[c];
    } else {
        for (auto [k, v] : kMeohParamDefaults) slot(d.input_param, k) = v;
        if (scope == kCompletePlant) {
            for (auto [k, v] : kPlantDesignPoint) slot(d.input_param, k) = v;
            for (std::size_t c = 0; c < kDesignNaturalGas.size(); ++c) d.gas_comp[c] = kDesignNaturalGas[c];
        } else {
            for (auto [k, v] : kLoopDesignPoint) slot(d.input_param, k) = v;
            for (std::size_t c = 0; c < kBuiltInGasComp.size(); ++c) d.gas_comp[c] = kBuiltInGasComp[c];
        }
    }
    // The settings stay the requested ones.
    for (int k : ContinuationSettings(kind)) slot(d.input_param, k) = slot(input_param, k);
    return d;
}

int ExModel::Solve() {
    // Without a feed the model has nothing to convert (its solvers would
    // end on a reactor without gas).
    if (!(slot(input_param, kind == kLoopModel ? 1 : 21) > 0.0)) return kWithoutFeed;
    if (kind == kMeohModel && scope == kCompletePlant &&
        SteamPerCarbon(input_param, gas_comp).ratio < kLeastSteamToCarbon)
        return kTooLittleSteam;
    // The feed/effluent exchanger heats the reactor inlet with the reactor's
    // outlet, which leaves the tubes near their coolant's temperature: a
    // coolant no hotter than the lowest inlet the model takes leaves no
    // plant, whatever the exchanger.
    if (const double coolant_K = CoolantTemperature(input_param); coolant_K <= kInletLowest_C + kZeroCelsius_K) {
        inlet_limit = {};
        inlet_limit.cold = true;
        inlet_limit.coolant_only = true;
        inlet_limit.inputs = {input_param, gas_comp};
        return kReactorInletOutOfRange;
    }
    const SolveInputs target{input_param, gas_comp};
    const std::array<double, 9> stored_tear = tear_start;
    const std::array<double, 4 * 7> stored_reactors = reactor_start;
    // What a failed run leaves as it was: the tables of the last good run.
    const std::array<double, 25 * 11> kept_streams = model_streams;
    const std::array<double, 121 * 12> kept_profile = reactor_profile;
    const std::array<double, 100> kept_results = model_results;
    continuation_reached = 0.0;
    continued = false;
    int code = SolveOnce();
    // The tear bounds of the requested inputs, which the solve set.
    const std::array<double, 16> target_bounds = meoh_tear_bounds;
    auto give_up = [&](int failure) {
        input_param = target.input_param;
        gas_comp = target.gas_comp;
        tear_start = stored_tear;
        reactor_start = stored_reactors;
        model_streams = kept_streams;
        reactor_profile = kept_profile;
        model_results = kept_results;
        meoh_tear_bounds = target_bounds;
        return failure;
    };
    // The answer at the requested inputs, judged before it is taken.
    auto answer = [&]() {
        plant_fault = PlantFault(*this);
        if (!plant_fault.empty()) return give_up(kPlantImpossible);
        if (SecondaryFormsMethane()) return give_up(kSecondaryFormsMethane);
        converged = {true, target, tear_start, reactor_start};
        return 0;
    };
    if (code == 0) return answer();
    // An input outside what the model can take is not nearer on the way; a
    // loop that converged to a purge below what the plant takes from it has
    // no other answer.
    if (code == kNoBoilingWater || code == kCoolantNearCritical || code == kPurgeShortfall) return give_up(code);
    const int first_code = code;
    auto set_inputs = [&](const SolveInputs& from, double t) {
        if (t >= 1.0) {
            input_param = target.input_param;
            gas_comp = target.gas_comp;
            return;
        }
        for (std::size_t k = 0; k < input_param.size(); ++k)
            input_param[k] = from.input_param[k] + t * (target.input_param[k] - from.input_param[k]);
        for (int k : ContinuationSettings(kind)) slot(input_param, k) = slot(target.input_param, k);
        for (std::size_t c = 0; c < gas_comp.size(); ++c)
            gas_comp[c] = from.gas_comp[c] + t * (target.gas_comp[c] - from.gas_comp[c]);
    };
    continued = true;
    // The origin: the last inputs this unit converged at, or else its design
    // point, solved from the built-in start.
    if (!converged.valid) {
        const SolveInputs design = DesignInputs();
        input_param = design.input_param;
        gas_comp = design.gas_comp;
        std::copy(kBuiltInTearStart.begin(), kBuiltInTearStart.end(), tear_start.begin());
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t c = 0; c < 7; ++c) reactor_start[r + 4 * c] = kBuiltInReactorStart[r][c];
        if (SolveOnce() != 0) return give_up(first_code);
        converged = {true, design, tear_start, reactor_start};
    }
    const ConvergedPoint origin = converged;
    std::array<double, 9> good_tear = origin.tear_start;
    std::array<double, 4 * 7> good_reactors = origin.reactor_start;
    auto solve_at = [&](double t) {
        set_inputs(origin.inputs, t);
        tear_start = good_tear;
        reactor_start = good_reactors;
        const int c = SolveOnce();
        if (c == 0) {
            good_tear = tear_start;
            good_reactors = reactor_start;
        }
        return c;
    };
    auto is_limit = [](int c) {
        return c == kSecondaryTooHot || c == kSecondaryTooCold || c == kPurgeShortfall ||
               c == kReactorInletOutOfRange || c == kReactorChoked;
    };
    const ContinuationEnd end = Continue(solve_at, is_limit, first_code, kContinuationSolves, kSmallestStep);
    // Converged at the inputs asked: the solve's own answer stands.
    if (end.code == 0) return answer();
    continuation_reached = end.reached;
    return give_up(end.code);
}

ContinuationEnd Continue(const std::function<int(double)>& solve_at, const std::function<bool(int)>& is_limit,
                         int first_failure, int solves, double smallest) {
    double reached = 0.0;
    double step = 0.5;
    // Where a step met a point without a plant, that limit is the answer;
    // a solver's failure nearer to the converged inputs does not hide it.
    int limit = 0;
    // The last solve on the way that failed: where the budget of solves ends
    // after a step that converged short of the inputs, the run fails with it.
    int failure = first_failure;
    for (int n = 0; n < solves && step >= smallest; ++n) {
        const double t = std::min(1.0, reached + step);
        const int code = solve_at(t);
        if (code == 0) {
            reached = t;
            if (reached >= 1.0) return {0, 1.0};
            step = std::min(2.0 * step, 1.0 - reached);
        } else {
            if (is_limit(code)) limit = code;
            failure = code;
            step /= 2.0;
        }
    }
    return {limit != 0 ? limit : failure, reached};
}

void ExModel::LoopBalances(int* status) {
    LoopRecord& S = loop_records[kLoopSyngas];
    LoopRecord& R = loop_records[kLoopReactor];
    LoopRecord& Cy = loop_records[kLoopRecycle];
    LoopRecord& P = loop_records[kLoopPurge];
    LoopRecord& X = loop_records[kLoopCrude];
    // 1. Crude methanol from its mass flow and water fraction.
    const double meoh = crude_loop_mass * 1000.0 * (1.0 - crude_loop_water) / kMeOHKgPerKmol;
    const double water = crude_loop_mass * 1000.0 * crude_loop_water / kWaterKgPerKmol;
    X = LoopRecord{};
    X.n = meoh + water;
    if (X.n != 0.0) {
        X.x[4] = meoh / X.n;
        X.x[5] = water / X.n;
    }
    // 2. The purge has the recycle's composition and its own flow.
    P.x = Cy.x;
    S.Derive();
    Cy.Derive();
    P.Derive();
    R.n = S.n + Cy.n;
    R.Derive();
    X.Derive();
    // 3. Mixer: synthesis gas + recycle - reactor inlet.
    for (std::size_t c : {0u, 1u, 2u, 3u}) mixer_imbalance[c] = S.n * S.x[c] + Cy.n * Cy.x[c] - R.n * R.x[c];
    mixer_imbalance[4] = S.n * S.inert + Cy.n * Cy.inert - R.n * R.inert;
    // 4. Loop: synthesis gas - purge - crude methanol.
    loop_imbalance = {S.H_flow - P.H_flow - X.H_flow, S.C_flow - P.C_flow - X.C_flow, S.O_flow - P.O_flow - X.O_flow,
                      S.CH4_flow - P.CH4_flow - X.CH4_flow, S.n * S.inert - P.n * P.inert - X.n * X.inert};
    *status = 0;
}

void ExModel::PlantBalances(int* status) {
    auto& r = plant_records;
    // 1. Crude methanol from its mass flow and CO2 and water fractions.
    const double m = crude_plant_mass * 1000.0;
    const double meoh = m * (1.0 - crude_plant_water - crude_plant_co2) / kMeOHKgPerKmol;
    const double water = m * crude_plant_water / kWaterKgPerKmol;
    const double co2 = m * crude_plant_co2 / kCO2KgPerKmol;
    PlantRecord& X = r[kCrude];
    X.x = {};
    X.n = meoh + water + co2;
    if (X.n != 0.0) {
        X.x[4] = meoh / X.n;
        X.x[5] = water / X.n;
        X.x[2] = co2 / X.n;
    }
    // 2. Compositions the measurements imply.
    r[kOxygen].x[13] = 1.0 - r[kOxygen].x[7];
    r[kPurgeFuel].x = r[kPurgeFeed].x;
    r[kRecycle].x = r[kPurgeFeed].x;
    r[kReactorInlet].n = r[kSyngas].n + r[kRecycle].n;
    for (int k : {kPreSteam, kSecSteam, kWaterOut}) {
        r[static_cast<std::size_t>(k)].x = {};
        r[static_cast<std::size_t>(k)].x[5] = 1.0;
    }
    // 3.
    for (int k : {kNaturalGas, kPurgeFeed, kSyngas, kOxygen, kPurgeFuel, kRecycle, kReactorInlet, kCrude, kPreSteam,
                  kSecSteam, kWaterOut})
        r[static_cast<std::size_t>(k)].Derive();
    // 4. - 6. Differences of the element masses, signed terms.
    auto difference = [&](PlantRecord& d, std::initializer_list<std::pair<int, double>> terms, bool methane) {
        d = PlantRecord{};
        for (auto [k, sign] : terms) {
            const PlantRecord& t = r[static_cast<std::size_t>(k)];
            for (std::size_t e = 0; e < d.mass.size(); ++e) d.mass[e] += sign * t.mass[e];
            if (methane) d.CH4_mass += sign * t.CH4_mass;
        }
        double sq = d.CH4_mass * d.CH4_mass;
        for (double v : d.mass) sq += v * v;
        d.norm = std::sqrt(sq);
    };
    difference(r[kPlantDiff],
               {{kPreSteam, 1}, {kWaterOut, -1}, {kNaturalGas, 1}, {kSecSteam, 1}, {kOxygen, 1}, {kPurgeFuel, -1},
                {kCrude, -1}},
               false);
    difference(r[kReformerDiff],
               {{kPreSteam, 1}, {kWaterOut, -1}, {kNaturalGas, 1}, {kSecSteam, 1}, {kOxygen, 1}, {kSyngas, -1},
                {kPurgeFeed, 1}},
               false);
    difference(r[kLoopDiff], {{kSyngas, 1}, {kPurgeFeed, -1}, {kPurgeFuel, -1}, {kCrude, -1}}, true);
    // 7. Mixer: synthesis gas + recycle - reactor inlet.
    PlantRecord& mix = r[kMixerDiff];
    const PlantRecord &S = r[kSyngas], &Cy = r[kRecycle], &R = r[kReactorInlet];
    mix = PlantRecord{};
    mix.H2_flow = S.H2_flow + Cy.H2_flow - R.H2_flow;
    mix.CO_flow = S.CO_flow + Cy.CO_flow - R.CO_flow;
    mix.CO2_flow = S.CO2_flow + Cy.CO2_flow - R.CO2_flow;
    mix.CH4_mass = S.CH4_mass + Cy.CH4_mass - R.CH4_mass;
    mix.N2_flow = S.N2_flow + Cy.N2_flow - R.N2_flow;
    mix.Ar_flow = S.Ar_flow + Cy.Ar_flow - R.Ar_flow;
    *status = 0;
}

double ExModel::Cell(int row, int column) const {
    const int rows = StreamRows();
    const ColumnMajor<const double> t(std::span<const double>(model_streams), rows, 11, rows);
    return t.at1(row, column);
}

namespace {

// Quantities of the model's stream rows (row = stream number of the model).
struct Rows {
    const ExModel& m;
    double Cell(int r, int c) const;
    double n(int r) const { return Cell(r, 4); }
    double x(int r, int c) const { return Cell(r, 4 + c); }
    double T(int r) const { return Cell(r, 2); }
    double component_mass(int r, int c) const {  // ton/h
        return m.molar_mass[static_cast<std::size_t>(c - 1)] * x(r, c) * n(r) / 1000.0;
    }
    double mass(int r) const {  // ton/h
        double s = 0.0;
        for (int c = 1; c <= 7; ++c) s += component_mass(r, c);
        return s;
    }
    double volume(int r) const { return n(r) * kSm3PerKmol / 1000.0; }  // thousand Sm3/h
    double heating_value(int r) const {
        double s = 0.0;
        for (int c = 1; c <= 7; ++c) s += m.heating_value[static_cast<std::size_t>(c - 1)] * x(r, c);
        return s;
    }
    double carbon(int r) const {  // atoms per mole
        double s = 0.0;
        for (int c = 1; c <= 7; ++c) s += m.carbon_number[static_cast<std::size_t>(c - 1)] * x(r, c);
        return s;
    }
    double carbon_mass(int r) const { return carbon(r) * n(r) * 12.01 / 1000.0; }
    double dry(int r) const { return (1.0 - x(r, 4)) * n(r); }
    double stoichiometric_number(int r) const { return (x(r, 3) - x(r, 2)) / (x(r, 2) + x(r, 1)); }
    // The feed gas: all twelve components of gas_comp with the flow of row 1.
    double feed_mass() const {
        double s = 0.0;
        for (std::size_t c = 0; c < 12; ++c) s += m.molar_mass[c] * m.gas_comp[c] * n(1) / 1000.0;
        return s;
    }
    double feed_carbon() const {
        double s = 0.0;
        for (std::size_t c = 0; c < 12; ++c) s += m.carbon_number[c] * m.gas_comp[c];
        return s;
    }
    double feed_heating_value() const {
        double s = 0.0;
        for (std::size_t c = 0; c < 12; ++c) s += m.heating_value[c] * m.gas_comp[c];
        return s;
    }
};

double Rows::Cell(int r, int c) const { return m.Cell(r, c); }

} // namespace

double ExModel::NamedResult(const std::string& n, int list, bool& found) const {
    found = true;
    const Rows s{*this};
    const bool equalise = list == kEqualiseList, optimise = list == kOptimiseList, constraint = list == kConstraintList;
    const bool plant = kind_copy == kMeohModel && scope == kCompletePlant;
    if (kind_copy == kLoopModel || kind_copy == kMeohModel) {
        const ColumnMajor<const double> profile(std::span<const double>(reactor_profile), 121, 12);
        const int t_rows[6] = {2, 4, 5, 6, 7, 8};
        for (int i = 0; i < 6; ++i)
            if (equalise && n == "T" + std::to_string(i + 1)) return temperature_offset + profile.at1(t_rows[i], 3);
        const double primref_power = -model_results[10] / 3.6e6;  // MW
        if ((equalise && kind_copy == kMeohModel) || constraint) {
            if (n == "Primref_effekt") return primref_power;
            if (n == "Sekref_temp") return s.T(7);
        }
        if (constraint) {
            if (n == "Feed_Sum") return feed_sum;
            if (n == "Makeup_SN") return s.stoichiometric_number(kind_copy == kLoopModel ? 1 : 10);
            // Streams 1 and 22 are the whole plant's.
            if (plant && n == "Føde_massestrøm") return s.feed_mass() + s.mass(22);
            if (plant && n == "Føde_karbonstrøm") return s.feed_carbon() * s.n(1) * 12.01 / 1000.0 + s.carbon_mass(22);
            if (plant && n == "Preref_H2") return s.x(22, 3) * s.n(22) * 100.0 / (s.dry(22) + s.n(1));
            if (plant && n == "Damp/gass")
                return (slot(meoh_param, 23) * 1000.0 / kWaterKgPerKmol) /
                       (s.n(1) + s.carbon(22) * s.n(22) / s.feed_carbon());
        }
    }
    if (kind_copy == kLoopModel) {
        if (equalise && n == "Temp_12") return s.T(3);
        if (equalise && n == "Temp_13") return s.T(4);
        if (equalise && n == "Resirk_mengde") return s.volume(10);
        if (equalise && n == "Råmetanol_H2O") return s.component_mass(12, 4) * 100.0 / s.mass(12);
        if ((equalise || optimise) && n == "Metanol_mengde") return s.component_mass(12, 5);
    }
    if (kind_copy == kMeohModel) {
        if (equalise) {
            if (n == "Temp_12") return s.T(12);
            if (n == "Temp_13") return s.T(13);
            if (n == "Resirk_mengde") return s.volume(19);
            if (n == "Naturgass_mengde") return slot(meoh_param, 21);
            if (n == "Preref_vann") return slot(meoh_param, 23);
            if (n == "Råmetanol_CO2") return s.component_mass(21, 2) * 100.0 / s.mass(21);
            if (n == "Råmetanol_H2O") return s.component_mass(21, 4) * 100.0 / s.mass(21);
            if (n == "Råmetanol_mengde") return s.mass(21);
            if (n == "Metanol_mengde") return s.component_mass(21, 5);
            if (n == "Purge_fyrgass") return s.volume(24);
            if (n == "Purge_brennverdi") return s.heating_value(24);
            if (n == "Syngass_mengde") return s.volume(9);
            if (n == "Syngass_H2") return s.x(9, 3);
            if (n == "Syngass_CO") return s.x(9, 1);
            if (n == "Syngass_CO2") return s.x(9, 2);
            if (n == "Syngass_C1") return s.x(9, 6);
            if (n == "Syngass_N2" || n == "Syngass_Ar") return s.x(9, 7);
        }
        if (optimise) {
            if (n == "Metanol_mengde") return s.component_mass(21, 5) * 1000.0;
            if (n == "Naturgass_mengde") return s.n(1) * kSm3PerKmol;
            if (n == "Sekref_oksygen") return slot(meoh_param, 25) * 1000.0;
            if (n == "Naturgass_fyring") {
                const double power = -model_results[10] / 3.6e6;
                const double hv24 = s.heating_value(24) * s.n(24) * kSm3PerKmol;
                return 1000.0 * (power * 3600.0 - hv24) * 0.001 / s.feed_heating_value();
            }
        }
    }
    if (kind_copy == kLoopBalances) {
        struct Flow {
            std::string_view name;
            int record;
        };
        static constexpr Flow kFlows[] = {{"Syngass_mengde", kLoopSyngas}, {"Resirk_mengde", kLoopRecycle},
                                          {"Purge_mengde", kLoopPurge}};
        if (equalise) {
            for (const Flow& f : kFlows)
                if (n == f.name) return loop_records[static_cast<std::size_t>(f.record)].n * kSm3PerKmol / 1000.0;
            if (n == "Råmetanol_mengde") return crude_loop_mass;
            if (n == "Råmetanol_H2O") return crude_loop_water;
            const std::pair<std::string_view, int> prefixes[] = {
                {"Syngass_", kLoopSyngas}, {"Resirk_", kLoopRecycle}, {"Reaktor_", kLoopReactor}};
            for (auto [prefix, record] : prefixes) {
                const int pos = RecordPosition(n, prefix, kRecordWords);
                if (pos >= 0) return loop_records[static_cast<std::size_t>(record)].x[static_cast<std::size_t>(pos)];
            }
        }
        if (constraint) {
            static constexpr std::string_view kLoopNames[] = {"Masse_H", "Masse_C", "Masse_O", "Masse_C1",
                                                              "Masse_Inert"};
            static constexpr std::string_view kMixerNames[] = {"Comp_H2", "Comp_CO", "Comp_CO2", "Comp_C1",
                                                               "Comp_Inert"};
            for (std::size_t i = 0; i < 5; ++i) {
                if (n == kLoopNames[i]) return loop_imbalance[i];
                if (n == kMixerNames[i]) return mixer_imbalance[i];
            }
            if (n == "Feed_Sum") return loop_records[kLoopSyngas].sum;
            if (n == "Resirk_Sum") return loop_records[kLoopRecycle].sum;
            if (n == "Reaktor_Sum") return loop_records[kLoopReactor].sum;
        }
    }
    if (kind_copy == kPlantBalances) {
        const auto& r = plant_records;
        if (equalise) {
            const std::pair<std::string_view, int> flows[] = {
                {"Naturgass_mengde", kNaturalGas}, {"Purge_føde", kPurgeFeed}, {"Syngass_mengde", kSyngas},
                {"Purge_fyrgass", kPurgeFuel},     {"Sekref_oksygen", kOxygen}, {"Resirk_mengde", kRecycle}};
            for (auto [name_, record] : flows)
                if (n == name_) return r[static_cast<std::size_t>(record)].n * kSm3PerKmol / 1000.0;
            const std::pair<std::string_view, int> water[] = {
                {"Preref_vann", kPreSteam}, {"Sekref_vann", kSecSteam}, {"Sekref_vann_ut", kWaterOut}};
            for (auto [name_, record] : water)
                if (n == name_) return r[static_cast<std::size_t>(record)].n * kWaterKgPerKmol / 1000.0;
            if (n == "Sekref_argon") return r[kOxygen].x[7];
            if (n == "Råmetanol_mengde") return crude_plant_mass;
            if (n == "Råmetanol_CO2") return crude_plant_co2;
            if (n == "Råmetanol_H2O") return crude_plant_water;
            int pos = RecordPosition(n, "Naturgass_", kNaturalGasWords);
            if (pos >= 0) return r[kNaturalGas].x[static_cast<std::size_t>(pos)];
            const std::pair<std::string_view, int> prefixes[] = {
                {"Syngass_", kSyngas}, {"Resirk_", kPurgeFeed}, {"Reaktor_", kReactorInlet}};
            for (auto [prefix, record] : prefixes) {
                pos = RecordPosition(n, prefix, kRecordWords);
                if (pos >= 0) return r[static_cast<std::size_t>(record)].x[static_cast<std::size_t>(pos)];
            }
        }
        if (constraint) {
            const std::pair<std::string_view, int> differences[] = {
                {"Plant_", kPlantDiff}, {"Reformer_", kReformerDiff}, {"Loop_", kLoopDiff}};
            static constexpr std::string_view kElements[] = {"H", "C", "O", "N", "A"};
            for (auto [prefix, record] : differences)
                for (std::size_t e = 0; e < 5; ++e)
                    if (n == std::string(prefix) + std::string(kElements[e]))
                        return r[static_cast<std::size_t>(record)].mass[e];
            if (n == "Loop_C1") return r[kLoopDiff].CH4_mass;
            const PlantRecord& mix = r[kMixerDiff];
            if (n == "Reaktor_H2") return mix.H2_flow;
            if (n == "Reaktor_CO") return mix.CO_flow;
            if (n == "Reaktor_CO2") return mix.CO2_flow;
            if (n == "Reaktor_C1") return mix.CH4_mass;
            if (n == "Reaktor_N2") return mix.N2_flow;
            if (n == "Reaktor_Ar") return mix.Ar_flow;
            if (n == "Naturgass_Sum") return r[kNaturalGas].sum;
            if (n == "Syngass_Sum") return r[kSyngas].sum;
            if (n == "Returgass_Sum") return r[kPurgeFeed].sum;
            if (n == "Reaktorgass_Sum") return r[kReactorInlet].sum;
        }
        if (optimise) {
            if (n == "PlantMassDiff") return r[kPlantDiff].norm;
            if (n == "RefMassDiff") return r[kReformerDiff].norm;
            if (n == "LoopMassDiff") return r[kLoopDiff].norm;
        }
    }
    found = false;
    return 0.0;
}

void ExModel::WriteNamedResults() {
    bool found = false;
    for (flowsheet::ConstraintItem& item : lists.constraint) {
        const double v = NamedResult(item.name, kConstraintList, found);
        if (found) item.value = v;
    }
    for (flowsheet::OptimiseItem& item : lists.optimise) {
        const double v = NamedResult(item.name, kOptimiseList, found);
        if (found) item.value = v;
    }
    for (flowsheet::EqualiseItem& item : lists.equalise) {
        const double v = NamedResult(item.name, kEqualiseList, found);
        if (found) item.value = v;
    }
}

ExModelBlock ExModel::GetStreamTable() const {
    ExModelBlock b;
    if (kind_copy != kLoopModel && kind_copy != kMeohModel) return b;
    const Rows s{*this};
    const int model_rows = StreamRows();
    b.rows = model_rows + 1;
    const std::size_t R = static_cast<std::size_t>(b.rows);
    b.flags.assign(R * 5, 0);
    b.values.assign(R * 11, 0.0);
    auto value = [&](int r, int c) -> double& { return b.values[static_cast<std::size_t>(r - 1) + R * static_cast<std::size_t>(c - 1)]; };
    const int row_flags[5] = {1, 1, 1, 0, 1};
    for (int r = 1; r <= model_rows; ++r) {
        for (int c = 0; c < 5; ++c) b.flags[static_cast<std::size_t>(r - 1) + R * static_cast<std::size_t>(c)] = row_flags[c];
        value(r, 1) = s.Cell(r, 1);
        value(r, 2) = s.Cell(r, 2);
        value(r, 3) = s.mass(r);
        for (int c = 4; c <= 11; ++c) value(r, c) = s.Cell(r, c);
    }
    for (int c = 1; c <= 7; ++c) value(b.rows, c) = results_row[static_cast<std::size_t>(c - 1)];
    value(1, 3) = s.feed_mass();
    return b;
}

ExModelBlock ExModel::GetProfileTable() const {
    ExModelBlock b;
    if (kind_copy != kLoopModel && kind_copy != kMeohModel) return b;
    b.rows = std::clamp(truncate_to_int(slot(input_param, 6), "grid points"), 0, 121);
    const std::size_t R = static_cast<std::size_t>(b.rows);
    b.flags.assign(R * 11, 1);
    b.values.assign(R * 11, 0.0);
    const ColumnMajor<const double> profile(std::span<const double>(reactor_profile), 121, 12);
    const int columns[11] = {1, 2, 3, 9, 4, 5, 6, 7, 8, 11, 10};
    for (int r = 1; r <= b.rows; ++r)
        for (std::size_t c = 0; c < 11; ++c) b.values[static_cast<std::size_t>(r - 1) + R * c] = profile.at1(r, columns[c]);
    return b;
}

bool ExModel::GetMassTotals(double& in, double& out) const {
    if (kind_copy != kLoopModel && kind_copy != kMeohModel) return false;
    const Rows s{*this};
    // In: the make-up; out: purge, low-pressure gas and crude methanol.
    const int first = kind_copy == kLoopModel ? 1 : 10;
    in = s.mass(first) * 1000.0;
    out = (s.mass(first + 8) + s.mass(first + 10) + s.mass(first + 11)) * 1000.0;
    return true;
}

void ExModel::PrintFile(int channel, int iteration) {
    if (channel == 0 || kind == kLoopBalances || kind == kPlantBalances) return;
    if (kind == kLoopModel) WriteLoopReport(channel, iteration);
    if (kind == kMeohModel) WriteMeohReport(channel, iteration);
}

void ExModel::WriteLoopReport(int channel, int iteration) {
    OUTPUT_LOOP(channel, iteration, input_param, gas_comp, activity_pos, activity_val, grid_pos, tear_start,
                reactor_profile, model_streams, error_flag);
}

void ExModel::WriteMeohReport(int channel, int iteration) {
    slot(input_param, 6) = 10;
    OUTPUT_MEOH(channel, iteration, input_param, gas_comp, activity_pos, activity_val, grid_pos, tear_start,
                reactor_profile, model_streams, model_results, error_flag);
    for (const std::string* note : {&steam_note, &hot_spot_note}) {
        if (note->empty()) continue;
        io::channels().write_line(channel, "");
        io::channels().write_line(channel, *note);
    }
}

namespace {

// Whether the input `name` is a fraction: a mole fraction of a composition
// or of a measured record, the oxygen's argon, the crude methanol's water
// or CO2 mass fraction.
bool IsFraction(std::string_view name) {
    if (name == "Sekref_argon" || name == "Råmetanol_H2O" || name == "Råmetanol_CO2") return true;
    for (const NamedInput& in : kInitInputs)
        if (in.name == name && in.target == Target::kGasComp) return true;
    for (const RecordPrefix& p : kLoopRecordPrefixes)
        if (RecordPosition(name, p.prefix, kRecordWords) >= 0) return true;
    return RecordPosition(name, "Naturgass_", kNaturalGasWords) >= 0;
}

// The range of values an input is meant for, in its own units: the plant
// the model describes and the range it was tried over. A value far outside
// it is most likely given in another unit, and is refused: a pressure more
// than ten times above it or below a tenth of it; a flow, a UA or a ratio
// more than ten times above it; a temperature more than 150 K beyond it (a
// kelvin value read as degrees Celsius lies 273.15 K off); a share in per
// cent below a tenth of it.
enum class Quantity { kPressure, kFlow, kTemperature, kPercent };
struct InputRange {
    std::string_view name;
    double lo, hi;
    Quantity quantity;
    std::string_view unit;
    std::span<const units::Reading> readings;  // the units it may have been given in
};
constexpr units::Reading kStandardVolumeReadings[] = {{"in Sm3/h", 1e-3, 0.0}};
constexpr units::Reading kNormalVolumeReadings[] = {{"in m3/h", 1e-3, 0.0}};
constexpr units::Reading kMassReadings[] = {{"in kg/h", 1e-3, 0.0}};
constexpr units::Reading kCelsiusReadings[] = {{"in K", 1.0, -kZeroCelsius_K}};
constexpr units::Reading kUAReadings[] = {{"in W/K", 1e-6, 0.0}, {"in kW/K", 1e-3, 0.0}};
constexpr units::Reading kPercentReadings[] = {{"as a fraction", 100.0, 0.0}};
using Q = Quantity;
constexpr InputRange kInputRanges[] = {
    {"Reaktor_trykk", 35, 130, Q::kPressure, "bar", units::kPressureReadings},
    {"Kompressor_trykk", 35, 130, Q::kPressure, "bar", units::kPressureReadings},
    {"HPS_trykk", 30, 130, Q::kPressure, "bar", units::kPressureReadings},
    {"LPS_trykk", 1, 30, Q::kPressure, "bar", units::kPressureReadings},
    {"Preref_trykk", 10, 60, Q::kPressure, "bar", units::kPressureReadings},
    {"Primref_trykk", 10, 60, Q::kPressure, "bar", units::kPressureReadings},
    {"Sekref_trykk", 10, 60, Q::kPressure, "bar", units::kPressureReadings},
    {"Syngass_temp", 0, 300, Q::kTemperature, "C", kCelsiusReadings},
    {"HPS_temp", 0, 100, Q::kTemperature, "C", kCelsiusReadings},
    {"LPS_temp", 0, 100, Q::kTemperature, "C", kCelsiusReadings},
    {"Kjølevann_temp", 200, 280, Q::kTemperature, "C", kCelsiusReadings},
    {"Preref_temp", 350, 600, Q::kTemperature, "C", kCelsiusReadings},
    {"Primref_temp", 600, 1000, Q::kTemperature, "C", kCelsiusReadings},
    {"Primref_temp_inn", 400, 800, Q::kTemperature, "C", kCelsiusReadings},
    {"Sekref_temp", 700, 1100, Q::kTemperature, "C", kCelsiusReadings},
    {"Sekref_oksygen_temp", 0, 400, Q::kTemperature, "C", kCelsiusReadings},
    {"Naturgass_mengde", 40, 100, Q::kFlow, "thousand Sm3/h", kStandardVolumeReadings},
    {"Syngass_mengde", 100, 600, Q::kFlow, "thousand Sm3/h", kStandardVolumeReadings},
    {"Resirk_mengde", 500, 2500, Q::kFlow, "thousand Sm3/h", kStandardVolumeReadings},
    {"Purge_føde", 0, 50, Q::kFlow, "thousand Sm3/h", kStandardVolumeReadings},
    {"Sekref_resirk", 0, 100, Q::kFlow, "thousand Sm3/h", kStandardVolumeReadings},
    {"Sekref_oksygen", 15, 35, Q::kFlow, "thousand m3/h", kNormalVolumeReadings},
    {"Preref_vann", 70, 260, Q::kFlow, "ton/h", kMassReadings},
    {"Sekref_vann", 0, 50, Q::kFlow, "ton/h", kMassReadings},
    {"UA", 0.1, 10, Q::kFlow, "MW/K", kUAReadings},
    {"Resirk_forhold", 0, 20, Q::kFlow, "", {}},
    {"Resirk_splitt", 90, 99.5, Q::kPercent, "per cent", kPercentReadings},
};


const InputRange* RangeOf(std::string_view name) {
    for (const InputRange& r : kInputRanges)
        if (r.name == name) return &r;
    return nullptr;
}

std::string RangeText(const InputRange& r) {
    return CFormat("%g to %g", r.lo, r.hi) + (r.unit.empty() ? "" : " " + std::string(r.unit));
}

// "given in kPa it would be 30 bar" where the value read in another unit
// lies within the range; empty where no reading does.
std::string Slip(const InputRange& r, double value) {
    return units::LikelySlip(value, r.lo, r.hi, r.readings, r.unit);
}

// Whether `value` lies far outside the input's range, as the range's
// comment says.
bool FarOutside(const InputRange& r, double value) {
    switch (r.quantity) {
    case Quantity::kPressure: return value > 10.0 * r.hi || value < r.lo / 10.0;
    case Quantity::kFlow: return value > 10.0 * r.hi;
    case Quantity::kTemperature: return value > r.hi + 150.0 || value < r.lo - 150.0;
    case Quantity::kPercent: return value < r.lo / 10.0;
    }
    return false;
}

// What is wrong with `value` for the input `name`, said of `subject` ("the
// input Naturgass_mengde is -5"), with what to do; empty when nothing is.
// `kelvin_band`: a temperature above its range whose kelvin reading lies
// inside it is refused too (a given value; a Free entry's bound may lie
// above the range).
std::string RefusedValue(std::string_view name, double value, const std::string& subject, bool judge_range = true,
                         bool kelvin_band = false) {
    const std::string what = subject + " " + CFormat("%g", value);
    if (!std::isfinite(value)) return what + ", not a number. Give a number";
    if (name == "Kjølevann_trykk" && !(value >= kWaterTriplePressure_bar && value <= kBoilingWaterLimit_bar)) {
        const std::string slip = units::LikelySlip(value, kCoolantLow_bar, kCoolantHigh_bar,
                                                   units::kPressureReadings, "bar");
        return what + " bar, outside " + std::string(kWhereWaterBoils) +
               (slip.empty() ? ". Give a coolant pressure between them" : ": " + slip + ". Give it in bar");
    }
    if (name == "UA" && value < 0.0)
        return what + " MW/K, a negative UA: the feed/effluent exchanger would move heat from its colder side to its "
                      "hotter. Give a UA of 0 or more";
    if (name == "Resirk_splitt" && value == 100.0)
        return what + " per cent: all the separator's gas would be recycled and none purged, so the inerts that come "
                      "with the synthesis gas (methane, nitrogen, argon) could not leave the loop. Give a share below "
                      "100 per cent";
    if (EndsWith(name, "_trykk") && !(value > 0.0)) return what + " bar, not above 0. Give a pressure above 0 bar";
    if ((EndsWith(name, "_temp") || EndsWith(name, "_temp_inn")) && !(value > -kZeroCelsius_K))
        return what + " C, not above absolute zero (-273.15 C). Give a temperature above it";
    if (name == "Resirk_splitt" && !(value >= 0.0 && value <= 100.0))
        return what + ", a share of the separator gas outside 0 to 100 per cent. Give a share between them";
    if (IsFraction(name) && !(value >= 0.0 && value <= 1.0))
        return what + ", a fraction outside 0 to 1. Give a fraction between them";
    if (name == "Utskriftsnivå" && !(value == -1.0 || value == 0.0 || value == 1.0 || value == 2.0))
        return what + ", a print level the model's solvers do not know. Give -1 (nothing), 0 (each solve's "
                      "convergence and failures), 1 (also a trace of every call) or 2 (also the solver's workspace)";
    const bool flow = EndsWith(name, "_mengde") || EndsWith(name, "_Mengde") || EndsWith(name, "_vann") ||
                      EndsWith(name, "_vann_ut") || name == "Sekref_oksygen" || name == "Purge_føde" ||
                      name == "Purge_fyrgass" || name == "Sekref_resirk" || name == "Resirk_forhold";
    if (flow && value < 0.0) return what + ", a negative flow. Give a flow of 0 or more";
    if (const InputRange* r = RangeOf(name); judge_range && r != nullptr && FarOutside(*r, value)) {
        const std::string unit = r->unit.empty() ? "" : " " + std::string(r->unit);
        const std::string slip = Slip(*r, value);
        return what + unit + ", far outside the range the model is meant for (" + RangeText(*r) + ")" +
               (slip.empty() ? ". Give a value in or near it" : ": " + slip + ". Give it in " + std::string(r->unit));
    }
    // A kelvin value lies 273.15 K above the same temperature in degrees
    // Celsius: for the inputs of high temperatures (reformers, oxygen, the
    // make-up gas) never 150 K beyond the range, so it is told by its
    // reading ("Syngass_temp 423.15", the loop's built-in make-up gas in K).
    // A value just above its range is more likely meant as written, and is
    // taken as other values near the range are.
    constexpr double kKelvinBandMargin_K = 50.0;
    if (const InputRange* r = RangeOf(name); kelvin_band && r != nullptr && r->quantity == Quantity::kTemperature &&
                                             value > r->hi + kKelvinBandMargin_K) {
        if (const std::string slip = Slip(*r, value); !slip.empty())
            return what + " C, above the range the model is meant for (" + RangeText(*r) + "): " + slip +
                   ". Give it in C";
    }
    return {};
}

} // namespace

std::string RefusedNamedInput(std::string_view name, double value) {
    if (name == "Naturgass_temp")
        return "the input Naturgass_temp has no effect: the whole plant takes no temperature of its natural gas (its "
               "natural-gas mixer makes no energy balance, and the pre-reformer works at Preref_temp). Remove the "
               "statement";
    const std::vector<std::string>& known = KnownInputNames();
    if (std::find(known.begin(), known.end(), name) == known.end()) {
        return "the methanol plant unit has no input " + std::string(name) +
               ". Write an input's name as the unit reads it (docs/configuration.md lists them): the nearest is " +
               std::string(text::NearestWord(name, known));
    }
    return RefusedValue(name, value, "the input " + std::string(name) + " is", true, true);
}

std::string RefusedFreeEntry(std::string_view name, double lower, double upper) {
    const std::vector<std::string>& free = FreeInputNames();
    if (std::find(free.begin(), free.end(), name) == free.end()) {
        return "the Free entry binds " + std::string(name) +
               ", which the methanol plant unit takes at load only: no model of the unit moves it. Free an input a "
               "model moves (docs/configuration.md lists them by model)";
    }
    // A bound at or beyond 1.77e15 (the bound word UNBOUND) is none: the
    // optimiser does not go there for it.
    auto bound = [](double v) { return std::fabs(v) < 1.77e15; };
    std::string refused =
        RefusedValue(name, lower, "the Free entry's lower bound on " + std::string(name) + " is", bound(lower));
    if (refused.empty())
        refused =
            RefusedValue(name, upper, "the Free entry's upper bound on " + std::string(name) + " is", bound(upper));
    return refused;
}

namespace {

// An input's value as the model takes it, said with where it comes from:
// "HPS_trykk 90 bar (line 31)" or "Reaktor_trykk 82.71 bar (its default)".
std::string Given(const flowsheet::OutsideModelLists& lists, std::string_view name, const std::string& value,
                  std::string_view unit) {
    std::string where = "its default";
    for (const flowsheet::ControlItem& c : lists.control)
        if (c.name == name) where = c.line >= 0 ? CFormat("line %d", c.line + 1) : "given";
    return std::string(name) + " " + value + std::string(unit) + " (" + where + ")";
}

// Two pressures of the plant in the order the gas passes them: the first
// may not lie below the second, which it feeds with no machine between (or
// which is a compressor's inlet, `first` its outlet).
struct PressureOrder {
    int kind;
    int scope;  // kAny or the scope it belongs to
    std::string_view first;
    int first_slot;
    std::string_view second;
    int second_slot;
    const char* breaks;  // what the plant would do
};
constexpr PressureOrder kPressureOrders[] = {
    {ExModel::kMeohModel, kAny, "Reaktor_trykk", 60, "HPS_trykk", 132,
     "the high-pressure separator would stand above the reactor that feeds it, and the recycle compressor would "
     "expand its gas back to the reactor"},
    {ExModel::kMeohModel, kAny, "HPS_trykk", 132, "LPS_trykk", 142,
     "the crude methanol would rise from the high- to the low-pressure separator through no machine"},
    {ExModel::kMeohModel, kPlant, "Kompressor_trykk", 102, "Reaktor_trykk", 60,
     "the make-up gas would rise from the synthesis-gas compressor to the loop through no machine"},
    {ExModel::kMeohModel, kPlant, "Kompressor_trykk", 102, "Sekref_trykk", 92,
     "the synthesis-gas compressor would deliver below its inlet, the secondary reformer's outlet"},
    {ExModel::kMeohModel, kPlant, "Preref_trykk", 72, "Primref_trykk", 82,
     "the gas would rise from the pre-reformer to the primary reformer through no machine"},
    {ExModel::kMeohModel, kPlant, "Primref_trykk", 82, "Sekref_trykk", 92,
     "the gas would rise from the primary to the secondary reformer through no machine"},
    {ExModel::kLoopModel, kAny, "Kompressor_trykk", 28, "HPS_trykk", 25,
     "the high-pressure separator would stand above the loop that feeds it, and the recycle compressor would "
     "expand its gas back to the loop"},
    {ExModel::kLoopModel, kAny, "HPS_trykk", 25, "LPS_trykk", 30,
     "the crude methanol would rise from the high- to the low-pressure separator through no machine"},
};

// The names of the feed's components in gas_comp (positions from 1) as the
// unit's inputs give them.
struct CompositionName {
    int position;
    std::string_view name;
};
constexpr CompositionName kNaturalGasNames[] = {
    {1, "Naturgass_CO"},  {2, "Naturgass_CO2"}, {3, "Naturgass_H2"}, {4, "Naturgass_H2O"},
    {5, "Naturgass_MeOH"}, {6, "Naturgass_C1"}, {7, "Naturgass_N2"}, {8, "Naturgass_C2"},
    {9, "Naturgass_C3"},  {10, "Naturgass_C4"}, {11, "Naturgass_C5"}, {12, "Naturgass_C6"}};
constexpr CompositionName kSynthesisGasNames[] = {{1, "Syngass_CO"},  {2, "Syngass_CO2"},  {3, "Syngass_H2"},
                                                  {4, "Syngass_H2O"}, {5, "Syngass_MeOH"}, {6, "Syngass_C1"}};
constexpr CompositionName kSynthesisGasInerts[] = {{13, "Syngass_N2"}, {14, "Syngass_Ar"}};

// The model a unit's Mode words chose, in words.
std::string ModelWords(int kind, int scope) {
    const char* model_name[] = {"", "the loop model (LoopModel)", "the Meoh model (MeohModel)",
                                "the loop balances (ReconModel)", "the plant balances (ReconModel)"};
    return model_name[kind] +
           std::string(kind == ExModel::kMeohModel ? (scope == kPlant ? " of the whole plant" : " of the loop") : "");
}

// Inputs a model does not read because it takes the same quantity from
// another, which the refusal names.
struct ReadInstead {
    int kind;
    int scope;
    std::string_view name;
    const char* instead;
};
constexpr ReadInstead kReadInstead[] = {
    {ExModel::kMeohModel, kLoop, "Kompressor_trykk",
     "its make-up gas joins the loop at the reactor's inlet pressure, Reaktor_trykk"},
    {ExModel::kMeohModel, kLoop, "Resirk_mengde", "its recycle is Resirk_forhold times Syngass_mengde"},
    {ExModel::kMeohModel, kPlant, "Resirk_forhold", "its recycle is Resirk_mengde"},
};

} // namespace

std::string ExModel::RefusedInputs() const {
    ExModel probe(name);
    probe.lists = lists;
    probe.ReadInputs(kMethanolPlantDefaults);
    const bool model = probe.kind == kLoopModel || probe.kind == kMeohModel;

    // Each Control entry is one the chosen model reads: at load, or as the
    // start of a Free entry bound to it. Read again in list order, the
    // entries leave the probe as they found it.
    std::vector<bool> freed(static_cast<std::size_t>(lists.control.size()), false);
    for (int i = 0; i < lists.free.size(); ++i) freed[static_cast<std::size_t>(lists.free[i].control)] = true;
    for (int i = 0; i < lists.control.size(); ++i) {
        const flowsheet::ControlItem& c = lists.control[i];
        if (freed[static_cast<std::size_t>(i)] || probe.ApplyControl(c.name, c.value)) continue;
        std::string why = "it would be passed over";
        for (const ReadInstead& r : kReadInstead)
            if (r.kind == probe.kind && r.scope == probe.scope && r.name == c.name) why = r.instead;
        return c.name + (c.line >= 0 ? CFormat(" (line %d)", c.line + 1) : std::string()) +
               " is an input that " + ModelWords(probe.kind, probe.scope) + " does not read: " + why +
               ". Remove the statement, or choose with SetExModelMode the model that reads it (docs/configuration.md "
               "lists the inputs by model)";
    }

    // The feed's mole fractions, the given ones with the built-in ones they
    // leave in place, as the model reads them.
    if (model) {
        const bool natural_gas = probe.kind == kMeohModel && probe.scope == kCompletePlant;
        std::vector<CompositionName> parts;
        if (natural_gas) {
            parts.assign(std::begin(kNaturalGasNames), std::end(kNaturalGasNames));
        } else if (probe.scope == kCompletePlant) {
            // The loop model with the whole plant's words: its make-up gas is
            // the first seven of the natural gas's fractions.
            parts.assign(std::begin(kNaturalGasNames), std::begin(kNaturalGasNames) + 7);
        } else {
            parts.assign(std::begin(kSynthesisGasNames), std::end(kSynthesisGasNames));
            if (probe.syngas_inerts_given)
                parts.insert(parts.end(), std::begin(kSynthesisGasInerts), std::end(kSynthesisGasInerts));
            else
                parts.push_back({7, "the built-in inerts"});
        }
        double sum = 0.0;
        std::string given, built_in;
        for (const CompositionName& c : parts) {
            const double x = probe.gas_comp[static_cast<std::size_t>(c.position - 1)];
            sum += x;
            bool named = false;
            for (const flowsheet::ControlItem& item : lists.control) named = named || item.name == c.name;
            std::string& list = named ? given : built_in;
            if (named || x != 0.0) list += (list.empty() ? "" : ", ") + std::string(c.name) + CFormat(" %g", x);
        }
        if (!(std::fabs(sum - 1.0) <= 1e-4)) {
            const char* feed = natural_gas ? "the natural gas's" : "the synthesis gas's";
            return std::string(feed) + CFormat(" mole fractions sum to %.6g, not 1 (within 1e-4): ", sum) +
                   (given.empty() ? std::string("none given") : "given " + given) +
                   (built_in.empty() ? std::string() : "; built in for the rest " + built_in) +
                   ". Give fractions that sum to 1 (a fraction not given keeps its built-in value)";
        }
    }

    // The loop's pressures in the order its gas passes them.
    if (model) {
        const std::array<double, kSlots>& table = probe.kind == kMeohModel ? probe.meoh_param : probe.input_param;
        for (const PressureOrder& o : kPressureOrders) {
            if (o.kind != probe.kind || (o.scope != kAny && o.scope != probe.scope)) continue;
            // A configuration's numbers are held in single precision, the
            // defaults in double: a value written as its default is equal.
            const float first = static_cast<float>(slot(table, o.first_slot));
            const float second = static_cast<float>(slot(table, o.second_slot));
            if (second > first) {
                const auto [second_text, first_text] = distinct_figures(second, first);
                return Given(lists, o.second, second_text, " bar") + " lies above " +
                       Given(lists, o.first, first_text, " bar") + ": " + o.breaks + ". Give " +
                       std::string(o.second) + " at most " + std::string(o.first);
            }
        }
    }

    // The process steam against the natural gas's carbon.
    if (probe.kind == kMeohModel && probe.scope == kCompletePlant) {
        const std::array<double, kSlots>& table = probe.meoh_param;
        const std::string refused = probe.TooLittleSteam(
            table, probe.gas_comp, Given(lists, "Preref_vann", CFormat("%g", slot(table, 23)), " ton/h"),
            Given(lists, "Naturgass_mengde", CFormat("%g", slot(table, 21)), " thousand Sm3/h"));
        if (!refused.empty()) return refused;
    }

    // Free entries on inputs this unit's model moves.
    for (int i = 0; i < lists.free.size(); ++i) {
        const flowsheet::FreeItem& f = lists.free[i];
        if (!probe.ApplyFree(f.name, lists.control[f.control].value)) {
            return "the Free entry on " + f.name + " binds an input that " + ModelWords(probe.kind, probe.scope) +
                   " does not move. Free an input this model moves (docs/configuration.md lists them by model)";
        }
    }
    return {};
}

} // namespace orv::methanol
