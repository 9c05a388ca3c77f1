#include "pvt/saturation.hpp"

#include "pvt/envelope.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/mp_stability.hpp"
#include "pvt/numerics.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"

#include <algorithm>
#include <cmath>

namespace orv::pvt {

namespace {

constexpr int kLd = kSatLeadingDim;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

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

// Wilson's bubble (sign 1) or dew (sign -1) temperature at ln P: Newton on
// T for ln sum z_i K_i^sign = 0, from 300 K.
double wilson_temperature(int NC, std::span<const double> Z, const Wilson& wilson, double lnP,
                          double sign) {
    double t = 300.0;
    for (int it = 0; it < kSatInitMaxIter; ++it) {
        double s = 0.0, ds = 0.0;
        for (int i = 0; i < NC; ++i) {
            const double lnk = wilson.lnK_1atm(i, t) - lnP;
            const double term = Z[at(i)] * EXPCLAMP(sign * lnk);
            s += term;
            ds += term * sign * wilson.a[at(i)] * wilson.Tc[at(i)] / (t * t);
        }
        const double dT = CLIPB(-std::log(s) * s / ds, 50.0);
        if (!std::isfinite(dT)) break;
        t += dT;
        if (t <= 0.0) t = 1.0;
        if (std::abs(dT) <= 1e-4) break;
    }
    return t;
}

// x_i = z_i/(1 + v(K_i - 1)), y_i = K_i x_i.
void phases_at(int NC, std::span<const double> Z, std::span<const double> K, double v,
               std::span<double> X, std::span<double> Y) {
    for (int i = 0; i < NC; ++i) {
        const auto u = at(i);
        X[u] = Z[u] / (1.0 + v * (K[u] - 1.0));
        Y[u] = K[u] * X[u];
    }
}

// ln(sum y / sum x) for K_i = exp(lnK_i') / P and its derivative with
// respect to the logarithm of the saturation variable, given the
// derivative of every ln K_i with respect to that variable (the same
// factor dlnK times c_i).
struct SplitFunction {
    double f = 0.0;
    double df = 0.0;  // per unit change of the variable the c_i belong to
};
template <typename LnK, typename Slope>
SplitFunction split_function(int NC, std::span<const double> Z, double v, LnK lnK, Slope slope) {
    double sx = 0.0, sy = 0.0, dsx = 0.0, dsy = 0.0;
    for (int i = 0; i < NC; ++i) {
        const double K = EXPCLAMP(lnK(i));
        const double z = Z[at(i)];
        const double d = 1.0 + v * (K - 1.0);
        const double x = z / d;
        const double dK = K * slope(i);
        const double dx = -z * v * dK / (d * d);
        sx += x;
        sy += K * x;
        dsx += dx;
        dsy += dK * x + K * dx;
    }
    return {std::log(sy / sx), dsy / sy - dsx / sx};
}

// The residuals g_i = ln K_i + ln phi_i(Y) - ln phi_i(X) of the two phases
// with the derivatives the request code asks for. Returns Z_L and Z_V.
struct PhasePair {
    double ZL = 0.0;
    double ZV = 0.0;
};
PhasePair evaluate_pair(int code, int NC, double T, double P, std::span<const double> X,
                        std::span<const double> Y, SaturationState& w) {
    const auto n = at(NC);
    EosResultVector res{};
    PhasePair z;
    int indicator = 0;
    double p = P;
    const bool dn = code == 11;
    EOSFUG(code, kRootLiquid, indicator, T, p, z.ZL, X.first(n), w.lnphi_x, w.dlnphi_x_dT,
           w.dlnphi_x_dP, dn ? std::span<double>(w.dlnphi_x_dn) : std::span<double>(), res);
    p = P;
    EOSFUG(code, kRootVapour, indicator, T, p, z.ZV, Y.first(n), w.lnphi_y, w.dlnphi_y_dT,
           w.dlnphi_y_dP, dn ? std::span<double>(w.dlnphi_y_dn) : std::span<double>(), res);
    return z;
}

// The phases have become one: the compressibility factors and every ln K
// are within 0.01 of each other.
bool trivial(int NC, const PhasePair& z, std::span<const double> lnK) {
    double worst = std::abs(z.ZL - z.ZV);
    for (int i = 0; i < NC; ++i) worst = std::max(worst, std::abs(lnK[at(i)]));
    return worst < 0.01;
}

double sum_of(int NC, std::span<const double> v) {
    double s = 0.0;
    for (int i = 0; i < NC; ++i) s += v[at(i)];
    return s;
}

// True when every amount is finite and not negative, and their sum is
// positive and finite.
bool usable_amounts(int NC, std::span<const double> v) {
    double sum = 0.0;
    for (int i = 0; i < NC; ++i) {
        if (!std::isfinite(v[at(i)]) || v[at(i)] < 0.0) return false;
        sum += v[at(i)];
    }
    return sum > 0.0 && std::isfinite(sum);
}

// The linearised saturation equations at X, Y (ln phi and all derivatives
// of both phases evaluated, request code 11) in w.jacobian and w.rhs:
// ln K_i + ln phi_i(Y) - ln phi_i(X) = 0, the given T or P and the vapour
// fraction v held, sum (y_i - x_i) = 0; unknowns ln K, T, P, v.
void newton_system(int NC, std::span<const double> X, std::span<const double> Y,
                   std::span<const double> Z, double v, int kind, SaturationState& w) {
    const int iT = NC, iP = NC + 1, iv = NC + 2;
    auto& J = w.jacobian;
    // Only the leading NC + 3 rows and columns are factorised.
    for (int c = 0; c < NC + 3; ++c) std::fill_n(J.begin() + c * kLd, NC + 3, 0.0);
    auto a = [&](int r, int c) -> double& { return J[at(r) + at(c) * kLd]; };
    const double sx = sum_of(NC, X);
    const double sy = sum_of(NC, Y);
    // Derivatives of x_k and y_k by ln K_k and by v.
    std::array<double, kEosMaxComponents> dx_dlnK{}, dy_dlnK{}, dx_dv{}, dy_dv{};
    for (int k = 0; k < NC; ++k) {
        const auto u = at(k);
        const double K = EXPCLAMP(w.lnK[u]);
        const double d = 1.0 + v * (K - 1.0);
        dx_dlnK[u] = -Z[u] * v * K / (d * d);
        dy_dlnK[u] = Z[u] * K * (1.0 - v) / (d * d);
        dx_dv[u] = -Z[u] * (K - 1.0) / (d * d);
        dy_dv[u] = K * dx_dv[u];
    }
    double R = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto u = at(i);
        w.rhs[u] = w.lnK[u] + w.lnphi_y[u] - w.lnphi_x[u];
        double dv_sum = 0.0;
        for (int k = 0; k < NC; ++k) {
            const double ny = w.dlnphi_y_dn[eos_mat(i + 1, k + 1)] / sy;
            const double nx = w.dlnphi_x_dn[eos_mat(i + 1, k + 1)] / sx;
            a(i, k) = ny * dy_dlnK[at(k)] - nx * dx_dlnK[at(k)];
            dv_sum += ny * dy_dv[at(k)] - nx * dx_dv[at(k)];
        }
        a(i, i) += 1.0;
        a(i, iT) = w.dlnphi_y_dT[u] - w.dlnphi_x_dT[u];
        a(i, iP) = w.dlnphi_y_dP[u] - w.dlnphi_x_dP[u];
        a(i, iv) = dv_sum;
        R += Y[u] - X[u];
        a(NC + 2, i) = dy_dlnK[u] - dx_dlnK[u];
        a(NC + 2, iv) += dy_dv[u] - dx_dv[u];
    }
    // The given T or P and the vapour fraction stay as they are.
    a(NC, kind == kSatTemperatureGiven ? iT : iP) = 1.0;
    w.rhs[at(NC)] = 0.0;
    a(NC + 1, iv) = 1.0;
    w.rhs[at(NC + 1)] = 0.0;
    w.rhs[at(NC + 2)] = R;
}

// The Newton step of the system newton_system left: ln K, T (within
// 30 K), P (within P/2) and v (within [0, 1]) corrected, X and Y from them.
struct NewtonStep {
    bool finite = true;
    double dlnK = 0.0;  // max |d ln K_i|
    double dT = 0.0, dP = 0.0;  // the corrections before their limits
    double measure() const { return dlnK + std::abs(dT) + std::abs(dP); }
};
NewtonStep newton_step(int NC, std::span<double> X, std::span<double> Y,
                       std::span<const double> Z, double& T, double& P, double& v,
                       SaturationState& w) {
    const int n = NC + 3;
    const int iT = NC, iP = NC + 1, iv = NC + 2;
    LUDCMP(kLd, n, w.pivots, w.jacobian);
    LUSOLVE(kLd, n, w.pivots, w.jacobian, w.rhs);
    double dmax = 0.0;
    for (int i = 0; i < NC; ++i) dmax = std::max(dmax, std::abs(w.rhs[at(i)]));
    const double dT = w.rhs[at(iT)];
    const double dP = w.rhs[at(iP)];
    if (!std::isfinite(dmax) || !std::isfinite(dT) || !std::isfinite(dP)) return {false};
    for (int i = 0; i < NC; ++i) w.lnK[at(i)] -= w.rhs[at(i)];
    v = std::min(std::max(v - w.rhs[at(iv)], 0.0), 1.0);
    T -= CLIPB(dT, 30.0);
    P -= CLIPB(dP, 0.5 * P);
    for (int i = 0; i < NC; ++i) w.K[at(i)] = EXPCLAMP(w.lnK[at(i)]);
    phases_at(NC, Z, w.K, v, X, Y);
    return {true, dmax, dT, dP};
}

} // namespace

