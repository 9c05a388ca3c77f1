// Column: a sub-flowsheet read from Kolonne.data in the working directory,
// calculated on the column's own stream table. The recycle inside converges
// and the column conserves every component; the loop rules: one pass in pass
// mode 3 with both outlets stored, a first pass already converged, the
// response-surface tolerance, kinds 17 and 43 never calculated inside, one
// pass without a loop of its own, and findings judged at the last pass.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "configuration/column_dialect.hpp"
#include "flowsheet/units/column.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "plant_units.hpp"
#include "support/capture_stdout.hpp"
#include "support/temp_dir.hpp"

namespace orv::flowsheet::test {
namespace {

// Outer stream numbers of the column's inlets and outlets.
constexpr int kIn1 = 21, kIn2 = 22, kOut1 = 23, kOut2 = 24;

// A stabiliser-like inside: both inlets and a vapour recycle mixed, heated
// by a cooler-class unit, separated; 30 % of the vapour goes back, the rest
// is outlet 3, liquid and water together outlet 4. The recycle (stream 9)
// is the tear stream.
constexpr const char* kRecycleColumn =
    "SetMixer(Feed-mix,1,2,5)\n"
    "SetMixer(Recycle-mix,5,9,6)\n"
    "SetCooler(Heater,6,7)\n"
    "SetCoolerControl(60)\n"
    "SetSeparator(Drum,7,8,11,12)\n"
    "SetSplitter(Reflux,8,9,3)\n"
    "SetSplitterControl(ALFA,0.3)\n"
    "SetMixer(Bottoms,11,12,4)\n"
    "SetModelIteration(200,1e-12,9)\n";

// Only short-cuts: the outlets are the inlets, the tear stream is outlet 3.
constexpr const char* kShortCutColumn =
    "SetShortCut(A,1,3)\n"
    "SetShortCut(B,2,4)\n"
    "SetModelIteration(10,1e-6,3)\n";

class ColumnUnit : public PlantUnits {
protected:
    // Writes the column file and reads the column from it.
    void Make(const char* file) {
        std::ofstream(Column::kFileName) << file;
        orv::test::CaptureStdout out;
        const auto read = [](ColumnFlowsheet& sub_flowsheet, const std::string& path) {
            return configuration::ReadColumnConfiguration(sub_flowsheet, path);
        };
        ASSERT_EQ(column_->Read(read), 1) << out.text();
        column_->outer = &table_;
        column_->inlet1 = kIn1;
        column_->inlet2 = kIn2;
        column_->outlet1 = kOut1;
        column_->outlet2 = kOut2;
        Put(Flashed(30.0, 300.0, 100.0), kIn1);
        Put(Flashed(30.0, 330.0, 20.0), kIn2);
    }

    void Calc(int mode) {
        table_.SetPassMode(mode);
        orv::test::CaptureStdout out;
        column_->Calc();
    }

    Stream OwnRow(int n) {
        Stream s;
        s.Load(column_->own, n);
        return s;
    }

