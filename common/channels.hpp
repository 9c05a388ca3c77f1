// Numbered text channels: text files addressed by an integer unit number, as
// the numerical models and reports of this system address their outputs.
//
// A channel is open on at most one file at a time. Writing to a channel that
// is not open on a named file goes to the default output, which is the
// process's standard output (tests may redirect it); so does writing to a
// unit number outside 0 to kMaxChannel, which cannot be opened. The table is
// process wide and used from the calculation thread only.
//
// Every file is open for reading and writing. As for a sequential file, a
// record written into the middle of a file becomes its last record: what
// followed is cut off (a file opened for appending only ever grows). Status
// Old opens a file without write permission for reading only.
//
// Files are opened as common/confined_open.hpp describes: regular files
// only, a relative name beneath the working directory and an absolute one
// beneath its own folder; anything else fails as OpenFailed. A file opened
// to be read (status Old) is read under the limits of every input file: one
// larger than the data-file size limit fails as OpenFailed, and a line
// longer than kMaxDataLineLength ends the reading.
//
// A file that is opened to be written (status New, Unknown or Append) and
// cannot be, and a write, flush or close that fails, are noted as the run's
// write failures (common/written_files.hpp); the close of such a file
// reports CloseFailed.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace orv::io {

// How a file is opened on a channel.
enum class OpenStatus {
    Old,      // the file must exist; read and write from its start
    New,      // the file must not exist; created exclusively
    Unknown,  // created when absent, otherwise rewritten from its start
    Append    // created when absent, otherwise positioned after its last line
};

// What happens to the file when its channel is closed.
enum class CloseStatus { Keep, Delete };

// Result of an open or close; 0 on success.
enum class ChannelResult {
    Ok = 0,
    InUse,        // the channel is already open
    Exists,       // status New and the file exists
    Missing,      // status Old and the file does not exist
    OpenFailed,   // the operating system refused the open
    NotOpen,      // close of a channel that is not open
    CloseFailed,  // the file could not be closed or deleted
    BadUnit       // channel number out of range
};

constexpr int kMaxChannel = 999;

class ChannelTable {
public:
    ChannelTable();
    ~ChannelTable();
    ChannelTable(const ChannelTable&) = delete;
    ChannelTable& operator=(const ChannelTable&) = delete;

    ChannelResult open(int unit, const std::filesystem::path& file, OpenStatus status);
    // Why the last open failed (Missing, Exists, OpenFailed), naming the file.
    const std::string& why() const;
    ChannelResult close(int unit, CloseStatus status = CloseStatus::Keep);
    bool is_open(int unit) const;
    std::filesystem::path file_of(int unit) const;

    // Writes one record (the text followed by a line end).
    void write_line(int unit, std::string_view text);
    // Writes text as it stands (it may hold line ends of its own).
    void write(int unit, std::string_view text);
    // Reads the next record without its line end (a trailing carriage return
    // is dropped). Returns false at end of file or when the channel is not
    // open for reading, and, with read_fault saying why, at a record longer
    // than kMaxDataLineLength or once more than DataFileSizeLimit() bytes
    // have been read (common/confined_open.hpp).
    bool read_line(int unit, std::string& line);
    // Why the channel's last read_line stopped before the end of its file,
    // naming the file and the line; empty when it did not.
    const std::string& read_fault(int unit) const;
    // Positions the channel at its first record.
    void rewind(int unit);
    void flush(int unit);

    // The stream that an unopened channel writes to (standard output unless
    // redirected); nullptr restores standard output.
    void set_default_output(std::ostream* out);
    std::ostream& default_output();

    // Closes every channel (keeping the files) and restores the default output.
    void reset();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The process-wide channel table.
ChannelTable& channels();

} // namespace orv::io
