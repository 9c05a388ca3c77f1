// The column example (examples/column/): a stabiliser column whose inside
// comes from its Kolonne.data, run from a working directory holding that
// file, through the process model on both packages. The column's reflux
// converges, its overhead compressor recycles what its curve passes beyond
// the overhead, the column and the plant conserve every component, the run
// report shows the column with its own rows, and the stream export carries
// the column's block of flows.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <cstdio>
#include <string>
#include <vector>

#include "common/cformat.hpp"
#include "common/status_codes.hpp"
#include "example_plants.hpp"
#include "flowsheet/run_report.hpp"
#include "flowsheet/units/column.hpp"
#include "flowsheet/units/recomp_compressor.hpp"
#include "support/temp_dir.hpp"

namespace orv::flowsheet::test {
namespace {

class ColumnExample : public ExamplePlantRun {
protected:
    ColumnExample() {
        std::filesystem::copy_file(ExampleConfiguration("column/Kolonne.data"), dir_.path() / Column::kFileName);
    }
    orv::test::ScopedTempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Packages, ColumnExample, ::testing::Values(Package::kIdealStandIn, Package::kSystemPackage),
                         PackageName);

TEST_P(ColumnExample, ConvergesBalancesAndReportsTheColumn) {
    Run("column/column.cfg");
    EXPECT_EQ(model_.converged, 1);
    EXPECT_TRUE(model_.Shortfalls().empty());
    EXPECT_EQ(echo_.find("FAILED"), std::string::npos);

    const UnitEntry& unit = Plant().Unit(Plant().FindUnit("Stabiliser"));
    ASSERT_EQ(unit.type_code, unit_type::kColumn);
    const Column& column = *unit.column;
    EXPECT_EQ(column.converged, 1);
    EXPECT_LT(column.relative_change, 1e-10);
    // The reflux carries material: the loop inside is a real one.
    EXPECT_GT(column.own.RowTotalFlow(10), 0.1);

    ExpectMassBalances({
        {"Stabiliser", {"Stabiliser-feed", "Strip-gas"}, {"Overhead", "Stabilised-oil"}},
        {"plant", {"Feed"}, {"Inlet-water", "Sales-gas", "Overhead", "Stabilised-oil"}},
    });
    // Stripping takes light ends from the oil: the stabilised oil leaves at
    // the reboiler's temperature and is heavier than the column's feed.
    const Stream feed = Named("Stabiliser-feed"), oil = Named("Stabilised-oil");
    EXPECT_NEAR(oil.temperature, 90.0 + 273.15, 1e-3);
    EXPECT_LT(oil.flows[3] / oil.TotalFlow(), feed.flows[3] / feed.TotalFlow());

    // The overhead compressor inside: the overhead leaves at its set
    // pressure with the flow it came with; at the given speed the curve
    // passes more than that, and its own recycle makes up the difference.
    const Flowsheet& inside = column.sub_flowsheet->Units();
    const UnitEntry& comp = inside.Unit(inside.FindUnit("Overhead-comp"));
    ASSERT_EQ(comp.type_code, unit_type::kCompressor);
    const ReCompCompressor& c = *comp.recomp_compressor;
    EXPECT_EQ(c.status, ReCompStatus::kCalculated);
    const Stream overhead = Named("Overhead");
    EXPECT_NEAR(overhead.pressure, 20.0, 1e-6);
    EXPECT_GT(overhead.temperature, 303.15);
    EXPECT_NEAR(overhead.TotalFlow(), column.own.RowTotalFlow(15), 1e-12 * overhead.TotalFlow());
    EXPECT_GT(c.recycle_flow, 0.0);
    EXPECT_NEAR(c.recycle_flow, c.mass_flow_kgh / 1000.0 - overhead.TotalFlow(), 1e-9);
    EXPECT_NEAR(c.FlowAtHead(c.head), c.volume_flow, 1e-9 * c.volume_flow);
    EXPECT_GT(c.power, 0.0);
    // Its recycle goes back to its suction at its own enthalpy: the
    // overhead, which carries the inlet's flow, takes up the whole work.
    const double h_suction = column.own.Row(15)[row::kEnthalpy];
    EXPECT_NEAR(overhead.TotalFlow() * (overhead.enthalpy - h_suction) / 3.6, c.power, 5e-3 * c.power);

    std::ostringstream report;
    WriteRunReport(model_, report, ReportTarget::kReportFile);
    const std::string text = report.str();
    const std::size_t at = text.find("KOLONNE Stabiliser   \n\nKonvergert \n");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("Strømmer \n", at), std::string::npos);

