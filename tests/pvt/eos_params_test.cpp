// Set-up of the cubic equation of state: constants of the cubic, component
// parameters, interaction parameters, volume shifts, critical volumes,
// ideal-gas heat capacities and the refusal of unusable component data.
#include "pvt/eos_params.hpp"

#include "common/error.hpp"
#include "eos_test_fluids.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/state.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

class EosParams : public ::testing::Test {
protected:
    void SetUp() override { state().reset(); }
    void TearDown() override { state().reset(); }
};

TEST_F(EosParams, ConstantsOfTheCubicGiveATripleRootAtTheCriticalPoint) {
    struct Case {
        double k;
        double delta1, delta2, omega_a, omega_b;
    };
    // The values the package documents for SRK and Peng-Robinson.
    const Case cases[] = {
        {0.0, 1.0, 0.0, 0.4274802, 0.0866403},
        {1.0, 2.4142136, -0.4142136, 0.4572355, 0.0777961},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("k = " + std::to_string(c.k));
        double d1 = 0, d2 = 0, sqrt_oa = 0, ob = 0;
        EOSCONST(c.k, d2, d1, sqrt_oa, ob);
        EXPECT_NEAR(d1, c.delta1, 1e-7);
        EXPECT_NEAR(d2, c.delta2, 1e-7);
        EXPECT_NEAR(sqrt_oa * sqrt_oa, c.omega_a, 1e-7);
        EXPECT_NEAR(ob, c.omega_b, 1e-7);
        // At Tc and Pc (A = Omega_a, B = Omega_b) the cubic is (Z - Zc)^3:
        // c = 3 Zc, e = 3 Zc^2, g = Zc^3.
        const double A = sqrt_oa * sqrt_oa;
        const double B = ob;
        const double k = c.k;
        const double cc = 1.0 - k * B;
        const double e = A - B * (1.0 + k + B + 2.0 * k * B);
        const double g = B * (A - k * B * (1.0 + B));
        const double Zc = cc / 3.0;
        EXPECT_NEAR(e, 3.0 * Zc * Zc, 1e-13);
        EXPECT_NEAR(g, Zc * Zc * Zc, 1e-13);
    }
}

