#include "methanol/component_data.hpp"

#include <string>

namespace orv::methanol {
namespace {

// clang-format off
constexpr std::array<double, 70> kKompdata = {
    // PC, bar
    35.0, 73.8, 13.0, 221.2, 80.9, 46.0, 48.7,
    // TC, K
    132.9, 304.1, 33.2, 647.3, 512.6, 190.4, 150.8,
    // OMEGA
    0.066, 0.239, -0.218, 0.344, 0.556, 0.011, 0.001,
    // CPCOEF(i, 1): coefficient of T^3
    -1.272e-08, 1.715e-08, 7.645e-09, -3.596e-09, -2.852e-08, -1.132e-08, 0.0,
    // CPCOEF(i, 2): coefficient of T^2
    2.789e-05, -5.602e-05, -1.381e-05, 1.055e-05, 2.587e-05, 1.197e-05, 0.0,
    // CPCOEF(i, 3): coefficient of T
    -0.01285, 0.07344, 0.009274, 0.001924, 0.07092, 0.05213, 0.0,
    // CPCOEF(i, 4): constant term
    30.87, 19.8, 27.14, 32.24, 21.15, 19.25, 20.8,
    // MOLMASS, kg/mol
    0.02801, 0.04401, 0.002016, 0.018016, 0.032042, 0.016042, 0.039948,
    // HFORM, kJ/mol
    -110.53, -393.51, 0.0, -241.82, -200.66, -74.81, 0.0,
    // GFORM, kJ/mol
    -137.4, -394.6, 0.0, -228.8, -162.5, -50.87, 0.0,
};

// Symmetric with a zero diagonal; the same column by column as row by row.
constexpr std::array<double, 49> kKija = {
    //  CO            CO2           H2            H2O           MeOH          CH4           Ar
    0.0,          0.116400003,  -0.00069999,  -0.559400022, 0.0,          0.020400001,  0.0,          // CO
    0.116400003,  0.0,          0.216400003,  0.0392,       0.017000001,  0.095600002,  0.0,          // CO2
    -0.00069999,  0.216400003,  0.0,          -0.754400015, 0.0,          0.0001,       0.0,          // H2
    -0.559400022, 0.0392,       -0.754400015, 0.0,          -0.090000004, 0.5,          0.0,          // H2O
    0.0,          0.017000001,  0.0,          -0.090000004, 0.0,          0.0,          0.0,          // MeOH
    0.020400001,  0.095600002,  0.0001,       0.5,          0.0,          0.0,          0.039000001,  // CH4
    0.0,          0.0,          0.0,          0.0,          0.0,          0.039000001,  0.0,          // Ar
};
// clang-format on

constexpr std::array<double, 49> kZero49{};

constexpr std::span<const double, kComponents> row(int r) {
    return std::span<const double, kComponents>(kKompdata.data() + (r - 1) * kComponents, kComponents);
}

void check_component(const char* routine, int i) {
    if (i < 1 || i > kComponents) refuse(routine, "component " + std::to_string(i) + " outside 1..7");
}

} // namespace

std::span<const double, 70> KOMPDATA() { return kKompdata; }
std::span<const double, kComponents> PC() { return row(1); }
std::span<const double, kComponents> TC() { return row(2); }
std::span<const double, kComponents> OMEGA() { return row(3); }
std::span<const double, kComponents> MOLMASS() { return row(8); }
std::span<const double, kComponents> HFORM() { return row(9); }
std::span<const double, kComponents> GFORM() { return row(10); }

std::span<const double, kComponents * kCpCoefficients> CPCOEF_block() {
    return std::span<const double, kComponents * kCpCoefficients>(kKompdata.data() + 3 * kComponents,
                                                                  kComponents * kCpCoefficients);
}

ColumnMajor<const double> CPCOEF() {
    return ColumnMajor<const double>(CPCOEF_block(), kComponents, kCpCoefficients);
}

double cp_polynomial(const ColumnMajor<const double>& coef, int i, double T_K) {
    double cp = 0.0;
    for (int k = 1; k <= coef.cols(); ++k) cp = cp * T_K + coef.at1(i, k);
    return cp;
}

double h_polynomial(const ColumnMajor<const double>& coef, int i, double T_K) {
    const int n = coef.cols();
    double h = 0.0;
    for (int k = 1; k <= n; ++k) h = (h + coef.at1(i, k) / (n - k + 1)) * T_K;
    return h;
}

double cp_ideal(int i, double T_K) {
    check_component("cp_ideal", i);
    return cp_polynomial(CPCOEF(), i, T_K);
}

double h_ideal(int i, double T_K) {
    check_component("h_ideal", i);
    return h_polynomial(CPCOEF(), i, T_K);
}

std::span<const double, 49> KIJA() { return kKija; }
std::span<const double, 49> KIJB() { return kZero49; }
std::span<const double, 49> KIJC() { return kZero49; }

} // namespace orv::methanol
