#include "client/printout.hpp"

#include "common/status_codes.hpp"
#include "common/text_width.hpp"
#include "flowsheet/units/compressor.hpp"
#include "optimisation/problem.hpp"
#include "optimisation/result_tables.hpp"
#include "optimisation/user_units.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

namespace orv::client {

namespace {

using platform::SafeArray;
using platform::Variant;
using platform::VarType;

// Decimals of the quantities printed.
constexpr int kPressureDecimals = 4;
constexpr int kFlowDecimals = 4;
constexpr int kTemperatureDecimals = 2;
constexpr int kEnthalpyDecimals = 2;
constexpr int kDensityDecimals = 2;
constexpr int kFractionDecimals = 9;
constexpr int kValueDecimals = 4;   // values of the objective, variable and constraint tables
constexpr int kSignificant = -1;    // six significant digits: derivatives, history

// Columns of the stream blocks that the fraction and flow exports write
// (phase, pressure, temperature, enthalpy, total flow), then the density of
// the fraction export; its mole fractions, or the flow export's component
// flows, follow.
constexpr std::size_t kStateColumns = 5;
constexpr std::size_t kExportColumns = 25;
constexpr std::size_t kMethanolColumns = 11;
constexpr std::size_t kMethanolResults = 7;

// The first text or number of a cell as printed; the blank of a spare cell
// prints as nothing.
std::string CellText(const Variant& cell, int decimals) {
    switch (cell.Type()) {
    case VarType::R8:
        return NumberText(cell.AsDouble(), decimals);
    case VarType::BSTR:
        return cell.AsString() == " " ? std::string() : cell.AsString();
    case VarType::Empty:
    case VarType::ArrayOfVariant:
        break;
    }
    return std::string();
}

// The two-dimensional array a getter returned; nothing for any other
// result (an empty variant: no such table).
const SafeArray* ArrayOf(const Variant& value) {
    if (value.Type() != VarType::ArrayOfVariant || value.AsArray().Dimensions() != 2) return nullptr;
    return &value.AsArray();
}

double NumberAt(const SafeArray& a, std::size_t r, std::size_t c) {
    if (r >= a.Rows() || c >= a.Columns()) return 0.0;
    const Variant& cell = a.At(r, c);
    return cell.Type() == VarType::R8 ? cell.AsDouble() : 0.0;
}

bool RowHasNumber(const SafeArray& a, std::size_t r) {
    for (std::size_t c = 0; c < a.Columns(); ++c) {
        if (a.At(r, c).Type() == VarType::R8) return true;
    }
    return false;
}

// Rows of a number table up to its last row holding a number.
std::size_t RowsWithNumbers(const SafeArray& a) {
    std::size_t used = 0;
    for (std::size_t r = 0; r < a.Rows(); ++r) {
        if (RowHasNumber(a, r)) used = r + 1;
    }
    return used;
}

// The texts of a row of a names array joined by blanks ("After-cooler
// temp"); empty when the row does not exist.
std::string JoinedName(const SafeArray* names, std::size_t r) {
    std::string joined;
    if (names == nullptr || r >= names->Rows()) return joined;
    for (std::size_t c = 0; c < names->Columns(); ++c) {
        std::string text = CellText(names->At(r, c), kValueDecimals);
        // Names may come padded with blanks.
        text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
        text.erase(text.find_last_not_of(' ') + 1);
        if (text.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += text;
    }
    return joined;
}

// A printed table: a line of column names, a line of units when any column
// has one, and the rows.
struct Grid {
    std::vector<std::string> names;
    std::vector<std::string> units;
    std::vector<bool> numeric;  // per column: right-aligned
    std::vector<std::vector<std::string>> rows;

    void AddColumn(std::string name, std::string unit, bool isNumeric) {
        names.push_back(std::move(name));
        units.push_back(std::move(unit));
        numeric.push_back(isNumeric);
    }
};

// Columns are as wide as their widest cell on screen: UTF-8 text ("Gasstrøm")
// is measured and padded by characters, not bytes.
void PrintGrid(std::ostream& out, const std::string& title, const Grid& grid) {
    std::vector<std::size_t> width(grid.names.size(), 0);
    const auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t c = 0; c < row.size() && c < width.size(); ++c) {
            width[c] = std::max(width[c], text::char_count(row[c]));
        }
    };
    measure(grid.names);
    measure(grid.units);
    for (const auto& row : grid.rows) measure(row);
    const auto line = [&](const std::vector<std::string>& row) {
        std::string text;
        for (std::size_t c = 0; c < width.size(); ++c) {
            const std::string cell = c < row.size() ? row[c] : std::string();
            text += "  ";
            text += text::pad(cell, width[c], /*left_justify=*/!grid.numeric[c]);
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << text << '\n';
    };
    out << '\n' << title << '\n';
    line(grid.names);
    if (std::any_of(grid.units.begin(), grid.units.end(), [](const std::string& u) { return !u.empty(); })) {
        line(grid.units);
    }
    for (const auto& row : grid.rows) line(row);
}

// A table of names with its values: one row per name, the name columns
// first, then the value columns (values exist for the first 50 rows only).
// A row without a name and without a value is left out. A value column
// with a mark in `none` prints "-" where it holds the mark (a bound that is
// none).
void PrintNamedTable(std::ostream& out, const std::string& title, const Variant& namesValue,
                     std::size_t nameColumns, const Variant& valuesValue,
                     const std::vector<std::string>& header, const std::vector<std::optional<double>>& none = {}) {
    const SafeArray* names = ArrayOf(namesValue);
    if (names == nullptr || names->Rows() == 0) return;
    const SafeArray* values = ArrayOf(valuesValue);
    Grid grid;
    for (std::size_t c = 0; c < header.size(); ++c) grid.AddColumn(header[c], "", c >= nameColumns);
    const std::size_t valueColumns = header.size() - nameColumns;
    for (std::size_t r = 0; r < names->Rows(); ++r) {
        std::vector<std::string> row;
        bool holds = false;
        for (std::size_t c = 0; c < nameColumns; ++c) {
            row.push_back(c < names->Columns() ? CellText(names->At(r, c), kValueDecimals) : std::string());
            holds = holds || !row.back().empty();
        }
        for (std::size_t c = 0; c < valueColumns; ++c) {
            const bool present = values != nullptr && r < values->Rows() && c < values->Columns();
            const bool marked = present && c < none.size() && none[c] && values->At(r, c).Type() == VarType::R8 &&
                                values->At(r, c).AsDouble() == *none[c];
            row.push_back(marked ? "-" : present ? CellText(values->At(r, c), kValueDecimals) : std::string());
            holds = holds || !row.back().empty();
        }
        if (holds) grid.rows.push_back(std::move(row));
    }
    if (!grid.rows.empty()) PrintGrid(out, title, grid);
}

// One printed column of a number table.
struct Column {
    // kConstraint: a constraint value of the model (temperatures in K)
    // shown in the units of its statement.
    enum class Show { kNumber, kInteger, kPhase, kBlankWhenZero, kConstraint };
    std::size_t index;  // column of the array
    std::string name;
    std::string unit;
    int decimals = kSignificant;
    Show show = Show::kNumber;
    int constraintCode = 0;  // kConstraint: the constraint's code
    // The column of the block's known flags that says whether the value is
    // known (GetArray 1000 + b); -1 for a value that is always one.
    int flag = -1;
};

// The known flags of a stream block, where the object gives them.
struct KnownFlags {
    const SafeArray* flags = nullptr;
    // False where the flag of the row's value is 0: the 0 in its place is
    // no value.
    bool Known(std::size_t r, const Column& column) const {
        if (flags == nullptr || column.flag < 0) return true;
        const auto c = static_cast<std::size_t>(column.flag);
        if (r >= flags->Rows() || c >= flags->Columns() || flags->At(r, c).Type() != VarType::R8) return true;
        return flags->At(r, c).AsDouble() != 0.0;
    }
};

std::string PhaseText(double code) {
    if (code != std::floor(code) || std::fabs(code) > 9.0) return NumberText(code, kSignificant);
    switch (static_cast<int>(code)) {
    case flowsheet::kMixed:
        return "mixed";
    case flowsheet::kLiquid:
        return "liquid";
    case flowsheet::kVapor:
        return "vapour";
    case flowsheet::kWater:
        return "water";
    default:
        return NumberText(code, 0);
    }
}

std::string ShownCell(const SafeArray& a, std::size_t r, const Column& column) {
    if (column.index >= a.Columns()) return std::string();
    const Variant& cell = a.At(r, column.index);
    if (cell.Type() != VarType::R8) return CellText(cell, column.decimals);
    const double v = cell.AsDouble();
    switch (column.show) {
    case Column::Show::kInteger:
        return NumberText(v, 0);
    case Column::Show::kPhase:
        return PhaseText(v);
    case Column::Show::kBlankWhenZero:
        return v == 0.0 ? std::string() : NumberText(v, column.decimals);
    case Column::Show::kConstraint:
        return NumberText(optimisation::ConstraintInUserUnits(column.constraintCode, v).value, column.decimals);
    case Column::Show::kNumber:
        break;
    }
    return NumberText(v, column.decimals);
}

// The given rows of a number table, each headed by its name in `heads`
// (no head column when `headTitle` is empty), in the given columns.
void PrintColumns(std::ostream& out, const std::string& title, const SafeArray& a,
                  const std::vector<std::size_t>& rows, const std::string& headTitle,
                  const std::vector<std::string>& heads, const std::vector<Column>& columns,
                  const KnownFlags& known = {}) {
    if (rows.empty()) return;
    Grid grid;
    const bool headed = !headTitle.empty();
    if (headed) grid.AddColumn(headTitle, "", false);
    for (const Column& column : columns) grid.AddColumn(column.name, column.unit, true);
    for (const std::size_t r : rows) {
        std::vector<std::string> row;
        if (headed) row.push_back(r < heads.size() && !heads[r].empty() ? heads[r] : std::to_string(r + 1));
        for (const Column& column : columns) row.push_back(known.Known(r, column) ? ShownCell(a, r, column) : "-");
        grid.rows.push_back(std::move(row));
    }
    PrintGrid(out, title, grid);
}

// Every column of a table of a shape this printout does not know, headed by
// its number.
std::vector<Column> NumberedColumns(const SafeArray& a) {
    std::vector<Column> columns;
    for (std::size_t c = 0; c < a.Columns(); ++c) columns.push_back({c, std::to_string(c), ""});
    return columns;
}

// The rows among the first `rows` that hold a number.
std::vector<std::size_t> RowsHolding(const SafeArray& a, std::size_t rows) {
    std::vector<std::size_t> kept;
    for (std::size_t r = 0; r < rows && r < a.Rows(); ++r) {
        if (RowHasNumber(a, r)) kept.push_back(r);
    }
    return kept;
}

// The rows of a getter's number table that hold a number; none when the
// getter returned no table.
std::vector<std::size_t> FilledRows(const SafeArray* a) {
    return a != nullptr ? RowsHolding(*a, a->Rows()) : std::vector<std::size_t>{};
}

// Short names of the 19 stream components in stream order: the defined
// components, then the heavier fractions by the molar mass (g/mol) that the
// stream's component table gives them ("M91.85").
std::vector<std::string> ComponentNames() {
    static constexpr std::array<std::string_view, 11> kDefined = {"H2O", "N2",  "CO2", "C1",  "C2", "C3",
                                                                  "iC4", "nC4", "iC5", "nC5", "C6"};
    std::vector<std::string> names(kDefined.begin(), kDefined.end());
    for (std::size_t i = kDefined.size(); i < static_cast<std::size_t>(flowsheet::kComponentCount); ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "M%g", properties::PropertyPackage::kMolarMass[i]);
        names.emplace_back(text);
    }
    return names;
}

// The stream rows of a block that hold something, and the heads of those
// that hold nothing at all (no flow, no known state: every value 0). Where
// the block's rows have names (the process block), an empty row without a
// name is a stream number no statement named (the server touches fixed
// stream numbers of its reference flows): it is not listed.
struct StreamRows {
    std::vector<std::size_t> shown;
    std::vector<std::string> empty;
};

StreamRows SplitStreamRows(const SafeArray& a, std::size_t rows, std::size_t columns,
                           const std::vector<std::string>& heads) {
    StreamRows split;
    for (std::size_t r = 0; r < rows; ++r) {
        if (!RowHasNumber(a, r)) continue;
        bool nothing = true;
        for (std::size_t c = 0; c < columns && nothing; ++c) nothing = NumberAt(a, r, c) == 0.0;
        if (nothing) {
            const bool named = r < heads.size() && !heads[r].empty();
            if (named || heads.empty()) split.empty.push_back(named ? heads[r] : std::to_string(r + 1));
        } else {
            split.shown.push_back(r);
        }
    }
    return split;
}

// The streams left out of a block's table; with no table above them, under
// the block's title.
void PrintEmptyStreams(std::ostream& out, const std::string& title, const StreamRows& split) {
    const std::vector<std::string>& empty = split.empty;
    if (empty.empty()) return;
    if (split.shown.empty()) out << '\n' << title << '\n';
    out << "  Without flow and without a known state:";
    for (std::size_t i = 0; i < empty.size(); ++i) out << (i == 0 ? " " : ", ") << empty[i];
    out << '\n';
}

std::vector<Column> StateColumns(bool withDensity) {
    using Show = Column::Show;
    // Phase, pressure, temperature and enthalpy carry known flags 0 to 3.
    std::vector<Column> columns = {
        {0, "Phase", "", 0, Show::kPhase, 0, 0},
        {1, "Pressure", "bar", kPressureDecimals, Show::kNumber, 0, 1},
        {2, "Temperature", "C", kTemperatureDecimals, Show::kNumber, 0, 2},
        {3, "Enthalpy", "kJ/kg", kEnthalpyDecimals, Show::kNumber, 0, 3},
        {4, "Flow", "ton/h", kFlowDecimals},
    };
    // The density is 0 where it is not calculated (a mixed stream, no flow).
    if (withDensity) columns.push_back({5, "Density", "kg/m3", kDensityDecimals, Show::kBlankWhenZero});
    return columns;
}

// A process, train or column block: the states, then the composition
// (mole fractions, or component flows for a column).
void PrintStreamTable(std::ostream& out, const std::string& title, const SafeArray& a, std::size_t rows,
                      const std::vector<std::string>& heads, bool fractions, const KnownFlags& known) {
    const std::size_t used = fractions ? kExportColumns : kExportColumns - 1;
    const StreamRows split = SplitStreamRows(a, rows, used, heads);
    const std::string count = std::to_string(split.shown.size()) + (split.shown.size() == 1 ? " stream" : " streams");
    PrintColumns(out, title + ": " + count, a, split.shown, "Stream", heads, StateColumns(fractions), known);
    PrintEmptyStreams(out, title, split);
    std::vector<Column> composition;
    const std::vector<std::string> components = ComponentNames();
    const std::size_t first = fractions ? kStateColumns + 1 : kStateColumns;
    for (std::size_t i = 0; i < components.size(); ++i) {
        composition.push_back({first + i, components[i], "", fractions ? kFractionDecimals : kFlowDecimals});
    }
    PrintColumns(out, title + (fractions ? ": mole fractions" : ": component flows, ton/h"), a, split.shown,
                 "Stream", heads, composition);
}

// A methanol plant unit's block: its model's streams, then the row of its
// single results.
void PrintMethanolStreams(std::ostream& out, const std::string& title, const SafeArray& a, std::size_t rows) {
    static constexpr std::array<std::string_view, 7> kComponents = {"CO", "CO2", "H2", "H2O", "MeOH", "CH4", "Ar"};
    const std::size_t streamRows = rows - 1;
    const std::vector<std::string> heads;
    const StreamRows split = SplitStreamRows(a, streamRows, kMethanolColumns, heads);
    std::vector<Column> columns = {
        {0, "Pressure", "bar", kPressureDecimals},
        {1, "Temperature", "C", kTemperatureDecimals},
        {2, "Mass flow", "ton/h", kFlowDecimals},
        {3, "Molar flow", "kmol/h", kFlowDecimals},
    };
    for (std::size_t i = 0; i < kComponents.size(); ++i) {
        columns.push_back({4 + i, std::string(kComponents[i]), "mole fr.", kFractionDecimals});
    }
    PrintColumns(out, title + ": the methanol plant's " + std::to_string(split.shown.size()) + " streams", a,
                 split.shown, "Stream", heads, columns);
    PrintEmptyStreams(out, title, split);

    // The results row, as the methanol report names it.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, kMethanolResults> kResults = {{
        {"Primary reformer enthalpy", "kJ/h"},
        {"Synthesis-gas compressor power", "kW"},
        {"Synthesis-gas compressor cost", "NOK"},
        {"Recycle compressor power", "kW"},
        {"Recycle compressor cost", "NOK"},
        {"Boiling-water temperature", "C"},
        {"Steam from the reactor", "ton/h"},
    }};
    Grid grid;
    grid.AddColumn("Name", "", false);
    grid.AddColumn("Unit", "", false);
    grid.AddColumn("Value", "", true);
    for (std::size_t c = 0; c < kResults.size(); ++c) {
        grid.rows.push_back({std::string(kResults[c].first), std::string(kResults[c].second),
                             NumberText(NumberAt(a, rows - 1, c), 2)});
    }
    PrintGrid(out, title + ": the methanol plant's results", grid);
}