double CLIPB(double x, double b) { return std::min(std::max(x, -b), b); }

void SATINIT(int NC, std::span<const double> Z, std::span<double> X, std::span<double> Y,
             std::span<double> lnK, double& P, double& T, double v, double& out1, double& out2,
             int mode) {
    const Wilson wilson(state().fluid, NC);
    switch (mode) {
    case 1: {  // bubble and dew pressures at T
        double bubble = 0.0, inverse_dew = 0.0;
        for (int i = 0; i < NC; ++i) {
            lnK[at(i)] = wilson.lnK_1atm(i, T);
            const double K = EXPCLAMP(lnK[at(i)]);
            bubble += Z[at(i)] * K;
            inverse_dew += Z[at(i)] / K;
        }
        out1 = bubble;
        out2 = 1.0 / inverse_dew;
        for (int i = 0; i < NC; ++i) {
            const double K = EXPCLAMP(lnK[at(i)]);
            Y[at(i)] = Z[at(i)] * K / out1;
            X[at(i)] = Z[at(i)] / K * out2;
        }
        break;
    }
    case 3: {  // bubble and dew temperatures at P
        const double lnP = std::log(P);
        out1 = wilson_temperature(NC, Z, wilson, lnP, 1.0);
        out2 = wilson_temperature(NC, Z, wilson, lnP, -1.0);
        for (int i = 0; i < NC; ++i) {
            Y[at(i)] = Z[at(i)] * EXPCLAMP(wilson.lnK_1atm(i, out1) - lnP);
            X[at(i)] = Z[at(i)] / EXPCLAMP(wilson.lnK_1atm(i, out2) - lnP);
        }
        break;
    }
    case 4: {  // P at T and v: Newton on ln P
        for (int i = 0; i < NC; ++i) lnK[at(i)] = wilson.lnK_1atm(i, T);
        for (int it = 0; it < kSatInitMaxIter; ++it) {
            const double lnP = std::log(P);
            const SplitFunction s = split_function(
                NC, Z, v, [&](int i) { return lnK[at(i)] - lnP; }, [](int) { return -1.0; });
            const double d = CLIPB(-s.f / s.df, 1.0);
            if (!std::isfinite(d)) break;
            P *= std::exp(d);
            if (std::abs(d) <= 1e-5) break;
        }
        const double lnP = std::log(P);
        for (int i = 0; i < NC; ++i) {
            lnK[at(i)] -= lnP;
            state().saturation.K[at(i)] = EXPCLAMP(lnK[at(i)]);
        }
        phases_at(NC, Z, state().saturation.K, v, X, Y);
        break;
    }
    case 5: {  // T at P and v: Newton on 1/T
        const double lnP = std::log(P);
        for (int it = 0; it < kSatInitMaxIter; ++it) {
            const double t = T;
            const SplitFunction s = split_function(
                NC, Z, v, [&](int i) { return wilson.lnK_1atm(i, t) - lnP; },
                [&](int i) { return -wilson.a[at(i)] * wilson.Tc[at(i)]; });
            // The correction of 1/T as a share of 1/T.
            const double rel = CLIPB(-s.f / s.df * T, 0.25);
            if (!std::isfinite(rel)) break;
            T = T / (1.0 + rel);
            if (std::abs(T - t) <= 1e-3) break;
        }
        for (int i = 0; i < NC; ++i) {
            lnK[at(i)] = wilson.lnK_1atm(i, T) - lnP;
            state().saturation.K[at(i)] = EXPCLAMP(lnK[at(i)]);
        }
        phases_at(NC, Z, state().saturation.K, v, X, Y);
        break;
    }
    default:
        break;
    }
}

