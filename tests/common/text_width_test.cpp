#include "common/text_width.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// A cut keeps whole UTF-8 characters only: "ø" is two bytes, "€" three.
TEST(TextCut, NeverSplitsACharacter) {
    const struct {
        std::string text;
        std::size_t max_bytes;
        std::string kept;
    } cases[] = {
        {"Oljestrøm", 20, "Oljestrøm"},
        {"Oljestrøm", 10, "Oljestrøm"},  // exactly ten bytes
        {"Oljestrøm", 9, "Oljestrø"},
        {"Oljestrøm", 8, "Oljestr"},     // would end inside "ø"
        {"a€", 3, "a"},
        {"a€", 2, "a"},
        {"a€", 4, "a€"},
        {"øøø", 0, ""},
        {"", 5, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orv::text::cut(c.text, c.max_bytes), c.kept) << c.text << " to " << c.max_bytes;
    }
}

// A text cut to its slot ends with a whole word and the mark, so no number
// reads as another: "flow 1.50883e+10 ton/h" cut after 19 bytes once read
// "flow 1.50883e+1".
TEST(TextCut, AtAWordTheCutIsMarked) {
    const struct {
        std::string text;
        std::size_t max_bytes;
        std::string kept;
    } cases[] = {
        {"flow 1.50883e+10 ton/h", 22, "flow 1.50883e+10 ton/h"},  // fits
        {"flow 1.50883e+10 ton/h", 19, "flow ..."},
        {"flow 1.50883e+10 ton/h", 20, "flow 1.50883e+10 ..."},  // the blank after the number is in the room
        {"a  b  c", 6, "a ..."},                                 // blanks before the cut go
        {"\n\nLine one\nline two", 16, "\n\nLine one ..."},
        {"Gasstrømmen er tom", 16, "Gasstrømmen ..."},           // bytes, not characters
        {"Oljestrømmene", 9, "Oljes ..."},                       // one word: cut short
        {"Oljestrømmene", 12, "Oljestr ..."},                    // between characters, not inside "ø"
        {"abcdef", 3, "abc"},                                    // no room for the mark
    };
    for (const auto& c : cases) {
        const std::string kept = orv::text::cut_at_word(c.text, c.max_bytes);
        EXPECT_EQ(kept, c.kept) << c.text << " to " << c.max_bytes;
        EXPECT_LE(kept.size(), c.max_bytes) << c.text;
    }
}

TEST(TextCut, StoreCutFillsAFieldZeroTerminated) {
    std::array<char, 6> field;
    field.fill('x');
    orv::text::store_cut(field, "Gasstrøm");  // five bytes fit: "Gasst"
    EXPECT_EQ(std::string(field.data()), "Gasst");
    orv::text::store_cut(field, "abcdø");  // "ø" would need bytes 5 and 6
    EXPECT_EQ(std::string(field.data()), "abcd");
    orv::text::store_cut(field, "ab");
    EXPECT_EQ(std::string(field.data()), "ab");
}

} // namespace
