// Work areas of the saturation-point calculation and of the phase-envelope
// tracer, kept in the package state (pvt::state().saturation) so that a
// calculation allocates nothing. Nothing here carries over from one call to
// the next: every call clears what it reads.
#pragma once

#include "pvt/eos_state.hpp"

#include <array>

namespace orv::pvt {

// Given temperatures and pressures the envelope tracer reads crossings for.
inline constexpr int kEnvListSize = 20;
// Unknowns of the envelope's Newton system: every ln K, ln T and ln P.
inline constexpr int kEnvMaxVars = kEosMaxComponents + 2;
// Leading dimension of the saturation and envelope LU matrices.
inline constexpr int kSatLeadingDim = kEosMaxComponents + 3;
inline constexpr int kSatMatrixSize = kSatLeadingDim * kSatLeadingDim;

// What the envelope tracer found; every value starts at 0, which means not
// found. Per given temperature: the bubble and dew pressures (atm) with the
// incipient vapour and liquid; per given pressure the bubble and dew
// temperatures (K) with theirs. Compositions are mole fractions; at the
// temperature extremes x is the denser phase.
struct EnvelopeResult {
    using List = std::array<double, kEnvListSize>;
    using Compositions = std::array<EosVector, kEnvListSize>;
    List P_bubble{}, P_dew{};
    List T_bubble{}, T_dew{};
    Compositions y_bubble_P{}, x_dew_P{};  // per given temperature
    Compositions y_bubble_T{}, x_dew_T{};  // per given pressure
    double T_crit = 0.0, P_crit = 0.0;
    double T_at_Tmin = 0.0, P_at_Tmin = 0.0;
    double T_at_Tmax = 0.0, P_at_Tmax = 0.0;
    EosVector x_Tmin{}, y_Tmin{}, x_Tmax{}, y_Tmax{};
    double P_max = 0.0;
    int points = 0;  // converged points of the trace
};

// The tracer's Newton system, kept between the iterations of one point.
struct EnvelopeWork {
    std::array<double, kEnvMaxVars> X{}, X_prev{};       // ln K, ln T, ln P
    std::array<double, kEnvMaxVars> slope{}, slope_prev{};  // dX/ds
    std::array<std::array<double, 4>, kEnvMaxVars> cubic{};  // X_j(s), s from the last point
    std::array<double, kEnvMaxVars> g{}, correction{};
    std::array<double, kSatMatrixSize> jacobian{};  // free columns, factorised
    std::array<double, kSatLeadingDim> spec_column{};
    std::array<int, kSatLeadingDim> pivots{};
    EosVector K{}, x{}, y{};
    EosVector lnphi_x{}, lnphi_y{}, dT_x{}, dT_y{}, dP_x{}, dP_y{};
    EosMatrix dn_x{}, dn_y{};
    std::array<double, kEnvListSize> lnT_given{}, lnP_given{};
    bool tmax_seen = false;  // the temperature maximum lies behind the trace
};

struct SaturationState {
    // Iteration limits of the direct solver's substitution and Newton
    // refinement (15 and 15; a test may lower them to send a calculation to
    // the envelope fallback).
    int subst_limit = 15;
    int newton_limit = 15;

    // The given temperatures (K) and pressures (atm) handed to the tracer.
    std::array<double, kEnvListSize> given_T{};
    std::array<double, kEnvListSize> given_P{};

    // Direct solver: ln K, the previous correction, equation-of-state work.
    EosVector lnK{};
    EosVector K{};
    std::array<double, kEosMaxComponents + 1> d_prev{};  // ln K corrections, then dS
    EosVector lnphi_x{}, lnphi_y{};
    EosVector dlnphi_x_dT{}, dlnphi_y_dT{};
    EosVector dlnphi_x_dP{}, dlnphi_y_dP{};
    EosMatrix dlnphi_x_dn{}, dlnphi_y_dn{};
    std::array<double, kSatMatrixSize> jacobian{};
    std::array<double, kSatLeadingDim> rhs{};
    std::array<int, kSatLeadingDim> pivots{};

    // The direct solver's phases and fractions, copied out only when found.
    EosVector x{}, y{};
    std::array<double, kEosMaxComponents + 2> beta{};
    // The envelope fallback: its start pressure, work and results.
    double fallback_P0 = 0.0;
    EnvelopeWork trace;
    EnvelopeResult envelope;
};

} // namespace orv::pvt
