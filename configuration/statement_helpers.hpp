// Small helpers that the statement handlers share: the keyword test, the
// first word of a statement, the lock-group name check, the creation of a
// unit entry by a creating statement and the reading of stream arguments in
// either dialect. Statement temperatures are in degrees
// C and become K with kZeroCelsius_K (common/constants.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cformat.hpp"
#include "common/constants.hpp"
#include "configuration/parser.hpp"
#include "flowsheet/flowsheet.hpp"

namespace orv::configuration {

// Case-sensitive substring test, as statements and qualifier words are
// recognised anywhere in a line.
inline bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A unit's kind as its creating statement names it, for messages in the
// user's words: "Valve" (SetValve), "RecycleCompressor"
// (SetRecycleCompressor), "SimpleCompressor" (SetSimpleCompressor); "unit"
// for a code of no kind.
const char* UnitKindName(int type_code);

// The first word of the argument text.
inline std::string FirstWord(const Statement& statement) {
    std::string word;
    statement.Convert("%s", word);
    return word;
}

// A Constrain statement's two bound texts, echoed; their values (UNBOUND
// gives no bound).
struct Bounds {
    double lower = 0.0, upper = 0.0;
};

inline Bounds ReadBoundTexts(const Statement& statement, const char* echo) {
    std::string lower, upper;
    statement.Convert("%s %s", lower, upper);
    statement.Echo("\n %-20s %-10s %-10s", echo, lower.c_str(), upper.c_str());
    return {statement.Bound(lower, BoundSide::Lower), statement.Bound(upper, BoundSide::Upper)};
}

// Whether a surge or recycle constraint acts: not under CompressorMode
// SIMPLE at the moment it is read, which the echo then says.
inline bool ActiveForCompressorMode(const Statement& statement) {
    if (statement.flowsheet().Settings().CompressorMode != flowsheet::compressor_mode::kSimple) return true;
    statement.Echo("\n %-20s", "Not active for simple compressor");
    return false;
}

// A lock-group name fits its field (79 characters, 19 in a column).
inline void CheckGroup(const Statement& statement, const std::string& group) {
    statement.CheckLength(group, statement.MaxNameLength(), "lock-group name");
}

// Refuses the statement after printing a message of the system's own (a
// capacity's): the message first, then the refusal in the common form.
[[noreturn]] inline void RefuseAfter(const Statement& statement, const std::string& message, const std::string& what,
                                     const std::string& fix) {
    statement.Echo("%s", message.c_str());
    statement.Refuse(what, fix);
}

// A new unit entry of the kind, named by the statement's first argument.
inline flowsheet::UnitEntry& CreateUnit(const Statement& statement, const std::string& name, int type_code) {
    statement.CheckLength(name, statement.MaxNameLength(), "unit name");
    return statement.flowsheet().AddUnit(name, type_code);
}

// A new unit entry of the kind with its object in the kind's slot, on the
// statement's flowsheet's stream table.
template <class T>
T& NewUnit(const Statement& statement, const std::string& name, int type_code,
           flowsheet::UnitPtr<T> flowsheet::UnitEntry::*slot) {
    flowsheet::UnitEntry& unit = CreateUnit(statement, name, type_code);
    auto object = flowsheet::MakeUnit<T>();
    object->table = statement.flowsheet().stream_table();
    T& made = *object;
    unit.*slot = std::move(object);
    return made;
}

// A stream argument as the line writes it: a stream name (the
// configuration) or a number of the column's own stream table (the column
// dialect), as its catalogue row says.
struct StreamArgument {
    std::string text;
    // Its echo field: the name in 20 columns, a number in 5.
    std::string echo;
};
StreamArgument StreamArgumentAt(const Statement& statement, std::size_t n);
// Its stream number: a name becomes one through the stream-name table
// (refused beyond the stream table's rows); a number is taken as it stands.
int StreamOf(const Statement& statement, const StreamArgument& stream);

// The arguments of a creating statement of a unit with streams: the name
// and the stream numbers, in the order of the catalogue row. Echoes
// "\n\n <echo word> <name> <streams>" (the name in 20 columns) first.
struct Connections {
    std::string name;
    std::vector<int> streams;
};
Connections ReadConnections(const Statement& statement, const char* echo);

// The numbers of a Free statement, after its word where it has one: the
// lower and upper bound and, where the catalogue row lists it, the typical
// value (the column dialect's shorter argument set has none). Echoes the
// echo word, the statement's word (unless echo_word is false) and each
// number in "%-10.2f" (the typical value in "%-10.3f" with three_decimals).
struct FreeNumbers {
    std::string word;
    double lower = 0.0, upper = 0.0;
    std::optional<double> typical;
};
FreeNumbers ReadFreeNumbers(const Statement& statement, const char* echo, bool has_word, bool echo_word = true,
                            bool three_decimals = false);

// The n-th argument (from 0) as a number, or the fallback when the
// statement's catalogue row has no such argument (a dialect's shorter
// argument set).
double NumberOr(const Statement& statement, std::size_t n, double fallback);

// Checks of values that no plant can have: the statement is refused with
// its echo and the reason, and the configuration fails. Values a real plant
// can have (a feed below 0 C, a pressure below 1 bar, a zero flow) pass.

// A temperature given in degrees C lies above absolute zero.
inline void CheckTemperatureC(const Statement& statement, double temperature_C, const char* what) {
    if (!(temperature_C + kZeroCelsius_K > 0.0)) {
        statement.Refuse(CFormat("the %s is %g C, at or below absolute zero", what, temperature_C),
                         "Give a temperature above -273.15 C");
    }
}

// A pressure (bar) is above 0.
inline void CheckPressure(const Statement& statement, double pressure, const char* what) {
    if (!(pressure > 0.0)) {
        statement.Refuse(CFormat("the %s is %g bar, not above 0 bar", what, pressure), "Give a pressure above 0 bar");
    }
}

// A feed's state fixes it: its pressure, and its temperature or its
// enthalpy, are marked known (arguments 3, 5 and 7 of SetFeedStateControl),
// so that no feed runs at a pressure or temperature nobody gave.
// temperature_unit names how the statement gives the temperature.
inline void CheckFeedStateGiven(const Statement& statement, int pressure_known, int temperature_known,
                                int enthalpy_known, const char* temperature_unit) {
    if (pressure_known == 0) {
        statement.Refuse("the feed's pressure is marked unknown (argument 3 is 0), so nothing gives the pressure "
                         "it is flashed at",
                         "Mark it known (argument 3 = 1) and give it in bar (argument 4)");
    }
    if (temperature_known == 0 && enthalpy_known == 0) {
        statement.Refuse("the feed's temperature and enthalpy are both marked unknown (arguments 5 and 7 are 0), so "
                         "nothing gives its state",
                         CFormat("Mark the temperature known (argument 5 = 1, argument 6 in %s) or the enthalpy "
                                 "(argument 7 = 1, argument 8 in kJ/kg)",
                                 temperature_unit));
    }
}

// A flow, or a factor on flows, is not negative.
inline void CheckFlow(const Statement& statement, double flow, const char* what) {
    if (!(flow >= 0.0)) statement.Refuse(CFormat("the %s is %g, below 0", what, flow), "Give a value of at least 0");
}

// A fraction (a split fraction, an efficiency) lies in 0..1; with
// above_zero it must also be above 0 (an efficiency divides).
inline void CheckFraction(const Statement& statement, double value, const char* what, bool above_zero = false) {
    if (!(above_zero ? value > 0.0 : value >= 0.0) || !(value <= 1.0)) {
        statement.Refuse(CFormat("the %s is %g, %s", what, value, above_zero ? "not above 0 and at most 1" : "outside 0 to 1"),
                         above_zero ? "Give a value above 0 and at most 1" : "Give a value from 0 to 1");
    }
}

// A recycle loop's tolerance that the loop can meet: it ends when the
// relative change of its tear stream from one pass to the next falls below
// the tolerance.
inline void CheckLoopTolerance(const Statement& statement, double tolerance) {
    if (tolerance >= flowsheet::kTightestLoopTolerance) return;
    statement.Refuse(CFormat("the loop tolerance %g is never met: the loop ends when the relative change of its tear "
                             "stream from one pass to the next falls below it, and round-off keeps that change from "
                             "going below about %g",
                             tolerance, flowsheet::kTightestLoopTolerance),
                     CFormat("Give a tolerance of at least %g", flowsheet::kTightestLoopTolerance));
}

} // namespace orv::configuration
