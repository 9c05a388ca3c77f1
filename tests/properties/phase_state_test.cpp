#include "properties/phase_state.hpp"

#include "gate_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orv::properties::testing {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// A package whose flash returns a scripted result and records what it was
// handed; its mean molar mass is scripted too.
struct ScriptedPackage : IdealBackend {
    struct Phase {
        int code;
        double beta;
        double x0;  // first composition entry; the rest follow as x0 + i
    };
    std::vector<Phase> phases;
    int ier = 0;
    double T_out = 0.0;      // 0: leave T as handed in
    double P_out_atm = 0.0;  // 0: POUT := P

    // What the flash was handed.
    int mode = 0;
    double P = 0.0;
    double spec = 0.0;
    int NC = 0;
    std::vector<double> Z;
    int IOPT = -1;
    double T_in = 0.0;
    int NPH_in = 0;

    double mean_molar_mass = 0.0;
    int I1 = 0, I2 = 0;
    std::vector<double> mixmolw_z;

    void FLASHDRV(int MODE, double& P_atm, double SPEC, int NC_, std::span<double> Z_, int& IOPT_, double& T,
                  int& NPH, std::span<int, kMaxPhases> IPHASE, std::span<double, kMaxPhases> BETA,
                  std::span<double, kMaxLoadedComponents * kMaxPhases> X, double& POUT, int& IER) override {
        mode = MODE;
        P = P_atm;
        spec = SPEC;
        NC = NC_;
        Z.assign(Z_.begin(), Z_.end());
        IOPT = IOPT_;
        T_in = T;
        NPH_in = NPH;
        POUT = P_out_atm > 0.0 ? P_out_atm : P_atm;
        if (T_out > 0.0) T = T_out;
        NPH = static_cast<int>(phases.size());
        for (std::size_t k = 0; k < phases.size(); ++k) {
            IPHASE[k] = phases[k].code;
            BETA[k] = phases[k].beta;
            for (int i = 0; i < kMaxLoadedComponents; ++i) X[k * kMaxLoadedComponents + i] = phases[k].x0 + i;
        }
        IER = ier;
    }

    void MIXMOLW(int I1_, int I2_, std::span<const double> Z_, double& AMW) override {
        I1 = I1_;
        I2 = I2_;
        mixmolw_z.assign(Z_.begin(), Z_.end());
        AMW = mean_molar_mass;
    }
};

class FlashTP : public GateFixture {
protected:
    FlashTP() {
        characterisation_state().component_count = 5;
        feed.T_K = 300.0;
        feed.P_bar = 50.0;
        feed.component_count = 19;  // the flash reads the characterised count instead
        for (int i = 0; i < kMaxDatabaseComponents; ++i) feed.z[i] = 0.1 * (i + 1);
        // Old compositions that absent phases must keep.
        for (PhaseState* r : {&state.vapour, &state.liquid, &state.aqueous}) r->z.fill(-7.0);
    }

    ScriptedPackage flash;
    ScopedPvtBackend use{flash};
    PhaseState feed;
    ThreePhaseState state;
};

TEST(PhaseRecords, ConstructionDefaults) {
    const PhaseState p;
    EXPECT_EQ(p.T_K, -1000.0);
    EXPECT_EQ(p.P_bar, -1000.0);
    EXPECT_EQ(p.component_count, 0);
    EXPECT_EQ(p.phase_code, kVapour);
    EXPECT_EQ(p.phase_fraction, 1.0);

    const TPResult r;
    EXPECT_EQ(r.value, 0.0);
    EXPECT_EQ(r.dT, 0.0);
    EXPECT_EQ(r.dP, 0.0);
    for (double d : r.dz) EXPECT_EQ(d, 0.0);

    const ThreePhaseState s;
    EXPECT_EQ(s.phase_count, 0);
    EXPECT_EQ(s.vapour.phase_code, kVapour);
    EXPECT_EQ(s.liquid.phase_code, kLiquid);
    EXPECT_EQ(s.aqueous.phase_code, kAqueous);
}

