// The optimisation problem built from configured flowsheets: solver
// variables with their scales and bounds, lock links, constraints and
// objective terms; the model values written back by ApplyVariables and
// EqualiseLinked; the entries left out or refused.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "configuration/configuration_lines.hpp"
#include "configuration/load.hpp"
#include "configuration/parser.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/process_model.hpp"
#include "flowsheet/units/column.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/cooler.hpp"
#include "flowsheet/units/expander.hpp"
#include "flowsheet/units/feed.hpp"
#include "flowsheet/units/flow_unit.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "flowsheet/units/separator.hpp"
#include "flowsheet/units/splitter.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "flowsheet/units/valve.hpp"
#include "optimisation/problem.hpp"
#include "support/capture_stdout.hpp"
#include "support/temp_dir.hpp"

#include "problem_fixture.hpp"

namespace orv::optimisation {
namespace {

using namespace problem_testing;

// The example plant's optimisation: a free cooler temperature and a free
// splitter fraction, three flow constraints and two objective terms.
const std::vector<std::string> kExample = {
    "SetFeed(Brønn,S1)",
    "SetFeedFlowControl(WEIGHT,100)",
    "SetCooler(K1,S1,S2)",
    "SetCoolerControl(30)",
    "SetCoolerFree(TEMPERATURE,20,40,10)",
    "SetSeparator(V1,S2,Gass,Olje,Vann)",
    "SetSeparatorControl(45)",
    "SetSplitter(SP1,Gass,Eksport,Fakkel)",
    "SetSplitterControl(ALFA,0.95)",
    "SetSplitterFree(0.5,1,0.1)",
    "SetValve(VE,Eksport,Eksport_lav)",
    "SetValveControl(40)",
    "SetFlowConstraint(Eksport,UNBOUND,120)",
    "SetFlowPressureConstraint(Eksport_lav,40,60)",
    "SetFlowTemperatureConstraint(Olje,UNBOUND,50)",
    "SetProductOptimise(Olje,OIL,2.5)",
    "SetFlowOptimise(Fakkel,MIN,10)",
    "SetOptimalIteration(7,3,0.001)",
};

TEST_F(Problem, ExampleBuildsItsVariablesConstraintsAndTerms) {
    Load(kExample);
    EXPECT_EQ(Build(), "");

    // Free variables: name, code and attribute word, scale 1 / typical,
    // bounds and start in solver units. The cooler's numbers are in K.
    ASSERT_EQ(problem_->n, 2);
    const SolverVariable& cooler = problem_->variables[0];
    EXPECT_EQ(cooler.name, "K1");
    EXPECT_EQ(cooler.code, 1);
    EXPECT_STREQ(FreeVariableAttribute(cooler.code), "temp");
    EXPECT_DOUBLE_EQ(cooler.scale, 1.0 / 283.15);
    EXPECT_DOUBLE_EQ(cooler.lower, 293.15 / 283.15);
    EXPECT_DOUBLE_EQ(cooler.upper, 313.15 / 283.15);
    EXPECT_DOUBLE_EQ(cooler.x0, 303.15 / 283.15);
    EXPECT_EQ(cooler.offset, 0.0);
    EXPECT_EQ(cooler.increment, 0.01);

    const SolverVariable& split = problem_->variables[1];
    EXPECT_EQ(split.name, "SP1");
    EXPECT_EQ(split.code, 12);
    EXPECT_STREQ(FreeVariableAttribute(split.code), "splitt");
    EXPECT_DOUBLE_EQ(split.scale, 1.0 / F(0.1f));
    EXPECT_DOUBLE_EQ(split.lower, F(0.5f) / F(0.1f));
    EXPECT_DOUBLE_EQ(split.upper, 1.0 / F(0.1f));
    EXPECT_DOUBLE_EQ(split.x0, F(0.95f) / F(0.1f));
    // Build leaves the solver at the configured start.
    EXPECT_EQ(problem_->x[0], cooler.x0);
    EXPECT_EQ(problem_->x[1], split.x0);

    // Constraints in unit order, with the unit names.
    ASSERT_EQ(problem_->m, 3);
    struct Row {
        std::string name;
        int code;
        const char* attribute;
        int stream;
        double lower, upper;
    };
    const Row rows[] = {
        {orv::CFormat("Flow%-20s", "Eksport"), 18, "flow", Stream("Eksport"), configuration::kUnboundLower, 120.0},
        {orv::CFormat("Flow%-20s", "Eksport_lav"), 2, "trykk", Stream("Eksport_lav"), 40.0, 60.0},
        {orv::CFormat("Flow%-20s", "Olje"), 1, "temp", Stream("Olje"), configuration::kUnboundLower + 273.15,
         50.0 + 273.15},
    };
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const ConstraintEntry& c = problem_->constraints[static_cast<std::size_t>(k)];
        const Row& row = rows[k];
        EXPECT_EQ(c.name, row.name);
        EXPECT_EQ(c.code, row.code);
        EXPECT_STREQ(ConstraintAttribute(c.code), row.attribute);
        EXPECT_EQ(c.stream, row.stream);
        EXPECT_EQ(c.table, &model_.stream_table());
        EXPECT_EQ(c.active, 1);
        EXPECT_DOUBLE_EQ(problem_->g_lower[static_cast<std::size_t>(k)], row.lower);
        EXPECT_DOUBLE_EQ(problem_->g_upper[static_cast<std::size_t>(k)], row.upper);
    }
    EXPECT_TRUE(IsNoLowerBound(problem_->g_lower[0]));
    EXPECT_TRUE(IsNoLowerBound(problem_->g_lower[2]));

