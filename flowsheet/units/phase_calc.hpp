// Phase-calculation unit (type code 3): recalculates the state of one stream
// in place by a flash. No statement creates it.
#pragma once

#include "flowsheet/flowsheet.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

class StreamTable;

class PhaseCalc {
public:
    StreamTable* table = nullptr;
    Stream working;
    int stream = 0;
    int spec = 1;  // 1 temperature given, 2 enthalpy given
    properties::PropertyPackage package;

    // CalcStreams on the unit's own table, stream and specification.
    void Calc();
    // Flashes stream n at its pressure and temperature (spec 1) or enthalpy
    // (spec 2) and stores the result back unless the pass mode is 3 (refit).
    // A stream whose pressure is not known is stored back unchanged. When
    // the property calculator does nothing (pass mode 4) the stream is
    // stored back as it was loaded.
    void CalcStreams(StreamTable& table, int n, int spec);
};

// The dispatch entry of the unit kind.
void CalculatePhaseCalc(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
