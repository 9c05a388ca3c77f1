#include "flowsheet/units/unit_findings.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "common/cformat.hpp"
#include "common/constants.hpp"
#include "common/status_codes.hpp"
#include "common/unit_slip.hpp"

namespace orv::flowsheet {

namespace {

std::vector<UnitFinding>& Findings() {
    static std::vector<UnitFinding> findings;
    return findings;
}

// The inlet and outlet pressures of a finding.
std::string PressureValues(double P_in_bar, double P_out_bar) {
    return CFormat("inlet %.6g bar, outlet %.6g bar", P_in_bar, P_out_bar);
}

// Where a pressure above the range, read as Pa or kPa, would be a pressure
// the range holds: ": given in kPa it would be 30 bar"; empty when neither
// would.
std::string OtherPressureUnit(double P_bar) {
    const std::string slip = units::LikelySlip(P_bar, 1.0, kEosMaxPressure_bar, units::kPressureReadings, "bar");
    return slip.empty() ? slip : ": " + slip;
}

} // namespace

void NoteFinding(int code, std::string text, FindingCause cause) {
    Findings().push_back({code, std::move(text), cause});
}

std::size_t FindingsMark() { return Findings().size(); }

void DiscardFindingsSince(std::size_t mark) {
    if (mark < Findings().size()) Findings().resize(mark);
}

std::vector<UnitFinding> TakeFindingsSince(std::size_t mark) {
    std::vector<UnitFinding>& all = Findings();
    if (mark >= all.size()) return {};
    const auto first = all.begin() + static_cast<std::ptrdiff_t>(mark);
    std::vector<UnitFinding> taken(std::make_move_iterator(first), std::make_move_iterator(all.end()));
    all.erase(first, all.end());
    return taken;
}

std::string UnitLabel(const char* kind, const std::string& name) {
    return name.empty() ? std::string(kind) : std::string(kind) + " " + name;
}

std::string SetPressureRemedy(const SetPointSource& source, PressureWay way) {
    const char* side = way == PressureWay::kRaises ? "above" : "below";
    switch (source.kind) {
    case SetPointSource::Kind::kControl:
        return way == PressureWay::kDrop
                   ? "give " + source.statement + " a pressure drop of 0 bar or more"
                   : "give " + source.statement + " an outlet pressure at or " + side + " the inlet's";
    case SetPointSource::Kind::kFree:
        return way == PressureWay::kDrop ? "give " + source.statement + " a lower bound of 0 bar or more"
               : way == PressureWay::kRaises
                   ? "give " + source.statement + " a lower bound at or above the inlet's pressure"
                   : "give " + source.statement + " an upper bound at or below the inlet's pressure";
    case SetPointSource::Kind::kLock:
        return "its pressure is its lock group's (" + source.statement +
               "): give the group's leader a pressure at or " + side +
               " this unit's inlet pressure, or take this unit out of the group";
    }
    return {};
}

std::string SetPointUnitRemedy(const SetPointSource& source, const char* unit) {
    if (source.kind == SetPointSource::Kind::kLock) {
        return "its pressure is its lock group's (" + source.statement + ")";
    }
    return source.statement + " takes " + unit;
}

bool SamePressure(double a_bar, double b_bar) {
    return std::fabs(a_bar - b_bar) <= kSamePressureShare * std::max(std::fabs(a_bar), std::fabs(b_bar));
}

bool JudgeLetDown(const char* kind, const std::string& name, double P_in_bar, double P_out_bar,
                  const std::string& remedy) {
    if (!(P_out_bar > P_in_bar) || SamePressure(P_in_bar, P_out_bar)) return false;
    NoteFinding(status::kImpossibleOperation, UnitLabel(kind, name) + " raises the pressure: " +
                                                  PressureValues(P_in_bar, P_out_bar) + "; it only lowers it: " +
                                                  remedy);
    return true;
}

bool JudgeRise(const char* kind, const std::string& name, double P_in_bar, double P_out_bar, double power,
               const char* power_unit, const std::string& remedy) {
    if (SamePressure(P_in_bar, P_out_bar)) return false;
    const bool lowers = P_out_bar < P_in_bar;
    if (!lowers && !(power < 0.0)) return false;
    NoteFinding(status::kImpossibleOperation,
                UnitLabel(kind, name) + (lowers ? " lowers the pressure: " : " takes negative power: ") +
                    PressureValues(P_in_bar, P_out_bar) +
                    (std::isnan(power) ? std::string() : CFormat(", power %.6g %s", power, power_unit)) +
                    "; it only raises it: " + remedy);
    return true;
}

bool JudgeDropAgainstInlet(const char* kind, const std::string& name, double P_in_bar, double drop_bar,
                           const std::string& statement) {
    if (P_in_bar - drop_bar > 0.0) return false;
    const std::string to = statement.empty() ? std::string("it") : statement;
    NoteFinding(status::kImpossibleOperation,
                CFormat("%s: its pressure drop %.6g bar reaches its inlet's pressure %.6g bar; give %s a pressure "
                        "drop below the inlet's pressure",
                        UnitLabel(kind, name).c_str(), drop_bar, P_in_bar, to.c_str()));
    return true;
}

bool OutsideEosPressure(const std::string& subject, double P_bar, const std::string& remedy) {
    if (!(P_bar > kEosMaxPressure_bar)) return false;
    NoteFinding(status::kOutsideEosRange,
                CFormat("%s %.6g bar lies far outside the equation of state's range (up to %g bar)%s; %s",
                        subject.c_str(), P_bar, kEosMaxPressure_bar, OtherPressureUnit(P_bar).c_str(),
                        remedy.c_str()));
    return true;
}

bool OutsideEosTemperature(const std::string& subject, double T_K, const std::string& remedy, bool kelvin) {
    if (T_K >= kEosMinTemperature_K && T_K <= kEosMaxTemperature_K) return false;
    const double shift = kelvin ? 0.0 : kZeroCelsius_K;
    const char* unit = kelvin ? "K" : "C";
    NoteFinding(status::kOutsideEosRange,
                CFormat("%s %.6g %s lies far outside the equation of state's range (%g %s to %g %s); %s",
                        subject.c_str(), T_K - shift, unit, kEosMinTemperature_K - shift, unit,
                        kEosMaxTemperature_K - shift, unit, remedy.c_str()));
    return true;
}

PathState LastStateInRange(const MachinePath& path) {
    const double P_cap = path.P_out_bar <= kEosMaxPressure_bar ? path.P_out_bar : kEosMaxPressure_bar;
    const double e = path.exponent;
    const bool on_path = e > 0.0 && path.P_in_bar > 0.0 && path.T_in_K > 0.0 && path.T_in_K < kEosMaxTemperature_K &&
                         P_cap > path.P_in_bar;
    if (on_path) {
        // Where the path reaches the upper temperature, else its
        // temperature where it reaches the pressure bound.
        const double P_hot = path.P_in_bar * std::pow(kEosMaxTemperature_K / path.T_in_K, 1.0 / e);
        if (P_hot < P_cap) return {P_hot, kEosMaxTemperature_K};
        if (!(path.P_out_bar <= kEosMaxPressure_bar) || !std::isfinite(path.T_out_K)) {
            return {P_cap, path.T_in_K * std::pow(P_cap / path.P_in_bar, e)};
        }
    }
    if (std::isnan(path.T_out_K)) return {P_cap, std::clamp(path.T_in_K, kEosMinTemperature_K, kEosMaxTemperature_K)};
    return {P_cap, std::clamp(path.T_out_K, kEosMinTemperature_K, kEosMaxTemperature_K)};
}

bool OutsideEosOutlet(const std::string& subject, const MachinePath& path, const std::string& remedy) {
    // A value that is no number is left to the checks that name it so.
    if (!(path.P_out_bar > kEosMaxPressure_bar) && !(path.T_out_K < kEosMinTemperature_K) &&
        !(path.T_out_K > kEosMaxTemperature_K)) {
        return false;
    }
    const PathState last = LastStateInRange(path);
    NoteFinding(status::kOutsideEosRange,
                CFormat("%s: its outlet lies far outside the equation of state's range (up to %g bar, %g C to %g C): "
                        "the last state inside it on its path is %.6g bar, %.6g C; %s",
                        subject.c_str(), kEosMaxPressure_bar, kEosMinTemperature_K - kZeroCelsius_K,
                        kEosMaxTemperature_K - kZeroCelsius_K, last.P_bar, last.T_K - kZeroCelsius_K,
                        remedy.c_str()));
    return true;
}

} // namespace orv::flowsheet
