// The check that closes every run: the example plants hold every balance,
// and each balance broken on purpose (a stream of the converged plant
// changed, or a unit whose calculation loses material) is named with the
// unit or stream and its figures.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/cformat.hpp"
#include "common/constants.hpp"
#include "common/status_codes.hpp"
#include "example_plants.hpp"
#include "loop_plants.hpp"
#include "flowsheet/balance_check.hpp"
#include "flowsheet/units/column.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/expander.hpp"
#include "flowsheet/units/mixer.hpp"
#include "support/temp_dir.hpp"
#include "test_units.hpp"

namespace orv::flowsheet::test {
namespace {

class BalanceCheck : public ExamplePlantRun {
public:
    using ExamplePlantRun::Named;
    // Stream `name` changed by `change`, stored back.
    template <class Change>
    void Alter(const std::string& name, Change change) {
        Stream s = Named(name);
        change(s);
        s.Store(model_.stream_table(), Plant().FindOrAddStream(name));
    }

protected:
    // The findings of the check on the plant as the table now holds it.
    std::vector<BalanceFinding> Findings(BalanceOptions options = {}) {
        return CheckBalances(Plant(), model_.stream_table(), options);
    }
    static std::string Texts(const std::vector<BalanceFinding>& found) {
        std::string text;
        for (const BalanceFinding& f : found) text += f.text + "\n";
        return text;
    }
};

INSTANTIATE_TEST_SUITE_P(Packages, BalanceCheck, ::testing::Values(Package::kIdealStandIn), PackageName);

// The example plant holds every balance the check knows; each one broken
// is named first, with its figures, and a material one is marked so.
TEST_P(BalanceCheck, EachBalanceBrokenOnPurposeIsNamed) {
    const struct {
        const char* what;
        std::function<void(BalanceCheck&)> change;
        const char* first;  // the beginning of the first finding
        bool material;
    } cases[] = {
        {"a mixer that loses a tenth",
         [](BalanceCheck& t) { t.Alter("Mixed", [](Stream& s) { s.ScaleFlows(0.9); }); },
         "Mixer Inlet-mixer does not keep its material: ", true},
        {"a negative flow a splitter's balance hides",
         [](BalanceCheck& t) {
             const double c1 = t.Named("Export-gas").flows[3];
             t.Alter("Export-gas", [&](Stream& s) { s.flows[3] = -1.0; });
             t.Alter("Recycle-gas", [&](Stream& s) { s.flows[3] += c1 + 1.0; });
         },
         "stream Export-gas (from Splitter Gas-splitter) carries -1 ton/h of component 4: a flow below 0", true},
        {"a flow that is no number",
         [](BalanceCheck& t) {
             t.Alter("Oil", [](Stream& s) { s.flows[0] = std::nan(""); });
         },
         "Valve Oil-valve does not keep its material: ", true},
        {"material without a known temperature",
         [](BalanceCheck& t) { t.Alter("Compressed", [](Stream& s) { s.temperature_known = 0; }); },
         "stream Compressed (from Compressor K-100) carries ", false},
        {"material without a known pressure",
         [](BalanceCheck& t) { t.Alter("Gas", [](Stream& s) { s.pressure_known = 0; }); },
         "stream Gas (from Separator Separator) carries ", false},
        {"a valve that gains enthalpy",
         [](BalanceCheck& t) { t.Alter("Oil", [](Stream& s) { s.enthalpy += 1.0; }); },
         "Valve Oil-valve does not keep its enthalpy: ", false},
        {"a splitter whose outlets differ in enthalpy",
         [](BalanceCheck& t) { t.Alter("Export-gas", [](Stream& s) { s.enthalpy -= 0.5; }); },
         "Splitter Gas-splitter does not keep its enthalpy: ", false},
        {"a pressure beyond what the tables carry",
         [](BalanceCheck& t) { t.Alter("Oil", [](Stream& s) { s.pressure = 2e10; }); },
         "stream Oil (from Valve Oil-valve) has a pressure of 2e+10 bar, beyond the 1e+10 the result tables carry",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Run("plant.cfg");
        ASSERT_TRUE(Findings().empty()) << Texts(Findings());
        c.change(*this);
        const std::vector<BalanceFinding> found = Findings();
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0].text.rfind(c.first, 0), 0u) << Texts(found);
        EXPECT_EQ(found[0].material, c.material);
    }

