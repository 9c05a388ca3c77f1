// The direct solver of the saturation points: Wilson estimates, successive
// substitution on the saturation variable and the Newton refinement, with
// the helpers the polish and the checks of saturation.cpp share.
#include "pvt/saturation.hpp"

#include "pvt/eos_fug.hpp"
#include "pvt/numerics.hpp"
#include "pvt/saturation_shared.hpp"
#include "pvt/state.hpp"

#include <algorithm>
#include <cmath>

namespace orv::pvt {

using namespace satshared;

namespace {

// Wilson's bubble (sign 1) or dew (sign -1) temperature at ln P: Newton on
// T for ln sum z_i K_i^sign = 0, from 300 K.
double wilson_temperature(int NC, std::span<const double> Z, const Wilson& wilson, double lnP,
                          double sign) {
    // Newton on T for f = ln s with f' = ds/s, so the step is -ln(s)·s/ds, clipped to 50 K. Each
    // term contributes its own derivative, sign·a_i·Tc_i/T² times the term. When kSatInitMaxIter
    // runs out, the last estimate is returned as it stands.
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
        // A step through zero restarts from 1 K, so the next log and 1/T² stay defined.
        if (t <= 0.0) t = 1.0;
        if (std::abs(dT) <= 1e-4) break;
    }
    return t;
}

// x_i = z_i/(1 + v(K_i - 1)), y_i = K_i x_i.
void phases_at(int NC, std::span<const double> Z, std::span<const double> K, double v,
               std::span<double> X, std::span<double> Y) {
    // X and Y are not normalised; their sums match only where v solves the split.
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
    // Zero at a saturation point of vapour fraction v, where sum y equals sum x.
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
        // slope(i) gives d ln K_i by the variable, so dK = K·slope. dx follows from x = z/d, and
        // df is the derivative of ln sy - ln sx.
        const double dK = K * slope(i);
        const double dx = -z * v * dK / (d * d);
        sx += x;
        sy += K * x;
        dsx += dx;
        dsy += dK * x + K * dx;
    }
    return {std::log(sy / sx), dsy / sy - dsx / sx};
}

// The phases have become one: the compressibility factors and every ln K
// are within 0.01 of each other.
bool trivial(int NC, const PhasePair& z, std::span<const double> lnK) {
    // The pair is trivial only if every ln K and Z_L - Z_V are all under 0.01. For example, ln K
    // all ±0.005 with Z_L - Z_V = 0.004 is trivial; a single |ln K| of 0.02 is not.
    double worst = std::abs(z.ZL - z.ZV);
    for (int i = 0; i < NC; ++i) worst = std::max(worst, std::abs(lnK[at(i)]));
    return worst < 0.01;
}

} // namespace

