// Set-up of a run by its settings, the passes of the pass-wise minimiser and
// the finish of a run, over recording fakes.
#include "driver_fixture.hpp"

#include "server/run_setup.hpp"

namespace orv::server::test {
namespace {

using namespace setting;
using Calls = std::vector<std::string>;

TEST(DeriveRunChoices, FollowsModelAndOptimalModes) {
    struct Case {
        int modelMode, optimalMode;
        int optimiserKind, variant, localSwitch, evaluationMode;
    };
    const Case cases[] = {
        {COMPLETE, FAST, 11, 1, 3, 1},
        {COMPLETE_GRADIENT, ROBUST, 11, 2, 3, 1},
        {EXTERNAL, NPSOL, 12, 1, 3, 1},
        {LOCAL, ROBUST, 11, 2, 4, 2},
        {APPROXIMATE, NPSOL, 12, 1, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ModelMode " << c.modelMode << " OptimalMode "
                                        << c.optimalMode);
        RunSettings settings;
        settings.modelMode = c.modelMode;
        settings.optimalMode = c.optimalMode;
        const RunChoices choices = DeriveRunChoices(settings);
        EXPECT_EQ(choices.optimiserKind, c.optimiserKind);
        EXPECT_EQ(choices.minimiserVariant, c.variant);
        EXPECT_EQ(choices.localSwitch, c.localSwitch);
        EXPECT_EQ(choices.evaluationMode, c.evaluationMode);
    }
}

using RunSetupTest = DriverFixture;

// The stages a first call runs, by settings, and the mode it ends with.
TEST_F(RunSetupTest, StagesFollowTheSettings) {
    struct Case {
        const char* what;
        int calculationMode, modelMode, optimalMode, derivationMode;
        Calls stages;
        int mode;
    };
    const Case cases[] = {
        {"simulation runs the loop twice", SIMULATE, COMPLETE, FAST, ONESIDE,
         {"model.CalculatePreSection(1)", "problem.Build", "problem.EqualiseLinked",
          "model.CalculateFromLoop(1)", "problem.EqualiseLinked", "model.CalculateFromLoop(1)"},
         3},
        {"external simulation runs it once", SIMULATE, EXTERNAL, FAST, ONESIDE,
         {"model.CalculatePreSection(1)", "problem.Build", "problem.EqualiseLinked",
          "model.CalculateFromLoop(1)"},
         3},
        {"local simulation refits, evaluates surfaces, ends rigorous", SIMULATE, LOCAL, FAST,
         ONESIDE,
         {"model.CalculatePreSection(1)", "model.CalculateFromLoop(1)", "model.CalculateFromLoop(3)",
          "problem.Build", "problem.EqualiseLinked", "model.CalculateFromLoop(2)",
          "problem.EqualiseLinked", "model.CalculateFromLoop(2)", "model.CalculateFromLoop(1)"},
         3},
        {"NPSOL optimises within the call", OPTIMISE, COMPLETE, NPSOL, ONESIDE,
         {"model.CalculatePreSection(1)", "problem.Build", "problem.ApplyVariables",
          "npsol.Solve(1)"},
         3},
        {"robust approximate optimisation fits the reduced model", OPTIMISE, APPROXIMATE, ROBUST,
         TWOSIDE,
         {"model.CalculatePreSection(1)", "model.CalculateFromLoop(1)", "problem.Build",
          "reModel.Build", "problem.Build", "problem.ApplyVariables", "imsl.Initialise(4,2,3,2)",
          "imsl.Iterate(1)"},
         2},
        {"local optimisation hands the local switch", OPTIMISE, LOCAL, FAST, POLYNOMIAL,
         {"model.CalculatePreSection(1)", "model.CalculateFromLoop(1)", "model.CalculateFromLoop(3)",
          "problem.Build", "problem.ApplyVariables", "imsl.Initialise(2,1,4,3)", "imsl.Iterate(1)"},
         2},
        {"sensitivities", SENSITIVITY, COMPLETE, FAST, TWOSIDE,
         {"model.CalculatePreSection(1)", "problem.Build", "problem.ApplyVariables",
          "imsl.Initialise(1,1,3,2)", "imsl.ComputeSensitivities(1)"},
         3},
    };
    const std::set<std::string> stages = {
        "model.CalculatePreSection", "model.CalculateFromLoop", "problem.Build",
        "problem.ApplyVariables",    "problem.EqualiseLinked",  "reModel.Build",
        "imsl.Initialise",           "imsl.Iterate",            "imsl.Finish",
        "imsl.ComputeSensitivities", "npsol.Solve"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.calculationMode, c.modelMode, c.optimalMode);
        fakes.model->next.run.derivationMode = c.derivationMode;
        fakes.world->calls.clear();
        Call(1);
        EXPECT_EQ(state.errorCode, 0);
        EXPECT_EQ(fakes.world->Only(stages), c.stages);
        EXPECT_EQ(state.mode, c.mode);
        if (state.mode == 2) {
            Configure(SIMULATE);
            Call(1);  // a new run ends the one in progress
        }
    }
}

TEST_F(RunSetupTest, SimulationTimesBothLoopRuns) {
    Configure(SIMULATE);
    Call(1);

    EXPECT_EQ(fakes.model->loopRuns, 2);
    // Two loop runs of 5 s each.
    ASSERT_FALSE(fakes.model->calculationSeconds.empty());
    EXPECT_EQ(fakes.model->calculationSeconds.back(), 10);
}

// A pass-wise optimisation ends when the minimiser reports a positive error
// type; under LOCAL the final state is one more rigorous run, timed alone.
TEST_F(RunSetupTest, MinimiserErrorEndsTheRunWithARigorousFinish) {
    Configure(OPTIMISE, LOCAL, FAST, 5, "R1");
    fakes.imsl->onIterate = [](int iteration, int&, MinimiserError& error) {
        if (iteration == 2) error = MinimiserError{0, 3};
    };
    Call(1);

    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(state.errorCode, 0);
    EXPECT_EQ(state.iteration, 2);
    EXPECT_EQ(state.minimiserError.type, 3);
    // The closing run is rigorous in every section: the evaluations ran
    // the first one on the surfaces.
    EXPECT_EQ(fakes.world->Only({"imsl.Iterate", "imsl.Finish", "model.CalculateFromLoop",
                                 "model.CalculatePreSection"}),
              (Calls{"model.CalculatePreSection(1)", "model.CalculateFromLoop(1)", "model.CalculateFromLoop(3)",
                     "imsl.Iterate(1)", "imsl.Iterate(2)", "imsl.Finish", "model.CalculatePreSection(1)",
                     "model.CalculateFromLoop(1)"}));
    // The last pass is collected and reported.
    EXPECT_EQ(tables->historyRows, 2);
    EXPECT_NE(File("R1.txt").find("run report 2"), std::string::npos);
    // While running, the time counts from the set-up (two iterations of
    // 7 s); the final figure is the rigorous run's 5 s alone.
    const auto& seconds = fakes.model->calculationSeconds;
    ASSERT_GE(seconds.size(), 2u);
    EXPECT_EQ(seconds[seconds.size() - 2], 14);
    EXPECT_EQ(seconds.back(), 5);
}

// A positive error code alone ends the run too; a zero pair keeps it going.
TEST_F(RunSetupTest, OnlyAPositiveMinimiserWordEndsTheRun) {
    struct Case {
        MinimiserError error;
        int mode;
    };
    const Case cases[] = {{{0, 0}, 2}, {{4, 0}, 3}, {{0, 1}, 3}, {{-2, -1}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.error.code << "," << c.error.type);
        Configure(OPTIMISE, COMPLETE, FAST, 1);
        fakes.imsl->onIterate = [&c](int, int&, MinimiserError& error) { error = c.error; };
        Call(1);
        EXPECT_EQ(state.mode, c.mode);
        EXPECT_EQ(state.errorCode, 0);
        if (state.mode == 2) {
            Configure(SIMULATE);
            Call(1);  // a new run ends the one in progress
        }
    }
}

// A failure in the finish of a run ends it as a pass failure: its text, no
// collection of the failing pass.
TEST_F(RunSetupTest, FailingFinishIsNotCollected) {
    Configure(OPTIMISE, COMPLETE, FAST, 5, "R1");
    fakes.imsl->onIterate = [](int iteration, int&, MinimiserError& error) {
        if (iteration == 2) error.type = 1;
    };
    fakes.imsl->finishStatus = -9;
    Call(1);

    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(state.errorCode, -9);
    EXPECT_EQ(state.errorText, "\n\nFeilkode -9         Beregning stoppes");
    EXPECT_EQ(tables->historyRows, 1);
    const std::string report = File("R1.txt");
    EXPECT_NE(report.find("run report 1"), std::string::npos);
    EXPECT_EQ(report.find("run report 2"), std::string::npos);
    EXPECT_NE(report.find("TERMINAL FEIL."), std::string::npos);
}

// A minimiser that has finished on the reduced model ends the run in that
// pass: its finish, then the closing rigorous run at its point.
TEST_F(RunSetupTest, AMinimiserFinishedOnTheReducedModelEndsTheRunRigorously) {
    Configure(OPTIMISE, APPROXIMATE, FAST, 20);
    fakes.imsl->runEnded = true;
    fakes.world->calls.clear();
    Call(1);
    EXPECT_EQ(state.errorCode, 0);
    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(fakes.world->Only({"imsl.Iterate", "imsl.Finish", "model.CalculateFromLoop"}),
              (Calls{"model.CalculateFromLoop(1)", "imsl.Iterate(1)", "imsl.Finish", "model.CalculateFromLoop(1)"}));
}

// Under LOCAL and APPROXIMATE the closing rigorous run has a status of its
// own: a failure before it (an evaluation that stopped the minimiser) stays
// though the closing run's units write 0, and is not collected; a failure
// of the closing run itself ends a run that had none.
TEST_F(RunSetupTest, TheClosingRigorousRunNeverClearsAFailure) {
    for (const int modelMode : {LOCAL, APPROXIMATE}) {
        SCOPED_TRACE(modelMode);
        Configure(OPTIMISE, modelMode, FAST, 20);
        fakes.model->fromLoopWrites = true;
        fakes.imsl->onIterate = [](int iteration, int& status, MinimiserError&) {
            if (iteration == 2) status = -912;
        };
        fakes.world->calls.clear();
        Call(1);
        EXPECT_EQ(state.errorCode, -912);
        EXPECT_EQ(state.mode, 3);
        // The closing run follows the failing pass.
        const Calls calls = fakes.world->Only({"imsl.Iterate", "model.CalculateFromLoop"});
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"imsl.Iterate(2)", "model.CalculateFromLoop(1)"}));
        EXPECT_EQ(tables->historyRows, 1);  // the failing pass is not collected
    }
    Configure(OPTIMISE, LOCAL, FAST, 20);
    fakes.imsl->onIterate = [this](int, int&, MinimiserError&) {
        fakes.imsl->runEnded = true;
        fakes.model->fromLoopStatus = -914;  // the closing run's
    };
    Call(1);
    EXPECT_EQ(state.errorCode, -914);
    EXPECT_EQ(state.mode, 3);
}

