// An optimisation of the example plant ends "converged" only at the plant's
// optimum: the runs that once ended 0 short of it or beside it, through
// each driver and model mode they concern, against grid scans of
// simulations of the same plant. A run either reaches the grid's optimum
// (within 0.01 kNOK/d, or the loop's own accuracy where the objective is
// large) or ends with a negative code.
#include "optimise_fixture.hpp"
#include "support/three_variable_plant.hpp"

#include "common/cformat.hpp"
#include "common/status_codes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

using platform::Variant;

using Outcome = ExampleOutcome;

class Optimum : public OptimiseInProcess {
protected:
    static Outcome Run(const Replacements& replacements) { return RunExample(replacements); }

    // The best feasible objective of simulations over a grid: one axis per
    // line to replace, with the values it takes.
    struct Axis {
        std::string line;   // the example's line
        std::string form;   // its replacement, with %.10g for the value
        std::vector<double> values;
    };
    struct Grid {
        double best = HUGE_VAL;           // kNOK/d
        std::vector<double> at;           // the axes' values there
        double step = 0.0;                // largest change between neighbours
    };
    static Grid Scan(const Replacements& replacements, const std::vector<Axis>& axes) {
        Grid grid;
        // Every point, the last axis running fastest.
        std::size_t points = 1;
        for (const Axis& axis : axes) points *= axis.values.size();
        std::vector<double> f(points);
        for (std::size_t p = 0; p < points; ++p) {
            Replacements point = replacements;
            point.push_back(kSimulate);
            std::vector<double> at(axes.size());
            for (std::size_t a = axes.size(), rest = p; a-- > 0; rest /= axes[a].values.size()) {
                at[a] = axes[a].values[rest % axes[a].values.size()];
                point.emplace_back(axes[a].line, CFormat(axes[a].form.c_str(), at[a]));
            }
            const Outcome o = Run(point);
            EXPECT_EQ(o.status, 0) << o.printed;
            f[p] = o.f;
            if (o.feasible && o.f < grid.best) {
                grid.best = o.f;
                grid.at = at;
            }
        }
        // Between grid points the objective changes by at most the largest
        // change between neighbours along any axis.
        for (std::size_t a = 0, stride = points; a < axes.size(); ++a) {
            stride /= axes[a].values.size();
            for (std::size_t p = 0; p < points; ++p)
                if ((p / stride) % axes[a].values.size() + 1 < axes[a].values.size())
                    grid.step = std::max(grid.step, std::fabs(f[p + stride] - f[p]));
        }
        EXPECT_LT(grid.best, HUGE_VAL) << "no feasible point on the grid";
        return grid;
    }

    static std::vector<double> Range(double from, double to, double step) {
        std::vector<double> values;
        for (double v = from; v <= to + 1e-9 * std::fabs(step); v += step) values.push_back(v);
        return values;
    }
    static Axis Cooler(std::vector<double> values) {
        return {"SetCoolerControl(35)", "SetCoolerControl(%.10g)", values};
    }
    static Axis Splitter(std::vector<double> values) {
        return {"SetSplitterControl(ALFA,0.8)", "SetSplitterControl(ALFA,%.10g)", values};
    }

    // A converged run at the grid's optimum: not worse than the grid, and
    // not better than the grid's largest step; a run that did not converge
    // ends negative.
    static void ExpectOptimumOrNegative(const Outcome& o, const Grid& grid, double within) {
        if (o.status < 0) return;
        EXPECT_EQ(o.status, 0) << o.printed;
        EXPECT_TRUE(o.feasible) << o.printed;
        EXPECT_LE(o.f, grid.best + within) << "grid " << grid.best;
        EXPECT_GE(o.f, grid.best - std::max(within, grid.step)) << "grid " << grid.best;
    }

    // The example's own grid: after-cooler 20 to 50 C, splitter 0.5 to 0.95,
    // four points each (the finer scan of optimise_example_test.cpp finds
    // the same optimum, the corner 50 C, 0.5).
    static const Grid& ExampleGrid() {
        static const Grid grid = Scan({}, {Cooler({20, 30, 40, 50}), Splitter({0.5, 0.65, 0.8, 0.95})});
        return grid;
    }
};

// Nine starts inside the bounds, under both drivers and under the local
// and the reduced model (NPSOL mode on those two: the free feed below),
// against the example's grid.
struct Mode {
    const char* model;
    const char* optimiser;
};

class NineStarts : public Optimum, public ::testing::WithParamInterface<Mode> {};

TEST_P(NineStarts, ReachTheGridOptimumOrEndNegative) {
    const Mode mode = GetParam();
    const Grid& grid = ExampleGrid();
    EXPECT_EQ(grid.at, (std::vector<double>{50, 0.5}));
    int reached = 0;
    for (const double T : {25.0, 35.0, 45.0}) {
        for (const double alpha : {0.6, 0.75, 0.9}) {
            SCOPED_TRACE(CFormat("start %g C, %g", T, alpha));
            const Outcome o = Run(Joined(Settings(mode.model, mode.optimiser), At(T, alpha)));
            ExpectOptimumOrNegative(o, grid, 0.01);
            if (o.status == 0) ++reached;
        }
    }
    // All nine reach it as things stand; a start that could not would end
    // negative, never short with 0.
    EXPECT_EQ(reached, 9);
}

INSTANTIATE_TEST_SUITE_P(EveryDriverAndModelMode, NineStarts,
                         ::testing::Values(Mode{"COMPLETE", "FAST"}, Mode{"COMPLETE", "NPSOL"}, Mode{"LOCAL", "FAST"},
                                           Mode{"APPROXIMATE", "FAST"}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return std::string(info.param.model) + "_" + info.param.optimiser;
                         });

// The gas price scales the objective; the optimum stays on the corner that
// exports the most gas, which both drivers reach at every price, to the
// loop's accuracy of the objective (its tolerance 1e-10 leaves about 1e-8
// of the flows).
TEST_F(Optimum, BothDriversReachTheCornerAtEveryGasPrice) {
    for (const char* price : {"1.2", "12", "120", "1200"}) {
        const Replacements priced = {{"SetProductOptimise(Export-gas,GAS,1.2)",
                                      std::string("SetProductOptimise(Export-gas,GAS,") + price + ")"}};
        const Grid grid = Scan(priced, {Cooler({20, 35, 50}), Splitter({0.5, 0.725, 0.95})});
        EXPECT_EQ(grid.at, (std::vector<double>{50, 0.5}));
        for (const char* optimiser : {"FAST", "NPSOL"}) {
            SCOPED_TRACE(std::string(price) + " " + optimiser);
            const Outcome o = Run(Joined(priced, Settings("COMPLETE", optimiser)));
            ASSERT_EQ(o.status, 0) << o.printed;
            ExpectOptimumOrNegative(o, grid, 1e-8 * std::fabs(grid.best));
            EXPECT_NEAR(o.x[0], 50, 1e-3);
            EXPECT_NEAR(o.x[1], 0.5, 1e-6);
        }
    }
}

