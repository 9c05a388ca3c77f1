// Pure-water properties: comparison with IAPWS reference values over the
// single-phase grid and the saturation curve, thermodynamic consistency of
// the steam equation, the request word and regions of WATPROP, the
// conductivity's pressure bound and one-bar switch, and the warnings of the
// iterative solvers.
#include "pvt/water.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/channels.hpp"
#include "pvt/state.hpp"

namespace {

using namespace orv::pvt;

// kJ/(kg K) per unit of the package's caloric results.
constexpr double Rw = kWaterRw;
// atm cm3/g in J/g as the steam equation sees it: its pressure carries the
// gas constant 82.05/18.015 atm cm3/(g K) and its caloric results
// 8.314/18.015 J/(g K), which differ by 3.7e-5 relative (0.101325 J per
// atm cm3 would leave that mismatch in every Maxwell relation).
constexpr double kJoulePerAtmCm3 = kWaterRw / kWaterRp;

const std::string kDataDir = std::string(ORV_TEST_DATA_DIR) + "/water/";

// Rows of a CSV file with '#' comment lines and a header line, by column name.
struct Table {
    std::vector<std::string> names;
    std::vector<std::vector<double>> rows;

    double at(std::size_t row, const std::string& name) const {
        const auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) throw std::runtime_error("no column " + name);
        return rows.at(row).at(static_cast<std::size_t>(it - names.begin()));
    }
};

Table readCsv(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot open " + file);
    Table t;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream ss(line);
        std::string cell;
        if (t.names.empty()) {
            while (std::getline(ss, cell, ',')) t.names.push_back(cell);
            continue;
        }
        std::vector<double> row;
        while (std::getline(ss, cell, ',')) row.push_back(std::stod(cell));
        t.rows.push_back(row);
    }
    return t;
}

// Captures what ERRWARN prints on the package's print channel 0.
class MessageCapture {
public:
    MessageCapture() {
        state().reset();
        orv::io::channels().set_default_output(&out_);
    }
    ~MessageCapture() { orv::io::channels().set_default_output(nullptr); }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

// ------------------------------------------------------------ coefficients

// The compiled table equals the transcription of the 1969 steam tables that
// was checked against IAPWS-95 (tests/data/water/steam-1969-A.txt, from the
// project's reference data): a sign or digit slip changes the equation.
TEST(WaterCoefficients, SteamEquationTableMatchesCheckedTranscription) {
    std::ifstream in(kDataDir + "steam-1969-A.txt");
    ASSERT_TRUE(in) << "steam-1969-A.txt";
    std::string line;
    int row = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream ss(line);
        for (int col = 0; col < 7; ++col) {
            double a = 0.0;
            ASSERT_TRUE(ss >> a) << "row " << row + 1;
            EXPECT_EQ(kSteamA[row][col], a) << "A(" << row + 1 << "," << col + 1 << ")";
        }
        ++row;
    }
    EXPECT_EQ(row, 10);
}

// ------------------------------------------------------------ IAPWS checks

