/*
 * Runs NLopt's SLSQP by reverse communication: the caller evaluates the model, and the ido flag of
 * Step carries each request and answer. NLopt runs inside a boost::context fiber. Its objective
 * and constraint callbacks go through Provide and Await, which suspend the fiber until the caller
 * has filled the cache with values (ido 1) or derivatives (ido 2) at the requested point; Step
 * then resumes it. Configure, then Step with ido 0, must come first. An ido of 0 back from Step
 * means the run is over and outcome_ holds the verdict. Every point with values is recorded in
 * seen_, so the returned best point can be judged against the last iterate.
 */
#include "optimisation/reverse_sqp.hpp"

#include "optimisation/problem.hpp"

#include <boost/context/fiber.hpp>
#include <boost/context/pooled_fixedsize_stack.hpp>
#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace orv::optimisation {

namespace ctx = boost::context;

namespace {

// The fiber runs NLopt and the short callbacks only; the model evaluations
// run on the caller's stack.
constexpr std::size_t kFiberStackBytes = 256 * 1024;

// Text longer than the 255 characters the buffer holds is cut off by snprintf.
std::string Line(const char* format, auto... values) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

} // namespace

double SqpObjectiveFactor(double f, double bound) {
    const double magnitude = std::fabs(f);
    // Of the objective as the drivers take it (ObjectiveScale), so that
    // prices ten times larger make the same steps.
    return bound > 0.0 && magnitude > bound ? 1.0 / std::sqrt(magnitude * ObjectiveScale(magnitude)) : 1.0;
}

double SqpBound(double bound, double none) {
    // A bound at or beyond ±none becomes infinite, which NLopt takes as no bound.
    if (bound <= -none) return -HUGE_VAL;
    if (bound >= none) return HUGE_VAL;
    return bound;
}

SqpClass ClassifyNloptResult(int result, SqpOutcomeCode stop_reason) {
    // Returns the outcome code with its type. A forced stop takes the reason handed in, which
    // Finish picks according to whether a limit of ours asked for the stop.
    switch (static_cast<nlopt_result>(result)) {
    case NLOPT_SUCCESS:          // converged: the caller may start again from x
    case NLOPT_STOPVAL_REACHED:
    case NLOPT_FTOL_REACHED:
    case NLOPT_XTOL_REACHED:
        return {SqpOutcomeCode::kConverged, 0};
    case NLOPT_MAXEVAL_REACHED:  // limits: warnings that end the run
    case NLOPT_MAXTIME_REACHED:
        return {SqpOutcomeCode::kIterationLimit, 3};
    case NLOPT_ROUNDOFF_LIMITED: // no progress possible at working precision
        return {SqpOutcomeCode::kRoundoffLimited, 3};
    case NLOPT_FAILURE:          // the method broke down
        return {SqpOutcomeCode::kFailure, 4};
    case NLOPT_INVALID_ARGS:     // the problem cannot be handed to the method
        return {SqpOutcomeCode::kInvalidArguments, 4};
    case NLOPT_OUT_OF_MEMORY:
        return {SqpOutcomeCode::kOutOfMemory, 4};
    case NLOPT_FORCED_STOP:      // one of our limits or checks, or the caller's abort
        return {stop_reason, SqpOutcomeType(stop_reason)};
    // These and any unknown integer fall through to a failure.
    case NLOPT_NUM_FAILURES:     // not a result
    case NLOPT_NUM_RESULTS:
        break;
    }
    return {SqpOutcomeCode::kFailure, 4};
}

int SqpOutcomeType(SqpOutcomeCode code) {
    switch (code) {
    case SqpOutcomeCode::kConverged:            // nothing wrong
    case SqpOutcomeCode::kStopped:              // the caller's own stop
        return status::minimiser::kNoError;
    case SqpOutcomeCode::kIterationLimit:       // stopped short: the point may still be useful
    case SqpOutcomeCode::kLineSearchLimit:
    case SqpOutcomeCode::kRoundoffLimited:
    case SqpOutcomeCode::kToleranceNotReached:
        return status::minimiser::kWarning;
    case SqpOutcomeCode::kFailure:              // no answer
    case SqpOutcomeCode::kInvalidArguments:
    case SqpOutcomeCode::kOutOfMemory:
    case SqpOutcomeCode::kNoFeasiblePoint:
    case SqpOutcomeCode::kUnbounded:
    case SqpOutcomeCode::kNotFinite:
        return status::minimiser::kFatal;
    }
    return status::minimiser::kFatal;
}

