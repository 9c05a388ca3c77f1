// The optimising example plant (examples/plant-optimise.cfg) on the system's
// PVT package: the pass-wise optimisation through the command-line client in
// process and through the server on the bus (the same result; the objective
// improves on the start point; every constraint holds; the same for the
// reduced-model example, examples/plant-approximate.cfg), and the sensitivity
// run against central differences taken by hand from two simulations.
#include "bus_fixture.hpp"
#include "optimise_fixture.hpp"

#include "optimisation/imsl_optimizer.hpp"
#include "support/subprocess.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace orv::server::test {
namespace {

using platform::Variant;

class OptimiseExampleInProcess : public OptimiseInProcess {
protected:
    using OptimiseInProcess::Calculate;

    struct Run {
        double f = 0.0;              // objective per hour
        std::vector<double> g;       // constraint values
        Variant derivatives;
    };
    static Run Calculate(const std::vector<std::string>& lines) {
        OrvFuncs object;
        const std::string printed = Calculate(object, lines);
        EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), 0.0) << printed;
        Run run;
        // "Objekt funksjon" is in kNOK/d: x 1000 / 24 per hour.
        run.f = Cell(object.GetValuesF(), 0, 0).AsDouble() * 1000.0 / 24.0;
        // The value tables have fixed rows; the name tables as many as hold
        // something.
        const Variant g = object.GetValuesG();
        for (std::size_t k = 0; k < object.GetG().AsArray().Rows(); ++k) run.g.push_back(Cell(g, k, 1).AsDouble());
        EXPECT_EQ(object.GetX().AsArray().Rows(), 2u);
        run.derivatives = object.GetArray(table_id::kDerivatives);
        return run;
    }
};

TEST_F(OptimiseExampleInProcess, SensitivitiesAgreeWithCentralDifferencesOfTwoSimulations) {
    const Run sensitivity = Calculate(ExampleLines({{"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SENSITIVITY)"},
                                                    {"SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)"}}));
    const Variant& d = sensitivity.derivatives;
    ASSERT_EQ(sensitivity.g.size(), 4u);
    ASSERT_EQ(d.AsArray().Columns(), 1 + sensitivity.g.size());

    // The sensitivities are checked over halved steps until they settle to
    // a thousandth of each slope (their first step, the increment 0.01 in
    // solver units, is 2.8315 K for the cooler, whose typical value 10 C is
    // 283.15 K): central differences of two simulations over a small step
    // (0.05 K, 0.0005) agree within that. Statement numbers are single
    // precision.
    struct Variable {
        std::string line;
        std::string plus, minus;
        double step;
    };
    const std::vector<Variable> variables = {
        {"SetCoolerControl(35)", "SetCoolerControl(35.05)", "SetCoolerControl(34.95)",
         static_cast<double>(35.05f) - static_cast<double>(34.95f)},
        {"SetSplitterControl(ALFA,0.8)", "SetSplitterControl(ALFA,0.8005)", "SetSplitterControl(ALFA,0.7995)",
         static_cast<double>(0.8005f) - static_cast<double>(0.7995f)},
    };
    for (std::size_t i = 0; i < variables.size(); ++i) {
        SCOPED_TRACE(variables[i].line);
        const auto simulate = [&](const std::string& line) {
            return Calculate(ExampleLines({{"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SIMULATE)"},
                                           {"SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)"},
                                           {variables[i].line, line}}));
        };
        const Run plus = simulate(variables[i].plus);
        const Run minus = simulate(variables[i].minus);
        const auto agree = [](double computed, double by_hand) {
            EXPECT_NEAR(computed, by_hand, 1e-3 * std::fabs(by_hand) + 1e-9) << by_hand;
        };
        const double df = (plus.f - minus.f) / variables[i].step;
        EXPECT_GT(std::fabs(df), 1e-3);  // the objective does depend on the variable
        agree(Cell(d, i, 0).AsDouble(), df);
        for (std::size_t k = 0; k < sensitivity.g.size(); ++k)
            agree(Cell(d, i, k + 1).AsDouble(), (plus.g[k] - minus.g[k]) / variables[i].step);
    }
}

