// Fortran-style formatted and list-directed text input and output.
//
// Numbers are converted with std::to_chars and std::from_chars, which round
// the exact binary value correctly (ties to even), as the Fortran run-time
// library of GCC does with its default rounding mode. Columns, widths and
// tab positions count UTF-8 characters, so that a text field never splits a
// character and columns line up on screen.
#include "common/fortran_format.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <istream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <unordered_map>

#include "common/text_width.hpp"

namespace orv::fmt {
namespace {

// ---------------------------------------------------------------- UTF-8

// Every byte that is not a continuation byte (10xxxxxx) starts a character.
bool starts_char(char c) {
    return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u;
}

using text::char_count;

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80u; });
}

// Byte offset of character `chars` of s; s.size() when s is shorter.
std::size_t byte_offset(std::string_view s, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (starts_char(s[i])) {
            if (seen == chars) return i;
            ++seen;
        }
    }
    return s.size();
}

// ---------------------------------------------------------------- formats

enum class Op : unsigned char {
    Int,      // Iw.m
    Fixed,    // Fw.d
    Exp,      // Ew.dEe
    Double,   // Dw.d
    General,  // Gw.d
    Text,     // Aw or A
    Skip,     // nX
    Tab,      // Tn
    Slash,    // new record
    Literal   // quoted text
};

bool is_data(Op op) {
    return op == Op::Int || op == Op::Fixed || op == Op::Exp || op == Op::Double ||
           op == Op::General || op == Op::Text;
}

constexpr int kNoValue = -1;  // width of A without width, m of I without .m

struct Edit {
    Op op = Op::Literal;
    int repeat = 1;     // data descriptors and "/"
    int w = kNoValue;   // width; X: the count; T: the column
    int d = 0;          // F, E, D, G: decimals or significant digits
    int m = kNoValue;   // I: minimum digits
    int e = 0;          // E: exponent digits (0: default form)
    std::string text;   // literal text
};

// A format as a flat list of edits: groups are expanded, and `reversion` is
// where the format starts again when values remain at its end (the last
// top-level group, or the start).
struct Program {
    std::vector<Edit> edits;
    std::size_t reversion = 0;
    bool has_literal = false;
};

constexpr long kMaxNumber = 1000000;     // widths, counts and repeats
constexpr std::size_t kMaxEdits = 100000;  // expanded program length

class FormatParser {
public:
    explicit FormatParser(std::string_view format) : s_(format) {}

    Program parse() {
        std::vector<Node> top = parse_list(0);
        // Outer parentheses: a format that is one group without a repeat
        // count is that group's contents.
        if (top.size() == 1 && top[0].is_group && !top[0].explicit_repeat) {
            std::vector<Node> inner = std::move(top[0].children);
            top = std::move(inner);
        }
        Program p;
        for (const Node& n : top) {
            if (n.is_group) p.reversion = p.edits.size();
            append(n, p);
        }
        return p;
    }

private:
    struct Node {
        bool is_group = false;
        bool explicit_repeat = false;
        int repeat = 1;
        Edit edit;
        std::vector<Node> children;
    };

    [[noreturn]] void fail(const std::string& why) const {
        throw std::invalid_argument("malformed format \"" + std::string(s_) + "\": " + why);
    }

