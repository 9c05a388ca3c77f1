// Opening files without leaving their directory.
//
// A file the server reads or writes by a name it was given (report files,
// data files, the channels of the numerical models, trace files) is opened
// only when it is a regular file that lies beneath its directory:
//  - a relative name is resolved beneath the working directory; a symbolic
//    link along it (the file itself included) may point anywhere beneath the
//    working directory, but not out of it;
//  - an absolute name (a setting such as the data directory) is resolved
//    beneath its own folder, which is trusted as given: its last part must
//    not lead out of that folder;
//  - a FIFO, device, socket or directory is refused without waiting on it
//    (the open does not block on a FIFO without a writer).
// Resolution uses openat2 with RESOLVE_BENEATH; where the kernel lacks it,
// each part is opened with O_NOFOLLOW, so then no symbolic link is followed
// at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace orv {

// Opens `file` with the open(2) flags (O_CLOEXEC is added) and, when it is
// created, the permission bits `mode`. Returns the descriptor, or -1 with
// errno set and `why` (when given) saying in words, naming the file, why it
// was refused. errno is ENOENT for a missing file and EEXIST for an
// exclusive creation that found one; EXDEV or ELOOP for a path that leaves
// the directory; EINVAL for a file that is not a regular file.
int OpenConfined(const std::filesystem::path& file, int flags, mode_t mode = 0666,
                 std::string* why = nullptr);

// The same as a stdio stream; `how` is an fopen mode ("r", "r+", "w", "w+",
// "a", "a+", each optionally with "x" for an exclusive creation). nullptr
// with errno and `why` as above.
std::FILE* OpenConfinedStream(const std::filesystem::path& file, const char* how,
                              std::string* why = nullptr);

// The whole content of `file`, opened for reading as above, when it holds at
// most `limit` bytes; otherwise nothing, and `why` says why (naming the file
// and, for a file that is too big, the limit).
std::optional<std::string> ReadConfinedFile(const std::filesystem::path& file, std::uint64_t limit,
                                            std::string& why);

namespace detail {
// Makes OpenConfined resolve part by part with O_NOFOLLOW as it does where
// the kernel lacks openat2 (for tests); false restores the normal choice.
void ForceComponentWalk(bool on);
} // namespace detail

} // namespace orv
