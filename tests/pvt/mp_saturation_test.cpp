// Multiphase saturation pressure through the flash driver (mode 5 under the
// multiphase flash kind), for oils and gases without water and for feeds
// with water: the multiphase PT flash just below the returned pressure has
// one phase more than just above it, the incipient phase has the
// fugacities of the phases present, and the independent stability search
// finds the state above the pressure stable. Searches that meet only one
// kind of state end as failures with their message.
#include "pvt/mp_saturation.hpp"

#include "eos_test_fluids.hpp"
#include "pvt/interface.hpp"
#include "pvt/mp_split.hpp"
#include "pvt/state.hpp"
#include "stability_search.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

std::string message_file() {
    std::ifstream in("QARN.RTN");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Fluid with_water(Fluid f, double water, const char* name) {
    for (double& v : f.z) v *= 1.0 - water;
    f.comps.insert(f.comps.begin(), kH2O);
    f.z.insert(f.z.begin(), water);
    f.name = name;
    return f;
}

struct Case {
    Fluid fluid;
    double T_K;
    int model = kEosSrk;
};

// A flash driver result.
struct Flash {
    int ier = -9, nph = 0;
    double P = 0.0, T = 0.0, POUT = 0.0;
    std::array<int, 3> iphase{};
    std::array<double, 3> beta{};
    std::array<double, NMX * 3> X{};
    std::vector<double> x(int k) const {
        const auto* b = X.data() + static_cast<std::ptrdiff_t>(k) * NMX;
        return {b, b + NMX};
    }
};

std::vector<double> normalised_feed(const std::vector<double>& z) {
    double sum = 0.0;
    for (double v : z) sum += v;
    std::vector<double> zn;
    for (double v : z) zn.push_back(v / sum);
    return zn;
}

class MpSaturation : public ::testing::Test {
protected:
    void SetUp() override { state().reset(); }
    void TearDown() override { state().reset(); }

    void load(const Fluid& f, int model = kEosSrk) {
        state().reset();
        int ier = -1;
        OPENOUT(0, "", 30, 40, ier);
        ASSERT_EQ(setup(f.comps, model), 0) << f.name;
        set_flash_control(1e-12, 100);
        state().flash.flash_kind = kFlashKindMultiphase;
        fluid_ = f;
        nc_ = static_cast<int>(f.comps.size());
    }

    Flash flash(int mode, double P, double spec) {
        Flash r;
        std::vector<double> z = fluid_.z;
        r.P = P;
        int iopt = 0;
        FLASHDRV(mode, r.P, spec, nc_, z, iopt, r.T, r.nph, r.iphase, r.beta, r.X, r.POUT, r.ier);
        return r;
    }

    test::ScopedTempDir dir_;
    Fluid fluid_;
    int nc_ = 0;
};

// Flash-driver mode 5 under the multiphase flash kind, for oils and gases
// without water and for feeds with water (one with methanol under
// Huron-Vidal mixing): P is overwritten with the saturation pressure; the
// multiphase PT flash at 0.999 P has one phase more than at 1.001 P, where
// the independent stability search finds the phases stable; the result
// holds the phases present, which balance the feed, and the incipient phase
// with fraction 0 and their fugacities; without water the pressure is the
// two-phase flash's bubble or dew point.
TEST_F(MpSaturation, OnePhaseMoreJustBelowThePressureFound) {
    const Fluid mdw{"methane/n-decane/water", {kH2O, kC1, kC10}, {0.2, 0.5, 0.3}};
    const Fluid hv{"methane/n-heptane/methanol/water", {kH2O, kC1, kC7, kMeOH},
                   {0.3, 0.45, 0.15, 0.1}};
    struct Row {
        Case c;
        bool two_phase_reference;  // the two-phase flash's mode 5 finds the same point
    };
    const Row rows[] = {
        // Bubble points (regula falsi) and dew points (bisection) without water.
        {{black_oil(), 350.0}, true},
        {{sour_oil(), 320.0}, true},
        {{methane_propane(), 280.0}, true},
        {{gas_condensate(), 360.0}, true},
        {{natural_gas(), 250.0}, false},
        // A hydrocarbon phase beside the aqueous one forms a third phase.
        {{with_water(black_oil(), 0.3, "black oil with water"), 350.0}, false},
        {{with_water(gas_condensate(), 0.1, "gas condensate with water"), 360.0}, false},
        {{mdw, 350.0}, false},
        {{hv, 300.0, kEosSrkHuronVidal}, false},
    };
    for (const Row& row : rows) {
        const Case& c = row.c;
        SCOPED_TRACE(std::string(c.fluid.name) + " T=" + std::to_string(c.T_K));
        load(c.fluid, c.model);
        const Flash f = flash(kFlashTb, 7.0, c.T_K);
        ASSERT_EQ(f.ier, 0) << message_file();
        EXPECT_EQ(f.P, f.POUT);
        EXPECT_NE(f.P, 7.0);
        EXPECT_EQ(f.T, c.T_K);
        const MpSatOutcome& o = state().mp.sat_last;
        EXPECT_LE(o.lower, f.P);
        EXPECT_GE(o.upper, f.P);
        EXPECT_LT(1.0 - o.lower / o.upper, kSatTolerance);
        const Flash below = flash(kFlashPT, 0.999 * f.P, c.T_K);
        const Flash above = flash(kFlashPT, 1.001 * f.P, c.T_K);
        ASSERT_EQ(below.ier, 0);
        ASSERT_EQ(above.ier, 0);
        EXPECT_EQ(below.nph, above.nph + 1);
        ASSERT_EQ(f.nph, above.nph + 1);

        // The phases above are stable by the independent search.
        const auto x_above = above.x(0);
        const std::vector<double> ref(x_above.begin(), x_above.begin() + nc_);
        const double P_above = 1.001 * f.P;
        auto d = package_lnphi(ref, c.T_K, P_above);
        for (int i = 0; i < nc_; ++i) d[i] += std::log(ref[i]);
        const auto search = stability_search(
            stability_trials(c.fluid.comps, ref, c.T_K, P_above), ref, d,
            [&](const std::vector<double>& w) { return package_lnphi(w, c.T_K, P_above); });
        EXPECT_GT(search.tm, -1e-9);

        // Phases present and the incipient one.
        int incipient = -1;
        double bsum = 0.0;
        for (int k = 0; k < f.nph; ++k) {
            if (f.beta[k] == 0.0) incipient = k;
            bsum += f.beta[k];
        }
        ASSERT_GE(incipient, 0);
        EXPECT_NEAR(bsum, 1.0, 1e-14);
        double zsum = 0.0;
        for (double v : c.fluid.z) zsum += v;
        std::vector<std::vector<double>> x(f.nph);
        for (int k = 0; k < f.nph; ++k) {
            const auto xk = f.x(k);
            x[k].assign(xk.begin(), xk.begin() + nc_);
        }
        for (int i = 0; i < nc_; ++i) {
            double s = 0.0;
            for (int k = 0; k < f.nph; ++k) s += f.beta[k] * x[k][i];
            EXPECT_NEAR(s, c.fluid.z[i] / zsum, 1e-10) << "component " << i + 1;
        }
        // Equal fugacities, to what a pressure within 1e-4 of the
        // saturation pressure allows.
        auto lnf = [&](const std::vector<double>& xk) {
            auto v = package_lnphi(xk, c.T_K, f.P);
            for (int i = 0; i < nc_; ++i) v[i] += std::log(xk[i]);
            return v;
        };
        const auto f_inc = lnf(x[incipient]);
        for (int k = 0; k < f.nph; ++k) {
            if (k == incipient) continue;
            const auto fk = lnf(x[k]);
            for (int i = 0; i < nc_; ++i) {
                EXPECT_NEAR(f_inc[i], fk[i], 1e-3) << "phase " << k << " component " << i + 1;
            }
        }

        if (row.two_phase_reference) {
            state().flash.flash_kind = kFlashKindTwoPhase;
            const Flash two = flash(kFlashTb, 7.0, c.T_K);
            state().flash.flash_kind = kFlashKindMultiphase;
            ASSERT_EQ(two.ier, 0);
            EXPECT_NEAR(f.P / two.P, 1.0, 1e-4);
        }
    }
}

// A search that meets only states where a new phase forms (a glycol beside
// n-decane stays two liquids) multiplies the pressure until it passes 5000
// atm; one that meets only states where none forms (methane beside water
// forms no third phase; pure methane above its critical temperature) divides
// it until it falls below 0.1 atm, as for a single component. Both fail with their message, return no
// phase, leave P as it was and keep the loaded fluid.
TEST_F(MpSaturation, SearchesMeetingOneKindOfStateFail) {
    struct Row {
        Fluid fluid;
        double T_K;
        bool unstable;
    };
    const Row rows[] = {
        {{"n-decane/TEG", {kC10, kTEG}, {0.5, 0.5}}, 300.0, true},
        {{"methane/water", {kH2O, kC1}, {0.5, 0.5}}, 300.0, false},
        {pure(kC1), 300.0, false},
        // A single component below its critical temperature: its trial
        // phases have its own composition, so its vapour pressure is not
        // found.
        {pure(kC3), 280.0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fluid.name);
        load(row.fluid);
        const Flash f = flash(kFlashTb, 7.0, row.T_K);
        EXPECT_EQ(f.ier, kEntryFailed);
        EXPECT_EQ(message_file(), "-1\n" + std::string(kMsgSaturationPressure) + "\n");
        EXPECT_EQ(f.P, 7.0);
        EXPECT_EQ(f.nph, 0);
        EXPECT_EQ(state().fluid.NC, nc_);
        const MpSatOutcome& o = state().mp.sat_last;
        EXPECT_EQ(o.ifail, 1);
        if (row.unstable) {
            EXPECT_GT(o.P_last, kSatPmax);
            EXPECT_FALSE(o.have_upper);
        } else {
            EXPECT_LT(o.P_last, kSatPmin);
            EXPECT_FALSE(o.have_lower);
        }
        EXPECT_LT(o.evaluations, kSatEvaluations);
        // The fluid stays usable.
        EXPECT_EQ(flash(kFlashPT, 50.0, row.T_K).ier, 0);
    }
}

// The example plant's fluid with 0.5 per cent water at 375 K: the distance
// of the vapour-like trial stays near -1e-7 over tens of atm below the
// saturation pressure, so the regula falsi makes moves below 1e-4 about 5 per
// cent below it. Such a move is confirmed before the search ends, and the
// pressure returned is where the independent stability search finds the
// feed unstable 0.1 per cent below and stable 0.1 per cent above.
TEST_F(MpSaturation, SmallMovesFarFromTheSaturationPressureDoNotEndTheSearch) {
    load(plant_fluid(0.005));
    const double T = 375.0;
    const Flash f = flash(kFlashTb, 7.0, T);
    ASSERT_EQ(f.ier, 0) << message_file();
    EXPECT_GT(state().mp.sat_last.confirmations, 0);
    const std::vector<double> z = normalised_feed(fluid_.z);
    for (const auto& [factor, unstable] : {std::pair{0.999, true}, std::pair{1.001, false}}) {
        SCOPED_TRACE(factor);
        const double P = factor * f.P;
        auto d = package_lnphi(z, T, P);
        for (int i = 0; i < nc_; ++i) d[i] += std::log(z[i]);
        const auto search =
            stability_search(stability_trials(fluid_.comps, z, T, P), z, d,
                             [&](const std::vector<double>& w) { return package_lnphi(w, T, P); });
        if (unstable) {
            EXPECT_LT(search.tm, -1e-6);
        } else {
            EXPECT_GT(search.tm, -1e-9);
        }
    }
}

// Nitrogen/n-hexadecane at 150 K: both trials of the search run into the
// feed above 1800 atm, where the feed still splits (the independent search
// finds a nitrogen-rich phase, and the multiphase flash finds it too). The
// pressure the search ends at is not returned as a saturation pressure.
TEST_F(MpSaturation, AStableEndTheFlashContradictsIsNoSaturationPressure) {
    load({"nitrogen/n-hexadecane", {kN2, kC16}, {0.5, 0.5}});
    const double T = 150.0;
    const Flash f = flash(kFlashTb, 7.0, T);
    EXPECT_EQ(f.ier, kEntryFailed);
    EXPECT_EQ(f.P, 7.0);
    EXPECT_EQ(f.nph, 0);
    EXPECT_EQ(message_file(), "-1\n" + std::string(kMsgSaturationPressure) + "\n");
    const MpSatOutcome& o = state().mp.sat_last;
    ASSERT_TRUE(o.have_upper);
    EXPECT_TRUE(o.unconfirmed);
    const std::vector<double> z = {0.5, 0.5};
    auto d = package_lnphi(z, T, o.upper);
    for (int i = 0; i < 2; ++i) d[i] += std::log(z[i]);
    const auto search =
        stability_search(stability_trials(fluid_.comps, z, T, o.upper), z, d,
                         [&](const std::vector<double>& w) { return package_lnphi(w, T, o.upper); });
    EXPECT_LT(search.tm, -1e-3);
}

// An equation of state that gives NaN makes the search fail; no pressure
// and no phase come back.
TEST_F(MpSaturation, NotFiniteFugacitiesGiveNoPressure) {
    load(black_oil());
    state().eos.a0[3] = std::nan("");
    const Flash f = flash(kFlashTb, 7.0, 350.0);
    EXPECT_EQ(f.ier, kEntryFailed);
    EXPECT_EQ(f.P, 7.0);
    EXPECT_EQ(f.nph, 0);
}

// The search evaluates the state and its trial phases directly: a feed
// without aqueous components starts from an aqueous phase of 1e-30 shares
// and comes back as one phase with the feed in slot 1 above its bubble
// point; below it a new phase forms.
TEST_F(MpSaturation, PhaseStateOfAFeedWithoutWater) {
    load(black_oil());
    std::vector<double> zn(normalised_feed(fluid_.z));
    std::array<double, 2> beta{};
    std::array<double, kMpLd * 3> X{};
    std::vector<double> W(nc_, -1.0);
    int nph = -1, ier = -1, istab = -1;
    double tm = 0.0;
    SATSTATE(nc_, 350.0, 120.0, zn, beta, X, 0, nph, ier, istab, tm, W);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(nph, 0);
    EXPECT_EQ(istab, 0);
    EXPECT_GT(tm, 0.0);
    EXPECT_EQ(beta[0], 1.0);
    for (int i = 0; i < nc_; ++i) EXPECT_DOUBLE_EQ(X[i], zn[i]);
    double wsum = 0.0;
    for (double w : W) wsum += w;
    EXPECT_NEAR(wsum, 1.0, 1e-12);
    SATSTATE(nc_, 350.0, 60.0, zn, beta, X, 0, nph, ier, istab, tm, W);
    EXPECT_EQ(ier, 0);
    EXPECT_GT(istab, 0);
    EXPECT_LE(tm, 0.0);
}

} // namespace
} // namespace orv::pvt