TEST_F(EosParams, ModelNumbersAndConstantsStored) {
    // Model 3 without water is stored as SRK; with water it keeps its number
    // and computes exactly as SRK.
    int model = kEosSrkWater;
    load_fluid({kC1, kC3});
    int ier = 0;
    EOSPARM(0, {}, {}, model, 0, 2, std::vector<int>{101, 103}, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(model, kEosSrk);
    EXPECT_EQ(state().eos.model, kEosSrk);

    const std::vector<Component> wet = {kH2O, kCO2, kC1, kC7};
    ASSERT_EQ(setup(wet, kEosSrk), 0);
    const EosState srk = state().eos;
    ASSERT_EQ(setup(wet, kEosSrkWater), 0);
    const EosState& w = state().eos;
    EXPECT_EQ(w.model, kEosSrkWater);
    EXPECT_EQ(w.delta1, srk.delta1);
    EXPECT_EQ(w.delta2, srk.delta2);
    EXPECT_EQ(w.b, srk.b);
    EXPECT_EQ(w.a0, srk.a0);
    EXPECT_EQ(w.a1, srk.a1);
    EXPECT_EQ(w.c_shift, srk.c_shift);
    EXPECT_EQ(w.kij, srk.kij);

    // Peng-Robinson keeps its own m.
    ASSERT_EQ(setup({kC3}, kEosPengRobinson), 0);
    EXPECT_NEAR(state().eos.m[0], 0.37464 + 1.54226 * 0.152 - 0.26992 * 0.152 * 0.152, 1e-15);
    EXPECT_NEAR(state().eos.delta1, 1.0 + std::sqrt(2.0), 1e-14);
}

TEST_F(EosParams, SetUpInvalidatesTheCaches) {
    ASSERT_EQ(setup({kC1, kC3}), 0);
    auto& eos = state().eos;
    EOSATEMP(300.0);
    eos.critical_point.valid = true;
    ASSERT_EQ(setup({kC1, kC3}), 0);
    EXPECT_EQ(eos.cached_T_K, 0.0);
    EXPECT_FALSE(eos.critical_point.valid);
}

TEST_F(EosParams, InteractionParametersFromTableAndCorrelation) {
    // Database order: MEOH, TEG, H2O, N2, CO2, H2S, C1, C3, C7 (M 200), C20.
    Component heavy = kC16;
    heavy.code = 7;  // a C7 fraction of molar mass 200
    heavy.M_gmol = 200.0;
    const std::vector<Component> fluid = {kMeOH, kTEG, kH2O, kN2, kCO2, kH2S, kC1, kC3, heavy, kC20};
    ASSERT_EQ(setup(fluid), 0);
    const auto& eos = state().eos;
    auto k = [&](int i, int j) { return eos.kij[eos_mat(i, j)]; };
    struct Pair {
        int i, j;
        double expected;
        const char* what;
    };
    const Pair pairs[] = {
        {1, 2, 0.18116, "MEOH-TEG from the MEOH row"},
        {1, 3, 0.0, "MEOH-H2O not in the table"},
        {1, 7, 0.13, "MEOH-C1"},
        {1, 9, 0.08817 * std::log(200.0) - 0.1125, "MEOH-C7+ correlation, not 0.29"},
        {1, 10, 0.08817 * std::log(282.553) - 0.1125, "MEOH-C20 correlation, not 0.32"},
        {2, 3, -0.2035, "TEG-H2O"},
        {3, 5, -0.1437, "H2O-CO2"},
        {3, 10, 0.5, "H2O-C20"},
        {4, 5, 0.0, "N2-CO2 not in the table"},
        {4, 7, 0.02, "N2-C1"},
        {5, 6, 0.12, "CO2-H2S"},
        {5, 9, 0.1, "CO2-C7+"},
        {6, 9, 0.04, "H2S-C7"},
        {6, 10, 0.0, "H2S-C20 beyond the table"},
        {7, 8, 0.0, "hydrocarbon pair"},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.what);
        EXPECT_NEAR(k(p.i, p.j), p.expected, 1e-15);
        EXPECT_EQ(k(p.i, p.j), k(p.j, p.i));
    }
    EXPECT_NEAR(0.08817 * std::log(200.0) - 0.1125, 0.35465, 5e-6);
    // The table itself is not symmetric.
    EXPECT_EQ(KTAB(1, 4), 0.18116);
    EXPECT_EQ(KTAB(4, 1), 0.18166);
    EXPECT_EQ(KTAB(11, 7), 0.0);

    // KPACK runs over i <= j in row order; NZLAST is its last non-zero entry
    // and KLAST the last row below NC holding one.
    const int n = 10;
    int p = 0;
    int nzlast = 0;
    int klast = 0;
    for (int i = 1; i <= n; ++i) {
        for (int j = i; j <= n; ++j) {
            ++p;
            EXPECT_EQ(eos.KPACK[static_cast<std::size_t>(p - 1)], k(i, j));
            if (k(i, j) != 0.0) {
                nzlast = p;
                if (i < n) klast = i;
            }
        }
    }
    EXPECT_EQ(eos.NZLAST, nzlast);
    EXPECT_EQ(eos.KLAST, klast);
    EXPECT_EQ(eos.KLAST, 6);  // the H2S row is the last with non-zero kij
}

TEST_F(EosParams, InteractionParametersZeroWhenNotWanted) {
    // Hydrocarbons only: nothing to walk.
    ASSERT_EQ(setup({kC1, kC2, kC3, kC7}), 0);
    EXPECT_EQ(state().eos.NZLAST, 0);
    EXPECT_EQ(state().eos.KLAST, 0);
    for (double v : state().eos.kij) EXPECT_EQ(v, 0.0);
    // NOKIJ 1: zero even for water and CO2.
    ASSERT_EQ(setup({kH2O, kCO2, kC1}, kEosSrk, 1), 0);
    for (double v : state().eos.kij) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(state().eos.NZLAST, 0);
    EXPECT_EQ(state().eos.KLAST, 0);
}

