// Two- and three-phase equilibrium solvers of the multiphase flash, checked
// against the two-phase PT flash (TPFLASH2, coded independently) and
// against invariants: material balance, equal ln fugacities, a lower Gibbs
// energy than the best two-phase split, pairs of the three phases that the
// two-phase flash separates back into themselves; the vanishing and merging
// of a slot, the Newton safeguards, the bounds and the refusals.
#include "pvt/mp_solvers.hpp"

#include "common/error.hpp"
#include "eos_test_fluids.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/mp_split.hpp"
#include "pvt/mp_stability.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"
#include "stability_search.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

// Tests the two- and three-phase solvers of the multiphase flash by calling them on fluids from
// the shared test set and checking their outputs and the run records under state().mp.last.
// Helpers wrap package routines to build each input a solver needs: the feed as NORMCOMP returns
// it, the feed's ln fugacities D, Wilson or LNPHIEST starting slots, and a TPFLASH2 split to
// compare with. All routines share the global state(). The fixture resets it around every test,
// and load() must run before any solver so that setup() has installed the components and the flash
// tolerance and iteration limit. Tests that change state().flash.MAXIT or the EOS parameters rely
// on that reset so the change does not reach the next test.
constexpr std::size_t kLd = kMpLd;

// Returns ln phi per component for the composition or amounts n, as package_lnphi gives them;
// every helper below goes through this one call.
std::vector<double> lnphi(const std::vector<double>& n, double T, double P) {
    return package_lnphi(n, T, P);
}

// Reduced Gibbs energy sum x_i (ln x_i + ln phi_i) of a composition.
double g(const std::vector<double>& x, double T, double P) {
    // A component with a zero share is skipped because x ln x tends to 0 as x goes to 0, while
    // log(0) * 0 would give NaN.
    const auto lp = lnphi(x, T, P);
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] > 0.0) s += x[i] * (std::log(x[i]) + lp[i]);
    }
    return s;
}

// NORMCOMP writes the prepared feed into zn and reports a sum, which is dropped here.
std::vector<double> normcomp(const std::vector<double>& z) {
    std::vector<double> zn(z.size());
    double sum = 0.0;
    NORMCOMP(static_cast<int>(z.size()), z, zn, sum);
    return zn;
}

// d_i = ln z_i + ln phi_i(z), the feed's reduced ln fugacities, which the solvers take as their D
// argument.
std::vector<double> feed_d(const std::vector<double>& zn, double T, double P) {
    const auto lp = lnphi(zn, T, P);
    std::vector<double> d(zn.size());
    for (std::size_t i = 0; i < zn.size(); ++i) d[i] = std::log(zn[i]) + lp[i];
    return d;
}

// Largest absolute entrywise difference, taken over a's length, so b must be at least as long as
// a.
double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

// The two-phase flash's split of z: x, y and the fraction of y.
struct Split {
    std::vector<double> x, y;
    // Fraction of the y phase. expect_same_split compares it with the fraction of whichever slot
    // matches y.
    double beta = 0.0;
    // Phase count reported by TPFLASH2; comparisons need 2.
    int nphase = 0;
};

// Option 0 is passed, and ier, ZL and ZV are discarded; callers judge the result by nphase
// instead.
Split tpflash(std::vector<double> z, double T, double P) {
    Split s;
    s.x.assign(z.size(), 0.0);
    s.y.assign(z.size(), 0.0);
    int option = 0;
    int ier = 0;
    double ZL = 0.0, ZV = 0.0;
    TPFLASH2(static_cast<int>(z.size()), P, T, z, option, s.x, s.y, ZL, ZV, s.beta, s.nphase, ier);
    return s;
}

// Checks that the two-slot result (X1, b1), (X2, b2) is the split s, in
// either slot order.
void expect_same_split(const std::vector<double>& X1, double b1, const std::vector<double>& X2,
                       double b2, const Split& s, double tol) {
    // ASSERT_EQ in a void helper only returns from the helper, so the calling test goes on and
    // reports its own checks as well.
    ASSERT_EQ(s.nphase, 2);
    // Slot order is taken from whichever reference composition X1 is nearer to. For example, X1
    // within 1e-9 of s.x and 0.3 from s.y counts as direct, so X1 is the liquid.
    const bool direct = max_diff(X1, s.x) < max_diff(X1, s.y);
    const auto& liquid = direct ? X1 : X2;
    const auto& vapour = direct ? X2 : X1;
    EXPECT_LT(max_diff(liquid, s.x), tol);
    EXPECT_LT(max_diff(vapour, s.y), tol);
    // Split.beta is the y fraction, so the fraction of the slot matched to y is the one compared.
    EXPECT_NEAR(direct ? b2 : b1, s.beta, tol);
}

class MpSolvers : public ::testing::Test {
protected:
    // Resetting both before and after keeps changes such as a lowered MAXIT or a NaN planted in
    // eos.b from reaching later tests.
    void SetUp() override { state().reset(); }
    void TearDown() override { state().reset(); }

    // Resets again so that a test can switch fluids partway through. setup() must return 0, and
    // tol and maxit then become the solvers' convergence tolerance and iteration limit.
    void load(const Fluid& f, double tol = 1e-12, int maxit = 100) {
        state().reset();
        ASSERT_EQ(setup(f.comps), 0) << f.name;
        set_flash_control(tol, maxit);
    }
};

// ---------------------------------------------------------------------------
// Two phases

// Wilson split of z: the liquid-like and vapour-like compositions.
std::pair<std::vector<double>, std::vector<double>> wilson_split(const Fluid& f,
                                                                 const std::vector<double>& z,
                                                                 double T, double P) {
    const std::size_t n = z.size();
    std::vector<double> lnK(n), x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = f.comps[i];
        // Wilson correlation ln K = ln(Pc/P) + 5.37(1 + omega)(1 - Tc/T), with P in the same atm
        // units as Pc. A component with Tc = T and Pc = P gets ln K = 0.
        lnK[i] = std::log(c.Pc_atm / P) + 5.37 * (1.0 + c.omega) * (1.0 - c.Tc_K / T);
    }
    double B = 0.0;
    // RACHRICE solves for x, y and B from the ln K values. Only the compositions are kept.
    RACHRICE(static_cast<int>(n), x, y, z, lnK, B);
    // Each vector is rescaled to sum to 1, so both are used as compositions whatever totals
    // RACHRICE leaves in them.
    auto norm = [](std::vector<double> v) {
        const double s = std::accumulate(v.begin(), v.end(), 0.0);
        for (double& e : v) e /= s;
        return v;
    };
    return {norm(x), norm(y)};
}

