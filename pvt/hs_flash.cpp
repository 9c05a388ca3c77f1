#include "pvt/hs_flash.hpp"
#include "pvt/hs_flash_stages.hpp"

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "pvt/answer_check.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/flash_checks.hpp"
#include "pvt/index.hpp"
#include "pvt/numerics.hpp"
#include "pvt/package_files.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace orv::pvt {

namespace {

using Vec = EosVector;
using VecN1 = std::array<double, kHsMaxVars>;

// ln z_i taken for a component that is absent from the feed.
constexpr double kLnAbsent = -30.0;
// EOSFUG request codes: ln(phi) only; with temperature derivatives and
// residual H and S; as 2 with Cp^R; as 9 with n dln(phi_i)/dn_j.
constexpr int kRequestLnphi = 1;
constexpr int kRequestCaloric = 2;
constexpr int kRequestCp = 9;
constexpr int kRequestFull = 11;
// Leading dimension of the Newton matrix.
constexpr int kLdJ = kHsMaxVars;
// Bounds of the vapour fraction inside the inside-out refinement, which
// divides by beta and 1 - beta.
constexpr double kBetaMin = 1e-10;
constexpr double kBetaMax = 0.9999999999;
// Lower bound of x_i y_i in the Newton weights, against underflow only.
constexpr double kTinyProduct = 1e-300;


using flashcheck::check_count;
using flashcheck::need;
using flashcheck::strictly_inside;
using flashcheck::usable;

void check_kind(int kind, const char* who) {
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
IdealGas ideal_gas(const EosState& eos, double T) {
    IdealGas ig;
    ig_hs_cp(eos, T, ig.H, ig.S, ig.Cp);
    return ig;
}

// The ideal-gas heat capacity alone, as IGHSCP gives it (the scan of the
// polynomial needs neither H nor the logarithm of S).
double ideal_gas_cp(const EosState& eos, double T) {
    const auto& c = eos.cp_mix;
    const double T2 = T * T;
    return c[0] + c[1] * T + c[2] * T2 + c[3] * T2 * T;
}

double shift_sum(const EosState& eos, int NC, std::span<const double> z) {
    const auto& c = eos.c_shift;
    double s = 0.0;
    for (int i = 0; i < NC; ++i) s += z[at0(i)] * c[at0(i)];
    return s;
}

// sum x_i ln x_i over the components present.
double mixing_sum(int NC, std::span<const double> x) {
    double s = 0.0;
    for (int i = 0; i < NC; ++i) {
        const double v = x[at0(i)];
        if (v > 0.0) s += v * std::log(v);
    }
    return s;
}

// Components the feed holds (z_i > 0).
int present_components(int NC, std::span<const double> z) {
    int n = 0;
    for (int i = 0; i < NC; ++i) n += z[at0(i)] > 0.0 ? 1 : 0;
    return n;
}

double& jac(HsFlashWork& work, int i, int j) {
    return work.jac[at0(i) + at0(j) * at0(kLdJ)];
}

// The Hessian of the Gibbs energy in the vapour amounts, scaled by
// beta (1 - beta), into the lower triangle of the Newton matrix's leading
// NC x NC block: beta phi_x + (1 - beta) phi_y - 1 from the phases'
// n dln(phi_i)/dn_j in the work area, plus the ideal part w_i = z_i/(x_i y_i)
// on the diagonal. An absent component (z_i = 0) gets a unit row, so that
// its unknown stays zero.
void gibbs_hessian(HsFlashWork& work, int NC, std::span<const double> zc, double beta,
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

std::string format_state(const char* what, double a, double b, double c) {
    return CFormat(what, a, b, c);
}

// Clamps the vapour fraction of a split into the open interval the
// inside-out refinement works in.
double clamp_beta(double beta) { return std::min(std::max(beta, kBetaMin), kBetaMax); }

} // namespace

// ---------------------------------------------------------------------------
// Small building blocks

void KINIT(int NC, double P, double T, std::span<const double> z, std::span<double> zK,
           std::span<double> Kz) {
    KINIT(flash_context(), NC, P, T, z, zK, Kz);
}

void KINIT(const FlashContext& ctx, int NC, double P, double T, std::span<const double> z,
           std::span<double> zK, std::span<double> Kz) {
    check_count(NC, "KINIT");
    need(z.size(), NC, "KINIT", "z");
    need(zK.size(), NC, "KINIT", "z/K");
    need(Kz.size(), NC, "KINIT", "K z");
    const auto& f = ctx.fluid;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        const double K = f.Pc_atm[k] / P * EXPCLAMP(kHsKinitFactor * (1.0 - f.Tc_K[k] / T));
        zK[k] = z[k] / K;
        Kz[k] = K * z[k];
    }
}

void QNUPDATE(int N, std::span<const double> /*matrix*/, std::span<const double> dg,
              std::span<const double> dalpha, std::span<const double> g, std::span<double> u,
              int variant) {
    if (variant != 2) {
        throw std::invalid_argument("QNUPDATE: variant " + std::to_string(variant) +
                                    " (only the identity variant 2 is built)");
    }
    if (N < 1) throw std::invalid_argument("QNUPDATE: order " + std::to_string(N));
    need(dg.size(), N, "QNUPDATE", "gradient change");
    need(dalpha.size(), N, "QNUPDATE", "step");
    need(g.size(), N, "QNUPDATE", "gradient");
    need(u.size(), N, "QNUPDATE", "increment");

    double pq = 0.0, qg = 0.0, pg = 0.0, qq = 0.0;
    for (int i = 0; i < N; ++i) {
        const auto k = at0(i);
        pq += dalpha[k] * dg[k];
        qg += dg[k] * g[k];
        pg += dalpha[k] * g[k];
        qq += dg[k] * dg[k];
    }
    bool finite = pq != 0.0 && std::isfinite(pq);
    if (finite) {
        for (int i = 0; i < N; ++i) {
            const auto k = at0(i);
            u[k] = g[k] - (dalpha[k] * qg + dg[k] * pg) / pq +
                   (1.0 + qq / pq) * dalpha[k] * pg / pq;
            finite = finite && std::isfinite(u[k]);
        }
    }
    // Without a usable curvature pair (no step, or no change of the
    // gradient) the update has nothing to add to the identity.
    if (!finite) {
        for (int i = 0; i < N; ++i) u[at0(i)] = g[at0(i)];
    }
}

void SSACCEL(int M, int N, std::span<double> history, std::span<const double> w) {
    constexpr int kMaxM = 8;
    if (M < 3 || M > kMaxM || N < 1) {
        throw std::invalid_argument("SSACCEL: " + std::to_string(M) + " iterates of " +
                                    std::to_string(N) + " values");
    }
    need(history.size(), M * N, "SSACCEL", "history");
    need(w.size(), N, "SSACCEL", "weights");
    auto h = [&](int a, int i) -> double& { return history[at0((a - 1) * N + i)]; };

    // G(a, b) = sum_i w_i dh_a,i dh_b,i with dh_a = h_{a+1} - h_a, a, b = 1..M-1.
    std::array<double, kMaxM * kMaxM> G{};
    auto g = [&](int a, int b) -> double& { return G[at0((a - 1) + (b - 1) * kMaxM)]; };
    for (int a = 1; a <= M - 1; ++a) {
        for (int b = a; b <= M - 1; ++b) {
            double s = 0.0;
            for (int i = 0; i < N; ++i) {
                s += w[at0(i)] * (h(a + 1, i) - h(a, i)) * (h(b + 1, i) - h(b, i));
            }
            g(a, b) = s;
            g(b, a) = s;
        }
    }
    if (std::abs(g(M - 2, M - 2)) < 1e-10) return;

    const int n = M - 2;
    std::array<double, kMaxM * kMaxM> A{};
    std::array<double, kMaxM> c{};
    std::array<int, kMaxM> ipvt{};
    for (int a = 1; a <= n; ++a) {
        for (int b = 1; b <= n; ++b) A[at0((a - 1) + (b - 1) * n)] = g(a, b);
        c[at0(a - 1)] = -g(a, M - 1);
    }
    LUDCMP(n, n, ipvt, A);
    LUSOLVE(n, n, ipvt, A, c);

    double denom = 1.0;
    for (int a = 0; a < n; ++a) denom += c[at0(a)];
    // A combination whose coefficients sum to zero (or are not finite)
    // defines no extrapolated point.
    if (denom == 0.0 || !std::isfinite(denom)) return;
    for (int i = 0; i < N; ++i) {
        double s = h(M, i);
        for (int a = 1; a <= n; ++a) s += c[at0(a - 1)] * h(a + 1, i);
        h(M, i) = s / denom;
    }
}

// ---------------------------------------------------------------------------
// Temperature of the one-phase feed

bool TSINGLE(int kind, int NC, int& indicator, double& T, double P, std::span<const double> z,
             double& target) {
    return TSINGLE(flash_context(), kind, NC, indicator, T, P, z, target);
}

bool TSINGLE(const FlashContext& ctx, int kind, int NC, int& indicator, double& T, double P,
             std::span<const double> z, double& target) {
    check_kind(kind, "TSINGLE");
    check_count(NC, "TSINGLE");
    need(z.size(), NC, "TSINGLE", "z");
    auto& out = ctx.hs.last;
    if (kind == kSpecEntropy) target += std::log(P);
    indicator = 0;
    ig_cp_mix(ctx.eos, NC, z);
    double mixing = 0.0;
    if (kind == kSpecEntropy) {
        for (int i = 0; i < NC; ++i) {
            if (z[at0(i)] != 0.0) mixing -= z[at0(i)] * std::log(z[at0(i)]);
        }
    }

    // Distance of the one-phase feed at the evaluated root from the target.
    auto residual = [&](const PhaseEval& e) {
        const IdealGas ig = ideal_gas(ctx.eos, T);
        return kind == kSpecEnthalpy ? mixing - target + e.res[kResHres] + ig.H
                                     : mixing - target + e.res[kResSres] + ig.S;
    };

    // Upper end of the search: where the ideal-gas heat capacity of the
    // mixture stops being positive, at most kHsMaxTemperature. Found on the
    // first upward move (a search that brackets below the start never needs it).
    double T_max_found = 0.0;
    auto T_max = [&]() {
        if (T_max_found > 0.0) return T_max_found;
        T_max_found = kHsMaxTemperature;
        for (double t = kHsStartTemperature; t <= kHsMaxTemperature; t += kHsCpScanStep) {
            if (!(ideal_gas_cp(ctx.eos, t) > 0.0)) {
                T_max_found = std::max(t - kHsCpScanStep, kHsStartTemperature);
                break;
            }
        }
        return T_max_found;
    };

    PhaseEval feed;
    bool have_low = false, have_high = false, bracketed = false;
    double T_low = 0.0, F_low = 0.0, T_high = 0.0, F_high = 0.0;
    // Gibbs-energy difference of the roots at the bracket ends: opposite signs
    // mean the ends lie on different roots, so the switch lies between them.
    double g_low = 0.0, g_high = 0.0;
    double T_prev = 0.0, F_prev = 0.0;
    T = kHsStartTemperature;
    for (int it = 0; it < kHsTsingleMaxEvaluations; ++it) {
        ++out.tsingle_evaluations;
        feed.eval(ctx.eos, kRequestCaloric, kRootGibbs, T, P, z);
        const double F = residual(feed);
        // Gibbs-energy difference of the two roots, negative while the
        // chosen root is the liquid-like one.
        double g = feed.res[kResGibbsDiff];
        if (feed.Z < feed.res[kResOtherRoot]) g = -g;
        // The specification met exactly: nothing is left to bracket.
        if (F == 0.0) {
            indicator = 1;
            return true;
        }

        if (!bracketed) {
            if (F <= 0.0) {
                have_low = true;
                T_low = T;
                F_low = F;
                g_low = g;
            } else {
                have_high = true;
                T_high = T;
                F_high = F;
                g_high = g;
            }
            T_prev = T;
            F_prev = F;
            if (have_low && have_high) {
                bracketed = true;
                T = 0.5 * (T_low + T_high);
            } else {
                // Double or halve T, but try the end of the range itself before
                // giving up: a specification the feed does not reach within the
                // range has no solution the search could trust.
                const double next = F <= 0.0 ? 2.0 * T : 0.5 * T;
                if ((next > T && next > T_max() && T >= T_max()) ||
                    (next < kHsMinTemperature && T <= kHsMinTemperature)) {
                    out.message = format_state(
                        F <= 0.0 ? "one-phase temperature search: specification above the feed's "
                                   "value at the upper end %.6g K of the range (residual %.6g, "
                                   "pressure %.6g atm)"
                                 : "one-phase temperature search: specification below the feed's "
                                   "value at the lower end %.6g K of the range (residual %.6g, "
                                   "pressure %.6g atm)",
                        T_prev, F_prev, P);
                    T = T_prev;
                    return false;
                }
                T = std::max(next, kHsMinTemperature);
                if (next > T_prev) T = std::min(T, T_max());
            }
            continue;
        }
        // A bracket closed to neighbouring temperatures holds the solution
        // (or a switch between the roots) as closely as T can be given.
        if (T_high - T_low <= 4.0 * std::numeric_limits<double>::epsilon() * T_high) {
            indicator = (g_low * g_high < 0.0) ? 2 : 1;
            return true;
        }

        const double s_low = (F - F_low) / (T - T_low);
        const double s_high = (F_high - F) / (T_high - T);
        const double s = (F - F_prev) / (T - T_prev);
        if (F < 0.0) {
            T_low = T;
            F_low = F;
            g_low = g;
        } else {
            T_high = T;
            F_high = F;
            g_high = g;
        }
        T_prev = T;
        F_prev = F;

        double dT = 0.0;
        if (2.0 * s_high <= s_low || s_low <= 0.5 * s_high) {
            // The curve bends sharply inside the bracket. Only a bracket whose
            // ends lie on different roots holds the switch; otherwise the bend
            // lies outside it now (the jump was between the new point and the
            // end it replaced), and moving to the switch would settle beside
            // the solution.
            if (feed.res[kResOtherRoot] == 0.0 || T_high - T_low > 2.0 ||
                !(g_low * g_high < 0.0)) {
                T = 0.5 * (T_low + T_high);
                continue;
            }
            // A switch between the roots: move to the temperature where their
            // Gibbs energies are equal, d(G/RT)/d(1/T) = H/R, with the jump of
            // the residual across the bracket as the enthalpy (or entropy)
            // difference of the roots.
            indicator = 2;
            dT = kind == kSpecEnthalpy ? -T_high * g * T_low / (F_high - F_low)
                                       : -g * T / (F_high - F_low);
        } else {
            indicator = 1;
            dT = -F / s;
        }
        if (!std::isfinite(dT)) {
            // A secant through coinciding points: bisect instead.
            T = 0.5 * (T_low + T_high);
            continue;
        }
        T += dT;
        if (std::abs(dT) < 1e-6) {
            if (indicator != 2) return true;
            // The moves approach the switch from one side only, so the search
            // has not seen the other root there. The specification falls on
            // the switch only when it lies between the two roots' values;
            // otherwise the solution lies beside the switch on one root, and
            // the search goes on in the part of the bracket on that root.
            PhaseEval liquid, vapour;
            liquid.eval(ctx.eos, kRequestCaloric, kRootLiquid, T, P, z);
            vapour.eval(ctx.eos, kRequestCaloric, kRootVapour, T, P, z);
            out.tsingle_evaluations += 2;
            const double F_liquid = residual(liquid);
            const double F_vapour = residual(vapour);
            if (F_liquid <= 0.0 && F_vapour > 0.0) return true;
            indicator = 1;
            if (F_vapour <= 0.0) {
                T_low = T;
                F_low = F_vapour;
                g_low = 0.0;
                F_prev = F_vapour;
            } else {
                T_high = T;
                F_high = F_liquid;
                g_high = 0.0;
                F_prev = F_liquid;
            }
            T_prev = T;
            T = 0.5 * (T_low + T_high);
            continue;
        }
        if (!(T > T_low && T < T_high)) T = 0.5 * (T_low + T_high);
    }
    out.message = format_state(
        "one-phase temperature search: not settled; bracket %.9g .. %.9g K, last T %.9g K",
        T_low, T_high, T);
    return false;
}

// ---------------------------------------------------------------------------
// Stability at the one-phase temperature

void HSSTAB(int NC, double P, double T, std::span<const double> z, std::span<double> lnK,
            double& ZF, int& nphase) {
    HSSTAB(flash_context(), NC, P, T, z, lnK, ZF, nphase);
}

void HSSTAB(const FlashContext& ctx, int NC, double P, double T, std::span<const double> z,
            std::span<double> lnK, double& ZF, int& nphase) {
    check_count(NC, "HSSTAB");
    need(z.size(), NC, "HSSTAB", "z");
    need(lnK.size(), NC, "HSSTAB", "ln K");
    nphase = 1;
    PhaseEval feed;
    feed.eval(ctx.eos, kRequestLnphi, kRootGibbs, T, P, z);
    ZF = feed.Z;
    if (present_components(NC, z) == 1) return;

    Vec d{}, alpha0{};
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        d[k] = (z[k] > 0.0 ? std::log(z[k]) : kLnAbsent) + feed.lnphi[k];
        alpha0[k] = 2.0 * std::sqrt(z[k]);
    }
    // Trials: 0 liquid-like and 1 vapour-like from the K-value estimate, and
    // for a feed with aqueous components 2, an aqueous phase (with heavy ends
    // the liquid-like trial is drawn to the hydrocarbon liquid and never
    // reaches a free-water stationary point).
    std::array<Vec, 3> trial{};
    KINIT(ctx, NC, P, T, z, trial[0], trial[1]);
    const int trials = aqueous_trial(ctx.fluid, NC, z, trial[2]) ? 3 : 2;

