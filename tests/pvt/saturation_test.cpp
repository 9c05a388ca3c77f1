// Saturation points: bubble and dew pressures at a given temperature and
// temperatures at a given vapour fraction and pressure, by the direct
// solver and by the phase-envelope fallback. Checked against independent
// references: the vapour pressure of a pure component from equal
// fugacities of the two roots of the textbook cubic (found by bisection),
// and the two-phase PT flash at each returned point.
#include "pvt/saturation.hpp"

#include "eos_test_fluids.hpp"
#include "pvt/envelope.hpp"
#include "pvt/interface.hpp"
#include "pvt/tp_flash.hpp"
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

} // namespace
} // namespace orv::pvt
