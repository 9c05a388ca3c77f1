// Tubular methanol reactor: a bundle of identical tubes filled with catalyst
// and cooled by boiling water, one tube modelled as a one-dimensional
// pseudo-homogeneous packed bed. Seven equations in the axial position z (m)
// for the pressure (bar), the mole fractions of CO, CO2, H2, H2O and MeOH and
// the temperature (deg C): Ergun's pressure drop, the component balances with
// the kinetics of the methanol synthesis, and the energy balance with the
// heat to the coolant.
//
// Two revisions share the structure and the reactor's data in the methanol
// state: REAKTOR (with the catalyst-free entrance z <= z_0, cooling only over
// the cooled length, a fixed wall coefficient and the wall and centre
// temperatures) and REAKTOR_LOOP (the stand-alone loop's, cooled over the
// whole length with its own wall coefficients).
//
// Input checks before anything is integrated: tube count at least 1;
// activity count 1..12 (at least 2 where the activity is a spline); grid
// count 2..121; activity and grid positions strictly increasing; arrays as
// long as their counts. A failure gives error_flag -3 (illegal input) with a
// message on channel 10 and leaves every output untouched. An integrator
// failure gives its negative state word (see stiff_integrator.hpp) in
// error_flag; the profile columns of the points reached stay filled, the
// outlet arguments untouched. A failure where the pressure has fallen to
// nothing is the tubes' limit, not the integrator's: too much gas for them
// (pressure_exhausted, and the state's reactor_choke).
#pragma once

#include "methanol/conventions.hpp"
#include "methanol/state.hpp"

#include <array>
#include <span>

namespace orv::methanol {

constexpr int kMaxGridPoints = 121;
constexpr int kProfileRows = 8;  // state vector (7) and catalyst activity

// Arguments 1 to 12 of the reactor.
struct ReactorInput {
    int tube_count = 0;
    std::span<const double> reactor_par;  // the 16 reactor parameters
    int activity_count = 0;
    std::span<const double> activity_pos;  // m, increasing
    std::span<const double> activity_val;  // catalyst activity
    int grid_count = 0;
    std::span<const double> grid_pos;  // m, increasing; the first is the inlet (z = 0)
    double p_in = 0.0;                 // bar
    std::span<const double> y_in;      // CO, CO2, H2, H2O, MeOH, CH4, Ar
    double t_in = 0.0;                 // K
    double f_in = 0.0;                 // kmol/h for the whole reactor
    double t_cool = 0.0;               // boiling water, K
};

// Arguments 13 to 17 and the error flag.
struct ReactorOutput {
    // (8, 121) column by column: column k holds the state at grid point k
    // (pressure, five fractions, temperature in deg C) and the activity.
    std::span<double> profile;
    double f_out = 0.0;  // kmol/h
    double p_out = 0.0;  // bar
    double t_out = 0.0;  // K
    std::array<double, 7> y_out{};
    int error_flag = 0;  // written only on failure; the caller clears it
    // On failure: whether Ergun's pressure drop took the whole inlet
    // pressure within the tubes (the state's reactor_choke says where).
    bool pressure_exhausted = false;
};

// The code a loop gives a failed integration: kReactorChoked where the
// tubes' pressure drop took the whole inlet pressure, else 20 - the
// integrator's state (21..26).
inline int ReactorFailureCode(const ReactorOutput& out) {
    return out.pressure_exhausted ? kReactorChoked : 20 - out.error_flag;
}

// Arguments 18 to 20 of the first revision, one value per grid point from
// the second on.
struct WallProfile {
    std::span<double> t_wall;    // deg C
    std::span<double> t_center;  // deg C
    std::span<double> q_cool;    // heat to the coolant, W/m3
};

void REAKTOR(const ReactorInput& in, ReactorOutput& out, WallProfile& wall);
void REAKTOR_LOOP(const ReactorInput& in, ReactorOutput& out);

// Stores the 16 reactor parameters and the derived radius, cross-section and
// mass flux (from the mass flow per tube already in the state).
void INITIALIZE(std::span<const double> PAR);
void INITIALIZE_LOOP(std::span<const double> PAR);

// The right-hand sides: YDOT = dY/dz at z. Return 0, or -1 when Y cannot be
// evaluated (pressure or temperature at or below zero, a value that is not
// finite), which ends the integration with state -6.
int PHFBR(double z, std::span<const double> Y, std::span<double> YDOT);
int PHFBR_LOOP(double z, std::span<const double> Y, std::span<double> YDOT);

// Sets the current activity at Z and returns F(1..6), the molar flows of the
// six reactor components for NT tubes, kmol/h.
void RATES(int NT, double Z, std::span<const double> Y, std::span<double> F);
void RATES_LOOP(int NT, double Z, std::span<const double> Y, std::span<double> F);

// Temperatures on the tube axis (TC) and at the wall (TW), deg C, and the
// heat to the coolant Q, W/m3, from a parabolic radial profile.
void TEMPS(double Z, std::span<const double> Y, double& TC, double& TW, double& Q);

} // namespace orv::methanol