    void skip_blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }

    char peek_upper() {
        skip_blanks();
        if (i_ >= s_.size()) return '\0';
        char c = s_[i_];
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }

    bool at_digit() {
        skip_blanks();
        return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9';
    }

    // A number; blanks inside it are ignored as Fortran ignores blanks in
    // formats.
    int number(const char* what) {
        if (!at_digit()) fail(std::string("expected ") + what);
        long v = 0;
        while (at_digit()) {
            v = v * 10 + (s_[i_++] - '0');
            if (v > kMaxNumber) fail(std::string(what) + " too large");
        }
        return static_cast<int>(v);
    }

    std::vector<Node> parse_list(int depth) {
        std::vector<Node> items;
        for (;;) {
            const char c = peek_upper();
            if (c == '\0') {
                if (depth > 0) fail("missing ')'");
                return items;
            }
            if (c == ')') {
                if (depth == 0) fail("unbalanced ')'");
                return items;
            }
            if (c == ',') {
                ++i_;
                continue;
            }
            items.push_back(parse_item(depth));
        }
    }

    Node parse_item(int depth) {
        Node node;
        int repeat = kNoValue;
        if (at_digit()) {
            repeat = number("repeat count");
            if (repeat == 0) fail("zero repeat count");
        }
        const char c = peek_upper();
        Edit& e = node.edit;
        switch (c) {
        case '(':
            ++i_;
            node.is_group = true;
            node.explicit_repeat = repeat != kNoValue;
            node.repeat = repeat == kNoValue ? 1 : repeat;
            node.children = parse_list(depth + 1);
            ++i_;  // the ')' that parse_list stopped at
            return node;
        case '/':
            ++i_;
            e.op = Op::Slash;
            e.repeat = repeat == kNoValue ? 1 : repeat;
            return node;
        case 'X':
            ++i_;
            e.op = Op::Skip;
            e.w = repeat == kNoValue ? 1 : repeat;
            return node;
        case 'T': {
            if (repeat != kNoValue) fail("repeat count on T");
            ++i_;
            const char next = peek_upper();
            if (next == 'L' || next == 'R') fail("TL and TR are not supported");
            e.op = Op::Tab;
            e.w = number("tab column");
            if (e.w < 1) fail("tab column must be at least 1");
            return node;
        }
        case '\'':
        case '"':
            if (repeat != kNoValue) fail("repeat count on literal text");
            e.op = Op::Literal;
            e.text = quoted(s_[i_]);
            return node;
        default:
            break;
        }
        e.repeat = repeat == kNoValue ? 1 : repeat;
        ++i_;
        switch (c) {
        case 'I':
            e.op = Op::Int;
            e.w = number("field width");
            if (peek_upper() == '.') {
                ++i_;
                e.m = number("minimum digits");
            }
            return node;
        case 'F':
            e.op = Op::Fixed;
            width_and_digits(e, true);
            return node;
        case 'E':
            e.op = Op::Exp;
            width_and_digits(e, false);
            if (peek_upper() == 'E') {
                ++i_;
                e.e = number("exponent digits");
                if (e.e == 0) fail("zero exponent digits");
            }
            return node;
        case 'D':
            e.op = Op::Double;
            width_and_digits(e, false);
            return node;
        case 'G':
            e.op = Op::General;
            width_and_digits(e, false);
            return node;
        case 'A':
            e.op = Op::Text;
            if (at_digit()) {
                e.w = number("field width");
                if (e.w == 0) fail("zero width on A");
            }
            return node;
        default:
            --i_;
            fail("unsupported edit descriptor at \"" + std::string(s_.substr(i_)) + "\"");
        }
    }

    void width_and_digits(Edit& e, bool zero_width_allowed) {
        e.w = number("field width");
        if (e.w == 0 && !zero_width_allowed) fail("zero field width");
        if (peek_upper() != '.') fail("expected '.' and digits after the width");
        ++i_;
        e.d = number("digits");
        if (e.d == 0 && e.op != Op::Fixed) fail("zero digits");
    }

    // Quoted text; a doubled quote stands for one quote.
    std::string quoted(char q) {
        std::string out;
        ++i_;
        for (;;) {
            if (i_ >= s_.size()) fail("unterminated literal text");
            if (s_[i_] == q) {
                if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {
                    out += q;
                    i_ += 2;
                    continue;
                }
                ++i_;
                return out;
            }
            out += s_[i_++];
        }
    }

    void append(const Node& n, Program& p) const {
        if (!n.is_group) {
            if (n.edit.op == Op::Literal) p.has_literal = true;
            p.edits.push_back(n.edit);
            if (p.edits.size() > kMaxEdits) fail("too many edit descriptors after expansion");
            return;
        }
        for (int r = 0; r < n.repeat; ++r)
            for (const Node& child : n.children) append(child, p);
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// Formats are parsed once and kept: writers and readers of fixed-layout files
// apply the same few formats to every record.
std::shared_ptr<const Program> program_for(std::string_view format) {
    thread_local std::string last_format;
    thread_local std::shared_ptr<const Program> last_program;
    if (last_program && format == last_format) return last_program;
    thread_local std::unordered_map<std::string, std::shared_ptr<const Program>> cache;
    const std::string key(format);
    last_format = key;
    last_program.reset();
    if (auto it = cache.find(key); it != cache.end()) return last_program = it->second;
    auto program = std::make_shared<const Program>(FormatParser(format).parse());
    if (cache.size() >= 256) cache.clear();
    cache.emplace(key, program);
    return last_program = program;
}

// ---------------------------------------------------------------- output editing

// Scratch space for the characters of one number: on the stack for the
// usual sizes, on the heap for very many digits.
class Scratch {
public:
    explicit Scratch(std::size_t n) : heap_(n > kStack ? std::make_unique<char[]>(n) : nullptr), size_(n) {}
    char* data() { return heap_ ? heap_.get() : stack_.data(); }
    std::size_t size() const { return size_; }

private:
    static constexpr std::size_t kStack = 400;
    std::array<char, kStack> stack_;
    std::unique_ptr<char[]> heap_;
    std::size_t size_;
};

void append_stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w), '*'); }

