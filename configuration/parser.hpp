// The configuration statement parser. Each line of the configuration is one
// statement, recognised by case-sensitive substring tests for its keyword
// and qualifier words anywhere in the line; its arguments are the text
// between the parentheses. The statements of each dialect stand in one
// catalogue (statement_catalogue.cpp): keyword, qualifier, how the
// statement is written, its handler and its arguments with their kinds,
// units and ranges. Every catalogue row whose keyword and qualifier hold on
// a line runs, in catalogue order, once the line's arguments have passed
// the row's checks.
//
// A line that cannot be carried out (an unknown or misspelt statement,
// arguments the statement does not take, a value out of its range, a full
// unit table, a settings statement without a unit of its kind) is refused:
// "Configuration line N refused: <what is wrong>. <what to do>" and the
// line are printed on standard output and orv::FatalError is thrown;
// ReadConfiguration turns that into the result 0, with which the
// configuration fails (-1001).
#pragma once

#include <array>
#include <bitset>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "configuration/configuration_lines.hpp"

namespace orv::flowsheet {
class Flowsheet;
struct UnitEntry;
} // namespace orv::flowsheet

namespace orv::configuration {

// Statement keywords, in the order they are listed; each is searched as a
// substring of the whole line.
#define ORV_STATEMENT_KEYWORDS(X)                                                                  \
    X(SetZeroStream) X(SetShortCut) X(SetPhaseCalc) X(ReadFeedStreams) X(ReadCompressorData)       \
    X(SetFeed) X(SetFeedFlow) X(SetFeedState) X(SetFeedComp) X(SetExpander) X(SetSimpleCompressor) \
    X(SetRecycleCompressor) X(SetReCompFlow) X(SetReCompHead) X(SetReCompPowerEfficiency)          \
    X(SetReCompFac) X(SetReCompSurge) X(SetReCompControl) X(SetReCompPressure)                     \
    X(SetReCompTemperature) X(SetReCompRecycle) X(SetReCompSpeed) X(SetReCompValve)                \
    X(SetReCompSeparator) X(SetReCompCooler) X(SetReCompPower) X(SetReCompTrain) X(SetCompressor)  \
    X(SetCompFlow) X(SetCompHead) X(SetCompPowerEfficiency) X(SetCompFac) X(SetCompSurge)          \
    X(SetCompPressure) X(SetCompTemperature) X(SetCompRecycle) X(SetCompSpeed) X(SetCompPower)     \
    X(SetValve) X(SetCounterExchanger) X(SetCoExchanger) X(SetCooler) X(SetHeater) X(SetSeparator) \
    X(SetMixer) X(SetSplitter) X(SetPump) X(SetPipe) X(SetColumn) X(SetColumnHeater)               \
    X(SetColumnCooler) X(SetFlow) X(SetProduct) X(SetFuel) X(SetFlowTemperature)                   \
    X(SetFlowPressure) X(SetFlowTwoTemperature) X(SetFlowTwoPressure) X(SetFlowGCV) X(SetFlowTVP)  \
    X(SetFlowComponent) X(SetCalculation) X(SetDerivation) X(SetModel) X(SetOptimal) X(SetPrint)   \
    X(SetReport) X(SetExModel) X(SetPxModel) X(SetPxPrecalc) X(SetHysysModel) X(SetProiiModel)     \
    X(Mark)

#define ORV_ENUMERATOR(name) name,
enum class Keyword : int { ORV_STATEMENT_KEYWORDS(ORV_ENUMERATOR) NoKeyword };
#undef ORV_ENUMERATOR
inline constexpr int kKeywordCount = static_cast<int>(Keyword::NoKeyword);

// Qualifier words ("Mode(" and "Calculate(" with their parenthesis). The two
// values after Scale are no words: in a statement entry, NoQualifier asks
// for the no-qualifier flag (a creating statement) and AnyQualifier tests
// nothing.
enum class Qualifier : int {
    Design, InFlow, OutFlow, Configuration, Control, Delta, Mode, Calculate, Termo, Free, Lock,
    Sequence, Constrain, Optimise, Minimise, Equalise, Iteration, Scale,
    NoQualifier, AnyQualifier
};
inline constexpr int kQualifierCount = static_cast<int>(Qualifier::NoQualifier);

const char* KeywordText(Keyword keyword);
const char* QualifierText(Qualifier qualifier);

// The two dialects of the language: the client's configuration, and the
// column file (Kolonne.data), which every column reads into its own
// sub-flowsheet. The column dialect cuts a line only at "//", knows fewer
// qualifier words (no InFlow, OutFlow, Delta, Calculate() and keywords (no
// train control, column heater or cooler, two-temperature or component
// constraint, derivation, print, report or outside-model statements), keeps
// blanks as separators between arguments, gives streams as numbers of the
// column's own stream table and names of at most 19 characters, and has its
// own catalogue.
enum class Dialect { Main, Column };

// The flags of one statement line.
struct LineFlags {
    std::bitset<kKeywordCount> keywords;
    std::bitset<kQualifierCount> qualifiers;
    // Set when no qualifier word except Minimise occurs.
    bool no_qualifier = false;

