// Multiphase PT flash: invariants over a table of states (material balance,
// equal ln fugacities, a Gibbs energy below the feed's, no trial phase of
// the independent stability search below the final phases' tangent plane),
// the two-phase flash's result for fluids without aqueous components, the
// edge cases of the core, its operations and the bound on its cycles.
#include "pvt/mp_flash.hpp"

#include "common/error.hpp"
#include "eos_test_fluids.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/mp_split.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"
#include "stability_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

Fluid methane_decane_water(std::vector<double> z = {0.5, 0.3, 0.2}) {
    return {"methane/n-decane/water", {kH2O, kC1, kC10}, std::move(z)};
}

// A 10-component gas condensate with water.
Fluid wet_condensate() {
    return {"wet gas condensate",
            {kH2O, kN2, kCO2, kC1, kC2, kC3, kNC4, kC6, kC8, kC16},
            {0.10, 0.005, 0.02, 0.65, 0.07, 0.045, 0.03, 0.03, 0.03, 0.02}};
}

Fluid co2_water() { return {"CO2/water", {kH2O, kCO2}, {0.6, 0.4}}; }

// Light and heavy hydrocarbons with a share s of one gas (nitrogen, carbon
// dioxide or hydrogen sulphide), the rest in proportion.
Fluid gas_with(const Component& gas, double s, const char* name) {
    const double r = (1.0 - s) / 0.99;
    return {name, {gas, kC1, kC2, kC3, kNC4, kNC5}, {s, 0.85 * r, 0.07 * r, 0.04 * r, 0.02 * r, 0.01 * r}};
}
Fluid oil_with(const Component& gas, double s, const char* name) {
    const double r = 1.0 - s;
    return {name,
            {gas, kC1, kC2, kC3, kNC4, kC7, kC10, kC16},
            {s, 0.6 * r, 0.08 * r, 0.06 * r, 0.05 * r, 0.08 * r, 0.07 * r, 0.06 * r}};
}

// Phases rich in a gas that the check of an answer finds: beside a one-phase
// answer (hydrogen sulphide and carbon dioxide at their highest pressures,
// nitrogen beside an oil at 110 K) and as a third phase (hydrogen
// sulphide at 190 K). At each the answer held the gas at a fugacity of 0.85
// to 0.9 of the pure gas's.
struct GasRichCase {
    Fluid fluid;
    double T_K;
    double P_atm;
    int phases;
};
std::vector<GasRichCase> gas_rich_cases() {
    return {{gas_with(kH2S, 0.5, "natural gas with 50 % H2S"), 207.5, 260.8771, 2},
            {gas_with(kCO2, 0.5, "natural gas with 50 % CO2"), 182.5, 493.4616, 2},
            {oil_with(kN2, 0.2, "oil with 20 % N2"), 110.0, 12.6344, 2},
            {gas_with(kH2S, 0.2, "natural gas with 20 % H2S"), 190.0, 14.8169, 3}};
}

Fluid methane_heptane_methanol_water() {
    return {"methane/n-heptane/methanol/water", {kH2O, kC1, kC7, kMeOH}, {0.3, 0.45, 0.15, 0.1}};
}

// One result of the entry, with BETA3 derived as FLASHSEL derives it.
struct Result {
    int nph = 0;
    int ier = -9;
    std::array<std::vector<double>, 3> x;
    std::array<double, 3> beta{};
    std::array<double, 3> Z{};
};

Result tpflashm(const std::vector<double>& z, double T, double P, int iopt = 0,
                const std::array<std::vector<double>, 3>* start = nullptr) {
    const int NC = static_cast<int>(z.size());
    Result r;
    for (auto& x : r.x) x.assign(z.size(), -1.0);
    if (start != nullptr) r.x = *start;
    TPFLASHM(iopt, NC, z, r.x[0], r.x[1], r.x[2], P, T, r.Z[0], r.Z[1], r.Z[2], r.beta[0],
             r.beta[1], r.nph, r.ier);
    r.beta[2] = r.nph == 3 ? 1.0 - r.beta[0] - r.beta[1] : 0.0;
    return r;
}

// The two-phase flash's answer.
struct TwoPhaseResult {
    int nphase = 0;
    std::vector<double> x, y;
    double beta = 0.0;
};

