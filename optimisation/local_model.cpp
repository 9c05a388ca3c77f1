#include "optimisation/local_model.hpp"

#include "common/cformat.hpp"
#include "common/status_codes.hpp"
#include "properties/stream_table.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace orv::optimisation {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// How far constraint j's value g lies inside its nearest bound (negative
// beyond it); infinite without bounds.
double Slack(const OptimisationProblem& problem, int j, double g) {
    const double lower = problem.g_lower[At(j)];
    const double upper = problem.g_upper[At(j)];
    double slack = std::numeric_limits<double>::infinity();
    if (lower <= kEqualityMark) return -std::fabs(upper - g);
    if (!IsNoLowerBound(lower)) slack = std::min(slack, g - lower);
    if (!IsNoUpperBound(upper)) slack = std::min(slack, upper - g);
    return slack;
}

} // namespace

int LocalModel::Rigorous(OptimisationProblem& problem, std::span<const double> x, FirstOrderPoint& point,
                         DerivativePurpose purpose) {
    const int kind = flowsheet::pass_mode::kRigorous;
    if (surrogate_.HasDerivatives()) {
        // The quotients plan with the model's own slopes and curvatures
        // where they have shown none of the plant's.
        FirstOrderPoint own;
        if (Surrogate(problem, x, own) >= 0) quotients_.Foresee(own);
    }
    // Each run of the plant, the quotients' too, is one that ran.
    const Evaluation plant = EvaluationOf(surrogate_, kind, problem);
    const Evaluation evaluate = [&](int variable, std::span<const double> at, double& f, std::span<double> g) {
        const int status = plant(variable, at, f, g);
        if (status >= 0) Ran(at, problem);
        return status;
    };
    // The values at x where the point holds the rigorous ones already (a
    // second look of the test there).
    const bool known = point.x.size() == x.size() && std::equal(x.begin(), x.end(), point.x.begin()) &&
                       point.g.size() == At(problem.m);
    int status = known ? 0 : ValuesAt(evaluate, problem.m, x, point);
    if (status >= 0) status = quotients_.Take(evaluate, surrogate_, kind, problem, purpose, point);
    return status;
}

int LocalModel::Surrogate(OptimisationProblem& problem, std::span<const double> x, FirstOrderPoint& point) {
    const int n = problem.n;
    const int m = problem.m;
    const Evaluation evaluate = EvaluationOf(surrogate_, kind_, problem);
    int status = ValuesAt(evaluate, m, x, point);
    if (status < 0) return status;
    if (!surrogate_.HasDerivatives()) {
        // Its curvature is the run's estimate of the plant's until a
        // rigorous quotient shows that.
        return quotients_.Take(evaluate, surrogate_, kind_, problem, DerivativePurpose::kVerdict, point);
    }
    point.df.assign(At(n), 0.0);
    point.dg.assign(At(m) * At(n), 0.0);
    point.curvature.assign(At(n), std::numeric_limits<double>::quiet_NaN());
    point.g_curvature.assign(At(m) * At(n), std::numeric_limits<double>::quiet_NaN());
    status = surrogate_.Derivatives(x, problem, point.df, point.dg);
    // The curvatures from the analytic slopes a step to either side.
    for (int i = 0; i < n && status >= 0; ++i) {
        const double h = problem.variables[At(i)].increment;
        std::vector<double> moved(x.begin(), x.end()), up(At(n)), down(At(n));
        std::vector<double> dg_up(At(m) * At(n)), dg_down(At(m) * At(n));
        moved[At(i)] = x[At(i)] + h;
        status = surrogate_.Derivatives(moved, problem, up, dg_up);
        moved[At(i)] = x[At(i)] - h;
        if (status >= 0) status = surrogate_.Derivatives(moved, problem, down, dg_down);
        if (status < 0) break;
        point.curvature[At(i)] = (up[At(i)] - down[At(i)]) / (2.0 * h);
        for (int j = 0; j < m; ++j) {
            const std::size_t cell = At(j) * At(n) + At(i);
            point.g_curvature[cell] = (dg_up[cell] - dg_down[cell]) / (2.0 * h);
        }
    }
    return status;
}

