#include "server/process_components.hpp"

#include "common/error.hpp"
#include "flowsheet/flowsheet.hpp"
#include "flowsheet/process_model.hpp"
#include "methanol/ex_model_unit.hpp"
#include "optimisation/evaluate.hpp"
#include "properties/package_backend.hpp"
#include "server/optimisation_adapter.hpp"
#include "server/process_model_adapter.hpp"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::server {

DriverComponents MakeProcessComponents() {
    DriverComponents components;
    components.model = std::make_unique<ProcessModelAdapter>();
    components.problem = std::make_unique<OptimisationProblemAdapter>();
    auto reduced = std::make_unique<ReducedModelAdapter>();
    components.npsol = std::make_unique<NpsolDriverAdapter>(reduced.get());
    components.reModel = std::move(reduced);
    components.imsl = std::make_unique<ImslOptimizerAdapter>();
    return components;
}

void InstallProcessKinds() {
    // The kinds whose code lives above the flowsheet library install
    // themselves here: the methanol plant (25). The outside simulators (23,
    // 24, 26) are kinds of the flowsheet library itself.
    methanol::InstallMethanolPlantUnit();
}

std::vector<std::string> ProcessKindGaps() {
    namespace ut = flowsheet::unit_type;
    // What the run report, the exports, the load, the loop and the objective
    // call for each kind beyond its calculation.
    struct Needs {
        int code;
        bool print;               // result lines in the report (and report file)
        bool compressor_results;  // the compressor table
        bool sub_flowsheet;       // its own stream table in the report and export
        bool initialise;          // outside units at load
        bool close;               // kind 26 at the stop
        bool stream_blocks;       // methanol blocks in the export
        bool unit_reports;        // methanol report on screen and channel
        bool train_entries;       // speed-lock groups and the compressor power
    };
    static constexpr Needs kNeeds[] = {
        {ut::kCompressor, true, true, false, false, false, false, false, false},
        {ut::kSimpleCompressor, true, true, false, false, false, false, false, false},
        {ut::kReCompTrain, true, true, true, false, false, false, false, true},
        {ut::kColumn, true, false, true, false, false, false, false, false},
        {ut::kExModel, false, false, false, true, false, true, true, false},
        {ut::kPxModel, false, false, false, true, false, false, false, false},
        {ut::kHysysModel, false, false, false, true, false, false, false, false},
        {ut::kProiiModel, false, false, false, true, true, false, false, false},
    };
    std::vector<std::string> gaps;
    for (const Needs& n : kNeeds) {
        const flowsheet::UnitKindOps unit = flowsheet::FindUnitKind(n.code);
        if (unit.calc == nullptr) continue;  // not built: refused when reached
        const flowsheet::ModelKindOps model = flowsheet::FindModelKind(n.code);
        const flowsheet::TrainGroupOps groups = flowsheet::FindTrainGroupOps();
        const struct {
            bool needed;
            bool present;
            const char* what;
        } checks[] = {
            {n.print, unit.print != nullptr && unit.print_file != nullptr, "result lines of the run report"},
            {n.compressor_results, model.compressor_results != nullptr, "results of the compressor table"},
            {n.sub_flowsheet, model.sub_flowsheet != nullptr, "own stream table"},
            {n.initialise, model.initialise != nullptr, "initialisation at load"},
            {n.close, model.close != nullptr, "close at the stop"},
            {n.stream_blocks, model.stream_blocks != nullptr, "exported stream blocks"},
            {n.unit_reports, model.print_report != nullptr && model.print_report_file != nullptr,
             "unit report"},
            {n.train_entries,
             groups.group != nullptr && groups.share != nullptr && groups.solve != nullptr &&
                 optimisation::FindTrainPower() != nullptr,
             "speed-lock group operations and compressor power"},
        };
        for (const auto& c : checks) {
            if (c.needed && !c.present) {
                gaps.push_back("unit kind " + std::to_string(n.code) + " (" + flowsheet::UnitClassName(n.code) +
                               ") calculates but has no " + c.what);
            }
        }
    }
    return gaps;
}

void InstallProcessComponents() {
    InstallProcessKinds();
    if (const std::vector<std::string> gaps = ProcessKindGaps(); !gaps.empty()) {
        std::string text = "the process components are incomplete:";
        for (const std::string& gap : gaps) text += "\n  " + gap;
        throw std::logic_error(text);
    }
    SetComponentFactory(&MakeProcessComponents);
    // The property calculators reach the system's own PVT package.
    properties::install_package_backend();
}

} // namespace orv::server
