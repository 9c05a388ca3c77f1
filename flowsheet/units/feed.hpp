// Feed unit (type code 4): a process feed made from a configured
// composition, state and flow, flashed at its pressure and temperature, or
// at its pressure and enthalpy when only the enthalpy is given.
#pragma once

#include <string>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

class StreamTable;

class Feed {
public:
    StreamTable* table = nullptr;
    std::string name;  // of the unit entry, for messages; the dispatch sets it
    // State and composition as the statements set them: flags, phase,
    // pressure (bar), temperature (K), enthalpy (kJ/kg) and component flows
    // (ton/h). The flows keep their configured proportions; a calculation
    // scales a copy.
    Stream record;
    int component_count = 0;  // n of the composition statement
    int flow_switch = 0;      // 1 once a flow statement was read
    // Flow in the unit of its basis: ton/h (WEIGHT) or kmol/h (MOL). It
    // stays in that unit: the optimiser moves it there too.
    double flow = 0.0;
    int flow_basis = flow_basis::kWeight;
    double scale_factor = 1.0;  // read by no calculation
    int outlet = 0;
    int free_code = 0;  // 5 when the flow is free
    int free_basis = flow_basis::kWeight;  // the flow basis when the Free statement was read
    // Bounds and typical value of the free flow, in the unit of free_basis.
    double lower_bound = 0.0;
    double upper_bound = 0.0;
    double typical_value = 0.0;
    properties::PropertyPackage package;

    // Results of the last calculation in ton/h: the outlet flow, and the
    // bounds of a free flow (converted from kmol/h when its basis is MOL).
    double flow_tonh = 0.0;
    double lower_bound_tonh = 0.0;
    double upper_bound_tonh = 0.0;

    // CalcStreams on the unit's own table and outlet.
    void Calc();
    // Makes the outlet: a cleared stream when the flow is not above 1e-10,
    // or the state lies outside the equation of state's range (in every
    // pass mode); otherwise the record's flows scaled to the flow
    // (when a flow statement was read; else the configured flows stand),
    // flashed at the record's pressure and temperature (at its pressure and
    // enthalpy when the temperature is marked unknown and the enthalpy
    // known; the configuration refuses a feed with neither) and stored unless the
    // pass mode is 3 (refit). A flow in kmol/h is turned into ton/h with the
    // record's ratio of mass to molar flow, at every calculation afresh. When
    // the property calculator does nothing (pass mode 4) the scaled record
    // is stored unflashed.
    //
    // The feed names what is wrong at the plant's source (unit_findings.hpp):
    // a feed that gives no material (an all-zero composition, or a flow not
    // above 1e-10) as status::kNoMaterial, which counts where the recycle
    // loop's tear stream then holds no stream; a pressure above kEosMaxPressure_bar or a
    // temperature outside kEosMinTemperature_K to kEosMaxTemperature_K as
    // status::kOutsideEosRange, with the pressure it would be in bar had it
    // been given in Pa or kPa (OutsideEosPressure).
    void CalcStreams(StreamTable& table, int out);
};

// The dispatch entry of the unit kind.
void CalculateFeed(Flowsheet& flowsheet, UnitEntry& unit, int& status);

} // namespace orv::flowsheet
