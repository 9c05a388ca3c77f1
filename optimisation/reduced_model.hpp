// The reduced quadratic model: a full quadratic model of the objective and
// of every constraint value in the solver variables, centred on the start
// point, that stands in for the flowsheet (evaluation kind 4) once fitted.
//
// Regressors. With dx = x - centre, the regressor row is
// z = (dx_1 .. dx_n, then dx_j dx_k for j from 1 to n and k from j to n),
// p = (n + 3) n / 2 of them. The model is f(x) = f0 + sum_k fPar_k z_k and
// g_j(x) = g0_j + sum_k gPar(j, k) z_k.
//
// Build interpolates exactly through rigorous runs at p plan points on the
// variables' bounds and at the centre (p + 1 runs); FitLeastSquares fits by
// linear least squares (LAPACK dgelsd, singular-value decomposition) over a
// three-level full-factorial plan of 3^n points and the centre. Both refuse
// more than 8 free variables, a variable without both bounds, and a start
// point that does not lie strictly inside its bounds, before any run; both
// end with the problem's x, the model's variables and the flowsheet at the
// centre, the centre's run being the last.
//
// Layouts (column order, counted from 0): the plan of Build, point i of
// variable v at v * p + i (+1 upper bound, -1 lower bound, 0 centre); Z,
// plan point i and regressor k at k * rows + i; gPar, constraint j and
// regressor k at j * p + k; G, constraint j at plan point i at j * rows + i;
// the full-factorial plan, variable v of point c at v + n * c. Derivatives:
// dg of variable r and constraint j at r * m + j.
//
// The trace (the fit's runs, matrices and check, each model evaluation, the
// least-squares rows) is printed on standard output when the print mode is
// set.
#pragma once

#include "optimisation/imsl_optimizer.hpp"
#include "optimisation/kept_point.hpp"
#include "optimisation/problem.hpp"

#include <functional>
#include <span>
#include <vector>

namespace orv::flowsheet {
class ProcessModel;
}

namespace orv::optimisation {

// The model's own refusals and failures (its message says which).
inline constexpr int kReducedModelRefused = status::kReducedModelRefused;

class ReModel {
public:
    // Free variables the model holds: (8 + 3) 8 / 2 = 44 regressors, the
    // largest matrix the inversion takes.
    static constexpr int kMaxVariables = 8;
    static constexpr int kMaxRegressors = (kMaxVariables + 3) * kMaxVariables / 2;

    ReModel();
    ~ReModel();
    ReModel(const ReModel&) = delete;
    ReModel& operator=(const ReModel&) = delete;

    // The instance the least-squares rows reach (the last constructed).
    static ReModel* Instance();

    // The rigorous runs: the problem's x := x, the variables into the model,
    // the flowsheet in pass mode 1 from the first section that holds a free
    // variable (the recycle loop, or the section before it), then the
    // evaluation (an evaluator of kind 1). `report_point` runs after each of
    // the last two plan points (reference-flow check and run report).
    // Refused, or stopped by a failed run, with a message and
    // orv::FatalError: kReducedModelRefused, or the run's negative status.
    void Build(OptimisationProblem& problem, PointEvaluator& runs, const std::function<void()>& report_point = {});
    void Build(OptimisationProblem& problem, flowsheet::ProcessModel& model);
    void FitLeastSquares(OptimisationProblem& problem, PointEvaluator& runs);
    void FitLeastSquares(OptimisationProblem& problem, flowsheet::ProcessModel& model);

    // The model at x: f, and g of the m constraints.
    void ReModelCalc(std::span<const double> x, double& f, std::span<double> g) const;
    // The regressor row z (p) of x.
    void Regressors(std::span<const double> x, std::span<double> z) const;
    // The derivative of the regressor row to variable v (from 1) at x.
    void RegressorDerivatives(int v, std::span<const double> x, std::span<double> dz) const;
    // Analytic derivatives at x: df (n) and dg (n x m, variable r and
    // constraint j at r * m + j).
    void Derivatives(std::span<const double> x, std::span<double> df, std::span<double> dg) const;

    // The full-factorial plan of `levels` levels from variable `depth` on,
    // into the points of `plan` (n rows, variable v of point c at v + n * c):
    // a base-levels counter whose last variable runs fastest. A plan or a
    // list of level values too short throws std::invalid_argument.
    void GeneratePlan(int n, int levels, int depth, std::span<int> plan, std::span<const int> values) const;
    // Observation iobs (from 1) of the least-squares fit at the coefficients
    // theta: e := response - Z row . theta, de := -Z row, frq = wt = 1;
    // iend := 1 past the last observation (and outside a least-squares fit).
    void Residue(int nparm, std::span<const double> theta, int iopt, int iobs, double& frq, double& wt, double& e,
                 std::span<double> de, int& iend) const;

    // The fit's rigorous runs, each plan point and the centre: its point
    // (solver units), objective and the m constraint values it gave.
    using FitRun = std::function<void(std::span<const double> x, double f, std::span<const double> g)>;
    void ForEachRun(const FitRun& visit) const;

    // After a fit that a failed run stopped: whether the model and the
    // problem stand at the best point the fit ran, whose tables the run
    // shows.
    bool KeptPointShown() const { return kept_point_shown_; }

