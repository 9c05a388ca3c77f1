/*
 * Fits a full quadratic model of the objective and constraints around the start point from
 * rigorous runs, then serves it as evaluation kind 4 through ReducedModelEvaluator. Build and
 * FitLeastSquares both pass through TakeProblem, which checks and records the problem, and
 * RunPlan, which runs each plan point and then the centre, storing centre-relative responses in F_
 * and G_ beside the regressor rows in Z_. Build then inverts the square Z_, while FitLeastSquares
 * solves one least-squares problem per response column through Residue, which reads the response_
 * span set for that fit. Both finish with Check. The evaluator answers only when the fit matches
 * the problem's n and m.
 */
#include "optimisation/reduced_model.hpp"

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/matrix_utils.hpp"
#include "flowsheet/process_model.hpp"
#include "optimisation/kept_point.hpp"
#include "optimisation/local_model.hpp"
#include "optimisation/optimality.hpp"
#include "optimisation/residual_rows.hpp"
#include "optimisation/user_units.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace orv::optimisation {

namespace {

// Holds the last ReModel constructed, in a function-local static. The destructor clears it only if
// it still points at the dying instance, so destroying an older model leaves a newer one
// registered.
ReModel*& InstancePointer() {
    static ReModel* instance = nullptr;
    return instance;
}

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// Counts n linear terms plus n(n + 1)/2 products dx_j dx_k with k >= j, which is (n + 3) n / 2.
// For example, n = 2 gives 5 and n = 8 gives 44.
int Regressors(int n) { return (n + 3) * n / 2; }

// The plan of the interpolating fit: point i of variable v at v * p + i,
// +1 at the upper bound, -1 at the lower bound, 0 at the centre. Points 0 to
// n - 1 put variable i at its upper bound; then for each i and each j >= i
// one point: variable i at its lower bound when j = i, else variable i at
// its upper and variable j at its lower bound.
std::vector<int> InterpolationPlan(int n) {
    const int p = Regressors(n);
    std::vector<int> plan(At(p) * At(n), 0);
    const auto set = [&](int point, int v, int level) { plan[At(v) * At(p) + At(point)] = level; };
    // Example n = 2 (p = 5): point 0 has variable 0 up; point 1 has variable 1 up; point 2 has
    // variable 0 down; point 3 has variable 0 up and variable 1 down; point 4 has variable 1 down.
    // Entries not set stay at level 0, the centre.
    int point = 0;
    for (int i = 0; i < n; ++i) set(point++, i, +1);
    for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) {
            if (j == i) {
                set(point, i, -1);
            } else {
                set(point, i, +1);
                set(point, j, -1);
            }
            ++point;
        }
    }
    return plan;
}

} // namespace

// --- evaluations of kind 4 -------------------------------------------------------

int ReducedModelEvaluator::Ready(const OptimisationProblem& problem) const {
    if (model_.FittedFor(problem.n, problem.m)) return 0;
    std::cout << CFormat("\n\n The reduced quadratic model is not fitted for this problem (%d free variables, %d "
                         "constraints): the evaluation stops.\n",
                         problem.n, problem.m);
    return kReducedModelMissing;
}

int ReducedModelEvaluator::Evaluate(int kind, std::span<const double> x, OptimisationProblem& problem) {
    // Only kind 4 reads the model. Any other kind needs the full evaluator, and without one the
    // evaluation ends with kReducedModelMissing.
    if (kind != kReducedModelKind) {
        if (full_ != nullptr) return full_->Evaluate(kind, x, problem);
        std::cout << CFormat("\n\n The reduced quadratic model has no flowsheet for an evaluation of kind %d: the "
                             "evaluation stops.\n",
                             kind);
        return kReducedModelMissing;
    }
    if (const int status = Ready(problem); status < 0) return status;
    // Only problem.f and the first m entries of problem.g change; problem.x keeps its value,
    // unlike in Apply.
    model_.ReModelCalc(x.first(At(problem.n)), problem.f, std::span<double>(problem.g).first(At(problem.m)));
    return 0;
}

