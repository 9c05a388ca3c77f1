#include "configuration/role_statements.hpp"
#include "configuration/statement_helpers.hpp"

#include <string>
#include <string_view>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/cooler.hpp"
#include "flowsheet/units/expander.hpp"
#include "flowsheet/units/unit_codes.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

// A Free statement with its word: (word, lower, upper, typical).
struct WordFree {
    std::string word;
    double lower = 0.0, upper = 0.0, typical = 0.0;
};

WordFree ReadWordFree(const Statement& statement, const char* echo) {
    WordFree free;
    statement.Convert("%s %f %f %f", free.word, free.lower, free.upper, free.typical);
    statement.Echo("\n %-20s %-10s %-10.2f %-10.2f %-10.2f", echo, free.word.c_str(), free.lower, free.upper,
                   free.typical);
    return free;
}

// A Free statement of the compressor on curves: (lower, upper, typical),
// echoed; the numbers are not kept.
void ReadFree(const Statement& statement, const char* echo, bool three_decimals = false) {
    double lower = 0.0, upper = 0.0, typical = 0.0;
    statement.Convert("%f %f %f", lower, upper, typical);
    if (three_decimals) {
        statement.Echo("\n %-20s %-10.2f %-10.2f %-10.3f", echo, lower, upper, typical);
    } else {
        statement.Echo("\n %-20s %-10.2f %-10.2f %-10.2f", echo, lower, upper, typical);
    }
}

// A Constrain statement of the compressor on curves: two bound texts,
// echoed; the bounds are not kept.
void ReadBoundTexts(const Statement& statement, const char* echo) {
    std::string lower, upper;
    statement.Convert("%s %s", lower, upper);
    statement.Echo("\n %-20s %-10s %-10s", echo, lower.c_str(), upper.c_str());
}

} // namespace

// --- Expander and simple compressor ----------------------------------------

void ExpanderFreeStatement(const Statement& statement) {
    if (!Contains(FirstWord(statement), "PRESSURE")) return;
    const WordFree free = ReadWordFree(statement, "ExpanderFree");
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kExpander);
    unit.free_code = fs::free_code::kPressure;
    unit.expander->free_code = fs::free_code::kPressure;
    unit.expander->free_values = {free.lower, free.upper, free.typical};
}

void ExpanderLockStatement(const Statement& statement) {
    if (!Contains(FirstWord(statement), "PRESSURE")) return;
    std::string word, group;
    statement.Convert("%s %s", word, group);
    statement.Echo("\n %-20s %-10s %-10s", "ExpanderLock", word.c_str(), group.c_str());
    CheckGroup(statement, group);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kExpander);
    unit.lock_code = fs::lock_code::kPressure;
    unit.lock_group = group;
}

void SimpleCompressorFreeStatement(const Statement& statement) {
    if (!Contains(FirstWord(statement), "PRESSURE")) return;
    std::string word;
    double lower = 0.0, upper = 0.0, typical = 0.0;
    statement.Convert("%s %f %f %f", word, lower, upper, typical);
    statement.Echo("\n %-20s %-10.2f %-10.2f %-10.2f", "SimpleCompressorFree", lower, upper, typical);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kSimpleCompressor);
    unit.free_code = fs::free_code::kPressure;
    unit.simple_compressor->free_code = fs::free_code::kPressure;
    unit.simple_compressor->free_values = {lower, upper, typical};
}

// --- Compressor on curves ------------------------------------------------------

void CompPressureFreeStatement(const Statement& statement) {
    ReadFree(statement, "CompPressureFree");
    statement.CurrentUnit(fs::unit_type::kCompressor).free_code = fs::free_code::kPressure;
}

void CompTemperatureConstraintStatement(const Statement& statement) {
    ReadBoundTexts(statement, "CompTemperatureConstrain");
    statement.CurrentUnit(fs::unit_type::kCompressor).constraint_code = fs::constraint_code::kTemperature;
}

void CompPowerConstraintStatement(const Statement& statement) {
    ReadBoundTexts(statement, "CompPowerConstrain");
    statement.CurrentUnit(fs::unit_type::kCompressor).constraint_code = fs::constraint_code::kPower;
}

void CompPowerMinimiseStatement(const Statement& statement) {
    double price = 0.0;
    statement.Convert("%f", price);
    statement.Echo("\n %-20s %-10.2f", "CompPowerMinimise", price);
}

void CompRecycleControlStatement(const Statement& statement) {
    double value = 0.0;
    statement.Convert("%f", value);
    statement.Echo("\n %-20s %-10.2f", "CompRecycleControl", value);
}

void CompRecycleFreeStatement(const Statement& statement) {
    ReadFree(statement, "CompRecycleFree");
    statement.CurrentUnit(fs::unit_type::kCompressor).free_code = fs::free_code::kRecycle;
}

void CompRecycleConstraintStatement(const Statement& statement) {
    ReadBoundTexts(statement, "CompRecycleConstrain");
    if (statement.flowsheet().Settings().CompressorMode == fs::compressor_mode::kSimple) {
        statement.Echo("\n %-20s", "Not active for simple compressor");
        return;
    }
    statement.CurrentUnit(fs::unit_type::kCompressor).constraint_code = fs::constraint_code::kRecycle;
}

void CompSpeedFreeStatement(const Statement& statement) {
    ReadFree(statement, "CompSpeedFree", /*three_decimals=*/true);
    statement.CurrentUnit(fs::unit_type::kCompressor).free_code = fs::free_code::kSpeed;
}

void CompSpeedLockStatement(const Statement& statement) {
    std::string group;
    statement.Convert("%s", group);
    statement.Echo("\n %-20s %-10s", "CompSpeedLock", group.c_str());
    CheckGroup(statement, group);
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kCompressor);
    unit.lock_code = fs::lock_code::kSpeed;
    unit.lock_group = group;
}

// --- Cooler ------------------------------------------------------------------

void CoolerFreeStatement(const Statement& statement) {
    if (!Contains(FirstWord(statement), "TEMPERATURE")) return;
    const WordFree free = ReadWordFree(statement, "CoolerFree");
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kCooler);
    unit.free_code = fs::free_code::kTemperature;
    unit.cooler->free_code = fs::free_code::kTemperature;
    unit.cooler->free_values = {free.lower + kZeroCelsius_K, free.upper + kZeroCelsius_K,
                                free.typical + kZeroCelsius_K};
}

} // namespace orv::configuration
