// Conversions between the automation object's plain tables and the client's
// two-dimensional arrays: the client's array of text lines into the
// configuration line list, and the object's name and number tables into
// arrays of variants.
//
// A source table of R rows and C columns is held column by column: cell
// (r, c) is element c * R + r. Result arrays have two dimensions with lower
// bounds 0, rows first, cells column by column, so a client indexes them as
// (row, column). Every result is handed over in the caller's variant, whose
// previous content is released.
#pragma once

#include "configuration/configuration_lines.hpp"
#include "platform/automation_types.hpp"
#include "server/result_tables.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string>

namespace orv::server {

// Row counts of the fixed-row number arrays.
inline constexpr std::size_t kShortTableRows = 50;
inline constexpr std::size_t kLongTableRows = 500;

// Largest magnitude a number cell carries; beyond it (and for NaN) 0 is sent.
inline constexpr double kLargestSentValue = 1e10;

// What reading the client's lines gave.
struct LineListResult {
    // False when an element read was not a text or held a line longer than
    // the list takes; the list is then left empty and must not be loaded.
    bool valid = true;
    std::string message;  // why the list is invalid; empty when valid
};

// Replaces the content of `lines` by the client's lines: the elements of the
// array in `input`, in storage order and whatever its dimensions and bounds,
// at most ConfigurationLines::kMaxLines of them. In each, the first "'"
// becomes a blank; the element containing "EOF" ends the list and is not
// stored (where it holds EOF inside other text, the list notes the cut,
// which its load refuses). An element that is not a text, a line longer than
// ConfigurationLines::kMaxLineLength bytes, a line beyond the first
// kMaxLines that does not end the list, or an input that is not an array
// makes the list invalid.
LineListResult ReadConfigurationLines(configuration::ConfigurationLines& lines,
                                      const platform::Variant& input);

// A 2 x 2 array of numbers: the four values in storage order, cells (0,0),
// (1,0), (0,1), (1,1), unaltered.
void MarshalDoublesTo2x2Array(platform::Variant& result, const std::array<double, 4>& values);

// An R x C array of texts: cell (r, c) is the name in slot c * R + r up to its
// terminating zero. Negative counts read as 0; columns that do not lie
// wholly in the table are left out.
void MarshalStringsToVariantArray(platform::Variant& result, std::span<const NameSlot> table,
                                  int rows, int columns);

// A 50 x C array of numbers: rows below R carry the table's cells, values
// beyond plus or minus 1e10 and NaN as 0 (1e10 itself unchanged); the spare
// rows hold the text " ". Rows from 50 on are not returned. Negative counts
// read as 0; columns that do not lie wholly in the table are left out.
void MarshalDoublesToVariantArray(platform::Variant& result, std::span<const double> table,
                                  int rows, int columns);

// The same with 500 rows.
void MarshalDoublesToVariantArray500(platform::Variant& result, std::span<const double> table,
                                     int rows, int columns);

} // namespace orv::server
