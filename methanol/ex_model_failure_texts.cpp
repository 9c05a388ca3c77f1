// The methanol plant unit's failures in words: what failed, and where there
// is no plant, the inputs and the limit they break, with what to do.
#include "methanol/ex_model.hpp"

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "methanol/conventions.hpp"
#include "methanol/correlations.hpp"
#include "methanol/ex_model_internal.hpp"

#include <algorithm>
#include <cmath>

namespace orv::methanol {

using namespace ex_model_internal;

namespace {

// Two flows (kmol/h) with the fewest decimals, one to six, that tell them
// apart.
std::pair<std::string, std::string> Apart(double a, double b) {
    // Widens the format until the two strings differ: 100.02 and 100.04 both print as 100.0 at one
    // decimal and differ at two. Values still equal at six decimals are printed at six.
    int decimals = 1;
    while (decimals < 6 && CFormat("%.*f", decimals, a) == CFormat("%.*f", decimals, b)) ++decimals;
    return {CFormat("%.*f", decimals, a), CFormat("%.*f", decimals, b)};
}

} // namespace

// Lists, comma-separated, every input of this kind and scope whose value differs between the two
// points. An empty result means the points agree; the callers use that to drop the "on the way"
// clause.
std::string ExModel::InputsApart(const SolveInputs& at, const SolveInputs& asked) const {
    std::string list;
    // An input no Control entry gives is asked at its default, which is
    // said (the loop scope's make-up gas at 0 C is easily missed).
    auto add = [&](std::string_view name, double v, double v_asked) {
        bool given = false;
        // A Control entry counts as given only if its name matches exactly.
        for (const flowsheet::ControlItem& c : lists.control) given = given || c.name == name;
        list += (list.empty() ? "" : ", ") + std::string(name) +
                CFormat(given ? " %g (asked: %g)" : " %g (asked: %g, its default)", v, v_asked);
    };
    // Beyond the round-off of a configuration's single-precision values.
    auto differs = [](double a, double b) { return std::fabs(a - b) > 1e-6 * std::max(std::fabs(a), std::fabs(b)); };
    for (const NamedInput& in : InitInputs()) {
        // An input of kind 0 applies to every kind.
        if ((in.kind != 0 && in.kind != kind) || (in.scope != kAny && in.scope != scope)) continue;
        if (in.target == Target::kGasComp) {
            // The slots are 1-based.
            const std::size_t i = static_cast<std::size_t>(in.slot - 1);
            if (differs(at.gas_comp[i], asked.gas_comp[i])) add(in.name, at.gas_comp[i], asked.gas_comp[i]);
        } else if (in.target == Target::kInputParam || in.target == Target::kMeohParam) {
            const double a = slot(at.input_param, in.slot), b = slot(asked.input_param, in.slot);
            // The values are turned back into the user's units before they are printed.
            if (differs(a, b)) add(in.name, Unconvert(a, in.conversion), Unconvert(b, in.conversion));
        }
    }
    // The loop's recycle moves with the make-up gas and the ratio.
    if (kind == kMeohModel && scope == kMethanolLoop) {
        // The ratio is slot 27 over slot 21 at each point, and is compared like any other input.
        const double ratio = slot(at.input_param, 27) / slot(at.input_param, 21);
        const double ratio_asked = slot(asked.input_param, 27) / slot(asked.input_param, 21);
        if (differs(ratio, ratio_asked)) add("Resirk_forhold", ratio, ratio_asked);
    }
    return list;
}

// Chooses the text from the status, prefixes the unit's name and ends it with a period. When a
// continuation ran, a second line gives how far it got.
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
        // One of two purge limits is named: the recycle taking more than the separator's gas, or
        // else the purge falling below what is returned.
        if (p.separator_gas < p.recycle) {
            const auto [recycle, gas] = Apart(p.recycle, p.separator_gas);
            // The loop scope gives its recycle as a ratio to the make-up gas, so the ratio is
            // printed with the make-up flow. The plant scope gives Resirk_mengde directly.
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
        // The loop model stores its feed in kmol, so it is converted back to thousand Sm3/h for
        // the text.
        const double flow =
            kind == kLoopModel ? Unconvert(slot(input_param, 1), Conversion::kKmol) : slot(input_param, 21);
        text = std::string("no plant at this input: ") + (plant ? "Naturgass_mengde" : "Syngass_mengde") +
               CFormat(" is %g thousand Sm3/h: ", flow) +
               (plant ? "the whole plant has no natural gas" : "the synthesis loop has no make-up gas") +
               " to convert. Give it, in thousand Sm3/h";
    } else if (status == status::kCoolantNearCritical) {
        double T_w = 0.0, h_fg = 0.0;
        // STEAM returns the boiling temperature in kelvin, hence the subtraction below, and the
        // heat of vaporisation.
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
        // The UA slot differs by model kind, and is divided by 1e6 to print in MW/K.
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
        // There are four cases in turn: Solve set coolant_only before any run when the coolant
        // alone rules out an inlet, then an inlet too cold, then a mixer already above the highest
        // inlet, and otherwise an exchanger that heats too much.
        if (l.coolant_only) {
            const double T_C = CoolantTemperature(l.inputs.input_param) - kZeroCelsius_K;
            double T_low = 0.0, T_high = 0.0, h_fg = 0.0;
            // Only the boiling temperatures at the two ends of the pressure range are used; h_fg
            // is overwritten.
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
        // The clamp keeps the grid_pos index in range: a slot 6 of 0 gives grid 1, index 0.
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
        // plant_fault holds the words PlantFault gave when the answer was judged.
        text = "the model's answer at these inputs is no plant that can exist: " + plant_fault +
               ". The tables keep the last good run";
    } else {
        // A status without its own words falls back to the generic message for its code.
        text = CFormat("the model failed with code %d: ", status) + status::StatusMessage(status);
    }
    // Kept with the failed run too, for a client that does not see this
    // process's output.
    const auto tell = [](const std::string& line) {
        // Each line is both written and noted with the failure, so a client outside this process
        // gets it.
        write_message(line);
        NoteFailureMessage(line + "\n");
    };
    tell(unit + text + ".");
    if (continued)
        tell(unit + CFormat("from its last converged inputs toward these, the model converged %.0f per cent of the way.",
                            100.0 * continuation_reached));
}

// Returns an empty string when the ratio is not below the least, so callers can test for it.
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

} // namespace orv::methanol
