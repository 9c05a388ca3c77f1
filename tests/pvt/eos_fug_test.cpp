// Evaluation of the cubic equation of state: ln(phi) against an independent
// textbook evaluation, every analytic derivative against central
// differences, the thermodynamic identities, root selection and phase
// indicator, the request codes and the refused inputs.
#include "pvt/eos_fug.hpp"

#include "common/error.hpp"
#include "eos_test_fluids.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

// Through EOSFUG, or for fluids with water (which EOSFUG hands to the
// aqueous evaluator) straight through FUGKIJ with the same levels.
Eval eval(int code, int selector, double T, double P, const std::vector<double>& n,
          bool direct = false) {
    Eval e;
    e.P = P;
    if (direct) {
        FUGKIJ(eosfug_levels(code), selector, e.indicator, T, e.P, e.Z, n, e.lnphi, e.dT, e.dP,
               e.dn, e.res);
    } else {
        EOSFUG(code, selector, e.indicator, T, e.P, e.Z, n, e.lnphi, e.dT, e.dP, e.dn, e.res);
    }
    return e;
}

// Fourth-order central difference of f at x with step h.
double fd(const std::function<double(double)>& f, double x, double h) {
    return (-f(x + 2 * h) + 8 * f(x + h) - 8 * f(x - h) + f(x - 2 * h)) / (12 * h);
}

// Analytic and difference agree to 1e-6 relative; entries far below the
// largest of their kind are held to 1e-9 of that largest entry instead
// (their relative difference is dominated by rounding in the differences).
void expect_close(double analytic, double numeric, double scale, const std::string& what) {
    const double tol = 1e-6 * std::max(std::abs(analytic), 1e-3 * scale);
    EXPECT_NEAR(analytic, numeric, tol) << what;
}

double max_abs(const std::vector<double>& v, std::size_t n) {
    double m = 0.0;
    for (std::size_t i = 0; i < n; ++i) m = std::max(m, std::abs(v[i]));
    return m;
}

struct PhaseState {
    double T;
    double P;
    int selector;
};

struct Mixture {
    const char* name;
    std::vector<Component> comps;
    std::vector<double> z;
    int model;
    int nokij;
    bool water;
    std::vector<PhaseState> states;
};

const std::vector<Component> kGas = {kN2, kCO2, kC1, kC2, kC3, kIC4, kNC4, kIC5, kNC5, kC6};
const std::vector<double> kGasZ = {0.015, 0.01, 0.85, 0.06, 0.03, 0.01, 0.01, 0.005, 0.005, 0.005};

std::vector<Mixture> mixtures() {
    return {
        {"natural gas, SRK", kGas, kGasZ, kEosSrk, 0, false,
         {{300.0, 70.0, 0}, {220.0, 40.0, -1}, {170.0, 40.0, 1}}},
        {"natural gas, SRK without kij", kGas, kGasZ, kEosSrk, 1, false, {{270.0, 60.0, 0}}},
        {"CO2 and N2 rich gas, Peng-Robinson",
         {kN2, kCO2, kC1, kC2},
         {0.1, 0.3, 0.5, 0.1},
         kEosPengRobinson, 0, false,
         {{280.0, 80.0, 0}, {320.0, 150.0, 0}, {250.0, 20.0, -1}}},
        {"oil with C7+ fractions, SRK",
         {kN2, kCO2, kC1, kC2, kC3, kNC4, kNC5, kC6, kC7, kC8, kC10, kC16, kC20},
         {0.005, 0.02, 0.35, 0.06, 0.05, 0.04, 0.03, 0.03, 0.12, 0.1, 0.1, 0.06, 0.035},
         kEosSrk, 0, false,
         {{350.0, 150.0, 1}, {400.0, 30.0, 0}, {450.0, 10.0, -1}}},
        {"oil with C7+ fractions, Peng-Robinson",
         {kCO2, kC1, kC3, kC7, kC10, kC20},
         {0.05, 0.4, 0.1, 0.2, 0.15, 0.1},
         kEosPengRobinson, 0, false,
         {{330.0, 200.0, 0}}},
        {"water with gas and C7, SRK",
         {kH2O, kCO2, kC1, kC3, kC7},
         {0.3, 0.05, 0.5, 0.1, 0.05},
         kEosSrk, 0, true,
         {{350.0, 50.0, 0}, {300.0, 100.0, 1}, {400.0, 100.0, -1}}},
    };
}

