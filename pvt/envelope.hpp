// Phase-envelope tracer for the saturation points: follows the dew-point
// curve of a feed from a low pressure upwards, through the critical point
// and down the bubble-point curve, by continuation in X = (ln K_1 .. ln K_NC,
// ln T, ln P) with one variable specified at a time (Michelsen's method,
// 1980). Each point is predicted on the Hermite cubic through the last two
// points and corrected by Newton's method. Between points the tracer
// records the crossings of given temperatures and pressures, the critical
// point and the extremes of temperature and pressure, all read off the
// cubic. The last full trace is kept, so that later requests on the same
// feed read their crossings off it (ENVREPLAY).
//
// Units: P atm, T K. Work areas and results live in
// pvt::state().saturation (trace, envelope).
#pragma once

#include "pvt/saturation_state.hpp"

#include <span>

namespace orv::pvt {

// Limits of the trace.
inline constexpr double kEnvMaxStep = 3.0;          // bound on |ds|
inline constexpr double kEnvMaxPressure = 1000.0;   // atm
inline constexpr double kEnvMaxTemperature = 2000.0;  // K
inline constexpr double kEnvLnKClamp = 40.0;
// Bounds of the start-point iteration, of the Newton iterations of the first
// point and of the re-prediction near ln K = 0; at a bound the trace ends.
inline constexpr int kEnvStartMaxIter = 200;
inline constexpr int kEnvFirstPointMaxIter = 50;
// Restarts of a trace whose first point does not converge, each from
// kEnvStartFactor times the pressure of the one before.
inline constexpr int kEnvStartRetries = 3;
inline constexpr double kEnvStartFactor = 2.0;
inline constexpr int kEnvRepredictMax = 50;
// Points of one trace at most.
inline constexpr int kEnvMaxPoints = 2000;

// Traces the envelope of the feed Z (NC entries) from P0 (atm) upwards
// until P exceeds 1000 atm, falls to P_low or below, T exceeds 2000 K, the
// step collapses or (early_stop 1) the given value has been passed: kind 1
// (T given) once the temperature maximum is behind and T has fallen below
// T_given, kind 2 (P given) once P exceeds P_given. The given temperatures
// (nT of them) and pressures (nP) are crossed on the curve; results go to
// r, which is cleared first. IER 0. The traced curve replaces the one kept
// in pvt::state().saturation.curve, which is valid for later requests when
// the trace ran its full course (early_stop 0, P_low = P0, at most
// kEnvCurvePoints points).
void ENVTRACE(int NC, std::span<const double> Z, double P0, double P_low, int nT,
              std::span<const double> T_list, int nP, std::span<const double> P_list, int kind,
              double T_given, double P_given, int early_stop, EnvelopeResult& r, int& IER);

// The events of the kept curve (pvt::state().saturation.curve) for the given
// temperatures and pressures, read off its cubics as the trace that made it
// read them: r as that trace would have left it with these lists. An
// invalid curve gives r cleared. crossings_only: only the segments that
// reach a given value are read, so that of r only the crossings (and the
// bubble and dew lists) are complete.
void ENVREPLAY(int nT, std::span<const double> T_list, int nP, std::span<const double> P_list,
               EnvelopeResult& r, bool crossings_only = false);

// a limited to [-b, b] keeping its sign.
void INCRLIM(double& a, double b);
// The cubic c1 + c2 s + c3 s^2 + c4 s^3 and its derivative at s.
void CUBEVAL(const std::array<double, 4>& c, double s, double& value, double& derivative);
// Orders the first n values by decreasing magnitude, index alike.
void SORTMAG(int n, std::span<double> values, std::span<int> index);

} // namespace orv::pvt