    // The mixer's figures: in and out in total, and the component that
    // differs most.
    Run("plant.cfg");
    const double in = Named("Feed").TotalFlow() + Named("Recycle").TotalFlow();
    Alter("Mixed", [](Stream& s) { s.ScaleFlows(0.9); });
    const std::string text = Findings()[0].text;
    EXPECT_NE(text.find(CFormat("%.6g ton/h in (Feed, Recycle), %.6g ton/h out (Mixed); component 4: ", in, 0.9 * in)),
              std::string::npos)
        << text;
    // A component flow a hair below 0 (a response surface's round-off, far
    // inside the material tolerance) is no negative flow, nor its mole
    // fraction one outside 0 to 1 (the valve's balance names the flow it
    // replaced).
    Run("plant.cfg");
    Alter("Oil", [](Stream& s) { s.flows[0] = -1e-40; });
    const std::string hair = Texts(Findings());
    EXPECT_EQ(hair.find("outside 0 to 1"), std::string::npos) << hair;
    EXPECT_EQ(hair.find("a flow below 0"), std::string::npos) << hair;
    // A run on the response surfaces, fitted, is held to its streams being
    // numbers: a flow below 0 there is the fit's error, a flow that is no
    // number is not.
    BalanceOptions fitted;
    fitted.unit_balances = false;
    Run("plant.cfg");
    Alter("Export-gas", [](Stream& s) { s.flows[3] = -0.05; });
    EXPECT_TRUE(Findings(fitted).empty()) << Texts(Findings(fitted));
    Alter("Export-gas", [](Stream& s) { s.flows[3] = std::nan(""); });
    ASSERT_FALSE(Findings(fitted).empty());
    EXPECT_NE(Findings(fitted)[0].text.find("of component 4: no number"), std::string::npos);
    // A run that falls short otherwise is held to its material only.
    BalanceOptions material;
    material.material_only = true;
    Run("plant.cfg");
    Alter("Oil", [](Stream& s) { s.enthalpy += 1.0; });
    EXPECT_TRUE(Findings(material).empty());
}

// A machine's flow times its enthalpy change meets its power within 0.5 %:
// the compressor's outlet enthalpy set to what its power puts in passes, one
// 1 % further does not, naming both figures.
TEST_P(BalanceCheck, AMachinesPowerMeetsItsFlowTimesItsEnthalpyChange) {
    Run("plant.cfg");
    const Compressor& k100 = *Plant().Unit(Plant().FindUnit("K-100")).compressor;
    const double power = k100.power;
    ASSERT_GT(power, 0.0);
    const Stream in = Named("Scrubber-gas");
    const double rise = power * 3.6 / in.TotalFlow();  // kJ/kg
    BalanceOptions machines;
    machines.machine_power = true;
    for (const double share : {1.0, 1.004, 1.01}) {
        SCOPED_TRACE(share);
        Alter("Compressed", [&](Stream& s) { s.enthalpy = in.enthalpy + share * rise; });
        const std::vector<BalanceFinding> found = Findings(machines);
        if (share < 1.005) {
            EXPECT_TRUE(found.empty()) << Texts(found);
        } else {
            ASSERT_EQ(found.size(), 1u) << Texts(found);
            EXPECT_EQ(found[0].text,
                      CFormat("Compressor K-100: its flow times its enthalpy change is %.6g kW, its power %.6g kW (1 %% "
                              "apart; at most 0.5 %%)",
                              share * power, power));
        }
        // Unless machines are judged, the check leaves them be.
        BalanceOptions no_machines;
        no_machines.machine_power = false;
        EXPECT_TRUE(Findings(no_machines).empty()) << Texts(Findings(no_machines));
    }
    // A machine that does next to nothing (an expander set at its inlet's
    // pressure gave -4.80e-12 kW against a power of -4.75e-12 kW) is not
    // judged on the rounding of its enthalpies: 1 % of 1e-9 kW passes.
    Plant().Unit(Plant().FindUnit("K-100")).compressor->power = 1e-9;
    Alter("Compressed", [&](Stream& s) { s.enthalpy = in.enthalpy + 1.01 * 1e-9 * 3.6 / in.TotalFlow(); });
    EXPECT_TRUE(Findings(machines).empty()) << Texts(Findings(machines));
}

// An exchanger's hot side gives what its cold side takes; an exchanger
// calculated at two places is held where its second side is.
TEST_P(BalanceCheck, AnExchangersSidesExchangeTheSameHeat) {
    Run("export-plant.cfg");
    ASSERT_TRUE(Findings().empty()) << Texts(Findings());
    Alter("Export-gas-lp", [](Stream& s) { s.enthalpy += 2.0; });
    const std::vector<BalanceFinding> found = Findings();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].text.rfind("Counter-current exchanger Gas-gas: what its hot side gives is not what its cold "
                                  "side takes: side 1 changes its enthalpy flow by ",
                                  0),
              0u)
        << Texts(found);
}