void append_padded(std::string& out, std::string_view body, int w) {
    if (static_cast<int>(body.size()) < w) out.append(static_cast<std::size_t>(w) - body.size(), ' ');
    out.append(body);
}

// Infinity and NaN as the GCC run time writes them: the longest of
// "Infinity", "Inf" and asterisks that fits (width 0: the short form).
void append_nonfinite(std::string& out, double v, int w) {
    if (std::isnan(v)) {
        if (w == 0) out += "NaN";
        else if (w < 3) append_stars(out, w);
        else append_padded(out, "NaN", w);
        return;
    }
    const bool neg = v < 0;
    const std::string_view shortform = neg ? "-Inf" : "Inf";
    const std::string_view longform = neg ? "-Infinity" : "Infinity";
    if (w == 0) out += shortform;
    else if (w < static_cast<int>(shortform.size())) append_stars(out, w);
    else if (w < static_cast<int>(longform.size())) append_padded(out, shortform, w);
    else append_padded(out, longform, w);
}

void check_width(int w, int d, bool zero_width_allowed, const char* what) {
    if (w < 0 || (w == 0 && !zero_width_allowed) || d < 0)
        throw std::invalid_argument(std::string("invalid width or digits for ") + what);
}

// Iw.m; m == kNoValue: no minimum digit count (a zero prints as "0"), m == 0:
// a zero prints as blanks. w == 0: as wide as needed.
void append_int(std::string& out, long long v, int w, int m) {
    if (w < 0) throw std::invalid_argument("invalid width for I editing");
    const bool neg = v < 0;
    const unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    std::array<char, 24> digits{};
    std::size_t n = 0;
    if (!(mag == 0 && m == 0)) n = static_cast<std::size_t>(std::to_chars(digits.data(), digits.data() + digits.size(), mag).ptr - digits.data());
    const std::size_t min_digits = m == kNoValue ? 0 : static_cast<std::size_t>(m);
    const std::size_t zeros = n < min_digits ? min_digits - n : 0;
    const std::size_t len = (neg ? 1 : 0) + zeros + n;
    if (w > 0 && len > static_cast<std::size_t>(w)) return append_stars(out, w);
    if (w > 0) out.append(static_cast<std::size_t>(w) - len, ' ');
    if (neg) out += '-';
    out.append(zeros, '0');
    out.append(digits.data(), n);
}

// Fw.d. The sign of a negative value is kept when it rounds to zero (and for
// negative zero), the leading zero of a value below 1 is dropped when the
// field is too narrow for it. w == 0: as wide as needed, without that zero.
void append_fixed(std::string& out, double v, int w, int d) {
    if (!std::isfinite(v)) return append_nonfinite(out, v, w);
    const bool neg = std::signbit(v);
    const double a = std::fabs(v);
    // Early out for values that cannot fit: saves converting 300 digits.
    if (w > 0 && w < 300 && a >= std::pow(10.0, w)) return append_stars(out, w);
    Scratch buf(static_cast<std::size_t>(d) + 320);
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::fixed, d);
    std::string_view body(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    const bool leading_zero = body.size() > 1 && body[0] == '0' && body[1] == '.';
    const std::size_t len = (neg ? 1 : 0) + body.size() + (d == 0 ? 1 : 0);
    std::size_t drop = 0;
    if (leading_zero && (w == 0 || len > static_cast<std::size_t>(w))) drop = 1;
    if (w > 0 && len - drop > static_cast<std::size_t>(w)) return append_stars(out, w);
    if (w > 0) out.append(static_cast<std::size_t>(w) - (len - drop), ' ');
    if (neg) out += '-';
    out.append(body.substr(drop));
    if (d == 0) out += '.';
}

