// Statements of the basic units and of the flow-specification units: what
// each writes into its unit, its echo line, and the statements refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.hpp"
#include "configuration/configuration_lines.hpp"
#include "configuration/parser.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/compressor_data.hpp"
#include "flowsheet/units/feed.hpp"
#include "flowsheet/units/feed_streams.hpp"
#include "flowsheet/units/flow_unit.hpp"
#include "flowsheet/units/mixer.hpp"
#include "flowsheet/units/separator.hpp"
#include "flowsheet/units/short_cut.hpp"
#include "flowsheet/units/splitter.hpp"
#include "flowsheet/units/valve.hpp"
#include "properties/property_package.hpp"
#include "properties/stream_table.hpp"
#include "support/capture_stdout.hpp"

namespace orv::configuration {
namespace {

namespace fs = orv::flowsheet;

// A flowsheet on its own stream table, read from configuration lines.
class Statements : public ::testing::Test {
protected:
    // The table is set before any statement runs, so units created by Read record &table_ as their
    // table.
    Statements() { flowsheet_.SetStreamTable(&table_); }

    // Reads the lines; returns what they printed.
    std::string Read(std::initializer_list<std::string> text) {
        ConfigurationLines lines;
        for (const std::string& line : text) EXPECT_TRUE(lines.Append(line)) << line;
        test::CaptureStdout out;
        // flowsheet_ is shared across calls in a test, so a later Read carries on with the units,
        // stream numbers and current unit the earlier ones left; setting statements without a
        // creating statement apply to the last unit made.
        EXPECT_EQ(ParseConfiguration(flowsheet_, 0, " ", lines), 1);
        return out.text();
    }

    // Reads the lines expecting the configuration to fail with code -1;
    // returns what was printed.
    std::string Refused(std::initializer_list<std::string> text) {
        ConfigurationLines lines;
        for (const std::string& line : text) EXPECT_TRUE(lines.Append(line)) << line;
        test::CaptureStdout out;
        try {
            ParseConfiguration(flowsheet_, 0, " ", lines);
            // A parse that returns normally fails the test, naming the first line so the case can
            // be found.
            ADD_FAILURE() << "accepted: " << *text.begin();
        } catch (const orv::FatalError& e) {
            // Refusals of configuration statements carry code -1; any other code fails here.
            EXPECT_EQ(e.code(), -1);
        }
        return out.text();
    }

    // Units are indexed from 0 in the order their creating statements ran, including those made by
    // earlier Read calls.
    const fs::UnitEntry& Unit(int i) { return flowsheet_.Unit(i); }
    // FindOrAddStream adds a name it does not know, so a misspelled name in an assertion would add
    // a stream and change StreamNameCount instead of failing the lookup.
    int Stream(const std::string& name) { return flowsheet_.FindOrAddStream(name); }

    // Declared before flowsheet_, so the table is built first and destroyed last, and the pointer
    // the flowsheet holds stays valid for its whole life.
    fs::StreamTable table_;
    fs::Flowsheet flowsheet_;
};

TEST_F(Statements, CreatingStatementsConnectUnitsByStreamName) {
    // Text after the closing parenthesis, as in the splitter line, is accepted and ignored. The
    // file names of the two Read statements become the names of their units, byte for byte, even
    // with a non-ASCII letter.
    const std::string echo = Read({
        "SetShortCut(SC1,S1,S2)",
        "ReadFeedStreams(Strømmer.data,10,3)",
        "ReadCompressorData(komp.data,4)",
        "SetFeed(F1,S3)",
        "SetValve(V1,S2,S4)",
        "SetSeparator(SEP1,S4,GAS,OIL,WAT)",
        "SetMixer(M1,GAS,S3,S5)",
        "SetSplitter(SP1,S5,S6,S7) extra",
    });
    const struct {
        const char* name;
        int code;
    } expected[] = {{"SC1", fs::unit_type::kShortCut},       {"Strømmer.data", fs::unit_type::kFeedStreams},
                    {"komp.data", fs::unit_type::kCompressorData}, {"F1", fs::unit_type::kFeed},
                    {"V1", fs::unit_type::kValve},           {"SEP1", fs::unit_type::kSeparator},
                    {"M1", fs::unit_type::kMixer},           {"SP1", fs::unit_type::kSplitter}};
    ASSERT_EQ(flowsheet_.UnitCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Unit(i).name, expected[i].name);
        EXPECT_EQ(Unit(i).type_code, expected[i].code) << expected[i].name;
    }
    const fs::ShortCut& sc = *Unit(0).short_cut;
    EXPECT_EQ(sc.table, &table_);
    EXPECT_EQ(sc.inlet, Stream("S1"));
    EXPECT_EQ(sc.outlet, Stream("S2"));
    const fs::FeedStreams& fsu = *Unit(1).feed_streams;
    EXPECT_EQ(fsu.file_name, "Strømmer.data");
    EXPECT_EQ(fsu.first, 10);
    EXPECT_EQ(fsu.count, 3);
    EXPECT_EQ(Unit(2).compressor_data->count, 4);
    EXPECT_EQ(Unit(3).feed->outlet, Stream("S3"));
    // A feed with no control statements has flow switch 0 and scale factor 1, so it takes its flow
    // as read, unscaled.
    EXPECT_EQ(Unit(3).feed->flow_switch, 0);
    EXPECT_EQ(Unit(3).feed->scale_factor, 1.0);
    const fs::Valve& v = *Unit(4).valve;
    EXPECT_EQ(v.inlet, Stream("S2"));
    EXPECT_EQ(v.outlet, Stream("S4"));
    EXPECT_EQ(v.flash_option, fs::flash_option::kTemperature);
    EXPECT_EQ(v.control_mode, fs::valve_control::kOutletPressure);
    const fs::Separator& sep = *Unit(5).separator;
    EXPECT_EQ(sep.vapour, Stream("GAS"));
    EXPECT_EQ(sep.liquid, Stream("OIL"));
    EXPECT_EQ(sep.water, Stream("WAT"));
    EXPECT_EQ(sep.mode, fs::separator_mode::kEnthalpy);
    EXPECT_EQ(sep.pressure_set, 0);
    const fs::Mixer& m = *Unit(6).mixer;
    // The separator's vapour outlet and the mixer's first inlet share one stream number because
    // they share the name GAS.
    EXPECT_EQ(m.inlet1, Stream("GAS"));  // streams are shared by name
    EXPECT_EQ(m.inlet2, Stream("S3"));
    EXPECT_EQ(m.mode, fs::flash_option::kTemperature);
    const fs::Splitter& sp = *Unit(7).splitter;
    EXPECT_EQ(sp.outlet2, Stream("S7"));
    EXPECT_EQ(sp.pressure_drop, 0.0);
    // Ten names in all: S1, S2, S3, S4, GAS, OIL, WAT, S5, S6, S7; repeated names add nothing.
    EXPECT_EQ(flowsheet_.StreamNameCount(), 10);

