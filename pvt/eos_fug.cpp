#include "pvt/eos_fug.hpp"

#include "common/error.hpp"
#include "pvt/eos_hv.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/eos_phase.hpp"
#include "pvt/index.hpp"
#include "pvt/state.hpp"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace orv::pvt {

namespace {


using eosphase::need;

// Convergence test of the root iteration, on the last Chebyshev step.
constexpr double kRootTol = 1e-7;

// The evaluator of both quadratic-rule entries. kWithKij selects FUGKIJ
// (interaction parameters, result entry 11, entry 8 always) or FUGNOK
// (none; entry 8 only with NT >= 1, entry 5 = v/b with NT = 0).
template <bool kWithKij>
void evaluate(EosState& eos, EosLevels lv, int selector, int& indicator, double T, double& P,
              double& Z, std::span<const double> amounts, std::span<double> lnphi,
              std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
              std::span<double> dlnphi_dn, std::span<double> res) {
    const eosphase::Request r = eosphase::prepare(eos, lv, 0, false, T, amounts, lnphi, dlnphi_dT,
                                                  dlnphi_dP, dlnphi_dn, res);

    eos_temperature(eos, T);
    const double d1 = eos.delta1;
    const double d2 = eos.delta2;
    eosphase::Mixture m;

    if (r.NT == -2) {
        // Pressure from the molar volume V/(RT) given in Z.
        eosphase::quadratic_mix<kWithKij>(eos, r.x.data(), 0, m.aT, m.daT, m.d2aT, m.b, m.partial.data(),
                      m.dpartial.data());
        const double v = Z * T;
        P = T * (1.0 / (v - m.b) - m.aT / ((v + d1 * m.b) * (v + d2 * m.b)));
        if constexpr (kWithKij) res[kResAoverT] = m.aT;
        res[kResB] = m.b;
        return;
    }
    eosphase::need_pressure(P);
    eosphase::quadratic_mix<kWithKij>(eos, r.x.data(), r.NT, m.aT, m.daT, m.d2aT, m.b, m.partial.data(),
                  m.dpartial.data());

    const double A = m.aT * P / T;
    const double B = m.b * P / T;
    double other = 0.0;
    double dG = 0.0;
    cubic_root(eos, selector, A, B, Z, other, dG);
    res[kResOtherRoot] = other;
    res[kResGibbsDiff] = dG;

    // The pair term 2 F s_i s_j (1 - kij) of n dln(phi_i)/dn_j.
    const auto pair_term = [&eos](double F, int i, int j) {
        double kterm = 2.0 * F * eos.s[at1(i)] * eos.s[at1(j)];
        if constexpr (kWithKij) kterm *= 1.0 - eos.kij[eos_mat(i, j)];
        return kterm;
    };
    eosphase::finish(eos, r, selector, indicator, T, P, Z, d1, d2, eos.k,
                     {.report_aT = kWithKij, .without_kij = !kWithKij}, m, pair_term, lnphi,
                     dlnphi_dT, dlnphi_dP, dlnphi_dn, res);
}

} // namespace

EosLevels eosfug_levels(int code) {
    // NT, NX by request code.
    static constexpr EosLevels kLevels[] = {
        {0, -1}, {0, 0}, {1, 0}, {1, 2}, {1, -1}, {1, 0}, {1, 0},
        {1, 2},  {2, -1}, {2, 0}, {2, 0}, {2, 2}, {-2, 0},
    };
    if (code < 0 || code > 12) {
        throw orv::FatalError("equation of state: request code " + std::to_string(code) +
                                  " outside 0..12",
                              -1);
    }
    return kLevels[code];
}

void EOSATEMP(double T) { eos_temperature(state().eos, T); }

void eos_temperature(EosState& eos, double T) {
    if (T == eos.cached_T_K) return;
    eos.cached_T_K = T;
    const double inv_sqrt_T = 1.0 / std::sqrt(T);
    const double half_inv_T = 0.5 / T;
    for (std::size_t i = 0; i < static_cast<std::size_t>(eos.NC); ++i) {
        // t = (1 + m) sqrt(ac)/sqrt(T); s = sqrt(a(T)/T) = t - m sqrt(ac)/sqrt(Tc).
        const double t = eos.a0[i] * inv_sqrt_T;
        eos.s[i] = t + eos.a1[i];
        eos.ds[i] = -t * half_inv_T;
        eos.d2s[i] = -3.0 * half_inv_T * eos.ds[i];
    }
}