// Reference: IAPWS-95 (Wagner and Pruss 2002) with IAPWS 2008 viscosity and
// IAPWS 2011 conductivity, from python3-iapws; tests/data/water/
// make_iapws_reference.py wrote iapws_grid.csv (273.16-800 K, 0.01-400 atm).
//
// Tolerances, and why:
//   density 2e-3 relative, enthalpy 2 kJ/kg, entropy 0.005 kJ/(kg K): the
//     1969 equation's own agreement with IAPWS-95 away from the critical point;
//   cp, cv, cp/cv and sound speed 2.5 %; viscosity 2 % (IAPS 1975 against
//     IAPWS 2008);
//   supercritical states above 1.05 Tc and 100 atm: density 2.5e-3, enthalpy
//     5.5 kJ/kg, entropy 0.008 kJ/(kg K), cv and cp/cv 3.5 %; there the
//     residual part of the 1969 fit departs from IAPWS-95 (at 800 K and 400
//     atm by 4.9 kJ/kg and 3 % in cv);
//   conductivity, liquid correlation 3 %: it reproduces the 1977 IAPS values,
//     which lie up to 2.8 % above IAPWS 2011 at 273 K and below it at 600 K
//     and 150 atm;
//   conductivity, dilute vapour (density below 0.005 g/cm3) 4 %: the
//     dilute-gas polynomial of the correlation lies 3.7 % above IAPWS 2011 at
//     300 K and 3.3 % below at 475 K;
//   conductivity, dense vapour up to 400 atm 4.5 % (the density terms of the
//     vapour branch reach 3.9 % above IAPWS 2011 at 700 K and 250 atm);
//   conductivity of the high-pressure branch above 1.08 Tc 14 % (13 % below
//     IAPWS 2011 at 700 K and 400 atm). Between Tc and 1.08 Tc at 400 atm the
//     branch, evaluated at its boundary pressure, lies 50-75 % below IAPWS
//     2011: the correlation as it stands, not compared.
// Skipped: states within 0.3 % of the IAPWS vapour pressure (the region
// decision uses the package's own vapour-pressure correlation) and the
// near-critical band 0.95-1.05 Tc at 0.6-1.6 Pc, where no 1969-vintage
// equation tracks IAPWS-95.
TEST(WaterVsIapws, SinglePhaseGrid) {
    const Table t = readCsv(kDataDir + "iapws_grid.csv");
    ASSERT_GT(t.rows.size(), 300u);
    const double Tc = 647.096;
    const double Pc = 217.75;  // atm
    int compared = 0, liquidK = 0, vapourK = 0, denseVapourK = 0, supercriticalK = 0;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        const double T = t.at(i, "T_K");
        const double P = t.at(i, "P_atm");
        const double psat = t.at(i, "Psat_atm");
        if (psat > 0.0 && std::abs(P - psat) / psat < 3e-3) continue;
        if (std::abs(T / Tc - 1.0) < 0.05 && P / Pc > 0.6 && P / Pc < 1.6) continue;
        const bool denseSupercritical = T > 1.05 * Tc && P > 100.0;
        SCOPED_TRACE("T=" + std::to_string(T) + " K, P=" + std::to_string(P) + " atm");

        const WaterProperties w = WATPROP(kWaterAll, T, P);
        ASSERT_NE(w.region, kWaterSaturated);
        ++compared;
        const int s = kWaterOneState;
        const double rhoTol = denseSupercritical ? 2.5e-3 : 2e-3;
        const double hTol = denseSupercritical ? 5.5 : 2.0;
        const double sTol = denseSupercritical ? 0.008 : 0.005;
        const double cvTol = denseSupercritical ? 0.035 : 0.025;
        EXPECT_NEAR(w.rho / t.at(i, "rho_gcm3"), 1.0, rhoTol) << "density";
        EXPECT_NEAR(w.H_R[s] * Rw, t.at(i, "h_kJkg"), hTol) << "enthalpy";
        EXPECT_NEAR(w.S_R[s] * Rw, t.at(i, "s_kJkgK"), sTol) << "entropy";
        EXPECT_NEAR(w.cp_R[s] * Rw / t.at(i, "cp_kJkgK"), 1.0, 0.025) << "cp";
        EXPECT_NEAR(w.cv_R[s] * Rw / t.at(i, "cv_kJkgK"), 1.0, cvTol) << "cv";
        EXPECT_NEAR(w.cp_cv[s] / (t.at(i, "cp_kJkgK") / t.at(i, "cv_kJkgK")), 1.0, cvTol) << "cp/cv";
        EXPECT_NEAR(w.sound_ms[s] / t.at(i, "w_ms"), 1.0, 0.025) << "sound speed";
        EXPECT_NEAR(w.visc_cP[s] / t.at(i, "mu_cP"), 1.0, 0.02) << "viscosity";

        const WaterConductivityBranch branch = waterConductivityBranch(T, P, w.rho);
        const double kRatio = w.cond_mWmK[s] / t.at(i, "k_mWmK");
        if (branch == WaterConductivityBranch::Liquid) {
            ++liquidK;
            EXPECT_NEAR(kRatio, 1.0, 0.03) << "liquid conductivity";
        } else if (branch == WaterConductivityBranch::Vapour && w.rho < 0.005) {
            ++vapourK;
            EXPECT_NEAR(kRatio, 1.0, 0.04) << "dilute-vapour conductivity";
        } else if (branch == WaterConductivityBranch::Vapour) {
            ++denseVapourK;
            EXPECT_NEAR(kRatio, 1.0, 0.045) << "dense-vapour conductivity";
        } else if (branch == WaterConductivityBranch::NearCritical && T >= 1.08 * Tc) {
            ++supercriticalK;
            EXPECT_NEAR(kRatio, 1.0, 0.14) << "supercritical conductivity";
        }
    }
    // The grid reaches every part it is meant to test.
    EXPECT_GT(compared, 300);
    EXPECT_GT(liquidK, 100);
    EXPECT_GT(vapourK, 60);
    EXPECT_GT(denseVapourK, 50);
    EXPECT_GE(supercriticalK, 3);
}