void SATSUBST(int NC, int maxit, std::span<double> X, std::span<double> Y,
              std::span<const double> Z, double& T, double& P, double v, int kind, int& status,
              double& measure) {
    SaturationState& w = state().saturation;
    std::span<double> lnK(w.lnK);
    status = kSatNotConverged;
    measure = 0.0;
    double lambda_prev = 0.0;
    int large_sign = 0;  // sign of the first large move from the third iteration on
    for (int it = 1; it <= maxit; ++it) {
        const PhasePair z = evaluate_pair(2, NC, T, P, X, Y, w);
        if (it == 1) {
            for (int i = 0; i < NC; ++i) lnK[at(i)] = std::log(Y[at(i)] / X[at(i)]);
        }
        if (trivial(NC, z, lnK)) {
            status = kSatTrivial;
            return;
        }
        const auto& dX = kind == kSatTemperatureGiven ? w.dlnphi_x_dP : w.dlnphi_x_dT;
        const auto& dY = kind == kSatTemperatureGiven ? w.dlnphi_y_dP : w.dlnphi_y_dT;
        double R = 0.0, wg = 0.0, wh = 0.0, gmax = 0.0;
        std::array<double, kEosMaxComponents> g{}, h{};
        for (int i = 0; i < NC; ++i) {
            const auto u = at(i);
            g[u] = lnK[u] + w.lnphi_y[u] - w.lnphi_x[u];
            h[u] = dY[u] - dX[u];
            const double K = EXPCLAMP(lnK[u]);
            const double d = 1.0 + v * (K - 1.0);
            const double wi = K * Z[u] / (d * d);
            R += Y[u] - X[u];
            wg += wi * g[u];
            wh += wi * h[u];
            gmax = std::max(gmax, std::abs(g[u]));
        }
        double dS = (R - wg) / wh;
        // No finite step (a zero or broken sum w_i h_i): the direct solver
        // cannot go on.
        if (!std::isfinite(dS) || wh == 0.0 || !std::isfinite(wh)) {
            status = kSatTrivial;
            return;
        }
        bool large = false;
        if (kind == kSatPressureGiven) {
            dS = CLIPB(dS, 30.0);
            large = std::abs(dS) > 29.0;
        } else {
            dS = std::min(std::max(dS, -0.5 * P), P);
            large = std::abs(dS) > 0.4000000059604645 * P;
        }
        if (large && it >= 3) {
            const int sign = dS > 0.0 ? 1 : -1;
            if (large_sign == 0) {
                large_sign = sign;
            } else if (sign != large_sign) {
                status = kSatTrivial;
                return;
            }
        }
        double& S = kind == kSatPressureGiven ? T : P;
        S += dS;

        // The correction and its ratio to the previous one.
        double dd = dS * dS, dd_prev = dS * w.d_prev[at(NC)];
        for (int i = 0; i < NC; ++i) {
            const auto u = at(i);
            const double d = -g[u] - h[u] * dS;
            lnK[u] += d;
            dd += d * d;
            dd_prev += d * w.d_prev[u];
        }
        if (it >= 2) {
            const double lambda = dd / dd_prev;
            if (it >= 3 && !large && std::abs(lambda / lambda_prev - 1.0) < 0.05 &&
                std::isfinite(lambda) && lambda != 1.0) {
                const double a = lambda / (1.0 - lambda);
                for (int i = 0; i < NC; ++i) {
                    lnK[at(i)] += a * (-g[at(i)] - h[at(i)] * dS);
                }
                S += a * dS;
            }
            lambda_prev = lambda;
        }
        for (int i = 0; i < NC; ++i) w.d_prev[at(i)] = -g[at(i)] - h[at(i)] * dS;
        w.d_prev[at(NC)] = dS;

        for (int i = 0; i < NC; ++i) w.K[at(i)] = EXPCLAMP(lnK[at(i)]);
        phases_at(NC, Z, w.K, v, X, Y);
        measure = gmax + std::abs(dS);
        if (!(S > 0.0) || !std::isfinite(S)) {
            status = kSatTrivial;
            return;
        }
        if (measure < 1e-5) {
            status = kSatConverged;
            return;
        }
    }
}

