#include "methanol/srk_flash.hpp"

#include "methanol/component_data.hpp"
#include "methanol/state.hpp"
#include "methanol_fixture.hpp"
#include "common/error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

extern "C" void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda, double* wr,
                       double* wi, double* vl, const int* ldvl, double* vr, const int* ldvr, double* work,
                       const int* lwork, int* info);

namespace orv::methanol {
namespace {

using Comp = std::array<double, 7>;

class SrkFlash : public test::MethanolTest {};

// Fugacity coefficients of the Soave (1972) equation of state, written from
// the paper: a_i = 0.42748 R^2 Tc^2/Pc alpha_i, alpha_i = (1 + m_i (1 -
// sqrt(Tr)))^2, m_i = 0.480 + 1.574 w - 0.176 w^2, b_i = 0.08664 R Tc/Pc,
// a_ij = (1 - k_ij) sqrt(a_i a_j). The compressibility factor is found by
// bisection of the cubic (largest root for the vapour, smallest above B for
// the liquid). P in Pa.
Comp soave_phi(const Comp& x, double P, double T, bool vapour) {
    const double R = 8.314;
    Comp a{}, b{};
    for (int i = 0; i < 7; ++i) {
        const double Tc = TC()[i], Pc = PC()[i] * 1e5, w = OMEGA()[i];
        const double m = 0.480 + 1.574 * w - 0.176 * w * w;
        const double alpha = std::pow(1 + m * (1 - std::sqrt(T / Tc)), 2);
        a[i] = 0.42748 * R * R * Tc * Tc / Pc * alpha;
        b[i] = 0.08664 * R * Tc / Pc;
    }
    auto aij = [&](int i, int j) { return (1 - KIJA()[i + 7 * j]) * std::sqrt(a[i] * a[j]); };
    double am = 0, bm = 0;
    for (int i = 0; i < 7; ++i) {
        bm += x[i] * b[i];
        for (int j = 0; j < 7; ++j) am += x[i] * x[j] * aij(i, j);
    }
    const double A = am * P / (R * R * T * T), B = bm * P / (R * T);
    auto f = [&](double Z) { return ((Z - 1) * Z + (A - B - B * B)) * Z - A * B; };
    // Sign changes on a fine grid from B upwards; the root wanted is bisected.
    std::vector<std::pair<double, double>> brackets;
    const double top = 3.0;
    const int steps = 300000;
    double z0 = B * (1 + 1e-12), f0 = f(z0);
    for (int k = 1; k <= steps; ++k) {
        const double z1 = B + (top - B) * k / steps, f1 = f(z1);
        if ((f0 < 0) != (f1 < 0)) brackets.emplace_back(z0, z1);
        z0 = z1;
        f0 = f1;
    }
    EXPECT_FALSE(brackets.empty());
    auto [lo, hi] = vapour ? brackets.back() : brackets.front();
    for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (lo + hi);
        if ((f(mid) < 0) == (f(lo) < 0)) lo = mid;
        else hi = mid;
    }
    const double Z = 0.5 * (lo + hi);
    Comp phi{};
    for (int i = 0; i < 7; ++i) {
        double sum = 0;
        for (int j = 0; j < 7; ++j) sum += x[j] * aij(i, j);
        const double ln_phi = b[i] / bm * (Z - 1) - std::log(Z - B) - A / B * (2 * sum / am - b[i] / bm) * std::log(1 + B / Z);
        phi[i] = std::exp(ln_phi);
    }
    return phi;
}

struct Flash {
    double V = -1;
    Comp K{}, X{}, Y{};
    int ierr = -1;
};

Flash flash(const Comp& z, double P_bar, double T, const Comp& kfact = {1, 1, 1, 1, 1, 1, 1}) {
    Flash f;
    PTFLASH(kfact, f.V, f.K, f.X, f.Y, z, P_bar, T, PC(), TC(), OMEGA(), KIJA(), KIJB(), KIJC(), 0, 1, 7, f.ierr);
    return f;
}

// Reactor outlets of a methanol loop at three conversions (CO, CO2, H2, H2O,
// MeOH, CH4, Ar).
const Comp kOutlets[] = {
    {0.05, 0.035, 0.70, 0.005, 0.02, 0.12, 0.07},
    {0.035, 0.03, 0.66, 0.01, 0.05, 0.14, 0.075},
    {0.02, 0.025, 0.60, 0.02, 0.08, 0.17, 0.085},
};

TEST_F(SrkFlash, ReactorOutletsSplitIntoCrudeMethanolAndRecycleGas) {
    int two_phase = 0;
    for (const Comp& z : kOutlets)
        for (double T : {303.15, 318.15, 333.15})
            for (double P : {10.0, 40.0, 85.0}) {
                const Flash f = flash(z, P, T);
                SCOPED_TRACE(testing::Message() << "z_MeOH " << z[4] << " T " << T << " P " << P);
                EXPECT_EQ(f.ierr, 0);
                EXPECT_GE(f.V, 0.0);
                EXPECT_LE(f.V, 1.0);
                for (int i = 0; i < 7; ++i) EXPECT_NEAR((1 - f.V) * f.X[i] + f.V * f.Y[i], z[i], 1e-12);
                if (f.V == 1.0) continue;
                ++two_phase;
                EXPECT_TRUE(state().srk_flash.converged);
                double sx = 0, sy = 0;
                for (int i = 0; i < 7; ++i) {
                    sx += f.X[i];
                    sy += f.Y[i];
                }
                EXPECT_NEAR(sx, 1.0, 1e-9);
                EXPECT_NEAR(sy, 1.0, 1e-9);
                const Comp phi_v = soave_phi(f.Y, P * 1e5, T, true);
                const Comp phi_l = soave_phi(f.X, P * 1e5, T, false);
                for (int i = 0; i < 7; ++i) {
                    const double fv = f.Y[i] * phi_v[i], fl = f.X[i] * phi_l[i];
                    EXPECT_NEAR(fv / fl, 1.0, 1e-6) << "component " << i + 1;
                }
                EXPECT_GT(f.X[kMeOH - 1] + f.X[kH2O - 1], 0.8);
                EXPECT_GT(f.Y[kH2 - 1], 0.5);
            }
    EXPECT_GE(two_phase, 20);
    EXPECT_TRUE(take_lines().empty());
}

TEST_F(SrkFlash, CorrectionFactorsEnterThePhaseEquilibriumOnce) {
    const Comp kfact = {1.02, 0.97, 1.05, 0.9, 1.1, 1.0, 0.95};
    const double P = 80.0, T = 313.15;
    const Flash f = flash(kOutlets[1], P, T, kfact);
    ASSERT_LT(f.V, 1.0);
    const Comp phi_v = soave_phi(f.Y, P * 1e5, T, true);
    const Comp phi_l = soave_phi(f.X, P * 1e5, T, false);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(f.Y[i] * phi_v[i] / (kfact[i] * f.X[i] * phi_l[i]), 1.0, 1e-6) << "component " << i + 1;
}

TEST_F(SrkFlash, GasAboveItsDewPressureStaysVapour) {
    const Comp z = {0.05, 0.035, 0.72, 0.002, 0.003, 0.12, 0.07};
    const double P = 10.0, T = 333.15;
    // Its dew pressure at T lies far above P.
    Comp K{}, X{}, Y{};
    double P_wilson = 0, P_dew = 0;
    int ierr = 0;
    SIMPLEDEWP(P_wilson, K, X, Y, z, P, T, PC(), TC(), OMEGA(), 7);
    DEWP(P_dew, K, X, z, P_wilson, T, PC(), TC(), OMEGA(), KIJA(), 0, 7, ierr);
    EXPECT_GT(P_dew, 100.0);
    const Flash f = flash(z, P, T);
    EXPECT_EQ(f.V, 1.0);
    EXPECT_EQ(f.Y, z);
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(f.X[i], z[i] / f.K[i]);
}

TEST_F(SrkFlash, WithoutTheEquationOfStateTheWilsonDewPressureDecides) {
    // Wilson's dew pressure of this gas at 60 C is about 74 bar.
    const Comp z = {0.05, 0.035, 0.72, 0.002, 0.003, 0.12, 0.07};
    const Comp ones = {1, 1, 1, 1, 1, 1, 1};
    Flash f;
    PTFLASH(ones, f.V, f.K, f.X, f.Y, z, 70.0, 333.15, PC(), TC(), OMEGA(), KIJA(), KIJB(), KIJC(), 0, 0, 7, f.ierr);
    EXPECT_EQ(f.V, 1.0);
    PTFLASH(ones, f.V, f.K, f.X, f.Y, z, 80.0, 333.15, PC(), TC(), OMEGA(), KIJA(), KIJB(), KIJC(), 0, 0, 7, f.ierr);
    EXPECT_LT(f.V, 1.0);
    for (int i = 0; i < 7; ++i) {
        const double wilson = PC()[i] / 80.0 * std::exp(5.373 * (1 + OMEGA()[i]) * (1 - TC()[i] / 333.15));
        EXPECT_NEAR(f.K[i], wilson, 1e-12 * wilson);
    }
}

TEST_F(SrkFlash, CompressibilityBelowBLeavesTheKValuesAndAppliesTheFactorsOnce) {
    // Every equation-of-state evaluation of the iteration reports Z <= B, so
    // the K-values stay Wilson's from the start flash, times KFACT once.
    const Comp kfact = {1.1, 0.9, 1.2, 0.8, 1.05, 0.95, 1.3};
    const double P = 60.0, T = 318.15;
    state().srk_flash.force_701_from_iteration = 1;
    const Flash f = flash(kOutlets[2], P, T, kfact);
    EXPECT_EQ(f.ierr, kSrkRootBelowB);
    for (int i = 0; i < 7; ++i) {
        const double wilson = PC()[i] / P * std::exp(5.373 * (1 + OMEGA()[i]) * (1 - TC()[i] / T));
        EXPECT_NEAR(f.K[i], kfact[i] * wilson, 1e-12 * f.K[i]) << "component " << i + 1;
    }
    EXPECT_TRUE(state().srk_flash.converged);
}

TEST_F(SrkFlash, WilsonFlashOfAOnePhaseFeedGivesAUniformOtherPhase) {
    Comp K{}, X{}, Y{};
    double V = -1;
    const Comp gas = {0.1, 0.05, 0.7, 0.0, 0.0, 0.1, 0.05};
    SIMPLEFLASH(V, K, X, Y, gas, 5.0, 400.0, PC(), TC(), OMEGA(), 7);
    EXPECT_EQ(V, 1.0);
    EXPECT_EQ(Y, gas);
    for (double x : X) EXPECT_EQ(x, 1.0 / 7);
    const Comp liquid = {0.0, 0.0, 0.0, 0.5, 0.5, 0.0, 0.0};
    SIMPLEFLASH(V, K, X, Y, liquid, 50.0, 300.0, PC(), TC(), OMEGA(), 7);
    EXPECT_EQ(V, 0.0);
    EXPECT_EQ(X, liquid);
    for (double y : Y) EXPECT_EQ(y, 1.0 / 7);
}

TEST_F(SrkFlash, DewPressureWithoutABracketIsTheStartEstimate) {
    // From 0.001 bar, 100 factors of 1.1 do not reach the dew pressure of
    // about 156 bar.
    const Comp z = {0.05, 0.035, 0.72, 0.002, 0.003, 0.12, 0.07};
    Comp K{}, X{}, Y{};
    double P_wilson = 0, P_dew = 0;
    int ierr = 0;
    SIMPLEDEWP(P_wilson, K, X, Y, z, 10.0, 333.15, PC(), TC(), OMEGA(), 7);
    DEWP(P_dew, K, X, z, 1e-3, 333.15, PC(), TC(), OMEGA(), KIJA(), 0, 7, ierr);
    EXPECT_EQ(P_dew, 1e-3);
    EXPECT_EQ(take_lines(), std::vector<std::string>{" Warning: Did not find root in dewp"});
    DEWP(P_dew, K, X, z, P_wilson, 333.15, PC(), TC(), OMEGA(), KIJA(), 0, 7, ierr);
    EXPECT_NEAR(P_dew, 156.0, 1.0);
    EXPECT_TRUE(take_lines().empty());
}

TEST_F(SrkFlash, LiquidRootBelowBIsError701) {
    // Hydrogen at 1000 bar and 1000 K: the smallest root of the cubic is
    // negative, below B.
    const Comp h2 = {0, 0, 1, 0, 0, 0, 0};
    Comp phi;
    phi.fill(-5.0);
    double Z = 0;
    int ierr = 0;
    std::array<double, 7> pc{};
    for (int i = 0; i < 7; ++i) pc[i] = PC()[i] * 1e5;
    GETZFI(Z, phi, 1e8, 1000.0, h2, pc, TC(), OMEGA(), KIJA(), false, 0, 7, ierr);
    EXPECT_EQ(ierr, kSrkRootBelowB);
    EXPECT_EQ(phi[0], -5.0);
    GETZFI(Z, phi, 1e8, 1000.0, h2, pc, TC(), OMEGA(), KIJA(), true, 0, 7, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_GT(Z, 1.0);
}

TEST_F(SrkFlash, SizesBeyondTheWorkArraysAreRefused) {
    std::vector<double> big(21 * 21, 0.1);
    double Z = 0;
    int ierr = 0;
    EXPECT_THROW(GETZFI(Z, big, 1e5, 300.0, big, big, big, big, big, true, 0, 21, ierr), FatalError);
    EXPECT_THROW(GETZFI(Z, big, 1e5, 300.0, big, big, big, big, big, true, 8, 7, ierr), FatalError);
    Comp K{}, X{}, Y{};
    double V = 0;
    const std::array<double, 6> six{};
    EXPECT_THROW(PTFLASH(six, V, K, X, Y, kOutlets[0], 50.0, 310.0, PC(), TC(), OMEGA(), KIJA(), KIJB(), KIJC(), 0, 1,
                         7, ierr),
                 FatalError);
}

// Real eigenvalues of the companion matrix of z^3 + a2 z^2 + a1 z + a0.
std::vector<double> companion_roots(double a2, double a1, double a0) {
    double m[9] = {-a2, 1, 0, -a1, 0, 1, -a0, 0, 0};  // column by column
    double wr[3], wi[3], work[64];
    const int n = 3, lwork = 64, one = 1;
    int info = 0;
    dgeev_("N", "N", &n, m, &n, wr, wi, nullptr, &one, nullptr, &one, work, &lwork, &info);
    EXPECT_EQ(info, 0);
    std::vector<double> real;
    for (int i = 0; i < 3; ++i)
        if (std::abs(wi[i]) < 1e-10) real.push_back(wr[i]);
    std::sort(real.begin(), real.end());
    return real;
}

TEST_F(SrkFlash, CubicRootsAgreeWithTheCompanionMatrix) {
    // SRK cubics z^3 - z^2 + (A - B - B^2) z - AB over gas and liquid
    // states, with one or three real roots.
    const std::pair<double, double> AB[] = {{0.05, 0.01},  {0.3, 0.04},  {0.6, 0.05},   {1.2, 0.08},
                                            {0.02, 0.03},  {2.5, 0.2},   {0.0064, 0.22}, {0.15, 0.012}};
    int three = 0;
    for (auto [A, B] : AB) {
        const double a2 = -1, a1 = A - B - B * B, a0 = -A * B;
        const std::vector<double> roots = companion_roots(a2, a1, a0);
        double zv = 0, zl = 0;
        CUBESOLVE(zv, a2, a1, a0, true);
        CUBESOLVE(zl, a2, a1, a0, false);
        ASSERT_FALSE(roots.empty());
        EXPECT_NEAR(zv, roots.back(), 1e-12) << A << " " << B;
        EXPECT_NEAR(zl, roots.front(), 1e-12) << A << " " << B;
        three += roots.size() == 3 ? 1 : 0;
    }
    EXPECT_GE(three, 3);
    take_lines();
}

TEST_F(SrkFlash, OneRealRootOnTheWrongSideOfAnExtremumWarns) {
    double z = 0;
    // (z - 0.1)((z - 0.6)^2 + 0.01): the real root lies left of both extrema.
    CUBESOLVE(z, -1.3, 0.49, -0.037, true);
    EXPECT_NEAR(z, 0.1, 1e-12);
    EXPECT_EQ(take_lines(), std::vector<std::string>{" Warning: extremum to the right of root (cubesolve)"});
    CUBESOLVE(z, -1.3, 0.49, -0.037, false);
    EXPECT_TRUE(take_lines().empty());
    // (z - 0.9)((z - 0.4)^2 + 0.01): right of both.
    CUBESOLVE(z, -1.7, 0.89, -0.153, false);
    EXPECT_NEAR(z, 0.9, 1e-12);
    EXPECT_EQ(take_lines(), std::vector<std::string>{" Warning: extremum to the left of root (cubesolve)"});
    CUBESOLVE(z, -1.7, 0.89, -0.153, true);
    EXPECT_TRUE(take_lines().empty());
}

}  // namespace
}  // namespace orv::methanol
