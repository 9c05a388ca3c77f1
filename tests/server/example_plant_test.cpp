// The example plant (examples/plant.cfg) on the whole road inside the
// process: its lines through InData, one Calculate over the process
// components with the example fluid characterised by the system's PVT
// package (the one the components install) or by the tests' ideal stand-in,
// and the status, stream, stream-name and compressor tables read back
// through the automation object.
#include "client/run_command.hpp"
#include "common/confined_open.hpp"
#include "common/status_codes.hpp"
#include "properties/gate_fixture.hpp"
#include "properties/property_package.hpp"
#include "properties/pvt_backend.hpp"
#include "server/calculation_driver.hpp"
#include "server/orvfuncs.hpp"
#include "server/process_components.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <vector>

namespace orv::server::test {
namespace {

using platform::Variant;

const Variant& Cell(const Variant& v, std::size_t r, std::size_t c) { return v.AsArray().At(r, c); }

// Hands the lines to the object and calculates; returns what was printed.
std::string Calculated(OrvFuncs& object, const std::vector<std::string>& lines) {
    object.InData(client::LineArray(lines));
    ::testing::internal::CaptureStdout();
    object.Calculate();
    return ::testing::internal::GetCapturedStdout();
}

// Why the object's last calculation failed: GetErrorText row 1.
std::string ReasonOf(OrvFuncs& object) { return Cell(object.GetErrorText(), 1, 0).AsString(); }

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
    const std::string printed = Calculated(object, lines);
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

// The example plant's lines, the line that starts with `prefix` replaced by
// `replacement` (none, one or more lines).
std::vector<std::string> EditedPlant(const std::string& prefix, const std::vector<std::string>& replacement) {
    std::vector<std::string> lines;
    for (const std::string& line : client::ReadConfigurationFile(
             std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples" / "plant.cfg")) {
        if (!line.starts_with(prefix)) {
            lines.push_back(line);
            continue;
        }
        lines.insert(lines.end(), replacement.begin(), replacement.end());
    }
    return lines;
}

// A failed calculation keeps why in the object, beside its status: the
// messages it printed, as printed (GetErrorText row 1; row 0 the error
// text), for a client that does not see this process's output. A run that
// goes well keeps none, also after a failed one.
TEST_P(ExamplePlantInProcess, AFailedRunKeepsWhyInTheObject) {
    const struct {
        const char* what;
        std::vector<std::string> lines;
        const char* errorText;
        const char* reason;
    } cases[] = {
        {"misspelt statement", EditedPlant("SetCoolerControl(", {"SetCoolerControll(35)"}),
         "Feil ved konfigurasjonsliste", "refused: no statement SetCoolerControll; did you mean SetCoolerControl?"},
        {"report outside the working directory", EditedPlant("SetPrintMode(", {"SetReportMode(../outside)"}),
         "Feil ved konfigurasjonsliste", "\nUgyldig rapportnavn \"../outside\": navnet inneholder \"..\""},
    };
    OrvFuncs object;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string printed = Calculated(object, c.lines);
        EXPECT_EQ(Cell(object.GetErrorText(), 0, 0).AsString(), c.errorText);
        EXPECT_NE(ReasonOf(object).find(c.reason), std::string::npos) << ReasonOf(object);
        EXPECT_TRUE(printed.ends_with(ReasonOf(object))) << printed;
    }
    // A line list InData cannot take: the next calculation refuses it.
    object.InData(Variant(platform::SafeArray::Matrix(1, 1, {Variant(1.0)})));
    ::testing::internal::CaptureStdout();
    object.Calculate();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ReasonOf(object).empty());
    EXPECT_EQ(printed, ReasonOf(object));

    const std::string good = Calculated(
        object, client::ReadConfigurationFile(std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples" /
                                              "plant.cfg"));
    ASSERT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), 0.0) << good;
    EXPECT_EQ(Cell(object.GetErrorText(), 0, 0).AsString(), " ");
    EXPECT_EQ(ReasonOf(object), " ");
}

