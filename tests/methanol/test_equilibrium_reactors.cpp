#include "methanol/equilibrium_reactors.hpp"

#include "methanol/component_data.hpp"
#include "methanol/conventions.hpp"
#include "methanol/plant_defaults.hpp"
#include "methanol/state.hpp"
#include "methanol_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace orv::methanol {
namespace {

using Comp = std::array<double, 7>;

class EquilibriumReactors : public test::MethanolTest {
protected:
    void SetUp() override {
        test::MethanolTest::SetUp();
        // The methanol unit's built-in start estimates (variables only).
        state().equilibrium.prereformer = {0.0005, 0.03, 0.06, 0.6, 0.3};
        state().equilibrium.primary = {0.05, 0.06, 0.35, 0.36, 0.16};
        state().equilibrium.secondary = {0.13, 0.06, 0.47, 0.32, 0.01};
        state().equilibrium.methanol = {0.015, 0.05, 0.63, 0.015, 0.06};
    }
};

// Bounds that do not bind: 0 to 5 times the inlet flow.
std::array<double, 14> open_bounds() {
    std::array<double, 14> b{};
    for (int i = 7; i < 14; ++i) b[i] = 5.0;
    return b;
}

TEST_F(EquilibriumReactors, ConstantsOfThePublishedCorrelations) {
    EXPECT_NEAR(K_SHIFT(700.0), std::pow(10.0, 2073.0 / 700 - 2.029), 1e-12);
    EXPECT_NEAR(K_SHIFT(700.0), 8.5591, 5e-5);
    EXPECT_NEAR(K_MEOH(500.0) / 3.4674e-5, 1.0, 2e-5);
    EXPECT_NEAR(K_DAMPREF(1000.0), 27.2030, 5e-5);
    EXPECT_NEAR(K_REVDAMPREF(1000.0), std::exp(3.277) / 100.0, 1e-12);
}

TEST_F(EquilibriumReactors, AZeroPartialPressureMakesItsReactionsProductZero) {
    // Reformer variables CO, CO2, H2, H2O, CH4; no methane left.
    const std::array<int, 5> ix = {1, 2, 3, 4, 6};
    const std::array<double, 5> X = {10, 5, 30, 20, 0};
    const std::array<double, 7> F_in = {0, 5, 0, 30, 1, 10, 2};
    const std::array<double, 14> S = {1, -1, 0, 1, 3, 1, -1, -1, 0, 0, -1, 0, 0, 0};
    const std::array<double, 21> A = {1, 0, 1, 1, 0, 2, 0, 2, 0, 0, 2, 1, 1, 4, 1, 1, 4, 0, 0, 0, 0};
    const std::array<double, 2> K = {27.0, 1.5};
    std::array<double, 5> R{};
    RES_EQ(ix, 5, X, F_in, 30.0, K, S, A, 7, 2, R);
    EXPECT_EQ(R[0], -27.0);
    const double total = 10 + 5 + 30 + 20 + 1 + 0 + 2, p = 30.0 / total;
    EXPECT_NEAR(R[1], (5 * p) * (30 * p) / ((10 * p) * (20 * p)) - 1.5, 1e-12);
    EXPECT_NEAR(R[2], (10 + 5 + 0) - (0 + 5 + 10), 1e-12);  // carbon: CO + CO2 + CH4 (MeOH passes)
}

TEST_F(EquilibriumReactors, CorrelationsAgreeCoarselyWithIdealGasThermodynamics) {
    // Reforming, shift and methanol from the component table.
    const std::array<double, 21> S = {1, -1, 0,  0, 1, -1,  3, 1, -3,  -1, -1, 1,  0, 0, 1,  -1, 0, 0,  0, 0, 0};
    struct Range {
        int r;
        double lo, hi, tol;
        double (*correlation)(double);
    };
    const Range ranges[] = {{0, 450, 1200, 0.15, K_DAMPREF}, {1, 450, 700, 0.06, K_SHIFT}, {2, 450, 700, 0.50, K_MEOH}};
    for (const Range& g : ranges)
        for (double T = g.lo; T <= g.hi; T += 25.0) {
            std::array<double, 3> K{};
            K_LIKEVEKT(T, CPCOEF_block(), HFORM(), GFORM(), S, 7, 3, 4, K);
            EXPECT_NEAR(K[g.r] / g.correlation(T), 1.0, g.tol) << "reaction " << g.r << " at " << T;
        }
}

// p_j of the outlet.
double pp(const Comp& y, int j, double P) { return y[j - 1] * P; }

struct Element {
    double C, H, O;
};
Element elements(const Comp& y, double F) {
    return {F * (y[0] + y[1] + y[4] + y[5]), F * (2 * y[2] + 2 * y[3] + 4 * y[4] + 4 * y[5]),
            F * (y[0] + 2 * y[1] + y[3] + y[4])};
}

TEST_F(EquilibriumReactors, OutletsAreAtEquilibriumAndCloseTheElementBalances) {
    const double tol = 1e-9;
    const auto b = open_bounds();
    // Reformers: steam and methane with some CO2; at their temperatures.
    const Comp feeds[] = {{0.0, 0.01, 0.02, 0.70, 0.0, 0.27, 0.0}, {0.01, 0.05, 0.10, 0.55, 0.0, 0.28, 0.01}};
    for (const Comp& y_in : feeds) {
        for (double T : {950.0, 1030.0}) {
            Comp y{};
            double F = 0, Q = 0;
            int ierr = -1;
            PRIMAERREFORMER(34.31, T, y_in, 10000.0, 886.0, tol, 500, -1, -10.0, -10.0, b, y, F, Q, ierr);
            ASSERT_EQ(ierr, 0) << T;
            const double P = 34.31;
            const double Qref = pp(y, 1, P) * std::pow(pp(y, 3, P), 3) / (pp(y, 6, P) * pp(y, 4, P));
            const double Qsh = pp(y, 2, P) * pp(y, 3, P) / (pp(y, 1, P) * pp(y, 4, P));
            EXPECT_NEAR(Qref, K_DAMPREF(T - 10.0), 2 * tol + 1e-12 * Qref);
            EXPECT_NEAR(Qsh, K_SHIFT(T - 10.0), 2 * tol + 1e-12 * Qsh);
            const Element in = elements(y_in, 10000.0), out = elements(y, F);
            EXPECT_NEAR(out.C, in.C, 1e-9 * in.C);
            EXPECT_NEAR(out.H, in.H, 1e-9 * in.H);
            EXPECT_NEAR(out.O, in.O, 1e-9 * in.O);
        }
    }
    // Pre-reformer at 733 K with its own bounds.
    {
        const Comp y_in = {0.0, 0.01, 0.02, 0.70, 0.0, 0.27, 0.0};
        Comp y{};
        double F = 0;
        int ierr = -1;
        PREREFORMER(37.2, 733.15, y_in, 10000.0, tol, 500, -1, -10.0, -10.0, b, y, F, ierr);
        ASSERT_EQ(ierr, 0);
        const double P = 37.2;
        EXPECT_NEAR(pp(y, 1, P) * std::pow(pp(y, 3, P), 3) / (pp(y, 6, P) * pp(y, 4, P)), K_DAMPREF(723.15), 2 * tol);
        const Element in = elements(y_in, 10000.0), out = elements(y, F);
        EXPECT_NEAR(out.H, in.H, 1e-9 * in.H);
    }
    // Secondary equilibrium with oxygen and argon: the balance includes them.
    {
        const Comp y_in = {0.07, 0.06, 0.40, 0.35, 0.0, 0.11, 0.01};
        Comp y{};
        double F = 0;
        int ierr = -1;
        const double V = 26500.0, x_Ar = 0.005, F_in = 10000.0;
        SEKUNDAERLIKEVEKT(34.0, 1273.0, y_in, F_in, V, x_Ar, -150.0, -150.0, tol, 500, -1, b, y, F, ierr);
        ASSERT_EQ(ierr, 0);
        const double n = V / (0.0820562 * 273.15);
        const Element in = elements(y_in, F_in), out = elements(y, F);
        EXPECT_NEAR(out.C, in.C, 1e-9 * in.C);
        EXPECT_NEAR(out.H, in.H, 1e-9 * in.H);
        EXPECT_NEAR(out.O, in.O + 2 * (1 - x_Ar) * n, 1e-9 * in.O);
        EXPECT_NEAR(F * y[6], F_in * y_in[6] + x_Ar * n, 1e-9 * F);
    }
    // Methanol reactor.
    {
        const Comp y_in = {0.05, 0.05, 0.68, 0.005, 0.005, 0.21, 0.0};
        Comp y{};
        double F = 0;
        int ierr = -1;
        // 100 kmol/h, so that the element balances can meet 1e-12 kmol/h.
        MEOHLIKEVREAKTOR(82.38, 513.15, y_in, 100.0, 1e-12, 500, -1, b, y, F, ierr);
        ASSERT_EQ(ierr, 0);
        const double P = 82.38;
        EXPECT_NEAR(pp(y, 5, P) * pp(y, 4, P) / (pp(y, 2, P) * std::pow(pp(y, 3, P), 3)), K_MEOH(513.15), 2e-12);
        const Element in = elements(y_in, 100.0), out = elements(y, F);
        EXPECT_NEAR(out.C, in.C, 1e-9 * in.C);
        EXPECT_NEAR(out.O, in.O, 1e-9 * in.O);
    }
}

// The same equilibrium by two reaction extents, Newton's method on the
// logarithms of the two equilibrium conditions.
Comp by_extents(const Comp& F_in, const std::array<std::array<double, 7>, 2>& nu, double P,
                const std::array<double, 2>& K, std::array<double, 2> xi) {
    auto flows = [&](const std::array<double, 2>& x) {
        Comp L{};
        for (int j = 0; j < 7; ++j) L[j] = F_in[j] + x[0] * nu[0][j] + x[1] * nu[1][j];
        return L;
    };
    auto g = [&](const std::array<double, 2>& x) {
        const Comp L = flows(x);
        double total = 0;
        for (double l : L) total += l;
        std::array<double, 2> r{};
        for (int k = 0; k < 2; ++k) {
            double lnQ = 0;
            for (int j = 0; j < 7; ++j)
                    if (nu[k][j] != 0) lnQ += nu[k][j] * std::log(L[j] * P / total);
            r[k] = lnQ - std::log(K[k]);
        }
        return r;
    };
    for (int it = 0; it < 100; ++it) {
        const auto r = g(xi);
        double J[2][2];
        for (int c = 0; c < 2; ++c) {
            auto xp = xi;
            const double h = 1e-7 * std::max(1.0, std::abs(xi[c]));
            xp[c] += h;
            const auto rp = g(xp);
            J[0][c] = (rp[0] - r[0]) / h;
            J[1][c] = (rp[1] - r[1]) / h;
        }
        const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
        std::array<double, 2> step = {(r[0] * J[1][1] - r[1] * J[0][1]) / det, (J[0][0] * r[1] - J[1][0] * r[0]) / det};
        // Damped: every flow stays positive.
        for (;;) {
            const Comp L = flows({xi[0] - step[0], xi[1] - step[1]});
            bool positive = true;
            for (int j = 0; j < 7; ++j) positive = positive && (L[j] > 0 || (F_in[j] == 0 && nu[0][j] == 0 && nu[1][j] == 0));
            if (positive) break;
            step[0] /= 2;
            step[1] /= 2;
        }
        xi[0] -= step[0];
        xi[1] -= step[1];
    }
    const Comp L = flows(xi);
    double total = 0;
    for (double l : L) total += l;
    Comp y{};
    for (int j = 0; j < 7; ++j) y[j] = L[j] / total;
    return y;
}

TEST_F(EquilibriumReactors, IndependentExtentSolveAgrees) {
    const auto b = open_bounds();
    {
        const Comp y_in = {0.05, 0.05, 0.68, 0.005, 0.005, 0.21, 0.0};
        // A small flow, so that the element balances can meet 1e-12 kmol/h;
        // the methanol constant is about 1e-5, so the equilibrium then holds
        // to about 1e-7 relative.
        const double F_in = 100.0, P = 82.38, T = 513.15;
        Comp y{};
        double F = 0;
        int ierr = -1;
        MEOHLIKEVREAKTOR(P, T, y_in, F_in, 1e-12, 500, -1, b, y, F, ierr);
        ASSERT_EQ(ierr, 0);
        Comp F_comp{};
        for (int j = 0; j < 7; ++j) F_comp[j] = y_in[j] * F_in;
        const Comp ref = by_extents(F_comp, {{{0, -1, -3, 1, 1, 0, 0}, {-1, 1, 1, -1, 0, 0, 0}}}, P,
                                    {K_MEOH(T), K_SHIFT(T)}, {1.0, 1.0});
        for (int j = 0; j < 7; ++j) EXPECT_NEAR(y[j], ref[j], 1e-6 * ref[j]) << j;
    }
    {
        const Comp y_in = {0.0, 0.01, 0.02, 0.70, 0.0, 0.27, 0.0};
        const double F_in = 100.0, P = 34.31, T = 1030.0;
        Comp y{};
        double F = 0, Q = 0;
        int ierr = -1;
        PRIMAERREFORMER(P, T, y_in, F_in, T, 1e-12, 500, -1, 0.0, 0.0, b, y, F, Q, ierr);
        ASSERT_EQ(ierr, 0);
        Comp F_comp{};
        for (int j = 0; j < 7; ++j) F_comp[j] = y_in[j] * F_in;
        const Comp ref = by_extents(F_comp, {{{1, 0, 3, -1, 0, -1, 0}, {-1, 1, 1, -1, 0, 0, 0}}}, P,
                                    {K_DAMPREF(T), K_SHIFT(T)}, {20.0, 5.0});
        for (int j = 0; j < 7; ++j) {
            if (ref[j] > 0) {
                EXPECT_NEAR(y[j], ref[j], 1e-6 * ref[j]) << j;
            }
        }
    }
}

TEST_F(EquilibriumReactors, PrimaryReformerHeatBalance) {
    const auto b = open_bounds();
    const Comp y_in = {0.0, 0.01, 0.02, 0.70, 0.0, 0.27, 0.0};
    const double F_in = 10000.0, P = 34.31, T = 1030.0;
    Comp y{};
    double F = 0, Q = 0;
    int ierr = -1;
    PRIMAERREFORMER(P, T, y_in, F_in, T, 1e-10, 500, -1, -10.0, -10.0, b, y, F, Q, ierr);
    ASSERT_EQ(ierr, 0);
    // Reaction enthalpies at T by Hess's law, kJ/mol.
    auto H = [T](int i) { return HFORM()[i - 1] + 0.001 * (h_ideal(i, T) - h_ideal(i, double(298.15f))); };
    const double dH_ref = H(kCO) + 3 * H(kH2) - H(kCH4) - H(kH2O);
    const double dH_shift = H(kCO2) + H(kH2) - H(kCO) - H(kH2O);
    const double xi_ref = F_in * y_in[kCH4 - 1] - F * y[kCH4 - 1];
    const double xi_shift = F * y[kCO2 - 1] - F_in * y_in[kCO2 - 1];
    EXPECT_NEAR(Q, -1000.0 * (xi_ref * dH_ref + xi_shift * dH_shift), 1e-7 * std::abs(Q));
    EXPECT_LT(Q, 0.0);
    EXPECT_NEAR(enthalpy_flow(y_in, F_in, 900.0) - enthalpy_flow(y_in, F_in, 900.0), 0.0, 0.0);
}

// The adiabatic secondary reformer at 34 bar on one feed at 1000 K with
// 6000 m3/h of oxygen: run from T_start (K) with the outlet's limits lo_C
// to hi_C gives the outlet T (K) and returns the error word.
struct AdiabaticSecondary {
    Comp y_in = {0.07, 0.06, 0.40, 0.35, 0.0, 0.11, 0.01};
    double F_in = 10000.0, tol = 1e-9;
    double H_in = enthalpy_flow(y_in, F_in, 1000.0);
    Comp y{};
    double F = 0;

