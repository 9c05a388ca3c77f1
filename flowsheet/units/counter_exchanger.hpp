// Counter-current heat exchanger (type code 8): side 1 is brought to a set
// outlet temperature; side 2 takes up the enthalpy side 1 gives off, by an
// energy balance; duty and UA follow from the two sides' enthalpies and
// end temperatures with the counter-current logarithmic mean temperature
// difference. Each side has its own property calculator.
//
// The two sides of one exchanger may be calculated at two places of the
// unit order: one entry calculates side 1 only (sequence FIRST), and a later
// entry of the same name, a complete copy of the first, calculates side 2
// from the side-1 outlet already in the stream table (sequence SECOND). The
// default (FULL) calculates both at once.
//
// Units: pressure bar, temperature K, enthalpy kJ/kg, mass flow ton/h,
// duty kW, UA kW/K.
#pragma once

#include <cmath>
#include <iosfwd>
#include <string>

#include "flowsheet/flowsheet.hpp"
#include "properties/stream.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "properties/property_package.hpp"

namespace orv::flowsheet {

class StreamTable;

// Which sides one exchanger entry calculates.
namespace exchanger_sequence {
inline constexpr int kFirst = 1;   // FIRST: side 1 only
inline constexpr int kSecond = 2;  // SECOND: side 2 only, from the side-1 outlet in the table
inline constexpr int kFull = 3;    // FULL: both sides
} // namespace exchanger_sequence

// The smallest temperature approach, K, below which an exchanger warns that
// its driving forces may not suffice.
inline constexpr double kMinimumApproach_K = 10.0;

// An end of an exchanger where the two sides meet within this, K, is a
// pinch (no approach, which an unbounded area reaches), not a cross.
inline constexpr double kCrossTolerance_K = 0.01;

// The beginning of the warning of an approach below kMinimumApproach_K,
// which goes on with the exchanger's kind, its name and its four
// temperatures.
inline constexpr const char* kDrivingForceWarning = "Det kan være problemer med drivende krefter i ";

// The driving-force check of both exchangers, on the counter-current
// pairings: with side 1 the hotter inlet, the side-1 outlet must lie at
// least 10 K above the side-2 inlet and the side-1 inlet at least 10 K
// above the side-2 outlet; with side 2 the hotter, the other way round.
// Temperatures in K.
bool DrivingForcesSuffice(double t1in, double t2in, double t1out, double t2out);

// UA (kW/K) from the duty (kW) and the two end temperature differences a
// and b (K) by the logarithmic mean: duty ln(a/b) / (a - b). Differences of
// opposite sign, or one of them 0, give 0; equal differences give duty / a,
// the limit of the mean. Evaluated as log1p((a - b) / b) so that nearly
// equal differences keep their accuracy.
double LogMeanUA(double duty, double a, double b);

// What both exchangers hold: the connection, the four working records, the
// drops, the set point, the results and one property calculator per side.
struct ExchangerSides {
    StreamTable* table = nullptr;
    std::string name;           // of the unit entry, for messages; the dispatch sets it
    std::string side1_stream;   // the side-1 inlet's name (or number), for messages; the dispatch sets it
    std::string side2_stream;   // the side-2 inlet's name (or number)
    Stream side1_inlet;
    Stream side2_inlet;
    Stream side1_outlet;
    Stream side2_outlet;
    double side1_drop = 0.0;    // bar; no statement sets it
    double side2_drop = 0.0;    // bar; no statement sets it
    double UA = 0.0;            // kW/K
    double duty = 0.0;          // kW
    double set_temperature = 0.0;  // side-1 outlet temperature, K
    int in1 = 0;                // side-1 inlet
    int in2 = 0;                // side-2 inlet
    int out1 = 0;               // side-1 outlet
    int out2 = 0;               // side-2 outlet
    bool side1_flash_failed = false;  // the last calculation's side-1 flash failed
    bool side2_flash_failed = false;  // the last calculation's side-2 flash failed
    // Side 2's outlet temperature (K) found by a flash at pressure and
    // enthalpy for the exchanger's judgement where the outlet is left
    // unflashed (option NOT_TEMPERATURE); NaN where it was not found.
    double side2_found_temperature = std::nan("");
    properties::PropertyPackage package1;  // side 1
    properties::PropertyPackage package2;  // side 2