bool SqpIterateSettled(double f_previous, double f, std::span<const double> x_previous, std::span<const double> x,
                       double relative_tolerance) {
    // Written as a negation so that NaN fails. Example: with f_previous 100, f 100.00005 and
    // tolerance 1e-6, the change 5e-5 is below 1e-6 x 0.5 x 200.00005, about 1e-4.
    if (!(std::fabs(f - f_previous) < relative_tolerance * 0.5 * (std::fabs(f) + std::fabs(f_previous))))
        return false;
    // Each coordinate must move less than the square root of the tolerance, relative to its size
    // floored at 1: with tolerance 1e-6, x going from 2.0 to 2.0005 moves 5e-4, below 1e-3 x 2.
    const double step_tolerance = std::sqrt(relative_tolerance);
    for (std::size_t i = 0; i < x.size() && i < x_previous.size(); ++i)
        if (!(std::fabs(x[i] - x_previous[i]) < step_tolerance * std::max(std::fabs(x[i]), 1.0))) return false;
    // Spans of different lengths never count as settled.
    return x.size() == x_previous.size();
}

int RunawayCoordinate(std::span<const double> x) {
    // Returns the first coordinate at or beyond kSqpNoBound, or -1 when there is none.
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) >= kSqpNoBound) return static_cast<int>(i);
    return -1;
}

SqpOutcomeCode JudgeSqpEnd(SqpOutcomeCode method, const SqpEndPoints& points, double relative_tolerance) {
    switch (method) {
    case SqpOutcomeCode::kNotFinite:   // our own stops say more than the point
    case SqpOutcomeCode::kUnbounded:
    case SqpOutcomeCode::kStopped:
    case SqpOutcomeCode::kInvalidArguments:
    case SqpOutcomeCode::kOutOfMemory:
        return method;
    default:
        break;
    }
    // A best point that broke its rows overrides every other method code except the stops returned
    // above.
    if (points.solution_breaks) return SqpOutcomeCode::kNoFeasiblePoint;
    // Only a converged run whose best point is not the last recorded one is checked further.
    if (method != SqpOutcomeCode::kConverged || points.solution_is_last) return method;
    // A superlinear method whose last step changes f by the relative
    // tolerance has its square root in correct figures: a best point
    // further from the last iterate than that is short of the answer.
    const double figures = std::sqrt(std::max(relative_tolerance, 0.0));
    // The floor keeps the test meaningful when f_solution is 0.
    const double scale = std::max(std::fabs(points.f_solution), 1e-300);
    // With tolerance 1e-6, figures is 1e-3. f_solution 10 against a breaking last point at 10.02
    // differs by 0.02 > 0.01, so the tolerance counts as not reached.
    if (points.last_breaks && std::fabs(points.f_last - points.f_solution) > figures * scale)
        return SqpOutcomeCode::kToleranceNotReached;
    return method;
}

void SqpPointLog::Record(std::span<const double> x, double f, bool breaks) {
    // Each call copies x, so the log grows by one point per evaluation until Clear.
    seen_.push_back({std::vector<double>(x.begin(), x.end()), f, breaks});
}

SqpOutcomeCode SqpPointLog::Judge(SqpOutcomeCode method, std::span<const double> solution, double relative_tolerance,
                                  double* f_solution) const {
    // Matches bit for bit, so 0.0 and -0.0 differ. The reverse search finds the latest record of a
    // point seen more than once.
    const auto same = [&](const Seen& s) {
        return s.x.size() == solution.size() &&
               std::memcmp(s.x.data(), solution.data(), solution.size() * sizeof(double)) == 0;
    };
    const auto found = std::find_if(seen_.rbegin(), seen_.rend(), same);
    // A solution never evaluated leaves the method's code and *f_solution unchanged.
    if (found == seen_.rend()) return method;
    if (f_solution != nullptr) *f_solution = found->f;
    SqpEndPoints points;
    points.solution_breaks = found->breaks;
    points.solution_is_last = found == seen_.rbegin();
    points.last_breaks = seen_.back().breaks;
    points.f_solution = found->f;
    points.f_last = seen_.back().f;
    return JudgeSqpEnd(method, points, relative_tolerance);
}

