// The example plant (examples/plant.cfg) from its configuration lines to the
// converged recycle, through the process model with the example fluid
// characterised by the ideal stand-in of the PVT package and by the system's
// own PVT package: the mass balance of every unit, the compressor table, the
// stream names and the run report.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "example_plants.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/outlet_flash.hpp"
#include "properties/property_package.hpp"
#include "pvt/interface.hpp"
#include "pvt/state.hpp"

namespace orv::flowsheet::test {
namespace {

class ExamplePlant : public ExamplePlantRun {
protected:
    void Run() { ExamplePlantRun::Run("plant.cfg"); }
    void Run(const configuration::ConfigurationLines& lines) { RunLines(lines); }

    // Every unit and the plant: inlets and outlets, component by component.
    void ExpectEveryUnitBalanced() {
        ExpectMassBalances({
            {"Inlet-mixer", {"Feed", "Recycle"}, {"Mixed"}},
            {"Scrubber", {"Mixed"}, {"Scrubber-gas", "Scrubber-liquid", "Scrubber-water"}},
            {"K-100", {"Scrubber-gas"}, {"Compressed"}},
            {"After-cooler", {"Compressed"}, {"Cooled"}},
            {"Separator", {"Cooled"}, {"Gas", "Condensate", "Water"}},
            {"Gas-splitter", {"Gas"}, {"Export-gas", "Recycle-gas"}},
            {"Recycle-valve", {"Recycle-gas"}, {"Recycle"}},
            {"Oil-valve", {"Scrubber-liquid"}, {"Oil"}},
            {"plant", {"Feed"}, {"Export-gas", "Condensate", "Water", "Oil", "Scrubber-water"}},
        });
    }
};

INSTANTIATE_TEST_SUITE_P(Packages, ExamplePlant, ::testing::Values(Package::kIdealStandIn, Package::kSystemPackage),
                         PackageName);

TEST_P(ExamplePlant, ConvergesAndConservesMassAcrossEveryUnit) {
    Run();
    EXPECT_EQ(model_.converged, 1);
    EXPECT_GT(model_.passes, 2);
    EXPECT_LT(model_.passes, 50);
    EXPECT_LT(model_.relative_change, 1e-10);
    EXPECT_EQ(echo_.find("no polytropic path"), std::string::npos);
    EXPECT_EQ(echo_.find("no speed found"), std::string::npos);

    EXPECT_NEAR(Named("Feed").TotalFlow(), 100.0, 1e-9);

    // The states the units set.
    EXPECT_EQ(Named("Mixed").pressure, 30.0);
    EXPECT_GT(Named("Compressed").pressure, 35.0);
    EXPECT_GT(Named("Compressed").temperature, Named("Scrubber-gas").temperature);
    // The compressor's work raises its gas's enthalpy: flow x enthalpy rise
    // = its power.
    const Compressor& k100 = *Plant().Unit(Plant().FindUnit("K-100")).compressor;
    EXPECT_NEAR(Named("Scrubber-gas").TotalFlow() * (Named("Compressed").enthalpy - Named("Scrubber-gas").enthalpy) / 3.6,
                k100.power, 5e-3 * k100.power);
    EXPECT_NEAR(Named("Cooled").pressure, Named("Compressed").pressure - 0.5, 1e-12);
    EXPECT_NEAR(Named("Cooled").temperature, 308.15, 1e-12);
    // The export takes 0.8 as the statement reads it, in single precision.
    EXPECT_NEAR(Named("Recycle-gas").TotalFlow(), (1.0 - static_cast<double>(0.8f)) * Named("Gas").TotalFlow(), 1e-9);
    EXPECT_EQ(Named("Recycle").pressure, 30.0);
    EXPECT_EQ(Named("Oil").pressure, 5.0);
    EXPECT_GT(Named("Scrubber-liquid").TotalFlow(), 1.0);

    // Every unit: inlets and outlets, component by component. On the
    // system's package the after-cooler's flash finds a liquid trace of about
    // 3e-8 of the moles, below the property calculator's cut-off of 1e-6 for
    // a phase; its material stays in the outlet, so the balance holds there too.
    ExpectEveryUnitBalanced();
    EXPECT_EQ(model_.FailedFlashes(), 0);
    EXPECT_TRUE(model_.Shortfalls().empty());

    // With the system's package the fluid's 0.5 mol % water forms a free
    // water phase that the two-phase answers miss, below 1 % of any feed's
    // mass: the run report warns and names the units, the run reaches its
    // answer.
    if (GetParam() == Package::kSystemPackage) {
        EXPECT_EQ(model_.CountShortfalls(&UnitShortfalls::phase_losing), 0);
        EXPECT_GT(model_.CountShortfalls(&UnitShortfalls::phase_loss_warnings), 0);
        std::ostringstream report;
        model_.SetReport(1, &report, 17);
        model_.PrintReportFile();
        const std::string warning = "Advarsel: tofaseflash som mistet en fase under 1 %: ";
        const std::size_t at = report.str().find(warning);
        ASSERT_NE(at, std::string::npos) << report.str();
        EXPECT_NE(report.str().find("Scrubber", at), std::string::npos);
    }
}

// The separator given a pressure drop larger than its inlet pressure, so that
// it would separate below 0 bar: it refuses, its inlet goes on whole through
// its vapour outlet, every unit and the plant still balance, and the model
// names the unit as what keeps the last pass from being the plant's answer;
// the run report says so.
TEST_P(ExamplePlant, RefusedSeparatorPressureKeepsEveryBalanceAndIsReported) {
    Run(ReadLines(ExampleConfiguration("plant.cfg"), "SetSeparator(Separator,", "SetSeparatorDesign(1000)"));
    EXPECT_NE(echo_.find("WARNING: Separator on stream"), std::string::npos);
    ExpectEveryUnitBalanced();
    EXPECT_EQ(Named("Condensate").TotalFlow(), 0.0);
    EXPECT_NEAR(Named("Gas").TotalFlow(), Named("Cooled").TotalFlow(), 1e-9 * Named("Cooled").TotalFlow());
    // One refusal per loop pass, and only the last pass counts.
    EXPECT_EQ(model_.CountShortfalls(&UnitShortfalls::refused_states), 1);
    EXPECT_EQ(model_.UnitsWith(&UnitShortfalls::refused_states), "Separator");
    EXPECT_EQ(model_.FailedFlashes(), 0);
    const std::vector<Shortfall> shortfalls = model_.Shortfalls();
    ASSERT_FALSE(shortfalls.empty());
    EXPECT_EQ(shortfalls.front().code, status::kImpossibleState);
    EXPECT_EQ(shortfalls.front().text, "pressures at or below 0 bar refused: 1, in: Separator");

    std::ostringstream report;
    model_.SetReport(1, &report, 17);
    model_.PrintReportFile();
    EXPECT_NE(report.str().find("Trykk ved eller under 0 bar avvist: 1, i enhetene: Separator \n"),
              std::string::npos)
        << report.str();

    // A new load forgets the failures of the previous run.
    Run();
    EXPECT_EQ(model_.CountShortfalls(&UnitShortfalls::refused_states), 0);
    EXPECT_TRUE(model_.Shortfalls().empty());
}

// The recycle loop of the example plant that does not reach its answer: no
// iteration statement (one untested pass), a pass limit of 3, a tear
// stream that no unit writes. Each is named as the last pass's shortfall,
// while the converged plant has none.
// A loop without a tear stream, or with one no unit writes, is refused at
// load (the recycle is read before it is written); past those checks the
// run itself still names such a loop, as it names one at its pass limit.
TEST_P(ExamplePlant, AnUnconvergedOrUntestedLoopIsNamed) {
    const struct {
        const char* what;
        const char* replacement;  // of the SetModelIteration line; empty: none
        const char* refusal;      // at load; empty: the configuration loads
        LoopEnd end;
        const char* text;
    } cases[] = {
        {"no iteration statement", "", "reads stream Recycle before Valve Recycle-valve", LoopEnd::kNoTearStream,
         "the recycle loop was not tested: SetModelIteration names no tear stream (passes made: 1)"},
        {"pass limit 3", "SetModelIteration(3,1e-10,Recycle)", "", LoopEnd::kPassLimit,
         "the recycle loop did not converge: tear stream Recycle, last change "},
        {"tear stream no unit writes", "SetModelIteration(50,1e-10,Recyle)", "Recyle", LoopEnd::kTearWithoutState,
         "the recycle loop was not tested: tear stream Recyle holds no stream after 50 passes"},
    };
    for (const auto& c : cases) {
        configuration::ConfigurationLines lines;
        std::ifstream in(ExampleConfiguration("plant.cfg"));
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("SetModelIteration(")) line = c.replacement;
            ASSERT_TRUE(lines.Append(line));
        }
        if (*c.refusal != '\0') {
            flowsheet::ProcessModel refusing;
            const std::array<double, kMethanolConstantCount> constants{};
            orv::test::CaptureStdout out;
            EXPECT_NE(configuration::LoadConfiguration(refusing, 0, " ", lines, constants), 1) << c.what;
            EXPECT_NE(out.text().find("refused"), std::string::npos) << c.what << ": " << out.text();
            EXPECT_NE(out.text().find(c.refusal), std::string::npos) << c.what << ": " << out.text();
        }
        RunLines(lines, /*whole_configuration_checks=*/false);
        EXPECT_EQ(model_.converged, 0) << c.what;
        EXPECT_EQ(model_.LastLoop().end, c.end) << c.what;
        const std::vector<Shortfall> shortfalls = model_.Shortfalls();
        ASSERT_EQ(shortfalls.size(), 1u) << c.what;
        EXPECT_EQ(shortfalls.front().code, status::kLoopNotConverged) << c.what;
        EXPECT_TRUE(shortfalls.front().text.starts_with(c.text)) << c.what << ": " << shortfalls.front().text;
    }
    Run();
    EXPECT_EQ(model_.LastLoop().end, LoopEnd::kConverged);
    EXPECT_TRUE(model_.Shortfalls().empty());
}

