// Access from a unit entry to its unit object, and the unit's stream table,
// for the dispatch operations of the unit kinds.
#pragma once

#include <iostream>
#include <string>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "flowsheet/flowsheet.hpp"
#include "properties/stream.hpp"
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

} // namespace orv::flowsheet
