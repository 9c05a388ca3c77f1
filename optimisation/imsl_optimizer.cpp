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

SqpSettings Settings(const std::vector<ResidualRow>& rows, double tolerance, int line_search_limit,
                     int gradient_limit) {
    SqpSettings settings;
    settings.relative_tolerance = tolerance;
    settings.line_search_limit = line_search_limit;
    settings.gradient_limit = gradient_limit;
    settings.objective_scale_bound = kPlantObjectiveScaleBound;
    settings.row_tolerances = RowTolerances(rows);
    return settings;
}

} // namespace

std::vector<ResidualRow> ResidualRows(const OptimisationProblem& problem) {
    std::vector<ResidualRow> equalities;
    std::vector<ResidualRow> others;
    for (int j = 0; j < problem.m && j < OptimisationProblem::kCapacity; ++j) {
        if (problem.constraints[At(j)].active != 1) continue;
        const double lower = problem.g_lower[At(j)];
        const double upper = problem.g_upper[At(j)];
        const bool equality = lower <= kEqualityMark;
        const int code = problem.constraints[At(j)].code;
        const auto size = [code](double bound) { return std::fabs(ConstraintInUserUnits(code, bound).value); };
        if (!IsNoLowerBound(lower)) others.push_back({j, +1, lower, false, size(lower)});
        if (!IsNoUpperBound(upper))
            (equality ? equalities : others).push_back({j, -1, upper, equality, size(upper)});
    }
    equalities.insert(equalities.end(), others.begin(), others.end());
    return equalities;
}

std::vector<double> RowTolerances(const std::vector<ResidualRow>& rows) {
    std::vector<double> tolerances;
    for (const ResidualRow& row : rows) tolerances.push_back(kRowTolerance * std::max(1.0, row.size));
    return tolerances;
}

