#include "optimisation/user_units.hpp"

#include <algorithm>
#include <utility>

#include "common/cformat.hpp"
#include "common/constants.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "optimisation/problem.hpp"

namespace orv::optimisation {

namespace fs = orv::flowsheet;

namespace {

bool IsNone(double value) { return IsNoLowerBound(value) || IsNoUpperBound(value); }

// The unit word of a free variable.
std::string_view VariableUnit(const SolverVariable& v) {
    switch (v.code) {
    case fs::free_code::kTemperature: return "C";
    case fs::free_code::kPressure:
    case fs::free_code::kPressureDrop: return "bar";
    case fs::free_code::kSpeed: return "rpm";
    case fs::splitter_mode::kFlow: return "ton/h";
    case fs::free_code::kFeedFlow: return v.basis == fs::flow_basis::kMol ? "kmol/h" : "ton/h";
    default: return "";  // fractions, outside values
    }
}

std::string_view ConstraintUnit(int code) {
    namespace cc = fs::constraint_code;
    switch (code) {
    case cc::kTemperature:
    case cc::kTemperatureDifference: return "C";
    case cc::kPressure:
    case cc::kPressureDifference:
    case cc::kTrueVapourPressure: return "bar";
    case cc::kPower: return "kW";
    case cc::kHeatingValue: return "MJ/Sm3";
    case cc::kFlow: return "ton/h";
    case cc::kSurge: return "J/kg";
    default: return "";  // fractions (recycle, component), outside values
    }
}

} // namespace

std::string Show(const UserValue& value) {
    if (value.unit.empty()) return CFormat("%g", value.value);
    return CFormat("%g %.*s", value.value, static_cast<int>(value.unit.size()), value.unit.data());
}

UserValue VariableInUserUnits(const SolverVariable& v, double solver_value) {
    const std::string_view unit = VariableUnit(v);
    if (IsNone(solver_value)) return {solver_value, unit};
    double value = (solver_value + v.offset) / v.scale;
    if (v.code == fs::free_code::kTemperature) value -= kZeroCelsius_K;
    return {value, unit};
}

std::string PointInUserUnits(const OptimisationProblem& problem, std::span<const double> x) {
    std::string text;
    for (int i = 0; i < problem.n && static_cast<std::size_t>(i) < x.size(); ++i) {
        const SolverVariable& v = problem.variables[static_cast<std::size_t>(i)];
        std::string name = v.name;
        name.erase(name.find_last_not_of(' ') + 1);
        if (!text.empty()) text += ", ";
        text += name + " " + Show(VariableInUserUnits(v, x[static_cast<std::size_t>(i)]));
    }
    return text;
}

UserValue VariableStepInUserUnits(const SolverVariable& v, double solver_step) {
    return {solver_step / v.scale, VariableUnit(v)};
}

UserValue ConstraintInUserUnits(int code, double model_value) {
    const std::string_view unit = ConstraintUnit(code);
    if (IsNone(model_value)) return {model_value, unit};
    if (code == fs::constraint_code::kTemperature) return {model_value - kZeroCelsius_K, unit};
    return {model_value, unit};
}

UserValue ConstraintDifferenceInUserUnits(int code, double model_difference) {
    return {model_difference, ConstraintUnit(code)};
}

std::string_view OutsideConstraintUnit(std::string_view name) {
    // The results the methanol plant unit offers as constraints, with a
    // unit (Feed_Sum, Makeup_SN and Damp/gass are ratios).
    static constexpr std::pair<std::string_view, std::string_view> kUnits[] = {
        {"Primref effekt", "MW"},     {"Sekref temp", "C"}, {"Føde massestrøm", "ton/h"},
        {"Føde karbonstrøm", "ton/h"}, {"Preref H2", "%"},
    };
    std::string spoken(name);
    std::replace(spoken.begin(), spoken.end(), '_', ' ');
    for (const auto& [result, unit] : kUnits)
        if (spoken == result) return unit;
    return {};
}

} // namespace orv::optimisation
