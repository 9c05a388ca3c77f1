// The pass-wise run's first-order test at a converged point and the start
// that follows a point that fails it.
#include "optimisation/imsl_optimizer.hpp"

#include "common/error.hpp"
#include "optimisation/local_model.hpp"
#include "optimisation/optimality.hpp"
#include "optimisation/user_units.hpp"
#include "optimisation/verdict.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

namespace orv::optimisation {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

} // namespace

void ImslOptimizer::JudgeFinalPoint(std::span<const double> x, int& status, DerivativePurpose from) {
    // The values and derivatives the test needs at x, for the purpose.
    const auto derivatives = [&](DerivativePurpose purpose, FirstOrderPoint& at) {
        evaluating_.About("a run of the first-order test", x);
        if (local_ && evaluator_->HasRigorous()) {
            // The plant's own values and derivatives, not the local model's;
            // the model is left where the rigorous runs left it.
            status = local_->Rigorous(*problem_, x, at, purpose);
            last_point_.clear();
            if (status >= 0) rigorous_ = std::make_unique<FirstOrderPoint>(at);
        } else if (kind_ == kReducedModelKind) {
            status = local_ ? local_->Surrogate(*problem_, x, at) : kReducedModelMissing;
            last_point_.clear();
        } else {
            // Values at the point, and quotients accurate enough for the
            // test (the minimiser's own may be forward ones of a looser need).
            std::vector<double> point(x.begin(), x.end());
            EvaluateAtX(point, -2, status);
            if (status >= 0) Quotients(kind_, point, purpose, true, {}, at, status);
            if (status < 0) return;
            if (at.g.size() != At(problem_->m)) {
                at.f = problem_->f;
                at.g.assign(problem_->g.begin(), problem_->g.begin() + problem_->m);
            }
            // The minimiser's next start from here takes these.
            gradients_.push_back(at);
        }
    };
    FirstOrderPoint at;
    const std::vector<double> tolerances = RowTolerances(rows_);
    const double tolerance = RunTolerance(*problem_);
    Optimality optimality;
    // The reduced model's own derivatives are exact.
    const bool exact = kind_ == kReducedModelKind && !(local_ && evaluator_->HasRigorous());
    status = JudgeOnDerivatives(
        *problem_, rows_, tolerances, tolerance, from, exact,
        [&](DerivativePurpose purpose, FirstOrderPoint& taken) {
            derivatives(purpose, taken);
            return status;
        },
        at, optimality);
    if (status < 0) return;
    judgement_ = FinalPointJudgement{};
    if (!optimality.holds) {
        judgement_.not_optimal = NotOptimalMessage(*problem_, rows_, at, optimality, evaluator_->HasLoop());
        judgement_.at = at.x;
        judgement_.undecided = optimality.undecided;
    }
    // A point that breaks a row starts again where the row's linear model
    // holds: the method's first step from a broken row can stall.
    restart_at_ = optimality.breaks_row >= 0 ? RestoredPoint(*problem_, rows_, tolerances, at) : at.x;
    descent_step_ = optimality.breaks_row >= 0 ? std::vector<double>{} : optimality.step;
    judged_ = at;
    // The move the next start is about: the descent, or where the broken
    // rows hold.
    region_step_ = optimality.step;
    if (optimality.breaks_row >= 0)
        for (int i = 0; i < n_; ++i) region_step_[At(i)] = restart_at_[At(i)] - at.x[At(i)];
    verdict_ = {at.x, at.f, Breach(rows_, tolerances, at.g), true, judgement_, tolerance * (1.0 + std::fabs(at.f))};
    if (local_ == nullptr || evaluator_->HasRigorous()) NoteRan(at.x, at.f, at.g);
    if (!best_.known || verdict_.Better(best_)) best_ = verdict_;
}

bool ImslOptimizer::JudgedPoint::Better(const JudgedPoint& other) const {
    return BetterPoint(f, breach, other.f, other.breach, other.tolerance);
}

