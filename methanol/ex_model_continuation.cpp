// The methanol plant unit's solve with its continuation: a solve that fails
// from the stored start is taken again from the last inputs the unit
// converged at (or its design point) toward those asked, in steps, and the
// answer is judged against physics before it is taken.
#include "methanol/ex_model.hpp"

#include "common/status_codes.hpp"
#include "methanol/conventions.hpp"
#include "methanol/ex_model_internal.hpp"
#include "methanol/plant_checks.hpp"
#include "methanol/plant_defaults.hpp"

#include <algorithm>
#include <functional>

namespace orv::methanol {

using namespace ex_model_internal;

namespace {

// Slots that a continuation does not move: counts, switches, solver
// settings and the bounds a run writes; they keep the requested values.
constexpr int kLoopModelSettings[] = {4, 5, 6, 31, 32, 33};
constexpr int kMeohSettings[] = {1, 2, 3, 4, 5, 6, 7, 41, 42, 64, 65, 73, 74, 83, 84, 93, 94, 96, 97};
std::span<const int> ContinuationSettings(int kind) {
    if (kind == ExModel::kLoopModel) return kLoopModelSettings;
    return kMeohSettings;
}

// At most this many solves on the way, and no step below this share of it.
constexpr int kContinuationSolves = 24;
constexpr double kSmallestStep = 1.0 / 128.0;

// The unit's own code of a converged answer that is no plant that can exist,
// as the model's codes, positive.
constexpr int kPlantImpossible = -status::kMethanolPlantImpossible;
} // namespace

ExModel::SolveInputs ExModel::DesignInputs() const {
    SolveInputs d;
    if (kind == kLoopModel) {
        for (int k = 1; k <= 33; ++k) slot(d.input_param, k) = kMethanolPlantDefaults[static_cast<std::size_t>(k - 1)];
        for (auto [k, v] : kMeohParamDefaults)
            if (k >= 151 && k <= 157) slot(d.input_param, k) = v;
        for (std::size_t c = 0; c < kBuiltInGasComp.size(); ++c) d.gas_comp[c] = kBuiltInGasComp[c];
    } else {
        for (auto [k, v] : kMeohParamDefaults) slot(d.input_param, k) = v;
        if (scope == kCompletePlant) {
            for (auto [k, v] : kPlantDesignPoint) slot(d.input_param, k) = v;
            for (std::size_t c = 0; c < kDesignNaturalGas.size(); ++c) d.gas_comp[c] = kDesignNaturalGas[c];
        } else {
            for (auto [k, v] : kLoopDesignPoint) slot(d.input_param, k) = v;
            for (std::size_t c = 0; c < kBuiltInGasComp.size(); ++c) d.gas_comp[c] = kBuiltInGasComp[c];
        }
    }
    // The settings stay the requested ones.
    for (int k : ContinuationSettings(kind)) slot(d.input_param, k) = slot(input_param, k);
    return d;
}

int ExModel::Solve() {
    // Without a feed the model has nothing to convert (its solvers would
    // end on a reactor without gas).
    if (!(slot(input_param, kind == kLoopModel ? 1 : 21) > 0.0)) return kWithoutFeed;
    if (kind == kMeohModel && scope == kCompletePlant &&
        SteamPerCarbon(input_param, gas_comp).ratio < kLeastSteamToCarbon)
        return kTooLittleSteam;
    // The feed/effluent exchanger heats the reactor inlet with the reactor's
    // outlet, which leaves the tubes near their coolant's temperature: a
    // coolant no hotter than the lowest inlet the model takes leaves no
    // plant, whatever the exchanger.
    if (const double coolant_K = CoolantTemperature(input_param); coolant_K <= kInletLowest_C + kZeroCelsius_K) {
        inlet_limit = {};
        inlet_limit.cold = true;
        inlet_limit.coolant_only = true;
        inlet_limit.inputs = {input_param, gas_comp};
        return kReactorInletOutOfRange;
    }
    const SolveInputs target{input_param, gas_comp};
    const std::array<double, 9> stored_tear = tear_start;
    const std::array<double, 4 * 7> stored_reactors = reactor_start;
    // What a failed run leaves as it was: the tables of the last good run.
    const std::array<double, 25 * 11> kept_streams = model_streams;
    const std::array<double, 121 * 12> kept_profile = reactor_profile;
    const std::array<double, 100> kept_results = model_results;
    continuation_reached = 0.0;
    continued = false;
    int code = SolveOnce();
    // The tear bounds of the requested inputs, which the solve set.
    const std::array<double, 16> target_bounds = meoh_tear_bounds;
    auto give_up = [&](int failure) {
        input_param = target.input_param;
        gas_comp = target.gas_comp;
        tear_start = stored_tear;
        reactor_start = stored_reactors;
        model_streams = kept_streams;
        reactor_profile = kept_profile;
        model_results = kept_results;
        meoh_tear_bounds = target_bounds;
        return failure;
    };
    // The answer at the requested inputs, judged before it is taken.
    auto answer = [&]() {
        plant_fault = PlantFault(*this);
        if (!plant_fault.empty()) return give_up(kPlantImpossible);
        if (SecondaryFormsMethane()) return give_up(kSecondaryFormsMethane);
        converged = {true, target, tear_start, reactor_start};
        return 0;
    };
    if (code == 0) return answer();
    // An input outside what the model can take is not nearer on the way; a
    // loop that converged to a purge below what the plant takes from it has
    // no other answer.
    if (code == kNoBoilingWater || code == kCoolantNearCritical || code == kPurgeShortfall) return give_up(code);
    const int first_code = code;
    auto set_inputs = [&](const SolveInputs& from, double t) {
        if (t >= 1.0) {
            input_param = target.input_param;
            gas_comp = target.gas_comp;
            return;
        }
        for (std::size_t k = 0; k < input_param.size(); ++k)
            input_param[k] = from.input_param[k] + t * (target.input_param[k] - from.input_param[k]);
        for (int k : ContinuationSettings(kind)) slot(input_param, k) = slot(target.input_param, k);
        for (std::size_t c = 0; c < gas_comp.size(); ++c)
            gas_comp[c] = from.gas_comp[c] + t * (target.gas_comp[c] - from.gas_comp[c]);
    };
    continued = true;
    // The origin: the last inputs this unit converged at, or else its design
    // point, solved from the built-in start.
    if (!converged.valid) {
        const SolveInputs design = DesignInputs();
        input_param = design.input_param;
        gas_comp = design.gas_comp;
        std::copy(kBuiltInTearStart.begin(), kBuiltInTearStart.end(), tear_start.begin());
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t c = 0; c < 7; ++c) reactor_start[r + 4 * c] = kBuiltInReactorStart[r][c];
        if (SolveOnce() != 0) return give_up(first_code);
        converged = {true, design, tear_start, reactor_start};
    }
    const ConvergedPoint origin = converged;
    std::array<double, 9> good_tear = origin.tear_start;
    std::array<double, 4 * 7> good_reactors = origin.reactor_start;
    auto solve_at = [&](double t) {
        set_inputs(origin.inputs, t);
        tear_start = good_tear;
        reactor_start = good_reactors;
        const int c = SolveOnce();
        if (c == 0) {
            good_tear = tear_start;
            good_reactors = reactor_start;
        }
        return c;
    };
    auto is_limit = [](int c) {
        return c == kSecondaryTooHot || c == kSecondaryTooCold || c == kPurgeShortfall ||
               c == kReactorInletOutOfRange || c == kReactorChoked;
    };
    const ContinuationEnd end = Continue(solve_at, is_limit, first_code, kContinuationSolves, kSmallestStep);
    // Converged at the inputs asked: the solve's own answer stands.
    if (end.code == 0) return answer();
    continuation_reached = end.reached;
    return give_up(end.code);
}

ContinuationEnd Continue(const std::function<int(double)>& solve_at, const std::function<bool(int)>& is_limit,
                         int first_failure, int solves, double smallest) {
    double reached = 0.0;
    double step = 0.5;
    // Where a step met a point without a plant, that limit is the answer;
    // a solver's failure nearer to the converged inputs does not hide it.
    int limit = 0;
    // The last solve on the way that failed: where the budget of solves ends
    // after a step that converged short of the inputs, the run fails with it.
    int failure = first_failure;
    for (int n = 0; n < solves && step >= smallest; ++n) {
        const double t = std::min(1.0, reached + step);
        const int code = solve_at(t);
        if (code == 0) {
            reached = t;
            if (reached >= 1.0) return {0, 1.0};
            step = std::min(2.0 * step, 1.0 - reached);
        } else {
            if (is_limit(code)) limit = code;
            failure = code;
            step /= 2.0;
        }
    }
    return {limit != 0 ? limit : failure, reached};
}

} // namespace orv::methanol
