/*
 * Implements the shared readers that statement handlers use to take arguments from a statement
 * checked against its catalogue row. RowArguments gives the row's argument list and is used first
 * by every reader that indexes arguments. StreamArgumentAt keeps a stream argument's text together
 * with its echo field, and StreamOf later turns that text into a stream number according to the
 * statement's dialect. ReadConnections chains the two for creating statements, while
 * ReadFreeNumbers and NumberOr read numbers that a dialect's shorter row may lack.
 */
#include "configuration/statement_helpers.hpp"

#include <stdexcept>

#include "configuration/statement_catalogue.hpp"

namespace orv::configuration {

namespace {

const std::vector<Argument>& RowArguments(const Statement& statement) {
    // A statement with no catalogue entry means a handler was called outside a parsed line, so
    // this is reported as a logic_error rather than refused as a user mistake.
    if (statement.entry() == nullptr) throw std::logic_error("a handler reads its arguments outside its line");
    return ArgumentsOf(*statement.entry());
}

} // namespace

// Two kinds take the name their creating statement uses. Any other code goes to UnitClassName, and
// a null result from it becomes the generic word "unit".
const char* UnitKindName(int type_code) {
    switch (type_code) {
    case flowsheet::unit_type::kReCompTrain: return "RecycleCompressor";
    case flowsheet::unit_type::kSimpleCompressor: return "SimpleCompressor";
    default: break;
    }
    const char* name = flowsheet::UnitClassName(type_code);
    return name != nullptr ? name : "unit";
}

StreamArgument StreamArgumentAt(const Statement& statement, std::size_t n) {
    const std::vector<Argument>& arguments = RowArguments(statement);
    const std::vector<std::string> words = statement.Words();
    // The index must lie within both the catalogue row and the words the line actually holds. The
    // message gives the argument number counting from 1, so n = 2 is reported as argument 3.
    if (n >= arguments.size() || n >= words.size()) {
        throw std::logic_error(std::string("the handler of ") + statement.entry()->name + " reads argument " +
                               std::to_string(n + 1) + ", which its line has not");
    }
    // A numbered stream is echoed as a left-aligned integer in 5 columns, so "7" becomes " 7    ".
    // The text keeps the word exactly as written, for StreamOf to parse again.
    if (arguments[n].kind == ArgumentKind::StreamNumber) {
        int number = 0;
        ScanWholeInt(words[n], number);  // a number: the catalogue checked it
        return {words[n], CFormat(" %-5d", number)};
    }
    if (arguments[n].kind != ArgumentKind::Stream) {
        throw std::logic_error(std::string("argument ") + std::to_string(n + 1) + " of " + statement.entry()->name +
                               " is no stream");
    }
    return {words[n], CFormat(" %-20s", words[n].c_str())};
}

int StreamOf(const Statement& statement, const StreamArgument& stream) {
    // The column dialect writes stream numbers of the column's own table and resolves them with
    // StreamNumber. The other dialect resolves names with StreamRow.
    if (statement.dialect() == Dialect::Column) {
        int number = 0;
        ScanWholeInt(stream.text, number);
        return statement.StreamNumber(number);
    }
    return statement.StreamRow(stream.text);
}

Connections ReadConnections(const Statement& statement, const char* echo) {
    const std::vector<Argument>& arguments = RowArguments(statement);
    Connections c;
    c.name = statement.Words().at(0);
    std::vector<StreamArgument> streams;
    // The echo line starts with a blank line, then the echo word and the unit name, each padded to
    // 20 columns. Argument 0 is the name, so the stream arguments start at 1.
    std::string line = CFormat("\n\n %-20s %-20s", echo, c.name.c_str());
    for (std::size_t n = 1; n < arguments.size(); ++n) {
        streams.push_back(StreamArgumentAt(statement, n));
        line += streams.back().echo;
    }
    // The line is echoed before the name length is checked and before the streams are resolved, so
    // a refusal from either appears after the statement's own echo.
    statement.Echo("%s", line.c_str());
    statement.CheckLength(c.name, statement.MaxNameLength(), "unit name");
    for (const StreamArgument& s : streams) c.streams.push_back(StreamOf(statement, s));
    return c;
}

FreeNumbers ReadFreeNumbers(const Statement& statement, const char* echo, bool has_word, bool echo_word,
                            bool three_decimals) {
    // The statement's word, if it has one, shifts every number one place to the right.
    const std::size_t first = has_word ? 1 : 0;
    FreeNumbers f;
    if (has_word) f.word = statement.Words().at(0);
    f.lower = NumberOr(statement, first, 0.0);
    f.upper = NumberOr(statement, first + 1, 0.0);
    // The typical value is read only when the row has a third number. With has_word and a
    // four-argument row, first is 1 and the typical value is argument 3.
    if (RowArguments(statement).size() > first + 2) f.typical = NumberOr(statement, first + 2, 0.0);
    std::string line = CFormat("\n %-20s", echo);
    if (has_word && echo_word) line += CFormat(" %-10s", f.word.c_str());
    line += CFormat(" %-10.2f %-10.2f", f.lower, f.upper);
    if (f.typical) line += CFormat(three_decimals ? " %-10.3f" : " %-10.2f", *f.typical);
    statement.Echo("%s", line.c_str());
    return f;
}

double NumberOr(const Statement& statement, std::size_t n, double fallback) {
    const std::vector<Argument>& arguments = RowArguments(statement);
    // Arguments beyond the catalogue row are absent in this dialect, so the caller's fallback is
    // returned without reading any word.
    if (n >= arguments.size()) return fallback;
    double value = 0.0;
    ScanWholeNumber(statement.Words().at(n), value);
    return value;
}

} // namespace orv::configuration
