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

// The limits under which every file the server reads as input is read: the
// configuration and column files, the data files a configuration names, the
// fluid definition file and the characterisation files.
// The largest such file (bytes), a process-wide setting of the server; 0
// restores the default of 64 MB (64 * 2^20 bytes).
inline constexpr std::uint64_t kDefaultDataFileSizeLimit = std::uint64_t{64} << 20;
std::uint64_t DataFileSizeLimit();
void SetDataFileSizeLimit(std::uint64_t bytes);
// The longest line read from such a file (bytes, without its line end).
inline constexpr std::size_t kMaxDataLineLength = 750;
// Why a file larger than the limit is refused, naming both.
std::string FileTooLargeReason(const std::filesystem::path& file, std::uint64_t limit);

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

// A file opened for reading as above and read one line at a time, never
// more of it than the line asked for: a file that is larger than its limit
// is refused at the open, and a line longer than its bound is reported
// without reading the rest of the file.
class ConfinedLineReader {
public:
    enum class Line {
        kRead,     // a line (without its line end and a carriage return before it)
        kEnd,      // the end of the file: no more lines
        kTooLong,  // the line is longer than its bound: `line` holds its start
        kFailed,   // the file could not be read on: why() says why
    };

    // Opens `file`; is_open() tells whether it was opened, why() why not
    // (naming the file and, for a file larger than `size_limit` bytes, the
    // limit).
    ConfinedLineReader(const std::filesystem::path& file, std::uint64_t size_limit);
    ~ConfinedLineReader();
    ConfinedLineReader(const ConfinedLineReader&) = delete;
    ConfinedLineReader& operator=(const ConfinedLineReader&) = delete;

    bool is_open() const { return fd_ >= 0; }
    const std::string& why() const { return why_; }

    // The next line, of at most `max_length` bytes.
    Line Next(std::string& line, std::size_t max_length);

private:
    bool Fill();

    std::filesystem::path file_;
    std::uint64_t limit_ = 0;
    std::uint64_t consumed_ = 0;  // bytes read from the file so far
    int fd_ = -1;
    std::string buffer_;
    std::size_t at_ = 0;  // the first byte of buffer_ not yet handed out
    bool end_ = false;
    std::string why_;
};

namespace detail {
// Makes OpenConfined resolve part by part with O_NOFOLLOW as it does where
// the kernel lacks openat2 (for tests); false restores the normal choice.
void ForceComponentWalk(bool on);
} // namespace detail

} // namespace orv
