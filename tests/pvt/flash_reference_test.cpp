// The PT flashes against reference phase equilibria of an independent SRK
// with a tangent-plane stability search (scripts/flash_reference.py, whose
// opening comment states its model, data and method; its output is
// tests/data/pvt/flash_reference.txt). The states are those where flashes
// gave an answer that was not the equilibrium: a dense methane-rich phase
// missed between a liquid and a vapour, two dense phases answered as a
// liquid and a vapour, one phase returned twice, vapour and water called a
// failure, cold bands where the flash failed, and a four-phase band.
//
// First the reference is shown to solve the package's model: the critical
// data, acentric factors and interaction parameters it used are those the
// package loads. Then at every state: the multiphase flash returns the
// reference's phases (count, fractions, compositions, Gibbs energy) or,
// where four phases coexist, fails naming a fourth phase; the two-phase
// flash returns them where two phases suffice and otherwise its best split
// marked as lacking a third phase (kFlashPhaseLost); the multiphase PH and
// PS flashes at the answer's enthalpy and entropy return its temperature.
// Grids around the reference states then hold every answer to the same
// properties without a reference: stable in an independent search, and no
// phase returned twice.
//
// Tolerances: compositions and fractions to 1e-5 (states within a few
// kelvin of critical end points, where a split's compositions move 1e3
// times the ln-fugacity residual of 1e-11 the reference reaches); the
// Gibbs energy per mole of feed to 1e-9 (both splits are converged far
// below, and it is stationary at the answer); temperatures of PH and PS to
// 1e-6 K.
#include "eos_test_fluids.hpp"
#include "pvt/answer_check.hpp"
#include "pvt/interface.hpp"
#include "pvt/mp_flash.hpp"
#include "pvt/mp_hs_flash.hpp"
#include "pvt/mp_split.hpp"
#include "pvt/mp_state.hpp"
#include "pvt/phase_props.hpp"
#include "pvt/state.hpp"
#include "stability_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

constexpr double kFractionTol = 1e-5;
constexpr double kGibbsTol = 1e-9;
constexpr double kTemperatureTol_K = 1e-6;

// The fluids of the reference by name, with their water fraction (the rest
// in proportion), as the script defines them.
Fluid fluid_of(const std::string& name, double water) {
    if (name == "plant") return plant_fluid(water);
    if (name == "plant hydrocarbons") return plant_hydrocarbons();
    if (name == "gas condensate") return gas_condensate();
    if (name == "lean gas") return wet_lean_gas(water);
    if (name == "rich gas") return wet_rich_gas(water);
    if (name == "volatile oil") return wet_volatile_oil(water);
    if (name == "CO2 fluid") return wet_co2_fluid(water);
    ADD_FAILURE() << "no fluid " << name;
    return {};
}

struct RefFluid {
    std::string name;
    double water = 0.0;
    std::vector<int> code;
    std::vector<double> Tc, Pc, omega;
    std::vector<std::vector<double>> kij;
};

struct RefPhase {
    double beta = 0.0;
    double Z = 0.0;
    std::vector<double> x;
};

struct RefState {
    std::string fluid;  // key "<name>|<water>"
    double T = 0.0, P = 0.0;
    int phases = 0;
    double dG = 0.0;
    std::vector<RefPhase> phase;
};

struct Reference {
    std::map<std::string, RefFluid> fluids;
    std::vector<RefState> states;
};

