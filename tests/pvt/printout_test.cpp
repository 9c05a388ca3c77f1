// The flash and property print-outs, called directly with hand-chosen
// values: every line is compared with expected files typed from the line
// layouts (tests/data/pvt/printout_*.txt). Also the unit selections, and
// that nothing is written while the print channel is 0.
#include "pvt/printout.hpp"

#include "common/channels.hpp"
#include "pvt/state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

std::string expected_file(const std::string& name) {
    std::ifstream in(std::string(ORV_TEST_DATA_DIR) + "/pvt/" + name);
    EXPECT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A three-component fluid with the default print units; the print channel is
// not opened on a file, so its lines go to the captured default output.
class PrintOut : public ::testing::Test {
protected:
    static constexpr int kChannel = 30;

    PrintOut() {
        state().reset();
        io::channels().reset();
        io::channels().set_default_output(&out_);
        PvtState& s = state();
        s.fluid.NC = 3;
        s.fluid.name[0] = "C1      ";
        s.fluid.name[1] = "NC10    ";
        s.fluid.name[2] = "H2O     ";
        s.flash.flash_kind = 1;
        s.flash.print_channel = kChannel;
        select_default_print_units(s.units);
    }
    ~PrintOut() override {
        io::channels().reset();
        state().reset();
    }

    std::ostringstream out_;
};

TEST_F(PrintOut, FlashHeadersOfEveryModeAndFlashKind) {
    const double T0 = 273.15;
    for (int kind : {1, 3}) {
        state().flash.flash_kind = kind;
        print_flash_header(1, 1.0, T0, T0);             // 1 atm, 0 degrees C
        print_flash_header(2, 10.0, -1500.0, 300.0);    // H/R in K
        print_flash_header(3, 10.0, -3.5, 300.0);       // S/R
        print_flash_header(4, 30.0, 0.25, 300.0);       // vapour fraction
        print_flash_header(5, 30.0, 298.15, 298.15);
    }
    state().flash.flash_kind = 1;
    // A pressure too wide for its field.
    print_flash_header(1, 1e5, T0 + 1000.0, T0 + 1000.0);
    // Other units; a selection outside a quantity's rows keeps the unit.
    UnitTables& units = state().units;
    ASSERT_TRUE(select_print_unit(units, PrintQuantity::pressure, 3));     // psia
    ASSERT_TRUE(select_print_unit(units, PrintQuantity::temperature, 2));  // degrees F
    print_flash_header(1, 1.0, T0, T0);
    EXPECT_FALSE(select_print_unit(units, PrintQuantity::pressure, 6));
    EXPECT_FALSE(select_print_unit(units, PrintQuantity::temperature, -1));
    print_flash_header(5, 1.0, T0 + 100.0, T0 + 100.0);
    EXPECT_EQ(out_.str(), expected_file("printout_headers.txt"));
}

TEST_F(PrintOut, ComponentTablesOfOneTwoAndThreePhases) {
    const std::vector<double> none(3, 0.0);
    const std::vector<double> z1 = {0.7, 0.2, 0.1};
    PRTFLASH(3, z1, z1, none, none, {'V', ' ', ' '}, 1, 2, 0);

    const std::vector<double> z = {0.5, 0.3, 0.2};
    const std::vector<double> liquid = {0.1, 0.6, 0.3};
    const std::vector<double> vapour = {0.85, 0.05, 0.1};
    PRTFLASH(3, z, liquid, vapour, none, {'L', 'V', ' '}, 2, 2, 0);

    const std::vector<double> x1 = {0.98, 0.015, 0.005};
    const std::vector<double> x2 = {0.2, 0.79, 0.01};
    const std::vector<double> x3 = {0.001, 0.0, 0.998};  // sums to 0.999
    PRTFLASH(3, z, x1, x2, x3, {'V', 'L', 'W'}, 3, 2, 0);
    EXPECT_EQ(out_.str(), expected_file("printout_flash_tables.txt"));

    // Nothing below detail level 2 or after a failed flash.
    out_.str("");
    PRTFLASH(3, z, liquid, vapour, none, {'L', 'V', ' '}, 2, 1, 0);
    PRTFLASH(3, z, liquid, vapour, none, {'L', 'V', ' '}, 2, 2, 1);
    EXPECT_EQ(out_.str(), "");
}

TEST_F(PrintOut, PropertyBlocksOfLiquidVapourAndWater) {
    const double P = 10.0;     // atm
    const double T = 298.15;   // K
    PhaseRequest all;
    for (int* flag : {&all.density, &all.viscosity, &all.enthalpy, &all.heat_capacity,
                      &all.conductivity, &all.entropy, &all.sound, &all.cpcv, &all.jt}) {
        *flag = 1;
    }
    PhaseProperties liquid;
    liquid.RHO = 0.65;
    liquid.Z = 0.05;
    liquid.H = -2000.0;
    liquid.CP = 30.0;
    liquid.S = -10.0;
    liquid.VISC = 0.45;
    liquid.TCOND = 120.0;
    liquid.KAPPA = 1.35;
    liquid.SOUND = 1200.0;
    liquid.JT = -0.05;
    liquid.M = 120.5;
    PRTPHASE(P, T, 'L', liquid, all);

    PhaseProperties vapour;
    vapour.RHO = 0.0125;
    vapour.Z = 0.92;
    vapour.H = 500.0;
    vapour.CP = 5.0;
    vapour.S = 2.5;
    vapour.VISC = 0.0115;
    vapour.TCOND = 35.0;
    vapour.KAPPA = 1.28;
    vapour.SOUND = 410.0;
    vapour.JT = 0.45;
    vapour.M = 18.9;
    PRTPHASE(P, T, 'V', vapour, all);

    // Only some requests: the rest are left out, the molar mass never.
    PhaseProperties water = vapour;
    water.RHO = 1.02;
    water.Z = 0.0075;
    water.VISC = 0.89;
    water.M = 18.015;
    PhaseRequest some;
    some.density = 1;
    some.viscosity = 1;
    some.enthalpy = 2;  // a flag other than 1 asks for nothing
    PRTPHASE(P, T, 'W', water, some);

    // A position without a phase letter has no title.
    PhaseProperties unnamed;
    unnamed.M = 44.01;
    PRTPHASE(P, T, ' ', unnamed, PhaseRequest{});
    EXPECT_EQ(out_.str(), expected_file("printout_phase_blocks.txt"));
}

TEST_F(PrintOut, TensionLinesOfThePairsPresent) {
    PRTIFT({'L', 'V', ' '}, {5.25, 0.0, 0.0}, 2, 1, 0);
    PRTIFT({'V', 'L', 'W'}, {5.25, 30.125, 65.5}, 3, 1, 0);
    // A letter without a name gets no line.
    PRTIFT({'L', 'V', 'H'}, {5.25, 30.125, 65.5}, 3, 1, 0);
    PRTIFT({'L', 'H', ' '}, {5.25, 30.125, 65.5}, 2, 1, 0);
    PRTIFT({'W', 'L', ' '}, {0.0, 30.125, 0.0}, 2, 1, 0);
    PRTIFT({'V', 'W', ' '}, {0.0, 0.0, 1234.5}, 2, 1, 0);  // too wide for its field
    // Not requested, failed, or a single phase: nothing.
    PRTIFT({'L', 'V', ' '}, {5.25, 0.0, 0.0}, 2, 0, 0);
    PRTIFT({'L', 'V', ' '}, {5.25, 0.0, 0.0}, 2, 1, 1);
    PRTIFT({'L', ' ', ' '}, {5.25, 0.0, 0.0}, 1, 1, 0);
    EXPECT_EQ(out_.str(), expected_file("printout_tensions.txt"));
}

TEST_F(PrintOut, PhaseNamesByLetter) {
    std::array<std::string, 3> name;
    PHNAMES({'W', 'L', 'V'}, name, 3);
    EXPECT_EQ(name, (std::array<std::string, 3>{"WATER   ", "LIQUID  ", "VAPOR   "}));
    PHNAMES({'L', 'S', 'V'}, name, 2);  // no name for S; position 3 is beyond NPH
    EXPECT_EQ(name, (std::array<std::string, 3>{"LIQUID  ", "        ", "        "}));
}

TEST_F(PrintOut, PrintChannelZeroWritesNothing) {
    state().flash.print_channel = 0;
    const std::vector<double> z = {0.5, 0.3, 0.2};
    print_flash_header(1, 1.0, 300.0, 300.0);
    PRTFLASH(3, z, z, z, z, {'L', 'V', 'W'}, 3, 2, 0);
    PhaseRequest all;
    all.density = 1;
    PRTPHASE(1.0, 300.0, 'L', PhaseProperties{}, all);
    PRTIFT({'L', 'V', 'W'}, {1.0, 2.0, 3.0}, 3, 1, 0);
    EXPECT_EQ(out_.str(), "");
}

// Conversion factor * x - offset of every row; an index outside the rows
// keeps the previous selection.
TEST(PrintUnits, SelectionAndConversion) {
    struct Case {
        PrintQuantity quantity;
        int index;
        double x;         // internal value
        double printed;   // independent conversion
        const char* name;
    };
    const Case cases[] = {
        {PrintQuantity::pressure, 0, 2.0, 2.0, " ATM"},
        {PrintQuantity::pressure, 1, 2.0, 2.0265, " BAR"},
        {PrintQuantity::pressure, 2, 2.0, 1520.0, "MMHG"},
        {PrintQuantity::pressure, 3, 2.0, 29.391958, "PSIA"},
        {PrintQuantity::pressure, 4, 2.0, 202.65, " KPA"},
        {PrintQuantity::pressure, 5, 2.0, 202650.0, " PA "},
        {PrintQuantity::temperature, 0, 373.15, 373.15, "K"},
        {PrintQuantity::temperature, 1, 373.15, 100.0, "C"},
        {PrintQuantity::temperature, 2, 373.15, 212.0, "F"},
        {PrintQuantity::temperature, 3, 373.15, 671.67, "R"},
        {PrintQuantity::enthalpy, 0, 1000.0, 8.314, "KJ/MOL"},
        {PrintQuantity::entropy, 0, 2.0, 16.628, "J/MOL/K"},
        {PrintQuantity::heat_capacity, 0, 2.0, 16.628, "J/MOL/K"},
        {PrintQuantity::density, 0, 0.8, 0.8, "G/CM3"},
        {PrintQuantity::molar_mass, 0, 16.043, 16.043, "G/MOL"},
    };
    auto unit_of = [](UnitTables& u, PrintQuantity q) -> PrintUnit& {
        switch (q) {
        case PrintQuantity::pressure: return u.pressure;
        case PrintQuantity::temperature: return u.temperature;
        case PrintQuantity::enthalpy: return u.enthalpy;
        case PrintQuantity::entropy: return u.entropy;
        case PrintQuantity::heat_capacity: return u.heat_capacity;
        case PrintQuantity::density: return u.density;
        case PrintQuantity::molar_mass: return u.molar_mass;
        }
        return u.pressure;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnitTables units;
        ASSERT_TRUE(select_print_unit(units, c.quantity, c.index));
        const PrintUnit& unit = unit_of(units, c.quantity);
        EXPECT_NEAR(unit.convert(c.x), c.printed, 1e-9 * std::abs(c.printed));
        EXPECT_EQ(unit.name, c.name);
        // Just outside the rows on either side: the selection stays.
        const int rows = c.quantity == PrintQuantity::pressure      ? 6
                         : c.quantity == PrintQuantity::temperature ? 4
                                                                    : 1;
        for (int outside : {-1, rows}) {
            EXPECT_FALSE(select_print_unit(units, c.quantity, outside));
            EXPECT_EQ(unit.name, c.name);
            EXPECT_NEAR(unit.convert(c.x), c.printed, 1e-9 * std::abs(c.printed));
        }
    }
}

} // namespace
} // namespace orv::pvt
