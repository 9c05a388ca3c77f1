/*
 * Builds the optimisation problem from a loaded flowsheet and writes the solver's point back into
 * it. Build clears every table, then walks the units in index order. For each unit it uses, in
 * this order, a registered handler for the unit's type code, the own handler of an always-visited
 * kind (column or outside model), or a built-in handler that returns bits for the roles it
 * consumed; Build warns about every nonzero code whose bit is missing. The handlers add scaled
 * variables, bounded constraints, objective terms and lock links, each reaching its model field
 * through a ModelValue that Resolve turns into a reference. ApplyVariables and EqualiseLinked need
 * a finished Build on the same flowsheet object, and they write unscaled values and shared lock
 * values back into the model.
 */
#include "optimisation/problem.hpp"

#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/list_limit.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/process_model.hpp"
#include "flowsheet/units/column.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/cooler.hpp"
#include "flowsheet/units/expander.hpp"
#include "flowsheet/units/feed.hpp"
#include "flowsheet/units/flow_unit.hpp"
#include "flowsheet/units/heater.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "flowsheet/units/separator.hpp"
#include "flowsheet/units/splitter.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "flowsheet/units/unit_object.hpp"
#include "flowsheet/units/valve.hpp"
#include "optimisation/outside_entries.hpp"
#include "properties/stream.hpp"

