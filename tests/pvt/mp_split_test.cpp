// Split operations of the multiphase flash: the multiphase Rachford-Rice
// minimisation against its stationarity conditions and an independent
// Newton solution of them, the two-phase case against RACHRICE, the move
// limit, the merge of identical slots at its 1 % edge, the normalisation
// and the reduced vapour pressure against the textbook cubic at vanishing
// pressure.
#include "pvt/mp_split.hpp"

#include "common/error.hpp"
#include "eos_test_fluids.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

// Leading dimension of every column-major array here: entry (component i, slot j) sits at i + kLd
// * j, so slot 2 starts at index kLd.
constexpr std::size_t kLd = kMpLd;

// Each test starts from a reset state with the natural-gas components set up. TearDown resets
// again, so the recorded outcome of the last call in state().mp.last cannot leak into the next
// test.
class MpSplit : public ::testing::Test {
protected:
    void SetUp() override {
        state().reset();
        ASSERT_EQ(setup(natural_gas().comps), 0);
        set_flash_control();
    }
    void TearDown() override { state().reset(); }
};

// ---------------------------------------------------------------------------
// Multiphase Rachford-Rice

struct RrCase {
    const char* name;
    std::vector<double> z;
    std::vector<std::array<double, 3>> K;  // K_i1 = 1, K_i2, K_i3 relative to slot 1
    // Starting fractions handed to MPRR. A zero entry starts that slot absent; the third case
    // starts slot 2 at zero yet expects it present at the end.
    std::array<double, 3> beta0;
    std::array<bool, 3> present;  // slots present in the result
};

// The matrix A of the objective as MPRR forms it: A_ij = exp(m_i - E_ij),
// m_i = min_j E_ij, with E_ij = -ln K_ij.
std::vector<double> a_matrix(const RrCase& c) {
    // Rows beyond z.size() stay zero; slots are columns of kLd entries.
    std::vector<double> A(kLd * 3, 0.0);
    for (std::size_t i = 0; i < c.z.size(); ++i) {
        double m = std::numeric_limits<double>::infinity();
        // m = min_j(-ln K_ij) = -ln(max_j K_ij), so A_ij = K_ij / max_j K_ij and each row's
        // largest entry is exactly 1. Row {1, 5, 0.01} gives m = -ln 5 and A = {0.2, 1, 0.002}.
        for (int j = 0; j < 3; ++j) m = std::min(m, -std::log(c.K[i][j]));
        for (int j = 0; j < 3; ++j) A[i + kLd * j] = std::exp(m + std::log(c.K[i][j]));
    }
    return A;
}

// Solves sum_i z_i A_ij / sum_k beta_k A_ik = 1 for the slots in `present`
// (the others held at zero) by damped Newton from equal fractions.
std::array<double, 3> newton_fractions(const std::vector<double>& z, const std::vector<double>& A,
                                       const std::vector<int>& present) {
    const std::size_t n = z.size();
    const std::size_t m = present.size();
    std::array<double, 3> beta{};
    // beta{} zero-initialises the slots not in `present`, so they add nothing to e below.
    for (int j : present) beta[j] = 1.0 / static_cast<double>(m);
    for (int it = 0; it < 200; ++it) {
        // F_a = sum_i z_i A_ia / e_i - 1 is the residual of slot present[a]. J_ab = -sum_i z_i
        // A_ia A_ib / e_i^2 is its derivative with respect to beta_b, stored column-major.
        std::vector<double> F(m, -1.0);
        std::vector<double> J(m * m, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            double e = 0.0;
            for (int k = 0; k < 3; ++k) e += beta[k] * A[i + kLd * k];
            for (std::size_t a = 0; a < m; ++a) {
                F[a] += z[i] * A[i + kLd * present[a]] / e;
                for (std::size_t b = 0; b < m; ++b) {
                    J[a + m * b] -= z[i] * A[i + kLd * present[a]] * A[i + kLd * present[b]] / (e * e);
                }
            }
        }
        // Gaussian elimination on the small system J s = -F.
        std::vector<double> s(m);
        // Forward elimination on J and s, then back substitution, giving the Newton step s.
        for (std::size_t a = 0; a < m; ++a) s[a] = -F[a];
        for (std::size_t p = 0; p < m; ++p) {
            for (std::size_t r = p + 1; r < m; ++r) {
                const double f = J[r + m * p] / J[p + m * p];
                for (std::size_t c = p; c < m; ++c) J[r + m * c] -= f * J[p + m * c];
                s[r] -= f * s[p];
            }
        }
        for (std::size_t p = m; p-- > 0;) {
            for (std::size_t c = p + 1; c < m; ++c) s[p] -= J[p + m * c] * s[c];
            s[p] /= J[p + m * p];
        }
        // Halve the step until every present fraction stays strictly positive. For beta 0.1 and s
        // -0.3, t = 1 gives -0.2, t = 0.5 gives -0.05, and t = 0.25 gives 0.025, which is
        // accepted.
        double t = 1.0;
        for (std::size_t a = 0; a < m; ++a) {
            while (beta[present[a]] + t * s[a] <= 0.0) t *= 0.5;
        }
        double step = 0.0;
        for (std::size_t a = 0; a < m; ++a) {
            beta[present[a]] += t * s[a];
            step = std::max(step, std::abs(t * s[a]));
        }
        // Stops when the largest applied change falls below 1e-15, otherwise after 200 iterations.
        if (step < 1e-15) break;
    }
    return beta;
}

