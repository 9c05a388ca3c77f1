// The result tables: constraint rows and the G table with its no-bound
// cells, free-variable rows in model units with their elasticity and names,
// the objective-term table beyond the client's room, names cut on export,
// the column-by-column layout of the getters and the history ring.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "evaluation_fixture.hpp"
#include "flowsheet/units/cooler.hpp"
#include "flowsheet/units/unit_codes.hpp"

namespace orv::optimisation::testing {
namespace {

using ResultTables = EvaluationFixture;

// Statement numbers are single precision, widened.
double F(float v) { return static_cast<double>(v); }

std::string Text(const NameCell& cell) { return std::string(cell.data()); }

// Every kind of flow constraint on streams written into the table: the
// values the evaluation finds, the rows in the report's units, and the G
// table with -9999 and 9999 where a bound is none.
TEST_F(ResultTables, ConstraintRowsAndTheGTable) {
    Configure({"SetFlowConstraint(Eksport_gass,UNBOUND,120)", "SetFlowTemperatureConstraint(Olje,UNBOUND,50)",
               "SetFlowPressureConstraint(Olje,20,60)", "SetFlowTwoPressureConstraint(A,B)",
               "SetFlowTwoTemperatureConstraint(A,B,5)", "SetFlowComponentConstraint(Olje,0.1,0.4)",
               "SetFlowGCVConstraint(Eksport_gass,38,UNBOUND)"});
    SetStream("Eksport_gass", kMethane, 100.0);
    SetStream("Olje", kPropane, 50.0, 30.0, 320.15, fs::kLiquid);
    SetStream("A", kMethane, 1.0, 40.0, 300.0);
    SetStream("B", kMethane, 1.0, 35.0, 310.0);
    ASSERT_EQ(problem_->m, 7);
    FlowUnit(problem_->constraints[5].value).component_fraction = 0.25;
    FlowUnit(problem_->constraints[6].value).heating_value = 40.0;

    ASSERT_EQ(Evaluate().status, 0);
    const double g[] = {100.0, 320.15, 30.0, 35.0 - 40.0, 310.0 - 300.0, 0.25, 40.0};
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(problem_->g[static_cast<std::size_t>(k)], g[k], 1e-12) << k;

    MakeTables();
    const struct {
        std::string name;
        const char* attribute;
        double lower, value, upper;  // as the G table holds them
    } rows[] = {
        {"FlowEksport gass        ", "flow", -9999.0, 100.0, 120.0},
        {"FlowOlje                ", "temp", -9999.0, 47.0, 50.0},
        {"FlowOlje                ", "trykk", 20.0, 30.0, 60.0},
        // Two streams: the second's value less the first's, at least 0 bar
        // or the given 5 K, as the solver and the history see it.
        {"A         < B         ", "trykk", 0.0, -5.0, 9999.0},
        {"A         < B         ", "temp", 5.0, 10.0, 9999.0},
        // The fraction in percent, its bounds as given.
        {"FlowOlje                ", "kompforhold", F(0.1f), 25.0, F(0.4f)},
        {"Eksport gass", "GCV", 38.0, 40.0, 9999.0},
    };
    std::vector<NameCell> names(300);
    std::vector<double> values(400);
    int count = 0;
    problem_->GetConstraints(count, names, values);
    ASSERT_EQ(count, 7);
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        const std::size_t i = static_cast<std::size_t>(k);
        EXPECT_EQ(Text(names[i]), rows[k].name);
        EXPECT_EQ(Text(names[7 + i]), rows[k].attribute);
        EXPECT_NEAR(values[i], rows[k].lower, 1e-9);
        EXPECT_NEAR(values[7 + i], rows[k].value, 1e-9);
        EXPECT_NEAR(values[14 + i], rows[k].upper, 1e-9);
    }
    // The rows keep whether a bound exists, for the report's "-".
    EXPECT_EQ(problem_->constraint_rows[0].has_lower, 0);
    EXPECT_EQ(problem_->constraint_rows[0].has_upper, 1);
    EXPECT_EQ(problem_->constraint_rows[3].has_lower, 1);
    EXPECT_EQ(problem_->constraint_rows[3].has_upper, 0);

