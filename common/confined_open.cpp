#include "common/confined_open.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orv {

namespace {

std::atomic<bool> forceWalk{false};
std::atomic<bool> kernelLacksOpenat2{false};

// Closes a descriptor when it goes, keeping errno.
struct ScopedFd {
    int fd = -1;
    explicit ScopedFd(int d) : fd(d) {}
    ~ScopedFd() {
        if (fd < 0) return;
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int release() { return std::exchange(fd, -1); }
};

// openat2 beneath `dir`; -1 with ENOSYS where the kernel (or a filter in
// front of it) does not offer the call.
int OpenBeneath(int dir, const std::string& name, int flags, mode_t mode) {
    if (forceWalk.load() || kernelLacksOpenat2.load()) {
        errno = ENOSYS;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = -1;
    do {
        fd = ::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM) && !kernelLacksOpenat2.load()) {
        // EPERM is how some sandboxes refuse an unknown call; a second try
        // with the plain call tells a refused path from a refused call.
        const int saved = errno;
        open_how probe{};
        probe.flags = O_PATH | O_CLOEXEC;
        const long p = ::syscall(SYS_openat2, AT_FDCWD, ".", &probe, sizeof probe);
        if (p >= 0) {
            ::close(static_cast<int>(p));
            errno = saved;
            return -1;
        }
        kernelLacksOpenat2 = true;
        errno = ENOSYS;
    }
    return static_cast<int>(fd);
}

// The same part by part: every directory on the way and the file itself are
// opened without following a symbolic link, and ".." is refused.
int OpenByComponents(int dir, const std::string& name, int flags, mode_t mode) {
    std::vector<std::string_view> parts;
    const std::string_view text(name);
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            errno = EXDEV;
            return -1;
        }
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    if (parts.empty()) {
        errno = EISDIR;
        return -1;
    }
    ScopedFd current(dir == AT_FDCWD ? ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                     : ::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (current.fd < 0) return -1;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string part(parts[i]);
        const int next = ::openat(current.fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // A symbolic link where a directory should be.
            if (errno == ENOTDIR) {
                struct stat st {};
                if (::fstatat(current.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                    errno = ELOOP;
            }
            return -1;
        }
        ::close(current.fd);
        current.fd = next;
    }
    const std::string last(parts.back());
    return ::openat(current.fd, last.c_str(), flags | O_NOFOLLOW, mode);
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

std::string Reason(int error) {
    switch (error) {
    case ENOENT:
        return "does not exist";
    case EEXIST:
        return "exists already";
    case EXDEV:
    case ELOOP:
        return "leads out of its directory (a symbolic link or \"..\")";
    case EISDIR:
        return "is a directory";
    case ENXIO:
        // A FIFO without a reader, opened for writing without blocking.
        return "is a FIFO or device, not a regular file";
    default:
        return std::string("cannot be opened: ") + std::strerror(error);
    }
}

void Refuse(std::string* why, const std::filesystem::path& file, const std::string& reason, int error) {
    if (why != nullptr) *why = file.string() + " " + reason;
    errno = error;
}

} // namespace

int OpenConfined(const std::filesystem::path& file, int flags, mode_t mode, std::string* why) {
    // An absolute name's own folder is the directory it must stay in.
    int dir = AT_FDCWD;
    std::string name = file.string();
    ScopedFd base(-1);
    if (file.is_absolute()) {
        name = file.filename().string();
        if (name.empty() || name == "." || name == "..") {
            Refuse(why, file, Reason(EISDIR), EISDIR);
            return -1;
        }
        base.fd = ::open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (base.fd < 0) {
            const int error = errno;
            Refuse(why, file, "cannot be reached: " + std::string(std::strerror(error)), error);
            return -1;
        }
        dir = base.fd;
    }
    if (name.empty()) {
        Refuse(why, file, "is no file name", ENOENT);
        return -1;
    }

    // Not blocking: a FIFO must not hold the open until a writer comes.
    const int openFlags = flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = OpenBeneath(dir, name, openFlags, mode);
    if (fd < 0 && errno == ENOSYS) fd = OpenByComponents(dir, name, openFlags, mode);
    if (fd < 0) {
        const int error = errno;
        Refuse(why, file, Reason(error), error);
        return -1;
    }
    ScopedFd opened(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        Refuse(why, file, Reason(error), error);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        Refuse(why, file, std::string("is ") + KindOf(st.st_mode) + ", not a regular file", EINVAL);
        return -1;
    }
    if ((flags & O_NONBLOCK) == 0) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
            const int error = errno;
            Refuse(why, file, Reason(error), error);
            return -1;
        }
    }
    return opened.release();
}

std::FILE* OpenConfinedStream(const std::filesystem::path& file, const char* how, std::string* why) {
    const std::string_view mode(how);
    const bool update = mode.find('+') != std::string_view::npos;
    const bool exclusive = mode.find('x') != std::string_view::npos;
    int flags = 0;
    switch (mode.empty() ? '\0' : mode.front()) {
    case 'r':
        flags = update ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        Refuse(why, file, "cannot be opened in mode \"" + std::string(mode) + "\"", EINVAL);
        return nullptr;
    }
    if (exclusive) flags = (flags & ~O_TRUNC) | O_EXCL;
    const int fd = OpenConfined(file, flags, 0666, why);
    if (fd < 0) return nullptr;
    // fdopen takes the mode without "x": the creation has been done.
    std::string streamMode(1, mode.front());
    if (update) streamMode += '+';
    std::FILE* stream = ::fdopen(fd, streamMode.c_str());
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        Refuse(why, file, Reason(error), error);
    }
    return stream;
}

