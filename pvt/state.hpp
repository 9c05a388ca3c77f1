// The PVT package's process-wide state: flash settings, the loaded fluid, the
// package's channel range, the print-out units and the result of the last
// flash. One instance lives for the whole process (pvt::state()); every entry
// of the package reads and writes it from the one calculation thread.
//
// The state is a plain struct of sub-records. Other parts of the package add
// their own sub-records (equation-of-state parameters, caches) as members with
// default initialisers; reset() then returns them to their defaults as well.
//
// Units: pressure atm, temperature K, molar mass g/mol, density g/cm3.
#pragma once

#include "pvt/eos_state.hpp"
#include "pvt/hs_flash_state.hpp"
#include "pvt/mp_state.hpp"
#include "pvt/phase_loss_state.hpp"
#include "pvt/tp_flash_state.hpp"
#include "pvt/plus_fraction_state.hpp"
#include "pvt/saturation_state.hpp"
#include "pvt/transport_state.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orv::pvt {

// Capacity of the loaded fluid: at most 46 components.
constexpr int NMX = 46;

// Channel numbers the package may allocate: 1 to 200.
constexpr int kPackageChannels = 200;

// Flash settings read by every flash.
struct FlashControl {
    // Iteration limit and tolerance used when the given values are out of range.
    static constexpr int kDefaultMaxit = 20;
    static constexpr double kDefaultTol = 1e-12;

    int flash_kind = 0;     // 1 two-phase flash, 3 multiphase flash
    int MAXIT = 0;          // maximum flash iterations
    double TOL = 0.0;       // flash tolerance
    int print_channel = 0;  // channel of the print file; 0 means no print-out
    // Every PT answer is checked against the phases it may lack before it
    // returns (answer_check.hpp). Off only where a benchmark measures what
    // the check costs.
    bool check_answers = true;
};

// The iteration limit kept when 5 < maxit < 1000, else the default 20.
int validated_maxit(int maxit);
// The tolerance kept when 1e-20 < tol < 0.01, else the default 1e-12
// (a NaN also gives the default).
double validated_tol(double tol);
// Stores the validated tolerance and iteration limit; the flash kind and the
// print channel are left as they are.
void validate_flash_control(FlashControl& fc, double tol, int maxit);

// Positions (counted from 1, in the loaded order) of the aqueous-type
// components; 0 when the component is not loaded.
struct SpecialPositions {
    int methanol = 0;
    int meg = 0;
    int deg = 0;
    int teg = 0;
    int nacl = 0;
    int cacl2 = 0;
    int water = 0;
};

// Class boundaries of the loaded fluid (components are loaded in ascending
// database order, so each class is a leading block).
// EXTENSION POINT: the component database code fills this record when it loads
// a fluid and may add further boundaries here.
struct ClassBoundaries {
    int n_inhibitors_salts = 0;  // leading components with code >= 901
    int n_aqueous_gases = 0;     // leading components with code >= 201
    int n_defined = 0;           // leading components with code >= 101
    int first_c10_plus = 0;      // first component with code 10..80; NC + 1 when none
};

// The fluid loaded from a characterisation file, per component in database
// order. Entries beyond NC are unused.
struct LoadedFluid {
    int NC = 0;                               // loaded component count (<= NMX)
    std::array<int, NMX> code{};              // component code
    std::array<std::string, NMX> name{};      // eight characters, blank padded
    std::array<double, NMX> Pc_atm{};         // critical pressure
    std::array<double, NMX> Tc_K{};           // critical temperature
    std::array<double, NMX> omega{};          // acentric factor
    std::array<double, NMX> rho_gcm3{};       // liquid density at standard conditions
    std::array<double, NMX> Tb_K{};           // normal boiling point
    std::array<double, NMX> M_gmol{};         // molar mass
    std::array<double, NMX> transport_M{};    // transport parameter (weight-average molar mass, g/mol)
    std::array<double, NMX> Hfus_calmol{};    // heat of fusion, cal/mol
    std::array<double, NMX> Tmelt_K{};        // melting temperature
    std::array<double, NMX> wax_fraction{};   // wax-forming (n-paraffinic) mole fraction
    // Aromatic, naphthenic and paraffinic fractions of heavy components, loaded
    // when the characterisation file carries them (its FLAG1 is 1) and not
    // otherwise used.
    std::array<std::array<double, 3>, NMX> extra{};
    SpecialPositions positions;
    ClassBoundaries classes;
};

// The package's share of the numbered channels: the range LO..HI that the
// caller assigns and one in-use flag per channel number 1..200.
struct PackageChannels {
    int LO = 0;
    int HI = 0;
    std::array<bool, kPackageChannels> in_use_flag{};
    // Why the first package file that could not be opened, read to its end
    // (a line beyond the limits of an input file) or closed failed (one that
    // exists already aside), naming the file; the caller clears it before a
    // run of the package.
    std::string fault;

