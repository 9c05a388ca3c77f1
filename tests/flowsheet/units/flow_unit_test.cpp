// Flow-specification unit: component fractions by basis, molar and standard
// volume flows, heating value per standard volume, true vapour pressure,
// and streams without pressure or flow.

#include <gtest/gtest.h>

#include <initializer_list>

#include "flowsheet/units/flow_unit.hpp"
#include "properties/property_package.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {
namespace {

using properties::PropertyPackage;

class FlowUnit : public ::testing::Test {
protected:
    FlowUnit() {
        flow_.table = &table_;
        flow_.stream = 4;
    }
    void PutStream(std::initializer_list<std::pair<int, double>> flows, int pressure_known = 1) {
        Stream s;
        s.phase_known = 1;
        s.phase = kVapor;
        s.pressure_known = pressure_known;
        s.pressure = 10.0;
        s.temperature_known = 1;
        s.temperature = 300.0;
        for (const auto& [component, tph] : flows) s.flows[component - 1] = tph;
        s.Store(table_, 4);
    }
    void List(std::initializer_list<int> components) {
        flow_.component_count = 0;
        for (int c : components) ASSERT_TRUE(flow_.AddComponent(c)) << c;
    }
    StreamTable table_;
    Flow flow_;
};

TEST_F(FlowUnit, OneKmolPerHourIsTheStandardVolume) {
    PutStream({{4, PropertyPackage::kMolarMass[3] / 1000.0}});  // 1 kmol/h of methane
    flow_.Calc();
    EXPECT_NEAR(flow_.molar_flow, 1.0, 1e-12);
    EXPECT_NEAR(flow_.standard_volume_flow, 23.6459, 1e-12);
    // Methane's gross heating value per Sm3 of this standard volume.
    EXPECT_NEAR(flow_.heating_value, flow_.heating_value_flow / 23.6459, 1e-12);
    EXPECT_GT(flow_.heating_value, 0.0);
}

TEST_F(FlowUnit, ComponentFractionByBasis) {
    PutStream({{1, 2.0}, {4, 6.0}, {5, 2.0}});
    const auto& M = PropertyPackage::kMolarMass;
    const double n1 = 2.0 / M[0], n4 = 6.0 / M[3], n5 = 2.0 / M[4];
    std::initializer_list<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    const struct {
        const char* what;
        std::initializer_list<int> list;
        int basis;
        double fraction;
    } cases[] = {
        {"all 19, weight", all, flow_basis::kWeight, 1.0},
        {"all 19, mol", all, flow_basis::kMol, 1.0},
        {"none", {}, flow_basis::kWeight, 0.0},
        {"methane, weight", {4}, flow_basis::kWeight, 0.6},
        {"methane and ethane, mol", {4, 5}, flow_basis::kMol, (n4 + n5) / (n1 + n4 + n5)},
        {"methane twice counts twice", {4, 4}, flow_basis::kWeight, 1.2},
        {"a component without flow", {19}, flow_basis::kMol, 0.0},
    };
    for (const auto& c : cases) {
        List(c.list);
        flow_.component_basis = c.basis;
        flow_.Calc();
        EXPECT_NEAR(flow_.component_fraction, c.fraction, 1e-14) << c.what;
    }
    // Any other basis leaves the fraction as it was.
    flow_.component_basis = flow_basis::kVol;
    flow_.Calc();
    EXPECT_NEAR(flow_.component_fraction, 0.0, 1e-14);
}

TEST_F(FlowUnit, ResultsKeptForAStreamOfUnknownPressure) {
    PutStream({{4, 1.0}});
    List({4});
    flow_.Calc();
    const double volume = flow_.standard_volume_flow;
    PutStream({{4, 3.0}, {5, 1.0}}, /*pressure_known=*/0);
    flow_.Calc();
    EXPECT_EQ(flow_.standard_volume_flow, volume);
    EXPECT_EQ(flow_.component_fraction, 1.0);
}

TEST_F(FlowUnit, StreamWithoutFlowGivesZeros) {
    PutStream({});
    List({4});
    for (int basis : {flow_basis::kWeight, flow_basis::kMol}) {
        flow_.component_basis = basis;
        flow_.component_fraction = 0.5;
        flow_.heating_value = 0.5;
        flow_.Calc();
        EXPECT_EQ(flow_.component_fraction, 0.0) << basis;
        EXPECT_EQ(flow_.heating_value, 0.0) << basis;
        EXPECT_EQ(flow_.standard_volume_flow, 0.0) << basis;
        EXPECT_EQ(flow_.true_vapour_pressure, 0.0) << basis;
    }
}

TEST_F(FlowUnit, ComponentListHoldsTwentySevenNumbersOfOneToNineteen) {
    for (int c : {0, 20, -1}) EXPECT_FALSE(flow_.AddComponent(c)) << c;
    EXPECT_EQ(flow_.component_count, 0);
    for (int i = 0; i < Flow::kMaxComponents; ++i) EXPECT_TRUE(flow_.AddComponent(1 + i % 19)) << i;
    EXPECT_FALSE(flow_.AddComponent(3));
    EXPECT_EQ(flow_.component_count, Flow::kMaxComponents);
}

} // namespace
} // namespace orv::flowsheet
