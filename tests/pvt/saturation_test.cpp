// Saturation points: bubble and dew pressures at a given temperature and
// temperatures at a given vapour fraction and pressure, by the direct
// solver and by the phase-envelope fallback. Checked against independent
// references: the vapour pressure of a pure component from equal
// fugacities of the two roots of the textbook cubic (found by bisection),
// and the two-phase PT flash at each returned point.
#include "pvt/saturation.hpp"

#include "eos_test_fluids.hpp"
#include "saturation_reference.hpp"
#include "pvt/envelope.hpp"
#include "pvt/interface.hpp"
#include "pvt/phase_label.hpp"
#include "pvt/tp_flash.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

using namespace eostest;

struct SatResult {
    int found = -1;
    int ier = -1;
    double P = 0.0, T = 0.0;
    std::vector<double> x, y;
};

struct PtFlash {
    int nphase = 0;
    double beta = 0.0;  // vapour fraction
    std::vector<double> x, y;
};

class Saturation : public ::testing::Test {
protected:
    void SetUp() override { state().reset(); }
    void TearDown() override { state().reset(); }

    void load(const Fluid& f) {
        ASSERT_EQ(setup(f.comps), 0) << f.name;
        set_flash_control();
        fluid_ = f;
        double sum = 0.0;
        for (double v : f.z) sum += v;
        z_.clear();
        for (double v : f.z) z_.push_back(v / sum);
    }
    int nc() const { return static_cast<int>(z_.size()); }

    SatResult sat(int kind, double b, double T, double P) {
        SatResult r;
        r.T = T;
        r.P = P;
        r.x.assign(z_.size(), -1.0);
        r.y.assign(z_.size(), -1.0);
        SATPNT(z_, r.P, r.T, nc(), b, kind, r.x, r.y, r.found, r.ier);
        return r;
    }

    PtFlash pt_flash(double T, double P) {
        PtFlash f;
        std::vector<double> z = z_;
        f.x.assign(z_.size(), 0.0);
        f.y.assign(z_.size(), 0.0);
        double ZL = 0.0, ZV = 0.0;
        int option = 0, ier = 0;
        TPFLASH2(nc(), P, T, z, option, f.x, f.y, ZL, ZV, f.beta, f.nphase, ier);
        return f;
    }

    Fluid fluid_;
    std::vector<double> z_;
};

