// The two-phase PT flash tests' fixture and independent checks: the
// textbook evaluation of eos_test_fluids.hpp for the fluid set up in the
// package state (fugacities, Gibbs energies, an independent tangent-plane
// search), one flash with its outcome record, and the invariants a flash
// result is held to.
#pragma once

#include "pvt/tp_flash.hpp"

#include "eos_test_fluids.hpp"
#include "stability_search.hpp"
#include "pvt/state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace orv::pvt::tpflashtest {

using namespace eostest;

// ---------------------------------------------------------------------------
// The independent checks; the fluids are those of eos_test_fluids.hpp.

inline double sum(const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0);
}

inline std::vector<double> normalised(std::vector<double> v) {
    const double s = sum(v);
    for (double& e : v) e /= s;
    return v;
}

// The textbook evaluation for the fluid set up in the package state.
class Reference {
public:
    explicit Reference(const Fluid& f)
        : comps_(f.comps), kij_(kij_flat(static_cast<int>(f.comps.size()))) {}

    std::vector<double> lnphi(const std::vector<double>& n, double T, double P) const {
        return reference_eval(comps_, n, kij_, false, T, P, 0).lnphi;
    }
    double Z(const std::vector<double>& n, double T, double P) const {
        return reference_eval(comps_, n, kij_, false, T, P, 0).Z;
    }

    // Reduced Gibbs energy sum x_i (ln x_i + ln phi_i) of a phase (per mole).
    double g(const std::vector<double>& n, double T, double P) const {
        const auto x = normalised(n);
        const auto lp = lnphi(x, T, P);
        double g = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x[i] > 0.0) g += x[i] * (std::log(x[i]) + lp[i]);
        }
        return g;
    }

    // Smallest modified tangent-plane distance against the phase zref that
    // successive substitution reaches from Wilson trials on both sides and
    // from every pure component. Any point below zero proves instability.
    double min_tm(const std::vector<double>& zref, double T, double P, int steps = 400) const {
        const std::size_t n = zref.size();
        const auto lp = lnphi(zref, T, P);
        std::vector<double> d(n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            if (zref[i] > 0.0) d[i] = std::log(zref[i]) + lp[i];
        }
        const auto trials = stability_trials(comps_, zref, T, P);
        return stability_search(trials, zref, d, [&](const std::vector<double>& W) {
                   return lnphi(W, T, P);
               }, steps, 1e-12)
            .tm;
    }

private:
    std::vector<Component> comps_;
    std::vector<double> kij_;
};

struct FlashResult {
    std::vector<double> z, x, y;
    double ZL = 0.0, ZV = 0.0, beta = -1.0;
    int nphase = 0, ier = -1, option = 0;
    TpFlashOutcome outcome;
};

inline FlashResult flash(const Fluid& f, double T, double P, int option = 0,
                         const FlashResult* previous = nullptr) {
    FlashResult r;
    const std::size_t n = f.comps.size();
    r.z = f.z;
    r.x.assign(n, 0.0);
    r.y.assign(n, 0.0);
    if (previous != nullptr) {
        r.x = previous->x;
        r.y = previous->y;
        r.beta = previous->beta;
    }
    r.option = option;
    TPFLASH2(static_cast<int>(n), P, T, r.z, r.option, r.x, r.y, r.ZL, r.ZV, r.beta, r.nphase,
             r.ier);
    r.outcome = state().tp_flash.last;
    return r;
}

class TpFlash : public ::testing::Test {
protected:
    void SetUp() override { state().reset(); }
    void TearDown() override { state().reset(); }

    void load(const Fluid& f) {
        ASSERT_EQ(setup(f.comps), 0) << f.name;
        set_flash_control();
    }
};

// ---------------------------------------------------------------------------
// Invariants over a table of states

// Tolerances of the invariants: the material balance holds by construction
// of the split to rounding; fugacities are equal to the flash tolerance
// 1e-12 (the substitution stops once the last change of ln K is below it),
// with room for the rounding of the independent evaluation; the stability
// search is held to the flash's own threshold for instability, tm < -1e-7.
inline constexpr double kBalanceTol = 1e-12;
inline constexpr double kFugacityTol = 2e-12;
inline constexpr double kTmTol = -1e-7;

// Flashes the fluid (set up in the package state) at T and P and holds the
// result to the invariants: converged within every bound; one phase that no
// trial of the independent search destabilises, or two phases that keep the
// feed's balance, have equal fugacities, lower the Gibbs energy and share a
// tangent plane no trial goes below. Returns the number of phases.
inline int expect_invariants(const Fluid& f, double T, double P) {
    const Reference ref(f);
    const auto r = flash(f, T, P);
    const std::size_t n = f.comps.size();
    const auto z = normalised(f.z);

    EXPECT_EQ(r.ier, 0);
    EXPECT_TRUE(r.outcome.converged) << to_string(r.outcome.end);
    EXPECT_EQ(r.outcome.limits_reached, 0);
    EXPECT_EQ(r.outcome.phases, r.nphase);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(r.z[i], z[i], 1e-15) << "feed normalised";

    if (r.nphase == 1) {
        EXPECT_EQ(r.outcome.end, TpFlashEnd::kStable);
        EXPECT_EQ(r.beta, 0.0);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(r.x[i], r.z[i]);
        EXPECT_NEAR(r.ZL, ref.Z(z, T, P), 1e-10);
        EXPECT_GE(ref.min_tm(z, T, P), kTmTol) << "the feed is unstable";
        return 1;
    }

    if (r.nphase != 2 || !(r.beta > 0.0 && r.beta < 1.0)) {
        ADD_FAILURE() << r.nphase << " phases, beta " << r.beta;
        return r.nphase;
    }
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NEAR((1.0 - r.beta) * r.x[i] + r.beta * r.y[i], z[i], kBalanceTol)
            << "material balance of component " << i + 1;
    }
    EXPECT_NEAR(sum(r.x), 1.0, kBalanceTol);
    EXPECT_NEAR(sum(r.y), 1.0, kBalanceTol);

    const auto lx = ref.lnphi(r.x, T, P);
    const auto ly = ref.lnphi(r.y, T, P);
    for (std::size_t i = 0; i < n; ++i) {
        if (z[i] == 0.0) continue;
        EXPECT_NEAR(std::log(r.x[i]) + lx[i], std::log(r.y[i]) + ly[i], kFugacityTol)
            << "fugacities of component " << i + 1;
    }
    EXPECT_NEAR(r.ZL, ref.Z(r.x, T, P), 1e-9);
    EXPECT_NEAR(r.ZV, ref.Z(r.y, T, P), 1e-9);

    const double dG = (1.0 - r.beta) * ref.g(r.x, T, P) + r.beta * ref.g(r.y, T, P) - ref.g(z, T, P);
    EXPECT_LT(dG, 0.0) << "the split does not lower the Gibbs energy";
    EXPECT_NEAR(r.outcome.dG, dG, 1e-10);
    // At equilibrium both phases share one tangent plane: testing phase 1
    // tests the result.
    EXPECT_GE(ref.min_tm(r.x, T, P), kTmTol) << "a phase of the result is unstable";
    return 2;
}

} // namespace orv::pvt::tpflashtest
