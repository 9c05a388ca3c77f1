#include "flowsheet/units/feed_streams.hpp"

#include <cmath>
#include <iostream>
#include <vector>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "flowsheet/units/data_file.hpp"
#include "flowsheet/units/unit_findings.hpp"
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
        k < row::kFlows ? kStateNames[k] : CFormat("flow of component %d, ton/h", k - row::kFlows + 1);
    return CFormat("row %d (stream %d), column %d (%s)", s + 1, first + s, k + 1, column.c_str());
}

// The item (from 0) of the file that holds column k of stream row s (from
// 0).
std::size_t ItemIndex(int s, int k) {
    return 3 + static_cast<std::size_t>(s) * row::kSize + static_cast<std::size_t>(k);
}

} // namespace

void FeedStreams::Calc() {
    StreamTable& t = UnitTable(table, "FeedStreams");
    if (t.PassMode() == pass_mode::kRefit) return;  // a refit pass reads nothing
    const double factor = ReadFeedStreams(t, file_name, first, count);
    CompleteStates(t, factor);
}

void FeedStreams::CompleteStates(StreamTable& t, double factor) {
    package.SetMethod(t);
    const std::string file = "Feed-stream file " + file_name + " (ReadFeedStreams)";
    double material = 0.0;
    for (int s = 0; s < count; ++s) {
        const int n = first + s;
        Stream row;
        row.Load(t, n);
        if (!(row.TotalFlow() > 0.0)) continue;
        material += row.TotalFlow();
        // A state outside the range gives nothing the plant could carry: the
        // row is named and left empty.
        const auto place = [&](int k) { return file + ": " + ItemPlace(ItemIndex(s, k), first) + ":"; };
        const bool pressure = row.PressureKnown() &&
                              OutsideEosPressure(place(row::kPressure), row.pressure, "the file takes bar");
        const bool temperature =
            row.temperature_known == 1 && OutsideEosTemperature(place(row::kTemperature), row.temperature,
                                                                "the file takes kelvin", /*kelvin=*/true);
        if (pressure || temperature) {
            Stream{}.Store(t, n);
            continue;
        }
        if (row.temperature_known == 1 && row.enthalpy_known == 1) {
            JudgeEnthalpy(s, row);
            continue;
        }
        // A row that gives only one of temperature and enthalpy is flashed
        // at its pressure and that one, as a feed is, so that the plant
        // downstream has the whole state. Pass mode 4 leaves it as read.
        if ((row.temperature_known == 1) == (row.enthalpy_known == 1)) continue;
        Stream flashed = row;
        package.Calc(row, row.temperature_known == 1 ? 1 : 2, &flashed);
        flashed.Store(t, n);
    }
    if (count > 0 && !(material > 0.0)) {
        NoteFinding(status::kNoMaterial,
                    file + " gives no material: " +
                        (factor == 0.0 ? std::string("its flow factor is 0")
                                       : CFormat("every flow of its %d %s is 0", count, count == 1 ? "row" : "rows")));
    }
}

void FeedStreams::JudgeEnthalpy(int s, const Stream& row) {
    // Only where the plant flashes: the response-surface pass too, by a
    // rigorous flash.
    if (package.method != pass_mode::kRigorous && package.method != pass_mode::kResponseSurface) return;
    const auto flashed_at = [&](int spec) {
        Stream working = row;
        working.phase_known = 1;
        working.phase = kMixed;
        Stream flashed = row;
        package.RigFlash(working, spec, &flashed);
        return flashed;
    };
    const Stream at_temperature = flashed_at(1);
    // A flash that fails judges nothing: the units that take the row meet
    // its state themselves.
    if (package.flash_failed != 0) return;
    const double apart = row.enthalpy - at_temperature.enthalpy;
    if (std::fabs(apart) <= kFeedFileEnthalpyMargin_kJkg) return;
    // A nearly pure fluid at its boiling point spans its heat of
    // vaporisation within millikelvins: the row's enthalpy gives back its
    // temperature.
    const Stream at_enthalpy = flashed_at(2);
    if (package.flash_failed != 0 || at_enthalpy.temperature_known != 1 ||
        std::fabs(at_enthalpy.temperature - row.temperature) <= kFeedFileBoilingMargin_K) {
        return;
    }
    RefuseDataFile("Feed-stream", "ReadFeedStreams", file_name,
                   CFormat("row %d (stream %d): its enthalpy %.6g kJ/kg (column 8) is not the one its composition "
                           "has at its pressure %.6g bar and temperature %.6g K (columns 4 and 6), %.6g kJ/kg: they "
                           "lie %.3g kJ/kg apart, more than %g kJ/kg",
                           s + 1, first + s, row.enthalpy, row.pressure, row.temperature, at_temperature.enthalpy,
                           std::fabs(apart), kFeedFileEnthalpyMargin_kJkg),
                   "Mark the one of them that was not measured unknown (0 in column 5 for the temperature, in column 7 "
                   "for the enthalpy), and it is found from the other, or correct it");
}

