// The two-phase flashes below their entries run on the context they are
// handed: a context put together by hand, with the package state emptied or
// holding another fluid, gives what the entries give on the package state.
// A stage that still reads the package state fails here, by an evaluation
// of an equation of state that is not set up or by different numbers.
#include "eos_test_fluids.hpp"
#include "pvt/flash_context.hpp"
#include "pvt/hs_flash.hpp"
#include "pvt/phase_props.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"
#include "pvt/tp_flash_stages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

// A fluid, its equation of state and the flash records, owned by the test.
struct OwnedContext {
    LoadedFluid fluid;
    EosState eos;
    TpFlashState tp;
    HsFlashState hs;

    FlashContext context() { return {1e-12, 100, 0, 1, fluid, eos, tp, hs}; }
};

// The fluid set up in the package state (SRK), then copied out.
std::unique_ptr<OwnedContext> owned_copy(const Fluid& f) {
    state().reset();
    if (setup(f.comps) != 0) return nullptr;
    auto owned = std::make_unique<OwnedContext>();
    owned->fluid = state().fluid;
    owned->eos = state().eos;
    return owned;
}

std::size_t position_of(const Fluid& f, int code) {
    for (std::size_t i = 0; i < f.comps.size(); ++i) {
        if (f.comps[i].code == code) return i;
    }
    return f.comps.size();
}

// The plant fluid with 30 % water at 5 bar and 360 K: a vapour with free
// water. The trial phases from the K-value estimate are drawn to the heavy
// hydrocarbon fraction and never reach the water-rich stationary point; the
// aqueous trial of the stability stage does. The stage runs alone, from the
// feed stage, on a context built here while the package state holds nothing.
TEST(FlashContext, StabilityStageAloneFindsTheFreeWaterOfAWaterRichFeed) {
    const Fluid f = plant_fluid(0.30);
    auto owned = owned_copy(f);
    ASSERT_TRUE(owned);
    state().reset();
    ASSERT_EQ(state().eos.NC, 0);

    const FlashContext ctx = owned->context();
    const int nc = static_cast<int>(f.comps.size());
    std::vector<double> z = f.z;
    EosVector x{}, y{}, lnK{};
    double beta = 0.0, ZF = 0.0, ZL = 0.0, ZV = 0.0;
    tpstage::TpRun run(ctx, nc, 360.0, 5.0 * kBar, z, x, y, lnK, beta, ZF, ZL, ZV, false);
    int option = 0;
    tpstage::stage_start(run, option);
    // The first substitution passes leave one phase: the stability stage decides.
    ASSERT_EQ(tpstage::stage_first_passes(run, option), tpstage::TpNext::kStability);
    EXPECT_EQ(tpstage::stage_stability(run), tpstage::TpNext::kUnstable);

    // The estimate's trials found the feed stable; the aqueous one did not,
    // far below the threshold, with a trial phase that is nearly all water.
    const TpFlashOutcome& out = owned->tp.last;
    EXPECT_EQ(out.stability_tests, 3);
    EXPECT_GT(out.tpd_vapour, kStabilityTmUnstable);
    EXPECT_LT(out.tpd_aqueous, -0.5);
    EXPECT_EQ(out.tpd_liquid, out.tpd_aqueous);
    double sum = 0.0;
    for (int i = 0; i < nc; ++i) sum += x[static_cast<std::size_t>(i)];
    EXPECT_GT(x[position_of(f, 201)] / sum, 0.99);
    // Nothing was written to the package state.
    EXPECT_EQ(state().tp_flash.last.stability_tests, 0);
}

// The PT and the PH flash through a context of the plant fluid, with the
// package state holding the natural gas, give bit for bit what the entries
// give with the plant fluid loaded.
TEST(FlashContext, FlashesOnAContextMatchTheEntriesWhateverThePackageStateHolds) {
    const Fluid f = plant_fluid(0.05);
    const int nc = static_cast<int>(f.comps.size());
    struct Result {
        std::vector<double> x, y;
        double T = 0.0, beta = 0.0, ZL = 0.0, ZV = 0.0;
        int nphase = 0, ier = -1;
    };
    auto pt = [&](const FlashContext* ctx, double T, double P) {
        Result r;
        std::vector<double> z = f.z;
        r.x.assign(f.z.size(), 0.0);
        r.y.assign(f.z.size(), 0.0);
        int option = 0;
        if (ctx != nullptr) {
            TPFLASH2(*ctx, nc, P, T, z, option, r.x, r.y, r.ZL, r.ZV, r.beta, r.nphase, r.ier);
        } else {
            TPFLASH2(nc, P, T, z, option, r.x, r.y, r.ZL, r.ZV, r.beta, r.nphase, r.ier);
        }
        return r;
    };
    auto ph = [&](const FlashContext* ctx, double H, double P) {
        Result r;
        std::vector<double> z = f.z;
        r.x.assign(f.z.size(), 0.0);
        r.y.assign(f.z.size(), 0.0);
        r.T = std::numeric_limits<double>::quiet_NaN();
        if (ctx != nullptr) {
            HSFLASH2(*ctx, 2, nc, z, r.x, r.y, r.T, P, H, 0.0, r.ZL, r.ZV, r.beta, r.nphase,
                     r.ier);
        } else {
            HSFLASH2(2, nc, z, r.x, r.y, r.T, P, H, 0.0, r.ZL, r.ZV, r.beta, r.nphase, r.ier);
        }
        return r;
    };
    auto same = [](const Result& a, const Result& b) {
        EXPECT_EQ(a.nphase, b.nphase);
        EXPECT_EQ(a.ier, b.ier);
        EXPECT_EQ(a.T, b.T);
        EXPECT_EQ(a.beta, b.beta);
        EXPECT_EQ(a.ZL, b.ZL);
        EXPECT_EQ(a.ZV, b.ZV);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
    };

    auto owned = owned_copy(f);
    ASSERT_TRUE(owned);
    set_flash_control(1e-12, 100);
    const double states[][2] = {{300.0, 50.0 * kBar}, {360.0, 5.0 * kBar}, {250.0, 100.0 * kBar}};
    std::vector<Result> pt_ref, ph_ref;
    std::vector<double> enthalpy;
    for (const auto& s : states) {
        pt_ref.push_back(pt(nullptr, s[0], s[1]));
        const Result& r = pt_ref.back();
        // The PH specification: the enthalpy of the PT result.
        auto h = [&](const std::vector<double>& phase) {
            double H = 0.0, S = 0.0, Cp = 0.0;
            int ier = 0;
            CALORIC(nc, s[1], s[0], phase, 'H', H, S, Cp, ier);
            return H;
        };
        enthalpy.push_back(r.nphase == 1 ? h(r.x) : (1.0 - r.beta) * h(r.x) + r.beta * h(r.y));
        ph_ref.push_back(ph(nullptr, enthalpy.back(), s[1]));
        EXPECT_EQ(ph_ref.back().ier, 0);
    }

    state().reset();
    ASSERT_EQ(setup(natural_gas().comps), 0);
    set_flash_control(1e-3, 2);
    const FlashContext ctx = owned->context();
    for (std::size_t k = 0; k < std::size(states); ++k) {
        SCOPED_TRACE(k);
        same(pt(&ctx, states[k][0], states[k][1]), pt_ref[k]);
        same(ph(&ctx, enthalpy[k], states[k][1]), ph_ref[k]);
    }
    EXPECT_EQ(state().tp_flash.last.end, TpFlashEnd::kNone);
    EXPECT_EQ(state().hs_flash.last.status, HsFlashStatus::kNone);
}

} // namespace
} // namespace orv::pvt