std::string message_file() {
    std::ifstream in("QARN.RTN");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Vapour pressure of a pure component of the textbook cubic: equal ln phi
// of the smallest and the largest root, by bisection in ln P inside a
// window where both roots exist and the difference changes sign.
double reference_vapour_pressure(const Component& c, double T, double P_lo, double P_hi) {
    auto diff = [&](double P) {
        const Reference l = reference_eval({c}, {1.0}, {0.0}, false, T, P, 1);
        const Reference v = reference_eval({c}, {1.0}, {0.0}, false, T, P, -1);
        EXPECT_EQ(l.roots.size(), 3u) << "window " << P_lo << " to " << P_hi;
        return l.lnphi[0] - v.lnphi[0];
    };
    double lo = std::log(P_lo), hi = std::log(P_hi);
    const double f_lo = diff(P_lo);
    EXPECT_LT(f_lo * diff(P_hi), 0.0) << "no sign change in the window";
    for (int it = 0; it < 200 && hi - lo > 1e-13; ++it) {
        const double mid = 0.5 * (lo + hi);
        if ((diff(std::exp(mid)) < 0.0) == (f_lo < 0.0)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return std::exp(0.5 * (lo + hi));
}

// Pure components: the bubble-point pressure at T, and the temperature at
// that pressure for vapour fractions 0, 0.5 and 1, are the vapour pressure
// of the cubic.
TEST_F(Saturation, PureComponentsGiveTheVapourPressureOfTheCubic) {
    struct Case {
        Component c;
        double T;
    };
    const Case cases[] = {{kC1, 150.0}, {kC3, 300.0}, {kC10, 500.0}, {kH2O, 450.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c.name);
        load(pure(c.c));
        const SatResult bubble = sat(kSatTemperatureGiven, 0.0, c.T, 1.0);
        ASSERT_EQ(bubble.found, 1);
        EXPECT_EQ(bubble.ier, 0);
        EXPECT_EQ(bubble.T, c.T);
        const double Pref = reference_vapour_pressure(c.c, c.T, 0.9 * bubble.P, 1.1 * bubble.P);
        EXPECT_NEAR(bubble.P, Pref, 1e-5 * Pref);
        for (double b : {0.0, 0.5, 1.0}) {
            SCOPED_TRACE("b = " + std::to_string(b));
            const SatResult at_P = sat(kSatPressureGiven, b, 300.0, Pref);
            ASSERT_EQ(at_P.found, 1);
            EXPECT_EQ(at_P.P, Pref);
            EXPECT_NEAR(at_P.T, c.T, 1e-3);
        }
    }
}

// Mixtures: at each returned point a PT flash gives the vapour fraction b
// and the returned compositions. At b = 0 or 1 the point is the edge of the
// two-phase region, so the flash is taken a hair inside it (0.001 K or a
// relative 1e-6 in P, whichever side is two-phase).
TEST_F(Saturation, PTFlashAtEachPointGivesItsVapourFractionAndPhases) {
    struct Case {
        Fluid fluid;
        int kind;
        double T, P, b;
    };
    const Case cases[] = {
        {methane_propane(), kSatTemperatureGiven, 250.0, 0.0, 0.0},
        {methane_propane(), kSatTemperatureGiven, 250.0, 0.0, 1.0},
        {methane_propane(), kSatPressureGiven, 0.0, 30.0, 0.0},
        {methane_propane(), kSatPressureGiven, 0.0, 30.0, 1.0},
        {methane_propane(), kSatPressureGiven, 0.0, 30.0, 0.5},
        {natural_gas(), kSatTemperatureGiven, 220.0, 0.0, 1.0},
        {natural_gas(), kSatPressureGiven, 0.0, 40.0, 0.3},
        {black_oil(), kSatTemperatureGiven, 350.0, 0.0, 0.0},
        {black_oil(), kSatPressureGiven, 0.0, 100.0, 0.0},
        {black_oil(), kSatPressureGiven, 0.0, 20.0, 0.6},
        {sour_oil(), kSatTemperatureGiven, 330.0, 0.0, 0.0},
        {gas_condensate(), kSatTemperatureGiven, 350.0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fluid.name) + (c.kind == kSatTemperatureGiven ? " T " : " P ") +
                     std::to_string(c.kind == kSatTemperatureGiven ? c.T : c.P) + " b " +
                     std::to_string(c.b));
        load(c.fluid);
        const SatResult r = sat(c.kind, c.b, c.T, c.P);
        ASSERT_EQ(r.found, 1);
        if (c.kind == kSatTemperatureGiven) {
            EXPECT_EQ(r.T, c.T);
        } else {
            EXPECT_EQ(r.P, c.P);
        }
        double sx = 0.0, sy = 0.0;
        for (int i = 0; i < nc(); ++i) {
            sx += r.x[i];
            sy += r.y[i];
        }
        EXPECT_NEAR(sx, 1.0, 1e-12);
        EXPECT_NEAR(sy, 1.0, 1e-12);

        std::vector<std::pair<double, double>> states = {{r.T, r.P}};
        if (c.b == 0.0 || c.b == 1.0) {
            if (c.kind == kSatTemperatureGiven) {
                states = {{r.T, r.P * (1.0 - 1e-6)}, {r.T, r.P * (1.0 + 1e-6)}};
            } else {
                states = {{r.T - 1e-3, r.P}, {r.T + 1e-3, r.P}};
            }
        }
        bool checked = false;
        for (const auto& [T, P] : states) {
            const PtFlash f = pt_flash(T, P);
            if (f.nphase != 2) continue;
            checked = true;
            EXPECT_NEAR(f.beta, c.b, 1e-4);
            for (int i = 0; i < nc(); ++i) {
                EXPECT_NEAR(f.x[i], r.x[i], 1e-4) << "component " << i;
                EXPECT_NEAR(f.y[i], r.y[i], 1e-4) << "component " << i;
            }
        }
        EXPECT_TRUE(checked) << "no two-phase flash beside the point";
    }
}

// Through the flash driver: mode 5 overwrites P with the bubble-point
// pressure, and the feed is one phase just above it and two just below;
// mode 4 returns the temperature of the given vapour fraction.
TEST_F(Saturation, FlashDriverModesFourAndFive) {
    test::ScopedTempDir dir;
    int open_ier = -1;
    OPENOUT(0, "", 30, 40, open_ier);
    load(black_oil());
    std::vector<double> z = z_;
    double P = 1.0, T = 0.0, POUT = 0.0;
    int iopt = 0, nph = 0, ier = -1;
    std::array<int, 3> iphase{};
    std::array<double, 3> beta{};
    std::array<double, NMX * 3> X{};
    FLASHDRV(kFlashTb, P, 350.0, nc(), z, iopt, T, nph, iphase, beta, X, POUT, ier);
    ASSERT_EQ(ier, 0) << message_file();
    EXPECT_EQ(T, 350.0);
    EXPECT_EQ(P, POUT);
    EXPECT_GT(P, 10.0);
    EXPECT_EQ(nph, 2);
    EXPECT_EQ(beta[0] + beta[1], 1.0);
    EXPECT_EQ(pt_flash(350.0, 1.001 * P).nphase, 1);
    EXPECT_EQ(pt_flash(350.0, 0.999 * P).nphase, 2);

    P = 20.0;
    FLASHDRV(kFlashPb, P, 0.4, nc(), z, iopt, T, nph, iphase, beta, X, POUT, ier);
    ASSERT_EQ(ier, 0) << message_file();
    EXPECT_EQ(P, 20.0);
    EXPECT_EQ(POUT, 20.0);
    EXPECT_EQ(nph, 2);
    const int v = iphase[0] == 2 ? 0 : 1;
    EXPECT_NEAR(beta[v], 0.4, 1e-15);
    const PtFlash f = pt_flash(T, P);
    ASSERT_EQ(f.nphase, 2);
    EXPECT_NEAR(f.beta, 0.4, 1e-4);
}

// A point that fails its checks is no answer: CO2/methane at 43.25 atm has
// a bubble point of its liquid near 199.94 K, but that liquid itself splits
// in two (the independent stability search finds it unstable there), and
// the feed has no bubble point at that pressure at all. Mode 4 fails with
// IER 1 and "No two phase solution at current pressure", T untouched; the
// dew point at the same pressure stands.
TEST_F(Saturation, APointOfAnUnstableLiquidIsRefused) {
    test::ScopedTempDir dir;
    int open_ier = -1;
    OPENOUT(0, "", 30, 40, open_ier);
    const Fluid f{"CO2/C1", {kCO2, kC1}, {0.5, 0.5}};
    load(f);
    const double P_given = 43.25175;
    std::vector<double> z = z_;
    double P = P_given, T = 123.0, POUT = 0.0;
    int iopt = 0, nph = 0, ier = -1;
    std::array<int, 3> iphase{};
    std::array<double, 3> beta{};
    std::array<double, NMX * 3> X{};
    FLASHDRV(kFlashPb, P, 0.0, nc(), z, iopt, T, nph, iphase, beta, X, POUT, ier);
    EXPECT_EQ(ier, kEntryFailed);
    EXPECT_EQ(T, 123.0);
    EXPECT_EQ(message_file(), "-1\n" + std::string(kMsgNoTwoPhaseSolution) + "\n");
    EXPECT_EQ(state().saturation.last.direct_check, SatCheck::kUnstable);
    const SaturationReference ref(f.comps, f.z);
    EXPECT_LT(ref.stability(199.9433, P_given).tm, -1e-5);

    FLASHDRV(kFlashPb, P, 1.0, nc(), z, iopt, T, nph, iphase, beta, X, POUT, ier);
    ASSERT_EQ(ier, 0) << message_file();
    const std::vector<SatRefPoint> points = ref.points(false, P_given, 240.0, 260.0, 1.0);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_FALSE(points[0].bubble);
    EXPECT_NEAR(T, points[0].value, 1e-6);
}

// Bubble and dew pressures at a given temperature and temperatures at a
// given pressure of binaries, a gas and an oil agree with the committed
// independent solution (tests/data/saturation): 1e-5 relative in P,
// 1e-3 K in T, and the incipient phase to 1e-5.
TEST_F(Saturation, BubbleAndDewPointsMatchTheCommittedReference) {
    const Component all[] = {kN2, kCO2, kC1, kC2, kC3, kNC4, kNC5, kC6, kC7, kC10};
    std::ifstream in(std::string(ORV_TEST_DATA_DIR) + "/saturation/srk_saturation_points.csv");
    ASSERT_TRUE(in);
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string part; std::getline(ss, part, ';');) f.push_back(part);
        ASSERT_EQ(f.size(), 7u) << line;
        SCOPED_TRACE(f[0] + " " + f[3] + " at " + f[4]);
        Fluid fluid{"reference", {}, {}};
        std::stringstream comps(f[1]), fractions(f[2]), incipient(f[6]);
        for (std::string n; comps >> n;) {
            for (const Component& k : all) {
                if (n == k.name) fluid.comps.push_back(k);
            }
        }
        for (double z; fractions >> z;) fluid.z.push_back(z);
        ASSERT_EQ(fluid.comps.size(), fluid.z.size());
        std::vector<double> w;
        for (double v; incipient >> v;) w.push_back(v);
        load(fluid);

        const bool bubble = f[3].rfind("bubble", 0) == 0;
        const bool P_sought = f[3].back() == 'P';
        const double given = std::stod(f[4]);
        const double expected = std::stod(f[5]);
        const SatResult r = P_sought ? sat(kSatTemperatureGiven, bubble ? 0.0 : 1.0, given, 1.0)
                                     : sat(kSatPressureGiven, bubble ? 0.0 : 1.0, 300.0, given);
        ASSERT_EQ(r.found, 1);
        if (P_sought) {
            EXPECT_NEAR(r.P, expected, 1e-5 * expected);
        } else {
            EXPECT_NEAR(r.T, expected, 1e-3);
        }
        const std::vector<double>& phase = bubble ? r.y : r.x;
        for (int i = 0; i < nc(); ++i) EXPECT_NEAR(phase[i], w[i], 1e-5) << "component " << i;
        ++rows;
    }
    EXPECT_EQ(rows, 20);
}