    orv::test::ScopedTempDir dir_;
    std::unique_ptr<Column> column_ = std::make_unique<Column>();
};

TEST_F(ColumnUnit, InternalRecycleConvergesAndTheColumnConservesEveryComponent) {
    Make(kRecycleColumn);
    Calc(pass_mode::kRigorous);
    EXPECT_EQ(column_->converged, 1);
    EXPECT_GT(column_->passes, 2);
    EXPECT_LT(column_->relative_change, 1e-12);
    ComponentFlows in{}, out{};
    for (int i = 0; i < kComponentCount; ++i) {
        in[i] = Row(kIn1).flows[i] + Row(kIn2).flows[i];
        out[i] = Row(kOut1).flows[i] + Row(kOut2).flows[i];
    }
    ExpectFlowsNear(out, in, 1e-9, "outlets 3 + 4 against inlets 1 + 2");
    // The recycle carries 30 % (in single precision) of the drum's vapour;
    // the outlets are the column's own streams 3 and 4.
    const double vapour = column_->own.RowTotalFlow(8);
    EXPECT_NEAR(column_->own.RowTotalFlow(9), static_cast<double>(0.3f) * vapour, 1e-9 * vapour);
    EXPECT_GT(column_->own.RowTotalFlow(9), 0.0);
    for (int k = 0; k < row::kSize; ++k) {
        EXPECT_EQ(table_.Row(kOut1)[k], column_->own.Row(Column::kOutlet1)[k]);
        EXPECT_EQ(table_.Row(kOut2)[k], column_->own.Row(Column::kOutlet2)[k]);
    }

    // The next calculation starts from the converged inside: its first pass
    // already lies below the tolerance and ends the loop converged.
    Calc(pass_mode::kRigorous);
    EXPECT_EQ(column_->converged, 1);
    EXPECT_EQ(column_->passes, 1);
}

TEST_F(ColumnUnit, RefitPassMakesOnePassAndStillStoresBothOutlets) {
    Make(kRecycleColumn);
    Calc(pass_mode::kRigorous);
    Put(Flashed(5.0, 280.0, 1.0), kOut1);
    Put(Flashed(5.0, 280.0, 1.0), kOut2);
    // A tolerance no change meets: only the refit pass mode ends the loop.
    column_->tolerance = -1.0;
    Calc(pass_mode::kRefit);
    EXPECT_EQ(column_->passes, 1);
    EXPECT_EQ(column_->converged, 0);
    for (int k = 0; k < row::kSize; ++k) {
        EXPECT_EQ(table_.Row(kOut1)[k], column_->own.Row(Column::kOutlet1)[k]);
        EXPECT_EQ(table_.Row(kOut2)[k], column_->own.Row(Column::kOutlet2)[k]);
    }
    EXPECT_NEAR(Row(kOut1).TotalFlow() + Row(kOut2).TotalFlow(), 120.0, 1e-6);
}

TEST_F(ColumnUnit, ResponseSurfacePassUsesItsOwnTolerance) {
    // A tolerance that anything meets: the first pass ends the loop, except
    // in pass mode 2, where the loop works to 1e-15 and needs a second pass
    // to see its tear stream unchanged.
    const struct {
        int mode;
        int passes;
    } cases[] = {{pass_mode::kRigorous, 1}, {pass_mode::kResponseSurface, 2}};
    for (const auto& c : cases) {
        column_ = std::make_unique<Column>();
        Make(kShortCutColumn);
        column_->tolerance = 1e30;
        Calc(c.mode);
        EXPECT_EQ(column_->converged, 1) << "pass mode " << c.mode;
        EXPECT_EQ(column_->passes, c.passes) << "pass mode " << c.mode;
        EXPECT_EQ(Row(kOut1).TotalFlow(), Row(kIn1).TotalFlow());
        EXPECT_EQ(Row(kOut2).TotalFlow(), Row(kIn2).TotalFlow());
    }
}

TEST_F(ColumnUnit, ColumnsAndTrainsInsideAColumnAreNeverCalculated) {
    Make(kShortCutColumn);
    // Entries without unit objects: calculating either would refuse the
    // unit for its missing object.
    column_->sub_flowsheet->Units().AddUnit("Inner-column", unit_type::kColumn);
    column_->sub_flowsheet->Units().AddUnit("Inner-train", unit_type::kReCompTrain);
    EXPECT_NO_THROW(Calc(pass_mode::kRigorous));
    EXPECT_EQ(column_->converged, 1);
    // Other kinds are calculated: the same entry of a valve is refused.
    column_->sub_flowsheet->Units().AddUnit("Bare-valve", unit_type::kValve);
    EXPECT_THROW(Calc(pass_mode::kRigorous), orv::FatalError);
}

// What the units inside find wrong with their results is judged at the
// column's last pass. The valve reads the tear stream, whose last state
// comes from the column's previous calculation: at 10 bar the valve raises
// it to 20 in every pass; at 30 bar it does so only in the first pass,
// before the tear stream has taken the new inlet.
TEST_F(ColumnUnit, FindingsInsideAreJudgedAtTheLastPass) {
    Make("SetValve(V,9,10)\n"
         "SetValveControl(20)\n"
         "SetShortCut(S,1,9)\n"
         "SetShortCut(A,10,3)\n"
         "SetShortCut(B,2,4)\n"
         "SetModelIteration(10,1e-12,9)\n");
    const auto findings = [this](double P_bar) {
        Put(Flashed(P_bar, 300.0, 100.0), kIn1);
        const std::size_t mark = FindingsMark();
        Calc(pass_mode::kRigorous);
        EXPECT_EQ(column_->converged, 1);
        return TakeFindingsSince(mark);
    };
    const std::vector<UnitFinding> at_10 = findings(10.0);
    ASSERT_EQ(at_10.size(), 1u);
    EXPECT_EQ(at_10[0].code, status::kImpossibleOperation);
    EXPECT_TRUE(at_10[0].text.starts_with("Valve V raises the pressure: inlet 10 bar, outlet 20 bar")) << at_10[0].text;
    EXPECT_TRUE(findings(30.0).empty());
    EXPECT_EQ(column_->passes, 2);
}

// A cooler that sets no enthalpy (NOT_ENTALPHI) leaves its outlet at its
// pressure and temperature: the valve after it inside the column has it
// flashed there first, as in the plant, and lets down the cooled stream.
// Once it took the enthalpy the stream had before the cooler, undoing the
// cooling inside the column.
TEST_F(ColumnUnit, AnInletLeftUnflashedIsFlashedBeforeAUnitTakesIt) {
    Make("SetCooler(Chill,1,5)\n"
         "SetCoolerControl(-20)\n"
         "SetCoolerMode(NOT_ENTALPHI)\n"
         "SetValve(V,5,6)\n"
         "SetValveControl(20)\n"
         "SetShortCut(A,6,3)\n"
         "SetShortCut(B,2,4)\n");
    Calc(pass_mode::kRigorous);
    const Stream chilled = OwnRow(5);
    ASSERT_EQ(chilled.enthalpy_known, 1);
    EXPECT_NEAR(chilled.temperature, 253.15, 1e-4);
    EXPECT_LT(chilled.enthalpy, Row(kIn1).enthalpy - 1.0);
    EXPECT_NEAR(OwnRow(6).enthalpy, chilled.enthalpy, 1e-9 * std::abs(chilled.enthalpy) + 1e-9);
    EXPECT_EQ(Row(kOut1).pressure, 20.0);
    EXPECT_LT(Row(kOut1).temperature, Row(kIn1).temperature);
}

// A file without SetModelIteration has no loop of its own: one pass, no
// test, and the report says so.
TEST_F(ColumnUnit, WithoutItsOwnLoopTheColumnMakesOnePass) {
    Make("SetShortCut(A,1,3)\n"
         "SetShortCut(B,2,4)\n");
    column_->iteration_limit = 10;
    Calc(pass_mode::kRigorous);
    EXPECT_EQ(column_->passes, 1);
    EXPECT_EQ(column_->converged, -1);
    EXPECT_EQ(Row(kOut1).TotalFlow(), Row(kIn1).TotalFlow());
    std::ostringstream report;
    column_->Print("K-1", report);
    EXPECT_NE(report.str().find("Ingen sløyfe \ni,eps =          1    0.0e+00"), std::string::npos) << report.str();
}

TEST_F(ColumnUnit, ReportShowsConvergenceAndTheOwnRows) {
    Make(kRecycleColumn);
    Calc(pass_mode::kRigorous);
    std::ostringstream report;
    column_->Print("K-100", report);
    const std::string text = report.str();
    EXPECT_EQ(text.find("\n\nKOLONNE K-100        \n\nKonvergert \ni,eps = "), 0u) << text;
    EXPECT_NE(text.find("Strømmer \n     Strøm    Fase    P (bar)     T (K)    H(kJ/kg)  Flow (ton/h) \n"),
              std::string::npos);
    // One line per own row.
    const std::size_t rows_start = text.find("Flow (ton/h) \n") + 14;
    int lines = 0;
    for (std::size_t i = rows_start; i < text.size(); ++i) lines += text[i] == '\n' ? 1 : 0;
    EXPECT_EQ(lines, column_->own.Count());
    EXPECT_EQ(column_->own.Count(), 12);
}

} // namespace
} // namespace orv::flowsheet::test
