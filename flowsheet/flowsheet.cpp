#include "flowsheet/flowsheet.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "flowsheet/tear_change.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/co_exchanger.hpp"
#include "flowsheet/units/column.hpp"
#include "flowsheet/units/compressor_data.hpp"
#include "flowsheet/units/cooler.hpp"
#include "flowsheet/units/counter_exchanger.hpp"
#include "flowsheet/units/expander.hpp"
#include "flowsheet/units/feed.hpp"
#include "flowsheet/units/feed_streams.hpp"
#include "flowsheet/units/flow_unit.hpp"
#include "flowsheet/units/heater.hpp"
#include "flowsheet/units/hysys_model.hpp"
#include "flowsheet/units/mixer.hpp"
#include "flowsheet/units/phase_calc.hpp"
#include "flowsheet/units/pipe.hpp"
#include "flowsheet/units/proii_model.hpp"
#include "flowsheet/units/pump.hpp"
#include "flowsheet/units/px_model.hpp"
#include "flowsheet/units/recomp_compressor.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "flowsheet/units/separator.hpp"
#include "flowsheet/units/short_cut.hpp"
#include "flowsheet/units/splitter.hpp"
#include "flowsheet/units/valve.hpp"
#include "flowsheet/units/zero_stream.hpp"
#include "properties/stream.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {

namespace {

struct UnitKind {
    int type_code;
    const char* class_name;
    UnitKindOps ops;
    UnitStreamsFn streams = nullptr;  // nullptr: the kind uses no stream of the table
    UnitBalanceFn balance = nullptr;  // nullptr: nothing beyond its material
};

// What each kind takes, gives and only reads of the stream table; the
// kind's line in MakeUnitKinds names its declaration.
UnitStreams InOut(int inlet, int outlet) { return {{inlet}, {outlet}, {}}; }

UnitStreams ShortCutStreams(const UnitEntry& u) {
    return u.short_cut ? InOut(u.short_cut->inlet, u.short_cut->outlet) : UnitStreams{};
}

UnitStreams FeedUnitStreams(const UnitEntry& u) { return u.feed ? UnitStreams{{}, {u.feed->outlet}, {}} : UnitStreams{}; }

// The rows of a feed-stream file.
UnitStreams FeedFileStreams(const UnitEntry& u) {
    UnitStreams s;
    if (!u.feed_streams) return s;
    for (int i = 0; i < u.feed_streams->count && i < StreamTable::kCapacity; ++i) {
        s.gives.push_back(u.feed_streams->first + i);
    }
    return s;
}

UnitStreams ExpanderStreams(const UnitEntry& u) {
    return u.expander ? InOut(u.expander->inlet, u.expander->outlet) : UnitStreams{};
}

// Code 6 is the compressor on curves, or inside a column the column-dialect
// compressor.
UnitStreams CompressorStreams(const UnitEntry& u) {
    if (u.compressor) return InOut(u.compressor->inlet, u.compressor->outlet);
    if (u.recomp_compressor) return InOut(u.recomp_compressor->inlet, u.recomp_compressor->outlet);
    return {};
}

UnitStreams SimpleCompressorStreams(const UnitEntry& u) {
    return u.simple_compressor ? InOut(u.simple_compressor->inlet, u.simple_compressor->outlet) : UnitStreams{};
}

UnitStreams TrainStreams(const UnitEntry& u) {
    if (!u.recomp_train) return {};
    const ReCompTrain& t = *u.recomp_train;
    return {{t.inlet}, {t.gas_outlet, t.liquid_outlet, t.water_outlet}, {}};
}

UnitStreams ValveStreams(const UnitEntry& u) { return u.valve ? InOut(u.valve->inlet, u.valve->outlet) : UnitStreams{}; }

// An exchanger calculated at two places: the first place (FIRST) takes side
// 1; the second (SECOND) takes side 2 and reads side 1's inlet and outlet.
UnitStreams CounterExchangerStreams(const UnitEntry& u) {
    if (!u.counter_exchanger) return {};
    const CounterExchanger& x = *u.counter_exchanger;
    switch (x.sequence) {
    case exchanger_sequence::kFirst: return {{x.in1}, {x.out1}, {}};
    case exchanger_sequence::kSecond: return {{x.in2}, {x.out2}, {x.in1, x.out1}};
    default: return {{x.in1, x.in2}, {x.out1, x.out2}, {}};
    }
}

UnitStreams CoolerStreams(const UnitEntry& u) { return u.cooler ? InOut(u.cooler->inlet, u.cooler->outlet) : UnitStreams{}; }

UnitStreams SeparatorStreams(const UnitEntry& u) {
    if (!u.separator) return {};
    const Separator& d = *u.separator;
    return {{d.inlet}, {d.vapour, d.liquid, d.water}, {}};
}

UnitStreams MixerStreams(const UnitEntry& u) {
    return u.mixer ? UnitStreams{{u.mixer->inlet1, u.mixer->inlet2}, {u.mixer->outlet}, {}} : UnitStreams{};
}

UnitStreams SplitterStreams(const UnitEntry& u) {
    return u.splitter ? UnitStreams{{u.splitter->inlet}, {u.splitter->outlet1, u.splitter->outlet2}, {}} : UnitStreams{};
}

UnitStreams PumpStreams(const UnitEntry& u) { return u.pump ? InOut(u.pump->inlet, u.pump->outlet) : UnitStreams{}; }

UnitStreams ColumnStreams(const UnitEntry& u) {
    if (!u.column) return {};
    const Column& c = *u.column;
    return {{c.inlet1, c.inlet2}, {c.outlet1, c.outlet2}, {}};
}

// Flow units measure their streams (constraints, objective and estimation
// terms) and take nothing.
UnitStreams FlowStreams(const UnitEntry& u) {
    if (!u.flow) return {};
    UnitStreams s{{}, {}, {u.flow->stream}};
    if (u.flow->second_stream != 0) s.reads.push_back(u.flow->second_stream);
    return s;
}

// What each kind's result keeps beyond its material. The enthalpy of a
// unit without a duty of its own stays where it was; a machine's changes by
// its power; an exchanger's hot side gives what its cold side takes.
UnitBalance Kept(std::vector<int> in, std::vector<int> out) {
    UnitBalance b;
    b.energy = UnitBalance::Energy::kKept;
    b.energy_in = std::move(in);
    b.energy_out = std::move(out);
    return b;
}

UnitBalance Machine(int in, int out, double work_kW) {
    UnitBalance b;
    b.energy = UnitBalance::Energy::kMachine;
    b.energy_in = {in};
    b.energy_out = {out};
    b.work_kW = work_kW;
    b.needs_inlet_temperature = true;
    return b;
}

UnitBalance ShortCutBalance(UnitEntry& u) {
    return u.short_cut ? Kept({u.short_cut->inlet}, {u.short_cut->outlet}) : UnitBalance{};
}

UnitBalance ValveBalance(UnitEntry& u) {
    if (!u.valve) return {};
    UnitBalance b = Kept({u.valve->inlet}, {u.valve->outlet});
    b.needs_inlet_enthalpy = true;
    if (u.valve->flash_option != flash_option::kTemperature) b.unflashed = {u.valve->outlet};
    return b;
}

UnitBalance MixerBalance(UnitEntry& u) {
    if (!u.mixer) return {};
    UnitBalance b = Kept({u.mixer->inlet1, u.mixer->inlet2}, {u.mixer->outlet});
    b.needs_inlet_enthalpy = true;
    if (u.mixer->mode != flash_option::kTemperature) b.unflashed = {u.mixer->outlet};
    return b;
}

UnitBalance SplitterBalance(UnitEntry& u) {
    return u.splitter ? Kept({u.splitter->inlet}, {u.splitter->outlet1, u.splitter->outlet2}) : UnitBalance{};
}

// A separator that flashes at its inlet's temperature exchanges heat.
UnitBalance SeparatorBalance(UnitEntry& u) {
    if (!u.separator) return {};
    const Separator& d = *u.separator;
    if (d.mode != separator_mode::kEnthalpy) return {};
    UnitBalance b = Kept({d.inlet}, {d.vapour, d.liquid, d.water});
    b.needs_inlet_enthalpy = true;
    return b;
}

UnitBalance CoolerBalance(UnitEntry& u) {
    UnitBalance b;
    b.needs_inlet_temperature = u.cooler != nullptr;
    return b;
}

// The first place of an exchanger calculated at two places has one side:
// its balance is held where the second side is calculated.
UnitBalance CounterExchangerBalance(UnitEntry& u) {
    if (!u.counter_exchanger) return {};
    const CounterExchanger& x = *u.counter_exchanger;
    UnitBalance b;
    b.needs_inlet_temperature = true;
    b.needs_inlet_enthalpy = true;
    if (x.sequence != exchanger_sequence::kFirst) {
        b.energy = UnitBalance::Energy::kExchanged;
        b.energy_in = {x.in1, x.in2};
        b.energy_out = {x.out1, x.out2};
        if (x.option != flash_option::kTemperature) b.unflashed = {x.out2};
    }
    return b;
}

UnitBalance CompressorBalance(UnitEntry& u) {
    if (u.compressor) return Machine(u.compressor->inlet, u.compressor->outlet, u.compressor->power);
    if (u.recomp_compressor) {
        return Machine(u.recomp_compressor->inlet, u.recomp_compressor->outlet, u.recomp_compressor->power);
    }
    return {};
}

UnitBalance SimpleCompressorBalance(UnitEntry& u) {
    return u.simple_compressor
               ? Machine(u.simple_compressor->inlet, u.simple_compressor->outlet, u.simple_compressor->power)
               : UnitBalance{};
}

// An expander gives its power up, whatever sign it reports it with.
UnitBalance ExpanderBalance(UnitEntry& u) {
    return u.expander ? Machine(u.expander->inlet, u.expander->outlet, -std::fabs(u.expander->power))
                      : UnitBalance{};
}

UnitBalance PumpBalance(UnitEntry& u) {
    return u.pump ? Machine(u.pump->inlet, u.pump->outlet, u.pump->power * 1000.0) : UnitBalance{};  // MW
}

// A train cools and separates its suction: of its enthalpy only its
// compressor's is held, on the train's own table. Its material it keeps as
// closely as its loop's tolerance leaves its recycle.
UnitBalance TrainBalance(UnitEntry& u) {
    if (!u.recomp_train) return {};
    ReCompTrain& t = *u.recomp_train;
    UnitBalance b = Machine(ReCompTrain::kCompressorInlet, ReCompTrain::kCompressorOutlet, t.compressor.power);
    b.energy_table = &t.own;
    b.own_loop_allowance = TearFlowAllowance(t.taken_recycle, t.left_recycle, t.LoopTolerance());
    return b;
}

// A column with a loop of its own keeps its material as closely as its
// loop's tolerance leaves its tear stream.
UnitBalance ColumnBalance(UnitEntry& u) {
    UnitBalance b;
    if (!u.column || !u.column->sub_flowsheet) return b;
    Column& c = *u.column;
    b.inside = &c.sub_flowsheet->Units();
    b.inside_table = &c.own;
    b.inside_tear = c.tear_stream;
    b.inside_tear_taken = &c.taken_tear;
    if (c.tear_stream != 0) {
        Stream left;
        left.Load(c.own, c.tear_stream);
        b.own_loop_allowance = TearFlowAllowance(c.taken_tear, left, c.LoopTolerance());
    }
    return b;
}

// Every unit kind with the operations the dispatch calls and the streams it
// uses. A unit kind is built by filling its line: the calculation, then the
// result lines on standard output and in the report file where the kind
// has them, then its streams. Kinds that no statement creates (1, 3, 9, 10,
// 16) and the outside models declare no streams. Only the
// methanol plant's calculation writes the status; the train's calculation
// runs with the flowsheet's CompressorMode, the iteration limit 60 and the
// tolerance 1e-4 whatever its own statement set.
std::array<UnitKind, 26> MakeUnitKinds() {
    return {{
        {unit_type::kZeroStream, "ZeroStream", {&CalculateZeroStream}},
        {unit_type::kShortCut, "ShortCut", {&CalculateShortCut}, &ShortCutStreams, &ShortCutBalance},
        {unit_type::kPhaseCalc, "PhaseCalc", {&CalculatePhaseCalc}},
        {unit_type::kFeed, "Feed", {&CalculateFeed}, &FeedUnitStreams},
        {unit_type::kExpander, "Expander", {&CalculateExpander, &PrintExpander, &PrintExpander}, &ExpanderStreams,
         &ExpanderBalance},
        {unit_type::kCompressor, "Compressor", {&CalculateCompressor, &PrintCompressor, &PrintCompressor},
         &CompressorStreams, &CompressorBalance},
        {unit_type::kValve, "Valve", {&CalculateValve}, &ValveStreams, &ValveBalance},
        {unit_type::kCounterExchanger, "CounterExchanger", {&CalculateCounterExchanger}, &CounterExchangerStreams,
         &CounterExchangerBalance},
        {unit_type::kCoExchanger, "CoExchanger", {&CalculateCoExchanger}},
        {unit_type::kHeater, "Heater", {&CalculateHeater}},
        {unit_type::kCooler, "Cooler", {&CalculateCooler}, &CoolerStreams, &CoolerBalance},
        {unit_type::kSeparator, "Separator", {&CalculateSeparator}, &SeparatorStreams, &SeparatorBalance},
        {unit_type::kMixer, "Mixer", {&CalculateMixer}, &MixerStreams, &MixerBalance},
        {unit_type::kSplitter, "Splitter", {&CalculateSplitter}, &SplitterStreams, &SplitterBalance},
        {unit_type::kPump, "Pump", {&CalculatePump}, &PumpStreams, &PumpBalance},
        {unit_type::kPipe, "Pipe", {&CalculatePipe}},
        {unit_type::kColumn, "Column", {&CalculateColumn, &PrintColumn, &PrintColumn}, &ColumnStreams,
         &ColumnBalance},
        {unit_type::kFlow, "Flow", {&CalculateFlow}, &FlowStreams},
        {unit_type::kPxModel, "PxModel", {&CalculatePxModel}},
        {unit_type::kHysysModel, "HysysModel", {&CalculateHysysModel}},
        {unit_type::kExModel, "ExModel", {}},
        {unit_type::kProiiModel, "ProiiModel", {&CalculateProiiModel}},
        {unit_type::kFeedStreams, "FeedStreams", {&CalculateFeedStreams}, &FeedFileStreams},
        {unit_type::kCompressorData, "CompressorData", {&CalculateCompressorData}},
        {unit_type::kReCompTrain, "ReCompTrain", {&CalculateReCompTrain, &PrintReCompTrain, &PrintReCompTrain},
         &TrainStreams, &TrainBalance},
        {unit_type::kSimpleCompressor, "Compressor",
         {&CalculateSimpleCompressor, &PrintSimpleCompressor, &PrintSimpleCompressor}, &SimpleCompressorStreams,
         &SimpleCompressorBalance},
    }};
}

// The process-wide table of unit kinds (one calculation thread uses it).
std::array<UnitKind, 26>& UnitKinds() {
    static std::array<UnitKind, 26> kinds = MakeUnitKinds();
    return kinds;
}

UnitKind* FindKind(int code) {
    for (UnitKind& kind : UnitKinds()) {
        if (kind.type_code == code) return &kind;
    }
    return nullptr;
}

[[noreturn]] void RefuseUnbuiltKind(const UnitEntry& unit, const UnitKind& kind) {
    Fail(CFormat("\n\n Unit %s is of kind %d (%s), which this build cannot calculate.\n",
                   unit.name.c_str(), kind.type_code, kind.class_name));
}

} // namespace