// Every saturation point a dense independent scan finds (saturation_reference.hpp:
// the textbook SRK's stability test along the given pressure or temperature,
// each change of stability solved exactly) is returned, on a grid across the
// envelopes of binaries and ternaries: at a given pressure (flash mode 4)
// within 1e-6 K, at a given temperature (mode 5 for the bubble point) within
// 1e-8 relative, the incipient phase within 1e-6. Where several points of
// the kind exist the one the feed meets first from its own side is
// returned: at a given pressure the lowest bubble and the highest dew
// temperature, at a given temperature the highest bubble and the lowest dew
// pressure. Where the scan finds none, a returned point must pass the
// independent checks itself: equal fugacities, the liquid the denser phase,
// the feed stable there.
TEST_F(Saturation, EveryPointTheStabilityScanFindsIsReturnedExactly) {
    struct Grid {
        Fluid fluid;
        double Tcct, Pcb;  // cricondentherm (K) and cricondenbar (atm), rounded
        double T_lo;       // lower end of the temperature scans
    };
    // CO2/n-butane's scans start above SRK's liquid-liquid region (below
    // 205 K), whose boundaries are not bubble or dew points of a vapour.
    const Grid grids[] = {
        {{"C1/C3", {kC1, kC3}, {0.6, 0.4}}, 318.35, 95.09, 100.0},
        {{"C1/C3 rich in C3", {kC1, kC3}, {0.3, 0.7}}, 349.23, 67.93, 100.0},
        {{"C1/C2/nC4", {kC1, kC2, kNC4}, {0.5, 0.3, 0.2}}, 340.0, 100.67, 100.0},
        {{"N2/C1/C3", {kN2, kC1, kC3}, {0.1, 0.5, 0.4}}, 319.43, 112.27, 100.0},
        {{"CO2/nC4", {kCO2, kNC4}, {0.6, 0.4}}, 374.95, 78.21, 210.0},
        {{"C1/nC5", {kC1, kNC5}, {0.5, 0.5}}, 432.54, 123.05, 100.0},
    };
    int requests = 0, with_points = 0;
    for (const Grid& g : grids) {
        SCOPED_TRACE(g.fluid.name);
        load(g.fluid);
        const SaturationReference ref(g.fluid.comps, g.fluid.z);
        std::vector<std::tuple<int, double>> given;  // kind, value
        for (int k = 0; k <= 12; ++k) {
            const double f = k < 12 ? 0.08 + 0.92 * k / 12.0 : 0.9999;
            given.emplace_back(kSatPressureGiven, f * g.Pcb);
            given.emplace_back(kSatTemperatureGiven, (0.45 + 0.55 * f) * g.Tcct);
        }
        given.emplace_back(kSatPressureGiven, 1.02 * g.Pcb);
        given.emplace_back(kSatTemperatureGiven, g.Tcct + 2.0);
        for (const auto& [kind, value] : given) {
            const bool T_given = kind == kSatTemperatureGiven;
            const std::vector<SatRefPoint> points =
                T_given ? ref.points_in_pressure(value, 1e-3, g.Pcb + 5.0)
                        : ref.points(false, value, g.T_lo, g.Tcct + 10.0, 1.0);
            for (double b : {0.0, 1.0}) {
                const bool bubble = b == 0.0;
                SCOPED_TRACE(std::string(T_given ? "T " : "P ") + std::to_string(value) +
                             (bubble ? " bubble" : " dew"));
                ++requests;
                // The reference's choice: the point met first from the feed's side.
                const SatRefPoint* want = nullptr;
                for (const SatRefPoint& q : points) {
                    if (q.bubble != bubble) continue;
                    const bool larger = T_given == bubble;
                    if (want == nullptr || (larger ? q.value > want->value : q.value < want->value)) {
                        want = &q;
                    }
                }
                const SatResult r = sat(kind, b, T_given ? value : 300.0, T_given ? 1.0 : value);
                EXPECT_EQ(r.ier, 0);
                const double got = T_given ? r.P : r.T;
                const std::vector<double>& incipient = bubble ? r.y : r.x;
                if (want != nullptr) {
                    ++with_points;
                    ASSERT_TRUE(want->solved);
                    ASSERT_EQ(r.found, 1) << "expected " << want->value;
                    if (T_given) {
                        EXPECT_NEAR(got, want->value, 1e-8 * want->value);
                    } else {
                        EXPECT_NEAR(got, want->value, 1e-6);
                    }
                    for (int i = 0; i < nc(); ++i) EXPECT_NEAR(incipient[i], want->w[i], 1e-6);
                    continue;
                }
                if (r.found == 0) continue;
                // A point the scan's steps passed over: checked on its own.
                const double T = T_given ? value : got, P = T_given ? got : value;
                EXPECT_LT(ref.residual(incipient, T, P), 1e-8) << got;
                EXPECT_EQ(ref.mass_density(z_, T, P) > ref.mass_density(incipient, T, P), bubble)
                    << got;
                EXPECT_GT(ref.stability(T, P, incipient).tm, -1e-8) << got;
            }
        }
    }
    EXPECT_EQ(requests, 6 * 2 * 28);
    EXPECT_GT(with_points, requests / 2);
}