    // An equality (an outside unit's EQUAL) holds its value on both sides.
    problem_->g_lower[0] = kEqualityMark;
    MakeTables();
    problem_->GetConstraints(count, names, values);
    EXPECT_EQ(values[0], 120.0);
    EXPECT_EQ(values[14], 120.0);
}

// A row name longer than a cell is cut to 79 bytes on export, never inside a
// character; the row itself keeps the whole name.
TEST_F(ResultTables, LongNamesAreCutOnExport) {
    const std::string first(40, 'a');
    const std::string second = std::string(36, 'b') + "øcc";  // "ø" in bytes 78 and 79 of the row name
    Configure({"SetFlowTwoPressureConstraint(" + first + "," + second + ")"});
    SetStream(first, kMethane, 1.0, 40.0);
    SetStream(second, kMethane, 1.0, 35.0);
    Evaluate();
    MakeTables();
    EXPECT_EQ(problem_->constraint_rows[0].name, first + "< " + second);

    std::vector<NameCell> names(300);
    std::vector<double> values(400);
    int count = 0;
    problem_->GetConstraints(count, names, values);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(Text(names[0]), first + "< " + std::string(36, 'b'));
}

// A free cooler temperature (K inside) and a free splitter fraction: model
// units with the temperature in degrees C, attribute words, unit names, and
// the elasticity df / f x (x + offset).
TEST_F(ResultTables, FreeVariableRowsInModelUnits) {
    const std::vector<std::string> statements = {
        "SetCooler(K1,S1,S2)",       "SetCoolerControl(30)",           "SetCoolerFree(TEMPERATURE,20,40,10)",
        "SetSplitter(SP_1,S2,A,B)", "SetSplitterControl(ALFA,0.75)", "SetSplitterFree(0.5,1,0.25)"};
    Configure(statements);
    ASSERT_EQ(problem_->n, 2);
    Evaluate();
    MakeTables();

    std::vector<NameCell> names(300);
    std::vector<double> values(400);
    int count = 0;
    problem_->GetFreeVariables(count, names, values);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(Text(names[0]), "K1");
    EXPECT_EQ(Text(names[1]), "SP_1");
    EXPECT_EQ(Text(names[2]), "temp");
    EXPECT_EQ(Text(names[3]), "splitt");
    const double expected[] = {20.0, 0.5, 30.0, 0.75, 40.0, 1.0,
                               // Without an objective (f = 0) no elasticity.
                               0.0, 0.0};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(values[i], expected[i], 1e-9) << i;

    // At a moved point, with derivatives.
    problem_->x[0] = 300.15 / 283.15;
    problem_->f = 4.0;
    problem_->df[0] = 2.0;
    problem_->df[1] = -1.0;
    MakeTables();
    const FreeVariableRow& cooler = problem_->free_rows[0];
    EXPECT_NEAR(cooler.value, 27.0, 1e-9);
    EXPECT_DOUBLE_EQ(cooler.elasticity, 2.0 / 4.0 * (300.15 / 283.15));
    EXPECT_DOUBLE_EQ(problem_->free_rows[1].elasticity, -1.0 / 4.0 * (0.75 / 0.25));

    // A HYSYS start-up run shows its INIT variables instead.
    InitVariable& init = problem_->AddInitVariable(Sheet(), UnitIndex("K1"));
    init.value = {[](fs::UnitEntry& e, int) -> double* { return e.cooler ? &e.cooler->set_temperature : nullptr; },
                  UnitIndex("K1"), 0};
    problem_->init_flag = 1;
    MakeTables();
    ASSERT_EQ(problem_->free_row_count, 1);
    const FreeVariableRow& row = problem_->free_rows[0];
    EXPECT_EQ(row.name, "K1");
    EXPECT_EQ(row.attribute, " ");
    EXPECT_NEAR(row.value, 303.15, 1e-9);
    EXPECT_EQ(row.lower, 0.0);
    EXPECT_EQ(row.upper, 0.0);
}

// Names come from the units, except under the outside-model mode, which
// keeps the names Build gave and shows the raw objective in one summary row.
TEST_F(ResultTables, OutsideModelModeKeepsNamesAndTheRawObjective) {
    for (const bool external : {false, true}) {
        SCOPED_TRACE(external);
        std::vector<std::string> statements = {"SetCooler(K1,S1,S2)", "SetCoolerControl(30)",
                                               "SetCoolerFree(TEMPERATURE,20,40,10)",
                                               "SetFlowPressureConstraint(S2,20,60)", "SetFlowOptimise(S2,MAX,2)"};
        if (external) statements.push_back("SetModelMode(EXTERNAL)");
        Configure(statements);
        SetStream("S2", kMethane, 100.0);
        problem_->variables[0].name = "Kjøler ut";
        problem_->constraints[0].name = "Trykk_S2";
        Evaluate();
        MakeTables();
        EXPECT_EQ(problem_->free_rows[0].name, external ? "Kjøler ut" : "K1");
        EXPECT_EQ(problem_->constraint_rows[0].name, external ? "Trykk S2" : "FlowS2                  ");
        if (external) {
            ASSERT_EQ(problem_->summary_row_count, 1);
            EXPECT_EQ(problem_->summary_rows[0].name, "Objekt funksjon");
            EXPECT_EQ(problem_->summary_rows[0].unit, "");
            EXPECT_EQ(problem_->summary_rows[0].value, -200.0);
        } else {
            ASSERT_EQ(problem_->summary_row_count, 7);
            const char* units[] = {"kNOK/d", "kNOK/d", "kNOK/d", "ton/h", "MSm3/d", "MW", "MSm3/d"};
            const char* rows[] = {"Objekt funksjon", "Produkt", "CO2 avgift", "Oljestrøm",
                                  "Gasstrøm",        "Effekt",  "Fyrgass"};
            for (std::size_t i = 0; i < 7; ++i) {
                EXPECT_EQ(problem_->summary_rows[i].name, rows[i]);
                EXPECT_EQ(problem_->summary_rows[i].unit, units[i]);
            }
        }
    }
}

// A train's variables are named after the train and their role.
TEST_F(ResultTables, TrainVariablesAreNamedByTheirRole) {
    Configure({});
    const int train = Sheet().UnitCount();
    Sheet().AddUnit("T1", fs::unit_type::kReCompTrain);
    for (const int code : {fs::free_code::kTemperature, fs::free_code::kSpeed, fs::free_code::kPressure,
                           fs::free_code::kRecycle}) {
        problem_->AddVariable(Sheet(), train, code);
    }
    MakeTables();
    const char* names[] = {"T1_cooler_temp", "T1_turtall", "T1_trykk", "T1_recycle"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(problem_->free_rows[i].name, names[i]);
    // Made again, the names do not grow.
    MakeTables();
    EXPECT_EQ(problem_->free_rows[0].name, "T1_cooler_temp");
}

// All terms Build accepts have rows; the client's table has room for the
// objective and 74 terms, and nothing is written beyond it.
TEST_F(ResultTables, ObjectiveTermsBeyondTheClientsRoomAreCutOnExport) {
    std::vector<std::string> statements(80, "SetFlowOptimise(S1,MAX,1)");
    Configure(statements);
    SetStream("S1", kMethane, 1.0);
    Evaluate();
    MakeTables();
    ASSERT_EQ(problem_->term_row_count, 80);

    // The client's tables: 150 names, 204 values; one guard cell behind each.
    std::vector<NameCell> names(151);
    std::vector<double> values(205, -1.0);
    NameCell guard{};
    guard[0] = 'G';
    names[150] = guard;
    int count = 0;
    {
        test::CaptureStdout out;
        problem_->GetObjectiveTerms(count, std::span<NameCell>(names).first(150), std::span<double>(values).first(204));
        EXPECT_NE(out.text().find("75 of its 81 rows"), std::string::npos) << out.text();
    }
    ASSERT_EQ(count, 75);
    EXPECT_EQ(Text(names[0]), "Objekt funksjon");
    EXPECT_DOUBLE_EQ(values[0], -80.0 * 24.0 / 1000.0);
    EXPECT_EQ(Text(names[1]), problem_->terms[0].name);
    EXPECT_EQ(Text(names[74]), problem_->terms[73].name);
    for (std::size_t i = 75; i < 150; ++i) EXPECT_EQ(Text(names[i]), " ") << i;
    EXPECT_EQ(names[150], guard);
    EXPECT_EQ(values[204], -1.0);

    // With room for them all, every term is exported.
    std::vector<NameCell> all_names(200);
    std::vector<double> all_values(100);
    problem_->GetObjectiveTerms(count, all_names, all_values);
    EXPECT_EQ(count, 81);
    EXPECT_EQ(Text(all_names[80]), problem_->terms[79].name);
}

// F and E tables, column by column with the row count as column length.
TEST_F(ResultTables, SummaryAndEstimationTablesColumnByColumn) {
    Configure({});
    problem_->summary_rows[0] = {"Objekt funksjon", "kNOK/d", -1.5};
    problem_->summary_rows[1] = {"Produkt", "kNOK/d", 2.5};
    problem_->summary_row_count = 2;
    problem_->estimation_rows[0] = {"E1", 11.0, 10.0, 1.0};
    problem_->estimation_rows[1] = {"E2", 21.0, 20.0, 0.5};
    problem_->estimation_rows[2] = {"E3", 31.0, 30.0, 2.0};
    problem_->estimation_row_count = 3;

    std::vector<NameCell> names(750);
    std::vector<double> values(1000);
    int count = 0;
    problem_->GetObjectiveSummary(count, names, values);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(Text(names[0]), "Objekt funksjon");
    EXPECT_EQ(Text(names[1]), "Produkt");
    EXPECT_EQ(Text(names[2]), "kNOK/d");
    EXPECT_EQ(values[0], -1.5);
    EXPECT_EQ(values[1], 2.5);

    problem_->GetEstimates(count, names, values);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(Text(names[2]), "E3");
    const double expected[] = {11.0, 21.0, 31.0, 10.0, 20.0, 30.0, 1.0, 0.5, 2.0};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(values[i], expected[i]) << i;
}

// The history: at most the ring's capacity of rows, in storage order, column
// by column; never more than the storage or the caller's table holds.
TEST_F(ResultTables, HistoryRowsInStorageOrder) {
    Configure({});
    for (std::size_t i = 0; i < problem_->history.size(); ++i) problem_->history[i] = static_cast<double>(i);
    const struct {
        int written, length, capacity;
        std::size_t table;
        int rows;
    } cases[] = {
        {2, 3, 6666, 20000, 2},
        {7000, 3, 6666, 20000, 6666},   // the ring has wrapped
        {9000, 3, 9000, 20000, 6666},   // a capacity beyond the storage
        {20, 3, 6666, 30, 10},          // a small table of the caller
        {5, 0, 0, 20000, 0},            // no layout
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        problem_->history_rows_written = c.written;
        problem_->history_row_length = c.length;
        problem_->history_row_capacity = c.capacity;
        std::vector<double> values(c.table, -1.0);
        int rows = -1, columns = -1;
        test::CaptureStdout out;
        problem_->GetHistory(rows, columns, values);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(columns, c.rows > 0 ? c.length : 0);
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < columns; ++j) {
                ASSERT_EQ(values[static_cast<std::size_t>(i + j * rows)], static_cast<double>(i * c.length + j))
                    << i << "," << j;
            }
        }
    }
}

} // namespace
} // namespace orv::optimisation::testing