double ReadFeedStreams(StreamTable& table, std::string_view file_name, int first, int count) {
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
        // A flow below 0 carries no material, and a pressure or
        // temperature marked known at or below 0 is no state: the plant
        // downstream would be no plant.
        const int k = i == 2 ? -1 : static_cast<int>((i - 3) % row::kSize);
        if ((k == -1 || k >= row::kFlows) && values[i] < 0.0) {
            RefuseDataFile("Feed-stream", "ReadFeedStreams", name,
                           CFormat("%s: %g is negative", place().c_str(), values[i]),
                           "Flows and the flow factor are 0 or above");
        }
        // A known flag is 0 or 1 and a phase code one of 0 to 3: any other
        // value would be read as something the file never meant.
        const bool flag = k == row::kPhaseKnown || k == row::kPressureKnown || k == row::kTemperatureKnown ||
                          k == row::kEnthalpyKnown;
        if (flag && values[i] != 0.0 && values[i] != 1.0) {
            RefuseDataFile("Feed-stream", "ReadFeedStreams", name,
                           CFormat("%s: %g is no known flag", place().c_str(), values[i]),
                           "Write 1 for a value that is known, 0 for one that is not");
        }
        if (k == row::kPhase && !(values[i] == 0.0 || values[i] == 1.0 || values[i] == 2.0 || values[i] == 3.0)) {
            RefuseDataFile("Feed-stream", "ReadFeedStreams", name,
                           CFormat("%s: %g is no phase code", place().c_str(), values[i]),
                           "Write 0 (mixed), 1 (liquid), 2 (vapour) or 3 (water)");
        }
        if (k == row::kEnthalpy && values[i - 1] == 1.0 && std::fabs(values[i]) > kFeedFileMaxEnthalpy_kJkg) {
            RefuseDataFile("Feed-stream", "ReadFeedStreams", name,
                           CFormat("%s: %g kJ/kg lies beyond %g kJ/kg either way, which no process stream reaches",
                                   place().c_str(), values[i], kFeedFileMaxEnthalpy_kJkg),
                           "Give the enthalpy in kJ/kg");
        }
        if (k >= row::kFlows && values[i] * values[2] > kFeedFileMaxFlow_tph) {
            RefuseDataFile("Feed-stream", "ReadFeedStreams", name,
                           CFormat("%s: %g ton/h (%g times the flow factor %g) lies above %g ton/h, more than any "
                                   "plant carries",
                                   place().c_str(), values[i] * values[2], values[i], values[2], kFeedFileMaxFlow_tph),
                           "Give the flows in ton/h");
        }
        const bool known = (k == row::kPressure || k == row::kTemperature) && values[i - 1] == 1.0;
        if (known && !(values[i] > 0.0)) {
            RefuseDataFile("Feed-stream", "ReadFeedStreams", name,
                           CFormat("%s: %g %s is at or below 0 %s", place().c_str(), values[i],
                                   k == row::kPressure ? "bar" : "K", k == row::kPressure ? "bar" : "K"),
                           k == row::kPressure ? "Give the pressure in bar, above 0"
                                               : "Give the temperature in kelvin, above 0");
        }
    }
    // A stream that carries material needs a state: its pressure, and its
    // temperature or its enthalpy.
    for (int s = 0; s < count; ++s) {
        const std::size_t base = 3 + static_cast<std::size_t>(s) * row::kSize;
        double flow = 0.0;
        for (int k = row::kFlows; k < row::kSize; ++k) flow += values[base + static_cast<std::size_t>(k)];
        if (!(flow * values[2] > 0.0)) continue;
        const auto flag = [&](int k) { return values[base + static_cast<std::size_t>(k)] == 1.0; };
        const char* missing = !flag(row::kPressureKnown) ? "its pressure is not marked known (column 3)"
                              : !flag(row::kTemperatureKnown) && !flag(row::kEnthalpyKnown)
                                  ? "neither its temperature nor its enthalpy is marked known (columns 5 and 7)"
                                  : nullptr;
        if (missing != nullptr) {
            RefuseDataFile("Feed-stream", "ReadFeedStreams", name,
                           CFormat("row %d (stream %d) carries %g ton/h but %s", s + 1, first + s, flow * values[2],
                                   missing),
                           "Mark the pressure and the temperature or the enthalpy known (1) and give their values");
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
    return factor;
}

void CalculateFeedStreams(Flowsheet&, UnitEntry& unit, int&) { UnitObject(unit, unit.feed_streams).Calc(); }

} // namespace orv::flowsheet
