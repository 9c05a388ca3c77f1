// The common frame of the cubic equation-of-state evaluators (FUGKIJ and
// FUGNOK in eos_fug.cpp, FUGHV and FUGAQ in eos_hv.cpp): the checks of a
// request and the normalised composition before the mixing rule, and
// everything after the root (phase indicator, result vector, ln(phi) and its
// derivatives). The expressions after the root hold for any mixture a/T that
// is homogeneous of degree two in the amounts when written as n^2 a/T, with b
// linear in them; the evaluators differ in the mixing rule, the root solver
// and the pair term of the composition matrix.
//
// Units: T K, P atm, volumes K/atm, H^R/R in K, S^R/R and Cp^R/R
// dimensionless.
#pragma once

#include "common/error.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/eos_hv.hpp"
#include "pvt/eos_state.hpp"
#include "pvt/index.hpp"
#include "pvt/numerics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace orv::pvt::eosphase {

// The refusals of the checks below, kept out of line so that the checks
// cost a comparison on the evaluators' path.
[[noreturn, gnu::cold, gnu::noinline]] inline void refuse_short(std::size_t size, std::size_t n,
                                                                const char* what) {
    throw std::out_of_range(std::string("equation of state: ") + what + " holds " +
                            std::to_string(size) + " entries, " + std::to_string(n) + " needed");
}

[[noreturn, gnu::cold, gnu::noinline]] inline void refuse_fatal(const std::string& message) {
    throw orv::FatalError(message, -1);
}

// Throws std::out_of_range when v holds fewer than n entries.
inline void need(std::span<const double> v, std::size_t n, const char* what) {
    if (v.size() < n) [[unlikely]] refuse_short(v.size(), n, what);
}

inline void need_setup(const EosState& eos) {
    if (eos.NC < 1) [[unlikely]] refuse_fatal("equation of state not set up");
}

inline void need_temperature(double T) {
    if (!(T > 0.0) || !std::isfinite(T)) [[unlikely]] {
        refuse_fatal("equation of state: temperature " + std::to_string(T) + " K not positive");
    }
}

inline void need_pressure(double P) {
    if (!(P > 0.0) || !std::isfinite(P)) [[unlikely]] {
        refuse_fatal("equation of state: pressure " + std::to_string(P) + " atm not positive");
    }
}

// Length of the n dln(phi)/dn matrix the callers hand over.
inline constexpr std::size_t kMatrixSize = eos_mat(kEosMaxComponents, kEosMaxComponents) + 1;

// Database indices 1-7 are the aqueous components: methanol, MEG, DEG, TEG,
// NaCl, CaCl2 and water.
inline constexpr int kLastAqueousIndex = 7;

// What one evaluation is asked for, with the normalised composition.
struct Request {
    int NC = 0;
    int NT = 0;
    int NX = 0;
    bool want_lnphi = false;
    bool want_tp = false;
    bool want_matrix = false;
    EosVector x;
    double aqueous_share = 0.0;  // aqueous components' share of the phase amount
};

inline void normalise(const EosState& eos, bool mark_aqueous, std::span<const double> amounts,
                      Request& r);

// The sum of the first nc amounts. Throws orv::FatalError when it is not a
// positive finite amount: a phase without amount has no composition.
inline double amount_sum(std::span<const double> amounts, std::size_t nc) {
    double sum = 0.0;
    for (std::size_t i = 0; i < nc; ++i) sum += amounts[i];
    if (!(sum > 0.0) || !std::isfinite(sum)) [[unlikely]] {
        refuse_fatal("equation of state: amounts sum to " + std::to_string(sum) +
                     ", not a positive amount");
    }
    return sum;
}