// The units inside a column are held to their balances on the column's own
// table, named with the column.
TEST_P(BalanceCheck, TheUnitsInsideAColumnAreHeldToo) {
    orv::test::ScopedTempDir dir;
    std::filesystem::copy_file(ExampleConfiguration("column/Kolonne.data"), dir.path() / Column::kFileName);
    Run("column/column.cfg");
    ASSERT_TRUE(Findings().empty()) << Texts(Findings());
    Column& column = *Plant().Unit(Plant().FindUnit("Stabiliser")).column;
    column.own.ScaleFlows(6, 1.001);  // the reflux mixer's outlet
    const std::vector<BalanceFinding> found = Findings();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].text.rfind("in column Stabiliser: Mixer Reflux-mix does not keep its material: ", 0), 0u)
        << Texts(found);
}

// A unit that loses material in a run that otherwise reaches its answer
// makes the run end -926 naming it, its tables as calculated; where the run
// falls short otherwise (here a loop at its pass limit), the loss follows
// the first cause. The units that take the tear stream are held to it as
// the loop's last pass took it, so a loop at its pass limit loses nothing.
TEST_P(BalanceCheck, ARunThatBreaksABalanceEndsNegative) {
    const UnitKindOps mixer = FindUnitKind(unit_type::kMixer);
    // A mixer that drops what its second inlet brings, as one that took an
    // inlet of no known pressure for nothing once did.
    const test_units::ScopedKind dropping(
        unit_type::kMixer,
        {[](Flowsheet& fs, UnitEntry& unit, int&) {
            Mixer& m = *unit.mixer;
            Stream a;
            a.Load(*fs.stream_table(), m.inlet1);
            a.Store(*fs.stream_table(), m.outlet);
        }},
        FindModelKind(unit_type::kMixer));
    Run("plant.cfg");
    std::vector<Shortfall> shortfalls = model_.Shortfalls();
    ASSERT_FALSE(shortfalls.empty());
    EXPECT_EQ(shortfalls[0].code, status::kBalanceBroken);
    EXPECT_EQ(shortfalls[0].text.rfind("Mixer Inlet-mixer does not keep its material: ", 0), 0u) << shortfalls[0].text;
    EXPECT_EQ(Named("Mixed").TotalFlow(), Named("Feed").TotalFlow());  // as calculated

    RegisterUnitKind(unit_type::kMixer, mixer);
    for (const int passes : {1, 3}) {
        SCOPED_TRACE(passes);
        RunLines(ReadLines(ExampleConfiguration("plant.cfg"), "SetModelIteration",
                           "SetModelIteration(" + std::to_string(passes) + ",1e-10,Recycle)"));
        shortfalls = model_.Shortfalls();
        ASSERT_EQ(shortfalls.size(), 1u) << shortfalls[1].text;
        EXPECT_EQ(shortfalls[0].code, status::kLoopNotConverged);
    }
}

