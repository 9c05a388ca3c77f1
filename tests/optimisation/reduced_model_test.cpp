// The reduced quadratic model over scripted objective and constraints in
// place of the flowsheet: the design matrix of one variable, exact
// reproduction of quadratics in 1, 2 and 5 variables and their analytic
// gradients, the full-factorial plan, the least-squares fit against known
// coefficients under noise, refusals before any run, a failed run, and the
// two optimisers over the model (no run of the flowsheet after the fit).
#include "optimisation/reduced_model.hpp"

#include "common/error.hpp"
#include "optimisation/npsol_driver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace orv::optimisation {
namespace {

// f or a constraint as a function of the solver point, with its gradient.
struct Quadratic {
    double a = 0.0;
    std::vector<double> b;               // linear
    std::vector<std::vector<double>> C;  // x^T C x, C not symmetric

    double operator()(std::span<const double> x) const {
        double v = a;
        for (std::size_t i = 0; i < b.size(); ++i) {
            v += b[i] * x[i];
            for (std::size_t j = 0; j < b.size(); ++j) v += x[i] * C[i][j] * x[j];
        }
        return v;
    }
    double Gradient(std::span<const double> x, std::size_t i) const {
        double d = b[i];
        for (std::size_t j = 0; j < b.size(); ++j) d += (C[i][j] + C[j][i]) * x[j];
        return d;
    }
};

Quadratic RandomQuadratic(int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    Quadratic q;
    q.a = u(rng);
    for (int i = 0; i < n; ++i) q.b.push_back(u(rng));
    q.C.assign(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
    for (auto& row : q.C)
        for (double& c : row) c = u(rng);
    return q;
}

// Counts the runs; the last point run; a failing call when asked.
class ScriptedRuns final : public PointEvaluator {
public:
    ScriptedRuns(std::function<double(std::span<const double>)> f,
                 std::vector<std::function<double(std::span<const double>)>> g)
        : f_(std::move(f)), g_(std::move(g)) {}
    int Evaluate(int kind, std::span<const double> x, OptimisationProblem& problem) override {
        ++calls;
        kinds.push_back(kind);
        if (fail_at_call == calls) return -77;
        last.assign(x.begin(), x.end());
        for (std::size_t i = 0; i < x.size(); ++i) problem.x[i] = x[i];
        problem.f = f_(x);
        for (std::size_t j = 0; j < g_.size(); ++j) problem.g[j] = g_[j](x);
        return 0;
    }
    void Apply(std::span<const double> x, OptimisationProblem&) override { applied.assign(x.begin(), x.end()); }
    int calls = 0;
    int fail_at_call = 0;
    std::vector<int> kinds;
    std::vector<double> last, applied;

private:
    std::function<double(std::span<const double>)> f_;
    std::vector<std::function<double(std::span<const double>)>> g_;
};

struct Variable {
    double lower, x0, upper;
};

std::unique_ptr<OptimisationProblem> MakeProblem(const std::vector<Variable>& variables, int m) {
    auto p = std::make_unique<OptimisationProblem>();
    p->n = static_cast<int>(variables.size());
    for (int i = 0; i < p->n; ++i) {
        SolverVariable& v = p->variables[i];
        v.lower = variables[i].lower;
        v.x0 = variables[i].x0;
        v.upper = variables[i].upper;
        v.scale = 0.5 + i;
        v.name = "V" + std::to_string(i + 1);
        p->x[i] = v.x0;
    }
    p->m = m;
    for (int j = 0; j < m; ++j) {
        p->g_lower[j] = -1.77e15;
        p->g_upper[j] = 1.77e15;
    }
    p->accuracy = 1e-10;
    ++p->generation;
    return p;
}

TEST(ReModel, OneVariableDesignMatrixAndExactQuadratic) {
    auto p = MakeProblem({{8.0, 10.0, 12.0}}, 0);
    ScriptedRuns runs([](auto x) { return 3.0 - 2.0 * x[0] + 0.25 * x[0] * x[0]; }, {});
    ReModel model;
    p->print_mode = 1;  // the trace
    testing::internal::CaptureStdout();
    model.Build(*p, runs);
    const std::string printed = testing::internal::GetCapturedStdout();
    for (const char* line : {"\n\n __________REMODEL__________ \n\n", "\n\n ReModel i=          0 \n",
                             "\n\n ReModel i=          1 \n", "f,g =      8.00000000      0.00000000 \n",
                             " invZ", " Id", " fPar", " Ftest", "\n ReModelCalc f,g      15.00\n"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
    ASSERT_EQ(model.p(), 2);
    // Plan points 12 and 8: rows (dx, dx^2) = (2, 4) and (-2, 4), column by
    // column.
    EXPECT_EQ(std::vector<double>(model.Z().begin(), model.Z().end()), (std::vector<double>{2, -2, 4, 4}));
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(model.Ftest()[i], model.F()[i], 1e-12);
    // f = 3 - 2x + x^2/4 around 10: slope 3, curvature 1/4.
    EXPECT_NEAR(model.fPar()[0], 3.0, 1e-12);
    EXPECT_NEAR(model.fPar()[1], 0.25, 1e-12);
}

TEST(ReModel, ReproducesQuadraticsExactlyWithTheirGradients) {
    std::mt19937 rng(43);
    for (const int n : {1, 2, 5}) {
        SCOPED_TRACE(n);
        std::vector<Variable> variables;
        for (int i = 0; i < n; ++i) variables.push_back({-1.0 - i, 0.3 * i, 2.0 + 0.5 * i});
        const int m = n == 1 ? 0 : 3;  // without constraints too
        auto p = MakeProblem(variables, m);
        const Quadratic f = RandomQuadratic(n, rng);
        std::vector<Quadratic> g;
        std::vector<std::function<double(std::span<const double>)>> gs;
        for (int j = 0; j < m; ++j) g.push_back(RandomQuadratic(n, rng));
        for (const Quadratic& q : g) gs.push_back(q);
        ScriptedRuns runs(f, gs);
        ReModel model;
        int reports = 0;
        model.Build(*p, runs, [&] { ++reports; });

        const int pn = (n + 3) * n / 2;
        ASSERT_EQ(model.p(), pn);
        // p plan points and the centre, rigorous, the centre last; the
        // report after the last two plan points.
        EXPECT_EQ(runs.calls, pn + 1);
        EXPECT_EQ(runs.kinds, std::vector<int>(static_cast<std::size_t>(pn + 1), 1));
        EXPECT_EQ(reports, std::min(pn, 2));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(runs.last[i], variables[i].x0);
            EXPECT_EQ(p->x[i], variables[i].x0);
        }
        for (int i = 0; i < pn; ++i) {
            EXPECT_NEAR(model.Ftest()[i], model.F()[i], 1e-10);
            for (int j = 0; j < m; ++j) EXPECT_NEAR(model.Gtest()[j * pn + i], model.G()[j * pn + i], 1e-10);
        }

        // Anywhere inside the bounds the model is the quadratic, and its
        // derivatives the quadratic's gradient.
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int trial = 0; trial < 5; ++trial) {
            std::vector<double> x(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                x[i] = variables[i].lower + u(rng) * (variables[i].upper - variables[i].lower);
            double fx = 0.0;
            std::vector<double> gx(static_cast<std::size_t>(m)), df(static_cast<std::size_t>(n)),
                dg(static_cast<std::size_t>(n * m));
            model.ReModelCalc(x, fx, gx);
            EXPECT_NEAR(fx, f(x), 1e-10);
            model.Derivatives(x, df, dg);
            for (int r = 0; r < n; ++r) {
                EXPECT_NEAR(df[r], f.Gradient(x, r), 1e-10);
                for (int j = 0; j < m; ++j) {
                    EXPECT_NEAR(gx[j], g[j](x), 1e-10);
                    EXPECT_NEAR(dg[r * m + j], g[j].Gradient(x, r), 1e-10);
                }
            }
        }
    }
}

TEST(ReModel, FullFactorialPlanCountsWithTheLastVariableFastest) {
    ReModel model;
    std::vector<int> plan(2 * 9, 99);
    model.GeneratePlan(2, 3, 0, plan, std::vector<int>{-1, 0, 1});
    EXPECT_EQ(plan, (std::vector<int>{-1, -1, -1, 0, -1, 1, 0, -1, 0, 0, 0, 1, 1, -1, 1, 0, 1, 1}));
    std::vector<int> short_plan(2 * 8);
    EXPECT_THROW(model.GeneratePlan(2, 3, 0, short_plan, std::vector<int>{-1, 0, 1}), std::invalid_argument);
}

TEST(ReModel, LeastSquaresRecoversTheCoefficientsWithinTheNoise) {
    // f = 5 + 2 dx1 - dx2 + 0.5 dx1^2 + 0.3 dx1 dx2 - 0.8 dx2^2 around the
    // centre (1, 2), plus noise of amplitude 1e-3; the constraint exactly
    // quadratic.
    const std::vector<double> centre = {1.0, 2.0};
    const std::vector<double> beta = {2.0, -1.0, 0.5, 0.3, -0.8};
    const std::vector<double> gamma = {-0.4, 1.5, 0.0, 2.0, 0.7};
    const auto quadratic = [&](const std::vector<double>& c, std::span<const double> x) {
        const double d1 = x[0] - centre[0], d2 = x[1] - centre[1];
        return c[0] * d1 + c[1] * d2 + c[2] * d1 * d1 + c[3] * d1 * d2 + c[4] * d2 * d2;
    };
    const double noise = 1e-3;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-noise, noise);
    ScriptedRuns runs([&](auto x) { return 5.0 + quadratic(beta, x) + u(rng); },
                      {[&](auto x) { return -3.0 + quadratic(gamma, x); }});
    auto p = MakeProblem({{0.0, 1.0, 2.0}, {1.0, 2.0, 3.0}}, 1);
    ReModel model;
    model.FitLeastSquares(*p, runs);
    EXPECT_EQ(model.PlanPoints(), 9);
    EXPECT_EQ(runs.calls, 10);
    EXPECT_EQ(model.Rank(), 5);
    for (int k = 0; k < 5; ++k) {
        // A plan of half-widths 1: each coefficient within a few noise
        // amplitudes (the centre's own noise shifts every F).
        EXPECT_NEAR(model.fPar()[k], beta[k], 4 * noise) << k;
        EXPECT_NEAR(model.gPar()[k], gamma[k], 1e-10) << k;
    }
    ASSERT_EQ(model.SumsOfSquares().size(), 2u);
    EXPECT_LT(model.SumsOfSquares()[0], 9 * 4 * noise * noise);
    EXPECT_LT(model.SumsOfSquares()[1], 1e-20);
    EXPECT_EQ(runs.last, centre);  // the centre last

    // The row builder ends the rows past the last observation, and outside
    // a fit it has no rows.
    for (const int iobs : {10, 1}) {
        double frq = 0, wt = 0, e = 0;
        int iend = 0;
        std::vector<double> theta(5, 0.0), de(5);
        model.Residue(5, theta, 0, iobs, frq, wt, e, de, iend);
        EXPECT_EQ(iend, 1) << iobs;
    }
}

TEST(ReModel, RefusesWhatItCannotFitBeforeAnyRun) {
    struct Case {
        const char* what;
        std::vector<Variable> variables;
        const char* named;
    };
    const std::vector<Case> cases = {
        {"nine variables", std::vector<Variable>(9, {0.0, 1.0, 2.0}), "at most 8"},
        {"no lower bound", {{0.0, 1.0, 2.0}, {-1.770000046096384e15, 1.0, 2.0}}, "V2 has no lower bound"},
        {"no upper bound", {{0.0, 1.0, 1.770000046096384e15}}, "V1 has no upper bound"},
        {"start on a bound", {{0.0, 1.0, 2.0}, {1.0, 1.0, 2.0}}, "V2 starts at 0.666667, not strictly inside its bounds 0.666667 to 1.33333"},
        {"zero-width bounds", {{1.0, 1.0, 1.0}}, "V1 starts at 2, not strictly inside its bounds 2 to 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = MakeProblem(c.variables, 0);
        ScriptedRuns runs([](auto) { return 0.0; }, {});
        ReModel model;
        for (const bool least_squares : {false, true}) {
            try {
                if (least_squares) {
                    model.FitLeastSquares(*p, runs);
                } else {
                    model.Build(*p, runs);
                }
                ADD_FAILURE() << "not refused";
            } catch (const FatalError& e) {
                EXPECT_EQ(e.code(), kReducedModelRefused);
                EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(runs.calls, 0);
        EXPECT_FALSE(model.FittedFor(p->n, 0));
    }
}

TEST(ReModel, AFailedRunStopsTheFitWithItsStatus) {
    auto p = MakeProblem({{0.0, 1.0, 2.0}, {0.0, 1.0, 2.0}}, 0);
    ScriptedRuns runs([](auto x) { return x[0]; }, {});
    runs.fail_at_call = 3;
    ReModel model;
    try {
        model.Build(*p, runs);
        ADD_FAILURE() << "not stopped";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.code(), -77);
    }
    // The third run fails; the best of the two before is run again for
    // the tables.
    EXPECT_EQ(runs.calls, 4);
    EXPECT_TRUE(model.KeptPointShown());
    EXPECT_FALSE(model.FittedFor(2, 0));
    // An evaluation of kind 4 without a fitted model stops with its status.
    ReducedModelEvaluator evaluator(model);
    const std::vector<double> x = {1.0, 1.0};
    EXPECT_EQ(evaluator.Evaluate(kReducedModelKind, x, *p), kReducedModelMissing);
}

// Minimise (x1 - 3)^2 + (x2 - 2)^2 subject to x1 + x2 <= 4 from (1, 1) in
// [0, 5] x [0, 5]: the optimum (2.5, 1.5) with f = 0.5.
struct QuadraticProblem {
    QuadraticProblem()
        : problem(MakeProblem({{0.0, 1.0, 5.0}, {0.0, 1.0, 5.0}}, 1)),
          runs([](auto x) { return (x[0] - 3) * (x[0] - 3) + (x[1] - 2) * (x[1] - 2); },
               {[](auto x) { return x[0] + x[1]; }}) {
        problem->g_upper[0] = 4.0;
        model.Build(*problem, runs);
    }
    std::unique_ptr<OptimisationProblem> problem;
    ScriptedRuns runs;
    ReModel model;
};

TEST(ReModel, ThePassWiseMinimiserRunsOnTheModelAloneAndAppliesItsPoint) {
    QuadraticProblem q;
    const int fit_runs = q.runs.calls;
    ReducedModelEvaluator evaluator(q.model, &q.runs);
    ImslOptimizer driver;
    driver.Initialise(kReducedModelKind, 1, 3, 1, *q.problem, evaluator);
    int status = 0;
    std::array<int, 2> error{};
    for (int pass = 0; pass < 30 && !(pass > 0 && driver.ido() == 0); ++pass) {
        driver.Iterate(status, error);
        ASSERT_EQ(status, 0);
        // After each pass the model's variables are at the minimiser's point.
        EXPECT_EQ(q.runs.applied, std::vector<double>(driver.X().begin(), driver.X().end()));
    }
    // No flowsheet run but the first-order test's at the end: one rigorous
    // run and, for each variable (both inside their bounds), its central
    // quotient and the same over half the step that checks it.
    const int test_runs = 1 + 2 * (2 + 2);
    EXPECT_EQ(q.runs.calls, fit_runs + test_runs);
    EXPECT_EQ(driver.Starts(), 1);
    EXPECT_NEAR(driver.X()[0], 2.5, 1e-6);
    EXPECT_NEAR(driver.X()[1], 1.5, 1e-6);
    EXPECT_NEAR(driver.FValue(), 0.5, 1e-8);
    EXPECT_NEAR(q.problem->x[0], 2.5, 1e-6);

    // The final derivatives are the rigorous ones of the test, which the
    // exact model shares: df = 2 (x - (3, 2)), dg = 1.
    driver.Finish(status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(q.problem->derivatives_available, 1);
    EXPECT_NEAR(q.problem->df[0], -1.0, 1e-6);
    EXPECT_NEAR(q.problem->df[1], -1.0, 1e-6);
    EXPECT_NEAR(q.problem->dg[0], 1.0, 1e-10);
    EXPECT_NEAR(q.problem->dg[1], 1.0, 1e-10);

    // Sensitivities per model unit: times each variable's scale (0.5, 1.5).
    std::vector<double> df(2), dg(2);
    const std::vector<double> start = {1.0, 1.0};
    driver.ComputeSensitivities(kReducedModelKind, start, df, dg, status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(df[0], -4.0 * 0.5, 1e-10);
    EXPECT_NEAR(df[1], -2.0 * 1.5, 1e-10);
    EXPECT_NEAR(dg[1], 1.5, 1e-10);
    EXPECT_EQ(q.runs.calls, fit_runs + test_runs);
}

TEST(ReModel, AMinimisationInOneCallOnTheModelEndsWithOneFullRun) {
    QuadraticProblem q;
    const int fit_runs = q.runs.calls;
    q.problem->pass_limit = 50;
    q.problem->relative_change_tolerance = 0.0;
    ReducedModelEvaluator evaluator(q.model, &q.runs);
    ImslOptimizer driver;
    int status = 0;
    testing::internal::CaptureStdout();
    driver.Minimise(kReducedModelKind, 1, 3, *q.problem, evaluator, status);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    EXPECT_NE(printed.find("df 2"), std::string::npos);
    // The model's optimum through the full model, once.
    EXPECT_EQ(q.runs.calls, fit_runs + 1);
    EXPECT_EQ(q.runs.kinds.back(), 1);
    EXPECT_NEAR(q.runs.last[0], 2.5, 1e-6);
    EXPECT_NEAR(q.runs.last[1], 1.5, 1e-6);
}

TEST(ReModel, TheWholeRunOptimiserRunsOnTheModelAlone) {
    QuadraticProblem q;
    const int fit_runs = q.runs.calls;
    ReducedModelEvaluator evaluator(q.model, &q.runs);
    NpsolDriver driver;
    testing::internal::CaptureStdout();
    driver.Solve(kReducedModelKind, *q.problem, evaluator);
    testing::internal::GetCapturedStdout();
    // The solver's evaluations are the model's; at its end the first-order
    // test takes rigorous values and derivatives: one run and four for each
    // variable (a central quotient checked over half its step), all of kind
    // 1, and nothing more when the point passes.
    EXPECT_EQ(q.runs.calls, fit_runs + 1 + 2 * (2 + 2));
    EXPECT_EQ(q.runs.kinds.back(), 1);
    EXPECT_EQ(driver.Starts(), 1);
    ASSERT_EQ(q.runs.applied.size(), 2u);
    EXPECT_NEAR(q.runs.applied[0], 2.5, 1e-3);
    EXPECT_NEAR(q.runs.applied[1], 1.5, 1e-3);
    EXPECT_NEAR(q.problem->f, 0.5, 1e-3);
}

} // namespace
} // namespace orv::optimisation
