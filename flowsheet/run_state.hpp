// What a run of the flowsheet leaves for the next to start from: the
// plant's stream table and the own stream tables of the units that converge
// a loop of their own (columns, recycle-compressor trains). A loop settles
// where its tear stands still, so a quantity no unit of the loop sets (a
// column whose inside takes the lowest pressure of its inlets and its
// reflux) keeps the value the last run left in it: a run that starts from
// another point's state may settle on another answer. Taken after a run at
// a point and put back before a run that must start from that point.
//
// The units' working values (a compressor's last speed, its property
// estimates) are not kept: they seed iterations that converge to the same
// answer from any nearby start.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "properties/stream_table.hpp"

namespace orv::flowsheet {

class Flowsheet;
class ProcessModel;

class RunState {
public:
    // The model's state now; empty before any load.
    static RunState Of(const ProcessModel& model);
    // True when a state was taken.
    bool Known() const { return plant_.has_value(); }
    // Puts the tables back where the model still holds the flowsheet the
    // state was taken from; returns whether it did.
    bool RestoreInto(ProcessModel& model) const;
    void Clear() { *this = RunState{}; }

private:
    const Flowsheet* flowsheet_ = nullptr;
    std::optional<StreamTable> plant_;
    // The own tables by unit index.
    std::vector<std::pair<int, StreamTable>> own_;
};

} // namespace orv::flowsheet
