// Dense-matrix helpers of the response-surface fits, the reduced model and
// the minimiser's three-point fit.
//
// Matrices are arrays of doubles in column order: element (i, j) of an
// m x n matrix, both counted from 0, is at i + m * j. Every routine checks
// that its arrays hold the elements its dimensions address and throws
// std::invalid_argument otherwise (a negative dimension likewise). Outputs
// may share storage with inputs.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace orv {

// Largest matrix that InvMatrix inverts.
constexpr int kMaxInvMatrixDimension = 44;

// Outcome of a matrix inversion; Ok is 0.
enum class MatrixStatus {
    Ok = 0,
    TooLarge,   // n above kMaxInvMatrixDimension
    Singular,   // A is singular to working precision
    NotFinite   // A holds an infinite or NaN element
};

const char* to_string(MatrixStatus status);

// Ainv := inverse of the n x n matrix A, by LU factorisation with partial
// pivoting and a solve for each column of the identity (LAPACK dgetrf and
// dgetrs). When n > 44, prints "InvMatrix for stor dimensjon \n\n" on
// standard output and returns TooLarge. A matrix whose reciprocal condition
// number (1-norm, LAPACK dgecon) is below the machine epsilon is reported
// as Singular with a message on standard output. On any status but Ok,
// Ainv is left untouched.
MatrixStatus InvMatrix(int n, std::span<const double> A, std::span<double> Ainv);

// The same for n from 1 to 3, without the size message (n > 3 throws
// std::invalid_argument).
MatrixStatus InvMatrix3(int n, std::span<const double> A, std::span<double> Ainv);

// At(j, i) := A(i, j) for the n x n matrix A.
void TransposeMatrix(int n, std::span<const double> A, std::span<double> At);

// C := A B with A m x k, B k x n and C m x n.
void MultMatrix(int m, int k, int n, std::span<const double> A, std::span<const double> B,
                std::span<double> C);

// y := A x with A m x n, x of n and y of m elements.
void MultMatrixVector(int m, int n, std::span<const double> A, std::span<const double> x,
                      std::span<double> y);

// x := the minimum-norm least-squares solution of A x = b, A m x n (LAPACK
// dgelsd, singular-value decomposition; singular values below the machine
// precision times the largest count as zero, so a rank-deficient A, two
// equal columns for one, has its answer too). Returns the rank, or -1 with
// x untouched when LAPACK reports a failure (its info on standard output).
int LeastSquares(int m, int n, std::span<const double> A, std::span<const double> b, std::span<double> x);

// out := the value at x of the parabola through (x0, y0), (x1, y1) and
// (x2, y2). Returns false, leaving out untouched, when two abscissae
// coincide (no parabola passes through the points).
bool InterpolateParabola(double x0, double y0, double x1, double y1, double x2, double y2,
                         double x, double& out);

// Print helpers: "\n %-30s" with the label, then for each row "\n" followed
// by the row's elements, each with the helper's format ("%12.2f",
// "%15.5f", "%5d", "%20s"). Texts are padded by characters, not bytes. They
// write to standard output unless given another stream.
void PrintMatrix(std::string_view label, int rows, int cols, std::span<const double> A,
                 std::FILE* out = stdout);
void PrintMatrix5(std::string_view label, int rows, int cols, std::span<const double> A,
                  std::FILE* out = stdout);
void PrintIntMatrix(std::string_view label, int rows, int cols, std::span<const int> A,
                    std::FILE* out = stdout);
void PrintStringMatrix(std::string_view label, int rows, int cols, std::span<const std::string> A,
                       std::FILE* out = stdout);

} // namespace orv
