// Optimisation-role statements of the expander, the simple compressor, the
// compressor on curves, the cooler and the recycle-compressor train: which
// of their values are free (with bounds and a typical value), which are
// locked to a group, which are constrained, and the compressor's power in
// the objective.
//
// They write the role codes into the current unit's entry (the last unit
// created, which must be of the statement's kind) and the numbers into the
// unit object; the optimisation problem is built from them. The role
// statements of the feed, valve, separator, splitter and of the flow units
// are with their units' statements (unit_statements_basic.hpp).
#pragma once

#include "configuration/parser.hpp"

namespace orv::configuration {

// (word, lower, upper, typical) and (word, group): only with PRESSURE in the
// word; otherwise nothing is done or printed.
void ExpanderFreeStatement(const Statement& statement);
void ExpanderLockStatement(const Statement& statement);
void SimpleCompressorFreeStatement(const Statement& statement);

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

} // namespace orv::configuration
