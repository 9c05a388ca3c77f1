#include "flowsheet/process_model.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/written_files.hpp"
#include "flowsheet/tear_change.hpp"
#include "flowsheet/units/column.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/hysys_model.hpp"
#include "flowsheet/units/proii_model.hpp"
#include "flowsheet/units/px_model.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "flowsheet/units/refused_state.hpp"
#include "flowsheet/units/train_groups.hpp"
#include "properties/characterisation.hpp"
#include "properties/property_package.hpp"

namespace orv::flowsheet {

namespace {

constexpr int kFirstModelKindCode = 1;
constexpr int kLastModelKindCode = 44;

// The kinds of this library that need more than their dispatch: the
// compressors and trains give their result lists to the compressor table,
// trains and columns their own stream tables to the report and the export; the
// OpenServer, HYSYS and kind-26 units are initialised at load, and the last
// closed at the stop. Kinds whose code lives above this library
// register themselves.
std::array<ModelKindOps, kLastModelKindCode + 1> MakeModelKinds() {
    std::array<ModelKindOps, kLastModelKindCode + 1> kinds{};
    kinds[unit_type::kCompressor].compressor_results = &CompressorResultsOf;
    kinds[unit_type::kSimpleCompressor].compressor_results = &CompressorResultsOf;
    kinds[unit_type::kReCompTrain].sub_flowsheet = &ReCompTrainSubFlowsheet;
    kinds[unit_type::kColumn].sub_flowsheet = &ColumnSubFlowsheet;
    kinds[unit_type::kReCompTrain].compressor_results = &ReCompTrainResults;
    kinds[unit_type::kPxModel].initialise = [](Flowsheet&, UnitEntry& unit, MethanolConstants) {
        InitialisePxModel(unit);
    };
    kinds[unit_type::kHysysModel].initialise = [](Flowsheet&, UnitEntry& unit, MethanolConstants) {
        InitialiseHysysModel(unit);
    };
    kinds[unit_type::kProiiModel].initialise = [](Flowsheet&, UnitEntry& unit, MethanolConstants) {
        InitialiseProiiModel(unit);
    };
    kinds[unit_type::kProiiModel].close = &CloseProiiModel;
    return kinds;
}

std::array<ModelKindOps, kLastModelKindCode + 1>& ModelKinds() {
    static std::array<ModelKindOps, kLastModelKindCode + 1> kinds = MakeModelKinds();
    return kinds;
}

TrainGroupOps& InstalledTrainGroupOps() {
    static TrainGroupOps ops{&flowsheet::GroupRecycleTrains, &flowsheet::ShareTrainValues,
                             &flowsheet::SolveTrainSpecification};
    return ops;
}

// Refuses a unit whose kind lacks an operation the process model needs.
[[noreturn]] void RefuseMissingOperation(const UnitEntry& unit, const char* operation) {
    const char* kind = UnitClassName(unit.type_code);
    Fail(CFormat("\n\n Unit %s is of kind %d (%s), which this build cannot %s.\n", unit.name.c_str(),
                   unit.type_code, kind != nullptr ? kind : "?", operation));
}

// The reference flows of the installation: label, stream number and flow in
// ton/h, in the order of the comparison.
struct ReferenceRow {
    std::string_view label;
    int stream;
    double reference_tph;
};
constexpr ReferenceRow kReferenceRows[] = {
    {"Føde A", 2, 307.747},
    {"     B", 54, 1122.975},
    {"     Tindrakk B", 1, 492.391},
    {"Separator 20VA01A gass", 32, 54.317},
    {"Separator         væske", 33, 253.8},
    {"Separator 20VA02A gass", 40, 13.78},
    {"Separator         væske", 41, 711.848},
    {"Separator 20VA03A gass", 45, 8.623},
    {"Separator         væske", 46, 706.224},
    {"Separator 20VA01B gass", 57, 253.761},
    {"Separator         væske", 58, 870.748},
    {"Separator 20VA02B gass", 64, 25.065},
    {"Separator         væske", 65, 848.849},
    {"Separator 20VA03B gass", 69, 27.475},
    {"Separator         væske", 70, 825.163},
    {"Separator 23VG01 gass", 90, 35.193},
    {"Separator        væske", 92, 2.085},
    {"Separator 23VG02 gass", 107, 31.011},
    {"Separator        væske", 104, 4.182},
    {"Separator 23VG03 gass", 128, 68.127},
    {"Separator        væske", 125, 1.729},
    {"Separator 24VG04 gass", 148, 370.52},
    {"Separator        væske", 145, 5.467},
    {"Separator 27VG02 gass", 168, 368.765},
    {"Separator        væske", 164, 0.574},
    {"Fuel", 184, 24.534},
    {"Reinj satelitt", 208, 284.836},
    {"Reinj", 202, 70.942},
    {"Produkt gass", 194, 11.805},
    {"Produkt væske", 78, 1532.358},
};

// A unit's finding with what decides where the run names it.
struct RankedFinding {
    const UnitFinding* finding;
    // Since when its unit has fallen short: UnitShortfalls::failing_since,
    // or within a loop run the pass it fell short from.
    long failing_since;
    int unit;
};

// Findings in the order the run names them: those of a unit whose own
// setting cannot be met first, since what the units after it met may
// follow from it; then, within each kind, the unit that has fallen short
// the longest first (what a unit met later may follow from what one met
// before); then in unit order.
void RankFindings(std::vector<RankedFinding>& findings) {
    std::stable_sort(findings.begin(), findings.end(), [](const RankedFinding& a, const RankedFinding& b) {
        const bool a_own = a.finding->cause == FindingCause::kItsOwnSetting;
        const bool b_own = b.finding->cause == FindingCause::kItsOwnSetting;
        if (a_own != b_own) return a_own;
        if (a.failing_since != b.failing_since) return a.failing_since < b.failing_since;
        return a.unit < b.unit;
    });
}

} // namespace

ModelKindOps RegisterModelKind(int type_code, ModelKindOps ops) {
    if (!IsUnitTypeCode(type_code)) {
        throw std::invalid_argument("RegisterModelKind: " + std::to_string(type_code) +
                                    " is no unit type code");
    }
    ModelKindOps& slot = ModelKinds()[static_cast<std::size_t>(type_code)];
    const ModelKindOps previous = slot;
    slot = ops;
    return previous;
}

ModelKindOps FindModelKind(int type_code) {
    if (type_code < kFirstModelKindCode || type_code > kLastModelKindCode) return {};
    return ModelKinds()[static_cast<std::size_t>(type_code)];
}

TrainGroupOps FindTrainGroupOps() { return InstalledTrainGroupOps(); }

TrainGroupOps RegisterTrainGroupOps(TrainGroupOps ops) {
    const TrainGroupOps previous = InstalledTrainGroupOps();
    InstalledTrainGroupOps() = ops;
    return previous;
}

ProcessModel::ProcessModel() : package_(std::make_unique<properties::PropertyPackage>()) {}

ProcessModel::~ProcessModel() = default;

Flowsheet& ProcessModel::Current() {
    if (!flowsheet_) Fail("\n\n No flowsheet is loaded: the configuration must be read first.\n");
    return *flowsheet_;
}

int ProcessModel::LoadConfiguration(const ConfigurationReader& read, MethanolConstants constants) {
    table_.Reset();
    shortfalls_.clear();
    calculations_ = 0;
    DiscardFindingsSince(0);
    last_loop_ = LoopOutcome{};
    loop_first_findings_.clear();
    closing_findings_.clear();
    taken_rows_.clear();
    flowsheet_ = std::make_unique<Flowsheet>();
    flowsheet_->SetStreamTable(&table_);
    if (read(*flowsheet_) == 0) return 0;
    InitialiseOutsideUnits(constants);
    CopySettings();
    return 1;
}

void ProcessModel::InitialiseOutsideUnits(MethanolConstants constants) {
    Flowsheet& fs = Current();
    static constexpr int kOrder[] = {unit_type::kExModel, unit_type::kPxModel, unit_type::kHysysModel,
                                     unit_type::kProiiModel};
    for (const int kind : kOrder) {
        for (int i = 0; i < fs.UnitCount(); ++i) {
            UnitEntry& unit = fs.Unit(i);
            if (unit.type_code != kind) continue;
            const ModelKindOps ops = FindModelKind(kind);
            if (ops.initialise == nullptr) RefuseMissingOperation(unit, "initialise");
            ops.initialise(fs, unit, constants);
        }
    }
}

void ProcessModel::CopySettings() {
    const CalculationSettings& s = Current().Settings();
    loop_limit = s.ModelIteration.max_passes;
    tear_stream = s.ModelIteration.tear_stream;
    loop_tolerance = s.ModelIteration.tolerance;
    loop_target = 0.0;
    optMaxIt = s.OptimalIteration.passes;
    optimal_second = s.OptimalIteration.second;
    optimal_value = s.OptimalIteration.value;
    fixed_optimiser_tolerance = s.OptimalIteration.fixed_tolerance;
    compressor_mode = s.CompressorMode;
    console_report = s.PrintMode;
    report_switch = s.report_switch;
    report_name = s.report_name;
}

void ProcessModel::PrintCharacterisation() {
    const Flowsheet& fs = Current();
    if (fs.Settings().ModelMode == model_mode::kExternal) return;
    std::cout << "\n\n\nKARAKTERISERING";
    package_->Characterise(fs.Settings().TermoMode.model, fs.Settings().TermoMode.phases);
    std::cout << "\n\n\n";
    const properties::CharacterisationState& state = properties::characterisation_state();
    if (state.failed()) {
        // Every property of the run would be wrong: the run stops here. Where
        // the fluid definition was read, a file that could not be written
        // is the likely cause, and the code says so.
        std::optional<std::string> unwritten = io::FirstWriteFailure();
        if (state.error == properties::CharacterisationError::FluidFileUnreadable) unwritten.reset();
        const std::string cause = unwritten ? " Filen kunne ikke skrives: " + *unwritten + "\n" : std::string();
        Fail(CFormat("\n\n Karakteriseringen feilet (%s): %s\n%s", properties::to_string(state.error),
                     state.error_message.c_str(), cause.c_str()),
             unwritten ? status::kFileNotWritten : kCharacterisationFailed);
    }
}

void ProcessModel::CalculateUnit(int u, int& status) {
    Flowsheet& fs = Current();
    const properties::FlashCounts before = properties::FlashCountsSoFar();
    const long refused_before = RefusedStateCount();
    const std::size_t findings_mark = FindingsMark();
    // A unit locked to a group runs at its leader's value, wherever it
    // stands and whatever the run.
    ApplyLockGroup(fs, u);
    const bool calculates = CompleteInletStates(u);
    KeepTakenRows(u);
    if (calculates) fs.CalculateUnit(u, &status);
    const properties::FlashCounts after = properties::FlashCountsSoFar();
    if (shortfalls_.size() < static_cast<std::size_t>(fs.UnitCount())) {
        shortfalls_.resize(static_cast<std::size_t>(fs.UnitCount()));
    }
    UnitShortfalls& s = shortfalls_[static_cast<std::size_t>(u)];
    s.failed_flashes = static_cast<int>(after.failed - before.failed);
    s.phase_losing = static_cast<int>(after.phase_losing - before.phase_losing);
    s.phase_losing_kinds = (after.lost_liquid > before.lost_liquid ? 1 : 0) |
                           (after.lost_vapour > before.lost_vapour ? 2 : 0) |
                           (after.lost_water > before.lost_water ? 4 : 0);
    s.phase_loss_warnings = static_cast<int>(after.phase_loss_warnings - before.phase_loss_warnings);
    s.refused_states = static_cast<int>(RefusedStateCount() - refused_before);
    s.findings = TakeFindingsSince(findings_mark);
    ++calculations_;
    const bool falls_short =
        std::any_of(s.findings.begin(), s.findings.end(), [](const UnitFinding& f) { return f.code < 0; });
    if (!falls_short) {
        s.failing_since = 0;
    } else if (s.failing_since == 0) {
        s.failing_since = calculations_;
    }
    // A column's own loop makes one pass in a refit by design.
    const UnitEntry& unit = fs.Unit(u);
    s.own_loop_unconverged = false;
    if (unit.type_code == unit_type::kColumn && table_.PassMode() != pass_mode::kRefit) {
        const ModelKindOps ops = FindModelKind(unit.type_code);
        if (ops.sub_flowsheet != nullptr) s.own_loop_unconverged = ops.sub_flowsheet(unit).converged == 0;
    }
}

void ProcessModel::KeepTakenRows(int u) {
    const UnitStreams streams = StreamsOf(Current().Unit(u));
    if (taken_rows_.size() <= static_cast<std::size_t>(u)) taken_rows_.resize(static_cast<std::size_t>(u) + 1);
    std::vector<std::pair<int, Stream>>& rows = taken_rows_[static_cast<std::size_t>(u)];
    rows.clear();
    for (const std::vector<int>* list : {&streams.takes, &streams.reads}) {
        for (int n : *list) {
            rows.emplace_back(n, Stream{});
            rows.back().second.Load(table_, n);
        }
    }
}

bool ProcessModel::CompleteInletStates(int u) {
    return CompleteInletState(Current(), table_, *package_, u);
}

void ProcessModel::NoteFirstFindings(int u, int pass) {
    if (static_cast<std::size_t>(u) >= shortfalls_.size()) return;
    UnitShortfalls& s = shortfalls_[static_cast<std::size_t>(u)];
    if (pass == 1) {
        s.failing_passes = 0;
        s.last_failing_pass = 0;
    }
    if (s.failing_since == 0) {
        s.failing_from_pass = 0;
    } else {
        if (s.failing_from_pass == 0 || pass == 1) s.failing_from_pass = pass;
        ++s.failing_passes;
        s.last_failing_pass = pass;
    }
    for (const FirstFinding& f : loop_first_findings_) {
        if (f.unit == u) return;
    }
    for (const UnitFinding& f : s.findings) {
        if (f.code < 0) loop_first_findings_.push_back({u, pass, f});
    }
}

bool ProcessModel::CalculateUnits(int first, int last, int& status) {
    for (int u = first; u < last; ++u) {
        CalculateUnit(u, status);
        if (status < 0) return false;
    }
    return true;
}

int ProcessModel::CountShortfalls(int UnitShortfalls::*count) const {
    int total = 0;
    for (const UnitShortfalls& s : shortfalls_) total += s.*count;
    return total;
}

std::string ProcessModel::UnitsWith(int UnitShortfalls::*count) const {
    std::string text;
    if (!flowsheet_) return text;
    const std::size_t n = std::min(shortfalls_.size(), static_cast<std::size_t>(flowsheet_->UnitCount()));
    for (std::size_t u = 0; u < n; ++u) {
        if (shortfalls_[u].*count > 0) text += (text.empty() ? "" : ", ") + flowsheet_->Unit(static_cast<int>(u)).name;
    }
    return text;
}

std::string ProcessModel::UnitsLosingPhases() const {
    std::string text;
    if (!flowsheet_) return text;
    const std::size_t n = std::min(shortfalls_.size(), static_cast<std::size_t>(flowsheet_->UnitCount()));
    for (std::size_t u = 0; u < n; ++u) {
        const UnitShortfalls& s = shortfalls_[u];
        if (s.phase_losing <= 0) continue;
        std::string kinds;
        for (const auto& [bit, word] : {std::pair{1, "liquid"}, std::pair{2, "vapour"}, std::pair{4, "water"}}) {
            if ((s.phase_losing_kinds & bit) != 0) kinds += (kinds.empty() ? "" : ", ") + std::string(word);
        }
        text += (text.empty() ? "" : ", ") + flowsheet_->Unit(static_cast<int>(u)).name;
        if (!kinds.empty()) text += " (" + kinds + ")";
    }
    return text;
}

int ProcessModel::FailedFlashes() const { return CountShortfalls(&UnitShortfalls::failed_flashes); }

bool ProcessModel::HasLoopSection() const {
    return flowsheet_ && flowsheet_->PreCalcMark() < flowsheet_->CalcMark();
}

void ProcessModel::AddFindings(std::initializer_list<int> codes, std::vector<Shortfall>& list) const {
    std::vector<RankedFinding> ranked;
    for (std::size_t u = 0; u < shortfalls_.size(); ++u) {
        for (const UnitFinding& f : shortfalls_[u].findings) {
            if (std::find(codes.begin(), codes.end(), f.code) == codes.end()) continue;
            ranked.push_back({&f, shortfalls_[u].failing_since, static_cast<int>(u)});
        }
    }
    RankFindings(ranked);
    for (const RankedFinding& r : ranked) list.push_back({r.finding->code, r.finding->text});
}

bool ProcessModel::FailsInEveryPass(int u) const {
    const LoopOutcome& loop = last_loop_;
    if (!flowsheet_ || loop.end != LoopEnd::kPassLimit || loop.passes < 2) return false;
    if (u < flowsheet_->PreCalcMark() || u >= flowsheet_->CalcMark()) return false;
    if (static_cast<std::size_t>(u) >= shortfalls_.size()) return false;
    const int from = shortfalls_[static_cast<std::size_t>(u)].failing_from_pass;
    return from == 1 || from == 2;
}

int ProcessModel::FailsFromTheStart(int u) const {
    const LoopOutcome& loop = last_loop_;
    if (!flowsheet_ || loop.end != LoopEnd::kPassLimit || loop.passes < 3) return 0;
    if (u < flowsheet_->PreCalcMark() || u >= flowsheet_->CalcMark()) return 0;
    if (static_cast<std::size_t>(u) >= shortfalls_.size()) return 0;
    if (shortfalls_[static_cast<std::size_t>(u)].last_failing_pass < loop.passes - 1) return 0;
    for (const FirstFinding& f : loop_first_findings_) {
        if (f.unit == u) return f.pass <= 2 ? f.pass : 0;
    }
    return 0;
}

std::vector<ProcessModel::AheadOfTheLoop> ProcessModel::FindingsAheadOfTheLoop() const {
    const LoopOutcome& loop = last_loop_;
    const auto kept = [](const UnitFinding& f) {
        return f.code == status::kImpossibleOperation || f.code == status::kLoopNotConverged;
    };
    // Ranked by the pass each unit fell short from (then in unit order,
    // the order in which a pass calculates them).
    std::vector<RankedFinding> found;
    for (int u = 0; u < static_cast<int>(shortfalls_.size()); ++u) {
        const UnitShortfalls& s = shortfalls_[static_cast<std::size_t>(u)];
        if (FailsInEveryPass(u)) {
            for (const UnitFinding& f : s.findings) {
                if (kept(f)) found.push_back({&f, s.failing_from_pass, u});
            }
        } else if (const int from = FailsFromTheStart(u); from > 0) {
            // Its findings of the pass it began with: a loop that swings
            // meets it in every other pass, perhaps not in the last.
            for (const FirstFinding& f : loop_first_findings_) {
                if (f.unit == u && kept(f.finding)) found.push_back({&f.finding, from, u});
            }
        }
    }
    RankFindings(found);
    std::vector<AheadOfTheLoop> list;
    for (const RankedFinding& a : found) {
        const UnitShortfalls& s = shortfalls_[static_cast<std::size_t>(a.unit)];
        const long from = a.failing_since;
        std::string when;
        if (FailsInEveryPass(a.unit)) {
            when = from == 1 ? CFormat("in each of the recycle loop's %d passes", loop.passes)
                             : CFormat("in each of the recycle loop's %d passes after the first", loop.passes);
        } else {
            when = CFormat("from the recycle loop's %s pass on, in %d of its %d passes", from == 1 ? "first" : "second",
                           s.failing_passes, loop.passes);
        }
        AheadOfTheLoop ahead{{a.finding->code, a.finding->text + "; it did so " + when + ", and the loop did not converge"},
                             {}};
        for (const UnitFinding& f : s.findings) {
            if (kept(f)) ahead.listed.push_back(f.text);
        }
        list.push_back(std::move(ahead));
    }
    return list;
}

bool ProcessModel::LoopWrites(int stream) const {
    const Flowsheet& fs = *flowsheet_;
    for (int u = fs.PreCalcMark(); u < fs.CalcMark(); ++u) {
        const std::vector<int> gives = StreamsOf(fs.Unit(u)).gives;
        if (std::find(gives.begin(), gives.end(), stream) != gives.end()) return true;
    }
    return false;
}

bool ProcessModel::CarriesMaterial() const {
    for (int n = 1; n <= table_.Count(); ++n) {
        if (table_.RowTotalFlow(n) > 0.0) return true;
    }
    return false;
}

std::vector<Shortfall> ProcessModel::FindingShortfalls() const {
    std::vector<Shortfall> list;
    if (!flowsheet_) return list;
    AddFindings({status::kOutsideEosRange}, list);
    // Feeds without material are why the loop's tear stream holds no stream,
    // or why the plant carries nothing at all. A plant of outside models
    // (ModelMode EXTERNAL) has no fluid of its own to carry.
    if (last_loop_.end == LoopEnd::kTearWithoutState ||
        (flowsheet_->Settings().ModelMode != model_mode::kExternal && !CarriesMaterial())) {
        AddFindings({status::kNoMaterial}, list);
    }
    // What a unit could not do and a machine that found no operating point
    // (and passed its inlet on) are ranked together: what the units after
    // it met may follow from either.
    AddFindings({status::kImpossibleOperation, status::kLoopNotConverged}, list);
    AddFindings({status::kBalanceBroken}, list);
    return list;
}

std::vector<Shortfall> ProcessModel::Shortfalls() const {
    std::vector<Shortfall> list = FindingShortfalls();
    if (!flowsheet_) return list;
    const LoopOutcome& loop = last_loop_;
    const bool source_named = std::any_of(list.begin(), list.end(), [](const Shortfall& s) {
        return s.code == status::kNoMaterial || s.code == status::kOutsideEosRange;
    });
    if (const int n = CountShortfalls(&UnitShortfalls::refused_states); n > 0) {
        list.push_back({status::kImpossibleState,
                        CFormat("pressures at or below 0 bar refused: %d, in: %s", n,
                                UnitsWith(&UnitShortfalls::refused_states).c_str())});
    }
    if (const int n = CountShortfalls(&UnitShortfalls::phase_losing); n > 0) {
        list.push_back({status::kPhaseLosingFlashes,
                        CFormat("two-phase flashes that lost a phase above 1 %% of their feed: %d, in: %s; "
                                "SetTermoMode(...,MULTIPHASE) holds this fluid",
                                n, UnitsLosingPhases().c_str())});
    }
    if (const int n = FailedFlashes(); n > 0) {
        list.push_back({status::kFlashFailed, CFormat("flashes failed or not converged: %d, in: %s", n,
                                                      UnitsWith(&UnitShortfalls::failed_flashes).c_str())});
    }
    const std::string tear = loop.tear_stream > 0 ? flowsheet_->StreamName(loop.tear_stream) : std::string();
    const std::size_t before_loops = list.size();
    switch (loop.end) {
    case LoopEnd::kNoLoop:     // nothing to converge
    case LoopEnd::kConverged:  // reached
    case LoopEnd::kRefit:      // one pass by design, never the last
        break;
    case LoopEnd::kPassLimit: {
        const std::string in = loop.quantity.empty() ? std::string() : " in its " + loop.quantity;
        const std::string how = loop.alternation.empty() ? std::string() : ": " + loop.alternation;
        if (!loop.runaway.empty()) {
            // The runaway is what the user must see: the last change of a
            // tear that grows each pass says little.
            list.push_back({status::kLoopNotConverged,
                            CFormat("the recycle loop runs away: %s; what it takes in does not leave it: check where "
                                    "its units send their outlets (a separator's gas and liquid outlets, a "
                                    "splitter's shares); last change %.1e%s (tolerance %g)",
                                    loop.runaway.c_str(), loop.change, in.c_str(), loop.tolerance)});
            break;
        }
        list.push_back({status::kLoopNotConverged,
                        CFormat("the recycle loop did not converge: tear stream %s, last change %.1e%s after %d "
                                "passes (tolerance %g)%s",
                                tear.c_str(), loop.change, in.c_str(), loop.passes, loop.tolerance, how.c_str())});
        break;
    }
    case LoopEnd::kNoTearStream:
        list.push_back({status::kLoopNotConverged,
                        CFormat("the recycle loop was not tested: SetModelIteration names no tear stream (passes "
                                "made: %d)",
                                loop.passes)});
        break;
    case LoopEnd::kTearWithoutState:
        // Named at its source above: the feeds bring no material the loop
        // can carry.
        if (source_named) break;
        list.push_back({status::kLoopNotConverged,
                        CFormat("the recycle loop was not tested: tear stream %s holds no stream after %d passes",
                                tear.c_str(), loop.passes)});
        break;
    }
    for (int u = 0; u < static_cast<int>(shortfalls_.size()) && u < flowsheet_->UnitCount(); ++u) {
        if (!shortfalls_[static_cast<std::size_t>(u)].own_loop_unconverged) continue;
        const UnitEntry& unit = flowsheet_->Unit(u);
        const SubFlowsheetView view = FindModelKind(unit.type_code).sub_flowsheet(unit);
        const std::string in = view.quantity.empty() ? std::string() : " in its " + view.quantity;
        list.push_back({status::kLoopNotConverged,
                        CFormat("the column %s did not converge: its tear stream %d, last change %.1e%s after %d "
                                "passes (tolerance %g)",
                                unit.name.c_str(), view.tear_stream, view.last_change, in.c_str(), view.passes,
                                view.tolerance)});
    }
    // The plant's loop, or a column's own, did not converge.
    const bool loop_named = list.size() > before_loops;
    // A loop that did not converge may have been sent astray by what a unit
    // met passes before the last (a set point far outside the equation of
    // state's range, then a state no unit could take): that first cause is
    // named whatever the pass limit, the causes at the source first.
    if (loop.end == LoopEnd::kPassLimit || loop.end == LoopEnd::kTearWithoutState ||
        loop.end == LoopEnd::kNoTearStream) {
        std::size_t front = 0;
        while (front < list.size() && list[front].code == status::kOutsideEosRange) ++front;
        for (const FirstFinding& f : loop_first_findings_) {
            // A unit named ahead of the loop needs no second line for its
            // first pass.
            if (f.pass >= loop.passes || FailsInEveryPass(f.unit) || FailsFromTheStart(f.unit) > 0) continue;
            const bool still = std::any_of(list.begin(), list.end(), [&](const Shortfall& s) {
                return s.code == f.finding.code && s.text == f.finding.text;
            });
            if (still) continue;
            Shortfall earlier{f.finding.code, f.finding.text + CFormat(" (in pass %d of %d, on the loop's way)",
                                                                         f.pass, loop.passes)};
            if (f.finding.code == status::kOutsideEosRange) {
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(front++), std::move(earlier));
            } else {
                list.push_back(std::move(earlier));
            }
        }
    }
    // A loop that did not converge leaves the units' judgement on a pass on
    // the way, not on the plant's state: the loop is named first. But a
    // unit that could not do what it was set to from the loop's first
    // passes on, in every pass or in every other (a loop that swings), kept
    // the loop from converging: it is named before the loop, after the
    // causes at the source.
    if (loop_named) {
        std::vector<Shortfall> ahead;
        for (AheadOfTheLoop& a : FindingsAheadOfTheLoop()) {
            for (const std::string& listed : a.listed) {
                const auto same = std::find_if(list.begin(), list.end(), [&](const Shortfall& s) {
                    return (s.code == status::kImpossibleOperation || s.code == status::kLoopNotConverged) &&
                           s.text == listed;
                });
                if (same != list.end()) list.erase(same);
            }
            ahead.push_back(std::move(a.said));
        }
        std::stable_partition(list.begin(), list.end(),
                              [](const Shortfall& s) { return s.code != status::kImpossibleOperation; });
        std::size_t front = 0;
        while (front < list.size() &&
               (list[front].code == status::kOutsideEosRange || list[front].code == status::kNoMaterial)) {
            ++front;
        }
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(front), ahead.begin(), ahead.end());
    }
    // The closing check: what a run that reached its answer otherwise
    // breaks; where the run fell short, the material its tables lose or
    // make (the rest follows from the shortfall).
    const bool reached = list.empty();
    for (const BalanceFinding& f : closing_findings_) {
        if (reached || f.material) list.push_back({status::kBalanceBroken, f.text});
    }
    return list;
}

