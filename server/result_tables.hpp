// The result tables of one automation object: the record that the calculation
// driver's result collection fills and the object's getters read.
//
// Every table of numbers or names is held column by column with the table's
// current row count as the column length: cell (row r, column c) of a table
// with R rows is element c * R + r. Names are zero-terminated texts in slots
// of 80 characters.
//
// The record is plain storage of about 10 MB: hold it on the heap
// (std::make_unique value-initialises it to zeros).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text_width.hpp"
namespace orv::server {

// Width of one name slot, its terminating zero included.
inline constexpr std::size_t kNameSlotLength = 80;

// One name: zero-terminated text of at most 79 characters.
using NameSlot = std::array<char, kNameSlotLength>;

// Stores text in a slot, cut to 79 bytes (never inside a UTF-8 character)
// and zero-terminated.
inline void SetName(NameSlot& slot, std::string_view text) { text::store_cut(slot, text); }

// The text of a slot, up to its zero (or the slot's end when a writer left
// no zero).
inline std::string NameText(const NameSlot& slot) {
    const auto end = std::find(slot.begin(), slot.end(), '\0');
    return std::string(slot.begin(), end);
}

// What the fillers can write, from the flowsheet's own limits: 500 units,
// of which each methanol plant unit gives up to two stream blocks and every
// other block-giving unit one, beside the process block; 4999 stream names;
// compressor-like units up to the unit count, each with at most nine result
// variables.
inline constexpr std::size_t kMaxStreamBlocks = 1 + 2 * 500;
inline constexpr std::size_t kMaxStreamNames = 5000;
inline constexpr std::size_t kMaxCompressors = 500;
inline constexpr std::size_t kMaxCompressorVariables = 9;

// Capacities of the tables.
inline constexpr std::size_t kBlockIndexCapacity = 5 * kMaxStreamBlocks;    // five rows of block entries
inline constexpr std::size_t kBlockNumbersCapacity = 3 * kMaxStreamBlocks;  // three rows of block entries
inline constexpr std::size_t kBlockNamesCapacity = kMaxStreamBlocks;
inline constexpr std::size_t kStreamNamesCapacity = kMaxStreamNames;
inline constexpr std::size_t kStreamValuesCapacity = 748500;
// Flags lie from the same first element as the values, so they need as many
// words.
inline constexpr std::size_t kStreamFlagsCapacity = kStreamValuesCapacity;
inline constexpr std::size_t kObjectiveTermValuesCapacity = 204;
inline constexpr std::size_t kDerivativeMatrixCapacity = 20400;
inline constexpr std::size_t kFValuesCapacity = 200;
inline constexpr std::size_t kEValuesCapacity = 1000;
inline constexpr std::size_t kXValuesCapacity = 400;
inline constexpr std::size_t kGValuesCapacity = 400;
inline constexpr std::size_t kHistoryCapacity = 20000;
inline constexpr std::size_t kObjectiveTermNamesCapacity = 150;
inline constexpr std::size_t kFNamesCapacity = 150;
inline constexpr std::size_t kENamesCapacity = 750;
inline constexpr std::size_t kXNamesCapacity = 300;
inline constexpr std::size_t kGNamesCapacity = 300;
inline constexpr std::size_t kCompressorIndexCapacity = 3 * kMaxCompressors;  // three rows of compressor entries
inline constexpr std::size_t kCompressorValuesCapacity = kMaxCompressorVariables * kMaxCompressors;
inline constexpr std::size_t kCompressorNamesCapacity = kMaxCompressors;
inline constexpr std::size_t kCompressorVariableNamesCapacity = 2 * kMaxCompressorVariables;

// The tables, in the order the automation object holds them.
struct AutomationResultTables {
    int objectiveTermCount;      // objective and its terms
    int fCount;                  // objective summary rows
    int eCount;                  // estimation terms
    int xCount;                  // free variables
    int gCount;                  // constraints
    int blockCount;              // stream blocks
    int historyRows;
    int historyColumns;
    int compressorCount;
    int compressorColumns;       // set by the array getter of the compressor values

    // Per block: first element in the stream tables, rows, columns,
    // converged flag, loop passes (-1 where none).
    std::array<int, kBlockIndexCapacity> blockIndex;
    // Per block: last relative change, calculation seconds (block 0 only),
    // balance figure (methanol plant blocks only); -1 where none.
    std::array<double, kBlockNumbersCapacity> blockNumbers;
    std::array<NameSlot, kBlockNamesCapacity> blockNames;   // "Prosess" for block 0

    int streamNameCount;
    std::array<NameSlot, kStreamNamesCapacity> streamNames;

    // Per block from its first element, five flag columns per stream row:
    // phase, pressure, temperature and enthalpy known (1) or not (0), and 1.
    std::array<int, kStreamFlagsCapacity> streamFlags;
    // Per block from its first element, rows x columns values.
    std::array<double, kStreamValuesCapacity> streamValues;

    std::array<double, kObjectiveTermValuesCapacity> objectiveTermValues;
    // Free variables x (constraints + 1): column 0 the objective's
    // derivatives, column k + 1 those of constraint k.
    std::array<double, kDerivativeMatrixCapacity> derivativeMatrix;
    std::array<double, kFValuesCapacity> fValues;     // value
    std::array<double, kEValuesCapacity> eValues;     // value, reference, weight
    std::array<double, kXValuesCapacity> xValues;     // lower, value, upper, derivative
    std::array<double, kGValuesCapacity> gValues;     // lower (-9999 none), value, upper (9999 none)
    std::array<double, kHistoryCapacity> history;     // history rows x history columns

    std::array<NameSlot, kObjectiveTermNamesCapacity> objectiveTermNames;  // name; column 1 blank
    std::array<NameSlot, kFNamesCapacity> fNames;     // name, unit
    std::array<NameSlot, kENamesCapacity> eNames;     // name
    std::array<NameSlot, kXNamesCapacity> xNames;     // name, attribute word
    std::array<NameSlot, kGNamesCapacity> gNames;     // name, attribute word

    // Per compressor: first element in the values, number of result
    // variables, mode (3 complete, 6 simple).
    std::array<int, kCompressorIndexCapacity> compressorIndex;
    std::array<double, kCompressorValuesCapacity> compressorValues;
    std::array<NameSlot, kCompressorNamesCapacity> compressorNames;
    // Name and unit of each result variable, in pairs.
    std::array<NameSlot, kCompressorVariableNamesCapacity> compressorVariableNames;
};

} // namespace orv::server