// The pass-wise run under COMPLETE ends where an independent grid scan of
// the two free variables (simulations over the cooler's 20 to 50 C and the
// splitter's 0.5 to 0.95) finds the best feasible objective, in at most 55
// flowsheet runs (counted from the iteration history, one row a run), and
// it ends in the call that set it up.
TEST_F(OptimiseExampleInProcess, ThePassWiseRunEndsAtTheGridOptimumInAThirdOfTheRuns) {
    OrvFuncs object;
    const std::string printed = Calculate(object, ExampleLines({{"SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)"}}));
    ASSERT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), 0.0) << printed;
    EXPECT_EQ(Cell(object.OutData(), 1, 0).AsDouble(), 2.0);  // ended
    EXPECT_EQ(Cell(object.GetError(), 1, 0).AsDouble(), 0.0);
    EXPECT_EQ(Cell(object.GetError(), 2, 0).AsDouble(), 0.0);
    const double optimum = Cell(object.GetValuesF(), 0, 0).AsDouble();  // kNOK/d
    const Variant history = object.GetArray(table_id::kHistory);
    double runs = 0.0;
    for (std::size_t r = 0; r < history.AsArray().Rows(); ++r) {
        const Variant& number = Cell(history, r, 0);
        if (number.Type() == platform::VarType::R8) runs = std::max(runs, number.AsDouble());
    }
    EXPECT_GT(runs, 5.0);
    EXPECT_LE(runs, 55.0);

    // The scan: the objective (kNOK/d) of each simulation, and whether every
    // constraint holds (bounds -9999 and 9999 are none).
    const std::vector<double> temperatures = {20, 22.5, 25, 27.5, 30, 32.5, 35, 37.5, 40, 42.5, 45, 47.5, 50};
    std::vector<double> fractions;
    for (int k = 0; k <= 18; ++k) fractions.push_back(0.5 + 0.025 * k);
    std::vector<std::vector<double>> f(temperatures.size(), std::vector<double>(fractions.size()));
    double best = HUGE_VAL;
    for (std::size_t i = 0; i < temperatures.size(); ++i) {
        for (std::size_t j = 0; j < fractions.size(); ++j) {
            OrvFuncs point;
            char cooler[64], splitter[64];
            std::snprintf(cooler, sizeof cooler, "SetCoolerControl(%g)", temperatures[i]);
            std::snprintf(splitter, sizeof splitter, "SetSplitterControl(ALFA,%g)", fractions[j]);
            const std::string out = Calculate(
                point, ExampleLines({{"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SIMULATE)"},
                                     {"SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)"},
                                     {"SetCoolerControl(35)", cooler},
                                     {"SetSplitterControl(ALFA,0.8)", splitter}}));
            ASSERT_EQ(Cell(point.OutData(), 0, 0).AsDouble(), 0.0) << out;
            f[i][j] = Cell(point.GetValuesF(), 0, 0).AsDouble();
            const Variant g = point.GetValuesG();
            bool feasible = true;
            for (std::size_t k = 0; k < point.GetG().AsArray().Rows(); ++k) {
                const double lower = Cell(g, k, 0).AsDouble(), value = Cell(g, k, 1).AsDouble(),
                             upper = Cell(g, k, 2).AsDouble();
                if (lower != -9999 && value < lower - 1e-9 * std::max(1.0, std::fabs(lower))) feasible = false;
                if (upper != 9999 && value > upper + 1e-9 * std::max(1.0, std::fabs(upper))) feasible = false;
            }
            if (feasible) best = std::min(best, f[i][j]);
        }
    }
    ASSERT_LT(best, HUGE_VAL) << "no feasible point on the grid";
    // Between grid points the objective changes at most by the largest
    // change from one point to its neighbour: the optimiser may do better
    // than the grid by no more than that, and never worse.
    double step = 0.0;
    for (std::size_t i = 0; i < temperatures.size(); ++i) {
        for (std::size_t j = 0; j < fractions.size(); ++j) {
            if (i + 1 < temperatures.size()) step = std::max(step, std::fabs(f[i + 1][j] - f[i][j]));
            if (j + 1 < fractions.size()) step = std::max(step, std::fabs(f[i][j + 1] - f[i][j]));
        }
    }
    EXPECT_LE(optimum, best + 1e-6 * std::fabs(best)) << "grid " << best;
    EXPECT_GE(optimum, best - step) << "grid " << best << ", step " << step;
}

