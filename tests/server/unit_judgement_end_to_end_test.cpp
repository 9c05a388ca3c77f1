// A new user's plants that describe what cannot exist, made from the
// example plant (examples/plant.cfg) and run through the automation object:
// each ends with its own negative code and one line naming the unit, its
// values and the statement to change. A warning that leaves the answer
// standing is said once per run; and a flash that did not converge in the
// closing rigorous run of an optimisation fails the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "client/run_command.hpp"
#include "common/status_codes.hpp"
#include "in_process_fixture.hpp"
#include "properties/phase_state.hpp"
#include "server/orvfuncs.hpp"

namespace orv::server::test {
namespace {

using platform::Variant;

struct Outcome {
    double code = 0.0;
    std::string printed;
};

// The lines run to their end, as orvclient runs them: an optimisation that
// goes on over calls is called again.
Outcome Calculate(OrvFuncs& object, const std::vector<std::string>& lines) {
    object.InData(client::LineArray(lines));
    ::testing::internal::CaptureStdout();
    object.Calculate();
    for (int calls = 1; calls < 100 && object.OutData().AsArray().At(1, 0).AsDouble() ==
                                           static_cast<double>(optimisation_state::kRunning);
         ++calls) {
        object.Calculate();
    }
    Outcome r;
    r.printed = ::testing::internal::GetCapturedStdout();
    r.code = object.OutData().AsArray().At(0, 0).AsDouble();
    return r;
}

// How many times the text stands in the output.
std::size_t Count(const std::string& out, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
}

class UnitJudgement : public InProcessFixture {};

TEST_F(UnitJudgement, APlantThatCannotExistEndsNegativeNamingTheUnit) {
    const std::string compressor = "SetCompressor(K-100,Scrubber-gas,Compressed)";
    const std::string curve_lines[] = {"SetCompFlowDesign(7,0,2000,3000,4000,5000,6000,8000)",
                                       "SetCompHeadDesign(7,70000,66000,62000,56000,48000,38000,0)",
                                       "SetCompPowerEfficiencyDesign(7,0,0.70,0.76,0.78,0.76,0.70,0)",
                                       "SetCompSpeedDesign(9000)", "SetCompSpeedControl(9000)",
                                       "SetCompSurgeConstraint(64000,60000)"};
    // The example's compressor made a simple one set to 10 bar, from its
    // inlet's 30.
    std::vector<std::string> simple = PlantWith(
        compressor, "SetSimpleCompressor(K-100,Scrubber-gas,Compressed)\nSetSimpleCompressorDesign(0.75)\n"
                    "SetSimpleCompressorControl(10)");
    for (const std::string& line : curve_lines) std::erase(simple, line);
    // After the loop, the export gas (35 C) cooled by a colder stream of
    // its own kind to 20 C, below the cold side's inlet of 25 C.
    const std::string crossing =
        "SetFeed(Coolant,Coolant-in)\n"
        "SetFeedStateControl(1,0,1,30,1,25,0,0)\n"
        "SetFeedCompControl(MOL,19,0.5,0.7,2.1,73.5,8.5,5.0,0.9,1.6,0.6,0.65,0.8,1.0,1.1,0.7,0.7,0.6,0.4,0.35,0.3)\n"
        "SetFeedFlowControl(WEIGHT,100)\n"
        "SetCounterExchanger(E-1,Export-gas,Coolant-in,Export-cold,Coolant-out)\n"
        "SetCounterExchangerControl(20)\n"
        "MarkPostCalc()";
    // The recycle valve leads a pressure lock group at 40 bar, which the oil
    // valve (inlet 30 bar) joins.
    std::vector<std::string> locked =
        PlantWith("SetValveControl(30)", "SetValveControl(40)\nSetValveLock(PRESSURE,Recycle-valve)");
    locked.insert(std::find(locked.begin(), locked.end(), "SetValveControl(5)") + 1,
                  "SetValveLock(PRESSURE,Recycle-valve)");
    const struct {
        const char* what;
        std::vector<std::string> lines;
        int code;
        const char* line;
    } cases[] = {
        {"a let-down valve set above its inlet", PlantWith("SetValveControl(5)", "SetValveControl(50)"),
         status::kImpossibleOperation,
         "The run did not reach its answer: Valve Oil-valve raises the pressure: inlet 30 bar, outlet 50 bar; it "
         "only lowers it: give SetValveControl an outlet pressure at or below the inlet's"},
        {"a compressor set below its inlet", simple, status::kImpossibleOperation,
         "The run did not reach its answer: Compressor K-100 lowers the pressure: inlet 30 bar, outlet 10 bar; it "
         "only raises it: give SetSimpleCompressorControl an outlet pressure at or above the inlet's"},
        {"an exchanger whose temperatures cross", PlantWith("MarkPostCalc()", crossing), status::kImpossibleOperation,
         "The run did not reach its answer: Counter-current exchanger E-1 has temperatures that cross: its hot side "
         "leaves colder than its cold side enters: side 1 in 35.00 C, out 20.00 C; side 2 in 25.00 C, out "},
        {"a feed without flow", PlantWith("SetFeedFlowControl(WEIGHT,100)", "SetFeedFlowControl(WEIGHT,0)"),
         status::kNoMaterial,
         "The run did not reach its answer: Feed Well gives no material: its flow is 0 ton/h (SetFeedFlowControl)"},
        {"a feed pressure in kPa", PlantWith("SetFeedStateControl(1,0,1,30,1,40,0,0)",
                                             "SetFeedStateControl(1,0,1,3000,1,40,0,0)"),
         status::kOutsideEosRange,
         "The run did not reach its answer: Feed Well: pressure 3000 bar lies far outside the equation of state's "
         "range (up to 1000 bar): given in kPa it would be 30 bar; SetFeedStateControl takes bar"},
        {"a valve locked to a leader set above its inlet",
         locked,
         status::kImpossibleOperation,
         "The run did not reach its answer: Valve Oil-valve raises the pressure: inlet 30 bar, outlet 40 bar; it "
         "only lowers it: its pressure is its lock group's (SetValveLock(PRESSURE,Recycle-valve)): give the group's "
         "leader a pressure at or below this unit's inlet pressure, or take this unit out of the group"},
        {"a scrubber set above its inlet",
         PlantWith("SetSeparator(Scrubber,Mixed,Scrubber-gas,Scrubber-liquid,Scrubber-water)",
                   "SetSeparator(Scrubber,Mixed,Scrubber-gas,Scrubber-liquid,Scrubber-water)\nSetSeparatorControl(60)"),
         status::kImpossibleOperation,
         "The run did not reach its answer: Separator Scrubber raises the pressure: inlet 30 bar, outlet 60 bar; it "
         "only lowers it: give SetSeparatorControl an outlet pressure at or below the inlet's"},
        // Once its flash took 0.1 bar in silence, and the recycle valve
        // after it was named for raising that to 30 bar.
        {"an after-cooler whose drop reaches its inlet's pressure",
         PlantWith("SetCoolerDesign(0.5)", "SetCoolerDesign(500)"), status::kImpossibleOperation,
         "The run did not reach its answer: Cooler After-cooler: its pressure drop 500 bar reaches its inlet's "
         "pressure "},
        {"an after-cooler at 1500 C", PlantWith("SetCoolerControl(35)", "SetCoolerControl(1500)"),
         status::kOutsideEosRange,
         "The run did not reach its answer: Cooler After-cooler: outlet temperature 1500 C lies far outside the "
         "equation of state's range (-223.15 C to 1226.85 C); SetCoolerControl takes degrees C"},
    };
    for (const auto& c : cases) {
        OrvFuncs object;
        const Outcome r = Calculate(object, c.lines);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.printed;
        EXPECT_NE(r.printed.find(c.line), std::string::npos) << c.what << "\n" << r.printed;
        // The cause at the source stands in place of the loop's empty tear
        // stream (at 3000 bar the scrubber sends no gas into the loop).
        EXPECT_EQ(r.printed.find("holds no stream"), std::string::npos) << c.what;
    }
}

// The export plant on the ideal stand-in, which has no Joule-Thomson
// effect: the let-down gas returns to the gas/gas exchanger at the
// exchanger's own outlet temperature, an approach below 10 K. The run
// reaches its answer and says so once, at its end, after every pass of both
// of a simulation's loop runs; the run report names it too.
TEST_F(UnitJudgement, TheDrivingForceWarningIsSaidOncePerRun) {
    std::vector<std::string> lines = client::ReadConfigurationFile(kExamples / "export-plant.cfg");
    lines.push_back("SetReportMode(export)");
    OrvFuncs object;
    const Outcome r = Calculate(object, lines);
    EXPECT_EQ(r.code, 0.0) << r.printed;
    const std::string warning = "Det kan være problemer med drivende krefter i motstrømsvarmeveksleren Gas-gas: side 1 "
                                "inn 50.00 C, ut 20.00 C; side 2 inn ";
    EXPECT_EQ(Count(r.printed, "\nWarning: " + warning), 1u) << r.printed;
    EXPECT_EQ(Count(r.printed, warning), 2u);  // and once in the run report on the console
    EXPECT_EQ(Count(properties::testing::read_text("export.txt"), "Advarsel: " + warning), 1u);
}

// The optimising example under LOCAL: its evaluations run on local
// response surfaces fitted at the start; the optimum is judged by rigorous
// runs there, and a closing rigorous run makes the tables. A flash that does
// not converge at the optimum's state (the after-cooler's, which no earlier
// rigorous flash meets) fails the run, naming the unit, whichever of those
// runs meets it first.
TEST_F(UnitJudgement, AnUnconvergedFlashOfAnOptimisationsClosingRunFailsIt) {
    std::vector<std::string> lines = client::ReadConfigurationFile(kExamples / "plant-approximate.cfg");
    // The ideal stand-in makes more oil than the example's bound allows.
    std::erase(lines, "SetFlowConstraint(Oil,UNBOUND,40.5)");
    std::replace(lines.begin(), lines.end(), std::string("SetModelMode(APPROXIMATE)"), std::string("SetModelMode(LOCAL)"));
    OrvFuncs optimum;
    const Outcome first = Calculate(optimum, lines);
    ASSERT_EQ(first.code, 0.0) << first.printed;
    const Variant names = optimum.GetArray(table_id::kStreamNames);
    const Variant streams = optimum.GetArray(table_id::kProcessStreams);
    std::map<std::string, std::size_t> row;
    for (std::size_t r = 0; r < names.AsArray().Rows(); ++r) row[names.AsArray().At(r, 0).AsString()] = r;
    const double P_bar = streams.AsArray().At(row.at("Cooled"), 1).AsDouble();
    const double T_K = streams.AsArray().At(row.at("Cooled"), 2).AsDouble() + 273.15;

    package_.unconverged = [P_bar, T_K](int mode, double P_atm, double T) {
        return mode == 1 && std::abs(P_atm * properties::kBarPerAtm - P_bar) < 1e-6 * P_bar &&
               std::abs(T - T_K) < 1e-6;
    };
    OrvFuncs failing;
    const Outcome second = Calculate(failing, lines);
    EXPECT_EQ(second.code, status::kFlashFailed) << second.printed;
    EXPECT_NE(second.printed.find("flashes failed or not converged: 1, in: After-cooler"), std::string::npos)
        << second.printed;
}

// A balance broken where the run otherwise reaches its answer ends it with
// -926, in a simulation as in every evaluation of an optimisation: a feed
// after the loop whose flow lies beyond what the result tables carry (a
// client would read it as 0).
TEST_F(UnitJudgement, ABrokenBalanceEndsMinus926InEveryRun) {
    const std::vector<std::string> chain = {
        "SetFeed(Slug,Slug-in)", "SetFeedStateControl(1,0,1,30,1,40,0,0)", "SetFeedCompControl(MOL,3,0,0,1)",
        "SetFeedFlowControl(WEIGHT,2e10)"};
    const std::string named = "stream Slug-in (from Feed Slug) has a flow of ";
    const std::string why = " ton/h, beyond the 1e+10 the result tables carry (a client would read 0)";
    for (const char* file : {"plant.cfg", "plant-optimise.cfg"}) {
        SCOPED_TRACE(file);
        std::vector<std::string> lines = client::ReadConfigurationFile(kExamples / file);
        lines.insert(std::find(lines.begin(), lines.end(), "MarkPostCalc()"), chain.begin(), chain.end());
        OrvFuncs object;
        const Outcome o = Calculate(object, lines);
        EXPECT_EQ(o.code, status::kBalanceBroken) << o.printed;
        EXPECT_NE(o.printed.find(named), std::string::npos) << o.printed;
        EXPECT_NE(o.printed.find(why), std::string::npos) << o.printed;
        if (std::string(file) == "plant-optimise.cfg") {
            EXPECT_NE(o.printed.find("The evaluation at After-cooler 35 C, Gas-splitter 0.8 stops: " + named),
                      std::string::npos)
                << o.printed;
        }
    }
}

} // namespace
} // namespace orv::server::test
