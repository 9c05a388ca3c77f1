// Numbered text channels on C stdio streams.
//
// Every file is opened for both reading and writing ("r+", "w+", "a+"), so a
// channel can be read and written without reopening it. Stdio requires a
// positioning call between a write and a following read (and the reverse);
// each channel remembers its last operation and inserts that call.
#include "common/channels.hpp"

#include "common/cformat.hpp"
#include "common/confined_open.hpp"
#include "common/written_files.hpp"

#include <vector>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orv::io {

namespace {

enum class LastOp { None, Read, Write };

struct Channel {
    std::FILE* fp = nullptr;
    std::filesystem::path file;
    LastOp last = LastOp::None;
    // Set when a file opened for appending does not end with a line end: the
    // first record written then starts on a line of its own, so the file's
    // last line is kept intact.
    bool start_new_line = false;
    // Opened for appending: every write lands at the end of the file.
    bool append = false;
    // A record was written since the file was last cut at the position.
    bool cut_pending = false;
    // A write to the file failed (and was noted): its content is incomplete.
    bool failed = false;
    // Lines and bytes read since the open or the last rewind, and why the
    // last read stopped before the file's end (empty when it did not).
    long lines_read = 0;
    std::uint64_t bytes_read = 0;
    std::string read_fault;
};

bool valid_unit(int unit) { return unit >= 0 && unit <= kMaxChannel; }

// True when the open file ends with something other than a line end.
bool lacks_final_newline(std::FILE* fp) {
    if (std::fseek(fp, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(fp);
    if (size <= 0) return false;
    if (std::fseek(fp, size - 1, SEEK_SET) != 0) return false;
    const int last = std::fgetc(fp);
    std::fseek(fp, 0, SEEK_END);
    return last != '\n';
}

} // namespace

struct ChannelTable::Impl {
    // Entries up to the highest unit opened so far; the others are closed.
    std::vector<Channel> table;
    std::ostream* out = nullptr;
    std::string why;  // why the last open failed

    // A failed write, noted once per file.
    static void fail(Channel& ch, int error) {
        if (ch.failed) return;
        ch.failed = true;
        NoteWriteFailure(ch.file, WriteFailureText(ch.file, error));
    }

    // Writes out what the stream holds; a failure is noted.
    static void flush_checked(Channel& ch) {
        errno = 0;
        if (std::fflush(ch.fp) != 0) fail(ch, errno);
    }

    // The entry of a valid unit number, made when missing.
    Channel& entry(int unit) {
        const auto index = static_cast<std::size_t>(unit);
        if (index >= table.size()) table.resize(index + 1);
        return table[index];
    }

    Channel* open_channel(int unit) {
        if (!valid_unit(unit) || static_cast<std::size_t>(unit) >= table.size()) return nullptr;
        Channel& ch = table[static_cast<std::size_t>(unit)];
        return ch.fp != nullptr ? &ch : nullptr;
    }

    // A sequential write leaves the written record as the file's last one:
    // what followed it from an earlier content is cut off before the file is
    // read, repositioned or closed, so rewriting a file in place leaves no
    // stale tail.
    static void cut_after_write(Channel& ch) {
        if (!ch.cut_pending) return;
        ch.cut_pending = false;
        if (ch.append) return;
        flush_checked(ch);
        const long pos = std::ftell(ch.fp);
        if (pos >= 0) static_cast<void>(::ftruncate(::fileno(ch.fp), pos));
    }

    // Switches the stream between reading and writing as stdio requires.
    static void switch_to(Channel& ch, LastOp op) {
        if (op == LastOp::Read) cut_after_write(ch);
        if (ch.last != LastOp::None && ch.last != op) std::fseek(ch.fp, 0, SEEK_CUR);
        ch.last = op;
    }

    void put(int unit, std::string_view text, bool line_end) {
        Channel* ch = open_channel(unit);
        if (ch == nullptr) {
            std::ostream& os = out != nullptr ? *out : std::cout;
            os.write(text.data(), static_cast<std::streamsize>(text.size()));
            if (line_end) os.put('\n');
            return;
        }
        switch_to(*ch, LastOp::Write);
        errno = 0;
        bool written = true;
        if (ch->start_new_line) {
            written = std::fputc('\n', ch->fp) != EOF;
            ch->start_new_line = false;
        }
        if (!text.empty()) written = std::fwrite(text.data(), 1, text.size(), ch->fp) == text.size() && written;
        if (line_end) written = std::fputc('\n', ch->fp) != EOF && written;
        if (!written) fail(*ch, errno);
        ch->cut_pending = true;
    }
};

ChannelTable::ChannelTable() : impl_(std::make_unique<Impl>()) {}

ChannelTable::~ChannelTable() {
    for (Channel& ch : impl_->table) {
        if (ch.fp == nullptr) continue;
        Impl::cut_after_write(ch);
        std::fclose(ch.fp);
    }
}

ChannelResult ChannelTable::open(int unit, const std::filesystem::path& file, OpenStatus status) {
    std::string& why = impl_->why;
    why.clear();
    if (!valid_unit(unit)) {
        why = "channel " + std::to_string(unit) + " cannot be opened on " + file.string();
        return ChannelResult::BadUnit;
    }
    Channel& ch = impl_->entry(unit);
    if (ch.fp != nullptr) {
        why = "channel " + std::to_string(unit) + " is open on " + ch.file.string() + " already";
        return ChannelResult::InUse;
    }

    std::FILE* fp = nullptr;
    bool start_new_line = false;
    switch (status) {
    case OpenStatus::Old:
        // Read and write from the start; a file without write permission is
        // still opened for reading.
        fp = OpenConfinedStream(file, "r+", &why);
        if (fp == nullptr && (errno == EACCES || errno == EROFS)) fp = OpenConfinedStream(file, "r", &why);
        if (fp == nullptr && errno == ENOENT) return ChannelResult::Missing;
        // A file that must exist is read first: a refusal is the reader's
        // to report.
        if (fp == nullptr) return ChannelResult::OpenFailed;
        if (struct stat st {}; ::fstat(::fileno(fp), &st) == 0 &&
                               static_cast<std::uint64_t>(st.st_size) > DataFileSizeLimit()) {
            // Read as every input file is: never one above the limit.
            std::fclose(fp);
            why = FileTooLargeReason(file, DataFileSizeLimit());
            return ChannelResult::OpenFailed;
        }
        break;
    case OpenStatus::New:
        // The existence test and the creation are one system call, so no
        // other process can create the file in between.
        fp = OpenConfinedStream(file, "w+x", &why);
        if (fp == nullptr && errno == EEXIST) return ChannelResult::Exists;
        break;
    case OpenStatus::Unknown:
        fp = OpenConfinedStream(file, "w+", &why);
        break;
    case OpenStatus::Append:
        // "a+" writes every record at the end whatever the read position.
        fp = OpenConfinedStream(file, "a+", &why);
        if (fp == nullptr) break;
        start_new_line = lacks_final_newline(fp);
        std::fseek(fp, 0, SEEK_END);
        break;
    }
    if (fp == nullptr) {
        // A file to be written that cannot be opened.
        NoteWriteFailure(file, why);
        return ChannelResult::OpenFailed;
    }

    ch.fp = fp;
    ch.file = file;
    ch.last = LastOp::None;
    ch.start_new_line = start_new_line;
    ch.append = status == OpenStatus::Append;
    ch.cut_pending = false;
    return ChannelResult::Ok;
}

ChannelResult ChannelTable::close(int unit, CloseStatus status) {
    if (!valid_unit(unit)) return ChannelResult::BadUnit;
    Channel* const open = impl_->open_channel(unit);
    if (open == nullptr) return ChannelResult::NotOpen;
    Channel& ch = *open;

    Impl::cut_after_write(ch);
    // A file whose write failed was noted then: it is only closed.
    bool ok = false;
    if (ch.failed) {
        std::fclose(ch.fp);
    } else {
        ok = CloseWritten(ch.fp, ch.file);
    }
    if (status == CloseStatus::Delete) {
        std::error_code ec;
        ok = std::filesystem::remove(ch.file, ec) && ok;
    }
    ch = Channel{};
    return ok ? ChannelResult::Ok : ChannelResult::CloseFailed;
}

bool ChannelTable::is_open(int unit) const {
    return impl_->open_channel(unit) != nullptr;
}

std::filesystem::path ChannelTable::file_of(int unit) const {
    const Channel* ch = impl_->open_channel(unit);
    return ch != nullptr ? ch->file : std::filesystem::path{};
}

void ChannelTable::write_line(int unit, std::string_view text) { impl_->put(unit, text, true); }

void ChannelTable::write(int unit, std::string_view text) { impl_->put(unit, text, false); }

bool ChannelTable::read_line(int unit, std::string& line) {
    Channel* ch = impl_->open_channel(unit);
    if (ch == nullptr) return false;
    Impl::switch_to(*ch, LastOp::Read);

    line.clear();
    ch->read_fault.clear();
    int c = std::fgetc(ch->fp);
    if (c == EOF) return false;
    ++ch->lines_read;
    // A line is read up to its bound, one byte more for a carriage return
    // before its end: a longer one stops the read there, whatever follows.
    const auto refuse = [&](const std::string& fault) {
        ch->read_fault = fault;
        line.clear();
        return false;
    };
    const auto too_long = [&] {
        return refuse(CFormat("%s line %ld is longer than %d characters", ch->file.string().c_str(),
                              ch->lines_read, static_cast<int>(kMaxDataLineLength)));
    };
    while (c != EOF && c != '\n') {
        if (line.size() > kMaxDataLineLength) return too_long();
        line.push_back(static_cast<char>(c));
        c = std::fgetc(ch->fp);
    }
    ch->bytes_read += line.size() + (c == '\n' ? 1 : 0);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxDataLineLength) return too_long();
    // The file may grow while it is read: never more than the limit.
    if (ch->bytes_read > DataFileSizeLimit()) return refuse(FileTooLargeReason(ch->file, DataFileSizeLimit()));
    return true;
}

const std::string& ChannelTable::read_fault(int unit) const {
    static const std::string none;
    const Channel* ch = impl_->open_channel(unit);
    return ch != nullptr ? ch->read_fault : none;
}

void ChannelTable::rewind(int unit) {
    Channel* ch = impl_->open_channel(unit);
    if (ch == nullptr) return;
    Impl::cut_after_write(*ch);
    std::rewind(ch->fp);
    ch->last = LastOp::None;
    ch->lines_read = 0;
    ch->bytes_read = 0;
    ch->read_fault.clear();
}

void ChannelTable::flush(int unit) {
    Channel* ch = impl_->open_channel(unit);
    if (ch != nullptr) {
        Impl::cut_after_write(*ch);
        Impl::flush_checked(*ch);
    } else {
        default_output().flush();
    }
}

const std::string& ChannelTable::why() const { return impl_->why; }

void ChannelTable::set_default_output(std::ostream* out) { impl_->out = out; }

std::ostream& ChannelTable::default_output() {
    return impl_->out != nullptr ? *impl_->out : std::cout;
}

void ChannelTable::reset() {
    for (int unit = 0; unit <= kMaxChannel; ++unit) {
        if (is_open(unit)) close(unit);
    }
    impl_->out = nullptr;
}

ChannelTable& channels() {
    static ChannelTable table;
    return table;
}

} // namespace orv::io