TwoPhaseResult tpflash2(std::vector<double> z, double T, double P) {
    TwoPhaseResult t;
    t.x.resize(z.size());
    t.y.resize(z.size());
    int option = 0, ier = 0;
    double ZL = 0.0, ZV = 0.0;
    TPFLASH2(static_cast<int>(z.size()), P, T, z, option, t.x, t.y, ZL, ZV, t.beta, t.nphase, ier);
    return t;
}

std::vector<double> normcomp(const std::vector<double>& z) {
    std::vector<double> zn(z.size());
    double sum = 0.0;
    NORMCOMP(static_cast<int>(z.size()), z, zn, sum);
    return zn;
}

// ln x_i + ln phi_i of a composition.
std::vector<double> lnf(const std::vector<double>& x, double T, double P) {
    auto lp = package_lnphi(x, T, P);
    for (std::size_t i = 0; i < x.size(); ++i) lp[i] += std::log(x[i]);
    return lp;
}

double gibbs(const std::vector<double>& x, double T, double P) {
    const auto f = lnf(x, T, P);
    double g = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) g += x[i] * f[i];
    return g;
}

// The invariants every result must meet.
void expect_equilibrium(const Fluid& f, double T, double P, const Result& r) {
    ASSERT_EQ(r.ier, 0);
    ASSERT_GE(r.nph, 1);
    ASSERT_LE(r.nph, 3);
    const auto zn = normcomp(f.z);
    const std::size_t n = zn.size();
    // Material balance.
    double bsum = 0.0;
    for (int j = 0; j < r.nph; ++j) bsum += r.beta[j];
    EXPECT_NEAR(bsum, 1.0, 1e-14);
    for (std::size_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < r.nph; ++j) s += r.beta[j] * r.x[j][i];
        EXPECT_NEAR(s, zn[i], 1e-12) << "component " << i + 1;
    }
    // Equal ln fugacities across the phases.
    const auto f0 = lnf(r.x[0], T, P);
    for (int j = 1; j < r.nph; ++j) {
        EXPECT_GT(r.beta[j], 0.0);
        const auto fj = lnf(r.x[j], T, P);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(fj[i], f0[i], 1e-6) << "phase " << j + 1 << " component " << i + 1;
        }
    }
    // A split lowers the Gibbs energy below the feed's.
    if (r.nph > 1) {
        double G = 0.0;
        for (int j = 0; j < r.nph; ++j) G += r.beta[j] * gibbs(r.x[j], T, P);
        EXPECT_LT(G, gibbs(zn, T, P));
    }
    // No trial phase below the tangent plane of the final phases.
    const auto trials = stability_trials(f.comps, r.x[0], T, P);
    const auto found = stability_search(
        trials, r.x[0], f0, [&](const std::vector<double>& w) { return package_lnphi(w, T, P); });
    EXPECT_GT(found.tm, -1e-7);
}

class MpFlash : public ::testing::Test {
protected:
    void SetUp() override { state().reset(); }
    void TearDown() override { state().reset(); }

    void load(const Fluid& f, int model = kEosSrk) {
        state().reset();
        ASSERT_EQ(setup(f.comps, model), 0) << f.name;
        set_flash_control(1e-12, 100);
    }
};

struct StateCase {
    Fluid fluid;
    double T_K;
    double P_atm;
    int phases;  // expected count, 0 when not fixed by the case
    int model = kEosSrk;
};

