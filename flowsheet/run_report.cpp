#include "flowsheet/run_report.hpp"

#include <iostream>
#include <string>

#include "common/cformat.hpp"
#include "common/error.hpp"
#include "common/text_width.hpp"
#include "flowsheet/process_model.hpp"

namespace orv::flowsheet {

namespace {

// "%-Ns" of UTF-8 text, padded by characters.
std::string Left(std::string_view text, std::size_t width) { return text::pad(text, width, true); }

// A unit whose kind lacks what the report needs of it is refused.
[[noreturn]] void RefuseReport(const UnitEntry& unit, const char* what) {
    Fail(CFormat("\n\n Unit %s is of kind %d, whose %s this build cannot report.\n", unit.name.c_str(),
                 unit.type_code, what));
}

// The own flowsheet of a train or column; a kind without it is refused.
SubFlowsheetView SubFlowsheetOf(const UnitEntry& unit) {
    const ModelKindOps ops = FindModelKind(unit.type_code);
    if (ops.sub_flowsheet == nullptr) RefuseReport(unit, "stream table");
    return ops.sub_flowsheet(unit);
}

class ReportWriter {
public:
    ReportWriter(const ProcessModel& model, std::ostream& out, ReportTarget target)
        : model_(model), fs_(*model.flowsheet()), out_(out), target_(target) {}

    void WriteFailure() { MethanolReports(); }

    void Write() {
        out_ << "\n\n\nSTATUS";
        out_ << CFormat("\nRegnetid sekunder %10ld", model_.elapsed_seconds);
        MethanolReports();
        if (fs_.Settings().ModelMode == model_mode::kExternal) {
            out_ << "\n\n\n\n\n\n";
            return;
        }
        // A plant without a loop section has nothing to converge.
        const char* loop = !model_.HasLoopSection() ? "Ingen sløyfe"
                           : model_.converged != 0  ? "Konvergert"
                                                    : "Ikke konvergert";
        out_ << CFormat("%10s \n", loop);
        out_ << CFormat("i,eps = %10d %10.1e \n\n", model_.passes, model_.relative_change);
        ShortfallLines();

        Streams();

        out_ << "\n\n";
        for (int i = 0; i < fs_.PostCalcMark(); ++i) PrintUnit(i, unit_type::kColumn);

        out_ << "\n\n\nKOMPRESSORER \n";
        for (int i = 0; i < fs_.PostCalcMark(); ++i) {
            const UnitEntry& unit = fs_.Unit(i);
            if (unit.type_code != unit_type::kReCompTrain) continue;
            const SubFlowsheetView train = SubFlowsheetOf(unit);
            out_ << "\n\n Kompressor " << Left(unit.name, 20) << " \n\n";
            if (train.table != nullptr) {
                for (int n = 1; n <= train.table->Count(); ++n) train.table->PrintRowFile(out_, n);
            }
            out_ << "\n Iterasjoner \n";
            out_ << CFormat("i,eps = %10d %10.1e \n\n", train.passes, train.last_change);
        }
        for (const int type : {unit_type::kCompressor, unit_type::kSimpleCompressor}) {
            for (int i = 0; i < fs_.PostCalcMark(); ++i) {
                const UnitEntry& unit = fs_.Unit(i);
                if (unit.type_code != type) continue;
                out_ << "\n\n Kompressor " << Left(unit.name, 20) << " \n\n";
                out_ << "\n Iterasjoner \n";
            }
        }

        out_ << "\n\n\n";
        out_ << "                              Flows (ton/h)                                       "
                "Head (J/kg) \n\n";
        out_ << "Compressor    Speed(rpm)      Recycle      AtSurge       Flow    AtZeroHead       "
                "Head         AtSurge     Power(kW) \n";
        for (int i = 0; i < fs_.PostCalcMark(); ++i) PrintUnit(i, unit_type::kReCompTrain);

        out_ << "\n\n\n";
        out_ << "                              Flows (ton/h)                          Head (J/kg) \n\n";
        out_ << "Compressor    Speed(rpm)      AtSurge       Flow    AtZeroHead       Head         "
                "AtSurge     Power(kW) \n";
        for (int i = 0; i < fs_.UnitCount(); ++i) PrintUnit(i, unit_type::kCompressor);

        out_ << "\n\n\n";
        out_ << "Compressor         Flow(ton/h)  Power(kW) \n";
        for (int i = 0; i < fs_.UnitCount(); ++i) PrintUnit(i, unit_type::kSimpleCompressor);

        // Expanders, where the plant has one: the power each delivers.
        bool expanders = false;
        for (int i = 0; i < fs_.UnitCount(); ++i) expanders = expanders || fs_.Unit(i).type_code == unit_type::kExpander;
        if (expanders) {
            out_ << "\n\n\n";
            out_ << "Expander           Flow(ton/h)  Power(kW) \n";
            for (int i = 0; i < fs_.UnitCount(); ++i) PrintUnit(i, unit_type::kExpander);
        }
        // Each unit's line begins with its newline: the report's last line
        // ends here, so that what follows it starts on a line of its own.
        out_ << "\n";
    }

private:
    // The methanol plant units' reports: on standard output their print
    // lines, in the report file their report on the methanol channel. A
    // kind installed without them is refused (one that prints nothing
    // installs an operation that prints nothing).
    void MethanolReports() {
        for (int i = 0; i < fs_.UnitCount(); ++i) {
            const UnitEntry& unit = fs_.Unit(i);
            if (unit.type_code != unit_type::kExModel) continue;
            const ModelKindOps ops = FindModelKind(unit.type_code);
            if (target_ == ReportTarget::kConsole) {
                if (ops.print_report == nullptr) RefuseReport(unit, "report");
                ops.print_report(unit);
            } else {
                if (ops.print_report_file == nullptr) RefuseReport(unit, "report");
                ops.print_report_file(unit, model_.methanol_channel, model_.iteration);
            }
        }
    }