bool IsUnitTypeCode(int code) { return FindKind(code) != nullptr; }

const char* UnitClassName(int code) {
    const UnitKind* kind = FindKind(code);
    return kind != nullptr ? kind->class_name : nullptr;
}

UnitKindOps RegisterUnitKind(int type_code, UnitKindOps ops) {
    UnitKind* kind = FindKind(type_code);
    if (kind == nullptr) {
        throw std::invalid_argument("RegisterUnitKind: " + std::to_string(type_code) +
                                    " is no unit type code");
    }
    const UnitKindOps previous = kind->ops;
    kind->ops = ops;
    return previous;
}

UnitStreams StreamsOf(const UnitEntry& unit) {
    const UnitKind* kind = FindKind(unit.type_code);
    return kind != nullptr && kind->streams != nullptr ? kind->streams(unit) : UnitStreams{};
}

std::string StreamLabel(const Flowsheet& flowsheet, int n) {
    const std::string& name = flowsheet.StreamName(n);
    return name.find_first_not_of(' ') == std::string::npos ? "stream " + std::to_string(n) : name;
}

UnitBalance BalanceOf(UnitEntry& unit) {
    const UnitKind* kind = FindKind(unit.type_code);
    return kind != nullptr && kind->balance != nullptr ? kind->balance(unit) : UnitBalance{};
}

