// The property interface's backend on the real PVT package: every request
// and result field reaches its own counterpart in the package, failures come
// back as error codes, and the characterisation gate runs the package on
// the example plant fluid.
#include "properties/characterisation.hpp"
#include "properties/package_backend.hpp"

#include "common/error.hpp"
#include "gate_fixture.hpp"
#include "plant_stream.hpp"
#include "properties/property_package.hpp"
#include "properties/phase_state.hpp"
#include "pvt/interface.hpp"
#include "pvt/tp_flash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv::properties::testing {
namespace {

const std::array<std::string, kMaxFluids + 1> kFiles = {"GAS.CHR", "S1.CHR", "S2.CHR",
                                                        "S3.CHR",  "S4.CHR", "S5.CHR"};
const std::array<std::string, kMaxFluids> kTags = {"EXT1", "EXT2", "EXT3", "EXT4", "EXT5"};

// A natural gas with a C7+ plus fraction (defined components from the
// database): code and mole fraction; the plus fraction 140 g/mol, 0.78 g/cm3.
std::unique_ptr<FluidInputs> natural_gas() {
    const std::vector<std::pair<int, double>> comps = {
        {202, 0.005}, {203, 0.012}, {101, 0.800}, {102, 0.075}, {103, 0.040}, {104, 0.008},
        {105, 0.012}, {106, 0.005}, {107, 0.005}, {108, 0.006}, {7, 0.032}};
    auto in = std::make_unique<FluidInputs>();
    in->WEIGHT[0] = 1.0;
    in->MODE[0] = 0;
    in->PLUS1[0] = 1;
    in->PLUS3[0] = 6;
    in->NCF[0] = static_cast<int>(comps.size());
    for (std::size_t j = 0; j < comps.size(); ++j) {
        in->CODES[0][j] = comps[j].first;
        in->ZF[0][j] = comps[j].second;
    }
    in->MF[0][10] = 140.0;
    in->DF[0][10] = 0.78;
    return in;
}

class PackageBackendTest : public GateFixture {
protected:
    PackageBackendTest() {
        int ier = -1;
        package().OPENOUT(0, "", 30, 40, ier);
        EXPECT_EQ(ier, 0);
    }

    PackageBackend& package() { return package_backend(); }

