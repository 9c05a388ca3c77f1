#include "pvt/phase_label.hpp"

#include "pvt/eos_fug.hpp"
#include "pvt/index.hpp"
#include "pvt/numerics.hpp"
#include "pvt/phase_props.hpp"
#include "pvt/state.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::pvt {

namespace {


// A zero mole fraction takes part in the critical-point calculation as this.
constexpr double kZeroFraction = 1e-8;

// First stage: start values, moves and limits.
constexpr double kKappaStart = 3.5;
constexpr double kKappaFirstMove = -0.2;
constexpr double kTcStartFactor = 1.1;
constexpr double kStage1MaxKappaMove = 0.5;
constexpr double kKappaTol = 1e-4;
constexpr int kMaxPasses = 10;
// Root search in s = sqrt(T) at fixed kappa.
constexpr double kDetIncrement = 1e-6;
constexpr double kDetTol = 1e-6;
constexpr int kDetMaxIter = 100;
// Second stage.
constexpr double kStage2MaxKappaMove = 1.0;
constexpr double kStage2MaxSMove = 1.0;
constexpr int kMaxEstimates = 14;
constexpr double kEstimateTol = 1e-4;
// Two phases whose mole fractions agree within this are one composition on
// two roots of the cubic (a single component, or one but for traces, at its
// saturation temperature).
constexpr double kSameComposition = 1e-6;

void check_count(int NC, const char* who) {
    if (NC < 1 || NC > NMX) {
        throw std::out_of_range(std::string(who) + ": component count " + std::to_string(NC) +
                                " outside 1.." + std::to_string(NMX));
    }
}

void check_composition(int NC, std::size_t size, const char* who, int phase) {
    if (size < static_cast<std::size_t>(NC)) {
        throw std::out_of_range(std::string(who) + ": composition of phase " +
                                std::to_string(phase) + " holds " + std::to_string(size) +
                                " entries, " + std::to_string(NC) + " needed");
    }
}

// The function g(B) = ln((V + d1 B)/(V + d2 B))/(d1 - d2) of the attraction
// term at fixed V, as h = g/B and its first three B-derivatives, with the
// repulsive denominator V - B, for one mole of mixture at v = kappa b.
struct HTerms {
    double V = 0.0;
    double B = 0.0;
    double VmB = 0.0;
    double h = 0.0;
    double h1 = 0.0;
    double h2 = 0.0;
    double h3 = 0.0;
};

HTerms h_terms(const CritMixture& mix, double kappa) {
    HTerms t;
    const double B = mix.bmix;
    const double V = kappa * B;
    const double d1 = mix.delta1;
    const double d2 = mix.delta2;
    const double q1 = 1.0 / (V + d1 * B);
    const double q2 = 1.0 / (V + d2 * B);
    const double g = d1 != d2 ? std::log((V + d1 * B) / (V + d2 * B)) / (d1 - d2) : B * q1;
    const double S1 = d1 * q1 + d2 * q2;
    const double S2 = d1 * d1 * q1 * q1 + d2 * d2 * q2 * q2;
    const double g1 = V * q1 * q2;
    const double g2 = -V * q1 * q2 * S1;
    const double g3 = V * q1 * q2 * (S1 * S1 + S2);
    t.V = V;
    t.B = B;
    t.VmB = V - B;
    t.h = g / B;
    t.h1 = g1 / B - g / (B * B);
    t.h2 = g2 / B - 2.0 * g1 / (B * B) + 2.0 * g / (B * B * B);
    t.h3 = g3 / B - 3.0 * g2 / (B * B) + 6.0 * g1 / (B * B * B) - 6.0 * g / (B * B * B * B);
    return t;
}

// 1 - kij of the pair, or 1 when the interaction parameters are left out.
double kfac(int i, int j, bool with_kij) {
    return with_kij ? 1.0 - state().eos.kij[eos_mat(i, j)] : 1.0;
}

// sqrt(a_i(T)) at s = sqrt(T).
EosVector sqrt_a(const CritMixture& mix, double s) {
    EosVector c{};
    for (int i = 1; i <= mix.NC; ++i) c[at1(i)] = mix.a0[at1(i)] + mix.a1[at1(i)] * s;
    return c;
}

// (A x)_i = sum_j a_ij x_j and D = x^T A x at s.
double attraction(const CritMixture& mix, const EosVector& c, bool with_kij, EosVector& An) {
    double D = 0.0;
    for (int i = 1; i <= mix.NC; ++i) {
        double sum = 0.0;
        for (int j = 1; j <= mix.NC; ++j) {
            sum += kfac(i, j, with_kij) * c[at1(j)] * mix.x[at1(j)];
        }
        An[at1(i)] = c[at1(i)] * sum;
        D += mix.x[at1(i)] * An[at1(i)];
    }
    return D;
}

// dn^T (T Q) dn at kappa and s.
double crit_qform(const CritMixture& mix, double kappa, double s, const EosVector& dn,
                  bool with_kij) {
    const HTerms t = h_terms(mix, kappa);
    const EosVector c = sqrt_a(mix, s);
    EosVector An{};
    const double D = attraction(mix, c, with_kij, An);
    double ideal = 0.0;
    double dN = 0.0;
    double dB = 0.0;
    double dnAn = 0.0;
    double dnAdn = 0.0;
    for (int i = 1; i <= mix.NC; ++i) {
        const double di = dn[at1(i)];
        ideal += di * di / mix.x[at1(i)];
        dN += di;
        dB += mix.b[at1(i)] * di;
        dnAn += di * An[at1(i)];
        for (int j = 1; j <= mix.NC; ++j) {
            dnAdn += di * dn[at1(j)] * kfac(i, j, with_kij) * c[at1(i)] * c[at1(j)];
        }
    }
    const double T = s * s;
    return T * (ideal + 2.0 * dN * dB / t.VmB + dB * dB / (t.VmB * t.VmB)) -
           (2.0 * t.h * dnAdn + 4.0 * t.h1 * dB * dnAn + t.h2 * D * dB * dB);
}

// Scales dn to Euclidean norm 1 with sum dn_i a0_i >= 0; false for a zero
// or non-finite vector.
bool normalise(const CritMixture& mix, EosVector& dn) {
    double norm = 0.0;
    double dir = 0.0;
    for (int i = 1; i <= mix.NC; ++i) {
        norm += dn[at1(i)] * dn[at1(i)];
        dir += dn[at1(i)] * mix.a0[at1(i)];
    }
    norm = std::sqrt(norm);
    if (!(norm > 0.0) || !std::isfinite(norm)) return false;
    const double f = (dir < 0.0 ? -1.0 : 1.0) / norm;
    for (int i = 1; i <= mix.NC; ++i) dn[at1(i)] *= f;
    return true;
}

// Result of one stage.
struct StageResult {
    bool ok = false;
    double Tc = 0.0;
    double Pc = 0.0;
    double kappa = 0.0;
    double s = 0.0;
    double slope = 0.0;  // dC/dkappa from the last secant (first stage)
    EosVector dn{};
};

// First stage: secant on the cubic form in kappa, with s on the kij-free
// spinodal at each kappa.
StageResult critical_stage1(const CritMixture& mix) {
    StageResult r;
    double kappa = kKappaStart;
    double s = std::sqrt(kTcStartFactor * mix.Tc_mean);
    double kappa_prev = 0.0;
    double s_prev = 0.0;
    double C_prev = 0.0;
    double slope = 0.0;
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
        // v must stay above b for the repulsive term to exist.
        if (!(kappa > 1.0)) return r;
        const CritDetResult d = CRITDET(mix, kappa, s);
        if (!d.found) return r;
        s = d.s;
        r.dn = d.dn;
        double dkappa = kKappaFirstMove;
        double dsdk = 0.0;
        if (pass > 1) {
            if (C_prev == d.C) return r;
            dkappa = -d.C * (kappa_prev - kappa) / (C_prev - d.C);
            if (std::abs(dkappa) > kStage1MaxKappaMove) {
                dkappa = std::copysign(kStage1MaxKappaMove, dkappa);
            }
            dsdk = (s_prev - s) / (kappa_prev - kappa);
            slope = (C_prev - d.C) / (kappa_prev - kappa);
        }
        kappa_prev = kappa;
        s_prev = s;
        C_prev = d.C;
        kappa += dkappa;
        s += dkappa * dsdk;
        if (!std::isfinite(kappa) || !std::isfinite(s)) return r;
        if (std::abs(dkappa) <= kKappaTol) {
            const double Tc = s * s;
            const double sa = mix.sum_a0 + s * mix.sum_a1;
            const double b = mix.bmix;
            r.Pc = (Tc / b) / (kappa - 1.0) -
                   (sa / b) * (sa / b) / ((mix.delta2 + kappa) * (mix.delta1 + kappa));
            r.Tc = Tc;
            r.kappa = kappa;
            r.s = s;
            r.slope = slope;
            r.ok = std::isfinite(r.Pc) && Tc > 0.0;
            return r;
        }
    }
    return r;
}

