#include "flowsheet/units/feed.hpp"

#include "common/cformat.hpp"
#include "common/status_codes.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

namespace {

// Feeds at or below this flow deliver an empty outlet.
constexpr double kNoFlow = 1e-10;

// Start of the enthalpy flash of a feed whose temperature is not given.
constexpr double kEnthalpyFlashStart_K = 373.0;

// The feed's state against the range of the equation of state: true when
// it lies outside.
bool OutsideEosRange(const std::string& name, const Stream& s) {
    const std::string label = "Feed " + name + ": ";
    const bool pressure =
        s.PressureKnown() && OutsideEosPressure(label + "pressure", s.pressure, "SetFeedStateControl takes bar");
    const bool temperature = s.temperature_known == 1 && OutsideEosTemperature(label + "temperature", s.temperature,
                                                                               "SetFeedStateControl takes degrees C");
    return pressure || temperature;
}

} // namespace

void Feed::Calc() { CalcStreams(UnitTable(table, "Feed"), outlet); }

void Feed::CalcStreams(StreamTable& t, int out) {
    package.SetMethod(t);

    // Ratio of mass flow (ton/h) to molar flow (kmol/h) of the configured
    // composition, for flows and bounds given in kmol/h.
    const auto tonh_per_kmolh = [&]() {
        double mole_flow = 0.0, heat_flow = 0.0;
        package.GetHeatingValue(record, &mole_flow, &heat_flow);
        return mole_flow > 0.0 ? record.TotalFlow() / mole_flow : 0.0;
    };

    // The flow of this calculation in ton/h, converted into working values so
    // that the configured flow and bounds keep their unit.
    if (flow_switch == 1) {
        flow_tonh = flow_basis == flow_basis::kMol ? flow * tonh_per_kmolh() : flow;
    } else {
        flow_tonh = record.TotalFlow();
    }
    if (free_code == free_code::kFeedFlow) {
        const double ratio = free_basis == flow_basis::kMol ? tonh_per_kmolh() : 1.0;
        lower_bound_tonh = lower_bound * ratio;
        upper_bound_tonh = upper_bound * ratio;
    }

    const bool outside = OutsideEosRange(name, record);
    if (!(record.TotalFlow() > 0.0)) {
        NoteFinding(status::kNoMaterial,
                    CFormat("Feed %s gives no material: its composition is all zero (SetFeedCompControl)", name.c_str()));
    } else if (!(flow_tonh > kNoFlow)) {
        NoteFinding(status::kNoMaterial, CFormat("Feed %s gives no material: its flow is %g %s (SetFeedFlowControl)",
                                                 name.c_str(), flow, flow_basis == flow_basis::kMol ? "kmol/h" : "ton/h"));
    }

    // A feed outside the range gives nothing the plant could carry: it is
    // named, not flashed.
    if (!(flow_tonh > kNoFlow) || outside) {
        Stream empty;
        empty.Store(t, out);
        return;
    }

    Stream feed = record;
    if (flow_switch == 1) feed.SetTotalFlow(flow_tonh);
    // A feed given by its enthalpy alone is flashed at its pressure and that
    // enthalpy; the temperature it was not given is only the flash's start.
    const bool by_enthalpy = record.temperature_known == 0 && record.enthalpy_known != 0;
    if (by_enthalpy) feed.temperature = kEnthalpyFlashStart_K;
    // The result starts as the unflashed feed, which is what pass mode 4
    // (no property work) stores.
    Stream result = feed;
    package.Calc(feed, by_enthalpy ? 2 : 1, &result);
    if (package.method != pass_mode::kRefit) result.Store(t, out);
}

void CalculateFeed(Flowsheet&, UnitEntry& unit, int&) {
    Feed& f = UnitObject(unit, unit.feed);
    f.name = unit.name;
    f.Calc();
}

} // namespace orv::flowsheet
