// The whole methanol plant of the Meoh model (streams 1 to 25): natural gas
// with process steam, part of the purge gas and a side stream of synthesis
// gas goes through the pre-reformer and the primary reformer; steam is added
// and the gas reformed with oxygen in the secondary reformer; process water
// is condensed out, and the compressed synthesis gas is the make-up of the
// synthesis loop (streams 10 to 21, as in the synthesis loop). The rest of
// the purge and the low-pressure separator gas make up the fuel gas. The
// plant is closed by the bounded Broyden solver over eight tear variables at
// the reactor inlet (stream 12): temperature (K), the flows of CO, CO2, H2,
// H2O, MeOH, CH4 and the total flow (argon the rest).
//
// Standard volume rates (thousand Sm3/h) are converted at 1 atm and
// 288.15 K; the oxygen at 273.15 K.
//
// The side stream (slot 30 > 0) is synthesis gas: it leaves the mixer
// outlet (stream 11) with the composition of stream 9 and returns to the
// natural-gas mixer with that composition in the next reformer pass, so the
// plant's element balance closes. Three reformer passes are made per pass
// of the plant when it flows, one when it does not.
//
// Error codes: 11 more solver calls than slot 3 allows; 13, 15, 19 the
// solver's flags 3, 5, 9; 20 - s the tubular reactor's integrator state s
// (948, kReactorChoked, where its pressure drop took its whole inlet
// pressure); the reformers' and the equilibrium reactor's codes; 401 the mixer and 501
// the exchanger; the flashes' positive statuses; 943 (kPurgeShortfall) where
// the converged loop's purge is below the set recycle's share of the
// separator gas and the purge returned to the reformer. The profile, the stream
// table and the results of the result pass are written by the result pass
// only; model_results 1, 61 and 11 may be updated before a failure.
#pragma once

#include "methanol/state.hpp"

#include <span>

namespace orv::methanol {

// input_param (200), gas_comp (12: the seven components, then C2H6 to
// C6H14), activity_pos, activity_val, grid_pos, tear_start (9), tear_bounds
// (16), reactor_bounds (4 x 14, column by column; row r the r-th reactor's
// 14 bounds), reactor_profile (121 x 12), model_streams (25 x 11),
// model_results (100), error_flag.
void METANOLANLEGG(std::span<const double> input_param, std::span<const double> gas_comp,
                   std::span<const double> activity_pos, std::span<const double> activity_val,
                   std::span<const double> grid_pos, std::span<const double> tear_start,
                   std::span<const double> tear_bounds, std::span<const double> reactor_bounds,
                   std::span<double> reactor_profile, std::span<double> model_streams, std::span<double> model_results,
                   int& error_flag);

// One pass (mode 0: residuals F, computed minus guessed) or the result pass
// (mode -1, lowest bit set), in the argument order of the plant. N_recycle
// the recycle flow (stream 17), N_purge_feed the purge returned to the
// natural-gas mixer (22), both kmol/h; side_comp the side stream's
// composition, replaced by that of stream 9 after each reformer pass.
void FLYTANLEGG(std::span<const double> KFACT, int mode, std::span<const double> X, int tubes, int activity_count,
                std::span<const double> activity_pos, std::span<const double> activity_val, int grid_count,
                std::span<const double> grid_pos, LoopStreams& streams, double T_w, std::span<const double> input_param,
                double N_recycle, double N_purge_feed, std::span<const double> gas_comp, double h_fg,
                std::span<const double> reactor_bounds, std::span<double> side_comp, std::span<double> model_results,
                std::span<double> reactor_profile, std::span<double> model_streams, std::span<double> F,
                int& error_flag);

// Enthalpy flow into the secondary reformer, kJ/h (formation enthalpies
// included, reference 298.15 K): the added steam N5 and the oxygen feed
// N_O2 at T_O, and the primary reformer's outlet (y4, N4) at T4.
double secondary_inlet_enthalpy(double N5, double N_O2, double T_O, std::span<const double> y4, double N4, double T4);

} // namespace orv::methanol
