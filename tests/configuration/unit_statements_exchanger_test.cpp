// Statements of the counter-current exchanger and the pump: creation,
// set points, the side-2 mode, the sequence with its copy of the exchanger,
// echo lines, and the refusals that fail the configuration.

#include <gtest/gtest.h>

#include <string>

#include "common/error.hpp"
#include "configuration/configuration_lines.hpp"
#include "configuration/parser.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/counter_exchanger.hpp"
#include "flowsheet/units/pump.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "statement_test_support.hpp"
#include "support/capture_stdout.hpp"

namespace orv::configuration {
namespace {

namespace fs = orv::flowsheet;
using test_support::Refused;
using test_support::Lines;
using test_support::Read;

// Creates unit E1 with inlets Hot and Cold and outlets Hot-out and Cold-out, which become streams
// 1 to 4 in that order.
constexpr const char* kExchanger = "SetCounterExchanger(E1,Hot,Cold,Hot-out,Cold-out)";

// Each case reads its lines into a fresh flowsheet and compares only the tail of the echo that
// belongs to the last line. Where a case does not set the option or the sequence, it expects the
// creation defaults, option 1 and sequence 3.
TEST(ExchangerStatements, CreationAndSettingsWithTheirEchoes) {
    const struct {
        std::vector<std::string> lines;
        const char* echo;  // of the last line
        double set_temperature;
        int option;
        int sequence;
        const char* what;
    } cases[] = {
        {{kExchanger},
         "\n\n CounterExchanger     E1                   Hot                  Cold                 Hot-out        "
         "      Cold-out            ",
         0.0, fs::flash_option::kTemperature, fs::exchanger_sequence::kFull, "creation: option 1, FULL"},
        {{kExchanger, "SetCounterExchangerControl(40)"}, "\n CounterExchangerControl 40.00     ",
         static_cast<double>(40.0f) + 273.15, 1, 3, "control in degrees C"},
        {{kExchanger, "SetCounterExchangerMode(NOT_TEMPERATURE)"},
         "\n CounterExchangerMode NOT_TEMPERATURE     ", 0.0, fs::flash_option::kNotTemperature, 3,
         "NOT_TEMPERATURE gives 11"},
        {{kExchanger, "SetCounterExchangerSequence(Other,FIRST)"},
         "\n CounterExchangerSequence Other                FIRST     ", 0.0, 1, fs::exchanger_sequence::kFirst,
         "FIRST sets the current unit, whatever the name"},
        {{kExchanger, "SetCounterExchangerSequence(E1,FULL)"},
         "\n CounterExchangerSequence E1                   FULL      ", 0.0, 1, fs::exchanger_sequence::kFull,
         "FULL"},
    };
    for (const auto& c : cases) {
        fs::Flowsheet f;
        const std::string echo = Read(f, c.lines);
        EXPECT_EQ(echo.substr(echo.size() - std::string(c.echo).size()), c.echo) << c.what;
        ASSERT_EQ(f.UnitCount(), 1) << c.what;
        const fs::UnitEntry& unit = f.Unit(0);
        EXPECT_EQ(unit.type_code, fs::unit_type::kCounterExchanger);
        ASSERT_TRUE(unit.counter_exchanger);
        const fs::CounterExchanger& x = *unit.counter_exchanger;
        EXPECT_EQ(x.in1, 1);
        EXPECT_EQ(x.in2, 2);
        EXPECT_EQ(x.out1, 3);
        EXPECT_EQ(x.out2, 4);
        // The exchanger refers to the flowsheet's own stream table.
        EXPECT_EQ(x.table, f.stream_table());
        EXPECT_NEAR(x.set_temperature, c.set_temperature, 1e-12) << c.what;
        EXPECT_EQ(x.option, c.option) << c.what;
        EXPECT_EQ(x.sequence, c.sequence) << c.what;
    }
}

// SECOND, read after other units, appends a new unit named E1 that copies the first exchanger.
// Settings read after that reach only the copy.
TEST(ExchangerStatements, SecondAfterOtherUnitsAddsACopyOfTheExchanger) {
    fs::Flowsheet f;
    const std::string echo = Read(f, {kExchanger, "SetCounterExchangerControl(40)",
                                      "SetCounterExchangerSequence(E1,FIRST)", "SetPump(P1,Oil,Oil-out)",
                                      "SetPumpControl(60)", "SetCounterExchangerSequence(E1,SECOND)",
                                      "SetCounterExchangerMode(NOT_TEMPERATURE)"});
    EXPECT_NE(echo.find("\n CounterExchangerSequence E1                   SECOND    "), std::string::npos);
    // The units are the exchanger, the pump and the copy, in that order.
    ASSERT_EQ(f.UnitCount(), 3);
    const fs::UnitEntry& second = f.Unit(2);
    EXPECT_EQ(second.name, "E1");
    EXPECT_EQ(second.type_code, fs::unit_type::kCounterExchanger);
    ASSERT_TRUE(second.counter_exchanger);
    const fs::CounterExchanger& first = *f.Unit(0).counter_exchanger;
    const fs::CounterExchanger& copy = *second.counter_exchanger;
    EXPECT_NE(&copy, &first);
    EXPECT_EQ(copy.sequence, fs::exchanger_sequence::kSecond);
    EXPECT_EQ(first.sequence, fs::exchanger_sequence::kFirst);
    // The copy carries the control temperature set before FIRST.
    EXPECT_EQ(copy.set_temperature, first.set_temperature);
    EXPECT_EQ(copy.out1, first.out1);
    EXPECT_EQ(copy.out2, first.out2);
    // A setting after the copy reaches only the copy.
    EXPECT_EQ(copy.option, fs::flash_option::kNotTemperature);
    EXPECT_EQ(first.option, fs::flash_option::kTemperature);
    // The pump between them: its outlet pressure in bar.
    ASSERT_TRUE(f.Unit(1).pump);
    // 60 is stored as given, in bar.
    EXPECT_EQ(f.Unit(1).pump->P_set, 60.0);
    EXPECT_NE(echo.find("\n\n Pump                 P1                   Oil                  Oil-out"),
              std::string::npos);
    EXPECT_NE(echo.find("\n PumpControl          60.00     "), std::string::npos);
}

// Each case is refused with a message containing the given text. Settings need a current unit of
// the right kind, numbers must parse, SECOND must name an exchanger above, mode and sequence words
// are fixed, and names are at most 79 characters.
TEST(ExchangerStatements, RefusedStatementsFailTheConfiguration) {
    const struct {
        std::vector<std::string> lines;
        const char* message;
    } cases[] = {
        {{"SetCounterExchangerControl(40)"}, "no unit exists yet"},
        {{"SetPump(P1,A,B)", "SetCounterExchangerMode(NOT_TEMPERATURE)"}, "current unit P1"},
        {{kExchanger, "SetPumpControl(60)"}, "current unit E1"},
        {{kExchanger, "SetCounterExchangerControl(warm)"}, "line 2"},
        {{kExchanger, "SetCounterExchangerSequence(E2,SECOND)"}, "no unit above is named E2"},
        {{kExchanger, "SetCounterExchangerMode(FLASH)"},
         "SetCounterExchangerMode does not know the side-2 flash FLASH. Write one of TEMPERATURE, NOT_TEMPERATURE."},
        {{kExchanger, "SetCounterExchangerSequence(E1,HALF)"},
         "SetCounterExchangerSequence does not know the sequence HALF. Write one of FIRST, SECOND, FULL."},
        {{"SetPump(P1,A,B)", "SetCounterExchangerSequence(P1,SECOND)"}, "no counter-current exchanger"},
        {{"SetPump(" + std::string(80, 'p') + ",A,B)"}, "longer than 79"},
    };
    for (const auto& c : cases) Refused(c.lines, c.message);
    // Nothing of a refused SECOND is created; a stream beyond the table's
    // 500 rows is refused; ReadConfiguration turns refusals into 0.
    fs::Flowsheet f;
    // Captures everything printed by both reads so the 500-row message can be checked afterwards.
    test::CaptureStdout out;
    EXPECT_EQ(ReadConfiguration(f, 0, " ", Lines({kExchanger, "SetCounterExchangerSequence(E9,SECOND)"})), 0);
    // The refused SECOND leaves only the original exchanger.
    EXPECT_EQ(f.UnitCount(), 1);
    fs::Flowsheet g;
    // Streams S1 to S500 fill the table, so Beyond would be row 501.
    for (int i = 1; i <= 500; ++i) g.FindOrAddStream("S" + std::to_string(i));
    EXPECT_EQ(ReadConfiguration(g, 0, " ", Lines({"SetPump(P1,S1,Beyond)"})), 0);
    EXPECT_NE(out.text().find("500"), std::string::npos);
}

} // namespace
} // namespace orv::configuration