class EosFug : public ::testing::Test {
protected:
    void SetUp() override { state().reset(); }
    void TearDown() override { state().reset(); }
};

TEST_F(EosFug, MatchesTextbookEvaluation) {
    for (const auto& mix : mixtures()) {
        ASSERT_EQ(setup(mix.comps, mix.model, mix.nokij), 0) << mix.name;
        const int n = static_cast<int>(mix.comps.size());
        const auto kij = kij_flat(n);
        for (const auto& st : mix.states) {
            for (int sel : {1, 0, -1}) {
                SCOPED_TRACE(std::string(mix.name) + " T=" + std::to_string(st.T) +
                             " P=" + std::to_string(st.P) + " sel=" + std::to_string(sel));
                const auto ref = reference_eval(mix.comps, mix.z, kij,
                                                mix.model == kEosPengRobinson, st.T, st.P, sel);
                const auto e = eval(1, sel, st.T, st.P, mix.z, mix.water);
                EXPECT_NEAR(e.Z, ref.Z, 1e-11 * ref.Z);
                for (int i = 0; i < n; ++i) {
                    EXPECT_NEAR(e.lnphi[static_cast<std::size_t>(i)],
                                ref.lnphi[static_cast<std::size_t>(i)], 1e-10)
                        << mix.comps[static_cast<std::size_t>(i)].name;
                }
            }
        }
    }
}

