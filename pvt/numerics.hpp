// Small numerical helpers of the PVT package: vector operations, clamped
// exponentials and the LU factorisation used by the PH/PS flash, the
// envelope tracer and the methane vapour pressure.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>

namespace orv::pvt {

// Two doubles operated on together (SSE2 on x86-64). Each lane rounds as the
// scalar operation does, so the results are those of scalar code; a division
// costs two lanes about what a scalar one costs.
namespace lanes {

using Pair = double __attribute__((vector_size(16)));

inline Pair pair(double a, double b) { return Pair{a, b}; }

inline Pair load(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

// out_i = a_i / b_i.
inline void div(std::size_t n, const double* a, const double* b, double* out) {
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) store(out + i, load(a + i) / load(b + i));
    if (i < n) out[i] = a[i] / b[i];
}

// out_i = a_i / (1 + beta km1_i).
inline void split_terms(std::size_t n, double beta, const double* a, const double* km1,
                        double* out) {
    const Pair bb = {beta, beta};
    const Pair one = {1.0, 1.0};
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) store(out + i, load(a + i) / (one + bb * load(km1 + i)));
    if (i < n) out[i] = a[i] / (1.0 + beta * km1[i]);
}

} // namespace lanes

// The clamp of EXPCLAMP's argument.
inline constexpr double kExpClampLimit = 200.0;
// exp(a) with a clamped to [-200, 200], so K-values and trial amounts stay finite.
inline double EXPCLAMP(double a) {
    return std::exp(std::min(std::max(a, -kExpClampLimit), kExpClampLimit));
}

// The clamp of exp_in_range's argument.
inline constexpr double kExpRangeLimit = 700.0;
// exp(a) with a clamped to [-700, 700]: finite and positive for any argument,
// like EXPCLAMP, but without changing any ratio of amounts above 1e-304. A
// heavy component in an aqueous phase has a K-value near exp(-400) against
// the hydrocarbon liquid, which EXPCLAMP would raise by a factor exp(200).
inline double exp_in_range(double a) {
    return std::exp(std::min(std::max(a, -kExpRangeLimit), kExpRangeLimit));
}

// exp(x) with x limited to [-60, 60].
inline double EXPBND(double x) { return std::exp(std::min(std::max(x, -60.0), 60.0)); }

// V := 0.
void ZEROVEC(std::span<double> v);
// Scales V to unit norm: KIND 1 divides by the sum, any other KIND by
// (sum of V(i)^KIND)^(1/KIND) with integer powers; a zero norm leaves V as it is.
void NORMVEC(int kind, std::span<double> v);
// Sum of v[i1-1 .. i2-1] (the indices count from 1, as the callers give them).
double SUMVEC(int i1, int i2, std::span<const double> v);
// b := a.
void COPYVEC(std::span<const double> a, std::span<double> b);

// Leading dimension of the package's LU matrices (46 components + 3).
constexpr int kLuLeadingDim = 49;

// Gaussian elimination with partial pivoting on a column-major matrix with
// leading dimension lda; pivots below 1e-20 in magnitude divide as 1e-20.
// ipvt receives the pivot rows counted from 1.
void LUDCMP(int lda, int n, std::span<int> ipvt, std::span<double> a);
// Solves with the factors of LUDCMP; b holds the right-hand side on entry
// and the solution on return.
void LUSOLVE(int lda, int n, std::span<const int> ipvt, std::span<double> a, std::span<double> b);

} // namespace orv::pvt
