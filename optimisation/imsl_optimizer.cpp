// The pass-wise driver: its set-up, its evaluations with their history
// rows and the residual bookkeeping.
#include "optimisation/imsl_optimizer.hpp"

#include "common/channels.hpp"
#include "common/error.hpp"
#include "common/matrix_utils.hpp"
#include "flowsheet/process_model.hpp"
#include "common/cformat.hpp"
#include "optimisation/derivatives.hpp"
#include "optimisation/kept_point.hpp"
#include "optimisation/local_model.hpp"
#include "optimisation/reduced_model.hpp"
#include "optimisation/user_units.hpp"
#include "optimisation/verdict.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

namespace orv::optimisation {

namespace {

ImslOptimizer*& InstancePointer() {
    static ImslOptimizer* instance = nullptr;
    return instance;
}

std::size_t At(int i) { return static_cast<std::size_t>(i); }

} // namespace

SqpSettings ImslOptimizer::Settings(const std::vector<ResidualRow>& rows, double tolerance, int line_search_limit,
                                    int gradient_limit) {
    SqpSettings settings;
    settings.relative_tolerance = tolerance;
    settings.line_search_limit = line_search_limit;
    settings.gradient_limit = gradient_limit;
    settings.objective_scale_bound = kPlantObjectiveScaleBound;
    settings.row_tolerances = RowTolerances(rows);
    return settings;
}

ImslOptimizer::ImslOptimizer() { InstancePointer() = this; }

ImslOptimizer::~ImslOptimizer() {
    if (InstancePointer() == this) InstancePointer() = nullptr;
}

ImslOptimizer* ImslOptimizer::Instance() { return InstancePointer(); }

void ImslOptimizer::Message(std::string_view line) const {
    if (print_flag_ != 0) {
        std::cout << "\n " << line << "\n";
    } else if (channel_ != 0) {
        io::channels().write_line(channel_, line);
    }
}

void ImslOptimizer::EvaluatePoint(int kind, int n, int m, std::span<const double> x, double& f,
                                  std::span<double> residuals, OptimisationProblem& problem, PointEvaluator& evaluator,
                                  int& status) {
    status = evaluator.Evaluate(kind, x.first(At(n)), problem);
    if (status < 0) return;
    f = problem.f;
    const std::vector<ResidualRow> rows = ResidualRows(problem);
    Residuals(rows, problem.g, residuals.first(std::min(residuals.size(), At(std::max(m, 0)))));
}

void ImslOptimizer::EvaluateWithHistory(int kind, std::span<const double> x, double& f, std::span<double> residuals,
                                        int& status) {
    last_point_.clear();
    status = evaluator_->Evaluate(kind, x.first(At(n_)), *problem_);
    if (status < 0) {
        evaluating_.Failed(x.first(At(n_)));
        return;  // no history row for a failed evaluation
    }
    if (kind != kReducedModelKind) {
        last_point_.assign(x.begin(), x.begin() + n_);
        last_kind_ = kind;
    }
    OptimisationProblem& p = *problem_;
    f = p.f;
    MakeResiduals(residuals);
    // The plant's own values, where the run's kind is the plant.
    if (local_ == nullptr && kind != kReducedModelKind) NoteRan(x.first(At(n_)), p.f, p.g);

    elapsed_ = static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count());

    const int length = p.history_row_length;
    const int capacity = p.history_row_capacity;
    if (length <= 0 || capacity <= 0) return;
    if (ring_position_ >= capacity) ring_position_ = 0;
    const auto base = static_cast<std::size_t>(ring_position_) * static_cast<std::size_t>(length);
    std::span<double> row(p.history.data() + base, At(length));
    std::fill(row.begin(), row.end(), 0.0);
    row[0] = p.history_rows_written + 1;
    row[1] = tag_;
    row[2] = elapsed_;
    row[3] = f;
    for (int i = 0; i < n_; ++i) row[At(5 + i)] = x[At(i)];
    CopyActiveValues(row.subspan(At(5 + n_), active_.size()));
    last_row_ = ring_position_;
    ++ring_position_;
    ++p.history_rows_written;
}

void ImslOptimizer::EvaluateWithTerms(int kind, std::span<const double> x, double& f, std::span<double> term_values,
                                      int& status) {
    status = evaluator_->Evaluate(kind, x.first(At(n_)), *problem_);
    if (status < 0) return;
    f = problem_->f;
    for (int k = 0; k < problem_->term_count && At(k) < term_values.size(); ++k)
        term_values[At(k)] = problem_->terms[At(k)].term_value;
}

// --- residual bookkeeping ----------------------------------------------------

void ImslOptimizer::MakeResiduals(std::span<double> residuals) const { Residuals(rows_, problem_->g, residuals); }

void ImslOptimizer::BuildActiveList() {
    active_.clear();
    for (int j = 0; j < problem_->m && j < OptimisationProblem::kCapacity; ++j)
        if (problem_->constraints[At(j)].active == 1) active_.push_back(j);
}

void ImslOptimizer::CopyActiveValues(std::span<double> values) const {
    for (std::size_t a = 0; a < active_.size() && a < values.size(); ++a)
        values[a] = problem_->g[At(active_[a])];
}

// --- set-up --------------------------------------------------------------------

