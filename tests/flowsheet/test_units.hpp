// Test units for the process model's solver, report and export: units of a
// kind that no statement creates (PhaseCalc's code), each calculating by a
// behaviour set for its name, with a log of every calculation in order.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "flowsheet/flowsheet.hpp"
#include "flowsheet/process_model.hpp"
#include "properties/stream.hpp"
#include "properties/stream_table.hpp"

namespace orv::flowsheet::test_units {

inline constexpr int kTestUnit = unit_type::kPhaseCalc;

using Behaviour = std::function<void(Flowsheet& flowsheet, int& status)>;

struct TestUnitWorld {
    std::map<std::string, Behaviour> behaviours;
    std::vector<std::string> calls;
};

inline TestUnitWorld& World() {
    static TestUnitWorld world;
    return world;
}

inline void CalcTestUnit(Flowsheet& flowsheet, UnitEntry& unit, int& status) {
    World().calls.push_back(unit.name);
    const auto it = World().behaviours.find(unit.name);
    if (it != World().behaviours.end()) it->second(flowsheet, status);
}

// Installs the test unit kind for the object's lifetime and clears the
// behaviours and the log.
class ScopedTestUnits {
public:
    ScopedTestUnits() : saved_(RegisterUnitKind(kTestUnit, {&CalcTestUnit, nullptr, nullptr})) {
        World() = TestUnitWorld{};
    }
    ~ScopedTestUnits() {
        RegisterUnitKind(kTestUnit, saved_);
        World() = TestUnitWorld{};
    }
    ScopedTestUnits(const ScopedTestUnits&) = delete;
    ScopedTestUnits& operator=(const ScopedTestUnits&) = delete;

private:
    UnitKindOps saved_;
};

// Installs a unit kind's dispatch and model operations for the object's
// lifetime.
class ScopedKind {
public:
    ScopedKind(int code, UnitKindOps ops, ModelKindOps model_ops)
        : code_(code), saved_(RegisterUnitKind(code, ops)), saved_model_(RegisterModelKind(code, model_ops)) {}
    ~ScopedKind() {
        RegisterUnitKind(code_, saved_);
        RegisterModelKind(code_, saved_model_);
    }
    ScopedKind(const ScopedKind&) = delete;
    ScopedKind& operator=(const ScopedKind&) = delete;

private:
    int code_;
    UnitKindOps saved_;
    ModelKindOps saved_model_;
};

// A stream at pressure P (bar) and temperature T (K), enthalpy H (kJ/kg),
// phase code, with the given component flows (ton/h) from component 1 on.
inline Stream MakeStream(double P_bar, double T_K, double H_kJkg, int phase,
                         std::vector<double> flows_tph) {
    Stream s;
    s.phase_known = 1;
    s.phase = phase;
    s.pressure_known = 1;
    s.pressure = P_bar;
    s.temperature_known = 1;
    s.temperature = T_K;
    s.enthalpy_known = 1;
    s.enthalpy = H_kJkg;
    for (std::size_t i = 0; i < flows_tph.size() && i < s.flows.size(); ++i) s.flows[i] = flows_tph[i];
    return s;
}

// Adds a test unit of that name and behaviour to the flowsheet.
inline void AddTestUnit(Flowsheet& flowsheet, const std::string& name, Behaviour behaviour = {}) {
    flowsheet.AddUnit(name, kTestUnit);
    if (behaviour) World().behaviours[name] = std::move(behaviour);
}

// Stores a fixed stream into stream `name`.
inline Behaviour Source(std::string name, Stream value) {
    return [name = std::move(name), value](Flowsheet& fs, int&) {
        value.Store(*fs.stream_table(), fs.FindOrAddStream(name));
    };
}

// out := a + b: the flows added, the state of a (b may be unknown).
inline Behaviour Mix(std::string a, std::string b, std::string out) {
    return [=](Flowsheet& fs, int&) {
        StreamTable& t = *fs.stream_table();
        Stream sa;
        Stream sb;
        sa.Load(t, fs.FindOrAddStream(a));
        sb.Load(t, fs.FindOrAddStream(b));
        Stream mixed = sa;
        AddFlows(sa, sb, &mixed);
        mixed.Store(t, fs.FindOrAddStream(out));
    };
}

// part := fraction x in, rest := the remainder; both at the state of in.
inline Behaviour Split(std::string in, double fraction, std::string part, std::string rest) {
    return [=](Flowsheet& fs, int&) {
        StreamTable& t = *fs.stream_table();
        Stream s;
        s.Load(t, fs.FindOrAddStream(in));
        Stream p = s;
        Stream r = s;
        SplitFlows(s, fraction, &p, &r);
        p.Store(t, fs.FindOrAddStream(part));
        r.Store(t, fs.FindOrAddStream(rest));
    };
}

} // namespace orv::flowsheet::test_units
