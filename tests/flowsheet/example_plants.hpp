// The example plants (examples/*.cfg) through the process model, with the
// example fluid characterised by the ideal stand-in of the PVT package or by
// the system's own package: loading, the sections of a simulation, streams
// by name and the mass balance of units given by their streams.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "configuration/configuration_lines.hpp"
#include "configuration/load.hpp"
#include "support/load_statements.hpp"
#include "flowsheet/process_model.hpp"
#include "properties/stream.hpp"
#include "properties/gate_fixture.hpp"
#include "properties/package_backend.hpp"
#include "properties/pvt_backend.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet::test {

inline std::filesystem::path ExampleConfiguration(const std::string& file) {
    return std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples" / file;
}

// The file's lines; after a line that starts with `after`, the line `insert`.
inline configuration::ConfigurationLines ReadLines(const std::filesystem::path& file, const std::string& after = {},
                                                   const std::string& insert = {}) {
    configuration::ConfigurationLines lines;
    std::ifstream in(file);
    EXPECT_TRUE(in) << file;
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(lines.Append(line)) << line;
        if (!after.empty() && line.starts_with(after)) {
            EXPECT_TRUE(lines.Append(insert));
        }
    }
    return lines;
}

// Which PVT package characterises and flashes.
enum class Package { kIdealStandIn, kSystemPackage };

inline std::string PackageName(const ::testing::TestParamInfo<Package>& info) {
    return info.param == Package::kIdealStandIn ? std::string("IdealStandIn") : std::string("SystemPackage");
}

class ExamplePlantRun : public properties::testing::GateFixture, public ::testing::WithParamInterface<Package> {
protected:
    ExamplePlantRun() {
        if (GetParam() == Package::kSystemPackage) system_package_.emplace(properties::package_backend());
    }

    // Loads the example configuration, characterises the example fluid and
    // runs the sections as a simulation does: the first section, then the
    // loop and the last section. What was printed is kept in echo_.
    void Run(const std::string& file) { RunLines(ReadLines(ExampleConfiguration(file))); }
    // Without whole_configuration_checks the lines load statement by
    // statement only, so that a run can reach what those checks refuse.
    void RunLines(const configuration::ConfigurationLines& lines, bool whole_configuration_checks = true) {
        install_example_fluid();
        const std::array<double, kMethanolConstantCount> constants{};
        orv::test::CaptureStdout out;
        const int loaded = whole_configuration_checks
                               ? configuration::LoadConfiguration(model_, 0, " ", lines, constants)
                               : orv::test::LoadStatements(model_, 0, " ", lines, constants);
        ASSERT_EQ(loaded, 1) << out.text();
        model_.PrintCharacterisation();
        int status = 0;
        model_.CalculatePreSection(pass_mode::kRigorous, status);
        ASSERT_EQ(status, 0);
        model_.CalculateFromLoop(pass_mode::kRigorous, status);
        ASSERT_EQ(status, 0);
        echo_ = out.text();
    }

    // A small plant: the run settings (SIMULATE, COMPLETE, SRK with the
    // flash kind, no print), the body, and the three section marks at its
    // end; run as above. The run's shortfalls.
    std::vector<Shortfall> RunPlant(const std::vector<std::string>& body, const char* kind) {
        configuration::ConfigurationLines lines;
        const std::vector<std::string> head = {"SetCalculationMode(SIMULATE)", "SetModelMode(COMPLETE)",
                                               std::string("SetTermoMode(SRK,") + kind + ")",
                                               "SetCompressorMode(COMPLETE)", "SetPrintMode(NO_PRINT)"};
        for (const std::string& l : head) EXPECT_TRUE(lines.Append(l)) << l;
        for (const std::string& l : body) EXPECT_TRUE(lines.Append(l)) << l;
        for (const char* l : {"MarkPreCalc()", "MarkCalc()", "MarkPostCalc()"}) EXPECT_TRUE(lines.Append(l));
        RunLines(lines);
        return model_.Shortfalls();
    }

    // Shortfalls one a line: code and text.
    static std::string Describe(const std::vector<Shortfall>& list) {
        std::string text;
        for (const Shortfall& s : list) text += std::to_string(s.code) + ": " + s.text + "\n";
        return text;
    }

    Flowsheet& Plant() { return *model_.flowsheet(); }

    Stream Named(const std::string& name) {
        Stream s;
        s.Load(model_.stream_table(), Plant().FindOrAddStream(name));
        return s;
    }

    // A unit (or the plant) given by its inlet and outlet streams.
    struct Balance {
        const char* unit;
        std::vector<std::string> in, out;
    };

    // Outlets sum to inlets component by component, to 1e-9 of the inlet
    // total.
    void ExpectMassBalances(const std::vector<Balance>& units) {
        for (const Balance& u : units) {
            ComponentFlows in{}, out{};
            for (const std::string& s : u.in) {
                const Stream st = Named(s);
                for (int i = 0; i < kComponentCount; ++i) in[i] += st.flows[i];
            }
            for (const std::string& s : u.out) {
                const Stream st = Named(s);
                for (int i = 0; i < kComponentCount; ++i) out[i] += st.flows[i];
            }
            double total = 0.0;
            for (double f : in) total += f;
            ASSERT_GT(total, 0.0) << u.unit;
            for (int i = 0; i < kComponentCount; ++i) {
                EXPECT_NEAR(out[i], in[i], 1e-9 * total) << u.unit << " component " << i + 1;
            }
        }
    }

    std::optional<properties::ScopedPvtBackend> system_package_;
    ProcessModel model_;
    std::string echo_;
};

} // namespace orv::flowsheet::test
