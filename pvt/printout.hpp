// The package's flash and property print-outs: the header and component
// tables of a flash, one property block per phase and the interfacial
// tension lines. Everything is written to the package's print channel
// (FlashControl::print_channel, set by OPENOUT); with print channel 0 the
// routines write nothing. Values go out in the units selected in the state's
// unit tables (INITIA selects bar, degrees C, kJ/mol, J/(mol K), g/cm3 and
// g/mol).
//
// Printing reads the package state (print channel, flash kind, unit tables,
// component names) and changes nothing in it.
#pragma once

#include "pvt/phase_props.hpp"
#include "pvt/state.hpp"

#include <array>
#include <span>
#include <string>

namespace orv::pvt {

// Quantities with a unit selection of their own.
enum class PrintQuantity {
    pressure,       // internal atm
    temperature,    // internal K
    enthalpy,       // internal H/R, K
    entropy,        // internal S/R
    heat_capacity,  // internal Cp/R
    density,        // internal g/cm3
    molar_mass      // internal g/mol
};

// Selects row `index` of the quantity's unit table:
//   pressure     0 atm, 1 bar, 2 mmHg, 3 psia, 4 kPa, 5 Pa
//   temperature  0 K, 1 degrees C, 2 degrees F, 3 degrees R
//   the others   0 only (kJ/mol, J/(mol K), J/(mol K), g/cm3, g/mol)
// An index outside the quantity's rows keeps the previous selection and
// returns false.
bool select_print_unit(UnitTables& units, PrintQuantity quantity, int index);

// The selection a load makes: bar, degrees C and row 0 of the others.
void select_default_print_units(UnitTables& units);

// Eight-character phase names of the phase letters of the NPH positions
// ("L" LIQUID, "V" VAPOR, "W" WATER); a letter without a name, and every
// position beyond NPH, gets eight blanks.
void PHNAMES(const std::array<char, 3>& letter, std::array<std::string, 3>& name, int NPH);

// The header line of a flash of the given mode and the empty line after it,
// with the wording of the current flash kind. SPEC is the reduced
// specification FLASHSEL received (H/R or S/R in modes 2 and 3, the vapour
// fraction in mode 4); P in atm, T in K.
void print_flash_header(int MODE, double P, double SPEC, double T);

// The component table of a flash: feed fractions z and the compositions
// x1..x3 of the NPH phase positions, headed by the names of their letters,
// each column closed by its sum. Writes only when IER is 0 and the detail
// level is above 1.
void PRTFLASH(int NC, std::span<const double> z, std::span<const double> x1,
              std::span<const double> x2, std::span<const double> x3,
              const std::array<char, 3>& letter, int NPH, int detail, int IER);

// The property block of one phase at P (atm) and T (K): its title by letter,
// one line per requested property (values as PROPCALC gives them, caloric
// values reduced) and always the molar mass.
void PRTPHASE(double P, double T, char letter, const PhaseProperties& p,
              const PhaseRequest& request);

// The interfacial-tension lines of the phase pairs among the NPH positions:
// tension[0] liquid/vapour, [1] liquid/water, [2] vapour/water (mN/m).
// Writes only when the tension was requested (ift_request 1), IER is 0 and
// NPH is 2 or 3.
void PRTIFT(const std::array<char, 3>& letter, const std::array<double, 3>& tension, int NPH,
            int ift_request, int IER);

} // namespace orv::pvt
