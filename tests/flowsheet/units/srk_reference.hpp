// An independent real-gas reference for the machines' tests: the
// Soave-Redlich-Kwong equation of state for a pure component, written here
// from its publication and nothing of the system's own package (Soave, G.
// (1972), Chem. Eng. Sci. 27, 1197-1203), with the ideal-gas heat capacity
// polynomial Cp/R = a0 + a1 T + a2 T^2 + a3 T^3 + a4 T^4 and the critical
// constants of Poling, Prausnitz and O'Connell (2001), The Properties of
// Gases and Liquids, 5th ed., Appendix A. Enthalpy and entropy are the
// ideal gas's (from 298.15 K and 1 bar) plus the SRK departures:
//   H - H_ig = R T (Z - 1) + (T a' - a) / b ln(1 + B / Z)
//   S - S_ig = R ln(Z - B) + a' / b ln(1 + B / Z).
// It has no volume shift; the package's shift moves an enthalpy difference
// by c dP, a few J/mol here, far inside the tests' 1 K.
//
// Units: T K, P bar, h kJ/kg, s kJ/(kg K).
#pragma once

#include <array>
#include <cmath>

namespace orv::flowsheet::test {

struct SrkComponent {
    double Tc_K, Pc_bar, omega, M_gmol;
    std::array<double, 5> cp;  // Cp/R coefficients a0 .. a4
};

// Poling, Prausnitz and O'Connell (2001), Appendix A.
inline constexpr SrkComponent kSrkMethane{190.56, 45.99, 0.011, 16.043, {4.568, -8.975e-3, 3.631e-5, -3.407e-8, 1.091e-11}};
inline constexpr SrkComponent kSrkPropane{369.83, 42.48, 0.152, 44.097, {3.847, 5.131e-3, 6.011e-5, -7.893e-8, 3.079e-11}};

class SrkReference {
public:
    enum class Root { kVapour, kLiquid };

    explicit SrkReference(SrkComponent c, Root root = Root::kVapour) : c_(c), root_(root) {}

    double Enthalpy(double T, double P) const {  // kJ/kg
        const State s = At(T, P);
        const double H_ig = kR * (Integral(T) - Integral(kT0));
        const double H_dep = kR * T * (s.Z - 1.0) + (T * s.da - s.a) / s.b * std::log(1.0 + s.B / s.Z);
        return (H_ig + H_dep) / c_.M_gmol;
    }
    double Entropy(double T, double P) const {  // kJ/(kg K)
        const State s = At(T, P);
        const double S_ig = kR * (IntegralOverT(T) - IntegralOverT(kT0) - std::log(P / kP0));
        const double S_dep = kR * std::log(s.Z - s.B) + s.da / s.b * std::log(1.0 + s.B / s.Z);
        return (S_ig + S_dep) / c_.M_gmol;
    }
    // The temperature of the enthalpy (or entropy) at P, by bisection
    // between 100 and 900 K (both rise with the temperature).
    double TemperatureOfEnthalpy(double h, double P) const {
        return Bisect([&](double T) { return Enthalpy(T, P) - h; });
    }
    double TemperatureOfEntropy(double s, double P) const {
        return Bisect([&](double T) { return Entropy(T, P) - s; });
    }

private:
    static constexpr double kR = 8.314462618;  // J/(mol K)
    static constexpr double kT0 = 298.15;      // K
    static constexpr double kP0 = 1.0;         // bar

    struct State {
        double a, da, b, B, Z;  // J m3/mol2, its temperature derivative, m3/mol, b P / (R T), compressibility
    };

    State At(double T, double P_bar) const {
        const double P = P_bar * 1e5;
        const double Pc = c_.Pc_bar * 1e5;
        const double m = 0.480 + 1.574 * c_.omega - 0.176 * c_.omega * c_.omega;
        const double sqrt_alpha = 1.0 + m * (1.0 - std::sqrt(T / c_.Tc_K));
        const double ac = 0.42748 * kR * kR * c_.Tc_K * c_.Tc_K / Pc;
        State s{};
        s.a = ac * sqrt_alpha * sqrt_alpha;
        s.da = -ac * m * sqrt_alpha / std::sqrt(T * c_.Tc_K);
        s.b = 0.08664 * kR * c_.Tc_K / Pc;
        const double A = s.a * P / (kR * kR * T * T);
        s.B = s.b * P / (kR * T);
        // Z^3 - Z^2 + (A - B - B^2) Z - A B = 0 by Newton from the root's side.
        const double q = A - s.B - s.B * s.B;
        double Z = root_ == Root::kVapour ? 1.0 : s.B * 1.0001;
        for (int i = 0; i < 100; ++i) {
            const double f = ((Z - 1.0) * Z + q) * Z - A * s.B;
            const double df = (3.0 * Z - 2.0) * Z + q;
            const double step = f / df;
            Z -= step;
            if (std::fabs(step) < 1e-14) break;
        }
        s.Z = Z;
        return s;
    }
    // Integrals of Cp/R dT and of Cp/(R T) dT from 0 (up to their constants).
    double Integral(double T) const {
        const auto& a = c_.cp;
        return T * (a[0] + T * (a[1] / 2 + T * (a[2] / 3 + T * (a[3] / 4 + T * a[4] / 5))));
    }
    double IntegralOverT(double T) const {
        const auto& a = c_.cp;
        return a[0] * std::log(T) + T * (a[1] + T * (a[2] / 2 + T * (a[3] / 3 + T * a[4] / 4)));
    }
    template <class F>
    static double Bisect(F f) {
        double lo = 100.0, hi = 900.0;
        for (int i = 0; i < 200 && hi - lo > 1e-9; ++i) {
            const double mid = 0.5 * (lo + hi);
            (f(mid) > 0.0 ? hi : lo) = mid;
        }
        return 0.5 * (lo + hi);
    }

    SrkComponent c_;
    Root root_;
};

} // namespace orv::flowsheet::test
