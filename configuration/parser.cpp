/*
 * Turns configuration text into calls on a flowsheet, one line at a time. HandleLine cuts a line's
 * comments, marks which keyword and qualifier texts it contains, builds a Statement holding its
 * converted argument text, and selects the catalogue rows whose keyword and qualifiers the line
 * holds. It refuses a line that writes a statement which then selects nothing, or selects another
 * statement, and runs every selected row's handler. Around each handler it records source lines in
 * one ParserState, which CheckWholeConfiguration reads once all lines are handled.
 * ParseConfiguration and ParseFile feed lines from memory or from a file; Statement's helpers give
 * handlers scanf-like conversion, and their refusals name the line.
 */
#include "configuration/parser.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "common/cformat.hpp"
#include "common/confined_open.hpp"
#include "common/error.hpp"
#include "common/nearest_name.hpp"
#include "common/utf8.hpp"
#include "configuration/constraint_repeats.hpp"
#include "configuration/role_repeats.hpp"
#include "configuration/statement_catalogue.hpp"
#include "configuration/whole_configuration.hpp"
#include "configuration/statement_helpers.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/column.hpp"
#include "properties/stream.hpp"
#include "properties/stream_table.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

using K = Keyword;
using Q = Qualifier;

// Keywords the column dialect does not know: a line with one of them sets
// no flag for it.
constexpr Keyword kNotColumnKeywords[] = {
    K::SetReCompControl, K::SetReCompTrain, K::SetColumnHeater, K::SetColumnCooler, K::SetFlowTwoTemperature,
    K::SetFlowComponent, K::SetDerivation, K::SetPrint, K::SetReport, K::SetExModel, K::SetPxModel,
    K::SetPxPrecalc, K::SetHysysModel, K::SetProiiModel};
// Qualifier words the column dialect does not know.
constexpr Qualifier kNotColumnQualifiers[] = {Q::InFlow, Q::OutFlow, Q::Delta, Q::Calculate};

// Each name in the keyword list becomes its own text, so kKeywordTexts[i] is read as the text of
// the Keyword whose value is i; the static_assert below checks only the count, not that the order
// agrees.
#define ORV_KEYWORD_TEXT(name) #name,
constexpr const char* kKeywordTexts[] = {ORV_STATEMENT_KEYWORDS(ORV_KEYWORD_TEXT)};
#undef ORV_KEYWORD_TEXT
static_assert(std::size(kKeywordTexts) == kKeywordCount);

// Indexed by Qualifier value. "Mode(" and "Calculate(" carry their parenthesis, so a line sets
// those flags only where the word is followed directly by "(".
constexpr const char* kQualifierTexts[] = {
    "Design", "InFlow", "OutFlow", "Configuration", "Control", "Delta", "Mode(", "Calculate(",
    "Termo", "Free", "Lock", "Sequence", "Constrain", "Optimise", "Minimise", "Equalise",
    "Iteration", "Scale"};
static_assert(std::size(kQualifierTexts) == kQualifierCount);

// Printed on standard output just before the refusal of a line once the unit table is full.
constexpr const char* kCapacityMessage = "\n\n For mange prosess enheter.\n Velg større CONFIG_SIZE. \n";

// The six white-space characters of the C locale, tested without any locale.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Replaces the typographic double quotes by an ASCII double quote.
std::string NormaliseQuotes(std::string_view text) {
    // The UTF-8 forms of the opening and closing typographic double quotes, three bytes each.
    static constexpr std::string_view kOpen = "\xE2\x80\x9C";
    static constexpr std::string_view kClose = "\xE2\x80\x9D";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with(kOpen) || rest.starts_with(kClose)) {
            out += '"';
            // Together with the loop's own increment this skips all three bytes of the quote.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A row fits a line when the line holds its keyword (a row without keyword fits any line) and both
// qualifier slots hold: AnyQualifier always, NoQualifier only on a line without qualifier words,
// any other qualifier only when the line contains it.
bool Matches(const StatementEntry& entry, const LineFlags& flags) {
    if (entry.keyword != Keyword::NoKeyword && !flags.Has(entry.keyword)) return false;
    const auto holds = [&](Qualifier q) {
        switch (q) {
        case Qualifier::AnyQualifier: return true;
        case Qualifier::NoQualifier: return flags.no_qualifier;
        default: return flags.Has(q);
        }
    };
    return holds(entry.qualifier) && holds(entry.also);
}

// The scanner's reading of one number or word at pos (leading white space
// already skipped); each returns false, leaving pos, when nothing converts.
bool ScanInt(std::string_view text, std::size_t& pos, int& value) {
    // Works on a copy of pos, so a failure leaves pos untouched. A sign without digits fails.
    std::size_t p = pos;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    const std::size_t digits_start = p;
    long long v = 0;
    // One above INT_MAX, so that the magnitude of INT_MIN still fits: "-2147483648" reads
    // 2147483648, which is not above the limit, and negates into range, while "2147483648" passes
    // the loop and fails the range test below.
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        v = v * 10 + (text[p] - '0');
        // Stops as soon as the magnitude passes the limit, so a long run of digits can never
        // overflow the long long.
        if (v > kLimit) return false;  // overflows int
        ++p;
    }
    if (p == digits_start) return false;
    if (negative) v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(v);
    pos = p;
    return true;
}

