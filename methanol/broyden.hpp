// Bounded Broyden solver of the methanol model: F(X) = 0 for N equations in
// N variables, each variable kept between a lower and an upper bound, by
// Broyden's (1965) quasi-Newton method with his "good" update of the inverse
// Jacobian and a start Jacobian from forward differences.
//
// Reverse communication: DELBRO never evaluates F. The caller
//   1. sets NCALL := 0, IFLAG := 0 and evaluates F at the start point X;
//   2. while IFLAG < 2 and NCALL <= its call limit: NCALL += 1, calls DELBRO,
//      evaluates F at the X that DELBRO left;
//   3. reads the outcome: NCALL above the limit (no convergence), IFLAG 2
//      (converged, X the solution), 3, 5 or 9 (failure).
// The first N + 1 calls build the start Jacobian (the start point and N
// perturbed points). The whole state of a solve lives in the workspace W of
// N^2 + 3N + 2 values, so solves nest: a residual may run a complete solve of
// its own with another workspace between two calls.
//
// Workspace (positions from 1): 1..N^2 H = -J^-1 row by row; N^2+1..N^2+N
// the residuals at the base point; N^2+N+1..N^2+2N the last step s;
// N^2+2N+1..N^2+3N scratch (N^2+3N holds the difference increment during the
// start phase); N^2+3N+1 the residual norm at the base point; N^2+3N+2 the
// step limit STPMAX.
//
// Messages go to channel 10 by print level IPRINT: below 0 none (but for the
// singular-pivot line of GJINV, which is always written), 0 failures and
// convergence, 1 also a trace of every call and warnings, 2 also the
// workspace.
#pragma once

#include <span>

namespace orv::methanol {

// DELBRO's return states.
enum BroydenFlag : int {
    kBroydenContinue = 0,   // evaluate F at the new X and call again
    kBroydenConverged = 2,  // every |F(i)| <= EPS; X is the point whose F was passed
    kBroydenSingular = 3,   // the start Jacobian is singular
    kBroydenBounded = 5,    // the bounds stop progress; X lies on them
    kBroydenDimension = 9   // the workspace or the bounds are too short, or N < 1
};

// Workspace length that DELBRO needs for N variables: N^2 + 3N + 2.
constexpr int broyden_workspace(int N) { return N * N + 3 * N + 2; }

// One call of the solver. X and F hold N values, XB the N lower bounds
// followed by the N upper bounds (LXB = 2N), W the LW values of the
// workspace. N < 1, LXB or XB shorter than 2N, LW or W shorter than
// N^2 + 3N + 2, or X or F shorter than N give IFLAG 9 with the dimension
// message and touch nothing. NCALL below 1 is refused (orv::FatalError).
void DELBRO(int N, std::span<double> X, std::span<double> F, double EPS, int& IFLAG, int NCALL,
            std::span<const double> XB, int LXB, std::span<double> W, int LW, int IPRINT);

// Inverts in place the N x N matrix held row by row in W(1..N^2) by
// Gauss-Jordan elimination with complete pivoting, using W(IP+1..IP+N) and
// W(IQ+1..IQ+N) as row and column markers and W(IW+1..IW+N) as exchange
// buffer. Sets IERR := 3 when a pivot is not above 1e-12 in magnitude (and
// writes the pivot line on channel 10); leaves IERR unchanged otherwise.
// Regions outside W(1..LW) or LW beyond W are refused (orv::FatalError).
void GJINV(int N, int IP, int IQ, int IW, int LW, std::span<double> W, int& IERR);

// Moves every component of X outside its bounds onto the bound and corrects
// the step W(IS+1..IS+N) to match; sets IFLAG := 5 when a component was moved
// and no component of the corrected step exceeds 1e-6 in magnitude.
// Arrays shorter than their dimensions are refused (orv::FatalError).
void BOUNDR(int N, int IS, int IPRINT, std::span<double> X, std::span<double> W, std::span<const double> XB, int LXB,
            int LW, int& IFLAG);

} // namespace orv::methanol
