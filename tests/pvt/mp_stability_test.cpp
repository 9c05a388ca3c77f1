// Multiphase stability test: its verdict over a table of states against the
// two-phase flash's own test and against the independent search of
// stability_search.hpp, the stationary point it reaches when run to the
// minimum, its early exits and its bounds.
#include "pvt/mp_stability.hpp"

#include "common/error.hpp"
#include "eos_test_fluids.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"
#include "stability_search.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <regex>
#include <span>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

bool has_water(const Fluid& f) {
    for (const auto& c : f.comps) {
        if (c.code == 201) return true;
    }
    return false;
}

// ln(phi) for the test's checks: the textbook cubic for hydrocarbon fluids;
// the package's EOSFUG for fluids with water, whose aqueous variant the
// textbook form does not describe.
LnPhiAt lnphi_for(const Fluid& f, double T, double P) {
    if (has_water(f)) {
        return [T, P](const std::vector<double>& n) { return package_lnphi(n, T, P); };
    }
    const auto kij = kij_flat(static_cast<int>(f.comps.size()));
    return [comps = f.comps, kij, T, P](const std::vector<double>& n) {
        return reference_eval(comps, n, kij, false, T, P, 0).lnphi;
    };
}

std::vector<double> normalised(std::vector<double> v) {
    const double s = std::accumulate(v.begin(), v.end(), 0.0);
    for (double& e : v) e /= s;
    return v;
}

Fluid methane_decane_water() { return {"methane/n-decane/water", {kH2O, kC1, kC10}, {0.5, 0.3, 0.2}}; }

struct StateCase {
    Fluid fluid;
    double T_K;
    double P_atm;
    bool unstable;
};

std::vector<StateCase> state_cases() {
    const Fluid mdw = methane_decane_water();
    return {
        // Gases.
        {natural_gas(), 250.0, 50.0 * kBar, true},
        {natural_gas(), 300.0, 50.0 * kBar, false},
        {lean_gas(), 220.0, 40.0, true},
        // Condensates and oils.
        {gas_condensate(), 300.0, 60.0, true},
        {gas_condensate(), 400.0, 300.0, false},
        {black_oil(), 350.0, 50.0, true},
        {black_oil(), 373.0, 300.0, false},
        {sour_oil(), 320.0, 40.0, true},
        // Near the mixture critical points, on both sides of the boundary.
        {methane_propane(), 305.0, 93.9, true},
        {methane_propane(), 305.0, 94.1, false},
        {methane_propane(), 300.0, 94.0, true},
        {gas_condensate(), 360.0, 268.5, true},
        {gas_condensate(), 360.0, 268.75, false},
        // Methane, n-decane and water.
        {mdw, 350.0, 50.0, true},
        {mdw, 320.0, 20.0, true},
        {{"methane with a little water", {kH2O, kC1}, {0.001, 0.999}}, 350.0, 50.0, false},
        {{"methane with a little decane and water", {kH2O, kC1, kC10}, {0.001, 0.998, 0.001}},
         380.0, 30.0, false},
        // CO2 and water.
        {{"CO2/water", {kH2O, kCO2}, {0.5, 0.5}}, 300.0, 50.0, true},
        {{"CO2 with a little water", {kH2O, kCO2}, {0.005, 0.995}}, 350.0, 50.0, false},
        {{"water with a little CO2", {kH2O, kCO2}, {0.999, 0.001}}, 300.0, 50.0, false},
    };
}

class Stabm : public ::testing::Test {
protected:
    void SetUp() override { state().reset(); }
    void TearDown() override { state().reset(); }

    void load(const Fluid& f, double tol = 1e-12) {
        state().reset();
        ASSERT_EQ(setup(f.comps), 0) << f.name;
        set_flash_control(tol, 100);
    }
};

// Reference ln fugacities d_i = ln z_i + ln phi_i(z).
std::vector<double> reference_d(const std::vector<double>& z, const LnPhiAt& lnphi) {
    const auto lp = lnphi(z);
    std::vector<double> d(z.size());
    for (std::size_t i = 0; i < z.size(); ++i) d[i] = std::log(z[i]) + lp[i];
    return d;
}

