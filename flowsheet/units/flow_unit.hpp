// Flow-specification unit (type code 18): a pseudo-unit that attaches an
// optimisation role to a stream (a constraint on its flow, temperature,
// pressure, heating value, true vapour pressure or component fraction, a
// constraint between two streams, an objective term or an estimation term)
// and, when calculated, derives what the stream table does not hold: the
// fraction of a set of components, the molar and standard volume flows, the
// gross heating value per standard cubic metre and the true vapour pressure.
#pragma once

#include <array>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

class StreamTable;

// Standard gas volume of the flow unit, Sm3 per kmol (the property
// calculator's vapour volume flows use 23.6449).
inline constexpr double kStandardVolume_Sm3_per_kmol = 23.6459;

class Flow {
public:
    // Most component numbers one flow unit lists.
    static constexpr int kMaxComponents = 27;

    StreamTable* table = nullptr;
    properties::PropertyPackage package;
    int stream = 0;
    int second_stream = 0;   // two-stream constraints only
    int constraint_kind = 0; // constraint_code values; 0 none
    double flow_lower = 0.0, flow_upper = 0.0;                     // ton/h
    double pressure_lower = 0.0, pressure_upper = 0.0;             // bar
    double temperature_lower = 0.0, temperature_upper = 0.0;       // K
    double heating_value_lower = 0.0, heating_value_upper = 0.0;
    double vapour_pressure_lower = 0.0, vapour_pressure_upper = 0.0;
    double two_temperature_value = 0.0;  // as the statement gives it
    int component_basis = flow_basis::kWeight;
    double fraction_lower = 0.0, fraction_upper = 0.0;
    int component_count = 0;
    std::array<int, kMaxComponents> components{};  // numbers 1 to 19

    // Results of the last calculation of a stream with known pressure.
    double component_fraction = 0.0;
    double molar_flow = 0.0;              // kmol/h
    double heating_value_flow = 0.0;      // as the property calculator gives it
    double standard_volume_flow = 0.0;    // Sm3/h
    double heating_value = 0.0;           // heating-value flow per Sm3/h
    double vapour_pressure = 0.0;
    double true_vapour_pressure = 0.0;

    // Objective and estimation terms.
    int optimise_kind = 0;  // optimisation_code: 18 flow price, 20 oil, 21 gas, 7 fuel, 1003 estimation
    double price = 0.0;
    int estimation_basis = flow_basis::kWeight;
    double reference_value = 0.0;
    double weight = 0.0;

    // Appends component number c (1 to 19). Returns false, appending
    // nothing, when the list is full or c is no component number.
    bool AddComponent(int c);

    // Derives the results from the stream; a stream whose pressure is not
    // known leaves every result as it was. Basis WEIGHT: the listed
    // components' share of the mass flow; MOL: their share of the molar
    // flow. A component listed twice counts twice. A stream without flow
    // gives fraction 0 and heating value per Sm3 0.
    void Calc();
};

// The dispatch entry of the unit kind.
void CalculateFlow(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
