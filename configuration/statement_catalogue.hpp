// The statement catalogues: every statement of the configuration and of the
// column dialect once, as a row of keyword, qualifier word, how it is
// written, its handler and its arguments. The parser finds the rows that a
// line selects, the argument checks read each row's arguments, the
// did-you-mean of an unknown statement reads the written names, and the
// user's guide is tested against them.
//
// The arguments of a row are written as "label=kind [unit] [range]",
// separated by ";":
//   kind   name (a unit or lock-group name), stream (a stream name),
//          stream# (a stream number of a column, 1 to 500), text, int,
//          number, bound (a number or UNBOUND), lowerbound (a number,
//          UNBOUND or EQUAL), count (the count n of the value list that
//          follows), values (the n numbers of that list), or the words the
//          argument accepts, "WORD1|WORD2" (the argument is one of them
//          as a whole, in the letter case listed; a single word is
//          written in capitals);
//   unit   as the statement is written: bar, C, K, ton/h, rpm, ...;
//   range  >0, >=0, a..b, or (a..b] (above a, at most b).
// Example: "unit name=name; inlet=stream; outlet=stream" or
// "outlet pressure=number bar >0".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/parser.hpp"

namespace orv::configuration {

enum class ArgumentKind { Name, Stream, StreamNumber, Text, Int, Number, Bound, LowerBound, Count, Values, Word };

struct Argument {
    std::string label;                // "outlet pressure"
    ArgumentKind kind = ArgumentKind::Text;
    std::string unit;                 // "bar"; empty when none
    std::optional<double> minimum;    // range of numbers (and of each list value)
    bool minimum_open = false;        // the minimum itself lies outside
    std::optional<double> maximum;
    std::vector<std::string> words;   // Word: the words accepted
};

// The arguments of a row, parsed once from its text; a malformed text
// throws std::logic_error (a fault of the catalogue, caught by its test).
const std::vector<Argument>& ArgumentsOf(const StatementEntry& entry);

// How the row is written: its first name, and all of them.
std::string WrittenName(const StatementEntry& entry);
std::vector<std::string> WrittenNames(const StatementEntry& entry);
// Whether the word is one of the row's written names ("Constrain" is
// accepted where a name ends in "Constraint").
bool IsWrittenAs(const StatementEntry& entry, std::string_view word);
// The row as it is written with its argument labels:
// "SetValve(unit name,inlet,outlet)".
std::string StatementForm(const StatementEntry& entry);
// Every written name of the dialect's catalogue.
std::vector<std::string> StatementNames(Dialect dialect);

// Checks the line's arguments against the row (count, kinds, ranges,
// words, blanks at the ends of an argument) and refuses the line with a
// message in the statement's own words where they do not fit.
void CheckArguments(const Statement& statement, const StatementEntry& entry);

} // namespace orv::configuration
