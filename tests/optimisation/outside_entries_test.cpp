// The optimisation entries of the outside units and the methanol plant
// unit, built from their list statements with the scripted simulators
// installed: each list's entries in the unit's order, their scales, offsets, bounds, names and codes, the
// values read and written through the items, the HYSYS start-up flag and
// INIT variables, the capacity messages of the outside lists, and the names
// of outside variables cut to their field.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "configuration/parser.hpp"
#include "flowsheet/units/hysys_model.hpp"
#include "flowsheet/units/proii_model.hpp"
#include "flowsheet/units/px_model.hpp"
#include "methanol/ex_model.hpp"
#include "methanol/ex_model_unit.hpp"
#include "optimisation/outside_entries.hpp"
#include "support/hysys_stand_in.hpp"
#include "support/openserver_stand_in.hpp"
#include "support/process_simulator_stand_in.hpp"

#include "problem_fixture.hpp"

namespace orv::optimisation {
namespace {

using namespace problem_testing;

class OutsideEntries : public Problem {
protected:
    void SetUp() override {
        methanol::InstallMethanolPlantUnit();
        hysys_->cases["Gas plant"].material["Export gas"];
        hysys_->cases["Gas plant"].energy_kW["Duty"];
    }

    orv::test::ScopedOpenServer openserver_;
    orv::test::ScopedHysys hysys_;
    orv::test::ScopedProcessSimulator simulator_;
};

TEST_F(OutsideEntries, OpenServerListsGiveTheirEntriesInOrder) {
    Load({"SetPxModel(GAP.OPEN);", "SetPxModelControl(GAP.A,15);", "SetPxModelFree(10,20,2);",
          "SetPxPrecalcControl(1.5,2.5,3,4);", "SetPxPrecalcFree(2,0,UNBOUND);", "SetPxModelConstrain(GAP.P,UNBOUND,4);",
          "SetPxModelOptimise(GAP.Q,3);", "SetPxModelEqualise(GAP.R,50,2);"});
    Build();
    ASSERT_EQ(problem_->n, 2);
    // The Free item's scale is used as it is: bounds 10 and 20 at scale 2
    // are 20 and 40 to the solver, and it starts at twice the model value.
    const SolverVariable& free = problem_->variables[0];
    EXPECT_EQ(free.name, "GAP.A");
    EXPECT_EQ(free.code, 23);
    EXPECT_EQ(free.unit, 0);
    EXPECT_EQ(free.scale, 2.0);
    EXPECT_EQ(free.offset, 0.0);
    EXPECT_EQ(free.lower, 20.0);
    EXPECT_EQ(free.upper, 40.0);
    EXPECT_EQ(free.increment, 0.01);
    EXPECT_EQ(problem_->x[0], 30.0);
    // The pre-calculation's second value, unscaled; no upper bound stays none.
    const SolverVariable& point = problem_->variables[1];
    EXPECT_EQ(point.name, "xP 2    ");
    EXPECT_EQ(point.code, 23);
    EXPECT_EQ(point.scale, 1.0);
    EXPECT_EQ(point.lower, 0.0);
    EXPECT_TRUE(IsNoUpperBound(point.upper));
    EXPECT_EQ(problem_->x[1], 2.5);

    ASSERT_EQ(problem_->m, 1);
    const ConstraintEntry& c = problem_->constraints[0];
    EXPECT_EQ(c.name, "GAP.P");
    EXPECT_EQ(c.code, 23);
    EXPECT_EQ(c.stream, kValueThroughPointer);
    EXPECT_EQ(c.active, 1);
    EXPECT_TRUE(IsNoLowerBound(problem_->g_lower[0]));
    EXPECT_EQ(problem_->g_upper[0], 4.0);

    ASSERT_EQ(problem_->term_count, 2);
    EXPECT_EQ(problem_->terms[0].name, "GAP.Q");
    EXPECT_EQ(problem_->terms[0].code, 1002);
    EXPECT_EQ(problem_->terms[0].stream, kValueThroughPointer);
    EXPECT_EQ(problem_->terms[0].price, 3.0);
    EXPECT_EQ(problem_->terms[1].name, "GAP.R");
    EXPECT_EQ(problem_->terms[1].code, 1003);
    EXPECT_EQ(problem_->terms[1].stream, kValueThroughPointer);
    EXPECT_EQ(problem_->terms[1].reference, 50.0);
    EXPECT_EQ(problem_->terms[1].price, 2.0);

    // The solver's point reaches the Control value and the pre-calculation.
    fs::PxModel& px = *Unit("GAP.OPEN").px_model;
    problem_->x[0] = 36.0;
    problem_->x[1] = 3.0;
    problem_->ApplyVariables(model_);
    EXPECT_EQ(px.lists.control[0].value, 18.0);
    EXPECT_EQ(px.precalc.point[1], 3.0);

    // Values read back by the model reach the objective and the constraint:
    // f = -(value x price), then the weighted squared deviation in percent
    // of the reference, and the root of it all.
    px.lists.constraint[0].value = 3.5;
    px.lists.optimise[0].value = 10.0;
    px.lists.equalise[0].value = 55.0;
    test::CaptureStdout out;
    ASSERT_EQ(problem_->Evaluate(model_).status, 0);
    const double deviation = (55.0 - 50.0) * 100.0 / 50.0;
    EXPECT_DOUBLE_EQ(problem_->f, std::sqrt(-10.0 * 3.0 + deviation * deviation * 2.0));
    EXPECT_EQ(problem_->g[0], 3.5);
}

// The methanol plant unit's lists are those of the OpenServer unit, without
// a pre-calculation.
TEST_F(OutsideEntries, MethanolPlantListsGiveTheirEntriesInOrder) {
    Load({"SetExModel(Meoh*plant)", "SetExModelControl(Syngass_mengde,15)", "SetExModelFree(10,20,2)",
          "SetExModelConstrain(Sekref_temp,EQUAL,1000)", "SetExModelOptimise(Metanol_mengde,1.5)",
          "SetExModelEqualise(Metanol_mengde,100,1)"});
    Build();
    // Scale 2 and bounds 10 and 20: solver bounds 20 and 40, start twice
    // the model value.
    ASSERT_EQ(problem_->n, 1);
    const SolverVariable& v = problem_->variables[0];
    EXPECT_EQ(v.name, "Syngass_mengde");
    EXPECT_EQ(v.code, 25);
    EXPECT_EQ(v.lower, 20.0);
    EXPECT_EQ(v.upper, 40.0);
    EXPECT_EQ(problem_->x[0], 30.0);
    ASSERT_EQ(problem_->m, 1);
    EXPECT_EQ(problem_->constraints[0].name, "Sekref_temp");
    EXPECT_EQ(problem_->constraints[0].code, 25);
    EXPECT_EQ(problem_->constraints[0].stream, kValueThroughPointer);
    EXPECT_LE(problem_->g_lower[0], kEqualityMark);  // an equality
    EXPECT_EQ(problem_->g_upper[0], 1000.0);
    ASSERT_EQ(problem_->term_count, 2);
    EXPECT_EQ(problem_->terms[0].code, 1002);
    EXPECT_EQ(problem_->terms[0].price, 1.5);
    EXPECT_EQ(problem_->terms[1].code, 1003);
    EXPECT_EQ(problem_->terms[1].reference, 100.0);
    // The solver's point reaches the named input.
    problem_->x[0] = 36.0;
    problem_->ApplyVariables(model_);
    EXPECT_EQ(Unit("Meoh plant").ex_model->lists.control[0].value, 18.0);
}

TEST_F(OutsideEntries, HysysListsGiveTheirEntriesInOrder) {
    Load({"SetHysysModel(Gas*plant)", "SetHysysModelCalculate(INIT)",
          "SetHysysModelControl(Stream,Pressure,Export*gas,0,65)", "SetHysysModelFree(50,80,1,3,0.1)",
          "SetHysysModelControl(EnergyStream,HeatFlow,Duty,0,40)",
          "SetHysysModelConstrain(Stream,Temp,Export*gas,0,UNBOUND,60,0)",
          "SetHysysModelConstrain(Stream,Pressure,Export*gas,0,10,70,1)",
          "SetHysysModelOptimise(Stream,MassFlow,Export*gas,0,1.5)",
          "SetHysysModelEqualise(Stream,Temp,Export*gas,2,50,1)"});
    Build();
    // Scale divisor 2 (scaling 1 to 3) and offset 1: scale 0.5 and solver
    // offset 0.5, the bounds and the increment scaled alike.
    ASSERT_EQ(problem_->n, 1);
    const SolverVariable& v = problem_->variables[0];
    EXPECT_EQ(v.name, "Stream,Pressure,Export gas,0");
    EXPECT_EQ(v.code, 24);
    EXPECT_EQ(v.scale, 0.5);
    EXPECT_EQ(v.offset, 0.5);
    EXPECT_EQ(v.lower, 0.5 * 50 - 0.5);
    EXPECT_EQ(v.upper, 0.5 * 80 - 0.5);
    EXPECT_DOUBLE_EQ(v.increment, 0.5 * F(0.1f));
    EXPECT_EQ(problem_->x[0], 0.5 * 65 - 0.5);

    // The start-up run: every Control entry is an INIT variable.
    EXPECT_EQ(problem_->init_flag, 1);
    ASSERT_EQ(problem_->init_count, 2);
    EXPECT_EQ(problem_->init_variables[0].name, "Stream,Pressure,Export gas,0");
    EXPECT_EQ(problem_->init_variables[1].name, "EnergyStream,HeatFlow,Duty,0");
    EXPECT_EQ(problem_->init_variables[1].code, 24);
    EXPECT_EQ(Resolve(Sheet(), problem_->init_variables[1].value), 40.0);

    // An inactive constraint keeps its place in the table.
    ASSERT_EQ(problem_->m, 2);
    EXPECT_EQ(problem_->constraints[0].name, "Stream,Temp,Export gas,0");
    EXPECT_EQ(problem_->constraints[0].active, 0);
    EXPECT_EQ(problem_->constraints[1].active, 1);
    EXPECT_EQ(problem_->constraints[1].stream, kValueThroughPointer);
    EXPECT_EQ(problem_->g_lower[1], 10.0);
    EXPECT_EQ(problem_->g_upper[1], 70.0);

    ASSERT_EQ(problem_->term_count, 2);
    EXPECT_EQ(problem_->terms[0].code, 1002);
    EXPECT_EQ(problem_->terms[0].price, 1.5);
    EXPECT_EQ(problem_->terms[1].code, 1003);
    EXPECT_EQ(problem_->terms[1].name, "Stream,Temp,Export gas,2");
    EXPECT_EQ(problem_->terms[1].reference, 50.0);

    // x = scale x value - offset, so the model value is (x + offset) / scale.
    problem_->x[0] = 35.0;
    problem_->ApplyVariables(model_);
    EXPECT_EQ(Unit("Gas plant").hysys_model->control[0].value, 71.0);
}

TEST_F(OutsideEntries, TheLastHysysUnitDecidesTheStartUpFlag) {
    const struct {
        std::vector<std::string> first_words;  // per unit; "" no Calculate statement
        int flag;
    } cases[] = {{{"INIT"}, 1}, {{"INPUT"}, 0}, {{""}, 0}, {{"INIT", "INPUT"}, 0}, {{"INPUT", "INIT"}, 1}};
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        for (const std::string& word : c.first_words) {
            lines.push_back("SetHysysModel(Gas*plant)");
            if (!word.empty()) lines.push_back("SetHysysModelCalculate(" + word + ")");
        }
        SCOPED_TRACE(lines.back());
        Load(lines);
        Build();
        EXPECT_EQ(problem_->init_flag, c.flag);
    }
}

TEST_F(OutsideEntries, TheSimulatorOfKind26HasNoEqualiseTerms) {
    Load({"SetProiiModel(Sim26)", "SetProiiModelControl(A,B,C,5)", "SetProiiModelFree(0,10,2)",
          "SetProiiModelConstrain(D,E,F,0,100)", "SetProiiModelOptimise(G,H,I,3)"});
    Build();
    ASSERT_EQ(problem_->n, 1);
    EXPECT_EQ(problem_->variables[0].name, "A,B,C");
    EXPECT_EQ(problem_->variables[0].code, 26);
    EXPECT_EQ(problem_->variables[0].upper, 20.0);
    EXPECT_EQ(problem_->x[0], 10.0);
    ASSERT_EQ(problem_->m, 1);
    EXPECT_EQ(problem_->constraints[0].name, "D,E,F");
    EXPECT_EQ(problem_->constraints[0].code, 26);
    ASSERT_EQ(problem_->term_count, 1);
    EXPECT_EQ(problem_->terms[0].code, 1002);
    EXPECT_EQ(problem_->terms[0].name, "G,H,I");
}

// Lists that hold no Free, Constraint, Optimise or Equalise item (nor, for
// HYSYS, a Control item) add nothing.
TEST_F(OutsideEntries, UnitsWithoutRoleItemsAddNothing) {
    Load({"SetPxModel(GAP.OPEN);", "SetPxModelMode(GAP.MODE);", "SetPxModelControl(GAP.A,1);",
          "SetPxModelCalculate(GAP.RUN);", "SetPxPrecalcLock(L);", "SetHysysModel(Gas*plant)",
          "SetHysysModelCalculate(INPUT)", "SetHysysModelInFlow(Export*gas,1)", "SetProiiModel(Sim26)",
          "SetProiiModelControl(A,B,C,5)"});
    Build();
    EXPECT_EQ(problem_->n, 0);
    EXPECT_EQ(problem_->m, 0);
    EXPECT_EQ(problem_->term_count, 0);
    EXPECT_EQ(problem_->init_count, 0);
}

TEST_F(OutsideEntries, TheHundredAndFirstEntryOfAnOutsideListIsRefused) {
    const struct {
        const char* unit;
        const char* before;  // a line before the repeated one, or ""
        const char* line;
        const char* message;
    } cases[] = {
        {"SetPxModel(GAP.OPEN);", "SetPxModelControl(GAP.A,1);", "SetPxModelFree(0,2,1);", "Too many free variables"},
        {"SetPxModel(GAP.OPEN);", "", "SetPxModelConstrain(GAP.P,0,1);", "Too many constraint variables"},
        {"SetPxModel(GAP.OPEN);", "", "SetPxModelOptimise(GAP.Q,1);", "Too many optimise variables"},
        {"SetPxModel(GAP.OPEN);", "", "SetPxModelEqualise(GAP.R,1,1);", "Too many Equalise variables"},
        {"SetExModel(Meoh*plant)", "", "SetExModelEqualise(Metanol_mengde,1,1)", "Too many Equalise variables"},
        {"SetHysysModel(Gas*plant)", "", "SetHysysModelControl(Stream,Pressure,Export*gas,0,65)",
         "Too many free variables"},
        {"SetHysysModel(Gas*plant)", "", "SetHysysModelEqualise(Stream,Temp,Export*gas,0,50,1)",
         "Too many equalise variables"},
        {"SetProiiModel(Sim26)", "", "SetProiiModelConstrain(D,E,F,0,100)", "Too many constraint variables"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto lines = [&](int repeats) {
            std::vector<std::string> out = {c.unit};
            for (int i = 0; i < repeats; ++i) {
                if (*c.before != '\0') out.push_back(c.before);
                out.push_back(c.line);
            }
            return out;
        };
        Load(lines(100));
        Build();
        Load(lines(101));
        EXPECT_EQ(BuildRefused(), std::string(c.message));
    }
}

TEST_F(OutsideEntries, HysysScalingRangeThatCannotScaleIsRefused) {
    Load({"SetHysysModel(Gas*plant)", "SetHysysModelControl(Stream,Pressure,Export*gas,0,65)",
          "SetHysysModelFree(50,80,3,3,0.1)"});
    EXPECT_NE(BuildRefused().find("scaling range 0"), std::string::npos);
}

TEST(MakeOutsideName, JoinsTheTextsAndTheNumberAndFitsTheNameField) {
    EXPECT_EQ(OptimisationProblem::MakeOutsideName("Stream", "Temp", "Export gas", 3), "Stream,Temp,Export gas,3");
    EXPECT_EQ(OptimisationProblem::MakeOutsideName("", "", "", -12), ",,,-12");
    // Three full 80-character texts: cut to 79 bytes, never inside a
    // character ("ø" takes bytes 78 and 79 of the first text).
    const std::string first = std::string(78, 'a') + "ø";
    const std::string name = OptimisationProblem::MakeOutsideName(first, std::string(80, 'b'), std::string(80, 'c'), 7);
    EXPECT_EQ(name, std::string(78, 'a'));
    const std::string ascii =
        OptimisationProblem::MakeOutsideName(std::string(70, 'a'), "bbbbbbbbbb", std::string(80, 'c'), 123456);
    EXPECT_EQ(ascii, std::string(70, 'a') + ",bbbbbbbb");
}

} // namespace
} // namespace orv::optimisation
