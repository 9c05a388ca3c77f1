#include "optimisation/optimality.hpp"

#include "common/cformat.hpp"
#include "common/matrix_utils.hpp"
#include "optimisation/residual_rows.hpp"
#include "optimisation/result_tables.hpp"
#include "optimisation/user_units.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace orv::optimisation {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A bound that is one, and whether x sits on it.
bool IsBound(double bound) { return !IsNoLowerBound(bound) && !IsNoUpperBound(bound); }
bool OnBound(double x, double bound) {
    return IsBound(bound) && std::fabs(x - bound) <= 1e-9 * std::max(1.0, std::fabs(bound));
}

double Dot(std::span<const double> a, std::span<const double> b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += a[i] * b[i];
    return sum;
}

// The gradient of residual row `row` (solver units) from the constraint
// derivatives.
std::vector<double> RowGradient(const ResidualRow& row, int n, std::span<const double> dg) {
    std::vector<double> a(At(n));
    for (int i = 0; i < n; ++i) a[At(i)] = row.sign * dg[At(row.constraint) * At(n) + At(i)];
    return a;
}

// Refuses a point whose values do not fit the problem (a fault of the
// caller, never of the user).
void Check(const OptimisationProblem& problem, const FirstOrderPoint& point, const char* who) {
    if (!point.Holds(problem.n, problem.m))
        throw std::invalid_argument(std::string(who) + ": the point's values do not fit the problem's " +
                                    std::to_string(problem.n) + " variables and " + std::to_string(problem.m) +
                                    " constraints");
}

} // namespace

bool FirstOrderPoint::Holds(int n, int m) const {
    return x.size() == At(n) && df.size() == At(n) && curvature.size() == At(n) && g.size() >= At(m) &&
           dg.size() >= At(m) * At(n) && (df_error.empty() || df_error.size() == At(n)) &&
           (dg_error.empty() || dg_error.size() >= At(m) * At(n));
}

std::vector<double> NonNegativeLeastSquares(int n, int k, std::span<const double> A, std::span<const double> b,
                                            const std::vector<bool>& free) {
    std::vector<double> lambda(At(k), 0.0);
    if (k == 0) return lambda;
    const auto column = [&](int j) { return A.subspan(At(j) * At(n), At(n)); };
    // The least-squares solution on the passive columns.
    const auto solve = [&](const std::vector<bool>& passive) {
        std::vector<int> cols;
        for (int j = 0; j < k; ++j)
            if (passive[At(j)]) cols.push_back(j);
        std::vector<double> sub(At(n) * cols.size()), z(At(k), 0.0), y(cols.size());
        for (std::size_t c = 0; c < cols.size(); ++c)
            std::copy(column(cols[c]).begin(), column(cols[c]).end(),
                      sub.begin() + static_cast<std::ptrdiff_t>(c * At(n)));
        if (!cols.empty() && LeastSquares(n, static_cast<int>(cols.size()), sub, b, y) >= 0)
            for (std::size_t c = 0; c < cols.size(); ++c) z[At(cols[c])] = y[c];
        return z;
    };
    const auto residual = [&] {
        std::vector<double> r(b.begin(), b.begin() + n);
        for (int j = 0; j < k; ++j)
            for (int i = 0; i < n; ++i) r[At(i)] -= column(j)[At(i)] * lambda[At(j)];
        return r;
    };
    double scale = 0.0;
    for (int j = 0; j < k; ++j) scale = std::max(scale, std::sqrt(Dot(column(j), column(j))));
    const double tiny = 1e-13 * (std::sqrt(Dot(b.first(At(n)), b.first(At(n)))) + 1.0) * std::max(scale, 1.0);

    std::vector<bool> passive = free;
    std::vector<bool> refused(At(k), false);  // columns the last attempt could not keep
    if (std::find(free.begin(), free.end(), true) != free.end()) lambda = solve(passive);
    for (int outer = 0; outer < 3 * k + 3; ++outer) {
        const std::vector<double> r = residual();
        int t = -1;
        double best = tiny;
        for (int j = 0; j < k; ++j) {
            if (passive[At(j)] || refused[At(j)]) continue;
            const double w = Dot(column(j), r);
            if (w > best) {
                best = w;
                t = j;
            }
        }
        if (t < 0) break;
        passive[At(t)] = true;
        for (int inner = 0; inner < 3 * k + 3; ++inner) {
            const std::vector<double> z = solve(passive);
            bool feasible = true;
            for (int j = 0; j < k; ++j)
                if (passive[At(j)] && !free[At(j)] && z[At(j)] <= 0.0) feasible = false;
            if (feasible) {
                lambda = z;
                break;
            }
            // The column just taken cannot stay: round-off made its
            // multiplier non-positive; it is not tried again.
            if (inner == 0 && z[At(t)] <= 0.0) {
                passive[At(t)] = false;
                refused[At(t)] = true;
                break;
            }
            // Back along the segment to the first multiplier reaching 0.
            double alpha = 1.0;
            for (int j = 0; j < k; ++j) {
                if (!passive[At(j)] || free[At(j)] || z[At(j)] > 0.0) continue;
                alpha = std::min(alpha, lambda[At(j)] / (lambda[At(j)] - z[At(j)]));
            }
            for (int j = 0; j < k; ++j) {
                if (!passive[At(j)]) continue;
                lambda[At(j)] += alpha * (z[At(j)] - lambda[At(j)]);
                if (!free[At(j)] && lambda[At(j)] <= tiny * 1e-3) {
                    lambda[At(j)] = 0.0;
                    passive[At(j)] = false;
                }
            }
        }
        std::fill(refused.begin(), refused.end(), false);
        refused[At(t)] = !passive[At(t)];
    }
    return lambda;
}

