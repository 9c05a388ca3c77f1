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
