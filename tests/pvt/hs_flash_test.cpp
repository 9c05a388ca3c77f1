// Two-phase PH and PS flash: round trips PT flash -> H (S) -> PH (PS) flash
// over the PT flash's table of states and over a grid of states, the
// single-component lever rule at the saturation temperature (found here
// independently from the textbook cubic), specifications beside a root
// switch, the iteration limit, the bounded temperature search, the caller's
// arrays and temperature, input errors and the extrapolation and
// quasi-Newton building blocks.
#include "pvt/hs_flash.hpp"

#include "common/channels.hpp"
#include "common/error.hpp"
#include "eos_test_fluids.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/mp_hs_flash.hpp"
#include "pvt/phase_props.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

// ---------------------------------------------------------------------------
// Set-up of the fluids of eos_test_fluids.hpp, the same as the PT flash tests use.

constexpr int kPH = 2;
constexpr int kPS = 3;

void load(const Fluid& f, int maxit = 100) {
    state().reset();
    ASSERT_EQ(setup(f.comps), 0) << f.name;
    set_flash_control(1e-12, maxit);
    // Volume translation in densities and enthalpies, as the package's set-up selects.
    state().transport.density_method = 2;
}

// Enthalpy H/R (K) and entropy S/R of a phase at a chosen root of the cubic,
// defined as the package's caloric properties define them: ideal gas
// (relative to 273.15 K and 1 atm) plus the residual values, less
// P sum x_i c_i in H (volume translation) and the ideal mixing term in S.
struct Caloric {
    double H = 0.0;
    double S = 0.0;
    double Z = 0.0;
};

Caloric caloric(const std::vector<double>& x, double T, double P, int selector = kRootGibbs) {
    const int n = static_cast<int>(x.size());
    IGCPMIX(n, x);
    double H0 = 0.0, S0 = 0.0, Cp0 = 0.0;
    IGHSCP(T, H0, S0, Cp0);
    int indicator = 0;
    double p = P;
    double Z = 0.0;
    std::vector<double> lnphi(x.size()), dT(x.size()), dP(x.size());
    EosResultVector res{};
    EOSFUG(2, selector, indicator, T, p, Z, x, lnphi, dT, dP, {}, res);
    double shift = 0.0, mixing = 0.0;
    for (int i = 0; i < n; ++i) {
        shift += x[static_cast<std::size_t>(i)] * state().eos.c_shift[static_cast<std::size_t>(i)];
        if (x[static_cast<std::size_t>(i)] > 0.0) {
            mixing += x[static_cast<std::size_t>(i)] * std::log(x[static_cast<std::size_t>(i)]);
        }
    }
    return {res[kResHres] + H0 - P * shift, res[kResSres] + S0 - std::log(P) - mixing, Z};
}

struct Flash {
    std::vector<double> z, x, y;
    double T = 0.0, ZL = 0.0, ZV = 0.0, beta = -1.0;
    int nphase = 0, ier = -1;
    HsFlashOutcome outcome;
};

Flash pt_flash(const Fluid& f, double T, double P) {
    Flash r;
    const std::size_t n = f.comps.size();
    r.z = f.z;
    r.x.assign(n, 0.0);
    r.y.assign(n, 0.0);
    r.T = T;
    int option = 0;
    TPFLASH2(static_cast<int>(n), P, T, r.z, option, r.x, r.y, r.ZL, r.ZV, r.beta, r.nphase,
             r.ier);
    return r;
}

// The specification (H or S) of a PT flash result, from the package's
// caloric properties of its phases.
double specification(const Flash& pt, double P, int mode) {
    const int n = static_cast<int>(pt.z.size());
    auto value = [&](const std::vector<double>& x) {
        double H = 0.0, S = 0.0, Cp = 0.0;
        int ier = 0;
        CALORIC(n, P, pt.T, x, 'H', H, S, Cp, ier);
        return mode == kPH ? H : S;
    };
    if (pt.nphase == 1) return value(pt.z);
    return (1.0 - pt.beta) * value(pt.x) + pt.beta * value(pt.y);
}

Flash hs_flash(const Fluid& f, double P, double spec, int mode,
               double T_in = std::numeric_limits<double>::quiet_NaN()) {
    Flash r;
    const std::size_t n = f.comps.size();
    r.z = f.z;
    r.x.assign(n, 0.0);
    r.y.assign(n, 0.0);
    r.T = T_in;
    HSFLASH2(mode, static_cast<int>(n), r.z, r.x, r.y, r.T, P, spec, 0.0, r.ZL, r.ZV, r.beta,
             r.nphase, r.ier);
    r.outcome = state().hs_flash.last;
    return r;
}

// Fraction of the phase with the larger compressibility factor.
double ordered_beta(const Flash& r) {
    if (r.nphase == 1) return 0.0;
    return r.ZL <= r.ZV ? r.beta : 1.0 - r.beta;
}

std::vector<double> normalised(std::vector<double> v) {
    const double s = std::accumulate(v.begin(), v.end(), 0.0);
    for (double& e : v) e /= s;
    return v;
}

