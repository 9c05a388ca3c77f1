/*
 * Evaluates the cubic equation of state for the Huron-Vidal model and for the aqueous quadratic
 * models. hv_pairs turns the temperature functions held in the EOS state into NRTL pair weights
 * and energies. GEXNRTL folds those with a composition into gE/RT, ln gamma and their derivatives,
 * and MIXHV turns these into the mixture alpha = a/(bRT) and its partials. FUGHV rewrites alpha as
 * a/T = b alpha in the Mixture form of the quadratic rule, solves the SRK cubic through CUBROOTH
 * and leaves the rest to eosphase::finish. FUGAQ instead mixes quadratically through MIXQUADA and
 * uses the model's own cubic. Through MIXHV, FUGHV leaves the state's temperature functions at T.
 */
#include "pvt/eos_hv.hpp"

#include "common/error.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/eos_phase.hpp"
#include "pvt/index.hpp"
#include "pvt/state.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace orv::pvt {

namespace {


// Convergence test of the Huron-Vidal root iteration, on the last Chebyshev step.
constexpr double kRootTolHv = 1e-10;

using PackedPairs = std::array<double, kEosPairCount>;

// Position (from 0) of the pair i <= j, both counted from 1, in a list of
// the pairs of NC components in row order (1,1), (1,2) ... (1,NC), (2,2) ...
constexpr std::size_t packed_index(int NC, int i, int j) {
    // Row i starts after the i - 1 earlier rows, which hold NC, NC - 1, ... entries, (i - 1) NC -
    // (i - 1)(i - 2)/2 in all. For NC 3 this gives (1,1) 0, (1,3) 2, (2,2) 3 and (3,3) 5. The
    // count holds only for i <= j.
    return static_cast<std::size_t>((i - 1) * NC - (i - 1) * (i - 2) / 2 + (j - i));
}

// Number of pairs i <= j, 6 for NC 3; the packed arrays must hold this many entries.
std::size_t pair_count(int NC) { return static_cast<std::size_t>(NC * (NC + 1) / 2); }

using eosphase::kMatrixSize;
using eosphase::need;
using eosphase::need_pressure;
using eosphase::need_setup;
using eosphase::need_temperature;
using eosphase::prepare;
using eosphase::Request;

} // namespace

void HVPAIR(double T, HvPairTerms& pairs) { hv_pairs(state().eos, T, pairs); }

void hv_pairs(EosState& eos, double T, HvPairTerms& pairs) {
    need_setup(eos);
    need_temperature(T);
    // The temperature functions are recomputed whatever the cache holds; the
    // cache then names the temperature they belong to.
    eos.cached_T_K = 0.0;
    eos_temperature(eos, T);

    const int NC = eos.NC;
    const double lambda = eos.hv_lambda;
    EosVector r;
    EosVector gjj;
    EosVector dgjj;
    for (std::size_t i = 0; i < static_cast<std::size_t>(NC); ++i) {
        const double s = eos.s[i];
        // e_i = s_i^2/b_i with s_i^2 = a_i/T; its slope follows from d(s^2)/dT = 2 s s'.
        pairs.e[i] = s * s / eos.b[i];
        pairs.de[i] = 2.0 * s * eos.ds[i] / eos.b[i];
        // r_i is the relative slope s'_i/s_i, so de_i/e_i = 2 r_i, and the slope of sqrt(e_i e_j)
        // is (r_i + r_j) sqrt(e_i e_j).
        r[i] = eos.ds[i] / s;
        // The kind-1 energy of j with itself: EOSPARM gives hv_g0 the value -1 on the diagonal, so
        // lambda g0 sqrt(e_j e_j) reduces to -lambda e_j.
        gjj[i] = -lambda * pairs.e[i];
        dgjj[i] = 2.0 * r[i] * gjj[i];
    }
    for (int j = 1; j <= NC; ++j) {
        const auto uj = at1(j);
        for (int i = 1; i <= NC; ++i) {
            const auto ui = at1(i);
            const auto p = eos_mat(i, j);
            const double bi = eos.b[ui];
            // The diagonal carries weight b_i and no energy, so x_j adds to S_G(j) but not to the
            // numerator of its own theta_j.
            if (i == j) {
                pairs.G[p] = bi;
                pairs.dG[p] = 0.0;
                pairs.C[p] = 0.0;
                pairs.dC[p] = 0.0;
            } else if (eos.hv_kind[p] == 0) {
                // NRTL pair with its own non-randomness and energy.
                const double alpha = eos.hv_alpha[p];
                // tau = energy/T gives dtau/dT = -tau/T, hence dG/dT = alpha tau G/T and d(tau
                // G)/dT = (alpha tau - 1) C/T. For example, alpha 0.386, energy 803.41 K and T 300
                // K give tau 2.678 and G = 0.356 b_i.
                const double tau = eos.hv_energy[p] / T;
                const double G = bi * std::exp(-alpha * tau);
                const double C = tau * G;
                pairs.G[p] = G;
                pairs.C[p] = C;
                pairs.dG[p] = alpha * tau * G / T;
                pairs.dC[p] = (alpha * tau - 1.0) * C / T;
            } else {
                // Classical Huron-Vidal pair from b and kij.
                const double gij = lambda * eos.hv_g0[p] * std::sqrt(pairs.e[ui] * pairs.e[uj]);
                pairs.G[p] = bi;
                pairs.dG[p] = 0.0;
                pairs.C[p] = (gij - gjj[uj]) * bi;
                pairs.dC[p] = ((r[ui] + r[uj]) * gij - dgjj[uj]) * bi;
            }
        }
    }
}

