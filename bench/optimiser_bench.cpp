// The optimisers: one optimisation of the optimising example plant
// (examples/plant-optimise.cfg) on the system's PVT package, pass by pass as
// the calculation driver runs it, and by the whole-run (NPSOL-mode) driver
// (flowsheet runs, runs per second, total time), and on the reduced
// quadratic model (ModelMode APPROXIMATE: the fit's rigorous runs, the
// minimiser on the model, the closing rigorous run); one evaluation of the
// reduced model; the example at its own prices and at prices ten thousand
// times larger under each driver and model mode;
// and the reverse-communication SQP on Hock & Schittkowski problem 71 beside
// a direct nlopt_optimize of the same problem, which shows what the fiber
// and the cache cost.
#include "configuration/configuration_lines.hpp"
#include "configuration/load.hpp"
#include "flowsheet/process_model.hpp"
#include "optimisation/imsl_optimizer.hpp"
#include "optimisation/npsol_driver.hpp"
#include "optimisation/problem.hpp"
#include "optimisation/reduced_model.hpp"
#include "optimisation/reverse_sqp.hpp"
#include "properties/data_directory.hpp"
#include "properties/package_backend.hpp"
#include "support/three_variable_plant.hpp"

#include <benchmark/benchmark.h>
#include <nlopt.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

namespace fsys = std::filesystem;
namespace opt = orv::optimisation;

const fsys::path kExamples = fsys::path(__FILE__).parent_path().parent_path() / "examples";

// A directory of its own with the example fluid, standard output silenced;
// both restored afterwards. The example's lines, each whole line that a
// replacement names replaced by its text (several lines at "\n").
class OptimiseWorld {
public:
    using Replacements = std::vector<std::pair<std::string, std::string>>;
    explicit OptimiseWorld(const Replacements& replacements = {})
        : dir_(fsys::temp_directory_path() / ("orv-optimiser-bench-" + std::to_string(::getpid()))),
          previous_dir_(fsys::current_path()),
          previous_out_(std::cout.rdbuf(silent_.rdbuf())) {
        fsys::create_directories(dir_);
        fsys::copy_file(kExamples / "fluid" / "FLUID.DEF", dir_ / "FLUID.DEF", fsys::copy_options::overwrite_existing);
        std::ifstream in(kExamples / "plant-optimise.cfg");
        if (!in) throw std::runtime_error("cannot read the example");
        fsys::current_path(dir_);
        orv::properties::set_data_directory(dir_);
        orv::properties::install_package_backend();
        for (std::string line; std::getline(in, line);) {
            if (line == "SetPrintMode(PRINT)") line = "SetPrintMode(NO_PRINT)";
            for (const auto& [from, to] : replacements)
                if (line == from) line = to;
            std::istringstream parts(line);
            for (std::string part; std::getline(parts, part);) lines_.Append(part);
        }
        Load();
        model_.PrintCharacterisation();
    }
    ~OptimiseWorld() {
        orv::properties::set_data_directory({});
        fsys::current_path(previous_dir_);
        std::cout.rdbuf(previous_out_);
        std::error_code ignored;
        fsys::remove_all(dir_, ignored);
    }

    // A new flowsheet at the configured start.
    void Load() {
        const std::array<double, orv::flowsheet::kMethanolConstantCount> constants{};
        if (orv::configuration::LoadConfiguration(model_, 0, " ", lines_, constants) != 1)
            throw std::runtime_error("configuration refused");
    }

    // One optimisation from the configured start until the minimiser first
    // finishes; returns the flowsheet runs made.
    int Optimise() {
        Load();
        int status = 0;
        model_.CalculatePreSection(1, status);
        problem_->Build(model_);
        problem_->ApplyVariables(model_);
        opt::ImslOptimizer driver;
        driver.Initialise(1, 1, 3, orv::flowsheet::derivation_mode::kTwoSide, *problem_, model_);
        std::array<int, 2> error{};
        do {
            driver.Iterate(status, error);
            if (status < 0 || error[0] > 0) throw std::runtime_error("the optimisation failed");
        } while (driver.ido() != 0);
        return problem_->history_rows_written;
    }

