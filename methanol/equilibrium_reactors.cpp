#include "methanol/equilibrium_reactors.hpp"

#include "methanol/broyden.hpp"
#include "methanol/component_data.hpp"
#include "methanol/conventions.hpp"
#include "methanol/correlations.hpp"
#include "methanol/state.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace orv::methanol {
namespace {

constexpr int kVariables = 5;
constexpr int kReactions = 2;
constexpr double kReferenceT = double(298.15f);  // K, of the enthalpy balances
constexpr double kGasConstantK = 8.3143;         // J/(mol K), of K_LIKEVEKT

// Rows C, H, O of the element matrix, column by column (3 x 7).
constexpr std::array<double, 21> kElements = {
    1, 0, 1,  // CO
    1, 0, 2,  // CO2
    0, 2, 0,  // H2
    0, 2, 1,  // H2O
    1, 4, 1,  // MeOH
    1, 4, 0,  // CH4
    0, 0, 0,  // Ar
};

// Reactions of the reformers: steam reforming, shift (2 x 7, column by
// column).
constexpr std::array<double, 14> kReformerReactions = {
    1, -1,   // CO
    0, 1,    // CO2
    3, 1,    // H2
    -1, -1,  // H2O
    0, 0,    // MeOH
    -1, 0,   // CH4
    0, 0,    // Ar
};

// Reactions of the methanol reactor: CO2 hydrogenation, shift.
constexpr std::array<double, 14> kMethanolReactions = {
    0, -1,   // CO
    -1, 1,   // CO2
    -3, 1,   // H2
    1, -1,   // H2O
    1, 0,    // MeOH
    0, 0,    // CH4
    0, 0,    // Ar
};

constexpr std::array<int, kVariables> kReformerVariables = {1, 2, 3, 4, 6};
constexpr std::array<int, kVariables> kMethanolVariables = {1, 2, 3, 4, 5};

struct Equilibrium {
    int base;
    std::span<const int> variables;
    std::span<const double> reactions;
    std::array<double, kReactions> K;
};

// One bounded Broyden solve of the five equations from the start X; the
// solver's flag (kBroydenConverged, a failing flag) or base + 1 past the
// call limit is told apart by the caller.
struct SolveOutcome {
    int flag = 0;
    bool over_limit = false;
};

SolveOutcome broyden_solve(const Equilibrium& eq, double P, const std::array<double, kComponents>& F_comp,
                           std::array<double, kVariables>& X, const std::array<double, 2 * kVariables>& bounds,
                           double tol, int max_calls, int iprint) {
    std::array<double, kVariables> F{};
    std::array<double, broyden_workspace(kVariables)> W{};
    int flag = 0;
    int ncall = 0;
    RES_EQ(eq.variables, kVariables, X, F_comp, P, eq.K, eq.reactions, kElements, kComponents, kReactions, F);
    while (flag < kBroydenConverged && ncall <= max_calls) {
        ++ncall;
        ++state().equilibrium.solver_calls;
        DELBRO(kVariables, X, F, tol, flag, ncall, bounds, 2 * kVariables, W, static_cast<int>(W.size()), iprint);
        RES_EQ(eq.variables, kVariables, X, F_comp, P, eq.K, eq.reactions, kElements, kComponents, kReactions, F);
    }
    return {flag, ncall > max_calls};
}

// The five-variable solve common to the four reactors. F_comp the inlet
// component flows (after any oxygen), F_ref the inlet molar flow that scales
// the start values; bounds absolute (5 lower, 5 upper). Outputs and store
// are written after success only.
//
// The solve starts from the store. When the bounds stop it there, or it
// reaches its call limit (the stored outlet lies far from this equilibrium,
// beyond a bound or a slow valley on the way), it starts once more, with
// the call limit afresh, from the equilibrium's own estimate (by the
// reaction extents), moved inside the bounds.
int solve(const Equilibrium& eq, double P, const std::array<double, kComponents>& F_comp, double F_ref,
          std::array<double, kVariables>& store, const std::array<double, 2 * kVariables>& bounds, double tol,
          int max_calls, int iprint, std::span<double> y_out, double& F_out) {
    std::array<double, kVariables> X{};
    for (std::size_t k = 0; k < X.size(); ++k) X[k] = store[k] * F_ref;
    SolveOutcome outcome = broyden_solve(eq, P, F_comp, X, bounds, tol, max_calls, iprint);
    if (outcome.over_limit || outcome.flag == kBroydenBounded) {
        const std::array<double, kComponents> L = equilibrium_estimate(F_comp, eq.reactions, P, eq.K);
        for (std::size_t k = 0; k < X.size(); ++k) {
            const double lo = bounds[k], hi = bounds[kVariables + k];
            // Strictly inside, so that the start's differences see both sides.
            X[k] = std::clamp(L[static_cast<std::size_t>(eq.variables[k] - 1)], lo + 1e-9 * (hi - lo),
                              hi - 1e-9 * (hi - lo));
        }
        outcome = broyden_solve(eq, P, F_comp, X, bounds, tol, max_calls, iprint);
    }
    if (outcome.over_limit) return eq.base + 1;
    if (outcome.flag > kBroydenConverged) return eq.base + outcome.flag;

    std::array<double, kComponents> L = F_comp;
    for (std::size_t k = 0; k < eq.variables.size(); ++k) L[static_cast<std::size_t>(eq.variables[k] - 1)] = X[k];
    double total = 0.0;
    for (double l : L) total += l;
    F_out = total;
    for (std::size_t j = 0; j < L.size(); ++j) y_out[j] = L[j] / total;
    for (std::size_t k = 0; k < store.size(); ++k) store[k] = X[k] / total;
    return 0;
}

std::array<double, kComponents> component_flows(std::span<const double> y, double F) {
    std::array<double, kComponents> f{};
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = y[i] * F;
    return f;
}

// Bounds of the five variables from the reactor's 14-value vector.
std::array<double, 2 * kVariables> bounds_of(std::span<const double> bounds, std::span<const int> variables,
                                             double F_in) {
    std::array<double, 2 * kVariables> b{};
    for (std::size_t k = 0; k < kVariables; ++k) {
        const std::size_t j = static_cast<std::size_t>(variables[k] - 1);
        b[k] = bounds[j] * F_in;
        b[kVariables + k] = bounds[kComponents + j] * F_in;
    }
    return b;
}

void check_reactor(const char* routine, std::span<const double> y_in, std::span<const double> bounds,
                   std::span<const double> y_out) {
    require_size(routine, "inlet fractions", y_in.size(), kComponents);
    require_size(routine, "bounds", bounds.size(), 2 * kComponents);
    require_size(routine, "outlet fractions", y_out.size(), kComponents);
}


} // namespace