void GEXNRTL(int NC, int NX, int NT, std::span<const double> x, const HvPairTerms& pairs,
             double& gE, double& dgE_dT, std::span<double> lngamma,
             std::span<double> dlngamma_dT, std::span<double> dlngamma_dn) {
    // The check keeps NC within the fixed-size work vectors and matrices below.
    if (NC < 1 || NC > kEosMaxComponents) {
        throw std::out_of_range("GEXNRTL: component count " + std::to_string(NC) + " outside 1.." +
                                std::to_string(kEosMaxComponents));
    }
    const auto nc = static_cast<std::size_t>(NC);
    // Any non-zero NX asks for ln gamma, and NX > 1 also for the composition matrix; temperature
    // derivatives need a positive NT.
    const bool want_gamma = NX != 0;
    const bool want_dT = NT > 0;
    need(x, nc, "mole fractions");
    if (want_gamma) need(lngamma, nc, "ln(gamma)");
    if (want_gamma && want_dT) need(dlngamma_dT, nc, "dln(gamma)/dT");
    if (NX > 1) need(dlngamma_dn, kMatrixSize, "n dln(gamma)/dn");

    // Per column j: S_G(j), S_C(j), theta_j and, only under want_dT, dS_G/dT and dtheta_j/dT.
    // These last two are left unset otherwise and are read only under want_dT.
    EosVector SG;
    EosVector SC;
    EosVector theta;
    EosVector dSG;
    EosVector dtheta;
    for (int j = 1; j <= NC; ++j) {
        const auto uj = at1(j);
        double sg = 0.0;
        double sc = 0.0;
        double dsg = 0.0;
        double dsc = 0.0;
        for (int i = 1; i <= NC; ++i) {
            const auto p = eos_mat(i, j);
            const double xi = x[at1(i)];
            sg += xi * pairs.G[p];
            sc += xi * pairs.C[p];
            if (want_dT) {
                dsg += xi * pairs.dG[p];
                dsc += xi * pairs.dC[p];
            }
        }
        // Every column needs some weight: theta_j divides by it.
        if (!(sg > 0.0) || !std::isfinite(sg) || !std::isfinite(sc)) {
            throw orv::FatalError("excess Gibbs energy undefined: the weights of component " +
                                      std::to_string(j) + " sum to S_G = " + std::to_string(sg) +
                                      " (S_C = " + std::to_string(sc) +
                                      "); a positive finite sum is needed",
                                  -1);
        }
        SG[uj] = sg;
        SC[uj] = sc;
        theta[uj] = sc / sg;
        if (want_dT) {
            dSG[uj] = dsg;
            // Quotient rule on theta = S_C/S_G: (S_C' - theta S_G')/S_G.
            dtheta[uj] = (dsc - theta[uj] * dsg) / sg;
        }
    }

    double g = 0.0;
    double dg = 0.0;
    for (std::size_t j = 0; j < nc; ++j) {
        g += x[j] * theta[j];
        if (want_dT) dg += x[j] * dtheta[j];
    }
    gE = g;
    // dgE_dT stays 0 when NT <= 0.
    dgE_dT = dg;

    if (want_gamma) {
        for (int k = 1; k <= NC; ++k) {
            const auto uk = at1(k);
            double sum = 0.0;
            double dsum = 0.0;
            for (int j = 1; j <= NC; ++j) {
                const auto uj = at1(j);
                const auto p = eos_mat(k, j);
                // eps(k, j) is dtheta_j/dx_k, so ln gamma_k = theta_k + sum_j x_j eps(k, j) is the
                // n_k derivative of n gE/RT.
                const double eps = (pairs.C[p] - theta[uj] * pairs.G[p]) / SG[uj];
                sum += x[uj] * eps;
                if (want_dT) {
                    // Quotient rule again: both the numerator C - theta G and the divisor S_G
                    // depend on T.
                    const double deps = (pairs.dC[p] - dtheta[uj] * pairs.G[p] -
                                         theta[uj] * pairs.dG[p] - eps * dSG[uj]) /
                                        SG[uj];
                    dsum += x[uj] * deps;
                }
            }
            lngamma[uk] = theta[uk] + sum;
            if (want_dT) dlngamma_dT[uk] = dtheta[uk] + dsum;
        }
    }

    if (NX > 1) {
        // n dln(gamma_k)/dn_l = eps(l, k) + eps(k, l)
        //   - sum_j x_j (G(k, j) eps(l, j) + G(l, j) eps(k, j))/S_G(j),
        // with eps(k, j) = (C(k, j) - theta_j G(k, j))/S_G(j).
        EosMatrix eps;
        for (int j = 1; j <= NC; ++j) {
            const auto uj = at1(j);
            for (int k = 1; k <= NC; ++k) {
                const auto p = eos_mat(k, j);
                eps[p] = (pairs.C[p] - theta[uj] * pairs.G[p]) / SG[uj];
            }
        }
        // The expression is symmetric in k and l, so only k <= l is evaluated, and each value is
        // written to both (k, l) and (l, k).
        for (int l = 1; l <= NC; ++l) {
            for (int k = 1; k <= l; ++k) {
                double sum = 0.0;
                for (int j = 1; j <= NC; ++j) {
                    const auto uj = at1(j);
                    sum += x[uj] *
                           (pairs.G[eos_mat(k, j)] * eps[eos_mat(l, j)] +
                            pairs.G[eos_mat(l, j)] * eps[eos_mat(k, j)]) /
                           SG[uj];
                }
                const double value = eps[eos_mat(l, k)] + eps[eos_mat(k, l)] - sum;
                dlngamma_dn[eos_mat(k, l)] = value;
                dlngamma_dn[eos_mat(l, k)] = value;
            }
        }
    }
}

