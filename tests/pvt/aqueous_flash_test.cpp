// Two-phase PT, PH and PS flashes of fluids with water: the plant fluid at
// 0.5 %, 5 % and 30 % water (SRK, and at 30 % also under Huron-Vidal mixing)
// and a methanol/water/hydrocarbon fluid under Huron-Vidal mixing.
//
// On every state of a grid: material balance, equal fugacities, and a
// stability search written here (successive substitution from Wilson
// vapour-like and liquid-like trials, from each pure component and from
// near-pure water) against the result. Where that search finds a third
// phase, two phases cannot describe the state; the two-phase result must then
// be the split of lower Gibbs energy than the one this test converges from
// the destabilising trial. The PH and PS flashes at the PT result's enthalpy
// and entropy either return the PT temperature or report a failure, never a
// wrong temperature as converged.
//
// The fugacity coefficients come from the package's equation of state
// (EOSFUG), whose derivatives and mixing rules are tested on their own; what
// is independent here is the trial set, the search and the splits.
#include "common/channels.hpp"
#include "eos_test_fluids.hpp"
#include "stability_search.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/hs_flash.hpp"
#include "pvt/interface.hpp"
#include "pvt/phase_props.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

constexpr int kPH = 2;
constexpr int kPS = 3;

// Methanol-inhibited wet gas with a light condensate.
Fluid methanol_fluid() {
    return {"methanol/water/hydrocarbon",
            {kMeOH, kH2O, kCO2, kC1, kC2, kC3, kNC4, kC6, kC7, kC10},
            {0.04, 0.10, 0.02, 0.60, 0.07, 0.05, 0.03, 0.03, 0.03, 0.03}};
}

struct Case {
    Fluid fluid;
    int model;
};

std::vector<Case> fluids() {
    return {{plant_fluid(0.005), kEosSrk},
            {plant_fluid(0.05), kEosSrk},
            {plant_fluid(0.30), kEosSrk},
            {plant_fluid(0.30), kEosSrkHuronVidal},
            {methanol_fluid(), kEosSrkHuronVidal}};
}

void load(const Case& c) {
    state().reset();
    ASSERT_EQ(setup(c.fluid.comps, c.model), 0) << c.fluid.name;
    set_flash_control(1e-12, 100);
    state().transport.density_method = 2;
}

std::string describe(const Case& c) {
    return std::string(c.fluid.name) + (c.model == kEosSrkHuronVidal ? " (Huron-Vidal)" : " (SRK)");
}

double sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

std::vector<double> normalised(std::vector<double> v) {
    const double s = sum(v);
    for (double& e : v) e /= s;
    return v;
}

std::vector<double> lnphi(const std::vector<double>& n, double T, double P) {
    return package_lnphi(n, T, P);
}

// Reduced Gibbs energy sum x_i (ln x_i + ln phi_i) of a phase, per mole.
double g(const std::vector<double>& n, double T, double P) {
    const auto x = normalised(n);
    const auto lp = lnphi(x, T, P);
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] > 0.0) s += x[i] * (std::log(x[i]) + lp[i]);
    }
    return s;
}

// The tangent plane d_i = ln f_i/P of a result: of its single phase, or for
// two phases from the phase that holds more of each component (a component
// whose K-value reached the package's exp(+-200) clamp has no digits left in
// the other).
std::vector<double> tangent(const std::vector<double>& x, const std::vector<double>* y, double T,
                            double P) {
    const std::size_t n = x.size();
    const auto lx = lnphi(x, T, P);
    const auto ly = y != nullptr ? lnphi(*y, T, P) : lx;
    std::vector<double> d(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        if (y != nullptr && (*y)[i] > x[i]) {
            d[i] = std::log((*y)[i]) + ly[i];
        } else if (x[i] > 0.0) {
            d[i] = std::log(x[i]) + lx[i];
        }
    }
    return d;
}

// Smallest modified tangent-plane distance against zref reached by
// successive substitution from each trial of the shared search; W receives the trial phase
// (normalised) of the smallest.
double min_tm(const Fluid& f, const std::vector<double>& zref, const std::vector<double>& d,
              double T, double P, std::vector<double>* W_min = nullptr) {
    const auto found = stability_search(
        stability_trials(f.comps, zref, T, P), zref, d,
        [&](const std::vector<double>& W) { return lnphi(W, T, P); }, 300, 1e-10);
    if (W_min != nullptr) *W_min = normalised(found.W);
    return found.tm;
}

