#include "flowsheet/balance_check.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "common/cformat.hpp"
#include "common/constants.hpp"
#include "flowsheet/process_model.hpp"
#include "flowsheet/tear_change.hpp"
#include "flowsheet/units/outlet_flash.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "properties/property_package.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {

namespace {

// Two figures printed with as many significant digits as show them apart
// (at least 6; 17 tell every two doubles apart): equal figures in a
// message that names a difference say nothing.
std::pair<std::string, std::string> FiguresApart(double a, double b) {
    for (int digits = 6;; ++digits) {
        std::pair<std::string, std::string> text{CFormat("%.*g", digits, a), CFormat("%.*g", digits, b)};
        if (text.first != text.second || a == b || digits >= 17) return text;
    }
}

// An enthalpy flow of F ton/h at H kJ/kg, in kW.
double EnthalpyFlow_kW(const Stream& s) { return s.TotalFlow() * s.enthalpy * 1000.0 / 3600.0; }

} // namespace

const char* UnitKindWords(int type_code) {
    switch (type_code) {
    case unit_type::kShortCut: return "Short-cut";
    case unit_type::kFeed: return "Feed";
    case unit_type::kExpander: return "Expander";
    case unit_type::kCompressor: return "Compressor";
    case unit_type::kValve: return "Valve";
    case unit_type::kCounterExchanger: return "Counter-current exchanger";
    case unit_type::kCooler: return "Cooler";
    case unit_type::kSeparator: return "Separator";
    case unit_type::kMixer: return "Mixer";
    case unit_type::kSplitter: return "Splitter";
    case unit_type::kPump: return "Pump";
    case unit_type::kColumn: return "Column";
    case unit_type::kFeedStreams: return "Feed-stream file";
    case unit_type::kReCompTrain: return "Recycle-compressor train";
    case unit_type::kSimpleCompressor: return "Compressor";
    default: break;
    }
    const char* name = UnitClassName(type_code);
    return name != nullptr ? name : "Unit";
}

namespace {

// One flowsheet checked: the process's, or a column's own.
class Check {
public:
    Check(Flowsheet& fs, StreamTable& table, int last, std::string prefix, const BalanceOptions& options,
          double tolerance_tph, std::vector<BalanceFinding>& found)
        : fs_(fs), table_(table), last_(last), prefix_(std::move(prefix)), options_(options),
          tolerance_(tolerance_tph), found_(found) {}

    void Run() {
        for (int u = 0; u < last_; ++u) {
            UnitEntry& unit = fs_.Unit(u);
            // A column calculates no column or train inside it.
            if (!prefix_.empty() && (unit.type_code == unit_type::kColumn || unit.type_code == unit_type::kReCompTrain)) {
                continue;
            }
            const UnitStreams streams = StreamsOf(unit);
            const UnitBalance balance = BalanceOf(unit);
            unit_ = u;
            if (options_.unit_balances) Material(unit, streams, balance);
            if (options_.unit_balances && !options_.material_only && options_.energy) Energy(unit, balance);
            for (int s : streams.gives) Written(unit, s, balance);
            if (balance.inside != nullptr && balance.inside_table != nullptr) {
                BalanceOptions inside = options_;
                inside.taken = [&balance](int, int n, Stream& taken) {
                    if (n != balance.inside_tear || balance.inside_tear_taken == nullptr) return false;
                    taken = *balance.inside_tear_taken;
                    return true;
                };
                Check(*balance.inside, *balance.inside_table, balance.inside->UnitCount(),
                      prefix_ + "in column " + unit.name + ": ", inside, tolerance_, found_)
                    .Run();
            }
        }
    }

private:
    std::string Label(const UnitEntry& unit) const { return UnitLabel(UnitKindWords(unit.type_code), unit.name); }

    void Note(std::string text, bool material) { found_.push_back({prefix_ + std::move(text), material}); }

    // Stream n as unit u took it, where the caller kept it (the process's
    // units, the tear of a column), else as the table holds it.
    Stream Taken(int u, int n) {
        Stream s;
        if (options_.taken && options_.taken(u, n, s)) return s;
        s.Load(table_, n);
        return s;
    }

    std::string Names(const std::vector<int>& streams) const {
        std::string text;
        for (int n : streams) text += (text.empty() ? "" : ", ") + StreamLabel(fs_, n);
        return text;
    }