// The token runs to the next white space or NUL; strtof converts only its leading part, and pos
// moves only over that part, so "1.5abc" reads 1.5 and leaves pos at "a".
bool ScanFloat(std::string_view text, std::size_t& pos, double& value) {
    std::size_t end = pos;
    while (end < text.size() && !IsSpace(text[end]) && text[end] != '\0') ++end;
    const std::string token(text.substr(pos, end - pos));
    char* stop = nullptr;
    const float v = std::strtof(token.c_str(), &stop);
    // Rejects text with no number at its start, and infinities and NaN, including a value too
    // large for float: "1e40" converts to infinity and fails.
    if (stop == token.c_str() || !std::isfinite(v)) return false;
    // The value carries only float precision: 0.1 arrives as 0.100000001490116...
    value = static_cast<double>(v);  // single precision, widened
    pos += static_cast<std::size_t>(stop - token.c_str());
    return true;
}

// A word runs to the next white space; unlike ScanFloat, a NUL does not end it.
bool ScanText(std::string_view text, std::size_t& pos, std::string& value) {
    std::size_t end = pos;
    while (end < text.size() && !IsSpace(text[end])) ++end;
    if (end == pos) return false;
    value.assign(text.substr(pos, end - pos));
    pos = end;
    return true;
}

// The conversions of a format ("sdf" for "%s %d %f"); a malformed format or
// one that does not match the targets is a programming error.
std::string ConversionsOf(std::string_view format, std::span<const ScanTarget> targets) {
    // Collects one letter per conversion and skips every other format character: "%s %d %f" gives
    // "sdf". The letters are then matched one by one against the variant alternatives of the
    // targets.
    std::string conversions;
    for (std::size_t f = 0; f < format.size(); ++f) {
        if (format[f] != '%') continue;
        if (f + 1 >= format.size()) throw std::logic_error("scan format ends in %");
        const char c = format[++f];
        if (c != 's' && c != 'd' && c != 'f') {
            throw std::logic_error(std::string("unsupported scan conversion %") + c);
        }
        conversions += c;
    }
    if (conversions.size() != targets.size()) {
        throw std::logic_error("scan format \"" + std::string(format) + "\" does not match its targets");
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const bool fits = (conversions[i] == 's' && std::holds_alternative<std::string*>(targets[i])) ||
                          (conversions[i] == 'd' && std::holds_alternative<int*>(targets[i])) ||
                          (conversions[i] == 'f' && std::holds_alternative<double*>(targets[i]));
        if (!fits) {
            throw std::logic_error("scan format \"" + std::string(format) + "\" does not match its targets");
        }
    }
    return conversions;
}


// The name a line writes for its statement: the word in front of its first
// "(" (blanks between them allowed), and whether it stands directly in
// front of it.
struct WrittenStatement {
    // The word found in front of the first "(", empty when there is none.
    std::string name;
    // True only when the word touches the "(", without blanks in between.
    bool adjacent = false;
};

// "SetValve(x)" gives name "SetValve", adjacent; "SetValve (x)" gives the same name, not adjacent;
// "(x)" or a line without "(" gives an empty name, not adjacent.
WrittenStatement NameBeforeParenthesis(std::string_view line) {
    const std::size_t open = line.find('(');
    if (open == std::string_view::npos) return {};
    std::size_t end = open;
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    std::size_t start = end;
    // The name is made of letters, digits and underscores; any other character ends it.
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(line[start - 1])) != 0 || line[start - 1] == '_')) {
        --start;
    }
    return {std::string(line.substr(start, end - start)), start < end && end == open};
}

// A handler's conversions against its catalogue row: "%s" reads any
// argument, "%d" a whole number, "%f" a number. A mismatch is a fault of the
// catalogue or the handler.
void CheckConversionsAgainstCatalogue(const std::string& conversions, const StatementEntry& entry) {
    // A handler may convert no more arguments than its row lists. "%s" fits any kind, "%d" only
    // Int, Count and StreamNumber, "%f" only Number.
    const std::vector<Argument>& arguments = ArgumentsOf(entry);
    for (std::size_t i = 0; i < conversions.size(); ++i) {
        const bool fits =
            i < arguments.size() &&
            (conversions[i] == 's' ||
             (conversions[i] == 'd' && (arguments[i].kind == ArgumentKind::Int || arguments[i].kind == ArgumentKind::Count ||
                                        arguments[i].kind == ArgumentKind::StreamNumber)) ||
             (conversions[i] == 'f' && arguments[i].kind == ArgumentKind::Number));
        if (!fits) {
            throw std::logic_error(std::string("the handler of ") + entry.name + " converts %" + conversions[i] +
                                   " as argument " + std::to_string(i + 1) + ", which its catalogue row does not list");
        }
    }
}

} // namespace

// The whole word must convert: "12" gives 12, "12x" fails since pos stops at 2, and a leading
// blank fails because ScanInt skips none.
bool ScanWholeInt(std::string_view word, int& value) {
    std::size_t pos = 0;
    int v = 0;
    if (!ScanInt(word, pos, v) || pos != word.size()) return false;
    value = v;
    return true;
}

// As ScanWholeInt for a float: "1.5" converts, "1.5x", "" and a word with a leading blank fail.
bool ScanWholeNumber(std::string_view word, double& value) {
    std::size_t pos = 0;
    double v = 0.0;
    if (word.empty() || IsSpace(word.front()) || !ScanFloat(word, pos, v) || pos != word.size()) return false;
    value = v;
    return true;
}

// Any value outside the table gives an empty text rather than reading past it.
const char* KeywordText(Keyword keyword) {
    const int i = static_cast<int>(keyword);
    return i >= 0 && i < kKeywordCount ? kKeywordTexts[i] : "";
}

// As KeywordText, for the qualifier table.
const char* QualifierText(Qualifier qualifier) {
    const int i = static_cast<int>(qualifier);
    return i >= 0 && i < kQualifierCount ? kQualifierTexts[i] : "";
}