// Under LOCAL the minimiser works on the response surfaces; when it has
// finished, the tables come from a rigorous run at its point, the same as a
// rigorous simulation there (to the statements' single precision).
TEST_F(OptimiseExampleInProcess, UnderLocalTheTablesAreThoseOfARigorousSimulationAtTheFinalPoint) {
    OrvFuncs local;
    const std::string printed =
        Calculate(local, ExampleLines({{"SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)"},
                                       {"SetModelMode(COMPLETE)", "SetModelMode(LOCAL)"}}));
    ASSERT_EQ(Cell(local.OutData(), 0, 0).AsDouble(), 0.0) << printed;
    ASSERT_EQ(Cell(local.OutData(), 1, 0).AsDouble(), 2.0);  // ended
    const Variant x = local.GetValuesX();  // C and fraction
    char cooler[64], splitter[64];
    std::snprintf(cooler, sizeof cooler, "SetCoolerControl(%.9g)", Cell(x, 0, 1).AsDouble());
    std::snprintf(splitter, sizeof splitter, "SetSplitterControl(ALFA,%.9g)", Cell(x, 1, 1).AsDouble());
    const Run rigorous = Calculate(ExampleLines({{"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SIMULATE)"},
                                                 {"SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)"},
                                                 {"SetCoolerControl(35)", cooler},
                                                 {"SetSplitterControl(ALFA,0.8)", splitter}}));
    const auto same = [](double a, double b) { EXPECT_NEAR(a, b, 1e-6 * std::max(1.0, std::fabs(b))); };
    same(Cell(local.GetValuesF(), 0, 0).AsDouble() * 1000.0 / 24.0, rigorous.f);
    ASSERT_EQ(rigorous.g.size(), 4u);
    for (std::size_t k = 0; k < rigorous.g.size(); ++k) {
        SCOPED_TRACE(k);
        same(Cell(local.GetValuesG(), k, 1).AsDouble(), rigorous.g[k]);
    }
}

// The export gas is priced: the objective (kNOK/d, products counted
// negative) moves by the change of the gas price times the gas volume the
// summary reports (MSm3/d x 1000 = Sm3/h x 24 / 1000).
TEST_F(OptimiseExampleInProcess, TheObjectiveMovesWithTheGasPrice) {
    const auto simulate = [](const std::string& price) {
        OrvFuncs object;
        const std::string printed = Calculate(object, ExampleLines({{"SetCalculationMode(OPTIMISE)",
                                                                     "SetCalculationMode(SIMULATE)"},
                                                                    {"SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)"},
                                                                    {"SetProductOptimise(Export-gas,GAS,1.2)",
                                                                     "SetProductOptimise(Export-gas,GAS," + price + ")"}}));
        EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), 0.0) << printed;
        const Variant f = object.GetValuesF();
        return std::pair{Cell(f, 0, 0).AsDouble(), Cell(f, 4, 0).AsDouble()};  // objective, gas MSm3/d
    };
    const auto [f12, gas12] = simulate("1.2");
    const auto [f24, gas24] = simulate("2.4");
    EXPECT_GT(gas12, 1.0);
    EXPECT_DOUBLE_EQ(gas12, gas24);  // the price moves no stream
    EXPECT_NEAR(f24 - f12, -(static_cast<double>(2.4f) - static_cast<double>(1.2f)) * gas12 * 1000.0,
                1e-6 * std::fabs(f12));
}

