// Two-phase PT flash: the stability test of the feed where the Wilson split
// is one phase or the first trial misses the split, and the restarts from
// a caller's estimate (K-values, minimisation, Newton correction) and their
// fallback to the Wilson start.
#include "pvt/tp_flash.hpp"

#include "tp_flash_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace tpflashtest;
// The flash's independent checks, not the evaluation record of eostest.
using tpflashtest::Reference;

// ---------------------------------------------------------------------------
// Stability analysis

TEST_F(TpFlash, WilsonSplitOnePhaseButUnstableFeedIsSplit) {
    // Inside the dew curve of the gas condensate at 240 K the Rachford-Rice
    // split with Wilson K-values is one phase; the stability test must find
    // the incipient liquid and the flash split the feed.
    const Fluid f = gas_condensate();
    load(f);
    const double T = 240.0;
    const double P = 110.0;
    const std::size_t n = f.comps.size();
    std::vector<double> lnK(n), x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = f.comps[i];
        lnK[i] = std::log(c.Pc_atm / P) + 5.37 * (1.0 + c.omega) * (1.0 - c.Tc_K / T);
    }
    double beta = -1.0;
    RACHRICE(static_cast<int>(n), x, y, normalised(f.z), lnK, beta);
    ASSERT_TRUE(beta == 0.0 || beta == 1.0) << "precondition: Wilson split is one phase";

    const auto r = flash(f, T, P);
    EXPECT_EQ(r.nphase, 2);
    EXPECT_GE(r.outcome.stability_tests, 1);
    EXPECT_LT(std::min(r.outcome.tpd_liquid, r.outcome.tpd_vapour), kTmTol);
    EXPECT_TRUE(r.outcome.converged);
    EXPECT_GE(Reference(f).min_tm(r.x, T, P), kTmTol);
}

TEST_F(TpFlash, BubblePointLiquidWithGasLikeVolumeIsTestedWithBothTrials) {
    // Near its critical point methane-propane at 300 K and 94 atm has a
    // reduced volume above 2.5, which makes the liquid-like trial the first
    // choice; that trial finds it stable, and only the vapour-like trial
    // shows that a bubble of vapour forms.
    const Fluid f = methane_propane();
    load(f);
    const auto z = normalised(f.z);
    const Reference ref(f);
    const double b = 0.08664 * (z[0] * kC1.Tc_K / kC1.Pc_atm + z[1] * kC3.Tc_K / kC3.Pc_atm);
    ASSERT_GT(ref.Z(z, 300.0, 94.0) * 300.0 / 94.0 / b, 2.5) << "precondition: gas-like feed";

    const auto r = flash(f, 300.0, 94.0);
    EXPECT_EQ(r.nphase, 2);
    // Both trials of the feed, then the check of the two-phase answer.
    EXPECT_GT(r.outcome.stability_tests, 2);
    EXPECT_GE(r.outcome.tpd_liquid, kTmTol);
    EXPECT_LT(r.outcome.tpd_vapour, kTmTol);
    EXPECT_LT(r.beta, 0.5) << "a vapour bubble";
}

// ---------------------------------------------------------------------------
// Restarts

TEST_F(TpFlash, RestartsReachTheSameSplit) {
    struct Case {
        Fluid fluid;
        double T_K, P_atm;     // state to flash
        double T0_K, P0_atm;   // state whose split is the estimate
    };
    const std::vector<Case> cases = {
        {natural_gas(), 250.0, 50.0 * kBar, 250.0, 50.0 * kBar},
        {natural_gas(), 250.0, 50.0 * kBar, 245.0, 45.0 * kBar},
        {black_oil(), 350.0, 50.0, 340.0, 60.0},
        {methane_propane(), 305.0, 91.0, 305.0, 90.0},
    };
    for (const auto& c : cases) {
        load(c.fluid);
        const auto fresh = flash(c.fluid, c.T_K, c.P_atm);
        const auto estimate = flash(c.fluid, c.T0_K, c.P0_atm);
        ASSERT_EQ(fresh.nphase, 2);
        ASSERT_EQ(estimate.nphase, 2);
        for (int option : {1, 2, 3}) {
            SCOPED_TRACE(std::string(c.fluid.name) + " from T=" + std::to_string(c.T0_K) +
                         " P=" + std::to_string(c.P0_atm) + ", option " + std::to_string(option));
            const auto r = flash(c.fluid, c.T_K, c.P_atm, option, &estimate);
            EXPECT_EQ(r.nphase, 2);
            EXPECT_TRUE(r.outcome.converged);
            // The Newton restart keeps the Hessian of the estimate and stops
            // when (sum |dv|)^2 < 0.1 TOL, so it lands within a fraction of
            // sqrt(TOL) of the split; the other restarts finish to TOL.
            const double tol = r.outcome.end == TpFlashEnd::kNewtonRestart ? 1e-7 : 1e-9;
            EXPECT_NEAR(r.beta, fresh.beta, tol);
            for (std::size_t i = 0; i < r.x.size(); ++i) {
                EXPECT_NEAR(r.x[i], fresh.x[i], tol);
                EXPECT_NEAR(r.y[i], fresh.y[i], tol);
            }
            if (option == 3 && r.option == 3) {
                EXPECT_EQ(r.outcome.end, TpFlashEnd::kNewtonRestart);
                EXPECT_EQ(r.outcome.newton_restart_status, 0);
                EXPECT_NEAR(r.ZL, fresh.ZL, 1e-7);
                EXPECT_NEAR(r.ZV, fresh.ZV, 1e-7);
            }
        }
    }
    // From its own solution the Newton restart must succeed, also with a
    // component absent from the feed (which takes no part in its Hessian).
    for (const Fluid& f : {natural_gas(), gas_with_traces()}) {
        SCOPED_TRACE(f.name);
        load(f);
        const auto own = flash(f, 240.0, 40.0);
        ASSERT_EQ(own.nphase, 2);
        const auto r = flash(f, 240.0, 40.0, 3, &own);
        EXPECT_EQ(r.option, 3);
        EXPECT_EQ(r.outcome.end, TpFlashEnd::kNewtonRestart);
        EXPECT_EQ(r.outcome.newton_restart_status, 0);
        EXPECT_NEAR(r.beta, own.beta, 1e-12);
    }
}

