// Statements of the recycle-compressor train and its roles: creation,
// configuration and control-mode words, curves with all their values, the
// settings of the member units, the train control, the roles with their
// bounds (recycle shares, bound words), the compressor-mode test of the
// surge and recycle constraints, and the refusals.

#include <gtest/gtest.h>

#include <string>

#include "common/error.hpp"
#include "configuration/configuration_lines.hpp"
#include "configuration/parser.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "statement_test_support.hpp"
#include "support/capture_stdout.hpp"

namespace orv::configuration {
namespace {

namespace fs = orv::flowsheet;
using test_support::Refused;
using test_support::Lines;
using test_support::Read;

// Checks how the recycle-compressor train's statements are read into a flowsheet and echoed, and
// which of them are refused. Each test builds a fresh Flowsheet, reads the train's creating line
// followed by its statements, then inspects the single unit entry and its ReCompTrain record or
// the echo. Every ReCompSet statement acts on the current unit, so each case's train line must
// come before its statements. Under the default simple compressor mode the surge constraint is
// echoed but stays off; only after SetCompressorMode(COMPLETE) does it set its codes.
constexpr const char* kTrain = "SetRecycleCompressor(T1,In,Gas,Liquid,Water)";

// Reads a train and the further lines; returns the echo.
std::string ReadTrain(fs::Flowsheet& f, std::initializer_list<std::string> more) {
    std::vector<std::string> text{kTrain};
    text.insert(text.end(), more.begin(), more.end());
    return Read(f, text);
}

TEST(TrainStatements, WordsCurvesAndSettings) {
    fs::Flowsheet f;
    const std::string echo = ReadTrain(
        f, {"SetRecycleCompressorConfiguration(COOLER_AFTER_COMPRESSOR)", "SetReCompControlMode(SURGE)",
            "SetReCompFlowDesign(4,0,100,200,300)", "SetReCompHeadDesign(4,900,800,700,0)",
            "SetReCompPowerEfficiencyDesign(4,0,0.7,0.75,0)", "SetReCompFacDesign(1.1,1.2,0.9)",
            "SetReCompSpeedDesign(9000)", "SetReCompSpeedControl(8500)", "SetReCompPressureControl(45)",
            "SetReCompRecycleControl(20)", "SetReCompValveControl(2)", "SetReCompSeparatorDesign(0.3)",
            "SetReCompCoolerDesign(0.5)", "SetReCompCoolerControl(30)", "SetReCompTrainControl(60,20,0.01)"});
    ASSERT_EQ(f.UnitCount(), 1);
    const fs::UnitEntry& unit = f.Unit(0);
    EXPECT_EQ(unit.type_code, fs::unit_type::kReCompTrain);
    const fs::ReCompTrain& t = *unit.recomp_train;
    // The test expects In to be stream 1 and Water, the train's fourth stream name, to be stream
    // 4.
    EXPECT_EQ(t.inlet, 1);
    EXPECT_EQ(t.water_outlet, 4);
    EXPECT_EQ(t.outer, f.stream_table());
    EXPECT_EQ(t.configuration, fs::train_configuration::kCoolerAfterCompressor);
    EXPECT_EQ(t.control_mode, fs::train_control::kSurge);
    EXPECT_EQ(t.flow_count, 4);
    EXPECT_EQ(t.flow_curve[0], 0.0);
    EXPECT_EQ(t.flow_curve[3], 300.0);
    EXPECT_EQ(t.head_curve[0], 900.0);
    EXPECT_EQ(t.efficiency_count, 4);
    // SetReCompFacDesign's second number, 1.2, is taken as the flow factor.
    EXPECT_NEAR(t.flow_factor, 1.2, 1e-6);
    EXPECT_EQ(t.design_speed, 9000.0);
    EXPECT_EQ(t.speed, 8500.0);
    EXPECT_EQ(t.outlet_pressure, 45.0);
    EXPECT_TRUE(t.design_speed_given && t.speed_given && t.outlet_pressure_given);
    // SetReCompRecycleControl(20) is read as a percentage, giving the share 0.2.
    EXPECT_NEAR(t.recycle_fraction, 0.2, 1e-7);
    EXPECT_EQ(t.valve.pressure_drop, 2.0);
    EXPECT_NEAR(t.separator.pressure_drop, 0.3, 1e-7);
    // The cooler's 30 °C is held in kelvin: 30 + 273.15 = 303.15.
    EXPECT_NEAR(t.cooler.set_temperature, 303.15, 1e-9);
    // SetReCompTrainControl(60,20,0.01) turns on the train control, with 60 as the target pressure
    // and 20 as the secant limit.
    EXPECT_EQ(t.train_control_flag, 1);
    EXPECT_EQ(t.target_pressure, 60.0);
    EXPECT_EQ(t.secant_limit, 20);
    // The echo is matched with its exact column padding, so any change to the echo's field widths
    // breaks these finds.
    EXPECT_NE(echo.find("\n\n RecycleCompressor    T1                   In                   Gas"), std::string::npos);
    EXPECT_NE(echo.find("\n ReCompControlMode              SURGE"), std::string::npos);
    EXPECT_NE(echo.find("\n ReCompTrainControl   60.00      20         0.01      "), std::string::npos) << echo;

    // Each line sets only one of the two words; the other keeps its default. NO_CALC leaves the
    // configuration at kDefault, and VALVE_AFTER_COMPRESSOR leaves the mode at kRecycle.
    const struct {
        const char* line;
        int configuration, mode;
    } words[] = {
        {"SetReCompControlMode(NO_CALC)", fs::train_configuration::kDefault, fs::train_control::kNoCalc},
        {"SetRecycleCompressorConfiguration(VALVE_AFTER_COMPRESSOR)", fs::train_configuration::kValveAfterCompressor,
         fs::train_control::kRecycle},
    };
    for (const auto& w : words) {
        fs::Flowsheet g;
        ReadTrain(g, {w.line});
        EXPECT_EQ(g.Unit(0).recomp_train->configuration, w.configuration) << w.line;
        EXPECT_EQ(g.Unit(0).recomp_train->control_mode, w.mode) << w.line;
    }
}

// SetReCompSurgeConstraint stands before SetCompressorMode(COMPLETE), so it is read under the
// default simple mode.
TEST(TrainStatements, RolesAndBounds) {
    fs::Flowsheet f;
    const std::string echo = ReadTrain(
        f, {"SetReCompSurgeConstraint(1000,1100)", "SetCompressorMode(COMPLETE)", "SetReCompPressureFree(30,50,40)",
            "SetReCompPressureConstrain(35,UNBOUND)", "SetReCompTemperatureConstrain(UNBOUND,150)",
            "SetReCompPowerConstrain(0,5000)", "SetReCompPowerMinimise(0.5)", "SetReCompRecycleFree(0,60,10)",
            "SetReCompRecycleConstrain(UNBOUND,60)", "SetReCompSpeedFree(7000,10000,9000)",
            "SetReCompSpeedLock(T1)", "SetReCompCoolerFree(20,40,30)"});
    const fs::UnitEntry& unit = f.Unit(0);
    const fs::ReCompTrain& t = *unit.recomp_train;
    // Read under SIMPLE: echoed, not active.
    EXPECT_NE(echo.find("Not active for simple compressor"), std::string::npos);
    EXPECT_EQ(t.surge_constraint_code, 0);
    EXPECT_EQ(t.surge_head, 0.0);
    // The constraint's bounds replace the free variable's first two numbers.
    EXPECT_EQ(t.pressure_free_code, 2);
    EXPECT_EQ(t.pressure_constraint_code, 2);
    EXPECT_EQ(t.pressure_numbers[0], 35.0);
    EXPECT_EQ(t.pressure_numbers[1], kUnboundUpper);
    EXPECT_EQ(t.pressure_numbers[2], 40.0);
    // The UNBOUND lower temperature is shifted by 273.15 like any Celsius bound, so the expected
    // value is the sentinel plus 273.15.
    EXPECT_EQ(t.temperature_bounds[0], kUnboundLower + 273.15);
    EXPECT_NEAR(t.temperature_bounds[1], 423.15, 1e-9);
    EXPECT_EQ(t.power_bounds[1], 5000.0);
    EXPECT_EQ(t.power_price, 0.5);
    // The expected code 1001 on the unit entry is checked after SetReCompPowerMinimise(0.5), whose
    // price 0.5 is stored in the train.
    EXPECT_EQ(unit.optimisation_code, 1001);
    EXPECT_NEAR(t.recycle_free_numbers[1], 0.6, 1e-7);
    // UNBOUND stays no bound; 60 % is 0.6.
    EXPECT_EQ(t.recycle_bounds[0], kUnboundLower);
    EXPECT_NEAR(t.recycle_bounds[1], 0.6, 1e-12);
    EXPECT_EQ(t.recycle_constraint_code, 3);
    EXPECT_EQ(t.speed_free_code, 4);
    EXPECT_EQ(t.speed_free_numbers[2], 9000.0);
    // SetReCompSpeedLock(T1) puts the lock code and group on the unit entry, not on the train
    // record.
    EXPECT_EQ(unit.lock_code, 4);
    EXPECT_EQ(unit.lock_group, "T1");
    EXPECT_EQ(t.cooler.free_code, 1);
    EXPECT_NEAR(t.cooler.free_values[2], 303.15, 1e-9);
    EXPECT_EQ(unit.free_code, 1);  // the last Free statement's code
    EXPECT_EQ(unit.constraint_code, 3);

    // After SetCompressorMode(COMPLETE) the surge constraint acts.
    fs::Flowsheet g;
    // Here the mode comes first, so the surge constraint takes code 10, keeps 1100 as its control
    // head and makes 10 the unit's constraint code.
    ReadTrain(g, {"SetCompressorMode(COMPLETE)", "SetReCompSurgeConstraint(1000,1100)"});
    EXPECT_EQ(g.Unit(0).recomp_train->surge_constraint_code, 10);
    EXPECT_EQ(g.Unit(0).recomp_train->surge_control_head, 1100.0);
    EXPECT_EQ(g.Unit(0).constraint_code, 10);
}

// Each case must be refused with an error whose text contains the message fragment; the cases
// cover refusals with no unit yet, with a pump as the current unit, over-long or too-short curves,
// unknown words, efficiencies outside (0, 1] and a non-numeric value.
TEST(TrainStatements, RefusedStatementsFailTheConfiguration) {
    const struct {
        std::vector<std::string> lines;
        const char* message;
    } cases[] = {
        {{"SetReCompSpeedControl(9000)"}, "no unit exists yet"},
        {{"SetPump(P1,A,B)", "SetReCompSpeedControl(9000)"}, "current unit P1"},
        {{kTrain, "SetReCompFlowDesign(17,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)"},
         "a curve holds at most 16 values, the statement gives 17"},
        {{kTrain, "SetReCompControlMode(FAST)"},
         "SetReCompControlMode does not know the control mode FAST. Write one of RECYCLE, SPEED, PRESSURE, SURGE, "
         "NO_CALC."},
        {{kTrain, "SetRecycleCompressorConfiguration(OTHER)"},
         "Write one of DEFAULT, PLAIN, VALVE_AFTER_COMPRESSOR, COOLER_AFTER_COMPRESSOR."},
        {{kTrain, "SetReCompHeadDesign(2,1,0)"}, "3 to 16"},
        {{kTrain, "SetReCompPowerEfficiencyDesign(4,0,0.7,0,0)"}, "not above 0"},
        {{kTrain, "SetReCompPowerEfficiencyDesign(4,0,0.7,1.2,0)"},
         "the efficiency of curve point 2 is 1.2, not above 0 and at most 1"},
        {{kTrain, "SetReCompPressureControl(high)"}, "line 2"},
    };
    for (const auto& c : cases) Refused(c.lines, c.message);
}

} // namespace
} // namespace orv::configuration
