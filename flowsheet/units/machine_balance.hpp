// What the machines (compressors of every kind, expanders, pumps) share for
// their first law: the outlet state follows from the work. A machine
// computes its head, efficiency and power as its own model says; the work
// per unit mass, added to the inlet's enthalpy (taken away for an
// expander), gives the outlet's enthalpy, and a flash at the outlet pressure
// and that enthalpy through the unit's property calculator gives the outlet
// state. So flow x enthalpy change equals the power the machine reports.
//
// A machine also takes only what it can: a compressor or an expander is
// built for gas, a pump for liquid. Inlets beyond a small share of the other
// kind are noted as operations no such machine can perform.
//
// Units: pressure bar, temperature K, enthalpy kJ/kg, shares fractions of
// the inlet's mass.
#pragma once

#include <string>

#include "properties/property_package.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

// The largest share of a compressor's or expander's inlet mass that may be
// liquid (hydrocarbon or water): mist a scrubber lets through. More is a
// slug no gas machine takes.
inline constexpr double kMachineLiquidShare = 0.01;
// The largest share of a pump's inlet mass that may be vapour. At a few bar
// 1 % of the mass as gas is already half the volume, which no pump takes.
inline constexpr double kPumpVapourShare = 0.01;

// What a machine reads of its inlet before it calculates.
struct MachineInlet {
    // The inlet with its temperature known: a single-phase inlet as it came;
    // a mixed inlet, or one whose phase or temperature is not known, flashed
    // rigorously at its pressure and temperature (or enthalpy), so its phase
    // blocks are filled.
    Stream state;
    double h_kJkg = 0.0;        // the inlet's enthalpy as the table holds it, else the one calculated
    double liquid_share = 0.0;  // of the mass: liquid and water
    double vapour_share = 0.0;  // of the mass
    bool split_known = true;    // false: the flash that was to split the inlet failed
};

// The inlet's state, enthalpy and phase shares. A flash it needs is
// rigorous in pass modes 1 to 3 (it leaves the response surface alone) and
// counts as any flash does when it fails; in a pass without property work
// (pass mode 4) the split of such an inlet is not known.
MachineInlet ExamineInlet(properties::PropertyPackage& package, const Stream& inlet);

// The gas machines: what one fed a liquid is told to do differs.
enum class GasMachine { kCompressor, kExpander };

// A compressor or expander whose inlet holds liquid beyond
// kMachineLiquidShare, a pump whose inlet holds vapour beyond
// kPumpVapourShare: noted as an operation no such machine can perform,
// naming the unit, the share and what to do: for an inlet of two phases,
// the separator to put before it; for one of a single phase, which a
// separator would not split, what turns it into what the machine takes, or
// the machine that takes it. `label` is the unit as findings name it
// ("Compressor K-100"). True when noted. A negligible inlet
// (NegligibleFlow, outlet_flash.hpp), which separators pass on unsplit, is
// not judged.
bool JudgeInletLiquid(const std::string& label, const MachineInlet& inlet, GasMachine machine);
bool JudgeInletVapour(const std::string& label, const MachineInlet& inlet);

// A compressor on curves whose efficiency at its operating point, the
// curve's at volume flow q_m3h times `factor`, lies above 1 would take less
// work than its polytropic head: noted as an operation no compressor can
// perform, naming the efficiency, the factor and the factor's statement
// (`factor_statement`); true then.
bool JudgeEfficiencyAboveOne(const std::string& label, double efficiency, double factor, double q_m3h,
                             const std::string& factor_statement);

// The temperature (K) at which the enthalpy model of `like`'s composition,
// in `like`'s phase (a mixed or unknown phase as vapour), at P_bar gives
// h_kJkg, by Newton's method from T_start_K with steps of at most 50 K.
// Where the model gives no slope to follow, the last temperature stands.
// Leaves the calculator's state at the temperature found.
double TemperatureOfEnthalpy(properties::PropertyPackage& package, const Stream& like, double P_bar, double h_kJkg,
                             double T_start_K);

// How a machine's outlet is flashed.
enum class OutletFlash {
    // Rigorously in pass modes 1 to 3, as the compressors and the pump
    // evaluate their property models: they calculate alike in the rigorous
    // and the response-surface passes.
    kRigorous,
    // By the pass mode through the calculator (rigorous, its response
    // surface, its refit), as the expander's outlet.
    kByPassMode,
};

// The machine's outlet: the inlet's material at P_out_bar with the enthalpy
// h_out_kJkg, flashed at pressure and enthalpy (T_start_K the flash's
// starting estimate; in a pass that flashes nothing the record stands with
// that temperature). A failed flash leaves the outlet unflashed at that
// pressure and enthalpy, its phase and temperature unknown, with a warning
// naming the unit (kind, name); true then.
bool MachineOutlet(properties::PropertyPackage& package, const Stream& inlet, double P_out_bar, double h_out_kJkg,
                   double T_start_K, Stream* outlet, const char* kind, const std::string& name,
                   OutletFlash how = OutletFlash::kRigorous);

} // namespace orv::flowsheet