    // The export: the process block, then the column's block of its own
    // streams with their component flows.
    int blocks = 0;
    std::vector<int> info(5 * 20);
    std::vector<NameField> names(20);
    std::vector<double> numbers(3 * 20);
    std::vector<int> flags(20000);
    std::vector<double> values(20000);
    model_.GetStreamTables(blocks, info, names, numbers, flags, values);
    ASSERT_EQ(blocks, 2);
    EXPECT_EQ(std::string(names[1].data()), "Stabiliser");
    const int N = blocks;
    const int offset = info[0 * N + 1], rows = info[1 * N + 1];
    EXPECT_EQ(rows, column.own.Count());
    EXPECT_EQ(info[3 * N + 1], 1);  // converged
    EXPECT_EQ(info[4 * N + 1], column.passes);
    // Column 5 + i of a flow block holds the flow of component i; row 3
    // (from 0) is the column's outlet 2, the stabilised oil.
    const auto cell = [&](int r, int c) { return values[static_cast<std::size_t>(offset + c * rows + r)]; };
    double total = 0.0;
    for (int i = 0; i < kComponentCount; ++i) total += cell(Column::kOutlet2 - 1, 5 + i);
    EXPECT_NEAR(total, oil.TotalFlow(), 1e-12 * oil.TotalFlow());
}

// A column whose own loop stops at its pass limit keeps its warning in its
// report ("Ikke konvergert") and names itself as what keeps the run from its
// answer, as the recycle loop does.
TEST_P(ColumnExample, AnUnconvergedColumnLoopIsNamed) {
    Run("column/column.cfg");
    Column& column = *Plant().Unit(Plant().FindUnit("Stabiliser")).column;
    column.iteration_limit = 2;
    column.tolerance = 0.0;  // no change is below it
    int status = 0;
    model_.CalculateFromLoop(pass_mode::kRigorous, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(column.converged, 0);
    const std::vector<Shortfall> shortfalls = model_.Shortfalls();
    ASSERT_FALSE(shortfalls.empty());
    EXPECT_EQ(shortfalls.back().code, status::kLoopNotConverged);
    // Named as the plant's loop is: its tear stream, the change, the
    // quantity that moved most, the passes and the tolerance.
    EXPECT_TRUE(std::regex_match(shortfalls.back().text,
                                 std::regex("the column Stabiliser did not converge: its tear stream " +
                                            std::to_string(column.tear_stream) +
                                            ", last change [-+.e0-9]+ in its [a-z 0-9]+ after 2 passes "
                                            "\\(tolerance 0\\)")))
        << shortfalls.back().text;
    std::ostringstream report;
    column.Print("Stabiliser", report);
    EXPECT_NE(report.str().find("Ikke konvergert"), std::string::npos);
}

// A column file without a loop of its own (one flash, no recycle, no
// SetModelIteration) makes one pass, tests nothing, says so in its report,
// and is no shortfall. What a unit inside finds wrong is the column's,
// named with it: the overhead compressor set below its suction pressure.
TEST_P(ColumnExample, AOneFlashColumnAndAFaultInsideAColumn) {
    std::ofstream(dir_.path() / Column::kFileName, std::ios::trunc) << "SetMixer(Feed-mix,1,2,5)\n"
                                                                        "SetCooler(Reboiler,5,6)\n"
                                                                        "SetCoolerControl(90)\n"
                                                                        "SetSeparator(Flash-drum,6,3,7,8)\n"
                                                                        "SetMixer(Bottoms-mix,7,8,4)\n";
    Run("column/column.cfg");
    const Column& column = *Plant().Unit(Plant().FindUnit("Stabiliser")).column;
    EXPECT_EQ(column.converged, -1);
    EXPECT_EQ(column.passes, 1);
    EXPECT_TRUE(model_.Shortfalls().empty()) << model_.Shortfalls().front().text;
    std::ostringstream report;
    model_.SetReport(1, &report, 17);
    model_.PrintReportFile();
    EXPECT_NE(report.str().find("KOLONNE Stabiliser   \n\nIngen sløyfe \n"), std::string::npos) << report.str();

    std::ifstream example(ExampleConfiguration("column/Kolonne.data"));
    std::ofstream file(dir_.path() / Column::kFileName, std::ios::trunc);
    for (std::string line; std::getline(example, line);) {
        file << (line == "SetCompPressureControl(20)" ? "SetCompPressureControl(5)" : line) << "\n";
    }
    file.close();
    Run("column/column.cfg");
    const std::vector<Shortfall> shortfalls = model_.Shortfalls();
    ASSERT_FALSE(shortfalls.empty());
    EXPECT_EQ(shortfalls.front().code, status::kImpossibleOperation);
    EXPECT_TRUE(shortfalls.front().text.starts_with(
        "in column Stabiliser: Column compressor Overhead-comp lowers the pressure: inlet 8 bar, outlet 5 bar"))
        << shortfalls.front().text;
}

// The column example fed 1 t/h: its overhead compressor at its set 10000
// rpm gets some 0.08 t/h where its curve passes about 13 t/h; the recycle
// from its outlet heats its suction, the hotter suction needs more head, the
// curve passes nothing, and round again, so its own iteration never settles
// (its overhead once read 3221.8 C at code 0). The run names the compressor,
// its speed, its inlet and the speed at which its curve passes the inlet,
// and the compressor passes its inlet on without power; at the speed named
// the column runs to its answer. (The ideal stand-in's column at 1 t/h meets
// a failing flash first.)
class ColumnExampleOnSystemPackage : public ColumnExample {
protected:
    // The column example fed `feed` ton/h, both let-downs to `let_down`
    // bar, the line `from` of its column file written as `to`.
    void RunWith(const std::string& feed, const std::string& from, const std::string& to,
                 const std::string& let_down = "8") {
        std::ifstream example(ExampleConfiguration("column/Kolonne.data"));
        std::ofstream file(dir_.path() / Column::kFileName, std::ios::trunc);
        for (std::string line; std::getline(example, line);) file << (line == from ? to : line) << "\n";
        file.close();
        configuration::ConfigurationLines lines;
        std::ifstream in(ExampleConfiguration("column/column.cfg"));
        for (std::string line; std::getline(in, line);) {
            if (line == "SetFeedFlowControl(WEIGHT,100)") line = "SetFeedFlowControl(WEIGHT," + feed + ")";
            if (line == "SetValveControl(8)") line = "SetValveControl(" + let_down + ")";
            ASSERT_TRUE(lines.Append(line));
        }
        RunLines(lines);
    }
};

INSTANTIATE_TEST_SUITE_P(Packages, ColumnExampleOnSystemPackage, ::testing::Values(Package::kSystemPackage),
                         PackageName);

TEST_P(ColumnExampleOnSystemPackage, AColumnCompressorThatFindsNoOperatingPointNamesTheSpeedToSet) {
    const auto run_with_speed = [&](const std::string& speed) {
        RunWith("1", "SetCompSpeedControl(10000)", "SetCompSpeedControl(" + speed + ")");
    };
    run_with_speed("10000");
    const Column& column = *Plant().Unit(Plant().FindUnit("Stabiliser")).column;
    const Flowsheet& inside = column.sub_flowsheet->Units();
    const ReCompCompressor& c = *inside.Unit(inside.FindUnit("Overhead-comp")).recomp_compressor;
    const std::vector<Shortfall> shortfalls = model_.Shortfalls();
    ASSERT_EQ(shortfalls.size(), 1u);
    EXPECT_EQ(shortfalls[0].code, status::kLoopNotConverged);
    const std::string& text = shortfalls[0].text;
    const std::string inlet = CFormat("%.6g ton/h", column.own.RowTotalFlow(15));
    EXPECT_TRUE(text.starts_with("in column Stabiliser: Column compressor Overhead-comp at 10000 rpm finds no "
                                 "operating point for its inlet of " +
                                 inlet + ": in its last 10 of 50 passes its curve passed "))
        << text;
    EXPECT_NE(text.find("at the heads its outlet pressure 20 bar needs from 8 bar, as the recycle from its outlet "
                        "took its suction between "),
              std::string::npos)
        << text;
    const std::string set = "set SetCompSpeedControl in the column file to ";
    const std::size_t at = text.find(set);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(" rpm, at which its curve passes its inlet without recycle, or feed it more gas"))
        << text;
    // Judged at its 50th pass by what it does: it swings.
    EXPECT_NE(text.find("(last change "), std::string::npos) << text;
    EXPECT_NE(text.find(" K): its passes swing without settling: its largest change in its last 10 passes, "),
              std::string::npos)
        << text;
    EXPECT_EQ(c.iterations, 50);
    EXPECT_EQ(c.status, ReCompStatus::kUnsettled);
    EXPECT_EQ(c.power, 0.0);
    // The overhead is the compressor's inlet, passed on.
    const Stream overhead = Named("Overhead");
    EXPECT_EQ(overhead.pressure, 8.0);
    EXPECT_NEAR(overhead.temperature, column.own.Row(15)[row::kTemperature], 1e-9);
    EXPECT_NEAR(overhead.TotalFlow(), column.own.RowTotalFlow(15), 1e-12);

    const std::string speed = text.substr(at + set.size(), text.find(" rpm", at) - at - set.size());
    run_with_speed(speed);
    for (const Shortfall& s : model_.Shortfalls()) ADD_FAILURE() << "at " << speed << " rpm: " << s.text;
    const Column& again = *Plant().Unit(Plant().FindUnit("Stabiliser")).column;
    const Flowsheet& within = again.sub_flowsheet->Units();
    EXPECT_EQ(within.Unit(within.FindUnit("Overhead-comp")).recomp_compressor->status, ReCompStatus::kCalculated);
    EXPECT_NEAR(Named("Overhead").pressure, 20.0, 1e-9);
    EXPECT_LT(Named("Overhead").temperature, 200.0 + 273.15);
}

// Both let-downs to 18.2857 bar: the compressor lifts the overhead from
// there to 20 bar. At its 50th pass its discharge temperature still moved
// by 0.00175 K, above the 1e-4 K it settles at, and it was refused as
// finding no operating point (-912); its changes contract pass by pass, and
// it settles some passes later, the run ending with every balance closed.
TEST_P(ColumnExampleOnSystemPackage, AColumnCompressorWhoseIterationContractsGoesOnUntilItSettles) {
    RunWith("100", "SetCompSpeedControl(10000)", "SetCompSpeedControl(10000)", "18.2857");
    EXPECT_TRUE(model_.Shortfalls().empty()) << model_.Shortfalls().front().text;
    const Column& column = *Plant().Unit(Plant().FindUnit("Stabiliser")).column;
    EXPECT_EQ(column.converged, 1);
    const Flowsheet& inside = column.sub_flowsheet->Units();
    const ReCompCompressor& c = *inside.Unit(inside.FindUnit("Overhead-comp")).recomp_compressor;
    EXPECT_EQ(c.status, ReCompStatus::kCalculated);
    EXPECT_EQ(c.course, IterationCourse::kSettled);
    EXPECT_LE(c.change, 1e-4);
    EXPECT_GT(c.iterations, 50);
    EXPECT_LT(c.iterations, ReCompCompressor::kPassBudget);
    // On its curve, lifting the overhead to its set pressure with power.
    EXPECT_NEAR(c.FlowAtHead(c.head), c.volume_flow, 1e-9 * c.volume_flow);
    EXPECT_NEAR(Named("Overhead").pressure, 20.0, 1e-9);
    EXPECT_GT(c.power, 0.0);
    ExpectMassBalances({{"Stabiliser", {"Stabiliser-feed", "Strip-gas"}, {"Overhead", "Stabilised-oil"}}});
}

// Both let-downs to 40 bar, the compressor set to 20: it would lower the
// pressure, and that is all the run says of it, first (it once ended -918
// naming an outlet at -273.15 C, the true cause second). It seeks no outlet
// and passes its inlet on without power.
TEST_P(ColumnExampleOnSystemPackage, AColumnCompressorSetBelowItsInletSaysSoFirst) {
    RunWith("100", "SetCompSpeedControl(10000)", "SetCompSpeedControl(10000)", "40");
    const std::vector<Shortfall> shortfalls = model_.Shortfalls();
    ASSERT_FALSE(shortfalls.empty());
    EXPECT_EQ(shortfalls[0].code, status::kImpossibleOperation);
    EXPECT_EQ(shortfalls[0].text,
              "in column Stabiliser: Column compressor Overhead-comp lowers the pressure: inlet 40 bar, outlet 20 "
              "bar; it only raises it: give SetCompPressureControl in the column file an outlet pressure at or above "
              "the inlet's");
    for (const Shortfall& s : shortfalls) EXPECT_NE(s.code, status::kOutsideEosRange) << s.text;
    const Column& column = *Plant().Unit(Plant().FindUnit("Stabiliser")).column;
    const Flowsheet& inside = column.sub_flowsheet->Units();
    const ReCompCompressor& c = *inside.Unit(inside.FindUnit("Overhead-comp")).recomp_compressor;
    EXPECT_EQ(c.status, ReCompStatus::kLowersPressure);
    EXPECT_EQ(c.iterations, 0);
    EXPECT_EQ(c.power, 0.0);
    EXPECT_EQ(Named("Overhead").pressure, 40.0);
    EXPECT_NEAR(Named("Overhead").TotalFlow(), column.own.RowTotalFlow(15), 1e-12);
}

// Fed 0.2 t/h at 8900 rpm, the compressor's iteration settles where its
// recycle, taken back uncooled, has heated its suction until its outlet
// is at 1691 C, beyond the 1500 K the equation of state holds; given 90 %
// recycle in place of a speed at 100 t/h, its iteration never settles (its
// last pass, at 478 C, stood as the overhead). Each ended 0; each is named
// now, and the compressor passes its inlet on without power.
TEST_P(ColumnExampleOnSystemPackage, AColumnCompressorWhoseRecycleRunsAwayIsNamed) {
    const struct {
        const char* feed;
        const char* control;
        int code;
        const char* named;
        ReCompStatus status;
    } cases[] = {
        {"0.2", "SetCompSpeedControl(8900)", status::kOutsideEosRange,
         "in column Stabiliser: Column compressor Overhead-comp at 8900 rpm: its outlet lies far outside the "
         "equation of state's range (up to 1000 bar, -223.15 C to 1226.85 C): the last state inside it on its path "
         "is ",
         ReCompStatus::kOutsideEosRange},
        {"100", "SetCompRecycleControl(0.9)", status::kLoopNotConverged,
         "in column Stabiliser: Column compressor Overhead-comp with its recycle at 90 % of its flow finds no "
         "operating point for its inlet of ",
         ReCompStatus::kUnsettled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        RunWith(c.feed, "SetCompSpeedControl(10000)", c.control);
        const std::vector<Shortfall> shortfalls = model_.Shortfalls();
        ASSERT_FALSE(shortfalls.empty());
        EXPECT_EQ(shortfalls[0].code, c.code);
        const std::string& text = shortfalls[0].text;
        EXPECT_TRUE(text.starts_with(c.named)) << text;
        if (c.code == status::kOutsideEosRange) {
            // Its outlet pressure at the range's upper temperature: where
            // the recycle's heat takes the outlet out of it.
            double P = 0.0, T_C = 0.0;
            ASSERT_EQ(std::sscanf(text.c_str() + std::string(c.named).size(), "%lf bar, %lf C", &P, &T_C), 2) << text;
            EXPECT_EQ(P, 20.0) << text;
            EXPECT_EQ(T_C, 1500.0 - 273.15) << text;
        }
        const Column& column = *Plant().Unit(Plant().FindUnit("Stabiliser")).column;
        const Flowsheet& inside = column.sub_flowsheet->Units();
        const ReCompCompressor& k = *inside.Unit(inside.FindUnit("Overhead-comp")).recomp_compressor;
        EXPECT_EQ(k.status, c.status);
        EXPECT_EQ(k.power, 0.0);
        const Stream overhead = Named("Overhead");
        EXPECT_EQ(overhead.pressure, 8.0);
        EXPECT_NEAR(overhead.TotalFlow(), column.own.RowTotalFlow(15), 1e-12);
    }
}

} // namespace
} // namespace orv::flowsheet::test
