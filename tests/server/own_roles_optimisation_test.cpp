// Optimisation over units whose roles sit in their own lists or inside
// them, on the whole road. With the scripted simulators installed, the
// command-line client in process optimises an OpenServer unit's Free item
// against its Constraint and Optimise items and prints the F, X and G
// tables with their names and values, and a sensitivity run over a HYSYS
// unit's Free item gives an inactive constraint its own column of zero
// derivatives. The command-line program optimises the column example's
// reboiler temperature against the oil limit inside the column, and the
// methanol plant's oxygen against its reformer temperature.
#include "client/run_command.hpp"
#include "server/orvfuncs.hpp"
#include "support/hysys_stand_in.hpp"
#include "support/openserver_stand_in.hpp"
#include "support/subprocess.hpp"
#include "support/temp_dir.hpp"

#include "in_process_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

using platform::Variant;

const std::string kNumber = R"(([-+0-9.eE]+))";

// The number after a row's name in the printed tables (F).
double NumberAfter(const std::string& tables, const std::string& name) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(tables, m, std::regex(name + " +" + kNumber))) << name << "\n" << tables;
    return m.empty() ? NAN : std::stod(m[1]);
}

// Lower bound, value and upper bound of a row of the printed X or G table,
// after its name and its attribute word (none: blank); a bound that is none
// ("-") reads NaN.
std::vector<double> BoundedRow(const std::string& tables, const std::string& name, const std::string& attribute) {
    std::smatch m;
    const std::string head = attribute.empty() ? name : name + R"(\s+)" + attribute;
    const std::string bound = R"((-|[-+0-9.eE]+))";
    const std::regex re(head + R"(\s+)" + bound + R"(\s+)" + kNumber + R"(\s+)" + bound + "\n");
    EXPECT_TRUE(std::regex_search(tables, m, re)) << name << "\n" << tables;
    const auto number = [](const std::string& text) { return text == "-" ? NAN : std::stod(text); };
    return m.empty() ? std::vector<double>{} : std::vector<double>{number(m[1]), std::stod(m[2]), number(m[3])};
}

// Rows of the printed iteration history: one a flowsheet run of the
// pass-wise minimiser.
std::size_t HistoryRows(const std::string& out) {
    const std::size_t at = out.find("\nIteration history");
    if (at == std::string::npos) return 0;
    std::istringstream in(out.substr(at + 1));
    std::string line;
    std::getline(in, line);  // the heading
    std::getline(in, line);  // the column headings
    std::size_t rows = 0;
    while (std::getline(in, line) && !line.empty()) ++rows;
    return rows;
}

class OutsideOptimisation : public InProcessFixture {};

// A well model in OpenServer: the choke opening x gives the profit
// 10 x - x^2 and the wellhead pressure x. The profit is largest at x = 5;
// the pressure limit 4 holds the optimum at x = 4, profit 24.
TEST_F(OutsideOptimisation, TheClientOptimisesAnOpenServerFreeItem) {
    orv::test::ScopedOpenServer server;
    server->on_command["GAP.SOLVE"] = [](orv::test::OpenServerState& s) {
        const double x = std::stod(s.tags.at("GAP.CHOKE"));
        char text[64];
        std::snprintf(text, sizeof text, "%.6f", 10.0 * x - x * x);
        s.tags["GAP.PROFIT"] = text;
        std::snprintf(text, sizeof text, "%.6f", x);
        s.tags["GAP.PRESSURE"] = text;
    };
    orv::test::ScopedTempDir dir;
    const std::string config = (dir.path() / "well.cfg").string();
    {
        std::ofstream out(config);
        out << "SetCalculationMode(OPTIMISE)\n"
               "SetOptimalMode(FAST)\n"
               "SetDerivationMode(TWOSIDE)\n"
               "SetModelMode(EXTERNAL)\n"
               "SetPxModel(GAP.OPENFILE well model);\n"
               "SetPxModelControl(GAP.CHOKE,2);\n"
               "SetPxModelFree(0,10,1);\n"
               "SetPxModelCalculate(GAP.SOLVE);\n"
               "SetPxModelConstrain(GAP.PRESSURE,UNBOUND,4);\n"
               "SetPxModelOptimise(GAP.PROFIT,1);\n"
               "SetOptimalIteration(20,20,1e-8)\n"
               "MarkPreCalc()\nMarkCalc()\nMarkPostCalc()\n";
    }
    const char* argv[] = {"orvclient", "run", config.c_str()};
    std::ostringstream out, err;
    ::testing::internal::CaptureStdout();
    const int status = client::OrvClientMain(3, argv, out, err);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const std::string tables = out.str();
    ASSERT_EQ(status, 0) << err.str() << tables << printed;
    EXPECT_NE(tables.find("Error code            0  ("), std::string::npos) << tables;

    // The objective subtracts profit x price.
    EXPECT_NEAR(NumberAfter(tables, "Objekt funksjon"), -24.0, 1e-3);
    // The free variable at the pressure limit, within its bounds.
    const std::vector<double> x = BoundedRow(tables, "GAP.CHOKE", "");
    ASSERT_EQ(x.size(), 3u);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_NEAR(x[1], 4.0, 1e-4);
    EXPECT_EQ(x[2], 10.0);
    const std::vector<double> g = BoundedRow(tables, "GAP.PRESSURE", "");
    ASSERT_EQ(g.size(), 3u);
    EXPECT_TRUE(std::isnan(g[0]));  // no lower bound: "-"
    EXPECT_NEAR(g[1], 4.0, 1e-4);
    EXPECT_EQ(g[2], 4.0);
    // The model was left at the optimum.
    EXPECT_NEAR(std::stod(server->tags.at("GAP.CHOKE")), 4.0, 1e-4);
}