// Saturated states (iapws_saturation.csv, 275-625 K): the vapour-pressure
// correlation against IAPWS-95 (2e-3), both saturated states at the
// correlation's pressure (tolerances as on the grid), viscosity 2 % (3 % for
// the vapour below 300 K, where IAPS 1975 lies 2.9 % above IAPWS 2008),
// liquid conductivity 3 % below 590 K (towards 615 K the liquid correlation
// falls 3.4-4.6 % below IAPWS 2011 along saturation) and surface tension
// below 600 K (0.5 %, IAPWS 1994). The saturated vapour's cp is not
// compared: it lies up to 7 % below IAPWS-95 at 450-500 K.
// The equation's own phase equilibrium must agree with the correlation: at
// the correlation's pressure the Gibbs energies of the two states differ by
// about (P_eq - P_corr) v_V, so |g_L - g_V|/(R_w T) is the relative distance
// between the two vapour pressures; it stays below 3e-3 (2.5e-3 observed at
// 275 K).
TEST(WaterVsIapws, SaturationCurve) {
    const Table t = readCsv(kDataDir + "iapws_saturation.csv");
    int compared = 0;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
        const double T = t.at(i, "T_K");
        if (T > 625.0) continue;
        SCOPED_TRACE("T=" + std::to_string(T) + " K");
        const double P = WATPSAT(T);
        EXPECT_NEAR(P / t.at(i, "Psat_atm"), 1.0, 2e-3) << "vapour pressure";

        const WaterProperties w = WATPROP(kWaterAll, T, P);
        ASSERT_EQ(w.region, kWaterSaturated);
        ++compared;
        const int L = kWaterLiquidSlot, V = kWaterVapourSlot;
        EXPECT_NEAR(w.rho_liquid / t.at(i, "rhoL"), 1.0, 2e-3);
        EXPECT_NEAR(w.rho_vapour / t.at(i, "rhoV"), 1.0, 2e-3);
        EXPECT_NEAR(w.H_R[L] * Rw, t.at(i, "hL"), 2.0);
        EXPECT_NEAR(w.H_R[V] * Rw, t.at(i, "hV"), 2.0);
        EXPECT_NEAR(w.S_R[L] * Rw, t.at(i, "sL"), 0.005);
        EXPECT_NEAR(w.S_R[V] * Rw, t.at(i, "sV"), 0.005);
        EXPECT_NEAR(w.cp_R[L] * Rw / t.at(i, "cpL"), 1.0, 0.025);
        EXPECT_NEAR(w.sound_ms[L] / t.at(i, "wL"), 1.0, 0.025);
        EXPECT_NEAR(w.sound_ms[V] / t.at(i, "wV"), 1.0, 0.025);
        EXPECT_NEAR(w.visc_cP[L] / t.at(i, "muL"), 1.0, 0.02);
        EXPECT_NEAR(w.visc_cP[V] / t.at(i, "muV"), 1.0, T < 300.0 ? 0.03 : 0.02);
        if (T < 590.0) {
            ASSERT_EQ(waterConductivityBranch(T, P, w.rho_liquid), WaterConductivityBranch::Liquid);
            EXPECT_NEAR(w.cond_mWmK[L] / t.at(i, "kL"), 1.0, 0.03);
        }
        if (T < 600.0) {
            EXPECT_NEAR(w.surface_mNm / t.at(i, "sigma_mNm"), 1.0, 0.005);
        }

        const double gL = w.H_R[L] - T * w.S_R[L];
        const double gV = w.H_R[V] - T * w.S_R[V];
        EXPECT_NEAR((gL - gV) / T, 0.0, 3e-3) << "Gibbs energies of the saturated states";

        // The one-state slots stay empty in the saturated region.
        EXPECT_EQ(w.H_R[kWaterOneState], 0.0);
        EXPECT_EQ(w.visc_cP[kWaterOneState], 0.0);
    }
    EXPECT_GT(compared, 30);
}