namespace orv::optimisation {

namespace fs = orv::flowsheet;

namespace {

// Falls back to a fixed text when the library has no name for the code, so the messages never
// print a null pointer.
const char* KindName(int type_code) {
    const char* name = fs::UnitClassName(type_code);
    return name != nullptr ? name : "unknown kind";
}

// NaN fails both tests and infinity fails the first, so zero, negatives, NaN and infinities are
// all rejected.
bool IsPositiveFinite(double v) { return std::isfinite(v) && v > 0.0; }

// Roles of a unit entry, as bits of what a kind's entries handled.
enum Role : unsigned {
    // Separate bits let a handler OR together every role it consumed; Build compares each nonzero
    // code of the unit with its bit.
    kFreeRole = 1u,
    kLockRole = 2u,
    kConstraintRole = 4u,
    kOptimisationRole = 8u,
};

// A role code of a unit that gives the solver nothing to act on.
void LeaveOut(const fs::UnitEntry& unit, const char* role, int code, const char* reason) {
    // Only a warning is printed: the run continues and the code adds no entry to the problem.
    std::cout << CFormat("\n\n Warning: the %s code %d of unit %s (%s) is left out of the "
                         "optimisation: %s.\n",
                         role, code, unit.name.c_str(), KindName(unit.type_code), reason);
}

// The model values of the unit kinds built into the flowsheet library.
ModelValue FeedFlow(int u) {
    // Each ModelValue holds a locator, the unit index and item 0; the locator returns null when
    // the unit entry has no object of that kind, and Resolve reports that case instead of writing
    // through null.
    return {[](fs::UnitEntry& e, int) -> double* { return e.feed ? &e.feed->flow : nullptr; }, u, 0};
}
ModelValue ExpanderPressure(int u) {
    return {[](fs::UnitEntry& e, int) -> double* { return e.expander ? &e.expander->P_set : nullptr; }, u, 0};
}
ModelValue SimpleCompressorPressure(int u) {
    return {[](fs::UnitEntry& e, int) -> double* {
                return e.simple_compressor ? &e.simple_compressor->P_set : nullptr;
            },
            u, 0};
}
ModelValue CoolerTemperature(int u) {
    return {[](fs::UnitEntry& e, int) -> double* { return e.cooler ? &e.cooler->set_temperature : nullptr; },
            u, 0};
}
ModelValue ValveOutletPressure(int u) {
    return {[](fs::UnitEntry& e, int) -> double* { return e.valve ? &e.valve->outlet_pressure : nullptr; }, u, 0};
}
ModelValue ValvePressureDrop(int u) {
    return {[](fs::UnitEntry& e, int) -> double* { return e.valve ? &e.valve->pressure_drop : nullptr; }, u, 0};
}
ModelValue SeparatorPressure(int u) {
    return {[](fs::UnitEntry& e, int) -> double* { return e.separator ? &e.separator->set_pressure : nullptr; },
            u, 0};
}
ModelValue SplitterFraction(int u) {
    return {[](fs::UnitEntry& e, int) -> double* { return e.splitter ? &e.splitter->fraction : nullptr; }, u, 0};
}
ModelValue SplitterFlow(int u) {
    return {[](fs::UnitEntry& e, int) -> double* { return e.splitter ? &e.splitter->flow_value : nullptr; },
            u, 0};
}
ModelValue FlowHeatingValue(int u) {
    return {[](fs::UnitEntry& e, int) -> double* { return e.flow ? &e.flow->heating_value : nullptr; }, u, 0};
}
ModelValue FlowTrueVapourPressure(int u) {
    return {[](fs::UnitEntry& e, int) -> double* { return e.flow ? &e.flow->true_vapour_pressure : nullptr; },
            u, 0};
}
ModelValue FlowComponentFraction(int u) {
    return {[](fs::UnitEntry& e, int) -> double* { return e.flow ? &e.flow->component_fraction : nullptr; },
            u, 0};
}
ModelValue FlowGasVolume(int u) {
    return {[](fs::UnitEntry& e, int) -> double* { return e.flow ? &e.flow->standard_volume_flow : nullptr; },
            u, 0};
}
ModelValue FlowReference(int u) {
    return {[](fs::UnitEntry& e, int) -> double* { return e.flow ? &e.flow->reference_value : nullptr; }, u, 0};
}

ModelValue TrainSpeed(int u) {
    return {[](fs::UnitEntry& e, int) -> double* { return e.recomp_train ? &e.recomp_train->speed : nullptr; }, u,
            0};
}
ModelValue TrainPressure(int u) {
    return {[](fs::UnitEntry& e, int) -> double* {
                return e.recomp_train ? &e.recomp_train->outlet_pressure : nullptr;
            },
            u, 0};
}
ModelValue TrainRecycleFraction(int u) {
    return {[](fs::UnitEntry& e, int) -> double* {
                return e.recomp_train ? &e.recomp_train->recycle_fraction : nullptr;
            },
            u, 0};
}
ModelValue TrainCoolerTemperature(int u) {
    return {[](fs::UnitEntry& e, int) -> double* {
                // The train's cooler is a member object of the train, not a unit entry of its own,
                // so it is reached through the train's pointer.
                return e.recomp_train ? &e.recomp_train->cooler.set_temperature : nullptr;
            },
            u, 0};
}
ModelValue TrainTemperature(int u) {
    return {[](fs::UnitEntry& e, int) -> double* {
                return e.recomp_train ? &e.recomp_train->outlet_temperature : nullptr;
            },
            u, 0};
}
ModelValue TrainRecycleResult(int u) {
    // This is the recycle fraction the train computed, not the set value that TrainRecycleFraction
    // writes; the recycle constraint reads this one.
    return {[](fs::UnitEntry& e, int) -> double* {
                return e.recomp_train ? &e.recomp_train->recycle_fraction_result : nullptr;
            },
            u, 0};
}
ModelValue TrainSurgeMargin(int u) {
    return {[](fs::UnitEntry& e, int) -> double* {
                return e.recomp_train ? &e.recomp_train->compressor.surge_margin : nullptr;
            },
            u, 0};
}
ModelValue TrainPower(int u) {
    return {[](fs::UnitEntry& e, int) -> double* {
                return e.recomp_train ? &e.recomp_train->compressor.power : nullptr;
            },
            u, 0};
}

// The entries of the built-in kinds. Each returns the roles it handled;
// Build warns about every other role code the unit carries.
using BuiltInEntries = unsigned (*)(OptimisationProblem& p, fs::ProcessModel& model, int u);

// A feed gives only a free flow: its lock, constraint and optimisation codes are never marked as
// handled, so Build warns about each of them.
unsigned FeedEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    fs::UnitEntry& unit = sheet.Unit(u);
    // Any other free code returns no roles, and Build then gives its generic warning.
    if (unit.free_code != fs::free_code::kFeedFlow) return 0;
    fs::Feed& feed = fs::UnitObject(unit, unit.feed);
    if (feed.flow_switch != 1) {
        // Without a flow statement the feed delivers its configured flows and
        // never reads the flow the solver would write.
        LeaveOut(unit, "free-variable", unit.free_code, "the feed has no flow statement, so its flow is not read");
        // Returning kFreeRole after this specific warning keeps Build from printing a second,
        // generic warning for the same code.
        return kFreeRole;
    }
    // The flow, its bounds and its typical value must be in one unit: the
    // solver writes the flow in the basis its bounds were given in.
    if (feed.free_basis != feed.flow_basis) {
        // A basis mismatch is reported through Fail rather than left out, because the solver would
        // write a flow in one basis into a field read in another.
        Fail(CFormat("\n\n The free flow of feed %s was given on another basis than its flow: give the "
                           "Free statement after the flow statement.\n",
                           unit.name.c_str()));
    }
    SolverVariable& v = p.AddUnitVariable(sheet, u, unit.free_code, FeedFlow(u), feed.lower_bound,
                                          feed.upper_bound, feed.typical_value);
    // The basis stored here is the flow's basis, which the check above made equal to the basis of
    // the bounds.
    v.basis = feed.flow_basis;
    return kFreeRole;
}

unsigned ExpanderEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    fs::UnitEntry& unit = sheet.Unit(u);
    const fs::Expander& expander = fs::UnitObject(unit, unit.expander);
    unsigned handled = 0;
    // The free and lock codes are tested separately, so one expander can be both a variable and a
    // member of a lock group, both on the same pressure field.
    if (unit.free_code == fs::free_code::kPressure) {
        handled |= kFreeRole;
        const auto& [lower, upper, typical] = expander.free_values;
        p.AddUnitVariable(sheet, u, unit.free_code, ExpanderPressure(u), lower, upper, typical);
    }
    if (unit.lock_code == fs::lock_code::kPressure) {
        handled |= kLockRole;
        p.AddLockLink(sheet, u, ExpanderPressure(u), unit.lock_group);
    }
    return handled;
}

unsigned SimpleCompressorEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    fs::UnitEntry& unit = sheet.Unit(u);
    const fs::Compressor& compressor = fs::UnitObject(unit, unit.simple_compressor);
    // Only a free pressure is taken from a simple compressor; no lock or constraint code is marked
    // handled.
    if (unit.free_code != fs::free_code::kPressure) return 0;
    const auto& [lower, upper, typical] = compressor.free_values;
    p.AddUnitVariable(sheet, u, unit.free_code, SimpleCompressorPressure(u), lower, upper, typical);
    return kFreeRole;
}

// The outlet temperature in K, with bounds and typical value in K.
unsigned CoolerEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    fs::UnitEntry& unit = sheet.Unit(u);
    const fs::Cooler& cooler = fs::UnitObject(unit, unit.cooler);
    // The bounds and typical value are used as given, in K, so the scale is 1 over a typical
    // temperature in K.
    if (unit.free_code != fs::free_code::kTemperature) return 0;
    const auto& [lower, upper, typical] = cooler.free_values;
    p.AddUnitVariable(sheet, u, unit.free_code, CoolerTemperature(u), lower, upper, typical);
    return kFreeRole;
}