UnitKindOps FindUnitKind(int type_code) {
    const UnitKind* kind = FindKind(type_code);
    return kind != nullptr ? kind->ops : UnitKindOps{};
}

Flowsheet::Flowsheet() : flow_part_(MakeUnit<Flow>()), stream_names_(1, std::string(" ")) {
    // Entries never move, so references to them and to their unit objects
    // stay valid while the configuration is read; so do the stream names.
    // Reserved memory is not touched until an entry is made.
    units_.reserve(kMaxUnits);
    stream_names_.reserve(kStreamNameEntries);
}

UnitEntry& Flowsheet::Unit(int index) {
    return const_cast<UnitEntry&>(std::as_const(*this).Unit(index));
}

const UnitEntry& Flowsheet::Unit(int index) const {
    if (index < 0 || index > LastUnitIndex()) {
        Fail(CFormat("\n\n Unit index %d is outside the unit table (0 to %d).\n", index,
                       LastUnitIndex()));
    }
    return units_[static_cast<std::size_t>(index)];
}

UnitEntry& Flowsheet::AddUnit(std::string_view name, int type_code) {
    if (UnitCount() >= kMaxUnits) {
        Fail("\n\n For mange prosess enheter.\n Velg større CONFIG_SIZE. \n");
    }
    if (name.size() > kMaxNameLength) {
        Fail(CFormat("\n\n Unit name %s is longer than %d characters.\n", std::string(name).c_str(),
                       static_cast<int>(kMaxNameLength)));
    }
    UnitEntry& unit = units_.emplace_back();
    unit.name = std::string(name);
    unit.type_code = type_code;
    return unit;
}