const char* sqp_outcome_text(SqpOutcomeCode code) {
    switch (code) {
    case SqpOutcomeCode::kConverged: return "konvergert";
    case SqpOutcomeCode::kIterationLimit: return "maksimalt antall iterasjoner nådd";
    case SqpOutcomeCode::kLineSearchLimit: return "for mange evalueringer i linjesøket";
    case SqpOutcomeCode::kRoundoffLimited: return "avrundingsfeil hindrer videre fremgang";
    case SqpOutcomeCode::kFailure: return "minimeringen feilet";
    case SqpOutcomeCode::kInvalidArguments: return "ugyldige argumenter";
    case SqpOutcomeCode::kOutOfMemory: return "for lite minne";
    case SqpOutcomeCode::kStopped: return "stoppet";
    case SqpOutcomeCode::kNoFeasiblePoint: return "intet tillatt punkt funnet";
    case SqpOutcomeCode::kUnbounded: return "ubegrenset";
    case SqpOutcomeCode::kNotFinite: return "en verdi er ikke et endelig tall";
    case SqpOutcomeCode::kToleranceNotReached: return "nådde ikke toleransen";
    }
    return "ukjent utfall";
}

// The fiber state lives behind a pointer, so the stack and both suspended contexts stay at one
// address for as long as the ReverseSqp lives.
struct ReverseSqp::Fiber {
    // One stack, allocated at the first start and used again by every later
    // one.
    ctx::pooled_fixedsize_stack stacks{kFiberStackBytes, 1};
    ctx::fiber solver;   // the suspended minimisation, seen from the caller
    ctx::fiber caller;   // the suspended caller, seen from the minimisation
    // Read only while stop_requested is set; otherwise a forced stop is the caller's own
    // (kStopped).
    SqpOutcomeCode stop_reason = SqpOutcomeCode::kStopped;
    bool stop_requested = false;  // a limit of ours asked NLopt to stop
};

ReverseSqp::ReverseSqp() : fiber_(std::make_unique<Fiber>()) {}

ReverseSqp::~ReverseSqp() {
    // The owner of the report sink may be gone already.
    report_ = nullptr;
    // Unwinds a minimisation still suspended in the fiber, so NLopt returns and frees its state
    // before the fiber's stack goes.
    Abort();
}

// The solver fiber is non-empty while NLopt is suspended in it; once the fiber function returns,
// resume yields an empty fiber.
bool ReverseSqp::Running() const { return static_cast<bool>(fiber_->solver); }

void ReverseSqp::Configure(int n, int m, int me, std::span<const double> lower, std::span<const double> upper,
                           const SqpSettings& settings) {
    // A new configuration first ends any run in progress, which still reports through Finish.
    Abort();
    n_ = std::max(n, 0);
    m_ = std::max(m, 0);
    // me is not clamped here; Step with ido 0 refuses it out of range.
    me_ = me;
    const auto size = static_cast<std::size_t>(n_);
    lower_.assign(size, -HUGE_VAL);
    upper_.assign(size, HUGE_VAL);
    // Bounds beyond the spans given stay infinite.
    for (std::size_t i = 0; i < size && i < lower.size(); ++i) lower_[i] = SqpBound(lower[i]);
    for (std::size_t i = 0; i < size && i < upper.size(); ++i) upper_[i] = SqpBound(upper[i]);
    settings_ = settings;
    // A bad bound becomes 0, which turns off objective scaling.
    if (!(settings_.objective_scale_bound > 0.0) || !std::isfinite(settings_.objective_scale_bound))
        settings_.objective_scale_bound = 0.0;
    if (!(settings_.relative_tolerance > 0.0) || !std::isfinite(settings_.relative_tolerance))
        settings_.relative_tolerance = SqpSettings::kDefaultTolerance;
    if (settings_.gradient_limit <= 0) settings_.gradient_limit = SqpSettings::kDefaultGradientLimit;
    if (settings_.line_search_limit < 0) settings_.line_search_limit = 0;
    // One tolerance for each row (at least one entry, as the method takes
    // the list even without rows).
    settings_.row_tolerances.resize(static_cast<std::size_t>(std::max(m_, 1)), SqpSettings::kDefaultRowTolerance);
    for (double& t : settings_.row_tolerances)
        if (!(t > 0.0) || !std::isfinite(t)) t = SqpSettings::kDefaultRowTolerance;
    // The outcome is cleared here as well as at every start, so a run refused before it begins
    // reports no earlier counts.
    outcome_ = SqpOutcome{};
}