// A two-phase split of z converged here by successive substitution from
// the trial phase W against the feed; its Gibbs energy per mole of feed, or
// +infinity when the substitution falls to one phase.
double split_gibbs(const std::vector<double>& z, const std::vector<double>& W, double T, double P) {
    const std::size_t n = z.size();
    std::vector<double> lnK(n);
    const auto lw = lnphi(W, T, P);
    const auto lz = lnphi(z, T, P);
    for (std::size_t i = 0; i < n; ++i) lnK[i] = lz[i] - lw[i];  // W as phase 2 of K = y/x
    std::vector<double> x(n), y(n);
    double beta = 0.5;
    for (int it = 0; it < 2000; ++it) {
        // Rachford-Rice by bisection.
        auto f = [&](double b) {
            double s = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const double K = std::exp(lnK[i]);
                s += z[i] * (K - 1.0) / (1.0 + b * (K - 1.0));
            }
            return s;
        };
        if (f(0.0) <= 0.0 || f(1.0) >= 0.0) return std::numeric_limits<double>::infinity();
        double lo = 0.0, hi = 1.0;
        for (int k = 0; k < 200; ++k) {
            const double mid = 0.5 * (lo + hi);
            (f(mid) > 0.0 ? lo : hi) = mid;
        }
        beta = 0.5 * (lo + hi);
        for (std::size_t i = 0; i < n; ++i) {
            const double K = std::exp(lnK[i]);
            x[i] = z[i] / (1.0 + beta * (K - 1.0));
            y[i] = K * x[i];
        }
        const auto lx = lnphi(x, T, P);
        const auto ly = lnphi(y, T, P);
        double change = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double next = lx[i] - ly[i];
            change = std::max(change, std::abs(next - lnK[i]));
            lnK[i] = next;
        }
        if (change < 1e-12) break;
    }
    return (1.0 - beta) * g(x, T, P) + beta * g(y, T, P);
}

struct PtResult {
    std::vector<double> z, x, y;
    double ZL = 0.0, ZV = 0.0, beta = 0.0;
    int nphase = 0, ier = -1;
    TpFlashOutcome outcome;
};

PtResult pt_flash(const Fluid& f, double T, double P) {
    PtResult r;
    r.z = normalised(f.z);
    r.x.assign(r.z.size(), 0.0);
    r.y.assign(r.z.size(), 0.0);
    int option = 0;
    TPFLASH2(static_cast<int>(r.z.size()), P, T, r.z, option, r.x, r.y, r.ZL, r.ZV, r.beta,
             r.nphase, r.ier);
    r.outcome = state().tp_flash.last;
    return r;
}

// Enthalpy H/R or entropy S/R of a PT result, from the package's caloric
// properties of its phases.
double specification(const PtResult& r, double T, double P, int mode) {
    const int n = static_cast<int>(r.z.size());
    auto value = [&](const std::vector<double>& x) {
        double H = 0.0, S = 0.0, Cp = 0.0;
        int ier = 0;
        CALORIC(n, P, T, x, 'H', H, S, Cp, ier);
        return mode == kPH ? H : S;
    };
    if (r.nphase == 1) return value(r.z);
    return (1.0 - r.beta) * value(r.x) + r.beta * value(r.y);
}

// Silences ERRWARN on the package's print channel 0 for a scope.
class Quiet {
public:
    Quiet() { orv::io::channels().set_default_output(&sink_); }
    ~Quiet() { orv::io::channels().set_default_output(nullptr); }

private:
    std::ostringstream sink_;
};

class AqueousFlash : public ::testing::Test {
protected:
    void TearDown() override { state().reset(); }
};

// Tolerances: the balance holds by construction of the split; fugacities
// are equal to the flash tolerance with room for rounding in 19-component
// sums; the stability search is held to the flash's threshold for
// instability; a two-phase result in a three-phase region may exceed the
// Gibbs energy of this test's alternative split only by the convergence
// level of the two splits.
constexpr double kBalanceTol = 1e-12;
constexpr double kFugacityTol = 1e-9;
constexpr double kTmTol = -1e-7;
constexpr double kGibbsTol = 1e-9;