// Captures what ERRWARN prints on the package's print channel 0.
class PrintCapture {
public:
    PrintCapture() { orv::io::channels().set_default_output(&out_); }
    ~PrintCapture() { orv::io::channels().set_default_output(nullptr); }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

class HsFlash : public ::testing::Test {
protected:
    void TearDown() override { state().reset(); }
};

// ---------------------------------------------------------------------------
// Round trips over the PT flash's table of states

struct RoundTripCase {
    Fluid fluid;
    double T_K;
    double P_atm;
    // Tolerance of the vapour fraction. Within about 0.1 atm of a mixture
    // critical point the split moves by 1e-5 for a change of 1e-9 in the
    // ln-fugacity differences, the level at which the Newton iteration stops
    // (E <= TOL = 1e-12 on its steps), so the split is compared more loosely there.
    double beta_tol = 1e-7;
};

std::vector<RoundTripCase> round_trip_cases() {
    const double bar = kBar;
    const double critical = 1e-4;
    return {
        {natural_gas(), 250.0, 50.0 * bar},
        {natural_gas(), 200.0, 30.0 * bar},
        {natural_gas(), 300.0, 50.0 * bar},
        {natural_gas(), 230.0, 5.0 * bar},
        {lean_gas(), 220.0, 40.0},
        {lean_gas(), 260.0, 80.0},
        {gas_condensate(), 300.0, 60.0},
        {gas_condensate(), 280.0, 20.0},
        {gas_condensate(), 400.0, 300.0},
        {gas_condensate(), 360.0, 120.0},
        {black_oil(), 300.0, 1.0},
        {black_oil(), 350.0, 50.0},
        {black_oil(), 373.0, 300.0},
        {black_oil(), 500.0, 100.0},
        {sour_oil(), 320.0, 40.0},
        {sour_oil(), 290.0, 150.0},
        {methane_propane(), 305.0, 91.0, critical},
        {methane_propane(), 305.0, 93.9, critical},
        {methane_propane(), 305.0, 94.1, critical},
        {methane_propane(), 300.0, 94.0, critical},
        {methane_propane(), 300.0, 98.0, critical},
        {methane_propane(), 250.0, 60.0},
        {gas_condensate(), 360.0, 263.0, critical},
        {gas_condensate(), 360.0, 268.5, critical},
        {gas_condensate(), 360.0, 268.75, critical},
        {gas_with_traces(), 240.0, 40.0},
        {gas_with_traces(), 320.0, 40.0},
        {pure(kC3), 300.0, 5.0},
        {pure(kC3), 300.0, 20.0},
        {pure(kC1), 150.0, 60.0},
    };
}

TEST_F(HsFlash, RoundTripsOverPtFlashStates) {
    int flashes = 0, failures = 0, wrong_T = 0, wrong_split = 0;
    int newton_flashes = 0, iterations = 0, factorisations = 0;
    for (const int mode : {kPH, kPS}) {
        for (const auto& c : round_trip_cases()) {
            SCOPED_TRACE(std::string(mode == kPH ? "PH " : "PS ") + c.fluid.name +
                         " T=" + std::to_string(c.T_K) + " K P=" + std::to_string(c.P_atm) +
                         " atm");
            load(c.fluid);
            const Flash pt = pt_flash(c.fluid, c.T_K, c.P_atm);
            ASSERT_EQ(pt.ier, 0);
            const double spec = specification(pt, c.P_atm, mode);
            const Flash r = hs_flash(c.fluid, c.P_atm, spec, mode);
            ++flashes;
            if (r.ier != 0) {
                ++failures;
                ADD_FAILURE() << "not converged: " << to_string(r.outcome.status) << ": "
                              << r.outcome.message;
                continue;
            }
            EXPECT_EQ(r.outcome.status, HsFlashStatus::kConverged);
            if (std::abs(r.T - c.T_K) > 1e-6) {
                ++wrong_T;
                ADD_FAILURE() << "temperature " << r.T << " K";
            }
            if (r.nphase != pt.nphase ||
                std::abs(ordered_beta(r) - ordered_beta(pt)) > c.beta_tol) {
                ++wrong_split;
                ADD_FAILURE() << "split: " << r.nphase << " phases, beta " << ordered_beta(r)
                              << "; PT flash " << pt.nphase << " phases, beta "
                              << ordered_beta(pt);
            }

            const auto z = normalised(c.fluid.z);
            for (std::size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(r.z[i], z[i], 1e-15);
            if (r.nphase == 1) {
                EXPECT_EQ(r.outcome.path, HsFlashPath::kOnePhase);
                EXPECT_EQ(r.beta, 0.0);
                EXPECT_EQ(r.x, r.z);
                EXPECT_NEAR(r.ZL, caloric(r.z, r.T, c.P_atm).Z, 1e-12);
                continue;
            }
            // Phase 1 is the one with the smaller compressibility factor, and
            // the factors are those of the returned phases (evaluated before
            // the last temperature step, at most 1e-6 K).
            EXPECT_LT(r.ZL, r.ZV);
            EXPECT_NEAR(r.ZL, caloric(r.x, r.T, c.P_atm).Z, 1e-6);
            EXPECT_NEAR(r.ZV, caloric(r.y, r.T, c.P_atm).Z, 1e-6);
            double balance = 0.0;
            for (std::size_t i = 0; i < z.size(); ++i) {
                balance = std::max(balance,
                                   std::abs((1.0 - r.beta) * r.x[i] + r.beta * r.y[i] - z[i]));
            }
            EXPECT_LE(balance, 1e-12);
            if (r.outcome.path == HsFlashPath::kNewton) {
                ++newton_flashes;
                iterations += r.outcome.newton_iterations;
                factorisations += r.outcome.factorisations;
                EXPECT_GE(r.outcome.factorisations, 1);
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << flashes;
    EXPECT_EQ(wrong_T, 0) << "silently wrong temperatures of " << flashes;
    EXPECT_EQ(wrong_split, 0) << "silently wrong splits of " << flashes;
    // The Jacobian is kept while the error falls fast.
    EXPECT_GT(newton_flashes, 0);
    EXPECT_LT(factorisations, iterations);
}

// The same round trip over a grid of states of every fluid: failures must be
// reported as such (IER 1) and must stay rare; a wrong temperature or split
// reported as converged must never occur.
TEST_F(HsFlash, RoundTripsOverGridReportEveryFailure) {
    // The plant's lean gases without heavy ends: their absent components
    // once formed a trial phase of their own in the stability test.
    const std::vector<Fluid> fluids = {natural_gas(),     lean_gas(),      gas_condensate(),
                                       black_oil(),       sour_oil(),      methane_propane(),
                                       gas_with_traces(), pure(kC3),       pure(kC1),
                                       pure(kNC4),        plant_lean_gases()[0],
                                       plant_lean_gases()[1]};
    const std::vector<double> pressures = {0.5,  1.0,   2.0,   5.0,   10.0,  20.0,  35.0,  50.0,
                                           70.0, 90.0, 100.0, 120.0, 150.0, 200.0, 250.0, 300.0};
    int flashes = 0, two_phase = 0, failures = 0, wrong = 0;
    std::string first_wrong;
    for (const int mode : {kPH, kPS}) {
        for (const auto& f : fluids) {
            load(f);
            for (const double P : pressures) {
                for (double T = 100.0; T <= 700.0; T += 3.1) {
                    const Flash pt = pt_flash(f, T, P);
                    const Flash r = hs_flash(f, P, specification(pt, P, mode), mode);
                    ++flashes;
                    if (pt.nphase == 2) ++two_phase;
                    if (r.ier != 0) {
                        ++failures;
                        EXPECT_NE(r.outcome.status, HsFlashStatus::kConverged);
                        EXPECT_TRUE(std::isfinite(r.T));
                        continue;
                    }
                    // Splits within 1e-5: the grid passes close to critical points.
                    if (std::abs(r.T - T) > 1e-6 || r.nphase != pt.nphase ||
                        std::abs(ordered_beta(r) - ordered_beta(pt)) > 1e-5 ||
                        (r.nphase == 2 && !(r.ZL <= r.ZV))) {
                        if (wrong == 0) {
                            first_wrong = std::string(f.name) + " mode " + std::to_string(mode) +
                                          " T=" + std::to_string(T) + " P=" + std::to_string(P) +
                                          ": T " + std::to_string(r.T) + ", " +
                                          std::to_string(r.nphase) + " phases, beta " +
                                          std::to_string(ordered_beta(r));
                        }
                        ++wrong;
                    }
                }
            }
        }
    }
    EXPECT_GT(two_phase, flashes / 10);
    EXPECT_EQ(wrong, 0) << "first: " << first_wrong;
    // At present none of the 74496 flashes fails.
    EXPECT_LE(failures * 1000, flashes) << failures << " failures of " << flashes;
}

// ---------------------------------------------------------------------------
// One component: lever rule at the saturation temperature

// Saturation temperature of a pure component at P from the textbook cubic:
// the temperature at which its liquid and vapour roots have equal fugacity,
// by bisection (a single root counts as liquid below and vapour above).
double saturation_temperature(const Component& c, double P) {
    const std::vector<Component> comps = {c};
    const std::vector<double> z = {1.0};
    const std::vector<double> kij = {0.0};
    auto side = [&](double T) {
        const Reference liquid = reference_eval(comps, z, kij, false, T, P, 1);
        const Reference vapour = reference_eval(comps, z, kij, false, T, P, -1);
        if (liquid.roots.size() >= 2) return liquid.lnphi[0] < vapour.lnphi[0] ? -1 : 1;
        return liquid.Z < 1.0 / 3.0 ? -1 : 1;
    };
    double lo = 0.3 * c.Tc_K;
    double hi = c.Tc_K;
    for (int it = 0; it < 80; ++it) {
        const double mid = 0.5 * (lo + hi);
        (side(mid) < 0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST_F(HsFlash, SingleComponentInsideTwoPhaseRegionGivesLeverRuleAtSaturation) {
    struct Case {
        Component comp;
        double P_atm;
        double fraction;  // vapour fraction the specification is built from
        int mode;
    };
    const std::vector<Case> cases = {
        {kC3, 10.0, 0.3, kPH},   {kC3, 10.0, 0.3, kPS},    {kC1, 20.0, 0.9, kPH},
        {kNC4, 1.0, 0.5, kPS},   {kNC4, 5.0, 0.001, kPH},  {kC3, 1.0, 0.999, kPH},
        {kCO2, 40.0, 0.6, kPS},  {kC6, 2.0, 0.05, kPS},
    };
    for (const auto& c : cases) {
        const Fluid f = pure(c.comp);
        SCOPED_TRACE(std::string(f.name) + " P=" + std::to_string(c.P_atm) + " fraction " +
                     std::to_string(c.fraction) + " mode " + std::to_string(c.mode));
        load(f);
        const double T_sat = saturation_temperature(c.comp, c.P_atm);
        const Caloric liquid = caloric({1.0}, T_sat, c.P_atm, kRootLiquid);
        const Caloric vapour = caloric({1.0}, T_sat, c.P_atm, kRootVapour);
        ASSERT_LT(liquid.Z, vapour.Z);
        const double spec = c.mode == kPH ? liquid.H + c.fraction * (vapour.H - liquid.H)
                                          : liquid.S + c.fraction * (vapour.S - liquid.S);
        const Flash r = hs_flash(f, c.P_atm, spec, c.mode);
        ASSERT_EQ(r.ier, 0) << r.outcome.message;
        EXPECT_EQ(r.outcome.path, HsFlashPath::kLeverRule);
        EXPECT_EQ(r.nphase, 2);
        EXPECT_NEAR(r.T, T_sat, 1e-6);
        EXPECT_NEAR(r.beta, c.fraction, 1e-7);
        EXPECT_EQ(r.x[0], 1.0);
        EXPECT_EQ(r.y[0], 1.0);
        EXPECT_NEAR(r.ZL, liquid.Z, 1e-6);
        EXPECT_NEAR(r.ZV, vapour.Z, 1e-6);
    }
}

// A one-component specification just beside the jump at the saturation
// temperature (a slightly superheated vapour or subcooled liquid) belongs to
// one phase at its own temperature, not to the switch between the roots.
TEST_F(HsFlash, SpecificationBesideTheRootSwitchGivesOnePhase) {
    struct Case {
        Component comp;
        double P_atm;
        double dT;  // K from the saturation temperature
        int mode;
    };
    const std::vector<Case> cases = {
        {kC1, 1.0, 0.42, kPS},   {kC1, 1.0, 0.42, kPH},  {kC1, 10.0, -0.3, kPS},
        {kC3, 10.0, -0.3, kPH},  {kC3, 10.0, 0.05, kPH}, {kNC4, 2.0, 0.7, kPS},
    };
    for (const auto& c : cases) {
        const Fluid f = pure(c.comp);
        SCOPED_TRACE(std::string(f.name) + " P=" + std::to_string(c.P_atm) + " dT " +
                     std::to_string(c.dT) + " mode " + std::to_string(c.mode));
        load(f);
        const double T = saturation_temperature(c.comp, c.P_atm) + c.dT;
        const Caloric phase = caloric({1.0}, T, c.P_atm);
        const Flash r = hs_flash(f, c.P_atm, c.mode == kPH ? phase.H : phase.S, c.mode);
        ASSERT_EQ(r.ier, 0) << r.outcome.message;
        EXPECT_EQ(r.nphase, 1);
        EXPECT_EQ(r.beta, 0.0);
        EXPECT_NEAR(r.T, T, 1e-6);
        EXPECT_NEAR(r.ZL, phase.Z, 1e-9);
    }
}

// ---------------------------------------------------------------------------
// Iteration limit and the bounded temperature search

TEST_F(HsFlash, IterationLimitIsReportedOnlyWhenTheToleranceIsNotMet) {
    // A dense gas condensate near its critical region needs six Newton
    // iterations. Over a range of limits, a result whose last step met the
    // tolerance is a success, also when that step was the last one allowed;
    // otherwise the limit is reported with its message. The limit also bounds
    // the Rachford-Rice iteration: a split it leaves unconverged is reported
    // too, never taken for the equilibrium.
    const Fluid f = gas_condensate();
    load(f);
    const double T = 338.7;
    const double P = 250.0;
    const double spec = specification(pt_flash(f, T, P), P, kPS);
    bool exact_limit_seen = false;
    bool limit_seen = false;
    for (int maxit = 3; maxit <= 10; ++maxit) {
        SCOPED_TRACE("MAXIT " + std::to_string(maxit));
        state().flash.MAXIT = maxit;
        PrintCapture capture;
        const Flash r = hs_flash(f, P, spec, kPS);
        const auto& o = r.outcome;
        ASSERT_EQ(o.path, HsFlashPath::kNewton);
        EXPECT_LE(o.newton_iterations, maxit);
        const bool limit_message =
            capture.text().find("*** ERROR ***\n MAX. NUMBER OF ITERATIONS IN FLASH EXCEEDED.\n") !=
            std::string::npos;
        if (r.ier == 0) {
            EXPECT_EQ(o.status, HsFlashStatus::kConverged);
            EXPECT_LE(o.last_error, 1e-12);
            EXPECT_NEAR(r.T, T, 1e-6);
            EXPECT_FALSE(limit_message);
            if (o.newton_iterations == maxit) exact_limit_seen = true;
            continue;
        }
        EXPECT_EQ(r.ier, 1);
        if (o.status == HsFlashStatus::kIterationLimit) {
            limit_seen = true;
            EXPECT_EQ(o.newton_iterations, maxit);
            EXPECT_GT(o.last_error, 1e-12);
            EXPECT_TRUE(limit_message) << capture.text();
            // The last iterate is returned.
            EXPECT_EQ(r.nphase, 2);
            EXPECT_NEAR(r.T, T, 1.0);
            EXPECT_GT(r.beta, 0.0);
            EXPECT_LT(r.beta, 1.0);
        } else {
            EXPECT_EQ(o.status, HsFlashStatus::kSplitNotConverged) << o.message;
            EXPECT_FALSE(limit_message);
        }
    }
    EXPECT_TRUE(exact_limit_seen);
    EXPECT_TRUE(limit_seen);
}

TEST_F(HsFlash, SpecificationOutOfReachEndsTheSearchWithAFailure) {
    const Fluid f = natural_gas();
    load(f);
    for (const int mode : {kPH, kPS}) {
        for (const double spec : {1e8, -1e8}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " spec " + std::to_string(spec));
            const Flash r = hs_flash(f, 10.0, spec, mode);
            EXPECT_EQ(r.ier, 1);
            EXPECT_EQ(r.outcome.status, HsFlashStatus::kNoTemperature);
            EXPECT_LE(r.outcome.tsingle_evaluations, kHsTsingleMaxEvaluations);
            EXPECT_EQ(r.nphase, 1);
            EXPECT_EQ(r.beta, 0.0);
            EXPECT_EQ(r.x, r.z);
            EXPECT_GE(r.T, kHsMinTemperature);
            EXPECT_LE(r.T, kHsMaxTemperature);
            EXPECT_FALSE(r.outcome.message.empty());
        }
    }
}

// The plant fluid with free water, let down from 150 bar and -20 C to 20
// bar: its two-phase answers lack the water as a phase of its own. The
// Newton iteration on two phases wandered off to 117 K and failed at its
// limit, so a valve passed its inlet unflashed. With 0.5 % water the PT
// flash's answers meet the specification at one temperature, which PH (by
// a search on them) and PS return with the PT flash's answer there, marked as lacking a phase;
// with 5 % they jump across it (from hydrocarbon and water to vapour and
// liquid), and the flash fails saying so.
TEST_F(HsFlash, WhereTheAnswersLackAThirdPhaseTheTemperatureIsFoundOnThem) {
    const double P0 = 150.0 * kBar, T0 = 253.15, P = 20.0 * kBar;
    for (const double water : {0.005, 0.05}) {
        const Fluid f = plant_fluid(water);
        load(f, 20);
        const Flash feed = pt_flash(f, T0, P0);
        for (const int mode : {kPH, kPS}) {
            SCOPED_TRACE(std::to_string(water) + " water, mode " + std::to_string(mode));
            const double spec = specification(feed, P0, mode);
            PrintCapture capture;
            const Flash r = hs_flash(f, P, spec, mode);
            if (water < 0.01) {
                ASSERT_EQ(r.ier, 0) << r.outcome.message;
                // (PS is met by the Newton iteration itself.)
                if (mode == kPH) {
                    EXPECT_TRUE(r.outcome.pt_search);
                }
                EXPECT_TRUE(r.outcome.phase_lost);
                EXPECT_EQ(r.nphase, 2);
                // The PT flash at the temperature found gives the same
                // answer, which meets the specification.
                const Flash at = pt_flash(f, r.T, P);
                EXPECT_TRUE(state().tp_flash.last.phase_lost);
                EXPECT_NEAR(at.beta, r.beta, 1e-9);
                const double rate = std::abs(specification(pt_flash(f, r.T + 0.01, P), P, mode) -
                                             specification(pt_flash(f, r.T - 0.01, P), P, mode)) /
                                    0.02;
                EXPECT_LT(std::abs(specification(at, P, mode) - spec) / rate, 1e-5);
                EXPECT_GT(r.T, 180.0);
                EXPECT_LT(r.T, 215.0);
            } else {
                EXPECT_EQ(r.ier, 1);
                EXPECT_NE(r.outcome.message.find("short of a third phase"), std::string::npos)
                    << r.outcome.message;
            }
        }
    }
}

// A nitrogen-rich lean gas within a kelvin of its critical point (near
// 181.9 K): the Newton iteration on ln K and T swings about the answer, its
// Jacobian all but singular along the split, and ended at its limit ("error
// 0.455 after 100 iterations") from every start. It stops at its best
// iterate, and the temperature is searched on the PT flash's answers: PH
// and PS come back to the PT flash's temperature and split, their phases
// meet the specification, and the multiphase kind answers the same
// temperature.
TEST_F(HsFlash, NearANitrogenRichGasCriticalPointTheSwingingIterationIsFinishedOnThePtAnswers) {
    const Fluid f{"nitrogen-rich gas", {kN2, kCO2, kC1, kC2, kC3, kNC4, kC6},
                  {0.28, 0.01, 0.65, 0.04, 0.012, 0.005, 0.003}};
    load(f);
    const double states[][2] = {{182.60, 62.83}, {182.66, 62.94}, {182.94, 62.86}, {183.01, 63.04}};
    for (const auto& s : states) {
        const double T0 = s[0], P = s[1];
        const Flash pt = pt_flash(f, T0, P);
        ASSERT_EQ(pt.nphase, 2);
        for (const int mode : {kPH, kPS}) {
            SCOPED_TRACE(std::string(mode == kPH ? "PH " : "PS ") + std::to_string(T0) + " K, " +
                         std::to_string(P) + " atm");
            const double spec = specification(pt, P, mode);
            const Flash r = hs_flash(f, P, spec, mode);
            ASSERT_EQ(r.ier, 0) << r.outcome.message;
            EXPECT_NEAR(r.T, T0, 1e-6);
            ASSERT_EQ(r.nphase, 2);
            EXPECT_NEAR(ordered_beta(r), ordered_beta(pt), 1e-5);
            EXPECT_NEAR(specification(r, P, mode), spec, 1e-9 * std::abs(spec));
            std::vector<double> z = f.z;
            std::array<std::vector<double>, 3> x;
            for (auto& c : x) c.assign(z.size(), 0.0);
            double Tm = 0.0, spec_m = spec;
            std::array<double, 3> Zm{};
            std::array<double, 2> bm{};
            int nph = 0, ier = 0;
            const int nc = static_cast<int>(z.size());
            if (mode == kPH) {
                PHFLASHM(nc, z, x[0], x[1], x[2], P, spec_m, Tm, Zm[0], Zm[1], Zm[2], bm[0], bm[1], nph, ier);
            } else {
                PSFLASHM(nc, z, x[0], x[1], x[2], P, spec_m, Tm, Zm[0], Zm[1], Zm[2], bm[0], bm[1], nph, ier);
            }
            ASSERT_EQ(ier, 0);
            EXPECT_EQ(nph, 2);
            EXPECT_NEAR(Tm, r.T, 1e-6);
        }
    }
}

// The lean gas with 30 to 90 % water, dense and cold (182-262 K): its
// liquid and water hold less enthalpy than the feed as one phase at any
// temperature the search may try (the equation of state charges the mixing
// of water and hydrocarbons heavily), so no one-phase temperature exists
// and the PH flash failed at 50 K; where a third phase stands, the Newton
// iteration on two phases ran to its limit. PH and PS at the PT answer's
// enthalpy and entropy now return its temperature, its split and, where
// the PT flash marks its answer as lacking a third phase, that mark.
TEST_F(HsFlash, WetGasBelowEveryOnePhaseValueComesBackToItsTemperature) {
    int states = 0, lacking = 0, no_single = 0;
    std::vector<std::string> missed;
    for (const double water : {0.3, 0.45, 0.6, 0.75, 0.9}) {
        const Fluid f = wet_lean_gas(water);
        load(f);
        std::vector<std::pair<double, double>> states_TP = {{205.487, 63.5}};
        for (const double P : {20.0, 40.0, 63.5, 100.0}) {
            for (double T = 182.0; T <= 262.0; T += 4.1) states_TP.emplace_back(T, P);
        }
        for (const auto& [T, P] : states_TP) {
            const Flash pt = pt_flash(f, T, P);
            const bool pt_lacking = state().tp_flash.last.phase_lost;
            if (pt.nphase != 2) continue;
            ++states;
            if (pt_lacking) ++lacking;
            for (const int mode : {kPH, kPS}) {
                const Flash r = hs_flash(f, P, specification(pt, P, mode), mode);
                if (r.outcome.status == HsFlashStatus::kConverged && r.outcome.pt_search &&
                    r.outcome.tsingle_evaluations > 0 && r.outcome.T_single <= kHsMinTemperature) {
                    ++no_single;
                }
                if (r.ier != 0 || std::abs(r.T - T) > 1e-6 || r.nphase != 2 ||
                    std::abs(ordered_beta(r) - ordered_beta(pt)) > 1e-7 ||
                    r.outcome.phase_lost != pt_lacking) {
                    missed.push_back(std::to_string(water) + " water, " + std::to_string(T) +
                                     " K, " + std::to_string(P) + " atm, mode " +
                                     std::to_string(mode) + ": IER " + std::to_string(r.ier) +
                                     ", T " + std::to_string(r.T) + " " + r.outcome.message);
                }
            }
        }
    }
    EXPECT_TRUE(missed.empty()) << missed.size() << " of " << 2 * states << ", first: "
                                << missed.front();
    // The grid holds both faults: states with no one-phase temperature, and
    // states where a third phase stands.
    EXPECT_GT(no_single, 10);
    EXPECT_GT(lacking, 10);
}

// A gas on its dew line let down through a valve (the vapour of the plant
// fluid at 35 C and 30 atm, at 20 C and 30 atm), scanned finely: each
// pressure answers with the PT flash's state at the temperature found. In
// spots the stability test at the one-phase temperature saw a split that
// the PT flash there does not (the feed is one phase a hair from its dew
// line), the Newton iteration then stopped a microkelvin off the one-phase
// answer, and the search on the PT flash's answers, which began at that
// very answer, walked away from it and failed; next to the inlet the PT
// flash's minimisation moved the whole feed into its vapour and returned a
// split of no numbers.
TEST_F(HsFlash, GasLetDownFromItsDewLineAnswersAtEveryPressure) {
    struct Scan {
        double T0_K, P_from, P_to;
    };
    int flashes = 0;
    std::vector<std::string> missed;
    for (const Scan scan : {Scan{308.15, 3.5, 16.0}, Scan{293.15, 3.5, 6.0}}) {
        Fluid plant = plant_fluid(0.0);
        load(plant);
        const Flash separator = pt_flash(plant, scan.T0_K, 30.0);
        ASSERT_EQ(separator.nphase, 2);
        Fluid gas = plant;
        gas.z = separator.ZV > separator.ZL ? separator.y : separator.x;
        const double H = specification(pt_flash(gas, scan.T0_K, 30.0), 30.0, kPH);
        std::vector<double> pressures = {29.9892};
        for (double P = scan.P_from; P <= scan.P_to; P += 0.0137) pressures.push_back(P);
        for (const double P : pressures) {
            const Flash r = hs_flash(gas, P, H, kPH);
            ++flashes;
            if (r.ier != 0) {
                missed.push_back(std::to_string(P) + " atm: " + r.outcome.message);
                continue;
            }
            const Flash at = pt_flash(gas, r.T, P);
            const double rate = std::abs(specification(pt_flash(gas, r.T + 0.01, P), P, kPH) -
                                         specification(pt_flash(gas, r.T - 0.01, P), P, kPH)) /
                                0.02;
            if (at.nphase != r.nphase || std::abs(specification(at, P, kPH) - H) / rate > 1e-6) {
                missed.push_back(std::to_string(P) + " atm: " + std::to_string(r.nphase) +
                                 " phases at " + std::to_string(r.T) + " K, the PT flash " +
                                 std::to_string(at.nphase));
            }
        }
    }
    EXPECT_TRUE(missed.empty()) << missed.size() << " of " << flashes << ", first: "
                                << missed.front();
}

// Liquid propane of the plant fluid (every other component absent) let
// down from 30 bar and 320 K to 5, 10 and 13 bar: at its saturation
// temperature (found here from the textbook cubic) the specification sets
// the vapour share, liquid and vapour of the feed's composition. With
// ethane at 1e-9 and 1e-12 beside it the feed boils within a band of some
// 1e-8 K or less, which the PT flash resolves only in part or not at all:
// the answer is the blend of the PT answers at the ends of the search's
// bracket. Each answer balances the feed, meets the specification with its
// phases on their own roots, and lies at the saturation temperature.
TEST_F(HsFlash, OneComponentAmongAbsentOnesSplitsAtItsSaturationTemperature) {
    const double P0 = 30.0 * kBar, T0 = 320.0;
    Fluid f = plant_fluid(0.0);
    const Component propane = f.comps[5];
    for (const double trace : {0.0, 1e-9, 1e-12}) {
        std::fill(f.z.begin(), f.z.end(), 0.0);
        f.z[5] = 1.0;
        f.z[4] = trace;
        load(f);
        for (const int mode : {kPH, kPS}) {
            const double spec = specification(pt_flash(f, T0, P0), P0, mode);
            for (const double bar : {5.0, 10.0, 13.0}) {
                const double P = bar * kBar;
                SCOPED_TRACE("ethane " + std::to_string(trace) + ", mode " +
                             std::to_string(mode) + ", " + std::to_string(bar) + " bar");
                const Flash r = hs_flash(f, P, spec, mode);
                ASSERT_EQ(r.ier, 0) << r.outcome.message;
                ASSERT_EQ(r.nphase, 2);
                EXPECT_EQ(r.outcome.path, trace == 0.0 ? HsFlashPath::kLeverRule
                                                       : HsFlashPath::kNewton);
                EXPECT_NEAR(r.T, saturation_temperature(propane, P), 1e-6);
                EXPECT_LT(r.ZL, r.ZV);
                const auto z = normalised(f.z);
                double balance = 0.0;
                for (std::size_t i = 0; i < z.size(); ++i) {
                    balance = std::max(balance, std::abs((1.0 - r.beta) * r.x[i] +
                                                         r.beta * r.y[i] - z[i]));
                }
                EXPECT_LE(balance, 1e-14);
                // The phases on the roots their factors name.
                const Caloric liquid = caloric(r.x, r.T, P, kRootLiquid);
                const Caloric vapour = caloric(r.y, r.T, P, kRootVapour);
                EXPECT_NEAR(liquid.Z, r.ZL, 1e-9);
                EXPECT_NEAR(vapour.Z, r.ZV, 1e-9);
                const double met = mode == kPH ? (1.0 - r.beta) * liquid.H + r.beta * vapour.H
                                               : (1.0 - r.beta) * liquid.S + r.beta * vapour.S;
                EXPECT_NEAR(met, spec, 1e-9 * std::abs(spec) + 1e-9);
            }
        }
    }
}

// A component with a trace beside it (1e-12 to 1e-6), boiling: propane
// with n-pentane, water with ethane and with n-pentane, a share of the way
// between their states 0.3 K either side of the boiling point. Each once
// failed saying a third phase formed: the PT answers at the ends of the
// search's bracket were taken on different roots of a cubic whose roots
// tie there (the residual of a liquid with a vapour's factor), or the
// blend of those answers missed the entropy (a trace's mixing entropy is
// not linear in the blend's weight). Each answer balances the feed, meets
// the specification with its phases on their own roots, and lies within
// the boiling band.
TEST_F(HsFlash, ComponentWithATraceBesideItBoils) {
    struct Case {
        Component main, trace;
        double amount, P_atm, share;
        int mode;
    };
    const Case cases[] = {{kC3, kNC5, 1e-12, 5.0, 0.25, kPH},
                          {kH2O, kC2, 1e-6, 5.0, 0.5, kPS},
                          {kH2O, kNC5, 1e-9, 20.0, 0.4, kPH}};
    for (const Case& c : cases) {
        const Fluid f{c.main.name, {c.main, c.trace}, {1.0, c.amount}};
        SCOPED_TRACE(std::string(c.main.name) + " with " + c.trace.name + " mode " +
                     std::to_string(c.mode));
        load(f);
        const double Tb = saturation_temperature(c.main, c.P_atm);
        const double below = specification(pt_flash(f, Tb - 0.3, c.P_atm), c.P_atm, c.mode);
        const double above = specification(pt_flash(f, Tb + 0.3, c.P_atm), c.P_atm, c.mode);
        const double spec = below + c.share * (above - below);
        const Flash r = hs_flash(f, c.P_atm, spec, c.mode);
        ASSERT_EQ(r.ier, 0) << r.outcome.message;
        ASSERT_EQ(r.nphase, 2);
        EXPECT_GT(r.T, Tb - 0.3);
        EXPECT_LT(r.T, Tb + 0.3);
        const auto z = normalised(f.z);
        for (std::size_t i = 0; i < z.size(); ++i) {
            EXPECT_NEAR((1.0 - r.beta) * r.x[i] + r.beta * r.y[i], z[i], 1e-14);
        }
        const Caloric liquid = caloric(r.x, r.T, c.P_atm, kRootLiquid);
        const Caloric vapour = caloric(r.y, r.T, c.P_atm, kRootVapour);
        EXPECT_NEAR(liquid.Z, r.ZL, 1e-6);
        EXPECT_NEAR(vapour.Z, r.ZV, 1e-6);
        const double met = c.mode == kPH ? (1.0 - r.beta) * liquid.H + r.beta * vapour.H
                                         : (1.0 - r.beta) * liquid.S + r.beta * vapour.S;
        EXPECT_NEAR(met, spec, c.mode == kPH ? 1e-6 * std::abs(spec) + 1e-5
                                             : 1e-7 * std::abs(spec) + 1e-7);
    }
}

// Where the one-phase search cannot hold the specification it is refused,
// never settled on a temperature that merely reproduces it: below 50 K.
// (Above, the search ends where the ideal-gas heat-capacity polynomial turns
// negative, near 2900 K for methane; a value of 3000 K is met again below
// that turn, inside the trusted range, and is a solution there.)
TEST_F(HsFlash, SpecificationOutsideTheTrustedRangeIsRefused) {
    const Fluid f = natural_gas();
    load(f);
    PrintCapture capture;
    struct Case { int mode; double T; };
    for (const Case c : {Case{kPH, 40.0}, Case{kPS, 40.0}, Case{kPH, 20.0}}) {
        {
            const int mode = c.mode;
            const double T = c.T;
            SCOPED_TRACE("mode " + std::to_string(mode) + " T " + std::to_string(T));
            const double spec = caloric(normalised(f.z), T, 10.0).H * (mode == kPH) +
                                caloric(normalised(f.z), T, 10.0).S * (mode == kPS);
            const Flash r = hs_flash(f, 10.0, spec, mode);
            EXPECT_EQ(r.ier, 1);
            EXPECT_EQ(r.outcome.status, HsFlashStatus::kNoTemperature);
            EXPECT_FALSE(r.outcome.message.empty());
        }
    }
}

// ---------------------------------------------------------------------------
// The caller's arrays and temperature

TEST_F(HsFlash, WritesNothingBeyondNcAndIgnoresTheCallersTemperature) {
    const Fluid f = gas_condensate();
    load(f);
    const double P = 60.0;
    const std::size_t n = f.comps.size();
    for (const int mode : {kPH, kPS}) {
        const double spec = specification(pt_flash(f, 300.0, P), P, mode);
        std::vector<double> first;
        for (const double T_in : {std::numeric_limits<double>::quiet_NaN(), 1e6, -3.0, 300.0}) {
            constexpr double kSentinel = -12345.0;
            std::vector<double> z = f.z, x(n, 0.0), y(n, 0.0);
            z.push_back(kSentinel);
            x.push_back(kSentinel);
            y.push_back(kSentinel);
            double T = T_in, ZL = 0.0, ZV = 0.0, beta = 0.0;
            int nphase = 0, ier = -1;
            HSFLASH2(mode, static_cast<int>(n), z, x, y, T, P, spec, 0.0, ZL, ZV, beta, nphase,
                     ier);
            ASSERT_EQ(ier, 0);
            ASSERT_EQ(nphase, 2);
            EXPECT_EQ(z[n], kSentinel);
            EXPECT_EQ(x[n], kSentinel);
            EXPECT_EQ(y[n], kSentinel);
            std::vector<double> result = {T, beta, ZL, ZV};
            result.insert(result.end(), x.begin(), x.begin() + static_cast<long>(n));
            if (first.empty()) {
                first = result;
            } else {
                EXPECT_EQ(result, first) << "caller's temperature " << T_in;
            }
        }
    }
}

TEST_F(HsFlash, RefusesBadInput) {
    const Fluid f = natural_gas();
    load(f);
    const int n = static_cast<int>(f.comps.size());
    auto run = [&](int mode, int nc, std::vector<double> z, double P, double spec) {
        std::vector<double> x(z.size()), y(z.size());
        double T = 0.0, ZL = 0.0, ZV = 0.0, beta = 0.0;
        int nphase = 0, ier = 0;
        HSFLASH2(mode, nc, z, x, y, T, P, spec, 0.0, ZL, ZV, beta, nphase, ier);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> negative = f.z;
    negative[1] = -0.1;
    EXPECT_THROW(run(1, n, f.z, 10.0, 0.0), orv::FatalError);
    EXPECT_THROW(run(4, n, f.z, 10.0, 0.0), orv::FatalError);
    EXPECT_THROW(run(kPH, n - 1, f.z, 10.0, 0.0), orv::FatalError);
    EXPECT_THROW(run(kPH, n, f.z, 0.0, 0.0), orv::FatalError);
    EXPECT_THROW(run(kPH, n, f.z, 10.0, nan), orv::FatalError);
    EXPECT_THROW(run(kPS, n, negative, 10.0, 0.0), orv::FatalError);
    EXPECT_THROW(run(kPH, n, std::vector<double>(f.z.begin(), f.z.end() - 1), 10.0, 0.0),
                 std::out_of_range);
}

// ---------------------------------------------------------------------------
// Building blocks

// A linear iteration h <- A h + b in two unknowns converges by its two
// eigenvalues; four iterates determine its fixed point exactly.
TEST(HsFlashBlocks, ExtrapolationOfFourIteratesHitsTheFixedPointOfALinearIteration) {
    const double A[2][2] = {{0.8, 0.15}, {0.05, 0.6}};
    const double b[2] = {0.3, -0.2};
    // Fixed point of h = A h + b: (I - A) h = b.
    const double det = (1.0 - A[0][0]) * (1.0 - A[1][1]) - A[0][1] * A[1][0];
    const double fixed[2] = {((1.0 - A[1][1]) * b[0] + A[0][1] * b[1]) / det,
                             (A[1][0] * b[0] + (1.0 - A[0][0]) * b[1]) / det};
    std::array<double, 8> history{};
    double h[2] = {3.0, -1.0};
    for (int a = 0; a < 4; ++a) {
        history[static_cast<std::size_t>(2 * a)] = h[0];
        history[static_cast<std::size_t>(2 * a + 1)] = h[1];
        const double h0 = A[0][0] * h[0] + A[0][1] * h[1] + b[0];
        const double h1 = A[1][0] * h[0] + A[1][1] * h[1] + b[1];
        h[0] = h0;
        h[1] = h1;
    }
    const std::array<double, 2> w = {1.0, 0.5};
    SSACCEL(4, 2, history, w);
    EXPECT_NEAR(history[6], fixed[0], 1e-12);
    EXPECT_NEAR(history[7], fixed[1], 1e-12);

    // Converged iterates (no change left) stay as they are.
    std::array<double, 8> still = {1.0, 2.0, 1.0, 2.0, 1.0, 2.0, 1.0, 2.0};
    SSACCEL(4, 2, still, w);
    EXPECT_EQ(still[6], 1.0);
    EXPECT_EQ(still[7], 2.0);

    EXPECT_THROW(SSACCEL(2, 2, history, w), std::invalid_argument);
    EXPECT_THROW(SSACCEL(4, 3, history, w), std::out_of_range);
}

// The BFGS update of the identity satisfies the secant condition H dg = dalpha.
TEST(HsFlashBlocks, QuasiNewtonIncrementMeetsTheSecantCondition) {
    const std::vector<double> dalpha = {0.3, -0.1, 0.05, 0.2};
    const std::vector<double> dg = {0.5, -0.05, 0.1, 0.25};
    std::vector<double> u(4);
    QNUPDATE(4, {}, dg, dalpha, dg, u, 2);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(u[i], dalpha[i], 1e-14);

    // Without a curvature pair the increment is the gradient itself.
    const std::vector<double> g = {1.0, 2.0, -1.0, 0.5};
    const std::vector<double> zero(4, 0.0);
    QNUPDATE(4, {}, zero, zero, g, u, 2);
    EXPECT_EQ(u, g);

    EXPECT_THROW(QNUPDATE(4, {}, dg, dalpha, g, u, 1), std::invalid_argument);
}

} // namespace
} // namespace orv::pvt