int Flowsheet::FindOrAddStream(std::string_view name) {
    for (int n = 1; n <= stream_name_count_; ++n) {
        if (stream_names_[static_cast<std::size_t>(n)] == name) return n;
    }
    if (name.size() > kMaxNameLength) {
        Fail(CFormat("\n\n Stream name %s is longer than %d characters.\n", std::string(name).c_str(),
                       static_cast<int>(kMaxNameLength)));
    }
    if (stream_name_count_ + 1 >= kStreamNameEntries) {
        Fail(CFormat("\n\n Too many stream names: %s would be name %d of at most %d.\n",
                       std::string(name).c_str(), stream_name_count_ + 1, kStreamNameEntries - 1));
    }
    ++stream_name_count_;
    stream_names_.emplace_back(name);
    return stream_name_count_;
}

const std::string& Flowsheet::StreamName(int n) const {
    if (n < 0 || n >= kStreamNameEntries) {
        Fail(CFormat("\n\n Stream name %d is outside the stream-name table (0 to %d).\n", n,
                       kStreamNameEntries - 1));
    }
    static const std::string unnamed(" ");
    if (static_cast<std::size_t>(n) >= stream_names_.size()) return unnamed;
    return stream_names_[static_cast<std::size_t>(n)];
}

int Flowsheet::FindUnit(std::string_view name) const {
    for (int i = 0; i < UnitCount(); ++i) {
        if (units_[static_cast<std::size_t>(i)].name == name) return i;
    }
    Fail(CFormat("\n\n ERROR Model 9001 %20s", std::string(name).c_str()), 9001);
}

void Flowsheet::CalculateUnit(int index, int* status) {
    UnitEntry& unit = Unit(index);
    const UnitKind* kind = FindKind(unit.type_code);
    if (kind == nullptr) return;  // no unit kind: neither calculated nor printed
    if (kind->ops.calc == nullptr) RefuseUnbuiltKind(unit, *kind);
    int ignored = 0;
    kind->ops.calc(*this, unit, status != nullptr ? *status : ignored);
}

void Flowsheet::PrintUnit(int index, int type) const {
    PrintUnitTo(std::cout, index, type, /*report_file=*/false);
}

void Flowsheet::PrintUnitFile(std::ostream& file, int index, int type) const {
    PrintUnitTo(file, index, type, /*report_file=*/true);
}

void Flowsheet::PrintUnitTo(std::ostream& out, int index, int type, bool report_file) const {
    const UnitEntry& unit = Unit(index);
    if (unit.type_code != type) return;
    const UnitKind* kind = FindKind(unit.type_code);
    if (kind == nullptr) return;
    if (kind->ops.calc == nullptr) RefuseUnbuiltKind(unit, *kind);
    const UnitPrintFn print = report_file ? kind->ops.print_file : kind->ops.print;
    if (print != nullptr) print(unit, out);
}

} // namespace orv::flowsheet
