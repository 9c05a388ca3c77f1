// The package's entries end to end: a natural gas with a C7+ plus fraction
// is characterised and written (WEAVEFLU), loaded (INITIA), flashed at given
// pressure and temperature or enthalpy (FLASHDRV) and given its phase
// properties (PHASPROP). Results are checked against invariants: material
// balance, equal fugacities, the PT temperature recovered by a PH flash at
// the PT enthalpy, Cp = dH/dT and the density derivatives against finite
// differences. The load, refused input, the multiphase flash and the print
// file have files of their own (interface_*_test.cpp).
#include "pvt/interface.hpp"

#include "pvt/eos_params.hpp"
#include "pvt/state.hpp"
#include "package_interface_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace interfacetest;


// The gas is characterised, written and loaded; a PT flash in the two-phase
// region returns a labelled liquid and vapour in equilibrium that balance
// the feed, with their densities, caloric and transport properties; a PH
// flash at the enthalpy of that result returns its temperature and split.
TEST_F(PackageInterface, NaturalGasCharacterisedLoadedAndFlashedAtPTAndPH) {
    ASSERT_EQ(weave("GAS.CHR", kNaturalGas, 0), 0);
    ASSERT_EQ(woven_->NC, kGasDefined + kGasPseudo);
    ASSERT_EQ(load("GAS.CHR"), 0);
    ASSERT_EQ(nc_, kGasDefined + kGasPseudo);
    double sum = 0.0;
    for (int i = 0; i < nc_; ++i) {
        EXPECT_NEAR(z_[i], woven_->Z[0][i], 1e-6) << i;
        sum += z_[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_EQ(state().flash.flash_kind, kFlashKindTwoPhase);
    EXPECT_EQ(state().eos.model, kEosSrk);

    // 40 bar and -20 C lie inside the gas's two-phase region.
    const double P = 40.0 * kAtmPerBar;
    const double T = 253.15;
    const Flash pt = flash(kFlashPT, P, T, 999.0);
    ASSERT_EQ(pt.ier, 0) << message_file();
    ASSERT_EQ(pt.nph, 2);
    EXPECT_EQ(pt.P, P);
    EXPECT_EQ(pt.POUT, P);
    EXPECT_EQ(pt.T, T);
    const int liq = pt.position_of(1);
    const int vap = pt.position_of(2);
    ASSERT_GE(liq, 0);
    ASSERT_GE(vap, 0);
    const auto l = static_cast<std::size_t>(liq);
    const auto v = static_cast<std::size_t>(vap);
    EXPECT_GT(pt.beta[v], 0.8);  // the gas condenses a little liquid
    EXPECT_NEAR(pt.beta[l] + pt.beta[v], 1.0, 1e-14);
    EXPECT_EQ(pt.beta[2], 0.0);
    for (int i = 0; i < nc_; ++i) {
        EXPECT_NEAR(pt.beta[l] * pt.x(liq)[i] + pt.beta[v] * pt.x(vap)[i], z_[i], 1e-10) << i;
    }
    EXPECT_LT(fugacity_mismatch(pt, nc_), 1e-8);

    int ier = -1;
    const PhasPropResult r = props(pt, everything(), ier);
    ASSERT_EQ(ier, 0) << message_file();
    // Liquid denser and more viscous than the vapour, every value physical.
    EXPECT_GT(r.density[l], 0.45);
    EXPECT_LT(r.density[l], 0.80);
    EXPECT_GT(r.density[v], 0.02);
    EXPECT_LT(r.density[v], 0.08);
    EXPECT_GT(r.viscosity[l], 5.0 * r.viscosity[v]);
    EXPECT_GT(r.viscosity[v], 0.005);
    EXPECT_LT(r.viscosity[v], 0.03);
    EXPECT_GT(r.conductivity[l], r.conductivity[v]);
    EXPECT_GT(r.conductivity[v], 10.0);
    EXPECT_LT(r.conductivity[v], 100.0);
    EXPECT_GT(r.M[l], r.M[v]);
    EXPECT_LT(r.enthalpy[l], r.enthalpy[v]);  // condensing releases heat
    for (std::size_t k : {l, v}) {
        EXPECT_GT(r.heat_capacity[k], 30.0) << k;
        EXPECT_LT(r.heat_capacity[k], 400.0) << k;
        EXPECT_GT(r.Z[k], 0.0) << k;
        EXPECT_GT(r.sound_speed[k], 100.0) << k;
        EXPECT_GT(r.cp_cv[k], 1.0) << k;
        EXPECT_TRUE(std::isfinite(r.entropy[k])) << k;
    }
    EXPECT_GT(r.interfacial_tension[0], 0.5);  // liquid-vapour
    EXPECT_LT(r.interfacial_tension[0], 20.0);
    EXPECT_EQ(r.interfacial_tension[1], 0.0);  // no water phase
    EXPECT_EQ(r.interfacial_tension[2], 0.0);

    // PH at the PT enthalpy, from a poor initial temperature.
    const double H = pt.beta[l] * r.enthalpy[l] + pt.beta[v] * r.enthalpy[v];
    const Flash ph = flash(kFlashPH, P, H, 400.0);
    ASSERT_EQ(ph.ier, 0) << message_file();
    EXPECT_NEAR(ph.T, T, 1e-6);
    ASSERT_EQ(ph.nph, 2);
    const int pl = ph.position_of(1);
    ASSERT_GE(pl, 0);
    EXPECT_NEAR(ph.beta[static_cast<std::size_t>(pl)], pt.beta[l], 1e-7);
    for (int i = 0; i < nc_; ++i) EXPECT_NEAR(ph.x(pl)[i], pt.x(liq)[i], 1e-7) << i;
}

// Over one-phase and two-phase states, the PH flash at the enthalpy of the
// PT flash returns the PT temperature and phase count, and a feed that does
// not sum to one is normalised in the caller's array.
TEST_F(PackageInterface, PHFlashReturnsTheTemperatureOfThePTFlash) {
    load_natural_gas();
    struct Case {
        double P_bar, T_K;
        int phases;
    };
    const Case cases[] = {
        {40.0, 550.0, 1},   // gas
        {400.0, 300.0, 1},  // dense gas
        {500.0, 250.0, 1},  // dense liquid-like phase
        {40.0, 253.15, 2},  // retrograde condensate
        {5.0, 250.0, 2},    // low pressure, more liquid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.P_bar) + " bar, " + std::to_string(c.T_K) + " K");
        std::vector<double> feed(z_.begin(), z_.begin() + nc_);
        for (double& v : feed) v *= 3.0;
        const Flash pt = flash(kFlashPT, c.P_bar * kAtmPerBar, c.T_K, 0.0, feed);
        ASSERT_EQ(pt.ier, 0) << message_file();
        EXPECT_EQ(pt.nph, c.phases);
        for (int i = 0; i < nc_; ++i) EXPECT_NEAR(pt.z[i], z_[i], 1e-15);
        const double H = enthalpy_of(pt);
        const Flash ph = flash(kFlashPH, c.P_bar * kAtmPerBar, H, 300.0);
        ASSERT_EQ(ph.ier, 0) << message_file();
        EXPECT_NEAR(ph.T, c.T_K, 1e-6);
        EXPECT_EQ(ph.nph, c.phases);
        EXPECT_NEAR(enthalpy_of(ph), H, 1e-6 * std::abs(H) + 1e-6);
    }
}

// One component let down into its two-phase region under both flash
// kinds: liquid propane of the gas's components (every other one absent)
// from 30 bar and 320 K to 5, 10 and 13 bar, and water of the
// methane/n-decane/water fluid from 10 bar and 175 C to 1, 2 and 7 bar.
// The answer is its liquid (for water, the water) and its vapour of one
// composition at its saturation temperature, labelled by their own roots,
// and the phase properties give back the enthalpy (entropy) the flash was
// asked for: each phase's caloric values and density come from the root
// its letter names, as the two roots are equally stable there. (Water's
// two positions once both took the vapour root: a valve letting boiling
// water down gave steam's enthalpy to its water, and its run ended -926.)
TEST_F(PackageInterface, OneComponentLetDownKeepsItsEnthalpyThroughThePackage) {
    struct Case {
        const char* file;
        int code;          // the component's code
        double T0, bar0;   // the liquid let down
        std::vector<double> bars;
        int liquid_code;   // phase code of the liquid
    };
    ASSERT_EQ(weave("GAS.CHR", kNaturalGas, 0), 0);
    ASSERT_EQ(weave("MDW.CHR", {with_z(kH2O, 0.2), with_z(kC1, 0.5), with_z(kC10, 0.3)}, 1), 0);
    const Case cases[] = {{"GAS.CHR", 103, 320.0, 30.0, {5.0, 10.0, 13.0}, 1},
                          {"MDW.CHR", 201, 448.15, 10.0, {1.0, 2.0, 7.0}, 3}};
    for (const Case& c : cases) {
        for (const int iflash : {0, 1}) {
            ASSERT_EQ(load(c.file, iflash), 0);
            std::vector<double> pure(static_cast<std::size_t>(nc_), 0.0);
            for (std::size_t i = 0; i < pure.size(); ++i) {
                if (state().fluid.code[i] == c.code) pure[i] = 1.0;
            }
            const Flash liquid = flash(kFlashPT, c.bar0 * kAtmPerBar, c.T0, 0.0, pure);
            ASSERT_EQ(liquid.ier, 0);
            ASSERT_EQ(liquid.nph, 1);
            // (The multiphase kind once called the liquid propane a vapour:
            // its critical point, which decides, failed on the 1e-30 the
            // flash leaves of the absent components.)
            EXPECT_EQ(liquid.iphase[0], c.liquid_code);
            PhasPropRequest request;
            request.enthalpy.fill(1);
            request.entropy.fill(1);
            request.density.fill(1);
            int ier = -1;
            const PhasPropResult at_inlet = props(liquid, request, ier);
            for (const int mode : {kFlashPH, kFlashPS}) {
                const double spec = mode == kFlashPH ? at_inlet.enthalpy[0] : at_inlet.entropy[0];
                for (const double bar : c.bars) {
                    SCOPED_TRACE(std::string(c.file) +
                                 (iflash == 0 ? " two-phase" : " multiphase") +
                                 (mode == kFlashPH ? " PH " : " PS ") + std::to_string(bar) +
                                 " bar");
                    const Flash r = flash(mode, bar * kAtmPerBar, spec, 300.0, pure);
                    ASSERT_EQ(r.ier, 0) << message_file();
                    ASSERT_EQ(r.nph, 2);
                    const int l = r.position_of(c.liquid_code), v = r.position_of(2);
                    ASSERT_GE(l, 0);
                    ASSERT_GE(v, 0);
                    const auto ul = static_cast<std::size_t>(l), uv = static_cast<std::size_t>(v);
                    const PhasPropResult out = props(r, request, ier);
                    EXPECT_EQ(ier, 0);
                    double met = 0.0;
                    for (int k = 0; k < 2; ++k) {
                        const auto u = static_cast<std::size_t>(k);
                        met += r.beta[u] * (mode == kFlashPH ? out.enthalpy[u] : out.entropy[u]);
                    }
                    EXPECT_NEAR(met, spec, 1e-6 * std::abs(spec) + 1e-6);
                    // The vapour lies a heat of vaporisation (over 10
                    // kJ/mol) above the liquid, and is far lighter.
                    EXPECT_LT(out.enthalpy[ul] + 10000.0, out.enthalpy[uv]);
                    EXPECT_GT(out.density[ul], 10.0 * out.density[uv]);
                }
            }
        }
    }
}

// Cp is dH/dT and the density derivatives are those of the density, by
// central differences of PHASPROP's own values, for single phases of the
// gas; dρ/dx also for a component the phase does not hold, and when it is
// the only derivative requested.
TEST_F(PackageInterface, HeatCapacityAndDensityDerivativesMatchFiniteDifferences) {
    load_natural_gas();
    const std::vector<double> gas(z_.begin(), z_.begin() + nc_);
    // The gas without its heaviest pseudo-component.
    std::vector<double> stripped = gas;
    stripped[static_cast<std::size_t>(nc_ - 1)] = 0.0;
    double rest = 0.0;
    for (double v : stripped) rest += v;
    for (double& v : stripped) v /= rest;
    struct Case {
        const char* what;
        int code;
        const std::vector<double>* x;
        double P_atm, T_K;
    };
    const Case cases[] = {
        {"gas", 2, &gas, 40.0, 550.0},
        {"dense gas", 2, &gas, 400.0, 300.0},
        {"liquid-like", 1, &gas, 500.0, 250.0},
        {"gas without a component", 2, &stripped, 40.0, 550.0},
    };
    PhasPropRequest values;
    values.density.fill(1);
    values.enthalpy.fill(1);
    values.heat_capacity.fill(1);
    auto value = [&](const std::vector<double>& x, int code, double P, double T) {
        int ier = -1;
        const PhasPropResult r = props(single_phase(code, x, P, T), values, ier);
        EXPECT_EQ(ier, 0);
        return r;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double>& x = *c.x;
        int ier = -1;
        const PhasPropResult r = props(single_phase(c.code, x, c.P_atm, c.T_K), everything(), ier);
        ASSERT_EQ(ier, 0) << message_file();

        const double dT = 1e-3;
        const double cp = (value(x, c.code, c.P_atm, c.T_K + dT).enthalpy[0] -
                           value(x, c.code, c.P_atm, c.T_K - dT).enthalpy[0]) /
                          (2 * dT);
        EXPECT_NEAR(r.heat_capacity[0], cp, 1e-5 * cp);
        const double drho_dT = (value(x, c.code, c.P_atm, c.T_K + dT).density[0] -
                                value(x, c.code, c.P_atm, c.T_K - dT).density[0]) /
                               (2 * dT);
        EXPECT_NEAR(r.density_dT[0], drho_dT, 1e-5 * std::abs(drho_dT) + 1e-12);
        const double dP = 1e-3 * c.P_atm;
        const double drho_dP = (value(x, c.code, c.P_atm + dP, c.T_K).density[0] -
                                value(x, c.code, c.P_atm - dP, c.T_K).density[0]) /
                               (2 * dP);
        EXPECT_NEAR(r.density_dP[0], drho_dP, 1e-5 * std::abs(drho_dP) + 1e-12);

        // drho/dn_i at one mole: the density of (x + e e_i)/(1 + e).
        for (int i = 0; i < nc_; ++i) {
            const double e = 1e-6;
            auto shifted = [&](double step) {
                std::vector<double> y = x;
                y[static_cast<std::size_t>(i)] += step;
                for (double& v : y) v /= 1.0 + step;
                return value(y, c.code, c.P_atm, c.T_K).density[0];
            };
            // Forward difference where the component is absent.
            const double fd = x[static_cast<std::size_t>(i)] > 0.0
                                  ? (shifted(e) - shifted(-e)) / (2 * e)
                                  : (shifted(e) - r.density[0]) / e;
            const double tol = x[static_cast<std::size_t>(i)] > 0.0 ? 1e-5 : 1e-3;
            EXPECT_NEAR(r.density_dx[0][static_cast<std::size_t>(i)], fd,
                        tol * std::abs(fd) + 1e-9)
                << "component " << i;
        }

        // dρ/dx alone: computed, with the density.
        PhasPropRequest only_dx;
        only_dx.density_dx.fill(1);
        const PhasPropResult d = props(single_phase(c.code, x, c.P_atm, c.T_K), only_dx, ier);
        ASSERT_EQ(ier, 0);
        EXPECT_EQ(d.density[0], r.density[0]);
        for (int i = 0; i < nc_; ++i) EXPECT_EQ(d.density_dx[0][i], r.density_dx[0][i]);
    }
}

// Requests are taken by phase code and results given by position; a
// position whose code is not a phase gets its molar mass and nothing else,
// whatever an earlier call asked for.
TEST_F(PackageInterface, PhasePropertiesAreRequestedByCodeAndReturnedByPosition) {
    load_natural_gas();
    const Flash pt = flash(kFlashPT, 40.0 * kAtmPerBar, 253.15);
    ASSERT_EQ(pt.nph, 2);
    const auto l = static_cast<std::size_t>(pt.position_of(1));
    const auto v = static_cast<std::size_t>(pt.position_of(2));

    PhasPropRequest request;
    request.viscosity[1] = 1;  // vapour only
    request.density_dT[0] = 1;  // liquid only: switches its density on
    int ier = -1;
    PhasPropResult r = props(pt, request, ier);
    ASSERT_EQ(ier, 0);
    EXPECT_GT(r.viscosity[v], 0.0);
    EXPECT_EQ(r.viscosity[l], 0.0);
    EXPECT_GT(r.density[l], 0.0);
    EXPECT_LT(r.density_dT[l], 0.0);
    EXPECT_EQ(r.density[v], 0.0);
    EXPECT_GT(r.M[l], 0.0);
    EXPECT_GT(r.M[v], 0.0);

    Flash unknown = pt;
    unknown.iphase[l] = 0;
    r = props(unknown, everything(), ier);
    ASSERT_EQ(ier, 0);
    EXPECT_GT(r.M[l], 0.0);
    EXPECT_EQ(r.viscosity[l], 0.0);
    EXPECT_EQ(r.density[l], 0.0);
    EXPECT_EQ(r.enthalpy[l], 0.0);
    EXPECT_GT(r.viscosity[v], 0.0);
}

// Hot water let down from 5 to 1 bar, under both flash kinds: at its
// boiling point it splits into water and steam of one composition, the
// steam the lesser share; each phase takes its density and its enthalpy
// (entropy) from its own root, so the phases give back the specification
// (both came back as steam, the water with the greater share labelled
// vapour, 3383 J/mol against -37899 asked).
TEST_F(PackageInterface, WaterLetDownBoilsIntoWaterAndSteam) {
    ASSERT_EQ(weave("MDW.CHR", {with_z(kH2O, 0.2), with_z(kC1, 0.5), with_z(kC10, 0.3)}, 1), 0)
        << message_file();
    PhasPropRequest request;
    request.density.fill(1);
    request.enthalpy.fill(1);
    request.entropy.fill(1);
    for (const int iflash : {0, 1}) {
        ASSERT_EQ(load("MDW.CHR", iflash), 0) << message_file();
        std::vector<double> water(static_cast<std::size_t>(nc_), 0.0);
        water[static_cast<std::size_t>(position_of_code(201))] = 1.0;
        for (const double T0 : {393.15, 413.15}) {
            const Flash hot = flash(kFlashPT, 5.0 * kAtmPerBar, T0, 0.0, water);
            ASSERT_EQ(hot.ier, 0);
            ASSERT_EQ(hot.nph, 1);
            int ier = -1;
            const PhasPropResult at_inlet = props(hot, request, ier);
            for (const int mode : {kFlashPH, kFlashPS}) {
                SCOPED_TRACE(std::string(iflash == 0 ? "two-phase" : "multiphase") +
                             (mode == kFlashPH ? " PH from " : " PS from ") + std::to_string(T0) + " K");
                const double spec = mode == kFlashPH ? at_inlet.enthalpy[0] : at_inlet.entropy[0];
                const Flash r = flash(mode, 1.0 * kAtmPerBar, spec, 300.0, water);
                ASSERT_EQ(r.ier, 0) << message_file();
                ASSERT_EQ(r.nph, 2);
                const int w = r.position_of(3), v = r.position_of(2);
                ASSERT_GE(w, 0);
                ASSERT_GE(v, 0);
                const PhasPropResult out = props(r, request, ier);
                EXPECT_EQ(ier, 0);
                const auto uw = static_cast<std::size_t>(w), uv = static_cast<std::size_t>(v);
                EXPECT_LT(r.beta[uv], 0.2);
                EXPECT_GT(out.density[uw], 100.0 * out.density[uv]);
                const auto& value = mode == kFlashPH ? out.enthalpy : out.entropy;
                EXPECT_NEAR(r.beta[uw] * value[uw] + r.beta[uv] * value[uv], spec, 1e-6 * std::abs(spec) + 1e-6);
            }
        }
    }
}

} // namespace
} // namespace orv::pvt
