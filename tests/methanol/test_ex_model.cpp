#include "methanol/ex_model.hpp"

#include "methanol/conventions.hpp"
#include "methanol/plant_defaults.hpp"
#include "methanol/state.hpp"
#include "methanol_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace orv::methanol {
namespace {

class ExModelTest : public test::MethanolTest {};

using test::MakeUnit;

using test::Free;

void Equalise(ExModel& m, const char* name) { m.lists.equalise.Append("full").name = name; }
void Constrain(ExModel& m, const char* name) { m.lists.constraint.Append("full").name = name; }
void Optimise(ExModel& m, const char* name) { m.lists.optimise.Append("full").name = name; }

double EqualiseValue(const ExModel& m, const std::string& name) {
    for (const auto& e : m.lists.equalise)
        if (e.name == name) return e.value;
    ADD_FAILURE() << name;
    return 0.0;
}
double ConstraintValue(const ExModel& m, const std::string& name) {
    for (const auto& e : m.lists.constraint)
        if (e.name == name) return e.value;
    ADD_FAILURE() << name;
    return 0.0;
}

TEST_F(ExModelTest, InitialisationFromModeWordsConstantsAndNamedInputs) {
    {
        const ExModel m = MakeUnit({});
        EXPECT_EQ(m.kind, ExModel::kLoopModel);
        EXPECT_EQ(m.scope, ExModel::kMethanolLoop);
        EXPECT_EQ(slot(m.meoh_param, 1), 2.0);
        EXPECT_EQ(slot(m.input_param, 6), 10.0);  // whatever the sixth constant
        EXPECT_EQ(slot(m.input_param, 7), kMethanolPlantDefaults[6]);
        EXPECT_EQ(m.gas_comp[0], 0.1845);  // built-in data
    }
    EXPECT_EQ(MakeUnit({"ReconModel", "Complete_plant"}).kind, ExModel::kPlantBalances);
    EXPECT_EQ(MakeUnit({"MeohModel", "ReconModel"}).kind, ExModel::kLoopBalances);
    EXPECT_EQ(MakeUnit({"xMeohModel"}).kind, ExModel::kMeohModel);  // by substring
    {
        // Kinds 3 and 4 write no built-in data.
        const ExModel m = MakeUnit({"ReconModel"});
        EXPECT_EQ(m.gas_comp[0], 0.0);
        EXPECT_EQ(m.grid_pos[1], 0.0);
        EXPECT_EQ(slot(m.meoh_param, 23), 130.0);  // the constructor's defaults stay
    }
    {
        const ExModel m = MakeUnit({}, {{"Syngass_mengde", 283.0}, {"Resirk_splitt", 97.869},
                                        {"Kjølevann_temp", 240.0}, {"HPS_temp", 44.0}, {"UA", 4.0}, {"my", 25.0}});
        EXPECT_NEAR(slot(m.input_param, 1), 11968.754, 1e-3);
        EXPECT_EQ(slot(m.input_param, 18), 25.0);
        EXPECT_DOUBLE_EQ(slot(m.input_param, 26), 0.97869);
        EXPECT_DOUBLE_EQ(slot(m.input_param, 23), 513.15);
        EXPECT_DOUBLE_EQ(slot(m.input_param, 24), 317.15);
        EXPECT_EQ(slot(m.input_param, 3), 4e6);
    }
    {
        // Kind 2 keeps the separators in deg C; names with ø and å match.
        const ExModel m = MakeUnit({"MeohModel", "Complete_plant"},
                                   {{"HPS_temp", 44.0}, {"Purge_føde", 15.0}, {"Naturgass_C2", 0.05},
                                    {"Syngass_mengde", 283.0}, {"A2", 0.8}, {"A5_z", 7.3}, {"my", 25.0}});
        EXPECT_EQ(slot(m.meoh_param, 131), 44.0);
        EXPECT_EQ(slot(m.meoh_param, 54), 25.0);
        EXPECT_EQ(slot(m.meoh_param, 28), 15.0);
        EXPECT_EQ(m.gas_comp[7], 0.05);
        EXPECT_EQ(slot(m.meoh_param, 21), 0.0);  // a loop-scope name, passed over
        EXPECT_EQ(m.activity_flag[1], 1);
        EXPECT_EQ(m.activity_flag[2], -1);
        EXPECT_EQ(m.grid_pos[9], 7.3);
    }
    EXPECT_EQ(MakeUnit({"ReconModel"}, {{"Råmetanol_H2O", 0.1}}).crude_loop_water, 0.1);
}

TEST_F(ExModelTest, TheLoopModelRunsWithItsResultsAndBlocks) {
    // The make-up's inerts as nitrogen and argon: the loop model's seventh
    // component is their sum.
    ExModel m = MakeUnit({"LoopModel"}, {{"A2", 0.9}, {"ErrTemp", 1.5}, {"Syngass_N2", 0.003}, {"Syngass_Ar", 0.0007}});
    for (const char* name : {"T1", "T6", "Metanol_mengde", "Temp_12", "Ingen"}) Equalise(m, name);
    for (const char* name : {"Makeup_SN", "Feed_Sum", "Preref_H2"}) Constrain(m, name);
    m.lists.constraint[2].value = -7.0;
    int status = 1;
    m.Calc(&status);
    ASSERT_EQ(status, 0);
    // Points 3 to 5 took the activity of point 2.
    EXPECT_EQ(m.activity_val[2], 0.9);
    EXPECT_EQ(m.activity_val[4], 0.9);

    const ColumnMajor<const double> rows(std::span<const double>(m.model_streams), 12, 11, 12);
    const ColumnMajor<const double> profile(std::span<const double>(m.reactor_profile), 121, 12);
    EXPECT_EQ(EqualiseValue(m, "T1"), 1.5 + profile.at1(2, 3));
    EXPECT_EQ(EqualiseValue(m, "T6"), 1.5 + profile.at1(8, 3));
    EXPECT_NEAR(EqualiseValue(m, "Metanol_mengde"), 32.042 * rows.at1(12, 9) * rows.at1(12, 4) / 1000.0, 1e-12);
    EXPECT_EQ(EqualiseValue(m, "Temp_12"), rows.at1(3, 2));
    EXPECT_EQ(EqualiseValue(m, "Ingen"), 0.0);
    // The make-up is row 1 of the loop model's table.
    EXPECT_NEAR(ConstraintValue(m, "Makeup_SN"),
                (rows.at1(1, 7) - rows.at1(1, 6)) / (rows.at1(1, 6) + rows.at1(1, 5)), 1e-15);
    EXPECT_NEAR(ConstraintValue(m, "Feed_Sum"), 1.0, 1e-12);
    EXPECT_EQ(ConstraintValue(m, "Preref_H2"), -7.0);  // the whole plant's alone
    // The next calculation starts from the reactor inlet (stream 3).
    EXPECT_EQ(m.tear_start[0], rows.at1(3, 4));

    // Thirteen rows: the model's twelve, then the results row.
    const ExModelBlock b = m.GetStreamTable();
    ASSERT_EQ(b.rows, 13);
    EXPECT_EQ(b.values[12], m.model_results[10]);
    EXPECT_EQ(b.flags[12], 0);
    EXPECT_EQ(b.values[11 + 13 * 3], rows.at1(12, 4));  // the crude methanol row is there
    double in = 0, out = 0;
    ASSERT_TRUE(m.GetMassTotals(in, out));
    EXPECT_NEAR(in - out, 0.0, 1e-6 * in);
    // Profile columns 1, 2, 3, 9, 4-8, 11, 10.
    const ExModelBlock p = m.GetProfileTable();
    ASSERT_EQ(p.rows, 10);
    const int order[11] = {1, 2, 3, 9, 4, 5, 6, 7, 8, 11, 10};
    for (int c = 0; c < 11; ++c) EXPECT_EQ(p.values[4 + 10 * static_cast<std::size_t>(c)], profile.at1(5, order[c]));
    take_lines();
}

TEST_F(ExModelTest, AFailedRunWritesNoResultsAndKeepsItsWarmStart) {
    ExModel m = MakeUnit({});
    slot(m.input_param, 32) = 0;  // the loop model's call cap
    Equalise(m, "T1");
    m.lists.equalise[0].value = 42.0;
    const auto start = m.tear_start;
    int status = 0;
    m.Calc(&status);
    EXPECT_EQ(status, -11);
    EXPECT_EQ(m.lists.equalise[0].value, 42.0);
    EXPECT_EQ(m.tear_start, start);
    take_lines();
}

TEST_F(ExModelTest, PositionsThatDoNotIncreaseStopTheRunBeforeTheModel) {
    ExModel m = MakeUnit({"MeohModel"}, {{"Syngass_mengde", 283}, {"Resirk_forhold", 3}, {"UA", 0.75},
                                         {"A5_z", 7.46}});
    Free(m, 3, 7.0);  // "A5_z" moves grid point 10 below point 9 (7.25)
    const auto start = m.tear_start;
    int status = 0;
    m.Calc(&status);
    EXPECT_EQ(status, -23);
    EXPECT_EQ(m.tear_start, start);
    const std::vector<std::string> lines = take_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Meoh"), std::string::npos);
    EXPECT_NE(lines[0].find("7.25 7 "), std::string::npos) << lines[0];
    // Put back, the next run succeeds.
    m.lists.control[3].value = 7.46;
    slot(m.meoh_param, 2) = -1;
    m.Calc(&status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(m.tear_start, start);
    EXPECT_EQ(m.GetStreamTable().rows, 26);
    double in = 0, out = 0;
    ASSERT_TRUE(m.GetMassTotals(in, out));
    EXPECT_NEAR(in - out, 0.0, 1e-6 * in);  // make-up (row 10) = purge + gas + crude
}

TEST_F(ExModelTest, TearEstimatesOfTheMeohModel) {
    // Loop scope: f from the synthesis gas and recycle rates.
    ExModel loop = MakeUnit({"MeohModel"}, {{"Syngass_mengde", 300}, {"Resirk_forhold", 1000.0 / 300.0}});
    slot(loop.meoh_param, 3) = 0;  // stop at once
    int status = 0;
    loop.Calc(&status);
    EXPECT_EQ(status, -11);
    EXPECT_NEAR(loop.meoh_tear_bounds[15] / 1.5, 54981.088, 1e-3);
    // Plant scope: the recycle, four moles per carbon atom of the natural
    // gas and the returned purge, so that the bounds follow the feed; every
    // component may reach what the total may.
    for (const double gas : {62.0, 100.0}) {
        ExModel plant = MakeUnit({"MeohModel", "Complete_plant"}, {{"Resirk_mengde", 1000},
                                                                    {"Naturgass_mengde", gas},
                                                                    {"Naturgass_CO", 0},
                                                                    {"Naturgass_H2", 0},
                                                                    {"Naturgass_CO2", 0.02},
                                                                    {"Naturgass_C1", 0.89},
                                                                    {"Naturgass_C2", 0.09}});
        slot(plant.meoh_param, 3) = 0;
        plant.Calc(&status);
        EXPECT_EQ(status, -11);
        const double carbon = 0.02 + 0.89 + 2 * 0.09;
        const double f = (1000 + 4 * carbon * gas + 12.27) * 1000 / 23.644494;
        EXPECT_NEAR(plant.meoh_tear_bounds[15] / 1.5, f, 1e-6 * f) << gas;
        // Hydrogen at least 0.1 f: with a cool primary reformer and a large
        // recycle the loop holds less than 0.3 f.
        EXPECT_NEAR(plant.meoh_tear_bounds[3], 0.1 * f, 1e-6 * f) << gas;
        for (std::size_t i = 9; i < 16; ++i) EXPECT_NEAR(plant.meoh_tear_bounds[i], 1.5 * f, 1e-6 * f) << i;
        EXPECT_EQ(slot(plant.input_param, 97), 1100.0);
    }
    take_lines();
}

// The continuation's steps toward the inputs asked, over a stand-in model
// that converges up to t = 0.6 and fails beyond (the solver's code 11), or
// meets a limit of the plant (943) beyond 0.8. A continuation whose budget
// of solves ends just after a step that converged short of the inputs ends
// with the failure it met, never 0 (before, such a run ended 0 with the
// last good run's tables, not at the inputs asked).
TEST_F(ExModelTest, TheContinuationEndsOnlyAtTheInputsOrWithAFailure) {
    auto is_limit = [](int code) { return code == 943; };
    struct Case {
        const char* what;
        std::function<int(double)> solve_at;
        int solves;
        int code;
        double reached;
    };
    const Case cases[] = {
        {"converges all the way", [](double) { return 0; }, 24, 0, 1.0},
        // 0.5 converges, 1, 0.75, 0.625 fail, 0.5625 converges: the fifth.
        {"budget ends after a converged step", [](double t) { return t <= 0.6 ? 0 : 11; }, 5, 11, 0.5625},
        {"steps shrink to the smallest", [](double t) { return t <= 0.6 ? 0 : 11; }, 24, 11, 0.59375},
        // The limit beyond 0.8 is the answer; the solver's failures nearer
        // (0.6 to 0.8) do not hide it.
        {"a limit met on the way",
         [](double t) { return t > 0.8 ? 943 : t > 0.6 ? 11 : 0; }, 24, 943, 0.59375},
    };
    for (const Case& c : cases) {
        const ContinuationEnd end = Continue(c.solve_at, is_limit, 15, c.solves, 1.0 / 128.0);
        EXPECT_EQ(end.code, c.code) << c.what;
        EXPECT_DOUBLE_EQ(end.reached, c.reached) << c.what;
    }
}

// Loop measurements that balance by construction: 1000 kmol/h of synthesis
// gas and 3000 of recycle; the crude methanol takes the carbon that the
// purge does not.
ExModel LoopBalanceUnit() {
    ExModel m = MakeUnit({"ReconModel"}, {
                                             {"Syngass_mengde", 1000 * 23.6449 / 1000},
                                             {"Syngass_H2", 0.70},
                                             {"Syngass_CO", 0.20},
                                             {"Syngass_CO2", 0.08},
                                             {"Syngass_C1", 0.015},
                                             {"Syngass_N2", 0.005},
                                             {"Resirk_mengde", 3000 * 23.6449 / 1000},
                                             {"Resirk_H2", 0.80},
                                             {"Resirk_CO", 0.04},
                                             {"Resirk_CO2", 0.03},
                                             {"Resirk_C1", 0.10},
                                             {"Resirk_N2", 0.03},
                                         });
    // Reactor inlet: the flow-weighted mean.
    const std::pair<const char*, double> reactor[] = {{"Reaktor_H2", (700 + 2400) / 4000.0},
                                                      {"Reaktor_CO", (200 + 120) / 4000.0},
                                                      {"Reaktor_CO2", (80 + 90) / 4000.0},
                                                      {"Reaktor_C1", (15 + 300) / 4000.0},
                                                      {"Reaktor_N2", (5 + 90) / 4000.0}};
    for (auto [name, v] : reactor) {
        flowsheet::ControlItem& c = m.lists.control.Append("full");
        c.name = name;
        c.value = v;
    }
    m.Init(kMethanolPlantDefaults);
    return m;
}

TEST_F(ExModelTest, LoopBalancesCloseOnBalancedMeasurementsAndMoveWithAFlow) {
    // Inerts: 5 kmol/h N2 and 15 CH4 in; the purge p with 3 % N2 and 10 %
    // CH4 must carry them: p = 5 / 0.03 and CH4 = 0.1 p, so methane cannot
    // also close; choose the synthesis gas's methane to match: 0.1 p / 1000.
    ExModel m = LoopBalanceUnit();
    const double p = 5.0 / 0.03;
    for (flowsheet::ControlItem& c : m.lists.control)
        if (c.name == "Syngass_C1") c.value = 0.1 * p / 1000.0;
    // C: 200 + 80 + CH4 (not an atom of the loop) = purge C + methanol;
    // then H and O fix methanol and water.
    const double purge_C = p * (0.04 + 0.03), purge_O = p * (0.04 + 0.06), purge_H = p * 1.6;
    const double meoh = 280.0 - purge_C;
    const double water = (200 + 160 - purge_O) - meoh;
    // H: 1400 = purge_H + 4 meoh + 2 water: the synthesis gas's H2 is set to match.
    const double H2 = (purge_H + 4 * meoh + 2 * water) / 2.0 / 1000.0;
    for (flowsheet::ControlItem& c : m.lists.control) {
        if (c.name == "Syngass_H2") c.value = H2;
        if (c.name == "Reaktor_H2") c.value = (H2 * 1000 + 2400) / 4000.0;
        if (c.name == "Reaktor_C1") c.value = (0.1 * p + 300) / 4000.0;
    }
    const double crude = (meoh * 32.042 + water * 18.016) / 1000.0;
    for (auto [name, v] : {std::pair{"Purge_mengde", p * 23.6449 / 1000}, std::pair{"Råmetanol_mengde", crude},
                           std::pair{"Råmetanol_H2O", water * 18.016 / 1000.0 / crude}}) {
        flowsheet::ControlItem& c = m.lists.control.Append("full");
        c.name = name;
        c.value = v;
    }
    m.Init(kMethanolPlantDefaults);
    const char* names[] = {"Masse_H", "Masse_C", "Masse_O", "Masse_C1", "Masse_Inert",
                           "Comp_H2", "Comp_CO", "Comp_CO2", "Comp_C1", "Comp_Inert", "Reaktor_Sum"};
    for (const char* n : names) Constrain(m, n);
    Equalise(m, "Syngass_mengde");
    int status = -1;
    m.Calc(&status);
    ASSERT_EQ(status, 0);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(m.lists.constraint[i].value, 0.0, 1e-9) << names[i];
    const LoopRecord& R0 = m.loop_records[ExModel::kLoopReactor];
    EXPECT_NEAR(ConstraintValue(m, "Reaktor_Sum"), R0.x[0] + R0.x[1] + R0.x[2] + R0.x[3] + R0.x[6], 1e-15);
    EXPECT_NEAR(EqualiseValue(m, "Syngass_mengde"), 23.6449, 1e-12);
    EXPECT_NEAR(R0.n, 4000.0, 1e-9);  // synthesis gas + recycle

    // 10 kmol/h more synthesis gas: the loop's atoms and inerts and the
    // mixer's components rise by what it carries.
    const std::vector<double> before = [&] {
        std::vector<double> v;
        for (const auto& c : m.lists.constraint) v.push_back(c.value);
        return v;
    }();
    for (flowsheet::ControlItem& c : m.lists.control)
        if (c.name == "Syngass_mengde") c.value += 10 * 23.6449 / 1000;
    m.Init(kMethanolPlantDefaults);
    m.Calc(&status);
    const LoopRecord& S = m.loop_records[ExModel::kLoopSyngas];
    const LoopRecord& R = m.loop_records[ExModel::kLoopReactor];
    // The reactor inlet's flow is synthesis gas + recycle: its measured
    // fractions take the extra 10 kmol/h too.
    const double moved[10] = {10 * S.H,
                              10 * S.C,
                              10 * S.O,
                              10 * S.x[3],
                              10 * S.inert,
                              10 * (S.x[0] - R.x[0]),
                              10 * (S.x[1] - R.x[1]),
                              10 * (S.x[2] - R.x[2]),
                              10 * (S.x[3] - R.x[3]),
                              10 * (S.inert - R.inert)};
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(m.lists.constraint[i].value - before[i], moved[i], 1e-9) << names[i];
}

// Plant measurements that balance by construction (kmol/h): natural gas
// 100 (CH4 90, C2H6 5, CO2 3, N2 2), process steam 300, secondary steam 20,
// water out 230, oxygen 50 with 2 % argon, purge feed and purge fuel 40 each
// (H2 0.675, CO and CO2 0.05, CH4 0.15, N2 0.05, Ar 0.025); the synthesis
// gas carries the reformed elements (H2 300, CO 2, CO2 99, CH4 12, N2 4,
// Ar 2) and the crude methanol the rest (MeOH 81 1/3, H2O 83 1/3,
// CO2 11 2/3).
ExModel PlantBalanceUnit(double extra_steam_kmol = 0.0) {
    const double sm3 = 23.6449 / 1000.0, t = 18.016 / 1000.0;
    const double syngas = 419.0;
    const double meoh = 244.0 / 3.0, water = 250.0 / 3.0, co2 = 35.0 / 3.0;
    const double crude = (meoh * 32.042 + water * 18.016 + co2 * 44.01) / 1000.0;
    std::vector<std::pair<std::string, double>> c = {
        {"Naturgass_mengde", 100 * sm3}, {"Naturgass_C1", 0.9}, {"Naturgass_C2", 0.05}, {"Naturgass_CO2", 0.03},
        {"Naturgass_N2", 0.02}, {"Preref_vann", (300 + extra_steam_kmol) * t}, {"Sekref_vann", 20 * t},
        {"Sekref_vann_ut", 230 * t}, {"Sekref_oksygen", 50 * sm3}, {"Sekref_argon", 0.02},
        {"Purge_føde", 40 * sm3}, {"Purge_fyrgass", 40 * sm3}, {"Resirk_Mengde", 1000 * sm3},
        {"Syngass_mengde", syngas * sm3}, {"Råmetanol_mengde", crude},
        {"Råmetanol_H2O", water * 18.016 / 1000.0 / crude}, {"Råmetanol_CO2", co2 * 44.01 / 1000.0 / crude}};
    const std::pair<const char*, double> purge[] = {{"H2", 0.675}, {"CO", 0.05}, {"CO2", 0.05},
                                                    {"C1", 0.15},  {"N2", 0.05}, {"Ar", 0.025}};
    const std::pair<const char*, double> gas[] = {{"H2", 300}, {"CO", 2}, {"CO2", 99}, {"C1", 12}, {"N2", 4}, {"Ar", 2}};
    for (int k = 0; k < 6; ++k) {
        c.emplace_back(std::string("Resirk_") + purge[k].first, purge[k].second);
        c.emplace_back(std::string("Syngass_") + gas[k].first, gas[k].second / syngas);
        // The reactor inlet: the flow-weighted mean of synthesis gas and recycle.
        c.emplace_back(std::string("Reaktor_") + gas[k].first, (gas[k].second + 1000 * purge[k].second) / 1419.0);
    }
    return MakeUnit({"ReconModel", "Complete_plant"}, c);
}

TEST_F(ExModelTest, PlantBalancesCloseOnBalancedMeasurementsAndMoveWithAFlow) {
    const char* names[] = {"Plant_H",    "Plant_C",    "Plant_O",    "Plant_N",    "Plant_A",    "Reformer_H",
                           "Reformer_C", "Reformer_O", "Reformer_N", "Reformer_A", "Loop_H",     "Loop_C",
                           "Loop_O",     "Loop_N",     "Loop_A",     "Loop_C1",    "Reaktor_H2", "Reaktor_CO",
                           "Reaktor_CO2", "Reaktor_C1", "Reaktor_N2", "Reaktor_Ar"};
    std::vector<double> balanced;
    for (double extra : {0.0, 10.0}) {
        ExModel m = PlantBalanceUnit(extra);
        for (const char* n : names) Constrain(m, n);
        Optimise(m, "PlantMassDiff");
        int status = -1;
        m.Calc(&status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(m.plant_records[ExModel::kPurgeFuel].x, m.plant_records[ExModel::kPurgeFeed].x);
        EXPECT_EQ(m.plant_records[ExModel::kRecycle].x, m.plant_records[ExModel::kPurgeFeed].x);
        if (extra == 0.0) {
            for (std::size_t i = 0; i < std::size(names); ++i)
                EXPECT_NEAR(m.lists.constraint[static_cast<int>(i)].value, 0.0, 1e-9) << names[i];
            EXPECT_NEAR(m.lists.optimise[0].value, 0.0, 1e-9);
            for (const auto& item : m.lists.constraint) balanced.push_back(item.value);
            continue;
        }
        // 10 kmol/h more process steam: 20.16 kg/h of H and 160 kg/h of O
        // more in the plant and reformer differences, nothing else.
        for (std::size_t i = 0; i < std::size(names); ++i) {
            const std::string n = names[i];
            const double moved = (n == "Plant_H" || n == "Reformer_H") ? 10 * 2 * 1.008 / 1000.0
                                 : (n == "Plant_O" || n == "Reformer_O") ? 10 * 16.0 / 1000.0
                                                                          : 0.0;
            EXPECT_NEAR(m.lists.constraint[static_cast<int>(i)].value - balanced[i], moved, 1e-9) << n;
        }
    }
}

TEST_F(ExModelTest, BalanceKindsExportEmptyBlocks) {
    ExModel m = PlantBalanceUnit();
    int status = -1;
    m.Calc(&status);
    EXPECT_EQ(m.GetStreamTable().rows, 0);
    EXPECT_EQ(m.GetProfileTable().rows, 0);
    double in = -1, out = -1;
    EXPECT_FALSE(m.GetMassTotals(in, out));
    EXPECT_EQ(in, -1.0);
}

} // namespace
} // namespace orv::methanol
