#include "methanol/conventions.hpp"

#include "common/cformat.hpp"
#include "common/channels.hpp"
#include "methanol/state.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace orv::methanol {

std::pair<std::string, std::string> distinct_figures(double a, double b) {
    int figures = 6;
    while (figures < 9 && CFormat("%.*g", figures, a) == CFormat("%.*g", figures, b)) ++figures;
    return {CFormat("%.*g", figures, a), CFormat("%.*g", figures, b)};
}

namespace {

// The kind of a message line: its text with every number (digits with their
// sign, point and exponent) replaced by '#' and every run of blanks by one.
std::string message_kind(std::string_view line) {
    auto at = [&](std::size_t i) { return i < line.size() ? line[i] : '\0'; };
    auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(at(i))) != 0; };
    auto sign = [&](std::size_t i) { return at(i) == '+' || at(i) == '-'; };
    std::string kind;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        const bool number = digit(i) || ((sign(i) || c == '.') && digit(i + 1)) ||
                            (sign(i) && at(i + 1) == '.' && digit(i + 2));
        if (c == ' ') {
            while (at(i) == ' ') ++i;
            kind += ' ';
        } else if (number) {
            ++i;
            while (i < line.size()) {
                if (digit(i) || at(i) == '.')
                    ++i;
                else if ((at(i) == 'E' || at(i) == 'e') && (digit(i + 1) || (sign(i + 1) && digit(i + 2))))
                    i += 2;
                else
                    break;
            }
            kind += '#';
        } else {
            kind += c;
            ++i;
        }
    }
    return kind;
}

// Whether a message of these lines is to be written: always while nothing
// is counted, else the first of its kind.
bool first_of_its_kind(std::span<const std::string_view> lines) {
    MessageTally& t = state().message_tally;
    if (!t.counting) return true;
    std::string kind;
    for (std::string_view line : lines) kind += message_kind(line) + '\n';
    const auto [it, inserted] = t.index.emplace(kind, t.kinds.size());
    if (inserted) {
        // Named by its first line that holds something.
        std::string_view first;
        for (std::string_view line : lines)
            if (first.empty()) first = line;
        t.kinds.push_back({std::string(first), 0});
    }
    return ++t.kinds[it->second].count == 1;
}

} // namespace

void write_message(std::string_view line) {
    const std::string_view lines[] = {line};
    if (first_of_its_kind(lines)) io::channels().write_line(kMessageChannel, line);
}

void write_message_lines(std::span<const std::string> lines) {
    std::vector<std::string_view> views(lines.begin(), lines.end());
    if (!first_of_its_kind(views)) return;
    for (const std::string& line : lines) io::channels().write_line(kMessageChannel, line);
}

void count_repeated_messages(bool on) {
    MessageTally& t = state().message_tally;
    t = MessageTally{};
    t.counting = on;
}

std::vector<RepeatedMessage> repeated_messages() {
    std::vector<RepeatedMessage> repeated;
    for (const RepeatedMessage& m : state().message_tally.kinds)
        if (m.count > 1) repeated.push_back(m);
    return repeated;
}

void refuse(std::string_view routine, const std::string& what) {
    throw FatalError(std::string(routine) + ": " + what, -1);
}

void require_size(std::string_view routine, std::string_view what, std::size_t size, long long n) {
    if (n < 0 || size < static_cast<std::size_t>(n))
        refuse(routine, std::string(what) + " holds " + std::to_string(size) + " values, " + std::to_string(n) +
                            " needed");
}

void check_slot(std::size_t size, int k) {
    if (k < 1 || k > kParamSlots || static_cast<std::size_t>(k) > size)
        refuse("slot", "parameter slot " + std::to_string(k) + " outside 1.." +
                           std::to_string(std::min<std::size_t>(size, kParamSlots)));
}

int truncate_to_int(double v, std::string_view what) {
    // Bounds of int that are exact doubles: every value strictly between
    // them truncates into range.
    constexpr double lo = static_cast<double>(std::numeric_limits<int>::min()) - 1.0;
    constexpr double hi = static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
    if (!(v > lo && v < hi)) refuse("truncate_to_int", std::string(what) + " is not an integer value in range");
    return static_cast<int>(v);
}

} // namespace orv::methanol
