// Statements of the units that hand part of the plant to an outside model:
// the OpenServer unit (SetPxModel, its pre-calculation SetPxPrecalc), the
// HYSYS unit (SetHysysModel), the unit of the simulator of kind 26
// (SetProiiModel), and the list statements that
// the OpenServer unit shares with the methanol plant unit (SetExModel).
//
// After conversion every "*" in a name becomes a blank: the way to write a
// blank into a name in the general argument form, and the blanks of the
// OpenServer argument form coming back. Names of more than 79 characters
// are refused. Each list holds 250 entries; the 251st prints the list's
// limit message and fails the configuration.
#pragma once

#include "configuration/parser.hpp"
#include "flowsheet/units/outside_model_lists.hpp"

#include <string>

namespace orv::flowsheet {
struct UnitEntry;
}

namespace orv::configuration {

// What differs between the list statements of the methanol plant unit and
// of the OpenServer unit.
struct OutsideListDialect {
    const char* model;       // "ExModel", "PxModel": limit messages and echo words
    int name_width;          // width of the name in echo lines
    bool accept_equal;       // EQUAL as a Constraint lower bound
    bool calculate_polls;    // a Calculate command must name its application ("NAME.")
};
inline constexpr OutsideListDialect kExModelDialect{"ExModel", 20, true, false};
inline constexpr OutsideListDialect kPxModelDialect{"PxModel", 80, false, true};

// A creating statement's text, converted whole ("*" becomes a blank, at
// most 79 characters), echoed "\n\n %-20s %-20s" after `echo`; its first 76
// characters name the new unit of `type_code`.
flowsheet::UnitEntry& CreateOutsideUnit(const Statement& statement, std::string& text, int type_code,
                                        const char* echo);

// The list statements on a list record (the methanol plant unit embeds one
// too). Formats: InFlow and OutFlow "%s %d", Mode( and Calculate( "%s",
// Control "%s %f", Free "%s %s %f" (bound to the latest Control entry),
// Constrain "%s %s %s", Optimise "%s %f", Equalise "%s %f %f".
void OutsideInFlowStatement(const Statement& s, flowsheet::OutsideModelLists& lists, const OutsideListDialect& d);
void OutsideOutFlowStatement(const Statement& s, flowsheet::OutsideModelLists& lists, const OutsideListDialect& d);
void OutsideModeStatement(const Statement& s, flowsheet::OutsideModelLists& lists, const OutsideListDialect& d);
void OutsideCalculateStatement(const Statement& s, flowsheet::OutsideModelLists& lists, const OutsideListDialect& d);
void OutsideControlStatement(const Statement& s, flowsheet::OutsideModelLists& lists, const OutsideListDialect& d);
void OutsideFreeStatement(const Statement& s, flowsheet::OutsideModelLists& lists, const OutsideListDialect& d);
void OutsideConstraintStatement(const Statement& s, flowsheet::OutsideModelLists& lists, const OutsideListDialect& d);
void OutsideOptimiseStatement(const Statement& s, flowsheet::OutsideModelLists& lists, const OutsideListDialect& d);
void OutsideEqualiseStatement(const Statement& s, flowsheet::OutsideModelLists& lists, const OutsideListDialect& d);

// OpenServer unit (OpenServer argument form).
void PxModelStatement(const Statement& statement);
void PxModelInFlowStatement(const Statement& statement);
void PxModelOutFlowStatement(const Statement& statement);
void PxModelModeStatement(const Statement& statement);
void PxModelCalculateStatement(const Statement& statement);
void PxModelControlStatement(const Statement& statement);
void PxModelFreeStatement(const Statement& statement);
void PxModelConstraintStatement(const Statement& statement);
void PxModelOptimiseStatement(const Statement& statement);
void PxModelEqualiseStatement(const Statement& statement);
void PxPrecalcControlStatement(const Statement& statement);
void PxPrecalcFreeStatement(const Statement& statement);
void PxPrecalcLockStatement(const Statement& statement);

// HYSYS unit (general argument form).
void HysysModelStatement(const Statement& statement);
void HysysModelInFlowStatement(const Statement& statement);
void HysysModelOutFlowStatement(const Statement& statement);
void HysysModelModeStatement(const Statement& statement);
void HysysModelCalculateStatement(const Statement& statement);
void HysysModelControlStatement(const Statement& statement);
void HysysModelFreeStatement(const Statement& statement);
void HysysModelConstraintStatement(const Statement& statement);
void HysysModelOptimiseStatement(const Statement& statement);
void HysysModelEqualiseStatement(const Statement& statement);

// Unit of the simulator of kind 26 (general argument form).
void ProiiModelStatement(const Statement& statement);
void ProiiModelInFlowStatement(const Statement& statement);
void ProiiModelOutFlowStatement(const Statement& statement);
void ProiiModelModeStatement(const Statement& statement);
void ProiiModelCalculateStatement(const Statement& statement);
void ProiiModelControlStatement(const Statement& statement);
void ProiiModelFreeStatement(const Statement& statement);
void ProiiModelConstraintStatement(const Statement& statement);
void ProiiModelOptimiseStatement(const Statement& statement);

} // namespace orv::configuration