void PrintReactorProfile(std::ostream& out, const std::string& title, const SafeArray& a, std::size_t rows) {
    std::vector<Column> columns = {
        {0, "Position", "m", 2},
        {1, "Pressure", "bar", kPressureDecimals},
        {2, "Temperature", "C", kTemperatureDecimals},
        {3, "Activity", "", 4},
    };
    static constexpr std::array<std::string_view, 5> kComponents = {"CO", "CO2", "H2", "H2O", "MeOH"};
    for (std::size_t i = 0; i < kComponents.size(); ++i) {
        columns.push_back({4 + i, std::string(kComponents[i]), "mole fr.", kFractionDecimals});
    }
    columns.push_back({9, "Centre temperature", "C", kTemperatureDecimals});
    columns.push_back({10, "Wall temperature", "C", kTemperatureDecimals});
    const std::vector<std::size_t> shown = RowsHolding(a, rows);
    PrintColumns(out, title + ": reactor profile, " + std::to_string(shown.size()) + " points", a, shown, "Point",
                 {}, columns);
}

// Stream block `id` of GetArray; the process block's rows are headed by the
// stream names.
void PrintStreamBlock(std::ostream& out, std::int32_t id, const Variant& value, const Variant& flags,
                      const std::vector<std::string>& streamNames) {
    const SafeArray* a = ArrayOf(value);
    const KnownFlags known{ArrayOf(flags)};
    if (a == nullptr) return;
    const std::size_t rows = RowsWithNumbers(*a);
    if (rows == 0) return;
    const bool process = id == server::table_id::kProcessStreams;
    const std::string title = process ? "Stream block 0, the process (GetArray 0)"
                                      : "Stream block " + std::to_string(id) + " (GetArray " + std::to_string(id) + ")";
    const std::vector<std::string> noNames;
    switch (ClassifyBlock(*a, rows, process)) {
    case BlockKind::kFractions:
        PrintStreamTable(out, title, *a, rows, process ? streamNames : noNames, true, known);
        return;
    case BlockKind::kFlows:
        PrintStreamTable(out, title, *a, rows, noNames, false, known);
        return;
    case BlockKind::kMethanolStreams:
        PrintMethanolStreams(out, title, *a, rows);
        return;
    case BlockKind::kReactorProfile:
        PrintReactorProfile(out, title, *a, rows);
        return;
    case BlockKind::kOther:
        break;
    }
    PrintColumns(out, title, *a, RowsHolding(*a, rows), "Row", {}, NumberedColumns(*a));
}