TEST_F(EosFug, AnalyticDerivativesMatchDifferences) {
    for (const auto& mix : mixtures()) {
        ASSERT_EQ(setup(mix.comps, mix.model, mix.nokij), 0) << mix.name;
        const auto n = mix.comps.size();
        const int nc = static_cast<int>(n);
        for (const auto& st : mix.states) {
            SCOPED_TRACE(std::string(mix.name) + " T=" + std::to_string(st.T) +
                         " P=" + std::to_string(st.P) + " sel=" + std::to_string(st.selector));
            const double T = st.T;
            const double P = st.P;
            const int sel = st.selector;
            const auto base = eval(11, sel, T, P, mix.z, mix.water);
            auto at = [&](double t, double p, const std::vector<double>& amounts) {
                const auto e = eval(11, sel, t, p, amounts, mix.water);
                // The differences must stay on the root of the base state.
                EXPECT_EQ(e.indicator, base.indicator);
                return e;
            };
            const double hT = 0.02;
            const double hP = 1e-3 * P;

            // ln(phi) with temperature and pressure.
            const double sT = max_abs(base.dT, n);
            const double sP = max_abs(base.dP, n);
            double sum_x_dT = 0.0;
            double sum_x_lnphi = 0.0;
            double sum_x_dP = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const double dT = fd([&](double t) { return at(t, P, mix.z).lnphi[i]; }, T, hT);
                const double dP = fd([&](double p) { return at(T, p, mix.z).lnphi[i]; }, P, hP);
                expect_close(base.dT[i], dT, sT, "dln(phi)/dT of " + std::string(mix.comps[i].name));
                expect_close(base.dP[i], dP, sP, "dln(phi)/dP of " + std::string(mix.comps[i].name));
                sum_x_dT += mix.z[i] * dT;
                sum_x_lnphi += mix.z[i] * base.lnphi[i];
                sum_x_dP += mix.z[i] * base.dP[i];
            }
            // sum x dln(phi)/dP = (Z - 1)/P.
            EXPECT_NEAR(sum_x_dP, (base.Z - 1.0) / P, 1e-12 * std::max(1.0, sP));

            // Residual properties: H^R/R = -T^2 d(sum x ln phi)/dT,
            // S^R/R = H^R/(RT) - sum x ln phi, Cp^R/R = d(H^R/R)/dT.
            expect_close(base.res[kResHres], -T * T * sum_x_dT, 0.0, "H^R");
            expect_close(base.res[kResSres], -T * sum_x_dT - sum_x_lnphi, 0.0, "S^R");
            const double cp = fd([&](double t) { return at(t, P, mix.z).res[kResHres]; }, T, hT);
            expect_close(base.res[kResCpres], cp, 0.0, "Cp^R");

            // Volume derivatives.
            auto vol = [&](double t, double p) { return at(t, p, mix.z).Z * t / p; };
            const double v = base.Z * T / P;
            const double dvdT = fd([&](double t) { return vol(t, P); }, T, hT);
            const double dvdP = fd([&](double p) { return vol(T, p); }, P, hP);
            expect_close(base.res[kResDvdT], dvdT, 0.0, "dv/dT");
            expect_close(base.res[kResDPdvOverT], 1.0 / (dvdP * T), 0.0, "(dP/dv)/T");
            expect_close(base.res[kResDPdT], -dvdT / dvdP, 0.0, "(dP/dT)_v");
            expect_close(base.res[kResInvPMinusDvdT], 1.0 / P - dvdT, 0.0, "1/P - dv/dT");
            expect_close(base.res[kResVMinusTDvdT], v - T * dvdT, 0.0, "v - T dv/dT");

            // Composition derivatives n dln(phi_i)/dn_j at n = 1.
            double sM = 0.0;
            for (int i = 1; i <= nc; ++i) {
                for (int j = 1; j <= nc; ++j) sM = std::max(sM, std::abs(base.dn_at(i, j)));
            }
            for (int j = 1; j <= nc; ++j) {
                const auto uj = static_cast<std::size_t>(j - 1);
                const double h = 1e-3 * mix.z[uj];
                std::vector<std::vector<double>> lp;
                for (double step : {2.0, 1.0, -1.0, -2.0}) {
                    auto amounts = mix.z;
                    amounts[uj] += step * h;
                    lp.push_back(at(T, P, amounts).lnphi);
                }
                double gibbs_duhem = 0.0;
                for (int i = 1; i <= nc; ++i) {
                    const auto ui = static_cast<std::size_t>(i - 1);
                    const double num = (-lp[0][ui] + 8 * lp[1][ui] - 8 * lp[2][ui] + lp[3][ui]) / (12 * h);
                    expect_close(base.dn_at(i, j), num, sM,
                                 "n dln(phi_" + std::to_string(i) + ")/dn_" + std::to_string(j));
                    EXPECT_EQ(base.dn_at(i, j), base.dn_at(j, i));
                    gibbs_duhem += mix.z[ui] * base.dn_at(i, j);
                }
                EXPECT_NEAR(gibbs_duhem, 0.0, 1e-12 * std::max(1.0, sM)) << "Gibbs-Duhem, column " << j;
            }
        }
    }
}

TEST_F(EosFug, CodeTwelveGivesPressureFromVolume) {
    ASSERT_EQ(setup(kGas, kEosSrk), 0);
    for (const auto& st : {PhaseState{300.0, 70.0, 0}, PhaseState{170.0, 40.0, 1}}) {
        const auto e = eval(1, st.selector, st.T, st.P, kGasZ);
        Eval back;
        back.Z = e.Z / st.P;  // V/(RT) in 1/atm
        double P = 0.0;
        EOSFUG(12, 0, back.indicator, st.T, P, back.Z, kGasZ, back.lnphi, {}, {}, {}, back.res);
        EXPECT_NEAR(P, st.P, 1e-9 * st.P);
        EXPECT_EQ(back.res[kResB], e.res[kResB]);
        EXPECT_EQ(back.res[kResAoverT], e.res[kResAoverT]);
        EXPECT_TRUE(std::isnan(back.res[kResOtherRoot]));
        EXPECT_TRUE(std::isnan(back.lnphi[0]));
    }
}