// Aitken's delta-squared extrapolation of the estimates so far (k of them).
double aitken(const std::array<double, kMaxEstimates>& mu, int k) {
    const auto i = static_cast<std::size_t>(k - 1);
    const double den = mu[i] - 2.0 * mu[i - 1] + mu[i - 2];
    if (den == 0.0) return mu[i];
    const double d = mu[i] - mu[i - 1];
    return mu[i] - d * d / den;
}

// Inverse iteration on the quadratic eigenvalue problem
// (C0 + C1 sigma + C2 sigma^2) u = 0 with shift s: the change ds = sigma - s
// of the eigenvalue nearest s and its eigenvector (returned in dn, which
// also holds the start vector). False when no estimate settles.
bool inverse_iteration(const CritMixture& mix, const EosMatrix& C0, const EosMatrix& C1,
                       const EosMatrix& C2, double s, EosVector& dn, double& ds) {
    const int n = mix.NC;
    const auto nn = static_cast<std::size_t>(n);
    std::vector<double> Q(nn * nn);
    std::vector<int> ipvt(nn);
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) {
            const auto e = eos_mat(i, j);
            Q[at1(i) + at1(j) * nn] = C0[e] + s * (C1[e] + s * C2[e]);
        }
    }
    // Partial pivoting keeps the factors usable when Q is indefinite; a
    // vanishing pivot divides as 1e-20.
    LUDCMP(n, n, ipvt, Q);

    const double start = 1.0 / std::sqrt(1.0 + s * s);
    std::vector<double> u(nn);
    std::vector<double> w(nn);
    std::vector<double> r(nn);
    std::vector<double> up(nn);
    for (std::size_t i = 0; i < nn; ++i) {
        u[i] = dn[i] * start;
        w[i] = s * u[i];
    }
    std::array<double, kMaxEstimates> mu{};
    std::array<double, kMaxEstimates> ext{};
    for (int k = 1; k <= kMaxEstimates; ++k) {
        for (int i = 1; i <= n; ++i) {
            double sum = 0.0;
            for (int j = 1; j <= n; ++j) {
                const auto e = eos_mat(i, j);
                sum += C0[e] * u[at1(j)] - s * C2[e] * w[at1(j)];
            }
            r[at1(i)] = sum;
        }
        LUSOLVE(n, n, ipvt, Q, r);  // r := r'
        double lambda = 0.0;
        double norm = 0.0;
        for (std::size_t i = 0; i < nn; ++i) {
            up[i] = (r[i] - u[i]) / s;
            lambda += up[i] * u[i] + r[i] * w[i];
            norm += r[i] * r[i] + up[i] * up[i];
        }
        norm = std::sqrt(norm);
        if (lambda == 0.0 || !std::isfinite(lambda) || !(norm > 0.0) || !std::isfinite(norm)) {
            return false;
        }
        const auto ik = static_cast<std::size_t>(k - 1);
        mu[ik] = 1.0 / lambda;
        for (std::size_t i = 0; i < nn; ++i) {
            u[i] = up[i] / norm;
            w[i] = r[i] / norm;
        }
        bool converged = false;
        if (k >= 3) ext[ik] = aitken(mu, k);
        if (k >= 4 && std::abs(ext[ik] - ext[ik - 1]) <= kEstimateTol) converged = true;
        if (k >= 2 && std::abs(mu[ik] - mu[ik - 1]) <= kEstimateTol) converged = true;
        if (converged) {
            ds = k >= 3 ? ext[ik] : mu[ik];
            for (std::size_t i = 0; i < nn; ++i) dn[i] = u[i];
            return std::isfinite(ds) && normalise(mix, dn);
        }
    }
    return false;
}

