// Zero-stream and short-cut units, and the dispatch of the unit kinds built
// here through the flowsheet.

#include <gtest/gtest.h>

#include <string>

#include "common/error.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/short_cut.hpp"
#include "flowsheet/units/zero_stream.hpp"
#include "properties/stream_table.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet {
namespace {

// A row with every field set, flags included.
void FillRow(StreamTable& table, int n, double pressure_known) {
    const RowSpan r = table.Row(n);
    for (int k = 0; k < row::kSize; ++k) r[k] = 0.5 * k + 1.0;
    r[row::kPhaseKnown] = 1.0;
    r[row::kPhase] = 2.0;
    r[row::kPressureKnown] = pressure_known;
    r[row::kTemperatureKnown] = 1.0;
    r[row::kEnthalpyKnown] = 0.0;
}

TEST(SimpleUnits, StoreInEveryPassMode) {
    for (int mode : {pass_mode::kRigorous, pass_mode::kResponseSurface, pass_mode::kRefit,
                     pass_mode::kReducedModel}) {
        StreamTable table;
        table.SetPassMode(mode);
        FillRow(table, 3, 1.0);
        FillRow(table, 4, 0.0);  // unknown pressure: copied all the same
        FillRow(table, 9, 1.0);

        ShortCut known{&table, 3, 5};
        ShortCut unknown{&table, 4, 6};
        known.Calc();
        unknown.Calc();
        ZeroStream zero{&table, 9};
        zero.Calc();
        for (int k = 0; k < row::kSize; ++k) {
            EXPECT_EQ(table.Row(5)[k], table.Row(3)[k]) << mode << " " << k;
            EXPECT_EQ(table.Row(6)[k], table.Row(4)[k]) << mode << " " << k;
            EXPECT_EQ(table.Row(9)[k], 0.0) << mode << " " << k;
        }
        EXPECT_EQ(table.Count(), 9) << mode;
    }
}

TEST(SimpleUnits, ShortCutOntoItselfKeepsTheStream) {
    StreamTable table;
    FillRow(table, 2, 1.0);
    const double before = table.Row(2)[row::kFlows + 4];
    ShortCut::CalcStreams(table, 2, 2);
    EXPECT_EQ(table.Row(2)[row::kFlows + 4], before);
}

TEST(SimpleUnits, DispatchedByTypeCode) {
    StreamTable table;
    FillRow(table, 1, 1.0);
    Flowsheet f;
    f.SetStreamTable(&table);
    UnitEntry& copy = f.AddUnit("SC1", unit_type::kShortCut);
    copy.short_cut = MakeUnit<ShortCut>(ShortCut{&table, 1, 2});
    UnitEntry& empty = f.AddUnit("Z1", unit_type::kZeroStream);
    empty.zero_stream = MakeUnit<ZeroStream>(ZeroStream{&table, 1});
    int status = 0;
    f.CalculateUnit(0, &status);
    f.CalculateUnit(1, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(table.Row(2)[row::kPressure], 2.5);
    EXPECT_EQ(table.Row(1)[row::kPressure], 0.0);

    // An entry without its object, and a unit without a table, refuse.
    test::CaptureStdout out;
    f.AddUnit("SC2", unit_type::kShortCut);
    EXPECT_THROW(f.CalculateUnit(2, &status), orv::FatalError);
    EXPECT_NE(out.text().find("SC2 of kind 2 has no unit object"), std::string::npos);
    UnitEntry& lost = f.AddUnit("SC3", unit_type::kShortCut);
    lost.short_cut = MakeUnit<ShortCut>();
    EXPECT_THROW(f.CalculateUnit(3, &status), orv::FatalError);
    EXPECT_NE(out.text().find("has no stream table"), std::string::npos);
}

} // namespace
} // namespace orv::flowsheet
