#include "methanol/kinetics.hpp"

#include "methanol_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace orv::methanol {
namespace {

class Kinetics : public test::MethanolTest {};

// Total molar concentration (mol/m3) of an ideal gas at P_bar and T_K.
double concentration(double P_bar, double T_K) { return P_bar * 1e5 / (8.314 * T_K); }

// Partial pressures (bar) of CO, CO2, H2, H2O, MeOH and the inert rest, as
// RATE's gas state at T.
std::array<double, 6> state_of(const std::array<double, 6>& p, double T) {
    double P = 0.0;
    for (double v : p) P += v;
    std::array<double, 6> y{};
    for (int i = 0; i < 5; ++i) y[i] = p[i] / P;
    y[5] = concentration(P, T);
    return y;
}

std::array<double, 3> rates(const std::array<double, 6>& y, double T) {
    std::array<double, 3> r{};
    RATE(y, T, r);
    return r;
}

TEST_F(Kinetics, ConstantsAtTheReferenceTemperature) {
    EXPECT_EQ(kRateReferenceT, 501.57000732421875);
    const RateConstants c = rate_constants(kRateReferenceT);
    EXPECT_EQ(c.a, 78.7);
    EXPECT_EQ(c.b, 558.17);
    EXPECT_EQ(c.k3, 130457.2);
    EXPECT_EQ(c.k2, 3.3);
    EXPECT_EQ(c.cw, 3453.38);
    for (double T : {480.0, 530.0}) EXPECT_DOUBLE_EQ(rate_constants(T).K2, std::pow(10.0, 2073.0 / T - 2.029));
}

TEST_F(Kinetics, MethanolEquilibriumConstantFollowsGraaf) {
    // log10 K = 3066/T - 10.592 (Graaf, Sijtsema, Stamhuis and Joosten,
    // 1986). The polynomial fit departs from it by at most 2.504 % (near
    // 520 K) in this range, so the bound is 2.6 %; a mistyped coefficient
    // moves it by far more.
    for (double T = 450.0; T <= 600.0; T += 2.5) {
        const double graaf = std::pow(10.0, 3066.0 / T - 10.592);
        EXPECT_NEAR(rate_constants(T).K3 / graaf, 1.0, 0.026) << T;
    }
}

TEST_F(Kinetics, StoichiometryOfTheReactions) {
    std::array<double, 6> g{};
    CRATE(std::array<double, 3>{0.0, 1.0, 0.0}, g);
    EXPECT_EQ(g, (std::array<double, 6>{-1, 1, 1, -1, 0, 0}));
    CRATE(std::array<double, 3>{0.0, 0.0, 1.0}, g);
    EXPECT_EQ(g, (std::array<double, 6>{0, -1, -3, 1, 1, -2}));
}

TEST_F(Kinetics, ProductionRatesConserveAtoms) {
    const std::array<double, 3> cases[] = {
        {0.0, 1.0, 0.0}, {0.3, -2.5, 7.25}, {1e-7, 3.3e-3, -4.1e-5}, {-12.5, 0.125, 1e3}, {2.0 / 3.0, -1.0 / 7.0, 0.1}};
    for (const auto& r : cases) {
        std::array<double, 6> g{};
        CRATE(r, g);
        const double scale = std::abs(r[0]) + std::abs(r[1]) + std::abs(r[2]);
        const double tol = 1e-15 * scale;
        EXPECT_NEAR(g[0] + g[1] + g[4], 0.0, tol);                       // carbon
        EXPECT_NEAR(2 * g[2] + 2 * g[3] + 4 * g[4], 0.0, 4 * tol);       // hydrogen
        EXPECT_NEAR(g[0] + 2 * g[1] + g[3] + g[4], 0.0, 2 * tol);        // oxygen
        EXPECT_NEAR(g[5], -2.0 * r[0] - 2.0 * r[2], tol);                // moles
    }
}

TEST_F(Kinetics, RatesEqualTheAdsorptionFormWhereverItIsDefined) {
    struct Case {
        std::array<double, 6> p;  // bar
        double T;
    };
    const Case cases[] = {
        {{8.0, 6.0, 55.0, 0.5, 1.5, 9.0}, 500.0},
        {{2.0, 4.0, 40.0, 1.2, 4.0, 12.0}, 530.0},
        {{12.0, 1.0, 60.0, 0.05, 0.2, 5.0}, 480.0},
        {{0.1, 9.0, 3.0, 6.0, 0.3, 1.0}, 550.0},
    };
    for (const Case& c : cases) {
        const auto y = state_of(c.p, c.T);
        const auto r = rates(y, c.T);
        const RateConstants k = rate_constants(c.T);
        const double pCO = c.p[0], pCO2 = c.p[1], pH2 = c.p[2], pH2O = c.p[3], pMeOH = c.p[4];
        const double D = 1.0 + k.cw * pH2O / pH2 + k.a * std::sqrt(pH2) + k.b * pH2O;
        const double r2 = -k.k2 * pCO2 * (1.0 - k.K2 * pH2O * pCO / (pCO2 * pH2)) / D;
        const double r3 = k.k3 * pCO2 * pH2 * (1.0 - pMeOH * pH2O / (pH2 * pH2 * pH2 * pCO2 * k.K3)) / (D * D * D);
        EXPECT_EQ(r[0], 0.0);
        EXPECT_NEAR(r[1], r2, 1e-12 * std::abs(r2));
        EXPECT_NEAR(r[2], r3, 1e-12 * std::abs(r3));
    }
}

TEST_F(Kinetics, EquilibriumCompositionGivesZeroRates) {
    const double T = 520.0;
    const RateConstants k = rate_constants(T);
    // Choose CO2, H2 and H2O; CO and MeOH then follow from the two
    // equilibrium conditions.
    const double pCO2 = 5.0, pH2 = 50.0, pH2O = 2.0;
    const double pCO = pCO2 * pH2 / (k.K2 * pH2O);
    const double pMeOH = k.K3 * pCO2 * pH2 * pH2 * pH2 / pH2O;
    const std::array<double, 6> p = {pCO, pCO2, pH2, pH2O, pMeOH, 10.0};
    const auto r = rates(state_of(p, T), T);
    const double E = pH2 + k.cw * pH2O + k.a * std::pow(pH2, 1.5) + k.b * pH2O * pH2;
    const double forward2 = k.k2 * pCO2 * pH2 / E;
    const double forward3 = k.k3 * pCO2 * std::pow(pH2, 4) / (E * E * E);
    EXPECT_NEAR(r[1], 0.0, 1e-12 * forward2);
    EXPECT_NEAR(r[2], 0.0, 1e-12 * forward3);
    EXPECT_GT(forward2, 0.0);
    EXPECT_GT(forward3, 0.0);
}

TEST_F(Kinetics, NegativeInputsCountAsZero) {
    const double T = 510.0;
    std::array<double, 6> y = state_of({5.0, 4.0, 50.0, 1.0, 0.0, 10.0}, T);
    const auto at_zero = rates(y, T);
    y[4] = -1e-12;
    EXPECT_EQ(rates(y, T), at_zero);
    y[5] = -3.0;  // negative concentration: no pressure, no reaction
    EXPECT_EQ(rates(y, T), (std::array<double, 3>{0.0, 0.0, 0.0}));
}

TEST_F(Kinetics, ZeroHydrogenWithWaterIsTheLimitOfShrinkingHydrogen) {
    const double T = 500.0;
    const RateConstants k = rate_constants(T);
    const double pCO = 8.0, pCO2 = 6.0, pH2O = 1.0, pMeOH = 2.0, pInert = 10.0;
    // At p_H2 = 0 only the reverse shift runs: R(2) = k2 K2 p_CO / c_w.
    const auto at_zero = rates(state_of({pCO, pCO2, 0.0, pH2O, pMeOH, pInert}, T), T);
    const double P0 = pCO + pCO2 + pH2O + pMeOH + pInert;
    EXPECT_NEAR(at_zero[1], k.k2 * k.K2 * pCO / k.cw, 1e-13 * at_zero[1]);
    EXPECT_EQ(at_zero[2], 0.0);
    double previous = INFINITY;
    for (double pH2 = 1e-1; pH2 >= 1e-13; pH2 /= 10.0) {
        // The same state with a trace of hydrogen, at the same total pressure.
        const std::array<double, 6> p = {pCO, pCO2, pH2, pH2O, pMeOH, pInert - pH2};
        const auto r = rates(state_of(p, T), T);
        ASSERT_NEAR(pCO + pCO2 + pH2 + pH2O + pMeOH + pInert - pH2, P0, 1e-12);
        const double gap = std::abs(r[1] - at_zero[1]);
        EXPECT_LT(gap, previous) << pH2;
        EXPECT_TRUE(std::isfinite(r[2]));
        previous = gap;
    }
    EXPECT_LT(previous, 1e-5 * std::abs(at_zero[1]));
    // No hydrogen and no water: nothing adsorbs, nothing reacts.
    EXPECT_EQ(rates(state_of({pCO, pCO2, 0.0, 0.0, pMeOH, pInert}, T), T), (std::array<double, 3>{0.0, 0.0, 0.0}));
    // No carbon dioxide: the form stays finite (R(3) backward only).
    const auto no_co2 = rates(state_of({pCO, 0.0, 50.0, pH2O, pMeOH, pInert}, T), T);
    EXPECT_TRUE(std::isfinite(no_co2[1]) && std::isfinite(no_co2[2]));
    EXPECT_LT(no_co2[2], 0.0);
}

} // namespace
} // namespace orv::methanol