// ------------------------------------------------------------ consistency

// States (rho g/cm3, T K) across liquid, vapour, supercritical and inside the
// two-phase loop, where the derivatives are used by the density solvers.
struct RhoT {
    double rho, T;
};
const RhoT kQStates[] = {{1.0, 280.0}, {0.95, 400.0}, {0.7, 600.0}, {0.0005, 373.0}, {0.01, 500.0},
                         {0.3, 700.0}, {0.5, 650.0},  {0.2, 800.0}, {0.05, 620.0},  {1.05, 300.0}};

// Analytic derivatives of Q in rho and tau against central differences of
// Q and of its first derivatives (step 1e-5 relative; truncation and
// rounding leave about 1e-7 relative).
TEST(WaterConsistency, QDerivativesMatchFiniteDifferences) {
    for (const RhoT& st : kQStates) {
        SCOPED_TRACE("rho=" + std::to_string(st.rho) + " T=" + std::to_string(st.T));
        const double tau = 1000.0 / st.T;
        const double hr = 1e-5 * st.rho;
        const double ht = 1e-5 * tau;
        auto at = [](double rho, double tauv) { return waterQ(rho, 1000.0 / tauv); };
        const WaterQ q = waterQ(st.rho, st.T);
        const WaterQ rp = at(st.rho + hr, tau), rm = at(st.rho - hr, tau);
        const WaterQ tp = at(st.rho, tau + ht), tm = at(st.rho, tau - ht);
        auto expectClose = [](double analytic, double numeric, const char* what) {
            EXPECT_NEAR(analytic, numeric, 1e-6 * std::max(1.0, std::abs(numeric))) << what;
        };
        expectClose(q.Qr, (rp.Q - rm.Q) / (2 * hr), "Q_rho");
        expectClose(q.Qrr, (rp.Qr - rm.Qr) / (2 * hr), "Q_rhorho");
        expectClose(q.Qt, (tp.Q - tm.Q) / (2 * ht), "Q_tau");
        expectClose(q.Qtt, (tp.Qt - tm.Qt) / (2 * ht), "Q_tautau");
        expectClose(q.Qrt, (tp.Qr - tm.Qr) / (2 * ht), "Q_rhotau");
        expectClose(q.Qrt, (rp.Qt - rm.Qt) / (2 * hr), "Q_taurho");
        // The single-value routines give the same numbers.
        EXPECT_EQ(WATQ(st.rho, st.T), q.Q);
        EXPECT_EQ(WATQRT(st.rho, st.T), q.Qrt);
        // dP/drho against a difference of the pressure.
        expectClose(WATDPDR(st.rho, st.T) / 1e4,
                    (WATPRES(st.rho + hr, st.T, 0.0) - WATPRES(st.rho - hr, st.T, 0.0)) / (2 * hr) / 1e4, "dP/drho");
    }
}

