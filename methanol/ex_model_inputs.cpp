// The methanol plant unit's named inputs: where each goes in the models'
// tables, the unit's construction and initialisation from its Mode words,
// the driver's constants, the built-in data and its Control entries, and the
// Free entries each calculation applies.
#include "methanol/ex_model.hpp"

#include "methanol/conventions.hpp"
#include "methanol/ex_model_internal.hpp"
#include "methanol/plant_defaults.hpp"
#include "methanol/state.hpp"

#include <set>
#include <string_view>
#include <vector>

namespace orv::methanol {

using namespace ex_model_internal;

namespace {

using C = Conversion;
using T = Target;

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

// The measured flows of the balance kinds: name, record, conversion.
struct RecordFlow {
    // The input's name exactly as a Control or Free entry writes it; matching is exact, so each
    // spelling the lists accept needs its own row.
    std::string_view name;
    // Index of the record whose total flow `n` this name sets, in loop_records for the loop
    // balances and in plant_records for the plant balances.
    int record;
    // Applied through Convert before the value is stored, so the record holds the converted flow
    // rather than the number as written.
    Conversion conversion;
};
// Read only when the unit's kind is kLoopBalances. Syngass_mengde and Resirk_mengde also appear in
// the plant table, where they fill different records.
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
    // Text that must begin the name; RecordPosition matches the rest against a component word list
    // to find the fraction's position.
    std::string_view prefix;
    // Record whose fraction array `x` receives the value.
    int record;
};
constexpr RecordPrefix kLoopRecordPrefixes[] = {
    {"Syngass_", ExModel::kLoopSyngas}, {"Resirk_", ExModel::kLoopRecycle}, {"Reaktor_", ExModel::kLoopReactor}};
// For the plant balances, "Resirk_" fractions go to the kPurgeFeed record, not kRecycle, and
// "Reaktor_" fractions go to the reactor-inlet record.
constexpr RecordPrefix kPlantRecordPrefixes[] = {
    {"Syngass_", ExModel::kSyngas}, {"Resirk_", ExModel::kPurgeFeed}, {"Reaktor_", ExModel::kReactorInlet}};

// A substring test, so a Mode word selects a model wherever the name sits inside it; "UseMeohModel
// Complete_plant" sets both kind and scope.
bool Contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

// Writes the value of every row of `table` that names `n` for the unit's
// kind and scope into its target; whether any row did.
template <std::size_t N>
bool ApplyNamed(ExModel& m, const NamedInput (&table)[N], const std::string& n, double value) {
    // Every row is visited rather than stopping at the first match. The result is true if any row
    // for this kind and scope took the value.
    bool applied = false;
    for (const NamedInput& in : table) {
        // A row of kind 0 serves both model kinds, and a row of scope kAny serves both scopes. Any
        // other row must equal the unit's kind and scope, so "Kompressor_trykk" reaches meoh_param
        // only for the whole plant.
        if (in.name != n || (in.kind != 0 && in.kind != m.kind) || (in.scope != kAny && in.scope != m.scope)) continue;
        applied = true;
        // Converted once per matching row, using that row's conversion; a name written to several
        // targets can be converted differently for each.
        const double v = Convert(value, in.conversion);
        switch (in.target) {
        case Target::kInputParam: slot(m.input_param, in.slot) = v; break;
        case Target::kMeohParam: slot(m.meoh_param, in.slot) = v; break;
        case Target::kGasComp:
            // gas_comp slots count from 1, as in RefusedInputs' position - 1. Slot 1 is
            // gas_comp[0].
            at1(std::span<double>(m.gas_comp), in.slot) = v;
            // Slots 13 and 14 are the synthesis gas's N2 and Ar. Once either is given,
            // RefusedInputs adds both to the fraction sum instead of the built-in inerts at
            // position 7.
            if (in.slot == 13 || in.slot == 14) m.syngas_inerts_given = true;
            break;
        case Target::kRecycleRatio: m.recycle_ratio = v; break;
        case Target::kOffset: m.temperature_offset = v; break;
        }
    }
    // False means no row for this kind and scope names the input. ApplyControl and ApplyFree pass
    // this back, and RefusedInputs reports it.
    return applied;
}

} // namespace

