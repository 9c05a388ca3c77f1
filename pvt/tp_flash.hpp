// Two-phase flash at given pressure and temperature: tangent-plane stability
// analysis (Michelsen 1982, "The isothermal flash problem. Part I.
// Stability"), successive substitution on K-values with dominant-eigenvalue
// acceleration, and a second-order minimisation of the Gibbs energy with a
// trust-region Newton step (Michelsen 1982, Part II; More and Sorensen 1983
// for the shift update). The Rachford-Rice solver, the LDL^T factorisation
// and the trust-region increment are shared with the other flashes.
//
// Units: P atm, T K, compositions as mole fractions or mole numbers per mole
// of feed, logarithms natural. Component arrays hold at least NC entries;
// square matrices are 46 x 46 by columns (eos_mat). Fugacity coefficients
// come from EOSFUG with the root of lower Gibbs energy.
//
// Flash settings are read from pvt::state().flash: TOL (a value that is not
// positive counts as not set and gives 1e-12) and MAXIT (not positive: 20).
// Work areas and the outcome record live in pvt::state().tp_flash. Every
// routine that reads the state has a form taking a FlashContext first
// (flash_context.hpp) that reads only the context; the entry reads the state
// once and hands its context down.
#pragma once

#include "pvt/flash_context.hpp"
#include "pvt/tp_flash_state.hpp"

#include <span>

