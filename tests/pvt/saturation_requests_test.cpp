// Saturation requests through the flash driver, one after another on a
// loaded feed: each is answered from its feed and its given values as it
// is in a fresh process, and near a critical point the point returned is
// the saturation point, never a solution the phases all but share.
#include "package_interface_fixture.hpp"

#include "pvt/saturation.hpp"

#include <gtest/gtest.h>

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

} // namespace
} // namespace orv::pvt