// The names of the stream-name table (GetArray 11), row by row.
std::vector<std::string> StreamNames(const Variant& value) {
    std::vector<std::string> names;
    const SafeArray* a = ArrayOf(value);
    if (a == nullptr || a->Columns() == 0) return names;
    for (std::size_t r = 0; r < a->Rows(); ++r) names.push_back(CellText(a->At(r, 0), kValueDecimals));
    return names;
}

void PrintCompressors(std::ostream& out, const Variant& value) {
    const SafeArray* a = ArrayOf(value);
    const std::vector<std::size_t> shown = FilledRows(a);
    if (shown.empty()) return;
    std::vector<Column> columns;
    using Results = flowsheet::CompressorResultList;
    if (a->Columns() == static_cast<std::size_t>(Results::kCount)) {
        for (std::size_t c = 0; c < a->Columns(); ++c) {
            const std::string_view unit = Results::kNames[c][1];
            const int decimals = unit == "ton/h" ? kFlowDecimals : unit == "kW" || unit == "%" ? 2 : 1;
            columns.push_back({c, Results::kNames[c][0], std::string(unit), decimals});
        }
    } else {
        columns = NumberedColumns(*a);
    }
    PrintColumns(out, "Compressors (GetArray 20), in unit order", *a, shown, "Compressor", {}, columns);
}