    int run(double T_start, double lo_C, double hi_C, double& T) {
        int ierr = -1;
        SEKUNDAERREFORMER(34.0, T_start, y_in, F_in, H_in, 6000.0, 0.005, tol, 500, -1, lo_C, hi_C, -150.0, -150.0,
                          open_bounds(), y, F, T, ierr);
        return ierr;
    }
};

TEST_F(EquilibriumReactors, AdiabaticSecondaryReformerClosesItsEnergyBalance) {
    AdiabaticSecondary s;
    double T = 0;
    ASSERT_EQ(s.run(1250.0, 700.0, 1300.0, T), 0);
    EXPECT_NEAR(enthalpy_flow(s.y, s.F, T), s.H_in, s.tol * 1e9);
    EXPECT_GE(T, 700.0 + 273.15);
    EXPECT_LE(T, 1300.0 + 273.15);
}

// Outside its temperature limits the secondary reformer has no outlet: the
// energy balance's root lies above the upper limit (too much oxygen for its
// feed) or below the lower one, and the reformer says which. Within the
// limits the same feed converges, also from a start far from the root.
TEST_F(EquilibriumReactors, SecondaryReformerOutletBeyondItsLimits) {
    AdiabaticSecondary s;
    double T_root = 0;
    ASSERT_EQ(s.run(1250.0, 700.0, 1300.0, T_root), 0);
    const double root_C = T_root - 273.15;
    const struct {
        double lo_C, hi_C;
        int code;
    } cases[] = {{root_C - 200.0, root_C - 20.0, kSecondaryTooHot},
                 {root_C + 20.0, root_C + 200.0, kSecondaryTooCold},
                 {root_C - 20.0, root_C + 20.0, 0}};
    for (const auto& c : cases) {
        for (const double start : {c.lo_C + 273.15, c.hi_C + 273.15}) {
            double T = -1;
            EXPECT_EQ(s.run(start, c.lo_C, c.hi_C, T), c.code) << c.lo_C << " to " << c.hi_C;
            if (c.code == 0) {
                EXPECT_NEAR(T, T_root, 1e-3);
            } else {
                EXPECT_EQ(T, -1.0);  // no outlet temperature
            }
        }
    }
    take_lines();
}

// The equilibrium methanol reactor on the built-in synthesis gas from the
// built-in start, from 180 to 300 C: the outlet meets the published
// equilibrium constants (Graaf et al., 1986, Chem. Eng. Sci. 41, 2883:
// log10 K = 3066/T - 10.592 bar^-2 for CO2 + 3 H2 = MeOH + H2O, and
// log10 K = 2073/T - 2.029 for the shift), written out here, to the solver's
// tolerance, and keeps C, H and O. Below 230 C the stored start's path runs
// into the bounds and the reactor starts again from its own estimate.
// The methanol reactor on the built-in synthesis gas at P (bar) and T_C
// (C) from the built-in start: converged, at both equilibria to the
// solver's tolerance, with C, H and O kept.
void ExpectMethanolEquilibrium(double P, double T_C) {
    const std::array<double, 14> bounds = {0, 0, 0, 0, 0, 0, 0, 0.4, 0.4, 1, 0.4, 0.4, 0.4, 0.4};
    const Comp y_in = {0.1845, 0.0897, 0.7014, 0, 0, 0.0207, 0.0037};
    const double F_in = 11970.8, tol = 1e-9;
    state().equilibrium.methanol = {0.015, 0.05, 0.63, 0.015, 0.06};
    const double T = T_C + 273.15;
    Comp y{};
    double F = 0;
    int ierr = -1;
    MEOHLIKEVREAKTOR(P, T, y_in, F_in, tol, 500, -1, bounds, y, F, ierr);
    ASSERT_EQ(ierr, 0) << P << " bar, " << T_C << " C";
    const double K_methanol = std::pow(10.0, 3066.0 / T - 10.592), K_shift = std::pow(10.0, 2073.0 / T - 2.029);
    EXPECT_NEAR(pp(y, 5, P) * pp(y, 4, P) / (pp(y, 2, P) * std::pow(pp(y, 3, P), 3)), K_methanol, 2 * tol)
        << P << " bar, " << T_C << " C";
    EXPECT_NEAR(pp(y, 2, P) * pp(y, 3, P) / (pp(y, 1, P) * pp(y, 4, P)), K_shift, 2 * tol)
        << P << " bar, " << T_C << " C";
    const Element in = elements(y_in, F_in), out = elements(y, F);
    EXPECT_NEAR(out.C, in.C, 1e-9 * in.C) << P << " bar, " << T_C << " C";
    EXPECT_NEAR(out.H, in.H, 1e-9 * in.H) << P << " bar, " << T_C << " C";
    EXPECT_NEAR(out.O, in.O, 1e-9 * in.O) << P << " bar, " << T_C << " C";
}

TEST_F(EquilibriumReactors, MethanolReactorFrom180To300C) {
    for (const double T_C : {180.0, 190.0, 200.0, 210.0, 220.0, 240.0, 260.0, 280.0, 300.0})
        ExpectMethanolEquilibrium(82.38, T_C);
    take_lines();
}

// With the unit's built-in bounds the primary reformer reaches its
// equilibrium over its whole range, 600 to 1000 C, from the pre-reformer's
// outlet of the example plant (with its built-in start store each time): at
// 850 C and above the equilibrium holds more hydrogen than half the inlet
// flow, where the bounds of the reformer's data stopped the solve before.
TEST_F(EquilibriumReactors, PrimaryReformerOverItsRangeWithTheBuiltInBounds) {
    const std::array<double, 14> b = kBuiltInReactorBounds[1];
    const Comp y_in = {0.000357, 0.0229, 0.0684, 0.638, 0.00023, 0.267, 0.0026};
    const double F_in = 10727.8, P = 34.31, tol = 1e-9;
    double most_hydrogen = 0.0;
    for (double T_C = 600.0; T_C <= 1000.0; T_C += 25.0) {
        state().equilibrium.primary = {0.05, 0.06, 0.35, 0.36, 0.16};
        const double T = T_C + 273.15;
        Comp y{};
        double F = 0, Q = 0;
        int ierr = -1;
        PRIMAERREFORMER(P, T, y_in, F_in, 886.15, tol, 500, -1, -10.0, -10.0, b, y, F, Q, ierr);
        ASSERT_EQ(ierr, 0) << T_C << " C";
        const double Qref = pp(y, 1, P) * std::pow(pp(y, 3, P), 3) / (pp(y, 6, P) * pp(y, 4, P));
        const double Qsh = pp(y, 2, P) * pp(y, 3, P) / (pp(y, 1, P) * pp(y, 4, P));
        EXPECT_NEAR(Qref / K_DAMPREF(T - 10.0), 1.0, 1e-9) << T_C << " C";
        EXPECT_NEAR(Qsh / K_SHIFT(T - 10.0), 1.0, 1e-9) << T_C << " C";
        const Element in = elements(y_in, F_in), out = elements(y, F);
        EXPECT_NEAR(out.C, in.C, 1e-9 * in.C) << T_C << " C";
        EXPECT_NEAR(out.H, in.H, 1e-9 * in.H) << T_C << " C";
        EXPECT_NEAR(out.O, in.O, 1e-9 * in.O) << T_C << " C";
        most_hydrogen = std::max(most_hydrogen, y[2] * F / F_in);
    }
    EXPECT_GT(most_hydrogen, 0.5);
    take_lines();
}

TEST_F(EquilibriumReactors, WithoutOxygenTheSecondaryIsTheIsothermalEquilibrium) {
    const auto b = open_bounds();
    const Comp y_in = {0.0, 0.01, 0.02, 0.70, 0.0, 0.27, 0.0};
    state().equilibrium.secondary = state().equilibrium.primary;
    Comp y1{}, y2{};
    double F1 = 0, F2 = 0, Q = 0;
    int e1 = -1, e2 = -1;
    PRIMAERREFORMER(34.0, 1000.0, y_in, 10000.0, 1000.0, 1e-10, 500, -1, -20.0, -30.0, b, y1, F1, Q, e1);
    SEKUNDAERLIKEVEKT(34.0, 1000.0, y_in, 10000.0, 0.0, 0.0, -20.0, -30.0, 1e-10, 500, -1, b, y2, F2, e2);
    ASSERT_EQ(e1, 0);
    ASSERT_EQ(e2, 0);
    EXPECT_EQ(F1, F2);
    EXPECT_EQ(y1, y2);
}

TEST_F(EquilibriumReactors, FailuresLeaveOutputsAndStore) {
    const auto b = open_bounds();
    const Comp y_in = {0.05, 0.05, 0.68, 0.005, 0.005, 0.21, 0.0};
    struct Case {
        const char* what;
        int limit;
        std::array<double, 14> bounds;
        std::array<double, 5> store;
        int expected;
    };
    std::array<double, 14> tight = b;
    tight[7 + 4] = 1e-6;  // no methanol may form: the bounds stop progress
    const Case cases[] = {
        // No call allowed: neither the stored start nor the restart from the
        // equilibrium's estimate gets a step.
        {"call limit", 0, b, state().equilibrium.methanol, 611},
        {"singular start", 500, b, {0, 0, 0, 0, 0}, 613},
        {"bounds impede", 500, tight, state().equilibrium.methanol, 615},
    };
    for (const Case& c : cases) {
        state().equilibrium.methanol = c.store;
        Comp y;
        y.fill(-1.0);
        double F = -1;
        int ierr = 0;
        MEOHLIKEVREAKTOR(82.38, 513.15, y_in, 50000.0, 1e-9, c.limit, -1, c.bounds, y, F, ierr);
        EXPECT_EQ(ierr, c.expected) << c.what;
        EXPECT_EQ(F, -1.0) << c.what;
        EXPECT_EQ(y[0], -1.0) << c.what;
        EXPECT_EQ(state().equilibrium.methanol, c.store) << c.what;
    }
    take_lines();
}

TEST_F(EquilibriumReactors, ASecondCallStartsFromTheStoredOutlet) {
    const auto b = open_bounds();
    const Comp y_in = {0.05, 0.05, 0.68, 0.005, 0.005, 0.21, 0.0};
    Comp y{};
    double F = 0;
    int ierr = -1;
    MEOHLIKEVREAKTOR(82.38, 513.15, y_in, 50000.0, 1e-9, 500, -1, b, y, F, ierr);
    ASSERT_EQ(ierr, 0);
    const long long cold_calls = state().equilibrium.solver_calls;
    ASSERT_GT(cold_calls, 7);
    // Warm: the stored outlet is this equilibrium, found in fewer calls.
    state().equilibrium.solver_calls = 0;
    MEOHLIKEVREAKTOR(82.38, 513.15, y_in, 50000.0, 1e-9, 500, -1, b, y, F, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_LT(state().equilibrium.solver_calls, cold_calls);
}

// From its built-in start, over the methanol reactor's whole range (35 to
// 130 bar, 170 to 320 C, every 5 bar and 2 C): every point converges, where
// the stored start reaches the call limit by the restart from the
// equilibrium's own estimate, and the outlet meets both equilibrium
// constants (Graaf et al., 1986, as above) and keeps C, H and O.
TEST_F(EquilibriumReactors, MethanolReactorConvergesOverItsWholeRange) {
    for (double P = 35.0; P <= 130.0; P += 5.0)
        for (double T_C = 170.0; T_C <= 320.0; T_C += 2.0) ExpectMethanolEquilibrium(P, T_C);
    take_lines();
}

} // namespace
} // namespace orv::methanol
