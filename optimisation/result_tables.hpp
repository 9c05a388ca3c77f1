// Rows of the problem's result block: the objective terms, the objective
// summary (F table), the estimation terms (E), the free variables (X) and
// the constraints (G). OptimisationProblem::MakeResultTables fills them from
// the last evaluation; the getters copy them into the automation object's
// tables, column by column with the row count as column length and names in
// cells of 80 characters.
//
// Units of the summary: money per day in thousands ("kNOK/d": per hour x 24
// / 1000), gas in MSm3/d (Sm3/h x 24 / 1000000), power in MW (kW / 1000).
#pragma once

#include <array>
#include <span>
#include <string>

#include "common/constants.hpp"

namespace orv::optimisation {

// A name cell of the automation object's tables: zero-terminated text of at
// most 79 bytes.
using NameCell = std::array<char, 80>;

// Rows of the objective summary and of the estimation terms.
inline constexpr int kSummaryCapacity = 10;
inline constexpr int kEstimationCapacity = 250;

// What the G table holds in place of a bound that is none.
inline constexpr double kNoLowerBoundCell = -9999.0;
inline constexpr double kNoUpperBoundCell = 9999.0;

// Conversions of the summary.
inline constexpr double ThousandsPerDay(double per_hour) { return per_hour * 24.0 / 1000.0; }
inline constexpr double MillionSm3PerDay(double Sm3_per_hour) { return Sm3_per_hour * 24.0 / 1000000.0; }
inline constexpr double Megawatt(double kW) { return kW / 1000.0; }

struct ObjectiveTermRow {
    std::string name;
    double value = 0.0;  // the term's value of the last evaluation
};

struct SummaryRow {
    std::string name;
    std::string unit;
    double value = 0.0;
};

struct EstimationRow {
    std::string name;
    double value = 0.0;      // the model's current value
    double reference = 0.0;
    double weight = 0.0;
};

// Model units: temperatures in degrees C.
struct FreeVariableRow {
    std::string name;
    std::string attribute;   // "temp", "trykk", ...
    double lower = 0.0;
    double value = 0.0;
    double upper = 0.0;
    double elasticity = 0.0; // df / f x (x + offset)
};

struct ConstraintRow {
    std::string name;
    std::string attribute;
    int has_lower = 0;
    int has_upper = 0;
    double lower = 0.0;
    double value = 0.0;
    double upper = 0.0;
};

} // namespace orv::optimisation
