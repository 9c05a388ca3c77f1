#include "common/matrix_utils.hpp"

#include "common/text_width.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

// LAPACK (Fortran calling convention: every argument by address, and the
// length of each character argument appended by value).
extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t trans_len);
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda,
               double* work, std::size_t norm_len);
// Minimum-norm least squares by the divide-and-conquer singular-value
// decomposition.
void dgelsd_(const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b, const int* ldb,
             double* s, const double* rcond, int* rank, double* work, const int* lwork, int* iwork, int* info);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm,
             double* rcond, double* work, int* iwork, int* info, std::size_t norm_len);
}

namespace orv {

namespace {

std::size_t elements(int rows, int cols, const char* who) {
    if (rows < 0 || cols < 0) {
        throw std::invalid_argument(std::string(who) + ": negative dimension " +
                                    std::to_string(rows) + " x " + std::to_string(cols));
    }
    return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
}

void require(std::size_t have, std::size_t need, const char* who, const char* what) {
    if (have < need) {
        throw std::invalid_argument(std::string(who) + ": " + what + " holds " +
                                    std::to_string(have) + " elements, " + std::to_string(need) +
                                    " needed");
    }
}

// Inverts after the callers' own dimension checks; Ainv is written only on
// success, so A and Ainv may be the same array.
MatrixStatus invert(int n, std::span<const double> A, std::span<double> Ainv, const char* who) {
    const std::size_t nn = elements(n, n, who);
    require(A.size(), nn, who, "A");
    require(Ainv.size(), nn, who, "Ainv");
    if (n == 0) return MatrixStatus::Ok;

    if (!std::all_of(A.begin(), A.begin() + static_cast<std::ptrdiff_t>(nn),
                     [](double v) { return std::isfinite(v); })) {
        std::printf("%s: matrisen har elementer som ikke er endelige \n\n", who);
        return MatrixStatus::NotFinite;
    }

    std::vector<double> lu(A.begin(), A.begin() + static_cast<std::ptrdiff_t>(nn));
    std::vector<int> ipiv(static_cast<std::size_t>(n));
    std::vector<double> work(4 * static_cast<std::size_t>(n));
    std::vector<int> iwork(static_cast<std::size_t>(n));

    const double anorm = dlange_("1", &n, &n, lu.data(), &n, work.data(), 1);
    int info = 0;
    dgetrf_(&n, &n, lu.data(), &n, ipiv.data(), &info);
    // info > 0: an exactly zero pivot. Otherwise a pivot may still be rounding
    // noise, which the condition estimate exposes.
    double rcond = 0.0;
    if (info == 0) {
        dgecon_("1", &n, lu.data(), &n, &anorm, &rcond, work.data(), iwork.data(), &info, 1);
    }
    if (info != 0 || !(rcond >= DBL_EPSILON)) {
        std::printf("%s: singulær matrise, resiprok kondisjon %.3e \n\n", who, rcond);
        return MatrixStatus::Singular;
    }

    std::vector<double> inv(nn, 0.0);
    for (int j = 0; j < n; ++j) inv[static_cast<std::size_t>(j) * static_cast<std::size_t>(n + 1)] = 1.0;
    dgetrs_("N", &n, &n, lu.data(), &n, ipiv.data(), inv.data(), &n, &info, 1);
    if (info != 0) {
        // Only an illegal argument gives a non-zero info here.
        throw std::logic_error(std::string(who) + ": dgetrs argument " + std::to_string(-info));
    }
    std::copy(inv.begin(), inv.end(), Ainv.begin());
    return MatrixStatus::Ok;
}

// Writes the label line and one line per row, each element formatted by
// `field`. Element (i, j) is at i + rows * j.
template <typename T, typename Field>
void print_rows(std::string_view label, int rows, int cols, std::span<const T> A, std::FILE* out,
                const char* who, Field field) {
    require(A.size(), elements(rows, cols, who), who, "A");
    std::fprintf(out, "\n %s", text::pad(label, 30, true).c_str());
    for (int i = 0; i < rows; ++i) {
        std::fputs("\n", out);
        for (int j = 0; j < cols; ++j) {
            field(out, A[static_cast<std::size_t>(i) + static_cast<std::size_t>(rows) * static_cast<std::size_t>(j)]);
        }
    }
    std::fflush(out);
}

} // namespace

const char* to_string(MatrixStatus status) {
    switch (status) {
    case MatrixStatus::Ok: return "inverted";
    case MatrixStatus::TooLarge: return "dimension above 44";
    case MatrixStatus::Singular: return "singular matrix";
    case MatrixStatus::NotFinite: return "matrix element not finite";
    }
    return "unknown matrix status";
}

MatrixStatus InvMatrix(int n, std::span<const double> A, std::span<double> Ainv) {
    if (n > kMaxInvMatrixDimension) {
        std::printf("InvMatrix for stor dimensjon \n\n");
        std::fflush(stdout);
        return MatrixStatus::TooLarge;
    }
    return invert(n, A, Ainv, "InvMatrix");
}

MatrixStatus InvMatrix3(int n, std::span<const double> A, std::span<double> Ainv) {
    if (n > 3) throw std::invalid_argument("InvMatrix3: dimension " + std::to_string(n) + " above 3");
    return invert(n, A, Ainv, "InvMatrix3");
}

int LeastSquares(int m, int n, std::span<const double> A, std::span<const double> b, std::span<double> x) {
    require(A.size(), elements(m, n, "LeastSquares"), "LeastSquares", "A");
    require(b.size(), static_cast<std::size_t>(m), "LeastSquares", "b");
    require(x.size(), static_cast<std::size_t>(n), "LeastSquares", "x");
    if (m == 0 || n == 0) {
        std::fill(x.begin(), x.begin() + n, 0.0);
        return 0;
    }
    std::vector<double> a(A.begin(), A.begin() + static_cast<std::ptrdiff_t>(elements(m, n, "LeastSquares")));
    const int ldb = std::max(m, n);
    std::vector<double> rhs(static_cast<std::size_t>(ldb), 0.0);
    std::copy(b.begin(), b.begin() + m, rhs.begin());
    const int nrhs = 1;
    const double rcond = -1.0;  // machine precision
    const int minmn = std::min(m, n);
    std::vector<double> s(static_cast<std::size_t>(minmn));
    // Integer work space: 3 minmn nlvl + 11 minmn with nlvl below 64.
    std::vector<int> iwork(static_cast<std::size_t>(3 * minmn * 64 + 11 * minmn + 1));
    int rank = 0;
    int info = 0;
    int lwork = -1;
    double query = 0.0;
    dgelsd_(&m, &n, &nrhs, a.data(), &m, rhs.data(), &ldb, s.data(), &rcond, &rank, &query, &lwork, iwork.data(),
            &info);
    lwork = std::max(1, static_cast<int>(query));
    std::vector<double> work(static_cast<std::size_t>(lwork));
    if (info == 0)
        dgelsd_(&m, &n, &nrhs, a.data(), &m, rhs.data(), &ldb, s.data(), &rcond, &rank, work.data(), &lwork,
                iwork.data(), &info);
    if (info != 0) {
        std::printf("\n LeastSquares: LAPACK dgelsd info %d\n", info);
        return -1;
    }
    std::copy(rhs.begin(), rhs.begin() + n, x.begin());
    return rank;
}

void TransposeMatrix(int n, std::span<const double> A, std::span<double> At) {
    const std::size_t nn = elements(n, n, "TransposeMatrix");
    require(A.size(), nn, "TransposeMatrix", "A");
    require(At.size(), nn, "TransposeMatrix", "At");
    const std::vector<double> a(A.begin(), A.begin() + static_cast<std::ptrdiff_t>(nn));
    const auto un = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < un; ++i) {
        for (std::size_t j = 0; j < un; ++j) At[j + un * i] = a[i + un * j];
    }
}

