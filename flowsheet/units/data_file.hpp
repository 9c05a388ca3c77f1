// Names of the data files that units read (feed streams, compressor data):
// plain relative names below the working directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::flowsheet {

// The unit keeps the file name in a field of 40 characters.
inline constexpr std::size_t kMaxDataFileNameLength = 39;

// Why a data-file name is refused, or nothing when it is acceptable: empty,
// longer than 39 bytes, absolute (a leading "/" or "\", or a drive letter),
// or with a ".." part, which could leave the working directory.
std::optional<std::string> DataFileNameProblem(std::string_view name);

// The white-space separated words of a data file, or nothing, with `why`
// naming the file and the reason, when it cannot be read: it is missing, is
// no regular file (a FIFO, device or directory), leads out of the working
// directory through a symbolic link, or is larger than DataFileSizeLimit()
// (common/confined_open.hpp).
std::optional<std::vector<std::string>> ReadWords(const std::string& file_name, std::string& why);

// Ends the calculation with status::kDataFileRefused (orv::FatalError),
// printing what is wrong with the file a statement names and what to do:
// "<kind> file <file> (<statement>): <what>. <fix>."
[[noreturn]] void RefuseDataFile(const char* kind, const char* statement, const std::string& file,
                                 const std::string& what, const std::string& fix);

// A whole word read as a single-precision number and widened; false when
// the word is no finite number.
bool ParseSingle(std::string_view word, double& value);

} // namespace orv::flowsheet