// The NPSOL mode's former ends: beside the corner from the start 35 C, 0.9;
// at the splitter's upper bound with the bounds 0.5 to 1 (the slope there
// points inside); each now at the corner.
TEST_F(Optimum, NpsolModeReachesTheCornerItStoppedShortOf) {
    const std::vector<Replacements> cases = {
        At(35, 0.9),
        {{"SetSplitterFree(0.5,0.95,0.1)", "SetSplitterFree(0.5,1,0.1)"}},
    };
    for (const Replacements& c : cases) {
        SCOPED_TRACE(c.front().second);
        const Outcome o = Run(Joined(c, Settings("COMPLETE", "NPSOL")));
        ASSERT_EQ(o.status, 0) << o.printed;
        ExpectOptimumOrNegative(o, ExampleGrid(), 0.01);
    }
}

// Without SetOptimalIteration (one pass a call, tolerance 1e-6) the
// pass-wise run once settled 2.09 kNOK/d short, where the objective still
// fell; it goes on to the corner over further calls.
TEST_F(Optimum, ThePassWiseRunGoesOnWhereItsIteratesSettledShort) {
    const Outcome o = Run({{"SetOptimalIteration(20,20,1e-8)", "// none"}});
    ExpectOptimumOrNegative(o, ExampleGrid(), 0.01);
    EXPECT_EQ(o.status, 0) << o.printed;
}

// An export-gas limit that holds the optimum (at most 60 t/h): both drivers
// reach the grid's optimum on it, between the after-cooler's grid points,
// under the rigorous and the local models. Under LOCAL both once ended
// -923 2.0 kNOK/d short: their first start on the response surfaces ends
// beyond the limit, and the limit curves from there (the splitter 0.89 at
// 26 C down to 0.5 at 42.25 C) further than a corrected surface follows.
// Both once ended 0 at 31 C, 0.854, 1.0 kNOK/d short: the limit's slope
// error there shrank the test's move off the limit, the splitter falling
// alone, and the plant, losing along that move, let the point stand.
TEST_F(Optimum, BothDriversReachTheOptimumOnAnExportLimit) {
    const Replacements limited = {
        {"SetFlowConstraint(Export-gas,UNBOUND,80)", "SetFlowConstraint(Export-gas,UNBOUND,60)"}};
    const Grid grid = Scan(limited, {Cooler(Range(41, 44, 0.5)), Splitter({0.5, 0.55})});
    for (const Mode mode : {Mode{"COMPLETE", "FAST"}, Mode{"COMPLETE", "NPSOL"}, Mode{"LOCAL", "FAST"},
                            Mode{"LOCAL", "NPSOL"}}) {
        SCOPED_TRACE(std::string(mode.model) + " " + mode.optimiser);
        const Outcome o = Run(Joined(limited, Settings(mode.model, mode.optimiser)));
        ASSERT_EQ(o.status, 0) << o.printed;
        ExpectOptimumOrNegative(o, grid, 1e-6);
        // On the splitter's lower bound, to the minimiser's last step: the
        // loop's tolerance leaves the slope along the bound a few 1e-6 of the
        // fraction to settle in, worth some 1e-8 kNOK/d.
        EXPECT_NEAR(o.x[1], 0.5, 1e-5);
    }
}

// The example's splitter free from 0.3: below about 0.304 the recycle valve
// would raise the pressure, and the objective falls all the way there, so
// the minimiser's trial steps towards 0.3 fail. Each is shortened, but no
// point past the edge runs: from the start 0.8 the run ends with the
// unit's own code and message once an evaluation beside the edge fails
// (a difference point of the derivatives), and from the start 0.3, which
// fails itself, at once; never "converged". From 0.8 the tables hold the
// best point that ran, which a simulation there gives (NPSOL mode once
// left them empty); from 0.3 they stay empty, and the run says so.
TEST_F(Optimum, ARunWhoseTrialStepsAllFailEndsWithTheUnitsCode) {
    const Replacements low = {{"SetSplitterFree(0.5,0.95,0.1)", "SetSplitterFree(0.3,0.95,0.1)"}};
    for (const double start : {0.8, 0.3}) {
        for (const char* optimiser : {"FAST", "NPSOL"}) {
            SCOPED_TRACE(CFormat("start %g, %s", start, optimiser));
            const Outcome o = Run(Joined(Joined(low, Settings("COMPLETE", optimiser)), At(50, start)));
            EXPECT_EQ(o.status, status::kImpossibleOperation) << o.printed;
            EXPECT_EQ(o.minimiser, status::minimiser::kStopped);
            // The object keeps the last failure, the unit's own words, as
            // why the run failed; the trial steps before it said the run
            // went on.
            const std::size_t last = o.printed.rfind("The evaluation at After-cooler");
            ASSERT_NE(last, std::string::npos) << o.printed;
            const std::string stops = o.printed.substr(last, o.printed.find('\n', last) - last);
            EXPECT_NE(stops.find(start == 0.8 ? "Valve Recycle-valve raises the pressure" : "Compressor K-100"),
                      std::string::npos)
                << stops;
            EXPECT_NE(o.reason.find(stops), std::string::npos) << o.reason;
            EXPECT_EQ(o.printed.find("That point was a trial step of the") != std::string::npos, start == 0.8)
                << o.printed;
            if (start == 0.3) {
                EXPECT_NE(o.reason.find("before any point of the optimisation had run: the tables stay empty"),
                          std::string::npos)
                    << o.reason;
                EXPECT_TRUE(std::isnan(o.f));
                continue;
            }
            EXPECT_NE(o.reason.find("could not be run (status -916); the tables hold the best point that ran, "
                                    "After-cooler 50 C, Gas-splitter"),
                      std::string::npos)
                << o.reason;
            ASSERT_EQ(o.x.size(), 2u);
            const Outcome there = Run(Joined(Joined(low, {kSimulate}), At(o.x[0], o.x[1])));
            ASSERT_EQ(there.status, 0) << there.printed;
            EXPECT_NEAR(o.f, there.f, 1e-8 * std::fabs(there.f));
            const Outcome started = Run(Joined(Joined(low, {kSimulate}), At(50, start)));
            EXPECT_LT(o.f, started.f - 1.0);
        }
    }
}