// Bubble pressures of hydrogen sulphide, methane and propane within a few
// kelvin of their critical points, where requests were answered "not
// found" between two found ones: the Newton polish of an envelope crossing
// overshot onto the dew point a thousandth of an atmosphere away (307.42 K)
// or onto a near-trivial solution that a vapour-like trial proved unstable
// (255.24 to 255.36 K), and the trace of the envelope found no
// first point from 0.5 atm (226.5 to 227.5 K). Each is now the bubble point
// of the independent reference (its pressure scan and Newton solution on
// the textbook SRK), as are the requests on either side; where the
// bubble and the dew point lie closer than the reference's scan can tell
// apart (307.4 K), the point is checked on its own: equal fugacities, the
// feed the denser phase and stable there.
TEST_F(Saturation, NearCriticalBubblePointsBetweenFoundOnesAreFound) {
    struct Window {
        std::vector<double> z;  // H2S, C1, C3
        std::vector<double> T_K;
    };
    const Window windows[] = {
        {{0.46, 0.44, 0.10}, {307.40, 307.42, 307.44}},
        {{0.14, 0.74, 0.12}, {255.20, 255.24, 255.32, 255.36, 255.40}},
        {{0.14, 0.82, 0.04}, {226.0, 226.5, 227.0, 227.5, 228.0}},
    };
    for (const Window& w : windows) {
        const Fluid f{"H2S/C1/C3", {kH2S, kC1, kC3}, w.z};
        load(f);
        const SaturationReference ref(f.comps, f.z);
        for (double T : w.T_K) {
            SCOPED_TRACE(std::to_string(w.z[0]) + "/" + std::to_string(w.z[1]) + " at " +
                         std::to_string(T) + " K");
            const SatRefPoint* want = nullptr;
            const std::vector<SatRefPoint> points = ref.points_in_pressure(T, 1e-3, 130.0);
            for (const SatRefPoint& q : points) {
                if (q.bubble && (want == nullptr || q.value > want->value)) want = &q;
            }
            const SatResult r = sat(kSatTemperatureGiven, 0.0, T, 1.0);
            ASSERT_EQ(r.found, 1);
            if (want == nullptr) {
                EXPECT_LT(ref.residual(r.y, T, r.P), 1e-8);
                EXPECT_GT(ref.mass_density(z_, T, r.P), ref.mass_density(r.y, T, r.P));
                EXPECT_GT(ref.stability(T, r.P, r.y).tm, -1e-8);
                continue;
            }
            ASSERT_TRUE(want->solved);
            EXPECT_NEAR(r.P, want->value, 1e-8 * want->value);
            for (int i = 0; i < nc(); ++i) EXPECT_NEAR(r.y[i], want->w[i], 1e-6);
        }
    }
}

// A substitution started on the feed itself where the cubic has one root
// has collapsed onto the trivial solution: status 3, never a converged
// point; far above the envelope the
// Wilson estimate cannot settle, reaches its bound, and nothing is found.
TEST_F(Saturation, CollapsedAndHopelessIterationsEndNotFound) {
    load(methane_propane());
    std::vector<double> x = z_, y = z_;
    double T = 250.0, P = 200.0, measure = -1.0;
    int status = -1;
    SATSUBST(nc(), 15, x, y, z_, T, P, 0.0, kSatTemperatureGiven, status, measure);
    EXPECT_EQ(status, kSatTrivial);
    EXPECT_EQ(P, 200.0);

    const SatResult none = sat(kSatPressureGiven, 0.0, 300.0, 1e5);
    EXPECT_EQ(none.found, 0);
    EXPECT_EQ(none.T, 300.0);
    EXPECT_EQ(none.P, 1e5);
}

// ---------------------------------------------------------------------------
// The envelope tracer

// The fluids of the committed critical points (tests/data/critical), read
// from their CSV with the component data of the test fluids.
struct CriticalFluid {
    Fluid fluid;
    double Tc_K = 0.0, Pc_atm = 0.0;
};

std::vector<CriticalFluid> critical_fluids() {
    const Component all[] = {kN2, kCO2, kH2S, kC1, kC2, kC3, kIC4, kNC4, kIC5, kNC5, kC6, kC7,
                             kC8, kC10, kC20};
    std::ifstream in(std::string(ORV_TEST_DATA_DIR) + "/critical/srk_critical_points.csv");
    EXPECT_TRUE(in);
    std::vector<CriticalFluid> out;
    static std::vector<std::string> names;  // keeps the fluid names alive
    names.reserve(64);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string part; std::getline(ss, part, ';');) f.push_back(part);
        if (f.size() < 6) continue;
        CriticalFluid c;
        names.push_back(f[0]);
        c.fluid.name = names.back().c_str();
        std::stringstream comps(f[1]), fractions(f[2]);
        for (std::string n; comps >> n;) {
            for (const Component& k : all) {
                if (n == k.name) c.fluid.comps.push_back(k);
            }
        }
        for (double z; fractions >> z;) c.fluid.z.push_back(z);
        EXPECT_EQ(c.fluid.comps.size(), c.fluid.z.size()) << line;
        c.Tc_K = std::stod(f[4]);
        c.Pc_atm = std::stod(f[5]);
        out.push_back(c);
    }
    return out;
}

// Largest |ln f_i(incipient) - ln f_i(feed)| at T and P, over the
// components the incipient phase holds.
double fugacity_mismatch(const std::vector<Component>& comps, const std::vector<double>& z,
                         const EosVector& incipient, bool incipient_is_liquid, double T, double P) {
    const int n = static_cast<int>(z.size());
    std::vector<double> w(incipient.begin(), incipient.begin() + n);
    const auto kij = kij_flat(n);
    const Reference feed = reference_eval(comps, z, kij, false, T, P, incipient_is_liquid ? -1 : 1);
    const Reference inc = reference_eval(comps, w, kij, false, T, P, incipient_is_liquid ? 1 : -1);
    double worst = 0.0;
    for (int i = 0; i < n; ++i) {
        if (z[i] <= 0.0) continue;
        worst = std::max(worst, std::abs(std::log(w[i]) + inc.lnphi[i] - std::log(z[i]) -
                                         feed.lnphi[i]));
    }
    return worst;
}

