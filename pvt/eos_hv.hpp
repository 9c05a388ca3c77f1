// Evaluators of the cubic equation of state for fluids with water, glycols,
// methanol and salts, behind EOSFUG and PHASEOS:
//
// - FUGHV: SRK with Huron-Vidal mixing (Huron and Vidal 1979). The mixture
//   a/(bRT) comes from an excess Gibbs energy at infinite pressure of the
//   NRTL form (Renon and Prausnitz 1968) with co-volume weighting, so that
//   a/T = b alpha with alpha = sum x_i e_i - (gE/RT)/Lambda, e_i = a_i/(b_i RT)
//   and Lambda = ln((1 + delta1)/(1 + delta2))/(delta1 - delta2) (ln 2 for SRK).
//   Pairs of kind 0 carry their own non-randomness and interaction energy;
//   pairs of kind 1 are the classical Huron-Vidal terms built from b and kij,
//   which on their own reproduce the quadratic rule with the same kij.
// - FUGAQ: the quadratic mixing rule exactly as FUGKIJ, for models 1-3 with
//   water in the fluid; it also marks aqueous-rich phases in the indicator.
//
// Both return the outputs of FUGKIJ (eos_fug.hpp): phase indicator, the
// 12-entry result vector, ln(phi_i) with its temperature, pressure and
// composition derivatives, to the request levels (NT, NX) they are handed.
// Units: T K, P atm, volumes K/atm, H^R/R in K, S^R/R and Cp^R/R dimensionless.
#pragma once

#include "pvt/eos_fug.hpp"
#include "pvt/eos_state.hpp"

#include <span>

