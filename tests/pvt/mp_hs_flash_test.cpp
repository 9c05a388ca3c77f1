// Multiphase PH and PS flash: round trips from the multiphase PT flash over
// a table of states (the temperature and split come back; a failure is
// reported, never a wrong temperature), the volume-shift correction of the
// enthalpy target, and the moves of the temperature search.
#include "pvt/mp_hs_flash.hpp"

#include "eos_test_fluids.hpp"
#include "pvt/hs_flash.hpp"
#include "pvt/mp_flash.hpp"
#include "pvt/mp_split.hpp"
#include "pvt/state.hpp"
#include "stability_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

struct StateCase {
    Fluid fluid;
    double T_K;
    double P_atm;
    int model = kEosSrk;
};

std::vector<StateCase> state_table() {
    const Fluid mdw{"methane/n-decane/water", {kH2O, kC1, kC10}, {0.5, 0.3, 0.2}};
    const Fluid wet{"wet gas condensate",
                    {kH2O, kN2, kCO2, kC1, kC2, kC3, kNC4, kC6, kC8, kC16},
                    {0.10, 0.005, 0.02, 0.65, 0.07, 0.045, 0.03, 0.03, 0.03, 0.02}};
    const Fluid hv{"methane/n-heptane/methanol/water", {kH2O, kC1, kC7, kMeOH},
                   {0.3, 0.45, 0.15, 0.1}};
    std::vector<StateCase> cases;
    for (double T : {300.0, 350.0, 400.0}) {
        for (double Pbar : {10.0, 50.0, 100.0}) cases.push_back({mdw, T, Pbar * kBar});
    }
    cases.push_back({wet, 300.0, 60.0});
    cases.push_back({wet, 350.0, 100.0});
    cases.push_back({wet, 280.0, 200.0});
    cases.push_back({{"CO2/water", {kH2O, kCO2}, {0.6, 0.4}}, 300.0, 60.0});
    for (const auto& c : flash_cases()) cases.push_back({c.fluid, c.T_K, c.P_atm});
    cases.push_back({hv, 300.0, 50.0, kEosSrkHuronVidal});
    cases.push_back({hv, 280.0, 80.0, kEosSrkHuronVidal});
    return cases;
}

std::string label(const StateCase& c) {
    return std::string(c.fluid.name) + " T=" + std::to_string(c.T_K) +
           " P=" + std::to_string(c.P_atm);
}

// The rigorous multiphase PT flash with its enthalpy and entropy.
struct PtState {
    int nph = 0;
    std::array<double, 3> beta{};
    double H = 0.0, S = 0.0;
};

PtState pt_state(const std::vector<double>& z, double T, double P) {
    std::vector<double> X(static_cast<std::size_t>(kMpLd) * 3, 0.0);
    std::array<int, 3> itype{};
    std::array<double, 3> zfac{};
    PtState s;
    int ier = 0;
    double V = 0.0;
    MPFLASH(0, 1, static_cast<int>(z.size()), T, P, z, X, itype, zfac, s.beta, s.nph, ier, 0,
            s.H, s.S, V);
    EXPECT_EQ(ier, 0);
    return s;
}

struct Result {
    int ier = -9, nph = 0;
    double T = 0.0, S = 0.0;
    std::array<std::vector<double>, 3> x;
    std::array<double, 3> Z{};
    std::array<double, 2> beta{};
};

Result hs_flash(int ispec, const std::vector<double>& z, double P, double spec, double T_in) {
    Result r;
    for (auto& x : r.x) x.assign(z.size(), -1.0);
    r.T = T_in;
    r.S = spec;
    const int NC = static_cast<int>(z.size());
    if (ispec == kHsEnthalpy) {
        PHFLASHM(NC, z, r.x[0], r.x[1], r.x[2], P, spec, r.T, r.Z[0], r.Z[1], r.Z[2], r.beta[0],
                 r.beta[1], r.nph, r.ier);
    } else {
        PSFLASHM(NC, z, r.x[0], r.x[1], r.x[2], P, r.S, r.T, r.Z[0], r.Z[1], r.Z[2], r.beta[0],
                 r.beta[1], r.nph, r.ier);
    }
    return r;
}

