#include "server/array_conversion.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orv::server {

namespace {

using platform::SafeArray;
using platform::Variant;
using platform::VarType;

// Rows and columns of a source table, made safe to read: negative counts
// become 0, and only the columns whose R cells all lie in the table are kept
// (the layout puts column c at c * R, so cutting whole columns keeps every
// kept cell where the filler put it).
struct TableShape {
    std::size_t rows = 0;
    std::size_t columns = 0;
};

TableShape FitShape(std::size_t tableSize, int rows, int columns) {
    TableShape shape;
    shape.rows = rows > 0 ? static_cast<std::size_t>(rows) : 0;
    shape.columns = columns > 0 ? static_cast<std::size_t>(columns) : 0;
    if (shape.rows > 0) shape.columns = std::min(shape.columns, tableSize / shape.rows);
    return shape;
}

// A number as the client receives it.
double SentValue(double value) {
    if (std::isnan(value) || value > kLargestSentValue || value < -kLargestSentValue) return 0.0;
    return value;
}

void MarshalDoublesToFixedRows(Variant& result, std::span<const double> table, int rows,
                               int columns, std::size_t fixedRows) {
    const TableShape shape = FitShape(table.size(), rows, columns);
    const std::size_t filled = std::min(shape.rows, fixedRows);
    // The cells in the array's own order, column by column.
    std::vector<Variant> cells;
    cells.reserve(fixedRows * shape.columns);
    for (std::size_t c = 0; c < shape.columns; ++c) {
        for (std::size_t r = 0; r < filled; ++r) cells.emplace_back(SentValue(table[c * shape.rows + r]));
        for (std::size_t r = filled; r < fixedRows; ++r) cells.emplace_back(" ");
    }
    result = Variant(SafeArray::Matrix(fixedRows, shape.columns, std::move(cells)));
}

} // namespace

LineListResult ReadConfigurationLines(configuration::ConfigurationLines& lines,
                                      const Variant& input) {
    using configuration::ConfigurationLines;
    lines.Clear();
    LineListResult outcome;
    const auto refuse = [&](std::string message) {
        lines.Clear();
        outcome.valid = false;
        outcome.message = std::move(message);
        return outcome;
    };

    if (input.Type() != VarType::ArrayOfVariant) {
        return refuse(std::string("Konfigurasjonslisten er ingen tabell (") +
                      platform::TypeName(input.Type()) + ")");
    }
    const auto cells = input.AsArray().Cells();
    constexpr auto kMaxLines = static_cast<std::size_t>(ConfigurationLines::kMaxLines);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Variant& cell = cells[i];
        if (i == kMaxLines) {
            // Only the line that ends the list may follow the last one held.
            if (cell.Type() == VarType::BSTR && lines.EndsAt(static_cast<int>(i), cell.AsString())) break;
            return refuse("Configuration line " + std::to_string(i + 1) + " refused: a configuration holds at most " +
                          std::to_string(kMaxLines) + " lines. End the list with a line EOF after at most " +
                          std::to_string(kMaxLines) + " lines");
        }
        if (cell.Type() != VarType::BSTR) {
            return refuse("Konfigurasjonslinje " + std::to_string(i + 1) + " er ikke tekst (" +
                          platform::TypeName(cell.Type()) + ")");
        }
        std::string text = cell.AsString();
        if (const auto quote = text.find('\''); quote != std::string::npos) text[quote] = ' ';
        if (lines.EndsAt(static_cast<int>(i), text)) break;
        if (text.size() > ConfigurationLines::kMaxLineLength) {
            return refuse("Konfigurasjonslinje " + std::to_string(i + 1) + " har " +
                          std::to_string(text.size()) + " tegn, mer enn " +
                          std::to_string(ConfigurationLines::kMaxLineLength));
        }
        lines.Append(text);
    }
    return outcome;
}

void MarshalDoublesTo2x2Array(Variant& result, const std::array<double, 4>& values) {
    SafeArray array = SafeArray::Matrix(2, 2);
    for (std::size_t i = 0; i < values.size(); ++i) array.Cells()[i] = Variant(values[i]);
    result = Variant(std::move(array));
}

void MarshalStringsToVariantArray(Variant& result, std::span<const NameSlot> table, int rows,
                                  int columns) {
    const TableShape shape = FitShape(table.size(), rows, columns);
    SafeArray array = SafeArray::Matrix(shape.rows, shape.columns);
    for (std::size_t c = 0; c < shape.columns; ++c) {
        for (std::size_t r = 0; r < shape.rows; ++r) {
            array.At(r, c) = Variant(NameText(table[c * shape.rows + r]));
        }
    }
    result = Variant(std::move(array));
}

void MarshalDoublesToVariantArray(Variant& result, std::span<const double> table, int rows,
                                  int columns) {
    MarshalDoublesToFixedRows(result, table, rows, columns, kShortTableRows);
}

void MarshalDoublesToVariantArray500(Variant& result, std::span<const double> table, int rows,
                                     int columns) {
    MarshalDoublesToFixedRows(result, table, rows, columns, kLongTableRows);
}

} // namespace orv::server