int ReducedModelEvaluator::Derivatives(std::span<const double> x, const OptimisationProblem& problem,
                                       std::span<double> df, std::span<double> dg) {
    if (const int status = Ready(problem); status < 0) return status;
    const int n = problem.n;
    const int m = problem.m;
    std::vector<double> by_variable(At(n) * At(m));
    model_.Derivatives(x.first(At(n)), df.first(At(n)), by_variable);
    // The model lays dg out variable-major (r * m + j), while the caller's dg is constraint-major
    // (j * n + r), so the result is transposed here.
    for (int r = 0; r < n; ++r)
        for (int j = 0; j < m; ++j) dg[At(j) * At(n) + At(r)] = by_variable[At(r) * At(m) + At(j)];
    return 0;
}

void ReducedModelEvaluator::Apply(std::span<const double> x, OptimisationProblem& problem) {
    // The problem's x takes the point first; then the full evaluator, if there is one, brings its
    // flowsheet there.
    for (int i = 0; i < problem.n; ++i) problem.x[At(i)] = x[At(i)];
    if (full_ != nullptr) full_->Apply(x, problem);
}

// --- the model -------------------------------------------------------------------

ReModel::ReModel() { InstancePointer() = this; }

ReModel::~ReModel() {
    if (InstancePointer() == this) InstancePointer() = nullptr;
}

ReModel* ReModel::Instance() { return InstancePointer(); }

void ReModel::Regressors(std::span<const double> x, std::span<double> z) const {
    int k = 0;
    // The first n regressors are the offsets from the centre. ForEachRun and Check rely on this to
    // recover a plan point from its Z row.
    for (int i = 0; i < n_; ++i) z[At(k++)] = x[At(i)] - centre_[At(i)];
    for (int j = 0; j < n_; ++j)
        for (int l = j; l < n_; ++l) z[At(k++)] = (x[At(j)] - centre_[At(j)]) * (x[At(l)] - centre_[At(l)]);
}

void ReModel::RegressorDerivatives(int v, std::span<const double> x, std::span<double> dz) const {
    int k = 0;
    // v counts from 1, so the linear term of variable v sits at index v - 1.
    for (int i = 1; i <= n_; ++i) dz[At(k++)] = i == v ? 1.0 : 0.0;
    const auto dx = [&](int i) { return x[At(i - 1)] - centre_[At(i - 1)]; };
    for (int j = 1; j <= n_; ++j) {
        for (int l = j; l <= n_; ++l) {
            double d = 0.0;
            // The product dx_j dx_l differentiates to 2 dx_v when both factors are v, to the other
            // factor when exactly one is, and to 0 otherwise. With n = 2, v = 1 and dx = (a, b),
            // the row is (1, 0, 2a, b, 0).
            if (j == v && l == v) {
                d = 2.0 * dx(j);
            } else if (j == v) {
                d = dx(l);
            } else if (l == v) {
                d = dx(j);
            }
            dz[At(k++)] = d;
        }
    }
}

void ReModel::ReModelCalc(std::span<const double> x, double& f, std::span<double> g) const {
    std::vector<double> z(At(p_));
    Regressors(x, z);
    f = f0_;
    // The model value is the centre's value plus the regressor row dotted with the fitted
    // coefficients; constraint j's coefficients start at j * p in gPar_.
    for (int k = 0; k < p_; ++k) f += fPar_[At(k)] * z[At(k)];
    for (int j = 0; j < m_; ++j) {
        double value = g0_[At(j)];
        for (int k = 0; k < p_; ++k) value += gPar_[At(j) * At(p_) + At(k)] * z[At(k)];
        g[At(j)] = value;
    }
    if (print_ != 0) {
        std::printf("\n ReModelCalc f,g %10.2f", f);
        for (int j = 0; j < m_; ++j) std::printf("%10.2f", g[At(j)]);
        std::printf("\n");
    }
}

