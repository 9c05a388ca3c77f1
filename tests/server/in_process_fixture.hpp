// Runs through the process components inside the test: the real process
// model and optimisation problem, flashing through the tests' ideal stand-in
// of the PVT package, with the example fluid in the data directory.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/run_command.hpp"
#include "properties/gate_fixture.hpp"
#include "properties/pvt_backend.hpp"
#include "server/calculation_driver.hpp"
#include "server/process_components.hpp"

namespace orv::server::test {

inline const std::filesystem::path kExamples = std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples";

// The example plant with the line `from` replaced by `to` (several lines
// separated by "\n"; empty: the line removed); an empty `from` appends `to`.
inline std::vector<std::string> PlantWith(const std::string& from, const std::string& to) {
    std::vector<std::string> lines = client::ReadConfigurationFile(kExamples / "plant.cfg");
    std::vector<std::string> inserted;
    for (std::size_t start = 0; start < to.size();) {
        const std::size_t end = std::min(to.find('\n', start), to.size());
        inserted.push_back(to.substr(start, end - start));
        start = end + 1;
    }
    if (from.empty()) {
        lines.insert(lines.end(), inserted.begin(), inserted.end());
        return lines;
    }
    const auto at = std::find(lines.begin(), lines.end(), from);
    EXPECT_NE(at, lines.end()) << from;
    if (at == lines.end()) return lines;
    const auto next = lines.erase(at);
    lines.insert(next, inserted.begin(), inserted.end());
    return lines;
}

class InProcessFixture : public properties::testing::GateFixture {
protected:
    void SetUp() override {
        ResetProcessDriver();
        InstallProcessComponents();
        // The run flashes through the ideal stand-in, whatever package the
        // components install; the fixture restores the previous backend.
        properties::set_pvt_backend(&package_);
        install_example_fluid();
    }
    void TearDown() override {
        ResetProcessDriver();
        SetComponentFactory(nullptr);
    }
};

} // namespace orv::server::test