// Caloric identities at states from WATSTATE, by central differences
// (dT = 0.01 K, dP = 1e-4 P; relative tolerance 1e-5 from their truncation;
// the densities are solved to rounding, tighter than WATDITER's 1e-5):
//   cp = (dh/dT)_P;  cv = T (ds/dT)_rho;
//   (dh/dP)_T = v - T (dv/dT)_P;  (ds/dP)_T = -(dv/dT)_P  (Maxwell);
//   speed of sound: w^2 = (dP/drho)_s with the density change that keeps s.
TEST(WaterConsistency, CaloricIdentitiesHoldByFiniteDifferences) {
    const struct {
        double T, P;
    } states[] = {{300, 1}, {300, 300}, {450, 50}, {600, 150}, {400, 1}, {550, 20}, {700, 50}, {800, 400}, {700, 300}};
    for (const auto& st : states) {
        SCOPED_TRACE("T=" + std::to_string(st.T) + " P=" + std::to_string(st.P));
        const double T = st.T, P = st.P;
        const double dT = 0.01, dP = 1e-4 * P;
        const double rhoStart = WATSTATE(T, P).rho;
        auto rhoAt = [&](double Tv, double Pv) {
            double r = rhoStart;
            for (int k = 0; k < 50; ++k) {
                const double step = WATPRES(r, Tv, Pv) / WATDPDR(r, Tv);
                r -= step;
                if (std::abs(step) < 1e-15 * r) break;
            }
            return r;
        };
        const double rho = rhoAt(T, P);
        const double rTp = rhoAt(T + dT, P), rTm = rhoAt(T - dT, P);
        const double rPp = rhoAt(T, P + dP), rPm = rhoAt(T, P - dP);
        const WaterHeatCapacities hc = WATCPCV(T, rho);

        const double cpFd = (WATENTH(T + dT, rTp) - WATENTH(T - dT, rTm)) / (2 * dT);
        EXPECT_NEAR(hc.cp_R / cpFd, 1.0, 1e-5) << "cp";
        const double cvFd = T * (WATENTR(T + dT, rho) - WATENTR(T - dT, rho)) / (2 * dT);
        EXPECT_NEAR(hc.cv_R / cvFd, 1.0, 1e-5) << "cv";

        const double v = 1.0 / rho;
        const double dvdT = (1.0 / rTp - 1.0 / rTm) / (2 * dT);  // cm3/(g K)
        const double dhdP = (WATENTH(T, rPp) - WATENTH(T, rPm)) * Rw / (2 * dP);  // J/(g atm)
        const double dsdP = (WATENTR(T, rPp) - WATENTR(T, rPm)) * Rw / (2 * dP);
        const double scale = kJoulePerAtmCm3 * (v + T * std::abs(dvdT));
        EXPECT_NEAR(dhdP, kJoulePerAtmCm3 * (v - T * dvdT), 1e-5 * scale) << "(dh/dP)_T";
        EXPECT_NEAR(dsdP * T, -kJoulePerAtmCm3 * dvdT * T, 1e-5 * scale) << "(ds/dP)_T";

        // Isentropic step: find rho2 at T2 with the same entropy, by Newton
        // on the temperature (small step, so one or two corrections suffice).
        const double s0 = WATENTR(T, rho);
        const double drho = 1e-5 * rho;
        const double rho2 = rho + drho;
        double T2 = T;
        for (int k = 0; k < 20; ++k) {
            const double f = WATENTR(T2, rho2) - s0;
            const double df = (WATENTR(T2 + 1e-4, rho2) - WATENTR(T2 - 1e-4, rho2)) / 2e-4;
            T2 -= f / df;
        }
        const double dPds = (WATPRES(rho2, T2, 0.0) - WATPRES(rho, T, 0.0)) / drho;  // atm cm3/g
        const double w2 = dPds * kJoulePerAtmCm3 * 1000.0;                       // m2/s2
        EXPECT_NEAR(hc.sound_ms / std::sqrt(w2), 1.0, 1e-4) << "speed of sound";
    }
}

