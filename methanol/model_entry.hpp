// The entry into the Meoh model: selects by model kind (slot 1 of
// input_param, truncated toward zero) the whole plant (1), the synthesis
// loop (2), or one unit on its own: the methanol reactor (3), the primary
// reformer (5) or the equilibrium of the secondary reformer (6). Kinds 4, 7
// and 8 are not built and say so on channel 10; any other kind writes the
// menu of valid kinds there. Before each run the equilibrium reactors'
// start-estimate stores are loaded from reactor_start: all four for the
// whole plant, the methanol reactor's for the loop, the unit's own for a
// single unit.
//
// The single-unit kinds take their feed as slot 21 in thousand m3/h at
// 1 atm and 273.15 K with the composition gas_comp(1..7), and write their
// inlet and outlet rows of model_streams (12 and 13, 4 and 5, 7 and 8) only
// on success. error_flag is 0, or the code of the routine that failed.
#pragma once

#include <span>

namespace orv::methanol {

// input_param (200), gas_comp (12), activity_pos, activity_val, grid_pos,
// tear_start (9), tear_bounds (16), reactor_start (4 x 7, column by column:
// row r the outlet fractions of reactor r, pre-reformer, primary, secondary,
// methanol reactor), reactor_bounds (4 x 14), reactor_profile (121 x 12),
// model_streams (25 x 11), model_results (100), error_flag.
void MAINMETANOL(std::span<const double> input_param, std::span<const double> gas_comp,
                 std::span<const double> activity_pos, std::span<const double> activity_val,
                 std::span<const double> grid_pos, std::span<const double> tear_start,
                 std::span<const double> tear_bounds, std::span<const double> reactor_start,
                 std::span<const double> reactor_bounds, std::span<double> reactor_profile,
                 std::span<double> model_streams, std::span<double> model_results, int& error_flag);

} // namespace orv::methanol