// ---------------------------------------------------------------------------
// PT flash: invariants over a grid of states

TEST_F(AqueousFlash, PtInvariantsOverAGrid) {
    Quiet quiet;
    const double bar = kBar;
    for (const Case& c : fluids()) {
        load(c);
        int three_phase = 0;
        for (double P_bar : {5.0, 30.0, 70.0, 150.0}) {
            for (double T : {260.0, 300.0, 360.0, 420.0}) {
                const double P = P_bar * bar;
                SCOPED_TRACE(describe(c) + " T=" + std::to_string(T) + " K P=" +
                             std::to_string(P_bar) + " bar");
                const PtResult r = pt_flash(c.fluid, T, P);
                ASSERT_EQ(r.ier, 0);
                const std::size_t n = r.z.size();
                if (r.nphase == 2) {
                    for (std::size_t i = 0; i < n; ++i) {
                        EXPECT_NEAR((1.0 - r.beta) * r.x[i] + r.beta * r.y[i], r.z[i], kBalanceTol);
                    }
                    const auto lx = lnphi(r.x, T, P);
                    const auto ly = lnphi(r.y, T, P);
                    for (std::size_t i = 0; i < n; ++i) {
                        // A K-value at the package's exp(+-200) clamp, or a
                        // Amounts below 1e-60 carry no digits that matter.
                        if (std::min(r.x[i], r.y[i]) < 1e-60) continue;
                        EXPECT_NEAR(std::log(r.x[i]) + lx[i], std::log(r.y[i]) + ly[i], kFugacityTol)
                            << "component " << i + 1;
                    }
                }
                const auto& ref = r.nphase == 2 ? r.x : r.z;
                std::vector<double> W;
                const double tm = min_tm(c.fluid, ref,
                                         tangent(ref, r.nphase == 2 ? &r.y : nullptr, T, P), T, P, &W);
                if (tm >= kTmTol) continue;
                // Two phases do not suffice: the result must be the lower split.
                ++three_phase;
                const double G = r.nphase == 2
                                     ? (1.0 - r.beta) * g(r.x, T, P) + r.beta * g(r.y, T, P)
                                     : g(r.z, T, P);
                const double G_alt = split_gibbs(r.z, W, T, P);
                EXPECT_LE(G, G_alt + kGibbsTol) << "a split of lower Gibbs energy exists (tm "
                                                << tm << ", phases " << r.nphase << ")";
                EXPECT_LT(G, g(r.z, T, P)) << "an unstable feed returned as one phase";
            }
        }
        std::printf("[          ] %s: %d of 16 states need three phases\n", describe(c).c_str(),
                    three_phase);
    }
}

// The state of the report: 30 % water at 5 bar and 360 K came back as one
// stable vapour, yet a near-pure water phase splits off (and a hydrocarbon
// liquid too: three phases). The two-phase result is now a split, of lower
// Gibbs energy than the vapour-water split this test converges from
// near-pure water.
TEST_F(AqueousFlash, FreeWaterIsFoundWhereTheKValueTrialsMissIt) {
    Quiet quiet;
    const Case c{plant_fluid(0.30), kEosSrk};
    load(c);
    const double T = 360.0;
    const double P = 5.0 * kBar;
    const PtResult r = pt_flash(c.fluid, T, P);
    ASSERT_EQ(r.nphase, 2);
    EXPECT_TRUE(r.outcome.converged);
    EXPECT_FALSE(r.outcome.warned);
    EXPECT_GE(r.outcome.third_phase_splits, 1);
    std::vector<double> water(r.z.size(), 1e-4);
    water[0] = 1.0;
    const double G = (1.0 - r.beta) * g(r.x, T, P) + r.beta * g(r.y, T, P);
    EXPECT_LT(G, g(r.z, T, P));
    EXPECT_LE(G, split_gibbs(r.z, normalised(water), T, P) + kGibbsTol);
}