// The d significant digits of |v| (into digits, which holds at least d + 16
// characters) and its decimal exponent in the form 0.ddd x 10^exp, correctly
// rounded. Zero gives d zeros and exponent 0.
void significand(double a, int d, char* digits, std::size_t capacity, int& exp) {
    if (a == 0.0) {
        std::fill(digits, digits + d, '0');
        exp = 0;
        return;
    }
    char* const end = std::to_chars(digits, digits + capacity, a, std::chars_format::scientific, d - 1).ptr;
    char* const epos = std::find(digits, end, 'e');
    int e10 = 0;
    std::from_chars(epos + 2, end, e10);
    exp = (epos[1] == '-' ? -e10 : e10) + 1;
    if (d > 1) std::memmove(digits + 1, digits + 2, static_cast<std::size_t>(d - 1));  // drop the point
}

// Ew.dEe and Dw.d: [-]0.ddddE+xx. Without Ee an exponent beyond 99 takes
// three digits and loses its letter (0.1234+100); with Ee an exponent that
// does not fit e digits makes the field asterisks.
void append_exponent(std::string& out, double v, int w, int d, int e, char letter) {
    if (!std::isfinite(v)) return append_nonfinite(out, v, w);
    const bool neg = std::signbit(v);
    Scratch digits(static_cast<std::size_t>(d) + 16);
    int exp = 0;
    significand(std::fabs(v), d, digits.data(), digits.size(), exp);
    std::array<char, 16> ebuf{};
    std::size_t en = 0;
    const int ae = exp < 0 ? -exp : exp;
    const char esign = exp < 0 ? '-' : '+';
    int edigits = e;
    if (e == 0) {
        if (ae <= 99) {
            ebuf[en++] = letter;
            edigits = 2;
        } else if (ae <= 999) {
            edigits = 3;
        } else {
            return append_stars(out, w);
        }
    } else {
        if (e < 10 && ae >= static_cast<int>(std::pow(10, e))) return append_stars(out, w);
        ebuf[en++] = letter;
    }
    if (edigits + 2 > static_cast<int>(ebuf.size())) throw std::invalid_argument("too many exponent digits");
    ebuf[en++] = esign;
    std::array<char, 12> num{};
    const std::size_t nn = static_cast<std::size_t>(std::to_chars(num.data(), num.data() + num.size(), ae).ptr - num.data());
    for (std::size_t k = nn; k < static_cast<std::size_t>(edigits); ++k) ebuf[en++] = '0';
    for (std::size_t k = 0; k < nn; ++k) ebuf[en++] = num[k];
    std::size_t len = (neg ? 1 : 0) + 2 + static_cast<std::size_t>(d) + en;
    bool zero = true;
    if (len > static_cast<std::size_t>(w)) {
        zero = false;
        --len;
    }
    if (len > static_cast<std::size_t>(w)) return append_stars(out, w);
    out.append(static_cast<std::size_t>(w) - len, ' ');
    if (neg) out += '-';
    if (zero) out += '0';
    out += '.';
    out.append(digits.data(), static_cast<std::size_t>(d));
    out.append(ebuf.data(), en);
}

// Gw.d: a value that rounds (to d significant digits) into [0.1, 10^d) is
// written in F form of width w-4 with d-k decimals for a k-digit integer part,
// followed by 4 blanks; zero as F(w-4).(d-1); anything else in E form. An F
// part that does not fit makes the whole field asterisks.
void append_general(std::string& out, double v, int w, int d) {
    if (!std::isfinite(v)) return append_nonfinite(out, v, w);
    int decimals = d - 1;
    if (v != 0.0) {
        Scratch digits(static_cast<std::size_t>(d) + 16);
        int exp = 0;
        significand(std::fabs(v), d, digits.data(), digits.size(), exp);
        if (exp < 0 || exp > d) return append_exponent(out, v, w, d, 0, 'E');
        decimals = d - exp;
    }
    constexpr int kTrailing = 4;
    if (w - kTrailing < 1) return append_stars(out, w);
    const std::size_t start = out.size();
    append_fixed(out, v, w - kTrailing, decimals);
    if (out[start] == '*') {
        out.resize(start);
        return append_stars(out, w);
    }
    out.append(kTrailing, ' ');
}

// Aw: a shorter text is right-aligned, a longer one keeps its first w
// characters. w < 0: the text as it stands.
void append_text(std::string& out, std::string_view s, int w) {
    if (w < 0) {
        out.append(s);
        return;
    }
    const std::size_t n = char_count(s);
    const std::size_t width = static_cast<std::size_t>(w);
    if (n >= width) out.append(s.substr(0, byte_offset(s, width)));
    else {
        out.append(width - n, ' ');
        out.append(s);
    }
}

