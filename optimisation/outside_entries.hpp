// Optimisation entries of the units that hand part of the plant to a model
// outside the flowsheet. Their roles are not codes on the unit entry but the
// items of their lists: each Free item becomes a solver variable, each
// Constraint item a constraint, each Optimise item an objective term that
// subtracts value x price, each Equalise item an estimation term. Every
// constraint and term of such a list reads its value through the item
// (stream number kValueThroughPointer).
//
// The kinds whose lists are OutsideModelLists (the OpenServer unit, the
// methanol plant unit) share the templates below; a kind names where its
// lists live by a function from the unit entry to them.
#pragma once

#include <string>
#include <string_view>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/outside_model_lists.hpp"
#include "optimisation/problem.hpp"

namespace orv::optimisation {

// A solver variable of an outside model: the item's scale used as it is (not
// inverted), the bounds and x0 in solver units (scale x model value -
// offset), a bound that is none kept as none, increment 0.01.
SolverVariable& AddOutsideVariable(OptimisationProblem& p, flowsheet::Flowsheet& sheet, int unit, int code,
                                   std::string_view name, ModelValue target, double lower, double upper,
                                   double scale, double offset = 0.0);
// A constraint read through the item's value, counted against the
// outside-list message.
ConstraintEntry& AddOutsideConstraint(OptimisationProblem& p, flowsheet::Flowsheet& sheet, int unit, int code,
                                      std::string_view name, ModelValue value, double lower, double upper);
// An objective term that subtracts value x price.
ObjectiveTerm& AddOutsideOptimiseTerm(OptimisationProblem& p, flowsheet::Flowsheet& sheet, int unit,
                                      std::string_view name, ModelValue value, double price);
// An estimation term: the weighted squared deviation from the reference,
// in percent of it.
ObjectiveTerm& AddOutsideEqualiseTerm(OptimisationProblem& p, flowsheet::Flowsheet& sheet, int unit,
                                      std::string_view name, ModelValue value, double reference, double weight,
                                      std::string_view limit_message);

// Where a kind keeps its lists: nullptr when the entry has no object of the
// kind.
using ListsOf = flowsheet::OutsideModelLists* (*)(flowsheet::UnitEntry& unit);

// The value of item i of a list; nullptr when there is none.
template <class List>
double* ItemValue(List& list, int i) {
    return i >= 0 && i < list.size() ? &list[i].value : nullptr;
}
// The value of the Control entry that Free item i is bound to.
template <class FreeList, class ControlList>
double* FreeItemValue(FreeList& free, ControlList& control, int i) {
    return i >= 0 && i < free.size() ? ItemValue(control, free[i].control) : nullptr;
}

// The model values of the items of the lists that `Of` finds; nullptr for an
// item that is not there (so Resolve refuses it, naming the unit).
template <ListsOf Of>
struct OutsideListValues {
    static double* Free(flowsheet::UnitEntry& e, int i) {
        flowsheet::OutsideModelLists* l = Of(e);
        return l != nullptr ? FreeItemValue(l->free, l->control, i) : nullptr;
    }
    static double* Constraint(flowsheet::UnitEntry& e, int i) {
        flowsheet::OutsideModelLists* l = Of(e);
        return l != nullptr ? ItemValue(l->constraint, i) : nullptr;
    }
    static double* Optimise(flowsheet::UnitEntry& e, int i) {
        flowsheet::OutsideModelLists* l = Of(e);
        return l != nullptr ? ItemValue(l->optimise, i) : nullptr;
    }
    static double* Equalise(flowsheet::UnitEntry& e, int i) {
        flowsheet::OutsideModelLists* l = Of(e);
        return l != nullptr ? ItemValue(l->equalise, i) : nullptr;
    }
};

// The lists of a unit, refused (orv::FatalError -1, naming the unit) when
// the entry has no object of its kind.
flowsheet::OutsideModelLists& ListsOfUnit(flowsheet::UnitEntry& unit, flowsheet::OutsideModelLists* lists);

// One variable per Free item, with the item's name, code `code`.
template <ListsOf Of>
void AddListFreeVariables(OptimisationProblem& p, flowsheet::Flowsheet& sheet, int unit, int code) {
    flowsheet::OutsideModelLists& l = ListsOfUnit(sheet.Unit(unit), Of(sheet.Unit(unit)));
    for (int i = 0; i < l.free.size(); ++i) {
        const flowsheet::FreeItem& item = l.free[i];
        AddOutsideVariable(p, sheet, unit, code, item.name, {&OutsideListValues<Of>::Free, unit, i}, item.lower,
                           item.upper, item.scale);
    }
}

// One constraint per Constraint item (code `code`), one 1002 term per
// Optimise item and one 1003 term per Equalise item, in that order.
template <ListsOf Of>
void AddListReadEntries(OptimisationProblem& p, flowsheet::Flowsheet& sheet, int unit, int code,
                        std::string_view equalise_limit_message) {
    flowsheet::OutsideModelLists& l = ListsOfUnit(sheet.Unit(unit), Of(sheet.Unit(unit)));
    for (int i = 0; i < l.constraint.size(); ++i) {
        const flowsheet::ConstraintItem& item = l.constraint[i];
        AddOutsideConstraint(p, sheet, unit, code, item.name, {&OutsideListValues<Of>::Constraint, unit, i},
                             item.lower, item.upper);
    }
    for (int i = 0; i < l.optimise.size(); ++i) {
        const flowsheet::OptimiseItem& item = l.optimise[i];
        AddOutsideOptimiseTerm(p, sheet, unit, item.name, {&OutsideListValues<Of>::Optimise, unit, i}, item.price);
    }
    for (int i = 0; i < l.equalise.size(); ++i) {
        const flowsheet::EqualiseItem& item = l.equalise[i];
        AddOutsideEqualiseTerm(p, sheet, unit, item.name, {&OutsideListValues<Of>::Equalise, unit, i},
                               item.reference, item.weight, equalise_limit_message);
    }
}

// The entries of the outside units, in the order of their lists. Methanol
// plant unit: Free, Constraint, Optimise, Equalise. OpenServer unit: Free, pre-calculation Free ("xP" and the value's
// number, unscaled), Constraint, Optimise, Equalise. HYSYS unit: the start-up
// flag (1 when its first Calculate word is INIT; the last HYSYS unit
// decides), Free (the variable less the scaling start, over the scaling
// range; the increment likewise scaled), one INIT variable per Control entry,
// Constraint (active as the item says), Optimise, Equalise; names made by
// MakeOutsideName from the item's address. Simulator of kind 26: Free,
// Constraint, Optimise, each named by its three names joined by ",". Every
// entry carries the unit's type code as its code.
void PxModelEntries(OptimisationProblem& p, flowsheet::ProcessModel& model, int unit);
void ExModelEntries(OptimisationProblem& p, flowsheet::ProcessModel& model, int unit);
void HysysModelEntries(OptimisationProblem& p, flowsheet::ProcessModel& model, int unit);
void ProiiModelEntries(OptimisationProblem& p, flowsheet::ProcessModel& model, int unit);

} // namespace orv::optimisation