std::vector<StateCase> state_table() {
    std::vector<StateCase> cases;
    // Methane/n-decane/water on a grid of 300-400 K and 10-100 bar: three
    // phases inside the region, two where the water is all in the vapour.
    for (double T : {300.0, 350.0, 400.0}) {
        for (double Pbar : {10.0, 50.0, 100.0}) {
            cases.push_back({methane_decane_water(), T, Pbar * kBar, 3});
        }
    }
    cases.push_back({methane_decane_water({0.02, 0.6, 0.38}), 400.0, 10.0 * kBar, 2});
    cases.push_back({methane_decane_water({0.001, 0.95, 0.049}), 400.0, 50.0 * kBar, 0});
    cases.push_back({wet_condensate(), 300.0, 60.0, 3});
    cases.push_back({wet_condensate(), 350.0, 100.0, 0});
    // A dense hydrocarbon phase beside water that splits in two: only the
    // vapour-like trial after the aqueous and liquid ones finds the third phase.
    cases.push_back({wet_condensate(), 280.0, 200.0, 3});
    cases.push_back({co2_water(), 300.0, 60.0, 0});
    cases.push_back({co2_water(), 290.0, 100.0, 0});
    // Without water.
    for (const auto& c : flash_cases()) cases.push_back({c.fluid, c.T_K, c.P_atm, c.phases});
    // A single component, and pure water.
    cases.push_back({pure(kC3), 250.0, 3.0, 1});
    cases.push_back({pure(kH2O), 350.0, 1.0, 1});
    // A zero and a trace component beside water.
    cases.push_back({methane_decane_water({0.5, 0.5, 0.0}), 320.0, 30.0, 2});
    cases.push_back({methane_decane_water({0.3, 0.7, 1e-10}), 320.0, 30.0, 0});
    // Free water from an oil with a trace of it, at the states the plant's
    // oil let-down reaches at 5 bar.
    cases.push_back({scrubber_liquid(), 262.19, 4.9346, 3});
    cases.push_back({scrubber_liquid(), 235.97, 4.9346, 3});
    // The same oil with more water, at a pressure without vapour: oil and
    // water, the heavy fractions in the water beyond exp(-200) of their share
    // in the oil.
    {
        Fluid wet = scrubber_liquid();
        wet.name = "plant scrubber liquid with 5 % water";
        wet.z[0] = 0.05;
        cases.push_back({wet, 263.0, 30.0, 2});
        cases.push_back({wet, 340.0, 60.0, 2});
    }
    // The plant's gas with 0.5 % water just below its saturation pressure
    // (462.30 atm at 375 K, 469.70 atm at 387.5 K): a liquid close to the
    // feed forms (tm about -2e-5 at 0.999 of it), which the screened slots
    // miss as they run into the feed.
    cases.push_back({plant_fluid(0.005), 375.0, 453.06, 2});
    cases.push_back({plant_fluid(0.005), 375.0, 461.84, 2});
    cases.push_back({plant_fluid(0.005), 387.5, 469.23, 2});
    // Black oil with 30 % water at 537.5 K, near the critical point of its
    // hot, wet hydrocarbon phases (saturation pressure 152.36 atm): the
    // screening splits them into two hydrocarbon phases; the aqueous phase
    // forms beside them below the saturation pressure, and above it the
    // stable split is one hydrocarbon phase and water.
    {
        Fluid wet = black_oil();
        for (double& v : wet.z) v *= 0.7;
        wet.comps.insert(wet.comps.begin(), kH2O);
        wet.z.insert(wet.z.begin(), 0.3);
        wet.name = "black oil with 30 % water";
        cases.push_back({wet, 537.5, 152.21, 3});
        cases.push_back({wet, 537.5, 152.51, 2});
    }
    // Huron-Vidal mixing with methanol.
    cases.push_back({methane_heptane_methanol_water(), 300.0, 50.0, 3, kEosSrkHuronVidal});
    cases.push_back({methane_heptane_methanol_water(), 280.0, 80.0, 3, kEosSrkHuronVidal});
    for (const auto& c : gas_rich_cases()) cases.push_back({c.fluid, c.T_K, c.P_atm, c.phases});
    return cases;
}

std::string label(const StateCase& c) {
    return std::string(c.fluid.name) + " T=" + std::to_string(c.T_K) +
           " P=" + std::to_string(c.P_atm);
}

TEST_F(MpFlash, EveryStateMeetsTheEquilibriumInvariants) {
    for (const StateCase& c : state_table()) {
        SCOPED_TRACE(label(c));
        load(c.fluid, c.model);
        const Result r = tpflashm(c.fluid.z, c.T_K, c.P_atm);
        expect_equilibrium(c.fluid, c.T_K, c.P_atm, r);
        if (c.phases > 0) {
            EXPECT_EQ(r.nph, c.phases);
        }
    }
}

