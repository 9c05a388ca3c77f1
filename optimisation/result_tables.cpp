/*
 * Fills OptimisationProblem's result tables from its last evaluation and copies them out to the
 * automation object's flat arrays. MakeResultTables must run before the getters, which only read
 * the stored rows. It converts values to the statements' units and, outside external model mode,
 * takes names from the built flowsheet's units. Each getter lays out its table column by column:
 * the row count is the column length, so row i of column c sits at c * count + i, for names and
 * values alike. FittingRows trims every table to what the caller's spans hold and warns when rows
 * are dropped.
 */
#include "optimisation/result_tables.hpp"

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <limits>
#include <string>

#include "common/cformat.hpp"
#include "common/text_width.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/process_model.hpp"
#include "flowsheet/result_export.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "optimisation/problem.hpp"
#include "optimisation/user_units.hpp"

namespace orv::optimisation {

namespace fs = orv::flowsheet;

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// "%-Ns" of UTF-8 text, padded by characters.
std::string Left(std::string_view text, std::size_t width) { return text::pad(text, width, true); }

// Used for constraint names, so "sep_1" shows as "sep 1".
std::string BlanksForUnderscores(std::string name) {
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

// Rows of a table that both spans hold: `name_columns` name cells and
// `value_columns` values per row. A table cut short says so.
int FittingRows(const char* table, int rows, std::size_t name_cells, int name_columns, std::size_t value_cells,
                int value_columns) {
    // A negative row count becomes 0, and a zero count never warns.
    std::size_t fit = static_cast<std::size_t>(std::max(rows, 0));
    // The column counts divide, so they must be at least 1. With 20 rows, 30 name cells in 2
    // columns (15) and 40 values in 3 columns (13), 13 rows fit and the warning reports 13 of 20.
    fit = std::min(fit, name_cells / static_cast<std::size_t>(name_columns));
    fit = std::min(fit, value_cells / static_cast<std::size_t>(value_columns));
    const int count = static_cast<int>(fit);
    if (count < rows) {
        std::cout << CFormat("\n\n Warning: the %s table holds %d of its %d rows; the rest is not returned.\n",
                             table, count, rows);
    }
    return count;
}

} // namespace

void OptimisationProblem::MakeResultTables(fs::ProcessModel& model) {
    namespace oc = fs::optimisation_code;
    namespace cc = fs::constraint_code;
    // The built flowsheet supplies unit and stream names and resolves model values. The external
    // flag decides both the summary and whether names come from the sheet.
    fs::Flowsheet& sheet = BuiltFlowsheet(model);
    const bool external = sheet.Settings().ModelMode == fs::model_mode::kExternal;

    // 1. Objective terms.
    term_row_count = term_count;
    for (int i = 0; i < term_count; ++i) {
        const ObjectiveTerm& t = terms[At(i)];
        term_rows[At(i)] = {t.name, t.term_value};
    }

    // 2. Summary.
    if (external) {
        // External mode has only the objective, with no unit and no conversion.
        summary_rows[0] = {"Objekt funksjon", "", f};
        summary_row_count = 1;
    } else {
        double oil_tph = 0.0;
        double gas_Sm3h = 0.0;
        // With several terms of one code, the last one's quantity is shown.
        for (const ObjectiveTerm& t : Terms()) {
            if (t.code == oc::kOil) oil_tph = t.quantity;
            if (t.code == oc::kGas) gas_Sm3h = t.quantity;
        }
        // Per hour to thousands per day: 50000 per hour gives 1200 kNOK/d.
        summary_rows[0] = {"Objekt funksjon", "kNOK/d", ThousandsPerDay(f)};
        summary_rows[1] = {"Produkt", "kNOK/d", ThousandsPerDay(product_value)};
        summary_rows[2] = {"CO2 avgift", "kNOK/d", ThousandsPerDay(co2_tax)};
        summary_rows[3] = {"Oljestrøm", "ton/h", oil_tph};
        // 100000 Sm3/h gives 2.4 MSm3/d.
        summary_rows[4] = {"Gasstrøm", "MSm3/d", MillionSm3PerDay(gas_Sm3h)};
        summary_rows[5] = {"Effekt", "MW", Megawatt(total_power_kW)};
        summary_rows[6] = {"Fyrgass", "MSm3/d", MillionSm3PerDay(fuel_gas_Sm3h)};
        summary_row_count = 7;
    }
    // fuel_warning_iteration_ holds the iteration already warned about, so repeated calls within
    // one iteration print the warning once.
    if (fuel_count > 1 && fuel_warning_iteration_ != iteration) {
        fuel_warning_iteration_ = iteration;
        std::cout << CFormat("\n\n Warning: %d fuel terms each charge the whole compressor power, so the "
                             "power, fuel gas and CO2 tax are counted %d times.\n",
                             fuel_count, fuel_count);
    }

    // 3. Estimation terms read from a model value; those on a stream have no
    // row.
    estimation_row_count = 0;
    for (const ObjectiveTerm& t : Terms()) {
        if (t.stream != kValueThroughPointer || t.code != oc::kEstimation) continue;
        // The value column is read from the sheet through Resolve when the table is made; the
        // term's price fills the weight column.
        estimation_rows[At(estimation_row_count)] = {t.name, Resolve(sheet, t.value), t.reference, t.price};
        ++estimation_row_count;
    }

    // 4. Free variables in model units, temperatures in degrees C.
    free_row_count = n;
    for (int i = 0; i < n; ++i) {
        SolverVariable& v = variables[At(i)];
        FreeVariableRow& row = free_rows[At(i)];
        row.lower = VariableInUserUnits(v, v.lower).value;
        row.value = VariableInUserUnits(v, x[At(i)]).value;
        row.upper = VariableInUserUnits(v, v.upper).value;
        // Relative to the objective; without an objective there is none.
        row.elasticity = f != 0.0 ? df[At(i)] / f * (x[At(i)] + v.offset) : 0.0;
        row.attribute = FreeVariableAttribute(v.code);
        if (!external) {
            const fs::UnitEntry& unit = sheet.Unit(v.unit);
            // The variable's own name is overwritten from the sheet on each call. Because it
            // restarts from the unit's name, the suffixes never pile up: a temperature on a
            // recompression train named K1 with attribute A becomes "K1_cooler_A".
            v.name = unit.name;
            if (unit.type_code == fs::unit_type::kReCompTrain) {
                if (v.code == fs::free_code::kTemperature) v.name += "_cooler";
                v.name += "_" + row.attribute;
            }
        }
        row.name = v.name;
    }

    // 5. A HYSYS start-up run shows its INIT variables instead.
    if (init_flag != 0) {
        // Rows past init_count keep their step-4 contents but lie beyond free_row_count, so no
        // getter returns them. The fields are name, attribute, lower, value, upper and elasticity,
        // in that order.
        free_row_count = init_count;
        for (int i = 0; i < init_count; ++i) {
            const InitVariable& v = init_variables[At(i)];
            free_rows[At(i)] = {v.name, " ", 0.0, Resolve(sheet, v.value), 0.0, 0.0};
        }
    }

    // 6. Constraints, as the solver sees them: a constraint between two
    // streams is the second stream's value less the first's, against the
    // least difference allowed, as the history and the derivatives give
    // it; an equality's value is both its bounds.
    constraint_row_count = m;
    for (int k = 0; k < m; ++k) {
        ConstraintEntry& c = constraints[At(k)];
        ConstraintRow& row = constraint_rows[At(k)];
        const bool two_streams =
            (c.code == cc::kPressureDifference || c.code == cc::kTemperatureDifference) && c.stream >= 0;
        if (two_streams) {
            // The first stream padded to 10 characters, "<" padded to 2 and the second stream
            // padded to 10: a 22-character name.
            row.name = Left(sheet.StreamName(c.stream), 10) + Left("<", 2) + Left(sheet.StreamName(c.second_stream), 10);
            row.attribute = c.code == cc::kPressureDifference ? "trykk" : "temp";
        } else {
            row.attribute = ConstraintAttribute(c.code);
            // Outside external mode the constraint's own name is replaced by its unit's name from
            // the sheet.
            if (!external) c.name = sheet.Unit(c.unit).name;
            row.name = BlanksForUnderscores(c.name);
        }
        // For an equality the lower column shows the upper bound, so both bound columns show the
        // value held.
        const bool equality = g_lower[At(k)] <= kEqualityMark;
        row.lower = ConstraintInUserUnits(c.code, equality ? g_upper[At(k)] : g_lower[At(k)]).value;
        row.value = ConstraintInUserUnits(c.code, g[At(k)]).value;
        row.upper = ConstraintInUserUnits(c.code, g_upper[At(k)]).value;
        if (c.code == cc::kComponentFraction) row.value *= 100.0;  // percent; the bounds stay fractions
        // Judged after conversion to user units. GetConstraints puts ±9999 cells where a flag is
        // 0.
        row.has_lower = row.lower > -kNoBound ? 1 : 0;
        row.has_upper = row.upper < kNoBound ? 1 : 0;
    }
}

void OptimisationProblem::GetObjectiveTerms(int& count, std::span<NameCell> names, std::span<double> values) const {
    // One row more than the terms: row 0 is the objective from summary_rows[0], and row i is term
    // i - 1. The second name column is blank.
    count = FittingRows("objective-term", term_row_count + 1, names.size(), 2, values.size(), 1);
    for (int i = 0; i < count; ++i) {
        const bool objective = i == 0;
        const std::string& name = objective ? summary_rows[0].name : term_rows[At(i - 1)].name;
        fs::SetNameField(names[At(i)], name);
        // The second name column starts at count, the number of rows returned.
        fs::SetNameField(names[At(count + i)], " ");
        values[At(i)] = objective ? summary_rows[0].value : term_rows[At(i - 1)].value;
    }
}

void OptimisationProblem::GetObjectiveSummary(int& count, std::span<NameCell> names, std::span<double> values) const {
    count = FittingRows("objective summary", summary_row_count, names.size(), 2, values.size(), 1);
    for (int i = 0; i < count; ++i) {
        const SummaryRow& row = summary_rows[At(i)];
        fs::SetNameField(names[At(i)], row.name);
        fs::SetNameField(names[At(count + i)], row.unit);
        values[At(i)] = row.value;
    }
}

void OptimisationProblem::GetEstimates(int& count, std::span<NameCell> names, std::span<double> values) const {
    // One name column and three value columns: value, reference and weight, each count long.
    count = FittingRows("estimation", estimation_row_count, names.size(), 1, values.size(), 3);
    for (int i = 0; i < count; ++i) {
        const EstimationRow& row = estimation_rows[At(i)];
        fs::SetNameField(names[At(i)], row.name);
        values[At(i)] = row.value;
        values[At(count + i)] = row.reference;
        values[At(2 * count + i)] = row.weight;
    }
}

void OptimisationProblem::GetFreeVariables(int& count, std::span<NameCell> names, std::span<double> values) const {
    // Two name columns (name, attribute) and four value columns (lower, value, upper, elasticity).
    count = FittingRows("free-variable", free_row_count, names.size(), 2, values.size(), 4);
    for (int i = 0; i < count; ++i) {
        const FreeVariableRow& row = free_rows[At(i)];
        fs::SetNameField(names[At(i)], row.name);
        fs::SetNameField(names[At(count + i)], row.attribute);
        values[At(i)] = row.lower;
        values[At(count + i)] = row.value;
        values[At(2 * count + i)] = row.upper;
        values[At(3 * count + i)] = row.elasticity;
    }
}

void OptimisationProblem::GetConstraints(int& count, std::span<NameCell> names, std::span<double> values) const {
    count = FittingRows("constraint", constraint_row_count, names.size(), 2, values.size(), 3);
    for (int i = 0; i < count; ++i) {
        const ConstraintRow& row = constraint_rows[At(i)];
        fs::SetNameField(names[At(i)], row.name);
        fs::SetNameField(names[At(count + i)], row.attribute);
        // A missing bound shows as the -9999 or 9999 cell, not as its stored value.
        values[At(i)] = row.has_lower != 0 ? row.lower : kNoLowerBoundCell;
        values[At(count + i)] = row.value;
        values[At(2 * count + i)] = row.has_upper != 0 ? row.upper : kNoUpperBoundCell;
    }
}

void OptimisationProblem::GetHistory(int& rows, int& columns, std::span<double> values) const {
    rows = 0;
    columns = 0;
    const int length = history_row_length;
    // A row length outside 1 to kHistoryCapacity yields an empty table with rows and columns both
    // 0.
    if (length <= 0 || length > kHistoryCapacity) return;
    // The ring never holds more rows than the storage, whatever the
    // capacity says.
    const int capacity = std::min(history_row_capacity, kHistoryCapacity / length);
    // Rows written can exceed the capacity once the ring has been filled, so the count is capped
    // by it.
    int held = std::clamp(std::min(history_rows_written, capacity), 0, kHistoryCapacity);
    // The name span is unlimited, so only the values span can cut the table.
    held = FittingRows("history", held, std::numeric_limits<std::size_t>::max(), 1, values.size(), length);
    rows = held;
    columns = length;
    for (int i = 0; i < rows; ++i) {
        // Turns the row-major history into column-major cells: with length 3 and 2 rows, history[1
        // * 3 + 2] goes to values[1 + 2 * 2] = values[5].
        for (int j = 0; j < columns; ++j) values[At(i + j * rows)] = history[At(i * length + j)];
    }
}

} // namespace orv::optimisation