TEST_F(EosFug, RequestCodesFillWhatTheyPromise) {
    ASSERT_EQ(setup(kGas, kEosSrk), 0);
    const double T = 250.0, P = 50.0;
    const auto full = eval(11, 0, T, P, kGasZ);
    for (int code = 0; code <= 11; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        const auto lv = eosfug_levels(code);
        const auto e = eval(code, 0, T, P, kGasZ);
        EXPECT_EQ(e.Z, full.Z);
        EXPECT_EQ(e.indicator, full.indicator);
        auto check = [&](double got, double want, bool filled, const char* what) {
            if (filled) {
                EXPECT_DOUBLE_EQ(got, want) << what;
            } else {
                EXPECT_TRUE(std::isnan(got)) << what << " should be left alone";
            }
        };
        check(e.lnphi[3], full.lnphi[3], lv.NX >= 0, "ln(phi)");
        check(e.dT[3], full.dT[3], lv.NX >= 0 && lv.NT >= 1, "dln(phi)/dT");
        check(e.dP[3], full.dP[3], lv.NX >= 0 && lv.NT >= 1, "dln(phi)/dP");
        check(e.dn_at(3, 5), full.dn_at(3, 5), lv.NX == 2, "n dln(phi)/dn");
        check(e.res[kResOtherRoot], full.res[kResOtherRoot], true, "other root");
        check(e.res[kResGibbsDiff], full.res[kResGibbsDiff], true, "Gibbs difference");
        check(e.res[kResHres], full.res[kResHres], lv.NT >= 1, "H^R");
        check(e.res[kResSres], full.res[kResSres], lv.NT >= 1, "S^R");
        check(e.res[kResCpres], full.res[kResCpres], lv.NT == 2, "Cp^R");
        check(e.res[kResDvdT], full.res[kResDvdT], lv.NT == 2, "dv/dT");
        check(e.res[kResDPdvOverT], full.res[kResDPdvOverT], true, "(dP/dv)/T");
        check(e.res[kResDPdT], full.res[kResDPdT], lv.NT >= 1, "(dP/dT)_v");
        check(e.res[kResAoverT], full.res[kResAoverT], true, "a/T");
        check(e.res[kResB], full.res[kResB], true, "b");
    }

    // Without interaction parameters: a/T is not reported, (dP/dv)/T only
    // with temperature derivatives, and v/b takes the Cp^R entry at NT = 0.
    ASSERT_EQ(setup(kGas, kEosSrk, 1), 0);
    const auto nok = eval(1, 0, T, P, kGasZ);
    EXPECT_TRUE(std::isnan(nok.res[kResAoverT]));
    EXPECT_TRUE(std::isnan(nok.res[kResDPdvOverT]));
    EXPECT_NEAR(nok.res[kResCpres], nok.Z * T / P / nok.res[kResB], 1e-14 * nok.res[kResCpres]);
    const auto nok2 = eval(2, 0, T, P, kGasZ);
    EXPECT_FALSE(std::isnan(nok2.res[kResDPdvOverT]));
}

TEST_F(EosFug, AmountsAreNormalised) {
    ASSERT_EQ(setup({kC1, kC3, kC7}, kEosSrk), 0);
    const auto a = eval(11, 0, 320.0, 40.0, {2.0, 4.0, 4.0});
    const auto b = eval(11, 0, 320.0, 40.0, {0.2, 0.4, 0.4});
    EXPECT_DOUBLE_EQ(a.Z, b.Z);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(a.lnphi[i], b.lnphi[i]);
        EXPECT_DOUBLE_EQ(a.dT[i], b.dT[i]);
        EXPECT_DOUBLE_EQ(a.dP[i], b.dP[i]);
    }
    EXPECT_DOUBLE_EQ(a.dn_at(1, 2), b.dn_at(1, 2));
    EXPECT_DOUBLE_EQ(a.res[kResHres], b.res[kResHres]);
}

