// The property calculator: the object through which a unit operation turns
// an inlet stream into an outlet stream and reads stream properties. By its
// property method (the stream table's pass mode, copied in before every unit
// calculation) it flashes rigorously through the PVT package (1), evaluates
// its fitted response surface (2), refits that surface around the inlet (3),
// or does nothing (any other value, 4 in the approximate model mode).
//
// Units of measure: streams in bar, K, kJ/kg and ton/h; the flash in atm, K
// and J/mol (ThreePhaseState::FlashTP converts the pressure); an enthalpy in
// kJ/kg times the mean molar mass in g/mol is J/mol; a mass flow in ton/h
// times 1000 over the molar mass is kmol/h; a gas volume is 23.6449 Sm3 per
// kmol.
//
// The calculator is a plain value: copying one copies its tables, scratch
// records, local models (each keeping its own kind) and its fitted surface.
// It is not reentrant; every call comes from the calculation thread.
#pragma once

#include "properties/phase_state.hpp"
#include "properties/response_surface.hpp"
#include "properties/stream.hpp"
#include "properties/stream_table.hpp"
#include "properties/tp_func.hpp"

#include <array>
#include <iosfwd>

namespace orv::properties {

// Rigorous flashes in this process so far, in every property calculator,
// by what went wrong with them. The process model reads the counts before
// and after each unit to know where flashes failed or lost a phase; they
// only ever grow.
struct FlashCounts {
    // Failed (the outlet keeps the inlet unflashed), or returned a split
    // that did not meet the flash tolerance (the split is kept).
    long failed = 0;
    // Two-phase answers that a third phase proves unstable, whose multiphase
    // split holds more than kPhaseLossMassShare of the feed's mass in its
    // smallest of three phases: the two-phase kind loses that phase.
    long phase_losing = 0;
    // Two-phase answers proved unstable whose multiphase split loses less.
    long phase_loss_warnings = 0;
    // Of phase_losing, those whose lost phase is a liquid, a vapour, water.
    long lost_liquid = 0;
    long lost_vapour = 0;
    long lost_water = 0;
};
FlashCounts FlashCountsSoFar();

class PropertyPackage {
public:
    using Stream = flowsheet::Stream;
    using Table = std::array<double, flowsheet::kComponentCount>;

    // Fixed data of the 19 stream components, in stream order (water,
    // nitrogen, carbon dioxide, methane, ethane, propane, i-butane, n-butane,
    // i-pentane, n-pentane, hexanes, eight heavier fractions): molar masses
    // (g/mol), liquid densities (kg/m3), gross heating values (kJ/mol) and
    // vapour pressures (kPa). The heating values of positions 10 to 19 and
    // the vapour pressures of 16 to 19 are not read: the heating value of
    // i-pentane and the vapour pressure of position 15 stand for all heavier
    // components.
    static constexpr Table kMolarMass = {18.016, 28.013, 44.01,  16.043, 30.07,  44.097, 58.124,
                                         58.124, 72.151, 72.151, 85.5,   91.85,  104.98, 117.57,
                                         160.38, 239.8,  322.39, 432.53, 659.0};
    static constexpr Table kLiquidDensity = {998.57, 807.31, 826.18, 299.7,  356.05, 507.2,  562.54,
                                             583.82, 622.11, 630.38, 663.35, 741.37, 770.99, 789.56,
                                             823.47, 865.56, 901.63, 938.82, 990.52};
    static constexpr Table kHeatingValue = {0, 0, 0, 891, 1561, 2219, 2868, 2877, 3529, 0,
                                            0, 0, 0, 0,   0,    0,    0,    0,    0};
    static constexpr Table kVapourPressure = {0,     227058, 3842, 18280, 4815, 1270, 475,
                                              334,   121,    93,   53.95, 21.88, 8.54, 2.47,
                                              0.21,  0,      0,    0,     0};
    // Standard gas volume, Sm3/kmol.
    static constexpr double kGasVolume = 23.6449;

    PropertyPackage() = default;

    // Property method := the table's pass mode.
    void SetMethod(const flowsheet::StreamTable& table) { SetMethod(table.PassMode()); }
    void SetMethod(int pass_mode) { method = pass_mode; }

    // Sets the characterisation settings (flash and inverse tolerances 1e-12,
    // iteration limits 100, the EOS model and the phase setting) and runs the
    // characterisation.
    void Characterise(int model, int phases);

    // Loads the phase state (temperature, pressure, phase code unchanged, the
    // mole fractions of the 19 components, zeros beyond them), the molar
    // amount and the mean molar mass from the stream. A stream without flow
    // gives zero fractions, molar amount and mean molar mass.
    void SetState(Stream stream);

    // The outlet by the property method; spec 1 temperature given, 2 enthalpy
    // given. Method 2 before any refit flashes rigorously with the spec given.
    // Throws orv::FatalError for a spec other than 1 or 2 when it would be
    // used. Operations that write a stream record throw
    // std::invalid_argument when handed none.
    void Calc(Stream in, int spec, Stream* out);