// The reference file: fluid records with their parameters, state records
// with their phases (see the script's header lines).
Reference read_reference() {
    Reference ref;
    std::ifstream in(std::string(ORV_TEST_DATA_DIR) + "/pvt/flash_reference.txt");
    EXPECT_TRUE(in) << "flash_reference.txt not found";
    std::string line;
    const auto key_of = [](std::istringstream& s, std::string& name, double& water) {
        // "<name>|<water>" may hold blanks: read up to the bar.
        std::string rest;
        std::getline(s >> std::ws, rest, '|');
        name = rest;
        s >> water;
    };
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "fluid") {
            RefFluid f;
            key_of(s, f.name, f.water);
            int n = 0;
            s >> n;
            for (int i = 0; i < n; ++i) {
                int code = 0;
                double Tc = 0.0, Pc = 0.0, w = 0.0;
                in >> code >> Tc >> Pc >> w;
                f.code.push_back(code);
                f.Tc.push_back(Tc);
                f.Pc.push_back(Pc);
                f.omega.push_back(w);
            }
            f.kij.assign(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n)));
            for (auto& row : f.kij) {
                for (double& v : row) in >> v;
            }
            std::getline(in, line);
            std::ostringstream key;
            key << f.name << '|' << f.water;
            ref.fluids[key.str()] = f;
        } else if (tag == "state") {
            RefState st;
            std::string name;
            double water = 0.0;
            key_of(s, name, water);
            std::ostringstream key;
            key << name << '|' << water;
            st.fluid = key.str();
            s >> st.T >> st.P >> st.phases >> st.dG;
            const std::size_t n = ref.fluids[st.fluid].code.size();
            for (int j = 0; j < st.phases; ++j) {
                RefPhase p;
                in >> p.beta >> p.Z;
                p.x.resize(n);
                for (double& v : p.x) in >> v;
                st.phase.push_back(p);
            }
            std::getline(in, line);
            ref.states.push_back(st);
        }
    }
    return ref;
}

const Reference& reference() {
    static const Reference ref = read_reference();
    return ref;
}

// The fluid of the key loaded into the package (SRK).
Fluid load_fluid(const RefFluid& rf) {
    const Fluid f = fluid_of(rf.name, rf.water);
    state().reset();
    EXPECT_EQ(setup(f.comps), 0);
    set_flash_control();
    return f;
}

// A flash answer by FLASHDRV.
struct Answer {
    int ier = -99;
    int nph = 0;
    std::array<double, 3> beta{};
    std::array<double, NMX * 3> X{};
    double G = 0.0;  // G/RT per mole of feed less the feed's, by the package
    std::span<const double> x(int k, int NC) const { return std::span<const double>(X).subspan(static_cast<std::size_t>(k) * NMX, static_cast<std::size_t>(NC)); }
};

Answer flash(const Fluid& f, int kind, double T, double P) {
    state().flash.flash_kind = kind;
    const int NC = static_cast<int>(f.z.size());
    std::vector<double> z = f.z;
    z.resize(NMX);
    Answer a;
    std::array<int, 3> iphase{};
    double p = P, t = T, pout = 0.0;
    int iopt = 0;
    FLASHDRV(1, p, T, NC, std::span<double>(z.data(), static_cast<std::size_t>(NC)), iopt, t, a.nph, iphase,
             a.beta, a.X, pout, a.ier);
    if (a.ier <= 0 && a.nph > 0) {
        std::vector<std::span<const double>> phases;
        for (int k = 0; k < a.nph; ++k) phases.push_back(a.x(k, NC));
        a.G = answer_gibbs(flash_context(), NC, T, P, std::span<const double>(z).first(static_cast<std::size_t>(NC)),
                           phases, a.beta);
    }
    return a;
}

// The package's G of the reference's phases, so that both Gibbs energies
// come from the same ln(phi).
double reference_gibbs(const Fluid& f, const RefState& st) {
    const int NC = static_cast<int>(f.z.size());
    std::vector<std::span<const double>> phases;
    std::vector<double> beta;
    for (const RefPhase& p : st.phase) {
        phases.emplace_back(p.x);
        beta.push_back(p.beta);
    }
    std::vector<double> z = f.z;
    double sum = 0.0;
    for (double v : z) sum += v;
    for (double& v : z) v /= sum;
    return answer_gibbs(flash_context(), NC, st.T, st.P, z, phases, beta);
}

std::string describe(const RefState& st) {
    std::ostringstream s;
    s << st.fluid << " at " << st.T << " K, " << st.P / kBar << " bar (" << st.phases << " phases)";
    return s.str();
}