// ------------------------------------------------------------ WATPROP

// Each bit of the request word selects its own properties only; a word of
// 64 or more (or all six bits) selects everything; 0 gives region and
// density alone. The error flag stays 0.
TEST(WaterProp, RequestWordSelectsProperties) {
    enum : unsigned { H = 1, S = 2, C = 4, MU = 8, K = 16, SIG = 32, ALL = 63 };
    const struct {
        int word;
        unsigned expected;
    } cases[] = {{0, 0},     {1, H},      {2, S},        {4, C},    {8, MU},   {16, K},
                 {32, SIG},  {5, H | C},  {40, MU | SIG}, {63, ALL}, {64, ALL}, {100, ALL}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("word " + std::to_string(c.word));
        const WaterProperties w = WATPROP(c.word, 350.0, 10.0);
        EXPECT_EQ(w.region, kWaterCompressedLiquid);
        EXPECT_GT(w.rho, 0.9);
        EXPECT_EQ(w.ier, 0);
        const int s = kWaterOneState;
        EXPECT_EQ(w.H_R[s] != 0.0, (c.expected & H) != 0);
        EXPECT_EQ(w.S_R[s] != 0.0, (c.expected & S) != 0);
        for (double v : {w.cp_R[s], w.cv_R[s], w.cp_cv[s], w.sound_ms[s]}) EXPECT_EQ(v != 0.0, (c.expected & C) != 0);
        EXPECT_EQ(w.visc_cP[s] != 0.0, (c.expected & MU) != 0);
        EXPECT_EQ(w.cond_mWmK[s] != 0.0, (c.expected & K) != 0);
        EXPECT_EQ(w.surface_mNm != 0.0, (c.expected & SIG) != 0);
        // Nothing lands in the saturated slots outside region 1.
        EXPECT_EQ(w.H_R[kWaterLiquidSlot], 0.0);
        EXPECT_EQ(w.visc_cP[kWaterVapourSlot], 0.0);
    }
}

// A pressure within a relative 1e-4 of the vapour pressure is saturated: the
// liquid and vapour slots hold the properties of the states just outside the
// band, above and below. Outside the band the region is compressed liquid
// above and vapour below. The pressures compared differ by at most 2.4e-4;
// near the critical point the vapour density moves ten times as much, hence
// 5e-3, still far from the other phase.
TEST(WaterProp, NearVapourPressureRegions) {
    for (double T : {300.0, 450.0, 600.0, 640.0}) {
        SCOPED_TRACE("T=" + std::to_string(T));
        const double psat = WATPSAT(T);
        const WaterProperties liq = WATPROP(kWaterAll, T, psat * (1.0 + 1.5e-4));
        const WaterProperties vap = WATPROP(kWaterAll, T, psat * (1.0 - 1.5e-4));
        ASSERT_EQ(liq.region, kWaterCompressedLiquid);
        ASSERT_EQ(vap.region, kWaterVapour);
        const int one = kWaterOneState, L = kWaterLiquidSlot, V = kWaterVapourSlot;
        for (double f : {1.0 - 9e-5, 1.0, 1.0 + 9e-5}) {
            const WaterProperties sat = WATPROP(kWaterAll, T, psat * f);
            ASSERT_EQ(sat.region, kWaterSaturated);
            EXPECT_NEAR(sat.rho_liquid / liq.rho, 1.0, 5e-3);
            EXPECT_NEAR(sat.rho_vapour / vap.rho, 1.0, 5e-3);
            EXPECT_NEAR(sat.H_R[L] / liq.H_R[one], 1.0, 5e-3);
            EXPECT_NEAR(sat.H_R[V] / vap.H_R[one], 1.0, 5e-3);
            EXPECT_NEAR(sat.S_R[L] / liq.S_R[one], 1.0, 5e-3);
            EXPECT_NEAR(sat.S_R[V] / vap.S_R[one], 1.0, 5e-3);
            EXPECT_NEAR(sat.visc_cP[L] / liq.visc_cP[one], 1.0, 5e-3);
            EXPECT_NEAR(sat.visc_cP[V] / vap.visc_cP[one], 1.0, 5e-3);
            EXPECT_NEAR(sat.cond_mWmK[L] / liq.cond_mWmK[one], 1.0, 5e-3);
            EXPECT_EQ(sat.H_R[one], 0.0);
            EXPECT_EQ(sat.cond_mWmK[one], 0.0);
            EXPECT_GT(sat.surface_mNm, 0.0);
        }
    }
}