// Derivatives of the objective and of each constraint (columns) to each free
// variable (rows).
void PrintDerivatives(std::ostream& out, const Variant& value, const Variant& xNames, const Variant& gNames) {
    const SafeArray* a = ArrayOf(value);
    const std::vector<std::size_t> shown = FilledRows(a);
    if (shown.empty()) return;
    const SafeArray* x = ArrayOf(xNames);
    const SafeArray* g = ArrayOf(gNames);
    std::vector<std::string> heads;
    for (std::size_t r = 0; r < a->Rows(); ++r) heads.push_back(JoinedName(x, r));
    std::vector<Column> columns = {{0, "Objective", ""}};
    for (std::size_t c = 1; c < a->Columns(); ++c) {
        const std::string name = JoinedName(g, c - 1);
        columns.push_back({c, name.empty() ? "Constraint " + std::to_string(c) : name, ""});
    }
    PrintColumns(out, "Derivatives (GetArray 101) to each free variable", *a, shown, "Free variable", heads,
                 columns);
}

// The objective summary's values as GetArray 201 gives them; its second
// column is not filled by a run, so only the values are shown.
void PrintObjectiveValues(std::ostream& out, const Variant& value, const Variant& fNames) {
    PrintNamedTable(out, "Objective summary values (GetArray 201)", fNames, 2, value, {"Name", "Unit", "Value"});
}

