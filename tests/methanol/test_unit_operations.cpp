#include "methanol/unit_operations.hpp"

#include "methanol/component_data.hpp"
#include "methanol/conventions.hpp"
#include "methanol/state.hpp"
#include "methanol/tubular_reactor.hpp"
#include "methanol_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace orv::methanol {
namespace {

using Comp = std::array<double, 7>;

class UnitOperations : public test::MethanolTest {};

const Comp kArgon = {0, 0, 0, 0, 0, 0, 1};
const Comp kLoopGas = {0.05, 0.05, 0.68, 0.005, 0.005, 0.21, 0.0};

TEST_F(UnitOperations, NaturalGasMixReformsTheParaffins) {
    std::array<double, 12> ethane{};
    ethane[7] = 1.0;
    const Comp none{};
    Comp y{};
    double F = 0;
    NATURGASS_MIX(ethane, 1.0, none, 0.0, none, 0.0, 3.0, y, F);
    EXPECT_NEAR(F * y[kCO - 1], 2.0, 1e-12);
    EXPECT_NEAR(F * y[kH2 - 1], 5.0, 1e-12);
    EXPECT_NEAR(F * y[kH2O - 1], 3000.0 / 18.016 - 2.0, 1e-10);
    // A stream 2 of pure CO2 raises only CO2.
    const Comp co2 = {0, 1, 0, 0, 0, 0, 0};
    Comp y2{};
    double F2 = 0;
    NATURGASS_MIX(ethane, 1.0, none, 0.0, co2, 4.0, 3.0, y2, F2);
    for (int j = 0; j < 7; ++j) EXPECT_NEAR(F2 * y2[j] - F * y[j], j == kCO2 - 1 ? 4.0 : 0.0, 1e-10) << j;
    // Elements with all five paraffins, methane and steam.
    std::array<double, 12> ng = {0.0, 0.01, 0.0, 0.0, 0.0, 0.85, 0.01, 0.07, 0.03, 0.015, 0.01, 0.005};
    NATURGASS_MIX(ng, 100.0, kLoopGas, 50.0, none, 0.0, 2.0, y, F);
    const double W = 2000.0 / 18.016;
    double C_in = 100 * (0.01 + 0.85 + 2 * 0.07 + 3 * 0.03 + 4 * 0.015 + 5 * 0.01 + 6 * 0.005) +
                  50 * (0.05 + 0.05 + 0.005 + 0.21);
    double H_in = 100 * (4 * 0.85 + 6 * 0.07 + 8 * 0.03 + 10 * 0.015 + 12 * 0.01 + 14 * 0.005) +
                  50 * (2 * 0.68 + 2 * 0.005 + 4 * 0.005 + 4 * 0.21) + 2 * W;
    double O_in = 100 * 2 * 0.01 + 50 * (0.05 + 2 * 0.05 + 0.005 + 0.005) + W;
    EXPECT_NEAR(F * (y[0] + y[1] + y[4] + y[5]), C_in, 1e-10 * C_in);
    EXPECT_NEAR(F * (2 * y[2] + 2 * y[3] + 4 * y[4] + 4 * y[5]), H_in, 1e-10 * H_in);
    EXPECT_NEAR(F * (y[0] + 2 * y[1] + y[3] + y[4]), O_in, 1e-10 * O_in);
}

TEST_F(UnitOperations, MixersWithoutFlowKeepTheFirstStreamPresent) {
    Comp y{};
    double F = -1, T = 0;
    int ierr = -1;
    GASSMIX(7, kLoopGas, 0.0, kArgon, 0.0, y, F);
    EXPECT_EQ(F, 0.0);
    EXPECT_EQ(y, kLoopGas);
    MIXER2(ierr, F, y, T, 0.0, kLoopGas, 400.0, 0.0, kArgon, 300.0, CPCOEF_block(), MOLMASS(), 4, 7);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(F, 0.0);
    EXPECT_EQ(y, kLoopGas);
    EXPECT_EQ(T, 400.0);
    std::array<double, 12> ng{};
    NATURGASS_MIX(ng, 0.0, kLoopGas, 0.0, kArgon, 0.0, 0.0, y, F);
    EXPECT_EQ(F, 0.0);
    EXPECT_EQ(y, kLoopGas);
    // Stream 1 absent (no composition): stream 2 and its temperature.
    const Comp none{};
    MIXER2(ierr, F, y, T, 0.0, none, 400.0, 0.0, kArgon, 300.0, CPCOEF_block(), MOLMASS(), 4, 7);
    EXPECT_EQ(y, kArgon);
    EXPECT_EQ(T, 300.0);
}

TEST_F(UnitOperations, AdiabaticMixerClosesItsEnthalpyBalance) {
    auto h = [](const Comp& y, double T) {
        double s = 0;
        for (int i = 1; i <= 7; ++i) s += y[i - 1] * h_ideal(i, T);
        return s;
    };
    Comp y{};
    double F = 0, T = 0;
    int ierr = -1;
    MIXER2(ierr, F, y, T, 300.0, kLoopGas, 500.0, 100.0, kArgon, 320.0, CPCOEF_block(), MOLMASS(), 4, 7);
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(F * h(y, T), 300.0 * h(kLoopGas, 500.0) + 100.0 * h(kArgon, 320.0), 1e-8 * F);
    // Equal streams keep their temperature.
    MIXER2(ierr, F, y, T, 10.0, kLoopGas, 450.0, 20.0, kLoopGas, 450.0, CPCOEF_block(), MOLMASS(), 4, 7);
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(T, 450.0, 1e-12);
}

TEST_F(UnitOperations, CompressorOfAConstantHeatCapacityGas) {
    double T = 0;
    KOMPRESSOR(T, 310.0, 50.0, 50.0, kLoopGas, CPCOEF_block(), MOLMASS(), 4, 7, 0.78);
    EXPECT_EQ(T, 310.0);
    KOMPRESSOR(T, 310.0, 82.7, 75.0, kArgon, CPCOEF_block(), MOLMASS(), 4, 7, 0.78);
    const double kappa = 20.8 / (20.8 - 8.314000129699707);
    EXPECT_NEAR(T, 310.0 * std::pow(82.7 / 75.0, (kappa - 1) / (kappa * 0.78)), 1e-12);
}

TEST_F(UnitOperations, CounterCurrentExchanger) {
    double T1 = 0, T2 = 0;
    int ierr = -1;
    // Argon both sides: constant heat capacity, the analytic counter-current
    // effectiveness.
    const double UA = 2e5, F1 = 100.0, F2 = 150.0;
    VVEKSLER2(ierr, T1, T2, 350.0, 500.0, F1, F2, kArgon, kArgon, UA, CPCOEF_block(), MOLMASS(), 4, 7);
    ASSERT_EQ(ierr, 0);
    const double C1 = 20.8 * F1 / 3.6, C2 = 20.8 * F2 / 3.6, R = C1 / C2, NTU = UA / C1;
    const double eps = (1 - std::exp(-(1 - R) * NTU)) / (1 - R * std::exp(-(1 - R) * NTU));
    EXPECT_NEAR(T1, 350.0 + eps * 150.0, 1e-9);
    EXPECT_NEAR(C1 * (T1 - 350.0), -C2 * (T2 - 500.0), 1e-6 * C1);
    // Equal rates.
    VVEKSLER2(ierr, T1, T2, 350.0, 500.0, F1, F1, kArgon, kArgon, UA, CPCOEF_block(), MOLMASS(), 4, 7);
    EXPECT_NEAR(T1, 350.0 + NTU / (NTU + 1) * 150.0, 1e-9);
    // Real gases: the heat balance at the mean heat capacities.
    VVEKSLER2(ierr, T1, T2, 320.0, 520.0, 3000.0, 2500.0, kLoopGas, kLoopGas, 4e6, CPCOEF_block(), MOLMASS(), 4, 7);
    EXPECT_EQ(ierr, 0);
    EXPECT_GT(T1, 320.0);
    EXPECT_LT(T2, 520.0);
    // No area, or one side without flow.
    VVEKSLER2(ierr, T1, T2, 350.0, 500.0, F1, F2, kArgon, kArgon, 0.0, CPCOEF_block(), MOLMASS(), 4, 7);
    EXPECT_EQ(T1, 350.0);
    EXPECT_EQ(T2, 500.0);
    VVEKSLER2(ierr, T1, T2, 350.0, 500.0, 0.0, F2, kArgon, kArgon, UA, CPCOEF_block(), MOLMASS(), 4, 7);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(T1, 500.0);
    EXPECT_EQ(T2, 500.0);
    VVEKSLER2(ierr, T1, T2, 350.0, 500.0, F1, 0.0, kArgon, kArgon, UA, CPCOEF_block(), MOLMASS(), 4, 7);
    EXPECT_EQ(T1, 350.0);
    EXPECT_EQ(T2, 350.0);
}

TEST_F(UnitOperations, SeparatorBalancesEveryComponent) {
    const Comp kfact = {0.9, 0.7, 0.65, 0.9, 0.73, 0.55, 0.5};
    const Comp z = {0.02, 0.025, 0.60, 0.02, 0.08, 0.17, 0.085};
    Comp x{}, y{};
    double L = 0, V = 0;
    int ierr = -1;
    FLASH(kfact, x, L, y, V, 317.15, 82.41, z, 40000.0, PC(), TC(), OMEGA(), KIJA(), KIJB(), KIJC(), 0, 1, 7, ierr);
    EXPECT_EQ(ierr, 0);
    for (int j = 0; j < 7; ++j) EXPECT_NEAR(L * x[j] + V * y[j], 40000.0 * z[j], 1e-12 * 40000.0);
    EXPECT_GT(L, 0.0);
    // A negative flash word leaves every output as it was.
    state().srk_flash.forced_error = -2;
    Comp x2 = x, y2 = y;
    double L2 = L, V2 = V;
    FLASH(kfact, x2, L2, y2, V2, 300.0, 50.0, kLoopGas, 10.0, PC(), TC(), OMEGA(), KIJA(), KIJB(), KIJC(), 0, 1, 7,
          ierr);
    EXPECT_EQ(ierr, -2);
    EXPECT_EQ(x2, x);
    EXPECT_EQ(y2, y);
    EXPECT_EQ(L2, L);
    EXPECT_EQ(V2, V);
}

// A synthesis gas with ever more methanol, at the high-pressure
// separator's conditions: the first liquid appears without a step (the
// dew point and the two-phase iteration agree on the K-value factors), so
// a recycle closed around the separator finds its fixed point there. Gas
// that stays vapour leaves as the feed, with no error word, also where the
// dew-point search met a root below B (0.25 to 0.3 per cent methanol).
TEST_F(UnitOperations, SeparatorIsContinuousWhereTheFirstLiquidForms) {
    const Comp kfact = {0.9, 0.7, 0.65, 0.9, 0.73, 0.55, 0.5};
    const double F = 1000.0;
    double vapour_meoh_before = 0.0, liquid_before = 0.0;
    bool liquid_seen = false;
    for (int k = 0; k <= 40; ++k) {
        const double meoh = 0.0002 * k;  // 0 to 0.8 per cent
        Comp z = {0.19, 0.1, 0.68, 0.0003, meoh, 0.017, 0.0};
        double sum = 0.0;
        for (int j = 0; j < 6; ++j) sum += z[static_cast<std::size_t>(j)];
        z[6] = 1.0 - sum;
        Comp x{}, y{};
        double L = 0, V = 0;
        int ierr = -1;
        FLASH(kfact, x, L, y, V, 317.15, 82.41, z, F, PC(), TC(), OMEGA(), KIJA(), KIJB(), KIJC(), 0, 1, 7, ierr);
        EXPECT_EQ(ierr, 0) << meoh;
        for (int j = 0; j < 7; ++j) EXPECT_NEAR(L * x[j] + V * y[j], F * z[j], 1e-9 * F) << meoh;
        if (L == 0.0) {
            for (int j = 0; j < 7; ++j) EXPECT_NEAR(y[j], z[j], 1e-12) << meoh;
        }
        // The liquid grows from nothing, and the vapour's methanol changes
        // by no more than the feed's does from one point to the next.
        EXPECT_GE(L, liquid_before) << meoh;
        if (k > 0) {
            EXPECT_LE(std::abs(V * y[4] - vapour_meoh_before), 0.0002 * F + 1e-9) << meoh;
        }
        if (L > 0.0 && !liquid_seen) {
            liquid_seen = true;
            EXPECT_LT(L, 0.5) << meoh;  // no step to a finite liquid
        }
        vapour_meoh_before = V * y[4];
        liquid_before = L;
    }
    EXPECT_TRUE(liquid_seen);
    take_lines();
}

// The methanol unit's parameter table with the reactor's defaults.
std::vector<double> reactor_parameters() {
    std::vector<double> p(200, 0.0);
    slot(p, 5) = 5;
    slot(p, 6) = 10;
    slot(p, 7) = 2;
    slot(p, 21) = 50000.0 * 0.0820562 * 273.15 / 1000.0;  // 50000 kmol/h in thousand Sm3/h at 0 C
    slot(p, 22) = 498.15;
    slot(p, 42) = 11030;
    const double par[16] = {1923, 0.843, 7.25, 0.0405, 0.0452, 0.44, 819, 559,
                            0.0040645, 1260, 4.18, 20, 0.123, 1950, 0.35, 1e-8};
    for (int k = 0; k < 16; ++k) slot(p, 43 + k) = par[k];
    slot(p, 59) = 0.37;
    slot(p, 60) = 82.71;
    slot(p, 61) = 34.0;
    return p;
}

TEST_F(UnitOperations, ReactorAloneFillsTheProfileStreamsAndSteam) {
    const std::vector<double> param = reactor_parameters();
    std::vector<double> gas(21, 0.0);
    for (int j = 0; j < 7; ++j) gas[j] = kLoopGas[j];
    const std::vector<double> apos = {0.0, 0.8, 3.0, 5.0, 7.25}, aval(5, 1.0);
    const std::vector<double> grid = {0.0, 0.25, 0.37, 1.6, 2.95, 4.3, 5.65, 7.0, 7.25, 7.46};
    std::vector<double> profile(121 * 12, -1.0), streams(25 * 11, -1.0), results(100, -1.0);
    int flag = 0;
    state().heat_f.T_w = 513.0;
    METANOLREAKTOR(param, gas, apos, aval, grid, profile, streams, results, flag);
    ASSERT_EQ(flag, 0);
    const ColumnMajor<double> prof(profile, 121, 12), str(streams, 25, 11);
    EXPECT_EQ(prof.at1(1, 2), 82.71);
    EXPECT_NEAR(prof.at1(1, 3), 225.0, 1e-12);
    EXPECT_EQ(prof.at1(10, 1), 7.46);
    EXPECT_LT(prof.at1(10, 2), 82.71);
    EXPECT_GT(prof.at1(10, 8), 0.05);  // methanol formed
    EXPECT_EQ(prof.at1(11, 1), -1.0);
    EXPECT_NEAR(str.at1(12, 4), 50000.0, 1e-9);
    EXPECT_EQ(str.at1(12, 3), -1.0);
    EXPECT_LT(str.at1(13, 4), 50000.0);
    EXPECT_GT(results[61], 0.0);  // steam raised, ton/h
    EXPECT_NEAR(results[60], 240.0, 2.0);  // boiling water at 34 bar, deg C

    // A forced integrator failure: 25, nothing written.
    state().reactor_seam.forced_state = -5;
    std::vector<double> p2(121 * 12, -1.0), s2(25 * 11, -1.0), r2(100, -1.0);
    flag = 0;
    METANOLREAKTOR(param, gas, apos, aval, grid, p2, s2, r2, flag);
    EXPECT_EQ(flag, 25);
    EXPECT_EQ(p2, std::vector<double>(121 * 12, -1.0));
    EXPECT_EQ(s2, std::vector<double>(25 * 11, -1.0));
    EXPECT_EQ(r2, std::vector<double>(100, -1.0));

    // Twenty times the flow: the tubes' pressure drop takes the whole inlet
    // pressure, the plant's limit (948), not an integrator's code (before, 25).
    std::vector<double> choked = param;
    slot(choked, 21) *= 20.0;
    state().reactor_seam.forced_state = 0;
    flag = 0;
    METANOLREAKTOR(choked, gas, apos, aval, grid, p2, s2, r2, flag);
    EXPECT_EQ(flag, kReactorChoked);
    EXPECT_EQ(s2, std::vector<double>(25 * 11, -1.0));
    take_lines();
}

} // namespace
} // namespace orv::methanol
