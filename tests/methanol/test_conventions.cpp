#include "methanol/conventions.hpp"
#include "methanol_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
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

using MessageCounting = test::MethanolTest;

// While counting, a message of a kind already written (the same text but for
// its numbers) is counted, not written; a message of several lines is one
// message, named by its first line that holds something.
TEST_F(MessageCounting, EachKindIsWrittenOnceAndCounted) {
    count_repeated_messages(true);
    write_message(" DELBRO: CONVERGENCE AFTER    12 CALLS");
    write_message(" DELBRO: CONVERGENCE AFTER     3 CALLS");
    write_message(" DELBRO: CONVERGENCE AFTER   107 CALLS");
    write_message(" Warning: extremum to the left of root (cubesolve)");
    write_message(" Warning: extremum to the right of root (cubesolve)");
    const std::vector<std::string> five = {" DELBRO: CONVERGENCE AFTER     8 CALLS", " X      0.1340E+04",
                                           " F     -0.7127E-11"};
    const std::vector<std::string> again = {" DELBRO: CONVERGENCE AFTER     9 CALLS", " X     -0.1341E+04",
                                            " F      0.7127E+11"};
    const std::vector<std::string> longer = {" DELBRO: CONVERGENCE AFTER     9 CALLS", " X      0.1E+04     0.2E-01",
                                             " F      0.1E-11     0.2E-11"};
    write_message_lines(five);
    write_message_lines(again);
    write_message_lines(longer);
    const std::vector<std::string> blank_first = {"", " Klarer ikke å løse ligningene"};
    write_message_lines(blank_first);
    write_message_lines(blank_first);
    // Signs, points and exponents belong to their numbers; a sign or a
    // letter E at the end of a line does not.
    write_message(" step -.25E-3 at 1e");
    write_message(" step +7 at 2e");
    write_message(" step -");
    EXPECT_EQ(take_lines(),
              (std::vector<std::string>{" DELBRO: CONVERGENCE AFTER    12 CALLS",
                                        " Warning: extremum to the left of root (cubesolve)",
                                        " Warning: extremum to the right of root (cubesolve)", five[0], five[1],
                                        five[2], longer[0], longer[1], longer[2], "", blank_first[1],
                                        " step -.25E-3 at 1e", " step -"}));
    const std::vector<RepeatedMessage> repeated = repeated_messages();
    ASSERT_EQ(repeated.size(), 4u);
    EXPECT_EQ(repeated[0].first, " DELBRO: CONVERGENCE AFTER    12 CALLS");
    EXPECT_EQ(repeated[0].count, 3);
    EXPECT_EQ(repeated[1].first, five[0]);
    EXPECT_EQ(repeated[1].count, 2);
    EXPECT_EQ(repeated[2].first, blank_first[1]);
    EXPECT_EQ(repeated[2].count, 2);
    EXPECT_EQ(repeated[3].first, " step -.25E-3 at 1e");
    EXPECT_EQ(repeated[3].count, 2);
    // Not counting: every message is written, and nothing is counted.
    count_repeated_messages(false);
    write_message(" DELBRO: CONVERGENCE AFTER    12 CALLS");
    write_message(" DELBRO: CONVERGENCE AFTER    12 CALLS");
    EXPECT_EQ(take_lines().size(), 2u);
    EXPECT_TRUE(repeated_messages().empty());
}

} // namespace
} // namespace orv::methanol
