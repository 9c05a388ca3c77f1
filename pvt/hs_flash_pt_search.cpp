// The PH and PS flash's fallback: the temperature searched on the PT
// flash's answers alone, and the blend of the answers at the two ends of a
// bracket that closes short of the specification.
#include "pvt/hs_flash.hpp"

#include "pvt/hs_flash_shared.hpp"
#include "pvt/hs_flash_stages.hpp"
#include "pvt/tp_flash.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orv::pvt {

using namespace hsshared;

namespace hsstage {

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

} // namespace orv::pvt
