// Unit operations of the methanol flowsheets on gas streams of the seven
// model components (CO, CO2, H2, H2O, MeOH, CH4, Ar): mixers, compressor,
// counter-current gas-gas exchanger, separator flash and the tubular reactor
// on its own. Flows in kmol/h, temperatures in K, pressures in bar. Gas
// properties per mole from CPMWGASGEN (heat capacity and enthalpy times the
// mean molar mass).
#pragma once

#include <span>

namespace orv::methanol {

// Natural gas (12 fractions: the seven components, then C2H6 to C6H14) mixed
// with two gas streams and process steam (ton/h); the paraffins are reformed
// completely, CnH2n+2 + n H2O -> n CO + (2n + 1) H2. No energy balance.
void NATURGASS_MIX(std::span<const double> y_ng, double F_ng, std::span<const double> y1, double F1,
                   std::span<const double> y2, double F2, double steam_tph, std::span<double> y_out, double& F_out);

// Two streams mixed by composition only.
void GASSMIX(int NC, std::span<const double> y1, double F1, std::span<const double> y2, double F2,
             std::span<double> y_out, double& F_out);

// Adiabatic mixer: outlet temperature from the enthalpy balance by damped
// Newton iteration (10 iterations, 1e-8 J/mol); IERR 401 without convergence.
void MIXER2(int& IERR, double& F, std::span<double> y, double& T, double F1, std::span<const double> y1, double T1,
            double F2, std::span<const double> y2, double T2, std::span<const double> CPCOEF,
            std::span<const double> MOLMASS, int NCOEF, int NC);

// Outlet temperature of a polytropic compression with efficiency eta.
void KOMPRESSOR(double& T_out, double T_in, double P_out, double P_in, std::span<const double> y,
                std::span<const double> CPCOEF, std::span<const double> MOLMASS, int NCOEF, int NC, double eta);

// Counter-current gas-gas exchanger with UA (W/K) by the effectiveness-NTU
// relation; either side may be the hot one. IERR 501 without convergence in
// 100 passes. A side without flow leaves at the other side's inlet
// temperature and the other side leaves unchanged.
void VVEKSLER2(int& IERR, double& T1_out, double& T2_out, double T1_in, double T2_in, double F1, double F2,
               std::span<const double> y1, std::span<const double> y2, double UA, std::span<const double> CPCOEF,
               std::span<const double> MOLMASS, int NCOEF, int NC);

// Separator: the SRK flash of the feed at T and P. A negative error word of
// the flash leaves every output unchanged; a positive one is kept with the
// outputs written, except for a feed that stays all vapour (its outlets
// are the feed and no liquid, whatever the dew-point search met).
void FLASH(std::span<const double> KFACT, std::span<double> x, double& L, std::span<double> y, double& V, double T,
           double P, std::span<const double> z, double F, std::span<const double> PC, std::span<const double> TC,
           std::span<const double> OMEGA, std::span<const double> KIJA, std::span<const double> KIJB,
           std::span<const double> KIJC, int IH2, int ISRK, int NC, int& IERR);

// The tubular reactor on its own, from input_param (feed slot 21 in
// thousand Sm3/h, inlet temperature 22, tubes 42, activity and grid counts 5
// and 6, interpolation switch 7, reactor parameters 43 to 58, pressure 60,
// boiling-water pressure 61): fills reactor_profile (121 x 12: position,
// pressure, temperature, five fractions, activity, wall and axis
// temperatures, heat to the coolant), rows 12 and 13 of model_streams
// (25 x 11), model_results 61 (boiling-water temperature, deg C) and 62
// (steam, ton/h). An integrator failure sets error_flag to 21..26, or to 948
// (kReactorChoked) where the tubes' pressure drop took the whole inlet
// pressure, and writes nothing.
void METANOLREAKTOR(std::span<const double> input_param, std::span<const double> gas_comp,
                    std::span<const double> activity_pos, std::span<const double> activity_val,
                    std::span<const double> grid_pos, std::span<double> reactor_profile,
                    std::span<double> model_streams, std::span<double> model_results, int& error_flag);

} // namespace orv::methanol
