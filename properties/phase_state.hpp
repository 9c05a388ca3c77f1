// Plain records that carry thermodynamic states between the flowsheet side
// (bar, K) and the PVT package (atm, K): the state of one phase, the value and
// derivatives of one local property evaluation, and the three phases of one
// flash. ThreePhaseState::FlashTP is the only caller of the package's flash.
#pragma once

#include "properties/pvt_backend.hpp"
#include "properties/vector_matrix.hpp"

#include <array>
#include <span>

namespace orv::properties {

// Phase codes of PhaseState and of the package's flash results.
enum PhaseCode : int { kLiquid = 1, kVapour = 2, kAqueous = 3 };

// Pressure conversion: 1 atm = 1.01325 bar.
constexpr double kBarPerAtm = 1.01325;

// The state of one phase. Only the first n composition entries are used, n
// being the characterised component count (not component_count, which
// records how many entries the loader filled).
struct PhaseState {
    double T_K = -1000.0;
    double P_bar = -1000.0;  // absolute
    std::array<double, kMaxDatabaseComponents> z{};  // mole fractions by component position
    int component_count = 0;
    int phase_code = kVapour;    // 1 liquid, 2 vapour, 3 aqueous
    double phase_fraction = 1.0;  // mole fraction of this phase in the flashed mixture
};

// Value and derivatives of one local property evaluation.
struct TPResult {
    double value = 0.0;
    double dT = 0.0;  // per K
    double dP = 0.0;  // per pressure unit of the property
    std::array<double, kMaxDatabaseComponents> dz{};  // d(value)/dz_i in component order
};

// The result of one flash: a vapour, a liquid and an aqueous phase record,
// whose phase codes never change. A phase the last flash did not find has
// phase fraction 0 and keeps its old composition.
struct ThreePhaseState {
    ThreePhaseState();

    // Flashes the feed through the package's FLASHDRV and overwrites every
    // field. Mode 1: given pressure and temperature, spec = T in K; mode 2:
    // given pressure and enthalpy, spec = molar enthalpy in J/mol; other modes
    // go to the package unchanged. The characterised component count is used,
    // not the feed's own count. Positions of the result with the same phase
    // code are combined in their record (fractions added, composition the
    // fraction-weighted mean).
    //
    // A negative error code (a two-phase flash that did not meet its
    // tolerance, or whose answer lacks a third phase) stores the phases
    // returned like 0; a positive one stores none. A two-phase answer of mode
    // 1 or 2 that lacks a third phase is checked for what it lost
    // (PvtBackend::PHASLOSS) into phase_loss; the flash has checked every
    // other answer against the phases it may lack.
    void FlashTP(PhaseState feed, int mode, double spec);

    // True when the last flash returned phases that did not meet the flash
    // tolerance (its last split).
    bool not_converged() const { return error_code == kFlashNotConvergedCode; }

    int error_code = 0;   // FLASHDRV's error code of the last flash: 0 success, > 0 failure, < 0 not the equilibrium
    int phase_count = 0;  // phases the last flash found
    PhaseLossCheck phase_loss;  // the last flash's answer against a third phase
    PhaseState vapour;
    PhaseState liquid;
    PhaseState aqueous;
};

// Mean molar mass (g/mol) of the composition over components 1 to z's size,
// through the package's MIXMOLW (at most the 46 components the package can
// load take part). A value below 16 g/mol is
// reported on standard output; the result is never below 16.
double GetMW(Vector<double>& z);
double GetMW(std::span<const double> z);

// Standard gas volume of one kg of the composition, in millions of Sm3:
// 23.646 / (1e6 x MW), with 23.646 m3/kmol the standard molar gas volume and
// MW from GetMW, or 19 g/mol for an empty composition.
double GetStandardVolumePerKg(std::span<const double> z);

} // namespace orv::properties