int LocalModel::Renew(OptimisationProblem& problem, const FirstOrderPoint& rigorous,
                      std::span<const double> descent) {
    if (on_plant_) return 0;
    // The region's unit of each variable: the test's step to the optimum of
    // its quadratic model there, at least one difference increment, so the
    // region follows the plant's own scale as the starts close in.
    unit_.assign(At(problem.n), 0.0);
    for (int i = 0; i < problem.n; ++i) {
        const double step = At(i) < descent.size() ? std::fabs(descent[At(i)]) : 0.0;
        unit_[At(i)] = std::max(step, problem.variables[At(i)].increment);
    }
    if (corrected_) {
        // How well the last local model foretold the plant at the new point:
        // its errors against the changes it predicted from its own point. A
        // model that fails there foretold nothing.
        const auto ratio = [](double actual, double predicted, double from, double floor) {
            return std::fabs(actual - predicted) / std::max(std::fabs(predicted - from), floor);
        };
        const bool foretold = Predict(rigorous.x, problem) >= 0;
        double worst = foretold ? ratio(rigorous.f, problem.f, f_at_, 1e-9 * std::max(1.0, std::fabs(f_at_)))
                                : std::numeric_limits<double>::infinity();
        const std::size_t n = at_.size();
        for (std::size_t j = 0; j < g_at_.size() && foretold; ++j) {
            // A constraint counts where the model's error could decide
            // whether it holds: within the error of one of its bounds.
            const double error = std::fabs(rigorous.g[j] - problem.g[j]);
            if (problem.constraints[j].active != 1 || Slack(problem, static_cast<int>(j), rigorous.g[j]) > error)
                continue;
            // Its error against the changes the move made in it, variable by
            // variable: a move along a constraint held on its bound changes
            // it by nothing in all, and its model is good where it foretells
            // how the variables' changes cancel.
            double changes = 1e-6 * std::max(1.0, std::fabs(g_at_[j]));
            double moved = 0.0;
            for (std::size_t i = 0; i < n && i < rigorous.x.size() && j * n + i < g_gradient_.size(); ++i)
                moved += std::fabs(g_gradient_[j * n + i] * (rigorous.x[i] - at_[i]));
            changes = std::max(changes, moved);
            worst = std::max(worst, ratio(rigorous.g[j], problem.g[j], g_at_[j], changes));
        }
        // The move in the new region's units: a region about the new point
        // measured in its own units, however those differ from the last.
        double move = 0.0;
        for (std::size_t i = 0; i < at_.size() && i < rigorous.x.size() && i < unit_.size(); ++i)
            move = std::max(move, std::fabs(rigorous.x[i] - at_[i]) / unit_[i]);
        // The response surfaces give way to the plant's own runs, which
        // cost about as much as theirs (a compressor flashes rigorously on
        // them too), where they are worth no further start: corrected, they
        // foretold the plant poorly, or kSurfaceModels of them have not
        // brought the run to a point that passes.
        const bool surfaces = kind_ == flowsheet::pass_mode::kResponseSurface && surrogate_.HasRigorous();
        const bool poorly = worst > 0.75;
        if (surfaces && (poorly || models_ >= kSurfaceModels)) {
            on_plant_ = true;
            quotients_.ForgetRuns();
            std::cout << (poorly ? "\n\n The local model foretold the plant poorly at its last point"
                                 : CFormat("\n\n %d local models have not brought the run to an optimum",
                                           kSurfaceModels))
                      << ": the minimiser goes on on the plant's own runs.\n";
            return 0;
        }
        if (poorly) {
            radius_ = 0.5 * move;
        } else if (worst > 0.25) {
            radius_ = std::min(radius_, move);
        } else {
            radius_ = std::max(radius_, 2.0 * move);
        }
    }
    corrected_ = false;
    ++models_;
    int status = surrogate_.NewLocalModel(rigorous.x, problem);
    FirstOrderPoint own;
    if (status >= 0) status = Surrogate(problem, rigorous.x, own);
    if (status < 0) return status;
    const int n = problem.n;
    const int m = problem.m;
    at_ = rigorous.x;
    f_at_ = rigorous.f;
    g_at_ = rigorous.g;
    g_gradient_ = rigorous.dg;
    f_shift_ = rigorous.f - own.f;
    f_slope_.assign(At(n), 0.0);
    f_curvature_.assign(At(n), 0.0);
    g_shift_.assign(At(m), 0.0);
    g_slope_.assign(At(m) * At(n), 0.0);
    g_curvature_.assign(At(m) * At(n), 0.0);
    for (int i = 0; i < n; ++i) {
        f_slope_[At(i)] = rigorous.df[At(i)] - own.df[At(i)];
        const double plant = rigorous.curvature[At(i)];
        const double surrogate = own.curvature[At(i)];
        if (std::isfinite(plant) && std::isfinite(surrogate)) f_curvature_[At(i)] = plant - surrogate;
    }
    for (int j = 0; j < m; ++j) {
        g_shift_[At(j)] = rigorous.g[At(j)] - own.g[At(j)];
        for (int i = 0; i < n; ++i) {
            const std::size_t cell = At(j) * At(n) + At(i);
            g_slope_[cell] = rigorous.dg[cell] - own.dg[cell];
            // Each constraint's curvature too, where both show one: a curved
            // constraint then meets its bound where the plant does.
            if (cell < rigorous.g_curvature.size() && cell < own.g_curvature.size() &&
                std::isfinite(rigorous.g_curvature[cell]) && std::isfinite(own.g_curvature[cell]))
                g_curvature_[cell] = rigorous.g_curvature[cell] - own.g_curvature[cell];
        }
    }
    corrected_ = true;
    // The surrogate's own runs about the point are not the corrected
    // model's: no quotient of the run may take them again.
    quotients_.ForgetRuns();
    return 0;
}

