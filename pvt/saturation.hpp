// Saturation points of a feed: at a given temperature the pressure, or at a
// given pressure the temperature, at which the feed splits into a liquid and
// a vapour with vapour fraction b (b = 0 bubble point, b = 1 dew point).
//
// SATPNT tries the direct solver DIRSAT first: Wilson estimates (SATINIT),
// successive substitution on the saturation variable with the
// dominant-eigenvalue acceleration (SATSUBST), and a Newton refinement
// (SATNEWT) in ln K, T, P and the vapour fraction. When that does not
// converge, its point fails the checks, or, for a bubble or dew point, the
// point is not the one the feed meets first, it traces the phase envelope
// (pvt/envelope.hpp) and reads the bubble or dew point off the traced
// curve; the trace is kept for later requests on the same feed.
//
// Units: P atm, T K, compositions as mole fractions of the NC loaded
// components. Work areas live in pvt::state().saturation.
#pragma once

#include <span>

namespace orv::pvt {

// What a saturation calculation is given.
enum SaturationKind : int {
    kSatTemperatureGiven = 1,  // pressure sought
    kSatPressureGiven = 2      // temperature sought
};

// Outcome of the direct solver.
enum SaturationStatus : int {
    kSatConverged = 0,
    kSatNotConverged = 1,  // iteration limit reached
    kSatTrivial = 3        // the phases became identical, the saturation variable
                           // oscillated, or a step could not be computed
};

// IER of SATPNT when the point it returns could not be resolved near the
// critical point.
inline constexpr int kSatUnresolved = -1;

// Wilson's K-value constant: ln K = ln(Pc/P) + 5.373 (1 + w)(1 - Tc/T).
inline constexpr double kSatWilsonFactor = 5.373;
// SATPNT gives the substitution and the Newton refinement the iteration
// limits held in pvt::state().saturation (15 and 15).
// Bound on the Newton iterations of the Wilson estimates; the estimate
// reached stands and the substitution that follows decides.
inline constexpr int kSatInitMaxIter = 100;

// Every point a saturation calculation returns is polished by Newton's
// method on the saturation equations until the largest ln-fugacity
// difference of the two phases (and the mole-fraction balance) is below
// kSatPolishTol, within kSatPolishMaxIter iterations.
inline constexpr double kSatPolishTol = 1e-10;
inline constexpr int kSatPolishMaxIter = 25;
// Where the equation of state's rounding is above kSatPolishTol (liquids
// far below 1 atm, whose ln phi carries the rounding of a compressibility
// factor near B), the point is polished once two Newton corrections in a
// row fail to reduce a residual below kSatPolishNoise tenfold.
inline constexpr double kSatPolishNoise = 1e-8;
// Once the polish has taken a full Newton step from a residual below
// kSatChordBelow, the steps that follow keep its factorised matrix while
// each reduces the residual by a factor kSatChordGain or more.
inline constexpr double kSatChordBelow = 1e-3;
inline constexpr double kSatChordGain = 1e-2;
// ln K of a polished point and Z_L - Z_V all within this of 0: the phases
// are one.
inline constexpr double kSatTrivialLnK = 1e-7;
// A Newton step that changed no ln K by more than this share of the
// largest |ln K| leaves the point where it is (a stall in the rounding of
// the equation of state, not a drift towards one phase).
inline constexpr double kSatPolishStill = 1e-3;
// A start or an iterate of the polish whose phases are within this of each
// other (the largest |ln K| and |Z_L - Z_V|) lies near the critical point,
// where solutions all but trivial lie beside the point: the point is then
// located along the curve, ln K of one component held (at most
// kSatLocateMaxIter corrections of it, until the given T or P is met to
// kSatLocateTol of its value, or bracketed within kSatLocateTol of that
// ln K), and polished from there.
inline constexpr double kSatNearCritical = 0.01;
inline constexpr int kSatLocateMaxIter = 40;
inline constexpr double kSatLocateTol = 1e-7;
// Fractions of the distance from the feed to an envelope crossing's
// incipient phase from which a crossing whose polish failed, or landed on a
// point of the other kind, is polished again.
inline constexpr double kSatCrossingPulls[] = {0.1, 0.01};
// A tangent-plane distance below -kSatStableTol from a trial phase proves
// the point's phases unstable (a polished point's own phases reach about
// -1e-10).
inline constexpr double kSatStableTol = 1e-8;
// A bubble or dew point stands without the envelope when the slope of its
// incipient phase's tangent-plane distance along the logarithm of the
// sought variable shows the two-phase region away from the feed by more
// than this (near an extreme of the envelope the slope falls to 0).
inline constexpr double kSatSideTol = 1e-6;
// A given temperature or pressure beyond the cricondentherm or cricondenbar
// of the trace kept for the feed by more than this share of it has no bubble
// or dew point, answered at once; closer to the extreme the solver and the
// trace decide as for any request.
inline constexpr double kSatBeyondEnvelope = 1e-4;
// A crossing of the kept trace beyond the direct solver's point by more
// than this share of its value is met by the feed before it.
inline constexpr double kSatEarlierCrossing = 1e-3;
// The other components of a nearly pure trial phase, as a share of their
// amount in the feed.
inline constexpr double kSatPureTrialTrace = 1e-4;

// x limited to [-b, b].
double CLIPB(double x, double b);

// Saturation point of the feed Z (NC entries).
//   P, T   the given one is input, the sought one output (unchanged when
//          nothing is found)
//   b      vapour fraction, 0 to 1
//   kind   kSatTemperatureGiven or kSatPressureGiven
//   X, Y   liquid and vapour compositions at the point (NC entries)
//   FOUND  1 found, 0 not
//   IER    0, or kSatUnresolved with FOUND 1 when the point returned lies
//          so near the critical point that the equation of state's
//          rounding does not let it be told from the solutions all but
//          trivial beside it (its pressure or temperature is then uncertain
//          in about its sixth digit).
// The direct solver's point and, for a bubble (b = 0) or dew point (b = 1),
// every crossing of the given value on the traced envelope are polished
// (kSatPolishTol) and checked: each phase on its root of lower Gibbs
// energy, the liquid the denser phase (at a bubble point the feed, at a
// dew point the incipient phase), and no trial phase of lower Gibbs energy
// (tangent-plane test, Michelsen 1982). Of the points that pass, the one
// the feed meets first from its own side is returned: at a given pressure
// the lowest bubble temperature and the highest dew temperature, at a
// given temperature the highest bubble pressure and the lowest dew
// pressure. None passes: FOUND 0. The envelope is traced (or read off the
// trace kept for the same feed) only where the direct solver's point
// failed or its two-phase side faces the feed.
void SATPNT(std::span<const double> Z, double& P, double& T, int NC, double b, int kind,
            std::span<double> X, std::span<double> Y, int& FOUND, int& IER);

// The direct solver: Wilson start, substitution and, when that ends close
// to a solution, the Newton refinement. beta receives 1 - v and v in its
// entries NC and NC + 1 (counted from 0). Returns a SaturationStatus.
int DIRSAT(int NC, int kind, double b, double& T, double& P, std::span<double> X,
           std::span<double> Y, std::span<const double> Z, std::span<double> beta,
           int max_subst, int max_newton);

// Wilson estimates (ln K kept for every component):
//   mode 1  at T: out1 bubble pressure, out2 dew pressure; Y, X the incipient
//           phases of the bubble and dew points
//   mode 3  at P: out1 bubble temperature (Y its incipient vapour), out2 dew
//           temperature (X its incipient liquid)
//   mode 4  at T and v: P refined from its start; lnK, X and Y at it
//   mode 5  at P and v: T refined from its start; lnK, X and Y at it
void SATINIT(int NC, std::span<const double> Z, std::span<double> X, std::span<double> Y,
             std::span<double> lnK, double& P, double& T, double v, double& out1, double& out2,
             int mode);

// Successive substitution on the saturation variable (P for kind 1, T for
// kind 2) from X and Y at vapour fraction v. status: a SaturationStatus;
// measure: max |g_i| + |dS| of the last iteration.
void SATSUBST(int NC, int maxit, std::span<double> X, std::span<double> Y,
              std::span<const double> Z, double& T, double& P, double v, int kind, int& status,
              double& measure);

// Newton iteration on ln K, T, P and v with T or P and v held. Same
// arguments as SATSUBST; v may move within [0, 1].
void SATNEWT(int NC, int maxit, std::span<double> X, std::span<double> Y,
             std::span<const double> Z, double& T, double& P, double& v, int kind, int& status,
             double& measure);

} // namespace orv::pvt
