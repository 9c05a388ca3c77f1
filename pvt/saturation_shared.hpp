// Helpers that the files of the saturation-point calculation share: the
// Wilson estimates, the evaluation of the two phases, the linearised
// saturation equations and their Newton step. Internal to the calculation;
// the entries are in saturation.hpp.
#pragma once

#include "pvt/saturation.hpp"
#include "pvt/saturation_state.hpp"
#include "pvt/state.hpp"

#include <cmath>
#include <cstddef>
#include <span>

namespace orv::pvt::satshared {

inline constexpr int kLd = kSatLeadingDim;

inline std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Wilson's correlation for the first NC loaded components, with ln Pc_i
// and a_i = 5.373 (1 + w_i) taken once.
struct Wilson {
    EosVector lnPc{}, a{}, Tc{};
    Wilson(const LoadedFluid& f, int NC) {
        for (int i = 0; i < NC; ++i) {
            lnPc[at(i)] = std::log(f.Pc_atm[at(i)]);
            a[at(i)] = kSatWilsonFactor * (1.0 + f.omega[at(i)]);
            Tc[at(i)] = f.Tc_K[at(i)];
        }
    }
    // ln K_i' = ln Pc_i + a_i (1 - Tc_i/T): Wilson's ln K at 1 atm.
    double lnK_1atm(int i, double T) const {
        return lnPc[at(i)] + a[at(i)] * (1.0 - Tc[at(i)] / T);
    }
};

// The request code of the equation of state for the Newton system: ln phi
// with its temperature, pressure and composition derivatives.
inline constexpr int kPairDerivatives = 3;
// ... and with its temperature and pressure derivatives only.
inline constexpr int kPairNoComposition = 2;

// The residuals g_i = ln K_i + ln phi_i(Y) - ln phi_i(X) of the two phases
// with the derivatives the request code asks for. Returns Z_L and Z_V. At a
// bubble point (vapour fraction v 0) the liquid is the feed, at a dew point
// (v 1) the vapour: with kPairDerivatives that phase's composition
// derivatives, which the Newton system does not need, are left out.
struct PhasePair {
    double ZL = 0.0;
    double ZV = 0.0;
};
PhasePair evaluate_pair(int code, int NC, double T, double P, std::span<const double> X,
                        std::span<const double> Y, SaturationState& w, double v = -1.0);

// The sum of the first NC entries.
double sum_of(int NC, std::span<const double> v);

// True when every amount is finite and not negative, and their sum is
// positive and finite.
bool usable_amounts(int NC, std::span<const double> v);

// The linearised saturation equations at X, Y (evaluate_pair with
// kPairDerivatives and the same v) in w.jacobian and w.rhs, the vapour
// fraction v held: ln K_i + ln phi_i(Y) - ln phi_i(X) = 0 (rows 0 to
// NC - 1), sum (y_i - x_i) = 0 (row NC) and the given T or P held (row
// NC + 1); unknowns ln K (columns 0 to NC - 1), the sought variable (P at
// given T, T at given P; column NC) and the given one (column NC + 1).
// The last row and column are the identity's, so that with the given
// variable held the leading kSatReducedSize(NC) rows and columns are the
// system; a caller that frees the given variable writes its own last row.
void newton_system(int NC, std::span<const double> X, std::span<const double> Y,
                   std::span<const double> Z, double v, int kind, SaturationState& w);
inline constexpr int kSatReducedSize(int NC) { return NC + 1; }

// The right-hand side of the linearised saturation equations alone, in
// w.rhs: their residuals at X, Y from w.lnK and the ln phi evaluate_pair
// left.
void newton_residuals(int NC, std::span<const double> X, std::span<const double> Y,
                      SaturationState& w);

// The Newton step of the system newton_system left (its leading
// kSatReducedSize(NC) rows and columns): ln K, and T (within 30 K) or P
// (within P/2), whichever is sought, corrected, X and Y from them at the
// vapour fraction v; given_free: the whole system, whose last row the
// caller has written, and the given variable corrected too. chord_step
// takes the step of the residuals in w.rhs with the matrix an earlier
// newton_step factorised (a chord step of Newton's method).
struct NewtonStep {
    bool finite = true;
    double dlnK = 0.0;  // max |d ln K_i|
    double dT = 0.0, dP = 0.0;  // the corrections before their limits
    double measure() const { return dlnK + std::abs(dT) + std::abs(dP); }
};
NewtonStep newton_step(int NC, std::span<double> X, std::span<double> Y,
                       std::span<const double> Z, double& T, double& P, double v, int kind,
                       SaturationState& w, bool given_free = false);
NewtonStep chord_step(int NC, std::span<double> X, std::span<double> Y,
                      std::span<const double> Z, double& T, double& P, double v, int kind,
                      SaturationState& w, bool given_free = false);

} // namespace orv::pvt::satshared
