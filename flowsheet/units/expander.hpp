// Expander (type code 5): lets a gas stream down to a set outlet pressure
// along a polytropic path with a given efficiency. The outlet temperature is
// iterated from the mean heat-capacity ratio of inlet and outlet, then the
// outlet is flashed at the set pressure and that temperature through the
// unit's property calculator. Head and shaft power follow from the same
// polytropic formulas as the simple compressor's and stay on the unit.
//
// Units: pressure bar, temperature K, mass flow ton/h, head J/kg (negative
// for an expansion), power kW.
#pragma once

#include <array>
#include <string>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

class StreamTable;

class Expander {
public:
    // Passes of the temperature iteration after the first.
    static constexpr int kIterations = 100;

    StreamTable* table = nullptr;
    std::string name;           // of the unit entry, for messages; the dispatch sets it
    // The statement that gives P_set, for findings; the dispatch sets it.
    SetPointSource source{"SetExpanderControl", SetPointSource::Kind::kControl};
    Stream inlet_record;
    Stream outlet_record;
    double eta = 0.0;           // polytropic efficiency, fraction
    double head = 0.0;          // J/kg
    double power = 0.0;         // kW
    double P_set = 0.0;         // outlet pressure, bar
    int iterations = 0;         // passes of the last temperature iteration
    double last_change = 0.0;   // K, its last change
    int inlet = 0;
    int outlet = 0;
    int free_code = 0;          // 2: P_set is a free variable
    std::array<double, 3> free_values{};  // lower bound, upper bound, scale divisor of P_set
    bool path_defined = true;   // false when the last calculation found no polytropic path
    properties::PropertyPackage package;

    // CalcStreams on the unit's own table and streams.
    void Calc();

    // The outlet at P_set and the polytropic temperature, flashed at
    // pressure and temperature; stored unless the pass mode is 3. An inlet
    // whose pressure is not known goes unchanged to the outlet in every pass
    // mode. A heat-capacity ratio that is not above 1, a compressibility or
    // an inlet pressure that is not positive give no polytropic path: a
    // warning, and the inlet goes to the outlet. An outlet above the inlet's
    // pressure is noted as an operation no expander can perform
    // (JudgeLetDown).
    void CalcStreams(StreamTable& t, int in, int out);
};

// The dispatch entry of the unit kind. An expander without a positive
// efficiency or outlet pressure is refused with orv::FatalError (code -1)
// naming the unit.
void CalculateExpander(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
