#include "properties/trace_channel.hpp"

namespace orv::properties {

TraceChannel::TraceChannel(int unit, const std::filesystem::path& file, io::OpenStatus status)
    : unit_(unit) {
    open_ = io::channels().open(unit, file, status) == io::ChannelResult::Ok;
    if (!open_) why_ = io::channels().why();
}

TraceChannel::~TraceChannel() { close(); }

void TraceChannel::write_line(std::string_view text) {
    if (open_) io::channels().write_line(unit_, text);
}

void TraceChannel::write_lines(std::span<const std::string> lines) {
    for (const std::string& line : lines) write_line(line);
}

bool TraceChannel::read_line(std::string& line) {
    return open_ && io::channels().read_line(unit_, line);
}

const std::string& TraceChannel::read_fault() const { return io::channels().read_fault(unit_); }

void TraceChannel::close() {
    if (open_) io::channels().close(unit_, io::CloseStatus::Keep);
    open_ = false;
}

} // namespace orv::properties