// Pure propane, SRK, at 300 K: the saturation pressure where the two roots
// have equal fugacity.
double propane_saturation(double T) {
    double lo = 1.0, hi = 30.0;
    for (int it = 0; it < 200; ++it) {
        const double mid = 0.5 * (lo + hi);
        const auto L = eval(1, 1, T, mid, {1.0});
        const auto V = eval(1, -1, T, mid, {1.0});
        (L.lnphi[0] > V.lnphi[0] ? lo : hi) = mid;  // liquid less stable below saturation
    }
    return 0.5 * (lo + hi);
}

TEST_F(EosFug, RootSelectionAroundTheTwoPhaseBoundary) {
    ASSERT_EQ(setup({kC3}, kEosSrk), 0);
    const double T = 300.0;
    const double Psat = propane_saturation(T);
    // Measured 9.97 bar (Poling et al. 2001); SRK reproduces it to a few percent.
    EXPECT_NEAR(Psat, 9.97 * kBar, 0.05 * 9.97 * kBar);

    const auto kij = std::vector<double>{0.0};
    for (double f : {0.999, 0.99999, 1.00001, 1.001}) {
        const double P = f * Psat;
        SCOPED_TRACE("P/Psat = " + std::to_string(f));
        const auto ref = reference_eval({kC3}, {1.0}, kij, false, T, P, 0);
        ASSERT_EQ(ref.roots.size(), 3u);
        const double zl = ref.roots.front();
        const double zv = ref.roots.back();
        const auto g = eval(1, 0, T, P, {1.0});
        const bool liquid = f > 1.0;
        EXPECT_NEAR(g.Z, liquid ? zl : zv, 1e-12);
        EXPECT_NEAR(g.res[kResOtherRoot], liquid ? zv : zl, 1e-12);
        EXPECT_EQ(g.indicator, liquid ? 2 : -2);
        const auto L = eval(1, 1, T, P, {1.0});
        const auto V = eval(1, -1, T, P, {1.0});
        EXPECT_NEAR(L.Z, zl, 1e-12);
        EXPECT_NEAR(V.Z, zv, 1e-12);
        EXPECT_EQ(L.indicator, 1);
        EXPECT_EQ(V.indicator, 1);
        EXPECT_NEAR(g.res[kResGibbsDiff], std::abs(L.lnphi[0] - V.lnphi[0]), 1e-12);
        EXPECT_GT(g.res[kResGibbsDiff], 0.0);
    }
    // At the saturation pressure the two roots have the same Gibbs energy.
    EXPECT_LT(eval(1, 0, T, Psat, {1.0}).res[kResGibbsDiff], 1e-9);

    // One real root: vapour-like at 360 K and 5 atm, liquid-like at 300 K
    // and 40 atm. The other side's request gets it with indicator -1.
    struct Single {
        double T, P;
        int selector;
        int indicator_sel0;
    };
    for (const auto& s : {Single{360.0, 5.0, 1, -2}, Single{300.0, 40.0, -1, 2}}) {
        const auto ref = reference_eval({kC3}, {1.0}, kij, false, s.T, s.P, 0);
        ASSERT_EQ(ref.roots.size(), 1u);
        const auto e = eval(1, s.selector, s.T, s.P, {1.0});
        EXPECT_NEAR(e.Z, ref.roots[0], 1e-12);
        EXPECT_EQ(e.indicator, -1);
        EXPECT_EQ(e.res[kResOtherRoot], 0.0);
        const auto own = eval(1, -s.selector, s.T, s.P, {1.0});
        EXPECT_EQ(own.indicator, 1);
        const auto g = eval(1, 0, s.T, s.P, {1.0});
        EXPECT_EQ(g.indicator, s.indicator_sel0);
        EXPECT_EQ(g.res[kResGibbsDiff], 0.0);
    }
}

