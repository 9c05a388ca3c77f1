// Export of stream tables into the flat result arrays that the automation
// client reads: one block of rows x 25 cells per table, cell (row r, column c)
// at offset + c x rows + r, in an int array of flags and a double array of
// values. Row r is stream r + 1; rows 1 to the table's count are written.
//
// Flag columns 0 to 4: phase, pressure, temperature and enthalpy known (1)
// or not (0), and 1. Value columns 0 to 4: phase code, pressure (bar),
// temperature (°C), enthalpy (kJ/kg), each 0 when not known, and the total
// flow (ton/h). The fraction export then has the density (kg/m3) and the 19
// mole fractions; the flow export has the 19 component flows (ton/h) and
// leaves column 24 unwritten.
#pragma once

#include <span>
#include <string_view>

#include "common/constants.hpp"
#include "flowsheet/process_model.hpp"

namespace orv::flowsheet {

// Columns of an exported stream table.
inline constexpr int kExportColumns = 25;

// Process and train tables: the density from the density model of a
// property calculator built for the export, for a stream of known phase
// other than MIXED, known pressure and temperature and a positive flow (else
// 0), and the mole fractions.
void ExportFractions(StreamTable& table, int offset, std::span<int> flags, std::span<double> values);
// Column tables: the component flows.
void ExportFlows(StreamTable& table, int offset, std::span<int> flags, std::span<double> values);

// Stores text in a name cell, cut to 79 bytes (never inside a UTF-8
// character) and zero-terminated.
void SetNameField(NameField& field, std::string_view text);

} // namespace orv::flowsheet