namespace {
std::atomic<std::uint64_t> sizeLimit{kDefaultDataFileSizeLimit};
} // namespace

std::uint64_t DataFileSizeLimit() { return sizeLimit.load(); }

void SetDataFileSizeLimit(std::uint64_t bytes) { sizeLimit = bytes != 0 ? bytes : kDefaultDataFileSizeLimit; }

std::string FileTooLargeReason(const std::filesystem::path& file, std::uint64_t limit) {
    return file.string() + " is larger than the data-file size limit of " + std::to_string(limit) + " bytes";
}

namespace {

// The file opened for reading as OpenConfined opens it, refused when it is
// larger than `limit` bytes: the descriptor, or -1 with why set.
int OpenForReading(const std::filesystem::path& file, std::uint64_t limit, std::string& why) {
    ScopedFd fd(OpenConfined(file, O_RDONLY, 0, &why));
    if (fd.fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd.fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > limit) {
        why = FileTooLargeReason(file, limit);
        return -1;
    }
    return fd.release();
}

// The next bytes of the file, at most `size`: how many were read (0 at its
// end), or -1 with why set.
ssize_t ReadPiece(int fd, char* piece, std::size_t size, const std::filesystem::path& file, std::string& why) {
    for (;;) {
        const ssize_t n = ::read(fd, piece, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        why = file.string() + " cannot be read: " + std::strerror(errno);
        return -1;
    }
}

} // namespace

std::optional<std::string> ReadConfinedFile(const std::filesystem::path& file, std::uint64_t limit,
                                            std::string& why) {
    ScopedFd fd(OpenForReading(file, limit, why));
    if (fd.fd < 0) return std::nullopt;
    // The file may grow while it is read: never more than the limit is kept.
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ReadPiece(fd.fd, buffer, sizeof buffer, file, why);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        if (content.size() + static_cast<std::uint64_t>(n) > limit) {
            why = FileTooLargeReason(file, limit);
            return std::nullopt;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

ConfinedLineReader::ConfinedLineReader(const std::filesystem::path& file, std::uint64_t size_limit)
    : file_(file), limit_(size_limit) {
    fd_ = OpenForReading(file_, limit_, why_);
}

ConfinedLineReader::~ConfinedLineReader() {
    if (fd_ >= 0) ::close(fd_);
}

// Reads the next piece of the file behind what is left in the buffer; false
// at its end or on a failure (why_ set).
bool ConfinedLineReader::Fill() {
    if (end_ || fd_ < 0) return false;
    buffer_.erase(0, at_);
    at_ = 0;
    char piece[65536];
    const ssize_t n = ReadPiece(fd_, piece, sizeof piece, file_, why_);
    if (n < 0) return false;
    if (n == 0) {
        end_ = true;
        return false;
    }
    // The file may grow while it is read: never more than the limit.
    consumed_ += static_cast<std::uint64_t>(n);
    if (consumed_ > limit_) {
        why_ = FileTooLargeReason(file_, limit_);
        return false;
    }
    buffer_.append(piece, static_cast<std::size_t>(n));
    return true;
}

ConfinedLineReader::Line ConfinedLineReader::Next(std::string& line, std::size_t max_length) {
    line.clear();
    if (fd_ < 0) return Line::kFailed;
    // The line from at_ to `end`, a carriage return before it dropped; the
    // next one starts at `next`.
    const auto take = [&](std::size_t end, std::size_t next) {
        if (end > at_ && buffer_[end - 1] == '\r') --end;
        if (end - at_ > max_length) {
            line.assign(buffer_, at_, max_length);
            return Line::kTooLong;
        }
        line.assign(buffer_, at_, end - at_);
        at_ = next;
        return Line::kRead;
    };
    // A carriage return before the line end is not part of the line, so a
    // line may hold one byte more than its bound until its end is seen.
    std::size_t searched = at_;
    for (;;) {
        const std::size_t newline = buffer_.find('\n', searched);
        if (newline != std::string::npos) return take(newline, newline + 1);
        if (buffer_.size() - at_ > max_length + 1) {
            line.assign(buffer_, at_, max_length);
            return Line::kTooLong;
        }
        searched = buffer_.size();
        const std::size_t kept = at_;
        if (!Fill()) {
            if (!why_.empty()) return Line::kFailed;
            if (at_ == buffer_.size()) return Line::kEnd;
            // The last line may lack its line end.
            return take(buffer_.size(), buffer_.size());
        }
        // Fill moved the unread bytes to the front.
        searched -= kept;
    }
}

namespace detail {
void ForceComponentWalk(bool on) { forceWalk = on; }
} // namespace detail

} // namespace orv