// A HYSYS case: the export pressure p gives the export temperature 2 p, the
// fuel temperature 3 p and the export mass flow p ton/h. The constraint on
// the export temperature is inactive: its column of derivatives holds 0 and
// the fuel temperature's derivative stays in its own column.
TEST_F(OutsideOptimisation, AnInactiveHysysConstraintKeepsItsColumnOfZeroDerivatives) {
    orv::test::ScopedHysys hysys;
    orv::test::HysysCase& plant = hysys->cases["Gas plant"];
    plant.material["Export gas"];
    plant.material["Fuel gas"];
    hysys->solve = [](orv::test::HysysCase& c) {
        const double p = c.material["Export gas"].pressure_bar;
        c.material["Export gas"].temperature = 2.0 * p;
        c.material["Export gas"].mass_flow_kgh = 1000.0 * p;
        c.material["Fuel gas"].temperature = 3.0 * p;
    };
    OrvFuncs object;
    object.InData(client::LineArray({"SetCalculationMode(SENSITIVITY)", "SetDerivationMode(TWOSIDE)",
                                     "SetModelMode(EXTERNAL)", "SetHysysModel(Gas*plant)",
                                     "SetHysysModelCalculate(INPUT)",
                                     "SetHysysModelControl(Stream,Pressure,Export*gas,0,65)",
                                     "SetHysysModelFree(50,80,0,1,0.5)",
                                     "SetHysysModelConstrain(Stream,Temp,Export*gas,0,UNBOUND,150,0)",
                                     "SetHysysModelConstrain(Stream,Temp,Fuel*gas,0,UNBOUND,250,1)",
                                     "SetHysysModelOptimise(Stream,MassFlow,Export*gas,0,2)", "MarkPreCalc()",
                                     "MarkCalc()", "MarkPostCalc()"}));
    ::testing::internal::CaptureStdout();
    object.Calculate();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(object.OutData().AsArray().At(0, 0).AsDouble(), 0.0) << printed;

    const Variant d = object.GetArray(table_id::kDerivatives);
    ASSERT_GE(d.AsArray().Rows(), 1u);
    ASSERT_EQ(d.AsArray().Columns(), 3u);
    // Scale 1 (scaling 0 to 1): the derivatives are those of the model.
    EXPECT_NEAR(d.AsArray().At(0, 0).AsDouble(), -2.0, 1e-9);  // f = -(p x 2)
    EXPECT_EQ(d.AsArray().At(0, 1).AsDouble(), 0.0);
    EXPECT_NEAR(d.AsArray().At(0, 2).AsDouble(), 3.0, 1e-9);
    // Both constraints are reported, the inactive one at its value.
    const Variant g = object.GetValuesG();
    EXPECT_NEAR(g.AsArray().At(0, 1).AsDouble(), 130.0, 1e-9);
    EXPECT_NEAR(g.AsArray().At(1, 1).AsDouble(), 195.0, 1e-9);
}