    EXPECT_NE(echo.find("\n\n ShortCut             SC1                  S1                   S2                  "),
              std::string::npos);
    EXPECT_NE(echo.find("\n\n FeedStreams          Strømmer.data       10    3    "), std::string::npos) << echo;
    EXPECT_NE(echo.find("\n\n CompressorData       komp.data            4    "), std::string::npos);
    // The valve block ends without a Mode statement: its default is echoed.
    EXPECT_NE(echo.find("S4                  \n ValveMode            TEMPERATURE         \n\n Separator"),
              std::string::npos);
}

TEST_F(Statements, DataFileNamesMustStayInTheWorkingDirectory) {
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"ReadFeedStreams(/etc/feed.data,1,2)", "is absolute"},
        {"ReadFeedStreams(../feed.data,1,2)", "leaves the working directory"},
        {"ReadCompressorData(data/../../k.data,3)", "leaves the working directory"},
        {"ReadCompressorData(k0123456789012345678901234567890123456789,3)", "longer than 39"},
        {"ReadFeedStreams(f.data,499,3)", "streams 499 to 501 do not fit"},
        // The last stream of a count near the int range is named without overflow.
        {"ReadFeedStreams(f.data,2,2147483647)", "streams 2 to 2147483648 do not fit"},
        {"ReadFeedStreams(f.data,1,-1)", "the stream count of ReadFeedStreams is -1, below 0. Give a stream count of at "
                                         "least 0."},
        {"ReadCompressorData(k.data,-2)", "the record count of ReadCompressorData is -2, below 0"},
    };
    // A fresh flowsheet and ReadConfiguration per case: the whole-configuration read returns 0
    // instead of throwing, prints the reason, and no unit is created for the refused file.
    for (const auto& c : cases) {
        fs::Flowsheet f;
        ConfigurationLines config;
        config.Append(c.line);
        test::CaptureStdout out;
        EXPECT_EQ(ReadConfiguration(f, 0, " ", config), 0) << c.line;
        EXPECT_NE(out.text().find(c.reason), std::string::npos) << c.line << out.text();
        EXPECT_EQ(f.UnitCount(), 0) << c.line;
    }
}

TEST_F(Statements, FeedSettings) {
    Read({"SetFeed(F1,S1)", "SetFeedFlowControl(MOL,100)", "SetFeedStateControl(1,2,1,50,1,300,0,0)",
          "SetFeedCompControl(WEIGHT,3,10,20,30)", "SetFeedScale(0.5)"});
    // The reference points into the unit, so it also shows the changes made by the second Read
    // below.
    const fs::Feed& feed = *Unit(0).feed;
    EXPECT_EQ(feed.flow_switch, 1);
    EXPECT_EQ(feed.flow, 100.0);
    EXPECT_EQ(feed.flow_basis, fs::flow_basis::kMol);
    EXPECT_EQ(feed.record.phase_known, 1);
    // State arguments in order: phase known 1 with phase 2, which is stored as kVapor; pressure
    // known 1 at 50 bar; temperature known 1 at 300 C, stored in kelvin as 300 + 273.15 = 573.15;
    // enthalpy known 0.
    EXPECT_EQ(feed.record.phase, fs::kVapor);
    EXPECT_EQ(feed.record.pressure, 50.0);
    EXPECT_DOUBLE_EQ(feed.record.temperature, 573.15);
    EXPECT_EQ(feed.record.enthalpy_known, 0);
    EXPECT_EQ(feed.component_count, 3);
    EXPECT_EQ(feed.record.flows[0], 10.0);
    EXPECT_EQ(feed.record.flows[2], 30.0);
    // Only the 3 flows given are written; the fourth keeps 0.
    EXPECT_EQ(feed.record.flows[3], 0.0);
    EXPECT_EQ(feed.scale_factor, 0.5);

    // With MOL the values are kmol/h, turned into ton/h by the molar masses;
    // a later flow statement sets the basis anew.
    const std::string echo = Read({"SetFeedCompControl(MOL,2,10,20)", "SetFeedFlowControl(WEIGHT,80)"});
    // 10 kmol/h of component 1 becomes 10 times its molar mass in ton/h; the stored flows are
    // always on a weight basis.
    EXPECT_DOUBLE_EQ(feed.record.flows[0], 10.0 * properties::PropertyPackage::kMolarMass[0]);
    EXPECT_DOUBLE_EQ(feed.record.flows[1], 20.0 * properties::PropertyPackage::kMolarMass[1]);
    EXPECT_EQ(feed.record.flows[2], 30.0);  // beyond n: unchanged
    EXPECT_EQ(feed.flow_basis, fs::flow_basis::kWeight);
    // Setting statements echo after a single newline, while creating statements start with two, so
    // a unit's settings read as one block under it.
    EXPECT_EQ(echo, "\n FeedCompControl      MOL        2          10       20      "
                    "\n FeedFlowControl      WEIGHT     80.00     ");
}

