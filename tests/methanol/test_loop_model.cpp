#include "methanol/loop_model.hpp"

#include "methanol/conventions.hpp"
#include "methanol/plant_defaults.hpp"
#include "methanol/state.hpp"
#include "methanol_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace orv::methanol {
namespace {

// The methanol unit's loop-model data: the driver's 33 constants with 5
// activity and 10 grid points, the K-value factors, and the built-in
// make-up gas, activity profile, grid, reactor-inlet start and tear bounds.
struct LoopCase {
    std::vector<double> param = std::vector<double>(200, 0.0);
    std::vector<double> gas = {0.1845, 0.0897, 0.7014, 0.0, 0.0, 0.0207, 0.0037};
    std::vector<double> apos = {0.0, 0.8, 3.0, 5.0, 7.25};
    std::vector<double> aval = {1.0, 1.0, 1.0, 1.0, 1.0};
    std::vector<double> grid = {0.0, 0.25, 0.37, 1.6, 2.95, 4.3, 5.65, 7.0, 7.25, 7.46};
    std::vector<double> tear_start = {50000, 225, 0.05, 0.05, 0.68, 0.005, 0.005, 0.21, 0};
    std::vector<double> tear_bounds = {373.15, 25, 25, 340, 2.5, 2.5, 105, 500,
                                       573.15, 150000, 150000, 150000, 150000, 150000, 150000, 150000};
    std::vector<double> profile = std::vector<double>(121 * 12, -1.0);
    std::vector<double> streams = std::vector<double>(25 * 11, -1.0);
    int error_flag = -1;

    LoopCase() {
        for (int k = 1; k <= 33; ++k) slot(param, k) = kMethanolPlantDefaults[static_cast<std::size_t>(k - 1)];
        slot(param, 5) = 5;
        slot(param, 6) = 10;
        const double kfact[7] = {0.9, 0.7, 0.65, 0.9, 0.73, 0.55, 0.5};
        for (int j = 0; j < 7; ++j) slot(param, 151 + j) = kfact[j];
    }

    void run() { LOOP(param, gas, apos, aval, grid, tear_start, tear_bounds, profile, streams, error_flag); }

    // Stream row r (1..12) of the table with leading dimension 12.
    double at(int r, int c) const { return streams[static_cast<std::size_t>(r - 1 + 12 * (c - 1))]; }
    double flow(int r, int j) const { return at(r, 4) * at(r, 4 + j); }
};

class LoopModel : public test::MethanolTest {};

std::array<double, 3> atoms(const LoopCase& c, int r) {
    const double C = c.flow(r, 1) + c.flow(r, 2) + c.flow(r, 5) + c.flow(r, 6);
    const double H = 2 * c.flow(r, 3) + 2 * c.flow(r, 4) + 4 * c.flow(r, 5) + 4 * c.flow(r, 6);
    const double O = c.flow(r, 1) + 2 * c.flow(r, 2) + c.flow(r, 4) + c.flow(r, 5);
    return {C, H, O};
}

TEST_F(LoopModel, ConvergesAndBalances) {
    LoopCase c;
    c.run();
    ASSERT_EQ(c.error_flag, 0);
    // The tear residuals at the converged X.
    for (double f : state().loop.F) EXPECT_LE(std::abs(f), slot(c.param, 31));

    // Every unit balances per component: mixer 1 + 10 = 2, split 6 = 8 + 9,
    // high-pressure flash 5 = 6 + 7, low-pressure flash 7 = 11 + 12.
    for (int j = 1; j <= 7; ++j) {
        const double scale = c.at(2, 4);
        EXPECT_NEAR(c.flow(1, j) + c.flow(10, j), c.flow(2, j), 1e-12 * scale) << j;
        EXPECT_NEAR(c.flow(8, j) + c.flow(9, j), c.flow(6, j), 1e-12 * scale) << j;
        EXPECT_NEAR(c.flow(6, j) + c.flow(7, j), c.flow(5, j), 1e-12 * scale) << j;
        EXPECT_NEAR(c.flow(11, j) + c.flow(12, j), c.flow(7, j), 1e-12 * scale) << j;
    }
    // The loop as a whole: make-up = purge + low-pressure gas + crude in
    // atoms, and in the inert CH4 and Ar. The recycle closes only to the
    // solver's EPS (1e-6 kmol/h on each tear flow) and the reactor conserves
    // atoms to rounding, so 1e-6 relative of the make-up holds.
    const auto in = atoms(c, 1);
    const auto p = atoms(c, 9), g = atoms(c, 11), l = atoms(c, 12);
    for (int e = 0; e < 3; ++e) EXPECT_NEAR(p[e] + g[e] + l[e], in[e], 1e-6 * in[e]) << "element " << e;
    for (int j : {6, 7})
        EXPECT_NEAR(c.flow(9, j) + c.flow(11, j) + c.flow(12, j), c.flow(1, j), 1e-6 * c.at(1, 4)) << j;
    // Column 3 is never written; the profile has the grid's ten rows.
    for (int r = 1; r <= 12; ++r) EXPECT_EQ(c.at(r, 3), -1.0);
    EXPECT_EQ(c.profile[9], 7.46);
    EXPECT_EQ(c.profile[10], -1.0);
    EXPECT_GT(c.at(12, 9), 0.6);  // the crude is mostly methanol

    // The same run with the cap one below the call that converged: the cap
    // is tested first, so the convergence reported on that call is not
    // taken.
    LoopCase capped;
    slot(capped.param, 32) = state().loop.NCALL - 1;
    capped.run();
    EXPECT_EQ(capped.error_flag, 11);
    EXPECT_EQ(capped.streams, std::vector<double>(25 * 11, -1.0));
}

TEST_F(LoopModel, FailuresGiveTheirCodesAndKeepTheResults) {
    struct Case {
        const char* what;
        void (*spoil)(LoopCase&);
        int expected;
    };
    const Case cases[] = {
        {"call cap 0", [](LoopCase& c) { slot(c.param, 32) = 0; }, 11},
        {"reactor input refused", [](LoopCase& c) { c.grid[3] = c.grid[2]; }, 23},
    };
    for (const Case& k : cases) {
        LoopCase c;
        k.spoil(c);
        c.run();
        EXPECT_EQ(c.error_flag, k.expected) << k.what;
        EXPECT_EQ(c.profile, std::vector<double>(121 * 12, -1.0)) << k.what;
        EXPECT_EQ(c.streams, std::vector<double>(25 * 11, -1.0)) << k.what;
        if (k.expected == 11) {
            EXPECT_EQ(state().loop.NCALL, 1);  // one solver call, then the cap
        }
        take_lines();
    }
}

} // namespace
} // namespace orv::methanol