const char* kind_name(const Value& v) {
    switch (v.index()) {
    case 0: return "an integer";
    case 1: return "a real";
    default: return "a text";
    }
}

const char* op_name(Op op) {
    switch (op) {
    case Op::Int: return "I";
    case Op::Fixed: return "F";
    case Op::Exp: return "E";
    case Op::Double: return "D";
    case Op::General: return "G";
    case Op::Text: return "A";
    case Op::Skip: return "X";
    case Op::Tab: return "T";
    case Op::Slash: return "/";
    case Op::Literal: return "literal";
    }
    return "?";
}

[[noreturn]] void mismatch(const Edit& e, const Value& v) {
    throw std::invalid_argument(std::string(op_name(e.op)) + " editing cannot write " + kind_name(v) + " value");
}

void edit_value(std::string& out, const Edit& e, const Value& v) {
    switch (e.op) {
    case Op::Int:
        if (const auto* i = std::get_if<long long>(&v)) return append_int(out, *i, e.w, e.m);
        mismatch(e, v);
    case Op::Fixed:
        if (const auto* x = std::get_if<double>(&v)) return append_fixed(out, *x, e.w, e.d);
        mismatch(e, v);
    case Op::Exp:
        if (const auto* x = std::get_if<double>(&v)) return append_exponent(out, *x, e.w, e.d, e.e, 'E');
        mismatch(e, v);
    case Op::Double:
        if (const auto* x = std::get_if<double>(&v)) return append_exponent(out, *x, e.w, e.d, 0, 'D');
        mismatch(e, v);
    case Op::General:
        // G edits integers as Iw and texts as Aw.
        if (const auto* x = std::get_if<double>(&v)) return append_general(out, *x, e.w, e.d);
        if (const auto* i = std::get_if<long long>(&v)) return append_int(out, *i, e.w, kNoValue);
        return append_text(out, std::get<std::string>(v), e.w);
    case Op::Text:
        if (const auto* s = std::get_if<std::string>(&v)) return append_text(out, *s, e.w);
        mismatch(e, v);
    case Op::Skip:
    case Op::Tab:
    case Op::Slash:
    case Op::Literal:
        break;
    }
    throw std::logic_error("edit_value called for a control edit");
}

// The records of a formatted write. Fields go at the current position
// (counted in characters); positions left behind by X or T read as blanks
// once something is written after them, and trailing positioning writes
// nothing.
class RecordBuilder {
public:
    template <typename Fill>
    void field(Fill&& fill) {
        if (pos_ >= len_) {
            cur_.append(pos_ - len_, ' ');
            const std::size_t before = cur_.size();
            fill(cur_);
            const std::string_view added(cur_.data() + before, cur_.size() - before);
            ascii_ = ascii_ && is_ascii(added);
            len_ = pos_ + (ascii_ ? added.size() : char_count(added));
            pos_ = len_;
            return;
        }
        std::string tmp;
        fill(tmp);
        const std::size_t n = char_count(tmp);
        const std::size_t from = ascii_ ? pos_ : byte_offset(cur_, pos_);
        const std::size_t to = ascii_ ? std::min(pos_ + n, cur_.size()) : byte_offset(cur_, pos_ + n);
        ascii_ = ascii_ && is_ascii(tmp);
        cur_.replace(from, to - from, tmp);
        pos_ += n;
        len_ = std::max(len_, pos_);
    }

    void skip(std::size_t n) { pos_ += n; }
    void tab(std::size_t column) { pos_ = column - 1; }

    void end_record() {
        records_.push_back(std::move(cur_));
        cur_.clear();
        pos_ = len_ = 0;
        ascii_ = true;
    }

    std::vector<std::string> take() { return std::move(records_); }

private:
    std::vector<std::string> records_;
    std::string cur_;
    std::size_t pos_ = 0;  // current position, characters
    std::size_t len_ = 0;  // length of cur_, characters
    bool ascii_ = true;    // cur_ holds ASCII only (characters == bytes)
};

// ---------------------------------------------------------------- input conversion

[[noreturn]] void bad_input(std::string_view text, const char* kind) {
    throw std::invalid_argument("cannot read \"" + std::string(text) + "\" as " + kind);
}

