// Mixture critical point and phase labelling: the critical-point matrices
// against differences of an independent Helmholtz energy, pure components at
// their own Tc and Pc, mixtures against the independent criticality script
// in tests/data/critical, the critical-point cache, and the labelling rules
// (aqueous share, density order, v/b band and critical temperature).
#include "pvt/phase_label.hpp"

#include "eos_test_fluids.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/phase_props.hpp"
#include "pvt/state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

std::vector<double> padded(const std::vector<double>& z) {
    std::vector<double> v(NMX, 0.0);
    std::copy(z.begin(), z.end(), v.begin());
    return v;
}

// Independent Helmholtz energy A/R (K) of n moles in V (K/atm) at T for the
// set-up's cubic: T [sum n ln(n/V) - N ln(1 - B/V)] - D/B g(V, B), with
// D = sum n_i n_j (1 - kij) sqrt(a_i a_j), sqrt(a_i) from the Soave
// function of the component's own Tc, Pc and acentric factor.
double helmholtz(const std::vector<Component>& comps, const std::vector<double>& n, double T,
                 double V, bool with_kij) {
    const auto& eos = state().eos;
    const std::size_t nc = comps.size();
    std::vector<double> sa(nc);
    double N = 0.0, B = 0.0, ideal = 0.0;
    for (std::size_t i = 0; i < nc; ++i) {
        const auto& c = comps[i];
        const double m = eos.model == kEosPengRobinson
                             ? 0.37464 + 1.54226 * c.omega - 0.26992 * c.omega * c.omega
                             : 0.48 + 1.574 * c.omega - 0.176 * c.omega * c.omega;
        const double ac = eos.sqrt_omega_a * eos.sqrt_omega_a * c.Tc_K * c.Tc_K / c.Pc_atm;
        sa[i] = std::sqrt(ac) * (1.0 + m * (1.0 - std::sqrt(T / c.Tc_K)));
        const double b = eos.omega_b * c.Tc_K / c.Pc_atm;
        N += n[i];
        B += n[i] * b;
        ideal += n[i] * std::log(n[i] / V);
    }
    double D = 0.0;
    for (std::size_t i = 0; i < nc; ++i) {
        for (std::size_t j = 0; j < nc; ++j) {
            const double k = with_kij ? eos.kij[eos_mat(static_cast<int>(i) + 1,
                                                        static_cast<int>(j) + 1)]
                                      : 0.0;
            D += n[i] * n[j] * (1.0 - k) * sa[i] * sa[j];
        }
    }
    const double d1 = eos.delta1, d2 = eos.delta2;
    const double g = std::log((V + d1 * B) / (V + d2 * B)) / (d1 - d2);
    return T * (ideal - N * std::log(1.0 - B / V)) - D / B * g;
}

struct MatrixCase {
    const char* name;
    std::vector<Component> comps;
    std::vector<double> z;
    int model;
    double kappa;
    double T;
};