// Second stage: the full matrix with the interaction parameters, from the
// first stage's point.
StageResult critical_stage2(const CritMixture& mix, const StageResult& first) {
    StageResult r;
    double kappa = first.kappa;
    double s = first.s;
    EosVector dn = first.dn;
    double kappa_prev = 0.0;
    double C_prev = 0.0;
    EosMatrix C0{};
    EosMatrix C1{};
    EosMatrix C2{};
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
        CRITQMAT(mix, kappa, true, C0, C1, C2);
        double ds = 0.0;
        if (!inverse_iteration(mix, C0, C1, C2, s, dn, ds)) return r;
        s += ds;
        if (!(s > 0.0)) return r;
        const double C = crit_cubic_form(mix, kappa, s, dn, true);

        // ds/dkappa that keeps dn^T Q dn at zero along the spinodal.
        const double hk = 1e-6 * kappa;
        const double hs = 1e-6 * s;
        const double q_k = (crit_qform(mix, kappa + hk, s, dn, true) -
                            crit_qform(mix, kappa - hk, s, dn, true)) / (2.0 * hk);
        const double q_s = (crit_qform(mix, kappa, s + hs, dn, true) -
                            crit_qform(mix, kappa, s - hs, dn, true)) / (2.0 * hs);
        const double dsdk = q_s != 0.0 ? -q_k / q_s : 0.0;

        double dkappa = 0.0;
        if (pass == 1) {
            // Newton step with the first stage's slope of C.
            if (first.slope == 0.0 || !std::isfinite(first.slope)) return r;
            dkappa = -C / first.slope;
            const double lim = std::abs(first.slope);
            if (std::abs(dkappa) > lim) dkappa = std::copysign(lim, dkappa);
        } else {
            if (C_prev == C) return r;
            dkappa = -C * (kappa_prev - kappa) / (C_prev - C);
        }
        if (std::abs(dkappa) > kStage2MaxKappaMove) {
            dkappa = std::copysign(kStage2MaxKappaMove, dkappa);
        }
        kappa_prev = kappa;
        C_prev = C;
        kappa += dkappa;
        if (!std::isfinite(kappa)) return r;
        if (kappa < 1.0) {
            // No volume above the co-volume: keep the temperature reached
            // and the first stage's pressure.
            r.ok = true;
            r.Tc = s * s;
            r.Pc = first.Pc;
            r.kappa = kappa;
            r.s = s;
            r.dn = dn;
            return r;
        }
        double smove = dkappa * dsdk;
        if (std::abs(smove) > kStage2MaxSMove) smove = std::copysign(kStage2MaxSMove, smove);
        s += smove;
        if (!(s > 0.0) || !std::isfinite(s)) return r;
        if (std::abs(dkappa) <= kKappaTol) {
            r.Tc = s * s;
            r.Pc = crit_pressure(mix, kappa, s, true);
            r.kappa = kappa;
            r.s = s;
            r.dn = dn;
            r.ok = std::isfinite(r.Pc);
            return r;
        }
    }
    return r;
}