double RunTolerance(const OptimisationProblem& problem, double fallback) {
    return problem.accuracy > 0.0 && std::isfinite(problem.accuracy) ? problem.accuracy : fallback;
}

namespace {

// The test in variables whose bounds and increments the vectors give.
// The gain along the path with each slope as small as its error allows
// (worst_case false: the least the point may gain), or as large (the most
// it may gain; a slope at a bound that its error could turn inward turns).
// held: -1 / +1 where the variable sits on its lower / upper bound, 2 on
// both, 0 free (judged in the variables' own units).
Optimality JudgePath(const std::vector<double>& lower, const std::vector<double>& upper,
                     const std::vector<double>& increment, const std::vector<int>& held_at_point,
                     const std::vector<ResidualRow>& rows, std::span<const double> row_tolerances,
                     const FirstOrderPoint& point, double relative_tolerance, bool worst_case) {
    const int n = static_cast<int>(point.x.size());
    Optimality o;
    o.tolerance = relative_tolerance * (1.0 + std::fabs(point.f));
    o.descent.assign(At(n), 0.0);
    o.step.assign(At(n), 0.0);

    std::vector<double> residuals(rows.size());
    Residuals(rows, point.g, residuals);
    if (const RowViolation worst = WorstRow(rows, row_tolerances, point.g); worst.Breaks()) {
        o.holds = false;
        o.breaks_row = worst.row;
        return o;
    }
    std::vector<std::vector<double>> gradients;
    std::vector<bool> row_active(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        gradients.push_back(RowGradient(rows[r], n, point.dg));
        const double t = r < row_tolerances.size() ? row_tolerances[r] : 0.0;
        row_active[r] = rows[r].equality || residuals[r] <= t;
    }
    // A row gradient's error, per variable.
    const auto row_error = [&](std::size_t r, int i) {
        if (point.dg_error.empty()) return 0.0;
        return point.dg_error[At(rows[r].constraint) * At(n) + At(i)];
    };
    // -1 / +1: the variable is held at its lower / upper bound, or where
    // its linear model ends; 0 free.
    std::vector<int> held = held_at_point;
    // Each slope as small, or as large, as its error allows: a true optimum,
    // whose slopes lie within their errors of 0, shows no gain at least.
    const double direction = worst_case ? 1.0 : -1.0;
    std::vector<double> slope(point.df.begin(), point.df.end());
    for (int i = 0; i < n && !point.df_error.empty(); ++i) {
        const double d = slope[At(i)];
        const double e = point.df_error[At(i)];
        const bool at_bound = held[At(i)] == -1 || held[At(i)] == 1;
        if (worst_case && at_bound && std::fabs(d) <= e) {
            // Turned inward: the most the error lets it gain off the bound.
            slope[At(i)] = held[At(i)] == -1 ? -(e - std::fabs(d)) : e - std::fabs(d);
        } else {
            slope[At(i)] = std::copysign(std::max(std::fabs(d) + direction * e, 0.0), d == 0.0 ? 1.0 : d);
        }
    }

    // The projected path: along the steepest descent that keeps what is
    // held, up to the model's minimum on the segment or the first bound,
    // row or end of a linear model it meets, which is then held too.
    std::vector<double> moved(At(n), 0.0);  // x(t) - x
    std::vector<double> first_slope(At(n), 0.0);  // each variable's descent where it first moves
    bool first = true;
    for (int segment = 0; segment <= n + static_cast<int>(rows.size()); ++segment) {
        // The model's gradient where the path has come to.
        std::vector<double> gradient = slope;
        for (int i = 0; i < n; ++i) {
            const double c = point.curvature[At(i)];
            if (std::isfinite(c)) gradient[At(i)] += std::max(c, 0.0) * moved[At(i)];
        }
        std::vector<double> A;
        std::vector<bool> free;
        std::vector<int> column_row;  // the residual row of each column, -1 for a bound
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (!row_active[r]) continue;
            A.insert(A.end(), gradients[r].begin(), gradients[r].end());
            free.push_back(rows[r].equality);
            column_row.push_back(static_cast<int>(r));
        }
        for (int i = 0; i < n; ++i) {
            if (held[At(i)] == 0) continue;
            std::vector<double> e(At(n), 0.0);
            e[At(i)] = held[At(i)] == 1 ? -1.0 : 1.0;
            A.insert(A.end(), e.begin(), e.end());
            free.push_back(held[At(i)] == 2);  // both bounds: the variable is fixed
            column_row.push_back(-1 - i);
        }
        const int k = static_cast<int>(free.size());
        std::vector<double> lambda = NonNegativeLeastSquares(n, k, A, gradient, free);
        std::vector<double> error(At(n), 0.0);  // the error of -d from the rows' gradients
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < k; ++j)
                if (column_row[At(j)] >= 0)
                    error[At(i)] += std::fabs(lambda[At(j)]) * row_error(At(column_row[At(j)]), i);
        if (worst_case) {
            // The most the point may gain: the gradient larger by the rows'
            // errors too, and a row whose multiplier those errors cannot
            // bring to 0 kept, as an equality, for the descent.
            double total = 0.0;
            for (int i = 0; i < n; ++i) {
                const double e = (point.df_error.empty() ? 0.0 : point.df_error[At(i)]) + error[At(i)];
                total += e * e;
                gradient[At(i)] += std::copysign(error[At(i)], gradient[At(i)] == 0.0 ? 1.0 : gradient[At(i)]);
            }
            total = std::sqrt(total);
            for (int j = 0; j < k; ++j) {
                if (column_row[At(j)] < 0 || free[At(j)]) continue;
                const std::span<const double> a(A.data() + At(j) * At(n), At(n));
                if (lambda[At(j)] * std::sqrt(Dot(a, a)) > total) free[At(j)] = true;
            }
            lambda = NonNegativeLeastSquares(n, k, A, gradient, free);
        }
        std::vector<double> p(At(n));
        double least = 0.0;  // the size of the move with each component as small as its error allows
        for (int i = 0; i < n; ++i) {
            double d = gradient[At(i)];
            for (int j = 0; j < k; ++j) d -= A[At(j) * At(n) + At(i)] * lambda[At(j)];
            p[At(i)] = -d;
            const double shrunk = std::max(std::fabs(d) - error[At(i)], 0.0);
            least += shrunk * shrunk;
        }
        // As small as the rows' gradient errors allow (the most gain has
        // them in its gradient already), in the same direction: a move
        // shrunk variable by variable leaves the tangent of the rows it
        // keeps (a variable whose share lies within its error stays behind,
        // and the others move off the row, where the plant may only lose).
        if (!worst_case) {
            const double full = std::sqrt(Dot(p, p));
            const double share = full > 0.0 ? std::sqrt(least) / full : 0.0;
            for (double& pi : p) pi *= share;
        }
        // What the projection leaves of the gradient's round-off moves
        // nothing, and a held variable never moves out of its bound.
        const double size = std::sqrt(Dot(gradient, gradient));
        for (int i = 0; i < n; ++i) {
            double& pi = p[At(i)];
            if (std::fabs(pi) <= 1e-10 * size || held[At(i)] == 2 || (held[At(i)] == -1 && pi < 0.0) ||
                (held[At(i)] == 1 && pi > 0.0))
                pi = 0.0;
        }
        if (first) {
            // The share of each slope's error in the slope that gains T, over
            // the variables the path may move: those not held, and those
            // whose bound's multiplier lies within the error.
            for (int i = 0; i < n; ++i) {
                const double e = (point.df_error.empty() ? 0.0 : point.df_error[At(i)]) + error[At(i)];
                if (!(e > 0.0)) continue;
                bool may_move = held[At(i)] == 0;
                for (int j = 0; j < k && !may_move; ++j)
                    if (column_row[At(j)] == -1 - i && lambda[At(j)] <= e) may_move = true;
                if (!may_move) continue;
                const double c = point.curvature[At(i)];
                const double curvature = std::isfinite(c) ? std::max(c, o.tolerance / 2.0) : o.tolerance / 2.0;
                const double share = e / std::sqrt(2.0 * curvature * o.tolerance);
                if (share > o.error_share) {
                    o.error_share = share;
                    o.least_accurate = i;
                }
            }
        }
        const double descent = Dot(p, p);
        if (!(descent > 0.0)) break;
        if (first) {
            first = false;
            // An active row the descent moves off: its multiplier has the
            // wrong sign.
            double leaving = 0.0;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (!row_active[r] || rows[r].equality) continue;
                const double norm = std::sqrt(Dot(gradients[r], gradients[r]));
                const double rate = Dot(gradients[r], p);
                if (norm > 0.0 && rate > 1e-6 * norm * std::sqrt(descent) && rate / norm > leaving) {
                    leaving = rate / norm;
                    o.leaves_row = static_cast<int>(r);
                }
            }
        }
        for (int i = 0; i < n; ++i)
            if (first_slope[At(i)] == 0.0) first_slope[At(i)] = p[At(i)];

        // What ends the segment: a bound, an inactive row, the end of a
        // variable's linear model (without curvature one increment, or
        // the distance to a kink).
        double reach = kInfinity;
        int stop_variable = -1, stop_row = -1;
        double curvature = 0.0;
        for (int i = 0; i < n; ++i) {
            const double pi = p[At(i)];
            if (pi == 0.0) continue;
            const double x = point.x[At(i)] + moved[At(i)];
            double limit = kInfinity;
            const double bound = pi > 0.0 ? upper[At(i)] : lower[At(i)];
            if (IsBound(bound)) limit = std::max(0.0, (bound - x) / pi);
            const double c = point.curvature[At(i)];
            if (std::isfinite(c)) {
                curvature += std::max(c, 0.0) * pi * pi;
            } else {
                limit = std::min(limit, std::max(0.0, increment[At(i)] - std::fabs(moved[At(i)])) / std::fabs(pi));
            }
            if (limit < reach) {
                reach = limit;
                stop_variable = i;
            }
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (row_active[r] || rows[r].equality) continue;
            const double rate = Dot(gradients[r], p);
            if (rate >= 0.0) continue;
            const double left = residuals[r] + Dot(gradients[r], moved);
            const double limit = std::max(0.0, left) / -rate;
            if (limit < reach) {
                reach = limit;
                stop_variable = -1;
                stop_row = static_cast<int>(r);
            }
        }
        const double minimum = curvature > 0.0 ? descent / curvature : kInfinity;
        const double step = std::min(minimum, reach);
        if (!std::isfinite(step)) {
            o.gain = kInfinity;
            break;
        }
        o.gain += descent * step - 0.5 * curvature * step * step;
        for (int i = 0; i < n; ++i) moved[At(i)] += step * p[At(i)];
        if (minimum <= reach) break;  // the model's minimum along the path
        if (stop_row >= 0) row_active[At(stop_row)] = true;
        if (stop_variable >= 0) held[At(stop_variable)] = p[At(stop_variable)] > 0.0 ? 1 : -1;
    }

    // The variable whose move along the path gains most, and whether it
    // leaves its bound.
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
        if (std::fabs(moved[At(i)] * first_slope[At(i)]) > largest) {
            largest = std::fabs(moved[At(i)] * first_slope[At(i)]);
            o.variable = i;
        }
    }
    if (o.variable < 0) {
        for (int i = 0; i < n; ++i) {
            if (std::fabs(first_slope[At(i)]) > largest) {
                largest = std::fabs(first_slope[At(i)]);
                o.variable = i;
            }
        }
    }
    if (o.variable >= 0) {
        const int at = held_at_point[At(o.variable)];
        const double p = first_slope[At(o.variable)];
        if (p > 0.0 && (at == -1 || at == 2)) o.leaves_bound = -1;
        if (p < 0.0 && (at == 1 || at == 2)) o.leaves_bound = +1;
    }
    o.descent = first_slope;
    o.step = moved;
    // What the error could hide of the tolerance (see the header).
    o.holds = o.gain <= o.tolerance;
    return o;
}

} // namespace