void Residuals(const std::vector<ResidualRow>& rows, std::span<const double> g, std::span<double> out) {
    for (std::size_t r = 0; r < rows.size() && r < out.size(); ++r) {
        const ResidualRow& row = rows[r];
        out[r] = row.sign * (g[At(row.constraint)] - row.bound);
    }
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
    if (status < 0) return;  // no history row for a failed evaluation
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

void CheckFreeVariables(const OptimisationProblem& problem, bool increments) {
    if (problem.n <= 0) {
        Fail("\n\n The optimisation has no free variable: there is nothing to optimise, the run stops.\n",
             kNoFreeVariables);
    }
    for (int i = 0; i < problem.n; ++i) {
        const SolverVariable& v = problem.variables[At(i)];
        if (!(v.lower <= v.upper)) {
            Fail(CFormat("\n\n The free variable %s has the lower bound %s above its upper bound %s: the run "
                         "stops.\n",
                         v.name.c_str(), Show(VariableInUserUnits(v, v.lower)).c_str(),
                         Show(VariableInUserUnits(v, v.upper)).c_str()),
                 kBoundsCross);
        }
        if (increments && (!(v.increment > 0.0) || !std::isfinite(v.increment))) {
            Fail(CFormat("\n\n The free variable %s has the increment %s: the difference quotients need a "
                         "positive increment, the run stops.\n",
                         v.name.c_str(), Show(VariableStepInUserUnits(v, v.increment)).c_str()),
                 kBadIncrement);
        }
    }
}

double ClampedStart(const SolverVariable& v, double lower, double upper) {
    const double start = std::clamp(v.x0, lower, upper);
    if (start != v.x0) {
        std::cout << CFormat("\n\n Warning: the start value %s of %s lies outside its bounds %s to %s; the "
                             "optimisation starts at %s.\n",
                             Show(VariableInUserUnits(v, v.x0)).c_str(), v.name.c_str(),
                             Show(VariableInUserUnits(v, v.lower)).c_str(),
                             Show(VariableInUserUnits(v, v.upper)).c_str(),
                             Show(VariableInUserUnits(v, start)).c_str());
    }
    return start;
}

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
    equality_rows_ = static_cast<int>(
        std::count_if(rows_.begin(), rows_.end(), [](const ResidualRow& r) { return r.equality; }));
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
    judged_surrogate_end_ = false;
    descent_step_.clear();
    region_step_.clear();
    judge_at_restart_ = false;
    sensitivities_ = false;
    sensitivity_verdict_ = {};
    judging_restored_ = false;
    kept_.Clear();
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

// --- gradients -----------------------------------------------------------------

bool ImslOptimizer::ParabolaSlope(double& slope, double f0, double fm, double fp, double x0, double xm, double xp) {
    // Rows (x^2, x, 1) of the three points, column by column.
    const std::array<double, 9> a = {xm * xm, x0 * x0, xp * xp, xm, x0, xp, 1.0, 1.0, 1.0};
    std::array<double, 9> inverse{};
    if (xm == x0 || x0 == xp || xm == xp || InvMatrix3(3, a, inverse) != MatrixStatus::Ok) {
        const std::string stops = CFormat(
            "\n\n The parabola through x = %g, %g and %g has no slope: two of the points coincide.\n", xm, x0, xp);
        std::cout << stops;
        NoteFailureMessage(stops);
        return false;
    }
    const std::array<double, 3> rhs = {fm, f0, fp};
    std::array<double, 3> coefficients{};
    MultMatrixVector(3, 3, inverse, rhs, coefficients);
    slope = 2.0 * coefficients[0] * x0 + coefficients[1];
    return true;
}

void ImslOptimizer::Quotients(int kind, std::span<const double> x_in, DerivativePurpose purpose,
                              bool history_columns, std::span<double> DG, FirstOrderPoint& point, int& status) {
    point = FirstOrderPoint{};
    point.x.assign(x_in.begin(), x_in.begin() + n_);
    // The values at x where the model's last run was there.
    if (ModelAt(point.x, kind)) {
        point.f = problem_->f;
        point.g.assign(problem_->g.begin(), problem_->g.begin() + problem_->m);
    }
    // Each run with its history row: tag 0 at x, k for variable k; the last
    // row of each variable takes its quotients.
    std::vector<int> last_rows(At(n_), -1);
    const Evaluation evaluate = [&](int variable, std::span<const double> at, double& f, std::span<double> g) {
        const int tag = tag_;
        tag_ = variable + 1;
        std::vector<double> residuals(rows_.size());
        int result = 0;
        EvaluateWithHistory(kind, at, f, residuals, result);
        tag_ = tag;
        if (result < 0) return result;
        std::copy(problem_->g.begin(), problem_->g.begin() + static_cast<std::ptrdiff_t>(g.size()), g.begin());
        if (variable >= 0) last_rows[At(variable)] = last_row_;
        return 0;
    };
    status = quotients_.Take(evaluate, *evaluator_, kind, *problem_, purpose, point);
    if (status < 0) return;
    const std::size_t M = rows_.size();
    for (int i = 0; i < n_; ++i) {
        for (std::size_t r = 0; r < M && !DG.empty(); ++r)
            DG[At(i) * M + r] = rows_[r].sign * point.dg[At(rows_[r].constraint) * At(n_) + At(i)];
        if (!history_columns || last_rows[At(i)] < 0 || problem_->history_row_length <= 0) continue;
        double* row = problem_->history.data() + At(last_rows[At(i)]) * At(problem_->history_row_length);
        row[4] = point.df[At(i)];
        for (std::size_t a = 0; a < active_.size(); ++a)
            row[At(5 + n_) + active_.size() + a] = point.dg[At(active_[a]) * At(n_) + At(i)];
    }
}

ReducedDerivatives ImslOptimizer::AnalyticDerivatives() const {
    if (evaluator_ == nullptr || !evaluator_->HasDerivatives()) return {};
    return [this](std::span<const double> x, std::span<double> df, std::span<double> dg) {
        return evaluator_->Derivatives(x, *problem_, df, dg);
    };
}

void ImslOptimizer::ReducedDifferences(std::span<const double> x, std::span<double> df, std::span<double> dg,
                                       int& status) const {
    const ReducedDerivatives derivatives = AnalyticDerivatives();
    if (!derivatives) {
        status = RefuseReducedModel();
        return;
    }
    const std::size_t cells = std::min(dg.size(), At(problem_->m) * At(n_));
    std::vector<double> all(At(problem_->m) * At(n_), 0.0);
    status = derivatives(x, df, all);
    if (status < 0) return;
    // Only the active constraints have derivatives.
    std::fill(dg.begin(), dg.begin() + static_cast<std::ptrdiff_t>(cells), 0.0);
    for (const int j : active_) {
        for (int i = 0; i < n_; ++i) {
            const std::size_t cell = At(j) * At(n_) + At(i);
            if (cell < cells) dg[cell] = all[cell];
        }
    }
}

void ImslOptimizer::ComputeGradients(int kind, std::span<const double> x, std::span<double> df, std::span<double> DG,
                                     int& status) {
    if (kind == kReducedModelKind) return;  // the reduced model's derivatives are analytic
    FirstOrderPoint point;
    Quotients(kind, x, DerivativePurpose::kMinimiser, true, DG, point, status);
    if (status >= 0) std::copy(point.df.begin(), point.df.end(), df.begin());
}

void ImslOptimizer::ComputeSensitivities(int kind, std::span<const double> x_in, std::span<double> df,
                                         std::span<double> dg, int& status) {
    if (problem_ == nullptr || generation_ != problem_->generation) {
        std::cout << "\n\n The sensitivities need a problem set up for them: the run stops.\n";
        status = kNoFreeVariables;
        return;
    }
    sensitivities_ = true;
    sensitivity_verdict_ = {};
    // x may be the problem's own x, which every evaluation overwrites.
    const std::vector<double> x(x_in.begin(), x_in.begin() + n_);
    const std::size_t cells = std::min(dg.size(), At(problem_->m) * At(n_));
    std::fill(dg.begin(), dg.begin() + static_cast<std::ptrdiff_t>(cells), 0.0);
    if (kind == kReducedModelKind) {
        // The model's own derivatives, without a run.
        ReducedDifferences(x, df, dg.first(cells), status);
    } else {
        // Central quotients, accurate to a thousandth of each slope where
        // the runs allow.
        FirstOrderPoint point;
        Quotients(kind, x, DerivativePurpose::kSensitivity, false, {}, point, status);
        if (status >= 0) {
            std::copy(point.df.begin(), point.df.end(), df.begin());
            std::copy(point.dg.begin(), point.dg.begin() + static_cast<std::ptrdiff_t>(cells), dg.begin());
            // The first slope that did not settle to its accuracy is the
            // run's verdict, which the driver prints; any further one is
            // printed here.
            for (const DifferenceQuotients::Unsettled& slope : quotients_.UnsettledSlopes()) {
                const std::string message = UnsettledSensitivityMessage(*problem_, slope) + ".";
                if (sensitivity_verdict_.status == 0)
                    sensitivity_verdict_ = {status::kSensitivityInaccurate, 0, 0, message};
                else
                    std::cout << "\n\n " << message << "\n";
            }
        }
    }
    if (status < 0) return;
    // Per model unit: d/d(model value) = d/dx * scale.
    for (int i = 0; i < n_; ++i) {
        const double scale = problem_->variables[At(i)].scale;
        df[At(i)] *= scale;
        for (int j = 0; j < problem_->m; ++j) {
            const std::size_t cell = At(j) * At(n_) + At(i);
            if (cell < cells) dg[cell] *= scale;
        }
    }
    // The model and the tables show the point the derivatives belong to.
    if (!ModelAt(x, kind)) status = evaluator_->Evaluate(kind, x, *problem_);
    if (status >= 0 && kind == kReducedModelKind) evaluator_->Apply(x, *problem_);
}

void ImslOptimizer::ReducedJacobian(int n, int rows, std::span<const double> x, std::span<double> df,
                                    std::span<double> DG, const ReducedDerivatives& derivatives, int& status) const {
    if (!derivatives) {
        status = RefuseReducedModel();
        return;
    }
    if (problem_ == nullptr) {
        status = kNoFreeVariables;
        return;
    }
    std::vector<double> dg(At(problem_->m) * At(n), 0.0);
    status = derivatives(x, df, dg);
    if (status < 0) return;
    for (int r = 0; r < rows && At(r) < rows_.size(); ++r) {
        const ResidualRow& row = rows_[At(r)];
        for (int i = 0; i < n; ++i)
            DG[At(i) * At(rows) + At(r)] = row.sign * dg[At(row.constraint) * At(n) + At(i)];
    }
}

// --- the pass-wise run -----------------------------------------------------------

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

void ImslOptimizer::JudgeFinalPoint(std::span<const double> x, int& status, DerivativePurpose from) {
    // The values and derivatives the test needs at x, for the purpose.
    const auto derivatives = [&](DerivativePurpose purpose, FirstOrderPoint& at) {
        evaluating_ = "a run of the first-order test at " + PointInUserUnits(*problem_, x);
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
        judgement_.not_optimal = NotOptimalMessage(*problem_, rows_, at, optimality);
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
    return 0;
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
            evaluating_ = "a difference point of the minimiser's derivatives at " + PointInUserUnits(*problem_, x);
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
        // surrogate's minimisation ended with a point; its outcome is the
        // test's then.
        const int code = sqp_.outcome().code;
        judged_surrogate_end_ = local_ != nullptr && code != status::minimiser::kConverged && SurrogateEndJudged(code);
        if (code == status::minimiser::kConverged || judged_surrogate_end_) {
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
    // The reduced model's evaluations leave the model's variables alone:
    // the point is applied here, for the tables and the closing run.
    if (status >= 0 && kind_ == kReducedModelKind) evaluator_->Apply(x, *problem_);
}

void ImslOptimizer::NoteRan(std::span<const double> x, double f, std::span<const double> g) {
    kept_.Note(x.first(At(n_)), f, Breach(rows_, RowTolerances(rows_), g), RunTolerance(*problem_));
}

void ImslOptimizer::KeepBestPoint(int status) {
    int again = 0;
    if (kept_.Known()) {
        // The plant's own run at the point, whatever the run's kind: the
        // tables show the plant.
        const int kind = local_ && evaluator_->HasRigorous() ? flowsheet::pass_mode::kRigorous : kind_;
        last_point_.clear();
        again = RunAgain([&] { return evaluator_->Evaluate(kind, kept_.X(), *problem_); });
        if (again >= 0) {
            if (kind == kReducedModelKind) evaluator_->Apply(kept_.X(), *problem_);
            std::copy(kept_.X().begin(), kept_.X().end(), x_.begin());
            kept_point_ = true;
        }
    }
    SayStop(*problem_, evaluating_, status, kept_, again, problem_->f);
}

OptimisationVerdict ImslOptimizer::Verdict() const {
    if (problem_ == nullptr || generation_ != problem_->generation) return {};
    if (sensitivities_) return sensitivity_verdict_;
    SqpOutcome outcome = sqp_.outcome();
    if (judged_surrogate_end_) {
        outcome.code = status::minimiser::kConverged;
        outcome.type = status::minimiser::kNoError;
    }
    return JudgeOptimisation(outcome, *problem_, rows_, RowTolerances(rows_), judgement_);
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
        evaluating_ = "a difference point of the final derivatives at " + PointInUserUnits(*problem_, x);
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

// --- whole minimisations in one call -------------------------------------------

void ImslOptimizer::Minimise(int kind, int robust, int local, OptimisationProblem& problem, PointEvaluator& evaluator,
                             int& status) {
    SetUp(kind, flowsheet::derivation_mode::kTwoSide, problem, evaluator);
    robust_ = robust;
    const int gradient_kind = local == 3 ? 1 : 2;
    const SqpSettings settings = Settings(rows_, problem.accuracy, 40, std::max(problem.pass_limit, 1));
    sqp_.Configure(n_, CountBoundRows(), CountEqualities(), std::span<const double>(lower_).first(At(n_)),
                   std::span<const double>(upper_).first(At(n_)), settings);
    ClampStart();
    const int M = CountBoundRows();
    const std::span<double> x(x_.data(), At(n_));
    const std::span<double> df(df_.data(), At(n_));
    const int limit = std::max(problem.pass_limit, 1);
    double previous = 1.0;
    int iterations = 0;
    status = 0;
    do {
        if (robust == 2) ido_ = 0;
        if (ido_ == 0 || ido_ == 1) {
            EvaluatePoint(kind, n_, M, x, fvalue_, g_, problem, evaluator, status);
            if (status < 0) return;
            std::printf("\n\n f = %15.8f", fvalue_);
            PrintMatrix("g", 1, M, g_);
            std::printf("\n\n");
            const double rel = (fvalue_ - previous) / previous;
            std::printf("\n\n (fvalue-fold)/fold %10.2g \n", rel);
            if (std::fabs(rel) < problem.relative_change_tolerance) {
                std::printf("\n\nNøyaktighetskrav oppfyllt. ");
                break;
            }
            previous = fvalue_;
        }
        if ((ido_ == 0 || ido_ == 2) && kind == kReducedModelKind) {
            ReducedJacobian(n_, M, x, df, dg_, AnalyticDerivatives(), status);
            if (status < 0) return;
            PrintMatrix("df 2", 1, n_, df);
            PrintMatrix("dg 2", M, n_, dg_);
        } else if (ido_ == 0 || ido_ == 2) {
            // Central differences with the gradient kind.
            std::vector<double> rm(At(M)), rp(At(M));
            for (int i = 0; i < n_; ++i) {
                const double h = problem.variables[At(i)].increment;
                std::vector<double> xp(x.begin(), x.end()), xm(x.begin(), x.end());
                xp[At(i)] += h;
                xm[At(i)] -= h;
                double fp = 0.0, fm = 0.0;
                EvaluatePoint(gradient_kind, n_, M, xp, fp, rp, problem, evaluator, status);
                if (status < 0) return;
                EvaluatePoint(gradient_kind, n_, M, xm, fm, rm, problem, evaluator, status);
                if (status < 0) return;
                df[At(i)] = (fp - fm) / (2.0 * h);
                for (int r = 0; r < M; ++r) dg_[At(i) * At(M) + At(r)] = (rp[At(r)] - rm[At(r)]) / (2.0 * h);
            }
            PrintMatrix("df", 1, n_, df);
            PrintMatrix("dg", M, n_, dg_);
        }
        sqp_.Step(ido_, x, fvalue_, g_, df, dg_);
        PrintMatrix5("x etter dn0onf", 1, n_, X());
        if (ido_ == 0 && robust == 1) break;
        std::printf("\n\nFerdig dn0onf() %10d \n\n", ido_);
        if (ido_ == 2) ++iterations;
        if (ido_ == 2 && iterations >= limit) {
            std::printf("\n\nMaks antall iterasjoner");
            ido_ = -1;
        }
    } while (ido_ >= 0);
    sqp_.Abort();

    problem.derivatives_available = 1;
    // The reduced model's optimum through the full model first.
    if (kind == kReducedModelKind) {
        EvaluatePoint(1, n_, M, x, fvalue_, g_, problem, evaluator, status);
        if (status < 0) return;
    }
    EvaluatePoint(kind, n_, M, x, fvalue_, g_, problem, evaluator, status);
    if (status >= 0) EvaluatePoint(kind, n_, M, x, fvalue_, g_, problem, evaluator, status);
}

void ImslOptimizer::EvaluateCallback(int m, int, int n, const double* x, const int*, double& f, double* g) {
    ImslOptimizer* self = Instance();
    if (self == nullptr || self->problem_ == nullptr) return;
    self->callback_status_ = 0;
    EvaluatePoint(self->kind_, n, m, std::span<const double>(x, At(n)), f, std::span<double>(g, At(m)),
                  *self->problem_, *self->evaluator_, self->callback_status_);
}

void ImslOptimizer::MinimiseWithCallback(int kind, OptimisationProblem& problem, PointEvaluator& evaluator) {
    SetUp(kind, flowsheet::derivation_mode::kTwoSide, problem, evaluator);
    const SqpSettings settings = Settings(rows_, problem.accuracy, 0, std::max(problem.pass_limit, 1));
    sqp_.Configure(n_, CountBoundRows(), CountEqualities(), std::span<const double>(lower_).first(At(n_)),
                   std::span<const double>(upper_).first(At(n_)), settings);
    const int M = CountBoundRows();
    const int ME = CountEqualities();
    // X and f are the call's own: nothing but the model's state is kept.
    ClampStart();
    std::vector<double> x(x_.begin(), x_.begin() + n_);
    double f = 0.0;
    std::vector<double> g(At(M)), gp(At(M)), gm(At(M)), df(At(n_)), dg(At(M) * At(n_));
    const auto evaluate = [&](std::span<const double> at, double& value, std::span<double> rows) {
        EvaluateCallback(M, ME, n_, at.data(), nullptr, value, rows.data());
        return callback_status_ >= 0;
    };
    int ido = 0;
    do {
        if (ido == 0 || ido == 1) {
            if (!evaluate(x, f, g)) break;
        }
        if (ido == 0 || ido == 2) {
            bool failed = false;
            for (int i = 0; i < n_ && !failed; ++i) {
                const double h = problem.variables[At(i)].increment;
                std::vector<double> xp = x, xm = x;
                xp[At(i)] += h;
                xm[At(i)] -= h;
                double fp = 0.0, fm = 0.0;
                failed = !evaluate(xp, fp, gp) || !evaluate(xm, fm, gm);
                df[At(i)] = (fp - fm) / (2.0 * h);
                for (int r = 0; r < M; ++r) dg[At(i) * At(M) + At(r)] = (gp[At(r)] - gm[At(r)]) / (2.0 * h);
            }
            if (failed) break;
        }
        sqp_.Step(ido, x, f, g, df, dg);
    } while (ido != 0);
    sqp_.Abort();
    // The model is left at the last point evaluated, as the callback ran it.
}

} // namespace orv::optimisation