std::vector<std::string> ProcessModel::Warnings() const {
    std::vector<std::string> list;
    for (const UnitShortfalls& unit : shortfalls_) {
        for (const UnitFinding& f : unit.findings) {
            if (f.code == 0) list.push_back(f.text);
        }
    }
    return list;
}

void ProcessModel::CalculatePreSection(int pass_mode, int& status) {
    table_.SetPassMode(pass_mode);
    closing_findings_.clear();
    CalculateUnits(0, Current().PreCalcMark(), status);
}

void ProcessModel::CalculatePostSection(int& status) {
    const Flowsheet& fs = Current();
    CalculateUnits(fs.CalcMark(), fs.PostCalcMark(), status);
}

void ProcessModel::CalculateFromLoop(int pass_mode, int& status) {
    table_.SetPassMode(pass_mode);
    closing_findings_.clear();
    SolveRecycleLoop(status);
    if (status < 0) return;
    CalculatePostSection(status);
    if (status < 0) return;
    CheckClosingBalances();
}

void ProcessModel::CheckClosingBalances() {
    closing_findings_.clear();
    const int mode = table_.PassMode();
    if (mode != pass_mode::kRigorous && mode != pass_mode::kResponseSurface) return;
    BalanceOptions options;
    // The response surfaces are fitted approximations: they keep neither
    // the material nor the enthalpy exactly.
    options.unit_balances = mode == pass_mode::kRigorous;
    // Each unit is held to what it took (a loop's units to the tear as it
    // stood before its last pass).
    options.taken = [this](int u, int n, Stream& taken) {
        if (static_cast<std::size_t>(u) >= taken_rows_.size()) return false;
        for (const auto& [stream, row] : taken_rows_[static_cast<std::size_t>(u)]) {
            if (stream != n) continue;
            taken = row;
            return true;
        }
        return false;
    };
    closing_findings_ = CheckBalances(Current(), table_, options);
}

