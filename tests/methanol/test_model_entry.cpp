#include "methanol/model_entry.hpp"

#include "methanol/component_data.hpp"
#include "methanol/state.hpp"
#include "methanol/unit_operations.hpp"
#include "methanol_fixture.hpp"
#include "plant_case.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace orv::methanol {
namespace {

using test::PlantCase;

class ModelEntry : public test::MethanolTest {};

const std::vector<std::string> kMenuLines = {
    " Gyldige verdier for input_param(1) er:", " 1 - Simulering av hele metanol anlegget",
    " 2 - Simulering av metanol loopen",       " 3 - Simulering av metanol reaktor",
    " 4 - Simulering av pre reformer",         " 5 - Simulering av primær reformer",
    " 6 - Simulering av sekundær reformer",    " 7 - Simulering av høytrykk separator",
    " 8 - Simulering av lavtrykk separator",
};

TEST_F(ModelEntry, KindsThatRunNothingSayWhyAndChangeNothing) {
    struct Case {
        double slot1;
        std::vector<std::string> lines;
    };
    auto invalid = [](const std::string& kind) {
        std::vector<std::string> lines = {"", "", " Ikke gyldig valg av simuleringsmodell " + kind};
        lines.insert(lines.end(), kMenuLines.begin(), kMenuLines.end());
        return lines;
    };
    const std::vector<std::string> not_built = {" Ikke implementert enno !!!"};
    const Case cases[] = {
        {0.5, invalid(" 0")}, {9.0, invalid(" 9")}, {-3.7, invalid("-3")}, {1e12, invalid("**")},
        {4.0, not_built},     {7.0, not_built},     {8.9, not_built},
    };
    for (const Case& k : cases) {
        PlantCase c(62.0);
        slot(c.param, 1) = k.slot1;
        const PlantCase before = c;
        const EquilibriumStores stores = state().equilibrium;
        c.error_flag = 5;
        c.run();
        EXPECT_EQ(take_lines(), k.lines) << k.slot1;
        EXPECT_EQ(c.error_flag, 0) << k.slot1;
        EXPECT_EQ(c.param, before.param) << k.slot1;
        EXPECT_EQ(c.streams, before.streams) << k.slot1;
        EXPECT_EQ(c.profile, before.profile) << k.slot1;
        EXPECT_EQ(c.results, before.results) << k.slot1;
        EXPECT_EQ(c.tear_start, before.tear_start) << k.slot1;
        EXPECT_EQ(state().equilibrium.primary, stores.primary) << k.slot1;
    }
}

TEST_F(ModelEntry, KindIsTheSlotTruncated) {
    PlantCase c(62.0);
    c.make_loop();
    slot(c.param, 1) = 2.9;
    c.run();
    EXPECT_EQ(c.error_flag, 0);
    EXPECT_NE(c.at(12, 4), -1.0);  // the loop's rows
    EXPECT_EQ(c.at(1, 4), -1.0);   // not the whole plant's
}

// Element flows C, H, O of row r (kmol/h).
std::array<double, 3> atoms(const PlantCase& c, int r) {
    auto f = [&](int j) { return c.flow(r, j); };
    return {f(kCO) + f(kCO2) + f(kMeOH) + f(kCH4), 2 * f(kH2) + 2 * f(kH2O) + 4 * f(kMeOH) + 4 * f(kCH4),
            f(kCO) + 2 * f(kCO2) + f(kH2O) + f(kMeOH)};
}

struct SingleUnit {
    double kind;
    double reactor;  // slot 41
    std::vector<double> feed;
    int inlet, outlet, P_slot, T_slot;
};

const SingleUnit kUnits[] = {
    {5, 1, {0.0, 0.01, 0.02, 0.70, 0.0, 0.27, 0.0}, 4, 5, 82, 81},
    {6, 1, {0.05, 0.06, 0.35, 0.36, 0.0, 0.16, 0.02}, 7, 8, 92, 91},
    {3, 2, {0.05, 0.05, 0.68, 0.005, 0.005, 0.21, 0.0}, 12, 13, 63, 62},
};

TEST_F(ModelEntry, SingleUnitsWriteTheirRowsFromAFeedAt0C) {
    for (const SingleUnit& u : kUnits) {
        PlantCase c(1.0);  // slot 21 = 1 thousand m3/h
        slot(c.param, 1) = u.kind;
        slot(c.param, 41) = u.reactor;
        slot(c.param, 25) = 0.003;  // oxygen for the secondary reformer, thousand m3/h
        std::copy(u.feed.begin(), u.feed.end(), c.gas.begin());
        c.run();
        ASSERT_EQ(c.error_flag, 0) << "kind " << u.kind;
        EXPECT_NEAR(c.at(u.inlet, 4), 44.615667, 1e-6) << "kind " << u.kind;  // 1000 / (0.0820562 x 273.15)
        for (int j = 1; j <= 7; ++j) EXPECT_EQ(c.at(u.inlet, 4 + j), u.feed[static_cast<std::size_t>(j - 1)]);
        EXPECT_EQ(c.at(u.outlet, 1), slot(c.param, u.P_slot));
        EXPECT_EQ(c.at(u.outlet, 2), slot(c.param, u.T_slot));
        for (int col : {1, 2, 3}) EXPECT_EQ(c.at(u.inlet, col), -1.0) << "kind " << u.kind;
        EXPECT_EQ(c.at(u.outlet, 3), -1.0);
        // Reforming and methanol synthesis conserve C, H and O (the
        // secondary reformer adds the oxygen's).
        if (u.kind != 6) {
            const auto in = atoms(c, u.inlet), out = atoms(c, u.outlet);
            for (int e = 0; e < 3; ++e) EXPECT_NEAR(out[e], in[e], 1e-9 * in[e]) << "kind " << u.kind;
        }
        // Only the unit's two rows.
        for (int r = 1; r <= 25; ++r)
            if (r != u.inlet && r != u.outlet) {
                EXPECT_EQ(c.at(r, 4), -1.0) << "kind " << u.kind << " row " << r;
            }
        take_lines();
    }
}

TEST_F(ModelEntry, AFailingUnitKeepsItsRowsAndStartsFromItsOwnStartRow) {
    struct Failure {
        const SingleUnit& unit;
        int limit_slot;
        int code;
    };
    const Failure failures[] = {{kUnits[0], 84, 201}, {kUnits[1], 94, 301}, {kUnits[2], 65, 611}};
    for (const Failure& f : failures) {
        state().reset();
        PlantCase c(1.0);
        slot(c.param, 1) = f.unit.kind;
        slot(c.param, 41) = f.unit.reactor;
        slot(c.param, f.limit_slot) = 0;
        std::copy(f.unit.feed.begin(), f.unit.feed.end(), c.gas.begin());
        // Distinct start rows, so that each store shows where it came from.
        for (int r = 1; r <= 4; ++r)
            for (int j = 1; j <= 7; ++j) c.reactor_start[static_cast<std::size_t>(r - 1 + 4 * (j - 1))] = 10 * r + j;
        c.run();
        EXPECT_EQ(c.error_flag, f.code);
        EXPECT_EQ(c.streams, std::vector<double>(25 * 11, -1.0)) << f.code;
        // The failed solve leaves its store as loaded; the others untouched.
        const EquilibriumStores& s = state().equilibrium;
        const std::array<double, 5> none{};
        EXPECT_EQ(s.prereformer, none);
        EXPECT_EQ(s.primary, (f.code == 201 ? std::array<double, 5>{21, 22, 23, 24, 26} : none));
        EXPECT_EQ(s.secondary, (f.code == 301 ? std::array<double, 5>{31, 32, 33, 34, 36} : none));
        EXPECT_EQ(s.methanol, (f.code == 611 ? std::array<double, 5>{41, 42, 43, 44, 45} : none));
        take_lines();
    }
}

TEST_F(ModelEntry, TheTubularReactorAloneWritesItsOwnRows) {
    PlantCase c(1000.0);
    slot(c.param, 1) = 3;
    slot(c.param, 22) = 498.15;  // inlet temperature, K
    c.gas.assign(kBuiltInGasComp.begin(), kBuiltInGasComp.end());
    PlantCase direct = c;
    c.run();
    ASSERT_EQ(c.error_flag, 0);
    // The same start for the wall-temperature solve.
    state().heat_f.T_w = 0.0;
    int error_flag = 0;
    METANOLREAKTOR(direct.param, direct.gas, direct.apos, direct.aval, direct.grid, direct.profile, direct.streams,
                   direct.results, error_flag);
    EXPECT_EQ(c.streams, direct.streams);
    EXPECT_EQ(c.profile, direct.profile);
    EXPECT_NE(c.at(13, 4), -1.0);
}

TEST_F(ModelEntry, TheWholePlantStartsEveryReactorFromItsRow) {
    PlantCase c(62.0);
    for (int r = 1; r <= 4; ++r)
        for (int j = 1; j <= 7; ++j)
            c.reactor_start[static_cast<std::size_t>(r - 1 + 4 * (j - 1))] = kBuiltInReactorStart[r - 1][j - 1];
    // A wrong row 4 would not matter to the plant's tubular reactor; give
    // the stores sentinels and see all four replaced.
    state().equilibrium.methanol = {-1, -1, -1, -1, -1};
    slot(c.param, 3) = 0;  // stop after the first pass
    c.run();
    EXPECT_EQ(c.error_flag, 11);
    EXPECT_EQ(state().equilibrium.methanol, (std::array<double, 5>{0.015, 0.05, 0.63, 0.015, 0.06}));
}

} // namespace
} // namespace orv::methanol
