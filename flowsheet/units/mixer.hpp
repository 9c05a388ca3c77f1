// Mixer (type code 13): joins two streams into one at the lower of the two
// pressures, with the mass-weighted enthalpy, and flashes the result.
// Units: bar, K, kJ/kg, ton/h.
#pragma once

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

class StreamTable;

class Mixer {
public:
    StreamTable* table = nullptr;
    Stream inlet1_record;
    Stream inlet2_record;
    Stream outlet_record;
    double spare = 0.0;  // read by no calculation
    int inlet1 = 0;
    int inlet2 = 0;
    int outlet = 0;
    int mode = flash_option::kTemperature;
    properties::PropertyPackage package;

    // CalcStreams on the unit's own table, streams and mode.
    void Calc();

    // Pass-through cases, in this order, store one inlet unchanged in every
    // pass mode: inlet 1 without flow (|F1| at most 1e-12 |F2|) gives inlet
    // 2, inlet 2 without flow gives inlet 1, inlet 1 of unknown pressure gives inlet 2,
    // inlet 2 of unknown pressure gives inlet 1. Otherwise the mixed stream
    // (summed flows, lower pressure, enthalpy (F1 H1 + F2 H2) / (F1 + F2)
    // when both enthalpies are known) is flashed at pressure and enthalpy in
    // mode 1, or left with temperature and phase unknown in any other mode,
    // and stored unless the pass mode is 3 (refit). A mixed stream without
    // a known enthalpy (or whose flows cancel) is not flashed: it is stored
    // with enthalpy, temperature and phase unknown. When the property
    // calculator does nothing (pass mode 4) the unflashed mixed stream is
    // stored.
    void CalcStreams(StreamTable& table, int in1, int in2, int out, int flash_mode);
};

// The dispatch entry of the unit kind.
void CalculateMixer(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