void ReverseSqp::Report(const std::string& line) const {
    if (report_) report_(line);
}

void ReverseSqp::Remember() {
    // The factor is fixed by the first values of a run, whether the start point's or the first
    // evaluation's, and kept until the next start.
    if (!objective_factor_fixed_) {
        objective_factor_fixed_ = true;
        objective_factor_ = SqpObjectiveFactor(cache_.f, settings_.objective_scale_bound);
    }
    const RowViolation worst =
        WorstRowViolation(cache_.g, me_, settings_.row_tolerances, SqpSettings::kDefaultRowTolerance);
    // Each point is judged against the configured row tolerances; the verdict goes both to the log
    // and to cache_breaks_, which the settled test and iteration records read.
    seen_.Record(cache_.x, cache_.f, worst.Breaks());
    cache_breaks_ = worst.Breaks();
}

void ReverseSqp::Finish(int result) {
    outcome_.nlopt_result = result;
    // A forced stop without a request of ours was the caller's abort and counts as kStopped.
    const SqpOutcomeCode method =
        ClassifyNloptResult(result, fiber_->stop_requested ? fiber_->stop_reason : SqpOutcomeCode::kStopped).code;
    // The method hands back its best point: judged by what it was there.
    double f = solution_f_ / objective_factor_;
    const SqpOutcomeCode code = seen_.Judge(method, solution_, settings_.relative_tolerance, &f);
    outcome_.code = static_cast<int>(code);
    outcome_.type = SqpOutcomeType(code);
    outcome_.message = Line("SQP avsluttet etter %d iterasjoner og %d evalueringer: %s (NLopt %d), f %.9e",
                            outcome_.iterations, outcome_.evaluations, sqp_outcome_text(code), result, f);
    if (!stop_detail_.empty()) outcome_.message += ": " + stop_detail_;
    Report(outcome_.message);
}

void ReverseSqp::EndWith(SqpOutcomeCode code, const std::string& why, int& ido, std::span<double> x) {
    stop_detail_ = why;
    ido = 0;
    // While running, Abort unwinds NLopt through the forced stop, and Finish runs inside the fiber
    // before it ends; solution_ is then what Solve stored.
    if (Running()) {
        fiber_->stop_requested = true;
        fiber_->stop_reason = code;
        Abort();  // the method's forced stop; Finish classifies it as `code`
        if (solution_.size() == static_cast<std::size_t>(n_))
            std::copy(solution_.begin(), solution_.end(), x.begin());
        return;
    }
    // Before the method started: nothing to hand back but the start.
    outcome_.code = static_cast<int>(code);
    outcome_.type = SqpOutcomeType(code);
    outcome_.message = Line("SQP avsluttet før første iterasjon: %s", sqp_outcome_text(code)) + ": " + why;
    Report(outcome_.message);
}

ReverseSqp::Refusal ReverseSqp::RefuseValues(double f, std::span<const double> g, bool values,
                                             std::span<const double> df, std::span<const double> dg,
                                             bool gradient) const {
    constexpr SqpOutcomeCode kNotFinite = SqpOutcomeCode::kNotFinite;
    // Values are checked before derivatives, and the first non-finite entry found is the one
    // reported.
    if (values) {
        if (!std::isfinite(f)) return {kNotFinite, Line("objektfunksjonen er %g", f)};
        for (int r = 0; r < m_; ++r)
            if (!std::isfinite(g[static_cast<std::size_t>(r)]))
                return {kNotFinite, Line("rad %d er %g", r + 1, g[static_cast<std::size_t>(r)])};
    }
    if (gradient) {
        for (int i = 0; i < n_; ++i)
            if (!std::isfinite(df[static_cast<std::size_t>(i)]))
                return {kNotFinite, Line("objektfunksjonens deriverte etter variabel %d er %g", i + 1,
                                         df[static_cast<std::size_t>(i)])};
        const auto rows = static_cast<std::size_t>(m_);
        // dg is column-major, m rows by n variables: with m = 3, entry k = 7 is row 7 % 3 + 1 = 2
        // and variable 7 / 3 + 1 = 3.
        for (std::size_t k = 0; k < rows * static_cast<std::size_t>(n_); ++k)
            if (!std::isfinite(dg[k]))
                return {kNotFinite, Line("den deriverte av rad %zu etter variabel %zu er %g", k % rows + 1,
                                         k / rows + 1, dg[k])};
    }
    // Checked after finiteness, so an infinite f is reported as not finite, never as unbounded.
    if (values && f < -kSqpUnboundedObjective)
        return {SqpOutcomeCode::kUnbounded, Line("objektfunksjonen %g faller uten grense", f)};
    // An empty reason means the values are accepted.
    return {};
}