namespace {

// Where each variable sits on its bounds: -1 / +1 on its lower / upper, 2 on
// both, 0 neither.
std::vector<int> HeldAt(const OptimisationProblem& problem, std::span<const double> x) {
    std::vector<int> held(x.size(), 0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const SolverVariable& v = problem.variables[i];
        if (OnBound(x[i], v.lower)) held[i] = -1;
        if (OnBound(x[i], v.upper)) held[i] = held[i] == -1 ? 2 : +1;
    }
    return held;
}

// The curvature of the Lagrangian along each variable at the point: the
// objective's, less each active row's times its multiplier (the
// multipliers that best make the objective's gradient of the active rows'
// and bounds' gradients, signs as the test takes them). Along an active
// curved row the descent is a move on its tangent, and the row's curvature
// is what keeping to the row costs or gains (Nocedal & Wright, "Numerical
// Optimization", 2006, section 12.4). Unknown (NaN) where the objective's
// is, or where a row with a multiplier that depends on the variable shows
// no curvature of it. `held`: HeldAt of the point.
std::vector<double> LagrangianCurvature(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                                        std::span<const double> row_tolerances, const FirstOrderPoint& point,
                                        const std::vector<int>& held) {
    const int n = problem.n;
    std::vector<double> curvature(point.curvature.begin(), point.curvature.end());
    std::vector<double> residuals(rows.size());
    Residuals(rows, point.g, residuals);
    std::vector<double> A;
    std::vector<bool> free;
    std::vector<int> column_row;  // the residual row of each column, -1 for a bound
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double t = r < row_tolerances.size() ? row_tolerances[r] : 0.0;
        if (!rows[r].equality && residuals[r] > t) continue;
        const std::vector<double> a = RowGradient(rows[r], n, point.dg);
        A.insert(A.end(), a.begin(), a.end());
        free.push_back(rows[r].equality);
        column_row.push_back(static_cast<int>(r));
    }
    if (column_row.empty()) return curvature;
    for (int i = 0; i < n; ++i) {
        if (held[At(i)] == 0) continue;
        std::vector<double> e(At(n), 0.0);
        e[At(i)] = held[At(i)] == 1 ? -1.0 : 1.0;
        A.insert(A.end(), e.begin(), e.end());
        free.push_back(held[At(i)] == 2);
        column_row.push_back(-1);
    }
    const std::vector<double> lambda =
        NonNegativeLeastSquares(n, static_cast<int>(free.size()), A, point.df, free);
    for (std::size_t j = 0; j < column_row.size(); ++j) {
        if (column_row[j] < 0 || lambda[j] == 0.0) continue;
        const ResidualRow& row = rows[At(column_row[j])];
        for (int i = 0; i < n; ++i) {
            const std::size_t cell = At(row.constraint) * At(n) + At(i);
            if (point.dg[cell] == 0.0) continue;  // the row does not depend on the variable
            const double c = cell < point.g_curvature.size() ? point.g_curvature[cell] : kNaN;
            curvature[At(i)] -= lambda[j] * row.sign * c;
        }
    }
    return curvature;
}

} // namespace