// A lean gas with 5 and 30 % water at 200-300 K and 0.5-20 bar: vapour and
// water, sometimes a condensate too. The two-phase flash never calls its
// answer unconverged: it returns the equilibrium (IER 0), the multiphase
// flash's answer of the same Gibbs energy, or its best split marked as
// lacking a third phase where the multiphase answer holds three.
TEST_F(AqueousFlash, WetLeanGasAtLowPressureIsNeverCalledAFailure) {
    Quiet quiet;
    int states = 0, lost = 0;
    for (double water : {0.05, 0.30}) {
        const Fluid f = wet_lean_gas(water);
        load({f, kEosSrk});
        const int NC = static_cast<int>(f.z.size());
        for (double T = 200.0; T <= 300.0; T += 10.0) {
            for (double bar : {0.5, 1.0, 2.0, 3.0, 5.0, 10.0, 20.0}) {
                SCOPED_TRACE(std::to_string(water) + " water, " + std::to_string(T) + " K, " +
                             std::to_string(bar) + " bar");
                ++states;
                const double P = bar * kBar;
                std::array<std::array<double, NMX * 3>, 2> X{};
                std::array<std::array<double, 3>, 2> beta{};
                std::array<int, 2> nph{}, ier{};
                for (int k = 0; k < 2; ++k) {
                    state().flash.flash_kind = k == 0 ? kFlashKindTwoPhase : kFlashKindMultiphase;
                    std::vector<double> z = f.z;
                    std::array<int, 3> iphase{};
                    double p = P, t = T, pout = 0.0;
                    int iopt = 0;
                    FLASHDRV(1, p, T, NC, z, iopt, t, nph[k], iphase, beta[k], X[k], pout, ier[k]);
                }
                ASSERT_EQ(ier[1], 0);
                if (ier[0] == kFlashPhaseLost) {
                    ++lost;
                    EXPECT_EQ(nph[1], 3);
                    continue;
                }
                ASSERT_EQ(ier[0], 0);
                ASSERT_EQ(nph[0], nph[1]);
                const auto gibbs = [&](int k) {
                    double G = 0.0;
                    for (int j = 0; j < nph[k]; ++j) {
                        std::vector<double> x(X[k].begin() + j * NMX, X[k].begin() + j * NMX + NC);
                        G += beta[k][static_cast<std::size_t>(j)] * g(x, T, P);
                    }
                    return G;
                };
                EXPECT_NEAR(gibbs(0), gibbs(1), kGibbsTol);
            }
        }
    }
    state().flash.flash_kind = kFlashKindTwoPhase;
    EXPECT_EQ(states, 2 * 11 * 7);
    EXPECT_GT(lost, 0);
    EXPECT_LT(lost, states / 2);
}

// ---------------------------------------------------------------------------
// PH and PS round trips

struct RoundTrip {
    int states = 0;
    int failures = 0;
    int wrong = 0;
    double worst_K = 0.0;
};

RoundTrip round_trips(const Case& c, int mode, const std::vector<double>& pressures_bar,
                      const std::vector<double>& temperatures) {
    RoundTrip rt;
    for (double P_bar : pressures_bar) {
        for (double T : temperatures) {
            const double P = P_bar * kBar;
            const PtResult pt = pt_flash(c.fluid, T, P);
            const double spec = specification(pt, T, P, mode);
            std::vector<double> z = normalised(c.fluid.z);
            std::vector<double> x(z.size()), y(z.size());
            double T_out = 0.0, ZL = 0.0, ZV = 0.0, beta = 0.0;
            int nphase = 0, ier = 0;
            HSFLASH2(mode, static_cast<int>(z.size()), z, x, y, T_out, P, spec, 0.0, ZL, ZV, beta,
                     nphase, ier);
            ++rt.states;
            if (ier != 0) {
                ++rt.failures;
                continue;
            }
            const double err = std::abs(T_out - T);
            if (err > 1e-6) {
                ++rt.wrong;
                rt.worst_K = std::max(rt.worst_K, err);
                ADD_FAILURE() << describe(c) << (mode == kPH ? " PH" : " PS") << " at " << P_bar
                              << " bar, " << T << " K: returned " << T_out << " K with IER 0";
            }
        }
    }
    return rt;
}