    // The same optimisation by the whole-run driver; returns its flowsheet
    // runs.
    int OptimiseWholeRun() {
        Load();
        int status = 0;
        model_.CalculatePreSection(1, status);
        problem_->Build(model_);
        problem_->ApplyVariables(model_);
        opt::NpsolDriver driver;
        driver.Solve(1, *problem_, model_);
        if (driver.Outcome().type != 0) throw std::runtime_error("the optimisation failed");
        return driver.Evaluations();
    }

    // The same optimisation on the reduced model: the fit, the minimiser on
    // the model until it first finishes, the closing rigorous run; returns
    // the flowsheet runs.
    int OptimiseApproximate() {
        Load();
        int status = 0;
        model_.CalculatePreSection(1, status);
        model_.CalculateFromLoop(1, status);
        problem_->Build(model_);
        CountingRuns runs(model_);
        opt::ReModel reduced;
        reduced.Build(*problem_, runs);
        problem_->ApplyVariables(model_);
        opt::ImslOptimizer driver;
        driver.Initialise(opt::kReducedModelKind, 1, 3, orv::flowsheet::derivation_mode::kTwoSide, *problem_, model_,
                          &reduced);
        ToTheEnd(driver, status);
        model_.CalculateFromLoop(1, status);
        if (status < 0) throw std::runtime_error("the closing run failed");
        return runs.runs + 1;
    }

    // The same optimisation under the local model (response surfaces about
    // the start, renewed at each start), pass-wise or in NPSOL mode, to its
    // end: the first-order test at its final point included; returns the
    // history rows (pass-wise) or the evaluations (NPSOL mode).
    int OptimiseLocal(bool npsol_mode) {
        Load();
        int status = 0;
        model_.CalculatePreSection(1, status);
        model_.CalculateFromLoop(orv::flowsheet::pass_mode::kRigorous, status);
        model_.CalculateFromLoop(orv::flowsheet::pass_mode::kRefit, status);
        problem_->Build(model_);
        problem_->ApplyVariables(model_);
        if (npsol_mode) {
            opt::NpsolDriver driver;
            driver.Solve(orv::flowsheet::pass_mode::kResponseSurface, *problem_, model_);
            if (driver.Outcome().type != 0) throw std::runtime_error("the optimisation failed");
            return driver.Evaluations();
        }
        opt::ImslOptimizer driver;
        driver.Initialise(orv::flowsheet::pass_mode::kResponseSurface, 1, 3,
                          orv::flowsheet::derivation_mode::kTwoSide, *problem_, model_);
        ToTheEnd(driver, status);
        if (status < 0) throw std::runtime_error("the optimisation did not converge");
        return problem_->history_rows_written;
    }

    // The whole run as the calculation driver makes it, under the rigorous
    // model (kind 1) or the local one (kind 2), pass-wise or in NPSOL mode:
    // the set-up, the optimisation to its end and, under the local model,
    // the closing rigorous run; returns the evaluations.
    int OptimiseToTheEnd(int kind, bool npsol_mode) {
        Load();
        int status = 0;
        model_.CalculatePreSection(orv::flowsheet::pass_mode::kRigorous, status);
        if (kind == orv::flowsheet::pass_mode::kResponseSurface) {
            model_.CalculateFromLoop(orv::flowsheet::pass_mode::kRigorous, status);
            model_.CalculateFromLoop(orv::flowsheet::pass_mode::kRefit, status);
        }
        problem_->Build(model_);
        problem_->ApplyVariables(model_);
        int evaluations = 0;
        if (npsol_mode) {
            opt::NpsolDriver driver;
            driver.Solve(kind, *problem_, model_);
            if (driver.Outcome().type != 0) throw std::runtime_error("the optimisation failed");
            evaluations = driver.Evaluations();
        } else {
            opt::ImslOptimizer driver;
            driver.Initialise(kind, 1, 3, orv::flowsheet::derivation_mode::kTwoSide, *problem_, model_);
            std::array<int, 2> error{};
            do {
                driver.Iterate(status, error);
                if (status < 0 || error[0] > 0) throw std::runtime_error("the optimisation failed");
            } while (!driver.Finished());
            driver.Finish(status);
            evaluations = driver.Runs();
        }
        if (kind == orv::flowsheet::pass_mode::kResponseSurface) {
            model_.CalculatePreSection(orv::flowsheet::pass_mode::kRigorous, status);
            model_.CalculateFromLoop(orv::flowsheet::pass_mode::kRigorous, status);
        }
        if (status < 0) throw std::runtime_error("the run failed");
        return evaluations;
    }

private:
    // The pass-wise driver's passes until it has finished, and its finish.
    static void ToTheEnd(opt::ImslOptimizer& driver, int& status) {
        std::array<int, 2> error{};
        do {
            driver.Iterate(status, error);
            if (status < 0 || error[0] > 0) throw std::runtime_error("the optimisation failed");
        } while (driver.ido() != 0);
        driver.Finish(status);
    }

