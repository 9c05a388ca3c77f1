// The multiphase flash through the package's entries: liquid, vapour and
// aqueous positions of a PT flash, methanol flashed into the water under the
// automatic choice, the PH flash's temperature, and a PT flash that does
// not converge.
#include "pvt/interface.hpp"

#include "pvt/eos_params.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"
#include "package_interface_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace orv::pvt {
namespace {

using namespace interfacetest;

// The multiphase PT flash through FLASHDRV: methane/n-decane/water splits
// into a liquid, a vapour and an aqueous position, the aqueous one nearly
// pure water; the fractions sum to 1 and balance the feed; each pair of
// positions, re-flashed by the two-phase flash, separates into the same
// compositions; every requested property of the three positions is filled.
TEST_F(PackageInterface, MultiphasePTFlashGivesLiquidVapourAndAqueousPositions) {
    ASSERT_EQ(weave("MDW.CHR", {with_z(kH2O, 0.2), with_z(kC1, 0.5), with_z(kC10, 0.3)}, 1), 0)
        << message_file();
    ASSERT_EQ(load("MDW.CHR", 1), 0) << message_file();
    ASSERT_EQ(state().flash.flash_kind, kFlashKindMultiphase);
    const int water = position_of_code(201);
    ASSERT_GE(water, 0);
    const double T = 350.0, P = 50.0;
    const Flash f = flash(kFlashPT, P, T);
    ASSERT_EQ(f.ier, 0) << message_file();
    ASSERT_EQ(f.nph, 3);
    EXPECT_EQ(f.T, T);
    EXPECT_EQ(f.POUT, P);
    const int liquid = f.position_of(1), vapour = f.position_of(2), aqueous = f.position_of(3);
    ASSERT_GE(liquid, 0);
    ASSERT_GE(vapour, 0);
    ASSERT_GE(aqueous, 0);
    EXPECT_GT(f.x(aqueous)[static_cast<std::size_t>(water)], 0.99);
    EXPECT_NEAR(f.beta[0] + f.beta[1] + f.beta[2], 1.0, 1e-14);
    double zsum = 0.0;
    for (double v : f.z) zsum += v;
    for (int i = 0; i < nc_; ++i) {
        const auto u = static_cast<std::size_t>(i);
        double s = 0.0;
        for (std::size_t k = 0; k < 3; ++k) s += f.beta[k] * f.x(static_cast<int>(k))[u];
        EXPECT_NEAR(s, f.z[u] / zsum, 1e-12) << i;
    }
    for (auto [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
        SCOPED_TRACE("positions " + std::to_string(a) + " and " + std::to_string(b));
        const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
        std::vector<double> mix(static_cast<std::size_t>(nc_));
        for (std::size_t i = 0; i < mix.size(); ++i) {
            mix[i] = f.beta[ua] * f.x(a)[i] + f.beta[ub] * f.x(b)[i];
        }
        std::vector<double> x(mix.size()), y(mix.size());
        int option = 0, nphase = 0, ier = 0;
        double ZL = 0.0, ZV = 0.0, beta = 0.0;
        TPFLASH2(nc_, P, T, mix, option, x, y, ZL, ZV, beta, nphase, ier);
        ASSERT_EQ(nphase, 2);
        double da = 0.0, db = 0.0;
        for (std::size_t i = 0; i < mix.size(); ++i) da = std::max(da, std::abs(f.x(a)[i] - x[i]));
        const bool direct = da < 0.5;
        for (std::size_t i = 0; i < mix.size(); ++i) {
            da = std::abs(f.x(a)[i] - (direct ? x[i] : y[i]));
            db = std::abs(f.x(b)[i] - (direct ? y[i] : x[i]));
            EXPECT_LT(da, 1e-7) << i;
            EXPECT_LT(db, 1e-7) << i;
        }
    }
    int ier = -1;
    const PhasPropResult r = props(f, everything(), ier);
    ASSERT_EQ(ier, 0) << message_file();
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE("position " + std::to_string(k));
        const double values[] = {r.Z[k], r.density[k], r.density_dT[k], r.density_dP[k],
                                 r.M[k], r.enthalpy[k], r.entropy[k], r.heat_capacity[k],
                                 r.viscosity[k], r.conductivity[k], r.sound_speed[k],
                                 r.cp_cv[k], r.joule_thomson[k], r.interfacial_tension[k]};
        // The water phase has no Joule-Thomson coefficient of its own (0).
        const std::size_t count = static_cast<int>(k) == aqueous ? std::size(values) - 2 : std::size(values);
        for (std::size_t v = 0; v < count; ++v) {
            EXPECT_TRUE(std::isfinite(values[v])) << "property " << v;
            EXPECT_NE(values[v], 0.0) << "property " << v;
        }
        EXPECT_TRUE(std::isfinite(values[std::size(values) - 1]));
        EXPECT_NE(values[std::size(values) - 1], 0.0);
    }
}

// IAUTO chooses Huron-Vidal mixing and the multiphase flash for a fluid with
// methanol and water; the flash gives three phases that balance the feed,
// and methanol goes mostly into the aqueous one.
TEST_F(PackageInterface, AutomaticChoiceFlashesMethanolIntoTheWater) {
    ASSERT_EQ(weave("MEOHW.CHR",
                    {with_z(kH2O, 0.3), with_z(kC1, 0.45), with_z(kC7, 0.15), with_z(kMeOH, 0.1)},
                    1),
              0)
        << message_file();
    ASSERT_EQ(load("MEOHW.CHR", 0, 0, 1), 0) << message_file();
    ASSERT_EQ(state().eos.model, kEosSrkHuronVidal);
    const Flash f = flash(kFlashPT, 50.0, 300.0);
    ASSERT_EQ(f.ier, 0) << message_file();
    ASSERT_EQ(f.nph, 3);
    const int aqueous = f.position_of(3);
    ASSERT_GE(aqueous, 0);
    const auto meoh = static_cast<std::size_t>(position_of_code(901));
    double zsum = 0.0;
    for (double v : f.z) zsum += v;
    EXPECT_GT(f.beta[static_cast<std::size_t>(aqueous)] * f.x(aqueous)[meoh], 0.8 * f.z[meoh] / zsum);
    for (std::size_t i = 0; i < f.z.size(); ++i) {
        double s = 0.0;
        for (std::size_t k = 0; k < 3; ++k) s += f.beta[k] * f.x(static_cast<int>(k))[i];
        EXPECT_NEAR(s, f.z[i] / zsum, 1e-12) << i;
    }
}

// The multiphase PH flash returns the temperature of the multiphase PT flash
// whose enthalpy, summed over its phases, it is given, whatever temperature
// the caller passes.
TEST_F(PackageInterface, MultiphasePHFlashReturnsThePTFlashsTemperature) {
    ASSERT_EQ(weave("MDW.CHR", {with_z(kH2O, 0.2), with_z(kC1, 0.5), with_z(kC10, 0.3)}, 1), 0);
    ASSERT_EQ(load("MDW.CHR", 1), 0);
    for (const double T : {300.0, 350.0}) {
        SCOPED_TRACE(T);
        const Flash pt = flash(kFlashPT, 20.0, T);
        ASSERT_EQ(pt.ier, 0) << message_file();
        ASSERT_EQ(pt.nph, 3);
        const double H = enthalpy_of(pt);
        for (const double T0 : {150.0, 800.0}) {
            const Flash ph = flash(kFlashPH, 20.0, H, T0);
            ASSERT_EQ(ph.ier, 0) << message_file();
            EXPECT_NEAR(ph.T, T, 1e-6);
            EXPECT_EQ(ph.nph, 3);
            EXPECT_NEAR(enthalpy_of(ph), H, 1e-6 * std::fabs(H));
        }
    }
}

// A multiphase PT flash that does not converge (here: the bound on its
// three-phase solutions lowered to none) fails with "PT flash not
// converged", returns no phase and keeps the loaded fluid.
TEST_F(PackageInterface, MultiphasePTFlashNotConvergedReturnsNoPhase) {
    ASSERT_EQ(weave("MDW.CHR", {with_z(kH2O, 0.2), with_z(kC1, 0.5), with_z(kC10, 0.3)}, 1), 0);
    ASSERT_EQ(load("MDW.CHR", 1), 0);
    state().mp.flash_cycle_bound = 0;
    const Flash f = flash(kFlashPT, 50.0, 350.0);
    EXPECT_EQ(f.ier, kEntryFailed);
    EXPECT_EQ(f.nph, 0);
    EXPECT_EQ(message_file(), "-1\n" + std::string(kMsgPtNotConverged) + "\n");
    EXPECT_EQ(state().fluid.NC, nc_);
    state().mp.flash_cycle_bound = kMpFlashCycleBound;
    EXPECT_EQ(flash(kFlashPT, 50.0, 350.0).nph, 3);
}

} // namespace
} // namespace orv::pvt
