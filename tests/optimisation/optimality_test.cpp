// The first-order test at a final point over small problems whose optima
// are known by hand: bounds and rows holding the point with multipliers of
// the right sign, of the wrong sign, a slope left where a variable is free,
// derivative errors in a curved direction, a row given twice; and the
// message in the statements' units. Problems of Hock and Schittkowski with
// exact derivatives at their optima and along their curved equalities.
#include "optimisation/optimality.hpp"

#include "common/cformat.hpp"
#include "common/status_codes.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "optimisation/imsl_optimizer.hpp"
#include "optimisation/user_units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <span>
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
            // The loop's tolerance is advice only where a loop sets the
            // runs' accuracy.
            const std::string without_loop = NotOptimalMessage(j->problem, j->rows, j->point, j->o);
            EXPECT_EQ(without_loop.find("SetModelIteration"), std::string::npos) << without_loop;
            EXPECT_NE(without_loop.find("loosen the tolerance of SetOptimalIteration"), std::string::npos);
            EXPECT_NE(NotOptimalMessage(j->problem, j->rows, j->point, j->o, true)
                          .find("tighten the tolerance of SetModelIteration"),
                      std::string::npos);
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

// min -10 x1 - x2 with 10 x1 + 2 x2 <= 0 held at 0: along the row's tangent
// x1 rises by a fifth of what x2 falls, and x2's own slope pulls the other
// way. The row's gradient error in x1 (0.25 of 10) exceeds x1's share of
// the projected gradient: the failed test's move still keeps to the
// tangent, and gains at most what the plant's slopes give along it. Once
// the move was shrunk variable by variable: x2 fell alone, off the row,
// where the objective rises (a point 1 kNOK/d short of the export-limited
// optimum passed when the plant found no gain along it).
TEST(Optimality, ARowsGradientErrorLeavesTheDescentOnTheRowsTangent) {
    const Case c{"row", {0, 0}, {-1, -1}, {1, 1}, 0, {-10, -1}, {kUnknown, kUnknown}, {{0, -kNone, 0, {10, 2}}},
                 false, std::nan("")};
    auto j = Judge(c);
    j->point.dg_error = {0.25, 0};
    j->o = JudgeOptimality(j->problem, j->rows, std::vector<double>(j->rows.size(), 1e-8), j->point, 1e-6);
    ASSERT_FALSE(j->o.holds);
    EXPECT_FALSE(j->o.undecided);
    const std::vector<double>& s = j->o.step;
    ASSERT_EQ(s.size(), 2u);
    const double size = std::hypot(s[0], s[1]);
    EXPECT_GT(size, 0.0);
    EXPECT_NEAR(10 * s[0] + 2 * s[1], 0.0, 1e-12 * 10 * size);
    EXPECT_GT(j->o.gain, j->o.tolerance);
    EXPECT_LE(j->o.gain, -(-10 * s[0] - 1 * s[1]) * (1 + 1e-12));
}

// A better point along a descent (0.1, 0.1) from (0, 0), kept on the
// equality x1 - x2 (+ 10 x1^2 where it curves) = 0: found where the plant
// gains on the row; none, and every trial said to answer, where it loses
// there; none, and each trial said not to, where the plant cannot run or
// the row curves too far for two steps back onto it.
TEST(Optimality, TrialsAlongTheDescentOffTheirRowsOrNotRunTellNothing) {
    struct Plant {
        const char* what;
        double curved;      // the row's x1^2 coefficient
        double falls;       // the objective: -falls (x1 + x2)
        bool runs;
        bool found;
        int inconclusive;
    };
    const Plant plants[] = {
        {"gains along a straight row", 0, 1, true, true, 0},
        {"loses along a straight row", 0, -1, true, false, 0},
        {"gains, but the row curves away", 10, 1, true, false, 2},
        {"cannot run there", 0, 1, false, false, 2},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        const Case c{plant.what, {0, 0}, {-2, -2}, {2, 2}, 0, {-plant.falls, -plant.falls}, {0, 0},
                     {{0, kEquality, 0, {1, -1}}}, true, 0};
        const auto j = Judge(c);
        const PointValues evaluate = [&](std::span<const double> x, double& f, std::span<double> g) {
            if (!plant.runs) return status::kImpossibleOperation;
            f = -plant.falls * (x[0] + x[1]);
            g[0] = x[0] - x[1] + plant.curved * x[0] * x[0];
            return 0;
        };
        const std::vector<double> step = {0.1, 0.1};
        int inconclusive = -1;
        const std::vector<double> found = BetterPointAlong(
            j->problem, j->rows, std::vector<double>(j->rows.size(), 1e-8), j->point, step, 1e-6, evaluate,
            &inconclusive);
        EXPECT_EQ(!found.empty(), plant.found);
        EXPECT_EQ(inconclusive, plant.inconclusive);
    }
}