std::vector<RrCase> rr_cases() {
    // The feed sums to 1.
    const std::vector<double> z = {0.30, 0.20, 0.10, 0.10, 0.15, 0.15};
    // In the second case K_i3 = 0.5 for every component, so A_i3 = 0.5 A_i1. When slot 1's sum is
    // 1, slot 3's sum is 0.5, and the slot must drop out.
    return {
        {"three phases", z,
         {{{1, 5.0, 0.01}}, {{1, 3.0, 0.02}}, {{1, 0.5, 0.05}}, {{1, 0.2, 0.1}}, {{1, 0.05, 8.0}},
          {{1, 0.01, 20.0}}},
         {{1.0 / 3, 1.0 / 3, 1.0 / 3}},
         {{true, true, true}}},
        {"slot 3 absent", z,
         {{{1, 5.0, 0.5}}, {{1, 3.0, 0.5}}, {{1, 0.5, 0.5}}, {{1, 0.2, 0.5}}, {{1, 0.05, 0.5}},
          {{1, 0.01, 0.5}}},
         {{1.0 / 3, 1.0 / 3, 1.0 / 3}},
         {{true, true, false}}},
        {"slot 1 absent, started without slot 2", z,
         {{{1, 5.0, 0.01}}, {{1, 3.0, 0.02}}, {{1, 2.0, 0.05}}, {{1, 2.0, 0.1}}, {{1, 0.5, 8.0}},
          {{1, 0.8, 20.0}}},
         {{0.5, 0.0, 0.5}},
         {{false, true, true}}},
    };
}

TEST_F(MpSplit, MprrMeetsItsStationarityConditionsAndAnIndependentNewtonSolution) {
    for (const auto& c : rr_cases()) {
        SCOPED_TRACE(c.name);
        // Y is prefilled with -1 so that entries MPRR does not write would spoil the sums checked
        // below.
        std::vector<double> E(kLd * 3, 0.0), Y(kLd * 3, -1.0);
        for (std::size_t i = 0; i < c.z.size(); ++i) {
            for (int j = 0; j < 3; ++j) E[i + kLd * j] = -std::log(c.K[i][j]);
        }
        std::array<double, 3> beta = c.beta0;
        // Prefilled with a value MPRR never returns, so the check shows MPRR wrote it.
        int ier = -9;
        MPRR(6, 3, c.z, beta, E, Y, 100, ier);
        EXPECT_EQ(ier, 0);
        EXPECT_TRUE(state().mp.last.mprr.converged);
        const auto A = a_matrix(c);
        std::vector<int> present;
        for (int j = 0; j < 3; ++j) {
            double sum_y = 0.0;
            double sum_a = 0.0;
            for (std::size_t i = 0; i < c.z.size(); ++i) {
                double e = 0.0;
                for (int k = 0; k < 3; ++k) e += beta[k] * A[i + kLd * k];
                // sum_a recomputes the stationarity sum from A and the returned beta,
                // independently of MPRR. sum_y adds up the slot's composition in Y. Both must be 1
                // for a present slot.
                sum_a += c.z[i] * A[i + kLd * j] / e;
                sum_y += Y[i + kLd * j];
            }
            // A slot counts as present only when its fraction is strictly positive.
            EXPECT_EQ(beta[j] > 0.0, c.present[j]) << "slot " << j + 1;
            if (beta[j] > 0.0) {
                present.push_back(j);
                EXPECT_NEAR(sum_y, 1.0, 1e-12) << "slot " << j + 1;
                EXPECT_NEAR(sum_a, 1.0, 1e-12) << "slot " << j + 1;
            } else {
                // An absent slot: the gradient 1 - sum is not negative.
                EXPECT_LE(sum_y, 1.0 + 1e-12) << "slot " << j + 1;
                EXPECT_LE(sum_a, 1.0 + 1e-12) << "slot " << j + 1;
            }
        }
        ASSERT_FALSE(present.empty());
        // The reference Newton runs over the present slots only and holds the others at zero, so
        // absent slots must come back exactly zero from both.
        const auto ref = newton_fractions(c.z, A, present);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(beta[j], ref[j], 1e-10) << "slot " << j + 1;
    }
}