void MIXHV(EosLevels lv, double T, std::span<const double> x, double& alpha,
           double& dalpha_dT, double& d2alpha_dT2, double& b, std::span<double> b_partial,
           std::span<double> alpha_partial, std::span<double> packed,
           std::span<double> dalpha_partial_dT) {
    MIXHV(state().eos, lv, T, x, alpha, dalpha_dT, d2alpha_dT2, b, b_partial, alpha_partial,
          packed, dalpha_partial_dT);
}

void MIXHV(EosState& eos, EosLevels lv, double T, std::span<const double> x, double& alpha,
           double& dalpha_dT, double& d2alpha_dT2, double& b, std::span<double> b_partial,
           std::span<double> alpha_partial, std::span<double> packed,
           std::span<double> dalpha_partial_dT) {
    need_setup(eos);
    const int NC = eos.NC;
    const int NT = lv.NT;
    const int NX = lv.NX;
    const auto nc = static_cast<std::size_t>(NC);
    need(x, nc, "mole fractions");
    // b_partial is written only for NX > 0, alpha_partial and its T derivative for any non-zero
    // NX.
    if (NX > 0) need(b_partial, nc, "b partials");
    if (NX != 0) need(alpha_partial, nc, "alpha partials");
    if (NX != 0 && NT > 0) need(dalpha_partial_dT, nc, "alpha partial derivatives");
    if (NX > 1) need(packed, pair_count(NC), "packed composition terms");

    double bsum = 0.0;
    // b is linear in x, so d(nb)/dn_i is simply b_i.
    for (std::size_t i = 0; i < nc; ++i) bsum += x[i] * eos.b[i];
    b = bsum;
    if (NX > 0) {
        for (std::size_t i = 0; i < nc; ++i) b_partial[i] = eos.b[i];
    }

    const double lambda = eos.hv_lambda;
    HvPairTerms pairs;
    auto sum_xe = [&](const EosVector& e) {
        double s = 0.0;
        for (std::size_t i = 0; i < nc; ++i) s += x[i] * e[i];
        return s;
    };

    // alpha a step above T first, so that the pair terms and the temperature
    // functions are left at T.
    const double h = kHvSecondDerivativeStep_K;
    double alpha_h = 0.0;
    // At T + h only gE is needed. GEXNRTL is asked for no gamma and no derivative, so the empty
    // spans are never indexed.
    if (NT == 2) {
        hv_pairs(eos, T + h, pairs);
        double gE_h = 0.0;
        double unused = 0.0;
        GEXNRTL(NC, 0, 0, x, pairs, gE_h, unused, {}, {}, {});
        alpha_h = sum_xe(pairs.e) - gE_h / lambda;
    }

    hv_pairs(eos, T, pairs);
    double gE = 0.0;
    double dgE = 0.0;
    EosVector lngamma;
    EosVector dlngamma;
    EosMatrix dlngamma_dn;
    GEXNRTL(NC, NX, NT, x, pairs, gE, dgE, lngamma, dlngamma, dlngamma_dn);

    alpha = sum_xe(pairs.e) - gE / lambda;
    dalpha_dT = NT > 0 ? sum_xe(pairs.de) - dgE / lambda : 0.0;
    // From alpha(T + h) = alpha + h alpha' + h^2 alpha''/2 + ..., solved for alpha''. With h 0.01
    // K the factor 2/h^2 is 2e4, and the error is of order h times the third derivative.
    d2alpha_dT2 = NT == 2 ? 2.0 * (alpha_h - alpha - h * dalpha_dT) / (h * h) : 0.0;

    if (NX != 0) {
        for (std::size_t i = 0; i < nc; ++i) {
            // n gE/RT has ln gamma_i as its n_i derivative, so d(n alpha)/dn_i = e_i - ln
            // gamma_i/Lambda.
            alpha_partial[i] = pairs.e[i] - lngamma[i] / lambda;
            if (NT > 0) dalpha_partial_dT[i] = pairs.de[i] - dlngamma[i] / lambda;
        }
    }
    if (NX > 1) {
        // p runs over the pairs i <= j in row order, the positions packed_index gives.
        std::size_t p = 0;
        for (int i = 1; i <= NC; ++i) {
            for (int j = i; j <= NC; ++j, ++p) packed[p] = -dlngamma_dn[eos_mat(i, j)] / lambda;
        }
    }
}

