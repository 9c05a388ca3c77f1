// The calculation driver over the real process model and the empty
// optimisation side: a configured simulation runs through load, set-up, one
// pass, result collection and the reports; runs that need the optimisation
// side stop with a negative code.
#include "server/process_components.hpp"

#include "server/process_model_adapter.hpp"
#include "support/temp_dir.hpp"

#include "in_process_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

configuration::ConfigurationLines Lines(const std::vector<std::string>& texts) {
    configuration::ConfigurationLines lines;
    for (const std::string& t : texts) lines.Append(t);
    return lines;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real process components, flashing through the tests' ideal stand-in
// of the PVT package with the example fluid.
class ProcessComponents : public InProcessFixture {
protected:
    CallState Run(const std::vector<std::string>& texts) {
        CallState state;
        state.mode = 1;
        const auto lines = Lines(texts);
        CalculateEntry(state, lines, MethanolDefaults{}, *tables);
        return state;
    }

    orv::test::ScopedTempDir dir;
    std::unique_ptr<AutomationResultTables> tables = std::make_unique<AutomationResultTables>();
};

TEST_F(ProcessComponents, SimulationRunsThroughTheProcessModelAndWritesItsReport) {
    const CallState state = Run({"SetReportMode(run1)", "SetFeed(Inn,Gass_inn)",
                                 "SetFeedStateControl(1,0,1,30,1,40,0,0)", "SetFeedCompControl(MOL,4,0,0,0,1)",
                                 "SetFeedFlowControl(WEIGHT,100)", "MarkPreCalc()", "MarkCalc()", "MarkPostCalc()"});
    EXPECT_EQ(state.errorCode, 0) << state.errorText;
    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(state.iteration, 1);

    // The feed named its stream, so the process block has one row.
    ASSERT_EQ(tables->blockCount, 1);
    EXPECT_EQ(NameText(tables->blockNames[0]), "Prosess");
    EXPECT_EQ(tables->blockIndex[1], 1);
    EXPECT_EQ(tables->blockIndex[2], 25);
    // No unit between the marks: no loop, so no converged flag, and one
    // pass.
    EXPECT_EQ(tables->blockIndex[3], -1);
    EXPECT_EQ(tables->blockIndex[4], 1);
    ASSERT_EQ(tables->streamNameCount, 1);
    EXPECT_EQ(NameText(tables->streamNames[0]), "Gass inn");
    EXPECT_EQ(tables->compressorCount, 0);
    EXPECT_EQ(tables->xCount, 0);
    EXPECT_EQ(tables->gCount, 0);

    // The run report went into the report file, between the driver's lines.
    const std::string report = Slurp("run1.txt");
    const auto status = report.find("\n\n\nSTATUS\nRegnetid sekunder ");
    ASSERT_NE(status, std::string::npos) << report;
    EXPECT_NE(report.find("\n\n\n\n\n\n", status), std::string::npos);
    EXPECT_LT(report.find("4 iMode"), status);
}

TEST_F(ProcessComponents, RunsThatNeedTheOptimisationSideStop) {
    // (The reduced model's runs are tested on the approximate example.)
    for (const char* mode : {"SetCalculationMode(OPTIMISE)", "SetCalculationMode(SENSITIVITY)"}) {
        SCOPED_TRACE(mode);
        const CallState state = Run({mode, "SetModelMode(EXTERNAL)"});
        EXPECT_LT(state.errorCode, 0);
        EXPECT_EQ(state.mode, 3);
    }
}

TEST(CFileStreamBuf, WritesGoToTheFileInOrderWithDirectWrites) {
    orv::test::ScopedTempDir dir;
    std::FILE* file = std::fopen("out.txt", "w");
    ASSERT_NE(file, nullptr);
    {
        CFileStreamBuf buffer(file);
        std::ostream out(&buffer);
        std::fputs("A", file);
        out << "B" << 12 << 'c';
        std::fputs("D\n", file);
        out << "Strøm\n";
    }
    std::fclose(file);
    EXPECT_EQ(Slurp("out.txt"), "AB12cD\nStrøm\n");
}

// The start-up check: every kind that calculates has what the report, the
// exports and the solver need of it; a kind installed with its calculation
// alone is named with what it lacks.
TEST(ProcessKinds, EveryKindThatCalculatesIsComplete) {
    InstallProcessKinds();
    EXPECT_EQ(ProcessKindGaps(), std::vector<std::string>{});

    const flowsheet::UnitKindOps saved =
        flowsheet::RegisterUnitKind(flowsheet::unit_type::kExModel, {[](flowsheet::Flowsheet&, flowsheet::UnitEntry&, int&) {}});
    const flowsheet::ModelKindOps saved_model = flowsheet::RegisterModelKind(flowsheet::unit_type::kExModel, {});
    const std::vector<std::string> gaps = ProcessKindGaps();
    flowsheet::RegisterUnitKind(flowsheet::unit_type::kExModel, saved);
    flowsheet::RegisterModelKind(flowsheet::unit_type::kExModel, saved_model);
    EXPECT_EQ(gaps, (std::vector<std::string>{
                        "unit kind 25 (ExModel) calculates but has no initialisation at load",
                        "unit kind 25 (ExModel) calculates but has no exported stream blocks",
                        "unit kind 25 (ExModel) calculates but has no unit report",
                    }));
}

} // namespace
} // namespace orv::server::test