// What the package is handed: the characterised count, the feed's first n
// fractions unnormalised, the pressure in atm (1.01325 bar is exactly 1 atm),
// no initial estimate, room for three phases.
TEST_F(FlashTP, HandsThePackageTheCharacterisedFeedInAtm) {
    feed.P_bar = 1.01325;
    flash.phases = {{kVapour, 1.0, 0.2}};
    state.FlashTP(feed, 1, 310.0);
    EXPECT_EQ(flash.mode, 1);
    EXPECT_EQ(flash.P, 1.0);
    EXPECT_EQ(flash.spec, 310.0);
    EXPECT_EQ(flash.NC, 5);
    EXPECT_EQ(flash.Z, std::vector<double>(feed.z.begin(), feed.z.begin() + 5));
    EXPECT_EQ(flash.IOPT, 0);
    EXPECT_EQ(flash.T_in, 300.0);
    EXPECT_EQ(flash.NPH_in, 3);
    for (const PhaseState* r : {&state.vapour, &state.liquid, &state.aqueous}) {
        EXPECT_EQ(r->P_bar, 1.01325);
        EXPECT_EQ(r->component_count, 5);
    }
}

// Phases are filed by code, whatever their position; absent phases get
// fraction 0 and keep their old composition; every record gets the flash's
// temperature and pressure.
TEST_F(FlashTP, FilesPhasesByCode) {
    using Phase = ScriptedPackage::Phase;
    struct Case {
        const char* name;
        std::vector<Phase> phases;
        double vapour, liquid, aqueous;  // expected fractions
    };
    const Case cases[] = {
        {"vapour then liquid", {{kVapour, 0.7, 1.0}, {kLiquid, 0.3, 2.0}}, 0.7, 0.3, 0.0},
        {"liquid then vapour", {{kLiquid, 0.4, 2.0}, {kVapour, 0.6, 1.0}}, 0.6, 0.4, 0.0},
        {"one liquid", {{kLiquid, 1.0, 2.0}}, 0.0, 1.0, 0.0},
        {"three phases", {{kAqueous, 0.1, 3.0}, {kLiquid, 0.2, 2.0}, {kVapour, 0.7, 1.0}}, 0.7, 0.2, 0.1},
        {"unlabelled and solid phases are not stored", {{0, 0.5, 9.0}, {4, 0.2, 9.0}, {kVapour, 0.3, 1.0}},
         0.3, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        ThreePhaseState s = state;
        flash.phases = c.phases;
        flash.T_out = 250.0;
        flash.P_out_atm = 40.0;
        s.FlashTP(feed, 1, 250.0);
        EXPECT_EQ(s.error_code, 0) << c.name;
        EXPECT_EQ(s.phase_count, static_cast<int>(c.phases.size())) << c.name;
        const struct {
            const PhaseState& record;
            double fraction;
            double x0;
            int code;
        } expected[] = {{s.vapour, c.vapour, 1.0, kVapour}, {s.liquid, c.liquid, 2.0, kLiquid},
                        {s.aqueous, c.aqueous, 3.0, kAqueous}};
        for (const auto& e : expected) {
            EXPECT_EQ(e.record.phase_code, e.code) << c.name;
            EXPECT_EQ(e.record.phase_fraction, e.fraction) << c.name << " code " << e.code;
            EXPECT_EQ(e.record.T_K, 250.0) << c.name;
            EXPECT_DOUBLE_EQ(e.record.P_bar, 40.0 * 1.01325) << c.name;
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(e.record.z[i], e.fraction > 0.0 ? e.x0 + i : -7.0) << c.name << " code " << e.code;
            }
            EXPECT_EQ(e.record.z[5], -7.0) << c.name;  // only the first n entries are written
        }
    }
}