void CUBROOTH(int selector, double delta2, double delta1, double A, double B, double& Z,
              double& other, double& dG) {
    // delta1 delta2 = 0: Z^3 - Z^2 + (A - B - B^2) Z - AB. The deflated root
    // carries the first root's error: it is refined on the cubic itself.
    const double c = 1.0;
    // e and g are the Z^1 and Z^0 coefficients of the SRK cubic. delta1 and delta2 reach only
    // select_root, not these coefficients.
    const double e = A - B - B * B;
    const double g = A * B;
    eosphase::select_root(selector, A, B, c, e, g, delta1, delta2, kRootTolHv, kCubroothMaxIter,
                          true, Z, other, dG);
}

void MIXQUADA(EosLevels lv, std::span<const double> x, double& aT, double& daT, double& d2aT,
              double& b, std::span<double> partial, std::span<double> packed,
              std::span<double> dpartial) {
    MIXQUADA(state().eos, lv, x, aT, daT, d2aT, b, partial, packed, dpartial);
}

void MIXQUADA(const EosState& eos, EosLevels lv, std::span<const double> x, double& aT,
              double& daT, double& d2aT, double& b, std::span<double> partial,
              std::span<double> packed, std::span<double> dpartial) {
    const int NC = eos.NC;
    const auto nc = static_cast<std::size_t>(NC);
    // The level is folded to 0, 1 or 2. Any level above 1 other than 2 counts as 1, and zero or
    // negative levels (pressure from volume is -2) count as 0.
    const int NT = lv.NT == 2 ? 2 : (lv.NT >= 1 ? 1 : 0);
    const bool want_packed = lv.NX == 2;
    need(x, nc, "mole fractions");
    // partial is required at every level, unlike the other outputs.
    need(partial, nc, "partials");
    if (NT != 0) need(dpartial, nc, "partial derivatives");
    if (want_packed) need(packed, pair_count(NC), "packed pair terms");

    // The same rule as FUGKIJ: the pairs of rows 1..KLAST are the pairs of
    // KPACK up to its last non-zero entry, in the same order.
    eosphase::quadratic_mix<true>(eos, x.data(), NT, aT, daT, d2aT, b, partial.data(),
                                  dpartial.data());

    if (want_packed) {
        std::size_t q = 0;
        for (int i = 1; i <= NC; ++i) {
            for (int j = i; j <= NC; ++j, ++q) {
                // EOSPARM fills KPACK in the same row order i <= j, so q indexes both. Since n^2
                // a/T = sum n_i n_j s_i s_j (1 - kij), its second derivative for the pair is 2 s_i
                // s_j (1 - kij).
                packed[q] = 2.0 * eos.s[at1(i)] * eos.s[at1(j)] * (1.0 - eos.KPACK[q]);
            }
        }
    }
}

