// The run report of the process model: status and convergence of the
// recycle loop, the stream table with names, the columns' reports, the
// recycle-compressor trains' own stream tables and the compressor tables.
// The same report goes to standard output (ProcessModel::PrintReport) and,
// line for line, into the report file (ProcessModel::PrintReportFile), where
// the units write their report-file lines and the methanol plant units
// their report on the methanol report channel.
#pragma once

#include <iosfwd>

namespace orv::flowsheet {

class ProcessModel;

enum class ReportTarget {
    kConsole,     // standard output: out must be std::cout, where the units print
    kReportFile,  // the report file
};

// Writes the whole run report to out, whatever the model's switches say.
void WriteRunReport(const ProcessModel& model, std::ostream& out, ReportTarget target);

// After a failed calculation only the methanol plant units report (their
// report holds the model's error block); the rest of the tables may be
// half-way through a pass and are not written.
void WriteFailureReport(const ProcessModel& model, std::ostream& out, ReportTarget target);

} // namespace orv::flowsheet
