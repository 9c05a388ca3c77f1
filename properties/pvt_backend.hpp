// The one door from the property interface into the PVT package's entries
// OPENOUT, WEAVEFLU, INITIA, FLASHDRV, PHASPROP and MIXMOLW, behind an
// abstract class so that the property interface can run on the real package
// or on a stand-in in tests. (The package's FlashControl record, which the
// characterisation gate writes directly, is the package state's own.)
//
// Argument names and meanings are those of the package's entries. Long
// argument lists are grouped into small records (the per-fluid inputs and the
// woven fluid of WEAVEFLU, the requests and results of PHASPROP). Units are the
// package's: pressure atm, temperature K, amounts mol, molar mass g/mol.
//
// The current backend is process wide and used from the calculation thread
// only. Until a backend is installed it is one that refuses every call with
// orv::FatalError ("PVT package not available"), so nothing silently succeeds.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace orv::properties {

// Entries in the component database, and so the component capacity of one
// fluid definition (NCD).
constexpr int kMaxDatabaseComponents = 92;
// Components that the package can load and flash (NMX).
constexpr int kMaxLoadedComponents = 46;
// Fluids that one weave can take.
constexpr int kMaxFluids = 5;
// Phase positions of a flash result.
constexpr int kMaxPhases = 3;

// One value per component of each of the five fluids, fluid by fluid (the
// package's [92,5] arrays stored by columns): values[fluid][component], both
// counted from 0 here.
template <typename T>
using PerFluid = std::array<std::array<T, kMaxDatabaseComponents>, kMaxFluids>;

// The per-fluid inputs of WEAVEFLU, which the fluid definition reader fills.
struct FluidInputs {
    std::array<double, kMaxFluids> WEIGHT{};  // amount of each fluid in the weave
    std::array<int, kMaxFluids> MODE{};       // 1 properties given, 0 plus-fraction characterisation
    std::array<int, kMaxFluids> PLUS1{};      // plus-fraction options
    std::array<int, kMaxFluids> PLUS2{};
    std::array<int, kMaxFluids> PLUS3{};
    std::array<int, kMaxFluids> NCF{};        // component count of each fluid, at most 92
    PerFluid<int> CODES{};                    // component codes
    PerFluid<double> ZF{};                    // mole fractions
    PerFluid<double> MF{};                    // molar masses, g/mol
    PerFluid<double> DF{};                    // liquid densities, g/cm3
    PerFluid<double> PCF{};                   // critical pressures, atm
    PerFluid<double> TCF{};                   // critical temperatures, K
    PerFluid<double> OMF{};                   // acentric factors
    PerFluid<double> TBF{};                   // normal boiling points, K
};

// The woven fluid that WEAVEFLU reads back from the characterisation file.
struct WovenFluid {
    int NC = 0;  // component count
    // Column 0 the woven fluid's mole fractions; columns 1..5 each fluid's
    // mole fractions on the woven component list.
    std::array<std::array<double, kMaxDatabaseComponents>, kMaxFluids + 1> Z{};
    std::array<int, kMaxDatabaseComponents> CODE{};
    std::array<double, kMaxDatabaseComponents> M{};      // molar masses, g/mol
    std::array<double, kMaxDatabaseComponents> TP{};     // transport parameters, g/mol
    std::array<double, kMaxDatabaseComponents> RHO{};    // liquid densities, g/cm3
    std::array<double, kMaxDatabaseComponents> PC{};     // atm
    std::array<double, kMaxDatabaseComponents> TC{};     // K
    std::array<double, kMaxDatabaseComponents> OMEGA{};
    std::array<double, kMaxDatabaseComponents> TB{};     // K
    std::array<std::string, kMaxDatabaseComponents> NAME{};  // 8 characters each
};