unsigned ValveEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    fs::UnitEntry& unit = sheet.Unit(u);
    fs::Valve& valve = fs::UnitObject(unit, unit.valve);
    unsigned handled = 0;
    // Both pressure codes count as a handled free role even when the value is left out below,
    // which keeps the warning to the specific one.
    if (unit.free_code == fs::free_code::kPressure || unit.free_code == fs::free_code::kPressureDrop) {
        handled |= kFreeRole;
        const bool drop = unit.free_code == fs::free_code::kPressureDrop;
        // The valve reads its outlet pressure or its drop, as its control mode says.
        const bool reads_drop = valve.control_mode == fs::valve_control::kPressureDrop;
        // Example: a free pressure-drop code on a valve whose control mode reads the outlet
        // pressure gives a warning and no variable.
        if (drop != reads_drop) {
            LeaveOut(unit, "free-variable", unit.free_code, "the valve's control mode does not read that value");
        } else if (drop) {
            p.AddUnitVariable(sheet, u, unit.free_code, ValvePressureDrop(u), valve.drop_lower, valve.drop_upper,
                              valve.typical_value);
        } else {
            p.AddUnitVariable(sheet, u, unit.free_code, ValveOutletPressure(u), valve.pressure_lower,
                              valve.pressure_upper, valve.typical_value);
        }
    }
    if (unit.lock_code == fs::lock_code::kPressure) {
        handled |= kLockRole;
        // The lock link is on the outlet pressure field whatever the free code or control mode is.
        p.AddLockLink(sheet, u, ValveOutletPressure(u), unit.lock_group);
    }
    return handled;
}

unsigned SeparatorEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    fs::UnitEntry& unit = sheet.Unit(u);
    fs::Separator& separator = fs::UnitObject(unit, unit.separator);
    unsigned handled = 0;
    if (unit.free_code == fs::free_code::kPressure) {
        handled |= kFreeRole;
        // Without a set pressure the separator does not read the field, so a variable there would
        // have no effect on a run.
        if (separator.pressure_set != 1) {
            LeaveOut(unit, "free-variable", unit.free_code,
                     "the separator has no set pressure (Control statement), so the value is not read");
        } else {
            p.AddUnitVariable(sheet, u, unit.free_code, SeparatorPressure(u), separator.lower_bound,
                              separator.upper_bound, separator.typical_value);
        }
    }
    if (unit.lock_code == fs::lock_code::kPressure) {
        handled |= kLockRole;
        p.AddLockLink(sheet, u, SeparatorPressure(u), unit.lock_group);
    }
    return handled;
}

unsigned SplitterEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    fs::UnitEntry& unit = sheet.Unit(u);
    fs::Splitter& splitter = fs::UnitObject(unit, unit.splitter);
    const int code = unit.free_code;
    // A splitter's free code is compared directly with its mode values; any other free code
    // returns no roles.
    if (code != fs::splitter_mode::kAlfa && code != fs::splitter_mode::kFlow) return 0;
    if (splitter.mode != code) {
        // A later Control statement changed the mode: the splitter no longer
        // reads the free value.
        LeaveOut(unit, "free-variable", code, "the splitter's mode no longer reads that value");
    } else if (code == fs::splitter_mode::kAlfa) {
        p.AddUnitVariable(sheet, u, code, SplitterFraction(u), splitter.fraction_lower, splitter.fraction_upper,
                          splitter.fraction_typical);
    } else {
        p.AddUnitVariable(sheet, u, code, SplitterFlow(u), splitter.flow_lower, splitter.flow_upper,
                          splitter.flow_typical);
    }
    return kFreeRole;
}

// A flow unit's constraint: its value, bounds and streams.
void AddFlowConstraint(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    fs::UnitEntry& unit = sheet.Unit(u);
    const fs::Flow& flow = fs::UnitObject(unit, unit.flow);
    namespace cc = fs::constraint_code;
    const int code = unit.constraint_code;
    // Both bounds start at 0; each case sets its own.
    double lower = 0.0, upper = 0.0;
    ModelValue value;
    switch (code) {
    case cc::kFlow:  // mass flow of the stream, ton/h
        lower = flow.flow_lower;
        upper = flow.flow_upper;
        break;
    case cc::kTemperature:  // K
        lower = flow.temperature_lower;
        upper = flow.temperature_upper;
        break;
    case cc::kPressure:  // bar
        lower = flow.pressure_lower;
        upper = flow.pressure_upper;
        break;
    // The bound is one-sided: the second stream must be at least two_temperature_value warmer than
    // the first, with no upper limit.
    case cc::kTemperatureDifference:  // second stream minus first, K: at least the flow's value
        lower = flow.two_temperature_value;
        upper = kNoBound;
        break;
    // Pressure difference: the second stream's pressure must not fall below the first's.
    case cc::kPressureDifference:  // second stream minus first, bar: not negative
        lower = 0.0;
        upper = kNoBound;
        break;
    case cc::kHeatingValue:
        lower = flow.heating_value_lower;
        upper = flow.heating_value_upper;
        value = FlowHeatingValue(u);
        break;
    case cc::kTrueVapourPressure:
        lower = flow.vapour_pressure_lower;
        upper = flow.vapour_pressure_upper;
        value = FlowTrueVapourPressure(u);
        break;
    case cc::kComponentFraction:
        lower = flow.fraction_lower;
        upper = flow.fraction_upper;
        value = FlowComponentFraction(u);
        break;
    // Codes outside this list add no constraint.
    default:
        return;
    }
    ConstraintEntry& c = p.AddConstraint(sheet, u, code, lower, upper);
    // Heating value, true vapour pressure and component fraction are fields of the flow unit, read
    // through the pointer; the other codes are read from the stream table by stream index.
    if (value.IsSet()) {
        c.stream = kValueThroughPointer;
        c.value = value;
    } else {
        c.stream = flow.stream;
        // Only the two difference codes use a second stream.
        if (code == cc::kTemperatureDifference || code == cc::kPressureDifference) {
            c.second_stream = flow.second_stream;
        }
        // The table is held by pointer, so the constraint depends on the model's stream table
        // staying at the same address while the problem is used.
        c.table = &model.stream_table();
    }
}

