// Values and derivatives of the objective and the constraints at a point:
// the one place where the pass-wise driver, the whole-run driver, the local
// models, the first-order test and the sensitivities evaluate the plant and
// take its difference quotients, each quotient with the error it carries.
//
// Evaluators. A PointEvaluator evaluates the objective and every constraint
// at a point in solver units into the problem's f and g: the flowsheet
// (FlowsheetEvaluator, a run in the evaluation kind's pass mode), the
// reduced quadratic model (reduced_model.hpp) or a local model over either
// (local_model.hpp). Each says how accurate its values are
// (RelativeAccuracy).
//
// Error of a quotient (Gill, Murray and Wright, "Practical Optimization",
// 1981, section 8.6). A value carries the noise e of the runs that make it:
// their relative accuracy times the size of what is summed (the objective's
// terms, OptimisationProblem::objective_size; a constraint's value and
// bounds). A forward quotient over a step h is off by |f''| h / 2 + 2 e / h,
// a central one over +-h by |f'''| h^2 / 6 + e / h; f'' is the second
// difference the quotients give (kept per variable from one point to the
// next), and f''' is taken as f'' over one unit of the variable's scale (a
// solver unit is one typical value of its Free statement). The step is
// the variable's configured increment where that meets the accuracy the
// quotient needs (or no curvature is known yet), else the one that
// balances the two parts, 2 sqrt(e / |f''|) forward and (3 e / |f''|)^(1/3)
// central, within a tenth to ten times the increment. A difference run
// aims its recycle loop at the loop's tolerance times its step, so that
// the loop's error over the step stays below the tolerance's.
//
// Forward or central. The derivation mode says which quotient the
// minimiser takes (ONESIDE forward, TWOSIDE and POLYNOMIAL central); a
// forward quotient that is not accurate enough for its purpose takes the
// other side as well. What is accurate enough: for the minimiser a tenth of
// the slope, for the first-order test a quarter, for the sensitivities a
// thousandth; and in every case a tenth of the slope sqrt(2 |f''| T) whose
// gain along the variable's curvature is the run's tolerance T = tolerance
// x (1 + |f|). Where the curvature is not known, a forward
// quotient serves the minimiser, the test and the sensitivities take both
// sides. At a bound the quotient is one-sided, towards the inside; where
// it needs the accuracy of a central one it takes a third point at twice
// the step.
//
// Checked quotients. The third derivative assumed above can be far too
// small: a slope that changes within a step (a phase that appears or goes a
// kelvin away, where the step of a temperature whose typical value is
// 283 K is 2.8 K) leaves a central quotient of the wrong size or sign. The
// sensitivities, the first-order test before it passes a point (the
// variables inside their bounds) and its closer look check each quotient
// against the same over half the step (Richardson), halving again until two
// agree within the accuracy asked or the runs' noise over the step exceeds
// it; the quotient's error is then a third of that change plus its noise
// (at least what the model above gives), and the third derivative it shows
// chooses the variable's later steps.
#pragma once

#include "common/status_codes.hpp"
#include "optimisation/optimality.hpp"
#include "optimisation/problem.hpp"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace orv::flowsheet {
class ProcessModel;
}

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
    // The tear stream's state at base_, and per variable its change per
    // unit (empty: none shown) in the last difference runs of any kind.
    std::vector<double> tear_at_base_;
    std::vector<std::vector<double>> tear_slopes_;
};

// The two points of a quotient at x with increment h, minus <= x <= plus,
// minus < plus. Central: x -+ h, each cut at its bound, and at x itself
// where the bound is within 1 % of h; forward: x and x + h, or x - h and x
// where x + h passes the upper bound. A point outside its bounds, or bounds
// that leave no room, keeps the plain points.
struct DifferencePoints {
    double minus = 0.0;
    double plus = 0.0;
};
DifferencePoints PointsInsideBounds(double x, double h, double lower, double upper, bool central);

// The second derivative at x0 of the parabola through the three points;
// NaN unless the three points differ.
double SecondDifference(double fm, double f0, double fp, double xm, double x0, double xp);
// The first derivative at x0 of the parabola through the three points
// (which need not lie on both sides of x0); NaN unless they differ.
double ParabolaDerivative(double fa, double f0, double fb, double xa, double x0, double xb);

// One evaluation at x: the objective and every constraint's value (g
// holds m); 0 or the negative status of a failed evaluation. `variable` is
// the variable a difference run moves, -1 for a point of its own.
using Evaluation = std::function<int(int variable, std::span<const double> x, double& f, std::span<double> g)>;
// The evaluation of `kind` through the evaluator into the problem.
Evaluation EvaluationOf(PointEvaluator& evaluator, int kind, OptimisationProblem& problem);

// point := x with the values there; 0 or the negative status.
int ValuesAt(const Evaluation& evaluate, int m, std::span<const double> x, FirstOrderPoint& point);

// What a set of derivatives is for, which sets how accurate it must be.
enum class DerivativePurpose {
    kMinimiser,    // a step of the minimiser
    kVerdict,      // the first-order test at a final point: its first look
    kConfirmingVerdict,  // the same before a pass, each quotient inside its bounds checked
    kCloserVerdict,  // the same where that could not decide: ten times as accurate, checked
    kSensitivity,  // the sensitivity table
};