// The 105 states of the report (5-150 bar, 260-460 K): no temperature is
// returned as converged unless it is the PT flash's.
TEST_F(AqueousFlash, PhAndPsRoundTripsNeverReturnAWrongTemperature) {
    Quiet quiet;
    const std::vector<double> pressures = {5.0, 10.0, 20.0, 40.0, 70.0, 100.0, 150.0};
    std::vector<double> temperatures;
    for (int k = 0; k < 15; ++k) temperatures.push_back(260.0 + k * 200.0 / 14.0);
    for (const Case& c : fluids()) {
        load(c);
        for (int mode : {kPH, kPS}) {
            const RoundTrip rt = round_trips(c, mode, pressures, temperatures);
            EXPECT_EQ(rt.wrong, 0);
            std::printf("[          ] %s %s: %d states, %d failures reported\n",
                        describe(c).c_str(), mode == kPH ? "PH" : "PS", rt.states, rt.failures);
        }
    }
}

// ---------------------------------------------------------------------------
// Dry fluids: a grid of states, 150-450 K and 1-150 bar, for the six-
// component gas, a ten-component gas with N2 and CO2 and the 19-component
// plant fluid without water. Every PH and PS result returns the PT
// temperature and meets phase equilibrium to 1e-10 in ln f; none fails. The
// regular suite runs a 15 x 15 grid; ORV_FULL_GRID=1 runs 100 x 100.

TEST_F(AqueousFlash, DryFluidRoundTripsOverAGrid) {
    Quiet quiet;
    const char* full = std::getenv("ORV_FULL_GRID");
    const int points = (full != nullptr && full[0] == '1') ? 100 : 15;
    const std::vector<Case> dry = {{natural_gas(), kEosSrk},
                                   {lean_gas(), kEosSrk},
                                   {plant_fluid(0.0), kEosSrk}};
    for (const Case& c : dry) {
        load(c);
        int failures = 0;
        int states = 0;
        int split_checks = 0;  // two-phase results checked from their own split
        double worst_lnf = 0.0;
        for (int ip = 0; ip < points; ++ip) {
            const double P_bar = 1.0 + (150.0 - 1.0) * ip / (points - 1);
            const double P = P_bar * kBar;
            for (int it = 0; it < points; ++it) {
                const double T = 150.0 + 300.0 * it / (points - 1);
                const PtResult pt = pt_flash(c.fluid, T, P);
                for (int mode : {kPH, kPS}) {
                    const double spec = specification(pt, T, P, mode);
                    std::vector<double> z = normalised(c.fluid.z);
                    std::vector<double> x(z.size()), y(z.size());
                    double T_out = 0.0, ZL = 0.0, ZV = 0.0, beta = 0.0;
                    int nphase = 0, ier = 0;
                    HSFLASH2(mode, static_cast<int>(z.size()), z, x, y, T_out, P, spec, 0.0, ZL,
                             ZV, beta, nphase, ier);
                    ++states;
                    split_checks += state().hs_flash.last.split_checks;
                    if (ier != 0) {
                        ++failures;
                        ADD_FAILURE() << describe(c) << (mode == kPH ? " PH" : " PS") << " at "
                                      << P_bar << " bar, " << T << " K failed: "
                                      << state().hs_flash.last.message;
                        continue;
                    }
                    EXPECT_NEAR(T_out, T, 1e-6) << describe(c) << " at " << P_bar << " bar";
                    if (nphase != 2) continue;
                    const auto lx = lnphi(x, T_out, P);
                    const auto ly = lnphi(y, T_out, P);
                    for (std::size_t i = 0; i < z.size(); ++i) {
                        if (std::min(x[i], y[i]) < 1e-60) continue;
                        worst_lnf = std::max(worst_lnf, std::abs(std::log(x[i]) + lx[i] -
                                                                 std::log(y[i]) - ly[i]));
                    }
                }
            }
        }
        EXPECT_LE(worst_lnf, 1e-10) << describe(c);
        // The dry fluids' two-phase results are checked from their split
        // (the plant fluid, loaded with water, by the PT flash).
        if (!aqueous_fluid_loaded()) {
            EXPECT_GT(split_checks, 0) << describe(c);
        }
        std::printf("[          ] %s: %d PH and PS flashes, %d failures, worst ln f gap %.2g\n",
                    describe(c).c_str(), states, failures, worst_lnf);
    }
}

} // namespace
} // namespace orv::pvt