// Values no plant can have are refused at their statement with its echo;
// the edges a real plant can reach pass.
TEST_F(Statements, ImpossiblePlantValuesAreRefusedAtTheirStatement) {
    const struct {
        const char* unit;
        const char* line;
        const char* reason;  // empty: accepted
    } cases[] = {
        {"SetFeed(F,S1)", "SetFeedStateControl(1,0,1,30,1,-300,0,0)",
         "the feed temperature is -300 C, at or below absolute zero"},
        {"SetFeed(F,S1)", "SetFeedStateControl(1,0,1,-30,1,40,0,0)", "the feed pressure is -30 bar, not above 0"},
        {"SetFeed(F,S1)", "SetFeedStateControl(1,0,1,0,1,40,0,0)", "the feed pressure is 0 bar, not above 0"},
        // A feed's state needs its pressure and its temperature or its
        // enthalpy: a feed without them ran at a temperature nobody gave.
        {"SetFeed(F,S1)", "SetFeedStateControl(1,0,0,0,1,40,0,0)",
         "the feed's pressure is marked unknown (argument 3 is 0), so nothing gives the pressure it is flashed at. "
         "Mark it known (argument 3 = 1) and give it in bar (argument 4)."},
        {"SetFeed(F,S1)", "SetFeedStateControl(1,0,1,72,0,0,0,0)",
         "the feed's temperature and enthalpy are both marked unknown (arguments 5 and 7 are 0), so nothing gives "
         "its state. Mark the temperature known (argument 5 = 1, argument 6 in C) or the enthalpy (argument 7 = 1, "
         "argument 8 in kJ/kg)."},
        {"SetFeed(F,S1)", "SetFeedStateControl(1,0,1,72,0,-300,1,-25)", ""},  // the enthalpy alone
        {"SetFeed(F,S1)", "SetFeedStateControl(1,0,1,0.01,1,-270,0,0)", ""},
        {"SetFeed(F,S1)", "SetFeedFlowControl(WEIGHT,-5)", "the feed flow of SetFeedFlowControl is -5, below 0"},
        {"SetFeed(F,S1)", "SetFeedFlowControl(WEIGHT,0)", ""},
        {"SetFeed(F,S1)", "SetFeedCompControl(WEIGHT,3,1,-2,3)",
         "value 2 of the component flows of SetFeedCompControl is -2, below 0. Give component flows of at least 0."},
        {"SetFeed(F,S1)", "SetFeedScale(-1)", "the scale factor of SetFeedScale is -1, below 0"},
        {"SetValve(V,S1,S2)", "SetValveControl(-2)", "the valve outlet pressure is -2 bar, not above 0"},
        {"SetSeparator(D,S1,S2,S3,S4)", "SetSeparatorControl(0)",
         "the pressure of SetSeparatorControl is 0 bar, not above 0 bar. Give a pressure above 0 bar."},
        {"SetValve(V,S1,S2)", "SetValveDeltaControl(-2)", "the valve pressure drop is -2 bar, below 0 bar"},
        {"SetValve(V,S1,S2)", "SetValveDeltaControl(0)", ""},
        {"SetValve(V,S1,S2)", "SetValveFree(DELTAPRESSURE,-1,3,1)", "pressure drop are not both at least 0 bar"},
        {"SetValve(V,S1,S2)", "SetValveControl(1e39)", "argument 1 of SetValveControl (outlet pressure or pressure "
                                                      "drop, bar) is \"1e39\", which is not a number"},
        {"SetCooler(K,S1,S2)", "SetCoolerDesign(-0.5)", "the pressure drop of SetCoolerDesign is -0.5 bar, below 0 bar"},
        {"SetCooler(K,S1,S2)", "SetCoolerDesign(nan)", "is \"nan\", which is not a number"},
        {"SetSeparator(D,S1,S2,S3,S4)", "SetSeparatorDesign(-1)", "the pressure drop of SetSeparatorDesign is -1 bar"},
        {"SetSeparator(D,S1,S2,S3,S4)", "SetSeparatorFree(PRESSURE,-5,10,1)",
         "the lower bound of SetSeparatorFree is -5 bar, below 0 bar"},
        {"SetSeparator(D,S1,S2,S3,S4)", "SetSeparatorFree(PRESSURE,5,inf,1)", "is \"inf\", which is not a number"},
        {"SetSplitter(P,S1,S2,S3)", "SetSplitterControl(ALFA,1.5)", "the split fraction is 1.5, outside 0 to 1"},
        {"SetSplitter(P,S1,S2,S3)", "SetSplitterControl(ALFA,-0.1)",
         "the fraction or flow of SetSplitterControl is -0.1, below 0"},
        {"SetSplitter(P,S1,S2,S3)", "SetSplitterControl(ALFA,1)", ""},
        {"SetSplitter(P,S1,S2,S3)", "SetSplitterControl(FLOW,-20)", "the fraction or flow of SetSplitterControl is -20, below 0"},
    };
    // Each case builds a fresh flowsheet whose first line creates the unit, so the setting
    // statement always has a current unit of its kind.
    for (const auto& c : cases) {
        const std::string line = c.line;
        fs::Flowsheet flowsheet;
        ConfigurationLines lines;
        EXPECT_TRUE(lines.Append(c.unit));
        EXPECT_TRUE(lines.Append(line));
        test::CaptureStdout out;
        try {
            // An accepted line must be a case with an empty reason; continue skips the catch
            // checks.
            EXPECT_EQ(ParseConfiguration(flowsheet, 0, " ", lines), 1) << line;
            EXPECT_EQ(*c.reason, '\0') << "accepted: " << line;
            continue;
        } catch (const orv::FatalError& e) {
            // A refused line must have an expected reason, and the message must quote both the
            // reason and the refused line itself.
            EXPECT_NE(*c.reason, '\0') << e.what();
            EXPECT_EQ(e.code(), -1);
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(line), std::string::npos) << e.what();
        }
    }
    // The optimiser keeps a split fraction between its bounds.
    EXPECT_NE(Refused({"SetSplitter(P,S1,S2,S3)", "SetSplitterControl(ALFA,0.5)", "SetSplitterFree(0,1.2,0.5)"})
                  .find("upper bound of the split fraction is 1.2"),
              std::string::npos);
}