// A pass-wise optimisation ends in the pass whose minimiser has finished,
// under every model mode; one cut by its pass limit goes on at the next
// call.
TEST_F(RunSetupTest, APassWiseRunEndsWhenItsMinimiserHasFinished) {
    for (const int modelMode : {COMPLETE, LOCAL, APPROXIMATE}) {
        SCOPED_TRACE(modelMode);
        Configure(OPTIMISE, modelMode, FAST, 20);
        fakes.imsl->runEnded = false;
        fakes.imsl->onIterate = [this](int iteration, int&, MinimiserError&) {
            fakes.imsl->runEnded = iteration == 3;
        };
        fakes.world->calls.clear();
        Call(1);
        EXPECT_EQ(state.mode, 3);
        EXPECT_EQ(state.errorCode, 0);
        EXPECT_EQ(state.optimisation, optimisation_state::kEnded);
        EXPECT_EQ(fakes.world->Only({"imsl.Iterate", "imsl.Finish", "imsl.Verdict"}),
                  (Calls{"imsl.Iterate(1)", "imsl.Iterate(2)", "imsl.Iterate(3)", "imsl.Finish", "imsl.Verdict"}));
    }
    // Cut by its pass limit, it runs on at the next call.
    Configure(OPTIMISE, COMPLETE, FAST, 2);
    fakes.imsl->runEnded = false;
    Call(1);
    EXPECT_EQ(state.mode, 2);
    EXPECT_EQ(state.optimisation, optimisation_state::kRunning);
    Call();
    EXPECT_EQ(state.mode, 3);
    EXPECT_EQ(state.optimisation, optimisation_state::kEnded);
}

