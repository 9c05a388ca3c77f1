#include "methanol/synthesis_loop.hpp"

#include "methanol/component_data.hpp"
#include "methanol/conventions.hpp"
#include "methanol/correlations.hpp"
#include "methanol/equilibrium_reactors.hpp"
#include "methanol/state.hpp"
#include "methanol_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace orv::methanol {
namespace {

// The Meoh model in the loop scope with the unit's defaults, 283 thousand
// Sm3/h of the built-in synthesis gas and a recycle of three times that; the
// exchanger's UA as its named input gives it (0.75 x 1e6 W/K). The total
// reactor-inlet flow and the tear bounds are set from f as the unit does.
struct SynthesisCase {
    std::vector<double> param = std::vector<double>(200, 0.0);
    std::vector<double> gas = {0.1845, 0.0897, 0.7014, 0.0, 0.0, 0.0207, 0.0037};
    std::vector<double> apos = {0.0, 0.8, 3.0, 5.0, 7.25};
    std::vector<double> aval = {1.0, 1.0, 1.0, 1.0, 1.0};
    std::vector<double> grid = {0.0, 0.25, 0.37, 1.6, 2.95, 4.3, 5.65, 7.0, 7.25, 7.46};
    std::vector<double> tear_start = {0, 225, 0.05, 0.05, 0.68, 0.005, 0.005, 0.21, 0};
    std::vector<double> tear_bounds = std::vector<double>(16);
    std::vector<double> reactor_bounds = std::vector<double>(4 * 14, 0.0);
    std::vector<double> profile = std::vector<double>(121 * 12, -1.0);
    std::vector<double> streams = std::vector<double>(25 * 11, -1.0);
    std::vector<double> results = std::vector<double>(100, -1.0);
    int error_flag = -1;

    SynthesisCase() {
        const std::pair<int, double> defaults[] = {
            {1, 2},      {2, -1},     {3, 500},    {4, 1e-6},  {5, 5},      {6, 10},     {7, 2},     {21, 283},
            {27, 849},   {29, 0.1},   {41, 1},     {42, 11030}, {59, 0.37}, {60, 82.71}, {61, 34},   {62, 240},
            {63, 82.38}, {64, 1e-9},  {65, 500},   {111, 0.78}, {112, 82.71}, {121, 0.75e6}, {131, 44}, {132, 82.41},
            {141, 33.95}, {142, 11},  {151, 0.9},  {152, 0.7},  {153, 0.65}, {154, 0.9}, {155, 0.73}, {156, 0.55},
            {157, 0.5}};
        for (auto [k, v] : defaults) slot(param, k) = v;
        const double par[16] = {1923, 0.843, 7.25, 0.0405, 0.0452, 0.44, 819, 559,
                                0.0040645, 1260, 4.18, 20, 0.123, 1950, 0.35, 1e-8};
        for (int k = 0; k < 16; ++k) slot(param, 43 + k) = par[k];
        const double f = (283.0 + 849.0) * 1000.0 / (0.0820562 * 288.15);
        const double lower[8] = {373.15, 0.0001 * f, 0.0001 * f, 0.3 * f, 0, 0, 0, 0};
        const double upper[8] = {573.15, 0.2 * f, 0.3 * f, 0.9 * f, 0.3 * f, 0.3 * f, 0.3 * f, 1.5 * f};
        for (int i = 0; i < 8; ++i) {
            tear_bounds[i] = lower[i];
            tear_bounds[8 + i] = upper[i];
        }
        tear_start[0] = f;
        // Row 4 (methanol reactor) of the column-major 4 x 14 bounds.
        const double upper_meoh[7] = {0.4, 0.4, 1, 0.4, 0.4, 0.4, 0.4};
        for (int k = 0; k < 7; ++k) reactor_bounds[3 + 4 * (7 + k)] = upper_meoh[k];
    }

