// Speed-lock groups of recycle-compressor trains: groups found from the
// lock-group names of the loop section, the leader's speed shared, and the
// secant on a group's speed against trains whose outlet pressure is a known
// function of speed; then the real train on the constant-property gas, whose
// recalculation at the speed found meets the target.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "configuration/configuration_lines.hpp"
#include "configuration/load.hpp"
#include "fixed_gas.hpp"
#include "flowsheet/process_model.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/expander.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "flowsheet/units/separator.hpp"
#include "flowsheet/units/valve.hpp"
#include "flowsheet/units/train_groups.hpp"
#include "support/load_statements.hpp"
#include "support/capture_stdout.hpp"

namespace orv::flowsheet::test {
namespace {

configuration::ConfigurationLines Lines(const std::vector<std::string>& texts) {
    configuration::ConfigurationLines lines;
    for (const std::string& t : texts) EXPECT_TRUE(lines.Append(t));
    return lines;
}

// Trains whose outlet pressure is a function of their speed, with a log of
// the speeds each train was calculated at.
struct FakeTrains {
    std::function<double(double)> pressure_of_speed;
    std::vector<std::pair<std::string, double>> calls;
};
FakeTrains& Fakes() {
    static FakeTrains fakes;
    return fakes;
}
void FakeTrainCalc(Flowsheet&, UnitEntry& unit, int&) {
    ReCompTrain& t = *unit.recomp_train;
    Fakes().calls.emplace_back(unit.name, t.speed);
    t.outlet_pressure = Fakes().pressure_of_speed(t.speed);
}

class TrainGroupsFixture : public ::testing::Test {
protected:
    TrainGroupsFixture() : saved_(RegisterUnitKind(unit_type::kReCompTrain, {&FakeTrainCalc})) {
        Fakes() = FakeTrains{};
    }
    ~TrainGroupsFixture() override { RegisterUnitKind(unit_type::kReCompTrain, saved_); }

    // Loads trains from statements; every train starts at 9000 rpm.
    void Load(const std::vector<std::string>& statements) {
        std::vector<std::string> lines{"MarkPreCalc()"};
        lines.insert(lines.end(), statements.begin(), statements.end());
        lines.push_back("MarkCalc()");
        const std::array<double, kMethanolConstantCount> constants{};
        orv::test::CaptureStdout quiet;
        ASSERT_EQ(orv::test::LoadStatements(model_, 0, " ", Lines(lines), constants), 1);
    }
    static std::vector<std::string> Train(const std::string& name, const std::string& group, bool control = false) {
        std::vector<std::string> s{"SetRecycleCompressor(" + name + ",In-" + name + ",Gas-" + name + ",Liq-" + name +
                                       ",Wat-" + name + ")",
                                   "SetReCompSpeedControl(9000)", "SetReCompSpeedLock(" + group + ")"};
        if (control) s.push_back("SetReCompTrainControl(50,20,0.000001)");
        return s;
    }
    ReCompTrain& Named(const std::string& name) {
        return *model_.flowsheet()->Unit(model_.flowsheet()->FindUnit(name)).recomp_train;
    }
    // Speeds at which the train was calculated, in order.
    std::vector<double> Speeds(const std::string& name) const {
        std::vector<double> s;
        for (const auto& [n, v] : Fakes().calls) {
            if (n == name) s.push_back(v);
        }
        return s;
    }
    void SolveAll() {
        GroupRecycleTrains(model_);
        for (int u = 0; u < model_.flowsheet()->UnitCount(); ++u) {
            int status = 0;
            SolveTrainSpecification(model_, u, status);
            ASSERT_EQ(status, 0);
        }
    }