// The package's argument order carries the same results as the structured form.
TEST(WaterProp, PositionalFormMatchesStructuredForm) {
    for (double P : {WATPSAT(500.0), 100.0}) {
        int region = -1, ier = -1;
        double rho = 0, rl = 0, rv = 0, sigma = 0;
        std::array<double, 3> h{}, s{}, cv{}, cp{}, g{}, w{}, mu{}, k{};
        WATPROP(kWaterAll, region, 500.0, P, rho, rl, rv, h, s, cv, cp, g, w, mu, k, sigma, ier);
        const WaterProperties ref = WATPROP(kWaterAll, 500.0, P);
        EXPECT_EQ(region, ref.region);
        EXPECT_EQ(rho, ref.rho);
        EXPECT_EQ(rv, ref.rho_vapour);
        EXPECT_EQ(h, ref.H_R);
        EXPECT_EQ(w, ref.sound_ms);
        EXPECT_EQ(k, ref.cond_mWmK);
        EXPECT_EQ(sigma, ref.surface_mNm);
        EXPECT_EQ(ier, 0);
    }
}

// At and above 647.286 K the surface tension is 0; just below it is small
// and positive.
TEST(WaterProp, SurfaceTensionVanishesFromTheCriticalTemperature) {
    EXPECT_EQ(WATSURF(kWaterTc_K), 0.0);
    EXPECT_EQ(WATSURF(kWaterTc_K + 0.01), 0.0);
    EXPECT_EQ(WATSURF(900.0), 0.0);
    EXPECT_EQ(WATPROP(kWaterSurfaceTension, 700.0, 100.0).surface_mNm, 0.0);
    EXPECT_GT(WATSURF(kWaterTc_K - 0.5), 0.0);
    EXPECT_LT(WATSURF(kWaterTc_K - 0.5), 0.1);
}

// Above 218 atm the density comes from the bracketing solver; it agrees with
// Newton's method from a good start, whichever order the bounds come in.
TEST(WaterProp, BracketingAndNewtonDensitiesAgree) {
    const struct {
        double T, P, lo, hi;
    } cases[] = {{300, 300, 0.99, 1.03}, {500, 250, 0.8, 0.9}, {700, 300, 0.1, 0.6}, {450, 5, 0.001, 0.01}};
    for (const auto& c : cases) {
        SCOPED_TRACE("T=" + std::to_string(c.T) + " P=" + std::to_string(c.P));
        const double newton = WATDITER(0.5 * (c.lo + c.hi), c.T, c.P);
        EXPECT_NEAR(WATDROOT(c.lo, c.hi, 0.0, c.T, c.P) / newton, 1.0, 1e-6);
        EXPECT_NEAR(WATDROOT(c.hi, c.lo, 0.0, c.T, c.P) / newton, 1.0, 1e-6);
        EXPECT_NEAR(WATPRES(newton, c.T, c.P) / c.P, 0.0, 1e-6);
    }
}

// ------------------------------------------------------------ conductivity

// Pressures above 500 atm count as 500 atm, in every branch they reach.
TEST(WaterConductivity, PressuresAbove500AtmCountAs500) {
    for (double T : {300.0, 550.0, 650.0, 750.0, 900.0}) {
        SCOPED_TRACE("T=" + std::to_string(T));
        const double rho = WATSTATE(T, 500.0).rho;
        const double at500 = WATTCOND(T, 500.0, rho);
        EXPECT_GT(at500, 0.0);
        EXPECT_EQ(WATTCOND(T, 800.0, rho), at500);
        EXPECT_EQ(WATTCOND(T, 5000.0, rho), at500);
    }
}