std::array<double, kComponents> equilibrium_estimate(const std::array<double, kComponents>& F_in,
                                                     std::span<const double> reactions, double P,
                                                     const std::array<double, 2>& K) {
    require_size("equilibrium_estimate", "reactions", reactions.size(), 2LL * kComponents);
    const ColumnMajor<const double> nu(reactions, kReactions, kComponents);
    double scale = 0.0;
    for (double f : F_in) scale += std::max(f, 0.0);
    if (!(scale > 0.0)) return F_in;
    // Every component a reaction touches starts with a trace, so that the
    // Gibbs energy is finite and its minimum lies inside.
    std::array<double, kComponents> F0{};
    for (int j = 1; j <= kComponents; ++j) {
        const std::size_t i = static_cast<std::size_t>(j - 1);
        F0[i] = std::max(F_in[i], 0.0);
        if (nu.at1(1, j) != 0.0 || nu.at1(2, j) != 0.0) F0[i] = std::max(F0[i], 1e-8 * scale);
    }
    const std::array<double, 2> lnK = {std::log(K[0]), std::log(K[1])};
    auto flows = [&](const std::array<double, 2>& xi) {
        std::array<double, kComponents> L{};
        for (int j = 1; j <= kComponents; ++j)
            L[static_cast<std::size_t>(j - 1)] = F0[static_cast<std::size_t>(j - 1)] + nu.at1(1, j) * xi[0] + nu.at1(2, j) * xi[1];
        return L;
    };
    // Gibbs energy of the ideal-gas mixture over RT, up to a constant: its
    // gradient in the extents is ln Q_r - ln K_r.
    auto gibbs = [&](const std::array<double, kComponents>& L, const std::array<double, 2>& xi) {
        double total = 0.0;
        for (double l : L) total += l;
        double g = -xi[0] * lnK[0] - xi[1] * lnK[1];
        for (double l : L)
            if (l > 0.0) g += l * std::log(l * P / total);
        return g;
    };
    std::array<double, 2> xi{};
    std::array<double, kComponents> L = flows(xi);
    double G = gibbs(L, xi);
    for (int iteration = 0; iteration < 200; ++iteration) {
        double total = 0.0;
        for (double l : L) total += l;
        std::array<double, 2> g = {-lnK[0], -lnK[1]}, dn{};
        double H[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
        for (int j = 1; j <= kComponents; ++j) {
            const double l = L[static_cast<std::size_t>(j - 1)];
            const double n1 = nu.at1(1, j), n2 = nu.at1(2, j);
            dn[0] += n1;
            dn[1] += n2;
            if (l <= 0.0) continue;
            const double lnp = std::log(l * P / total);
            g[0] += n1 * lnp;
            g[1] += n2 * lnp;
            H[0][0] += n1 * n1 / l;
            H[0][1] += n1 * n2 / l;
            H[1][1] += n2 * n2 / l;
        }
        H[0][0] -= dn[0] * dn[0] / total;
        H[0][1] -= dn[0] * dn[1] / total;
        H[1][1] -= dn[1] * dn[1] / total;
        if (std::fabs(g[0]) < 1e-12 && std::fabs(g[1]) < 1e-12) break;
        // Newton's step on the convex Gibbs energy; a trace on the diagonal
        // keeps a reaction that touches nothing present solvable.
        const double a = H[0][0] + 1e-12 * (1.0 + H[0][0]), b = H[0][1], d = H[1][1] + 1e-12 * (1.0 + H[1][1]);
        const double det = a * d - b * b;
        if (!(det > 0.0)) break;
        const std::array<double, 2> step = {-(d * g[0] - b * g[1]) / det, -(a * g[1] - b * g[0]) / det};
        // Keep every flow positive: at most 99 % of the way to a zero flow.
        double alpha = 1.0;
        for (int j = 1; j <= kComponents; ++j) {
            const double change = nu.at1(1, j) * step[0] + nu.at1(2, j) * step[1];
            const double l = L[static_cast<std::size_t>(j - 1)];
            if (change < 0.0 && l > 0.0) alpha = std::min(alpha, 0.99 * l / -change);
        }
        // Halve the step until the Gibbs energy does not rise.
        bool moved = false;
        for (int halving = 0; halving < 60; ++halving, alpha *= 0.5) {
            const std::array<double, 2> trial = {xi[0] + alpha * step[0], xi[1] + alpha * step[1]};
            const std::array<double, kComponents> Lt = flows(trial);
            const double Gt = gibbs(Lt, trial);
            if (Gt <= G) {
                moved = Gt < G || alpha * (std::fabs(step[0]) + std::fabs(step[1])) > 0.0;
                xi = trial;
                L = Lt;
                G = Gt;
                break;
            }
        }
        if (!moved) break;
    }
    return L;
}

double K_SHIFT(double T) { return std::pow(10.0, 2073.0 / T - 2.029); }

double K_MEOH(double T) { return std::pow(10.0, 3066.0 / T - 10.592); }

namespace {
double reforming_exponent(double T) {
    const double t = 1000.0 / T - 1.0;
    return (((0.2513 * t - 0.3665) * t - 0.58101) * t + 27.1337) * t - 3.277;
}
} // namespace

double K_DAMPREF(double T) { return 1.0 / ((std::exp(reforming_exponent(T)) / 1.01325) / 1.01325); }

double K_REVDAMPREF(double T) { return (1.0 / std::exp(reforming_exponent(T))) / 100.0; }

void K_LIKEVEKT(double T, std::span<const double> COEF, std::span<const double> HF, std::span<const double> GF,
                std::span<const double> S, int NC, int NR, int NCOEF, std::span<double> K) {
    if (NC < 1 || NR < 1 || NCOEF < 1) refuse("K_LIKEVEKT", "dimensions out of range");
    require_size("K_LIKEVEKT", "HFORM", HF.size(), NC);
    require_size("K_LIKEVEKT", "GFORM", GF.size(), NC);
    require_size("K_LIKEVEKT", "K", K.size(), NR);
    const ColumnMajor<const double> coef(COEF, NC, NCOEF);
    const ColumnMajor<const double> nu(S, NR, NC);
    const double Tr = 298.15;
    // Entropy antiderivative: sum_{k<m} c_k T^(m-k)/(m-k) + c_m ln T.
    auto A_S = [&](int i, double t) {
        double s = 0.0;
        for (int k = 1; k < NCOEF; ++k) s = (s + coef.at1(i, k) / (NCOEF - k)) * t;
        return s + coef.at1(i, NCOEF) * std::log(t);
    };
    for (int r = 1; r <= NR; ++r) {
        double dH = 0.0, dS = 0.0;
        for (int i = 1; i <= NC; ++i) {
            const double v = nu.at1(r, i);
            if (v == 0.0) continue;
            const double hf = HF[static_cast<std::size_t>(i - 1)], gf = GF[static_cast<std::size_t>(i - 1)];
            const double H = h_polynomial(coef, i, T) - h_polynomial(coef, i, Tr) + 1000.0 * hf;
            const double Si = A_S(i, T) - A_S(i, Tr) + 1000.0 * (hf - gf) / Tr;
            dH += v * H;
            dS += v * Si;
        }
        K[static_cast<std::size_t>(r - 1)] = std::exp(-(dH - T * dS) / (kGasConstantK * T));
    }
}

void RES_EQ(std::span<const int> IX, int NX, std::span<const double> X, std::span<const double> F_in, double P,
            std::span<const double> K, std::span<const double> S, std::span<const double> A, int NC, int NR,
            std::span<double> R) {
    if (NC < 1 || NC > kComponents || NX < NR || NX > NC || NR < 0) refuse("RES_EQ", "dimensions out of range");
    require_size("RES_EQ", "IX", IX.size(), NX);
    require_size("RES_EQ", "X", X.size(), NX);
    require_size("RES_EQ", "F_in", F_in.size(), NC);
    require_size("RES_EQ", "K", K.size(), NR);
    require_size("RES_EQ", "R", R.size(), NX);
    const ColumnMajor<const double> nu(S, NR, NC);
    const ColumnMajor<const double> a(A, NX - NR, NC);
    std::array<double, kComponents> L{};
    int k = 1;
    for (int j = 1; j <= NC; ++j) {
        if (k <= NX && IX[static_cast<std::size_t>(k - 1)] == j) {
            L[static_cast<std::size_t>(j - 1)] = X[static_cast<std::size_t>(k - 1)];
            ++k;
        } else {
            L[static_cast<std::size_t>(j - 1)] = F_in[static_cast<std::size_t>(j - 1)];
        }
    }
    double total = 0.0;
    for (int j = 0; j < NC; ++j) total += L[static_cast<std::size_t>(j)];
    std::array<double, kComponents> p{};
    for (int j = 0; j < NC; ++j) p[static_cast<std::size_t>(j)] = L[static_cast<std::size_t>(j)] * P / total;
    for (int r = 1; r <= NR; ++r) {
        double Q = 1.0;
        for (int j = 1; j <= NC; ++j) {
            const double v = nu.at1(r, j);
            if (v == 0.0) continue;
            const double pj = p[static_cast<std::size_t>(j - 1)];
            Q = pj <= 0.0 ? 0.0 : std::pow(pj, v) * Q;
        }
        R[static_cast<std::size_t>(r - 1)] = Q - K[static_cast<std::size_t>(r - 1)];
    }
    for (int e = 1; e <= NX - NR; ++e) {
        double sum = 0.0;
        for (int j = 1; j <= NC; ++j)
            sum += a.at1(e, j) * (L[static_cast<std::size_t>(j - 1)] - F_in[static_cast<std::size_t>(j - 1)]);
        R[static_cast<std::size_t>(NR + e - 1)] = sum;
    }
}

void PREREFORMER(double P, double T, std::span<const double> y_in, double F_in, double tol, int max_calls, int iprint,
                 double dT_reforming, double dT_shift, std::span<const double> bounds, std::span<double> y_out,
                 double& F_out, int& IERR) {
    check_reactor("PREREFORMER", y_in, bounds, y_out);
    const Equilibrium eq{100, kReformerVariables, kReformerReactions,
                         {K_DAMPREF(T + dT_reforming), K_SHIFT(T + dT_shift)}};
    // Its own bounds (CO, CO2, H2, H2O, CH4), whatever the vector holds; the
    // upper ones what the inlet's elements allow (no molecule holds more than
    // one carbon or four hydrogen atoms). Methane alone stays above 0.4 of
    // the inlet flow where the steam is little and the natural gas lean.
    const std::array<double, 2 * kVariables> b = {1e-6, 0.0, 0.0, 0.0, 0.0,
                                                  1.0 * F_in, 1.0 * F_in, 2.0 * F_in, 2.0 * F_in, 1.0 * F_in};
    IERR = solve(eq, P, component_flows(y_in, F_in), F_in, state().equilibrium.prereformer, b, tol, max_calls, iprint,
                 y_out, F_out);
}

std::array<double, 14> reactor_bounds_row(std::span<const double> reactor_bounds, int r) {
    const ColumnMajor<const double> rb(reactor_bounds, 4, 14);
    std::array<double, 14> b{};
    for (int k = 1; k <= 14; ++k) b[static_cast<std::size_t>(k - 1)] = rb.at1(r, k);
    return b;
}

double enthalpy_flow(std::span<const double> y, double F, double T) {
    std::array<double, kComponents> cp{}, h{}, h_ref{};
    CPCOMPGEN(cp, h, T, CPCOEF_block(), kCpCoefficients, kComponents);
    CPCOMPGEN(cp, h_ref, kReferenceT, CPCOEF_block(), kCpCoefficients, kComponents);
    double H = 0.0;
    for (std::size_t i = 0; i < kComponents; ++i) H += ((h[i] - h_ref[i]) * 0.001 + HFORM()[i]) * y[i];
    return 1000.0 * H * F;
}

void PRIMAERREFORMER(double P, double T, std::span<const double> y_in, double F_in, double T_in, double tol,
                     int max_calls, int iprint, double dT_reforming, double dT_shift, std::span<const double> bounds,
                     std::span<double> y_out, double& F_out, double& Q, int& IERR) {
    check_reactor("PRIMAERREFORMER", y_in, bounds, y_out);
    const Equilibrium eq{200, kReformerVariables, kReformerReactions,
                         {K_DAMPREF(T + dT_reforming), K_SHIFT(T + dT_shift)}};
    IERR = solve(eq, P, component_flows(y_in, F_in), F_in, state().equilibrium.primary,
                 bounds_of(bounds, kReformerVariables, F_in), tol, max_calls, iprint, y_out, F_out);
    if (IERR == 0) Q = enthalpy_flow(y_in, F_in, T_in) - enthalpy_flow(y_out, F_out, T);
}

void SEKUNDAERLIKEVEKT(double P, double T, std::span<const double> y_in, double F_in, double V_O2, double x_Ar,
                       double dT_reforming, double dT_shift, double tol, int max_calls, int iprint,
                       std::span<const double> bounds, std::span<double> y_out, double& F_out, int& IERR) {
    check_reactor("SEKUNDAERLIKEVEKT", y_in, bounds, y_out);
    const Equilibrium eq{300, kReformerVariables, kReformerReactions,
                         {K_DAMPREF(T + dT_reforming), K_SHIFT(T + dT_shift)}};
    std::array<double, kComponents> F_comp = component_flows(y_in, F_in);
    // Oxygen (1 atm, 273.15 K) burns hydrogen to water before the equilibrium.
    const double molar_volume = 0.0820562 * 273.15 / 1.0;  // m3/kmol
    const double n_O2 = (1.0 - x_Ar) * V_O2 / molar_volume;
    const double n_Ar = V_O2 * x_Ar / molar_volume;
    F_comp[kH2 - 1] -= 2.0 * n_O2;
    F_comp[kH2O - 1] += 2.0 * n_O2;
    F_comp[kAr - 1] += n_Ar;
    IERR = solve(eq, P, F_comp, F_in, state().equilibrium.secondary, bounds_of(bounds, kReformerVariables, F_in), tol,
                 max_calls, iprint, y_out, F_out);
}

void SEKUNDAERREFORMER(double P, double T_start, std::span<const double> y_in, double F_in, double H_in, double V_O2,
                       double x_Ar, double tol, int max_calls, int iprint, double T_lo_C, double T_hi_C,
                       double dT_reforming, double dT_shift, std::span<const double> bounds, std::span<double> y_out,
                       double& F_out, double& T_out, int& IERR) {
    check_reactor("SEKUNDAERREFORMER", y_in, bounds, y_out);
    IERR = 0;
    int inner = 0;
    std::array<double, 1> X = {T_start}, F{};
    std::array<double, broyden_workspace(1)> W{};
    const std::array<double, 2> b = {T_lo_C + 273.15, T_hi_C + 273.15};
    // The energy balance at T: inlet minus outlet enthalpy flow, scaled.
    auto balance_at = [&](double T) {
        SEKUNDAERLIKEVEKT(P, T, y_in, F_in, V_O2, x_Ar, dT_reforming, dT_shift, tol, max_calls, iprint, bounds, y_out,
                          F_out, inner);
        return (H_in - enthalpy_flow(y_out, F_out, T)) / 1e9;
    };
    F[0] = balance_at(X[0]);
    int flag = 0;
    int ncall = 0;
    while (flag < kBroydenConverged && ncall <= max_calls) {
        ++ncall;
        DELBRO(1, X, F, tol, flag, ncall, b, 2, W, static_cast<int>(W.size()), iprint);
        F[0] = balance_at(X[0]);
    }
    if (ncall <= max_calls && flag == kBroydenConverged && inner == 0) {
        T_out = X[0];
        return;
    }
    // The outlet's enthalpy rises with its temperature, so the balance has a
    // root between the bounds exactly when it changes sign there. Without
    // one the reformer has no outlet within its limits: too much oxygen for
    // its feed, or too little.
    const double F_lo = balance_at(b[0]);
    const int inner_lo = inner;
    const double F_hi = balance_at(b[1]);
    const int inner_hi = inner;
    if (inner_lo == 0 && inner_hi == 0) {
        if (F_hi > 0.0) {
            IERR = kSecondaryTooHot;
            return;
        }
        if (F_lo < 0.0) {
            IERR = kSecondaryTooCold;
            return;
        }
        // A root between the bounds that the secant steps missed: regula
        // falsi (Illinois), the bracket kept.
        double lo = b[0], hi = b[1], f_lo = F_lo, f_hi = F_hi;
        int side = 0;
        for (int k = 0; k <= max_calls; ++k) {
            const double T = (lo * f_hi - hi * f_lo) / (f_hi - f_lo);
            const double f = balance_at(T);
            if (inner != 0) break;
            if (std::fabs(f) <= tol) {
                T_out = T;
                IERR = 0;
                return;
            }
            if ((f > 0.0) == (f_lo > 0.0)) {
                lo = T;
                f_lo = f;
                if (side == -1) f_hi /= 2.0;
                side = -1;
            } else {
                hi = T;
                f_hi = f;
                if (side == 1) f_lo /= 2.0;
                side = 1;
            }
        }
    }
    if (ncall > max_calls) {
        IERR = 311;
    } else if (flag > kBroydenConverged) {
        IERR = 310 + flag;
    } else {
        IERR = inner;
    }
}

void MEOHLIKEVREAKTOR(double P, double T, std::span<const double> y_in, double F_in, double tol, int max_calls,
                      int iprint, std::span<const double> bounds, std::span<double> y_out, double& F_out, int& IERR) {
    check_reactor("MEOHLIKEVREAKTOR", y_in, bounds, y_out);
    const Equilibrium eq{610, kMethanolVariables, kMethanolReactions, {K_MEOH(T), K_SHIFT(T)}};
    IERR = solve(eq, P, component_flows(y_in, F_in), F_in, state().equilibrium.methanol,
                 bounds_of(bounds, kMethanolVariables, F_in), tol, max_calls, iprint, y_out, F_out);
}

} // namespace orv::methanol
