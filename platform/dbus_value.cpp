#include "platform/dbus_value.hpp"

#include <sdbus-c++/Error.h>
#include <sdbus-c++/Message.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "common/utf8.hpp"

namespace orv::platform {

namespace {

constexpr char kStructContents[] = "quuav";
constexpr std::uint64_t kCellsReservedAtMost = 1u << 16;

// Type codes on the bus: those of the variant types, and the typed array forms.
constexpr std::uint16_t kEmptyCode = static_cast<std::uint16_t>(VarType::Empty);
constexpr std::uint16_t kDoubleCode = static_cast<std::uint16_t>(VarType::R8);
constexpr std::uint16_t kTextCode = static_cast<std::uint16_t>(VarType::BSTR);
constexpr std::uint16_t kArrayOfDoubles = 0x2005;  // every cell a number, one "ad"
constexpr std::uint16_t kArrayOfTexts = 0x2008;    // every cell a text, one "as"
constexpr std::uint16_t kArrayOfVariants = static_cast<std::uint16_t>(VarType::ArrayOfVariant);

// The cells go to and from sd-bus directly: sdbus-c++ moves an array
// element by element where sd-bus copies an array of doubles in one piece,
// and adds a call and a string per step to each cell of the per-cell form.
// The message's sd-bus handle is a protected member of sdbus::Message,
// reached here through a pointer to that member.
struct MessageHandle : sdbus::Message {
    static sd_bus_message* Of(sdbus::Message& message) {
        return static_cast<sd_bus_message*>(message.*(&MessageHandle::msg_));
    }
};

// The form an array crosses in: typed when its cells are all numbers or all
// texts, one variant per cell otherwise (and for an array without cells).
std::uint16_t ArrayForm(std::span<const Variant> cells) {
    if (cells.empty()) return kArrayOfVariants;
    const VarType kind = cells.front().Type();
    if (kind != VarType::R8 && kind != VarType::BSTR) return kArrayOfVariants;
    for (const Variant& cell : cells) {
        if (cell.Type() != kind) return kArrayOfVariants;
    }
    return kind == VarType::R8 ? kArrayOfDoubles : kArrayOfTexts;
}

// Text as D-Bus carries it, without copying when it is valid already.
const std::string& CarriedText(const std::string& text, std::string& scratch) {
    if (text::IsValidUtf8(text)) return text;
    scratch = text::ValidUtf8(text);
    return scratch;
}

// A failure of sd-bus as the error sdbus-c++ raises for it.
void Check(int r, const char* what) {
    if (r < 0) throw sdbus::createError(-r, what);
}

// One cell as its own variant.
void WriteCell(sd_bus_message* message, const Variant& cell, std::size_t index, std::size_t rows) {
    switch (cell.Type()) {
    case VarType::R8: {
        const double value = cell.AsDouble();
        Check(sd_bus_message_open_container(message, SD_BUS_TYPE_VARIANT, "d"), "Failed to open a variant");
        Check(sd_bus_message_append_basic(message, SD_BUS_TYPE_DOUBLE, &value), "Failed to append a double");
        Check(sd_bus_message_close_container(message), "Failed to close a variant");
        return;
    }
    case VarType::BSTR: {
        std::string scratch;
        Check(sd_bus_message_open_container(message, SD_BUS_TYPE_VARIANT, "s"), "Failed to open a variant");
        Check(sd_bus_message_append_basic(message, SD_BUS_TYPE_STRING, CarriedText(cell.AsString(), scratch).c_str()),
              "Failed to append a text");
        Check(sd_bus_message_close_container(message), "Failed to close a variant");
        return;
    }
    case VarType::Empty:
    case VarType::ArrayOfVariant:
        break;
    }
    const std::size_t row = rows == 0 ? index : index % rows;
    const std::size_t column = rows == 0 ? 0 : index / rows;
    throw BusValueError("cell (" + std::to_string(row) + ", " + std::to_string(column) + ") holds " +
                        TypeName(cell.Type()) + ": only numbers and texts cross the bus");
}

void WriteHeader(sdbus::Message& message, std::uint16_t code, std::uint32_t rows, std::uint32_t columns) {
    message.openStruct(kStructContents);
    message << code << rows << columns;
    message.openContainer("v");
}

void WriteDoubles(sdbus::Message& message, std::span<const Variant> cells) {
    message.openVariant("ad");
    void* space = nullptr;
    Check(sd_bus_message_append_array_space(MessageHandle::Of(message), 'd', cells.size() * sizeof(double), &space),
          "Failed to append an array of doubles");
    auto* out = static_cast<unsigned char*>(space);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const double value = cells[i].AsDouble();
        std::memcpy(out + i * sizeof(double), &value, sizeof(double));
    }
    message.closeVariant();
}

void WriteTexts(sd_bus_message* message, std::span<const Variant> cells) {
    std::string scratch;
    Check(sd_bus_message_open_container(message, SD_BUS_TYPE_VARIANT, "as"), "Failed to open a variant");
    Check(sd_bus_message_open_container(message, SD_BUS_TYPE_ARRAY, "s"), "Failed to open an array of texts");
    for (const Variant& cell : cells) {
        Check(sd_bus_message_append_basic(message, SD_BUS_TYPE_STRING, CarriedText(cell.AsString(), scratch).c_str()),
              "Failed to append a text");
    }
    Check(sd_bus_message_close_container(message), "Failed to close an array of texts");
    Check(sd_bus_message_close_container(message), "Failed to close a variant");
}

void WriteEnd(sdbus::Message& message) {
    message.closeContainer();
    message.closeStruct();
}

std::uint32_t CountOnBus(std::size_t n, const char* what) {
    if (n > std::numeric_limits<std::uint32_t>::max()) {
        throw BusValueError(std::string("an array of ") + std::to_string(n) + " " + what +
                            " does not cross the bus");
    }
    return static_cast<std::uint32_t>(n);
}

BusValueError CellCountMismatch(std::uint32_t rows, std::uint32_t columns, std::size_t cells) {
    return BusValueError("a value of " + std::to_string(rows) + " x " + std::to_string(columns) + " carries " +
                         std::to_string(cells) + " cells");
}

// The next element of the open "av": its D-Bus type and contents; an empty
// type at the end of the array.
std::string PeekContents(sdbus::Message& message, bool& atEnd) {
    std::string type;
    std::string contents;
    message.peekType(type, contents);
    // The library reports the end of the array as the type '\0'.
    atEnd = type.empty() || type[0] == '\0';
    return contents;
}

// The cells of a typed array: its one "ad" or "as", whose length must be
// rows x columns.
SafeArray ReadTypedCells(sdbus::Message& message, std::uint16_t code, std::uint32_t rows, std::uint32_t columns) {
    const bool numbers = code == kArrayOfDoubles;
    const char* const signature = numbers ? "ad" : "as";
    bool atEnd = false;
    const std::string contents = PeekContents(message, atEnd);
    if (atEnd || contents != signature) {
        throw BusValueError(std::string("an array of ") + (numbers ? "numbers" : "texts") +
                            " carries " + (atEnd ? "no cells" : "\"" + contents + "\"") + " in place of one \"" +
                            signature + "\"");
    }
    // The cells are made straight from the message: one allocation, the
    // array's own.
    std::vector<Variant> cells;
    sd_bus_message* const raw = MessageHandle::Of(message);
    message.enterVariant(signature);
    if (numbers) {
        const void* data = nullptr;
        std::size_t size = 0;
        Check(sd_bus_message_read_array(raw, 'd', &data, &size), "Failed to read an array of doubles");
        const std::size_t count = size / sizeof(double);
        if (count != std::uint64_t{rows} * columns) throw CellCountMismatch(rows, columns, count);
        cells.reserve(count);
        const auto* in = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < count; ++i) {
            double value = 0.0;
            std::memcpy(&value, in + i * sizeof(double), sizeof(double));
            cells.emplace_back(value);
        }
    } else {
        cells.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{rows} * columns, kCellsReservedAtMost)));
        int r = sd_bus_message_enter_container(raw, 'a', "s");
        if (r <= 0) throw sdbus::createError(r < 0 ? -r : EBADMSG, "Failed to enter an array of texts");
        for (;;) {
            const char* text = nullptr;
            r = sd_bus_message_read_basic(raw, 's', &text);
            Check(r, "Failed to read a text");
            if (r == 0) break;
            if (cells.size() == std::uint64_t{rows} * columns) throw CellCountMismatch(rows, columns, cells.size() + 1);
            cells.emplace_back(std::string(text));
        }
        Check(sd_bus_message_exit_container(raw), "Failed to leave an array of texts");
        if (cells.size() != std::uint64_t{rows} * columns) throw CellCountMismatch(rows, columns, cells.size());
    }
    message.exitVariant();
    PeekContents(message, atEnd);
    if (!atEnd) throw BusValueError("a typed array carries more than its one array of cells");
    return SafeArray::Matrix(rows, columns, std::move(cells));
}