TEST_F(EosParams, HuronVidalArrays) {
    ASSERT_EQ(setup({kMeOH, kH2O, kC1, kC7}, kEosSrkHuronVidal), 0);
    const auto& eos = state().eos;
    EXPECT_NEAR(eos.hv_lambda, std::log(2.0), 1e-15);
    EXPECT_EQ(eos.hv_delta1, 1.0);
    EXPECT_EQ(eos.hv_delta2, 0.0);
    // The cubic itself is SRK.
    EXPECT_EQ(eos.k, 0.0);
    EXPECT_EQ(eos.delta1, 1.0);
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(eos.hv_g0[eos_mat(i, i)], -1.0, 1e-15);
    // g0 carries kij: water-methane 0.45.
    const double b2 = eos.b[1], b3 = eos.b[2];
    EXPECT_NEAR(eos.hv_g0[eos_mat(2, 3)], -(1.0 - 0.45) * 2.0 * std::sqrt(b2 * b3) / (b2 + b3),
                1e-15);
    // Pair classes: water on methane and methane on water differ in energy;
    // methanol with a C7+ component is of the classical kind.
    EXPECT_EQ(eos.hv_kind[eos_mat(2, 3)], 0);
    EXPECT_EQ(eos.hv_alpha[eos_mat(2, 3)], 0.122);
    EXPECT_EQ(eos.hv_energy[eos_mat(2, 3)], 274.0);
    EXPECT_EQ(eos.hv_energy[eos_mat(3, 2)], 2467.0);
    EXPECT_EQ(eos.hv_kind[eos_mat(1, 4)], 1);
    EXPECT_EQ(eos.hv_kind[eos_mat(3, 4)], 1);
}

// Liquid molar volume (cm3/mol) of a pure component from the textbook cubic.
double textbook_liquid_volume(const Component& c, bool pr, double T, double P) {
    const auto ref = reference_eval({c}, {1.0}, {0.0}, pr, T, P, kRootLiquid);
    return kVolumeGasConstant * ref.Z * T / P;
}

TEST_F(EosParams, HeavyComponentShiftReproducesStandardLiquidVolume) {
    struct Case {
        int model;
        int factor_flag;
        const char* what;
    };
    const Case cases[] = {
        {kEosSrk, 0, "SRK"},
        {kEosPengRobinson, 0, "Peng-Robinson"},
        {kEosSrkHuronVidal, 0, "SRK under Huron-Vidal"},
    };
    const std::vector<Component> fluid = {kN2, kC1, kC3, kC7, kC10, kC16, kC20};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(setup(fluid, c.model), 0);
        const auto& eos = state().eos;
        for (int i = 4; i <= 7; ++i) {
            const auto& comp = fluid[static_cast<std::size_t>(i - 1)];
            const double v = textbook_liquid_volume(comp, c.model == kEosPengRobinson, 288.15, 1.0);
            const double shifted = v - kVolumeGasConstant * eos.c_shift[static_cast<std::size_t>(i - 1)];
            EXPECT_NEAR(shifted, comp.M_gmol / comp.rho_gcm3, 1e-9 * shifted) << comp.name;
        }
    }
    // With multipliers the shift is of the modified component; b grows by
    // its multiplier, sqrt(ac) by the root of the a multiplier.
    ASSERT_EQ(setup(fluid, kEosSrk), 0);
    const EosState plain = state().eos;
    const std::vector<double> am(7, 1.1), bm(7, 0.95);
    ASSERT_EQ(setup(fluid, kEosSrk, 0, 1, am, bm), 0);
    const auto& eos = state().eos;
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_NEAR(eos.b[i], 0.95 * plain.b[i], 1e-15 * plain.b[i]);
        EXPECT_NEAR(eos.sqrt_ac[i], std::sqrt(1.1) * plain.sqrt_ac[i], 1e-14 * plain.sqrt_ac[i]);
    }
    EXPECT_NE(eos.c_shift[3], plain.c_shift[3]);
    // Shifts of the defined components follow Peneloux, independent of M/rho.
    const double zra = 0.29056 - 0.08775 * kC1.omega;
    EXPECT_NEAR(eos.c_shift[1], (0.12 - 0.40768 * zra) * kC1.Tc_K / kC1.Pc_atm, 1e-15);
}