// Checks the request (levels lv) against the arrays and inputs and
// normalises the amounts. lnphi_from is the lowest NX that
// asks for ln(phi). With mark_aqueous the aqueous components' share of the
// phase amount is taken too (0 otherwise, so the indicator is never doubled).
inline Request prepare(const EosState& eos, EosLevels lv, int lnphi_from, bool mark_aqueous, double T,
                       std::span<const double> amounts, std::span<const double> lnphi,
                       std::span<const double> dlnphi_dT, std::span<const double> dlnphi_dP,
                       std::span<const double> dlnphi_dn, std::span<const double> res) {
    need_setup(eos);
    Request r;
    r.NC = eos.NC;
    r.NT = lv.NT;
    r.NX = lv.NX;
    const auto nc = static_cast<std::size_t>(r.NC);
    need(amounts, nc, "amounts");
    need(res, kEosResultSize, "result vector");
    r.want_lnphi = r.NX >= lnphi_from && r.NT != -2;
    r.want_tp = r.want_lnphi && r.NT >= 1;
    r.want_matrix = r.NX == 2 && r.NT != -2;
    if (r.want_lnphi) need(lnphi, nc, "ln(phi)");
    if (r.want_tp) {
        need(dlnphi_dT, nc, "dln(phi)/dT");
        need(dlnphi_dP, nc, "dln(phi)/dP");
    }
    if (r.want_matrix) need(dlnphi_dn, kMatrixSize, "n dln(phi)/dn");
    need_temperature(T);
    normalise(eos, mark_aqueous, amounts, r);
    return r;
}

// The composition x of the amounts (divided by their sum), and with
// mark_aqueous the aqueous components' share of the phase amount. Throws
// orv::FatalError when the amounts do not have a positive sum.
inline void normalise(const EosState& eos, bool mark_aqueous, std::span<const double> amounts,
                      Request& r) {
    const auto nc = static_cast<std::size_t>(r.NC);
    const double sum = amount_sum(amounts, nc);
    double aqueous = 0.0;
    if (mark_aqueous) {
        for (std::size_t i = 0; i < nc; ++i) {
            const int idx = eos.db_index[i];
            if (idx >= 1 && idx <= kLastAqueousIndex) aqueous += amounts[i];
        }
    }
    const double inv_sum = 1.0 / sum;
    for (std::size_t i = 0; i < nc; ++i) r.x[i] = amounts[i] * inv_sum;
    // The share of the phase, so that the marking does not depend on the
    // scale of the amounts.
    r.aqueous_share = aqueous * inv_sum;
}

// One Chebyshev step for a root of f(z) = z^3 - c z^2 + e z - g; 0 at a
// stationary point, where no step is defined.
inline double chebyshev_step(double z, double c, double e, double g) {
    const double fz = ((z - c) * z + e) * z - g;
    const double fp = (3.0 * z - 2.0 * c) * z + e;
    if (fp == 0.0) return 0.0;
    const double ratio = fz / fp;
    return ratio * (1.0 + (3.0 * z - c) * fz / (fp * fp));
}

// The same for two cubics side by side.
inline lanes::Pair chebyshev_steps(lanes::Pair z, lanes::Pair c, lanes::Pair e, lanes::Pair g) {
    const lanes::Pair fz = ((z - c) * z + e) * z - g;
    const lanes::Pair fp = (3.0 * z - 2.0 * c) * z + e;
    const lanes::Pair ratio = fz / fp;
    lanes::Pair step = ratio * (1.0 + (3.0 * z - c) * fz / (fp * fp));
    if (fp[0] == 0.0) step[0] = 0.0;
    if (fp[1] == 0.0) step[1] = 0.0;
    return step;
}

// Coefficients of z^3 - c z^2 + e z - g, the cubic of the two-parameter
// equation with constant k (delta1 + delta2) in reduced form (A, B).
template <class V>
inline void cubic_coefficients(double k, V A, V B, V& c, V& e, V& g) {
    c = 1.0 - k * B;
    e = A - B * (1.0 + k + B + 2.0 * k * B);
    g = B * (A - k * B * (1.0 + B));
}

// Start of the root iteration: above all roots or below them, on the side
// where the Chebyshev steps approach the root monotonically (every root lies
// in (B, B + 1]).
inline double root_start(double B, double c, double e, double g) {
    const double z_inflection = c / 3.0;
    const double f_inflection = ((z_inflection - c) * z_inflection + e) * z_inflection - g;
    return (f_inflection < 0.0 || z_inflection < B) ? B + 1.0 : B;
}