    // Component by component and in total, within the rounding the plant's
    // feed allows and what the unit's own loop leaves (its tolerance times
    // the quantities it compares).
    void Material(const UnitEntry& unit, const UnitStreams& streams, const UnitBalance& balance) {
        if (streams.takes.empty() || streams.gives.empty()) return;
        ComponentFlows in{}, out{};
        for (int n : streams.takes) {
            const Stream s = Taken(unit_, n);
            for (std::size_t i = 0; i < in.size(); ++i) in[i] += s.flows[i];
        }
        for (int n : streams.gives) {
            Stream s;
            s.Load(table_, n);
            for (std::size_t i = 0; i < out.size(); ++i) out[i] += s.flows[i];
        }
        const ComponentFlows& allowed = balance.own_loop_allowance;
        // The component furthest beyond what it may differ by (a NaN first).
        std::size_t worst = 0;
        double worst_excess = -1.0;
        double in_total = 0.0, out_total = 0.0, loop_total = 0.0;
        bool broken = false;
        for (std::size_t i = 0; i < in.size(); ++i) {
            in_total += in[i];
            out_total += out[i];
            loop_total += allowed[i];
            const double excess = std::fabs(out[i] - in[i]) - (tolerance_ + allowed[i]);
            if (!(excess <= 0.0)) broken = true;
            if (std::isnan(worst_excess)) continue;
            if (std::isnan(excess) || excess > worst_excess) {
                worst = i;
                worst_excess = excess;
            }
        }
        if (!broken && std::fabs(out_total - in_total) <= tolerance_ + loop_total) return;
        const auto totals = FiguresApart(in_total, out_total);
        const auto component = FiguresApart(in[worst], out[worst]);
        const std::string loop = loop_total > 0.0
                                     ? CFormat(" (its own loop's tolerance allows %.3g ton/h of it)", allowed[worst])
                                     : std::string();
        Note(CFormat("%s does not keep its material: %s ton/h in (%s), %s ton/h out (%s); component %d: %s ton/h in, "
                     "%s out%s",
                     Label(unit).c_str(), totals.first.c_str(), Names(streams.takes).c_str(), totals.second.c_str(),
                     Names(streams.gives).c_str(), static_cast<int>(worst) + 1, component.first.c_str(),
                     component.second.c_str(), loop.c_str()),
             true);
    }

    // The enthalpy flows of the streams (kW) and the scale a gap is judged
    // against; false where a stream that carries material has no known
    // enthalpy (a state left unflashed: nothing to judge). With
    // `skip_negligible` a stream too small to flash is left out: an
    // exchanger's side that carries one exchanges nothing, and leaves at its
    // set temperature unflashed.
    bool Flows(const std::vector<int>& streams, StreamTable& table, bool taken, double& sum, double& scale,
               bool skip_negligible = false) {
        for (int n : streams) {
            Stream s;
            if (taken && &table == &table_) {
                s = Taken(unit_, n);
            } else {
                s.Load(table, n);
            }
            if (!HoldsMaterial(s) || (skip_negligible && NegligibleFlow(s.TotalFlow()))) continue;
            if (s.enthalpy_known != 1) return false;
            sum += EnthalpyFlow_kW(s);
            scale += s.TotalFlow() * std::max(std::fabs(s.enthalpy), kEnthalpyBalanceScale_kJkg) * 1000.0 / 3600.0;
        }
        return true;
    }

    void Energy(const UnitEntry& unit, const UnitBalance& b) {
        using Energy = UnitBalance::Energy;
        if (b.energy == Energy::kNone) return;
        if (b.energy == Energy::kMachine && !options_.machine_power) return;
        StreamTable& table = b.energy_table != nullptr ? *b.energy_table : table_;
        double in = 0.0, out = 0.0, scale = 0.0;
        const bool sides = b.energy == Energy::kExchanged;
        if (!Flows(b.energy_in, table, true, in, scale, sides) || !Flows(b.energy_out, table, false, out, scale, sides)) {
            return;
        }
        const double change = out - in;
        switch (b.energy) {
        case Energy::kKept:
        case Energy::kExchanged: {
            if (std::fabs(change) <= kEnthalpyBalanceShare * scale) return;
            if (b.energy == Energy::kKept) {
                const auto figures = FiguresApart(in, out);
                Note(CFormat("%s does not keep its enthalpy: %s kW in, %s kW out (enthalpy flows), %.3g kW apart",
                             Label(unit).c_str(), figures.first.c_str(), figures.second.c_str(), change),
                     false);
                return;
            }
            // Side by side: what each side's enthalpy flow changes by.
            double sides[2] = {0.0, 0.0};
            for (std::size_t k = 0; k < 2 && k < b.energy_in.size() && k < b.energy_out.size(); ++k) {
                double a = 0.0, z = 0.0, ignored = 0.0;
                Flows({b.energy_in[k]}, table, true, a, ignored, true);
                Flows({b.energy_out[k]}, table, false, z, ignored, true);
                sides[k] = z - a;
            }
            Note(CFormat("%s: what its hot side gives is not what its cold side takes: side 1 changes its enthalpy "
                         "flow by %.6g kW, side 2 by %.6g kW, %.3g kW apart",
                         Label(unit).c_str(), sides[0], sides[1], change),
                 false);
            return;
        }
        case Energy::kMachine: {
            // Judged against the power (against the change for a machine
            // without power).
            const double work = b.work_kW;
            const double apart = std::fabs(change - work);
            const double base = work != 0.0 ? std::fabs(work) : std::fabs(change);
            if (apart <= kMachinePowerShare * base + kEnthalpyBalanceShare * scale) return;
            const auto figures = FiguresApart(change, work);
            Note(CFormat("%s: its flow times its enthalpy change is %s kW, its power %s kW (%.2g %% apart; at "
                         "most %g %%)",
                         Label(unit).c_str(), figures.first.c_str(), figures.second.c_str(), 100.0 * apart / base,
                         100.0 * kMachinePowerShare),
                 false);
            return;
        }
        case Energy::kNone:
            return;
        }
    }