// A state counts as unstable when a point with tm below this is found;
// the table keeps clear of marginal states, so any threshold between
// rounding and the depth of the real minima decides alike.
constexpr double kUnstableTm = -1e-8;

TEST_F(Stabm, VerdictAgreesWithTheTwoPhaseTestAndAnIndependentSearch) {
    for (const auto& c : state_cases()) {
        SCOPED_TRACE(std::string(c.fluid.name) + " T=" + std::to_string(c.T_K) +
                     " P=" + std::to_string(c.P_atm));
        load(c.fluid);
        const int NC = static_cast<int>(c.fluid.comps.size());
        const auto z = normalised(c.fluid.z);
        const auto lnphi = lnphi_for(c.fluid, c.T_K, c.P_atm);
        const auto d = reference_d(z, lnphi);
        const auto trials = stability_trials(c.fluid.comps, z, c.T_K, c.P_atm);

        const auto search = stability_search(trials, z, d, lnphi);
        const bool search_unstable = search.tm < kUnstableTm;
        EXPECT_EQ(search_unstable, c.unstable) << "independent search tm " << search.tm;

        // The test's own reference vector: from the package, as a flash passes it.
        const auto dp = reference_d(z, [&](const std::vector<double>& n) {
            return package_lnphi(n, c.T_K, c.P_atm);
        });
        bool stabm_unstable = false;
        bool stabtest_unstable = false;
        for (const auto& trial : trials) {
            std::vector<double> W = trial;
            int istat = -1;
            int iunst = -1;
            double tm = 0.0;
            STABM(NC, 0, istat, iunst, 1, c.T_K, c.P_atm, W, z, {}, dp, tm, 0);
            EXPECT_TRUE(std::isfinite(tm));
            EXPECT_NE(state().mp.last.stabm.end, MpEnd::kRetryLimit);
            if (iunst == 1) {
                stabm_unstable = true;
                EXPECT_LT(tm, 0.0);
            }
            if (!has_water(c.fluid)) {
                std::vector<double> W2 = trial;
                double tpd = 0.0;
                bool unstable = false;
                STABTEST(NC, c.T_K, c.P_atm, W2, z, dp, tpd, unstable, false);
                stabtest_unstable = stabtest_unstable || unstable;
            }
        }
        EXPECT_EQ(stabm_unstable, search_unstable);
        if (!has_water(c.fluid)) {
            EXPECT_EQ(stabm_unstable, stabtest_unstable);
        }
    }
}

TEST_F(Stabm, RunToTheMinimumEndsAtAStationaryPoint) {
    for (const auto& c : state_cases()) {
        if (!c.unstable) continue;
        SCOPED_TRACE(std::string(c.fluid.name) + " T=" + std::to_string(c.T_K) +
                     " P=" + std::to_string(c.P_atm));
        load(c.fluid, 1e-10);
        const int NC = static_cast<int>(c.fluid.comps.size());
        const auto z = normalised(c.fluid.z);
        const auto lnphi = lnphi_for(c.fluid, c.T_K, c.P_atm);
        const auto d = reference_d(z, lnphi);
        // The trial the independent search found deepest, as a start.
        const auto trials = stability_trials(c.fluid.comps, z, c.T_K, c.P_atm);
        std::vector<double> W = stability_search(trials, z, d, lnphi, 3).W;
        int istat = -1;
        int iunst = -1;
        double tm = 0.0;
        STABM(NC, 1, istat, iunst, 1, c.T_K, c.P_atm, W, z, {}, d, tm, 0);
        EXPECT_EQ(istat, 2);
        EXPECT_EQ(iunst, 1);
        EXPECT_TRUE(state().mp.last.stabm.converged);
        // Stationary: g_i = ln W_i + ln phi_i(W) - d_i vanishes. The test
        // stops on max |g_i| (substitution) or max |g_i| sqrt(W_i) (Newton)
        // below the tolerance, so g_i sqrt(W_i) is held to it.
        const auto lw = lnphi(W);
        double sum_w = 0.0;
        for (std::size_t i = 0; i < W.size(); ++i) {
            const double g = std::log(W[i]) + lw[i] - d[i];
            EXPECT_LE(std::abs(g) * std::sqrt(W[i]), 2e-10) << "component " << i + 1;
            sum_w += W[i];
        }
        EXPECT_NEAR(tm, 1.0 - sum_w, 1e-9);
        EXPECT_LT(tm, kUnstableTm);
    }
}

