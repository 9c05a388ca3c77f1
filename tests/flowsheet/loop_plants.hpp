// Plants with a recycle loop of the plant's, built from the example fluid
// for the tests of what a loop's run ends with: the column example's
// stabiliser inside a plant loop (half of its overhead, let down, goes back
// into its stripping gas), and the column file it reads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "configuration/configuration_lines.hpp"
#include "example_plants.hpp"
#include "flowsheet/units/column.hpp"

namespace orv::flowsheet::test {

inline configuration::ConfigurationLines Lines(const std::vector<std::string>& lines) {
    configuration::ConfigurationLines list;
    for (const std::string& line : lines) EXPECT_TRUE(list.Append(line)) << line;
    return list;
}

// The example's column file in `dir`, its reflux converged to
// `column_tolerance` and its overhead compressor at `speed` rpm.
inline void WriteLoopColumnFile(const std::filesystem::path& dir, const std::string& column_tolerance,
                                const std::string& speed) {
    std::ifstream in(ExampleConfiguration("column/Kolonne.data"));
    std::stringstream file;
    file << in.rdbuf();
    std::string text = file.str();
    const auto replace = [&text](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("SetModelIteration(100,1e-10,10)", "SetModelIteration(100," + column_tolerance + ",10)");
    replace("SetCompSpeedControl(10000)", "SetCompSpeedControl(" + speed + ")");
    std::ofstream(dir / Column::kFileName) << text;
}

// The example's well stream (`feed` ton/h) separated at 60 bar; its oil
// stabilised in the column, stripped by a share of its gas and half the
// column's overhead, let down by the recycle valve to `overhead_valve` bar;
// the plant's loop at `plant_tolerance` within `passes` passes.
inline std::vector<std::string> ColumnLoopPlant(const std::string& plant_tolerance, const std::string& feed = "100",
                                                const std::string& overhead_valve = "8",
                                                const std::string& passes = "100") {
    return {
        "SetCalculationMode(SIMULATE)",
        "SetModelMode(COMPLETE)",
        "SetTermoMode(SRK,TWOPHASE)",
        "SetCompressorMode(SIMPLE)",
        "SetFeed(Well,Feed)",
        "SetFeedStateControl(1,0,1,60,1,50,0,0)",
        "SetFeedCompControl(MOL,19,0,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,0.7,0.7,0.6,0.4,0.35,0.3)",
        "SetFeedFlowControl(WEIGHT," + feed + ")",
        "SetSeparator(Inlet-separator,Feed,Inlet-gas,Inlet-oil,Inlet-water)",
        "SetValve(Oil-let-down,Inlet-oil,Stabiliser-feed)",
        "SetValveControl(8)",
        "SetValve(Gas-let-down,Inlet-gas,Gas-lp)",
        "SetValveControl(8)",
        "SetSplitter(Strip-split,Gas-lp,Strip-gas,Sales-gas)",
        "SetSplitterControl(ALFA,0.05)",
        "MarkPreCalc()",
        "SetMixer(Strip-mix,Strip-gas,Overhead-back,Column-gas)",
        "SetColumn(Stabiliser,Stabiliser-feed,Column-gas,Overhead,Stabilised-oil)",
        "SetValve(Overhead-valve,Overhead,Overhead-lp)",
        "SetValveControl(" + overhead_valve + ")",
        "SetSplitter(Overhead-split,Overhead-lp,Overhead-back,Overhead-out)",
        "SetSplitterControl(ALFA,0.5)",
        "MarkCalc()",
        "MarkPostCalc()",
        "SetModelIteration(" + passes + "," + plant_tolerance + ",Overhead-back)",
    };
}

} // namespace orv::flowsheet::test
