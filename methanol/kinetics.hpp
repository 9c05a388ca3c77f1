// Methanol-synthesis kinetics of the tubular reactor, in the Langmuir-
// Hinshelwood form of Vanden Bussche and Froment (1996) over a Cu/ZnO/Al2O3
// catalyst.
//
// Components: 1 CO, 2 CO2, 3 H2, 4 H2O, 5 MeOH, 6 the inert remainder.
// Reactions, positive in the direction written:
//   1  CO + 2 H2 -> CH3OH        (no rate of its own: R(1) = 0)
//   2  CO + H2O  -> CO2 + H2
//   3  CO2 + 3 H2 -> CH3OH + H2O
#pragma once

#include <span>

namespace orv::methanol {

// Reference temperature of the rate constants, K (single-precision 501.57).
constexpr double kRateReferenceT = double(501.57f);

// The temperatures (deg C) the rate expressions are meant for: a reactor
// whose gas leaves them runs on extrapolated rates.
constexpr double kKineticsLowest_C = 200.0;
constexpr double kKineticsHighest_C = 275.0;

// Temperature-dependent constants of the rate expressions at T (K).
struct RateConstants {
    double K2;  // equilibrium constant of reaction 2 (CO2 + H2 -> CO + H2O direction), -
    double K3;  // equilibrium constant of reaction 3, bar^-2
    double a;   // coefficient of sqrt(p_H2) in the adsorption term, bar^-1/2
    double b;   // coefficient of p_H2O, bar^-1
    double cw;  // coefficient of p_H2O/p_H2
    double k3;  // rate constant of reaction 3, mol/(kg s bar^2)
    double k2;  // rate constant of reaction 2, mol/(kg s bar)
};
RateConstants rate_constants(double T_K);

// Reaction rates R(1..3) per unit mass of catalyst, mol/(kg s), from
// Y(1..5) the mole fractions of CO, CO2, H2, H2O and MeOH, Y(6) the molar
// concentration of the gas (mol/m3) and T (K). Negative inputs count as 0.
// The rates are evaluated multiplied through by p_H2, with the adsorption
// term E = p_H2 + c_w p_H2O + a p_H2^1.5 + b p_H2O p_H2:
//   R(2) = -k2 (p_CO2 p_H2 - K2 p_H2O p_CO) / E
//   R(3) = k3 (p_CO2 p_H2^4 - p_MeOH p_H2O p_H2 / K3) / E^3
// which equals the usual form wherever that is defined and is its continuous
// limit at p_H2 = 0 or p_CO2 = 0; both rates are 0 when E = 0.
void RATE(std::span<const double> Y, double T, std::span<double> R);

// Net production rates G(1..5) of CO, CO2, H2, H2O and MeOH from the three
// reaction rates, and G(6) the net change of the total number of moles.
void CRATE(std::span<const double> R, std::span<double> G);

} // namespace orv::methanol