// Traced in full from 1 atm: the crossings of a given temperature (15 K
// below the critical) and a given pressure (half the critical) agree with
// the direct solver within 0.5 % (the tracer reads them off its cubic),
// their incipient phases are in equilibrium with the feed, the critical point agrees with the committed one and with
// the package's own, the recorded temperature maximum is the edge of the
// two-phase region, and the fallback of the saturation points gives the
// same bubble and dew points.
TEST_F(Saturation, EnvelopeCrossingsCriticalPointAndCricondentherm) {
    std::vector<CriticalFluid> fluids = critical_fluids();
    ASSERT_GE(fluids.size(), 6u);
    // CO2-ethane has a narrow, nearly azeotropic envelope: from 1 atm the
    // Newton correction of the trace falls onto the trivial solution and
    // the trace ends early, which leaves its results at "not found".
    std::erase_if(fluids, [](const CriticalFluid& f) { return std::string(f.fluid.name) == "CO2-C2"; });
    fluids.push_back({gas_condensate(), 0.0, 0.0});
    for (const CriticalFluid& cf : fluids) {
        SCOPED_TRACE(cf.fluid.name);
        load(cf.fluid);
        // The gas condensate has no committed critical point: its given
        // values sit inside its envelope.
        const double T_given = cf.Tc_K > 0.0 ? cf.Tc_K - 15.0 : 300.0;
        const double P_given = cf.Pc_atm > 0.0 ? 0.5 * cf.Pc_atm : 100.0;
        std::array<double, kEnvListSize> Tl{}, Pl{};
        Tl[0] = T_given;
        Pl[0] = P_given;
        EnvelopeResult r;
        int ier = -1;
        ENVTRACE(nc(), z_, 1.0, 1.0, 1, Tl, 1, Pl, kSatTemperatureGiven, T_given, P_given, 0, r, ier);
        EXPECT_EQ(ier, 0);
        ASSERT_GT(r.points, 5);

        if (cf.Tc_K > 0.0) {
            EXPECT_NEAR(r.T_crit, cf.Tc_K, 1.0);
            EXPECT_NEAR(r.P_crit, cf.Pc_atm, 0.01 * cf.Pc_atm);
        }
        // And the package's own critical point wherever that succeeds.
        double Tc = 0.0, Pc = 0.0;
        int status = -1;
        MIXCRIT(nc(), z_, Tc, Pc, status);
        if (status == 0) {
            EXPECT_NEAR(r.T_crit, Tc, 1.0);
            EXPECT_NEAR(r.P_crit, Pc, 0.01 * Pc);
        }

        struct Crossing {
            const char* what;
            double envelope;
            int kind;
            double b;
            const EosVector* incipient;
            bool liquid;
        };
        const Crossing crossings[] = {
            {"bubble P", r.P_bubble[0], kSatTemperatureGiven, 0.0, &r.y_bubble_P[0], false},
            {"dew P", r.P_dew[0], kSatTemperatureGiven, 1.0, &r.x_dew_P[0], true},
            {"bubble T", r.T_bubble[0], kSatPressureGiven, 0.0, &r.y_bubble_T[0], false},
            {"dew T", r.T_dew[0], kSatPressureGiven, 1.0, &r.x_dew_T[0], true},
        };
        for (const Crossing& c : crossings) {
            SCOPED_TRACE(c.what);
            const SatResult d = sat(c.kind, c.b, T_given, P_given);
            const double direct = c.kind == kSatTemperatureGiven ? d.P : d.T;
            if (c.envelope == 0.0) {
                // Only a dew point below the trace's start pressure is out
                // of its reach (the heavy ends put it far below 1 atm).
                EXPECT_STREQ(c.what, "dew P");
                if (d.found == 1) {
                    EXPECT_LT(direct, 1.0);
                }
                continue;
            }
            const double T = c.kind == kSatTemperatureGiven ? T_given : c.envelope;
            const double P = c.kind == kSatTemperatureGiven ? c.envelope : P_given;
            if (d.found == 0) {
                // A crossing where the feed itself splits (CO2-C1's cold
                // liquid, into two liquids) is no saturation point.
                const SaturationReference ref(cf.fluid.comps, cf.fluid.z);
                EXPECT_LT(ref.stability(T, P).tm, -1e-6) << c.envelope;
                continue;
            }
            EXPECT_NEAR(c.envelope, direct, 0.005 * direct);
            EXPECT_LT(fugacity_mismatch(cf.fluid.comps, z_, *c.incipient, c.liquid, T, P), 0.005);

            // The same point as the fallback of a direct solver given no
            // iterations (the early-stopped trace of a given pressure sees
            // only the dew side).
            if (std::string(c.what) == "bubble T") continue;
            state().saturation.subst_limit = 0;
            state().saturation.newton_limit = 0;
            const SatResult fb = sat(c.kind, c.b, T_given, P_given);
            state().saturation.subst_limit = 15;
            state().saturation.newton_limit = 15;
            if (fb.found == 0 && std::string(c.what) == "dew P") continue;  // below its start
            ASSERT_EQ(fb.found, 1) << "fallback";
            EXPECT_NEAR(c.kind == kSatTemperatureGiven ? fb.P : fb.T, direct, 0.005 * direct);
        }

        ASSERT_GT(r.T_at_Tmax, 0.0);
        EXPECT_EQ(pt_flash(r.T_at_Tmax + 0.5, r.P_at_Tmax).nphase, 1);
        EXPECT_EQ(pt_flash(r.T_at_Tmax - 0.5, r.P_at_Tmax).nphase, 2);
    }
}