// The cells of the per-cell form, each a variant holding a double or a
// text, up to the end of the open "av". Entering a variant as the kind it
// holds costs sd-bus one look at its signature, asking first what it holds
// costs two. Cells come in runs of one kind (a column of names, of numbers,
// of blanks), so each is entered as the kind of the cell before and only a
// mismatch asks.
void ReadCells(sd_bus_message* message, std::vector<Variant>& cells) {
    bool number = true;
    for (;;) {
        const int end = sd_bus_message_at_end(message, 0);
        Check(end, "Failed to find the end of the cells");
        if (end > 0) return;
        int r = sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, number ? "d" : "s");
        if (r == -ENXIO) {
            char type = 0;
            const char* contents = nullptr;
            Check(sd_bus_message_peek_type(message, &type, &contents), "Failed to peek at a cell");
            const std::string held = contents == nullptr ? std::string() : std::string(contents);
            if (held != (number ? "s" : "d")) {
                throw BusValueError("cell " + std::to_string(cells.size()) + " holds a value of D-Bus type \"" +
                                    held + "\": a cell is a double or a text");
            }
            number = !number;
            r = sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, held.c_str());
        }
        Check(r, "Failed to enter a cell");
        if (r == 0) throw BusValueError("cell " + std::to_string(cells.size()) + " is cut short");
        if (number) {
            double value = 0.0;
            Check(sd_bus_message_read_basic(message, SD_BUS_TYPE_DOUBLE, &value), "Failed to read a double");
            cells.emplace_back(value);
        } else {
            const char* text = nullptr;
            Check(sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &text), "Failed to read a text");
            cells.emplace_back(std::string(text));
        }
        Check(sd_bus_message_exit_container(message), "Failed to leave a cell");
    }
}

} // namespace