// An optimisation that ends without its answer keeps the tables of the
// point it ended at and ends with the verdict's code, minimiser pair and
// message; a verdict without fault leaves the pair the minimiser reported.
TEST_F(RunSetupTest, TheVerdictOnTheFinalPointIsTheRunsStatus) {
    struct Case {
        const char* what;
        int optimalMode;
        RunVerdict verdict;
        int errorCode;
        MinimiserError error;
    };
    const Case cases[] = {
        {"pass-wise, no feasible point", FAST, {-920, {8, 4}, "No feasible point found: Oil flow ..."}, -920, {8, 4}},
        {"whole-run, tolerance not reached", NPSOL, {-923, {11, 3}, "The optimisation did not ..."}, -923, {11, 3}},
        {"pass-wise, converged", FAST, {0, {0, 0}, ""}, 0, {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(OPTIMISE, COMPLETE, c.optimalMode, 20, "R1");
        fakes.imsl->runEnded = true;
        fakes.imsl->onIterate = [](int, int&, MinimiserError& error) { error = {0, 3}; };
        fakes.npsol->outcome = {0, 3};
        fakes.imsl->verdict = c.optimalMode == FAST ? c.verdict : RunVerdict{};
        fakes.npsol->verdict = c.optimalMode == NPSOL ? c.verdict : RunVerdict{};
        const int historyRows = tables->historyRows;
        tables->historyRows = -1;
        testing::internal::CaptureStdout();
        Call(1);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(state.mode, 3);
        EXPECT_EQ(state.errorCode, c.errorCode);
        EXPECT_EQ(state.minimiserError.code, c.error.code);
        EXPECT_EQ(state.minimiserError.type, c.error.type);
        EXPECT_EQ(state.optimisation, optimisation_state::kEnded);
        // The last pass was collected: the tables hold the final point.
        EXPECT_NE(tables->historyRows, -1);
        tables->historyRows = historyRows;
        if (c.errorCode < 0) {
            EXPECT_EQ(state.errorText, StopText(c.errorCode));
            EXPECT_NE(printed.find(c.verdict.message), std::string::npos) << printed;
            const std::string report = File("R1.txt");
            EXPECT_NE(report.find(c.verdict.message), std::string::npos);
            EXPECT_NE(report.find("TERMINAL FEIL."), std::string::npos);
        }
    }
}

// Sensitivities reach the derivative matrix in the pass that computes them,
// under APPROXIMATE too (from the reduced model).
TEST_F(RunSetupTest, SensitivitiesFillTheDerivativeMatrix) {
    struct Case {
        int modelMode;
        double expected;
    };
    const Case cases[] = {{COMPLETE, 2.5}, {APPROXIMATE, 2.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modelMode);
        fakes.problem->xCount = 1;
        fakes.problem->gCount = 1;
        fakes.problem->df[0] = 7.0;
        fakes.problem->dg[0] = -7.0;
        Configure(SENSITIVITY, c.modelMode);
        Call(1);
        EXPECT_EQ(state.mode, 3);
        EXPECT_EQ(tables->derivativeMatrix[0], c.expected);
        EXPECT_EQ(tables->derivativeMatrix[1], -c.expected);
    }
}

} // namespace
} // namespace orv::server::test