// A plant whose slope holds only near the point (a kink 0.002 along the
// descent 0.5, past which the objective rises steeply): the path's end and
// a quarter of it lose, a shorter move gains, and the move is bisected
// between it and the last that lost: the better point lies at the kink's
// near side (twelve runs narrow the bracket 0.0059 to 1.4e-6), not a
// cycle's crawl short of it.
TEST(Optimality, ABetterPointShortOfAKinkAlongTheDescentIsFound) {
    const Case c{"kink", {0}, {-2}, {2}, 0, {-1}, {0}, {}, false, std::nan("")};
    const auto j = Judge(c);
    const PointValues evaluate = [](std::span<const double> x, double& f, std::span<double>) {
        f = x[0] < 0.002 ? -x[0] : -0.002 + 100 * (x[0] - 0.002);
        return 0;
    };
    int inconclusive = -1;
    const std::vector<double> found =
        BetterPointAlong(j->problem, j->rows, {}, j->point, std::vector<double>{0.5}, 1e-6, evaluate, &inconclusive);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_GT(found[0], 0.002 - 1.5e-6);
    EXPECT_LT(found[0], 0.002);
    EXPECT_EQ(inconclusive, 0);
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


// --- problems of Hock and Schittkowski with exact derivatives ---------------

// A problem's values and exact derivatives at x: the objective's gradient
// and second derivatives along each variable, each constraint's value,
// gradient and second derivatives likewise (the test takes the diagonal of
// the Hessians, as difference quotients give it).
struct Derivatives {
    double f;
    std::vector<double> df, d2f;
    std::vector<double> g;
    std::vector<std::vector<double>> dg, d2g;
};
struct HockSchittkowski {
    const char* name;
    std::vector<double> optimum;      // Hock & Schittkowski (1981), "Test examples for nonlinear programming codes"
    std::vector<double> lower, upper;  // the problem's own bounds; kNone: none
    std::vector<std::pair<double, double>> rows;  // each constraint's lower and upper bound
    std::function<Derivatives(const std::vector<double>&)> at;
};

const std::vector<HockSchittkowski>& Problems() {
    static const std::vector<HockSchittkowski> problems = {
        // min -x1 s.t. x2 - x1^3 - x3^2 = 0, x1^2 - x2 - x4^2 = 0: f* = -1
        // at (1, 1, 0, 0); both equalities curved, the objective linear.
        {"HS39",
         {1, 1, 0, 0},
         {-kNone, -kNone, -kNone, -kNone},
         {kNone, kNone, kNone, kNone},
         {{kEquality, 0}, {kEquality, 0}},
         [](const std::vector<double>& x) {
             return Derivatives{-x[0],
                                {-1, 0, 0, 0},
                                {0, 0, 0, 0},
                                {x[1] - x[0] * x[0] * x[0] - x[2] * x[2], x[0] * x[0] - x[1] - x[3] * x[3]},
                                {{-3 * x[0] * x[0], 1, -2 * x[2], 0}, {2 * x[0], -1, 0, -2 * x[3]}},
                                {{-6 * x[0], 0, -2, 0}, {2, 0, 0, -2}}};
         }},
        // min -x1 x2 x3 x4 s.t. x1^3 + x2^2 = 1, x1^2 x4 - x3 = 0,
        // x4^2 - x2 = 0: f* = -0.25 at (2^-1/3, 2^-1/2, 2^-11/12, 2^-1/4);
        // the objective's second derivatives are all across.
        {"HS40",
         {std::pow(2.0, -1.0 / 3), std::pow(2.0, -0.5), std::pow(2.0, -11.0 / 12), std::pow(2.0, -0.25)},
         {-kNone, -kNone, -kNone, -kNone},
         {kNone, kNone, kNone, kNone},
         {{kEquality, 1}, {kEquality, 0}, {kEquality, 0}},
         [](const std::vector<double>& x) {
             return Derivatives{-x[0] * x[1] * x[2] * x[3],
                                {-x[1] * x[2] * x[3], -x[0] * x[2] * x[3], -x[0] * x[1] * x[3], -x[0] * x[1] * x[2]},
                                {0, 0, 0, 0},
                                {x[0] * x[0] * x[0] + x[1] * x[1], x[0] * x[0] * x[3] - x[2], x[3] * x[3] - x[1]},
                                {{3 * x[0] * x[0], 2 * x[1], 0, 0},
                                 {2 * x[0] * x[3], 0, -1, x[0] * x[0]},
                                 {0, -1, 0, 2 * x[3]}},
                                {{6 * x[0], 2, 0, 0}, {2 * x[3], 0, 0, 0}, {0, 0, 0, 2}}};
         }},
        // min x1 x4 (x1 + x2 + x3) + x3 s.t. x1 x2 x3 x4 >= 25,
        // x1^2 + x2^2 + x3^2 + x4^2 = 40, 1 <= x <= 5: f* = 17.0140173, x1 on
        // its lower bound, both constraints active.
        {"HS71",
         {1, 4.742999644, 3.821149979, 1.379408293},
         {1, 1, 1, 1},
         {5, 5, 5, 5},
         {{25, kNone}, {kEquality, 40}},
         [](const std::vector<double>& x) {
             const double s = x[0] + x[1] + x[2];
             return Derivatives{x[0] * x[3] * s + x[2],
                                {x[3] * s + x[0] * x[3], x[0] * x[3], x[0] * x[3] + 1, x[0] * s},
                                {2 * x[3], 0, 0, 0},
                                {x[0] * x[1] * x[2] * x[3], x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3]},
                                {{x[1] * x[2] * x[3], x[0] * x[2] * x[3], x[0] * x[1] * x[3], x[0] * x[1] * x[2]},
                                 {2 * x[0], 2 * x[1], 2 * x[2], 2 * x[3]}},
                                {{0, 0, 0, 0}, {2, 2, 2, 2}}};
         }},
        // min 9 - 8 x1 - 6 x2 - 4 x3 + 2 x1^2 + 2 x2^2 + x3^2 + 2 x1 x2 +
        // 2 x1 x3 s.t. x1 + x2 + 2 x3 <= 3, x >= 0: f* = 1/9 at (4/3, 7/9,
        // 4/9), the constraint active.
        {"HS35",
         {4.0 / 3, 7.0 / 9, 4.0 / 9},
         {0, 0, 0},
         {kNone, kNone, kNone},
         {{-kNone, 3}},
         [](const std::vector<double>& x) {
             return Derivatives{9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] +
                                    2 * x[0] * x[1] + 2 * x[0] * x[2],
                                {-8 + 4 * x[0] + 2 * x[1] + 2 * x[2], -6 + 4 * x[1] + 2 * x[0],
                                 -4 + 2 * x[2] + 2 * x[0]},
                                {4, 4, 2},
                                {x[0] + x[1] + 2 * x[2]},
                                {{1, 1, 2}},
                                {{0, 0, 0}}};
         }},
        // min 0.01 x1^2 + x2^2 - 100 s.t. 10 x1 - x2 >= 10, 2 <= x1 <= 50,
        // -50 <= x2 <= 50: f* = -99.96 at (2, 0), on x1's lower bound.
        {"HS21",
         {2, 0},
         {2, -50},
         {50, 50},
         {{10, kNone}},
         [](const std::vector<double>& x) {
             return Derivatives{0.01 * x[0] * x[0] + x[1] * x[1] - 100, {0.02 * x[0], 2 * x[1]}, {0.02, 2},
                                {10 * x[0] - x[1]}, {{10, -1}}, {{0, 0}}};
         }},
    };
    return problems;
}

