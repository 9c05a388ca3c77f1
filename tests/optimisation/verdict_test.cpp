// Problems without an answer through each optimiser driver: the pass-wise
// driver over the evaluations (kind 1) and over the reduced quadratic model
// fitted to them (kind 4), and the whole-run driver. Each ends, without
// hanging, with its own status, minimiser pair and message, the message in
// the statements' units; a start outside the bounds is clamped before the
// first evaluation.
#include "optimisation/verdict.hpp"

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "optimisation/imsl_optimizer.hpp"
#include "optimisation/npsol_driver.hpp"
#include "optimisation/reduced_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv::optimisation {
namespace {

constexpr double kNone = 1.77e15;
constexpr double kTypical_K = 283.15;  // the cooler's typical value: x = T / 283.15 K

// A cooler temperature (free, C) moving an oil flow between 39.4 and
// 41.11 t/h; the oil priced at 3 per ton.
double OilFlow(double T_C) { return 39.4 + 0.057 * (T_C - 20.0); }

struct Plant {
    double lower_C = 20, upper_C = 50, start_C = 35;
    bool bounded = true;
    bool has_oil_constraint = true;
    double oil_lower = -kNone, oil_upper = kNone;
    // The objective of T (C); NaN past a temperature, for the bad ones.
    std::function<double(double)> objective = [](double T) { return -3.0 * OilFlow(T); };
    std::function<double(double)> oil = OilFlow;
};

std::unique_ptr<OptimisationProblem> MakeProblem(const Plant& plant) {
    auto p = std::make_unique<OptimisationProblem>();
    p->n = 1;
    SolverVariable& v = p->variables[0];
    v.name = "After-cooler";
    v.code = flowsheet::free_code::kTemperature;
    v.scale = 1.0 / kTypical_K;
    v.lower = plant.bounded ? (plant.lower_C + 273.15) * v.scale : -kNone;
    v.upper = plant.bounded ? (plant.upper_C + 273.15) * v.scale : kNone;
    v.x0 = (plant.start_C + 273.15) * v.scale;
    v.increment = 0.001;
    p->x[0] = v.x0;
    if (plant.has_oil_constraint) {
        p->m = 1;
        p->constraints[0].name = "FlowOil";
        p->constraints[0].code = flowsheet::constraint_code::kFlow;
        p->g_lower[0] = plant.oil_lower;
        p->g_upper[0] = plant.oil_upper;
    }
    p->accuracy = 1e-8;
    p->optimal_second = 20;
    ++p->generation;
    return p;
}

class PlantEvaluator final : public PointEvaluator {
public:
    explicit PlantEvaluator(Plant plant) : plant_(std::move(plant)) {}
    int Evaluate(int, std::span<const double> x, OptimisationProblem& problem) override {
        const double T_C = x[0] * kTypical_K - 273.15;
        points.push_back(T_C);
        for (int i = 0; i < problem.n; ++i) problem.x[i] = x[i];
        problem.f = plant_.objective(T_C);
        if (problem.m > 0) problem.g[0] = plant_.oil(T_C);
        return 0;
    }
    std::vector<double> points;  // C

private:
    Plant plant_;
};

struct Outcome {
    int status = 0;       // the failed evaluation's, or the verdict's
    int code = 0;
    std::string printed;  // what the run printed, and the verdict's message
};

Outcome PassWise(OptimisationProblem& p, PointEvaluator& evaluator, int kind) {
    Outcome o;
    testing::internal::CaptureStdout();
    try {
        ImslOptimizer driver;
        driver.Initialise(kind, 1, 3, flowsheet::derivation_mode::kTwoSide, p, evaluator);
        int passes = 0;
        std::array<int, 2> error{};
        while (!driver.Finished() && o.status >= 0 && passes++ < 600) driver.Iterate(o.status, error);
        EXPECT_TRUE(driver.Finished() || o.status < 0) << "still running after 600 passes";
        driver.Finish(o.status);
        if (o.status >= 0) {
            const OptimisationVerdict v = driver.Verdict();
            o = {v.status, v.code, v.message};
        }
    } catch (const FatalError& e) {
        o.status = e.code();
    }
    o.printed = testing::internal::GetCapturedStdout() + o.printed;
    return o;
}

Outcome WholeRun(OptimisationProblem& p, PointEvaluator& evaluator, int kind) {
    Outcome o;
    testing::internal::CaptureStdout();
    try {
        NpsolDriver driver;
        driver.Solve(kind, p, evaluator);
        const OptimisationVerdict v = driver.Verdict(p);
        o = {v.status, v.code, v.message};
    } catch (const FatalError& e) {
        o.status = e.code();
    }
    o.printed = testing::internal::GetCapturedStdout() + o.printed;
    return o;
}

// The reduced model fitted to the plant's evaluations, then the pass-wise
// driver over it.
Outcome PassWiseOnTheReducedModel(OptimisationProblem& p, PointEvaluator& evaluator) {
    ReModel model;
    try {
        testing::internal::CaptureStdout();
        model.Build(p, evaluator);
        testing::internal::GetCapturedStdout();
    } catch (const FatalError& e) {
        return {e.code(), 0, testing::internal::GetCapturedStdout() + e.what()};
    }
    ReducedModelEvaluator reduced(model, &evaluator);
    return PassWise(p, reduced, kReducedModelKind);
}

TEST(Verdict, BadProblemsEndWithTheirOwnCodeThroughEachDriver) {
    const double nan = std::nan("");
    struct Expected {
        int status;
        int code;
        const char* says;
    };
    struct Case {
        const char* what;
        Plant plant;
        Expected pass_wise, reduced, whole_run;
    };
    Plant above;
    above.oil_upper = 30;
    Plant below;
    below.oil_lower = 45;
    Plant unbounded;
    unbounded.bounded = false;
    unbounded.has_oil_constraint = false;
    unbounded.objective = [](double T) { return -T; };
    Plant nan_objective;
    nan_objective.objective = [nan](double T) { return T > 40 ? nan : -T; };
    Plant nan_row;
    nan_row.oil_upper = 100;
    nan_row.oil = [nan](double T) { return T > 40 ? nan : OilFlow(T); };
    nan_row.objective = [](double T) { return -T; };
    const char* above_says = "No feasible point found: FlowOil flow 39.4 ton/h against its upper bound 30 ton/h";
    const char* below_says = "No feasible point found: FlowOil flow 41.11 ton/h against its lower bound 45 ton/h";
    const std::vector<Case> cases = {
        {"oil at most 30 ton/h", above, {-920, 8, above_says}, {-920, 8, above_says}, {-920, 8, above_says}},
        {"oil at least 45 ton/h", below, {-920, 8, below_says}, {-920, 8, below_says}, {-920, 8, below_says}},
        {"unbounded", unbounded, {-921, 9, "ubegrenset"}, {-911, 0, "After-cooler has no lower bound"},
         {-921, 9, "ubegrenset"}},
        // The whole-run driver's evaluation finds the value first (-904).
        {"objective not a number", nan_objective, {-922, 10, "objektfunksjonen er nan"},
         {-922, 10, "objektfunksjonen er nan"}, {-904, 0, "The objective function is not a number"}},
        {"constraint not a number", nan_row, {-922, 10, "rad 1 er nan"}, {-922, 10, "rad 1 er nan"},
         {-904, 0, "The constraint FlowOil is not a number"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto check = [](const char* driver, const Outcome& o, const Expected& e) {
            SCOPED_TRACE(driver);
            EXPECT_EQ(o.status, e.status) << o.printed;
            EXPECT_EQ(o.code, e.code);
            EXPECT_NE(o.printed.find(e.says), std::string::npos) << o.printed;
        };
        {
            auto p = MakeProblem(c.plant);
            PlantEvaluator evaluator(c.plant);
            check("pass-wise", PassWise(*p, evaluator, 1), c.pass_wise);
            for (double T : evaluator.points) EXPECT_FALSE(std::isinf(T));
        }
        {
            auto p = MakeProblem(c.plant);
            PlantEvaluator evaluator(c.plant);
            check("pass-wise on the reduced model", PassWiseOnTheReducedModel(*p, evaluator), c.reduced);
        }
        {
            auto p = MakeProblem(c.plant);
            PlantEvaluator evaluator(c.plant);
            check("whole run", WholeRun(*p, evaluator, 1), c.whole_run);
        }
    }
}

// A start outside the bounds: the first evaluation is on the bound, and the
// warning speaks degrees C; the reduced model refuses it before any run.
TEST(Verdict, AStartOutsideTheBoundsIsClampedBeforeTheFirstEvaluation) {
    Plant plant;
    plant.start_C = 60;
    plant.oil_upper = 40.5;
    const char* warning =
        "Warning: the start value 60 C of After-cooler lies outside its bounds 20 C to 50 C; the optimisation "
        "starts at 50 C.";
    for (const bool whole_run : {false, true}) {
        SCOPED_TRACE(whole_run ? "whole run" : "pass-wise");
        auto p = MakeProblem(plant);
        PlantEvaluator evaluator(plant);
        const Outcome o = whole_run ? WholeRun(*p, evaluator, 1) : PassWise(*p, evaluator, 1);
        EXPECT_EQ(o.status, 0) << o.printed;
        EXPECT_NE(o.printed.find(warning), std::string::npos) << o.printed;
        ASSERT_FALSE(evaluator.points.empty());
        EXPECT_NEAR(evaluator.points.front(), 50.0, 1e-9);
        // Nothing beyond the bound, the difference quotients' points
        // neither: at the bound they are one-sided.
        for (double T : evaluator.points) EXPECT_LE(T, 50.0 + 1e-9);
        // The optimum: the oil at its limit, 40.5 t/h at 39.30 C.
        EXPECT_NEAR(p->g[0], 40.5, 1e-3);
    }
    auto p = MakeProblem(plant);
    PlantEvaluator evaluator(plant);
    const Outcome o = PassWiseOnTheReducedModel(*p, evaluator);
    EXPECT_EQ(o.status, status::kReducedModelRefused);
    EXPECT_NE(o.printed.find("After-cooler starts at 60 C, not strictly inside its bounds 20 C to 50 C"),
              std::string::npos)
        << o.printed;
    EXPECT_TRUE(evaluator.points.empty());
}

// One equality given twice (the methanol plant's SetExModelConstrain given
// twice once left both drivers "converged" 0.7 % short): its rows are
// dependent, and a run reaches the optimum or ends negative. Hock &
// Schittkowski problem 71 with its equality twice: min x1 x4 (x1 + x2 + x3)
// + x3 with x1 x2 x3 x4 >= 25, x1^2 + x2^2 + x3^2 + x4^2 = 40, 1 <= x <= 5.
TEST(Verdict, AnEqualityGivenTwiceEndsAtTheOptimumOrNegative) {
    class Hs71Twice final : public PointEvaluator {
    public:
        int Evaluate(int, std::span<const double> x, OptimisationProblem& problem) override {
            for (int i = 0; i < problem.n; ++i) problem.x[i] = x[i];
            problem.f = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
            problem.g[0] = x[0] * x[1] * x[2] * x[3];
            problem.g[1] = problem.g[2] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
            return 0;
        }
    };
    const auto make = [] {
        auto p = std::make_unique<OptimisationProblem>();
        p->n = 4;
        const double x0[] = {1, 5, 5, 1};
        for (int i = 0; i < 4; ++i) {
            p->variables[i] = {};
            p->variables[i].x0 = p->x[i] = x0[i];
            p->variables[i].lower = 1;
            p->variables[i].upper = 5;
            p->variables[i].increment = 1e-4;
        }
        p->m = 3;
        p->g_lower[0] = 25;
        p->g_upper[0] = kNone;
        for (int j : {1, 2}) {
            p->g_lower[j] = -3.54e15;  // the equality mark
            p->g_upper[j] = 40;
        }
        p->accuracy = 1e-10;
        p->optimal_second = 20;
        ++p->generation;
        return p;
    };
    for (const bool whole_run : {false, true}) {
        SCOPED_TRACE(whole_run ? "whole run" : "pass-wise");
        auto p = make();
        Hs71Twice evaluator;
        const Outcome o = whole_run ? WholeRun(*p, evaluator, 1) : PassWise(*p, evaluator, 1);
        if (o.status == 0) {
            EXPECT_NEAR(p->f, 17.0140173, 1e-5) << o.printed;
        } else {
            EXPECT_LT(o.status, 0) << o.printed;
        }
    }
}

// An equality or a limit on a value the recycle loop computes is met to
// the accuracy the loop gives it: a temperature the loop leaves 2.35e-4 K
// off its required 58 C holds where the runs are accurate to 1e-6 (3.3e-4 K
// of 331 K), and breaks where they are exact or it is further off; the
// same for a flow limit.
TEST(Verdict, ARowIsMetToTheAccuracyItsLoopComputesIt) {
    namespace cc = flowsheet::constraint_code;
    const struct {
        int code;
        double lower, upper, value;  // model units
        double accuracy;             // the runs' relative accuracy
        int status;
    } cases[] = {
        {cc::kTemperature, -3.54e15, 331.15, 331.150235, 0.0, status::kNoFeasiblePoint},
        {cc::kTemperature, -3.54e15, 331.15, 331.150235, 1e-6, 0},
        {cc::kTemperature, -3.54e15, 331.15, 331.149765, 1e-6, 0},
        {cc::kTemperature, -3.54e15, 331.15, 331.151, 1e-6, status::kNoFeasiblePoint},
        {cc::kFlow, -kNone, 60.0, 60.0002, 0.0, status::kNoFeasiblePoint},
        {cc::kFlow, -kNone, 60.0, 60.0002, 1e-5, 0},
        {cc::kFlow, -kNone, 60.0, 60.001, 1e-5, status::kNoFeasiblePoint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CFormat("code %d, value %.9g, accuracy %g", c.code, c.value, c.accuracy));
        OptimisationProblem problem;
        problem.n = 1;
        problem.m = 1;
        problem.constraints[0].name = "FlowExport-gas";
        problem.constraints[0].code = c.code;
        problem.g_lower[0] = c.lower;
        problem.g_upper[0] = c.upper;
        problem.g[0] = c.value;
        std::vector<ResidualRow> rows = ResidualRows(problem);
        NoteRunAccuracy(rows, c.accuracy);
        const OptimisationVerdict v = JudgeOptimisation({}, problem, rows, RowTolerances(rows));
        EXPECT_EQ(v.status, c.status) << v.message;
    }
}

// The run's status for each minimiser code.
TEST(Verdict, EachMinimiserCodeHasItsStatus) {
    const std::pair<int, int> expected[] = {{0, 0},     {1, -923}, {2, -923}, {3, -923}, {4, -924}, {5, -924},
                                            {6, -924},  {7, -924}, {8, -920}, {9, -921}, {10, -922}, {11, -923}};
    for (const auto& [code, run] : expected) EXPECT_EQ(StatusOfMinimiserCode(code), run) << code;
    for (const status::StatusCode& s : status::minimiser::kCodes) EXPECT_FALSE(s.message.empty());
}

// A minimiser that stopped short of its answer at a feasible point says
// which setting to change.
TEST(Verdict, AShortStopNamesTheSettingToChange) {
    const struct {
        int code;
        const char* says;
    } cases[] = {
        {status::minimiser::kIterationLimit, "raise the first number of SetOptimalIteration"},
        {status::minimiser::kLineSearchLimit, "raise the second number of SetOptimalIteration"},
        {status::minimiser::kRoundoffLimited, "loosen the tolerance of SetOptimalIteration"},
    };
    const OptimisationProblem problem;
    for (const auto& c : cases) {
        const SqpOutcome outcome{c.code, status::minimiser::kWarning, 0, 20, 40, "stopped"};
        const OptimisationVerdict v = JudgeOptimisation(outcome, problem, {}, {});
        EXPECT_EQ(v.status, status::kToleranceNotReached) << c.code;
        EXPECT_NE(v.message.find(c.says), std::string::npos) << v.message;
    }
}

// The one judge: a point that ran and beats the end by more than the run's
// tolerance is where the tables stand, and the end is -923 naming it; one
// that gains by standing further beyond a limit (within its tolerance) must
// gain more than that tolerance is worth; a failed first-order test that no
// point that ran bears out is no -923; a budget spent keeps its code.
TEST(Verdict, APointThatRanAndBeatsTheEndIsWhereTheTablesStand) {
    Plant plant;
    plant.oil_upper = 40.825;  // ton/h; its row's tolerance 4.1e-5 ton/h
    const auto problem = MakeProblem(plant);
    const std::vector<ResidualRow> rows = ResidualRows(*problem);
    const std::vector<double> tolerances = RowTolerances(rows);
    const double x_end[1] = {(35.0 + 273.15) / kTypical_K};
    const double x_ran[1] = {(45.0 + 273.15) / kTypical_K};
    const double g_end[1] = {40.255};
    const double f_end = -120.0;                   // per hour
    const double a_little_less = f_end * (1.0 + 2e-6);  // 200 times the run's tolerance below
    const FinalPointJudgement fails{"The optimisation did not reach an optimum: raising After-cooler from 35 C ...",
                                    false, false, false, {}};
    FinalPointJudgement spent = fails;
    spent.budget_spent = true;
    // The test last judged another point than the one the tables show.
    FinalPointJudgement spent_elsewhere = spent;
    spent_elsewhere.at = {(36.0 + 273.15) / kTypical_K};
    const struct {
        const char* what;
        double f_ran, g_ran, breach_ran;
        FinalPointJudgement judgement;
        int status;
        bool beaten;
        const char* says;
    } cases[] = {
        {"a converged end beaten by far", -122.0, 40.8, 0.0, {}, status::kToleranceNotReached, true,
         "a point that ran, After-cooler 45 C, objective -2.928 kNOK/d (FlowOil flow 40.8 ton/h), beats its end"},
        {"a converged end beaten a little inside the limit", a_little_less, 40.8, 0.0, {},
         status::kToleranceNotReached, true, "the tables hold that point"},
        {"the same gain from the limit's tolerance", a_little_less, 40.82503, 0.0, {}, 0, false, ""},
        {"a better point that breaks a row", -122.0, 41.0, 3.0, {}, 0, false, ""},
        {"a failed test with no better point that ran", -119.0, 40.8, 0.0, fails, status::kOptimumUnconfirmed, false,
         "no point the plant ran beats this one by more than its tolerance"},
        {"a failed test borne out by a point that ran", -122.0, 40.8, 0.0, fails, status::kToleranceNotReached, true,
         "the tables hold that point"},
        {"a budget spent with a better point that ran", -122.0, 40.8, 0.0, spent, status::kRunBudgetSpent, true,
         "the tables hold the best point that ran, After-cooler 45 C, objective -2.928 kNOK/d"},
        {"a budget spent names the point the tables show", -119.0, 40.8, 0.0, spent_elsewhere,
         status::kRunBudgetSpent, false, "; the tables hold the best point it found, After-cooler 35 C, objective "
         "-2.88 kNOK/d."},
        {"and where the test last stood", -119.0, 40.8, 0.0, spent_elsewhere, status::kRunBudgetSpent, false,
         "test; where the test last stood, at After-cooler 36 C: The optimisation did not reach an optimum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeptPoint ran;
        const double g_ran[1] = {c.g_ran};
        ran.Note(x_ran, c.f_ran, c.breach_ran, 1e-8, g_ran);
        RunEnd end;
        end.judgement = c.judgement;
        end.x = x_end;
        end.f = f_end;
        end.g = g_end;
        end.ran = &ran;
        end.relative_tolerance = 1e-8;
        const EndJudgement judged = JudgeEnd(*problem, rows, tolerances, end);
        EXPECT_EQ(judged.verdict.status, c.status) << judged.verdict.message;
        EXPECT_EQ(judged.beaten, c.beaten);
        EXPECT_DOUBLE_EQ(judged.shown[0], c.beaten ? x_ran[0] : x_end[0]);
        EXPECT_NE(judged.verdict.message.find(c.says), std::string::npos) << judged.verdict.message;
    }
    // A gain within what the runs' values may be off by is none.
    KeptPoint ran;
    const double g_ran[1] = {40.8};
    ran.Note(x_ran, a_little_less, 0.0, 1e-8, g_ran);
    RunEnd end;
    end.x = x_end;
    end.f = f_end;
    end.g = g_end;
    end.ran = &ran;
    end.relative_tolerance = 1e-8;
    end.noise = 1e-5 * std::fabs(f_end);
    EXPECT_EQ(JudgeEnd(*problem, rows, tolerances, end).verdict.status, 0);
    // An end beyond the oil's limit where a point that ran holds it: the
    // tables stand at that point; where none does, no feasible point.
    const double g_beyond[1] = {41.0};
    end.g = g_beyond;
    end.noise = 0.0;
    const EndJudgement held = JudgeEnd(*problem, rows, tolerances, end);
    EXPECT_EQ(held.verdict.status, status::kToleranceNotReached);
    EXPECT_TRUE(held.beaten);
    EXPECT_NE(held.verdict.message.find("breaks FlowOil flow 41 ton/h against its upper bound 40.825 ton/h"),
              std::string::npos)
        << held.verdict.message;
    EXPECT_NE(held.verdict.message.find("holds every constraint; the tables hold that point"), std::string::npos)
        << held.verdict.message;
    KeptPoint beyond;
    beyond.Note(x_ran, -122.0, 4.0, 1e-8, g_beyond);
    end.ran = &beyond;
    EXPECT_EQ(JudgeEnd(*problem, rows, tolerances, end).verdict.status, status::kNoFeasiblePoint);
}

} // namespace
} // namespace orv::optimisation
