/*
 * Builds the residual rows of an optimisation's active constraints and measures points against
 * them. ResidualRows fixes the row order, equality rows first, and Residuals, EqualityRows and the
 * tolerance list all index by that order. NoteRunAccuracy has to run on the rows before
 * RowTolerances reads their noise; otherwise every row keeps noise 0 and only the share of its
 * size counts. WorstRow and Breach reduce constraint values to the worst row over its tolerance,
 * and BetterPoint ranks two points by those breaches. CheckFreeVariables and ClampedStart vet the
 * free variables before a driver starts.
 */
#include "optimisation/residual_rows.hpp"

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "optimisation/user_units.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace orv::optimisation {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

} // namespace

std::vector<ResidualRow> ResidualRows(const OptimisationProblem& problem) {
    std::vector<ResidualRow> equalities;
    std::vector<ResidualRow> others;
    // Bounded by kCapacity as well as m, so a count m above the capacity reads only the first
    // kCapacity constraints.
    for (int j = 0; j < problem.m && j < OptimisationProblem::kCapacity; ++j) {
        if (problem.constraints[At(j)].active != 1) continue;
        const double lower = problem.g_lower[At(j)];
        const double upper = problem.g_upper[At(j)];
        // An equality is flagged through its lower bound, and only the upper row becomes an
        // equality row; whether the lower bound also yields a row is left to IsNoLowerBound.
        const bool equality = lower <= kEqualityMark;
        const int code = problem.constraints[At(j)].code;
        // size is in the statement's units and feeds the tolerance; model_size never drops below
        // 1, so a bound 350 gives 350 and a bound 0.2 gives 1.
        const auto size = [code](double bound) { return std::fabs(ConstraintInUserUnits(code, bound).value); };
        const auto model_size = [](double bound) { return std::max(1.0, std::fabs(bound)); };
        // The lower row (sign +1, residual g - lower) is never an equality row and always goes
        // with the others.
        if (!IsNoLowerBound(lower)) others.push_back({j, +1, lower, false, size(lower), model_size(lower)});
        if (!IsNoUpperBound(upper))
            (equality ? equalities : others).push_back({j, -1, upper, equality, size(upper), model_size(upper)});
    }
    // Appending the others after the equalities gives the order callers rely on: the first
    // EqualityRows(rows) entries are the equality rows, each group in table order.
    equalities.insert(equalities.end(), others.begin(), others.end());
    return equalities;
}

int EqualityRows(const std::vector<ResidualRow>& rows) {
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const ResidualRow& r) { return r.equality; }));
}

std::vector<double> RowTolerances(const std::vector<ResidualRow>& rows) {
    std::vector<double> tolerances;
    for (const ResidualRow& row : rows)
        tolerances.push_back(std::max(kRowTolerance * std::max(1.0, row.size), row.noise));
    return tolerances;
}

void NoteRunAccuracy(std::vector<ResidualRow>& rows, double relative_accuracy) {
    // A negative, NaN or infinite accuracy counts as 0, which zeroes every row's noise; a = 1e-5
    // on a bound of 300 gives noise 3e-3.
    const double a = std::isfinite(relative_accuracy) ? std::max(relative_accuracy, 0.0) : 0.0;
    for (ResidualRow& row : rows) row.noise = a * std::max(1.0, row.model_size);
}

void Residuals(const std::vector<ResidualRow>& rows, std::span<const double> g, std::span<double> out) {
    // Writes at most out.size() residuals. g must hold a value at every constraint index the rows
    // name.
    for (std::size_t r = 0; r < rows.size() && r < out.size(); ++r) {
        const ResidualRow& row = rows[r];
        // The sign makes holding rows non-negative: an upper row with bound 10 at g = 12 gives
        // -(12 - 10) = -2, short by 2.
        out[r] = row.sign * (g[At(row.constraint)] - row.bound);
    }
}

