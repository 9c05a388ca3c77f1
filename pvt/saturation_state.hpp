// Work areas of the saturation-point calculation and of the phase-envelope
// tracer, kept in the package state (pvt::state().saturation) so that a
// calculation allocates nothing. Nothing here carries over from one call to
// the next but the kept trace of the last feed (EnvelopeCurve), which is
// keyed on its feed and invalidated at every equation-of-state set-up.
#pragma once

#include "pvt/eos_state.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace orv::pvt {

// Given temperatures and pressures the envelope tracer reads crossings for.
inline constexpr int kEnvListSize = 20;
// Unknowns of the envelope's Newton system: every ln K, ln T and ln P.
inline constexpr int kEnvMaxVars = kEosMaxComponents + 2;
// Leading dimension of the saturation and envelope LU matrices.
inline constexpr int kSatLeadingDim = kEosMaxComponents + 3;
inline constexpr int kSatMatrixSize = kSatLeadingDim * kSatLeadingDim;

// Crossings of the given values the tracer keeps one by one, in the order
// met along the curve.
inline constexpr int kEnvMaxCrossings = 16;
// Points of a traced envelope kept for later requests (a trace of more is
// not kept).
inline constexpr int kEnvCurvePoints = 200;

// One crossing of a given temperature or pressure: where the cubic through
// the two points beside it meets the given value. dew: the feed is the
// lighter phase there. incipient: the other phase, mole fractions.
struct EnvelopeCrossing {
    bool pressure_given = false;
    int index = 0;  // the given value crossed
    double T = 0.0, P = 0.0;
    bool dew = false;
    EosVector incipient{};
};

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
    // The cricondentherm and the cricondenbar: of the temperature and the
    // pressure maxima met along the curve (near a critical point it may
    // pass local ones) the largest.
    double T_at_Tmax = 0.0, P_at_Tmax = 0.0;
    EosVector x_Tmin{}, y_Tmin{}, x_Tmax{}, y_Tmax{};
    double P_max = 0.0;
    int points = 0;  // converged points of the trace
    // Every crossing of a given value, the first kEnvMaxCrossings of them.
    std::array<EnvelopeCrossing, kEnvMaxCrossings> crossings{};
    int n_crossings = 0;

    // Back to 0 everything but the compositions of the given values from
    // nT and nP (temperatures, pressures) on, which no trace for that many
    // given values writes, and the crossings past n_crossings.
    void clear(int nT, int nP) {
        P_bubble.fill(0.0);
        P_dew.fill(0.0);
        T_bubble.fill(0.0);
        T_dew.fill(0.0);
        const auto clear_rows = [](Compositions& c, int n) {
            for (int k = 0; k < std::min(n, kEnvListSize); ++k) c[static_cast<std::size_t>(k)].fill(0.0);
        };
        clear_rows(y_bubble_P, nT);
        clear_rows(x_dew_P, nT);
        clear_rows(y_bubble_T, nP);
        clear_rows(x_dew_T, nP);
        T_crit = P_crit = 0.0;
        T_at_Tmin = P_at_Tmin = T_at_Tmax = P_at_Tmax = 0.0;
        x_Tmin.fill(0.0);
        y_Tmin.fill(0.0);
        x_Tmax.fill(0.0);
        y_Tmax.fill(0.0);
        P_max = 0.0;
        points = 0;
        n_crossings = 0;
    }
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

// The last full trace of a feed's envelope, kept so that later saturation
// points of the same feed read their crossings off it (ENVREPLAY) instead of
// tracing again: every converged point with its slope dX/ds (divided by the
// slope of the variable specified from it on), that variable, and the root
// selectors its phases were evaluated with. The key is the feed and the
// start pressure of the trace. Every equation-of-state set-up invalidates
// it.
struct EnvelopeCurve {
    bool valid = false;
    int NC = 0;
    EosVector z{};         // the feed, as the trace was given it
    double P_start = 0.0;  // atm, start and lower bound of the trace
    int points = 0;
    std::array<std::array<double, kEnvMaxVars>, kEnvCurvePoints> X{}, slope{};
    std::array<int, kEnvCurvePoints> spec{}, sel1{}, sel2{};
    // The curve's cricondentherm (K) and cricondenbar (atm): the largest
    // temperature and pressure on it, 0 where the trace passed no maximum
    // of that value or stopped before its course was run. Beyond them the
    // feed has no bubble or dew point.
    double T_max = 0.0;
    double P_max = 0.0;

    void invalidate() {
        valid = false;
        points = 0;
        T_max = 0.0;
        P_max = 0.0;
    }
    // True when the curve was traced for the feed Z (NC entries) from P_start.
    bool holds(int nc, std::span<const double> Z, double P0) const {
        return valid && NC == nc && P_start == P0 &&
               std::equal(Z.begin(), Z.begin() + nc, z.begin());
    }
};

// How the checks of a saturation point ended.
enum class SatCheck : int {
    kAccepted = 0,
    kNotPolished,  // Newton on the saturation equations did not reach its tolerance
    kRoots,        // a phase is not on its root of lower Gibbs energy
    kWrongKind,    // the liquid is not the denser phase
    kUnstable,     // a further phase has a lower Gibbs energy
};

// What the last saturation-point calculation did: how its direct solver
// ended and how its point fared in the checks, how many envelope crossings
// were polished and how many of them passed.
struct SaturationOutcome {
    int direct_status = -1;  // a SaturationStatus; -1 not run
    SatCheck direct_check = SatCheck::kNotPolished;
    int crossings_tried = 0;
    int crossings_accepted = 0;
    bool traced = false;  // the envelope was traced
    bool replayed = false;  // ... or read off the kept trace of the same feed
    // The given value lies beyond the kept trace's cricondentherm or
    // cricondenbar: no point, answered without a solver.
    bool beyond_envelope = false;
    // A bubble or dew point accepted from the direct solver whose two-phase
    // side faces the feed: another crossing lies between it and the feed.
    bool far_side = false;
    // The point returned lies so near the critical point that it could not
    // be told from the solutions all but trivial beside it (SATPNT's IER
    // kSatUnresolved).
    bool unresolved = false;
    double residual = 0.0;  // ln-fugacity residual of the returned point
};

// A point at which the polish met its tolerance near the critical point
// without settling there, kept while the polish goes on.
struct UnconfirmedPoint {
    bool held = false;
    double T = 0.0, P = 0.0;
    double residual = 0.0;
    EosVector x{}, y{};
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

    // The direct solver's phases and fractions, copied out only when found;
    // the point being checked and the best accepted point so far.
    EosVector x{}, y{};
    EosVector cx{}, cy{}, best_x{}, best_y{};
    EosVector trial{}, lnphi_trial{};
    UnconfirmedPoint unconfirmed;
    SaturationOutcome last;
    std::array<double, kEosMaxComponents + 2> beta{};
    // The envelope fallback: its start pressure, work and results.
    double fallback_P0 = 0.0;
    EnvelopeWork trace;
    EnvelopeResult envelope;
    EnvelopeCurve curve;  // the last full trace, kept for the same feed
};

} // namespace orv::pvt