bool ImslOptimizer::GoOn(int& status) {
    // Past the budget, or a start that gained nothing on the point it
    // started from: no further start.
    if (counting_->Count() > RunBudget(first_start_runs_, n_) + budget_from_) {
        judgement_ = best_.judgement;
        judgement_.budget_spent = true;
        judgement_.undecided = false;
        return false;
    }
    if (starts_ >= kStartLimit) return false;
    // The next start begins at a better point where the test's own descent
    // finds one: its path's end, or a quarter of the way (rigorous values
    // under kinds 2 and 4). Under those the point is judged at once: the
    // surrogate has brought the run near, and a rigorous step along the
    // plant's own descent goes on from there.
    bool better = false, conclusive = false;
    status = BetterPointAlongDescent(better, conclusive);
    if (status < 0) return false;
    // A failed test whose descent the plant runs along, on its rows, and
    // does not gain on is taken again on closer derivatives, checked over
    // halved steps: a slope that changes within a step may have claimed a
    // move along which the plant loses.
    bool unconfirmed = false;
    if (!better && conclusive && !judgement_.undecided && !descent_step_.empty() && judged_.x.size() == At(n_)) {
        const std::vector<double> point = judged_.x;
        JudgeFinalPoint(point, status, DerivativePurpose::kCloserVerdict);
        if (status < 0) return false;
        if (judgement_.not_optimal.empty()) {
            // The point stands.
            if (verdict_.Better(best_) || !best_.Better(verdict_)) best_ = verdict_;
            return false;
        }
        if (!judgement_.undecided) {
            status = BetterPointAlongDescent(better, conclusive);
            if (status < 0) return false;
            unconfirmed = !better && conclusive && !descent_step_.empty();
        }
    }
    // Where the derivatives could not decide, or claim a move the plant
    // does not gain along, the plant does: a point from which the move the
    // test finds best gains less than a quarter of the tolerance,
    // simulated, stands; where the runs are too coarse to show a quarter of
    // the tolerance, the point stays undecided.
    if ((judgement_.undecided || unconfirmed) && !better) {
        const int kind = local_ ? flowsheet::pass_mode::kRigorous : kind_;
        if (!RunsShowAQuarterOf(*evaluator_, kind, RunTolerance(*problem_))) return false;
        judgement_ = FinalPointJudgement{};
        verdict_.judgement = judgement_;
        if (verdict_.Better(best_) || !best_.Better(verdict_)) best_ = verdict_;
        return false;
    }
    judging_restored_ = false;
    const bool no_gain = restarted_from_.known && !verdict_.Better(restarted_from_);
    // A point that breaks a row, where the local model or the minimiser's
    // linearisation missed it, may still have gained: where the row's
    // linear model is met (restart_at_) the plant decides, and that point
    // is what the next start must better. Under the local models it is
    // judged at once (once in a row), so that the next local model stands
    // where the run is.
    const bool rigorous = local_ == nullptr || evaluator_->HasRigorous();
    const bool judge_restored = local_ != nullptr && !judge_at_restart_;
    if (verdict_.breach > 0.0 && rigorous && (no_gain || judge_restored)) {
        FirstOrderPoint trial = judged_;
        trial.x = restart_at_;
        const PointValues evaluate = [this](std::span<const double> x, double& f, std::span<double> g) {
            return TrialValues(x, f, g);
        };
        const bool ran = ValuesOnRows(*problem_, rows_, RowTolerances(rows_), judged_, trial, evaluate) >= 0;
        JudgedPoint restored = verdict_;
        if (ran) {
            restart_at_ = trial.x;
            restored.x = trial.x;
            restored.f = trial.f;
            restored.breach = Breach(rows_, RowTolerances(rows_), trial.g);
            restored.tolerance = RunTolerance(*problem_) * (1.0 + std::fabs(restored.f));
        }
        if (!ran || (restarted_from_.known && !restored.Better(restarted_from_))) {
            if (no_gain || ran) return false;
        } else {
            restarted_from_ = verdict_;
            if (judge_restored) {
                judge_at_restart_ = true;
                judging_restored_ = true;
                std::copy(restart_at_.begin(), restart_at_.end(), x_.begin());
                Message(judgement_.not_optimal + "; where the row holds again, the point is judged.");
                return true;
            }
        }
    } else if (no_gain) {
        return false;
    }
    restarted_from_ = verdict_;
    // Once in a row: a point so judged that fails again has the minimiser
    // start from there on a new local model, which follows the plant's
    // coupled variables where single descent steps would zig-zag.
    judge_at_restart_ = local_ != nullptr && better && !judge_at_restart_;
    if (judge_at_restart_) {
        std::copy(restart_at_.begin(), restart_at_.end(), x_.begin());
        Message(judgement_.not_optimal + "; a step along its descent gains: the point there is judged.");
        return true;
    }
    if (local_ && rigorous_) {
        // The new model stands where the minimiser starts again: a better
        // point along the test's descent takes the plant's values and
        // derivatives of its own.
        if (!std::equal(restart_at_.begin(), restart_at_.end(), rigorous_->x.begin(), rigorous_->x.end()) &&
            evaluator_->HasRigorous()) {
            evaluating_.About("a run of the new local model's point", restart_at_);
            FirstOrderPoint there;
            status = local_->Rigorous(*problem_, restart_at_, there);
            last_point_.clear();
            if (status < 0) return false;
            NoteRan(there.x, there.f, there.g);
            rigorous_ = std::make_unique<FirstOrderPoint>(std::move(there));
        }
        evaluating_ = "the rigorous run of a new local model at " + PointInUserUnits(*problem_, rigorous_->x);
        status = local_->Renew(*problem_, *rigorous_, region_step_);
        // Where the plant's own runs take over from the response surfaces,
        // they have a budget of their own.
        if (local_->OnPlant() && budget_from_ == 0) budget_from_ = counting_->Count();
        // The model's runs and the surrogate's gradients are of the old one.
        last_point_.clear();
        gradients_.clear();
        if (status < 0) return false;
        // The next start keeps to the trust region about the point.
        std::vector<double> lower, upper;
        const auto bounds = [this](const std::array<double, OptimisationProblem::kCapacity>& b) {
            return std::span<const double>(b).first(At(n_));
        };
        if (!local_->Box(bounds(lower_), bounds(upper_), lower, upper)) return false;
        sqp_.Configure(n_, CountBoundRows(), CountEqualities(), lower, upper,
                       Settings(rows_, RunTolerance(*problem_), problem_->optimal_second, kIterationLimit));
        for (int i = 0; i < n_; ++i) restart_at_[At(i)] = std::clamp(restart_at_[At(i)], lower[At(i)], upper[At(i)]);
    }
    std::copy(restart_at_.begin(), restart_at_.end(), x_.begin());
    ido_ = 0;  // the next pass starts the minimiser from there
    Message(judgement_.not_optimal + "; the minimiser starts again from there.");
    return true;
}

