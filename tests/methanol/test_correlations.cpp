#include "methanol/correlations.hpp"

#include "methanol/component_data.hpp"
#include "methanol/state.hpp"
#include "methanol_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace orv::methanol {
namespace {

class Correlations : public test::MethanolTest {};

TEST_F(Correlations, HeatsOfReactionAtTheirHeldReferenceTemperature) {
    std::array<double, 3> dh{};
    REAKVARM(498.1499938964844, dh);
    EXPECT_EQ(dh, (std::array<double, 3>{97872.0, 39892.0, 57980.0}));
    REAKVARM(498.1499938964844 + 10.0, dh);
    EXPECT_NEAR(dh[0], 97872.0 + 270.0, 1e-9);
    EXPECT_NEAR(dh[1], 39892.0 - 80.0, 1e-9);
}

TEST_F(Correlations, ReactorHeatCapacitiesAreTheComponentTableInSinglePrecision) {
    std::array<double, 6> cp{};
    for (double T : {300.0, 500.0, 800.0}) {
        CPCOMP(T, cp);
        for (int i = 1; i <= 6; ++i) EXPECT_NEAR(cp[i - 1], cp_ideal(i, T), 1e-6 * cp_ideal(i, T)) << i << " " << T;
    }
}

TEST_F(Correlations, GasWithoutTheFirstFiveComponentsIsMethane) {
    const auto& MW = state().reakdata.MW;
    const std::array<double, 5> y{};
    double cpm = 0.0, m = 0.0;
    CPMWGAS(y, 520.0, MW, cpm, m);
    std::array<double, 6> cp{};
    CPCOMP(520.0, cp);
    EXPECT_EQ(m, MW[5]);
    EXPECT_DOUBLE_EQ(cpm, cp[5] / MW[5]);
}

TEST_F(Correlations, GeneralEnthalpyIsTheAntiderivativeOfTheHeatCapacity) {
    std::array<double, 7> cp{}, h{}, hp{}, hm{};
    for (double T = 300.0; T <= 1300.0; T += 100.0) {
        const double d = 1e-3;
        std::array<double, 7> unused{};
        CPCOMPGEN(unused, hp, T + d, CPCOEF_block(), 4, 7);
        CPCOMPGEN(unused, hm, T - d, CPCOEF_block(), 4, 7);
        CPCOMPGEN(cp, h, T, CPCOEF_block(), 4, 7);
        for (int i = 0; i < 7; ++i) EXPECT_NEAR((hp[i] - hm[i]) / (2 * d), cp[i], 1e-8 * cp[i]) << i << " " << T;
    }
}

TEST_F(Correlations, GeneralGasMixtureByHand) {
    // Three components, two coefficients (a + b T, highest power first):
    // CP = (b, a) rows.
    const std::array<double, 6> coef = {/* T */ 0.01, 0.02, 0.005, /* 1 */ 20.0, 30.0, 25.0};
    const std::array<double, 3> mw = {0.002, 0.028, 0.044};
    const std::array<double, 2> y = {0.6, 0.3};  // the third takes 0.1
    const double T = 400.0;
    double cpm = 0, m = 0, hm = 0;
    CPMWGASGEN(cpm, m, hm, y, T, mw, coef, 2, 3);
    const double cp1 = 0.01 * T + 20, cp2 = 0.02 * T + 30, cp3 = 0.005 * T + 25;
    const double h1 = 0.01 * T * T / 2 + 20 * T, h2 = 0.02 * T * T / 2 + 30 * T, h3 = 0.005 * T * T / 2 + 25 * T;
    const double m_hand = 0.6 * 0.002 + 0.3 * 0.028 + 0.1 * 0.044;
    EXPECT_NEAR(m, m_hand, 1e-15);
    EXPECT_NEAR(cpm, (0.6 * cp1 + 0.3 * cp2 + 0.1 * cp3) / m_hand, 1e-9);
    EXPECT_NEAR(hm, (0.6 * h1 + 0.3 * h2 + 0.1 * h3) / m_hand, 1e-6);
}

// The closed form of IAPWS-IF97 region 4 against the release's own
// verification values (IAPWS R7-97(2012), Table 35: T_s at 0.1, 1 and
// 10 MPa), to their nine digits.
TEST_F(Correlations, SaturationLineOfIf97) {
    EXPECT_NEAR(if97_saturation_T(1.0), 0.372755919e3, 1e-6);
    EXPECT_NEAR(if97_saturation_T(10.0), 0.453035632e3, 1e-6);
    EXPECT_NEAR(if97_saturation_T(100.0), 0.584149488e3, 1e-6);
}

// The boiling water's temperature and heat of vaporisation over the whole
// range where water boils: the table's spline inside 4.62 to 66.4 bar, the
// saturation line and the water properties outside it.
TEST_F(Correlations, SteamAgainstPublishedSaturationData) {
    // T_s from the vapour-pressure equation of Wagner and Pruss (1993, J.
    // Phys. Chem. Ref. Data 22, 783; IAPWS supplementary release on
    // saturation properties), solved for T. IF97 and the table lie within
    // 0.01 K of it at these pressures. h_fg from the IAPWS-IF97 steam tables
    // (saturated water and steam by pressure); the 1969 equation of the
    // water properties keeps within 0.1 per cent of them, the table too.
    const struct {
        double P_bar, T_K, h_fg;  // h_fg 0 where no table value is used
    } rows[] = {{1.0, 372.756, 2257.5},   {3.0, 406.673, 2163.5},  {10.0, 453.028, 2015.3},
                {66.4, 555.428, 0.0},     {80.0, 568.158, 1441.6}, {150.0, 615.305, 1000.5}};
    for (const auto& r : rows) {
        double T = 0, H = 0;
        ASSERT_TRUE(STEAM(r.P_bar, T, H)) << r.P_bar;
        EXPECT_NEAR(T, r.T_K, 0.02) << r.P_bar << " bar";
        if (r.h_fg > 0) {
            EXPECT_NEAR(H, r.h_fg, 0.002 * r.h_fg) << r.P_bar << " bar";
        }
    }
    // Within 0.5 K of the saturation line everywhere (the table's spline is
    // the loosest, 0.16 K near 5.2 bar), and the heat of vaporisation falls
    // with the pressure, without a step at the table's ends.
    double T = 0, H = 0, H_before = 1e9;
    for (double P = 0.01; P <= 220.0; P *= 1.02) {
        ASSERT_TRUE(STEAM(P, T, H)) << P;
        EXPECT_NEAR(T, if97_saturation_T(P), 0.5) << P << " bar";
        EXPECT_LT(H, H_before) << P << " bar";
        EXPECT_GT(H, 0.0) << P << " bar";
        H_before = H;
    }
    // At a table row: that row, converted.
    STEAM(67.005 / 14.504, T, H);
    EXPECT_NEAR(T, (300.0 - 32.0) / 1.8 + 273.15, 1e-9);
    EXPECT_NEAR(H, 910.0 * 2.326, 1e-9);
    // Where water does not boil: nothing; at the critical point there is no
    // heat of vaporisation to raise steam with.
    for (double P : {0.0, -1.0, 0.005, 220.64, 220.7, 400.0, std::nan("")}) {
        T = -1, H = -1;
        EXPECT_FALSE(STEAM(P, T, H)) << P;
        EXPECT_EQ(T, -1.0);
        EXPECT_EQ(H, -1.0);
    }
}

// Region 3 of IAPWS-IF97 against the release's verification values
// (IAPWS R7-97(2012), Table 33: p and h at 650 K and 500 and 200 kg/m3, at
// 750 K and 500 kg/m3), to their nine digits.
TEST_F(Correlations, Region3OfIf97) {
    const struct {
        double rho, T, P_MPa, h;
    } rows[] = {{500, 650, 0.255837018e2, 0.186343019e4},
                {200, 650, 0.222930643e2, 0.237512401e4},
                {500, 750, 0.783095639e2, 0.225868845e4}};
    for (const auto& r : rows) {
        const If97Region3State s = if97_region3(r.rho, r.T);
        EXPECT_NEAR(s.P_bar / 10.0, r.P_MPa, 1e-7) << r.rho << " kg/m3, " << r.T << " K";
        EXPECT_NEAR(s.h_kJkg, r.h, 1e-5) << r.rho << " kg/m3, " << r.T << " K";
    }
}

// The heat of vaporisation over the whole range where water boils, to the
// critical point, against IAPWS-IF97: saturated liquid and vapour at the
// saturation pressure (regions 1 and 2 below 623.15 K, region 3 above),
// computed with the iapws package 1.5.3 (Romera, an implementation of the
// IAPWS releases of its own). Within 0.2 per cent: the table's spline and
// the 1969 equation of the water properties keep within 0.1 per cent of
// IF97, region 3 to its last digit. It falls to 0 at the critical point,
// where no steam is raised.
TEST_F(Correlations, HeatOfVaporisationToTheCriticalPoint) {
    const struct {
        double P_bar, h_fg;
    } rows[] = {{0.01, 2484.38}, {0.1, 2392.07}, {1, 2257.51},   {5, 2107.92},   {20, 1889.76},  {50, 1639.73},
                {66.4, 1528.49}, {80, 1441.53},  {100, 1317.61}, {150, 1000.71}, {165, 894.88},  {170, 857.38},
                {180, 777.51},   {190, 688.52},  {200, 584.29},  {210, 448.15},  {215, 349.38},  {218, 258.69},
                {220, 142.27},   {220.5, 70.10}, {220.6, 37.97}};
    for (const auto& r : rows) {
        double T = 0, H = 0;
        ASSERT_TRUE(STEAM(r.P_bar, T, H)) << r.P_bar;
        EXPECT_NEAR(H, r.h_fg, 0.002 * r.h_fg) << r.P_bar << " bar";
    }
    // 0.001 bar below the critical point, the last pressure it is computed
    // at (IF97: 6.010 kJ/kg), also as a configuration reads it, in single
    // precision; nearer it, none.
    double T = 0, H = 0;
    ASSERT_TRUE(STEAM(220.639, T, H));
    EXPECT_NEAR(H, 6.0101, 0.01 * 6.0101);
    ASSERT_TRUE(STEAM(static_cast<double>(220.639f), T, H));
    EXPECT_NEAR(H, 6.0101, 0.01 * 6.0101);
    EXPECT_FALSE(STEAM(220.6395, T, H));
}

// Bed and tube of a methanol converter for the wall-coefficient tests.
struct Tube {
    double d_t = 0.038, d_o = 0.042, d_p = 0.006, lambda_w = 16.0, G = 12.0;
};

class WallCoefficient : public test::MethanolTest {
protected:
    void SetUp() override {
        test::MethanolTest::SetUp();
        ReakParam& p = state().reakparam;
        p.eps() = 0.4;
        p.d_t() = tube.d_t;
        p.d_p() = tube.d_p;
        state().reakdata.lambda_p = 0.25;
    }