    // Sets the range and clears the flags of the channels in it (only channel
    // numbers 1..200 carry flags).
    void assign(int lo, int hi);
    // False for a channel number outside 1..200.
    bool in_use(int channel) const;
    // Throws std::out_of_range for a channel number outside 1..200.
    void set_in_use(int channel, bool used);
};

// One output unit of the print-outs: printed value = factor * x - offset,
// x being the package's internal value (so degrees C has factor 1 and
// offset 273.15).
struct PrintUnit {
    // A row of a unit table (pvt/printout.cpp holds the tables).
    struct Row {
        double factor;
        double offset;
        std::string_view name;
    };

    double factor = 0.0;
    double offset = 0.0;
    std::string name;

    double convert(double x) const { return factor * x - offset; }
};

// Units used only by the flash and property print-outs, one selection per
// quantity (select_print_unit, pvt/printout.hpp).
struct UnitTables {
    PrintUnit pressure;
    PrintUnit temperature;
    PrintUnit enthalpy;
    PrintUnit entropy;
    PrintUnit heat_capacity;
    PrintUnit density;
    PrintUnit molar_mass;
};

// The message file "QARN.RTN" as the package last wrote or read it back:
// its status and message, and the file's identity, size and time of last
// change (valid false: not known).
struct MessageFileRecord {
    bool valid = false;
    int severity = 0;
    std::string message;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t changed_ns = 0;
};

// Kept from a flash for the phase labelling that follows it.
struct LastFlash {
    std::array<char, 3> phase_letter{' ', ' ', ' '};
    std::array<double, 3> Z{};  // compressibility factor of each phase position
};

// Phase code of a phase letter: "L" 1 liquid, "V" 2 vapour, "W" 3 aqueous,
// "S" 4; any other letter 0.
constexpr int phase_code(char letter) {
    switch (letter) {
    case 'L': return 1;
    case 'V': return 2;
    case 'W': return 3;
    case 'S': return 4;
    default: return 0;
    }
}

// Phase letter of a phase code 1..3 ("L", "V", "W"); blank for any other code.
constexpr char phase_letter(int code) {
    switch (code) {
    case 1: return 'L';
    case 2: return 'V';
    case 3: return 'W';
    default: return ' ';
    }
}

// Points per experimental data block of a characterisation file.
constexpr int kMaxExpPoints = 26;

// One experimental data block of a characterisation file: count points of up
// to four values and one reference value. The package reads, keeps and
// writes them back unchanged and does not otherwise use them.
struct ExperimentalBlock {
    int count = 0;
    double reference = 0.0;
    std::array<std::array<double, 4>, kMaxExpPoints> points{};
};

// The four experimental blocks as the last reading of a characterisation file
// left them: block 1 four values and a reference value per point, block 2
// three values and a reference value, block 3 four values and a reference
// value, block 4 four values and none.
struct ExperimentalData {
    std::array<ExperimentalBlock, 4> block;
};

struct PvtState {
    FlashControl flash;
    LoadedFluid fluid;
    PackageChannels channels;
    UnitTables units;
    LastFlash last_flash;
    EosState eos;  // equation-of-state parameters and caches
    ExperimentalData experimental;
    TpFlashState tp_flash;  // work areas and outcome of the two-phase PT flash
    HsFlashState hs_flash;  // work areas and outcome of the two-phase PH and PS flash
    MpState mp;  // work areas and outcome of the multiphase stability test and solvers
    PhaseLossState phase_loss;  // the last three-phase split of the phase-loss check
    PlusFractionState plus;  // what the plus-fraction characterisation keeps
    TransportSettings transport;  // property-method settings of the phase properties
    SaturationState saturation;  // work areas of the saturation points and the envelope
    MessageFileRecord message_file;  // what RTNMSG last wrote or found
    // Further sub-records of the package (equation of state, caches) go here.

    // Returns every sub-record to its default (all zero) contents.
    void reset();
};

// The process-wide state of the package.
PvtState& state();

// Mean molar mass of the loaded components i1..i2 (counted from 1) with the
// amounts z (z[i-1] belongs to component i): sum z_i M_i / sum z_i, 0 when the
// amounts sum to 0; an empty range gives 0. Units: g/mol. Throws
// std::out_of_range when the range leaves 1..NMX or z.
double MIXMOLW(int i1, int i2, std::span<const double> z);
inline void MIXMOLW(int i1, int i2, std::span<const double> z, double& amw) {
    amw = MIXMOLW(i1, i2, z);
}

} // namespace orv::pvt