    void run() {
        METANOLLOOP(param, gas, apos, aval, grid, tear_start, tear_bounds, reactor_bounds, profile, streams, results,
                    error_flag);
    }
    double at(int r, int c) const { return streams[static_cast<std::size_t>(r - 1 + 25 * (c - 1))]; }
    double flow(int r, int j) const { return at(r, 4) * at(r, 4 + j); }
    double prof(int r, int c) const { return profile[static_cast<std::size_t>(r - 1 + 121 * (c - 1))]; }
};

class SynthesisLoop : public test::MethanolTest {};

std::array<double, 3> atoms(const SynthesisCase& c, int r) {
    return {c.flow(r, 1) + c.flow(r, 2) + c.flow(r, 5) + c.flow(r, 6),
            2 * c.flow(r, 3) + 2 * c.flow(r, 4) + 4 * c.flow(r, 5) + 4 * c.flow(r, 6),
            c.flow(r, 1) + 2 * c.flow(r, 2) + c.flow(r, 4) + c.flow(r, 5)};
}

TEST_F(SynthesisLoop, BothReactorsCloseTheLoop) {
    for (int reactor : {1, 2}) {
        state().reset();
        state().equilibrium.methanol = {0.015, 0.05, 0.63, 0.015, 0.06};
        SynthesisCase c;
        slot(c.param, 41) = reactor;
        c.run();
        ASSERT_EQ(c.error_flag, 0) << "reactor " << reactor;
        // Make-up = purge + low-pressure gas + crude in atoms: the recycle
        // closes to the solver's EPS (1e-6 kmol/h per tear flow).
        const auto in = atoms(c, 10), p = atoms(c, 18), g = atoms(c, 20), l = atoms(c, 21);
        for (int e = 0; e < 3; ++e)
            EXPECT_NEAR(p[e] + g[e] + l[e], in[e], 1e-6 * in[e]) << "reactor " << reactor << " element " << e;
        if (reactor == 2) {
            // No tubular reactor ran: no heat flux to show.
            for (int r = 1; r <= 10; ++r) EXPECT_EQ(c.prof(r, 12), 0.0) << "row " << r;
            const double P = slot(c.param, 63), T = slot(c.param, 62) + 273.15;
            auto pp = [&](int j) { return c.at(13, 4 + j) * P; };
            EXPECT_NEAR(pp(5) * pp(4) / (pp(2) * std::pow(pp(3), 3)) / K_MEOH(T), 1.0, 1e-3);
            EXPECT_NEAR(pp(2) * pp(3) / (pp(1) * pp(4)) / K_SHIFT(T), 1.0, 1e-6);
        }
        // The mean temperature by hand.
        double integral = 0;
        for (int r = 2; r <= 10; ++r)
            integral += 0.5 * (c.prof(r, 3) + c.prof(r - 1, 3)) * (c.prof(r, 1) - c.prof(r - 1, 1));
        EXPECT_NEAR(c.results[62], integral / 7.46, 1e-12);
        // Compressor power from an independent enthalpy evaluation.
        std::array<double, 7> y15{}, cp{}, h19{}, h15{};
        for (int j = 0; j < 7; ++j) y15[j] = c.at(15, 5 + j);
        CPCOMPGEN(cp, h19, c.at(19, 2) + 273.15, CPCOEF_block(), 4, 7);
        CPCOMPGEN(cp, h15, c.at(15, 2) + 273.15, CPCOEF_block(), 4, 7);
        double dh = 0;
        for (int j = 0; j < 7; ++j) dh += y15[j] * (h19[j] - h15[j]);  // J/mol
        EXPECT_NEAR(c.results[40], c.at(17, 4) * dh / 3600.0, 1e-9 * c.results[40]);
        EXPECT_EQ(c.at(10, 3), -1.0);

        // Capped one below the converging call: still the cap's code.
        SynthesisCase capped;
        slot(capped.param, 41) = reactor;
        slot(capped.param, 3) = state().synthesis_loop.NCALL - 1;
        capped.run();
        EXPECT_EQ(capped.error_flag, 11);
        EXPECT_EQ(capped.streams, std::vector<double>(25 * 11, -1.0));
    }
}

TEST_F(SynthesisLoop, FailuresKeepTheResults) {
    struct Case {
        const char* what;
        void (*spoil)(SynthesisCase&);
        int expected;
    };
    const Case cases[] = {
        {"call cap 0", [](SynthesisCase& c) { slot(c.param, 3) = 0; }, 11},
        {"reactor input refused", [](SynthesisCase& c) { c.grid[3] = c.grid[2]; }, 23},
    };
    for (const Case& k : cases) {
        SynthesisCase c;
        k.spoil(c);
        c.run();
        EXPECT_EQ(c.error_flag, k.expected) << k.what;
        EXPECT_EQ(c.profile, std::vector<double>(121 * 12, -1.0)) << k.what;
        EXPECT_EQ(c.streams, std::vector<double>(25 * 11, -1.0)) << k.what;
        take_lines();
    }
}

} // namespace
} // namespace orv::methanol