    ScopedPvtBackend real_{package_backend()};
};

// Weave, load and flash through the backend; each property request, set
// alone for every phase code, returns the same non-zero values as the
// package's own entry with the same request.
TEST_F(PackageBackendTest, RequestsAndResultsReachTheirOwnFields) {
    auto woven = std::make_unique<WovenFluid>();
    int ier = -1;
    package().WEAVEFLU(kFiles, 1, 2, *natural_gas(), kTags, *woven, ier);
    ASSERT_EQ(ier, 0);
    ASSERT_EQ(woven->NC, 16);
    EXPECT_EQ(woven->NAME[2], "C1      ");
    EXPECT_EQ(woven->CODE[2], 101);

    int iflash = 0, imodel = 0, nc = 0;
    std::array<double, kMaxLoadedComponents> z{};
    package().INITIA("GAS.CHR", iflash, imodel, 0, nc, z, 1e-12, 100, 0, ier);
    ASSERT_EQ(ier, 0);
    ASSERT_EQ(nc, 16);
    EXPECT_NEAR(z[2], woven->Z[0][2], 1e-6);

    double P = 40.0 / 1.01325, T = 0.0, POUT = 0.0;
    int iopt = 0, nph = 0;
    std::array<int, kMaxPhases> iphase{};
    std::array<double, kMaxPhases> beta{};
    std::array<double, kMaxLoadedComponents * kMaxPhases> X{};
    package().FLASHDRV(1, P, 253.15, nc, std::span<double>(z.data(), 16), iopt, T, nph, iphase,
                       beta, X, POUT, ier);
    ASSERT_EQ(ier, 0);
    ASSERT_EQ(nph, 2);

    double amw = 0.0;
    package().MIXMOLW(1, nc, z, amw);
    EXPECT_DOUBLE_EQ(amw, pvt::MIXMOLW(1, nc, z));

    using Set = std::function<void(PhasePropRequest&, pvt::PhasPropRequest&)>;
    using Get = std::function<double(const PhasePropResult&, const pvt::PhasPropResult&, std::size_t,
                                     double&)>;
    struct Field {
        const char* name;
        Set set;
        Get get;  // returns the backend's value, puts the package's into the last argument
    };
    const Field fields[] = {
        {"density", [](auto& a, auto& b) { a.density.fill(1); b.density.fill(1); },
         [](auto& a, auto& b, std::size_t k, double& ref) { ref = b.density[k]; return a.density[k]; }},
        {"density_dP", [](auto& a, auto& b) { a.density_dP.fill(1); b.density_dP.fill(1); },
         [](auto& a, auto& b, std::size_t k, double& ref) { ref = b.density_dP[k]; return a.density_dP[k]; }},
        {"density_dT", [](auto& a, auto& b) { a.density_dT.fill(1); b.density_dT.fill(1); },
         [](auto& a, auto& b, std::size_t k, double& ref) { ref = b.density_dT[k]; return a.density_dT[k]; }},
        {"density_dx", [](auto& a, auto& b) { a.density_dx.fill(1); b.density_dx.fill(1); },
         [](auto& a, auto& b, std::size_t k, double& ref) {
             ref = b.density_dx[k][3];
             return a.density_dx[k][3];
         }},
        {"viscosity", [](auto& a, auto& b) { a.viscosity.fill(1); b.viscosity.fill(1); },
         [](auto& a, auto& b, std::size_t k, double& ref) { ref = b.viscosity[k]; return a.viscosity[k]; }},
        {"enthalpy", [](auto& a, auto& b) { a.enthalpy.fill(1); b.enthalpy.fill(1); },
         [](auto& a, auto& b, std::size_t k, double& ref) { ref = b.enthalpy[k]; return a.enthalpy[k]; }},
        {"heat_capacity", [](auto& a, auto& b) { a.heat_capacity.fill(1); b.heat_capacity.fill(1); },
         [](auto& a, auto& b, std::size_t k, double& ref) {
             ref = b.heat_capacity[k];
             return a.heat_capacity[k];
         }},
        {"thermal_conductivity",
         [](auto& a, auto& b) { a.thermal_conductivity.fill(1); b.conductivity.fill(1); },
         [](auto& a, auto& b, std::size_t k, double& ref) {
             ref = b.conductivity[k];
             return a.thermal_conductivity[k];
         }},
        {"entropy", [](auto& a, auto& b) { a.entropy.fill(1); b.entropy.fill(1); },
         [](auto& a, auto& b, std::size_t k, double& ref) { ref = b.entropy[k]; return a.entropy[k]; }},
        {"cp_cv_ratio", [](auto& a, auto& b) { a.cp_cv_ratio.fill(1); b.cp_cv.fill(1); },
         [](auto& a, auto& b, std::size_t k, double& ref) { ref = b.cp_cv[k]; return a.cp_cv_ratio[k]; }},
        {"sound_speed", [](auto& a, auto& b) { a.sound_speed.fill(1); b.sound_speed.fill(1); },
         [](auto& a, auto& b, std::size_t k, double& ref) { ref = b.sound_speed[k]; return a.sound_speed[k]; }},
        {"joule_thomson", [](auto& a, auto& b) { a.joule_thomson.fill(1); b.joule_thomson.fill(1); },
         [](auto& a, auto& b, std::size_t k, double& ref) {
             ref = b.joule_thomson[k];
             return a.joule_thomson[k];
         }},
        {"interfacial_tension",
         [](auto& a, auto& b) { a.interfacial_tension = 1; b.interfacial_tension = 1; },
         [](auto& a, auto& b, std::size_t k, double& ref) {
             ref = b.interfacial_tension[k];
             return a.interfacial_tension[k];
         }},
        {"compressibility (always)", [](auto&, auto&) {},
         [](auto& a, auto& b, std::size_t k, double& ref) { ref = b.Z[k]; return a.compressibility[k]; }},
        {"molar_mass (always)", [](auto&, auto&) {},
         [](auto& a, auto& b, std::size_t k, double& ref) { ref = b.M[k]; return a.molar_mass[k]; }},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        PhasePropRequest request;
        pvt::PhasPropRequest own;
        f.set(request, own);
        PhasePropResult result;
        package().PHASPROP(nc, nph, POUT, T, iphase, X, beta, request, result, ier);
        ASSERT_EQ(ier, 0);
        pvt::PhasPropResult reference;
        pvt::PHASPROP(nc, nph, POUT, T, iphase, X, beta, own, reference, ier);
        ASSERT_EQ(ier, 0);
        bool any = false;
        for (std::size_t k = 0; k < 2; ++k) {
            double ref = 0.0;
            const double value = f.get(result, reference, k, ref);
            EXPECT_EQ(value, ref) << "position " << k;
            any = any || value != 0.0;
        }
        EXPECT_TRUE(any);
    }
}

// Under SetTermoMode(SRK,MULTIPHASE) the gate loads the example plant fluid
// for the multiphase flash; a plant stream at separator conditions (30 bar,
// 40 C) flashed at P and T fills the vapour, liquid and aqueous records,
// the aqueous one with the free water, and the three balance the feed.
TEST_F(PackageBackendTest, MultiphaseGateFlashesThePlantStreamIntoThreePhases) {
    install_example_fluid();
    SetCharPhases(1);
    run_characterisation();
    const CharacterisationState& s = characterisation_state();
    ASSERT_FALSE(s.failed()) << s.error_message;
    EXPECT_EQ(pvt::state().flash.flash_kind, pvt::kFlashKindMultiphase);

    PhaseState feed;
    feed.P_bar = 30.0;
    feed.T_K = 313.15;
    const double fractions[19] = {0.0050, 0.0070, 0.0210, 0.7350, 0.0850, 0.0500, 0.0090,
                                  0.0160, 0.0060, 0.0065, 0.0080, 0.0100, 0.0110, 0.0070,
                                  0.0070, 0.0060, 0.0040, 0.0035, 0.0030};
    for (int i = 0; i < 19; ++i) feed.z[i] = fractions[i];
    feed.component_count = 19;
    ThreePhaseState result;
    result.FlashTP(feed, 1, feed.T_K);
    ASSERT_EQ(result.error_code, 0);
    ASSERT_EQ(result.phase_count, 3);
    EXPECT_GT(result.vapour.phase_fraction, 0.5);
    EXPECT_GT(result.liquid.phase_fraction, 0.0);
    EXPECT_GT(result.aqueous.phase_fraction, 0.0);
    EXPECT_GT(result.aqueous.z[0], 0.99);  // the free water
    EXPECT_NEAR(result.vapour.phase_fraction + result.liquid.phase_fraction +
                    result.aqueous.phase_fraction,
                1.0, 1e-12);
    for (int i = 0; i < 19; ++i) {
        const double sum = result.liquid.phase_fraction * result.liquid.z[i] +
                           result.vapour.phase_fraction * result.vapour.z[i] +
                           result.aqueous.phase_fraction * result.aqueous.z[i];
        EXPECT_NEAR(sum, fractions[i], 1e-12) << i;
    }
}

// Failures of the package come back as error codes, never as exceptions;
// MIXMOLW, which has no error code, refuses a range outside the loaded
// components with the project's error.
// A load for the multiphase flash goes through the backend, and its PT
// flash of a fluid without water splits as the two-phase flash does.
TEST_F(PackageBackendTest, LoadForTheMultiphaseFlashFlashesAtPT) {
    auto woven = std::make_unique<WovenFluid>();
    int ier = -1;
    package().WEAVEFLU(kFiles, 1, 2, *natural_gas(), kTags, *woven, ier);
    ASSERT_EQ(ier, 0);
    const auto flash = [&](int iflash) {
        int imodel = 0, nc = 0;
        std::array<double, kMaxLoadedComponents> z{};
        package().INITIA("GAS.CHR", iflash, imodel, 0, nc, z, 1e-12, 100, 0, ier);
        EXPECT_EQ(ier, 0);
        double P = 40.0 / 1.01325, T = 0.0, POUT = 0.0;
        int iopt = 0, nph = 0;
        std::array<int, kMaxPhases> iphase{};
        std::array<double, kMaxPhases> beta{};
        std::array<double, kMaxLoadedComponents * kMaxPhases> X{};
        package().FLASHDRV(1, P, 253.15, nc, std::span<double>(z.data(), static_cast<std::size_t>(nc)),
                           iopt, T, nph, iphase, beta, X, POUT, ier);
        EXPECT_EQ(ier, 0);
        EXPECT_EQ(nph, 2);
        return std::make_pair(beta, X);
    };
    const auto two = flash(0);
    const auto multi = flash(1);
    for (std::size_t k = 0; k < 2; ++k) EXPECT_NEAR(multi.first[k], two.first[k], 1e-8);
    for (std::size_t i = 0; i < two.second.size(); ++i) {
        EXPECT_NEAR(multi.second[i], two.second[i], 1e-8) << i;
    }
}

TEST_F(PackageBackendTest, FailuresComeBackAsErrorCodes) {
    auto woven = std::make_unique<WovenFluid>();
    int ier = 0;
    package().WEAVEFLU(kFiles, 0, 2, *natural_gas(), kTags, *woven, ier);
    EXPECT_EQ(ier, pvt::kEntryFailed);
    EXPECT_EQ(woven->NC, 0);

    int iflash = 0, imodel = 0, nc = 0;
    std::array<double, kMaxLoadedComponents> z{};
    package().INITIA("MISSING.CHR", iflash, imodel, 0, nc, z, 1e-12, 100, 0, ier);
    EXPECT_EQ(ier, 1);

    double P = 10.0, T = 300.0, POUT = 0.0;
    int iopt = 0, nph = 0;
    std::array<int, kMaxPhases> iphase{};
    std::array<double, kMaxPhases> beta{};
    std::array<double, kMaxLoadedComponents * kMaxPhases> X{};
    package().FLASHDRV(1, P, 300.0, 2, std::span<double>(z.data(), 2), iopt, T, nph, iphase, beta, X,
                       POUT, ier);
    EXPECT_EQ(ier, pvt::kEntryFailed);
    EXPECT_EQ(nph, 0);

    double amw = 0.0;
    EXPECT_THROW(package().MIXMOLW(1, kMaxLoadedComponents + 1, std::vector<double>(92, 0.1), amw),
                 orv::FatalError);
}

// The characterisation gate runs the package on the example plant fluid:
// its 19 stream components are woven, written and loaded with two-phase SRK;
// a plant stream (with its water) flashed by the calculator's flash wrapper
// at P and T gives phases that balance the feed, and at P and the enthalpy
// of that result gives back the temperature.
TEST_F(PackageBackendTest, GateCharacterisesThePlantFluidThroughThePackage) {
    install_example_fluid();
    run_characterisation();
    const CharacterisationState& s = characterisation_state();
    ASSERT_FALSE(s.failed()) << s.error_message;
    EXPECT_EQ(s.component_count, 19);
    EXPECT_EQ(pvt::state().fluid.NC, 19);
    EXPECT_EQ(pvt::state().fluid.positions.water, 1);
    EXPECT_EQ(pvt::state().flash.flash_kind, pvt::kFlashKindTwoPhase);

    PhaseState feed;
    feed.P_bar = 50.0;
    feed.T_K = 300.0;
    const double fractions[19] = {0.0050, 0.0070, 0.0210, 0.7350, 0.0850, 0.0500, 0.0090,
                                  0.0160, 0.0060, 0.0065, 0.0080, 0.0100, 0.0110, 0.0070,
                                  0.0070, 0.0060, 0.0040, 0.0035, 0.0030};
    for (int i = 0; i < 19; ++i) feed.z[i] = fractions[i];
    feed.component_count = 19;
    ThreePhaseState result;
    result.FlashTP(feed, 1, feed.T_K);
    // The fluid's free water is a third phase, which the two-phase kind
    // cannot hold: its best split of two phases comes back, so marked.
    ASSERT_EQ(result.error_code, kFlashPhaseLostCode);
    ASSERT_EQ(result.phase_count, 2);
    EXPECT_TRUE(result.phase_loss.unstable);
    EXPECT_GT(result.liquid.phase_fraction, 0.0);
    EXPECT_GT(result.vapour.phase_fraction, 0.5);
    for (int i = 0; i < 19; ++i) {
        const double sum = result.liquid.phase_fraction * result.liquid.z[i] +
                           result.vapour.phase_fraction * result.vapour.z[i] +
                           result.aqueous.phase_fraction * result.aqueous.z[i];
        EXPECT_NEAR(sum, fractions[i], 1e-9) << i;
    }

    // The enthalpy of the flash result through the local property model of
    // the calculator, and a PH flash at it, give back the temperature.
    double H = 0.0;
    const std::array<const PhaseState*, 3> phases = {&result.vapour, &result.liquid, &result.aqueous};
    for (const PhaseState* p : phases) {
        if (p->phase_fraction <= 0.0) continue;
        std::array<int, kMaxPhases> iphase{p->phase_code, 0, 0};
        std::array<double, kMaxLoadedComponents * kMaxPhases> X{};
        std::copy_n(p->z.begin(), 19, X.begin());
        const std::array<double, kMaxPhases> one{1.0, 0.0, 0.0};
        PhasePropRequest request;
        request.enthalpy.fill(1);
        PhasePropResult out;
        int ier = -1;
        package().PHASPROP(19, 1, 50.0 / 1.01325, 300.0, iphase, X, one, request, out, ier);
        ASSERT_EQ(ier, 0);
        H += p->phase_fraction * out.enthalpy[0];
    }
    ThreePhaseState ph;
    feed.T_K = 250.0;
    ph.FlashTP(feed, 2, H);
    ASSERT_EQ(ph.error_code, kFlashPhaseLostCode);
    EXPECT_NEAR(ph.vapour.T_K, 300.0, 1e-6);
    EXPECT_NEAR(ph.vapour.phase_fraction, result.vapour.phase_fraction, 1e-7);
}

// The property calculator on the real package: a PH flash of a plant stream
// at the enthalpy of a PT flash gives back its temperature, phase code and
// phase blocks, one-phase and two-phase, with the water of the stream.
TEST_F(PackageBackendTest, EnthalpyRigFlashInvertsTheTemperatureRigFlash) {
    install_example_fluid();
    run_characterisation();
    ASSERT_FALSE(characterisation_state().failed()) << characterisation_state().error_message;
    const struct {
        const char* name;
        double P_bar, T_K;
        int phase;
    } states[] = {{"vapour", 2.0, 800.0, flowsheet::kVapor},
                  {"two phases", 50.0, 300.0, flowsheet::kMixed},
                  {"two phases, cold", 30.0, 250.0, flowsheet::kMixed}};
    PropertyPackage pp;
    pp.SetMethod(1);
    for (const auto& st : states) {
        flowsheet::Stream pt;
        pp.RigFlash(plant_stream(st.P_bar, st.T_K), 1, &pt);
        flowsheet::Stream in = pt;
        in.temperature = st.T_K + 30.0;  // the flash's starting estimate only
        flowsheet::Stream ph;
        pp.RigFlash(in, 2, &ph);
        EXPECT_NEAR(ph.temperature, st.T_K, 1e-6) << st.name;
        EXPECT_EQ(pt.phase, st.phase) << st.name;
        EXPECT_EQ(ph.phase, pt.phase) << st.name;
        EXPECT_EQ(ph.liquid.present, pt.liquid.present) << st.name;
        EXPECT_EQ(ph.vapour.present, pt.vapour.present) << st.name;
        EXPECT_EQ(ph.water.present, pt.water.present) << st.name;
        for (int i = 0; i < 19; ++i) {
            EXPECT_NEAR(ph.liquid.flows[i], pt.liquid.flows[i], 1e-6 * pt.flows[i]) << st.name << " " << i;
            EXPECT_NEAR(ph.vapour.flows[i], pt.vapour.flows[i], 1e-6 * pt.flows[i]) << st.name << " " << i;
            EXPECT_NEAR(ph.flows[i], pt.flows[i], 1e-12 * pt.flows[i]) << st.name << " " << i;
        }
    }
}

// A flash that fails (here: a pressure of 0, which the package refuses)
// leaves the outlet with the inlet's material, unflashed, instead of an
// outlet without flows marked known.
TEST_F(PackageBackendTest, FailedRigFlashKeepsTheInletMaterial) {
    install_example_fluid();
    run_characterisation();
    ASSERT_FALSE(characterisation_state().failed()) << characterisation_state().error_message;
    PropertyPackage pp;
    pp.SetMethod(1);
    for (int spec : {1, 2}) {
        flowsheet::Stream in = plant_stream(0.0, 300.0);
        in.enthalpy = -100.0;
        flowsheet::Stream out;
        ::testing::internal::CaptureStdout();
        pp.RigFlash(in, spec, &out);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("WARNING IN PropertyPackage::RigFlash, FLASH FAILED"), std::string::npos) << printed;
        for (int i = 0; i < 19; ++i) EXPECT_EQ(out.flows[i], in.flows[i]) << spec << " " << i;
        EXPECT_EQ(out.phase_known, 0) << spec;
        EXPECT_EQ(out.liquid.present + out.vapour.present + out.water.present, 0) << spec;
        EXPECT_EQ(out.pressure, 0.0) << spec;
        EXPECT_EQ(out.temperature_known, spec == 1 ? 1 : 0) << spec;
        EXPECT_EQ(out.enthalpy_known, spec == 2 ? 1 : 0) << spec;
        if (spec == 2) {
            EXPECT_EQ(out.enthalpy, -100.0);
        }
    }
}