    double heat_f(double T_c, double T, double z, double z_0) {
        return HEAT_F(T_c, T, tube.d_t, tube.d_o, tube.lambda_w, tube.G, tube.d_p, z, z_0);
    }

    // The inner coefficients written out: the solid path (0.48 +
    // 0.192 (d_t/d_p - 1)^2) lambda_s / d_p and the gas path
    // 1.23 Re_p^0.53 lambda_g / d_p.
    void inner(double T, double& alpha_ws, double& alpha_wg) const {
        const double lambda_g = 0.01233999989926815 + 0.000184375 * T;
        const double kappa = 0.25 / lambda_g, eps = 0.4;
        const double series = kappa / ((1 - eps) + eps * kappa), parallel = (1 - eps) * kappa + eps;
        const double w = 0.5 + 0.49300000071525574 * (kappa - 1) / (kappa + 22);
        const double lambda_s = ((1 - w) * parallel + w * series) * lambda_g;
        const double r = tube.d_t / tube.d_p - 1;
        alpha_ws = (0.48 + 0.192 * r * r) * lambda_s / tube.d_p;
        const double Re_p = tube.G * tube.d_p / (6.72e-6 + 2.1875e-8 * T);
        alpha_wg = 1.23 * std::pow(Re_p, 0.53) * lambda_g / tube.d_p;
    }

