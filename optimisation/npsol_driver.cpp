#include "optimisation/npsol_driver.hpp"

#include "common/error.hpp"
#include "flowsheet/process_model.hpp"
#include "common/cformat.hpp"
#include "optimisation/derivatives.hpp"
#include "optimisation/kept_point.hpp"
#include "optimisation/reduced_model.hpp"
#include "optimisation/user_units.hpp"
#include "optimisation/verdict.hpp"

#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>

namespace orv::optimisation {

namespace {

NpsolDriver*& InstancePointer() {
    static NpsolDriver* instance = nullptr;
    return instance;
}

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// The option lines of every run, in their order.
constexpr const char* kRunOptions[] = {
    "Verify No ",
    "Optimality Tolerance 1.0E-3 ",
    "Derivative Level = 3 ",
    "Function Precision 1.0E-7 ",
    "Difference Interval 1.0E-2 ",
    "Central Difference Interval 1.0E-2 ",
    "Linear Feasibility Tolerance 1.0E-3 ",
    "Nonlinear Feasibility Tolerance 1.0E-3 ",
};

// Entry k of a list, 0 when it has none (the traces print three entries).
double Entry(const double* values, int count, int k) { return k < count ? values[k] : 0.0; }

} // namespace

NpsolDriver::NpsolDriver() { InstancePointer() = this; }

NpsolDriver::~NpsolDriver() {
    if (InstancePointer() == this) InstancePointer() = nullptr;
}

NpsolDriver* NpsolDriver::Instance() { return InstancePointer(); }

void NpsolDriver::SetOption(std::string_view line) {
    // Words and the last number of the line, case and blanks aside.
    std::istringstream in{std::string(line)};
    std::string words;
    double value = 0.0;
    bool has_value = false;
    for (std::string word; in >> word;) {
        char* end = nullptr;
        const double number = std::strtod(word.c_str(), &end);
        if (end != word.c_str() && *end == '\0') {
            value = number;
            has_value = true;
            continue;
        }
        if (word == "=") continue;
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
        words += (words.empty() ? "" : " ") + word;
    }
    if (words == "optimality tolerance" && has_value && value > 0.0) {
        settings_.optimality_tolerance = value;  // relative change of the objective
    } else if (words == "nonlinear feasibility tolerance" && has_value && value > 0.0) {
        settings_.feasibility_tolerance = value;  // each constraint row's tolerance
    } else if (words == "infinite bound size" && has_value && value > 0.0) {
        settings_.infinite_bound = value;  // bounds beyond are none
    } else if (words == "derivative level" && has_value) {
        // Level 3: the callbacks give every derivative, which they always do.
        settings_.derivative_level = static_cast<int>(value);
    } else if (words == "verify no" || words == "function precision" || words == "difference interval" ||
               words == "central difference interval" || words == "linear feasibility tolerance") {
        // No counterpart in this solver: no verification, its own precision,
        // the driver's own differences, no linear constraints.
        settings_.without_counterpart.emplace_back(line);
    } else {
        std::cout << "\n\n Warning: the optimiser option \"" << line << "\" is not known; it is ignored.\n";
    }
}

OptimisationVerdict NpsolDriver::Verdict(const OptimisationProblem& problem) const {
    if (end_verdict_) return *end_verdict_;
    RunEnd end;
    end.outcome = outcome_;
    end.judgement = judgement_;
    end.x = std::span<const double>(problem.x).first(At(problem.n));
    end.f = problem.f;
    end.g = problem.g;
    end.relative_tolerance = tolerance_;
    return JudgeEnd(problem, rows_, row_tolerances_, end).verdict;
}

bool NpsolDriver::PointMoved(std::span<const double> x) {
    bool moved = last_point_.size() != x.size();
    for (std::size_t i = 0; !moved && i < x.size(); ++i) moved = std::fabs(x[i] - last_point_[i]) > 1e-6;
    if (moved) last_point_.assign(x.begin(), x.end());
    return true;  // the model is run at every point
}

int NpsolDriver::EvaluateAt(int kind, std::span<const double> x, double& f, std::span<double> g) {
    PointMoved(x);
    ++evaluations_;
    const int status = evaluator_->Evaluate(kind, x, *problem_);
    if (status < 0) {
        evaluating_.Failed(x);
        return status;
    }
    f = problem_->f;
    if (!std::isfinite(f)) {
        const std::string stops =
            "\n\n The objective function is not a number at this point: the optimisation stops.\n";
        std::cout << stops;
        NoteFailureMessage(stops);
        return kEvaluationNotFinite;
    }
    for (int j = 0; j < m_; ++j) {
        g[At(j)] = problem_->g[At(j)];
        if (!std::isfinite(g[At(j)]) && problem_->constraints[At(j)].active == 1) {
            const std::string stops = CFormat(
                "\n\n The constraint %s is not a number at this point: the optimisation stops.\n",
                problem_->constraints[At(j)].name.c_str());
            std::cout << stops;
            NoteFailureMessage(stops);
            return kEvaluationNotFinite;
        }
    }
    // The plant's own values, where the evaluation is the plant's: every
    // point that ran, the difference points included.
    if (!local_ || kind == flowsheet::pass_mode::kRigorous) NoteRan(x, f, g);
    return 0;
}

void NpsolDriver::Stop(int status) {
    status_ = status;
    if (opt_ != nullptr) nlopt_force_stop(static_cast<nlopt_opt>(opt_));
}

void NpsolDriver::StopFor(SqpOutcomeCode reason, std::string why) {
    stop_reason_ = reason;
    stop_detail_ = std::move(why);
    if (opt_ != nullptr) nlopt_force_stop(static_cast<nlopt_opt>(opt_));
}

bool NpsolDriver::Values(const double* x) {
    FirstOrderPoint& at = point_.at;
    at.x.assign(x, x + n_);
    point_.has_values = point_.has_gradient = false;
    at.g.assign(At(m_), 0.0);
    if (const int i = RunawayCoordinate(at.x); i >= 0) {
        StopFor(SqpOutcomeCode::kUnbounded,
                CFormat("the free variable %s runs to %g", problem_->variables[At(i)].name.c_str(), x[i]));
        return false;
    }
    point_.failed = false;
    evaluating_ = gradients_ > 0 ? "a trial step of the solver"
                  : starts_ == 0 ? "the start point"
                                 : "the point the solver started again from";
    const int status = EvaluateAt(kind_, at.x, at.f, at.g);
    // A trial step of the solver's line search (a point after a start's
    // first gradient) that the plant cannot run is a step too long: the
    // solver, handed an infinite objective, shortens it, within the limit.
    if (status < 0 && opt_ != nullptr && gradients_ > 0 && failed_trials_ < kSqpFailedTrialLimit) {
        ++failed_trials_;
        point_.failed = true;
        const std::string goes_on =
            "\n\n That point was a trial step of the solver: the run goes on with a shorter step.\n";
        std::cout << goes_on;
        NoteFailureMessage(goes_on);
        return true;
    }
    // A start after a failed test that cannot run where it was to begin
    // (where its rows hold again, along the test's descent) begins at the
    // point judged instead.
    if (status < 0 && opt_ != nullptr && gradients_ == 0 && !restart_from_.empty()) {
        restart_failed_ = true;
        const std::string goes_on = "\n\n That point was where the solver was to start again: it starts from the "
                                    "point it judged.\n";
        std::cout << goes_on;
        NoteFailureMessage(goes_on);
        nlopt_force_stop(static_cast<nlopt_opt>(opt_));
        return false;
    }
    if (status < 0) {
        if (gradients_ > 0)
            evaluating_ = CFormat("a trial step of the solver, the last of %d in a row that failed",
                                  kSqpFailedTrialLimit + 1);
        Stop(status);
        return false;
    }
    failed_trials_ = 0;
    if (at.f < -kSqpUnboundedObjective) {
        StopFor(SqpOutcomeCode::kUnbounded, CFormat("the objective %g falls without bound", at.f));
        return false;
    }
    // Every row takes the feasibility tolerance.
    seen_.Record(at.x, at.f, WorstRow(rows_, row_tolerances_, at.g).Breaks());
    point_.has_values = true;
    return true;
}

bool NpsolDriver::Derivatives() {
    // The limit counts the solver's requests, not the test's at its end.
    if (opt_ != nullptr && gradients_ >= gradient_limit_) {
        StopFor(SqpOutcomeCode::kIterationLimit, {});
        return false;
    }
    ++gradients_;
    FirstOrderPoint& at = point_.at;
    int status = 0;
    if (kind_ == kReducedModelKind && evaluator_->HasDerivatives()) {
        // The reduced model's analytic derivatives, without a run.
        at.df.assign(At(n_), 0.0);
        at.dg.assign(At(m_) * At(n_), 0.0);
        at.curvature.assign(At(n_), std::numeric_limits<double>::quiet_NaN());
        status = evaluator_->Derivatives(at.x, *problem_, at.df, at.dg);
    } else {
        const Evaluation evaluate = [this](int, std::span<const double> x, double& f, std::span<double> g) {
            return EvaluateAt(kind_, x, f, g);
        };
        evaluating_.About("a difference point of the solver's derivatives", at.x);
        status = quotients_.Take(evaluate, *evaluator_, kind_, *problem_, DerivativePurpose::kMinimiser, at);
    }
    if (status < 0) {
        Stop(status);
        return false;
    }
    return DerivativesFinite();
}

bool NpsolDriver::DerivativesFinite() {
    // The derivatives the solver reads: the objective's and the active rows'.
    const FirstOrderPoint& at = point_.at;
    for (int i = 0; i < n_; ++i) {
        const SolverVariable& v = problem_->variables[At(i)];
        if (!std::isfinite(at.df[At(i)])) {
            StopFor(SqpOutcomeCode::kNotFinite,
                    CFormat("the objective's derivative to %s is %g", v.name.c_str(), at.df[At(i)]));
            return false;
        }
        for (const ResidualRow& row : rows_) {
            const double d = at.dg[At(row.constraint) * At(n_) + At(i)];
            if (!std::isfinite(d)) {
                StopFor(SqpOutcomeCode::kNotFinite,
                        CFormat("the derivative of constraint %s to %s is %g",
                                problem_->constraints[At(row.constraint)].name.c_str(), v.name.c_str(), d));
                return false;
            }
        }
    }
    point_.has_gradient = true;
    return true;
}

bool NpsolDriver::Provide(const double* x, bool gradient) {
    if (status_ < 0 || failure_ || restart_failed_ || stop_reason_ != SqpOutcomeCode::kStopped) return false;
    try {
        const FirstOrderPoint& at = point_.at;
        const bool same = point_.has_values && at.x.size() == At(n_) &&
                          std::memcmp(at.x.data(), x, At(n_) * sizeof(double)) == 0;
        if (!same && !Values(x)) return false;
        if (point_.failed) return true;
        // The first value of a start fixes the solver's scale.
        if (objective_factor_ == 0.0) objective_factor_ = SqpObjectiveFactor(point_.at.f, kPlantObjectiveScaleBound);
        if (gradient && !point_.has_gradient && !Derivatives()) return false;
        return true;
    } catch (...) {
        // Nothing crosses the solver's C frames: the error is thrown again
        // after the solver has returned.
        failure_ = std::current_exception();
        if (opt_ != nullptr) nlopt_force_stop(static_cast<nlopt_opt>(opt_));
        return false;
    }
}

void NpsolDriver::Trace(const char* format, double a, double b, double c, double d) const {
    if (problem_->print_mode != 0) std::printf(format, a, b, c, d);
}

double NpsolDriver::objfun(unsigned n, const double* x, double* grad, void* data) {
    auto* self = static_cast<NpsolDriver*>(data);
    const bool print = self->problem_->print_mode != 0;
    if (print) std::printf("\nHello from objfun\n");
    if (!self->Provide(x, grad != nullptr)) {
        if (grad != nullptr) std::fill(grad, grad + n, 0.0);
        return 0.0;
    }
    // The solver shortens a step whose objective is infinite.
    if (self->point_.failed) {
        if (grad != nullptr) std::fill(grad, grad + n, 0.0);
        return HUGE_VAL;
    }
    const int count = static_cast<int>(n);
    const FirstOrderPoint& at = self->point_.at;
    self->Trace("\n\n OBJECTIVE x, objf %15.10f %15.10f %15.10f %15.10f", Entry(x, count, 0), Entry(x, count, 1),
                Entry(x, count, 2), at.f);
    const double factor = self->objective_factor_;
    if (grad != nullptr) {
        std::transform(at.df.begin(), at.df.end(), grad, [factor](double d) { return d * factor; });
        if (print)
            std::printf("\n OBJECTIVE grad x %15.10f %15.10f %15.10f \n", Entry(at.df.data(), count, 0),
                        Entry(at.df.data(), count, 1), Entry(at.df.data(), count, 2));
    }
    return at.f * factor;
}

void NpsolDriver::Rows(bool equalities, double* result, const double* x, double* grad) {
    const bool print = problem_->print_mode != 0;
    if (print) std::printf("\nHello from confun\n");
    const int first = equalities ? 0 : equality_rows_;
    const int count = equalities ? equality_rows_ : static_cast<int>(rows_.size()) - equality_rows_;
    // The solver asks no rows where the objective is infinite.
    if (!Provide(x, grad != nullptr) || point_.failed) {
        std::fill(result, result + count, 0.0);
        if (grad != nullptr) std::fill(grad, grad + At(count) * At(n_), 0.0);
        return;
    }
    // Rows lower - c <= 0 and c - upper <= 0 (equalities c - upper = 0):
    // the negated residual rows; the Jacobian row by row.
    const FirstOrderPoint& at = point_.at;
    for (int k = 0; k < count; ++k) {
        const ResidualRow& row = rows_[At(first + k)];
        result[k] = -row.sign * (at.g[At(row.constraint)] - row.bound);
        if (grad == nullptr) continue;
        for (int i = 0; i < n_; ++i)
            grad[At(k) * At(n_) + At(i)] = -row.sign * at.dg[At(row.constraint) * At(n_) + At(i)];
    }
    Trace("\n\n CONSTRAINT x, c %15.10f %15.10f %15.10f %15.10f", Entry(x, n_, 0), Entry(x, n_, 1), Entry(x, n_, 2),
          Entry(at.g.data(), m_, 0));
    if (print) std::printf("\nHello from confun 6\n");
    if (grad != nullptr && print) {
        const int cells = count * n_;
        std::printf("\n CONSTRAINT grad x %15.10f %15.10f %15.10f \n", Entry(grad, cells, 0), Entry(grad, cells, 1),
                    Entry(grad, cells, 2));
    }
}

void NpsolDriver::confun(unsigned, double* result, unsigned, const double* x, double* grad, void* data) {
    static_cast<NpsolDriver*>(data)->Rows(false, result, x, grad);
}

void NpsolDriver::equalities(unsigned, double* result, unsigned, const double* x, double* grad, void* data) {
    static_cast<NpsolDriver*>(data)->Rows(true, result, x, grad);
}

void NpsolDriver::Solve(int kind, OptimisationProblem& problem, flowsheet::ProcessModel& model) {
    FlowsheetEvaluator evaluator(model, FlowsheetEvaluator::Sections::kFromFirstFreeSection);
    if (kind != kReducedModelKind) model.stream_table().SetPassMode(kind);
    Solve(kind, problem, evaluator);
}

int NpsolDriver::Minimise(std::vector<double>& x, const std::vector<double>& lower,
                          const std::vector<double>& upper) {
    nlopt_opt opt = nlopt_create(NLOPT_LD_SLSQP, static_cast<unsigned>(n_));
    if (opt == nullptr) Fail("\n\n The optimiser cannot be created: the run stops.\n", -1);
    opt_ = opt;
    std::vector<double> tolerance = row_tolerances_;
    tolerance.resize(std::max<std::size_t>(rows_.size(), 1), SqpSettings::kDefaultRowTolerance);
    int result = nlopt_set_min_objective(opt, &NpsolDriver::objfun, this);
    if (result > 0) result = nlopt_set_lower_bounds(opt, lower.data());
    if (result > 0) result = nlopt_set_upper_bounds(opt, upper.data());
    if (result > 0 && equality_rows_ > 0)
        result = nlopt_add_equality_mconstraint(opt, static_cast<unsigned>(equality_rows_), &NpsolDriver::equalities,
                                                this, tolerance.data());
    const int inequalities = static_cast<int>(rows_.size()) - equality_rows_;
    if (result > 0 && inequalities > 0)
        result = nlopt_add_inequality_mconstraint(opt, static_cast<unsigned>(inequalities), &NpsolDriver::confun,
                                                  this, tolerance.data());
    // The run's tolerance: an optimality tolerance of 10^-d asks for d
    // correct figures of the objective, which a superlinear method whose
    // last step changes it by less than 10^-2d has.
    if (result > 0) result = nlopt_set_ftol_rel(opt, tolerance_);
    double f = 0.0;
    gradients_ = 0;
    failed_trials_ = 0;
    objective_factor_ = 0.0;  // fixed by the start's first value
    if (result > 0) result = nlopt_optimize(opt, x.data(), &f);
    nlopt_destroy(opt);
    opt_ = nullptr;
    ++starts_;
    return result;
}

bool NpsolDriver::JudgeFinalPoint(const std::vector<double>& x, FirstOrderPoint& at, std::vector<double>& restart_at,
                                  DerivativePurpose from) {
    // The values and derivatives the test needs at x, for the purpose;
    // false when an evaluation failed.
    const auto derivatives = [&](DerivativePurpose purpose) {
        int status = 0;
        evaluating_.About("a run of the first-order test", x);
        if (local_ && evaluator_->HasRigorous()) {
            // The plant's own values and derivatives, not the local model's.
            status = local_->Rigorous(*problem_, x, at, purpose);
        } else {
            // Values at the point, and quotients accurate enough for the test.
            if (!Provide(x.data(), false)) return false;
            at = point_.at;
            const Evaluation evaluate = [this](int, std::span<const double> y, double& f, std::span<double> g) {
                return EvaluateAt(kind_, y, f, g);
            };
            status = quotients_.Take(evaluate, *evaluator_, kind_, *problem_, purpose, at);
            if (status < 0) {
                Stop(status);
                return false;
            }
            if (at.g.size() != At(m_)) at.g = point_.at.g;
            // The next start's first gradient is this one.
            point_.at = at;
            point_.has_gradient = point_.has_values = DerivativesFinite();
        }
        if (status < 0) {
            status_ = status;
            return false;
        }
        return true;
    };
    const std::vector<double>& tolerances = row_tolerances_;
    Optimality optimality;
    // The reduced model's own derivatives are exact.
    const bool exact = kind_ == kReducedModelKind && !(local_ && evaluator_->HasRigorous());
    const TakeDerivatives take = [&](DerivativePurpose purpose, FirstOrderPoint&) {
        return derivatives(purpose) ? 0 : status::kStopped;
    };
    if (JudgeOnDerivatives(*problem_, rows_, tolerances, tolerance_, from, exact, take, at, optimality) < 0)
        return false;
    judgement_ = FinalPointJudgement{};
    if (!optimality.holds) {
        judgement_.not_optimal = NotOptimalMessage(*problem_, rows_, at, optimality, evaluator_->HasLoop());
        judgement_.at = at.x;
        judgement_.undecided = optimality.undecided;
    }
    // A point that breaks a row starts again where the row's linear model
    // holds: the method's first step from a broken row can stall.
    restart_at = optimality.breaks_row >= 0 ? RestoredPoint(*problem_, rows_, tolerances, at) : x;
    descent_ = optimality.breaks_row >= 0 ? std::vector<double>{} : optimality.step;
    // The move the next start is about: the descent, or where the broken
    // rows hold.
    region_ = optimality.step;
    if (optimality.breaks_row >= 0)
        for (int i = 0; i < n_; ++i) region_[At(i)] = restart_at[At(i)] - x[At(i)];
    return true;
}

void NpsolDriver::Solve(int kind, OptimisationProblem& problem, PointEvaluator& evaluator,
                        const std::vector<std::string>& extra_options) {
    if (kind == kReducedModelKind && !evaluator.HasDerivatives()) {
        Fail("\n\n The NPSOL optimiser with ModelMode APPROXIMATE evaluates the reduced quadratic model, which is "
             "not at hand: the run stops.\n",
             kReducedModelMissing);
    }
    CheckFreeVariables(problem, false);

    problem_ = &problem;
    local_.reset();
    counting_ = std::make_unique<CountingEvaluator>(evaluator);
    evaluator_ = counting_.get();
    kind_ = kind;
    n_ = problem.n;
    m_ = problem.m;
    status_ = 0;
    stop_reason_ = SqpOutcomeCode::kStopped;
    stop_detail_.clear();
    seen_.Clear();
    gradients_ = 0;
    evaluations_ = 0;
    starts_ = 0;
    failure_ = nullptr;
    point_ = Point{};
    last_point_.clear();
    kept_.Clear();
    checked_moves_.clear();
    end_verdict_.reset();
    kept_point_ = false;
    evaluating_.clear();
    restart_from_.clear();
    restart_failed_ = false;
    outcome_ = SqpOutcome{};
    judgement_ = FinalPointJudgement{};
    settings_ = NpsolSettings{};
    for (const char* line : kRunOptions) SetOption(line);
    for (const std::string& line : extra_options) SetOption(line);
    // One meaning of the tolerance in every driver: the run's, else the
    // square of the optimality tolerance (the figures it asks for).
    tolerance_ = RunTolerance(problem, settings_.optimality_tolerance * settings_.optimality_tolerance);
    // Central quotients, as the solver's derivative level asks.
    quotients_.Reset(problem, flowsheet::derivation_mode::kTwoSide, tolerance_);
    if (kind == flowsheet::pass_mode::kResponseSurface || kind == kReducedModelKind) {
        local_ = std::make_unique<LocalModel>(*counting_, kind, quotients_);
        evaluator_ = local_.get();
    }
    rows_ = ResidualRows(problem);
    NoteRunAccuracy(rows_, evaluator_->RelativeAccuracy(local_ ? flowsheet::pass_mode::kRigorous : kind, 0.0));
    // Each row's tolerance the pass-wise driver's, within the option's.
    row_tolerances_ = RowTolerances(rows_);
    for (double& t : row_tolerances_) t = std::min(t, settings_.feasibility_tolerance);
    if (local_) {
        // The plant's runs are the points that ran; so are the fit's of the
        // reduced model, and the start the set-up ran under the surfaces.
        WatchRunsUnder(*local_, evaluator, kind, At(n_),
                       [this](std::span<const double> x, double f, std::span<const double> g) { NoteRan(x, f, g); });
        if (kind == flowsheet::pass_mode::kResponseSurface) {
            std::vector<double> start(At(n_));
            for (int i = 0; i < n_; ++i) {
                const SolverVariable& v = problem.variables[At(i)];
                start[At(i)] = std::clamp(v.x0, SqpBound(v.lower, settings_.infinite_bound),
                                          SqpBound(v.upper, settings_.infinite_bound));
            }
            local_->SetStart(start);
        }
    }
    equality_rows_ = EqualityRows(rows_);
    if (equality_rows_ > n_) {
        Fail(CFormat("\n\n %d equality constraints for %d free variables: the run stops.\n", equality_rows_, n_),
               status::kBoundsCross);
    }
    gradient_limit_ = problem.pass_limit > 0 ? problem.pass_limit : std::max(50, 3 * n_ + 10 * m_);

    std::vector<double> x(At(n_)), lower(At(n_)), upper(At(n_));
    for (int i = 0; i < n_; ++i) {
        const SolverVariable& v = problem.variables[At(i)];
        lower[At(i)] = SqpBound(v.lower, settings_.infinite_bound);
        upper[At(i)] = SqpBound(v.upper, settings_.infinite_bound);
        x[At(i)] = ClampedStart(v, lower[At(i)], upper[At(i)]);
    }

    // Starts until the final point passes the first-order test, or no
    // start can go on from it: past the budget, the starts used up, no gain
    // on the point the start began from, or the test undecided.
    SqpOutcomeCode code = SqpOutcomeCode::kConverged;
    int result = 0;
    double f = 0.0;
    // Points the test judged: where the current start began, and the best.
    struct Judged {
        std::vector<double> x;
        double f = 0.0;
        double breach = 0.0;
        FinalPointJudgement judgement;
        FirstOrderPoint at;
        bool Better(const Judged& other, double tolerance) const {
            return BetterPoint(f, breach, other.f, other.breach, tolerance * (1.0 + std::fabs(other.f)));
        }
    };
    std::optional<Judged> began_from, best;
    std::optional<FirstOrderPoint> final_derivatives;
    int first_start = 0;
    int budget_from = 0;  // the evaluations before the plant's runs took over, 0 none
    std::pair<std::vector<double>, std::vector<double>> box{lower, upper};
    // A point judged at once, without a start of the solver: a better point
    // along a failed test's descent under the local models.
    bool judge_at_once = false;
    // That point is the last start's end brought back onto its rows.
    bool restored_at_once = false;
    for (;;) {
        judgement_ = FinalPointJudgement{};
        final_derivatives.reset();
        if (!judge_at_once) {
            seen_.Clear();
            result = Minimise(x, box.first, box.second);
            if (restart_failed_) {
                restart_failed_ = false;
                x = restart_from_;
                seen_.Clear();
                point_ = Point{};
                result = Minimise(x, box.first, box.second);
            }
            restart_from_.clear();
            if (starts_ == 1) first_start = counting_->Count();
            if (failure_) std::rethrow_exception(failure_);
            if (status_ < 0) break;
            code = seen_.Judge(ClassifyNloptResult(result, stop_reason_).code, x, tolerance_, &f);
            // On a local model the plant's own test judges wherever the
            // surrogate's minimisation ended with a point, on the plant
            // wherever the solver stopped short.
            if (local_ ? SurrogateEndJudged(static_cast<int>(code)) : ShortStopJudged(static_cast<int>(code)))
                code = SqpOutcomeCode::kConverged;
            if (code != SqpOutcomeCode::kConverged) break;
        } else if (!restored_at_once) {
            // A point brought back onto its rows is the end of the start
            // before, judged where it holds them: no start of its own.
            ++starts_;
        }
        FirstOrderPoint at;
        std::vector<double> restart_at;
        if (!JudgeFinalPoint(x, at, restart_at)) {
            if (failure_) std::rethrow_exception(failure_);
            break;
        }
        final_derivatives = at;
        f = at.f;
        if (!local_ || evaluator_->HasRigorous()) NoteRan(x, at.f, at.g);
        const Judged judged{x, at.f, Breach(rows_, row_tolerances_, at.g), judgement_, at};
        if (!best || judged.Better(*best, tolerance_)) best = judged;
        if (judgement_.not_optimal.empty()) break;
        const bool spent = counting_->Count() > RunBudget(first_start, n_) + budget_from;
        // The run ends at the best point it judged, with its judgement.
        const auto end_at_best = [&] {
            if (best->x != x) {
                x = best->x;
                final_derivatives = best->at;
                judgement_ = best->judgement;
            }
            judgement_.budget_spent = spent;
            if (spent) judgement_.undecided = false;
        };
        if (spent || starts_ >= kStartLimit) {
            end_at_best();
            break;
        }
        x = restart_at;
        // A better point along the test's descent (rigorous values under the
        // local models): its path's end, or a quarter of the way, back on
        // the rows the move breaks. A trial that fails is no better point.
        const PointValues evaluate = [&](std::span<const double> y, double& value, std::span<double> g) {
            // The point's values kept are not the model's any more.
            point_ = Point{};
            const int status = EvaluateAt(local_ ? flowsheet::pass_mode::kRigorous : kind_, y, value, g);
            if (status < 0)
                std::cout << "\n\n That point was a trial step along the first-order test's descent: the run goes "
                             "on from the point it judged.\n";
            return status;
        };
        int inconclusive = 0;
        std::vector<double> found =
            BetterPointAlong(*problem_, rows_, row_tolerances_, at, descent_, tolerance_, evaluate, &inconclusive);
        if (status_ < 0) break;
        if (inconclusive == 0 && !descent_.empty()) checked_moves_.push_back(judged.x);
        // A failed test whose descent the plant runs along, on its rows,
        // and does not gain on is taken again on closer derivatives, checked
        // over halved steps.
        bool unconfirmed = false;
        if (found.empty() && inconclusive == 0 && !judgement_.undecided && !descent_.empty()) {
            if (!JudgeFinalPoint(judged.x, at, restart_at, DerivativePurpose::kCloserVerdict)) {
                if (failure_) std::rethrow_exception(failure_);
                break;
            }
            final_derivatives = at;
            if (judgement_.not_optimal.empty()) {
                x = judged.x;  // the point stands
                break;
            }
            x = restart_at;
            if (!judgement_.undecided) {
                found = BetterPointAlong(*problem_, rows_, row_tolerances_, at, descent_, tolerance_, evaluate,
                                         &inconclusive);
                if (status_ < 0) break;
                if (inconclusive == 0 && !descent_.empty()) checked_moves_.push_back(judged.x);
                unconfirmed = found.empty() && inconclusive == 0 && !descent_.empty();
            }
        }
        const bool better = !found.empty();
        if (better) x = found;
        // Where the derivatives could not decide, or claim a move the plant
        // does not gain along, the plant does: a point from which the move
        // the test finds best gains less than a quarter of the tolerance,
        // simulated, stands.
        if ((judgement_.undecided || unconfirmed) && !better) {
            const int kind = local_ ? flowsheet::pass_mode::kRigorous : kind_;
            if (!RunsShowAQuarterOf(*evaluator_, kind, tolerance_)) {
                x = judged.x;
                break;
            }
            judgement_ = FinalPointJudgement{};
            x = judged.x;
            final_derivatives = at;
            break;
        }
        const bool no_gain = began_from && !judged.Better(*began_from, tolerance_);
        // A point that breaks a row, where the local model or the solver's
        // linearisation missed it, may still have gained: where the row's
        // linear model is met (x, restart_at) the plant decides, and that
        // point is what the next start must better. Under the local models
        // it is judged at once (once in a row), so that the next local
        // model stands where the run is.
        const bool rigorous = local_ == nullptr || evaluator_->HasRigorous();
        const bool judge_restored = local_ != nullptr && !judge_at_once;
        restored_at_once = false;
        if (judged.breach > 0.0 && rigorous && (no_gain || judge_restored)) {
            FirstOrderPoint trial = at;
            trial.x = x;
            const bool ran = ValuesOnRows(*problem_, rows_, row_tolerances_, at, trial, evaluate) >= 0;
            const Judged restored{trial.x, trial.f, ran ? Breach(rows_, row_tolerances_, trial.g) : judged.breach,
                                  judgement_, at};
            if (!ran || (began_from && !restored.Better(*began_from, tolerance_))) {
                if (no_gain || ran) {
                    x = judged.x;
                    end_at_best();
                    break;
                }
            } else {
                x = trial.x;
                restored_at_once = judge_restored;
            }
        } else if (no_gain) {
            x = judged.x;
            end_at_best();
            break;
        }
        began_from = judged;
        if (restored_at_once) {
            judge_at_once = true;
            std::cout << "\n\n " << judgement_.not_optimal << "; where the row holds again, the point is judged.\n";
            continue;
        }
        // Under the local models the better point is judged at once: the
        // surrogate has brought the run near, and a rigorous step along the
        // plant's own descent goes on from there.
        // Once in a row: a point so judged that fails again has the solver
        // start from there on a new local model, which follows the plant's
        // coupled variables where single descent steps would zig-zag.
        judge_at_once = local_ != nullptr && better && !judge_at_once;
        if (judge_at_once) {
            std::cout << "\n\n " << judgement_.not_optimal << "; a step along its descent gains: the point there is "
                         "judged.\n";
            continue;
        }
        std::cout << "\n\n " << judgement_.not_optimal << "; the solver starts again from there.\n";
        // On a new local model at the point, whose trust region the next
        // start keeps to.
        if (local_) {
            // The new model stands where the solver starts again: a better
            // point along the test's descent takes the plant's values and
            // derivatives of its own.
            FirstOrderPoint model_at = at;
            if (x != at.x && evaluator_->HasRigorous()) {
                evaluating_.About("a run of the new local model's point", x);
                status_ = local_->Rigorous(*problem_, x, model_at);
                point_ = Point{};
                if (status_ < 0) break;
                NoteRan(model_at.x, model_at.f, model_at.g);
            }
            evaluating_ = "the rigorous run of a new local model at " + PointInUserUnits(*problem_, model_at.x);
            status_ = local_->Renew(*problem_, model_at, region_);
            // Where the plant's own runs take over from the response
            // surfaces, they have a budget of their own.
            if (local_->OnPlant() && budget_from == 0) budget_from = counting_->Count();
            point_ = Point{};
            if (status_ < 0) break;
            std::vector<double> box_lower, box_upper;
            if (!local_->Box(lower, upper, box_lower, box_upper)) break;
            for (int i = 0; i < n_; ++i) x[At(i)] = std::clamp(x[At(i)], box_lower[At(i)], box_upper[At(i)]);
            box = {box_lower, box_upper};
        }
        // Where the start begins at a point that has not run, the point
        // judged stands behind it.
        if (x != judged.x) restart_from_ = judged.x;
    }

    // The solver's outcome: a failed evaluation is a fatal stop; a stop of
    // ours (a limit, unbounded, not finite) its reason; the best point the
    // solver hands back judged by what it was there.
    if (status_ < 0) code = SqpOutcomeCode::kStopped;
    outcome_.nlopt_result = result;
    outcome_.code = static_cast<int>(code);
    outcome_.type = status_ < 0 ? status::minimiser::kFatal : SqpOutcomeType(code);
    outcome_.iterations = gradients_;
    outcome_.evaluations = counting_->Count();
    outcome_.message = CFormat("SQP (NPSOL) avsluttet etter %d start(er) og %d flowsheetberegninger: %s (NLopt %d), "
                               "f %.9e",
                               starts_, counting_->Count(), sqp_outcome_text(code), result, f);
    if (!stop_detail_.empty()) outcome_.message += ": " + stop_detail_;
    std::cout << "\n\n " << outcome_.message << "\n";
    if (status_ < 0) {
        FillDerivativeTable(nullptr);
        const std::string kept = KeepBestPoint();
        throw FatalError(outcome_.message + "\n" + kept, status_);
    }

    // The model and the problem end at the solver's final point, and its
    // derivatives fill the table: the test's, or quotients taken there.
    if (!final_derivatives && point_.has_gradient && point_.at.x == x) final_derivatives = point_.at;
    if (!final_derivatives) {
        FirstOrderPoint at;
        at.x = x;
        const Evaluation evaluate = [this](int, std::span<const double> y, double& value, std::span<double> g) {
            return EvaluateAt(kind_, y, value, g);
        };
        int status = ValuesAt(evaluate, m_, x, at);
        if (status >= 0) status = quotients_.Take(evaluate, *evaluator_, kind_, problem, DerivativePurpose::kVerdict, at);
        if (status >= 0) final_derivatives = at;
    }
    FillDerivativeTable(final_derivatives ? &*final_derivatives : nullptr);
    double final_f = 0.0;
    std::vector<double> g(At(m_));
    evaluating_ = "the solver's final point";
    const int status = EvaluateAt(kind, x, final_f, g);
    if (status < 0) {
        status_ = status;
        const std::string kept = KeepBestPoint();
        throw FatalError("The evaluation at the optimiser's final point failed\n" + kept, status);
    }
    evaluator_->Apply(x, problem);
    JudgeRunEnd(x, final_f, g, final_derivatives ? &*final_derivatives : nullptr);
}

void NpsolDriver::JudgeRunEnd(std::span<const double> x, double f, std::span<const double> g,
                              const FirstOrderPoint* at) {
    OptimisationProblem& problem = *problem_;
    RunEnd end;
    end.outcome = outcome_;
    end.judgement = judgement_;
    end.judgement.move_checked =
        std::any_of(checked_moves_.begin(), checked_moves_.end(),
                    [&](const std::vector<double>& p) { return std::equal(p.begin(), p.end(), x.begin(), x.end()); });
    end.x = x;
    end.f = f;
    end.g = g;
    // Under the local models the plant's own values at the end are those
    // the test took there; a point that ran is compared with them.
    const bool rigorous_here = local_ && at != nullptr && evaluator_->HasRigorous() && at->x.size() == x.size() &&
                               std::equal(at->x.begin(), at->x.end(), x.begin());
    if (rigorous_here) {
        end.f = at->f;
        end.g = at->g;
    }
    // Elsewhere the plant runs the end once: an end is always compared with
    // the best point that ran, on the plant's own values.
    std::vector<double> plant_g;
    bool plant_here = !local_ || rigorous_here;
    // Under the response surfaces the set-up ran the start on the plant: it
    // is among the points that ran, on a run of its own where none held
    // there since, and the plant then runs the end again for the tables.
    if (local_ && evaluator_->HasRigorous() && !local_->StartRan()) {
        point_ = Point{};
        if (local_->StartOnPlant(problem) >= 0) plant_here = false;
    }
    if (!plant_here && local_ && evaluator_->HasRigorous()) {
        double plant_f = 0.0;
        plant_g.assign(At(m_), 0.0);
        evaluating_ = "the plant's run at the solver's final point";
        if (EvaluateAt(flowsheet::pass_mode::kRigorous, x, plant_f, plant_g) >= 0) {
            end.f = plant_f;
            end.g = plant_g;
            plant_here = true;
        }
        evaluator_->Apply(x, problem);
    }
    end.ran = plant_here ? &kept_ : nullptr;
    end.relative_tolerance = tolerance_;
    end.noise = evaluator_->RelativeAccuracy(local_ ? flowsheet::pass_mode::kRigorous : kind_, 0.0) *
                std::max(problem.objective_size, std::fabs(end.f));
    const EndJudgement judged = JudgeEnd(problem, rows_, row_tolerances_, end);
    end_verdict_ = judged.verdict;
    if (!judged.beaten) return;
    std::cout << "\n\n " << judged.verdict.message << "\n";
    // The plant's run at that point for the tables, with its derivatives.
    const int kind = local_ ? flowsheet::pass_mode::kRigorous : kind_;
    point_ = Point{};
    FirstOrderPoint shown;
    shown.x = judged.shown;
    const Evaluation evaluate = [this, kind](int, std::span<const double> y, double& value, std::span<double> gy) {
        return EvaluateAt(kind, y, value, gy);
    };
    evaluating_ = "a difference point of the final derivatives at " + PointInUserUnits(problem, shown.x);
    int status = ValuesAt(evaluate, m_, shown.x, shown);
    if (status >= 0) status = quotients_.Take(evaluate, *evaluator_, kind, problem, DerivativePurpose::kVerdict, shown);
    FillDerivativeTable(status >= 0 ? &shown : nullptr);
    double value = 0.0;
    std::vector<double> values(At(m_));
    evaluating_ = "the best point that ran, again for the tables";
    if (status >= 0) status = RunAgain([&] { return EvaluateAt(kind, shown.x, value, values); });
    if (status < 0) {
        status_ = status;
        const std::string kept = KeepBestPoint();
        throw FatalError("The evaluation at the best point that ran failed\n" + kept, status);
    }
    evaluator_->Apply(shown.x, problem);
}

void NpsolDriver::NoteRan(std::span<const double> x, double f, std::span<const double> g) {
    kept_.Note(x, f, Breach(rows_, row_tolerances_, g), tolerance_, g.first(std::min(g.size(), At(m_))));
}

std::string NpsolDriver::KeepBestPoint() {
    int again = 0;
    double f = 0.0;
    // Under the response surfaces the set-up ran the start on the plant: it
    // is among the points that ran, on a run of its own where none held
    // there since.
    if (local_ && evaluator_->HasRigorous()) {
        point_ = Point{};
        local_->StartOnPlant(*problem_);
    }
    if (kept_.Known()) {
        // The plant's own run at the point, whatever the run's kind: the
        // tables show the plant.
        point_ = Point{};
        const int kind = local_ && evaluator_->HasRigorous() ? flowsheet::pass_mode::kRigorous : kind_;
        std::vector<double> g(At(m_));
        const std::vector<double> kept = kept_.X();
        again = RunAgain([&] { return EvaluateAt(kind, kept, f, g); });
        if (again >= 0) {
            if (kind == kReducedModelKind) evaluator_->Apply(kept, *problem_);
            kept_point_ = true;
        }
    }
    return SayStop(*problem_, evaluating_.Said(*problem_), status_, kept_, again, f);
}

void NpsolDriver::FillDerivativeTable(const FirstOrderPoint* at) {
    OptimisationProblem& p = *problem_;
    p.df.fill(0.0);
    std::fill(p.dg.begin(), p.dg.end(), 0.0);
    p.derivatives_available = 0;
    if (at == nullptr || at->df.size() != At(n_)) {
        std::cout << "\n\n The derivative table (GetArray 101) stays empty: the optimiser stopped before it had "
                     "derivatives at its final point.\n";
        return;
    }
    std::copy(at->df.begin(), at->df.end(), p.df.begin());
    const std::size_t cells = std::min(p.dg.size(), At(m_) * At(n_));
    // Only the active constraints' derivatives.
    for (int j = 0; j < m_; ++j) {
        if (p.constraints[At(j)].active != 1) continue;
        for (int i = 0; i < n_; ++i) {
            const std::size_t cell = At(j) * At(n_) + At(i);
            if (cell < cells && cell < at->dg.size()) p.dg[cell] = at->dg[cell];
        }
    }
    p.derivatives_available = 1;
}

} // namespace orv::optimisation