RowViolation WorstRowViolation(std::span<const double> residuals, int me, std::span<const double> tolerances,
                               double fallback) {
    RowViolation worst;
    // Starting at ratio 1, a row counts only when its violation exceeds its tolerance. A ratio of
    // exactly 1 holds, and row stays -1 when no row exceeds.
    double worst_ratio = 1.0;
    for (std::size_t r = 0; r < residuals.size(); ++r) {
        const double g = residuals[r];
        // The first me rows are equalities, which break either way. The others break only below 0:
        // a residual of -3e-6 against tolerance 1e-6 gives ratio 3.
        const double violation = static_cast<int>(r) < me ? std::fabs(g) : std::max(0.0, -g);
        // A missing, zero or negative tolerance takes the fallback.
        const double t = r < tolerances.size() && tolerances[r] > 0.0 ? tolerances[r] : fallback;
        // A row that is not a number holds nothing.
        const double ratio = std::isnan(violation) ? HUGE_VAL : violation / t;
        // Strictly greater, so among equal ratios the earliest row wins.
        if (ratio > worst_ratio) {
            worst_ratio = ratio;
            worst = {static_cast<int>(r), violation, t};
        }
    }
    return worst;
}

RowViolation WorstRow(const std::vector<ResidualRow>& rows, std::span<const double> row_tolerances,
                      std::span<const double> g) {
    std::vector<double> residuals(rows.size());
    Residuals(rows, g, residuals);
    // EqualityRows gives me because ResidualRows puts the equality rows first.
    return WorstRowViolation(residuals, EqualityRows(rows), row_tolerances, kFallbackRowTolerance);
}

double Breach(const std::vector<ResidualRow>& rows, std::span<const double> row_tolerances,
              std::span<const double> g) {
    const RowViolation worst = WorstRow(rows, row_tolerances, g);
    // A breaking row's ratio exceeds 1, so Breach is 0 or above 1: violation 3e-6 over tolerance
    // 1e-6 gives 3.
    return worst.Breaks() ? worst.violation / worst.tolerance : 0.0;
}

bool BetterPoint(double f, double breach, double other_f, double other_breach, double tolerance) {
    // If either point breaks, f is ignored. Breach 2 against 3 wins (2 <= 2.7), a holding point
    // (0) beats any breaking one, and a breaking point never beats a holding one.
    if (breach > 0.0 || other_breach > 0.0) return breach <= 0.9 * other_breach;
    // Both holding: with T = 0.04 and other_f = 10, f must be below 9.99.
    return f < other_f - tolerance / 4.0;
}

void CheckFreeVariables(const OptimisationProblem& problem, bool increments) {
    if (problem.n <= 0) {
        Fail("\n\n The optimisation has no free variable: there is nothing to optimise, the run stops.\n",
             status::kNoFreeVariables);
    }
    for (int i = 0; i < problem.n; ++i) {
        const SolverVariable& v = problem.variables[At(i)];
        // Written as a negation so that a NaN bound fails the test too.
        if (!(v.lower <= v.upper)) {
            Fail(CFormat("\n\n The free variable %s has the lower bound %s above its upper bound %s: the run "
                         "stops.\n",
                         v.name.c_str(), Show(VariableInUserUnits(v, v.lower)).c_str(),
                         Show(VariableInUserUnits(v, v.upper)).c_str()),
                 status::kBoundsCross);
        }
        // Only when the driver takes its own difference quotients; NaN, zero, negative and
        // infinite increments are all refused.
        if (increments && (!(v.increment > 0.0) || !std::isfinite(v.increment))) {
            Fail(CFormat("\n\n The free variable %s has the increment %s: the difference quotients need a "
                         "positive increment, the run stops.\n",
                         v.name.c_str(), Show(VariableStepInUserUnits(v, v.increment)).c_str()),
                 status::kBadIncrement);
        }
    }
}

double ClampedStart(const SolverVariable& v, double lower, double upper) {
    // std::clamp needs lower not above upper.
    const double start = std::clamp(v.x0, lower, upper);
    if (start != v.x0) {
        std::cout << CFormat("\n\n Warning: the start value %s of %s lies outside its bounds %s to %s; the "
                             "optimisation starts at %s.\n",
                             Show(VariableInUserUnits(v, v.x0)).c_str(), v.name.c_str(),
                             Show(VariableInUserUnits(v, v.lower)).c_str(),
                             Show(VariableInUserUnits(v, v.upper)).c_str(),
                             Show(VariableInUserUnits(v, start)).c_str());
    }
    return start;
}

} // namespace orv::optimisation