bool ReverseSqp::SameAsCached(const double* x) const {
    // A bitwise compare: the method's point must match the cached one exactly for the cache to
    // answer it.
    return cache_.x.size() == static_cast<std::size_t>(n_) &&
           std::memcmp(cache_.x.data(), x, cache_.x.size() * sizeof(double)) == 0;
}

bool ReverseSqp::Provide(const double* x, bool gradient) {
    // While Abort unwinds, every callback fails at once, so NLopt force-stops without asking the
    // caller anything.
    if (abort_) return false;
    const auto satisfied = [&] {
        return SameAsCached(x) && cache_.has_values && (!gradient || cache_.has_gradient);
    };
    // An iteration is a gradient at a new point, whether the cache holds it
    // (the start point) or the caller brings it.
    const bool new_iteration = gradient && !(SameAsCached(x) && cache_.counted);
    // The limit is checked before the caller is asked, so the iteration past it costs no
    // evaluation.
    if (new_iteration && outcome_.iterations >= settings_.gradient_limit) {
        fiber_->stop_requested = true;
        fiber_->stop_reason = SqpOutcomeCode::kIterationLimit;
        return false;
    }
    if (!satisfied()) {
        if (!Await(x, gradient)) return false;
    }
    // A failed trial step is no iterate.
    if (cache_.failed) return true;
    if (new_iteration) {
        cache_.counted = true;
        ++outcome_.iterations;
        line_search_count_ = 0;
        // The iterate kept here is what Step's settled test compares the next requested values
        // against.
        last_iterate_ = {true, cache_.f, cache_breaks_, cache_.x};
        // Without a report sink the violation scan is skipped.
        if (!report_) return true;
        double violation = 0.0;
        for (int r = 0; r < m_; ++r) {
            const double g = cache_.g[static_cast<std::size_t>(r)];
            // The raw residuals, not their ratio to the tolerances.
            violation = std::max(violation, r < me_ ? std::fabs(g) : std::max(0.0, -g));
        }
        Report(Line("SQP iterasjon %5d   f %17.9e   største brudd %11.3e", outcome_.iterations, cache_.f,
                    violation));
    }
    return true;
}

bool ReverseSqp::Await(const double* x, bool gradient) {
    const auto satisfied = [&] {
        return SameAsCached(x) && cache_.has_values && (!gradient || cache_.has_gradient);
    };
    // A point running to where no bound is: the problem is unbounded.
    if (const int i = RunawayCoordinate(std::span<const double>(x, static_cast<std::size_t>(n_))); i >= 0) {
        fiber_->stop_requested = true;
        fiber_->stop_reason = SqpOutcomeCode::kUnbounded;
        stop_detail_ = Line("variabel %d løper til %g", i + 1, x[i]);
        return false;
    }
    // The line-search limit counts what the method asks for, not what the
    // cache answers.
    if (!gradient && settings_.line_search_limit > 0 && ++line_search_count_ > settings_.line_search_limit) {
        fiber_->stop_requested = true;
        fiber_->stop_reason = SqpOutcomeCode::kLineSearchLimit;
        return false;
    }

    // request_ is what Resume shows the caller as the point to evaluate.
    request_.x.assign(x, x + n_);
    request_.gradient = gradient;
    while (!satisfied()) {
        waiting_ = true;
        // Switches to the caller, which returns from Resume. Control comes back here when Step
        // resumes the fiber, after which the loop re-checks the cache, since an answer of the
        // wrong kind leaves the request open.
        fiber_->caller = std::move(fiber_->caller).resume();
        waiting_ = false;
        // Abort resumes the fiber without answering, and the false return makes the callback force
        // NLopt to stop.
        if (abort_) return false;
    }
    return true;
}

