/*
 * Records each Free, Lock, Optimise, Minimise or Equalise statement as a note keyed by what it
 * acts on, then refuses every later note whose key was already seen. NoteRoleStatement runs after
 * a statement's handler. The flowsheet's last unit is then the one the note is tied to, and a unit
 * count above units_before means the handler created a unit. Notes collect in
 * ParserState::role_notes in source order. CheckRolesGivenOnce walks them once, refusing each
 * repeat with both lines and the outcome and fix the note carries.
 */
#include "configuration/role_repeats.hpp"

#include <map>
#include <string>
#include <vector>

#include "common/cformat.hpp"
#include "configuration/constraint_repeats.hpp"
#include "configuration/statement_catalogue.hpp"
#include "configuration/statement_helpers.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/hysys_model.hpp"
#include "flowsheet/units/proii_model.hpp"
#include "flowsheet/units/px_model.hpp"
#include "methanol/ex_model.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

// The four outside-model kinds. Each gets a free key per freed value, and its objective terms add
// up instead of replacing one another.
bool IsOutsideModel(int type_code) {
    return type_code == fs::unit_type::kExModel || type_code == fs::unit_type::kPxModel ||
           type_code == fs::unit_type::kHysysModel || type_code == fs::unit_type::kProiiModel;
}

// The value an outside model's Free statement has just freed: the name of
// the Control entry it is bound to (a HYSYS variable by its address); empty
// when the unit holds no such entry.
std::string FreedValue(const fs::UnitEntry& unit) {
    // The note is made after the handler has run, so the last entry of the free list is the one
    // this statement added.
    const auto free_name = [](const fs::OutsideModelLists& lists) {
        return lists.free.empty() ? std::string() : lists.free[lists.free.last()].name;
    };
    if (unit.ex_model) return free_name(unit.ex_model->lists);
    if (unit.px_model) return free_name(unit.px_model->lists);
    if (unit.hysys_model) {
        const fs::HysysModel& m = *unit.hysys_model;
        if (m.free.empty()) return {};
        // The free entry refers to the Control table by index. An index outside it gives an empty
        // value, so all such frees on one unit share the key "free|unit N|".
        const int c = m.free[m.free.last()].control;
        if (c < 0 || c >= m.control.size()) return {};
        const fs::HysysAddress& a = m.control[c];
        return CFormat("%s %s of %s, component %d", a.kind.c_str(), a.word.c_str(), a.stream.c_str(), a.component);
    }
    if (unit.proii_model) {
        const fs::ProiiModel& m = *unit.proii_model;
        if (m.free.empty()) return {};
        const fs::ProiiNames& n = m.free[m.free.last()].names;
        return n[0] + " " + n[1] + " " + n[2];
    }
    return {};
}

// Units with several free variables, each made free by its own statement:
// a train, a column, a column file's compressor.
bool FreesEachByStatement(const fs::UnitEntry& unit) {
    return unit.type_code == fs::unit_type::kReCompTrain || unit.type_code == fs::unit_type::kColumn ||
           unit.recomp_compressor != nullptr;
}

} // namespace

bool IsRoleStatement(const StatementEntry& entry) {
    switch (entry.qualifier) {
    case Qualifier::Free:
    case Qualifier::Lock:
    case Qualifier::Optimise:
    case Qualifier::Minimise:
    case Qualifier::Equalise:
        return true;
    default:
        return false;
    }
}

