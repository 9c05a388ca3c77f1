#include "methanol/ex_model_unit.hpp"

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/process_model.hpp"
#include "flowsheet/units/unit_findings.hpp"
#include "flowsheet/units/unit_object.hpp"
#include "methanol/ex_model.hpp"

#include <vector>

namespace orv::methanol {
namespace {

namespace fs = orv::flowsheet;

ExModel& Model(const fs::UnitEntry& unit) { return fs::UnitObject(unit, unit.ex_model); }

// A reactor that takes steam is a plant that can exist, and one whose hot
// spot leaves its kinetics' temperatures runs on extrapolated rates: the
// run says so once, at its end.
void Calculate(fs::Flowsheet&, fs::UnitEntry& unit, int& status) {
    ExModel& m = Model(unit);
    m.Calc(&status);
    if (!m.steam_note.empty()) fs::NoteFinding(0, m.steam_note);
    if (!m.hot_spot_note.empty()) fs::NoteFinding(0, m.hot_spot_note);
}

void Initialise(fs::Flowsheet&, fs::UnitEntry& unit, fs::MethanolConstants constants) { Model(unit).Init(constants); }

fs::UnitStreamBlock ToBlock(std::string name, const ExModelBlock& b, int flag_columns, double balance) {
    fs::UnitStreamBlock block;
    block.name = std::move(name);
    block.rows = b.rows;
    block.columns = 11;
    block.flag_columns = flag_columns;
    block.flags = b.flags;
    block.values = b.values;
    block.balance = balance;
    return block;
}

// The stream block, with its mass balance (in - out, kg/h; 0 for the
// balance kinds), then the reactor profile of a unit that runs a model.
std::vector<fs::UnitStreamBlock> StreamBlocks(const fs::UnitEntry& unit) {
    const ExModel& m = Model(unit);
    double in = 0.0, out = 0.0;
    const double balance = m.GetMassTotals(in, out) ? in - out : 0.0;
    std::vector<fs::UnitStreamBlock> blocks;
    blocks.push_back(ToBlock(unit.name, m.GetStreamTable(), 5, balance));
    bool runs_a_model = false;
    for (const std::string& word : m.lists.mode)
        if (word.find("LoopModel") != std::string::npos || word.find("MeohModel") != std::string::npos)
            runs_a_model = true;
    if (runs_a_model) blocks.push_back(ToBlock("Reaktor", m.GetProfileTable(), 11, -1.0));
    return blocks;
}

void PrintReport(const fs::UnitEntry& unit) { Model(unit).Print(); }

void PrintReportFile(const fs::UnitEntry& unit, int channel, int iteration) {
    Model(unit).PrintFile(channel, iteration);
}

} // namespace

void InstallMethanolPlantUnit() {
    fs::RegisterUnitKind(fs::unit_type::kExModel, fs::UnitKindOps{&Calculate, nullptr, nullptr});
    fs::ModelKindOps ops;
    ops.initialise = &Initialise;
    ops.stream_blocks = &StreamBlocks;
    ops.print_report = &PrintReport;
    ops.print_report_file = &PrintReportFile;
    fs::RegisterModelKind(fs::unit_type::kExModel, ops);
}

} // namespace orv::methanol