// The three phases of PHASLAB as references into the caller's arguments.
struct PhaseRef {
    std::span<double> x;
    double* Z;
    double* beta;
    char* label;
};

} // namespace

// ------------------------------------------------------------ critical point

CritMixture CRITPREP(int NC, std::span<const double> x) {
    check_count(NC, "MIXCRIT");
    const auto& eos = state().eos;
    if (NC > eos.NC) {
        throw std::out_of_range("MIXCRIT: component count " + std::to_string(NC) +
                                " above the " + std::to_string(eos.NC) +
                                " components of the equation of state");
    }
    check_composition(NC, x.size(), "MIXCRIT", 1);
    CritMixture mix;
    mix.NC = NC;
    double sum = 0.0;
    for (int i = 1; i <= NC; ++i) {
        // A zero fraction, or a trace below it (the multiphase flash leaves
        // absent components at 1e-30, on which the iteration fails), counts
        // as kZeroFraction.
        const double xi = std::max(x[at1(i)], kZeroFraction);
        mix.x[at1(i)] = xi;
        sum += xi;
    }
    const auto& fluid = state().fluid;
    for (int i = 1; i <= NC; ++i) {
        const auto u = at1(i);
        mix.x[u] /= sum;
        mix.b[u] = eos.b[u];
        mix.a0[u] = eos.a0[u];
        mix.a1[u] = eos.a1[u];
        const double xi = mix.x[u];
        mix.bmix += xi * eos.b[u];
        mix.Tc_mean += xi * fluid.Tc_K[u];
        mix.sum_a0 += xi * eos.a0[u];
        mix.sum_a1 += xi * eos.a1[u];
        mix.sum_b2 += xi * eos.b[u] * eos.b[u];
        mix.sum_ba0 += xi * eos.b[u] * eos.a0[u];
        mix.sum_ba1 += xi * eos.b[u] * eos.a1[u];
        mix.sum_a0a0 += xi * eos.a0[u] * eos.a0[u];
        mix.sum_a0a1 += xi * eos.a0[u] * eos.a1[u];
        mix.sum_a1a1 += xi * eos.a1[u] * eos.a1[u];
    }
    mix.delta1 = eos.delta1;
    mix.delta2 = eos.delta2;
    mix.has_kij = eos.NZLAST != 0;
    return mix;
}

