// Constraint statements that bound one quantity twice on the same side. A
// second upper bound on a stream's flow, or a second equality on an outside
// model's value, does not replace the first: both reach the optimiser,
// which then holds two rows of one quantity whose multipliers no point can
// tell apart, or drops one of them unseen. Such a configuration is refused
// at load, naming both lines.
//
// What counts as the same quantity: the same statement (in either
// spelling, Constrain or Constraint) with the same words naming what it
// bounds (the stream or streams, an outside model's names), on the same
// unit where the statement acts on the current unit (a train's pressure,
// a methanol unit's named value); a component fraction also by its basis
// and its list of components. Bounds given as UNBOUND are none; an EQUAL
// lower bound holds the value from both sides; a statement without bound
// arguments (surge, two-stream differences) gives one bound.
#pragma once

#include <string>
#include <string_view>

#include "configuration/parser.hpp"

namespace orv::configuration {

// What a statement acts on, as the checks of statements given twice tell
// it: `key` is equal only for the same statement (in either spelling) with
// the same words naming what it acts on (its streams, names and words, a
// number in one form: "05" and "5" are one stream of a column); `text` says
// it in the line's words ("SetFlowConstraint(Oil)").
struct StatementQuantity {
    std::string key;
    std::string text;
};
StatementQuantity QuantityOf(const Statement& statement, const StatementEntry& entry);

// A unit's kind and name as the user wrote them: "Valve Oil-valve".
std::string UnitNamed(const flowsheet::Flowsheet& sheet, int unit);

// Notes a constraint statement of the catalogue row `entry` once its
// handler has run; `units_before` is the unit count before the line.
void NoteConstraintStatement(const Statement& statement, const StatementEntry& entry, int units_before,
                             ParserState& state);

// Refuses the later of two noted statements on the same quantity whose
// bounds share a side: "the upper bound of SetFlowConstraint(Oil) is given
// twice: line N and line M" (source names a column file).
void CheckConstraintsGivenOnce(const flowsheet::Flowsheet& sheet, const ParserState& state,
                               std::string_view source);

} // namespace orv::configuration