int ImslOptimizer::TrialValues(std::span<const double> x, double& f, std::span<double> g) {
    std::vector<double> point(x.begin(), x.end());
    int status = 0;
    if (local_ != nullptr) {
        status = evaluator_->Evaluate(flowsheet::pass_mode::kRigorous, point, *problem_);
        last_point_.clear();
    } else {
        EvaluateAtX(point, -1, status);
    }
    if (status < 0) {
        last_point_.clear();
        // Said where the stop was kept too: the run did not end there.
        const std::string goes_on =
            "\n\n That point was a trial step along the first-order test's descent: the run goes on from the "
            "point it judged.\n";
        std::cout << goes_on;
        NoteFailureMessage(goes_on);
        return status;
    }
    f = problem_->f;
    std::copy(problem_->g.begin(), problem_->g.begin() + static_cast<std::ptrdiff_t>(g.size()), g.begin());
    NoteRan(x, f, problem_->g);
    return 0;
}

int ImslOptimizer::BetterPointAlongDescent(bool& better, bool& conclusive) {
    better = false;
    conclusive = false;
    if (descent_step_.size() != At(n_) || (local_ != nullptr && !evaluator_->HasRigorous())) return 0;
    // Rigorous values under kinds 2 and 4; a trial that fails is no better
    // point, and the run goes on from where it stood.
    const PointValues evaluate = [this](std::span<const double> x, double& f, std::span<double> g) {
        return TrialValues(x, f, g);
    };
    int inconclusive = 0;
    const std::vector<double> found = BetterPointAlong(*problem_, rows_, RowTolerances(rows_), judged_, descent_step_,
                                                       RunTolerance(*problem_), evaluate, &inconclusive);
    if (!found.empty()) {
        restart_at_ = found;
        better = true;
    }
    conclusive = inconclusive == 0;
    if (conclusive) checked_moves_.push_back(judged_.x);
    return 0;
}

} // namespace orv::optimisation
