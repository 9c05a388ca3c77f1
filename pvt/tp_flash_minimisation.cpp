// The second-order steps of the two-phase PT flash on the Gibbs energy: the
// Newton restart from a previous split (NEWTPREV) and the trust-region
// minimisation that finishes a split substitution has not converged
// (GIBBSMIN).
#include "pvt/tp_flash.hpp"

#include "pvt/tp_flash_shared.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace orv::pvt {

using namespace tpshared;

// ---------------------------------------------------------------------------
// Newton restart from a previous split

void NEWTPREV(int NC, std::span<double> x, std::span<double> y, std::span<const double> z,
              double& beta, double T, double P, double TOL, int& status) {
    NEWTPREV(flash_context(), NC, x, y, z, beta, T, P, TOL, status);
}

void NEWTPREV(const FlashContext& ctx, int NC, std::span<double> x, std::span<double> y,
              std::span<const double> z, double& beta, double T, double P, double TOL,
              int& status) {
    check_count(NC, "NEWTPREV");
    need(z.size(), NC, "NEWTPREV", "z");
    status = 5;
    if (!usable(NC, x) || !usable(NC, y)) return;

    auto& work = ctx.tp.work;
    Vec lnphi_x;
    Vec lnphi_y;
    Vec lnK;
    Vec xs;
    Vec ys;
    eval_lnphi(ctx.eos, T, P, x, lnphi_x);
    eval_lnphi(ctx.eos, T, P, y, lnphi_y);
    for (int i = 0; i < NC; ++i) lnK[at0(i)] = lnphi_x[at0(i)] - lnphi_y[at0(i)];
    double b = 0.0;
    RACHRICE(ctx, NC, xs, ys, z, lnK, b);
    if (!strictly_inside(b)) return;

    Vec l;
    Vec v;
    for (int i = 0; i < NC; ++i) {
        l[at0(i)] = (1.0 - b) * xs[at0(i)];
        v[at0(i)] = b * ys[at0(i)];
    }
    eval_composition(ctx.eos, T, P, l, lnphi_x, work.phi_L);
    eval_composition(ctx.eos, T, P, v, lnphi_y, work.phi_V);
    // Gradient and Hessian of G in v, both scaled by beta (1 - beta);
    // components absent from the feed take no part.
    Vec g;
    std::span<double> H(work.hess);
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        g[k] = z[k] > 0.0 ? b * (1.0 - b) *
                                (std::log(ys[k]) + lnphi_y[k] - std::log(xs[k]) - lnphi_x[k])
                          : 0.0;
    }
    for (int j = 0; j < NC; ++j) {
        for (int i = 0; i < NC; ++i) {
            double h = 0.0;
            if (z[at0(i)] > 0.0 && z[at0(j)] > 0.0) {
                h = b * work.phi_L[eos_mat(i + 1, j + 1)] +
                    (1.0 - b) * work.phi_V[eos_mat(i + 1, j + 1)] - 1.0;
            }
            at(H, i, j, kLd) = h;
        }
        const auto k = at0(j);
        at(H, j, j, kLd) += z[k] > 0.0 ? z[k] / (xs[k] * ys[k]) : 1.0;
    }
    if (LDLFACT(kLd, NC, H, g, 1) != LdlStatus::kPositiveDefinite) {
        status = 1;
        return;
    }
    for (int corr = 1; corr <= kNewtprevCorrections; ++corr) {
        LDLFACT(kLd, NC, H, g, 2);
        double step = 0.0;
        double sum_l = 0.0;
        double sum_v = 0.0;
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            if (!(z[k] > 0.0)) continue;
            v[k] -= g[k];
            l[k] = z[k] - v[k];
            if (!(l[k] > 0.0) || !(v[k] > 0.0)) {
                status = 2;
                return;
            }
            step += std::abs(g[k]);
            sum_l += l[k];
            sum_v += v[k];
        }
        if (step * step < 0.1 * TOL) {
            beta = sum_v;
            for (int i = 0; i < NC; ++i) {
                x[at0(i)] = l[at0(i)] / sum_l;
                y[at0(i)] = v[at0(i)] / sum_v;
            }
            status = 0;
            return;
        }
        if (corr == kNewtprevCorrections) break;
        eval_lnphi(ctx.eos, T, P, l, lnphi_x);
        eval_lnphi(ctx.eos, T, P, v, lnphi_y);
        const double p = sum_l * sum_v;
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            g[k] = z[k] > 0.0 ? p * (std::log(v[k] / sum_v) + lnphi_y[k] -
                                     std::log(l[k] / sum_l) - lnphi_x[k])
                              : 0.0;
        }
    }
    status = 3;
}

