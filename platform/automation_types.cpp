/*
 * Implements Variant as a std::variant of nothing, a double, a text or an owned SafeArray, with
 * copies that duplicate the held array and moves that leave the source empty. Each accessor
 * returns the held alternative or throws std::logic_error naming the held and the asked type.
 * SafeArray keeps its bounds and one flat vector of cells in column-major order. Its constructors
 * refuse an overflowing cell count, and At maps a (row, column) pair onto that vector through the
 * range checks of CellIndex.
 */
#include "platform/automation_types.hpp"

#include <limits>
#include <string>
#include <stdexcept>
#include <utility>

namespace orv::platform {

namespace {

// Gives messages such as "variant holds VT_BSTR, not VT_R8".
std::logic_error WrongType(VarType held, VarType asked) {
    return std::logic_error(std::string("variant holds ") + TypeName(held) + ", not " +
                            TypeName(asked));
}

} // namespace

Variant::Variant() noexcept = default;

Variant::Variant(double value) noexcept : value_(value) {}

Variant::Variant(std::string text) : value_(std::move(text)) {}

Variant::Variant(const char* text) : value_(std::string(text)) {}

// The array sits behind a unique_ptr because SafeArray is incomplete where Variant is declared and
// itself contains Variants.
Variant::Variant(SafeArray array) : value_(std::make_unique<SafeArray>(std::move(array))) {}

// value_ starts as std::monostate, and the copy assignment then fills it.
Variant::Variant(const Variant& other) {
    *this = other;
}

Variant::Variant(Variant&& other) noexcept : value_(std::move(other.value_)) {
    // A moved-from std::variant keeps its alternative, so an array source would still report
    // ArrayOfVariant while holding a null pointer; resetting it makes the source empty.
    other.value_ = std::monostate{};
}

Variant& Variant::operator=(const Variant& other) {
    if (this == &other) return *this;
    // The array is copied cell by cell into a new allocation, so the two variants never share one
    // array.
    if (const auto* array = std::get_if<std::unique_ptr<SafeArray>>(&other.value_)) {
        value_ = std::make_unique<SafeArray>(**array);
    } else if (const auto* d = std::get_if<double>(&other.value_)) {
        value_ = *d;
    } else if (const auto* s = std::get_if<std::string>(&other.value_)) {
        value_ = *s;
    } else {
        value_ = std::monostate{};
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        value_ = std::move(other.value_);
        other.value_ = std::monostate{};
    }
    return *this;
}

Variant::~Variant() = default;

VarType Variant::Type() const noexcept {
    // The indices follow the order of value_'s alternatives: 0 monostate, 1 double, 2 string, 3
    // array.
    switch (value_.index()) {
    case 1:
        return VarType::R8;
    case 2:
        return VarType::BSTR;
    case 3:
        return VarType::ArrayOfVariant;
    default:
        return VarType::Empty;
    }
}

double Variant::AsDouble() const {
    if (const auto* d = std::get_if<double>(&value_)) return *d;
    throw WrongType(Type(), VarType::R8);
}

const std::string& Variant::AsString() const {
    if (const auto* s = std::get_if<std::string>(&value_)) return *s;
    throw WrongType(Type(), VarType::BSTR);
}

const SafeArray& Variant::AsArray() const {
    if (const auto* a = std::get_if<std::unique_ptr<SafeArray>>(&value_)) return **a;
    throw WrongType(Type(), VarType::ArrayOfVariant);
}

SafeArray& Variant::AsArray() {
    if (auto* a = std::get_if<std::unique_ptr<SafeArray>>(&value_)) return **a;
    throw WrongType(Type(), VarType::ArrayOfVariant);
}

void Variant::Clear() noexcept {
    value_ = std::monostate{};
}

bool operator==(const Variant& a, const Variant& b) {
    // Types are compared first, so the accessors below never throw.
    if (a.Type() != b.Type()) return false;
    switch (a.Type()) {
    case VarType::Empty:
        return true;
    case VarType::R8:
        // Doubles compare with ==, so a NaN never equals itself.
        return a.AsDouble() == b.AsDouble();
    case VarType::BSTR:
        return a.AsString() == b.AsString();
    case VarType::ArrayOfVariant:
        return a.AsArray() == b.AsArray();
    }
    return false;
}

SafeArray::SafeArray(std::vector<ArrayBound> bounds) : bounds_(std::move(bounds)) {
    if (bounds_.empty()) throw std::invalid_argument("a safe array needs at least one dimension");
    std::size_t count = 1;
    for (const ArrayBound& b : bounds_) {
        // The check runs before multiplying; a dimension of zero elements skips it and makes the
        // total count 0.
        if (b.elements != 0 && count > std::numeric_limits<std::size_t>::max() / b.elements) {
            throw std::length_error("safe array cell count overflows");
        }
        count *= b.elements;
    }
    // Every cell starts as an empty variant.
    cells_.resize(count);
}

SafeArray SafeArray::Vector(std::size_t n, std::int32_t lowerBound) {
    return SafeArray({ArrayBound{n, lowerBound}});
}

SafeArray SafeArray::Matrix(std::size_t rows, std::size_t columns) {
    return SafeArray({ArrayBound{rows, 0}, ArrayBound{columns, 0}});
}

SafeArray SafeArray::Matrix(std::size_t rows, std::size_t columns, std::vector<Variant> cells) {
    // The product is checked before it is computed, so an overflow cannot wrap around and match
    // the cell count by accident.
    if (columns != 0 && rows > std::numeric_limits<std::size_t>::max() / columns) {
        throw std::length_error("safe array cell count overflows");
    }
    if (cells.size() != rows * columns) {
        throw std::invalid_argument(std::to_string(cells.size()) + " cells for a " + std::to_string(rows) + " x " +
                                    std::to_string(columns) + " safe array");
    }
    // Filling the members directly avoids allocating rows x columns empty cells only to replace
    // them.
    SafeArray array;
    array.bounds_ = {ArrayBound{rows, 0}, ArrayBound{columns, 0}};
    array.cells_ = std::move(cells);
    return array;
}

const ArrayBound& SafeArray::Bound(std::size_t dimension) const {
    if (dimension >= bounds_.size()) {
        throw std::out_of_range("safe array has " + std::to_string(bounds_.size()) +
                                " dimensions, asked for dimension " + std::to_string(dimension));
    }
    return bounds_[dimension];
}

std::size_t SafeArray::Rows() const noexcept {
    return bounds_.empty() ? 0 : bounds_[0].elements;
}

std::size_t SafeArray::Columns() const noexcept {
    if (bounds_.empty()) return 0;
    // A one-dimensional array counts as one column.
    return bounds_.size() == 1 ? 1 : bounds_[1].elements;
}

std::size_t SafeArray::CellIndex(std::size_t row, std::size_t column) const {
    if (bounds_.size() != 2) {
        throw std::out_of_range("cell (row, column) of a safe array of " +
                                std::to_string(bounds_.size()) + " dimensions");
    }
    // row and column are zero-based offsets; the lower bounds are not subtracted.
    if (row >= bounds_[0].elements || column >= bounds_[1].elements) {
        throw std::out_of_range("cell (" + std::to_string(row) + ", " + std::to_string(column) +
                                ") outside a " + std::to_string(bounds_[0].elements) + " x " +
                                std::to_string(bounds_[1].elements) + " safe array");
    }
    // With 3 rows, cell (1, 2) lies at 2 * 3 + 1 = 7.
    return column * bounds_[0].elements + row;
}

Variant& SafeArray::At(std::size_t row, std::size_t column) {
    return cells_[CellIndex(row, column)];
}

const Variant& SafeArray::At(std::size_t row, std::size_t column) const {
    return cells_[CellIndex(row, column)];
}

bool operator==(const SafeArray& a, const SafeArray& b) {
    // Bounds include the lower bounds, so arrays of one shape with different lower bounds are
    // unequal.
    return a.bounds_ == b.bounds_ && a.cells_ == b.cells_;
}

const char* TypeName(VarType type) noexcept {
    switch (type) {
    case VarType::Empty:
        return "VT_EMPTY";
    case VarType::R8:
        return "VT_R8";
    case VarType::BSTR:
        return "VT_BSTR";
    case VarType::ArrayOfVariant:
        return "VT_ARRAY|VT_VARIANT";
    }
    // Reached only for a value outside the four enumerators.
    return "unknown variant type";
}

} // namespace orv::platform