// The example fed 9e-7 t/h, below the flow the units flash (1e-6 t/h):
// the streams too small to flash still leave each unit at the pressure and
// temperature it sets, not as they came (the after-cooler's outlet at its
// compressor's 97 C, the recycle valve's at 51 bar, the oil valve's at the
// scrubber's 30 bar). A feed written as 1e-6 t/h is held in single
// precision (9.99999997e-7) and is not below the limit. The inlet mixer
// of the example fed 2e-10 t/h mixes its feed and recycle.
TEST_P(ExamplePlant, StreamsTooSmallToFlashLeaveAtTheUnitsSettings) {
    const auto run_at = [&](const std::string& flow) {
        configuration::ConfigurationLines lines;
        std::ifstream in(ExampleConfiguration("plant.cfg"));
        for (std::string line; std::getline(in, line);) {
            if (line == "SetFeedFlowControl(WEIGHT,100)") line = "SetFeedFlowControl(WEIGHT," + flow + ")";
            ASSERT_TRUE(lines.Append(line));
        }
        RunLines(lines);
    };
    run_at("9e-7");
    EXPECT_EQ(model_.converged, 1);
    for (const Shortfall& s : model_.Shortfalls()) ADD_FAILURE() << s.code << " " << s.text;
    ExpectEveryUnitBalanced();
    ASSERT_LT(Named("Cooled").TotalFlow(), 1e-6);
    EXPECT_EQ(Named("Cooled").temperature, 35.0 + 273.15);
    EXPECT_NEAR(Named("Cooled").pressure, Named("Compressed").pressure - 0.5, 1e-12);
    EXPECT_EQ(Named("Recycle").pressure, 30.0);
    EXPECT_EQ(Named("Oil").pressure, 5.0);
    // The cooler's outlet has the enthalpy its gas has at its new state.
    properties::PropertyPackage pp;
    Stream cooled = Named("Cooled");
    const double h = cooled.enthalpy;
    pp.CalcEnthalpy(&cooled);
    EXPECT_EQ(cooled.enthalpy, h);

    const struct {
        double flow;
        bool negligible;
    } limits[] = {{0.0, true}, {5e-7, true}, {9.9999e-7, true}, {static_cast<float>(1e-6), false},
                  {1e-6, false}, {2e-6, false}, {std::nan(""), false}};
    for (const auto& l : limits) EXPECT_EQ(NegligibleFlow(l.flow), l.negligible) << l.flow;
    // Fed 2e-10 t/h, its recycle (4e-11 t/h) is still mixed in, not dropped
    // (-926: the inlet mixer lost it).
    run_at("2e-10");
    for (const Shortfall& s : model_.Shortfalls()) ADD_FAILURE() << s.code << " " << s.text;
    const Stream feed = Named("Feed");
    const Stream recycle = Named("Recycle");
    ASSERT_GT(recycle.TotalFlow(), 0.1 * feed.TotalFlow());
    for (int i = 0; i < kComponentCount; ++i) {
        EXPECT_NEAR(Named("Mixed").flows[i], feed.flows[i] + recycle.flows[i], 1e-9 * feed.TotalFlow()) << i + 1;
    }
    run_at("1e-6");
    EXPECT_NEAR(Named("Feed").TotalFlow(), static_cast<double>(1e-6f), 1e-18);
    EXPECT_LT(Named("Feed").TotalFlow(), 1e-6);
    EXPECT_FALSE(NegligibleFlow(Named("Feed").TotalFlow()));
}

