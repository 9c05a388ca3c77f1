#include "optimisation/derivatives.hpp"

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "flowsheet/process_model.hpp"
#include "optimisation/residual_rows.hpp"
#include "optimisation/user_units.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>

namespace orv::optimisation {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The slopes of either side of a point where a kink lies within the steps
// (the objective, then each constraint; 0 for one not active), their
// noise, and the least step that showed the kink.
struct Sided {
    std::vector<double> plus, minus, noise;
    double step = 0.0;
    int clear_side = 0;  // +1 / -1: the kink lies below / above the point, 0 at it
    // With a clear side: the distance runs kept to its line up to, the
    // step bounding the kink's (0: none ran there).
    double near = 0.0;
};

// Where a kink on one side of a point lies: within `near` of it the
// values keep to the clear side's line, within `far` they leave it; the
// slope past the kink.
struct Bracket {
    double near = 0.0;
    double far = 0.0;
    double beyond = 0.0;
};

// A status with which the plant could not run at a point (a flash, the
// loop, a unit that cannot do what the point asks): another point nearer
// the one that ran may run.
bool PlantCouldNotRunThere(int status) {
    switch (status) {
    case status::kEvaluationNotFinite:
    case status::kFlashFailed:
    case status::kLoopNotConverged:
    case status::kPhaseLosingFlashes:
    case status::kImpossibleState:
    case status::kImpossibleOperation:
    case status::kNoMaterial:
    case status::kOutsideEosRange:
    case status::kBalanceBroken:
        return true;
    default:
        return status <= status::kNoBoilingWater && status >= status::kSecondaryFormsMethane;
    }
}

// The noise of the values of runs along one variable about x (the value
// at x among them): the residual noise of the runs on each side of x, the
// lesser of the two (a kink beside x spoils one side's cubic, noise both);
// 0 where neither side has runs enough.
template <typename Runs>
double NoiseShown(const Runs& runs, double x) {
    double least = kInfinity;
    for (const double side : {-1.0, 1.0}) {
        std::vector<double> t, v;
        for (const auto& run : runs) {
            if ((run.x - x) * side < 0.0) continue;
            t.push_back(run.x - x);
            v.push_back(run.f);
        }
        const double noise = ResidualNoise(t, v);
        if (std::isfinite(noise)) least = std::min(least, noise);
    }
    return std::isfinite(least) ? least : 0.0;
}

} // namespace

Evaluation EvaluationOf(PointEvaluator& evaluator, int kind, OptimisationProblem& problem) {
    return [&evaluator, kind, &problem](int, std::span<const double> x, double& f, std::span<double> g) {
        const int status = evaluator.Evaluate(kind, x, problem);
        if (status < 0) return status;
        f = problem.f;
        for (std::size_t j = 0; j < g.size(); ++j) g[j] = problem.g[j];
        return 0;
    };
}

int ValuesAt(const Evaluation& evaluate, int m, std::span<const double> x, FirstOrderPoint& point) {
    point.x.assign(x.begin(), x.end());
    point.g.assign(At(m), 0.0);
    return evaluate(-1, x, point.f, point.g);
}

double ConstraintSize(const OptimisationProblem& problem, int j, double value) {
    double size = std::max(1.0, std::fabs(value));
    const double lower = problem.g_lower[At(j)];
    const double upper = problem.g_upper[At(j)];
    if (!IsNoLowerBound(lower) && lower > kEqualityMark) size = std::max(size, std::fabs(lower));
    if (!IsNoUpperBound(upper)) size = std::max(size, std::fabs(upper));
    return size;
}

std::string UnsettledSensitivityMessage(const OptimisationProblem& problem,
                                        const DifferenceQuotients::Unsettled& slope) {
    const SolverVariable& v = problem.variables[At(slope.variable)];
    std::string name = v.name;
    name.erase(name.find_last_not_of(' ') + 1);
    // Per unit of the variable's statement: per solver unit over the solver
    // units of one statement unit.
    const UserValue unit = VariableStepInUserUnits(v, 1.0);
    const std::string per = unit.unit.empty() ? std::string(" per unit") : " per " + std::string(unit.unit);
    const auto in_user_units = [&](double per_solver_unit) {
        if (slope.constraint < 0) return Show({per_solver_unit / unit.value, {}}) + " per hour" + per;
        const int code = problem.constraints[At(slope.constraint)].code;
        UserValue value = ConstraintDifferenceInUserUnits(code, per_solver_unit);
        value.value /= unit.value;
        return Show(value) + per;
    };
    std::string of = "the objective";
    if (slope.constraint >= 0) {
        const ConstraintEntry& c = problem.constraints[At(slope.constraint)];
        std::string constraint = c.name;
        constraint.erase(constraint.find_last_not_of(' ') + 1);
        of = constraint + " " + ConstraintAttribute(c.code);
    }
    const std::string step = Show(VariableStepInUserUnits(v, slope.step));
    if (slope.kink != 0)
        return CFormat("The sensitivity of %s to %s cannot be given: its slope changes within %s of the point (a "
                       "phase that appears or goes there), %s above the point and %s below; the tables hold the "
                       "slope %s",
                       of.c_str(), name.c_str(), step.c_str(), in_user_units(slope.slope).c_str(),
                       in_user_units(slope.below).c_str(), slope.kink > 0 ? "above" : "below");
    // Noise that makes up half the error or more limits it; otherwise the
    // slope still changed as the step was halved.
    const std::string why =
        2.0 * slope.noise >= slope.error
            ? CFormat("the runs' noise over that step is %s, and over a smaller one more: tighten the tolerance of "
                      "SetModelIteration",
                      in_user_units(slope.noise).c_str())
            : CFormat("the slope still changes as the step is halved to %s: the plant's response bends sharply this "
                      "near the point (a phase that appears or goes)",
                      Show(VariableStepInUserUnits(v, slope.least_step)).c_str());
    return CFormat("The sensitivity of %s to %s cannot be given to 0.5 %%: its difference quotient over a step of %s "
                   "gives %s within %s; %s; the tables hold that quotient",
                   of.c_str(), name.c_str(), step.c_str(), in_user_units(slope.slope).c_str(),
                   in_user_units(slope.error).c_str(), why.c_str());
}