void ReModel::Derivatives(std::span<const double> x, std::span<double> df, std::span<double> dg) const {
    std::vector<double> dz(At(p_));
    // One regressor-derivative row is built per variable and reused for the objective and every
    // constraint.
    for (int r = 0; r < n_; ++r) {
        RegressorDerivatives(r + 1, x, dz);
        double d = 0.0;
        for (int k = 0; k < p_; ++k) d += fPar_[At(k)] * dz[At(k)];
        df[At(r)] = d;
        for (int j = 0; j < m_; ++j) {
            double dgj = 0.0;
            for (int k = 0; k < p_; ++k) dgj += gPar_[At(j) * At(p_) + At(k)] * dz[At(k)];
            dg[At(r) * At(m_) + At(j)] = dgj;
        }
    }
}

// --- the fits --------------------------------------------------------------------

void ReModel::TakeProblem(const OptimisationProblem& problem) {
    // These are cleared before the checks, so a refused problem leaves the model unfitted whatever
    // it held before, and the best-point record starts afresh for this fit.
    fitted_ = false;
    ran_.Clear();
    kept_point_shown_ = false;
    print_ = problem.print_mode;
    const int n = problem.n;
    // The limit of 8 variables keeps p at or under kMaxRegressors, which is 44.
    if (n > kMaxVariables) {
        Fail(CFormat("\n\n The reduced quadratic model holds at most %d free variables; the problem has %d: the "
                     "run stops.\n",
                     kMaxVariables, n),
             kReducedModelRefused);
    }
    // The plan points lie on the bounds, so both must be finite and the start
    // strictly inside them; otherwise two plan points coincide with the
    // centre or lie at infinity and the design matrix is singular.
    for (int i = 0; i < n; ++i) {
        const SolverVariable& v = problem.variables[At(i)];
        const char* name = v.name.c_str();
        if (IsNoLowerBound(v.lower) || IsNoUpperBound(v.upper) || !std::isfinite(v.lower) ||
            !std::isfinite(v.upper)) {
            Fail(CFormat("\n\n The free variable %s has no %s bound: the reduced quadratic model places its plan "
                         "points on the bounds, the run stops.\n",
                         name, IsNoLowerBound(v.lower) || !std::isfinite(v.lower) ? "lower" : "upper"),
                 kReducedModelRefused);
        }
        if (!(v.lower < v.x0 && v.x0 < v.upper)) {
            Fail(CFormat("\n\n The free variable %s starts at %s, not strictly inside its bounds %s to %s: the "
                         "reduced quadratic model needs plan points on both sides of the start, the run stops.\n",
                         name, Show(VariableInUserUnits(v, v.x0)).c_str(), Show(VariableInUserUnits(v, v.lower)).c_str(),
                         Show(VariableInUserUnits(v, v.upper)).c_str()),
                 kReducedModelRefused);
        }
    }
    // Sizes are recorded only after every check passes; the coefficients stay zero until a fit
    // fills them.
    n_ = n;
    m_ = problem.m;
    p_ = ::orv::optimisation::Regressors(n);
    centre_.assign(At(n), 0.0);
    lower_.assign(At(n), 0.0);
    upper_.assign(At(n), 0.0);
    for (int i = 0; i < n; ++i) {
        centre_[At(i)] = problem.variables[At(i)].x0;
        lower_[At(i)] = problem.variables[At(i)].lower;
        upper_[At(i)] = problem.variables[At(i)].upper;
    }
    g0_.assign(At(m_), 0.0);
    fPar_.assign(At(p_), 0.0);
    gPar_.assign(At(p_) * At(m_), 0.0);
}