// The order matters: text after a NUL goes first, then text after "//", then, outside the column
// dialect, text after "#". "SetX(a) // note" keeps "SetX(a) ".
std::string_view CutComments(std::string_view line, Dialect dialect) {
    line = line.substr(0, line.find('\0'));
    line = line.substr(0, line.find("//"));
    if (dialect == Dialect::Column) return line;  // "#" has no meaning in a column file
    return line.substr(0, line.find('#'));
}

// A plain substring test: a line with Set, Read or Mark anywhere, names included, goes on to full
// analysis, and rows are selected from its flags.
bool IsStatementLine(std::string_view line) {
    return Contains(line, "Set") || Contains(line, "Read") || Contains(line, "Mark");
}

// Every flag is a substring test over the whole line, arguments included, which is why words
// inside names can change the selected statement.
LineFlags AnalyseLine(std::string_view line, Dialect dialect) {
    LineFlags flags;
    for (int q = 0; q < kQualifierCount; ++q) {
        if (Contains(line, kQualifierTexts[q])) flags.qualifiers.set(q);
    }
    if (dialect == Dialect::Column) {
        for (Qualifier q : kNotColumnQualifiers) flags.qualifiers.reset(static_cast<int>(q));
    }
    // Minimise alone does not count as a qualifier here: a line whose only qualifier word is
    // Minimise still reads as having no qualifier.
    std::bitset<kQualifierCount> without_minimise = flags.qualifiers;
    without_minimise.reset(static_cast<int>(Qualifier::Minimise));
    flags.no_qualifier = without_minimise.none();

    for (int k = 0; k < kKeywordCount; ++k) {
        if (Contains(line, kKeywordTexts[k])) flags.keywords.set(k);
    }
    if (dialect == Dialect::Column) {
        for (Keyword k : kNotColumnKeywords) flags.keywords.reset(static_cast<int>(k));
    }
    // A shorter keyword text lies inside longer ones ("SetFeed" within "SetFeedFlow"), so a line
    // writing the longer one would set both flags; the shorter flag is cleared when any longer one
    // is set.
    const auto clear_when = [&](Keyword shorter, std::initializer_list<Keyword> longer) {
        for (Keyword k : longer) {
            if (flags.Has(k)) flags.keywords.reset(static_cast<int>(shorter));
        }
    };
    clear_when(Keyword::SetFeed, {Keyword::SetFeedFlow, Keyword::SetFeedState, Keyword::SetFeedComp});
    clear_when(Keyword::SetColumn, {Keyword::SetColumnHeater, Keyword::SetColumnCooler});
    clear_when(Keyword::SetFlow,
               {Keyword::SetFlowTemperature, Keyword::SetFlowPressure, Keyword::SetFlowTwoTemperature,
                Keyword::SetFlowTwoPressure, Keyword::SetFlowGCV, Keyword::SetFlowTVP,
                Keyword::SetFlowComponent});
    return flags;
}

// Gives the text between the first "(" and the end of the argument list, converted so that
// scanning splits it into words; none when the line lacks the delimiters.
std::optional<std::string> ArgumentText(std::string_view line, const LineFlags& flags, Dialect dialect) {
    const std::string normalised = NormaliseQuotes(line);
    std::string_view cut = normalised;
    const bool openserver_form = flags.Has(Keyword::SetPxModel) || flags.Has(Keyword::SetPxPrecalc);
    if (openserver_form) {
        // The line ends one character before its first ";": the closing
        // parenthesis in front of it is dropped.
        const std::size_t semicolon = cut.find(';');
        if (semicolon == std::string_view::npos) return std::nullopt;
        // A ";" in first place leaves an empty text, which holds no "(", so the line then has no
        // argument list.
        cut = cut.substr(0, semicolon == 0 ? 0 : semicolon - 1);
    } else {
        const std::size_t close = cut.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        cut = cut.substr(0, close);
    }
    const std::size_t open = cut.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    std::string text(cut.substr(open + 1));

    // In the OpenServer form blanks become "*" and quotes become blanks: ("a b",3); gives " a*b
    // 3", the words "a*b" and "3", one name with its blank kept.
    if (openserver_form) {
        // Mode( and Calculate( lines keep their parentheses and commas inside the argument text.
        const bool keep_punctuation = flags.Has(Qualifier::Calculate) || flags.Has(Qualifier::Mode);
        for (char& c : text) {
            if (c == ' ') {
                c = '*';
            } else if (c == '"') {
                c = ' ';
            } else if (!keep_punctuation && (c == '(' || c == ')' || c == ',')) {
                c = ' ';
            }
        }
    } else {
        // Outside the column dialect each blank becomes "_", so a name may hold blanks but "Feed
        // gas,3" must not put a blank after its comma: "Feed_gas 3" reads two words, "Feed gas, 3"
        // gives "Feed_gas _3".
        const bool keep_blanks = dialect == Dialect::Column;
        for (char& c : text) {
            if (c == ' ' && !keep_blanks) {
                c = '_';
            } else if (c == '(' || c == ')' || c == ',' || c == '"') {
                c = ' ';
            }
        }
    }
    return text;
}