    UnitKindOps saved_;
    ProcessModel model_;
};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(TrainGroupsFixture, GroupsAndSharing) {
    Load(Concat({Train("A1", "A"), Train("A", "A"), Train("B", "B"), Train("B2", "B"), Train("C", "C")}));
    GroupRecycleTrains(model_);
    const TrainGroups& g = model_.train_groups;
    ASSERT_EQ(g.count, 3);
    EXPECT_EQ(g.starts[0], 0);
    EXPECT_EQ(g.starts[1], 2);
    EXPECT_EQ(g.starts[2], 4);
    EXPECT_EQ(g.starts[3], 5);
    EXPECT_EQ((std::array<int, 5>{g.members[0], g.members[1], g.members[2], g.members[3], g.members[4]}),
              (std::array<int, 5>{0, 1, 2, 3, 4}));
    Named("A").speed = 7000.0;
    Named("B").speed = 8000.0;
    ShareTrainValues(model_);
    EXPECT_EQ(Named("A1").speed, 7000.0);
    EXPECT_EQ(Named("B2").speed, 8000.0);
    EXPECT_EQ(Named("C").speed, 9000.0);
}

TEST_F(TrainGroupsFixture, SecantSteps) {
    const struct {
        const char* what;
        std::function<double(double)> pressure;
        std::vector<double> first_speeds;  // of the last train, in order
        double found;                      // NaN: not checked
    } cases[] = {
        {"linear: one secant step, first step 100 down from above", [](double n) { return 10.0 + 0.005 * n; },
         {9000.0, 8900.0, 8000.0}, 8000.0},
        {"below the target: first step 100 up; a far estimate cut to 1000",
         [](double n) { return 10.0 + 1e-4 * n; }, {9000.0, 9100.0, 10100.0, 11100.0}, NAN},
        {"equal results: back to the older speed", [](double) { return 40.0; }, {9000.0, 9100.0, 9000.0}, NAN},
    };
    for (const auto& c : cases) {
        Fakes() = FakeTrains{};
        Fakes().pressure_of_speed = c.pressure;
        model_.ReleaseFlowsheet();
        Load(Concat({Train("T1", "T2"), Train("T2", "T2", /*control=*/true)}));
        SolveAll();
        const std::vector<double> speeds = Speeds("T2");
        ASSERT_GE(speeds.size(), c.first_speeds.size()) << c.what;
        for (std::size_t k = 0; k < c.first_speeds.size(); ++k) {
            EXPECT_NEAR(speeds[k], c.first_speeds[k], 1e-6) << c.what << " trial " << k;
        }
        // The first train of the group (flag 0) runs at the shared speed.
        EXPECT_EQ(Named("T1").speed, Named("T2").speed) << c.what;
        if (!std::isnan(c.found)) {
            EXPECT_NEAR(Named("T2").speed, c.found, 1e-6) << c.what;
            EXPECT_NEAR(Named("T2").outlet_pressure, 50.0, 1e-6) << c.what;
            EXPECT_EQ(speeds.size(), c.first_speeds.size()) << c.what;
        }
    }
}

TEST_F(TrainGroupsFixture, OnlyTheFirstTwoGroupsAreSolved) {
    Fakes().pressure_of_speed = [](double n) { return 10.0 + 0.005 * n; };
    Load(Concat({Train("A", "A", true), Train("B", "B", true), Train("C", "C", true)}));
    SolveAll();
    EXPECT_NEAR(Named("A").speed, 8000.0, 1e-6);
    EXPECT_NEAR(Named("B").speed, 8000.0, 1e-6);
    EXPECT_EQ(Named("C").speed, 9000.0);
    EXPECT_TRUE(Speeds("C").empty());
}

TEST_F(TrainGroupsFixture, LeaderBeforeTheLastTrainTakesTheTrialSpeed) {
    // The leader A comes first; the last train A2 carries the control.
    Fakes().pressure_of_speed = [](double n) { return 10.0 + 0.005 * n; };
    Load(Concat({Train("A", "A"), Train("A2", "A", true)}));
    SolveAll();
    ShareTrainValues(model_);
    EXPECT_NEAR(Named("A").speed, 8000.0, 1e-6);
    EXPECT_NEAR(Named("A2").speed, 8000.0, 1e-6);
}

// A real train (PRESSURE control on the constant-property gas) whose group
// secant sets its speed: recalculated at the speed found, it meets the
// target outlet pressure.
class TrainGroupOnFixedGas : public FixedGasUnits {};

TEST_F(TrainGroupOnFixedGas, RecalculationAtTheFoundSpeedMeetsTheTarget) {
    ProcessModel model;
    const std::array<double, kMethanolConstantCount> constants{};
    orv::test::CaptureStdout quiet;
    ASSERT_EQ(orv::test::LoadStatements(
                  model, 0, " ",
                  Lines({"SetCompressorMode(COMPLETE)", "MarkPreCalc()", "SetRecycleCompressor(T,In,Gas,Liq,Wat)",
                         "SetReCompControlMode(PRESSURE)", "SetReCompFlowDesign(7,0,400,600,800,1000,1200,1600)",
                         "SetReCompHeadDesign(7,70000,66000,62000,56000,48000,38000,0)",
                         "SetReCompPowerEfficiencyDesign(7,0,0.70,0.76,0.78,0.76,0.70,0)",
                         "SetReCompSpeedDesign(9000)", "SetReCompSpeedControl(9000)", "SetReCompPressureControl(28)",
                         "SetReCompRecycleControl(20)", "SetReCompCoolerControl(26.85)", "SetReCompSpeedLock(T)",
                         "SetReCompTrainControl(27,30,0.0001)", "MarkCalc()"}),
                  constants),
              1);
    Stream in = GasOfMolarMass(17.0, 20.0, 320.0, 10.0);
    in.enthalpy_known = 1;
    in.enthalpy = Enthalpy(320.0, 17.0);
    in.Store(model.stream_table(), model.flowsheet()->FindOrAddStream("In"));
    GroupRecycleTrains(model);
    int status = 0;
    SolveTrainSpecification(model, 0, status);
    ASSERT_EQ(status, 0);
    ReCompTrain& t = *model.flowsheet()->Unit(0).recomp_train;
    const double found = t.speed;
    EXPECT_NE(found, 9000.0);
    model.flowsheet()->CalculateUnit(0, &status);
    EXPECT_EQ(t.speed, found);
    EXPECT_NEAR(t.outlet_pressure, 27.0, 1e-4);
}

} // namespace
} // namespace orv::flowsheet::test