// Below 1 bar the vapour conductivity is the dilute-gas value alone; the
// density terms above 1 bar are small at such densities, so the value is
// continuous across the switch.
TEST(WaterConductivity, VapourContinuousAcrossOneBar) {
    for (double T : {380.0, 450.0, 600.0, 800.0}) {
        SCOPED_TRACE("T=" + std::to_string(T));
        const double below = 0.986923 * (1.0 - 1e-6), above = 0.986923 * (1.0 + 1e-6);
        const double rb = WATSTATE(T, below).rho, ra = WATSTATE(T, above).rho;
        ASSERT_EQ(waterConductivityBranch(T, below, rb), WaterConductivityBranch::Vapour);
        const double kb = WATTCOND(T, below, rb), ka = WATTCOND(T, above, ra);
        EXPECT_GT(ka, kb);
        EXPECT_NEAR(ka / kb, 1.0, 0.02);
    }
}

// ------------------------------------------------------------ warnings

// Failures of the iterations print their message and return the last value;
// WATPROP's error flag stays 0 all the same.
TEST(WaterMessages, SolversWarnAndReturnTheirLastValue) {
    const std::string rootMessage = "ERROR IN PURE WATER ROUTINE : ROOT.";
    {
        // Both bounds compress the liquid beyond 1 atm at 300 K: the root is
        // not bracketed and the bound nearer to it comes back, in either order.
        MessageCapture cap;
        EXPECT_EQ(WATDROOT(1.04, 1.045, 0.0, 300.0, 1.0), 1.04);
        EXPECT_EQ(WATDROOT(1.045, 1.04, 0.0, 300.0, 1.0), 1.04);
        const std::string text = cap.text();
        EXPECT_NE(text.find("*** ERROR ***\n" + rootMessage + "\n"), std::string::npos) << text;
    }
    {
        // Far below the liquid's spinodal there is no root to converge to.
        MessageCapture cap;
        const double rho = WATDITER(0.3, 300.0, -2000.0);
        EXPECT_TRUE(std::isfinite(rho));
        EXPECT_NE(cap.text().find("OUT OF ITERATIONS IN WATER DENSITY ROUTINE.\n"), std::string::npos);
    }
    {
        // x^2 + 1 = 0 has no real root; x^2 - 0.09 = 0 has 0.3.
        const std::array<double, 9> none = {1, 0, 1, 0, 0, 0, 0, 0, 0};
        const std::array<double, 9> some = {-0.09, 0, 1, 0, 0, 0, 0, 0, 0};
        MessageCapture cap;
        EXPECT_NEAR(WATTCINV(1.0, some, 0.0), 0.3, 1e-6);
        EXPECT_EQ(cap.text(), "");
        EXPECT_TRUE(std::isfinite(WATTCINV(0.5, none, 0.0)));
        EXPECT_NE(cap.text().find("OUT OF ITERATIONS IN WATER THER. COND. ROUTINE.\n"), std::string::npos);
    }
    {
        // 1000 atm at 273.15 K lies beyond the compressed-liquid bracket.
        MessageCapture cap;
        const WaterProperties w = WATPROP(kWaterAll, 273.15, 1000.0);
        EXPECT_NE(cap.text().find(rootMessage), std::string::npos);
        EXPECT_EQ(w.ier, 0);
        EXPECT_EQ(w.rho, 1.0455);
    }
    {
        // Ordinary states print nothing.
        MessageCapture cap;
        for (double T : {280.0, 400.0, 550.0, 640.0, 700.0, 800.0})
            for (double P : {0.01, 1.0, 50.0, 200.0, 400.0}) WATPROP(kWaterAll, T, P);
        EXPECT_EQ(cap.text(), "");
    }
}

} // namespace