// Works like sscanf on the three conversions: white space in the format skips any white space, any
// other character must match the text, and each conversion first skips white space. It returns how
// many targets were filled before the text ended or a conversion failed; targets after that keep
// their earlier values.
int ScanArguments(std::string_view text, std::string_view format, std::span<const ScanTarget> targets) {
    // Only for its checks: a bad format, or one that does not fit the targets, throws before any
    // text is read.
    ConversionsOf(format, targets);
    std::size_t pos = 0;
    std::size_t target = 0;
    int converted = 0;
    const auto skip_space = [&] {
        while (pos < text.size() && IsSpace(text[pos])) ++pos;
    };
    for (std::size_t f = 0; f < format.size(); ++f) {
        const char c = format[f];
        if (IsSpace(c)) {
            skip_space();
            continue;
        }
        if (c != '%') {
            if (pos >= text.size() || text[pos] != c) return converted;
            ++pos;
            continue;
        }
        // Safe to read past "%": ConversionsOf has already refused a format ending in "%".
        const char conversion = format[++f];
        skip_space();
        if (pos >= text.size()) return converted;
        bool ok = false;
        switch (conversion) {
        case 's': ok = ScanText(text, pos, *std::get<std::string*>(targets[target])); break;
        case 'd': ok = ScanInt(text, pos, *std::get<int*>(targets[target])); break;
        case 'f': ok = ScanFloat(text, pos, *std::get<double*>(targets[target])); break;
        default: break;  // excluded by ConversionsOf
        }
        if (!ok) return converted;
        ++target;
        ++converted;
    }
    return converted;
}

// Keeps references to the flowsheet and the parser state, which must outlive the statement.
Statement::Statement(fs::Flowsheet& flowsheet, int line_index, std::string_view line,
                     const LineFlags& flags, std::optional<std::string> arguments, ParserState& state,
                     Dialect dialect, std::string_view source)
    : flowsheet_(flowsheet),
      line_index_(line_index),
      line_(line),
      flags_(flags),
      arguments_(std::move(arguments)),
      state_(state),
      dialect_(dialect),
      source_(source) {}

// Column files and the main configuration each have their own name length limit.
std::size_t Statement::MaxNameLength() const {
    return dialect_ == Dialect::Column ? fs::ColumnFlowsheet::kMaxNameLength : fs::Flowsheet::kMaxNameLength;
}

// Handlers that need arguments get a refusal here when ArgumentText found no list in parentheses.
const std::string& Statement::Arguments() const {
    if (!arguments_) Refuse("the statement has no argument list in parentheses", "Write its arguments in parentheses");
    return *arguments_;
}

// Splits the converted argument text at white space; unlike Arguments, a line without a list gives
// no words instead of a refusal.
std::vector<std::string> Statement::Words() const {
    std::vector<std::string> words;
    if (!arguments_) return words;
    const std::string& text = *arguments_;
    for (std::size_t pos = 0; pos < text.size();) {
        while (pos < text.size() && IsSpace(text[pos])) ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && !IsSpace(text[pos])) ++pos;
        if (pos > start) words.push_back(text.substr(start, pos - start));
    }
    return words;
}

std::string Statement::WrittenName() const { return NameBeforeParenthesis(line_).name; }

// Checks the format against the targets, then, while HandleLine has set the running row, against
// that catalogue row, and only then scans. The first target left unfilled is named by position and
// kind: "%s %d" over "Feed x" fills one target and refuses "argument 2 is missing or is not a
// whole number".
void Statement::ConvertList(std::string_view format, std::span<const ScanTarget> targets) const {
    const std::string conversions = ConversionsOf(format, targets);
    if (entry_ != nullptr) CheckConversionsAgainstCatalogue(conversions, *entry_);
    const std::string& text = Arguments();
    const int converted = ScanArguments(text, format, targets);
    if (converted < static_cast<int>(targets.size())) {
        const char c = conversions[static_cast<std::size_t>(converted)];
        Refuse(CFormat("argument %d is missing or is not %s", converted + 1,
                       c == 'd' ? "a whole number" : c == 'f' ? "a number" : "a word"),
               "Write the statement with the arguments docs/configuration.md lists for it");
    }
}

// Counts above kValueListCapacity are refused; a negative count gives an empty list.
std::vector<double> Statement::ValueList(int n, bool skip_first_blank) const {
    if (n > kValueListCapacity) {
        Refuse(CFormat("a value list holds at most %d values, the statement gives the count %d", kValueListCapacity, n),
               CFormat("Give at most %d values", kValueListCapacity));
    }
    // The list follows the count (and, with skip_first_blank, the word in
    // front of the count); a value missing or not converting reads 0.
    const std::vector<std::string> words = Words();
    // Word 0 is the count, or word 1 when a word stands in front of it. With n 3 and words "3 1.5
    // x", values are {1.5, 0, 0}: "x" does not convert and the third is missing. Words past n are
    // ignored.
    const std::size_t first = skip_first_blank ? 2 : 1;
    std::vector<double> values(static_cast<std::size_t>(std::max(n, 0)), 0.0);
    for (std::size_t i = 0; i < values.size() && first + i < words.size(); ++i) {
        double v = 0.0;
        if (ScanWholeNumber(words[first + i], v)) values[i] = v;
    }
    return values;
}

// UNBOUND gives the side's own limit; EQUAL is read only as a lower bound and only where the
// dialect accepts it; any other text must be a whole number word.
double Statement::Bound(std::string_view text, BoundSide side, bool accept_equal) const {
    if (text == kUnboundWord) return side == BoundSide::Lower ? kUnboundLower : kUnboundUpper;
    if (accept_equal && side == BoundSide::Lower && text == kEqualWord) return kEqualLower;
    double v = 0.0;
    if (!ScanWholeNumber(text, v)) {
        Refuse("the bound \"" + std::string(text) + "\" is neither a number nor UNBOUND", "Write a number or UNBOUND");
    }
    return v;
}