bool LocalModel::Box(std::span<const double> lower, std::span<const double> upper, std::vector<double>& box_lower,
                     std::vector<double>& box_upper) const {
    box_lower.assign(lower.begin(), lower.end());
    box_upper.assign(upper.begin(), upper.end());
    if (on_plant_ || !corrected_ || !std::isfinite(radius_)) return true;
    if (!(radius_ > 1e-9)) return false;
    for (std::size_t i = 0; i < at_.size() && i < box_lower.size() && i < unit_.size(); ++i) {
        box_lower[i] = std::max(box_lower[i], at_[i] - radius_ * unit_[i]);
        box_upper[i] = std::min(box_upper[i], at_[i] + radius_ * unit_[i]);
    }
    return true;
}

void LocalModel::Correct(std::span<const double> x, double& f, std::span<double> g) const {
    const int n = static_cast<int>(at_.size());
    f += f_shift_;
    for (int i = 0; i < n; ++i) {
        const double dx = x[At(i)] - at_[At(i)];
        f += f_slope_[At(i)] * dx + 0.5 * f_curvature_[At(i)] * dx * dx;
    }
    for (std::size_t j = 0; j < g_shift_.size() && j < g.size(); ++j) {
        g[j] += g_shift_[j];
        for (int i = 0; i < n; ++i) {
            const double dx = x[At(i)] - at_[At(i)];
            g[j] += g_slope_[j * At(n) + At(i)] * dx + 0.5 * g_curvature_[j * At(n) + At(i)] * dx * dx;
        }
    }
}

int LocalModel::Predict(std::span<const double> x, OptimisationProblem& problem) {
    const int status = surrogate_.Evaluate(kind_, x, problem);
    if (status >= 0 && corrected_) Correct(x, problem.f, std::span<double>(problem.g).first(At(problem.m)));
    return status;
}

void LocalModel::Ran(std::span<const double> x, const OptimisationProblem& problem) {
    if (!start_ran_ && start_.size() == x.size() && std::equal(x.begin(), x.end(), start_.begin())) start_ran_ = true;
    if (plant_run_) plant_run_(x, problem);
}

int LocalModel::Plant(std::span<const double> x, OptimisationProblem& problem) {
    const int status = surrogate_.Evaluate(flowsheet::pass_mode::kRigorous, x, problem);
    if (status >= 0) Ran(x, problem);
    return status;
}

int LocalModel::StartOnPlant(OptimisationProblem& problem) {
    if (start_ran_) return 0;
    if (!surrogate_.HasRigorous() || start_.size() != static_cast<std::size_t>(problem.n))
        return status::kStopped;
    const std::vector<double> start = start_;
    return Plant(start, problem);
}

int LocalModel::Evaluate(int kind, std::span<const double> x, OptimisationProblem& problem) {
    if (kind == flowsheet::pass_mode::kRigorous && surrogate_.HasRigorous()) return Plant(x, problem);
    if (kind != kind_) return surrogate_.Evaluate(kind, x, problem);
    if (on_plant_) return Plant(x, problem);
    int status = Predict(x, problem);
    if (status < 0 && kind_ == flowsheet::pass_mode::kResponseSurface && surrogate_.HasRigorous()) {
        // The response surfaces, fitted about another point, fail where the
        // plant need not: the plant's own run decides. Where it holds, its
        // values stand in, and the plant's own runs take over from the
        // surfaces for the rest of the run: the minimiser must see one
        // function, not the plant's values at a point and the surfaces' at
        // its neighbours.
        status = Plant(x, problem);
        if (status >= 0) {
            on_plant_ = true;
            quotients_.ForgetRuns();
            std::cout << "\n\n The plant's own run there holds: its values stand in for them, and the minimiser goes "
                         "on on the plant's own runs.\n";
        }
    }
    return status;
}

int LocalModel::Derivatives(std::span<const double> x, const OptimisationProblem& problem, std::span<double> df,
                            std::span<double> dg) {
    const int status = surrogate_.Derivatives(x, problem, df, dg);
    if (status < 0 || !corrected_) return status;
    for (std::size_t i = 0; i < f_slope_.size(); ++i)
        df[i] += f_slope_[i] + f_curvature_[i] * (x[i] - at_[i]);
    const std::size_t n = f_slope_.size();
    for (std::size_t c = 0; c < g_slope_.size() && c < dg.size() && n > 0; ++c)
        dg[c] += g_slope_[c] + g_curvature_[c] * (x[c % n] - at_[c % n]);
    return status;
}

} // namespace orv::optimisation