    // Components absent from the feed take no part in the test: their trial
    // amounts stay 0, as in the PT flash's test. Substituted from
    // ln z_i = -30, a heavy end absent from a lean gas (ln phi in a liquid
    // trial some 40 below its value in the gas) would form a liquid trial
    // phase of its own, whose tm < 0 proved a stable feed "unstable".
    auto substituted = [&](std::size_t k, double U) {
        return z[k] > 0.0 ? 2.0 * EXPCLAMP(U / 2.0) : 0.0;
    };
    std::array<double, 3> distance{};
    std::array<PhaseEval, 3> kept{};
    const std::span<const double> none;
    for (int t = 0; t < trials; ++t) {
        Vec W = trial[at0(t)];
        PhaseEval ev;
        ev.eval(ctx.eos, kRequestLnphi, kRootGibbs, T, P, W);
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            W[k] = z[k] > 0.0 ? EXPCLAMP(d[k] - ev.lnphi[k]) : 0.0;
        }
        ev.eval(ctx.eos, kRequestLnphi, kRootGibbs, T, P, W);

        // The accepted point (alpha, gamma) and the next one.
        Vec alpha_acc{}, gamma_acc{}, alpha{}, U_prev{};
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            if (!(z[k] > 0.0)) continue;
            alpha_acc[k] = 2.0 * std::sqrt(W[k]);
            gamma_acc[k] = std::sqrt(W[k]) * (std::log(W[k]) + ev.lnphi[k] - d[k]);
            U_prev[k] = d[k] - ev.lnphi[k];
            alpha[k] = substituted(k, U_prev[k]);
        }

        double tm_prev = 1e30;
        double tm = 0.0;
        Vec U{}, gamma{}, dalpha{}, dgamma{}, u{};
        for (int it = 0; it < 15; ++it) {
            double q = 0.0;
            for (int attempt = 0; attempt < 2; ++attempt) {
                for (int i = 0; i < NC; ++i) W[at0(i)] = 0.25 * alpha[at0(i)] * alpha[at0(i)];
                ev.eval(ctx.eos, kRequestLnphi, kRootGibbs, T, P, W);
                tm = 1.0;
                q = 0.0;
                for (int i = 0; i < NC; ++i) {
                    const auto k = at0(i);
                    if (!(z[k] > 0.0)) continue;
                    const double gi = std::log(W[k]) + ev.lnphi[k] - d[k];
                    tm += W[k] * (gi - 1.0);
                    U[k] = d[k] - ev.lnphi[k];
                    q += (alpha[k] - alpha0[k]) * alpha[k] * gi;
                    gamma[k] = 0.5 * alpha[k] * gi;
                }
                if (tm < tm_prev || attempt == 1) break;
                // The quasi-Newton step did not lower tm: substitute instead.
                for (int i = 0; i < NC; ++i) alpha[at0(i)] = substituted(at0(i), U_prev[at0(i)]);
            }
            for (int i = 0; i < NC; ++i) {
                const auto k = at0(i);
                dalpha[k] = alpha[k] - alpha_acc[k];
                dgamma[k] = gamma[k] - gamma_acc[k];
                alpha_acc[k] = alpha[k];
                gamma_acc[k] = gamma[k];
            }
            tm_prev = tm;
            if (tm < -1.0) break;

            QNUPDATE(NC, none, dgamma, dalpha, gamma, u, 2);
            double unorm2 = 0.0;
            for (int i = 0; i < NC; ++i) {
                const auto k = at0(i);
                U_prev[k] = U[k];
                alpha[k] -= u[k];
                if (alpha[k] <= 1e-5) alpha[k] = substituted(k, U[k]);
                unorm2 += u[k] * u[k];
            }
            if (unorm2 < 1e-8) break;
            // Converging to the feed itself: near the trivial solution tm
            // approaches q/4.
            if (tm >= 0.0 && tm < 0.001 && q != 0.0 && std::abs(4.0 * tm / q - 1.0) < 0.2) break;
        }
        distance[at0(t)] = tm < -1e-8 ? tm : 0.0;
        kept[at0(t)] = ev;
    }

    // The aqueous trial stands on the liquid side when it lies lower.
    const std::size_t liquid = distance[2] < distance[0] ? 2 : 0;
    const bool liquid_side = distance[liquid] < 0.0;
    const bool vapour_side = distance[1] < 0.0;
    if (!liquid_side && !vapour_side) return;
    nphase = 2;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        if (liquid_side && vapour_side) {
            lnK[k] = kept[1].lnphi[k] - kept[liquid].lnphi[k];
        } else if (liquid_side) {
            lnK[k] = feed.lnphi[k] - kept[liquid].lnphi[k];
        } else {
            lnK[k] = kept[1].lnphi[k] - feed.lnphi[k];
        }
    }

    // Refinement by substitution, extrapolated over four iterates.
    auto& history = ctx.hs.work.history;
    Vec x{}, y{}, lnK_kept{};
    double beta = 0.5;
    PhaseEval px, py;
    for (int pass = 0; pass < 2; ++pass) {
        for (int s = 1; s <= 5; ++s) {
            RACHRICE(ctx, NC, x, y, z, lnK, beta);
            px.eval(ctx.eos, kRequestLnphi, kRootGibbs, T, P, x);
            py.eval(ctx.eos, kRequestLnphi, kRootGibbs, T, P, y);
            for (int i = 0; i < NC; ++i) lnK[at0(i)] = px.lnphi[at0(i)] - py.lnphi[at0(i)];
            if (s >= 2) {
                for (int i = 0; i < NC; ++i) history[at0((s - 2) * NC + i)] = lnK[at0(i)];
            }
        }
        double change = 0.0;
        for (int i = 0; i < NC; ++i) {
            change = std::max(change, std::abs(history[at0(3 * NC + i)] - history[at0(2 * NC + i)]));
            lnK_kept[at0(i)] = lnK[at0(i)];
        }
        if (change <= 1e-7) break;
        SSACCEL(kHsHistory, NC, history, z);
        for (int i = 0; i < NC; ++i) lnK[at0(i)] = history[at0(3 * NC + i)];
    }
    RACHRICE(ctx, NC, x, y, z, lnK, beta);
    if (beta * (1.0 - beta) == 0.0) {
        // The extrapolation overshot into one phase: keep the substituted values.
        for (int i = 0; i < NC; ++i) lnK[at0(i)] = lnK_kept[at0(i)];
        RACHRICE(ctx, NC, x, y, z, lnK, beta);
    }
}