// The example's loop allowed 8 passes: a run from a neighbour's state
// converges within them, a run from a point far off does not, so the
// minimiser's trial steps towards the splitter's bound fail in time. The
// best point that ran (in the pass-wise driver a difference point) is run
// again for the tables from the failed run's state, which takes more
// passes than one run gives: it runs on where its loop stopped. The
// pass-wise driver once ended saying no point had run while its tables
// held that failed rerun.
TEST_F(Optimum, AnEndAfterAFailedLoopShowsTheBestPointThatRan) {
    const Replacements short_loop = {{"SetModelIteration(50,1e-10,Recycle)", "SetModelIteration(8,1e-10,Recycle)"},
                                     {"SetOptimalIteration(20,20,1e-8)", "SetOptimalIteration(200,20,1e-8)"}};
    for (const char* optimiser : {"FAST", "NPSOL"}) {
        SCOPED_TRACE(optimiser);
        const Outcome o = Run(Joined(short_loop, Settings("COMPLETE", optimiser)));
        EXPECT_EQ(o.status, status::kLoopNotConverged) << o.printed;
        EXPECT_NE(o.reason.find("could not be run (status -912); the tables hold the best point that ran, "
                                "After-cooler 50 C, Gas-splitter"),
                  std::string::npos)
            << o.reason;
        ASSERT_EQ(o.x.size(), 2u);
        const Outcome there = Run(Joined({kSimulate}, At(o.x[0], o.x[1])));
        ASSERT_EQ(there.status, 0) << there.printed;
        EXPECT_NEAR(o.f, there.f, 1e-8 * std::fabs(there.f));
        EXPECT_EQ(o.converged, 1);
        const Outcome started = Run({kSimulate});
        EXPECT_LT(o.f, started.f - 1.0);
    }
}

// A free feed flow in the section before the loop (80 to 120 t/h): every
// driver and model mode recalculates the feed at each point, so the tables
// are those of a simulation at the final point, and the optimum lies where
// the oil reaches its limit 40.5 t/h (feed 102.86 t/h), better than the
// feeds of a grid on the corner and within one of its steps.
TEST_F(Optimum, AFreeFeedIsRecalculatedInEveryDriverAndModelMode) {
    const Replacements free_feed = {{"MarkPreCalc()", "SetFeedFree(80,120,10)\nMarkPreCalc()"}};
    const Replacements corner = At(50, 0.5);
    const Axis feed = {"SetFeedFlowControl(WEIGHT,100)", "SetFeedFlowControl(WEIGHT,%.10g)", Range(100, 106, 1)};
    const Grid grid = Scan(Joined(free_feed, corner), {feed});
    for (const Mode mode : {Mode{"COMPLETE", "FAST"}, Mode{"COMPLETE", "NPSOL"}, Mode{"LOCAL", "FAST"},
                            Mode{"LOCAL", "NPSOL"}, Mode{"APPROXIMATE", "FAST"}, Mode{"APPROXIMATE", "NPSOL"}}) {
        SCOPED_TRACE(std::string(mode.model) + " " + mode.optimiser);
        const Outcome o = Run(Joined(free_feed, Settings(mode.model, mode.optimiser)));
        ASSERT_EQ(o.status, 0) << o.printed;
        ASSERT_EQ(o.x.size(), 3u);
        EXPECT_LE(o.f, grid.best);
        EXPECT_GE(o.f, grid.best - grid.step);
        EXPECT_NEAR(o.x[0], 102.86, 0.01);
        const Outcome there = Run(Joined({kSimulate, {feed.line, CFormat(feed.form.c_str(), o.x[0])}},
                                         At(o.x[1], o.x[2])));
        ASSERT_EQ(there.status, 0) << there.printed;
        EXPECT_NEAR(o.f, there.f, 1e-6 * std::fabs(there.f));
    }
}

// After-cooler 50 C and splitter 0.305 (the least fraction at which the
// recycle valve still lowers the pressure): from a simulation's start the
// loop needs more than its 50 passes, and the simulation's second run
// converges it; that run is the one judged and shown (the same plant as
// one run of 300 passes). Every evaluation that meets its pass limit gets
// the same second run, so the sensitivities and the six optimisations with
// the splitter free from 0.305 end there, at the grid's optimum. Once the
// simulation ended 0 with its report saying "Ikke konvergert" and the rest
// -912; under LOCAL the response surfaces refused the valve at the bound,
// where the plant holds, -916.
TEST_F(Optimum, ASlowLoopConvergesInEveryEvaluationAsInASimulation) {
    const Replacements box = {{"SetSplitterFree(0.5,0.95,0.1)", "SetSplitterFree(0.305,0.95,0.1)"}};
    const Replacements corner = Joined(box, At(50, 0.305));
    const Outcome simulation = Run(Joined(corner, {kSimulate}));
    ASSERT_EQ(simulation.status, 0) << simulation.printed;
    EXPECT_EQ(simulation.converged, 1);
    const Replacements passes = {{"SetModelIteration(50,1e-10,Recycle)", "SetModelIteration(300,1e-10,Recycle)"}};
    const Outcome one_run = Run(Joined(Joined(corner, passes), {kSimulate}));
    ASSERT_EQ(one_run.status, 0) << one_run.printed;
    EXPECT_NEAR(simulation.f, one_run.f, 1e-9 * std::fabs(one_run.f));
    const Outcome sensitivity =
        Run(Joined(corner, {{"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SENSITIVITY)"}}));
    EXPECT_EQ(sensitivity.status, 0) << sensitivity.printed;

    const Grid grid = Scan(box, {Cooler({20, 35, 50}), Splitter({0.305, 0.5, 0.725, 0.95})});
    EXPECT_EQ(grid.at, (std::vector<double>{50, 0.305}));
    for (const Mode mode : {Mode{"COMPLETE", "FAST"}, Mode{"COMPLETE", "NPSOL"}, Mode{"LOCAL", "FAST"},
                            Mode{"LOCAL", "NPSOL"}, Mode{"APPROXIMATE", "FAST"}, Mode{"APPROXIMATE", "NPSOL"}}) {
        SCOPED_TRACE(std::string(mode.model) + " " + mode.optimiser);
        const Outcome o = Run(Joined(box, Settings(mode.model, mode.optimiser)));
        ASSERT_EQ(o.status, 0) << o.printed;
        ExpectOptimumOrNegative(o, grid, 1e-6);
        EXPECT_NEAR(o.f, simulation.f, 1e-6);
    }
}

