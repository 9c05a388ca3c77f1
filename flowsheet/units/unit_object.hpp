// Access from a unit entry to its unit object, and the unit's stream table,
// for the dispatch operations of the unit kinds.
#pragma once

#include <iostream>
#include <string>

#include "common/error.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/stream.hpp"
#include "flowsheet/stream_table.hpp"
#include "properties/property_package.hpp"

namespace orv::flowsheet {

// The object in the entry's slot; an entry whose slot is empty (a unit
// entry made without its object) refuses the calculation with code -1.
template <class T>
T& UnitObject(const UnitEntry& unit, const UnitPtr<T>& slot) {
    if (!slot) {
        const std::string message =
            CFormat("\n\n Unit %s of kind %d has no unit object.\n", unit.name.c_str(), unit.type_code);
        std::cout << message;
        throw orv::FatalError(message, -1);
    }
    return *slot;
}

// The stream table a unit works on; a unit that was never given one refuses
// the calculation with code -1 (what: the class name).
inline StreamTable& UnitTable(StreamTable* table, const char* what) {
    if (table == nullptr) {
        const std::string message = CFormat("\n\n A %s unit has no stream table.\n", what);
        std::cout << message;
        throw orv::FatalError(message, -1);
    }
    return *table;
}

// Refuses the calculation of a unit whose settings leave it nothing to
// calculate with: prints "<kind> <name>: <reason>." and throws
// orv::FatalError with code -1, which stops the run.
[[noreturn]] inline void RefuseUnit(const char* kind, const std::string& name, const std::string& reason) {
    const std::string message = CFormat("\n\n %s %s: %s.\n", kind, name.c_str(), reason.c_str());
    std::cout << message;
    throw orv::FatalError(message, -1);
}

// The record a unit hands to a flash at pressure and temperature: the
// inlet's material at the new pressure and temperature, temperature and
// enthalpy flagged known, and a phase that was not known taken as MIXED.
inline Stream AtPressureAndTemperature(const Stream& inlet, double P_bar, double T_K) {
    Stream working = inlet;
    working.pressure = P_bar;
    working.temperature = T_K;
    working.temperature_known = 1;
    if (working.phase_known != 1) {
        working.phase_known = 1;
        working.phase = kMixed;
    }
    working.enthalpy_known = 1;
    return working;
}

// The opening of a one-inlet unit: the pass mode copied into the unit's
// calculator and the inlet loaded. An inlet whose pressure is not known goes
// unchanged to the outlet, in every pass mode; the result is then true and
// the unit has nothing more to do.
inline bool LoadOrPassThrough(properties::PropertyPackage& package, Stream* inlet_record, StreamTable& t, int in,
                              int out) {
    package.SetMethod(t);
    inlet_record->Load(t, in);
    if (inlet_record->PressureKnown()) return false;
    inlet_record->Store(t, out);
    return true;
}

// Flashes the working record (spec 1 at its temperature, 2 at its
// enthalpy; flags of phase, temperature and enthalpy set) into the outlet.
// Outside a refit the outlet starts as the working record, so that a pass in
// which the calculator does nothing (pass mode 4) leaves it standing; a
// refit leaves the outlet as the last pass left it. When the calculator was
// to flash (pass modes 1 and 2) and the outlet came back without a known
// phase, the flash failed: the outlet becomes the fallback, a warning names
// the unit (kind, name) and what its outlet keeps, and the result is true.
inline bool FlashOutlet(properties::PropertyPackage& package, const Stream& working, int spec, Stream* outlet,
                        const Stream& fallback, const char* kind, const std::string& name, const char* kept) {
    if (package.method != pass_mode::kRefit) *outlet = working;
    package.Calc(working, spec, outlet);
    const bool flashes = package.method == pass_mode::kRigorous || package.method == pass_mode::kResponseSurface;
    if (!flashes || outlet->phase_known == 1) return false;
    std::cout << CFormat("\n WARNING: %s %s: flash failed, %s.\n", kind, name.c_str(), kept);
    *outlet = fallback;
    return true;
}

} // namespace orv::flowsheet