double ReverseSqp::Objective(unsigned n, const double* x, double* grad, void* data) {
    auto* self = static_cast<ReverseSqp*>(data);
    // On refusal NLopt is told to stop, and 0 with a zeroed gradient keeps the values it reads
    // defined.
    if (!self->Provide(x, grad != nullptr)) {
        nlopt_force_stop(static_cast<nlopt_opt>(self->opt_));
        if (grad != nullptr) std::fill(grad, grad + n, 0.0);
        return 0.0;
    }
    // The method shortens a step whose objective is infinite.
    if (self->cache_.failed) {
        if (grad != nullptr) std::fill(grad, grad + n, 0.0);
        return HUGE_VAL;
    }
    const double factor = self->objective_factor_;
    // The gradient takes the same factor as the objective, so the two stay consistent for the
    // method.
    if (grad != nullptr)
        std::transform(self->cache_.df.begin(), self->cache_.df.end(), grad, [factor](double d) { return d * factor; });
    return self->cache_.f * factor;
}

void ReverseSqp::Rows(int first, int count, double* result, const double* x, double* grad) {
    // The method's Jacobian block holds count rows of n entries each.
    const auto cells = static_cast<std::size_t>(count) * static_cast<std::size_t>(n_);
    const bool provided = Provide(x, grad != nullptr);
    if (!provided) nlopt_force_stop(static_cast<nlopt_opt>(opt_));
    // The method asks no rows where the objective is infinite.
    if (!provided || cache_.failed) {
        std::fill(result, result + count, 0.0);
        if (grad != nullptr) std::fill(grad, grad + cells, 0.0);
        return;
    }
    // NLopt's rows are c(x) <= 0 (h(x) = 0): the negated residuals; its
    // Jacobian is row by row.
    for (int k = 0; k < count; ++k) {
        const auto r = static_cast<std::size_t>(first + k);
        result[k] = -cache_.g[r];
        if (grad == nullptr) continue;
        for (int i = 0; i < n_; ++i) {
            // Converts column-major dg (dg[i * m + r]) to NLopt's row-major block (grad[k * n +
            // i]): with n 2, m 3 and first 1, grad[1] takes -dg[1 * 3 + 1] = -dg[4].
            grad[static_cast<std::size_t>(k) * static_cast<std::size_t>(n_) + static_cast<std::size_t>(i)] =
                -cache_.dg[static_cast<std::size_t>(i) * static_cast<std::size_t>(m_) + r];
        }
    }
}

void ReverseSqp::Equalities(unsigned m, double* result, unsigned, const double* x, double* grad, void* data) {
    auto* self = static_cast<ReverseSqp*>(data);
    // Equality rows are rows 0 to me - 1; Inequalities starts at me, matching the order the rows
    // come in.
    self->Rows(0, static_cast<int>(m), result, x, grad);
}

void ReverseSqp::Inequalities(unsigned m, double* result, unsigned, const double* x, double* grad, void* data) {
    auto* self = static_cast<ReverseSqp*>(data);
    // The inequality rows start after the me equality rows, and their tolerances start at the same
    // offset in Solve.
    self->Rows(self->me_, static_cast<int>(m), result, x, grad);
}

// Runs inside the fiber. Each setup call runs only while the previous one returned a positive
// result, so the first failure is the result Finish classifies.
void ReverseSqp::Solve() {
    int result = NLOPT_FAILURE;
    // Starts from the clamped start, not from the caller's x.
    std::vector<double> x = start_;
    double f = 0.0;
    nlopt_opt opt = nlopt_create(NLOPT_LD_SLSQP, static_cast<unsigned>(n_));
    if (opt == nullptr) {
        result = NLOPT_OUT_OF_MEMORY;
    } else {
        // opt_ lets the static callbacks force a stop; it is cleared once the optimiser is
        // destroyed.
        opt_ = opt;
        result = nlopt_set_min_objective(opt, &ReverseSqp::Objective, this);
        if (result > 0) result = nlopt_set_lower_bounds(opt, lower_.data());
        if (result > 0) result = nlopt_set_upper_bounds(opt, upper_.data());
        if (result > 0 && me_ > 0)
            result = nlopt_add_equality_mconstraint(opt, static_cast<unsigned>(me_), &ReverseSqp::Equalities, this,
                                                    settings_.row_tolerances.data());
        if (result > 0 && m_ > me_)
            result = nlopt_add_inequality_mconstraint(opt, static_cast<unsigned>(m_ - me_),
                                                      &ReverseSqp::Inequalities, this,
                                                      settings_.row_tolerances.data() + me_);
        if (result > 0) result = nlopt_set_ftol_rel(opt, settings_.relative_tolerance);
        if (result > 0) result = nlopt_optimize(opt, x.data(), &f);
        nlopt_destroy(opt);
        opt_ = nullptr;
    }
    // Finish runs still inside the fiber, and EndWith and Resume later copy solution_ to the
    // caller.
    solution_ = std::move(x);
    solution_f_ = f;
    Finish(result);
}

