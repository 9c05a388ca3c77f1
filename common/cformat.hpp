// printf-style formatting into a string: the prints, echo lines and messages
// of every subsystem are written with C format strings.
#pragma once

#include <cstdarg>
#include <string>

namespace orv {

// The text printf would print for the format and arguments.
std::string CFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VCFormat(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

} // namespace orv
