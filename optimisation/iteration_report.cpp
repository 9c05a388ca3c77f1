#include "optimisation/iteration_report.hpp"

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "common/cformat.hpp"
#include "common/text_width.hpp"
#include "properties/stream.hpp"

namespace orv::optimisation {

namespace fs = orv::flowsheet;

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// "%-Ns" and "%Ns" of UTF-8 text, padded by characters.
std::string Left(std::string_view text, std::size_t width) { return text::pad(text, width, true); }
std::string Right(std::string_view text, std::size_t width) { return text::pad(text, width, false); }

} // namespace

std::string IterationReport(const OptimisationProblem& p, ReportTarget target) {
    const bool console = target == ReportTarget::kConsole;
    std::string text = CFormat("\n\n\n\nNY ITERASJON  %-5d", p.iteration);

    if (p.summary_row_count > 0) {
        text += "\n\nOBJEKTFUNKSJON";
        for (int i = 0; i < p.summary_row_count; ++i) {
            const SummaryRow& row = p.summary_rows[At(i)];
            text += "\n" + Left(row.name, 20) + " " + Left(row.unit, 10) + CFormat(" %15.4f", row.value);
        }
    }

    if (p.estimation_row_count > 0) {
        const std::size_t heading = console ? 14 : 12;
        text += "\nESTIMERING AVVIK";
        text += "\n" + Left(" ", 50) + " " + Right("Verdi", heading) + " " + Right("Referanse", heading) + " " +
                Right("Vekt", heading);
        for (int i = 0; i < p.estimation_row_count; ++i) {
            const EstimationRow& row = p.estimation_rows[At(i)];
            text += "\n" + Left(row.name, 50) +
                    (console ? CFormat(" %14.4f %14.4f %14.4f", row.value, row.reference, row.weight)
                             : CFormat(" %15.4f %15.4f %15.4f", row.value, row.reference, row.weight));
        }
    }

    if (p.free_row_count > 0) {
        text += "\n\nFRIE VARIABLE";
        for (int i = 0; i < p.free_row_count; ++i) {
            const FreeVariableRow& row = p.free_rows[At(i)];
            text += "\n" + Left(row.name, 30) + " " + Left(row.attribute, 20) +
                    CFormat(" %12.2f %12.2f %12.2f", row.lower, row.value, row.upper);
            if (p.derivatives_available != 0) text += CFormat(" %12.2f", row.elasticity);
        }
    }

    if (p.constraint_row_count > 0) {
        text += "\n\nBESKRANKNINGER";
        for (int i = 0; i < p.constraint_row_count; ++i) {
            const ConstraintRow& row = p.constraint_rows[At(i)];
            text += "\n" + Left(row.name, 30) + " " + Left(row.attribute, 20);
            text += row.has_lower != 0 ? CFormat("%12.2f", row.lower) : Right("-", 12);
            text += CFormat("%12.2f", row.value);
            text += row.has_upper != 0 ? CFormat("%12.2f", row.upper) : Right("-", 12);
        }
    }
    return text;
}

void OptimisationProblem::PrintIteration() const {
    if (print_mode != 1) return;
    std::cout << IterationReport(*this, ReportTarget::kConsole);
}

void OptimisationProblem::PrintIterationFile() const {
    if (report_flag != 1 || report_file == nullptr) return;
    const std::string text = IterationReport(*this, ReportTarget::kReportFile);
    std::fwrite(text.data(), 1, text.size(), report_file);
}

} // namespace orv::optimisation
