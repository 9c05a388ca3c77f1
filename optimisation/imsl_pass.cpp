// The pass-wise run: one minimiser iteration a pass, the end it comes to,
// its final derivatives and the best point kept after a failed evaluation.
#include "optimisation/imsl_optimizer.hpp"

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/matrix_utils.hpp"
#include "optimisation/kept_point.hpp"
#include "optimisation/local_model.hpp"
#include "optimisation/user_units.hpp"
#include "optimisation/verdict.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace orv::optimisation {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

} // namespace

void ImslOptimizer::PrintPoint() const {
    const int m = CountBoundRows();
    PrintMatrix5("x", 1, n_, X());
    std::printf("\n\n f %15.8f", fvalue_);
    PrintMatrix("g", 1, m, g_);
    PrintMatrix("df", 1, n_, std::span<const double>(df_).first(At(n_)));
    PrintMatrix("dg", m, n_, dg_);
    std::printf("\n\n");
}

void ImslOptimizer::ClampStart() {
    for (int i = 0; i < n_; ++i)
        x_[At(i)] = ClampedStart(problem_->variables[At(i)], lower_[At(i)], upper_[At(i)]);
}

bool ImslOptimizer::ModelAt(std::span<const double> x, int kind) const {
    return !last_point_.empty() && last_kind_ == kind && kind != kReducedModelKind &&
           std::equal(last_point_.begin(), last_point_.end(), x.begin(), x.begin() + n_,
                      [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; });
}

void ImslOptimizer::EvaluateAtX(std::span<double> x, int tag, int& status) {
    if (ModelAt(x, kind_)) {
        // The model's last run was at this very point: its values stand.
        fvalue_ = problem_->f;
        MakeResiduals(g_);
        return;
    }
    tag_ = tag;
    EvaluateWithHistory(kind_, x, fvalue_, g_, status);
}

void ImslOptimizer::Gradients(std::span<double> x, std::span<double> df, int& status) {
    if (kind_ == kReducedModelKind) {
        ReducedJacobian(n_, CountBoundRows(), x, df, dg_, AnalyticDerivatives(), status);
        return;
    }
    if (const FirstOrderPoint* taken = GradientAt(x); taken != nullptr) {
        // Taken here before, on the same model: DG from its derivatives.
        std::copy(taken->df.begin(), taken->df.end(), df.begin());
        for (std::size_t r = 0; r < rows_.size(); ++r)
            for (int i = 0; i < n_; ++i)
                dg_[At(i) * rows_.size() + r] = rows_[r].sign * taken->dg[At(rows_[r].constraint) * At(n_) + At(i)];
        return;
    }
    FirstOrderPoint taken;
    Quotients(kind_, x, DerivativePurpose::kMinimiser, true, dg_, taken, status);
    if (status < 0) return;
    std::copy(taken.df.begin(), taken.df.end(), df.begin());
    gradients_.push_back(std::move(taken));
}

const FirstOrderPoint* ImslOptimizer::GradientAt(std::span<const double> x) const {
    for (auto it = gradients_.rbegin(); it != gradients_.rend(); ++it)
        if (std::equal(it->x.begin(), it->x.end(), x.begin(), x.end())) return &*it;
    return nullptr;
}

void ImslOptimizer::Iterate(int& status, std::array<int, 2>& error) {
    error = {0, 0};
    if (problem_ == nullptr || generation_ != problem_->generation) {
        std::cout << "\n\n The minimiser has no run set up for the current problem: the run stops.\n";
        status = kNoFreeVariables;
        return;
    }
    // Once the minimiser has finished there is no new start from its point.
    if (!finished_) {
        Pass(status);
        if (status < 0) {
            // A failed evaluation stopped the minimiser where it stood; the
            // run ends at the best point that ran.
            error = {status::minimiser::kStopped, status::minimiser::kFatal};
            KeepBestPoint(status);
            return;
        }
    }
    const SqpOutcome& outcome = sqp_.outcome();
    if (finished_ && outcome.type >= 1 && outcome.type <= 4) error = {outcome.code, outcome.type};
}

