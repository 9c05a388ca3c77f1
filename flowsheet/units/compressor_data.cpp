#include "flowsheet/units/compressor_data.hpp"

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
    Fail("\n\n Compressor data: " + reason + ".\n");
}

// The open-failure message, with the reason (the file refused or faulty) on
// a line of its own.
[[noreturn]] void RefuseFile(const std::string& detail) {
    std::string message = kCompressorDataOpenMessage;
    if (!detail.empty()) message += " " + detail + "\n";
    Fail(message, 1);
}

} // namespace

void CompressorData::Calc() {
    StreamTable& t = UnitTable(table, "CompressorData");
    if (t.PassMode() == pass_mode::kRefit) return;  // a refit pass reads nothing
    ReadCompressorData(t, file_name, count);
}

void ReadCompressorData(StreamTable& table, std::string_view file_name, int n) {
    if (const auto problem = DataFileNameProblem(file_name)) RefuseSetting(*problem);
    if (n < 0) RefuseSetting(CFormat("the record count %d is negative", n));

    const std::string name(file_name);
    std::string why;
    const auto words = ReadWords(name, why);
    if (!words) RefuseFile(why + ".");
    const std::size_t needed = 2 * static_cast<std::size_t>(n);
    if (words->size() < needed) {
        RefuseFile(CFormat("%s holds %d items; %d records need %d.", name.c_str(),
                           static_cast<int>(words->size()), n, static_cast<int>(needed)));
    }

    std::vector<CompressorRecord> read(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < read.size(); ++i) {
        const std::string& word = (*words)[2 * i];
        if (word.size() > kMaxCompressorRecordName) {
            RefuseFile(CFormat("%s: record %d, name %s is longer than %d characters.", name.c_str(),
                               static_cast<int>(i) + 1, word.c_str(),
                               static_cast<int>(kMaxCompressorRecordName)));
        }
        read[i].name = word;
        const std::string& number = (*words)[2 * i + 1];
        if (!ParseSingle(number, read[i].value)) {
            RefuseFile(CFormat("%s: record %d, value \"%s\", is no number.", name.c_str(),
                               static_cast<int>(i) + 1, number.c_str()));
        }
    }

    std::vector<CompressorRecord>& records = table.CompressorRecords();
    if (records.size() < read.size()) records.resize(read.size());
    for (std::size_t i = 0; i < read.size(); ++i) records[i] = read[i];
}

void CalculateCompressorData(Flowsheet&, UnitEntry& unit, int&) {
    UnitObject(unit, unit.compressor_data).Calc();
}

} // namespace orv::flowsheet
