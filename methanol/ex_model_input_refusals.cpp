// What the methanol plant unit refuses of its inputs, in the user's words:
// a named input or a Free entry's bounds outside what the input may take or
// far outside the range the model is meant for (a value in another unit),
// and inputs that as a whole give no plant.
#include "methanol/ex_model.hpp"

#include "common/cformat.hpp"
#include "common/nearest_name.hpp"
#include "common/unit_slip.hpp"
#include "methanol/conventions.hpp"
#include "methanol/correlations.hpp"
#include "methanol/ex_model_internal.hpp"
#include "methanol/plant_defaults.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace orv::methanol {

using namespace ex_model_internal;

namespace {

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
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
