#include "flowsheet/run_state.hpp"

#include "flowsheet/process_model.hpp"
#include "flowsheet/units/column.hpp"
#include "flowsheet/units/recomp_train.hpp"

namespace orv::flowsheet {

namespace {

// The own table of unit u where it keeps one.
const StreamTable* OwnTable(const UnitEntry& unit) {
    if (unit.type_code == unit_type::kColumn && unit.column) return &unit.column->own;
    if (unit.type_code == unit_type::kReCompTrain && unit.recomp_train) return &unit.recomp_train->own;
    return nullptr;
}

StreamTable* OwnTable(UnitEntry& unit) { return const_cast<StreamTable*>(OwnTable(std::as_const(unit))); }

} // namespace

RunState RunState::Of(const ProcessModel& model) {
    RunState state;
    const Flowsheet* sheet = model.flowsheet();
    if (sheet == nullptr) return state;
    state.flowsheet_ = sheet;
    state.plant_ = model.stream_table();
    for (int u = 0; u < sheet->UnitCount(); ++u)
        if (const StreamTable* own = OwnTable(sheet->Unit(u)); own != nullptr) state.own_.emplace_back(u, *own);
    return state;
}

bool RunState::RestoreInto(ProcessModel& model) const {
    Flowsheet* sheet = model.flowsheet();
    if (!plant_ || sheet == nullptr || sheet != flowsheet_) return false;
    for (const auto& [u, table] : own_)
        if (u >= sheet->UnitCount() || OwnTable(sheet->Unit(u)) == nullptr) return false;
    // The pass mode is the next run's to set.
    const int mode = model.stream_table().PassMode();
    model.stream_table() = *plant_;
    model.stream_table().SetPassMode(mode);
    for (const auto& [u, table] : own_) {
        StreamTable& own = *OwnTable(sheet->Unit(u));
        const int own_mode = own.PassMode();
        own = table;
        own.SetPassMode(own_mode);
    }
    return true;
}

} // namespace orv::flowsheet