// Under LOCAL the response surfaces, fitted about another point, may fail
// where the plant does not; the plant's own run at the point then decides.
// With the cooler free from -200 to 500 C they once gave an objective that
// was not a number far from their fit (a unit handed a stream with a
// component at a share below 0 of its inlet); now a unit whose surface
// predicts a split no flash could give flashes rigorously there, and the
// run ends where a simulation gives its objective. With the
// splitter free down to 0 the plant's own run fails too, at a fraction
// where the plant has no answer (the recycle loop does not converge, or
// the compressor passes more than its curve gives at its speed): the run
// ends with that code, naming the point, and a simulation there fails
// alike; the minimiser stopped there, never "converged" (code 7). Trial
// steps along the first-order test's descent that fail say so and leave
// the run going. Once the first ended 0 with tables of NaN, then -904 at a
// point left unnamed.
TEST_F(Optimum, UnderLocalThePlantDecidesWhereTheResponseSurfacesFail) {
    const Replacements local = Settings("LOCAL", "FAST");
    const Outcome wide =
        Run(Joined(local, {{"SetCoolerFree(TEMPERATURE,20,50,10)", "SetCoolerFree(TEMPERATURE,-200,500,10)"}}));
    ASSERT_EQ(wide.status, 0) << wide.printed;
    EXPECT_EQ(wide.printed.find("-nan"), std::string::npos) << wide.printed;
    EXPECT_EQ(wide.printed.find("ier = "), std::string::npos) << wide.printed;
    const Outcome there = Run(Joined({kSimulate}, At(wide.x[0], wide.x[1])));
    ASSERT_EQ(there.status, 0) << there.printed;
    EXPECT_NEAR(wide.f, there.f, 1e-6 * std::fabs(there.f));

    const Outcome low = Run(Joined(local, {{"SetSplitterFree(0.5,0.95,0.1)", "SetSplitterFree(0,0.95,0.1)"}}));
    EXPECT_TRUE(low.status == status::kImpossibleOperation || low.status == status::kLoopNotConverged)
        << low.printed;
    EXPECT_EQ(low.minimiser, status::minimiser::kStopped);
    // The last evaluation that stopped is the run's; a trial before it says
    // the run went on.
    const std::regex stops(R"(The evaluation at After-cooler (\S+) C, Gas-splitter (\S+) stops: (.*)\.\n( That point)?)");
    std::smatch point, last;
    for (auto it = low.printed.cbegin(); std::regex_search(it, low.printed.cend(), point, stops); it = point[0].second)
        last = point;
    ASSERT_FALSE(last.empty()) << low.printed;
    EXPECT_FALSE(last[4].matched) << last[0];
    // The object keeps that line as why the run failed, for a client over
    // the bus, which does not see this output.
    EXPECT_NE(low.reason.find(last[0].str()), std::string::npos) << low.reason;
    const Outcome simulated = Run(Joined({kSimulate}, At(std::stod(last[1]), std::stod(last[2]))));
    EXPECT_EQ(simulated.status, low.status) << simulated.printed;
}

// --- an objective of order 1 with its optimum inside the bounds, on an
// equality and on a curved constraint ----------------------------------------

// The example with its prices a thousandth of the example's (an objective of
// about -2 kNOK/d, where the relative tolerance 1e-8 is 2e-8 kNOK/d) and two
// estimation terms that pull the after-cooler, free from 20 to 100 C, and
// the splitter inside their bounds: the free optimum lies near 77 C, 0.71.
// Its variants hold the export gas at 61.5 t/h (an equality the free
// optimum misses, at 61.26 t/h) and the oil at most 38 C (a constraint
// curved in both variables; 40.1 C at the free optimum).
const Replacements kOrderOne = {
    {"SetProductOptimise(Export-gas,GAS,1.2)", "SetProductOptimise(Export-gas,GAS,0.0012)"},
    {"SetFlowOptimise(Oil,MAX,3)",
     "SetFlowOptimise(Oil,MAX,0.003)\n"
     "SetFlowEqualise(WEIGHT,Export-gas,61,1)\n"
     "SetFlowEqualise(WEIGHT,Recycle-gas,25,0.1)"},
    {"SetCoolerFree(TEMPERATURE,20,50,10)", "SetCoolerFree(TEMPERATURE,20,100,10)"}};
constexpr double kLowT = 20, kHighT = 100, kLowAlpha = 0.5, kHighAlpha = 0.95;
constexpr std::size_t kExportFlow = 0, kOilTemperature = 3;  // constraint rows

class OrderOne : public Optimum {
protected:
    struct Reference {
        double f = HUGE_VAL;     // kNOK/d
        double T = 0, alpha = 0;
    };

    static Outcome Simulated(const Replacements& plant, double T, double alpha) {
        return Run(Joined(Joined(plant, {kSimulate}), At(T, alpha)));
    }

    // The free optimum without derivatives: the best of a 4 x 4 grid of
    // simulations, then Nelder and Mead's simplex over the box (scaled to
    // the unit square) until its values agree to 1e-9.
    static Reference FreeOptimum(const Replacements& plant) {
        const auto f = [&](const std::array<double, 2>& u) {
            if (u[0] < 0 || u[0] > 1 || u[1] < 0 || u[1] > 1) return HUGE_VAL;
            const Outcome o = Simulated(plant, kLowT + u[0] * (kHighT - kLowT),
                                        kLowAlpha + u[1] * (kHighAlpha - kLowAlpha));
            return o.status == 0 && o.feasible ? o.f : HUGE_VAL;
        };
        std::array<double, 2> start{};
        double best = HUGE_VAL;
        for (const double a : {0.125, 0.375, 0.625, 0.875})
            for (const double b : {0.125, 0.375, 0.625, 0.875})
                if (const double v = f({a, b}); v < best) best = v, start = {a, b};
        std::array<std::array<double, 2>, 3> p = {start, start, start};
        p[1][0] += 0.1;
        p[2][1] += 0.1;
        std::array<double, 3> v = {best, f(p[1]), f(p[2])};
        for (int it = 0; it < 300; ++it) {
            std::array<int, 3> o = {0, 1, 2};
            std::sort(o.begin(), o.end(), [&](int a, int b) { return v[a] < v[b]; });
            if (v[o[2]] - v[o[0]] < 1e-9 * std::fabs(v[o[0]])) break;
            const auto along = [&](double t) {
                std::array<double, 2> c{};
                for (int k = 0; k < 2; ++k) {
                    const double mid = 0.5 * (p[o[0]][k] + p[o[1]][k]);
                    c[k] = mid + t * (p[o[2]][k] - mid);
                }
                return c;
            };
            const auto take = [&](const std::array<double, 2>& c, double value) { p[o[2]] = c, v[o[2]] = value; };
            const std::array<double, 2> r = along(-1);
            const double fr = f(r);
            if (fr < v[o[0]]) {
                const std::array<double, 2> e = along(-2);
                const double fe = f(e);
                fe < fr ? take(e, fe) : take(r, fr);
            } else if (fr < v[o[1]]) {
                take(r, fr);
            } else {
                const std::array<double, 2> c = along(fr < v[o[2]] ? -0.5 : 0.5);
                const double fc = f(c);
                if (fc < std::min(fr, v[o[2]])) {
                    take(c, fc);
                } else {
                    for (const int k : {o[1], o[2]}) {
                        for (int d = 0; d < 2; ++d) p[k][d] = 0.5 * (p[k][d] + p[o[0]][d]);
                        v[k] = f(p[k]);
                    }
                }
            }
        }
        const int at = static_cast<int>(std::min_element(v.begin(), v.end()) - v.begin());
        return {v[at], kLowT + p[at][0] * (kHighT - kLowT), kLowAlpha + p[at][1] * (kHighAlpha - kLowAlpha)};
    }