    double wall() const { return tube.d_t * std::log(tube.d_o / tube.d_t) / (2 * tube.lambda_w); }

    Tube tube;
};

TEST_F(WallCoefficient, SolvesTheWallBalanceWhateverItStartsFrom) {
    const double T_c = 510.0, T = 530.0;
    double alpha_ws = 0, alpha_wg = 0;
    inner(T, alpha_ws, alpha_wg);
    state().heat_f.T_w = T_c;
    const double from_coolant = heat_f(T_c, T, 5.0, 0.0);
    const double T_w = state().heat_f.T_w;
    double F = 0;
    RESID(T_w, T_c, T, tube.d_t, tube.d_o, tube.lambda_w, alpha_wg, F);
    EXPECT_LE(std::abs(F), 0.01);
    EXPECT_GT(T_w, T_c);
    EXPECT_LT(T_w, T);
    const double h_b = 7.95 * std::pow(T_w - T_c, 3);
    EXPECT_NEAR(from_coolant, 1 / ((tube.d_t / tube.d_o) / h_b + wall() + 1 / (alpha_ws + alpha_wg)), 1e-9 * from_coolant);

    state().heat_f.T_w = T;
    const double from_gas = heat_f(T_c, T, 5.0, 0.0);
    EXPECT_NEAR(from_gas, from_coolant, 1e-3 * from_coolant);
    EXPECT_TRUE(take_lines().empty());
}

TEST_F(WallCoefficient, EntranceWithoutCatalystHasOnlyTheRaisedGasPath) {
    const double T_c = 500.0, T = 520.0;
    double alpha_ws = 0, alpha_wg = 0;
    inner(T, alpha_ws, alpha_wg);
    struct Case {
        double z, z_0, alpha;
    };
    const Case cases[] = {
        {0.0, 0.37, alpha_wg * (1 + std::pow(0.5, 0.7))},
        {0.05, 0.37, alpha_wg * (1 + std::pow(0.5, 0.7))},        // z <= 2 d_t
        {0.3, 0.37, alpha_wg * (1 + std::pow(0.3 / 0.038, 0.7))},  // z > 2 d_t
        {0.37, 0.37, alpha_wg * (1 + std::pow(0.37 / 0.038, 0.7))},
        {0.38, 0.37, alpha_ws + alpha_wg},
    };
    for (const Case& c : cases) {
        state().heat_f.T_w = T_c + 5.0;
        const double U = heat_f(T_c, T, c.z, c.z_0);
        const double h_b = 7.95 * std::pow(state().heat_f.T_w - T_c, 3);
        EXPECT_NEAR(U, 1 / ((tube.d_t / tube.d_o) / h_b + wall() + 1 / c.alpha), 1e-9 * U) << c.z;
    }
}

TEST_F(WallCoefficient, GasColderThanTheWaterSearchesUpToTwoKelvinAboveIt) {
    const double T_c = 520.0, T = 500.0;
    state().heat_f.T_w = 505.0;
    heat_f(T_c, T, 5.0, 0.0);
    EXPECT_GE(state().heat_f.T_w, T);
    EXPECT_LE(state().heat_f.T_w, T_c + 2.0);
    EXPECT_TRUE(take_lines().empty());
}

TEST_F(WallCoefficient, FailureWarnsAndLeavesTheBoilingResistanceOut) {
    const double T_c = 510.0, T = 530.0;
    double alpha_ws = 0, alpha_wg = 0;
    inner(T, alpha_ws, alpha_wg);
    state().heat_f.T_w = 515.0;
    state().heat_f.max_calls = 2;  // not enough for the start Jacobian and a step
    const double U = heat_f(T_c, T, 5.0, 0.0);
    EXPECT_NEAR(U, 1 / (wall() + 1 / (alpha_ws + alpha_wg)), 1e-9 * U);
    EXPECT_EQ(state().heat_f.T_w, 515.0);
    EXPECT_EQ(take_lines(), (std::vector<std::string>{
                                "",
                                " Klarer ikke å løse ligningene for temperaturen på ytre overflate",
                                " av reaktorrøret. Overflate temperaturen på yttersida av røret",
                                " settes lik temperaturen til det kokende vannet"}));
}

TEST_F(Correlations, SteamFromAStreamThatOnlyCools) {
    // No reaction: the steam is the stream's sensible heat over h_fg.
    const std::array<double, 7> y = {0.04, 0.03, 0.6, 0.02, 0.06, 0.15, 0.1};
    const double F = 30000.0, T_in = 540.0, T_out = 500.0, h_fg = 1700.0;
    double S1 = 0, S2 = 0;
    DAMPPROD(T_in, F, y, T_out, F, y, h_fg, HFORM(), CPCOEF_block(), 4, S1, S2);
    // Gauss-Legendre with three points integrates the cubic exactly.
    const double xg[] = {-std::sqrt(0.6), 0.0, std::sqrt(0.6)}, wg[] = {5.0 / 9, 8.0 / 9, 5.0 / 9};
    double integral = 0.0;  // sum y_i * int Cp_i dT, J/mol
    for (int i = 0; i < 7; ++i)
        for (int g = 0; g < 3; ++g) {
            const double T = 0.5 * (T_in + T_out) + 0.5 * (T_in - T_out) * xg[g];
            const double cp = ((CPCOEF().at1(i + 1, 1) * T + CPCOEF().at1(i + 1, 2)) * T + CPCOEF().at1(i + 1, 3)) * T +
                              CPCOEF().at1(i + 1, 4);
            integral += y[i] * wg[g] * 0.5 * (T_in - T_out) * cp;
        }
    // kmol/h x J/mol = kJ/h; over kJ/kg gives kg/h, over 1000 ton/h.
    EXPECT_NEAR(S1, F * integral / h_fg / 1000.0, 1e-9 * S1);
    const double cp_const[] = {29.14, 37.11, 28.82, 33.58, 43.89, 35.31, 29.13};
    double cp_mix = 0.0;
    for (int i = 0; i < 7; ++i) cp_mix += y[i] * cp_const[i];
    EXPECT_NEAR(S2, F * cp_mix * (T_in - T_out) / h_fg / 1000.0, 1e-6 * S2);
}

} // namespace
} // namespace orv::methanol