// The example plant with the faults a user meets first, each a run that does
// not reach its answer: the run keeps its tables but ends with its own
// status, which GetError shows too, and the output names the unit or the
// stream.
TEST_P(ExamplePlantInProcess, RunsThatDoNotReachTheirAnswerEndWithTheirStatus) {
    const std::string separator = "SetSeparator(Separator,Cooled,Gas,Condensate,Water)";
    const struct {
        const char* what;
        std::vector<std::string> lines;
        int code;
        const char* printed;
    } cases[] = {
        {"separator below 0 bar", EditedPlant(separator, {separator, "SetSeparatorDesign(1000)"}),
         status::kImpossibleState,
         "The run did not reach its answer: pressures at or below 0 bar refused: 1, in: Separator"},
        // The recycle is read before it is written with no tear stream to
        // stand in for it: refused at load (GetError shows only codes below
        // 1000 in magnitude).
        {"no iteration statement", EditedPlant("SetModelIteration(", {}), status::kConfigurationFailed,
         "refused: Mixer Inlet-mixer reads stream Recycle before Valve Recycle-valve"},
        {"pass limit 3", EditedPlant("SetModelIteration(", {"SetModelIteration(3,1e-10,Recycle)"}),
         status::kLoopNotConverged,
         "The run did not reach its answer: the recycle loop did not converge: tear stream Recycle, last change"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OrvFuncs object;
        const std::string printed = Calculated(object, c.lines);
        EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), c.code) << printed;
        EXPECT_EQ(Cell(object.GetError(), 0, 0).AsDouble(), std::abs(c.code) < 1000 ? c.code : 0);
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        // The object keeps why, as the run printed it last.
        const std::string reason = ReasonOf(object);
        EXPECT_NE(reason.find(c.printed), std::string::npos) << reason;
        EXPECT_TRUE(printed.ends_with(reason)) << printed;
    }

    // The refused separator: the tables hold the run.
    OrvFuncs object;
    const std::string printed = Calculated(object, cases[0].lines);
    ASSERT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), status::kImpossibleState) << printed;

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

// The example plant under the multiphase flash (SRK and Huron-Vidal), read
// back through the automation object: the run ends normally, and its tables
// show the separators' free water in their water outlets, every component
// of the feed leaving the plant, and the valves' outlets at their inlets'
// enthalpy.
class ExamplePlantMultiphaseInProcess : public ExamplePlantInProcess {};

INSTANTIATE_TEST_SUITE_P(Packages, ExamplePlantMultiphaseInProcess, ::testing::Values(Package::kSystemPackage),
                         [](const ::testing::TestParamInfo<Package>&) { return std::string("SystemPackage"); });

TEST_P(ExamplePlantMultiphaseInProcess, TablesShowFreeWaterAndBalances) {
    for (const char* eos : {"SRK", "HVSRK"}) {
        SCOPED_TRACE(eos);
        std::vector<std::string> lines = client::ReadConfigurationFile(
            std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples" / "plant.cfg");
        for (std::string& line : lines) {
            if (line.starts_with("SetTermoMode(")) line = "SetTermoMode(" + std::string(eos) + ",MULTIPHASE)";
        }
        OrvFuncs object;
        const std::string printed = Calculated(object, lines);
        ASSERT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), 0.0) << printed;
        EXPECT_EQ(Cell(object.GetError(), 0, 0).AsDouble(), 0.0);

        const Variant names = object.GetArray(table_id::kStreamNames);
        const Variant streams = object.GetArray(table_id::kProcessStreams);
        ASSERT_EQ(names.AsArray().Rows(), 14u);
        const auto row = [&](const std::string& name) {
            for (std::size_t r = 0; r < names.AsArray().Rows(); ++r) {
                if (Cell(names, r, 0).AsString() == name) return r;
            }
            ADD_FAILURE() << name << " not in the stream names";
            return std::size_t{0};
        };
        // Component mass flows (ton/h) of a stream from its total mass flow
        // and mole fractions.
        const auto& M = properties::PropertyPackage::kMolarMass;
        const auto component_flows = [&](const std::string& name) {
            const std::size_t r = row(name);
            std::vector<double> w(M.size());
            double mass = 0.0;
            for (std::size_t i = 0; i < M.size(); ++i) {
                w[i] = Cell(streams, r, 6 + i).AsDouble() * M[i];
                mass += w[i];
            }
            const double flow = Cell(streams, r, 4).AsDouble();
            for (double& f : w) f = flow > 0.0 ? f * flow / mass : 0.0;
            return w;
        };
        for (const char* outlet : {"Scrubber-water", "Water"}) {
            EXPECT_GT(Cell(streams, row(outlet), 4).AsDouble(), 0.0) << outlet;
            EXPECT_GT(Cell(streams, row(outlet), 6).AsDouble(), 0.9) << outlet;
        }
        const std::vector<double> in = component_flows("Feed");
        std::vector<double> out(in.size(), 0.0);
        for (const char* name : {"Export-gas", "Condensate", "Water", "Oil", "Scrubber-water"}) {
            const std::vector<double> f = component_flows(name);
            for (std::size_t i = 0; i < f.size(); ++i) out[i] += f[i];
        }
        for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], in[i], 1e-9 * 100.0) << "component " << i + 1;
        for (const auto& [inlet, outlet] : {std::pair{"Recycle-gas", "Recycle"}, std::pair{"Scrubber-liquid", "Oil"}}) {
            const double h = Cell(streams, row(inlet), 3).AsDouble();
            EXPECT_NE(h, 0.0) << inlet;
            EXPECT_NEAR(Cell(streams, row(outlet), 3).AsDouble(), h, 1e-9 * std::abs(h)) << outlet;
        }
        // The compressor table reads back as under the two-phase flash.
        const Variant compressors = object.GetArray(table_id::kCompressors);
        ASSERT_EQ(compressors.AsArray().Columns(), 9u);
        EXPECT_EQ(Cell(compressors, 0, 0).AsDouble(), 9000.0);
        EXPECT_GT(Cell(compressors, 0, 8).AsDouble(), 0.0);
    }
}

