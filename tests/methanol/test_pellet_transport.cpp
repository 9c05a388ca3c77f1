#include "methanol/pellet_transport.hpp"

#include "methanol/state.hpp"
#include "methanol/tubular_reactor.hpp"
#include "methanol_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace orv::methanol {
namespace {

class PelletTransport : public test::MethanolTest {
protected:
    void SetUp() override {
        test::MethanolTest::SetUp();
        // The stand-alone loop's reactor parameters, a mass flux of
        // 10 kg/(m2 s).
        const std::array<double, 16> par = {1923, 0.843, 7.25, 0.0405, 0.0452, 0.44, 819, 559,
                                            0.0040645, 1260, 4.18, 20, 0.123, 1950, 0.35, 1e-8};
        state().reakparam.m = 10.0 * double(3.14159f) * 0.02025 * 0.02025;
        INITIALIZE(par);
    }
};

TEST_F(PelletTransport, AxialDispersion) {
    state().reakparam.d_p() = 0.006;
    EXPECT_DOUBLE_EQ(AKSDISP(2.0), 0.006);
}

TEST_F(PelletTransport, TheLastFractionIsTheRestOrTheConcentrationAgain) {
    const double T = 520.0, P = 80.0, c = 80e5 / (8.314 * T);
    std::array<double, 6> Y = {0.03, 0.04, 0.65, 0.02, 0.05, c};
    std::array<double, 6> out{}, sc{};
    SCHMIDT(Y, T, P, out, sc);
    EXPECT_EQ(Y[5], c);
    DELTA1(Y, T, P, out);
    EXPECT_EQ(Y[5], c);
    for (double d : out) EXPECT_GT(d, 0.0);
    EFFDIFF(Y, T, P, out);
    EXPECT_DOUBLE_EQ(Y[5], 1.0 - (0.03 + 0.04 + 0.65 + 0.02 + 0.05));
}

TEST_F(PelletTransport, PairDiffusivitiesAreSymmetricAndAbsentComponentsDoNotCount) {
    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= 6; ++j) EXPECT_EQ(fuller_pair(i, j, 500.0, 50.0), fuller_pair(j, i, 500.0, 50.0));
    // Without methanol the mixture diffusivity of CO is the sum over the
    // other four components and the rest only.
    const double T = 500.0, P = 50.0, c = 50e5 / (8.314 * T);
    std::array<double, 6> Y = {0.1, 0.05, 0.7, 0.05, 0.0, c};
    std::array<double, 6> DM{}, SC{};
    SCHMIDT(Y, T, P, DM, SC);
    const double rest = 1.0 - 0.9;
    const double by_hand =
        1.0 / (0.05 / fuller_pair(1, 2, T, P) + 0.7 / fuller_pair(1, 3, T, P) + 0.05 / fuller_pair(1, 4, T, P) +
               rest / fuller_pair(1, 6, T, P));
    EXPECT_NEAR(DM[0], by_hand, 1e-15 * by_hand);
}

TEST_F(PelletTransport, FullerAgainstAMeasuredDiffusionCoefficient) {
    // CO2-H2 at 298.15 K and 1 atm: 0.646 cm2/s (Marrero and Mason, 1972).
    const double D = fuller_pair(2, 3, 298.15, 1.01325);
    EXPECT_NEAR(D / 0.646e-4, 1.0, 0.10);
}

TEST_F(PelletTransport, PoreDiffusionCombinesKnudsenAndMolecularInSeries) {
    // D_eff = (eps/tau) / (1/D_K + 1/D_m), D_K = (2/3) r sqrt(8 R T / (pi M)).
    const double T = 520.0, P = 80.0, c = 80e5 / (8.314 * T);
    std::array<double, 6> Y = {0.03, 0.04, 0.65, 0.02, 0.05, c};
    std::array<double, 6> DM{}, SC{}, deff{};
    SCHMIDT(Y, T, P, DM, SC);
    EFFDIFF(Y, T, P, deff);
    const auto& MW = state().reakdata.MW;
    for (int i = 0; i < 6; ++i) {
        const double D_K = (2.0 / 3.0) * 1e-8 * std::sqrt(8 * 8.314 * T / (double(3.14159f) * MW[i]));
        EXPECT_NEAR(deff[i], 0.123 / (1 / D_K + 1 / DM[i]), 1e-12 * deff[i]) << i;
    }
}

TEST_F(PelletTransport, HeatTransferCoefficients) {
    const double cp = 3000.0, Pr = 0.7;
    const double G = state().reakparam.G, d_p = 0.0040645;
    // a j c_p G / Pr^(2/3) with the Colburn factor j = (0.357/eps) Re^-0.395.
    const double j = (double(0.357f) / 0.44) * std::pow(200.0, double(-0.395f));
    EXPECT_NEAR(ASUSG1(200.0, Pr, cp), 819.0 * j * cp * G / std::pow(Pr, double(2.0f / 3.0f)), 1e-9);
    // At high flow the axial Peclet number of the bed tends to 2.
    EXPECT_NEAR(HTKZG1(1e9, 1.0, cp), 0.5 * G * cp * d_p, 1e-6 * G * cp * d_p);
}

} // namespace
} // namespace orv::methanol
