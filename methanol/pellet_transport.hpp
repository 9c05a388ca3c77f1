// Transport at the scale of a catalyst pellet in the methanol reactor:
// gas-pellet heat transfer, axial conductivity and dispersion, effective
// diffusivities in the pellet (molecular by Fuller's correlation, Knudsen),
// Schmidt numbers and the ratio of effective diffusivity to the gas-film
// mass-transfer coefficient.
//
// Bed data (void fraction, pellet diameter, mass flux, pellet surface,
// porosity over tortuosity, pore radius), the gas constant, pi, the molar
// masses and the diffusion volumes come from the reactor's data in the
// methanol state. T in K, P in bar, c_p in J/(kg K), SI results. Y(1..5)
// are the mole fractions of CO, CO2, H2, H2O and MeOH; for SCHMIDT and DELTA1
// Y(6) carries the molar concentration of the gas (mol/m3) and holds it again
// on return, while EFFDIFF overwrites Y(6) with 1 - (Y(1) + ... + Y(5)).
#pragma once

#include <span>

namespace orv::methanol {

// Volumetric gas-pellet heat-transfer coefficient, W/(m3 K).
double ASUSG1(double Re_p, double Pr, double cp);

// Axial effective conductivity of the bed, W/(m K).
double HTKZG1(double Re_p, double Pr, double cp);

// Axial dispersion coefficient at the velocity u (m/s), m2/s.
double AKSDISP(double u);

// Effective diffusivities of the six reactor components in the pellet, m2/s.
void EFFDIFF(std::span<double> Y, double T, double P, std::span<double> DEFF);

// Mixture diffusivities (m2/s) and Schmidt numbers of the six components.
void SCHMIDT(std::span<double> Y, double T, double P, std::span<double> DM, std::span<double> SC);

// Effective diffusivity over the gas-film mass-transfer coefficient, m.
void DELTA1(std::span<double> Y, double T, double P, std::span<double> DELTA);

// Binary diffusion coefficient of components i and j (1..6) by Fuller's
// correlation, m2/s.
double fuller_pair(int i, int j, double T, double P);

} // namespace orv::methanol
