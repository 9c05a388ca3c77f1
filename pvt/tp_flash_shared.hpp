// Helpers and constants that the files of the two-phase PT flash share: the
// fugacity evaluations with the root of lower Gibbs energy, the tangent-plane
// distance of a phase against the feed, the access to the 46 x 46 matrices by
// columns and the bookkeeping of the trust-region steps of the stability test
// and the minimisation. Internal to the flash; the entries are in
// tp_flash.hpp.
#pragma once

#include "common/fortran_format.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/flash_checks.hpp"
#include "pvt/index.hpp"
#include "pvt/tp_flash.hpp"

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <iostream>
#include <span>
#include <string_view>

namespace orv::pvt::tpshared {

using Vec = EosVector;

// ln z_i taken for a component that is absent from the feed.
inline constexpr double kLnAbsent = -30.0;
// EOSFUG request codes: ln(phi) only; ln(phi) with n dln(phi_i)/dn_j.
inline constexpr int kRequestLnphi = 1;
inline constexpr int kRequestComposition = 3;
// Leading dimension of the flash matrices.
inline constexpr int kLd = kEosMaxComponents;
// Slack of the acceptance tests on the Gibbs energy and on tm against rounding.
inline constexpr double kGibbsSlack = 1e-10;
inline constexpr double kTmSlack = 1e-12;
// Relative rounding level below which a change of the Gibbs energy or of tm
// is noise.
inline constexpr double kRoundingLevel = 1e-12;

using flashcheck::check_count;
using flashcheck::need;
using flashcheck::strictly_inside;
using flashcheck::usable;


// ln(phi) of a phase with the given amounts, root of lower Gibbs energy.
// Returns the compressibility factor; b receives the mixture co-volume.
inline double eval_lnphi(EosState& eos, double T, double P, std::span<const double> n,
                         std::span<double> lnphi, double* b = nullptr) {
    int indicator = 0;
    double p = P;
    double Z = 0.0;
    EosResultVector res;
    eos_fug(eos, kRequestLnphi, kRootGibbs, indicator, T, p, Z, n, lnphi, {}, {}, {}, res);
    if (b != nullptr) *b = res[kResB];
    return Z;
}

// The same with the composition derivatives n dln(phi_i)/dn_j (46 x 46).
inline double eval_composition(EosState& eos, double T, double P, std::span<const double> n,
                               std::span<double> lnphi, std::span<double> phi_dn) {
    int indicator = 0;
    double p = P;
    double Z = 0.0;
    Vec dT;
    Vec dP;
    EosResultVector res;
    eos_fug(eos, kRequestComposition, kRootGibbs, indicator, T, p, Z, n, lnphi, dT, dP, phi_dn,
            res);
    return Z;
}

// Tangent-plane distance of a phase (normalised here) against the feed,
// over the components present in the feed; d_i = ln z_i + ln phi_i(z), the
// feed's side, formed once per flash.
inline double tangent_plane(int NC, std::span<const double> phase, std::span<const double> lnphi,
                            std::span<const double> z, std::span<const double> d) {
    double sum = 0.0;
    for (int i = 0; i < NC; ++i) sum += phase[at0(i)];
    if (!(sum > 0.0)) return 0.0;
    const double ln_sum = std::log(sum);
    double tpd = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        if (z[k] > 0.0 && phase[k] > 0.0) {
            tpd += phase[k] * (std::log(phase[k]) - ln_sum + lnphi[k] - d[k]);
        }
    }
    return tpd / sum;
}

// d_i = ln z_i + ln phi_i(z) of the feed (kLnAbsent for an absent component).
inline void feed_side(int NC, std::span<const double> z, std::span<const double> lnphi_z,
                      std::span<double> d) {
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        d[k] = (z[k] > 0.0 ? std::log(z[k]) : kLnAbsent) + lnphi_z[k];
    }
}

inline double at(std::span<const double> A, int i, int j, int ld) {
    return A[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(ld)];
}

inline double& at(std::span<double> A, int i, int j, int ld) {
    return A[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(ld)];
}

// Predicted change of the quadratic model, sum_i ((H u)_i / 2 - r_i) u_i.
inline double model_change(int N, std::span<const double> H, std::span<const double> r,
                           std::span<const double> u) {
    double q = 0.0;
    for (int i = 0; i < N; ++i) {
        double hu = 0.0;
        for (int j = 0; j < N; ++j) hu += at(H, i, j, kLd) * u[at0(j)];
        q += (0.5 * hu - r[at0(i)]) * u[at0(i)];
    }
    return q;
}

// Ratio of the actual to the predicted change of an objective whose terms
// add up in magnitude to scale. Changes below the rounding level of the
// objective say nothing about the model: the ratio is then taken as 1, so
// that noise cannot shrink the trust radius (it happens when what remains
// to converge are trace components, whose amounts barely touch the sum).
inline double change_ratio(double actual, double predicted, double scale) {
    if (std::abs(predicted) <= kRoundingLevel * scale) return 1.0;
    return actual / predicted;
}

// Trust radius after a step of length unorm with ratio rho of actual to
// predicted change.
inline double new_radius(double radius, double rho, double unorm, double mu) {
    if (rho < 0.25) return unorm / 2.0;
    if (rho <= 0.75) return unorm;
    return mu > 0.0 ? 2.0 * unorm : radius;
}

inline void print_line(std::string_view format, std::initializer_list<fmt::Value> values) {
    std::cout << fmt::write_record(format, values) << '\n';
}

} // namespace orv::pvt::tpshared
