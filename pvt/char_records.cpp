#include "pvt/char_records.hpp"

#include "common/channels.hpp"
#include "pvt/state.hpp"

#include <stdexcept>
#include <variant>

namespace orv::pvt::charrecords {

std::string RecordReader::next() {
    std::string line;
    if (!orv::io::channels().read_line(channel_, line)) {
        // A line beyond the limits of an input file is the file's fault the
        // package reports.
        std::string& fault = state().channels.fault;
        if (fault.empty()) fault = orv::io::channels().read_fault(channel_);
        throw ReadFailure{};
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::vector<orv::fmt::Value> RecordReader::fields(std::string_view format, std::size_t reach) {
    const std::string line = next();
    if (line.size() < reach) throw ReadFailure{};
    bool given = false;
    const orv::fmt::RecordSource source = [&](std::string& out) {
        if (given) return false;
        given = true;
        out = line;
        return true;
    };
    std::vector<orv::fmt::Value> values;
    try {
        if (!orv::fmt::read(format, source, values)) throw ReadFailure{};
    } catch (const std::invalid_argument&) {
        // Letters where a number belongs, or a number out of range.
        throw ReadFailure{};
    }
    return values;
}

int as_int(const orv::fmt::Value& v, long long lo, long long hi) {
    const long long* n = std::get_if<long long>(&v);
    if (n == nullptr || *n < lo || *n > hi) throw ReadFailure{};
    return static_cast<int>(*n);
}

double as_real(const orv::fmt::Value& v) {
    const double* x = std::get_if<double>(&v);
    if (x == nullptr) throw ReadFailure{};
    return *x;
}

std::string as_text(const orv::fmt::Value& v) {
    const std::string* s = std::get_if<std::string>(&v);
    if (s == nullptr) throw ReadFailure{};
    return *s;
}

std::string fixed_width(std::string_view text, std::size_t width) {
    std::size_t chars = 0;
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
        const bool starts_char = (static_cast<unsigned char>(text[end]) & 0xC0u) != 0x80u;
        if (starts_char) {
            if (chars == width) break;
            ++chars;
        }
    }
    std::string out(text.substr(0, end));
    out.append(width - chars, ' ');
    return out;
}

} // namespace orv::pvt::charrecords