void drop_carriage_return(std::string& record) {
    if (!record.empty() && record.back() == '\r') record.pop_back();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An integer: optional sign and digits, nothing else. Empty reads as 0.
long long parse_integer(std::string_view s, std::string_view original) {
    if (s.empty()) return 0;
    bool neg = false;
    std::size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) bad_input(original, "an integer");
    unsigned long long mag = 0;
    for (; i < s.size(); ++i) {
        if (!is_digit(s[i])) bad_input(original, "an integer");
        const unsigned digit = static_cast<unsigned>(s[i] - '0');
        if (mag > (std::numeric_limits<unsigned long long>::max() - digit) / 10) bad_input(original, "an integer (out of range)");
        mag = mag * 10 + digit;
    }
    const unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + (neg ? 1 : 0);
    if (mag > limit) bad_input(original, "an integer (out of range)");
    return neg ? static_cast<long long>(0ULL - mag) : static_cast<long long>(mag);
}

// A real in Fortran input form: [sign] digits [. digits] [exponent], the
// exponent being a letter E, D or Q with an optional sign and digits, or a
// sign and digits alone ("1.5-03"). Without a decimal point the last
// `implied` digits are decimals. Empty reads as 0.
template <typename Real>
Real parse_real(std::string_view s, int implied, std::string_view original) {
    if (s.empty()) return Real(0);
    std::size_t i = 0;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        i = 1;
    }
    std::string mant;
    long long scale = 0;  // power of ten to apply to the digit string
    bool point = false;
    bool any_digit = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (is_digit(c)) {
            any_digit = true;
            if (mant.empty() && c == '0') {  // leading zeros add nothing
                if (point) --scale;
                continue;
            }
            mant += c;
            if (point) --scale;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any_digit) bad_input(original, "a real");
    if (!point) scale -= implied;
    if (i < s.size()) {
        const char c = s[i];
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q') ++i;
        else if (c != '+' && c != '-') bad_input(original, "a real");
        bool eneg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            eneg = s[i] == '-';
            ++i;
        }
        if (i == s.size()) bad_input(original, "a real");
        long long ev = 0;
        for (; i < s.size(); ++i) {
            if (!is_digit(s[i])) bad_input(original, "a real");
            if (ev < 100000000) ev = ev * 10 + (s[i] - '0');
        }
        scale += eneg ? -ev : ev;
    }
    if (mant.empty()) return neg ? -Real(0) : Real(0);
    std::string canonical = mant;
    canonical += 'e';
    canonical += std::to_string(scale);
    Real value{};
    const auto res = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is an error.
        if (scale < 0) value = Real(0);
        else bad_input(original, "a real (out of range)");
    } else if (res.ec != std::errc()) {
        bad_input(original, "a real");
    }
    return neg ? -value : value;
}

// A field of a formatted record with its blanks removed (blanks in numeric
// fields are ignored).
std::string without_blanks(std::string_view field) {
    std::string s;
    s.reserve(field.size());
    for (char c : field)
        if (c != ' ') s += c;
    return s;
}

// The current input record of a formatted read, addressed by character.
class InputRecord {
public:
    void set(std::string text) {
        text_ = std::move(text);
        drop_carriage_return(text_);
        ascii_ = is_ascii(text_);
        pos_ = 0;
    }

    // The next w characters (fewer when the record ends first).
    std::string_view take(std::size_t w) {
        const std::string_view all(text_);
        const std::size_t from = ascii_ ? std::min(pos_, text_.size()) : byte_offset(all, pos_);
        const std::size_t to = ascii_ ? std::min(pos_ + w, text_.size()) : byte_offset(all, pos_ + w);
        pos_ += w;
        return all.substr(from, to - from);
    }

    std::string_view rest() {
        const std::string_view all(text_);
        const std::size_t from = ascii_ ? std::min(pos_, text_.size()) : byte_offset(all, pos_);
        pos_ = ascii_ ? std::max(pos_, text_.size()) : std::max(pos_, char_count(all));
        return all.substr(from);
    }

    void skip(std::size_t n) { pos_ += n; }
    void tab(std::size_t column) { pos_ = column - 1; }

private:
    std::string text_;
    std::size_t pos_ = 0;
    bool ascii_ = true;
};

