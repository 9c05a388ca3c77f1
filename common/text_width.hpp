// Field padding of UTF-8 text by characters rather than bytes, so that a
// "%20s"-style field holding "ø" or "å" is as wide on screen as one holding
// plain ASCII; and cuts of UTF-8 text to a byte capacity that never split a
// character.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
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

// The longest beginning of the text of at most max_bytes bytes that ends
// between UTF-8 characters.
inline std::string_view cut(std::string_view s, std::size_t max_bytes) {
    std::size_t n = std::min(s.size(), max_bytes);
    if (n < s.size()) {
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0u) == 0x80u) --n;
    }
    return s.substr(0, n);
}

// What marks the end of a text cut at a word: the reader sees that more
// followed.
inline constexpr std::string_view kCutMark = " ...";

// The text, when longer than max_bytes bytes, cut after its last whole word
// that leaves room for kCutMark, and marked with it, so that no number or
// name is shown cut short ("... flow 1.50883e+1" would read as a value);
// words end at blanks, tabs and line ends. A first word too long for the
// room is cut between UTF-8 characters. A text that fits is kept whole.
inline std::string cut_at_word(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return std::string(s);
    if (max_bytes < kCutMark.size()) return std::string(cut(s, max_bytes));
    const std::size_t room = max_bytes - kCutMark.size();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // The last blank within the room (the byte just past it may be one).
    std::size_t end = room;
    while (end > 0 && !blank(s[end])) --end;
    while (end > 0 && blank(s[end - 1])) --end;
    std::string_view kept = end > 0 ? s.substr(0, end) : cut(s, room);
    return std::string(kept) + std::string(kCutMark);
}

// Stores the text zero-terminated in a fixed field of N bytes, cut to N - 1
// bytes between UTF-8 characters (79 bytes for the 80-byte name fields).
template <std::size_t N>
void store_cut(std::array<char, N>& field, std::string_view s) {
    static_assert(N > 0);
    const std::string_view kept = cut(s, N - 1);
    std::memcpy(field.data(), kept.data(), kept.size());
    field[kept.size()] = '\0';
}

} // namespace orv::text