TEST_F(MpSolvers, Flash2mFromRoughStartsReachesTheTwoPhaseFlashSplit) {
    for (const auto& c : flash_cases()) {
        // Only cases the reference set lists as two-phase are checked here.
        if (c.phases != 2) continue;
        // The swapped run gives the liquid-like start to slot 2, checking that the solver does not
        // depend on slot order.
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(std::string(c.fluid.name) + " T=" + std::to_string(c.T_K) +
                         " P=" + std::to_string(c.P_atm) + (swapped ? " swapped" : ""));
            load(c.fluid);
            const int NC = static_cast<int>(c.fluid.comps.size());
            const auto zn = normcomp(c.fluid.z);
            const auto ref = tpflash(c.fluid.z, c.T_K, c.P_atm);
            const auto d = feed_d(zn, c.T_K, c.P_atm);
            auto [X1, X2] = wilson_split(c.fluid, zn, c.T_K, c.P_atm);
            if (swapped) std::swap(X1, X2);
            // -1 and -9 act as sentinels, so a routine that never writes bp or ier fails the
            // checks below.
            std::array<double, 2> bp{-1.0, -1.0};
            int ier = -9;
            FLASH2M(NC, c.T_K, c.P_atm, zn, d, X1, X2, bp, 0, ier);
            EXPECT_EQ(ier, 0);
            EXPECT_TRUE(state().mp.last.flash2m.converged) << to_string(state().mp.last.flash2m.end);
            for (int i = 0; i < NC; ++i) {
                // Material balance z = b1 X1 + b2 X2 must hold to 1e-12 for every component.
                EXPECT_NEAR(bp[0] * X1[i] + bp[1] * X2[i], zn[i], 1e-12) << "balance " << i + 1;
            }
            expect_same_split(X1, bp[0], X2, bp[1], ref, 1e-8);
        }
    }
}

TEST_F(MpSolvers, Flash2mStartedAtTheFeedStaysOnePhase) {
    // Both slots at the feed: the K-values are 1, the first substitution
    // changes nothing, and the trivial split is returned as one phase.
    const Fluid f = natural_gas();
    load(f);
    const auto zn = normcomp(f.z);
    const auto d = feed_d(zn, 300.0, 50.0);
    std::vector<double> X1 = zn, X2 = zn;
    std::array<double, 2> bp{-1.0, -1.0};
    int ier = -9;
    FLASH2M(6, 300.0, 50.0, zn, d, X1, X2, bp, 0, ier);
    EXPECT_EQ(ier, 0);
    // Exact comparisons: the trivial split must put the whole feed in slot 1.
    EXPECT_EQ(bp[0], 1.0);
    EXPECT_EQ(bp[1], 0.0);
    EXPECT_LT(max_diff(X1, zn), 1e-15);
    // Slot 2 is still returned as a composition summing to 1, even though its fraction is zero.
    EXPECT_NEAR(std::accumulate(X2.begin(), X2.end(), 0.0), 1.0, 1e-15);
}

TEST_F(MpSolvers, Gibbs2mKeepsHalfOfAnAmountPerIterationAndConverges) {
    const Fluid f = black_oil();
    const double T = 350.0;
    const double P = 50.0;
    load(f);
    const int NC = static_cast<int>(f.comps.size());
    const auto zn = normcomp(f.z);
    const auto ref = tpflash(f.z, T, P);
    // Written after load(), so GIBBS2M stops after a single Newton iteration and the safeguarded
    // step can be seen in isolation.
    state().flash.MAXIT = 1;
    // The flash's split with the heaviest component at a hundred times its
    // share in the vapour slot: the Newton step would take nearly all of it.
    std::vector<double> n1(NC), n2(NC);
    for (int i = 0; i < NC; ++i) {
        // Slot 2 gets the vapour amounts beta y_i and slot 1 the rest, so n1 + n2 = z holds for
        // every component.
        n2[i] = ref.beta * ref.y[i];
        n1[i] = zn[i] - n2[i];
    }
    const int heavy = NC - 1;
    // The heavy amount in slot 2 is raised 100-fold, and slot 1 is rebalanced so the totals still
    // equal z.
    n2[heavy] *= 100.0;
    n1[heavy] = zn[heavy] - n2[heavy];
    const auto n1_old = n1;
    const auto n2_old = n2;
    int ier = -9;
    const double G0 = 0.0;
    GIBBS2M(NC, ier, T, P, n1, n2, zn, G0, 0);
    EXPECT_EQ(ier, 0);
    // At the iteration limit GIBBS2M still returns ier 0 and records the limit only in its run
    // record.
    EXPECT_TRUE(state().mp.last.gibbs2m.iteration_limit);
    for (int i = 0; i < NC; ++i) {
        // The safeguard keeps every amount at or above half its previous value, while n1 + n2
        // stays equal to z.
        EXPECT_GE(n1[i], 0.5 * n1_old[i]) << i + 1;
        EXPECT_GE(n2[i], 0.5 * n2_old[i]) << i + 1;
        EXPECT_NEAR(n1[i] + n2[i], zn[i], 1e-15);
    }
    // An exact halving shows that the step on the heavy amount was cut by the safeguard rather
    // than taken in full.
    EXPECT_DOUBLE_EQ(n2[heavy], 0.5 * n2_old[heavy]) << "the safeguard did not act";

    // Run on, the minimisation reaches the flash's split.
    state().flash.MAXIT = 100;
    GIBBS2M(NC, ier, T, P, n1, n2, zn, G0, 0);
    EXPECT_TRUE(state().mp.last.gibbs2m.converged);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < NC; ++i) {
        s1 += n1[i];
        s2 += n2[i];
    }
    // Slot totals s1 and s2 are the phase fractions; dividing by them turns amounts into
    // compositions for expect_same_split.
    for (int i = 0; i < NC; ++i) {
        n1[i] /= s1;
        n2[i] /= s2;
    }
    expect_same_split(n1, s1, n2, s2, ref, 1e-8);
}

TEST_F(MpSolvers, Flash2mDoesNotReportFailureButRecordsAMissedTolerance) {
    const Fluid f = methane_propane();
    const double T = 305.0;
    const double P = 93.9;
    // With maxit 1 the substitution stops after one iteration, before it can reach the 1e-12
    // tolerance.
    load(f, 1e-12, 1);
    const auto zn = normcomp(f.z);
    const auto d = feed_d(zn, T, P);
    auto [X1, X2] = wilson_split(f, zn, T, P);
    std::array<double, 2> bp{};
    int ier = -9;
    FLASH2M(2, T, P, zn, d, X1, X2, bp, 0, ier);
    // The missed tolerance is not an error: ier stays 0, and only the run record shows it.
    EXPECT_EQ(ier, 0);
    EXPECT_FALSE(state().mp.last.flash2m.converged);
    EXPECT_NE(state().mp.last.flash2m.end, MpEnd::kConverged);
    // Material balance still holds after the single iteration.
    EXPECT_NEAR(bp[0] * X1[0] + bp[1] * X2[0], zn[0], 1e-12);
}

