// Huron-Vidal mixing and the aqueous evaluator: ln(phi) against an
// independent evaluation from the mixture fugacity coefficient, the NRTL
// excess Gibbs energy against the textbook binary formula, every analytic
// derivative against central differences with the thermodynamic identities,
// the reduction of the classical Huron-Vidal terms to the quadratic rule for
// equal co-volumes, the aqueous-rich phase indicator, the agreement of the
// aqueous evaluator with the quadratic-rule evaluator, and refused inputs.
#include "pvt/eos_hv.hpp"

#include "common/error.hpp"
#include "eos_test_fluids.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

// Ethylene glycol: critical data, acentric factor, molar mass and boiling
// point rounded from Poling, Prausnitz & O'Connell (2001), Appendix A;
// density at 15 degC from the GPSA Engineering Data Book.
const Component kMEG{911, "MEG", 720.0, 82.0 * kBar, 0.507, 62.068, 1.116, 470.5};

Eval eosfug(int code, int selector, double T, double P, const std::vector<double>& n) {
    Eval e;
    e.P = P;
    EOSFUG(code, selector, e.indicator, T, e.P, e.Z, n, e.lnphi, e.dT, e.dP, e.dn, e.res);
    return e;
}

// FUGKIJ straight, with the levels of an EOSFUG request code.
Eval fugkij(int code, int selector, double T, double P, const std::vector<double>& n) {
    Eval e;
    e.P = P;
    FUGKIJ(eosfug_levels(code), selector, e.indicator, T, e.P, e.Z, n, e.lnphi, e.dT, e.dP,
           e.dn, e.res);
    return e;
}

Eval phaseos(int code, int selector, double T, double P, const std::vector<double>& n) {
    Eval e;
    PHASEOS(code, selector, n, P, T, e.indicator, e.lnphi, e.dT, e.dP, e.dn, e.res);
    return e;
}

// Fourth-order central difference from f(x + 2h), f(x + h), f(x - h), f(x - 2h).
double fd4(const std::array<double, 4>& f, double h) {
    return (-f[0] + 8.0 * f[1] - 8.0 * f[2] + f[3]) / (12.0 * h);
}
constexpr std::array<double, 4> kSteps = {2.0, 1.0, -1.0, -2.0};

// Analytic and difference agree to rel relative; entries far below the
// largest of their kind are held to 1e-3 rel of that largest entry instead
// (their relative difference is dominated by rounding in the differences).
void expect_close(double analytic, double numeric, double scale, const std::string& what,
                  double rel = 1e-6) {
    const double tol = rel * std::max(std::abs(analytic), 1e-3 * scale);
    EXPECT_NEAR(analytic, numeric, tol) << what;
}

// Relative agreement of two evaluations of the same quantity by different
// code paths.
void expect_same(double a, double b, const std::string& what) {
    if (std::isnan(a) || std::isnan(b)) {
        EXPECT_EQ(std::isnan(a), std::isnan(b)) << what;
        return;
    }
    EXPECT_NEAR(a, b, 1e-12 * std::max(1.0, std::abs(b))) << what;
}

class EosHv : public ::testing::Test {
protected:
    void SetUp() override { state().reset(); }
    void TearDown() override { state().reset(); }
};

// ---------------------------------------------------------------------------
// Derivatives and identities

struct PhaseCase {
    double T;
    double P;
    int selector;
    std::vector<double> z;
};

struct Fluid {
    const char* name;
    std::vector<Component> comps;
    int model;
    int nokij;
    // Cp^R against the difference of H^R. Huron-Vidal takes d2(alpha)/dT2
    // from a forward difference over 0.01 K; its truncation error, h/3
    // d3(alpha)/dT3 or about 3e-5 of d2(alpha)/dT2 at 300 K, grows to 2e-4
    // of Cp^R where the a'' term is large against the sum (water-rich and
    // heavy liquids), so Cp^R is held to 3e-4 there.
    double cp_rel;
    std::vector<PhaseCase> states;
};

std::vector<Fluid> derivative_fluids() {
    constexpr double kHvCp = 3e-4;
    return {
        {"water-methane, Huron-Vidal",
         {kH2O, kC1},
         kEosSrkHuronVidal, 0, kHvCp,
         {{320.0, 80.0, 0, {0.98, 0.02}},
          {300.0, 70.0, 0, {0.01, 0.99}},
          {400.0, 20.0, -1, {0.5, 0.5}}}},
        {"water-methanol-methane-CO2, Huron-Vidal",
         {kMeOH, kH2O, kCO2, kC1},
         kEosSrkHuronVidal, 0, kHvCp,
         {{290.0, 60.0, 1, {0.25, 0.7, 0.01, 0.04}},
          {310.0, 50.0, 0, {0.005, 0.005, 0.05, 0.94}}}},
        {"MEG-water-gas, Huron-Vidal",
         {kMEG, kH2O, kN2, kCO2, kC1, kC2, kC3},
         kEosSrkHuronVidal, 0, kHvCp,
         {{300.0, 90.0, 0, {0.5, 0.45, 0.001, 0.004, 0.03, 0.01, 0.005}},
          {280.0, 60.0, -1, {0.0005, 0.002, 0.01, 0.02, 0.88, 0.06, 0.0275}}}},
        {"hydrocarbons only, Huron-Vidal",
         {kN2, kCO2, kC1, kC2, kC3, kNC4, kC7, kC10},
         kEosSrkHuronVidal, 0, kHvCp,
         {{300.0, 70.0, 0, {0.01, 0.02, 0.8, 0.08, 0.04, 0.02, 0.02, 0.01}},
          {350.0, 150.0, 1, {0.005, 0.01, 0.3, 0.05, 0.05, 0.05, 0.3, 0.235}}}},
        {"water with gas and C7, SRK (aqueous evaluator)",
         {kH2O, kCO2, kC1, kC3, kC7},
         kEosSrk, 0, 1e-6,
         {{350.0, 50.0, 0, {0.6, 0.05, 0.25, 0.07, 0.03}},
          {300.0, 100.0, -1, {0.01, 0.05, 0.8, 0.1, 0.04}}}},
        {"water with CO2 and methane, Peng-Robinson (aqueous evaluator)",
         {kH2O, kCO2, kC1},
         kEosPengRobinson, 0, 1e-6,
         {{320.0, 100.0, 0, {0.9, 0.02, 0.08}}}},
        {"TEG-water-methane, SRK for water (aqueous evaluator)",
         {kTEG, kH2O, kC1},
         kEosSrkWater, 0, 1e-6,
         {{300.0, 50.0, 1, {0.3, 0.6, 0.1}}}},
        {"water with gas without kij (aqueous evaluator)",
         {kH2O, kC1, kC3},
         kEosSrk, 1, 1e-6,
         {{330.0, 40.0, 0, {0.3, 0.6, 0.1}}}},
    };
}

