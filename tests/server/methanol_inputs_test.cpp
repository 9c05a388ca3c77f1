// The methanol plant's inputs taken as written or refused with the reason,
// through a whole calculation in process: its defaults written out, a plant
// without UA, the natural gas's temperature, a coolant near water's critical
// point and a reactor outside its kinetics' temperatures, values given in
// another unit, a reactor inlet the exchanger cannot heat, and a failing
// run's repeated messages counted.
#include "in_process_fixture.hpp"

#include "client/run_command.hpp"
#include "methanol/ex_model.hpp"
#include "server/orvfuncs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv::server::test {
namespace {

class MethanolInputs : public InProcessFixture {
protected:
    struct Outcome {
        double code = 0.0;
        std::string printed;
        std::string reason;           // why it failed, as the object keeps it (GetErrorText row 1)
        std::vector<double> streams;  // stream block 1, cell by cell (0 for a text cell)
    };

    // The lines through InData and one Calculate.
    static Outcome Run(const std::vector<std::string>& lines) {
        OrvFuncs object;
        object.InData(client::LineArray(lines));
        ::testing::internal::CaptureStdout();
        object.Calculate();
        Outcome o;
        o.printed = ::testing::internal::GetCapturedStdout();
        o.code = object.OutData().AsArray().At(0, 0).AsDouble();
        o.reason = object.GetErrorText().AsArray().At(1, 0).AsString();
        if (o.code == 0.0) {
            const platform::Variant block = object.GetArray(1);
            for (const platform::Variant& cell : block.AsArray().Cells())
                o.streams.push_back(cell.Type() == platform::VarType::R8 ? cell.AsDouble() : 0.0);
        }
        return o;
    }

    // The methanol example with `extra` before its last line, and without
    // the line that begins with `without`.
    static std::vector<std::string> Example(const std::vector<std::string>& extra, const std::string& without = "") {
        std::vector<std::string> lines;
        for (const std::string& line : client::ReadConfigurationFile(kExamples / "methanol-plant.cfg"))
            if (without.empty() || !line.starts_with(without)) lines.push_back(line);
        lines.insert(lines.end() - 1, extra.begin(), extra.end());
        return lines;
    }