Optimality JudgeScaled(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                       std::span<const double> row_tolerances, const FirstOrderPoint& at, double tolerance) {
    const double scale = ObjectiveScale(std::max(problem.objective_size, std::fabs(at.f)));
    if (scale == 1.0) return JudgeOptimality(problem, rows, row_tolerances, at, tolerance);
    FirstOrderPoint scaled = at;
    scaled.f /= scale;
    for (std::vector<double>* v : {&scaled.df, &scaled.df_error, &scaled.curvature})
        for (double& value : *v) value /= scale;
    Optimality o = JudgeOptimality(problem, rows, row_tolerances, scaled, tolerance);
    // Back in the objective's own units: T as the run's, tolerance x (1 + |f|).
    o.tolerance = tolerance * (1.0 + std::fabs(at.f));
    for (double* value : {&o.gain, &o.most_gain}) *value *= scale;
    for (double& d : o.descent) d *= scale;
    return o;
}

int JudgeOnDerivatives(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                       std::span<const double> row_tolerances, double tolerance, DerivativePurpose from, bool exact,
                       const TakeDerivatives& take, FirstOrderPoint& at, Optimality& optimality) {
    int status = take(from, at);
    if (status < 0) return status;
    optimality = JudgeScaled(problem, rows, row_tolerances, at, tolerance);
    if (exact) return 0;
    // A pass stands on quotients checked over halved steps: a slope that
    // changes within a step may hide a gain.
    if (optimality.holds && from == DerivativePurpose::kVerdict) {
        status = take(DerivativePurpose::kConfirmingVerdict, at);
        if (status < 0) return status;
        optimality = JudgeScaled(problem, rows, row_tolerances, at, tolerance);
    }
    // Derivatives that cannot decide are taken again, ten times as accurate.
    if (optimality.undecided && from != DerivativePurpose::kCloserVerdict) {
        status = take(DerivativePurpose::kCloserVerdict, at);
        if (status < 0) return status;
        optimality = JudgeScaled(problem, rows, row_tolerances, at, tolerance);
    }
    return 0;
}

// --- the quotients of a run ----------------------------------------------------

void DifferenceQuotients::Reset(const OptimisationProblem& problem, int derivation_mode, double tolerance) {
    derivation_mode_ = derivation_mode;
    tolerance_ = tolerance > 0.0 && std::isfinite(tolerance) ? tolerance : 1e-6;
    shown_.assign(At(std::max(problem.n, 0)), Shown{});
    for (Shown& s : shown_) s.g_curvature.assign(At(std::max(problem.m, 0)), kNaN);
    evaluations_ = 0;
    unsettled_.clear();
}

void DifferenceQuotients::Foresee(const FirstOrderPoint& model) {
    for (std::size_t i = 0; i < shown_.size() && i < model.df.size(); ++i) {
        Shown& s = shown_[i];
        if (!s.slope_seen && std::isfinite(model.df[i])) {
            s.slope = model.df[i];
            s.slope_seen = true;
        }
        if (!s.known && i < model.curvature.size() && std::isfinite(model.curvature[i])) {
            s.curvature = model.curvature[i];
            s.known = true;
        }
    }
}

void DifferenceQuotients::ForgetRuns() {
    for (Shown& s : shown_) s.kept.clear();
}

double DifferenceQuotients::Curvature(int i) const {
    return i >= 0 && At(i) < shown_.size() && shown_[At(i)].known ? shown_[At(i)].curvature : kNaN;
}

double DifferenceQuotients::LastStep(int i) const {
    return i >= 0 && At(i) < shown_.size() ? shown_[At(i)].step : 0.0;
}

double DifferenceQuotients::StepOf(const OptimisationProblem& problem, int i, double noise, bool central,
                                   double need) const {
    const double increment = problem.variables[At(i)].increment;
    const Shown& s = shown_[At(i)];
    // A central quotient's error is its third derivative's, where the
    // quotients have measured one.
    const bool third = central && s.third_known && s.third > 0.0;
    if ((!third && (!s.known || !(std::fabs(s.curvature) > 0.0))) || !(noise > 0.0)) return increment;
    const double c = third ? s.third : std::fabs(s.curvature);
    // The configured step where it is accurate enough; else the step that
    // balances truncation and noise (Gill, Murray and Wright), kept near
    // the configured one.
    const double error = central ? c * increment * increment / 6.0 + noise / increment
                                 : c * increment / 2.0 + 2.0 * noise / increment;
    if (error <= need) return increment;
    const double best = central ? std::cbrt(3.0 * noise / c) : 2.0 * std::sqrt(noise / c);
    return std::clamp(best, increment / 10.0, increment * 10.0);
}