TEST_F(EosHv, AnalyticDerivativesMatchDifferences) {
    for (const auto& fluid : derivative_fluids()) {
        ASSERT_EQ(setup(fluid.comps, fluid.model, fluid.nokij), 0) << fluid.name;
        const int nc = static_cast<int>(fluid.comps.size());
        const auto n = fluid.comps.size();
        for (const auto& st : fluid.states) {
            SCOPED_TRACE(std::string(fluid.name) + " T=" + std::to_string(st.T) +
                         " P=" + std::to_string(st.P) + " sel=" + std::to_string(st.selector));
            const double T = st.T;
            const double P = st.P;
            const auto& z = st.z;
            const auto base = eosfug(11, st.selector, T, P, z);
            auto at = [&](double t, double p, const std::vector<double>& amounts) {
                const auto e = eosfug(11, st.selector, t, p, amounts);
                // The differences must stay on the root of the base state.
                EXPECT_EQ(e.indicator, base.indicator);
                return e;
            };
            const double hT = 0.02;
            const double hP = 1e-3 * P;
            std::vector<Eval> atT;
            std::vector<Eval> atP;
            for (double s : kSteps) {
                atT.push_back(at(T + s * hT, P, z));
                atP.push_back(at(T, P + s * hP, z));
            }
            auto fdT = [&](const std::function<double(const Eval&)>& f) {
                return fd4({f(atT[0]), f(atT[1]), f(atT[2]), f(atT[3])}, hT);
            };
            auto fdP = [&](const std::function<double(const Eval&)>& f) {
                return fd4({f(atP[0]), f(atP[1]), f(atP[2]), f(atP[3])}, hP);
            };

            // ln(phi) with temperature and pressure.
            double sT = 0.0;
            double sP = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                sT = std::max(sT, std::abs(base.dT[i]));
                sP = std::max(sP, std::abs(base.dP[i]));
            }
            double sum_x_dT = 0.0;
            double sum_x_lnphi = 0.0;
            double sum_x_dP = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const double dT = fdT([&](const Eval& e) { return e.lnphi[i]; });
                const double dP = fdP([&](const Eval& e) { return e.lnphi[i]; });
                const std::string name = fluid.comps[i].name;
                expect_close(base.dT[i], dT, sT, "dln(phi)/dT of " + name);
                expect_close(base.dP[i], dP, sP, "dln(phi)/dP of " + name);
                sum_x_dT += z[i] * dT;
                sum_x_lnphi += z[i] * base.lnphi[i];
                sum_x_dP += z[i] * base.dP[i];
            }
            // sum x dln(phi)/dP = (Z - 1)/P.
            EXPECT_NEAR(sum_x_dP, (base.Z - 1.0) / P, 1e-12 * std::max(1.0, sP));

            // Residual properties: H^R/R = -T^2 d(sum x ln phi)/dT,
            // S^R/R = H^R/(RT) - sum x ln phi, Cp^R/R = d(H^R/R)/dT.
            expect_close(base.res[kResHres], -T * T * sum_x_dT, 0.0, "H^R");
            expect_close(base.res[kResSres], -T * sum_x_dT - sum_x_lnphi, 0.0, "S^R");
            const double cp = fdT([](const Eval& e) { return e.res[kResHres]; });
            expect_close(base.res[kResCpres], cp, 0.0, "Cp^R", fluid.cp_rel);

            // Volume derivatives.
            auto vol = [](const Eval& e, double t, double p) { return e.Z * t / p; };
            const double v = base.Z * T / P;
            std::array<double, 4> vT{};
            std::array<double, 4> vP{};
            for (std::size_t k = 0; k < 4; ++k) {
                vT[k] = vol(atT[k], T + kSteps[k] * hT, P);
                vP[k] = vol(atP[k], T, P + kSteps[k] * hP);
            }
            const double dvdT = fd4(vT, hT);
            const double dvdP = fd4(vP, hP);
            expect_close(base.res[kResDvdT], dvdT, 0.0, "dv/dT");
            expect_close(base.res[kResDPdvOverT], 1.0 / (dvdP * T), 0.0, "(dP/dv)/T");
            expect_close(base.res[kResDPdT], -dvdT / dvdP, 0.0, "(dP/dT)_v");
            expect_close(base.res[kResInvPMinusDvdT], 1.0 / P - dvdT, 0.0, "1/P - dv/dT");
            expect_close(base.res[kResVMinusTDvdT], v - T * dvdT, 0.0, "v - T dv/dT");

            // Composition derivatives n dln(phi_i)/dn_j at n = 1: differences,
            // symmetry and Gibbs-Duhem.
            double sM = 0.0;
            for (int i = 1; i <= nc; ++i) {
                for (int j = 1; j <= nc; ++j) sM = std::max(sM, std::abs(base.dn_at(i, j)));
            }
            for (int j = 1; j <= nc; ++j) {
                const auto uj = static_cast<std::size_t>(j - 1);
                const double h = 1e-3 * z[uj];
                std::vector<Eval> atn;
                for (double s : kSteps) {
                    auto amounts = z;
                    amounts[uj] += s * h;
                    atn.push_back(at(T, P, amounts));
                }
                double gibbs_duhem = 0.0;
                for (int i = 1; i <= nc; ++i) {
                    const auto ui = static_cast<std::size_t>(i - 1);
                    const double num = fd4({atn[0].lnphi[ui], atn[1].lnphi[ui], atn[2].lnphi[ui],
                                            atn[3].lnphi[ui]},
                                           h);
                    expect_close(base.dn_at(i, j), num, sM,
                                 "n dln(phi_" + std::to_string(i) + ")/dn_" + std::to_string(j));
                    EXPECT_EQ(base.dn_at(i, j), base.dn_at(j, i));
                    gibbs_duhem += z[ui] * base.dn_at(i, j);
                }
                EXPECT_NEAR(gibbs_duhem, 0.0, 1e-12 * std::max(1.0, sM))
                    << "Gibbs-Duhem, column " << j;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Independent evaluation of ln(phi) under Huron-Vidal mixing

// Textbook SRK with the Huron-Vidal rule, from its definitions: a_i(T) of
// Soave (1972), e_i = a_i/(b_i RT), gE/RT of the co-volume weighted NRTL
// form with the pair parameters of the set-up, a/(bRT) = sum x_i e_i -
// (gE/RT)/ln 2, and the mixture fugacity coefficient of SRK,
// ln phi = Z - 1 - ln(Z - B) - (A/B) ln(1 + B/Z), on the root the selector
// asks for (Cardano roots). Returns n ln phi of the mixture.
double hv_reference_n_lnphi(const std::vector<Component>& comps, const std::vector<double>& n,
                            double T, double P, int selector) {
    const auto& eos = state().eos;
    const double cbrt2 = std::cbrt(2.0);
    const double oa = 1.0 / (9.0 * (cbrt2 - 1.0));
    const double ob = (cbrt2 - 1.0) / 3.0;
    const double lambda = std::log(2.0);
    const std::size_t nc = comps.size();
    double total = 0.0;
    for (double v : n) total += v;
    std::vector<double> x(nc), b(nc), e(nc);
    for (std::size_t i = 0; i < nc; ++i) {
        const auto& c = comps[i];
        x[i] = n[i] / total;
        const double m = 0.48 + 1.574 * c.omega - 0.176 * c.omega * c.omega;
        const double a = oa * c.Tc_K * c.Tc_K / c.Pc_atm *
                         std::pow(1.0 + m * (1.0 - std::sqrt(T / c.Tc_K)), 2);
        b[i] = ob * c.Tc_K / c.Pc_atm;
        e[i] = a / (b[i] * T);
    }
    double gE = 0.0;
    for (std::size_t j = 0; j < nc; ++j) {
        double num = 0.0;
        double den = 0.0;
        for (std::size_t i = 0; i < nc; ++i) {
            const auto p = eos_mat(static_cast<int>(i) + 1, static_cast<int>(j) + 1);
            if (i == j) {
                den += x[i] * b[i];
            } else if (eos.hv_kind[p] == 0) {
                const double tau = eos.hv_energy[p] / T;
                const double w = b[i] * std::exp(-eos.hv_alpha[p] * tau);
                num += x[i] * tau * w;
                den += x[i] * w;
            } else {
                const double gij = -2.0 * std::sqrt(b[i] * b[j]) / (b[i] + b[j]) *
                                   (1.0 - eos.kij[p]) * lambda * std::sqrt(e[i] * e[j]);
                num += x[i] * b[i] * (gij + lambda * e[j]);
                den += x[i] * b[i];
            }
        }
        gE += x[j] * num / den;
    }
    double alpha = -gE / lambda;
    double bm = 0.0;
    for (std::size_t i = 0; i < nc; ++i) {
        alpha += x[i] * e[i];
        bm += x[i] * b[i];
    }
    const double B = bm * P / T;
    const double A = alpha * B;
    std::vector<double> roots;
    for (double r : cubic_roots(-1.0, A - B - B * B, -A * B)) {
        if (r > B) roots.push_back(r);
    }
    auto lnphi = [&](double Z) { return Z - 1.0 - std::log(Z - B) - alpha * std::log(1.0 + B / Z); };
    double Z = selector > 0 ? roots.front() : roots.back();
    if (selector == 0) {
        for (double r : roots) {
            if (lnphi(r) < lnphi(Z)) Z = r;
        }
    }
    return total * lnphi(Z);
}

TEST_F(EosHv, LnPhiIsTheDerivativeOfTheMixtureFugacity) {
    struct Case {
        const char* name;
        std::vector<Component> comps;
        std::vector<double> z;
        double T, P;
        int selector;
    };
    const Case cases[] = {
        {"water-rich liquid with methane", {kH2O, kC1}, {0.97, 0.03}, 320.0, 80.0, 0},
        {"gas over water", {kH2O, kC1}, {0.02, 0.98}, 300.0, 70.0, -1},
        {"methanol-water liquid with gas",
         {kMeOH, kH2O, kCO2, kC1},
         {0.25, 0.7, 0.01, 0.04},
         290.0, 60.0, 1},
        {"gas with methanol and CO2",
         {kMeOH, kH2O, kCO2, kC1},
         {0.01, 0.005, 0.1, 0.885},
         310.0, 50.0, 0},
        {"hydrocarbon oil with N2 and CO2",
         {kN2, kCO2, kC1, kC3, kC7, kC10},
         {0.01, 0.03, 0.3, 0.1, 0.3, 0.26},
         350.0, 100.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(setup(c.comps, kEosSrkHuronVidal), 0);
        const auto e = eosfug(1, c.selector, c.T, c.P, c.z);
        for (std::size_t i = 0; i < c.comps.size(); ++i) {
            const double h = std::min(1e-4, 0.1 * c.z[i]);
            std::array<double, 4> f{};
            for (std::size_t k = 0; k < 4; ++k) {
                auto n = c.z;
                n[i] += kSteps[k] * h;
                f[k] = hv_reference_n_lnphi(c.comps, n, c.T, c.P, c.selector);
            }
            EXPECT_NEAR(e.lnphi[i], fd4(f, h), 1e-8) << c.comps[i].name;
        }
        // The root itself: n ln phi of the mixture is sum n_i ln phi_i.
        double sum = 0.0;
        for (std::size_t i = 0; i < c.comps.size(); ++i) sum += c.z[i] * e.lnphi[i];
        EXPECT_NEAR(sum, hv_reference_n_lnphi(c.comps, c.z, c.T, c.P, c.selector), 1e-11);
    }
}

TEST_F(EosHv, ClassicalTermsReproduceTheQuadraticRule) {
    // A fluid with no pair of the NRTL kind still goes through the excess
    // Gibbs energy. Its classical Huron-Vidal terms, g_ij = -2 sqrt(b_i b_j)/
    // (b_i + b_j) sqrt(g_ii g_jj)(1 - kij) with zero non-randomness, give
    // sum_ij x_i x_j b_i (g_ij - g_jj) = -ln2 (a/T - b sum x_i a_i/(b_i T)),
    // so a/T = sum x_i x_j s_i s_j (1 - kij) for any co-volumes (Huron and
    // Vidal 1979): the model must reproduce SRK with the same kij.
    const std::vector<Component> comps = {kN2, kCO2, kC1, kC3, kC7, kC16};
    const std::vector<double> z = {0.02, 0.05, 0.55, 0.15, 0.15, 0.08};
    const int nc = static_cast<int>(comps.size());
    struct State {
        double T, P;
        int selector;
    };
    for (const auto& st : {State{300.0, 60.0, 0}, State{250.0, 40.0, 1}, State{400.0, 20.0, -1}}) {
        SCOPED_TRACE("T=" + std::to_string(st.T) + " P=" + std::to_string(st.P));
        ASSERT_EQ(setup(comps, kEosSrk), 0);
        const auto quad = eosfug(7, st.selector, st.T, st.P, z);
        ASSERT_EQ(setup(comps, kEosSrkHuronVidal), 0);
        for (int i = 1; i <= nc; ++i) {
            for (int j = 1; j <= nc; ++j) EXPECT_EQ(state().eos.hv_kind[eos_mat(i, j)], 1);
        }
        const auto hv = eosfug(7, st.selector, st.T, st.P, z);
        EXPECT_EQ(hv.indicator, quad.indicator);
        EXPECT_NEAR(hv.Z, quad.Z, 1e-12);
        for (std::size_t i = 0; i < comps.size(); ++i) {
            EXPECT_NEAR(hv.lnphi[i], quad.lnphi[i], 1e-11) << comps[i].name;
            EXPECT_NEAR(hv.dT[i], quad.dT[i], 1e-11 * std::max(1.0, std::abs(quad.dT[i])));
            EXPECT_NEAR(hv.dP[i], quad.dP[i], 1e-11 * std::max(1.0, std::abs(quad.dP[i])));
        }
        for (int i = 1; i <= nc; ++i) {
            for (int j = 1; j <= nc; ++j) EXPECT_NEAR(hv.dn_at(i, j), quad.dn_at(i, j), 1e-10);
        }
        for (int k : {kResOtherRoot, kResGibbsDiff, kResHres, kResSres, kResDPdvOverT, kResDPdT,
                      kResB}) {
            const auto uk = static_cast<std::size_t>(k);
            EXPECT_NEAR(hv.res[uk], quad.res[uk], 1e-10 * std::max(1.0, std::abs(quad.res[uk])))
                << "entry " << k + 1;
        }
        // The Huron-Vidal evaluator leaves a/T alone.
        EXPECT_FALSE(std::isnan(quad.res[kResAoverT]));
        EXPECT_TRUE(std::isnan(hv.res[kResAoverT]));
    }
}

// ---------------------------------------------------------------------------
// NRTL excess Gibbs energy

// Pair terms of a binary NRTL with co-volume weights: G(i, j) = b_i
// exp(-alpha tau_ij), C = tau G, tau_ij = E_ij/T; the diagonal G = b_i, C = 0.
HvPairTerms binary_pairs(double T, double alpha, double E12, double E21, double b1, double b2) {
    HvPairTerms p{};
    const double b[2] = {b1, b2};
    const double E[2][2] = {{0.0, E12}, {E21, 0.0}};
    for (int i = 1; i <= 2; ++i) {
        for (int j = 1; j <= 2; ++j) {
            const auto k = eos_mat(i, j);
            const double bi = b[i - 1];
            if (i == j) {
                p.G[k] = bi;
                continue;
            }
            const double tau = E[i - 1][j - 1] / T;
            p.G[k] = bi * std::exp(-alpha * tau);
            p.C[k] = tau * p.G[k];
            p.dG[k] = alpha * tau * p.G[k] / T;
            p.dC[k] = (alpha * tau - 1.0) * p.C[k] / T;
        }
    }
    return p;
}

TEST_F(EosHv, NrtlBinaryMatchesTheTextbookFormula) {
    struct Case {
        double alpha, E12, E21, b1, b2, x1;
    };
    // Water-methanol and water-methane pairs of the package, an unweighted
    // classical NRTL (b = 1), and infinite dilution at either end.
    const Case cases[] = {
        {0.386, -401.57, 803.41, 0.16, 0.5, 0.3},
        {0.122, 274.0, 2467.0, 0.16, 0.36, 0.9},
        {0.3, 500.0, -200.0, 1.0, 1.0, 0.5},
        {0.47, 715.5, -624.6, 0.2, 0.9, 0.0},
        {0.2, 300.0, 900.0, 0.3, 0.4, 1.0},
    };
    const double T = 320.0;
    for (const auto& c : cases) {
        SCOPED_TRACE("alpha=" + std::to_string(c.alpha) + " x1=" + std::to_string(c.x1));
        const auto pairs = binary_pairs(T, c.alpha, c.E12, c.E21, c.b1, c.b2);
        const std::vector<double> x = {c.x1, 1.0 - c.x1};
        double gE = 0.0, dgE = 0.0;
        std::vector<double> lng(NMX), dlng(NMX), dn(kMat);
        GEXNRTL(2, 2, 1, x, pairs, gE, dgE, lng, dlng, dn);

        // Renon and Prausnitz (1968), binary form, with the co-volume weights
        // carried in G12 = (b1/b2) exp(-alpha tau12), G21 = (b2/b1) exp(-alpha tau21).
        const double t12 = c.E12 / T;
        const double t21 = c.E21 / T;
        const double G12 = c.b1 / c.b2 * std::exp(-c.alpha * t12);
        const double G21 = c.b2 / c.b1 * std::exp(-c.alpha * t21);
        const double x1 = x[0];
        const double x2 = x[1];
        const double gE_ref =
            x1 * x2 * (t21 * G21 / (x1 + x2 * G21) + t12 * G12 / (x2 + x1 * G12));
        const double lng1 = x2 * x2 *
                            (t21 * std::pow(G21 / (x1 + x2 * G21), 2) +
                             t12 * G12 / std::pow(x2 + x1 * G12, 2));
        const double lng2 = x1 * x1 *
                            (t12 * std::pow(G12 / (x2 + x1 * G12), 2) +
                             t21 * G21 / std::pow(x1 + x2 * G21, 2));
        EXPECT_NEAR(gE, gE_ref, 1e-13);
        EXPECT_NEAR(lng[0], lng1, 1e-12);
        EXPECT_NEAR(lng[1], lng2, 1e-12);

        // Temperature derivatives against differences of the pair terms
        // rebuilt at T +- h.
        const double h = 0.01;
        std::array<double, 4> g{}, l1{}, l2{};
        for (std::size_t k = 0; k < 4; ++k) {
            const auto pk = binary_pairs(T + kSteps[k] * h, c.alpha, c.E12, c.E21, c.b1, c.b2);
            double gk = 0.0, unused = 0.0;
            std::vector<double> lk(NMX);
            GEXNRTL(2, 1, 0, x, pk, gk, unused, lk, {}, {});
            g[k] = gk;
            l1[k] = lk[0];
            l2[k] = lk[1];
        }
        EXPECT_NEAR(dgE, fd4(g, h), 1e-9 * std::max(1e-3, std::abs(dgE)));
        EXPECT_NEAR(dlng[0], fd4(l1, h), 1e-9 * std::max(1e-3, std::abs(dlng[0])));
        EXPECT_NEAR(dlng[1], fd4(l2, h), 1e-9 * std::max(1e-3, std::abs(dlng[1])));

        // n dln(gamma_i)/dn_j: differences in the amounts, symmetry,
        // Gibbs-Duhem on the side of the phase that is present.
        for (int j = 1; j <= 2; ++j) {
            const double hn = 1e-4;
            std::array<double, 4> f1{}, f2{};
            for (std::size_t k = 0; k < 4; ++k) {
                auto n = x;
                n[static_cast<std::size_t>(j - 1)] += kSteps[k] * hn;
                const double sum = n[0] + n[1];
                const std::vector<double> xn = {n[0] / sum, n[1] / sum};
                double gk = 0.0, unused = 0.0;
                std::vector<double> lk(NMX);
                GEXNRTL(2, 1, 0, xn, pairs, gk, unused, lk, {}, {});
                f1[k] = lk[0];
                f2[k] = lk[1];
            }
            // At x_j = 0 only the increasing side exists; the formula still
            // holds as the limit, and the differences straddle it.
            EXPECT_NEAR(dn[eos_mat(1, j)], fd4(f1, hn), 1e-8) << "column " << j;
            EXPECT_NEAR(dn[eos_mat(2, j)], fd4(f2, hn), 1e-8) << "column " << j;
            EXPECT_NEAR(x1 * dn[eos_mat(1, j)] + x2 * dn[eos_mat(2, j)], 0.0, 1e-12);
        }
        EXPECT_EQ(dn[eos_mat(1, 2)], dn[eos_mat(2, 1)]);
        // sum x ln(gamma) = gE/RT.
        EXPECT_NEAR(x1 * lng[0] + x2 * lng[1], gE, 1e-13);
    }
}

TEST_F(EosHv, WaterMethanePairsUseTheirOwnEnergies) {
    // Water (1) with methane (2): methane acting on water tau = 2467/T,
    // water acting on methane tau = 274/T, non-randomness 0.122 both ways.
    ASSERT_EQ(setup({kH2O, kC1}, kEosSrkHuronVidal), 0);
    const auto& eos = state().eos;
    for (double T : {280.0, 350.0}) {
        HvPairTerms p{};
        HVPAIR(T, p);
        const double bw = eos.b[0];
        const double bm = eos.b[1];
        const double tau_mw = 2467.0 / T;
        const double tau_wm = 274.0 / T;
        EXPECT_NEAR(p.G[eos_mat(2, 1)], bm * std::exp(-0.122 * tau_mw), 1e-15);
        EXPECT_NEAR(p.C[eos_mat(2, 1)], tau_mw * bm * std::exp(-0.122 * tau_mw), 1e-14);
        EXPECT_NEAR(p.G[eos_mat(1, 2)], bw * std::exp(-0.122 * tau_wm), 1e-15);
        EXPECT_NEAR(p.C[eos_mat(1, 2)], tau_wm * bw * std::exp(-0.122 * tau_wm), 1e-14);
        EXPECT_EQ(p.G[eos_mat(1, 1)], bw);
        EXPECT_EQ(p.C[eos_mat(2, 2)], 0.0);
        // e_i = a_i/(b_i RT) of Soave's a(T).
        const double cbrt2 = std::cbrt(2.0);
        const double oa = 1.0 / (9.0 * (cbrt2 - 1.0));
        const double ob = (cbrt2 - 1.0) / 3.0;
        const double m = 0.48 + 1.574 * kH2O.omega - 0.176 * kH2O.omega * kH2O.omega;
        const double a = oa * kH2O.Tc_K * kH2O.Tc_K / kH2O.Pc_atm *
                         std::pow(1.0 + m * (1.0 - std::sqrt(T / kH2O.Tc_K)), 2);
        EXPECT_NEAR(p.e[0], a / (ob * kH2O.Tc_K / kH2O.Pc_atm * T), 1e-9 * p.e[0]);
    }
}

TEST_F(EosHv, RootOfTheHuronVidalCubic) {
    // Z^3 - Z^2 + (A - B - B^2) Z - AB against the Cardano roots; the other
    // root of a three-root state and the Gibbs difference of the mixture,
    // ln phi = Z - 1 - ln(Z - B) - (A/B) ln(1 + B/Z).
    struct Case {
        double A, B;
        std::size_t roots;
    };
    const Case cases[] = {
        {0.25, 0.02, 3},  // both sides
        {0.22, 0.02, 3},  // both sides, the vapour of lower Gibbs energy
        {0.02, 0.01, 1},  // vapour-like only
        {1.5, 0.08, 1},   // liquid-like only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("A=" + std::to_string(c.A) + " B=" + std::to_string(c.B));
        std::vector<double> roots;
        for (double r : cubic_roots(-1.0, c.A - c.B - c.B * c.B, -c.A * c.B)) {
            if (r > c.B) roots.push_back(r);
        }
        ASSERT_EQ(roots.size(), c.roots);
        auto lnphi = [&](double Z) {
            return Z - 1.0 - std::log(Z - c.B) - c.A / c.B * std::log(1.0 + c.B / Z);
        };
        for (int sel : {1, -1, 0}) {
            double Z = 0.0, other = 0.0, dG = 0.0;
            CUBROOTH(sel, 0.0, 1.0, c.A, c.B, Z, other, dG);
            if (c.roots == 1) {
                EXPECT_NEAR(Z, roots[0], 1e-12) << "selector " << sel;
                continue;
            }
            const double zl = roots.front();
            const double zv = roots.back();
            const bool liquid = sel > 0 || (sel == 0 && lnphi(zl) < lnphi(zv));
            EXPECT_NEAR(Z, liquid ? zl : zv, 1e-12) << "selector " << sel;
            if (sel == 0) {
                EXPECT_NEAR(other, liquid ? zv : zl, 1e-12);
                EXPECT_NEAR(dG, std::abs(lnphi(zl) - lnphi(zv)), 1e-12);
            } else {
                // The other side is looked at only when the first root found
                // is not on the requested side.
                if (other != 0.0) {
                    EXPECT_NEAR(other, liquid ? zv : zl, 1e-12) << "selector " << sel;
                }
                EXPECT_EQ(dG, 0.0);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Second-derivative requests and the temperature functions left behind

TEST_F(EosHv, SecondDerivativeRequestReturnsValuesAtT) {
    const std::vector<Component> comps = {kMeOH, kH2O, kCO2, kC1};
    const std::vector<double> z = {0.1, 0.6, 0.05, 0.25};
    ASSERT_EQ(setup(comps, kEosSrkHuronVidal), 0);
    const double T = 300.0, P = 40.0;
    // Code 11 (NT 2) evaluates the pair terms at T + 0.01 K and at T; code 7
    // (NT 1) only at T. Everything but Cp^R must be the values at T.
    const auto first = eosfug(7, 0, T, P, z);
    const auto second = eosfug(11, 0, T, P, z);
    EXPECT_EQ(second.Z, first.Z);
    EXPECT_EQ(second.indicator, first.indicator);
    for (std::size_t i = 0; i < comps.size(); ++i) {
        EXPECT_DOUBLE_EQ(second.lnphi[i], first.lnphi[i]);
        EXPECT_DOUBLE_EQ(second.dT[i], first.dT[i]);
        EXPECT_DOUBLE_EQ(second.dP[i], first.dP[i]);
        for (int j = 1; j <= 4; ++j) {
            EXPECT_DOUBLE_EQ(second.dn_at(static_cast<int>(i) + 1, j),
                             first.dn_at(static_cast<int>(i) + 1, j));
        }
    }
    for (int k : {kResOtherRoot, kResGibbsDiff, kResHres, kResSres, kResDPdvOverT, kResDPdT,
                  kResB}) {
        EXPECT_DOUBLE_EQ(second.res[static_cast<std::size_t>(k)],
                         first.res[static_cast<std::size_t>(k)])
            << "entry " << k + 1;
    }
    EXPECT_TRUE(std::isnan(first.res[kResCpres]));
    EXPECT_FALSE(std::isnan(second.res[kResCpres]));

    // The temperature functions of the state belong to T, and the cache says
    // so: a later quadratic-rule evaluation at another temperature must not
    // find values of the wrong temperature under its own.
    const auto& eos = state().eos;
    EXPECT_EQ(eos.cached_T_K, T);
    EosVector s_at_T = eos.s;
    EOSATEMP(250.0);
    EOSATEMP(T);
    for (std::size_t i = 0; i < comps.size(); ++i) EXPECT_DOUBLE_EQ(eos.s[i], s_at_T[i]);
    eosfug(1, 0, 350.0, P, z);
    EOSATEMP(T);
    for (std::size_t i = 0; i < comps.size(); ++i) EXPECT_DOUBLE_EQ(eos.s[i], s_at_T[i]);
}

// ---------------------------------------------------------------------------
// Phase indicator

TEST_F(EosHv, AqueousRichPhasesAreMarkedForTheGibbsSelector) {
    struct Case {
        const char* what;
        std::vector<double> n;
        double T, P;
        int selector;
        int indicator;
    };
    // Water (1) with methane (2). At 320 K and 100 atm a water-rich phase has
    // only a liquid-like root; at 700 K and 1 atm only a vapour-like one.
    const Case cases[] = {
        {"water-rich liquid, Gibbs", {0.99, 0.01}, 320.0, 100.0, 0, 4},
        {"water-rich liquid, liquid", {0.99, 0.01}, 320.0, 100.0, 1, 1},
        {"water-rich liquid, vapour", {0.99, 0.01}, 320.0, 100.0, -1, -1},
        {"water-rich vapour, Gibbs", {0.6, 0.4}, 700.0, 1.0, 0, -4},
        {"water-rich vapour, liquid", {0.6, 0.4}, 700.0, 1.0, 1, -1},
        {"water-rich vapour, vapour", {0.6, 0.4}, 700.0, 1.0, -1, 1},
        {"gas, Gibbs", {0.01, 0.99}, 300.0, 50.0, 0, -2},
        {"half water is not rich", {0.5, 0.5}, 700.0, 1.0, 0, -2},
        // The share is taken of the phase amount, whatever its scale.
        {"water-rich liquid in moles", {9.9, 0.1}, 320.0, 100.0, 0, 4},
        {"gas in moles", {0.9, 2.1}, 700.0, 1.0, 0, -2},
        {"water-rich vapour in moles", {0.3, 0.2}, 700.0, 1.0, 0, -4},
    };
    for (int model : {kEosSrkHuronVidal, kEosSrk}) {
        ASSERT_EQ(setup({kH2O, kC1}, model), 0);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", model " + std::to_string(model));
            const auto e = eosfug(1, c.selector, c.T, c.P, c.n);
            EXPECT_EQ(e.indicator, c.indicator);
            // The amounts are normalised for everything else too.
            std::vector<double> x = c.n;
            const double sum = x[0] + x[1];
            for (double& v : x) v /= sum;
            const auto f = eosfug(1, c.selector, c.T, c.P, x);
            EXPECT_EQ(f.indicator, e.indicator);
            EXPECT_NEAR(f.Z, e.Z, 1e-14);
            EXPECT_NEAR(f.lnphi[0], e.lnphi[0], 1e-14);
        }
    }
    // Methanol, glycols and salts count as aqueous too.
    ASSERT_EQ(setup({kMeOH, kMEG, kC1}, kEosSrkHuronVidal), 0);
    EXPECT_EQ(eosfug(1, 0, 300.0, 50.0, {0.3, 0.3, 0.4}).indicator, 4);
}

TEST_F(EosHv, AqueousEvaluatorIsTheQuadraticRuleWithTheMarking) {
    // Model 1 with water: EOSFUG takes the aqueous evaluator, FUGKIJ and
    // PHASEOS compute the same values; only the indicator of the Gibbs
    // selector differs, doubled for a water-rich phase.
    struct FluidCase {
        std::vector<Component> comps;
        int model;
        int nokij;
        std::vector<double> z;
        double T, P;
    };
    const FluidCase fluids[] = {
        {{kH2O, kCO2, kC1, kC3, kC7}, kEosSrk, 0, {0.7, 0.02, 0.2, 0.05, 0.03}, 330.0, 60.0},
        {{kH2O, kCO2, kC1, kC3, kC7}, kEosSrk, 0, {0.05, 0.05, 0.7, 0.15, 0.05}, 300.0, 30.0},
        {{kMeOH, kH2O, kN2, kC1, kC10}, kEosPengRobinson, 0, {0.2, 0.5, 0.01, 0.2, 0.09}, 310.0, 80.0},
        {{kH2O, kC1, kC3}, kEosSrk, 1, {0.8, 0.15, 0.05}, 320.0, 40.0},
    };
    for (const auto& fl : fluids) {
        ASSERT_EQ(setup(fl.comps, fl.model, fl.nokij), 0);
        const int nc = static_cast<int>(fl.comps.size());
        const bool rich = fl.z[0] + (fl.comps[0].code == 901 ? fl.z[1] : 0.0) > 0.5;
        for (int sel : {0, 1, -1}) {
            for (int code = 0; code <= 11; ++code) {
                SCOPED_TRACE("model " + std::to_string(fl.model) + " water " +
                             std::to_string(fl.z[0]) + " sel " + std::to_string(sel) + " code " +
                             std::to_string(code));
                const auto aq = eosfug(code, sel, fl.T, fl.P, fl.z);
                const auto kij = fugkij(code, sel, fl.T, fl.P, fl.z);
                EXPECT_EQ(aq.indicator, sel == 0 && rich ? 2 * kij.indicator : kij.indicator);
                expect_same(aq.Z, kij.Z, "Z");
                for (std::size_t r = 0; r < kEosResultSize; ++r) {
                    expect_same(aq.res[r], kij.res[r], "entry " + std::to_string(r + 1));
                }
                for (int i = 1; i <= nc; ++i) {
                    const auto ui = static_cast<std::size_t>(i - 1);
                    expect_same(aq.lnphi[ui], kij.lnphi[ui], "ln(phi)");
                    expect_same(aq.dT[ui], kij.dT[ui], "dln(phi)/dT");
                    expect_same(aq.dP[ui], kij.dP[ui], "dln(phi)/dP");
                    for (int j = 1; j <= nc; ++j) {
                        expect_same(aq.dn_at(i, j), kij.dn_at(i, j), "n dln(phi)/dn");
                    }
                }
            }
            // PHASEOS code 6 (ln phi with second temperature level) and code
            // 4 (composition derivatives) take FUGKIJ, or FUGNOK without kij
            // (which reports no a/T).
            const auto full = eosfug(11, sel, fl.T, fl.P, fl.z);
            for (int code : {4, 6}) {
                const auto ph = phaseos(code, sel, fl.T, fl.P, fl.z);
                EXPECT_EQ(full.indicator, sel == 0 && rich ? 2 * ph.indicator : ph.indicator);
                for (std::size_t i = 0; i < fl.comps.size(); ++i) {
                    expect_same(ph.lnphi[i], full.lnphi[i], "PHASEOS ln(phi)");
                }
                if (fl.nokij == 0) {
                    expect_same(ph.res[kResAoverT], full.res[kResAoverT], "PHASEOS a/T");
                }
                if (code == 6) expect_same(ph.res[kResCpres], full.res[kResCpres], "PHASEOS Cp^R");
            }
        }
        // Pressure from volume, as FUGKIJ serves it.
        const auto e = eosfug(1, 0, fl.T, fl.P, fl.z);
        Eval back;
        back.Z = e.Z / fl.P;
        double P = 0.0;
        EOSFUG(12, 0, back.indicator, fl.T, P, back.Z, fl.z, back.lnphi, {}, {}, {}, back.res);
        EXPECT_NEAR(P, fl.P, 1e-9 * fl.P);
        EXPECT_EQ(back.res[kResB], e.res[kResB]);
        EXPECT_TRUE(std::isnan(back.res[kResOtherRoot]));
    }
}

TEST_F(EosHv, PhaseEntryUnderHuronVidal) {
    ASSERT_EQ(setup({kMeOH, kH2O, kCO2, kC1}, kEosSrkHuronVidal), 0);
    const std::vector<double> z = {0.2, 0.7, 0.02, 0.08};
    const double T = 300.0, P = 50.0;
    const auto full = eosfug(11, 0, T, P, z);
    // PHASEOS codes: 0 (NX -1, NT 0), 1 (1, 0), 2 (0 raised to 1, 1),
    // 3 (2, 0), 4 (2, 1), 5 (-1, 2), 6 (1, 2).
    for (int code = 0; code <= 6; ++code) {
        SCOPED_TRACE("PHASEOS code " + std::to_string(code));
        const auto e = phaseos(code, 0, T, P, z);
        EXPECT_EQ(e.indicator, full.indicator);
        EXPECT_EQ(e.indicator, 4);
        const bool lnphi = code != 0 && code != 5;
        EXPECT_EQ(!std::isnan(e.lnphi[1]), lnphi);
        if (lnphi) {
            EXPECT_DOUBLE_EQ(e.lnphi[1], full.lnphi[1]);
        }
        EXPECT_EQ(!std::isnan(e.dP[1]), code == 2 || code == 4 || code == 6);
        EXPECT_EQ(!std::isnan(e.dn_at(1, 2)), code == 3 || code == 4);
        if (code >= 5) {
            EXPECT_DOUBLE_EQ(e.res[kResCpres], full.res[kResCpres]);
        }
    }
    // EOSFUG request codes 1, 2, 5, 6, 9 and 10 carry NX 0: ln phi is given.
    for (int code : {1, 2, 5, 6, 9, 10}) {
        const auto e = eosfug(code, 0, T, P, z);
        EXPECT_DOUBLE_EQ(e.lnphi[0], full.lnphi[0]) << "code " << code;
    }
}

// ---------------------------------------------------------------------------
// Refused inputs

TEST_F(EosHv, RefusedRequests) {
    ASSERT_EQ(setup({kH2O, kC1}, kEosSrkHuronVidal), 0);
    Eval e;
    double P = 50.0;
    const std::vector<double> two = {0.5, 0.5};

    // Pressure from volume has no Huron-Vidal form.
    double Z = 0.2;
    try {
        EOSFUG(12, 0, e.indicator, 300.0, P, Z, two, e.lnphi, {}, {}, {}, e.res);
        ADD_FAILURE() << "code 12 should be refused under Huron-Vidal mixing";
    } catch (const orv::FatalError& err) {
        EXPECT_NE(std::string(err.what()).find("Huron-Vidal"), std::string::npos) << err.what();
    }

    // A phase without amount, for both evaluators.
    for (int model : {kEosSrkHuronVidal, kEosSrk}) {
        ASSERT_EQ(setup({kH2O, kC1}, model), 0);
        EXPECT_THROW(EOSFUG(1, 0, e.indicator, 300.0, P, Z, std::vector<double>{0.0, 0.0},
                            e.lnphi, {}, {}, {}, e.res),
                     orv::FatalError)
            << "model " << model;
    }

    // A column of the excess Gibbs energy without weight: pure methane so
    // cold that exp(-0.122 * 2467/T) underflows leaves water's column empty.
    ASSERT_EQ(setup({kH2O, kC1}, kEosSrkHuronVidal), 0);
    try {
        EOSFUG(1, 0, e.indicator, 0.3, P, Z, std::vector<double>{0.0, 1.0}, e.lnphi, {}, {}, {},
               e.res);
        ADD_FAILURE() << "an empty column should be refused";
    } catch (const orv::FatalError& err) {
        EXPECT_NE(std::string(err.what()).find("S_G"), std::string::npos) << err.what();
    }
    HvPairTerms pairs = binary_pairs(300.0, 0.3, 100.0, 100.0, 1.0, 1.0);
    pairs.G[eos_mat(2, 1)] = 0.0;
    double gE = 0.0, dgE = 0.0;
    std::vector<double> lng(NMX);
    EXPECT_THROW(GEXNRTL(2, 1, 0, std::vector<double>{0.0, 1.0}, pairs, gE, dgE, lng, {}, {}),
                 orv::FatalError);
    EXPECT_THROW(GEXNRTL(2, 1, 0, std::vector<double>{0.5, 0.5}, pairs, gE, dgE, {}, {}, {}),
                 std::out_of_range);
}

} // namespace
} // namespace orv::pvt