TEST_F(Statements, FeedFreeTakesTheFlowBasisOfThatMoment) {
    // The Free statement comes while the basis is MOL; the later WEIGHT flow statement changes the
    // flow basis only.
    Read({"SetFeed(F1,S1)", "SetFeedFlowControl(MOL,100)", "SetFeedFree(50,150,100)",
          "SetFeedFlowControl(WEIGHT,100)"});
    const fs::Feed& feed = *Unit(0).feed;
    // The free code is stored twice, on the unit entry and in the feed, and both must agree.
    EXPECT_EQ(Unit(0).free_code, fs::free_code::kFeedFlow);
    EXPECT_EQ(feed.free_code, fs::free_code::kFeedFlow);
    EXPECT_EQ(feed.free_basis, fs::flow_basis::kMol);
    EXPECT_EQ(feed.flow_basis, fs::flow_basis::kWeight);
    EXPECT_EQ(feed.lower_bound, 50.0);
    EXPECT_EQ(feed.upper_bound, 150.0);
    EXPECT_EQ(feed.typical_value, 100.0);
}

TEST_F(Statements, FeedCompositionOfTwentyIsRefused) {
    std::string line = "SetFeedCompControl(WEIGHT,20";
    for (int i = 0; i < 20; ++i) line += ",1";
    // Twenty is one more than the 19 allowed; the refusal is printed under the header
    // SetFeedCompositionControl.
    const std::string printed = Refused({"SetFeed(F1,S1)", line + ")"});
    EXPECT_NE(printed.find("\n\n SetFeedCompositionControl\n Too many components \n\n"), std::string::npos);
    Read({"SetFeed(F2,S1)", "SetFeedCompControl(WEIGHT,19,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19)"});
    // The refused F1 is on the same flowsheet, so the last unit is looked up rather than assuming
    // F2's index; flows[18] is the 19th value.
    EXPECT_EQ(flowsheet_.Unit(flowsheet_.LastUnitIndex()).feed->record.flows[18], 19.0);
}