// From the root z the iteration reached: the other root from the deflated
// quadratic when it lies on the side the selector asks for, refined by one
// Chebyshev step on the cubic when refine_other, and the choice between them
// (z on return).
inline void root_choose(int selector, double A, double B, double c, double e, double g, double d1,
                        double d2, bool refine_other, double& z, double& other, double& dG) {
    other = 0.0;
    dG = 0.0;
    if (static_cast<double>(selector) * (3.0 * z - c) >= 0.0) {
        // Deflate to r^2 + p r + q and take the root of the far side.
        const double p = z - c;
        const double q = p * z + e;
        const double disc = p * p - 4.0 * q;
        if (disc >= 0.0) {
            double r = 0.5 * (std::sqrt(disc) + std::abs(p));
            if (p > 0.0) r = -r;
            if (r < z && r != 0.0) r = q / r;
            // The deflated root carries the first root's error.
            if (refine_other) r -= chebyshev_step(r, c, e, g);
            if (r > B) {
                other = r;
                if (selector == 0) {
                    // ln phi(r) - ln phi(z) of the mixture.
                    const double diff =
                        std::log((z - B) / (r - B)) +
                        (A / B) / (d1 - d2) *
                            std::log(((d1 * B + z) * (d2 * B + r)) / ((d2 * B + z) * (d1 * B + r))) -
                        (z - r);
                    dG = std::abs(diff);
                    if (diff < 0.0) std::swap(z, other);
                } else if ((selector > 0 && r < z) || (selector < 0 && r > z)) {
                    std::swap(z, other);
                }
            }
        }
    }
}

// The root z one Chebyshev step further. The steps stop once a step is
// not above the root tolerance, and the last one taken leaves the cubic's
// residual well above its rounding level; at a liquid root (Z near B) the
// logarithms of ln(phi) magnify that error in Z some ten thousand times,
// which would leave ln(phi) of a trace component in the liquid uncertain in
// its eleventh digit and a flash unable to meet its tolerance. One more step
// brings Z to the rounding level of the cubic, whichever way the root was
// reached (alone, side by side with another phase's, or by deflation).
inline double polished_root(double z, double c, double e, double g) {
    return z - chebyshev_step(z, c, e, g);
}

// Root of the cubic z^3 - c z^2 + e z - g in reduced form (A, B; d1 and d2
// its constants) chosen by the selector as CUBROOT describes: Chebyshev
// steps from root_start until a step is not above tol (at most max_iter),
// then root_choose. Under selector 0 the root of lower Gibbs energy is kept
// and dG is |ln phi(other) - ln phi(Z)| of the mixture; other and dG are 0
// when there is no other root above B.
inline void select_root(int selector, double A, double B, double c, double e, double g, double d1,
                        double d2, double tol, int max_iter, bool refine_other, double& Z,
                        double& other, double& dG) {
    double z = root_start(B, c, e, g);
    for (int it = 0; it < max_iter; ++it) {
        const double delta = chebyshev_step(z, c, e, g);
        z -= delta;
        if (!(std::abs(delta) > tol)) break;
    }
    root_choose(selector, A, B, c, e, g, d1, d2, refine_other, z, other, dG);
    Z = polished_root(z, c, e, g);
}

// Mixture parameters in the form of the quadratic rule: a/T with its
// temperature derivatives, b, and partial_i = (1/n) d(n^2 a/T)/dn_i with its
// temperature derivative.
struct Mixture {
    double aT = 0.0;
    double daT = 0.0;
    double d2aT = 0.0;
    double b = 0.0;
    EosVector partial;
    EosVector dpartial;
};

// Q_i = sum_j kij w_j over the pairs (i, j), j > i, of the rows that hold
// non-zero kij (1..KLAST, in row order), for one set of w (V double) or two
// side by side (V lanes::Pair). Row i's own sum runs in a register, the
// column entries in memory: the same additions in the same order.
template <class V>
inline void kij_sums(const EosState& eos, const std::array<V, kEosMaxComponents>& w,
                     std::array<V, kEosMaxComponents>& Q) {
    const int NC = eos.NC;
    std::fill_n(Q.begin(), static_cast<std::size_t>(NC), V{});
    for (int i = 1; i <= eos.KLAST; ++i) {
        const auto ui = at1(i);
        const double* krow = &eos.kij[eos_mat(1, i)];
        const V wi = w[ui];
        V qi = Q[ui];
        for (int j = i + 1; j <= NC; ++j) {
            const auto uj = at1(j);
            const double k = krow[uj];
            if (k == 0.0) continue;
            qi += k * w[uj];
            Q[uj] += k * wi;
        }
        Q[ui] = qi;
    }
}

