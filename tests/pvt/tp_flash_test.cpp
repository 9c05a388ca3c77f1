// Two-phase PT flash: invariants over a table of states (material balance,
// equal fugacities, lower Gibbs energy than the feed, a result that an
// independent tangent-plane search cannot destabilise), and the states near
// a critical point, beside a dew line or with much water where the flash
// once failed or stopped short. The other tests of the flash are in the
// files tp_flash_*_test.cpp.
//
// The fugacities, Gibbs energies and the stability search of these tests use
// the textbook evaluation of eos_test_fluids.hpp (Cardano roots, classical
// ln(phi)), not the package's own equation-of-state routine.
#include "pvt/tp_flash.hpp"

#include "pvt/answer_check.hpp"
#include "pvt/hs_flash.hpp"
#include "pvt/interface.hpp"
#include "pvt/mp_flash.hpp"
#include "pvt/state.hpp"
#include "tp_flash_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace orv::pvt {
namespace {

using namespace tpflashtest;
// The flash's independent checks, not the evaluation record of eostest.
using tpflashtest::Reference;


// The multiphase kind's answer at T and P of the fluid set up: its phase
// count, its Gibbs energy relative to the feed by the independent
// evaluation, and its enthalpy and entropy.
struct MultiphaseAnswer {
    int phases = 0;
    double dG = 0.0;
    double H = 0.0;
    double S = 0.0;
};

MultiphaseAnswer multiphase_answer(const Fluid& f, double T, double P) {
    const Reference ref(f);
    const auto z = normalised(f.z);
    const std::size_t n = z.size();
    std::vector<double> X(static_cast<std::size_t>(kEosMaxComponents) * 3, 0.0);
    std::array<int, 3> itype{};
    std::array<double, 3> zfac{}, beta{};
    int nph = 0, ier = 0;
    double H = 0.0, S = 0.0, V = 0.0;
    state().flash.flash_kind = kFlashKindMultiphase;
    MPFLASH(0, 1, static_cast<int>(n), T, P, z, X, itype, zfac, beta, nph, ier, 0, H, S, V);
    state().flash.flash_kind = kFlashKindTwoPhase;
    EXPECT_EQ(ier, 0);
    MultiphaseAnswer a{nph, -ref.g(z, T, P), H, S};
    for (int j = 0; j < nph; ++j) {
        const auto first = X.begin() + static_cast<std::ptrdiff_t>(j) * kEosMaxComponents;
        a.dG += beta[static_cast<std::size_t>(j)] *
                ref.g(std::vector<double>(first, first + static_cast<std::ptrdiff_t>(n)), T, P);
    }
    return a;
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
        const MultiphaseAnswer m = multiphase_answer(c.fluid, T, P);
        ASSERT_EQ(m.phases, 2);
        EXPECT_NEAR(m.dG, G - ref.g(z, T, P), 1e-12);
        const double H = m.H;
        const double S = m.S;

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

// The example's scrubber gas at 308.15 K and 48.5 atm, with its free water
// and with water the gas dissolves. Substitution from Wilson's K-values
// creeps towards a film of hydrocarbon liquid of 2e-5 of the feed that
// lowers G by about 1.6e-7: with the free water that split is far from the
// answer (the water's split lowers G by 4e-3) and the flash finds the
// water, beside which the film is a third phase the answer lacks, with the
// gas's traces of C15, C20 and C30 (1e-10 to 1e-16 of the feed) or
// without. The film at its onset, beside a gas that holds all the traces,
// is rich in them and could take only 1e-13 of the feed; as it forms it
// dilutes them, and its 2e-5 lower G by the multiphase kind's three phases.
// The check once passed over it with the traces and answered the gas and
// the water as the equilibrium. Without the free water the film is the
// answer.
TEST_F(TpFlash, WetGasCreepingTowardsAFilmOfLiquidIsSplitFromItsFreeWater) {
    Fluid gas = plant_fluid(0.0);
    gas.name = "example scrubber gas";
    const std::vector<double> feed = {
        0.0053363569839634537, 0.0076980013234914718, 0.022460336364949873,
        0.80087253594388874,   0.088377878564341192,  0.046685549552802692,
        0.0071862791506331113, 0.011564350878951494,  0.003074942003586629,
        0.0029020799045962851, 0.0017951626504877109, 0.0012658030905903493,
        0.0006045960552757241, 0.00016621004248307183, 9.8646319040480379e-06,
        5.2587357495069917e-08, 2.6961844455393572e-10, 1.0780428821795662e-12,
        3.5489786021939015e-16};
    const double T = 308.15;
    const double P = 48.5;
    struct Case {
        double water;
        bool traces;
        bool film_lost;
    };
    for (const Case& c : {Case{0.0053363569839634537, true, true}, Case{0.0053363569839634537, false, true},
                          Case{0.001, true, false}}) {
        SCOPED_TRACE("water " + std::to_string(c.water) + (c.traces ? ", with" : ", without") + " the traces");
        gas.z = feed;
        gas.z[0] = c.water;
        if (!c.traces) std::fill(gas.z.begin() + 16, gas.z.end(), 0.0);
        load(gas);
        const auto r = flash(gas, T, P);
        EXPECT_EQ(r.ier, 0);
        EXPECT_TRUE(r.outcome.converged);
        EXPECT_EQ(r.outcome.phase_lost, c.film_lost);
        ASSERT_EQ(r.nphase, 2);
        const Reference ref(gas);
        if (c.film_lost) {
            const bool water_in_x = r.x[0] > r.y[0];
            EXPECT_GT((water_in_x ? r.x : r.y)[0], 0.99) << "the liquid is the free water";
            EXPECT_LT(r.outcome.dG, -1e-3);
            // The independent search finds the film below the gas's plane,
            // and the multiphase kind's three phases lie below the answer.
            EXPECT_LT(ref.min_tm(water_in_x ? r.y : r.x, T, P), -0.01);
            const MultiphaseAnswer m = multiphase_answer(gas, T, P);
            EXPECT_EQ(m.phases, 3);
            EXPECT_LT(m.dG, r.outcome.dG - 1e-7);
        } else {
            EXPECT_GT(r.beta, 0.9999) << "a film of liquid";
            EXPECT_GT(r.outcome.dG, -1e-6);
        }
        // Balance, equal fugacities of every component the liquid holds
        // more than a negligible share of, and G against the independent
        // equation of state.
        const auto z = normalised(gas.z);
        const auto lx = ref.lnphi(r.x, T, P);
        const auto ly = ref.lnphi(r.y, T, P);
        for (std::size_t i = 0; i < z.size(); ++i) {
            EXPECT_NEAR((1.0 - r.beta) * r.x[i] + r.beta * r.y[i], z[i], kBalanceTol);
            if (z[i] == 0.0) continue;
            const double gap = std::log(r.x[i]) + lx[i] - std::log(r.y[i]) - ly[i];
            if ((1.0 - r.beta) * r.x[i] > 1e-20 * z[i]) {
                EXPECT_NEAR(gap, 0.0, kFugacityTol) << i + 1;
            }
        }
        const double dG = (1.0 - r.beta) * ref.g(r.x, T, P) + r.beta * ref.g(r.y, T, P) - ref.g(z, T, P);
        EXPECT_NEAR(r.outcome.dG, dG, 1e-10);
    }
}

// A condensate with 30 % water 4 K below its hydrocarbons' critical point:
// beside the water and the dense hydrocarbon phase, a second dense phase
// within 0.006 of it in every fraction lies below the answer's plane by
// 4e-9, and the three phases lower G by 1.2e-10 only. The answer is the
// multiphase kind's, of the same G, and the independent search finds it
// stable; the two-phase kind marked it as lacking a phase.
TEST_F(TpFlash, ANearCriticalSecondDensePhaseThatGainsNothingIsNoLostPhase) {
    Fluid f = plant_fluid(0.0);
    f.name = "condensate with 30 % water";
    f.z = {0.3,   0.0035, 0.0105, 0.462, 0.056,  0.035, 0.0,    0.021,  0.0,   0.014,
           0.014, 0.021,  0.0175, 0.014, 0.0105, 0.0084, 0.007, 0.0042, 0.0014};
    const double T = 441.139;
    const double P = 368.325;
    load(f);
    const auto r = flash(f, T, P);
    EXPECT_TRUE(r.outcome.converged);
    EXPECT_FALSE(r.outcome.phase_lost);
    ASSERT_EQ(r.nphase, 2);
    const Reference ref(f);
    const auto z = normalised(f.z);
    const auto lx = ref.lnphi(r.x, T, P);
    const auto ly = ref.lnphi(r.y, T, P);
    for (std::size_t i = 0; i < z.size(); ++i) {
        EXPECT_NEAR((1.0 - r.beta) * r.x[i] + r.beta * r.y[i], z[i], kBalanceTol);
        if (z[i] > 0.0) {
            EXPECT_NEAR(std::log(r.x[i]) + lx[i], std::log(r.y[i]) + ly[i], kFugacityTol) << i + 1;
        }
    }
    const double dG = (1.0 - r.beta) * ref.g(r.x, T, P) + r.beta * ref.g(r.y, T, P) - ref.g(z, T, P);
    EXPECT_NEAR(r.outcome.dG, dG, 1e-10);
    const MultiphaseAnswer m = multiphase_answer(f, T, P);
    EXPECT_EQ(m.phases, 2);
    EXPECT_NEAR(m.dG, dG, 1e-12);
    EXPECT_GE(ref.min_tm(r.x, T, P), kTmTol);
    EXPECT_GE(ref.min_tm(r.y, T, P), kTmTol);
}

// A nitrogen-rich lean gas dropping a liquid of 0.4 % of the feed (tm
// -0.018 against the feed by the independent search): the first
// substitution passes split it, then drifted back to one phase, and the
// stability test, whose trials came from those K-values, ran into the
// feed; the one-phase answer stood at IER 0. Its check now adds Wilson's
// liquid-like trial there: the answer is the multiphase kind's two phases,
// of equal fugacities, whose plane no trial of the independent search goes
// below.
TEST_F(TpFlash, AOnePhaseAnswerAfterASplitThatDriftedBackIsCheckedFromWilsonsLiquid) {
    const Fluid f{"nitrogen-rich gas", {kN2, kCO2, kC1, kC2, kC3, kNC4, kC6},
                  {0.28, 0.01, 0.65, 0.04, 0.012, 0.005, 0.003}};
    load(f);
    const Reference ref(f);
    const auto z = normalised(f.z);
    for (const auto& [T, P] : {std::pair{216.6, 108.7}, std::pair{224.0, 114.8}}) {
        SCOPED_TRACE(std::to_string(T) + " K, " + std::to_string(P) + " atm");
        ASSERT_LT(ref.min_tm(z, T, P), -1e-3) << "the feed is unstable";
        const auto r = flash(f, T, P);
        EXPECT_TRUE(r.outcome.converged);
        ASSERT_EQ(r.nphase, 2);
        const auto lx = ref.lnphi(r.x, T, P);
        const auto ly = ref.lnphi(r.y, T, P);
        for (std::size_t i = 0; i < z.size(); ++i) {
            EXPECT_NEAR((1.0 - r.beta) * r.x[i] + r.beta * r.y[i], z[i], kBalanceTol);
            EXPECT_NEAR(std::log(r.x[i]) + lx[i], std::log(r.y[i]) + ly[i], kFugacityTol) << i + 1;
        }
        const double dG = (1.0 - r.beta) * ref.g(r.x, T, P) + r.beta * ref.g(r.y, T, P) - ref.g(z, T, P);
        const MultiphaseAnswer m = multiphase_answer(f, T, P);
        EXPECT_EQ(m.phases, 2);
        EXPECT_NEAR(m.dG, dG, 1e-12);
        EXPECT_GE(ref.min_tm(r.x, T, P), kTmTol);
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

} // namespace
} // namespace orv::pvt
