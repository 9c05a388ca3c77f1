// What evaluates the objective and the constraints at a point in solver
// units into the problem's f and g: the flowsheet (flowsheet_evaluator.hpp,
// a run in the evaluation kind's pass mode), the reduced quadratic model
// (reduced_model.hpp) or a local model over either (local_model.hpp). Each
// says how accurate its values are (RelativeAccuracy), which the difference
// quotients (derivatives.hpp) count in their errors.
#pragma once

#include "common/status_codes.hpp"
#include "optimisation/problem.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orv::optimisation {

// Evaluation kind 4: the reduced quadratic model in place of the flowsheet.
inline constexpr int kReducedModelKind = 4;
inline constexpr int kReducedModelMissing = status::kReducedModelMissing;  // evaluation kind 4 without a model

// The relative accuracy of values computed in double precision by
// arithmetic alone (the reduced model, a scripted function).
inline constexpr double kArithmeticAccuracy = 1e-13;
// The relative accuracy of a flowsheet run whose loop has converged beyond
// it: the flashes' own tolerances leave the values rough at about this
// size (the example plant's objective moves by 2e-10 of itself between
// points 1e-7 apart, whatever the loop's tolerance).
inline constexpr double kFlowsheetAccuracy = 1e-10;
// A loop's error over the last relative change it stopped at: that change
// times r / (1 - r) for a contraction rate r, ten for loops that settle by
// a tenth a pass (the example plant's objective lies 3e-10 of itself from
// its converged value at a tolerance of 1e-10, 6e-10 between two runs at
// one point from different starts).
inline constexpr double kLoopErrorFactor = 10.0;
// The tightest relative change a difference run's loop aims at: its error
// there is a tenth of the flashes' roughness, below which a finer aim only
// costs passes.
inline constexpr double kTightestLoopAim = kFlowsheetAccuracy / kLoopErrorFactor / 10.0;

// Prints why, returns kReducedModelMissing: an evaluation of kind 4 that
// reached an evaluator without the reduced model.
int RefuseReducedModel();

// One evaluation of the objective and the constraints at a point in solver
// units, into the problem's f and g.
class PointEvaluator {
public:
    virtual ~PointEvaluator() = default;
    // Returns 0, or the negative status of a failed evaluation.
    virtual int Evaluate(int kind, std::span<const double> x, OptimisationProblem& problem) = 0;
    // Difference runs of this variable follow (-1: runs at the point
    // itself), each moving that variable alone from the point last
    // evaluated, whose values need this relative accuracy; 0 ends them. A
    // model with a recycle loop aims it at what that accuracy asks (looser
    // than its tolerance only where the accuracy asks less, as the first
    // look of a first-order test may), may start each run at the variable's
    // section and the loop from the tear stream's state the last runs
    // foretell.
    virtual void SetDifferenceRuns(double /*accuracy*/, int /*variable*/) {}
    // The relative accuracy an evaluation of `kind` gives where it is asked
    // for `accuracy` (0: an evaluation of its own).
    virtual double RelativeAccuracy(int /*kind*/, double /*accuracy*/) const { return kArithmeticAccuracy; }
    // The place of the first part of the model variable i acts on, in the
    // order the model calculates its parts (0 where it has none): the
    // quotients of later variables are taken first, so that each starts
    // from the point's own state of every part before it.
    virtual int PartActedOn(const OptimisationProblem&, int /*variable*/) const { return 0; }
    // A new local model at x (the response surfaces refitted there);
    // returns 0 or a negative status. Nothing where the evaluator has none.
    virtual int NewLocalModel(std::span<const double>, OptimisationProblem&) { return 0; }
    // Whether the model converges a recycle loop whose tolerance
    // (SetModelIteration) sets the runs' accuracy.
    virtual bool HasLoop() const { return false; }
    // Whether evaluations of kind 1 (rigorous) are at hand.
    virtual bool HasRigorous() const { return true; }
    // Analytic derivatives at x, where the evaluator has them: df per
    // variable, dg constraint by constraint (j * n + i), solver units.
    // Returns 0 or a negative status.
    virtual bool HasDerivatives() const { return false; }
    virtual int Derivatives(std::span<const double> x, const OptimisationProblem& problem, std::span<double> df,
                            std::span<double> dg);
    // The problem's x := x and the variables into the model, without a run:
    // where the evaluations leave the model elsewhere (kind 4).
    virtual void Apply(std::span<const double>, OptimisationProblem&) {}
};

// Whether runs of `kind` are accurate enough to show a quarter of the
// run's relative tolerance of the objective: where they are not, a move
// simulated from a point cannot decide what its derivatives left undecided.
bool RunsShowAQuarterOf(const PointEvaluator& evaluator, int kind, double relative_tolerance);

// What a driver's evaluation in progress is, for the message of a run it
// stops: a text ("a trial step of the minimiser"), or a text and the point
// its runs are taken about (the difference points of derivatives, the runs
// of a first-order test), which the message quotes with the point the
// failed run ran at: "a difference point of the minimiser's derivatives at
// Chiller -3.75 C, JT-valve 71.85 bar, taken about Chiller -3.75 C,
// JT-valve 71.25 bar".
class EvaluationInProgress {
public:
    EvaluationInProgress& operator=(std::string what) {
        what_ = std::move(what);
        about_.clear();
        ran_.clear();
        return *this;
    }
    void About(std::string what, std::span<const double> x) {
        *this = std::move(what);
        about_.assign(x.begin(), x.end());
    }
    // The point of a run that failed.
    void Failed(std::span<const double> x) { ran_.assign(x.begin(), x.end()); }
    void clear() { *this = std::string(); }
    // The text of a stop (empty: none known).
    std::string Said(const OptimisationProblem& problem) const;

private:
    std::string what_;
    std::vector<double> about_;
    std::vector<double> ran_;
};

// Another evaluator, every call handed on, its evaluations counted: what a
// run's budget counts.
class CountingEvaluator final : public PointEvaluator {
public:
    explicit CountingEvaluator(PointEvaluator& inner) : inner_(inner) {}
    int Evaluate(int kind, std::span<const double> x, OptimisationProblem& problem) override {
        ++count_;
        return inner_.Evaluate(kind, x, problem);
    }
    void SetDifferenceRuns(double accuracy, int variable) override { inner_.SetDifferenceRuns(accuracy, variable); }
    double RelativeAccuracy(int kind, double accuracy) const override {
        return inner_.RelativeAccuracy(kind, accuracy);
    }
    bool HasLoop() const override { return inner_.HasLoop(); }
    int PartActedOn(const OptimisationProblem& problem, int variable) const override {
        return inner_.PartActedOn(problem, variable);
    }
    int NewLocalModel(std::span<const double> x, OptimisationProblem& problem) override {
        return inner_.NewLocalModel(x, problem);
    }
    bool HasRigorous() const override { return inner_.HasRigorous(); }
    bool HasDerivatives() const override { return inner_.HasDerivatives(); }
    int Derivatives(std::span<const double> x, const OptimisationProblem& problem, std::span<double> df,
                    std::span<double> dg) override {
        return inner_.Derivatives(x, problem, df, dg);
    }
    void Apply(std::span<const double> x, OptimisationProblem& problem) override { inner_.Apply(x, problem); }
    // Evaluations since construction.
    int Count() const { return count_; }

private:
    PointEvaluator& inner_;
    int count_ = 0;
};

} // namespace orv::optimisation
