#include "methanol/broyden.hpp"

#include "common/fortran_format.hpp"
#include "methanol/conventions.hpp"
#include "methanol/state.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace orv::methanol {
namespace {

// Constants of the solver, held as single-precision values.
constexpr double kRelativeIncrement = double(1e-4f);   // of the difference increment
constexpr double kAbsoluteBelow = double(1e-6f);       // |X(k)| under which it is absolute
constexpr double kAbsoluteIncrement = double(1e-4f);
constexpr double kStepLimitFactor = 10.0;              // STPMAX = 10 |X|
constexpr double kIncreaseFactor = 10.0;               // residual growth that shortens a step
constexpr double kCutBack = double(0.05f);             // fraction of the step kept then
constexpr double kDenominatorMin = double(1e-15f);     // of Broyden's update
constexpr double kPivotMin = double(1e-12f);           // of the inversion
constexpr double kStepMin = double(1e-6f);             // of the bound projection

// " X ", " F " and " W " lines of a message: eight E15.4 values a line,
// every line labelled.
void add_vector(std::vector<std::string>& lines, std::string_view label, std::span<const double> v) {
    for (std::size_t start = 0; start < v.size(); start += 8) {
        std::string line(label);
        for (std::size_t i = start; i < std::min(v.size(), start + 8); ++i) line += fmt::edit_exp(v[i], 15, 4);
        lines.push_back(std::move(line));
    }
}

double norm2(std::span<const double> v) {
    double sum = 0.0;
    for (double x : v) sum += x * x;
    return std::sqrt(sum);
}

// The solver's view of the workspace: 1-based accessors for its regions.
class Workspace {
public:
    Workspace(std::span<double> w, int n) : w_(w), n_(static_cast<std::size_t>(n)) {}

    double& H(int i, int j) { return w_[static_cast<std::size_t>(i - 1) * n_ + static_cast<std::size_t>(j - 1)]; }
    double& base_F(int i) { return w_[n_ * n_ + static_cast<std::size_t>(i - 1)]; }  // also y, then v
    double& s(int i) { return w_[n_ * n_ + n_ + static_cast<std::size_t>(i - 1)]; }
    double& u(int i) { return w_[n_ * n_ + 2 * n_ + static_cast<std::size_t>(i - 1)]; }
    double& increment() { return w_[n_ * n_ + 3 * n_ - 1]; }
    double& base_norm() { return w_[n_ * n_ + 3 * n_]; }
    double& STPMAX() { return w_[n_ * n_ + 3 * n_ + 1]; }
    std::span<double> shown() { return w_.first(n_ * n_ + 3 * n_); }

private:
    std::span<double> w_;
    std::size_t n_;
};

// Perturbs variable k for the next column of the start Jacobian: forward by
// d, or backward when the forward point leaves the bounds (the backward point
// is not tested).
void perturb(int N, int k, std::span<double> X, std::span<const double> XB, Workspace& ws) {
    double& xk = at1(X, k);
    double d = xk * kRelativeIncrement;
    if (std::fabs(xk) < kAbsoluteBelow) d = kAbsoluteIncrement;
    xk += d;
    ws.increment() = d;
    if (xk < at1(XB, k) || xk > at1(XB, N + k)) {
        ws.increment() = -d;
        xk -= 2.0 * d;
    }
}

// The quasi-Newton step s = H F from the current point, limited to STPMAX
// and projected onto the bounds.
void take_step(int N, std::span<double> X, std::span<const double> F, int& IFLAG, std::span<const double> XB,
               int LXB, std::span<double> W, int LW, int IPRINT, Workspace& ws) {
    for (int i = 1; i <= N; ++i) {
        double si = 0.0;
        for (int j = 1; j <= N; ++j) si += ws.H(i, j) * at1(F, j);
        ws.s(i) = si;
    }
    for (int i = 1; i <= N; ++i) ws.base_F(i) = at1(F, i);
    double snorm_sq = 0.0;
    for (int i = 1; i <= N; ++i) {
        at1(X, i) += ws.s(i);
        snorm_sq += ws.s(i) * ws.s(i);
    }
    const double snorm = std::sqrt(snorm_sq);
    if (snorm > ws.STPMAX()) {
        for (int i = 1; i <= N; ++i) {
            const double t = ws.s(i) / snorm * ws.STPMAX();
            at1(X, i) = at1(X, i) - ws.s(i) + t;
            ws.s(i) = t;
        }
    }
    BOUNDR(N, N * N + N, IPRINT, X, W, XB, LXB, LW, IFLAG);
    if (IFLAG == kBroydenBounded && IPRINT >= 0) write_message(" DELBRO-F-FAILED TO FIND A SOLUTION");
}

// Broyden's update of H = -J^-1 from the step s and the residual change
// y = F - base F: H := H - (H y + s)(s^T H) / (s^T H y), skipped when the
// denominator vanishes.
void update_inverse(int N, std::span<const double> F, int NCALL, int IPRINT, Workspace& ws) {
    for (int i = 1; i <= N; ++i) ws.base_F(i) = at1(F, i) - ws.base_F(i);  // y
    double den = 0.0;
    for (int i = 1; i <= N; ++i) {
        double hy = 0.0;
        for (int j = 1; j <= N; ++j) hy += ws.H(i, j) * ws.base_F(j);
        ws.u(i) = hy;
        den += ws.s(i) * hy;
    }
    if (std::fabs(den) <= kDenominatorMin) {
        if (IPRINT >= 1)
            write_message(" DELBRO-F-NO. OF CALLS = " + fmt::edit_int(NCALL, 4) + " DENOMINATOR FAILURE");
        return;
    }
    for (int i = 1; i <= N; ++i) ws.u(i) += ws.s(i);
    for (int j = 1; j <= N; ++j) {  // v := s^T H, over y, from H before any change
        double v = 0.0;
        for (int i = 1; i <= N; ++i) v += ws.s(i) * ws.H(i, j);
        ws.base_F(j) = v;
    }
    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= N; ++j) ws.H(i, j) -= ws.u(i) * ws.base_F(j) / den;
}

} // namespace