TEST_F(MpSplit, MprrWithTwoSlotsAgreesWithRachfordRice) {
    const std::vector<double> z = {0.01, 0.85, 0.07, 0.04, 0.02, 0.01};
    for (const auto& lnK : {std::vector<double>{0.9, 1.2, -0.3, -1.1, -2.0, -3.5},
                            std::vector<double>{3.0, 2.5, 0.2, -0.5, -1.0, -6.0}}) {
        // Slot 1 keeps E = 0 (K = 1) and slot 2 gets E = -ln K. So slot 2 is RACHRICE's vapour:
        // beta[1] matches B, column 0 of Y matches x and column 1 matches y.
        std::vector<double> E(kLd * 2, 0.0), Y(kLd * 2, 0.0);
        for (std::size_t i = 0; i < z.size(); ++i) E[i + kLd] = -lnK[i];
        std::array<double, 2> beta{0.5, 0.5};
        int ier = -9;
        MPRR(6, 2, z, beta, E, Y, 100, ier);
        EXPECT_EQ(ier, 0);
        std::vector<double> x(6), y(6);
        double B = 0.0;
        ASSERT_TRUE(RACHRICE(6, x, y, z, lnK, B));
        EXPECT_NEAR(beta[1], B, 1e-11);
        EXPECT_NEAR(beta[0], 1.0 - B, 1e-11);
        for (std::size_t i = 0; i < z.size(); ++i) {
            EXPECT_NEAR(Y[i], x[i], 1e-11);
            EXPECT_NEAR(Y[i + kLd], y[i], 1e-11);
        }
    }
}

TEST_F(MpSplit, MprrBoundsEndWithTheirFlags) {
    const auto c = rr_cases()[0];
    std::vector<double> E(kLd * 3, 0.0), Y(kLd * 3, 0.0);
    for (std::size_t i = 0; i < c.z.size(); ++i) {
        for (int j = 0; j < 3; ++j) E[i + kLd * j] = -std::log(c.K[i][j]);
    }
    // Converging at the last permitted iteration is success.
    std::array<double, 3> beta = c.beta0;
    int ier = -9;
    MPRR(6, 3, c.z, beta, E, Y, 100, ier);
    ASSERT_EQ(ier, 0);
    // The iteration count a full run needs. Since beta is updated in place, it is reset to beta0
    // before each rerun so that every rerun repeats the same path.
    const int needed = state().mp.last.mprr.iterations;
    ASSERT_GT(needed, 1);
    beta = c.beta0;
    MPRR(6, 3, c.z, beta, E, Y, needed, ier);
    EXPECT_EQ(ier, 0);
    beta = c.beta0;
    // One iteration fewer than needed must end with ier = 1 and the iteration_limit flag.
    MPRR(6, 3, c.z, beta, E, Y, needed - 1, ier);
    EXPECT_EQ(ier, 1);
    EXPECT_TRUE(state().mp.last.mprr.iteration_limit);

    // An objective that never falls (a NaN in E): the halvings stop and the
    // last accepted fractions stand.
    E[2] = std::numeric_limits<double>::quiet_NaN();
    beta = c.beta0;
    MPRR(6, 3, c.z, beta, E, Y, 100, ier);
    EXPECT_EQ(ier, 1);
    EXPECT_TRUE(state().mp.last.mprr.retry_limit);
    EXPECT_EQ(state().mp.last.mprr.retries, kLineSearchTries);
    EXPECT_EQ(state().mp.last.mprr.iterations, 1);
}