void SATNEWT(int NC, int maxit, std::span<double> X, std::span<double> Y,
             std::span<const double> Z, double& T, double& P, double& v, int kind, int& status,
             double& measure) {
    SaturationState& w = state().saturation;
    std::span<double> lnK(w.lnK);
    status = kSatNotConverged;
    measure = 0.0;
    for (int i = 0; i < NC; ++i) lnK[at(i)] = std::log(Y[at(i)] / X[at(i)]);
    for (int it = 1; it <= maxit; ++it) {
        const PhasePair z = evaluate_pair(11, NC, T, P, X, Y, w);
        if (trivial(NC, z, lnK)) {
            status = kSatTrivial;
            return;
        }
        newton_system(NC, X, Y, Z, v, kind, w);
        const NewtonStep step = newton_step(NC, X, Y, Z, T, P, v, w);
        if (!step.finite) {
            status = kSatTrivial;
            return;
        }
        measure = step.measure();
        if (!(T > 0.0)) {  // the step left every physical temperature
            status = kSatTrivial;
            return;
        }
        if (measure < 1e-5) {
            status = kSatConverged;
            return;
        }
    }
}

int DIRSAT(int NC, int kind, double b, double& T, double& P, std::span<double> X,
           std::span<double> Y, std::span<const double> Z, std::span<double> beta,
           int max_subst, int max_newton) {
    SaturationState& w = state().saturation;
    std::fill(beta.begin(), beta.begin() + NC + 2, 0.0);
    double v = b;
    double out1 = 0.0, out2 = 0.0;
    if (kind == kSatTemperatureGiven) {
        SATINIT(NC, Z, X, Y, w.lnK, P, T, v, out1, out2, 1);
        P = std::exp(std::log(out1) + b * std::log(out2 / out1));
        SATINIT(NC, Z, X, Y, w.lnK, P, T, v, out1, out2, 4);
    } else {
        // Between Wilson's bubble and dew temperatures (a bubble point needs
        // no dew temperature); mode 5 refines it.
        const Wilson wilson(state().fluid, NC);
        const double lnP = std::log(P);
        const double bubble = wilson_temperature(NC, Z, wilson, lnP, 1.0);
        T = b == 0.0 ? bubble
                     : bubble + b * (wilson_temperature(NC, Z, wilson, lnP, -1.0) - bubble);
        SATINIT(NC, Z, X, Y, w.lnK, P, T, v, out1, out2, 5);
    }
    int status = kSatNotConverged;
    double measure = 0.0;
    if (!(P > 0.0) || !(T > 0.0) || !std::isfinite(P) || !std::isfinite(T)) return kSatTrivial;
    SATSUBST(NC, max_subst, X, Y, Z, T, P, v, kind, status, measure);
    if (status == kSatNotConverged && measure < 0.01) {
        SATNEWT(NC, max_newton, X, Y, Z, T, P, v, kind, status, measure);
    }
    beta[at(NC)] = 1.0 - v;
    beta[at(NC + 1)] = v;
    if (status == kSatConverged &&
        (!(P > 0.0) || !(T > 0.0) || !std::isfinite(P) || !std::isfinite(T))) {
        status = kSatTrivial;
    }
    return status;
}

