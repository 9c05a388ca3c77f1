/*
 * Formats printf-style into a std::string. VCFormat measures the output with a first vsnprintf on
 * a copy of the argument list, then formats into a buffer of that size.
 */
#include "common/cformat.hpp"

#include <cstdio>

namespace orv {

std::string VCFormat(const char* format, va_list args) {
    va_list copy;
    // The copy is needed because a va_list cannot be used again after vsnprintf has read it.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    // When n is zero or negative (empty output or an encoding error), the result is an empty
    // string.
    if (n > 0) {
        // One extra byte holds the terminator that vsnprintf writes; the resize after it drops
        // that byte.
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(n));
    }
    return text;
}

std::string CFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VCFormat(format, args);
    va_end(args);
    return text;
}

} // namespace orv
