// The command-line client's printout of what an automation object holds
// after a calculation: the status, then every table that holds something,
// each under a heading, with a header of column names and units, the name
// of what each row describes at its head, and numbers to a fixed number of
// decimals per quantity.
//
// Everything printed is read through the members of IOrvFuncs, so the
// printout of an object in this process and of one in the server over the
// bus is the same. The stream blocks of GetArray carry no name of their
// kind; it is told from their shape (columns) and from the identities
// their numbers satisfy (component flows summing to the total flow, a
// reactor profile's positions increasing).
#pragma once

#include "platform/automation_types.hpp"
#include "server/orvfuncs.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace orv::client {

// A number as printed: fixed with `decimals` decimals (a negative zero as
// zero), or to six significant digits when `decimals` is negative.
std::string NumberText(double value, int decimals);

// A whole number of a status array (OutData, GetError); `missing` when the
// cell holds no number.
int StatusNumber(const platform::Variant& value, std::size_t row, std::size_t column, int missing);

// What a status code means (common/status_codes.hpp), for the status line.
std::string StatusMeaning(int code);

// The status lines from what OutData and GetError returned (error code with
// what it means, the minimiser's error code and type, and the line
// `optimisation` on how an optimisation stands when it is not empty);
// `meaning` in place of the code's own meaning when it is not empty.
void PrintStatus(const platform::Variant& outData, const platform::Variant& errors, std::ostream& out,
                 std::string_view meaning = {}, std::string_view optimisation = {});

// Every table that holds something: objective summary, estimation terms,
// free variables and constraints; the stream blocks (GetArray 0 to 10)
// with the stream names of GetArray 11 at the head of the process block's
// rows, and "-" for a phase, pressure, temperature or enthalpy that the
// block's known flags (GetArray 1000 + b) say is not known; compressors
// (20), derivatives (101), objective values (201) and the iteration history
// (301). Rows that hold nothing are left out; streams without flow and
// without a known state are named below their table.
void PrintTables(server::IOrvFuncs& object, std::ostream& out);

// What a stream block of GetArray is, told from its numbers.
enum class BlockKind {
    kFractions,         // process or recycle-compressor train: state, density, mole fractions
    kFlows,             // column: state and component flows
    kMethanolStreams,   // methanol plant unit: its model's streams, then its results row
    kReactorProfile,    // the methanol plant's reactor profile
    kOther,             // a shape this printout does not know: numbered columns
};
BlockKind ClassifyBlock(const platform::SafeArray& block, std::size_t rows, bool processBlock);

} // namespace orv::client
