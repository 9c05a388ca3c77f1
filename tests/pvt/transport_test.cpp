// Transport properties: the methane reference fluid against published data
// and its own equation of state, the corresponding-states route for pure
// methane and pure components against published values, a natural-gas
// isotherm, the dispatch by phase letter and method, the water bridge and
// the property-method settings.
#include "pvt/transport.hpp"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "transport_fluids.hpp"

#include "common/channels.hpp"
#include "pvt/charfile.hpp"
#include "pvt/database.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/methane_ref.hpp"
#include "pvt/state.hpp"
#include "pvt/water.hpp"

namespace {

using namespace orv::pvt;
using orv::pvt::testing::defined;
using orv::pvt::testing::load;

// Methane with exactly the reference fluid's critical constants and molar
// mass, so that the corresponding-states map is the identity.
FluidComponent reference_methane() {
    FluidComponent c = defined(101);
    c.Tc_K = kMethaneTc_K;
    c.Pc_atm = kMethanePc_atm;
    c.M_gmol = kMethaneM_gmol;
    c.tp_gmol = kMethaneM_gmol;
    return c;
}

// Captures what ERRWARN prints on the package's print channel 0.
class PrintCapture {
public:
    PrintCapture() { orv::io::channels().set_default_output(&out_); }
    ~PrintCapture() { orv::io::channels().set_default_output(nullptr); }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

double rel(double a, double b) { return std::abs(a - b) / std::abs(b); }

// ------------------------------------------------------- methane reference

// Published methane data: normal boiling point 111.667 K, saturated-liquid
// density there 422.36 kg/m3 (26.33 mol/L) and saturated-vapour density
// 1.8164 kg/m3 (0.1132 mol/L) (Setzmann & Wagner 1991); dilute gas at 300 K
// and 1 atm: viscosity 11.2 micro-Pa s, thermal conductivity 34.4 mW/(m K)
// (Younglove & Ely 1987, NIST tables).
// Tolerances: the boiling point 0.1 K and the liquid density 0.1 %, the
// vapour density 0.5 %: the vapour-pressure correlation and the 1974 MBWR
// fit; the dilute-gas values 2 %: the correlation gives 11.26 and 35.06.
TEST(MethaneReference, AgreesWithPublishedSaturationAndDiluteGasData) {
    EXPECT_NEAR(CH4PSAT(kMethaneTc_K), kMethanePc_atm, 1e-6 * kMethanePc_atm);

    double lo = 100.0, hi = 120.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (CH4PSAT(mid) < 1.0 ? lo : hi) = mid;
    }
    const double Tb = 0.5 * (lo + hi);
    EXPECT_NEAR(Tb, 111.667, 0.1);

    double P = 1.0;
    double rho_liq = 0.0;
    CH4PHDEN(Tb, P, kMethaneLiquid, rho_liq);
    EXPECT_LT(rel(rho_liq, 26.33), 1e-3) << rho_liq;
    P = 1.0;
    double rho_vap = 0.0;
    CH4PHDEN(Tb, P, kMethaneVapour, rho_vap);
    EXPECT_LT(rel(rho_vap, 1.8164 / 16.043), 5e-3) << rho_vap;

