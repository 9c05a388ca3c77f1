// The optimisation problem behind the driver's interface: it works on the
// flowsheet library's process model only, hands the solvers its variables,
// and, installed as the server's problem, is built at the set-up of a run.
#include "server/optimisation_adapter.hpp"

#include "common/error.hpp"
#include "flowsheet/units/splitter.hpp"
#include "server/process_components.hpp"
#include "server/process_model_adapter.hpp"

#include "in_process_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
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

// Swallows the configuration's echo.
class Quiet {
public:
    Quiet() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
    ~Quiet() { std::cout.rdbuf(previous_); }

private:
    std::ostringstream text_;
    std::streambuf* previous_;
};

// A feed of methane split in two, the splitter's fraction free.
const std::vector<std::string> kSplitter = {"SetFeed(F,A)",
                                            "SetFeedStateControl(1,0,1,30,1,40,0,0)",
                                            "SetFeedCompControl(MOL,4,0,0,0,1)",
                                            "SetFeedFlowControl(WEIGHT,100)",
                                            "SetSplitter(SP,A,B,C)",
                                            "SetSplitterControl(ALFA,0.3)",
                                            "SetSplitterFree(0.1,0.9,0.5)",
                                            "SetFlowConstraint(B,UNBOUND,120)",
                                            "MarkPreCalc()",
                                            "MarkCalc()",
                                            "MarkPostCalc()"};

TEST(OptimisationAdapter, BuildsOnTheProcessModelAndHandsOutItsVariables) {
    ProcessModelAdapter model;
    OptimisationProblemAdapter problem;
    Quiet quiet;
    ASSERT_EQ(model.LoadConfiguration(0, " ", Lines(kSplitter), MethanolDefaults{}), 1);
    problem.Build(model);
    ASSERT_EQ(problem.VariableValues().size(), 1u);
    EXPECT_DOUBLE_EQ(problem.VariableValues()[0], static_cast<double>(0.3f) / static_cast<double>(0.5f));
    EXPECT_EQ(problem.ObjectiveDerivatives().size(), 1u);
    EXPECT_EQ(problem.ConstraintDerivatives().size(), 1u);

    problem.VariableValues()[0] = 1.5;
    problem.ApplyVariables(model);
    const flowsheet::UnitEntry& splitter = model.model().flowsheet()->Unit(1);
    EXPECT_DOUBLE_EQ(splitter.splitter->fraction, 1.5 * static_cast<double>(0.5f));
}

// A model of another kind gives the problem no flowsheet to work on.
class OtherModel final : public ProcessModelInterface {
public:
    int LoadConfiguration(int, const std::string&, const configuration::ConfigurationLines&,
                          const MethanolDefaults&) override { return 1; }
    void CloseProiiModels() override {}
    void PrintCharacterisation() override {}
    void CalculatePreSection(int, int&) override {}
    void CalculateFromLoop(int, int&) override {}
    void PrintReport() override {}
    void PrintReportFile() override {}
    void GetStreamNames(int& count, std::span<NameSlot>) override { count = 0; }
    void GetStreamTables(int& count, std::span<int>, std::span<NameSlot>, std::span<double>, std::span<int>,
                         std::span<double>) override { count = 0; }
    void GetCompressorTable(int& count, std::span<int>, std::span<NameSlot>, std::span<double>,
                            std::span<NameSlot>) override { count = 0; }
    void SetIteration(int) override {}
    void SetReport(int, std::FILE*, int) override {}
    bool HasFlowsheet() const override { return true; }
    void ReleaseFlowsheet() override {}
    int PrintMode() const override { return 0; }
    int ReportSwitch() const override { return 0; }
    std::string ReportName() const override { return ""; }
    int PassLimit() const override { return 1; }
    RunSettings GetRunSettings() const override { return {}; }
    void SetCalculationSeconds(long) override {}
};

TEST(OptimisationAdapter, RefusesAModelWithoutFlowsheet) {
    OtherModel model;
    OptimisationProblemAdapter problem;
    Quiet quiet;
    EXPECT_THROW(problem.Build(model), FatalError);
}

// Installed in the server, the problem is built at every set-up: a free
// variable that cannot be scaled stops the simulation with a negative code.
// The run flashes the feed through the tests' ideal stand-in of the PVT
// package, with the example fluid.
using OptimisationAdapterRun = InProcessFixture;

TEST_F(OptimisationAdapterRun, TheServerBuildsTheProblemAtTheSetUp) {
    auto tables = std::make_unique<AutomationResultTables>();
    const auto run = [&](std::vector<std::string> texts) {
        CallState state;
        Quiet quiet;
        CalculateEntry(state, Lines(texts), MethanolDefaults{}, *tables);
        return state;
    };
    const CallState good = run(kSplitter);
    EXPECT_EQ(good.errorCode, 0) << good.errorText;
    EXPECT_EQ(good.mode, 3);

    std::vector<std::string> bad = kSplitter;
    std::replace(bad.begin(), bad.end(), std::string("SetSplitterFree(0.1,0.9,0.5)"),
                 std::string("SetSplitterFree(0.1,0.9,0)"));
    const CallState refused = run(bad);
    EXPECT_EQ(refused.errorCode, -1);
    EXPECT_EQ(refused.mode, 3);
}

} // namespace
} // namespace orv::server::test