void FUGHV(EosLevels lv, int selector, int& indicator, double T, double& P, double& Z,
           std::span<const double> amounts, std::span<double> lnphi,
           std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
           std::span<double> dlnphi_dn, std::span<double> res) {
    FUGHV(state().eos, lv, selector, indicator, T, P, Z, amounts, lnphi, dlnphi_dT,
          dlnphi_dP, dlnphi_dn, res);
}

void FUGHV(EosState& eos, EosLevels lv, int selector, int& indicator, double T, double& P,
           double& Z, std::span<const double> amounts, std::span<double> lnphi,
           std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
           std::span<double> dlnphi_dn, std::span<double> res) {
    need_setup(eos);
    // The refusal comes before prepare runs.
    if (lv.NT == -2) {
        throw orv::FatalError(
            "equation of state: pressure from volume (request code 12) is not served under "
            "Huron-Vidal mixing",
            -1);
    }
    const Request r =
        prepare(eos, lv, 1, true, T, amounts, lnphi, dlnphi_dT, dlnphi_dP, dlnphi_dn, res);
    need_pressure(P);
    const int NC = r.NC;
    const auto nc = static_cast<std::size_t>(NC);

    double alpha = 0.0;
    double dalpha = 0.0;
    double d2alpha = 0.0;
    double b = 0.0;
    EosVector b_partial;
    EosVector alpha_partial;
    EosVector dalpha_partial;
    PackedPairs packed;
    MIXHV(eos, lv, T, r.x, alpha, dalpha, d2alpha, b, b_partial, alpha_partial, packed,
          dalpha_partial);

    // In the form of the quadratic rule: n^2 a/T = (n b)(n alpha), with the
    // second composition derivatives d2(n^2 a/T)/dn_i dn_j over the pairs
    // i <= j.
    eosphase::Mixture m;
    PackedPairs hess;
    m.b = b;
    m.aT = b * alpha;
    m.daT = b * dalpha;
    m.d2aT = b * d2alpha;
    if (r.want_lnphi || r.want_matrix) {
        for (std::size_t i = 0; i < nc; ++i) {
            // The n_i derivative of (n b)(n alpha), divided by n, is b_i alpha + b alpha_i. The T
            // derivative swaps in alpha's derivatives, since b does not depend on T.
            m.partial[i] = eos.b[i] * alpha + b * alpha_partial[i];
            if (r.NT >= 1) m.dpartial[i] = eos.b[i] * dalpha + b * dalpha_partial[i];
        }
    }
    if (r.want_matrix) {
        std::size_t p = 0;
        for (int i = 1; i <= NC; ++i) {
            for (int j = i; j <= NC; ++j, ++p) {
                // d2[(n b)(n alpha)]/dn_i dn_j = b_i alpha_j + b_j alpha_i + b n dalpha_i/dn_j.
                // The last factor is MIXHV's packed term.
                hess[p] = eos.b[at1(i)] * alpha_partial[at1(j)] +
                          eos.b[at1(j)] * alpha_partial[at1(i)] + b * packed[p];
            }
        }
    }

    // The reduced parameters of the cubic: (a/T) P/T and b P/T.
    const double A = m.aT * P / T;
    const double B = b * P / T;
    double other = 0.0;
    double dG = 0.0;
    CUBROOTH(selector, eos.hv_delta2, eos.hv_delta1, A, B, Z, other, dG);
    res[kResOtherRoot] = other;
    res[kResGibbsDiff] = dG;
    // packed_index counts only i <= j, so the lambda expects i <= j. It returns F times the stored
    // second derivative of that pair.
    const auto pair_term = [&hess, NC](double F, int i, int j) {
        return F * hess[packed_index(NC, i, j)];
    };
    // k is passed as 0, matching the SRK cubic EOSPARM sets up for the Huron-Vidal model.
    eosphase::finish(eos, r, selector, indicator, T, P, Z, eos.hv_delta1, eos.hv_delta2, 0.0,
                     {.report_aT = false, .without_kij = false}, m, pair_term, lnphi, dlnphi_dT,
                     dlnphi_dP, dlnphi_dn, res);
}

