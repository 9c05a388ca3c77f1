/*
 * Detects constraint statements that bound one quantity twice on the same side. After each
 * constraint handler has run, NoteConstraintStatement records a ConstraintNote. The note holds a
 * key built by QuantityOf from the statement's name and the words naming what it bounds, plus its
 * line, its unit and the sides its bounds cover. CheckConstraintsGivenOnce runs once all notes are
 * in. It completes component-fraction keys from the now finished flow units, groups the notes by
 * key in the order they were noted, and refuses the later of any two that share a side.
 * SharedBound words what is repeated.
 */
#include "configuration/constraint_repeats.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/cformat.hpp"
#include "configuration/statement_catalogue.hpp"
#include "configuration/statement_helpers.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/flow_unit.hpp"
#include "flowsheet/units/unit_codes.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

// Whether the argument names what the statement bounds. Bounds and the
// numbers a statement sets (a surge head, a smallest temperature
// difference) do not, nor a HYSYS constraint's active flag: the same value
// given once active and once not is still given twice.
bool NamesTheQuantity(const Argument& a) {
    // The Bound and LowerBound kinds, and any kind not listed, fall to the default and return
    // false.
    switch (a.kind) {
    case ArgumentKind::Name:
    case ArgumentKind::Stream:
    case ArgumentKind::StreamNumber:
    case ArgumentKind::Text:
    case ArgumentKind::Word:
        return true;
    case ArgumentKind::Int:
        // An Int argument names the quantity unless its label is exactly "active flag".
        return a.label != "active flag";
    default:
        return false;
    }
}

// A word as the key holds it: a number in one form ("05" and "5" are the
// same stream of a column).
std::string KeyWord(const std::string& word) {
    // A word that ScanWholeNumber accepts is rewritten with %.17g, so "05" and "5" both become
    // "5". Any other word passes unchanged.
    double v = 0.0;
    return ScanWholeNumber(word, v) ? CFormat("%.17g", v) : word;
}

std::string Trimmed(std::string text) {
    // Drops trailing blanks only. A name of blanks alone becomes empty, since npos + 1 wraps to 0.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// A component fraction's quantity is completed by the Mode and component
// statements after it: its basis and its components (a component listed
// twice counts twice, so the list is compared as it counts).
void AddComponents(const fs::Flowsheet& sheet, const ConstraintNote& note, std::string& key, std::string& quantity) {
    // A note whose unit index lies outside the flowsheet, or whose unit is not a flow unit holding
    // a component-fraction constraint, keeps its key and text as they are.
    if (note.unit < 0 || note.unit >= sheet.UnitCount()) return;
    const fs::UnitEntry& unit = sheet.Unit(note.unit);
    if (unit.type_code != fs::unit_type::kFlow || unit.constraint_code != fs::constraint_code::kComponentFraction ||
        !unit.flow) {
        return;
    }
    const fs::Flow& flow = *unit.flow;
    // Only the first component_count entries count. Sorting removes the effect of listing order
    // but keeps duplicates, so 3,1,3 becomes 1,3,3.
    std::vector<int> components(flow.components.begin(), flow.components.begin() + flow.component_count);
    std::sort(components.begin(), components.end());
    std::vector<std::string> numbers;
    for (int c : components) numbers.push_back(std::to_string(c));
    const bool mol = flow.component_basis == fs::flow_basis::kMol;
    // Example: basis code b with components 1,3,3 adds "|b|1,3,3" to the key and " of components
    // 1, 3, 3, MOL basis" to the text. Any basis other than the mol code is worded WEIGHT.
    key += "|" + std::to_string(flow.component_basis) + "|" + Join(numbers, ",");
    quantity += CFormat(" of component%s %s, %s basis", numbers.size() == 1 ? "" : "s",
                        numbers.empty() ? "(none)" : Join(numbers, ", ").c_str(), mol ? "MOL" : "WEIGHT");
}

// What the two statements both bound, as the refusal says it.
std::string SharedBound(const ConstraintNote& first, const ConstraintNote& second) {
    // The cases are tried in this order: both notes one-bound, both equalities, one equality, then
    // the sides they share. The caller comes here only when a side is shared, so the last branch
    // names the upper bound whenever the lower is not shared by both.
    if (first.one_bound && second.one_bound) return second.quantity + " is";
    if (first.equality && second.equality) return "the equality of " + second.quantity + " is";
    if (first.equality || second.equality) {
        return "a bound of " + second.quantity + ", which an EQUAL lower bound holds from both sides, is";
    }
    const bool lower = first.lower && second.lower, upper = first.upper && second.upper;
    if (lower && upper) return "the lower and upper bounds of " + second.quantity + " are";
    return std::string(lower ? "the lower bound of " : "the upper bound of ") + second.quantity + " is";
}

} // namespace