namespace satshared {

// Fills w.lnphi_x and w.lnphi_y and their derivatives: X on the liquid root, Y on the vapour root.
// Returns both compressibility factors.
PhasePair evaluate_pair(int code, int NC, double T, double P, std::span<const double> X,
                        std::span<const double> Y, SaturationState& w, double v) {
    const auto n = at(NC);
    EosResultVector res{};
    PhasePair z;
    int indicator = 0;
    // p is passed by reference and is reset to P before each call, so both phases are evaluated at
    // the given pressure.
    double p = P;
    const bool dn = code == kPairDerivatives;
    // ln phi with its temperature and pressure derivatives only.
    constexpr int kNoComposition = 2;
    // At v = 0 the liquid is the feed, and at v = 1 the vapour is. Its amounts do not move with ln
    // K, so its composition derivatives are skipped here and in newton_system.
    const bool dn_x = dn && v != 0.0, dn_y = dn && v != 1.0;
    EOSFUG(dn && !dn_x ? kNoComposition : code, kRootLiquid, indicator, T, p, z.ZL, X.first(n),
           w.lnphi_x, w.dlnphi_x_dT, w.dlnphi_x_dP,
           dn_x ? std::span<double>(w.dlnphi_x_dn) : std::span<double>(), res);
    p = P;
    EOSFUG(dn && !dn_y ? kNoComposition : code, kRootVapour, indicator, T, p, z.ZV, Y.first(n),
           w.lnphi_y, w.dlnphi_y_dT, w.dlnphi_y_dP,
           dn_y ? std::span<double>(w.dlnphi_y_dn) : std::span<double>(), res);
    return z;
}

double sum_of(int NC, std::span<const double> v) {
    double s = 0.0;
    for (int i = 0; i < NC; ++i) s += v[at(i)];
    return s;
}

// False for a negative or non-finite entry, for a zero sum, and for NC = 0.
bool usable_amounts(int NC, std::span<const double> v) {
    double sum = 0.0;
    for (int i = 0; i < NC; ++i) {
        if (!std::isfinite(v[at(i)]) || v[at(i)] < 0.0) return false;
        sum += v[at(i)];
    }
    return sum > 0.0 && std::isfinite(sum);
}

// The unknowns are ln K_0..ln K_{NC-1}, then the sought variable (column NC), then the given one
// (column NC+1). Rows 0..NC-1 are g_i = ln K_i + ln phi_y_i - ln phi_x_i, row NC is sum y - sum x,
// and row NC+1 pins the given variable. Storage is column-major with leading dimension kLd.
void newton_system(int NC, std::span<const double> X, std::span<const double> Y,
                   std::span<const double> Z, double v, int kind, SaturationState& w) {
    const bool T_given = kind == kSatTemperatureGiven;
    const int iS = NC, iG = NC + 1;  // the sought and the given variable
    auto& J = w.jacobian;
    for (int c = 0; c < NC + 2; ++c) std::fill_n(J.begin() + c * kLd, NC + 2, 0.0);
    auto a = [&](int r, int c) -> double& { return J[at(r) + at(c) * kLd]; };
    const double sx = sum_of(NC, X);
    const double sy = sum_of(NC, Y);
    // Derivatives of x_k and y_k by ln K_k, those of y by the amounts of
    // the vapour (those of x by the liquid's) folded in. The feed's
    // composition derivatives are not evaluated: its amounts do not move
    // with ln K.
    std::array<double, kEosMaxComponents> dx_dlnK{}, dy_dlnK{};
    for (int k = 0; k < NC; ++k) {
        const auto u = at(k);
        const double K = EXPCLAMP(w.lnK[u]);
        const double d = 1.0 + v * (K - 1.0);
        // From x = z/d with d = 1 + v(K - 1): dx/dlnK = -z v K/d². From y = Kx: dy/dlnK = zK(1 -
        // v)/d².
        dx_dlnK[u] = -Z[u] * v * K / (d * d);
        dy_dlnK[u] = Z[u] * K * (1.0 - v) / (d * d);
        a(NC, k) = dy_dlnK[u] - dx_dlnK[u];
    }
    // Chain rule through the composition derivatives (one-based eos_mat). The vapour enters with
    // +1/sy and the liquid with -1/sx, since g_i subtracts ln phi_x.
    const auto add_phase = [&](const EosMatrix& dn, const std::array<double, kEosMaxComponents>& dlnK,
                               double scale) {
        for (int k = 0; k < NC; ++k) {
            const double c = scale * dlnK[at(k)];
            for (int i = 0; i < NC; ++i) a(i, k) += dn[eos_mat(i + 1, k + 1)] * c;
        }
    };
    if (v != 1.0) add_phase(w.dlnphi_y_dn, dy_dlnK, 1.0 / sy);
    if (v != 0.0) add_phase(w.dlnphi_x_dn, dx_dlnK, -1.0 / sx);
    const auto& dx_dS = T_given ? w.dlnphi_x_dP : w.dlnphi_x_dT;
    const auto& dy_dS = T_given ? w.dlnphi_y_dP : w.dlnphi_y_dT;
    const auto& dx_dG = T_given ? w.dlnphi_x_dT : w.dlnphi_x_dP;
    const auto& dy_dG = T_given ? w.dlnphi_y_dT : w.dlnphi_y_dP;
    for (int i = 0; i < NC; ++i) {
        const auto u = at(i);
        // The unit diagonal comes from the ln K_i term of g_i.
        a(i, i) += 1.0;
        // With T given, the sought variable is P, so its column takes the P derivatives and the
        // given column takes the T derivatives.
        a(i, iS) = dy_dS[u] - dx_dS[u];
        a(i, iG) = dy_dG[u] - dx_dG[u];
    }
    // The given T or P stays as it is.
    a(iG, iG) = 1.0;
    newton_residuals(NC, X, Y, w);
}

// Fills only the right-hand side, so chord steps can reuse a factorised matrix. Row NC+1 is 0, so
// a solve that includes that row leaves the given variable's correction at 0.
void newton_residuals(int NC, std::span<const double> X, std::span<const double> Y,
                      SaturationState& w) {
    double R = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto u = at(i);
        w.rhs[u] = w.lnK[u] + w.lnphi_y[u] - w.lnphi_x[u];
        R += Y[u] - X[u];
    }
    w.rhs[at(NC)] = R;
    w.rhs[at(NC + 1)] = 0.0;
}