// K-100 far above its curves' 9000 rpm: the fan laws ask for an outlet
// beyond the equation of state's range. On the system's package its path's
// property loop swung between some 18000 and 154 bar and ended on the last
// pass (45000 and 50000 rpm: the gas at 154 bar and 912 C, code 0), or found
// a heat-capacity ratio below 1 there and passed its gas on with only a
// warning (100000 rpm: the recycle valve was named for what followed). Each
// is named first, with its speed and an outlet beyond the range, and
// passes its inlet on without power.
TEST_P(ExamplePlant, FarAboveItsCurvesSpeedTheCompressorIsNamedFirst) {
    for (const std::string speed : {"45000", "50000", "100000"}) {
        SCOPED_TRACE(speed);
        Run(ReadLines(ExampleConfiguration("plant.cfg"), "SetCompSpeedControl(", "SetCompSpeedControl(" + speed + ")"));
        const std::vector<Shortfall> shortfalls = model_.Shortfalls();
        ASSERT_FALSE(shortfalls.empty());
        EXPECT_EQ(shortfalls.front().code, status::kOutsideEosRange);
        const std::string named = "Compressor K-100 at " + speed + " rpm: its outlet ";
        EXPECT_TRUE(shortfalls.front().text.starts_with(named)) << shortfalls.front().text;
        const Compressor& k100 = *Plant().Unit(Plant().FindUnit("K-100")).compressor;
        EXPECT_EQ(k100.power, 0.0);
        EXPECT_EQ(Named("Compressed").pressure, Named("Scrubber-gas").pressure);
        ExpectEveryUnitBalanced();
    }
}