TEST_F(EosFug, VapourPressureFollowsTheAcentricFactor) {
    // The SRK and Peng-Robinson m(omega) were fitted so that the reduced
    // vapour pressure at Tr = 0.7 is 10^(-1 - omega); a couple of percent
    // in the pressure is the fit's quality.
    for (int model : {kEosSrk, kEosPengRobinson}) {
        for (const auto& c : {kC3, kC10}) {
            ASSERT_EQ(setup({c}, model), 0);
            const double T = 0.7 * c.Tc_K;
            double lo = 1e-3 * c.Pc_atm, hi = 0.5 * c.Pc_atm;
            for (int it = 0; it < 200; ++it) {
                const double mid = std::sqrt(lo * hi);
                const auto L = eval(1, 1, T, mid, {1.0});
                const auto V = eval(1, -1, T, mid, {1.0});
                (L.lnphi[0] > V.lnphi[0] ? lo : hi) = mid;
            }
            const double omega_eos = -1.0 - std::log10(std::sqrt(lo * hi) / c.Pc_atm);
            EXPECT_NEAR(omega_eos, c.omega, 0.02) << c.name << " model " << model;
        }
    }
}

TEST_F(EosFug, NewSetUpReplacesTheTemperatureFunctions) {
    ASSERT_EQ(setup({kC1, kC3}), 0);
    const auto first = eval(1, 0, 280.0, 30.0, {0.6, 0.4});
    EXPECT_EQ(state().eos.cached_T_K, 280.0);
    // Another fluid at the same temperature must not reuse the cache.
    const std::vector<Component> other = {kC2, kC6};
    ASSERT_EQ(setup(other), 0);
    const auto second = eval(1, 0, 280.0, 30.0, {0.6, 0.4});
    const auto ref = reference_eval(other, {0.6, 0.4}, {0, 0, 0, 0}, false, 280.0, 30.0, 0);
    EXPECT_NEAR(second.lnphi[0], ref.lnphi[0], 1e-10);
    EXPECT_NE(second.lnphi[0], first.lnphi[0]);
}

TEST_F(EosFug, PhaseEntryAgreesWithEosfug) {
    ASSERT_EQ(setup(kGas, kEosSrk), 0);
    const double T = 230.0, P = 45.0;
    const auto full = eval(11, 0, T, P, kGasZ);
    // PHASEOS codes: 0 (-1,0), 1 (1,0), 2 (0,1), 3 (2,0), 4 (2,1), 5 (-1,2), 6 (1,2).
    for (int code = 0; code <= 6; ++code) {
        SCOPED_TRACE("PHASEOS code " + std::to_string(code));
        Eval e;
        PHASEOS(code, 0, kGasZ, P, T, e.indicator, e.lnphi, e.dT, e.dP, e.dn, e.res);
        EXPECT_EQ(e.indicator, full.indicator);
        const bool lnphi = code != 0 && code != 5;
        const bool tp = code == 2 || code == 4 || code == 6;
        EXPECT_EQ(!std::isnan(e.lnphi[2]), lnphi);
        if (lnphi) {
            EXPECT_DOUBLE_EQ(e.lnphi[2], full.lnphi[2]);
        }
        EXPECT_EQ(!std::isnan(e.dP[2]), tp);
        if (tp) {
            EXPECT_DOUBLE_EQ(e.dP[2], full.dP[2]);
        }
        EXPECT_EQ(!std::isnan(e.dn_at(2, 4)), code == 3 || code == 4);
        EXPECT_EQ(!std::isnan(e.res[kResCpres]), code >= 5);
        if (code >= 5) {
            EXPECT_DOUBLE_EQ(e.res[kResCpres], full.res[kResCpres]);
        }
    }
    // With water PHASEOS takes the kij evaluator, no doubling of the indicator.
    ASSERT_EQ(setup({kH2O, kC1}, kEosSrk), 0);
    Eval w;
    PHASEOS(1, 0, std::vector<double>{0.9, 0.1}, 50.0, 320.0, w.indicator, w.lnphi, w.dT, w.dP,
            w.dn, w.res);
    EXPECT_EQ(w.indicator, 2);
}