// The Init table is exposed as a span so other files can walk it without seeing the array.
std::span<const NamedInput> ex_model_internal::InitInputs() { return kInitInputs; }

// Built once on first call, because a function-local static initialised by a lambda is thread-safe
// in C++11 and later. It holds the movable names of every kind and scope, so a name in it may
// still be one the current model does not move; RefusedInputs checks that with ApplyFree.
const std::vector<std::string>& ex_model_internal::FreeInputNames() {
    static const std::vector<std::string> names = [] {
        std::set<std::string> all;
        for (const NamedInput& in : kFreeInputs) all.emplace(in.name);
        // Only A1_z and A5_z among the activity positions, since ApplyFree moves no other
        // position.
        for (int p = 1; p <= 5; ++p) all.insert("A" + std::to_string(p));
        all.insert("A1_z");
        all.insert("A5_z");
        for (const RecordFlow& f : kLoopRecordFlows) all.emplace(f.name);
        for (const RecordFlow& f : kPlantRecordFlows) all.emplace(f.name);
        for (std::string_view v : kRecordValues) all.emplace(v);
        // Each record component word is added under all three prefixes, whether or not the plant
        // table's prefixes map it differently.
        for (const ComponentWord& w : kRecordWords)
            for (std::string_view prefix : {"Syngass_", "Resirk_", "Reaktor_"})
                all.insert(std::string(prefix) + std::string(w.word));
        for (const ComponentWord& w : kNaturalGasWords) all.insert("Naturgass_" + std::string(w.word));
        // Built from a std::set, so the names are sorted and have no duplicates. Names found in
        // several tables, such as "UA", appear once.
        return std::vector<std::string>(all.begin(), all.end());
    }();
    return names;
}

// Every name the unit accepts in any role: the movable names, the Init names, and A2_z to A4_z,
// which only a Control entry can set. RefusedNamedInput rejects names outside this list and
// suggests the nearest one.
const std::vector<std::string>& ex_model_internal::KnownInputNames() {
    static const std::vector<std::string> names = [] {
        std::set<std::string> all(FreeInputNames().begin(), FreeInputNames().end());
        for (const NamedInput& in : kInitInputs) all.emplace(in.name);
        for (int p = 2; p <= 4; ++p) all.insert("A" + std::to_string(p) + "_z");
        return std::vector<std::string>(all.begin(), all.end());
    }();
    return names;
}

// RefusedValue uses this to demand values from 0 to 1. Loop prefixes alone are enough here because
// the plant table uses the same prefix strings.
bool ex_model_internal::IsFraction(std::string_view name) {
    if (name == "Sekref_argon" || name == "Råmetanol_H2O" || name == "Råmetanol_CO2") return true;
    for (const NamedInput& in : kInitInputs)
        if (in.name == name && in.target == Target::kGasComp) return true;
    for (const RecordPrefix& p : kLoopRecordPrefixes)
        if (RecordPosition(name, p.prefix, kRecordWords) >= 0) return true;
    return RecordPosition(name, "Naturgass_", kNaturalGasWords) >= 0;
}

// Only meoh_param is filled here, from kMeohParamDefaults pairs of (slot, value); ReadInputs sets
// everything that depends on the lists.
ExModel::ExModel(std::string unit_name) : name(std::move(unit_name)) {
    for (auto [k, v] : kMeohParamDefaults) slot(meoh_param, k) = v;
}

// Resets the shared state before reading. RefusedInputs calls ReadInputs directly on a probe, so
// checking inputs does not clear the state of a configured unit.
void ExModel::Init(std::span<const double, 33> constants) {
    // A configuration starts afresh: nothing of an earlier run, of this
    // unit or another, reaches its results.
    state().reset();
    // Cleared so that no convergence record from an earlier configuration carries over.
    converged = {};
    ReadInputs(constants);
}