void DELBRO(int N, std::span<double> X, std::span<double> F, double EPS, int& IFLAG, int NCALL,
            std::span<const double> XB, int LXB, std::span<double> W, int LW, int IPRINT) {
    const long long needed = static_cast<long long>(N) * N + 3LL * N + 2;
    const long long usable = std::min<long long>(LW, static_cast<long long>(W.size()));
    const long long bounds = std::min<long long>(LXB, static_cast<long long>(XB.size()));
    if (N < 1 || usable < needed || bounds < 2LL * N || static_cast<long long>(X.size()) < N ||
        static_cast<long long>(F.size()) < N) {
        IFLAG = kBroydenDimension;
        if (IPRINT >= 0) write_message(" DELBRO-F-DIMENSION OF W TOO SMALL");
        return;
    }
    if (NCALL < 1) refuse("DELBRO", "call number " + std::to_string(NCALL) + " below 1");
    X = X.first(static_cast<std::size_t>(N));
    F = F.first(static_cast<std::size_t>(N));
    Workspace ws(W, N);

    // The step limit only grows during a solve.
    const double xnorm = norm2(X);
    if (NCALL == 1) {
        ws.STPMAX() = xnorm == 0.0 ? kStepLimitFactor : kStepLimitFactor * xnorm;
    } else if (NCALL > N + 1 && kStepLimitFactor * xnorm > ws.STPMAX()) {
        ws.STPMAX() = kStepLimitFactor * xnorm;
    }
    IFLAG = kBroydenContinue;

    if (IPRINT >= 1) {
        std::vector<std::string> trace = {" DELBRO: NO. OF CALLS =" + fmt::edit_int(NCALL, 4)};
        add_vector(trace, " X ", X);
        add_vector(trace, " F ", F);
        if (IPRINT == 2) add_vector(trace, " W ", ws.shown());
        write_message_lines(trace);
    }

    const bool converged = std::all_of(F.begin(), F.end(), [EPS](double f) { return std::fabs(f) <= EPS; });
    if (converged) {
        IFLAG = kBroydenConverged;
        if (IPRINT >= 0) {
            std::vector<std::string> report = {" DELBRO: CONVERGENCE AFTER  " + fmt::edit_int(NCALL, 4) + " CALLS"};
            if (IPRINT == 0) {
                add_vector(report, " X ", X);
                add_vector(report, " F ", F);
            }
            write_message_lines(report);
        }
        return;
    }

    if (NCALL == 1) {
        for (int i = 1; i <= N; ++i) ws.base_F(i) = at1(F, i);
        ws.base_norm() = norm2(F);
        perturb(N, NCALL, X, XB, ws);
        return;
    }

    if (NCALL <= N + 1) {
        // Column k of the start Jacobian, held in H's place until inverted.
        const int k = NCALL - 1;
        const double d = ws.increment();
        for (int i = 1; i <= N; ++i) ws.H(i, k) = (at1(F, i) - ws.base_F(i)) / d;
        at1(X, k) -= d;
        if (NCALL < N + 1) {
            perturb(N, NCALL, X, XB, ws);
            return;
        }
        // The inversion uses the base residuals' positions as scratch.
        for (int i = 1; i <= N; ++i) at1(F, i) = ws.base_F(i);
        int ierr = 0;
        GJINV(N, N * N, N * N + N, N * N + 2 * N, LW, W, ierr);
        for (int i = 1; i <= N; ++i)
            for (int j = 1; j <= N; ++j) ws.H(i, j) = -ws.H(i, j);
        if (ierr == kBroydenSingular) {
            if (IPRINT >= 0) write_message(" DELBRO-F-INITIAL JACOBIAN APPROXIMATION IS SINGULAR");
            IFLAG = kBroydenSingular;
            return;
        }
        take_step(N, X, F, IFLAG, XB, LXB, W, LW, IPRINT, ws);
        return;
    }

    const double r = norm2(F);
    if (r >= kIncreaseFactor * ws.base_norm()) {
        // Back to 5 % of the step; H and the base point stay.
        if (IPRINT >= 1) write_message(" DELBRO-W-STEP CAUSED TOO LARGE A FUNCTION INCREASE");
        for (int i = 1; i <= N; ++i) {
            at1(X, i) = (at1(X, i) - ws.s(i)) + kCutBack * ws.s(i);
            ws.s(i) = kCutBack * ws.s(i);
        }
        return;
    }
    ws.base_norm() = r;
    update_inverse(N, F, NCALL, IPRINT, ws);
    take_step(N, X, F, IFLAG, XB, LXB, W, LW, IPRINT, ws);
}