void ReverseSqp::Resume(int& ido, std::span<double> x) {
    // Runs NLopt until it suspends in Await or returns.
    fiber_->solver = std::move(fiber_->solver).resume();
    if (Running() && waiting_) {
        const bool have_values = SameAsCached(request_.x.data()) && cache_.has_values;
        // 2 when the cache already holds values at the requested point, so only derivatives are
        // missing; otherwise 1.
        ido = have_values ? 2 : 1;
        std::copy(request_.x.begin(), request_.x.end(), x.begin());
        return;
    }
    // The minimisation ended: the final point.
    ido = 0;
    // The final point is copied only if Solve stored one of full length; otherwise x keeps its
    // contents.
    if (solution_.size() == static_cast<std::size_t>(n_)) std::copy(solution_.begin(), solution_.end(), x.begin());
}

void ReverseSqp::Abort() {
    if (!Running()) return;
    // With abort_ set, each callback fails and NLopt force-stops; resuming until the fiber ends
    // lets Solve and Finish run to completion.
    abort_ = true;
    while (Running()) fiber_->solver = std::move(fiber_->solver).resume();
    abort_ = false;
    waiting_ = false;
}

bool ReverseSqp::RejectTrial(int& ido, std::span<double> x) {
    // Applies only while the method waits for values. After kSqpFailedTrialLimit rejected trials
    // in a row it returns false, and the caller must answer or end the run another way.
    if (ido != 1 || !Running() || !waiting_ || !last_iterate_.known || failed_trials_ >= kSqpFailedTrialLimit ||
        x.size() < static_cast<std::size_t>(n_))
        return false;
    ++failed_trials_;
    ++outcome_.evaluations;
    // Nothing of the point goes to the verdict: the method sees +inf.
    cache_.x = request_.x;
    // Marking values and gradient present satisfies Await at once, and failed makes Objective
    // return +inf so the method shortens its step.
    cache_.has_values = cache_.has_gradient = cache_.failed = true;
    cache_.counted = false;
    Report(Line("SQP: ingen verdier i prøvepunktet; steget kortes av (%d på rad)", failed_trials_));
    Resume(ido, x);
    return true;
}

