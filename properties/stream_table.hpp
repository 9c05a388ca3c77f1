// The stream table: the state of up to 500 numbered streams as rows of 27
// numbers, the count of streams in use and the pass mode of the current pass.
//
// A row holds, in this order: phase-known flag, phase code, pressure-known
// flag, pressure (bar), temperature-known flag, temperature (K),
// enthalpy-known flag, enthalpy (kJ/kg) and the 19 component flows (ton/h).
// Flags and the phase code are stored as doubles.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "common/zeroed_array.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

// Positions within a row.
namespace row {
inline constexpr int kPhaseKnown = 0;
inline constexpr int kPhase = 1;
inline constexpr int kPressureKnown = 2;
inline constexpr int kPressure = 3;
inline constexpr int kTemperatureKnown = 4;
inline constexpr int kTemperature = 5;
inline constexpr int kEnthalpyKnown = 6;
inline constexpr int kEnthalpy = 7;
inline constexpr int kFlows = 8;
inline constexpr int kSize = kFlows + kComponentCount;  // 27
} // namespace row

// Pass mode: what the units' property calculators do in the current pass.
namespace pass_mode {
inline constexpr int kRigorous = 1;         // flash rigorously
inline constexpr int kResponseSurface = 2;  // evaluate the fitted surfaces
inline constexpr int kRefit = 3;            // refit the surfaces; loops make one pass
inline constexpr int kReducedModel = 4;     // the reduced model stands in; no property work
} // namespace pass_mode

using RowSpan = std::span<double, row::kSize>;
using ConstRowSpan = std::span<const double, row::kSize>;

// A named value read from a compressor-data file.
struct CompressorRecord {
    std::string name;   // at most 19 characters
    double value = 0.0;
};

class StreamTable {
public:
    static constexpr int kCapacity = 500;

    // All rows cleared, count 0, pass mode rigorous.
    StreamTable();

    // Row n (1 to 500). Every operation that takes a stream number goes
    // through these: a number outside 1 to 500 prints its message and throws
    // orv::FatalError with code -1.
    RowSpan Row(int n);
    ConstRowSpan Row(int n) const;

    int Count() const { return count_; }
    // Raises the count to n when n is larger (Stream::Load and Stream::Store).
    void RaiseCount(int n);

    int PassMode() const { return pass_mode_; }
    void SetPassMode(int mode) { pass_mode_ = mode; }
    void CopyPassMode(const StreamTable& other) { pass_mode_ = other.pass_mode_; }

    // Stores a cleared record into rows 1 to 500 and sets the count to 0.
    void Reset();

    void Copy(int from, int to);
    void ScaleFlows(int n, double factor);
    // The flows of row c become those of row a plus those of row b.
    void AddRowFlows(int a, int b, int c);
    void SetRow(int n, std::span<const double, row::kSize> values);
    void GetRow(int n, std::span<double, row::kSize> values) const;
    double RowTotalFlow(int n) const;

    // One line of 11-character fields: phase word, pressure, temperature (K),
    // enthalpy (unknown values blank) and total flow.
    void PrintRow(int n) const;                       // on standard output
    void PrintRowFile(std::ostream& file, int n) const;

    // Compressor-data records in file order; CompressorValue numbers them
    // from 1 and throws orv::FatalError for a record that does not exist.
    std::vector<CompressorRecord>& CompressorRecords() { return compressor_records_; }
    const std::vector<CompressorRecord>& CompressorRecords() const { return compressor_records_; }
    double CompressorValue(int n) const;

private:
    // kCapacity rows of row::kSize values; a run touches only the rows it
    // writes, and a reset clears only those.
    ZeroedArray<double> rows_;
    int count_ = 0;
    int pass_mode_ = pass_mode::kRigorous;
    std::vector<CompressorRecord> compressor_records_;
};

} // namespace orv::flowsheet