// This list must match the cases of AddFlowConstraint's switch: a code listed here but not there
// would mark the constraint role as handled without adding a constraint.
bool IsFlowConstraint(int code) {
    namespace cc = fs::constraint_code;
    switch (code) {
    case cc::kFlow:
    case cc::kTemperature:
    case cc::kPressure:
    case cc::kTemperatureDifference:
    case cc::kPressureDifference:
    case cc::kHeatingValue:
    case cc::kTrueVapourPressure:
    case cc::kComponentFraction:
        return true;
    default:
        return false;
    }
}

// A flow unit can carry a constraint and an objective term at the same time; each sets its own
// role bit.
unsigned FlowEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    fs::UnitEntry& unit = sheet.Unit(u);
    const fs::Flow& flow = fs::UnitObject(unit, unit.flow);
    namespace oc = fs::optimisation_code;
    unsigned handled = 0;
    if (IsFlowConstraint(unit.constraint_code)) {
        handled |= kConstraintRole;
        AddFlowConstraint(p, model, u);
    }
    switch (unit.optimisation_code) {
    // Minimise and maximise terms carry only the stream and the price; the code stored on the term
    // gives the sign.
    case oc::kMinimise:  // flow x price added
    case oc::kMaximise: {  // flow x price subtracted
        ObjectiveTerm& t = p.AddTerm(sheet, u, unit.optimisation_code);
        t.stream = flow.stream;
        t.price = flow.price;
        handled |= kOptimisationRole;
        break;
    }
    // Oil and gas terms also read the flow unit's standard volume flow through the term's value.
    case oc::kOil:
    case oc::kGas: {
        ObjectiveTerm& t = p.AddTerm(sheet, u, unit.optimisation_code);
        t.stream = flow.stream;
        t.price = flow.price;
        t.value = FlowGasVolume(u);
        handled |= kOptimisationRole;
        break;
    }
    // Fuel terms go to a separate list without a code or name, and their heating value is read
    // from the flow unit.
    case oc::kFuel: {
        FuelTerm& t = p.AddFuelTerm();
        t.stream = flow.stream;
        t.price = flow.price;
        t.heating_value = FlowHeatingValue(u);
        handled |= kOptimisationRole;
        break;
    }
    case oc::kEstimation: {
        // The flow's reference value is read through the term's value.
        ObjectiveTerm& t = p.AddTerm(sheet, u, unit.optimisation_code);
        t.stream = flow.stream;
        t.basis = flow.estimation_basis;
        t.value = FlowReference(u);
        // For an estimation term, the price slot holds the flow's weight.
        t.price = flow.weight;
        handled |= kOptimisationRole;
        break;
    }
    // Any other optimisation code leaves the role unset, so Build warns about it.
    default:
        break;
    }
    return handled;
}

// A recycle-compressor train: a variable for each of its free codes, in the
// order cooler temperature, speed, outlet pressure, recycle fraction; a
// constraint for each of its constraint codes, in the order outlet
// pressure, outlet temperature, power, recycle fraction, surge margin; its
// power with its price; a lock link on its speed.
unsigned TrainEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    fs::UnitEntry& unit = sheet.Unit(u);
    const fs::ReCompTrain& t = fs::UnitObject(unit, unit.recomp_train);
    namespace cc = fs::constraint_code;
    unsigned handled = 0;
    // The unit's free code only decides whether the train is looked at; the four sub-codes below
    // choose the variables, in a fixed order, so that variable indices follow that order.
    if (unit.free_code != 0) {
        handled |= kFreeRole;
        if (t.cooler.free_code == fs::free_code::kTemperature) {
            const auto& [lower, upper, typical] = t.cooler.free_values;
            p.AddUnitVariable(sheet, u, fs::free_code::kTemperature, TrainCoolerTemperature(u), lower, upper,
                              typical);
        }
        if (t.speed_free_code == fs::free_code::kSpeed) {
            const auto& [lower, upper, typical] = t.speed_free_numbers;
            p.AddUnitVariable(sheet, u, fs::free_code::kSpeed, TrainSpeed(u), lower, upper, typical);
        }
        if (t.pressure_free_code == fs::free_code::kPressure) {
            const auto& [lower, upper, typical] = t.pressure_numbers;
            p.AddUnitVariable(sheet, u, fs::free_code::kPressure, TrainPressure(u), lower, upper, typical);
        }
        if (t.recycle_free_code == fs::free_code::kRecycle) {
            const auto& [lower, upper, typical] = t.recycle_free_numbers;
            p.AddUnitVariable(sheet, u, fs::free_code::kRecycle, TrainRecycleFraction(u), lower, upper, typical);
        }
    }
    // Only minimisation adds the train's power, priced, to the objective.
    if (unit.optimisation_code == fs::optimisation_code::kMinimise) {
        handled |= kOptimisationRole;
        PowerTerm& term = p.AddPowerTerm();
        term.power = TrainPower(u);
        term.price = t.power_price;
    }
    if (unit.constraint_code != 0) {
        handled |= kConstraintRole;
        // Every train constraint except power is read through a pointer into the train object.
        const auto through = [&](int code, ModelValue value, double lower, double upper) {
            ConstraintEntry& c = p.AddConstraint(sheet, u, code, lower, upper);
            c.stream = kValueThroughPointer;
            c.value = value;
        };
        if (t.pressure_constraint_code == cc::kPressure) {
            // The pressure constraint uses the first two of pressure_numbers, the same triple that
            // gives a free pressure its bounds.
            through(cc::kPressure, TrainPressure(u), t.pressure_numbers[0], t.pressure_numbers[1]);
        }
        if (t.temperature_constraint_code == cc::kTemperature) {
            through(cc::kTemperature, TrainTemperature(u), t.temperature_bounds[0], t.temperature_bounds[1]);
        }
        if (t.power_constraint_code == cc::kPower) {
            // Power is read by the stream slot's kUnitPower marker instead of a pointer.
            p.AddConstraint(sheet, u, cc::kPower, t.power_bounds[0], t.power_bounds[1]).stream = kUnitPower;
        }
        if (t.recycle_constraint_code == cc::kRecycle) {
            through(cc::kRecycle, TrainRecycleResult(u), t.recycle_bounds[0], t.recycle_bounds[1]);
        }
        // The surge margin has a one-sided bound: it must not go below 0.
        if (t.surge_constraint_code == cc::kSurge) through(cc::kSurge, TrainSurgeMargin(u), 0.0, kNoBound);
    }
    if (unit.lock_code == fs::lock_code::kSpeed) {
        handled |= kLockRole;
        p.AddLockLink(sheet, u, TrainSpeed(u), unit.lock_group);
    }
    return handled;
}

