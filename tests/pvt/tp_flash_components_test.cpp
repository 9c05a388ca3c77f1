// Two-phase PT flash of one component (alone, or the only one present in
// a mixture) across its vapour pressure, and of absent and trace
// components, against the textbook evaluation of eos_test_fluids.hpp.
#include "pvt/tp_flash.hpp"

#include "tp_flash_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace tpflashtest;
// The flash's independent checks, not the evaluation record of eostest.
using tpflashtest::Reference;

// ---------------------------------------------------------------------------
// Single component

// Vapour pressure of a pure component by bisection on ln(phi) of the liquid
// root minus that of the vapour root (textbook evaluation).
double vapour_pressure(const Component& c, double T) {
    const std::vector<Component> comps{c};
    const std::vector<double> z{1.0};
    const std::vector<double> kij{0.0};
    auto diff = [&](double P) {
        return reference_eval(comps, z, kij, false, T, P, 1).lnphi[0] -
               reference_eval(comps, z, kij, false, T, P, -1).lnphi[0];
    };
    const double wilson = c.Pc_atm * std::exp(5.37 * (1.0 + c.omega) * (1.0 - c.Tc_K / T));
    double lo = 0.8 * wilson;
    double hi = 1.25 * wilson;
    EXPECT_GT(diff(lo), 0.0);
    EXPECT_LT(diff(hi), 0.0);
    for (int it = 0; it < 100; ++it) {
        const double mid = 0.5 * (lo + hi);
        (diff(mid) > 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST_F(TpFlash, PureComponentChangesPhaseOnlyAtItsVapourPressure) {
    struct Case {
        Component comp;
        double T_K;
    };
    for (const auto& c : {Case{kC1, 150.0}, Case{kC3, 300.0}, Case{kC10, 450.0}}) {
        SCOPED_TRACE(std::string(c.comp.name) + " T=" + std::to_string(c.T_K));
        const Fluid f = pure(c.comp);
        load(f);
        const double Psat = vapour_pressure(c.comp, c.T_K);
        const std::vector<Component> comps{c.comp};
        for (double ratio : {0.5, 0.99, 1.0 - 1e-6, 1.0 + 1e-6, 1.01, 2.0}) {
            const double P = ratio * Psat;
            SCOPED_TRACE("P/Psat=" + std::to_string(ratio));
            const auto r = flash(f, c.T_K, P);
            EXPECT_EQ(r.nphase, 1);
            EXPECT_EQ(r.beta, 0.0);
            EXPECT_EQ(r.x[0], 1.0);
            EXPECT_TRUE(r.outcome.converged);
            // Below the vapour pressure the vapour root, above it the liquid root.
            const auto root = reference_eval(comps, {1.0}, {0.0}, false, c.T_K, P, ratio < 1.0 ? -1 : 1);
            EXPECT_NEAR(r.ZL, root.Z, 1e-9);
        }
    }
    // Above the critical temperature: one phase at any pressure.
    load(pure(kC1));
    for (double P : {10.0, 45.0, 200.0}) {
        const auto r = flash(pure(kC1), 250.0, P);
        EXPECT_EQ(r.nphase, 1) << P;
    }
}

TEST_F(TpFlash, SingleComponentInsideAMixtureActsAsPure) {
    // Propane alone in the natural-gas fluid: the other components are absent
    // and the flash must behave as for pure propane, on both sides of its
    // vapour pressure.
    Fluid f = natural_gas();
    f.z = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    const double Psat = vapour_pressure(kC3, 300.0);
    for (double ratio : {0.9, 1.1}) {
        load(pure(kC3));
        const auto p = flash(pure(kC3), 300.0, ratio * Psat);
        load(f);
        const auto r = flash(f, 300.0, ratio * Psat);
        EXPECT_EQ(r.nphase, 1);
        EXPECT_EQ(r.x[3], 1.0);
        EXPECT_NEAR(r.ZL, p.ZL, 1e-12);
        EXPECT_TRUE(r.outcome.converged);
    }
}

// ---------------------------------------------------------------------------
// Absent and trace components

TEST_F(TpFlash, AbsentComponentTakesNoPart) {
    // The gas with traces holds no C20; the same gas without that component
    // must give the same split, and C20 must stay out of both phases.
    const Fluid with = gas_with_traces();
    Fluid without = with;
    without.comps.pop_back();
    without.z.pop_back();
    for (double T : {240.0, 320.0}) {
        SCOPED_TRACE("T=" + std::to_string(T));
        load(without);
        const auto a = flash(without, T, 40.0);
        load(with);
        const auto b = flash(with, T, 40.0);
        ASSERT_EQ(a.nphase, b.nphase);
        EXPECT_NEAR(a.beta, b.beta, 1e-10);
        for (std::size_t i = 0; i < without.comps.size(); ++i) {
            EXPECT_NEAR(a.x[i], b.x[i], 1e-10 * std::max(a.x[i], 1e-3));
            if (a.nphase == 2) {
                EXPECT_NEAR(a.y[i], b.y[i], 1e-10 * std::max(a.y[i], 1e-3));
            }
        }
        EXPECT_EQ(b.x.back(), 0.0);
        if (b.nphase == 2) {
            EXPECT_EQ(b.y.back(), 0.0);
        }
        for (double v : b.x) EXPECT_TRUE(std::isfinite(v));
        for (double v : b.y) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST_F(TpFlash, TraceComponentsBalanceAndEquilibrateRelativeToTheirAmount) {
    // N2 at 1e-12 and C10 at 1e-9: an absolute balance of 1e-12 says nothing
    // about them, so hold them to their own size.
    const Fluid f = gas_with_traces();
    load(f);
    const Reference ref(f);
    const auto r = flash(f, 240.0, 40.0);
    ASSERT_EQ(r.nphase, 2);
    const auto z = normalised(f.z);
    const auto lx = ref.lnphi(r.x, 240.0, 40.0);
    const auto ly = ref.lnphi(r.y, 240.0, 40.0);
    for (std::size_t i : {std::size_t{0}, std::size_t{7}}) {
        EXPECT_NEAR((1.0 - r.beta) * r.x[i] + r.beta * r.y[i], z[i], 1e-12 * z[i]);
        EXPECT_NEAR(std::log(r.x[i]) + lx[i], std::log(r.y[i]) + ly[i], kFugacityTol);
    }
}

} // namespace
} // namespace orv::pvt