// ---------------------------------------------------------------------------
// Gibbs-energy minimisation

namespace {

// The working record of one Gibbs-energy minimisation.
struct GibbsRun {
    const FlashContext& ctx;
    int NC;
    double T;
    double P;
    std::span<double> l;
    std::span<double> v;
    std::span<const double> z;
    Vec lnphi_l{};
    Vec lnphi_v{};
    Vec c{};  // scaling sqrt(z_i/(x_i y_i))
    Vec r{};  // scaled gradient
    Vec u{};  // scaled step
    Vec w1{};
    Vec w2{};
    Vec l_try{};
    Vec v_try{};
    double radius = 0.0;
};

// The split at the current amounts: phase sums, p = sum l sum v, the largest
// ln-fugacity difference, G and the scale of its terms.
struct GibbsPoint {
    double sl = 0.0;
    double sv = 0.0;
    double p = 0.0;
    double gmax = 0.0;
    double G = 0.0;
    double G_scale = 0.0;
};

// Reduced Gibbs energy sum l_i (ln x_i + ln phi_i(x)) + v_i (...) of trial
// amounts, with their compressibility factors (ln phi in the record).
double gm_gibbs(GibbsRun& run, std::span<const double> ll, std::span<const double> vv, double& zl,
                double& zv) {
    const int NC = run.NC;
    eos_lnphi_pair(run.ctx.eos, run.T, run.P, ll, vv, run.lnphi_l, run.lnphi_v, zl, zv);
    double sl = 0.0;
    double sv = 0.0;
    for (int i = 0; i < NC; ++i) {
        sl += ll[at0(i)];
        sv += vv[at0(i)];
    }
    double G = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        if (ll[k] > 0.0) G += ll[k] * (std::log(ll[k] / sl) + run.lnphi_l[k]);
        if (vv[k] > 0.0) G += vv[k] * (std::log(vv[k] / sv) + run.lnphi_v[k]);
    }
    return G;
}

// Largest ln-fugacity difference at the last evaluated split.
// The part of the ln-fugacity difference e_i (phase 2 less phase 1) that
// the split has still to remove. A component whose smaller amount lies in
// the phase its fugacity drives it out of, and is already below
// kTraceAtBound of its feed amount, is at its bound: the rest of the way
// moves less than that share of it (eight orders below the flash's
// tolerance) and changes the Gibbs energy by less than its rounding, while
// the steps, which can only halve such an amount, would crawl there for
// hundreds of iterations (the heavy ends in a free-water phase: 1e-25 of
// the feed where equilibrium wants 1e-260).
constexpr double kTraceAtBound = 1e-20;

double open_gap(double e, double l, double v, double z) {
    const double smaller = std::min(l, v);
    const bool leaving = v <= l ? e > 0.0 : e < 0.0;
    return leaving && smaller <= kTraceAtBound * z ? 0.0 : std::abs(e);
}

double gm_fugacity_gap(const GibbsRun& run, double sl, double sv) {
    double gmax = 0.0;
    for (int i = 0; i < run.NC; ++i) {
        const auto k = at0(i);
        if (!(run.z[k] > 0.0)) continue;
        const double e = std::log(run.v[k] / sv) + run.lnphi_v[k] - std::log(run.l[k] / sl) -
                         run.lnphi_l[k];
        gmax = std::max(gmax, open_gap(e, run.l[k], run.v[k], run.z[k]));
    }
    return gmax;
}

