#include "platform/event_log.hpp"

#include <sys/stat.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cerrno>
#include <utility>

#include "common/text_width.hpp"
namespace orv::platform {

namespace {

// journald's native socket, to which sd_journal_send writes.
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

int SendToJournal(const std::string& identifier, const std::string& message) {
    // sd_journal_send reports success when no journal runs at all, so its
    // absence is checked first.
    struct stat status {};
    if (::stat(kJournalSocket, &status) != 0 || !S_ISSOCK(status.st_mode)) return -ENOENT;
    return sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%i", LOG_INFO,
                           "SYSLOG_IDENTIFIER=%s", identifier.c_str(), nullptr);
}

void WriteLine(std::FILE* stream, const std::string& message) {
    if (stream == nullptr) return;
    std::fputs(message.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

std::string LimitEventMessage(std::string_view message) {
    return std::string(text::cut(message, kEventMessageCapacity));
}

void EventLog::Log(std::string_view message) {
    const std::string text = LimitEventMessage(message);
    std::lock_guard<std::mutex> lock(mutex_);
    Write(text);
}

void StreamEventLog::Write(const std::string& message) {
    WriteLine(stream_, message);
}

JournalEventLog::JournalEventLog(std::string serviceName)
    : JournalEventLog(std::move(serviceName), SendToJournal, stderr) {}

JournalEventLog::JournalEventLog(std::string serviceName, Sender sender, std::FILE* fallback)
    : serviceName_(std::move(serviceName)), sender_(std::move(sender)), fallback_(fallback) {}

void JournalEventLog::Write(const std::string& message) {
    if (sender_ && sender_(serviceName_, message) >= 0) return;
    WriteLine(fallback_, message);
}

} // namespace orv::platform