// T Q from CRITQMAT against central second differences of the Helmholtz
// energy, and the cubic form against a third difference along a vector;
// with and without interaction parameters, SRK and Peng-Robinson.
TEST(MixCrit, MatricesAndCubicFormMatchDifferencesOfHelmholtzEnergy) {
    const std::vector<MatrixCase> cases = {
        {"C1-C3 SRK", {kC1, kC3}, {0.7, 0.3}, kEosSrk, 3.0, 280.0},
        {"CO2-C1-C4 SRK", {kCO2, kC1, kNC4}, {0.2, 0.5, 0.3}, kEosSrk, 2.2, 330.0},
        {"N2-CO2-C1-C7 PR", {kN2, kCO2, kC1, kC7}, {0.05, 0.15, 0.6, 0.2}, kEosPengRobinson,
         4.5, 250.0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        state().reset();
        ASSERT_EQ(setup(tc.comps, tc.model), 0);
        const int nc = static_cast<int>(tc.comps.size());
        const CritMixture mix = CRITPREP(nc, tc.z);
        const double V = tc.kappa * mix.bmix;
        const double s = std::sqrt(tc.T);
        for (bool with_kij : {false, true}) {
            SCOPED_TRACE(with_kij ? "with kij" : "without kij");
            EosMatrix C0{}, C1{}, C2{};
            CRITQMAT(mix, tc.kappa, with_kij, C0, C1, C2);
            std::vector<double> n(tc.z.begin(), tc.z.end());
            const double h = 1e-4;
            for (int i = 1; i <= nc; ++i) {
                for (int j = 1; j <= nc; ++j) {
                    auto f = [&](double di, double dj) {
                        std::vector<double> m = n;
                        m[static_cast<std::size_t>(i - 1)] += di;
                        m[static_cast<std::size_t>(j - 1)] += dj;
                        return helmholtz(tc.comps, m, tc.T, V, with_kij);
                    };
                    const double numeric =
                        (f(h, h) - f(h, -h) - f(-h, h) + f(-h, -h)) / (4.0 * h * h);
                    const auto e = eos_mat(i, j);
                    const double analytic = C0[e] + s * (C1[e] + s * C2[e]);
                    EXPECT_NEAR(analytic, numeric, 1e-5 * std::max(1.0, std::abs(analytic)))
                        << "Q(" << i << "," << j << ")";
                }
            }
            // Third derivative along an arbitrary direction.
            std::vector<double> dn(static_cast<std::size_t>(nc));
            for (int i = 0; i < nc; ++i) dn[static_cast<std::size_t>(i)] = 0.3 + 0.2 * i - 0.45 * (i % 2);
            auto f = [&](double e) {
                std::vector<double> m = n;
                for (std::size_t i = 0; i < m.size(); ++i) m[i] += e * dn[i];
                return helmholtz(tc.comps, m, tc.T, V, with_kij);
            };
            // Central third difference, Richardson-extrapolated from h and h/2.
            auto third = [&](double h3) {
                return (f(2 * h3) - 2 * f(h3) + 2 * f(-h3) - f(-2 * h3)) / (2 * h3 * h3 * h3);
            };
            const double numeric = (4.0 * third(1e-3) - third(2e-3)) / 3.0;
            const double analytic = crit_cubic_form(mix, tc.kappa, s, dn, with_kij);
            EXPECT_NEAR(analytic, numeric, 1e-4 * std::max(1.0, std::abs(analytic)));
        }
    }
}

// At the first stage's root Q (without kij) is singular along the returned
// vector, the vector has norm 1, and the pressure is that of the cubic.
TEST(MixCrit, DeterminantRootGivesNullVectorOfQ) {
    state().reset();
    ASSERT_EQ(setup({kC1, kC3, kC6}), 0);
    const std::vector<double> z{0.5, 0.3, 0.2};
    const CritMixture mix = CRITPREP(3, z);
    for (double kappa : {2.2, 3.0, 3.8}) {
        SCOPED_TRACE(kappa);
        const CritDetResult d = CRITDET(mix, kappa, std::sqrt(400.0));
        ASSERT_TRUE(d.found);
        EosMatrix C0{}, C1{}, C2{};
        CRITQMAT(mix, kappa, false, C0, C1, C2);
        double norm = 0.0, qmax = 0.0;
        for (int i = 1; i <= 3; ++i) {
            double r = 0.0;
            for (int j = 1; j <= 3; ++j) {
                const auto e = eos_mat(i, j);
                const double q = C0[e] + d.s * (C1[e] + d.s * C2[e]);
                qmax = std::max(qmax, std::abs(q));
                r += q * d.dn[static_cast<std::size_t>(j - 1)];
            }
            EXPECT_NEAR(r, 0.0, 1e-6 * qmax) << "row " << i;
            norm += d.dn[static_cast<std::size_t>(i - 1)] * d.dn[static_cast<std::size_t>(i - 1)];
        }
        EXPECT_NEAR(norm, 1.0, 1e-12);
        // Pressure from the equation of state at T = s^2 and v = kappa b.
        double P = 0.0;
        double Z = kappa * mix.bmix / (d.s * d.s);  // V/(RT) in 1/atm for code 12
        int ind = 0;
        EosResultVector res{};
        EOSFUG(12, 0, ind, d.s * d.s, P, Z, z, {}, {}, {}, {}, res);
        EXPECT_NEAR(d.P, P, 1e-9 * std::abs(P) + 1e-9);
    }
}

// A single component's critical point is its own Tc and Pc, alone in the
// fluid or with the other components at zero fraction (taken as 1e-8),
// with and without interaction parameters in the fluid.
TEST(MixCrit, PureComponentIsItsOwnCriticalPoint) {
    struct Case {
        std::vector<Component> comps;
        std::vector<double> z;
        const Component& pure;
        int model;
        double tol_K;  // 1e-8 of another component shifts the point a little
    };
    const std::vector<Case> cases = {
        {{kC1}, {1.0}, kC1, kEosSrk, 1e-3},
        {{kC3}, {1.0}, kC3, kEosSrk, 1e-3},
        {{kC10}, {1.0}, kC10, kEosSrk, 1e-3},
        {{kCO2}, {1.0}, kCO2, kEosSrk, 1e-3},
        {{kC6}, {1.0}, kC6, kEosPengRobinson, 1e-3},
        {{kC1, kC2, kC3}, {0.0, 1.0, 0.0}, kC2, kEosSrk, 1e-3},
        {{kN2, kCO2, kC1, kNC4}, {0.0, 1.0, 0.0, 0.0}, kCO2, kEosSrk, 1e-3},
        {{kN2, kCO2, kC1, kNC4}, {0.0, 0.0, 0.0, 1.0}, kNC4, kEosSrk, 1e-3},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.pure.name);
        state().reset();
        ASSERT_EQ(setup(tc.comps, tc.model), 0);
        double Tc = 0.0, Pc = 0.0;
        int status = -1;
        MIXCRIT(static_cast<int>(tc.comps.size()), padded(tc.z), Tc, Pc, status);
        ASSERT_EQ(status, 0);
        EXPECT_NEAR(Tc, tc.pure.Tc_K, tc.tol_K);
        EXPECT_NEAR(Pc, tc.pure.Pc_atm, 1e-4 * tc.pure.Pc_atm);
    }
}

