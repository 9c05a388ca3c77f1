#include "configuration/whole_configuration.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include "common/cformat.hpp"
#include "common/nearest_name.hpp"
#include "configuration/constraint_repeats.hpp"
#include "configuration/role_repeats.hpp"
#include "configuration/statement_catalogue.hpp"
#include "configuration/statement_helpers.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/column.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/counter_exchanger.hpp"
#include "flowsheet/units/flow_unit.hpp"
#include "flowsheet/units/hysys_model.hpp"
#include "flowsheet/units/proii_model.hpp"
#include "flowsheet/units/recomp_compressor.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "flowsheet/units/px_model.hpp"
#include "flowsheet/units/unit_codes.hpp"
#include "flowsheet/units/valve.hpp"
#include "methanol/ex_model.hpp"

namespace orv::configuration {

namespace fs = orv::flowsheet;

namespace {

// What the checks know of one configuration or column file.
struct Load {
    const fs::Flowsheet& sheet;
    const ParserState& state;
    Dialect dialect;
    std::string_view source;

    SourceLine LineOf(int unit) const {
        const auto u = static_cast<std::size_t>(unit);
        return u < state.unit_lines.size() ? state.unit_lines[u] : SourceLine{};
    }

    [[noreturn]] void RefuseUnit(int unit, const std::string& what, const std::string& fix) const {
        RefuseLine(source, LineOf(unit), what, fix);
    }

    // The unit's name as the user wrote it.
    std::string NameOf(int unit) const {
        std::string name = sheet.Unit(unit).name;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return name;
    }

    // "Mixer Inlet-mixer": the unit's kind and name as the user wrote them.
    std::string UnitText(int unit) const {
        const fs::UnitEntry& u = sheet.Unit(unit);
        if (u.type_code == fs::unit_type::kFlow) return "the constraint or objective statement";
        return std::string(UnitKindName(u.type_code)) + " " + NameOf(unit);
    }

    std::string StreamText(int stream) const {
        if (dialect == Dialect::Column) return CFormat("stream %d", stream);
        return "stream " + sheet.StreamName(stream);
    }

    // The line a unit stands on, for a message that names a second line.
    int LineNumber(int unit) const { return LineOf(unit).index + 1; }

