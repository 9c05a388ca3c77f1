// Pure-water properties of the PVT package: state region and density from the
// Keenan-Keyes-Hill-Moore equation of state for water (Steam Tables, 1969),
// enthalpy, entropy, heat capacities and speed of sound from the same
// equation, viscosity (IAPS 1975 formulation), thermal conductivity
// (piecewise correlations by region) and surface tension.
//
// Units: T in K, P in atm, density in g/cm3, t = T - 273.15 in degC.
// Caloric results are divided by the gas constant of water
// R_w = 8.314/18.015 kJ/(kg K): H/R_w in K, S/R_w, cp/R_w and cv/R_w
// dimensionless. Speed of sound m/s, viscosity cP, thermal conductivity
// mW/(m K), surface tension mN/m.
//
// No state carries over between calls: every routine computes what it needs
// from its arguments, so the routines are free functions.
#pragma once

#include <array>
#include <cmath>
#include <span>

namespace orv::pvt {

// ---------------------------------------------------------------- constants

// Critical temperature (K) and pressure (atm) of the steam equation, and the
// density scale (g/cm3) of its reduced variables.
constexpr double kWaterTc_K = 647.286;
constexpr double kWaterPc_atm = 218.0;
constexpr double kWaterRhoScale = 0.317;

// Gas constant of the steam equation's pressure: 82.05/18.015 atm cm3/(g K).
constexpr double kWaterRp = 4.554537885095753;
// Gas constant of water for the caloric outputs: 8.314/18.015 kJ/(kg K).
constexpr double kWaterRw = 8.314 / 18.015;

// tau_c = 1000/647.286 of the steam equation.
constexpr double kWaterTauC = 1.5449121408465503;

// Coefficients A(i,j) of the 1969 steam equation, i = 1..10 (rows),
// j = 1..7 (columns), stored as kSteamA[i-1][j-1].
// Source: Keenan, Keyes, Hill and Moore, Steam Tables (Wiley, 1969).
extern const std::array<std::array<double, 7>, 10> kSteamA;

// Coefficients b(i,j), i = 0..5, j = 0..4, of the residual factor of the
// IAPS 1975 viscosity formulation, stored as kWaterViscB[i][j].
// Source: A. Nagashima, J. Phys. Chem. Ref. Data 6 (1977) 1133.
extern const std::array<std::array<double, 5>, 6> kWaterViscB;

// ------------------------------------------------------------- request word

// Flag bits of the WATPROP request word. A word of kWaterAll (64) or more
// selects everything; the density is evaluated for every word.
enum WaterRequest : int {
    kWaterEnthalpy = 1,
    kWaterEntropy = 2,
    kWaterHeatCapacity = 4,  // cp/R_w, cv/R_w, cp/cv and speed of sound
    kWaterViscosity = 8,
    kWaterConductivity = 16,
    kWaterSurfaceTension = 32,
    kWaterAll = 64
};

// Region code of a water state.
enum WaterRegion : int {
    kWaterSaturated = 1,        // P within a relative 1e-4 of the vapour pressure
    kWaterCompressedLiquid = 2,
    kWaterVapour = 3            // vapour or supercritical
};

// Slot indices of the per-property result triples.
enum WaterSlot : int {
    kWaterOneState = 0,  // regions 2 and 3
    kWaterLiquidSlot = 1,  // region 1, saturated liquid
    kWaterVapourSlot = 2   // region 1, saturated vapour
};

// The results of one WATPROP call. Region 1 fills the liquid and vapour
// slots, the other regions the one-state slot; unrequested slots stay 0.
struct WaterProperties {
    int region = 0;
    double rho = 0.0;         // g/cm3
    double rho_liquid = 0.0;  // saturated liquid, region 1
    double rho_vapour = 0.0;  // saturated vapour, region 1
    std::array<double, 3> H_R{};     // H/R_w, K
    std::array<double, 3> S_R{};     // S/R_w
    std::array<double, 3> cv_R{};    // cv/R_w
    std::array<double, 3> cp_R{};    // cp/R_w
    std::array<double, 3> cp_cv{};   // cp/cv
    std::array<double, 3> sound_ms{};  // speed of sound, m/s
    std::array<double, 3> visc_cP{};   // viscosity, cP
    std::array<double, 3> cond_mWmK{}; // thermal conductivity, mW/(m K)
    double surface_mNm = 0.0;          // surface tension, mN/m
    int ier = 0;                       // always 0
};

// Region and density of water at T, P; evaluates the properties the request
// word selects, in the order surface tension, conductivity, viscosity, heat
// capacities, entropy, enthalpy.
WaterProperties WATPROP(int request, double T_K, double P_atm);

// The same with the package's argument order: request word; region (out);
// T; P; density, saturated-liquid and saturated-vapour density (out); then
// the triples H/R_w, S/R_w, cv/R_w, cp/R_w, cp/cv, speed of sound,
// viscosity and conductivity (one-state, liquid, vapour); surface tension;
// error flag (out, always 0).
void WATPROP(int request, int& region, double T_K, double P_atm, double& rho, double& rho_liquid,
             double& rho_vapour, std::span<double, 3> H_R, std::span<double, 3> S_R,
             std::span<double, 3> cv_R, std::span<double, 3> cp_R, std::span<double, 3> cp_cv,
             std::span<double, 3> sound_ms, std::span<double, 3> visc_cP,
             std::span<double, 3> cond_mWmK, double& surface_mNm, int& ier);

// ------------------------------------------------------ region and density

struct WaterState {
    int region = 0;
    double rho = 0.0;         // g/cm3
    double rho_liquid = 0.0;  // region 1 only
    double rho_vapour = 0.0;  // region 1 only
};

// Region and densities of water at T, P.
WaterState WATSTATE(double T_K, double P_atm);

// Vapour pressure (atm) at T from the package's correlation in log10(P/bar).
double WATPSAT(double T_K);

// Density (g/cm3) at T, P by Newton's method on WATPRES from rho0; after 100
// iterations warns and returns the last iterate.
double WATDITER(double rho0, double T_K, double P_atm);

// Density (g/cm3) with WATPRES(rho) = target between the bounds rho1 and
// rho2 by regula falsi with bisection; an unbracketed target gives the
// nearer bound with a warning.
double WATDROOT(double rho1, double rho2, double target, double T_K, double P_atm);

// P(rho, T) - P, atm.
double WATPRES(double rho, double T_K, double P_atm);

// dP/drho at constant T, atm cm3/g.
double WATDPDR(double rho, double T_K);

// ------------------------------------------------------------ steam equation

// Temperature functions of the steam equation at T.
struct WaterTemperatureFunctions {
    double T = 0.0;
    double tau = 0.0;  // 1000/T
    // (tau - 2.5)^(j-2) for the columns j = 2..7 (index j-1; index 0 unused),
    // with their first and second derivatives in tau.
    std::array<double, 7> pw{};
    std::array<double, 7> dpw{};
    std::array<double, 7> d2pw{};
};

// Density functions of the steam equation at rho: the column sums S_j and
// their first and second derivatives in rho (index j-1).
struct WaterDensityFunctions {
    double rho = 0.0;
    std::array<double, 7> S{};
    std::array<double, 7> dS{};
    std::array<double, 7> d2S{};
};

WaterTemperatureFunctions WATTSET(double T_K);
WaterDensityFunctions WATRSET(double rho);

// Q of the steam equation and its analytic derivatives in rho and tau.
struct WaterQ {
    double Q = 0.0;
    double Qr = 0.0;    // dQ/drho
    double Qrr = 0.0;   // d2Q/drho2
    double Qt = 0.0;    // dQ/dtau
    double Qtt = 0.0;   // d2Q/dtau2
    double Qrt = 0.0;   // d2Q/drho dtau
};

// Q and all its derivatives from the temperature and density functions.
WaterQ waterQ(const WaterTemperatureFunctions& tf, const WaterDensityFunctions& df);
// The same at rho, T.
WaterQ waterQ(double rho, double T_K);

double WATQ(double rho, double T_K);
double WATQR(double rho, double T_K);
double WATQRR(double rho, double T_K);
double WATQT(double rho, double T_K);
double WATQTT(double rho, double T_K);
double WATQRT(double rho, double T_K);

// ------------------------------------------------------- caloric properties

// H/R_w (K) at T, rho.
double WATENTH(double T_K, double rho);
// S/R_w at T, rho.
double WATENTR(double T_K, double rho);

struct WaterHeatCapacities {
    double cp_R = 0.0;
    double cv_R = 0.0;
    double cp_cv = 0.0;
    double sound_ms = 0.0;  // 0 where (dP/drho)_s is not positive
};
WaterHeatCapacities WATCPCV(double T_K, double rho);

// ------------------------------------------------------ transport and surface

// Viscosity (cP), IAPS 1975 formulation without critical enhancement.
double WATVISC(double T_K, double rho);

// Surface tension (mN/m); 0 at and above 647.286 K.
double WATSURF(double T_K);

// Branch of the thermal-conductivity correlation that a state falls in.
enum class WaterConductivityBranch {
    Liquid,        // WATTCLIQ
    Dense,         // WATTCDEN
    NearCritical,  // WATTCSUP, WATTCCRT or WATTCDEN by the boundary pressure
    Transition,    // 0.2 rho/0.317 W/(m K) added to the dilute-gas value
    Vapour         // WATTCVAP
};

// The branch WATTCOND takes at T, P (atm), rho.
WaterConductivityBranch waterConductivityBranch(double T_K, double P_atm, double rho);

// Thermal conductivity (mW/(m K)) at T, P, rho; pressures above 500 atm
// count as 500 atm.
double WATTCOND(double T_K, double P_atm, double rho);

// The branch correlations, each in units of 100 W/(m K), at T and the
// bounded pressure P' (atm).
double WATTCLIQ(double T_K, double Pp_atm);
double WATTCVAP(double T_K, double Pp_atm, double rho);
double WATTCDEN(double T_K, double Pp_atm, double rho);
double WATTCSUP(double T_K, double Pp_atm);
double WATTCCRT(double T_K, double Pp_atm);

// Newton solution x of POLY8(x) = 0 from x0 with the density solver's
// tolerance schedule; after 100 iterations warns and returns the last iterate.
double WATTCINV(double x0, std::span<const double, 9> c, double target);

// sum_{k=0..8} c_k x^k - target, and its derivative in x.
double POLY8(double x, std::span<const double, 9> c, double target);
double POLY8D(double x, std::span<const double, 9> c);

// Relative tolerance of the water density and conductivity iterations:
// 1e-5, relaxed after 40, 60 and 80 iterations so a slow iteration still
// ends near a root rather than at the iteration limit.
inline double water_iteration_tolerance(int iteration) {
    if (iteration > 80) return 1e-2;
    if (iteration > 60) return 1e-3;
    if (iteration > 40) return 1e-4;
    return 1e-5;
}

// The Newton iteration of the water inversions: x := x - f(x)/f'(x) from x0,
// at most max_iter steps, until the relative step is below the tolerance of
// its iteration; a step back to the iterate before the last (a two-cycle) is
// halved. Returns the last iterate; converged is false when the limit ended it.
template <class Residual, class Slope>
double water_newton(double x0, int max_iter, Residual f, Slope df, bool& converged) {
    double x = x0;
    double before = x0;  // the iterate before the current one
    for (int it = 1; it <= max_iter; ++it) {
        const double tol = water_iteration_tolerance(it);
        double next = x - f(x) / df(x);
        if (std::abs(next - x) / std::abs(next) < tol) {
            converged = true;
            return next;
        }
        if (std::abs(next - before) / std::abs(next) < tol) next = 0.5 * (x + next);
        before = x;
        x = next;
    }
    converged = false;
    return x;
}

} // namespace orv::pvt