void ReModel::Run(OptimisationProblem& problem, PointEvaluator& runs, std::span<const double> x, double& f,
                  std::span<double> g) {
    std::vector<ResidualRow> rows = ResidualRows(problem);
    NoteRunAccuracy(rows, runs.RelativeAccuracy(flowsheet::pass_mode::kRigorous, 0.0));
    // Kind 1 is the rigorous evaluation. It writes problem.f and problem.g, which are copied out
    // only when the status is not negative.
    const int status = runs.Evaluate(1, x, problem);
    if (status < 0) {
        const std::string stops =
            CFormat("\n\n A rigorous run of the reduced quadratic model's fit failed (status %d): the fit stops.\n",
                    status);
        std::cout << stops;
        NoteFailureMessage(stops);
        // The run ends at the best point the fit ran, whose tables it shows.
        int again = 0;
        // There is a point to re-run only if an earlier run of this fit succeeded. The re-run's
        // own status goes to SayStop, and a negative one leaves KeptPointShown false.
        if (ran_.Known()) {
            const std::vector<double> kept = ran_.X();
            again = RunAgain([&] { return runs.Evaluate(1, kept, problem); });
            kept_point_shown_ = again >= 0;
        }
        const std::string what = "a rigorous run of the reduced quadratic model's fit at " + PointInUserUnits(problem, x);
        throw FatalError(SayStop(problem, what, status, ran_, again, problem.f), status);
    }
    f = problem.f;
    for (int j = 0; j < m_; ++j) g[At(j)] = problem.g[At(j)];
    // Each successful run is offered to ran_ with its constraint breach and tolerance, so a later
    // failure can fall back to the best point run so far.
    ran_.Note(x, f, Breach(rows, RowTolerances(rows), problem.g), RunTolerance(problem));
}

void ReModel::RunPlan(OptimisationProblem& problem, PointEvaluator& runs, int rows,
                      const std::function<int(int, int)>& level, bool print,
                      const std::function<void(int)>& after_point) {
    rows_ = rows;
    // F_, G_ and Z_ are column-major with `rows` rows: constraint j of G_ sits at j * rows + i,
    // and regressor k of Z_ at k * rows + i.
    F_.assign(At(rows), 0.0);
    G_.assign(At(rows) * At(m_), 0.0);
    Z_.assign(At(rows) * At(p_), 0.0);
    std::vector<double> x(At(n_)), z(At(p_)), g(At(m_));
    const auto first = [&](std::span<const double> values) { return m_ > 0 ? values[0] : 0.0; };
    for (int i = 0; i < rows; ++i) {
        if (print) std::printf("\n\n ReModel i= %10d \n", i);
        for (int v = 0; v < n_; ++v) {
            const int l = level(i, v);
            // Level +1 takes the upper bound, -1 the lower bound, and anything else the centre, so
            // each coordinate takes one of three values.
            x[At(v)] = l > 0 ? upper_[At(v)] : l < 0 ? lower_[At(v)] : centre_[At(v)];
        }
        double f = 0.0;
        Run(problem, runs, x, f, g);
        // after_point is called right after the point's run, before its values are stored, while
        // the flowsheet still stands at that point.
        if (after_point) after_point(i);
        F_[At(i)] = f;
        for (int j = 0; j < m_; ++j) G_[At(j) * At(rows) + At(i)] = g[At(j)];
        // first() prints 0 when there are no constraints instead of reading an empty g.
        if (print) std::printf("f,g = %15.8f %15.8f \n", f, first(g));
        Regressors(x, z);
        for (int k = 0; k < p_; ++k) Z_[At(k) * At(rows) + At(i)] = z[At(k)];
    }
    // The centre last, so that the problem, the model's variables and the
    // flowsheet end there for the runs that follow the fit.
    Run(problem, runs, centre_, f0_, g0_);
    if (print) {
        std::printf("\n\n ReModel i= %10d \n", n_);
        std::printf("f,g = %15.8f %15.8f \n", f0_, first(g0_));
    }
    // Until here F_ and G_ held absolute values. Subtracting the centre's values gives the
    // responses of a fit without an intercept, since f0_ and g0_ act as the model's constant
    // terms.
    for (int i = 0; i < rows; ++i) {
        F_[At(i)] -= f0_;
        for (int j = 0; j < m_; ++j) G_[At(j) * At(rows) + At(i)] -= g0_[At(j)];
    }
}

