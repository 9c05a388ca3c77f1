#include "properties/stream_table.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "common/cformat.hpp"
#include "common/error.hpp"

namespace orv::flowsheet {

namespace {

// Refuses a stream number without a row: the overflow message above the
// capacity, a message naming the number below 1.
[[noreturn]] void RefuseStreamNumber(int n) {
    std::string message;
    if (n > StreamTable::kCapacity) {
        message = "\n\n For mange strømmer.\n Velg større STREAM_NUMBER.\n";
    } else {
        message = CFormat("\n\n Stream number %d has no row in the stream table (1 to %d).\n", n,
                          StreamTable::kCapacity);
    }
    Fail(message);
}

// The phase code of a row value, or -1 when it is no code of 0 to 3.
int PhaseCodeOf(double v) {
    if (!(v >= 0.0 && v < 4.0)) return -1;
    return static_cast<int>(v);
}

} // namespace

StreamTable::StreamTable()
    : rows_(static_cast<std::size_t>(kCapacity) * row::kSize) {}

RowSpan StreamTable::Row(int n) {
    if (n < 1 || n > kCapacity) RefuseStreamNumber(n);
    return RowSpan(rows_.Part(static_cast<std::size_t>(n - 1) * row::kSize, row::kSize));
}

ConstRowSpan StreamTable::Row(int n) const {
    if (n < 1 || n > kCapacity) RefuseStreamNumber(n);
    return ConstRowSpan(rows_.data() + static_cast<std::size_t>(n - 1) * row::kSize, row::kSize);
}

void StreamTable::RaiseCount(int n) {
    if (n > count_) count_ = std::min(n, kCapacity);
}

void StreamTable::Reset() {
    rows_.Clear();
    count_ = 0;
}

void StreamTable::Copy(int from, int to) {
    const ConstRowSpan source = std::as_const(*this).Row(from);
    const RowSpan target = Row(to);
    std::copy(source.begin(), source.end(), target.begin());
}

void StreamTable::ScaleFlows(int n, double factor) {
    const RowSpan r = Row(n);
    for (int i = 0; i < kComponentCount; ++i) r[row::kFlows + i] *= factor;
}

void StreamTable::AddRowFlows(int a, int b, int c) {
    const ConstRowSpan ra = std::as_const(*this).Row(a);
    const ConstRowSpan rb = std::as_const(*this).Row(b);
    const RowSpan rc = Row(c);
    for (int i = 0; i < kComponentCount; ++i) {
        rc[row::kFlows + i] = ra[row::kFlows + i] + rb[row::kFlows + i];
    }
}

void StreamTable::SetRow(int n, std::span<const double, row::kSize> values) {
    const RowSpan r = Row(n);
    std::copy(values.begin(), values.end(), r.begin());
}

void StreamTable::GetRow(int n, std::span<double, row::kSize> values) const {
    const ConstRowSpan r = Row(n);
    std::copy(r.begin(), r.end(), values.begin());
}

double StreamTable::RowTotalFlow(int n) const {
    const ConstRowSpan r = Row(n);
    double total = 0.0;
    for (int i = 0; i < kComponentCount; ++i) total += r[row::kFlows + i];
    return total;
}

void StreamTable::PrintRow(int n) const { PrintRowFile(std::cout, n); }

void StreamTable::PrintRowFile(std::ostream& file, int n) const {
    const ConstRowSpan r = Row(n);
    std::string line;
    if (r[row::kPhaseKnown] != 0.0) {
        // A phase code outside 0 to 3 with its flag set prints no phase field.
        if (const char* word = PhaseWord(PhaseCodeOf(r[row::kPhase]))) line += CFormat("%11s", word);
    } else {
        line += CFormat("%11s", "  ");
    }
    const auto value_field = [&](int flag, int value) {
        line += r[flag] != 0.0 ? CFormat("%11.2f", r[value]) : CFormat("%11s", "  ");
    };
    value_field(row::kPressureKnown, row::kPressure);
    value_field(row::kTemperatureKnown, row::kTemperature);
    value_field(row::kEnthalpyKnown, row::kEnthalpy);
    double total = 0.0;
    for (int i = 0; i < kComponentCount; ++i) total += r[row::kFlows + i];
    line += CFormat("%11.2f", total);
    line += "\n";
    file << line;
}

double StreamTable::CompressorValue(int n) const {
    if (n < 1 || n > static_cast<int>(compressor_records_.size())) {
        Fail(CFormat("\n\n Compressor-data record %d does not exist (%d records read).\n", n,
                     static_cast<int>(compressor_records_.size())));
    }
    return compressor_records_[static_cast<std::size_t>(n - 1)].value;
}

} // namespace orv::flowsheet
