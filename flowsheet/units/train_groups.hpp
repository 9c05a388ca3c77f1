// Speed-lock groups of recycle-compressor trains in the recycle loop: the
// trains that share a lock-group name run on one speed, that of the group's
// leader (the train named like the group). A group whose last train has a
// train control adjusts the common speed by a secant until that train's
// outlet pressure meets its target.
#pragma once

#include "flowsheet/process_model.hpp"

namespace orv::flowsheet {

// At most 9 groups open (the tenth and later leaders open none) and 100
// members are listed.
inline constexpr int kTrainGroupsOpened = 9;
// The secant's first step and its largest step from the newer point, rpm.
inline constexpr double kSecantFirstStep_rpm = 100.0;
inline constexpr double kSecantMaxStep_rpm = 1000.0;

// Finds the groups of the loop section into the model's train groups: each
// leader, walking the loop section in order, opens a group of every train
// of the section with its lock-group name, in list order. Every train of
// the flowsheet starts with its target not sought (ReCompTrain::
// target_sought) until a group's secant takes it up.
void GroupRecycleTrains(ProcessModel& model);

// Copies each leader's speed to the trains of the loop section with its
// lock-group name.
void ShareTrainValues(ProcessModel& model);

// Before unit u of the loop: when u is the first member of the first or the
// second group, and the group's last train has its train control, the
// secant on the group's speed (set on the leader and shared) until the last
// train's outlet pressure lies within the tolerance of its target, within
// the iteration limit; units from u to the last train are calculated for
// every trial. The last train's target is then sought, and its secant steps
// counted (ReCompTrain::secant_steps), for the train to judge its outlet.
// status 0 on entry; a negative status from a unit ends it.
void SolveTrainSpecification(ProcessModel& model, int u, int& status);

} // namespace orv::flowsheet
