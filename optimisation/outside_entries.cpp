/*
 * Turns the item lists of units that hand part of the plant to an outside model into solver
 * variables, constraints and objective terms of an OptimisationProblem. Each unit kind has a
 * function that reaches one of its lists through the unit entry and returns nullptr when the entry
 * lacks that kind's object. Every entry stores a ModelValue made of such a function, the unit
 * index and the item index, so the solver reads and writes the live item later. The Add helpers
 * call Resolve once as each entry is made, so an item that cannot be reached stops setup then, not
 * during the run.
 */
#include "optimisation/outside_entries.hpp"

#include <cmath>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/text_width.hpp"
#include "flowsheet/process_model.hpp"
#include "flowsheet/units/hysys_model.hpp"
#include "flowsheet/units/proii_model.hpp"
#include "flowsheet/units/px_model.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "flowsheet/units/unit_object.hpp"
#include "methanol/ex_model.hpp"

namespace orv::optimisation {

namespace fs = orv::flowsheet;

namespace {

// Name fields hold 79 bytes and never end inside a UTF-8 character.
constexpr std::size_t kNameBytes = 79;

// Joins three parts, and a fourth only when with_fourth is set, with commas, then cuts the result
// to kNameBytes. The flag is separate because an empty fourth part still adds a trailing comma
// when it is set. The reserve allows for the three separators.
std::string JoinCut(std::string_view first, std::string_view second, std::string_view third,
                    std::string_view fourth = {}, bool with_fourth = false) {
    std::string name;
    name.reserve(first.size() + second.size() + third.size() + fourth.size() + 3);
    name.append(first).append(",").append(second).append(",").append(third);
    if (with_fourth) name.append(",").append(fourth);
    return std::string(text::cut(name, kNameBytes));
}

// --- the OpenServer unit -------------------------------------------------------

fs::OutsideModelLists* PxLists(fs::UnitEntry& e) { return e.px_model ? &e.px_model->lists : nullptr; }

// Maps pre-calculation Free entry i to its slot through the entry's own number. Only numbers 1 to
// 4 give a value; a bad index, a missing px_model or any other number gives nullptr.
double* PxPrecalcValue(fs::UnitEntry& e, int i) {
    if (!e.px_model || i < 0 || i >= e.px_model->precalc.free.size()) return nullptr;
    const int k = e.px_model->precalc.free[i].number;
    return k >= 1 && k <= 4 ? &e.px_model->precalc.Value(k) : nullptr;
}

// --- the methanol plant unit ------------------------------------------------------

fs::OutsideModelLists* ExLists(fs::UnitEntry& e) { return e.ex_model ? &e.ex_model->lists : nullptr; }

// --- the HYSYS unit ----------------------------------------------------------

double* HysysFreeValue(fs::UnitEntry& e, int i) {
    // A Free item has no value of its own: it points at the Control entry it is bound to, and this
    // returns that entry's value.
    return e.hysys_model ? FreeItemValue(e.hysys_model->free, e.hysys_model->control, i) : nullptr;
}
double* HysysControlValue(fs::UnitEntry& e, int i) {
    return e.hysys_model ? ItemValue(e.hysys_model->control, i) : nullptr;
}
double* HysysConstraintValue(fs::UnitEntry& e, int i) {
    return e.hysys_model ? ItemValue(e.hysys_model->constraint, i) : nullptr;
}
double* HysysOptimiseValue(fs::UnitEntry& e, int i) {
    return e.hysys_model ? ItemValue(e.hysys_model->optimise, i) : nullptr;
}
double* HysysEqualiseValue(fs::UnitEntry& e, int i) {
    return e.hysys_model ? ItemValue(e.hysys_model->equalise, i) : nullptr;
}

std::string HysysName(const fs::HysysAddress& a) {
    return OptimisationProblem::MakeOutsideName(a.kind, a.word, a.stream, a.component);
}

// --- the simulator of kind 26 ----------------------------------------------------

double* ProiiFreeValue(fs::UnitEntry& e, int i) {
    return e.proii_model ? FreeItemValue(e.proii_model->free, e.proii_model->control, i) : nullptr;
}
double* ProiiConstraintValue(fs::UnitEntry& e, int i) {
    return e.proii_model ? ItemValue(e.proii_model->constraint, i) : nullptr;
}
double* ProiiOptimiseValue(fs::UnitEntry& e, int i) {
    return e.proii_model ? ItemValue(e.proii_model->optimise, i) : nullptr;
}

// The three names that address a variable of the simulator.
std::string ProiiName(const fs::ProiiNames& names) { return JoinCut(names[0], names[1], names[2]); }

} // namespace

// The number is always appended as a fourth comma-separated part, for example "a,b,c,3", so names
// that differ only in the number stay distinct until the byte cut.
std::string OptimisationProblem::MakeOutsideName(std::string_view first, std::string_view second,
                                                 std::string_view third, int number) {
    return JoinCut(first, second, third, CFormat("%d", number), true);
}

// Stops the run with a message naming the unit and its type code when the kind's lookup found no
// object; otherwise returns the lists.
fs::OutsideModelLists& ListsOfUnit(fs::UnitEntry& unit, fs::OutsideModelLists* lists) {
    if (lists == nullptr) {
        Fail(CFormat("\n\n Unit %s of kind %d has no unit object.\n", unit.name.c_str(), unit.type_code));
    }
    return *lists;
}

// The bounds and the start point use the same mapping to solver units, solver = scale x model -
// offset. For example, scale 0.5, offset 1 and a model value of 10 give x0 = 4. The start is read
// from the live item through Resolve, so the item must already be reachable here.
SolverVariable& AddOutsideVariable(OptimisationProblem& p, fs::Flowsheet& sheet, int unit, int code,
                                   std::string_view name, ModelValue target, double lower, double upper,
                                   double scale, double offset) {
    SolverVariable& v = p.AddVariable(sheet, unit, code);
    v.name = std::string(name);
    v.scale = scale;
    v.offset = offset;
    v.lower = SolverBound(lower, scale, offset);
    v.upper = SolverBound(upper, scale, offset);
    v.target = target;
    v.x0 = scale * Resolve(sheet, target) - offset;
    return v;
}

ConstraintEntry& AddOutsideConstraint(OptimisationProblem& p, fs::Flowsheet& sheet, int unit, int code,
                                      std::string_view name, ModelValue value, double lower, double upper) {
    // kValueThroughPointer tells the solver to read this constraint's value through `value`, the
    // item, and not from a stream. Going past the constraint limit reports
    // kTooManyConstraintVariables.
    ConstraintEntry& c = p.AddConstraint(sheet, unit, code, lower, upper, kTooManyConstraintVariables);
    c.name = std::string(name);
    c.stream = kValueThroughPointer;
    c.value = value;
    Resolve(sheet, value);  // a constraint must reach its value
    return c;
}

ObjectiveTerm& AddOutsideOptimiseTerm(OptimisationProblem& p, fs::Flowsheet& sheet, int unit,
                                      std::string_view name, ModelValue value, double price) {
    // Uses the kMaximise code with the item's price, and the limit message for optimise terms.
    ObjectiveTerm& t = p.AddTerm(sheet, unit, fs::optimisation_code::kMaximise, kTooManyOptimiseVariables);
    t.name = std::string(name);
    t.stream = kValueThroughPointer;
    t.value = value;
    t.price = price;
    Resolve(sheet, value);
    return t;
}

ObjectiveTerm& AddOutsideEqualiseTerm(OptimisationProblem& p, fs::Flowsheet& sheet, int unit,
                                      std::string_view name, ModelValue value, double reference, double weight,
                                      std::string_view limit_message) {
    // The weight goes into the term's price field and the reference into its reference field. The
    // caller supplies the limit message because the kinds report their equalise limits
    // differently.
    ObjectiveTerm& t = p.AddTerm(sheet, unit, fs::optimisation_code::kEstimation, limit_message);
    t.name = std::string(name);
    t.stream = kValueThroughPointer;
    t.value = value;
    t.reference = reference;
    t.price = weight;
    Resolve(sheet, value);
    return t;
}

void PxModelEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    constexpr int code = fs::unit_type::kPxModel;
    // Order matters: the list's Free variables come first, then the pre-calculation variables,
    // then constraints and terms. Solver variable indices follow this order.
    AddListFreeVariables<&PxLists>(p, sheet, u, code);
    // The pre-calculation's point, unscaled: "xP" and the value's number.
    fs::PxPrecalc& precalc = fs::UnitObject(sheet.Unit(u), sheet.Unit(u).px_model).precalc;
    for (int i = 0; i < precalc.free.size(); ++i) {
        const fs::PxPrecalc::FreeEntry& item = precalc.free[i];
        // Left-justifying the number to width 5 gives names like "xP 3    ". A scale of 1 with the
        // default offset 0 leaves these variables in model units.
        AddOutsideVariable(p, sheet, u, code, CFormat("xP %-5d", item.number), {&PxPrecalcValue, u, i}, item.lower,
                           item.upper, 1.0);
    }
    AddListReadEntries<&PxLists>(p, sheet, u, code, kTooManyEqualiseVariables);
}

void ExModelEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    constexpr int code = fs::unit_type::kExModel;
    AddListFreeVariables<&ExLists>(p, sheet, u, code);
    AddListReadEntries<&ExLists>(p, sheet, u, code, kTooManyEqualiseVariables);
}

void HysysModelEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    fs::HysysModel& m = fs::UnitObject(sheet.Unit(u), sheet.Unit(u).hysys_model);
    constexpr int code = fs::unit_type::kHysysModel;
    // A start-up run: the last HYSYS unit decides.
    p.init_flag = m.FirstCalculateWord() == "INIT" ? 1 : 0;
    // Free items: the variable less the scaling start, over the scaling
    // range.
    for (int i = 0; i < m.free.size(); ++i) {
        const fs::HysysFreeItem& item = m.free[i];
        const int c = item.control;
        // A Free item must point at an existing Control entry, because its value, its bounds check
        // and its name all come from that entry.
        if (c < 0 || c >= m.control.size()) {
            Fail(CFormat("\n\n Free variable %d of HYSYS unit %s is bound to no Control entry.\n", i + 1,
                         sheet.Unit(u).name.c_str()));
        }
        // The negated test also rejects NaN, which would pass a plain "<= 0" check. Zero and
        // negative ranges are refused before the division below.
        if (!(std::isfinite(item.scaling_range) && item.scaling_range > 0.0)) {
            Fail(CFormat("\n\n Free variable %s of HYSYS unit %s has the scaling range %g (end less start): it "
                         "must be a positive number, since the variable is divided by it.\n",
                         HysysName(m.control[c]).c_str(), sheet.Unit(u).name.c_str(), item.scaling_range));
        }
        // With scale 1 / range and offset scale x start, the solver sees (value - start) / range.
        // For example, start 100, range 50 and value 125 give 0.5.
        const double scale = 1.0 / item.scaling_range;
        SolverVariable& v = AddOutsideVariable(p, sheet, u, code, HysysName(m.control[c]), {&HysysFreeValue, u, i},
                                               item.lower, item.upper, scale, scale * item.scaling_start);
        // The increment goes through the same scale but not the offset, because it is a step and
        // not a position.
        v.increment = scale * item.increment;
    }
    // Every Control entry becomes an INIT variable, bound to a Free item or not.
    for (int i = 0; i < m.control.size(); ++i) {
        InitVariable& v = p.AddInitVariable(sheet, u);
        v.code = code;
        v.name = HysysName(m.control[i]);
        v.value = {&HysysControlValue, u, i};
    }
    for (int i = 0; i < m.constraint.size(); ++i) {
        const fs::HysysConstraintItem& item = m.constraint[i];
        ConstraintEntry& c = AddOutsideConstraint(p, sheet, u, code, HysysName(item), {&HysysConstraintValue, u, i},
                                                  item.lower, item.upper);
        // Whether the constraint is active is copied from the item, so an item can be listed but
        // left out of the run.
        c.active = item.active;
    }
    for (int i = 0; i < m.optimise.size(); ++i) {
        const fs::HysysOptimiseItem& item = m.optimise[i];
        AddOutsideOptimiseTerm(p, sheet, u, HysysName(item), {&HysysOptimiseValue, u, i}, item.price);
    }
    for (int i = 0; i < m.equalise.size(); ++i) {
        const fs::HysysEqualiseItem& item = m.equalise[i];
        AddOutsideEqualiseTerm(p, sheet, u, HysysName(item), {&HysysEqualiseValue, u, i}, item.reference,
                               item.weight, kTooManyHysysEqualiseVariables);
    }
}

void ProiiModelEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    fs::ProiiModel& m = fs::UnitObject(sheet.Unit(u), sheet.Unit(u).proii_model);
    constexpr int code = fs::unit_type::kProiiModel;
    for (int i = 0; i < m.free.size(); ++i) {
        const fs::ProiiFreeItem& item = m.free[i];
        // The simulator's scale is used as given, with no offset, so solver = scale x model value.
        AddOutsideVariable(p, sheet, u, code, ProiiName(item.names), {&ProiiFreeValue, u, i}, item.lower, item.upper,
                           item.scale);
    }
    for (int i = 0; i < m.constraint.size(); ++i) {
        const fs::ProiiConstraintItem& item = m.constraint[i];
        AddOutsideConstraint(p, sheet, u, code, ProiiName(item.names), {&ProiiConstraintValue, u, i}, item.lower,
                             item.upper);
    }
    // The simulator has no Equalise list.
    for (int i = 0; i < m.optimise.size(); ++i) {
        const fs::ProiiOptimiseItem& item = m.optimise[i];
        AddOutsideOptimiseTerm(p, sheet, u, ProiiName(item.names), {&ProiiOptimiseValue, u, i}, item.price);
    }
}

} // namespace orv::optimisation