void ImslOptimizer::Pass(int& status) {
    const std::span<double> x(x_.data(), At(n_));
    const std::span<double> df(df_.data(), At(n_));
    // The first evaluation is inside the bounds.
    if (passes_ == 0) ClampStart();
    ++passes_;
    do {
        if (ido_ == 1) {
            tag_ = -11;
            evaluating_ = "a trial step of the minimiser";
            EvaluateWithHistory(kind_, x, fvalue_, g_, status);
            // A trial step the plant cannot run is a step too long: the
            // minimiser shortens it, within its limit.
            if (status < 0 && sqp_.RejectTrial(ido_, x)) {
                status = 0;
                last_point_.clear();
                const std::string goes_on = "\n\n That point was a trial step of the minimiser: the run goes on with a "
                                            "shorter step.\n";
                std::cout << goes_on;
                NoteFailureMessage(goes_on);
                continue;
            }
            if (status < 0) {
                evaluating_ = CFormat("a trial step of the minimiser, the last of %d in a row that failed",
                                      kSqpFailedTrialLimit + 1);
                return;
            }
        } else if (ido_ == 0) {
            // A start after a failed test begins where the model is; where
            // the plant cannot run the point it was to begin at (where its
            // rows hold again, along the test's descent), at the point
            // judged instead.
            evaluating_ = starts_ == 0 ? "the start point" : "the point the minimiser started again from";
            EvaluateAtX(x, -1, status);
            if (status < 0 && starts_ > 0 && verdict_.known &&
                !std::equal(verdict_.x.begin(), verdict_.x.end(), x.begin(), x.end())) {
                const std::string goes_on = "\n\n That point was where the minimiser was to start again: it starts "
                                            "from the point it judged.\n";
                std::cout << goes_on;
                NoteFailureMessage(goes_on);
                std::copy(verdict_.x.begin(), verdict_.x.end(), x.begin());
                status = 0;
                EvaluateAtX(x, -1, status);
            }
            if (status < 0) return;
        }
        if (ido_ == 0 || ido_ == 2) {
            evaluating_.About("a difference point of the minimiser's derivatives", x.first(At(n_)));
            Gradients(x, df, status);
            if (status < 0) return;
            if (print_flag_ != 0) PrintPoint();
        }
        sqp_.Step(ido_, x, fvalue_, g_, df, dg_);
    } while (ido_ == 1);

    if (print_flag_ != 0) PrintMatrix5("x etter", 1, n_, X());
    if (ido_ == 0) {
        ++starts_;
        // A plain minimisation's runs: the first start's.
        if (starts_ == 1) first_start_runs_ = counting_->Count();
        // Converged: the point must pass the first-order test, or the run
        // goes on from it where it can.
        judgement_ = FinalPointJudgement{};
        bool goes_on = false;
        // On a local model the plant's own test judges wherever the
        // surrogate's minimisation ended with a point, on the plant wherever
        // the method stopped short; its outcome is the test's then.
        const int code = sqp_.outcome().code;
        judged_by_test_ = code != status::minimiser::kConverged &&
                          (local_ != nullptr ? SurrogateEndJudged(code) : ShortStopJudged(code));
        if (code == status::minimiser::kConverged || judged_by_test_) {
            JudgeFinalPoint(x, status);
            if (status < 0) return;
            // A failed test goes on: at once at a better point along its
            // descent under the local models, whose surrogate has done its
            // part (a rigorous step, judged there), else with a new start
            // of the minimiser at the next pass.
            while (!judgement_.not_optimal.empty()) {
                goes_on = GoOn(status);
                if (status < 0) return;
                if (!goes_on || !judge_at_restart_) break;
                // A point brought back onto its rows is the end of the start
                // before, judged where it holds them: no start of its own.
                if (!judging_restored_) ++starts_;
                JudgeFinalPoint(x, status);
                if (status < 0) return;
                goes_on = false;
            }
        }
        if (!goes_on) {
            finished_ = true;
            // A run that cannot go on ends at the best point it judged.
            if (!judgement_.not_optimal.empty() && best_.known &&
                !std::equal(best_.x.begin(), best_.x.end(), x.begin(), x.end())) {
                std::copy(best_.x.begin(), best_.x.end(), x.begin());
                if (!judgement_.budget_spent) judgement_ = best_.judgement;
            }
        }
    }
    // The model is left at the minimiser's point for the result tables.
    evaluating_ = "the minimiser's point";
    EvaluateAtX(x, -2, status);
    if (status >= 0 && finished_) JudgeRunEnd(status);
    // The reduced model's evaluations leave the model's variables alone:
    // the point is applied here, for the tables and the closing run.
    if (status >= 0 && kind_ == kReducedModelKind) evaluator_->Apply(x, *problem_);
}

