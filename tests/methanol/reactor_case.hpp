// The reactor cases of the methanol tests: the built-in reactor inlet,
// activity profile and grid of the methanol unit, with the reactor data of
// the stand-alone loop and of the synthesis loop.
#pragma once

#include "methanol/tubular_reactor.hpp"

#include <array>
#include <vector>

namespace orv::methanol::test {

struct ReactorCase {
    std::array<double, 16> par = {1923, 0.843, 7.25, 0.0405, 0.0452, 0.44, 819, 559,
                                  0.0040645, 1260, 4.18, 20, 0.123, 1950, 0.35, 1e-8};
    std::vector<double> activity_pos = {0.0, 0.8, 3.0, 5.0, 7.25};
    std::vector<double> activity_val = {1.0, 1.0, 1.0, 1.0, 1.0};
    std::vector<double> grid = {0.0, 0.25, 0.37, 1.6, 2.95, 4.3, 5.65, 7.0, 7.25, 7.46};
    std::array<double, 7> y_in = {0.05, 0.05, 0.68, 0.005, 0.005, 0.21, 0.0};
    int tubes = 11030;
    double p_in = 82.71;         // bar
    double t_in = 225.0 + 273.15;  // K
    double f_in = 50000.0;       // kmol/h
    double t_cool = 513.39;      // K

    std::vector<double> profile = std::vector<double>(8 * 121, -1.0);
    std::vector<double> t_wall = std::vector<double>(121, -1.0);
    std::vector<double> t_center = std::vector<double>(121, -1.0);
    std::vector<double> q_cool = std::vector<double>(121, -1.0);

    ReactorInput input() const {
        ReactorInput in;
        in.tube_count = tubes;
        in.reactor_par = par;
        in.activity_count = static_cast<int>(activity_pos.size());
        in.activity_pos = activity_pos;
        in.activity_val = activity_val;
        in.grid_count = static_cast<int>(grid.size());
        in.grid_pos = grid;
        in.p_in = p_in;
        in.y_in = y_in;
        in.t_in = t_in;
        in.f_in = f_in;
        in.t_cool = t_cool;
        return in;
    }

    ReactorOutput output() { return ReactorOutput{profile}; }
    WallProfile wall() { return WallProfile{t_wall, t_center, q_cool}; }

    // Profile element (i, k), both from 1.
    double at(int i, int k) const { return profile[static_cast<std::size_t>(i - 1 + 8 * (k - 1))]; }
};

} // namespace orv::methanol::test
