// Statements of the methanol plant unit: SetExModel creates the unit (its
// text whole, the first 76 characters its name); the list statements share
// the handlers of the OpenServer unit's lists with the methanol unit's
// messages and echo words. A list statement whose current unit is not a
// methanol plant unit fails the configuration.
#pragma once

#include <string>
#include <string_view>

#include "configuration/parser.hpp"

namespace orv::configuration {

void ExModelStatement(const Statement& statement);
void ExModelInFlowStatement(const Statement& statement);
void ExModelOutFlowStatement(const Statement& statement);
void ExModelModeStatement(const Statement& statement);
void ExModelCalculateStatement(const Statement& statement);
void ExModelControlStatement(const Statement& statement);
void ExModelFreeStatement(const Statement& statement);
void ExModelConstraintStatement(const Statement& statement);
void ExModelOptimiseStatement(const Statement& statement);
void ExModelEqualiseStatement(const Statement& statement);

// The unit of a named result the methanol plant unit bounds in a Constraint
// statement, as its models compute it ("MW" for Primref_effekt); empty for
// a result without one (a sum of fractions, a ratio) or a name it does not
// compute.
std::string ExModelResultUnit(std::string_view name);

} // namespace orv::configuration