// Peneloux shifts of defined components against the published form of
// Peneloux, Rauzy and Freze (1982) for SRK, c = 0.40768 (R Tc/Pc)(0.29441 -
// Z_RA) with Z_RA = 0.29056 - 0.08775 omega (here in K/atm, R factored
// out). The package rounds 0.40768 x 0.29441 = 0.120025 to 0.12, which
// moves c by 2.5e-5 Tc/Pc: that is the tolerance.
TEST_F(EosParams, PenelouxShiftsOfDefinedComponents) {
    const std::vector<Component> comps = {kN2, kC1, kC3};
    ASSERT_EQ(setup(comps, kEosSrk), 0);
    const auto& eos = state().eos;
    for (std::size_t i = 0; i < comps.size(); ++i) {
        const Component& c = comps[i];
        const double zra = 0.29056 - 0.08775 * c.omega;
        const double published = 0.40768 * (0.29441 - zra) * c.Tc_K / c.Pc_atm;
        EXPECT_NEAR(eos.c_shift[i], published, 2.6e-5 * c.Tc_K / c.Pc_atm) << c.name;
        // The shifts are small against the co-volume (a few per cent).
        EXPECT_LT(std::abs(eos.c_shift[i]), 0.2 * eos.b[i]) << c.name;
    }
}

TEST_F(EosParams, CriticalVolumes) {
    ASSERT_EQ(setup({kH2O, kC1, kC6, kC7, kC10}), 0);
    const auto& eos = state().eos;
    EXPECT_EQ(eos.Vc[0], 56.0);
    EXPECT_EQ(eos.Vc[1], 99.0);
    EXPECT_EQ(eos.sigma_const[1], 3.403);
    // Riedel's estimate against the measured critical volumes of n-heptane
    // (428 cm3/mol) and n-decane (624 cm3/mol) (Poling et al. 2001); the
    // correlation is good to about 3 %.
    EXPECT_NEAR(eos.Vc[3], 428.0, 0.03 * 428.0);
    EXPECT_NEAR(eos.Vc[4], 624.0, 0.03 * 624.0);
    EXPECT_EQ(eos.sigma_const[3], 0.0);
}

TEST_F(EosParams, IdealGasHeatCapacities) {
    // Ideal-gas Cp at 300 K, J/(mol K): methane 35.7, propane 73.9 and
    // n-heptane 166.9 (at 298.15 K 166.0) (TRC Thermodynamic Tables as given
    // in the NIST Chemistry WebBook). The tabulated polynomials are good to
    // 1 %; the Kesler-Lee correlation for a C7 fraction to about 5 %.
    ASSERT_EQ(setup({kC1, kC3, kC7}), 0);
    constexpr double R = 8.31451;
    struct Case {
        std::vector<double> x;
        double expected_Jmol;
        double rel_tol;
    };
    const Case cases[] = {
        {{1, 0, 0}, 35.7, 0.01},
        {{0, 1, 0}, 73.9, 0.01},
        {{0, 0, 1}, 166.9, 0.05},
        {{0.5, 0.5, 0}, 0.5 * (35.7 + 73.9), 0.01},
    };
    for (const auto& c : cases) {
        IGCPMIX(3, c.x);
        double H = 0, S = 0, Cp = 0;
        IGHSCP(300.0, H, S, Cp);
        EXPECT_NEAR(Cp * R, c.expected_Jmol, c.rel_tol * c.expected_Jmol);
    }

    // H and S are the integrals of Cp and Cp/T from 273.15 K.
    IGCPMIX(3, std::vector<double>{0.2, 0.3, 0.5});
    double H0 = 1, S0 = 1, Cp0 = 0;
    IGHSCP(273.15, H0, S0, Cp0);
    EXPECT_EQ(H0, 0.0);
    EXPECT_EQ(S0, 0.0);
    for (double T : {250.0, 400.0, 700.0}) {
        const double h = 1e-2;
        double Hp, Sp, Cpp, Hm, Sm, Cpm, H, S, Cp;
        IGHSCP(T + h, Hp, Sp, Cpp);
        IGHSCP(T - h, Hm, Sm, Cpm);
        IGHSCP(T, H, S, Cp);
        EXPECT_NEAR((Hp - Hm) / (2 * h), Cp, 1e-8 * Cp);
        EXPECT_NEAR((Sp - Sm) / (2 * h), Cp / T, 1e-8 * Cp / T);
    }
    double H, S, Cp;
    EXPECT_THROW(IGHSCP(0.0, H, S, Cp), orv::FatalError);
    double V = 0;
    ZTOVOL(10.0, 300.0, 0.9, V);
    EXPECT_NEAR(V, 82.05 * 0.9 * 300.0 / 10.0, 1e-12);
}

