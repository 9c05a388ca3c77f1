#include "methanol/kinetics.hpp"

#include "methanol/conventions.hpp"
#include "methanol/state.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace orv::methanol {
namespace {

constexpr double kGasConstant = 8.314;  // J/(mol K), of the temperature factors
constexpr double kPaPerBar = 100000.0;

// Moles of component i formed per unit of reaction j, reaction by reaction.
constexpr std::array<std::array<int, 6>, 3> kStoichiometry = {{
    {-1, 0, -2, 0, 1, 0},   // 1: CO + 2 H2 -> CH3OH
    {-1, 1, 1, -1, 0, 0},   // 2: CO + H2O -> CO2 + H2
    {0, -1, -3, 1, 1, 0},   // 3: CO2 + 3 H2 -> CH3OH + H2O
}};

// exp(E/R (1/T - 1/T_ref)): 1 at the reference temperature.
double temperature_factor(double E, double T) {
    return std::exp((E / kGasConstant) * (1.0 / T - 1.0 / kRateReferenceT));
}

} // namespace

RateConstants rate_constants(double T) {
    RateConstants c{};
    c.K3 = std::exp(27.9 + 3961.0 / T - 7.67 * std::log(T) + 0.00305 * T + 3.85e-7 * T * T - 2.02e-10 * T * T * T);
    c.K2 = std::pow(10.0, 2073.0 / T - 2.029);
    c.a = 78.7 * temperature_factor(98997.0, T);
    c.b = 558.17 * temperature_factor(124119.0, T);
    c.cw = 3453.38;
    c.k3 = 130457.2 * temperature_factor(161674.3, T);
    c.k2 = 3.3 * temperature_factor(-688.8, T);
    return c;
}

void RATE(std::span<const double> Y, double T, std::span<double> R) {
    require_size("RATE", "Y", Y.size(), 6);
    require_size("RATE", "R", R.size(), 3);
    std::array<double, 6> y{};
    for (std::size_t i = 0; i < 6; ++i) y[i] = std::max(Y[i], 0.0);
    const ReakData& data = state().reakdata;
    const double P = data.R * y[5] * T * data.Z / kPaPerBar;  // bar
    const double pCO = y[0] * P;
    const double pCO2 = y[1] * P;
    const double pH2 = y[2] * P;
    const double pH2O = y[3] * P;
    const double pMeOH = y[4] * P;
    const RateConstants c = rate_constants(T);

    // The adsorption term multiplied by p_H2, so that no partial pressure
    // divides.
    const double E = pH2 + c.cw * pH2O + c.a * pH2 * std::sqrt(pH2) + c.b * pH2O * pH2;
    R[0] = 0.0;
    if (E == 0.0) {
        R[1] = 0.0;
        R[2] = 0.0;
        return;
    }
    R[1] = -c.k2 * (pCO2 * pH2 - c.K2 * pH2O * pCO) / E;
    const double pH2_2 = pH2 * pH2;
    R[2] = c.k3 * (pCO2 * pH2_2 * pH2_2 - pMeOH * pH2O * pH2 / c.K3) / (E * E * E);
}

void CRATE(std::span<const double> R, std::span<double> G) {
    require_size("CRATE", "R", R.size(), 3);
    require_size("CRATE", "G", G.size(), 6);
    for (std::size_t i = 0; i < 6; ++i) {
        double g = 0.0;
        for (std::size_t j = 0; j < 3; ++j) g += kStoichiometry[j][i] * R[j];
        G[i] = g;
    }
    double total = 0.0;
    for (std::size_t i = 0; i < 6; ++i) total += G[i];
    G[5] = total;
}

} // namespace orv::methanol
