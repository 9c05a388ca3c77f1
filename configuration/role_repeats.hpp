// Free, Lock and objective statements given twice on the same thing. A
// unit freed a second time keeps only the second statement's bounds; a
// stream priced twice by the same statement counts twice in the objective;
// a unit locked twice follows the second group. None of this is what the
// configuration's reader sees, so such a configuration is refused at load,
// naming both lines.
//
// What counts as the same thing:
// - Free: a unit's one free variable, whatever the statement's word (a
//   valve's PRESSURE and DELTAPRESSURE share it); a train's four variables,
//   a column's heater and cooler and a column file's compressor's
//   variables each by its statement; an outside
//   model's value by the name of the Control entry the statement frees
//   (the HYSYS variable by its address), a pre-calculation value by its
//   number.
// - Lock: a unit's one lock (a pre-calculation's pipe-length tags each by
//   its tag).
// - Objective and estimation terms: the same statement with the same words
//   naming what it prices (its stream and its word: the same stream priced
//   as OIL and as GAS, or by SetFlowOptimise and by SetProductOptimise,
//   are two terms), on the same unit where it acts on the current one (a
//   train's power, an outside model's value).
#pragma once

#include <string_view>

#include "configuration/parser.hpp"

namespace orv::configuration {

// Whether the catalogue row gives a role this check covers (Free, Lock,
// Optimise, Minimise, Equalise).
bool IsRoleStatement(const StatementEntry& entry);

// Notes such a statement once its handler has run; `units_before` is the
// unit count before the line.
void NoteRoleStatement(const Statement& statement, const StatementEntry& entry, int units_before,
                       ParserState& state);

// Refuses the later of two noted statements on the same thing: "the free
// variable of Cooler After-cooler is given twice: line N
// (SetCoolerFree(...)) and line M (SetCoolerFree(...))" (source names a
// column file).
void CheckRolesGivenOnce(const ParserState& state, std::string_view source);

} // namespace orv::configuration
