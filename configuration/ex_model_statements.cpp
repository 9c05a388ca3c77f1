/*
 * Handlers of the methanol plant unit's statements. The creating statement makes an outside unit
 * and gives it an ExModel built with the unit's name. Each list statement fetches the current
 * unit's lists through Lists and hands them to the shared outside-model handler with
 * kExModelDialect. After a Control or Free entry is appended, the methanol model's own checks
 * judge that entry. ExModelResultUnit maps a result name to its unit text.
 */
#include "configuration/ex_model_statements.hpp"

#include "configuration/outside_model_statements.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/unit_object.hpp"
#include "methanol/ex_model.hpp"

#include <string>
#include <utility>

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

// The current unit must be of the methanol plant type; UnitObject gives its ExModel, whose lists
// the handlers fill.
fs::OutsideModelLists& Lists(const Statement& statement) {
    fs::UnitEntry& unit = statement.CurrentUnit(fs::unit_type::kExModel);
    return fs::UnitObject(unit, unit.ex_model).lists;
}

} // namespace

void ExModelStatement(const Statement& statement) {
    std::string text;
    fs::UnitEntry& unit = CreateOutsideUnit(statement, text, fs::unit_type::kExModel, "ExModel");
    unit.ex_model = fs::MakeUnit<methanol::ExModel>(unit.name);
}

void ExModelInFlowStatement(const Statement& s) { OutsideInFlowStatement(s, Lists(s), kExModelDialect); }
void ExModelOutFlowStatement(const Statement& s) { OutsideOutFlowStatement(s, Lists(s), kExModelDialect); }
void ExModelModeStatement(const Statement& s) { OutsideModeStatement(s, Lists(s), kExModelDialect); }
void ExModelCalculateStatement(const Statement& s) { OutsideCalculateStatement(s, Lists(s), kExModelDialect); }
void ExModelControlStatement(const Statement& s) {
    fs::OutsideModelLists& lists = Lists(s);
    OutsideControlStatement(s, lists, kExModelDialect);
    // The shared handler has just appended, so last() is this statement's entry; it also gets the
    // statement's line index.
    fs::ControlItem& item = lists.control[lists.control.last()];
    item.line = s.line_index();
    // An empty text means the name and value are accepted; any other text becomes the refusal
    // reason.
    const std::string refused = methanol::RefusedNamedInput(item.name, item.value);
    if (!refused.empty()) s.Refuse(refused, "");  // the text says what is wrong and what to do
}
void ExModelFreeStatement(const Statement& s) {
    fs::OutsideModelLists& lists = Lists(s);
    OutsideFreeStatement(s, lists, kExModelDialect);
    // Checks the Free entry just appended, with the name copied from its Control entry and the
    // bounds already turned into numbers.
    const fs::FreeItem& item = lists.free[lists.free.last()];
    const std::string refused = methanol::RefusedFreeEntry(item.name, item.lower, item.upper);
    if (!refused.empty()) s.Refuse(refused, "");
}
void ExModelConstraintStatement(const Statement& s) { OutsideConstraintStatement(s, Lists(s), kExModelDialect); }
void ExModelOptimiseStatement(const Statement& s) { OutsideOptimiseStatement(s, Lists(s), kExModelDialect); }
void ExModelEqualiseStatement(const Statement& s) { OutsideEqualiseStatement(s, Lists(s), kExModelDialect); }

std::string ExModelResultUnit(std::string_view name) {
    // The primary reformer's duty, the secondary reformer's outlet
    // temperature, the whole plant's feed of mass and of carbon and the
    // hydrogen share of the pre-reformer's outlet.
    static constexpr std::pair<std::string_view, const char*> kUnits[] = {
        {"Primref_effekt", "MW"}, {"Sekref_temp", "C"}, {"Føde_massestrøm", "ton/h"},
        {"Føde_karbonstrøm", "ton/h"}, {"Preref_H2", "%"}};
    // Exact, case-sensitive match over the five names; any other name returns an empty string.
    for (const auto& [result, unit] : kUnits) {
        if (result == name) return unit;
    }
    return {};
}

} // namespace orv::configuration
