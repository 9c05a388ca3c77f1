// What a unit finds wrong with its own result where it computes it: an
// operation no plant can perform (a valve that raises the pressure, a
// compressor that lowers it, an exchanger whose temperatures cross), a feed
// that gives the plant nothing, a feed state far outside the equation of
// state's range, or a warning (an exchanger's small temperature approach).
//
// A unit notes its findings without printing them. The process model takes
// each unit's findings of its latest calculation (for the units of the
// recycle loop, its last pass) and names them at the end of the run, so a
// pass that meets a finding only on the way to convergence is not judged.
// A unit with a loop of its own (a recycle-compressor train, a column)
// likewise keeps only what its last pass found.
//
// Units: pressure bar.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orv::flowsheet {

struct UnitFinding {
    int code = 0;      // the run's status code for it (negative); 0 for a warning
    std::string text;  // names the unit, its values and the statement to change
};

// Notes a finding of the unit being calculated.
void NoteFinding(int code, std::string text);

// The findings noted and not taken so far: a mark for the calls below.
std::size_t FindingsMark();
// Forgets the findings noted since the mark (a new pass of a unit's own
// loop, or a new load).
void DiscardFindingsSince(std::size_t mark);
// The findings noted since the mark, in order, taken from the list.
std::vector<UnitFinding> TakeFindingsSince(std::size_t mark);

// "<kind> <name>", or the kind alone for a unit without a name.
std::string UnitLabel(const char* kind, const std::string& name);

// The checks of units that only lower the pressure (valves, expanders) and
// of units that only raise it (compressors, pumps). An outlet at the inlet's
// pressure is accepted. Each notes status::kImpossibleOperation with the
// inlet and outlet pressures (and the power) and the remedy, and returns
// true, when the unit did what it cannot.
bool JudgeLetDown(const char* kind, const std::string& name, double P_in_bar, double P_out_bar,
                  const std::string& remedy);
// Also refused: a negative power (in power_unit) at a pressure that rises;
// a power that is NaN (not yet known) is not named.
bool JudgeRise(const char* kind, const std::string& name, double P_in_bar, double P_out_bar, double power,
               const char* power_unit, const std::string& remedy);

} // namespace orv::flowsheet