// ---------------------------------------------------------------------------
// Inside-out refinement

void HSINIT(int kind, int NC, std::span<const double> z, std::span<double> lnK, double& T,
            double P, double target) {
    HSINIT(flash_context(), kind, NC, z, lnK, T, P, target);
}

void HSINIT(const FlashContext& ctx, int kind, int NC, std::span<const double> z,
            std::span<double> lnK, double& T, double P, double target) {
    check_kind(kind, "HSINIT");
    check_count(NC, "HSINIT");
    need(z.size(), NC, "HSINIT", "z");
    need(lnK.size(), NC + 1, "HSINIT", "ln K");
    auto& work = ctx.hs.work;
    auto& history = work.history;
    const int N = NC + 1;
    // Weights of the extrapolation: the feed, and 1 for the temperature.
    for (int i = 0; i < NC; ++i) work.weight[at0(i)] = z[at0(i)];
    work.weight[at0(NC)] = 1.0;

    Vec x{}, y{}, l{}, v{}, base{}, hl{}, hv{}, sl{}, sv{}, dh{}, K{}, den{};
    double beta = 0.5;
    RACHRICE(ctx, NC, x, y, z, lnK, beta);
    beta = clamp_beta(beta);

    PhaseEval pl, pv;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < NC; ++i) {
            l[at0(i)] = (1.0 - beta) * x[at0(i)];
            v[at0(i)] = beta * y[at0(i)];
        }
        lnK[at0(NC)] = T;
        double cp_l = 0.0, cp_v = 0.0;
        for (int k = 1; k <= 5; ++k) {
            const int code = k == 1 ? kRequestCp : kRequestCaloric;
            pl.eval(ctx.eos, code, kRootGibbs, T, P, l);
            pv.eval(ctx.eos, code, kRootGibbs, T, P, v);
            if (k == 1) {
                cp_l = pl.res[kResCpres];
                cp_v = pv.res[kResCpres];
            }
            const double T_ref = T;
            for (int i = 0; i < NC; ++i) {
                const auto j = at0(i);
                hl[j] = -T * T * pl.dT[j];
                hv[j] = -T * T * pv.dT[j];
                sl[j] = -T * pl.dT[j] - pl.lnphi[j];
                sv[j] = -T * pv.dT[j] - pv.lnphi[j];
                dh[j] = hl[j] - hv[j];
                base[j] = pl.lnphi[j] - pv.lnphi[j];
                K[j] = EXPCLAMP(base[j]);
            }
            const double C = beta * cp_v + (1.0 - beta) * cp_l;

            // Newton on beta and tau = 1/T with ln K_i(T) = base_i + dh_i (1/T - 1/T_ref).
            for (int inner = 0; inner < 10; ++inner) {
                const IdealGas ig = ideal_gas(ctx.eos, T);
                double F = 0.0;
                if (kind == kSpecEnthalpy) {
                    F = (T - T_ref) * C + ig.H - target;
                    for (int i = 0; i < NC; ++i) F += v[at0(i)] * hv[at0(i)] + l[at0(i)] * hl[at0(i)];
                } else {
                    F = (T - T_ref) * C / T_ref + ig.S - target;
                    for (int i = 0; i < NC; ++i) {
                        const auto j = at0(i);
                        if (l[j] > 0.0) F += l[j] * (sl[j] - std::log(l[j] / (1.0 - beta)));
                        if (v[j] > 0.0) F += v[j] * (sv[j] - std::log(v[j] / beta));
                    }
                }
                double a = 0.0, b = 0.0, c = 0.0, e2 = 0.0;
                for (int i = 0; i < NC; ++i) {
                    const auto j = at0(i);
                    den[j] = (K[j] - 1.0) * beta + 1.0;
                    const double t = (K[j] - 1.0) / den[j];
                    a -= t * z[j];
                    b -= t * t * z[j];
                    const double kzd = K[j] * z[j] / (den[j] * den[j]);
                    c += kzd * dh[j];
                    e2 += kzd * dh[j] * dh[j];
                }
                const double e = -beta * (1.0 - beta) * e2 - (C + ig.Cp) * T * T;
                F = kind == kSpecEnthalpy ? -F : -F * T;
                const double det = c * c + e * b;
                // A singular 2 x 2 system gives no step: leave the inner loop.
                if (det == 0.0 || !std::isfinite(det)) break;
                const double d_beta = (e * a - c * F) / det;
                const double d_tau = (c * a + b * F) / det;
                beta = clamp_beta(beta + d_beta);
                const double T_old = T;
                double T_new = T / (d_tau * T + 1.0);
                // Limit the move to 30 K; a step through tau = -1/T (or a
                // temperature that is not finite) takes the limit too.
                if (!(T_new > 0.0) || !std::isfinite(T_new)) {
                    T_new = d_tau > 0.0 ? T - 30.0 : T + 30.0;
                }
                T_new = std::min(std::max(T_new, T_old - 30.0), T_old + 30.0);
                if (!(T_new > 0.0)) T_new = 0.5 * T_old;
                T = T_new;
                double sum_v = 0.0;
                for (int i = 0; i < NC; ++i) {
                    const auto j = at0(i);
                    lnK[j] = base[j] + dh[j] * (1.0 / T - 1.0 / T_ref);
                    K[j] = EXPCLAMP(lnK[j]);
                    den[j] = (K[j] - 1.0) * beta + 1.0;
                    l[j] = (1.0 - beta) * z[j] / den[j];
                    v[j] = beta * K[j] * z[j] / den[j];
                    sum_v += v[j];
                }
                beta = sum_v;
                if (std::abs(T - T_old) >= 29.0) break;
                const double dT = d_tau * T_old * T_old;
                if (d_beta * d_beta + dT * dT <= 1e-8) break;
            }
            if (k >= 2) {
                for (int i = 0; i < NC; ++i) history[at0((k - 2) * N + i)] = lnK[at0(i)];
                history[at0((k - 2) * N + NC)] = T;
            }
            // Amounts for the next evaluation: the split the model gives.
            beta = clamp_beta(beta);
        }

        double change = 0.0;
        for (int i = 0; i < N; ++i) {
            change = std::max(change, std::abs(history[at0(3 * N + i)] - history[at0(2 * N + i)]));
        }
        if (change < 1e-7) break;
        const double T5 = T;
        VecN1 lnK5{};
        for (int i = 0; i < NC; ++i) lnK5[at0(i)] = lnK[at0(i)];
        SSACCEL(kHsHistory, N, history, work.weight);
        T = history[at0(3 * N + NC)];
        for (int i = 0; i < NC; ++i) lnK[at0(i)] = history[at0(3 * N + i)];
        if (std::abs(T - T5) > 10.0 || !(T > 0.0) || !std::isfinite(T)) {
            T = T5;
            for (int i = 0; i < NC; ++i) lnK[at0(i)] = lnK5[at0(i)];
        }
        RACHRICE(ctx, NC, x, y, z, lnK, beta);
        // The next pass divides by beta and 1 - beta.
        beta = clamp_beta(beta);
    }
    lnK[at0(NC)] = T;
}