    // A stream the unit writes, as a stream can be.
    void Written(const UnitEntry& unit, int n, const UnitBalance& b) {
        Stream s;
        s.Load(table_, n);
        const std::string label = CFormat("stream %s (from %s)", StreamLabel(fs_, n).c_str(), Label(unit).c_str());
        // A fitted run's flow a little below 0 is the fit's error about a
        // component's absence, as its units' balances are: only a flow
        // that is no number counts there.
        const bool fitted = !options_.unit_balances;
        for (std::size_t i = 0; i < s.flows.size(); ++i) {
            if (fitted ? std::isnan(s.flows[i]) : !(s.flows[i] >= -tolerance_)) {
                Note(CFormat("%s carries %.6g ton/h of component %d: %s", label.c_str(), s.flows[i],
                             static_cast<int>(i) + 1, std::isnan(s.flows[i]) ? "no number" : "a flow below 0"),
                     true);
                return;
            }
        }
        if (!HoldsMaterial(s)) return;
        if (!s.PressureKnown()) {
            Note(CFormat("%s carries %.6g ton/h without a known pressure", label.c_str(), s.TotalFlow()), false);
            return;
        }
        const bool unflashed = std::find(b.unflashed.begin(), b.unflashed.end(), n) != b.unflashed.end();
        if (s.temperature_known != 1 && !unflashed) {
            Note(CFormat("%s carries %.6g ton/h without a known temperature", label.c_str(), s.TotalFlow()), false);
            return;
        }
        // Mole fractions as the tables give them (a fitted run's, off by
        // its flows' error, are not judged).
        if (fitted) {
            CheckTableRange(s, label);
            return;
        }
        double moles = 0.0;
        std::array<double, kComponentCount> fractions{};
        for (std::size_t i = 0; i < fractions.size(); ++i) {
            fractions[i] = s.flows[i] / properties::PropertyPackage::kMolarMass[i];
            moles += fractions[i];
        }
        // A flow the check above lets pass as round-off (a hair below 0)
        // gives a fraction as far outside 0 to 1, held to the sum's 1e-9.
        double sum = 0.0;
        for (double& x : fractions) {
            x /= moles;
            sum += x;
            if (!(x >= -1e-9 && x <= 1.0 + 1e-9)) {
                Note(CFormat("%s has a mole fraction of %.6g, outside 0 to 1", label.c_str(), x), true);
                return;
            }
        }
        if (!(std::fabs(sum - 1.0) <= 1e-9)) {
            Note(CFormat("%s has mole fractions that sum to %.12g, not 1", label.c_str(), sum), true);
            return;
        }
        CheckTableRange(s, label);
    }

    // The stream's values within what the result tables carry.
    void CheckTableRange(const Stream& s, const std::string& label) {
        const struct {
            const char* what;
            double value;
            bool known;
            const char* unit;
        } values[] = {
            {"pressure", s.pressure, true, "bar"},
            {"temperature", s.temperature - kZeroCelsius_K, s.temperature_known == 1, "C"},
            {"enthalpy", s.enthalpy, s.enthalpy_known == 1, "kJ/kg"},
            {"flow", s.TotalFlow(), true, "ton/h"},
        };
        for (const auto& v : values) {
            if (v.known && !(std::fabs(v.value) <= kLargestTableValue)) {
                Note(CFormat("%s has a %s of %.6g %s, beyond the %g the result tables carry (a client would read 0)",
                             label.c_str(), v.what, v.value, v.unit, kLargestTableValue),
                     false);
                return;
            }
        }
    }

