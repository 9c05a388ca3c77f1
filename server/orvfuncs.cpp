/*
 * Connects the shared calculation driver to the automation interface. InData parses the client's
 * line array into lines_ and records whether it could be read. Calculate and DoCalc make one
 * CalculateEntry call with call_ and this object's own tables. The Get members marshal those
 * tables back into variants. call_.mode carries the step between calls: the constructor and a
 * refused run leave 3, InData sets 1, and DoCalc sets what the client passes. Lookups by table
 * number read a flat index table through IndexEntry, so a missing entry gives an empty variant.
 */
#include "server/orvfuncs.hpp"

#include "server/array_conversion.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>

namespace orv::server {

namespace {

using platform::Variant;

// The error text of a configuration that cannot be loaded.
constexpr const char* kConfigurationFailedText = "Feil ved konfigurasjonsliste";

// A status word as GetError passes it on.
double ReportedError(int code) {
    // A status word whose magnitude is at most kLargestReportedError passes unchanged and a larger
    // one reads 0: -42 stays -42, while 1234 becomes 0.
    return std::abs(static_cast<long>(code)) <= kLargestReportedError ? code : 0;
}

// Columns of a table with one column ahead of `count` others.
int OneMoreThan(int count) {
    // A negative count gives no columns, and the largest int is returned as it is, so adding the
    // extra column cannot overflow: 4 gives 5.
    if (count < 0) return 0;
    return count == std::numeric_limits<int>::max() ? count : count + 1;
}

// The entry (row, item) of an index table that holds `rows` rows of `count`
// items each, row by row; false when the table holds no such entry.
bool IndexEntry(std::span<const int> table, int count, int row, int item, int& value) {
    if (count <= 0 || item < 0 || item >= count) return false;
    // The row-major offset is formed in size_t: with count 7, row 2 and item 3, the entry is at
    // 2*7+3 = 17.
    const auto at = static_cast<std::size_t>(row) * static_cast<std::size_t>(count) +
                    static_cast<std::size_t>(item);
    // An offset past a shorter table gives false rather than a read.
    if (at >= table.size()) return false;
    value = table[at];
    return true;
}

template <std::size_t N>
void Blank(std::array<NameSlot, N>& names) {
    // Every slot gets a single space, including slots beyond the count a run fills.
    for (NameSlot& slot : names) SetName(slot, " ");
}

} // namespace

std::optional<StreamBlockExtent> FindStreamBlock(std::span<const int> blockIndex, int blockCount,
                                                 int block) {
    StreamBlockExtent extent;
    // Index rows 0, 1 and 2 of the block's column give its first element, rows and columns; if any
    // one is missing, the whole extent is empty, so a caller never gets a partly filled extent.
    if (!IndexEntry(blockIndex, blockCount, 0, block, extent.first) ||
        !IndexEntry(blockIndex, blockCount, 1, block, extent.rows) ||
        !IndexEntry(blockIndex, blockCount, 2, block, extent.columns)) {
        return std::nullopt;
    }
    return extent;
}

OrvFuncs::OrvFuncs() : tables_(MakeResultTables()) {
    // Mode 3 is one of the two modes in which Calculate checks linesValid_, and it is the mode
    // RefuseLines leaves behind.
    call_.mode = 3;
}

void OrvFuncs::InData(const Variant& lines) {
    call_.mode = 1;
    // Mode 1 is set before the lines are read, so even an unreadable list leaves a mode in which
    // the next Calculate refuses it.
    const LineListResult read = ReadConfigurationLines(lines_, lines);
    linesValid_ = read.valid;
    linesProblem_ = read.message;
}

Variant OrvFuncs::OutData() {
    Variant result;
    MarshalDoublesTo2x2Array(result,
                             {static_cast<double>(call_.errorCode), static_cast<double>(call_.optimisation), 0.0, 0.0});
    return result;
}

void OrvFuncs::RefuseLines() {
    // The problem is framed by newlines both on standard output and in reason, which GetErrorText
    // returns as its second row.
    const std::string printed = "\n" + linesProblem_ + "\n";
    std::fputs(printed.c_str(), stdout);
    call_.reason = printed;
    call_.errorCode = kConfigurationFailed;
    call_.errorText = kConfigurationFailedText;
    // The miniser pair is cleared and optimisation is set to none, so OutData and GetError report
    // only this failure. Because of this, the ended-optimisation shortcut in Calculate cannot skip
    // the next refusal.
    call_.minimiserError = MinimiserError{};
    call_.optimisation = optimisation_state::kNone;
    call_.iteration = 0;
    // With mode 3 restored, every later Calculate is refused again until an InData with readable
    // lines sets linesValid_.
    call_.mode = 3;
}

void OrvFuncs::Calculate() {
    // Only an initialisation reads the lines: a run in progress goes on
    // whatever the last InData held.
    // An optimisation that has ended keeps its tables and status: calling
    // again, as a client does until the run has finished, starts nothing.
    if (call_.mode == 3 && call_.optimisation == optimisation_state::kEnded) return;
    if (!linesValid_ && (call_.mode == 1 || call_.mode == 3)) {
        RefuseLines();
        return;
    }
    // The driver writes its status into call_ and its results into this object's tables. The plant
    // defaults are passed on each call.
    CalculateEntry(call_, lines_, MethanolDefaults{kMethanolPlantDefaults}, *tables_);
}

void OrvFuncs::DoCalc(std::int32_t mode) {
    AutomationResultTables& t = *tables_;
    // Blanking comes first, so the slots a run does not write hold spaces rather than earlier
    // names.
    Blank(t.fNames);
    Blank(t.eNames);
    Blank(t.xNames);
    Blank(t.gNames);
    Blank(t.streamNames);
    call_.mode = mode;
    // A mode given explicitly always runs.
    call_.optimisation = optimisation_state::kNone;
    Calculate();
}

Variant OrvFuncs::GetError() {
    // Each word goes through ReportedError, so a minimiser code of 5000 reaches the client as 0.
    const std::array<double, 3> words = {ReportedError(call_.errorCode),
                                         ReportedError(call_.minimiserError.code),
                                         ReportedError(call_.minimiserError.type)};
    Variant result;
    MarshalDoublesToVariantArray(result, words, 3, 1);
    return result;
}

Variant OrvFuncs::GetErrorText() {
    // An empty text becomes a single space, so neither row of the 2 x 1 matrix is empty.
    const auto text = [](const std::string& t) { return Variant(t.empty() ? std::string(" ") : t); };
    return Variant(platform::SafeArray::Matrix(2, 1, {text(call_.errorText), text(call_.reason)}));
}

Variant OrvFuncs::GetX() {
    Variant result;
    // Only the first xCount names are marshalled, two columns each; GetF, GetE and GetG use the
    // same shape with their own counts.
    MarshalStringsToVariantArray(result, tables_->xNames, tables_->xCount, 2);
    return result;
}

Variant OrvFuncs::GetF() {
    Variant result;
    MarshalStringsToVariantArray(result, tables_->fNames, tables_->fCount, 2);
    return result;
}

Variant OrvFuncs::GetE() {
    Variant result;
    MarshalStringsToVariantArray(result, tables_->eNames, tables_->eCount, 2);
    return result;
}

Variant OrvFuncs::GetG() {
    Variant result;
    MarshalStringsToVariantArray(result, tables_->gNames, tables_->gCount, 2);
    return result;
}

Variant OrvFuncs::GetValuesX() {
    Variant result;
    // Three columns per free variable; GetValuesE and GetValuesG also use three, and GetValuesF
    // uses one.
    MarshalDoublesToVariantArray(result, tables_->xValues, tables_->xCount, 3);
    return result;
}

Variant OrvFuncs::GetValuesF() {
    Variant result;
    MarshalDoublesToVariantArray(result, tables_->fValues, tables_->fCount, 1);
    return result;
}

Variant OrvFuncs::GetValuesE() {
    Variant result;
    MarshalDoublesToVariantArray(result, tables_->eValues, tables_->eCount, 3);
    return result;
}

Variant OrvFuncs::GetValuesG() {
    Variant result;
    MarshalDoublesToVariantArray(result, tables_->gValues, tables_->gCount, 3);
    return result;
}

Variant OrvFuncs::StreamBlock(std::int32_t block, bool longForm) const {
    const AutomationResultTables& t = *tables_;
    const auto extent = FindStreamBlock(t.blockIndex, t.blockCount, block);
    // A first element equal to the size still passes, giving an empty span; a negative or larger
    // one gives an empty variant.
    if (!extent || extent->first < 0 ||
        static_cast<std::size_t>(extent->first) > t.streamValues.size()) {
        return Variant();
    }
    const std::span<const double> values =
        std::span<const double>(t.streamValues).subspan(static_cast<std::size_t>(extent->first));
    Variant result;
    if (longForm) {
        MarshalDoublesToVariantArray500(result, values, extent->rows, extent->columns);
    } else {
        MarshalDoublesToVariantArray(result, values, extent->rows, extent->columns);
    }
    return result;
}

Variant OrvFuncs::StreamFlags(std::int32_t block, bool longForm) const {
    const AutomationResultTables& t = *tables_;
    const auto extent = FindStreamBlock(t.blockIndex, t.blockCount, block);
    if (!extent || extent->first < 0 || extent->rows <= 0) return Variant();
    const std::size_t first = static_cast<std::size_t>(extent->first);
    // Flags always have kStreamFlagColumns columns, whatever the block's own column count: a block
    // of 3 rows needs 15 flag cells from its first element.
    const std::size_t cells = static_cast<std::size_t>(extent->rows) * table_id::kStreamFlagColumns;
    // Cells are compared with the room left after first, so first + cells is never formed past the
    // end of the flags.
    if (first > t.streamFlags.size() || cells > t.streamFlags.size() - first) return Variant();
    const std::vector<double> flags(t.streamFlags.begin() + static_cast<std::ptrdiff_t>(first),
                                    t.streamFlags.begin() + static_cast<std::ptrdiff_t>(first + cells));
    Variant result;
    if (longForm) {
        MarshalDoublesToVariantArray500(result, flags, extent->rows, table_id::kStreamFlagColumns);
    } else {
        MarshalDoublesToVariantArray(result, flags, extent->rows, table_id::kStreamFlagColumns);
    }
    return result;
}

Variant OrvFuncs::Compressors() {
    AutomationResultTables& t = *tables_;
    // Index row 1: the number of result variables; the first compressor's
    // gives the columns.
    int columns = 0;
    // Without a compressor or without that index entry, the column count falls back to 0.
    if (!IndexEntry(t.compressorIndex, t.compressorCount, 1, 0, columns)) columns = 0;
    // Storing the count in the tables is why this member is not const; Tables() then shows the
    // columns last returned.
    t.compressorColumns = columns;
    Variant result;
    MarshalDoublesToVariantArray(result, t.compressorValues, t.compressorCount, columns);
    return result;
}

Variant OrvFuncs::GetArray(std::int32_t id) {
    const AutomationResultTables& t = *tables_;
    Variant result;
    switch (id) {
    case table_id::kProcessStreams:
        return StreamBlock(id, true);
    case table_id::kStreamNames:
        MarshalStringsToVariantArray(result, t.streamNames, t.streamNameCount, 1);
        return result;
    case table_id::kCompressors:
        return Compressors();
    case table_id::kDerivatives:
        // One row per free variable and one column more than there are constraints: 4 constraints
        // give 5 columns.
        MarshalDoublesToVariantArray(result, t.derivativeMatrix, t.xCount, OneMoreThan(t.gCount));
        return result;
    case table_id::kObjectiveSummary:
        MarshalDoublesToVariantArray(result, t.fValues, t.fCount, 2);
        return result;
    case table_id::kHistory:
        MarshalDoublesToVariantArray500(result, t.history, t.historyRows, t.historyColumns);
        return result;
    default:
        if (id >= table_id::kFirstOtherBlock && id <= table_id::kLastOtherBlock) {
            return StreamBlock(id, false);
        }
        if (id >= table_id::kFirstStreamFlags && id <= table_id::kFirstStreamFlags + table_id::kLastOtherBlock) {
            // A flag id maps back to its block by subtraction: id 1003 reads block 3. Only block 0
            // (id 1000) uses the 500-row form, as its values do.
            const std::int32_t block = id - table_id::kFirstStreamFlags;
            return StreamFlags(block, block == table_id::kProcessStreams);
        }
        // No table of that number: the result stays empty.
        return result;
    }
}

} // namespace orv::server
