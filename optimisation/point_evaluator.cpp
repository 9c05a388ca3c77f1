/*
 * Holds the out-of-line parts of the evaluator interface: the refusal used when kind 4 has no
 * fitted model, the default analytic derivatives (which refuse in the same way), the
 * quarter-tolerance accuracy test, and the stop message of an evaluation in progress.
 */
#include "optimisation/point_evaluator.hpp"

#include "optimisation/user_units.hpp"

#include <algorithm>
#include <iostream>

namespace orv::optimisation {

int RefuseReducedModel() {
    std::cout << "\n\n An evaluation of the reduced quadratic model (evaluation kind 4) has no fitted model: "
                 "the evaluation stops.\n";
    return kReducedModelMissing;
}

int PointEvaluator::Derivatives(std::span<const double>, const OptimisationProblem&, std::span<double>,
                                std::span<double>) {
    return RefuseReducedModel();
}

bool RunsShowAQuarterOf(const PointEvaluator& evaluator, int kind, double relative_tolerance) {
    // Accuracy 0 asks for the accuracy of a standalone evaluation; a tolerance of 1e-8 needs
    // 2.5e-9 or better.
    return evaluator.RelativeAccuracy(kind, 0.0) <= 0.25 * relative_tolerance;
}

std::string EvaluationInProgress::Said(const OptimisationProblem& problem) const {
    if (about_.empty()) return what_;
    const std::string about = PointInUserUnits(problem, about_);
    // The short form is used when the failed point's size differs from the centre's (including
    // when no failure was recorded) or when it equals the centre.
    if (ran_.size() != about_.size() || std::equal(ran_.begin(), ran_.end(), about_.begin()))
        return what_ + " at " + about;
    return what_ + " at " + PointInUserUnits(problem, ran_) + ", taken about " + about;
}

} // namespace orv::optimisation
