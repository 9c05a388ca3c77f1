#include "flowsheet/units/unit_findings.hpp"

#include <cmath>
#include <iterator>
#include <utility>

#include "common/cformat.hpp"
#include "common/status_codes.hpp"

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

} // namespace

void NoteFinding(int code, std::string text) { Findings().push_back({code, std::move(text)}); }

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

bool JudgeLetDown(const char* kind, const std::string& name, double P_in_bar, double P_out_bar,
                  const std::string& remedy) {
    if (!(P_out_bar > P_in_bar)) return false;
    NoteFinding(status::kImpossibleOperation, UnitLabel(kind, name) + " raises the pressure: " +
                                                  PressureValues(P_in_bar, P_out_bar) + "; it only lowers it: " +
                                                  remedy);
    return true;
}

bool JudgeRise(const char* kind, const std::string& name, double P_in_bar, double P_out_bar, double power,
               const char* power_unit, const std::string& remedy) {
    const bool lowers = P_out_bar < P_in_bar;
    if (!lowers && !(power < 0.0)) return false;
    NoteFinding(status::kImpossibleOperation,
                UnitLabel(kind, name) + (lowers ? " lowers the pressure: " : " takes negative power: ") +
                    PressureValues(P_in_bar, P_out_bar) +
                    (std::isnan(power) ? std::string() : CFormat(", power %.6g %s", power, power_unit)) +
                    "; it only raises it: " + remedy);
    return true;
}

} // namespace orv::flowsheet