TEST_F(OptimiseExampleInProcess, ProblemsTheMinimiserCannotTakeStopTheRunAndTheNextRunGoesOn) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> replacements;
        int code;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {"no free variable",
         {{"SetCoolerFree(TEMPERATURE,20,50,10)", "// none"}, {"SetSplitterFree(0.5,0.95,0.1)", "// none"}},
         optimisation::kNoFreeVariables, "the run stops"},
        // Bounds that cross never reach the minimiser: the load refuses them.
        {"bounds that cross", {{"SetCoolerFree(TEMPERATURE,20,50,10)", "SetCoolerFree(TEMPERATURE,50,20,10)"}},
         status::kConfigurationFailed,
         "refused: SetCoolerFree gives the lower bound 50 C above the upper bound 20 C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OrvFuncs object;
        std::vector<std::pair<std::string, std::string>> replacements = c.replacements;
        replacements.emplace_back("SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)");
        const std::string printed = Calculate(object, ExampleLines(replacements));
        EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), c.code) << printed;
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
    // The next run, a simulation of the same plant, goes through.
    const Run simulation = Calculate(ExampleLines({{"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SIMULATE)"},
                                                   {"SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)"}}));
    EXPECT_EQ(simulation.g.size(), 4u);
}

TEST_F(OptimiseExampleInProcess, WithoutPrintingTheMinimiserWritesItsLinesInItsReportFile) {
    std::vector<std::string> lines = ExampleLines({{"SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)"}});
    lines.push_back("SetReportMode(optimise)");
    {
        OrvFuncs object;
        const std::string printed = Calculate(object, lines);
        EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), 0.0) << printed;
        EXPECT_EQ(printed.find("SQP iterasjon"), std::string::npos);
    }
    ResetProcessDriver();  // closes the run's files
    const std::string report = orv::test::ReadText("optimiseImsl.txt");
    EXPECT_NE(report.find("SQP iterasjon     1"), std::string::npos) << report;
    EXPECT_NE(report.find("SQP avsluttet"), std::string::npos) << report;
}

// The numbers of the printed table that starts with `heading`: one vector
// per row, the numbers after the name and attribute columns; a bound that
// is none ("-") reads NaN.
std::vector<std::vector<double>> TableRows(const std::string& out, const std::string& heading) {
    std::vector<std::vector<double>> rows;
    std::size_t at = out.rfind("\n" + heading + "\n");
    if (at == std::string::npos) return rows;
    std::istringstream in(out.substr(at + heading.size() + 2));
    std::string line;
    std::getline(in, line);  // column headings
    while (std::getline(in, line) && !line.empty()) {
        std::vector<double> numbers;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            if (word == "-") {
                numbers.push_back(NAN);
                continue;
            }
            char* end = nullptr;
            const double value = std::strtod(word.c_str(), &end);
            if (end != word.c_str() && *end == '\0') numbers.push_back(value);
        }
        rows.push_back(numbers);
    }
    return rows;
}

// The printout from the status on, up to the iteration history (whose
// seconds column depends on the machine): the tables the client read.
std::string Tables(const std::string& out) {
    const std::size_t at = out.find("Status\n");
    if (at == std::string::npos) return {};
    return out.substr(at, out.find("Iteration history") - at);
}


// The example, with lines replaced, written into the directory.
std::string WriteExample(const orv::test::ScopedTempDir& dir, const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& replacements) {
    const std::string file = (dir.path() / name).string();
    std::ofstream out(file);
    for (const std::string& line : ExampleLines(replacements)) out << line << "\n";
    return file;
}

// The example in the directory, as it stands and in NPSOL mode.
std::string WriteNpsolExample(const orv::test::ScopedTempDir& dir) {
    return WriteExample(dir, "plant-npsol.cfg", {{"SetOptimalMode(FAST)", "SetOptimalMode(NPSOL)"}});
}

