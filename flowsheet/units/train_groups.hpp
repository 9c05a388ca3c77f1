// Lock groups. The units that share a lock-group name run at one value, that
// of the group's leader (the unit named like the group): pressure groups of
// valves, expanders and separators, speed groups of recycle-compressor
// trains and of compressors on curves. Every unit locked to a group takes
// the leader's value before it calculates, in every section and run.
//
// In the recycle loop, speed-lock groups of trains do more: a group whose
// last train has a train control adjusts the common speed by a secant until
// that train's outlet pressure meets its target.
#pragma once

#include "flowsheet/process_model.hpp"

namespace orv::flowsheet {

// At most 9 groups open (the tenth and later leaders open none) and 100
// members are listed.
inline constexpr int kTrainGroupsOpened = 9;
// The secant's first step and its largest step from the newer point, rpm.
inline constexpr double kSecantFirstStep_rpm = 100.0;
inline constexpr double kSecantMaxStep_rpm = 1000.0;

// Before unit u calculates: when it is locked to a group that another unit
// leads (one of a kind that may lead it: a valve, expander or separator for
// a pressure, a train for a train's speed, a compressor on curves for its
// speed), u takes the leader's set value: its outlet pressure (a valve's
// set outlet pressure, an expander's, a separator's set pressure), or its
// speed. A group without a leader changes nothing.
void ApplyLockGroup(Flowsheet& flowsheet, int u);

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
