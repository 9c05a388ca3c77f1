// The check that closes every flowsheet run: each unit held to the balances
// its kind declares (flowsheet.hpp: UnitStreams, UnitBalance), and each
// stream it writes to what a stream can be.
//
// - Material, in a rigorous run: each unit's component flows in equal its
//   component flows out, within 1e-9 of the plant's feed (a column's own
//   units as well); a unit that converges a loop of its own (a column, a
//   train) within what its loop's tolerance leaves besides.
// - Streams: no flow below 0; mole fractions within 0 to 1 summing to 1; a
//   stream that carries material has a known pressure and temperature (an
//   outlet a unit leaves unflashed on purpose excepted); no value beyond
//   what the result tables carry (1e10).
// - Enthalpy: kept through valves, mixers, splitters,
//   short-cuts and separators without duty; an exchanger's hot side gives
//   what its cold side takes; a machine's flow times its enthalpy change
//   equals its power within 0.5 %.
//
// Units: flows ton/h, enthalpy kJ/kg, enthalpy flows and power kW.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "flowsheet/flowsheet.hpp"
#include "properties/stream.hpp"

namespace orv::properties {
class PropertyPackage;
}

namespace orv::flowsheet {

class StreamTable;

// Share of the plant's feed within which a unit's material balances.
inline constexpr double kMassBalanceShare = 1e-9;
// Share of the enthalpy flows through a unit within which its enthalpy
// balances (each stream's enthalpy counted at least at
// kEnthalpyBalanceScale_kJkg, so that enthalpies near the reference
// state's zero do not make the test tighter than the flashes).
inline constexpr double kEnthalpyBalanceShare = 1e-6;
inline constexpr double kEnthalpyBalanceScale_kJkg = 100.0;
// Share of a machine's power within which its flow times its enthalpy
// change meets it; besides, what its enthalpy flows are known to
// (kEnthalpyBalanceShare of them), so that a machine that does next to
// nothing is not judged on the rounding of its enthalpies.
inline constexpr double kMachinePowerShare = 0.005;
// The largest magnitude the result tables carry; a client reads a value
// beyond it as 0.
inline constexpr double kLargestTableValue = 1e10;

struct BalanceOptions {
    // The units' balances (material, enthalpy): in rigorous runs. Response
    // surfaces are fitted: they keep neither exactly, and their runs are
    // held to the streams' checks alone, a flow below 0 there only where it
    // is no number (the fit's error about a component's absence).
    bool unit_balances = true;
    bool energy = true;
    bool machine_power = true;
    // Only what keeps material (unit material balances, negative flows):
    // for a run that fell short of its answer otherwise.
    bool material_only = false;
    // Stream `stream` as unit `unit` (its index) took it when it last
    // calculated, where the caller kept it: a unit of the recycle loop took
    // the tear stream as it stood before the loop's last pass, which a loop
    // that did not converge leaves changed in the table. Without it, or
    // where it returns false, the table's row.
    std::function<bool(int unit, int stream, Stream& taken)> taken;
};

// A balance the run breaks, in words: the unit or stream, the balance and
// the figures ("Mixer Inlet-mixer does not keep its mass: ...").
struct BalanceFinding {
    std::string text;
    bool material = false;  // a unit's material balance, or a negative flow
};

// What the plant's feeds give (ton/h): the outlets of the units that take
// nothing.
double PlantFeed(Flowsheet& fs, StreamTable& table);

// The kind of a unit as messages name it ("Counter-current exchanger").
const char* UnitKindWords(int type_code);

// Before unit u of the flowsheet calculates from its inlets' temperature or
// enthalpy (UnitBalance::needs_inlet_temperature, needs_inlet_enthalpy), in
// a rigorous or response-surface pass: an inlet that carries material with
// a known pressure and enthalpy but no temperature, or a known pressure and
// temperature but no enthalpy (left unflashed on purpose), is flashed at
// them and stored, as the unit that left it would have; one without
// either, or whose flash fails, is named (status::kBalanceBroken) and the
// unit's inlets go on to its outlets side by side. False when the unit must
// not calculate. The plant's units and a column's own units alike.
bool CompleteInletState(Flowsheet& flowsheet, StreamTable& table, properties::PropertyPackage& package, int u);

// The check over units 0 up to the flowsheet's PostCalc mark, on the table
// they calculate in.
std::vector<BalanceFinding> CheckBalances(Flowsheet& flowsheet, StreamTable& table, const BalanceOptions& options);

} // namespace orv::flowsheet