// ---------------------------------------------------------------------------
// Stages of the two-phase branch

namespace hsstage {

// ln K_i = ln(y_i/x_i) of the two-phase PT flash of z at T (0 for absent
// components). False, lnK untouched, when the PT flash gives one phase.
bool hs_start_from_pt(const FlashContext& ctx, int NC, std::span<const double> z, double T,
                      double P, std::span<double> lnK, HsFlashOutcome& out) {
    if (!(T > 0.0) || !std::isfinite(T)) return false;
    Vec zp{}, xp{}, yp{};
    std::copy_n(z.begin(), NC, zp.begin());
    double zl = 0.0, zv = 0.0, b = 0.0;
    int option = 0, nph = 0, ier = 0;
    TPFLASH2(ctx, NC, P, T, std::span<double>(zp.data(), at0(NC)), option, xp, yp, zl, zv, b, nph,
             ier);
    ++out.pt_flashes;
    if (nph != 2) return false;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        lnK[k] = (z[k] > 0.0 && xp[k] > 0.0 && yp[k] > 0.0) ? std::log(yp[k] / xp[k]) : 0.0;
    }
    ++out.pt_starts;
    return true;
}

// The Newton iteration on ln K_i and T (NC + 1 unknowns) from lnK and T.
// The matrix is the Hessian of the Gibbs energy in the vapour amounts scaled
// by beta (1 - beta), bordered by the temperature derivatives of the
// equilibrium and balance rows; it is rebuilt only while the error falls
// slowly. On convergence the split is recomputed at the final K-values and
// temperature (the last one computed belongs to the iterate before the last
// step). Returns kConverged, kIterationLimit, kNewtonBreakdown or
// kSplitNotConverged, with the reason in out.message.
HsFlashStatus hs_newton(const FlashContext& ctx, int kind, int NC, std::span<const double> zc,
                        std::span<double> lnK, double& T, double P, double target,
                        std::span<double> x, std::span<double> y, double& beta, double& ZL,
                        double& ZV, HsFlashOutcome& out, bool split_given) {
    auto& work = ctx.hs.work;
    const int maxit = ctx.maxit;
    const double tol = ctx.tol;
    const int N = NC + 1;
    ig_cp_mix(ctx.eos, NC, zc);
    bool full = true;
    double E0 = 1e10;
    double E = 0.0;
    // The split of the start K-values, unless the caller has just formed it
    // (x, y and beta as given).
    bool split_known = split_given;
    if (!split_known) beta = 0.5;
    int count = 0;
    PhaseEval px, py;
    VecN1 r{}, w{};
    VecN1 lnK_prev{}, step{};
    double T_prev = T;
    double dT_prev = 0.0;
    bool have_prev = false;
    while (true) {
        if (!split_known) RACHRICE(ctx, NC, x, y, zc, lnK, beta);
        split_known = false;
        // A step that leaves the two-phase region (a first step from a poor
        // start can overshoot by tens of kelvin near a phase boundary) is
        // halved back towards the last two-phase iterate.
        for (int halving = 0; !strictly_inside(beta) && have_prev && halving < 30; ++halving) {
            for (int i = 0; i < NC; ++i) {
                step[at0(i)] *= 0.5;
                lnK[at0(i)] = lnK_prev[at0(i)] - step[at0(i)];
            }
            dT_prev *= 0.5;
            T = T_prev + dT_prev;
            full = true;
            ++out.step_halvings;
            RACHRICE(ctx, NC, x, y, zc, lnK, beta);
        }
        if (!strictly_inside(beta)) {
            out.message = format_state(
                "Newton iteration: K-values give one phase (beta %.3g) at T %.9g K after %.0f "
                "iterations",
                beta, T, count);
            return HsFlashStatus::kNewtonBreakdown;
        }
        const double L = 1.0 - beta;
        // Diagonal of the Hessian's ideal part, z_i/(x_i y_i). It is taken
        // exactly: bounding x_i and y_i from below would make it far too small
        // for trace components, and the iteration would creep with steps that
        // pass the convergence test long before the temperature is right.
        // Absent components (z_i = 0) are held out of the system.
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            w[k] = zc[k] > 0.0 ? zc[k] / std::max(x[k] * y[k], kTinyProduct) : 0.0;
        }
        const int code = full ? kRequestFull : kRequestCaloric;
        const std::span<double> no_matrix;
        px.eval(ctx.eos, code, kRootGibbs, T, P, x,
                full ? std::span<double>(work.phi_x) : no_matrix);
        py.eval(ctx.eos, code, kRootGibbs, T, P, y,
                full ? std::span<double>(work.phi_y) : no_matrix);
        ZL = px.Z;
        ZV = py.Z;

        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            r[k] = zc[k] > 0.0 ? lnK[k] + py.lnphi[k] - px.lnphi[k] : 0.0;
        }
        const IdealGas ig = ideal_gas(ctx.eos, T);
        if (kind == kSpecEnthalpy) {
            r[at0(NC)] = L * px.res[kResHres] + beta * py.res[kResHres] + ig.H - target;
        } else {
            const double mix = L * mixing_sum(NC, x) + beta * mixing_sum(NC, y);
            r[at0(NC)] =
                (L * px.res[kResSres] + beta * py.res[kResSres] + ig.S - target - mix) * T;
        }

        const double scale = T * T * beta * L;
        if (full) {
            gibbs_hessian(work, NC, zc, beta, w);
            for (int j = 0; j < NC; ++j) {
                const bool present_j = zc[at0(j)] > 0.0;
                jac(work, NC, j) = present_j ? -(py.dT[at0(j)] - px.dT[at0(j)]) * scale : 0.0;
            }
            jac(work, NC, NC) = -(L * px.res[kResCpres] + beta * py.res[kResCpres] + ig.Cp) * scale;
            ++out.factorisations;
        }
        VecN1 u = r;
        const LdlStatus st = LDLFACT(kLdJ, N, work.jac, u, full ? 3 : 2);
        if (st == LdlStatus::kSingular) {
            out.message = format_state(
                "Newton iteration: singular matrix at T %.9g K, beta %.6g, iteration %.0f", T,
                beta, count);
            return HsFlashStatus::kNewtonBreakdown;
        }

        double sigma = 0.0;
        for (int i = 0; i < NC; ++i) sigma += u[at0(i)];
        E = 0.0;
        for (int i = 0; i < NC; ++i) {
            const double delta = u[at0(i)] * w[at0(i)] - sigma;
            lnK_prev[at0(i)] = lnK[at0(i)];
            step[at0(i)] = delta;
            lnK[at0(i)] -= delta;
            E += delta * delta;
        }
        double dT = T * T * u[at0(NC)] * beta * L;
        // Keep the temperature positive: a step that would cross zero is
        // shortened to halve T instead.
        if (!(T + dT > 0.0)) dT = -0.5 * T;
        T_prev = T;
        dT_prev = dT;
        have_prev = true;
        T += dT;
        E += dT * dT;

        full = !(E / std::max(E0, 1e-30) <= 1e-4);
        E0 = E;
        ++count;
        out.newton_iterations = count;
        out.last_error = E;
        if (E <= tol) break;
        if (!std::isfinite(E)) {
            out.message = format_state(
                "Newton iteration: step not finite at T %.9g K, beta %.6g, iteration %.0f", T,
                beta, count);
            return HsFlashStatus::kNewtonBreakdown;
        }
        if (count >= maxit) {
            out.message = format_state(
                "Newton iteration: error %.3g after %.0f iterations at T %.9g K", E, count, T);
            return HsFlashStatus::kIterationLimit;
        }
    }
    // The split at the final K-values and temperature.
    const bool split_converged = RACHRICE(ctx, NC, x, y, zc, lnK, beta);
    if (!split_converged) {
        // The phases do not sum to one: the equations the steps solved were
        // not the equilibrium, whatever the step size.
        out.message = format_state(
            "Newton iteration: Rachford-Rice split not converged within MAXIT at T %.9g K, beta "
            "%.6g, iteration %.0f",
            T, beta, count);
        return HsFlashStatus::kSplitNotConverged;
    }
    if (!strictly_inside(beta)) {
        out.message = format_state(
            "Newton iteration: final K-values give one phase (beta %.3g) at T %.9g K", beta, T,
            0.0);
        return HsFlashStatus::kNewtonBreakdown;
    }
    return HsFlashStatus::kConverged;
}