struct ReferencePoint {
    std::string name;
    std::vector<std::string> comps;
    std::vector<double> z;
    double Tc_K;
    double Pc_bar;
};

std::vector<ReferencePoint> read_reference() {
    std::ifstream in(std::string(ORV_TEST_DATA_DIR) + "/critical/srk_critical_points.csv");
    std::vector<ReferencePoint> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string item;
        while (std::getline(ss, item, ';')) f.push_back(item);
        if (f.size() != 7) continue;
        ReferencePoint r;
        r.name = f[0];
        std::stringstream cs(f[1]);
        for (std::string c; cs >> c;) r.comps.push_back(c);
        std::stringstream zs(f[2]);
        for (double v; zs >> v;) r.z.push_back(v);
        r.Tc_K = std::stod(f[4]);
        r.Pc_bar = std::stod(f[6]);
        out.push_back(r);
    }
    return out;
}

std::vector<Component> components_of(const ReferencePoint& r) {
    static const std::map<std::string, Component> byname = {
        {"N2", kN2}, {"CO2", kCO2}, {"H2S", kH2S}, {"C1", kC1},   {"C2", kC2},
        {"C3", kC3}, {"IC4", kIC4}, {"C4", kNC4},  {"IC5", kIC5}, {"C5", kNC5},
        {"C6", kC6}, {"C7", kC7},   {"C8", kC8},   {"C10", kC10}, {"C20", kC20}};
    std::vector<Component> comps;
    for (const auto& c : r.comps) comps.push_back(byname.at(c));
    return comps;
}

// The lean gas condensate whose cubic form, followed from kappa = 3.5, first
// falls away from its root at kappa = 2.12: the secant of the first stage
// walks to larger kappa and the calculation fails after ten passes.
constexpr const char* kUnreachedPoint = "lean-condensate";