// The row comes from the flowsheet's stream lookup and is refused when it lies past the table's
// last row.
int Statement::StreamRow(std::string_view name) const {
    const int n = flowsheet_.FindOrAddStream(name);
    if (n > fs::StreamTable::kCapacity) {
        Refuse(CFormat("stream %s would be stream %d, but the stream table holds %d streams",
                       std::string(name).c_str(), n, fs::StreamTable::kCapacity),
               CFormat("Use at most %d streams", fs::StreamTable::kCapacity));
    }
    return n;
}

// Stream numbers run from 1 to the table's capacity; 0 and negatives are refused.
int Statement::StreamNumber(int n) const {
    if (n < 1 || n > fs::StreamTable::kCapacity) {
        Refuse(CFormat("stream number %d is no row of the stream table", n),
               CFormat("Give a stream number from 1 to %d", fs::StreamTable::kCapacity));
    }
    return n;
}

// A name of exactly max_length characters passes.
void Statement::CheckLength(std::string_view name, std::size_t max_length, const char* what) const {
    if (name.size() > max_length) {
        Refuse(CFormat("the %s %s is longer than %d characters", what, std::string(name).c_str(),
                       static_cast<int>(max_length)),
               CFormat("Shorten it to at most %d characters", static_cast<int>(max_length)));
    }
}

// Setting statements act on the last unit made, so they must follow the statement that creates
// their unit; they are refused when no unit exists yet or the last one is of another kind.
fs::UnitEntry& Statement::CurrentUnit(int type_code) const {
    const char* wanted = UnitKindName(type_code);
    if (flowsheet_.UnitCount() == 0) {
        Refuse(CFormat("the statement sets a unit of kind %s, but no unit exists yet", wanted),
               "Write it right after the statement that creates the unit");
    }
    fs::UnitEntry& unit = flowsheet_.Unit(flowsheet_.LastUnitIndex());
    if (unit.type_code != type_code) {
        Refuse(CFormat("the statement sets a unit of kind %s, but the current unit %s is of kind %s", wanted,
                       unit.name.c_str(), UnitKindName(unit.type_code)),
               "Write a unit's settings right after the statement that creates it");
    }
    return unit;
}

// Records, for the last unit and this curve kind, the line and its count, replacing an earlier
// record of the same kind.
void Statement::NoteCurve(CurveKind kind, int count) const {
    state_.curve_lines[flowsheet_.LastUnitIndex()][static_cast<std::size_t>(kind)] =
        CurveLine{SourceLine{line_index_, line_}, count};
}

// printf-style output to standard output; echo formats begin with their line break.
void Statement::Echo(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    std::cout << VCFormat(format, args);
    va_end(args);
}

// Every refusal of a statement goes through RefuseLine with this statement's source and line.
void Statement::Refuse(const std::string& what, const std::string& fix) const {
    RefuseLine(source_, SourceLine{line_index_, line_}, what, fix);
}

// {"a", "b"} with ", " gives "a, b"; an empty list gives "".
std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

// Joins what and fix as "what. fix" and ends it with a full stop unless it already ends in "?" or
// ".": "x" with fix "Do y" becomes "x. Do y.", "did you mean Z?" with no fix stays as it is.
void RefuseLine(std::string_view source, const SourceLine& line, const std::string& what, const std::string& fix) {
    std::string text = what;
    if (!fix.empty()) text += ". " + fix;
    if (!text.empty() && text.back() != '?' && text.back() != '.') text += '.';
    // An empty source, as for the main configuration, is reported as "Configuration"; column files
    // pass their path.
    const std::string who = source.empty() ? std::string("Configuration") : std::string(source);
    // A negative index stands for no line: the message then carries no line number or text.
    // Otherwise the number shown is 1-based.
    if (line.index < 0) Fail(CFormat("\n\n %s refused: %s\n", who.c_str(), text.c_str()));
    Fail(CFormat("\n\n %s line %d refused: %s\n %s\n", who.c_str(), line.index + 1, text.c_str(), line.text.c_str()));
}