    // Whether the model is fitted for a problem of n variables and m
    // constraints.
    bool FittedFor(int n, int m) const { return fitted_ && n == n_ && m == m_; }
    void SetPrintMode(int print_mode) { print_ = print_mode; }

    // The fit, for the report and the tests.
    int n() const { return n_; }
    int m() const { return m_; }
    int p() const { return p_; }
    int PlanPoints() const { return plan_points_; }
    double f0() const { return f0_; }
    std::span<const double> g0() const { return g0_; }
    std::span<const double> centre() const { return centre_; }
    std::span<const double> fPar() const { return fPar_; }
    std::span<const double> gPar() const { return gPar_; }
    std::span<const double> Z() const { return Z_; }
    std::span<const double> F() const { return F_; }
    std::span<const double> G() const { return G_; }
    std::span<const double> Ftest() const { return Ftest_; }
    std::span<const double> Gtest() const { return Gtest_; }
    // Least squares: the rank, degrees of freedom and residual sums of
    // squares of the last fit, objective first.
    int Rank() const { return rank_; }
    const std::vector<double>& SumsOfSquares() const { return sse_; }

private:
    // n, m, p, centre and bounds from the problem, after its checks.
    void TakeProblem(const OptimisationProblem& problem);
    // One rigorous run at x into f and g; a failed run stops the fit.
    // A failed run ends the fit at the best point it ran (kept_point.hpp),
    // run again for its tables, and throws with the message saying so.
    void Run(OptimisationProblem& problem, PointEvaluator& runs, std::span<const double> x, double& f,
             std::span<double> g);
    // The rows of the plan points, runs at each, then at the centre; F, G
    // and Z from them.
    void RunPlan(OptimisationProblem& problem, PointEvaluator& runs, int rows, const std::function<int(int, int)>& level,
                 bool print, const std::function<void(int)>& after_point);
    // Linear least squares of one response column into coefficients.
    void FitColumn(std::span<const double> response, std::span<double> coefficients, double& sse);
    // The model's values at the plan points against F and G.
    void Check(int rows);

    int print_ = 0;
    bool fitted_ = false;
    KeptPoint ran_;                  // the best point the fit has run
    bool kept_point_shown_ = false;
    int n_ = 0;
    int m_ = 0;
    int p_ = 0;
    int plan_points_ = 0;
    int rows_ = 0;  // rows of Z, F and G in the last fit
    std::vector<double> centre_, lower_, upper_;
    double f0_ = 0.0;
    std::vector<double> g0_;
    std::vector<double> fPar_, gPar_;
    std::vector<double> F_, G_, Z_, invZ_;
    std::vector<double> Ftest_, Gtest_;
    std::span<const double> response_;  // the column the least-squares rows fit
    int rank_ = 0;
    std::vector<double> sse_;
};

// Evaluation kind 4 over the fitted model: the model's f and g into the
// problem without a flowsheet run and without touching the problem's x;
// other kinds, and bringing the flowsheet to a point, go to the full
// evaluator when one is given. Derivatives are the model's analytic ones.
class ReducedModelEvaluator final : public PointEvaluator {
public:
    explicit ReducedModelEvaluator(const ReModel& model, PointEvaluator* full = nullptr)
        : model_(model), full_(full) {}
    int Evaluate(int kind, std::span<const double> x, OptimisationProblem& problem) override;
    bool HasDerivatives() const override { return true; }
    int Derivatives(std::span<const double> x, const OptimisationProblem& problem, std::span<double> df,
                    std::span<double> dg) override;
    void Apply(std::span<const double> x, OptimisationProblem& problem) override;
    void SetDifferenceRuns(double accuracy, int variable) override {
        if (full_ != nullptr) full_->SetDifferenceRuns(accuracy, variable);
    }
    int PartActedOn(const OptimisationProblem& problem, int variable) const override {
        return full_ != nullptr ? full_->PartActedOn(problem, variable) : 0;
    }
    // The model's own values are exact but for round-off; rigorous ones are
    // the full evaluator's.
    double RelativeAccuracy(int kind, double accuracy) const override {
        return kind != kReducedModelKind && full_ != nullptr ? full_->RelativeAccuracy(kind, accuracy)
                                                             : kArithmeticAccuracy;
    }
    bool HasLoop() const override { return full_ != nullptr && full_->HasLoop(); }
    // Rigorous evaluations go to the full evaluator.
    bool HasRigorous() const override { return full_ != nullptr; }
    const ReModel& Model() const { return model_; }

private:
    // 0, or kReducedModelMissing with a message when the model is not
    // fitted for the problem.
    int Ready(const OptimisationProblem& problem) const;

    const ReModel& model_;
    PointEvaluator* full_;
};

// The fitted model an evaluator of kind 4 evaluates, or none.
inline const ReModel* FittedModelOf(const PointEvaluator& evaluator) {
    const auto* reduced = dynamic_cast<const ReducedModelEvaluator*>(&evaluator);
    return reduced != nullptr ? &reduced->Model() : nullptr;
}

// A driver's points that ran under a local model: every plant run the model
// makes and, under the reduced model (kind 4), the fit's runs of n
// variables, each handed to `ran` with its objective and constraint values.
void WatchRunsUnder(LocalModel& local, const PointEvaluator& evaluator, int kind, std::size_t n,
                    const ReModel::FitRun& ran);

} // namespace orv::optimisation
