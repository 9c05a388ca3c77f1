// A scripted stand-in of the HYSYS application, installed as the provider of
// "HYSYS.Application" for as long as a ScopedHysys lives. Cases are found by
// name; a case holds material streams (temperature, pressure in bar, molar
// flow in kgmole/h, mass flow in kg/h, vapour fraction, four component
// arrays with their lower bounds) and energy streams (heat flow in kW). A
// value asked for in another unit than the stand-in keeps fails, so the
// unit texts are checked too. Switching the solver from off to on runs the
// scripted solve. Every call is logged in order; calls can be made to fail.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/hysys_client.hpp"
#include "support/scoped_provider.hpp"

namespace orv::test {

struct HysysMaterialStream {
    double temperature = 0.0;
    double pressure_bar = 0.0;
    double molar_flow_kgmoleh = 0.0;
    double mass_flow_kgh = 0.0;
    double vapour_fraction = 0.0;
    std::map<platform::HysysArray, platform::HysysComponents> arrays;
};

struct HysysCase {
    std::map<std::string, HysysMaterialStream> material;
    std::map<std::string, double> energy_kW;
};

struct HysysState {
    std::map<std::string, HysysCase> cases;
    std::function<void(HysysCase&)> solve;  // runs when the solver is switched on
    std::vector<std::string> log;
    std::set<std::string> failing_calls;    // by the name the log shows first
    bool solver_on = true;                  // as a freshly opened case
    bool application_flag = false;
    bool case_flag = false;
    int solves = 0;
    int instances = 0;
    int live_objects = 0;
    std::string open_case;

    HysysCase& Case() { return cases.at(open_case); }
};

class HysysStandIn : public platform::HysysObject {
public:
    // Handles: fixed objects, then material streams from 100 and energy
    // streams from 10000, by their position in the case's maps.
    enum : std::int64_t { kCases = 1, kCase, kSolver, kFlowsheet, kMaterial, kEnergy };

    explicit HysysStandIn(std::shared_ptr<HysysState> state) : state_(std::move(state)) { ++state_->live_objects; }
    ~HysysStandIn() override { --state_->live_objects; }

    void SetApplicationFlag(bool value) override {
        Log("SetApplicationFlag");
        state_->application_flag = value;
    }
    platform::HysysRef CaseCollection() override { return Log("CaseCollection"), platform::HysysRef{kCases}; }
    platform::HysysRef OpenCase(platform::HysysRef collection, const std::string& name) override {
        Log("OpenCase " + name);
        if (collection.id != kCases || state_->cases.count(name) == 0) {
            throw platform::AutomationError(platform::automation_code::kFail, "stand-in", "no case " + name);
        }
        state_->open_case = name;
        return platform::HysysRef{kCase};
    }
    void SetCaseFlag(platform::HysysRef, bool value) override {
        Log("SetCaseFlag");
        state_->case_flag = value;
    }
    platform::HysysRef Solver(platform::HysysRef) override { return Log("Solver"), platform::HysysRef{kSolver}; }
    platform::HysysRef Flowsheet(platform::HysysRef) override { return Log("Flowsheet"), platform::HysysRef{kFlowsheet}; }
    void SetSolverActive(platform::HysysRef solver, bool on) override {
        Log(on ? "SolverOn" : "SolverOff");
        if (solver.id != kSolver) throw platform::AutomationError(platform::automation_code::kFail, "stand-in", "no solver");
        const bool was = state_->solver_on;
        state_->solver_on = on;
        if (on && !was) {
            ++state_->solves;
            if (state_->solve) state_->solve(state_->Case());
        }
    }
    platform::HysysRef MaterialStreams(platform::HysysRef) override {
        return Log("MaterialStreams"), platform::HysysRef{kMaterial};
    }
    platform::HysysRef EnergyStreams(platform::HysysRef) override { return Log("EnergyStreams"), platform::HysysRef{kEnergy}; }
    platform::HysysRef Item(platform::HysysRef collection, const std::string& name) override {
        Log("Item " + name);
        HysysCase& c = state_->Case();
        if (collection.id == kMaterial) {
            const auto it = c.material.find(name);
            if (it == c.material.end()) return {};
            return platform::HysysRef{100 + std::distance(c.material.begin(), it)};
        }
        if (collection.id == kEnergy) {
            const auto it = c.energy_kW.find(name);
            if (it == c.energy_kW.end()) {
                throw platform::AutomationError(platform::automation_code::kFail, "stand-in", "no energy stream");
            }
            return platform::HysysRef{10000 + std::distance(c.energy_kW.begin(), it)};
        }
        return {};
    }
    double GetValue(platform::HysysRef stream, platform::HysysVariable variable, const std::string& unit) override {
        Log("GetValue " + NameOf(stream) + " " + VariableName(variable) + " " + unit);
        return Slot(stream, variable, unit);
    }
    void SetValue(platform::HysysRef stream, platform::HysysVariable variable, double value,
                  const std::string& unit) override {
        Log("SetValue " + NameOf(stream) + " " + VariableName(variable) + " " + std::to_string(value) + " " + unit);
        Slot(stream, variable, unit) = value;
    }
    platform::HysysComponents GetComponents(platform::HysysRef stream, platform::HysysArray array) override {
        Log("GetComponents " + NameOf(stream) + " " + ArrayName(array));
        return Material(stream).arrays[array];
    }
    void SetComponents(platform::HysysRef stream, platform::HysysArray array,
                       const platform::HysysComponents& components) override {
        Log("SetComponents " + NameOf(stream) + " " + ArrayName(array));
        Material(stream).arrays[array] = components;
    }

