// Feed unit: flow scaling by basis, the kmol/h conversion made afresh at
// every calculation, the empty feed, what each pass mode stores, and the
// causes it names at the plant's source. The rows of a feed-stream file made
// into whole states as a feed's is.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/status_codes.hpp"
#include "flowsheet/units/feed.hpp"
#include "flowsheet/units/feed_streams.hpp"
#include "flowsheet/test_units.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "plant_units.hpp"
#include "properties/package_backend.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet::test {
namespace {

class FeedUnit : public PlantUnits {
protected:
    FeedUnit() {
        feed_.table = &table_;
        feed_.outlet = 7;
        Stream& r = feed_.record;
        r.phase_known = 1;
        r.phase = kVapor;
        r.pressure_known = 1;
        r.pressure = 20.0;
        r.temperature_known = 1;
        r.temperature = 300.0;
        // Methane, ethane and propane, 4 t/h in all.
        r.flows[3] = 2.0;
        r.flows[4] = 1.5;
        r.flows[5] = 0.5;
    }
    Feed feed_;
};

TEST_F(FeedUnit, WeightFlowScalesTheConfiguredProportions) {
    feed_.flow_switch = 1;
    feed_.flow = 100.0;
    feed_.Calc();
    const Stream out = Row(7);
    EXPECT_NEAR(out.TotalFlow(), 100.0, 1e-12);
    EXPECT_NEAR(out.flows[3], 50.0, 1e-12);
    EXPECT_NEAR(out.flows[4], 37.5, 1e-12);
    EXPECT_NEAR(out.flows[5], 12.5, 1e-12);
    // Flashed at the configured pressure and temperature.
    EXPECT_EQ(out.pressure, 20.0);
    EXPECT_NEAR(out.temperature, 300.0, 1e-9);
    EXPECT_EQ(out.enthalpy_known, 1);
    EXPECT_EQ(out.phase_known, 1);
    EXPECT_NEAR(out.enthalpy, EnthalpyAt(out, 20.0, 300.0), 1e-9);
    // The configured record keeps its own flows.
    EXPECT_EQ(feed_.record.TotalFlow(), 4.0);
    EXPECT_EQ(feed_.flow_tonh, 100.0);
}

TEST_F(FeedUnit, MolFlowIsConvertedAfreshAtEveryCalculation) {
    feed_.flow_switch = 1;
    feed_.flow_basis = flow_basis::kMol;
    feed_.flow = 100.0;  // kmol/h
    feed_.free_code = free_code::kFeedFlow;
    feed_.free_basis = flow_basis::kMol;
    feed_.lower_bound = 50.0;
    feed_.upper_bound = 200.0;
    feed_.typical_value = 100.0;

    const PropertyPackage pp;
    for (int pass = 0; pass < 3; ++pass) {  // a section recalculated must not convert again
        feed_.Calc();
        double kmolh = 0.0;
        pp.GetMoleFlow(Row(7), &kmolh);
        EXPECT_NEAR(kmolh, 100.0, 1e-9) << pass;
        EXPECT_EQ(feed_.flow, 100.0) << pass;
        EXPECT_EQ(feed_.lower_bound, 50.0) << pass;
        const double ratio = Row(7).TotalFlow() / 100.0;  // ton/h per kmol/h
        EXPECT_NEAR(feed_.flow_tonh, 100.0 * ratio, 1e-9) << pass;
        EXPECT_NEAR(feed_.lower_bound_tonh, 50.0 * ratio, 1e-9) << pass;
        EXPECT_NEAR(feed_.upper_bound_tonh, 200.0 * ratio, 1e-9) << pass;
        EXPECT_EQ(feed_.typical_value, 100.0) << pass;
    }
}

TEST_F(FeedUnit, WithoutFlowStatementTheConfiguredFlowsStand) {
    feed_.Calc();
    EXPECT_NEAR(Row(7).TotalFlow(), 4.0, 1e-12);
    EXPECT_NEAR(Row(7).flows[4], 1.5, 1e-12);
}

TEST_F(FeedUnit, WhatEachPassModeStores) {
    const struct {
        const char* what;
        int pass_mode;
        double flow;
        bool stored;      // the outlet row is written
        bool empty;       // ... as an empty stream
        int temperature_known;
    } cases[] = {
        {"no flow, rigorous", pass_mode::kRigorous, 0.0, true, true, 0},
        {"no flow, refit", pass_mode::kRefit, 0.0, true, true, 0},
        {"flow 1e-10 counts as none", pass_mode::kRefit, 1e-10, true, true, 0},
        {"flow, refit", pass_mode::kRefit, 10.0, false, false, 0},
        {"flow, response surface", pass_mode::kResponseSurface, 10.0, true, false, 1},
        {"flow, reduced model: unflashed", pass_mode::kReducedModel, 10.0, true, false, 1},
    };
    for (const auto& c : cases) {
        // A marker row that shows whether the outlet was written.
        Stream marker;
        marker.pressure = -1.0;
        Put(marker, 7);
        table_.SetPassMode(c.pass_mode);
        feed_.flow_switch = 1;
        feed_.flow = c.flow;
        feed_.Calc();
        const Stream out = Row(7);
        if (!c.stored) {
            EXPECT_EQ(out.pressure, -1.0) << c.what;
            continue;
        }
        EXPECT_NE(out.pressure, -1.0) << c.what;
        if (c.empty) {
            EXPECT_EQ(out.TotalFlow(), 0.0) << c.what;
            EXPECT_EQ(out.pressure_known, 0) << c.what;
        } else {
            EXPECT_NEAR(out.TotalFlow(), c.flow, 1e-12) << c.what;
            EXPECT_EQ(out.pressure, 20.0) << c.what;
            EXPECT_EQ(out.temperature_known, c.temperature_known) << c.what;
        }
    }
}

// A feed that gives its enthalpy alone (its temperature marked unknown, as
// SetFeedStateControl(1,0,1,20,0,0,1,H) leaves it, at 0 C) is flashed at its
// pressure and that enthalpy, as a feed-stream row giving the same state
// is: both carry the enthalpy given and the temperature that has it. The
// feed once left at the 0 C nobody gave it, with that temperature's
// enthalpy.
TEST_F(FeedUnit, AFeedGivenByItsEnthalpyAloneIsFlashedAtIt) {
    const double h_350K = EnthalpyAt(feed_.record, 20.0, 350.0);
    ASSERT_GT(std::fabs(h_350K - EnthalpyAt(feed_.record, 20.0, 273.15)), 10.0);
    feed_.record.temperature_known = 0;
    feed_.record.temperature = 273.15;
    feed_.record.enthalpy_known = 1;
    feed_.record.enthalpy = h_350K;
    feed_.Calc();
    const Stream out = Row(7);
    EXPECT_NEAR(out.TotalFlow(), 4.0, 1e-12);
    EXPECT_EQ(out.temperature_known, 1);
    EXPECT_NEAR(out.temperature, 350.0, 1e-6);
    EXPECT_NEAR(out.enthalpy, h_350K, 1e-9 * std::fabs(h_350K));

    FeedStreams rows;
    rows.table = &table_;
    rows.file_name = "f.dat";
    rows.first = 8;
    rows.count = 1;
    Put(feed_.record, 8);
    rows.CompleteStates(table_, 1.0);
    EXPECT_NEAR(Row(8).temperature, out.temperature, 1e-9);
    EXPECT_NEAR(Row(8).enthalpy, out.enthalpy, 1e-9 * std::fabs(h_350K));
}

// What is wrong at the plant's source is named by the feed: no material
// (an all-zero composition, a zero flow), and a state far outside the
// equation of state's range, with the pressure in bar that a value given in
// Pa or kPa would be. A feed inside the range with material names nothing.
TEST_F(FeedUnit, NamesTheCausesAtThePlantsSource) {
    const struct {
        const char* what;
        double P_bar, T_K, flow;
        bool no_composition;
        std::vector<std::pair<int, std::string>> found;
    } cases[] = {
        {"inside the range", 1000.0, 300.0, 100.0, false, {}},
        {"zero flow", 20.0, 300.0, 0.0, false,
         {{status::kNoMaterial, "Feed Well gives no material: its flow is 0 ton/h (SetFeedFlowControl)"}}},
        {"all-zero composition", 20.0, 300.0, 100.0, true,
         {{status::kNoMaterial, "Feed Well gives no material: its composition is all zero (SetFeedCompControl)"}}},
        {"kPa given for bar", 3000.0, 300.0, 100.0, false,
         {{status::kOutsideEosRange,
           "Feed Well: pressure 3000 bar lies far outside the equation of state's range (up to 1000 bar): given in "
           "kPa it would be 30 bar; SetFeedStateControl takes bar"}}},
        {"Pa given for bar", 3e6, 300.0, 100.0, false,
         {{status::kOutsideEosRange,
           "Feed Well: pressure 3e+06 bar lies far outside the equation of state's range (up to 1000 bar): given in "
           "Pa it would be 30 bar; SetFeedStateControl takes bar"}}},
        {"neither", 5e9, 300.0, 100.0, false,
         {{status::kOutsideEosRange,
           "Feed Well: pressure 5e+09 bar lies far outside the equation of state's range (up to 1000 bar); "
           "SetFeedStateControl takes bar"}}},
        {"too hot", 20.0, 4273.15, 100.0, false,
         {{status::kOutsideEosRange,
           "Feed Well: temperature 4000 C lies far outside the equation of state's range (-223.15 C to 1226.85 C); "
           "SetFeedStateControl takes degrees C"}}},
        {"too cold", 20.0, 40.0, 100.0, false,
         {{status::kOutsideEosRange, "Feed Well: temperature -233.15 C lies far outside"}}},
    };
    for (const auto& c : cases) {
        Feed feed = feed_;
        feed.name = "Well";
        feed.record.pressure = c.P_bar;
        feed.record.temperature = c.T_K;
        if (c.no_composition) feed.record.flows.fill(0.0);
        feed.flow_switch = 1;
        feed.flow = c.flow;
        const std::size_t mark = FindingsMark();
        feed.Calc();
        const std::vector<UnitFinding> found = TakeFindingsSince(mark);
        ASSERT_EQ(found.size(), c.found.size()) << c.what;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].code, c.found[i].first) << c.what;
            EXPECT_TRUE(found[i].text.starts_with(c.found[i].second)) << c.what << ": " << found[i].text;
        }
    }
}

