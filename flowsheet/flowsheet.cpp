#include "flowsheet/flowsheet.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "common/cformat.hpp"
#include "common/error.hpp"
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
#include "flowsheet/units/recomp_train.hpp"
#include "flowsheet/units/separator.hpp"
#include "flowsheet/units/short_cut.hpp"
#include "flowsheet/units/splitter.hpp"
#include "flowsheet/units/valve.hpp"
#include "flowsheet/units/zero_stream.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

namespace {

struct UnitKind {
    int type_code;
    const char* class_name;
    UnitKindOps ops;
};

// Every unit kind with the operations the dispatch calls. A unit kind is
// built by filling its line: the calculation, then the result lines on
// standard output and in the report file where the kind has them. Only the
// methanol plant's calculation writes the status; the train's calculation
// runs with the flowsheet's CompressorMode, the iteration limit 60 and the
// tolerance 1e-4 whatever its own statement set.
std::array<UnitKind, 26> MakeUnitKinds() {
    return {{
        {unit_type::kZeroStream, "ZeroStream", {&CalculateZeroStream}},
        {unit_type::kShortCut, "ShortCut", {&CalculateShortCut}},
        {unit_type::kPhaseCalc, "PhaseCalc", {&CalculatePhaseCalc}},
        {unit_type::kFeed, "Feed", {&CalculateFeed}},
        {unit_type::kExpander, "Expander", {&CalculateExpander}},
        {unit_type::kCompressor, "Compressor", {&CalculateCompressor, &PrintCompressor, &PrintCompressor}},
        {unit_type::kValve, "Valve", {&CalculateValve}},
        {unit_type::kCounterExchanger, "CounterExchanger", {&CalculateCounterExchanger}},
        {unit_type::kCoExchanger, "CoExchanger", {&CalculateCoExchanger}},
        {unit_type::kHeater, "Heater", {&CalculateHeater}},
        {unit_type::kCooler, "Cooler", {&CalculateCooler}},
        {unit_type::kSeparator, "Separator", {&CalculateSeparator}},
        {unit_type::kMixer, "Mixer", {&CalculateMixer}},
        {unit_type::kSplitter, "Splitter", {&CalculateSplitter}},
        {unit_type::kPump, "Pump", {&CalculatePump}},
        {unit_type::kPipe, "Pipe", {&CalculatePipe}},
        {unit_type::kColumn, "Column", {&CalculateColumn, &PrintColumn, &PrintColumn}},
        {unit_type::kFlow, "Flow", {&CalculateFlow}},
        {unit_type::kPxModel, "PxModel", {&CalculatePxModel}},
        {unit_type::kHysysModel, "HysysModel", {&CalculateHysysModel}},
        {unit_type::kExModel, "ExModel", {}},
        {unit_type::kProiiModel, "ProiiModel", {&CalculateProiiModel}},
        {unit_type::kFeedStreams, "FeedStreams", {&CalculateFeedStreams}},
        {unit_type::kCompressorData, "CompressorData", {&CalculateCompressorData}},
        {unit_type::kReCompTrain, "ReCompTrain", {&CalculateReCompTrain, &PrintReCompTrain, &PrintReCompTrain}},
        {unit_type::kSimpleCompressor, "Compressor",
         {&CalculateSimpleCompressor, &PrintSimpleCompressor, &PrintSimpleCompressor}},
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