// The iteration history: per evaluation its number, tag and seconds, the
// objective, the objective's difference quotient (on a difference step),
// the free variables in the minimiser's scaling, the active constraints'
// values and their difference quotients.
void PrintHistory(std::ostream& out, const Variant& value, const Variant& xNames, const Variant& gNames) {
    const SafeArray* a = ArrayOf(value);
    const std::vector<std::size_t> shown = FilledRows(a);
    if (shown.empty()) return;
    const SafeArray* x = ArrayOf(xNames);
    const SafeArray* g = ArrayOf(gNames);
    const std::size_t n = x != nullptr ? x->Rows() : 0;
    const std::size_t constraints = g != nullptr ? g->Rows() : 0;
    const std::size_t columnCount = a->Columns();
    std::vector<Column> columns;
    if (columnCount >= 5 + n && (columnCount - 5 - n) % 2 == 0) {
        using Show = Column::Show;
        const std::size_t active = (columnCount - 5 - n) / 2;
        // With every constraint active the names, and with them the units,
        // are known; otherwise only their count.
        const auto constraintName = [&](std::size_t k) {
            const std::string name = active == constraints ? JoinedName(g, k) : std::string();
            return name.empty() ? "Constraint " + std::to_string(k + 1) : name;
        };
        const auto constraintCode = [&](std::size_t k) {
            if (active != constraints || g->Columns() < 2) return 0;
            return optimisation::ConstraintCodeOfRow(CellText(g->At(k, 0), 0), CellText(g->At(k, 1), 0));
        };
        const auto constraintUnit = [&](std::size_t k) {
            const int code = constraintCode(k);
            if (code == 0 && active == constraints)
                return std::string(optimisation::OutsideConstraintUnit(JoinedName(g, k)));
            return std::string(optimisation::ConstraintInUserUnits(code, 0.0).unit);
        };
        columns = {{0, "Evaluation", "", 0, Show::kInteger},
                   {1, "Tag", "", 0, Show::kInteger},
                   {2, "Time", "s", 0, Show::kInteger},
                   {3, "Objective", "per hour"},
                   {4, "d Objective", "per step"}};
        for (std::size_t i = 0; i < n; ++i) {
            const std::string name = JoinedName(x, i);
            columns.push_back({5 + i, name.empty() ? "Variable " + std::to_string(i + 1) : name, "scaled"});
        }
        for (std::size_t k = 0; k < active; ++k) {
            columns.push_back(
                {5 + n + k, constraintName(k), constraintUnit(k), kSignificant, Show::kConstraint, constraintCode(k)});
        }
        // A difference quotient of a temperature is the same in K and C.
        for (std::size_t k = 0; k < active; ++k) {
            const std::string unit = constraintUnit(k);
            columns.push_back(
                {5 + n + active + k, "d " + constraintName(k), unit.empty() ? "per step" : unit + " per step"});
        }
    } else {
        columns = NumberedColumns(*a);
    }
    const std::string count = std::to_string(shown.size()) + (shown.size() == 1 ? " evaluation" : " evaluations");
    PrintColumns(out, "Iteration history (GetArray 301): " + count, *a,
                 shown, "", {}, columns);
}

