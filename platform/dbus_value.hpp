// The one self-describing D-Bus value in which an automation variant crosses
// the bus: the struct "(quuav)" of
//   q   the variant's type code (VarType: 0 empty, 5 double, 8 text,
//       0x200C array of variants),
//   u   rows, u columns,
//   av  the cells column by column, each a variant holding a double ("d")
//       or a text ("s").
// An empty variant is (0, 0, 0, []); a double or a text is one cell with
// rows = columns = 1; an array of R rows and C columns has R x C cells, cell
// (r, c) at c * R + r. A one-dimensional array crosses as one column.
// Received arrays are two-dimensional with lower bounds 0.
//
// D-Bus carries texts as UTF-8 without zero bytes: each byte of a text that
// is not part of a valid UTF-8 sequence, and each zero byte, crosses as
// U+FFFD, so a name cut inside a character never fails a call.
#pragma once

#include "platform/automation_types.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace sdbus {
class Message;
}

namespace orv::platform {

inline constexpr std::string_view kBusValueSignature = "(quuav)";

// A value that cannot cross the bus (a cell that is empty or itself an
// array, an array of more than two dimensions), or a received value that is
// malformed. The message says which cell or field is at fault.
class BusValueError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Appends `value` to `message` as one "(quuav)".
void WriteBusValue(sdbus::Message& message, const Variant& value);

// Reads one "(quuav)" from `message`. BusValueError when the next argument is
// not one, when the type code is unknown, when the cell count differs from
// rows x columns, when a cell holds neither a double nor a text, or when a
// double or a text is not one cell of its kind.
Variant ReadBusValue(sdbus::Message& message);

} // namespace orv::platform
