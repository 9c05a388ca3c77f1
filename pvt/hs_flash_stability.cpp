// The stability test of the PH and PS flash at the one-phase temperature
// (HSSTAB) with its building blocks: the K-value estimate (KINIT), the
// quasi-Newton increment (QNUPDATE) and the extrapolation over iterates
// (SSACCEL) that the inside-out refinement shares.
#include "pvt/hs_flash.hpp"

#include "pvt/hs_flash_shared.hpp"
#include "pvt/numerics.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace orv::pvt {

using namespace hsshared;

namespace {

// ln z_i taken for a component that is absent from the feed.
constexpr double kLnAbsent = -30.0;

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

} // namespace orv::pvt