// Mode 2 settles the sign of the smallest tm reachable from a trial as
// running to the minimum (mode 1) does, from every trial over the table of
// states, with one reference and with the two phases of a two-phase split
// (where trials run into either phase), in no more iterations than mode 1.
// Where mode 2 stops as stable away from the references, on its way to a
// stationary point of positive tm, the minimum mode 1 reaches lies within a
// tenth of that tm.
TEST_F(Stabm, SignModeGivesTheVerdictOfRunningToTheMinimum) {
    int trials_run = 0, fewer = 0, settled = 0;
    for (const auto& c : state_cases()) {
        SCOPED_TRACE(std::string(c.fluid.name) + " T=" + std::to_string(c.T_K) +
                     " P=" + std::to_string(c.P_atm));
        load(c.fluid);
        const int NC = static_cast<int>(c.fluid.comps.size());
        const auto z = normalised(c.fluid.z);
        const auto lnphi = [&](const std::vector<double>& n) {
            return package_lnphi(n, c.T_K, c.P_atm);
        };
        // The feed, and where it splits the two phases of the two-phase flash.
        struct Reference {
            std::vector<double> x1, x2;
        };
        std::vector<Reference> references{{z, {}}};
        if (!has_water(c.fluid)) {
            std::vector<double> feed = z, x(z.size()), y(z.size());
            double ZL = 0.0, ZV = 0.0, beta = 0.0;
            int option = 0, nphase = 0, ier = 0;
            TPFLASH2(NC, c.P_atm, c.T_K, feed, option, x, y, ZL, ZV, beta, nphase, ier);
            if (nphase == 2) references.push_back({x, y});
        }
        for (const Reference& ref : references) {
            const auto d = reference_d(ref.x1, lnphi);
            const int nref = ref.x2.empty() ? 1 : 2;
            for (const auto& trial : stability_trials(c.fluid.comps, z, c.T_K, c.P_atm)) {
                std::array<double, 2> tm{};
                std::array<int, 2> iterations{};
                std::vector<double> W_sign;
                bool stopped_stable = false;
                for (int mode : {1, kStabmSign}) {
                    std::vector<double> W = trial;
                    int istat = -1, iunst = -1;
                    const int k = mode == 1 ? 0 : 1;
                    STABM(NC, mode, istat, iunst, nref, c.T_K, c.P_atm, W, ref.x1,
                          nref == 2 ? std::span<const double>(ref.x2) : std::span<const double>(),
                          d, tm[k], 0);
                    iterations[k] = state().mp.last.stabm.iterations;
                    if (mode == kStabmSign) {
                        W_sign = W;
                        stopped_stable =
                            state().mp.last.stabm.end == MpEnd::kStopped && iunst == 0;
                    }
                }
                ++trials_run;
                EXPECT_EQ(tm[0] < kUnstableTm, tm[1] < kUnstableTm) << tm[0] << " " << tm[1] << " nref " << nref << " its " << iterations[0] << " " << iterations[1] << " trial " << trial[0] << " " << trial[1];
                EXPECT_LE(iterations[1], iterations[0]);
                if (iterations[1] < iterations[0]) ++fewer;
                const auto distance = [&](const std::vector<double>& x) {
                    double r = 0.0;
                    for (std::size_t i = 0; i < x.size(); ++i) {
                        r += std::pow(std::sqrt(W_sign[i]) - std::sqrt(x[i]), 2);
                    }
                    return std::sqrt(r);
                };
                if (stopped_stable && distance(ref.x1) > kStabmTrivialDist &&
                    (nref == 1 || distance(ref.x2) > kStabmTrivialDist)) {
                    ++settled;
                    EXPECT_GE(tm[0], 0.9 * tm[1]) << "mode 2 stopped at tm " << tm[1];
                }
            }
        }
    }
    EXPECT_GT(fewer, trials_run / 2);
    EXPECT_GT(settled, 0);
}

