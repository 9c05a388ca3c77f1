#include "methanol/tubular_reactor.hpp"

#include "methanol/correlations.hpp"
#include "methanol/stiff_integrator.hpp"
#include "methanol_fixture.hpp"
#include "reactor_case.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace orv::methanol {
namespace {

using test::ReactorCase;

enum class Rev { First, Loop };

const char* name(Rev r) { return r == Rev::First ? "REAKTOR" : "REAKTOR_LOOP"; }

class TubularReactor : public test::MethanolTest {
protected:
    // The synthesis loop's set-up: spline activity, catalyst from 0.37 m,
    // the wall solve starting at the coolant temperature.
    void SetUp() override {
        test::MethanolTest::SetUp();
        state().interp_kind = 2;
        state().reakparam.z_0 = 0.37;
    }

    ReactorOutput run(Rev r, ReactorCase& c, ReactorOutput out) {
        state().heat_f.T_w = c.t_cool;
        if (r == Rev::First) {
            WallProfile wall = c.wall();
            REAKTOR(c.input(), out, wall);
        } else {
            REAKTOR_LOOP(c.input(), out);
        }
        return out;
    }
    ReactorOutput run(Rev r, ReactorCase& c) { return run(r, c, c.output()); }

    void tolerances(double factor) {
        state().reakdata.rtol = 1e-10 * factor;
        state().reakdata.atol = 1e-11 * factor;
    }
};

// Flows of C, H and O atoms (kmol/h) of a stream of seven fractions.
std::array<double, 3> atoms(double flow, const std::array<double, 7>& y) {
    const double C = y[0] + y[1] + y[4] + y[5];
    const double H = 2 * y[2] + 2 * y[3] + 4 * y[4] + 4 * y[5];
    const double O = y[0] + 2 * y[1] + y[3] + y[4];
    return {flow * C, flow * H, flow * O};
}

TEST_F(TubularReactor, InactiveCatalystAndCoolantAtTheGasTemperatureGiveErgunsPressure) {
    for (Rev r : {Rev::First, Rev::Loop}) {
        ReactorCase c;
        c.activity_val.assign(5, 0.0);
        c.t_cool = c.t_in;
        const ReactorOutput out = run(r, c);
        ASSERT_EQ(out.error_flag, 0) << name(r);
        // dP/dz = -K / P at constant temperature and composition, so
        // P^2 = P0^2 - 2 K z. The integration error at the default
        // tolerances (1e-10 relative) is 0.8e-9 of P at the outlet, 1.5e-9 in
        // the first revision, whose fresh starts at z_0 and L_c begin again
        // with first-order steps; the bound is 2e-9.
        const auto& MW = state().reakdata.MW;
        double M = 0, rest = 1;
        for (int i = 0; i < 5; ++i) {
            M += MW[i] * c.y_in[i];
            rest -= c.y_in[i];
        }
        M += MW[5] * rest;
        const double eps = c.par[5], d_p = c.par[8], R_t = c.par[3] / 2;
        const double G = M * c.f_in * 1000 / 3600 / c.tubes / (double(3.14159f) * R_t * R_t);
        const double mu = 6.72e-6 + 2.1875e-8 * c.t_in;
        const double K = (1 - eps) * (1.75 * G + 150 * (1 - eps) * mu / d_p) / (eps * eps * eps) * G * 8.314 * c.t_in /
                         (M * 1e5 * d_p * 1e5);
        const int first = r == Rev::First ? 1 : 2;
        for (int k = first; k <= 10; ++k) {
            const double z = c.grid[k - 1];
            EXPECT_NEAR(c.at(1, k), std::sqrt(c.p_in * c.p_in - 2 * K * z), 2e-9 * c.p_in) << name(r) << " z " << z;
            for (int i = 2; i <= 6; ++i) EXPECT_NEAR(c.at(i, k), c.y_in[i - 2], 1e-12) << name(r);
            EXPECT_NEAR(c.at(7, k), c.t_in - 273.15, 1e-12) << name(r);
            EXPECT_EQ(c.at(8, k), 0.0);
        }
        EXPECT_NEAR(out.p_out, c.at(1, 10), 0.0);
        EXPECT_NEAR(out.t_out, c.t_in, 1e-10);
    }
}

struct Converged {
    Rev revision;
    const char* what;
    std::function<void(ReactorCase&)> set_up;
};

TEST_F(TubularReactor, TighterTolerancesAgreeAndConserveAtomsBetter) {
    double steam_T = 0, steam_H = 0;
    STEAM(34.0, steam_T, steam_H);  // boiling water around the synthesis loop's tubes
    const Converged cases[] = {
        {Rev::Loop, "stand-alone loop", [](ReactorCase&) {}},
        {Rev::First, "synthesis loop", [steam_T](ReactorCase& c) { c.t_cool = steam_T; }},
    };
    for (const Converged& k : cases) {
        ReactorCase normal, tight;
        k.set_up(normal);
        k.set_up(tight);
        tolerances(1.0);
        const ReactorOutput a = run(k.revision, normal);
        tolerances(0.01);
        const ReactorOutput b = run(k.revision, tight);
        ASSERT_EQ(a.error_flag, 0) << k.what;
        ASSERT_EQ(b.error_flag, 0) << k.what;
        for (int kk = 2; kk <= 10; ++kk)
            for (int i = 1; i <= 8; ++i)
                EXPECT_NEAR(normal.at(i, kk), tight.at(i, kk), 1e-7 * std::abs(tight.at(i, kk)) + 1e-12)
                    << k.what << " row " << i << " point " << kk;
        EXPECT_NEAR(a.f_out, b.f_out, 1e-7 * b.f_out);
        EXPECT_NEAR(a.p_out, b.p_out, 1e-7 * b.p_out);
        EXPECT_NEAR(a.t_out, b.t_out, 1e-7 * b.t_out);
        for (int i = 0; i < 7; ++i) EXPECT_NEAR(a.y_out[i], b.y_out[i], 1e-7 * b.y_out[i] + 1e-12);

        // Mass flow: the outlet flows are built from the inlet mass flow.
        const auto& MW = state().reakdata.MW;
        auto mass = [&MW](double f, const std::array<double, 7>& y) {
            double m = 0, rest = 1;
            for (int i = 0; i < 5; ++i) {
                m += MW[i] * y[i];
                rest -= y[i];
            }
            return f * (m + MW[5] * rest);
        };
        const std::array<double, 7>& y_in = normal.y_in;
        EXPECT_NEAR(mass(a.f_out, a.y_out), mass(normal.f_in, y_in), 1e-12 * mass(normal.f_in, y_in));

        // Atoms per unit mass are linear invariants of the equations in the
        // fractions, and the BDF formulas keep linear invariants: the
        // imbalance stays at the rounding level (well inside the 1e-7 that
        // the tolerance would allow) in both runs.
        const auto in = atoms(normal.f_in, y_in), out_a = atoms(a.f_out, a.y_out), out_b = atoms(b.f_out, b.y_out);
        for (int e = 0; e < 3; ++e) {
            EXPECT_NEAR(out_a[e], in[e], 1e-12 * in[e]) << k.what << " element " << e;
            EXPECT_NEAR(out_b[e], in[e], 1e-12 * in[e]) << k.what << " element " << e;
        }

        double sum = 0;
        for (double y : a.y_out) sum += y;
        EXPECT_NEAR(sum, 1.0, 2e-16);
        EXPECT_DOUBLE_EQ(a.y_out[5], normal.f_in * y_in[5] / a.f_out);
    }
}

TEST_F(TubularReactor, RestartAtTheStartOfTheCatalystKeepsTheProfileContinuous) {
    ReactorCase at_z0, after;
    at_z0.grid = {0.0, 0.37, 0.370001, 2.0};
    after.grid = {0.0, 0.2, 0.37, 2.0};
    run(Rev::First, at_z0);
    run(Rev::First, after);
    // The same state at z_0, whatever the grid before it.
    for (int i = 1; i <= 7; ++i) EXPECT_NEAR(at_z0.at(i, 2), after.at(i, 3), 1e-9 * std::abs(after.at(i, 3)) + 1e-12);
    // A micrometre behind z_0 the reaction has hardly begun.
    EXPECT_NEAR(at_z0.at(1, 3), at_z0.at(1, 2), 1e-6);
    for (int i = 2; i <= 6; ++i) EXPECT_NEAR(at_z0.at(i, 3), at_z0.at(i, 2), 1e-5);
    EXPECT_NEAR(at_z0.at(7, 3), at_z0.at(7, 2), 1e-3);
    EXPECT_NEAR(at_z0.at(2, 2), at_z0.y_in[0], 1e-12);  // no reaction before z_0
    EXPECT_LT(at_z0.at(2, 4), at_z0.at(2, 3));           // CO is consumed after it
}

TEST_F(TubularReactor, CoolingEndsAtTheCooledLengthInTheFirstRevisionOnly) {
    ReactorCase c;
    c.activity_val.assign(5, 0.0);
    c.t_cool = c.t_in - 20.0;
    ASSERT_EQ(run(Rev::First, c).error_flag, 0);
    EXPECT_LT(c.q_cool[8], 0.0);  // (T_c - T) < 0 up to L_c = 7.25 m
    EXPECT_EQ(c.q_cool[9], 0.0);  // 7.46 m
    // Without reaction, beyond L_c only the loop revision still cools.
    const std::array<double, 7> Y = {80.0, 0.05, 0.05, 0.68, 0.005, 0.005, 230.0};
    std::array<double, 7> first{}, loop{};
    for (double z : {7.0, 7.4}) {
        ASSERT_EQ(PHFBR(z, Y, first), 0);
        ASSERT_EQ(PHFBR_LOOP(z, Y, loop), 0);
        EXPECT_LT(loop[6], 0.0) << z;
        if (z < 7.25) {
            EXPECT_LT(first[6], 0.0);
        } else {
            EXPECT_EQ(first[6], 0.0);
        }
    }
}

TEST_F(TubularReactor, IntegratorFailureKeepsThePointsReachedAndTheOutlet) {
    for (Rev r : {Rev::First, Rev::Loop}) {
        ReactorCase c;
        state().reactor_seam.rhs_fails_from_point = 3;
        ReactorOutput before = c.output();
        before.f_out = -7;
        before.p_out = -7;
        before.t_out = -7;
        before.y_out.fill(-7);
        const ReactorOutput out = run(r, c, before);
        EXPECT_EQ(out.error_flag, kIntegratorRhsFailure) << name(r);
        // With its pressure left, the failure is the integrator's.
        EXPECT_FALSE(out.pressure_exhausted) << name(r);
        EXPECT_EQ(state().reactor_choke.count, 0) << name(r);
        EXPECT_EQ(out.f_out, -7);
        EXPECT_EQ(out.p_out, -7);
        EXPECT_EQ(out.t_out, -7);
        EXPECT_EQ(out.y_out[0], -7);
        if (r == Rev::First) {
            EXPECT_EQ(c.at(1, 1), c.p_in);
        }
        for (int i = 1; i <= 8; ++i) {
            EXPECT_NE(c.at(i, 2), -1.0) << name(r);
            EXPECT_EQ(c.at(i, 3), -1.0) << name(r);
        }
        state().reactor_seam.rhs_fails_from_point = 0;
        take_lines();
    }
}

// The tubes' limit, which the flowsheets name as such: the flow, the inlet
// pressure and where along the tubes the pressure was spent.
TEST_F(TubularReactor, PressureDrivenToZeroIsARightHandSideFailure) {
    for (Rev r : {Rev::First, Rev::Loop}) {
        ReactorCase c;
        c.f_in = 1e6;  // twenty times the flow: Ergun's drop exhausts the pressure
        const long before = state().reactor_choke.count;
        const ReactorOutput out = run(r, c);
        EXPECT_EQ(out.error_flag, kIntegratorRhsFailure) << name(r);
        EXPECT_TRUE(out.pressure_exhausted) << name(r);
        const ReactorChoke& choke = state().reactor_choke;
        EXPECT_EQ(choke.count, before + 1) << name(r);
        EXPECT_EQ(choke.flow, c.f_in) << name(r);
        EXPECT_EQ(choke.p_in, c.p_in) << name(r);
        EXPECT_GT(choke.z, 0.0) << name(r);
        EXPECT_LT(choke.z, c.grid.back()) << name(r);
        for (double v : c.profile) EXPECT_TRUE(std::isfinite(v));
        EXPECT_GT(c.at(1, 2), 0.0);
        take_lines();
    }
}

TEST_F(TubularReactor, IllegalInputIsRefusedBeforeAnythingIsTouched) {
    struct Case {
        const char* what;
        std::function<void(ReactorCase&)> spoil;
    };
    const Case cases[] = {
        {"no tubes", [](ReactorCase& c) { c.tubes = 0; }},
        {"no activity points", [](ReactorCase& c) { c.activity_pos.clear(); c.activity_val.clear(); }},
        {"one activity point for a spline", [](ReactorCase& c) { c.activity_pos = {0.0}; c.activity_val = {1.0}; }},
        {"13 activity points", [](ReactorCase& c) {
             c.activity_pos.clear();
             for (int i = 0; i < 13; ++i) c.activity_pos.push_back(0.5 * i);
             c.activity_val.assign(13, 1.0);
         }},
        {"activity positions repeated", [](ReactorCase& c) { c.activity_pos[2] = c.activity_pos[1]; }},
        {"activity positions decreasing", [](ReactorCase& c) { c.activity_pos[2] = 0.5; }},
        {"one grid point", [](ReactorCase& c) { c.grid = {0.0}; }},
        {"122 grid points", [](ReactorCase& c) {
             c.grid.clear();
             for (int i = 0; i < 122; ++i) c.grid.push_back(0.05 * i);
         }},
        {"grid positions repeated", [](ReactorCase& c) { c.grid[4] = c.grid[3]; }},
        {"grid positions decreasing", [](ReactorCase& c) { c.grid[4] = 1.0; }},
    };
    for (Rev r : {Rev::First, Rev::Loop}) {
        for (const Case& k : cases) {
            ReactorCase c;
            k.spoil(c);
            ReactorOutput before = c.output();
            before.f_out = -7;
            const ReactorOutput out = run(r, c, before);
            EXPECT_EQ(out.error_flag, kIntegratorIllegalInput) << name(r) << ": " << k.what;
            EXPECT_EQ(out.f_out, -7);
            EXPECT_EQ(c.profile, std::vector<double>(8 * 121, -1.0)) << k.what;
            EXPECT_EQ(c.t_wall, std::vector<double>(121, -1.0)) << k.what;
            const auto lines = take_lines();
            ASSERT_EQ(lines.size(), 1u) << k.what;
            EXPECT_EQ(lines[0].rfind(std::string(" ") + name(r) + ": illegal input: ", 0), 0u) << lines[0];
        }
    }
    // Linear activity takes a single point.
    state().interp_kind = 1;
    ReactorCase c;
    c.activity_pos = {0.0};
    c.activity_val = {0.8};
    EXPECT_EQ(run(Rev::First, c).error_flag, 0);
    EXPECT_EQ(c.at(8, 10), 0.8);
}

TEST_F(TubularReactor, RadialTemperaturesFollowTheDirectionOfTheHeatFlow) {
    ReactorCase c;
    ASSERT_EQ(run(Rev::First, c).error_flag, 0);  // sets the bed, tube and flow data
    const double T_c = state().reakparam.T_c;     // deg C
    for (double dT : {25.0, -25.0}) {
        std::array<double, 7> Y = {80.0, 0.02, 0.04, 0.63, 0.02, 0.06, T_c + dT};
        double centre = 0, wall = 0, Q = 0;
        state().heat_f.T_w = c.t_cool;
        TEMPS(5.0, Y, centre, wall, Q);
        const double bed = Y[6];
        if (dT > 0) {  // coolant colder than the gas
            EXPECT_GT(centre, bed);
            EXPECT_GT(bed, wall);
            EXPECT_GT(wall, T_c);
            EXPECT_LT(Q, 0.0);
        } else {
            EXPECT_LT(centre, bed);
            EXPECT_LT(bed, wall);
            EXPECT_LT(wall, T_c);
            EXPECT_GT(Q, 0.0);
        }
    }
}

} // namespace
} // namespace orv::methanol
