// Gas-property and heat-transfer correlations of the methanol model: heats
// of the synthesis reactions, viscosity, conductivity and heat capacity of the
// synthesis gas, heat transfer in the packed catalyst tube and through the
// tube wall to boiling water, saturated-steam data and the steam raised by a
// reactor.
//
// SI units unless stated: K, Pa s, W/(m K), W/(m2 K), J/mol, kg/mol, m.
// Component order: CO, CO2, H2, H2O, MeOH, CH4 (the lumped remainder when
// six), Ar. The bed and tube data (void fraction, diameters, mass flux,
// conductivities, coolant-side numbers) are read from the reactor's shared
// data in the methanol state.
#pragma once

#include <span>

namespace orv::methanol {

// Heats released by reactions 1 to 3 at T, J/mol: the values at 498.15 K
// with a linear temperature slope.
void REAKVARM(double T, std::span<double> DH);

// Viscosity of the synthesis gas, Pa s.
double VISC1(double T);

// Thermal conductivity of the synthesis gas, W/(m K).
double TERMKOND1(double T);

// Ideal-gas heat capacities of the six reactor components, J/(mol K).
void CPCOMP(double T, std::span<double> CP);

// Mass heat capacity (J/(kg K)) and mean molar mass (kg/mol) of the
// six-component gas with fractions Y(1..5); component 6 takes the rest.
void CPMWGAS(std::span<const double> Y, double T, std::span<const double> MW, double& CPM, double& M);

// Heat capacities CP(1..NC) and their integrals from 0 K, H(1..NC) (J/mol),
// from the NC x NCOEF coefficient matrix COEF (column by column, highest
// power of T first).
void CPCOMPGEN(std::span<double> CP, std::span<double> H, double T, std::span<const double> COEF, int NCOEF, int NC);

// Mass heat capacity (J/(kg K)), mean molar mass (kg/mol) and mass enthalpy
// (J/kg) of an NC-component gas; Y(1..NC-1) are read, the last component
// takes the rest.
void CPMWGASGEN(double& CPM, double& M, double& HM, std::span<const double> Y, double T, std::span<const double> MW,
                std::span<const double> COEF, int NCOEF, int NC);

// Static radial conductivity of the bed from the gas conductivity, W/(m K)
// (a weighted mean of the series and parallel arrangements of gas and solid).
double HTKS1(double lambda_g);

// Flow contribution to the radial conductivity of the bed, W/(m K).
double HTKD1(double lambda_g, double Re_p, double Pr);

// Overall coefficient from the bed to the coolant through the gas path and
// through the solid path, W/(m2 K), referred to the inner tube surface.
double HTUWG1(double lambda_g, double Re_p, double Pr);
double HTUWS1(double lambda_s);

// Overall wall coefficient from the bed to boiling water, W/(m2 K),
// referred to the inner surface. T_c the coolant and T the gas temperature,
// K; z the position and z_0 the start of the catalyst, m. Solves the wall
// heat balance for the outer wall temperature (nucleate boiling
// h_b = 7.95 |T_w - T_c|^3); when that fails it writes a message on channel
// 10 and returns the coefficient with the outer wall at the coolant
// temperature.
double HEAT_F(double T_c, double T, double d_t, double d_o, double lambda_w, double G, double d_p, double z, double z_0);

// Residual of the wall heat balance at the outer wall temperature T_w:
// conduction through the wall minus boiling on the outer surface, per unit
// length and divided by pi.
void RESID(double T_w, double T_c, double T, double d_t, double d_o, double lambda_w, double alpha_wg, double& F);

// Pressures (bar) between which the boiling water's heat of vaporisation is
// computed: water's triple point (IAPWS-IF97), and 0.001 bar below its
// critical point (220.64 bar), nearer which the heat falls below 6 kJ/kg, to
// 0 there, and region 3 of IAPWS-IF97 no longer gives it to 1 per cent (its
// saturated densities lie within the formulation's own tolerance of each
// other). Each is the value a configuration's statement reads for it (in
// single precision: 0.00611657 as 0.0061165700, 220.639 as 220.6390076),
// so that the limits a refusal names are taken.
inline constexpr double kWaterTriplePressure_bar = static_cast<double>(0.00611657f);
inline constexpr double kBoilingWaterLimit_bar = static_cast<double>(220.639f);

// The least heat of vaporisation (kJ/kg) of a reactor's coolant: the steam a
// reactor raises is its heat over this heat, which falls to 0 at water's
// critical point. Water boiling at up to about 206.6 bar (368.5 C) has it;
// nearer the critical point the steam figure grows without bound.
inline constexpr double kLeastCoolantLatentHeat_kJkg = 500.0;

// Saturation temperature (K) of water at P (bar), triple to critical point,
// by the closed form of region 4 of IAPWS-IF97 (the backward equation
// T_s(p), eq. 31 of the 2007 revision).
double if97_saturation_T(double P_bar);

// Pressure (bar) and specific enthalpy (kJ/kg) of water at density rho
// (kg/m3) and temperature T (K) by the basic equation of region 3 of
// IAPWS-IF97 (its dimensionless Helmholtz free energy, eq. 28 and Table 30
// of the 2007 revision): the states about the critical point, 623.15 K to
// the boundary of region 2.
struct If97Region3State {
    double P_bar = 0.0;
    double h_kJkg = 0.0;
};
If97Region3State if97_region3(double rho_kgm3, double T_K);

// Heat of vaporisation (kJ/kg) of water at P (bar) where its saturation
// temperature T_s (K) lies above 623.15 K (P above 165.29 bar): the
// saturated liquid and vapour of region 3 of IAPWS-IF97 at T_s, each the
// density at which the basic equation gives P. It falls to 0 at the
// critical point. False where the two densities cannot be told apart (or
// their heat of vaporisation is not above 0), above 220.639 bar.
bool if97_region3_heat_of_vaporisation(double P_bar, double T_s, double& h_fg);

// Saturation temperature T (K) and heat of vaporisation H (kJ/kg) of water
// at P (bar). Inside the table of saturated steam (4.62 to 66.4 bar) by
// cubic splines through it, with natural ends; outside it T from IAPWS-IF97,
// and H from the saturated liquid and vapour of the system's own water
// properties (Keenan, Keyes, Hill and Moore) at T up to 623.15 K, above it
// from region 3 of IAPWS-IF97, so that H falls to 0 at the critical point.
// False, with T and H unchanged, where water does not boil or its heat of
// vaporisation cannot be computed: P not between the triple point and
// kBoilingWaterLimit_bar, 0.001 bar below the critical point, or not a
// number.
bool STEAM(double P, double& T, double& H);

// Steam raised by a reactor, ton/h, two ways: S1 from the heat-capacity
// polynomials COEF (7 x NCOEF), S2 from constant heat capacities. Flows in
// kmol/h, formation enthalpies HF in kJ/mol, h_fg in kJ/kg.
void DAMPPROD(double T_in, double F_in, std::span<const double> Y_in, double T_out, double F_out,
              std::span<const double> Y_out, double h_fg, std::span<const double> HF, std::span<const double> COEF,
              int NCOEF, double& S1, double& S2);

} // namespace orv::methanol