TEST_F(MpSplit, MprrlimCutsLongMovesAboveTenAndStopsAtTheLastLimitingSlot) {
    struct Case {
        std::array<double, 3> beta, D;
        double alpha;
        int ilim;
    };
    // The next double after 10. Expected alpha = 0.1 / above, so alpha * D is 0.1 to rounding.
    const double above = std::nextafter(10.0, 11.0);
    for (const auto& c : {
             Case{{0.5, 0.3, 0.2}, {10.0, 0.0, 0.0}, 1.0, 0},          // exactly 10: full move
             Case{{0.5, 0.3, 0.2}, {above, 0.0, 0.0}, 0.1 / above, 0},  // just above: change 0.1
             Case{{0.5, 0.3, 0.2}, {1.0, -0.6, -0.5}, 0.4, 3},         // the later slot overrides
             Case{{0.5, 0.3, 0.2}, {0.1, -0.1, 0.0}, 1.0, 0},
         }) {
        double alpha = -1.0;
        int ilim = -1;
        MPRRLIM(3, c.beta, c.D, alpha, ilim);
        EXPECT_DOUBLE_EQ(alpha, c.alpha);
        EXPECT_EQ(ilim, c.ilim);
    }
}

// ---------------------------------------------------------------------------
// Merge and normalisation

TEST_F(MpSplit, MergephMergesAtExactlyOnePerCentAndOnlyTheFirstPair) {
    // Dyadic amounts, so that 1 % of 0.78125 (= 0.0078125) is exact.
    const std::vector<double> base = {0.78125, 0.125, 0.0625, 0.03125, 0.0, 0.0};
    // All three slots get the base composition, then component 1 of slots 2 and 3 is replaced by
    // x21 and x31.
    auto slots = [&](double x21, double x31) {
        std::vector<double> X(kLd * 3, 0.0);
        for (std::size_t i = 0; i < base.size(); ++i) {
            X[i] = base[i];
            X[i + kLd] = base[i];
            X[i + 2 * kLd] = base[i];
        }
        X[kLd] = x21;
        X[2 * kLd] = x31;
        return X;
    };
    struct Case {
        double x21, x31;
        std::array<double, 3> beta;  // after the merge
    };
    // 0.78125 * 1.01 = 0.7890625, exact in binary, which puts the case right on the 1 % edge.
    const double edge = 0.78125 + 0.0078125;
    for (const auto& c : {
             Case{edge, 0.5, {0.75, 0.0, 0.25}},                      // 2 into 1 at exactly 1 %
             Case{std::nextafter(edge, 1.0), 0.5, {0.25, 0.5, 0.25}},  // just above: none
             Case{0.5, edge, {0.5, 0.5, 0.0}},                        // 3 into 1
             Case{0.78125, 0.78125, {0.75, 0.0, 0.25}},               // all equal: the first pair only
         }) {
        auto X = slots(c.x21, c.x31);
        std::array<double, 3> beta{0.25, 0.5, 0.25};
        const auto before = X;
        MERGEPH(6, beta, X);
        for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(beta[j], c.beta[j]) << "slot " << j + 1;
        // The merged slot 1 is the fraction-weighted mean of the two columns, here (0.25 * 0.78125
        // + 0.5 * 0.7890625) / 0.75.
        if (c.beta[1] == 0.0) {
            EXPECT_DOUBLE_EQ(X[0], (0.25 * before[0] + 0.5 * before[kLd]) / 0.75);
        }
    }
}

