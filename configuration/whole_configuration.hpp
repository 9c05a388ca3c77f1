// The checks that need the whole configuration, run once after its last
// line is read: unit names, section marks, units the model mode cannot
// calculate, the stream wiring and the order in which units read their
// streams (in a column file, also that its material leaves it only through
// its outlets), the roles of units that are never calculated, lock groups,
// and the statements a unit cannot run without.
// Each unit kind declares its streams where its kind is installed
// (flowsheet.cpp).
#pragma once

#include <string_view>

#include "configuration/parser.hpp"

namespace orv::configuration {

// Refuses the configuration (or the column file, source naming it) with
// the line at fault.
void CheckWholeConfiguration(const flowsheet::Flowsheet& flowsheet, const ParserState& state, Dialect dialect,
                             std::string_view source);

// Refuses the statement when, after MarkPostCalc(), it gives the current
// unit a role whose value needs the unit's calculation (a free variable, a
// constraint or an objective term computed by the unit), since units after
// that mark are never calculated. Constraint and objective statements that
// read their streams directly (flows, pressures, temperatures, prices on
// mass flows, the oil, estimation terms) work there and pass.
void CheckRoleAfterPostCalc(const Statement& statement, const ParserState& state);

} // namespace orv::configuration
