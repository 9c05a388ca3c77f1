// Two-phase PT flash: invariants over a table of states (material balance,
// equal fugacities, lower Gibbs energy than the feed, a result that an
// independent tangent-plane search cannot destabilise), the pure-component
// split at the vapour pressure, absent and trace components, restarts, the
// bounded loops and the numerical building blocks.
//
// The fugacities, Gibbs energies and the stability search of these tests use
// the textbook evaluation of eos_test_fluids.hpp (Cardano roots, classical
// ln(phi)), not the package's own equation-of-state routine.
#include "pvt/tp_flash.hpp"

#include "common/channels.hpp"
#include "common/error.hpp"
#include "pvt/hs_flash.hpp"
#include "pvt/interface.hpp"
#include "pvt/mp_flash.hpp"
#include "eos_test_fluids.hpp"
#include "stability_search.hpp"
#include "pvt/answer_check.hpp"
#include "pvt/state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

// ---------------------------------------------------------------------------
// The independent checks; the fluids are those of eos_test_fluids.hpp.

double sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

std::vector<double> normalised(std::vector<double> v) {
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

FlashResult flash(const Fluid& f, double T, double P, int option = 0,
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
constexpr double kBalanceTol = 1e-12;
constexpr double kFugacityTol = 2e-12;
constexpr double kTmTol = -1e-7;

// Flashes the fluid (set up in the package state) at T and P and holds the
// result to the invariants: converged within every bound; one phase that no
// trial of the independent search destabilises, or two phases that keep the
// feed's balance, have equal fugacities, lower the Gibbs energy and share a
// tangent plane no trial goes below. Returns the number of phases.
int expect_invariants(const Fluid& f, double T, double P) {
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

TEST_F(TpFlash, InvariantsOverStates) {
    for (const auto& c : flash_cases()) {
        SCOPED_TRACE(std::string(c.fluid.name) + " T=" + std::to_string(c.T_K) +
                     " K P=" + std::to_string(c.P_atm) + " atm");
        load(c.fluid);
        EXPECT_EQ(expect_invariants(c.fluid, c.T_K, c.P_atm), c.phases);
    }
}

// Within a few kelvin and atmospheres of the mixture critical points of
// tests/data/critical, states whose feed is unstable by only 1e-8 to 1e-7
// in tm. The flash answered one phase there: its stability test took a
// converged stationary point with tm above -1e-7 for a stable feed, and
// the minimisation drifted back to the feed within the slack it allowed
// for rounding. Held to the independent search (slow near a critical
// point, hence its 3000 steps): each feed is unstable there, and the
// answer is two phases of equal fugacities whose plane no trial goes below
// (to 1e-12, tm's rounding at these states); the multiphase kind answers
// the same split; and the PH and PS flashes at its enthalpy and entropy
// come back to the temperature within 1e-6 K (they were off by up to
// 3e-3 K).
TEST_F(TpFlash, NearCriticalSplitsAreFoundAndTheirRoundTripsHold) {
    struct NearCritical {
        Fluid fluid;
        double T_K, P_atm;
    };
    const NearCritical cases[] = {
        {{"C1-C2", {kC1, kC2}, {0.6, 0.4}}, 254.6632, 69.2343},
        {{"C1-C3-C5", {kC1, kC3, kNC5}, {0.5, 0.3, 0.2}}, 371.1893, 105.5566},
        {{"C1-C4-C10", {kC1, kNC4, kC10}, {0.6, 0.25, 0.15}}, 471.3531, 166.5277},
        {{"N2-C1-C2", {kN2, kC1, kC2}, {0.1, 0.6, 0.3}}, 241.5457, 76.7548},
        {{"natural gas", {kN2, kCO2, kC1, kC2, kC3, kIC4, kNC4, kNC5},
          {0.02, 0.03, 0.8, 0.08, 0.04, 0.01, 0.01, 0.01}}, 233.8218, 86.5849},
        {{"condensate", {kN2, kCO2, kC1, kC2, kC3, kNC4, kC6, kC7, kC10},
          {0.01, 0.02, 0.6, 0.1, 0.08, 0.06, 0.05, 0.05, 0.03}}, 382.514, 180.5375},
        // The multiphase kind failed here (IER -1): its two-phase solver
        // had drifted to a phase of 1e-10 of the feed.
        {{"condensate", {kN2, kCO2, kC1, kC2, kC3, kNC4, kC6, kC7, kC10},
          {0.01, 0.02, 0.6, 0.1, 0.08, 0.06, 0.05, 0.05, 0.03}}, 379.8, 181.3},
        {{"oil", {kN2, kCO2, kC1, kC2, kC3, kNC4, kC6, kC7, kC10},
          {0.005, 0.01, 0.4, 0.08, 0.07, 0.06, 0.08, 0.15, 0.145}}, 509.9313, 106.1281},
    };
    for (const NearCritical& c : cases) {
        SCOPED_TRACE(std::string(c.fluid.name) + " T=" + std::to_string(c.T_K) + " K P=" +
                     std::to_string(c.P_atm) + " atm");
        load(c.fluid);
        const Reference ref(c.fluid);
        const double T = c.T_K, P = c.P_atm;
        const auto z = normalised(c.fluid.z);
        const std::size_t n = z.size();
        ASSERT_LT(ref.min_tm(z, T, P, 3000), -1e-9) << "the feed is unstable";

        const auto r = flash(c.fluid, T, P);
        EXPECT_EQ(r.ier, 0);
        EXPECT_TRUE(r.outcome.converged);
        ASSERT_EQ(r.nphase, 2);
        const auto lx = ref.lnphi(r.x, T, P);
        const auto ly = ref.lnphi(r.y, T, P);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(std::log(r.x[i]) + lx[i], std::log(r.y[i]) + ly[i], 1e-11)
                << "fugacities of component " << i + 1;
        }
        EXPECT_GE(ref.min_tm(r.x, T, P, 3000), -1e-12) << "a phase of the answer is unstable";
        const double G = (1.0 - r.beta) * ref.g(r.x, T, P) + r.beta * ref.g(r.y, T, P);

        // The multiphase kind, with the enthalpy and entropy of its answer.
        std::vector<double> X(static_cast<std::size_t>(kEosMaxComponents) * 3, 0.0);
        std::array<int, 3> itype{};
        std::array<double, 3> zfac{}, beta{};
        int nph = 0, ier = 0;
        double H = 0.0, S = 0.0, V = 0.0;
        state().flash.flash_kind = kFlashKindMultiphase;
        MPFLASH(0, 1, static_cast<int>(n), T, P, z, X, itype, zfac, beta, nph, ier, 0, H, S, V);
        state().flash.flash_kind = kFlashKindTwoPhase;
        ASSERT_EQ(ier, 0);
        ASSERT_EQ(nph, 2);
        std::vector<double> x1(X.begin(), X.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<double> x2(X.begin() + kEosMaxComponents, X.begin() + kEosMaxComponents + static_cast<std::ptrdiff_t>(n));
        EXPECT_NEAR(beta[0] * ref.g(x1, T, P) + beta[1] * ref.g(x2, T, P), G, 1e-12);

        // The two-phase kind carries the volume shift in its enthalpy.
        double shift = 0.0;
        for (std::size_t i = 0; i < n; ++i) shift += z[i] * state().eos.c_shift[i];
        for (int mode : {2, 3}) {
            std::vector<double> zh = z, xh(n), yh(n);
            double Th = 0.0, ZL = 0.0, ZV = 0.0, b = 0.0;
            int nphase = 0, ierh = 0;
            HSFLASH2(mode, static_cast<int>(n), zh, xh, yh, Th, P, mode == 2 ? H - P * shift : S, 0.0,
                     ZL, ZV, b, nphase, ierh);
            EXPECT_EQ(ierh, 0) << (mode == 2 ? "PH" : "PS");
            EXPECT_NEAR(Th, T, 1e-6) << (mode == 2 ? "PH" : "PS");
            EXPECT_EQ(nphase, 2) << (mode == 2 ? "PH" : "PS");
        }
    }
}

// Lean gases whose heavy ends are absent, across their dew points: the band
// of 6 to 15 C at 20 bar where the plant's gas without its C6+ is a stable
// vapour, and the bands just outside the dew curves at other pressures.
// There the all-vapour split of the absent heavy ends (K below 1e-16) once
// came out NaN and the flash failed.
TEST_F(TpFlash, LeanGasesWithoutHeavyEndsAcrossTheirDewPoints) {
    struct Band {
        std::size_t gas;  // in plant_lean_gases()
        double P_bar;
        double T_from_K;
        double T_to_K;
        double T_step_K;
    };
    const std::vector<Band> bands = {
        {0, 20.0, 270.15, 295.15, 0.5}, {0, 1.0, 215.0, 235.0, 2.5},  {0, 10.0, 255.0, 275.0, 2.5},
        {1, 1.0, 160.0, 230.0, 5.0},    {1, 20.0, 200.0, 245.0, 2.5}, {1, 45.0, 210.0, 250.0, 2.5},
        {2, 1.0, 200.0, 235.0, 2.5},    {2, 20.0, 255.0, 280.0, 2.5}, {2, 30.0, 265.0, 285.0, 2.5},
    };
    const auto gases = plant_lean_gases();
    for (const auto& b : bands) {
        const Fluid& f = gases[b.gas];
        load(f);
        const double P = b.P_bar * kBar;
        int counts[3] = {0, 0, 0};
        for (double T = b.T_from_K; T <= b.T_to_K + 1e-9; T += b.T_step_K) {
            SCOPED_TRACE(std::string(f.name) + " T=" + std::to_string(T) +
                         " K P=" + std::to_string(b.P_bar) + " bar");
            ++counts[std::clamp(expect_invariants(f, T, P), 0, 2)];
        }
        // Each band runs from inside the dew curve out into the vapour.
        EXPECT_GT(counts[2], 0) << f.name << " at " << b.P_bar << " bar: no split";
        EXPECT_GT(counts[1], 0) << f.name << " at " << b.P_bar << " bar: no vapour";
    }
}

// The plant fluid's separator gas (its vapour at 35 C and 30 atm) a hair
// below its dew line, where a PH flash of the gas let down by 0.01 atm
// evaluates it: the liquid it could form, of its heaviest traces, is below
// 1e-15 of the feed, and the minimisation moved the whole feed into the
// vapour; the split it returned (a liquid of no amount, 0/0 in every
// fraction) made the flash throw. The answer is the feed as one phase:
// colder, where the split is resolved, the liquid it leaves out holds no
// more than a negligible share of the feed.
TEST_F(TpFlash, FeedTheMinimisationMovesWholeIntoOnePhaseIsThatPhase) {
    Fluid plant = plant_fluid(0.0);
    load(plant);
    const auto separator = flash(plant, 308.15, 30.0);
    ASSERT_EQ(separator.nphase, 2);
    Fluid gas = plant;
    gas.z = separator.ZV > separator.ZL ? separator.y : separator.x;
    const double P = 29.9892;
    const auto r = flash(gas, 308.14400644443964, P);
    EXPECT_EQ(r.ier, 0);
    EXPECT_EQ(r.nphase, 1);
    EXPECT_EQ(r.beta, 0.0);
    EXPECT_TRUE(r.outcome.converged);
    for (std::size_t i = 0; i < r.x.size(); ++i) EXPECT_EQ(r.x[i], r.z[i]);
    for (const double T : {308.13, 308.0}) {
        const auto colder = flash(gas, T, P);
        const double liquid = colder.nphase == 2 ? (colder.ZL < colder.ZV ? 1.0 - colder.beta
                                                                          : colder.beta)
                                                 : 0.0;
        EXPECT_LT(liquid, kNegligiblePhase) << T << " K";
    }
}

// Right answers the flash once called unconverged, each a state where an
// established simulator answers at once.
// - The export plant's lean gas (methane to the decanes) at 88.77 bar and
//   15.5-16.5 C and at 100 bar and 1.5-2.5 C, a dense gas a few kelvin
//   above its dew line and one stable phase (the independent SRK of
//   scripts/flash_reference.py agrees): the liquid-like trial of the
//   stability test runs onto a saddle of tm, leaves it with steps of the
//   saddle's size and used to spend its whole bound of iterations there.
// - The plant fluid with 5 % water at 200-210 K and 131-166 bar: one dense
//   hydrocarbon phase beside the free water (two phases in the independent
//   SRK too), found at once; the minimisation then used to spend its
//   iterations halving the heavy ends' amounts in the water, 1e-25 of
//   their feed where equilibrium wants 1e-260.
TEST_F(TpFlash, DenseGasNearItsDewLineAndDenseHydrocarbonBesideWaterAreConverged) {
    Fluid lean = plant_fluid(0.0);
    lean.name = "export lean gas";
    lean.z = {0, 0.007958693, 0.022538585, 0.818187731, 0.086900433, 0.043501235, 0.006311736,
              0.009723321, 0.002160994, 0.001846036, 0.000599930, 0.000226071, 0.000040982,
              0.000004244, 0.000000010, 0, 0, 0, 0};
    load(lean);
    for (const auto& [bar, T_C] : std::vector<std::pair<double, double>>{
             {88.77, 15.5}, {88.77, 16.0}, {88.77, 16.5}, {100.0, 1.5}, {100.0, 2.0}, {100.0, 2.5}}) {
        SCOPED_TRACE(std::to_string(bar) + " bar, " + std::to_string(T_C) + " C");
        EXPECT_EQ(expect_invariants(lean, T_C + 273.15, bar * kBar), 1);
    }

    const Fluid wet = plant_fluid(0.05);
    load(wet);
    const Reference ref(wet);
    for (const auto& [bar, T] : std::vector<std::pair<double, double>>{
             {131.0, 200.0}, {146.0, 205.0}, {156.0, 207.5}, {163.5, 210.0}}) {
        SCOPED_TRACE(std::to_string(bar) + " bar, " + std::to_string(T) + " K");
        const double P = bar * kBar;
        const auto r = flash(wet, T, P);
        EXPECT_TRUE(r.outcome.converged);
        EXPECT_EQ(r.outcome.limits_reached, 0);
        EXPECT_FALSE(r.outcome.phase_lost);
        ASSERT_EQ(r.nphase, 2);
        // Which phase is the water.
        const bool water_in_y = r.y[0] > r.x[0];
        const auto& oil = water_in_y ? r.x : r.y;
        const auto& water = water_in_y ? r.y : r.x;
        const double water_share = water_in_y ? r.beta : 1.0 - r.beta;
        EXPECT_GT(water[0], 0.999);
        EXPECT_NEAR(water_share, 0.05, 1e-4);
        const auto z = normalised(wet.z);
        for (std::size_t i = 0; i < z.size(); ++i) {
            EXPECT_NEAR((1.0 - water_share) * oil[i] + water_share * water[i], z[i], kBalanceTol);
        }
        // Every component the water holds more than a negligible share of
        // has the same fugacity in both phases; the rest are at their bound,
        // their fugacity in the water not below that in the oil.
        const auto lo = ref.lnphi(oil, T, P);
        const auto lw = ref.lnphi(water, T, P);
        for (std::size_t i = 0; i < z.size(); ++i) {
            const double gap = std::log(water[i]) + lw[i] - std::log(oil[i]) - lo[i];
            if (water_share * water[i] > 1e-20 * z[i]) {
                EXPECT_NEAR(gap, 0.0, kFugacityTol) << "component " << i + 1;
            } else {
                EXPECT_GT(gap, -kFugacityTol) << "component " << i + 1;
            }
        }
        // And no trial goes below the oil's tangent plane.
        EXPECT_GE(ref.min_tm(oil, T, P), kTmTol);
    }
}

// The example's scrubber gas at 308.15 K and 48.5 atm, first with its free
// water and then with water the gas dissolves. Substitution from Wilson's
// K-values creeps towards a film of liquid of 2e-5 of the feed that lowers
// G by about 1e-7: with the free water that split is far from the answer
// (the water's split lowers G by 4e-3) and the flash finds the water
// without the check of its answer having to; without it the film is the
// answer.
TEST_F(TpFlash, WetGasCreepingTowardsAFilmOfLiquidIsSplitFromItsFreeWater) {
    Fluid gas = plant_fluid(0.0);
    gas.name = "example scrubber gas";
    gas.z = {0.0053363569839634537, 0.0076980013234914718, 0.022460336364949873,
             0.80087253594388874,   0.088377878564341192,  0.046685549552802692,
             0.0071862791506331113, 0.011564350878951494,  0.003074942003586629,
             0.0029020799045962851, 0.0017951626504877109, 0.0012658030905903493,
             0.0006045960552757241, 0.00016621004248307183, 9.8646319040480379e-06,
             5.2587357495069917e-08, 2.6961844455393572e-10, 1.0780428821795662e-12,
             3.5489786021939015e-16};
    const double T = 308.15;
    const double P = 48.5;
    for (const double water : {0.0053363569839634537, 0.001}) {
        SCOPED_TRACE("water " + std::to_string(water));
        gas.z[0] = water;
        load(gas);
        const auto r = flash(gas, T, P);
        EXPECT_EQ(r.ier, 0);
        EXPECT_TRUE(r.outcome.converged);
        EXPECT_FALSE(r.outcome.phase_lost);
        EXPECT_EQ(r.outcome.third_phase_splits, 0);
        ASSERT_EQ(r.nphase, 2);
        if (water > 0.005) {
            EXPECT_GT(r.x[0], 0.99) << "the liquid is the free water";
            EXPECT_LT(r.outcome.dG, -1e-3);
        } else {
            EXPECT_GT(r.beta, 0.9999) << "a film of liquid";
            EXPECT_GT(r.outcome.dG, -1e-6);
        }
        // Balance, equal fugacities of every component the liquid holds
        // more than a negligible share of, and G against the independent
        // equation of state.
        const Reference ref(gas);
        const auto z = normalised(gas.z);
        const auto lx = ref.lnphi(r.x, T, P);
        const auto ly = ref.lnphi(r.y, T, P);
        for (std::size_t i = 0; i < z.size(); ++i) {
            EXPECT_NEAR((1.0 - r.beta) * r.x[i] + r.beta * r.y[i], z[i], kBalanceTol);
            const double gap = std::log(r.x[i]) + lx[i] - std::log(r.y[i]) - ly[i];
            if ((1.0 - r.beta) * r.x[i] > 1e-20 * z[i]) {
                EXPECT_NEAR(gap, 0.0, kFugacityTol) << i + 1;
            }
        }
        const double dG = (1.0 - r.beta) * ref.g(r.x, T, P) + r.beta * ref.g(r.y, T, P) - ref.g(z, T, P);
        EXPECT_NEAR(r.outcome.dG, dG, 1e-10);
    }
}

// Wet gases with much water at high pressure, water and gas: the
// minimisation drives the butanes out of the water, to 1e-17 of their feed
// and beyond, each step able only to halve them. The trust radius followed
// those halvings down to zero and the flash ended at its iteration bound,
// not converged (the plant's -905), with the rest of the split still short
// of equilibrium. It converges to the split of lowest Gibbs energy: the
// balance holds, the fugacities of every component the water holds more
// than a negligible share of are equal and G is that of the independent
// equation of state, below the feed's.
TEST_F(TpFlash, WaterAndGasAtHighPressureConverge) {
    struct Case {
        Fluid fluid;
        double T_K;
        double P_bar;
    };
    for (const Case& c : {Case{wet_lean_gas(0.1), 255.0, 225.397}, Case{wet_lean_gas(0.1), 250.0, 139.7446},
                          Case{wet_rich_gas(0.1), 237.5, 225.397}, Case{plant_fluid(0.05), 182.5, 264.3337}}) {
        SCOPED_TRACE(std::string(c.fluid.name) + " at " + std::to_string(c.T_K) + " K, " +
                     std::to_string(c.P_bar) + " bar");
        const double P = c.P_bar * kBar;
        load(c.fluid);
        const auto r = flash(c.fluid, c.T_K, P);
        EXPECT_EQ(r.ier, 0);
        EXPECT_TRUE(r.outcome.converged);
        EXPECT_FALSE(r.outcome.warned);
        EXPECT_FALSE(r.outcome.phase_lost);
        ASSERT_EQ(r.nphase, 2);
        const Reference ref(c.fluid);
        const auto z = normalised(c.fluid.z);
        const auto lx = ref.lnphi(r.x, c.T_K, P);
        const auto ly = ref.lnphi(r.y, c.T_K, P);
        for (std::size_t i = 0; i < z.size(); ++i) {
            EXPECT_NEAR((1.0 - r.beta) * r.x[i] + r.beta * r.y[i], z[i], kBalanceTol);
            if (std::min((1.0 - r.beta) * r.x[i], r.beta * r.y[i]) > 1e-20 * z[i]) {
                EXPECT_NEAR(std::log(r.x[i]) + lx[i], std::log(r.y[i]) + ly[i], kFugacityTol) << i + 1;
            }
        }
        const double dG = (1.0 - r.beta) * ref.g(r.x, c.T_K, P) + r.beta * ref.g(r.y, c.T_K, P) -
                          ref.g(z, c.T_K, P);
        EXPECT_NEAR(r.outcome.dG, dG, 1e-10);
        EXPECT_LT(dG, -0.1);
    }
}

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

// ---------------------------------------------------------------------------
// Bounded loops and the converged flag

TEST_F(TpFlash, UnreachableToleranceEndsAtTheIterationBounds) {
    // The characterisation gate may write any tolerance: one that no double
    // can meet must end every loop at its bound, not hang, and the flash must
    // say it did not converge while still returning a balanced split.
    const Fluid f = gas_condensate();
    load(f);
    state().flash.TOL = 1e-300;
    state().flash.MAXIT = 8;
    std::ostringstream printed;
    orv::io::channels().set_default_output(&printed);
    const auto r = flash(f, 300.0, 60.0);
    orv::io::channels().set_default_output(nullptr);
    ASSERT_EQ(r.nphase, 2);
    EXPECT_FALSE(r.outcome.converged);
    // Never a silent success: the warning on the print channel and in the record.
    EXPECT_TRUE(r.outcome.warned);
    EXPECT_NE(printed.str().find(std::string("*** ERROR ***\n") + kTpNotConvergedMessage),
              std::string::npos)
        << printed.str();
    EXPECT_GT(r.outcome.limits_reached, 0);
    EXPECT_EQ(r.outcome.end, TpFlashEnd::kGibbsMinimisation);
    EXPECT_EQ(r.outcome.gibbsmin_iterations, 8);
    const auto z = normalised(f.z);
    for (std::size_t i = 0; i < z.size(); ++i) {
        EXPECT_NEAR((1.0 - r.beta) * r.x[i] + r.beta * r.y[i], z[i], kBalanceTol);
    }

    // Rachford-Rice on its own: the Newton loop stops at the bound.
    state().flash.MAXIT = 1;
    std::vector<double> x(3), y(3);
    double beta = -1.0;
    EXPECT_FALSE(RACHRICE(3, x, y, std::vector<double>{0.3, 0.3, 0.4},
                          std::vector<double>{1.5, 0.1, -2.0}, beta));
    EXPECT_GT(beta, 0.0);
    EXPECT_LT(beta, 1.0);
}

TEST_F(TpFlash, UnsetFlashControlUsesTheDefaults) {
    const Fluid f = natural_gas();
    load(f);
    state().flash = FlashControl{};
    EXPECT_EQ(flash_tol(), 1e-12);
    EXPECT_EQ(flash_maxit(), 20);
    const auto r = flash(f, 250.0, 50.0 * kBar);
    EXPECT_EQ(r.nphase, 2);
    EXPECT_TRUE(r.outcome.converged);
    EXPECT_FALSE(r.outcome.warned);
}

// ---------------------------------------------------------------------------
// Refused input

TEST_F(TpFlash, RefusesBadInput) {
    const Fluid f = natural_gas();
    std::vector<double> z(6, 1.0 / 6.0), x(6), y(6);
    double ZL = 0.0, ZV = 0.0, beta = 0.0;
    int nphase = 0, ier = 0, option = 0;
    auto call = [&](int nc, double P, double T, std::vector<double> feed) {
        TPFLASH2(nc, P, T, feed, option, x, y, ZL, ZV, beta, nphase, ier);
    };
    EXPECT_THROW(call(6, 10.0, 300.0, z), orv::FatalError) << "equation of state not set up";
    load(f);
    EXPECT_THROW(call(5, 10.0, 300.0, z), orv::FatalError) << "component count mismatch";
    EXPECT_THROW(call(0, 10.0, 300.0, z), orv::FatalError);
    EXPECT_THROW(call(6, 10.0, 0.0, z), orv::FatalError);
    EXPECT_THROW(call(6, -1.0, 300.0, z), orv::FatalError);
    EXPECT_THROW(call(6, std::numeric_limits<double>::quiet_NaN(), 300.0, z), orv::FatalError);
    EXPECT_THROW(call(6, 10.0, 300.0, std::vector<double>(6, 0.0)), orv::FatalError);
    EXPECT_THROW(call(6, 10.0, 300.0, {0.5, 0.5, -0.1, 0.1, 0.0, 0.0}), orv::FatalError);
    EXPECT_THROW(call(6, 10.0, 300.0, {0.5, 0.5, std::numeric_limits<double>::infinity(), 0, 0, 0}),
                 orv::FatalError);
    EXPECT_THROW(call(6, 10.0, 300.0, std::vector<double>(5, 0.2)), std::out_of_range);
    x.resize(5);
    EXPECT_THROW(call(6, 10.0, 300.0, z), std::out_of_range);
}

// ---------------------------------------------------------------------------
// Diagnostic lines

TEST_F(TpFlash, DiagnosticLinesOnlyWhenSwitchedOn) {
    // Near the critical point the flash runs every stage: stability test to
    // its second-order stage, accelerated substitution and minimisation.
    const Fluid f = methane_propane();
    load(f);
    ::testing::internal::CaptureStdout();
    const auto r = flash(f, 305.0, 93.9);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(r.outcome.end, TpFlashEnd::kGibbsMinimisation);

    std::vector<double> z = normalised(f.z), lnK(2), x(2), y(2);
    double beta = 0.0, ZF = 0.0, ZL = 0.0, ZV = 0.0;
    int option = 0, two_phase = 0;
    ::testing::internal::CaptureStdout();
    TPFLSTAB(option, 2, 305.0, 93.9, lnK, z, x, y, beta, ZF, ZL, ZV, two_phase, true);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(two_phase, 1);
    const std::regex loop(R"( LOOP = [ \d]{3} EIG\.VAL = [ \d.-]{6} OBFUN = [ \d.E+-]{10})");
    const std::regex dist(R"( DIST [ \d.]{6} RAT = [ \d.*-]{7} OBF [ \d.E+-]{10})");
    const std::regex hval(R"( HVAL = [ \d.*-]{7} CALP = [ \d.*-]{7} GMAX = [ \d.E+-]{10} OBF = [ \d.E+-]{10})");
    const std::regex gibbs(
        R"( IT[ \d*]{2} LOOP[ \d*]{2} VAPF [ \d.*]{6} SMX [ \d.*]{5} C/P [ \d.*-]{5} GMAX [ \d.E+-]{10} DG/RT [ \d.E+-]{10})");
    std::istringstream lines(out);
    std::string line;
    int counts[4] = {0, 0, 0, 0};
    while (std::getline(lines, line)) {
        if (std::regex_match(line, loop)) {
            ++counts[0];
        } else if (std::regex_match(line, dist)) {
            ++counts[1];
        } else if (std::regex_match(line, hval)) {
            ++counts[2];
        } else if (std::regex_match(line, gibbs)) {
            ++counts[3];
        } else {
            ADD_FAILURE() << "unexpected line \"" << line << "\"";
        }
    }
    EXPECT_GT(counts[0], 0) << "acceleration cycles";
    EXPECT_GT(counts[1], 0) << "first-order stability stage";
    EXPECT_GT(counts[3], 0) << "minimisation";
}

// ---------------------------------------------------------------------------
// Building blocks

// Root of the Rachford-Rice function by bisection, for comparison.
double rr_bisection(const std::vector<double>& z, const std::vector<double>& K) {
    auto f = [&](double b) {
        double s = 0.0;
        for (std::size_t i = 0; i < z.size(); ++i) s += z[i] * (K[i] - 1.0) / (1.0 + b * (K[i] - 1.0));
        return s;
    };
    double lo = 0.0, hi = 1.0;
    for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (lo + hi);
        (f(mid) > 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST_F(TpFlash, RachriceSplits) {
    set_flash_control();
    struct Case {
        std::vector<double> z, lnK;
        double beta;  // expected: 0 or 1 for one phase, -1 for the bisection root
    };
    const std::vector<Case> cases = {
        {{0.5, 0.5}, {std::log(2.0), std::log(0.5)}, -1.0},
        {{0.9, 0.05, 0.05}, {std::log(5.0), std::log(0.2), std::log(0.01)}, -1.0},
        {{0.02, 0.98}, {std::log(150.0), std::log(0.97)}, -1.0},          // near the dew side
        {{0.01, 0.99}, {std::log(150.0), std::log(0.999)}, 1.0},          // just beyond it
        {{0.3, 0.3, 0.4}, {std::log(30.0), std::log(1e-3), std::log(1e-6)}, -1.0},
        {{0.2, 0.8}, {std::log(2.0), std::log(0.5)}, 0.0},                // sum K z <= 1: liquid
        {{0.8, 0.2}, {std::log(2.0), std::log(0.5)}, 1.0},                // sum z/K <= 1: vapour
        {{0.4, 0.6}, {500.0, -500.0}, -1.0},                              // clamped to exp(+-200)
        // A heavy end with K below the rounding level of 1 (1 + (K - 1) = 0):
        // absent beside a vapour; absent, and as a trace below its K-value,
        // where L_min = 0 puts the start of the iteration at beta = 1.
        {{0.99, 0.01, 0.0}, {std::log(2.0), std::log(0.5), -46.0}, 1.0},
        {{0.3, 0.35, 0.35, 0.0}, {std::log(4.0), std::log(0.5), std::log(0.5), -46.0}, -1.0},
        {{0.3, 0.35, 0.35 - 1e-22, 1e-22}, {std::log(4.0), std::log(0.5), std::log(0.5), -46.0}, -1.0},
        // Every K-value 1 (two phases of one composition) with fractions
        // that sum to 1 plus a rounding: no split (the iteration once
        // divided 0 by 0).
        {{1.0 / 1.001, 0.001 / 1.001}, {0.0, 1e-17}, 0.0},
    };
    // The same root from any start: a bound (no usable start given), or a
    // vapour fraction inside or outside the bounds, as a flash's previous
    // pass hands it over.
    const double starts[] = {-1.0, std::numeric_limits<double>::quiet_NaN(), 1e-9, 0.3,
                             0.5,  0.97, 1.0 - 1e-9, 2.0};
    for (const auto& c : cases) for (const double start : starts) {
        SCOPED_TRACE("start " + std::to_string(start));
        const int n = static_cast<int>(c.z.size());
        std::vector<double> x(c.z.size()), y(c.z.size());
        double beta = start;
        EXPECT_TRUE(RACHRICE(n, x, y, c.z, c.lnK, beta));
        std::vector<double> K;
        for (double l : c.lnK) K.push_back(std::exp(std::clamp(l, -200.0, 200.0)));
        for (double v : x) EXPECT_TRUE(std::isfinite(v));
        for (double v : y) EXPECT_TRUE(std::isfinite(v));
        for (std::size_t i = 0; i < c.z.size(); ++i) {
            EXPECT_NEAR((1.0 - beta) * x[i] + beta * y[i], c.z[i], 1e-15);
            EXPECT_NEAR(y[i], K[i] * x[i], 1e-15 * std::max(1.0, y[i]));
        }
        if (c.beta >= 0.0) {
            EXPECT_EQ(beta, c.beta);
            // The incipient phase is returned unnormalised.
            if (beta == 0.0) {
                EXPECT_EQ(x, c.z);
            } else {
                EXPECT_EQ(y, c.z);
            }
        } else {
            EXPECT_NEAR(beta, rr_bisection(c.z, K), 1e-12);
            EXPECT_NEAR(sum(x), 1.0, 1e-12);
            EXPECT_NEAR(sum(y), 1.0, 1e-12);
        }
    }
}

TEST_F(TpFlash, LdlfactFactorisesSolvesAndReportsDefiniteness) {
    constexpr int ld = 4;
    auto matrix = [](std::initializer_list<double> by_columns) {
        std::vector<double> a(ld * 3, -99.0);  // 3 x 3 in a leading dimension of 4
        int k = 0;
        for (double v : by_columns) {
            a[static_cast<std::size_t>((k % 3) + (k / 3) * ld)] = v;
            ++k;
        }
        return a;
    };
    auto times = [](const std::vector<double>& a, const std::vector<double>& x) {
        std::vector<double> b(3, 0.0);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) b[i] += a[static_cast<std::size_t>(i + j * ld)] * x[j];
        }
        return b;
    };
    struct Case {
        const char* name;
        std::vector<double> a;
        LdlStatus status;
    };
    const std::vector<Case> cases = {
        {"positive definite", matrix({4, 1, 2, 1, 3, 0.5, 2, 0.5, 5}), LdlStatus::kPositiveDefinite},
        {"indefinite", matrix({1, 2, 0, 2, 1, 1, 0, 1, 3}), LdlStatus::kIndefinite},
        {"negative definite", matrix({-2, 0.5, 0, 0.5, -3, 1, 0, 1, -4}), LdlStatus::kIndefinite},
    };
    const std::vector<double> solution = {1.0, -2.0, 0.5};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = c.a;
        const auto rhs = times(c.a, solution);
        auto b = rhs;
        EXPECT_EQ(LDLFACT(ld, 3, a, b, 0), c.status);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], solution[i], 1e-13);
        // The factors serve further right-hand sides.
        auto b2 = times(c.a, {0.0, 1.0, 0.0});
        EXPECT_EQ(LDLFACT(ld, 3, a, b2, 2), c.status);
        EXPECT_NEAR(b2[0], 0.0, 1e-13);
        EXPECT_NEAR(b2[1], 1.0, 1e-13);
        EXPECT_NEAR(b2[2], 0.0, 1e-13);
        // Factorising alone leaves b untouched.
        auto a3 = c.a;
        auto b3 = rhs;
        EXPECT_EQ(LDLFACT(ld, 3, a3, b3, 1), c.status);
        EXPECT_EQ(b3, rhs);
    }
    // A zero pivot, first or later, is reported without dividing by it.
    for (auto a : {matrix({0, 1, 0, 1, 0, 0, 0, 0, 1}), matrix({1, 1, 0, 1, 1, 0, 0, 0, 1})}) {
        std::vector<double> b = {1.0, 2.0, 3.0};
        EXPECT_EQ(LDLFACT(ld, 3, a, b, 0), LdlStatus::kSingular);
        EXPECT_EQ(b, (std::vector<double>{1.0, 2.0, 3.0}));
        for (double v : a) EXPECT_TRUE(std::isfinite(v));
    }
    std::vector<double> small(5), b(3);
    EXPECT_THROW(LDLFACT(ld, 3, small, b, 0), std::out_of_range);
    EXPECT_THROW(LDLFACT(2, 3, small, b, 0), std::invalid_argument);
    EXPECT_THROW(LDLFACT(ld, 0, small, b, 0), std::invalid_argument);
}