namespace orv::pvt {

// Constants of the flash.
inline constexpr double kWilsonFactor = 5.37;     // ln K = ln(Pc/P) + 5.37 (1 + w)(1 - Tc/T)
inline constexpr double kAccelerationCap = 0.95;  // largest dominant eigenvalue used in extrapolation
inline constexpr double kStabilityTmUnstable = -1e-7;  // tm below this: unstable at once
// tm below this where the test ends, converged or not, proves the feed
// unstable: any trial phase with tm < 0 does, and near a critical point the
// stationary point's tm is of the order of 1e-8 to 1e-10. The margin lies
// far above tm's rounding (1e-14).
inline constexpr double kStabilityTmProof = -1e-11;
// The accepted rise of G in the Gibbs-energy minimisations (of this flash
// and of the multiphase flash) is at most this fraction of the magnitude of
// its terms: near a critical point the whole gain of a split can be 1e-10,
// and a larger slack lets the steps walk back to the feed, the saddle that
// Newton's method converges to there. The rounding of G lies an order
// below (ln phi exact to its last digits).
inline constexpr double kGibbsSlackRelative = 1e-14;
inline constexpr double kStabilityStep = 1e-7;         // converged step / gradient of the stability test
inline constexpr double kStabilityTrivialDist = 0.01;  // sum (sqrt W - sqrt z)^2 below this: trivial
// The first-order stage of the stability test trusts its stable verdicts
// only where tm is at least this fraction of its second-order estimate.
inline constexpr double kStabilityRatioMin = 0.8;
inline constexpr double kTrustRadiusStability = 0.25;  // initial trust radius of the stability test
inline constexpr double kTrustSigma = 0.1;             // relative length tolerance of the trust step
inline constexpr int kStabilitySecondOrderIter = 20;   // second-order iterations of the stability test
// Further rounds of as many iterations where the second-order stage ends at
// its bound with the trial neither unstable nor settled.
inline constexpr int kStabilityMoreRounds = 2;
inline constexpr int kNewtsafeMaxCount = 20;           // shift updates of the trust-region step
inline constexpr int kNewtprevCorrections = 4;         // corrections of the Newton restart
// The sign-only stop of the stability test's second-order stage: a step
// whose decrease is within kStabilityModelAgreement (relative) of the
// quadratic model's, and a tm above kStabilitySettledRatio times it.
inline constexpr double kStabilityModelAgreement = 0.5;
inline constexpr double kStabilitySettledRatio = 10.0;
// The sign-only stop of the first-order stage: a trial within this
// distance sum (sqrt W - sqrt x)^2 of a phase of the plane, whose tm is
// within this relative margin of its second-order estimate about it.
inline constexpr double kStabilitySignBasinDist = 0.1;
inline constexpr double kStabilitySignBasinRatio = 0.1;
// Step reductions a line search of the stability test or the minimisation
// tries before it gives up on the iteration.
inline constexpr int kLineSearchTries = 30;

// Amount of every non-aqueous component in the aqueous trial phase,
// relative to its share of the reference phase.
inline constexpr double kAqueousTrialTrace = 1e-6;
// Warning of a PT flash that did not meet its test.
inline constexpr const char* kTpNotConvergedMessage =
    " TWO-PHASE PT FLASH NOT CONVERGED; THE LAST SPLIT IS RETURNED.";

// Effective flash tolerance and iteration limit (see above).
double flash_tol();
int flash_maxit();

// Two-phase PT flash of the feed z (NC components; normalised in place to
// unit sum). option: 0 start from Wilson K-values; 1 or 2 K-values from the
// caller's x and y (2 finishes by minimisation as soon as the first pass
// lowers the Gibbs energy); 3 or more Newton restart from the caller's x,
// y and beta. A failed restart or an unusable estimate sets option to 0.
// Results: x phase 1, y phase 2, ZL and ZV their compressibility factors,
// beta the fraction of phase 2, nphase 1 or 2. One phase: x = z, beta = 0,
// ZL the feed's factor, y and ZV untouched. IER is always 0; whether the
// result met its tolerance is in state().tp_flash.last, and a result that
// did not is announced through ERRWARN (severity 2, kTpNotConvergedMessage)
// with the record's warned flag set. A feed with aqueous components is also
// tested against an aqueous and a hydrocarbon-liquid trial phase, and a
// two-phase result of a fluid loaded with aqueous components against a
// third phase (the lower-Gibbs-energy split stands).
// Throws orv::FatalError for a component count that does not match the
// equation of state, a feed that is not finite and non-negative with a
// positive sum, or a temperature or pressure that is not positive, and
// std::out_of_range when an array is shorter than NC.
void TPFLASH2(int NC, double P, double T, std::span<double> z, int& option,
              std::span<double> x, std::span<double> y, double& ZL, double& ZV, double& beta,
              int& nphase, int& IER);
void TPFLASH2(const FlashContext& ctx, int NC, double P, double T, std::span<double> z,
              int& option, std::span<double> x, std::span<double> y, double& ZL, double& ZV,
              double& beta, int& nphase, int& IER);

// True when the loaded fluid holds an aqueous component (water, methanol,
// a glycol or a salt), whatever a feed's fraction of it.
bool aqueous_fluid_loaded();
bool aqueous_fluid_loaded(const LoadedFluid& fluid);

// Aqueous trial phase of the reference phase z (NC entries): its aqueous
// components (water, methanol, glycols, salts of the loaded fluid)
// normalised, every other present component at kAqueousTrialTrace of its
// share. False (W all zero) when z holds no aqueous component.
bool aqueous_trial(int NC, std::span<const double> z, std::span<double> W);
bool aqueous_trial(const LoadedFluid& fluid, int NC, std::span<const double> z,
                   std::span<double> W);

// Stability analysis and split (called by TPFLASH2 with z normalised).
// lnK is work and output; ZF receives the feed's compressibility factor;
// two_phase is 1 when two phases result. diagnostics writes one line per
// acceleration cycle on standard output.
void TPFLSTAB(int& option, int NC, double T, double P, std::span<double> lnK,
              std::span<const double> z, std::span<double> x, std::span<double> y, double& beta,
              double& ZF, double& ZL, double& ZV, int& two_phase, bool diagnostics);
void TPFLSTAB(const FlashContext& ctx, int& option, int NC, double T, double P,
              std::span<double> lnK, std::span<const double> z, std::span<double> x,
              std::span<double> y, double& beta, double& ZF, double& ZL, double& ZV,
              int& two_phase, bool diagnostics);

// One successive-substitution pass at the K-values lnK: Rachford-Rice split,
// new K-values from the phase fugacities (or, for a one-phase split, from
// the feed and the incipient phase, repeated until that phase is stable or
// the split becomes two-phase), their changes dlnK, S = sum z_i dlnK_i^2,
// D = max |dlnK_i|, the tangent-plane distances of the normalised phases
// against the feed and dG = (1 - beta) tpd_x + beta tpd_y (0 for one phase).
// Returns false when the one-phase repetition stopped at the iteration limit.
// d_feed, when given, holds ln z_i + ln phi_i(z) of the feed (formed once
// per flash); otherwise the pass forms it from lnphi_z.
bool SSITER(int NC, double T, double P, std::span<double> x, std::span<double> y,
            std::span<const double> z, std::span<const double> lnK, std::span<double> lnK_new,
            double& beta, std::span<double> dlnK, double& S, double& D,
            std::span<const double> lnphi_z, double& tpd_x, double& tpd_y, double& dG,
            double& ZL, double& ZV, std::span<const double> d_feed = {});
bool SSITER(const FlashContext& ctx, int NC, double T, double P, std::span<double> x,
            std::span<double> y, std::span<const double> z, std::span<const double> lnK,
            std::span<double> lnK_new, double& beta, std::span<double> dlnK, double& S, double& D,
            std::span<const double> lnphi_z, double& tpd_x, double& tpd_y, double& dG,
            double& ZL, double& ZV, std::span<const double> d_feed = {});

// Rachford-Rice split of z for fixed K-values (Newton on the vapour fraction
// with the bounds of Whitson and Michelsen 1989, tolerance TOL/10, at most
// MAXIT moves). The iteration starts from beta as given when it lies inside
// the bounds (any other value, NaN included, starts it at a bound); beta
// is the result on return. One phase: beta 0 or 1 with the
// incipient phase unnormalised in y or x. Returns false when the Newton
// iteration stopped at the iteration limit.
bool RACHRICE(int NC, std::span<double> x, std::span<double> y, std::span<const double> z,
              std::span<const double> lnK, double& beta);
bool RACHRICE(const FlashContext& ctx, int NC, std::span<double> x, std::span<double> y,
              std::span<const double> z, std::span<const double> lnK, double& beta);

// Outcome of an LDL^T factorisation.
enum class LdlStatus : int {
    kPositiveDefinite = 0,  // every pivot positive
    kIndefinite = 1,        // a pivot is negative; the factors and the solution are complete
    kSingular = 2,          // a pivot is zero or not finite: factorising stopped, b unchanged
};

// Symmetric elimination without pivoting, A = L D L^T in place (diagonal:
// pivots; below: L D; above: L^T). mode 1 factorises, 2 solves A x = b with
// existing factors (b overwritten by x), any other value does both. Only
// non-zero finite pivots are divided by. Throws std::out_of_range when A or
// b is too short and std::invalid_argument for N < 1 or ld < N.
LdlStatus LDLFACT(int ld, int N, std::span<double> A, std::span<double> b, int mode);

// Newton correction of a previous two-phase split x, y (beta is output):
// status 0 converged; 1 Hessian not positive definite; 2 a phase amount left
// the positive range; 3 not converged in four corrections; 5 the K-values of
// x and y give one phase, or x or y is not a usable composition.
void NEWTPREV(int NC, std::span<double> x, std::span<double> y, std::span<const double> z,
              double& beta, double T, double P, double TOL, int& status);
void NEWTPREV(const FlashContext& ctx, int NC, std::span<double> x, std::span<double> y,
              std::span<const double> z, double& beta, double T, double P, double TOL,
              int& status);

// Tangent-plane stability test of the feed z (d_i = ln z_i + ln phi_i(z))
// from the trial mole numbers W (final trial on return): tpd the modified
// tangent-plane distance reached, unstable true when it proves instability.
// Returns false when the second-order stage stopped at its iteration limit.
bool STABTEST(int NC, double T, double P, std::span<double> W, std::span<const double> z,
              std::span<const double> d, double& tpd, bool& unstable, bool diagnostics);
bool STABTEST(const FlashContext& ctx, int NC, double T, double P, std::span<double> W,
              std::span<const double> z, std::span<const double> d, double& tpd, bool& unstable,
              bool diagnostics);
// The same against the tangent plane d of several phases (refs, NC entries
// each): a trial that runs into any of them reaches the trivial solution.
// z (NC entries) gives the components that take part (z_i > 0). With
// sign_only the second-order stage stops, stable, once its steps show that
// tm cannot fall below zero, and a trial whose tm is below
// kStabilityTmUnstable as given is the proof, W left at it (the verdict
// without the stationary point); Z_left, where given, receives W's
// compressibility factor then (root of lower Gibbs energy), and NaN where
// the test leaves W elsewhere.
bool STABTEST(const FlashContext& ctx, int NC, double T, double P, std::span<double> W,
              std::span<const double> z, std::span<const std::span<const double>> refs,
              std::span<const double> d, double& tpd, bool& unstable, bool diagnostics,
              bool sign_only = false, double* Z_left = nullptr);

// One substitution evaluation of the tangent plane at U = ln W: W, the new
// U_i = d_i - ln phi_i(W), dU = new - old, S = sum W_i dU_i^2, D = max |dU_i|
// and tm = 1 - sum W_i (dU_i + 1). Components with z_i = 0 have W_i = 0.
void TMEVAL(int NC, double T, double P, std::span<const double> z, std::span<const double> U,
            std::span<double> W, std::span<double> U_new, std::span<double> dU,
            std::span<const double> d, double& S, double& D, double& tm);
void TMEVAL(const FlashContext& ctx, int NC, double T, double P, std::span<const double> z,
            std::span<const double> U, std::span<double> W, std::span<double> U_new,
            std::span<double> dU, std::span<const double> d, double& S, double& D, double& tm);

// Trust-region increment u of the quadratic model with Hessian H and
// right-hand side r: (H + mu I) u = r with the shift mu >= 0 chosen so that
// |u| is within the relative tolerance sigma of the radius, or mu = 0 when
// the Newton step is shorter (More and Sorensen 1983). work is an N x N
// matrix with the same leading dimension, w1 and w2 work vectors. Returns
// false when the shift iteration stopped after 20 updates.
bool NEWTSAFE(int N, int ld, std::span<const double> H, std::span<double> work,
              std::span<const double> r, double radius, double sigma, double& mu,
              std::span<double> u, std::span<double> w1, std::span<double> w2, double& unorm);

// Result of GIBBSMIN beyond its status word.
struct GibbsMinResult {
    bool converged = false;  // largest ln-fugacity difference below TOL
    int iterations = 0;      // Newton iterations taken
    int limits_reached = 0;  // loops that stopped at an iteration bound
    double dG = 0.0;         // G of the last accepted split minus g_F
};

// Minimises the Gibbs energy of the split l + v = z over the vapour amounts
// v (Newton with trust region, Michelsen 1982), at most MAXIT iterations,
// until the largest ln-fugacity difference is below TOL. l and v are the
// phase mole numbers per mole of feed (both positive where z_i > 0); ZL and
// ZV receive the compressibility factors of the last accepted split; gF is
// the reduced Gibbs energy of the feed. status is always 0.
GibbsMinResult GIBBSMIN(int NC, int& status, double T, double P, std::span<double> l,
                        std::span<double> v, std::span<const double> z, double& ZL, double& ZV,
                        double gF, bool diagnostics);
GibbsMinResult GIBBSMIN(const FlashContext& ctx, int NC, int& status, double T, double P,
                        std::span<double> l, std::span<double> v, std::span<const double> z,
                        double& ZL, double& ZV, double gF, bool diagnostics);

} // namespace orv::pvt
