// The process model of the flowsheet library behind the calculation driver's
// interface: the calls are handed on unchanged, the report file the driver
// opens (a C stream) is written through a small std::ostream adapter, and
// the run settings are read from the current flowsheet.
#pragma once

#include "flowsheet/process_model.hpp"
#include "server/model_interfaces.hpp"

#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>

namespace orv::server {

// An unbuffered output stream buffer over a C stream: every character goes
// to the C stream at once, so text written through it and text the owner of
// the C stream writes directly keep their order.
class CFileStreamBuf final : public std::streambuf {
public:
    explicit CFileStreamBuf(std::FILE* file) : file_(file) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    std::FILE* file_;
};

class ProcessModelAdapter final : public ProcessModelInterface {
public:
    ProcessModelAdapter() = default;

    // The model itself, for the optimisation side.
    flowsheet::ProcessModel& model() { return model_; }
    const flowsheet::ProcessModel& model() const { return model_; }

    int LoadConfiguration(int fromFile, const std::string& fileName,
                          const configuration::ConfigurationLines& lines,
                          const MethanolDefaults& defaults) override;
    void CloseProiiModels() override { model_.CloseProiiModels(); }
    void PrintCharacterisation() override { model_.PrintCharacterisation(); }
    void CalculatePreSection(int passMode, int& status) override {
        model_.CalculatePreSection(passMode, status);
    }
    void CalculateFromLoop(int passMode, int& status) override {
        model_.CalculateFromLoop(passMode, status);
    }
    void PrintReport() override { model_.PrintReport(); }
    void PrintReportFile() override { model_.PrintReportFile(); }
    void PrintFailureReportFile() override { model_.PrintFailureReportFile(); }

    void GetStreamNames(int& count, std::span<NameSlot> names) override {
        model_.GetStreamNames(count, names);
    }
    void GetStreamTables(int& blockCount, std::span<int> blockIndex, std::span<NameSlot> blockNames,
                         std::span<double> blockNumbers, std::span<int> streamFlags,
                         std::span<double> streamValues) override {
        model_.GetStreamTables(blockCount, blockIndex, blockNames, blockNumbers, streamFlags,
                               streamValues);
    }
    void GetCompressorTable(int& count, std::span<int> index, std::span<NameSlot> names,
                            std::span<double> values, std::span<NameSlot> variableNames) override {
        model_.GetCompressorTable(count, index, names, values, variableNames);
    }

    void SetIteration(int n) override { model_.SetIteration(n); }
    // The model writes its report through a stream over the driver's file.
    void SetReport(int reportSwitch, std::FILE* reportFile, int methanolChannel) override;

    bool HasFlowsheet() const override { return model_.flowsheet() != nullptr; }
    // Releases the flowsheet and forgets the report file, which the driver
    // closes at the same stop.
    void ReleaseFlowsheet() override;

    int PrintMode() const override { return model_.console_report; }
    int ReportSwitch() const override { return model_.report_switch; }
    std::string ReportName() const override { return model_.report_name; }
    int PassLimit() const override { return model_.optMaxIt; }
    // The current flowsheet's settings; the defaults without a flowsheet.
    RunSettings GetRunSettings() const override;

    void SetCalculationSeconds(long seconds) override { model_.elapsed_seconds = seconds; }
    std::vector<RunShortfall> GetShortfalls() const override {
        std::vector<RunShortfall> list;
        for (const flowsheet::Shortfall& s : model_.Shortfalls()) list.push_back({s.code, s.text});
        return list;
    }
    std::vector<std::string> GetWarnings() const override { return model_.Warnings(); }

private:
    flowsheet::ProcessModel model_;
    std::unique_ptr<CFileStreamBuf> reportBuffer_;
    std::unique_ptr<std::ostream> reportStream_;
};

} // namespace orv::server