    // The point on the curve where constraint row `row` equals `value` (which
    // rises with the after-cooler's temperature) at the splitter fraction
    // alpha: the temperature by regula falsi (Illinois) on simulations; none
    // (f HUGE_VAL) where the curve leaves the bounds or a simulation fails.
    static Reference OnCurve(const Replacements& plant, std::size_t row, double value, double alpha) {
        Reference r;
        r.alpha = alpha;
        double a = kLowT, b = kHighT;
        const auto offset = [&](const Outcome& o) {
            return o.status == 0 && o.g.size() > row ? o.g[row] - value : std::nan("");
        };
        double ga = offset(Simulated(plant, a, alpha)), gb = offset(Simulated(plant, b, alpha));
        if (!(ga * gb <= 0)) return r;  // not on the curve within the bounds
        int side = 0;
        for (int it = 0; it < 60; ++it) {
            const double T = (a * gb - b * ga) / (gb - ga);
            const Outcome o = Simulated(plant, T, alpha);
            const double g = offset(o);
            if (std::isnan(g)) return r;
            if (std::fabs(g) < 1e-7 * std::fabs(value) || b - a < 1e-9 * kHighT) {
                if (o.feasible) r.f = o.f, r.T = T;
                return r;
            }
            if (g * gb > 0) {
                b = T, gb = g;
                if (side == 1) ga *= 0.5;
                side = 1;
            } else {
                a = T, ga = g;
                if (side == -1) gb *= 0.5;
                side = -1;
            }
        }
        return r;
    }

    // The optimum on that curve: the fraction by a grid and then golden
    // sections.
    static Reference OptimumOnCurve(const Replacements& plant, std::size_t row, double value) {
        const auto on_curve = [&](double alpha) { return OnCurve(plant, row, value, alpha); };
        Reference best;
        const double spacing = 0.075;
        for (double alpha = kLowAlpha; alpha <= kHighAlpha + 1e-9; alpha += spacing)
            if (const Reference r = on_curve(alpha); r.f < best.f) best = r;
        const double phi = 0.5 * (std::sqrt(5.0) - 1);
        double a = std::max(kLowAlpha, best.alpha - spacing), b = std::min(kHighAlpha, best.alpha + spacing);
        Reference c = on_curve(b - phi * (b - a)), d = on_curve(a + phi * (b - a));
        while (b - a > 1e-3) {
            if (c.f < d.f) {
                b = d.alpha, d = c, c = on_curve(b - phi * (b - a));
            } else {
                a = c.alpha, c = d, d = on_curve(a + phi * (b - a));
            }
        }
        for (const Reference& r : {c, d})
            if (r.f < best.f) best = r;
        return best;
    }

    // Every driver and model mode from two starts ends 0 within 1e-4 of
    // the reference, feasible, where no feasible simulation a step away (1 C,
    // 0.01) is better by more than the run's tolerance; or it ends with
    // one of the optimiser's own negative codes. NPSOL mode leaves its
    // final derivatives in the table.
    static void ExpectEveryModeAt(const Replacements& plant, const Reference& reference) {
        ASSERT_LT(reference.f, HUGE_VAL);
        const double tolerance = 1e-8 * (1 + std::fabs(reference.f) * 1000 / 24) * 24 / 1000;  // kNOK/d
        for (const Mode mode : {Mode{"COMPLETE", "FAST"}, Mode{"COMPLETE", "NPSOL"}, Mode{"LOCAL", "FAST"},
                                Mode{"LOCAL", "NPSOL"}, Mode{"APPROXIMATE", "FAST"},
                                Mode{"APPROXIMATE", "NPSOL"}}) {
            for (const auto& [T, alpha] : {std::pair{25.0, 0.6}, std::pair{90.0, 0.9}}) {
                SCOPED_TRACE(CFormat("%s %s from %g C, %g", mode.model, mode.optimiser, T, alpha));
                const Outcome o = Run(Joined(Joined(plant, Settings(mode.model, mode.optimiser)), At(T, alpha)));
                if (o.status < 0) {
                    EXPECT_TRUE(o.status == status::kNoFeasiblePoint || o.status == status::kToleranceNotReached ||
                                o.status == status::kRunBudgetSpent || o.status == status::kOptimumUnconfirmed)
                        << o.status << o.printed;
                    continue;
                }
                ASSERT_EQ(o.status, 0) << o.printed;
                EXPECT_TRUE(o.feasible) << o.printed;
                EXPECT_NEAR(o.f, reference.f, 1e-4 * std::fabs(reference.f))
                    << "reference at " << reference.T << " C, " << reference.alpha;
                const double steps[2] = {1.0, 0.01};
                for (int i = 0; i < 2; ++i) {
                    for (const double sign : {-1.0, 1.0}) {
                        double at[2] = {o.x[0], o.x[1]};
                        at[i] += sign * steps[i];
                        if (at[0] < kLowT || at[0] > kHighT || at[1] < kLowAlpha || at[1] > kHighAlpha) continue;
                        const Outcome next = Simulated(plant, at[0], at[1]);
                        if (next.status == 0 && next.feasible) {
                            EXPECT_GE(next.f, o.f - tolerance) << "a step to " << at[0] << " C, " << at[1];
                        }
                    }
                }
                if (std::string(mode.optimiser) == "NPSOL") {
                    EXPECT_NE(o.derivatives[0][0], 0.0) << "the derivative table is empty";
                }
            }
        }
    }
};

TEST_F(OrderOne, EveryModeReachesTheOptimumInsideTheBounds) {
    const Reference reference = FreeOptimum(kOrderOne);
    EXPECT_GT(reference.T, kLowT + 1);
    EXPECT_LT(reference.T, kHighT - 1);
    EXPECT_GT(reference.alpha, kLowAlpha + 0.01);
    EXPECT_LT(reference.alpha, kHighAlpha - 0.01);
    ExpectEveryModeAt(kOrderOne, reference);
}

// Under APPROXIMATE from 90 C, 0.9 both drivers once ended 0 at 100 C,
// 0.785, 0.16 kNOK/d short: the trial points along the test's descent
// gained but could not be brought back onto the curved equality, and
// counted as the plant finding no gain.
TEST_F(OrderOne, EveryModeReachesTheOptimumAlongAnEquality) {
    const Replacements held =
        Joined(kOrderOne, {{"SetFlowConstraint(Export-gas,UNBOUND,80)", "SetFlowConstraint(Export-gas,61.5,61.5)"}});
    ExpectEveryModeAt(held, OptimumOnCurve(held, kExportFlow, 61.5));
}

