// Saturation requests, one after another on a loaded feed: each is
// answered from its feed and its given values as it is in a fresh process;
// near a critical point the point returned is the saturation point, never
// a solution beside it that the phases all but share, and is flagged where
// the rounding of the equation of state cannot tell the two apart.
#include "package_interface_fixture.hpp"

#include "eos_test_fluids.hpp"
#include "saturation_reference.hpp"
#include "pvt/saturation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orv::pvt {
namespace {

using namespace interfacetest;

// A nitrogen-rich lean gas with the database's component properties; its
// cricondenbar is near 115.4 atm and its critical point near 182 K.
const std::vector<Comp> kNitrogenRichGas = {
    {202, 0.28, 0, 0, 0, 0, 0, 0},  {203, 0.01, 0, 0, 0, 0, 0, 0},
    {101, 0.65, 0, 0, 0, 0, 0, 0},  {102, 0.04, 0, 0, 0, 0, 0, 0},
    {103, 0.012, 0, 0, 0, 0, 0, 0}, {105, 0.005, 0, 0, 0, 0, 0, 0},
    {108, 0.003, 0, 0, 0, 0, 0, 0}};

using SaturationRequests = PackageInterface;

// The gas's envelope passes a local pressure maximum (64 atm) near its
// critical point after its cricondenbar: a refused bubble-temperature
// request traces it, and the dew request at 114.272 atm that follows must
// still be answered (0.99 of the cricondenbar), at the temperature a fresh
// load gives, with the two phases' fugacities equal there.
TEST_F(SaturationRequests, ARefusedBubbleRequestLeavesTheNextDewRequestAsInAFreshProcess) {
    ASSERT_EQ(weave("N2GAS.CHR", kNitrogenRichGas, 0), 0);
    constexpr double kDewP = 114.272;
    for (const double bubble_P : {78.626, 113.118}) {
        SCOPED_TRACE(bubble_P);
        ASSERT_EQ(load("N2GAS.CHR"), 0);
        const Flash fresh = flash(kFlashPb, kDewP, 1.0);
        ASSERT_EQ(fresh.ier, 0);
        EXPECT_NEAR(fresh.T, 238.309, 0.01);
        EXPECT_LT(fugacity_mismatch(fresh, nc_), 1e-8);

        ASSERT_EQ(load("N2GAS.CHR"), 0);
        EXPECT_EQ(flash(kFlashPb, bubble_P, 0.0).ier, kEntryFailed);
        const Flash later = flash(kFlashPb, kDewP, 1.0);
        ASSERT_EQ(later.ier, 0) << message_file();
        EXPECT_EQ(later.T, fresh.T);
        EXPECT_LT(fugacity_mismatch(later, nc_), 1e-8);
    }
}

// CO2/C1/C3 (0.7/0.2/0.1) a few hundredths of a kelvin below its critical
// temperature: beside the bubble point (ln K of C1 3.6e-3 at 291.3214 K)
// lie solutions all but trivial (ln K near 1e-4) whose residual is below
// any tolerance, onto which Newton's method from the envelope's crossing
// drifts. Each bubble pressure is the one of the independent reference
// (stability scan and Newton's method on the textbook SRK), found with
// IER 0, its incipient vapour the reference's.
TEST(SaturationNearCritical, TheBubblePointIsPolishedToThePointNotBesideIt) {
    using namespace eostest;
    const Fluid f{"CO2/C1/C3", {kCO2, eostest::kC1, eostest::kC3}, {0.7, 0.2, 0.1}};
    state().reset();
    ASSERT_EQ(setup(f.comps), 0);
    set_flash_control();
    const SaturationReference ref(f.comps, f.z);
    const int nc = static_cast<int>(f.z.size());
    for (const double T : {291.3214, 291.345}) {
        SCOPED_TRACE(T);
        const std::vector<SatRefPoint> points = ref.points(true, T, 76.0, 77.5, 0.05);
        ASSERT_EQ(points.size(), 1u);
        const SatRefPoint& want = points[0];
        ASSERT_TRUE(want.bubble && want.solved);
        std::vector<double> x(f.z.size()), y(f.z.size());
        double P = 1.0, t = T;
        int found = 0, ier = -99;
        state().saturation.curve.invalidate();
        SATPNT(f.z, P, t, nc, 0.0, kSatTemperatureGiven, x, y, found, ier);
        ASSERT_EQ(found, 1);
        EXPECT_EQ(ier, 0);
        EXPECT_NEAR(P, want.value, 1e-8 * want.value);
        EXPECT_LT(ref.residual(y, T, P), 1e-8);
        for (int i = 0; i < nc; ++i) EXPECT_NEAR(std::log(y[i] / want.w[i]), 0.0, 1e-5) << i;
    }
    state().reset();
}

// The same with the database's properties, through the flash driver: the
// bubble pressure at 291.3214 K (76.77056 atm by an independent search on
// properties a few digits apart) with IER 0, equal fugacities and an
// incipient vapour that is not all but the feed (the point beside it,
// 76.763 atm, has ln K near 1e-4).
TEST_F(SaturationRequests, ANearCriticalBubblePressureIsThePoint) {
    ASSERT_EQ(weave("CO2C1C3.CHR",
                    {{203, 0.7, 0, 0, 0, 0, 0, 0}, {101, 0.2, 0, 0, 0, 0, 0, 0},
                     {103, 0.1, 0, 0, 0, 0, 0, 0}},
                    0),
              0);
    ASSERT_EQ(load("CO2C1C3.CHR"), 0);
    const Flash f = flash(kFlashTb, 1.0, 291.3214);
    ASSERT_EQ(f.ier, 0) << message_file();
    EXPECT_NEAR(f.POUT, 76.77056, 1e-4);
    EXPECT_LT(fugacity_mismatch(f, nc_), 1e-8);
    double lnK = 0.0;
    for (int i = 0; i < nc_; ++i) lnK = std::max(lnK, std::abs(std::log(f.x(1)[i] / f.x(0)[i])));
    EXPECT_GT(lnK, 1e-3);
}

// H2S/C1/C3 (0.46/0.44/0.10) at 307.42 K, hundredths of a kelvin from its
// critical point: the bubble point's ln K (about 1e-4) is where the
// equation of state's rounding no longer tells it from the solutions
// beside it. The point is returned with its fugacities equal to the
// independent reference's, but flagged: SATPNT's IER kSatUnresolved, the
// flash driver's kFlashNotConverged with its message.
TEST_F(SaturationRequests, ABubblePointTooNearTheCriticalPointIsFlagged) {
    using namespace eostest;
    const Fluid f{"H2S/C1/C3", {kH2S, eostest::kC1, eostest::kC3}, {0.46, 0.44, 0.10}};
    ASSERT_EQ(setup(f.comps), 0);
    set_flash_control();
    const SaturationReference ref(f.comps, f.z);
    constexpr double kT = 307.42;
    std::vector<double> x(f.z.size()), y(f.z.size());
    double P = 1.0, T = kT;
    int found = 0, ier = -99;
    SATPNT(ref.z(), P, T, static_cast<int>(f.z.size()), 0.0, kSatTemperatureGiven, x, y, found,
           ier);
    ASSERT_EQ(found, 1);
    EXPECT_EQ(ier, kSatUnresolved);
    EXPECT_NEAR(P, 108.3424, 1e-3);
    EXPECT_LT(ref.residual(y, T, P), 1e-8);

    const Flash d = flash(kFlashTb, 1.0, kT, 250.0, ref.z());
    EXPECT_EQ(d.ier, kFlashNotConverged);
    EXPECT_EQ(d.POUT, P);
    EXPECT_NE(message_file().find(kMsgSaturationUnresolved), std::string::npos);
}

} // namespace
} // namespace orv::pvt
