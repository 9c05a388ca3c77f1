// The two-phase PH and PS flash's entry (HSFLASH2): the one-phase
// temperature, the root switch and the lever rule of one component, the
// stability test there and the two-phase branch, and the search on the PT
// flash's answers where the branch fails.
#include "pvt/hs_flash.hpp"

#include "common/error.hpp"
#include "pvt/hs_flash_shared.hpp"
#include "pvt/hs_flash_stages.hpp"
#include "pvt/numerics.hpp"
#include "pvt/package_files.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace orv::pvt {

using namespace hsshared;

namespace {

double shift_sum(const EosState& eos, int NC, std::span<const double> z) {
    const auto& c = eos.c_shift;
    double s = 0.0;
    for (int i = 0; i < NC; ++i) s += z[at0(i)] * c[at0(i)];
    return s;
}

} // namespace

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
