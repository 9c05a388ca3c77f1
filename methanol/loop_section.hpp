// The synthesis-loop section that the Meoh model's two flowsheets share
// (streams 12 to 21): the reactor from the inlet (stream 12) to the outlet
// (13), the high-pressure separator with the recycle split and compressor,
// and the result pass's reactor profile, steam and compressor figures,
// low-pressure separator and stream rows. The make-up mixer and the
// feed/effluent exchanger stay with each flowsheet, which treat their
// statuses differently.
//
// Streams are indexed by number (LoopStreams); flows in kmol/h, temperatures
// in K, pressures in bar.
#pragma once

#include "methanol/conventions.hpp"
#include "methanol/state.hpp"

#include <array>
#include <functional>
#include <span>

namespace orv::methanol {

// A standard gas volume rate, thousand m3/h at 1 atm and T0_K, in kmol/h
// (R = 0.0820562 L atm/(mol K)).
double standard_kmol_per_h(double thousand_m3, double T0_K);

// The slots both flowsheet drivers read: the K-value factors (151-157), the
// solver's print level (2), call cap (3) and tolerance (4), the activity and
// grid point counts (5, 6) and the tube count (42).
struct DriverSettings {
    std::array<double, 7> KFACT{};
    int iprint = 0;
    int max_calls = 0;
    double eps = 0.0;
    int activity_count = 0;
    int grid_count = 0;
    int tubes = 0;
};

// The pressure (bar) of a separator set to P_set whose feed arrives at
// P_feed: its own, or its feed's where that is lower (the reactor's
// pressure drop), since no stream rises in pressure without a machine.
double separator_pressure(double P_set, double P_feed);

// Reads them, sets the start of the catalyst (slot 59) and the activity
// interpolation (slot 7) in the reactor's shared data, and refuses a grid
// count outside 1..121 or beyond grid_pos.
DriverSettings read_driver_settings(const char* routine, std::span<const double> input_param,
                                    std::span<const double> grid_pos);

// The boiling water around the tubes at the pressure of slot 61: its
// temperature T_w (K) and latent heat h_fg (kJ/kg); writes result 61
// (deg C), and starts the wall-temperature solve from T_w, so that the same
// inputs give the same results whatever ran before. False (error_flag
// kNoBoilingWater, nothing written) where water does not boil at that
// pressure, and (error_flag kCoolantNearCritical) where it boils with less
// heat of vaporisation than kLeastCoolantLatentHeat_kJkg, near its critical
// point.
bool boiling_water(std::span<const double> input_param, std::span<double> model_results, double& T_w, double& h_fg,
                   int& error_flag);

// What the loop section reads besides its streams.
struct LoopSectionInput {
    std::span<const double> KFACT;  // K-value factors of both flashes (7)
    int tubes = 0;
    int activity_count = 0;
    std::span<const double> activity_pos;
    std::span<const double> activity_val;
    int grid_count = 0;
    std::span<const double> grid_pos;
    double T_w = 0.0;        // boiling water, K
    double N_recycle = 0.0;  // stream 17, kmol/h
    std::span<const double> input_param;
    std::span<const double> reactor_bounds;  // 4 x 14, column by column
};

// Stream 12 to stream 13: the tubular reactor (slot 41 = 1) or the
// equilibrium reactor (row 4 of the reactor bounds). Returns false, with
// error_flag set, when the pass must end: the tubular reactor's integrator
// state s < 0 gives 20 - s (948, kReactorChoked, where its pressure drop
// took its whole inlet pressure), the equilibrium reactor its positive code.
bool loop_reactor(const LoopSectionInput& in, LoopStreams& st, TubularBlock& block, int& error_flag);

// High-pressure flash of stream 13 (gas 15, liquid 16) at the separator's
// pressure (slot 132, or the reactor outlet's where lower), the split into
// the recycle (17, the set flow) and the purge (18), and the recycle
// compressor (19, to the reactor inlet's pressure). Returns false when the
// flash's positive status ends the pass; a negative status leaves the flash
// outputs as they were.
bool loop_separation(const LoopSectionInput& in, LoopStreams& st, int& error_flag);

// The result pass of the loop section: reactor profile rows 1 to the grid
// count (with the heat flux to the coolant), the mean reactor temperature
// (result 63), the steam (62, 70), the recycle compressor's power and cost
// (41, 42), then the low-pressure flash of stream 16 (gas 20, liquid 21)
// at its separator's pressure (slot 142, or the high-pressure separator's
// where lower). Returns false when that flash's positive status ends the
// pass.
bool loop_results(const LoopSectionInput& in, LoopStreams& st, const TubularBlock& block, double h_fg,
                  std::span<double> model_results, std::span<double> reactor_profile, int& error_flag);

// The purge split of a converged loop: the separator's gas less the set
// recycle (stream 18), and that less the purge returned to the reformer
// (N_returned, kmol/h; 0 in the loop alone), are no flows below zero beyond
// round-off (1e-9 of the make-up gas, stream 10). Else error_flag
// kPurgeShortfall and false: the plant takes more from its purge than the
// loop makes.
bool purge_split_holds(const LoopStreams& st, double N_returned, int& error_flag);

// The Broyden solver's storage of a flowsheet's recycle solve.
struct RecycleSolve {
    std::span<double> X;  // tear variables
    std::span<double> F;  // their residuals
    std::span<double> W;  // workspace
    int& NCALL;
    int& IFLAG;
};

// The flowsheets' calling loop: the pass at the start X (mode 0), then
// DELBRO and a pass per call until it converges, fails or passes the call
// cap; on convergence the result pass (mode -1). error_flag: 11 more calls
// than max_calls (tested before the solver's flag), 10 + the solver's
// failing flag, or the pass's own code. A pass that fails at the start or
// a point of the start Jacobian ends the solve; one that fails at a
// quasi-Newton point has that step taken back to 5 per cent (the solver's
// guard against a growing residual), up to five times in a row, before it
// ends the solve. XB the N lower then N upper bounds.
void close_recycle(RecycleSolve solve, std::span<const double> XB, double eps, int max_calls, int iprint,
                   const std::function<void(int mode)>& pass, int& error_flag);

// One row of the stream table (25 x 11): pressure, temperature in deg C,
// flow and the seven fractions; column 3 is not written.
void write_stream_row(const ColumnMajor<double>& table, int row, double P, double T_K, double N,
                      std::span<const double> y);

// Rows 10 to 21 of the stream table; row 10 has the composition y[10] and
// the make-up's pressure P[10]; the mixer's outlet (11) is at the reactor
// inlet's pressure, where the recycle compressor (19) delivers too.
void write_loop_rows(const LoopStreams& st, std::span<double> model_streams);

} // namespace orv::methanol