void GJINV(int N, int IP, int IQ, int IW, int LW, std::span<double> W, int& IERR) {
    if (N < 1) refuse("GJINV", "order " + std::to_string(N) + " below 1");
    if (LW < 0 || static_cast<std::size_t>(LW) > W.size())
        refuse("GJINV", "work length " + std::to_string(LW) + " beyond the " + std::to_string(W.size()) +
                            " values given");
    const long long n = N;
    for (const long long start : {0LL, static_cast<long long>(IP), static_cast<long long>(IQ), static_cast<long long>(IW)}) {
        const long long end = start == 0 ? n * n : start + n;
        if (start < 0 || end > LW)
            refuse("GJINV", "region " + std::to_string(start + 1) + ".." + std::to_string(end) + " outside 1.." +
                                std::to_string(LW));
    }
    const std::size_t un = static_cast<std::size_t>(N);
    auto a = [&](int i, int j) -> double& { return W[static_cast<std::size_t>(i - 1) * un + static_cast<std::size_t>(j - 1)]; };
    auto row_mark = [&](int i) -> double& { return W[static_cast<std::size_t>(IP + i - 1)]; };
    auto col_mark = [&](int j) -> double& { return W[static_cast<std::size_t>(IQ + j - 1)]; };
    auto buffer = [&](int i) -> double& { return W[static_cast<std::size_t>(IW + i - 1)]; };
    auto mark = [](double m) { return static_cast<int>(m + 0.5); };

    for (int i = 1; i <= N; ++i) {
        row_mark(i) = -1.0;
        col_mark(i) = -1.0;
    }
    LastPivot& last = state().gjinv_pivot;
    for (int K = 1; K <= N; ++K) {
        double pivot = 0.0;
        for (int i = 1; i <= N; ++i) {
            if (row_mark(i) > 0.0) continue;
            for (int j = 1; j <= N; ++j) {
                if (col_mark(j) > 0.0) continue;
                if (std::fabs(a(i, j)) > std::fabs(pivot)) {
                    pivot = a(i, j);
                    last.row = i;
                    last.column = j;
                }
            }
        }
        if (std::fabs(pivot) <= kPivotMin) {
            write_message(" ROW =" + fmt::edit_int(last.row, 3) + " , COLUMN = " + fmt::edit_int(last.column, 3) +
                          " PIVOT = " + fmt::edit_exp(pivot, 20, 14));
            IERR = 3;
            return;
        }
        const int p = last.row;
        const int q = last.column;
        row_mark(p) = K;
        col_mark(q) = K;
        for (int j = 1; j <= N; ++j) a(p, j) /= pivot;
        a(p, q) = 1.0 / pivot;
        for (int i = 1; i <= N; ++i) {
            if (i == p) continue;
            const double t = a(i, q);
            a(i, q) = -t / pivot;
            for (int j = 1; j <= N; ++j)
                if (j != q) a(i, j) -= t * a(p, j);
        }
    }

    // Unscramble: the row pivoted at step k moves to the index of the column
    // pivoted at step k, then that column moves to the index of the row. The
    // buffer keeps the rows' markers for the column pass.
    auto index_with = [&](auto&& marker, int k) {
        for (int i = 1; i <= N; ++i)
            if (mark(marker(i)) == k) return i;
        return 0;  // not reached: every step marked one row and one column
    };
    for (int i = 1; i <= N; ++i) buffer(i) = row_mark(i);
    for (int k = 1; k <= N; ++k) {
        const int from = index_with(row_mark, k);
        const int to = index_with(col_mark, k);
        if (from == to || from == 0 || to == 0) continue;
        for (int j = 1; j <= N; ++j) std::swap(a(from, j), a(to, j));
        std::swap(row_mark(from), row_mark(to));
    }
    for (int k = 1; k <= N; ++k) {
        const int from = index_with(col_mark, k);
        const int to = index_with(buffer, k);
        if (from == to || from == 0 || to == 0) continue;
        for (int i = 1; i <= N; ++i) std::swap(a(i, from), a(i, to));
        std::swap(col_mark(from), col_mark(to));
    }
}