// The difference quotients of one run: its derivation mode and tolerance,
// and what the quotients have shown of each variable so far (curvature,
// step), which chooses the next steps and sides.
class DifferenceQuotients {
public:
    // Forgets what was shown; the problem's n and m, and the settings.
    // tolerance: the run's relative tolerance of the objective.
    void Reset(const OptimisationProblem& problem, int derivation_mode, double tolerance);

    // The point's df, dg (every constraint, j * n + i), curvature and their
    // error bounds at point.x, from point.f and point.g (the values there)
    // and evaluations through `evaluate`; the evaluator's difference runs
    // are announced to it. Constraints not active (active flag 0) get
    // derivatives of 0. Returns 0 or the negative status of a failed
    // evaluation.
    int Take(const Evaluation& evaluate, PointEvaluator& evaluator, int kind, const OptimisationProblem& problem,
             DerivativePurpose purpose, FirstOrderPoint& point);

    // A model's slopes and curvatures at a point (a surrogate's): what the
    // quotients plan with for each variable where they have shown none.
    void Foresee(const FirstOrderPoint& model);

    // A slope the last Take could not give to its purpose's accuracy, where
    // it checks it (the sensitivities, the test before a pass and closer): its
    // variable, the quantity (-1 the objective, else the constraint), the
    // slope taken and its error bound, the step of its quotient and the
    // runs' noise over it, and the least step tried (solver units).
    struct Unsettled {
        int variable = -1;
        int constraint = -1;
        double slope = 0.0;
        double error = 0.0;
        double step = 0.0;
        double noise = 0.0;
        double least_step = 0.0;
    };
    // The steps a checked quotient is halved at most; a slope is unsettled
    // past this many times the share of it its purpose asks (0.5 % for the
    // sensitivities).
    static constexpr int kHalvings = 6;
    static constexpr double kUnsettledShare = 5.0;
    // The slopes of the last Take that did not settle, in variable order
    // (reset by Take).
    const std::vector<Unsettled>& UnsettledSlopes() const { return unsettled_; }
    // Forgets the runs kept for a later quotient at the same point: the
    // evaluations of their kind now give other values there (a local model
    // corrected anew), whatever the point's own value.
    void ForgetRuns();

    // How many evaluations the quotients have asked for since the reset.
    int Evaluations() const { return evaluations_; }
    // What the quotients have shown of variable i: its curvature (NaN
    // unknown) and the step they took last (0 none). A quotient taken again
    // at the same point in the same kind starts from the runs of the last
    // one there, which it takes as they are where they are accurate enough
    // for its purpose.
    double Curvature(int i) const;
    double LastStep(int i) const;

private:
    // One evaluation of a quotient: the variable's value, the objective
    // and every constraint.
    struct Sample {
        double x = 0.0;
        double f = 0.0;
        std::vector<double> g;
        double accuracy = 0.0;  // relative, of the run
    };
    struct Shown {
        double curvature = 0.0;           // of the last three-point quotient
        bool known = false;
        // The slope of the last two-point quotient and the variable's value
        // there: with the next one at another value, a secant curvature
        // that bounds a forward quotient's error while no three-point one
        // is known.
        double secant_x = 0.0, secant_slope = 0.0, secant = 0.0;
        bool secant_seen = false;   // a two-point slope was taken
        bool secant_known = false;
        double step = 0.0;
        // The largest third derivative the checked quotients have shown;
        // central steps follow it.
        double third = 0.0;
        bool third_known = false;
        double slope = 0.0;               // of the last quotient
        bool slope_seen = false;
        std::vector<double> g_curvature;  // per constraint
        // The runs of the last quotient (the point's own values aside), the
        // point and values they were taken about, and its kind: a later
        // quotient at that point in that kind takes them again.
        std::vector<Sample> kept;
        std::vector<double> kept_at;
        double kept_f = 0.0;
        int kept_kind = 0;
    };
    // The step of variable i (solver units) for a forward or central
    // quotient whose runs carry this noise and whose slope must be met to
    // `need`.
    double StepOf(const OptimisationProblem& problem, int i, double noise, bool central, double need) const;

    int derivation_mode_ = 1;
    double tolerance_ = 1e-6;
    std::vector<Shown> shown_;
    int evaluations_ = 0;
    std::vector<Unsettled> unsettled_;
};

// The size against which the noise of constraint j's value is measured: its
// value and finite bounds, at least 1.
double ConstraintSize(const OptimisationProblem& problem, int j, double value);

// The first-order test (optimality.hpp) at a point, on derivatives taken
// there for it by `take` (0 or the negative status of a failed evaluation):
// a first look; a point it passes judged again on quotients checked over
// halved steps; one it leaves undecided on quotients ten times as accurate.
// `from` is the purpose to begin with (a first look, or at once a closer
// one); `exact`: the derivatives are analytic, taken once. Returns 0 or the
// status of a failed evaluation; `at` holds the derivatives judged last.
using TakeDerivatives = std::function<int(DerivativePurpose purpose, FirstOrderPoint& at)>;
int JudgeOnDerivatives(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                       std::span<const double> row_tolerances, double tolerance, DerivativePurpose from, bool exact,
                       const TakeDerivatives& take, FirstOrderPoint& at, Optimality& optimality);

// "The sensitivity of the objective to After-cooler cannot be given to
// 0.5 %: ...", the slope, its error and why, in the statements' units.
std::string UnsettledSensitivityMessage(const OptimisationProblem& problem,
                                        const DifferenceQuotients::Unsettled& slope);

} // namespace orv::optimisation