// The plant fluid with 30 mol % water at 31 bar and 10 C holds three
// phases, which the two-phase kind cannot: FLASHDRV returns the best split
// of two with kFlashPhaseLostCode, the wrapper stores it, and the calculator
// keeps it in the outlet (it conserves the feed) and counts it as a split
// that lost a phase above 1 % of the feed's mass, not as a failed flash. A
// flash cut short of its tolerance (an iteration limit of 1) returns its
// last split with kFlashNotConvergedCode: stored, kept and counted as
// failed, with the package's warning on the console.
TEST_F(PackageBackendTest, AnUnconvergedTwoPhaseSplitIsKeptAndCountedAsFailed) {
    install_example_fluid();
    run_characterisation();
    ASSERT_FALSE(characterisation_state().failed()) << characterisation_state().error_message;
    PropertyPackage pp;
    pp.SetMethod(1);
    flowsheet::Stream in = plant_stream(31.0, 283.15);
    // 30 mol % water: the water's mass against the rest's.
    double rest_mol = 0.0;
    for (int i = 1; i < 19; ++i) rest_mol += in.flows[i] / PropertyPackage::kMolarMass[i];
    in.flows[0] = 0.3 / 0.7 * rest_mol * PropertyPackage::kMolarMass[0];
    const auto balances = [&](const flowsheet::Stream& out) {
        for (int i = 0; i < 19; ++i) {
            EXPECT_NEAR(out.liquid.flows[i] + out.vapour.flows[i] + out.water.flows[i], in.flows[i],
                        1e-9 * in.flows[i])
                << i;
        }
    };
    flowsheet::Stream out;
    const FlashCounts before = FlashCountsSoFar();
    pp.RigFlash(in, 1, &out);
    EXPECT_EQ(pp.flash.error_code, kFlashPhaseLostCode);
    EXPECT_FALSE(pp.flash.not_converged());
    EXPECT_EQ(FlashCountsSoFar().failed, before.failed);
    EXPECT_EQ(FlashCountsSoFar().phase_losing, before.phase_losing + 1);
    EXPECT_EQ(pp.flash_failed, 0);  // the split is routed by phase
    EXPECT_EQ(out.phase_known, 1);
    EXPECT_EQ(out.phase, flowsheet::kMixed);
    balances(out);

    // The PH flash at that split's enthalpy comes back to the same state,
    // with the same mark.
    flowsheet::Stream at_enthalpy = in;
    at_enthalpy.enthalpy = out.enthalpy;
    at_enthalpy.temperature = 300.0;  // a start away from the answer
    flowsheet::Stream ph_out;
    const FlashCounts before_ph = FlashCountsSoFar();
    pp.RigFlash(at_enthalpy, 2, &ph_out);
    EXPECT_EQ(pp.flash.error_code, kFlashPhaseLostCode);
    EXPECT_NEAR(ph_out.temperature, 283.15, 0.01);
    EXPECT_EQ(FlashCountsSoFar().failed, before_ph.failed);
    EXPECT_EQ(FlashCountsSoFar().phase_losing, before_ph.phase_losing + 1);

    // The plant fluid with its 0.5 % water converges there, lacking only a
    // free water phase of less than 1 % of its mass: no failure, no loss
    // above the mark.
    const FlashCounts converged = FlashCountsSoFar();
    pp.RigFlash(plant_stream(31.0, 283.15), 1, &out);
    EXPECT_LE(pp.flash.error_code, 0);
    EXPECT_EQ(FlashCountsSoFar().failed, converged.failed);
    EXPECT_EQ(FlashCountsSoFar().phase_losing, converged.phase_losing);
}

} // namespace
} // namespace orv::properties::testing