// The sums of the quadratic rule for one composition (V double) or two side
// by side (V lanes::Pair; x(u) gives component u's fraction or fractions):
// y_i = x_i s_i with S = sum y_i, b = sum x_i b_i and, with kWithKij, Q of
// kij_sums on y.
template <bool kWithKij, class V, class X>
inline void mix_sums(const EosState& eos, X x, std::array<V, kEosMaxComponents>& y,
                     std::array<V, kEosMaxComponents>& Q, V& S, V& b) {
    const auto nc = static_cast<std::size_t>(eos.NC);
    V S_sum{};
    V b_sum{};
    for (std::size_t u = 0; u < nc; ++u) {
        const V xu = x(u);
        y[u] = xu * eos.s[u];
        S_sum += y[u];
        b_sum += xu * eos.b[u];
    }
    S = S_sum;
    b = b_sum;
    if constexpr (kWithKij) kij_sums(eos, y, Q);
}

// partial_i = 2 s_i (S - Q_i) (without kWithKij 2 s_i S), handed to
// put(u, value); returns a/T = sum x_i partial_i / 2.
template <bool kWithKij, class V, class X, class Put>
inline V mix_partials(const EosState& eos, X x, const std::array<V, kEosMaxComponents>& Q, V S,
                      Put put) {
    const auto nc = static_cast<std::size_t>(eos.NC);
    V sum_a{};
    for (std::size_t u = 0; u < nc; ++u) {
        V p;
        if constexpr (kWithKij) {
            p = 2.0 * eos.s[u] * (S - Q[u]);
        } else {
            p = 2.0 * eos.s[u] * S;
        }
        put(u, p);
        sum_a += x(u) * p;
    }
    return 0.5 * sum_a;
}

// The quadratic mixing rule, the one implementation behind FUGKIJ, FUGNOK
// and the aqueous evaluator: a/T = sum_i sum_j x_i x_j s_i s_j (1 - kij),
// b = sum x_i b_i, at the cached temperature functions for mole fractions x.
// With kWithKij the pair terms of rows 1..KLAST (the rows that hold non-zero
// kij, in row order) are added. NT 0 gives a/T,
// b and the partials; NT 1 also the first temperature derivatives; NT 2 also
// d2(a/T)/dT2. Each sum runs over the components in order, on its own, so
// that the values do not depend on which of them a request asks for.
template <bool kWithKij>
inline void quadratic_mix(const EosState& eos, const double* x, int NT, double& aT, double& daT, double& d2aT,
         double& b, double* partial, double* dpartial) {
    const auto nc = static_cast<std::size_t>(eos.NC);
    const double* s = eos.s.data();
    const auto xf = [x](std::size_t u) { return x[u]; };
    EosVector y;
    EosVector Q;
    double S = 0.0;
    mix_sums<kWithKij>(eos, xf, y, Q, S, b);
    aT = mix_partials<kWithKij>(eos, xf, Q, S,
                                [partial](std::size_t u, double p) { partial[u] = p; });
    daT = 0.0;
    d2aT = 0.0;
    if (NT == 0) return;

    // The temperature derivatives yd_i = x_i ds_i/dT and their Qd.
    EosVector yd;
    EosVector Qd;
    for (std::size_t u = 0; u < nc; ++u) yd[u] = x[u] * eos.ds[u];
    if constexpr (kWithKij) kij_sums(eos, yd, Qd);
    double Sd = 0.0;
    for (std::size_t u = 0; u < nc; ++u) Sd += yd[u];
    double sum_da = 0.0;
    for (std::size_t u = 0; u < nc; ++u) {
        if constexpr (kWithKij) {
            dpartial[u] = 2.0 * (eos.ds[u] * (S - Q[u]) + s[u] * (Sd - Qd[u]));
        } else {
            dpartial[u] = 2.0 * (eos.ds[u] * S + s[u] * Sd);
        }
        sum_da += x[u] * dpartial[u];
    }
    daT = 0.5 * sum_da;
    if (NT != 2) return;

    double Sdd = 0.0;
    double pair2 = 0.0;
    for (std::size_t u = 0; u < nc; ++u) {
        const double ydd = x[u] * eos.d2s[u];
        Sdd += ydd;
        if constexpr (kWithKij) pair2 += ydd * Q[u] + yd[u] * Qd[u];
    }
    d2aT = 2.0 * (S * Sdd + Sd * Sd);
    if constexpr (kWithKij) d2aT -= 2.0 * pair2;
}