// Check of a result at T: the PT flash at T (a Newton correction of the
// result's split, or
// from scratch for a fluid loaded with aqueous components, whose PT flash
// weighs splits against a third phase) must meet the working target to within
// kHsVerifyTol_K. On success its split replaces the result's (x, y, beta,
// ZL, ZV, nphase; one phase: x = z, beta 0); otherwise the reason is in
// out.message and the result is left as it was.
// The check of a two-phase result from its own split at T, without a new
// flash: both phases evaluated once (ln phi with its composition
// derivatives, H, S, Cp). The split stands when it is the equilibrium the
// PT flash's Newton correction would reach, to a tighter level than that
// correction stops at: equal fugacities to kHsEquilibriumTol in ln f, a
// positive definite Hessian of the Gibbs energy in the vapour amounts (a
// local minimum, as the correction requires), and the specification met to
// kHsVerifyTol_K. Returns kHsSplitUndecided, with nothing changed, when the
// fugacities are not that close or the Hessian is not positive definite
// (the caller then corrects the split by the PT flash); otherwise whether
// the specification is met, with ZL and ZV set and the reason in
// out.message when it is not.

SplitCheck hs_check_split(const FlashContext& ctx, int kind, int NC, std::span<const double> zc,
                          double T, double P, double target, std::span<const double> x,
                          std::span<const double> y, double beta, double& ZL, double& ZV,
                          HsFlashOutcome& out) {
    if (!strictly_inside(beta)) return SplitCheck::kUndecided;
    auto& work = ctx.hs.work;
    PhaseEval px, py;
    px.eval(ctx.eos, kRequestFull, kRootGibbs, T, P, x, work.phi_x);
    py.eval(ctx.eos, kRequestFull, kRootGibbs, T, P, y, work.phi_y);
    double gap = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        if (!(zc[k] > 0.0)) continue;
        if (!(x[k] > 0.0) || !(y[k] > 0.0)) return SplitCheck::kUndecided;
        gap = std::max(gap, std::abs(std::log(y[k]) + py.lnphi[k] - std::log(x[k]) - px.lnphi[k]));
    }
    if (!(gap <= kHsEquilibriumTol)) return SplitCheck::kUndecided;
    VecN1 w{};
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        w[k] = zc[k] > 0.0 ? zc[k] / (x[k] * y[k]) : 0.0;
    }
    gibbs_hessian(work, NC, zc, beta, w);
    if (LDLFACT(kLdJ, NC, work.jac, {}, 1) != LdlStatus::kPositiveDefinite) {
        return SplitCheck::kUndecided;
    }
    ig_cp_mix(ctx.eos, NC, zc);
    const IdealGas ig = ideal_gas(ctx.eos, T);
    const double L = 1.0 - beta;
    double F = 0.0;
    double C = ig.Cp + L * px.res[kResCpres] + beta * py.res[kResCpres];
    if (kind == kSpecEnthalpy) {
        F = L * px.res[kResHres] + beta * py.res[kResHres] + ig.H - target;
    } else {
        F = L * (px.res[kResSres] - mixing_sum(NC, x)) +
            beta * (py.res[kResSres] - mixing_sum(NC, y)) + ig.S - target;
        C /= T;
    }
    const double error_K = std::abs(F) / std::abs(C);
    out.verify_error_K = error_K;
    ++out.split_checks;
    if (!(error_K <= kHsVerifyTol_K)) {
        out.message = format_state(
            "the split at the result's temperature %.9g K misses the specification by %.3g K "
            "(%.0f phases)",
            T, error_K, 2.0);
        return SplitCheck::kMissed;
    }
    ZL = px.Z;
    ZV = py.Z;
    return SplitCheck::kMet;
}

void pt_residual(const FlashContext& ctx, int kind, int NC, std::span<const double> zc, double T,
                 double P, double target, int option, EosVector& zp, EosVector& xp, EosVector& yp,
                 double& b, double& zl, double& zv, int& nph, double& F, double& rate,
                 HsFlashOutcome& out) {
    int ier = 0;
    TPFLASH2(ctx, NC, P, T, std::span<double>(zp.data(), at0(NC)), option, xp, yp, zl, zv, b, nph,
             ier);
    ++out.pt_flashes;

    // The specification of the PT flash's phases and its rate of change with
    // T at fixed split (a lower bound of the true rate, so the temperature
    // equivalent is an upper bound).
    ig_cp_mix(ctx.eos, NC, zc);
    const IdealGas ig = ideal_gas(ctx.eos, T);
    F = 0.0;
    double C = ig.Cp;
    // Each phase on the root the flash gave it: where the two roots tie (a
    // component with no more than traces beside it, within some 1e-9 K of
    // its boiling point), the root of lower Gibbs energy taken anew can be
    // the other one, and the residual would belong to a liquid while the
    // answer's compressibility factor is the vapour's.
    auto add = [&](std::span<const double> phase, double amount, double Z_flash) {
        PhaseEval e;
        e.eval(ctx.eos, kRequestCp, kRootGibbs, T, P, phase);
        if (Z_flash > 0.0 && std::abs(std::log(e.Z / Z_flash)) > kHsBlendRootGap) {
            e.eval(ctx.eos, kRequestCp, Z_flash < e.Z ? kRootLiquid : kRootVapour, T, P, phase);
        }
        C += amount * e.res[kResCpres];
        F += amount * (kind == kSpecEnthalpy ? e.res[kResHres]
                                             : e.res[kResSres] - mixing_sum(NC, phase));
    };
    if (nph == 2) {
        add(std::span<const double>(xp.data(), at0(NC)), 1.0 - b, zl);
        add(std::span<const double>(yp.data(), at0(NC)), b, zv);
    } else {
        add(zc, 1.0, zl);
    }
    F += (kind == kSpecEnthalpy ? ig.H : ig.S) - target;
    rate = kind == kSpecEnthalpy ? C : C / T;
}