Optimality JudgeOptimality(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                           std::span<const double> row_tolerances, const FirstOrderPoint& point,
                           double relative_tolerance) {
    Check(problem, point, "JudgeOptimality");
    const int n = problem.n;
    const int m = problem.m;
    const std::vector<int> held = HeldAt(problem, point.x);
    // The model's curvature is the Lagrangian's.
    FirstOrderPoint scaled = point;
    scaled.curvature = LagrangianCurvature(problem, rows, row_tolerances, point, held);
    // Each variable in units of 1 / sqrt of its curvature, where it has
    // one: the model's steepest descent is then its Newton step, and the
    // path finds the gain of a badly scaled variable as well as of the
    // others (the gain is the same in any units).
    std::vector<double> s(At(n), 1.0), lower(At(n)), upper(At(n)), increment(At(n));
    for (int i = 0; i < n; ++i) {
        const SolverVariable& v = problem.variables[At(i)];
        const double c = scaled.curvature[At(i)];
        if (std::isfinite(c) && c > 0.0) s[At(i)] = 1.0 / std::sqrt(c);
        const double si = s[At(i)];
        lower[At(i)] = IsNoLowerBound(v.lower) ? v.lower : v.lower / si;
        upper[At(i)] = IsNoUpperBound(v.upper) ? v.upper : v.upper / si;
        const bool kink = At(i) < point.reach.size() && std::isfinite(point.reach[At(i)]) && !std::isfinite(c);
        increment[At(i)] = (kink ? point.reach[At(i)] : v.increment) / si;
        scaled.x[At(i)] = point.x[At(i)] / si;
        scaled.df[At(i)] = point.df[At(i)] * si;
        if (!scaled.df_error.empty()) scaled.df_error[At(i)] = point.df_error[At(i)] * si;
        if (std::isfinite(c)) scaled.curvature[At(i)] = c * si * si;
        for (int j = 0; j < m; ++j) {
            const std::size_t cell = At(j) * At(n) + At(i);
            scaled.dg[cell] = point.dg[cell] * si;
            if (!scaled.dg_error.empty()) scaled.dg_error[cell] = point.dg_error[cell] * si;
        }
    }
    // The least gain decides a failure, the most a pass: a point fails
    // where even its least gain exceeds the tolerance, passes where its most
    // does not, and is undecided between.
    Optimality o =
        JudgePath(lower, upper, increment, held, rows, row_tolerances, scaled, relative_tolerance, false);
    if (o.breaks_row < 0 && o.holds) {
        const Optimality most =
            JudgePath(lower, upper, increment, held, rows, row_tolerances, scaled, relative_tolerance, true);
        o.most_gain = most.gain;
        if (!most.holds) {
            o.holds = false;
            o.undecided = true;
        }
    }
    // The descent and the path's move in the variables' own units.
    for (int i = 0; i < n && o.descent.size() == At(n); ++i) o.descent[At(i)] /= s[At(i)];
    for (int i = 0; i < n && o.step.size() == At(n); ++i) o.step[At(i)] *= s[At(i)];
    return o;
}