    // The synthesis loop alone, on 283 thousand Sm3/h of synthesis gas at
    // 150 C, at print level 0.
    static std::vector<std::string> Loop(const std::vector<std::string>& extra, const char* model = "MeohModel") {
        std::vector<std::string> lines = {"SetCalculationMode(SIMULATE)",
                                          "SetModelMode(EXTERNAL)",
                                          "MarkPreCalc()",
                                          "MarkCalc()",
                                          "SetExModel(Loop)",
                                          std::string("SetExModelMode(") + model + ")",
                                          "SetExModelMode(Methanol_loop)",
                                          "SetExModelControl(Syngass_mengde,283)",
                                          "SetExModelControl(Syngass_temp,150)",
                                          "SetExModelControl(Utskriftsnivå,0)"};
        lines.insert(lines.end(), extra.begin(), extra.end());
        lines.push_back("MarkPostCalc()");
        return lines;
    }

    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    static void ExpectSameStreams(const Outcome& a, const Outcome& b, double relative, const std::string& what) {
        ASSERT_EQ(a.streams.size(), b.streams.size()) << what;
        for (std::size_t i = 0; i < a.streams.size(); ++i)
            EXPECT_NEAR(a.streams[i], b.streams[i], relative * std::max(1.0, std::fabs(b.streams[i])))
                << what << " cell " << i;
    }
};

// Each input written as its documented default, alone and all together,
// loads and gives the example's plant: the statements hold their numbers in
// single precision, the defaults in double, and the plant is judged in the
// precision of the statements. Before, Kompressor_trykk 82.71 was refused as
// lying below Reaktor_trykk 82.71.
TEST_F(MethanolInputs, DefaultsWrittenOutAreTakenAndGiveTheExamplesPlant) {
    const Outcome example = Run(Example({}));
    ASSERT_EQ(example.code, 0.0) << example.printed;
    const std::vector<std::string> defaults = {
        "Kompressor_trykk,82.71", "Reaktor_trykk,82.71",  "HPS_trykk,82.41",       "LPS_trykk,11",
        "HPS_temp,44",            "LPS_temp,33.95",       "Kjølevann_trykk,34",    "Preref_temp,460",
        "Preref_trykk,37.2",      "Primref_temp,757",     "Primref_trykk,34.31",   "Primref_temp_inn,613",
        "Sekref_temp,757",        "Sekref_trykk,34.31",   "Sekref_temp_tap,40",    "Sekref_oksygen_temp,260",
        "Resirk_mengde,1176.872", "Purge_føde,12.27",     "Preref_temp_damp,-10",  "Sekref_temp_damp,-150",
        "Kverdi_faktor_CO,0.9",   "Kverdi_faktor_H2,0.65"};
    std::vector<std::string> all;
    for (const std::string& d : defaults) {
        const std::string line = "SetExModelControl(" + d + ")";
        all.push_back(line);
        const Outcome o = Run(Example({line}));
        ASSERT_EQ(o.code, 0.0) << line << "\n" << o.printed;
        // A default read in single precision moves the plant by round-off.
        ExpectSameStreams(o, example, 1e-6, line);
    }
    const Outcome together = Run(Example(all));
    ASSERT_EQ(together.code, 0.0) << together.printed;
    ExpectSameStreams(together, example, 1e-6, "all defaults");

    // A value one step of single precision above its neighbour's default is
    // refused, with enough figures to tell the two apart.
    const Outcome above = Run(Example({"SetExModelControl(Reaktor_trykk,82.71001)"}));
    EXPECT_EQ(above.code, -1001.0);
    EXPECT_NE(above.printed.find("refused: Reaktor_trykk 82.71001 bar (line "), std::string::npos) << above.printed;
    EXPECT_NE(above.printed.find(") lies above Kompressor_trykk 82.71 bar (its default)"), std::string::npos)
        << above.printed;
}

// The feed/effluent exchanger's UA defaults to the example's 0.75 MW/K
// (before, to 0.75 W/K, which leaves the reactor inlet cold): the whole
// plant without UA is the example's, and the loop without UA converges at
// every recycle ratio that ended -15 before.
TEST_F(MethanolInputs, WithoutUAThePlantRunsOnTheDefaultExchanger) {
    const Outcome example = Run(Example({}));
    const Outcome without = Run(Example({}, "SetExModelControl(UA,"));
    ASSERT_EQ(without.code, 0.0) << without.printed;
    ExpectSameStreams(without, example, 0.0, "without UA");
    for (const char* ratio : {"0", "1", "2", "4.16"}) {
        const Outcome o = Run(Loop({std::string("SetExModelControl(Resirk_forhold,") + ratio + ")"}));
        EXPECT_EQ(o.code, 0.0) << ratio << "\n" << o.printed;
    }
}

// Inputs refused at load, each with what is wrong in the statement's units:
// the natural gas's temperature, which no unit of the whole plant reads; a
// value given in another unit, with the value it would be; a value far
// outside its range; a negative UA; a recycle that leaves the inerts no way
// out; a Free entry's bound in another unit; less process steam than the
// reformers take for the natural gas.
TEST_F(MethanolInputs, MistakesAreRefusedAtLoadWithTheirCause) {
    struct Case {
        std::vector<std::string> lines;
        const char* says;
    };
    const Case cases[] = {
        {Example({"SetExModelControl(Naturgass_temp,15)"}),
         "the input Naturgass_temp has no effect: the whole plant takes no temperature of its natural gas"},
        {Example({"SetExModelControl(Reaktor_trykk,8271)"}),
         "the input Reaktor_trykk is 8271 bar, far outside the range the model is meant for (35 to 130 bar): given in "
         "kPa it would be 82.71 bar. Give it in bar."},
        {Example({"SetExModelControl(HPS_temp,317)"}),
         "the input HPS_temp is 317 C, far outside the range the model is meant for (0 to 100 C): given in K it would "
         "be 43.85 C. Give it in C."},
        // A kelvin value of an input of high temperatures lies less than
        // 150 K above its range; it is told by its reading in kelvin. The
        // loop's built-in make-up gas is 423.15 K: written as Syngass_temp it
        // ran at code 0 with the gas 273 K too hot.
        {Loop({"SetExModelControl(Syngass_temp,423.15)"}),
         "the input Syngass_temp is 423.15 C, above the range the model is meant for (0 to 300 C): given in K it "
         "would be 150 C. Give it in C."},
        {Example({"SetExModelControl(Preref_temp,733.15)"}), "given in K it would be 460 C. Give it in C."},
        {Example({"SetExModelControl(Primref_temp_inn,886.15)"}), "given in K it would be 613 C. Give it in C."},
        {Example({"SetExModelControl(HPS_temp,500)"}),
         "the input HPS_temp is 500 C, far outside the range the model is meant for (0 to 100 C). Give a value in or "
         "near it."},
        {Example({"SetExModelControl(Naturgass_mengde,62000)"}), "given in Sm3/h it would be 62 thousand Sm3/h"},
        {Example({"SetExModelControl(Preref_vann,130000)"}), "given in kg/h it would be 130 ton/h"},
        {Example({"SetExModelControl(UA,750000)"}), "given in W/K it would be 0.75 MW/K"},
        {Example({"SetExModelControl(Kjølevann_trykk,3400)"}),
         "where the heat of vaporisation falls to 0: given in kPa it would be 34 bar. Give it in bar."},
        {Example({"SetExModelControl(UA,-1)"}),
         "the input UA is -1 MW/K, a negative UA: the feed/effluent exchanger would move heat from its colder side "
         "to its hotter. Give a UA of 0 or more."},
        {Example({"SetExModelControl(Naturgass_mengde,62)", "SetExModelFree(50,80000,1)"}),
         "the Free entry's upper bound on Naturgass_mengde is 80000 thousand Sm3/h, far outside"},
        {Loop({"SetExModelControl(Resirk_splitt,100)"}, "LoopModel"),
         "the input Resirk_splitt is 100 per cent: all the separator's gas would be recycled and none purged"},
        {Loop({"SetExModelControl(Resirk_splitt,0.97869)"}, "LoopModel"),
         "given as a fraction it would be 97.869 per cent"},
        // Each within its range, together too little steam for the gas.
        {Example({"SetExModelControl(Naturgass_mengde,100)", "SetExModelControl(Preref_vann,80)"}),
         "gives the reformers 4440.5 kmol/h of steam, 0.956 per carbon atom of the natural gas's hydrocarbons"},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.lines);
        EXPECT_EQ(o.code, -1001.0) << c.says << "\n" << o.printed;
        EXPECT_NE(o.printed.find(c.says), std::string::npos) << o.printed;
    }
    // A bound that is none is no value given in another unit.
    const Outcome unbound = Run(Example({"SetExModelControl(Naturgass_mengde,62)", "SetExModelFree(50,UNBOUND,1)"},
                                        "SetExModelControl(Naturgass_mengde"));
    EXPECT_EQ(unbound.code, 0.0) << unbound.printed;
    // Above its range, but no kelvin value of one inside it: taken. A Free
    // entry's bound above the range is taken too.
    for (const std::vector<std::string>& taken :
         {Example({"SetExModelControl(Preref_temp,610)"}),
          Example({"SetExModelControl(Primref_temp,757)", "SetExModelFree(700,1050,10)"})}) {
        const Outcome o = Run(taken);
        EXPECT_EQ(o.code, 0.0) << o.printed;
    }
    // Within 50 K above its range a value is taken as written, whatever it
    // reads in kelvin: the model then decides whether a plant exists there.
    for (const std::vector<std::string>& near :
         {Loop({"SetExModelControl(Syngass_temp,320)"}), Example({"SetExModelControl(Primref_temp,1030.15)"})}) {
        const Outcome o = Run(near);
        EXPECT_NE(o.code, -1001.0) << o.printed;
    }
}