// SRK mixture critical points, with and without interaction parameters,
// against the independent solution of the criticality conditions
// (tests/data/critical/make_srk_critical_points.py): 0.1 K and 0.1 bar.
TEST(MixCrit, MixturesReproduceIndependentCriticalPoints) {
    const auto refs = read_reference();
    ASSERT_GE(refs.size(), 11u);
    for (const auto& r : refs) {
        if (r.name == kUnreachedPoint) continue;
        SCOPED_TRACE(r.name);
        const auto comps = components_of(r);
        state().reset();
        ASSERT_EQ(setup(comps), 0);
        double Tc = 0.0, Pc = 0.0;
        int status = -1;
        MIXCRIT(static_cast<int>(comps.size()), padded(r.z), Tc, Pc, status);
        ASSERT_EQ(status, 0);
        EXPECT_NEAR(Tc, r.Tc_K, 0.1);
        EXPECT_NEAR(Pc * 1.01325, r.Pc_bar, 0.1);
    }
}

// The cache answers a repeated composition without computing; a new set-up
// or another composition computes afresh; zero fractions count as 1e-8.
TEST(MixCrit, CacheAndZeroFractions) {
    state().reset();
    const std::vector<Component> comps{kC1, kC2, kC3};
    ASSERT_EQ(setup(comps), 0);
    const auto z = padded({0.6, 0.4, 0.0});
    double Tc = 0.0, Pc = 0.0;
    int status = -1;
    MIXCRIT(3, z, Tc, Pc, status);
    ASSERT_EQ(status, 0);
    auto& cache = state().eos.critical_point;
    EXPECT_TRUE(cache.valid);

    // A marked cache entry comes back for the same composition.
    cache.Tc_K = 123.0;
    double Tc2 = 0.0, Pc2 = 0.0;
    MIXCRIT(3, z, Tc2, Pc2, status);
    EXPECT_EQ(Tc2, 123.0);
    EXPECT_EQ(Pc2, Pc);

    // A new set-up invalidates it.
    ASSERT_EQ(setup(comps), 0);
    EXPECT_FALSE(cache.valid);
    MIXCRIT(3, z, Tc2, Pc2, status);
    EXPECT_EQ(Tc2, Tc);

    // The zero fraction counts as 1e-8 (then the fractions are normalised).
    const double eps = 1e-8;
    const auto z8 = padded({0.6 / (1 + eps), 0.4 / (1 + eps), eps / (1 + eps)});
    double Tc8 = 0.0, Pc8 = 0.0;
    MIXCRIT(3, z8, Tc8, Pc8, status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(Tc8, Tc, 1e-9 * Tc);
    EXPECT_NEAR(Pc8, Pc, 1e-9 * Pc);

    // So does a trace below it (the multiphase flash leaves 1e-30 of an
    // absent component), on which the iteration failed.
    const auto z30 = padded({0.6, 0.4, 1e-30});
    double Tc30 = 0.0, Pc30 = 0.0;
    MIXCRIT(3, z30, Tc30, Pc30, status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(Tc30, Tc, 1e-9 * Tc);
    EXPECT_NEAR(Pc30, Pc, 1e-9 * Pc);
}

// ------------------------------------------------------------- labelling

struct Phases {
    std::vector<double> x1 = std::vector<double>(NMX, 0.0);
    std::vector<double> x2 = std::vector<double>(NMX, 0.0);
    std::vector<double> x3 = std::vector<double>(NMX, 0.0);
    double Z1 = 0.0, Z2 = 0.0, Z3 = 0.0;
    double b1 = 0.0, b2 = 0.0, b3 = 0.0;
    char l1 = 'H', l2 = 'H', l3 = 'H';
    int ier = -5;

    void set(int k, const std::vector<double>& z, double beta) {
        auto& x = k == 1 ? x1 : k == 2 ? x2 : x3;
        std::fill(x.begin(), x.end(), 0.0);
        std::copy(z.begin(), z.end(), x.begin());
        (k == 1 ? b1 : k == 2 ? b2 : b3) = beta;
        (k == 1 ? Z1 : k == 2 ? Z2 : Z3) = -1.0;  // not a root: the labelling must replace it
    }
    void label(int NC, double P, double T, int NPH) {
        PHASLAB(NC, P, T, NPH, x1, x2, x3, Z1, Z2, Z3, b1, b2, b3, l1, l2, l3, ier);
    }
};

double density_of(int NC, double P, double T, const std::vector<double>& x, double* Z = nullptr) {
    double z = 0.0, rho = 0.0;
    int ier = 0;
    DENSEOS(NC, P, T, x, z, rho, kRootGibbs, ier);
    if (Z) *Z = z;
    return rho;
}

// Three hydrocarbon phases given as light, heavy and middle (densities about
// 0.3, 0.6 and 0.45 g/cm3; the unshifted cubic gives no hydrocarbon liquid of
// 0.7) come out densest first as L, L, V, with compositions, fractions and
// the Gibbs-energy roots moved along; two come out L, V, denser first.
TEST(PhaseLabel, HydrocarbonPhasesOrderedByDensity) {
    state().reset();
    ASSERT_EQ(setup({kC1, kC3, kC10, kC20}), 0);
    const double T = 300.0, P = 300.0;
    const std::vector<double> light{0.85, 0.15, 0.0, 0.0};
    const std::vector<double> heavy{0.05, 0.05, 0.2, 0.7};
    const std::vector<double> middle{0.6, 0.25, 0.15, 0.0};
    const double rl = density_of(4, P, T, padded(light));
    const double rh = density_of(4, P, T, padded(heavy));
    const double rm = density_of(4, P, T, padded(middle));
    ASSERT_LT(rl + 0.1, rm) << rl << " " << rm;
    ASSERT_LT(rm + 0.1, rh) << rm << " " << rh;

    Phases p;
    p.set(1, light, 0.2);
    p.set(2, heavy, 0.5);
    p.set(3, middle, 0.3);
    p.label(4, P, T, 3);
    EXPECT_EQ(std::string() + p.l1 + p.l2 + p.l3, "LLV");
    EXPECT_EQ(p.x1[3], 0.7);
    EXPECT_EQ(p.x2[2], 0.15);
    EXPECT_EQ(p.x3[0], 0.85);
    EXPECT_EQ(p.b1, 0.5);
    EXPECT_EQ(p.b2, 0.3);
    EXPECT_EQ(p.b3, 0.2);
    double Zh = 0.0, Zm = 0.0, Zl = 0.0;
    density_of(4, P, T, padded(heavy), &Zh);
    density_of(4, P, T, padded(middle), &Zm);
    density_of(4, P, T, padded(light), &Zl);
    EXPECT_EQ(p.Z1, Zh);
    EXPECT_EQ(p.Z2, Zm);
    EXPECT_EQ(p.Z3, Zl);
    EXPECT_EQ(p.ier, 0);

    Phases q;
    q.set(1, light, 0.4);
    q.set(2, heavy, 0.6);
    q.label(4, P, T, 2);
    EXPECT_EQ(q.l1, 'L');
    EXPECT_EQ(q.l2, 'V');
    EXPECT_EQ(q.x1[3], 0.7);
    EXPECT_EQ(q.b1, 0.6);
    EXPECT_EQ(q.Z1, Zh);
    EXPECT_EQ(q.Z2, Zl);
}

// A single component (or one but for traces) at its saturation
// temperature, split into its liquid and its vapour of one composition:
// the root of lower Gibbs energy is the same for both, so the flash's own
// compressibility factors tell the liquid from the vapour, whichever
// position holds it, and stand.
TEST(PhaseLabel, OneCompositionOnTwoRootsByItsFactors) {
    state().reset();
    ASSERT_EQ(setup({kC1, kC3}), 0);
    const std::vector<double> propane{1e-12, 1.0 - 1e-12};
    const double P = 10.0;
    for (const bool vapour_first : {false, true}) {
        SCOPED_TRACE(vapour_first ? "vapour first" : "liquid first");
        Phases p;
        p.set(1, propane, vapour_first ? 0.2 : 0.8);
        p.set(2, propane, vapour_first ? 0.8 : 0.2);
        p.Z1 = vapour_first ? 0.82 : 0.04;
        p.Z2 = vapour_first ? 0.04 : 0.82;
        p.label(2, P, 300.0, 2);
        EXPECT_EQ(p.l1, 'L');
        EXPECT_EQ(p.l2, 'V');
        EXPECT_EQ(p.Z1, 0.04);
        EXPECT_EQ(p.Z2, 0.82);
        EXPECT_EQ(p.b1, 0.8);
        EXPECT_EQ(p.b2, 0.2);
    }
}

// Pressure (atm) of the set-up's cubic for composition z at T and v = r b.
double pressure_at_reduced_volume(int NC, const std::vector<double>& z, double T, double r) {
    double bmix = 0.0;
    for (int i = 0; i < NC; ++i) bmix += z[static_cast<std::size_t>(i)] * state().eos.b[static_cast<std::size_t>(i)];
    double P = 0.0;
    double Z = r * bmix / T;  // V/(RT) in 1/atm
    int ind = 0;
    EosResultVector res{};
    EOSFUG(12, 0, ind, T, P, Z, padded(z), {}, {}, {}, {}, res);
    return P;
}

// A single hydrocarbon phase: v/b 1.2 is liquid and 3 vapour whatever the
// temperature; inside 1.5..2.5 the mixture's critical temperature decides.
TEST(PhaseLabel, SinglePhaseByReducedVolumeAndCriticalTemperature) {
    state().reset();
    ASSERT_EQ(setup({kC1, kC2, kC3}), 0);
    const std::vector<double> z{0.6, 0.3, 0.1};
    double Tc = 0.0, Pc = 0.0;
    int status = -1;
    MIXCRIT(3, padded(z), Tc, Pc, status);
    ASSERT_EQ(status, 0);

    struct Case {
        double T;
        double r;  // v/b of the state
        char expected;
    };
    const std::vector<Case> cases = {
        {Tc + 60.0, 1.2, 'L'},  // supercritical, but dense
        {Tc - 5.0, 3.0, 'V'},   // below Tc, but expanded
        {Tc - 5.0, 2.0, 'L'},   // in the band below Tc
        {Tc + 5.0, 2.0, 'V'},   // in the band above Tc
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.T) + " K, v/b " + std::to_string(c.r));
        const double P = pressure_at_reduced_volume(3, z, c.T, c.r);
        ASSERT_GT(P, 0.0);
        Phases p;
        p.set(1, z, 1.0);
        p.label(3, P, c.T, 1);
        // The state's root is the intended one.
        double bmix = 0.0;
        for (int i = 0; i < 3; ++i) bmix += z[static_cast<std::size_t>(i)] * state().eos.b[static_cast<std::size_t>(i)];
        ASSERT_NEAR(p.Z1 * c.T / (bmix * P), c.r, 1e-6);
        EXPECT_EQ(p.l1, c.expected);
        EXPECT_EQ(p.ier, 0);
    }
}