// Also called on RefusedInputs' probe, so it must depend only on `lists` and `constants`.
void ExModel::ReadInputs(std::span<const double, 33> constants) {
    // Reset so the flag reflects only this read's Control entries.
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
    // The scope is written into meoh_param slot 1 before the balances kind is split by scope.
    slot(meoh_param, 1) = scope;
    // The balances kind is split by scope here, so the rest of the code tells the loop balances
    // from the plant balances by kind alone.
    if (kind == kLoopBalances && scope == kCompletePlant) kind = kPlantBalances;
    // 2. - 5.
    activity_count = 5;
    grid_count = 10;
    // The balances kinds do not use the built-in tables, so their arrays are not rewritten.
    if (kind == kLoopModel || kind == kMeohModel) WriteBuiltInData();
    // constants[k-1] goes to slot k, so slot 1 takes the first constant. This copy overwrites
    // slots 5 and 6, so the two lines after it must follow it.
    for (int k = 1; k <= 33; ++k) slot(input_param, k) = constants[static_cast<std::size_t>(k - 1)];
    slot(input_param, 5) = 5;
    slot(input_param, 6) = 10;
    slot(meoh_param, 5) = 5;
    slot(meoh_param, 6) = 10;
    // All five activity values start as not given. Each A1 to A5 Control entry read next sets its
    // own flag to 1.
    for (int i = 0; i < 5; ++i) activity_flag[static_cast<std::size_t>(i)] = -1;
    // 6. The named inputs, in list order.
    for (const flowsheet::ControlItem& c : lists.control) ApplyControl(c.name, c.value);
}

// Rewritten on each ReadInputs for the two model kinds, so Control entries always start from the
// same built-in values.
void ExModel::WriteBuiltInData() {
    molar_mass = {28.01, 44.01, 2.016, 18.016, 32.042, 16.042, 39.95, 30.068, 44.094, 58.12, 72.146, 86.172};
    heating_value = {11.96, 0, 10.23, 0, 32.04, 33.94, 0, 60.4, 86.46, 112.38, 138.38, 200.0};
    carbon_number = {1, 1, 0, 0, 1, 1, 0, 2, 3, 4, 5, 6};
    // Given fractions then overwrite single positions. Any position not named keeps its built-in
    // value, which RefusedInputs reports as "built in for the rest".
    for (std::size_t i = 0; i < kBuiltInGasComp.size(); ++i) gas_comp[i] = kBuiltInGasComp[i];
    for (std::size_t i = 0; i < kBuiltInActivityPos.size(); ++i) {
        activity_pos[i] = kBuiltInActivityPos[i];
        activity_val[i] = kBuiltInActivityVal[i];
    }
    for (std::size_t i = 0; i < kBuiltInGrid.size(); ++i) grid_pos[i] = kBuiltInGrid[i];
    // Written after the built-in grid is copied, so this value stands whatever the table holds at
    // index 10.
    grid_pos[10] = 1e-6;
    for (std::size_t i = 0; i < kBuiltInTearStart.size(); ++i) tear_start[i] = kBuiltInTearStart[i];
    loop_tear_bounds = kLoopModelTearBounds;
    // Both arrays are stored column by column with 4 rows. Entry (r, c) sits at r + 4*c, so row 1,
    // column 2 is index 9.
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 7; ++c) reactor_start[r + 4 * c] = kBuiltInReactorStart[r][c];
        for (std::size_t c = 0; c < 14; ++c) reactor_bounds[r + 4 * c] = kBuiltInReactorBounds[r][c];
    }
}

// True when the chosen kind takes the name. RefusedInputs treats false, for an entry not bound by
// a Free entry, as an input the model does not read.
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
                // Only a Control entry marks the value as given; ApplyFree changes the value but
                // leaves the flag.
                activity_flag[i] = 1;
                applied = true;
            }
        }
        return applied;
    }
    // The balances kinds have no table rows or activity profile; they read only measured records
    // and values.
    if (kind == kLoopBalances) return ApplyLoopRecordInput(n, value);
    return kind == kPlantBalances && ApplyPlantRecordInput(n, value);
}

