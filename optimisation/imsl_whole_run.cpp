// Whole minimisations in one call: the minimiser run to its end with the
// driver's own central differences, or through the callback evaluation.
#include "optimisation/imsl_optimizer.hpp"

#include "common/matrix_utils.hpp"
#include "flowsheet/process_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace orv::optimisation {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

} // namespace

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