int DifferenceQuotients::Take(const Evaluation& evaluate, PointEvaluator& evaluator, int kind,
                              const OptimisationProblem& problem, DerivativePurpose purpose, FirstOrderPoint& point) {
    const int n = static_cast<int>(point.x.size());
    const int m = problem.m;
    if (shown_.size() != At(n)) shown_.assign(At(n), Shown{});
    for (Shown& s : shown_)
        if (s.g_curvature.size() != At(m)) s.g_curvature.assign(At(m), kNaN);
    point.df.assign(At(n), 0.0);
    point.dg.assign(At(m) * At(n), 0.0);
    point.curvature.assign(At(n), kNaN);
    point.df_error.assign(At(n), 0.0);
    point.dg_error.assign(At(m) * At(n), 0.0);
    point.g_curvature.assign(At(m) * At(n), kNaN);
    point.reach.assign(At(n), kInfinity);
    unsettled_.clear();

    const bool mode_central = derivation_mode_ == flowsheet::derivation_mode::kTwoSide ||
                              derivation_mode_ == flowsheet::derivation_mode::kPolynomial;
    const bool minimiser = purpose == DerivativePurpose::kMinimiser;
    // The share of the slope a quotient may miss by, for its purpose.
    const bool first_look =
        purpose == DerivativePurpose::kVerdict || purpose == DerivativePurpose::kConfirmingVerdict;
    const double relative = purpose == DerivativePurpose::kSensitivity     ? 1e-3
                            : first_look                                   ? 0.25
                            : purpose == DerivativePurpose::kCloserVerdict ? 0.025
                                                                           : 0.1;
    const double need_share = purpose == DerivativePurpose::kCloserVerdict ? 0.01 : 0.1;
    const bool given = point.g.size() == At(m) && !std::isnan(point.f);
    // The size the objective's noise is measured against, and the run's
    // tolerance T of the objective (from the values at x where known).
    const double f_at = given ? point.f : 0.0;
    const double size = std::max({problem.objective_size, std::fabs(f_at), 1e-300});
    // (A sensitivity's values at x are run below: T follows them there,
    // else a slope of 0 could never settle against T of an objective 0.)
    double allowed = tolerance_ * (1.0 + std::fabs(f_at));
    // A tenth of the slope that gains T along curvature c (a hundredth for
    // a closer look): what a slope error of that size hides is a fiftieth
    // of T.
    const auto need = [&](double c) {
        return need_share * std::sqrt(2.0 * std::max(std::isfinite(c) ? c : 0.0, allowed / 2.0) * allowed);
    };

    // The plan of each variable's quotient: its step, its sides and the
    // accuracy its runs need (their noise a quarter of what the quotient
    // may miss by over the step).
    struct Plan {
        double h = 0.0;
        bool central = false;
        double wanted = 0.0;    // the slope error the quotient may have
        double accuracy = 0.0;  // relative, of its runs
        DifferencePoints at;
        bool needs_base = false;
    };
    std::vector<Plan> plans(At(n));
    double base_accuracy_needed = 0.0;
    for (int i = 0; i < n; ++i) {
        const SolverVariable& v = problem.variables[At(i)];
        const Shown& shown = shown_[At(i)];
        Plan& plan = plans[At(i)];
        const double x = point.x[At(i)];
        const double c_known = shown.known ? std::fabs(shown.curvature) : kNaN;
        plan.wanted = std::max(shown.slope_seen ? relative * std::fabs(shown.slope) : 0.0, need(c_known));
        const double e_configured = evaluator.RelativeAccuracy(kind, 0.0) * size;
        // Both sides where the mode asks for them; else forward, unless the
        // test or the sensitivities need more than the curvature shown says
        // a forward quotient gives at its best step (or none is shown).
        plan.central = mode_central;
        if (!mode_central && !minimiser) {
            if (!shown.known) {
                plan.central = true;
            } else {
                const double h = StepOf(problem, i, e_configured, false, plan.wanted);
                plan.central = c_known * h / 2.0 + 2.0 * e_configured / h > need(c_known);
            }
        }
        plan.h = StepOf(problem, i, e_configured, plan.central, plan.wanted);
        // The minimiser's quotients, a closer look and the sensitivities
        // never looser than the loop's tolerance times the step: their error
        // over the step then stays that of the tolerance. The test's first
        // look asks only what its purpose needs: a slope whose share of
        // error hides a verdict is looked at again, closer.
        plan.accuracy = plan.wanted * plan.h / (4.0 * size);
        if (!first_look) plan.accuracy = std::min(plan.accuracy, evaluator.RelativeAccuracy(kind, 0.0) * plan.h);
        plan.at = PointsInsideBounds(x, plan.h, v.lower, v.upper, plan.central);
        // A quotient through x, a curvature for the test and the
        // sensitivities, and the parabola need the values there.
        plan.needs_base = plan.at.minus == x || plan.at.plus == x || !minimiser ||
                          derivation_mode_ == flowsheet::derivation_mode::kPolynomial;
        if (plan.needs_base)
            base_accuracy_needed =
                base_accuracy_needed == 0.0 ? plan.accuracy : std::min(base_accuracy_needed, plan.accuracy);
    }

    // The values at x: those given, unless their runs are far less accurate
    // than the quotients need, or none were given; then a run at x aimed
    // at what they need, never looser than the loop's tolerance (the test
    // reads the point's constraints from it).
    bool base_known = given;
    double base_accuracy = evaluator.RelativeAccuracy(kind, 0.0);
    if (base_accuracy_needed > 0.0) base_accuracy_needed = std::min(base_accuracy_needed, base_accuracy);
    if (base_known && base_accuracy_needed > 0.0 &&
        base_accuracy > 20.0 * evaluator.RelativeAccuracy(kind, base_accuracy_needed))
        base_known = false;
    const auto base = [&] {
        if (base_known) return 0;
        evaluator.SetDifferenceRuns(base_accuracy_needed, -1);
        point.g.assign(At(m), 0.0);
        ++evaluations_;
        const int result = evaluate(-1, point.x, point.f, point.g);
        evaluator.SetDifferenceRuns(0.0, -1);
        base_known = result >= 0;
        if (base_known && !given && purpose == DerivativePurpose::kSensitivity)
            allowed = tolerance_ * (1.0 + std::fabs(point.f));
        base_accuracy = evaluator.RelativeAccuracy(kind, base_accuracy_needed);
        return result;
    };

    // The variables of later parts of the model first (stable within a part).
    std::vector<int> order(At(n));
    for (int i = 0; i < n; ++i) order[At(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return evaluator.PartActedOn(problem, a) > evaluator.PartActedOn(problem, b);
    });
    int status = 0;
    for (const int i : order) {
        if (status < 0) break;
        const SolverVariable& v = problem.variables[At(i)];
        Shown& shown = shown_[At(i)];
        const Plan& plan = plans[At(i)];
        const double x = point.x[At(i)];
        const double c_known = shown.known ? std::fabs(shown.curvature) : kNaN;
        const double h = plan.h;
        const double accuracy = evaluator.RelativeAccuracy(kind, plan.accuracy);
        if (plan.needs_base) {
            status = base();
            if (status < 0) break;
        }

        std::vector<Sample> samples;
        if (base_known) samples.push_back({x, point.f, point.g, base_accuracy});
        // The runs of the last quotient at this very point in this kind,
        // where its values there agree with these within their noise.
        const bool kept = base_known && purpose != DerivativePurpose::kCloserVerdict &&
                          purpose != DerivativePurpose::kSensitivity && shown.kept_kind == kind &&
                          !shown.kept.empty() && shown.kept_at == point.x &&
                          std::fabs(shown.kept_f - point.f) <= 2.0 * base_accuracy * size;
        if (kept) samples.insert(samples.end(), shown.kept.begin(), shown.kept.end());
        evaluator.SetDifferenceRuns(plan.accuracy, i);
        // A run moving the variable alone to xi, into `into`, with runs of
        // this accuracy (relative).
        const auto sample_into = [&](double xi, double run_accuracy, std::vector<Sample>& into) {
            if (xi == x) return 0;
            Sample s{xi, 0.0, std::vector<double>(At(m)), run_accuracy};
            std::vector<double> moved = point.x;
            moved[At(i)] = xi;
            ++evaluations_;
            const int result = evaluate(i, moved, s.f, s.g);
            if (result >= 0) into.push_back(std::move(s));
            return result;
        };
        // A difference point the plant cannot run at is a step too long:
        // the step towards it is halved until a point runs (kShortenings
        // times at most). Where none runs, the point lies at the edge of
        // where the plant runs, and the status of the last try ends the
        // quotient.
        const auto sample = [&](double xi) {
            int result = sample_into(xi, accuracy, samples);
            for (int k = 0; k < kShortenings && result < 0 && PlantCouldNotRunThere(result); ++k) {
                xi = x + 0.5 * (xi - x);
                std::cout << CFormat("\n The difference point could not be run; the step of %s is shortened to "
                                     "%s.\n",
                                     v.name.c_str(), Show(VariableStepInUserUnits(v, std::fabs(xi - x))).c_str());
                result = sample_into(xi, accuracy, samples);
            }
            return result;
        };
        if (!kept) {
            status = sample(plan.at.minus);
            if (status >= 0) status = sample(plan.at.plus);
        }
        if (status >= 0 && samples.size() < 2) {
            const std::string stops =
                CFormat("\n\n The increment of the free variable %s vanishes at %s: no difference quotient.\n",
                        v.name.c_str(), Show(VariableInUserUnits(v, x)).c_str());
            std::cout << stops;
            NoteFailureMessage(stops);
            status = status::kGradientFailed;
        }
        // Two points through x where the quotient must be more accurate
        // than the curvature shown (three-point, else secant) lets one be,
        // or none is shown, for the test and the sensitivities: the other
        // side, or at a bound a point at twice the step inward.
        if (status >= 0 && samples.size() == 2 && base_known) {
            const Sample& other = samples[1];
            const double step = std::fabs(other.x - x);
            const double slope = (other.f - samples.front().f) / (other.x - x);
            const double noise = (other.accuracy + base_accuracy) * size;
            const double c_bound = std::isfinite(c_known)       ? c_known
                                   : shown.secant_known         ? std::fabs(shown.secant)
                                                                : kNaN;
            const double mirrored = 2.0 * x - other.x;
            const double further = 2.0 * other.x - x;
            // Away from a bound the test and the sensitivities take both
            // sides whatever the slope: on an active constraint the slope
            // that counts is what the constraints leave of it, which may be
            // far smaller, and the test needs the curvature there.
            const bool inside = mirrored >= v.lower && mirrored <= v.upper;
            const bool wanted = !minimiser && inside ? true
                                : std::isfinite(c_bound)
                                    ? c_bound * step / 2.0 + noise / step >
                                          std::max(relative * std::fabs(slope), need(c_bound))
                                    : !minimiser;
            if (wanted && inside) {
                status = sample(mirrored);
            } else if (wanted && further >= v.lower && further <= v.upper) {
                status = sample(further);
            }
            // A third point the plant cannot run near leaves the two.
            if (PlantCouldNotRunThere(status)) status = 0;
        }
        if (status < 0) {
            evaluator.SetDifferenceRuns(0.0, -1);
            break;
        }
        std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.x < b.x; });

        // The quotients of the objective and of each active constraint over
        // a stencil of samples (two, or three through x; sorted), each with
        // the error its model gives, and the error of the runs' noise alone.
        struct Level {
            std::vector<Sample> stencil;
            Quotient f;
            double f_noise = 0.0;
            std::vector<Quotient> g;
            std::vector<double> g_noise, g_size;
        };
        const double secant = shown.secant_known ? shown.secant : kNaN;
        const double f_curvature = shown.known ? shown.curvature : secant;
        const double f_third = shown.third_known ? shown.third : kNaN;
        const auto level_of = [&](std::vector<Sample> stencil) {
            Level l;
            l.stencil = std::move(stencil);
            const std::vector<Sample>& at = l.stencil;
            const bool three = at.size() == 3;
            std::size_t middle = 0;
            for (std::size_t k = 0; k < at.size(); ++k)
                if (at[k].x == x) middle = k;
            // Through x's value where it is among three points, else over
            // the two.
            const auto quotient = [&](const auto& value, const auto& noise, double curvature, double third) {
                if (!three)
                    return QuotientOf(x, 0.0, at[0].x, value(0), at[1].x, value(1), false, noise(0), 0.0, noise(1),
                                      curvature, third);
                const std::size_t a = middle == 0 ? 1 : 0;
                const std::size_t b = middle == 2 ? 1 : 2;
                return QuotientOf(x, value(middle), at[a].x, value(a), at[b].x, value(b), true, noise(a),
                                  noise(middle), noise(b), curvature, third);
            };
            const auto f_value = [&](std::size_t k) { return at[k].f; };
            const auto f_noise = [&](std::size_t k) { return at[k].accuracy * size; };
            l.f = quotient(f_value, f_noise, f_curvature, f_third);
            l.f_noise = quotient(f_value, f_noise, 0.0, 0.0).slope_error;
            l.g.resize(At(m));
            l.g_noise.assign(At(m), 0.0);
            l.g_size.assign(At(m), 1.0);
            for (int j = 0; j < m; ++j) {
                if (problem.constraints[At(j)].active != 1) continue;
                const double g_size = ConstraintSize(problem, j, at[middle].g[At(j)]);
                const auto g_value = [&](std::size_t k) { return at[k].g[At(j)]; };
                const auto g_noise = [&](std::size_t k) { return at[k].accuracy * g_size; };
                l.g[At(j)] = quotient(g_value, g_noise, shown.g_curvature[At(j)], kNaN);
                l.g_noise[At(j)] = quotient(g_value, g_noise, 0.0, 0.0).slope_error;
                l.g_size[At(j)] = g_size;
            }
            return l;
        };
        std::vector<Level> levels;
        levels.push_back(level_of(samples));
        // The slopes of either side of x (objective, then each active
        // constraint), each from the parabola through x and the points on
        // that side of two levels (sorted three-point stencils about x),
        // with their noise.
        const auto SidedSlopes = [&](const Level& coarse, const Level& fine) {
            Sided sided;
            sided.plus.assign(At(m) + 1, 0.0);
            sided.minus.assign(At(m) + 1, 0.0);
            sided.noise.assign(At(m) + 1, 0.0);
            const std::vector<Sample>& c = coarse.stencil;
            const std::vector<Sample>& d = fine.stencil;
            for (int q = 0; q <= m; ++q) {
                if (q > 0 && problem.constraints[At(q - 1)].active != 1) continue;
                const double g_size = q == 0 ? size : ConstraintSize(problem, q - 1, c[1].g[At(q - 1)]);
                const auto value = [&](const Sample& p) { return q == 0 ? p.f : p.g[At(q - 1)]; };
                const auto side = [&](const Sample& near_x, const Sample& far) {
                    return QuotientOf(x, value(c[1]), near_x.x, value(near_x), far.x, value(far), true,
                                      near_x.accuracy * g_size, c[1].accuracy * g_size, far.accuracy * g_size, 0.0,
                                      0.0);
                };
                const Quotient plus = side(d[2], c[2]);
                const Quotient minus = side(d[0], c[0]);
                sided.plus[At(q)] = plus.slope;
                sided.minus[At(q)] = minus.slope;
                sided.noise[At(q)] = plus.slope_error + minus.slope_error;
            }
            return sided;
        };
        bool at_kink = false;
        Sided kink_slopes;

        // For the sensitivities and the first-order test, each quotient is
        // checked against the same over half the step (Richardson): their
        // difference bounds the truncation error that the assumed third
        // derivative may miss, a slope that changes within the step among
        // it (a phase that appears or goes). The step is halved until the
        // last two agree within the accuracy asked, or the runs' noise over
        // the step alone exceeds it.
        std::size_t chosen = 0;
        double f_error = levels[0].f.slope_error;
        std::vector<double> g_error(At(m), 0.0);
        for (int j = 0; j < m; ++j) g_error[At(j)] = levels[0].g[At(j)].slope_error;
        // Before a pass the test checks the quotients of the variables
        // inside their bounds, whose slopes the constraints leave little
        // of at an optimum; one on a bound counts by its multiplier.
        const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
        const bool on_bound = near(x, v.lower) || near(x, v.upper);
        const bool verify = levels[0].stencil.size() == 3 &&
                            (purpose == DerivativePurpose::kSensitivity ||
                             purpose == DerivativePurpose::kCloserVerdict ||
                             (purpose == DerivativePurpose::kConfirmingVerdict && !on_bound));
        // The slope error each quantity may have at its slope, as its
        // purpose asks: a share of it, at least what counts for the
        // tolerance (the objective) or a row's tolerance per unit of the
        // variable (a constraint); for the sensitivities, a share of the
        // slope alone, at least what changes the objective by the runs'
        // noise (or its tolerance T, where less) or a constraint by its
        // row's tolerance over the variable's increment (a slope of 0 has
        // no share). T is the optimiser's, and may be far looser than a
        // thousandth of a slope over a step.
        const double per = purpose == DerivativePurpose::kSensitivity ? 1.0 / v.increment : 1.0;
        const double f_floor = std::min(allowed, evaluator.RelativeAccuracy(kind, 0.0) * size) * per;
        const auto wanted_f = [&](double slope) {
            if (purpose == DerivativePurpose::kSensitivity) return std::max(relative * std::fabs(slope), f_floor);
            return std::max(relative * std::fabs(slope), need(c_known));
        };
        const auto wanted_g = [&](const Level& l, int j) {
            return std::max(relative * std::fabs(l.g[At(j)].slope), kRowTolerance * l.g_size[At(j)] * per);
        };
        // The least relative accuracy the runs show they have, where it
        // exceeds what they claim (0 otherwise).
        double least_accuracy = 0.0;
        if (verify) {
            std::vector<double> offsets;
            Sample at_x;
            for (const Sample& s : levels[0].stencil) {
                if (s.x == x)
                    at_x = s;
                else
                    offsets.push_back(s.x - x);
            }
            // Three points through x: two offsets from it.
            const bool both_sides = offsets.size() == 2 && offsets[0] * offsets[1] < 0.0;
            // Each quantity's change from the level before, per level.
            std::vector<std::vector<double>> changes;
            // The levels whose stencil a kink lies in, and the sided slopes
            // of the last pair of levels that showed one.
            std::vector<bool> kinked(1, false);
            Sided sided, sided_before;
            std::vector<Sample> pool(samples.begin(), samples.end());
            // Runs may carry more noise than they claim (a plant without a
            // loop claims its arithmetic's): halved steps then meet the
            // noise, which the claim takes for a kink or a slope. The noise
            // the runs show (NoiseShown) becomes the least each claims, and
            // the levels are judged again on the same runs.
            const double third_before = shown.third;
            const bool third_known_before = shown.third_known;
            const auto floored = [&](Sample s) {
                s.accuracy = std::max(s.accuracy, least_accuracy);
                return s;
            };
            for (int pass = 0; pass < 2 && status >= 0; ++pass) {
                if (pass == 1) {
                    const double shown_noise = NoiseShown(pool, x) / size;
                    if (!(shown_noise > 2.0 * at_x.accuracy)) break;
                    least_accuracy = shown_noise;
                    at_x = floored(at_x);
                    for (Sample& p : pool) p = floored(p);
                    for (Sample& p : samples) p = floored(p);
                    levels.assign(1, level_of(samples));
                    changes.clear();
                    kinked.assign(1, false);
                    sided = sided_before = Sided{};
                    shown.third = third_before;
                    shown.third_known = third_known_before;
                }
                int halvings = offsets.size() == 2 ? kHalvings : 0;
                for (int k = 1; k <= halvings; ++k) {
                    const double shrink = std::ldexp(1.0, -k);
                    evaluator.SetDifferenceRuns(plan.accuracy * shrink, i);
                    const double run_accuracy = evaluator.RelativeAccuracy(kind, plan.accuracy * shrink);
                    std::vector<Sample> stencil{at_x};
                    for (const double o : offsets) {
                        const double xi = x + o * shrink;
                        const auto known =
                            std::find_if(pool.begin(), pool.end(), [&](const Sample& p) { return p.x == xi; });
                        if (known != pool.end()) {
                            stencil.push_back(*known);
                            continue;
                        }
                        status = sample_into(xi, run_accuracy, stencil);
                        if (status < 0) break;
                        stencil.back() = floored(stencil.back());
                        pool.push_back(stencil.back());
                    }
                    // Halving ends where the plant cannot run; the levels taken stand.
                    if (PlantCouldNotRunThere(status)) {
                        status = 0;
                        break;
                    }
                    if (status < 0) break;
                    std::sort(stencil.begin(), stencil.end(),
                              [](const Sample& a, const Sample& b) { return a.x < b.x; });
                    levels.push_back(level_of(std::move(stencil)));
                    const Level& coarse = levels[levels.size() - 2];
                    const Level& fine = levels.back();
                    // The finer quotient's error: a third of the change (the
                    // truncation falls with the step squared) and its noise, at
                    // least what its model of the error gives.
                    std::vector<double> change(At(m) + 1, 0.0);
                    change[0] = std::fabs(fine.f.slope - coarse.f.slope);
                    double share =
                        std::max(change[0] / 3.0 + fine.f_noise, fine.f.slope_error) / wanted_f(fine.f.slope);
                    double noise_share = fine.f_noise / wanted_f(fine.f.slope);
                    for (int j = 0; j < m; ++j) {
                        if (problem.constraints[At(j)].active != 1) continue;
                        change[At(j) + 1] = std::fabs(fine.g[At(j)].slope - coarse.g[At(j)].slope);
                        const double w = wanted_g(fine, j);
                        const double e =
                            std::max(change[At(j) + 1] / 3.0 + fine.g_noise[At(j)], fine.g[At(j)].slope_error);
                        share = std::max(share, e / w);
                        noise_share = std::max(noise_share, fine.g_noise[At(j)] / w);
                    }
                    // A kink within both steps: the slopes of the two sides,
                    // each from the parabola through x and the two levels'
                    // points on that side, differ beyond their noise and what
                    // a smooth response's change of the central quotients
                    // leaves (a smooth response's sided slopes differ by its
                    // fourth derivative alone).
                    const Sided pair = both_sides ? SidedSlopes(coarse, fine) : Sided{};
                    bool kink = false;
                    for (std::size_t q = 0; q < pair.plus.size(); ++q) {
                        const double apart = std::fabs(pair.plus[q] - pair.minus[q]);
                        const double wanted = q == 0 ? wanted_f(fine.f.slope) : wanted_g(fine, static_cast<int>(q) - 1);
                        if (apart > 3.0 * pair.noise[q] + 2.0 * change[q] + wanted) kink = true;
                    }
                    // Runs whose noise over the step exceeds what is wanted show
                    // no kink of their own: they may only follow one shown before.
                    const bool kink_before = std::find(kinked.begin(), kinked.end(), true) != kinked.end();
                    if (noise_share > 1.0 && !kink_before) kink = false;
                    kinked.push_back(kink);
                    if (kink) {
                        // The sided slopes of the pair before, where it showed
                        // the kink too: a side whose slope stays is clear of it.
                        sided_before = kinked[kinked.size() - 2] && !sided.plus.empty() ? sided : Sided{};
                        kinked[kinked.size() - 2] = true;
                        sided = pair;
                        sided.step = std::fabs(offsets.front()) * std::ldexp(1.0, -k);
                        // Halved on until the kink leaves the steps.
                        halvings = std::max(halvings, kHalvings + kKinkHalvings);
                    }
                    changes.push_back(std::move(change));
                    // The third derivative the change shows beyond the two
                    // quotients' noise, the largest seen: later quotients of the
                    // variable choose their steps by it.
                    std::vector<double> others;
                    for (const Sample& p : coarse.stencil)
                        if (p.x != x) others.push_back(p.x);
                    const double per_third = TruncationPerThird(others.front(), x, others.back());
                    const double third =
                        std::max(changes.back()[0] - coarse.f_noise - fine.f_noise, 0.0) / (0.75 * per_third);
                    if (std::isfinite(third) && third > 0.0 && (!shown.third_known || third > shown.third)) {
                        shown.third = third;
                        shown.third_known = true;
                    }
                    // Settled, or a smaller step only adds noise.
                    if ((share <= 1.0 && !kink) || noise_share > 1.0) break;
                }
            }
            // The quotient taken: the level whose error is the least share
            // of what is wanted, its error a third of its change from the
            // level before or, where a finer level differs from it by more,
            // that difference (the steps never settled there), and its
            // noise; at least what its model of the error gives.
            double best = kInfinity;
            Unsettled unsettled;
            // Levels whose steps straddle a kink are no slope of the point.
            for (std::size_t l = 1; l < levels.size(); ++l) {
                if (kinked[l]) continue;
                const Level& at = levels[l];
                const auto error = [&](std::size_t q, const Quotient& quotient, double noise) {
                    double e = changes[l - 1][q] / 3.0;
                    for (std::size_t k = l + 1; k < levels.size(); ++k) {
                        if (kinked[k]) continue;
                        const double finer = q == 0 ? levels[k].f.slope : levels[k].g[q - 1].slope;
                        e = std::max(e, std::fabs(finer - quotient.slope));
                    }
                    return std::max(e + noise, quotient.slope_error);
                };
                const double ef = error(0, at.f, at.f_noise);
                const double step = std::fabs(offsets.front()) * std::ldexp(1.0, -static_cast<int>(l));
                double share = ef / wanted_f(at.f.slope);
                Unsettled worst{i, -1, at.f.slope, ef, step, at.f_noise};
                std::vector<double> eg(At(m), 0.0);
                for (int j = 0; j < m; ++j) {
                    if (problem.constraints[At(j)].active != 1) continue;
                    eg[At(j)] = error(At(j) + 1, at.g[At(j)], at.g_noise[At(j)]);
                    if (eg[At(j)] / wanted_g(at, j) > share) {
                        share = eg[At(j)] / wanted_g(at, j);
                        worst = {i, j, at.g[At(j)].slope, eg[At(j)], step, at.g_noise[At(j)]};
                    }
                }
                if (share < best) {
                    best = share;
                    chosen = l;
                    f_error = ef;
                    g_error = eg;
                    unsettled = worst;
                }
            }
            // A kink within the least step: the point lies on it. The
            // quotient is the side's slope along which the objective falls
            // (the steeper where both do; 0 where neither does), and a
            // sensitivity has none to give.
            // The kink on the side away from the clear one (+1: below x),
            // bisected on runs between x and the last level's point on that
            // side until what a move along the clear side's line may yet
            // gain within the bracket, its slope times the bracket's width,
            // is an eighth of the tolerance, or the runs' noise hides the
            // line: a run that keeps to the line (within three times its
            // noise and the slope's over the move) lies short of the kink,
            // one above it or one the plant cannot run past it.
            const auto bisect = [&](int clear_side, double clear_slope, double falls) {
                const Level& coarse = levels[levels.size() - 2];
                const Level& fine = levels.back();
                const Sample& near = clear_side > 0 ? fine.stencil.front() : fine.stencil.back();
                const Sample& far = clear_side > 0 ? coarse.stencil.front() : coarse.stencil.back();
                Bracket b{0.0, std::fabs(near.x - x), (near.f - far.f) / (near.x - far.x)};
                const double run_accuracy = near.accuracy;
                const double noise = (run_accuracy + at_x.accuracy) * size;
                evaluator.SetDifferenceRuns(run_accuracy, i);
                for (int k = 0; k < kKinkBisections && falls * (b.far - b.near) > allowed / 8.0; ++k) {
                    const double distance = 0.5 * (b.near + b.far);
                    std::vector<Sample> run;
                    const int result = sample_into(x - clear_side * distance, run_accuracy, run);
                    if (result < 0 && !PlantCouldNotRunThere(result)) {
                        status = result;
                        break;
                    }
                    const double line = at_x.f - clear_side * clear_slope * distance;
                    const double off = result < 0 ? kInfinity : run.front().f - line;
                    if (off > 3.0 * noise + sided.noise[0] * distance)
                        b.far = distance;
                    else
                        b.near = distance;
                    if (std::fabs(off) < kInfinity && 3.0 * noise > falls * (b.far - b.near)) break;
                }
                return b;
            };
            if (status >= 0 && kinked.back() && !sided.plus.empty()) {
                at_kink = true;
                kink_slopes = sided;
                // A side whose slope stayed as the step was halved, while
                // the other's came nearer to it, is clear of the kink: the
                // kink lies on the other side, at a distance the steps
                // shrink towards, up to which the point's slope is the
                // clear side's, both ways. Sides that stay apart (or part
                // further: a slope that grows without bound towards the
                // point) meet at the point.
                if (!sided_before.plus.empty()) {
                    const double apart = std::fabs(sided.plus[0] - sided.minus[0]);
                    const double apart_before = std::fabs(sided_before.plus[0] - sided_before.minus[0]);
                    const double plus_moved = std::fabs(sided.plus[0] - sided_before.plus[0]);
                    const double minus_moved = std::fabs(sided.minus[0] - sided_before.minus[0]);
                    // A side is clear where it moved far less than the other,
                    // or within the noise and a share of the gap while the
                    // other moved beyond them.
                    const double settled = 3.0 * sided.noise[0] + 0.03 * apart;
                    const auto clear = [&](double moved, double other) {
                        return other > 3.0 * (moved + sided.noise[0]) || (moved <= settled && other > settled);
                    };
                    const bool plus_clear = clear(plus_moved, minus_moved);
                    const bool minus_clear = clear(minus_moved, plus_moved);
                    // Where the sides stay apart, the kink may yet lie up to
                    // the least step away on the side that moved: the clear
                    // side's slope holds up to there, and along it the
                    // objective may fall by up to that slope times the step.
                    // A fall above a quarter of the run's tolerance is no
                    // kink at the point. Where neither side has shown itself
                    // clear (both stayed within the noise of the least
                    // steps), the kink may lie up to the least step away on
                    // either: the side that moved less is taken as clear,
                    // and where the objective may fall along its line by
                    // more than that, runs along the line decide: where
                    // they keep to it for a distance, the kink lies that
                    // far off at least, and the point is not on it.
                    const bool shown_clear = plus_clear || minus_clear;
                    const bool plus_side = shown_clear ? plus_clear : plus_moved <= minus_moved;
                    const double falls_towards = plus_side ? sided.plus[0] : -sided.minus[0];
                    const int clear_side = plus_side ? 1 : -1;
                    const bool may_fall_within_step = falls_towards * sided.step > allowed / 4.0;
                    const bool bracketed = (shown_clear || may_fall_within_step) &&
                                           purpose != DerivativePurpose::kSensitivity;
                    const Bracket bracket = bracketed ? bisect(clear_side, falls_towards * clear_side, falls_towards)
                                                      : Bracket{0.0, sided.step, 0.0};
                    if (status < 0) break;
                    const bool may_fall = falls_towards * bracket.far > allowed / 4.0;
                    const bool kept_to_line = !shown_clear && bracket.near > 0.0 && may_fall;
                    if ((shown_clear && (apart < 0.9 * apart_before || may_fall)) || kept_to_line) {
                        kink_slopes.clear_side = clear_side;
                        kink_slopes.step = bracket.far;
                        kink_slopes.near = bracket.near;
                    } else if (bracketed && shown_clear) {
                        // The kink within a quarter of the tolerance's move:
                        // the point's slope on that side is the one past it.
                        (clear_side > 0 ? kink_slopes.minus : kink_slopes.plus)[0] = bracket.beyond;
                    }
                }
                if (purpose == DerivativePurpose::kSensitivity) {
                    Unsettled u{i, -1, sided.plus[0], std::fabs(sided.plus[0] - sided.minus[0]), sided.step,
                                sided.noise[0]};
                    u.least_step = sided.step;
                    u.below = sided.minus[0];
                    u.kink = kink_slopes.clear_side < 0 ? -1 : 1;
                    unsettled_.push_back(u);
                }
            } else if (status >= 0 && best > kUnsettledShare && best < kInfinity) {
                // A slope its purpose cannot have to five times the accuracy
                // it asks for (the sensitivities: 0.5 %), said by the caller.
                unsettled.least_step =
                    std::fabs(offsets.front()) * std::ldexp(1.0, -static_cast<int>(levels.size() - 1));
                unsettled_.push_back(unsettled);
            }
        }
        evaluator.SetDifferenceRuns(0.0, -1);
        if (status < 0) break;

        const Level& level = levels[chosen];
        const bool three = level.stencil.size() == 3 && !at_kink;
        const Quotient& q = level.f;
        point.df[At(i)] = q.slope;
        point.df_error[At(i)] = f_error;
        // At a kink the first-order test takes the side along which the
        // objective falls (the steeper where both sides do), a slope of 0
        // where neither does; the constraints' slopes of the same side.
        int kink_side = 0;  // +1 above, -1 below
        if (at_kink) {
            const double up = -kink_slopes.plus[0], down = kink_slopes.minus[0];
            kink_side = kink_slopes.clear_side != 0                                ? kink_slopes.clear_side
                        : purpose == DerivativePurpose::kSensitivity || up >= down ? 1
                                                                                   : -1;
            const double slope = kink_side > 0 ? kink_slopes.plus[0] : kink_slopes.minus[0];
            const bool falls = purpose == DerivativePurpose::kSensitivity || kink_slopes.clear_side != 0 ||
                               std::max(up, down) > 0.0;
            point.df[At(i)] = falls ? slope : 0.0;
            point.df_error[At(i)] = kink_slopes.noise[0];
        }
        shown.slope = point.df[At(i)];
        shown.slope_seen = std::isfinite(point.df[At(i)]);
        // Runs noisier than they claim: the curvature of the widest step,
        // where noise misleads it least.
        const Level& curved = least_accuracy > 0.0 && levels[0].stencil.size() == 3 ? levels[0] : level;
        if (three && std::isfinite(curved.f.curvature)) {
            shown.curvature = curved.f.curvature;
            shown.known = true;
        }
        point.curvature[At(i)] = shown.known ? shown.curvature : kNaN;
        // A kink on one side within the least step: the clear side's slope
        // holds at most that far, which the test's model takes as its
        // curvature (its minimum a step away). Where runs kept to its line
        // up to a bracket of the kink, the slope holds that far at least:
        // the model is the line up to there, and the kink's bracket beyond
        // it the slope's error (so that the most the point may gain is up
        // to the bracket's far end).
        if (at_kink && kink_slopes.clear_side != 0 && kink_slopes.near > 0.0) {
            point.curvature[At(i)] = kNaN;
            point.reach[At(i)] = kink_slopes.near;
            point.df_error[At(i)] =
                std::max(point.df_error[At(i)],
                         std::fabs(point.df[At(i)]) * (kink_slopes.step - kink_slopes.near) / kink_slopes.near);
        } else if (at_kink && kink_slopes.clear_side != 0 && kink_slopes.step > 0.0) {
            point.curvature[At(i)] = std::fabs(point.df[At(i)]) / kink_slopes.step;
        }
        shown.step = h * std::ldexp(1.0, -static_cast<int>(chosen));
        // The runs, for a later quotient at this point.
        shown.kept.clear();
        for (const Sample& s : level.stencil)
            if (s.x != x) shown.kept.push_back(s);
        shown.kept_at = point.x;
        shown.kept_f = point.f;
        shown.kept_kind = kind;
        // A secant curvature from two two-point slopes at values of the
        // variable more than a step apart.
        if (!three && std::isfinite(q.slope)) {
            const double dx = x - shown.secant_x;
            if (shown.secant_seen && std::fabs(dx) > h) {
                shown.secant = (q.slope - shown.secant_slope) / dx;
                shown.secant_known = std::isfinite(shown.secant);
            }
            shown.secant_x = x;
            shown.secant_slope = q.slope;
            shown.secant_seen = true;
        }
        // The constraints, each with its own noise and curvature; those not
        // active keep 0.
        for (int j = 0; j < m; ++j) {
            if (problem.constraints[At(j)].active != 1) continue;
            const std::size_t cell = At(j) * At(n) + At(i);
            const Quotient& qg = level.g[At(j)];
            point.dg[cell] = qg.slope;
            point.dg_error[cell] = g_error[At(j)];
            if (kink_side != 0) {
                point.dg[cell] = kink_side > 0 ? kink_slopes.plus[At(j) + 1] : kink_slopes.minus[At(j) + 1];
                point.dg_error[cell] = kink_slopes.noise[At(j) + 1];
            }
            double& known = shown.g_curvature[At(j)];
            if (three && std::isfinite(curved.g[At(j)].curvature)) known = curved.g[At(j)].curvature;
            point.g_curvature[cell] = known;
        }
    }
    // A point whose values were neither given nor needed keeps them unknown.
    if (!base_known && !given) {
        point.g.clear();
        if (std::isnan(point.f)) point.f = 0.0;
    }
    return status;
}

} // namespace orv::optimisation
