// The entries through which the rest of the system reaches the PVT package:
// OPENOUT (channel range and print file), INITIA (load a characterisation
// file, set up the equation of state and the flash settings), FLASHDRV with
// FLASHSEL (flash at given pressure and temperature, enthalpy or entropy, or
// at a saturation condition) and PHASPROP (properties of the phases a flash
// returned). WEAVEFLU (pvt/weave.hpp) and MIXMOLW (pvt/state.hpp) complete
// the set; guarded_entry gives every entry the same failure reporting.
//
// Calling order: OPENOUT once, WEAVEFLU to write the characterisation file,
// INITIA to load it, then any number of FLASHDRV, each usually followed by
// PHASPROP on its result. Nothing flashes before INITIA has succeeded once.
//
// Failures are reported through IER (0 success, positive failure) with the
// message in the message file "QARN.RTN" (status line "-1"); no entry throws
// for bad input or for a routine of the package that cannot run. The package
// state (pvt::state()) is process wide and used from one thread.
//
// Units: P atm, T K, amounts mol, molar mass g/mol, density g/cm3; FLASHDRV's
// enthalpy specification J/mol and entropy J/(mol K), the package's reduced
// values (H/R in K, S/R) multiplied by kGasConstant.
#pragma once

#include "pvt/flash_context.hpp"
#include "pvt/state.hpp"

#include <array>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>

