// Access from a unit entry to its unit object, and the unit's stream table,
// for the dispatch operations of the unit kinds.
#pragma once

#include <iostream>
#include <string>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "flowsheet/units/unit_findings.hpp"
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

// Where the unit's set pressure (or temperature) comes from: where a lock
// group of another leader gives it (its lock code is `lock`),
// "Set<kind>Lock(PRESSURE,<group>)"; where the optimiser moves it (its free
// code is `free` in a run that is no simulation), "Set<kind>Free";
// otherwise `control`. A lock or free code of 0 is never matched.
inline SetPointSource SetPointSourceOf(const Flowsheet& fs, const UnitEntry& unit, const char* kind,
                                       const std::string& control, int free, int lock) {
    if (lock != 0 && unit.lock_code == lock && unit.lock_group != unit.name) {
        return {CFormat("Set%sLock(PRESSURE,%s)", kind, unit.lock_group.c_str()), SetPointSource::Kind::kLock};
    }
    if (free != 0 && unit.free_code == free && fs.Settings().CalculationMode != calculation_mode::kSimulate) {
        return {CFormat("Set%sFree", kind), SetPointSource::Kind::kFree};
    }
    return {control, SetPointSource::Kind::kControl};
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