// The guide's table of the inputs' ranges is the one the unit judges by:
// a value far outside each row's range is refused naming that range.
TEST(MethanolInputRanges, TheGuidesTableIsTheOneTheUnitJudgesBy) {
    std::ifstream in(std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "docs" / "configuration.md");
    ASSERT_TRUE(in.good());
    bool inside = false;
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        if (line == "| input | range | read in another unit |") {
            inside = true;
            continue;
        }
        if (!inside || line.starts_with("|---")) continue;
        if (!line.starts_with("| ")) break;
        const std::size_t bar = line.find(" | ");
        const std::string names = line.substr(2, bar - 2);
        std::string range = line.substr(bar + 3, line.find(" | ", bar + 3) - bar - 3);
        range = range.substr(0, range.find(" ("));
        const double lo = std::stod(range), hi = std::stod(range.substr(range.find(" to ") + 4));
        std::istringstream list(names);
        for (std::string name; std::getline(list, name, ',');) {
            if (name.starts_with(" ")) name.erase(0, 1);
            ++rows;
            if (name == "Kjølevann_trykk") continue;  // judged by where water boils
            const double far = name == "Resirk_splitt" ? lo / 20.0 : range.ends_with(" C") ? hi + 200.0 : 20.0 * hi;
            const std::string refused = methanol::RefusedNamedInput(name, far);
            EXPECT_NE(refused.find("far outside the range the model is meant for (" + range + ")"), std::string::npos)
                << name << ": " << refused;
            EXPECT_EQ(methanol::RefusedNamedInput(name, (lo + hi) / 2.0), "") << name;
        }
    }
    EXPECT_EQ(rows, 28);  // every input of the unit's ranges, and the coolant
}