void CRITQMAT(const CritMixture& mix, double kappa, bool with_kij, EosMatrix& C0, EosMatrix& C1,
              EosMatrix& C2) {
    const HTerms t = h_terms(mix, kappa);
    const int n = mix.NC;
    const auto& x = mix.x;
    const auto& b = mix.b;
    const auto& a0 = mix.a0;
    const auto& a1 = mix.a1;
    // (A x)_i and x^T A x split by powers of s.
    EosVector p0{};
    EosVector p1{};
    EosVector p2{};
    double d0 = 0.0;
    double d1 = 0.0;
    double d2 = 0.0;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            const double k = kfac(i, j, with_kij);
            p0[at1(i)] += k * a0[at1(i)] * a0[at1(j)] * x[at1(j)];
            p1[at1(i)] += k * (a0[at1(i)] * a1[at1(j)] + a1[at1(i)] * a0[at1(j)]) * x[at1(j)];
            p2[at1(i)] += k * a1[at1(i)] * a1[at1(j)] * x[at1(j)];
        }
        d0 += x[at1(i)] * p0[at1(i)];
        d1 += x[at1(i)] * p1[at1(i)];
        d2 += x[at1(i)] * p2[at1(i)];
    }
    C0.fill(0.0);
    C1.fill(0.0);
    C2.fill(0.0);
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) {
            const auto e = eos_mat(i, j);
            const auto ui = at1(i);
            const auto uj = at1(j);
            const double k = kfac(i, j, with_kij);
            const double bb = b[ui] * b[uj];
            C0[e] = -(2.0 * t.h * k * a0[ui] * a0[uj] +
                      2.0 * t.h1 * (b[ui] * p0[uj] + b[uj] * p0[ui]) + t.h2 * d0 * bb);
            C1[e] = -(2.0 * t.h * k * (a0[ui] * a1[uj] + a1[ui] * a0[uj]) +
                      2.0 * t.h1 * (b[ui] * p1[uj] + b[uj] * p1[ui]) + t.h2 * d1 * bb);
            // Ideal and repulsive terms carry T = s^2.
            double c2 = (b[ui] + b[uj]) / t.VmB + bb / (t.VmB * t.VmB);
            if (i == j) c2 += 1.0 / x[ui];
            C2[e] = c2 - (2.0 * t.h * k * a1[ui] * a1[uj] +
                          2.0 * t.h1 * (b[ui] * p2[uj] + b[uj] * p2[ui]) + t.h2 * d2 * bb);
        }
    }
}

double crit_cubic_form(const CritMixture& mix, double kappa, double s,
                       std::span<const double> dn, bool with_kij) {
    const HTerms t = h_terms(mix, kappa);
    const EosVector c = sqrt_a(mix, s);
    EosVector An{};
    const double D = attraction(mix, c, with_kij, An);
    double ideal = 0.0;
    double dN = 0.0;
    double dB = 0.0;
    double dnAn = 0.0;
    double dnAdn = 0.0;
    for (int i = 1; i <= mix.NC; ++i) {
        const double di = dn[at1(i)];
        const double xi = mix.x[at1(i)];
        ideal -= di * di * di / (xi * xi);
        dN += di;
        dB += mix.b[at1(i)] * di;
        dnAn += di * An[at1(i)];
        for (int j = 1; j <= mix.NC; ++j) {
            dnAdn += di * dn[at1(j)] * kfac(i, j, with_kij) * c[at1(i)] * c[at1(j)];
        }
    }
    const double T = s * s;
    const double w = 1.0 / t.VmB;
    const double repulsive = 2.0 * dB * dB * dB * w * w * w + 3.0 * dN * dB * dB * w * w;
    // Third derivative along dn of D(n) h(B(n)) with D quadratic in n.
    const double Dp = 2.0 * dnAn;
    const double Dpp = 2.0 * dnAdn;
    const double attractive =
        D * t.h3 * dB * dB * dB + 3.0 * Dp * t.h2 * dB * dB + 3.0 * Dpp * t.h1 * dB;
    return T * (ideal + repulsive) - attractive;
}

double crit_pressure(const CritMixture& mix, double kappa, double s, bool with_kij) {
    const double B = mix.bmix;
    const double V = kappa * B;
    const EosVector c = sqrt_a(mix, s);
    EosVector An{};
    const double D = attraction(mix, c, with_kij, An);
    return s * s / (V - B) - D / ((V + mix.delta1 * B) * (V + mix.delta2 * B));
}