    // Objective terms: the oil product reads its flow's gas volume; the
    // priced flow reads its stream only.
    ASSERT_EQ(problem_->term_count, 2);
    const ObjectiveTerm& oil = problem_->terms[0];
    EXPECT_EQ(oil.name, "Flow8    ");
    EXPECT_EQ(oil.code, 20);
    EXPECT_EQ(oil.stream, Stream("Olje"));
    EXPECT_DOUBLE_EQ(oil.price, 2.5);
    Unit("Flow8    ").flow->standard_volume_flow = 1234.5;
    EXPECT_EQ(Resolve(Sheet(), oil.value), 1234.5);
    const ObjectiveTerm& flare = problem_->terms[1];
    EXPECT_EQ(flare.name, "Flow9    ");
    EXPECT_EQ(flare.code, 1001);
    EXPECT_EQ(flare.stream, Stream("Fakkel"));
    EXPECT_DOUBLE_EQ(flare.price, 10.0);
    EXPECT_FALSE(flare.value.IsSet());
    EXPECT_EQ(problem_->lock_count, 0);
    EXPECT_EQ(problem_->power_count, 0);
    EXPECT_EQ(problem_->fuel_count, 0);

    // The run settings the solvers read.
    EXPECT_EQ(problem_->pass_limit, 7);
    EXPECT_EQ(problem_->optimal_second, 3);
    EXPECT_DOUBLE_EQ(problem_->accuracy, F(0.001f));
    EXPECT_EQ(problem_->relative_change_tolerance, 1e-10);
}

TEST_F(Problem, ApplyVariablesWritesTheModelValuesOfTheSolverPoint) {
    Load(kExample);
    Build();
    // Right after Build the model keeps its configured values.
    problem_->ApplyVariables(model_);
    EXPECT_DOUBLE_EQ(Unit("K1").cooler->set_temperature, 303.15);
    EXPECT_DOUBLE_EQ(Unit("SP1").splitter->fraction, F(0.95f));

    problem_->x[0] = 1.1;
    problem_->x[1] = 7.0;
    problem_->ApplyVariables(model_);
    EXPECT_DOUBLE_EQ(Unit("K1").cooler->set_temperature, 1.1 * 283.15);
    EXPECT_DOUBLE_EQ(Unit("SP1").splitter->fraction, 7.0 * F(0.1f));
}

// The example plant (examples/plant.cfg) made an optimisation: its cooler's
// outlet temperature and its splitter's fraction free, the export gas, the
// recycle pressure and the condensate temperature constrained, the export
// gas sold and the condensate priced.
TEST_F(Problem, ExamplePlantBuildsItsOptimisation) {
    std::vector<std::string> lines;
    std::ifstream in(std::filesystem::path(ORV_TEST_DATA_DIR) / ".." / ".." / "examples" / "plant.cfg");
    ASSERT_TRUE(in);
    for (std::string line; std::getline(in, line);) {
        // The roles stand above MarkPostCalc(), where their units are
        // calculated.
        if (line == "MarkPostCalc()") {
            for (const char* role : {"SetFlowConstraint(Export-gas,UNBOUND,90)",
                                     "SetFlowPressureConstraint(Recycle,25,35)",
                                     "SetFlowTemperatureConstraint(Condensate,UNBOUND,60)",
                                     "SetProductOptimise(Export-gas,GAS,1.2)", "SetFlowOptimise(Condensate,MAX,3)"}) {
                lines.push_back(role);
            }
        }
        lines.push_back(line);
        if (line == "SetCoolerControl(35)") lines.push_back("SetCoolerFree(TEMPERATURE,20,50,10)");
        if (line == "SetSplitterControl(ALFA,0.8)") lines.push_back("SetSplitterFree(0.5,0.95,0.1)");
    }
    Load(lines);
    EXPECT_EQ(Build(), "");

    ASSERT_EQ(problem_->n, 2);
    const struct {
        const char* name;
        const char* attribute;
        double scale, lower, upper, start;  // bounds and start in model units
    } variables[] = {
        {"After-cooler", "temp", 1.0 / 283.15, 293.15, 323.15, 308.15},
        {"Gas-splitter", "splitt", 1.0 / F(0.1f), F(0.5f), F(0.95f), F(0.8f)},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const SolverVariable& v = problem_->variables[static_cast<std::size_t>(i)];
        EXPECT_EQ(v.name, variables[i].name);
        EXPECT_STREQ(FreeVariableAttribute(v.code), variables[i].attribute);
        EXPECT_DOUBLE_EQ(v.scale, variables[i].scale);
        EXPECT_DOUBLE_EQ((v.lower + v.offset) / v.scale, variables[i].lower);
        EXPECT_DOUBLE_EQ((v.upper + v.offset) / v.scale, variables[i].upper);
        EXPECT_DOUBLE_EQ((problem_->x[static_cast<std::size_t>(i)] + v.offset) / v.scale, variables[i].start);
    }

    ASSERT_EQ(problem_->m, 3);
    const struct {
        std::string name;
        const char* attribute;
        const char* stream;
    } constraints[] = {
        {orv::CFormat("Flow%-20s", "Export-gas"), "flow", "Export-gas"},
        {orv::CFormat("Flow%-20s", "Recycle"), "trykk", "Recycle"},
        {orv::CFormat("Flow%-20s", "Condensate"), "temp", "Condensate"},
    };
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const ConstraintEntry& c = problem_->constraints[static_cast<std::size_t>(k)];
        EXPECT_EQ(c.name, constraints[k].name);
        EXPECT_STREQ(ConstraintAttribute(c.code), constraints[k].attribute);
        EXPECT_EQ(c.stream, Stream(constraints[k].stream));
    }
    EXPECT_TRUE(IsNoLowerBound(problem_->g_lower[0]));
    EXPECT_DOUBLE_EQ(problem_->g_upper[2], 60.0 + 273.15);

