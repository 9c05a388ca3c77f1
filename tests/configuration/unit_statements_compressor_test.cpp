// Statements of the expander, the simple compressor, the compressor on
// curves and the cooler: creation, settings, curve storage and its limits,
// surge heads by compressor mode, property intervals, echo lines.

#include <gtest/gtest.h>

#include <string>

#include "statement_test_support.hpp"
#include "support/capture_stdout.hpp"
#include "common/error.hpp"
#include "configuration/configuration_lines.hpp"
#include "configuration/parser.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/cooler.hpp"
#include "flowsheet/units/expander.hpp"

namespace orv::configuration {
namespace {

namespace fs = orv::flowsheet;
using test_support::Lines;
using test_support::Read;
using test_support::Refused;

// Each case reads a creation line after SetCompressorMode(SIMPLE) into a fresh flowsheet, and
// substr(34) drops the first 34 characters of the echo so that only the rest is compared. Streams
// are numbered from 1 in the order they are first named, so A is stream 1 and B is stream 2.
TEST(CompressorStatements, CreatingStatements) {
    const struct {
        const char* line;
        int code;
        const char* echo;
    } cases[] = {
        {"SetExpander(X1,A,B)", fs::unit_type::kExpander,
         "\n\n Expander             X1                   A                    B                   "},
        {"SetSimpleCompressor(K1,A,B)", fs::unit_type::kSimpleCompressor,
         "\n\n SimpleCompressor     K1                   A                    B                   "},
        {"SetCompressor(K2,A,B)", fs::unit_type::kCompressor,
         "\n\n Compressor           K2                   A                    B                   "},
        {"SetCooler(C1,A,B)", fs::unit_type::kCooler,
         "\n\n Cooler               C1                   A                    B                   "},
    };
    for (const auto& c : cases) {
        fs::Flowsheet f;
        // The message after << names the failing case, because the loop runs all four in one test.
        EXPECT_EQ(Read(f, {"SetCompressorMode(SIMPLE)", c.line}).substr(34), c.echo) << c.line;
        ASSERT_EQ(f.UnitCount(), 1);
        const fs::UnitEntry& unit = f.Unit(0);
        EXPECT_EQ(unit.type_code, c.code);
        EXPECT_EQ(f.StreamName(2), "B");
        switch (c.code) {
        case fs::unit_type::kExpander:
            ASSERT_TRUE(unit.expander);
            EXPECT_EQ(unit.expander->inlet, 1);
            EXPECT_EQ(unit.expander->outlet, 2);
            break;
        case fs::unit_type::kSimpleCompressor:
            ASSERT_TRUE(unit.simple_compressor);
            EXPECT_EQ(unit.simple_compressor->inlet, 1);
            EXPECT_EQ(unit.simple_compressor->outlet, 2);
            break;
        case fs::unit_type::kCompressor:
            ASSERT_TRUE(unit.compressor);
            EXPECT_EQ(unit.compressor->outlet, 2);
            // The unit's own mode field is kComplete here, although SIMPLE was read just before
            // the creation line.
            EXPECT_EQ(unit.compressor->mode, fs::compressor_mode::kComplete);
            // Only the product of the three factors is checked, so the starting values only need
            // to multiply to exactly 1.0.
            EXPECT_EQ(unit.compressor->f_H * unit.compressor->f_Q * unit.compressor->f_E, 1.0);
            break;
        case fs::unit_type::kCooler:
            ASSERT_TRUE(unit.cooler);
            EXPECT_EQ(unit.cooler->inlet, 1);
            EXPECT_EQ(unit.cooler->mode, fs::cooler_mode::kEnthalpy);
            EXPECT_EQ(unit.cooler->pressure_drop, 0.0);
            break;
        default:
            FAIL();
        }
    }
}

// Each four-value curve keeps its two inner values in the arrays and its count as 2, which is 4
// minus 2. The last flow value goes to Qz_ref and the first head value to H0_ref. Every setting is
// read with COMPLETE in force, so the surge heads are stored as well.
TEST(CompressorStatements, CurvesKeepTheirInnerPointsAndTheEnds) {
    fs::Flowsheet f;
    const std::string echo = Read(f, {"SetCompressorMode(COMPLETE)", "SetCompressor(K,S1,S2)",
                                      "SetCompFlowDesign(4,0,100,200,300)", "SetCompHeadDesign(4,5000,4000,3000,0)",
                                      "SetCompPowerEfficiencyDesign(4,0,0.7,0.75,0)", "SetCompFacDesign(1.1,0.9,0.95)",
                                      "SetCompSpeedDesign(9000)", "SetCompSpeedControl(9500)",
                                      "SetCompSurgeConstraint(3500,3600)"});
    const fs::Compressor& c = *f.Unit(0).compressor;
    EXPECT_EQ(c.flow_points, 2);
    EXPECT_EQ(c.head_points, 2);
    EXPECT_EQ(c.efficiency_points, 2);
    EXPECT_EQ(c.Q_ref[0], 100.0);
    EXPECT_EQ(c.Q_ref[1], 200.0);
    // The slot after the two inner points stays 0.0, which the replacement check below depends on.
    EXPECT_EQ(c.Q_ref[2], 0.0);
    EXPECT_EQ(c.Qz_ref, 300.0);
    EXPECT_EQ(c.H_ref[0], 4000.0);
    EXPECT_EQ(c.H_ref[1], 3000.0);
    // Head keeps its first value (5000) as H0_ref, while flow keeps its last value (300) as
    // Qz_ref.
    EXPECT_EQ(c.H0_ref, 5000.0);
    EXPECT_EQ(c.E[0], static_cast<double>(0.7f));  // statement numbers are single precision
    // 0.75 is exact in single precision, so it compares equal to the double 0.75, while 0.7 needs
    // the float cast.
    EXPECT_EQ(c.E[1], 0.75);
    EXPECT_EQ(c.f_H, static_cast<double>(1.1f));
    EXPECT_EQ(c.f_Q, static_cast<double>(0.9f));
    EXPECT_EQ(c.f_E, static_cast<double>(0.95f));
    // SetCompSpeedDesign fills n_ref and SetCompSpeedControl fills speed.
    EXPECT_EQ(c.n_ref, 9000.0);
    EXPECT_EQ(c.speed, 9500.0);
    EXPECT_EQ(c.Hs_ref, 3500.0);
    EXPECT_EQ(c.Hc_ref, 3600.0);
    // The echo formats differ by curve: flow has one decimal, head has none and efficiency has
    // two.
    EXPECT_NE(echo.find("\n CompFlow             4          0.0      100.0    200.0    300.0   "), std::string::npos)
        << echo;
    EXPECT_NE(echo.find("\n CompHead             4          5000     4000     3000     0       "), std::string::npos);
    EXPECT_NE(echo.find("\n CompPowerEfficiency  4          0.00     0.70     0.75     0.00    "), std::string::npos);
    EXPECT_NE(echo.find("\n CompFacDesign        1.10       0.90       0.95      "), std::string::npos);
    EXPECT_NE(echo.find("\n CompSurgeConstraint  3500.00    3600.00   "), std::string::npos);

    // A second statement replaces the curve, its count and its ends.
    Read(f, {"SetCompFlowDesign(3,0,150,250)"});
    // With three values there is one inner point. Q_ref[1], which held 200, is reset to 0.0, so a
    // shorter curve leaves no old values behind.
    EXPECT_EQ(c.flow_points, 1);
    EXPECT_EQ(c.Q_ref[0], 150.0);
    EXPECT_EQ(c.Q_ref[1], 0.0);
    EXPECT_EQ(c.Qz_ref, 250.0);
}

// Seventeen values break the 16-value limit of every curve. The tests also refuse fewer than three
// values, inner efficiencies outside (0, 1], a zero flow factor and impossible outlet states.
// Settings for the wrong kind of unit, or given before any unit, are refused too.
TEST(CompressorStatements, CurveLimitsAndEfficienciesAreRefused) {
    // The leading 17 is the count, followed by seventeen values.
    const std::string seventeen = "(17,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)";
    const struct {
        const char* line;
        std::string message;
        bool exact;  // the curve-length messages are printed as they stand
    } cases[] = {
        {"SetCompFlowDesign", "\n\n SetCompressorFlowDesign.\n Too many data on compressor flow curve \n\n", true},
        {"SetCompHeadDesign", "\n\n SetCompressorHeadDesign.\n Too many data on compressor head curve \n\n", true},
        {"SetCompPowerEfficiencyDesign", "\n\n SetCompressorFlowDesign.\n Too many data on compressor curve \n\n",
         true},
    };
    for (const auto& c : cases) {
        // The curve's own message, then the refusal.
        const std::string printed = Refused({"SetCompressor(K,S1,S2)", c.line + seventeen},
                                            "Configuration line 2 refused: a curve holds at most 16 values, the "
                                            "statement gives 17. Give at most 16 values.");
        // The curve's own message must be printed immediately before the refusal text, not
        // somewhere else in the output.
        EXPECT_NE(printed.find(c.message + "\n\n Configuration line 2 refused"), std::string::npos) << printed;
    }
    const struct {
        const char* line;
        const char* message;
    } refused[] = {
        {"SetCompFlowDesign(2,0,300)", "a curve needs 3 to 16 values"},
        {"SetCompHeadDesign(0)", "a curve needs 3 to 16 values"},
        {"SetCompPowerEfficiencyDesign(4,0,0.7,0,0)", "the efficiency of curve point 2 is 0, not above 0 and at most 1"},
        {"SetCompPowerEfficiencyDesign(3,0.5,-0.1,0.5)", "the efficiency of curve point 1 is -0.1"},
        {"SetCompPowerEfficiencyDesign(3,0,1.2,0)", "the efficiency of curve point 1 is 1.2, not above 0 and at most 1"},
        {"SetCompFacDesign(1,0,1)", "the flow factor of SetCompFacDesign is 0, not above 0. Give a flow factor above 0."},
    };
    for (const auto& r : refused) Refused({"SetCompressor(K,S1,S2)", r.line}, r.message);
    Refused({"SetSimpleCompressor(K,S1,S2)", "SetSimpleCompressorDesign(0)"},
            "the efficiency of SetSimpleCompressorDesign is 0, not above 0. Give an efficiency above 0 and at most 1.");
    Refused({"SetExpander(X,S1,S2)", "SetExpanderDesign(-0.5)"}, "the efficiency of SetExpanderDesign is -0.5, not above 0");
    // Efficiencies are fractions, so 75 is refused as above 1 and not read as a percentage.
    Refused({"SetExpander(X,S1,S2)", "SetExpanderDesign(75)"}, "the efficiency of SetExpanderDesign is 75, above 1");
    // Outlet states no plant can have.
    Refused({"SetExpander(X,S1,S2)", "SetExpanderControl(0)"},
            "the outlet pressure of SetExpanderControl is 0 bar, not above 0 bar");
    Refused({"SetSimpleCompressor(K,S1,S2)", "SetSimpleCompressorControl(-30)"},
            "the outlet pressure of SetSimpleCompressorControl is -30 bar, not above 0 bar");
    Refused({"SetCooler(C,S1,S2)", "SetCoolerControl(-500)"},
            "the outlet temperature of SetCoolerControl is -500 C, not above -273.15 C. Give an outlet temperature "
            "above -273.15 C.");
    // -274 C lies below -273.15 C and gets the same refusal as -500.
    Refused({"SetCooler(C,S1,S2)", "SetCoolerControl(-274)"}, "not above -273.15 C");
    // Settings for a unit of another kind, or before any unit.
    Refused({"SetCooler(C,S1,S2)", "SetCompSpeedControl(9000)"}, "current unit C is of kind Cooler");
    Refused({"SetCoolerControl(30)"}, "no unit exists yet");
}

// A SetCompSurgeConstraint read before any SetCompressorMode line is treated as simple mode. It is
// echoed with a notice and stored nowhere. The same statement after COMPLETE stores both heads.
TEST(CompressorStatements, SurgeHeadsOnlyOutsideTheSimpleCompressorMode) {
    fs::Flowsheet f;
    // The mode at the moment the statement is read counts.
    const std::string echo = Read(f, {"SetCompressor(K,S1,S2)", "SetCompSurgeConstraint(1000,1100)",
                                      "SetCompressorMode(COMPLETE)"});
    // The notice follows the statement's echo line directly.
    EXPECT_NE(echo.find("\n CompSurgeConstraint  1000.00    1100.00   \n Not active for simple compressor"),
              std::string::npos)
        << echo;
    // Hs_ref is still 0.0 because the surge statement came before the mode changed to COMPLETE.
    EXPECT_EQ(f.Unit(0).compressor->Hs_ref, 0.0);
    Read(f, {"SetCompSurgeConstraint(1000,1100)"});
    EXPECT_EQ(f.Unit(0).compressor->Hs_ref, 1000.0);
    EXPECT_EQ(f.Unit(0).compressor->Hc_ref, 1100.0);
}

TEST(CompressorStatements, SettingsOfSimpleCompressorExpanderAndEchoOnlyStatements) {
    fs::Flowsheet f;
    std::string echo = Read(f, {"SetSimpleCompressor(K,S1,S2)", "SetSimpleCompressorDesign(0.75)",
                                "SetSimpleCompressorControl(30)", "SetExpander(X,S2,S3)", "SetExpanderDesign(0.8)",
                                "SetExpanderControl(12.5)", "SetExpanderTermo(INTERVAL,10,20)"});
    // 0.75 is exact in single precision, so it is stored exactly.
    EXPECT_EQ(f.Unit(0).simple_compressor->eta_s, 0.75);
    EXPECT_EQ(f.Unit(0).simple_compressor->P_set, 30.0);
    const fs::Expander& x = *f.Unit(1).expander;
    // 0.8 is not exact in single precision, so eta holds the float-rounded value.
    EXPECT_EQ(x.eta, static_cast<double>(0.8f));
    EXPECT_EQ(x.P_set, 12.5);
    // INTERVAL sets pressure_mode 2, and the limits are kept in bar with no conversion.
    EXPECT_EQ(x.package.surface.pressure_mode, 2);
    EXPECT_EQ(x.package.surface.pressure_low, 10.0);
    EXPECT_EQ(x.package.surface.pressure_high, 20.0);
    EXPECT_NE(echo.find("\n SimpleCompressorDesign 0.75      "), std::string::npos) << echo;
    EXPECT_NE(echo.find("\n ExpanderTermo        INTERVAL   10.00      20.00     "), std::string::npos);

    // Recognised, echoed and kept nowhere.
    fs::Flowsheet g;
    // SetCompressorConfiguration and SetCompPressureControl are only echoed, so a fresh flowsheet
    // keeps the earlier units out of the echo.
    echo = Read(g, {"SetCompressor(K,S1,S2)", "SetCompressorConfiguration(PLAIN)", "SetCompPressureControl(45)"});
    // The tail of the echo must equal the two expected lines exactly.
    EXPECT_EQ(echo.substr(echo.size() - 96), "\n CompConfiguration              PLAIN                         "
                                             "\n CompPressureControl  45.00     ");
}

// SetCoolerDesign sets the pressure drop. Temperatures are given in degrees C and stored in
// kelvin. SetCoolerTermo INTERVAL sets a temperature interval and leaves the pressure mode alone.
TEST(CompressorStatements, CoolerSettingsModeAndInterval) {
    fs::Flowsheet f;
    std::string echo = Read(f, {"SetCooler(C,S1,S2)", "SetCoolerDesign(0.5)", "SetCoolerControl(30)",
                                "SetCoolerMode(NOT_ENTALPHI)", "SetCoolerTermo(INTERVAL,20,40)"});
    const fs::Cooler& c = *f.Unit(0).cooler;
    EXPECT_EQ(c.pressure_drop, 0.5);
    // 30 C becomes 303.15 K, and EXPECT_NEAR absorbs rounding in the addition of 273.15.
    EXPECT_NEAR(c.set_temperature, 303.15, 1e-12);
    EXPECT_EQ(c.mode, fs::cooler_mode::kNotEnthalpy);
    EXPECT_EQ(c.package.surface.temperature_mode, 2);
    EXPECT_NEAR(c.package.surface.temperature_low, 293.15, 1e-12);
    EXPECT_NEAR(c.package.surface.temperature_high, 313.15, 1e-12);
    // pressure_mode stays 1 because the interval applies only to temperature.
    EXPECT_EQ(c.package.surface.pressure_mode, 1);
    EXPECT_NE(echo.find("\n CoolerMode           NOT_ENTALPHI        "), std::string::npos) << echo;
    EXPECT_NE(echo.find("\n CoolerTermo          INTERVAL   20.00      40.00     "), std::string::npos);

    // ENTALPHI keeps the mode, also after NOT_ENTALPHI; a Termo statement
    // without INTERVAL is refused.
    echo = Read(f, {"SetCoolerMode(ENTALPHI)"});
    // A statement read on its own echoes just its single line, with no leading blank line.
    EXPECT_EQ(echo, "\n CoolerMode           ENTALPHI            ");
    EXPECT_EQ(c.mode, fs::cooler_mode::kNotEnthalpy);
    // Each refusal starts from a fresh cooler, so it is not affected by the flowsheet above.
    Refused({"SetCooler(C,S1,S2)", "SetCoolerTermo(RANGE,50,60)"},
            "SetCoolerTermo does not know the interval word RANGE. Write INTERVAL.");
    Refused({"SetCooler(C,S1,S2)", "SetCoolerMode(FLASH)"}, "Write one of ENTALPHI, NOT_ENTALPHI.");
}

} // namespace
} // namespace orv::configuration