// The methanol plant example with its oxygen to the secondary reformer free
// and the reformer's outlet temperature limited to 1050 C: more oxygen makes
// more methanol and a hotter reformer, so the optimum lies where the
// temperature meets its limit, below the start's 26.5 thousand m3/h, which
// runs the reformer too hot.
TEST(MethanolPlantOptimisation, TheProgramOptimisesTheOxygenAgainstTheReformerTemperature) {
    orv::test::ScopedTempDir dir;
    {
        std::ifstream in(kExamples / "methanol-plant.cfg");
        std::ofstream out(dir.path() / "methanol-optimise.cfg");
        for (std::string line; std::getline(in, line);) {
            if (line == "SetCalculationMode(SIMULATE)") {
                line = "SetCalculationMode(OPTIMISE)\nSetOptimalMode(FAST)\nSetDerivationMode(TWOSIDE)\n"
                       "SetOptimalIteration(20,20,1e-8)";
            } else if (line == "SetExModelControl(Sekref_oksygen,26.5)") {
                line += "\nSetExModelFree(20,35,1)";
            } else if (line == "MarkPostCalc()") {
                line = "SetExModelOptimise(Metanol_mengde,1)\nSetExModelConstrain(Sekref_temp,UNBOUND,1050)\n" + line;
            }
            out << line << "\n";
        }
    }
    const orv::test::ProgramResult r = orv::test::RunProgram(
        {ORV_CLIENT_PROGRAM, "run", "methanol-optimise.cfg"},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("Error code            0  ("), std::string::npos) << r.out;

    const std::vector<double> oxygen = BoundedRow(r.out, "Sekref_oksygen", "");
    ASSERT_EQ(oxygen.size(), 3u);
    EXPECT_EQ(oxygen[0], 20.0);
    EXPECT_EQ(oxygen[2], 35.0);
    EXPECT_GT(oxygen[1], 20.5);
    EXPECT_LT(oxygen[1], 26.4);
    // Underscores of constraint names print as blanks.
    const std::vector<double> temperature = BoundedRow(r.out, "Sekref temp", "");
    ASSERT_EQ(temperature.size(), 3u);
    EXPECT_EQ(temperature[2], 1050.0);
    EXPECT_NEAR(temperature[1], 1050.0, 1e-2);
    EXPECT_LT(NumberAfter(r.out, "Objekt funksjon"), 0.0);  // methanol made
    // The run ends when its minimiser has converged, in a third of the 107
    // runs it took when it started again from its optimum.
    EXPECT_NE(r.out.find("finished after 1 call: converged"), std::string::npos) << r.out;
    EXPECT_GT(HistoryRows(r.out), 5u);
    EXPECT_LE(HistoryRows(r.out), 35u);
}

// The column example's inside with its reboiler temperature free and a
// limit on the stabilised oil: a cooler reboiler leaves more oil, so the
// optimum lies where the oil meets its limit, at a temperature between the
// bounds below the start's 90 C; the objective is the oil's price times
// that flow (kNOK/d).
TEST(ColumnOptimisation, TheProgramOptimisesAReboilerTemperatureInsideAColumn) {
    orv::test::ScopedTempDir dir;
    std::filesystem::copy_file(kExamples / "fluid" / "FLUID.DEF", dir.path() / "FLUID.DEF");
    std::filesystem::copy_file(kExamples / "column-optimise" / "Kolonne.data", dir.path() / "Kolonne.data");
    const orv::test::ProgramResult r = orv::test::RunProgram(
        {ORV_CLIENT_PROGRAM, "run", (kExamples / "column-optimise" / "column-optimise.cfg").string(), "--data-dir", "."},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("Error code            0  ("), std::string::npos) << r.out;

    const std::vector<double> t = BoundedRow(r.out, "Stabiliser", "temp");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], 60.0);
    EXPECT_EQ(t[2], 120.0);
    EXPECT_GT(t[1], 60.5);
    EXPECT_LT(t[1], 89.5);
    const std::vector<double> oil = BoundedRow(r.out, "Stabiliser", "flow");
    ASSERT_EQ(oil.size(), 3u);
    EXPECT_EQ(oil[2], 36.27);
    EXPECT_NEAR(oil[1], 36.27, 1e-3);
    EXPECT_NEAR(NumberAfter(r.out, "Objekt funksjon +kNOK/d"), -3.0 * oil[1] * 24.0 / 1000.0, 1e-4);
    // The run ends when its minimiser has converged, in under half of the
    // 81 runs it took when it started again from its optimum (the first-order
    // test checks the reboiler's quotient over half its step too).
    EXPECT_NE(r.out.find("finished after 1 call: converged"), std::string::npos) << r.out;
    EXPECT_GT(HistoryRows(r.out), 5u);
    EXPECT_LE(HistoryRows(r.out), 30u);
}

} // namespace
} // namespace orv::server::test