    ASSERT_EQ(problem_->term_count, 2);
    EXPECT_EQ(problem_->terms[0].code, 21);
    EXPECT_EQ(problem_->terms[0].stream, Stream("Export-gas"));
    EXPECT_EQ(problem_->terms[1].code, 1002);
    EXPECT_EQ(problem_->terms[1].stream, Stream("Condensate"));

    // The solver's point reaches the units.
    problem_->x[0] = 300.0 / 283.15;
    problem_->x[1] = 9.0;
    problem_->ApplyVariables(model_);
    EXPECT_DOUBLE_EQ(Unit("After-cooler").cooler->set_temperature, 300.0);
    EXPECT_DOUBLE_EQ(Unit("Gas-splitter").splitter->fraction, 9.0 * F(0.1f));
}

// The free-variable kinds of the other units, and bounds given as numbers
// beyond the no-bound mark: scaled by 1 / 100 they would become finite
// bounds, so they stay as given.
TEST_F(Problem, FreeUnitValuesAndBoundsBeyondTheMarkStayUnbounded) {
    Load({"SetFeed(F1,S1)", "SetFeedFlowControl(MOL,80)", "SetFeedFree(-1.77e15,1e16,100)",
          "SetValve(V1,S1,S2)", "SetValveControl(30)", "SetValveFree(PRESSURE,20,40,10)",
          "SetSeparator(D1,S2,G,O,W)", "SetSeparatorControl(12)", "SetSeparatorFree(PRESSURE,5,15,2)",
          "SetSplitter(SP,G,A,B)", "SetSplitterControl(FLOW,30)", "SetSplitterFree(10,50,20)",
          "SetValve(V2,A,A2)", "SetValveDeltaControl(5)", "SetValveFree(DELTAPRESSURE,1,20,4)",
          "SetExpander(E1,A2,A3)", "SetExpanderControl(8)", "SetExpanderFree(PRESSURE,4,10,2)",
          "SetSimpleCompressor(C1,A3,A4)", "SetSimpleCompressorControl(90)",
          "SetSimpleCompressorFree(PRESSURE,60,120,30)"});
    EXPECT_EQ(Build(), "");
    ASSERT_EQ(problem_->n, 7);
    struct Expected {
        const char* name;
        int code;
        double scale, lower, upper, x0;
    };
    const Expected expected[] = {
        {"F1", 5, 0.01, F(-1.77e15f), F(1e16f), 0.8},
        {"V1", 2, 0.1, 2.0, 4.0, 3.0},
        {"D1", 2, 0.5, 2.5, 7.5, 6.0},
        {"SP", 18, 0.05, 0.5, 2.5, 1.5},
        {"V2", 91, 0.25, 0.25, 5.0, 1.25},
        {"E1", 2, 0.5, 2.0, 5.0, 4.0},
        {"C1", 2, 1.0 / 30.0, 2.0, 4.0, 3.0},
    };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const SolverVariable& v = problem_->variables[static_cast<std::size_t>(i)];
        EXPECT_EQ(v.name, expected[i].name);
        EXPECT_EQ(v.code, expected[i].code);
        EXPECT_DOUBLE_EQ(v.scale, expected[i].scale);
        EXPECT_DOUBLE_EQ(v.lower, expected[i].lower);
        EXPECT_DOUBLE_EQ(v.upper, expected[i].upper);
        EXPECT_DOUBLE_EQ(v.x0, expected[i].x0);
    }
    EXPECT_TRUE(IsNoLowerBound(problem_->variables[0].lower));
    EXPECT_TRUE(IsNoUpperBound(problem_->variables[0].upper));

    // The feed's flow moves in its own unit (kmol/h).
    problem_->x[0] = 1.2;
    problem_->x[2] = 5.0;
    problem_->x[4] = 3.0;
    problem_->x[5] = 3.0;
    problem_->x[6] = 3.5;
    problem_->ApplyVariables(model_);
    EXPECT_DOUBLE_EQ(Unit("F1").feed->flow, 120.0);
    EXPECT_EQ(Unit("F1").feed->flow_basis, fs::flow_basis::kMol);
    EXPECT_DOUBLE_EQ(Unit("D1").separator->set_pressure, 10.0);
    EXPECT_DOUBLE_EQ(Unit("V2").valve->pressure_drop, 12.0);
    EXPECT_DOUBLE_EQ(Unit("E1").expander->P_set, 6.0);
    EXPECT_DOUBLE_EQ(Unit("C1").simple_compressor->P_set, 105.0);
}

