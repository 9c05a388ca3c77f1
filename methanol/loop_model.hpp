// The stand-alone synthesis-loop model: make-up gas mixed with recycle gas,
// heated in the feed/effluent exchanger, converted in the tubular reactor
// (loop revision) and separated in a high-pressure flash; part of the gas is
// recompressed and recycled, the rest purged, and the crude methanol is let
// down in a low-pressure flash. The recycle is closed by the bounded Broyden
// solver over eight tear variables describing the reactor inlet:
// temperature (K), the flows of CO, CO2, H2, H2O, MeOH and CH4, and the
// total flow (argon by difference).
//
// Error codes: 0 converged; 11 more solver calls than slot 32 allows (tested
// before the solver's flag, so convergence on that call does not count); 13,
// 15, 19 the solver's flags 3, 5, 9; 20 - s the reactor's integrator state
// s, or 948 (kReactorChoked) where its pressure drop took its whole inlet
// pressure; 30 + the mixer's status; 40 + the exchanger's status. On failure the
// profile and the stream table keep what they held.
#pragma once

#include <array>
#include <span>

namespace orv::methanol {

// The slots of input_param that a pass reads, in the order of the pass's
// arguments (slot numbers of the loop model in brackets).
struct LoopSettings {
    std::array<double, 7> KFACT{};         // (151-157) K-value factors of both flashes
    int tubes = 0;                         // (4)
    std::array<double, 16> reactor_par{};  // (7-22)
    int activity_count = 0;                // (5)
    std::span<const double> activity_pos;
    std::span<const double> activity_val;
    int grid_count = 0;  // (6)
    std::span<const double> grid_pos;
    double T_boil = 0.0;            // (23) boiling water, K
    double UA = 0.0;                // (3) feed/effluent exchanger, W/K
    double T_hp = 0.0;              // (24) high-pressure separator, K
    double P_hp = 0.0;              // (25) bar; the reactor outlet's where lower
    double recycle_fraction = 0.0;  // (26)
    double P_loop = 0.0;            // (28) bar
    double eta = 0.0;               // (27) recycle compressor efficiency
    double F_makeup = 0.0;          // (1) kmol/h
    std::span<const double> gas_comp;
    double T_makeup = 0.0;  // (2) K
    double P_lp = 0.0;      // (30) low-pressure separator, bar; the high-pressure one's where lower
    double T_lp = 0.0;      // (29) K
};

// Runs the loop model: input_param (200), gas_comp (7), activity_pos,
// activity_val, grid_pos, tear_start (9: total flow, temperature in deg C,
// seven fractions), tear_bounds (16), reactor_profile (121 x 12),
// model_streams (12 rows of 11 with leading dimension 12), error_flag.
void LOOP(std::span<const double> input_param, std::span<const double> gas_comp, std::span<const double> activity_pos,
          std::span<const double> activity_val, std::span<const double> grid_pos, std::span<const double> tear_start,
          std::span<const double> tear_bounds, std::span<double> reactor_profile, std::span<double> model_streams,
          int& error_flag);

// One pass from the tear variables X to the residuals F: F(1) the computed
// minus the guessed inlet temperature, F(2..8) the guessed minus the
// computed flows.
void FLYTSKJEMA(const LoopSettings& s, std::span<const double> X, std::span<double> F, int& error_flag);

// The result pass at the converged X, with the low-pressure flash: writes
// the profile rows 1 to the grid count (columns 1 to 9) and the twelve rows
// of the stream table (column 3 never).
void FLYTSKJEMA_RES(const LoopSettings& s, std::span<const double> X, std::span<double> reactor_profile,
                    std::span<double> model_streams, int& error_flag);

} // namespace orv::methanol
