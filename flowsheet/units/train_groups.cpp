#include "flowsheet/units/train_groups.hpp"

#include <algorithm>
#include <cmath>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/units/compressor.hpp"
#include "flowsheet/units/expander.hpp"
#include "flowsheet/units/recomp_train.hpp"
#include "flowsheet/units/separator.hpp"
#include "flowsheet/units/valve.hpp"
#include "flowsheet/units/unit_object.hpp"

namespace orv::flowsheet {

namespace {

bool IsTrain(const UnitEntry& unit) { return unit.type_code == unit_type::kReCompTrain; }

bool IsLeader(const UnitEntry& unit) { return IsTrain(unit) && unit.name == unit.lock_group; }

ReCompTrain& Train(const UnitEntry& unit) { return UnitObject(unit, unit.recomp_train); }

// Units first to last, stopping at a negative status; false then.
bool CalculateRange(Flowsheet& fs, int first, int last, int& status) {
    for (int k = first; k <= last; ++k) {
        fs.CalculateUnit(k, &status);
        if (status < 0) return false;
    }
    return true;
}

// The value a unit shares with its lock group, or nullptr for a unit that
// shares none of that lock code: pressures among valves, expanders and
// separators; speeds among trains, and among compressors on curves.
double* LockedValue(UnitEntry& unit, int lock) {
    if (lock == lock_code::kPressure) {
        if (unit.type_code == unit_type::kValve && unit.valve) return &unit.valve->outlet_pressure;
        if (unit.type_code == unit_type::kExpander && unit.expander) return &unit.expander->P_set;
        if (unit.type_code == unit_type::kSeparator && unit.separator) return &unit.separator->set_pressure;
    }
    if (lock == lock_code::kSpeed) {
        if (unit.type_code == unit_type::kReCompTrain && unit.recomp_train) return &unit.recomp_train->speed;
        if (unit.type_code == unit_type::kCompressor && unit.compressor) return &unit.compressor->speed;
    }
    return nullptr;
}

// Trains share speeds only with trains, compressors on curves only with
// such compressors.
bool SameLockFamily(const UnitEntry& a, const UnitEntry& b, int lock) {
    return lock == lock_code::kPressure || a.type_code == b.type_code;
}

} // namespace

void ApplyLockGroup(Flowsheet& flowsheet, int u) {
    UnitEntry& unit = flowsheet.Unit(u);
    if (unit.lock_code == 0 || unit.lock_group == unit.name) return;
    double* value = LockedValue(unit, unit.lock_code);
    if (value == nullptr) return;
    for (int v = 0; v < flowsheet.UnitCount(); ++v) {
        UnitEntry& leader = flowsheet.Unit(v);
        if (v == u || leader.name != unit.lock_group || leader.lock_code != unit.lock_code ||
            leader.lock_group != leader.name || !SameLockFamily(leader, unit, unit.lock_code)) {
            continue;
        }
        if (const double* given = LockedValue(leader, unit.lock_code)) *value = *given;
        return;
    }
}

void GroupRecycleTrains(ProcessModel& model) {
    TrainGroups& g = model.train_groups;
    g = TrainGroups{};
    Flowsheet* fs = model.flowsheet();
    if (fs == nullptr) return;
    // Until a group's secant takes it up, no train's target is sought.
    for (int u = 0; u < fs->UnitCount(); ++u) {
        if (IsTrain(fs->Unit(u))) Train(fs->Unit(u)).target_sought = false;
    }
    int length = 0;
    for (int u = fs->PreCalcMark(); u < fs->CalcMark(); ++u) {
        const UnitEntry& leader = fs->Unit(u);
        if (!IsLeader(leader) || g.count >= kTrainGroupsOpened) continue;
        g.starts[g.count] = length;
        ++g.count;
        for (int v = fs->PreCalcMark(); v < fs->CalcMark(); ++v) {
            const UnitEntry& member = fs->Unit(v);
            if (IsTrain(member) && member.lock_group == leader.lock_group && length < TrainGroups::kMaxMembers) {
                g.members[length++] = v;
            }
        }
    }
    g.starts[g.count] = length;
}

void ShareTrainValues(ProcessModel& model) {
    Flowsheet* fs = model.flowsheet();
    if (fs == nullptr) return;
    for (int u = fs->PreCalcMark(); u < fs->CalcMark(); ++u) {
        const UnitEntry& leader = fs->Unit(u);
        if (!IsLeader(leader)) continue;
        const double speed = Train(leader).speed;
        for (int v = fs->PreCalcMark(); v < fs->CalcMark(); ++v) {
            const UnitEntry& member = fs->Unit(v);
            if (IsTrain(member) && member.lock_group == leader.lock_group) Train(member).speed = speed;
        }
    }
}

void SolveTrainSpecification(ProcessModel& model, int u, int& status) {
    status = 0;
    const TrainGroups& g = model.train_groups;
    Flowsheet* fs = model.flowsheet();
    if (fs == nullptr || g.count == 0) return;
    int group = -1;
    if (u == g.members[g.starts[0]] && g.starts[1] > g.starts[0]) {
        group = 0;
    } else if (g.count >= 2 && g.starts[2] > g.starts[1] && u == g.members[g.starts[1]]) {
        group = 1;
    }
    if (group < 0) return;

    const int first = g.members[g.starts[group]];
    const int last = g.members[g.starts[group + 1] - 1];
    ReCompTrain& L = Train(fs->Unit(last));
    if (L.train_control_flag != 1) return;
    L.target_sought = true;
    L.secant_steps = 0;
    // The trial speed goes to the group's leader, from which the sharing
    // hands it to every member; with the leader last, that is the last
    // train's own speed.
    ReCompTrain* leader = &L;
    for (int k = g.starts[group]; k < g.starts[group + 1]; ++k) {
        const UnitEntry& member = fs->Unit(g.members[k]);
        if (IsLeader(member)) leader = &Train(member);
    }
    const auto trial = [&](double speed, double* pressure) {
        leader->speed = speed;
        L.speed = speed;
        ShareTrainValues(model);
        if (!CalculateRange(*fs, first, last, status)) return false;
        *pressure = L.outlet_pressure;
        return true;
    };

    const double target = L.target_pressure;
    if (!CalculateRange(*fs, first, last, status)) return;
    double xa = L.speed;
    double ya = L.outlet_pressure;
    double xb = ya >= target ? xa - kSecantFirstStep_rpm : xa + kSecantFirstStep_rpm;
    double yb = 0.0;
    if (!trial(xb, &yb)) return;
    for (int it = 0; it < L.secant_limit; ++it) {
        L.secant_steps = it + 1;
        double x = yb == ya ? xa : xa + (target - ya) * (xb - xa) / (yb - ya);
        x = std::clamp(x, xb - kSecantMaxStep_rpm, xb + kSecantMaxStep_rpm);
        double y = 0.0;
        if (!trial(x, &y)) return;
        if (std::fabs(y - target) < L.secant_tolerance) return;
        xa = xb;
        ya = yb;
        xb = x;
        yb = y;
    }
}

} // namespace orv::flowsheet
