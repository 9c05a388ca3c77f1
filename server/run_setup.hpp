// How a run is set up from its settings: the choice of optimiser, minimiser
// variant, local switch and evaluation mode, and which model modes time the
// whole run.
#pragma once

#include "common/error.hpp"
#include "server/model_interfaces.hpp"

namespace orv::server {

// Optimiser kinds.
inline constexpr int kImslOptimiser = 11;   // pass-wise IMSL minimiser
inline constexpr int kNpsolOptimiser = 12;  // NPSOL, whole optimisation in one call

// Pass modes of the stream table, also the evaluation modes of a run.
inline constexpr int kPassRigorous = 1;
inline constexpr int kPassResponseSurface = 2;
inline constexpr int kPassRefit = 3;
inline constexpr int kPassReducedModel = 4;

// What the set-up derives from the run settings.
struct RunChoices {
    int optimiserKind = kImslOptimiser;  // 12 under NPSOL, else 11
    int minimiserVariant = 1;            // 2 under ROBUST, else 1
    int localSwitch = 3;                 // 4 under LOCAL, else 3
    int evaluationMode = kPassRigorous;  // 2 under LOCAL, 4 under APPROXIMATE, else 1
};

RunChoices DeriveRunChoices(const RunSettings& settings);

// True for the model modes under which the time of the whole run is the
// model's calculation time: COMPLETE, COMPLETE_GRADIENT, LOCAL, EXTERNAL.
bool TimesWholeRun(int modelMode);

// True for the model modes whose final state is already rigorous, so a
// finished run needs no last rigorous recalculation: COMPLETE,
// COMPLETE_GRADIENT, EXTERNAL.
bool EndsRigorous(int modelMode);

// The run's status for a fatal error raised inside a stage (the thrower has
// printed its message): the error's code when negative, else the code
// negated, and -1 for code 0. The error's message is noted as a failure
// message of the call (common/error.hpp), where the thrower has not noted
// it already.
int StatusOf(const FatalError& error);

} // namespace orv::server