void ProcessModel::CalculateAll(int pass_mode, int& status) {
    CalculatePreSection(pass_mode, status);
    if (status < 0) return;
    CalculateFromLoop(pass_mode, status);
}

void ProcessModel::SolveRecycleLoop(int& status) {
    Flowsheet& fs = Current();
    const int mode = table_.PassMode();
    double tolerance = mode == pass_mode::kResponseSurface ? response_surface_tolerance : loop_tolerance;
    if (loop_target > 0.0) tolerance = std::min(tolerance, loop_target);
    // Without a tear stream the loop makes its passes and tests nothing.
    const bool test_convergence = tear_stream != 0;

    converged = 0;
    relative_change = 0.001;
    int made = 0;
    // The test needs a tear stream that some unit of the loop has written.
    bool tear_has_state = true;
    // A tear stream that a unit of the loop writes, and that stays empty
    // while the plant carries material, is a recycle of nothing (a
    // separator that makes no liquid, a splitter that sends everything on):
    // converged, as a recycle that settles is.
    const bool tear_written = test_convergence && LoopWrites(tear_stream);
    last_loop_ = LoopOutcome{};
    last_loop_.end = LoopEnd::kPassLimit;
    last_loop_.change = relative_change;
    last_loop_.tolerance = mode == pass_mode::kResponseSurface ? response_surface_tolerance : loop_tolerance;
    last_loop_.tear_stream = tear_stream;
    loop_first_findings_.clear();
    // The tear as the last three passes left it: a tear that goes back to
    // where it was two passes before, and not to where it was one pass
    // before, alternates.
    std::array<Stream, 3> left_by_pass{};
    Stream last_taken;  // the tear as the last pass took it
    TearChange change;
    double least_change = relative_change;
    // The tear's total flow before the first pass and after each.
    std::vector<double> tear_flows;

    GroupRecycleTrains();

    for (int k = 0; k < loop_limit; ++k) {
        ++made;
        // The tear as this pass's units take it: the loop has converged only
        // where the pass leaves it as they took it.
        Stream taken;
        if (test_convergence) taken.Load(table_, tear_stream);
        if (test_convergence && k == 0) tear_flows.push_back(taken.TotalFlow());
        for (int u = fs.PreCalcMark(); u < fs.CalcMark(); ++u) {
            // The trials of a speed-lock group's secant are not judged: the
            // calculation after them is.
            const std::size_t trials = FindingsMark();
            SolveTrainSpecification(u, status);
            DiscardFindingsSince(trials);
            if (status < 0) return;  // a failed loop run stores no passes
            CalculateUnit(u, status);
            if (status < 0) return;
            NoteFirstFindings(u, made);
        }
        ShareTrainValues();
        if (!test_convergence) {
            if (mode == pass_mode::kRefit) break;  // a refit pass runs the loop once
            continue;
        }

        Stream left;
        left.Load(table_, tear_stream);
        tear_flows.push_back(left.TotalFlow());
        tear_has_state = left.PressureKnown();
        last_taken = taken;
        change = CompareTear(taken, left);
        relative_change = change.change;
        std::rotate(left_by_pass.rbegin(), left_by_pass.rbegin() + 1, left_by_pass.rend());
        left_by_pass[0] = left;
        const bool empty = !HoldsMaterial(taken) && !HoldsMaterial(left);
        // On the response surfaces a change within the configured tolerance
        // that falls no more (none below the least of the passes before) is
        // the rounding of the units' own calculations (a compressor flashes
        // rigorously): the loop has settled as far as it can, short of its
        // aim of 1e-15.
        const bool settled = mode == pass_mode::kResponseSurface && k > 1 && relative_change < loop_tolerance &&
                             relative_change >= least_change;
        least_change = std::min(least_change, relative_change);
        if (k > 0 && (relative_change < tolerance || settled) &&
            (!empty || (tear_written && CarriesMaterial()))) {
            converged = 1;
            break;
        }
        if (mode == pass_mode::kRefit) break;  // a refit pass runs the loop once
    }
    // Short of a tighter aim, a loop within the configured tolerance has
    // converged: a simulation of the same plant would have stopped there.
    if (converged == 0 && test_convergence && tear_has_state && made > 1 && mode != pass_mode::kRefit &&
        relative_change < loop_tolerance) {
        converged = 1;
    }
    passes = made;

    last_loop_.passes = made;
    last_loop_.change = relative_change;
    last_loop_.quantity = change.quantity;
    if (!HasLoopSection()) {
        last_loop_.end = LoopEnd::kNoLoop;
    } else if (converged == 1) {
        last_loop_.end = LoopEnd::kConverged;
    } else if (mode == pass_mode::kRefit) {
        last_loop_.end = LoopEnd::kRefit;
    } else if (!test_convergence) {
        last_loop_.end = LoopEnd::kNoTearStream;
    } else if (!tear_has_state && !HoldsMaterial(last_taken)) {
        // Neither of the last two passes gave the tear a stream (a tear
        // that comes and goes has a change to name).
        last_loop_.end = LoopEnd::kTearWithoutState;
    }
    if (last_loop_.end == LoopEnd::kPassLimit) {
        const double feed = PlantFeed(fs, table_);
        const TearGrowth growth = JudgeTearGrowth(tear_flows, feed);
        if (growth.runs_away) {
            last_loop_.runaway =
                CFormat("its tear stream %s carries %.6g ton/h after %d passes, %.3g times the plant's feed of %.6g "
                        "ton/h, and grew in each of its last %d passes (by %.6g ton/h in the last)",
                        fs.StreamName(tear_stream).c_str(), growth.flow, made, growth.flow / feed, feed,
                        growth.growing_passes, growth.last_step);
        }
    }
    if (last_loop_.end == LoopEnd::kPassLimit && made >= 3) {
        const TearChange back = CompareTear(left_by_pass[2], left_by_pass[0]);
        if (back.change < 0.01 * relative_change) {
            last_loop_.alternation = "it goes back and forth between " + TearState(left_by_pass[1]) + " and " +
                                     TearState(left_by_pass[0]) + " from pass to pass";
        }
    }
}