// Requests of PHASPROP, each flag 1 to compute. Every array is indexed by
// phase code - 1 (0 liquid, 1 vapour, 2 aqueous), whatever position the
// phase has in the flash result.
struct PhasePropRequest {
    std::array<int, kMaxPhases> density{};
    std::array<int, kMaxPhases> density_dP{};
    std::array<int, kMaxPhases> density_dT{};
    std::array<int, kMaxPhases> density_dx{};
    std::array<int, kMaxPhases> viscosity{};
    int interfacial_tension = 0;  // one flag for all phases
    std::array<int, kMaxPhases> enthalpy{};
    std::array<int, kMaxPhases> heat_capacity{};
    std::array<int, kMaxPhases> thermal_conductivity{};
    std::array<int, kMaxPhases> entropy{};
    std::array<int, kMaxPhases> cp_cv_ratio{};
    std::array<int, kMaxPhases> sound_speed{};
    std::array<int, kMaxPhases> joule_thomson{};
};

// Results of PHASPROP, indexed by phase position (as FLASHDRV returned them).
struct PhasePropResult {
    std::array<double, kMaxPhases> compressibility{};  // Z, always filled
    std::array<double, kMaxPhases> density{};          // g/cm3
    std::array<double, kMaxPhases> density_dT{};       // drho/dT
    std::array<double, kMaxPhases> density_dP{};       // drho/dP
    // drho/dx_i, one column of 46 per phase position: [position][component].
    std::array<std::array<double, kMaxLoadedComponents>, kMaxPhases> density_dx{};
    std::array<double, kMaxPhases> molar_mass{};       // g/mol, always filled
    std::array<double, kMaxPhases> enthalpy{};         // J/mol
    std::array<double, kMaxPhases> entropy{};          // J/(mol K)
    std::array<double, kMaxPhases> heat_capacity{};    // Cp, J/(mol K)
    std::array<double, kMaxPhases> viscosity{};        // cP
    std::array<double, kMaxPhases> thermal_conductivity{};  // mW/(m K)
    std::array<double, kMaxPhases> sound_speed{};      // m/s
    std::array<double, kMaxPhases> cp_cv_ratio{};
    std::array<double, kMaxPhases> joule_thomson{};
    std::array<double, kMaxPhases> interfacial_tension{};  // the three phase pairs, mN/m
};

// The negative error codes of FLASHDRV: phases returned, but the answer is
// not the equilibrium: a last split short of the flash's tolerance, or the
// best split two phases give where a third phase forms.
inline constexpr int kFlashNotConvergedCode = -1;
inline constexpr int kFlashPhaseLostCode = -2;

// The share of a flash's feed mass above which a phase that a two-phase
// answer misses counts as lost.
inline constexpr double kPhaseLossMassShare = 0.01;

// A two-phase answer checked against a third phase (PHASLOSS).
struct PhaseLossCheck {
    bool unstable = false;   // a trial phase proved the answer unstable
    int phases = 0;          // phases of the multiphase split of the same state (0: not computed)
    double smallest_mass_fraction = 0.0;  // of the feed, in that split's smallest phase; 0 below three;
                                          // with phases 0, a bound of the lost phase's share, or 0
    int lost_phase = 0;  // the lost phase's kind: kLiquid, kVapour or kWater of the stream phase codes
};

class PvtBackend {
public:
    virtual ~PvtBackend() = default;

    // Remembers the channel range LO..HI and opens FNAME as the print file
    // when IOPEN is 1. IER 0 on success.
    virtual void OPENOUT(int IOPEN, std::string_view FNAME, int LO, int HI, int& IER) = 0;

    // Characterises NFLU fluids and writes the characterisation file FNAME[0]
    // (FNAME[1..5] the stream files of a weave of several fluids), then reads
    // it back into `woven`. BASIS 2: weights are molar amounts. TAG: the
    // four-character tags of the five fluids.
    virtual void WEAVEFLU(std::span<const std::string, kMaxFluids + 1> FNAME, int NFLU, int BASIS,
                          const FluidInputs& fluids, std::span<const std::string, kMaxFluids> TAG,
                          WovenFluid& woven, int& IER) = 0;