// PT -> H (S) -> PH (PS) at one state, kept for a grid's verdict: a miss is
// a failure, another temperature (1e-6 K) or another number of phases, or,
// where asked, an answer the search did not check.
struct GridRoundTrips {
    int runs = 0, bracketed = 0;
    std::vector<std::string> missed;

    void at(const Fluid& f, double T0, double P, bool checked = false) {
        const PtState pt = pt_state(f.z, T0, P);
        const int nph = pt.nph == 0 ? 1 : pt.nph;
        for (int ispec : {kHsEnthalpy, kHsEntropy}) {
            const Result r = hs_flash(ispec, f.z, P, ispec == kHsEnthalpy ? pt.H : pt.S, 0.0);
            ++runs;
            if (state().mp.hs_last.bracketed) ++bracketed;
            if (r.ier != 0 || !(std::fabs(r.T - T0) <= 1e-6) || r.nph != nph ||
                (checked && state().mp.hs_last.checks < 1)) {
                missed.push_back(std::string(f.name) + (ispec == kHsEnthalpy ? " PH " : " PS ") +
                                 std::to_string(T0) + " K " + std::to_string(P / kBar) +
                                 " bar: IER " + std::to_string(r.ier) + ", T " +
                                 std::to_string(r.T) + ", " + std::to_string(r.nph) +
                                 " phases for " + std::to_string(nph));
            }
        }
    }
};

double shift_sum(const std::vector<double>& z) {
    double s = 0.0;
    for (std::size_t i = 0; i < z.size(); ++i) s += z[i] * state().eos.c_shift[i];
    return s;
}

class MpHsFlash : public ::testing::Test {
protected:
    void SetUp() override { state().reset(); }
    void TearDown() override { state().reset(); }

    void load(const Fluid& f, int model = kEosSrk) {
        state().reset();
        ASSERT_EQ(setup(f.comps, model), 0) << f.name;
        set_flash_control(1e-12, 100);
        state().transport.density_method = 1;
    }
};