std::vector<double> RestoredPoint(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                                  std::span<const double> row_tolerances, const FirstOrderPoint& point) {
    Check(problem, point, "RestoredPoint");
    const int n = problem.n;
    std::vector<double> residuals(rows.size());
    Residuals(rows, point.g, residuals);
    // The rows to meet: the broken ones, and the equalities.
    std::vector<std::size_t> broken;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double t = r < row_tolerances.size() ? row_tolerances[r] : kFallbackRowTolerance;
        if (rows[r].equality || residuals[r] < -t) broken.push_back(r);
    }
    std::vector<double> x = point.x;
    if (broken.empty()) return x;
    std::vector<bool> held(At(n), false);
    for (int attempt = 0; attempt <= n; ++attempt) {
        std::vector<int> free;
        for (int i = 0; i < n; ++i)
            if (!held[At(i)]) free.push_back(i);
        const int k = static_cast<int>(broken.size());
        const int cols = static_cast<int>(free.size());
        std::vector<double> A(At(k) * At(cols)), b(At(k)), d(At(cols));
        for (int r = 0; r < k; ++r) {
            const std::vector<double> a = RowGradient(rows[broken[At(r)]], n, point.dg);
            for (int c = 0; c < cols; ++c) A[At(c) * At(k) + At(r)] = a[At(free[At(c)])];
            b[At(r)] = -residuals[broken[At(r)]];
        }
        if (cols == 0 || LeastSquares(k, cols, A, b, d) < 0) return point.x;
        bool clipped = false;
        for (int c = 0; c < cols; ++c) {
            const int i = free[At(c)];
            const SolverVariable& v = problem.variables[At(i)];
            const double to = point.x[At(i)] + d[At(c)];
            const double bound = d[At(c)] > 0.0 ? v.upper : v.lower;
            if (IsBound(bound) && (d[At(c)] > 0.0 ? to > bound : to < bound)) {
                held[At(i)] = true;
                x[At(i)] = bound;
                clipped = true;
            } else {
                x[At(i)] = to;
            }
        }
        if (!clipped) return x;
        // Held variables stay where they are this time; the rest move again.
        for (int i = 0; i < n; ++i)
            if (held[At(i)]) x[At(i)] = point.x[At(i)];
    }
    return point.x;
}

