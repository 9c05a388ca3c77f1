// The pass-wise driver's derivatives: the minimiser's gradients, the
// sensitivities and the reduced model's Jacobian.
#include "optimisation/imsl_optimizer.hpp"

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/matrix_utils.hpp"
#include "optimisation/derivatives.hpp"
#include "optimisation/verdict.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>

namespace orv::optimisation {

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

} // namespace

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
    // The values at x where the model's last run was there; else none (a
    // problem without constraints tells it by f alone).
    if (ModelAt(point.x, kind)) {
        point.f = problem_->f;
        point.g.assign(problem_->g.begin(), problem_->g.begin() + problem_->m);
    } else {
        point.f = std::numeric_limits<double>::quiet_NaN();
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
    // The sensitivities measure their quotients' noise against the point's
    // own objective: its run comes first.
    if (purpose == DerivativePurpose::kSensitivity && std::isnan(point.f)) {
        point.g.assign(At(problem_->m), 0.0);
        status = evaluate(-1, point.x, point.f, point.g);
        if (status < 0) return;
    }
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

} // namespace orv::optimisation