TEST_F(TpFlash, MinimisationFromAPoorEstimateConverges) {
    // A cold gas condensate finished by minimisation straight from a poor
    // estimate (option 2). The minimisation ends with only the heaviest
    // fractions, near 1e-16 in the vapour, out of equilibrium: their
    // correction changes the Gibbs energy by less than its rounding, and a
    // trust radius judged on that noise would shrink to nothing.
    const Fluid f = gas_condensate();
    load(f);
    const double T = 210.6, P = 12.41;
    const auto fresh = flash(f, T, P);
    FlashResult estimate;
    estimate.x = {0.0159, 0.105, 0.0982, 0.188, 0.123, 0.0207, 0.579, 0.192,
                  0.114,  0.011, 0.376,  0.0494, 0.162, 0.018, 0.586};
    estimate.y = {0.0225, 0.167, 0.106, 0.668, 0.242, 0.500, 0.191, 0.305,
                  0.132,  0.194, 0.282, 0.293, 0.745, 0.709, 0.0628};
    estimate.beta = 0.5;
    const auto r = flash(f, T, P, 2, &estimate);
    ASSERT_EQ(r.option, 2);
    EXPECT_EQ(r.outcome.end, TpFlashEnd::kGibbsMinimisation);
    EXPECT_TRUE(r.outcome.converged);
    EXPECT_EQ(r.outcome.limits_reached, 0);
    ASSERT_EQ(r.nphase, 2);
    // The phases may come in either order.
    const bool swapped = std::abs(r.beta - fresh.beta) > 0.1;
    EXPECT_NEAR(swapped ? 1.0 - r.beta : r.beta, fresh.beta, 1e-9);
    const Reference ref(f);
    const auto lx = ref.lnphi(r.x, T, P);
    const auto ly = ref.lnphi(r.y, T, P);
    for (std::size_t i = 0; i < f.comps.size(); ++i) {
        EXPECT_NEAR(std::log(r.x[i]) + lx[i], std::log(r.y[i]) + ly[i], kFugacityTol) << i + 1;
    }
}

TEST_F(TpFlash, UnusableEstimatesFallBackToWilsonStart) {
    const Fluid f = natural_gas();
    load(f);
    const auto fresh = flash(f, 250.0, 50.0 * kBar);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    FlashResult zeros;
    zeros.x.assign(6, 0.0);
    zeros.y.assign(6, 0.0);
    zeros.beta = 0.5;
    FlashResult not_finite = zeros;
    not_finite.x = {0.1, nan, 0.2, 0.3, 0.2, 0.2};
    not_finite.y = fresh.y;
    FlashResult negative = zeros;
    negative.x = fresh.x;
    negative.y = {0.1, 0.9, -0.1, 0.05, 0.03, 0.02};
    // Two equal phases: their K-values are all 1, so trial phases built from
    // them would be the feed itself.
    FlashResult one_phase = zeros;
    one_phase.x = normalised(f.z);
    one_phase.y = normalised(f.z);
    for (const FlashResult* estimate : {&zeros, &not_finite, &negative, &one_phase}) {
        for (int option : {1, 2, 3}) {
            SCOPED_TRACE("option " + std::to_string(option));
            const auto r = flash(f, 250.0, 50.0 * kBar, option, estimate);
            EXPECT_EQ(r.option, estimate == &one_phase && option < 3 ? option : 0);
            if (option == 3) {
                EXPECT_EQ(r.outcome.newton_restart_status, 5);
            }
            EXPECT_EQ(r.nphase, 2);
            EXPECT_NEAR(r.beta, fresh.beta, 1e-9);
        }
    }
}

} // namespace
} // namespace orv::pvt
