#include "optimisation/flowsheet_evaluator.hpp"

#include "common/error.hpp"
#include "flowsheet/process_model.hpp"
#include "optimisation/user_units.hpp"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

namespace orv::optimisation {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

} // namespace

FlowsheetEvaluator::Section FlowsheetEvaluator::SectionOf(int unit) const {
    const flowsheet::Flowsheet* sheet = model_.flowsheet();
    if (sheet == nullptr || unit < 0) return kPre;
    if (unit < sheet->PreCalcMark()) return kPre;
    if (unit < sheet->CalcMark()) return kLoop;
    return kPost;
}

FlowsheetEvaluator::Section FlowsheetEvaluator::FirstSectionOf(const OptimisationProblem& problem, int i) const {
    const int unit = problem.variables[At(i)].unit;
    Section first = SectionOf(unit);
    const flowsheet::Flowsheet* sheet = model_.flowsheet();
    if (sheet == nullptr || unit < 0 || unit >= sheet->UnitCount()) return kPre;
    // A unit that leads a lock group moves every unit locked to it.
    const std::string& name = sheet->Unit(unit).name;
    bool leads = false;
    for (int k = 0; k < problem.lock_count; ++k) {
        const LockLink& link = problem.links[At(k)];
        if (link.unit == unit && link.name == name) leads = true;
    }
    if (!leads) return first;
    for (int k = 0; k < problem.lock_count; ++k) {
        const LockLink& link = problem.links[At(k)];
        if (link.name == name) first = std::min(first, SectionOf(link.unit));
    }
    return first;
}

FlowsheetEvaluator::Section FlowsheetEvaluator::StartOf(const OptimisationProblem& problem, std::span<const double> x,
                                                        int kind, bool& from_base) const {
    Section start = kLoop;
    if (sections_ == Sections::kAll) {
        start = kPre;
    } else {
        for (int i = 0; i < problem.n; ++i)
            if (SectionOf(problem.variables[At(i)].unit) == kPre) start = kPre;
    }
    // A difference run from the point last run: from the variable's first
    // section, or from where an earlier difference run left the point.
    from_base = false;
    if (accuracy_ > 0.0 && variable_ >= 0 && variable_ < problem.n && kind == base_kind_ &&
        base_.size() == x.size()) {
        from_base = true;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (static_cast<int>(i) != variable_ && std::memcmp(&x[i], &base_[i], sizeof(double)) != 0)
                from_base = false;
        // With the point's state put back first, every section before the
        // variable's holds the point's own.
        if (from_base)
            start = std::min(FirstSectionOf(problem, variable_), state_at_base_.Known() ? kNone : moved_from_);
    }
    return start;
}

bool FlowsheetEvaluator::AtBase(std::span<const double> x, int kind) const {
    return kind == base_kind_ && base_.size() == x.size() &&
           std::equal(x.begin(), x.end(), base_.begin(),
                      [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; });
}

void FlowsheetEvaluator::Run(Section start, int kind, int& status) {
    switch (start) {
    case kPre:
        model_.CalculateAll(kind, status);
        break;
    case kLoop:
        model_.CalculateFromLoop(kind, status);
        break;
    case kPost:
    case kNone:
        model_.stream_table().SetPassMode(kind);
        model_.CalculatePostSection(status);
        break;
    }
    // A loop that reached its pass limit short of its tolerance runs once
    // more from where it stopped, as a simulation's second run does: an
    // evaluation never fails a point where a simulation converges.
    if (start <= kLoop && status >= 0 && model_.LastLoop().end == flowsheet::LoopEnd::kPassLimit) {
        model_.CalculateFromLoop(kind, status);
    }
}

