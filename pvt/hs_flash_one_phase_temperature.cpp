// The temperature at which the feed of the PH or PS flash, as one phase,
// meets the specification (TSINGLE): a bracketing search with secant moves
// and the move to a switch between the two roots of the cubic.
#include "pvt/hs_flash.hpp"

#include "pvt/hs_flash_shared.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv::pvt {

using namespace hsshared;

namespace {

// The ideal-gas heat capacity alone, as IGHSCP gives it (the scan of the
// polynomial needs neither H nor the logarithm of S).
double ideal_gas_cp(const EosState& eos, double T) {
    const auto& c = eos.cp_mix;
    const double T2 = T * T;
    return c[0] + c[1] * T + c[2] * T2 + c[3] * T2 * T;
}

} // namespace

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

} // namespace orv::pvt
