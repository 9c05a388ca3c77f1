// The course of an inner iteration (a machine's damped fixed-point loop),
// judged by what its steps do rather than by how many it made: one whose
// changes contract goes on until it settles; one whose changes swing or
// grow has no answer to settle on and is stopped as soon as that shows.
//
// The changes are judged window by window: the largest change of the last
// window against the largest of the window before. Below 1 the iteration
// contracts at that ratio's rate per pass, and the passes it still needs
// to settle are extrapolated from it; a contraction that would need more
// passes than the budget is too slow to settle.
#pragma once

#include <string>
#include <vector>

namespace orv::flowsheet {

enum class IterationCourse {
    kGoing,     // no verdict yet
    kSettled,   // its change fell to the tolerance
    kSwinging,  // its changes stay as large window after window
    kGrowing,   // its changes grow window after window
    kTooSlow,   // it contracts, but would not settle within the budget
};

class IterationWatch {
public:
    // A window's largest change above this share of the window before's is
    // growth, not a swing of the same size; at or above kSwingShare of it,
    // a swing: changes that do not shrink.
    static constexpr double kGrowthShare = 1.5;
    static constexpr double kSwingShare = 0.99;

    // Settled at a change at or below `tolerance`; no other verdict before
    // `first_verdict` passes (the iteration's own damping may change over
    // its first passes), windows of `window` passes, at most `budget`
    // passes in all.
    IterationWatch(double tolerance, int first_verdict, int window, int budget);

    // Takes the change of the pass just made (its size; no number counts as
    // growth) and returns the verdict after it.
    IterationCourse Take(double change);

    int passes() const { return static_cast<int>(changes_.size()); }
    int budget() const { return budget_; }
    int window() const { return window_; }
    // The largest change of the last window and of the window before it
    // (0 before there are two windows).
    double last_window_change() const { return last_; }
    double window_before_change() const { return before_; }
    // Contracting: its rate per pass and the passes it would still need.
    double rate() const { return rate_; }
    double passes_needed() const { return needed_; }

private:
    double tolerance_;
    int first_verdict_;
    int window_;
    int budget_;
    std::vector<double> changes_;
    double last_ = 0.0, before_ = 0.0, rate_ = 0.0, needed_ = 0.0;
};

// The course in words, for a finding that names why the iteration stopped:
// "its passes swing without settling: its largest change in its last 10
// passes, 52.3 K, is as large as in the 10 before (48.1 K)". `unit` names
// what the changes are in ("K").
const char* to_string(IterationCourse course);
std::string DescribeCourse(const IterationWatch& watch, IterationCourse course, const char* unit);

} // namespace orv::flowsheet