// Every constraint kind of the flow unit: read from a stream of the process
// model's table, or through the flow unit's result.
TEST_F(Problem, FlowConstraintsByKind) {
    Load({"SetFlowConstraint(A,10,20)", "SetFlowTemperatureConstraint(A,-10,UNBOUND)",
          "SetFlowPressureConstraint(A,1,2)", "SetFlowTwoTemperatureConstraint(A,B,5)",
          "SetFlowTwoPressureConstraint(A,B)", "SetFlowGCVConstraint(A,38,42)", "SetFlowTVPConstraint(A,0.5,0.9)",
          "SetFlowComponentConstraint(A,0.01,0.02)", "SetFlowComponent(3)"});
    Build();
    ASSERT_EQ(problem_->m, 8);
    const int a = Stream("A"), b = Stream("B");
    struct Expected {
        int code;
        int stream, second;
        double lower, upper;
    };
    const Expected expected[] = {
        {18, a, 0, 10.0, 20.0},
        {1, a, 0, -10.0 + 273.15, configuration::kUnboundUpper + 273.15},
        {2, a, 0, 1.0, 2.0},
        {110, a, b, 5.0, kNoBound},
        {11, a, b, 0.0, kNoBound},
        {8, kValueThroughPointer, 0, 38.0, 42.0},
        {9, kValueThroughPointer, 0, F(0.5f), F(0.9f)},
        {13, kValueThroughPointer, 0, F(0.01f), F(0.02f)},
    };
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const ConstraintEntry& c = problem_->constraints[static_cast<std::size_t>(k)];
        EXPECT_EQ(c.code, expected[k].code);
        EXPECT_EQ(c.stream, expected[k].stream);
        EXPECT_EQ(c.second_stream, expected[k].second);
        EXPECT_DOUBLE_EQ(problem_->g_lower[static_cast<std::size_t>(k)], expected[k].lower);
        EXPECT_DOUBLE_EQ(problem_->g_upper[static_cast<std::size_t>(k)], expected[k].upper);
        EXPECT_EQ(c.table, c.stream >= 0 ? &model_.stream_table() : nullptr);
        EXPECT_EQ(c.value.IsSet(), c.stream == kValueThroughPointer);
    }
    EXPECT_TRUE(IsNoUpperBound(problem_->g_upper[1]));
    EXPECT_TRUE(IsNoUpperBound(problem_->g_upper[3]));

    // The results read through the value are the flow units' own.
    fs::Flow& gcv = *Sheet().Unit(5).flow;
    fs::Flow& tvp = *Sheet().Unit(6).flow;
    fs::Flow& fraction = *Sheet().Unit(7).flow;
    gcv.heating_value = 40.5;
    tvp.vapour_pressure = 1.0;
    tvp.true_vapour_pressure = 0.7;
    fraction.component_fraction = 0.015;
    EXPECT_EQ(Resolve(Sheet(), problem_->constraints[5].value), 40.5);
    EXPECT_EQ(Resolve(Sheet(), problem_->constraints[6].value), 0.7);
    EXPECT_EQ(Resolve(Sheet(), problem_->constraints[7].value), 0.015);
}

