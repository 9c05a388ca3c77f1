#include "flowsheet/units/machine_balance.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "common/cformat.hpp"
#include "common/constants.hpp"
#include "common/status_codes.hpp"
#include "flowsheet/units/outlet_flash.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {

namespace {

// Newton on the enthalpy model: at most this many steps, each of at most
// kLargestStep_K, until a step is below kTemperatureChange_K.
constexpr int kNewtonSteps = 50;
constexpr double kLargestStep_K = 50.0;
constexpr double kTemperatureChange_K = 1e-8;

bool SinglePhase(const Stream& s) {
    return s.phase_known == 1 && (s.phase == kLiquid || s.phase == kVapor || s.phase == kWater);
}

// "60 bar and 25.00 C, 10 ton/h"
std::string InletState(const MachineInlet& in) {
    return CFormat("%.6g bar and %.2f C, %.6g ton/h", in.state.pressure, in.state.temperature - kZeroCelsius_K,
                   in.state.TotalFlow());
}

// An inlet whose share of the phase a machine does not take lies beyond
// the limit: noted, true then.
bool JudgeShare(const std::string& label, const MachineInlet& in, double share, double limit, const char* phase,
                const char* machine, const char* advice) {
    // A stream too small to flash passed the separators before the machine
    // unsplit: what little of the other phase it holds is no fault of the
    // plant's.
    if (!(share > limit) || NegligibleFlow(in.state.TotalFlow())) return false;
    NoteFinding(status::kImpossibleOperation,
                CFormat("%s takes %s: %.4g %% of its inlet's mass is %s (inlet %s), above the %g %% %s takes; %s",
                        label.c_str(), phase, 100.0 * share, phase, InletState(in).c_str(), 100.0 * limit, machine,
                        advice));
    return true;
}

} // namespace

MachineInlet ExamineInlet(properties::PropertyPackage& package, const Stream& inlet) {
    MachineInlet r;
    r.state = inlet;
    const double total = inlet.TotalFlow();
    if (SinglePhase(inlet) && inlet.temperature_known == 1) {
        r.vapour_share = inlet.phase == kVapor ? 1.0 : 0.0;
        r.liquid_share = 1.0 - r.vapour_share;
    } else if (total > 0.0 && package.method >= pass_mode::kRigorous && package.method <= pass_mode::kRefit) {
        // The table keeps no phase blocks: the split of a mixed inlet (or
        // one whose phase or temperature is not known) is found anew at its
        // temperature, or at its enthalpy where only that is known.
        const int spec = inlet.temperature_known != 1 && inlet.enthalpy_known == 1 ? 2 : 1;
        Stream flashed = inlet;
        package.RigFlash(inlet, spec, &flashed);
        if (package.flash_failed != 0) {
            r.split_known = false;
        } else {
            r.state = flashed;
            const double F = flashed.TotalFlow();
            if (F > 0.0) {
                r.vapour_share = flashed.phase == kVapor ? 1.0
                                 : flashed.phase == kMixed ? flashed.PhaseFlow(kVapor) / F
                                                           : 0.0;
                r.liquid_share = 1.0 - r.vapour_share;
            }
        }
    } else if (total > 0.0) {
        // No property work in this pass: the split is not known.
        r.split_known = false;
    }
    if (inlet.enthalpy_known == 1) {
        r.h_kJkg = inlet.enthalpy;
    } else if (r.state.enthalpy_known == 1 && r.split_known && !SinglePhase(inlet)) {
        r.h_kJkg = r.state.enthalpy;
    } else {
        Stream s = r.state;
        package.CalcEnthalpy(&s);
        r.h_kJkg = s.enthalpy;
    }
    return r;
}

