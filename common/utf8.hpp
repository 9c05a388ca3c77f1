// Validity of UTF-8 text as the whole system takes it: well-formed
// sequences, no NUL, no surrogates, nothing beyond U+10FFFF and no
// noncharacters (the D-Bus library refuses those).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orv::text {

// Length of the valid UTF-8 sequence that starts text[i], or 0 when the byte
// there starts none (a NUL byte starts none).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

// True when the whole text is valid in the sense above.
bool IsValidUtf8(std::string_view text);

// The replacement character U+FFFD, which stands for a byte that was not
// valid text.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// `text` with every byte that is not part of a valid sequence, and every NUL
// byte, replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

} // namespace orv::text
