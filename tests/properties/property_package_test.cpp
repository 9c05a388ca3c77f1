#include "properties/property_package.hpp"

#include "plant_stream.hpp"

#include "common/error.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace orv::properties::testing {
namespace {

using flowsheet::kLiquid;
using flowsheet::kMixed;
using flowsheet::kVapor;
using flowsheet::kWater;
using flowsheet::Stream;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// A stream of one component (position from 1) with the given mass flow.
Stream single(int position, double tph, int phase) {
    Stream s;
    s.flows[position - 1] = tph;
    s.phase = phase;
    s.phase_known = 1;
    return s;
}

// ---------------------------------------------------------------------------
// Flow operations: the component tables and the unit conversions.

TEST(PropertyPackageFlows, VolumeFlowByPhase) {
    const PropertyPackage pp;
    const struct {
        const char* name;
        Stream stream;
        double expected;
    } cases[] = {
        // 1 t/h of methane: 1000 / 16.043 kmol/h at 23.6449 Sm3/kmol.
        {"methane vapour", single(4, 1.0, kVapor), 1473.845290781026},
        {"water liquid", single(1, 2.0, kLiquid), 2000.0 / 998.57},
        {"water as water phase", single(1, 2.0, kWater), 2000.0 / 998.57},
        {"propane liquid", single(6, 5.0, kLiquid), 5000.0 / 507.2},
        {"mixed", single(4, 1.0, kMixed), -1.0},
        {"unknown phase code", single(4, 1.0, 7), -1.0},
    };
    for (const auto& c : cases) {
        double flow = 0.0;
        pp.GetVolumeFlow(c.stream, &flow);
        EXPECT_NEAR(flow, c.expected, 1e-12 * std::fabs(c.expected)) << c.name;
    }
}

TEST(PropertyPackageFlows, HeatingValueCountsHeavyComponentsAsIsoPentane) {
    const PropertyPackage pp;
    const struct {
        int position;
        double heating_value;  // kJ/mol the component is counted at
    } cases[] = {{1, 0.0},    {2, 0.0},    {3, 0.0},    {4, 891.0},  {5, 1561.0}, {8, 2877.0},
                 {9, 3529.0}, {10, 3529.0}, {11, 3529.0}, {15, 3529.0}, {19, 3529.0}};
    for (const auto& c : cases) {
        double mole_flow = 0.0, heat = 0.0;
        pp.GetHeatingValue(single(c.position, 2.0, kVapor), &mole_flow, &heat);
        const double kmol = 2000.0 / PropertyPackage::kMolarMass[c.position - 1];
        EXPECT_NEAR(mole_flow, kmol, 1e-12 * kmol) << c.position;
        EXPECT_NEAR(heat, kmol * c.heating_value, 1e-9 * kmol * 3529.0) << c.position;
    }
    // A mixture sums its parts.
    Stream mix = single(4, 1.0, kVapor);
    mix.flows[9] = 1.0;
    double mole_flow = 0.0, heat = 0.0;
    pp.GetHeatingValue(mix, &mole_flow, &heat);
    EXPECT_NEAR(heat, 1000.0 / 16.043 * 891.0 + 1000.0 / 72.151 * 3529.0, 1e-9);
    double moles = 0.0;
    pp.GetMoleFlow(mix, &moles);
    EXPECT_NEAR(moles, 1000.0 / 16.043 + 1000.0 / 72.151, 1e-12);
}

TEST(PropertyPackageFlows, TrueVapourPressure) {
    const PropertyPackage pp;
    Stream heavy;
    for (int i = 14; i < 19; ++i) heavy.flows[i] = 1.0 + i;
    const struct {
        const char* name;
        Stream stream;
        double pv_kPa, tvp_bar;
    } cases[] = {
        {"propane", single(6, 3.0, kLiquid), 1270.0, 13.007027},
        {"heavier fractions 15 to 19", heavy, 0.21, (1.0189 * 0.21 + 6.6997) / 100.0},
        {"water", single(1, 3.0, kLiquid), 0.0, 0.066997},
        {"no flow", Stream{}, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        double pv = -1.0, tvp = -1.0;
        pp.GetTVP(c.stream, &pv, &tvp);
        EXPECT_NEAR(pv, c.pv_kPa, 1e-12 * c.pv_kPa) << c.name;
        EXPECT_NEAR(tvp, c.tvp_bar, 1e-14) << c.name;
    }
    // Equal moles of methane and ethane: the molar mean of their pressures.
    Stream mix;
    mix.flows[3] = 16.043;
    mix.flows[4] = 30.07;
    double pv = 0.0, tvp = 0.0;
    pp.GetTVP(mix, &pv, &tvp);
    EXPECT_NEAR(pv, (18280.0 + 4815.0) / 2.0, 1e-9);
}

TEST(PropertyPackageFlows, Fractions) {
    const PropertyPackage pp;
    Stream s = plant_stream(50.0, 300.0, 37.0);
    pp.CalcFractions(&s);
    for (int i = 0; i < 19; ++i) {
        EXPECT_NEAR(s.mole_fractions[i], kPlantFractions[i], 1e-15) << i;
        EXPECT_NEAR(s.mass_fractions[i], s.flows[i] / 37.0, 1e-15) << i;
    }

    Stream empty;
    empty.mole_fractions.fill(0.5);
    empty.mass_fractions.fill(0.5);
    pp.CalcFractions(&empty);
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(empty.mole_fractions[i], 0.0);
        EXPECT_EQ(empty.mass_fractions[i], 0.0);
    }
}

// ---------------------------------------------------------------------------
// Loading the phase state and storing flash phases.

// The characterisation gate's record is process wide: reset around each test.
class PackageState : public GateFixture {};

TEST_F(PackageState, SetStateLoadsFractionsAmountAndMolarMass) {
    PropertyPackage pp;
    pp.state.z.fill(0.9);  // left from an earlier stream of more components
    Stream s = plant_stream(42.0, 310.0, 80.0);
    s.phase = kMixed;
    pp.SetState(s);
    EXPECT_EQ(pp.state.T_K, 310.0);
    EXPECT_EQ(pp.state.P_bar, 42.0);
    EXPECT_EQ(pp.state.phase_code, kMixed);
    EXPECT_EQ(pp.state.phase_fraction, 1.0);
    EXPECT_EQ(pp.state.component_count, 19);
    double moles = 0.0;  // thousands of kmol/h
    for (int i = 0; i < 19; ++i) moles += s.flows[i] / PropertyPackage::kMolarMass[i];
    EXPECT_NEAR(pp.molar_amount, moles, 1e-15);
    EXPECT_NEAR(pp.mean_molar_mass, 80.0 / moles, 1e-12);
    for (int i = 0; i < 19; ++i) EXPECT_NEAR(pp.state.z[i], kPlantFractions[i], 1e-15) << i;
    for (int i = 19; i < kMaxDatabaseComponents; ++i) EXPECT_EQ(pp.state.z[i], 0.0) << i;

    pp.SetState(Stream{});
    EXPECT_EQ(pp.molar_amount, 0.0);
    EXPECT_EQ(pp.mean_molar_mass, 0.0);
    for (double z : pp.state.z) EXPECT_EQ(z, 0.0);
}

TEST_F(PackageState, StorePhasesByFraction) {
    characterisation_state().component_count = 19;
    PropertyPackage pp;
    pp.SetState(plant_stream(30.0, 280.0, 50.0));
    const double amount = pp.molar_amount;
    for (PhaseState* r : {&pp.flash.liquid, &pp.flash.vapour, &pp.flash.aqueous}) {
        r->T_K = 275.0;
        r->P_bar = 29.5;
        for (int i = 0; i < 19; ++i) r->z[i] = 1.0 / 19.0;
    }
    const struct {
        const char* name;
        double liquid, vapour, aqueous;  // fractions
        int present_liquid, present_vapour, present_water;
        int phase;  // expected phase code (the outlet starts with 7)
        double block_liquid, block_vapour, block_water;  // expected share of the feed in each block
    } cases[] = {
        {"two phases", 0.4, 0.6, 0.0, 1, 1, 0, kMixed, 0.4, 0.6, 0.0},
        {"one vapour", 0.0, 1.0, 0.0, 0, 1, 0, kVapor, 0.0, 1.0, 0.0},
        // A trace phase is absent, and its material goes to the largest
        // present phase, so nothing of the feed is lost.
        {"one liquid, a trace of 1e-6 does not count", 1.0 - 1e-6, 1e-6, 0.0, 1, 0, 0, kLiquid, 1.0, 0.0, 0.0},
        {"two traces go to the larger of two phases", 0.3, 1e-6, 0.7 - 2e-6, 1, 0, 1, kMixed, 0.3, 0.0,
         0.7 - 1e-6},
        {"water and a bit more than 1e-6 of vapour", 0.0, 2e-6, 1.0 - 2e-6, 0, 1, 1, kMixed, 0.0, 2e-6,
         1.0 - 2e-6},
        {"above 1 does not count", 0.0, 1.0 + 1e-12, 0.0, 0, 0, 0, 7, 0.0, 0.0, 0.0},
        {"no phase keeps the code", 0.0, 0.0, 0.0, 0, 0, 0, 7, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        pp.flash.liquid.phase_fraction = c.liquid;
        pp.flash.vapour.phase_fraction = c.vapour;
        pp.flash.aqueous.phase_fraction = c.aqueous;
        Stream out;
        out.phase = 7;
        out.vapour.flows.fill(3.0);  // stale flows of an earlier flash
        pp.StorePhases(&out);
        EXPECT_EQ(out.liquid.present, c.present_liquid) << c.name;
        EXPECT_EQ(out.vapour.present, c.present_vapour) << c.name;
        EXPECT_EQ(out.water.present, c.present_water) << c.name;
        EXPECT_EQ(out.phase, c.phase) << c.name;
        EXPECT_EQ(out.temperature, 275.0) << c.name;
        EXPECT_EQ(out.pressure, 29.5) << c.name;
        for (int i = 0; i < 19; ++i) {
            const double per_fraction = amount / 19.0 * PropertyPackage::kMolarMass[i];
            EXPECT_NEAR(out.liquid.flows[i], per_fraction * c.block_liquid, 1e-12) << c.name;
            EXPECT_NEAR(out.vapour.flows[i], per_fraction * c.block_vapour, 1e-12) << c.name;
            EXPECT_NEAR(out.water.flows[i], per_fraction * c.block_water, 1e-12) << c.name;
            EXPECT_DOUBLE_EQ(out.flows[i], out.liquid.flows[i] + out.vapour.flows[i] + out.water.flows[i]);
        }
    }
}

// ---------------------------------------------------------------------------
// Rigorous flashes through the ideal stand-in of the package.

class RigorousFlash : public CharacterisedPlant {
protected:
    PropertyPackage pp;
};

// Plant-fluid states of each phase outcome of the stand-in.
const struct FlashState {
    const char* name;
    double P_bar, T_K;
    int phase;
} kFlashStates[] = {
    {"vapour", 10.0, 750.0, kVapor},
    {"two phases, mostly vapour", 50.0, 300.0, kMixed},
    {"two phases, cold", 10.0, 200.0, kMixed},
    {"liquid", 100.0, 180.0, kLiquid},
};

// A PT flash conserves every component, fills the blocks of the phases found
// and gives the enthalpy of the enthalpy model: of the stream when it is one
// phase, the mass-weighted mean of the blocks when it is mixed.
TEST_F(RigorousFlash, TemperatureGivenConservesMassAndGivesTheEnthalpy) {
    for (const FlashState& s : kFlashStates) {
        const Stream in = plant_stream(s.P_bar, s.T_K);
        Stream out;
        pp.RigFlash(in, 1, &out);
        EXPECT_EQ(out.phase, s.phase) << s.name;
        EXPECT_EQ(out.phase_known, 1);
        EXPECT_EQ(out.pressure_known, 1);
        EXPECT_EQ(out.temperature_known, 1);
        EXPECT_EQ(out.enthalpy_known, 1);
        EXPECT_NEAR(out.pressure, s.P_bar, 1e-12) << s.name;
        EXPECT_EQ(out.temperature, s.T_K) << s.name;
        for (int i = 0; i < 19; ++i) {
            EXPECT_NEAR(out.flows[i], in.flows[i], 1e-12 * in.flows[i]) << s.name << " component " << i;
            EXPECT_NEAR(out.liquid.flows[i] + out.vapour.flows[i] + out.water.flows[i], in.flows[i],
                        1e-12 * in.flows[i]);
        }

        // Each phase's enthalpy worked through the stand-in's own component
        // enthalpies: moles x molar enthalpy over the mass.
        const auto& loaded = package_.loaded();
        const struct {
            const flowsheet::PhaseBlock& block;
            bool vapour;
        } blocks[] = {{out.liquid, false}, {out.vapour, true}, {out.water, false}};
        for (const auto& b : blocks) {
            if (!b.block.present) continue;
            double H = 0.0, mass = 0.0;
            for (int i = 0; i < 19; ++i) {
                const double mol = b.block.flows[i] / PropertyPackage::kMolarMass[i];
                H += mol * (b.vapour ? package_.vapour_enthalpy(i, s.T_K) : package_.liquid_enthalpy(i, s.T_K));
                mass += mol * loaded[i].M;
            }
            const double h = s.phase == kMixed ? b.block.enthalpy : out.enthalpy;
            EXPECT_NEAR(h, H / mass, 1e-9 * std::fabs(H / mass)) << s.name;
        }
        if (s.phase == kMixed) {
            const double FL = std::accumulate(out.liquid.flows.begin(), out.liquid.flows.end(), 0.0);
            const double FV = std::accumulate(out.vapour.flows.begin(), out.vapour.flows.end(), 0.0);
            EXPECT_NEAR(out.enthalpy, (FL * out.liquid.enthalpy + FV * out.vapour.enthalpy) / (FL + FV),
                        1e-12 * std::fabs(out.enthalpy))
                << s.name;
        }
    }
}

// An enthalpy flash at the enthalpy of a temperature flash returns its
// temperature and its phase blocks; a single-phase result keeps the inlet's
// enthalpy to the last bit.
TEST_F(RigorousFlash, EnthalpyFlashInvertsTheTemperatureFlash) {
    for (const FlashState& s : kFlashStates) {
        Stream pt;
        pp.RigFlash(plant_stream(s.P_bar, s.T_K), 1, &pt);
        Stream in = pt;
        in.temperature = s.T_K + 40.0;  // the flash's starting estimate only
        Stream ph;
        pp.RigFlash(in, 2, &ph);
        EXPECT_NEAR(ph.temperature, s.T_K, 1e-8) << s.name;
        EXPECT_EQ(ph.phase, pt.phase) << s.name;
        EXPECT_EQ(ph.liquid.present, pt.liquid.present) << s.name;
        EXPECT_EQ(ph.vapour.present, pt.vapour.present) << s.name;
        EXPECT_EQ(ph.water.present, pt.water.present) << s.name;
        for (int i = 0; i < 19; ++i) {
            EXPECT_NEAR(ph.liquid.flows[i], pt.liquid.flows[i], 1e-8 * pt.flows[i]) << s.name << " " << i;
            EXPECT_NEAR(ph.vapour.flows[i], pt.vapour.flows[i], 1e-8 * pt.flows[i]) << s.name << " " << i;
            EXPECT_NEAR(ph.flows[i], pt.flows[i], 1e-12 * pt.flows[i]) << s.name << " " << i;
        }
        if (s.phase == kMixed) {
            EXPECT_NEAR(ph.enthalpy, pt.enthalpy, 1e-8 * std::fabs(pt.enthalpy)) << s.name;
        } else {
            EXPECT_EQ(ph.enthalpy, in.enthalpy) << s.name;
        }
    }
}

// A mixed stream's enthalpy is evaluated block by block: each present block
// gets its own, the stream their mass-weighted mean; a mixed stream whose
// blocks hold nothing gets 0 (no division by zero).
TEST_F(RigorousFlash, MixedStreamEnthalpyByBlocks) {
    Stream mixed;
    pp.RigFlash(plant_stream(50.0, 300.0), 1, &mixed);
    ASSERT_EQ(mixed.phase, kMixed);
    for (const flowsheet::PhaseBlock* b : {&mixed.liquid, &mixed.vapour}) {
        Stream alone;
        alone.phase = b == &mixed.liquid ? kLiquid : kVapor;
        alone.pressure = mixed.pressure;
        alone.temperature = mixed.temperature;
        alone.flows = b->flows;
        pp.CalcEnthalpy(&alone);
        EXPECT_DOUBLE_EQ(alone.enthalpy, b->enthalpy);
    }

    Stream empty = mixed;
    empty.liquid.present = 0;
    empty.vapour.present = 0;
    empty.water.present = 0;
    empty.enthalpy_known = 0;
    pp.CalcEnthalpy(&empty);
    EXPECT_EQ(empty.enthalpy, 0.0);
    EXPECT_EQ(empty.enthalpy_known, 1);
}

// A stream enthalpy leaves the model's composition derivatives alone (one
// evaluation per component that no unit reads) unless a caller asks for
// them; value and temperature and pressure derivatives are the same
// either way.
TEST_F(RigorousFlash, EnthalpyCompositionDerivativesOnlyWhenAsked) {
    Stream vapour;
    pp.RigFlash(plant_stream(10.0, 750.0), 1, &vapour);
    ASSERT_EQ(vapour.phase, kVapor);
    constexpr double kUntouched = 7.0;
    pp.enthalpy.result.dz.fill(kUntouched);
    Stream lazy = vapour;
    pp.CalcEnthalpy(&lazy);
    const TPResult without = pp.enthalpy.result;
    for (int i = 0; i < 19; ++i) EXPECT_EQ(without.dz[i], kUntouched) << i;

    pp.enthalpy_composition_derivatives = true;
    Stream asked = vapour;
    pp.CalcEnthalpy(&asked);
    const TPResult with = pp.enthalpy.result;
    EXPECT_EQ(asked.enthalpy, lazy.enthalpy);
    EXPECT_EQ(with.value, without.value);
    EXPECT_EQ(with.dT, without.dT);
    EXPECT_EQ(with.dP, without.dP);
    int changed = 0;
    for (int i = 0; i < 19; ++i) {
        EXPECT_TRUE(std::isfinite(with.dz[i])) << i;
        if (with.dz[i] != kUntouched) ++changed;
    }
    EXPECT_GT(changed, 0);
}

// An inlet without flow is not flashed: zero flows and no blocks at the
// inlet's pressure and temperature; the enthalpy flash keeps the inlet
// enthalpy.
TEST_F(RigorousFlash, NoFlowSkipsTheFlash) {
    for (const auto& [spec, previous] : {std::pair{1, kLiquid}, {2, kLiquid}, {1, kMixed}, {2, kMixed}}) {
        Stream in = plant_stream(20.0, 260.0, 0.0);
        in.enthalpy = -123.0;
        in.enthalpy_known = 1;
        Stream out = plant_stream(5.0, 100.0);
        out.phase = previous;
        out.liquid.present = 1;
        out.liquid.flows.fill(4.0);
        const int flashes = package_.flash_calls;
        pp.RigFlash(in, spec, &out);
        EXPECT_EQ(package_.flash_calls, flashes) << spec;
        EXPECT_EQ(out.pressure, 20.0);
        EXPECT_EQ(out.temperature, 260.0);
        EXPECT_EQ(out.phase, previous);
        for (double f : out.flows) EXPECT_EQ(f, 0.0);
        for (const flowsheet::PhaseBlock* b : {&out.liquid, &out.vapour, &out.water}) {
            EXPECT_EQ(b->present, 0);
            for (double f : b->flows) EXPECT_EQ(f, 0.0);
        }
        EXPECT_TRUE(std::isfinite(out.enthalpy));
        if (spec == 2) {
            EXPECT_EQ(out.enthalpy, -123.0);
        }
        EXPECT_EQ(out.phase_known + out.pressure_known + out.temperature_known + out.enthalpy_known, 4);
    }
}

// A flash the package fails stores no phase: zero flows, the phase code as
// it was.
TEST_F(RigorousFlash, FailedFlashStoresNoPhase) {
    Stream in = plant_stream(20.0, 260.0);
    in.pressure = -5.0;  // the stand-in refuses a pressure that is not positive
    Stream out;
    out.phase = kWater;
    pp.RigFlash(in, 1, &out);
    EXPECT_NE(pp.flash.error_code, 0);
    EXPECT_EQ(out.phase, kWater);
    EXPECT_EQ(out.phase_known, 0);
    // No phase is stored, but the material stays in the outlet.
    for (const flowsheet::PhaseBlock* b : {&out.liquid, &out.vapour, &out.water}) EXPECT_EQ(b->present, 0);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(out.flows[i], in.flows[i]) << i;
}

TEST_F(RigorousFlash, SpecOtherThanTemperatureOrEnthalpyOrNoOutletIsRefused) {
    Stream out;
    pp.method = 1;
    EXPECT_THROW(pp.RigFlash(plant_stream(20.0, 260.0), 3, &out), orv::FatalError);
    EXPECT_THROW(pp.Calc(plant_stream(20.0, 260.0), 0, &out), orv::FatalError);
    EXPECT_THROW(pp.Calc(plant_stream(20.0, 260.0), 1, nullptr), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Calc by property method.

TEST_F(RigorousFlash, CalcByMethod) {
    const Stream in = plant_stream(50.0, 300.0);
    Stream rigorous;
    pp.RigFlash(in, 1, &rigorous);

    // 4 (and anything else) leaves the outlet exactly as it was.
    for (int method : {4, 0, -1, 9}) {
        pp.SetMethod(method);
        Stream out = plant_stream(1.0, 500.0, 3.0);
        out.mole_fractions.fill(0.25);
        const Stream before = out;
        const int flashes = package_.flash_calls;
        pp.Calc(in, 1, &out);
        expect_same_stream(out, before);
        EXPECT_EQ(package_.flash_calls, flashes) << method;
    }

    // 1: the rigorous flash.
    pp.SetMethod(1);
    Stream out;
    pp.Calc(in, 1, &out);
    expect_same_stream(out, rigorous);

    // 2 before any refit: the rigorous flash too.
    pp.SetMethod(2);
    Stream unfitted;
    pp.Calc(in, 1, &unfitted);
    expect_same_stream(unfitted, rigorous);

    // 3: refits around the inlet (five flashes) and leaves the outlet alone.
    pp.SetMethod(3);
    Stream untouched = plant_stream(1.0, 500.0, 3.0);
    const Stream before = untouched;
    const int flashes = package_.flash_calls;
    pp.Calc(in, 1, &untouched);
    expect_same_stream(untouched, before);
    EXPECT_EQ(package_.flash_calls - flashes, 5);
    EXPECT_TRUE(pp.surface.fitted());

    // 2 after the refit: the surface, no flash, at the reference the
    // rigorous outlet.
    pp.SetMethod(2);
    Stream surface;
    const int flashes2 = package_.flash_calls;
    pp.Calc(in, 1, &surface);
    EXPECT_EQ(package_.flash_calls, flashes2);
    EXPECT_EQ(surface.phase, rigorous.phase);
    EXPECT_EQ(surface.temperature, rigorous.temperature);
    EXPECT_NEAR(surface.enthalpy, rigorous.enthalpy, 1e-9 * std::fabs(rigorous.enthalpy));
    for (int i = 0; i < 19; ++i) EXPECT_NEAR(surface.flows[i], rigorous.flows[i], 1e-9 * rigorous.flows[i]);
}

// A copy is a calculator of its own: its fit, scratch records and local
// models (each of its own kind) are unaffected by what the original does.
TEST_F(RigorousFlash, CopiesByValue) {
    pp.SetMethod(3);
    const Stream in = plant_stream(50.0, 300.0);
    pp.Calc(in, 1, nullptr);
    pp.enthalpy.Calc(pp.state, 1, 1);
    const double h = pp.enthalpy.result.value;

    PropertyPackage copy = pp;
    pp.Calc(plant_stream(10.0, 750.0), 2, nullptr);  // refits the original elsewhere
    pp.enthalpy.Calc(pp.state, 1, 1);

    EXPECT_EQ(copy.surface.spec(), 1);
    EXPECT_EQ(copy.surface.reference_inlet().pressure, 50.0);
    EXPECT_EQ(copy.enthalpy.result.value, h);
    const TPFunc* models[] = {&copy.conductivity, &copy.viscosity, &copy.heat_capacity, &copy.isochoric_heat_capacity,
                              &copy.enthalpy,     &copy.density,   &copy.density2};
    const int kinds[] = {1, 2, 3, 4, 5, 6, 6};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(models[k]->TypeCode(), kinds[k]);

    copy.SetMethod(2);
    Stream from_copy;
    copy.Calc(in, 1, &from_copy);
    Stream rigorous;
    copy.RigFlash(in, 1, &rigorous);
    EXPECT_EQ(from_copy.phase, kMixed);
    for (int i = 0; i < 19; ++i) EXPECT_NEAR(from_copy.vapour.flows[i], rigorous.vapour.flows[i], 1e-9 * in.flows[i]);
}

// Characterise hands the settings to the gate and runs it.
class Characterise : public GateFixture {};

TEST_F(Characterise, SetsTheGateAndRunsIt) {
    install_example_fluid();
    SetInverseIterations(3);
    SetFlashTolerance(0.5);
    PropertyPackage pp;
    CaptureStdout();
    pp.Characterise(1, 1);
    GetCapturedStdout();
    const CharacterisationState& s = characterisation_state();
    EXPECT_EQ(s.characterised, 1);
    EXPECT_EQ(s.component_count, 19);
    EXPECT_EQ(s.model, 1);
    EXPECT_EQ(s.phases, 1);
    EXPECT_EQ(s.flash_tolerance, 1e-12);
    EXPECT_EQ(s.flash_iterations, 100);
    EXPECT_EQ(s.inverse_tolerance, 1e-12);
    EXPECT_EQ(s.inverse_iterations, 100);
    EXPECT_EQ(package_.last_initia.IMODEL, 1);
    EXPECT_EQ(package_.last_initia.IFLASH, 1);
    EXPECT_EQ(package_.last_initia.EPSLNI, 1e-12);
    EXPECT_EQ(package_.last_initia.ITMLNI, 100);
}

// Before the characterisation the enthalpy model refuses; the stream takes
// what its result record holds.
TEST_F(PackageState, EnthalpyBeforeTheCharacterisationKeepsTheModelsValue) {
    PropertyPackage pp;
    pp.enthalpy.result.value = 55.5;
    Stream s = plant_stream(10.0, 300.0);
    CaptureStdout();
    pp.CalcEnthalpy(&s);
    EXPECT_EQ(GetCapturedStdout(), "FATAL ERROR IN TPFunc::Calc, CHARACTERISATION NOT DONE, CALL DoChar\n");
    EXPECT_EQ(s.enthalpy, 55.5);
    EXPECT_EQ(s.enthalpy_known, 1);
}

} // namespace
} // namespace orv::properties::testing