namespace {

// Newton's method on the saturation equations from X, Y at T, P with the
// vapour fraction v and the given T or P held, until the largest residual
// (ln-fugacity differences and the balance sum y - sum x) is below
// kSatPolishTol. The liquid X on its liquid-like root, the vapour Y on its
// vapour-like root. Returns the residual reached, or a negative value when
// the iteration broke down, collapsed onto one phase or ran out of
// iterations.
double polish(int NC, std::span<double> X, std::span<double> Y, std::span<const double> Z,
              double& T, double& P, double v, int kind) {
    SaturationState& w = state().saturation;
    for (int i = 0; i < NC; ++i) w.lnK[at(i)] = std::log(Y[at(i)] / X[at(i)]);
    double previous = 1.0;  // the residual of the iterate before
    int stalls = 0;
    for (int it = 0; it <= kSatPolishMaxIter; ++it) {
        if (!(T > 0.0) || !(P > 0.0) || !std::isfinite(T) || !std::isfinite(P)) return -1.0;
        // A step that sent a phase amount out of range has diverged.
        if (!usable_amounts(NC, X) || !usable_amounts(NC, Y)) return -1.0;
        const PhasePair z = evaluate_pair(11, NC, T, P, X, Y, w);
        double worst = std::abs(sum_of(NC, Y) - sum_of(NC, X));
        double spread = std::abs(z.ZL - z.ZV);
        for (int i = 0; i < NC; ++i) {
            const auto u = at(i);
            worst = std::max(worst, std::abs(w.lnK[u] + w.lnphi_y[u] - w.lnphi_x[u]));
            spread = std::max(spread, std::abs(w.lnK[u]));
        }
        if (!std::isfinite(worst) || spread < kSatTrivialLnK) return -1.0;
        if (worst < kSatPolishTol) return worst;
        // Where the equation of state's own rounding stays above the
        // tolerance (a liquid far below 1 atm), Newton's method stops
        // gaining: the point is polished when that has happened twice.
        stalls = worst < kSatPolishNoise && worst > 0.1 * previous ? stalls + 1 : 0;
        if (stalls >= 2) return worst;
        previous = worst;
        if (it == kSatPolishMaxIter) break;
        newton_system(NC, X, Y, Z, v, kind, w);
        double vv = v;
        if (!newton_step(NC, X, Y, Z, T, P, vv, w).finite) return -1.0;
    }
    return -1.0;
}

// The checks of a polished point X (liquid), Y (vapour) of the feed Z.
SatCheck check_point(int NC, std::span<const double> X, std::span<const double> Y,
                     std::span<const double> Z, double T, double P) {
    SaturationState& w = state().saturation;
    const auto n = at(NC);
    EosVector x{}, y{};
    const double sx = sum_of(NC, X), sy = sum_of(NC, Y);
    for (int i = 0; i < NC; ++i) {
        x[at(i)] = X[at(i)] / sx;
        y[at(i)] = Y[at(i)] / sy;
    }
    // Each phase on its root of lower Gibbs energy (or of equal, as the two
    // phases of a single component are): the liquid-like root of X, the
    // vapour-like root of Y, against the other root of each.
    const PhasePair Zs = evaluate_pair(1, NC, T, P, x, y, w);
    const auto on_lower_root = [&](const EosVector& v, const EosVector& own, int other_root) {
        EosResultVector res{};
        double p = P, Z_other = 0.0;
        int indicator = 0;
        EOSFUG(1, other_root, indicator, T, p, Z_other, std::span<const double>(v).first(n), w.lnphi_trial, {}, {},
               {}, res);
        double g_other = 0.0, g_own = 0.0;
        for (int i = 0; i < NC; ++i) {
            g_own += v[at(i)] * own[at(i)];
            g_other += v[at(i)] * w.lnphi_trial[at(i)];
        }
        return g_own <= g_other + kSatPolishTol;
    };
    if (!on_lower_root(x, w.lnphi_x, kRootVapour) || !on_lower_root(y, w.lnphi_y, kRootLiquid)) {
        return SatCheck::kRoots;
    }
    // The liquid is the denser phase (mass density, M / Z at common T, P).
    const double ML = MIXMOLW(1, NC, std::span<const double>(x).first(n));
    const double MV = MIXMOLW(1, NC, std::span<const double>(y).first(n));
    if (!(ML / Zs.ZL > MV / Zs.ZV)) return SatCheck::kWrongKind;

    // No trial phase below the common tangent plane: the Wilson
    // vapour-like and liquid-like trials of the feed; nearly pure trials (a
    // liquid of one component splitting off, as CO2 does from n-butane in
    // the cold) of each component that is not a hydrocarbon and of the
    // lightest and the heaviest hydrocarbon (the cubic's liquid-liquid
    // splits of hydrocarbons come from the difference in size of the light
    // and the heavy ends, whose trials reach either liquid; a trial rich in
    // a hydrocarbon between them ends in one of those); and, with aqueous
    // components loaded, the aqueous trial. Each test runs until the sign
    // of its smallest tm is settled.
    std::array<double, kEosMaxComponents> d{};
    for (int i = 0; i < NC; ++i) d[at(i)] = std::log(x[at(i)]) + w.lnphi_x[at(i)];
    const Wilson wilson(state().fluid, NC);
    const double lnP = std::log(P);
    const bool aqueous = aqueous_fluid_loaded();
    // Hydrocarbons follow the other components (database order).
    const int first_hydrocarbon = std::min(state().eos.last_nonhydrocarbon, NC);
    int lightest = -1, heaviest = -1;
    for (int i = first_hydrocarbon; i < NC; ++i) {
        if (!(Z[at(i)] > 0.0)) continue;
        if (lightest < 0) lightest = i;
        heaviest = i;
    }
    for (int trial = -2; trial < NC + (aqueous ? 1 : 0); ++trial) {
        std::span<double> W(w.trial.data(), n);
        if (trial < 0) {
            const double sign = trial == -2 ? 1.0 : -1.0;
            for (int i = 0; i < NC; ++i) {
                W[at(i)] = Z[at(i)] * EXPCLAMP(sign * (wilson.lnK_1atm(i, T) - lnP));
            }
        } else if (trial < NC) {
            if (!(Z[at(trial)] > 0.0)) continue;
            if (trial >= first_hydrocarbon && trial != lightest && trial != heaviest) continue;
            for (int i = 0; i < NC; ++i) W[at(i)] = i == trial ? 1.0 : kSatPureTrialTrace * Z[at(i)];
        } else if (!aqueous_trial(NC, Z, W)) {
            break;
        }
        int istat = 0, iunst = 0;
        double tm = 0.0;
        STABM(NC, kStabmSign, istat, iunst, 2, T, P, W, std::span<const double>(x).first(n),
              std::span<const double>(y).first(n), std::span<const double>(d).first(n), tm, 0);
        if (tm < -kSatStableTol) return SatCheck::kUnstable;
    }
    return SatCheck::kAccepted;
}

// Whether the two-phase region beside a polished bubble or dew point X
// (liquid), Y (vapour) lies away from the feed's own side, so that the feed
// meets the point first: from the slope of the tangent-plane distance of
// the incipient phase w against the feed z along the sought variable S (P
// at given T, T at given P), d tm/d ln S = S sum_i w_i (d ln phi_i(w)/dS -
// d ln phi_i(z)/dS) (Michelsen 1982). tm falls below 0 on the two-phase
// side: below S where the slope is positive. Reads the derivatives that
// polish's last evaluation of X and Y left.
bool two_phase_away_from_feed(int NC, std::span<const double> X, std::span<const double> Y,
                              double T, double P, double b, int kind, const SaturationState& w) {
    const bool dew = b == 1.0;  // the incipient phase is the liquid
    const bool T_given = kind == kSatTemperatureGiven;
    const auto& dx = T_given ? w.dlnphi_x_dP : w.dlnphi_x_dT;
    const auto& dy = T_given ? w.dlnphi_y_dP : w.dlnphi_y_dT;
    const std::span<const double> incipient = dew ? X : Y;
    const double sum = sum_of(NC, incipient);
    double slope = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto u = at(i);
        slope += incipient[u] / sum * (dew ? dx[u] - dy[u] : dy[u] - dx[u]);
    }
    slope *= T_given ? P : T;
    // The feed lies above the point (the two-phase region must lie below)
    // for a bubble point at given T and a dew point at given P.
    const bool feed_above = T_given == !dew;
    return (feed_above ? slope : -slope) > kSatSideTol;
}

