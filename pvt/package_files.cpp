#include "pvt/package_files.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/channels.hpp"
#include "common/confined_open.hpp"
#include "pvt/state.hpp"

#include <sys/stat.h>

namespace orv::pvt {

namespace {

// File names are fixed-length fields of 20 characters.
constexpr std::size_t kNameField = 20;

// The package's message file, in the working directory.
constexpr const char* kMessageFile = "QARN.RTN";

// The name held in a fixed-length field: trailing blanks (and NULs of a
// C buffer) are not part of it. A name longer than its field is refused
// (empty result) rather than cut, so that no other file is ever opened.
std::string field_name(std::string_view field, std::size_t width = kNameField) {
    const auto end = field.find_last_not_of(std::string_view(" \0", 2));
    if (end == std::string_view::npos) return {};
    if (end + 1 > width) return {};
    return std::string(field.substr(0, end + 1));
}

// The first channel of the package range that is free both in the package's
// flags and in the process's channel table (a number that another part of
// the process has open is passed over, so its file is never disturbed);
// 0 when there is none.
int first_free_channel() {
    const PackageChannels& pc = state().channels;
    const int lo = std::max(pc.LO, 1);
    const int hi = std::min(pc.HI, kPackageChannels);
    for (int ch = lo; ch <= hi; ++ch) {
        if (!pc.in_use(ch) && !orv::io::channels().is_open(ch)) return ch;
    }
    return 0;
}

// Existence inquiry on a field name; false when the inquiry itself fails.
bool inquire(std::string_view fname, bool& exists) {
    const std::string name = field_name(fname);
    if (name.empty()) return false;
    std::error_code ec;
    exists = std::filesystem::exists(std::filesystem::path(name), ec);
    return !ec;
}

// Opens fname on the first free channel. Status 'O' needs an existing file,
// 'N' a missing one (created exclusively), any other letter takes either.
// With append set an existing file opened old is positioned after its last
// line instead of at its start.
void open_free(std::string_view fname, int& channel, char status, bool append, int& ier) {
    ier = 0;
    // The first refusal is kept; a file that exists already is a finding
    // (a temporary name is tried again), not a fault.
    const auto refuse = [&](int code, std::string why) {
        ier = code;
        std::string& fault = state().channels.fault;
        if (code != kFileExists && fault.empty()) fault = std::move(why);
    };
    channel = first_free_channel();
    const std::string name = field_name(fname);
    if (channel == 0) {
        refuse(kNoFreeChannel, "no channel is free for " + name);
        return;
    }
    bool exists = false;
    if (!inquire(fname, exists)) {
        refuse(kInquireFailed, name.empty() ? "a file name is empty or longer than its field of 20 characters"
                                            : name + " cannot be looked for");
        return;
    }
    if (exists && status == 'N') {
        refuse(kFileExists, name + " exists already");
        return;
    }
    if (!exists && status == 'O') {
        refuse(kFileMissing, name + " does not exist");
        return;
    }

    orv::io::OpenStatus how = orv::io::OpenStatus::Unknown;
    if (status == 'O') {
        how = append ? orv::io::OpenStatus::Append : orv::io::OpenStatus::Old;
    } else if (status == 'N') {
        how = orv::io::OpenStatus::New;
    }
    const auto result = orv::io::channels().open(channel, name, how);
    const std::string& why = orv::io::channels().why();
    switch (result) {
    case orv::io::ChannelResult::Ok:
        state().channels.set_in_use(channel, true);
        return;
    case orv::io::ChannelResult::Exists:
        // Created by someone else between the inquiry and the open.
        refuse(kFileExists, why);
        return;
    case orv::io::ChannelResult::Missing:
        // Removed by someone else between the inquiry and the open.
        refuse(kFileMissing, why);
        return;
    case orv::io::ChannelResult::InUse:
    case orv::io::ChannelResult::OpenFailed:
    case orv::io::ChannelResult::NotOpen:
    case orv::io::ChannelResult::CloseFailed:
    case orv::io::ChannelResult::BadUnit:
        refuse(kOpenFailed, why);
        return;
    }
    refuse(kOpenFailed, why);
}

} // namespace

void FILEEXIST(std::string_view fname, char& exists, int& ier) {
    ier = 0;
    bool found = false;
    if (!inquire(fname, found)) {
        ier = kInquireFailed;
        return;
    }
    exists = found ? 'O' : 'N';
}

void OPENFREE(std::string_view fname, int& channel, char status, int& ier) {
    open_free(fname, channel, status, false, ier);
}

void PKGOPEN(std::string_view fname, int& channel, char status, int& ier) {
    ier = 0;
    bool append = false;
    if (status == 'A') {
        char exists = 'N';
        FILEEXIST(fname, exists, ier);
        if (ier != 0) return;
        status = exists;
        append = exists == 'O';
    }
    // An append opens the existing file positioned after its last line, so
    // its lines stay exactly as they were, whatever their length.
    open_free(fname, channel, status, append, ier);
}

void PKGCLOSE(int channel, char letter, int& ier) {
    ier = 0;
    PackageChannels& pc = state().channels;
    if (!pc.in_use(channel)) {
        ier = kCloseNotInUse;
        return;
    }
    const auto how = letter == 'D' ? orv::io::CloseStatus::Delete : orv::io::CloseStatus::Keep;
    const std::string file = orv::io::channels().file_of(channel).string();
    const auto result = orv::io::channels().close(channel, how);
    if (result == orv::io::ChannelResult::Ok) {
        pc.set_in_use(channel, false);
        return;
    }
    ier = kCloseFailed;
    if (pc.fault.empty())
        pc.fault = file + (how == orv::io::CloseStatus::Delete ? " could not be written to its end or deleted"
                                                          : " could not be written to its end");
    // When the table holds nothing on the channel after the failed close,
    // the number is free again.
    if (!orv::io::channels().is_open(channel)) pc.set_in_use(channel, false);
}

void RTNMSG(int severity, std::string_view message) {
    const int status = severity == 0 ? 0 : -1;
    const std::string status_line = status == 0 ? "0" : "-1";
    MessageFileRecord& kept = state().message_file;
    // The file's identity, size and time of last change.
    const auto stamp = [](MessageFileRecord& r) {
        struct stat st {};
        if (::stat(kMessageFile, &st) != 0) return false;
        r.device = static_cast<std::uint64_t>(st.st_dev);
        r.inode = static_cast<std::uint64_t>(st.st_ino);
        r.size = static_cast<std::int64_t>(st.st_size);
        r.changed_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        return true;
    };
    const auto remember = [&] {
        kept.severity = status;
        kept.message = std::string(message);
        kept.valid = stamp(kept);
    };
    // A file that holds this very message already is left as it is: a
    // refusal repeated at every evaluation of a long run, or a saturation
    // point asked call after call where the feed has none, costs a look at
    // the file, not a new file each time. The file as the package last left
    // it (same file, size and time of last change) is known to hold it;
    // any other is read back.
    if (kept.valid && kept.severity == status && kept.message == message) {
        MessageFileRecord now;
        if (stamp(now) && now.device == kept.device && now.inode == kept.inode && now.size == kept.size &&
            now.changed_ns == kept.changed_ns) {
            return;
        }
    }
    kept.valid = false;
    const std::string content = status_line + "\n" + std::string(message) + "\n";
    std::string why;
    if (const auto held = ReadConfinedFile(kMessageFile, content.size(), why); held && *held == content) {
        remember();
        return;
    }
    int channel = 0;
    int ier = 0;
    // Status "U" rewrites the file from its start: only the last message stays.
    PKGOPEN(kMessageFile, channel, 'U', ier);
    if (ier != 0) return;
    auto& table = orv::io::channels();
    table.write_line(channel, status_line);
    table.write_line(channel, message);
    PKGCLOSE(channel, 'K', ier);
    if (ier == 0) remember();
}

void ERRWARN(int kind, std::string_view message) {
    ERRWARN(state().flash.print_channel, kind, message);
}

void ERRWARN(int channel, int kind, std::string_view message) {
    auto& table = orv::io::channels();
    // Channel 0 is never opened, so its lines go to the process's console.
    if (kind == 1) {
        table.write_line(channel, "");
        table.write_line(channel, "*** WARNING ***");
    } else if (kind == 2) {
        table.write_line(channel, "");
        table.write_line(channel, "*** ERROR ***");
    }
    table.write_line(channel, message);
    table.write_line(channel, "");
    table.flush(channel);
}

} // namespace orv::pvt
