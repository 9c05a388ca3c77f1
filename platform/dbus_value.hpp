// The one self-describing D-Bus value in which an automation variant crosses
// the bus: the struct "(quuav)" of
//   q   the type code on the bus: 0 empty, 5 double, 8 text, and for arrays
//       0x2005 all numbers, 0x2008 all texts, 0x200C mixed,
//   u   rows, u columns,
//   av  the cells column by column.
// An empty variant is (0, 0, 0, []); a double or a text is one cell with
// rows = columns = 1, a variant holding a double ("d") or a text ("s"). An
// array of R rows and C columns has R x C cells, cell (r, c) at c * R + r:
//   0x2005  one variant holding all cells as one array of doubles ("ad");
//   0x2008  one variant holding all cells as one array of texts ("as");
//   0x200C  one variant per cell, each a double or a text.
// An array whose cells are all numbers, or all texts, is sent in the typed
// form; a mixed or cell-less array in the per-cell form. The reader takes
// every form, the per-cell one also when its cells happen to be of one kind.
// A one-dimensional array crosses as one column. Received arrays are arrays
// of variants, two-dimensional with lower bounds 0, whichever form carried
// them.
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
// rows x columns, when a cell holds neither a double nor a text, when a
// double or a text is not one cell of its kind, or when a typed array is not
// exactly one array of its element type.
Variant ReadBusValue(sdbus::Message& message);

} // namespace orv::platform
