#include "optimisation/point_evaluator.hpp"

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
    return evaluator.RelativeAccuracy(kind, 0.0) <= 0.25 * relative_tolerance;
}

} // namespace orv::optimisation