void ImslOptimizer::JudgeRunEnd(int& status) {
    const std::span<double> x(x_.data(), At(n_));
    RunEnd end;
    end.outcome = sqp_.outcome();
    if (judged_by_test_) {
        end.outcome.code = status::minimiser::kConverged;
        end.outcome.type = status::minimiser::kNoError;
    }
    end.judgement = judgement_;
    end.judgement.move_checked =
        std::any_of(checked_moves_.begin(), checked_moves_.end(),
                    [&](const std::vector<double>& p) { return std::equal(p.begin(), p.end(), x.begin(), x.end()); });
    end.x = x;
    end.f = problem_->f;
    end.g = problem_->g;
    // Under the local models the model's values are the surrogate's: the
    // plant's own at the end are those the test took there.
    const bool plant_values = local_ == nullptr && kind_ != kReducedModelKind;
    const bool rigorous_here =
        local_ && rigorous_ && std::equal(rigorous_->x.begin(), rigorous_->x.end(), x.begin(), x.end());
    if (rigorous_here) {
        end.f = rigorous_->f;
        end.g = rigorous_->g;
    }
    // Elsewhere the plant runs the end once (a judged end that a later
    // start left, the surrogate's own end): an end is always compared with
    // the best point that ran, on the plant's own values.
    bool plant_here = plant_values || rigorous_here;
    std::vector<double> plant_g;
    // Under the response surfaces the set-up ran the start on the plant: it
    // is among the points that ran, on a run of its own where none held
    // there since, and the plant then runs the end again for the tables.
    if (local_ && evaluator_->HasRigorous() && !local_->StartRan()) {
        last_point_.clear();
        if (local_->StartOnPlant(*problem_) >= 0) plant_here = false;
    }
    if (!plant_here && local_ && evaluator_->HasRigorous()) {
        evaluating_ = "the plant's run at the minimiser's point";
        last_point_.clear();
        if (evaluator_->Evaluate(flowsheet::pass_mode::kRigorous, x, *problem_) >= 0) {
            end.f = problem_->f;
            plant_g.assign(problem_->g.begin(), problem_->g.begin() + problem_->m);
            end.g = plant_g;
            plant_here = true;
        }
    }
    // A point that ran is compared with the plant's own values at the end.
    end.ran = plant_here ? &kept_ : nullptr;
    end.relative_tolerance = RunTolerance(*problem_);
    end.noise = evaluator_->RelativeAccuracy(local_ ? flowsheet::pass_mode::kRigorous : kind_, 0.0) *
                std::max(problem_->objective_size, std::fabs(end.f));
    EndJudgement judged = JudgeEnd(*problem_, rows_, RowTolerances(rows_), end);
    end_verdict_ = judged.verdict;
    if (!judged.beaten) return;
    Message(judged.verdict.message);
    std::copy(judged.shown.begin(), judged.shown.end(), x.begin());
    // The plant's run at that point for the tables.
    evaluating_ = "the best point that ran, again for the tables";
    last_point_.clear();
    if (local_) {
        status = RunAgain([&] { return evaluator_->Evaluate(flowsheet::pass_mode::kRigorous, x, *problem_); });
    } else {
        status = RunAgain([&] {
            int s = 0;
            EvaluateAtX(x, -2, s);
            return s;
        });
    }
}

void ImslOptimizer::NoteRan(std::span<const double> x, double f, std::span<const double> g) {
    kept_.Note(x.first(At(n_)), f, Breach(rows_, RowTolerances(rows_), g), RunTolerance(*problem_),
               g.first(std::min(g.size(), At(problem_->m))));
}