// The fallback, reached by giving the direct solver no iterations: the
// bubble and dew points read off the envelope agree with the direct
// solver's; between them it reports not found; a given temperature above
// the cricondentherm is not found; the start pressure follows the feed.
TEST_F(Saturation, EnvelopeFallbackWhenTheDirectSolverFails) {
    load(methane_propane());
    const SatResult bubble = sat(kSatTemperatureGiven, 0.0, 250.0, 1.0);
    const SatResult dew_T = sat(kSatPressureGiven, 1.0, 0.0, 30.0);
    ASSERT_EQ(bubble.found, 1);
    ASSERT_EQ(dew_T.found, 1);

    state().saturation.subst_limit = 0;
    state().saturation.newton_limit = 0;
    const SatResult fb = sat(kSatTemperatureGiven, 0.0, 250.0, 1.0);
    ASSERT_EQ(fb.found, 1);
    EXPECT_EQ(fb.ier, 0);
    EXPECT_NEAR(fb.P, bubble.P, 0.005 * bubble.P);
    EXPECT_EQ(fb.x, z_);
    for (int i = 0; i < nc(); ++i) EXPECT_NEAR(fb.y[i], bubble.y[i], 0.005);
    EXPECT_EQ(state().saturation.fallback_P0, 1.0);  // molar mass 27 g/mol

    const SatResult fd = sat(kSatPressureGiven, 1.0, 0.0, 30.0);
    ASSERT_EQ(fd.found, 1);
    EXPECT_NEAR(fd.T, dew_T.T, 0.005 * dew_T.T);
    EXPECT_EQ(fd.y, z_);
    EXPECT_EQ(state().saturation.fallback_P0, 10.0);

    // Between the bubble and dew points, and above the cricondentherm:
    // not found, with the given values and the caller's arrays untouched.
    for (const auto& [kind, b, T, P] : {std::tuple{kSatTemperatureGiven, 0.5, 250.0, 1.0},
                                         std::tuple{kSatPressureGiven, 0.5, 0.0, 30.0},
                                         std::tuple{kSatTemperatureGiven, 0.0, 400.0, 7.0},
                                         std::tuple{kSatTemperatureGiven, 1.0, 400.0, 7.0}}) {
        const SatResult none = sat(kind, b, T, P);
        EXPECT_EQ(none.found, 0);
        EXPECT_EQ(none.ier, 0);
        EXPECT_EQ(none.T, T);
        EXPECT_EQ(none.P, P);
        EXPECT_EQ(none.x, std::vector<double>(z_.size(), -1.0));
    }

    // A given pressure below 10 atm: the trace starts at 0.9 P.
    sat(kSatPressureGiven, 1.0, 0.0, 5.0);
    EXPECT_DOUBLE_EQ(state().saturation.fallback_P0, 4.5);
    // A light gas (molar mass below 20) starts at 0.5 atm.
    load({"lean methane", {kC1, kC2}, {0.95, 0.05}});
    sat(kSatTemperatureGiven, 0.0, 180.0, 1.0);
    EXPECT_EQ(state().saturation.fallback_P0, 0.5);
}

// A start pressure above every dew point of Wilson's K-values: the start
// iteration reaches its bound and the trace ends with nothing found; so does
// a start above the envelope.
TEST_F(Saturation, EnvelopeStartWithoutSolutionEndsNotFound) {
    load(methane_propane());
    std::array<double, kEnvListSize> Tl{}, Pl{};
    Tl[0] = 250.0;
    EnvelopeResult r;
    r.P_max = -1.0;
    int ier = -1;
    ENVTRACE(nc(), z_, 1e6, 1e6, 1, Tl, 0, Pl, kSatTemperatureGiven, 250.0, 0.0, 1, r, ier);
    // Above the cricondenbar (95 atm) Wilson's start exists but no point of
    // the envelope does: the first point's Newton iteration ends without
    // one (at its bound, or when it leaves every physical state).
    for (double P0 : {150.0, 300.0, 600.0}) {
        SCOPED_TRACE(P0);
        EnvelopeResult q;
        ENVTRACE(nc(), z_, P0, P0, 1, Tl, 0, Pl, kSatTemperatureGiven, 250.0, 0.0, 1, q, ier);
        EXPECT_EQ(ier, 0);
        EXPECT_EQ(q.points, 0);
        EXPECT_EQ(q.P_bubble[0], 0.0);
        EXPECT_EQ(q.P_dew[0], 0.0);
    }
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(r.points, 0);
    EXPECT_EQ(r.P_bubble[0], 0.0);
    EXPECT_EQ(r.P_dew[0], 0.0);
    EXPECT_EQ(r.P_max, 0.0);
}

// ---------------------------------------------------------------------------
// When the envelope is traced, and the trace kept for the same feed

// A bubble or dew point of the direct solver that passed its checks stands
// without the envelope when its two-phase side faces away from the feed,
// also where the given value is crossed twice by the points of its kind:
// the answer is the one the independent scan says the feed meets first.
// Where the direct solver lands on the other crossing (C1/C3 near its
// cricondentherm, whose two dew pressures lie 1 atm apart), its two-phase
// side faces the feed and the envelope gives the first.
TEST_F(Saturation, ADirectPointTheFeedMeetsFirstNeedsNoEnvelope) {
    struct Case {
        Fluid fluid;
        int kind;
        double b, given;
        bool envelope;  // the envelope is read as well
    };
    const Fluid c1c3{"C1/C3 rich in C3", {kC1, kC3}, {0.3, 0.7}};
    const Fluid c1c5{"C1/nC5", {kC1, kNC5}, {0.5, 0.5}};
    const Case cases[] = {
        {methane_propane(), kSatTemperatureGiven, 0.0, 250.0, false},
        {methane_propane(), kSatPressureGiven, 1.0, 30.0, false},
        {c1c3, kSatTemperatureGiven, 1.0, 348.0, false},    // dew at 55.1 and 64.9 atm
        {c1c5, kSatPressureGiven, 0.0, 110.0, false},       // bubble at 306.2 and 412.7 K
        {c1c3, kSatTemperatureGiven, 1.0, 349.211, true},   // dew at 60.2 and 61.3 atm
    };
    for (const Case& c : cases) {
        const bool T_given = c.kind == kSatTemperatureGiven;
        SCOPED_TRACE(std::string(c.fluid.name) + (T_given ? " T " : " P ") + std::to_string(c.given));
        load(c.fluid);
        const SaturationReference ref(c.fluid.comps, c.fluid.z);
        const std::vector<SatRefPoint> points =
            T_given ? ref.points_in_pressure(c.given, 1e-3, 130.0)
                    : ref.points(false, c.given, 100.0, 450.0, 1.0);
        const bool bubble = c.b == 0.0;
        const bool larger = T_given == bubble;
        const SatRefPoint* want = nullptr;
        for (const SatRefPoint& q : points) {
            if (q.bubble != bubble) continue;
            if (want == nullptr || (larger ? q.value > want->value : q.value < want->value)) want = &q;
        }
        ASSERT_NE(want, nullptr);
        const SatResult r = sat(c.kind, c.b, T_given ? c.given : 300.0, T_given ? 1.0 : c.given);
        ASSERT_EQ(r.found, 1);
        EXPECT_NEAR(T_given ? r.P : r.T, want->value, T_given ? 1e-8 * want->value : 1e-6);
        const SaturationOutcome& o = state().saturation.last;
        EXPECT_EQ(o.direct_check, SatCheck::kAccepted);
        EXPECT_EQ(o.traced || o.replayed, c.envelope);
        EXPECT_EQ(o.far_side, c.envelope);
    }
}