    // The line of the unit's last statement of that name (as the catalogue
    // names it), or nothing when the unit was given none.
    std::optional<SourceLine> GivenLine(int unit, const std::string& statement) const {
        const auto of_unit = state.unit_statements.find(unit);
        if (of_unit == state.unit_statements.end()) return std::nullopt;
        const auto at = of_unit->second.find(statement);
        if (at == of_unit->second.end()) return std::nullopt;
        return at->second;
    }
};

// A unit that is a second place of an exchanger (SECOND) shares the name
// of the first.
bool IsSecondPlace(const fs::UnitEntry& unit) {
    return unit.type_code == fs::unit_type::kCounterExchanger && unit.counter_exchanger &&
           unit.counter_exchanger->sequence == fs::exchanger_sequence::kSecond;
}

void CheckUnitNames(const Load& load) {
    std::map<std::string, int> first;
    for (int u = 0; u < load.sheet.UnitCount(); ++u) {
        const fs::UnitEntry& unit = load.sheet.Unit(u);
        // Constraint and objective statements name their units after their
        // streams; several of them may stand on one stream.
        if (unit.type_code == fs::unit_type::kFlow || IsSecondPlace(unit)) continue;
        const auto [at, inserted] = first.emplace(unit.name, u);
        if (!inserted) {
            load.RefuseUnit(u, CFormat("a second unit is named %s; line %d creates the first", unit.name.c_str(),
                                       load.LineNumber(at->second)),
                            "Give each unit a name of its own");
        }
    }
}

void CheckSectionMarks(const Load& load) {
    for (int m = 0; m < 3; ++m) {
        if (load.state.mark_lines[static_cast<std::size_t>(m)].index < 0) {
            RefuseLine(load.source, SourceLine{},
                       CFormat("no %s statement: the sections of the calculation are not all marked", kMarkNames[m]),
                       "Write MarkPreCalc() after the units calculated once before the recycle loop, MarkCalc() "
                       "after the loop's units and MarkPostCalc() after the units calculated once after it");
        }
    }
    // Judged by the lines the marks stand on: marks out of order with no
    // unit between them store the same unit count, and would cut sections
    // other than the ones written.
    const auto& lines = load.state.mark_lines;
    for (std::size_t m = 1; m < 3; ++m) {
        if (lines[m].index < lines[m - 1].index) {
            RefuseLine(load.source, lines[m],
                       CFormat("%s stands before %s (line %d), so its section would end before it begins",
                               kMarkNames[m], kMarkNames[m - 1], lines[m - 1].index + 1),
                       "Write MarkPreCalc(), MarkCalc() and MarkPostCalc() in this order");
        }
    }
}

// Under SetModelMode(EXTERNAL) only outside models run: no fluid is
// loaded, so a unit of the plant's own could not be calculated (every
// flash of it would fail). Constraint and objective statements on streams
// are left to the wiring check: under this mode no unit writes a stream.
void CheckOutsideModelsOnly(const Load& load) {
    if (load.dialect != Dialect::Main || load.sheet.Settings().ModelMode != fs::model_mode::kExternal) return;
    for (int u = 0; u < load.sheet.UnitCount(); ++u) {
        switch (load.sheet.Unit(u).type_code) {
        case fs::unit_type::kExModel:
        case fs::unit_type::kPxModel:
        case fs::unit_type::kHysysModel:
        case fs::unit_type::kProiiModel:
        case fs::unit_type::kFlow:
            continue;
        default:
            break;
        }
        load.RefuseUnit(u,
                        CFormat("%s is a unit of the plant's own, but SetModelMode(EXTERNAL) (line %d) loads no "
                                "fluid for it: that mode runs outside models alone, and every flash of the plant's "
                                "units would fail",
                                load.UnitText(u).c_str(), load.state.model_mode_line.index + 1),
                        "Leave SetModelMode(EXTERNAL) out (COMPLETE, the default, loads the fluid), or the plant's "
                        "own units: under EXTERNAL only SetExModel, SetPxModel, SetHysysModel and SetProiiModel "
                        "units run");
    }
}

// A curve as written: its n values, with the ends a compressor on curves
// does not keep (its flow curve's first, its head curve's last) as NaN.
struct WrittenCurves {
    std::vector<double> flows, heads;
};

std::optional<WrittenCurves> CurvesOf(const fs::UnitEntry& unit) {
    WrittenCurves c;
    const auto all = [](const auto& curve, int n) { return std::vector<double>(curve.begin(), curve.begin() + n); };
    if (unit.type_code == fs::unit_type::kReCompTrain && unit.recomp_train) {
        const fs::ReCompTrain& t = *unit.recomp_train;
        if (t.flow_count < 3 || t.head_count != t.flow_count) return std::nullopt;
        return WrittenCurves{all(t.flow_curve, t.flow_count), all(t.head_curve, t.head_count)};
    }
    if (unit.type_code == fs::unit_type::kCompressor && unit.recomp_compressor) {
        const fs::ReCompCompressor& k = *unit.recomp_compressor;
        if (k.flow_count < 3 || k.head_count != k.flow_count) return std::nullopt;
        return WrittenCurves{all(k.flow_curve, k.flow_count), all(k.head_curve, k.head_count)};
    }
    if (unit.type_code == fs::unit_type::kCompressor && unit.compressor) {
        const fs::Compressor& k = *unit.compressor;
        const int n = k.flow_points + 2;
        if (k.flow_points < 1 || k.head_points != k.flow_points) return std::nullopt;
        c.flows.push_back(std::nan(""));
        c.heads.push_back(k.H0_ref);
        for (int i = 0; i < n - 2; ++i) {
            c.flows.push_back(k.Q_ref[static_cast<std::size_t>(i)]);
            c.heads.push_back(k.H_ref[static_cast<std::size_t>(i)]);
        }
        c.flows.push_back(k.Qz_ref);
        c.heads.push_back(std::nan(""));
        return c;
    }
    return std::nullopt;
}

// "3rd".
std::string Ordinal(int n) {
    const char* suffix = (n % 100 >= 11 && n % 100 <= 13) ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd"
                                                           : n % 10 == 3    ? "rd"
                                                                            : "th";
    return std::to_string(n) + suffix;
}

// A curve runs from zero flow to zero head: the flow points (from the
// second value to the zero-head flow at the last) rise above 0, and the
// head points (from the shut-off head at the first to the last point before
// zero head) fall and stay above 0. A curve that does not would give a
// head to more than one flow, or none: the compressor's surge flow and its
// operating point would be read off a curve that is no curve.
void CheckCurveOrder(const Load& load, int u, const std::array<CurveLine, 3>& curves) {
    const fs::UnitEntry& unit = load.sheet.Unit(u);
    const std::optional<WrittenCurves> c = CurvesOf(unit);
    if (!c) return;
    const bool train = unit.type_code == fs::unit_type::kReCompTrain;
    const std::string prefix = train ? "SetReComp" : "SetComp";
    const std::size_t n = c->flows.size();
    for (std::size_t i = 1; i < n; ++i) {
        const double before = i == 1 ? 0.0 : c->flows[i - 1];
        if (c->flows[i] > before) continue;
        const std::string what =
            i == 1 ? CFormat("its %s value, %g m3/h, is not above zero flow", Ordinal(2).c_str(), c->flows[i])
                   : CFormat("%g m3/h (its %s value) is followed by %g m3/h", before, Ordinal(static_cast<int>(i)).c_str(),
                             c->flows[i]);
        RefuseLine(load.source, curves[0].line,
                   CFormat("%sFlowDesign gives %s a flow curve whose points do not rise: %s; a curve runs from zero "
                           "flow (its first value) to the flow at zero head (its last), each flow above the one "
                           "before",
                           prefix.c_str(), load.UnitText(u).c_str(), what.c_str()),
                   "Give the flow values in rising order");
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double after = i + 2 == n ? 0.0 : c->heads[i + 1];
        if (c->heads[i] > after) continue;
        const std::string what =
            i + 2 == n ? CFormat("its %s value, %g J/kg, is not above zero head",
                                 Ordinal(static_cast<int>(i) + 1).c_str(), c->heads[i])
                       : CFormat("%g J/kg (its %s value) is followed by %g J/kg", c->heads[i],
                                 Ordinal(static_cast<int>(i) + 1).c_str(), after);
        RefuseLine(load.source, curves[1].line,
                   CFormat("%sHeadDesign gives %s a head curve whose points do not fall: %s; a curve runs from the "
                           "head at zero flow (its first value) to zero head (its last), each head below the one "
                           "before",
                           prefix.c_str(), load.UnitText(u).c_str(), what.c_str()),
                   "Give the head values in falling order");
    }
}

// A compressor's (or a train's) flow, head and efficiency curves are read
// point by point together: each must be given, with the same count of
// values. A train that is not calculated (NO_CALC) needs no curves.
void CheckCurves(const Load& load) {
    static constexpr const char* kKinds[3] = {"flow", "head", "efficiency"};
    static constexpr const char* kStatements[3] = {"FlowDesign", "HeadDesign", "PowerEfficiencyDesign"};
    for (const auto& [u, curves] : load.state.curve_lines) {
        const fs::UnitEntry& unit = load.sheet.Unit(u);
        const bool train = unit.type_code == fs::unit_type::kReCompTrain;
        if (train && unit.recomp_train->control_mode == fs::train_control::kNoCalc) continue;
        const auto name = [&](std::size_t k) { return std::string(train ? "SetReComp" : "SetComp") + kStatements[k]; };
        std::size_t first = 0;  // the first curve given: a curve statement has made the entry
        while (curves[first].count == 0) ++first;
        const CurveLine& given = curves[first];
        for (std::size_t k = 0; k < curves.size(); ++k) {
            const CurveLine& curve = curves[k];
            if (curve.count == 0) {
                RefuseLine(load.source, given.line,
                           CFormat("%s has a %s curve of %d values (%s) but no %s curve", load.UnitText(u).c_str(),
                                   kKinds[first], given.count, name(first).c_str(), kKinds[k]),
                           CFormat("Give its %s curve with %s, %d values", kKinds[k], name(k).c_str(), given.count));
            }
            if (curve.count != given.count) {
                RefuseLine(load.source, curve.line,
                           CFormat("%s gives %d values for the %s curve of %s, but %s (line %d) gives %d for its %s "
                                   "curve; the curves are read point by point together",
                                   name(k).c_str(), curve.count, kKinds[k], load.UnitText(u).c_str(),
                                   name(first).c_str(), given.line.index + 1, given.count, kKinds[first]),
                           "Give its flow, head and efficiency curves the same number of values");
            }
        }
        CheckCurveOrder(load, u, curves);
    }
}

// --- Statements a unit cannot run without --------------------------------------

// A statement that gives a unit of the kind a value it has no default for
// (an efficiency, a set point, a curve), without which its calculation
// would stop or run at 0.
struct RequiredStatement {
    int type_code;
    std::optional<Dialect> dialect;  // none: both
    const char* statement;           // as the catalogue names it
    const char* what;                // what it gives
    // The unit's statements that need it; none: every unit of the kind
    // needs it.
    std::array<const char*, 2> needed_by{};
    // Units of the kind that do without it.
    bool (*exempt)(const fs::UnitEntry& unit) = nullptr;
    // Why the statements that need it do.
    const char* why = nullptr;
};

// A unit with no calculation of its own: the second place of an exchanger,
// which repeats the first, or a train that is not calculated (NO_CALC).
bool CalculatesNothingOfItsOwn(const fs::UnitEntry& unit) {
    return IsSecondPlace(unit) || (unit.type_code == fs::unit_type::kReCompTrain && unit.recomp_train &&
                                   unit.recomp_train->control_mode == fs::train_control::kNoCalc);
}

// A train without a cooler (PLAIN), or one that is not calculated.
bool TrainWithoutCooler(const fs::UnitEntry& unit) {
    return CalculatesNothingOfItsOwn(unit) ||
           (unit.recomp_train && unit.recomp_train->configuration == fs::train_configuration::kPlain);
}

namespace ut = fs::unit_type;
const RequiredStatement kRequiredStatements[] = {
    {ut::kExpander, {}, "SetExpanderDesign", "efficiency"},
    {ut::kExpander, {}, "SetExpanderControl", "outlet pressure"},
    {ut::kSimpleCompressor, {}, "SetSimpleCompressorDesign", "efficiency"},
    {ut::kSimpleCompressor, {}, "SetSimpleCompressorControl", "outlet pressure"},
    {ut::kCompressor, Dialect::Main, "SetCompFlowDesign", "curves"},
    {ut::kCompressor, Dialect::Main, "SetCompSpeedDesign", "reference speed of its curves"},
    {ut::kCompressor, Dialect::Main, "SetCompSpeedControl", "speed"},
    {ut::kCompressor, Dialect::Column, "SetCompFlowDesign", "curves"},
    {ut::kCompressor, Dialect::Column, "SetCompSpeedDesign", "design speed of its curves"},
    {ut::kCompressor, Dialect::Column, "SetCompPressureControl", "outlet pressure"},
    {ut::kReCompTrain, {}, "SetReCompFlowDesign", "curves", {}, &CalculatesNothingOfItsOwn},
    {ut::kReCompTrain, {}, "SetReCompSpeedDesign", "design speed of its curves", {}, &CalculatesNothingOfItsOwn},
    {ut::kReCompTrain, {}, "SetReCompSpeedControl", "speed", {}, &CalculatesNothingOfItsOwn},
    {ut::kReCompTrain, {}, "SetReCompPressureControl", "outlet pressure", {}, &CalculatesNothingOfItsOwn},
    {ut::kReCompTrain, {}, "SetReCompCoolerControl", "cooler outlet temperature", {}, &TrainWithoutCooler},
    {ut::kValve, {}, "SetValveControl", "outlet pressure"},
    {ut::kCounterExchanger, {}, "SetCounterExchangerControl", "side-1 outlet temperature", {},
     &CalculatesNothingOfItsOwn},
    {ut::kCooler, {}, "SetCoolerControl", "outlet temperature"},
    {ut::kSeparator, Dialect::Main, "SetSeparatorControl", "pressure", {"SetSeparatorFree", "SetSeparatorLock"},
     nullptr, "a separator without one flashes at its inlet's pressure less its drop, whatever the optimiser or the "
              "lock group sets"},
    {ut::kPump, {}, "SetPumpControl", "outlet pressure"},
};

const StatementEntry& RowNamed(Dialect dialect, std::string_view name) {
    for (const StatementEntry& entry : StatementOrder(dialect)) {
        if (IsWrittenAs(entry, name)) return entry;
    }
    throw std::logic_error("no statement " + std::string(name) + " in the catalogue");
}

// Refuses a unit that lacks a statement it needs, at its creating line, or
// at the line of the statement that needs it.
void CheckRequiredStatements(const Load& load) {
    for (int u = 0; u < load.sheet.UnitCount(); ++u) {
        const fs::UnitEntry& unit = load.sheet.Unit(u);
        for (const RequiredStatement& r : kRequiredStatements) {
            if (r.type_code != unit.type_code || (r.dialect && *r.dialect != load.dialect)) continue;
            if ((r.exempt != nullptr && r.exempt(unit)) || load.GivenLine(u, r.statement)) continue;
            const StatementEntry& row = RowNamed(load.dialect, r.statement);
            const std::string names = Join(WrittenNames(row), " or ");
            if (r.needed_by[0] == nullptr) {
                load.RefuseUnit(u,
                                CFormat("%s has no %s: no %s follows the statement that creates it",
                                        load.UnitText(u).c_str(), r.what, names.c_str()),
                                "Write " + StatementForm(row) + " after it");
            }
            for (const char* by : r.needed_by) {
                const std::optional<SourceLine> line = by != nullptr ? load.GivenLine(u, by) : std::nullopt;
                if (!line) continue;
                RefuseLine(load.source, *line,
                           CFormat("%s acts on the %s of %s, but no %s gives it: %s", by, r.what,
                                   load.UnitText(u).c_str(), names.c_str(), r.why),
                           CFormat("Write %s after the statement that creates %s", StatementForm(row).c_str(),
                                   load.NameOf(u).c_str()));
            }
        }
    }
}

// Who writes, takes and reads each stream, and the checks of the wiring and
// of the order in which the units read.
class Wiring {
public:
    explicit Wiring(const Load& load) : load_(load) {
        const int n = load.sheet.UnitCount();
        streams_.resize(static_cast<std::size_t>(n));
        for (int u = 0; u < n; ++u) streams_[static_cast<std::size_t>(u)] = fs::StreamsOf(load.sheet.Unit(u));
        // A column's inlets are written into its own streams 1 and 2 before
        // its units run.
        if (load.dialect == Dialect::Column) {
            fed_.insert(fs::Column::kInlet1);
            fed_.insert(fs::Column::kInlet2);
        }
        if (load.dialect == Dialect::Main) {
            loop_begin_ = load.sheet.PreCalcMark();
            loop_end_ = load.sheet.CalcMark();
        } else {
            loop_begin_ = 0;  // a column runs all its units as one loop
            loop_end_ = n;
        }
        tear_ = load.sheet.Settings().ModelIteration.tear_stream;
    }