// The example plant's well stream with 30 mol % water at 45 bar and 10 C:
// under the two-phase kind the scrubber's answer is gas and free water, the
// oil lost into the gas; the run ends with the phase-losing status, naming
// the scrubber and the multiphase kind. Under the multiphase kind the same
// plant ends normally with the oil in the scrubber's liquid outlet.
TEST_P(ExamplePlantMultiphaseInProcess, WetFeedUnderTheTwoPhaseKindEndsWithThePhaseLosingStatus) {
    // 42.64 kmol/h of water beside the 99.5 of the rest: 30 mol %.
    const auto wet = [](const char* phases) {
        std::vector<std::string> lines = EditedPlant("SetFeedStateControl(", {"SetFeedStateControl(1,0,1,45,1,10,0,0)"});
        for (std::string& line : lines) {
            if (line.starts_with("SetFeedCompControl(MOL,19,0.5,")) line.replace(line.find("0.5,"), 3, "42.64");
            if (line.starts_with("SetTermoMode(")) line = std::string("SetTermoMode(SRK,") + phases + ")";
        }
        return lines;
    };
    const auto scrubber_liquid = [](OrvFuncs& object) {
        const Variant names = object.GetArray(table_id::kStreamNames);
        const Variant streams = object.GetArray(table_id::kProcessStreams);
        for (std::size_t r = 0; r < names.AsArray().Rows(); ++r) {
            if (Cell(names, r, 0).AsString() == "Scrubber-liquid") return Cell(streams, r, 4).AsDouble();
        }
        ADD_FAILURE() << "no Scrubber-liquid stream";
        return 0.0;
    };

    OrvFuncs two;
    const std::string printed = Calculated(two, wet("TWOPHASE"));
    EXPECT_EQ(Cell(two.OutData(), 0, 0).AsDouble(), status::kPhaseLosingFlashes) << printed;
    EXPECT_NE(printed.find("two-phase flashes that lost a phase above 1 % of their feed"), std::string::npos)
        << printed;
    // Each unit named with the phase it lost: the oil.
    EXPECT_NE(printed.find("Scrubber (liquid); SetTermoMode(...,MULTIPHASE) holds this fluid"), std::string::npos)
        << printed;
    EXPECT_LT(scrubber_liquid(two), 1.0);  // the two-phase answer: the oil went with the gas

    OrvFuncs multi;
    const std::string printed_multi = Calculated(multi, wet("MULTIPHASE"));
    EXPECT_EQ(Cell(multi.OutData(), 0, 0).AsDouble(), 0.0) << printed_multi;
    EXPECT_GT(scrubber_liquid(multi), 30.0);
}

} // namespace
} // namespace orv::server::test

