// How the units of outside simulators report a failing automation call.
#pragma once

#include <string>

#include "common/status_codes.hpp"
#include "platform/automation_client.hpp"

namespace orv::flowsheet {

struct UnitEntry;

// The configuration's error code when an outside unit cannot be created or
// initialised.
inline constexpr int kOutsideLoadFailed = status::kConfigurationFailed;

// "The <stage> of unit <name> (<kind>) failed: code 0x..., <identifier>:
// <text>", framed by blank lines.
std::string OutsideCallFailure(const UnitEntry& unit, const char* stage, const platform::AutomationError& error);

// Prints the failure of a call while the configuration loads (stage:
// "construction", "initialisation") and throws orv::FatalError with
// kOutsideLoadFailed.
[[noreturn]] void FailOutsideLoad(const UnitEntry& unit, const char* stage, const platform::AutomationError& error);

// Runs a unit's initialisation; a failing call fails the load as above.
template <class Init>
void RunOutsideInitialisation(const UnitEntry& unit, Init&& init) {
    try {
        init();
    } catch (const platform::AutomationError& e) {
        FailOutsideLoad(unit, "initialisation", e);
    }
}

// Runs a unit's calculation; a failing call is printed and the status
// becomes failed_status, so the run stops with it.
void PrintOutsideCallFailure(const UnitEntry& unit, const char* stage, const platform::AutomationError& error);
template <class Calc>
void RunOutsideCalculation(const UnitEntry& unit, int& status, int failed_status, Calc&& calc) {
    try {
        calc();
    } catch (const platform::AutomationError& e) {
        PrintOutsideCallFailure(unit, "calculation", e);
        status = failed_status;
    }
}

} // namespace orv::flowsheet