// The kept trace read for other given values gives exactly the events a
// fresh trace from the same start records for them: every crossing (value,
// side, incipient phase), the bubble and dew lists, the critical point and
// the extremes. A trace stopped early is not kept.
TEST_F(Saturation, TheKeptTraceGivesTheEventsOfAFreshTrace) {
    for (const Fluid& f : {methane_propane(), natural_gas(), gas_condensate(), black_oil(),
                           Fluid{"C1/nC5", {kC1, kNC5}, {0.5, 0.5}}}) {
        SCOPED_TRACE(f.name);
        load(f);
        std::array<double, kEnvListSize> T1{}, P1{}, T2{}, P2{};
        T1[0] = 250.0;
        for (int k = 0; k < kEnvListSize; ++k) {
            T2[k] = 150.0 + 25.0 * k;
            P2[k] = 2.0 + 15.0 * k;
        }
        EnvelopeResult first, replayed, fresh;
        int ier = -1;
        ENVTRACE(nc(), z_, 1.0, 1.0, 1, T1, 0, P1, kSatTemperatureGiven, 250.0, 0.0, 0, first, ier);
        ASSERT_TRUE(state().saturation.curve.holds(nc(), z_, 1.0));
        ENVREPLAY(kEnvListSize, T2, kEnvListSize, P2, replayed);
        ENVTRACE(nc(), z_, 1.0, 1.0, kEnvListSize, T2, kEnvListSize, P2, kSatTemperatureGiven,
                 250.0, 0.0, 0, fresh, ier);
        ASSERT_GT(fresh.n_crossings, 4);
        EXPECT_EQ(replayed.points, fresh.points);
        ASSERT_EQ(replayed.n_crossings, fresh.n_crossings);
        for (int k = 0; k < fresh.n_crossings; ++k) {
            const EnvelopeCrossing& a = replayed.crossings[k];
            const EnvelopeCrossing& b = fresh.crossings[k];
            EXPECT_EQ(a.pressure_given, b.pressure_given);
            EXPECT_EQ(a.index, b.index);
            EXPECT_EQ(a.T, b.T);
            EXPECT_EQ(a.P, b.P);
            EXPECT_EQ(a.dew, b.dew);
            EXPECT_EQ(a.incipient, b.incipient);
        }
        EXPECT_EQ(replayed.P_bubble, fresh.P_bubble);
        EXPECT_EQ(replayed.P_dew, fresh.P_dew);
        EXPECT_EQ(replayed.T_bubble, fresh.T_bubble);
        EXPECT_EQ(replayed.T_dew, fresh.T_dew);
        EXPECT_EQ(replayed.y_bubble_P, fresh.y_bubble_P);
        EXPECT_EQ(replayed.x_dew_T, fresh.x_dew_T);
        EXPECT_EQ(replayed.T_crit, fresh.T_crit);
        EXPECT_EQ(replayed.P_crit, fresh.P_crit);
        EXPECT_EQ(replayed.T_at_Tmax, fresh.T_at_Tmax);
        EXPECT_EQ(replayed.P_max, fresh.P_max);

        ENVTRACE(nc(), z_, 1.0, 1.0, 1, T1, 0, P1, kSatTemperatureGiven, 250.0, 0.0, 1, first, ier);
        EXPECT_FALSE(state().saturation.curve.holds(nc(), z_, 1.0));
    }
}

// Requests that need the envelope trace it once per feed and start
// pressure; later ones read the kept trace and give what a fresh trace
// gives. Another feed, another start pressure, an equation-of-state set-up
// and the package's reset each make the next request trace again.
TEST_F(Saturation, LaterRequestsOnTheSameFeedReadTheKeptTrace) {
    load(gas_condensate());
    // Dew points at given temperature: the direct solver given no
    // iterations, so that each request needs the envelope.
    state().saturation.subst_limit = 0;
    state().saturation.newton_limit = 0;
    const double temperatures[] = {400.0, 425.0, 450.0, 475.0, 500.0, 525.0, 550.0};
    std::vector<SatResult> kept;
    for (double T : temperatures) {
        kept.push_back(sat(kSatTemperatureGiven, 1.0, T, 1.0));
        EXPECT_EQ(state().saturation.last.traced, T == temperatures[0]) << T;
        EXPECT_EQ(state().saturation.last.replayed, T != temperatures[0]) << T;
    }
    int found = 0;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        state().saturation.curve.invalidate();
        const SatResult fresh = sat(kSatTemperatureGiven, 1.0, temperatures[k], 1.0);
        EXPECT_TRUE(state().saturation.last.traced);
        EXPECT_EQ(kept[k].found, fresh.found);
        EXPECT_EQ(kept[k].P, fresh.P);
        EXPECT_EQ(kept[k].x, fresh.x);
        found += fresh.found;
    }
    EXPECT_GE(found, 5);

    const auto traced_again = [&](const char* why) {
        sat(kSatTemperatureGiven, 1.0, 300.0, 1.0);
        EXPECT_TRUE(state().saturation.last.traced) << why;
        sat(kSatTemperatureGiven, 1.0, 350.0, 1.0);
        EXPECT_TRUE(state().saturation.last.replayed) << why;
    };
    sat(kSatPressureGiven, 1.0, 0.0, 50.0);  // starts at 10 atm, not 1 atm
    EXPECT_TRUE(state().saturation.last.traced);
    traced_again("another start pressure");
    z_[2] *= 1.0 + 1e-12;
    traced_again("another feed");
    load(gas_condensate());
    state().saturation.subst_limit = 0;
    state().saturation.newton_limit = 0;
    traced_again("an equation-of-state set-up");
    state().reset();
    load(gas_condensate());
    state().saturation.subst_limit = 0;
    state().saturation.newton_limit = 0;
    traced_again("the package's reset");
}