// Without aqueous components the multiphase flash finds what the two-phase
// flash finds.
TEST_F(MpFlash, WithoutWaterTheResultIsTheTwoPhaseFlashs) {
    for (const auto& c : flash_cases()) {
        SCOPED_TRACE(label({c.fluid, c.T_K, c.P_atm, 0}));
        load(c.fluid);
        const Result r = tpflashm(c.fluid.z, c.T_K, c.P_atm);
        ASSERT_EQ(r.ier, 0);
        std::vector<double> z = c.fluid.z;
        std::vector<double> x(z.size()), y(z.size());
        int option = 0, nphase = 0, ier = 0;
        double ZL = 0.0, ZV = 0.0, beta = 0.0;
        TPFLASH2(static_cast<int>(z.size()), c.P_atm, c.T_K, z, option, x, y, ZL, ZV, beta,
                 nphase, ier);
        ASSERT_EQ(r.nph, nphase);
        if (nphase == 1) {
            for (std::size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(r.x[0][i], z[i], 1e-8);
            EXPECT_EQ(r.beta[0], 1.0);
            continue;
        }
        // Slot order is the flash's own: match the liquid by its distance to x.
        const auto dist = [](const std::vector<double>& a, const std::vector<double>& b) {
            double m = 0.0;
            for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
            return m;
        };
        const bool direct = dist(r.x[0], x) < dist(r.x[1], x);
        const auto& liquid = r.x[direct ? 0 : 1];
        const auto& vapour = r.x[direct ? 1 : 0];
        for (std::size_t i = 0; i < z.size(); ++i) {
            EXPECT_NEAR(liquid[i], x[i], 1e-8) << i;
            EXPECT_NEAR(vapour[i], y[i], 1e-8) << i;
        }
        EXPECT_NEAR(r.beta[direct ? 1 : 0], beta, 1e-8);
    }
}

// The two-phase flash at the states with a phase rich in a gas: where two
// phases are stable it returns the multiphase flash's split, and where
// three are, its best split marked as lacking the third, which the
// independent search (the pure gas among its trials) finds below the
// split's tangent plane.
TEST_F(MpFlash, TwoPhaseFlashFindsPhasesRichInAGas) {
    for (const auto& c : gas_rich_cases()) {
        SCOPED_TRACE(label({c.fluid, c.T_K, c.P_atm, 0}));
        load(c.fluid);
        const Result r = tpflashm(c.fluid.z, c.T_K, c.P_atm);
        ASSERT_EQ(r.ier, 0);
        ASSERT_EQ(r.nph, c.phases);
        const TwoPhaseResult t = tpflash2(c.fluid.z, c.T_K, c.P_atm);
        ASSERT_EQ(t.nphase, 2);
        const std::vector<double>& x = t.x;
        const std::vector<double>& y = t.y;
        const double beta = t.beta;
        const bool lost = state().tp_flash.last.phase_lost;
        const double G2 = (1.0 - beta) * gibbs(x, c.T_K, c.P_atm) + beta * gibbs(y, c.T_K, c.P_atm);
        double Gm = 0.0;
        for (int j = 0; j < r.nph; ++j) Gm += r.beta[j] * gibbs(r.x[j], c.T_K, c.P_atm);
        const auto found = stability_search(
            stability_trials(c.fluid.comps, x, c.T_K, c.P_atm), x, lnf(x, c.T_K, c.P_atm),
            [&](const std::vector<double>& w) { return package_lnphi(w, c.T_K, c.P_atm); });
        if (c.phases == 2) {
            EXPECT_FALSE(lost);
            EXPECT_NEAR(G2, Gm, 1e-9);
            EXPECT_GT(found.tm, -1e-7);
        } else {
            EXPECT_TRUE(lost);
            EXPECT_GT(G2, Gm + 1e-7);
            EXPECT_LT(found.tm, -1e-6);
        }
    }
}

// Two or three phases for the scrubber liquid, by an independent answer:
// the two-phase flash's oil and vapour are unstable against the
// independent search's water trial, and the three phases, one of them
// nearly pure water, have the lower Gibbs energy.
TEST_F(MpFlash, TraceWaterInAnOilSplitsOffAsAThirdPhase) {
    const Fluid f = scrubber_liquid();
    const double P = 4.9346;
    for (double T : {262.19, 235.97}) {
        SCOPED_TRACE(T);
        load(f);
        const Result r = tpflashm(f.z, T, P);
        ASSERT_EQ(r.ier, 0);
        ASSERT_EQ(r.nph, 3);
        std::vector<double> z = f.z;
        const int NC = static_cast<int>(z.size());
        std::vector<double> x(z.size()), y(z.size());
        int option = 0, nphase = 0, ier = 0;
        double ZL = 0.0, ZV = 0.0, beta = 0.0;
        TPFLASH2(NC, P, T, z, option, x, y, ZL, ZV, beta, nphase, ier);
        ASSERT_EQ(nphase, 2);
        const auto found = stability_search(
            stability_trials(f.comps, x, T, P), x, lnf(x, T, P),
            [&](const std::vector<double>& w) { return package_lnphi(w, T, P); });
        EXPECT_LT(found.tm, -1e-6);
        ASSERT_FALSE(found.W.empty());
        EXPECT_GT(found.W[0] / std::accumulate(found.W.begin(), found.W.end(), 0.0), 0.99);
        const double G2 = (1.0 - beta) * gibbs(x, T, P) + beta * gibbs(y, T, P);
        double G3 = 0.0;
        int water = 0;
        for (int j = 0; j < 3; ++j) {
            G3 += r.beta[j] * gibbs(r.x[j], T, P);
            if (r.x[j][0] > r.x[water][0]) water = j;
        }
        EXPECT_LT(G3, G2 - 1e-7);
        EXPECT_GT(r.x[water][0], 0.999);
    }
}

// Under Huron-Vidal mixing methanol goes mostly into the aqueous phase.
TEST_F(MpFlash, MethanolGoesMostlyIntoTheAqueousPhase) {
    const Fluid f = methane_heptane_methanol_water();
    load(f, kEosSrkHuronVidal);
    const Result r = tpflashm(f.z, 300.0, 50.0);
    ASSERT_EQ(r.nph, 3);
    int aqueous = 0;
    for (int j = 1; j < 3; ++j) {
        if (r.x[j][0] > r.x[aqueous][0]) aqueous = j;
    }
    const auto zn = normcomp(f.z);
    EXPECT_GT(r.beta[aqueous] * r.x[aqueous][3], 0.8 * zn[3]);
}

// A stable feed: NPH 1, slot 1 the normalised feed (a zero component at
// 1e-30 of the sum), BETA1 1, BETA2 0, and slot 2 untouched.
TEST_F(MpFlash, StableFeedComesBackAsOnePhase) {
    const Fluid f = natural_gas();
    load(f);
    std::vector<double> z = f.z;
    for (double& v : z) v *= 3.0;
    z[0] = 0.0;
    const Result r = tpflashm(z, 300.0, 50.0 * kBar);
    ASSERT_EQ(r.ier, 0);
    ASSERT_EQ(r.nph, 1);
    EXPECT_EQ(r.beta[0], 1.0);
    EXPECT_EQ(r.beta[1], 0.0);
    const auto zn = normcomp(z);
    EXPECT_NEAR(zn[0], 1e-30, 1e-44);
    for (std::size_t i = 0; i < z.size(); ++i) {
        EXPECT_EQ(r.x[0][i], zn[i]);
        EXPECT_EQ(r.x[1][i], -1.0);
    }
    EXPECT_EQ(state().mp.flash_last.phases, 0);
    EXPECT_GT(state().mp.flash_last.stability_tests, 0);
}

// With IOPT 1 only slot 1's estimate is read: other estimates in slots 2
// and 3 give the same result bit for bit, and a slot-1 estimate changes the
// start but not the equilibrium. With IOPT 0 no estimate is read.
TEST_F(MpFlash, OnlySlotOnesEstimateCounts) {
    const Fluid f = methane_decane_water();
    load(f);
    const double T = 350.0, P = 50.0;
    const Result plain = tpflashm(f.z, T, P);
    ASSERT_EQ(plain.nph, 3);
    std::array<std::vector<double>, 3> a{std::vector<double>{0.01, 0.2, 0.79},
                                         std::vector<double>{0.2, 0.7, 0.1},
                                         std::vector<double>{0.9, 0.05, 0.05}};
    std::array<std::vector<double>, 3> b = a;
    b[1] = {0.3, 0.3, 0.4};
    b[2] = {0.0, 0.0, 0.0};
    const Result ra = tpflashm(f.z, T, P, 1, &a);
    const Result rb = tpflashm(f.z, T, P, 1, &b);
    ASSERT_EQ(ra.nph, 3);
    ASSERT_EQ(rb.nph, 3);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(ra.beta[j], rb.beta[j]);
        EXPECT_EQ(ra.x[j], rb.x[j]);
    }
    expect_equilibrium(f, T, P, ra);
    const Result r0 = tpflashm(f.z, T, P, 0, &a);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(r0.beta[j], plain.beta[j]);
        EXPECT_EQ(r0.x[j], plain.x[j]);
    }
}