    void Check() {
        CheckEachUnit();
        CheckWritersAndTakers();
        CheckTearStream();
        CheckReadsAreWrittenAbove();
        if (load_.dialect == Dialect::Column) {
            CheckColumnOutlets();
            CheckColumnKeepsItsMaterial();
        }
    }

private:
    const fs::UnitStreams& Of(int u) const { return streams_[static_cast<std::size_t>(u)]; }
    bool InLoop(int u) const { return u >= loop_begin_ && u < loop_end_; }

    // A unit takes no stream twice, gives none twice, and does not take
    // what it gives.
    void CheckEachUnit() const {
        for (int u = 0; u < load_.sheet.UnitCount(); ++u) {
            const fs::UnitStreams& s = Of(u);
            for (std::size_t i = 0; i < s.takes.size(); ++i) {
                for (std::size_t j = i + 1; j < s.takes.size(); ++j) {
                    if (s.takes[i] == s.takes[j]) {
                        load_.RefuseUnit(u, load_.UnitText(u) + " takes " + load_.StreamText(s.takes[i]) + " twice",
                                         "Give each inlet a stream of its own");
                    }
                }
            }
            for (std::size_t i = 0; i < s.gives.size(); ++i) {
                for (std::size_t j = i + 1; j < s.gives.size(); ++j) {
                    if (s.gives[i] == s.gives[j]) {
                        load_.RefuseUnit(u, load_.UnitText(u) + " writes " + load_.StreamText(s.gives[i]) +
                                                " as two of its outlets",
                                         "Give each outlet a stream of its own");
                    }
                }
                for (int taken : s.takes) {
                    if (taken == s.gives[i]) {
                        load_.RefuseUnit(u, load_.UnitText(u) + " takes and writes " + load_.StreamText(taken),
                                         "Give its outlet a stream of its own");
                    }
                }
            }
        }
    }

