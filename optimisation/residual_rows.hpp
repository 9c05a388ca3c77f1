// The rows every driver and every verdict reads an optimisation's
// constraints by: their residuals, how far each may fall short at a point
// counted as feasible, and the worst of them; and what every driver checks
// of the problem's free variables before it starts.
//
// Residual rows: for each active constraint in table order a row g - lower
// when the lower bound is finite, a row upper - g when the upper bound is
// finite; a lower bound at or below the equality mark makes the upper row an
// equality row. Equality rows come first, each group in table order. A
// minimiser holds equality rows at 0 and the others at 0 or above.
#pragma once

#include "optimisation/problem.hpp"

#include <span>
#include <vector>

namespace orv::optimisation {

// One residual row: constraint index, sign (+1 for g - bound, -1 for
// bound - g) and bound.
struct ResidualRow {
    int constraint = 0;
    int sign = 1;
    double bound = 0.0;
    bool equality = false;
    // The bound's size as its statement gives it (a temperature in C, not
    // the model's K): what its tolerance is a share of.
    double size = 0.0;
    // The bound's size in the model's units (a temperature in K), at least
    // 1: what the runs' relative accuracy is a share of, as in the
    // difference quotients' noise of the constraint (derivatives.hpp).
    double model_size = 1.0;
    // How far the runs may leave the constraint's value off, in its units
    // (NoteRunAccuracy); 0 where nothing is known of them.
    double noise = 0.0;
};

// The residual rows of the problem's active constraints, equality rows
// first. The one row map of the residuals and of every Jacobian.
std::vector<ResidualRow> ResidualRows(const OptimisationProblem& problem);
// How many of the rows are equality rows (they come first).
int EqualityRows(const std::vector<ResidualRow>& rows);
// How far each row may fall short at a point every driver counts as
// feasible, in the constraint's units: 1e-6 of its bound as its statement
// gives it (at least 1e-6), and no less than the runs compute the
// constraint's value to. A value the recycle loop computes to its relative
// accuracy a (PointEvaluator::RelativeAccuracy) is off by up to a times its
// size in the model's units, the noise the difference quotients take for
// it: a row met within that is met as well as the loop can tell (a
// temperature a loop leaves 2.4e-4 K off cannot be held to 5.8e-5 K).
inline constexpr double kRowTolerance = 1e-6;
// The tolerance of a row beyond a list of them (an empty list included).
inline constexpr double kFallbackRowTolerance = 1e-8;
std::vector<double> RowTolerances(const std::vector<ResidualRow>& rows);
// Notes on each row how far the runs leave its value off where they are
// accurate to `relative_accuracy`: that times the bound's size in the
// model's units.
void NoteRunAccuracy(std::vector<ResidualRow>& rows, double relative_accuracy);
// The residuals of the rows at constraint values g (the problem's g, one
// value per constraint), as many as `out` holds.
void Residuals(const std::vector<ResidualRow>& rows, std::span<const double> g, std::span<double> out);

// The worst residual row against its tolerance: equality rows (the first
// me) by |g|, the others by how far g falls below 0.
struct RowViolation {
    int row = -1;             // the worst row beyond its tolerance; -1 when every row holds
    double violation = 0.0;   // of that row, in its units
    double tolerance = 0.0;
    bool Breaks() const { return row >= 0; }
};
// tolerances[r] for row r; rows beyond the list take `fallback`.
RowViolation WorstRowViolation(std::span<const double> residuals, int me, std::span<const double> tolerances,
                               double fallback);
// The same for the rows at constraint values g.
RowViolation WorstRow(const std::vector<ResidualRow>& rows, std::span<const double> row_tolerances,
                      std::span<const double> g);

// How far the values g break the rows: the worst row's violation over its
// tolerance, 0 where every row holds.
double Breach(const std::vector<ResidualRow>& rows, std::span<const double> row_tolerances,
              std::span<const double> g);
// Whether a point (objective f, breach) is better than another, with the
// run's tolerance T at the other: holding its rows where the other breaks
// them; breaking them by less (at most 0.9 of the other's breach); else,
// both holding, an objective lower by more than a quarter of T.
bool BetterPoint(double f, double breach, double other_f, double other_breach, double tolerance);

// The free variables a minimisation can start from. Refused with a message
// and orv::FatalError: no free variable (kNoFreeVariables), bounds that
// cross (kBoundsCross) and, where the driver takes difference quotients of
// its own, an increment that is not a positive number (kBadIncrement).
// Messages give values in the statements' units.
void CheckFreeVariables(const OptimisationProblem& problem, bool increments);
// The start value of v clamped into [lower, upper] (solver units); a start
// outside them is a printed warning in the statement's units.
double ClampedStart(const SolverVariable& v, double lower, double upper);

} // namespace orv::optimisation