// A feed-stream row that gives its temperature or its enthalpy is flashed at
// its pressure and that one, so the plant downstream has the whole state; a
// row that gives both, and both agree, stands as read. A row outside the equation of state's
// range is named and left empty, and a file whose rows carry nothing is
// named as giving no material.
TEST_F(FeedUnit, FeedStreamRowsAreCompletedAsAFeedIs) {
    const Stream gas = plant_stream(30.0, 313.15, 50.0);
    const double h_300K = EnthalpyAt(gas, 30.0, 300.0);
    const auto row = [&](double P_bar, int t_known, double T_K, int h_known, double H) {
        Stream s = gas;
        s.phase_known = 1;
        s.phase = kMixed;
        s.pressure = P_bar;
        s.temperature_known = t_known;
        s.temperature = T_K;
        s.enthalpy_known = h_known;
        s.enthalpy = H;
        return s;
    };
    const struct {
        const char* what;
        Stream given;
        double factor;
        bool flows_zero;
        double T_K, H;  // expected; NaN where the row is left empty
        const char* found;
    } cases[] = {
        {"temperature only", row(30.0, 1, 313.15, 0, 0.0), 1.0, false, 313.15, EnthalpyAt(gas, 30.0, 313.15), ""},
        {"enthalpy only", row(30.0, 0, 0.0, 1, h_300K), 1.0, false, 300.0, h_300K, ""},
        {"both stand as read", row(30.0, 1, 350.0, 1, EnthalpyAt(gas, 30.0, 350.0) + 3.0), 1.0, false, 350.0,
         EnthalpyAt(gas, 30.0, 350.0) + 3.0, ""},
        {"kPa given for bar", row(3000.0, 1, 313.15, 0, 0.0), 1.0, false, std::nan(""), std::nan(""),
         "Feed-stream file f.dat (ReadFeedStreams): row 1 (stream 7), column 4 (pressure, bar): 3000 bar lies far "
         "outside the equation of state's range (up to 1000 bar): given in kPa it would be 30 bar; the file takes "
         "bar"},
        {"too hot", row(30.0, 1, 2000.0, 0, 0.0), 1.0, false, std::nan(""), std::nan(""),
         "Feed-stream file f.dat (ReadFeedStreams): row 1 (stream 7), column 6 (temperature, K): 2000 K lies far "
         "outside the equation of state's range (50 K to 1500 K); the file takes kelvin"},
        {"flow factor 0", row(30.0, 1, 313.15, 0, 0.0), 0.0, true, 313.15, 0.0,
         "Feed-stream file f.dat (ReadFeedStreams) gives no material: its flow factor is 0"},
        {"every flow 0", row(30.0, 1, 313.15, 0, 0.0), 1.0, true, 313.15, 0.0,
         "Feed-stream file f.dat (ReadFeedStreams) gives no material: every flow of its 1 row is 0"},
    };
    FeedStreams unit;
    unit.table = &table_;
    unit.file_name = "f.dat";
    unit.first = 7;
    unit.count = 1;
    for (const auto& c : cases) {
        Stream given = c.given;
        if (c.flows_zero) given.flows.fill(0.0);
        Put(given, 7);
        const std::size_t mark = FindingsMark();
        unit.CompleteStates(table_, c.factor);
        const std::vector<UnitFinding> found = TakeFindingsSince(mark);
        ASSERT_EQ(found.size(), std::string(c.found).empty() ? 0u : 1u) << c.what;
        if (!found.empty()) {
            EXPECT_EQ(found[0].text, c.found) << c.what;
        }
        const Stream out = Row(7);
        if (std::isnan(c.T_K)) {
            EXPECT_EQ(out.pressure_known, 0) << c.what;
            EXPECT_EQ(out.TotalFlow(), 0.0) << c.what;
            continue;
        }
        EXPECT_NEAR(out.TotalFlow(), given.TotalFlow(), 1e-12) << c.what;
        EXPECT_EQ(out.temperature_known, c.flows_zero ? given.temperature_known : 1) << c.what;
        EXPECT_NEAR(out.temperature, c.T_K, 1e-6) << c.what;
        if (!c.flows_zero) {
            EXPECT_EQ(out.enthalpy_known, 1) << c.what;
            EXPECT_NEAR(out.enthalpy, c.H, 1e-6 * std::fabs(c.H)) << c.what;
        }
    }
}

