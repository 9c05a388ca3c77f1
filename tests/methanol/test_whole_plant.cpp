#include "methanol/whole_plant.hpp"

#include "methanol/component_data.hpp"
#include "methanol/correlations.hpp"
#include "methanol/equilibrium_reactors.hpp"
#include "methanol/state.hpp"
#include "methanol_fixture.hpp"
#include "plant_case.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace orv::methanol {
namespace {

using test::PlantCase;

// 62 thousand Sm3/h of natural gas: with the defaults' oxygen, steam and
// recycle the secondary reformer runs at about 1070 deg C and the loop's
// purge carries the methane slip out; larger feeds leave too much methane
// for the recycle bounds, smaller ones push the secondary reformer out of
// its temperature bounds.
constexpr double kNaturalGas = 62.0;
constexpr double kSideStream = 10.0;  // thousand Sm3/h

// Element flows C, H, O and the inerts (kmol/h).
using Elements = std::array<double, 4>;

Elements elements_of_row(const PlantCase& c, int r) {
    auto f = [&](int j) { return c.flow(r, j); };
    return {f(kCO) + f(kCO2) + f(kMeOH) + f(kCH4), 2 * f(kH2) + 2 * f(kH2O) + 4 * f(kMeOH) + 4 * f(kCH4),
            f(kCO) + 2 * f(kCO2) + f(kH2O) + f(kMeOH), f(kAr)};
}

// The plant's feeds: natural gas (all twelve components), process steam,
// the steam before the secondary reformer and the oxygen with its argon.
Elements plant_feed(const PlantCase& c) {
    const double N1 = c.at(1, 4);
    const std::vector<double>& g = c.gas;
    Elements e = {N1 * (g[0] + g[1] + g[4] + g[5]), N1 * (2 * g[2] + 2 * g[3] + 4 * g[4] + 4 * g[5]),
                  N1 * (g[0] + 2 * g[1] + g[3] + g[4]), N1 * g[6]};
    for (int n = 2; n <= 6; ++n) {  // C2H6 to C6H14
        e[0] += N1 * n * g[static_cast<std::size_t>(5 + n)];
        e[1] += N1 * (2 * n + 2) * g[static_cast<std::size_t>(5 + n)];
    }
    const double steam = slot(c.param, 23) * 1000.0 / 18.016 + c.at(5, 4);
    e[1] += 2 * steam;
    e[2] += steam;
    const double oxygen = slot(c.param, 25) * 1000.0 / (0.0820562 * 273.15);
    const double argon = slot(c.param, 31);
    e[2] += 2 * (1 - argon) * oxygen;
    e[3] += argon * oxygen;
    return e;
}

// Enthalpy of a gas relative to the elements at 298.15 K, J/mol, from the
// component table: formation enthalpy plus the heat-capacity integral.
double molar_enthalpy(std::span<const double> y, double T) {
    std::array<double, 7> cp{}, h{}, h0{};
    CPCOMPGEN(cp, h, T, CPCOEF_block(), 4, 7);
    CPCOMPGEN(cp, h0, 298.15, CPCOEF_block(), 4, 7);
    double sum = 0.0;
    for (std::size_t j = 0; j < 7; ++j) sum += y[j] * (1000.0 * HFORM()[j] + h[j] - h0[j]);
    return sum;
}

double oxygen_enthalpy(double T) {
    auto H = [](double t) {
        return 28.11 * t - 3.680e-6 * t * t / 2 + 1.746e-5 * t * t * t / 3 - 1.065e-8 * std::pow(t, 4) / 4;
    };
    return H(T) - H(298.15);
}

std::array<double, 7> row_comp(const PlantCase& c, int r) {
    std::array<double, 7> y{};
    for (int j = 0; j < 7; ++j) y[static_cast<std::size_t>(j)] = c.at(r, 5 + j);
    return y;
}

class WholePlant : public test::MethanolTest {};

TEST_F(WholePlant, ConvergesAndClosesItsBalances) {
    for (double side : {0.0, kSideStream}) {
        state().reset();
        PlantCase c(kNaturalGas);
        slot(c.param, 30) = side;
        slot(c.param, 31) = 0.005;  // argon in the oxygen
        c.run();
        ASSERT_EQ(c.error_flag, 0) << "side stream " << side;
        EXPECT_EQ(c.result(1), side == 0.0 ? 1.0 : 3.0);
        EXPECT_DOUBLE_EQ(c.at(1, 4), kNaturalGas * 1000.0 / (0.0820562 * 288.15));

        // Feeds = crude methanol + fuel gas + condensed water. The recycle
        // closes to the solver's EPS (1e-6 kmol/h per tear variable), the
        // reformers' element balances to their tolerance (1e-9) and the
        // reactor conserves atoms to rounding: 1e-5 kmol/h bounds the rest.
        const Elements in = plant_feed(c), crude = elements_of_row(c, 21), fuel = elements_of_row(c, 24),
                       water = elements_of_row(c, 8);
        for (int e = 0; e < 4; ++e)
            EXPECT_NEAR(crude[e] + fuel[e] + water[e], in[e], 1e-5) << "side stream " << side << " element " << e;

        // Each reformer's outlet is at equilibrium at its temperature plus
        // its approach temperatures.
        struct Reformer {
            int row, dT_reforming, dT_shift;
        };
        for (const Reformer& r : {Reformer{3, 78, 79}, Reformer{4, 88, 89}, Reformer{7, 98, 99}}) {
            const double P = c.at(r.row, 1), T = c.at(r.row, 2) + 273.15;
            auto p = [&](int j) { return c.at(r.row, 4 + j) * P; };
            const double Qref = p(kCO) * std::pow(p(kH2), 3) / (p(kCH4) * p(kH2O));
            const double Qsh = p(kCO2) * p(kH2) / (p(kCO) * p(kH2O));
            EXPECT_NEAR(Qref / K_DAMPREF(T + slot(c.param, r.dT_reforming)), 1.0, 1e-6) << "row " << r.row;
            EXPECT_NEAR(Qsh / K_SHIFT(T + slot(c.param, r.dT_shift)), 1.0, 1e-6) << "row " << r.row;
        }

        // The secondary reformer is adiabatic: its outlet enthalpy is the
        // inlet's (primary outlet cooled by slot 90, steam and oxygen at
        // slot 95). Its temperature solve stops within tolerance x 1e9 =
        // 1 kJ/h; the outlet composition moves within the equilibrium
        // solve's tolerance from one evaluation to the next, and the reactor
        // refers its enthalpies to the single-precision 298.15 K (6e-6 K
        // off): 1e-8 of the flow's enthalpy bounds them.
        const double T_O = slot(c.param, 95) + 273.15;
        const std::array<double, 7> steam = {0, 0, 0, 1, 0, 0, 0};
        const double N_O2 = slot(c.param, 25) * 1000.0 / (0.0820562 * 273.15);
        const double Q_in = c.at(5, 4) * molar_enthalpy(steam, T_O) + N_O2 * oxygen_enthalpy(T_O) +
                            c.at(4, 4) * molar_enthalpy(row_comp(c, 4), c.at(4, 2) + 273.15 - slot(c.param, 90));
        const double Q_out = c.at(7, 4) * molar_enthalpy(row_comp(c, 7), c.at(7, 2) + 273.15);
        EXPECT_NEAR(Q_out, Q_in, 1e-8 * std::fabs(Q_in)) << "kJ/h";
        EXPECT_GE(c.at(7, 2), 900.0);
        EXPECT_LE(c.at(7, 2), 1100.0);

        // The make-up is the synthesis gas, compressed.
        EXPECT_EQ(c.at(10, 4), c.at(9, 4));
        EXPECT_EQ(row_comp(c, 10), row_comp(c, 9));
        // Net purge and fuel gas by component.
        for (int j = 1; j <= 7; ++j) {
            EXPECT_NEAR(c.flow(23, j), c.flow(18, j) - c.flow(22, j), 1e-9 * c.at(18, 4));
            EXPECT_NEAR(c.flow(24, j), c.flow(20, j) + c.flow(23, j), 1e-9 * c.at(24, 4));
        }

        // Compressor powers from the enthalpy rise, kW.
        auto power = [&](int from, int to, double N) {
            return N *
                   (molar_enthalpy(row_comp(c, from), c.at(to, 2) + 273.15) -
                    molar_enthalpy(row_comp(c, from), c.at(from, 2) + 273.15)) /
                   3600.0;
        };
        EXPECT_NEAR(c.result(31), power(9, 10, c.at(9, 4)), 1e-9 * c.result(31));
        EXPECT_NEAR(c.result(41), power(15, 19, c.at(17, 4)), 1e-9 * c.result(41));

        // Cells the plant does not write.
        for (int r = 1; r <= 25; ++r) EXPECT_EQ(c.at(r, 3), -1.0) << "row " << r;
        for (int r : {1, 2, 5, 6, 8}) {
            EXPECT_EQ(c.at(r, 1), -1.0) << "row " << r;
            EXPECT_EQ(c.at(r, 2), -1.0) << "row " << r;
        }
        // The side stream returns as the synthesis gas it left as.
        EXPECT_EQ(c.at(25, 4), slot(c.param, 30) * 1000.0 / (0.0820562 * 288.15));
        if (side > 0.0) {
            EXPECT_EQ(row_comp(c, 25), row_comp(c, 9));
        }
        take_lines();
    }
}

TEST_F(WholePlant, ResidualsAreComputedMinusGuessed) {
    PlantCase c(kNaturalGas);
    c.run();
    ASSERT_EQ(c.error_flag, 0);
    // One pass with 100 kmol/h more CO at the reactor inlet than the
    // converged loop carries (the total grows with it): the loop sends back
    // only part of it, so computed minus guessed is clearly negative.
    WholePlantState& plant = state().whole_plant;
    std::array<double, 8> X = plant.X, F{};
    X[1] += 100.0;
    X[7] += 100.0;
    std::array<double, 7> KFACT{};
    for (int j = 0; j < 7; ++j) KFACT[static_cast<std::size_t>(j)] = slot(c.param, 151 + j);
    double T_w = 0.0, h_fg = 0.0;
    STEAM(slot(c.param, 61), T_w, h_fg);
    std::array<double, 7> side = plant.side_comp;
    int error_flag = 0;
    FLYTANLEGG(KFACT, 0, X, 11030, 5, c.apos, c.aval, 10, c.grid, plant.streams, T_w, c.param,
               slot(c.param, 27) * 1000.0 / (0.0820562 * 288.15), slot(c.param, 28) * 1000.0 / (0.0820562 * 288.15),
               c.gas, h_fg, c.reactor_bounds, side, c.results, c.profile, c.streams, F, error_flag);
    ASSERT_EQ(error_flag, 0);
    EXPECT_LT(F[1], -50.0);
    EXPECT_GT(F[1], -100.0);
    EXPECT_LT(F[7], -50.0);
    EXPECT_GT(F[7], -100.0);
}

TEST_F(WholePlant, SameInputsGiveTheSameResultsWhateverRanBefore) {
    PlantCase first(kNaturalGas);
    first.run();
    ASSERT_EQ(first.error_flag, 0);
    PlantCase again = first;
    again.run();
    // The synthesis loop in between leaves its own wall temperature.
    PlantCase loop(kNaturalGas);
    loop.make_loop();
    loop.run();
    ASSERT_EQ(loop.error_flag, 0);
    PlantCase after_loop = first;
    after_loop.run();
    for (const PlantCase* c : {&again, &after_loop}) {
        EXPECT_EQ(c->error_flag, 0);
        EXPECT_EQ(c->streams, first.streams);
        EXPECT_EQ(c->profile, first.profile);
        EXPECT_EQ(c->results, first.results);
    }
}

TEST_F(WholePlant, WarmStartsOfTheReactorsSaveSolverCalls) {
    PlantCase cold(kNaturalGas);
    cold.run();
    ASSERT_EQ(cold.error_flag, 0);
    const long long cold_calls = state().equilibrium.solver_calls;

    PlantCase warm(kNaturalGas);
    // Start fractions from the first run's outlets: pre-reformer (3),
    // primary (4), secondary (7) and methanol reactor (13).
    const int rows[4] = {3, 4, 7, 13};
    for (int r = 0; r < 4; ++r)
        for (int j = 0; j < 7; ++j) warm.reactor_start[static_cast<std::size_t>(r + 4 * j)] = cold.at(rows[r], 5 + j);
    state().equilibrium.solver_calls = 0;
    warm.run();
    ASSERT_EQ(warm.error_flag, 0);
    EXPECT_LT(state().equilibrium.solver_calls, cold_calls);
    for (int r = 1; r <= 25; ++r) EXPECT_NEAR(warm.at(r, 4), cold.at(r, 4), 1e-4 * cold.at(r, 4)) << "row " << r;
}
} // namespace
} // namespace orv::methanol