// A message that names a broken balance prints as many digits as show its
// figures apart: a mixer that makes 1e-7 of its flow (beyond 1e-9 of the
// feed, equal at six digits).
TEST_P(BalanceCheck, AMessageShowsItsFiguresApart) {
    Run("plant.cfg");
    Alter("Mixed", [](Stream& s) { s.ScaleFlows(1.0 + 1e-7); });
    const std::vector<BalanceFinding> found = Findings();
    ASSERT_FALSE(found.empty());
    const std::string& text = found[0].text;
    const std::regex figures(R"(: (\S+) ton/h in \(.*\), (\S+) ton/h out \(.*\); component \d+: (\S+) ton/h in, (\S+) out)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, figures)) << text;
    EXPECT_NE(m[1].str(), m[2].str()) << text;
    EXPECT_NE(m[3].str(), m[4].str()) << text;
}

// Plants with a loop of the plant's and units that converge loops of their
// own: a column whose file converges its reflux to 1e-6, and a
// recycle-compressor train (its loop at 1e-4). Each keeps its material as
// closely as its own loop was asked to, and ends 0; a balance that truly
// breaks, beyond what its loop leaves, is still named.
class LoopPlants : public BalanceCheck {
protected:
    // The column example's stabiliser inside a plant loop (loop_plants.hpp):
    // its column file converges its reflux to `column_tolerance`, its
    // overhead compressor fast enough for the larger overhead.
    void RunColumnLoop(const std::string& column_tolerance, const std::string& plant_tolerance) {
        WriteLoopColumnFile(dir_.path(), column_tolerance, "11500");
        RunLines(Lines(ColumnLoopPlant(plant_tolerance)));
    }

    // A wet well stream at 75 bar separated in three phases; its gas let
    // down in an expander to `expander_bar`, the cold separator's
    // condensate pumped back to the inlet, and the cold gas lifted to
    // `outlet_bar` by a recycle-compressor train at `speed_rpm` (RECYCLE:
    // the curve at that speed gives the recycle).
    void RunTrainLoop(double speed_rpm, double expander_bar, double outlet_bar) {
        RunLines(Lines({
            "SetCalculationMode(SIMULATE)",
            "SetModelMode(COMPLETE)",
            "SetTermoMode(SRK,MULTIPHASE)",
            "SetCompressorMode(COMPLETE)",
            "SetFeed(Well,Feed)",
            "SetFeedStateControl(1,0,1,75,1,50,0,0)",
            "SetFeedCompControl(MOL,19,5.0,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,0.7,0.7,0.6,0.4,0.35,0.3)",
            "SetFeedFlowControl(WEIGHT,100)",
            "MarkPreCalc()",
            "SetMixer(Inlet-mixer,Feed,Recycle,Mixed)",
            "SetSeparator(Inlet-separator,Mixed,Inlet-gas,Inlet-oil,Inlet-water)",
            "SetExpander(X-1,Inlet-gas,Expanded)",
            "SetExpanderDesign(0.8)",
            CFormat("SetExpanderControl(%g)", expander_bar),
            "SetSeparator(Cold-separator,Expanded,Cold-gas,Cold-condensate,Cold-water)",
            "SetPump(Condensate-pump,Cold-condensate,Recycle)",
            "SetPumpControl(75)",
            "SetRecycleCompressor(T-1,Cold-gas,Export-gas,Train-liquid,Train-water)",
            "SetReCompFlowDesign(7,0,2000,3000,4000,5000,6000,8000)",
            "SetReCompHeadDesign(7,70000,66000,62000,56000,48000,38000,0)",
            "SetReCompPowerEfficiencyDesign(7,0,0.70,0.76,0.78,0.76,0.70,0)",
            "SetReCompSurgeConstraint(64000,60000)",
            "SetReCompSpeedDesign(9000)",
            CFormat("SetReCompSpeedControl(%g)", speed_rpm),
            CFormat("SetReCompPressureControl(%g)", outlet_bar),
            "SetReCompCoolerControl(35)",
            "MarkCalc()",
            "MarkPostCalc()",
            "SetModelIteration(50,1e-8,Recycle)",
        }));
    }

    std::string ShortfallTexts() {
        std::string text;
        for (const Shortfall& s : model_.Shortfalls()) text += CFormat("%d ", s.code) + s.text + "\n";
        return text;
    }

private:
    orv::test::ScopedTempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Packages, LoopPlants, ::testing::Values(Package::kSystemPackage), PackageName);

// The column's reflux converged to 1e-6 (and 1e-4) leaves the column's
// material that close, whatever the plant loop's tolerance: the run ends 0.
// A column that loses 1e-4 ton/h of its oil, beyond what its loop leaves,
// is named with figures that show the difference and what its loop allows
// (the plant's loop at 1e-10 leaves its own units' rows in balance for the
// check on the table).
TEST_P(LoopPlants, AColumnIsHeldToItsOwnLoopsTolerance) {
    const struct {
        const char* column;
        const char* plant;
    } cases[] = {{"1e-6", "1e-3"}, {"1e-4", "1e-4"}, {"1e-6", "1e-6"}, {"1e-6", "1e-10"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("column ") + c.column + ", plant " + c.plant);
        RunColumnLoop(c.column, c.plant);
        EXPECT_TRUE(model_.Shortfalls().empty()) << ShortfallTexts();
    }
    Alter("Stabilised-oil", [](Stream& s) { s.flows[10] -= 1e-4; });
    const std::vector<BalanceFinding> found = Findings();
    ASSERT_EQ(found.size(), 1u) << Texts(found);
    const std::string& text = found[0].text;
    EXPECT_EQ(text.rfind("Column Stabiliser does not keep its material: ", 0), 0u) << text;
    EXPECT_NE(text.find("; component 11: "), std::string::npos) << text;
    EXPECT_NE(text.find("(its own loop's tolerance allows "), std::string::npos) << text;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(: (\S+) ton/h in \(.*\), (\S+) ton/h out)"))) << text;
    EXPECT_NE(m[1].str(), m[2].str()) << text;
}

// A train whose recycle converged to its loop's 1e-4 leaves its material
// that close (at 10000 and 10200 rpm its last pass left 2.6e-7 and 3e-8
// ton/h of methane, beyond 1e-9 of the feed): the run ends 0. A train whose
// gas gains 0.05 ton/h of methane is named.
TEST_P(LoopPlants, ATrainIsHeldToItsOwnLoopsTolerance) {
    for (const double speed : {10000.0, 10200.0, 11000.0}) {
        SCOPED_TRACE(speed);
        RunTrainLoop(speed, 40.0, 70.0);
        EXPECT_TRUE(model_.Shortfalls().empty()) << ShortfallTexts();
    }
    Alter("Export-gas", [](Stream& s) { s.flows[3] += 0.05; });
    const std::vector<BalanceFinding> found = Findings();
    ASSERT_EQ(found.size(), 1u) << Texts(found);
    EXPECT_EQ(found[0].text.rfind("Recycle-compressor train T-1 does not keep its material: ", 0), 0u)
        << found[0].text;
    EXPECT_NE(found[0].text.find("; component 4: "), std::string::npos) << found[0].text;
}

// The well stream fed 9e-7 t/h, too little to flash: its separator passes
// it on unsplit as gas, so the exchanger that cools the gas against the
// (empty) oil has no side that carries flow. It exchanges nothing, its gas
// leaving at the set temperature, and no balance is broken (its gas was
// flashed to 40 C with nowhere for the heat to go: -926 on 6.8e-6 kW).
TEST_P(LoopPlants, AnExchangerWithBothSidesTooSmallToFlashExchangesNothing) {
    RunLines(Lines({
        "SetCalculationMode(SIMULATE)",
        "SetModelMode(COMPLETE)",
        "SetTermoMode(SRK,TWOPHASE)",
        "SetFeed(Well,Feed)",
        "SetFeedStateControl(1,0,1,60,1,50,0,0)",
        "SetFeedCompControl(MOL,19,0,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,0.7,0.7,0.6,0.4,0.35,0.3)",
        "SetFeedFlowControl(WEIGHT,9e-7)",
        "MarkPreCalc()",
        "MarkCalc()",
        "SetSeparator(Inlet-separator,Feed,Inlet-gas,Inlet-oil,Inlet-water)",
        "SetCounterExchanger(Gas-oil,Inlet-gas,Inlet-oil,Cooled-gas,Warm-oil)",
        "SetCounterExchangerControl(40)",
        "MarkPostCalc()",
    }));
    EXPECT_TRUE(model_.Shortfalls().empty()) << ShortfallTexts();
    const Stream gas = Named("Inlet-gas");
    const Stream cooled = Named("Cooled-gas");
    EXPECT_EQ(gas.TotalFlow(), Named("Feed").TotalFlow());
    EXPECT_EQ(cooled.flows, gas.flows);
    EXPECT_EQ(cooled.pressure, gas.pressure);
    EXPECT_DOUBLE_EQ(cooled.temperature, 40.0 + kZeroCelsius_K);
}

// An expander set 0.01 bar above its 75 bar inlet, at it, or 0.01 bar
// below neither raises nor lowers the pressure: it passes its inlet on
// without power, and the run ends 0 (above, it had taken power in, which
// its balance counts as given out; at it, -4.8e-12 kW against a power of
// -4.75e-12 kW ended -926; below, the isentropic flash of the separator's
// gas, on its dew line, failed and ended -905).
TEST_P(LoopPlants, AnExpanderSetWithinAHairOfItsInletPassesItOn) {
    for (const double expander_bar : {75.01, 75.0, 74.99}) {
        SCOPED_TRACE(expander_bar);
        RunTrainLoop(12000.0, expander_bar, 90.0);
        EXPECT_TRUE(model_.Shortfalls().empty()) << ShortfallTexts();
        const Stream in = Named("Inlet-gas");
        const Stream out = Named("Expanded");
        EXPECT_EQ(out.pressure, in.pressure);
        EXPECT_EQ(out.temperature, in.temperature);
        EXPECT_EQ(out.enthalpy, in.enthalpy);
        EXPECT_EQ(Plant().Unit(Plant().FindUnit("X-1")).expander->power, 0.0);
    }
}

} // namespace
} // namespace orv::flowsheet::test
