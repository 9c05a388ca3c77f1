#include "flowsheet/units/feed.hpp"

#include <optional>
#include <utility>

#include "common/cformat.hpp"
#include "common/constants.hpp"
#include "common/status_codes.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

namespace {

// Feeds at or below this flow deliver an empty outlet.
constexpr double kNoFlow = 1e-10;

// Where a pressure above the range, read as Pa or kPa, would be a pressure
// the range holds: that reading, bar; nothing when neither would.
std::optional<std::pair<const char*, double>> OtherPressureUnit(double P_bar) {
    for (const auto& [unit, per_bar] : {std::pair{"Pa", 1e5}, std::pair{"kPa", 100.0}}) {
        const double P = P_bar / per_bar;
        if (P >= 1.0 && P <= kEosMaxPressure_bar) return std::pair{unit, P};
    }
    return std::nullopt;
}

// The feed's state against the range of the equation of state.
void JudgeState(const std::string& name, const Stream& s) {
    if (s.PressureKnown() && s.pressure > kEosMaxPressure_bar) {
        const auto other = OtherPressureUnit(s.pressure);
        NoteFinding(status::kOutsideEosRange,
                    CFormat("Feed %s: pressure %.6g bar lies far outside the equation of state's range (up to %g "
                            "bar)%s; SetFeedStateControl takes bar",
                            name.c_str(), s.pressure, kEosMaxPressure_bar,
                            other ? CFormat(": given in %s it would be %.6g bar", other->first, other->second).c_str()
                                  : ""));
    }
    if (s.temperature_known == 1 && !(s.temperature >= kEosMinTemperature_K && s.temperature <= kEosMaxTemperature_K)) {
        NoteFinding(status::kOutsideEosRange,
                    CFormat("Feed %s: temperature %.6g C lies far outside the equation of state's range (%g C to "
                            "%g C); SetFeedStateControl takes degrees C",
                            name.c_str(), s.temperature - kZeroCelsius_K, kEosMinTemperature_K - kZeroCelsius_K,
                            kEosMaxTemperature_K - kZeroCelsius_K));
    }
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

    JudgeState(name, record);
    if (!(record.TotalFlow() > 0.0)) {
        NoteFinding(status::kNoMaterial,
                    CFormat("Feed %s gives no material: its composition is all zero (SetFeedCompControl)", name.c_str()));
    } else if (!(flow_tonh > kNoFlow)) {
        NoteFinding(status::kNoMaterial, CFormat("Feed %s gives no material: its flow is %g %s (SetFeedFlowControl)",
                                                 name.c_str(), flow, flow_basis == flow_basis::kMol ? "kmol/h" : "ton/h"));
    }

    if (!(flow_tonh > kNoFlow)) {
        Stream empty;
        empty.Store(t, out);
        return;
    }

    Stream feed = record;
    if (flow_switch == 1) feed.SetTotalFlow(flow_tonh);
    // The result starts as the unflashed feed, which is what pass mode 4
    // (no property work) stores.
    Stream result = feed;
    package.Calc(feed, 1, &result);
    if (package.method != pass_mode::kRefit) result.Store(t, out);
}

void CalculateFeed(Flowsheet&, UnitEntry& unit, int&) {
    Feed& f = UnitObject(unit, unit.feed);
    f.name = unit.name;
    f.Calc();
}

} // namespace orv::flowsheet