// Kinds without a built-in handler return null; Build then warns about every code such a unit
// carries.
BuiltInEntries BuiltInEntriesOf(int type_code) {
    namespace ut = fs::unit_type;
    switch (type_code) {
    case ut::kFeed: return &FeedEntries;
    case ut::kExpander: return &ExpanderEntries;
    case ut::kSimpleCompressor: return &SimpleCompressorEntries;
    case ut::kCooler: return &CoolerEntries;
    case ut::kValve: return &ValveEntries;
    case ut::kSeparator: return &SeparatorEntries;
    case ut::kSplitter: return &SplitterEntries;
    case ut::kFlow: return &FlowEntries;
    case ut::kReCompTrain: return &TrainEntries;
    default: return nullptr;
    }
}

// The outlet temperature (K) of a cooler-class unit inside a column.
double* ColumnMemberTemperature(fs::UnitEntry& e, int member) {
    if (!e.column || !e.column->sub_flowsheet) return nullptr;
    fs::Flowsheet& inside = e.column->sub_flowsheet->Units();
    if (member < 0 || member > inside.LastUnitIndex()) return nullptr;
    fs::UnitEntry& m = inside.Unit(member);
    if (m.cooler) return &m.cooler->set_temperature;
    if (m.heater) return &m.heater->set_temperature;
    return nullptr;
}

// A column's roles are those of the units inside it: a variable for each
// member cooler or heater with a free temperature (scale 1, the member's
// bounds in K), a constraint for each member flow unit with a mass-flow
// constraint (its stream counted in the column's own stream table). Each
// entry carries the column's unit index.
void ColumnEntries(OptimisationProblem& p, fs::ProcessModel& model, int u) {
    fs::Flowsheet& sheet = *model.flowsheet();
    fs::Column& column = fs::UnitObject(sheet.Unit(u), sheet.Unit(u).column);
    if (!column.sub_flowsheet) return;
    fs::Flowsheet& inside = column.sub_flowsheet->Units();
    for (int k = 0; k <= inside.LastUnitIndex(); ++k) {
        const fs::UnitEntry& member = inside.Unit(k);
        if (member.free_code != fs::free_code::kTemperature) continue;
        // Members with a free temperature that are not coolers are left out with a warning instead
        // of failing the build.
        if (!member.cooler) {
            LeaveOut(member, "free-variable", member.free_code, "only a cooler inside a column has a free temperature");
            continue;
        }
        const auto& [lower, upper, typical] = member.cooler->free_values;
        // AddVariable leaves the scale and offset at the SolverVariable defaults, and the bounds
        // are converted with those values.
        SolverVariable& v = p.AddVariable(sheet, u, fs::free_code::kTemperature);
        v.lower = SolverBound(lower, v.scale, v.offset);
        v.upper = SolverBound(upper, v.scale, v.offset);
        v.target = {&ColumnMemberTemperature, u, k};
        // The starting value is the member's temperature as read, not multiplied by the scale.
        v.x0 = Resolve(sheet, v.target);
    }
    for (int k = 0; k <= inside.LastUnitIndex(); ++k) {
        const fs::UnitEntry& member = inside.Unit(k);
        if (member.type_code != fs::unit_type::kFlow || member.constraint_code != fs::constraint_code::kFlow) continue;
        const fs::Flow& flow = fs::UnitObject(member, member.flow);
        ConstraintEntry& c = p.AddConstraint(sheet, u, fs::constraint_code::kFlow, flow.flow_lower, flow.flow_upper);
        c.stream = flow.stream;
        // Member flow constraints index the column's own stream table, not the model's.
        c.table = &column.own;
    }
}