Value read_field(const Edit& e, InputRecord& rec) {
    if (e.op == Op::Text) {
        if (e.w == kNoValue) return std::string(rec.rest());
        std::string s(rec.take(static_cast<std::size_t>(e.w)));
        const std::size_t n = char_count(s);
        if (n < static_cast<std::size_t>(e.w)) s.append(static_cast<std::size_t>(e.w) - n, ' ');
        return s;
    }
    const std::string_view field = rec.take(static_cast<std::size_t>(e.w));
    const std::string compact = without_blanks(field);
    if (e.op == Op::Int) return parse_integer(compact, field);
    return parse_real<double>(compact, e.d, field);
}

// ---------------------------------------------------------------- list-directed input

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }

struct Token {
    std::string text;
    bool quoted = false;
};

template <typename Int>
void assign_integer(const Token& t, Int* target) {
    if (t.quoted) bad_input(t.text, "an integer");
    const long long v = parse_integer(t.text, t.text);
    if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max())
        bad_input(t.text, "an integer (out of range)");
    *target = static_cast<Int>(v);
}

template <typename Real>
void assign_real(const Token& t, Real* target) {
    if (t.quoted || t.text.empty()) bad_input(t.text, "a real");
    *target = parse_real<Real>(t.text, 0, t.text);
}

void assign(const Token& t, const Target& target) {
    std::visit(
        [&t](auto* p) {
            using T = std::remove_pointer_t<decltype(p)>;
            if constexpr (std::is_same_v<T, std::string>) *p = t.text;
            else if constexpr (std::is_integral_v<T>) assign_integer(t, p);
            else assign_real(t, p);
        },
        target);
}

} // namespace

// ---------------------------------------------------------------- public interface

std::vector<std::string> write(std::string_view format, std::span<const Value> values) {
    const std::shared_ptr<const Program> program = program_for(format);
    const std::vector<Edit>& edits = program->edits;
    RecordBuilder out;
    std::size_t next_value = 0;
    std::size_t i = 0;
    bool used_in_pass = false;
    for (;;) {
        if (i == edits.size()) {
            if (next_value == values.size()) break;
            // Values remain: a new record and the format again from its
            // reversion point; a pass that takes no value would never end.
            if (!used_in_pass)
                throw std::invalid_argument("format \"" + std::string(format) + "\" has no edit descriptor for the remaining values");
            out.end_record();
            i = program->reversion;
            used_in_pass = false;
            continue;
        }
        const Edit& e = edits[i++];
        if (is_data(e.op)) {
            bool exhausted = false;
            for (int r = 0; r < e.repeat; ++r) {
                if (next_value == values.size()) {
                    exhausted = true;
                    break;
                }
                const Value& v = values[next_value++];
                out.field([&](std::string& s) { edit_value(s, e, v); });
                used_in_pass = true;
            }
            if (exhausted) break;  // output ends at the first descriptor without a value
            continue;
        }
        switch (e.op) {
        case Op::Skip:
            out.skip(static_cast<std::size_t>(e.w));
            break;
        case Op::Tab:
            out.tab(static_cast<std::size_t>(e.w));
            break;
        case Op::Slash:
            for (int r = 0; r < e.repeat; ++r) out.end_record();
            break;
        case Op::Literal:
            out.field([&](std::string& s) { s += e.text; });
            break;
        case Op::Int:
        case Op::Fixed:
        case Op::Exp:
        case Op::Double:
        case Op::General:
        case Op::Text:
            break;
        }
    }
    out.end_record();
    return out.take();
}

std::string write_record(std::string_view format, std::initializer_list<Value> values) {
    const std::vector<std::string> records = write(format, std::span<const Value>(values.begin(), values.size()));
    std::string joined;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += records[i];
    }
    return joined;
}

std::string edit_int(long long v, int w, int m) {
    if (m < 0) throw std::invalid_argument("invalid minimum digits for I editing");
    std::string out;
    append_int(out, v, w, m == 0 ? kNoValue : m);
    return out;
}

std::string edit_fixed(double v, int w, int d) {
    check_width(w, d, true, "F editing");
    std::string out;
    append_fixed(out, v, w, d);
    return out;
}

std::string edit_exp(double v, int w, int d, int e) {
    check_width(w, d, false, "E editing");
    if (d == 0 || e < 0 || e > 9) throw std::invalid_argument("invalid digits for E editing");
    std::string out;
    append_exponent(out, v, w, d, e, 'E');
    return out;
}