    bool Has(Keyword k) const { return k != Keyword::NoKeyword && keywords.test(static_cast<int>(k)); }
    bool Has(Qualifier q) const {
        return static_cast<int>(q) < kQualifierCount && qualifiers.test(static_cast<int>(q));
    }
};

// The line up to its first NUL, then up to "//", then (main dialect only)
// up to "#".
std::string_view CutComments(std::string_view line, Dialect dialect = Dialect::Main);
// A statement line contains "Set", "Read" or "Mark".
bool IsStatementLine(std::string_view line);
// Qualifier flags, the no-qualifier flag and keyword flags of the dialect's
// words, with the three precedence rules (SetFeedFlow/State/Comp clear
// SetFeed, SetColumnHeater/Cooler clear SetColumn, the SetFlow...
// constraint keywords clear SetFlow).
LineFlags AnalyseLine(std::string_view line, Dialect dialect = Dialect::Main);
// The argument text of a statement line, or nothing when the line has none.
// General form: the line ends at its first ")", the text starts after the
// first "("; blanks become "_" (the column dialect keeps them), then "(",
// ")", "," and double quotes become blanks. OpenServer form (SetPxModel,
// SetPxPrecalc): the line ends one character before its first ";"; blanks
// become "*", double quotes blanks, and unless the line has "Calculate(" or
// "Mode(", "(", ")" and "," blanks. The typographic double quotes U+201C and
// U+201D count as double quotes.
std::optional<std::string> ArgumentText(std::string_view line, const LineFlags& flags,
                                        Dialect dialect = Dialect::Main);

// Conversion of argument text with a scanf-like format: "%s" reads text up
// to the next blank, "%d" an int, "%f" a single-precision number widened to
// double; white space in the format skips white space. Returns how many
// values were converted before the first failure. A number that overflows
// its type, or is no finite number, does not convert. A format whose
// conversions do not match the targets throws std::logic_error.
using ScanTarget = std::variant<int*, double*, std::string*>;
int ScanArguments(std::string_view text, std::string_view format, std::span<const ScanTarget> targets);
// One whole word as an int or as a single-precision number widened to
// double, as the conversions read them; false when the word is no such
// number as a whole ("2.5bar" is none).
bool ScanWholeInt(std::string_view word, int& value);
bool ScanWholeNumber(std::string_view word, double& value);

// Bound words: the single-precision numbers nearest to -1.77e15, 1.77e15 and
// -3.54e15, widened unchanged.
inline constexpr double kUnboundLower = -1770000046096384.0;
inline constexpr double kUnboundUpper = 1770000046096384.0;
inline constexpr double kEqualLower = -3540000092192768.0;
// The bound words as a bound text writes them, each as a whole.
inline constexpr std::string_view kUnboundWord = "UNBOUND";
inline constexpr std::string_view kEqualWord = "EQUAL";
enum class BoundSide { Lower, Upper };

// Capacity of the value list of curve and composition statements.
inline constexpr int kValueListCapacity = 20;

struct StatementEntry;

// The section marks as a refusal names them, in the order PreCalc, Calc,
// PostCalc (that of ParserState::mark_lines).
inline constexpr const char* kMarkNames[3] = {"MarkPreCalc()", "MarkCalc()", "MarkPostCalc()"};

// A line of the configuration (or of a column file) as a refusal names it:
// its index from 0 and its text without the comment.
struct SourceLine {
    int index = -1;
    std::string text;
};

// A constraint statement as the check of bounds given twice sees it
// (constraint_repeats.hpp).
struct ConstraintNote {
    SourceLine line;
    std::string quantity;  // the statement and what it bounds, in the line's words
    std::string key;       // the same, equal only for the same quantity
    int unit = -1;         // the unit the statement created or acted on
    bool lower = false;    // a lower bound given (an EQUAL lower bound gives both)
    bool upper = false;
    bool equality = false;
    bool one_bound = false;  // a statement without bound arguments: its one lower bound
};

// A Free, Lock or objective statement as the check of roles given twice
// sees it (role_repeats.hpp).
struct RoleNote {
    SourceLine line;
    std::string role;       // what the statement gives, as the refusal says it
    std::string written;    // the statement as written: SetCoolerFree(TEMPERATURE,20,50,10)
    std::string key;        // equal only for the same role
    std::string outcome;    // what a second statement would do: "both would count"
    std::string fix;        // what to do, as the refusal says it
};

// The three curves of a compressor or a train, read point by point
// together.
enum class CurveKind { Flow, Head, Efficiency };

// A curve statement as written: its line and its count of values.
struct CurveLine {
    SourceLine line;
    int count = 0;  // 0: not given
};

// Parser state that lives from one line to the next, and what the checks
// after the last line need to know of the lines read.
struct ParserState {
    int valve_block = 0;       // 1 while consecutive lines contain SetValve
    int valve_mode_given = 0;  // set by the valve's Mode statement

