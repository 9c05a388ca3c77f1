// Test set-up of the property calculator's tests: the example plant fluid
// characterised through the ideal stand-in of the PVT package, streams of
// that fluid, and a field-by-field comparison of stream records.
#pragma once

#include "gate_fixture.hpp"
#include "properties/property_package.hpp"
#include "properties/stream.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace orv::properties::testing {

// Mole fractions of the example plant fluid (examples/fluid/FLUID.DEF), in
// stream order.
inline constexpr std::array<double, 19> kPlantFractions = {
    0.0050, 0.0070, 0.0210, 0.7350, 0.0850, 0.0500, 0.0090, 0.0160, 0.0060, 0.0065,
    0.0080, 0.0100, 0.0110, 0.0070, 0.0070, 0.0060, 0.0040, 0.0035, 0.0030};

// A stream of the plant fluid with the given total mass flow (ton/h), its
// pressure and temperature known.
inline flowsheet::Stream plant_stream(double P_bar, double T_K, double total_tph = 100.0) {
    flowsheet::Stream s;
    double mass = 0.0;
    for (int i = 0; i < 19; ++i) mass += kPlantFractions[i] * PropertyPackage::kMolarMass[i];
    for (int i = 0; i < 19; ++i) s.flows[i] = total_tph * kPlantFractions[i] * PropertyPackage::kMolarMass[i] / mass;
    s.phase_known = 1;
    s.phase = flowsheet::kVapor;
    s.pressure_known = 1;
    s.pressure = P_bar;
    s.temperature_known = 1;
    s.temperature = T_K;
    return s;
}

// The plant fluid with the molar masses of the calculator's table, written
// out here so the tests do not depend on the example file. The calculator
// turns a stream enthalpy into J/mol with its table's molar masses while the
// enthalpy model divides by the package's (those of the fluid file); the two
// agree only for a fluid that carries the table's masses.
inline std::string table_mass_fluid() {
    const char* const records[19] = {
        "H2O   201", "N2    202", "CO2   203", "C1    101", "C2    102", "C3    103", "iC4   104",
        "nC4   105", "iC5   106", "nC5   107", "C6    108", "C7      7", "C8      8", "C9      9",
        "C10-C11 10", "C12-C14 12", "C15-C19 15", "C20-C29 20", "C30+    30"};
    const double pc_tc_om_rho_tb[19][5] = {
        {218.00, 647.3, 0.3440, 0.9990, 373.2}, {33.50, 126.2, 0.0400, 0.8086, 77.4},
        {72.80, 304.2, 0.2250, 0.8172, 194.7},  {45.40, 190.6, 0.0080, 0.3000, 111.7},
        {48.20, 305.4, 0.0980, 0.3562, 184.5},  {41.90, 369.8, 0.1520, 0.5070, 231.1},
        {36.00, 408.1, 0.1760, 0.5629, 261.3},  {37.50, 425.2, 0.1930, 0.5840, 272.7},
        {33.40, 460.4, 0.2270, 0.6247, 301.0},  {33.30, 469.6, 0.2510, 0.6311, 309.2},
        {29.30, 507.4, 0.2960, 0.6640, 341.9},  {31.81, 539.4, 0.3030, 0.7281, 361.6},
        {30.06, 566.7, 0.3381, 0.7510, 385.1},  {27.80, 595.5, 0.3823, 0.7708, 411.6},
        {24.74, 632.8, 0.4494, 0.7930, 447.9},  {20.54, 686.7, 0.5647, 0.8210, 503.9},
        {16.25, 750.0, 0.7255, 0.8509, 574.0},  {12.20, 824.6, 0.9439, 0.8842, 661.3},
        {7.06, 970.5, 1.3425, 0.9506, 838.3}};
    std::string text = "1.0  1  0  0  0  19\n";
    char line[200];
    for (int i = 0; i < 19; ++i) {
        const double* v = pc_tc_om_rho_tb[i];
        std::snprintf(line, sizeof line, "%s %.4f %.3f %.2f %.1f %.4f %.4f %.1f\n", records[i], kPlantFractions[i],
                      PropertyPackage::kMolarMass[i], v[0], v[1], v[2], v[3], v[4]);
        text += line;
    }
    return text;
}

// The plant fluid, with the table's molar masses, characterised through the
// ideal stand-in.
class CharacterisedPlant : public GateFixture {
protected:
    CharacterisedPlant() {
        write_fluid(table_mass_fluid());
        run_characterisation();
    }
    void SetUp() override {
        ASSERT_EQ(characterisation_state().component_count, 19);
        ASSERT_FALSE(characterisation_state().failed());
    }
};

inline void expect_same_block(const flowsheet::PhaseBlock& a, const flowsheet::PhaseBlock& b, const char* what) {
    EXPECT_EQ(a.present, b.present) << what;
    EXPECT_EQ(a.enthalpy, b.enthalpy) << what;
    EXPECT_EQ(a.flows, b.flows) << what;
}

// Every field of two stream records equal.
inline void expect_same_stream(const flowsheet::Stream& a, const flowsheet::Stream& b) {
    EXPECT_EQ(a.phase_known, b.phase_known);
    EXPECT_EQ(a.phase, b.phase);
    EXPECT_EQ(a.pressure_known, b.pressure_known);
    EXPECT_EQ(a.pressure, b.pressure);
    EXPECT_EQ(a.temperature_known, b.temperature_known);
    EXPECT_EQ(a.temperature, b.temperature);
    EXPECT_EQ(a.enthalpy_known, b.enthalpy_known);
    EXPECT_EQ(a.enthalpy, b.enthalpy);
    EXPECT_EQ(a.flows, b.flows);
    EXPECT_EQ(a.mole_fractions, b.mole_fractions);
    EXPECT_EQ(a.mass_fractions, b.mass_fractions);
    expect_same_block(a.liquid, b.liquid, "liquid");
    expect_same_block(a.vapour, b.vapour, "vapour");
    expect_same_block(a.water, b.water, "water");
}

} // namespace orv::properties::testing