// A three-phase solution that loses a phase is solved again as two phases,
// and the third-phase test runs on that two-phase state: from the
// screening's three phases when the feed has no vapour, and in the cycle
// two phases -> third phase added -> three phases -> one removed in the
// plant's hydrocarbons at 190 K, where a dense methane-rich phase between
// the liquid and the vapour is tried and does not hold.
TEST_F(MpFlash, ThreePhaseSolutionThatLosesAPhaseIsRetestedAsTwoPhases) {
    const StateCase cases[] = {
        {methane_decane_water({0.3, 0.1, 0.6}), 300.0, 40.0, 2},
        {plant_hydrocarbons(), 190.0, 40.0, 2},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(label(c));
        load(c.fluid);
        const Result r = tpflashm(c.fluid.z, c.T_K, c.P_atm);
        expect_equilibrium(c.fluid, c.T_K, c.P_atm, r);
        EXPECT_EQ(r.nph, 2);
        const MpFlashOutcome& o = state().mp.flash_last;
        EXPECT_EQ(o.three_phase_solutions, 1);
        EXPECT_EQ(o.phases_removed, 1);
        EXPECT_GE(o.two_phase_solutions, 1);
    }
    // The first case starts three-phase from the screening: every stability
    // test it ran is a third-phase test of the two phases left.
    load(cases[0].fluid);
    tpflashm(cases[0].fluid.z, cases[0].T_K, cases[0].P_atm);
    EXPECT_TRUE(state().mp.flash_last.screening_split);
    EXPECT_EQ(state().mp.flash_last.two_phase_solutions, 1);
    EXPECT_GE(state().mp.flash_last.stability_tests, 1);
}

