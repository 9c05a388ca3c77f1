// The flowsheet as a point evaluator (point_evaluator.hpp). A difference
// run aims its recycle loop at the loop's tolerance times its step, so that
// the loop's error over the step stays below the tolerance's, and starts
// from the section its variable acts on.
#pragma once

#include "flowsheet/run_state.hpp"
#include "optimisation/point_evaluator.hpp"
#include "optimisation/problem.hpp"

#include <span>
#include <vector>

namespace orv::flowsheet {
class ProcessModel;
}

namespace orv::optimisation {

// The flowsheet: x into the problem, the variables into the model, a
// flowsheet run in the kind's pass mode (the whole flowsheet, or from the
// first section that holds a free variable: the recycle loop, or the
// section before it when one sits there), then the problem's evaluation. A
// failed run or a value that is not a number is the evaluation's status.
//
// Difference runs start at the first section their variable acts on (its
// unit's, or that of a unit locked to it), or earlier where an earlier
// difference run left a section away from the point: the sections before
// it hold the point's own state, bit for bit, so that a variable after the
// loop cannot move a value before it by the loop's noise.
class FlowsheetEvaluator final : public PointEvaluator {
public:
    enum class Sections { kAll, kFromFirstFreeSection };
    explicit FlowsheetEvaluator(flowsheet::ProcessModel& model, Sections sections = Sections::kAll)
        : model_(model), sections_(sections) {}
    // Kind 4 is not the flowsheet's: refused with kReducedModelMissing.
    int Evaluate(int kind, std::span<const double> x, OptimisationProblem& problem) override;
    void SetDifferenceRuns(double accuracy, int variable) override;
    // The loop's error at its tolerance (of the run settings; the response
    // surfaces' under kind 2) or at the aim an accuracy asks; never finer
    // than kFlowsheetAccuracy.
    double RelativeAccuracy(int kind, double accuracy) const override;
    bool HasLoop() const override;
    int PartActedOn(const OptimisationProblem& problem, int variable) const override {
        return static_cast<int>(FirstSectionOf(problem, variable));
    }
    // A rigorous run of every section at x, then a refit of the response
    // surfaces from the loop on, as the set-up of a LOCAL run makes them.
    int NewLocalModel(std::span<const double> x, OptimisationProblem& problem) override;
    void Apply(std::span<const double> x, OptimisationProblem& problem) override;

private:
    // Sections of the flowsheet, in calculation order.
    enum Section { kPre = 0, kLoop = 1, kPost = 2, kNone = 3 };
    Section SectionOf(int unit) const;
    // The first section variable i acts on: its unit's, or that of a unit
    // locked to its unit's group.
    Section FirstSectionOf(const OptimisationProblem& problem, int i) const;
    // The section a run of `kind` at x starts at; from_base: it is a
    // difference run from the point last run.
    Section StartOf(const OptimisationProblem& problem, std::span<const double> x, int kind, bool& from_base) const;
    // Whether x is the point of the last run of its own in this kind, bit
    // for bit.
    bool AtBase(std::span<const double> x, int kind) const;
    void Run(Section start, int kind, int& status);
    // The tear stream's pressure, temperature, enthalpy and flows; false
    // where the model has no loop test or the stream no state.
    bool TearState(std::vector<double>& state) const;
    // A loop run at x starts from the tear stream's state the last point of
    // its own and the changes shown per unit of each variable moved foretell
    // (a difference run without one from that point's state).
    void ForetellTear(std::span<const double> x, int kind, bool from_base);
    // After a run that ended well at x: the state of a point of its own, or
    // the change per unit of the variable a difference run moved.
    void LearnTear(std::span<const double> x, bool from_base);

    flowsheet::ProcessModel& model_;
    Sections sections_;
    double accuracy_ = 0.0;  // asked by the difference runs in progress, 0 none
    int variable_ = -1;
    // The point and kind of the last run that ended well, and the first
    // section whose state a difference run since has moved away from it.
    std::vector<double> base_;
    int base_kind_ = 0;
    Section moved_from_ = kNone;
    // The model's state after the run at base_: each difference run from
    // it, and a run at base_ again, start from it.
    flowsheet::RunState state_at_base_;
    // The model holds a difference run's state (the last run was one).
    bool left_by_difference_ = false;
    // The tear stream's state at base_, and per variable its change per
    // unit (empty: none shown) in the last difference runs of any kind.
    std::vector<double> tear_at_base_;
    std::vector<std::vector<double>> tear_slopes_;
};

} // namespace orv::optimisation