bool JudgeInletLiquid(const std::string& label, const MachineInlet& in, GasMachine machine) {
    // A scrubber gives a gas machine the gas of a two-phase inlet; an inlet
    // of one phase (a dense fluid the package labels liquid, or a true
    // liquid) has none to give.
    const char* advice =
        in.vapour_share > 0.0 ? "put a scrubber (a separator) before it and feed it the gas"
        : machine == GasMachine::kCompressor
            ? "it is one phase (labelled liquid), with no gas for a scrubber to give it: lower its pressure before it "
              "(a valve) or raise its temperature (a cooler set above the inlet's temperature heats) until it is a "
              "gas, or raise the pressure of a liquid with a pump (SetPump)"
            : "it is one phase (labelled liquid), with no gas for a scrubber to give it: raise its temperature before "
              "it (a cooler set above the inlet's temperature heats) until it is a gas, or let a liquid down through "
              "a valve (SetValve)";
    return JudgeShare(label, in, in.liquid_share, kMachineLiquidShare, "liquid", "a gas machine", advice);
}

bool JudgeInletVapour(const std::string& label, const MachineInlet& in) {
    const char* advice = in.liquid_share > 0.0
                             ? "put a separator before it and feed it the liquid"
                             : "it is one phase (labelled vapour), with no liquid for a separator to give it: cool it "
                               "(SetCooler) or raise its pressure before it until it is a liquid, or raise the "
                               "pressure of a gas with a compressor";
    return JudgeShare(label, in, in.vapour_share, kPumpVapourShare, "vapour", "a pump", advice);
}

bool JudgeEfficiencyAboveOne(const std::string& label, double efficiency, double factor, double q_m3h,
                             const std::string& factor_statement) {
    if (!(efficiency > 1.0)) return false;
    NoteFinding(status::kImpossibleOperation,
                CFormat("%s: its efficiency at its operating point is %.4g, the curve's %.4g at %.6g m3/h times the "
                        "efficiency factor %.4g; above 1 it would take less work than its polytropic head, which no "
                        "compressor does: give %s an efficiency factor that keeps the curve's efficiencies at or "
                        "below 1",
                        label.c_str(), efficiency, efficiency / factor, q_m3h, factor, factor_statement.c_str()),
                FindingCause::kItsOwnSetting);
    return true;
}

double TemperatureOfEnthalpy(properties::PropertyPackage& package, const Stream& like, double P_bar, double h_kJkg,
                             double T_start_K) {
    Stream s = like;
    s.pressure = P_bar;
    s.temperature = T_start_K;
    package.SetState(s);
    double T = T_start_K;
    for (int step = 0; step < kNewtonSteps; ++step) {
        package.state.T_K = T;
        package.enthalpy.Calc(package.state, 1, 2);
        const double slope = package.enthalpy.result.dT;  // kJ/(kg K)
        const double dT = (h_kJkg - package.enthalpy.result.value) / slope;
        if (!(slope > 0.0) || !std::isfinite(dT)) break;
        const double limited = std::clamp(dT, -kLargestStep_K, kLargestStep_K);
        // Never to or below 0 K: at most halfway there.
        T = T + limited > 0.0 ? T + limited : T / 2.0;
        if (std::fabs(limited) < kTemperatureChange_K) break;
    }
    package.state.T_K = T;
    return T;
}

bool MachineOutlet(properties::PropertyPackage& package, const Stream& inlet, double P_out_bar, double h_out_kJkg,
                   double T_start_K, Stream* outlet, const char* kind, const std::string& name, OutletFlash how) {
    Stream working = inlet;
    working.pressure = P_out_bar;
    working.pressure_known = 1;
    working.temperature = T_start_K;
    working.temperature_known = 1;
    working.enthalpy = h_out_kJkg;
    working.enthalpy_known = 1;
    if (working.phase_known != 1) {
        working.phase_known = 1;
        working.phase = kMixed;
    }
    Stream unflashed = working;
    unflashed.phase_known = 0;
    unflashed.temperature_known = 0;
    const char* kept = "the outlet leaves unflashed at its pressure with the enthalpy of its work";
    if (how == OutletFlash::kByPassMode) return FlashOutlet(package, working, 2, outlet, unflashed, kind, name, kept);
    *outlet = working;
    if (package.method < pass_mode::kRigorous || package.method > pass_mode::kRefit) return false;
    package.RigFlash(working, 2, outlet);
    if (package.flash_failed == 0) return false;
    std::cout << CFormat("\n WARNING: %s %s: flash failed, %s.\n", kind, name.c_str(), kept);
    *outlet = unflashed;
    return true;
}

} // namespace orv::flowsheet