bool hs_verify(const FlashContext& ctx, int kind, int NC, std::span<const double> zc, double T,
               double P, double target, std::span<double> x, std::span<double> y, double& beta,
               double& ZL, double& ZV, int& nphase, HsFlashOutcome& out) {
    // A split of a fluid without aqueous components that is an equilibrium
    // and passes the check against the phases it may lack stands as it is.
    bool stable = true;
    if (!aqueous_fluid_loaded(ctx.fluid) && nphase == 2) {
        const SplitCheck check =
            hs_check_split(ctx, kind, NC, zc, T, P, target, x, y, beta, ZL, ZV, out);
        if (check == SplitCheck::kMissed) return false;
        if (check == SplitCheck::kMet) {
            const std::span<const double> phases[] = {x.first(at0(NC)), y.first(at0(NC))};
            const AnswerCheck answer = check_answer(ctx, NC, T, P, zc, phases);
            if (!answer.unstable) {
                out.split_not_converged = false;
                out.phase_lost = false;
                return true;
            }
            stable = false;
        }
    }
    Vec zp{}, xp{}, yp{};
    std::copy_n(zc.begin(), NC, zp.begin());
    // Otherwise the full PT flash at the result's temperature, with its
    // check of the answer, decides; for a two-phase result of a fluid
    // without aqueous components it starts from a Newton correction of the
    // result's own split, unless that split has just failed the check.
    int option = 0;
    double b = 0.0;
    if (stable && !aqueous_fluid_loaded(ctx.fluid) && nphase == 2) {
        // A Newton correction of the result's own split at T.
        option = 3;
        b = beta;
        std::copy_n(x.begin(), NC, xp.begin());
        std::copy_n(y.begin(), NC, yp.begin());
    }
    double zl = 0.0, zv = 0.0;
    int nph = 0;
    double F = 0.0;
    double rate = 0.0;
    pt_residual(ctx, kind, NC, zc, T, P, target, option, zp, xp, yp, b, zl, zv, nph, F, rate, out);
    const double error_K = std::abs(F) / std::abs(rate);
    out.verify_error_K = error_K;
    if (!(error_K <= kHsVerifyTol_K)) {
        out.message = format_state(
            "the PT flash at the result's temperature %.9g K misses the specification by %.3g K "
            "(%.0f phases)",
            T, error_K, static_cast<double>(nph));
        return false;
    }
    // The result takes this flash's split, converged or not, short of a
    // third phase or not.
    out.split_not_converged = !ctx.tp.last.converged;
    out.phase_lost = ctx.tp.last.phase_lost;
    nphase = nph;
    if (nph == 2) {
        std::copy_n(xp.begin(), NC, x.begin());
        std::copy_n(yp.begin(), NC, y.begin());
        beta = b;
        ZL = zl;
        ZV = zv;
    } else {
        std::copy_n(zc.begin(), NC, x.begin());
        beta = 0.0;
        ZL = zl;
    }
    return true;
}

// Steps 5 to 7 for two phases: the inside-out refinement, then the Newton
// iteration verified against the PT flash at its temperature. A start whose
// K-values give one phase, a breakdown, or a result the PT flash does not
// reproduce is tried once more from the split of a PT flash (at the
// temperature reached, where the iteration started, or the one-phase
// temperature). Returns the status of the last attempt.
HsFlashStatus hs_two_phase(const FlashContext& ctx, int kind, int NC, std::span<const double> zc,
                           std::span<double> lnK, double& T, double P, double target,
                           std::span<double> x, std::span<double> y, double& beta, double& ZL,
                           double& ZV, int& nphase, HsFlashOutcome& out) {
    HSINIT(ctx, kind, NC, zc, lnK, T, P, target);

    HsFlashStatus status = HsFlashStatus::kConverged;
    // The split of the refined K-values; the Newton iteration starts from it
    // when it is two-phase.
    beta = 0.0;
    RACHRICE(ctx, NC, x, y, zc, lnK, beta);
    bool split_given = strictly_inside(beta);
    if (!split_given && !hs_start_from_pt(ctx, NC, zc, T, P, lnK, out) &&
        hs_start_from_pt(ctx, NC, zc, out.T_single, P, lnK, out)) {
        T = out.T_single;
    }
    const double T_start = T;
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = hs_newton(ctx, kind, NC, zc, lnK, T, P, target, x, y, beta, ZL, ZV, out,
                           split_given);
        split_given = false;
        // A converged iteration leaves a two-phase split to check (nphase
        // still holds whatever the caller passed in).
        nphase = 2;
        if (status == HsFlashStatus::kConverged &&
            hs_verify(ctx, kind, NC, zc, T, P, target, x, y, beta, ZL, ZV, nphase, out)) {
            break;
        }
        if (status == HsFlashStatus::kConverged) status = HsFlashStatus::kNotReproduced;
        // The iteration limit is the caller's to set: no second attempt.
        if (status == HsFlashStatus::kIterationLimit || attempt == 1) break;
        // From the temperature the Newton iteration reached, else from where
        // it started (a first step can overshoot into one phase), else from
        // the one-phase temperature.
        const double T_reached = std::isfinite(T) && T > 0.0 ? T : out.T_single;
        bool restarted = false;
        for (const double T_try : {T_reached, T_start, out.T_single}) {
            if (hs_start_from_pt(ctx, NC, zc, T_try, P, lnK, out)) {
                T = T_try;
                restarted = true;
                break;
            }
        }
        if (!restarted) break;
    }
    return status;
}