void MIXQUAD(std::span<const double> x, double& aT, double& b, std::span<double> partial) {
    const auto& eos = state().eos;
    const auto nc = static_cast<std::size_t>(eos.NC);
    need(x, nc, "mole fractions");
    need(partial, nc, "partials");
    double daT = 0.0;
    double d2aT = 0.0;
    EosVector unused;
    eosphase::quadratic_mix<true>(eos, x.data(), 0, aT, daT, d2aT, b, partial.data(), unused.data());
}

void MIXQUADT(int NT, std::span<const double> x, double& aT, double& daT, double& d2aT,
              double& b, std::span<double> partial, std::span<double> dpartial) {
    const auto& eos = state().eos;
    const auto nc = static_cast<std::size_t>(eos.NC);
    need(x, nc, "mole fractions");
    need(partial, nc, "partials");
    need(dpartial, nc, "partial derivatives");
    eosphase::quadratic_mix<true>(eos, x.data(), NT == 2 ? 2 : 1, aT, daT, d2aT, b, partial.data(),
              dpartial.data());
}

void CUBROOT(int selector, double A, double B, double& Z, double& other, double& dG) {
    cubic_root(state().eos, selector, A, B, Z, other, dG);
}

void cubic_root(const EosState& eos, int selector, double A, double B, double& Z, double& other,
                double& dG) {
    double c = 0.0;
    double e = 0.0;
    double g = 0.0;
    eosphase::cubic_coefficients(eos.k, A, B, c, e, g);
    eosphase::select_root(selector, A, B, c, e, g, eos.delta1, eos.delta2, kRootTol,
                          kCubrootMaxIter, false, Z, other, dG);
}

void FUGKIJ(EosLevels lv, int selector, int& indicator, double T, double& P, double& Z,
            std::span<const double> amounts, std::span<double> lnphi,
            std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
            std::span<double> dlnphi_dn, std::span<double> res) {
    FUGKIJ(state().eos, lv, selector, indicator, T, P, Z, amounts, lnphi, dlnphi_dT,
           dlnphi_dP, dlnphi_dn, res);
}

void FUGKIJ(EosState& eos, EosLevels lv, int selector, int& indicator, double T, double& P,
            double& Z, std::span<const double> amounts, std::span<double> lnphi,
            std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
            std::span<double> dlnphi_dn, std::span<double> res) {
    evaluate<true>(eos, lv, selector, indicator, T, P, Z, amounts, lnphi, dlnphi_dT, dlnphi_dP,
                   dlnphi_dn, res);
}

void FUGNOK(EosLevels lv, int selector, int& indicator, double T, double& P, double& Z,
            std::span<const double> amounts, std::span<double> lnphi,
            std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
            std::span<double> dlnphi_dn, std::span<double> res) {
    FUGNOK(state().eos, lv, selector, indicator, T, P, Z, amounts, lnphi, dlnphi_dT,
           dlnphi_dP, dlnphi_dn, res);
}

void FUGNOK(EosState& eos, EosLevels lv, int selector, int& indicator, double T, double& P,
            double& Z, std::span<const double> amounts, std::span<double> lnphi,
            std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
            std::span<double> dlnphi_dn, std::span<double> res) {
    evaluate<false>(eos, lv, selector, indicator, T, P, Z, amounts, lnphi, dlnphi_dT, dlnphi_dP,
                    dlnphi_dn, res);
}

void EOSFUG(int code, int selector, int& indicator, double T, double& P, double& Z,
            std::span<const double> amounts, std::span<double> lnphi,
            std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
            std::span<double> dlnphi_dn, std::span<double> res) {
    eos_fug(state().eos, code, selector, indicator, T, P, Z, amounts, lnphi, dlnphi_dT, dlnphi_dP,
            dlnphi_dn, res);
}

void eos_fug(EosState& eos, int code, int selector, int& indicator, double T, double& P,
             double& Z, std::span<const double> amounts, std::span<double> lnphi,
             std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
             std::span<double> dlnphi_dn, std::span<double> res) {
    EosLevels lv = eosfug_levels(code);
    if (eos.model == kEosSrkHuronVidal && lv.NX == 0) lv.NX = 1;
    if (eos.model == kEosSrkHuronVidal) {
        FUGHV(eos, lv, selector, indicator, T, P, Z, amounts, lnphi, dlnphi_dT, dlnphi_dP,
              dlnphi_dn, res);
    } else if (eos.water_position > 0) {
        FUGAQ(eos, lv, selector, indicator, T, P, Z, amounts, lnphi, dlnphi_dT, dlnphi_dP,
              dlnphi_dn, res);
    } else if (eos.NOKIJ == 0) {
        FUGKIJ(eos, lv, selector, indicator, T, P, Z, amounts, lnphi, dlnphi_dT, dlnphi_dP,
               dlnphi_dn, res);
    } else {
        FUGNOK(eos, lv, selector, indicator, T, P, Z, amounts, lnphi, dlnphi_dT, dlnphi_dP,
               dlnphi_dn, res);
    }
}