TEST_F(Problem, ObjectiveFuelAndEstimationTerms) {
    Load({"SetFlowOptimise(A,MAX,1.5)", "SetFlowOptimise(B,MIN,2)", "SetProductOptimise(C,GAS,0.5)",
          "SetFuelMinimise(D,3)", "SetFlowEqualise(MOL,E,250,0.5)"});
    Build();
    ASSERT_EQ(problem_->term_count, 4);
    struct Expected {
        const char* name;
        int code;
        const char* stream;
        double price;
        bool value;
    };
    const Expected expected[] = {
        {"Flow0    ", 1002, "A", 1.5, false},
        {"Flow1    ", 1001, "B", 2.0, false},
        {"Flow2    ", 21, "C", 0.5, true},
        {"Flow4    ", 1003, "E", 0.5, true},
    };
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        const ObjectiveTerm& term = problem_->terms[static_cast<std::size_t>(t)];
        EXPECT_EQ(term.name, expected[t].name);
        EXPECT_EQ(term.code, expected[t].code);
        EXPECT_EQ(term.stream, Stream(expected[t].stream));
        EXPECT_DOUBLE_EQ(term.price, expected[t].price);
        EXPECT_EQ(term.value.IsSet(), expected[t].value);
    }
    // The estimation term reads its reference through its value, on its basis.
    EXPECT_EQ(problem_->terms[3].basis, fs::flow_basis::kMol);
    EXPECT_DOUBLE_EQ(Resolve(Sheet(), problem_->terms[3].value), 250.0);

    ASSERT_EQ(problem_->fuel_count, 1);
    EXPECT_EQ(problem_->fuel_terms[0].stream, Stream("D"));
    EXPECT_DOUBLE_EQ(problem_->fuel_terms[0].price, 3.0);
    Sheet().Unit(3).flow->heating_value = 39.0;
    EXPECT_EQ(Resolve(Sheet(), problem_->fuel_terms[0].heating_value), 39.0);
}

// Valves locked to the group named after the first valve, which also names
// itself: the group takes the first valve's outlet pressure. A group whose
// name no member carries has no master and is left alone.
TEST_F(Problem, LockGroupsTakeTheirMastersValue) {
    Load({"SetValve(V1,S1,S2)", "SetValveControl(30)", "SetValveLock(PRESSURE,V1)",
          "SetValve(V2,S3,S4)", "SetValveControl(20)", "SetValveLock(PRESSURE,V1)",
          "SetSeparator(D1,S2,G,O,W)", "SetSeparatorLock(PRESSURE,V1)",
          "SetExpander(E1,S9,S10)", "SetExpanderControl(5)", "SetExpanderLock(PRESSURE,V1)",
          "SetValve(V3,S5,S6)", "SetValveControl(10)", "SetValveLock(PRESSURE,Gruppe)",
          "SetValve(V4,S7,S8)", "SetValveControl(15)", "SetValveLock(PRESSURE,Gruppe)"});
    Build();
    ASSERT_EQ(problem_->lock_count, 6);
    EXPECT_EQ(problem_->links[2].name, "V1");
    EXPECT_EQ(problem_->links[2].unit, 2);

    problem_->EqualiseLinked(model_);
    EXPECT_DOUBLE_EQ(Unit("V1").valve->outlet_pressure, 30.0);
    EXPECT_DOUBLE_EQ(Unit("V2").valve->outlet_pressure, 30.0);
    EXPECT_DOUBLE_EQ(Unit("D1").separator->set_pressure, 30.0);
    EXPECT_DOUBLE_EQ(Unit("E1").expander->P_set, 30.0);
    EXPECT_DOUBLE_EQ(Unit("V3").valve->outlet_pressure, 10.0);
    EXPECT_DOUBLE_EQ(Unit("V4").valve->outlet_pressure, 15.0);
}

// A free master moved by the solver carries its group along.
TEST_F(Problem, ApplyVariablesEqualisesAfterWriting) {
    Load({"SetValve(V1,S1,S2)", "SetValveControl(30)", "SetValveFree(PRESSURE,20,40,10)",
          "SetValveLock(PRESSURE,V1)", "SetValve(V2,S3,S4)", "SetValveControl(20)", "SetValveLock(PRESSURE,V1)"});
    Build();
    problem_->x[0] = 3.5;
    problem_->ApplyVariables(model_);
    EXPECT_DOUBLE_EQ(Unit("V1").valve->outlet_pressure, 35.0);
    EXPECT_DOUBLE_EQ(Unit("V2").valve->outlet_pressure, 35.0);
}

TEST_F(Problem, AConfigurationWithoutRolesBuildsEmptyTables) {
    Load({"SetValve(V1,S1,S2)", "SetValveControl(30)"});
    EXPECT_EQ(Build(), "");
    EXPECT_EQ(problem_->n, 0);
    EXPECT_EQ(problem_->lock_count, 0);
    EXPECT_EQ(problem_->m, 0);
    EXPECT_EQ(problem_->term_count, 0);
    problem_->ApplyVariables(model_);
    EXPECT_DOUBLE_EQ(Unit("V1").valve->outlet_pressure, 30.0);
}

