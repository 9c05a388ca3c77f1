/*
 * Hands the driver's calls to the flowsheet library's process model. The driver's C report file is
 * wrapped in an unbuffered stream buffer before the model receives it as a std::ostream. SetReport
 * and ReleaseFlowsheet both detach the model from the old stream before destroying that stream.
 */
#include "server/process_model_adapter.hpp"

#include <type_traits>

#include "configuration/load.hpp"

namespace orv::server {

// The result tables' name slots and the model's name fields are one type, so
// the driver's tables are handed to the model as they are.
static_assert(std::is_same_v<NameSlot, flowsheet::NameField>);

// An end-of-file argument writes nothing and still reports success; a failed fputc reports
// end-of-file.
CFileStreamBuf::int_type CFileStreamBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (std::fputc(traits_type::to_char_type(c), file_) == EOF) return traits_type::eof();
    return c;
}

// Returns fwrite's count, so a short write leaves the ostream to mark itself bad.
std::streamsize CFileStreamBuf::xsputn(const char* s, std::streamsize n) {
    if (n <= 0) return 0;
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), file_));
}

int ProcessModelAdapter::LoadConfiguration(int fromFile, const std::string& fileName,
                                           const configuration::ConfigurationLines& lines,
                                           const MethanolDefaults& defaults) {
    return configuration::LoadConfiguration(model_, fromFile, fileName, lines, defaults.values);
}

void ProcessModelAdapter::SetReport(int reportSwitch, std::FILE* reportFile, int methanolChannel) {
    // Detaching first keeps the model from holding the stream destroyed next; the stream goes
    // before the buffer it points into.
    model_.SetReport(reportSwitch, nullptr, methanolChannel);
    reportStream_.reset();
    reportBuffer_.reset();
    if (reportFile != nullptr) {
        reportBuffer_ = std::make_unique<CFileStreamBuf>(reportFile);
        reportStream_ = std::make_unique<std::ostream>(reportBuffer_.get());
        model_.SetReport(reportSwitch, reportStream_.get(), methanolChannel);
    }
}

void ProcessModelAdapter::ReleaseFlowsheet() {
    model_.ReleaseFlowsheet();
    // Keeps the report switch, dropping only the stream and the methanol channel.
    model_.SetReport(model_.report_switch, nullptr, 0);
    reportStream_.reset();
    reportBuffer_.reset();
}

RunSettings ProcessModelAdapter::GetRunSettings() const {
    RunSettings settings;
    if (const flowsheet::Flowsheet* fs = model_.flowsheet()) {
        const flowsheet::CalculationSettings& s = fs->Settings();
        settings.calculationMode = s.CalculationMode;
        settings.derivationMode = s.DerivationMode;
        settings.modelMode = s.ModelMode;
        settings.compressorMode = s.CompressorMode;
        settings.optimalMode = s.OptimalMode;
    }
    return settings;
}

} // namespace orv::server