std::string StatusCell(const Variant& value, std::size_t row, std::size_t column) {
    const SafeArray* a = ArrayOf(value);
    if (a == nullptr || row >= a->Rows() || column >= a->Columns()) return "?";
    return CellText(a->At(row, column), 0);
}

// The sum of the cells [first, first + count) of row r.
double RowSum(const SafeArray& a, std::size_t r, std::size_t first, std::size_t count) {
    double sum = 0.0;
    for (std::size_t c = first; c < first + count; ++c) sum += NumberAt(a, r, c);
    return sum;
}

} // namespace

std::string NumberText(double value, int decimals) {
    char buffer[64];
    if (decimals < 0) {
        std::snprintf(buffer, sizeof buffer, "%.6g", value == 0.0 ? 0.0 : value);
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    // "-0.0000": a value that rounds to zero prints as zero.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

BlockKind ClassifyBlock(const SafeArray& a, std::size_t rows, bool processBlock) {
    rows = std::min(rows, a.Rows());
    if (a.Columns() == kExportColumns) {
        if (processBlock) return BlockKind::kFractions;
        // A column's block: in every row the component flows add up to the
        // total flow. (A fraction row's density and fractions do not.)
        bool flowed = false;
        for (std::size_t r = 0; r < rows; ++r) {
            const double total = NumberAt(a, r, 4);
            const double sum = RowSum(a, r, kStateColumns, static_cast<std::size_t>(flowsheet::kComponentCount));
            if (std::fabs(sum - total) > 1e-6 * std::max(1.0, std::fabs(total))) return BlockKind::kFractions;
            flowed = flowed || total > 0.0;
        }
        return flowed ? BlockKind::kFlows : BlockKind::kFractions;
    }
    if (a.Columns() == kMethanolColumns && rows > 0) {
        // A reactor profile's positions increase from grid point to grid
        // point; a stream block's first column is pressures, ending with the
        // results row's reformer enthalpy.
        bool increasing = true;
        for (std::size_t r = 1; r < rows && increasing; ++r) increasing = NumberAt(a, r, 0) > NumberAt(a, r - 1, 0);
        if (increasing && NumberAt(a, 0, 0) >= 0.0) return BlockKind::kReactorProfile;
        if (rows >= 2) return BlockKind::kMethanolStreams;
    }
    return BlockKind::kOther;
}

int StatusNumber(const Variant& value, std::size_t row, std::size_t column, int missing) {
    const SafeArray* a = ArrayOf(value);
    if (a == nullptr || row >= a->Rows() || column >= a->Columns() || a->At(row, column).Type() != VarType::R8)
        return missing;
    return static_cast<int>(a->At(row, column).AsDouble());
}

std::string StatusMeaning(int code) {
    std::string known = status::StatusMessage(code);
    if (!known.empty()) return known;
    if (code < 0) return "a failure without a description here: the server's output says why";
    return "no failure";
}

void PrintStatus(const Variant& outData, const Variant& errors, std::ostream& out, std::string_view meaning,
                 std::string_view optimisation) {
    const std::string said =
        meaning.empty() ? StatusMeaning(StatusNumber(outData, 0, 0, status::kStopped)) : std::string(meaning);
    const std::pair<std::string_view, std::string> lines[] = {
        {"Error code", StatusCell(outData, 0, 0) + "  (" + said + ")"},
        {"Minimiser error code", StatusCell(errors, 1, 0)},
        {"Minimiser error type", StatusCell(errors, 2, 0)},
    };
    out << "Status\n";
    for (const auto& [label, text] : lines) {
        out << "  " << label << std::string(22 - label.size(), ' ') << text << '\n';
    }
    if (!optimisation.empty()) out << "  Optimisation          " << optimisation << '\n';
}

void PrintTables(server::IOrvFuncs& object, std::ostream& out) {
    const Variant fNames = object.GetF();
    const Variant xNames = object.GetX();
    const Variant gNames = object.GetG();
    PrintNamedTable(out, "Objective summary", fNames, 2, object.GetValuesF(), {"Name", "Unit", "Value"});
    PrintNamedTable(out, "Estimation terms", object.GetE(), 1, object.GetValuesE(),
                    {"Name", "Value", "Reference", "Weight"});
    PrintNamedTable(out, "Free variables", xNames, 2, object.GetValuesX(),
                    {"Name", "Attribute", "Lower bound", "Value", "Upper bound"});
    PrintNamedTable(out, "Constraints", gNames, 2, object.GetValuesG(),
                    {"Name", "Attribute", "Lower bound", "Value", "Upper bound"},
                    {optimisation::kNoLowerBoundCell, std::nullopt, optimisation::kNoUpperBoundCell});

    const std::vector<std::string> streamNames = StreamNames(object.GetArray(server::table_id::kStreamNames));
    for (std::int32_t id = server::table_id::kProcessStreams; id <= server::table_id::kLastOtherBlock; ++id) {
        PrintStreamBlock(out, id, object.GetArray(id), object.GetArray(server::table_id::kFirstStreamFlags + id),
                         streamNames);
    }
    PrintCompressors(out, object.GetArray(server::table_id::kCompressors));
    PrintDerivatives(out, object.GetArray(server::table_id::kDerivatives), xNames, gNames);
    PrintObjectiveValues(out, object.GetArray(server::table_id::kObjectiveSummary), fNames);
    PrintHistory(out, object.GetArray(server::table_id::kHistory), xNames, gNames);
}

} // namespace orv::client