TEST_F(Statements, ValveSettingsAndRoles) {
    const std::string echo = Read({"SetValve(V1,S1,S2)", "SetValveDeltaControl(2.5)", "SetValveMode(NOT_TEMPERATURE)",
                                   "SetValveTermo(INTERVAL,10,30)", "SetValveFree(DELTAPRESSURE,1,8,2)",
                                   "SetValveLock(PRESSURE,V0)", "MarkCalc()"});
    // The reference stays valid across the later reads, which all set the same valve.
    const fs::Valve& v = *Unit(0).valve;
    EXPECT_EQ(v.control_mode, fs::valve_control::kPressureDrop);
    EXPECT_EQ(v.pressure_drop, 2.5);
    EXPECT_EQ(v.flash_option, fs::flash_option::kNotTemperature);
    // INTERVAL stores pressure mode 2 with the two pressures as the low and high ends.
    EXPECT_EQ(v.package.surface.pressure_mode, 2);
    EXPECT_EQ(v.package.surface.pressure_low, 10.0);
    EXPECT_EQ(v.package.surface.pressure_high, 30.0);
    EXPECT_EQ(Unit(0).free_code, fs::free_code::kPressureDrop);
    EXPECT_EQ(v.free_code, fs::free_code::kPressureDrop);
    EXPECT_EQ(v.drop_lower, 1.0);
    EXPECT_EQ(v.drop_upper, 8.0);
    EXPECT_EQ(v.typical_value, 2.0);
    EXPECT_EQ(Unit(0).lock_code, fs::lock_code::kPressure);
    EXPECT_EQ(Unit(0).lock_group, "V0");
    EXPECT_EQ(echo,
              "\n\n Valve                V1                   S1                   S2                  "
              "\n ValveDeltaControl    2.50      "
              "\n ValveMode            NOT_TEMPERATURE     "
              "\n ValveTermo           INTERVAL   10.00      30.00     "
              "\n ValveFree            DELTAPRESSURE 1.00       8.00       2.00      "
              "\n ValveLock            PRESSURE   V0        "
              "\n\n MarkCalc            ");  // Mode given: no default echo after the block

    // No SetValve here: the statements apply to V1, still the current unit. Changing the control
    // to outlet pressure and freeing the pressure does not clear the drop's bounds.
    Read({"SetValveControl(45)", "SetValveFree(PRESSURE,40,50,45)", "SetValveMode(TEMPERATURE)"});
    EXPECT_EQ(v.control_mode, fs::valve_control::kOutletPressure);
    EXPECT_EQ(v.outlet_pressure, 45.0);
    EXPECT_EQ(v.drop_lower, 1.0);  // kept from the drop's Free statement
    EXPECT_EQ(v.pressure_lower, 40.0);
    EXPECT_EQ(v.pressure_upper, 50.0);
    EXPECT_EQ(Unit(0).free_code, fs::free_code::kPressure);
    EXPECT_EQ(v.flash_option, fs::flash_option::kNotTemperature);  // unchanged
    // Words the statements do not take are refused with those they take.
    EXPECT_NE(Refused({"SetValveTermo(RANGE,1,2)"}).find("SetValveTermo does not know the interval word RANGE. Write "
                                                         "INTERVAL."),
              std::string::npos);
    EXPECT_NE(Refused({"SetValveLock(SPEED,V0)"}).find("SetValveLock does not know the variable SPEED. Write PRESSURE."),
              std::string::npos);
    // The refused Termo statement left the package as it was.
    EXPECT_EQ(v.package.surface.pressure_high, 30.0);
}

TEST_F(Statements, SeparatorSettingsAndRoles) {
    const std::string echo =
        Read({"SetSeparator(SEP,S1,S2,S3,S4)", "SetSeparatorDesign(1.5)", "SetSeparatorMode(TEMPERATURE)"});
    const fs::Separator& s = *Unit(0).separator;
    EXPECT_EQ(s.pressure_drop, 1.5);
    EXPECT_EQ(s.mode, fs::separator_mode::kTemperature);
    for (const char* line : {"SetSeparatorFree(TEMPERATURE,1,2,3)", "SetSeparatorLock(LEVEL,G)",
                             "SetSeparatorTermo(RANGE,1,2)"}) {
        // Each line names a variable or word the separator does not take, so the messages share
        // the words does not know the.
        EXPECT_NE(Refused({line}).find("does not know the"), std::string::npos) << line;
    }
    EXPECT_EQ(Unit(0).free_code, 0);
    EXPECT_EQ(Unit(0).lock_code, 0);
    // The refused Lock left pressure_set at 0; only an accepted Lock PRESSURE sets it.
    EXPECT_EQ(s.pressure_set, 0);

    Read({"SetSeparatorLock(PRESSURE,SEP0)", "SetSeparatorFree(PRESSURE,20,40,30)", "SetSeparatorTermo(INTERVAL,25,35)"});
    EXPECT_EQ(Unit(0).lock_code, fs::lock_code::kPressure);
    EXPECT_EQ(Unit(0).lock_group, "SEP0");
    // Locking the pressure also marks the separator's pressure as set.
    EXPECT_EQ(s.pressure_set, 1);
    EXPECT_EQ(Unit(0).free_code, fs::free_code::kPressure);
    EXPECT_EQ(s.free_code, fs::free_code::kPressure);
    EXPECT_EQ(s.upper_bound, 40.0);
    EXPECT_EQ(s.package.surface.pressure_low, 25.0);

    Read({"SetSeparatorControl(30)"});
    // The Control statement writes the pressure itself, leaving the lock and free settings in
    // place.
    EXPECT_EQ(s.set_pressure, 30.0);
}

TEST_F(Statements, MixerSettings) {
    const std::string echo = Read({"SetMixer(M,S1,S2,S3)", "SetMixerMode(TEMPERATURE)", "SetMixerTermo(INTERVAL,5,6)"});
    const fs::Mixer& m = *Unit(0).mixer;
    EXPECT_EQ(m.mode, fs::flash_option::kTemperature);
    EXPECT_NE(echo.find("\n MixerMode            ENTALPHI            "), std::string::npos);
    // INTERVAL on the mixer sets the same pressure mode 2 as on the valve.
    EXPECT_EQ(m.package.surface.pressure_mode, 2);
    Read({"SetMixerMode(NOT_TEMPERATURE)"});
    EXPECT_EQ(m.mode, fs::flash_option::kNotTemperature);
}