// The result entries an evaluator reports beyond the common ones.
struct ResultForm {
    bool report_aT = true;   // entry 11, a/T
    // FUGNOK's form: entry 8 ((dP/dv)_T / T) only with NT >= 1, and entry 5
    // v/b with NT < 1.
    bool without_kij = false;
};

// The terms of ln(phi) at the root Z (v = ZT/P, K/atm): q1 = 1/(v + d1 b),
// q2 = 1/(v + d2 b), H = P/T + (a/T) q1 q2 (equal to 1/(v - b) at the root),
// L = ln((v + d1 b)/(v + d2 b))/(d1 - d2), F = -L/b and F3 = (a/T) F3a with
// F3a = (v q1 q2 - L/b)/b.
template <class V = double>
struct RootTerms {
    V v{};
    V q1{};
    V q2{};
    V q12{};
    V H{};
    V L{};
    V F{};
    V F3a{};
    V F3{};
};

inline double log_each(double a) { return std::log(a); }
inline lanes::Pair log_each(lanes::Pair a) { return lanes::pair(std::log(a[0]), std::log(a[1])); }

// For one phase (V double) or two side by side (V lanes::Pair).
template <class V>
inline RootTerms<V> root_terms(V T, V P, V Z, double d1, double d2, V aT, V b) {
    RootTerms<V> t;
    t.v = Z * T / P;
    t.q1 = 1.0 / (t.v + d1 * b);
    t.q2 = 1.0 / (t.v + d2 * b);
    t.q12 = t.q1 * t.q2;
    t.H = P / T + aT * t.q12;
    t.L = log_each((t.v + d1 * b) / (t.v + d2 * b)) / (d1 - d2);
    t.F = -t.L / b;
    t.F3a = (t.v * t.q12 - t.L / b) / b;
    t.F3 = aT * t.F3a;
    return t;
}

// ln(phi_i) = b_i (H - F3) + F partial_i + ln(H v/Z) of nc components.
inline void lnphi_of(const EosState& eos, std::size_t nc, double cb, double F, double lnHvZ,
                     const double* partial, double* lnphi) {
    const lanes::Pair cb2 = {cb, cb};
    const lanes::Pair F2 = {F, F};
    const lanes::Pair ln2 = {lnHvZ, lnHvZ};
    std::size_t i = 0;
    for (; i + 2 <= nc; i += 2) {
        lanes::store(lnphi + i, lanes::load(&eos.b[i]) * cb2 + F2 * lanes::load(partial + i) + ln2);
    }
    if (i < nc) lnphi[i] = eos.b[i] * cb + F * partial[i] + lnHvZ;
}

inline void lnphi_of(const EosState& eos, std::size_t nc, double Z, const RootTerms<>& t,
                     const double* partial, double* lnphi) {
    lnphi_of(eos, nc, t.H - t.F3, t.F, std::log(t.H * t.v / Z), partial, lnphi);
}