int FlowsheetEvaluator::Evaluate(int kind, std::span<const double> x, OptimisationProblem& problem) {
    if (kind == kReducedModelKind) return RefuseReducedModel();
    bool from_base = false;
    const Section start = StartOf(problem, x, kind, from_base);
    for (int i = 0; i < problem.n; ++i) problem.x[At(i)] = x[At(i)];
    problem.ApplyVariables(model_);
    // A difference run, and every run after difference runs (at the point
    // itself, whose tables follow, or at a new point), start from the state
    // the point converged to, never from where a difference run left the
    // loops: a quantity no unit of a loop sets keeps what the last run left
    // in it.
    if (state_at_base_.Known() && (from_base || left_by_difference_ || AtBase(x, kind)))
        state_at_base_.RestoreInto(model_);
    left_by_difference_ = accuracy_ > 0.0 && variable_ >= 0;
    // The loop's start, which a failed run on the response surfaces hands
    // back: the plant's own run after it starts from a state of the plant.
    const bool surfaces = kind == flowsheet::pass_mode::kResponseSurface;
    const int tear = model_.tear_stream;
    flowsheet::Stream start_tear;
    if (surfaces && tear > 0) start_tear.Load(model_.stream_table(), tear);

    if (start <= kLoop) ForetellTear(x, kind, from_base);
    // A difference run that asks for less accuracy than the loop's
    // tolerance gives stops its loop at what it asks (the tolerance is
    // restored after the run).
    struct Restored {
        double& tolerance;
        const double configured = tolerance;
        ~Restored() { tolerance = configured; }
    } loop{surfaces ? model_.response_surface_tolerance : model_.loop_tolerance};
    if (accuracy_ > 0.0) loop.tolerance = std::max(loop.configured, model_.loop_target);

    int status = 0;
    Run(start, kind, status);
    std::string why;
    if (status < 0) {
        why = "the model run failed";
    } else if (const EvaluationOutcome outcome = problem.Evaluate(model_); outcome.status < 0) {
        status = outcome.status;
        why = outcome.message;
    }
    if (status >= 0) {
        LearnTear(x, from_base);
        if (from_base) {
            // The sections from `start` on now hold the difference point.
            moved_from_ = start;
        } else if (accuracy_ == 0.0 || variable_ < 0) {
            // A point of its own: the next difference runs start from it.
            base_.assign(x.begin(), x.end());
            base_kind_ = kind;
            moved_from_ = kNone;
            state_at_base_ = flowsheet::RunState::Of(model_);
        } else {
            base_.clear();
            state_at_base_.Clear();
        }
        return 0;
    }
    if (from_base && state_at_base_.Known()) {
        // A difference run that failed leaves the point as it was: the
        // next run from it starts from the point's state again.
        moved_from_ = start;
    } else {
        base_.clear();
        moved_from_ = kNone;
        tear_at_base_.clear();
        state_at_base_.Clear();
    }
    // A failed evaluation names its point: the minimiser's, which need not
    // be the one the tables hold.
    const std::string point = PointInUserUnits(problem, x);
    if (surfaces) {
        std::cout << "\n\n The response surfaces fail at " << point << ": " << why << ".\n";
        if (tear > 0) start_tear.Store(model_.stream_table(), tear);
    } else {
        // The run ends here: kept as why, for a caller that does not see
        // this output.
        const std::string stops = "\n\n The evaluation at " + point + " stops: " + why + ".\n";
        std::cout << stops;
        NoteFailureMessage(stops);
    }
    return status;
}

void FlowsheetEvaluator::Apply(std::span<const double> x, OptimisationProblem& problem) {
    for (int i = 0; i < problem.n; ++i) problem.x[At(i)] = x[At(i)];
    problem.ApplyVariables(model_);
    base_.clear();
    moved_from_ = kNone;
    tear_at_base_.clear();
    tear_slopes_.clear();
    state_at_base_.Clear();
}

bool FlowsheetEvaluator::TearState(std::vector<double>& state) const {
    const int tear = model_.tear_stream;
    if (tear <= 0 || !model_.HasLoopSection()) return false;
    flowsheet::Stream stream;
    stream.Load(model_.stream_table(), tear);
    if (!stream.PressureKnown() || stream.temperature_known == 0 || stream.enthalpy_known == 0) return false;
    state.assign({stream.pressure, stream.temperature, stream.enthalpy});
    state.insert(state.end(), stream.flows.begin(), stream.flows.end());
    return true;
}