double crit_det(const CritMixture& mix, double kappa, double s, EosVector* dn) {
    // Without interaction parameters Q = X^-1 + U M U^T with U = [1, b,
    // sqrt(a)] (X = diag(x)), so det Q = det(X^-1) det(I + G M) with the
    // 3 x 3 Gram matrix G = U^T X U.
    const HTerms t = h_terms(mix, kappa);
    const double T = s * s;
    const double alpha = mix.sum_a0 + s * mix.sum_a1;  // sum x sqrt(a)
    const double w = 1.0 / t.VmB;
    std::array<std::array<double, 3>, 3> M{};
    M[0][1] = M[1][0] = w;
    M[1][1] = w * w - t.h2 * alpha * alpha / T;
    M[1][2] = M[2][1] = -2.0 * t.h1 * alpha / T;
    M[2][2] = -2.0 * t.h / T;
    std::array<std::array<double, 3>, 3> G{};
    G[0][0] = 1.0;
    G[0][1] = G[1][0] = mix.bmix;
    G[0][2] = G[2][0] = alpha;
    G[1][1] = mix.sum_b2;
    G[1][2] = G[2][1] = mix.sum_ba0 + s * mix.sum_ba1;
    G[2][2] = mix.sum_a0a0 + s * (2.0 * mix.sum_a0a1 + s * mix.sum_a1a1);
    std::array<std::array<double, 3>, 3> K{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = i == j ? 1.0 : 0.0;
            for (int k = 0; k < 3; ++k) {
                sum += G[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] *
                       M[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
            }
            K[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = sum;
        }
    }
    const double det = K[0][0] * (K[1][1] * K[2][2] - K[1][2] * K[2][1]) -
                       K[0][1] * (K[1][0] * K[2][2] - K[1][2] * K[2][0]) +
                       K[0][2] * (K[1][0] * K[2][1] - K[1][1] * K[2][0]);
    if (dn != nullptr) {
        // Null vector y of K from the largest cross product of two rows,
        // then dn = -X U M y.
        auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
            return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                         a[0] * b[1] - a[1] * b[0]};
        };
        auto norm2 = [](const std::array<double, 3>& a) {
            return a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
        };
        std::array<double, 3> y = cross(K[0], K[1]);
        for (const auto& cand : {cross(K[0], K[2]), cross(K[1], K[2])}) {
            if (norm2(cand) > norm2(y)) y = cand;
        }
        std::array<double, 3> My{};
        for (std::size_t k = 0; k < 3; ++k) {
            My[k] = M[k][0] * y[0] + M[k][1] * y[1] + M[k][2] * y[2];
        }
        dn->fill(0.0);
        for (int i = 1; i <= mix.NC; ++i) {
            const auto u = at1(i);
            const double ci = mix.a0[u] + mix.a1[u] * s;
            (*dn)[u] = -mix.x[u] * (My[0] + mix.b[u] * My[1] + ci * My[2]);
        }
        normalise(mix, *dn);
    }
    return det;
}

CritDetResult CRITDET(const CritMixture& mix, double kappa, double s0) {
    CritDetResult r;
    double s = s0;
    bool converged = false;
    for (int it = 1; it <= kDetMaxIter && !converged; ++it) {
        r.iterations = it;
        const double D0 = crit_det(mix, kappa, s);
        const double D1 = crit_det(mix, kappa, s + kDetIncrement);
        if (!std::isfinite(D0) || !std::isfinite(D1) || D0 == D1) return r;
        const double ds = D0 * kDetIncrement / (D0 - D1);
        s += ds;
        if (!(s > 0.0) || !std::isfinite(s)) return r;
        converged = std::abs(ds) < kDetTol;
    }
    if (!converged) return r;
    crit_det(mix, kappa, s, &r.dn);
    r.s = s;
    r.C = crit_cubic_form(mix, kappa, s, r.dn, false);
    r.P = crit_pressure(mix, kappa, s, false);
    r.found = std::isfinite(r.C) && std::isfinite(r.P);
    if (!r.found) r.s = 0.0;
    return r;
}

void MIXCRIT(int NC, std::span<const double> x, double& Tc, double& Pc, int& status) {
    status = 0;
    Tc = 0.0;
    Pc = 0.0;
    check_count(NC, "MIXCRIT");
    check_composition(NC, x.size(), "MIXCRIT", 1);
    auto& cache = state().eos.critical_point;
    if (cache.valid && std::equal(x.begin(), x.begin() + NC, cache.z.begin())) {
        Tc = cache.Tc_K;
        Pc = cache.Pc_atm;
        return;
    }
    cache.z.fill(0.0);
    std::copy(x.begin(), x.begin() + NC, cache.z.begin());
    cache.valid = true;

    const CritMixture mix = CRITPREP(NC, x);
    StageResult result = critical_stage1(mix);
    if (result.ok && mix.has_kij) result = critical_stage2(mix, result);
    if (!result.ok || !(result.Tc > 0.0) || !std::isfinite(result.Tc) ||
        !std::isfinite(result.Pc)) {
        cache.valid = false;
        status = 1;
        return;
    }
    Tc = result.Tc;
    Pc = result.Pc;
    cache.Tc_K = Tc;
    cache.Pc_atm = Pc;
}