// On the system's own package: a row whose enthalpy its temperature does
// not give (a lean gas at 45 bar and 35 C has about 21 kJ/kg; the row says
// 300) is refused, naming the file, the row, both enthalpies and the column
// to mark unknown; within the margin it stands as read. Nearly pure water
// boiling at 1 bar spans its heat of vaporisation within millikelvins: a row
// between its liquid and its vapour stands, as its enthalpy gives back its
// temperature within 0.1 K.
class FeedStreamsOnSystemPackage : public FeedUnit {
protected:
    FeedStreamsOnSystemPackage() {
        install_example_fluid();
        run_characterisation();
    }
    // The row of those flows (ton/h) at P and T with the enthalpy H marked
    // known.
    static Stream RowOf(const std::vector<double>& flows, double P_bar, double T_K, double H_kJkg) {
        return test_units::MakeStream(P_bar, T_K, H_kJkg, kMixed, flows);
    }
    properties::ScopedPvtBackend system_{properties::package_backend()};
};

// On the system's own package, a lean gas at 72 bar given by its enthalpy
// alone, -25 kJ/kg: the outlet carries -25 kJ/kg, and a flash at its
// pressure and the temperature found gives that enthalpy back.
TEST_F(FeedStreamsOnSystemPackage, AFeedGivenByItsEnthalpyAloneHasThatEnthalpy) {
    ASSERT_FALSE(properties::characterisation_state().failed());
    feed_.record = RowOf({0.0, 1.0, 2.0, 80.0, 10.0, 5.0}, 72.0, 273.15, -25.0);
    feed_.record.temperature_known = 0;
    feed_.package.SetMethod(pass_mode::kRigorous);
    feed_.Calc();
    const Stream out = Row(7);
    ASSERT_EQ(out.temperature_known, 1);
    EXPECT_NEAR(out.enthalpy, -25.0, 1e-6);
    EXPECT_GT(std::fabs(out.temperature - 273.15), 1.0);
    EXPECT_NEAR(EnthalpyAt(out, 72.0, out.temperature), -25.0, 1e-3);
}