// Aqueous phases (share of water and inhibitors above 0.9) are W; of two
// aqueous phases the lighter becomes V. Methanol stands in for the aqueous
// components where densities are compared (the equation of state has no
// evaluator for fluids with water yet); a single water-rich phase needs no
// density and is labelled with water in the fluid.
TEST(PhaseLabel, AqueousPhases) {
    {
        state().reset();
        ASSERT_EQ(setup({kH2O, kMeOH, kC1}), 0);
        Phases p;
        p.set(1, {0.80, 0.15, 0.05}, 1.0);
        p.label(3, 50.0, 300.0, 1);
        EXPECT_EQ(p.l1, 'W');
        EXPECT_EQ(p.ier, 0);
    }
    state().reset();
    ASSERT_EQ(setup({kMeOH, kC1, kC3}), 0);
    const double T = 300.0, P = 20.0;
    const std::vector<double> dense{0.96, 0.03, 0.01};
    const std::vector<double> gas{0.92, 0.07, 0.01};  // aqueous by share, lighter with more gas
    const double rd = density_of(3, P, T, padded(dense));
    const double rg = density_of(3, P, T, padded(gas));
    ASSERT_GT(rd, rg);

    // A share of exactly 0.9 is not aqueous: the single-phase rule decides.
    {
        Phases p;
        p.set(1, {0.9, 0.1, 0.0}, 1.0);
        p.label(3, P, T, 1);
        EXPECT_EQ(p.l1, 'L');
    }

    // Two aqueous phases: the lighter one becomes V, in either position.
    for (bool gas_first : {true, false}) {
        Phases p;
        p.set(1, gas_first ? gas : dense, 0.5);
        p.set(2, gas_first ? dense : gas, 0.5);
        p.label(3, P, T, 2);
        EXPECT_EQ(p.l1, gas_first ? 'V' : 'W');
        EXPECT_EQ(p.l2, gas_first ? 'W' : 'V');
    }

    // An aqueous phase and a hydrocarbon phase: the hydrocarbon phase moves
    // to the front and is judged by itself (here a gas).
    const std::vector<double> hc{0.01, 0.9, 0.09};
    Phases p;
    p.set(1, dense, 0.3);
    p.set(2, hc, 0.7);
    p.label(3, P, T, 2);
    EXPECT_EQ(p.l1, 'V');
    EXPECT_EQ(p.l2, 'W');
    EXPECT_EQ(p.x1[1], 0.9);
    EXPECT_EQ(p.b1, 0.7);

    // Three phases with one aqueous: the aqueous phase goes last, the
    // hydrocarbon phases denser first.
    const std::vector<double> oil{0.01, 0.3, 0.69};
    Phases t;
    t.set(1, dense, 0.2);
    t.set(2, hc, 0.5);
    t.set(3, oil, 0.3);
    t.label(3, 60.0, T, 3);
    EXPECT_EQ(std::string() + t.l1 + t.l2 + t.l3, "LVW");
    EXPECT_EQ(t.x1[2], 0.69);
    EXPECT_EQ(t.x3[0], 0.96);

    // Phases 1 and 3 aqueous: the lighter of them becomes V; the remaining
    // hydrocarbon phase moves to the front and is judged by itself.
    Phases u;
    u.set(1, dense, 0.2);
    u.set(2, hc, 0.5);
    u.set(3, gas, 0.3);
    u.label(3, P, T, 3);
    EXPECT_EQ(std::string() + u.l1 + u.l2 + u.l3, "VWV");
    EXPECT_EQ(u.x1[1], 0.9);
    EXPECT_EQ(u.x2[0], 0.96);
    EXPECT_EQ(u.x3[0], 0.92);
}

