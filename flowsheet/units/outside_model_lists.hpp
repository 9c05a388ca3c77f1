// The item lists of the units that hand part of the plant to a model outside
// the flowsheet (the methanol plant unit, the OpenServer unit, the simulator
// of kind 26): fixed-capacity lists whose count is the index of the last
// entry, -1 when empty. The configuration statements append to them; the
// units and the optimisation problem read them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/list_limit.hpp"

namespace orv::flowsheet {

// A list of at most kCapacity entries, numbered from 0.
template <class Entry>
class OutsideList {
public:
    static constexpr int kCapacity = 250;

    // Index of the last entry; -1 when empty.
    int last() const { return static_cast<int>(entries_.size()) - 1; }
    int size() const { return static_cast<int>(entries_.size()); }
    bool empty() const { return entries_.empty(); }

    // Appends an entry; a list already full prints the message framed as
    // the list limit does and throws orv::FatalError with -1.
    Entry& Append(std::string_view full_message) {
        CheckListLimit(size(), kCapacity, full_message);
        return entries_.emplace_back();
    }

    Entry& operator[](int i) { return entries_.at(static_cast<std::size_t>(i)); }
    const Entry& operator[](int i) const { return entries_.at(static_cast<std::size_t>(i)); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};

// InFlow and OutFlow entries: a stream name and a number; stored, not used
// by the units.
struct NamedNumberItem {
    std::string name;
    int number = 0;
};

// A variable the model is given: its name (a methanol input name or an
// OpenServer tag) and value.
struct ControlItem {
    std::string name;
    double value = 0.0;
    int line = -1;  // the configuration line that gave it, from 0 (-1: none)
};

// A variable freed for the optimiser: the name of the Control entry it is
// bound to (copied when the statement was read), that entry's index, the
// bounds and the variable's scale factor.
struct FreeItem {
    std::string name;
    int control = -1;
    double lower = 0.0;
    double upper = 0.0;
    double scale = 0.0;
};

// A value read back from the model and bounded.
struct ConstraintItem {
    std::string name;
    double value = 0.0;
    double lower = 0.0;
    double upper = 0.0;
};

// A value read back from the model and priced in the objective.
struct OptimiseItem {
    std::string name;
    double value = 0.0;
    double price = 0.0;
};

// A value read back from the model and fitted to a reference.
struct EqualiseItem {
    std::string name;
    double value = 0.0;
    double reference = 0.0;
    double weight = 0.0;
};

// The lists of the methanol plant unit and the OpenServer unit, filled by
// the same statements.
struct OutsideModelLists {
    OutsideList<NamedNumberItem> in_flow;
    OutsideList<NamedNumberItem> out_flow;
    OutsideList<std::string> mode;       // option words or commands
    OutsideList<std::string> calculate;  // commands
    OutsideList<ControlItem> control;
    OutsideList<FreeItem> free;
    OutsideList<ConstraintItem> constraint;
    OutsideList<OptimiseItem> optimise;
    OutsideList<EqualiseItem> equalise;

    // The value of a Free entry's Control entry.
    double& FreeValue(int i) { return control[free[i].control].value; }
};

} // namespace orv::flowsheet
