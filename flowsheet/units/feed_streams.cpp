#include "flowsheet/units/feed_streams.hpp"

#include <iostream>
#include <vector>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "flowsheet/units/data_file.hpp"
#include "flowsheet/units/unit_object.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {

namespace {

[[noreturn]] void RefuseSetting(const std::string& reason) {
    Fail("\n\n Feed streams: " + reason + ".\n");
}

// Where item `i` (from 0) of the file stands: "row 2 (stream 11), column 4
// (pressure, bar)". Items 0 to 2 are the two words and the flow factor.
std::string ItemPlace(std::size_t i, int first) {
    static constexpr const char* kStateNames[row::kFlows] = {
        "phase known",       "phase code",      "pressure known",    "pressure, bar",
        "temperature known", "temperature, K", "enthalpy known", "enthalpy, kJ/kg"};
    const int s = static_cast<int>((i - 3) / row::kSize);
    const int k = static_cast<int>((i - 3) % row::kSize);
    const std::string column =
        k < row::kFlows ? kStateNames[k] : CFormat("flow of component %d, t/h", k - row::kFlows + 1);
    return CFormat("row %d (stream %d), column %d (%s)", s + 1, first + s, k + 1, column.c_str());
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
    if (!words) {
        Fail(CFormat("Kan ikke åpne %s for lesing. \n %s.\n", name.c_str(), why.c_str()), status::kDataFileRefused);
    }

    // Two words, the flow factor and 27 numbers per stream.
    const std::size_t needed = 3 + static_cast<std::size_t>(count) * row::kSize;
    if (words->size() < needed) {
        RefuseDataFile("Feed-stream", "ReadFeedStreams", name,
                       CFormat("it holds %d words and numbers, %d needed for %d streams (two words, the flow factor "
                               "and %d numbers per stream)",
                               static_cast<int>(words->size()), static_cast<int>(needed), count, row::kSize),
                       "Give every stream its numbers, or the count of streams the file holds");
    }
    std::vector<double> values(needed, 0.0);
    for (std::size_t i = 2; i < needed; ++i) {
        const std::string& word = (*words)[i];
        const auto place = [&] { return i == 2 ? std::string("the flow factor") : ItemPlace(i, first); };
        if (!ParseSingle(word, values[i])) {
            RefuseDataFile("Feed-stream", "ReadFeedStreams", name,
                           CFormat("%s: \"%s\" is no finite number", place().c_str(), word.c_str()),
                           "Write a number there");
        }
        // A flow below 0 carries no material: the plant downstream would
        // be no plant.
        const bool flow = i == 2 || (i - 3) % row::kSize >= static_cast<std::size_t>(row::kFlows);
        if (flow && values[i] < 0.0) {
            RefuseDataFile("Feed-stream", "ReadFeedStreams", name,
                           CFormat("%s: %g is negative", place().c_str(), values[i]),
                           "Flows and the flow factor are 0 or above");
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
