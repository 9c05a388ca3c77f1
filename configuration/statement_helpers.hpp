// Small helpers that the statement handlers share: the keyword test, the
// first word of a statement, the lock-group name check and the creation of a
// unit entry by a creating statement. Statement temperatures are in degrees
// C and become K with kZeroCelsius_K (common/constants.hpp).
#pragma once

#include <string>
#include <string_view>

#include "common/constants.hpp"
#include "configuration/parser.hpp"
#include "flowsheet/flowsheet.hpp"

namespace orv::configuration {

// Case-sensitive substring test, as statements and qualifier words are
// recognised anywhere in a line.
inline bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The first word of the argument text, for statements that do nothing
// unless their word holds a given text.
inline std::string FirstWord(const Statement& statement) {
    std::string word;
    statement.Convert("%s", word);
    return word;
}

// A lock-group name fits an 80-character field.
inline void CheckGroup(const Statement& statement, const std::string& group) {
    statement.CheckLength(group, flowsheet::Flowsheet::kMaxNameLength, "lock-group name");
}

// A new unit entry of the kind, named by the statement's first argument.
inline flowsheet::UnitEntry& CreateUnit(const Statement& statement, const std::string& name, int type_code) {
    statement.CheckLength(name, flowsheet::Flowsheet::kMaxNameLength, "unit name");
    return statement.flowsheet().AddUnit(name, type_code);
}

} // namespace orv::configuration