// Steps a to c: both phases with composition derivatives, the scaled
// gradient and G at the current amounts.
GibbsPoint gm_evaluate(GibbsRun& run, double& ZL, double& ZV) {
    const int NC = run.NC;
    const auto z = run.z;
    auto& work = run.ctx.tp.work;
    ZL = eval_composition(run.ctx.eos, run.T, run.P, run.l, run.lnphi_l, work.phi_L);
    ZV = eval_composition(run.ctx.eos, run.T, run.P, run.v, run.lnphi_v, work.phi_V);
    GibbsPoint pt;
    for (int i = 0; i < NC; ++i) {
        pt.sl += run.l[at0(i)];
        pt.sv += run.v[at0(i)];
    }
    pt.p = pt.sl * pt.sv;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        if (z[k] > 0.0) {
            const double xi = run.l[k] / pt.sl;
            const double yi = run.v[k] / pt.sv;
            run.c[k] = std::sqrt(z[k] / (xi * yi));
            const double e = std::log(yi) + run.lnphi_v[k] - std::log(xi) - run.lnphi_l[k];
            run.r[k] = -e * pt.p / run.c[k];
            pt.gmax = std::max(pt.gmax, open_gap(e, run.l[k], run.v[k], z[k]));
            const double gl = run.l[k] * (std::log(xi) + run.lnphi_l[k]);
            const double gv = run.v[k] * (std::log(yi) + run.lnphi_v[k]);
            pt.G += gl + gv;
            pt.G_scale += std::abs(gl) + std::abs(gv);
        } else {
            run.c[k] = 1.0;
            run.r[k] = 0.0;
        }
    }
    return pt;
}

// The scaled Hessian (s_V Phi^L + s_L Phi^V - 1)/(c_i c_j) + I.
void gm_hessian(const GibbsRun& run, const GibbsPoint& pt) {
    const int NC = run.NC;
    auto& work = run.ctx.tp.work;
    std::span<double> H(work.hess);
    for (int j = 0; j < NC; ++j) {
        for (int i = 0; i < NC; ++i) {
            double h = 0.0;
            if (run.z[at0(i)] > 0.0 && run.z[at0(j)] > 0.0) {
                h = (pt.sv * work.phi_L[eos_mat(i + 1, j + 1)] +
                     pt.sl * work.phi_V[eos_mat(i + 1, j + 1)] - 1.0) /
                    (run.c[at0(i)] * run.c[at0(j)]);
            }
            at(H, i, j, kLd) = h;
        }
        at(H, j, j, kLd) += 1.0;
    }
}

// What the line search of one iteration found.
struct GibbsStep {
    bool accepted = false;
    int tries = 0;
    double mu = 0.0;
    double unorm = 0.0;        // the step taken
    double model_unorm = 0.0;  // the model's step, before amounts were held to half
    double G_new = 0.0;
    double zl = 0.0;
    double zv = 0.0;
};

// Step e: trust-region steps, each moving the smaller phase amount, until
// one does not raise G (the radius shrinks to a fifth of the step after
// each refusal), at most kLineSearchTries.
GibbsStep gm_line_search(GibbsRun& run, double G, double G_scale, double ZL, double ZV) {
    const int NC = run.NC;
    const auto z = run.z;
    auto& work = run.ctx.tp.work;
    GibbsStep st;
    st.zl = ZL;
    st.zv = ZV;
    for (; st.tries < kLineSearchTries; ++st.tries) {
        st.mu = 0.0;
        NEWTSAFE(NC, kLd, work.hess, work.fact, run.r, run.radius, kTrustSigma, st.mu, run.u,
                 run.w1, run.w2, st.unorm);
        st.model_unorm = st.unorm;
        double norm2 = 0.0;
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            if (!(z[k] > 0.0)) {
                run.l_try[k] = run.l[k];
                run.v_try[k] = run.v[k];
                run.u[k] = 0.0;
                continue;
            }
            // Move the smaller phase amount, so that the larger one is
            // the difference and no digits are lost; never by more than half.
            const double delta = run.u[k] / run.c[k];
            if (run.l[k] - delta <= run.v[k] + delta) {
                run.l_try[k] = std::max(run.l[k] - delta, 0.5 * run.l[k]);
                run.v_try[k] = z[k] - run.l_try[k];
            } else {
                run.v_try[k] = std::max(run.v[k] + delta, 0.5 * run.v[k]);
                run.l_try[k] = z[k] - run.v_try[k];
            }
            run.u[k] = (run.v_try[k] - run.v[k]) * run.c[k];
            norm2 += run.u[k] * run.u[k];
        }
        st.unorm = std::sqrt(norm2);
        st.G_new = gm_gibbs(run, std::span<const double>(run.l_try.data(), at0(NC)),
                            std::span<const double>(run.v_try.data(), at0(NC)), st.zl, st.zv);
        if (st.G_new <= G + std::min(kGibbsSlack, kGibbsSlackRelative * G_scale)) {
            st.accepted = true;
            return st;
        }
        run.radius = st.unorm / 5.0;
    }
    return st;
}

} // namespace

