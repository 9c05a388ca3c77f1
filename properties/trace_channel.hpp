// A numbered channel opened on a file for the lifetime of the object and
// closed (keeping the file) when it ends, whichever way the routine returns.
// Lines are written only while the file is open, so a trace file that cannot
// be opened is skipped instead of spilling onto the console (its failure is
// noted as the run's by the channel table).
#pragma once

#include "common/channels.hpp"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace orv::properties {

class TraceChannel {
public:
    TraceChannel(int unit, const std::filesystem::path& file, io::OpenStatus status);
    ~TraceChannel();
    TraceChannel(const TraceChannel&) = delete;
    TraceChannel& operator=(const TraceChannel&) = delete;

    bool is_open() const { return open_; }
    // Why the file could not be opened, naming it; empty when it is open.
    const std::string& why() const { return why_; }
    int unit() const { return unit_; }

    void write_line(std::string_view text);
    void write_lines(std::span<const std::string> lines);
    // Reads the next record; false at end of file or when not open, and,
    // with read_fault() saying why, at a line beyond the input-file limits
    // (common/channels.hpp).
    bool read_line(std::string& line);
    const std::string& read_fault() const;
    // Closes the channel now (keeping the file).
    void close();

private:
    int unit_;
    bool open_ = false;
    std::string why_;
};

} // namespace orv::properties