StatementQuantity QuantityOf(const Statement& statement, const StatementEntry& entry) {
    // The key starts from the catalogue entry's written name and the text from the line's own
    // spelling. Either spelling of a statement therefore gives one key.
    StatementQuantity q{WrittenName(entry), statement.WrittenName()};
    const std::vector<Argument>& arguments = ArgumentsOf(entry);
    const std::vector<std::string> words = statement.Words();
    std::vector<std::string> named;
    // Arguments and words are paired by position. Words beyond the catalogue's arguments, and
    // arguments without a word, are skipped.
    for (std::size_t i = 0; i < arguments.size() && i < words.size(); ++i) {
        if (!NamesTheQuantity(arguments[i])) continue;
        q.key += "|" + KeyWord(words[i]);
        named.push_back(words[i]);
    }
    // Example: a statement whose one naming argument is the stream Oil gets "|Oil" on its key and
    // text such as "SetFlowConstraint(Oil)".
    if (!named.empty()) q.text += "(" + Join(named, ",") + ")";
    return q;
}

std::string UnitNamed(const fs::Flowsheet& sheet, int unit) {
    const fs::UnitEntry& u = sheet.Unit(unit);
    // The kind word comes from UnitKindName and the stored name loses its trailing blanks.
    return std::string(UnitKindName(u.type_code)) + " " + Trimmed(u.name);
}

void NoteConstraintStatement(const Statement& statement, const StatementEntry& entry, int units_before,
                             ParserState& state) {
    const fs::Flowsheet& sheet = statement.flowsheet();
    ConstraintNote note;
    note.line = SourceLine{statement.line_index(), std::string(statement.line())};
    note.unit = sheet.LastUnitIndex();
    // True when the handler added a unit for this line. In that case the note's unit is the
    // statement's own new unit.
    const bool created = sheet.UnitCount() > units_before;
    const StatementQuantity quantity = QuantityOf(statement, entry);
    note.key = quantity.key;
    note.quantity = quantity.text;
    const std::vector<Argument>& arguments = ArgumentsOf(entry);
    const std::vector<std::string> words = statement.Words();
    bool bounds = false;
    for (std::size_t i = 0; i < arguments.size() && i < words.size(); ++i) {
        const Argument& a = arguments[i];
        if (a.kind != ArgumentKind::Bound && a.kind != ArgumentKind::LowerBound) continue;
        bounds = true;
        const bool lower_side = a.label.starts_with("lower");
        // Bound turns the word into a number for its side. The third argument is true only for
        // arguments of the LowerBound kind.
        const double v = statement.Bound(words[i], lower_side ? BoundSide::Lower : BoundSide::Upper,
                                         a.kind == ArgumentKind::LowerBound);
        // A lower value at or below kEqualLower is an equality and covers both sides. Otherwise a
        // side counts only when its value lies inside kUnboundLower or kUnboundUpper, so an
        // unbounded side adds nothing, and a side once set stays set.
        if (lower_side && v <= kEqualLower) {
            note.equality = note.lower = note.upper = true;
        } else if (lower_side) {
            note.lower = note.lower || v > kUnboundLower;
        } else {
            note.upper = note.upper || v < kUnboundUpper;
        }
    }
    // A surge margin or a difference of two streams has its one bound in
    // the statement itself.
    if (!bounds) note.lower = note.one_bound = true;
    // A statement acting on an existing unit gets that unit's index in its key and its name in its
    // text, so the same statement on two units is two quantities. A negative index means no unit
    // exists yet.
    if (!created && note.unit >= 0) {
        note.key += CFormat("|unit %d", note.unit);
        note.quantity += " on " + UnitNamed(sheet, note.unit);
    }
    state.constraint_notes.push_back(std::move(note));
}

void CheckConstraintsGivenOnce(const fs::Flowsheet& sheet, const ParserState& state, std::string_view source) {
    std::map<std::string, std::vector<ConstraintNote>> given;
    // Each note is copied so its key and text can be completed without changing the parser state.
    // The map groups notes by key and the vector keeps their order, so first is always an earlier
    // note than note.
    for (ConstraintNote note : state.constraint_notes) {
        AddComponents(sheet, note, note.key, note.quantity);
        std::vector<ConstraintNote>& same = given[note.key];
        for (const ConstraintNote& first : same) {
            // Two notes clash only when both hold the lower side or both hold the upper side. A
            // lower-only note and an upper-only note on one quantity pass.
            if (!(first.lower && note.lower) && !(first.upper && note.upper)) continue;
            // The refusal is placed at the later line and numbers both lines from 1. The hint
            // differs when both notes are equalities.
            RefuseLine(source, note.line,
                       CFormat("%s given twice: line %d and line %d", SharedBound(first, note).c_str(),
                               first.line.index + 1, note.line.index + 1),
                       first.equality && note.equality
                           ? "Hold the value equal in one statement and leave the other out"
                           : "Give each bound of a quantity once: one statement with both bounds, or two "
                             "statements each with the other bound UNBOUND");
        }
        // Each note is added after it has been checked against those before it, so a third repeat
        // is refused against both earlier lines.
        same.push_back(std::move(note));
    }
}

} // namespace orv::configuration
