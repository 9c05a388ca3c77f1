#include "flowsheet/units/feed_streams.hpp"

#include <iostream>
#include <vector>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "flowsheet/units/data_file.hpp"
#include "flowsheet/units/unit_object.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {

namespace {

[[noreturn]] void RefuseSetting(const std::string& reason) {
    Fail("\n\n Feed streams: " + reason + ".\n");
}

// The open-failure message, with the reason (the file refused or faulty) on
// a line of its own.
[[noreturn]] void RefuseFile(const std::string& detail) {
    std::string message = kFeedStreamsOpenMessage;
    if (!detail.empty()) message += " " + detail + "\n";
    Fail(message, 1);
}

} // namespace

void FeedStreams::Calc() {
    StreamTable& t = UnitTable(table, "FeedStreams");
    if (t.PassMode() == pass_mode::kRefit) return;  // a refit pass reads nothing
    ReadFeedStreams(t, file_name, first, count);
}

void ReadFeedStreams(StreamTable& table, std::string_view file_name, int first, int count) {
    if (const auto problem = DataFileNameProblem(file_name)) RefuseSetting(*problem);
    if (count < 0) RefuseSetting(CFormat("the stream count %d is negative", count));
    if (count > 0 && (first < 1 || first > StreamTable::kCapacity - count + 1)) {
        RefuseSetting(CFormat("streams %d to %lld do not fit the stream table (1 to %d)", first,
                              static_cast<long long>(first) + count - 1, StreamTable::kCapacity));
    }

    const std::string name(file_name);
    std::string why;
    const auto words = ReadWords(name, why);
    if (!words) RefuseFile(why + ".");

    // Two words, the flow factor and 27 numbers per stream.
    const std::size_t needed = 3 + static_cast<std::size_t>(count) * row::kSize;
    if (words->size() < needed) {
        RefuseFile(CFormat("%s holds %d items; %d streams need %d.", name.c_str(),
                           static_cast<int>(words->size()), count, static_cast<int>(needed)));
    }
    std::vector<double> values(needed, 0.0);
    for (std::size_t i = 2; i < needed; ++i) {
        if (!ParseSingle((*words)[i], values[i])) {
            RefuseFile(CFormat("%s: item %d, \"%s\", is no number.", name.c_str(), static_cast<int>(i) + 1,
                               (*words)[i].c_str()));
        }
    }

    const double factor = values[2];
    for (int s = 0; s < count; ++s) {
        const RowSpan r = table.Row(first + s);
        const std::size_t base = 3 + static_cast<std::size_t>(s) * row::kSize;
        for (int k = 0; k < row::kSize; ++k) {
            const double v = values[base + static_cast<std::size_t>(k)];
            r[k] = k >= row::kFlows ? v * factor : v;
        }
    }
}

void CalculateFeedStreams(Flowsheet&, UnitEntry& unit, int&) { UnitObject(unit, unit.feed_streams).Calc(); }

} // namespace orv::flowsheet