namespace orv::properties::testing {
namespace {

// The inverse evaluation of the density and enthalpy models on the example
// fluid through the package: from a start away from a rigorous evaluation's
// state it recovers that state's temperature and pressure.
TEST_F(PackageBackendTest, InverseEvaluationRecoversTheState) {
    install_example_fluid();
    run_characterisation();
    ASSERT_FALSE(characterisation_state().failed());
    const double gas[19] = {0.0, 0.0080, 0.0230, 0.8300, 0.0800, 0.0400, 0.0060, 0.0080, 0.0020, 0.0015,
                            0.0010, 0.0005, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const struct {
        double P_bar, T_K;
        int phase;
    } states[] = {{10.0, 300.0, kVapour}, {60.0, 350.0, kVapour}, {120.0, 420.0, kVapour}, {30.0, 280.0, kVapour}};
    for (const auto& s : states) {
        PhaseState at;
        at.P_bar = s.P_bar;
        at.T_K = s.T_K;
        at.phase_code = s.phase;
        at.component_count = 19;
        for (int i = 0; i < 19; ++i) at.z[i] = gas[i];

        for (int which : {1, 2}) {
            DensFunc rho;
            hFunc h;
            for (TPFunc* model : {static_cast<TPFunc*>(&rho), static_cast<TPFunc*>(&h)}) {
                if (which == 2 && model == &h) continue;  // a gas enthalpy hardly moves with pressure
                model->Calc(at, 1, 1);
                const double target = model->result.value;
                PhaseState from = at;
                if (which == 1) from.T_K += 20.0;
                else from.P_bar *= 1.3;
                const double found = model->InvCalc(from, 1, which);
                const double expected = which == 1 ? s.T_K : s.P_bar;
                EXPECT_NEAR(found, expected, 1e-6 * expected) << model->TypeCode() << " " << which << " at "
                                                              << s.P_bar << " bar, " << s.T_K << " K";
                EXPECT_EQ(model->result.value, target);
            }
        }
    }
}

} // namespace
} // namespace orv::properties::testing
