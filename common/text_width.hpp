// Field padding of UTF-8 text by characters rather than bytes, so that a
// "%20s"-style field holding "ø" or "å" is as wide on screen as one holding
// plain ASCII.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orv::text {

// Number of characters (code points) of UTF-8 text: every byte that is not a
// continuation byte (10xxxxxx) starts one.
inline std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0u) != 0x80u ? 1 : 0;
    return n;
}

// The text padded with blanks to `width` characters, on the left ("%20s")
// or, when left_justify, on the right ("%-30s"). Longer text is kept whole.
inline std::string pad(std::string_view s, std::size_t width, bool left_justify = false) {
    const std::size_t n = char_count(s);
    const std::string fill(n < width ? width - n : 0, ' ');
    return left_justify ? std::string(s) + fill : fill + std::string(s);
}

// The first n characters of UTF-8 text (all of it when shorter); never cuts
// inside a character.
inline std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0u) == 0x80u) continue;
        if (seen == n) return s.substr(0, i);
        ++seen;
    }
    return s;
}

} // namespace orv::text