// Kinds whose units are visited whatever their codes: their roles are the
// items of their own lists (outside models) or the roles of the units of
// their own sub-flowsheet (column).
bool AlwaysVisited(int type_code) {
    namespace ut = fs::unit_type;
    // Units of these kinds are visited even with every code at 0, because their entries come from
    // their own lists or members, not from the unit's codes.
    return type_code == ut::kColumn || type_code == ut::kPxModel || type_code == ut::kHysysModel ||
           type_code == ut::kExModel || type_code == ut::kProiiModel;
}

KindEntries OwnEntriesOf(int type_code) {
    namespace ut = fs::unit_type;
    switch (type_code) {
    case ut::kColumn: return &ColumnEntries;
    case ut::kPxModel: return &PxModelEntries;
    case ut::kHysysModel: return &HysysModelEntries;
    case ut::kExModel: return &ExModelEntries;
    case ut::kProiiModel: return &ProiiModelEntries;
    default: return nullptr;
    }
}

std::array<KindEntries, 100>& KindRegistry() {
    // One slot per type code 0 to 99, starting as null; a null slot means no handler is registered
    // for that code.
    static std::array<KindEntries, 100> registry{};
    return registry;
}

} // namespace

// Sizes up to kOrdinaryObjectiveSize, NaN and infinity give 1; larger sizes give the next power of
// ten of the ratio. Example: 3.5 times the ordinary size gives ceil(log10 3.5) = 1, so 10; exactly
// 100 times gives 100.
double ObjectiveScale(double size) {
    if (!(size > kOrdinaryObjectiveSize) || !std::isfinite(size)) return 1.0;
    return std::pow(10.0, std::ceil(std::log10(size / kOrdinaryObjectiveSize)));
}

// Returns a reference into the unit's object, so callers both read and write model values through
// it. An unset value or a null field is reported through Fail.
double& Resolve(fs::Flowsheet& flowsheet, const ModelValue& value) {
    if (!value.IsSet()) Fail("\n\n An optimisation entry has no model value.\n");
    fs::UnitEntry& unit = flowsheet.Unit(value.unit);
    double* field = value.locate(unit, value.item);
    if (field == nullptr) {
        Fail(CFormat("\n\n Unit %s (%s) has no object for its optimisation value.\n", unit.name.c_str(),
                           KindName(unit.type_code)));
    }
    return *field;
}

// A registered handler replaces all built-in handling for its type code, including Build's role
// warnings. The previous handler is returned so it can be restored, and registering null brings
// back the built-in path.
KindEntries RegisterKindEntries(int type_code, KindEntries entries) {
    // A negative code is refused here, before it could be used as an index.
    if (!fs::IsUnitTypeCode(type_code) || type_code < 0 || type_code >= static_cast<int>(KindRegistry().size())) {
        throw std::invalid_argument("RegisterKindEntries: " + std::to_string(type_code) + " is no unit type code");
    }
    KindEntries& slot = KindRegistry()[static_cast<std::size_t>(type_code)];
    const KindEntries previous = slot;
    slot = entries;
    return previous;
}

// Codes 2 and 91 share one label, as do 5 and 18; unknown codes get a two-space label.
const char* FreeVariableAttribute(int code) {
    switch (code) {
    case 1: return "temp";
    case 2: return "trykk";
    case 91: return "trykk";
    case 3: return "recycle";
    case 4: return "turtall";
    case 5: return "flow";
    case 18: return "flow";
    case 12: return "splitt";
    default: return "  ";
    }
}

// Unknown codes get a one-space label, which differs from the free-variable default.
const char* ConstraintAttribute(int code) {
    switch (code) {
    case 1: return "temp";
    case 2: return "trykk";
    case 3: return "recycle";
    case 6: return "effekt";
    case 10: return "surge margin";
    case 18: return "flow";
    case 8: return "GCV";
    case 9: return "TVP";
    case 13: return "kompforhold";
    default: return " ";
    }
}

// Maps a named row and its attribute label back to a constraint code, or 0 when nothing matches.
int ConstraintCodeOfRow(std::string_view name, std::string_view attribute) {
    namespace cc = fs::constraint_code;
    // The row of a constraint between two streams is named "first < second".
    if (name.find("< ") != std::string_view::npos) {
        if (attribute == "temp") return cc::kTemperatureDifference;
        if (attribute == "trykk") return cc::kPressureDifference;
    }
    for (const int code : {cc::kTemperature, cc::kPressure, cc::kRecycle, cc::kPower, cc::kSurge, cc::kFlow,
                           cc::kHeatingValue, cc::kTrueVapourPressure, cc::kComponentFraction}) {
        if (attribute == ConstraintAttribute(code)) return code;
    }
    return 0;
}

// --- entries -----------------------------------------------------------------

SolverVariable& OptimisationProblem::AddVariable(fs::Flowsheet& flowsheet, int unit, int code,
                                                 std::string_view limit_message) {
    // The limit is checked before the count grows; each list has its own limit message.
    CheckListLimit(n, kCapacity, limit_message);
    SolverVariable& v = variables[static_cast<std::size_t>(n)];
    ++n;
    // The slot is reset so that nothing left by an earlier build survives in a reused entry.
    v = SolverVariable{};
    v.unit = unit;
    v.code = code;
    v.name = flowsheet.Unit(unit).name;
    return v;
}