    const double rho_ideal = 0.016043 / (300.0 * kMethaneRIdeal);  // g/cm3 at 1 atm
    EXPECT_LT(rel(CH4VISC(rho_ideal, 300.0), 112.0), 0.02);          // micropoise
    EXPECT_LT(rel(CH4TCOND(rho_ideal, 300.0), 34.4), 0.02);
}

// The Newton derivative is the exact density derivative of the pressure, and
// the density solver inverts the equation on the gas, liquid and
// supercritical branches and in the ideal-gas limit.
TEST(MethaneReference, EquationOfStateIsConsistentAndInverted) {
    struct State { double rho, T; };
    for (const State s : {State{0.01, 300.0}, State{5.0, 250.0}, State{15.0, 150.0},
                          State{27.0, 110.0}, State{30.0, 60.0}}) {
        const double h = 1e-6 * s.rho;
        const double fd = (CH4MBWR(s.rho + h, s.T, 1) - CH4MBWR(s.rho - h, s.T, 1)) / (2 * h);
        EXPECT_NEAR(CH4MBWR(s.rho, s.T, 2), fd, 1e-6 * std::abs(fd) + 1e-6)
            << "rho " << s.rho << " T " << s.T;
    }

    struct PT { double P, T; };
    for (const PT s : {PT{1.0, 300.0}, PT{100.0, 300.0}, PT{500.0, 200.0}, PT{5.0, 150.0},
                       PT{50.0, 150.0}, PT{1.0, 100.0}, PT{200.0, 100.0}, PT{1000.0, 400.0}}) {
        const double rho = CH4DENS(s.P, s.T);
        ASSERT_GT(rho, 0.0) << "P " << s.P << " T " << s.T;
        // Converged to 1e-7 in pressure or in density, whichever came first.
        const double slope = CH4MBWR(rho, s.T, 2);
        EXPECT_LE(std::abs(CH4MBWR(rho, s.T, 1) - s.P), 1e-7 * s.P + 2e-7 * slope * rho)
            << "P " << s.P << " T " << s.T;
    }
    EXPECT_NEAR(CH4DENS(1e-4, 300.0), 1e-4 / (kMethaneR * 300.0), 1e-6 * 1e-4 / (kMethaneR * 300.0));
}

// Below the critical temperature the side decides the branch: a vapour-side
// state at or above the vapour pressure, and a liquid-side state at or below
// it, is moved 1e-9 atm onto its own side; no side and supercritical states
// are left where they are. Below 24 K the equation is evaluated at 24 K.
TEST(MethaneReference, SideGuardKeepsTheBranch) {
    const double T = 150.0;
    const double Ps = CH4PSAT(T);
    struct Case { int side; double P; double P_used; bool liquid; };
    for (const Case c : {Case{kMethaneLiquid, 5.0, Ps + 1e-9, true},
                         Case{kMethaneLiquid, 20.0, 20.0, true},
                         Case{kMethaneVapour, 20.0, Ps - 1e-9, false},
                         Case{kMethaneVapour, 5.0, 5.0, false},
                         Case{kMethaneNoSide, 5.0, 5.0, false},
                         Case{kMethaneNoSide, 20.0, 20.0, true}}) {
        double P = c.P;
        double rho = 0.0;
        CH4PHDEN(T, P, c.side, rho);
        EXPECT_DOUBLE_EQ(P, c.P_used) << "side " << c.side << " P " << c.P;
        EXPECT_EQ(rho > 10.0, c.liquid) << "side " << c.side << " P " << c.P << " rho " << rho;
    }
    double P = 100.0;
    double rho = 0.0;
    CH4PHDEN(200.0, P, kMethaneLiquid, rho);
    EXPECT_EQ(P, 100.0);

    EXPECT_DOUBLE_EQ(CH4DENS(10.0, 20.0), CH4DENS(10.0, 24.0));
}

// A pressure the equation cannot reach (here a negative one) ends the
// iteration after 50 steps with density 0 and the message as an error.
TEST(MethaneReference, UnreachablePressureGivesZeroDensityAndMessage) {
    state().reset();
    PrintCapture capture;
    EXPECT_EQ(CH4DENS(-1.0, 150.0), 0.0);
    EXPECT_NE(capture.text().find("*** ERROR ***"), std::string::npos);
    EXPECT_NE(capture.text().find("ITERATION FOR METHANE DENSITY HAS NOT CONVERGED."),
              std::string::npos);
}

// ------------------------------------------------------- corresponding states

// Methane mapped onto itself: the viscosity is the methane correlation's at
// the same state (the coupling factors differ only through 0.030998 against
// 0.031 and 16.043 against 16.042). The conductivity's internal part uses the
// component table's ideal-gas heat capacity in the mixture term and the
// reference's own polynomial in the methane term (about 0.6 J/(mol K) apart
// at 300 K), so it may differ by up to 2 %.
TEST(CorrespondingStates, PureMethaneReproducesTheMethaneCorrelations) {
    load({reference_methane()});
    const std::vector<double> x{1.0};
    struct Case { double P, T; char letter; };
    for (const Case c : {Case{1.0, 300.0, 'V'}, Case{100.0, 300.0, 'H'}, Case{300.0, 250.0, 'H'},
                         Case{10.0, 150.0, 'V'}, Case{50.0, 150.0, 'L'}, Case{1.0, 111.67, 'L'}}) {
        double visc = 0.0, tcond = 0.0;
        CSPTRANS(1, methane_side(c.letter), 1, c.P, c.T, x, visc, tcond);
        double P = c.P, rho = 0.0;
        CH4PHDEN(c.T, P, methane_side(c.letter), rho);
        EXPECT_LT(rel(visc, CH4VISC(rho * 0.016042, c.T) * 1e-4), 1e-4)
            << c.letter << " P " << c.P << " T " << c.T;
        EXPECT_LT(rel(tcond, CH4TCOND(rho * 0.016043, c.T)), 0.02)
            << c.letter << " P " << c.P << " T " << c.T;
    }
}

// Other pure fluids through the methane map against published values
// (NIST Chemistry WebBook fluid tables: Lemmon, McLinden & Friend), gases at
// 300 K and 1 atm, n-decane liquid at 298.15 K and 1 atm. Tolerance 8 %:
// the corresponding-states method's own accuracy for single components (the
// largest departure here, propane's viscosity, is 5 %).
TEST(CorrespondingStates, PureComponentsAgreeWithPublishedValues) {
    struct Case {
        const char* name;
        FluidComponent comp;
        double T;
        char letter;
        double visc_cP;
        double tcond;  // mW/(m K); 0 where not compared
    };
    FluidComponent decane;
    decane.code = 10;
    decane.index = index_of_code(10);
    decane.Tc_K = 617.7;
    decane.Pc_atm = 20.8;
    decane.omega = 0.49;
    decane.M_gmol = 142.28;
    decane.tp_gmol = 142.28;
    decane.Tb_K = 447.3;
    decane.rho_gcm3 = 0.730;
    decane.z = 1.0;
    const Case cases[] = {
        {"N2", defined(202), 300.0, 'V', 0.01789, 0.0},
        {"CO2", defined(203), 300.0, 'V', 0.01502, 16.77},
        {"C2", defined(102), 300.0, 'V', 0.00935, 21.3},
        {"C3", defined(103), 300.0, 'V', 0.00817, 18.0},
        {"nC10", decane, 298.15, 'L', 0.850, 0.0},
    };
    for (const Case& c : cases) {
        load({c.comp});
        const std::vector<double> x{1.0};
        double visc = 0.0, tcond = 0.0;
        CSPTRANS(1, methane_side(c.letter), 1, 1.0, c.T, x, visc, tcond);
        EXPECT_LT(rel(visc, c.visc_cP), 0.08) << c.name << " viscosity " << visc;
        if (c.tcond > 0.0) {
            EXPECT_LT(rel(tcond, c.tcond), 0.08) << c.name << " conductivity " << tcond;
        }
    }
}

// A natural gas along the 320 K isotherm from 1 to 600 atm: density (from
// the cubic equation of state), viscosity and conductivity all rise.
TEST(CorrespondingStates, MixtureTransportRisesWithDensityAlongAnIsotherm) {
    load({defined(202), defined(203), defined(101), defined(102), defined(103), defined(105)});
    const std::vector<double> x{0.01, 0.01, 0.85, 0.07, 0.04, 0.02};
    const double T = 320.0;
    double last_rho = 0.0, last_visc = 0.0, last_tcond = 0.0;
    for (double P : {1.0, 10.0, 25.0, 50.0, 100.0, 150.0, 200.0, 300.0, 400.0, 600.0}) {
        int indicator = 0;
        double Pe = P, Z = 0.0;
        std::array<double, kEosResultSize> res{};
        EOSFUG(0, kRootGibbs, indicator, T, Pe, Z, x, {}, {}, {}, {}, res);
        const double rho = MIXMOLW(1, 6, x) * P / (82.05 * T * Z);
        double visc = 0.0, tcond = 0.0;
        CSPTRANS(1, kMethaneNoSide, 6, P, T, x, visc, tcond);
        EXPECT_GT(rho, last_rho) << P;
        EXPECT_GT(visc, last_visc) << P;
        EXPECT_GT(tcond, last_tcond) << P;
        last_rho = rho;
        last_visc = visc;
        last_tcond = tcond;
    }
}

// ------------------------------------------------------------ dispatch

// Viscosity and conductivity by phase letter and method: hydrocarbon letters
// by corresponding states under method 1 only; W the pure-water value under
// any non-zero method, whatever the phase holds; other letters and method 0
// leave the value. The combined mode gives what the single calls give.
TEST(TransportDispatch, LetterAndMethodChooseTheRoute) {
    load({defined(201), defined(101), defined(103)});
    const std::vector<double> x{0.0, 0.3, 0.7};
    const double P = 30.0, T = 300.0;
    double v_csp = 0.0, t_csp = 0.0;
    CSPTRANS(1, kMethaneLiquid, 3, P, T, x, v_csp, t_csp);
    const WaterProperties w = WATPROP(kWaterViscosity + kWaterConductivity, T, P);
    ASSERT_EQ(w.region, kWaterCompressedLiquid);

    constexpr double kLeft = -7.0;  // what the caller left in the output
    struct Case { int method; char letter; double visc; double tcond; };
    for (const Case c : {Case{1, 'L', v_csp, t_csp}, Case{0, 'L', kLeft, kLeft},
                         Case{2, 'L', kLeft, kLeft}, Case{1, 'W', w.visc_cP[0], w.cond_mWmK[0]},
                         Case{2, 'W', w.visc_cP[0], w.cond_mWmK[0]}, Case{0, 'W', kLeft, kLeft},
                         Case{1, 'X', kLeft, kLeft}}) {
        state().transport.viscosity_method = c.method;
        state().transport.conductivity_method = c.method;
        double visc = kLeft, tcond = kLeft;
        int ier = -1;
        VISCPHAS(3, P, T, x, c.letter, visc, ier);
        EXPECT_EQ(ier, 0);
        ier = -1;
        TCONPHAS(3, P, T, x, c.letter, tcond, ier);
        EXPECT_EQ(ier, 0);
        EXPECT_DOUBLE_EQ(visc, c.visc) << "method " << c.method << " letter " << c.letter;
        EXPECT_DOUBLE_EQ(tcond, c.tcond) << "method " << c.method << " letter " << c.letter;
    }

    // Mode 0 computes the viscosity only.
    double visc = 0.0, tcond = kLeft;
    CSPTRANS(0, kMethaneLiquid, 3, P, T, x, visc, tcond);
    EXPECT_DOUBLE_EQ(visc, v_csp);
    EXPECT_EQ(tcond, kLeft);

    EXPECT_THROW(CSPTRANS(1, kMethaneLiquid, 47, P, T, x, visc, tcond), std::out_of_range);
    EXPECT_THROW(CSPTRANS(1, kMethaneLiquid, 4, P, T, x, visc, tcond), std::out_of_range);
}

// The reference methane's ideal-gas heat capacity enters the conductivity of
// every gas; with the database's polynomial it stays positive to 1500 K (a
// wrong sign of its cubic term made CO2 gas go negative above about 1290 K).
TEST(TransportDispatch, GasConductivityStaysPositiveAtHighTemperature) {
    load({defined(203)});
    const std::vector<double> x{1.0};
    double previous = 0.0;
    for (double T : {600.0, 900.0, 1200.0, 1500.0}) {
        double tcond = 0.0;
        int ier = -1;
        CSPTCON(1, 1.0, T, x, 'V', tcond, ier);
        EXPECT_EQ(ier, 0);
        EXPECT_GT(tcond, previous) << T << " K";  // rises with T in the dilute gas
        previous = tcond;
    }
}

// The water bridge takes the saturated liquid's values at a saturated state
// and the one-state values otherwise, copies only what is requested, and
// asks for the heat capacities when Cp/Cv or sound speed is wanted.
TEST(TransportDispatch, WaterBridgeCopiesTheRequestedSlot) {
    const double T = 400.0;
    struct Case { double P; std::size_t slot; };
    for (const Case c : {Case{WATPSAT(T), kWaterLiquidSlot}, Case{50.0, kWaterOneState},
                         Case{1.0, kWaterOneState}}) {
        const WaterProperties w = WATPROP(kWaterAll, T, c.P);
        double visc = -1, tcond = -1, surf = -1, cpcv = -1, sound = -1;
        int ier = -1;
        WATPHASE(c.P, T, 1, 1, 1, 1, 1, visc, tcond, surf, cpcv, sound, ier);
        EXPECT_EQ(ier, 0);
        EXPECT_DOUBLE_EQ(visc, w.visc_cP[c.slot]) << c.P;
        EXPECT_DOUBLE_EQ(tcond, w.cond_mWmK[c.slot]) << c.P;
        EXPECT_DOUBLE_EQ(surf, w.surface_mNm) << c.P;
        EXPECT_DOUBLE_EQ(cpcv, w.cp_cv[c.slot]) << c.P;
        EXPECT_DOUBLE_EQ(sound, w.sound_ms[c.slot]) << c.P;
        EXPECT_GT(sound, 0.0);

        double only_sound = -1, untouched = -1;
        WATPHASE(c.P, T, 0, 0, 0, 0, 1, untouched, untouched, untouched, untouched, only_sound, ier);
        EXPECT_DOUBLE_EQ(only_sound, w.sound_ms[c.slot]) << c.P;
        EXPECT_EQ(untouched, -1);
    }
}

// ------------------------------------------------------------ settings

// The settings are package state: stored by PROPSET, defaults for the
// viscosity coefficients unless the caller gives its own, cleared by the
// package's reset; a count or array that does not fit is refused.
TEST(PropertyMethodSettings, StoredDefaultedAndChecked) {
    state().reset();
    const std::vector<double> m{16.043, 44.097, 250.0};
    int ier = -1;
    PROPSET(3, 1, 1, 0, 2, 1, 0, 1, m, 0, {}, ier);
    EXPECT_EQ(ier, 0);
    const TransportSettings& ts = state().transport;
    EXPECT_EQ(ts.density_method, 1);
    EXPECT_EQ(ts.conductivity_method, 0);
    EXPECT_EQ(ts.ift_method, 2);
    EXPECT_EQ(ts.sound_method, (std::array<int, 3>{1, 0, 1}));
    EXPECT_EQ(ts.m[2], 250.0);
    EXPECT_EQ(ts.m[3], 0.0);
    EXPECT_EQ(ts.visc_coeff, kDefaultViscosityCoefficients);

    const std::vector<double> own{1, 2, 3, 4, 5};
    PROPSET(3, 2, 1, 1, 2, 1, 1, 1, m, 1, own, ier);
    EXPECT_EQ(ts.visc_coeff, (std::array<double, 5>{1, 2, 3, 4, 5}));

    state().reset();
    EXPECT_EQ(state().transport.viscosity_method, 0);
    EXPECT_EQ(state().transport.m[0], 0.0);

    EXPECT_THROW(PROPSET(47, 2, 1, 1, 2, 1, 1, 1, std::vector<double>(47), 0, {}, ier),
                 std::out_of_range);
    EXPECT_THROW(PROPSET(4, 2, 1, 1, 2, 1, 1, 1, m, 0, {}, ier), std::out_of_range);
    EXPECT_THROW(PROPSET(3, 2, 1, 1, 2, 1, 1, 1, m, 1, std::vector<double>(4), ier),
                 std::out_of_range);
}

} // namespace