    // A stream is written by one unit and taken as material by one unit.
    void CheckWritersAndTakers() {
        for (int u = 0; u < load_.sheet.UnitCount(); ++u) {
            for (int s : Of(u).gives) {
                if (fed_.contains(s)) {
                    load_.RefuseUnit(u, CFormat("%s writes stream %d, an inlet of the column, which the column "
                                                "writes itself",
                                                load_.UnitText(u).c_str(), s),
                                     "Give the outlet a stream number above 4");
                }
                const auto [at, inserted] = writer_.emplace(s, u);
                if (!inserted) {
                    load_.RefuseUnit(u, CFormat("%s writes %s, which %s (line %d) writes already", load_.UnitText(u).c_str(),
                                                load_.StreamText(s).c_str(), load_.UnitText(at->second).c_str(),
                                                load_.LineNumber(at->second)),
                                     "Give each outlet a stream of its own; a mixer joins two streams");
                }
            }
            for (int s : Of(u).takes) {
                const auto [at, inserted] = taker_.emplace(s, u);
                if (!inserted) {
                    load_.RefuseUnit(u, CFormat("%s takes %s, which %s (line %d) takes already: its material would "
                                                "count twice",
                                                load_.UnitText(u).c_str(), load_.StreamText(s).c_str(),
                                                load_.UnitText(at->second).c_str(), load_.LineNumber(at->second)),
                                     "Divide the stream with a splitter first, or measure it with a constraint "
                                     "statement, which takes nothing");
                }
            }
        }
    }