std::string edit_double(double v, int w, int d) {
    check_width(w, d, false, "D editing");
    if (d == 0) throw std::invalid_argument("invalid digits for D editing");
    std::string out;
    append_exponent(out, v, w, d, 0, 'D');
    return out;
}

std::string edit_general(double v, int w, int d) {
    check_width(w, d, false, "G editing");
    if (d == 0) throw std::invalid_argument("invalid digits for G editing");
    std::string out;
    append_general(out, v, w, d);
    return out;
}

std::string edit_text(std::string_view s, int w) {
    std::string out;
    append_text(out, s, w < 0 ? kNoValue : w);
    return out;
}

bool read(std::string_view format, const RecordSource& source, std::vector<Value>& values) {
    values.clear();
    const std::shared_ptr<const Program> program = program_for(format);
    if (program->has_literal) throw std::invalid_argument("format \"" + std::string(format) + "\" has literal text, which input cannot use");
    for (const Edit& e : program->edits)
        if (is_data(e.op) && e.w == 0) throw std::invalid_argument("format \"" + std::string(format) + "\" has a zero field width, which input cannot use");
    std::string line;
    if (!source(line)) return false;
    InputRecord rec;
    rec.set(std::move(line));
    for (const Edit& e : program->edits) {
        switch (e.op) {
        case Op::Int:
        case Op::Fixed:
        case Op::Exp:
        case Op::Double:
        case Op::General:
        case Op::Text:
            for (int r = 0; r < e.repeat; ++r) values.push_back(read_field(e, rec));
            break;
        case Op::Skip:
            rec.skip(static_cast<std::size_t>(e.w));
            break;
        case Op::Tab:
            rec.tab(static_cast<std::size_t>(e.w));
            break;
        case Op::Slash:
            for (int r = 0; r < e.repeat; ++r) {
                line.clear();
                if (!source(line)) return false;
                rec.set(std::move(line));
            }
            break;
        case Op::Literal:
            break;
        }
    }
    return true;
}

ListReader::ListReader(RecordSource source) : source_(std::move(source)) {}

bool ListReader::read(std::span<const Target> targets) {
    std::string rec;
    std::size_t i = 0;
    auto next_record = [&]() {
        if (!source_(rec)) return false;
        drop_carriage_return(rec);
        i = 0;
        return true;
    };
    if (!next_record()) return false;

    std::size_t t = 0;
    bool after_value = false;  // a value was read and its comma not yet seen
    while (t < targets.size()) {
        if (i >= rec.size()) {
            if (!next_record()) return false;
            continue;
        }
        const char c = rec[i];
        if (is_blank(c)) {
            ++i;
            continue;
        }
        if (c == '/') return true;  // ends the statement; the rest stays as it is
        if (c == ',') {
            ++i;
            if (after_value) after_value = false;
            else ++t;  // a null value: the target keeps its value
            continue;
        }

        // A value, with an optional repeat count r* in front.
        long long repeat = 1;
        std::size_t j = i;
        while (j < rec.size() && is_digit(rec[j])) ++j;
        if (j > i && j < rec.size() && rec[j] == '*') {
            const std::string_view count(rec.data() + i, j - i);
            repeat = parse_integer(count, count);
            if (repeat < 1) bad_input(count, "a repeat count");
            i = j + 1;
            if (i >= rec.size() || ends_value(rec[i])) {  // r*: r null values
                t += static_cast<std::size_t>(std::min<long long>(repeat, static_cast<long long>(targets.size() - t)));
                after_value = true;
                continue;
            }
        }
        Token token;
        if (rec[i] == '\'' || rec[i] == '"') {
            // Quoted text: a doubled quote is one quote; the text may go on
            // in the next record.
            const char q = rec[i++];
            token.quoted = true;
            for (;;) {
                if (i >= rec.size()) {
                    if (!next_record()) return false;
                    continue;
                }
                if (rec[i] == q) {
                    if (i + 1 < rec.size() && rec[i + 1] == q) {
                        token.text += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                token.text += rec[i++];
            }
        } else {
            const std::size_t start = i;
            while (i < rec.size() && !ends_value(rec[i])) ++i;
            token.text.assign(rec, start, i - start);
        }
        for (long long r = 0; r < repeat && t < targets.size(); ++r) assign(token, targets[t++]);
        after_value = true;
    }
    return true;
}

RecordSource lines_of(std::istream& in) {
    return [&in](std::string& line) { return static_cast<bool>(std::getline(in, line)); };
}

} // namespace orv::fmt