void FlowsheetEvaluator::ForetellTear(std::span<const double> x, int kind, bool from_base) {
    // From the last point of its own in this kind, along the changes shown
    // per unit of each variable moved; a new point needs them all.
    if (tear_at_base_.empty() || base_kind_ != kind || base_.size() != x.size()) return;
    std::vector<double> state = tear_at_base_;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double moved = x[i] - base_[i];
        if (moved == 0.0) continue;
        if (i >= tear_slopes_.size() || tear_slopes_[i].size() != state.size()) {
            if (from_base) continue;
            return;
        }
        for (std::size_t k = 0; k < state.size(); ++k) state[k] += tear_slopes_[i][k] * moved;
    }
    // A state the straight line takes out of the physical range is no start.
    if (!(state[0] > 0.0) || !(state[1] > 0.0)) return;
    flowsheet::Stream stream;
    const int tear = model_.tear_stream;
    stream.Load(model_.stream_table(), tear);
    stream.pressure = state[0];
    stream.temperature = state[1];
    stream.enthalpy = state[2];
    for (int k = 0; k < flowsheet::kComponentCount; ++k) stream.flows[At(k)] = std::max(state[At(3 + k)], 0.0);
    stream.Store(model_.stream_table(), tear);
}

void FlowsheetEvaluator::LearnTear(std::span<const double> x, bool from_base) {
    std::vector<double> state;
    if (!TearState(state)) {
        tear_at_base_.clear();
        tear_slopes_.clear();
        return;
    }
    if (!from_base) {
        if (accuracy_ > 0.0 && variable_ >= 0) return;  // a difference run from elsewhere
        tear_at_base_ = std::move(state);
        return;
    }
    const auto v = At(variable_);
    const double moved = x[v] - base_[v];
    if (tear_at_base_.size() != state.size() || moved == 0.0) return;
    if (tear_slopes_.size() != x.size()) tear_slopes_.assign(x.size(), {});
    tear_slopes_[v].resize(state.size());
    for (std::size_t k = 0; k < state.size(); ++k) tear_slopes_[v][k] = (state[k] - tear_at_base_[k]) / moved;
}

namespace {

// The loop's aim for an accuracy: its error is kLoopErrorFactor times the
// aim, and no finer than kTightestLoopAim is worth aiming at.
double AimFor(double accuracy) { return std::max(accuracy / kLoopErrorFactor, kTightestLoopAim); }

} // namespace

void FlowsheetEvaluator::SetDifferenceRuns(double accuracy, int variable) {
    accuracy_ = accuracy > 0.0 ? accuracy : 0.0;
    variable_ = accuracy_ > 0.0 ? variable : -1;
    model_.loop_target = accuracy_ > 0.0 ? AimFor(accuracy_) : 0.0;
}

double FlowsheetEvaluator::RelativeAccuracy(int kind, double accuracy) const {
    double aim = kind == flowsheet::pass_mode::kResponseSurface ? model_.response_surface_tolerance
                                                                : model_.loop_tolerance;
    if (accuracy > 0.0) aim = AimFor(accuracy);
    // Without a loop test the runs are as accurate as their units.
    if (!HasLoop()) aim = 0.0;
    return std::max(kLoopErrorFactor * aim, kFlowsheetAccuracy);
}

bool FlowsheetEvaluator::HasLoop() const { return model_.tear_stream != 0 && model_.HasLoopSection(); }

int FlowsheetEvaluator::NewLocalModel(std::span<const double> x, OptimisationProblem& problem) {
    Apply(x, problem);
    int status = 0;
    model_.CalculateAll(flowsheet::pass_mode::kRigorous, status);
    if (status >= 0) model_.CalculateFromLoop(flowsheet::pass_mode::kRefit, status);
    return status;
}

} // namespace orv::optimisation