TEST_F(OrderOne, EveryModeReachesTheOptimumOnACurvedConstraint) {
    const Replacements limited = Joined(
        kOrderOne, {{"SetFlowTemperatureConstraint(Oil,UNBOUND,60)", "SetFlowTemperatureConstraint(Oil,UNBOUND,38)"}});
    const Reference reference = OptimumOnCurve(limited, kOilTemperature, 38);
    // The free optimum breaks the limit: the constraint holds the optimum.
    EXPECT_GT(Simulated(limited, 77, 0.71).g[kOilTemperature], 39);
    ExpectEveryModeAt(limited, reference);
}

// The run's tolerance in kNOK/d at an objective f in kNOK/d: 1e-8 of
// 1 + |f| per hour.
double Tolerance(double f) { return 1e-8 * (1 + std::fabs(f) * 1000 / 24) * 24 / 1000; }

// Beside a phase boundary: the export gas's reference 60.7 t/h moves the
// free optimum to 66.46 C, 1.2 K above 65.28 C, where the cooled gas starts
// to condense water and the objective's slope to the after-cooler changes,
// within the after-cooler's first difference step (0.01 of its typical
// value 283.15 K, 2.83 K). Both drivers end 0 from nine starts, each within
// the run's tolerance of the optimum simulations find without derivatives.
// Once all eighteen ended -923 between 66.46 and 67.18 C: quotients across
// the dew point claimed moves along which the plant loses, and the
// minimiser settled where its own balanced.
TEST_F(OrderOne, BothDriversReachAnInteriorOptimumBesideAPhaseBoundaryFromNineStarts) {
    Replacements plant = kOrderOne;
    for (auto& [line, replacement] : plant) {
        const std::string::size_type at = replacement.find("Export-gas,61,1");
        if (at != std::string::npos) replacement.replace(at, 15, "Export-gas,60.7,1");
    }
    const Reference reference = FreeOptimum(plant);
    EXPECT_NEAR(reference.T, 66.46, 0.05);
    const double tolerance = Tolerance(reference.f);
    for (const char* optimiser : {"FAST", "NPSOL"}) {
        for (const double T : {25.0, 50.0, 90.0}) {
            for (const double alpha : {0.55, 0.7, 0.9}) {
                SCOPED_TRACE(CFormat("%s from %g C, %g", optimiser, T, alpha));
                const Outcome o = Run(Joined(Joined(plant, Settings("COMPLETE", optimiser)), At(T, alpha)));
                EXPECT_EQ(o.status, 0) << o.printed;
                EXPECT_TRUE(o.feasible);
                EXPECT_NEAR(o.f, reference.f, tolerance) << "reference at " << reference.T << " C, " << reference.alpha;
            }
        }
    }
}

// The optimum on the oil's 38 C limit lies at 66.67 C, 1.4 K above the same
// dew point. From three starts both drivers end 0 on the limit where no
// point along it a little to either side (the splitter 2e-4 and 1e-3 off,
// the after-cooler where the oil is at 38 C) is better by more than the
// tolerance. Once the start 35 C, 0.8 ended -923 at 66.676 C in both
// drivers and the others 0 at 66.679 C, 3.6e-7 kNOK/d (18 tolerances) short
// of the optimum along the limit.
TEST_F(OrderOne, BesideAPhaseBoundaryEveryStartEndsAtTheOptimumOnACurvedConstraint) {
    const Replacements limited = Joined(
        kOrderOne, {{"SetFlowTemperatureConstraint(Oil,UNBOUND,60)", "SetFlowTemperatureConstraint(Oil,UNBOUND,38)"}});
    for (const char* optimiser : {"FAST", "NPSOL"}) {
        for (const auto& [T, alpha] : {std::pair{35.0, 0.8}, std::pair{25.0, 0.6}, std::pair{90.0, 0.9}}) {
            SCOPED_TRACE(CFormat("%s from %g C, %g", optimiser, T, alpha));
            const Outcome o = Run(Joined(Joined(limited, Settings("COMPLETE", optimiser)), At(T, alpha)));
            ASSERT_EQ(o.status, 0) << o.printed;
            EXPECT_TRUE(o.feasible);
            EXPECT_NEAR(o.g[kOilTemperature], 38, 1e-4);
            for (const double d : {-1e-3, -2e-4, 2e-4, 1e-3}) {
                const Reference along = OnCurve(limited, kOilTemperature, 38, o.x[1] + d);
                ASSERT_LT(along.f, HUGE_VAL) << "splitter " << o.x[1] + d;
                EXPECT_GE(along.f, o.f - Tolerance(o.f)) << "at " << along.T << " C, " << along.alpha;
            }
        }
    }
}

// With the splitter free from 0.3 the first step of both drivers from
// 35 C, 0.8 reaches for the bound, where the plant cannot run (the recycle
// valve would raise the pressure below about 0.304). Such a trial step is
// shortened and the run goes on to the optimum inside the bounds (once both
// ended -916 there); no feasible simulation a step away is better.
TEST_F(OrderOne, BothDriversShortenATrialStepThePlantCannotRun) {
    const Replacements low = Joined(kOrderOne, {{"SetSplitterFree(0.5,0.95,0.1)", "SetSplitterFree(0.3,0.95,0.1)"}});
    for (const char* optimiser : {"FAST", "NPSOL"}) {
        SCOPED_TRACE(optimiser);
        const Outcome o = Run(Joined(low, Settings("COMPLETE", optimiser)));
        ASSERT_EQ(o.status, 0) << o.printed;
        EXPECT_TRUE(o.feasible) << o.printed;
        EXPECT_NE(o.printed.find("That point was a trial step of the"), std::string::npos) << o.printed;
        EXPECT_GT(o.x[1], 0.6);
        const Outcome there = Simulated(low, o.x[0], o.x[1]);
        ASSERT_EQ(there.status, 0) << there.printed;
        EXPECT_NEAR(o.f, there.f, 1e-8 * std::fabs(there.f));
        for (const auto& [dT, dalpha] : std::vector<std::pair<double, double>>{{-1, 0}, {1, 0}, {0, -0.01}, {0, 0.01}}) {
            const Outcome near = Simulated(low, o.x[0] + dT, o.x[1] + dalpha);
            ASSERT_EQ(near.status, 0) << near.printed;
            EXPECT_GE(near.f, o.f) << CFormat("at %g C, %g", o.x[0] + dT, o.x[1] + dalpha);
        }
    }
}