    // Copies the pass mode into both calculators, loads both inlets and
    // clears the flash-failure flags.
    void LoadInlets(StreamTable& t, int in1, int in2);
    // Side 1: the outlet at the inlet pressure minus the side-1 drop and the
    // set temperature, flashed at pressure and temperature, stored under
    // out1 unless the pass mode is 3. Returns false when the flash failed
    // (the warning printed, nothing stored).
    bool CalcSideOne(const char* kind, StreamTable& t, int out1);
    // Side 2: the enthalpy side 1 gave off, m2 (h2out - h2in) = m1 (h1in -
    // h1out) (h2out 0 when side 2 carries no flow), at the inlet pressure
    // minus the side-2 drop; flashed at pressure and enthalpy when `flash`
    // and the pressure is known, else (and after a failed flash, with a
    // warning) unflashed with temperature and phase unknown. Stored under
    // out2 unless the pass mode is 3. An outlet left unflashed by `flash`
    // has its temperature found all the same in a pass that flashes (pass
    // modes 1 and 2), for the judgement of the exchanger only
    // (side2_found_temperature): no exchanger is let off what it cannot do
    // because its side 2 is flashed later.
    void CalcSideTwo(const char* kind, StreamTable& t, int out2, bool flash);
    // Side 2's outlet temperature (K) as the exchanger is judged: the
    // outlet's, or where it was left unflashed the one found for it; NaN
    // where neither is known.
    double Side2OutletTemperature() const;
    // Duty m1 |h1out - h1in| / 3.6, the judgement of the temperatures, the
    // driving-force check and UA from the end differences: counter-current
    // (the outlet of one side against the inlet of the other) or co-current
    // (inlet against inlet, outlet against outlet). Where side 2 has no
    // outlet temperature (a failed flash, or left unflashed and not found)
    // UA is 0 and the driving forces are not checked. Temperatures are judged and checked
    // only in a pass that flashed both sides (pass modes 1 and 2). An
    // approach below kMinimumApproach_K is noted as a warning (code 0,
    // unit_findings.hpp) with the four temperatures.
    void Rate(bool counter_current);
    // Notes status::kImpossibleOperation, naming the four temperatures, and
    // returns true when the sides exchanged heat as no exchanger can: from
    // the colder side to the hotter, or with temperatures that cross (the
    // side giving heat off leaving colder than the other side enters, or
    // counter-current the other side leaving hotter than it enters,
    // co-current leaving colder than the other side leaves). A temperature
    // that is not known takes part in no comparison; temperatures within
    // kCrossTolerance_K count as equal, which is accepted.
    bool JudgeTemperatures(bool counter_current) const;
    // "side 1 <in> 40.00 C, <out> 20.00 C; side 2 <in> ..., <out> ...", with
    // "?" for a temperature that is not known; a side-2 outlet temperature
    // found for the judgement only says so.
    std::string Temperatures(const char* in_word, const char* out_word) const;
    // Both inlets unchanged to the outlets; duty and UA 0.
    void PassInletsThrough(StreamTable& t, int out1, int out2);
    // An exchanger one side of which carries no flow exchanges nothing. In
    // an entry that calculates side 2 (both_sides: side 1 too): side 2
    // empty while side 1 carries flow would leave side 1's heat nowhere to
    // go, and is noted as an operation no exchanger can perform, naming
    // side 2 (unless side 1 is set to its own inlet temperature, within
    // kCrossTolerance_K, and so gives nothing off); side 1 empty while side 2 carries flow asks nothing of side 2
    // and is noted as a warning. Either way the sides this entry calculates
    // pass on unchanged (duty and UA 0), but for a negligible side 1
    // (NegligibleFlow, outlet_flash.hpp) of known pressure, which leaves
    // unflashed at its set temperature, and the result is true. An entry
    // that calculates side 1 only leaves the judgement to side 2's.
    bool ExchangeNothing(const char* label, StreamTable& t, int out1, int out2, bool both_sides);
};

// A stream of the flowsheet as an exchanger's messages name it: its name,
// or "stream n" where it has none (a column's streams).
std::string ExchangerStreamLabel(const Flowsheet& flowsheet, int n);

class CounterExchanger : public ExchangerSides {
public:
    int option = flash_option::kTemperature;  // side 2: flash (1) or keep the enthalpy unflashed (11)
    int sequence = exchanger_sequence::kFull;

    // CalcStreams on the unit's own table, streams, option and sequence.
    void Calc();

    // Side 1 (sequences FIRST and FULL): the outlet at the inlet pressure
    // minus the side-1 drop and the set temperature, flashed at pressure and
    // temperature. Side 2 (SECOND and FULL; SECOND reads the side-1 outlet
    // from the table): the outlet enthalpy from the balance m2 (h2out - h2in)
    // = m1 (h1in - h1out) (0 when side 2 carries no flow), at the inlet
    // pressure minus the side-2 drop, flashed at pressure and enthalpy with
    // option 1 and a known pressure, else unflashed with temperature and
    // phase unknown. Outlets are stored unless the pass mode is 3. Then the
    // driving-force check, the duty m1 |h1out - h1in| / 3.6 and UA.
    //
    // A side-1 inlet whose pressure is not known sends both inlets unchanged
    // to the outlets, in every sequence and pass mode; one side without flow
    // does the same (ExchangeNothing) in the entries that calculate side 2. A failed side-1 flash
    // does the same (FIRST: side 1 only), so no side is given heat the other
    // did not give off; a failed side-2 flash leaves side 2's outlet
    // unflashed with the balanced enthalpy. Each prints a warning; duty and
    // UA are then 0.
    void CalcStreams(StreamTable& table, int in1, int in2, int out1, int out2, int option, int sequence);

    // Console report entry; the exchanger has no result line.
    void Print(const char* unit_name) const;
};

// The dispatch entry of the unit kind. An exchanger that calculates side 1
// without a set outlet temperature above 0 K (no Control statement) is
// refused with orv::FatalError (code -1) naming the unit.
void CalculateCounterExchanger(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