void ReModel::ForEachRun(const FitRun& visit) const {
    // Nothing is visited until a fit has completed.
    if (!fitted_) return;
    std::vector<double> x(At(n_)), g(At(m_));
    for (int i = 0; i < rows_; ++i) {
        // The point from its regressors: the first n are dx.
        for (int v = 0; v < n_; ++v) x[At(v)] = centre_[At(v)] + Z_[At(v) * At(rows_) + At(i)];
        for (int j = 0; j < m_; ++j) g[At(j)] = G_[At(j) * At(rows_) + At(i)] + g0_[At(j)];
        // F_ and G_ are centre-relative, so f0_ and g0_ are added back to give each run's actual
        // values. The centre is visited last, in the order it was run.
        visit(x, F_[At(i)] + f0_, g);
    }
    visit(centre_, f0_, g0_);
}

void ReModel::Check(int rows) {
    Ftest_.assign(At(rows), 0.0);
    Gtest_.assign(At(rows) * At(m_), 0.0);
    std::vector<double> x(At(n_)), g(At(m_));
    for (int i = 0; i < rows; ++i) {
        // The point from its regressors: the first n are dx.
        for (int v = 0; v < n_; ++v) x[At(v)] = centre_[At(v)] + Z_[At(v) * At(rows) + At(i)];
        double f = 0.0;
        // The model's value minus the centre's value at each plan point is comparable to the
        // matching entry of F_ and G_, so the printed pairs show how closely the fit reproduces
        // each run.
        ReModelCalc(x, f, g);
        Ftest_[At(i)] = f - f0_;
        for (int j = 0; j < m_; ++j) Gtest_[At(j) * At(rows) + At(i)] = g[At(j)] - g0_[At(j)];
    }
    if (print_ != 0) {
        PrintMatrix("F", rows, 1, F_);
        PrintMatrix("Ftest", rows, 1, Ftest_);
        PrintMatrix("G", rows, m_, G_);
        PrintMatrix("Gtest", rows, m_, Gtest_);
    }
}

void ReModel::Build(OptimisationProblem& problem, PointEvaluator& runs, const std::function<void()>& report_point) {
    TakeProblem(problem);
    // plan_points_ counts only the plan runs; the centre adds one more run.
    plan_points_ = p_;
    const std::vector<int> plan = InterpolationPlan(n_);
    const bool print = print_ != 0;
    if (print) std::printf("\n\n __________REMODEL__________ \n\n");
    RunPlan(
        problem, runs, p_, [&](int i, int v) { return plan[At(v) * At(p_) + At(i)]; }, print,
        [&](int i) {
            // report_point runs only after the last two plan points, i = p - 2 and i = p - 1; for
            // n = 1 (p = 2) that means both points.
            if (report_point && i >= p_ - 2) report_point();
        });

    // With n = 0 there are no regressors, and the model is just the centre's f0_ and g0_.
    if (p_ > 0) {
        invZ_.assign(At(p_) * At(p_), 0.0);
        if (print) PrintMatrix("Z", p_, p_, Z_);
        // Z_ is square because Build runs exactly p plan points. A failed inversion refuses the
        // fit only after all the runs have been made.
        const MatrixStatus inverted = InvMatrix(p_, Z_, invZ_);
        if (inverted != MatrixStatus::Ok) {
            Fail(CFormat("\n\n The design matrix of the reduced quadratic model (%d x %d) cannot be inverted (%s): "
                         "the run stops.\n",
                         p_, p_, to_string(inverted)),
                 kReducedModelRefused);
        }
        if (print) {
            PrintMatrix("invZ", p_, p_, invZ_);
            std::vector<double> identity(At(p_) * At(p_));
            MultMatrix(p_, p_, p_, Z_, invZ_, identity);
            PrintMatrix("Id", p_, p_, identity);
        }
        // fPar = Z^-1 F and, one column per constraint, gPar = Z^-1 G. This is why gPar's layout j
        // * p + k mirrors G's j * rows + i.
        MultMatrixVector(p_, p_, invZ_, F_, fPar_);
        if (m_ > 0) MultMatrix(p_, p_, m_, invZ_, G_, gPar_);
        if (print) {
            PrintMatrix("fPar", p_, 1, fPar_);
            PrintMatrix("gPar", p_, m_, gPar_);
        }
    }
    // The model is marked fitted only after all runs and the inversion have succeeded, so
    // FittedFor and ForEachRun see a complete model.
    fitted_ = true;
    Check(p_);
}