TEST_F(Statements, SplitterControlAndFree) {
    Read({"SetSplitter(SP,S1,S2,S3)"});
    const fs::Splitter& s = *Unit(0).splitter;
    // Before its control statement the splitter splits by ALFA with 0, and
    // has no mode for a Free statement.
    EXPECT_EQ(s.mode, fs::splitter_mode::kAlfa);
    EXPECT_EQ(s.fraction, 0.0);
    // A Free needs a Control first, since the control mode decides which value is free; the
    // refusal leaves free_code 0.
    EXPECT_NE(Refused({"SetSplitterFree(0,1,0.5)"}).find("comes before its Control statement"), std::string::npos);
    EXPECT_EQ(Unit(0).free_code, 0);

    // ALFA writes only the fraction and FLOW and VOL only flow_value, so each keeps the other's
    // last value: after VOL 70 the fraction is still 0.3, and after ALFA 0.6 the flow is still 70.
    const struct {
        const char* line;
        int mode;
        double fraction;
        double flow_value;
    } cases[] = {
        {"SetSplitterControl(ALFA,0.3)", fs::splitter_mode::kAlfa, 0.3, 0.0},
        {"SetSplitterControl(FLOW,80)", fs::splitter_mode::kFlow, 0.3, 80.0},
        {"SetSplitterControl(VOL,70)", fs::splitter_mode::kVol, 0.3, 70.0},
        {"SetSplitterControl(ALFA,0.6)", fs::splitter_mode::kAlfa, 0.6, 70.0},
    };
    for (const auto& c : cases) {
        Read({c.line});
        EXPECT_EQ(s.mode, c.mode) << c.line;
        EXPECT_FLOAT_EQ(s.fraction, c.fraction) << c.line;
        EXPECT_FLOAT_EQ(s.flow_value, c.flow_value) << c.line;
    }
    EXPECT_EQ(Read({"SetSplitterControl(ALFA,0.25)"}), "\n SplitterControl      ALFA                 0.25      ");

    // A mode word the splitter does not know is refused with the words it
    // knows; the splitter is unchanged.
    EXPECT_NE(Refused({"SetSplitterControl(SPLIT,0.9)"})
                  .find("SetSplitterControl does not know the mode SPLIT. Write one of ALFA, FLOW, VOL."),
              std::string::npos);
    // 0.25 is exactly representable, so exact equality holds whatever precision the field is
    // stored in.
    EXPECT_EQ(s.fraction, 0.25);
    EXPECT_EQ(s.mode, fs::splitter_mode::kAlfa);

    Read({"SetSplitterFree(0.1,0.9,0.5)"});
    // The free code takes the splitter's mode code, so ALFA free and FLOW free are told apart by
    // the same values as the modes.
    EXPECT_EQ(Unit(0).free_code, fs::splitter_mode::kAlfa);
    EXPECT_EQ(s.free_code, fs::splitter_mode::kAlfa);
    EXPECT_FLOAT_EQ(s.fraction_upper, 0.9);
    Read({"SetSplitterControl(FLOW,40)", "SetSplitterFree(10,60,40)"});
    EXPECT_EQ(Unit(0).free_code, fs::splitter_mode::kFlow);
    EXPECT_EQ(s.flow_upper, 60.0);
    // Freeing the flow leaves the fraction's bounds from the earlier Free.
    EXPECT_FLOAT_EQ(s.fraction_upper, 0.9);
    // A volume flow cannot be free: the optimiser would drop it and a run
    // with it alone would have no variable. The splitter keeps its role.
    Read({"SetSplitterControl(VOL,1000)"});
    const std::string refused = Refused({"SetSplitterFree(1,2,3)"});
    EXPECT_NE(refused.find("refused: a splitter controlled by its volume flow (VOL) cannot have it free"),
              std::string::npos)
        << refused;
    EXPECT_NE(refused.find("SetSplitterControl(ALFA,...)"), std::string::npos) << refused;
    // The refused Free leaves the splitter free on its flow, as the FLOW Free before it set.
    EXPECT_EQ(Unit(0).free_code, fs::splitter_mode::kFlow);
    EXPECT_EQ(s.flow_upper, 60.0);
}

TEST_F(Statements, SettingsNeedACurrentUnitOfTheirKind) {
    const char* lines[] = {"SetValveControl(50)", "SetFeedFlowControl(WEIGHT,1)", "SetSeparatorDesign(1)",
                           "SetMixerMode(NOT_TEMPERATURE)", "SetSplitterControl(ALFA,0.5)", "SetFlowComponent(3)",
                           "SetFlowComponentMode(MOL)"};
    // After SetShortCut the current unit is the short-cut, so every setting statement for another
    // kind is refused; the message names both the unit and its kind.
    for (const char* line : lines) {
        fs::Flowsheet f;
        ConfigurationLines config;
        config.Append("SetShortCut(SC,S1,S2)");
        config.Append(line);
        test::CaptureStdout out;
        EXPECT_EQ(ReadConfiguration(f, 0, " ", config), 0) << line;
        EXPECT_NE(out.text().find("but the current unit SC is of kind ShortCut"), std::string::npos) << line;
    }
}

