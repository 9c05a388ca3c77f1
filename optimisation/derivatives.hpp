// Values and derivatives of the objective and the constraints at a point:
// the one place where the pass-wise driver, the whole-run driver, the local
// models, the first-order test and the sensitivities evaluate the plant and
// take its difference quotients, each quotient with the error it carries.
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
// chooses the variable's later steps. Runs may be noisier than they
// claim (a plant without a loop claims its arithmetic's accuracy): the
// residuals of a cubic through the runs on each side of the point show
// their noise (the lesser side's, as a kink beside the point spoils one
// side and noise both), and where that exceeds the claim the quotients are
// judged again with it, their curvature taken over the widest step.
#pragma once

#include "common/status_codes.hpp"
#include "optimisation/flowsheet_evaluator.hpp"
#include "optimisation/optimality.hpp"
#include "optimisation/point_evaluator.hpp"
#include "optimisation/problem.hpp"
#include "optimisation/quotient.hpp"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace orv::optimisation {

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
    // error bounds at point.x, from point.f and point.g (the values there,
    // given where g holds m values and f is a number: a point without values
    // and without constraints has an f of NaN) and evaluations through
    // `evaluate`; the evaluator's difference runs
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
        // A kink within the least step: the slope is the one above the
        // point, `below` the one below; the tables hold the one above (+1)
        // or below (-1); 0: no kink.
        int kink = 0;
        double below = 0.0;
    };
    // The steps a checked quotient is halved at most; a slope is unsettled
    // past this many times the share of it its purpose asks (0.5 % for the
    // sensitivities).
    static constexpr int kHalvings = 6;
    // The times a step towards a difference point the plant cannot run at
    // is halved before the quotient fails with that point's status.
    static constexpr int kShortenings = 4;
    // The further halvings a checked quotient takes once a kink lies within
    // its steps, to find the point's side of it.
    static constexpr int kKinkHalvings = 10;
    // The runs that bisect the distance to a kink on one side of the point
    // at most.
    static constexpr int kKinkBisections = 12;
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

// JudgeOptimality on the objective as the drivers take it (ObjectiveScale):
// the same plant at any price scale is judged alike; gains, tolerance and
// descent in the objective's own units.
Optimality JudgeScaled(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                       std::span<const double> row_tolerances, const FirstOrderPoint& at, double tolerance);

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