namespace orv::flowsheet::test {
namespace {

// Every unit locked to a group takes its leader's value before it
// calculates: pressures among valves, expanders and separators, speeds among
// trains and among compressors on curves. A group named after no leader, or
// after a unit of another family, changes nothing; the leader keeps its own.
TEST(LockGroups, AFollowerTakesItsLeadersValue) {
    orv::test::CaptureStdout out;
    ProcessModel model;
    ASSERT_EQ(orv::test::LoadStatements(
                  model, 0, " ",
                  Lines({"SetValve(Choke,A,B)", "SetValveControl(45)", "SetValveLock(PRESSURE,Choke)",
                         "SetExpander(E-1,B,C)", "SetExpanderControl(20)", "SetExpanderLock(PRESSURE,Choke)",
                         "SetSeparator(Drum,C,D,E,F)", "SetSeparatorControl(30)", "SetSeparatorLock(PRESSURE,Choke)",
                         "SetValve(V-2,D,G)", "SetValveControl(10)", "SetValveLock(PRESSURE,Nobody)",
                         "SetCompressor(K-1,G,H)", "SetCompSpeedControl(9000)", "SetCompSpeedLock(K-1)",
                         "SetCompressor(K-2,H,I)", "SetCompSpeedControl(7000)", "SetCompSpeedLock(K-1)",
                         "SetRecycleCompressor(T-1,I,J,K,L)", "SetReCompSpeedControl(8000)",
                         "SetReCompSpeedLock(K-1)"}),
                  std::array<double, kMethanolConstantCount>{}),
              1);
    Flowsheet& fs = *model.flowsheet();
    for (int u = 0; u < fs.UnitCount(); ++u) ApplyLockGroup(fs, u);
    EXPECT_EQ(fs.Unit(0).valve->outlet_pressure, 45.0);
    EXPECT_EQ(fs.Unit(1).expander->P_set, 45.0);
    EXPECT_EQ(fs.Unit(2).separator->set_pressure, 45.0);
    EXPECT_EQ(fs.Unit(3).valve->outlet_pressure, 10.0);    // no unit leads its group
    EXPECT_EQ(fs.Unit(4).compressor->speed, 9000.0);
    EXPECT_EQ(fs.Unit(5).compressor->speed, 9000.0);
    EXPECT_EQ(fs.Unit(6).recomp_train->speed, 8000.0);     // a compressor leads no train
}

} // namespace
} // namespace orv::flowsheet::test
