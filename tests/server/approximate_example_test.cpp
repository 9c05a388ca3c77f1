// The optimising example plant on the reduced quadratic model
// (examples/plant-approximate.cfg) through the command-line client in
// process, against the rigorous optimisation of the same plant
// (examples/plant-optimise.cfg): the fit's six rigorous runs, the minimiser
// on the model, the closing rigorous run at the model's optimum, and that
// optimum within the model's error of the rigorous one; the same file in
// NPSOL mode; sensitivities from the model against the rigorous ones; and a
// start the model cannot take.
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"

#include "common/status_codes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

const std::filesystem::path kExamples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";

struct Printed {
    int status = 0;
    std::string out;
};

// orvclient run on the file, in process, in the directory with the fluid.
Printed RunClient(const orv::test::ScopedTempDir& dir, const std::string& config) {
    std::filesystem::create_directories(dir.path() / "fluids");
    std::filesystem::copy_file(kExamples / "fluid" / "FLUID.DEF", dir.path() / "fluids" / "FLUID.DEF",
                               std::filesystem::copy_options::overwrite_existing);
    const orv::test::ProgramResult r = orv::test::RunProgram(
        {ORV_CLIENT_PROGRAM, "run", config, "--data-dir", "fluids"},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path());
    return {r.status, r.out};
}

// The approximate example with one line replaced, written into the directory.
std::string Variant(const orv::test::ScopedTempDir& dir, const std::string& from, const std::string& to) {
    std::ifstream in(kExamples / "plant-approximate.cfg");
    std::stringstream text;
    text << in.rdbuf();
    std::string lines = text.str();
    const std::size_t at = lines.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) lines.replace(at, from.size(), to);
    const std::filesystem::path file = dir.path() / "variant.cfg";
    std::ofstream(file) << lines;
    return file.string();
}

// The last match of the pattern's first group as a number.
double Last(const std::string& out, const std::string& pattern) {
    const std::regex re(pattern);
    double value = NAN;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it)
        value = std::stod((*it)[1]);
    return value;
}

std::size_t Count(const std::string& out, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
}

// The printed objective of the final tables, per hour ("Objekt funksjon" in
// kNOK/d x 1000 / 24).
double FinalObjective(const std::string& out) {
    return Last(out, R"(\n  Objekt funksjon  kNOK/d +(\S+))") * 1000.0 / 24.0;
}

const char* const kEndedNormally =
    "Status\n  Error code            0  (the calculation ended normally)\n  Minimiser error code  0\n"
    "  Minimiser error type  0";