TEST_F(EosParams, UnusableComponentDataIsRefused) {
    orv::test::ScopedTempDir dir;
    state().channels.assign(10, 20);
    struct Case {
        const char* what;
        Component bad;
        std::string fragment;
    };
    Component hot_boil = kC10;
    hot_boil.Tb_K = hot_boil.Tc_K;
    Component zero_pc = kC3;
    zero_pc.Pc_atm = 0.0;
    Component neg_pc = kC10;
    neg_pc.Pc_atm = -5.0;
    Component zero_rho = kC16;
    zero_rho.rho_gcm3 = 0.0;
    Component zero_omega = kC7;
    zero_omega.omega = 0.0;
    const Case cases[] = {
        {"Tb = Tc", hot_boil, "boiling point"},
        {"Pc = 0", zero_pc, "critical pressure"},
        {"Pc < 0", neg_pc, "critical pressure"},
        {"density 0", zero_rho, "density"},
        {"omega 0", zero_omega, "acentric"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Component> fluid = {kC1, c.bad};
        ASSERT_EQ(setup(fluid), 1);
        EXPECT_EQ(state().eos.NC, 0);
        std::ifstream rtn("QARN.RTN");
        std::stringstream text;
        text << rtn.rdbuf();
        EXPECT_NE(text.str().find("-1\n"), std::string::npos);
        EXPECT_NE(text.str().find(c.fragment), std::string::npos) << text.str();
        EXPECT_NE(text.str().find(std::string(c.bad.name)), std::string::npos) << text.str();
        // A refused fluid cannot be evaluated.
        int ind = 0;
        double P = 10.0, Z = 0.0;
        std::vector<double> n = {0.5, 0.5}, lnphi(46);
        EosResultVector res{};
        EXPECT_THROW(EOSFUG(1, 0, ind, 300.0, P, Z, n, lnphi, {}, {}, {}, res), orv::FatalError);
    }
    // A code that is not in the database is refused as well.
    load_fluid({kC1, kC3});
    int model = kEosSrk;
    int ier = 0;
    EOSPARM(0, {}, {}, model, 0, 2, std::vector<int>{101, 109}, ier);
    EXPECT_EQ(ier, 1);
    EXPECT_EQ(state().eos.NC, 0);
    // A model without a cubic (0 before any model was chosen).
    for (int bad_model : {0, 5}) {
        model = bad_model;
        EOSPARM(0, {}, {}, model, 0, 2, std::vector<int>{101, 103}, ier);
        EXPECT_EQ(ier, 1);
        EXPECT_EQ(state().eos.NC, 0);
    }
    // A component count beyond the capacity is an error of its own.
    EXPECT_THROW(EOSPARM(0, {}, {}, model, 0, 47, std::vector<int>(47, 101), ier), orv::FatalError);
}

} // namespace
} // namespace orv::pvt