TEST_F(TpFlash, NewtsafeKeepsTheIncrementInTheTrustRegion) {
    constexpr int n = 2;
    constexpr int ld = 2;
    struct Case {
        const char* name;
        std::vector<double> H;  // by columns
        std::vector<double> r;
        double radius;
        bool full_newton;  // the Newton increment fits the radius
    };
    const std::vector<Case> cases = {
        {"Newton step inside", {2.0, 0.5, 0.5, 1.0}, {0.1, -0.2}, 1.0, true},
        {"Newton step outside", {2.0, 0.5, 0.5, 1.0}, {3.0, -4.0}, 0.5, false},
        // An indefinite Hessian whose Newton increment is shorter than the
        // radius: that increment is returned as it is (the caller's line
        // search judges it); with a smaller radius the shift makes it definite.
        {"indefinite, short increment", {1.0, 0.0, 0.0, -2.0}, {0.3, 0.4}, 0.5, true},
        {"indefinite", {1.0, 0.0, 0.0, -2.0}, {0.3, 0.4}, 0.2, false},
        {"singular", {0.0, 0.0, 0.0, 0.0}, {1.0, 1.0}, 0.2, false},
        {"nearly singular", {1.0, 1.0, 1.0, 1.0 + 1e-14}, {1.0, -1.0}, 0.3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> work(4), u(2), w1(2), w2(2);
        double mu = 0.0;
        double unorm = 0.0;
        EXPECT_TRUE(NEWTSAFE(n, ld, c.H, work, c.r, c.radius, 0.1, mu, u, w1, w2, unorm));
        EXPECT_NEAR(unorm, std::hypot(u[0], u[1]), 1e-15);
        // (H + mu I) u = r, and off the full Newton increment a shift that
        // makes H + mu I positive definite.
        const double a = c.H[0] + mu, b = c.H[2], d = c.H[3] + mu;
        EXPECT_NEAR(a * u[0] + b * u[1], c.r[0], 1e-10);
        EXPECT_NEAR(b * u[0] + d * u[1], c.r[1], 1e-10);
        if (c.full_newton) {
            EXPECT_EQ(mu, 0.0);
            EXPECT_LT(unorm, c.radius);
        } else {
            EXPECT_GT(mu, 0.0);
            EXPECT_GT(a, 0.0);
            EXPECT_GT(a * d - b * b, 0.0);
            EXPECT_LE(std::abs(0.5 * (unorm * unorm / (c.radius * c.radius) - 1.0)), 0.1);
        }
    }
}

} // namespace
} // namespace orv::pvt
