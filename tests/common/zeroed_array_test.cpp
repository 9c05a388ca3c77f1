#include "common/zeroed_array.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <utility>

namespace {

bool AllZero(const orv::ZeroedArray<double>& a) {
    return std::all_of(a.begin(), a.end(), [](double v) { return v == 0.0; });
}

// Clear() zeroes only what the writable accesses reached: each way of writing
// must reach as far as it wrote, the last value included.
TEST(ZeroedArray, ClearZeroesEverythingEachWriteReached) {
    constexpr std::size_t kSize = 100000;  // beyond the C library's fresh-memory threshold
    orv::ZeroedArray<double> a(kSize);
    ASSERT_EQ(a.size(), kSize);
    EXPECT_TRUE(AllZero(a));

    a[7] = 1.0;
    a[kSize - 1] = 2.0;
    a.Clear();
    EXPECT_TRUE(AllZero(a));

    std::span<double> part = a.Part(kSize - 27, 27);
    std::fill(part.begin(), part.end(), 3.0);
    a.Clear();
    EXPECT_TRUE(AllZero(a));

    std::span<double> whole(a);
    whole.back() = 4.0;
    a.Clear();
    EXPECT_TRUE(AllZero(a));

    a.fill(5.0);
    EXPECT_EQ(a[kSize - 1], 5.0);
    a.fill(0.0);
    EXPECT_TRUE(AllZero(a));
}

TEST(ZeroedArray, CopiesAndMovesKeepTheValues) {
    orv::ZeroedArray<double> a(1000);
    a[999] = 9.0;
    orv::ZeroedArray<double> copy(a);
    EXPECT_EQ(copy[999], 9.0);
    copy.Clear();  // the copy knows how far its values reach
    EXPECT_TRUE(AllZero(copy));
    EXPECT_EQ(a[999], 9.0);

    orv::ZeroedArray<double> moved(std::move(a));
    EXPECT_EQ(moved[999], 9.0);
    orv::ZeroedArray<double> assigned(10);
    assigned = moved;
    EXPECT_EQ(assigned.size(), 1000u);
    EXPECT_EQ(assigned[999], 9.0);
}

} // namespace
