#include "flowsheet/units/splitter.hpp"

#include <algorithm>
#include <string>

#include "common/cformat.hpp"
#include "common/status_codes.hpp"
#include "flowsheet/units/refused_state.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

void Splitter::Calc() { CalcStreams(UnitTable(table, "Splitter"), inlet, outlet1, outlet2); }

double Splitter::Basis(const Stream& in) const {
    double basis = 0.0;
    switch (mode) {
    case splitter_mode::kFlow:
        basis = in.TotalFlow();
        break;
    case splitter_mode::kVol:
        // -1 for a MIXED inlet, which gives fraction 0 below.
        package.GetVolumeFlow(in, &basis);
        break;
    default:
        break;
    }
    return basis;
}

double Splitter::Fraction(const Stream& in) const {
    if (mode == splitter_mode::kAlfa) return fraction;  // used as configured, even outside 0..1
    if (mode != splitter_mode::kFlow && mode != splitter_mode::kVol) return 0.0;
    const double basis = Basis(in);
    if (basis == 0.0) return 0.0;  // nothing to split
    const double f = std::min(flow_value / basis, 1.0);
    return f > 0.0 ? f : 0.0;
}

void Splitter::CalcStreams(StreamTable& t, int in, int out1, int out2) {
    // No property method is set and no pass mode tested: the outlets are
    // stored in every pass mode.
    inlet_record.Load(t, in);
    if (!inlet_record.PressureKnown()) {
        inlet_record.Store(t, out1);
        inlet_record.Store(t, out2);
        return;
    }
    const double f = Fraction(inlet_record);
    outlet1_record = inlet_record;
    outlet2_record = inlet_record;
    SplitFlows(inlet_record, f, &outlet1_record, &outlet2_record);
    // A drop to or below 0 bar is refused: the outlets keep the inlet's
    // pressure.
    if (!RefusedPressure("Splitter", in, "outlet pressure", inlet_record.pressure - pressure_drop,
                         "the outlets keep the inlet pressure")) {
        outlet1_record.pressure = inlet_record.pressure - pressure_drop;
        outlet2_record.pressure = inlet_record.pressure - pressure_drop;
    }
    outlet1_record.Store(t, out1);
    outlet2_record.Store(t, out2);
}

void CalculateSplitter(Flowsheet& fs, UnitEntry& unit, int&) {
    Splitter& s = UnitObject(unit, unit.splitter);
    s.Calc();
    if (s.mode != splitter_mode::kFlow && s.mode != splitter_mode::kVol) return;
    if (!s.inlet_record.PressureKnown()) return;
    // A volume flow is m3/h of a liquid or Sm3/h of a gas: an inlet of two
    // phases, or of a phase not known, has no one volume flow to split by
    // (its fraction is 0: everything goes to the second outlet).
    const Stream& in = s.inlet_record;
    if (s.mode == splitter_mode::kVol && in.TotalFlow() > 0.0 && (in.phase_known != 1 || in.phase == kMixed)) {
        const SetPointSource source = SetPointSourceOf(fs, unit, "Splitter", "SetSplitterControl", s.mode, 0);
        NoteFinding(status::kImpossibleOperation,
                    CFormat("%s cannot split %s by volume: the inlet is %s, and a volume split takes m3/h of a "
                            "liquid or Sm3/h of a gas, so everything went to %s; give %s the word FLOW (ton/h) or "
                            "ALFA (a fraction), or split a single phase after a separator",
                            UnitLabel("Splitter", unit.name).c_str(), StreamLabel(fs, s.inlet).c_str(),
                            in.phase_known != 1 ? "of no known phase" : "two-phase (mixed)",
                            StreamLabel(fs, s.outlet2).c_str(), source.statement.c_str()));
        return;
    }
    const double basis = s.Basis(s.inlet_record);
    if (!(basis > 0.0) || !(s.flow_value > basis * (1.0 + 1e-9))) return;
    const SetPointSource source = SetPointSourceOf(fs, unit, "Splitter", "SetSplitterControl", s.mode, 0);
    const char* flow_unit = s.mode == splitter_mode::kFlow ? "ton/h"
                            : s.inlet_record.phase == kVapor ? "Sm3/h"
                                                             : "m3/h";
    NoteFinding(status::kImpossibleOperation,
                CFormat("%s cannot send %.6g %s to %s: its inlet %s carries %.6g %s, all of which goes there; give %s "
                        "%s at or below the inlet's",
                        UnitLabel("Splitter", unit.name).c_str(), s.flow_value, flow_unit,
                        StreamLabel(fs, s.outlet1).c_str(), StreamLabel(fs, s.inlet).c_str(), basis, flow_unit,
                        source.statement.c_str(),
                        source.kind == SetPointSource::Kind::kFree ? "an upper bound" : "a flow"));
}

} // namespace orv::flowsheet