int ValuesOnRows(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                 std::span<const double> row_tolerances, const FirstOrderPoint& judged, FirstOrderPoint& trial,
                 const PointValues& evaluate) {
    trial.df = judged.df;
    trial.dg = judged.dg;
    for (int restore = 0; restore <= 2; ++restore) {
        if (const int status = evaluate(trial.x, trial.f, trial.g); status < 0) return status;
        if (!WorstRow(rows, row_tolerances, trial.g).Breaks()) return 0;
        if (restore == 2) break;
        // Back onto the rows the move broke, with the judged point's
        // derivatives.
        const std::vector<double> back = RestoredPoint(problem, rows, row_tolerances, trial);
        if (back == trial.x) break;
        trial.x = back;
    }
    return 1;
}

std::vector<double> BetterPointAlong(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                                     std::span<const double> row_tolerances, const FirstOrderPoint& judged,
                                     std::span<const double> step, double tolerance, const PointValues& evaluate,
                                     int* inconclusive) {
    Check(problem, judged, "BetterPointAlong");
    if (inconclusive != nullptr) *inconclusive = 0;
    const int n = problem.n;
    if (step.size() != At(n)) return {};
    const double gain = tolerance * (1.0 + std::fabs(judged.f)) / 4.0;
    // Where the plant ran at the path's end or a quarter of it and lost,
    // the slope may hold only nearer the point (a phase that appears or
    // goes there): the move is shortened by quarters while its first-order
    // gain is four times what it must show, kShorterTrials times at most.
    constexpr int kShorterTrials = 6;
    // Where a shorter move gains after a longer one lost, the slope held to
    // somewhere between them: the move is bisected between the two, each
    // run that gains more than the best taking its place and any other
    // closing the bracket from the far end, until what the bracket may yet
    // gain along the slope is half of what a trial must show
    // (kKinkBisections runs at most).
    constexpr int kKinkBisections = 12;
    bool ran_and_lost = false;
    double lost_share = 0.0;  // the shortest move that lost or did not run, 0 none
    // The trial at a share of the path: 0 with its values, 1 where its rows
    // still break, a negative status where it did not run, 2 where it does
    // not move; its first-order gain.
    const auto trial_at = [&](double share, FirstOrderPoint& trial, double& first_order) {
        trial = judged;
        bool moves = false;
        first_order = 0.0;
        for (int i = 0; i < n; ++i) {
            const SolverVariable& v = problem.variables[At(i)];
            double to = judged.x[At(i)] + share * step[At(i)];
            if (IsBound(v.lower)) to = std::max(to, v.lower);
            if (IsBound(v.upper)) to = std::min(to, v.upper);
            moves = moves || to != judged.x[At(i)];
            trial.x[At(i)] = to;
            if (At(i) < judged.df.size()) first_order -= judged.df[At(i)] * (to - judged.x[At(i)]);
        }
        return moves ? 0 : 2;
    };
    double share = 1.0;
    for (int trial_number = 0; trial_number < 2 + kShorterTrials; ++trial_number, share /= 4.0) {
        FirstOrderPoint trial;
        double first_order = 0.0;
        if (trial_at(share, trial, first_order) != 0) return {};
        const bool shorter = trial_number >= 2;
        if (shorter && (!ran_and_lost || !(first_order > 4.0 * gain))) break;
        const int s = ValuesOnRows(problem, rows, row_tolerances, judged, trial, evaluate);
        if (s == 0 && trial.f < judged.f - gain) {
            if (!shorter || !(lost_share > share)) return trial.x;
            double near = share, far = lost_share;
            FirstOrderPoint best = trial;
            const double per_share = first_order / share;
            for (int k = 0; k < kKinkBisections && per_share * (far - near) > gain / 2.0; ++k) {
                const double middle = 0.5 * (near + far);
                FirstOrderPoint run;
                double unused = 0.0;
                if (trial_at(middle, run, unused) != 0) break;
                const int r = ValuesOnRows(problem, rows, row_tolerances, judged, run, evaluate);
                if (r == 0 && run.f < best.f) {
                    near = middle;
                    best = std::move(run);
                } else {
                    far = middle;
                }
            }
            return best.x;
        }
        lost_share = share;
        ran_and_lost = ran_and_lost || s == 0;
        // A shorter move that fails tells nothing more than the two before.
        if (s != 0 && !shorter && inconclusive != nullptr) ++*inconclusive;
    }
    return {};
}