// ---------------------------------------------------------------------------
// Three phases

Fluid methane_decane_water(std::vector<double> z = {0.5, 0.3, 0.2}) {
    // z follows the component order water, methane, decane, so {0.0, 0.6, 0.4} is water-free and
    // {0.5, 0.5, 0.0} has no decane.
    return {"methane/n-decane/water", {kH2O, kC1, kC10}, std::move(z)};
}

// Start of the three-phase solution as the flash makes it: the split of
// the slot estimates.
struct Slots {
    std::vector<double> X1, X2, X3;
    // Equal thirds are MPCOMP's starting fractions, and the tests read the fractions from this
    // array after MPCOMP has run.
    std::array<double, 3> beta{1.0 / 3, 1.0 / 3, 1.0 / 3};
};

Slots estimate_slots(int NC, const std::vector<double>& zn, double T, double P) {
    std::vector<double> A1(NC), A2(NC), A3(NC);
    // LNPHIEST gives estimated ln phi per component for three trial slots.
    LNPHIEST(NC, T, P, A1, A2, A3);
    // Two blocks of kLd entries: ln K of slot 1 against slot 2 at offset 0, and of slot 1 against
    // slot 3 at offset kLd. For NC = 3 only entries 0..2 and kLd..kLd+2 are set; the rest stay 0.
    std::vector<double> lnK(kLd * 2, 0.0);
    for (int i = 0; i < NC; ++i) {
        lnK[i] = A1[i] - A2[i];
        lnK[i + kLd] = A1[i] - A3[i];
    }
    Slots s;
    s.X1.assign(NC, 0.0);
    s.X2.assign(NC, 0.0);
    s.X3.assign(NC, 0.0);
    MPCOMP(NC, s.X1, s.X2, s.X3, zn, lnK, s.beta);
    return s;
}