TEST_F(Statements, FlowConstraintsNameTheirUnitsAfterTheStream) {
    const std::string echo = Read({
        "SetFlowConstraint(S7,UNBOUND,120)",
        "SetFlowTemperatureConstraint(S7,20,UNBOUND)",
        "SetFlowPressureConstraint(S8,10,20)",
        "SetFlowTwoTemperatureConstraint(S7,S8,5)",
        "SetFlowTwoPressureConstraint(S8,S7)",
        "SetFlowGCVConstraint(S7,38,UNBOUND)",
        "SetFlowTVPConstraint(G%s,0,0.9)",
    });
    // Each constraint statement creates its own Flow unit, even for a stream that already has one.
    ASSERT_EQ(flowsheet_.UnitCount(), 7);
    const struct {
        const char* name;
        int code;
    } expected[] = {{"FlowS7                  ", 18}, {"FlowS7                  ", 1},
                    {"FlowS8                  ", 2},  {"FlowS7                  ", 110},
                    {"FlowS8                  ", 11}, {"S7", 8},
                    {"G%s", 9}};
    // Most units are named Flow plus the stream, padded with blanks; the GCV and TVP constraints
    // keep the bare stream name, and G%s is stored as written.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Unit(i).name, expected[i].name) << i;
        EXPECT_EQ(Unit(i).type_code, fs::unit_type::kFlow) << i;
        EXPECT_EQ(Unit(i).constraint_code, expected[i].code) << i;
        EXPECT_EQ(Unit(i).flow->constraint_kind, expected[i].code) << i;
        EXPECT_EQ(Unit(i).flow->table, &table_) << i;
    }
    const fs::Flow& flow = *Unit(0).flow;
    EXPECT_EQ(flow.stream, Stream("S7"));
    // UNBOUND as a lower flow bound becomes this large negative value.
    EXPECT_EQ(flow.flow_lower, -1770000046096384.0);
    EXPECT_EQ(flow.flow_upper, 120.0);
    EXPECT_EQ(Unit(1).flow->temperature_lower, 293.15);
    // An UNBOUND upper temperature is the same large value, then converted from C like any
    // temperature by adding 273.15.
    EXPECT_EQ(Unit(1).flow->temperature_upper, 1770000046096384.0 + 273.15);
    EXPECT_EQ(Unit(2).flow->pressure_upper, 20.0);
    EXPECT_EQ(Unit(3).flow->second_stream, Stream("S8"));
    // The two-temperature value is a difference, stored as given.
    EXPECT_EQ(Unit(3).flow->two_temperature_value, 5.0);  // no conversion to K
    EXPECT_EQ(Unit(4).flow->stream, Stream("S8"));
    EXPECT_EQ(Unit(4).flow->second_stream, Stream("S7"));
    EXPECT_EQ(Unit(5).flow->heating_value_lower, 38.0);
    EXPECT_FLOAT_EQ(Unit(6).flow->vapour_pressure_upper, 0.9);

    EXPECT_NE(echo.find("\n\n FlowConstraint       S7                   UNBOUND    120       "), std::string::npos);
    EXPECT_NE(echo.find("\n\n FlowTwoPressureConstraint S8                   S7                  "),
              std::string::npos);
    EXPECT_NE(Refused({"SetFlowConstraint(S7,LOW,120)"})
                  .find("argument 2 of SetFlowConstraint (lower bound, ton/h) is \"LOW\", which is neither a number nor "
                        "UNBOUND. Write a number or UNBOUND."),
              std::string::npos);
}

TEST_F(Statements, ComponentConstraintWithItsListAndBasis) {
    // Components are appended in the order given, and repeats are kept: 4, 5, 4 gives 3 entries.
    Read({"SetFlowComponentConstraint(S3,0.1,0.4)", "SetFlowComponentMode(MOL)", "SetFlowComponent(4)",
          "SetFlowComponent(5)", "SetFlowComponent(4)"});
    const fs::Flow& flow = *Unit(0).flow;
    EXPECT_EQ(Unit(0).name, "FlowS3                  ");
    EXPECT_EQ(Unit(0).constraint_code, fs::constraint_code::kComponentFraction);
    EXPECT_EQ(flow.component_basis, fs::flow_basis::kMol);
    EXPECT_EQ(flow.fraction_lower, 0.1f);
    ASSERT_EQ(flow.component_count, 3);
    EXPECT_EQ(flow.components[0], 4);
    EXPECT_EQ(flow.components[2], 4);

    // A Mode statement before the constraint reaches the unit before it;
    // the constraint's creation sets WEIGHT.
    Read({"SetFlowComponentMode(MOL)", "SetFlowComponentConstraint(S4,0,1)"});
    // The earlier Mode statement had no component constraint as current unit, so it did not reach
    // this one.
    EXPECT_EQ(Unit(1).flow->component_basis, fs::flow_basis::kWeight);

    for (const char* line : {"SetFlowComponent(0)", "SetFlowComponent(20)"}) {
        EXPECT_NE(Refused({line}).find("Give a component number from 1 to 19"), std::string::npos) << line;
    }
    // The two refused numbers added nothing to the new constraint's list.
    EXPECT_EQ(Unit(1).flow->component_count, 0);
    // 1 + i % 19 cycles through 1 to 19, so every number is valid and only the count grows to the
    // maximum.
    for (int i = 0; i < fs::Flow::kMaxComponents; ++i) Read({"SetFlowComponent(" + std::to_string(1 + i % 19) + ")"});
    // find must return 0: the output starts with the Too many components header, printed before
    // the refusal line, and the refusal counts 27 components.
    EXPECT_EQ(Refused({"SetFlowComponent(2)"}).find("\n\n SetFlowComponent\n Too many components \n\n\n\n Configuration line 1 "
                                                   "refused: the constraint has 27 components already"),
              0u);
    EXPECT_EQ(Unit(1).flow->component_count, fs::Flow::kMaxComponents);
}