// Checks run in a fixed order: named flows, then the crude methanol's two values, then fractions
// by prefix. The first match stores the value and returns.
bool ExModel::ApplyLoopRecordInput(const std::string& n, double value) {
    for (const RecordFlow& f : kLoopRecordFlows) {
        if (n == f.name) {
            loop_records[static_cast<std::size_t>(f.record)].n = Convert(value, f.conversion);
            return true;
        }
    }
    // The comma operator stores the value and then yields true.
    if (n == "Råmetanol_mengde") return crude_loop_mass = value, true;
    if (n == "Råmetanol_H2O") return crude_loop_water = value, true;
    for (const RecordPrefix& p : kLoopRecordPrefixes) {
        const int pos = RecordPosition(n, p.prefix, kRecordWords);
        if (pos >= 0) {
            // pos is the component's index from RecordPosition.
            loop_records[static_cast<std::size_t>(p.record)].x[static_cast<std::size_t>(pos)] = value;
            return true;
        }
    }
    return false;
}

// Same order as the loop version, with the plant's extra single values and the natural gas's
// fractions.
bool ExModel::ApplyPlantRecordInput(const std::string& n, double value) {
    for (const RecordFlow& f : kPlantRecordFlows) {
        if (n == f.name) {
            plant_records[static_cast<std::size_t>(f.record)].n = Convert(value, f.conversion);
            return true;
        }
    }
    // The argon measurement is stored in the kOxygen record's fraction array at index 7.
    if (n == "Sekref_argon") return plant_records[kOxygen].x[7] = value, true;
    if (n == "Råmetanol_mengde") return crude_plant_mass = value, true;
    if (n == "Råmetanol_CO2") return crude_plant_co2 = value, true;
    if (n == "Råmetanol_H2O") return crude_plant_water = value, true;
    // Natural-gas fractions are tried before the prefixed record fractions.
    int pos = RecordPosition(n, "Naturgass_", kNaturalGasWords);
    if (pos >= 0) return plant_records[kNaturalGas].x[static_cast<std::size_t>(pos)] = value, true;
    for (const RecordPrefix& p : kPlantRecordPrefixes) {
        pos = RecordPosition(n, p.prefix, kRecordWords);
        if (pos >= 0) return plant_records[static_cast<std::size_t>(p.record)].x[static_cast<std::size_t>(pos)] = value, true;
    }
    return false;
}

// Unlike ApplyControl, this uses kFreeInputs. Among activity positions it moves only A1_z and
// A5_z, and only for the Meoh model, so under the loop model a Free entry on those names returns
// false and RefusedInputs refuses it.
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
            // A1 to A5 are moved for both model kinds; activity_flag keeps what ReadInputs left.
            if (n == "A" + std::to_string(p)) {
                activity_val[static_cast<std::size_t>(p - 1)] = value;
                applied = true;
            }
        }
        return applied;
    }
    // For the balances kinds, a Free entry is read by the same record functions as a Control
    // entry.
    if (kind == kLoopBalances) return ApplyLoopRecordInput(n, value);
    return kind == kPlantBalances && ApplyPlantRecordInput(n, value);
}

// Counts are read from the table the chosen model uses and truncated to int. Only the first
// `points` activity positions and the first `grid` grid positions must strictly increase.
bool ExModel::ActivityPositionsIncrease() const {
    const int grid = kind == kMeohModel ? truncate_to_int(slot(meoh_param, 6), "grid points")
                                        : truncate_to_int(slot(input_param, 6), "grid points");
    const int points = kind == kMeohModel ? truncate_to_int(slot(meoh_param, 5), "activity points")
                                          : truncate_to_int(slot(input_param, 5), "activity points");
    // Stops at the vector's size, so a count larger than the array does not read past it. A count
    // of 0 or 1 passes. A NaN or an equal neighbour fails, as {0.1, 0.3, 0.3} does at i = 2.
    auto increasing = [](std::span<const double> v, int n) {
        for (int i = 1; i < n && i < static_cast<int>(v.size()); ++i)
            if (!(v[static_cast<std::size_t>(i)] > v[static_cast<std::size_t>(i - 1)])) return false;
        return true;
    };
    return increasing(activity_pos, points) && increasing(grid_pos, grid);
}

} // namespace orv::methanol