SolverVariable& OptimisationProblem::AddUnitVariable(fs::Flowsheet& flowsheet, int unit, int code,
                                                     ModelValue target, double lower, double upper,
                                                     double typical) {
    SolverVariable& v = AddVariable(flowsheet, unit, code);
    // The variable is scaled by 1/typical, so a zero, negative or non-finite typical value is
    // refused before the division.
    if (!IsPositiveFinite(typical)) {
        Fail(CFormat("\n\n The free variable of unit %s has the typical value %g: it must be a positive "
                           "number, since the variable is scaled by its inverse.\n",
                           v.name.c_str(), typical));
    }
    v.scale = 1.0 / typical;
    v.offset = 0.0;
    v.lower = SolverBound(lower, v.scale, v.offset);
    v.upper = SolverBound(upper, v.scale, v.offset);
    v.target = target;
    // Example: typical 50 bar gives scale 0.02, and a current pressure of 60 bar starts the solver
    // at 1.2.
    v.x0 = v.scale * Resolve(flowsheet, target) - v.offset;
    return v;
}

LockLink& OptimisationProblem::AddLockLink(fs::Flowsheet& flowsheet, int unit, ModelValue value,
                                           std::string_view name) {
    CheckListLimit(lock_count, kCapacity, kTooManyLockVariables);
    LockLink& link = links[static_cast<std::size_t>(lock_count)];
    ++lock_count;
    link = LockLink{};
    link.value = value;
    link.unit = unit;
    link.name = std::string(name);
    // This is called only as a check: the value is not used, but a link whose unit lacks the field
    // fails at build time instead of at the first equalisation.
    Resolve(flowsheet, value);  // a link must reach its value
    return link;
}

ConstraintEntry& OptimisationProblem::AddConstraint(fs::Flowsheet& flowsheet, int unit, int code, double lower,
                                                    double upper, std::string_view limit_message) {
    CheckListLimit(m, kCapacity, limit_message);
    const std::size_t k = static_cast<std::size_t>(m);
    ++m;
    ConstraintEntry& c = constraints[k];
    c = ConstraintEntry{};
    c.unit = unit;
    c.code = code;
    c.name = flowsheet.Unit(unit).name;
    // Each constraint's value and bounds sit at the same index k in the parallel g arrays.
    g[k] = 0.0;
    g_lower[k] = lower;
    g_upper[k] = upper;
    return c;
}

ObjectiveTerm& OptimisationProblem::AddTerm(fs::Flowsheet& flowsheet, int unit, int code,
                                            std::string_view limit_message) {
    CheckListLimit(term_count, kCapacity, limit_message);
    ObjectiveTerm& t = terms[static_cast<std::size_t>(term_count)];
    ++term_count;
    t = ObjectiveTerm{};
    t.code = code;
    t.name = flowsheet.Unit(unit).name;
    return t;
}

// Power terms carry no unit or name; the caller fills the power value and price.
PowerTerm& OptimisationProblem::AddPowerTerm() {
    CheckListLimit(power_count, kCapacity, kTooManyPowerVariables);
    PowerTerm& t = power_terms[static_cast<std::size_t>(power_count)];
    ++power_count;
    t = PowerTerm{};
    return t;
}

FuelTerm& OptimisationProblem::AddFuelTerm() {
    CheckListLimit(fuel_count, kCapacity, kTooManyFuelVariables);
    FuelTerm& t = fuel_terms[static_cast<std::size_t>(fuel_count)];
    ++fuel_count;
    t = FuelTerm{};
    return t;
}

InitVariable& OptimisationProblem::AddInitVariable(fs::Flowsheet& flowsheet, int unit) {
    CheckListLimit(init_count, kCapacity, kTooManyFreeVariables);
    InitVariable& v = init_variables[static_cast<std::size_t>(init_count)];
    ++init_count;
    v = InitVariable{};
    v.unit = unit;
    v.name = flowsheet.Unit(unit).name;
    return v;
}

// --- Build -------------------------------------------------------------------

void OptimisationProblem::ClearTables() {
    // All counts go to 0 before the arrays are refilled, so no entry from an earlier build stays
    // within a live count.
    n = lock_count = m = term_count = power_count = fuel_count = 0;
    init_count = 0;
    init_flag = 0;
    x.fill(0.0);
    variables.fill(SolverVariable{});
    init_variables.fill(InitVariable{});
    df.fill(0.0);
    dg.fill(0.0);
    derivatives_available = 0;
    history_rows_written = 0;
    links.fill(LockLink{});
    f = 0.0;
    g.fill(0.0);
    g_lower.fill(0.0);
    g_upper.fill(0.0);
    product_value = total_power_kW = fuel_gas_Sm3h = co2_tax = 0.0;
    constraints.fill(ConstraintEntry{});
    terms.fill(ObjectiveTerm{});
    power_terms.fill(PowerTerm{});
    fuel_terms.fill(FuelTerm{});
}

