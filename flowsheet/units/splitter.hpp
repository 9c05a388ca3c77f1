// Splitter (type code 14): divides one stream into two of the same state,
// by a fraction (ALFA), a mass flow (FLOW, ton/h) or a volume flow (VOL,
// m3/h of liquid or Sm3/h of gas) to outlet 1. Units: bar, ton/h.
#pragma once

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

class StreamTable;

class Splitter {
public:
    StreamTable* table = nullptr;
    Stream inlet_record;
    Stream outlet1_record;
    Stream outlet2_record;
    double pressure_drop = 0.0;  // bar
    // A splitter that no control statement reached splits by ALFA with
    // fraction 0: everything leaves through outlet 2.
    int mode = splitter_mode::kAlfa;
    bool mode_given = false;  // set by the control statement
    double fraction = 0.0;    // ALFA
    double flow_value = 0.0;  // FLOW (ton/h) or VOL (the unit of the volume flow)
    int free_code = 0;        // the mode when the Free statement was read
    double fraction_lower = 0.0;
    double fraction_upper = 0.0;
    double fraction_typical = 0.0;
    double flow_lower = 0.0;
    double flow_upper = 0.0;
    double flow_typical = 0.0;
    int inlet = 0;
    int outlet1 = 0;
    int outlet2 = 0;
    properties::PropertyPackage package;

    // CalcStreams on the unit's own table and streams.
    void Calc();

    // The fraction to outlet 1 by the mode: ALFA as configured (unclamped);
    // FLOW and VOL the value over the inlet's mass or volume flow (Basis),
    // limited to 0..1, and 0 when that flow is 0. Any other mode gives 0.
    double Fraction(const Stream& inlet_stream) const;
    // The inlet's flow that FLOW (ton/h) and VOL (m3/h of a liquid or water
    // inlet, Sm3/h of a vapour inlet, -1 for a MIXED one) split; 0 in ALFA.
    double Basis(const Stream& inlet_stream) const;

    // Both outlets are copies of the inlet at the inlet pressure minus the
    // drop, outlet 1 with the fraction of the flows and outlet 2 with the
    // rest; stored in every pass mode. An inlet of unknown pressure goes
    // unchanged to both outlets. A drop to or below 0 bar is refused
    // (RefusedPressure): the outlets keep the inlet pressure.
    void CalcStreams(StreamTable& table, int in, int out1, int out2);
};

// The dispatch entry of the unit kind. A FLOW or VOL split asked for more
// than the inlet carries sends the whole inlet to outlet 1, and is noted as
// what no splitter can do (status::kImpossibleOperation, unit_findings.hpp),
// naming the flow asked, the inlet's and the statement that asked it.
void CalculateSplitter(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
