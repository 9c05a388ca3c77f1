// Free variables and constraints in the units their statements were written
// in, for the tables and for every message about them: temperatures in C
// (the model holds K), pressures in bar, mass flows in ton/h (a feed's in
// kmol/h on a molar basis), speeds in rpm, fractions as fractions; an
// outside simulator's values in its own units.
// A solver value x of a variable is the model value (x + offset) / scale.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orv::optimisation {

class OptimisationProblem;
struct SolverVariable;

// A value with its unit word ("" for a fraction or a value whose unit the
// statement does not say).
struct UserValue {
    double value = 0.0;
    std::string_view unit;
};

// "60 C", "0.97", "36.27 ton/h": the value with %g and its unit word.
std::string Show(const UserValue& value);

// A solver value (or bound) of the variable in the statement's units; a
// bound that is none (at or beyond +-1.77e15) stays as given.
UserValue VariableInUserUnits(const SolverVariable& v, double solver_value);
// The free variables at solver point x, each by name and value:
// "After-cooler 50 C, Gas-splitter 0.3796".
std::string PointInUserUnits(const OptimisationProblem& problem, std::span<const double> x);
// A step or distance of the variable (a difference increment) in its units.
UserValue VariableStepInUserUnits(const SolverVariable& v, double solver_step);

// A constraint value or bound (model units) of constraint code `code` in the
// statement's units; none stays as given.
UserValue ConstraintInUserUnits(int code, double model_value);
// A difference of constraint values (a violation, a tolerance).
UserValue ConstraintDifferenceInUserUnits(int code, double model_difference);

// The unit word of a methanol plant unit's constraint result
// (SetExModelConstrain) by its name, with underscores or blanks: "C" for
// Sekref_temp; "" for a ratio and for a name of another outside unit.
std::string_view OutsideConstraintUnit(std::string_view name);

} // namespace orv::optimisation