TEST_F(Statements, ObjectiveAndEstimationTermsAreNamedByIndex) {
    const std::string echo = Read({
        "SetShortCut(SC,S1,S2)",
        "SetFlowOptimise(S9,MAX,1.5)",
        "SetFlowOptimise(S9,MIN,2)",
        "SetProductOptimise(S9,OIL,3)",
        "SetProductOptimise(S9,GAS,4)",
        "SetFuelMinimise(S10,0.7)",
        "SetFlowEqualise(MOL,S3,250,1)",
        "SetFlowEqualise(VOL,S3,250,1)",
        "SetFlowEqualise(WEIGHT,S3,250,1)",
    });
    // Names count only these terms, from 1, so the first term after the short-cut at index 0 is
    // Flow1. Code and kind agree for all but FlowOptimise, whose code changes with MAX or MIN
    // while its kind stays 18.
    const struct {
        const char* name;
        int code;
        int kind;
    } expected[] = {{"Flow1    ", 1002, 18}, {"Flow2    ", 1001, 18}, {"Flow3    ", 20, 20}, {"Flow4    ", 21, 21},
                    {"Flow5    ", 7, 7},     {"Flow6    ", 1003, 1003}, {"Flow7    ", 1003, 1003},
                    {"Flow8    ", 1003, 1003}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Unit(i + 1).name, expected[i].name) << i;
        EXPECT_EQ(Unit(i + 1).optimisation_code, expected[i].code) << i;
        EXPECT_EQ(Unit(i + 1).flow->optimise_kind, expected[i].kind) << i;
    }
    EXPECT_EQ(Unit(1).flow->price, 1.5);
    EXPECT_EQ(Unit(1).flow->stream, Stream("S9"));
    EXPECT_FLOAT_EQ(Unit(5).flow->price, 0.7);
    EXPECT_EQ(Unit(6).flow->estimation_basis, fs::flow_basis::kMol);
    EXPECT_EQ(Unit(7).flow->estimation_basis, fs::flow_basis::kVol);
    EXPECT_EQ(Unit(8).flow->estimation_basis, fs::flow_basis::kWeight);
    EXPECT_EQ(Unit(6).flow->reference_value, 250.0);
    EXPECT_EQ(Unit(6).flow->weight, 1.0);
    EXPECT_NE(echo.find("\n\n FlowOptimise         S9                   MAX        1.50      "), std::string::npos);
    EXPECT_NE(echo.find("\n\n FuelOptimise         S10                  0.70      "), std::string::npos);
    EXPECT_NE(echo.find("\n\n FlowEqualise         MOL        S3                   250.00     1.00      "),
              std::string::npos);

    // Words that choose no term are refused rather than given a code.
    EXPECT_NE(Refused({"SetFlowOptimise(S9,HIGH,1)"}).find("does not know the direction HIGH. Write one of MAX, MIN."),
              std::string::npos);
    EXPECT_NE(Refused({"SetProductOptimise(S9,WATER,1)"}).find("Write one of OIL, GAS."), std::string::npos);
    EXPECT_NE(Refused({"SetFlowEqualise(MASS,S3,250,1)"}).find("Write one of WEIGHT, MOL, VOL."), std::string::npos);
    // The three refused lines created no unit: the count stays at the short-cut plus eight terms.
    EXPECT_EQ(flowsheet_.UnitCount(), 9);
}

TEST_F(Statements, ConfiguredUnitsCalculateOnTheFlowsheetTable) {
    // Statement, stream numbers and table wired together: a short-cut feeds
    // a splitter that no control statement reached and one at ALFA 0.4.
    Read({"SetShortCut(SC,IN,MID)", "SetSplitter(SP1,MID,A,B)", "SetSplitter(SP2,MID,C,D)",
          "SetSplitterControl(ALFA,0.4)"});
    // One known pressure and 5 ton/h of one component, stored as the row of stream IN.
    fs::Stream in;
    in.pressure_known = 1;
    in.pressure = 10.0;
    in.flows[3] = 5.0;
    in.Store(table_, Stream("IN"));
    int status = 0;
    // Units run in creation order, so the short-cut writes MID before either splitter reads it.
    for (int i = 0; i < flowsheet_.UnitCount(); ++i) flowsheet_.CalculateUnit(i, &status);
    // SP1 never got a control statement, so its fraction 0 sends nothing to A and all 5 to B.
    EXPECT_EQ(table_.RowTotalFlow(Stream("A")), 0.0);
    EXPECT_EQ(table_.RowTotalFlow(Stream("B")), 5.0);
    // SP2 at ALFA 0.4 sends 0.4 × 5 = 2 to its first outlet C and the remaining 3 to D.
    EXPECT_FLOAT_EQ(table_.RowTotalFlow(Stream("C")), 2.0);
    EXPECT_FLOAT_EQ(table_.RowTotalFlow(Stream("D")), 3.0);
}

} // namespace
} // namespace orv::configuration