// Near water's critical point the coolant's heat of vaporisation falls to
// 0 and the steam figure, the reactor's heat over it, grows without bound
// (at 220.6 bar it was -4996.7 ton/h at code 0): below 500 kJ/kg the run
// ends -945 naming the coolant's pressure. A reactor whose hot spot leaves
// the kinetics' 200 to 275 C runs on, and the run says so once.
TEST_F(MethanolInputs, ANearCriticalCoolantEndsNegativeAndAHotSpotWarnsOnce) {
    for (const char* pressure : {"207", "220.6"}) {
        const Outcome o = Run(Example({std::string("SetExModelControl(Kjølevann_trykk,") + pressure + ")"}));
        EXPECT_EQ(o.code, -945.0) << pressure << "\n" << o.printed;
        const std::string says =
            std::string("the coolant pressure Kjølevann_trykk ") + pressure + " bar lies so near water's critical point";
        EXPECT_NE(o.printed.find(says), std::string::npos) << o.printed;
        // A client over the bus reads the same reason from the object.
        EXPECT_NE(o.reason.find(says), std::string::npos) << o.reason;
    }
    // Still above the limit: it runs, with its hot spot far above the
    // kinetics' range.
    const Outcome near = Run(Example({"SetExModelControl(Kjølevann_trykk,206)"}));
    EXPECT_EQ(near.code, 0.0) << near.printed;
    EXPECT_EQ(Count(near.printed, "lies above the temperatures its kinetics are meant for (200 to 275 C)"), 1)
        << near.printed;

    struct HotSpot {
        const char* pressure;
        const char* says;  // empty: inside the range, no warning
    };
    const HotSpot spots[] = {
        {"34", ""},
        {"60",
         "\nWarning: ExModel Meoh plant: the reactor's hot spot, 286.1 C at 1.60 m along its tubes, lies above the "
         "temperatures its kinetics are meant for (200 to 275 C), so its rates there are extrapolated; its coolant at "
         "60 bar boils at 275.51 C\n"},
        {"10", "the reactor's hot spot, 186.4 C at 7.46 m along its tubes, lies below the temperatures"},
    };
    for (const HotSpot& s : spots) {
        const Outcome o = Run(Example({std::string("SetExModelControl(Kjølevann_trykk,") + s.pressure + ")"}));
        EXPECT_EQ(o.code, 0.0) << s.pressure << "\n" << o.printed;
        if (*s.says == '\0')
            EXPECT_EQ(o.printed.find("hot spot"), std::string::npos) << o.printed;
        else
            EXPECT_EQ(Count(o.printed, s.says), 1) << o.printed;
    }
}

