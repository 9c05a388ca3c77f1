// The one error type of the project for a failure that ends the current
// configuration load or calculation, never the process.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv {

// Thrown where a routine has printed its message and cannot go on (a capacity
// overflow, a malformed configuration, a data file that cannot be opened).
// It carries the message and the code the routine gives for the failure
// (-1 for capacity and configuration faults, 1 for unreadable data files,
// 9001/9002 for unit-specific faults). The calculation driver catches it and
// turns it into the run's negative error code.
class FatalError : public std::runtime_error {
public:
    FatalError(const std::string& message, int code)
        : std::runtime_error(message), code_(code) {}

    int code() const noexcept { return code_; }

private:
    int code_;
};

// Prints the message on standard output as it stands, notes it as a
// failure message and throws FatalError carrying it and the code: the one
// way a routine ends the current load or calculation with its own message.
[[noreturn]] void Fail(const std::string& message, int code = -1);

// The failure messages of the current call, as they were printed: why a
// load or a calculation stopped, for a caller that does not see this
// process's output (a client over the bus). Every routine that prints why
// it stops the run notes its message here, Fail() included; a message the
// record holds already is not noted again. The calculation driver takes
// the record at the start and at the end of each call. At most
// kFailureMessagesCapacity bytes are kept; the rest is said to be cut.
void NoteFailureMessage(std::string_view printed);
std::string TakeFailureMessages();
inline constexpr std::size_t kFailureMessagesCapacity = 64 * 1024;

} // namespace orv
