#include "optimisation/local_model.hpp"

#include "properties/stream_table.hpp"

#include <limits>

namespace orv::optimisation {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// The variables' increments, the steps of the rigorous quotients.
std::vector<double> Increments(const OptimisationProblem& problem) {
    std::vector<double> steps;
    for (int i = 0; i < problem.n; ++i) steps.push_back(problem.variables[At(i)].increment);
    return steps;
}

} // namespace

int LocalModel::Rigorous(OptimisationProblem& problem, std::span<const double> x, FirstOrderPoint& point) {
    const Evaluation evaluate = EvaluationOf(surrogate_, flowsheet::pass_mode::kRigorous, problem);
    int status = ValuesAt(evaluate, problem.m, x, point);
    if (status >= 0) status = DifferenceDerivatives(evaluate, surrogate_, problem, Increments(problem), point);
    return status;
}

int LocalModel::Surrogate(OptimisationProblem& problem, std::span<const double> x, FirstOrderPoint& point) {
    const int n = problem.n;
    const int m = problem.m;
    const Evaluation evaluate = EvaluationOf(surrogate_, kind_, problem);
    int status = ValuesAt(evaluate, m, x, point);
    if (status < 0) return status;
    if (!surrogate_.HasDerivatives())
        return DifferenceDerivatives(evaluate, surrogate_, problem, Increments(problem), point);
    point.df.assign(At(n), 0.0);
    point.dg.assign(At(m) * At(n), 0.0);
    point.curvature.assign(At(n), std::numeric_limits<double>::quiet_NaN());
    return surrogate_.Derivatives(x, problem, point.df, point.dg);
}

int LocalModel::Renew(OptimisationProblem& problem, const FirstOrderPoint& rigorous) {
    corrected_ = false;
    int status = surrogate_.NewLocalModel(rigorous.x, problem);
    FirstOrderPoint own;
    if (status >= 0) status = Surrogate(problem, rigorous.x, own);
    if (status < 0) return status;
    const int n = problem.n;
    const int m = problem.m;
    at_ = rigorous.x;
    f_shift_ = rigorous.f - own.f;
    f_slope_.assign(At(n), 0.0);
    g_shift_.assign(At(m), 0.0);
    g_slope_.assign(At(m) * At(n), 0.0);
    for (int i = 0; i < n; ++i) f_slope_[At(i)] = rigorous.df[At(i)] - own.df[At(i)];
    for (int j = 0; j < m; ++j) {
        g_shift_[At(j)] = rigorous.g[At(j)] - own.g[At(j)];
        for (int i = 0; i < n; ++i) {
            const std::size_t cell = At(j) * At(n) + At(i);
            g_slope_[cell] = rigorous.dg[cell] - own.dg[cell];
        }
    }
    corrected_ = true;
    return 0;
}

void LocalModel::Correct(std::span<const double> x, double& f, std::span<double> g) const {
    const int n = static_cast<int>(at_.size());
    f += f_shift_;
    for (int i = 0; i < n; ++i) f += f_slope_[At(i)] * (x[At(i)] - at_[At(i)]);
    for (std::size_t j = 0; j < g_shift_.size() && j < g.size(); ++j) {
        g[j] += g_shift_[j];
        for (int i = 0; i < n; ++i) g[j] += g_slope_[j * At(n) + At(i)] * (x[At(i)] - at_[At(i)]);
    }
}

int LocalModel::Evaluate(int kind, std::span<const double> x, OptimisationProblem& problem) {
    const int status = surrogate_.Evaluate(kind, x, problem);
    if (status < 0 || kind != kind_ || !corrected_) return status;
    Correct(x, problem.f, std::span<double>(problem.g).first(At(problem.m)));
    return status;
}

int LocalModel::Derivatives(std::span<const double> x, const OptimisationProblem& problem, std::span<double> df,
                            std::span<double> dg) {
    const int status = surrogate_.Derivatives(x, problem, df, dg);
    if (status < 0 || !corrected_) return status;
    for (std::size_t i = 0; i < f_slope_.size(); ++i) df[i] += f_slope_[i];
    for (std::size_t c = 0; c < g_slope_.size() && c < dg.size(); ++c) dg[c] += g_slope_[c];
    return status;
}

} // namespace orv::optimisation