// The answer's phases against the reference's: each reference phase has an
// answer phase of its composition and fraction.
void expect_same_phases(const Answer& a, const RefState& st, int NC) {
    ASSERT_EQ(a.nph, st.phases);
    std::vector<bool> used(static_cast<std::size_t>(a.nph), false);
    for (const RefPhase& p : st.phase) {
        int best = -1;
        double best_gap = 1e300;
        for (int k = 0; k < a.nph; ++k) {
            if (used[static_cast<std::size_t>(k)]) continue;
            double gap = 0.0;
            for (int i = 0; i < NC; ++i) gap = std::max(gap, std::abs(a.x(k, NC)[static_cast<std::size_t>(i)] - p.x[static_cast<std::size_t>(i)]));
            if (gap < best_gap) {
                best_gap = gap;
                best = k;
            }
        }
        ASSERT_GE(best, 0);
        used[static_cast<std::size_t>(best)] = true;
        EXPECT_LE(best_gap, kFractionTol) << "composition of the phase of fraction " << p.beta;
        EXPECT_NEAR(a.beta[static_cast<std::size_t>(best)], p.beta, kFractionTol);
    }
}

TEST(FlashReference, SolvesThePackagesModel) {
    const Reference& ref = reference();
    ASSERT_GE(ref.fluids.size(), 7u);
    ASSERT_GE(ref.states.size(), 25u);
    for (const auto& [key, rf] : ref.fluids) {
        SCOPED_TRACE(key);
        load_fluid(rf);
        const LoadedFluid& f = state().fluid;
        ASSERT_EQ(f.NC, static_cast<int>(rf.code.size()));
        for (int i = 0; i < f.NC; ++i) {
            const auto u = static_cast<std::size_t>(i);
            EXPECT_EQ(f.code[u], rf.code[u]);
            EXPECT_DOUBLE_EQ(f.Tc_K[u], rf.Tc[u]);
            EXPECT_DOUBLE_EQ(f.Pc_atm[u], rf.Pc[u]);
            EXPECT_DOUBLE_EQ(f.omega[u], rf.omega[u]);
            for (int j = 0; j < f.NC; ++j) {
                EXPECT_DOUBLE_EQ(state().eos.kij[eos_mat(i + 1, j + 1)], rf.kij[u][static_cast<std::size_t>(j)])
                    << i << ", " << j;
            }
        }
    }
}

TEST(FlashReference, MultiphaseFlashReturnsTheStableAnswer) {
    const Reference& ref = reference();
    int four = 0;
    for (const RefState& st : ref.states) {
        SCOPED_TRACE(describe(st));
        const Fluid f = load_fluid(ref.fluids.at(st.fluid));
        const int NC = static_cast<int>(f.z.size());
        const Answer a = flash(f, kFlashKindMultiphase, st.T, st.P);
        if (st.phases > 3) {
            // Four phases: the flash, which holds three, fails and says so.
            ++four;
            EXPECT_GT(a.ier, 0);
            EXPECT_EQ(state().mp.flash_last.unsettled, MpUnsettled::kFourPhases);
            continue;
        }
        ASSERT_EQ(a.ier, 0);
        expect_same_phases(a, st, NC);
        EXPECT_NEAR(a.G, reference_gibbs(f, st), kGibbsTol);
        EXPECT_NEAR(a.G, st.dG, kGibbsTol);
    }
    EXPECT_EQ(four, 1);
}