// A ridge: with the feed free as well (80-120 t/h) and the estimation
// terms on the oil and the export gas, the after-cooler and the splitter
// trade against each other along a valley whose floor barely falls. Under
// the local models a point judged at once after each failed test (a step
// along the plant's own descent, each variable on its own curvature)
// zig-zagged across it, each step gaining less, and from 60 C, 0.6 and
// 90 t/h both drivers ended -923 5e-5 short of the optimum that the
// rigorous model reaches. Now such a point that fails again has the
// minimiser start there on a new local model, which follows the valley.
TEST_F(OrderOne, LocalModelsFollowAValleyOfThreeVariables) {
    const Replacements valley = orv::test::kThreeVariablePlant;
    const Replacements start = Joined(At(60, 0.6), {{"SetFeedFlowControl(WEIGHT,100)", "SetFeedFlowControl(WEIGHT,90)"}});
    const Outcome rigorous = Run(Joined(Joined(valley, Settings("COMPLETE", "FAST")), start));
    ASSERT_EQ(rigorous.status, 0) << rigorous.printed;
    const double tolerance = 1e-8 * (1 + std::fabs(rigorous.f) * 1000 / 24) * 24 / 1000;  // kNOK/d
    for (const char* optimiser : {"FAST", "NPSOL"}) {
        SCOPED_TRACE(optimiser);
        const Outcome o = Run(Joined(Joined(valley, Settings("LOCAL", optimiser)), start));
        ASSERT_EQ(o.status, 0) << o.printed;
        ASSERT_EQ(o.x.size(), 3u);
        EXPECT_TRUE(o.feasible);
        EXPECT_NEAR(o.f, rigorous.f, 1e-4 * std::fabs(rigorous.f));
        // No simulation a step away in any variable is better.
        const double steps[3] = {0.5, 1.0, 0.01};
        const double lower[3] = {80, 20, 0.5}, upper[3] = {120, 100, 0.95};
        for (int i = 0; i < 3; ++i) {
            for (const double sign : {-1.0, 1.0}) {
                double at[3] = {o.x[0], o.x[1], o.x[2]};
                at[i] += sign * steps[i];
                if (at[i] < lower[i] || at[i] > upper[i]) continue;
                const Replacements there = {
                    kSimulate, {"SetFeedFlowControl(WEIGHT,100)", CFormat("SetFeedFlowControl(WEIGHT,%.10g)", at[0])}};
                const Outcome next = Run(Joined(Joined(valley, there), At(at[1], at[2])));
                if (next.status == 0 && next.feasible) {
                    EXPECT_GE(next.f, o.f - tolerance) << "variable " << i << ", step " << sign * steps[i];
                }
            }
        }
    }
}

// An equality no point within the bounds meets (export gas 75 t/h, the
// most being about 64) ends -920 under both drivers.
TEST_F(OrderOne, AnEqualityNoPointMeetsEndsInfeasible) {
    const Replacements held =
        Joined(kOrderOne, {{"SetFlowConstraint(Export-gas,UNBOUND,80)", "SetFlowConstraint(Export-gas,75,75)"}});
    for (const char* optimiser : {"FAST", "NPSOL"}) {
        SCOPED_TRACE(optimiser);
        const Outcome o = Run(Joined(held, Settings("COMPLETE", optimiser)));
        EXPECT_EQ(o.status, status::kNoFeasiblePoint) << o.printed;
    }
}

// Runs too coarse for the tolerance (the loop to 1e-4, the objective asked
// to 1e-12): neither the derivatives nor a simulated move can confirm a
// point, and no driver ends 0. Once the runs ended 0 at 80.25 C, 3e-4 short
// of the optimum, where a move simulated inside the loop's noise stood for
// a verdict. With the loop to 1e-5 the pass-wise driver names the slope it
// cannot trust near the optimum (at 1e-4 its first test, 3 K from there,
// once did so on a slope the after-cooler's step of 2.83 K left too small;
// checked over halved steps the slope is known, and the run goes on to
// spend its budget near the optimum), and advises the loop's tolerance.
TEST_F(OrderOne, RunsTooCoarseForTheToleranceConfirmNoOptimum) {
    const auto coarse = [](const char* loop) {
        return Joined(kOrderOne, {{"SetModelIteration(50,1e-10,Recycle)",
                                   std::string("SetModelIteration(50,") + loop + ",Recycle)"},
                                  {"SetOptimalIteration(20,20,1e-8)", "SetOptimalIteration(20,20,1e-12)"}});
    };
    for (const Mode mode : {Mode{"COMPLETE", "FAST"}, Mode{"COMPLETE", "NPSOL"}, Mode{"LOCAL", "FAST"},
                            Mode{"LOCAL", "NPSOL"}}) {
        SCOPED_TRACE(std::string(mode.model) + " " + mode.optimiser);
        const Outcome o = Run(Joined(Joined(coarse("1e-4"), Settings(mode.model, mode.optimiser)), At(25, 0.6)));
        EXPECT_TRUE(o.status == status::kToleranceNotReached || o.status == status::kOptimumUnconfirmed ||
                    o.status == status::kRunBudgetSpent)
            << o.status << o.printed;
    }
    const Outcome o = Run(Joined(Joined(coarse("1e-5"), Settings("COMPLETE", "FAST")), At(25, 0.6)));
    EXPECT_EQ(o.status, status::kOptimumUnconfirmed) << o.printed;
    EXPECT_NE(o.printed.find("cannot confirm an optimum: the objective's slope to After-cooler"), std::string::npos)
        << o.printed;
    // The plant's recycle loop sets its runs' accuracy: its tolerance is
    // advice that applies here.
    EXPECT_NE(o.printed.find("tighten the tolerance of SetModelIteration"), std::string::npos) << o.printed;
}

// Sensitivities at the example's point with the oil valve after the loop
// free too: each derivative of the after-cooler and the splitter (the
// objective per hour, the constraints in their units) within 0.5 % of
// central differences of simulations; the oil valve's exactly 0 on the rows
// before it (the export gas, the recycle pressure), where loop noise once
// showed, and on its own outlet's temperature what simulations give.
TEST_F(Optimum, SensitivitiesAgreeWithCentralDifferencesAndAreZeroWhereAVariableCannotAct) {
    const auto valve = [](double p) {
        return std::pair<std::string, std::string>{
            "SetValveControl(5)", CFormat("SetValveControl(%.10g)\nSetValveFree(PRESSURE,3,10,1)", p)};
    };
    const Outcome table = Run({valve(5), {"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SENSITIVITY)"}});
    ASSERT_EQ(table.status, 0) << table.printed;
    ASSERT_EQ(table.derivatives.size(), 3u);
    const auto simulated = [&](double T, double alpha, double p) {
        return Run(Joined({valve(p), kSimulate}, At(T, alpha)));
    };
    const double point[3] = {35, 0.8, 5}, steps[3] = {0.1, 0.001, 0.05};
    for (std::size_t i = 0; i < 3; ++i) {
        double minus[3] = {point[0], point[1], point[2]}, plus[3] = {point[0], point[1], point[2]};
        minus[i] -= steps[i];
        plus[i] += steps[i];
        const Outcome a = simulated(minus[0], minus[1], minus[2]), b = simulated(plus[0], plus[1], plus[2]);
        ASSERT_EQ(a.status, 0) << a.printed;
        ASSERT_EQ(b.status, 0) << b.printed;
        std::vector<double> central = {(b.f - a.f) / (2 * steps[i]) * 1000 / 24};  // kNOK/d to per hour
        for (std::size_t k = 0; k < a.g.size(); ++k) central.push_back((b.g[k] - a.g[k]) / (2 * steps[i]));
        ASSERT_EQ(table.derivatives[i].size(), central.size());
        for (std::size_t k = 0; k < central.size(); ++k) {
            SCOPED_TRACE(CFormat("variable %zu, column %zu", i, k));
            EXPECT_NEAR(table.derivatives[i][k], central[k], 5e-3 * std::fabs(central[k]) + 1e-9);
        }
    }
    EXPECT_EQ(table.derivatives[2][1], 0.0);  // the export gas
    EXPECT_EQ(table.derivatives[2][3], 0.0);  // the recycle pressure
    EXPECT_NE(table.derivatives[2][4], 0.0);  // the oil's temperature
}