// Everything after the root Z of the cubic with constants d1, d2 and k:
// phase indicator (doubled for an aqueous-rich phase under selector 0),
// result entries 3 to 12 as the form asks, ln(phi) and its derivatives as the
// request asks. pair_term(F, i, j), with F = -ln((v + d1 b)/(v + d2 b)) /
// ((d1 - d2) b) and i <= j counted from 1, is the term F (1/n) d2(n^2 a/T)/
// dn_i dn_j of n dln(phi_i)/dn_j.
template <class PairTerm>
void finish(const EosState& eos, const Request& r, int selector, int& indicator, double T,
            double P, double Z, double d1, double d2, double k, ResultForm form,
            const Mixture& m, PairTerm pair_term, std::span<double> lnphi,
            std::span<double> dlnphi_dT, std::span<double> dlnphi_dP, std::span<double> dlnphi_dn,
            std::span<double> res) {
    const int NC = r.NC;
    const auto nc = static_cast<std::size_t>(NC);
    const int NT = r.NT;
    const double aT = m.aT;
    const double daT = m.daT;
    const double b = m.b;
    const double B = b * P / T;

    // Twice minus the curvature of the cubic at Z: positive below the
    // inflection point (liquid-like root).
    const double X = 1.0 - k * B - 3.0 * Z;
    indicator = 1;
    if (selector == 0) {
        if (X > 0.0) indicator = 2;
        if (X < 0.0) indicator = -2;
        if (r.aqueous_share > kAqueousRichShare) indicator *= 2;
    } else if (static_cast<double>(selector) * X < 0.0) {
        indicator = -1;
    }

    const RootTerms t = root_terms(T, P, Z, d1, d2, aT, b);
    const double v = t.v;
    const double q1 = t.q1;
    const double q2 = t.q2;
    const double q12 = t.q12;
    const double H = t.H;
    // D is (dP/dv)_T / T.
    const double D = -H * H + (q1 + q2) * aT * q12;
    const double L = t.L;
    const double F = t.F;
    const double F3a = t.F3a;
    const double F3 = t.F3;

    if (!form.without_kij || NT >= 1) res[kResDPdvOverT] = D;
    if (form.report_aT) res[kResAoverT] = aT;
    res[kResB] = b;

    double dPdT = 0.0;
    if (NT >= 1) {
        res[kResHres] = T * (Z - 1.0 - T * daT * F);
        res[kResSres] = -T * daT * F + std::log(Z) - std::log(H * v) + aT * L / b;
        dPdT = P / T - T * daT * q12;
        res[kResDPdT] = dPdT;
        if (NT == 2) {
            const double dvdT = -dPdT / (D * T);
            res[kResCpres] = -T * (2.0 * daT * F + T * m.d2aT * F) - dPdT * dPdT / D - 1.0;
            res[kResInvPMinusDvdT] = 1.0 / P - dvdT;
            res[kResVMinusTDvdT] = v - T * dvdT;
            res[kResDvdT] = dvdT;
        }
    } else if (form.without_kij) {
        res[kResCpres] = v / b;
    }

    if (r.want_lnphi) lnphi_of(eos, nc, Z, t, m.partial.data(), lnphi.data());
    if (!r.want_tp && !r.want_matrix) return;

    // G_i is minus the partial molar volume (K/atm).
    const double Ecoef = H * H + aT * q12 * (d1 * q1 + d2 * q2);
    EosVector G;
    const double invD = 1.0 / D;
    for (std::size_t i = 0; i < nc; ++i) {
        G[i] = (Ecoef * eos.b[i] - q12 * m.partial[i] + H) * invD;
    }
    if (r.want_tp) {
        const double invT = 1.0 / T;
        const double invP = 1.0 / P;
        for (std::size_t i = 0; i < nc; ++i) {
            dlnphi_dP[i] = -G[i] * invT - invP;
            dlnphi_dT[i] = F * m.dpartial[i] - daT * F3a * eos.b[i] + invT + dPdT * G[i] * invT;
        }
    }
    if (r.want_matrix) {
        const double F6 = (-v * q12 * (d1 * q1 + d2 * q2) * aT - 2.0 * F3) / b;
        EosVector W;
        EosVector V;
        EosVector U;
        for (std::size_t i = 0; i < nc; ++i) {
            const double bi = eos.b[i];
            W[i] = G[i] * Ecoef + (H * H - F6) * bi - F3a * m.partial[i] + H;
            V[i] = -G[i] * q12 - F3a * bi;
            U[i] = G[i] * H + H * bi + 1.0;
        }
        for (int j = 1; j <= NC; ++j) {
            const auto uj = static_cast<std::size_t>(j - 1);
            const double bj = eos.b[uj];
            const double pj = m.partial[uj];
            for (int i = 1; i <= j; ++i) {
                const auto ui = static_cast<std::size_t>(i - 1);
                const double value = W[ui] * bj + V[ui] * pj + U[ui] + pair_term(F, i, j);
                dlnphi_dn[eos_mat(i, j)] = value;
                dlnphi_dn[eos_mat(j, i)] = value;
            }
        }
    }
}


