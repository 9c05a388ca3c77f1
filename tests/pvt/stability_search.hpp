// An independent stability search for the flash tests, and the table of
// two-phase-flash states that several flash tests share.
//
// The search minimises the modified tangent-plane distance
// tm(W) = 1 + sum_i W_i (ln W_i + ln phi_i(W) - d_i - 1) by plain successive
// substitution, W_i <- exp(d_i - ln phi_i(W)), from every trial of
// stability_trials(): Wilson vapour-like and liquid-like trials, each pure
// component, and, for a fluid with water, a near-pure water trial. Any point
// with tm < 0 proves the reference unstable. The fugacity coefficients come
// from a function the test passes (the textbook evaluation of
// eos_test_fluids.hpp, or the package's EOSFUG where the textbook form does
// not hold, as for the aqueous variant); what is independent is the trial
// set and the search.
#pragma once

#include "eos_test_fluids.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace orv::pvt::eostest {

// ln phi_i of a phase with amounts n at the state of the search.
using LnPhiAt = std::function<std::vector<double>(const std::vector<double>& n)>;

// Trial phases against the reference zref: those of wilson_and_pure_trials
// and, when the fluid holds water, water with every other component at
// 1e-4 of its share in zref.
inline std::vector<std::vector<double>> stability_trials(const std::vector<Component>& comps,
                                                         const std::vector<double>& zref, double T,
                                                         double P) {
    auto trials = wilson_and_pure_trials(comps, zref, T, P);
    for (std::size_t w = 0; w < comps.size(); ++w) {
        if (comps[w].code != 201) continue;
        std::vector<double> water(zref.size());
        for (std::size_t i = 0; i < zref.size(); ++i) water[i] = i == w ? 1.0 : 1e-4 * zref[i];
        trials.push_back(water);
    }
    return trials;
}

struct SearchResult {
    double tm = std::numeric_limits<double>::infinity();  // smallest tm reached
    std::vector<double> W;                                // the trial amounts there
};

// Smallest tm against the reference ln fugacities d (ln x_i + ln phi_i of
// the reference phase) reached from the trials; components with zref_i = 0
// take no part.
inline SearchResult stability_search(const std::vector<std::vector<double>>& trials,
                                     const std::vector<double>& zref, const std::vector<double>& d,
                                     const LnPhiAt& lnphi, int max_steps = 400,
                                     double step_tol = 1e-11) {
    const std::size_t n = zref.size();
    SearchResult best;
    for (auto W : trials) {
        for (int it = 0; it < max_steps; ++it) {
            for (std::size_t i = 0; i < n; ++i) W[i] = zref[i] > 0.0 ? std::max(W[i], 1e-300) : 0.0;
            const auto lw = lnphi(W);
            double tm = 1.0;
            double step = 0.0;
            std::vector<double> Wn(n, 0.0);
            for (std::size_t i = 0; i < n; ++i) {
                if (zref[i] <= 0.0) continue;
                tm += W[i] * (std::log(W[i]) + lw[i] - d[i] - 1.0);
                Wn[i] = std::exp(std::min(d[i] - lw[i], 50.0));
                step = std::max(step, std::abs(std::log(Wn[i] / W[i])));
            }
            if (tm < best.tm) {
                best.tm = tm;
                best.W = W;
            }
            W = Wn;
            if (it > 0 && step < step_tol) break;
        }
    }
    return best;
}

// A state of the two-phase flash tests and the number of phases of its
// result.
struct FlashCase {
    Fluid fluid;
    double T_K;
    double P_atm;
    int phases;
};

inline std::vector<FlashCase> flash_cases() {
    const double bar = kBar;
    return {
        // Natural gas: inside the dew curve at the benchmark state, one phase warm.
        {natural_gas(), 250.0, 50.0 * bar, 2},
        {natural_gas(), 200.0, 30.0 * bar, 2},
        {natural_gas(), 300.0, 50.0 * bar, 1},
        {natural_gas(), 230.0, 5.0 * bar, 2},
        {lean_gas(), 220.0, 40.0, 2},
        {lean_gas(), 260.0, 80.0, 2},
        // Gas condensate with C7+ fractions: separator, near the dew point, reservoir.
        {gas_condensate(), 300.0, 60.0, 2},
        {gas_condensate(), 280.0, 20.0, 2},
        {gas_condensate(), 400.0, 300.0, 1},
        {gas_condensate(), 360.0, 120.0, 2},
        // Oils with C7+ fractions.
        {black_oil(), 300.0, 1.0, 2},
        {black_oil(), 350.0, 50.0, 2},
        {black_oil(), 373.0, 300.0, 1},
        {black_oil(), 500.0, 100.0, 2},
        {sour_oil(), 320.0, 40.0, 2},
        {sour_oil(), 290.0, 150.0, 1},
        // Near the mixture critical points of methane-propane (the phase
        // boundary at 305 K lies near 94.0 atm) and of the gas condensate
        // (near 268.6 atm at 360 K), on both sides of the boundary.
        {methane_propane(), 305.0, 91.0, 2},
        {methane_propane(), 305.0, 93.9, 2},
        {methane_propane(), 305.0, 94.1, 1},
        {methane_propane(), 300.0, 94.0, 2},
        {methane_propane(), 300.0, 98.0, 1},
        {methane_propane(), 250.0, 60.0, 2},
        {gas_condensate(), 360.0, 263.0, 2},
        {gas_condensate(), 360.0, 268.5, 2},
        {gas_condensate(), 360.0, 268.75, 1},
        // Trace and absent components.
        {gas_with_traces(), 240.0, 40.0, 2},
        {gas_with_traces(), 320.0, 40.0, 1},
        // Single component, away from its vapour pressure.
        {pure(kC3), 300.0, 5.0, 1},
        {pure(kC3), 300.0, 20.0, 1},
        {pure(kC1), 150.0, 60.0, 1},
    };
}

} // namespace orv::pvt::eostest