    // Rigorous PT (spec 1) or PH (spec 2) flash of the inlet into the outlet.
    // An inlet without flow is not flashed: the outlet gets zero flows and no
    // phase block at the inlet's pressure and temperature, its phase code as
    // it was, and with the enthalpy given the inlet's enthalpy. A flash that
    // fails leaves the inlet's flows in the outlet, unflashed (no phase
    // block, phase unknown), prints a warning, sets flash_failed and counts
    // in FlashCounts::failed; one that returns a split that did not meet its
    // tolerance keeps that split (it conserves the feed) and counts there
    // too. A two-phase answer that loses a third phase counts in
    // FlashCounts::phase_losing or phase_loss_warnings.
    void RigFlash(Stream in, int spec, Stream* out);

    // Rigorous flash at the inlet's pressure and the given specific entropy
    // (kJ/(kg K)), the inlet's temperature the starting estimate: the
    // isentropic state that an expander or compressor would reach
    // reversibly. Phases, temperature and enthalpy go into the outlet as
    // RigFlash writes them (the enthalpy recomputed from the phases). An
    // inlet without flow is not flashed: the outlet gets zero flows at the
    // inlet's pressure and temperature. A flash that fails leaves the
    // inlet's flows in the outlet unflashed (phase, temperature and enthalpy
    // unknown), prints a warning, sets flash_failed and counts in
    // FlashCounts::failed; one that returns a split short of its tolerance
    // keeps it and counts there too. The response surface takes no part.
    void RigFlashEntropy(Stream in, double s_kJkgK, Stream* out);

    // The stream's specific entropy (kJ/(kg K)) at its pressure and
    // temperature: a single-phase stream by the entropy model of its phase,
    // a MIXED stream as the mass-weighted mean over its present blocks (so
    // a flash must have filled them; 0 when they hold no flow).
    double Entropy(const Stream& stream);

    // Copies the phases of the last flash into the outlet: block flags and
    // flows, total flows, temperature, pressure and phase code.
    void StorePhases(Stream* out);

    // The stream's enthalpy (kJ/kg) from the enthalpy model; a MIXED stream
    // gets each present block's enthalpy and their mass-weighted mean (0 when
    // its blocks hold no flow). Marks the enthalpy known. The enthalpy model
    // keeps the last evaluated phase's value with its temperature and
    // pressure derivatives; its composition derivatives (one evaluation per
    // component) only when enthalpy_composition_derivatives is set.
    void CalcEnthalpy(Stream* stream);

    // The stream's 19 mole and mass fractions; 0 for a stream without flow.
    void CalcFractions(Stream* stream) const;

    // Molar flow, kmol/h.
    void GetMoleFlow(Stream stream, double* flow) const;
    // Liquid or water stream: m3/h from the liquid densities; vapour: Sm3/h;
    // mixed (or any other phase code): -1.
    void GetVolumeFlow(Stream stream, double* flow) const;
    // Molar flow (kmol/h) and gross heating-value flow (MJ/h).
    void GetHeatingValue(Stream stream, double* mole_flow, double* heat_flow) const;
    // Mixture vapour pressure (kPa) and true vapour pressure (bar); both 0 for
    // a stream without flow.
    void GetTVP(Stream stream, double* vapour_pressure, double* true_vapour_pressure) const;

    // Refits the response surface around the inlet for the spec: rigorous
    // flashes at the inlet and at the plan points.
    void Refit(Stream in, int spec);

    // Traces of the fitted surface, one Stream::Print line each: the
    // reference inlet ("Tab Input "), then for the reference inlet (point 0)
    // and each plan point k (1 to 4) the surface's outlet and its vapour,
    // liquid and water parts ("Tab Total k", "Tab Vapor k", "Tab Liquid k",
    // "Tab Water k"); an absent part prints as a cleared record. The stored
    // terms of the surface are left as they were. Nothing is printed before
    // the first refit.
    void PrintSurface(std::ostream& out) const;
    void PrintSurface() const;  // on standard output
    // The same points flashed rigorously with the fit's spec, under captions
    // beginning "Qarn " in place of "Tab ".
    void PrintSurfaceFlashes(std::ostream& out);
    void PrintSurfaceFlashes();  // on standard output

    int method = 0;                 // 1 rigorous, 2 response surface, 3 refit, other: nothing
    // 1 when the rigorous flash of the last Calc or RigFlash failed: its
    // outlet then holds the inlet's material unflashed, and a unit that
    // routes by phase must pass it on whole.
    int flash_failed = 0;
    // Set by a caller that reads enthalpy.result.dz after CalcEnthalpy.
    bool enthalpy_composition_derivatives = false;
    double molar_amount = 0.0;      // of the last SetState stream: sum of ton/h over g/mol (1000 kmol/h)
    double mean_molar_mass = 0.0;   // g/mol, of that stream
    ResponseSurface surface;
    PhaseState state;               // scratch state for the flash and the local models
    TCondFunc conductivity;
    ViscFunc viscosity;
    CpFunc heat_capacity;
    CvFunc isochoric_heat_capacity;
    hFunc enthalpy;
    DensFunc density;
    DensFunc density2;
    sFunc entropy;                  // evaluated by Entropy only
    ThreePhaseState flash;          // result of the last flash
};

} // namespace orv::properties