    // Only a run whose units fell short says so, naming them: results
    // refused at or below 0 bar, flashes that failed or did not converge
    // (their streams went on unflashed or with the last split), two-phase
    // flashes that lost a phase (above 1 % of the feed's mass a failure,
    // below it a warning).
    void ShortfallLines() {
        Line(&UnitShortfalls::refused_states, "Trykk ved eller under 0 bar avvist: %d, i enhetene: %s \n",
             "Utløpene der har innløpets strøm. \n\n");
        Line(&UnitShortfalls::failed_flashes, "Flashberegninger som feilet: %d, i enhetene: %s \n",
             "Strømmene der er ikke flashet eller har siste splitt, men massebalansen holder. \n\n");
        Line(&UnitShortfalls::phase_losing, "Tofaseflash som mistet en fase over 1 %%: %d, i enhetene: %s \n",
             "Flerfaseflash holder denne væsken: SetTermoMode(...,MULTIPHASE). \n\n");
        Line(&UnitShortfalls::phase_loss_warnings,
             "Advarsel: tofaseflash som mistet en fase under 1 %%: %d, i enhetene: %s \n\n", "");
        FindingLines();
    }

    // What the units found wrong with their own results (operations no
    // unit can perform, causes at the plant's source), each with its text,
    // and their warnings.
    void FindingLines() {
        const std::vector<Shortfall> faults = model_.FindingShortfalls();
        if (!faults.empty()) {
            out_ << CFormat("Enhetene fant feil ved sitt resultat: %d \n", static_cast<int>(faults.size()));
            for (const Shortfall& f : faults) out_ << "  " << f.text << " \n";
            out_ << "\n";
        }
        for (const std::string& warning : model_.Warnings()) out_ << "Advarsel: " << warning << " \n\n";
    }

    void Line(int UnitShortfalls::*count, const char* format, const char* note) {
        const int n = model_.CountShortfalls(count);
        if (n == 0) return;
        out_ << CFormat(format, n, model_.UnitsWith(count).c_str()) << note;
    }

    void Streams() {
        out_ << "\n\nSTRØMMER \n\n";
        out_ << Left("Strøm", 15)
             << CFormat(" %10s %10s %10s %10s %10s \n\n", "Fase", "P (bar)", "T (K)", "H (kJ/kg)",
                        "Flow (ton/h)");
        const StreamTable& table = model_.stream_table();
        for (int n = 1; n <= table.Count(); ++n) {
            out_ << Left(fs_.StreamName(n), 15);
            table.PrintRowFile(out_, n);
        }
    }

    void PrintUnit(int index, int type) {
        if (target_ == ReportTarget::kConsole) {
            fs_.PrintUnit(index, type);
        } else {
            fs_.PrintUnitFile(out_, index, type);
        }
    }

    const ProcessModel& model_;
    const Flowsheet& fs_;
    std::ostream& out_;
    ReportTarget target_;
};

} // namespace

void WriteRunReport(const ProcessModel& model, std::ostream& out, ReportTarget target) {
    if (model.flowsheet() == nullptr) {
        Fail("\n\n No flowsheet is loaded: there is no run to report.\n");
    }
    ReportWriter(model, out, target).Write();
}

void WriteFailureReport(const ProcessModel& model, std::ostream& out, ReportTarget target) {
    if (model.flowsheet() == nullptr) return;
    ReportWriter(model, out, target).WriteFailure();
}

void ProcessModel::SetReport(int switch_value, std::ostream* file, int channel) {
    report_switch = switch_value;
    report_file = file;
    methanol_channel = channel;
}

void ProcessModel::PrintReport() const {
    if (console_report == 0) return;
    WriteRunReport(*this, std::cout, ReportTarget::kConsole);
}

void ProcessModel::PrintReportFile() const {
    if (report_switch == 0 || report_file == nullptr) return;
    WriteRunReport(*this, *report_file, ReportTarget::kReportFile);
}

void ProcessModel::PrintFailureReportFile() const {
    if (report_switch == 0 || report_file == nullptr) return;
    WriteFailureReport(*this, *report_file, ReportTarget::kReportFile);
}

} // namespace orv::flowsheet