void ReModel::Build(OptimisationProblem& problem, flowsheet::ProcessModel& model) {
    // Runs start from the first section that holds a free variable. After the last two plan
    // points, the reference flows are checked and the report is printed.
    FlowsheetEvaluator runs(model, FlowsheetEvaluator::Sections::kFromFirstFreeSection);
    Build(problem, runs, [&model] {
        model.CheckReferenceFlows();
        model.PrintReport();
    });
}

void ReModel::GeneratePlan(int n, int levels, int depth, std::span<int> plan, std::span<const int> values) const {
    // Recursion ends past the last variable. interval is levels^(n - depth - 1), the number of
    // points each level of this variable spans. For n = 2, levels = 3 and depth 0 it is 3: points
    // 0-2 get values[0], points 3-5 get values[1] and points 6-8 get values[2]. Variable 1 then
    // cycles through the three values inside each block. The size check runs at every depth
    // against the sub-plan it is given.
    if (depth >= n) return;
    int interval = 1;
    for (int d = depth + 1; d < n; ++d) interval *= levels;
    if (levels < 1 || values.size() < At(levels) || plan.size() < At(levels) * At(interval) * At(n))
        throw std::invalid_argument("GeneratePlan: the plan or the level values are too short");
    if (print_ != 0) std::printf("\n GeneratePlan i,interval %5d %5d \n", depth, interval);
    for (int l = 0; l < levels; ++l) {
        const std::span<int> block = plan.subspan(At(l) * At(interval) * At(n), At(interval) * At(n));
        for (int c = 0; c < interval; ++c) block[At(depth) + At(n) * At(c)] = values[At(l)];
        GeneratePlan(n, levels, depth + 1, block, values);
    }
}

void ReModel::Residue(int nparm, std::span<const double> theta, int, int iobs, double& frq, double& wt, double& e,
                      std::span<double> de, int& iend) const {
    // Past the last observation, or outside a fit (no response column).
    if (iobs < 1 || iobs > rows_ || At(iobs) > response_.size()) {
        iend = 1;
        return;
    }
    iend = 0;
    const int i = iobs - 1;
    e = response_[At(i)];
    for (int k = 0; k < nparm; ++k) {
        const double zik = Z_[At(k) * At(rows_) + At(i)];
        // e starts at the response and loses each regressor times its coefficient. At theta = 0 it
        // is the response itself, and de is the negated Z row.
        e -= zik * theta[At(k)];
        de[At(k)] = -zik;
    }
    frq = 1.0;
    wt = 1.0;
    if (print_ != 0) {
        std::printf("\n Residue i,e,de %5d %10.2f ", iobs, e);
        for (int k = 0; k < nparm; ++k) std::printf("%10.2f", de[At(k)]);
    }
}