TEST_F(MpSolvers, Flash3mSplitsMethaneDecaneWaterIntoThreePhasesAtEquilibrium) {
    struct Case {
        double T_K, P_atm;
    };
    for (const auto& c : {Case{300.0, 10.0}, Case{320.0, 30.0}, Case{350.0, 50.0},
                          Case{380.0, 80.0}, Case{400.0, 100.0}}) {
        SCOPED_TRACE("T=" + std::to_string(c.T_K) + " P=" + std::to_string(c.P_atm));
        const Fluid f = methane_decane_water();
        load(f);
        const int NC = 3;
        const auto zn = normcomp(f.z);
        const auto d = feed_d(zn, c.T_K, c.P_atm);
        auto s = estimate_slots(NC, zn, c.T_K, c.P_atm);
        int ier = -9;
        FLASH3M(NC, c.T_K, c.P_atm, zn, d, s.X1, s.X2, s.X3, s.beta, 0, ier);
        ASSERT_EQ(ier, 0) << to_string(state().mp.last.flash3m.end);
        const std::array<const std::vector<double>*, 3> X{&s.X1, &s.X2, &s.X3};
        // Every fraction must be positive, so the result is a true three-phase split and not a
        // degenerate one.
        for (int j = 0; j < 3; ++j) ASSERT_GT(s.beta[j], 0.0);
        // Material balance and equal ln fugacities.
        std::array<std::vector<double>, 3> lnf;
        for (int j = 0; j < 3; ++j) {
            const auto lp = lnphi(*X[j], c.T_K, c.P_atm);
            // ln f_i = ln x_i + ln phi_i. Equilibrium means these agree across the three slots for
            // every component.
            for (int i = 0; i < NC; ++i) lnf[j].push_back(std::log((*X[j])[i]) + lp[i]);
        }
        for (int i = 0; i < NC; ++i) {
            EXPECT_NEAR(s.beta[0] * s.X1[i] + s.beta[1] * s.X2[i] + s.beta[2] * s.X3[i], zn[i],
                        1e-12);
            EXPECT_NEAR(lnf[1][i], lnf[0][i], 1e-10) << "component " << i + 1;
            EXPECT_NEAR(lnf[2][i], lnf[0][i], 1e-10) << "component " << i + 1;
        }
        // Each pair, mixed in its proportions, separates back into itself.
        for (auto [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
            SCOPED_TRACE("slots " + std::to_string(a + 1) + " and " + std::to_string(b + 1));
            std::vector<double> mix(NC);
            // Two slots mixed in their proportions. For example, betas 0.2 and 0.3 give a mix of
            // total 0.5 that should split back into fractions 0.4 and 0.6.
            for (int i = 0; i < NC; ++i) mix[i] = s.beta[a] * (*X[a])[i] + s.beta[b] * (*X[b])[i];
            const auto pair = tpflash(mix, c.T_K, c.P_atm);
            const double sum = s.beta[a] + s.beta[b];
            // Tolerance 1e-7 is looser than the 1e-8 used elsewhere, since both the three-phase
            // result and the pair flash add their own error.
            expect_same_split(*X[a], s.beta[a] / sum, *X[b], s.beta[b] / sum, pair, 1e-7);
        }
        // Lower Gibbs energy than the two-phase flash's split of the feed.
        double G3 = 0.0;
        // Reduced Gibbs energy of the three-phase result, with each slot weighted by its fraction.
        for (int j = 0; j < 3; ++j) G3 += s.beta[j] * g(*X[j], c.T_K, c.P_atm);
        const auto two = tpflash(f.z, c.T_K, c.P_atm);
        ASSERT_EQ(two.nphase, 2);
        // Gibbs energy of the two-phase split, with the liquid weighted by 1 - beta since beta is
        // the vapour fraction.
        const double G2 =
            (1.0 - two.beta) * g(two.x, c.T_K, c.P_atm) + two.beta * g(two.y, c.T_K, c.P_atm);
        // The three-phase energy must be lower by a margin of at least 1e-8, not just equal within
        // rounding.
        EXPECT_LT(G3, G2 - 1e-8);
    }
}

TEST_F(MpSolvers, Gibbs3mFromTheEstimatesReachesTheSubstitutionResult) {
    for (const auto& [T, P] : {std::pair{300.0, 10.0}, std::pair{350.0, 50.0},
                               std::pair{400.0, 100.0}}) {
        SCOPED_TRACE("T=" + std::to_string(T) + " P=" + std::to_string(P));
        const Fluid f = methane_decane_water();
        load(f);
        const int NC = 3;
        const auto zn = normcomp(f.z);
        const auto d = feed_d(zn, T, P);
        auto s = estimate_slots(NC, zn, T, P);
        std::vector<double> n1(NC), n2(NC), n3(NC);
        for (int i = 0; i < NC; ++i) {
            n1[i] = s.beta[0] * s.X1[i];
            n2[i] = s.beta[1] * s.X2[i];
            n3[i] = s.beta[2] * s.X3[i];
        }
        int ier = -9;
        // GIBBS3M changes only n1..n3, so s still holds the same estimates for the FLASH3M run
        // that follows.
        GIBBS3M(NC, T, P, zn, 0.0, n1, n2, n3, ier, 0);
        ASSERT_EQ(ier, 0) << to_string(state().mp.last.gibbs3m.end);
        EXPECT_TRUE(state().mp.last.gibbs3m.converged);
        FLASH3M(NC, T, P, zn, d, s.X1, s.X2, s.X3, s.beta, 0, ier);
        ASSERT_EQ(ier, 0);
        const std::array<const std::vector<double>*, 3> X{&s.X1, &s.X2, &s.X3};
        const std::array<const std::vector<double>*, 3> n{&n1, &n2, &n3};
        for (int j = 0; j < 3; ++j) {
            const double b = std::accumulate(n[j]->begin(), n[j]->end(), 0.0);
            // Slots are compared index by index: a slot's total must match the fraction FLASH3M
            // gives the same slot, and its normalised amounts must match that slot's composition.
            EXPECT_NEAR(b, s.beta[j], 1e-8) << "slot " << j + 1;
            for (int i = 0; i < NC; ++i) EXPECT_NEAR((*n[j])[i] / b, (*X[j])[i], 1e-8);
        }
    }
}

// Free water from an oil with a trace of it: the heavy fractions belong in
// the water at down to exp(-400) of their share in the oil, and their ln(phi)
// there (several hundred) is rounded to about 5e-11. Started from the
// estimates, the minimisation must carry those amounts down through the
// curved update and meet the tolerance in spite of that rounding; the
// substitution must meet it too.
TEST_F(MpSolvers, ThreePhaseSolversReachAHeavyFractionDissolvedInWater) {
    const Fluid f = scrubber_liquid();
    const int NC = static_cast<int>(f.z.size());
    const double P = 4.9346;
    for (double T : {262.19, 235.97, 215.0}) {
        SCOPED_TRACE("T=" + std::to_string(T));
        load(f);
        const auto zn = normcomp(f.z);
        const auto d = feed_d(zn, T, P);
        auto s = estimate_slots(NC, zn, T, P);
        std::array<std::vector<double>, 3> n;
        const std::array<const std::vector<double>*, 3> X{&s.X1, &s.X2, &s.X3};
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < NC; ++i) n[j].push_back(s.beta[j] * (*X[j])[i]);
        }
        int ier = -9;
        // The minimisation runs first, from amounts beta_j x_ij built out of the estimates.
        GIBBS3M(NC, T, P, zn, 0.0, n[0], n[1], n[2], ier, 0);
        ASSERT_EQ(ier, 0) << to_string(state().mp.last.gibbs3m.end);
        std::array<std::vector<double>, 3> lnf;
        for (int j = 0; j < 3; ++j) {
            const double N = std::accumulate(n[j].begin(), n[j].end(), 0.0);
            ASSERT_GT(N, 0.0);
            const auto lp = lnphi(n[j], T, P);
            for (int i = 0; i < NC; ++i) lnf[j].push_back(std::log(n[j][i] / N) + lp[i]);
        }
        for (int i = 0; i < NC; ++i) {
            // The tolerance has an absolute and a relative part, since the heavy feed shares are
            // tiny and a fixed bound alone would not test them.
            EXPECT_NEAR(n[0][i] + n[1][i] + n[2][i], zn[i], 1e-15 + 1e-13 * zn[i]);
            // Looser than the 1e-10 used for the three-component fluid, because of the rounding of
            // large ln(phi) described above.
            EXPECT_NEAR(lnf[1][i], lnf[0][i], 1e-8) << "component " << i + 1;
            EXPECT_NEAR(lnf[2][i], lnf[0][i], 1e-8) << "component " << i + 1;
        }
        // The substitution from the estimates reaches the same phases.
        FLASH3M(NC, T, P, zn, d, s.X1, s.X2, s.X3, s.beta, 0, ier);
        ASSERT_EQ(ier, 0);
        // Success of FLASH3M is checked through its acceleration record, accel3m.
        EXPECT_TRUE(state().mp.last.accel3m.converged);
        // Slots are paired by the nearest fraction rather than by index, since the two solvers
        // need not order the phases alike. For example, N = 0.3 against fractions {0.29999, 0.6,
        // 0.1} picks slot 1.
        for (int j = 0; j < 3; ++j) {
            const double N = std::accumulate(n[j].begin(), n[j].end(), 0.0);
            int match = 0;
            for (int k = 1; k < 3; ++k) {
                if (std::abs(s.beta[k] - N) < std::abs(s.beta[match] - N)) match = k;
            }
            EXPECT_NEAR(s.beta[match], N, 1e-9) << "slot " << j + 1;
        }
    }
}

// Reduced Gibbs energy sum_j sum_i n_ij (ln(n_ij/N_j) + ln phi_ij) of three
// slots of amounts.
double slots_gibbs(const std::array<std::vector<double>, 3>& n, double T, double P) {
    // Unlike g(), no zero amount is skipped here, so every amount must be positive; the finite
    // differences below keep them so.
    double G = 0.0;
    for (const auto& slot : n) {
        const double N = std::accumulate(slot.begin(), slot.end(), 0.0);
        const auto lp = lnphi(slot, T, P);
        for (std::size_t i = 0; i < slot.size(); ++i) G += slot[i] * (std::log(slot[i] / N) + lp[i]);
    }
    return G;
}

