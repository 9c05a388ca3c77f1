// Pure-component constants of the methanol model (KOMPDATA) and the binary
// interaction tables of its SRK flash (KIJA, KIJB, KIJC).
//
// Seven components, always in this order and numbered from 1: CO, CO2, H2,
// H2O, MeOH, CH4, Ar. KOMPDATA is one block of ten rows of seven values:
// PC (bar), TC (K), OMEGA, the four rows of CPCOEF (7 x 4, column by column,
// highest power of T first: J/(mol K^4), J/(mol K^3), J/(mol K^2),
// J/(mol K)), MOLMASS (kg/mol), HFORM and GFORM (ideal gas at 298.15 K,
// kJ/mol). Heat-capacity coefficients after Reid, Prausnitz and Poling
// (1987); critical data and formation properties from the same tables.
#pragma once

#include "methanol/conventions.hpp"

#include <array>
#include <span>

namespace orv::methanol {

constexpr int kComponents = 7;
constexpr int kCpCoefficients = 4;

// Component numbers (from 1).
enum ComponentIndex : int { kCO = 1, kCO2 = 2, kH2 = 3, kH2O = 4, kMeOH = 5, kCH4 = 6, kAr = 7 };

// The whole table, 70 values, row after row.
std::span<const double, 70> KOMPDATA();

std::span<const double, kComponents> PC();       // bar
std::span<const double, kComponents> TC();       // K
std::span<const double, kComponents> OMEGA();    // acentric factor
std::span<const double, kComponents> MOLMASS();  // kg/mol
std::span<const double, kComponents> HFORM();    // kJ/mol
std::span<const double, kComponents> GFORM();    // kJ/mol

// The heat-capacity block, 28 values: coefficient k of component i at
// (i - 1) + 7 (k - 1); CPCOEF(i, k) multiplies T^(4 - k).
std::span<const double, kComponents * kCpCoefficients> CPCOEF_block();
ColumnMajor<const double> CPCOEF();

// Heat capacity of component i of a coefficient matrix NC x NCOEF (row i,
// highest power of T first) at T_K by Horner's rule:
// c_1 T^(n-1) + ... + c_n; and its antiderivative with zero constant,
// c_1 T^n / n + ... + c_n T.
double cp_polynomial(const ColumnMajor<const double>& coef, int i, double T_K);
double h_polynomial(const ColumnMajor<const double>& coef, int i, double T_K);

// Ideal-gas heat capacity of component i (1..7) at T_K, J/(mol K), and its
// enthalpy form, J/mol: ((D/4 T + C/3) T + B/2) T + A) T.
double cp_ideal(int i, double T_K);
double h_ideal(int i, double T_K);

// Binary interaction coefficients of the flash, k_ij(T) = A + B/T + C/T^2:
// 7 x 7 tables, column by column (symmetric). KIJB and KIJC are zero.
std::span<const double, kComponents * kComponents> KIJA();
std::span<const double, kComponents * kComponents> KIJB();
std::span<const double, kComponents * kComponents> KIJC();

} // namespace orv::methanol