// The problem at x, inside a box of +-box about the optimum where the
// problem has no bound of its own (kNone: none), judged at tolerance 1e-6.
std::unique_ptr<Judged> JudgeProblem(const HockSchittkowski& hs, const std::vector<double>& x, double box) {
    auto j = std::make_unique<Judged>();
    OptimisationProblem& p = j->problem;
    const int n = static_cast<int>(x.size());
    const Derivatives d = hs.at(x);
    p.n = n;
    p.m = static_cast<int>(hs.rows.size());
    for (int i = 0; i < n; ++i) {
        SolverVariable& v = p.variables[i];
        v.lower = hs.lower[i] == -kNone && box < kNone ? hs.optimum[i] - box : hs.lower[i];
        v.upper = hs.upper[i] == kNone && box < kNone ? hs.optimum[i] + box : hs.upper[i];
        v.increment = 0.01;
        v.name = "x" + std::to_string(i + 1);
    }
    FirstOrderPoint& point = j->point;
    point.x = x;
    point.f = d.f;
    point.df = d.df;
    point.curvature = d.d2f;
    point.g = d.g;
    for (int k = 0; k < p.m; ++k) {
        p.constraints[k].active = 1;
        p.constraints[k].name = "c" + std::to_string(k + 1);
        p.g_lower[k] = hs.rows[k].first;
        p.g_upper[k] = hs.rows[k].second;
        for (int i = 0; i < n; ++i) {
            point.dg.push_back(d.dg[k][i]);
            point.g_curvature.push_back(d.d2g[k][i]);
        }
    }
    EXPECT_TRUE(point.Holds(n, p.m));
    j->rows = ResidualRows(p);
    const std::vector<double> tolerances(j->rows.size(), 1e-7);
    j->o = JudgeOptimality(p, j->rows, tolerances, point, 1e-6);
    return j;
}

