// The automation types the server's object speaks: a variant that holds
// nothing, a double, a text or an array of variants, and the safe array of
// variants in which tables travel to the client.
//
// Text is UTF-8 throughout. A safe array describes each dimension by its
// element count and lower bound; its cells lie with the first dimension
// running fastest, so the cell (row r, column c) of a two-dimensional array
// with R rows is cell c * R + r. Both types are values: copying a variant
// copies the array it holds, and a returned array belongs to its receiver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace orv::platform {

// Type codes of a variant, with the numbers of the automation platform so
// that a transport can send them unchanged.
enum class VarType : std::uint16_t {
    Empty = 0,                 // holds nothing
    R8 = 5,                    // a double
    BSTR = 8,                  // a text
    ArrayOfVariant = 0x200C,   // an array whose cells are variants
};

class SafeArray;

class Variant {
public:
    Variant() noexcept;
    explicit Variant(double value) noexcept;
    explicit Variant(std::string text);
    explicit Variant(const char* text);
    explicit Variant(SafeArray array);

    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    VarType Type() const noexcept;
    bool IsEmpty() const noexcept { return Type() == VarType::Empty; }

    // The held value; std::logic_error when the variant holds another type.
    double AsDouble() const;
    const std::string& AsString() const;
    const SafeArray& AsArray() const;
    SafeArray& AsArray();

    // Releases what the variant holds and leaves it empty.
    void Clear() noexcept;

    // Same type and equal content (arrays cell by cell, doubles by ==).
    friend bool operator==(const Variant& a, const Variant& b);

private:
    std::variant<std::monostate, double, std::string, std::unique_ptr<SafeArray>> value_;
};

// One dimension of a safe array.
struct ArrayBound {
    std::size_t elements = 0;
    std::int32_t lowerBound = 0;

    friend bool operator==(const ArrayBound&, const ArrayBound&) = default;
};

class SafeArray {
public:
    // An array without dimensions and cells.
    SafeArray() = default;
    // An array of the given dimensions (at least one), every cell empty.
    // std::length_error when the cell count overflows.
    explicit SafeArray(std::vector<ArrayBound> bounds);

    // A one-dimensional array of n empty cells.
    static SafeArray Vector(std::size_t n, std::int32_t lowerBound = 0);
    // A rows x columns array, both lower bounds 0, every cell empty.
    static SafeArray Matrix(std::size_t rows, std::size_t columns);
    // A rows x columns array, both lower bounds 0, taking over the cells
    // (column by column) without copying them; std::invalid_argument when
    // their count is not rows x columns.
    static SafeArray Matrix(std::size_t rows, std::size_t columns, std::vector<Variant> cells);

    std::size_t Dimensions() const noexcept { return bounds_.size(); }
    // The bounds of one dimension (0 is the first); std::out_of_range beyond.
    const ArrayBound& Bound(std::size_t dimension) const;
    const std::vector<ArrayBound>& Bounds() const noexcept { return bounds_; }

    // Element counts of the first and second dimension: a one-dimensional
    // array has one column, an array without dimensions none.
    std::size_t Rows() const noexcept;
    std::size_t Columns() const noexcept;

    // Every cell in storage order.
    std::size_t Size() const noexcept { return cells_.size(); }
    std::span<Variant> Cells() noexcept { return cells_; }
    std::span<const Variant> Cells() const noexcept { return cells_; }

    // The cell (row, column) of a two-dimensional array, both counted from
    // the lower bounds; std::out_of_range for another shape or a cell
    // outside the array.
    Variant& At(std::size_t row, std::size_t column);
    const Variant& At(std::size_t row, std::size_t column) const;

    friend bool operator==(const SafeArray& a, const SafeArray& b);

private:
    std::size_t CellIndex(std::size_t row, std::size_t column) const;

    std::vector<ArrayBound> bounds_;
    std::vector<Variant> cells_;
};

// The name of a type code, for messages: "VT_EMPTY", "VT_R8", "VT_BSTR",
// "VT_ARRAY|VT_VARIANT".
const char* TypeName(VarType type) noexcept;

} // namespace orv::platform