namespace orv::server::test {
namespace {

// A data file the configuration names that is missing, no regular file
// beneath the working directory, too large or faulty stops that run with
// -936 and the file's name and reason; the next run of the same object goes
// on.
TEST_P(ExamplePlantInProcess, RefusedDataFilesStopTheRunAndTheNextRunGoesOn) {
    const std::filesystem::path outside = std::filesystem::current_path().string() + "-outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "f.dat") << "a b 1";
    ASSERT_EQ(::mkfifo("fifo.dat", 0600), 0);
    std::filesystem::create_directory("folder.dat");
    std::filesystem::create_symlink("/dev/urandom", "random.dat");
    std::filesystem::create_symlink(outside / "f.dat", "out.dat");
    // The limit holds for the fluid definition and characterisation files
    // too: it stays above theirs (under 4 kB).
    std::ofstream("big.dat") << std::string(9000, '1');
    // One stream at 30 bar and 300 K whose first flow is -1 t/h.
    std::ofstream("negative.dat") << "a b 1  1 0 1 30 1 300 0 0  -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
    SetDataFileSizeLimit(8000);

    const std::vector<std::string> plant =
        client::ReadConfigurationFile(std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples" / "plant.cfg");
    OrvFuncs object;
    const auto run = [&](const std::string& dataFile) {
        std::vector<std::string> lines;
        for (const std::string& line : plant) {
            lines.push_back(line);
            if (!dataFile.empty() && line.starts_with("SetFeedFlowControl(")) {
                lines.push_back("ReadFeedStreams(" + dataFile + ",400,1)");
            }
        }
        object.InData(client::LineArray(lines));
        ::testing::internal::CaptureStdout();
        object.Calculate();
        return ::testing::internal::GetCapturedStdout();
    };
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"fifo.dat", "fifo.dat is a FIFO, not a regular file"},
        {"folder.dat", "folder.dat is a directory"},
        {"random.dat", "random.dat leads out of its directory"},
        {"out.dat", "out.dat leads out of its directory"},
        {"big.dat", "big.dat is larger than the data-file size limit of 8000 bytes"},
        {"nofile.txt", "Kan ikke åpne nofile.txt for lesing. \n nofile.txt does not exist."},
        {"negative.dat", "Feed-stream file negative.dat (ReadFeedStreams): row 1 (stream 400), column 9 (flow of "
                         "component 1, ton/h): -1 is negative."},
    };
    for (const auto& c : cases) {
        const std::string printed = run(c.file);
        EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), status::kDataFileRefused) << c.file;
        EXPECT_NE(printed.find(c.reason), std::string::npos) << c.file << ":\n" << printed;
        EXPECT_NE(ReasonOf(object).find(c.reason), std::string::npos) << c.file << ":\n" << ReasonOf(object);
        EXPECT_TRUE(printed.ends_with(ReasonOf(object))) << c.file << ":\n" << printed;
    }
    SetDataFileSizeLimit(0);
    run("");
    EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), 0.0);
    std::filesystem::remove_all(outside);
}

// The example plant read by the driver's file reader: the same line record as
// the automation object's InData of the same lines, and a calculation from it
// gives the same stream tables to the last bit.
TEST_P(ExamplePlantInProcess, ConfigurationFileGivesTheSameRun) {
    const std::filesystem::path file =
        std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples" / "plant.cfg";
    std::filesystem::copy_file(file, "plant.cfg");
    configuration::ConfigurationLines read;
    ASSERT_TRUE(ReadConfigurationFile("plant.cfg", read));

    OrvFuncs object;
    object.InData(client::LineArray(client::ReadConfigurationFile(file)));
    EXPECT_EQ(read.last_index, object.Lines().last_index);
    EXPECT_EQ(read.lines, object.Lines().lines);

    ::testing::internal::CaptureStdout();
    object.Calculate();
    CallState state;
    state.mode = 1;
    auto tables = std::make_unique<AutomationResultTables>();
    CalculateEntry(state, read, MethanolDefaults{}, *tables);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(state.errorCode, 0);
    EXPECT_EQ(Cell(object.OutData(), 0, 0).AsDouble(), 0.0);
    const AutomationResultTables& mine = object.Tables();
    ASSERT_EQ(tables->blockCount, mine.blockCount);
    EXPECT_EQ(tables->streamValues, mine.streamValues);
    EXPECT_EQ(tables->streamFlags, mine.streamFlags);
}

// Refusals of the file reader: a missing file (its message and the line in
// Log.rpt), a name outside the working directory, a line too long for the
// record. The record is left empty every time.
TEST(ConfigurationFile, Refusals) {
    orv::test::ScopedTempDir dir;
    configuration::ConfigurationLines lines;
    lines.Append("left over");

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadConfigurationFile("missing.cfg", lines));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Kan ikke åpne missing.cfg          for lesing. \n missing.cfg does not exist.\n");
    std::ifstream log("Log.rpt");
    std::stringstream logged;
    logged << log.rdbuf();
    EXPECT_EQ(logged.str(), "\n Klarer ikke åpne konfig \n");
    EXPECT_EQ(lines.last_index, -1);

    for (const char* name : {"/etc/passwd", "../plant.cfg", "a/../../b.cfg"}) {
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(ReadConfigurationFile(name, lines)) << name;
        EXPECT_NE(::testing::internal::GetCapturedStdout().find("Ugyldig konfigurasjonsfil"), std::string::npos);
    }

    std::ofstream("long.cfg") << "MarkCalc()\n" << std::string(400, 'x') << "\n";
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(ReadConfigurationFile("long.cfg", lines));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("linje 2"), std::string::npos);
    EXPECT_EQ(lines.last_index, -1);
}

} // namespace
} // namespace orv::server::test
