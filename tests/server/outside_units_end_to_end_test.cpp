// Outside simulators on the whole road: the example plant with an OpenServer
// unit, run through the automation object with the scripted OpenServer
// installed, and refused with -1001 when no provider is installed, in this
// process and through the command-line program; the next configuration
// without such units runs.
#include "client/run_command.hpp"
#include "flowsheet/units/px_model.hpp"
#include "properties/gate_fixture.hpp"
#include "server/calculation_driver.hpp"
#include "server/orvfuncs.hpp"
#include "server/process_components.hpp"
#include "support/hysys_stand_in.hpp"
#include "support/openserver_stand_in.hpp"
#include "support/process_simulator_stand_in.hpp"
#include "support/subprocess.hpp"

#include "in_process_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

namespace id = platform::openserver_dispid;

// The example plant with the OpenServer unit of the examples (without its
// own section marks) inserted before the PostCalc mark, so that it is
// calculated after the loop.
std::vector<std::string> PlantWith(const std::vector<std::string>& unit) {
    std::vector<std::string> lines = client::ReadConfigurationFile(kExamples / "plant.cfg");
    const auto mark = std::find(lines.begin(), lines.end(), "MarkPostCalc()");
    EXPECT_NE(mark, lines.end());
    std::vector<std::string> statements;
    for (const std::string& line : unit) {
        if (!line.starts_with("Mark")) statements.push_back(line);
    }
    lines.insert(mark, statements.begin(), statements.end());
    return lines;
}
std::vector<std::string> PlantWithOpenServer() {
    return PlantWith(client::ReadConfigurationFile(kExamples / "openserver_unit.cfg"));
}

double ErrorCode(OrvFuncs& object) { return object.OutData().AsArray().At(0, 0).AsDouble(); }

