// The synthesis loop of the Meoh model (streams 10 to 21): make-up gas mixed
// with a set flow of compressed recycle gas, heated in the feed/effluent
// exchanger, converted in the tubular reactor (or the equilibrium reactor),
// separated in the high-pressure flash; the rest of the gas is purge, and the
// result pass lets the liquid down in the low-pressure flash. The recycle is
// closed by the bounded Broyden solver over seven tear variables (reactor
// inlet temperature and the flows of CO, CO2, H2, H2O, MeOH, CH4; the total
// fixed at tear_start(1), argon the rest).
//
// Error codes: 11 more solver calls than slot 3 allows; 13, 15, 19 the
// solver's flags 3, 5, 9; 20 - s the tubular reactor's integrator state s
// (948, kReactorChoked, where its pressure drop took its whole inlet
// pressure); the equilibrium reactor's and the flashes' positive codes; 943
// (kPurgeShortfall) where the set recycle is more than the converged
// separator gas. The profile,
// the stream rows and the results are written by the result pass only.
#pragma once

#include "methanol/state.hpp"

#include <span>

namespace orv::methanol {

// input_param (200), gas_comp (7), activity_pos, activity_val, grid_pos,
// tear_start (9), tear_bounds (16), reactor_bounds (4 x 14, column by
// column), reactor_profile (121 x 12), model_streams (25 x 11),
// model_results (100), error_flag.
void METANOLLOOP(std::span<const double> input_param, std::span<const double> gas_comp,
                 std::span<const double> activity_pos, std::span<const double> activity_val,
                 std::span<const double> grid_pos, std::span<const double> tear_start,
                 std::span<const double> tear_bounds, std::span<const double> reactor_bounds,
                 std::span<double> reactor_profile, std::span<double> model_streams, std::span<double> model_results,
                 int& error_flag);

// One pass (mode 0: residuals F) or the result pass (mode -1, lowest bit
// set), in the argument order of the loop.
void FLYTLOOP(std::span<const double> KFACT, int mode, std::span<const double> X, int tubes, int activity_count,
              std::span<const double> activity_pos, std::span<const double> activity_val, int grid_count,
              std::span<const double> grid_pos, LoopStreams& streams, double T_w, double N_recycle,
              std::span<const double> gas_comp, double N_t, double h_fg, std::span<const double> input_param,
              std::span<const double> reactor_bounds, std::span<double> model_results,
              std::span<double> reactor_profile, std::span<double> model_streams, std::span<double> F,
              int& error_flag);

} // namespace orv::methanol
