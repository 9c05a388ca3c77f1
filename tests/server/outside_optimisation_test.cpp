// Optimisation over the items of outside units, on the whole road with the
// scripted simulators installed: the command-line client in process
// optimises an OpenServer unit's Free item against its Constraint and
// Optimise items, and prints the F, X and G tables with their names and
// values; a sensitivity run over a HYSYS unit's Free item gives an inactive
// constraint its own column of zero derivatives.
#include "client/run_command.hpp"
#include "server/orvfuncs.hpp"
#include "support/hysys_stand_in.hpp"
#include "support/openserver_stand_in.hpp"
#include "support/temp_dir.hpp"

#include "in_process_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

using platform::Variant;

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
               "SetOptimalIteration(20,20,1e-8)\n";
    }
    const char* argv[] = {"orvclient", "run", config.c_str()};
    std::ostringstream out, err;
    ::testing::internal::CaptureStdout();
    const int status = client::OrvClientMain(3, argv, out, err);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const std::string tables = out.str();
    ASSERT_EQ(status, 0) << err.str() << tables << printed;
    EXPECT_NE(tables.find("Error code            0  ("), std::string::npos) << tables;

    // One number after the name (F), or lower, value, upper after the name
    // and its attribute word (X, G).
    const auto number_after = [&](const std::string& pattern) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(tables, m, std::regex(pattern))) << pattern << "\n" << tables;
        return m.empty() ? NAN : std::stod(m[1]);
    };
    const std::string number = R"(([-+0-9.eE]+))";
    // The objective subtracts profit x price.
    EXPECT_NEAR(number_after("Objekt funksjon +" + number), -24.0, 1e-3);
    // The free variable at the pressure limit, within its bounds.
    const auto row = [&](const std::string& name) {
        std::smatch m;
        const std::regex re(name + R"(\s+\S*\s+)" + number + R"(\s+)" + number + R"(\s+)" + number);
        EXPECT_TRUE(std::regex_search(tables, m, re)) << name << "\n" << tables;
        return m.empty() ? std::vector<double>{} : std::vector<double>{std::stod(m[1]), std::stod(m[2]), std::stod(m[3])};
    };
    const std::vector<double> x = row("GAP.CHOKE");
    ASSERT_EQ(x.size(), 3u);
    EXPECT_EQ(x[0], 0.0);
    EXPECT_NEAR(x[1], 4.0, 1e-4);
    EXPECT_EQ(x[2], 10.0);
    const std::vector<double> g = row("GAP.PRESSURE");
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0], -9999.0);  // no lower bound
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
                                     "SetHysysModelOptimise(Stream,MassFlow,Export*gas,0,2)"}));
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

} // namespace
} // namespace orv::server::test
