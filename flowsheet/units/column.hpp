// Column (type code 17): a unit whose inside is a small flowsheet of its
// own, read from the column file "Kolonne.data" in the working directory.
// The column copies its two outer inlets into streams 1 and 2 of its own
// stream table, calculates every unit of its sub-flowsheet in order until
// its tear stream settles, and hands its streams 3 and 4
// back as its two outer outlets.
//
// The heater and cooler temperatures of the column statements are stored
// with their bounds; no calculation reads them (the column's own settings
// come from its file).
//
// Units: pressure bar, temperature K, mass flow ton/h.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/process_model.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet {

// The sub-flowsheet of a column: its unit table (500 entries, names of at
// most 19 characters), its section marks and its run settings, all kept in
// a Flowsheet over the column's own stream table, with a dispatch of its
// own. Of the settings the column uses the ModelIteration limit, tolerance
// and tear stream; the marks and the other settings are stored only.
class ColumnFlowsheet {
public:
    static constexpr std::size_t kMaxNameLength = 19;

    explicit ColumnFlowsheet(StreamTable* own);
    ColumnFlowsheet(const ColumnFlowsheet&) = delete;
    ColumnFlowsheet& operator=(const ColumnFlowsheet&) = delete;

    // The unit table, marks and settings, which the column dialect fills.
    Flowsheet& Units() { return units_; }
    const Flowsheet& Units() const { return units_; }
    StreamTable* stream_table() const { return units_.stream_table(); }
    int LastUnitIndex() const { return units_.LastUnitIndex(); }
    const CalculationSettings& Settings() const { return units_.Settings(); }

    // Calculates unit index by its type code: codes 1 to 5, 7 to 16, 18,
    // 41, 42 and 44 as in the flowsheet; code 6 is the column-dialect
    // compressor; every other code, 17 and 43 among them, nothing.
    void CalculateUnit(int index);
    // Result lines of the column's units: on standard output the simple
    // compressor (44) and the column-dialect compressor (6); the kinds 5, 8,
    // 9, 10, 11 and 15 print nothing. In the report file nothing but the
    // column-dialect compressor.
    void PrintUnit(int index, int type) const;
    void PrintUnitFile(std::ostream& file, int index, int type) const;
    // As Flowsheet::FindUnit, over the column's units.
    int FindUnit(std::string_view name) const { return units_.FindUnit(name); }

private:
    Flowsheet units_;
};

class Column {
public:
    // The file every column reads, from the working directory.
    static constexpr const char* kFileName = "Kolonne.data";
    // Own streams: the inlets and the outlets.
    static constexpr int kInlet1 = 1;
    static constexpr int kInlet2 = 2;
    static constexpr int kOutlet1 = 3;
    static constexpr int kOutlet2 = 4;

    StreamTable* outer = nullptr;  // the flowsheet's stream table
    StreamTable own;
    std::unique_ptr<ColumnFlowsheet> sub_flowsheet;

    // Column statements; stored, read by no calculation.
    double heater_temperature = 0.0;  // K
    int heater_free = 0;
    double heater_lower = 0.0, heater_upper = 0.0;  // K
    double cooler_temperature = 0.0;  // K
    int cooler_free = 0;
    double cooler_lower = 0.0, cooler_upper = 0.0;  // K

    int inlet1 = 0, inlet2 = 0, outlet1 = 0, outlet2 = 0;  // outer stream numbers
    int constraint_code = 0;

    // Loop settings, copied from the sub-flowsheet's ModelIteration.
    int iteration_limit = 0;
    int tear_stream = 0;      // own stream number; 0: no convergence test
    double tolerance = 0.0;   // largest change of the tear stream over a pass (tear_change.hpp)
    double response_surface_tolerance = kTightestLoopTolerance;  // the tolerance in pass mode 2

    // Results of the last calculation.
    int converged = 0;        // 1 converged, 0 not; -1 without a loop of its own (no tear stream)
    int passes = 0;
    double relative_change = 0.0;  // the tear's largest change in the last pass
    std::string changed_quantity;  // the tear's quantity that moved most in the last pass (tear_change.hpp)
    double judged_tolerance = 0.0;  // the tolerance the last calculation judged its tear against
    Stream taken_tear;             // the tear as the last pass's units took it

    Column();

    // Reads the column's inside: prints "LESER KOLONNE", clears the own
    // table, creates the sub-flowsheet over it and has the reader read
    // Kolonne.data into it, then copies the ModelIteration limit, tear
    // stream and tolerance. Returns the reader's result (0: the file could
    // not be opened). The reader is the configuration's column dialect,
    // which lives above this library.
    using Reader = std::function<int(ColumnFlowsheet& sub_flowsheet, const std::string& path)>;
    int Read(const Reader& reader);

    // The tolerance the column's loop converges to in the own table's pass
    // mode: response_surface_tolerance in pass mode 2, else tolerance.
    double LoopTolerance() const;

    // CalcStreams on the outer table and the four outer streams.
    void Calc();
    // The pass mode copied in; inlets to own streams 1 and 2; passes over
    // every unit of the sub-flowsheet until a pass leaves the tear stream as
    // its units took it, every quantity within the tolerance (1e-15 in pass
    // mode 2; the first pass may already end the loop; one pass in pass mode
    // 3) or the limit
    // is reached; own streams 3 and 4 to the outlets, in every pass mode.
    // Without a tear stream the column has no loop: it makes one pass and
    // tests nothing (converged -1). What its units find wrong with their
    // results (unit_findings.hpp) is judged at its last pass.
    void CalcStreams(StreamTable& outer_table, int in1, int in2, int out1, int out2);

    // The column's report: convergence ("Ingen sløyfe" without a loop of
    // its own), passes and its own stream rows.
    void Print(std::string_view name, std::ostream& out) const;
};

// Dispatch and process-model entries of the unit kind.
void CalculateColumn(Flowsheet& flowsheet, UnitEntry& unit, int& status);
void PrintColumn(const UnitEntry& unit, std::ostream& out);
SubFlowsheetView ColumnSubFlowsheet(const UnitEntry& unit);

} // namespace orv::flowsheet
