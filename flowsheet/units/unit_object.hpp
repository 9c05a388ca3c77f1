// Access from a unit entry to its unit object, and the unit's stream table,
// for the dispatch operations of the unit kinds.
#pragma once

#include <iostream>
#include <string>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "flowsheet/flowsheet.hpp"
#include "properties/stream.hpp"
#include "properties/property_package.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {

// The object in the entry's slot; an entry whose slot is empty (a unit
// entry made without its object) refuses the calculation with code -1.
template <class T>
T& UnitObject(const UnitEntry& unit, const UnitPtr<T>& slot) {
    if (!slot) {
        Fail(CFormat("\n\n Unit %s of kind %d has no unit object.\n", unit.name.c_str(), unit.type_code));
    }
    return *slot;
}

// The stream table a unit works on; a unit that was never given one refuses
// the calculation with code -1 (what: the class name).
inline StreamTable& UnitTable(StreamTable* table, const char* what) {
    if (table == nullptr) {
        Fail(CFormat("\n\n A %s unit has no stream table.\n", what));
    }
    return *table;
}

// Refuses the calculation of a unit whose settings leave it nothing to
// calculate with: prints "<kind> <name>: <reason>." and throws
// orv::FatalError with code -1, which stops the run.
[[noreturn]] inline void RefuseUnit(const char* kind, const std::string& name, const std::string& reason) {
    Fail(CFormat("\n\n %s %s: %s.\n", kind, name.c_str(), reason.c_str()));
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

} // namespace orv::flowsheet
