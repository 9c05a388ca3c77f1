// Helpers and constants that the files of the two-phase PH and PS flash
// share: one phase evaluated by EOSFUG, the ideal-gas values of the mixture,
// the mixing term, the Hessian of the Gibbs energy in the Newton matrix and
// the text of a failure. Internal to the flash; the entries are in
// hs_flash.hpp, its stages in hs_flash_stages.hpp.
#pragma once

#include "common/cformat.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/flash_checks.hpp"
#include "pvt/hs_flash.hpp"
#include "pvt/index.hpp"

#include <array>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string>

namespace orv::pvt::hsshared {

using Vec = EosVector;
using VecN1 = std::array<double, kHsMaxVars>;

// EOSFUG request codes: ln(phi) only; with temperature derivatives and
// residual H and S; as 2 with Cp^R; as 9 with n dln(phi_i)/dn_j.
inline constexpr int kRequestLnphi = 1;
inline constexpr int kRequestCaloric = 2;
inline constexpr int kRequestCp = 9;
inline constexpr int kRequestFull = 11;
// Leading dimension of the Newton matrix.
inline constexpr int kLdJ = kHsMaxVars;

using flashcheck::check_count;
using flashcheck::need;
using flashcheck::strictly_inside;
using flashcheck::usable;

inline void check_kind(int kind, const char* who) {
    if (kind != kSpecEnthalpy && kind != kSpecEntropy) {
        throw std::invalid_argument(std::string(who) + ": specification kind " +
                                    std::to_string(kind) + " (1 enthalpy or 2 entropy expected)");
    }
}

// One phase evaluated by EOSFUG: ln(phi) with its temperature and pressure
// derivatives as the request gives them, the compressibility factor and the
// result vector.
struct PhaseEval {
    Vec lnphi{};
    Vec dT{};
    Vec dP{};
    EosResultVector res{};
    double Z = 0.0;

    void eval(EosState& eos, int code, int selector, double T, double P,
              std::span<const double> n, std::span<double> dn = {}) {
        int indicator = 0;
        double p = P;
        eos_fug(eos, code, selector, indicator, T, p, Z, n, lnphi, dT, dP, dn, res);
    }
};

struct IdealGas {
    double H = 0.0;
    double S = 0.0;
    double Cp = 0.0;
};

// Ideal-gas values of the mixture last given to ig_cp_mix.
inline IdealGas ideal_gas(const EosState& eos, double T) {
    IdealGas ig;
    ig_hs_cp(eos, T, ig.H, ig.S, ig.Cp);
    return ig;
}

// sum x_i ln x_i over the components present.
inline double mixing_sum(int NC, std::span<const double> x) {
    double s = 0.0;
    for (int i = 0; i < NC; ++i) {
        const double v = x[at0(i)];
        if (v > 0.0) s += v * std::log(v);
    }
    return s;
}

// Components the feed holds (z_i > 0).
inline int present_components(int NC, std::span<const double> z) {
    int n = 0;
    for (int i = 0; i < NC; ++i) n += z[at0(i)] > 0.0 ? 1 : 0;
    return n;
}

// The Hessian of the Gibbs energy in the vapour amounts, scaled by
// beta (1 - beta), into the lower triangle of the Newton matrix's leading
// NC x NC block: beta phi_x + (1 - beta) phi_y - 1 from the phases'
// n dln(phi_i)/dn_j in the work area, plus the ideal part w_i = z_i/(x_i y_i)
// on the diagonal. An absent component (z_i = 0) gets a unit row, so that
// its unknown stays zero.
inline void gibbs_hessian(HsFlashWork& work, int NC, std::span<const double> zc, double beta,
                          const VecN1& w) {
    for (int j = 0; j < NC; ++j) {
        const bool present_j = zc[at0(j)] > 0.0;
        for (int i = j; i < NC; ++i) {
            double v = 0.0;
            if (present_j && zc[at0(i)] > 0.0) {
                v = beta * work.phi_x[eos_mat(i + 1, j + 1)] +
                    (1.0 - beta) * work.phi_y[eos_mat(i + 1, j + 1)] - 1.0;
                if (i == j) v += w[at0(i)];
            } else if (i == j) {
                v = 1.0;
            }
            work.jac[at0(i) + at0(j) * at0(kLdJ)] = v;
        }
    }
}

inline std::string format_state(const char* what, double a, double b, double c) {
    return CFormat(what, a, b, c);
}

} // namespace orv::pvt::hsshared