namespace {

// The keywords and qualifier words that stand after the first "(" and so
// take part in selecting the statement.
std::vector<std::string> WordsAfterParenthesis(std::string_view line, Dialect dialect) {
    // Analyses only the text after the first "(", so it lists the words inside the arguments that
    // took part in selecting rows; "Mode(" and "Calculate(" are shown without their parenthesis.
    std::vector<std::string> words;
    const std::size_t open = line.find('(');
    if (open == std::string_view::npos) return words;
    const std::string_view rest = line.substr(open + 1);
    const LineFlags flags = AnalyseLine(rest, dialect);
    for (int k = 0; k < kKeywordCount; ++k) {
        if (flags.keywords.test(static_cast<std::size_t>(k))) words.push_back(kKeywordTexts[k]);
    }
    for (int q = 0; q < kQualifierCount; ++q) {
        if (flags.qualifiers.test(static_cast<std::size_t>(q))) {
            std::string word = kQualifierTexts[q];
            if (word.back() == '(') word.pop_back();
            words.push_back(word);
        }
    }
    return words;
}

// Refuses a line that writes no statement of the dialect, naming the
// nearest statement where one is close.
[[noreturn]] void RefuseUnknownStatement(const Statement& statement, const std::string& written) {
    // Offers the nearest statement name when NearestName finds one close to the written word.
    const std::vector<std::string> names = StatementNames(statement.dialect());
    const std::string where = statement.dialect() == Dialect::Column ? " in a column file" : "";
    std::optional<std::string> near = text::NearestName(written, names);
    if (!near) {
        // A name cut short: the one statement that begins with it.
        for (const std::string& name : names) {
            // Otherwise a written word of at least four characters that begins exactly one name is
            // taken as that name cut short; when it begins two different names, no name is
            // offered, and "Set" is never expanded.
            if (!name.starts_with(written) || written.size() < 4) continue;
            if (near && *near != name) {
                near.reset();
                break;
            }
            near = name;
        }
    }
    // A suggestion ends in "?", so RefuseLine adds no full stop to it.
    if (near) statement.Refuse("no statement " + written + where + "; did you mean " + *near + "?", "");
    statement.Refuse("no statement " + written + where,
                     "Write one of the statements of docs/configuration.md; their names are case-sensitive");
}

// A line whose written statement is known but which selects another row
// (or none): a qualifier word or keyword in its arguments takes part.
[[noreturn]] void RefuseWordsInArguments(const Statement& statement, const std::string& written,
                                         const StatementEntry* other) {
    // Two cases: another row was selected (other set) or no row acted; either way the words found
    // after "(" are named as the cause.
    const std::vector<std::string> words = WordsAfterParenthesis(statement.line(), statement.dialect());
    const std::string held = words.empty() ? "a statement's word"
                                           : "the word" + std::string(words.size() > 1 ? "s " : " ") + Join(words, ", ");
    const std::string what =
        other != nullptr
            ? "the line reads as " + WrittenName(*other) + ", not only as " + written + ", because the rest of the line "
              "holds " + held
            : written + " does not act on this line, because the rest of the line holds " + held;
    statement.Refuse(what, "Choose names without the qualifier words (Design, Control, Free, Lock, Mode, Termo, "
                           "Constrain, Optimise, ...) and without Set, Read or Mark");
}

// Compares the first four characters without letter case, so "setvalve" or "READX" count as
// statement words written in other case.
bool StartsWithStatementWord(std::string_view word) {
    std::string lower(word.substr(0, 4));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.starts_with("set") || lower.starts_with("read") || lower.starts_with("mark");
}

// The keywords that are recognised and have no statement, the unit each
// would name and what to write for it.
struct KeywordWithoutStatement {
    // The keyword, recognised by AnalyseLine, that selects no row.
    Keyword keyword;
    // The unit the keyword would describe, as used inside the refusal text.
    const char* unit;
    // What to write instead, given as the refusal's fix.
    const char* instead;
};
constexpr KeywordWithoutStatement kKeywordsWithoutStatement[] = {
    {Keyword::SetZeroStream, "a zero stream", "Leave the line out"},
    {Keyword::SetPhaseCalc, "a phase calculation", "Write SetSeparator to split a stream into its phases"},
    {Keyword::SetCoExchanger, "a co-current exchanger",
     "Write SetCounterExchanger for an exchanger between two streams"},
    {Keyword::SetHeater, "a heater",
     "Write SetCounterExchanger for heat from another stream, or SetCooler, whose outlet temperature may lie above "
     "its inlet's"},
    {Keyword::SetPipe, "a pipe", "Write SetValve with SetValveDeltaControl for a pipe's pressure drop"},
};

// Refuses a line that writes one of those keywords as its statement: it
// would run nothing, and the unit it meant to make would be missing, so
// that the next line's refusal would name the wrong line.
void RefuseKeywordWithoutStatement(const Statement& statement, const std::string& written) {
    // Refuses only when the line holds the keyword and the written name begins with its text; when
    // no entry matches it returns, and the caller goes on to the other refusals.
    for (const KeywordWithoutStatement& k : kKeywordsWithoutStatement) {
        if (!statement.flags().Has(k.keyword) || !written.starts_with(KeywordText(k.keyword))) continue;
        statement.Refuse(written + " is no statement: " + KeywordText(k.keyword) + " is a known word, but " + k.unit +
                             " has no statement, so the line would do nothing",
                         k.instead);
    }
}

// Section marks a Mark line names, in the order PreCalc, Calc, PostCalc.
std::array<bool, 3> MarksOfLine(std::string_view line) {
    // "MarkCalc" rather than "Calc", since "Calc" lies inside both "PreCalc" and "PostCalc".
    return {Contains(line, "PreCalc"), Contains(line, "MarkCalc"), Contains(line, "PostCalc")};
}

} // namespace