// The two-phase evaluation gives each phase exactly what a request for
// ln(phi) alone gives it (the flashes' results rest on that), and the side
// of its root that EOSFUG's phase indicator gives it, whichever
// phase's root converges first, with two or three roots, for every
// evaluator: the quadratic rule with and without kij, Peng-Robinson, and the
// aqueous and Huron-Vidal evaluators it hands the phases to one by one.
TEST_F(EosFug, TwoPhasesSideBySideEqualTwoRequests) {
    auto cases = mixtures();
    cases.push_back({"gas with methanol, Huron-Vidal", {kCO2, kC1, kC3, kMeOH},
                     {0.02, 0.8, 0.1, 0.08}, kEosSrkHuronVidal, 0, false,
                     {{250.0, 50.0, 0}, {300.0, 10.0, 0}}});
    for (const auto& m : cases) {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(setup(m.comps, m.model, m.nokij), 0);
        const std::size_t nc = m.z.size();
        // A light and a heavy phase: the feed tilted to its first and to its
        // last components.
        std::vector<double> light(nc), heavy(nc);
        for (std::size_t i = 0; i < nc; ++i) {
            const double w = static_cast<double>(i) / static_cast<double>(nc - 1);
            light[i] = m.z[i] * std::exp(-3.0 * w);
            heavy[i] = m.z[i] * std::exp(3.0 * w);
        }
        for (const auto& st : m.states) {
            for (double T : {0.7 * st.T, st.T}) {
                for (const auto& [a, b] : {std::pair{light, heavy}, std::pair{heavy, light},
                                           std::pair{m.z, heavy}}) {
                    const Eval ea = eval(1, kRootGibbs, T, st.P, a);
                    const Eval eb = eval(1, kRootGibbs, T, st.P, b);
                    std::vector<double> la(NMX, kNaN), lb(NMX, kNaN);
                    double Za = 0.0, Zb = 0.0;
                    eos_lnphi_pair(state().eos, T, st.P, a, b, la, lb, Za, Zb);
                    EXPECT_EQ(Za, ea.Z) << "T " << T << " P " << st.P;
                    EXPECT_EQ(Zb, eb.Z) << "T " << T << " P " << st.P;
                    for (std::size_t i = 0; i < nc; ++i) {
                        EXPECT_EQ(la[i], ea.lnphi[i]) << "component " << i;
                        EXPECT_EQ(lb[i], eb.lnphi[i]) << "component " << i;
                    }
                    bool vapour_like[2] = {};
                    eos_lnphi_pair(state().eos, T, st.P, a, b, la, lb, Za, Zb, vapour_like);
                    EXPECT_EQ(vapour_like[0], ea.indicator < 0) << "T " << T << " P " << st.P;
                    EXPECT_EQ(vapour_like[1], eb.indicator < 0) << "T " << T << " P " << st.P;
                }
            }
        }
    }
    // The refusals of a single request, for either phase.
    ASSERT_EQ(setup({kC1, kC3}), 0);
    const std::vector<double> two = {0.5, 0.5}, none = {0.0, 0.0};
    std::vector<double> la(NMX), lb(NMX), one(1);
    double Za = 0.0, Zb = 0.0;
    auto& eos = state().eos;
    EXPECT_THROW(eos_lnphi_pair(eos, 300.0, 10.0, two, none, la, lb, Za, Zb), orv::FatalError);
    EXPECT_THROW(eos_lnphi_pair(eos, 300.0, 10.0, none, two, la, lb, Za, Zb), orv::FatalError);
    EXPECT_THROW(eos_lnphi_pair(eos, 300.0, 0.0, two, two, la, lb, Za, Zb), orv::FatalError);
    EXPECT_THROW(eos_lnphi_pair(eos, kNaN, 10.0, two, two, la, lb, Za, Zb), orv::FatalError);
    EXPECT_THROW(eos_lnphi_pair(eos, 300.0, 10.0, two, two, la, one, Za, Zb), std::out_of_range);
}