// ln(phi) and Z of two phases by the quadratic rule (kWithKij as in
// quadratic_mix), each at the root of lower Gibbs energy: the values of two
// requests for ln(phi) alone (levels NT 0 and NX 0, selector 0) with the
// same checks, one after the other. The two evaluations run side by side,
// so that the root steps, divisions and logarithms of one overlap those of
// the other. The temperature functions at T must be current; tol and
// max_iter are those of the root iteration, k, d1 and d2 the cubic's
// constants.
template <bool kWithKij>
inline void lnphi_pair(const EosState& eos, double T, double P, double k, double d1, double d2,
                       double tol, int max_iter, const std::span<const double> (&n)[2],
                       const std::span<double> (&lnphi)[2], double (&Z)[2],
                       double (*B_out)[2] = nullptr) {
    double inv_sum[2];
    for (int l = 0; l < 2; ++l) {
        need_setup(eos);
        const auto nc = static_cast<std::size_t>(eos.NC);
        need(n[l], nc, "amounts");
        need(lnphi[l], nc, "ln(phi)");
        need_temperature(T);
        inv_sum[l] = 1.0 / amount_sum(n[l], nc);
        need_pressure(P);
    }
    const auto nc = static_cast<std::size_t>(eos.NC);
    using lanes::Pair;
    // The mixing rule of both phases side by side, on the mole fractions
    // (amounts divided by their sum).
    const Pair inv = lanes::pair(inv_sum[0], inv_sum[1]);
    const double* n0 = n[0].data();
    const double* n1 = n[1].data();
    const auto x = [n0, n1, inv](std::size_t u) { return lanes::pair(n0[u], n1[u]) * inv; };
    std::array<Pair, kEosMaxComponents> y;
    std::array<Pair, kEosMaxComponents> Q;
    Pair S{};
    Pair b{};
    mix_sums<kWithKij>(eos, x, y, Q, S, b);
    EosVector partial[2];
    const Pair aT = mix_partials<kWithKij>(eos, x, Q, S, [&partial](std::size_t u, Pair p) {
        partial[0][u] = p[0];
        partial[1][u] = p[1];
    });
    const Pair A = aT * P / T;
    const Pair B = b * P / T;
    if (B_out != nullptr) {
        (*B_out)[0] = B[0];
        (*B_out)[1] = B[1];
    }
    Pair c;
    Pair e;
    Pair g;
    cubic_coefficients(k, A, B, c, e, g);
    Pair z = lanes::pair(root_start(B[0], c[0], e[0], g[0]), root_start(B[1], c[1], e[1], g[1]));
    // The Chebyshev steps of select_root, both phases together while both
    // go on, then the one that has not converged alone.
    if (max_iter > 0) {
        int steps = 0;
        bool more[2] = {true, true};
        while (more[0] && more[1]) {
            const Pair delta = chebyshev_steps(z, c, e, g);
            z -= delta;
            ++steps;
            for (int l = 0; l < 2; ++l) more[l] = std::abs(delta[l]) > tol && steps < max_iter;
        }
        for (int l = 0; l < 2; ++l) {
            if (!more[l]) continue;
            double zl = z[l];
            for (int it = steps; it < max_iter; ++it) {
                const double delta = chebyshev_step(zl, c[l], e[l], g[l]);
                zl -= delta;
                if (!(std::abs(delta) > tol)) break;
            }
            z[l] = zl;
        }
    }
    for (int l = 0; l < 2; ++l) {
        double zl = z[l];
        double other = 0.0;
        double dG = 0.0;
        root_choose(0, A[l], B[l], c[l], e[l], g[l], d1, d2, false, zl, other, dG);
        Z[l] = polished_root(zl, c[l], e[l], g[l]);
    }
    const Pair TT = {T, T};
    const Pair PP = {P, P};
    const Pair ZZ = lanes::pair(Z[0], Z[1]);
    const RootTerms<Pair> t = root_terms(TT, PP, ZZ, d1, d2, aT, b);
    const Pair lnHvZ = log_each(t.H * t.v / ZZ);
    const Pair cb = t.H - t.F3;
    for (int l = 0; l < 2; ++l) {
        lnphi_of(eos, nc, cb[l], t.F[l], lnHvZ[l], partial[l].data(), lnphi[l].data());
    }
}

} // namespace orv::pvt::eosphase
