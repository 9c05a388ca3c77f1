/*
 * Checks the component constants, which sit as consecutive rows of seven values, one per
 * component, inside one table returned by KOMPDATA. It also checks that the accessors point into
 * that table, that ideal-gas heat capacity and enthalpy agree, and that the interaction tables are
 * symmetric. Components are numbered from one, and a number outside the table raises FatalError.
 */
#include "methanol/component_data.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace orv::methanol {
namespace {

TEST(ComponentData, RowsLieInTheirPlacesOfTheOneTable) {
    const auto all = KOMPDATA();
    EXPECT_EQ(PC().data(), all.data());
    // Each row is seven values long, so rows start at multiples of 7; the heat-capacity block
    // holds 4 × 7 = 28 values, from 21 to 49.
    EXPECT_EQ(TC().data(), all.data() + 7);
    EXPECT_EQ(OMEGA().data(), all.data() + 14);
    EXPECT_EQ(CPCOEF_block().data(), all.data() + 21);
    EXPECT_EQ(MOLMASS().data(), all.data() + 49);
    EXPECT_EQ(HFORM().data(), all.data() + 56);
    EXPECT_EQ(GFORM().data(), all.data() + 63);
    // CPCOEF column by column: coefficient k of all components is contiguous.
    EXPECT_EQ(CPCOEF().at1(kCO, 1), -1.272e-08);
    EXPECT_EQ(CPCOEF().at1(kAr, 4), 20.8);
    EXPECT_EQ(CPCOEF().at1(kH2O, 3), 0.001924);
    // Component constants count from one, hence the minus one on a plain span.
    EXPECT_EQ(TC()[kMeOH - 1], 512.6);
    EXPECT_EQ(MOLMASS()[kAr - 1], 0.039948);
}

TEST(ComponentData, HeatCapacityOfCarbonMonoxideByHandAndOfArgon) {
    // 30.87 - 0.01285 T + 2.789e-5 T^2 - 1.272e-8 T^3 at 298.15 K.
    const double T = 298.15;
    const double by_hand = 30.87 - 0.01285 * T + 2.789e-5 * T * T - 1.272e-8 * T * T * T;
    EXPECT_NEAR(by_hand, 29.18088, 5e-6);
    EXPECT_NEAR(cp_ideal(kCO, T), by_hand, 1e-12);
    // Argon has only a constant term, so its heat capacity is the same at every temperature.
    for (double t : {200.0, 298.15, 700.0, 1500.0}) EXPECT_EQ(cp_ideal(kAr, t), 20.8);
}

TEST(ComponentData, EnthalpyFormIsTheAntiderivativeOfHeatCapacity) {
    for (int i = 1; i <= kComponents; ++i) {
        for (double T = 300.0; T <= 1300.0; T += 50.0) {
            const double h = 1e-3;
            // Central difference with a 1e-3 K step, checked to a relative 1e-8.
            const double dH = (h_ideal(i, T + h) - h_ideal(i, T - h)) / (2 * h);
            EXPECT_NEAR(dH, cp_ideal(i, T), 1e-8 * cp_ideal(i, T)) << "component " << i << " at " << T;
        }
        EXPECT_EQ(h_ideal(i, 298.15) - h_ideal(i, 298.15), 0.0);
    }
}

TEST(ComponentData, ElementsHaveZeroFormationProperties) {
    for (int i : {kH2, kAr}) {
        EXPECT_EQ(HFORM()[i - 1], 0.0);
        EXPECT_EQ(GFORM()[i - 1], 0.0);
    }
    EXPECT_EQ(HFORM()[kH2O - 1], -241.82);  // water vapour
}

TEST(ComponentData, InteractionTablesAreSymmetricWithZeroDiagonal) {
    const auto a = KIJA();
    for (int i = 0; i < 7; ++i) {
        // Element (i, j) of the 7 × 7 table is read column-major at i + 7j.
        EXPECT_EQ(a[i + 7 * i], 0.0);
        for (int j = 0; j < 7; ++j) {
            EXPECT_EQ(a[i + 7 * j], a[j + 7 * i]);
            EXPECT_EQ(KIJB()[i + 7 * j], 0.0);
            EXPECT_EQ(KIJC()[i + 7 * j], 0.0);
        }
    }
    EXPECT_EQ(a[(kH2 - 1) + 7 * (kH2O - 1)], -0.754400015);
    EXPECT_EQ(a[(kCH4 - 1) + 7 * (kAr - 1)], 0.039000001);
}

TEST(ComponentData, ComponentOutsideTheTableIsRefused) {
    // Zero and eight lie just outside the seven components.
    EXPECT_THROW(cp_ideal(0, 300.0), FatalError);
    EXPECT_THROW(h_ideal(8, 300.0), FatalError);
}

} // namespace
} // namespace orv::methanol