// A second configuration with fewer entries leaves nothing of the first
// behind its counts.
TEST_F(Problem, BuildClearsWhatTheNewConfigurationDoesNotWrite) {
    Load(kExample);
    Build();
    problem_->df[1] = 4.0;
    problem_->derivatives_available = 1;
    Load({"SetValve(V1,S1,S2)", "SetValveControl(30)", "SetValveFree(PRESSURE,20,40,10)"});
    Build();
    ASSERT_EQ(problem_->n, 1);
    const SolverVariable& old = problem_->variables[1];
    EXPECT_EQ(old.name, "");
    EXPECT_EQ(old.scale, 1.0);
    EXPECT_EQ(old.lower, 0.0);
    EXPECT_EQ(old.increment, 0.01);
    EXPECT_FALSE(old.target.IsSet());
    EXPECT_EQ(problem_->x[1], 0.0);
    EXPECT_EQ(problem_->m, 0);
    EXPECT_EQ(problem_->constraints[0].name, "");
    EXPECT_EQ(problem_->g_upper[0], 0.0);
    EXPECT_EQ(problem_->term_count, 0);
    EXPECT_FALSE(problem_->terms[0].value.IsSet());
    EXPECT_EQ(problem_->df[1], 0.0);
    EXPECT_EQ(problem_->derivatives_available, 0);
}

// Role codes that give the solver nothing to act on are left out, each with
// a warning naming the unit.
TEST_F(Problem, CodesWithoutAModelValueAreLeftOutWithAWarning) {
    const struct {
        std::vector<std::string> lines;
        const char* unit;
    } cases[] = {
        // A later Control statement to VOL: the volume flow has no bounds.
        {{"SetSplitter(SP,A,B,C)", "SetSplitterControl(FLOW,30)", "SetSplitterFree(10,50,20)",
          "SetSplitterControl(VOL,30)"},
         "SP"},
        // A later Control statement changed what the splitter reads.
        {{"SetSplitter(SP,A,B,C)", "SetSplitterControl(ALFA,0.3)", "SetSplitterFree(0.1,0.9,0.5)",
          "SetSplitterControl(FLOW,30)"},
         "SP"},
        // A feed without a flow statement never reads its flow.
        {{"SetFeed(F1,S1)", "SetFeedFree(1,20,10)"}, "F1"},
        // A free outlet pressure on a valve controlled by its drop.
        {{"SetValve(V1,S1,S2)", "SetValveDeltaControl(5)", "SetValveFree(PRESSURE,20,40,10)"}, "V1"},
        // A free pressure on a separator without a set pressure.
        {{"SetSeparator(D1,S2,G,O,W)", "SetSeparatorFree(PRESSURE,5,15,2)"}, "D1"},
        // The compressor on curves keeps the codes of its roles, no values.
        {{"SetCompressor(C1,A,B)", "SetCompSpeedFree(8000,10000,1000)"}, "C1"},
        {{"SetCompressor(C1,A,B)", "SetCompressorMode(COMPLETE)", "SetCompRecycleConstraint(0,50)",
          "SetCompSpeedLock(C1)"},
         "C1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        Load(c.lines);
        const std::string printed = Build();
        EXPECT_EQ(problem_->n + problem_->lock_count + problem_->m, 0);
        EXPECT_NE(printed.find("Warning"), std::string::npos) << printed;
        EXPECT_NE(printed.find(std::string("unit ") + c.unit + " "), std::string::npos) << printed;
    }
}

TEST_F(Problem, TypicalValuesThatCannotScaleAreRefused) {
    for (const char* typical : {"0", "-2"}) {
        SCOPED_TRACE(typical);
        Load({"SetSplitter(SP,A,B,C)", "SetSplitterControl(ALFA,0.3)",
              std::string("SetSplitterFree(0.1,0.9,") + typical + ")"});
        EXPECT_NE(BuildRefused().find("typical value"), std::string::npos);
    }
}

TEST_F(Problem, FeedFreeOnAnotherBasisThanItsFlowIsRefused) {
    Load({"SetFeed(F1,S1)", "SetFeedFlowControl(WEIGHT,80)", "SetFeedFree(1,100,10)", "SetFeedFlowControl(MOL,80)"});
    EXPECT_NE(BuildRefused().find("F1"), std::string::npos);
}

// The 101st entry of a table fails the set-up with the table's message.
TEST_F(Problem, TheHundredAndFirstEntryOfATableIsRefused) {
    // The lines of one unit `count` times, "%" standing for the unit's number.
    const auto repeat = [](int count, const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            for (std::string line : lines) {
                const auto at = line.find('%');
                if (at != std::string::npos) line.replace(at, 1, std::to_string(i));
                out.push_back(line);
            }
        }
        return out;
    };
    const struct {
        std::vector<std::string> unit;
        std::string_view message;
    } cases[] = {
        {{"SetSplitter(SP%,A,B,C)", "SetSplitterControl(ALFA,0.3)", "SetSplitterFree(0.1,0.9,0.5)"},
         kTooManyFreeVariables},
        {{"SetValve(V%,S1,S2)", "SetValveLock(PRESSURE,V0)"}, kTooManyLockVariables},
        {{"SetFlowConstraint(A,1,2)"}, kTooManyConstraints},
        {{"SetFlowOptimise(A,MAX,1)"}, kTooManyOptimisationVariables},
        {{"SetFuelMinimise(A,1)"}, kTooManyFuelVariables},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Load(repeat(100, c.unit));
        Build();
        Load(repeat(101, c.unit));
        EXPECT_EQ(BuildRefused(), std::string(c.message));
    }
}

