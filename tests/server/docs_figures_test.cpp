// The figures the README and the guides quote from the programs' printouts,
// held to what the programs print now. Each row of the table below names a
// figure where a document quotes it (a pattern over the document's text,
// its blanks and line ends read as one blank, whose first group is the
// figure), the run that prints it (an example, edited where the document
// says so) and where the printout shows it (a pattern whose first group, at
// its last match, is the figure: a table's row is told by its count of
// numbers, so that the derivatives' rows, named alike, are not taken). A number agrees when the printed value
// rounds to the document's, to the last digit the document shows ("about
// 75 C" and 74.93 agree; "seven passes" and 8 do not); a text agrees when
// it is the same.
//
// When a change moves a figure, this test names the document, the quoted
// words and what the program prints now: write that figure into the
// document. A figure that a document no longer quotes, or that a printout
// no longer shows, fails too: correct its row here.
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace orv::server::test {
namespace {

const std::filesystem::path kRoot = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / "..";

// A run of an example through orvclient in process: the example's lines,
// each line that begins with an edit's first text replaced by its second
// (several lines at "\n", none when empty), in a working directory holding
// the files listed (paths under examples/), with the printout written to a
// file limited to `output_limit` bytes when that is not 0.
struct Run {
    const char* example;
    std::vector<std::pair<std::string, std::string>> edits;
    std::vector<std::string> files;
    std::size_t output_limit = 0;
};

const std::map<std::string, Run>& Runs() {
    static const std::map<std::string, Run> runs = {
        {"plant-optimise", {"plant-optimise.cfg", {}, {"fluid/FLUID.DEF"}}},
        {"plant-optimise under NPSOL",
         {"plant-optimise.cfg", {{"SetOptimalMode(", "SetOptimalMode(NPSOL)"}}, {"fluid/FLUID.DEF"}}},
        {"plant-approximate", {"plant-approximate.cfg", {}, {"fluid/FLUID.DEF"}}},
        {"plant-optimise under NPSOL with the splitter free from 0.3",
         {"plant-optimise.cfg",
          {{"SetOptimalMode(", "SetOptimalMode(NPSOL)"},
           {"SetSplitterFree(", "SetSplitterFree(0.3,0.95,0.1)"},
           {"SetCoolerControl(", "SetCoolerControl(50)"}},
          {"fluid/FLUID.DEF"}}},
        {"plant with a pass limit of 3",
         {"plant.cfg", {{"SetModelIteration(", "SetModelIteration(3,1e-10,Recycle)"}}, {"fluid/FLUID.DEF"}}},
        {"plant printed under a 5120-byte file-size limit", {"plant.cfg", {}, {"fluid/FLUID.DEF"}, 5120}},
        {"plant with K-100 at 40000 rpm",
         {"plant.cfg", {{"SetCompSpeedControl(", "SetCompSpeedControl(40000)"}}, {"fluid/FLUID.DEF"}}},
        {"column-optimise",
         {"column-optimise/column-optimise.cfg", {}, {"fluid/FLUID.DEF", "column-optimise/Kolonne.data"}}},
        {"column fed 1 ton/h",
         {"column/column.cfg", {{"SetFeedFlowControl(", "SetFeedFlowControl(WEIGHT,1)"}},
          {"fluid/FLUID.DEF", "column/Kolonne.data"}}},
        {"methanol-plant", {"methanol-plant.cfg", {{"SetReportMode(", ""}}, {}}},
        {"methanol-plant with its coolant at 120 bar",
         {"methanol-plant.cfg",
          {{"SetReportMode(", ""},
           {"SetExModelControl(Utskriftsnivå,", "SetExModelControl(Utskriftsnivå,0)\nSetExModelControl(Kjølevann_trykk,120)"}},
          {}}},
    };
    return runs;
}

// One figure a document quotes.
struct Figure {
    const char* document;  // under the project's root
    const char* quoted;    // pattern over the document, group 1 the figure
    const char* run;       // a key of Runs()
    const char* printed;   // pattern over the run's printout, group 1 the figure at its last match
};

const Figure kFigures[] = {
    // Optimising the example plant (README, results.md).
    {"README.md", R"(here it converges after (\w+) passes, within the first call)", "plant-optimise",
     R"(NY ITERASJON +(\d+))"},
    {"README.md", R"(status line reads "(finished after \d+ calls?: \w+)\")", "plant-optimise",
     R"(\n  Optimisation +(.+)\n)"},
    {"README.md", R"(The export gas \(([\d.]+) MSm3/d at 1.2 per Sm3\))", "plant-optimise",
     R"(\n  Gasstrøm +MSm3/d +([-\d.]+)\n)"},
    {"README.md", R"(run ends at ([-\d.]+) kNOK/d on the corner)", "plant-optimise",
     R"(\n  Objekt funksjon +kNOK/d +([-\d.]+)\n)"},
    {"README.md", R"(the after-cooler at its upper ([\d.]+) C)", "plant-optimise",
     R"(\n  After-cooler +temp +[-\d.]+ +([-\d.]+) +[-\d.]+\n)"},
    {"README.md", R"(the gas splitter at its lower fraction ([\d.]+),)", "plant-optimise",
     R"(\n  Gas-splitter +splitt +[-\d.]+ +([-\d.]+) +[-\d.]+\n)"},
    {"README.md", R"(export gas ([\d.]+) of at most 80 ton/h)", "plant-optimise",
     R"(\n  FlowExport-gas +flow +\S+ +([-\d.]+) +[-\d.]+\n)"},
    {"README.md", R"(oil ([\d.]+) of at most 40.5 ton/h)", "plant-optimise", R"(\n  FlowOil +flow +\S+ +([-\d.]+) +[-\d.]+\n)"},
    {"docs/results.md", R"(whose minimiser converges after (\w+) passes over two free variables)", "plant-optimise",
     R"(NY ITERASJON +(\d+))"},
    {"docs/results.md", R"(over two free variables, records (\d+)\))", "plant-optimise",
     R"(Iteration history \(GetArray 301\): (\d+) evaluations)"},
    // The same under NPSOL: its end and its starts (README).
    {"README.md", R"(reaches the same corner, ([-\d.]+) kNOK/d)", "plant-optimise under NPSOL",
     R"(\n  Objekt funksjon +kNOK/d +([-\d.]+)\n)"},
    {"README.md", R"(SQP \(NPSOL\) avsluttet etter (\d+) start)", "plant-optimise under NPSOL",
     R"(SQP \(NPSOL\) avsluttet etter (\d+) start)"},
    // An optimisation that a failed evaluation ends keeps its best point
    // (status-codes.md).
    {"docs/status-codes.md", R"(the tables hold the best point that ran, After-cooler 50 C, Gas-splitter [\d.]+, objective ([-\d.]+) kNOK/d)",
     "plant-optimise under NPSOL with the splitter free from 0.3",
     R"(the tables hold the best point that ran, After-cooler 50 C, Gas-splitter [\d.]+, objective ([-\d.]+) kNOK/d)"},
    // The reduced model's run (README).
    {"README.md", R"(one of the model's plan points, at ([-\d.]+) kNOK/d)", "plant-approximate",
     R"(\n  Objekt funksjon +kNOK/d +([-\d.]+)\n)"},
    // A loop cut short (configuration.md).
    {"docs/configuration.md", R"(tear stream Recycle, last change ([-\d.e]+)\s+in its flow of component \d+ after 3 passes)",
     "plant with a pass limit of 3",
     R"(tear stream Recycle, last change ([-\d.e]+) in its flow of component \d+ after 3 passes)"},
    // A compressor far above its curves' speed, and a column compressor fed
    // little gas (configuration.md).
    {"docs/configuration.md", R"(inside it on its path is ([\d.]+) bar)", "plant with K-100 at 40000 rpm",
     R"(Compressor K-100 at 40000 rpm: its outlet .* the last state inside it on its path is ([\d.]+) bar)"},
    {"docs/configuration.md", R"(inside it on its path is [\d.]+ bar, ([\d.]+) C)", "plant with K-100 at 40000 rpm",
     R"(Compressor K-100 at 40000 rpm: its outlet .* the last state inside it on its path is [\d.]+ bar, ([\d.]+) C)"},
    {"docs/configuration.md", R"(set SetCompSpeedControl in the column file to (\d+) rpm, at which)",
     "column fed 1 ton/h", R"(set SetCompSpeedControl in the column file to (\d+) rpm, at which)"},
    // orvclient's own output cut short (README).
    {"README.md", R"(File too large; 5120 of (\d+) bytes were written)",
     "plant printed under a 5120-byte file-size limit", R"(File too large; 5120 of (\d+) bytes were written)"},
    // The column's optimisation (README).
    {"README.md", R"(until the oil meets its limit \(about (\d+) C\))", "column-optimise",
     R"(\n  Stabiliser +temp +[-\d.]+ +([-\d.]+) +[-\d.]+\n)"},
    // The methanol plant (README, results.md).
    {"README.md", R"(the unit's stream block \(`GetArray 1`: the model's (\d+) streams)", "methanol-plant",
     R"(Stream block 1 \(GetArray 1\): the methanol plant's (\d+) streams)"},
    {"docs/results.md", R"(one row per stream of its model \((\d+) under `MeohModel`)", "methanol-plant",
     R"(Stream block 1 \(GetArray 1\): the methanol plant's (\d+) streams)"},
    {"docs/results.md", R"(row 0 the inlet; (\d+) rows in the example)", "methanol-plant",
     R"(Stream block 2 \(GetArray 2\): reactor profile, (\d+) points)"},
    {"docs/results.md", R"(the reactor takes ([\d.]+) ton/h of steam: its coolant at 120 bar)",
     "methanol-plant with its coolant at 120 bar", R"(the reactor takes ([\d.]+) ton/h of steam)"},
    {"docs/results.md", R"(its coolant at 120 bar \(([\d.]+) C\) heats the gas)",
     "methanol-plant with its coolant at 120 bar", R"(its coolant at 120 bar \(([\d.]+) C\))"},
};

// The document's text with every run of blanks and line ends as one blank.
std::string Flowing(const std::string& text) {
    std::string flowing;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && !flowing.empty() && flowing.back() == ' ') continue;
        flowing += blank ? ' ' : c;
    }
    return flowing;
}