    // Loads the characterisation file FNAME. IFLASH 0 two-phase, 1 multiphase,
    // 2 two-phase with additional set-up; IMODEL 0 SRK, 1 SRK with Huron-Vidal
    // mixing; NC and Z receive the loaded count and normalised composition;
    // EPSLNI and ITMLNI are validated into FlashControl.
    virtual void INITIA(std::string_view FNAME, int& IFLASH, int& IMODEL, int NOKIJ, int& NC,
                        std::span<double, kMaxLoadedComponents> Z, double EPSLNI, int ITMLNI,
                        int IAUTO, int& IER) = 0;

    // Flash. MODE 1 PT (SPEC = T, K), 2 PH (SPEC = H, J/mol), 3 PS (SPEC = S,
    // J/(mol K)), 4 Pb (SPEC = vapour fraction), 5 Tb (SPEC = T, K). Z (NC
    // entries) is normalised in place; T is an estimate in, the result out;
    // NPH, IPHASE (codes 1 L, 2 V, 3 W), BETA and X (46 x 3 by columns) describe
    // the phases found; POUT the pressure of the result. IER 0 success; a
    // positive IER a failure (no phases); kFlashNotConvergedCode a two-phase
    // flash's last split that did not meet its tolerance, kFlashPhaseLostCode
    // a two-phase flash's best split that lacks a third phase (phases
    // returned for both).
    virtual void FLASHDRV(int MODE, double& P, double SPEC, int NC, std::span<double> Z, int& IOPT,
                          double& T, int& NPH, std::span<int, kMaxPhases> IPHASE,
                          std::span<double, kMaxPhases> BETA,
                          std::span<double, kMaxLoadedComponents * kMaxPhases> X, double& POUT,
                          int& IER) = 0;

    // Properties of the phases of a flash result at P (atm) and T (K).
    virtual void PHASPROP(int NC, int NPH, double P, double T, std::span<const int, kMaxPhases> IPHASE,
                          std::span<const double, kMaxLoadedComponents * kMaxPhases> X,
                          std::span<const double, kMaxPhases> BETA, const PhasePropRequest& request,
                          PhasePropResult& result, int& IER) = 0;

    // Mean molar mass (g/mol) of Z over the loaded components I1..I2 (counted
    // from 1); 0 when the fractions sum to 0.
    virtual void MIXMOLW(int I1, int I2, std::span<const double> Z, double& AMW) = 0;

    // Whether a two-phase answer of FLASHDRV (NPH phases of fractions BETA
    // and compositions X, of the feed Z at P and T) misses a third phase,
    // and how much the multiphase split of the same state holds in its
    // smallest phase. SHARE is the feed's mass share from which a lost phase
    // counts: a backend may leave the split out where it can bound the lost
    // phase below it (phases 0, the bound as the share). Nothing is found
    // under the multiphase flash kind, nor by a backend without the check
    // (this default). IER 0 on success.
    virtual void PHASLOSS(int NC, double P, double T, std::span<const double> Z, int NPH,
                          std::span<const double, kMaxPhases> BETA,
                          std::span<const double, kMaxLoadedComponents * kMaxPhases> X, double SHARE,
                          PhaseLossCheck& result, int& IER) {
        (void)NC, (void)P, (void)T, (void)Z, (void)NPH, (void)BETA, (void)X, (void)SHARE;
        result = PhaseLossCheck{};
        IER = 0;
    }

};

// The current backend of the process.
PvtBackend& pvt_backend();

// Installs a backend (not owned; it must outlive its use); nullptr restores
// the default backend.
void set_pvt_backend(PvtBackend* backend);

// Installs a backend for the lifetime of the object and restores the
// previous one afterwards.
class ScopedPvtBackend {
public:
    explicit ScopedPvtBackend(PvtBackend& backend);
    ~ScopedPvtBackend();
    ScopedPvtBackend(const ScopedPvtBackend&) = delete;
    ScopedPvtBackend& operator=(const ScopedPvtBackend&) = delete;

private:
    PvtBackend* previous_;
};

} // namespace orv::properties