TEST_F(MpSolvers, ThreePhaseGradientAndHessianMatchFiniteDifferences) {
    const Fluid f = methane_decane_water();
    const double T = 350.0;
    const double P = 50.0;
    load(f);
    const int NC = 3;
    // Amounts of every size class, so that the differences stay well
    // conditioned (a trace amount would leave them to rounding); each
    // component has its reference in a different slot.
    std::array<std::vector<double>, 3> n{std::vector<double>{0.10, 0.05, 0.15},
                                         std::vector<double>{0.04, 0.20, 0.02},
                                         std::vector<double>{0.30, 0.05, 0.09}};
    std::vector<double> nsum(3), scale(2 * NC), grad(2 * NC);
    std::vector<int> iref(NC);
    // REFPH3 fills nsum with slot totals, iref with each component's 1-based reference slot (its
    // largest amount), and scale for the 2*NC variables.
    REFPH3(NC, nsum, n[0], n[1], n[2], scale, iref);
    // Slots of the two variables of a component, by reference slot (1..3).
    auto var_slot = [&](int a) {
        const int ref = iref[a % NC];
        static const int first[3] = {3, 1, 1};
        static const int second[3] = {2, 3, 2};
        return (a < NC ? first : second)[ref - 1] - 1;
    };
    // ln f and composition derivatives of each slot at the amounts m.
    auto gradient_at = [&](const std::array<std::vector<double>, 3>& m) {
        std::array<std::vector<double>, 3> lnf;
        for (int j = 0; j < 3; ++j) {
            const double N = std::accumulate(m[j].begin(), m[j].end(), 0.0);
            const auto lp = lnphi(m[j], T, P);
            for (int i = 0; i < NC; ++i) lnf[j].push_back(std::log(m[j][i] / N) + lp[i]);
        }
        std::vector<double> g(2 * NC);
        // GRAD3 turns the three slots' ln f into the 2*NC gradient entries, using the reference
        // slots.
        GRAD3(NC, lnf[0], lnf[1], lnf[2], iref, g);
        return g;
    };
    // Moves h of one component into its variable's slot and out of its reference slot, so the
    // component total stays fixed, just as the reference amount is the dependent one in the
    // solver.
    auto moved = [&](int a, double h) {
        auto m = n;
        const int i = a % NC;
        m[var_slot(a)][i] += h;
        m[iref[i] - 1][i] -= h;
        return m;
    };
    grad = gradient_at(n);
    std::array<std::vector<double>, 3> phi;
    for (int j = 0; j < 3; ++j) {
        phi[j].assign(kMat, 0.0);
        std::vector<double> lp(NC), dT(NC), dP(NC);
        int indicator = 0;
        double p = P;
        double Z = 0.0;
        EosResultVector res{};
        // EOSFUG fills phi[j], a kMat-sized array for slot j's amounts, which HESS3 takes together
        // with the amounts and reference slots.
        EOSFUG(3, kRootGibbs, indicator, T, p, Z, n[j], lp, dT, dP, phi[j], res);
    }
    // Full kMpVariables-square storage. Entries are read through mp_mat(row, column).
    std::vector<double> H(static_cast<std::size_t>(kMpVariables) * kMpVariables, 0.0);
    HESS3(NC, nsum, n[0], n[1], n[2], phi[0], phi[1], phi[2], iref, H);
    for (int a = 0; a < 2 * NC; ++a) {
        SCOPED_TRACE("variable " + std::to_string(a));
        const int i = a % NC;
        // The step is relative to the smaller of the two amounts it moves. For example, 0.10
        // against 0.30 gives h = 1e-6, so neither amount comes near zero.
        const double h = 1e-5 * std::min(n[var_slot(a)][i], n[iref[i] - 1][i]);
        // A central difference of the total Gibbs energy must match the analytic gradient entry.
        const double dG = (slots_gibbs(moved(a, h), T, P) - slots_gibbs(moved(a, -h), T, P)) / (2 * h);
        EXPECT_NEAR(grad[a], dG, 1e-6 * (1.0 + std::abs(dG)));
        const auto gp = gradient_at(moved(a, h));
        const auto gm = gradient_at(moved(a, -h));
        for (int b = 0; b < 2 * NC; ++b) {
            // Column a of the Hessian is checked against central differences of the analytic
            // gradient.
            const double fd = (gp[b] - gm[b]) / (2 * h);
            EXPECT_NEAR(H[mp_mat(b, a)], fd, 1e-5 * (1.0 + std::abs(fd))) << "row " << b;
        }
    }
}

TEST_F(MpSolvers, Flash3mReportsAThirdPhaseThatCannotExistAndTwoPhasesFollow) {
    struct Case {
        const char* name;
        Fluid fluid;
        double T_K, P_atm;
    };
    for (const auto& c : {
             Case{"water-free feed", methane_decane_water({0.0, 0.6, 0.4}), 350.0, 50.0},
             Case{"no decane: no hydrocarbon liquid", methane_decane_water({0.5, 0.5, 0.0}), 350.0,
                  50.0},
             Case{"hydrocarbons without water", black_oil(), 350.0, 50.0},
         }) {
        SCOPED_TRACE(c.name);
        load(c.fluid);
        const int NC = static_cast<int>(c.fluid.comps.size());
        const auto zn = normcomp(c.fluid.z);
        const auto d = feed_d(zn, c.T_K, c.P_atm);
        auto s = estimate_slots(NC, zn, c.T_K, c.P_atm);
        int ier = -9;
        FLASH3M(NC, c.T_K, c.P_atm, zn, d, s.X1, s.X2, s.X3, s.beta, 0, ier);
        // A positive ier names the 1-based slot that cannot exist, and that slot's fraction must
        // be exactly zero.
        ASSERT_GE(ier, 1) << to_string(state().mp.last.flash3m.end);
        ASSERT_LE(ier, 3);
        EXPECT_EQ(s.beta[ier - 1], 0.0);
        std::array<std::vector<double>*, 3> X{&s.X1, &s.X2, &s.X3};
        // The two remaining slots are passed to FLASH2M as its start, and the two-phase result
        // must equal TPFLASH2's split.
        std::vector<std::vector<double>*> rest;
        for (int j = 0; j < 3; ++j) {
            if (j + 1 != ier) rest.push_back(X[j]);
        }
        std::array<double, 2> bp{};
        int ier2 = -9;
        FLASH2M(NC, c.T_K, c.P_atm, zn, d, *rest[0], *rest[1], bp, 0, ier2);
        EXPECT_TRUE(state().mp.last.flash2m.converged);
        expect_same_split(*rest[0], bp[0], *rest[1], bp[1], tpflash(c.fluid.z, c.T_K, c.P_atm),
                          1e-8);
    }
}

