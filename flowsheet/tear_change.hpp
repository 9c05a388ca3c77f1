// How far a recycle's tear stream moved over one pass of its loop: the tear
// as the pass's units took it against the tear as the pass left it, judged
// quantity by quantity, each against its own scale, so that changes of
// different quantities never cancel (a rising flow against a falling
// enthalpy): each component flow against itself, or against
// kTearTraceShare of the stream's total flow where it is a trace, the
// pressure and the temperature against themselves, the enthalpy against
// itself or kTearEnthalpyScale_kJkg. The plant's recycle loop and a column's own loop converge on
// it, and it tells a tear that alternates between two states.
//
// Units: pressure bar, temperature K, enthalpy kJ/kg, flows ton/h.
#pragma once

#include <string>
#include <vector>

#include "properties/stream.hpp"

namespace orv::flowsheet {

// Below this scale (kJ/kg) an enthalpy is measured against the scale: near
// the reference state's zero the relative change of an enthalpy would say
// nothing of the stream (100 kJ/kg is the heat of some 50 K of a gas).
inline constexpr double kTearEnthalpyScale_kJkg = 100.0;
// A component below this share of the stream's total flow is a trace: its
// flow is measured against that share of the total, so that a trace that
// settles slowly (water gathering in a gas loop) holds the loop no longer
// than its weight in the stream warrants.
inline constexpr double kTearTraceShare = 0.01;

struct TearChange {
    // The largest relative change of one quantity: 0 for two streams that
    // agree (two empty streams among them), 1 where material or a known
    // state came or went over the pass.
    double change = 0.0;
    // Which quantity moved most, in words: "pressure", "temperature",
    // "enthalpy", "flow of component 4", "flow" (material came or went),
    // "state" (a known pressure or temperature came or went). Empty when
    // nothing moved.
    std::string quantity;
};

// True when the stream carries material: a flow that is not 0 (a negative
// flow, or one that is no number, is no nothing).
bool HoldsMaterial(const Stream& s);

// The change from `taken` (the tear before the pass) to `left` (after it).
// A change that is no number (a NaN in either stream) is NaN: it never
// passes a tolerance.
TearChange CompareTear(const Stream& taken, const Stream& left);

// What a loop that converged to `tolerance` may leave between the tear as
// its last pass took it and as that pass left it, component by component
// (ton/h): the tolerance times the scale CompareTear measures each flow
// against. A unit that closes a loop of its own (a column, a train) keeps
// its material within it.
ComponentFlows TearFlowAllowance(const Stream& taken, const Stream& left, double tolerance);

// "10.3966 ton/h at 40 bar, 250.21 K", or "nothing" for a stream that
// carries no material: how a tear stream is named in a message.
std::string TearState(const Stream& s);

// A loop that runs away: its tear's total flow (ton/h) grew in each of the
// last kRunawayPasses passes and more, by a step no less than
// kRunawayStepShare of the step kRunawayPasses passes before (a loop that
// fills towards its answer takes ever smaller steps), to more than the
// plant's feed. What the loop takes in does not leave it: whatever the
// pass limit, it does not converge.
inline constexpr int kRunawayPasses = 10;
inline constexpr double kRunawayStepShare = 0.5;
struct TearGrowth {
    bool runs_away = false;
    int growing_passes = 0;  // the last passes in each of which the flow grew
    double flow = 0.0;       // after the last pass, ton/h
    double last_step = 0.0;  // its growth in the last pass, ton/h
};
// `flows`: the tear's total flow before the first pass, then after each.
TearGrowth JudgeTearGrowth(const std::vector<double>& flows, double feed_tph);

} // namespace orv::flowsheet