void ReverseSqp::Step(int& ido, std::span<double> x, double f, std::span<const double> g, std::span<const double> df,
                      std::span<const double> dg) {
    const auto n = static_cast<std::size_t>(n_);
    const auto m = static_cast<std::size_t>(m_);
    // A refusal aborts any run, resets the outcome to invalid arguments and ends with ido 0.
    const auto refuse = [&](const std::string& why) {
        Abort();
        outcome_ = SqpOutcome{};
        outcome_.code = static_cast<int>(SqpOutcomeCode::kInvalidArguments);
        outcome_.type = 4;
        outcome_.nlopt_result = NLOPT_INVALID_ARGS;
        outcome_.message = "SQP: " + why;
        Report(outcome_.message);
        ido = 0;
    };
    const bool wants_values = ido == 0 || ido == 1;
    const bool wants_gradient = ido == 0 || ido == 2;
    // The spans are checked only for what this ido brings, before anything else is touched.
    if (x.size() < n || (wants_values && g.size() < m) ||
        (wants_gradient && (df.size() < n || dg.size() < m * n))) {
        refuse("argumentene har for få elementer");
        return;
    }

    switch (ido) {
    case 0: {  // a new minimisation from x, with f, g, df and dg there
        // A new start abandons any run in progress and clears every per-run counter, the log and
        // the scaling.
        Abort();
        outcome_ = SqpOutcome{};
        fiber_->stop_requested = false;
        line_search_count_ = 0;
        failed_trials_ = 0;
        seen_.Clear();
        stop_detail_.clear();
        last_iterate_ = {};
        objective_factor_ = 1.0;
        objective_factor_fixed_ = false;
        if (n_ == 0) return;  // nothing to move: finished
        for (std::size_t i = 0; i < n; ++i) {
            // A NaN bound is refused along with crossing ones.
            if (lower_[i] > upper_[i] || std::isnan(lower_[i]) || std::isnan(upper_[i])) {
                refuse(Line("nedre grense %g er over øvre grense %g for variabel %zu", lower_[i], upper_[i], i + 1));
                return;
            }
        }
        // More equalities than variables are refused, as is me outside 0 to m.
        if (me_ < 0 || me_ > m_ || me_ > n_) {
            refuse(Line("%d likhetsbetingelser for %d variabler og %d rader", me_, n_, m_));
            return;
        }
        start_.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
        bool clamped = false;
        for (std::size_t i = 0; i < n; ++i) {
            const double inside = std::clamp(start_[i], lower_[i], upper_[i]);
            if (inside != start_[i]) {
                Report(Line("Advarsel: startverdien %g av variabel %zu er utenfor grensene [%g, %g] og flyttes til %g",
                            start_[i], i + 1, lower_[i], upper_[i], inside));
                start_[i] = inside;
                clamped = true;
            }
        }
        cache_ = Cached{};
        cache_.x = start_;
        // When the start moved, the caller's values belong to the unclamped point, so they are not
        // cached; the method's first request then asks for the clamped point.
        if (!clamped) {
            if (const Refusal r = RefuseValues(f, g, true, df, dg, true); !r.why.empty()) {
                EndWith(r.code, r.why, ido, x);
                return;
            }
            cache_.f = f;
            cache_.g.assign(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(m));
            cache_.df.assign(df.begin(), df.begin() + static_cast<std::ptrdiff_t>(n));
            cache_.dg.assign(dg.begin(), dg.begin() + static_cast<std::ptrdiff_t>(m * n));
            cache_.has_values = cache_.has_gradient = true;
            Remember();
        }
        // The fiber uses the single pooled stack. It keeps the caller's context so Await can
        // switch back, and returns that context when Solve ends.
        fiber_->solver = ctx::fiber(std::allocator_arg, fiber_->stacks,
                                    [this](ctx::fiber&& caller) {
                                        fiber_->caller = std::move(caller);
                                        Solve();
                                        return std::move(fiber_->caller);
                                    });
        // Runs NLopt until its first request, or to the end if the cached start answers everything
        // it asks.
        Resume(ido, x);
        return;
    }
    case 1:  // values at the requested point
        // Values with no pending request are refused at the end of Step.
        if (!Running() || !waiting_) break;
        if (const Refusal r = RefuseValues(f, g, true, df, dg, false); !r.why.empty()) {
            ++outcome_.evaluations;
            EndWith(r.code, r.why, ido, x);
            return;
        }
        // The cache's storage is kept: one evaluation allocates nothing.
        cache_.has_values = cache_.has_gradient = cache_.counted = cache_.failed = false;
        // A good evaluation ends a run of rejected trials.
        failed_trials_ = 0;
        cache_.x = request_.x;
        cache_.f = f;
        cache_.g.assign(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(m));
        cache_.has_values = true;
        ++outcome_.evaluations;
        Remember();
        // A new iterate (the method asks for its gradient next) whose
        // objective has settled: converged, as the method's own test after
        // a line search would say.
        if (request_.gradient && last_iterate_.known && !last_iterate_.breaks && !cache_breaks_ &&
            SqpIterateSettled(last_iterate_.f, f, last_iterate_.x, cache_.x, settings_.relative_tolerance)) {
            EndWith(SqpOutcomeCode::kConverged,
                    Line("f endret seg med %.3g relativt fra forrige iterasjon", std::fabs(f - last_iterate_.f) /
                                                                                     std::max(std::fabs(f), 1e-300)),
                    ido, x);
            return;
        }
        Resume(ido, x);
        return;
    case 2:  // derivatives at the requested point
        // Derivatives are accepted only for the point whose values are cached, since the cache
        // pairs them with those values.
        if (!Running() || !waiting_ || !SameAsCached(request_.x.data()) || !cache_.has_values) break;
        if (const Refusal r = RefuseValues(f, g, false, df, dg, true); !r.why.empty()) {
            EndWith(r.code, r.why, ido, x);
            return;
        }
        cache_.df.assign(df.begin(), df.begin() + static_cast<std::ptrdiff_t>(n));
        cache_.dg.assign(dg.begin(), dg.begin() + static_cast<std::ptrdiff_t>(m * n));
        cache_.has_gradient = true;
        Resume(ido, x);
        return;
    default:
        break;
    }
    // Any other ido, or one that does not fit the run's state, is refused, which also ends the
    // run.
    refuse(Line("ido %d passer ikke med minimeringens tilstand", ido));
}

} // namespace orv::optimisation