// A feed/effluent exchanger too small to bring the loop's gas to the
// reactor's 100 C ends -946 naming UA, in the whole plant and in the loop
// model; before, -15 blamed the recycle solver.
TEST_F(MethanolInputs, AnExchangerTooSmallEndsNamingUA) {
    const Outcome plant = Run(Example({"SetExModelControl(UA,0)"}, "SetExModelControl(UA,"));
    EXPECT_EQ(plant.code, -946.0) << plant.printed;
    EXPECT_NE(plant.printed.find("(asked: 0), the reactor inlet would be colder than 100 C, the lowest inlet "
                                 "temperature the model takes: the loop's gas leaves its mixer at"),
              std::string::npos)
        << plant.printed;
    EXPECT_NE(plant.printed.find("heats it too little. Give a larger UA."), std::string::npos) << plant.printed;
    const Outcome loop = Run(Loop({"SetExModelControl(UA,0)"}, "LoopModel"));
    EXPECT_EQ(loop.code, -946.0) << loop.printed;
    EXPECT_NE(loop.printed.find("Give a larger UA."), std::string::npos) << loop.printed;
}

// A loop without make-up gas (under MeohModel its default is 0) has nothing
// to convert, and says so; before, it ended -26 blaming the reactor's
// integrator.
TEST_F(MethanolInputs, ALoopWithoutMakeUpGasEndsNamingIt) {
    std::vector<std::string> lines = Loop({});
    std::erase(lines, "SetExModelControl(Syngass_mengde,283)");
    const Outcome o = Run(lines);
    EXPECT_EQ(o.code, -947.0) << o.printed;
    EXPECT_NE(o.printed.find("ExModel Loop: no plant at this input: Syngass_mengde is 0 thousand Sm3/h: the "
                             "synthesis loop has no make-up gas to convert."),
              std::string::npos)
        << o.printed;
}

// A failing run at print level 0 writes each kind of message once and then
// how many came: as many as the run at print level 1 writes of them.
// Before, such a run wrote thousands of lines.
TEST_F(MethanolInputs, AFailingRunsRepeatedMessagesAreCounted) {
    const Outcome counted = Run(Example({"SetExModelControl(UA,0)"}, "SetExModelControl(UA,"));
    ASSERT_EQ(counted.code, -946.0);
    EXPECT_LT(Count(counted.printed, "\n"), 150) << counted.printed;
    // The convergence reports: a kind that came once is written, one that
    // repeated is written and counted.
    const std::string report = "DELBRO: CONVERGENCE AFTER";
    const std::string like = " messages like \"" + report;
    int reports = Count(counted.printed, report) - 2 * Count(counted.printed, like);
    for (std::size_t at = counted.printed.find(like); at != std::string::npos;
         at = counted.printed.find(like, at + 1)) {
        const std::size_t start = counted.printed.rfind('\n', at) + 1;
        reports += std::stoi(counted.printed.substr(start, at - start));
    }
    std::vector<std::string> traced = Example({"SetExModelControl(UA,0)"}, "SetExModelControl(UA,");
    for (std::string& line : traced)
        if (line == "SetExModelControl(Utskriftsnivå,0)") line = "SetExModelControl(Utskriftsnivå,1)";
    const Outcome all = Run(traced);
    ASSERT_EQ(all.code, -946.0);
    EXPECT_GT(reports, 100);
    EXPECT_EQ(reports, Count(all.printed, report));
    EXPECT_EQ(all.printed.find("messages like"), std::string::npos);
}

} // namespace
} // namespace orv::server::test