void OptimisationProblem::Build(fs::ProcessModel& model) {
    // built_on_ is cleared first, so if the build stops partway, BuiltFlowsheet refuses to write
    // into the model.
    built_on_ = nullptr;
    // The generation count rises on every build.
    ++generation;
    relative_change_tolerance = model.fixed_optimiser_tolerance;
    accuracy = model.optimal_value;
    optimal_second = model.optimal_second;
    pass_limit = model.optMaxIt;
    ClearTables();

    fs::Flowsheet* sheet = model.flowsheet();
    if (sheet == nullptr) Fail("\n\n The optimisation problem is built on a loaded configuration; none is loaded.\n");

    // Units are visited in index order, so variable and constraint indices follow the unit order
    // of the flowsheet.
    for (int u = 0; u <= sheet->LastUnitIndex(); ++u) {
        const fs::UnitEntry& unit = sheet->Unit(u);
        const bool no_codes = unit.free_code == 0 && unit.lock_code == 0 && unit.constraint_code == 0 &&
                              unit.optimisation_code == 0;
        // Units without codes are skipped unless their kind keeps its entries elsewhere.
        if (no_codes && !AlwaysVisited(unit.type_code)) continue;

        // The type code is converted to an unsigned size, so a negative code becomes too large and
        // fails the range test below.
        const std::size_t slot = static_cast<std::size_t>(unit.type_code);
        // A registered handler takes precedence, and because of the continue its unhandled codes
        // produce no warning.
        if (slot < KindRegistry().size() && KindRegistry()[slot] != nullptr) {
            KindRegistry()[slot](*this, model, u);
            continue;
        }
        unsigned handled = 0;
        // For always-visited kinds the handled bits stay 0, so any code such a unit carries is
        // warned about as left out.
        if (AlwaysVisited(unit.type_code)) {
            const KindEntries own = OwnEntriesOf(unit.type_code);
            if (own == nullptr) {
                Fail(CFormat("\n\n The optimisation entries of unit %s of kind %s are not part of this build: "
                             "the run stops.\n",
                             unit.name.c_str(), KindName(unit.type_code)));
            }
            own(*this, model, u);
        } else if (const BuiltInEntries entries = BuiltInEntriesOf(unit.type_code)) {
            handled = entries(*this, model, u);
        }
        const char* reason = "its unit kind has no value for it";
        if (unit.free_code != 0 && (handled & kFreeRole) == 0) LeaveOut(unit, "free-variable", unit.free_code, reason);
        if (unit.lock_code != 0 && (handled & kLockRole) == 0) LeaveOut(unit, "lock", unit.lock_code, reason);
        if (unit.constraint_code != 0 && (handled & kConstraintRole) == 0) {
            LeaveOut(unit, "constraint", unit.constraint_code, reason);
        }
        if (unit.optimisation_code != 0 && (handled & kOptimisationRole) == 0) {
            LeaveOut(unit, "optimisation", unit.optimisation_code, reason);
        }
    }

    // The checks run only after every handler has added its entries; the starting point is then
    // copied from each variable's x0.
    CheckEntries();
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = variables[static_cast<std::size_t>(i)].x0;
    derivatives_available = 0;
    // Recording the flowsheet last makes ApplyVariables usable only after a build that completed.
    built_on_ = sheet;
}

void OptimisationProblem::CheckEntries() const {
    for (const SolverVariable& v : std::span<const SolverVariable>(variables.data(), static_cast<std::size_t>(n))) {
        // The increment is checked here too, though no handler in this file sets it, so it depends
        // on the SolverVariable default.
        if (!IsPositiveFinite(v.scale) || !std::isfinite(v.offset) || !IsPositiveFinite(v.increment)) {
            Fail(CFormat("\n\n The free variable %s has scale %g, offset %g and increment %g: the scale and "
                               "the increment must be positive numbers and the offset a number.\n",
                               v.name.c_str(), v.scale, v.offset, v.increment));
        }
    }
    for (const ObjectiveTerm& t : std::span<const ObjectiveTerm>(terms.data(), static_cast<std::size_t>(term_count))) {
        // An estimation term read through a value is a percentage of its
        // reference.
        if (t.code == fs::optimisation_code::kEstimation && t.stream == kValueThroughPointer &&
            !(std::isfinite(t.reference) && t.reference != 0.0)) {
            Fail(CFormat("\n\n The estimation term %s has the reference %g: its deviation is a percentage "
                               "of the reference, which must be a number other than 0.\n",
                               t.name.c_str(), t.reference));
        }
    }
}

// --- ApplyVariables, EqualiseLinked --------------------------------------------

fs::Flowsheet& OptimisationProblem::BuiltFlowsheet(fs::ProcessModel& model) const {
    fs::Flowsheet* sheet = model.flowsheet();
    // The check is on pointer identity: a configuration loaded again at a new address counts as
    // different even if its content is the same.
    if (sheet == nullptr || sheet != built_on_) {
        Fail("\n\n The optimisation problem was not built on the current configuration: it must be built "
               "again.\n");
    }
    return *sheet;
}

void OptimisationProblem::ApplyVariables(fs::ProcessModel& model) {
    // With nothing to write, this returns before checking which flowsheet the problem was built
    // on.
    if (n == 0 && lock_count == 0) return;
    fs::Flowsheet& sheet = BuiltFlowsheet(model);
    for (int i = 0; i < n; ++i) {
        const SolverVariable& v = variables[static_cast<std::size_t>(i)];
        // This inverts x = scale * value - offset. Example: x 1.2 with scale 0.02 and offset 0
        // writes back 60.
        Resolve(sheet, v.target) = (x[static_cast<std::size_t>(i)] + v.offset) / v.scale;
    }
    // Locks are equalised after the variables are written, so a linked unit that is also a
    // variable ends with the master's value.
    EqualiseLinked(model);
}

void OptimisationProblem::EqualiseLinked(fs::ProcessModel& model) {
    if (lock_count == 0) return;
    fs::Flowsheet& sheet = BuiltFlowsheet(model);
    for (int i = 0; i < lock_count; ++i) {
        const LockLink& master = links[static_cast<std::size_t>(i)];
        // The master of a group is the link whose group name is its own unit's name. For example,
        // in group "K1" holding links on units K1 and K2, K1's value is copied to K2. A group with
        // no such unit is never equalised.
        if (master.name != sheet.Unit(master.unit).name) continue;
        const double value = Resolve(sheet, master.value);
        for (int j = 0; j < lock_count; ++j) {
            const LockLink& member = links[static_cast<std::size_t>(j)];
            if (j != i && member.name == master.name) Resolve(sheet, member.value) = value;
        }
    }
}

} // namespace orv::optimisation