TEST_F(Stabm, EarlyExitsOfModeZeroAndNoneInModeOne) {
    const Fluid f = black_oil();
    load(f);
    const int NC = static_cast<int>(f.comps.size());
    const double T = 350.0;
    const double P = 50.0;
    const auto z = normalised(f.z);
    const auto d = reference_d(z, lnphi_for(f, T, P));
    const auto vapour = wilson_and_pure_trials(f.comps, z, T, P)[0];

    // A clearly unstable trial stops in the substitution stage.
    std::vector<double> W = vapour;
    int istat = -1;
    int iunst = -1;
    double tm = 0.0;
    STABM(NC, 0, istat, iunst, 1, T, P, W, z, {}, d, tm, 0);
    EXPECT_EQ(istat, 1);
    EXPECT_EQ(iunst, 1);
    EXPECT_LT(tm, 0.0);
    EXPECT_LE(state().mp.last.stabm.iterations, kStabmPasses);

    // In mode 1 the same trial runs to the minimum.
    W = vapour;
    STABM(NC, 1, istat, iunst, 1, T, P, W, z, {}, d, tm, 0);
    EXPECT_EQ(istat, 2);
    EXPECT_EQ(iunst, 1);

    // A trial next to the feed of a stable state runs into the trivial
    // solution: stable, without the Newton stage.
    load(f);
    const double Ts = 373.0;
    const double Ps = 300.0;
    const auto ds = reference_d(z, lnphi_for(f, Ts, Ps));
    W = z;
    for (std::size_t i = 0; i < W.size(); ++i) W[i] *= 1.0 + 0.01 * (i % 2 == 0 ? 1.0 : -1.0);
    STABM(NC, 0, istat, iunst, 1, Ts, Ps, W, z, {}, ds, tm, 0);
    EXPECT_EQ(istat, 2);
    EXPECT_EQ(iunst, 0);
    EXPECT_EQ(state().mp.last.stabm.end, MpEnd::kStopped);
    EXPECT_LE(state().mp.last.stabm.iterations, kStabmPasses);

    // With two references the nearer one decides the trivial solution.
    std::vector<double> far(z.size(), 1.0 / static_cast<double>(z.size()));
    W = z;
    for (std::size_t i = 0; i < W.size(); ++i) W[i] *= 1.0 + 0.01 * (i % 2 == 0 ? 1.0 : -1.0);
    STABM(NC, 0, istat, iunst, 2, Ts, Ps, W, far, z, ds, tm, 0);
    EXPECT_EQ(istat, 2);
    EXPECT_EQ(iunst, 0);
    EXPECT_EQ(state().mp.last.stabm.end, MpEnd::kStopped);
}

