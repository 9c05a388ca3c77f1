// The methanol model's text report on a numbered channel (the methanol unit
// passes channel 17, open on the report name followed by "ExModel.txt"):
// the error block of a failed calculation, the stream table, the reactor
// profile and, for the Meoh model, seven result lines.
#pragma once

#include <span>
#include <string>

namespace orv::methanol {

// The report line of an error code: the solver's cap (11), its flags
// (12-20), the integrator's states (21-26), the mixer (31-39, 401, 431), the
// exchanger (41-49, 501, 541), or a line that carries any other code.
std::string error_line(int error_flag);

// The stand-alone loop's report: rows 1 to 12 of the 12-row stream table and
// profile rows 1 to slot 6 (columns 1 to 9). Arguments 4 to 8 (gas_comp,
// activity_pos, activity_val, grid_pos, tear_start) are not read.
void OUTPUT_LOOP(int channel, int iteration, std::span<const double> input_param, std::span<const double> gas_comp,
                 std::span<const double> activity_pos, std::span<const double> activity_val,
                 std::span<const double> grid_pos, std::span<const double> tear_start,
                 std::span<const double> reactor_profile, std::span<const double> model_streams, int error_flag);

// The Meoh model's report: rows 1 to 25 of the stream table, profile rows
// with wall and centre temperatures, and the seven result lines.
void OUTPUT_MEOH(int channel, int iteration, std::span<const double> input_param, std::span<const double> gas_comp,
                 std::span<const double> activity_pos, std::span<const double> activity_val,
                 std::span<const double> grid_pos, std::span<const double> tear_start,
                 std::span<const double> reactor_profile, std::span<const double> model_streams,
                 std::span<const double> model_results, int error_flag);

} // namespace orv::methanol