// An aqueous share above 0.9 makes a phase water only where it is a
// liquid: steam, with or without gas in it, is vapour by its own state
// (v/b far above the liquid's), alone or beside an oil; compressed and
// near-critical liquid water stays water. Steam was labelled water by its
// composition alone, and separators sent it to their water outlets.
TEST(PhaseLabel, SteamIsVapourWhateverItHolds) {
    state().reset();
    ASSERT_EQ(setup({kH2O, kCO2, kC1, kC10}), 0);
    const double atm = 1.0 / 1.01325;
    const struct {
        const char* what;
        double P_bar, T;
        std::vector<double> z;
        char label;
    } cases[] = {
        {"steam 25 K above its boiling point", 5.0, 473.15, {1.0, 0.0, 0.0, 0.0}, 'V'},
        {"steam with 5 % carbon dioxide", 1.2, 393.15, {0.95, 0.05, 0.0, 0.0}, 'V'},
        {"steam with 8 % methane", 10.0, 523.15, {0.92, 0.0, 0.08, 0.0}, 'V'},
        {"supercritical steam", 300.0, 700.0, {1.0, 0.0, 0.0, 0.0}, 'V'},
        {"compressed water", 50.0, 373.15, {1.0, 0.0, 0.0, 0.0}, 'W'},
        {"water with dissolved methane", 50.0, 303.15, {0.999, 0.0, 0.001, 0.0}, 'W'},
        {"water near its critical point", 250.0, 630.0, {1.0, 0.0, 0.0, 0.0}, 'W'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Phases p;
        p.set(1, c.z, 1.0);
        p.label(4, c.P_bar * atm, c.T, 1);
        EXPECT_EQ(p.l1, c.label);
        EXPECT_EQ(p.ier, 0);
    }

    // Steam beside an oil: the oil is the liquid, the steam the vapour,
    // densest first.
    const std::vector<double> steam{0.98, 0.0, 0.02, 0.0};
    const std::vector<double> oil{0.001, 0.0, 0.05, 0.949};
    Phases two;
    two.set(1, steam, 0.6);
    two.set(2, oil, 0.4);
    two.label(4, 5.0 * atm, 480.0, 2);
    EXPECT_EQ(std::string() + two.l1 + two.l2, "LV");
    EXPECT_EQ(two.x1[3], 0.949);
    EXPECT_EQ(two.b2, 0.6);

    // Steam, oil and water: LVW, the steam moved to the vapour's place.
    const std::vector<double> water{0.9999, 0.0, 0.0001, 0.0};
    Phases three;
    three.set(1, water, 0.3);
    three.set(2, steam, 0.5);
    three.set(3, oil, 0.2);
    three.label(4, 5.0 * atm, 425.0, 3);
    EXPECT_EQ(std::string() + three.l1 + three.l2 + three.l3, "LVW");
    EXPECT_EQ(three.x1[3], 0.949);
    EXPECT_EQ(three.x2[0], 0.98);
    EXPECT_EQ(three.x3[0], 0.9999);
}

// A phase in the v/b band whose critical point the method does not reach is
// vapour, the error code stays 0 and the cache is left invalid.
TEST(PhaseLabel, FailedCriticalPointMakesVapour) {
    const auto refs = read_reference();
    const auto it = std::find_if(refs.begin(), refs.end(),
                                 [](const ReferencePoint& r) { return r.name == kUnreachedPoint; });
    ASSERT_NE(it, refs.end());
    const auto comps = components_of(*it);
    const int nc = static_cast<int>(comps.size());
    state().reset();
    ASSERT_EQ(setup(comps), 0);
    double Tc = 1.0, Pc = 1.0;
    int status = 0;
    MIXCRIT(nc, padded(it->z), Tc, Pc, status);
    ASSERT_EQ(status, 1);
    EXPECT_EQ(Tc, 0.0);
    EXPECT_EQ(Pc, 0.0);
    EXPECT_FALSE(state().eos.critical_point.valid);

    // Below the mixture's critical temperature, in the band.
    const double T = it->Tc_K - 20.0;
    const double P = pressure_at_reduced_volume(nc, it->z, T, 2.0);
    Phases p;
    p.set(1, it->z, 1.0);
    p.label(nc, P, T, 1);
    EXPECT_EQ(p.l1, 'V');
    EXPECT_EQ(p.ier, 0);
    EXPECT_FALSE(state().eos.critical_point.valid);
}

// Refused inputs: a composition shorter than NC or a component count outside
// 1..46; an NPH outside 1..3 labels nothing.
TEST(PhaseLabel, RefusedInputs) {
    state().reset();
    ASSERT_EQ(setup({kC1, kC2}), 0);
    std::vector<double> x(NMX, 0.5), shortx(1, 1.0);
    double Z = 0.0, b = 0.0;
    char l1 = 'H', l2 = 'H', l3 = 'H';
    int ier = 0;
    EXPECT_THROW(PHASLAB(2, 10.0, 300.0, 2, x, shortx, x, Z, Z, Z, b, b, b, l1, l2, l3, ier),
                 std::out_of_range);
    EXPECT_THROW(PHASLAB(47, 10.0, 300.0, 1, x, x, x, Z, Z, Z, b, b, b, l1, l2, l3, ier),
                 std::out_of_range);
    PHASLAB(2, 10.0, 300.0, 0, x, x, x, Z, Z, Z, b, b, b, l1, l2, l3, ier);
    EXPECT_EQ(l1, 'H');
    EXPECT_EQ(ier, 0);
    double Tc = 0.0, Pc = 0.0;
    int status = 0;
    EXPECT_THROW(MIXCRIT(3, x, Tc, Pc, status), std::out_of_range);
    EXPECT_THROW(MIXCRIT(2, shortx, Tc, Pc, status), std::out_of_range);
}

} // namespace
} // namespace orv::pvt
