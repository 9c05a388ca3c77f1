// What the difference points of a run leave behind. A column whose inside
// mixes its inlets with its reflux takes the lowest of their pressures:
// nothing in its loop sets its pressure, so its reflux keeps the pressure a
// run left in it. The tables a sensitivity run ends with are those of a
// simulation at its point all the same, whatever its difference points did
// to the column.
#include "client/run_command.hpp"
#include "support/temp_dir.hpp"

#include "optimise_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

using platform::Variant;
using platform::VarType;

class DifferencePoints : public OptimiseInProcess {};

// The column example under optimisation (examples/column-optimise/) with
// the oil let down to 7.5 bar, below the stripping gas's 8 bar, and that
// pressure free; calculated as `mode`.
std::vector<std::string> ColumnPlant(const std::string& mode) {
    std::vector<std::string> lines =
        client::ReadConfigurationFile(kExamples / "column-optimise" / "column-optimise.cfg");
    const auto oil_valve = std::find(lines.begin(), lines.end(), "SetValve(Oil-let-down,Inlet-oil,Stabiliser-feed)");
    EXPECT_NE(oil_valve, lines.end());
    if (oil_valve == lines.end()) return lines;
    EXPECT_EQ(*(oil_valve + 1), "SetValveControl(8)");
    *(oil_valve + 1) = "SetValveControl(7.5)";
    lines.insert(oil_valve + 2, "SetValveFree(PRESSURE,6,10,8)");
    std::replace(lines.begin(), lines.end(), std::string("SetCalculationMode(OPTIMISE)"),
                 "SetCalculationMode(" + mode + ")");
    return lines;
}

// Every number of the two tables alike within `relative` (of the value, at
// least 1).
void ExpectSameNumbers(const Variant& run, const Variant& simulation, double relative, const std::string& what) {
    ASSERT_EQ(run.AsArray().Rows(), simulation.AsArray().Rows()) << what;
    ASSERT_EQ(run.AsArray().Columns(), simulation.AsArray().Columns()) << what;
    int numbers = 0;
    for (std::size_t r = 0; r < run.AsArray().Rows(); ++r) {
        for (std::size_t c = 0; c < run.AsArray().Columns(); ++c) {
            const Variant& a = Cell(run, r, c);
            const Variant& b = Cell(simulation, r, c);
            ASSERT_EQ(a.Type(), b.Type()) << what << " row " << r << " column " << c;
            if (a.Type() != VarType::R8) continue;
            ++numbers;
            EXPECT_NEAR(a.AsDouble(), b.AsDouble(), relative * std::max(1.0, std::fabs(b.AsDouble())))
                << what << " row " << r << " column " << c;
        }
    }
    EXPECT_GT(numbers, 20) << what;
}

// The sensitivity's difference point at 7.5 bar less a step lowers the
// column to that pressure; its tables once showed the column there (the
// objective 0.06 % off) while both its inlets stood at 7.5 and 8 bar.
TEST_F(DifferencePoints, TheTablesOfASensitivityAreASimulationAtItsPoint) {
    orv::test::ScopedTempDir dir;
    std::filesystem::copy_file(kExamples / "column-optimise" / "Kolonne.data", dir.path() / "Kolonne.data");
    OrvFuncs sensitivity;
    const std::string printed = Calculate(sensitivity, ColumnPlant("SENSITIVITY"));
    // The run ran difference points of the valve below its point.
    const Variant history = sensitivity.GetArray(table_id::kHistory);
    bool below = false;
    for (std::size_t r = 0; r < history.AsArray().Rows(); ++r) {
        const Variant& valve = Cell(history, r, 5);  // the valve's pressure, scaled
        if (valve.Type() == VarType::R8 && valve.AsDouble() < 7.5 / 8.0 - 1e-6) below = true;
    }
    EXPECT_TRUE(below) << printed;

    OrvFuncs simulation;
    const std::string simulated = Calculate(simulation, ColumnPlant("SIMULATE"));
    ASSERT_EQ(Cell(simulation.OutData(), 0, 0).AsDouble(), 0.0) << simulated;
    // Both loops converge to 1e-10 of their tears' signatures.
    constexpr double kLoops = 1e-7;
    EXPECT_NEAR(Cell(sensitivity.GetValuesF(), 0, 0).AsDouble(), Cell(simulation.GetValuesF(), 0, 0).AsDouble(),
                kLoops * std::fabs(Cell(simulation.GetValuesF(), 0, 0).AsDouble()));
    ExpectSameNumbers(sensitivity.GetArray(table_id::kProcessStreams), simulation.GetArray(table_id::kProcessStreams),
                      kLoops, "plant streams");
    ExpectSameNumbers(sensitivity.GetArray(table_id::kFirstOtherBlock),
                      simulation.GetArray(table_id::kFirstOtherBlock), kLoops, "column streams");
}

} // namespace
} // namespace orv::server::test