std::string NotOptimalMessage(const OptimisationProblem& problem, const std::vector<ResidualRow>& rows,
                              const FirstOrderPoint& point, const Optimality& o, bool has_loop) {
    Check(problem, point, "NotOptimalMessage");
    if (o.breaks_row >= 0) {
        const ResidualRow& row = rows[At(o.breaks_row)];
        const ConstraintEntry& c = problem.constraints[At(row.constraint)];
        std::string name = c.name;
        name.erase(name.find_last_not_of(' ') + 1);
        return CFormat("The optimisation did not reach an optimum: its point breaks %s %s, %s against %s %s",
                       name.c_str(), ConstraintAttribute(c.code),
                       Show(ConstraintInUserUnits(c.code, point.g[At(row.constraint)])).c_str(),
                       row.equality ? "its required value" : row.sign > 0 ? "its lower bound" : "its upper bound",
                       Show(ConstraintInUserUnits(c.code, row.bound)).c_str());
    }
    if (o.undecided && o.least_accurate >= 0) {
        const SolverVariable& v = problem.variables[At(o.least_accurate)];
        std::string name = v.name;
        name.erase(name.find_last_not_of(' ') + 1);
        const UserValue unit = VariableStepInUserUnits(v, 1.0);
        const double error = point.df_error.empty() ? 0.0 : point.df_error[At(o.least_accurate)];
        const std::string per = unit.unit.empty() ? "unit" : std::string(unit.unit);
        return CFormat("The optimisation cannot confirm an optimum: the objective's slope to %s is known to within "
                       "%s kNOK/d per %s only (the runs' accuracy over the difference step), so a move from this "
                       "point may still lower the objective by up to %s, above its tolerance %s; %s",
                       name.c_str(), Show({ThousandsPerDay(error) / unit.value, {}}).c_str(), per.c_str(),
                       Show({ThousandsPerDay(o.most_gain), "kNOK/d"}).c_str(),
                       Show({ThousandsPerDay(o.tolerance), "kNOK/d"}).c_str(),
                       has_loop ? "tighten the tolerance of SetModelIteration or loosen that of SetOptimalIteration"
                                : "loosen the tolerance of SetOptimalIteration (the plant has no recycle loop whose "
                                  "tolerance could make its runs more accurate)");
    }
    if (o.variable < 0) return {};
    const SolverVariable& v = problem.variables[At(o.variable)];
    const double p = o.descent[At(o.variable)];
    std::string name = v.name;
    name.erase(name.find_last_not_of(' ') + 1);
    const char* move = p < 0.0 ? "lowering" : "raising";
    std::string from = Show(VariableInUserUnits(v, point.x[At(o.variable)]));
    if (o.leaves_bound != 0) from = (o.leaves_bound < 0 ? "its lower bound " : "its upper bound ") + from;
    // The slope per unit of the statement: per solver unit over the solver
    // units of one statement unit.
    const UserValue unit = VariableStepInUserUnits(v, 1.0);
    const double per_unit = ThousandsPerDay(std::fabs(p)) / unit.value;
    const std::string per = unit.unit.empty() ? "unit" : std::string(unit.unit);
    std::string text = CFormat("%s %s from %s (%s kNOK/d per %s)", move, name.c_str(), from.c_str(),
                               Show({per_unit, {}}).c_str(), per.c_str());
    if (o.leaves_row >= 0) {
        const ResidualRow& row = rows[At(o.leaves_row)];
        const ConstraintEntry& c = problem.constraints[At(row.constraint)];
        std::string constraint = c.name;
        constraint.erase(constraint.find_last_not_of(' ') + 1);
        text += CFormat(", off the %s bound %s of %s %s,", row.sign > 0 ? "lower" : "upper",
                        Show(ConstraintInUserUnits(c.code, row.bound)).c_str(), constraint.c_str(),
                        ConstraintAttribute(c.code));
    }
    const std::string gain =
        std::isfinite(o.gain) ? Show({ThousandsPerDay(o.gain), "kNOK/d"}) : std::string("an amount without bound");
    const std::string tolerance = CFormat("its tolerance %s", Show({ThousandsPerDay(o.tolerance), "kNOK/d"}).c_str());
    return CFormat("The optimisation did not reach an optimum: %s would lower the objective by %s more, above %s",
                   text.c_str(), gain.c_str(), tolerance.c_str());
}

} // namespace orv::optimisation