void MultMatrix(int m, int k, int n, std::span<const double> A, std::span<const double> B,
                std::span<double> C) {
    require(A.size(), elements(m, k, "MultMatrix"), "MultMatrix", "A");
    require(B.size(), elements(k, n, "MultMatrix"), "MultMatrix", "B");
    const std::size_t mn = elements(m, n, "MultMatrix");
    require(C.size(), mn, "MultMatrix", "C");
    const auto um = static_cast<std::size_t>(m);
    const auto uk = static_cast<std::size_t>(k);
    // Accumulate apart from C so that C may share storage with A or B.
    std::vector<double> c(mn, 0.0);
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
        for (std::size_t l = 0; l < uk; ++l) {
            const double b = B[l + uk * j];
            for (std::size_t i = 0; i < um; ++i) c[i + um * j] += A[i + um * l] * b;
        }
    }
    std::copy(c.begin(), c.end(), C.begin());
}

void MultMatrixVector(int m, int n, std::span<const double> A, std::span<const double> x,
                      std::span<double> y) {
    require(A.size(), elements(m, n, "MultMatrixVector"), "MultMatrixVector", "A");
    require(x.size(), static_cast<std::size_t>(n), "MultMatrixVector", "x");
    require(y.size(), static_cast<std::size_t>(m), "MultMatrixVector", "y");
    const auto um = static_cast<std::size_t>(m);
    std::vector<double> r(um, 0.0);
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
        const double xj = x[j];
        for (std::size_t i = 0; i < um; ++i) r[i] += A[i + um * j] * xj;
    }
    std::copy(r.begin(), r.end(), y.begin());
}

bool InterpolateParabola(double x0, double y0, double x1, double y1, double x2, double y2,
                         double x, double& out) {
    const double d1 = x1 - x0;
    const double d2 = x2 - x0;
    const double r = d1 * d2 * (d1 - d2);
    if (r == 0.0) return false;
    const double b = (d1 * d1 * (y2 - y0) - d2 * d2 * (y1 - y0)) / r;
    const double c = (d2 * (y1 - y0) - d1 * (y2 - y0)) / r;
    const double dx = x - x0;
    out = y0 + b * dx + c * dx * dx;
    return true;
}

void PrintMatrix(std::string_view label, int rows, int cols, std::span<const double> A,
                 std::FILE* out) {
    print_rows(label, rows, cols, A, out, "PrintMatrix",
               [](std::FILE* f, double v) { std::fprintf(f, "%12.2f", v); });
}

void PrintMatrix5(std::string_view label, int rows, int cols, std::span<const double> A,
                  std::FILE* out) {
    print_rows(label, rows, cols, A, out, "PrintMatrix5",
               [](std::FILE* f, double v) { std::fprintf(f, "%15.5f", v); });
}

void PrintIntMatrix(std::string_view label, int rows, int cols, std::span<const int> A,
                    std::FILE* out) {
    print_rows(label, rows, cols, A, out, "PrintIntMatrix",
               [](std::FILE* f, int v) { std::fprintf(f, "%5d", v); });
}

void PrintStringMatrix(std::string_view label, int rows, int cols, std::span<const std::string> A,
                       std::FILE* out) {
    print_rows(label, rows, cols, A, out, "PrintStringMatrix",
               [](std::FILE* f, const std::string& v) { std::fputs(text::pad(v, 20).c_str(), f); });
}

} // namespace orv