// Runs one line: validity, comment cut, statement test, unit capacity, flag analysis, row
// selection with its refusals, then each row's handler with the records ParserState keeps.
void HandleLine(fs::Flowsheet& flowsheet, int line_index, std::string_view raw, ParserState& state,
                Dialect dialect, std::string_view source) {
    // A NUL byte or a byte that is not UTF-8 cannot cross the bus: there it
    // arrives as U+FFFD. Either form refuses the line, so that a line gives
    // one result in process and over the bus.
    if (!text::IsValidUtf8(raw) || raw.find(text::kReplacementCharacter) != std::string_view::npos) {
        // The statement shows the line with its invalid bytes replaced, so the refusal can print
        // it.
        const Statement statement(flowsheet, line_index, text::ValidUtf8(raw), LineFlags{}, std::nullopt, state,
                                  dialect, source);
        statement.Refuse("the line holds a NUL byte or a byte that is not UTF-8 (shown as U+FFFD)",
                         "Write the line as UTF-8 text");
    }
    const std::string_view line = CutComments(raw, dialect);
    const WrittenStatement written = NameBeforeParenthesis(line);
    // Lines without Set, Read or Mark are text and are skipped, including blank lines; they never
    // reach the valve tracking below.
    if (!IsStatementLine(line)) {
        // A word in front of "(" that spells a statement in other letter
        // case is a statement the user meant.
        if (written.adjacent && StartsWithStatementWord(written.name)) {
            const Statement statement(flowsheet, line_index, line, LineFlags{}, std::nullopt, state, dialect, source);
            RefuseUnknownStatement(statement, written.name);
        }
        return;
    }

    // Once the 500th unit exists no Set or Read statement is accepted; Mark
    // statements still are. Creating a unit tests the capacity again.
    if ((Contains(line, "Set") || Contains(line, "Read")) &&
        flowsheet.LastUnitIndex() >= fs::Flowsheet::kMaxUnits - 1) {
        const Statement statement(flowsheet, line_index, line, LineFlags{}, std::nullopt, state, dialect, source);
        std::cout << kCapacityMessage;
        statement.Refuse(CFormat("the flowsheet holds at most %d units, and all are made", fs::Flowsheet::kMaxUnits),
                         "Use fewer units");
    }

    const LineFlags flags = AnalyseLine(line, dialect);

    // The valve's flash mode is echoed after its block of statements unless
    // the block gave a Mode statement.
    const bool valve_line = Contains(line, "SetValve");
    // valve_block is 1 while consecutive statement lines contain "SetValve"; the first later
    // statement line closes the block. Text lines between do not close it, since they returned
    // above.
    if (state.valve_block == 0 && valve_line) {
        state.valve_block = 1;
    } else if (state.valve_block == 1 && !valve_line) {
        state.valve_block = 0;
        // The default mode echo is printed only when nothing in the block set valve_mode_given;
        // the flag is reset for the next block either way.
        if (state.valve_mode_given == 0) std::cout << CFormat("\n %-20s %-20s", "ValveMode", "TEMPERATURE");
        state.valve_mode_given = 0;
    }

    const Statement statement(flowsheet, line_index, line, flags, ArgumentText(line, flags, dialect), state, dialect,
                              source);
    // The Mark statement acts only on a line that names a mark; "Mark"
    // inside a name (Market-gas) selects nothing.
    const std::array<bool, 3> marks = MarksOfLine(line);
    const bool names_a_mark = marks[0] || marks[1] || marks[2];
    std::vector<const StatementEntry*> rows;
    // Rows are collected in catalogue order, and run in that order below.
    for (const StatementEntry& entry : StatementOrder(dialect)) {
        if (entry.keyword == Keyword::Mark && !names_a_mark) continue;
        if (Matches(entry, flags)) rows.push_back(&entry);
    }

    // Every line that writes a statement runs its statement: a statement
    // that runs nothing is unknown, misspelt or changed by the words of its
    // arguments. A line without a word in front of "(" is text.
    if (rows.empty()) {
        // A line with no word directly before "(" selecting nothing is treated as text and
        // skipped.
        if (!written.adjacent) return;
        RefuseKeywordWithoutStatement(statement, written.name);
        // A written name that names a known statement but selects nothing means words in the
        // arguments changed the flags.
        for (const StatementEntry& entry : StatementOrder(dialect)) {
            if (IsWrittenAs(entry, written.name)) RefuseWordsInArguments(statement, written.name, nullptr);
        }
        RefuseUnknownStatement(statement, written.name);
    }
    // A line whose selected rows include one it did not write is refused: as unknown when its name
    // is no statement at all, otherwise because words in its arguments pulled in that row. A line
    // with no written name skips this test.
    if (!written.name.empty()) {
        for (const StatementEntry* entry : rows) {
            if (IsWrittenAs(*entry, written.name)) continue;
            bool known = false;
            for (const StatementEntry& other : StatementOrder(dialect)) known = known || IsWrittenAs(other, written.name);
            if (!known) RefuseUnknownStatement(statement, written.name);
            RefuseWordsInArguments(statement, written.name, entry);
        }
    }

    // Units made by this line's handlers are those from this count on; the notes and unit_lines
    // below use it.
    const int units_before = flowsheet.UnitCount();
    for (const StatementEntry* entry : rows) {
        // A row may exist in the catalogue without a handler; such a line is refused rather than
        // skipped.
        if (entry->handler == nullptr) {
            statement.Refuse("the statement " + WrittenName(*entry) + " is not available in this build",
                             "Leave it out, or run a build that carries it");
        }
        CheckArguments(statement, *entry);
        // Each named mark may be given once in the whole configuration: a second MarkPreCalc is
        // refused naming the line of the first.
        if (entry->keyword == Keyword::Mark) {
            for (int m = 0; m < 3; ++m) {
                if (!marks[m]) continue;
                SourceLine& given = state.mark_lines[static_cast<std::size_t>(m)];
                if (given.index >= 0) {
                    statement.Refuse(CFormat("%s is given a second time; line %d gives it first", kMarkNames[m],
                                             given.index + 1),
                                     "Give each section mark once");
                }
                given = SourceLine{line_index, std::string(line)};
            }
        }
        // These two lines are kept for checks made after all lines are read.
        if (entry->keyword == Keyword::SetModel && entry->qualifier == Qualifier::Iteration) {
            state.iteration_line = SourceLine{line_index, std::string(line)};
        }
        if (entry->keyword == Keyword::SetModel && entry->qualifier == Qualifier::Mode) {
            state.model_mode_line = SourceLine{line_index, std::string(line)};
        }
        // The row is set only while its handler runs, so ConvertList checks conversions against
        // the right row and not against another line's.
        statement.SetEntry(entry);
        entry->handler(statement);
        statement.SetEntry(nullptr);
        // Noted after the handler, so that units_before separates the units it made from those
        // that existed.
        if (entry->qualifier == Qualifier::Constrain) NoteConstraintStatement(statement, *entry, units_before, state);
        if (IsRoleStatement(*entry)) NoteRoleStatement(statement, *entry, units_before, state);
        // Per unit, each statement name keeps the latest line that ran it; a repeated statement
        // replaces the earlier line.
        if (flowsheet.UnitCount() > 0) {
            state.unit_statements[flowsheet.LastUnitIndex()][WrittenName(*entry)] =
                SourceLine{line_index, std::string(line)};
        }
    }
    // Checked after every statement line, once all its rows have run.
    CheckRoleAfterPostCalc(statement, state);
    // Each unit this line created records this line as its source, the vector growing to fit.
    for (int u = units_before; u < flowsheet.UnitCount(); ++u) {
        if (state.unit_lines.size() <= static_cast<std::size_t>(u)) state.unit_lines.resize(static_cast<std::size_t>(u) + 1);
        state.unit_lines[static_cast<std::size_t>(u)] = SourceLine{line_index, std::string(line)};
    }
}