// The program on the configuration in the directory, with further words.
orv::test::ProgramResult RunProgramOn(const orv::test::ScopedTempDir& dir, const std::string& config,
                                      const std::vector<std::string>& words = {}) {
    std::filesystem::create_directory(dir.path() / "fluids");
    std::filesystem::copy_file(kExamples / "fluid" / "FLUID.DEF", dir.path() / "fluids" / "FLUID.DEF",
                               std::filesystem::copy_options::overwrite_existing);
    std::vector<std::string> arguments = {ORV_CLIENT_PROGRAM, "run", config, "--data-dir", "fluids"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return orv::test::RunProgram(arguments,
                                 {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="},
                                 dir.path());
}

std::string RunInProcess(const orv::test::ScopedTempDir& dir,
                         const std::string& config = (kExamples / "plant-optimise.cfg").string()) {
    const orv::test::ProgramResult r = RunProgramOn(dir, config);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(OptimiseExampleProgram, TheObjectiveImprovesAndEveryConstraintHolds) {
    orv::test::ScopedTempDir dir;
    const std::string out = RunInProcess(dir);
    ASSERT_NE(out.find("Status\n  Error code            0  (the calculation ended normally)\n  Minimiser error code  0\n"
                       "  Minimiser error type  0"),
              std::string::npos)
        << out;

    // The minimiser's first line is the start point (objective per hour);
    // the iteration report after each pass gives the objective in kNOK/d.
    const std::regex first_line(R"(SQP iterasjon +1 +f +(\S+))");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(out, match, first_line));
    const double start_kNOKd = std::stod(match[1]) * 24.0 / 1000.0;
    const std::regex report(R"(\nObjekt funksjon +kNOK/d +(\S+))");
    std::vector<double> reported;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), report); it != std::sregex_iterator(); ++it)
        reported.push_back(std::stod((*it)[1]));
    ASSERT_GE(reported.size(), 5u);
    EXPECT_LT(reported.back(), start_kNOKd - 0.03) << "start " << start_kNOKd;
    EXPECT_NEAR(reported.back(), -1985.10, 0.005);  // the optimum the README gives
    for (std::size_t k = 1; k < reported.size(); ++k) EXPECT_LT(reported[k], start_kNOKd);

    // Every constraint within its bounds (NaN: none) to its tolerance and
    // the printed precision.
    const auto constraints = TableRows(out, "Constraints");
    ASSERT_EQ(constraints.size(), 4u) << out;
    int binding = 0;
    for (const std::vector<double>& row : constraints) {
        ASSERT_EQ(row.size(), 3u);
        const double lower = row[0], value = row[1], upper = row[2];
        if (!std::isnan(lower)) {
            EXPECT_GE(value, lower - 1e-5 * std::max(1.0, std::fabs(lower)));
        }
        if (!std::isnan(upper)) {
            EXPECT_LE(value, upper + 1e-5 * std::max(1.0, std::fabs(upper)));
        }
        if (!std::isnan(upper) && std::fabs(value - upper) < 1e-4 * std::fabs(upper)) ++binding;
    }
    EXPECT_EQ(binding, 0);  // no constraint holds the optimum
    EXPECT_NEAR(constraints[0][1], 60.47, 0.005);  // the export gas and oil the README gives, ton/h
    EXPECT_NEAR(constraints[1][1], 39.39, 0.005);
    // The free variables moved from their start (35 C, 0.8) to the corner of
    // their bounds where the most gas is exported: the after-cooler at its
    // upper 50 C, the splitter at its lower 0.5.
    const auto free = TableRows(out, "Free variables");
    ASSERT_EQ(free.size(), 2u);
    ASSERT_EQ(free[0].size(), 3u);
    ASSERT_EQ(free[1].size(), 3u);
    EXPECT_NEAR(free[0][1], 50.0, 1e-3);
    EXPECT_NEAR(free[1][1], 0.5, 1e-4);
    for (const std::vector<double>& row : free) {
        ASSERT_EQ(row.size(), 3u);
        EXPECT_GE(row[1], row[0]);
        EXPECT_LE(row[1], row[2]);
    }
}