TEST_P(ExamplePlant, CompressorTableStreamNamesAndReport) {
    Run();
    const int k = Plant().FindUnit("K-100");
    const Compressor& c = *Plant().Unit(k).compressor;

    constexpr int kRows = 500;
    int count = 0;
    std::vector<int> info(3 * kRows);
    std::vector<NameField> names(kRows);
    std::vector<double> values(CompressorResultList::kCount * kRows);
    std::vector<NameField> variable_names(2 * CompressorResultList::kCount);
    model_.GetCompressorTable(count, info, names, values, variable_names);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(names[0].data(), "K-100");
    EXPECT_EQ(info[1], 9);
    EXPECT_EQ(info[2], compressor_mode::kComplete);
    // One compressor: value k at k x 1 + 0.
    const Stream inlet = Named("Scrubber-gas");
    EXPECT_EQ(values[0], 9000.0);
    EXPECT_NEAR(values[4], inlet.TotalFlow(), 1e-9 * inlet.TotalFlow());
    EXPECT_EQ(values[6], c.head);
    EXPECT_EQ(values[7], 64000.0);
    EXPECT_NEAR(values[8], values[4] * c.head / c.eta / 3600.0, 1e-9 * values[8]);
    // The operating point lies on the curve between 2000 and 6000 m3/h.
    EXPECT_GT(c.q, 2000.0);
    EXPECT_LT(c.q, 6000.0);
    double head = 0.0;
    c.HeadAtFlow(c.q, &head);
    EXPECT_EQ(head, c.head);

    // Stream names in the order the statements met them.
    int name_count = 0;
    std::vector<NameField> stream_names(5000);
    model_.GetStreamNames(name_count, stream_names);
    ASSERT_EQ(name_count, 14);
    EXPECT_STREQ(stream_names[0].data(), "Feed");
    EXPECT_STREQ(stream_names[1].data(), "Recycle");
    EXPECT_STREQ(stream_names[13].data(), "Oil");

    // The run report: converged, and the compressor's line.
    std::ostringstream report;
    model_.SetReport(1, &report, 17);
    model_.PrintReportFile();
    EXPECT_NE(report.str().find("Konvergert"), std::string::npos);
    EXPECT_NE(report.str().find("\nK-100        "), std::string::npos) << report.str();
}

