// The check that closes every run: the example plants hold every balance,
// and each balance broken on purpose (a stream of the converged plant
// changed, or a unit whose calculation loses material) is named with the
// unit or stream and its figures.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/cformat.hpp"
#include "common/status_codes.hpp"
#include "example_plants.hpp"
#include "flowsheet/balance_check.hpp"
#include "flowsheet/units/column.hpp"
#include "flowsheet/units/compressor.hpp"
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

} // namespace
} // namespace orv::flowsheet::test