TEST(OptimiseExampleProgram, InNpsolModeTheRunReachesThePassWiseOptimumWithEveryConstraintHolding) {
    orv::test::ScopedTempDir dir;
    const std::string out = RunInProcess(dir, WriteNpsolExample(dir));
    ASSERT_NE(out.find("Status\n  Error code            0  (the calculation ended normally)\n  Minimiser error code  0\n"
                       "  Minimiser error type  0"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("konvergert"), std::string::npos);
    // The same optimum as the pass-wise minimiser to the optimality
    // tolerance 1e-3 (relative) of the objective; the free variables agree
    // to the feasibility tolerance 1e-3 of the oil flow that holds it.
    const std::string pass_wise = RunInProcess(dir);
    const auto objective = TableRows(out, "Objective summary");
    const auto pass_wise_objective = TableRows(pass_wise, "Objective summary");
    ASSERT_FALSE(objective.empty()) << out;
    ASSERT_FALSE(pass_wise_objective.empty()) << pass_wise;
    const double f = objective[0].at(0), f_pass_wise = pass_wise_objective[0].at(0);
    EXPECT_NEAR(f, f_pass_wise, 1e-3 * std::fabs(f_pass_wise));
    const auto free = TableRows(out, "Free variables");
    const auto pass_wise_free = TableRows(pass_wise, "Free variables");
    ASSERT_EQ(free.size(), 2u);
    ASSERT_EQ(pass_wise_free.size(), 2u);
    EXPECT_NEAR(free[0].at(1), pass_wise_free[0].at(1), 0.05);  // C
    EXPECT_NEAR(free[1].at(1), pass_wise_free[1].at(1), 1e-3);
    // Every constraint within its bounds to the feasibility tolerance 1e-3.
    const auto constraints = TableRows(out, "Constraints");
    ASSERT_EQ(constraints.size(), 4u) << out;
    for (const std::vector<double>& row : constraints) {
        ASSERT_EQ(row.size(), 3u);
        if (!std::isnan(row[0])) {
            EXPECT_GE(row[1], row[0] - 1e-3);
        }
        if (!std::isnan(row[2])) {
            EXPECT_LE(row[1], row[2] + 1e-3);
        }
    }
}

// An oil limit that no point reaches, from above and from below: both
// optimisers end without success, with the point they ended at in the
// tables and the limit named in ton/h.
TEST(OptimiseExampleProgram, AnOilLimitNoPointReachesEndsWithNoFeasiblePoint) {
    struct Case {
        const char* limit;
        const char* says;
    };
    const Case cases[] = {{"SetFlowConstraint(Oil,UNBOUND,30)", "against its upper bound 30 ton/h"},
                          {"SetFlowConstraint(Oil,45,UNBOUND)", "against its lower bound 45 ton/h"}};
    for (const Case& c : cases) {
        for (const char* mode : {"SetOptimalMode(FAST)", "SetOptimalMode(NPSOL)"}) {
            SCOPED_TRACE(std::string(c.limit) + " " + mode);
            orv::test::ScopedTempDir dir;
            const std::string config =
                WriteExample(dir, "plant.cfg",
                             {{"SetFlowConstraint(Oil,UNBOUND,40.5)", c.limit},
                              {"SetOptimalMode(FAST)", mode},
                              {"SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)"}});
            const orv::test::ProgramResult r = RunProgramOn(dir, config);
            EXPECT_EQ(r.status, 3) << r.err;
            EXPECT_NE(r.out.find("Error code            -920  ("), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Minimiser error code  8\n  Minimiser error type  4\n"), std::string::npos);
            EXPECT_NE(r.out.find("ended without its answer after 1 call: no feasible point found"), std::string::npos);
            // The message's oil flow is the constraint's value in the tables.
            std::smatch m;
            ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(No feasible point found: FlowOil flow (\S+) ton/h )")))
                << r.out;
            EXPECT_NE(r.out.find(c.says), std::string::npos);
            const auto constraints = TableRows(r.out, "Constraints");
            ASSERT_EQ(constraints.size(), 4u) << r.out;
            EXPECT_NEAR(constraints[1].at(1), std::stod(m[1]), 1e-4);
        }
    }
}

// A pass limit of two minimiser iterations a call: the client calls again
// until the run has finished; allowed one call, it says the run is
// unfinished and ends with -925.
TEST(OptimiseExampleProgram, TheClientCallsAgainUntilThePassWiseRunHasFinished) {
    orv::test::ScopedTempDir dir;
    const std::string config =
        WriteExample(dir, "plant.cfg",
                     {{"SetOptimalIteration(20,20,1e-8)", "SetOptimalIteration(2,20,1e-8)"},
                      {"SetPrintMode(PRINT)", "SetPrintMode(NO_PRINT)"}});
    const orv::test::ProgramResult finished = RunProgramOn(dir, config);
    EXPECT_EQ(finished.status, 0) << finished.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(finished.out, m, std::regex(R"(Optimisation +finished after (\d+) calls: converged)")))
        << finished.out;
    EXPECT_GT(std::stoi(m[1]), 1);
    // The same optimum as in one call.
    const auto objective = TableRows(finished.out, "Objective summary");
    const auto in_one_call = TableRows(RunInProcess(dir), "Objective summary");
    ASSERT_FALSE(objective.empty());
    ASSERT_FALSE(in_one_call.empty());
    EXPECT_NEAR(objective[0].at(0), in_one_call[0].at(0), 1e-6);

    const orv::test::ProgramResult cut = RunProgramOn(dir, config, {"--max-calls", "1"});
    EXPECT_EQ(cut.status, 3);
    EXPECT_NE(cut.out.find("Optimisation          unfinished after 1 call: another Calculate goes on with it"),
              std::string::npos)
        << cut.out;
}

class OptimiseOnBus : public ServerOnBus {
protected:
    // The tables of the configuration through the client in process and
    // through a server started here equal.
    void SameResultThroughTheServer(const std::string& config);
};

TEST_F(OptimiseOnBus, TheOptimisingExampleGivesTheSameResultThroughTheServer) {
    // Registered without its activation file, so that the bus starts no
    // other server than the one started here.
    Register(ORV_SERVER_PROGRAM);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path() / "data"))
        if (entry.path().extension() == ".service") std::filesystem::remove(entry.path());
    for (const std::string& config : {(kExamples / "plant-optimise.cfg").string(), WriteNpsolExample(dir),
                                      (kExamples / "plant-approximate.cfg").string()}) {
        SCOPED_TRACE(config);
        SameResultThroughTheServer(config);
    }
}