class OutsideUnitsEndToEnd : public InProcessFixture {
protected:
    // Calculates the lines on the object; returns what was printed.
    std::string Run(OrvFuncs& object, const std::vector<std::string>& lines) {
        object.InData(client::LineArray(lines));
        ::testing::internal::CaptureStdout();
        object.Calculate();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(OutsideUnitsEndToEnd, ThePlantWithOutsideUnitsSimulatesThroughTheStandIns) {
    orv::test::ScopedOpenServer server;
    orv::test::ScopedProcessSimulator simulator;
    const flowsheet::PxSleeper saved = flowsheet::InstallPxSleeper([](std::chrono::milliseconds) {});
    server->busy["GAP."] = 3;
    // The unit of kind 26 stands before the OpenServer unit but is
    // initialised after it.
    std::vector<std::string> seen_at_model_command;
    server->on_command["GAP.OPENFILE plant network"] = [&](orv::test::OpenServerState&) {
        seen_at_model_command = simulator->Calls();
    };
    std::vector<std::string> lines = PlantWithOpenServer();
    lines.insert(std::find(lines.begin(), lines.end(), "SetPxModel(GAP.OPENFILE plant network);"),
                 "SetProiiModel(Sim26)");
    OrvFuncs object;
    const std::string printed = Run(object, lines);
    flowsheet::InstallPxSleeper(saved);
    EXPECT_EQ(ErrorCode(object), 0.0) << printed;

    // One initialisation: the model command, the Mode command, the Control
    // value; then every calculation runs the command and polls.
    const std::vector<orv::test::OpenServerCall>& log = server->log;
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(server->instances, 1);
    EXPECT_EQ(std::vector<orv::test::OpenServerCall>(log.begin(), log.begin() + 3),
              (std::vector<orv::test::OpenServerCall>{{id::kDoCommand, {"GAP.OPENFILE plant network"}},
                                                      {id::kDoCommand, {"GAP.SETMODE(1)"}},
                                                      {id::kSetValue, {"GAP.SEP1.PRES", "45.50000     "}}}));
    EXPECT_EQ(server->Calls(id::kDoCommand).size(), 2u);
    const std::size_t calculations = server->Calls(id::kDoSimulationCommand).size();
    EXPECT_GE(calculations, 1u);
    EXPECT_EQ(log[3], (orv::test::OpenServerCall{id::kDoSimulationCommand, {"GAP.SOLVENETWORK(0, MOD)"}}));
    // Three busy answers, then one "not busy" per calculation.
    EXPECT_EQ(server->Calls(id::kIsBusy).size(), calculations + 3);
    EXPECT_EQ(server->Calls(id::kSetValue).size(), 1u);  // control values only at load

    // Kind 26: constructed at its statement, initialised after the
    // OpenServer unit, calculated at each visit like its neighbour, closed
    // once at the driver's stop.
    EXPECT_EQ(seen_at_model_command, (std::vector<std::string>{"Construct"}));
    std::vector<std::string> expected = {"Construct", "Initialise"};
    expected.insert(expected.end(), calculations, "Calculate");
    expected.push_back("Close");
    EXPECT_EQ(simulator->Calls(), expected);
    EXPECT_EQ(simulator->live_objects, 0);
}

TEST_F(OutsideUnitsEndToEnd, WithoutAProviderTheLoadFailsAndTheNextConfigurationRuns) {
    OrvFuncs object;
    const std::string refused = Run(object, PlantWithOpenServer());
    EXPECT_EQ(ErrorCode(object), -1001.0);
    EXPECT_NE(refused.find("PX32.OpenServer.1 is not available"), std::string::npos) << refused;

    const std::string plain = Run(object, client::ReadConfigurationFile(kExamples / "plant.cfg"));
    EXPECT_EQ(ErrorCode(object), 0.0) << plain;
}

TEST_F(OutsideUnitsEndToEnd, ThePlantWithARoleFreeHysysUnitSimulatesThroughTheStandIn) {
    orv::test::ScopedHysys hysys;
    hysys->cases["Gas plant"];
    OrvFuncs object;
    const std::string printed = Run(object, PlantWith({"SetHysysModel(Gas*plant)", "SetHysysModelCalculate(INIT)"}));
    EXPECT_EQ(ErrorCode(object), 0.0) << printed;
    EXPECT_EQ(hysys->instances, 1);
    EXPECT_GE(hysys->solves, 1);
    EXPECT_EQ(hysys->live_objects, 0);  // released with the unit at the stop
}

// As a new user would try it on this machine: the command-line program, in
// process, on the example plant with the OpenServer unit and on the HYSYS
// example.
TEST(OutsideUnitsProgram, TheClientProgramSaysTheSimulatorIsNotAvailable) {
    orv::test::ScopedTempDir dir;
    {
        std::ofstream out(dir.path() / "plant.cfg", std::ios::binary);
        for (const std::string& line : PlantWithOpenServer()) out << line << "\n";
    }
    const struct {
        std::string configuration;
        std::string says;
    } cases[] = {
        {"plant.cfg", "The initialisation of unit GAP.OPENFILE plant network (PxModel) failed: code 0x80040154, "
                      "PX32.OpenServer.1: the program PX32.OpenServer.1 is not available"},
        {(kExamples / "hysys_unit.cfg").string(), "The initialisation of unit Gas plant (HysysModel) failed: code "
                                                  "0x80040154, HYSYS.Application: the program HYSYS.Application is "
                                                  "not available"},
    };
    for (const auto& c : cases) {
        const orv::test::ProgramResult r = orv::test::RunProgram(
            {ORV_CLIENT_PROGRAM, "run", c.configuration, "--data-dir", (kExamples / "fluid").string()},
            {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DBUS_STARTER_ADDRESS="}, dir.path());
        EXPECT_NE(r.status, 0);  // a failed calculation is a failure of the program
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Status\n  Error code            -1001  ("), std::string::npos) << r.out;
    }
}

} // namespace
} // namespace orv::server::test