// Polishes and checks the point X, Y at T, P; when it passes and the rule
// of SATPNT prefers it to the best point so far, it becomes the best.
struct Best {
    bool found = false;
    double T = 0.0, P = 0.0;
    double residual = 0.0;
    bool feed_side = false;  // two_phase_away_from_feed at the point
};
SatCheck consider(int NC, std::span<double> X, std::span<double> Y, std::span<const double> Z,
                  double T, double P, double b, int kind, Best& best) {
    SaturationState& w = state().saturation;
    const double residual = polish(NC, X, Y, Z, T, P, b, kind);
    if (residual < 0.0) return SatCheck::kNotPolished;
    const bool feed_side = two_phase_away_from_feed(NC, X, Y, T, P, b, kind, w);
    const SatCheck check = check_point(NC, X, Y, Z, T, P);
    if (check != SatCheck::kAccepted) return check;
    const double value = kind == kSatTemperatureGiven ? P : T;
    const double held = kind == kSatTemperatureGiven ? best.P : best.T;
    // A bubble point at given T (highest P) and a dew point at given P
    // (highest T) take the larger value, the others the smaller.
    const bool larger = (kind == kSatTemperatureGiven) == (b < 1.0);
    if (!best.found || (larger ? value > held : value < held)) {
        best = {true, T, P, residual, feed_side};
        std::copy_n(X.begin(), NC, w.best_x.begin());
        std::copy_n(Y.begin(), NC, w.best_y.begin());
    }
    return check;
}

} // namespace