TEST_F(MpSolvers, Gibbs3mLetsAPhaseThatCannotExistVanish) {
    // Methane and water with a trace of decane: no hydrocarbon liquid. The
    // minimisation started from the three estimated slots drives a slot
    // total to zero through the curved update.
    const Fluid f = methane_decane_water({0.5, 0.5, 1e-6});
    const double T = 350.0;
    const double P = 50.0;
    load(f);
    const int NC = 3;
    const auto zn = normcomp(f.z);
    auto s = estimate_slots(NC, zn, T, P);
    std::vector<double> n1(NC), n2(NC), n3(NC);
    for (int i = 0; i < NC; ++i) {
        // A floor of 0.05 on each fraction gives every slot material to start with, including one
        // whose estimated fraction is tiny.
        n1[i] = std::max(s.beta[0], 0.05) * s.X1[i];
        n2[i] = std::max(s.beta[1], 0.05) * s.X2[i];
        n3[i] = std::max(s.beta[2], 0.05) * s.X3[i];
    }
    for (int i = 0; i < NC; ++i) {
        // The floor upsets the material balance, so each component is rescaled to make its three
        // amounts sum to z_i again.
        const double scale = zn[i] / (n1[i] + n2[i] + n3[i]);
        n1[i] *= scale;
        n2[i] *= scale;
        n3[i] *= scale;
    }
    int ier = -9;
    GIBBS3M(NC, T, P, zn, 0.0, n1, n2, n3, ier, 0);
    // ier names the 1-based slot driven to zero. Its amounts must be exactly 0, not just small.
    ASSERT_GE(ier, 1);
    const std::array<const std::vector<double>*, 3> n{&n1, &n2, &n3};
    for (int i = 0; i < NC; ++i) {
        EXPECT_EQ((*n[ier - 1])[i], 0.0);
        EXPECT_NEAR(n1[i] + n2[i] + n3[i], zn[i], 1e-15);
    }
}

TEST_F(MpSolvers, Flash3mMergesTwoSlotsThatConvergeToOnePhase) {
    const Fluid f = gas_condensate();
    const double T = 300.0;
    const double P = 60.0;
    load(f);
    const int NC = static_cast<int>(f.comps.size());
    const auto zn = normcomp(f.z);
    const auto d = feed_d(zn, T, P);
    auto [liquid, vapour] = wilson_split(f, zn, T, P);
    std::vector<double> liquid2 = liquid;
    // A second liquid-like start, made by multiplying the liquid by factors 0.95, 1.0 and 1.05
    // that repeat with i % 3, so two slots start near the same phase.
    for (int i = 0; i < NC; ++i) liquid2[i] *= 1.0 + 0.05 * ((i % 3) - 1);
    std::array<double, 3> beta{0.1, 0.8, 0.1};
    int ier = -9;
    FLASH3M(NC, T, P, zn, d, liquid, vapour, liquid2, beta, 0, ier);
    // ier 3 reports that slot 3 was merged away: its fraction is zero while the other two stay
    // positive.
    EXPECT_EQ(ier, 3);
    EXPECT_EQ(beta[2], 0.0);
    EXPECT_GT(beta[0], 0.0);
    EXPECT_GT(beta[1], 0.0);
}

TEST_F(MpSolvers, ReferenceSlotIsTheLargestAmountWithTiesInTheLowerSlot) {
    load(methane_decane_water());
    // Component i has amounts (n1[i], n2[i], n3[i]).
    const std::vector<double> n1 = {0.1, 0.05, 0.1};
    const std::vector<double> n2 = {0.1, 0.1, 0.05};
    const std::vector<double> n3 = {0.05, 0.1, 0.1};
    std::vector<double> nsum(3), scale(6);
    std::vector<int> iref(3);
    REFPH3(3, nsum, n1, n2, n3, scale, iref);
    EXPECT_EQ(iref, (std::vector<int>{1, 2, 1}));
    // Slot 1 total: 0.1 + 0.05 + 0.1 = 0.25.
    EXPECT_DOUBLE_EQ(nsum[0], 0.25);
    // Reference 1: variables (n_i3, n_i2); reference 2: (n_i1, n_i3).
    EXPECT_DOUBLE_EQ(scale[0], std::sqrt(1.0 / 0.05 + 1.0 / 0.1));
    EXPECT_DOUBLE_EQ(scale[3], std::sqrt(1.0 / 0.1 + 1.0 / 0.1));
    EXPECT_DOUBLE_EQ(scale[1], std::sqrt(1.0 / 0.05 + 1.0 / 0.1));
}

TEST_F(MpSolvers, CurvedUpdateVanishesASlotExactlyAndConservesMaterial) {
    load(methane_decane_water());
    const std::vector<double> z = {0.41, 0.36, 0.23};
    // Slot amounts by columns (slot, component); the fixtures differ in
    // slot 1's total: 0.17 of the feed, then below kMpVanishTotal.
    const auto check = [&](const std::vector<double>& n_old, const std::vector<double>& dv,
                           bool vanishes) {
        SCOPED_TRACE(vanishes ? "small slot" : "large slot");
        std::vector<double> nsum(3), scale(6);
        std::vector<int> iref(3);
        // n_old is stored as entry slot + 3 * component, so slot 1 is entries 0, 3 and 6.
        const std::vector<double> s1 = {n_old[0], n_old[3], n_old[6]};
        const std::vector<double> s2 = {n_old[1], n_old[4], n_old[7]};
        const std::vector<double> s3 = {n_old[2], n_old[5], n_old[8]};
        REFPH3(3, nsum, s1, s2, s3, scale, iref);
        // Largest amounts: component 1 has 0.30 in slot 3, component 2 has 0.30 in slot 2, and
        // component 3 has 0.20 in slot 3. The small-slot fixture keeps the same references.
        EXPECT_EQ(iref, (std::vector<int>{3, 2, 3}));
        std::vector<double> dn(9), n_new(9);
        // DELTA3 maps the 6 variables to 9 amount changes. A variable goes straight into its slot,
        // and the reference slot takes minus the sum of the component's two variables, so each
        // component total stays fixed.
        DELTA3(3, iref, dv, dn);
        EXPECT_DOUBLE_EQ(dn[0 + 3 * 0], dv[0]);
        EXPECT_DOUBLE_EQ(dn[2 + 3 * 0], -dv[0] - dv[3]);
        int vanished = -1;
        // true selects the curved update. vanished comes back as the 1-based slot that was
        // emptied, or 0 if none.
        UPDATE3(3, z, iref, n_old, dn, true, n_new, vanished);
        double slot1 = 0.0;
        for (int i = 0; i < 3; ++i) {
            slot1 += n_new[0 + 3 * i];
            if (vanishes) {
                EXPECT_EQ(n_new[0 + 3 * i], 0.0);
            } else {
                EXPECT_GT(n_new[0 + 3 * i], 0.0);
            }
            EXPECT_GT(n_new[1 + 3 * i], 0.0);
            EXPECT_GT(n_new[2 + 3 * i], 0.0);
            // Every component's three new amounts must still sum to z_i.
            EXPECT_NEAR(n_new[0 + 3 * i] + n_new[1 + 3 * i] + n_new[2 + 3 * i], z[i], 1e-15);
        }
        EXPECT_EQ(vanished, vanishes ? 1 : 0);
        // A slot that still holds a share of the feed is about halved (the
        // curved update shares each component out again), not removed.
        if (!vanishes) {
            EXPECT_NEAR(slot1, 0.5 * (n_old[0] + n_old[3] + n_old[6]), 0.005);
        }
        return dn;
    };
    // Variables: (n_i1, n_i2) for reference 3, (n_i1, n_i3) for reference 2.
    // Slot 1 loses 0.24 of its 0.17.
    const std::vector<double> n_old = {0.10, 0.01, 0.30,   // component 1: reference slot 3
                                       0.05, 0.30, 0.01,   // component 2: reference slot 2
                                       0.02, 0.01, 0.20};  // component 3: reference slot 3
    // The straight update would take component 1's slot-1 amount from 0.10 to -0.05. The curved
    // update must keep it positive instead.
    std::vector<double> dn = check(n_old, {-0.15, -0.06, -0.03, 0.0, 0.0, 0.0}, false);
    // Slot 1 loses 0.0024 of its 0.0009: it vanishes exactly.
    check({0.0004, 0.01, 0.40, 0.0003, 0.35, 0.0097, 0.0002, 0.01, 0.2198},
          {-0.0015, -0.0006, -0.0003, 0.0, 0.0, 0.0}, true);
    // A small step keeps the straight update.
    std::vector<double> nsum(3), scale(6);
    std::vector<int> iref(3);
    // References are rebuilt from the first fixture's slots, which give the same {3, 2, 3}.
    REFPH3(3, nsum, std::vector<double>{0.10, 0.05, 0.02}, std::vector<double>{0.01, 0.30, 0.01},
           std::vector<double>{0.30, 0.01, 0.20}, scale, iref);
    const std::vector<double> small = {-0.001, 0.002, 0.001, 0.0, -0.001, 0.0};
    std::vector<double> n_new(9);
    int vanished = -1;
    DELTA3(3, iref, small, dn);
    // false selects the straight update: each new amount is exactly the old amount plus its
    // change.
    UPDATE3(3, z, iref, n_old, dn, false, n_new, vanished);
    EXPECT_EQ(vanished, 0);
    for (int e = 0; e < 9; ++e) EXPECT_DOUBLE_EQ(n_new[e], n_old[e] + dn[e]);
}

