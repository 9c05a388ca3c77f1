#include "flowsheet/units/compressor_data.hpp"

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
    Fail("\n\n Compressor data: " + reason + ".\n");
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
    if (!words) {
        Fail(CFormat("Kan ikke aapne filen med kompressordata %s.\n %s.\n", name.c_str(), why.c_str()),
             status::kDataFileRefused);
    }
    const std::size_t needed = 2 * static_cast<std::size_t>(n);
    if (words->size() < needed) {
        RefuseDataFile("Compressor-data", "ReadCompressorData", name,
                       CFormat("it holds %d names and numbers, %d needed for %d records (a name and a number each)",
                               static_cast<int>(words->size()), static_cast<int>(needed), n),
                       "Give every record its name and number, or the count of records the file holds");
    }

    std::vector<CompressorRecord> read(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < read.size(); ++i) {
        const std::string& word = (*words)[2 * i];
        if (word.size() > kMaxCompressorRecordName) {
            RefuseDataFile("Compressor-data", "ReadCompressorData", name,
                           CFormat("record %d: the name %s is longer than %d characters", static_cast<int>(i) + 1,
                                   word.c_str(), static_cast<int>(kMaxCompressorRecordName)),
                           "Shorten it");
        }
        read[i].name = word;
        const std::string& number = (*words)[2 * i + 1];
        if (!ParseSingle(number, read[i].value)) {
            RefuseDataFile("Compressor-data", "ReadCompressorData", name,
                           CFormat("record %d (%s): its value \"%s\" is no finite number", static_cast<int>(i) + 1,
                                   word.c_str(), number.c_str()),
                           "Write a number there");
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