// A variable that does not move the objective: the recycle valve let down
// to more than the feed's 30 bar, where the mixer takes the feed's
// pressure, at the example's prices and a thousand times them. Its slope
// is 0 (central differences of simulations give 0 but for the loop's
// noise), settled once
// it lies within what changes the objective by its tolerance over the
// variable's increment; a sensitivity run once measured that tolerance
// against an objective of 0 before its own run, so no quotient settled and
// the run ended -935 saying the plant bends sharply there.
TEST_F(Optimum, ASensitivityThatCannotMoveTheObjectiveIsZeroWithinItsTolerance) {
    for (const char* price : {"1.2", "1200"}) {
        SCOPED_TRACE(price);
        const auto valve = [&](double p_bar) {
            return Replacements{
                {"SetValveControl(30)", CFormat("SetValveControl(%g)\nSetValveFree(PRESSURE,20,40,30)", p_bar)},
                {"SetProductOptimise(Export-gas,GAS,1.2)", CFormat("SetProductOptimise(Export-gas,GAS,%s)", price)}};
        };
        const Outcome table =
            Run(Joined(valve(35), {{"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SENSITIVITY)"}}));
        ASSERT_EQ(table.status, 0) << table.printed;
        ASSERT_EQ(table.derivatives.size(), 3u);
        const Outcome a = Run(Joined(valve(34.9), {kSimulate}));
        const Outcome b = Run(Joined(valve(35.1), {kSimulate}));
        ASSERT_EQ(a.status, 0) << a.printed;
        ASSERT_EQ(b.status, 0) << b.printed;
        // The objective's tolerance per hour over the increment (0.01 of
        // the typical 30 bar); the simulations differ by the loop's noise.
        const double allowed = 1e-8 * (1.0 + std::fabs(table.f) * 1000 / 24) / 0.3;
        const double central = (b.f - a.f) / 0.2 * 1000 / 24;
        EXPECT_LE(std::fabs(central), allowed / 100);
        EXPECT_NEAR(table.derivatives[2][0], central, allowed);
        EXPECT_NEAR(table.derivatives[2][3], 1.0, 5e-3);  // the recycle's pressure, the valve's outlet
    }
}

// A sensitivity on a temperature with a large price: the example's prices a
// thousand times, the after-cooler free up to 100 C. At 67 C the first step
// of its quotient (the increment 0.01 of its typical value 283.15 K, so
// 2.83 K) reaches below 65.285 C, where the cooled gas starts to condense
// water and the objective's slope to the cooler changes from about -10060
// to -30000 per hour per K. Every derivative lies within 0.5 % of central
// differences of simulations over a step on the point's side (0.05 K,
// 0.001); the quotient over +-2.83 K read -14054 at code 0. At 65.3 C, 0.015 K
// from that point, the steps straddle the kink down to 0.044 K (where the
// run once ended -935): the two sides' slopes show it, and the steps are
// halved on to the point's side, where the slope agrees with central
// differences of simulations over 65.295-65.305 C.
TEST_F(Optimum, ASensitivityBesideAPhaseBoundaryIsRightOrSaidToBeUnsettled) {
    const Replacements priced = {
        {"SetProductOptimise(Export-gas,GAS,1.2)", "SetProductOptimise(Export-gas,GAS,1200)"},
        {"SetFlowOptimise(Oil,MAX,3)", "SetFlowOptimise(Oil,MAX,3000)"},
        {"SetCoolerFree(TEMPERATURE,20,50,10)", "SetCoolerFree(TEMPERATURE,20,100,10)"}};
    const Replacements sensitivity =
        Joined(priced, {{"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SENSITIVITY)"}});
    const Outcome table = Run(Joined(sensitivity, At(67, 0.8)));
    ASSERT_EQ(table.status, 0) << table.printed;
    ASSERT_EQ(table.derivatives.size(), 2u);
    const double point[2] = {67, 0.8}, steps[2] = {0.05, 0.001};
    for (std::size_t i = 0; i < 2; ++i) {
        double minus[2] = {point[0], point[1]}, plus[2] = {point[0], point[1]};
        minus[i] -= steps[i];
        plus[i] += steps[i];
        const Outcome a = Run(Joined(Joined(priced, {kSimulate}), At(minus[0], minus[1])));
        const Outcome b = Run(Joined(Joined(priced, {kSimulate}), At(plus[0], plus[1])));
        ASSERT_EQ(a.status, 0) << a.printed;
        ASSERT_EQ(b.status, 0) << b.printed;
        std::vector<double> central = {(b.f - a.f) / (2 * steps[i]) * 1000 / 24};  // kNOK/d to per hour
        for (std::size_t k = 0; k < a.g.size(); ++k) central.push_back((b.g[k] - a.g[k]) / (2 * steps[i]));
        for (std::size_t k = 0; k < central.size(); ++k) {
            SCOPED_TRACE(CFormat("variable %zu, column %zu", i, k));
            EXPECT_NEAR(table.derivatives[i][k], central[k], 5e-3 * std::fabs(central[k]) + 1e-9);
        }
    }

    const Outcome beside = Run(Joined(sensitivity, At(65.3, 0.8)));
    ASSERT_EQ(beside.status, 0) << beside.printed;
    EXPECT_NEAR(beside.x[0], 65.3, 1e-4);
    const Outcome a = Run(Joined(Joined(priced, {kSimulate}), At(65.295, 0.8)));
    const Outcome b = Run(Joined(Joined(priced, {kSimulate}), At(65.305, 0.8)));
    ASSERT_EQ(a.status, 0) << a.printed;
    ASSERT_EQ(b.status, 0) << b.printed;
    const double step = static_cast<double>(65.305f) - static_cast<double>(65.295f);
    const double central = (b.f - a.f) / step * 1000 / 24;
    EXPECT_NEAR(beside.derivatives[0][0], central, 5e-3 * std::fabs(central));
}

} // namespace
} // namespace orv::server::test