    // The names of the written streams, for the nearest of a misspelt one.
    std::vector<std::string> WrittenNames() const {
        std::vector<std::string> names;
        if (load_.dialect == Dialect::Column) return names;
        for (const auto& [stream, unit] : writer_) names.push_back(load_.sheet.StreamName(stream));
        return names;
    }

    // Every stream a unit takes or reads is written by a unit (or fed);
    // outside the loop by a unit above it, inside it by a unit above it or
    // it is the tear stream.
    void CheckReadsAreWrittenAbove() const {
        for (int u = 0; u < load_.sheet.UnitCount(); ++u) {
            const fs::UnitStreams& s = Of(u);
            std::vector<int> used = s.takes;
            used.insert(used.end(), s.reads.begin(), s.reads.end());
            for (int stream : used) {
                if (fed_.contains(stream)) continue;
                const auto w = writer_.find(stream);
                if (w == writer_.end()) RefuseUnwritten(u, stream);
                if (ReadsWhatIsNeverCalculated(u, w->second)) RefuseNeverCalculated(u, stream, w->second);
                if (w->second < u) continue;
                if (InLoop(u) && InLoop(w->second) && stream == tear_) continue;
                RefuseReadBeforeWritten(u, stream, w->second);
            }
        }
    }

    [[noreturn]] void RefuseUnwritten(int u, int stream) const {
        const std::string what = load_.UnitText(u) + " reads " + load_.StreamText(stream) +
                                 ", which no unit writes and no feed gives";
        if (load_.dialect == Dialect::Main) {
            const std::vector<std::string> names = WrittenNames();
            if (const auto near = text::NearestName(load_.sheet.StreamName(stream), names)) {
                load_.RefuseUnit(u, what + "; did you mean " + *near + "?", "");
            }
        }
        load_.RefuseUnit(u, what, "Name a stream that a unit above writes, or a feed's outlet");
    }

    // A constraint, objective or equalise term reads its stream when the
    // optimiser asks, wherever it stands; a stream whose unit stands after
    // MarkPostCalc() is never calculated, so it would read as nothing.
    bool ReadsWhatIsNeverCalculated(int u, int w) const {
        return load_.dialect == Dialect::Main && load_.sheet.Unit(u).type_code == fs::unit_type::kFlow &&
               w >= load_.sheet.PostCalcMark();
    }

    [[noreturn]] void RefuseNeverCalculated(int u, int stream, int w) const {
        load_.RefuseUnit(u,
                         CFormat("the statement reads %s, which only %s (line %d) writes, after MarkPostCalc() "
                                 "(line %d): units there are never calculated, so the stream would read 0",
                                 load_.StreamText(stream).c_str(), load_.UnitText(w).c_str(), load_.LineNumber(w),
                                 load_.state.mark_lines[2].index + 1),
                         "Move that unit above MarkPostCalc(), or name a stream a unit above it writes");
    }

    [[noreturn]] void RefuseReadBeforeWritten(int u, int stream, int w) const {
        const std::string what = CFormat("%s reads %s before %s (line %d) writes it", load_.UnitText(u).c_str(),
                                         load_.StreamText(stream).c_str(), load_.UnitText(w).c_str(),
                                         load_.LineNumber(w));
        if (InLoop(u) && InLoop(w)) {
            load_.RefuseUnit(u, what + "; in the recycle loop only the tear stream of SetModelIteration is read before "
                                       "it is written",
                             CFormat("Write the unit of %s first, or make it the tear stream",
                                     load_.StreamText(stream).c_str()));
        }
        load_.RefuseUnit(u, what + "; outside the recycle loop a unit reads only streams written above it",
                         "Write the units in the order the material flows, or put both into the recycle loop "
                         "(between MarkPreCalc() and MarkCalc())");
    }

    // The column hands its streams 3 and 4 out as its outlets.
    void CheckColumnOutlets() const {
        for (int outlet : {fs::Column::kOutlet1, fs::Column::kOutlet2}) {
            if (!writer_.contains(outlet)) {
                RefuseLine(load_.source, SourceLine{},
                           CFormat("no unit of the column file writes stream %d, an outlet of the column", outlet),
                           "Write streams 3 and 4 (the column's outlets) with units of the column file");
            }
        }
    }

