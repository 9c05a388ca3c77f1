#include "optimisation/evaluate.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/process_model.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "flowsheet/units/unit_object.hpp"
#include "optimisation/problem.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::optimisation {

namespace fs = orv::flowsheet;

namespace {

// kW x 3.6 = MJ/h; over a heating value in MJ/Sm3 this gives Sm3/h of fuel.
constexpr double kMegajoulePerKilowattHour = 3.6;

// A train's power is its compressor's (kW).
double TrainCompressorPower(const fs::UnitEntry& unit) {
    return fs::UnitObject(unit, unit.recomp_train).compressor.power;
}

TrainPower& InstalledTrainPower() {
    static TrainPower power = &TrainCompressorPower;
    return power;
}

bool IsTrain(const fs::UnitEntry& unit) { return unit.type_code == fs::unit_type::kReCompTrain; }
// A compressor on curves or a simple one: both are compressors, whose power
// the plant draws.
bool IsCompressor(const fs::UnitEntry& unit) {
    return unit.type_code == fs::unit_type::kCompressor || unit.type_code == fs::unit_type::kSimpleCompressor;
}

// The compressor power (kW) of a train, a compressor on curves or a simple
// compressor.
double CompressorPower(const fs::UnitEntry& unit) {
    if (unit.type_code == fs::unit_type::kCompressor) return fs::UnitObject(unit, unit.compressor).power;
    if (unit.type_code == fs::unit_type::kSimpleCompressor) return fs::UnitObject(unit, unit.simple_compressor).power;
    const TrainPower power = InstalledTrainPower();
    if (power == nullptr) {
        Fail(CFormat(
            "\n\n The power of recycle-compressor train %s cannot be read in this build: the run stops.\n",
            unit.name.c_str()));
    }
    return power(unit);
}

// Index past the last unit the solver calculates.
int CalculatedUnits(const fs::Flowsheet& sheet) { return std::min(sheet.PostCalcMark(), sheet.UnitCount()); }

// The flow of an estimation term on its basis: kmol/h (MOL), m3/h or Sm3/h
// (VOL; -1 for a mixed stream), or ton/h.
double BasisFlow(const properties::PropertyPackage& package, const fs::Stream& stream, int basis, double mass_flow) {
    double flow = mass_flow;
    if (basis == fs::flow_basis::kMol) {
        package.GetMoleFlow(stream, &flow);
    } else if (basis == fs::flow_basis::kVol) {
        package.GetVolumeFlow(stream, &flow);
    }
    return flow;
}

} // namespace

TrainPower FindTrainPower() { return InstalledTrainPower(); }

TrainPower RegisterTrainPower(TrainPower power) {
    const TrainPower previous = InstalledTrainPower();
    InstalledTrainPower() = power;
    return previous;
}

