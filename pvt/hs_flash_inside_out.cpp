// The inside-out refinement of the PH and PS flash's K-values and
// temperature (HSINIT) before its Newton iteration.
#include "pvt/hs_flash.hpp"

#include "pvt/hs_flash_shared.hpp"
#include "pvt/numerics.hpp"
#include "pvt/tp_flash.hpp"

#include <algorithm>
#include <cmath>

namespace orv::pvt {

using namespace hsshared;

namespace {

// Bounds of the vapour fraction inside the inside-out refinement, which
// divides by beta and 1 - beta.
constexpr double kBetaMin = 1e-10;
constexpr double kBetaMax = 0.9999999999;

// Clamps the vapour fraction of a split into the open interval the
// inside-out refinement works in.
double clamp_beta(double beta) { return std::min(std::max(beta, kBetaMin), kBetaMax); }

} // namespace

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

} // namespace orv::pvt
