// Compressor-data unit (type code 42): at each calculation that is no refit
// pass it reads named compressor values from a text file into the stream
// table's compressor-data records. No calculation of the flowsheet reads
// the records; they are kept for the result tables.
//
// File layout: per record a name (one word of at most 19 characters) and a
// number, separated by white space.
#pragma once

#include <string>
#include <string_view>

#include "flowsheet/flowsheet.hpp"

namespace orv::flowsheet {

class StreamTable;

// Longest name of a compressor-data record.
inline constexpr std::size_t kMaxCompressorRecordName = 19;

class CompressorData {
public:
    StreamTable* table = nullptr;
    std::string file_name;  // relative to the working directory, at most 39 characters
    int count = 0;          // number of records

    // Unless the table's pass mode is 3 (refit): ReadCompressorData.
    void Calc();
};

// Reads n records into records 1 to n of the table (records beyond n stay
// as they were), only when the whole file has been read. Throws
// orv::FatalError: code -1 for an unsafe file name (data_file.hpp) or a
// negative n; status::kDataFileRefused, after printing what is wrong,
// naming the file, for a file that cannot be opened ("Kan ikke aapne filen
// med kompressordata <file>.", the reason below it), holds fewer names and
// numbers than n records need, a value that is no finite number or a name
// longer than 19 characters.
void ReadCompressorData(StreamTable& table, std::string_view file_name, int n);

// The dispatch entry of the unit kind.
void CalculateCompressorData(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