void OptimiseOnBus::SameResultThroughTheServer(const std::string& config) {
    const std::string in_process = Tables(RunInProcess(dir, config));
    ASSERT_FALSE(in_process.empty());

    // The server program on the private bus, in this directory, with the
    // fluid in "fluids"; it ends with its last object.
    std::vector<std::string> arguments = {ORV_SERVER_PROGRAM, "--data-dir", "fluids"};
    std::vector<std::string> variables = orv::test::MergedEnvironment(ProgramEnvironment());
    std::vector<char*> argv = orv::test::NullTerminated(arguments);
    std::vector<char*> envp = orv::test::NullTerminated(variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir.path() / "server.out").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t server = -1;
    ASSERT_EQ(::posix_spawn(&server, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Until the server holds its name, the bus knows no such service.
    orv::test::ProgramResult r;
    for (int attempt = 0; attempt < 200; ++attempt) {
        r = orv::test::RunProgram({ORV_CLIENT_PROGRAM, "run", config, "--bus"}, ProgramEnvironment(), dir.path());
        if (r.err.find("ServiceUnknown") == std::string::npos) break;
        ::usleep(50000);
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Tables(r.out), in_process);

    int status = 0;
    const bool ended = orv::test::WaitUntil([&] { return ::waitpid(server, &status, WNOHANG) == server; });
    if (!ended) {
        ::kill(server, SIGTERM);
        ::waitpid(server, &status, 0);
    }
    EXPECT_TRUE(ended);
}

} // namespace
} // namespace orv::server::test
