// The optimising example plant (examples/plant-optimise.cfg) run in process
// on the system's PVT package through the automation object: the example's
// lines with some replaced, one Calculate, and the tables' cells.
#pragma once

#include "client/run_command.hpp"
#include "properties/gate_fixture.hpp"
#include "server/calculation_driver.hpp"
#include "server/orvfuncs.hpp"
#include "server/process_components.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orv::server::test {

inline const std::filesystem::path kExamples =
    std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";

inline const platform::Variant& Cell(const platform::Variant& v, std::size_t r, std::size_t c) {
    return v.AsArray().At(r, c);
}

// Whole lines of the example and what replaces each.
using Replacements = std::vector<std::pair<std::string, std::string>>;

// The example's lines with each whole line replaced (every replaced line
// must be there).
inline std::vector<std::string> ExampleLines(const Replacements& replacements) {
    std::vector<std::string> lines = client::ReadConfigurationFile(kExamples / "plant-optimise.cfg");
    for (const auto& [from, to] : replacements) {
        bool found = false;
        for (std::string& line : lines) {
            if (line == from) {
                line = to;
                found = true;
            }
        }
        EXPECT_TRUE(found) << from;
    }
    return lines;
}

class OptimiseInProcess : public properties::testing::GateFixture {
protected:
    void SetUp() override {
        ResetProcessDriver();
        InstallProcessComponents();  // the system's PVT package
        install_example_fluid();
    }
    void TearDown() override {
        ResetProcessDriver();
        SetComponentFactory(nullptr);
    }

    // The lines through InData and one Calculate; what it printed.
    static std::string Calculate(OrvFuncs& object, const std::vector<std::string>& lines) {
        object.InData(client::LineArray(lines));
        ::testing::internal::CaptureStdout();
        object.Calculate();
        return ::testing::internal::GetCapturedStdout();
    }
};

} // namespace orv::server::test