    // The creating line of each unit, by unit index (index -1: a unit not
    // made by a line).
    std::vector<SourceLine> unit_lines;
    // The line of each section mark (PreCalc, Calc, PostCalc), index -1
    // while not given.
    std::array<SourceLine, 3> mark_lines;
    // The line of the last SetModelIteration statement (index -1: none).
    SourceLine iteration_line;
    // The line of the last SetModelMode statement (index -1: none).
    SourceLine model_mode_line;
    // The constraint statements, in line order.
    std::vector<ConstraintNote> constraint_notes;
    // The Free, Lock and objective statements, in line order.
    std::vector<RoleNote> role_notes;
    // The statements read while each unit was the current one (its
    // creating statement first), by unit index and the statement's name in
    // the catalogue (the first of a row's names), with the line of the last.
    std::map<int, std::map<std::string, SourceLine>> unit_statements;
    // The last flow, head and efficiency curve statements of each compressor
    // and train, by unit index.
    std::map<int, std::array<CurveLine, 3>> curve_lines;
};

// One statement line as its handlers see it.
class Statement {
public:
    // source: the file the line comes from, named by a refusal (a line of
    // the client's configuration when empty).
    Statement(flowsheet::Flowsheet& flowsheet, int line_index, std::string_view line,
              const LineFlags& flags, std::optional<std::string> arguments, ParserState& state,
              Dialect dialect = Dialect::Main, std::string_view source = {});

    // The flowsheet the statement acts on: the configuration's, or in the
    // column dialect the column's sub-flowsheet.
    flowsheet::Flowsheet& flowsheet() const { return flowsheet_; }
    Dialect dialect() const { return dialect_; }
    // Longest unit or lock-group name of the dialect: 79, in a column 19.
    std::size_t MaxNameLength() const;
    int line_index() const { return line_index_; }  // from 0
    std::string_view line() const { return line_; } // without its comment
    const LineFlags& flags() const { return flags_; }
    bool LineContains(std::string_view word) const { return line_.find(word) != std::string_view::npos; }

    bool HasArguments() const { return arguments_.has_value(); }
    // The argument text; a line without one is refused.
    const std::string& Arguments() const;

    // Converts the argument text with the statement's format into the
    // targets (int, double or std::string). The line's arguments have passed
    // their catalogue row's checks; a format that reads an argument the row
    // does not list as such throws std::logic_error, and a value that is
    // missing or does not convert (a statement read outside its row)
    // refuses the statement, naming the line.
    template <class... T>
    void Convert(std::string_view format, T&... targets) const {
        const ScanTarget list[] = {ScanTarget(&targets)...};
        ConvertList(format, list);
    }
    void ConvertList(std::string_view format, std::span<const ScanTarget> targets) const;

    // The n values of a value list: the words of the argument text after the
    // count (and after the word in front of it when skip_first_blank);
    // values that are missing or do not convert read 0 (the catalogue's
    // checks refuse such a line first). n above the list capacity refuses
    // the statement; handlers test their own lower limits first.
    std::vector<double> ValueList(int n, bool skip_first_blank) const;

    // A bound given as text: UNBOUND (and EQUAL for a lower bound where
    // accepted) or a number; anything else refuses the statement.
    double Bound(std::string_view text, BoundSide side, bool accept_equal = false) const;

    // The stream number of a stream name (FindOrAddStream) for a stream that
    // needs a row of the stream table: numbers above 500 are refused.
    int StreamRow(std::string_view name) const;
    // A stream number given as a number (column dialect): outside 1 to 500
    // it is refused.
    int StreamNumber(int n) const;

    // Refuses a name longer than its field holds (what: "lock-group name").
    void CheckLength(std::string_view name, std::size_t max_length, const char* what) const;

    // The current unit (the last created) when it is of that type code; a
    // statement before any unit or on a unit of another kind is refused.
    flowsheet::UnitEntry& CurrentUnit(int type_code) const;