// ------------------------------------------------------------------ labels

void PHSWAP(int NC, char& label_a, double& Z_a, double& beta_a, std::span<double> x_a,
            char& label_b, double& Z_b, double& beta_b, std::span<double> x_b) {
    check_count(NC, "PHSWAP");
    check_composition(NC, x_a.size(), "PHSWAP", 1);
    check_composition(NC, x_b.size(), "PHSWAP", 2);
    std::swap(label_a, label_b);
    std::swap(Z_a, Z_b);
    std::swap(beta_a, beta_b);
    std::swap_ranges(x_a.begin(), x_a.begin() + NC, x_b.begin());
}

double aqueous_share(int NC, std::span<const double> x) {
    const auto& pos = state().fluid.positions;
    double share = 0.0;
    for (int p : {pos.water, pos.methanol, pos.meg, pos.deg, pos.teg, pos.nacl, pos.cacl2}) {
        if (p >= 1 && p <= NC && static_cast<std::size_t>(p) <= x.size()) share += x[at1(p)];
    }
    return share;
}

void PHASLAB(int NC, double P, double T, int NPH, std::span<double> x1, std::span<double> x2,
             std::span<double> x3, double& Z1, double& Z2, double& Z3, double& beta1,
             double& beta2, double& beta3, char& label1, char& label2, char& label3, int& ier) {
    ier = 0;
    if (NPH < 1 || NPH > 3) return;
    check_count(NC, "PHASLAB");
    std::array<PhaseRef, 3> ph{PhaseRef{x1, &Z1, &beta1, &label1},
                               PhaseRef{x2, &Z2, &beta2, &label2},
                               PhaseRef{x3, &Z3, &beta3, &label3}};
    for (int k = 1; k <= NPH; ++k) check_composition(NC, ph[at1(k)].x.size(), "PHASLAB", k);

    auto label = [&](int k) -> char& { return *ph[at1(k)].label; };
    auto swap = [&](int a, int b) {
        PhaseRef& pa = ph[at1(a)];
        PhaseRef& pb = ph[at1(b)];
        PHSWAP(NC, *pa.label, *pa.Z, *pa.beta, pa.x, *pb.label, *pb.Z, *pb.beta, pb.x);
    };
    // Unshifted density from the root of lower Gibbs energy, which becomes
    // the phase's Z.
    auto density = [&](int k) {
        PhaseRef& p = ph[at1(k)];
        double rho = 0.0;
        int e = 0;
        DENSEOS(NC, P, T, p.x, *p.Z, rho, kRootGibbs, e);
        return rho;
    };
    // Whether two phases hold one composition on two roots of the cubic.
    auto same_composition = [&](int a, int b) {
        double gap = 0.0;
        for (int i = 0; i < NC; ++i) {
            gap = std::max(gap, std::abs(ph[at1(a)].x[at0(i)] - ph[at1(b)].x[at0(i)]));
        }
        return gap <= kSameComposition;
    };
    // Of two phases, the one of lower density becomes vapour (the first on
    // equal densities). Of one composition (water beside its own steam) the
    // root of lower Gibbs energy is the same for both: the flash's own
    // compressibility factors tell them apart.
    auto lighter_is_vapour = [&](int a, int b) {
        if (same_composition(a, b)) {
            label(*ph[at1(a)].Z >= *ph[at1(b)].Z ? a : b) = 'V';
            return;
        }
        const double ra = density(a);
        const double rb = density(b);
        label(ra <= rb ? a : b) = 'V';
    };
    // v/b of phase k on the cubic's root of lower Gibbs energy, which
    // becomes its Z; on its own Z where it shares its composition with
    // another phase (the roots of one composition tie at its boiling point,
    // so only the flash's factors tell its liquid from its vapour).
    auto reduced_volume = [&](int k) {
        PhaseRef& p = ph[at1(k)];
        bool own = false;
        for (int j = 1; j <= NPH; ++j) own = own || (j != k && same_composition(j, k));
        int indicator = 0;
        double pp = P;
        double Z = *p.Z;
        EosResultVector res{};
        EOSFUG(0, kRootGibbs, indicator, T, pp, Z, p.x, {}, {}, {}, {}, res);
        if (!own) *p.Z = Z;
        return *p.Z * T / (res[kResB] * P);
    };
    auto single_phase = [&](int k) {
        PhaseRef& p = ph[at1(k)];
        const double r = reduced_volume(k);
        if (r < kLiquidReducedVolume) {
            *p.label = 'L';
        } else if (r > kVapourReducedVolume) {
            *p.label = 'V';
        } else {
            double Tc = 0.0;
            double Pc = 0.0;
            MIXCRIT(NC, p.x, Tc, Pc, ier);
            if (ier == 0) {
                *p.label = T <= Tc ? 'L' : 'V';
            } else {
                // No critical point: call the phase vapour.
                *p.label = 'V';
                ier = 0;
            }
        }
    };
    // Whether an aqueous phase is a gas by its own state: by v/b as the
    // single-phase rule judges, in the doubtful band by the mixture's
    // critical temperature, or where that is not found by the
    // pseudo-critical one (sum x_i Tc_i), so that boiling water with a
    // little gas in it is not called steam for want of a critical point.
    auto vapour_like = [&](int k) {
        PhaseRef& p = ph[at1(k)];
        const double r = reduced_volume(k);
        if (r < kLiquidReducedVolume) return false;
        if (r > kVapourReducedVolume) return true;
        double Tc = 0.0;
        double Pc = 0.0;
        MIXCRIT(NC, p.x, Tc, Pc, ier);
        if (ier != 0) {
            ier = 0;
            const auto& fluid_Tc = state().fluid.Tc_K;
            for (int i = 1; i <= NC; ++i) Tc += p.x[at1(i)] * fluid_Tc[at1(i)];
        }
        return T > Tc;
    };

    // Aqueous phases.
    const auto& pos = state().fluid.positions;
    const bool aqueous_fluid = pos.water > 0 || pos.methanol > 0 || pos.meg > 0 ||
                               pos.deg > 0 || pos.teg > 0 || pos.nacl > 0 || pos.cacl2 > 0;
    if (aqueous_fluid) {
        if (aqueous_share(NC, ph[0].x) > kAqueousShare) label(1) = 'W';
        if (NPH >= 2 && aqueous_share(NC, ph[1].x) > kAqueousShare) {
            label(2) = 'W';
            if (label(1) == 'W') lighter_is_vapour(1, 2);
        }
        if (NPH == 3 && aqueous_share(NC, ph[2].x) > kAqueousShare) {
            label(3) = 'W';
            if (label(1) == 'W') {
                lighter_is_vapour(1, 3);
            } else if (label(2) == 'W') {
                lighter_is_vapour(2, 3);
            }
        }
        // An aqueous phase that is a gas (steam, a gas that is mostly
        // water) is vapour whatever it holds: it goes on as a hydrocarbon
        // phase, which the density order and the single-phase rule call
        // vapour.
        for (int k = 1; k <= NPH; ++k) {
            if (label(k) == 'W' && vapour_like(k)) label(k) = 'H';
        }
    }

    if (NPH == 1) {
        if (label(1) == 'H') single_phase(1);
        return;
    }

    if (NPH == 2) {
        const bool h1 = label(1) == 'H';
        const bool h2 = label(2) == 'H';
        if (h1 && h2) {
            if (same_composition(1, 2)) {
                // The root of lower Gibbs energy is the same for both: the
                // flash's own compressibility factors tell liquid from vapour.
                if (Z2 < Z1) swap(1, 2);
            } else if (density(1) < density(2)) {
                swap(1, 2);
            }
            label(1) = 'L';
            label(2) = 'V';
        } else if (h1 || h2) {
            if (h2) swap(1, 2);
            single_phase(1);
        }
        return;
    }

    // Three phases.
    int nh = 0;
    for (int k = 1; k <= 3; ++k) nh += label(k) == 'H' ? 1 : 0;
    if (nh == 3) {
        std::array<double, 3> rho{density(1), density(2), density(3)};
        auto order = [&](int a, int b) {
            if (rho[at1(a)] < rho[at1(b)]) {
                swap(a, b);
                std::swap(rho[at1(a)], rho[at1(b)]);
            }
        };
        order(1, 2);
        order(2, 3);
        order(1, 2);
        label(1) = 'L';
        label(2) = 'L';
        label(3) = 'V';
    } else if (nh == 2) {
        // The labelled phase goes last; the denser hydrocarbon phase first.
        if (label(1) != 'H') {
            swap(1, 2);
            swap(2, 3);
        } else if (label(2) != 'H') {
            swap(2, 3);
        }
        if (density(1) < density(2)) swap(1, 2);
        label(1) = 'L';
        label(2) = 'V';
    } else if (nh == 1) {
        for (int k = 2; k <= 3; ++k) {
            if (label(k) == 'H') swap(1, k);
        }
        single_phase(1);
    }
}

} // namespace orv::pvt