void WriteBusValue(sdbus::Message& message, const Variant& value) {
    switch (value.Type()) {
    case VarType::Empty:
        WriteHeader(message, kEmptyCode, 0, 0);
        break;
    case VarType::R8:
    case VarType::BSTR:
        WriteHeader(message, static_cast<std::uint16_t>(value.Type()), 1, 1);
        WriteCell(MessageHandle::Of(message), value, 0, 1);
        break;
    case VarType::ArrayOfVariant: {
        const SafeArray& array = value.AsArray();
        if (array.Dimensions() > 2) {
            throw BusValueError("an array of " + std::to_string(array.Dimensions()) +
                                " dimensions does not cross the bus: at most two");
        }
        const std::uint32_t rows = CountOnBus(array.Rows(), "rows");
        const std::uint32_t columns = CountOnBus(array.Columns(), "columns");
        const auto cells = array.Cells();
        const std::uint16_t form = ArrayForm(cells);
        WriteHeader(message, form, rows, columns);
        if (form == kArrayOfDoubles) {
            WriteDoubles(message, cells);
        } else if (form == kArrayOfTexts) {
            WriteTexts(MessageHandle::Of(message), cells);
        } else {
            sd_bus_message* const raw = MessageHandle::Of(message);
            for (std::size_t i = 0; i < cells.size(); ++i) WriteCell(raw, cells[i], i, rows);
        }
        break;
    }
    }
    WriteEnd(message);
}

Variant ReadBusValue(sdbus::Message& message) {
    std::uint16_t code = 0;
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    std::vector<Variant> cells;
    SafeArray typed;
    try {
        if (!message.enterStruct(kStructContents)) {
            throw BusValueError("a value is missing where \"(quuav)\" was expected");
        }
        message >> code >> rows >> columns;
        if (!message.enterContainer("v")) throw BusValueError("the cells of a value are missing");
        if (code == kArrayOfDoubles || code == kArrayOfTexts) {
            typed = ReadTypedCells(message, code, rows, columns);
        } else {
            // Room for the announced cells, within reason: the count is the
            // sender's claim until the cells have been read.
            cells.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>(std::uint64_t{rows} * columns, kCellsReservedAtMost)));
            ReadCells(MessageHandle::Of(message), cells);
        }
        message.exitContainer();
        message.exitStruct();
    } catch (const sdbus::Error& e) {
        throw BusValueError("a value does not have the form \"(quuav)\": " + e.getMessage());
    }

    const std::uint64_t expected = std::uint64_t{rows} * columns;
    const auto cellCountMismatch = [&] { return CellCountMismatch(rows, columns, cells.size()); };
    switch (code) {
    case kEmptyCode:
        if (rows != 0 || columns != 0 || !cells.empty()) {
            throw BusValueError("an empty value carries rows, columns or cells");
        }
        return Variant();
    case kDoubleCode:
    case kTextCode: {
        const VarType type = static_cast<VarType>(code);
        if (rows != 1 || columns != 1 || cells.size() != 1) throw cellCountMismatch();
        if (cells[0].Type() != type) {
            throw BusValueError(std::string("a value of type ") + TypeName(type) + " carries " +
                                TypeName(cells[0].Type()));
        }
        return std::move(cells[0]);
    }
    case kArrayOfDoubles:
    case kArrayOfTexts:
        return Variant(std::move(typed));
    case kArrayOfVariants: {
        if (cells.size() != expected) throw cellCountMismatch();
        return Variant(SafeArray::Matrix(rows, columns, std::move(cells)));
    }
    default:
        break;
    }
    throw BusValueError("unknown type code " + std::to_string(code) + " of a value");
}

} // namespace orv::platform