TEST(ApproximateExampleProgram, TheModelsOptimumIsWithinItsErrorOfTheRigorousOne) {
    orv::test::ScopedTempDir dir;
    const Printed approximate = RunClient(dir, (kExamples / "plant-approximate.cfg").string());
    ASSERT_EQ(approximate.status, 0) << approximate.out;
    const std::string& out = approximate.out;
    ASSERT_NE(out.find(kEndedNormally), std::string::npos) << out;

    // The fit: p + 1 = 6 rigorous runs for two variables, the design matrix
    // inverted, the model evaluated by the minimiser.
    EXPECT_EQ(Count(out, "__________REMODEL__________"), 1u);
    EXPECT_EQ(Count(out, " ReModel i= "), 6u);
    EXPECT_GT(Count(out, " ReModelCalc f,g "), 5u);
    EXPECT_NE(out.find("SQP avsluttet"), std::string::npos);

    // The closing rigorous run is at the model's optimum: the after-cooler's
    // outlet ("Cooled" in the stream block: phase, pressure, temperature) at
    // the free variable's value.
    const std::regex free_row(R"(\n  After-cooler  temp +\S+ +(\S+) +\S+\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(out, match, free_row)) << out;
    const double cooler_C = std::stod(match[1]);
    const std::regex cooled_row(R"(\n  Cooled +\S+ +\S+ +(\S+) )");
    const std::size_t block = out.find("Stream block 0");
    ASSERT_NE(block, std::string::npos);
    const std::string from_block = out.substr(block);
    ASSERT_TRUE(std::regex_search(from_block, match, cooled_row));
    EXPECT_NEAR(std::stod(match[1]), cooler_C, 0.005 + 1e-4);  // temperatures print to 0.01 C

    // The model's own value at its optimum against the rigorous run there:
    // the model's error. The rigorous optimum of the same plant lies within
    // it (and the printed digits of the table).
    const double model_optimum = Last(out, R"(SQP avsluttet .*f +(\S+))");
    const double rigorous_there = FinalObjective(out);
    const double model_error = std::fabs(model_optimum - rigorous_there);
    EXPECT_LT(model_error, 0.01 * std::fabs(rigorous_there));
    EXPECT_NEAR(rigorous_there * 24.0 / 1000.0, -1985.10, 0.005);  // the figure the README gives, kNOK/d

    const Printed complete = RunClient(dir, (kExamples / "plant-optimise.cfg").string());
    ASSERT_EQ(complete.status, 0);
    const double rigorous_optimum = Last(complete.out, R"(SQP iterasjon +\d+ +f +(\S+))");
    const double printed_digits = 0.0001 * 1000.0 / 24.0;
    EXPECT_NEAR(rigorous_there, rigorous_optimum, model_error + printed_digits)
        << "model " << model_optimum << ", rigorous at the model's optimum " << rigorous_there;
    // The model's optimum is no better than the rigorous one beyond the
    // model's error.
    EXPECT_GE(rigorous_there, rigorous_optimum - model_error - printed_digits);

    // NPSOL mode on the model ends at the same point.
    const Printed npsol = RunClient(dir, Variant(dir, "SetOptimalMode(FAST)", "SetOptimalMode(NPSOL)"));
    ASSERT_EQ(npsol.status, 0) << npsol.out;
    ASSERT_NE(npsol.out.find(kEndedNormally), std::string::npos) << npsol.out;
    EXPECT_NEAR(FinalObjective(npsol.out), rigorous_there, 2 * printed_digits + model_error);
}

// The rows of the printed derivative table (GetArray 101): per free
// variable, d objective and d constraint per model unit.
std::vector<std::vector<double>> Derivatives(const std::string& out) {
    std::vector<std::vector<double>> rows;
    const std::size_t at = out.find("Derivatives (GetArray 101)");
    if (at == std::string::npos) return rows;
    std::istringstream in(out.substr(at));
    std::string line;
    std::getline(in, line);  // heading
    std::getline(in, line);  // column names
    while (std::getline(in, line) && !line.empty()) {
        // The free variable's name, then the numbers.
        std::istringstream words(line);
        std::vector<double> row;
        for (std::string word; words >> word;) {
            char* end = nullptr;
            const double v = std::strtod(word.c_str(), &end);
            if (end != word.c_str() && *end == '\0') row.push_back(v);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(ApproximateExampleProgram, SensitivitiesComeFromTheModelAndAgreeWithTheRigorousOnes) {
    orv::test::ScopedTempDir dir;
    const std::string sensitivity = "SetCalculationMode(SENSITIVITY)";
    const Printed approximate = RunClient(dir, Variant(dir, "SetCalculationMode(OPTIMISE)", sensitivity));
    ASSERT_EQ(approximate.status, 0) << approximate.out;
    EXPECT_EQ(Count(approximate.out, " ReModel i= "), 6u);
    const auto model = Derivatives(approximate.out);

    std::ifstream in(kExamples / "plant-optimise.cfg");
    std::stringstream text;
    text << in.rdbuf();
    std::string lines = text.str();
    lines.replace(lines.find("SetCalculationMode(OPTIMISE)"), 28, sensitivity);
    std::ofstream(dir.path() / "rigorous.cfg") << lines;
    const Printed complete = RunClient(dir, (dir.path() / "rigorous.cfg").string());
    ASSERT_EQ(complete.status, 0) << complete.out;
    const auto rigorous = Derivatives(complete.out);

    // The model's slopes at the start are those of a quadratic through the
    // bounds, the rigorous ones local difference quotients: they agree to
    // the curvature the quadratic misses (a few per cent here).
    ASSERT_EQ(model.size(), 2u);
    ASSERT_EQ(rigorous.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(model[i].size(), rigorous[i].size());
        double largest = 0.0;
        for (const double d : rigorous[i]) largest = std::max(largest, std::fabs(d));
        EXPECT_GT(largest, 0.0);
        for (std::size_t k = 0; k < model[i].size(); ++k)
            EXPECT_NEAR(model[i][k], rigorous[i][k], 0.1 * largest) << i << " " << k;
    }
}

TEST(ApproximateExampleProgram, AStartOnABoundIsRefusedBeforeAnyRunInTheStatementsUnits) {
    struct Case {
        const char* from;
        const char* to;
        const char* says;
    };
    const Case cases[] = {
        // The cooler starts at 35 C, the splitter at 0.8.
        {"SetCoolerFree(TEMPERATURE,20,50,10)", "SetCoolerFree(TEMPERATURE,35,50,10)",
         "After-cooler starts at 35 C, not strictly inside its bounds 35 C to 50 C"},
        {"SetSplitterFree(0.5,0.95,0.1)", "SetSplitterFree(0.8,0.95,0.1)",
         "Gas-splitter starts at 0.8, not strictly inside its bounds 0.8 to 0.95"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        orv::test::ScopedTempDir dir;
        const Printed r = RunClient(dir, Variant(dir, c.from, c.to));
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::to_string(status::kReducedModelRefused)), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(" ReModel i= "), std::string::npos);
    }
}

} // namespace
} // namespace orv::server::test