void NoteRoleStatement(const Statement& statement, const StatementEntry& entry, int units_before,
                       ParserState& state) {
    const fs::Flowsheet& sheet = statement.flowsheet();
    const int u = sheet.LastUnitIndex();
    // With no unit yet there is nothing to tie the note to, so the statement goes unnoted.
    if (u < 0) return;
    const fs::UnitEntry& unit = sheet.Unit(u);
    // Objective and estimation terms on streams create a new flow unit each time, which raises the
    // count past units_before.
    const bool created = sheet.UnitCount() > units_before;
    const StatementQuantity quantity = QuantityOf(statement, entry);
    const std::string on_unit = CFormat("|unit %d", u);
    const std::string unit_text = UnitNamed(sheet, u);
    const bool precalc = entry.keyword == Keyword::SetPxPrecalc;

    RoleNote note;
    note.line = SourceLine{statement.line_index(), std::string(statement.line())};
    // For example "SetCoolerFree(10,40)": the written name and the words joined by commas, shown
    // in the refusal.
    note.written = statement.WrittenName() + "(" + Join(statement.Words(), ",") + ")";
    switch (entry.qualifier) {
    case Qualifier::Free:
        note.outcome = "the second would replace the first";
        note.fix = "Make each variable free in one statement, with the bounds the optimiser is to keep";
        // Keyed by the statement's quantity, so freeing a train's pressure and its speed gives two
        // keys, while freeing its pressure twice collides.
        if (precalc || FreesEachByStatement(unit)) {
            note.key = quantity.key + on_unit;
            note.role = quantity.text + " on " + unit_text;
        } else if (IsOutsideModel(unit.type_code)) {
            const std::string value = FreedValue(unit);
            // For example "free|unit 3|" followed by the freed value's name, so two values freed
            // on one outside model stay apart.
            note.key = "free" + on_unit + "|" + value;
            note.role = "the free variable " + value + " of " + unit_text;
        } else {
            // The unit's one free variable, whichever statement frees it.
            note.key = "free" + on_unit;
            note.role = "the free variable of " + unit_text;
            note.fix = "Each " + std::string(UnitKindName(unit.type_code)) +
                       " unit has one free variable: free it in one statement, with the bounds the optimiser is to "
                       "keep";
        }
        break;
    case Qualifier::Lock:
        note.outcome = "the second would replace the first";
        if (precalc) {
            note.key = quantity.key + on_unit;
            note.role = quantity.text + " on " + unit_text;
            note.fix = "Give each pipe-length tag once";
        } else {
            // Every other Lock on a unit shares this key whatever its word, so any two Lock
            // statements on the same unit collide.
            note.key = "lock" + on_unit;
            note.role = "the lock of " + unit_text;
            note.fix = "Lock each unit to one group, in one statement";
        }
        break;
    default: {
        const bool estimation = entry.qualifier == Qualifier::Equalise;
        // A created unit is new each time, so its index would never repeat; leaving it out lets
        // two statements pricing the same stream collide. A term acting on an existing unit, such
        // as a train's power, adds the unit.
        note.key = quantity.key + (created ? std::string() : on_unit);
        note.role = (estimation ? "the estimation term " : "the objective term ") + quantity.text +
                    (created ? std::string() : " on " + unit_text);
        // Terms on streams and an outside model's lists hold every
        // statement; a unit holds one price.
        note.outcome = created || IsOutsideModel(unit.type_code) ? "both would count in the objective"
                                                                 : "the second would replace the first";
        note.fix = estimation ? "Give each measured value once, with its reference value and weight"
                              : "Price each quantity once, in one statement with the whole price";
        break;
    }
    }
    state.role_notes.push_back(std::move(note));
}

void CheckRolesGivenOnce(const ParserState& state, std::string_view source) {
    // Maps each key to its first note. The pointers stay valid because role_notes is not changed
    // during the walk.
    std::map<std::string, const RoleNote*> given;
    for (const RoleNote& note : state.role_notes) {
        // emplace never overwrites, so a third repeat is reported against the first note, not the
        // second.
        const auto [at, first_time] = given.emplace(note.key, &note);
        if (first_time) continue;
        const RoleNote& first = *at->second;
        RefuseLine(source, note.line,
                   CFormat("%s is given twice: line %d (%s) and line %d (%s), and %s", note.role.c_str(),
                           first.line.index + 1, first.written.c_str(), note.line.index + 1, note.written.c_str(),
                           note.outcome.c_str()),
                   note.fix);
    }
}

} // namespace orv::configuration
