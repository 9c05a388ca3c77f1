#include "methanol/conventions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace orv::methanol {
namespace {

TEST(MethanolConventions, SlotsCountFromOneAndIntegerSlotsTruncate) {
    std::array<double, kParamSlots> table{};
    slot(table, 1) = 2.0;
    slot(table, 21) = -3.9;
    slot(table, 200) = 7.99;
    EXPECT_EQ(table[0], 2.0);
    EXPECT_EQ(table[20], -3.9);
    EXPECT_EQ(int_slot(table, 21), -3);
    EXPECT_EQ(int_slot(table, 200), 7);
    EXPECT_THROW(slot(table, 0), FatalError);
    EXPECT_THROW(slot(table, 201), FatalError);
    std::array<double, 10> short_table{};
    EXPECT_THROW(slot(short_table, 11), FatalError);
    slot(table, 5) = std::numeric_limits<double>::quiet_NaN();
    slot(table, 6) = 3e9;
    EXPECT_THROW(int_slot(table, 5), FatalError);
    EXPECT_THROW(int_slot(table, 6), FatalError);
}

TEST(MethanolConventions, ColumnMajorViewWithALeadingDimension) {
    // A 25 x 11 stream table read as 12 rows: element (i, j) at i-1 + 25(j-1)
    // when the leading dimension is 25, at i-1 + 12(j-1) when it is 12.
    std::vector<double> table(25 * 11);
    for (std::size_t k = 0; k < table.size(); ++k) table[k] = static_cast<double>(k);
    const ColumnMajor<double> full(table, 25, 11);
    EXPECT_EQ(full.at1(1, 1), 0.0);
    EXPECT_EQ(full.at1(3, 2), 27.0);
    EXPECT_EQ(full.at1(25, 11), 274.0);
    const ColumnMajor<double> loop(table, 12, 11, 12);
    EXPECT_EQ(loop.at1(3, 2), 14.0);
    EXPECT_EQ(loop.at1(12, 11), 131.0);
    EXPECT_EQ(loop.column(2).size(), 12u);
    EXPECT_EQ(loop.column(2)[0], 12.0);
    EXPECT_THROW(full.at1(26, 1), FatalError);
    EXPECT_THROW(loop.at1(13, 1), FatalError);
    EXPECT_THROW(loop.at1(1, 12), FatalError);
    EXPECT_THROW(full.at1(0, 1), FatalError);
    std::vector<double> small(20);
    EXPECT_THROW(ColumnMajor<double>(small, 4, 7), FatalError);
}

} // namespace
} // namespace orv::methanol