    // Material leaves a column only through its streams 3 and 4: a stream
    // a unit of the file writes and no unit takes would be lost from the
    // column's balance (a constraint statement measures a stream without
    // taking it).
    void CheckColumnKeepsItsMaterial() const {
        for (int u = 0; u < load_.sheet.UnitCount(); ++u) {
            for (int s : Of(u).gives) {
                if (s == fs::Column::kOutlet1 || s == fs::Column::kOutlet2 || taker_.contains(s)) continue;
                bool measured = false;
                for (const fs::UnitStreams& other : streams_) {
                    measured = measured || std::find(other.reads.begin(), other.reads.end(), s) != other.reads.end();
                }
                load_.RefuseUnit(u,
                                 CFormat("%s writes stream %d, which no unit of the column file takes%s: only "
                                         "streams 3 and 4 leave the column, so its material would be lost",
                                         load_.UnitText(u).c_str(), s,
                                         measured ? " (a constraint statement measures it, which takes nothing)" : ""),
                                 CFormat("Lead stream %d to stream 3 or 4 through the file's units (a mixer joins "
                                         "two streams)",
                                         s));
            }
        }
    }

    // The tear stream is a stream of the loop.
    void CheckTearStream() const {
        const SourceLine& line = load_.state.iteration_line;
        if (line.index < 0 || tear_ == 0) return;
        std::set<int> loop_streams;
        for (int u = loop_begin_; u < loop_end_ && u < load_.sheet.UnitCount(); ++u) {
            const fs::UnitStreams& s = Of(u);
            for (const std::vector<int>* list : {&s.takes, &s.gives, &s.reads}) loop_streams.insert(list->begin(), list->end());
        }
        if (loop_streams.contains(tear_)) return;
        const std::string what = "the tear stream of SetModelIteration, " + load_.StreamText(tear_) +
                                 ", is no stream of the recycle loop" +
                                 (load_.dialect == Dialect::Main ? " (the units between MarkPreCalc() and MarkCalc())"
                                                                 : "");
        if (load_.dialect == Dialect::Main) {
            std::vector<std::string> names;
            for (int s : loop_streams) names.push_back(load_.sheet.StreamName(s));
            if (const auto near = text::NearestName(load_.sheet.StreamName(tear_), names)) {
                RefuseLine(load_.source, line, what + "; did you mean " + *near + "?", "");
            }
        }
        RefuseLine(load_.source, line, what,
                   "Name the stream of the loop that a unit reads before another writes it (the recycle)");
    }

