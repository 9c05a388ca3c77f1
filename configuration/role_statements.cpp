#include "configuration/role_statements.hpp"
#include "configuration/statement_helpers.hpp"

#include <array>
#include <string>
#include <string_view>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/cooler.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "flowsheet/units/expander.hpp"
#include "flowsheet/units/unit_codes.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

std::string FirstWord(const Statement& statement) {
    std::string word;
    statement.Convert("%s", word);
    return word;
}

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

// A Free statement without a word: (lower, upper, typical), echoed.
std::array<double, 3> ReadFree(const Statement& statement, const char* echo, bool three_decimals = false) {
    double lower = 0.0, upper = 0.0, typical = 0.0;
    statement.Convert("%f %f %f", lower, upper, typical);
    if (three_decimals) {
        statement.Echo("\n %-20s %-10.2f %-10.2f %-10.3f", echo, lower, upper, typical);
    } else {
        statement.Echo("\n %-20s %-10.2f %-10.2f %-10.2f", echo, lower, upper, typical);
    }
    return {lower, upper, typical};
}

// A Constrain statement: two bound texts, echoed; their values (UNBOUND
// gives no bound).
struct Bounds {
    double lower = 0.0, upper = 0.0;
};

Bounds ReadBoundTexts(const Statement& statement, const char* echo) {
    std::string lower, upper;
    statement.Convert("%s %s", lower, upper);
    statement.Echo("\n %-20s %-10s %-10s", echo, lower.c_str(), upper.c_str());
    return {statement.Bound(lower, BoundSide::Lower), statement.Bound(upper, BoundSide::Upper)};
}

// Whether a surge or recycle constraint acts: not under CompressorMode
// SIMPLE at the moment it is read, which the echo then says.
bool ActiveForCompressorMode(const Statement& statement) {
    if (statement.flowsheet().Settings().CompressorMode != fs::compressor_mode::kSimple) return true;
    statement.Echo("\n %-20s", "Not active for simple compressor");
    return false;
}

// A recycle share in per cent as a fraction; the bound words stay as they
// are, so that no bound stays no bound.
double PercentToFraction(double percent) {
    if (percent <= kUnboundLower || percent >= kUnboundUpper) return percent;
    return percent / 100.0;
}

fs::ReCompTrain& CurrentTrain(const Statement& statement, fs::UnitEntry** entry = nullptr) {
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kReCompTrain);
    if (entry != nullptr) *entry = &unit;
    return *unit.recomp_train;
}

// A lock-group name fits an 80-character field.
void CheckGroup(const Statement& statement, const std::string& group) {
    statement.CheckLength(group, fs::Flowsheet::kMaxNameLength, "lock-group name");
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
    if (!ActiveForCompressorMode(statement)) return;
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
    unit.cooler->free_values = {free.lower + kCelsiusToKelvin, free.upper + kCelsiusToKelvin,
                                free.typical + kCelsiusToKelvin};
}

// --- Recycle-compressor train ------------------------------------------------

void ReCompSurgeConstraintStatement(const Statement& statement) {
    double surge = 0.0, control = 0.0;
    statement.Convert("%f %f", surge, control);
    statement.Echo("\n %-20s %-10.2f %-10.2f", "ReCompSurgeConstraint", surge, control);
    if (!ActiveForCompressorMode(statement)) return;
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->constraint_code = fs::constraint_code::kSurge;
    t.surge_constraint_code = fs::constraint_code::kSurge;
    t.surge_head = surge;
    t.surge_control_head = control;
}

void ReCompPressureFreeStatement(const Statement& statement) {
    const std::array<double, 3> numbers = ReadFree(statement, "ReCompPressureFree");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->free_code = fs::free_code::kPressure;
    t.pressure_free_code = fs::free_code::kPressure;
    t.pressure_numbers = numbers;
}

void ReCompPressureConstraintStatement(const Statement& statement) {
    const Bounds b = ReadBoundTexts(statement, "ReCompPressureConstrain");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->constraint_code = fs::constraint_code::kPressure;
    t.pressure_constraint_code = fs::constraint_code::kPressure;
    t.pressure_numbers[0] = b.lower;
    t.pressure_numbers[1] = b.upper;
}

void ReCompTemperatureConstraintStatement(const Statement& statement) {
    const Bounds b = ReadBoundTexts(statement, "ReCompTemperatureConstrain");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->constraint_code = fs::constraint_code::kTemperature;
    t.temperature_constraint_code = fs::constraint_code::kTemperature;
    t.temperature_bounds = {b.lower + kCelsiusToKelvin, b.upper + kCelsiusToKelvin};
}

void ReCompPowerConstraintStatement(const Statement& statement) {
    const Bounds b = ReadBoundTexts(statement, "ReCompPowerConstrain");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->constraint_code = fs::constraint_code::kPower;
    t.power_constraint_code = fs::constraint_code::kPower;
    t.power_bounds = {b.lower, b.upper};
}

void ReCompPowerMinimiseStatement(const Statement& statement) {
    double price = 0.0;
    statement.Convert("%f", price);
    statement.Echo("\n %-20s %-10.2f", "ReCompPowerMinimise", price);
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->optimisation_code = fs::optimisation_code::kMinimise;
    t.power_price = price;
}

void ReCompRecycleFreeStatement(const Statement& statement) {
    const std::array<double, 3> percent = ReadFree(statement, "ReCompRecycleFree");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->free_code = fs::free_code::kRecycle;
    t.recycle_free_code = fs::free_code::kRecycle;
    for (int i = 0; i < 3; ++i) t.recycle_free_numbers[i] = PercentToFraction(percent[i]);
}

void ReCompRecycleConstraintStatement(const Statement& statement) {
    const Bounds b = ReadBoundTexts(statement, "ReCompRecycleConstrain");
    if (!ActiveForCompressorMode(statement)) return;
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->constraint_code = fs::constraint_code::kRecycle;
    t.recycle_constraint_code = fs::constraint_code::kRecycle;
    t.recycle_bounds = {PercentToFraction(b.lower), PercentToFraction(b.upper)};
}

void ReCompSpeedFreeStatement(const Statement& statement) {
    const std::array<double, 3> numbers = ReadFree(statement, "ReCompSpeedFree", /*three_decimals=*/true);
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->free_code = fs::free_code::kSpeed;
    t.speed_free_code = fs::free_code::kSpeed;
    t.speed_free_numbers = numbers;
}

void ReCompSpeedLockStatement(const Statement& statement) {
    std::string group;
    statement.Convert("%s", group);
    statement.Echo("\n %-20s %-10s", "ReCompSpeedLock", group.c_str());
    CheckGroup(statement, group);
    fs::UnitEntry* unit = nullptr;
    CurrentTrain(statement, &unit);
    unit->lock_code = fs::lock_code::kSpeed;
    unit->lock_group = group;
}

void ReCompCoolerFreeStatement(const Statement& statement) {
    const std::array<double, 3> numbers = ReadFree(statement, "ReCompCoolerFree");
    fs::UnitEntry* unit = nullptr;
    fs::ReCompTrain& t = CurrentTrain(statement, &unit);
    unit->free_code = fs::free_code::kTemperature;
    t.cooler.free_code = fs::free_code::kTemperature;
    for (int i = 0; i < 3; ++i) t.cooler.free_values[i] = numbers[i] + kCelsiusToKelvin;
}

} // namespace orv::configuration