// Positions with the same code (the multiphase flash can label two
// hydrocarbon liquids "L") are combined in their record: fractions added,
// composition the fraction-weighted mean, so the records still balance the
// flash's phases.
TEST_F(FlashTP, PositionsWithTheSameCodeKeepAllTheirMaterial) {
    flash.phases = {{kLiquid, 0.2, 2.0}, {kLiquid, 0.3, 12.0}, {kVapour, 0.5, 1.0}};
    state.FlashTP(feed, 1, 300.0);
    ASSERT_EQ(state.error_code, 0);
    EXPECT_DOUBLE_EQ(state.liquid.phase_fraction, 0.5);
    EXPECT_DOUBLE_EQ(state.vapour.phase_fraction, 0.5);
    EXPECT_EQ(state.aqueous.phase_fraction, 0.0);
    for (int i = 0; i < 5; ++i) {
        const double amount = 0.2 * (2.0 + i) + 0.3 * (12.0 + i);
        EXPECT_DOUBLE_EQ(state.liquid.phase_fraction * state.liquid.z[i], amount) << i;
        EXPECT_EQ(state.vapour.z[i], 1.0 + i);
    }
}

// A failed flash stores no phase, whatever the package left in its outputs.
TEST_F(FlashTP, FailedFlashStoresNoPhase) {
    flash.phases = {{kVapour, 0.5, 1.0}, {kLiquid, 0.5, 2.0}};
    flash.ier = 3;
    flash.T_out = 333.0;
    state.FlashTP(feed, 2, -12000.0);
    EXPECT_EQ(state.error_code, 3);
    EXPECT_EQ(state.phase_count, 0);
    for (const PhaseState* r : {&state.vapour, &state.liquid, &state.aqueous}) {
        EXPECT_EQ(r->phase_fraction, 0.0);
        EXPECT_EQ(r->z[0], -7.0);
        EXPECT_EQ(r->T_K, 333.0);
    }
}

TEST_F(FlashTP, ComponentCountBeyondThePackageIsRefused) {
    characterisation_state().component_count = 47;
    flash.phases = {{kVapour, 1.0, 1.0}};
    state.FlashTP(feed, 1, 300.0);
    EXPECT_NE(state.error_code, 0);
    EXPECT_EQ(state.phase_count, 0);
    EXPECT_EQ(flash.mode, 0);  // the package was not called
}

// Through the ideal stand-in with the example fluid characterised: the phases
// balance the feed, and an enthalpy flash at the enthalpy of a temperature
// flash returns that temperature.
TEST_F(GateFixture, FlashTPBalancesAndEnthalpyFlashReturnsTheTemperature) {
    install_example_fluid();
    run_characterisation();
    ASSERT_FALSE(characterisation_state().failed()) << characterisation_state().error_message;
    const int n = characterisation_state().component_count;
    const auto& loaded = package_.loaded();

    PhaseState feed;
    feed.T_K = 280.0;
    feed.P_bar = 60.0;
    for (int i = 0; i < n; ++i) feed.z[i] = loaded[i].z;

    struct Case {
        double T_K;
        double P_bar;
    };
    for (const Case c : {Case{280.0, 60.0}, Case{250.0, 20.0}, Case{400.0, 5.0}, Case{150.0, 60.0}}) {
        feed.T_K = c.T_K;
        feed.P_bar = c.P_bar;
        ThreePhaseState pt;
        pt.FlashTP(feed, 1, c.T_K);
        ASSERT_EQ(pt.error_code, 0);
        EXPECT_NEAR(pt.vapour.phase_fraction + pt.liquid.phase_fraction + pt.aqueous.phase_fraction, 1.0, 1e-12);
        for (int i = 0; i < n; ++i) {
            const double balance = pt.vapour.phase_fraction * pt.vapour.z[i] +
                                   pt.liquid.phase_fraction * pt.liquid.z[i];
            EXPECT_NEAR(balance, feed.z[i], 1e-10) << "component " << i << " at " << c.T_K << " K";
        }

        // Molar enthalpy of the PT result (J/mol), summed over its phases.
        double H = 0.0;
        for (const PhaseState* r : {&pt.vapour, &pt.liquid}) {
            if (r->phase_fraction == 0.0) continue;
            double h = 0.0;
            for (int i = 0; i < n; ++i) {
                h += r->z[i] * (r->phase_code == kVapour ? package_.vapour_enthalpy(i, c.T_K)
                                                         : package_.liquid_enthalpy(i, c.T_K));
            }
            H += r->phase_fraction * h;
        }
        ThreePhaseState ph;
        ph.FlashTP(feed, 2, H);
        ASSERT_EQ(ph.error_code, 0);
        for (const PhaseState* r : {&ph.vapour, &ph.liquid, &ph.aqueous}) {
            EXPECT_NEAR(r->T_K, c.T_K, 1e-6);
            EXPECT_NEAR(r->P_bar, c.P_bar, 1e-12);
        }
        EXPECT_NEAR(ph.vapour.phase_fraction, pt.vapour.phase_fraction, 1e-6);
    }
}

