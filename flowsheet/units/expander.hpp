// Expander (type code 5): lets a gas stream down to a set outlet pressure
// with a given isentropic efficiency. A flash at the set pressure and the
// inlet's entropy gives the isentropic (reversible) outlet and so the
// largest enthalpy drop the expansion can yield; the expander takes out the
// efficiency's share of it. The outlet's enthalpy is the inlet's less that
// work, flashed at the set pressure through the unit's property calculator
// (its pass mode): efficiency 1 gives the isentropic outlet, a lower one a
// warmer outlet. The outlet may be two-phase, as a turbo-expander's is. The
// shaft power, flow x enthalpy drop, stays on the unit and is shown in its
// report line.
//
// An inlet holding more liquid than kMachineLiquidShare of its mass is
// refused as an operation no expander can perform (machine_balance.hpp).
//
// Units: pressure bar, temperature K, mass flow ton/h, enthalpy kJ/kg, head
// J/kg (negative for an expansion), power kW (positive: delivered).
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

class StreamTable;

class Expander {
public:
    StreamTable* table = nullptr;
    std::string name;           // of the unit entry, for messages; the dispatch sets it
    // The statement that gives P_set, for findings; the dispatch sets it.
    SetPointSource source{"SetExpanderControl", SetPointSource::Kind::kControl};
    Stream inlet_record;
    Stream outlet_record;
    double eta = 0.0;           // isentropic efficiency, fraction
    double head = 0.0;          // J/kg: the isentropic enthalpy change (negative for an expansion)
    double power = 0.0;         // kW delivered: flow x (h_in - h_out) / 3.6
    double P_set = 0.0;         // outlet pressure, bar
    double h_in = 0.0;          // kJ/kg, the inlet's (the table's, else calculated)
    double h_out = 0.0;         // kJ/kg: h_in - eta x the isentropic drop
    double T_isentropic = 0.0;  // K, of the isentropic outlet
    double mass_flow = 0.0;     // ton/h
    int inlet = 0;
    int outlet = 0;
    int free_code = 0;          // 2: P_set is a free variable
    std::array<double, 3> free_values{};  // lower bound, upper bound, scale divisor of P_set
    bool outlet_flash_failed = false;  // the last outlet flash (or the isentropic one) failed
    properties::PropertyPackage package;

    // CalcStreams on the unit's own table and streams.
    void Calc();

    // The outlet at P_set with the enthalpy h_in - eta (h_in - h_s), h_s
    // the isentropic outlet's, flashed at pressure and enthalpy; stored
    // unless the pass mode is 3. The isentropic flash is rigorous in every
    // pass mode (it gives a figure, not the outlet). An inlet whose pressure
    // is not known goes unchanged to the outlet in every pass mode. An inlet
    // holding liquid beyond kMachineLiquidShare, and an outlet above the
    // inlet's pressure, are noted as operations no expander can perform; the
    // first passes the inlet on, as does an outlet pressure far outside the
    // equation of state's range (OutsideEosPressure, no power). A P_set
    // within what SamePressure allows of the inlet's pressure, above or
    // below, is the inlet's pressure: the inlet goes on unchanged, without
    // power. A failed
    // isentropic flash passes the inlet
    // on with a warning (it counts as a failed flash); a failed outlet flash
    // leaves the outlet unflashed with its enthalpy.
    void CalcStreams(StreamTable& t, int in, int out);

    // Console and report-file line: name, flow (ton/h) and power (kW).
    void Print(std::string_view unit_name, std::ostream& out) const;
};

// The dispatch entry of the unit kind. An expander without a positive
// efficiency or outlet pressure is refused with orv::FatalError (code -1)
// naming the unit.
void CalculateExpander(Flowsheet& flowsheet, UnitEntry& unit, int& status);
void PrintExpander(const UnitEntry& unit, std::ostream& out);

} // namespace orv::flowsheet
