// Set-up of a run, the passes of the pass-wise minimiser and the finish of a
// run: the three operations of the calculation driver that decide what one
// run does.
#include "server/run_setup.hpp"

#include "server/calculation_driver.hpp"

#include <cstdio>

namespace orv::server {

using namespace setting;

RunChoices DeriveRunChoices(const RunSettings& settings) {
    RunChoices choices;
    choices.optimiserKind = settings.optimalMode == NPSOL ? kNpsolOptimiser : kImslOptimiser;
    choices.minimiserVariant = settings.optimalMode == ROBUST ? 2 : 1;
    choices.localSwitch = settings.modelMode == LOCAL ? 4 : 3;
    switch (settings.modelMode) {
    case LOCAL:        // response surfaces around the refitted state
        choices.evaluationMode = kPassResponseSurface;
        break;
    case APPROXIMATE:  // the reduced model stands in for the flowsheet
        choices.evaluationMode = kPassReducedModel;
        break;
    default:           // COMPLETE, COMPLETE_GRADIENT, EXTERNAL: rigorous
        choices.evaluationMode = kPassRigorous;
        break;
    }
    return choices;
}

bool TimesWholeRun(int modelMode) {
    return modelMode == COMPLETE || modelMode == COMPLETE_GRADIENT || modelMode == LOCAL ||
           modelMode == EXTERNAL;
}

bool EndsRigorous(int modelMode) {
    return modelMode == COMPLETE || modelMode == COMPLETE_GRADIENT || modelMode == EXTERNAL;
}

int StatusOf(const FatalError& error) {
    NoteFailureMessage(error.what());
    const int code = error.code();
    if (code < 0) return code;
    return code > 0 ? -code : -1;
}

void CalculationDriver::StartCalculation(int& status) {
    finished = 1;
    npsolSolved = false;
    try {
        // The units before the recycle loop, once and rigorously; their
        // results stay for the whole run.
        model->CalculatePreSection(kPassRigorous, status);

        const RunSettings settings = model->GetRunSettings();
        calculationMode = settings.calculationMode;
        derivationMode = settings.derivationMode;
        modelMode = settings.modelMode;
        compressorMode = settings.compressorMode;
        optimalMode = settings.optimalMode;
        const RunChoices choices = DeriveRunChoices(settings);
        optimiserKind = choices.optimiserKind;
        minimiserVariant = choices.minimiserVariant;
        localSwitch = choices.localSwitch;
        evaluationMode = choices.evaluationMode;

        if (modelMode == LOCAL) {
            // A rigorous run, then one in which every unit refits its
            // response surface around the new state.
            model->CalculateFromLoop(kPassRigorous, status);
            model->CalculateFromLoop(kPassRefit, status);
        }
        if (modelMode == APPROXIMATE) {
            model->CalculateFromLoop(kPassRigorous, status);
            problem->Build(*model);
            reModel->Build(*problem, *model);
        }

        // The stages run one after the other; only the end looks at the status.
        const auto timeRun = [this] {
            endTime = clock->Now();
            elapsed = std::difftime(endTime, startTime);
            model->SetCalculationSeconds(static_cast<long>(elapsed));
        };
        switch (calculationMode) {
        case OPTIMISE:
            startTime = clock->Now();
            problem->Build(*model);
            problem->ApplyVariables(*model);
            if (optimiserKind == kImslOptimiser) {
                imsl->Initialise(evaluationMode, minimiserVariant, localSwitch, derivationMode,
                                 *problem, *model, *reModel);
                finished = 0;  // the run goes on over the following passes
            } else {
                npsolSolved = true;
                npsol->Solve(evaluationMode, *problem, *model);
            }
            break;
        case SIMULATE: {
            startTime = clock->Now();
            problem->Build(*model);
            problem->EqualiseLinked(*model);
            model->CalculateFromLoop(evaluationMode, status);
            if (modelMode != EXTERNAL) {
                // A second run settles the linked variables and goes on from
                // where the first stopped; it is the run judged, and the
                // report shows its convergence.
                problem->EqualiseLinked(*model);
                model->CalculateFromLoop(evaluationMode, status);
            }
            timeRun();
            break;
        }
        case SENSITIVITY:
            startTime = clock->Now();
            problem->Build(*model);
            problem->ApplyVariables(*model);
            imsl->Initialise(evaluationMode, minimiserVariant, localSwitch, derivationMode,
                             *problem, *model, *reModel);
            imsl->ComputeSensitivities(evaluationMode, problem->VariableValues(),
                                       problem->ObjectiveDerivatives(),
                                       problem->ConstraintDerivatives(), status);
            timeRun();
            break;
        default:  // no calculation asked for: the run ends in this pass
            break;
        }
    } catch (const FatalError& error) {
        status = StatusOf(error);
    }
    if (status < 0) finished = 1;
}

void CalculationDriver::AdvanceOptimiser(int& status, MinimiserError& error) {
    // Only a pass-wise optimisation in progress has an iteration to make.
    if (calculationMode != OPTIMISE || finished != 0) return;

    Report("\n1 Step =  %-5d \n", status);
    try {
        imsl->Iterate(status, error);
    } catch (const FatalError& fatal) {
        status = StatusOf(fatal);
    }
    Report("\n2 Step =  %-5d \n", status);

    if (status < 0) {
        finished = 1;
        return;
    }
    if (error.code > 0 || error.type > 0 || imsl->RunEnded()) finished = 1;

    // The time counts from the set-up.
    endTime = clock->Now();
    elapsed = std::difftime(endTime, startTime);
    if (TimesWholeRun(modelMode)) model->SetCalculationSeconds(static_cast<long>(elapsed));
}

void CalculationDriver::FinishCalculation(int& status) {
    if (finished != 1) return;
    try {
        if (calculationMode == OPTIMISE && optimiserKind == kImslOptimiser) imsl->Finish(status);

        endTime = clock->Now();
        elapsed = std::difftime(endTime, startTime);
        if (TimesWholeRun(modelMode)) model->SetCalculationSeconds(static_cast<long>(elapsed));
        if (EndsRigorous(modelMode)) return;

        // LOCAL and APPROXIMATE: the reported state is a rigorous run at the
        // final variables, timed alone. After an optimisation the section
        // before the loop is run again too: the minimiser's evaluations ran
        // it on the response surfaces, and a free variable may lie there.
        // The run has a status of its own: it may fail the run, never clear
        // a failure before it.
        startTime = clock->Now();
        int closing = 0;
        if (calculationMode == OPTIMISE) model->CalculatePreSection(kPassRigorous, closing);
        if (closing >= 0) model->CalculateFromLoop(kPassRigorous, closing);
        // A loop that stopped short of its tolerance at its pass limit runs
        // on once from where it stopped, as a simulation's second run and
        // each evaluation of the optimisation do: the closing run reaches
        // the plant's answer wherever they do.
        if (closing >= 0 && !model->GetShortfalls().empty()) model->CalculateFromLoop(kPassRigorous, closing);
        if (status >= 0 && closing < 0) status = closing;
        endTime = clock->Now();
        model->SetCalculationSeconds(static_cast<long>(std::difftime(endTime, startTime)));
    } catch (const FatalError& error) {
        if (status >= 0) status = StatusOf(error);
    }
}

} // namespace orv::server