    // The fit's rigorous runs, counted.
    struct CountingRuns final : opt::PointEvaluator {
        explicit CountingRuns(orv::flowsheet::ProcessModel& model)
            : flowsheet(model, opt::FlowsheetEvaluator::Sections::kFromFirstFreeSection) {}
        int Evaluate(int kind, std::span<const double> x, opt::OptimisationProblem& problem) override {
            ++runs;
            return flowsheet.Evaluate(kind, x, problem);
        }
        opt::FlowsheetEvaluator flowsheet;
        int runs = 0;
    };

    fsys::path dir_;
    fsys::path previous_dir_;
    std::ostringstream silent_;
    std::streambuf* previous_out_;
    orv::configuration::ConfigurationLines lines_;
    orv::flowsheet::ProcessModel model_;
    std::unique_ptr<opt::OptimisationProblem> problem_ = std::make_unique<opt::OptimisationProblem>();
};

void BM_OptimiseExamplePlant(benchmark::State& state) {
    OptimiseWorld world;
    long runs = 0;
    for (auto _ : state) runs += world.Optimise();
    state.counters["flowsheet_runs"] = benchmark::Counter(static_cast<double>(runs) / state.iterations());
    state.counters["runs_per_second"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OptimiseExamplePlant)->Unit(benchmark::kMillisecond);

void BM_OptimiseExamplePlantNpsolMode(benchmark::State& state) {
    OptimiseWorld world;
    long runs = 0;
    for (auto _ : state) runs += world.OptimiseWholeRun();
    state.counters["flowsheet_runs"] = benchmark::Counter(static_cast<double>(runs) / state.iterations());
    state.counters["runs_per_second"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OptimiseExamplePlantNpsolMode)->Unit(benchmark::kMillisecond);

void BM_OptimiseExamplePlantApproximate(benchmark::State& state) {
    OptimiseWorld world;
    long runs = 0;
    for (auto _ : state) runs += world.OptimiseApproximate();
    state.counters["flowsheet_runs"] = benchmark::Counter(static_cast<double>(runs) / state.iterations());
}
BENCHMARK(BM_OptimiseExamplePlantApproximate)->Unit(benchmark::kMillisecond);

// The example under LOCAL, pass-wise (0) and in NPSOL mode (1): its cost
// against the complete model's runs above.
void BM_OptimiseExamplePlantLocal(benchmark::State& state) {
    OptimiseWorld world;
    long counted = 0;
    for (auto _ : state) counted += world.OptimiseLocal(state.range(0) == 1);
    state.counters["rows_or_evaluations"] = benchmark::Counter(static_cast<double>(counted) / state.iterations());
}
BENCHMARK(BM_OptimiseExamplePlantLocal)->ArgName("npsol")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A plant of three free variables (the example with its feed free as well,
// 80 to 120 t/h, the after-cooler 20 to 100 C, estimation terms on the oil
// and the export gas; from 60 C, 0.6, 90 t/h) under COMPLETE (model 0) and
// LOCAL (model 1), pass-wise (npsol 0) and in NPSOL mode (npsol 1): the
// whole run with its closing rigorous run. LOCAL's time stays within three
// times COMPLETE's (once 59 s against 0.9 s, its response surfaces handing
// the PVT package compositions below 0 at every evaluation).
void BM_OptimiseThreeVariablePlant(benchmark::State& state) {
    OptimiseWorld::Replacements plant = orv::test::kThreeVariablePlant;
    plant.insert(plant.end(), {{"SetCoolerControl(35)", "SetCoolerControl(60)"},
                               {"SetSplitterControl(ALFA,0.8)", "SetSplitterControl(ALFA,0.6)"},
                               {"SetFeedFlowControl(WEIGHT,100)", "SetFeedFlowControl(WEIGHT,90)"}});
    OptimiseWorld world(plant);
    const int kind = state.range(0) == 1 ? orv::flowsheet::pass_mode::kResponseSurface
                                         : orv::flowsheet::pass_mode::kRigorous;
    long evaluations = 0;
    for (auto _ : state) evaluations += world.OptimiseToTheEnd(kind, state.range(1) == 1);
    state.counters["evaluations"] = benchmark::Counter(static_cast<double>(evaluations) / state.iterations());
}
BENCHMARK(BM_OptimiseThreeVariablePlant)
    ->ArgNames({"local", "npsol"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The example with its export gas limited to 60 t/h, from 22 C and 0.55,
// at its own prices (scale 0) and every price ten thousand times larger
// (scale 1), which is the same plant: each driver (npsol 0 pass-wise, 1
// NPSOL mode) under COMPLETE (local 0) and LOCAL (local 1), side by side.
// The same plant should cost the same runs at either scale.
void BM_OptimisePricedExample(benchmark::State& state) {
    OptimiseWorld::Replacements plant = {{"SetFlowConstraint(Export-gas,UNBOUND,80)",
                                          "SetFlowConstraint(Export-gas,UNBOUND,60)"},
                                         {"SetCoolerControl(35)", "SetCoolerControl(22)"},
                                         {"SetSplitterControl(ALFA,0.8)", "SetSplitterControl(ALFA,0.55)"}};
    if (state.range(0) == 1)
        plant.insert(plant.end(), {{"SetProductOptimise(Export-gas,GAS,1.2)", "SetProductOptimise(Export-gas,GAS,12000)"},
                                   {"SetFlowOptimise(Oil,MAX,3)", "SetFlowOptimise(Oil,MAX,30000)"}});
    OptimiseWorld world(plant);
    const int kind = state.range(1) == 1 ? orv::flowsheet::pass_mode::kResponseSurface
                                         : orv::flowsheet::pass_mode::kRigorous;
    long evaluations = 0;
    for (auto _ : state) evaluations += world.OptimiseToTheEnd(kind, state.range(2) == 1);
    state.counters["evaluations"] = benchmark::Counter(static_cast<double>(evaluations) / state.iterations());
}
BENCHMARK(BM_OptimisePricedExample)
    ->ArgNames({"scale", "local", "npsol"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// One evaluation of a reduced model fitted to a quadratic in n variables
// with 2n constraints (n = 2 as the example plant, n = 8 the largest).
void BM_ReModelCalc(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int m = 2 * n;
    struct Quadratic final : opt::PointEvaluator {
        int Evaluate(int, std::span<const double> x, opt::OptimisationProblem& problem) override {
            double sum = 0.0;
            for (std::size_t i = 0; i < x.size(); ++i) sum += (i + 1.0) * x[i] * (1.0 + 0.1 * x[(i + 1) % x.size()]);
            problem.f = sum;
            for (int j = 0; j < problem.m; ++j) problem.g[static_cast<std::size_t>(j)] = sum * (j + 1) - x[0] * x[0];
            return 0;
        }
    } runs;
    opt::OptimisationProblem problem;
    problem.n = n;
    problem.m = m;
    for (int i = 0; i < n; ++i) {
        problem.variables[static_cast<std::size_t>(i)].lower = -1.0;
        problem.variables[static_cast<std::size_t>(i)].upper = 2.0;
        problem.variables[static_cast<std::size_t>(i)].x0 = 0.5;
    }
    opt::ReModel reduced;
    reduced.Build(problem, runs);
    std::vector<double> x(static_cast<std::size_t>(n), 0.7), g(static_cast<std::size_t>(m));
    double f = 0.0;
    for (auto _ : state) {
        reduced.ReModelCalc(x, f, g);
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(g.data());
    }
}
BENCHMARK(BM_ReModelCalc)->Arg(2)->Arg(8)->Unit(benchmark::kNanosecond);

// Hock & Schittkowski 71: f = x1 x4 (x1 + x2 + x3) + x3, x1 x2 x3 x4 >= 25,
// sum x^2 = 40, 1 <= x <= 5, from (1, 5, 5, 1).
double Hs71F(const double* x, double* df) {
    if (df != nullptr) {
        df[0] = x[3] * (2 * x[0] + x[1] + x[2]);
        df[1] = x[0] * x[3];
        df[2] = x[0] * x[3] + 1;
        df[3] = x[0] * (x[0] + x[1] + x[2]);
    }
    return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
}
// Residuals: equality sum x^2 - 40 = 0, inequality x1 x2 x3 x4 - 25 >= 0;
// gradient rows.
void Hs71G(const double* x, double* g, double (*dg)[4]) {
    g[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40;
    g[1] = x[0] * x[1] * x[2] * x[3] - 25;
    if (dg != nullptr) {
        for (int i = 0; i < 4; ++i) dg[0][i] = 2 * x[i];
        dg[1][0] = x[1] * x[2] * x[3];
        dg[1][1] = x[0] * x[2] * x[3];
        dg[1][2] = x[0] * x[1] * x[3];
        dg[1][3] = x[0] * x[1] * x[2];
    }
}
const std::vector<double> kLower(4, 1.0), kUpper(4, 5.0), kStart = {1, 5, 5, 1};
constexpr double kTolerance = 1e-10;

void BM_Hs71ReverseCommunication(benchmark::State& state) {
    opt::ReverseSqp sqp;
    opt::SqpSettings settings;
    settings.relative_tolerance = kTolerance;
    double f_final = 0.0;
    for (auto _ : state) {
        sqp.Configure(4, 2, 1, kLower, kUpper, settings);
        std::vector<double> x = kStart, g(2), df(4), dg(8);
        double f = 0.0;
        double rows[2][4];
        int ido = 0;
        do {  // one pass per round, as Iterate drives it
            do {
                if (ido == 0 || ido == 1) {
                    f = Hs71F(x.data(), nullptr);
                    Hs71G(x.data(), g.data(), nullptr);
                }
                if (ido == 0 || ido == 2) {
                    Hs71F(x.data(), df.data());
                    Hs71G(x.data(), g.data(), rows);
                    for (int r = 0; r < 2; ++r)
                        for (int i = 0; i < 4; ++i) dg[i * 2 + r] = rows[r][i];
                }
                sqp.Step(ido, x, f, g, df, dg);
            } while (ido == 1);
        } while (ido != 0);
        f_final = Hs71F(x.data(), nullptr);
        benchmark::DoNotOptimize(x.data());
    }
    if (std::fabs(f_final - 17.0140173) > 1e-6) state.SkipWithError("HS71 not solved");
}
BENCHMARK(BM_Hs71ReverseCommunication)->Unit(benchmark::kMicrosecond);

double DirectObjective(unsigned, const double* x, double* grad, void*) { return Hs71F(x, grad); }
void DirectEqualities(unsigned, double* result, unsigned, const double* x, double* grad, void*) {
    double g[2], rows[2][4];
    Hs71G(x, g, rows);
    result[0] = -g[0];
    if (grad != nullptr)
        for (int i = 0; i < 4; ++i) grad[i] = -rows[0][i];
}
void DirectInequalities(unsigned, double* result, unsigned, const double* x, double* grad, void*) {
    double g[2], rows[2][4];
    Hs71G(x, g, rows);
    result[0] = -g[1];
    if (grad != nullptr)
        for (int i = 0; i < 4; ++i) grad[i] = -rows[1][i];
}

void BM_Hs71DirectNlopt(benchmark::State& state) {
    double f_final = 0.0;
    const double tolerance = 1e-8;
    for (auto _ : state) {
        nlopt_opt o = nlopt_create(NLOPT_LD_SLSQP, 4);
        nlopt_set_min_objective(o, DirectObjective, nullptr);
        nlopt_set_lower_bounds(o, kLower.data());
        nlopt_set_upper_bounds(o, kUpper.data());
        nlopt_add_equality_mconstraint(o, 1, DirectEqualities, nullptr, &tolerance);
        nlopt_add_inequality_mconstraint(o, 1, DirectInequalities, nullptr, &tolerance);
        nlopt_set_ftol_rel(o, kTolerance);
        std::vector<double> x = kStart;
        nlopt_optimize(o, x.data(), &f_final);
        nlopt_destroy(o);
        benchmark::DoNotOptimize(x.data());
    }
    if (std::fabs(f_final - 17.0140173) > 1e-6) state.SkipWithError("HS71 not solved");
}
BENCHMARK(BM_Hs71DirectNlopt)->Unit(benchmark::kMicrosecond);

} // namespace
