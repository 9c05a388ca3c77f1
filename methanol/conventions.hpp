// Conventions of the methanol plant model, shared by every routine in this
// folder.
//
// Numbering. The model's tables, vectors and matrices are numbered from 1:
// component 1 is CO, slot 21 of the parameter table is the 21st value. In the
// code arrays are std::span, and every access by the model's own numbers goes
// through an accessor whose name says it counts from 1 (at1, slot,
// ColumnMajor::at1). Each checks the index and throws orv::FatalError
// naming what was out of range, so nothing is read or written outside an
// array.
//
// Parameter tables. input_param and MeohParam hold 200 values; slot(table, k)
// reaches slot k as the tables of the model number it, and int_slot reads an
// integer slot by truncation toward zero.
//
// Matrices. Column-major matrices (reactor start vectors 4 x 7, the reactor
// profile 121 x 12, the stream table 25 x 11, which the stand-alone loop reads
// with leading dimension 12) are reached through ColumnMajor, a view with a
// leading dimension and checked 1-based indices.
//
// Argument lists. Routines keep their names and the order of their arguments;
// long lists may be grouped into small input and output records whose fields
// keep those names and that order.
//
// Single-precision constants. Where the model holds a constant as a
// single-precision value widened to double, the code writes the widened float
// literal, double(1e-4f), so that the stored value is the one the model uses
// (9.999999747378752e-05 here), not the decimal one.
//
// Messages. Every message of the numerical model is a line on numbered
// channel 10 (write_message); formatted lines are built with
// common/fortran_format.hpp. An unopened channel 10 writes to standard output.
//
// Errors. A routine's own failure is reported the way the routine defines
// (a flag word or a returned flag); a size or index outside a routine's
// limits, for which it has no flag, throws orv::FatalError naming the routine.
#pragma once

#include "common/error.hpp"
#include "common/status_codes.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::methanol {

// Channel of the numerical model's messages.
constexpr int kMessageChannel = 10;

// Codes of inputs at which the model has no plant: a physical limit, not a
// solver's failure. The methanol unit reports them negated, and names the
// input and the limit in words.
enum PlantLimit : int {
    kNoBoilingWater = -status::kNoBoilingWater,      // the coolant pressure lies outside where water boils
    kSecondaryTooHot = -status::kSecondaryTooHot,    // the secondary reformer's outlet would lie above its upper limit
    kSecondaryTooCold = -status::kSecondaryTooCold,  // ... below its lower limit
    kPurgeShortfall = -status::kPurgeShortfall,      // the loop's purge is below what the plant takes from it
    kCoolantNearCritical = -status::kCoolantNearCritical,  // the coolant's heat of vaporisation is too small
    kReactorInletOutOfRange = -status::kReactorInletOutOfRange,  // the reactor inlet leaves 100 to 300 C
    kWithoutFeed = -status::kMethanolPlantWithoutFeed,             // no synthesis gas or natural gas
    kReactorChoked = -status::kReactorPressureExhausted,  // the reactor's pressure drop takes its inlet pressure
    kTooLittleSteam = -status::kSteamToCarbonTooLow,      // less process steam per carbon than the reformers take
    kSecondaryFormsMethane = -status::kSecondaryFormsMethane,  // the secondary reformer would form methane
};

// Two values with the fewest significant figures, six to nine, that tell
// them apart; a configuration's numbers (single precision) differ by then.
std::pair<std::string, std::string> distinct_figures(double a, double b);

// Writes a message of one line on channel 10.
void write_message(std::string_view line);
// Writes a message of several lines on channel 10, as one message.
void write_message_lines(std::span<const std::string> lines);

// Messages repeated within one calculation, counted: while counting is on,
// a message of a kind already written (the same text but for its numbers,
// which differ from one solve to the next) is counted and not written. A
// failing run of a model that solves thousands of times thus writes each
// kind once, not without end.
struct RepeatedMessage {
    std::string first;  // the first line of its first instance
    long count = 0;     // instances since counting began, the written one included
};
// Starts counting afresh (on) or writes every message again (off).
void count_repeated_messages(bool on);
// The kinds written more than once since counting began, in the order they
// first came.
std::vector<RepeatedMessage> repeated_messages();

// Throws orv::FatalError with "<routine>: <what>" and code -1.
[[noreturn]] void refuse(std::string_view routine, const std::string& what);

// Throws (as refuse) unless v holds at least n elements.
void require_size(std::string_view routine, std::string_view what, std::size_t size, long long n);

// Element i (counted from 1) of v; throws orv::FatalError outside 1..size.
template <typename T>
T& at1(std::span<T> v, int i) {
    if (i < 1 || static_cast<std::size_t>(i) > v.size())
        refuse("methanol", "index " + std::to_string(i) + " outside 1.." + std::to_string(v.size()));
    return v[static_cast<std::size_t>(i - 1)];
}

// Size of the parameter tables input_param and MeohParam.
constexpr int kParamSlots = 200;

// A value truncated toward zero to int; refused (naming `what`) when it is
// not finite or outside the range of int.
int truncate_to_int(double v, std::string_view what);

// Refuses a slot number outside 1..200 or beyond a table of `size` values.
void check_slot(std::size_t size, int k);

// Slot k (1..200) of a parameter table (std::array, std::vector or span).
template <typename Table>
auto& slot(Table&& table, int k) {
    std::span values(table);
    check_slot(values.size(), k);
    return values[static_cast<std::size_t>(k - 1)];
}

// Integer value of slot k, truncated toward zero; a value that is not finite
// or lies outside the range of int is refused.
template <typename Table>
int int_slot(Table&& table, int k) {
    return truncate_to_int(slot(table, k), "parameter slot " + std::to_string(k));
}

// A column-major matrix over caller-owned storage: element (i, j), both from
// 1, at (i - 1) + (j - 1) * ld. Rows may be fewer than the leading dimension
// (a 25-row table read as 12 rows).
template <typename T>
class ColumnMajor {
public:
    ColumnMajor(std::span<T> data, int rows, int cols, int ld) : data_(data), rows_(rows), cols_(cols), ld_(ld) {
        if (rows < 0 || cols < 0 || ld < rows || ld < 1)
            refuse("ColumnMajor", "shape " + std::to_string(rows) + " x " + std::to_string(cols) +
                                      " with leading dimension " + std::to_string(ld));
        if (rows > 0 && cols > 0)
            require_size("ColumnMajor", "matrix storage", data.size(),
                         static_cast<long long>(ld) * (cols - 1) + rows);
    }
    ColumnMajor(std::span<T> data, int rows, int cols) : ColumnMajor(data, rows, cols, rows) {}

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int ld() const { return ld_; }

    T& at1(int i, int j) const {
        if (i < 1 || i > rows_ || j < 1 || j > cols_)
            refuse("ColumnMajor", "element (" + std::to_string(i) + ", " + std::to_string(j) + ") outside " +
                                      std::to_string(rows_) + " x " + std::to_string(cols_));
        return data_[static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld_)];
    }

    // Column j (from 1) as a span of rows() elements.
    std::span<T> column(int j) const {
        if (j < 1 || j > cols_) refuse("ColumnMajor", "column " + std::to_string(j) + " outside 1.." + std::to_string(cols_));
        return data_.subspan(static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld_), static_cast<std::size_t>(rows_));
    }

private:
    std::span<T> data_;
    int rows_;
    int cols_;
    int ld_;
};

} // namespace orv::methanol