// The example plant under the multiphase flash, with SRK and with Huron-Vidal
// mixing: the units on enthalpy reach the multiphase PH flash. The recycle
// converges with no failed flash, every unit and the plant balance, the
// separators' water outlets carry free water, and the valves keep their
// inlet enthalpy.
class ExamplePlantMultiphase : public ExamplePlant {};

INSTANTIATE_TEST_SUITE_P(Packages, ExamplePlantMultiphase, ::testing::Values(Package::kSystemPackage),
                         PackageName);

TEST_P(ExamplePlantMultiphase, ConvergesWithFreeWaterAndBalances) {
    for (const char* eos : {"SRK", "HVSRK"}) {
        SCOPED_TRACE(eos);
        configuration::ConfigurationLines lines;
        std::ifstream in(ExampleConfiguration("plant.cfg"));
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("SetTermoMode(")) line = "SetTermoMode(" + std::string(eos) + ",MULTIPHASE)";
            ASSERT_TRUE(lines.Append(line));
        }
        Run(lines);
        EXPECT_EQ(pvt::state().flash.flash_kind, pvt::kFlashKindMultiphase);
        EXPECT_EQ(model_.converged, 1);
        EXPECT_EQ(model_.FailedFlashes(), 0) << echo_;
        EXPECT_EQ(echo_.find("WARNING"), std::string::npos) << echo_;
        ExpectEveryUnitBalanced();
        for (const char* outlet : {"Scrubber-water", "Water"}) {
            const Stream water = Named(outlet);
            EXPECT_GT(water.TotalFlow(), 0.0) << outlet;
            EXPECT_GT(water.flows[0], 0.9 * water.TotalFlow()) << outlet;
        }
        // Most of the feed's water leaves as free water from the scrubber.
        EXPECT_GT(Named("Scrubber-water").flows[0], 0.5 * Named("Feed").flows[0]);
        // The valves' outlets, flashed again at their temperature, give back
        // the inlet's enthalpy.
        for (const auto& [inlet, outlet] : {std::pair{"Recycle-gas", "Recycle"}, std::pair{"Scrubber-liquid", "Oil"}}) {
            const double h = Named(inlet).enthalpy;
            EXPECT_NEAR(Named(outlet).enthalpy, h, 1e-9 * std::abs(h)) << inlet;
            EXPECT_LT(Named(outlet).temperature, Named(inlet).temperature - 1.0) << inlet;
            properties::PropertyPackage package;
            package.SetMethod(pass_mode::kRigorous);
            Stream at_temperature;
            package.Calc(Named(outlet), 1, &at_temperature);
            ASSERT_FALSE(package.flash_failed) << outlet;
            EXPECT_NEAR(at_temperature.enthalpy, h, 1e-7 * std::abs(h)) << outlet;
        }
    }
}

} // namespace
} // namespace orv::flowsheet::test