TEST_F(Stabm, BoundsEndWithTheFlagsAsTheyStand) {
    const Fluid f = methane_propane();
    const double T = 305.0;
    const double P = 93.9;
    load(f);
    const auto z = normalised(f.z);
    const auto d = reference_d(z, lnphi_for(f, T, P));
    const auto trials = wilson_and_pure_trials(f.comps, z, T, P);

    // An iteration limit of 6 in mode 1 near the critical point.
    state().flash.MAXIT = 6;
    std::vector<double> W = trials[1];
    int istat = -1;
    int iunst = -1;
    double tm = 0.0;
    STABM(2, 1, istat, iunst, 1, T, P, W, z, {}, d, tm, 0);
    const auto& out = state().mp.last.stabm;
    EXPECT_EQ(out.end, MpEnd::kIterationLimit);
    EXPECT_TRUE(out.iteration_limit);
    EXPECT_FALSE(out.converged);
    EXPECT_EQ(out.iterations, 6 + kStabmPasses);
    EXPECT_EQ(istat, 0);
    EXPECT_EQ(iunst, tm < -1e-12 ? 1 : 0);

    // An equation of state that gives NaN: the substitution stage carries the
    // NaN into the trial amounts, which the equation of state refuses; the
    // test ends with that error, never in an endless loop.
    state().eos.b[0] = std::numeric_limits<double>::quiet_NaN();
    state().flash.MAXIT = 100;
    W = trials[0];
    EXPECT_THROW(STABM(2, 1, istat, iunst, 1, T, P, W, z, {}, d, tm, 0), orv::FatalError);
}

TEST_F(Stabm, TraceLinesOnlyWithAnOddFlag) {
    // Near the critical point, where both stages run.
    const Fluid f = methane_propane();
    const double T = 305.0;
    const double P = 93.9;
    load(f);
    const auto z = normalised(f.z);
    const auto d = reference_d(z, lnphi_for(f, T, P));
    const auto start = wilson_and_pure_trials(f.comps, z, T, P)[1];
    for (int flag : {0, 2, 1}) {
        std::vector<double> W = start;
        int istat = 0;
        int iunst = 0;
        double tm = 0.0;
        testing::internal::CaptureStdout();
        STABM(2, 1, istat, iunst, 1, T, P, W, z, {}, d, tm, flag);
        const std::string out = testing::internal::GetCapturedStdout();
        if (flag % 2 == 0) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find(" DIST "), std::string::npos) << out;
            EXPECT_TRUE(std::regex_search(
                out, std::regex(" HVAL = +-?\\d+\\.\\d{3} CALP = +-?\\d+\\.\\d{3} GMAX = +0\\.\\d\\dD")))
                << out;
            EXPECT_TRUE(std::regex_search(out, std::regex("OBF +-?0\\.\\d{3}D[+-]\\d\\d")))
                << "D edit expected: " << out;
        }
    }
}

TEST_F(Stabm, RefusesBadInput) {
    const Fluid f = natural_gas();
    load(f);
    const auto z = normalised(f.z);
    std::vector<double> W = z;
    const std::vector<double> d(6, 0.0);
    int istat = 0;
    int iunst = 0;
    double tm = 0.0;
    const std::vector<double> zero(6, 0.0);
    const std::vector<double> shortv(5, 0.1);
    auto refused = [&](auto call, const char* needle) {
        try {
            call();
            ADD_FAILURE() << "not refused: " << needle;
        } catch (const orv::FatalError& e) {
            EXPECT_NE(std::string(e.what()).find("STABM"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(needle), std::string::npos) << e.what();
        }
    };
    refused([&] { STABM(7, 0, istat, iunst, 1, 300.0, 50.0, W, z, {}, d, tm, 0); }, "7");
    refused([&] { STABM(0, 0, istat, iunst, 1, 300.0, 50.0, W, z, {}, d, tm, 0); }, "0 comp");
    refused([&] { STABM(6, 0, istat, iunst, 1, -1.0, 50.0, W, z, {}, d, tm, 0); }, "-1");
    refused([&] { STABM(6, 0, istat, iunst, 1, 300.0, std::nan(""), W, z, {}, d, tm, 0); }, "nan");
    refused([&] {
        std::vector<double> w0 = zero;
        STABM(6, 0, istat, iunst, 1, 300.0, 50.0, w0, z, {}, d, tm, 0);
    }, "sums to 0");
    refused([&] { STABM(6, 0, istat, iunst, 1, 300.0, 50.0, W, shortv, {}, d, tm, 0); }, "5 entries");
    refused([&] { STABM(6, 0, istat, iunst, 2, 300.0, 50.0, W, z, {}, d, tm, 0); }, "XR2");
}

} // namespace
} // namespace orv::pvt
