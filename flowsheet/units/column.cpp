#include "flowsheet/units/column.hpp"

#include <cmath>
#include <iostream>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/text_width.hpp"
#include "flowsheet/balance_check.hpp"
#include "flowsheet/tear_change.hpp"
#include "flowsheet/units/co_exchanger.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/compressor_data.hpp"
#include "flowsheet/units/cooler.hpp"
#include "flowsheet/units/counter_exchanger.hpp"
#include "flowsheet/units/expander.hpp"
#include "flowsheet/units/feed.hpp"
#include "flowsheet/units/feed_streams.hpp"
#include "flowsheet/units/flow_unit.hpp"
#include "flowsheet/units/heater.hpp"
#include "flowsheet/units/mixer.hpp"
#include "flowsheet/units/phase_calc.hpp"
#include "flowsheet/units/pipe.hpp"
#include "flowsheet/units/pump.hpp"
#include "flowsheet/units/recomp_compressor.hpp"
#include "flowsheet/units/separator.hpp"
#include "flowsheet/units/short_cut.hpp"
#include "flowsheet/units/splitter.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"
#include "flowsheet/units/valve.hpp"
#include "flowsheet/units/zero_stream.hpp"
#include "properties/stream.hpp"

namespace orv::flowsheet {

namespace {

// The column's own dispatch: what a unit inside a column calculates by its
// type code. Codes not listed (the column itself, the recycle-compressor
// train, the outside models) are never calculated inside a column. Code 6
// is the column-dialect compressor, not the compressor on curves of the
// flowsheet.
struct ColumnKind {
    int type_code;
    UnitCalcFn calc;
};

constexpr ColumnKind kColumnKinds[] = {
    {unit_type::kZeroStream, &CalculateZeroStream},
    {unit_type::kShortCut, &CalculateShortCut},
    {unit_type::kPhaseCalc, &CalculatePhaseCalc},
    {unit_type::kFeed, &CalculateFeed},
    {unit_type::kExpander, &CalculateExpander},
    {unit_type::kCompressor, &CalculateReCompCompressor},
    {unit_type::kValve, &CalculateValve},
    {unit_type::kCounterExchanger, &CalculateCounterExchanger},
    {unit_type::kCoExchanger, &CalculateCoExchanger},
    {unit_type::kHeater, &CalculateHeater},
    {unit_type::kCooler, &CalculateCooler},
    {unit_type::kSeparator, &CalculateSeparator},
    {unit_type::kMixer, &CalculateMixer},
    {unit_type::kSplitter, &CalculateSplitter},
    {unit_type::kPump, &CalculatePump},
    {unit_type::kPipe, &CalculatePipe},
    {unit_type::kFlow, &CalculateFlow},
    {unit_type::kFeedStreams, &CalculateFeedStreams},
    {unit_type::kCompressorData, &CalculateCompressorData},
    {unit_type::kSimpleCompressor, &CalculateSimpleCompressor},
};

const ColumnKind* FindColumnKind(int type_code) {
    for (const ColumnKind& kind : kColumnKinds) {
        if (kind.type_code == type_code) return &kind;
    }
    return nullptr;
}

} // namespace

// --- Sub-flowsheet --------------------------------------------------------

ColumnFlowsheet::ColumnFlowsheet(StreamTable* own) { units_.SetStreamTable(own); }

void ColumnFlowsheet::CalculateUnit(int index) {
    UnitEntry& unit = units_.Unit(index);
    const ColumnKind* kind = FindColumnKind(unit.type_code);
    if (kind == nullptr) return;
    // An inlet left unflashed on purpose is flashed before a unit that
    // calculates from its temperature or enthalpy takes it, as in the plant.
    StreamTable& own = *units_.stream_table();
    properties::PropertyPackage package;
    package.SetMethod(own);
    if (!CompleteInletState(units_, own, package, index)) return;
    int ignored = 0;  // no unit of a column receives a status word
    kind->calc(units_, unit, ignored);
}

void ColumnFlowsheet::PrintUnit(int index, int type) const {
    const UnitEntry& unit = units_.Unit(index);
    if (unit.type_code != type) return;
    if (type == unit_type::kSimpleCompressor) PrintSimpleCompressor(unit, std::cout);
    if (type == unit_type::kCompressor) PrintReCompCompressor(unit, std::cout);
}

void ColumnFlowsheet::PrintUnitFile(std::ostream& file, int index, int type) const {
    const UnitEntry& unit = units_.Unit(index);
    if (unit.type_code != type) return;
    if (type == unit_type::kCompressor) PrintReCompCompressor(unit, file);
}

// --- Column ---------------------------------------------------------------

Column::Column() { own.Reset(); }

int Column::Read(const Reader& reader) {
    std::cout << "\n\n\n LESER KOLONNE";
    own.Reset();
    sub_flowsheet = std::make_unique<ColumnFlowsheet>(&own);
    const int result = reader(*sub_flowsheet, kFileName);
    const ModelIterationSettings& iteration = sub_flowsheet->Settings().ModelIteration;
    iteration_limit = iteration.max_passes;
    tear_stream = iteration.tear_stream;
    tolerance = iteration.tolerance;
    return result;
}

double Column::LoopTolerance() const {
    return own.PassMode() == pass_mode::kResponseSurface ? response_surface_tolerance : tolerance;
}

void Column::Calc() { CalcStreams(UnitTable(outer, "Column"), inlet1, inlet2, outlet1, outlet2); }

void Column::CalcStreams(StreamTable& t, int in1, int in2, int out1, int out2) {
    if (!sub_flowsheet) Fail("\n\n A column has no sub-flowsheet: its file was never read.\n");
    own.CopyPassMode(t);
    const double tol = LoopTolerance();

    Stream record;
    record.Load(t, in1);
    record.Store(own, kInlet1);
    record.Load(t, in2);
    record.Store(own, kInlet2);

    // Without a tear stream the column has no loop of its own: one pass,
    // nothing to test.
    const bool has_loop = tear_stream != 0;
    converged = has_loop ? 0 : -1;
    passes = 0;
    relative_change = 0.0;
    changed_quantity.clear();
    judged_tolerance = tol;
    // Only the pass the column ends with is judged.
    const std::size_t findings_mark = FindingsMark();
    while (passes < (has_loop ? iteration_limit : 1)) {
        DiscardFindingsSince(findings_mark);
        ++passes;
        // The tear as this pass's units take it: the column has converged
        // only where the pass leaves it as they took it.
        Stream taken;
        if (has_loop) taken.Load(own, tear_stream);
        taken_tear = taken;
        for (int u = 0; u <= sub_flowsheet->LastUnitIndex(); ++u) sub_flowsheet->CalculateUnit(u);
        if (!has_loop) break;
        record.Load(own, tear_stream);
        // A change that is no number never counts as converged.
        const TearChange change = CompareTear(taken, record);
        relative_change = change.change;
        changed_quantity = change.quantity;
        if (relative_change < tol) {
            converged = 1;
            break;
        }
        if (own.PassMode() == pass_mode::kRefit) break;
    }

    record.Load(own, kOutlet1);
    record.Store(t, out1);
    record.Load(own, kOutlet2);
    record.Store(t, out2);
}

void Column::Print(std::string_view name, std::ostream& out) const {
    out << "\n\n";
    out << "KOLONNE " << text::pad(name, 12, /*left_justify=*/true) << " \n\n";
    out << CFormat("%10s \n", converged < 0 ? "Ingen sløyfe" : converged != 0 ? "Konvergert" : "Ikke konvergert");
    out << CFormat("i,eps = %10d %10.1e \n\n", passes, relative_change);
    out << "Strømmer \n";
    out << "     Strøm    Fase    P (bar)     T (K)    H(kJ/kg)  Flow (ton/h) \n";
    for (int n = 1; n <= own.Count(); ++n) own.PrintRowFile(out, n);
}

// --- Dispatch ---------------------------------------------------------------

void CalculateColumn(Flowsheet&, UnitEntry& unit, int&) {
    const std::size_t mark = FindingsMark();
    UnitObject(unit, unit.column).Calc();
    // What the units inside found is the column's, naming it.
    for (UnitFinding& f : TakeFindingsSince(mark)) {
        NoteFinding(f.code, "in column " + unit.name + ": " + f.text, f.cause);
    }
}

void PrintColumn(const UnitEntry& unit, std::ostream& out) { UnitObject(unit, unit.column).Print(unit.name, out); }

SubFlowsheetView ColumnSubFlowsheet(const UnitEntry& unit) {
    Column& column = UnitObject(unit, unit.column);
    return SubFlowsheetView{&column.own,          column.converged,        column.passes,
                            column.relative_change, column.changed_quantity, column.judged_tolerance,
                            column.tear_stream};
}

} // namespace orv::flowsheet