namespace {

// The PT flash's answer at one temperature of the search on its answers,
// kept as two sides: the phase of the smaller compressibility factor (x)
// and the other (y). A one-phase answer is the feed, in x.
struct PtAnswer {
    double T = 0.0;
    double F = 0.0;     // residual of the specification
    double rate = 0.0;  // its rate of change with T at fixed split
    int nph = 0;
    Vec x{};
    Vec y{};
    double beta = 0.0;  // share of y
    double Zx = 0.0;
    double Zy = 0.0;
    bool converged = true;
    bool phase_lost = false;
};

// The answer at t; false where its residual is no number or its rate not
// positive.
bool pt_answer(const FlashContext& ctx, int kind, int NC, std::span<const double> zc, double t,
               double P, double target, HsFlashOutcome& out, PtAnswer& a) {
    Vec zp{};
    std::copy_n(zc.begin(), NC, zp.begin());
    a.T = t;
    pt_residual(ctx, kind, NC, zc, t, P, target, 0, zp, a.x, a.y, a.beta, a.Zx, a.Zy, a.nph,
                a.F, a.rate, out);
    a.converged = ctx.tp.last.converged;
    a.phase_lost = ctx.tp.last.phase_lost;
    if (a.nph == 2 && a.Zy < a.Zx) {
        std::swap(a.x, a.y);
        std::swap(a.Zx, a.Zy);
        a.beta = 1.0 - a.beta;
    } else if (a.nph != 2) {
        std::copy_n(zc.begin(), NC, a.x.begin());
        a.beta = 0.0;
    }
    return std::isfinite(a.F) && std::isfinite(a.rate) && a.rate > 0.0;
}

// The phase of composition n at T on the root of the cubic whose
// compressibility factor lies nearer Z_near (both roots of a composition
// are at hand where a feed boils within a band the PT flash does not
// resolve, and the root of lower Gibbs energy is then the same for both
// sides).
PhaseEval phase_near(const FlashContext& ctx, double T, double P, std::span<const double> n,
                     double Z_near) {
    PhaseEval liquid, vapour;
    liquid.eval(ctx.eos, kRequestCp, kRootLiquid, T, P, n);
    vapour.eval(ctx.eos, kRequestCp, kRootVapour, T, P, n);
    const double dl = std::abs(std::log(liquid.Z / Z_near));
    const double dv = std::abs(std::log(vapour.Z / Z_near));
    return dl <= dv ? liquid : vapour;
}

// Where the search's bracket closes on the temperature (kHsPtSearchJump_K)
// short of the specification: the enthalpy (entropy) of the answers climbs
// so steeply there that no temperature resolves it, as where a component
// with no more than traces beside it boils (a band of some 1e-8 K, or none
// the PT flash resolves, the answers then the feed as liquid below and as
// vapour above). Where the two ends' answers have the same sides (the
// compositions of the sides both hold within kHsBlendGap; a one-phase end
// on the side of the other end's nearer phase, or, both one phase, on the
// roots of smaller and larger compressibility factor), the answer is their
// blend: the amounts of each side mixed by the weight that meets the
// specification linearly, at the temperature blended alike. Material
// balances by construction; the blend's own properties must meet the
// specification. False for answers that differ in kind across the jump (a
// third phase forms there).
bool blend_ends(const FlashContext& ctx, int kind, int NC, std::span<const double> zc,
                const PtAnswer& a, const PtAnswer& c, double P, double target, PtAnswer& blend) {
    // Amounts of each side at each end, and their compressibility factors.
    struct Sides {
        double L = 0.0, V = 0.0;
        const Vec* x = nullptr;
        const Vec* y = nullptr;
        double Zx = 0.0, Zy = 0.0;
    };
    auto two = [](const PtAnswer& e) {
        return Sides{1.0 - e.beta, e.beta, &e.x, &e.y, e.Zx, e.Zy};
    };
    auto gap = [&](const Vec& u, const Vec& v) {
        double g = 0.0;
        for (int i = 0; i < NC; ++i) g = std::max(g, std::abs(u[at0(i)] - v[at0(i)]));
        return g;
    };
    auto distance = [](double Za, double Zb) { return std::abs(std::log(Za / Zb)); };
    Sides sa, sc;
    if (a.nph == 2 && c.nph == 2) {
        sa = two(a);
        sc = two(c);
        if (gap(a.x, c.x) > kHsBlendGap || gap(a.y, c.y) > kHsBlendGap) return false;
    } else if (a.nph == 2 || c.nph == 2) {
        const PtAnswer& both = a.nph == 2 ? a : c;
        const PtAnswer& one = a.nph == 2 ? c : a;
        Sides s2 = two(both);
        Sides s1;
        if (distance(one.Zx, both.Zx) <= distance(one.Zx, both.Zy)) {
            s1 = Sides{1.0, 0.0, &one.x, &both.y, one.Zx, both.Zy};
            if (gap(one.x, both.x) > kHsBlendGap) return false;
        } else {
            s1 = Sides{0.0, 1.0, &both.x, &one.x, both.Zx, one.Zx};
            if (gap(one.x, both.y) > kHsBlendGap) return false;
        }
        sa = a.nph == 2 ? s2 : s1;
        sc = a.nph == 2 ? s1 : s2;
    } else {
        // The feed as one phase at both ends: on different roots.
        if (!(distance(a.Zx, c.Zx) > kHsBlendRootGap)) return false;
        const PtAnswer& liquid = a.Zx < c.Zx ? a : c;
        const PtAnswer& vapour = a.Zx < c.Zx ? c : a;
        const Sides as_liquid{1.0, 0.0, &liquid.x, &vapour.x, liquid.Zx, vapour.Zx};
        const Sides as_vapour{0.0, 1.0, &liquid.x, &vapour.x, liquid.Zx, vapour.Zx};
        sa = &a == &liquid ? as_liquid : as_vapour;
        sc = &a == &liquid ? as_vapour : as_liquid;
    }
    if (!(a.F * c.F < 0.0)) return false;
    // The blend of weight w (that of a) and whether it could be evaluated.
    auto mix = [&](double w) {
        blend = PtAnswer{};
        blend.T = w * a.T + (1.0 - w) * c.T;
        blend.nph = 2;
        Vec l{}, v{};
        double L = 0.0, V = 0.0;
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            l[k] = w * sa.L * (*sa.x)[k] + (1.0 - w) * sc.L * (*sc.x)[k];
            v[k] = w * sa.V * (*sa.y)[k] + (1.0 - w) * sc.V * (*sc.y)[k];
            L += l[k];
            V += v[k];
        }
        if (!(L > 0.0 && V > 0.0)) return false;
        for (int i = 0; i < NC; ++i) {
            blend.x[at0(i)] = l[at0(i)] / L;
            blend.y[at0(i)] = v[at0(i)] / V;
        }
        blend.beta = V / (L + V);
        // Each side on the root of its ends' phases.
        const double Zx_near = sa.L >= sc.L ? sa.Zx : sc.Zx;
        const double Zy_near = sa.V >= sc.V ? sa.Zy : sc.Zy;
        const std::span<const double> xb(blend.x.data(), at0(NC));
        const std::span<const double> yb(blend.y.data(), at0(NC));
        const PhaseEval px = phase_near(ctx, blend.T, P, xb, Zx_near);
        const PhaseEval py = phase_near(ctx, blend.T, P, yb, Zy_near);
        ig_cp_mix(ctx.eos, NC, zc);
        const IdealGas ig = ideal_gas(ctx.eos, blend.T);
        const double Lb = 1.0 - blend.beta;
        const double Vb = blend.beta;
        double C = ig.Cp + Lb * px.res[kResCpres] + Vb * py.res[kResCpres];
        if (kind == kSpecEnthalpy) {
            blend.F = Lb * px.res[kResHres] + Vb * py.res[kResHres] + ig.H - target;
            blend.rate = C;
        } else {
            blend.F = Lb * (px.res[kResSres] - mixing_sum(NC, xb)) +
                      Vb * (py.res[kResSres] - mixing_sum(NC, yb)) + ig.S - target;
            blend.rate = C / blend.T;
        }
        blend.Zx = px.Z;
        blend.Zy = py.Z;
        blend.converged = a.converged && c.converged;
        blend.phase_lost = a.phase_lost || c.phase_lost;
        return true;
    };
    // The weight that meets the specification: linear in the ends'
    // residuals first; where the blend's own residual bends away from them
    // (the mixing entropy of a trace), regula falsi on the blend's own
    // residual within the weights of the two ends.
    auto met = [&] { return std::abs(blend.F) / blend.rate <= 0.5 * kHsVerifyTol_K; };
    double w_a = 1.0, F_a = a.F, w_c = 0.0, F_c = c.F;
    int side = 0;
    for (int it = 0; it < kHsBlendIterations; ++it) {
        const double w = (w_c * F_a - w_a * F_c) / (F_a - F_c);
        if (!mix(w)) return false;
        if (met()) return true;
        if (blend.F * F_a > 0.0) {
            w_a = w;
            F_a = blend.F;
            if (side == 1) F_c *= 0.5;
            side = 1;
        } else {
            w_c = w;
            F_c = blend.F;
            if (side == -1) F_a *= 0.5;
            side = -1;
        }
    }
    return false;
}

} // namespace

bool hs_pt_search(const FlashContext& ctx, int kind, int NC, std::span<const double> zc,
                  double& T, double P, double target, std::span<double> x, std::span<double> y,
                  double& beta, double& ZL, double& ZV, int& nphase, bool lacking_only,
                  HsFlashOutcome& out) {
    auto answer = [&](double t, PtAnswer& e) {
        return pt_answer(ctx, kind, NC, zc, t, P, target, out, e);
    };
    auto meets = [](const PtAnswer& e) {
        return std::abs(e.F) / e.rate <= 0.5 * kHsVerifyTol_K;
    };
    // The result is the answer e, with its flags; with lacking_only only
    // where it lacks a third phase or is a blend (neither is a split the
    // Newton iteration on two phases could reach).
    auto take = [&](const PtAnswer& e, bool blended = false) {
        if (lacking_only && !e.phase_lost && !blended) return false;
        T = e.T;
        out.verify_error_K = std::abs(e.F) / e.rate;
        out.split_not_converged = !e.converged;
        out.phase_lost = e.phase_lost;
        nphase = e.nph;
        std::copy_n(e.x.begin(), NC, x.begin());
        beta = e.beta;
        ZL = e.Zx;
        if (e.nph == 2) {
            std::copy_n(e.y.begin(), NC, y.begin());
            ZV = e.Zy;
        }
        return true;
    };
    double t0 = std::isfinite(out.T_single) && out.T_single > 0.0 ? out.T_single : T;
    if (!(t0 > 0.0) || !std::isfinite(t0)) return false;
    t0 = std::clamp(t0, kHsPtSearchMin_K, kHsPtSearchMax_K);
    PtAnswer a, c, t;
    if (!answer(t0, a)) return false;
    // The start itself may be the answer (where the stability test before
    // the iteration saw a split the PT flash does not confirm).
    if (meets(a)) return take(a);
    // Steps against the residual's sign, each twice the last, until the
    // sign changes.
    double step =
        std::clamp(std::abs(a.F / a.rate), kHsPtSearchFirstStep_K, kHsPtSearchMaxFirstStep_K);
    c = a;
    int evaluations = 1;
    while (a.F * c.F > 0.0) {
        if (++evaluations > kHsPtSearchEvaluations) return false;
        a = c;
        const double next =
            std::clamp(a.T - std::copysign(step, a.F), kHsPtSearchMin_K, kHsPtSearchMax_K);
        if (next == a.T || !answer(next, c)) return false;
        if (meets(c)) return take(c);
        step *= 2.0;
    }
    // Regula falsi with the Illinois weight (fa, the kept end's residual
    // scaled), until a temperature meets the specification as closely as
    // the check asks.
    double fa = a.F;
    int side = 0;
    for (;;) {
        if (++evaluations > kHsPtSearchEvaluations) return false;
        double tt = (a.T * c.F - c.T * fa) / (c.F - fa);
        if (!(tt > std::min(a.T, c.T) && tt < std::max(a.T, c.T))) tt = 0.5 * (a.T + c.T);
        if (!answer(tt, t)) return false;
        if (meets(t)) return take(t);
        if (t.F * c.F < 0.0) {
            a = c;
            fa = a.F;
            side = 0;
        } else {
            if (side == 1) fa *= 0.5;
            side = 1;
        }
        c = t;
        if (std::abs(c.T - a.T) < kHsPtSearchJump_K) {
            PtAnswer blend;
            if (blend_ends(ctx, kind, NC, zc, a, c, P, target, blend) && take(blend, true)) {
                out.blended = true;
                return true;
            }
            // The answers jump (their split changes kind) inside a bracket
            // far narrower than the check's tolerance: no temperature
            // meets the specification.
            out.message = format_state(
                "the PT flash's two-phase answers jump across the specification at %.9g K (by "
                "%.3g K), short of a third phase that forms there (%.0f phases)",
                c.T, std::abs(c.F - a.F) / c.rate, 3.0);
            return false;
        }
    }
}

} // namespace hsstage

