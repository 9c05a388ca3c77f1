#include "methanol/pellet_transport.hpp"

#include "methanol/conventions.hpp"
#include "methanol/correlations.hpp"
#include "methanol/state.hpp"

#include <array>
#include <cmath>
#include <string>

namespace orv::methanol {
namespace {

constexpr int kN = kReactorComponents;

// Colburn factor of the bed, j = (0.357 / eps) Re_p^-0.395.
double colburn(double Re_p) {
    return (double(0.357f) / state().reakparam.eps()) * std::pow(Re_p, double(-0.395f));
}

void check(const char* routine, std::span<const double> Y, std::span<const double> out) {
    require_size(routine, "Y", Y.size(), kN);
    require_size(routine, "the result", out.size(), kN);
}

// Mixture diffusivities D_i = 1 / sum_{j != i} Y(j) / D_ij with Y(6) the
// remainder (written into Y).
void mixture_diffusivities(std::span<double> Y, double T, double P, std::array<double, kN>& D) {
    double rest = 1.0;
    for (std::size_t i = 0; i < 5; ++i) rest -= Y[i];
    Y[5] = rest;
    for (int i = 1; i <= kN; ++i) {
        double sum = 0.0;
        for (int j = 1; j <= kN; ++j)
            if (j != i) sum += Y[static_cast<std::size_t>(j - 1)] / fuller_pair(i, j, T, P);
        D[static_cast<std::size_t>(i - 1)] = 1.0 / sum;
    }
}

double mean_molar_mass(std::span<const double> Y, double T) {
    double cp = 0.0, M = 0.0;
    CPMWGAS(Y.first(5), T, state().reakdata.MW, cp, M);
    return M;
}

} // namespace

double ASUSG1(double Re_p, double Pr, double cp) {
    ReakParam& p = state().reakparam;
    return p.pellet_area() * colburn(Re_p) * cp * p.G / std::pow(Pr, double(2.0f / 3.0f));
}

double HTKZG1(double Re_p, double Pr, double cp) {
    ReakParam& p = state().reakparam;
    const double x = p.eps() / (Re_p * Pr);
    const double inverse_Pe = double(0.73f) * x + 0.5 / (1.0 + double(9.7f) * x);
    return p.G * cp * p.d_p() * inverse_Pe;
}

double AKSDISP(double u) { return u * state().reakparam.d_p() / 2.0; }

double fuller_pair(int i, int j, double T, double P) {
    if (i < 1 || i > kN || j < 1 || j > kN)
        refuse("fuller_pair", "pair " + std::to_string(i) + ", " + std::to_string(j) + " outside 1..6");
    const ReakData& d = state().reakdata;
    const std::size_t a = static_cast<std::size_t>(i - 1), b = static_cast<std::size_t>(j - 1);
    const double M_ij = 2.0 / (1.0 / (1000.0 * d.MW[a]) + 1.0 / (1000.0 * d.MW[b]));  // g/mol
    const double third = double(1.0f / 3.0f);
    const double v = std::pow(d.diffusion_volume[a], third) + std::pow(d.diffusion_volume[b], third);
    return double(0.00143f) * std::pow(T, 1.75) / (P * std::sqrt(M_ij) * v * v) / 10000.0;
}

void EFFDIFF(std::span<double> Y, double T, double P, std::span<double> DEFF) {
    check("EFFDIFF", Y, DEFF);
    MethanolState& s = state();
    std::array<double, kN> D{};
    mixture_diffusivities(Y, T, P, D);
    const double r = s.reakparam.pore_radius();
    for (std::size_t i = 0; i < kN; ++i) {
        const double D_K = (2.0 / 3.0) * r * std::sqrt(8.0 * 8.314 * T / (s.reakdata.pi * s.reakdata.MW[i]));
        DEFF[i] = s.reakparam.porosity_tortuosity() * 1.0 / (1.0 / D_K + 1.0 / D[i]);
    }
}

void SCHMIDT(std::span<double> Y, double T, double P, std::span<double> DM, std::span<double> SC) {
    check("SCHMIDT", Y, DM);
    require_size("SCHMIDT", "SC", SC.size(), kN);
    const double mu = VISC1(T);
    const double c = Y[5];
    const double rho = mean_molar_mass(Y, T) * c;
    std::array<double, kN> D{};
    mixture_diffusivities(Y, T, P, D);
    for (std::size_t i = 0; i < kN; ++i) {
        DM[i] = D[i];
        SC[i] = mu / (rho * DM[i]);
    }
    Y[5] = c;
}

void DELTA1(std::span<double> Y, double T, double P, std::span<double> DELTA) {
    check("DELTA1", Y, DELTA);
    ReakParam& p = state().reakparam;
    const double mu = VISC1(T);
    const double c = Y[5];
    const double rho = mean_molar_mass(Y, T) * c;
    const double Re_p = p.d_p() * p.G / mu;
    const double j_D = colburn(Re_p);
    std::array<double, kN> DM{}, SC{}, DEFF{};
    SCHMIDT(Y, T, P, DM, SC);
    const double u_s = p.G / rho;
    EFFDIFF(Y, T, P, DEFF);
    Y[5] = c;
    for (std::size_t i = 0; i < kN; ++i) {
        const double k = u_s * j_D / std::pow(SC[i], double(2.0f / 3.0f));
        DELTA[i] = DEFF[i] / k;
    }
}

} // namespace orv::methanol