namespace orv::pvt {

// Gas constant that turns the package's reduced caloric values into J/mol
// and J/(mol K).
inline constexpr double kGasConstant = 8.31451;
// Phase positions of a flash result.
inline constexpr int kPhasePositions = 3;

// Flash modes of FLASHDRV.
enum FlashMode : int {
    kFlashPT = 1,  // pressure and temperature given
    kFlashPH = 2,  // pressure and enthalpy given
    kFlashPS = 3,  // pressure and entropy given
    kFlashPb = 4,  // pressure and vapour fraction given
    kFlashTb = 5   // temperature given, bubble-point pressure sought
};

// Flash kinds held in FlashControl.
inline constexpr int kFlashKindTwoPhase = 1;
inline constexpr int kFlashKindMultiphase = 3;

// IER of an entry that refuses its input or whose calculation failed.
inline constexpr int kEntryFailed = 1;
// IER of a two-phase PT flash that did not meet its tolerance: its last
// split is returned, conserving the feed, but it is no equilibrium.
inline constexpr int kFlashNotConverged = -1;
// IER of a two-phase flash whose answer lacks a third phase: a trial phase
// proves the best two-phase split unstable (the multiphase flash holds the
// fluid). The split is returned as for 0; PHASLOSS says what is lost.
inline constexpr int kFlashPhaseLost = -2;

// Messages of the entries.
inline constexpr std::string_view kMsgPrintFileOpen = "Unable to open the output file.";
inline constexpr std::string_view kMsgPhNotConverged = "PH flash not converged";
inline constexpr std::string_view kMsgPsNotConverged = "PS flash not converged";
inline constexpr std::string_view kMsgNoTwoPhaseSolution = "No two phase solution at current pressure";
inline constexpr std::string_view kMsgPtNotConverged = "PT flash not converged";
inline constexpr std::string_view kMsgSaturationPressure = "Saturation pressure not found";
inline constexpr std::string_view kMsgSaturationUnresolved =
    "Saturation point not resolved so near the critical point";
inline constexpr std::string_view kMsgPbMultiphase = "Pb multi-phase flash not implemented";
// Refused input.
inline constexpr std::string_view kMsgNotLoaded = "No fluid loaded: INITIA has not succeeded";
inline constexpr std::string_view kMsgFlashMode = "Unknown flash mode";
inline constexpr std::string_view kMsgComponentCount =
    "Component count does not match the loaded fluid";
inline constexpr std::string_view kMsgPressure = "Pressure must be a positive number";
inline constexpr std::string_view kMsgTemperature = "Temperature must be a positive number";
inline constexpr std::string_view kMsgSpecification = "Flash specification must be a finite number";
inline constexpr std::string_view kMsgVapourFraction = "Vapour fraction must lie between 0 and 1";
inline constexpr std::string_view kMsgComposition =
    "Composition must be non-negative with a positive sum";
inline constexpr std::string_view kMsgPhaseCount = "Number of phases must be 1 to 3";
inline constexpr std::string_view kMsgNoComponents =
    "Characterisation file holds no component with a positive fraction";
inline constexpr std::string_view kMsgKijCountsOnly =
    "kij option -1 sets up no equation of state";

// Writes the message to the message file (severity 1) and sets IER to
// kEntryFailed.
void report_entry_failure(std::string_view message, int& IER);

// Runs the body of an entry. IER := 0 first; an exception from the
// package's routines (a refused argument, a calculation that is not
// available) becomes IER = kEntryFailed with its text in the message file
// (severity 1). Memory exhaustion is passed on.
template <typename Body>
void guarded_entry(int& IER, Body&& body) {
    IER = 0;
    try {
        body();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        report_entry_failure(e.what(), IER);
    }
}

// Remembers the channel range LO..HI, frees its channels and sets the print
// channel to 0 (a print file left open by an earlier call is closed first).
// IOPEN 1 opens FNAME for appending on the first free channel of the range
// and makes it the print channel; when that fails: "Unable to open the
// output file." (severity 2) and IER the file layer's code.
void OPENOUT(int IOPEN, std::string_view FNAME, int LO, int HI, int& IER);

// Loads the characterisation file FNAME (components of zero fraction
// dropped, database order) and sets up the package for it.
//   IFLASH  0 two-phase, 1 multiphase, 2 two-phase with the wax set-up;
//           in/out (IAUTO 1 chooses it)
//   IMODEL  0 SRK, 1 SRK with Huron-Vidal mixing; in/out (IAUTO 1 chooses it)
//   NOKIJ   kij option of the equation of state (0 table, other no kij)
//   NC, Z   out: loaded component count and normalised composition
//   EPSLNI, ITMLNI  flash tolerance and iteration limit, validated into
//           FlashControl (1e-20 < TOL < 0.01 else 1e-12; 5 < MAXIT < 1000 else 20)
//   IAUTO   1: IFLASH and IMODEL from the components present (no aqueous
//           component: 0, 0; water alone: 1, 0; an inhibitor or salt: 1, 1)
// IER 1 with " Error in read of component data file" when the file cannot
// be read (missing, malformed, more than 46 components retained); 1 with the
// set-up's message when the equation of state cannot be set up. A failed
// load leaves the package as it was before the call.
void INITIA(std::string_view FNAME, int& IFLASH, int& IMODEL, int NOKIJ, int& NC,
            std::span<double, NMX> Z, double EPSLNI, int ITMLNI, int IAUTO, int& IER);

// Flash of the feed Z (NC entries, the loaded count; normalised to unit sum
// in place).
//   MODE  kFlashPT .. kFlashTb
//   P     atm; replaced by the bubble-point pressure in mode 5
//   SPEC  mode 1 and 5: T (K); 2: H (J/mol); 3: S (J/(mol K)); 4: vapour fraction
//   IOPT  initial-estimate option of the PT flash (0 none)
//   T     K: set to SPEC in modes 1 and 5; the result in modes 2 to 4
//   NPH, IPHASE, BETA, X  phases found: count, code of each position (1 L,
//         2 V, 3 W), molar fraction of the feed and composition (46 x 3 by
//         columns); positions beyond NPH are cleared
//   POUT  pressure of the result, atm
// Modes 4 and 5 of the two-phase flash find a saturation point
// (pvt/saturation.hpp) and return its liquid and vapour with the fractions
// 1 - b, b (mode 5: 1, 0); without one: "No two phase solution at current
// pressure", P and T as given. Mode 5 of the multiphase flash
// (pvt/mp_saturation.hpp) returns the phases present and the incipient one
// with fraction 0; without a pressure: "Saturation pressure not found", P as
// given.
// IER 0 success; the flash's code or kEntryFailed with the message;
// kFlashNotConverged (negative) when the two-phase PT flash returns its last
// split without meeting its tolerance, or a two-phase PH or PS flash returns
// such a split of its PT check; kFlashPhaseLost (negative) when the
// two-phase flash's answer lacks a third phase (the phases are returned as
// for 0 in both cases).
// With a print file open (OPENOUT with IOPEN 1), a successful flash writes
// its header and component table there (pvt/printout.hpp).
void FLASHDRV(int MODE, double& P, double SPEC, int NC, std::span<double> Z, int& IOPT,
              double& T, int& NPH, std::span<int, kPhasePositions> IPHASE,
              std::span<double, kPhasePositions> BETA, std::span<double, NMX * kPhasePositions> X,
              double& POUT, int& IER);

// The flash chosen by the flash kind and the mode, followed by the phase
// labelling. SPEC is reduced in modes 2 and 3 (H/R in K, S/R). letter,
// x1..x3, Zf (compressibility factors), beta and NPH describe the phases.
void FLASHSEL(int MODE, int NC, std::span<double> Z, double& P, double SPEC, int& IOPT,
              double& POUT, double& T, std::array<char, kPhasePositions>& letter,
              std::span<double> x1, std::span<double> x2, std::span<double> x3,
              std::array<double, kPhasePositions>& Zf, std::array<double, kPhasePositions>& beta,
              int& NPH, int& IER);
// The same on the given context (FLASHDRV hands down the one it read), which
// is all the two-phase PT, PH and PS flashes read; the saturation and the
// multiphase flashes read the package state.
void FLASHSEL(const FlashContext& ctx, int MODE, int NC, std::span<double> Z, double& P,
              double SPEC, int& IOPT, double& POUT, double& T,
              std::array<char, kPhasePositions>& letter, std::span<double> x1,
              std::span<double> x2, std::span<double> x3, std::array<double, kPhasePositions>& Zf,
              std::array<double, kPhasePositions>& beta, int& NPH, int& IER);

// Requests of PHASPROP, each flag 1 to compute. Every array is indexed by
// phase code - 1 (0 liquid, 1 vapour, 2 aqueous), whatever position that
// phase has in the flash result.
struct PhasPropRequest {
    using Flags = std::array<int, kPhasePositions>;
    Flags density{};
    Flags density_dP{};
    Flags density_dT{};
    Flags density_dx{};
    Flags viscosity{};
    int interfacial_tension = 0;  // one flag for all phases
    Flags enthalpy{};
    Flags heat_capacity{};
    Flags conductivity{};
    Flags entropy{};
    Flags cp_cv{};
    Flags sound_speed{};
    Flags joule_thomson{};
};

// Results of PHASPROP by phase position. PHASPROP clears the record first,
// so a value that was not requested reads 0.
struct PhasPropResult {
    using Values = std::array<double, kPhasePositions>;
    Values Z{};            // compressibility factor, always filled
    Values density{};      // g/cm3
    Values density_dT{};   // g/(cm3 K)
    Values density_dP{};   // g/(cm3 atm)
    // drho/dn_i at one mole of phase, g/cm3 per mol: [position][component].
    std::array<std::array<double, NMX>, kPhasePositions> density_dx{};
    Values M{};            // molar mass, g/mol, always filled
    Values enthalpy{};     // J/mol
    Values entropy{};      // J/(mol K)
    Values heat_capacity{};  // Cp, J/(mol K)
    Values viscosity{};    // cP
    Values conductivity{};  // mW/(m K)
    Values sound_speed{};  // m/s
    Values cp_cv{};        // Cp/Cv
    Values joule_thomson{};  // K/bar
    // Liquid-vapour, liquid-water and water-vapour tensions, mN/m.
    Values interfacial_tension{};
};

// Properties of the NPH phases of a flash result at P (atm) and T (K). The
// requests of the phase code of each position apply to that position (a code
// outside 1..3 gets only Z and M); a density derivative switches the density
// on. Enthalpy, entropy and heat capacity come in J/mol and J/(mol K). The
// density derivatives at fixed composition: drho/dT = -(82.05 rho^2/M)
// (dv/dT)_P and drho/dP = -(82.05 rho^2/M)/(T (dP/dv)_T/T); at fixed T and P:
// drho/dn_i = -(rho/Z)(P (dln phi_i/dP - c_i/T) + 1 - M_i Z/M) with M_i the
// component's molar mass and c_i its volume shift (K/atm). Any derivative
// request computes all three for that position.
// IER 0 success; kEntryFailed with the message for refused input (NPH
// outside 1..3, NC not the loaded count, P or T not positive, a requested
// phase without a usable composition) or a property that cannot be computed.
// With a print file open, each position's property block and its density
// derivative lines (DENT, DENP, DENX) are written there, then the
// interfacial-tension lines.
void PHASPROP(int NC, int NPH, double P, double T, std::span<const int, kPhasePositions> IPHASE,
              std::span<const double, NMX * kPhasePositions> X,
              std::span<const double, kPhasePositions> BETA, const PhasPropRequest& request,
              PhasPropResult& result, int& IER);

// True when a fluid is loaded and its equation of state is set up.
bool fluid_loaded();
bool fluid_loaded(const LoadedFluid& fluid, const EosState& eos);

} // namespace orv::pvt