// NORMCOMP divides by the sum (here 4, giving exact quarters) and puts 1e-30 in place of a zero
// amount. With a zero sum it leaves the output untouched (still -7). A non-finite amount throws
// FatalError.
TEST_F(MpSplit, NormcompReplacesZerosAndLeavesAZeroSumAlone) {
    std::vector<double> zn(3, -7.0);
    double sum = -1.0;
    NORMCOMP(3, std::vector<double>{1.0, 0.0, 3.0}, zn, sum);
    EXPECT_EQ(sum, 4.0);
    EXPECT_EQ(zn[0], 0.25);
    EXPECT_DOUBLE_EQ(zn[1], 1e-30);
    EXPECT_EQ(zn[2], 0.75);

    zn.assign(3, -7.0);
    NORMCOMP(3, std::vector<double>{0.0, 0.0, 0.0}, zn, sum);
    EXPECT_EQ(sum, 0.0);
    EXPECT_EQ(zn, std::vector<double>(3, -7.0));

    EXPECT_THROW(NORMCOMP(2, std::vector<double>{1.0, std::numeric_limits<double>::infinity()}, zn,
                          sum),
                 orv::FatalError);
}

// ---------------------------------------------------------------------------
// Reduced vapour pressure and the slot estimates

TEST_F(MpSplit, LnpsatrIsTheZeroPressureLiquidOfSrkBelowTr07AndWilsonAbove) {
    // Tolerance: the constants 4.934 and 0.08664 round Omega_a/Omega_b and
    // Omega_b of SRK in the fifth digit; ln(phi) is stationary in the volume
    // at the root, so Y moves by about ln(1 + 1/u) dA < 1e-4.
    constexpr double kRounding = 2e-4;
    // At P = 1e-7 Pc the liquid fugacity is near its zero-pressure limit. So ln phi + ln(P/Pc) of
    // the liquid root should match LNPSATR up to Tr = 0.7 inclusive.
    for (const auto& c : {kC1, kC3, kC10, kC20, kH2O, kMeOH}) {
        for (double Tr : {0.45, 0.55, 0.65, 0.7}) {
            SCOPED_TRACE(std::string(c.name) + " Tr=" + std::to_string(Tr));
            const double T = Tr * c.Tc_K;
            const double P = 1e-7 * c.Pc_atm;
            const auto liquid = reference_eval({c}, {1.0}, {0.0}, false, T, P, kRootLiquid);
            // Three roots are needed for a liquid root to exist at this pressure.
            ASSERT_EQ(liquid.roots.size(), 3u) << "no liquid root at vanishing pressure";
            const double expected = liquid.lnphi[0] + std::log(P / c.Pc_atm);
            double y = 0.0;
            LNPSATR(Tr, c.omega, y);
            EXPECT_NEAR(y, expected, kRounding);
        }
        // nextafter(0.7) checks that the switch to the Wilson form is strict. At Tr = 1.5 and
        // omega = 0 it gives 5.373 / 3 = 1.791.
        for (double Tr : {std::nextafter(0.7, 1.0), 0.9, 1.5}) {
            double y = 0.0;
            LNPSATR(Tr, c.omega, y);
            EXPECT_DOUBLE_EQ(y, 5.373 * (1.0 + c.omega) * (1.0 - 1.0 / Tr));
        }
    }
}

TEST_F(MpSplit, LnphiestSuppressesTheOtherKindInEachLiquidSlot) {
    // This test replaces the fixture's fluid with a five-component one.
    state().reset();
    const std::vector<Component> comps = {kMeOH, kH2O, kCO2, kC1, kC10};
    ASSERT_EQ(setup(comps), 0);
    const double T = 320.0;
    const double P = 40.0;
    // A2 is prefilled with -1, so the zero check shows LNPHIEST wrote it.
    std::vector<double> A1(5), A2(5, -1.0), A3(5);
    LNPHIEST(5, T, P, A1, A2, A3);
    for (std::size_t i = 0; i < comps.size(); ++i) {
        SCOPED_TRACE(comps[i].name);
        double y = 0.0;
        LNPSATR(T / comps[i].Tc_K, comps[i].omega, y);
        const double lnK = std::log(comps[i].Pc_atm / P) + y;
        // Components with code 201 or 901 get lnK + 10 in slot 1 and plain lnK in slot 3. All
        // others get the reverse, and slot 2 is always zero.
        const bool aqueous = comps[i].code == 201 || comps[i].code == 901;
        EXPECT_EQ(A2[i], 0.0);
        EXPECT_DOUBLE_EQ(A1[i], aqueous ? lnK + 10.0 : lnK);
        EXPECT_DOUBLE_EQ(A3[i], aqueous ? lnK : lnK + 10.0);
    }
}

} // namespace
} // namespace orv::pvt
