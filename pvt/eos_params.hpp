// Set-up of the cubic equation of state for the loaded fluid: the constants
// of the generic two-parameter cubic, the per-component parameters a and b
// with the Soave temperature function, the interaction parameters kij,
// volume shifts, critical volumes and ideal-gas heat-capacity coefficients,
// all kept in pvt::state().eos.
//
// The cubic, for every model:
//   P = T/(v - b) - a(T)/((v + delta1 b)(v + delta2 b)),
//   delta1 + delta2 = 1 + k, delta1 delta2 = -k,
// with k = 0 for SRK (Soave 1972) and k = 1 for Peng-Robinson (1976).
// The gas constant is factored out of a and b: b = Omega_b Tc/Pc and
// a_c = Omega_a Tc^2/Pc, so volumes are in K/atm (cm3/mol / 82.05).
// Units: T K, P atm, amounts mol.
#pragma once

#include "pvt/eos_state.hpp"

#include <span>

namespace orv::pvt {

// Models of the equation of state.
enum EosModel : int {
    kEosSrk = 1,            // Soave-Redlich-Kwong
    kEosPengRobinson = 2,   // Peng-Robinson
    kEosSrkWater = 3,       // SRK kept under its own number when water is loaded
    kEosSrkHuronVidal = 4   // SRK with Huron-Vidal mixing
};

// Gas constant in cm3 atm/(mol K) as the package uses it for volumes.
inline constexpr double kVolumeGasConstant = 82.05;

// Constants of the generic cubic with index k: delta1, delta2 and Omega_a,
// Omega_b from the condition of a triple root at the critical point.
void EOSCONST(double k, double& delta2, double& delta1, double& sqrt_omega_a, double& omega_b);

// The same for the current model (k = model - 1, k = 0 for models 3 and 4),
// also storing k, delta1 and delta2 in the EOS state.
void EOSMCONS(double& sqrt_omega_a, double& omega_b);

// Full set-up for the first NC components of the loaded fluid, whose codes
// are given. factor_flag 1 applies the multipliers a_mult (on a) and b_mult
// (on b). model: 1 SRK, 2 Peng-Robinson, 3 SRK with water (stored as 1 when
// the fluid has no water), 4 SRK with Huron-Vidal mixing. NOKIJ 0 takes kij
// from the interaction table and the methanol-heavy correlation, any other
// value sets them to zero, and -1 returns after storing the counts without
// setting any parameter.
// ier: 0 success; 1 when a code is not in the database, the model is not
// one of 1..4, or a component's data would give undefined parameters (Tc or Pc not positive;
// for a C7+ component Tb not below Tc, molar mass, density or acentric
// factor unusable; multipliers not positive). The message is in the
// package's message file and the EOS state is left not set up (NC 0).
void EOSPARM(int factor_flag, std::span<const double> a_mult, std::span<const double> b_mult,
             int& model, int NOKIJ, int NC, std::span<const int> codes, int& ier);

// Volume shifts of the components set up in the EOS state, by database
// index: the tabulated values for the inhibitors, salts and water, the
// Peneloux rule for N2 to C6 and, for C7+ components, the shift that makes
// the liquid volume of the current cubic at 288.15 K and 1 atm equal M/rho.
// The multipliers are used when the factor flag is 1.
void VOLSHIFT(std::span<const double> a_mult, std::span<const double> b_mult,
              std::span<const int> db_index);

// Interaction parameter of the table for a pair of database indices (row:
// the component first in component order). 0 for rows 11 and above.
double KTAB(int row_index, int column_index);

// Ideal-gas heat-capacity coefficients Cp/R of the NC components with the
// given database indices: the tabulated polynomials for the defined
// components, Kesler and Lee (1976) for the C7+ components.
void IGCPCOEF(std::span<const int> db_index, int NC);

// Hydrate reference constants (set, read by no calculation).
void HYDCONST(std::span<const int> db_index, int NC);

// Mixture ideal-gas coefficients: C_n = sum x_i c_n(i), i = 1..NC.
void IGCPMIX(int NC, std::span<const double> x);

// Ideal-gas enthalpy H/R (K), entropy S/R and heat capacity Cp/R of the
// mixture last given to IGCPMIX, relative to 273.15 K. Throws
// orv::FatalError for a temperature that is not positive.
void IGHSCP(double T, double& H, double& S, double& Cp);

// IGCPMIX and IGHSCP on the given equation-of-state data.
void ig_cp_mix(EosState& eos, int NC, std::span<const double> x);
void ig_hs_cp(const EosState& eos, double T, double& H, double& S, double& Cp);

// Molar volume in cm3/mol from P (atm), T (K) and Z: V = 82.05 Z T/P.
inline void ZTOVOL(double P, double T, double Z, double& V) { V = kVolumeGasConstant * Z * T / P; }

} // namespace orv::pvt