    static std::string VariableName(platform::HysysVariable v) {
        switch (v) {
        case platform::HysysVariable::Temperature: return "Temperature";
        case platform::HysysVariable::Pressure: return "Pressure";
        case platform::HysysVariable::MolarFlow: return "MolarFlow";
        case platform::HysysVariable::MassFlow: return "MassFlow";
        case platform::HysysVariable::VapourFraction: return "VapourFraction";
        case platform::HysysVariable::HeatFlow: return "HeatFlow";
        }
        return "?";
    }
    static std::string ArrayName(platform::HysysArray a) {
        switch (a) {
        case platform::HysysArray::MolarFlows: return "MolarFlows";
        case platform::HysysArray::MassFlows: return "MassFlows";
        case platform::HysysArray::MoleFractions: return "MoleFractions";
        case platform::HysysArray::MassFractions: return "MassFractions";
        }
        return "?";
    }

private:
    // Logs the call and fails it when its first word is a failing call.
    void Log(const std::string& entry) {
        state_->log.push_back(entry);
        const std::string call = entry.substr(0, entry.find(' '));
        if (state_->failing_calls.count(call) != 0) {
            throw platform::AutomationError(static_cast<std::int32_t>(0x80020009u), "stand-in " + call,
                                            "injected failure");
        }
    }
    std::string NameOf(platform::HysysRef ref) {
        HysysCase& c = state_->Case();
        if (ref.id >= 10000) return std::next(c.energy_kW.begin(), ref.id - 10000)->first;
        return std::next(c.material.begin(), ref.id - 100)->first;
    }
    HysysMaterialStream& Material(platform::HysysRef ref) {
        if (ref.id < 100 || ref.id >= 10000) {
            throw platform::AutomationError(platform::automation_code::kFail, "stand-in", "no material stream");
        }
        return std::next(state_->Case().material.begin(), ref.id - 100)->second;
    }
    double& Slot(platform::HysysRef ref, platform::HysysVariable variable, const std::string& unit) {
        using V = platform::HysysVariable;
        const auto expect = [&](const char* wanted) {
            if (unit != wanted) {
                throw platform::AutomationError(platform::automation_code::kTypeMismatch, "stand-in",
                                                "unit " + unit + " where " + wanted + " is kept");
            }
        };
        if (variable == V::HeatFlow) {
            expect("kW");
            if (ref.id < 10000) throw platform::AutomationError(platform::automation_code::kFail, "stand-in", "no heat flow");
            return std::next(state_->Case().energy_kW.begin(), ref.id - 10000)->second;
        }
        HysysMaterialStream& s = Material(ref);
        switch (variable) {
        case V::Temperature: expect(""); return s.temperature;
        case V::Pressure: expect("bar"); return s.pressure_bar;
        case V::MolarFlow: expect("kgmole/h"); return s.molar_flow_kgmoleh;
        case V::MassFlow: expect("kg/h"); return s.mass_flow_kgh;
        case V::VapourFraction: expect(""); return s.vapour_fraction;
        case V::HeatFlow: break;
        }
        throw platform::AutomationError(platform::automation_code::kFail, "stand-in", "no such variable");
    }

    std::shared_ptr<HysysState> state_;
};

class HysysProvider : public platform::AutomationProvider {
public:
    explicit HysysProvider(std::shared_ptr<HysysState> state) : state_(std::move(state)) {}
    std::unique_ptr<platform::HysysObject> CreateHysys(std::string_view) override {
        ++state_->instances;
        return std::make_unique<HysysStandIn>(state_);
    }

private:
    std::shared_ptr<HysysState> state_;
};

// Installs the stand-in for its lifetime and restores the previous provider.
class ScopedHysys : public ScopedProvider<HysysState, HysysProvider> {
public:
    ScopedHysys() : ScopedProvider(platform::kHysysProgId) {}
};

} // namespace orv::test