// PT -> H (S) -> PH (PS) returns the temperature and the split of the PT
// flash; none fails, and a search that would fail says so rather than
// return a wrong temperature.
TEST_F(MpHsFlash, RoundTripsFromThePtFlashReturnItsTemperature) {
    for (int ispec : {kHsEnthalpy, kHsEntropy}) {
        int failures = 0;
        int wrong = 0;
        int runs = 0;
        for (const StateCase& c : state_table()) {
            SCOPED_TRACE(label(c) + (ispec == kHsEnthalpy ? " PH" : " PS"));
            load(c.fluid, c.model);
            const PtState pt = pt_state(c.fluid.z, c.T_K, c.P_atm);
            const double spec = ispec == kHsEnthalpy ? pt.H : pt.S;
            const Result r = hs_flash(ispec, c.fluid.z, c.P_atm, spec, 123.0);
            ++runs;
            if (r.ier != 0) {
                ++failures;
                EXPECT_EQ(r.ier, 1);
                EXPECT_EQ(r.T, 123.0);
                continue;
            }
            if (!(std::fabs(r.T - c.T_K) <= 1e-6)) {
                ++wrong;
                ADD_FAILURE() << "T " << r.T << " for " << c.T_K;
                continue;
            }
            // The same split, possibly in other slots.
            EXPECT_EQ(r.nph, pt.nph == 0 ? 1 : pt.nph);
            std::array<double, 3> got{r.beta[0], r.nph >= 2 ? r.beta[1] : 0.0, 0.0};
            if (r.nph == 3) got[2] = 1.0 - got[0] - got[1];
            std::array<double, 3> want = pt.beta;
            if (pt.nph == 0) want = {1.0, 0.0, 0.0};
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-6);
            if (ispec == kHsEntropy) {
                EXPECT_NEAR(r.S, pt.S, 1e-8 * (1.0 + std::fabs(pt.S)));
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(failures, 0) << "of " << runs;
    }
}

// With the volume-shift density method the enthalpy target is raised by
// P sum z_i c_i; the entropy target never is.
TEST_F(MpHsFlash, OnlyTheVolumeShiftMethodRaisesTheEnthalpyTarget) {
    const StateCase c = state_table()[1];
    load(c.fluid, c.model);
    const double shift = c.P_atm * shift_sum(c.fluid.z);
    ASSERT_GT(std::fabs(shift), 1.0);
    const PtState pt = pt_state(c.fluid.z, c.T_K, c.P_atm);
    state().transport.density_method = 2;
    Result r = hs_flash(kHsEnthalpy, c.fluid.z, c.P_atm, pt.H - shift, 300.0);
    ASSERT_EQ(r.ier, 0);
    EXPECT_NEAR(r.T, c.T_K, 1e-6);
    r = hs_flash(kHsEntropy, c.fluid.z, c.P_atm, pt.S, 300.0);
    ASSERT_EQ(r.ier, 0);
    EXPECT_NEAR(r.T, c.T_K, 1e-6);
    state().transport.density_method = 1;
    r = hs_flash(kHsEnthalpy, c.fluid.z, c.P_atm, pt.H, 300.0);
    ASSERT_EQ(r.ier, 0);
    EXPECT_NEAR(r.T, c.T_K, 1e-6);
}

// The search starts at 300 K whatever the caller passes; the first move of
// the ideal-solution stage is x0.9 at or below the target and x1.1 above
// it, even when the target is met at once, and a secant move is cut to 15
// per cent of T.
TEST_F(MpHsFlash, TheSearchMovesAsLaidDown) {
    const Fluid gas{"methane/propane", {kC1, kC3}, {0.9, 0.1}};
    load(gas);
    const double P = 10.0;
    const Result a = hs_flash(kHsEnthalpy, gas.z, P, pt_state(gas.z, 450.0, P).H, 150.0);
    const auto& out = state().mp.hs_last;
    ASSERT_EQ(a.ier, 0);
    EXPECT_NEAR(a.T, 450.0, 1e-6);
    EXPECT_EQ(out.T_evaluated[0][0], 300.0);
    EXPECT_DOUBLE_EQ(out.T_evaluated[0][1], 270.0);  // away from the target above
    // The secant aims near 450 K: cut to 15 per cent of 270 K.
    EXPECT_DOUBLE_EQ(out.T_evaluated[0][2], 270.0 * 1.15);
    const Result b = hs_flash(kHsEnthalpy, gas.z, P, pt_state(gas.z, 450.0, P).H, 900.0);
    EXPECT_EQ(b.T, a.T);
    EXPECT_EQ(b.x[0], a.x[0]);

    // The ideal stage's own value at 300 K is met at its first evaluation.
    std::vector<double> X(static_cast<std::size_t>(kMpLd) * 3, 0.0);
    std::array<double, 3> beta{};
    double H = 0.0, S = 0.0, V = 0.0;
    IDEALSPLIT(2, 300.0, P, gas.z, X, beta, H, S, V);
    const Result c = hs_flash(kHsEnthalpy, gas.z, P, H, 300.0);
    ASSERT_EQ(c.ier, 0);
    EXPECT_EQ(out.T_evaluated[0][0], 300.0);
    EXPECT_DOUBLE_EQ(out.T_evaluated[0][1], 270.0);
    EXPECT_NEAR(out.T_evaluated[0][2], 300.0, 1e-9);
    EXPECT_GE(out.evaluations[1], 3);
}

// Round trips over the example plant's fluid with 0.5, 5 and 30 per cent
// water, 260-500 K and 2-150 bar, where free water, a hydrocarbon liquid
// and a vapour come and go: where the PT flash succeeds, PH and PS return
// its temperature (1e-6 K) and its number of phases, each answer checked by
// the PT flash from scratch at the temperature found.
TEST_F(MpHsFlash, WetPlantFluidRoundTripsNeverFail) {
    GridRoundTrips grid;
    for (double water : {0.005, 0.05, 0.30}) {
        const Fluid f = plant_fluid(water);
        load(f);
        for (double T0 = 260.0; T0 <= 500.0; T0 += 10.0) {
            for (double bar : {2.0, 5.0, 10.0, 20.0, 35.0, 50.0, 75.0, 100.0, 150.0}) {
                grid.at(f, T0, bar * kBar, true);
            }
        }
    }
    EXPECT_EQ(grid.runs, 3 * 25 * 9 * 2);
    EXPECT_TRUE(grid.missed.empty()) << grid.missed.size() << " missed, the first: " << grid.missed.front();
}

// Wet states up to 90 per cent water and 300 bar: the plant fluid with 0.5,
// 5, 30, 60 and 90 per cent water on a grid of 250-516 K and 1-300 bar
// (20 x 20, geometric in pressure). Where the multiphase PT flash succeeds,
// PH and PS return its temperature (1e-6 K) and its number of phases. The
// cold three-phase states of much water are where a kept phase set misled
// the secant search, or where a PT flash failed on its way; there the
// bracketed stage finds the answer.
TEST_F(MpHsFlash, WetStatesUpToNinetyPercentWaterAndThreeHundredBarNeverFail) {
    GridRoundTrips grid;
    for (double water : {0.005, 0.05, 0.30, 0.60, 0.90}) {
        const Fluid f = plant_fluid(water);
        load(f);
        for (int i = 0; i < 20; ++i) {
            for (int j = 0; j < 20; ++j) grid.at(f, 250.0 + 14.0 * i, std::pow(300.0, j / 19.0) * kBar);
        }
    }
    EXPECT_EQ(grid.runs, 5 * 20 * 20 * 2);
    EXPECT_GT(grid.bracketed, 0);
    EXPECT_TRUE(grid.missed.empty()) << grid.missed.size() << " missed, the first: " << grid.missed.front();
}

// The carbon dioxide fluid with 5, 60 and 90 per cent water at 0.4-1.6 bar
// and 200-230 K: below some 170-195 K four phases coexist and the PT flash
// fails, and the estimate stage ends there. Wherever the PT flash succeeds,
// PH and PS return its temperature and phases.
TEST_F(MpHsFlash, ColdCarbonDioxideFluidWithWaterBesideAFourPhaseBand) {
    GridRoundTrips grid;
    for (double water : {0.05, 0.60, 0.90}) {
        const Fluid f = wet_co2_fluid(water);
        load(f);
        for (double T0 = 200.0; T0 <= 230.0; T0 += 10.0) {
            for (double bar : {0.4, 0.6, 0.8, 1.0, 1.3, 1.6}) grid.at(f, T0, bar * kBar);
        }
    }
    EXPECT_EQ(grid.runs, 3 * 4 * 6 * 2);
    EXPECT_TRUE(grid.missed.empty()) << grid.missed.size() << " missed, the first: " << grid.missed.front();
}

// The plant fluid with 60 per cent water at 28.5 bar: from 179.1 to 179.6 K
// four phases coexist (the reference of flash_reference_test.cpp), which the
// PT flash cannot hold, so it fails there with that reason. The search for
// the enthalpy of the three-phase state at 179.75 K passes that band and
// steps around it, and returns the state at its temperature.
TEST_F(MpHsFlash, APtFlashFailingOnTheWayIsSteppedAround) {
    const Fluid f = plant_fluid(0.60);
    load(f);
    const double P = 28.4982 * kBar, T0 = 179.75;
    for (double T : {179.2, 179.4, 179.6}) {
        std::vector<double> X(static_cast<std::size_t>(kMpLd) * 3, 0.0);
        std::array<int, 3> itype{};
        std::array<double, 3> zfac{}, beta{};
        int nph = 0, ier = 0;
        double H = 0.0, S = 0.0, V = 0.0;
        MPFLASH(0, 1, static_cast<int>(f.z.size()), T, P, f.z, X, itype, zfac, beta, nph, ier, 0,
                H, S, V);
        ASSERT_EQ(ier, -1) << T;
        EXPECT_EQ(state().mp.flash_last.unsettled, MpUnsettled::kFourPhases) << T;
    }
    const PtState pt = pt_state(f.z, T0, P);
    ASSERT_EQ(pt.nph, 3);
    const Result r = hs_flash(kHsEnthalpy, f.z, P, pt.H, 0.0);
    ASSERT_EQ(r.ier, 0);
    EXPECT_NEAR(r.T, T0, 1e-6);
    EXPECT_EQ(r.nph, 3);
    EXPECT_TRUE(state().mp.hs_last.bracketed);
}

// 300 atm and 200 K, the plant fluid with 0.5 per cent water: a cold dense
// liquid beside free water. A search that carries the last evaluation's
// single phase into the next flash misses the water near 198 K, where the
// one phase meets the entropy; the answer is the liquid and water at 200 K.
TEST_F(MpHsFlash, ColdDenseLiquidBesideWaterComesBackAtItsTemperature) {
    const Fluid f = plant_fluid(0.005);
    load(f);
    const PtState pt = pt_state(f.z, 200.0, 300.0);
    ASSERT_EQ(pt.nph, 2);
    for (int ispec : {kHsEnthalpy, kHsEntropy}) {
        SCOPED_TRACE(ispec == kHsEnthalpy ? "PH" : "PS");
        const Result r = hs_flash(ispec, f.z, 300.0, ispec == kHsEnthalpy ? pt.H : pt.S, 0.0);
        ASSERT_EQ(r.ier, 0);
        EXPECT_NEAR(r.T, 200.0, 1e-6);
        EXPECT_EQ(r.nph, 2);
    }
}

// An ideal-solution stage that runs out of evaluations is only a start: it
// hands its bracket (or its best temperature) to the rigorous stage, which
// finds the answer.
TEST_F(MpHsFlash, AnEstimateStageOutOfEvaluationsHandsOver) {
    const StateCase c = state_table()[1];
    load(c.fluid, c.model);
    const PtState pt = pt_state(c.fluid.z, c.T_K, c.P_atm);
    for (int limit : {1, 2, 3}) {
        SCOPED_TRACE(limit);
        state().mp.hs_estimate_evaluations = limit;
        const Result r = hs_flash(kHsEnthalpy, c.fluid.z, c.P_atm, pt.H, 0.0);
        ASSERT_EQ(r.ier, 0);
        EXPECT_NEAR(r.T, c.T_K, 1e-6);
        EXPECT_TRUE(state().mp.hs_last.estimate_handed_over);
        EXPECT_EQ(state().mp.hs_last.evaluations[0], limit);
    }
}

// A target no temperature within 100-1500 K meets fails with IER 1 and
// writes nothing.
TEST_F(MpHsFlash, AnUnreachableTargetFails) {
    const Fluid gas{"methane/propane", {kC1, kC3}, {0.9, 0.1}};
    load(gas);
    for (int ispec : {kHsEnthalpy, kHsEntropy}) {
        // A target that is not finite gives a residual that is not: the
        // search fails instead of returning a NaN temperature.
        for (double spec : {-1e6, 1e6, std::numeric_limits<double>::quiet_NaN()}) {
            const Result r = hs_flash(ispec, gas.z, 10.0, spec, 321.0);
            EXPECT_EQ(r.ier, 1);
            EXPECT_EQ(r.T, 321.0);
            EXPECT_EQ(r.nph, 0);
            EXPECT_EQ(r.x[0][0], -1.0);
        }
    }
}

// A gas as hot as the flowsheet takes a stream (1000 C, and 1500 K, its
// top): PH and PS at its enthalpy and entropy come back to its temperature
// (the search stopped at 1000 K).
TEST_F(MpHsFlash, HotGasUpToTheTopOfTheStreamRangeComesBack) {
    GridRoundTrips trips;
    for (const Fluid& f : {natural_gas(), plant_fluid(0.005)}) {
        load(f);
        for (const double T : {1273.15, 1500.0}) trips.at(f, T, 30.0 * kBar);
    }
    EXPECT_TRUE(trips.missed.empty()) << trips.missed.front();
}

// Liquid propane of the plant fluid (the other components absent, or
// ethane at 1e-9 or 1e-12) let down from 30 bar and 320 K to 5, 10 and 13
// bar: each multiphase answer is the two-phase kind's (its liquid and
// vapour at the saturation temperature, in the shares that meet the
// specification), for a single component taken from that flash, for the
// traces by the multiphase search's own blend or, at a share no phase of
// them could count, from that flash too.
TEST_F(MpHsFlash, OneComponentSplitsAsTheTwoPhaseKindSplitsIt) {
    Fluid f = plant_fluid(0.0);
    const int NC = static_cast<int>(f.z.size());
    for (const double trace : {0.0, 1e-9, 1e-12}) {
        std::fill(f.z.begin(), f.z.end(), 0.0);
        f.z[5] = 1.0;
        f.z[4] = trace;
        load(f);
        const PtState liquid = pt_state(f.z, 320.0, 30.0 * kBar);
        for (const int ispec : {kHsEnthalpy, kHsEntropy}) {
            for (const double bar : {5.0, 10.0, 13.0}) {
                const double P = bar * kBar;
                SCOPED_TRACE("ethane " + std::to_string(trace) + ", " +
                             (ispec == kHsEnthalpy ? "PH, " : "PS, ") + std::to_string(bar) +
                             " bar");
                const double spec = ispec == kHsEnthalpy ? liquid.H : liquid.S;
                const Result r = hs_flash(ispec, f.z, P, spec, 0.0);
                ASSERT_EQ(r.ier, 0);
                ASSERT_EQ(r.nph, 2);
                EXPECT_EQ(state().mp.hs_last.one_component, trace != 1e-9);
                // The two-phase kind at the same specification (its
                // enthalpy carries the volume shift the multiphase one does
                // not under density method 1).
                std::vector<double> z = f.z, x(z.size()), y(z.size());
                double T2 = 0.0, ZL = 0.0, ZV = 0.0, beta2 = 0.0;
                int nph2 = 0, ier2 = 0;
                const double spec2 =
                    ispec == kHsEnthalpy ? spec - P * shift_sum(f.z) / (1.0 + trace) : spec;
                HSFLASH2(ispec + 1, NC, z, x, y, T2, P, spec2, 0.0, ZL, ZV, beta2, nph2, ier2);
                ASSERT_EQ(ier2, 0);
                ASSERT_EQ(nph2, 2);
                EXPECT_NEAR(r.T, T2, 1e-6);
                EXPECT_NEAR(r.Z[0] > r.Z[1] ? r.beta[0] : r.beta[1], beta2, 1e-6);
                EXPECT_NEAR(r.beta[0] + r.beta[1], 1.0, 1e-12);
            }
        }
    }
}

// Water with 0.1 % ethane boiling at 5 atm: the secant search starts each
// evaluation from the previous one's phases, here two of one composition,
// on which the Rachford-Rice solution divided 0 by 0 and the flash threw
// ("amounts sum to -nan"). PH and PS return the PT flash's temperature.
TEST_F(MpHsFlash, WaterWithATraceOfGasBoilingComesBack) {
    const Fluid f{"water with 0.1 % ethane", {kH2O, kC2}, {1.0, 0.001}};
    load(f);
    GridRoundTrips grid;
    for (const double T0 : {415.0, 419.6056, 420.0, 425.0}) EXPECT_NO_THROW(grid.at(f, T0, 5.0));
    EXPECT_EQ(grid.runs, 8);
    EXPECT_TRUE(grid.missed.empty()) << grid.missed.size() << " missed, the first: " << grid.missed.front();
}

// Steam carrying a trace of gas mixed with cold water (20 and 30 t/h) at 1
// and 2 bar: nearly pure water at its boiling point, where the vapour share
// runs from 0.2 to 1 within a millikelvin, so that no temperature the PT
// flash resolves meets the enthalpy or entropy of the mixture. The answer
// is the two-phase split at the boiling point that meets them: the PT
// flash a microkelvin either side brackets its target and its vapour
// share, the phases balance the feed, their fugacities agree and no trial
// phase lies below their tangent plane.
TEST_F(MpHsFlash, NearlyPureWaterAtItsBoilingPointSplitsByTheEnthalpy) {
    const Fluid base = plant_fluid(0.0);
    Fluid f{"steam and water", {base.comps.begin(), base.comps.begin() + 6}, {}};
    load(f);
    const std::vector<double> hot = {99.9, 0.00001, 0.03, 0.001, 0.0001, 0.00001};
    double sum = 0.0, M = 0.0;
    for (double v : hot) sum += v;
    for (std::size_t i = 0; i < hot.size(); ++i) M += hot[i] / sum * f.comps[i].M_gmol;
    const double n_hot = 20.0 / M, n_cold = 30.0 / f.comps[0].M_gmol;
    f.z.assign(hot.size(), 0.0);
    for (std::size_t i = 0; i < hot.size(); ++i) f.z[i] = (n_hot * hot[i] / sum + (i == 0 ? n_cold : 0.0)) / (n_hot + n_cold);
    std::vector<double> pure(hot.size(), 1e-30);
    pure[0] = 1.0;
    const int NC = static_cast<int>(f.z.size());
    for (const auto& [bar, steam_K] : std::vector<std::pair<double, double>>{{1.0, 393.15}, {2.0, 473.15}}) {
        const double P = bar * kBar;
        std::vector<double> h(hot.size());
        for (std::size_t i = 0; i < hot.size(); ++i) h[i] = hot[i] / sum;
        const PtState steam = pt_state(h, steam_K, P), cold = pt_state(pure, 283.15, P);
        const double H = (n_hot * steam.H + n_cold * cold.H) / (n_hot + n_cold);
        const Result ph = hs_flash(kHsEnthalpy, f.z, P, H, 0.0);
        ASSERT_EQ(ph.ier, 0) << bar;
        EXPECT_EQ(state().mp.hs_last.blended, 1);
        const double S = (n_hot * steam.S + n_cold * cold.S) / (n_hot + n_cold);
        const Result ps = hs_flash(kHsEntropy, f.z, P, S, 0.0);
        ASSERT_EQ(ps.ier, 0) << bar;
        for (const Result* r : {&ph, &ps}) {
            SCOPED_TRACE(std::to_string(bar) + (r == &ph ? " bar PH" : " bar PS"));
            ASSERT_EQ(r->nph, 2);
            const double vapour = r->Z[0] > r->Z[1] ? r->beta[0] : r->beta[1];
            const PtState below = pt_state(f.z, r->T - 1e-6, P), above = pt_state(f.z, r->T + 1e-6, P);
            const double target = r == &ph ? H : S;
            EXPECT_LT(r == &ph ? below.H : below.S, target);
            EXPECT_GT(r == &ph ? above.H : above.S, target);
            ASSERT_EQ(below.nph, 2);
            const double lo = std::min(below.beta[0], below.beta[1]);
            EXPECT_GT(vapour, lo);
            EXPECT_LT(vapour, 1.0 - lo);
            // The state's own enthalpy and entropy.
            std::vector<double> x3(f.z.size(), 0.0), d(kEosMaxComponents, 0.0);
            const std::array<double, 3> beta{r->beta[0], r->beta[1], 0.0};
            std::array<int, 3> itype{};
            std::array<double, 3> zfac{};
            double Hr = 0.0, Sr = 0.0, Vr = 0.0;
            MPPROPS(1, NC, 2, r->T, P, r->x[0], r->x[1], x3, f.z, beta, d, itype, zfac, Hr, Sr, Vr);
            EXPECT_NEAR(r == &ph ? Hr : Sr, target, r == &ph ? 1e-4 : 1e-6);
            EXPECT_NEAR(beta[0] + beta[1], 1.0, 1e-12);
            for (std::size_t i = 0; i < f.z.size(); ++i) {
                EXPECT_NEAR(beta[0] * r->x[0][i] + beta[1] * r->x[1][i], f.z[i], 1e-12 * f.z[i] + 1e-15);
                const double l0 = std::log(r->x[0][i]) + package_lnphi(r->x[0], r->T, P)[i];
                const double l1 = std::log(r->x[1][i]) + package_lnphi(r->x[1], r->T, P)[i];
                EXPECT_NEAR(l0, l1, 1e-6) << "component " << i + 1;
            }
            std::vector<double> d0 = package_lnphi(r->x[0], r->T, P);
            for (std::size_t i = 0; i < f.z.size(); ++i) d0[i] += std::log(r->x[0][i]);
            const auto found = stability_search(
                stability_trials(f.comps, r->x[0], r->T, P), r->x[0], d0,
                [&](const std::vector<double>& w) { return package_lnphi(w, r->T, P); });
            EXPECT_GT(found.tm, -1e-7);
        }
        // The two-phase kind's PH flash, its own search, at the same
        // boiling temperature and vapour share.
        std::vector<double> z = f.z, x(z.size()), y(z.size());
        double T2 = 0.0, ZL = 0.0, ZV = 0.0, beta2 = 0.0;
        int nph2 = 0, ier2 = 0;
        HSFLASH2(kSpecEnthalpy + 1, NC, z, x, y, T2, P, H, 0.0, ZL, ZV, beta2, nph2, ier2);
        ASSERT_EQ(ier2, 0);
        EXPECT_NEAR(ph.T, T2, 1e-4);
        EXPECT_NEAR(ph.Z[0] > ph.Z[1] ? ph.beta[0] : ph.beta[1], beta2, 1e-4);
    }
}

} // namespace
} // namespace orv::pvt