// ---------------------------------------------------------------------------
// Entry

void HSFLASH2(int MODE, int NC, std::span<double> z, std::span<double> x, std::span<double> y,
              double& T, double P, double spec, double P_unused, double& ZL, double& ZV,
              double& beta, int& nphase, int& IER) {
    HSFLASH2(flash_context(), MODE, NC, z, x, y, T, P, spec, P_unused, ZL, ZV, beta, nphase, IER);
}

void HSFLASH2(const FlashContext& ctx, int MODE, int NC, std::span<double> z,
              std::span<double> x, std::span<double> y, double& T, double P, double spec,
              double /*P_unused*/, double& ZL, double& ZV, double& beta, int& nphase, int& IER) {
    using namespace hsstage;
    if (MODE != 2 && MODE != 3) {
        throw orv::FatalError("HSFLASH2: flash mode " + std::to_string(MODE) +
                                  " (2 PH or 3 PS expected)",
                              -1);
    }
    const int eos_nc = ctx.eos.NC;
    if (NC < 1 || NC > kEosMaxComponents || NC != eos_nc) {
        throw orv::FatalError("HSFLASH2: " + std::to_string(NC) +
                                  " components given, equation of state set up for " +
                                  std::to_string(eos_nc),
                              -1);
    }
    need(z.size(), NC, "HSFLASH2", "z");
    need(x.size(), NC, "HSFLASH2", "x");
    need(y.size(), NC, "HSFLASH2", "y");
    if (!(P > 0.0) || !std::isfinite(P) || !std::isfinite(spec)) {
        throw orv::FatalError("HSFLASH2: pressure " + std::to_string(P) +
                                  " atm must be positive and the specification " +
                                  std::to_string(spec) + " finite",
                              -1);
    }
    if (!usable(NC, z)) {
        throw orv::FatalError("HSFLASH2: feed composition must be finite and non-negative with a "
                              "positive sum",
                              -1);
    }

    auto& hs = ctx.hs;
    hs.last = HsFlashOutcome{};
    auto& out = hs.last;
    auto& work = hs.work;
    IER = 0;
    NORMVEC(1, z.first(at0(NC)));
    const std::span<const double> zc = z.first(at0(NC));
    const int kind = MODE - 1;

    // Working target: the package's enthalpy carries -P sum z_i c_i.
    const double target0 = kind == kSpecEnthalpy ? spec + P * shift_sum(ctx.eos, NC, zc) : spec;
    double target = target0;

    auto one_phase = [&](double Zfeed) {
        nphase = 1;
        beta = 0.0;
        for (int i = 0; i < NC; ++i) x[at0(i)] = zc[at0(i)];
        ZL = Zfeed;
    };
    auto fail = [&](HsFlashStatus status) {
        out.status = status;
        IER = 1;
    };

    // The temperature searched on the PT flash's answers alone, from the
    // one-phase temperature (or the end of its range it reached); on
    // success the result is the PT flash's answer there.
    auto search_on_answers = [&](bool lacking_only) {
        double T_found = T;
        HsFlashOutcome tried = out;
        if (hs_pt_search(ctx, kind, NC, zc, T_found, P, target, x, y, beta, ZL, ZV, nphase,
                         lacking_only, tried)) {
            out = tried;
            T = T_found;
            out.pt_search = true;
            out.message.clear();
            return true;
        }
        out.pt_flashes = tried.pt_flashes;
        if (!tried.message.empty() && tried.message != out.message) out.message = tried.message;
        return false;
    };

    int indicator = 0;
    const bool found = TSINGLE(ctx, kind, NC, indicator, T, P, zc, target);
    out.tsingle_indicator = indicator;
    out.T_single = T;
    std::span<double> lnK(work.lnK.data(), at0(NC + 1));
    HsFlashStatus status = HsFlashStatus::kConverged;
    if (!found) {
        // No temperature at which the feed as one phase meets the
        // specification. Two phases may still meet it below every one-phase
        // value: a hydrocarbon liquid and free water hold far less enthalpy
        // than the same feed as one phase, whose mixing of water and
        // hydrocarbons the equation of state charges heavily.
        const std::string reason = out.message;
        if (search_on_answers(false)) {
            out.path = nphase == 2 ? HsFlashPath::kNewton : HsFlashPath::kOnePhase;
        } else {
            const double T_end = out.T_single;
            PhaseEval feed;
            feed.eval(ctx.eos, kRequestLnphi, kRootGibbs, T_end, P, zc);
            T = T_end;
            one_phase(feed.Z);
            out.path = HsFlashPath::kOnePhase;
            out.message = reason;
            fail(HsFlashStatus::kNoTemperature);
            return;
        }
    } else if (indicator == 2) {
        // The specification falls on the switch between the two roots.
        PhaseEval small, large;
        small.eval(ctx.eos, kRequestCaloric, kRootLiquid, T, P, zc);
        large.eval(ctx.eos, kRequestCaloric, kRootVapour, T, P, zc);
        for (int i = 0; i < NC; ++i) lnK[at0(i)] = small.lnphi[at0(i)] - large.lnphi[at0(i)];
        if (present_components(NC, zc) == 1) {
            // One component (the others absent): at its saturation
            // temperature the specification sets the vapour share.
            const IdealGas ig = ideal_gas(ctx.eos, T);
            const double VL = kind == kSpecEnthalpy ? ig.H + small.res[kResHres]
                                                    : ig.S - std::log(P) + small.res[kResSres];
            const double VV = kind == kSpecEnthalpy ? ig.H + large.res[kResHres]
                                                    : ig.S - std::log(P) + large.res[kResSres];
            for (int i = 0; i < NC; ++i) {
                x[at0(i)] = zc[at0(i)];
                y[at0(i)] = zc[at0(i)];
            }
            beta = (target0 - VL) / std::max(VV - VL, 1e-30);
            ZL = small.Z;
            ZV = large.Z;
            nphase = 2;
            out.path = HsFlashPath::kLeverRule;
            out.status = HsFlashStatus::kConverged;
            return;
        }
        out.path = HsFlashPath::kNewton;
        status = hs_two_phase(ctx, kind, NC, zc, lnK, T, P, target, x, y, beta, ZL, ZV, nphase,
                              out);
    } else {
        double ZF = 0.0;
        int nph = 1;
        HSSTAB(ctx, NC, P, T, zc, lnK, ZF, nph);
        bool two_phase = nph == 2;
        if (!two_phase) {
            // The PT flash at the one-phase temperature has the last word: a
            // split it finds (an instability the quasi-Newton test missed)
            // starts the two-phase branch.
            one_phase(ZF);
            int n1 = 1;
            if (hs_verify(ctx, kind, NC, zc, T, P, target, x, y, beta, ZL, ZV, n1, out) &&
                n1 == 1) {
                out.path = HsFlashPath::kOnePhase;
                out.status = HsFlashStatus::kConverged;
                return;
            }
            two_phase = hs_start_from_pt(ctx, NC, zc, T, P, lnK, out);
            if (!two_phase) {
                one_phase(ZF);
                out.path = HsFlashPath::kOnePhase;
                status = HsFlashStatus::kNotReproduced;
            }
        }
        if (two_phase) {
            out.path = HsFlashPath::kNewton;
            status = hs_two_phase(ctx, kind, NC, zc, lnK, T, P, target, x, y, beta, ZL, ZV,
                                  nphase, out);
        }
    }
    // Where the fluid forms a third phase, the two phases the Newton
    // iteration follows need not be those of the PT flash's best two-phase
    // answers, and it can wander off; where a phase is a trace of the feed
    // (gas in water), the Rachford-Rice split of its iterate can stall
    // beside its bound; and where the feed lies on the edge of its
    // two-phase region, the stability test at the one-phase temperature can
    // see a split the PT flash there does not. The temperature is then
    // searched on the PT flash's answers alone, and the result is the PT
    // flash's answer there (marked as lacking its third phase where it
    // does). The iteration limit is the caller's: after it, the search
    // stands only where the answer it finds lacks a third phase, which the
    // iteration, following two phases, could not reach.
    if (status != HsFlashStatus::kConverged) {
        if (!search_on_answers(status == HsFlashStatus::kIterationLimit)) {
            if (out.path == HsFlashPath::kNewton) nphase = 2;
            fail(status);
            if (status == HsFlashStatus::kIterationLimit) {
                ERRWARN(ctx.print_channel, 2, kHsMaxitMessage);
            }
            return;
        }
        out.path = nphase == 2 ? HsFlashPath::kNewton : HsFlashPath::kOnePhase;
    }
    out.status = HsFlashStatus::kConverged;
    if (nphase == 2 && ZV <= ZL) {
        // Phase 1 is always the phase with the smaller compressibility factor.
        for (int i = 0; i < NC; ++i) {
            std::swap(x[at0(i)], y[at0(i)]);
            lnK[at0(i)] = -lnK[at0(i)];
        }
        beta = 1.0 - beta;
        std::swap(ZL, ZV);
    }
}

} // namespace orv::pvt
