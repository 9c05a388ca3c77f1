// What the methanol plant unit gives after a calculation: its named results
// for the Constraint, Optimise and Equalise entries, its stream and profile
// blocks, its mass totals and its report on the methanol channel.
#include "methanol/ex_model.hpp"

#include "common/channels.hpp"
#include "methanol/conventions.hpp"
#include "methanol/ex_model_internal.hpp"
#include "methanol/report.hpp"

#include <algorithm>
#include <utility>

namespace orv::methanol {

using namespace ex_model_internal;

namespace {

// Positions of the named lists for the results.
enum ResultList : int { kConstraintList, kOptimiseList, kEqualiseList };

} // namespace

// Reads a 1-based cell of the model's stream table. The table is stored column-major, with
// StreamRows() rows and 11 columns.
double ExModel::Cell(int row, int column) const {
    const int rows = StreamRows();
    const ColumnMajor<const double> t(std::span<const double>(model_streams), rows, 11, rows);
    return t.at1(row, column);
}

namespace {

// Quantities of the model's stream rows (row = stream number of the model).
struct Rows {
    // Borrows the unit without copying it, so a Rows value must not outlive the ExModel it reads.
    // Column 2 is temperature, column 4 is molar flow, and column 4 + c is the mole fraction of
    // stream component c (1 to 7).
    const ExModel& m;
    double Cell(int r, int c) const;
    double n(int r) const { return Cell(r, 4); }
    double x(int r, int c) const { return Cell(r, 4 + c); }
    double T(int r) const { return Cell(r, 2); }
    // Molar mass times fraction times flow, divided by 1000. For example, 32.04 × 0.5 × 1000
    // kmol/h / 1000 gives 16.02 ton/h.
    double component_mass(int r, int c) const {  // ton/h
        return m.molar_mass[static_cast<std::size_t>(c - 1)] * x(r, c) * n(r) / 1000.0;
    }
    // Covers only the seven stream components. The feed's C2 to C6 appear only through feed_mass.
    double mass(int r) const {  // ton/h
        double s = 0.0;
        for (int c = 1; c <= 7; ++c) s += component_mass(r, c);
        return s;
    }
    // Converts kmol/h at 23.6449 Sm3/kmol, so 1000 kmol/h gives 23.64 thousand Sm3/h.
    double volume(int r) const { return n(r) * kSm3PerKmol / 1000.0; }  // thousand Sm3/h
    // A mole-fraction-weighted heating value per mole of the stream, not per hour.
    double heating_value(int r) const {
        double s = 0.0;
        for (int c = 1; c <= 7; ++c) s += m.heating_value[static_cast<std::size_t>(c - 1)] * x(r, c);
        return s;
    }
    // Mole-fraction-weighted carbon numbers. For example, x = 0.2 of a component with carbon
    // number 1, and nothing else carbon-bearing, gives 0.2.
    double carbon(int r) const {  // atoms per mole
        double s = 0.0;
        for (int c = 1; c <= 7; ++c) s += m.carbon_number[static_cast<std::size_t>(c - 1)] * x(r, c);
        return s;
    }
    // Uses 12.01 kg/kmol of carbon, so the result is ton/h of carbon atoms.
    double carbon_mass(int r) const { return carbon(r) * n(r) * 12.01 / 1000.0; }
    // The flow without component 4, the component NamedResult reports as the crude methanol's H2O.
    double dry(int r) const { return (1.0 - x(r, 4)) * n(r); }
    // Uses the fractions that NamedResult names H2 (3), CO2 (2) and CO (1). For example, (0.7 −
    // 0.1) / (0.1 + 0.15) = 2.4. With neither CO nor CO2 present the quotient is not finite.
    double stoichiometric_number(int r) const { return (x(r, 3) - x(r, 2)) / (x(r, 2) + x(r, 1)); }
    // The feed gas: all twelve components of gas_comp with the flow of row 1.
    double feed_mass() const {
        double s = 0.0;
        // Takes gas_comp's twelve fractions instead of row 1's seven, so the result includes the
        // heavier hydrocarbons.
        for (std::size_t c = 0; c < 12; ++c) s += m.molar_mass[c] * m.gas_comp[c] * n(1) / 1000.0;
        return s;
    }
    // Carbon atoms per mole of feed only; callers multiply by n(1) themselves.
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

// Delegates to ExModel::Cell, so rows and columns stay 1-based.
double Rows::Cell(int r, int c) const { return m.Cell(r, c); }

} // namespace

// The first name that matches wins, and the same name can give different values in different
// lists. For example, Metanol_mengde for the Meoh model is ton/h under Equalise but kg/h under
// Optimise. Dispatch uses kind_copy, the kind of the last calculation. found stays true unless
// every test fails.
double ExModel::NamedResult(const std::string& n, int list, bool& found) const {
    found = true;
    const Rows s{*this};
    const bool equalise = list == kEqualiseList, optimise = list == kOptimiseList, constraint = list == kConstraintList;
    // True only for the Meoh model run over the whole plant. Only then are streams 1 and 22 the
    // plant's.
    const bool plant = kind_copy == kMeohModel && scope == kCompletePlant;
    if (kind_copy == kLoopModel || kind_copy == kMeohModel) {
        // Profile column 3 is temperature. T1 to T6 read profile rows 2, 4, 5, 6, 7 and 8, so "T3"
        // gives row 5's temperature plus temperature_offset.
        const ColumnMajor<const double> profile(std::span<const double>(reactor_profile), 121, 12);
        const int t_rows[6] = {2, 4, 5, 6, 7, 8};
        for (int i = 0; i < 6; ++i)
            if (equalise && n == "T" + std::to_string(i + 1)) return temperature_offset + profile.at1(t_rows[i], 3);
        // Index 10 is the model's result 11, negated and scaled to MW.
        const double primref_power = -model_results[10] / 3.6e6;  // MW
        // The primary reformer's power and stream 7's temperature are offered to every Constraint
        // list, but to Equalise only for the Meoh model.
        if ((equalise && kind_copy == kMeohModel) || constraint) {
            if (n == "Primref_effekt") return primref_power;
            if (n == "Sekref_temp") return s.T(7);
        }
        if (constraint) {
            if (n == "Feed_Sum") return feed_sum;
            // The make-up gas is row 1 in the loop model and row 10 in the Meoh model, as in
            // GetMassTotals.
            if (n == "Makeup_SN") return s.stoichiometric_number(kind_copy == kLoopModel ? 1 : 10);
            // Streams 1 and 22 are the whole plant's.
            if (plant && n == "Føde_massestrøm") return s.feed_mass() + s.mass(22);
            // The feed's carbon per mole times row 1's flow, converted to ton/h, plus stream 22's
            // carbon mass.
            if (plant && n == "Føde_karbonstrøm") return s.feed_carbon() * s.n(1) * 12.01 / 1000.0 + s.carbon_mass(22);
            // Stream 22's H2 flow as a percentage of stream 22's dry flow plus the feed flow.
            if (plant && n == "Preref_H2") return s.x(22, 3) * s.n(22) * 100.0 / (s.dry(22) + s.n(1));
            // Steam in kmol/h divided by feed moles, with stream 22's carbon counted as the
            // equivalent feed moles. For example, 36.032 ton/h is 2000 kmol/h; with n(1) = 1000,
            // 50 kmol/h of carbon in stream 22 and feed carbon 1.0, the ratio is 2000 / 1050 ≈
            // 1.905.
            if (plant && n == "Damp/gass")
                return (slot(meoh_param, 23) * 1000.0 / kWaterKgPerKmol) /
                       (s.n(1) + s.carbon(22) * s.n(22) / s.feed_carbon());
        }
    }
    // In the loop model, rows 3 and 4 are temperatures, row 10 is the recycle and row 12 is the
    // crude methanol. The Meoh model's rows 12, 13, 19 and 21 give the same results.
    if (kind_copy == kLoopModel) {
        if (equalise && n == "Temp_12") return s.T(3);
        if (equalise && n == "Temp_13") return s.T(4);
        if (equalise && n == "Resirk_mengde") return s.volume(10);
        // A mass percentage of component 4 in the crude methanol.
        if (equalise && n == "Råmetanol_H2O") return s.component_mass(12, 4) * 100.0 / s.mass(12);
        if ((equalise || optimise) && n == "Metanol_mengde") return s.component_mass(12, 5);
    }
    if (kind_copy == kMeohModel) {
        if (equalise) {
            if (n == "Temp_12") return s.T(12);
            if (n == "Temp_13") return s.T(13);
            if (n == "Resirk_mengde") return s.volume(19);
            // Returned as the slot holds it, in the named input's own units.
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
            // Both names give component 7, the loop's single inert.
            if (n == "Syngass_N2" || n == "Syngass_Ar") return s.x(9, 7);
        }
        if (optimise) {
            // Optimise values are in kg/h and Sm3/h rather than ton/h and thousand Sm3/h.
            if (n == "Metanol_mengde") return s.component_mass(21, 5) * 1000.0;
            if (n == "Naturgass_mengde") return s.n(1) * kSm3PerKmol;
            if (n == "Sekref_oksygen") return slot(meoh_param, 25) * 1000.0;
            // The primary reformer's duty less the heat supplied by the purge fuel (stream 24),
            // divided by the natural gas's heating value per mole. The factors 1000.0 and 0.001
            // cancel.
            if (n == "Naturgass_fyring") {
                const double power = -model_results[10] / 3.6e6;
                const double hv24 = s.heating_value(24) * s.n(24) * kSm3PerKmol;
                return 1000.0 * (power * 3600.0 - hv24) * 0.001 / s.feed_heating_value();
            }
        }
    }
    // The balance kinds read the fitted records rather than the stream table.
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
            // The name must be an exact prefix plus component word. For example, "Resirk_CO2"
            // gives the recycle record's position 2, and any unknown word falls through.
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
            // The Masse_ and Comp_ names share an index. For example, Masse_C1 and Comp_C1 both
            // use index 3.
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
            // Position 7 is argon in the plant record.
            if (n == "Sekref_argon") return r[kOxygen].x[7];
            if (n == "Råmetanol_mengde") return crude_plant_mass;
            if (n == "Råmetanol_CO2") return crude_plant_co2;
            if (n == "Råmetanol_H2O") return crude_plant_water;
            // Natural gas names also accept C2 to C6, at positions 8 to 12.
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
            // Fifteen names: prefix plus element. For example, "Reformer_C" gives kReformerDiff's
            // mass[1].
            for (auto [prefix, record] : differences)
                for (std::size_t e = 0; e < 5; ++e)
                    if (n == std::string(prefix) + std::string(kElements[e]))
                        return r[static_cast<std::size_t>(record)].mass[e];
            if (n == "Loop_C1") return r[kLoopDiff].CH4_mass;
            const PlantRecord& mix = r[kMixerDiff];
            // Under Constraint, the Reaktor_ names read the mixer's difference record; under
            // Equalise, the same names give the reactor inlet's fractions.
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
    // No list and kind accepted the name; the caller then leaves the item's value as it was.
    found = false;
    return 0.0;
}

// Items whose name finds no result keep their previous value.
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

// Balance kinds get an empty block. Otherwise the block holds one row per model stream plus a last
// row from results_row, whose flags stay 0.
ExModelBlock ExModel::GetStreamTable() const {
    ExModelBlock b;
    if (kind_copy != kLoopModel && kind_copy != kMeohModel) return b;
    const Rows s{*this};
    const int model_rows = StreamRows();
    b.rows = model_rows + 1;
    const std::size_t R = static_cast<std::size_t>(b.rows);
    // Five flags per row, column-major; the fourth flag of each stream row is 0.
    b.flags.assign(R * 5, 0);
    b.values.assign(R * 11, 0.0);
    // A 1-based accessor into the column-major value array of b.rows × 11.
    auto value = [&](int r, int c) -> double& { return b.values[static_cast<std::size_t>(r - 1) + R * static_cast<std::size_t>(c - 1)]; };
    const int row_flags[5] = {1, 1, 1, 0, 1};
    for (int r = 1; r <= model_rows; ++r) {
        for (int c = 0; c < 5; ++c) b.flags[static_cast<std::size_t>(r - 1) + R * static_cast<std::size_t>(c)] = row_flags[c];
        value(r, 1) = s.Cell(r, 1);
        value(r, 2) = s.Cell(r, 2);
        // Column 3 is replaced by the stream's mass in ton/h.
        value(r, 3) = s.mass(r);
        for (int c = 4; c <= 11; ++c) value(r, c) = s.Cell(r, c);
    }
    // The last row holds the model's results 11, 31, 32, 41, 42, 61 and 62, as stored by
    // StoreResultsRow.
    for (int c = 1; c <= 7; ++c) value(b.rows, c) = results_row[static_cast<std::size_t>(c - 1)];
    // Row 1's mass is recomputed from all twelve feed components, overriding the seven-component
    // sum.
    value(1, 3) = s.feed_mass();
    return b;
}

ExModelBlock ExModel::GetProfileTable() const {
    ExModelBlock b;
    if (kind_copy != kLoopModel && kind_copy != kMeohModel) return b;
    // The grid point count is truncated and then limited to the profile's 121 rows, so 200 gives
    // 121 and a negative count gives an empty block.
    b.rows = std::clamp(truncate_to_int(slot(input_param, 6), "grid points"), 0, 121);
    const std::size_t R = static_cast<std::size_t>(b.rows);
    b.flags.assign(R * 11, 1);
    b.values.assign(R * 11, 0.0);
    const ColumnMajor<const double> profile(std::span<const double>(reactor_profile), 121, 12);
    // Output column c takes this profile column. For example, output column 4 is profile column 9.
    const int columns[11] = {1, 2, 3, 9, 4, 5, 6, 7, 8, 11, 10};
    for (int r = 1; r <= b.rows; ++r)
        for (std::size_t c = 0; c < 11; ++c) b.values[static_cast<std::size_t>(r - 1) + R * c] = profile.at1(r, columns[c]);
    return b;
}

// Totals are in kg/h. In the loop model, rows 1 versus 9, 11 and 12 are compared; in the Meoh
// model, rows 10 versus 18, 20 and 21.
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
    // Channel 0 writes nothing, and the balance kinds have no report. This uses kind, not
    // kind_copy.
    if (channel == 0 || kind == kLoopBalances || kind == kPlantBalances) return;
    if (kind == kLoopModel) WriteLoopReport(channel, iteration);
    if (kind == kMeohModel) WriteMeohReport(channel, iteration);
}

void ExModel::WriteLoopReport(int channel, int iteration) {
    OUTPUT_LOOP(channel, iteration, input_param, gas_comp, activity_pos, activity_val, grid_pos, tear_start,
                reactor_profile, model_streams, error_flag);
}

void ExModel::WriteMeohReport(int channel, int iteration) {
    // The write stays in input_param, so a later GetProfileTable gives 10 rows until the next
    // calculation copies meoh_param into input_param again.
    slot(input_param, 6) = 10;
    OUTPUT_MEOH(channel, iteration, input_param, gas_comp, activity_pos, activity_val, grid_pos, tear_start,
                reactor_profile, model_streams, model_results, error_flag);
    // Each non-empty note is written after the model's report, following a blank line. Both notes
    // are cleared at the start of each calculation's result stage.
    for (const std::string* note : {&steam_note, &hot_spot_note}) {
        if (note->empty()) continue;
        io::channels().write_line(channel, "");
        io::channels().write_line(channel, *note);
    }
}

} // namespace orv::methanol