TEST_F(FeedStreamsOnSystemPackage, ARowWhoseEnthalpyItsTemperatureDoesNotGiveIsRefused) {
    ASSERT_FALSE(properties::characterisation_state().failed());
    const std::vector<double> gas = {0.0, 1.0, 2.0, 80.0, 10.0, 5.0};
    const double h_35C = EnthalpyAt(RowOf(gas, 45.0, 308.15, 0.0), 45.0, 308.15);
    ASSERT_GT(h_35C, 10.0);
    ASSERT_LT(h_35C, 40.0);

    // Water with a trace of methane, half boiled off at 1 bar; its
    // temperature as a file gives it, in single precision.
    const std::vector<double> water = {10.0, 0.0, 0.0, 1e-4};
    const Stream boiling_water = RowOf(water, 1.0, 360.0, 0.0);
    const double h_liquid = EnthalpyAt(boiling_water, 1.0, 360.0), h_vapour = EnthalpyAt(boiling_water, 1.0, 390.0);
    const double h_boiling = 0.5 * (h_liquid + h_vapour);
    PropertyPackage pp;
    pp.SetMethod(pass_mode::kRigorous);
    Stream boiling = RowOf(water, 1.0, 360.0, h_boiling);
    pp.RigFlash(boiling, 2, &boiling);
    ASSERT_EQ(pp.flash_failed, 0);
    const double T_boiling = static_cast<float>(boiling.temperature);
    // Within 0.1 mK of it the enthalpy spans tens of kJ/kg: no margin on
    // the enthalpy holds such a row.
    ASSERT_GT(std::fabs(EnthalpyAt(boiling_water, 1.0, T_boiling) - h_boiling), 5.0);

    FeedStreams unit;
    unit.table = &table_;
    unit.file_name = "feeds.txt";
    unit.first = 7;
    unit.count = 1;
    unit.package.SetMethod(pass_mode::kRigorous);
    const struct {
        const char* what;
        Stream row;
        bool refused;
    } cases[] = {
        {"300 kJ/kg at 35 C", RowOf(gas, 45.0, 308.15, 300.0), true},
        {"6 kJ/kg below", RowOf(gas, 45.0, 308.15, h_35C - 6.0), true},
        {"4 kJ/kg above", RowOf(gas, 45.0, 308.15, h_35C + 4.0), false},
        {"water boiling at 1 bar", RowOf(water, 1.0, T_boiling, h_boiling), false},
        {"water 1 K above its boiling point", RowOf(water, 1.0, T_boiling + 1.0, h_boiling), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Put(c.row, 7);
        if (!c.refused) {
            unit.CompleteStates(table_, 1.0);
            EXPECT_EQ(Row(7).enthalpy, c.row.enthalpy);
            EXPECT_EQ(Row(7).temperature, c.row.temperature);
            continue;
        }
        orv::test::CaptureStdout out;
        try {
            unit.CompleteStates(table_, 1.0);
            ADD_FAILURE() << "not refused";
        } catch (const orv::FatalError& e) {
            EXPECT_EQ(e.code(), status::kDataFileRefused);
        }
        const std::string at_T = CFormat("%.6g kJ/kg", EnthalpyAt(c.row, c.row.pressure, c.row.temperature));
        EXPECT_NE(out.text().find(CFormat("Feed-stream file feeds.txt (ReadFeedStreams): row 1 (stream 7): its "
                                          "enthalpy %.6g kJ/kg (column 8) is not the one its composition has at its "
                                          "pressure %.6g bar and temperature %.6g K (columns 4 and 6), ",
                                          c.row.enthalpy, c.row.pressure, c.row.temperature) +
                                  at_T),
                  std::string::npos)
            << out.text();
        EXPECT_NE(out.text().find("more than 5 kJ/kg. Mark the one of them that was not measured unknown (0 in "
                                  "column 5 for the temperature, in column 7 for the enthalpy)"),
                  std::string::npos)
            << out.text();
    }
}

} // namespace
} // namespace orv::flowsheet::test