void ProcessModel::GroupRecycleTrains() {
    if (InstalledTrainGroupOps().group != nullptr) {
        InstalledTrainGroupOps().group(*this);
        return;
    }
    // Without the group operations a train in the loop would run unlocked
    // from its group: refused, not skipped.
    const Flowsheet& fs = Current();
    for (int u = fs.PreCalcMark(); u < fs.CalcMark(); ++u) {
        if (fs.Unit(u).type_code == unit_type::kReCompTrain) {
            RefuseMissingOperation(fs.Unit(u), "group with the trains of its speed lock");
        }
    }
}

void ProcessModel::ShareTrainValues() {
    if (InstalledTrainGroupOps().share != nullptr) InstalledTrainGroupOps().share(*this);
}

void ProcessModel::SolveTrainSpecification(int u, int& status) {
    if (InstalledTrainGroupOps().solve != nullptr) {
        InstalledTrainGroupOps().solve(*this, u, status);
    } else if (Current().Unit(u).type_code == unit_type::kReCompTrain) {
        RefuseMissingOperation(Current().Unit(u), "solve for its speed-lock group's pressure");
    }
}

void ProcessModel::CloseProiiModels() {
    if (!flowsheet_) return;
    for (int i = 0; i < flowsheet_->UnitCount(); ++i) {
        UnitEntry& unit = flowsheet_->Unit(i);
        if (unit.type_code != unit_type::kProiiModel) continue;
        const ModelKindOps ops = FindModelKind(unit.type_code);
        if (ops.close == nullptr) RefuseMissingOperation(unit, "close");
        ops.close(unit);
    }
}

double ProcessModel::GetStreamSignature(int n) {
    Stream s;
    s.Load(table_, n);
    return s.Signature();
}

void ProcessModel::AddReferenceFlow(std::string_view label, int stream, double reference_tph) {
    if (reference_flow_count_ >= kReferenceFlowCapacity) return;
    Stream s;
    s.Load(table_, stream);
    ReferenceFlow& row = reference_flows_[static_cast<std::size_t>(reference_flow_count_)];
    row.label = label;
    row.computed_tph = s.TotalFlow();
    row.reference_tph = reference_tph;
    row.deviation_percent = (row.computed_tph - reference_tph) * 100.0 / reference_tph;
    ++reference_flow_count_;
}

void ProcessModel::CheckReferenceFlows() {
    reference_flow_count_ = 0;
    for (const ReferenceRow& r : kReferenceRows) AddReferenceFlow(r.label, r.stream, r.reference_tph);
    double sum = 0.0;
    for (const ReferenceFlow& row : ReferenceFlows()) sum += std::abs(row.deviation_percent);
    mean_absolute_deviation_ = reference_flow_count_ > 0 ? sum / reference_flow_count_ : 0.0;
}

} // namespace orv::flowsheet
