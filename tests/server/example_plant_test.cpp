// The example plant (examples/plant.cfg) on the whole road inside the
// process: its lines through InData, one Calculate over the process
// components with the example fluid characterised by the system's PVT
// package (the one the components install) or by the tests' ideal stand-in,
// and the status, stream, stream-name and compressor tables read back
// through the automation object.
#include "client/run_command.hpp"
#include "properties/gate_fixture.hpp"
#include "properties/pvt_backend.hpp"
#include "server/calculation_driver.hpp"
#include "server/orvfuncs.hpp"
#include "server/process_components.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

using platform::Variant;

const Variant& Cell(const Variant& v, std::size_t r, std::size_t c) { return v.AsArray().At(r, c); }

// Which PVT package characterises and flashes.
enum class Package { kSystemPackage, kIdealStandIn };

class ExamplePlantInProcess : public properties::testing::GateFixture,
                              public ::testing::WithParamInterface<Package> {
protected:
    void SetUp() override {
        ResetProcessDriver();
        InstallProcessComponents();
        if (GetParam() == Package::kIdealStandIn) properties::set_pvt_backend(&package_);
        install_example_fluid();
    }
    void TearDown() override {
        ResetProcessDriver();
        SetComponentFactory(nullptr);
    }
};

INSTANTIATE_TEST_SUITE_P(Packages, ExamplePlantInProcess,
                         ::testing::Values(Package::kSystemPackage, Package::kIdealStandIn),
                         [](const ::testing::TestParamInfo<Package>& info) {
                             return info.param == Package::kSystemPackage ? std::string("SystemPackage")
                                                                          : std::string("IdealStandIn");
                         });

TEST_P(ExamplePlantInProcess, LinesInTablesOut) {
    const std::vector<std::string> lines = client::ReadConfigurationFile(
        std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples" / "plant.cfg");
    OrvFuncs object;
    object.InData(client::LineArray(lines));
    ::testing::internal::CaptureStdout();
    object.Calculate();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), 0.0) << printed;

    // Stream names in the order the statements met them.
    const Variant names = object.GetArray(table_id::kStreamNames);
    ASSERT_EQ(names.AsArray().Rows(), 14u);
    EXPECT_EQ(Cell(names, 0, 0).AsString(), "Feed");
    EXPECT_EQ(Cell(names, 2, 0).AsString(), "Mixed");
    EXPECT_EQ(Cell(names, 13, 0).AsString(), "Oil");

    // The process block: a row per stream of the table, spare rows blank.
    const Variant streams = object.GetArray(table_id::kProcessStreams);
    ASSERT_EQ(streams.AsArray().Rows(), 500u);
    EXPECT_EQ(Cell(streams, 13, 0).Type(), platform::VarType::R8);
    EXPECT_EQ(Cell(streams, 14, 0).AsString(), " ");

    // The compressor table: the row of K-100 with its nine results.
    const Variant compressors = object.GetArray(table_id::kCompressors);
    ASSERT_EQ(compressors.AsArray().Rows(), 50u);
    ASSERT_EQ(compressors.AsArray().Columns(), 9u);
    EXPECT_EQ(Cell(compressors, 1, 0).AsString(), " ");
    EXPECT_EQ(Cell(compressors, 0, 0).AsDouble(), 9000.0);  // speed, rpm
    const double flow = Cell(compressors, 0, 4).AsDouble();
    const double head = Cell(compressors, 0, 6).AsDouble();
    const double power = Cell(compressors, 0, 8).AsDouble();
    EXPECT_GT(flow, 50.0);
    EXPECT_LT(flow, 100.0);
    EXPECT_GT(head, 38000.0);
    EXPECT_LT(head, 70000.0);
    // Power = flow x head / efficiency, with an efficiency of the curve (0.70 to 0.78).
    EXPECT_GT(power, flow * head / 0.78 / 3600.0 * (1 - 1e-12));
    EXPECT_LT(power, flow * head / 0.70 / 3600.0 * (1 + 1e-12));
    EXPECT_EQ(Cell(compressors, 0, 7).AsDouble(), 64000.0);  // surge head
}

// The separator set to flash at 0 bar, where every flash fails: the run keeps
// its conserved tables but ends with the failed-flash status, which GetError
// shows too, and names the unit in its error text.
TEST_P(ExamplePlantInProcess, FailedFlashesEndTheRunWithTheirStatus) {
    std::vector<std::string> lines;
    for (const std::string& line : client::ReadConfigurationFile(
             std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples" / "plant.cfg")) {
        lines.push_back(line);
        if (line.starts_with("SetSeparator(Separator,")) lines.push_back("SetSeparatorControl(0)");
    }
    OrvFuncs object;
    object.InData(client::LineArray(lines));
    ::testing::internal::CaptureStdout();
    object.Calculate();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), status::kFlashFailed) << printed;
    EXPECT_EQ(Cell(object.GetError(), 0, 0).AsDouble(), status::kFlashFailed);
    EXPECT_NE(printed.find("Flashberegninger som feilet: 1, i enhetene: Separator"), std::string::npos) << printed;

    // The tables hold the run: the feed's 100 t/h leave the plant whole.
    const Variant names = object.GetArray(table_id::kStreamNames);
    const Variant streams = object.GetArray(table_id::kProcessStreams);
    double in = 0.0, out = 0.0;
    for (std::size_t r = 0; r < names.AsArray().Rows(); ++r) {
        const std::string name = Cell(names, r, 0).AsString();
        const double flow = Cell(streams, r, 4).AsDouble();  // total flow, ton/h
        if (name == "Feed") in += flow;
        if (name == "Export-gas" || name == "Condensate" || name == "Water" || name == "Oil" ||
            name == "Scrubber-water")
            out += flow;
    }
    EXPECT_NEAR(in, 100.0, 1e-9);
    EXPECT_NEAR(out, in, 1e-9 * in);
}

} // namespace
} // namespace orv::server::test