NewtonStep newton_step(int NC, std::span<double> X, std::span<double> Y,
                       std::span<const double> Z, double& T, double& P, double v, int kind,
                       SaturationState& w, bool given_free) {
    // LUDCMP overwrites w.jacobian with its factors and w.pivots. Later chord_step calls reuse
    // them, so the matrix must not be rebuilt between them. given_free adds the given variable's
    // row to the solved size.
    LUDCMP(kLd, kSatReducedSize(NC) + (given_free ? 1 : 0), w.pivots, w.jacobian);
    return chord_step(NC, X, Y, Z, T, P, v, kind, w, given_free);
}

NewtonStep chord_step(int NC, std::span<double> X, std::span<double> Y,
                      std::span<const double> Z, double& T, double& P, double v, int kind,
                      SaturationState& w, bool given_free) {
    // w.rhs is replaced by the correction. The correction is subtracted, since the system was
    // solved with the residuals as the right-hand side.
    LUSOLVE(kLd, kSatReducedSize(NC) + (given_free ? 1 : 0), w.pivots, w.jacobian, w.rhs);
    double dmax = 0.0;
    for (int i = 0; i < NC; ++i) dmax = std::max(dmax, std::abs(w.rhs[at(i)]));
    const double dS = w.rhs[at(NC)];
    const double dG = given_free ? w.rhs[at(NC + 1)] : 0.0;
    const bool T_given = kind == kSatTemperatureGiven;
    const double dT = T_given ? dG : dS;
    const double dP = T_given ? dS : dG;
    // A non-finite correction returns before lnK, T, P, X or Y change.
    if (!std::isfinite(dmax) || !std::isfinite(dS) || !std::isfinite(dG)) return {false};
    for (int i = 0; i < NC; ++i) w.lnK[at(i)] -= w.rhs[at(i)];
    // T moves at most 30 K. P keeps at least half its value: for P = 10 and dP = 8, the step is
    // clipped to 5, leaving P = 5.
    T -= CLIPB(dT, 30.0);
    P -= CLIPB(dP, 0.5 * P);
    for (int i = 0; i < NC; ++i) w.K[at(i)] = EXPCLAMP(w.lnK[at(i)]);
    phases_at(NC, Z, w.K, v, X, Y);
    // The dT and dP returned are the unclipped corrections.
    return {true, dmax, dT, dP};
}

} // namespace satshared

// For example, CLIPB(75, 50) = 50 and CLIPB(-3, 50) = -3.
double CLIPB(double x, double b) { return std::min(std::max(x, -b), b); }