void ReModel::FitColumn(std::span<const double> response, std::span<double> coefficients, double& sse) {
    response_ = response;
    const int rows = rows_;
    const int p = p_;
    // The observations through the row builder, at the coefficients 0: the
    // residual is the response, its derivative the negated regressor row.
    std::vector<double> A(At(rows) * At(p)), b(At(rows), 0.0), de(At(p));
    const std::vector<double> zero(At(p), 0.0);
    // Residue is called at zero coefficients, so A becomes the rows x p column-major Z_ and b the
    // response. The loop stops at the first iend = 1, after rows_ observations.
    for (int iobs = 1;; ++iobs) {
        double frq = 0.0, wt = 0.0, e = 0.0;
        int iend = 0;
        Residue(p, zero, 0, iobs, frq, wt, e, de, iend);
        if (iend == 1) break;
        for (int k = 0; k < p; ++k) A[At(k) * At(rows) + At(iobs - 1)] = -de[At(k)];
        b[At(iobs - 1)] = e;
    }
    // LeastSquares returns the numerical rank, or a negative value on failure; the degrees of
    // freedom printed below are rows - rank.
    const int rank = LeastSquares(rows, p, A, b, coefficients);
    if (rank < 0) {
        Fail("\n\n The least-squares fit of the reduced quadratic model failed: the run stops.\n",
             kReducedModelRefused);
    }
    sse = 0.0;
    // The residual sum of squares is recomputed from A and the returned coefficients.
    for (int i = 0; i < rows; ++i) {
        double r = response[At(i)];
        for (int k = 0; k < p; ++k) r -= A[At(k) * At(rows) + At(i)] * coefficients[At(k)];
        sse += r * r;
    }
    // rank_ keeps only the last column's rank, since the objective and then each constraint are
    // fitted in turn.
    rank_ = rank;
    if (print_ != 0)
        std::printf("\n DRNLIN irank,dfe,sse %5d %10.2f %10.2f \n", rank, static_cast<double>(rows - rank), sse);
}

void ReModel::FitLeastSquares(OptimisationProblem& problem, PointEvaluator& runs) {
    TakeProblem(problem);
    int points = 1;
    // The plan has 3^n full-factorial points: n = 2 gives 9, and n = 8 gives 6561 rigorous runs,
    // not counting the centre.
    for (int i = 0; i < n_; ++i) points *= 3;
    plan_points_ = points;
    std::vector<int> plan(At(n_) * At(points));
    const std::vector<int> values = {-1, 0, 1};
    GeneratePlan(n_, 3, 0, plan, values);
    if (print_ != 0) PrintIntMatrix("Plan", n_, points, plan);

    RunPlan(
        problem, runs, points, [&](int c, int v) { return plan[At(v) + At(n_) * At(c)]; }, false, {});
    if (print_ != 0) PrintMatrix("Z", points, p_, Z_);

    // sse_ holds the objective's residual sum of squares first, then one per constraint.
    sse_.assign(At(m_) + 1, 0.0);
    if (p_ > 0) {
        FitColumn(F_, fPar_, sse_[0]);
        for (int j = 0; j < m_; ++j) {
            // Each constraint's column of G_, points long, is fitted into its own slice of gPar_,
            // from j * p up to but not including j * p + p.
            FitColumn(std::span<const double>(G_).subspan(At(j) * At(points), At(points)),
                      std::span<double>(gPar_).subspan(At(j) * At(p_), At(p_)), sse_[At(j) + 1]);
        }
    }
    // With response_ empty, Residue reports the end at the first observation, so it yields nothing
    // outside a fit.
    response_ = {};
    fitted_ = true;
    Check(points);
}

void ReModel::FitLeastSquares(OptimisationProblem& problem, flowsheet::ProcessModel& model) {
    FlowsheetEvaluator runs(model, FlowsheetEvaluator::Sections::kFromFirstFreeSection);
    FitLeastSquares(problem, runs);
}

void WatchRunsUnder(LocalModel& local, const PointEvaluator& evaluator, int kind, std::size_t n,
                    const ReModel::FitRun& ran) {
    // Every plant run the local model makes is passed on with the problem's f and g. The callback
    // is captured by value, so the lambda does not depend on the caller's reference.
    local.WatchPlantRuns([ran](std::span<const double> x, const OptimisationProblem& p) { ran(x, p.f, p.g); });
    // The fit's own runs are replayed only under kind 4, and only those whose point size equals n.
    if (const ReModel* fit = FittedModelOf(evaluator); fit != nullptr && kind == kReducedModelKind) {
        fit->ForEachRun([ran, n](std::span<const double> x, double f, std::span<const double> g) {
            if (x.size() == n) ran(x, f, g);
        });
    }
}

} // namespace orv::optimisation