const std::vector<double> kBoxes = {10.0, 1e3, 1e6, kNone};

// Each optimum passes, whatever the size of the box about it, as the
// minimiser leaves it too (1e-9 off, its rows held within their
// tolerance). Once HS39 and HS40 failed there with a gain that grew with the
// box (the rows' curvature left out, the path ran on their tangents to the
// box).
TEST(Optimality, ProblemsWithExactDerivativesPassAtTheirOptimaInAnyBox) {
    for (const HockSchittkowski& hs : Problems()) {
        for (const double off : {0.0, 1e-9}) {
            std::vector<double> x = hs.optimum;
            for (std::size_t i = 0; i < x.size(); ++i) x[i] += (i % 2 == 0 ? off : -off) * static_cast<double>(i + 1);
            for (const double box : kBoxes) {
                SCOPED_TRACE(CFormat("%s %g off, in a box of %g", hs.name, off, box));
                const auto j = JudgeProblem(hs, x, box);
                EXPECT_TRUE(j->o.holds) << "gain " << j->o.gain << ", most " << j->o.most_gain << ": "
                                        << NotOptimalMessage(j->problem, j->rows, j->point, j->o);
            }
        }
    }
}

// Points on HS39's and HS40's curved equalities a distance t from the
// optimum: the gain the test finds is the gain along the curve (within the
// diagonal model's factor 2, HS40's objective curving across its
// variables), the same in every box; a point that gains less than the
// tolerance 1e-6 (1.25e-6 at HS40's f) passes.
TEST(Optimality, AlongCurvedEqualitiesTheGainIsTheCurvesWhateverTheBox) {
    struct Along {
        std::size_t problem;
        double t;
    };
    for (const Along a : {Along{0, 1e-4}, Along{0, 0.01}, Along{0, 0.1}, Along{1, 1e-4}, Along{1, 0.01}}) {
        const HockSchittkowski& hs = Problems()[a.problem];
        std::vector<double> x;
        double gain = 0;  // f(x) - f*
        if (a.problem == 0) {
            // x3 = t, x4 = 0, x1^2 - x1^3 = t^2 (Newton's method from 1).
            double x1 = 1;
            for (int k = 0; k < 60; ++k) x1 -= (x1 * x1 - x1 * x1 * x1 - a.t * a.t) / (2 * x1 - 3 * x1 * x1);
            x = {x1, x1 * x1 * x1 + a.t * a.t, a.t, 0};
            gain = 1 - x1;
        } else {
            const double x1 = hs.optimum[0] + a.t, x2 = std::sqrt(1 - x1 * x1 * x1), x4 = std::sqrt(x2);
            x = {x1, x2, x1 * x1 * x4, x4};
            gain = 0.25 - x[0] * x[1] * x[2] * x[3];
        }
        double first = std::nan("");
        for (const double box : kBoxes) {
            SCOPED_TRACE(CFormat("%s, t = %g, in a box of %g", hs.name, a.t, box));
            const auto j = JudgeProblem(hs, x, box);
            EXPECT_EQ(j->o.holds, gain < 1e-6) << "gain " << j->o.gain;
            EXPECT_GE(j->o.gain, gain * (1 - 1e-6));
            EXPECT_LE(j->o.gain, 2 * gain);
            if (std::isnan(first)) first = j->o.gain;
            EXPECT_DOUBLE_EQ(j->o.gain, first);
        }
    }
}


} // namespace
} // namespace orv::optimisation