void FUGAQ(EosLevels lv, int selector, int& indicator, double T, double& P, double& Z,
           std::span<const double> amounts, std::span<double> lnphi,
           std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
           std::span<double> dlnphi_dn, std::span<double> res) {
    FUGAQ(state().eos, lv, selector, indicator, T, P, Z, amounts, lnphi, dlnphi_dT,
          dlnphi_dP, dlnphi_dn, res);
}

void FUGAQ(EosState& eos, EosLevels lv, int selector, int& indicator, double T, double& P,
           double& Z, std::span<const double> amounts, std::span<double> lnphi,
           std::span<double> dlnphi_dT, std::span<double> dlnphi_dP,
           std::span<double> dlnphi_dn, std::span<double> res) {
    const Request r =
        prepare(eos, lv, 0, true, T, amounts, lnphi, dlnphi_dT, dlnphi_dP, dlnphi_dn, res);

    // MIXQUADA works from the cached temperature functions, so they are brought to T first.
    eos_temperature(eos, T);
    const double d1 = eos.delta1;
    const double d2 = eos.delta2;
    eosphase::Mixture m;
    PackedPairs hess;
    // hess receives the packed pair terms only when lv.NX is 2.
    MIXQUADA(eos, lv, r.x, m.aT, m.daT, m.d2aT, m.b, m.partial, hess, m.dpartial);

    if (r.NT == -2) {
        // Pressure from the molar volume V/(RT) given in Z.
        const double v = Z * T;
        // The cubic is solved for P: T/(v - b) - (a/T) T/((v + delta1 b)(v + delta2 b)). This
        // branch returns before any root, ln phi or indicator work.
        P = T * (1.0 / (v - m.b) - m.aT / ((v + d1 * m.b) * (v + d2 * m.b)));
        res[kResAoverT] = m.aT;
        res[kResB] = m.b;
        return;
    }
    // need_pressure runs only after the volume branch, because that branch writes P instead of
    // reading it.
    need_pressure(P);

    const double A = m.aT * P / T;
    const double B = m.b * P / T;
    double other = 0.0;
    double dG = 0.0;
    // This is the model's own cubic, built from the state's k and deltas, not CUBROOTH's SRK form.
    cubic_root(eos, selector, A, B, Z, other, dG);
    res[kResOtherRoot] = other;
    res[kResGibbsDiff] = dG;
    const int NC = r.NC;
    const auto pair_term = [&hess, NC](double F, int i, int j) {
        return F * hess[packed_index(NC, i, j)];
    };
    eosphase::finish(eos, r, selector, indicator, T, P, Z, d1, d2, eos.k,
                     {.report_aT = true, .without_kij = false}, m, pair_term, lnphi, dlnphi_dT,
                     dlnphi_dP, dlnphi_dn, res);
}

} // namespace orv::pvt
