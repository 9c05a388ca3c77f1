// Evaluation of the cubic equation of state for one phase: root selection
// and phase indicator, ln(phi_i) with exact temperature, pressure and
// composition derivatives, and the residual properties, for the parameters
// that EOSPARM left in pvt::state().eos.
//
// Mixing rule: quadratic in s_i = sqrt(a_i(T)/T) with interaction
// parameters, a/T = sum_i sum_j x_i x_j s_i s_j (1 - kij), b = sum x_i b_i
// (van der Waals one-fluid rule). Units: T K, P atm, volumes K/atm,
// residual enthalpy H^R/R in K, S^R/R and Cp^R/R dimensionless.
#pragma once

#include "pvt/eos_state.hpp"

#include <array>
#include <span>

namespace orv::pvt {

// Root selector: the smallest root, the largest root, or the root of lower
// Gibbs energy. Any positive selector acts as liquid, any negative as vapour.
enum RootSelector : int { kRootLiquid = 1, kRootVapour = -1, kRootGibbs = 0 };

// Positions (counted from 0) in the 12-entry EOS result vector.
enum EosResult : int {
    kResOtherRoot = 0,   // the other root that was compared, 0 when none
    kResGibbsDiff = 1,   // |ln phi(other) - ln phi(chosen)| of the mixture, 0 when none
    kResHres = 2,        // H^R/R, K                          (NT >= 1)
    kResSres = 3,        // S^R/R at the same T and P         (NT >= 1)
    kResCpres = 4,       // Cp^R/R (NT = 2); v/b from FUGNOK with NT = 0
    kResInvPMinusDvdT = 5,  // 1/P - (dv/dT)_P               (NT = 2)
    kResVMinusTDvdT = 6,    // v - T (dv/dT)_P               (NT = 2)
    kResDPdvOverT = 7,   // (dP/dv)_T / T
    kResDPdT = 8,        // (dP/dT)_v                         (NT >= 1)
    kResDvdT = 9,        // (dv/dT)_P                         (NT = 2)
    kResAoverT = 10,     // mixture a/T (kij evaluator only)
    kResB = 11,          // mixture b
    kEosResultSize = 12
};

using EosResultVector = std::array<double, kEosResultSize>;

// Request levels of an EOSFUG request code 0..12: NT (0 none, 1 first and
// 2 also second temperature derivatives, -2 pressure from volume) and NX
// (-1 no ln(phi), 0 ln(phi) with T and P derivatives when NT >= 1,
// 2 also the composition derivatives).
struct EosLevels {
    int NT;
    int NX;
};
// Throws orv::FatalError for a code outside 0..12.
EosLevels eosfug_levels(int code);

// Evaluates the equation of state for a phase with the given amounts (any
// positive scale; they are divided by their sum).
//   code      request code 0..12 (see eosfug_levels)
//   selector  root selector
//   indicator out: 1 root on the requested side (or on the inflection
//             point), -1 no root on that side; selector 0: 2 liquid-like,
//             -2 vapour-like
//   T         K
//   P         atm; output for code 12
//   Z         compressibility factor out; for code 12 the input V/(RT) in 1/atm
//   lnphi, dlnphi_dT, dlnphi_dP  per component (NC entries), filled as the
//             levels ask; spans for outputs not requested may be empty
//   dlnphi_dn n dln(phi_i)/dn_j, 46 x 46 by columns (eos_mat), NX = 2 only
//   res       the 12-entry result vector
// Routing: the Huron-Vidal model uses FUGHV (an NX of 0 raised to 1; code 12
// refused), fluids with water FUGAQ (eos_hv.hpp); otherwise NOKIJ 0 uses
// FUGKIJ, any other NOKIJ FUGNOK.
// Throws orv::FatalError when the equation of state is not set up, the
// amounts do not have a positive sum, or T or P is not positive, and
// std::out_of_range when an array is shorter than the request needs.
void EOSFUG(int code, int selector, int& indicator, double T, double& P, double& Z,
            std::span<const double> amounts, std::span<double> lnphi,
            std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
            std::span<double> dlnphi_dn, std::span<double> res);

// The phase-property entry: codes 0..6 give (NX, NT) = (-1, 0), (1, 0),
// (0, 1), (2, 0), (2, 1), (-1, 2), (1, 2). Routing: the Huron-Vidal model
// uses FUGHV (an NX of 0 raised to 1); NOKIJ 1 uses FUGNOK, anything else
// FUGKIJ (never the aqueous variant, so the indicator of a water-rich phase
// is not doubled). The compressibility factor is not returned.
void PHASEOS(int code, int selector, std::span<const double> amounts, double P, double T,
             int& indicator, std::span<double> lnphi, std::span<double> dlnphi_dT,
             std::span<double> dlnphi_dP, std::span<double> dlnphi_dn, std::span<double> res);

// EOSFUG on the given equation-of-state data (the flashes hand theirs over).
void eos_fug(EosState& eos, int code, int selector, int& indicator, double T, double& P,
             double& Z, std::span<const double> amounts, std::span<double> lnphi,
             std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
             std::span<double> dlnphi_dn, std::span<double> res);

// Evaluators behind EOSFUG and PHASEOS at the request levels lv, on the EOS
// data of pvt::state(). Same arguments and checks as EOSFUG.
void FUGKIJ(EosLevels lv, int selector, int& indicator, double T, double& P, double& Z,
            std::span<const double> amounts, std::span<double> lnphi,
            std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
            std::span<double> dlnphi_dn, std::span<double> res);
void FUGNOK(EosLevels lv, int selector, int& indicator, double T, double& P, double& Z,
            std::span<const double> amounts, std::span<double> lnphi,
            std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
            std::span<double> dlnphi_dn, std::span<double> res);

// Root of Z^3 - (1 - kB) Z^2 + (A - B(1 + k + B + 2kB)) Z - (AB - kB^2 - kB^3)
// for the current cubic (k, delta1, delta2 of the EOS state), chosen by the
// selector. other: the other root compared (0 when none); dG: |ln phi(other)
// - ln phi(Z)| of the mixture when selector is 0 and two roots exist, else 0.
void CUBROOT(int selector, double A, double B, double& Z, double& other, double& dG);

// Root iteration limit of CUBROOT (Chebyshev steps); converged roots take
// far fewer.
inline constexpr int kCubrootMaxIter = 200;

// Refreshes the temperature cache s_i, ds_i/dT, d2s_i/dT2 when T differs from
// the cached temperature.
void EOSATEMP(double T);
// The same on the given equation-of-state data.
void eos_temperature(EosState& eos, double T);
// CUBROOT for the cubic of the given equation-of-state data.
void cubic_root(const EosState& eos, int selector, double A, double B, double& Z, double& other,
                double& dG);

// The evaluators on the given equation-of-state data (EOSFUG and PHASEOS
// use these); the forms above read it from pvt::state().
void FUGKIJ(EosState& eos, EosLevels lv, int selector, int& indicator, double T, double& P,
            double& Z, std::span<const double> amounts, std::span<double> lnphi,
            std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
            std::span<double> dlnphi_dn, std::span<double> res);
void FUGNOK(EosState& eos, EosLevels lv, int selector, int& indicator, double T, double& P,
            double& Z, std::span<const double> amounts, std::span<double> lnphi,
            std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
            std::span<double> dlnphi_dn, std::span<double> res);

// Quadratic mixing rule for mole fractions x (NC entries) with the cached
// temperature functions: a/T, b and partial_i = 2 sum_j x_j s_i s_j (1 - kij).
void MIXQUAD(std::span<const double> x, double& aT, double& b, std::span<double> partial);
// The same with d(a/T)/dT, d2(a/T)/dT2 (only when the level NT is 2) and
// dpartial_i/dT.
void MIXQUADT(int NT, std::span<const double> x, double& aT, double& daT, double& d2aT,
              double& b, std::span<double> partial, std::span<double> dpartial);

// ln(phi) of two phases with the given amounts, each at the root of lower
// Gibbs energy, with their compressibility factors, on the given EOS data:
// the values of eos_fug(eos, 1, kRootGibbs, ...) on each, computed side by
// side where the quadratic rule applies (the Huron-Vidal and aqueous
// evaluators take one phase after the other). Same checks and errors as
// those two requests.
void eos_lnphi_pair(EosState& eos, double T, double P, std::span<const double> n1,
                    std::span<const double> n2, std::span<double> lnphi1,
                    std::span<double> lnphi2, double& Z1, double& Z2);
// The same, with whether each phase stands on a vapour-like root (the sign
// of its phase indicator in EOSFUG: the root above the cubic's inflection).
void eos_lnphi_pair(EosState& eos, double T, double P, std::span<const double> n1,
                    std::span<const double> n2, std::span<double> lnphi1,
                    std::span<double> lnphi2, double& Z1, double& Z2, bool (&vapour_like)[2]);

} // namespace orv::pvt
