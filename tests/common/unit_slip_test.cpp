#include "common/unit_slip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orv::units {
namespace {

// The first reading that lands in the range is named, with the value it
// gives; a value no reading brings into the range names none.
TEST(UnitSlip, TheReadingThatLandsInTheRangeIsNamed) {
    EXPECT_EQ(LikelySlip(3000, 1, 1000, kPressureReadings, "bar"), "given in kPa it would be 30 bar");
    EXPECT_EQ(LikelySlip(3e6, 1, 1000, kPressureReadings, "bar"), "given in Pa it would be 30 bar");
    EXPECT_EQ(LikelySlip(50, 1, 1000, kPressureReadings, "bar"), "");
    EXPECT_EQ(LikelySlip(std::numeric_limits<double>::infinity(), 1, 1000, kPressureReadings, "bar"), "");
    constexpr Reading kelvin[] = {{"in K", 1.0, -273.15}};
    EXPECT_EQ(LikelySlip(317, 0, 100, kelvin, "C"), "given in K it would be 43.85 C");
    constexpr Reading fraction[] = {{"as a fraction", 100.0, 0.0}};
    EXPECT_EQ(LikelySlip(0.97869, 90, 99.5, fraction, "per cent"), "given as a fraction it would be 97.869 per cent");
}

} // namespace
} // namespace orv::units