TEST(FlashReference, TwoPhaseFlashReturnsTheStableAnswerOrMarksTheLostPhase) {
    const Reference& ref = reference();
    int lost = 0;
    for (const RefState& st : ref.states) {
        SCOPED_TRACE(describe(st));
        const Fluid f = load_fluid(ref.fluids.at(st.fluid));
        const int NC = static_cast<int>(f.z.size());
        const Answer a = flash(f, kFlashKindTwoPhase, st.T, st.P);
        if (st.phases > 2) {
            // The best split of two phases stands, marked as lacking one:
            // its Gibbs energy lies above the equilibrium's.
            ++lost;
            EXPECT_EQ(a.ier, kFlashPhaseLost);
            EXPECT_EQ(a.nph, 2);
            EXPECT_GT(a.G, reference_gibbs(f, st) + kGibbsTol);
            continue;
        }
        ASSERT_EQ(a.ier, 0);
        expect_same_phases(a, st, NC);
        EXPECT_NEAR(a.G, reference_gibbs(f, st), kGibbsTol);
    }
    EXPECT_GT(lost, 10);
}

// The multiphase PH and PS flashes at the enthalpy and entropy of the
// multiphase PT answer at T and P: the temperature, phase count and phases
// each returns.
struct RoundTrip {
    const char* spec = "";
    int ier = -1;
    int nph = 0;
    double T = 0.0;
    std::array<std::vector<double>, 3> x;
};

std::vector<RoundTrip> ph_ps_round_trips(const Fluid& f, double T, double P) {
    const int NC = static_cast<int>(f.z.size());
    std::vector<double> X(static_cast<std::size_t>(kMpLd) * 3, 0.0);
    std::array<int, 3> itype{};
    std::array<double, 3> zfac{}, beta{};
    int nph = 0, ier = 0;
    double H = 0.0, S = 0.0, V = 0.0;
    MPFLASH(0, 1, NC, T, P, f.z, X, itype, zfac, beta, nph, ier, 0, H, S, V);
    EXPECT_EQ(ier, 0) << "PT flash";
    if (ier != 0) return {};
    std::vector<RoundTrip> trips;
    for (int spec : {kHsEnthalpy, kHsEntropy}) {
        RoundTrip r;
        r.spec = spec == kHsEnthalpy ? "PH" : "PS";
        for (auto& x : r.x) x.assign(static_cast<std::size_t>(NC), 0.0);
        double Z1 = 0.0, Z2 = 0.0, Z3 = 0.0, b1 = 0.0, b2 = 0.0;
        double value = spec == kHsEnthalpy ? H : S;
        if (spec == kHsEnthalpy) {
            PHFLASHM(NC, f.z, r.x[0], r.x[1], r.x[2], P, value, r.T, Z1, Z2, Z3, b1, b2, r.nph, r.ier);
        } else {
            PSFLASHM(NC, f.z, r.x[0], r.x[1], r.x[2], P, value, r.T, Z1, Z2, Z3, b1, b2, r.nph, r.ier);
        }
        trips.push_back(r);
    }
    return trips;
}

TEST(FlashReference, MultiphasePhAndPsFlashesComeBackToTheTemperature) {
    const Reference& ref = reference();
    for (const RefState& st : ref.states) {
        if (st.phases > 3) continue;
        SCOPED_TRACE(describe(st));
        const Fluid f = load_fluid(ref.fluids.at(st.fluid));
        for (const RoundTrip& r : ph_ps_round_trips(f, st.T, st.P)) {
            ASSERT_EQ(r.ier, 0) << r.spec;
            EXPECT_NEAR(r.T, st.T, kTemperatureTol_K) << r.spec;
            EXPECT_EQ(r.nph, st.phases) << r.spec;
        }
    }
}