TEST_F(MpSolvers, NewtonBoundsEndWithTheirFlags) {
    const Fluid f = methane_decane_water();
    const double T = 350.0;
    const double P = 50.0;
    // maxit 2 makes GIBBS3M stop before convergence.
    load(f, 1e-12, 2);
    const int NC = 3;
    const auto zn = normcomp(f.z);
    auto s = estimate_slots(NC, zn, T, P);
    auto amounts = [&](const std::vector<double>& x, double b) {
        std::vector<double> n(NC);
        for (int i = 0; i < NC; ++i) n[i] = b * x[i];
        return n;
    };
    // An iteration limit short of convergence: failure, the last point kept.
    auto n1 = amounts(s.X1, s.beta[0]);
    auto n2 = amounts(s.X2, s.beta[1]);
    auto n3 = amounts(s.X3, s.beta[2]);
    int ier = -9;
    GIBBS3M(NC, T, P, zn, 0.0, n1, n2, n3, ier, 0);
    // Unlike GIBBS2M, GIBBS3M reports the iteration limit as ier -1. The last point is kept and
    // still balances.
    EXPECT_EQ(ier, -1);
    EXPECT_TRUE(state().mp.last.gibbs3m.iteration_limit);
    for (int i = 0; i < NC; ++i) EXPECT_NEAR(n1[i] + n2[i] + n3[i], zn[i], 1e-15);

    // An objective that never falls: the equation of state gives NaN.
    state().flash.MAXIT = 100;
    // A NaN EOS parameter makes every objective value NaN, so no line-search try can lower it. The
    // NaN stays until TearDown resets the state.
    state().eos.b[1] = std::numeric_limits<double>::quiet_NaN();
    const auto n1_start = n1;
    GIBBS3M(NC, T, P, zn, 0.0, n1, n2, n3, ier, 0);
    EXPECT_EQ(ier, -1);
    EXPECT_TRUE(state().mp.last.gibbs3m.retry_limit);
    EXPECT_EQ(state().mp.last.gibbs3m.retries, kLineSearchTries);
    // After kLineSearchTries failed tries, the amounts are left exactly as they were on entry.
    EXPECT_EQ(n1, n1_start);

    auto m1 = amounts(s.X1, s.beta[0]);
    auto m2 = amounts(s.X2, 1.0 - s.beta[0]);
    // m2 is replaced by zn - m1, so the two-slot start balances exactly.
    for (int i = 0; i < NC; ++i) m2[i] = zn[i] - m1[i];
    const auto m1_start = m1;
    GIBBS2M(NC, ier, T, P, m1, m2, zn, 0.0, 0);
    // For the same failure GIBBS2M returns 0 and records it only as retry_limit, leaving the
    // amounts unchanged.
    EXPECT_EQ(ier, 0);
    EXPECT_TRUE(state().mp.last.gibbs2m.retry_limit);
    EXPECT_EQ(m1, m1_start);
}

TEST_F(MpSolvers, TraceLinesOnlyWithAnOddFlag) {
    const Fluid f = methane_propane();
    const double T = 305.0;
    const double P = 93.9;
    load(f);
    const auto zn = normcomp(f.z);
    const auto d = feed_d(zn, T, P);
    // Flag 0 must print nothing, and flag 1 must print the trace lines.
    for (int flag : {0, 1}) {
        auto [X1, X2] = wilson_split(f, zn, T, P);
        std::array<double, 2> bp{};
        int ier = 0;
        testing::internal::CaptureStdout();
        FLASH2M(2, T, P, zn, d, X1, X2, bp, flag, ier);
        const std::string out = testing::internal::GetCapturedStdout();
        if (flag == 0) {
            EXPECT_EQ(out, "");
            continue;
        }
        // The numbers in the trace use the D exponent form, as in 0.123D-05.
        EXPECT_TRUE(std::regex_search(
            out, std::regex(" LOOP =   1 EIG\\.VAL = +-?\\d+\\.\\d\\d GMAX = +0\\.\\d{3}D[+-]\\d\\d")))
            << out;
        EXPECT_TRUE(std::regex_search(out, std::regex(" IT 1 LOOP 1 VAPF 0\\.\\d{4} SMX ")))
            << out;
    }
    // The three-phase minimisation's line.
    load(methane_decane_water());
    const auto zw = normcomp(methane_decane_water().z);
    const auto s = estimate_slots(3, zw, 350.0, 50.0);
    std::vector<double> n1(3), n2(3), n3(3);
    for (int i = 0; i < 3; ++i) {
        n1[i] = s.beta[0] * s.X1[i];
        n2[i] = s.beta[1] * s.X2[i];
        n3[i] = s.beta[2] * s.X3[i];
    }
    int ier = 0;
    testing::internal::CaptureStdout();
    GIBBS3M(3, 350.0, 50.0, zw, 0.0, n1, n2, n3, ier, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_search(
        out, std::regex("IT  1 L  1 B2,3 +0\\.\\d{4} +0\\.\\d{4} SMX \\d\\.\\d{3} C/P +-?\\d+\\.\\d\\d GMX "
                        "+0\\.\\d\\dD[+-]\\d\\d DG +-?0\\.\\d{4}D[+-]\\d\\d")))
        << out;
}