// The printout (standard output, then error) of a run, run once.
const std::string& Printout(const std::string& name, const std::filesystem::path& work) {
    static std::map<std::string, std::string> printed;
    if (const auto at = printed.find(name); at != printed.end()) return at->second;
    const Run& run = Runs().at(name);
    const std::filesystem::path dir = work / ("run-" + std::to_string(printed.size()));
    std::filesystem::create_directories(dir);
    for (const std::string& file : run.files) {
        std::filesystem::copy_file(kRoot / "examples" / file, dir / std::filesystem::path(file).filename());
    }
    {
        std::ifstream in(kRoot / "examples" / run.example);
        std::ofstream out(dir / "run.cfg");
        for (std::string line; std::getline(in, line);) {
            std::string written = line;
            for (const auto& [prefix, replacement] : run.edits) {
                if (line.starts_with(prefix)) written = replacement;
            }
            out << written << '\n';
        }
    }
    const std::string output = (dir / "printout.txt").string();
    const orv::test::ProgramResult r = orv::test::RunProgramWritingTo(
        {ORV_CLIENT_PROGRAM, "run", "run.cfg", "--data-dir", "."},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir, output, run.output_limit);
    return printed[name] = orv::test::ReadText(output) + r.err;
}

// A figure's value as a document or a printout writes it: a number, or a
// number word; nothing for a text.
std::optional<double> Value(const std::string& figure) {
    static const char* const kWords[] = {"zero", "one", "two",   "three", "four", "five",   "six",
                                         "seven", "eight", "nine", "ten",  "eleven", "twelve"};
    for (std::size_t n = 0; n < std::size(kWords); ++n) {
        if (figure == kWords[n]) return static_cast<double>(n);
    }
    std::size_t used = 0;
    try {
        const double v = std::stod(figure, &used);
        if (used == figure.size()) return v;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Half a unit in the last digit the document's figure shows: 1.65 gives
// 0.005, 1.6e-05 gives 5e-07, 75 or "seven" 0.5.
double HalfLastDigit(const std::string& figure) {
    const std::size_t e = figure.find_first_of("eE", figure.find_first_of("0123456789"));
    const std::string mantissa = e == std::string::npos ? figure : figure.substr(0, e);
    const int exponent = e == std::string::npos ? 0 : std::stoi(figure.substr(e + 1));
    const std::size_t point = mantissa.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
    return 0.5 * std::pow(10.0, exponent - decimals);
}

TEST(DocumentFigures, MatchWhatTheProgramsPrint) {
    orv::test::ScopedTempDir work;
    std::map<std::string, std::string> documents;
    for (const Figure& f : kFigures) {
        if (!documents.contains(f.document)) documents[f.document] = Flowing(orv::test::ReadText(kRoot / f.document));
        const std::string& document = documents[f.document];
        std::smatch quoted;
        if (!std::regex_search(document, quoted, std::regex(f.quoted))) {
            ADD_FAILURE() << f.document << " no longer quotes /" << f.quoted
                          << "/: correct its row in tests/server/docs_figures_test.cpp";
            continue;
        }
        const std::string& printout = Printout(f.run, work.path());
        std::string shown;
        const std::regex pattern(f.printed);
        for (std::sregex_iterator m(printout.begin(), printout.end(), pattern), end; m != end; ++m) {
            shown = (*m)[1];
        }
        if (shown.empty()) {
            ADD_FAILURE() << "the run \"" << f.run << "\" prints nothing like /" << f.printed << "/:\n" << printout;
            continue;
        }
        const std::string written = quoted[1];
        const std::optional<double> documented = Value(written);
        const std::optional<double> printed = Value(shown);
        const bool agree = documented && printed
                               ? std::abs(*printed - *documented) <= HalfLastDigit(written) * (1 + 1e-12)
                               : written == shown;
        EXPECT_TRUE(agree) << f.document << " quotes " << written << " in \"" << quoted[0].str() << "\", but the run \""
                           << f.run << "\" prints " << shown << ": write that figure there";
    }
}

} // namespace
} // namespace orv::server::test
