#include "client/checked_output.hpp"

#include "common/cformat.hpp"
#include "platform/file_size_limit.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

namespace orv::client {

namespace {

// What descriptor 1 refers to ("/tmp/out.txt", "/dev/full", "pipe:[123]"),
// or an empty text when that cannot be read.
std::string NameOfStandardOutput() {
    std::array<char, PATH_MAX> link{};
    const ssize_t n = ::readlink("/proc/self/fd/1", link.data(), link.size() - 1);
    return n > 0 ? std::string(link.data(), static_cast<std::size_t>(n)) : std::string();
}

// Puts /dev/null on descriptor 1, so that nothing later can write into a
// file that happens to take that number.
void NullOnStandardOutput() {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    if (null != 1) {
        ::dup2(null, 1);
        ::close(null);
    }
}

// Waits until the output takes more, or can tell why not (a reader gone, an
// error: the write that follows says which); false when it cannot wait.
bool WaitUntilWritable(int fd) {
    pollfd wanted{fd, POLLOUT, 0};
    for (;;) {
        if (::poll(&wanted, 1, -1) > 0) return true;
        if (errno != EINTR) return false;
    }
}

} // namespace

CheckedStandardOutput::CheckedStandardOutput() {
    platform::IgnoreFileSizeSignal();
    name_ = NameOfStandardOutput();
    if (::fcntl(1, F_GETFD) < 0) {
        // Started with its output closed: every write would fail.
        failure_ = errno;
        NullOnStandardOutput();
        return;
    }
    real_ = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    int ends[2] = {-1, -1};
    if (real_ < 0 || ::pipe2(ends, O_CLOEXEC) != 0) {
        if (real_ >= 0) ::close(real_);
        real_ = -1;
        return;  // no pipe: the output is written as it is
    }
    // A terminal keeps its lines as they are printed.
    if (::isatty(real_) != 0) std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    ::dup2(ends[1], 1);
    ::close(ends[1]);
    reader_ = ends[0];
    copier_ = std::thread([this] { Copy(); });
}

CheckedStandardOutput::~CheckedStandardOutput() { Finish(); }

void CheckedStandardOutput::Copy() {
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t n = ::read(reader_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // every writer has gone
        given_ += static_cast<std::size_t>(n);
        // After a failure the rest is read and dropped, so that no writer
        // waits on a full pipe.
        for (const char* p = buffer.data(); failure_ == 0 && p < buffer.data() + n;) {
            const ssize_t w = ::write(real_, p, static_cast<std::size_t>(buffer.data() + n - p));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                const int why = errno;
                // A non-blocking output (a pipe whose reader set it so) is
                // full: wait until it takes more, as a blocking one would.
                if ((why == EAGAIN || why == EWOULDBLOCK) && WaitUntilWritable(real_)) continue;
                failure_ = why;
                break;
            }
            written_ += static_cast<std::size_t>(w);
            p += w;
        }
    }
}

std::string CheckedStandardOutput::Finish() {
    if (finished_) return outcome_;
    finished_ = true;
    std::cout.flush();
    const int flush_failure = std::fflush(stdout) == 0 ? 0 : errno;
    const bool copied = reader_ >= 0;
    if (copied) {
        // The pipe's last writing end goes: the copier reads to its end.
        NullOnStandardOutput();
        copier_.join();
        ::close(reader_);
        reader_ = -1;
    }
    const std::string where = name_.empty() ? "standard output" : name_ + " (standard output)";
    if (failure_ != 0 && !copied && real_ < 0) {
        outcome_ = "the output could not be written: standard output is not open";
        return outcome_;
    }
    if (failure_ != 0) {
        outcome_ = CFormat("the output could not be written to %s: %s; %zu of %zu bytes were written", where.c_str(),
                           std::strerror(failure_), written_, given_);
    } else if (!copied && flush_failure != 0) {
        outcome_ = CFormat("the output could not be written to %s: %s", where.c_str(), std::strerror(flush_failure));
    } else if (!copied && std::ferror(stdout) != 0) {
        // Written without the pipe: the stream knows that a write failed,
        // not why.
        outcome_ = "the output could not be written to " + where + ": a write failed";
    }
    if (real_ >= 0) {
        if (::close(real_) != 0 && outcome_.empty()) {
            outcome_ = CFormat("the output %s could not be closed: %s; it may be incomplete", where.c_str(),
                               std::strerror(errno));
        }
        real_ = -1;
    }
    return outcome_;
}

} // namespace orv::client
