// The Meoh model's inputs as the methanol plant unit hands them to the model
// entry: the parameter defaults, the built-in plant data, and the tear
// bounds and start that the unit sets from the recycle rate before a
// whole-plant run. Arrays start filled with -1 so that what a run leaves
// unwritten shows.
#pragma once

#include "methanol/conventions.hpp"
#include "methanol/model_entry.hpp"
#include "methanol/plant_defaults.hpp"

#include <cstddef>
#include <vector>

namespace orv::methanol::test {

struct PlantCase {
    std::vector<double> param = std::vector<double>(200, 0.0);
    // Natural gas: methane with ethane to hexane, CO2 and nitrogen (in the
    // inert slot 7).
    std::vector<double> gas = {0, 0.02, 0, 0, 0, 0.89, 0.009, 0.05, 0.02, 0.008, 0.002, 0.001};
    std::vector<double> apos = std::vector<double>(12, 0.0);
    std::vector<double> aval = std::vector<double>(12, 0.0);
    std::vector<double> grid = std::vector<double>(121, 0.0);
    std::vector<double> tear_start = std::vector<double>(kBuiltInTearStart.begin(), kBuiltInTearStart.end());
    std::vector<double> tear_bounds = std::vector<double>(16, 0.0);
    std::vector<double> reactor_start = std::vector<double>(4 * 7, 0.0);
    std::vector<double> reactor_bounds = std::vector<double>(4 * 14, 0.0);
    std::vector<double> profile = std::vector<double>(121 * 12, -1.0);
    std::vector<double> streams = std::vector<double>(25 * 11, -1.0);
    std::vector<double> results = std::vector<double>(100, -1.0);
    int error_flag = -1;

    // The whole plant (kind 1) on `natural_gas` thousand Sm3/h at 15 deg C,
    // with the exchanger's UA as its named input gives it (0.75 x 1e6 W/K:
    // the raw default 0.75 W/K leaves the reactor inlet cold).
    explicit PlantCase(double natural_gas) {
        for (auto [k, v] : kMeohParamDefaults) slot(param, k) = v;
        slot(param, 1) = 1;
        slot(param, 6) = 10;
        slot(param, 21) = natural_gas;
        slot(param, 22) = 15;
        slot(param, 121) = 0.75e6;
        slot(param, 96) = 900;
        slot(param, 97) = 1100;
        for (std::size_t i = 0; i < kBuiltInActivityPos.size(); ++i) {
            apos[i] = kBuiltInActivityPos[i];
            aval[i] = kBuiltInActivityVal[i];
        }
        for (std::size_t i = 0; i < kBuiltInGrid.size(); ++i) grid[i] = kBuiltInGrid[i];
        grid[10] = 1e-6;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 7; ++c)
                reactor_start[static_cast<std::size_t>(r + 4 * c)] =
                    kBuiltInReactorStart[r][static_cast<std::size_t>(c)];
            for (int c = 0; c < 14; ++c)
                reactor_bounds[static_cast<std::size_t>(r + 4 * c)] =
                    kBuiltInReactorBounds[r][static_cast<std::size_t>(c)];
        }
        set_plant_tears();
    }

    // Tear start and bounds from the recycle rate, as the unit sets them.
    void set_plant_tears() { set_tears(slot(param, 27) * 1.25 * 1000.0 / 23.644494); }

    // Tear start and bounds from a reactor-inlet flow estimate, kmol/h.
    void set_tears(double f) {
        const double lower[8] = {373.15, 0.0001 * f, 0.0001 * f, 0.3 * f, 0, 0, 0, 0};
        const double upper[8] = {573.15, 0.2 * f, 0.3 * f, 0.9 * f, 0.3 * f, 0.3 * f, 0.3 * f, 1.5 * f};
        for (int i = 0; i < 8; ++i) {
            tear_bounds[static_cast<std::size_t>(i)] = lower[i];
            tear_bounds[static_cast<std::size_t>(8 + i)] = upper[i];
        }
        tear_start[0] = f;
    }

    // The synthesis loop (kind 2) instead: 283 thousand Sm3/h of the built-in
    // synthesis gas, a recycle of three times that, the tear start and
    // bounds from the reactor-inlet estimate as the unit sets them.
    void make_loop() {
        slot(param, 1) = 2;
        slot(param, 21) = 283;
        slot(param, 27) = 849;
        gas.assign(kBuiltInGasComp.begin(), kBuiltInGasComp.end());
        set_tears((283.0 + 849.0) * 1000.0 / (0.0820562 * 288.15));
    }

    void run() {
        MAINMETANOL(param, gas, apos, aval, grid, tear_start, tear_bounds, reactor_start, reactor_bounds, profile,
                    streams, results, error_flag);
    }

    double at(int r, int c) const { return streams[static_cast<std::size_t>(r - 1 + 25 * (c - 1))]; }
    // Component flow j (1..7) of row r, kmol/h.
    double flow(int r, int j) const { return at(r, 4) * at(r, 4 + j); }
    double prof(int r, int c) const { return profile[static_cast<std::size_t>(r - 1 + 121 * (c - 1))]; }
    double result(int k) const { return results[static_cast<std::size_t>(k - 1)]; }
};

} // namespace orv::methanol::test