void PHASEOS(int code, int selector, std::span<const double> amounts, double P, double T,
             int& indicator, std::span<double> lnphi, std::span<double> dlnphi_dT,
             std::span<double> dlnphi_dP, std::span<double> dlnphi_dn, std::span<double> res) {
    // NX, NT by code.
    static constexpr EosLevels kLevels[] = {
        {0, -1}, {0, 1}, {1, 0}, {0, 2}, {1, 2}, {2, -1}, {2, 1},
    };
    if (code < 0 || code > 6) {
        throw orv::FatalError("PHASEOS: request code " + std::to_string(code) + " outside 0..6",
                              -1);
    }
    auto& eos = state().eos;
    EosLevels lv = kLevels[code];
    if (eos.model == kEosSrkHuronVidal && lv.NX == 0) lv.NX = 1;
    double p = P;
    double Z = 0.0;
    if (eos.model == kEosSrkHuronVidal) {
        FUGHV(eos, lv, selector, indicator, T, p, Z, amounts, lnphi, dlnphi_dT, dlnphi_dP,
              dlnphi_dn, res);
    } else if (eos.NOKIJ == 1) {
        FUGNOK(eos, lv, selector, indicator, T, p, Z, amounts, lnphi, dlnphi_dT, dlnphi_dP,
               dlnphi_dn, res);
    } else {
        FUGKIJ(eos, lv, selector, indicator, T, p, Z, amounts, lnphi, dlnphi_dT, dlnphi_dP,
               dlnphi_dn, res);
    }
}

void eos_lnphi_pair(EosState& eos, double T, double P, std::span<const double> n1,
                    std::span<const double> n2, std::span<double> lnphi1,
                    std::span<double> lnphi2, double& Z1, double& Z2) {
    bool vapour_like[2];
    eos_lnphi_pair(eos, T, P, n1, n2, lnphi1, lnphi2, Z1, Z2, vapour_like);
}

void eos_lnphi_pair(EosState& eos, double T, double P, std::span<const double> n1,
                    std::span<const double> n2, std::span<double> lnphi1,
                    std::span<double> lnphi2, double& Z1, double& Z2, bool (&vapour_like)[2]) {
    constexpr int kCodeLnphi = 1;
    if (eos.model == kEosSrkHuronVidal || eos.water_position > 0) {
        // Their own evaluators, one phase after the other.
        int indicator = 0;
        EosResultVector res;
        double p = P;
        eos_fug(eos, kCodeLnphi, kRootGibbs, indicator, T, p, Z1, n1, lnphi1, {}, {}, {}, res);
        vapour_like[0] = indicator < 0;
        p = P;
        eos_fug(eos, kCodeLnphi, kRootGibbs, indicator, T, p, Z2, n2, lnphi2, {}, {}, {}, res);
        vapour_like[1] = indicator < 0;
        return;
    }
    eosphase::need_setup(eos);
    eosphase::need_temperature(T);
    eos_temperature(eos, T);
    const std::span<const double> n[2] = {n1, n2};
    const std::span<double> lnphi[2] = {lnphi1, lnphi2};
    double Z[2] = {0.0, 0.0};
    double B[2] = {0.0, 0.0};
    if (eos.NOKIJ == 0) {
        eosphase::lnphi_pair<true>(eos, T, P, eos.k, eos.delta1, eos.delta2, kRootTol,
                                   kCubrootMaxIter, n, lnphi, Z, &B);
    } else {
        eosphase::lnphi_pair<false>(eos, T, P, eos.k, eos.delta1, eos.delta2, kRootTol,
                                    kCubrootMaxIter, n, lnphi, Z, &B);
    }
    Z1 = Z[0];
    Z2 = Z[1];
    // The phase indicator's test: the root lies above the inflection point
    // of the cubic in Z.
    for (int l = 0; l < 2; ++l) vapour_like[l] = 1.0 - eos.k * B[l] - 3.0 * Z[l] < 0.0;
}

} // namespace orv::pvt