namespace orv::pvt {

// A phase whose aqueous components (water, methanol, glycols and salts) make
// up more than this share of its amount is aqueous-rich: with the root
// selector 0 its phase indicator is doubled (4, -4; 2 on the inflection point).
inline constexpr double kAqueousRichShare = 0.5;

// Pair terms of the excess Gibbs energy at one temperature. Matrices are in
// the eos_mat layout with (i, j) meaning component i acting on component j.
struct HvPairTerms {
    EosVector e;    // e_i = a_i/(b_i R T) = s_i^2/b_i
    EosVector de;   // de_i/dT, 1/K
    EosMatrix G;    // weight of i in the column of j: b_i exp(-alpha tau), or b_i
    EosMatrix dG;   // dG/dT
    EosMatrix C;    // tau G (kind 0) or (g_ij - g_jj) b_i (kind 1)
    EosMatrix dC;   // dC/dT
};

// Pair terms at T for the components set up in the EOS state. Recomputes the
// temperature functions s_i, s'_i, s''_i of the state at T (whatever the
// cache holds) and leaves the cache marked as holding T.
// Throws orv::FatalError when the equation of state is not set up or T is
// not positive.
void HVPAIR(double T, HvPairTerms& pairs);

// Excess Gibbs energy of the NRTL form for mole fractions x (NC entries):
// S_G(j) = sum_i x_i G(i, j), theta_j = sum_i x_i C(i, j) / S_G(j),
//   gE/RT = sum_j x_j theta_j,
//   ln gamma_k = theta_k + sum_j x_j (C(k, j) - theta_j G(k, j))/S_G(j).
// Levels: ln gamma when NX != 0; temperature derivatives when NT > 0 (of
// ln gamma only when it is computed); the symmetric matrix
// n dln(gamma_i)/dn_j (eos_mat layout) when NX > 1.
// Spans for outputs not requested may be empty. Throws orv::FatalError when
// some S_G(j) is not a positive finite number (no weight left in a column:
// a zero composition, or exponentials that under- or overflow), and
// std::out_of_range when an array is shorter than the request needs.
void GEXNRTL(int NC, int NX, int NT, std::span<const double> x, const HvPairTerms& pairs,
             double& gE, double& dgE_dT, std::span<double> lngamma,
             std::span<double> dlngamma_dT, std::span<double> dlngamma_dn);

// Huron-Vidal mixing at T for mole fractions x, at the request levels lv
// (NT, NX):
//   alpha = a/(bRT) of the mixture with its first and (NT 2) second
//   temperature derivatives, b = sum x_i b_i, the b partials b_i,
//   the alpha partials d(n alpha)/dn_i = e_i - ln(gamma_i)/Lambda and (NT >= 1)
//   their temperature derivatives, and (NX > 1) the packed composition terms
//   n d(alpha partial_i)/dn_j = -(n dln(gamma_i)/dn_j)/Lambda over the pairs
//   i <= j in row order.
// The second derivative is a forward difference with a step of 0.01 K: the
// pair terms are evaluated at T + 0.01 K first and at T last, so the EOS
// state is left holding the temperature functions at T.
// Spans for outputs not requested may be empty.
void MIXHV(EosLevels lv, double T, std::span<const double> x, double& alpha,
           double& dalpha_dT, double& d2alpha_dT2, double& b, std::span<double> b_partial,
           std::span<double> alpha_partial, std::span<double> packed,
           std::span<double> dalpha_partial_dT);

// Step of the forward difference for d2(alpha)/dT2, K.
inline constexpr double kHvSecondDerivativeStep_K = 0.01;

// Root of the SRK-type cubic Z^3 - Z^2 + (A - B - B^2) Z - AB (delta1 delta2
// = 0) chosen by the selector, as CUBROOT does, converged to 1e-10 in Z and
// with the deflated other root refined by one Chebyshev step. delta1 and
// delta2 enter the Gibbs-energy difference dG = |ln phi(other) - ln phi(Z)|.
void CUBROOTH(int selector, double delta2, double delta1, double A, double B, double& Z,
              double& other, double& dG);

// Root iteration limit of CUBROOTH (Chebyshev steps); converged roots take
// far fewer.
inline constexpr int kCubroothMaxIter = 200;

// Quadratic mixing at the cached temperature functions for mole fractions x,
// walking the interaction pairs of KPACK up to NZLAST. Gives what MIXQUADT
// gives (a/T, b, the partials, and with the level NT >= 1 the temperature
// derivatives, d2(a/T)/dT2 only for NT 2) and, when the level NX is 2, the
// packed pair terms 2 s_i s_j (1 - kij) over the pairs i <= j in row order.
// Spans for outputs not requested may be empty.
void MIXQUADA(EosLevels lv, std::span<const double> x, double& aT, double& daT, double& d2aT,
              double& b, std::span<double> partial, std::span<double> packed,
              std::span<double> dpartial);

// The Huron-Vidal evaluator (model 4). Arguments, checks and outputs as
// FUGKIJ, at the request levels lv; ln(phi) and its
// derivatives are computed only for NX > 0 (EOSFUG and PHASEOS raise an NX
// of 0 to 1). Result entry 11 (a/T) is left untouched. Request code 12
// (pressure from volume, NT -2) is refused with orv::FatalError.
void FUGHV(EosLevels lv, int selector, int& indicator, double T, double& P, double& Z,
           std::span<const double> amounts, std::span<double> lnphi,
           std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
           std::span<double> dlnphi_dn, std::span<double> res);

// The aqueous evaluator (models 1-3 with water): FUGKIJ's outputs, pressure
// from volume included, with the aqueous-rich doubling of the indicator.
void FUGAQ(EosLevels lv, int selector, int& indicator, double T, double& P, double& Z,
           std::span<const double> amounts, std::span<double> lnphi,
           std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
           std::span<double> dlnphi_dn, std::span<double> res);

// The forms on the given equation-of-state data (EOSFUG and PHASEOS use
// these); the forms above read it from pvt::state(). Same outputs and checks.
void hv_pairs(EosState& eos, double T, HvPairTerms& pairs);
void MIXHV(EosState& eos, EosLevels lv, double T, std::span<const double> x, double& alpha,
           double& dalpha_dT, double& d2alpha_dT2, double& b, std::span<double> b_partial,
           std::span<double> alpha_partial, std::span<double> packed,
           std::span<double> dalpha_partial_dT);
void MIXQUADA(const EosState& eos, EosLevels lv, std::span<const double> x, double& aT,
              double& daT, double& d2aT, double& b, std::span<double> partial,
              std::span<double> packed, std::span<double> dpartial);
void FUGHV(EosState& eos, EosLevels lv, int selector, int& indicator, double T, double& P,
           double& Z, std::span<const double> amounts, std::span<double> lnphi,
           std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
           std::span<double> dlnphi_dn, std::span<double> res);
void FUGAQ(EosState& eos, EosLevels lv, int selector, int& indicator, double T, double& P,
           double& Z, std::span<const double> amounts, std::span<double> lnphi,
           std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
           std::span<double> dlnphi_dn, std::span<double> res);

} // namespace orv::pvt