void BOUNDR(int N, int IS, int IPRINT, std::span<double> X, std::span<double> W, std::span<const double> XB, int LXB,
            int LW, int& IFLAG) {
    if (N < 1) refuse("BOUNDR", "dimension " + std::to_string(N) + " below 1");
    require_size("BOUNDR", "X", X.size(), N);
    require_size("BOUNDR", "the bounds", std::min<std::size_t>(XB.size(), static_cast<std::size_t>(std::max(LXB, 0))),
                 2LL * N);
    require_size("BOUNDR", "W", std::min<std::size_t>(W.size(), static_cast<std::size_t>(std::max(LW, 0))),
                 static_cast<long long>(IS) + N);
    if (IS < 0) refuse("BOUNDR", "step position " + std::to_string(IS) + " below 0");
    auto s = [&](int i) -> double& { return W[static_cast<std::size_t>(IS + i - 1)]; };
    auto x = [&](int i) -> double& { return X[static_cast<std::size_t>(i - 1)]; };
    auto lower = [&](int i) { return XB[static_cast<std::size_t>(i - 1)]; };
    auto upper = [&](int i) { return XB[static_cast<std::size_t>(N + i - 1)]; };

    int moved = 0;
    for (int i = 1; i <= N; ++i) {
        if (x(i) < lower(i)) {
            s(i) = s(i) - x(i) + lower(i);
            x(i) = lower(i);
            ++moved;
        }
    }
    for (int i = 1; i <= N; ++i) {
        if (x(i) > upper(i)) {
            s(i) = s(i) - x(i) + upper(i);
            x(i) = upper(i);
            ++moved;
        }
    }
    if (moved == 0) return;
    for (int i = 1; i <= N; ++i)
        if (std::fabs(s(i)) > kStepMin) return;
    IFLAG = kBroydenBounded;
    if (IPRINT >= 0) {
        std::vector<std::string> report = {" DELBRO-F-BOUNDS ARE IMPEDING PROGRESS"};
        add_vector(report, " X ", X.first(static_cast<std::size_t>(N)));
        write_message_lines(report);
    }
}

} // namespace orv::methanol
