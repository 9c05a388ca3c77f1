// Stream records, the stream table and the free flow operations.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>

#include "common/error.hpp"
#include "properties/stream.hpp"
#include "properties/stream_table.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet {
namespace {

// A flashed-looking stream with distinct values everywhere.
Stream SampleStream() {
    Stream s;
    s.phase_known = 1;
    s.phase = kVapor;
    s.pressure_known = 1;
    s.pressure = 45.5;
    s.temperature_known = 1;
    s.temperature = 310.25;
    s.enthalpy_known = 1;
    s.enthalpy = -120.0;
    for (int i = 0; i < kComponentCount; ++i) s.flows[i] = 0.5 * (i + 1);
    s.mole_fractions.fill(0.25);
    s.mass_fractions.fill(0.75);
    s.vapour.present = 1;
    s.vapour.enthalpy = 12.0;
    s.vapour.flows.fill(2.0);
    return s;
}

double Sum(const ComponentFlows& flows) { return std::accumulate(flows.begin(), flows.end(), 0.0); }

TEST(Stream, StartsUnknownAndClearKeepsFractionsAndBlocks) {
    const Stream fresh;
    EXPECT_EQ(fresh.phase_known + fresh.pressure_known + fresh.temperature_known + fresh.enthalpy_known, 0);
    EXPECT_EQ(fresh.Signature(), 0.0);
    EXPECT_EQ(fresh.vapour.present, 0);

    Stream s = SampleStream();
    s.Clear();
    EXPECT_EQ(s.phase_known, 0);
    EXPECT_EQ(s.phase, kMixed);
    EXPECT_EQ(s.pressure_known, 0);
    EXPECT_EQ(s.temperature_known, 0);
    EXPECT_EQ(s.enthalpy_known, 0);
    EXPECT_EQ(s.pressure + s.temperature + s.enthalpy + s.TotalFlow(), 0.0);
    // A unit that needs the phase blocks flashes first: Clear leaves them.
    EXPECT_EQ(s.mole_fractions[3], 0.25);
    EXPECT_EQ(s.mass_fractions[18], 0.75);
    EXPECT_EQ(s.vapour.present, 1);
    EXPECT_EQ(s.vapour.flows[0], 2.0);
}

TEST(Stream, PressureKnownOnlyForExactlyOne) {
    const struct {
        int flag;
        bool known;
    } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
    for (const auto& c : cases) {
        Stream s;
        s.pressure_known = c.flag;
        EXPECT_EQ(s.PressureKnown(), c.known) << "flag " << c.flag;
    }
}

TEST(Stream, SignatureCountsTheEnthalpyMagnitude) {
    const Stream s = SampleStream();
    double flows = 0.0;
    for (int i = 1; i <= kComponentCount; ++i) flows += 0.5 * i;  // 95
    EXPECT_DOUBLE_EQ(s.Signature(), 45.5 + 310.25 + 120.0 + flows);
}

TEST(StreamTable, StoreAndLoadRoundTripAndRaiseTheCount) {
    StreamTable table;
    const Stream s = SampleStream();
    s.Store(table, 12);
    EXPECT_EQ(table.Count(), 12);

    Stream back;
    back.Load(table, 12);
    EXPECT_EQ(back.phase_known, 1);
    EXPECT_EQ(back.phase, kVapor);
    EXPECT_EQ(back.pressure, s.pressure);
    EXPECT_EQ(back.temperature, s.temperature);
    EXPECT_EQ(back.enthalpy, s.enthalpy);
    EXPECT_EQ(back.flows, s.flows);
    // The table carries no fractions and no phase blocks.
    EXPECT_EQ(back.vapour.present, 0);
    EXPECT_EQ(back.mole_fractions[0], 0.0);

    // A row never written loads as an unknown stream and raises the count.
    StreamTable empty;
    Stream unknown = SampleStream();
    unknown.Load(empty, 7);
    EXPECT_EQ(empty.Count(), 7);
    EXPECT_FALSE(unknown.PressureKnown());
    EXPECT_EQ(unknown.phase_known + unknown.temperature_known + unknown.enthalpy_known, 0);

    // A lower number does not lower the count; the last row is usable.
    Stream().Load(empty, 3);
    EXPECT_EQ(empty.Count(), 7);
    s.Store(empty, 500);
    EXPECT_EQ(empty.Count(), 500);
}

TEST(StreamTable, FlagsLoadByTruncationAndJunkReadsUnknown) {
    StreamTable table;
    const RowSpan r = table.Row(4);
    r[row::kPhaseKnown] = 1.9;
    r[row::kPhase] = 2.7;
    r[row::kPressureKnown] = std::numeric_limits<double>::quiet_NaN();
    r[row::kTemperatureKnown] = 1e300;
    r[row::kEnthalpyKnown] = -0.5;
    Stream s;
    s.Load(table, 4);
    EXPECT_EQ(s.phase_known, 1);
    EXPECT_EQ(s.phase, 2);
    EXPECT_EQ(s.pressure_known, 0);
    EXPECT_EQ(s.temperature_known, 0);
    EXPECT_EQ(s.enthalpy_known, 0);
}

TEST(StreamTable, StreamNumbersWithoutARowAreRefused) {
    test::CaptureStdout out;
    StreamTable table;
    Stream s;
    const auto expect_refused = [&](auto&& call, int n, const char* part) {
        try {
            call();
            ADD_FAILURE() << "stream " << n << " was accepted";
        } catch (const orv::FatalError& e) {
            EXPECT_EQ(e.code(), -1);
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    };
    for (int n : {501, 5000}) {
        expect_refused([&] { s.Store(table, n); }, n, "For mange strømmer.\n Velg større STREAM_NUMBER.");
        expect_refused([&] { s.Load(table, n); }, n, "STREAM_NUMBER");
        expect_refused([&] { table.Row(n); }, n, "STREAM_NUMBER");
    }
    for (int n : {0, -1}) {
        expect_refused([&] { s.Store(table, n); }, n, "has no row");
        expect_refused([&] { s.Load(table, n); }, n, "has no row");
        expect_refused([&] { table.RowTotalFlow(n); }, n, "has no row");
        expect_refused([&] { table.Copy(1, n); }, n, "has no row");
    }
    EXPECT_EQ(table.Count(), 0);
    EXPECT_NE(out.text().find("\n\n For mange strømmer.\n Velg større STREAM_NUMBER.\n"), std::string::npos);
}

TEST(StreamTable, RowOperations) {
    StreamTable table;
    Stream a = SampleStream();
    a.Store(table, 1);
    Stream b;
    b.flows.fill(1.0);
    b.Store(table, 2);

    table.Copy(1, 3);
    std::array<double, row::kSize> r1{};
    std::array<double, row::kSize> r3{};
    table.GetRow(1, r1);
    table.GetRow(3, r3);
    EXPECT_EQ(r1, r3);

    table.AddRowFlows(1, 2, 3);
    EXPECT_DOUBLE_EQ(table.RowTotalFlow(3), a.TotalFlow() + 19.0);
    EXPECT_EQ(table.Row(3)[row::kPressure], a.pressure);  // the rest of row c is kept

    table.ScaleFlows(2, 2.5);
    EXPECT_DOUBLE_EQ(table.RowTotalFlow(2), 19.0 * 2.5);

    std::array<double, row::kSize> values{};
    std::iota(values.begin(), values.end(), 1.0);
    table.SetRow(9, values);
    EXPECT_EQ(table.Row(9)[row::kPressure], 4.0);
    EXPECT_EQ(table.Count(), 2);  // only Load and Store raise the count

    table.SetPassMode(pass_mode::kRefit);
    StreamTable inner;
    inner.CopyPassMode(table);
    EXPECT_EQ(inner.PassMode(), pass_mode::kRefit);

    table.Reset();
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.RowTotalFlow(1), 0.0);
    EXPECT_EQ(table.Row(9)[row::kPressure], 0.0);
}

TEST(StreamTable, CompressorValuesAreNumberedFromOne) {
    test::CaptureStdout out;
    StreamTable table;
    table.CompressorRecords().push_back({"K1", 3.5});
    table.CompressorRecords().push_back({"K2", 7.0});
    EXPECT_EQ(table.CompressorValue(2), 7.0);
    EXPECT_THROW(table.CompressorValue(0), orv::FatalError);
    EXPECT_THROW(table.CompressorValue(3), orv::FatalError);
}

TEST(StreamFlows, SetTotalFlowAndPhaseFlows) {
    Stream s = SampleStream();
    s.SetTotalFlow(50.0);
    EXPECT_NEAR(s.TotalFlow(), 50.0, 1e-12);
    EXPECT_NEAR(s.flows[1] / s.flows[0], 2.0, 1e-12);  // proportions kept

    Stream zero;
    zero.SetTotalFlow(10.0);  // no factor for zero flows: unchanged, no NaN
    EXPECT_EQ(zero.TotalFlow(), 0.0);

    EXPECT_DOUBLE_EQ(s.PhaseFlow(kVapor), 38.0);
    EXPECT_EQ(s.PhaseFlow(kLiquid), 0.0);  // absent block
    EXPECT_EQ(s.PhaseFlow(0), 0.0);        // no block
    EXPECT_EQ(s.PhaseFlow(7), 0.0);
    s.ScalePhaseFlows(kVapor, 0.5);
    EXPECT_DOUBLE_EQ(s.PhaseFlow(kVapor), 19.0);
    s.ScalePhaseFlows(kLiquid, 3.0);  // absent: nothing happens
    EXPECT_EQ(s.liquid.flows[0], 0.0);
}

TEST(StreamFlows, CopyAddAndSplitTouchOnlyFlows) {
    const Stream source = SampleStream();
    Stream dest;
    dest.pressure = 7.0;
    CopyFlows(source, &dest);
    EXPECT_EQ(dest.flows, source.flows);
    EXPECT_EQ(dest.pressure, 7.0);

    AddFlows(source, source, &dest);
    EXPECT_DOUBLE_EQ(dest.TotalFlow(), 2.0 * source.TotalFlow());

    Stream part;
    Stream rest;
    part.temperature = 1.0;
    rest.temperature = 2.0;
    SplitFlows(source, 0.3, &part, &rest);
    for (int i = 0; i < kComponentCount; ++i) {
        EXPECT_DOUBLE_EQ(part.flows[i] + rest.flows[i], source.flows[i]);
        EXPECT_DOUBLE_EQ(part.flows[i], 0.3 * source.flows[i]);
    }
    EXPECT_EQ(part.temperature, 1.0);
    EXPECT_EQ(rest.temperature, 2.0);

    // The part may be the source itself: the rest still gets the remainder.
    Stream same = SampleStream();
    Stream remainder;
    SplitFlows(same, 0.25, &same, &remainder);
    for (int i = 0; i < kComponentCount; ++i) {
        EXPECT_DOUBLE_EQ(same.flows[i] + remainder.flows[i], source.flows[i]);
    }
}

TEST(StreamFlows, GetPhaseStream) {
    const Stream vapour = SampleStream();  // single-phase VAPOR
    Stream dest = SampleStream();
    GetPhaseStream(vapour, kLiquid, &dest);
    EXPECT_EQ(dest.phase_known, 0);
    EXPECT_EQ(dest.TotalFlow(), 0.0);

    GetPhaseStream(vapour, kVapor, &dest);
    EXPECT_EQ(dest.flows, vapour.flows);
    EXPECT_EQ(dest.enthalpy, vapour.enthalpy);
    EXPECT_EQ(dest.vapour.present, 1);  // a whole copy

    Stream mixed;
    mixed.phase = kMixed;
    mixed.pressure = 20.0;
    mixed.temperature = 300.0;
    mixed.liquid.present = 1;
    mixed.liquid.enthalpy = -250.0;
    mixed.liquid.flows.fill(3.0);
    mixed.vapour.present = 1;
    mixed.vapour.enthalpy = 80.0;
    mixed.vapour.flows.fill(1.0);
    mixed.flows.fill(4.0);

    Stream water = SampleStream();
    GetPhaseStream(mixed, kWater, &water);  // no water block: cleared
    EXPECT_EQ(water.pressure_known, 0);
    EXPECT_EQ(water.TotalFlow(), 0.0);

    Stream liquid;
    GetPhaseStream(mixed, kLiquid, &liquid);
    EXPECT_EQ(liquid.phase, kLiquid);
    EXPECT_EQ(liquid.phase_known, 1);
    EXPECT_EQ(liquid.pressure_known, 1);
    EXPECT_EQ(liquid.temperature_known, 1);
    EXPECT_EQ(liquid.enthalpy_known, 1);
    EXPECT_EQ(liquid.pressure, 20.0);
    EXPECT_EQ(liquid.temperature, 300.0);
    EXPECT_EQ(liquid.enthalpy, -250.0);
    EXPECT_DOUBLE_EQ(Sum(liquid.flows), 57.0);

    // Destination and source may be one record.
    GetPhaseStream(mixed, kVapor, &mixed);
    EXPECT_EQ(mixed.phase, kVapor);
    EXPECT_EQ(mixed.enthalpy, 80.0);
    EXPECT_DOUBLE_EQ(mixed.TotalFlow(), 19.0);

    Stream none = SampleStream();
    GetPhaseStream(Stream{}, 9, &none);  // no such phase: cleared
    EXPECT_EQ(none.TotalFlow(), 0.0);
}

TEST(StreamPrint, RowAndTraceLines) {
    StreamTable table;
    Stream s = SampleStream();
    s.Store(table, 1);
    Stream unknown;
    unknown.flows[0] = 1.25;
    unknown.Store(table, 2);
    Stream bad_phase = SampleStream();
    bad_phase.phase = 5;
    bad_phase.Store(table, 3);

    std::ostringstream file;
    table.PrintRowFile(file, 1);
    table.PrintRowFile(file, 2);
    table.PrintRowFile(file, 3);
    EXPECT_EQ(file.str(),
              "      VAPOR      45.50     310.25    -120.00      95.00\n"
              "                                                   1.25\n"
              "      45.50     310.25    -120.00      95.00\n");
    {
        test::CaptureStdout out;
        table.PrintRow(1);
        EXPECT_EQ(out.text(), "      VAPOR      45.50     310.25    -120.00      95.00\n");
    }

    std::ostringstream trace;
    s.Print("S1", trace);
    unknown.Print("Feed_gas", trace);
    // Unknown phase, pressure, temperature and enthalpy: four blank fields of 10.
    EXPECT_EQ(trace.str(),
              "                       S1     VAPOR     45.50    310.25   -120.00000000     95.00000000\n" +
                  std::string(17, ' ') + "Feed_gas" + std::string(40, ' ') + "      1.25000000\n");
}

} // namespace
} // namespace orv::flowsheet