// The two-phase PH and PS flashes (by FLASHDRV) at the enthalpy and entropy
// of the two-phase PT answer at T and P: they return its temperature, the
// reference's phases where two suffice, and otherwise the best split
// marked as lacking a third phase, as the PT flash does. (The lean gas with
// 60 % water lies below the enthalpy of the feed as one phase at any
// temperature; with 30 % a third phase stands.)
TEST(FlashReference, TwoPhasePhAndPsFlashesComeBackToTheTemperature) {
    const Reference& ref = reference();
    int lost = 0;
    for (const RefState& st : ref.states) {
        SCOPED_TRACE(describe(st));
        const Fluid f = load_fluid(ref.fluids.at(st.fluid));
        // Enthalpies with the volume shift, as the package's set-up selects
        // and the two-phase PH flash takes them.
        state().transport.density_method = 2;
        const int NC = static_cast<int>(f.z.size());
        const Answer pt = flash(f, kFlashKindTwoPhase, st.T, st.P);
        ASSERT_LE(pt.ier, 0);
        // The answer's enthalpy and entropy, J/mol and J/(mol K).
        double H = 0.0, S = 0.0;
        for (int k = 0; k < pt.nph; ++k) {
            double h = 0.0, s = 0.0, cp = 0.0;
            int ier = 0;
            CALORIC(NC, st.P, st.T, pt.x(k, NC), 'H', h, s, cp, ier);
            H += pt.beta[static_cast<std::size_t>(k)] * h * kGasConstant;
            S += pt.beta[static_cast<std::size_t>(k)] * s * kGasConstant;
        }
        for (const int mode : {kFlashPH, kFlashPS}) {
            SCOPED_TRACE(mode == kFlashPH ? "PH" : "PS");
            std::vector<double> z = f.z;
            Answer a;
            std::array<int, 3> iphase{};
            double p = st.P, t = 0.0, pout = 0.0;
            int iopt = 0;
            FLASHDRV(mode, p, mode == kFlashPH ? H : S, NC, z, iopt, t, a.nph, iphase, a.beta,
                     a.X, pout, a.ier);
            ASSERT_EQ(a.ier, pt.ier);
            EXPECT_NEAR(t, st.T, kTemperatureTol_K);
            if (st.phases > 2) {
                ++lost;
                EXPECT_EQ(a.nph, 2);
                continue;
            }
            expect_same_phases(a, st, NC);
        }
    }
    EXPECT_GT(lost, 10);
}

// ---------------------------------------------------------------------------
// Grids around the reference states

// The largest difference of a mole fraction between two phases.
double composition_gap(std::span<const double> xa, std::span<const double> xb) {
    double gap = 0.0;
    for (std::size_t i = 0; i < xa.size(); ++i) gap = std::max(gap, std::abs(xa[i] - xb[i]));
    return gap;
}

// The plant fluid without its water on a grid of 200-207.5 K and 51-59 bar,
// where the answers missed a dense methane-rich phase or gave a liquid and a
// vapour for two dense phases. At every state the multiphase answer is
// stable in the independent search (stability_search.hpp: Wilson's trials
// both ways and every pure component, on the textbook SRK of the loaded
// parameters, against the plane of the answer's first phase); the two-phase
// flash returns the same answer where it holds two phases and otherwise its
// best split marked as lacking a third.
TEST(FlashGrid, PlantHydrocarbonsBetweenLiquidAndVapourAreStable) {
    const Reference& ref = reference();
    const RefFluid& rf = ref.fluids.at("plant hydrocarbons|0");
    const Fluid f = load_fluid(rf);
    const int NC = static_cast<int>(f.z.size());
    std::vector<Component> comps;
    for (int i = 0; i < NC; ++i) {
        const auto u = static_cast<std::size_t>(i);
        comps.push_back({rf.code[u], "", rf.Tc[u], rf.Pc[u], rf.omega[u], 0.0, 0.0, 0.0});
    }
    std::vector<double> kij;
    for (const auto& row : rf.kij) kij.insert(kij.end(), row.begin(), row.end());
    std::map<int, int> by_count;
    for (double T = 200.0; T <= 207.5 + 1e-9; T += 0.5) {
        for (double bar = 51.0; bar <= 59.0 + 1e-9; bar += 0.5) {
            const double P = bar * kBar;
            SCOPED_TRACE(std::to_string(T) + " K, " + std::to_string(bar) + " bar");
            const Answer m = flash(f, kFlashKindMultiphase, T, P);
            ASSERT_EQ(m.ier, 0);
            ++by_count[m.nph];
            const std::vector<double> x0(m.x(0, NC).begin(), m.x(0, NC).end());
            const auto plane = reference_eval(comps, x0, kij, false, T, P, 0);
            std::vector<double> d(static_cast<std::size_t>(NC));
            for (std::size_t i = 0; i < d.size(); ++i) d[i] = std::log(x0[i]) + plane.lnphi[i];
            const auto found = stability_search(
                stability_trials(comps, x0, T, P), x0, d,
                [&](const std::vector<double>& w) {
                    return reference_eval(comps, w, kij, false, T, P, 0).lnphi;
                });
            EXPECT_GT(found.tm, -1e-9);
            const Answer t = flash(f, kFlashKindTwoPhase, T, P);
            if (m.nph == 3) {
                EXPECT_EQ(t.ier, kFlashPhaseLost);
                EXPECT_GT(t.G, m.G + kGibbsTol);
            } else {
                ASSERT_EQ(t.ier, 0);
                EXPECT_EQ(t.nph, m.nph);
                EXPECT_NEAR(t.G, m.G, kGibbsTol);
            }
        }
    }
    // Both kinds of answer lie in the window.
    EXPECT_GT(by_count[2], 0);
    EXPECT_GT(by_count[3], 0);
}

