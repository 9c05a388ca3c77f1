#include "platform/dbus_value.hpp"

#include <sdbus-c++/Error.h>
#include <sdbus-c++/Message.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "common/utf8.hpp"

namespace orv::platform {

namespace {

constexpr char kStructContents[] = "quuav";
constexpr std::uint64_t kCellsReservedAtMost = 1u << 16;

// Text as D-Bus carries it, without copying when it is valid already.
const std::string& CarriedText(const std::string& text, std::string& scratch) {
    if (text::IsValidUtf8(text)) return text;
    scratch = text::ValidUtf8(text);
    return scratch;
}

void WriteCell(sdbus::Message& message, const Variant& cell, std::size_t index, std::size_t rows) {
    std::string scratch;
    switch (cell.Type()) {
    case VarType::R8:
        message.openVariant("d");
        message << cell.AsDouble();
        message.closeVariant();
        return;
    case VarType::BSTR:
        message.openVariant("s");
        message << CarriedText(cell.AsString(), scratch);
        message.closeVariant();
        return;
    case VarType::Empty:
    case VarType::ArrayOfVariant:
        break;
    }
    const std::size_t row = rows == 0 ? index : index % rows;
    const std::size_t column = rows == 0 ? 0 : index / rows;
    throw BusValueError("cell (" + std::to_string(row) + ", " + std::to_string(column) + ") holds " +
                        TypeName(cell.Type()) + ": only numbers and texts cross the bus");
}

void WriteHeader(sdbus::Message& message, VarType type, std::uint32_t rows, std::uint32_t columns) {
    message.openStruct(kStructContents);
    message << static_cast<std::uint16_t>(type) << rows << columns;
    message.openContainer("v");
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

// One received cell: a double or a text.
Variant ReadCell(sdbus::Message& message, const std::string& contents, std::size_t index) {
    if (contents == "d") {
        double value = 0.0;
        message.enterVariant("d");
        message >> value;
        message.exitVariant();
        return Variant(value);
    }
    if (contents == "s") {
        std::string text;
        message.enterVariant("s");
        message >> text;
        message.exitVariant();
        return Variant(std::move(text));
    }
    throw BusValueError("cell " + std::to_string(index) + " holds a value of D-Bus type \"" +
                        contents + "\": a cell is a double or a text");
}

} // namespace


void WriteBusValue(sdbus::Message& message, const Variant& value) {
    switch (value.Type()) {
    case VarType::Empty:
        WriteHeader(message, VarType::Empty, 0, 0);
        break;
    case VarType::R8:
    case VarType::BSTR:
        WriteHeader(message, value.Type(), 1, 1);
        WriteCell(message, value, 0, 1);
        break;
    case VarType::ArrayOfVariant: {
        const SafeArray& array = value.AsArray();
        if (array.Dimensions() > 2) {
            throw BusValueError("an array of " + std::to_string(array.Dimensions()) +
                                " dimensions does not cross the bus: at most two");
        }
        const std::uint32_t rows = CountOnBus(array.Rows(), "rows");
        const std::uint32_t columns = CountOnBus(array.Columns(), "columns");
        WriteHeader(message, VarType::ArrayOfVariant, rows, columns);
        const auto cells = array.Cells();
        for (std::size_t i = 0; i < cells.size(); ++i) WriteCell(message, cells[i], i, rows);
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
    try {
        if (!message.enterStruct(kStructContents)) {
            throw BusValueError("a value is missing where \"(quuav)\" was expected");
        }
        message >> code >> rows >> columns;
        // Room for the announced cells, within reason: the count is the
        // sender's claim until the cells have been read.
        cells.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(std::uint64_t{rows} * columns, kCellsReservedAtMost)));
        if (!message.enterContainer("v")) throw BusValueError("the cells of a value are missing");
        for (;;) {
            std::string type;
            std::string contents;
            message.peekType(type, contents);
            // The library reports the end of the array as the type '\0'.
            if (type.empty() || type[0] == '\0') break;
            cells.push_back(ReadCell(message, contents, cells.size()));
        }
        message.exitContainer();
        message.exitStruct();
    } catch (const sdbus::Error& e) {
        throw BusValueError("a value does not have the form \"(quuav)\": " + e.getMessage());
    }

    const std::uint64_t expected = std::uint64_t{rows} * columns;
    const auto cellCountMismatch = [&] {
        return BusValueError("a value of " + std::to_string(rows) + " x " + std::to_string(columns) +
                             " carries " + std::to_string(cells.size()) + " cells");
    };
    switch (static_cast<VarType>(code)) {
    case VarType::Empty:
        if (rows != 0 || columns != 0 || !cells.empty()) {
            throw BusValueError("an empty value carries rows, columns or cells");
        }
        return Variant();
    case VarType::R8:
    case VarType::BSTR: {
        const VarType type = static_cast<VarType>(code);
        if (rows != 1 || columns != 1 || cells.size() != 1) throw cellCountMismatch();
        if (cells[0].Type() != type) {
            throw BusValueError(std::string("a value of type ") + TypeName(type) + " carries " +
                                TypeName(cells[0].Type()));
        }
        return std::move(cells[0]);
    }
    case VarType::ArrayOfVariant: {
        if (cells.size() != expected) throw cellCountMismatch();
        SafeArray array = SafeArray::Matrix(rows, columns);
        std::move(cells.begin(), cells.end(), array.Cells().begin());
        return Variant(std::move(array));
    }
    }
    throw BusValueError("unknown type code " + std::to_string(code) + " of a value");
}

} // namespace orv::platform
