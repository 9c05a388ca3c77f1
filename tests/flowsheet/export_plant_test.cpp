// The export plant (examples/export-plant.cfg): a gas/gas exchanger split
// into FIRST and SECOND entries around the let-down and the cold separator,
// pumps on the inlet oil and the recycled condensate, a recycle-compressor
// train whose group secant sets its speed for the export pressure. Through
// the process model on both packages: the loop converges, every unit and the
// plant balance mass, the exchanger balances energy, the pumps' work raises
// their outlets' enthalpy; the train is judged against what it was asked,
// and what it meets is accepted. The ideal stand-in has no Joule-Thomson
// effect, so there the let-down gas stays at the exchanger's outlet
// temperature (no approach, UA 0 with the warning) and little condenses;
// the temperature-driven checks hold on the system's package.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/status_codes.hpp"
#include "example_plants.hpp"
#include "flowsheet/units/counter_exchanger.hpp"
#include "flowsheet/units/pump.hpp"
#include "flowsheet/units/recomp_train.hpp"

namespace orv::flowsheet::test {
namespace {

class ExportPlant : public ExamplePlantRun {
protected:
    // The export plant with lines replaced (an empty replacement removes the
    // line; one with line breaks puts several lines in its place).
    void RunWith(const std::vector<std::pair<std::string, std::string>>& replaced) {
        configuration::ConfigurationLines lines;
        std::ifstream in(ExampleConfiguration("export-plant.cfg"));
        for (std::string line; std::getline(in, line);) {
            for (const auto& [from, to] : replaced) {
                if (line == from) line = to;
            }
            std::istringstream parts(line);
            for (std::string part; std::getline(parts, part);) ASSERT_TRUE(lines.Append(part));
        }
        RunLines(lines);
    }
};

INSTANTIATE_TEST_SUITE_P(Packages, ExportPlant, ::testing::Values(Package::kIdealStandIn, Package::kSystemPackage),
                         PackageName);

TEST_P(ExportPlant, ConvergesAndBalancesEveryUnit) {
    Run("export-plant.cfg");
    EXPECT_EQ(model_.converged, 1);
    EXPECT_TRUE(model_.Shortfalls().empty());
    EXPECT_LT(model_.passes, 50);
    EXPECT_EQ(echo_.find("FAILED"), std::string::npos);
    EXPECT_EQ(echo_.find("WARNING"), std::string::npos);
    const bool system_package = GetParam() == Package::kSystemPackage;

    ExpectMassBalances({
        {"Inlet-mixer", {"Feed", "Recycle"}, {"Mixed"}},
        {"Inlet-separator", {"Mixed"}, {"Inlet-gas", "Inlet-oil", "Inlet-water"}},
        {"Gas-gas side 1", {"Inlet-gas"}, {"Chilled-gas"}},
        {"Gas-gas side 2", {"Cold-gas"}, {"Export-gas-lp"}},
        {"Let-down", {"Chilled-gas"}, {"Let-down-gas"}},
        {"Cold-separator", {"Let-down-gas"}, {"Cold-gas", "Cold-condensate", "Cold-water"}},
        {"Condensate-pump", {"Cold-condensate"}, {"Recycle"}},
        {"T-200", {"Export-gas-lp"}, {"Export-gas", "Train-liquid", "Train-water"}},
        {"Oil-pump", {"Inlet-oil"}, {"Export-oil"}},
        {"plant", {"Feed"}, {"Export-gas", "Export-oil", "Inlet-water", "Cold-water", "Train-liquid", "Train-water"}},
    });

    // The exchanger: side 2 takes up what side 1 gives off; its second entry
    // is a copy of the first, with the duty and UA of the whole exchanger.
    const Stream in1 = Named("Inlet-gas"), out1 = Named("Chilled-gas");
    const Stream in2 = Named("Cold-gas"), out2 = Named("Export-gas-lp");
    const double given = in1.TotalFlow() * (in1.enthalpy - out1.enthalpy);
    const double taken = in2.TotalFlow() * (out2.enthalpy - in2.enthalpy);
    EXPECT_GT(given, 0.0);
    EXPECT_NEAR(taken, given, 1e-9 * given);
    EXPECT_NEAR(out1.temperature, 20.0 + 273.15, 1e-4);  // the Control value in single precision
    int entries = 0;
    const CounterExchanger* second = nullptr;
    for (int u = 0; u < Plant().UnitCount(); ++u) {
        if (Plant().Unit(u).name != "Gas-gas") continue;
        ++entries;
        second = Plant().Unit(u).counter_exchanger.get();
    }
    ASSERT_EQ(entries, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->sequence, exchanger_sequence::kSecond);
    EXPECT_NEAR(second->duty, given / 3.6, 1e-9 * given);
    // The driving-force warning is the exchanger's, noted for the run's end
    // (never printed per pass); on the stand-in side 2 enters at side 1's
    // outlet temperature.
    EXPECT_EQ(echo_.find(kDrivingForceWarning), std::string::npos);
    EXPECT_EQ(model_.Warnings().size(), system_package ? 0u : 1u);
    if (system_package) {
        EXPECT_LT(in2.temperature, out1.temperature - 10.0);
        EXPECT_GT(out2.temperature, in2.temperature);
        EXPECT_GT(second->UA, 0.0);
        EXPECT_GT(Named("Recycle").TotalFlow(), 0.5);
    }

    // The pumps raise the pressure; their work raises the enthalpy (flow x
    // enthalpy rise = power) and, a little, the temperature.
    const struct {
        const char* pump;
        const char* in;
        const char* out;
        double P_out;
    } pumps[] = {{"Condensate-pump", "Cold-condensate", "Recycle", 60.0}, {"Oil-pump", "Inlet-oil", "Export-oil", 90.0}};
    for (const auto& p : pumps) {
        const Pump& pump = *Plant().Unit(Plant().FindUnit(p.pump)).pump;
        const Stream in = Named(p.in), out = Named(p.out);
        EXPECT_EQ(out.pressure, p.P_out) << p.pump;
        EXPECT_GT(pump.head, 0.0) << p.pump;
        EXPECT_NEAR(pump.power, pump.mass_flow * pump.head / 3.6e6, 1e-12) << p.pump;
        EXPECT_NEAR(in.TotalFlow() * (out.enthalpy - in.enthalpy) / 3.6, pump.PowerKw(), 5e-3 * pump.PowerKw())
            << p.pump;
        EXPECT_GE(out.temperature, in.temperature) << p.pump;
        EXPECT_LT(out.temperature, in.temperature + 5.0) << p.pump;
    }

    // The train: its group secant found the speed at which the export gas
    // leaves at the target, within the statement's tolerance.
    const ReCompTrain& train = *Plant().Unit(Plant().FindUnit("T-200")).recomp_train;
    EXPECT_NEAR(Named("Export-gas").pressure, 40.0, static_cast<double>(0.01f));
    EXPECT_NE(train.speed, 9000.0);
    EXPECT_NEAR(train.recycle_fraction_result, static_cast<double>(10.0f) / 100.0, 1e-12);
    // Its own suction mixer took the compressed recycle, not the start value
    // its loop began from: the mixed gas carries both inlets' enthalpy.
    {
        using Row = ReCompTrain;
        StreamTable own = train.own;
        Stream feed, recycle, mixed;
        feed.Load(own, Row::kSuctionFeed);
        recycle.Load(own, Row::kRecycle);
        mixed.Load(own, Row::kMixed);
        ASSERT_GT(recycle.TotalFlow(), 0.0);
        EXPECT_NEAR(mixed.TotalFlow(), feed.TotalFlow() + recycle.TotalFlow(), 1e-9 * mixed.TotalFlow());
        const double carried = feed.TotalFlow() * feed.enthalpy + recycle.TotalFlow() * recycle.enthalpy;
        EXPECT_NEAR(mixed.TotalFlow() * mixed.enthalpy, carried, 1e-4 * std::fabs(carried) + 1e-3);
        if (system_package) {
            EXPECT_GT(recycle.enthalpy, feed.enthalpy + 50.0);
        }
    }

    // The run report's train block and line, and the compressor table's row.
    std::ostringstream report;
    model_.SetReport(1, &report, 17);
    model_.PrintReportFile();
    EXPECT_NE(report.str().find("\n\n Kompressor T-200"), std::string::npos) << report.str();
    EXPECT_NE(report.str().find("\nT-200        "), std::string::npos) << report.str();
    int count = 0;
    std::vector<int> info(3 * 500);
    std::vector<NameField> names(500);
    std::vector<double> values(CompressorResultList::kCount * 500);
    std::vector<NameField> variable_names(2 * CompressorResultList::kCount);
    model_.GetCompressorTable(count, info, names, values, variable_names);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(names[0].data(), "T-200");
    EXPECT_STREQ(variable_names[2].data(), "Recycle");
    EXPECT_STREQ(variable_names[3].data(), "%");
    EXPECT_NEAR(values[1], 10.0, 1e-4);
    EXPECT_EQ(values[0], train.speed);
}

// Side 1 of the gas/gas exchanger held warm and the let-down kept at 58
// bar: the cold separator makes no liquid, and the recycled condensate is
// empty pass after pass. That is a recycle of nothing, converged, not a loop
// whose tear stream was never written; the plant is sound (the train
// compresses the export gas from 58 to 60 bar).
TEST_P(ExportPlant, AnEmptyRecycleWhileThePlantCarriesMaterialHasConverged) {
    RunWith({{"SetCounterExchangerControl(20)", "SetCounterExchangerControl(48)"},
             {"SetValveControl(20)", "SetValveControl(58)"},
             {"SetReCompPressureControl(40)", "SetReCompPressureControl(60)"},
             {"SetReCompTrainControl(40,30,0.01)", "SetReCompTrainControl(60,30,0.01)"}});
    EXPECT_EQ(Named("Cold-condensate").TotalFlow(), 0.0);
    EXPECT_EQ(Named("Recycle").TotalFlow(), 0.0);
    EXPECT_EQ(Named("Recycle").pressure_known, 0);
    EXPECT_EQ(model_.LastLoop().end, LoopEnd::kConverged);
    EXPECT_EQ(model_.converged, 1);
    EXPECT_EQ(model_.passes, 2);
    for (const Shortfall& s : model_.Shortfalls()) ADD_FAILURE() << s.code << " " << s.text;
    EXPECT_NEAR(Named("Export-gas").pressure, 60.0, static_cast<double>(0.01f));
}

// The export plant fed 9e-7 t/h, below the flow the units flash: its
// separators pass the stream on unsplit, so the train's compressor met the
// inlet separator's oil in its suction and refused it as liquid (38.6 %),
// and the run ended -912 and -916. A stream too small to flash is no
// machine's wrong feed: the run reaches its answer and every unit
// balances.
TEST_P(ExportPlant, AStreamTooSmallToFlashIsNoMachinesWrongFeed) {
    RunWith({{"SetFeedFlowControl(WEIGHT,100)", "SetFeedFlowControl(WEIGHT,9e-7)"}});
    for (const Shortfall& s : model_.Shortfalls()) ADD_FAILURE() << s.code << " " << s.text;
    EXPECT_EQ(model_.converged, 1);
    EXPECT_NEAR(Named("Export-gas").TotalFlow(), Named("Feed").TotalFlow(), 1e-9 * Named("Feed").TotalFlow());
    EXPECT_NEAR(Named("Export-gas").pressure, 40.0, static_cast<double>(0.01f));
}

// The train judges its result against what it was asked, once its loop
// has converged: a target below its inlet pressure (20 bar), which the
// group's secant can only meet by slowing the train until it does nothing;
// a target no group seeks (the train's speed not locked); and, with the
// recycle following from the curve, an outlet pressure the compressor
// cannot reach at its speed with a recycle of 0 or more.
TEST_P(ExportPlant, TheTrainIsJudgedAgainstWhatItWasAsked) {
    const std::pair<std::string, std::string> surge = {"SetReCompControlMode(PRESSURE)", "SetReCompControlMode(SURGE)"};
    const std::pair<std::string, std::string> unlocked = {"SetReCompSpeedLock(T-200)", ""};
    const std::pair<std::string, std::string> untargeted = {"SetReCompTrainControl(40,30,0.01)", ""};
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> replaced;
        int code;
        const char* text;
        const char* advice;  // also in the text
    } cases[] = {
        {"target below the inlet",
         {{"SetReCompPressureControl(40)", "SetReCompPressureControl(10)"},
          {"SetReCompTrainControl(40,30,0.01)", "SetReCompTrainControl(10,30,0.01)"}},
         status::kImpossibleOperation,
         "Recycle-compressor train T-200 cannot lower the pressure to its target: inlet 20 bar, target 10 bar, "
         "outlet 20 bar at ",
         ""},
        {"target not sought", {unlocked}, status::kLoopNotConverged,
         "Recycle-compressor train T-200 does not seek its target (SetReCompTrainControl): inlet 20 bar, target 40 "
         "bar, outlet ",
         ""},
        // A target no equation of state reaches is named as such, not as
        // one the secant missed.
        {"target outside the equation of state's range",
         {{"SetReCompTrainControl(40,30,0.01)", "SetReCompTrainControl(1001,30,0.01)"}}, status::kOutsideEosRange,
         "Recycle-compressor train T-200: target outlet pressure 1001 bar lies far outside the equation of state's "
         "range (up to 1000 bar): given in kPa it would be 10.01 bar; SetReCompTrainControl takes bar",
         ""},
        {"recycle below 0",
         {{"SetReCompControlMode(PRESSURE)", "SetReCompControlMode(RECYCLE)"}, unlocked, untargeted},
         status::kImpossibleOperation,
         "Recycle-compressor train T-200 cannot reach its outlet pressure 40 bar at 9000 rpm with a recycle of 0 or "
         "more: on its curve the compressor passes -",
         "raise its speed (SetReCompSpeedControl) or lower its outlet pressure"},
        // On the surge-control line the speed, and with it the flow, grows
        // with the head: a little above the inlet the line passes too
        // little, and the advice is to raise the outlet pressure.
        {"surge-controlled just above its inlet",
         {surge, {"SetReCompPressureControl(40)", "SetReCompPressureControl(20.5)"}, unlocked, untargeted},
         status::kImpossibleOperation,
         "Recycle-compressor train T-200 cannot reach its outlet pressure 20.5 bar at ",
         "raise its outlet pressure (SetReCompPressureControl) or lower its surge-control head (the second value of "
         "SetReCompSurgeConstraint)"},
    };
    for (const auto& c : cases) {
        RunWith(c.replaced);
        EXPECT_EQ(model_.LastLoop().end, LoopEnd::kConverged) << c.what;
        const std::vector<Shortfall> shortfalls = model_.Shortfalls();
        ASSERT_EQ(shortfalls.size(), 1u) << c.what << ": " << (shortfalls.empty() ? "" : shortfalls.back().text);
        EXPECT_EQ(shortfalls[0].code, c.code) << c.what;
        EXPECT_TRUE(shortfalls[0].text.starts_with(c.text)) << c.what << ": " << shortfalls[0].text;
        EXPECT_NE(shortfalls[0].text.find(c.advice), std::string::npos) << c.what << ": " << shortfalls[0].text;
    }
}

// What a train meets is accepted: a separator set to the train's target
// after it (the train's outlet agrees within its secant's tolerance), and a
// surge-controlled train set within a thousandth of its inlet's pressure,
// which stands still.
TEST_P(ExportPlant, PressuresAtTheTrainsSetPointAreAccepted) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> replaced;
        double export_bar;
    } cases[] = {
        {"separator at the target",
         {{"MarkPostCalc()", "SetSeparator(Export-sep,Export-gas,Sep-gas,Sep-liq,Sep-wat)\nSetSeparatorControl(40)\n"
                             "MarkPostCalc()"}},
         40.0},
        {"surge-controlled 0.001 bar above its inlet",
         {{"SetReCompControlMode(PRESSURE)", "SetReCompControlMode(SURGE)"},
          {"SetReCompPressureControl(40)", "SetReCompPressureControl(20.001)"},
          {"SetReCompSpeedLock(T-200)", ""},
          {"SetReCompTrainControl(40,30,0.01)", ""}},
         20.0},
    };
    for (const auto& c : cases) {
        RunWith(c.replaced);
        EXPECT_EQ(model_.LastLoop().end, LoopEnd::kConverged) << c.what;
        for (const Shortfall& s : model_.Shortfalls()) ADD_FAILURE() << c.what << ": " << s.code << " " << s.text;
        EXPECT_NEAR(Named("Export-gas").pressure, c.export_bar, 0.01) << c.what;
    }
}

} // namespace
} // namespace orv::flowsheet::test
