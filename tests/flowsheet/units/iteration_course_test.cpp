// The verdict on an inner iteration from the sizes of its changes: one that
// contracts goes on past its first verdict until it settles; one that
// swings, grows or contracts too slowly to settle within its budget is
// stopped at the first verdict that shows it.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "flowsheet/units/iteration_course.hpp"

namespace orv::flowsheet::test {
namespace {

TEST(IterationWatch, JudgesAnIterationByWhatItsChangesDo) {
    constexpr double kTolerance = 1e-4;
    const struct {
        const char* what;
        std::function<double(int pass)> change;  // of pass 1, 2, ...
        IterationCourse course;
        int at;  // the pass it ends at
    } cases[] = {
        // 0.9 a pass from 10 K reaches 1e-4 K at pass 111 (10 x 0.9^110).
        {"contracts", [](int k) { return 10.0 * std::pow(0.9, k - 1); }, IterationCourse::kSettled, 111},
        {"settles early", [](int k) { return k < 3 ? 1.0 : 0.0; }, IterationCourse::kSettled, 3},
        // 45 to 100 K, pass by pass.
        {"swings", [](int k) { return k % 2 == 0 ? 45.0 : 100.0; }, IterationCourse::kSwinging, 50},
        {"grows", [](int k) { return std::pow(1.1, k); }, IterationCourse::kGrowing, 50},
        // 0.998 a pass from 10 K would need some 5700 passes.
        {"contracts too slowly", [](int k) { return 10.0 * std::pow(0.998, k - 1); }, IterationCourse::kTooSlow, 50},
        // Contracts past 50, then swings from pass 70 on: judged so once a
        // whole window before the last holds the swing.
        {"contracts, then swings",
         [](int k) { return k < 70 ? 10.0 * std::pow(0.95, k - 1) : (k % 2 == 0 ? 0.2 : 0.1); },
         IterationCourse::kSwinging, 89},
        {"no number", [](int k) { return k < 45 ? 1.0 : std::nan(""); }, IterationCourse::kGrowing, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IterationWatch watch(kTolerance, 50, 10, 1000);
        IterationCourse course = IterationCourse::kGoing;
        int k = 0;
        while (course == IterationCourse::kGoing && k < 2000) course = watch.Take(c.change(++k));
        EXPECT_EQ(course, c.course) << to_string(course);
        EXPECT_EQ(k, c.at);
        EXPECT_EQ(watch.passes(), k);
        const std::string said = DescribeCourse(watch, course, "K");
        EXPECT_EQ(said.empty(), course == IterationCourse::kSettled) << said;
    }
}

// The words name the windows' changes, or the rate and the passes it would
// still need.
TEST(IterationWatch, DescribesWhyItStopped) {
    IterationWatch swing(1e-4, 20, 10, 1000);
    for (int k = 1; k <= 20; ++k) swing.Take(k % 2 == 0 ? 45.0 : 100.0);
    EXPECT_EQ(DescribeCourse(swing, IterationCourse::kSwinging, "K"),
              "its passes swing without settling: its largest change in its last 10 passes, 100 K, against 100 K "
              "in the 10 before");
    IterationWatch slow(1e-4, 20, 10, 500);
    IterationCourse course = IterationCourse::kGoing;
    for (int k = 1; k <= 20; ++k) course = slow.Take(std::pow(0.99, k - 1));
    EXPECT_EQ(course, IterationCourse::kTooSlow);
    // log(1e-4 / 0.99^19) / log(0.99): 898 passes more.
    EXPECT_NEAR(slow.rate(), 0.99, 1e-12);
    EXPECT_EQ(slow.passes_needed(), 898.0);
    EXPECT_EQ(DescribeCourse(slow, course, "K"),
              "its passes contract too slowly to settle: by 0.99 a pass it would need 898 passes more, beyond its "
              "500");
}

} // namespace
} // namespace orv::flowsheet::test