// Parses with a fresh state that is dropped afterwards.
int ParseConfiguration(fs::Flowsheet& flowsheet, int from_file, const std::string& path,
                       const ConfigurationLines& lines) {
    ParserState state;
    return ParseConfiguration(flowsheet, from_file, path, lines, state);
}

int ParseConfiguration(fs::Flowsheet& flowsheet, int from_file, const std::string& path,
                       const ConfigurationLines& lines, ParserState& state) {
    // With from_file set the path is read as a main configuration file; when it cannot be opened a
    // note goes to Log.rpt, a message to standard output, and the result is 0.
    if (from_file != 0) {
        if (!ParseFile(flowsheet, path, Dialect::Main, state)) {
            if (std::FILE* log = OpenConfinedStream("Log.rpt", "a"); log != nullptr) {
                std::fputs("\n Klarer ikke åpne konfig \n", log);
                std::fclose(log);
            }
            std::cout << CFormat("Kan ikke åpne %-20s for lesing. \n", path.c_str());
            return 0;
        }
        return 1;
    }
    // A cut list is refused before any line runs, on the line that held EOF.
    if (lines.cut_index >= 0) {
        // Checked first: what the cut left out (marks, units) would be
        // refused next, on a line that is not at fault.
        RefuseLine("", SourceLine{lines.cut_index, lines.cut_text},
                   "the line holds EOF within other text, and a line holding EOF ends the list: this line and those "
                   "after it were not read",
                   "End the list with a line that holds EOF alone, and keep EOF out of statements, names and comments");
    }
    const int last = std::min({lines.last_index, static_cast<int>(lines.lines.size()) - 1,
                               ConfigurationLines::kMaxLines - 1});
    for (int index = 0; index <= last; ++index) {
        // The lines use the dialect and source that HandleLine's declaration gives by default.
        HandleLine(flowsheet, index, lines.lines[static_cast<std::size_t>(index)], state);
    }
    return 1;
}

// Parses with a fresh state that is dropped afterwards.
bool ParseFile(fs::Flowsheet& flowsheet, const std::string& path, Dialect dialect, std::string* why) {
    ParserState state;
    return ParseFile(flowsheet, path, dialect, state, why);
}

// Returns false, with the reader's reason in why when given, only when the file cannot be opened;
// every later problem is a refusal.
bool ParseFile(fs::Flowsheet& flowsheet, const std::string& path, Dialect dialect, ParserState& state,
               std::string* why) {
    // Opened as the data files are: a regular file beneath the working
    // directory, of at most the data-file size, without waiting on a FIFO.
    ConfinedLineReader in(path, DataFileSizeLimit());
    if (!in.is_open()) {
        if (why != nullptr) *why = in.why();
        return false;
    }
    // A column file's refusals name the file; the configuration's name its
    // line only.
    const std::string source = dialect == Dialect::Column ? path : std::string();
    // Line indices count from 0 and are shown 1-based in refusals.
    std::string line;
    for (int index = 0;; ++index) {
        switch (in.Next(line, kMaxDataLineLength)) {
        case ConfinedLineReader::Line::kRead:
            HandleLine(flowsheet, index, line, state, dialect, source);
            continue;
        case ConfinedLineReader::Line::kTooLong: {
            // Only the first 80 characters of an over-long line are shown with its refusal.
            const Statement statement(flowsheet, index, line.substr(0, 80), LineFlags{}, std::nullopt, state, dialect,
                                      source);
            statement.Refuse(CFormat("the line is longer than %d characters", static_cast<int>(kMaxDataLineLength)),
                             "Break it into statements of one line each");
        }
        case ConfinedLineReader::Line::kFailed: {
            const Statement statement(flowsheet, index, "", LineFlags{}, std::nullopt, state, dialect, source);
            statement.Refuse(in.why(), "Check the file, or write it again");
        }
        // The end of the file ends the parse; there is no line limit here as in the line-list
        // form.
        case ConfinedLineReader::Line::kEnd:
            return true;
        }
    }
}

// Parses with one state, then runs the checks that need every line read; a refusal raised as
// FatalError anywhere in either step gives 0 instead of escaping.
int ReadConfiguration(fs::Flowsheet& flowsheet, int from_file, const std::string& path,
                      const ConfigurationLines& lines) {
    try {
        ParserState state;
        // A file that could not be opened returns 0 before the whole-configuration checks.
        if (ParseConfiguration(flowsheet, from_file, path, lines, state) == 0) return 0;
        // Each echo line begins with its line break: the last one is ended
        // here, so that what the run prints next (nothing at all, when the
        // plant needs no characterisation and its units print nothing)
        // starts a line of its own.
        std::cout << '\n';
        CheckWholeConfiguration(flowsheet, state, Dialect::Main, "");
        return 1;
    } catch (const orv::FatalError&) {
        return 0;  // the message has been printed; the configuration fails
    }
}

} // namespace orv::configuration