void ImslOptimizer::SetUp(int kind, int derivation_mode, OptimisationProblem& problem, PointEvaluator& evaluator) {
    sqp_.Abort();
    CheckFreeVariables(problem, true);
    problem_ = &problem;
    counting_ = std::make_unique<CountingEvaluator>(evaluator);
    evaluator_ = counting_.get();
    kind_ = kind;
    derivation_mode_ = derivation_mode;
    n_ = problem.n;
    rows_ = ResidualRows(problem);
    // The rows are held as well as the runs the end is judged at compute
    // them: the plant's own where a local model stands in for it.
    const bool local = kind == flowsheet::pass_mode::kResponseSurface || kind == kReducedModelKind;
    NoteRunAccuracy(rows_, evaluator.RelativeAccuracy(local ? flowsheet::pass_mode::kRigorous : kind, 0.0));
    equality_rows_ = EqualityRows(rows_);
    for (int i = 0; i < n_; ++i) {
        x_[At(i)] = problem.variables[At(i)].x0;
        lower_[At(i)] = problem.variables[At(i)].lower;
        upper_[At(i)] = problem.variables[At(i)].upper;
    }
    const std::size_t m = rows_.size();
    g_.assign(m, 0.0);
    dg_.assign(m * At(n_), 0.0);
    df_.fill(0.0);
    fvalue_ = 0.0;
    ido_ = 0;
    passes_ = 0;
    finished_ = false;
    last_point_.clear();
    gradients_.clear();
    local_.reset();
    rigorous_.reset();
    judgement_ = FinalPointJudgement{};
    starts_ = 0;
    first_start_runs_ = 0;
    budget_from_ = 0;
    verdict_ = {};
    restarted_from_ = {};
    best_ = {};
    judged_by_test_ = false;
    descent_step_.clear();
    region_step_.clear();
    judge_at_restart_ = false;
    sensitivities_ = false;
    sensitivity_verdict_ = {};
    judging_restored_ = false;
    kept_.Clear();
    checked_moves_.clear();
    end_verdict_.reset();
    kept_point_ = false;
    evaluating_.clear();
    quotients_.Reset(problem, derivation_mode, RunTolerance(problem));

    // Nothing of an earlier run shows in this one.
    problem.df.fill(0.0);
    problem.dg.fill(0.0);
    problem.derivatives_available = 0;
    problem.history_rows_written = 0;
    ring_position_ = 0;
    last_row_ = -1;
    BuildActiveList();
    problem.history_row_length = n_ + 2 * ActiveCount() + 5;
    problem.history_row_capacity = OptimisationProblem::kHistoryCapacity / problem.history_row_length;
    start_ = std::chrono::steady_clock::now();
    elapsed_ = 0;
    tag_ = -1;
    generation_ = problem.generation;

    sqp_.SetReport([this](std::string_view line) { Message(line); });
}

void ImslOptimizer::Initialise(int kind, int robust, int, int derivation_mode, OptimisationProblem& problem,
                               PointEvaluator& evaluator) {
    generation_ = -1;
    SetUp(kind, derivation_mode, problem, evaluator);
    // The surrogates' evaluations go through the local model, which a
    // failed first-order test renews.
    if (kind == flowsheet::pass_mode::kResponseSurface || kind == kReducedModelKind) {
        local_ = std::make_unique<LocalModel>(*counting_, kind, quotients_);
        evaluator_ = local_.get();
        // The plant's runs are the points that ran; so are the fit's of the
        // reduced model, and the start the set-up ran under the surfaces.
        WatchRunsUnder(*local_, evaluator, kind, At(n_),
                       [this](std::span<const double> x, double f, std::span<const double> g) { NoteRan(x, f, g); });
        if (kind == flowsheet::pass_mode::kResponseSurface) {
            std::vector<double> start(At(n_));
            for (int i = 0; i < n_; ++i) start[At(i)] = std::clamp(x_[At(i)], lower_[At(i)], upper_[At(i)]);
            local_->SetStart(start);
        }
    }
    robust_ = robust;
    const SqpSettings settings = Settings(rows_, RunTolerance(problem), problem.optimal_second, kIterationLimit);
    sqp_.Configure(n_, CountBoundRows(), CountEqualities(), std::span<const double>(lower_).first(At(n_)),
                   std::span<const double>(upper_).first(At(n_)), settings);
}

void ImslOptimizer::Initialise(int kind, int robust, int local, int derivation_mode, OptimisationProblem& problem,
                               flowsheet::ProcessModel& model, const ReModel* reduced) {
    flowsheet_evaluator_ = std::make_unique<FlowsheetEvaluator>(model);
    PointEvaluator* evaluator = flowsheet_evaluator_.get();
    if (kind == kReducedModelKind) {
        if (reduced == nullptr || !reduced->FittedFor(problem.n, problem.m)) {
            Fail("\n\n The minimiser evaluates the reduced quadratic model (ModelMode APPROXIMATE), which is not "
                 "fitted for this problem: the run stops.\n",
                 kReducedModelMissing);
        }
        reduced_evaluator_ = std::make_unique<ReducedModelEvaluator>(*reduced, flowsheet_evaluator_.get());
        evaluator = reduced_evaluator_.get();
    }
    Initialise(kind, robust, local, derivation_mode, problem, *evaluator);
    // Every later run of the model is in the evaluation kind's pass mode.
    if (kind != kReducedModelKind) model.stream_table().SetPassMode(kind);
}

void ImslOptimizer::Stop() {
    sqp_.Abort();
    generation_ = -1;
    problem_ = nullptr;
}

} // namespace orv::optimisation