TEST_F(EosFug, RefusedRequests) {
    Eval e;
    double P = 10.0, Z = 0.0;
    const std::vector<double> two = {0.5, 0.5};
    // Nothing set up yet.
    EXPECT_THROW(EOSFUG(1, 0, e.indicator, 300.0, P, Z, two, e.lnphi, {}, {}, {}, e.res),
                 orv::FatalError);

    ASSERT_EQ(setup({kC1, kC3}), 0);
    for (int code : {-1, 13}) {
        EXPECT_THROW(EOSFUG(code, 0, e.indicator, 300.0, P, Z, two, e.lnphi, e.dT, e.dP, e.dn, e.res),
                     orv::FatalError);
    }
    EXPECT_THROW(PHASEOS(7, 0, two, P, 300.0, e.indicator, e.lnphi, e.dT, e.dP, e.dn, e.res),
                 orv::FatalError);
    struct Bad {
        const char* what;
        std::vector<double> n;
        double T, P;
    };
    for (const auto& b : {Bad{"zero amounts", {0.0, 0.0}, 300.0, 10.0},
                          Bad{"negative sum", {0.5, -1.0}, 300.0, 10.0},
                          Bad{"T = 0", {0.5, 0.5}, 0.0, 10.0},
                          Bad{"P = 0", {0.5, 0.5}, 300.0, 0.0},
                          Bad{"P < 0", {0.5, 0.5}, 300.0, -3.0},
                          Bad{"T NaN", {0.5, 0.5}, kNaN, 10.0}}) {
        double p = b.P;
        EXPECT_THROW(EOSFUG(1, 0, e.indicator, b.T, p, Z, b.n, e.lnphi, {}, {}, {}, e.res),
                     orv::FatalError)
            << b.what;
    }
    // Arrays too short for the request.
    std::vector<double> short_lnphi(1);
    EXPECT_THROW(EOSFUG(1, 0, e.indicator, 300.0, P, Z, two, short_lnphi, {}, {}, {}, e.res),
                 std::out_of_range);
    EXPECT_THROW(EOSFUG(3, 0, e.indicator, 300.0, P, Z, two, e.lnphi, e.dT, e.dP,
                        std::span<double>(e.dn).first(100), e.res),
                 std::out_of_range);

    // Huron-Vidal mixing and fluids with water have evaluators of their own
    // (tested with them); EOSFUG and PHASEOS reach them.
    ASSERT_EQ(setup({kMeOH, kC1}, kEosSrkHuronVidal), 0);
    EXPECT_NO_THROW(EOSFUG(1, 0, e.indicator, 300.0, P, Z, two, e.lnphi, {}, {}, {}, e.res));
    EXPECT_NO_THROW(PHASEOS(1, 0, two, P, 300.0, e.indicator, e.lnphi, e.dT, e.dP, e.dn, e.res));
    ASSERT_EQ(setup({kH2O, kC1}, kEosSrk), 0);
    EXPECT_NO_THROW(EOSFUG(1, 0, e.indicator, 300.0, P, Z, two, e.lnphi, {}, {}, {}, e.res));
}

} // namespace
} // namespace orv::pvt