// The bound on three-phase solutions ends the flash with IER 1 and nothing
// returned; a two-phase state needs no three-phase solution and passes.
TEST_F(MpFlash, CycleBoundEndsWithNotConverged) {
    const Fluid f = methane_decane_water();
    load(f);
    state().mp.flash_cycle_bound = 0;
    const Result r = tpflashm(f.z, 350.0, 50.0);
    EXPECT_EQ(r.ier, 1);
    EXPECT_EQ(r.x[0][0], -1.0);
    EXPECT_TRUE(state().mp.flash_last.cycle_bound);
    const Fluid dry = methane_decane_water({0.0, 0.6, 0.4});
    load(dry);
    state().mp.flash_cycle_bound = 0;
    const Result two = tpflashm(dry.z, 350.0, 50.0);
    EXPECT_EQ(two.ier, 0);
    EXPECT_EQ(two.nph, 2);
}

// PHORDER: slots by increasing fraction, ties as the searches break them.
TEST(MpFlashOps, PhorderOrdersSlotsByFraction) {
    const struct {
        std::array<double, 3> beta;
        std::array<int, 3> idx;
    } cases[] = {
        {{0.2, 0.5, 0.3}, {1, 3, 2}},
        {{0.5, 0.2, 0.3}, {2, 3, 1}},
        {{0.0, 1.0, 0.0}, {1, 3, 2}},
        {{1.0 / 3, 1.0 / 3, 1.0 / 3}, {1, 2, 3}},
        {{0.4, 0.4, 0.2}, {3, 2, 1}},
    };
    for (const auto& c : cases) {
        std::array<int, 3> idx{};
        PHORDER(c.beta, idx);
        EXPECT_EQ(idx, c.idx) << c.beta[0] << " " << c.beta[1] << " " << c.beta[2];
    }
}