    // Prints an echo line on standard output.
    void Echo(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // Refuses the line: prints "Configuration line N refused: <what>.
    // <fix>" (the file's name in place of "Configuration" for a column
    // file) and the line, and throws orv::FatalError with code -1. A fix
    // left empty adds nothing (a what that ends in a question already says
    // what to do).
    [[noreturn]] void Refuse(const std::string& what, const std::string& fix) const;

    // The catalogue row whose handler runs on the line (nullptr outside the
    // line loop); each conversion a handler makes is held against its
    // arguments.
    const StatementEntry* entry() const { return entry_; }
    void SetEntry(const StatementEntry* entry) const { entry_ = entry; }
    // The arguments as the checks split them: the argument text's words
    // between white space.
    std::vector<std::string> Words() const;
    // The name of the statement as the line writes it: the word in front of
    // the first "(" (empty when there is none).
    std::string WrittenName() const;

    // The valve's Mode statement marks that the valve block gave its mode.
    void SetValveModeGiven() const { state_.valve_mode_given = 1; }
    // Notes the line as the current unit's curve of that kind, with its
    // count of values, for the checks after the last line.
    void NoteCurve(CurveKind kind, int count) const;

private:
    flowsheet::Flowsheet& flowsheet_;
    int line_index_;
    std::string line_;
    LineFlags flags_;
    std::optional<std::string> arguments_;
    ParserState& state_;
    Dialect dialect_;
    std::string source_;
    mutable const StatementEntry* entry_ = nullptr;
};

// The parts joined with the separator between them ("a, b, c").
std::string Join(const std::vector<std::string>& parts, const char* separator);

// Refuses a line in the form of Statement::Refuse; a line of index -1 is
// the configuration as a whole ("Configuration refused: ...").
[[noreturn]] void RefuseLine(std::string_view source, const SourceLine& line, const std::string& what,
                             const std::string& fix);

using StatementHandler = void (*)(const Statement& statement);

// One row of a statement catalogue: the handler runs when the keyword flag
// (none tested for NoKeyword) and both qualifier conditions hold. name is
// how the statement is written, alternatives separated by "|"
// ("SetValveControl|SetValveDeltaControl"); arguments lists its arguments
// (statement_catalogue.hpp gives the form). A null handler is a statement
// whose unit kind is not built: a line that selects it is refused.
struct StatementEntry {
    Keyword keyword;
    Qualifier qualifier;
    Qualifier also;
    const char* name;
    StatementHandler handler;
    const char* arguments;
};

// The catalogue of the dialect, in handler order.
std::span<const StatementEntry> StatementOrder(Dialect dialect = Dialect::Main);

// Handles one line (index from 0) on the flowsheet; source names the file
// it comes from in a refusal.
void HandleLine(flowsheet::Flowsheet& flowsheet, int line_index, std::string_view line, ParserState& state,
                Dialect dialect = Dialect::Main, std::string_view source = {});

// Reads the file's lines (at most 750 characters each, a longer one is
// refused) in the dialect into the flowsheet. The file is opened as the data
// files are (common/confined_open.hpp): a regular file beneath the
// working directory of at most the data-file size. Returns false, having
// read nothing and with `why` (when given) naming the file and the reason,
// when it cannot be opened. A refused statement, and a file that cannot be
// read to its end, throw orv::FatalError (the message already printed). The
// state, when given, keeps what the checks after the last line need.
bool ParseFile(flowsheet::Flowsheet& flowsheet, const std::string& path, Dialect dialect,
               std::string* why = nullptr);
bool ParseFile(flowsheet::Flowsheet& flowsheet, const std::string& path, Dialect dialect, ParserState& state,
               std::string* why = nullptr);

// Reads the configuration into the flowsheet: from the line list (fromFile 0,
// path not used) or from the file at path (lines of at most 750 characters).
// Returns 1 after the last line, 0 when the file cannot be opened. A refused
// statement throws orv::FatalError (its message already printed).
int ParseConfiguration(flowsheet::Flowsheet& flowsheet, int from_file, const std::string& path,
                       const ConfigurationLines& lines);

int ParseConfiguration(flowsheet::Flowsheet& flowsheet, int from_file, const std::string& path,
                       const ConfigurationLines& lines, ParserState& state);

// The same, then ends the echo's last line and runs the checks of the
// whole configuration (names, section
// marks, stream wiring and order, roles behind MarkPostCalc()), with a
// refusal returning 0: the configuration fails and the caller (the process
// model) stops the run with -1001.
int ReadConfiguration(flowsheet::Flowsheet& flowsheet, int from_file, const std::string& path,
                      const ConfigurationLines& lines);

} // namespace orv::configuration
