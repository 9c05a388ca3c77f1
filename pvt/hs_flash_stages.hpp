// The stages of the two-phase branch of the PH/PS flash (HSFLASH2), declared
// so that a stage can be run alone. Each reads its settings, the fluid and
// the equation of state from the context it is handed (flash_context.hpp)
// and writes what it did into the outcome record out; kind is 1 (enthalpy)
// or 2 (entropy) and target the working target of the flash (H/R in K with
// the volume-shift term added, or S/R + ln P). The files hs_flash_*.cpp
// describe each.
#pragma once

#include "pvt/eos_state.hpp"
#include "pvt/flash_context.hpp"

#include <span>

namespace orv::pvt::hsstage {

// ln K from the two-phase PT flash of z at T; false, lnK untouched, when
// that flash gives one phase.
bool hs_start_from_pt(const FlashContext& ctx, int NC, std::span<const double> z, double T,
                      double P, std::span<double> lnK, HsFlashOutcome& out);

// The Newton iteration on ln K and T.
HsFlashStatus hs_newton(const FlashContext& ctx, int kind, int NC, std::span<const double> zc,
                        std::span<double> lnK, double& T, double P, double target,
                        std::span<double> x, std::span<double> y, double& beta, double& ZL,
                        double& ZV, HsFlashOutcome& out, bool split_given = false);

// Verdict of the check of a two-phase result from its own split.
enum class SplitCheck { kMet, kMissed, kUndecided };
SplitCheck hs_check_split(const FlashContext& ctx, int kind, int NC, std::span<const double> zc,
                          double T, double P, double target, std::span<const double> x,
                          std::span<const double> y, double beta, double& ZL, double& ZV,
                          HsFlashOutcome& out);

// The check of a result at T against the PT flash there.
bool hs_verify(const FlashContext& ctx, int kind, int NC, std::span<const double> zc, double T,
               double P, double target, std::span<double> x, std::span<double> y, double& beta,
               double& ZL, double& ZV, int& nphase, HsFlashOutcome& out);

// The PT flash at T (from the estimate in xp, yp, b for option 3) and the
// residual F of the specification of its answer, with its rate of change
// with T at fixed split.
void pt_residual(const FlashContext& ctx, int kind, int NC, std::span<const double> zc, double T,
                 double P, double target, int option, EosVector& zp, EosVector& xp, EosVector& yp,
                 double& b, double& zl, double& zv, int& nph, double& F, double& rate,
                 HsFlashOutcome& out);

// The temperature searched on the PT flash's answers alone, from the
// one-phase temperature (steps of growing length to a bracket, then regula
// falsi); the result the PT flash's answer there, with its flags. False,
// the result untouched, where the search meets no temperature, or, with
// lacking_only, where the answer it meets lacks no third phase.
bool hs_pt_search(const FlashContext& ctx, int kind, int NC, std::span<const double> zc,
                  double& T, double P, double target, std::span<double> x, std::span<double> y,
                  double& beta, double& ZL, double& ZV, int& nphase, bool lacking_only,
                  HsFlashOutcome& out);

// The two-phase branch: inside-out refinement, Newton iteration, check and
// one restart.
HsFlashStatus hs_two_phase(const FlashContext& ctx, int kind, int NC, std::span<const double> zc,
                           std::span<double> lnK, double& T, double P, double target,
                           std::span<double> x, std::span<double> y, double& beta, double& ZL,
                           double& ZV, int& nphase, HsFlashOutcome& out);

} // namespace orv::pvt::hsstage