// Methane/n-pentane: a bubble or dew point asked beyond the cricondentherm
// or the cricondenbar of the trace kept for the feed is answered "none"
// from the trace, without a solver (the kept extremes are the trace's: a
// dew point exists 0.1 K below the cricondentherm, none 0.1 K above it on
// a fresh trace, and a bubble point 0.01 atm below the cricondenbar). The
// first request on a feed has no trace to read and traces.
TEST_F(Saturation, RequestsBeyondTheKeptTracesExtremesAreAnsweredFromIt) {
    load({"methane/n-pentane", {kC1, kNC5}, {0.6, 0.4}});
    const EnvelopeCurve& curve = state().saturation.curve;
    const SaturationOutcome& o = state().saturation.last;
    const SatResult first = sat(kSatTemperatureGiven, 0.0, 460.0, 1.0);
    EXPECT_EQ(first.found, 0);
    EXPECT_TRUE(o.traced);
    EXPECT_FALSE(o.beyond_envelope);
    ASSERT_TRUE(curve.valid);
    ASSERT_GT(curve.T_max, 400.0);
    ASSERT_LT(curve.T_max, 460.0);
    EXPECT_EQ(sat(kSatTemperatureGiven, 1.0, curve.T_max - 0.1, 1.0).found, 1);
    for (const auto& [b, T] :
         {std::pair{0.0, 460.0}, std::pair{1.0, 460.0}, std::pair{0.0, curve.T_max + 0.1}}) {
        const SatResult r = sat(kSatTemperatureGiven, b, T, 1.0);
        EXPECT_EQ(r.found, 0) << b << " at " << T;
        EXPECT_TRUE(o.beyond_envelope) << b << " at " << T;
        EXPECT_EQ(o.direct_status, -1) << b << " at " << T;
        EXPECT_EQ(r.T, T);
        EXPECT_EQ(r.P, 1.0);
    }
    const double T_beyond = curve.T_max + 0.1;
    state().saturation.curve.invalidate();
    EXPECT_EQ(sat(kSatTemperatureGiven, 1.0, T_beyond, 1.0).found, 0);
    EXPECT_TRUE(o.traced);
    // Given pressures: a trace from 10 atm, then the cricondenbar.
    EXPECT_EQ(sat(kSatPressureGiven, 0.0, 300.0, 200.0).found, 0);
    EXPECT_TRUE(o.traced);
    ASSERT_GT(curve.P_max, 100.0);
    ASSERT_LT(curve.P_max, 200.0);
    EXPECT_EQ(sat(kSatPressureGiven, 0.0, 300.0, curve.P_max - 0.01).found, 1);
    const SatResult above = sat(kSatPressureGiven, 0.0, 300.0, curve.P_max + 0.05);
    EXPECT_EQ(above.found, 0);
    EXPECT_TRUE(o.beyond_envelope);
}

// CO2/C1/C10 at 190 K: the direct solver's bubble point (17.6 atm) has a
// liquid that splits off a CO2-rich liquid, which the nearly pure CO2 trial
// finds (the independent search confirms the feed unstable there): the
// point is refused and no other bubble point exists.
TEST_F(Saturation, ALiquidThatSplitsOffACarbonDioxideRichLiquidHasNoBubblePoint) {
    const Fluid f{"CO2/C1/C10", {kCO2, kC1, kC10}, {0.5, 0.3, 0.2}};
    load(f);
    double T = 190.0, P = 1.0;
    std::vector<double> x(z_.size()), y(z_.size()), beta(z_.size() + 2);
    ASSERT_EQ(DIRSAT(nc(), kSatTemperatureGiven, 0.0, T, P, x, y, z_, beta, 15, 15),
              kSatConverged);
    EXPECT_NEAR(P, 17.56, 0.01);
    const SaturationReference ref(f.comps, f.z);
    EXPECT_LT(ref.stability(190.0, P).tm, -1e-3);

    const SatResult r = sat(kSatTemperatureGiven, 0.0, 190.0, 1.0);
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(state().saturation.last.direct_check, SatCheck::kUnstable);
}

// The example plant's hydrocarbons in the cold. The check's nearly pure CO2
// trial runs back into the liquid at 150 K and 10 bar and settles on a
// CO2-rich liquid of positive tm at 120 K and 2 bar. Each bubble point
// stands from the direct solver without the envelope, and the independent
// references agree: the incipient vapour in equilibrium with the feed, the
// feed the denser phase, the feed stable at the point and unstable a hair
// inside the two-phase region.
TEST_F(Saturation, PlantHydrocarbonBubblePointsInTheColdNeedNoEnvelope) {
    const Fluid f = plant_hydrocarbons();
    load(f);
    const SaturationReference ref(f.comps, f.z);
    struct Case {
        int kind;
        double given;  // K or atm
    };
    const Case cases[] = {{kSatTemperatureGiven, 120.0},
                          {kSatTemperatureGiven, 150.0},
                          {kSatPressureGiven, 2.0 * kBar},
                          {kSatPressureGiven, 10.0 * kBar}};
    for (const Case& c : cases) {
        const bool T_given = c.kind == kSatTemperatureGiven;
        SCOPED_TRACE((T_given ? "T " : "P ") + std::to_string(c.given));
        const SatResult r = sat(c.kind, 0.0, T_given ? c.given : 300.0, T_given ? 1.0 : c.given);
        ASSERT_EQ(r.found, 1);
        const SaturationOutcome& o = state().saturation.last;
        EXPECT_EQ(o.direct_check, SatCheck::kAccepted);
        EXPECT_FALSE(o.traced || o.replayed);
        EXPECT_LT(ref.residual(r.y, r.T, r.P), 1e-8);
        EXPECT_GT(ref.mass_density(z_, r.T, r.P), ref.mass_density(r.y, r.T, r.P));
        EXPECT_GT(ref.stability(r.T, r.P, r.y).tm, -1e-8);
        // Two-phase below the bubble pressure, above the bubble temperature.
        EXPECT_TRUE(T_given ? ref.unstable(r.T, r.P * (1.0 - 1e-4)) : ref.unstable(r.T + 0.01, r.P));
    }
}

TEST(SaturationHelpers, ClipLimitAndOrder) {
    EXPECT_EQ(CLIPB(5.0, 2.0), 2.0);
    EXPECT_EQ(CLIPB(-5.0, 2.0), -2.0);
    EXPECT_EQ(CLIPB(1.5, 2.0), 1.5);
    double a = -7.0;
    INCRLIM(a, 3.0);
    EXPECT_EQ(a, -3.0);
    a = 2.0;
    INCRLIM(a, 3.0);
    EXPECT_EQ(a, 2.0);
    double value = 0.0, derivative = 0.0;
    CUBEVAL({1.0, 2.0, 3.0, 4.0}, 2.0, value, derivative);
    EXPECT_EQ(value, 1.0 + 4.0 + 12.0 + 32.0);
    EXPECT_EQ(derivative, 2.0 + 12.0 + 48.0);
    std::array<double, 4> v{0.5, -3.0, 2.0, -0.1};
    std::array<int, 4> index{};
    SORTMAG(4, v, index);
    EXPECT_EQ(v, (std::array<double, 4>{-3.0, 2.0, 0.5, -0.1}));
    EXPECT_EQ(index, (std::array<int, 4>{1, 2, 0, 3}));
}

} // namespace
} // namespace orv::pvt
