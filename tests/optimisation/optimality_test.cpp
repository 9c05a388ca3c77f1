// The first-order test at a final point over small problems whose optima
// are known by hand: bounds and rows holding the point with multipliers of
// the right sign, of the wrong sign, a slope left where a variable is free,
// derivative errors in a curved direction, a row given twice; and the
// message in the statements' units.
#include "optimisation/optimality.hpp"

#include "flowsheet/units/unit_codes.hpp"
#include "optimisation/imsl_optimizer.hpp"
#include "optimisation/user_units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace orv::optimisation {
namespace {

constexpr double kNone = 1.77e15;
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
constexpr double kEquality = -3.54e15;

struct Case {
    const char* what;
    std::vector<double> x, lower, upper;
    double f;
    std::vector<double> df, curvature;
    // Constraints: value, lower and upper bound, and the gradient.
    struct Row {
        double value, lower, upper;
        std::vector<double> gradient;
    };
    std::vector<Row> constraints;
    bool holds;
    double gain;  // expected, when it fails (NaN: not checked)
    int leaves_bound = 0;
    int leaves_row = -1;
    std::vector<double> df_error = {};  // bounds on the slopes' errors; empty: exact
};

struct Judged {
    OptimisationProblem problem;
    std::vector<ResidualRow> rows;
    FirstOrderPoint point;
    Optimality o;
};

std::unique_ptr<Judged> Judge(const Case& c, double tolerance = 1e-6) {
    auto j = std::make_unique<Judged>();
    OptimisationProblem& p = j->problem;
    const int n = static_cast<int>(c.x.size());
    p.n = n;
    p.m = static_cast<int>(c.constraints.size());
    for (int i = 0; i < n; ++i) {
        p.variables[i].lower = c.lower[i];
        p.variables[i].upper = c.upper[i];
        p.variables[i].increment = 0.01;
        p.variables[i].name = "x" + std::to_string(i + 1);
    }
    j->point.x = c.x;
    j->point.f = c.f;
    j->point.df = c.df;
    j->point.curvature = c.curvature;
    j->point.df_error = c.df_error;
    j->point.g.assign(p.m, 0.0);
    j->point.dg.assign(p.m * n, 0.0);
    for (int k = 0; k < p.m; ++k) {
        p.constraints[k].active = 1;
        p.constraints[k].name = "c" + std::to_string(k + 1);
        p.g_lower[k] = c.constraints[k].lower;
        p.g_upper[k] = c.constraints[k].upper;
        j->point.g[k] = c.constraints[k].value;
        for (int i = 0; i < n; ++i) j->point.dg[k * n + i] = c.constraints[k].gradient[i];
    }
    EXPECT_TRUE(j->point.Holds(n, p.m));
    j->rows = ResidualRows(p);
    const std::vector<double> tolerances(j->rows.size(), 1e-8);
    j->o = JudgeOptimality(p, j->rows, tolerances, j->point, tolerance);
    return j;
}

TEST(Optimality, TheGainLeftAlongTheProjectedGradientDecides) {
    const double nan = kUnknown;
    const std::vector<Case> cases = {
        // min x on [0, 1]: at its lower bound the multiplier is right; at
        // the upper bound wrong, and the whole range is to be had.
        {"slope onto the lower bound", {0}, {0}, {1}, 0, {1}, {0}, {}, true, 0},
        {"slope away from the upper bound", {1}, {0}, {1}, 0, {1}, {0}, {}, false, 1.0, +1},
        // Without curvature the slope counts over one increment only.
        {"slope away from the upper bound, no curvature", {1}, {0}, {1}, 0, {1}, {nan}, {}, false, 0.01, +1},
        // An interior minimum of 1e4 (x - 0.5)^2 missed by 1e-6: the
        // derivative 0.02 is worth 1e-8 with its curvature, inside the
        // tolerance 1e-6; without the curvature 0.02 over half an
        // increment's reach.
        {"curved interior point", {0.500001}, {0}, {1}, 0, {0.02}, {2e4}, {}, true, 0},
        {"the same without curvature", {0.500001}, {0}, {1}, 0, {0.02}, {nan}, {}, false, 2e-4},
        // A free variable still sloping: the gain runs to its bound.
        {"slope left on a free variable", {0.8, 1}, {0.5, 0}, {0.95, 1}, 100, {20, -50}, {0, 0}, {}, false,
         20 * 20 * 0.3 / 20},
        // A steep slope onto a bound a hair's breadth away is held there at
        // once; the path goes on along the other variable.
        {"steep slope onto a bound just ahead", {1 - 1e-7, 0.6}, {0, 0}, {1, 1}, 0, {-1e4, 20}, {0, 0}, {}, false,
         400 * 0.03 + 1e-3},
        // min -x1 - x2 with x1 + x2 <= 1: on the row the multiplier is
        // right; min x1 + x2 on the same row moves off it.
        {"row holding the point", {0.5, 0.5}, {0, 0}, {1, 1}, -1, {-1, -1}, {0, 0}, {{1, -kNone, 1, {1, 1}}}, true, 0},
        {"row with a multiplier of the wrong sign", {0.5, 0.5}, {0, 0}, {1, 1}, 1, {1, 1}, {0, 0},
         {{1, -kNone, 1, {1, 1}}}, false, std::nan(""), 0, 0},
        // A point that breaks a row is no optimum, whatever its slopes.
        {"broken row", {0.5}, {0}, {1}, 0, {0}, {0}, {{0.7, -kNone, 0.6, {1}}}, false, 0.0},
        // An inactive row stops the descent where it would be broken.
        {"inactive row ahead", {0.5}, {0}, {1}, 0, {-1}, {0}, {{0.5, -kNone, 0.6, {1}}}, false, 0.1},
        // One equality given twice: the multipliers are not unique, the
        // point is optimal all the same.
        {"equality given twice", {1, 2}, {-kNone, -kNone}, {kNone, kNone}, 5, {2, 4}, {2, 2},
         {{5, kEquality, 5, {1, 2}}, {5, kEquality, 5, {1, 2}}}, true, 0},
        // A corner held by two bounds and a row at once.
        {"degenerate corner", {1, 1}, {0, 0}, {1, 1}, -2, {-1, -1}, {0, 0}, {{2, -kNone, 2, {1, 1}}}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto j = Judge(c);
        EXPECT_EQ(j->o.holds, c.holds) << "gain " << j->o.gain << " tolerance " << j->o.tolerance;
        if (!c.holds) {
            if (!std::isnan(c.gain)) {
                EXPECT_NEAR(j->o.gain, c.gain, 1e-9 * std::max(1.0, c.gain));
            }
            EXPECT_EQ(j->o.leaves_bound, c.leaves_bound);
            EXPECT_EQ(j->o.leaves_row, c.leaves_row);
            EXPECT_FALSE(NotOptimalMessage(j->problem, j->rows, j->point, j->o).empty());
        }
    }
}

// min 1e4 (x - 0.5)^2 on [0, 1] at tolerance 1e-6 (T = 1e-6 at f = 0): a
// slope s gains s^2 / 4e4, so 0.2 gains T. The slopes' errors are counted:
// a point passes only where even the largest slope its error allows gains
// less than T, fails where even the smallest gains more, and is undecided
// between, naming the variable whose error hides the verdict.
TEST(Optimality, TheSlopesErrorsDecideBetweenPassFailAndUndecided) {
    struct ErrorCase {
        const char* what;
        double slope, error;
        bool holds, undecided;
    };
    const ErrorCase cases[] = {
        {"an optimum seen through noise", 0.05, 0.05, true, false},
        {"a point that still gains, its error notwithstanding", 0.5, 0.1, false, false},
        {"a slope that alone would pass, with an error that could hide a gain", 0.1, 0.2, false, true},
        {"the same slope known exactly", 0.1, 0.0, true, false},
    };
    for (const ErrorCase& e : cases) {
        SCOPED_TRACE(e.what);
        const Case c{e.what, {0.5 + e.slope / 2e4}, {0}, {1}, 0, {e.slope}, {2e4}, {}, e.holds, std::nan(""), 0, -1,
                     {e.error}};
        const auto j = Judge(c);
        EXPECT_EQ(j->o.holds, e.holds) << "gain " << j->o.gain << ", most " << j->o.most_gain;
        EXPECT_EQ(j->o.undecided, e.undecided);
        // A failing point's gain is the least its error allows.
        if (!e.holds && !e.undecided) {
            EXPECT_NEAR(j->o.gain, (e.slope - e.error) * (e.slope - e.error) / 4e4, 1e-12);
        }
        if (e.undecided) {
            EXPECT_EQ(j->o.least_accurate, 0);
        }
    }
}

TEST(Optimality, AFallWithNothingToStopItIsWithoutBound) {
    const Case c{"unbounded", {0}, {-kNone}, {kNone}, 0, {1}, {0}, {}, false, std::nan("")};
    const auto j = Judge(c);
    EXPECT_FALSE(j->o.holds);
    EXPECT_TRUE(std::isinf(j->o.gain));
    EXPECT_NE(NotOptimalMessage(j->problem, j->rows, j->point, j->o).find("an amount without bound"),
              std::string::npos);
}

// The message speaks the statements' units: a cooler temperature (solver
// value T / 283.15 K) at its upper bound 50 C whose objective per hour
// falls 100 per solver unit going down.
TEST(Optimality, TheMessageNamesTheVariableItsBoundAndTheGainInTheStatementsUnits) {
    Case c{"cooler", {(50 + 273.15) / 283.15}, {(20 + 273.15) / 283.15}, {(50 + 273.15) / 283.15}, -80000, {100},
           {kUnknown}, {}, false, std::nan("")};
    auto j = Judge(c);
    j->problem.variables[0].name = "After-cooler";
    j->problem.variables[0].code = flowsheet::free_code::kTemperature;
    j->problem.variables[0].scale = 1.0 / 283.15;
    j->problem.variables[0].increment = 0.01;
    j->o = JudgeOptimality(j->problem, j->rows, {}, j->point, 1e-8);
    ASSERT_FALSE(j->o.holds);
    // 100 per hour and solver unit is 2.4 kNOK/d per 283.15 K; one
    // increment is worth 100 x 0.01 per hour, 0.024 kNOK/d.
    EXPECT_EQ(NotOptimalMessage(j->problem, j->rows, j->point, j->o),
              "The optimisation did not reach an optimum: lowering After-cooler from its upper bound 50 C (0.00847607 "
              "kNOK/d per C) would lower the objective by 0.024 kNOK/d more, above its tolerance 1.92002e-05 kNOK/d");
}

// A free feed flow speaks the unit of its flow statement's basis, in the
// message and in the naming of a point: ton/h for WEIGHT, kmol/h for MOL
// (scaled by its typical value 10: the solver value 10.2828 is 102.828).
TEST(Optimality, AFreeFeedFlowSpeaksTheUnitOfItsBasis) {
    const struct {
        int basis;
        const char* unit;
    } bases[] = {{flowsheet::flow_basis::kWeight, "ton/h"}, {flowsheet::flow_basis::kMol, "kmol/h"}};
    for (const auto& b : bases) {
        SCOPED_TRACE(b.unit);
        Case c{"feed", {10.2828}, {8}, {12}, -85000, {-100}, {kUnknown}, {}, false, std::nan("")};
        auto j = Judge(c);
        SolverVariable& v = j->problem.variables[0];
        v.name = "Well";
        v.code = flowsheet::free_code::kFeedFlow;
        v.basis = b.basis;
        v.scale = 0.1;
        j->o = JudgeOptimality(j->problem, j->rows, {}, j->point, 1e-8);
        ASSERT_FALSE(j->o.holds);
        const std::string unit = b.unit;
        EXPECT_NE(NotOptimalMessage(j->problem, j->rows, j->point, j->o)
                      .find("raising Well from 102.828 " + unit + " (0.24 kNOK/d per " + unit + ")"),
                  std::string::npos)
            << NotOptimalMessage(j->problem, j->rows, j->point, j->o);
        EXPECT_EQ(PointInUserUnits(j->problem, j->point.x), "Well 102.828 " + unit);
    }
}

} // namespace
} // namespace orv::optimisation
