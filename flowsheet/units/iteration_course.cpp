#include "flowsheet/units/iteration_course.hpp"

#include <algorithm>
#include <cmath>

#include "common/cformat.hpp"

namespace orv::flowsheet {

IterationWatch::IterationWatch(double tolerance, int first_verdict, int window, int budget)
    : tolerance_(tolerance),
      first_verdict_(std::max(first_verdict, 2 * window)),
      window_(std::max(window, 1)),
      budget_(std::max(budget, first_verdict)) {}

IterationCourse IterationWatch::Take(double change) {
    changes_.push_back(std::isnan(change) ? HUGE_VAL : std::fabs(change));
    if (changes_.back() <= tolerance_) return IterationCourse::kSettled;
    const int n = passes();
    if (n < first_verdict_) return IterationCourse::kGoing;
    const auto largest = [&](int from, int to) {
        return *std::max_element(changes_.begin() + from, changes_.begin() + to);
    };
    last_ = largest(n - window_, n);
    before_ = largest(n - 2 * window_, n - window_);
    if (!(last_ < kSwingShare * before_)) {
        return last_ > kGrowthShare * before_ ? IterationCourse::kGrowing : IterationCourse::kSwinging;
    }
    // Contracting: at this rate, the passes until the change reaches the
    // tolerance.
    rate_ = std::pow(last_ / before_, 1.0 / window_);
    needed_ = std::ceil(std::log(tolerance_ / changes_.back()) / std::log(rate_));
    return n + needed_ > budget_ ? IterationCourse::kTooSlow : IterationCourse::kGoing;
}

const char* to_string(IterationCourse course) {
    switch (course) {
    case IterationCourse::kGoing: return "going";
    case IterationCourse::kSettled: return "settled";
    case IterationCourse::kSwinging: return "swinging";
    case IterationCourse::kGrowing: return "growing";
    case IterationCourse::kTooSlow: return "contracting too slowly";
    }
    return "?";
}

std::string DescribeCourse(const IterationWatch& watch, IterationCourse course, const char* unit) {
    const int w = watch.window();
    switch (course) {
    case IterationCourse::kSwinging:
        return CFormat("its passes swing without settling: its largest change in its last %d passes, %.3g %s, "
                       "against %.3g %s in the %d before",
                       w, watch.last_window_change(), unit, watch.window_before_change(), unit, w);
    case IterationCourse::kGrowing:
        return CFormat("its passes move it further each time: its largest change in its last %d passes, %.3g %s, "
                       "against %.3g %s in the %d before",
                       w, watch.last_window_change(), unit, watch.window_before_change(), unit, w);
    case IterationCourse::kTooSlow:
        return CFormat("its passes contract too slowly to settle: by %.4g a pass it would need %.0f passes more, "
                       "beyond its %d",
                       watch.rate(), watch.passes_needed(), watch.budget());
    case IterationCourse::kGoing:
    case IterationCourse::kSettled:
        break;
    }
    return {};
}

} // namespace orv::flowsheet