// Outside-model kinds add their entries through their registered kind;
// until one is registered, a unit of such a kind fails the set-up.
double g_outside_values[3] = {0.0, 0.0, 0.0};

void OutsideEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    const ModelValue::Locate locate = [](fs::UnitEntry&, int item) -> double* {
        return item >= 0 && item < 3 ? &g_outside_values[item] : nullptr;
    };
    SolverVariable& v = p.AddVariable(*model.flowsheet(), u, 25);
    v.scale = 2.0;
    v.offset = 5.0;
    v.target = ModelValue{locate, u, 1};
    v.x0 = v.scale * g_outside_values[1] - v.offset;
    v.increment = g_outside_values[2];
    ObjectiveTerm& t = p.AddTerm(*model.flowsheet(), u, 1003, kTooManyEqualiseVariables);
    t.stream = kValueThroughPointer;
    t.value = ModelValue{locate, u, 0};
    t.reference = g_outside_values[0];
}

class OutsideKind : public Problem {
protected:
    void SetUp() override {
        previous_ = RegisterKindEntries(fs::unit_type::kExModel, &OutsideEntries);
        Load({});
        Sheet().AddUnit("EX", fs::unit_type::kExModel);
    }
    void TearDown() override { RegisterKindEntries(fs::unit_type::kExModel, previous_); }
    KindEntries previous_ = nullptr;
};

TEST_F(OutsideKind, ApplyVariablesWritesValuePlusOffsetOverScale) {
    g_outside_values[0] = 100.0;  // reference
    g_outside_values[1] = 4.0;    // model value
    g_outside_values[2] = 0.01;   // increment
    Build();
    ASSERT_EQ(problem_->n, 1);
    EXPECT_DOUBLE_EQ(problem_->x[0], 3.0);
    problem_->x[0] = 7.0;
    problem_->ApplyVariables(model_);
    EXPECT_DOUBLE_EQ(g_outside_values[1], 6.0);
}