// A rich gas with 5 % water and a volatile oil with 30 % water on grids
// around their hydrocarbons' critical points, where one phase came back
// twice (labelled liquid and vapour). The multiphase PT flash answers at
// every state (at 496 K and 208 bar the volatile oil's screened start of
// three phases, two of them close, is one the three-phase solver cannot
// settle). No answer of the multiphase PT, PH and PS flashes holds two
// phases closer than 1e-5 in any mole fraction (the phase returned twice
// was within 5e-13), and PH and PS at the PT answer's enthalpy and entropy
// return its temperature and its number of phases.
TEST(FlashGrid, NearCriticalWetFluidsNeverReturnOnePhaseTwice) {
    constexpr double kDistinct = 1e-5;
    struct Window {
        const char* key;
        double T0, P0_bar;
    };
    const Reference& ref = reference();
    for (const Window& w :
         {Window{"rich gas|0.05", 298.0, 172.0}, Window{"volatile oil|0.3", 496.0, 212.0}}) {
        const Fluid f = load_fluid(ref.fluids.at(w.key));
        const int NC = static_cast<int>(f.z.size());
        for (double T = w.T0 - 4.0; T <= w.T0 + 4.0 + 1e-9; T += 1.0) {
            for (double bar = w.P0_bar - 6.0; bar <= w.P0_bar + 6.0 + 1e-9; bar += 1.0) {
                const double P = bar * kBar;
                SCOPED_TRACE(std::string(w.key) + " at " + std::to_string(T) + " K, " +
                             std::to_string(bar) + " bar");
                const Answer a = flash(f, kFlashKindMultiphase, T, P);
                EXPECT_EQ(a.ier, 0) << to_string(state().mp.flash_last.unsettled);
                if (a.ier != 0) continue;
                for (int j = 0; j < a.nph; ++j) {
                    for (int k = j + 1; k < a.nph; ++k) {
                        EXPECT_GT(composition_gap(a.x(j, NC), a.x(k, NC)), kDistinct)
                            << "PT phases " << j << ", " << k;
                    }
                }
                for (const RoundTrip& r : ph_ps_round_trips(f, T, P)) {
                    ASSERT_EQ(r.ier, 0) << r.spec;
                    EXPECT_NEAR(r.T, T, kTemperatureTol_K) << r.spec;
                    EXPECT_EQ(std::max(r.nph, 1), a.nph) << r.spec;
                    for (int j = 0; j < r.nph; ++j) {
                        for (int k = j + 1; k < r.nph; ++k) {
                            EXPECT_GT(composition_gap(r.x[static_cast<std::size_t>(j)], r.x[static_cast<std::size_t>(k)]),
                                      kDistinct)
                                << r.spec << " phases " << j << ", " << k;
                        }
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace orv::pvt