void ImslOptimizer::KeepBestPoint(int status) {
    int again = 0;
    // Under the response surfaces the set-up ran the start on the plant: it
    // is among the points that ran, on a run of its own where none held
    // there since.
    if (local_ && evaluator_->HasRigorous()) {
        last_point_.clear();
        local_->StartOnPlant(*problem_);
    }
    if (kept_.Known()) {
        // The plant's own run at the point, whatever the run's kind: the
        // tables show the plant.
        const int kind = local_ && evaluator_->HasRigorous() ? flowsheet::pass_mode::kRigorous : kind_;
        last_point_.clear();
        const std::vector<double> kept = kept_.X();
        again = RunAgain([&] { return evaluator_->Evaluate(kind, kept, *problem_); });
        if (again >= 0) {
            if (kind == kReducedModelKind) evaluator_->Apply(kept, *problem_);
            std::copy(kept.begin(), kept.end(), x_.begin());
            kept_point_ = true;
        }
    }
    SayStop(*problem_, evaluating_.Said(*problem_), status, kept_, again, problem_->f);
}

OptimisationVerdict ImslOptimizer::Verdict() const {
    if (problem_ == nullptr || generation_ != problem_->generation) return {};
    if (sensitivities_) return sensitivity_verdict_;
    if (end_verdict_) return *end_verdict_;
    SqpOutcome outcome = sqp_.outcome();
    if (judged_by_test_) {
        outcome.code = status::minimiser::kConverged;
        outcome.type = status::minimiser::kNoError;
    }
    RunEnd end;
    end.outcome = outcome;
    end.judgement = judgement_;
    end.x = X();
    end.f = problem_->f;
    end.g = problem_->g;
    end.relative_tolerance = RunTolerance(*problem_);
    return JudgeEnd(*problem_, rows_, RowTolerances(rows_), end).verdict;
}

void ImslOptimizer::Finish(int& status) {
    if (status < 0) return;
    // Only the build this driver set up: never derivatives of an older
    // problem's state (after an NPSOL run, for one).
    if (problem_ == nullptr || generation_ != problem_->generation) return;
    sqp_.Abort();
    OptimisationProblem& p = *problem_;
    const std::size_t cells = std::min(p.dg.size(), At(p.m) * At(n_));
    std::fill(p.dg.begin(), p.dg.end(), 0.0);
    const std::span<double> x(x_.data(), At(n_));
    const std::span<double> df(p.df.data(), At(n_));
    const auto copy = [&](const FirstOrderPoint& taken) {
        std::copy(taken.df.begin(), taken.df.end(), df.begin());
        // Only the active constraints' derivatives.
        for (const int j : active_)
            for (int i = 0; i < n_; ++i) {
                const std::size_t cell = At(j) * At(n_) + At(i);
                if (cell < cells) p.dg[cell] = taken.dg[cell];
            }
    };
    if (rigorous_ && std::equal(rigorous_->x.begin(), rigorous_->x.end(), x.begin(), x.end())) {
        // The rigorous derivatives the first-order test took here.
        copy(*rigorous_);
    } else if (kind_ == kReducedModelKind) {
        ReducedDifferences(x, df, std::span<double>(p.dg).first(cells), status);
    } else if (const FirstOrderPoint* taken = GradientAt(x); taken != nullptr) {
        // The minimiser's point is one of its iterates: its gradient stands.
        copy(*taken);
    } else {
        FirstOrderPoint here;
        evaluating_.About("a difference point of the final derivatives", x.first(At(n_)));
        Quotients(kind_, x, DerivativePurpose::kVerdict, true, {}, here, status);
        if (status >= 0) copy(here);
    }
    evaluating_ = "the minimiser's final point";
    if (status >= 0) EvaluateAtX(x, -3, status);
    if (status < 0) {
        KeepBestPoint(status);
        return;
    }
    if (kind_ == kReducedModelKind) evaluator_->Apply(x, *problem_);
    p.derivatives_available = 1;
}

} // namespace orv::optimisation
