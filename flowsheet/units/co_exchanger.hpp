// Co-current heat exchanger (type code 9): like the counter-current
// exchanger, side 1 is brought to a set outlet temperature and side 2 takes
// up the enthalpy it gives off, but both sides are always calculated
// together and UA uses the co-current end differences (inlet against inlet,
// outlet against outlet). No statement creates it; the dispatch calculates
// it when a unit entry carries its code.
//
// Units: pressure bar, temperature K, enthalpy kJ/kg, mass flow ton/h,
// duty kW, UA kW/K.
#pragma once

#include <string>

#include "flowsheet/flowsheet.hpp"
#include "properties/stream.hpp"
#include "flowsheet/units/counter_exchanger.hpp"

namespace orv::flowsheet {

class StreamTable;

class CoExchanger : public ExchangerSides {
public:
    // CalcStreams on the unit's own table and streams.
    void Calc();

    // Side 1 flashed at the inlet pressure minus its drop and the set
    // temperature; side 2 at the inlet pressure minus its drop and the
    // balanced enthalpy (0 when side 2 carries no flow), unflashed with
    // temperature and phase unknown when its pressure is not known. Stored
    // unless the pass mode is 3. Then the driving-force check of the
    // counter-current exchanger, the duty m1 |h1out - h1in| / 3.6 and UA
    // from the co-current end differences under the counter-current rules
    // (0 for opposite signs or a zero difference, duty / a when equal).
    // A side-1 inlet whose pressure is not known sends both inlets unchanged
    // to the outlets; so does a failed side-1 flash, with a warning, duty and
    // UA then 0. A failed side-2 flash leaves side 2 unflashed with the
    // balanced enthalpy, with a warning, UA then 0.
    void CalcStreams(StreamTable& table, int in1, int in2, int out1, int out2);

    // Console report entry; the exchanger has no result line.
    void Print(const char* unit_name) const;
};

// The dispatch entry of the unit kind. An exchanger without a set outlet
// temperature above 0 K is refused with orv::FatalError (code -1) naming
// the unit.
void CalculateCoExchanger(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