    Flowsheet& fs_;
    StreamTable& table_;
    int unit_ = 0;  // the unit being checked
    int last_;
    std::string prefix_;
    const BalanceOptions& options_;
    double tolerance_;
    std::vector<BalanceFinding>& found_;
};

// The compressor table's values, which the tables carry too.
void CompressorValues(Flowsheet& fs, std::vector<BalanceFinding>& found) {
    for (int u = 0; u < fs.PostCalcMark(); ++u) {
        const UnitEntry& unit = fs.Unit(u);
        const ModelKindOps ops = FindModelKind(unit.type_code);
        if (ops.compressor_results == nullptr) continue;
        const CompressorResults results = ops.compressor_results(unit);
        for (std::size_t k = 0; k < results.values.size(); ++k) {
            if (std::fabs(results.values[k]) <= kLargestTableValue) continue;
            found.push_back({CFormat("%s has a result of %.6g (value %d of its compressor table row), beyond the %g "
                                     "the result tables carry (a client would read 0)",
                                     UnitLabel(UnitKindWords(unit.type_code), unit.name).c_str(), results.values[k],
                                     static_cast<int>(k) + 1, kLargestTableValue),
                             false});
            break;
        }
    }
}

// Start of the flash that finds an inlet's temperature from its enthalpy.
constexpr double kInletFlashStart_K = 300.0;

} // namespace

double PlantFeed(Flowsheet& fs, StreamTable& table) {
    double feed = 0.0;
    for (int u = 0; u < fs.PostCalcMark(); ++u) {
        const UnitStreams s = StreamsOf(fs.Unit(u));
        if (!s.takes.empty()) continue;
        for (int n : s.gives) feed += std::max(table.RowTotalFlow(n), 0.0);
    }
    return feed;
}

bool CompleteInletState(Flowsheet& fs, StreamTable& table, properties::PropertyPackage& package, int u) {
    const int mode = table.PassMode();
    if (mode != pass_mode::kRigorous && mode != pass_mode::kResponseSurface) return true;
    UnitEntry& unit = fs.Unit(u);
    const UnitBalance balance = BalanceOf(unit);
    if (!balance.needs_inlet_temperature && !balance.needs_inlet_enthalpy) return true;
    const UnitStreams streams = StreamsOf(unit);
    for (int n : streams.takes) {
        Stream s;
        s.Load(table, n);
        if (!HoldsMaterial(s) || !s.PressureKnown()) continue;
        const bool lacks_temperature = balance.needs_inlet_temperature && s.temperature_known != 1;
        const bool lacks_enthalpy = balance.needs_inlet_enthalpy && s.enthalpy_known != 1;
        if (!lacks_temperature && !lacks_enthalpy) continue;
        // The state the unit that wrote the stream left unflashed: at its
        // pressure and enthalpy, or at its pressure and temperature.
        const int given = s.enthalpy_known == 1 ? 2 : s.temperature_known == 1 ? 1 : 0;
        if (given != 0) {
            Stream working = s;
            working.phase_known = 1;
            working.phase = kMixed;
            working.temperature_known = 1;
            working.enthalpy_known = 1;
            if (given == 2) working.temperature = kInletFlashStart_K;
            Stream flashed = s;
            package.RigFlash(working, given, &flashed);
            if (package.flash_failed == 0 && flashed.temperature_known == 1 && flashed.enthalpy_known == 1) {
                flashed.Store(table, n);
                continue;
            }
        }
        const char* lacks = lacks_temperature ? "temperature" : "enthalpy";
        const char* flash = given == 2   ? " (its flash at its pressure and enthalpy failed)"
                            : given == 1 ? " (its flash at its pressure and temperature failed)"
                            : lacks_temperature ? " or enthalpy"
                                                : " or temperature";
        NoteFinding(status::kBalanceBroken,
                    CFormat("%s takes %s, which carries %.6g ton/h without a known %s%s, while it calculates from "
                            "its inlet's %s: it passed its inlets on; let the unit that writes %s flash it (its "
                            "%s mode)",
                            UnitLabel(UnitKindWords(unit.type_code), unit.name).c_str(), StreamLabel(fs, n).c_str(),
                            s.TotalFlow(), lacks, flash, lacks, StreamLabel(fs, n).c_str(),
                            given == 1 ? "ENTALPHI" : "TEMPERATURE"));
        // Inlets to outlets, side by side; a single inlet to the first
        // outlet, the others empty: nothing lost, nothing made.
        for (std::size_t k = 0; k < streams.gives.size(); ++k) {
            Stream passed;
            if (k < streams.takes.size() && (streams.takes.size() > 1 || k == 0)) passed.Load(table, streams.takes[k]);
            passed.Store(table, streams.gives[k]);
        }
        return false;
    }
    return true;
}

std::vector<BalanceFinding> CheckBalances(Flowsheet& flowsheet, StreamTable& table, const BalanceOptions& options) {
    std::vector<BalanceFinding> found;
    const double tolerance = kMassBalanceShare * PlantFeed(flowsheet, table);
    Check(flowsheet, table, flowsheet.PostCalcMark(), "", options, tolerance, found).Run();
    if (!options.material_only) CompressorValues(flowsheet, found);
    return found;
}

} // namespace orv::flowsheet