EvaluationOutcome OptimisationProblem::Evaluate(fs::ProcessModel& model) {
    namespace oc = fs::optimisation_code;
    namespace cc = fs::constraint_code;
    fs::Flowsheet& sheet = BuiltFlowsheet(model);
    fs::StreamTable& process_table = model.stream_table();

    // 1. A calculator of its own for the molar and volume flows.
    f = 0.0;
    for (ObjectiveTerm& t : Terms()) t.term_value = 0.0;
    const properties::PropertyPackage package;

    // What the objective sums, by magnitude.
    double size = 0.0;

    // 2. Terms read from a model value, in table order.
    bool estimation = false;
    for (ObjectiveTerm& t : Terms()) {
        if (t.stream != kValueThroughPointer) continue;
        switch (t.code) {
        case oc::kMaximise: {
            const double v = Resolve(sheet, t.value);
            f -= v * t.price;
            t.term_value = -v;
            size += std::fabs(v * t.price);
            break;
        }
        case oc::kMinimise: {
            const double v = Resolve(sheet, t.value);
            f += v * t.price;
            t.term_value = v;
            size += std::fabs(v * t.price);
            break;
        }
        case oc::kEstimation: {
            // Squared deviation in percent of the reference, weighted.
            const double v = Resolve(sheet, t.value);
            const double d = (v - t.reference) * 100.0 / t.reference;
            f += d * d * t.price;
            t.term_value = v - t.reference;
            // d^2 w moves by 2 |d| w |v| per relative change of v.
            size += std::fabs(d * d * t.price) + 2.0 * std::fabs(d * t.price * v * 100.0 / t.reference);
            estimation = true;
            break;
        }
        default:
            break;
        }
    }

    // 3. The root of everything so far once estimation terms are in it.
    if (estimation) {
        f = std::sqrt(f);
        size = f > 0.0 ? size / (2.0 * f) + f : size;
    }

    // 4. Terms on a stream of the process model, in table order.
    for (ObjectiveTerm& t : Terms()) {
        if (t.stream < 0) continue;
        fs::Stream stream;
        stream.Load(process_table, t.stream);
        const double e = stream.TotalFlow();  // ton/h
        const double cost = e * t.price;
        switch (t.code) {
        case oc::kMaximise:
            f -= cost;
            size += std::fabs(cost);
            break;
        case oc::kMinimise:
            f += cost;
            size += std::fabs(cost);
            break;
        case oc::kEstimation: {
            // The reference is the flow unit's value; no root is taken.
            const double flow = BasisFlow(package, stream, t.basis, e);
            const double d = flow - Resolve(sheet, t.value);
            f += d * d * t.price;
            t.term_value = d;
            size += std::fabs(d * d * t.price) + 2.0 * std::fabs(d * t.price * flow);
            break;
        }
        case oc::kOil:
            t.quantity = e;
            f -= cost;
            t.term_value = -e;
            size += std::fabs(cost);
            break;
        case oc::kGas:
            // The flow unit's gas volume, Sm3/h.
            t.quantity = Resolve(sheet, t.value);
            f -= t.price * t.quantity;
            t.term_value = -t.quantity;
            size += std::fabs(t.price * t.quantity);
            break;
        default:
            break;
        }
    }

    // 5.
    product_value = -f;

    // 6. Unit powers of the calculated units.
    const int calculated = CalculatedUnits(sheet);
    for (int u = 0; u < calculated; ++u) {
        fs::UnitEntry& unit = sheet.Unit(u);
        if (IsTrain(unit) || IsCompressor(unit)) unit.power_kW = CompressorPower(unit);
    }

    // 7. A lock group's master carries the group's power, its members 0.
    for (const LockLink& master : LockLinks()) {
        fs::UnitEntry& master_unit = sheet.Unit(master.unit);
        if (master.name != master_unit.name) continue;
        if (!IsTrain(master_unit) && !IsCompressor(master_unit)) continue;
        for (const LockLink& member : LockLinks()) {
            if (&member == &master || member.name != master.name) continue;
            fs::UnitEntry& member_unit = sheet.Unit(member.unit);
            master_unit.power_kW += member_unit.power_kW;
            member_unit.power_kW = 0.0;
        }
    }

    // 8. Priced train powers.
    for (const PowerTerm& t : PowerTerms()) {
        const double cost = Resolve(sheet, t.power) * t.price;
        f += cost;
        size += std::fabs(cost);
    }

    // 9. Fuel for the compressors' power. Each fuel term charges the whole
    // power again.
    total_power_kW = 0.0;
    fuel_gas_Sm3h = 0.0;
    co2_tax = 0.0;
    for (const FuelTerm& t : FuelTerms()) {
        double power = 0.0;
        for (int u = 0; u < calculated; ++u) {
            const fs::UnitEntry& unit = sheet.Unit(u);
            if (IsTrain(unit) || IsCompressor(unit)) power += CompressorPower(unit);
        }
        const double fuel = power * kMegajoulePerKilowattHour / Resolve(sheet, t.heating_value);
        total_power_kW += power;
        fuel_gas_Sm3h += fuel;
        co2_tax += fuel * t.price;
        f += fuel * t.price;
        size += std::fabs(fuel * t.price);
    }
    objective_size = std::max(size, std::fabs(f));

    // 10. Constraint values.
    for (int k = 0; k < m; ++k) {
        const ConstraintEntry& c = constraints[static_cast<std::size_t>(k)];
        double& value = g[static_cast<std::size_t>(k)];
        if (c.stream >= 0) {
            fs::StreamTable& table = c.table != nullptr ? *c.table : process_table;
            fs::Stream first;
            first.Load(table, c.stream);
            switch (c.code) {
            case cc::kFlow:
                value = first.TotalFlow();
                break;
            case cc::kTemperature:
                value = first.temperature;
                break;
            case cc::kPressure:
                value = first.pressure;
                break;
            case cc::kPressureDifference:
            case cc::kTemperatureDifference: {
                fs::Stream second;
                second.Load(table, c.second_stream);
                value = c.code == cc::kPressureDifference ? second.pressure - first.pressure
                                                          : second.temperature - first.temperature;
                break;
            }
            default:
                break;
            }
        } else if (c.stream == kValueThroughPointer) {
            value = Resolve(sheet, c.value);
        } else if (c.stream == kUnitPower) {
            value = sheet.Unit(c.unit).power_kW;
        }
    }

    // A value that is not a number cannot be used by a solver.
    EvaluationOutcome outcome;
    if (!std::isfinite(f)) {
        outcome.status = kEvaluationNotFinite;
        outcome.message = CFormat("the objective function is %g", f);
        return outcome;
    }
    for (int k = 0; k < m; ++k) {
        const double value = g[static_cast<std::size_t>(k)];
        if (!std::isfinite(value)) {
            outcome.status = kEvaluationNotFinite;
            outcome.message = CFormat("constraint %d (%s) is %g", k + 1,
                                      constraints[static_cast<std::size_t>(k)].name.c_str(), value);
            return outcome;
        }
    }
    // A point whose model run did not reach the plant's answer (failed or
    // refused units, a loop that did not converge) rests on streams that are
    // not the plant's: a solver must not take it.
    if (const std::vector<fs::Shortfall> shortfalls = model.Shortfalls(); !shortfalls.empty()) {
        outcome.status = shortfalls.front().code;
        outcome.message = shortfalls.front().text;
    }
    return outcome;
}

} // namespace orv::optimisation