class MpFlashOpsLoaded : public MpFlash {};

// SPLITINIT splits the feed between a trial-like and a feed-like phase that
// balance it; MPPROPS gives the feed's reference, the smaller ln fugacity of
// two phases, leaves D alone for three phases, and its caloric sums hold.
TEST_F(MpFlashOpsLoaded, SplitInitAndPropertiesOfAState) {
    const Fluid f = methane_decane_water();
    load(f);
    const double T = 350.0, P = 50.0;
    const auto zn = normcomp(f.z);
    const auto d = lnf(zn, T, P);
    std::vector<double> xj = {0.98, 0.01, 0.01};
    std::vector<double> xout(3);
    double B = 0.0;
    SPLITINIT(3, T, P, xj, xout, d, zn, B);
    ASSERT_GT(B, 0.0);
    ASSERT_LT(B, 1.0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((1.0 - B) * xj[i] + B * xout[i], zn[i], 1e-12);
    EXPECT_GT(xout[0], 0.5);  // the water-like trial

    std::array<double, 46> D{};
    std::array<int, 3> itype{};
    std::array<double, 3> zfac{};
    std::array<double, 3> beta{0.6, 0.4, 0.0};
    double H = 0.0, S = 0.0, V = 0.0;
    MPPROPS(1, 3, 2, T, P, xj, xout, xout, zn, beta, D, itype, zfac, H, S, V);
    const auto f1 = lnf(xj, T, P);
    const auto f2 = lnf(xout, T, P);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(D[i], std::min(f1[i], f2[i]));
    EXPECT_EQ(itype[1], 3);  // water-rich
    EXPECT_NEAR(V, (0.6 * zfac[0] + 0.4 * zfac[1]) * T / P, 1e-12);
    // One phase of the same state, split into two equal halves, has the
    // same H and S.
    double H1 = 0.0, S1 = 0.0, V1 = 0.0, H2 = 0.0, S2 = 0.0, V2 = 0.0;
    std::array<double, 3> one{1.0, 0.0, 0.0};
    std::array<double, 3> halves{0.5, 0.5, 0.0};
    MPPROPS(1, 3, 1, T, P, zn, zn, zn, zn, one, D, itype, zfac, H1, S1, V1);
    MPPROPS(1, 3, 2, T, P, zn, zn, zn, zn, halves, D, itype, zfac, H2, S2, V2);
    EXPECT_NEAR(H1, H2, 1e-9 * std::abs(H1));
    EXPECT_NEAR(S1, S2, 1e-9 * std::abs(S1));
    D.fill(42.0);
    std::array<double, 3> three{0.3, 0.3, 0.4};
    MPPROPS(0, 3, 3, T, P, zn, xj, xout, zn, three, D, itype, zfac, H, S, V);
    EXPECT_EQ(D[0], 42.0);
}

TEST_F(MpFlashOpsLoaded, BadInputIsRefused) {
    const Fluid f = methane_decane_water();
    load(f);
    std::vector<double> x(3, 1.0 / 3), y(3), z(3, 0.0);
    double ZF = 0.0, b1 = 0.0, b2 = 0.0;
    int nph = 0, ier = 0;
    EXPECT_THROW(TPFLASHM(0, 2, x, x, y, y, 10.0, 300.0, ZF, ZF, ZF, b1, b2, nph, ier),
                 orv::FatalError);
    EXPECT_THROW(TPFLASHM(0, 3, z, x, y, y, 10.0, 300.0, ZF, ZF, ZF, b1, b2, nph, ier),
                 orv::FatalError);
    EXPECT_THROW(TPFLASHM(0, 3, x, x, y, y, 0.0, 300.0, ZF, ZF, ZF, b1, b2, nph, ier),
                 orv::FatalError);
    EXPECT_THROW(TPFLASHM(0, 3, x, x, y, y, 10.0, -1.0, ZF, ZF, ZF, b1, b2, nph, ier),
                 orv::FatalError);
    std::array<int, 2> short_idx{};
    EXPECT_THROW(PHORDER(std::array<double, 3>{}, short_idx), orv::FatalError);
}

} // namespace
} // namespace orv::pvt
