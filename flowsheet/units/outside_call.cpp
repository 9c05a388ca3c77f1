#include "flowsheet/units/outside_call.hpp"

#include <iostream>

#include "common/error.hpp"
#include "flowsheet/flowsheet.hpp"
#include "common/cformat.hpp"

namespace orv::flowsheet {

std::string OutsideCallFailure(const UnitEntry& unit, const char* stage, const platform::AutomationError& error) {
    const char* kind = UnitClassName(unit.type_code);
    return CFormat("\n\n The %s of unit %s (%s) failed: %s\n", stage, unit.name.c_str(), kind != nullptr ? kind : "?",
                   error.Describe().c_str());
}

void PrintOutsideCallFailure(const UnitEntry& unit, const char* stage, const platform::AutomationError& error) {
    const std::string printed = OutsideCallFailure(unit, stage, error);
    std::cout << printed;
    NoteFailureMessage(printed);
}

void FailOutsideLoad(const UnitEntry& unit, const char* stage, const platform::AutomationError& error) {
    Fail(OutsideCallFailure(unit, stage, error), kOutsideLoadFailed);
}

} // namespace orv::flowsheet