void SATPNT(std::span<const double> Z, double& P, double& T, int NC, double b, int kind,
            std::span<double> X, std::span<double> Y, int& FOUND, int& IER) {
    IER = 0;
    FOUND = 1;
    SaturationState& w = state().saturation;
    w.last = SaturationOutcome{};
    w.given_T.fill(0.0);
    w.given_P.fill(0.0);
    const int nT = kind == kSatTemperatureGiven ? 1 : 0;
    const int nP = kind == kSatTemperatureGiven ? 0 : 1;
    if (kind == kSatTemperatureGiven) {
        w.given_T[0] = T;
    } else {
        w.given_P[0] = P;
    }
    Best best;
    const bool edge = b == 0.0 || b == 1.0;
    // The start pressure of a trace of the envelope: by the feed's molar
    // mass when the temperature is given, else 10 atm or 0.9 P below that.
    double P0 = 10.0;
    if (kind == kSatTemperatureGiven) {
        const double M = MIXMOLW(1, NC, Z.first(at(NC)));
        P0 = M < 20.0 ? 0.5 : (M < 100.0 ? 1.0 : 10.0);
    } else if (P < 10.0) {
        P0 = 0.9 * P;
    }

    // A bubble or dew point asked beyond the cricondentherm or cricondenbar
    // of the trace kept for the feed does not exist: the answer is read off
    // the trace without a solver.
    if (edge && w.curve.holds(NC, Z, P0)) {
        const double limit = kind == kSatTemperatureGiven ? w.curve.T_max : w.curve.P_max;
        const double given = kind == kSatTemperatureGiven ? T : P;
        if (limit > 0.0 && given > limit * (1.0 + kSatBeyondEnvelope)) {
            w.last.beyond_envelope = true;
            w.last.replayed = true;
            FOUND = 0;
            return;
        }
    }

    // The direct solver works on copies: nothing is written unless found.
    double t = T, p = P;
    std::span<double> x(w.x), y(w.y);
    const int status = DIRSAT(NC, kind, b, t, p, x, y, Z, w.beta, w.subst_limit, w.newton_limit);
    w.last.direct_status = status;
    if (status == kSatConverged) {
        w.last.direct_check = consider(NC, x, y, Z, t, p, b, kind, best);
    }

    // Bubble and dew points: a point of the direct solver that passed its
    // checks and whose two-phase side faces away from the feed is the one
    // the feed meets first (on an envelope with one temperature and one
    // pressure maximum a given value is crossed at most twice, and of two
    // crossings of one kind only the one the feed meets first has its
    // two-phase side away from the feed). Otherwise every crossing of the
    // given value on the envelope: traced from a low pressure (by the
    // feed's molar mass when the temperature is given, else 10 atm or 0.9 P
    // below that) through the critical point and down the bubble-point
    // curve, or read off the trace kept from an earlier request on the same
    // feed.
    w.last.far_side = edge && best.found && !best.feed_side;
    if (edge && !(best.found && best.feed_side)) {
        w.fallback_P0 = P0;
        EnvelopeResult& r = w.envelope;
        if (w.curve.holds(NC, Z, P0)) {
            ENVREPLAY(nT, w.given_T, nP, w.given_P, r);
            w.last.replayed = true;
        } else {
            int ier = 0;
            ENVTRACE(NC, Z, P0, P0, nT, w.given_T, nP, w.given_P, kind, T, P, 0, r, ier);
            w.last.traced = true;
        }
        const bool dew = b == 1.0;
        std::span<double> cx(w.cx), cy(w.cy);
        for (int k = 0; k < r.n_crossings; ++k) {
            const EnvelopeCrossing& c = r.crossings[at(k)];
            if (c.dew != dew) continue;
            ++w.last.crossings_tried;
            const double tc = kind == kSatTemperatureGiven ? T : c.T;
            const double pc = kind == kSatTemperatureGiven ? c.P : P;
            SatCheck cres = SatCheck::kAccepted;
            // Near the critical point the saturation equations have further
            // solutions close to the feed (the point of the other kind a few
            // thousandths of an atmosphere away, with its incipient phase on
            // the other side of the feed; a point whose incipient phase all
            // but equals the feed), and the cubic through the trace's points
            // puts the incipient phase farther out than it is: Newton's
            // method from there can land on one of those. It starts again
            // from the phase that proved such a point unstable, which lies
            // beyond the sought incipient phase, and from incipient phases
            // nearer the feed on the crossing's side.
            const auto restart = [&](auto&& incipient) {
                for (int i = 0; i < NC; ++i) {
                    const double inc = incipient(i);
                    cx[at(i)] = dew ? inc : Z[at(i)];
                    cy[at(i)] = dew ? Z[at(i)] : inc;
                }
                cres = consider(NC, cx, cy, Z, tc, pc, b, kind, best);
            };
            // Once, where a point proved unstable.
            bool from_trial = false;
            const auto restart_from_trial = [&] {
                if (cres != SatCheck::kUnstable || from_trial) return;
                from_trial = true;
                const double sum = sum_of(NC, w.trial);
                const EosVector trial = w.trial;
                restart([&](int i) { return trial[at(i)] / sum; });
            };
            // The feed and the incipient phase; the given value exactly.
            restart([&](int i) { return c.incipient[at(i)]; });
            for (const double pull : kSatCrossingPulls) {
                restart_from_trial();
                if (cres == SatCheck::kAccepted || cres == SatCheck::kRoots) break;
                restart([&](int i) { return Z[at(i)] + pull * (c.incipient[at(i)] - Z[at(i)]); });
            }
            restart_from_trial();
            if (cres == SatCheck::kAccepted) {
                ++w.last.crossings_accepted;
            }
        }
    }
    if (!best.found) {
        FOUND = 0;
        return;
    }
    // Mole fractions of the two phases; at a bubble or dew point the feed's
    // side is the feed itself (the polish's steps leave it there only to
    // rounding).
    const double sx = sum_of(NC, w.best_x), sy = sum_of(NC, w.best_y), sz = sum_of(NC, Z);
    for (int i = 0; i < NC; ++i) {
        X[at(i)] = b == 0.0 ? Z[at(i)] / sz : w.best_x[at(i)] / sx;
        Y[at(i)] = b == 1.0 ? Z[at(i)] / sz : w.best_y[at(i)] / sy;
    }
    P = best.P;
    T = best.T;
    w.last.residual = best.residual;
}

} // namespace orv::pvt