TEST_F(OutsideKind, ZeroIncrementOrReferenceIsRefused) {
    const struct {
        double reference, increment;
        const char* word;
    } cases[] = {{100.0, 0.0, "increment"}, {100.0, -0.01, "increment"}, {0.0, 0.01, "reference"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        g_outside_values[0] = c.reference;
        g_outside_values[1] = 4.0;
        g_outside_values[2] = c.increment;
        EXPECT_NE(BuildRefused().find(c.word), std::string::npos);
    }
}

TEST_F(Problem, KindsWhoseEntriesAreNotBuiltFailTheSetUp) {
    Load({});
    // A train entry, a column or a methanol plant unit without its object is
    // refused.
    Sheet().AddUnit("T1", fs::unit_type::kReCompTrain).free_code = 4;
    EXPECT_NE(BuildRefused().find("T1"), std::string::npos);
    Load({});
    Sheet().AddUnit("T1", fs::unit_type::kReCompTrain);
    Build();
    Sheet().AddUnit("K1", fs::unit_type::kColumn);
    EXPECT_NE(BuildRefused().find("K1"), std::string::npos);
    Load({});
    Sheet().AddUnit("EX", fs::unit_type::kExModel);
    EXPECT_NE(BuildRefused().find("EX"), std::string::npos);
}

// A column's roles sit in the units of its own flowsheet: a free cooler
// temperature inside it is a variable in K (scale 1, the cooler's bounds),
// a flow constraint inside it a constraint on its own stream table, both
// with the column's unit index; a column whose inside holds neither adds
// nothing, whatever the column's own statements stored.
TEST_F(Problem, ColumnsAddTheRolesOfTheirInside) {
    orv::test::ScopedTempDir dir;
    const struct {
        const char* file;
        int variables, constraints;
    } cases[] = {
        {"SetCooler(C,1,3)\nSetCoolerControl(30)\nSetShortCut(S,2,4)\nSetFlowPressureConstraint(3,1,9)\n", 0, 0},
        {"SetCooler(C,1,3)\nSetCoolerControl(30)\nSetCoolerFree(TEMPERATURE,20,40)\nSetShortCut(S,2,4)\n", 1, 0},
        {"SetShortCut(S,1,3)\nSetShortCut(T,2,4)\nSetFlowConstraint(3,0,10)\n", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::ofstream("Kolonne.data") << c.file;
        Load({"SetFeed(Well,In)", "SetColumn(K1,A,B,C,D)", "SetColumnHeaterFree(100,140)",
              "SetColumnConstraint(FLOW)"});
        Build();
        ASSERT_EQ(problem_->n, c.variables);
        ASSERT_EQ(problem_->m, c.constraints);
        EXPECT_EQ(problem_->term_count, 0);
        fs::Column& column = *Unit("K1").column;
        if (c.variables == 1) {
            const SolverVariable& v = problem_->variables[0];
            EXPECT_EQ(v.code, 1);
            EXPECT_EQ(v.unit, 1);
            EXPECT_EQ(v.scale, 1.0);
            EXPECT_NEAR(v.lower, F(20.0f) + 273.15, 1e-9);
            EXPECT_NEAR(v.upper, F(40.0f) + 273.15, 1e-9);
            EXPECT_NEAR(problem_->x[0], F(30.0f) + 273.15, 1e-9);
            // The solver's point reaches the cooler inside.
            problem_->x[0] = 310.0;
            problem_->ApplyVariables(model_);
            fs::Flowsheet& inside = column.sub_flowsheet->Units();
            EXPECT_EQ(inside.Unit(inside.FindUnit("C")).cooler->set_temperature, 310.0);
        }
        if (c.constraints == 1) {
            const ConstraintEntry& k = problem_->constraints[0];
            EXPECT_EQ(k.code, 18);
            EXPECT_EQ(k.unit, 1);
            EXPECT_EQ(k.stream, 3);
            EXPECT_EQ(k.table, &column.own);
            EXPECT_EQ(problem_->g_lower[0], 0.0);
            EXPECT_EQ(problem_->g_upper[0], 10.0);
        }
    }
}

// A recycle-compressor train: its four free variables in the order cooler
// temperature, speed, pressure, recycle; its constraints in the order
// pressure, temperature, power, recycle, surge; its power term and its
// speed lock.
TEST_F(Problem, TrainRows) {
    Load({"SetCompressorMode(COMPLETE)", "SetRecycleCompressor(T1,In,Gas,Liq,Wat)",
          "SetReCompSpeedControl(9000)", "SetReCompPressureControl(40)", "SetReCompRecycleControl(10)",
          "SetReCompCoolerControl(30)", "SetReCompRecycleFree(0,50,10)", "SetReCompPressureFree(30,50,40)",
          "SetReCompSpeedFree(7000,10000,9000)", "SetReCompCoolerFree(20,40,30)",
          "SetReCompSurgeConstraint(60000,62000)", "SetReCompRecycleConstrain(UNBOUND,60)",
          "SetReCompPowerConstrain(0,5000)", "SetReCompTemperatureConstrain(UNBOUND,150)",
          "SetReCompPressureConstrain(35,45)", "SetReCompPowerMinimise(0.5)", "SetReCompSpeedLock(T1)"});
    Build();
    ASSERT_EQ(problem_->n, 4);
    const int codes[4] = {1, 4, 2, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(problem_->variables[i].code, codes[i]) << i;
        EXPECT_EQ(problem_->variables[i].unit, 0);
    }
    // Scaled by the inverse of the typical value: x0 = value / typical.
    EXPECT_NEAR(problem_->x[0], (F(30.0f) + 273.15) / (F(30.0f) + 273.15), 1e-12);
    EXPECT_NEAR(problem_->x[1], 1.0, 1e-12);
    EXPECT_NEAR(problem_->x[2], 1.0, 1e-12);
    EXPECT_NEAR(problem_->x[3], F(10.0f) / 100.0 / (F(10.0f) / 100.0), 1e-12);
    ASSERT_EQ(problem_->m, 5);
    const int constraint_codes[5] = {2, 1, 6, 3, 10};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(problem_->constraints[i].code, constraint_codes[i]) << i;
    EXPECT_EQ(problem_->g_lower[0], 35.0);
    EXPECT_EQ(problem_->g_upper[0], 45.0);
    EXPECT_EQ(problem_->constraints[2].stream, kUnitPower);
    EXPECT_EQ(problem_->g_lower[3], configuration::kUnboundLower);
    EXPECT_EQ(problem_->g_lower[4], 0.0);
    EXPECT_EQ(problem_->g_upper[4], kNoBound);
    ASSERT_EQ(problem_->power_count, 1);
    EXPECT_EQ(problem_->power_terms[0].price, 0.5);
    ASSERT_EQ(problem_->lock_count, 1);
    EXPECT_EQ(problem_->links[0].name, "T1");
    // The variables reach the train.
    problem_->x[1] = 8000.0 / 9000.0;
    problem_->ApplyVariables(model_);
    EXPECT_NEAR(Unit("T1").recomp_train->speed, 8000.0, 1e-9);
}

// The tables point into one flowsheet: after a new load the problem must be
// built again before it writes into the model.
TEST_F(Problem, ApplyVariablesRefusesAFlowsheetItWasNotBuiltOn) {
    Load(kExample);
    Build();
    Load(kExample);
    test::CaptureStdout out;
    EXPECT_THROW(problem_->ApplyVariables(model_), orv::FatalError);
    model_.ReleaseFlowsheet();
    EXPECT_THROW(problem_->ApplyVariables(model_), orv::FatalError);
    EXPECT_THROW(problem_->Build(model_), orv::FatalError);
}

} // namespace
} // namespace orv::optimisation
