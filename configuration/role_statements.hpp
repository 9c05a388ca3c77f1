// Optimisation-role statements of every unit built so far: which of their
// values are free (with bounds and a typical value), which are locked to a
// group, which are constrained, and the terms of the objective and of the
// estimation. Constraints and terms on streams are carried by
// flow-specification units (kind 18), which their statements create.
//
// Role statements on a unit write the role codes into the current unit's
// entry (the last unit created, which must be of the statement's kind) and
// the numbers into the unit object; the optimisation problem is built from
// them. Stream arguments are stream names, turned into stream numbers of the
// stream table.
#pragma once

#include "configuration/parser.hpp"

namespace orv::configuration {

// (lower, upper, typical) of the feed's flow, on the feed's flow basis.
void FeedFreeStatement(const Statement& statement);

// (PRESSURE, lower, upper, typical) and (PRESSURE, group).
void ExpanderFreeStatement(const Statement& statement);
void ExpanderLockStatement(const Statement& statement);
void SimpleCompressorFreeStatement(const Statement& statement);

// (surge head, surge-control head) at reference speed, J/kg; under
// CompressorMode SIMPLE only echoed with "Not active for simple compressor".
void CompSurgeConstraintStatement(const Statement& statement);

// The compressor on curves keeps only the codes of its roles, none of their
// numbers.
void CompPressureFreeStatement(const Statement& statement);       // (lower, upper, typical)
void CompTemperatureConstraintStatement(const Statement& statement);  // (lower, upper)
void CompPowerConstraintStatement(const Statement& statement);    // (lower, upper)
void CompPowerMinimiseStatement(const Statement& statement);      // (price), echoed only
void CompRecycleControlStatement(const Statement& statement);     // (value), echoed only
void CompRecycleFreeStatement(const Statement& statement);        // (lower, upper, typical)
// (lower, upper); under CompressorMode SIMPLE only echoed with "Not active
// for simple compressor".
void CompRecycleConstraintStatement(const Statement& statement);
void CompSpeedFreeStatement(const Statement& statement);          // (lower, upper, typical)
void CompSpeedLockStatement(const Statement& statement);          // (group)

// (word, lower, upper, typical in °C): only with TEMPERATURE in the word;
// the three numbers are kept in K.
void CoolerFreeStatement(const Statement& statement);

// Recycle-compressor train: its codes on the unit entry and its numbers on
// the train. Surge and recycle constraints act only when CompressorMode is
// not SIMPLE at the moment they are read; recycle shares are given in per
// cent and kept as fractions (a bound word stays the bound word);
// temperatures are given in °C and kept in K.
void ReCompSurgeConstraintStatement(const Statement& statement);       // (surge head, surge-control head)
void ReCompPressureFreeStatement(const Statement& statement);          // (lower, upper, typical)
void ReCompPressureConstraintStatement(const Statement& statement);    // (lower, upper) into the free numbers
void ReCompTemperatureConstraintStatement(const Statement& statement); // (lower, upper)
void ReCompPowerConstraintStatement(const Statement& statement);       // (lower, upper), kW
void ReCompPowerMinimiseStatement(const Statement& statement);         // (price)
void ReCompRecycleFreeStatement(const Statement& statement);           // (lower, upper, typical), %
void ReCompRecycleConstraintStatement(const Statement& statement);     // (lower, upper), %
void ReCompSpeedFreeStatement(const Statement& statement);             // (lower, upper, typical)
void ReCompSpeedLockStatement(const Statement& statement);             // (group)
void ReCompCoolerFreeStatement(const Statement& statement);            // (lower, upper, typical), °C

// Valve: (word, lower, upper, typical), DELTAPRESSURE or the outlet
// pressure (PRESSURE); (PRESSURE, group).
void ValveFreeStatement(const Statement& statement);
void ValveLockStatement(const Statement& statement);

// Separator: (PRESSURE, group) and (PRESSURE, lower, upper, typical).
void SeparatorLockStatement(const Statement& statement);
void SeparatorFreeStatement(const Statement& statement);

// Splitter: (lower, upper, typical) of what its control mode makes free; the
// Control statement must come first.
void SplitterFreeStatement(const Statement& statement);

// Flow-specification units: each of these creates one.
void FlowConstraintStatement(const Statement& statement);
void FlowTemperatureConstraintStatement(const Statement& statement);
void FlowPressureConstraintStatement(const Statement& statement);
void FlowTwoTemperatureConstraintStatement(const Statement& statement);
void FlowTwoPressureConstraintStatement(const Statement& statement);
void FlowGCVConstraintStatement(const Statement& statement);
void FlowTVPConstraintStatement(const Statement& statement);
void FlowComponentConstraintStatement(const Statement& statement);
void FlowOptimiseStatement(const Statement& statement);
void ProductOptimiseStatement(const Statement& statement);
void FuelMinimiseStatement(const Statement& statement);
void FlowEqualiseStatement(const Statement& statement);
// On the current flow unit: the basis of the component fraction and one
// component number (1 to 19) of its list.
void FlowComponentModeStatement(const Statement& statement);
void FlowComponentStatement(const Statement& statement);

} // namespace orv::configuration