    const Load& load_;
    std::vector<fs::UnitStreams> streams_;
    std::map<int, int> writer_;  // stream -> the unit that writes it
    std::map<int, int> taker_;   // stream -> the unit that takes it as material
    std::set<int> fed_;          // streams given before the first unit
    int loop_begin_ = 0, loop_end_ = 0;
    int tear_ = 0;
};

// --- Lock groups ---------------------------------------------------------------

// The unit kinds that lock: a group is led by the unit it is named after,
// which locks itself to it, and the units locked to it take the leader's
// value. Pressures are shared among valves, expanders and separators; a
// recycle-compressor train shares its speed only with trains, a compressor
// on curves only with such compressors.
struct LockKind {
    int type_code;
    int family;             // the kinds of one family lock to each other
    const char* lock_form;  // the Lock statement with which a unit of the kind (%s) leads its group
};
constexpr LockKind kLockKinds[] = {
    {fs::unit_type::kValve, 1, "SetValveLock(PRESSURE,%s)"},
    {fs::unit_type::kExpander, 1, "SetExpanderLock(PRESSURE,%s)"},
    {fs::unit_type::kSeparator, 1, "SetSeparatorLock(PRESSURE,%s)"},
    {fs::unit_type::kReCompTrain, 2, "SetReCompSpeedLock(%s)"},
    {fs::unit_type::kCompressor, 3, "SetCompSpeedLock(%s)"},
};

const LockKind* LockKindOf(int type_code) {
    for (const LockKind& k : kLockKinds) {
        if (k.type_code == type_code) return &k;
    }
    return nullptr;
}

// "a Valve, Expander or Separator": the kinds that may lead a group of the family.
std::string LeaderKinds(int family) {
    std::vector<std::string> kinds;
    for (const LockKind& k : kLockKinds) {
        if (k.family == family) kinds.emplace_back(UnitKindName(k.type_code));
    }
    std::string text = kinds.back();
    if (kinds.size() > 1) {
        kinds.pop_back();
        text = Join(kinds, ", ") + " or " + text;
    }
    return "a " + text;
}

// A valve set by its pressure drop (SetValveDeltaControl).
bool GivesPressureDrop(const fs::UnitEntry& unit) {
    return unit.type_code == fs::unit_type::kValve && unit.valve &&
           unit.valve->control_mode == fs::valve_control::kPressureDrop;
}

// The Free statement that frees the value a unit of the kind shares with
// its lock group (nullptr where the unit leaves that value fixed), and the
// value's name.
struct LockedFree {
    const char* statement = nullptr;
    const char* value = nullptr;
};
LockedFree FreeOfLockedValue(const fs::UnitEntry& unit) {
    switch (unit.type_code) {
    case fs::unit_type::kValve:
        // Either of a valve's free variables sets its outlet pressure.
        if (unit.free_code == fs::free_code::kPressureDrop) return {"SetValveFree", "pressure drop"};
        if (unit.free_code != 0) return {"SetValveFree", "pressure"};
        break;
    case fs::unit_type::kExpander:
        if (unit.free_code == fs::free_code::kPressure) return {"SetExpanderFree", "pressure"};
        break;
    case fs::unit_type::kSeparator:
        if (unit.free_code == fs::free_code::kPressure) return {"SetSeparatorFree", "pressure"};
        break;
    case fs::unit_type::kCompressor:
        if (unit.free_code == fs::free_code::kSpeed) return {"SetCompSpeedFree", "speed"};
        break;
    case fs::unit_type::kReCompTrain:
        if (unit.recomp_train && unit.recomp_train->speed_free_code != 0) return {"SetReCompSpeedFree", "speed"};
        break;
    default:
        break;
    }
    return {};
}

// A unit locked to a group runs at its leader's value whatever the
// optimiser gives it: that value made free as well would be moved without
// effect (an optimisation once ended -912 naming a separator's free
// pressure while the separator ran at its group's). Refused at the later
// of the two statements; a group's leader may be free, and the group
// follows it.
void CheckFollowerNotFree(const Load& load, int u, const SourceLine& lock_line, const std::string& lock_statement) {
    const fs::UnitEntry& unit = load.sheet.Unit(u);
    const LockedFree free = FreeOfLockedValue(unit);
    if (free.statement == nullptr) return;
    const SourceLine free_line = load.GivenLine(u, free.statement).value_or(load.LineOf(u));
    const char* shared = unit.lock_code == fs::lock_code::kSpeed ? "speed" : "pressure";
    RefuseLine(load.source, free_line.index > lock_line.index ? free_line : lock_line,
               CFormat("%s is both free and locked: %s (line %d) makes its %s free, and %s (line %d) locks it to the "
                       "group %s, whose units run at their leader's %s, so the optimiser would move a value the "
                       "unit never uses",
                       load.UnitText(u).c_str(), free.statement, free_line.index + 1, free.value,
                       lock_statement.c_str(), lock_line.index + 1, unit.lock_group.c_str(), shared),
               CFormat("Free the group's leader %s instead (the group follows it), or take %s out of the group",
                       unit.lock_group.c_str(), load.NameOf(u).c_str()));
}

// A unit locked to a group names the unit that leads it: a unit above it,
// of a kind that may lead the group, which locks itself to the group.
// Otherwise the lock would do nothing.
void CheckLockGroups(const Load& load) {
    const fs::Flowsheet& sheet = load.sheet;
    const auto leads = [&](int u) {
        const fs::UnitEntry& unit = sheet.Unit(u);
        return unit.lock_code != 0 && unit.lock_group == unit.name;
    };
    for (int u = 0; u < sheet.UnitCount(); ++u) {
        const fs::UnitEntry& unit = sheet.Unit(u);
        const LockKind* kind = LockKindOf(unit.type_code);
        if (unit.lock_code == 0 || kind == nullptr || leads(u)) continue;
        const std::string statement = std::string(kind->lock_form).substr(0, std::string_view(kind->lock_form).find('('));
        const SourceLine line = load.GivenLine(u, statement).value_or(load.LineOf(u));
        const std::string group = unit.lock_group;
        const std::string names = statement + " names the lock group " + group;
        const std::string kinds = LeaderKinds(kind->family);
        int leader = -1;
        for (int v = 0; v < sheet.UnitCount() && leader < 0; ++v) {
            if (sheet.Unit(v).name == group) leader = v;
        }
        if (leader < 0) {
            const std::string what = names + ", but no unit is named " + group + ": a lock group is named after the "
                                     "unit that leads it, " + kinds + " above that locks itself to the group";
            std::vector<std::string> leaders;
            for (int v = 0; v < u; ++v) {
                const LockKind* k = LockKindOf(sheet.Unit(v).type_code);
                if (k != nullptr && k->family == kind->family && leads(v)) leaders.push_back(sheet.Unit(v).name);
            }
            if (const auto near = text::NearestName(group, leaders)) {
                RefuseLine(load.source, line, what + "; did you mean " + *near + "?", "");
            }
            RefuseLine(load.source, line, what, "Name the unit that leads the group");
        }
        const LockKind* leader_kind = LockKindOf(sheet.Unit(leader).type_code);
        if (leader_kind == nullptr || leader_kind->family != kind->family) {
            RefuseLine(load.source, line,
                       CFormat("%s, but %s (line %d) cannot lead it: the group is led by %s", names.c_str(),
                               load.UnitText(leader).c_str(), load.LineNumber(leader), kinds.c_str()),
                       "Name the unit of those kinds that leads the group");
        }
        if (leader > u) {
            RefuseLine(load.source, line,
                       CFormat("%s, but %s stands below it (line %d): a group is led by a unit above its members",
                               names.c_str(), load.UnitText(leader).c_str(), load.LineNumber(leader)),
                       "Write the leading unit above the units locked to it");
        }
        if (!leads(leader)) {
            RefuseLine(load.source, line,
                       CFormat("%s, but %s (line %d) leads no lock group: a unit leads the group named after it by "
                               "locking itself to it",
                               names.c_str(), load.UnitText(leader).c_str(), load.LineNumber(leader)),
                       CFormat("Write %s after the statement that creates %s",
                               CFormat(leader_kind->lock_form, group.c_str()).c_str(), group.c_str()));
        }
        // A pressure group shares a set outlet pressure: a valve given a
        // pressure drop has none to give, and would not take one.
        const auto drop_line = [&](int v) {
            return load.GivenLine(v, "SetValveControl").value_or(load.LineOf(v)).index + 1;
        };
        if (GivesPressureDrop(sheet.Unit(u))) {
            RefuseLine(load.source, line,
                       CFormat("%s, whose units run at its leader's outlet pressure, but SetValveDeltaControl (line "
                               "%d) gives %s a pressure drop, which the lock would leave unused",
                               names.c_str(), drop_line(u), load.UnitText(u).c_str()),
                       CFormat("Give %s its outlet pressure with SetValveControl, or take it out of the group",
                               load.NameOf(u).c_str()));
        }
        if (GivesPressureDrop(sheet.Unit(leader))) {
            RefuseLine(load.source, line,
                       CFormat("%s, whose units run at its leader's outlet pressure, but SetValveDeltaControl (line "
                               "%d) gives %s a pressure drop, not an outlet pressure, so the group has none to share",
                               names.c_str(), drop_line(leader), load.UnitText(leader).c_str()),
                       CFormat("Give %s its outlet pressure with SetValveControl, or lead the group with another unit",
                               load.NameOf(leader).c_str()));
        }
        CheckFollowerNotFree(load, u, line, statement);
    }
}

// Whether a role of the unit gives the optimiser a value only its
// calculation computes.
bool RoleNeedsCalculation(const fs::UnitEntry& unit) {
    namespace cc = fs::constraint_code;
    namespace oc = fs::optimisation_code;
    switch (unit.type_code) {
    case fs::unit_type::kFlow:
        // Heating value, vapour pressure, component fraction, gas volume and
        // fuel heating value are computed by the flow unit; the rest is read
        // from the stream table when the optimiser asks.
        return unit.constraint_code == cc::kHeatingValue || unit.constraint_code == cc::kTrueVapourPressure ||
               unit.constraint_code == cc::kComponentFraction || unit.optimisation_code == oc::kGas ||
               unit.optimisation_code == oc::kFuel;
    case fs::unit_type::kExModel:
        return unit.ex_model && (unit.ex_model->lists.free.size() > 0 || unit.ex_model->lists.constraint.size() > 0 ||
                                 unit.ex_model->lists.optimise.size() > 0 || unit.ex_model->lists.equalise.size() > 0);
    case fs::unit_type::kPxModel:
        return unit.px_model && (unit.px_model->lists.free.size() > 0 || unit.px_model->lists.constraint.size() > 0 ||
                                 unit.px_model->lists.optimise.size() > 0 || unit.px_model->lists.equalise.size() > 0 ||
                                 unit.px_model->precalc.free.size() > 0);
    case fs::unit_type::kHysysModel:
        return unit.hysys_model && (unit.hysys_model->free.size() > 0 || unit.hysys_model->constraint.size() > 0 ||
                                    unit.hysys_model->optimise.size() > 0 || unit.hysys_model->equalise.size() > 0);
    case fs::unit_type::kProiiModel:
        return unit.proii_model && (unit.proii_model->free.size() > 0 || unit.proii_model->constraint.size() > 0 ||
                                    unit.proii_model->optimise.size() > 0);
    default:
        return unit.free_code != 0 || unit.lock_code != 0 || unit.constraint_code != 0 ||
               unit.optimisation_code != 0;
    }
}

} // namespace

void CheckRoleAfterPostCalc(const Statement& statement, const ParserState& state) {
    const fs::Flowsheet& sheet = statement.flowsheet();
    if (statement.dialect() != Dialect::Main || state.mark_lines[2].index < 0) return;
    const int u = sheet.LastUnitIndex();
    if (u < 0 || u < sheet.PostCalcMark() || !RoleNeedsCalculation(sheet.Unit(u))) return;
    const std::string name = statement.WrittenName().empty() ? std::string("The statement") : statement.WrittenName();
    const Load load{sheet, state, Dialect::Main, ""};
    const std::string what =
        sheet.Unit(u).type_code == fs::unit_type::kFlow
            ? name + " stands after MarkPostCalc(), where nothing is calculated: the value it gives the objective or "
                     "a constraint is never computed"
            : CFormat("%s gives %s a role in the optimisation, but the unit stands after MarkPostCalc() (line %d) "
                      "and is never calculated",
                      name.c_str(), load.UnitText(u).c_str(), state.mark_lines[2].index + 1);
    statement.Refuse(what, "Move it above MarkPostCalc()");
}

namespace {

// The inputs of each methanol plant unit as a whole, once its Mode words
// have chosen its model.
void CheckMethanolPlantInputs(const Load& load) {
    for (int u = 0; u < load.sheet.UnitCount(); ++u) {
        const fs::UnitEntry& unit = load.sheet.Unit(u);
        if (unit.type_code != fs::unit_type::kExModel || !unit.ex_model) continue;
        const std::string refused = unit.ex_model->RefusedInputs();
        if (!refused.empty()) load.RefuseUnit(u, refused, "");  // the text says what is wrong and what to do
    }
}

} // namespace

void CheckWholeConfiguration(const fs::Flowsheet& flowsheet, const ParserState& state, Dialect dialect,
                             std::string_view source) {
    const Load load{flowsheet, state, dialect, source};
    CheckUnitNames(load);
    CheckOutsideModelsOnly(load);
    CheckMethanolPlantInputs(load);
    CheckCurves(load);
    if (dialect == Dialect::Main) CheckSectionMarks(load);
    Wiring(load).Check();
    CheckConstraintsGivenOnce(flowsheet, state, source);
    CheckRolesGivenOnce(state, source);
    CheckLockGroups(load);
    CheckRequiredStatements(load);
}

} // namespace orv::configuration