void SATINIT(int NC, std::span<const double> Z, std::span<double> X, std::span<double> Y,
             std::span<double> lnK, double& P, double& T, double v, double& out1, double& out2,
             int mode) {
    const Wilson wilson(state().fluid, NC);
    switch (mode) {
    case 1: {  // bubble and dew pressures at T
        // The Wilson K at P ∝ 1/P, so the bubble pressure is sum z_i K_i(1 atm) and the dew
        // pressure is 1/sum z_i/K_i(1 atm). The K values go to the shared state().saturation.K.
        double bubble = 0.0, inverse_dew = 0.0;
        EosVector& Ks = state().saturation.K;
        for (int i = 0; i < NC; ++i) {
            lnK[at(i)] = wilson.lnK_1atm(i, T);
            Ks[at(i)] = EXPCLAMP(lnK[at(i)]);
            bubble += Z[at(i)] * Ks[at(i)];
            inverse_dew += Z[at(i)] / Ks[at(i)];
        }
        out1 = bubble;
        out2 = 1.0 / inverse_dew;
        for (int i = 0; i < NC; ++i) {
            const double K = Ks[at(i)];
            // Dividing by the bubble pressure turns K(1 atm) into K at that point, so Y sums to 1.
            // X, multiplied by the dew pressure, sums to 1 as well.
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
            // ln K is turned from 1 atm to the refined P.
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
            // 1/T_new = (1/T)(1 + rel). With rel clipped to 0.25, T = 300 gives at most 240 one
            // way and 400 the other. The loop stops on |ΔT| ≤ 1e-3 K.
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
    // When maxit runs out, the status stays kSatNotConverged with the last measure; DIRSAT may
    // then hand over to SATNEWT.
    status = kSatNotConverged;
    measure = 0.0;
    double lambda_prev = 0.0;
    int large_sign = 0;  // sign of the first large move from the third iteration on
    for (int it = 1; it <= maxit; ++it) {
        // Code 2 asks for ln phi and its T and P derivatives only, as kNoComposition does in
        // evaluate_pair.
        const PhasePair z = evaluate_pair(2, NC, T, P, X, Y, w);
        // w.K holds exp(ln K) (from the iteration before on).
        if (it == 1) {
            for (int i = 0; i < NC; ++i) {
                // ln K is taken from the given phases once (X and Y must be positive) and is
                // carried from then on.
                lnK[at(i)] = std::log(Y[at(i)] / X[at(i)]);
                w.K[at(i)] = EXPCLAMP(lnK[at(i)]);
            }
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
            const double K = w.K[u];
            const double d = 1.0 + v * (K - 1.0);
            // w_i = zK/d² is d(y_i - x_i)/d ln K_i, the sum of the two derivatives in
            // newton_system.
            const double wi = K * Z[u] / (d * d);
            R += Y[u] - X[u];
            wg += wi * g[u];
            wh += wi * h[u];
            gmax = std::max(gmax, std::abs(g[u]));
        }
        // Each ln K_i moves by -g_i - h_i dS. Setting the linearised R + sum w_i(-g_i - h_i dS) to
        // 0 gives this dS.
        double dS = (R - wg) / wh;
        // No finite step (a zero or broken sum w_i h_i): the direct solver
        // cannot go on.
        if (!std::isfinite(dS) || wh == 0.0 || !std::isfinite(wh)) {
            status = kSatTrivial;
            return;
        }
        bool large = false;
        // T steps are clipped to 30 K and P steps to [-P/2, P]. A step near its bound counts as
        // large, and large steps are never accelerated.
        if (kind == kSatPressureGiven) {
            dS = CLIPB(dS, 30.0);
            large = std::abs(dS) > 29.0;
        } else {
            dS = std::min(std::max(dS, -0.5 * P), P);
            large = std::abs(dS) > 0.4000000059604645 * P;
        }
        // From the third iteration on, large steps in opposite directions mean the variable
        // oscillates, and the solver gives up.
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
            // Once λ stays within 5% over two iterations, the remaining geometric steps are added
            // at once, a = λ/(1 - λ). For example, λ = 0.8 gives a = 4, a total move of five
            // steps. d_prev keeps the unaccelerated step.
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
        // gmax is measured before the step, and |dS| is the clipped step.
        measure = gmax + std::abs(dS);
        // The negated test also catches NaN.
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
    // ln K is rebuilt from the phases given on entry, so this can follow SATSUBST or any other
    // start.
    for (int i = 0; i < NC; ++i) lnK[at(i)] = std::log(Y[at(i)] / X[at(i)]);
    for (int it = 1; it <= maxit; ++it) {
        const PhasePair z = evaluate_pair(kPairDerivatives, NC, T, P, X, Y, w, v);
        if (trivial(NC, z, lnK)) {
            status = kSatTrivial;
            return;
        }
        newton_system(NC, X, Y, Z, v, kind, w);
        const NewtonStep step = newton_step(NC, X, Y, Z, T, P, v, kind, w);
        if (!step.finite) {
            status = kSatTrivial;
            return;
        }
        measure = step.measure();
        // The negated test also catches NaN. P needs no check, since chord_step keeps it at least
        // half its previous value.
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
    // beta must hold NC + 2 entries. The entries for NC and NC + 1 are written even when the solve
    // fails.
    std::fill(beta.begin(), beta.begin() + NC + 2, 0.0);
    double v = b;
    double out1 = 0.0, out2 = 0.0;
    if (kind == kSatTemperatureGiven) {
        SATINIT(NC, Z, X, Y, w.lnK, P, T, v, out1, out2, 1);
        // The start is geometric between Wilson's bubble and dew pressures: for out1 = 20, out2 =
        // 5 and b = 0.5 it is 10. Mode 4 then refines it at v = b.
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
    // A non-finite or non-positive start ends the solve before any iteration.
    if (!(P > 0.0) || !(T > 0.0) || !std::isfinite(P) || !std::isfinite(T)) return kSatTrivial;
    SATSUBST(NC, max_subst, X, Y, Z, T, P, v, kind, status, measure);
    // Newton is tried only when substitution ran out of iterations close to a solution; a trivial
    // result is not refined.
    if (status == kSatNotConverged && measure < 0.01) {
        SATNEWT(NC, max_newton, X, Y, Z, T, P, v, kind, status, measure);
    }
    beta[at(NC)] = 1.0 - v;
    beta[at(NC + 1)] = v;
    // A converged point with non-physical T or P is reported as trivial.
    if (status == kSatConverged &&
        (!(P > 0.0) || !(T > 0.0) || !std::isfinite(P) || !std::isfinite(T))) {
        status = kSatTrivial;
    }
    return status;
}

} // namespace orv::pvt