// Each case must throw orv::FatalError with code -1 and a message that starts with the routine
// name and a colon and contains the given text.
TEST_F(MpSolvers, EveryRoutineRefusesBadInput) {
    load(natural_gas());
    const int NC = 6;
    const std::vector<double> z = normcomp(natural_gas().z);
    // Fixed-size buffers sized from kLd for the routines that take ln K or per-slot arrays, so
    // that only the argument named in each case is wrong.
    std::vector<double> x1 = z, x2 = z, x3 = z, w(6, 0.0), e(kLd * 3, 0.0), y(kLd * 3, 0.0);
    std::vector<double> lnK(kLd * 2, 0.0), lnK2(kLd * 2, 0.0), dl(kLd * 2, 0.0);
    std::array<double, 2> bp{};
    std::array<double, 3> beta{0.3, 0.3, 0.4};
    std::array<double, 3> gj{};
    // zero sums to 0 for the empty-feed cases, and shortv has 5 entries against 6 components for
    // the length checks.
    const std::vector<double> zero(6, 0.0), shortv(5, 0.2);
    double b = 0.0, ss = 0.0, dm = 0.0, g1 = 0.0, g2 = 0.0, gg = 0.0, conv = 0.0;
    int ier = 0;
    struct Case {
        const char* routine;
        const char* needle;
        std::function<void()> call;
    };
    // Spans cut with first(k) pass an array shorter than the routine needs, while the others carry
    // a bad count, a bad temperature or pressure, NaN entries, or zero fractions.
    const std::vector<Case> cases = {
        {"FLASH2M", "7 components", [&] { FLASH2M(7, 300, 50, z, z, x1, x2, bp, 0, ier); }},
        {"FLASH2M", "temperature -5", [&] { FLASH2M(NC, -5, 50, z, z, x1, x2, bp, 0, ier); }},
        {"FLASH2M", "feed ZN sums to 0", [&] { FLASH2M(NC, 300, 50, zero, z, x1, x2, bp, 0, ier); }},
        {"FLASH2M", "X2", [&] {
             std::vector<double> bad = z;
             bad[2] = std::nan("");
             FLASH2M(NC, 300, 50, z, z, x1, bad, bp, 0, ier);
         }},
        {"FLASH3M", "pressure inf",
         [&] { FLASH3M(NC, 300, INFINITY, z, z, x1, x2, x3, beta, 0, ier); }},
        {"FLASH3M", "BETA", [&] {
             std::array<double, 3> nob{0.0, 0.0, 0.0};
             FLASH3M(NC, 300, 50, z, z, x1, x2, x3, nob, 0, ier);
         }},
        {"FLASH3M", "D holds 5", [&] { FLASH3M(NC, 300, 50, z, shortv, x1, x2, x3, beta, 0, ier); }},
        {"GIBBS2M", "N1", [&] { GIBBS2M(NC, ier, 300, 50, w, x2, z, 0.0, 0); }},
        {"GIBBS3M", "0 components", [&] { GIBBS3M(0, 300, 50, z, 0.0, x1, x2, x3, ier, 0); }},
        {"ACCEL2M", "LNK holds 5",
         [&] { ACCEL2M(NC, 300, 50, z, x1, x2, std::span<double>(x1).first(5), lnK, b, conv, z, gg, 0, ier); }},
        {"SUBST2M", "feed ZN", [&] { SUBST2M(NC, 300, 50, x1, x2, shortv, lnK, lnK2, b, dl, ss, dm, z, g1, g2, gg); }},
        {"ACCEL3M", "LNK", [&] { ACCEL3M(NC, 300, 50, z, x1, x2, x3, std::span<double>(lnK).first(50), lnK2, beta, conv, z, gg, 0, ier); }},
        {"SUBST3M", "GJ", [&] { SUBST3M(NC, 300, 50, x1, x2, x3, z, lnK, lnK2, beta, dl, ss, dm, z, std::span<double>(gj).first(2), gg); }},
        {"MPRR", "4 phase slots", [&] {
             std::array<double, 4> b4{0.25, 0.25, 0.25, 0.25};
             MPRR(NC, 4, z, b4, e, y, 20, ier);
         }},
        {"MPRR", "feed Z", [&] { MPRR(NC, 3, zero, beta, e, y, 20, ier); }},
        {"MPRR", "E holds", [&] { MPRR(NC, 3, z, beta, std::span<double>(e).first(60), y, 20, ier); }},
        {"MPCOMP", "47 components", [&] { MPCOMP(47, x1, x2, x3, z, lnK, beta); }},
        {"LNPHIEST", "temperature 0", [&] { LNPHIEST(NC, 0.0, 50, x1, x2, x3); }},
        {"MERGEPH", "X holds", [&] { MERGEPH(NC, beta, x1); }},
        {"TMSUBST", "DL holds 5", [&] { TMSUBST(NC, 300, 50, z, x1, x2, std::span<double>(x3).first(5), z, ss, dm, gg); }},
        {"COMPCRIT", "component 7", [&] {
             double tc, pc, om;
             int iaq;
             COMPCRIT(7, tc, pc, om, iaq);
         }},
        {"VCOPY", "B holds 5", [&] { VCOPY(NC, z, std::span<double>(x3).first(5)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.routine) + ": " + c.needle);
        try {
            c.call();
            // Reached only if the call returned normally. Any other exception type leaves the test
            // and gtest reports it as a failure.
            ADD_FAILURE() << "not refused";
        } catch (const orv::FatalError& err) {
            const std::string text = err.what();
            // rfind with start 0 can match only at position 0, so this checks that the message
            // begins with "ROUTINE:".
            EXPECT_EQ(text.rfind(std::string(c.routine) + ":", 0), 0u) << text;
            EXPECT_NE(text.find(c.needle), std::string::npos) << text;
            EXPECT_EQ(err.code(), -1);
        }
    }
}

} // namespace
} // namespace orv::pvt
