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
// Units: pressure bar, temperature K.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orv::flowsheet {

// Why a unit could not do what it was set to: what the run names first.
enum class FindingCause {
    // What it was set to conflicts with what it was fed (a pressure it
    // would raise or lower the wrong way, a phase it does not take, more
    // than its inlet carries, temperatures that cross): a shortfall of a
    // unit before it may be what fed it so.
    kAgainstItsInlet,
    // Its own setting cannot be met: a compressor whose curve at its speed
    // does not pass its flow or does not reach its outlet pressure, an
    // efficiency above 1. What follows it may owe its findings to it.
    kItsOwnSetting,
};

struct UnitFinding {
    int code = 0;      // the run's status code for it (negative); 0 for a warning
    std::string text;  // names the unit, its values and the statement to change
    FindingCause cause = FindingCause::kAgainstItsInlet;
};

// Notes a finding of the unit being calculated.
void NoteFinding(int code, std::string text, FindingCause cause = FindingCause::kAgainstItsInlet);

// The findings noted and not taken so far: a mark for the calls below.
std::size_t FindingsMark();
// Forgets the findings noted since the mark (a new pass of a unit's own
// loop, or a new load).
void DiscardFindingsSince(std::size_t mark);
// The findings noted since the mark, in order, taken from the list.
std::vector<UnitFinding> TakeFindingsSince(std::size_t mark);

// "<kind> <name>", or the kind alone for a unit without a name.
std::string UnitLabel(const char* kind, const std::string& name);

// The states the equation of state is meant for. A value far outside them
// was most likely given in other units (kPa or Pa for bar).
inline constexpr double kEosMaxPressure_bar = 1000.0;
inline constexpr double kEosMinTemperature_K = 50.0;
inline constexpr double kEosMaxTemperature_K = 1500.0;

// The range checks of a state a unit is given (a feed's state, a set
// pressure or temperature). Each notes status::kOutsideEosRange and returns
// true for a value outside the range: "<subject> 3000 bar lies far outside
// the equation of state's range (up to 1000 bar): given in kPa it would be
// 30 bar; <remedy>" (the reading in Pa or kPa only where it falls inside
// the range); the temperature in degrees C ("<subject> 1500 C lies far
// outside the equation of state's range (-223.15 C to 1226.85 C);
// <remedy>"), or in K where the unit was given kelvin. A unit that finds its
// state outside the range flashes nothing there: the equation of state
// gives no answer a plant could have.
bool OutsideEosPressure(const std::string& subject, double P_bar, const std::string& remedy);
bool OutsideEosTemperature(const std::string& subject, double T_K, const std::string& remedy, bool kelvin = false);
// A machine's path from its inlet towards the outlet it computed, taken as
// T = T_in (P / P_in)^exponent on the way (the polytropic path's exponent;
// 0 where the outlet's temperature rose at its pressure, as a recycle
// taken back uncooled heats it).
struct MachinePath {
    double P_in_bar = 0.0, T_in_K = 0.0;
    double exponent = 0.0;
    double P_out_bar = 0.0, T_out_K = 0.0;
};
// The last state inside the equation of state's range on the path: where
// it crosses 1000 bar or 1500 K, else the outlet's pressure with its
// temperature held to the range.
struct PathState {
    double P_bar = 0.0, T_K = 0.0;
};
PathState LastStateInRange(const MachinePath& path);
// The same check for a state a unit computes (a machine's outlet): notes
// status::kOutsideEosRange and returns true where the outlet's pressure
// lies above the range or its temperature outside it. An outlet out there
// is no state the equation of state gives (an extrapolation: 45289 bar at
// -273 C), so the finding names the last state inside the range instead:
// "<subject>: its outlet lies far outside the equation of state's range
// (up to 1000 bar, -223.15 C to 1226.85 C): the last state inside it on its
// path is 1000 bar, 592.3 C; <remedy>".
bool OutsideEosOutlet(const std::string& subject, const MachinePath& path, const std::string& remedy);

// Where a unit's set point comes from, for the statement its findings name.
struct SetPointSource {
    enum class Kind {
        kControl,  // its Control (or Design) statement
        kFree,     // its Free statement: the optimiser moves it
        kLock,     // its Lock statement: the group's leader gives it
    };
    std::string statement;  // as the user writes it; a lock with its words
    Kind kind = Kind::kControl;
};

// What a set pressure must be against the inlet's.
enum class PressureWay {
    kLowers,  // an outlet pressure at or below the inlet's (a valve, a vessel)
    kRaises,  // at or above it (a compressor, a pump)
    kDrop,    // a pressure drop of 0 bar or more
};

// The remedy a finding on a set pressure names: "give SetValveControl an
// outlet pressure at or below the inlet's", "give SetValveFree an upper
// bound at or below the inlet's pressure", "its pressure is its lock
// group's (SetValveLock(PRESSURE,V-1)): give the group's leader a pressure
// at or below this unit's inlet pressure, or take this unit out of the
// group", "give SetSeparatorDesign a pressure drop of 0 bar or more".
std::string SetPressureRemedy(const SetPointSource& source, PressureWay way);
// The remedy of a set point far outside the equation of state's range:
// "SetSeparatorControl takes bar" ("degrees C" for a temperature); for a
// locked unit "its pressure is its lock group's (...)".
std::string SetPointUnitRemedy(const SetPointSource& source, const char* unit);

// Pressures that agree within this share of the larger are the same
// pressure to the judgements below: a recycle-compressor train meets its
// target within its secant's tolerance, and a unit set to that target
// after it neither raises nor lowers the pressure.
inline constexpr double kSamePressureShare = 1e-3;
bool SamePressure(double a_bar, double b_bar);

// The checks of units that only lower the pressure (valves, expanders) and
// of units that only raise it (compressors, pumps). An outlet at the inlet's
// pressure (SamePressure) is accepted, whatever the power. Each notes status::kImpossibleOperation with the
// inlet and outlet pressures (and the power) and the remedy, and returns
// true, when the unit did what it cannot.
bool JudgeLetDown(const char* kind, const std::string& name, double P_in_bar, double P_out_bar,
                  const std::string& remedy);
// Also refused: a negative power (in power_unit) at a pressure that rises;
// a power that is NaN (not yet known) is not named.
bool JudgeRise(const char* kind, const std::string& name, double P_in_bar, double P_out_bar, double power,
               const char* power_unit, const std::string& remedy);

// A unit that lowers its inlet's pressure by a fixed drop (a cooler, a
// heater): a drop that reaches the inlet's pressure leaves the outlet no
// pressure a stream can have. Notes status::kImpossibleOperation naming the
// unit, its drop and the inlet's pressure ("Cooler After-cooler: its
// pressure drop 50 bar reaches its inlet's pressure 40 bar; give
// SetCoolerDesign a pressure drop below the inlet's pressure") and returns
// true; the unit then passes its inlet on. `statement` sets the drop; empty
// where none does.
bool JudgeDropAgainstInlet(const char* kind, const std::string& name, double P_in_bar, double drop_bar,
                           const std::string& statement);

} // namespace orv::flowsheet