GibbsMinResult GIBBSMIN(int NC, int& status, double T, double P, std::span<double> l,
                        std::span<double> v, std::span<const double> z, double& ZL, double& ZV,
                        double gF, bool diagnostics) {
    return GIBBSMIN(flash_context(), NC, status, T, P, l, v, z, ZL, ZV, gF, diagnostics);
}

GibbsMinResult GIBBSMIN(const FlashContext& ctx, int NC, int& status, double T, double P,
                        std::span<double> l, std::span<double> v, std::span<const double> z,
                        double& ZL, double& ZV, double gF, bool diagnostics) {
    check_count(NC, "GIBBSMIN");
    need(l.size(), NC, "GIBBSMIN", "l");
    need(v.size(), NC, "GIBBSMIN", "v");
    need(z.size(), NC, "GIBBSMIN", "z");
    status = 0;
    GibbsMinResult result;
    const double tol = ctx.tol;
    const int maxit = ctx.maxit;
    auto& work = ctx.tp.work;

    double beta = 0.0;
    for (int i = 0; i < NC; ++i) beta += v[at0(i)];
    double sum_z = 0.0;
    for (int i = 0; i < NC; ++i) sum_z += z[at0(i)];
    // Both phases must be present: the minimisation works on a split.
    if (!(beta > 0.0 && beta < sum_z)) return result;
    GibbsRun run{ctx, NC, T, P, l, v, z};
    run.radius = 0.5 * std::min(beta, sum_z - beta);

    for (int it = 1; it <= maxit; ++it) {
        const GibbsPoint pt = gm_evaluate(run, ZL, ZV);
        result.dG = pt.G - gF;
        if (pt.gmax < tol) {
            result.converged = true;
            return result;
        }
        result.iterations = it;
        gm_hessian(run, pt);
        const GibbsStep st = gm_line_search(run, pt.G, pt.G_scale, ZL, ZV);
        if (!st.accepted) {
            ++result.limits_reached;
            return result;
        }
        const double rho = change_ratio(st.G_new - pt.G,
                                        model_change(NC, work.hess, run.r, run.u) / pt.p,
                                        pt.G_scale);
        if (diagnostics) {
            print_line("(' IT',I2,' LOOP',I2,' VAPF ',F6.4,' SMX ',F5.3,' C/P ',F5.2,"
                       "' GMAX ',E10.2,' DG/RT ',E10.3)",
                       {static_cast<long long>(it), static_cast<long long>(st.tries + 1), pt.sv,
                        run.radius, rho, pt.gmax, pt.G - gF});
        }
        // The trust radius follows the model's step: a trace driven out of
        // a phase, whose amount each step can only halve, would otherwise
        // shrink it with every halving until no component could move (the
        // water of a wet gas at 200 bar, its butanes at 1e-17 of their feed,
        // the radius down to 0 and CO2 still 2e-8 from equilibrium).
        run.radius = new_radius(run.radius, rho, st.model_unorm, st.mu);
        for (int i = 0; i < NC; ++i) {
            l[at0(i)] = run.l_try[at0(i)];
            v[at0(i)] = run.v_try[at0(i)];
        }
        ZL = st.zl;
        ZV = st.zv;
        result.dG = st.G_new - gF;
    }
    // Iteration limit: the last accepted split stands. Its fugacities are
    // those of the last line-search evaluation, which tells whether it
    // happens to meet the tolerance anyway.
    ++result.limits_reached;
    double sl = 0.0;
    double sv = 0.0;
    for (int i = 0; i < NC; ++i) {
        sl += l[at0(i)];
        sv += v[at0(i)];
    }
    result.converged = gm_fugacity_gap(run, sl, sv) < tol;
    return result;
}

} // namespace orv::pvt