// GetMW: mean molar mass over 1..size with a floor of 16 g/mol and a warning
// below it.
TEST(GetMW, FloorAndWarning) {
    ScriptedPackage package;
    ScopedPvtBackend use(package);
    struct Case {
        double mixmolw;
        double result;
        const char* console;
    };
    const Case cases[] = {
        {15.0, 16.0, "Warning in GetMW, suspicious value of MW (g/mol)= 15\n"},
        {16.0, 16.0, ""},
        {0.0, 16.0, "Warning in GetMW, suspicious value of MW (g/mol)= 0\n"},
        {44.5, 44.5, ""},
    };
    for (const Case& c : cases) {
        package.mean_molar_mass = c.mixmolw;
        Vector<double> z(3);
        z[0] = 0.5;
        z[1] = 0.25;
        z[2] = 0.25;
        CaptureStdout();
        EXPECT_EQ(GetMW(z), c.result);
        EXPECT_EQ(GetCapturedStdout(), c.console);
        EXPECT_EQ(package.I1, 1);
        EXPECT_EQ(package.I2, 3);
        ASSERT_GE(package.mixmolw_z.size(), 3u);
        EXPECT_EQ(package.mixmolw_z[0], 0.5);
        EXPECT_EQ(package.mixmolw_z[2], 0.25);
    }
    // The array form, and a composition longer than the package can hold.
    package.mean_molar_mass = 20.0;
    const std::vector<double> long_z(92, 0.01);
    EXPECT_EQ(GetMW(std::span<const double>(long_z)), 20.0);
    EXPECT_EQ(package.I2, kMaxLoadedComponents);
}

// The standard gas volume per kg: 23.646 Sm3/kmol over the molar mass, in
// millions of Sm3; 19 g/mol for an empty composition, the floor of GetMW below.
TEST(GetMW, StandardVolumePerKg) {
    ScriptedPackage package;
    ScopedPvtBackend use(package);
    const std::vector<double> z = {0.5, 0.5};
    package.mean_molar_mass = 20.0;
    EXPECT_DOUBLE_EQ(GetStandardVolumePerKg(z), 23.646 / 20.0e6);
    EXPECT_DOUBLE_EQ(GetStandardVolumePerKg({}), 23.646 / 19.0e6);
    package.mean_molar_mass = 10.0;
    CaptureStdout();
    EXPECT_DOUBLE_EQ(GetStandardVolumePerKg(z), 23.646 / 16.0e6);
    GetCapturedStdout();
}

TEST_F(GateFixture, GetMWOfTheExampleFluid) {
    install_example_fluid();
    run_characterisation();
    const auto& loaded = package_.loaded();
    Vector<double> z(static_cast<int>(loaded.size()));
    double mass = 0.0;
    for (int i = 0; i < z.size(); ++i) {
        z[i] = loaded[i].z;
        mass += loaded[i].z * loaded[i].M;
    }
    EXPECT_NEAR(GetMW(z), mass, 1e-12);
}

} // namespace
} // namespace orv::properties::testing
