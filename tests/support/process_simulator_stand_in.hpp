// A scripted stand-in of the simulator of unit kind 26, installed as the
// provider of its program identifier for as long as a ScopedProcessSimulator
// lives. It logs its calls ("Construct", "Initialise", "Calculate", "Close"
// with the unit's model text), and at each calculation writes scripted
// values into the unit's Constraint and Optimise items, found by their first
// name. Failures can be injected per call.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "flowsheet/units/proii_model.hpp"
#include "platform/automation_client.hpp"
#include "support/scoped_provider.hpp"

namespace orv::test {

struct ProcessSimulatorCall {
    std::string call;
    std::string model_text;
    friend bool operator==(const ProcessSimulatorCall&, const ProcessSimulatorCall&) = default;
};

struct ProcessSimulatorState {
    std::vector<ProcessSimulatorCall> log;
    std::map<std::string, double> values;  // first name of an item -> value written at each calculation
    std::set<std::string> failing_calls;   // calls that fail
    std::vector<const flowsheet::StreamTable*> tables;  // the stream table each call was handed
    int instances = 0;
    int live_objects = 0;
    int start_ups = 0;
    int releases = 0;

    std::vector<std::string> Calls() const {
        std::vector<std::string> out;
        for (const ProcessSimulatorCall& c : log) out.push_back(c.call);
        return out;
    }
};

class ProcessSimulatorStandIn : public platform::ProcessSimulatorObject {
public:
    explicit ProcessSimulatorStandIn(std::shared_ptr<ProcessSimulatorState> state) : state_(std::move(state)) {
        ++state_->live_objects;
    }
    ~ProcessSimulatorStandIn() override { --state_->live_objects; }

    void Construct(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table) override {
        Log("Construct", unit, table);
    }
    void Initialise(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table) override {
        Log("Initialise", unit, table);
    }
    void Calculate(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table) override {
        Log("Calculate", unit, table);
        for (flowsheet::ProiiConstraintItem& c : unit.constraint) Write(c.names[0], c.value);
        for (flowsheet::ProiiOptimiseItem& o : unit.optimise) Write(o.names[0], o.value);
    }
    void Close(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table) override { Log("Close", unit, table); }

private:
    void Log(const char* call, const flowsheet::ProiiModel& unit, const flowsheet::StreamTable* table) {
        state_->log.push_back({call, unit.model_text});
        state_->tables.push_back(table);
        if (state_->failing_calls.count(call) != 0) {
            throw platform::AutomationError(platform::automation_code::kFail, std::string("IProcessSimulator::") + call,
                                            "injected failure");
        }
    }
    void Write(const std::string& name, double& value) const {
        const auto it = state_->values.find(name);
        if (it != state_->values.end()) value = it->second;
    }

    std::shared_ptr<ProcessSimulatorState> state_;
};

class ProcessSimulatorProvider : public platform::AutomationProvider {
public:
    explicit ProcessSimulatorProvider(std::shared_ptr<ProcessSimulatorState> state) : state_(std::move(state)) {}
    void StartUp() override { ++state_->start_ups; }
    void Release() override { ++state_->releases; }
    std::unique_ptr<platform::ProcessSimulatorObject> CreateProcessSimulator(std::string_view) override {
        ++state_->instances;
        return std::make_unique<ProcessSimulatorStandIn>(state_);
    }

private:
    std::shared_ptr<ProcessSimulatorState> state_;
};

// Installs the stand-in for its lifetime and restores the previous provider.
class ScopedProcessSimulator : public ScopedProvider<ProcessSimulatorState, ProcessSimulatorProvider> {
public:
    ScopedProcessSimulator() : ScopedProvider(platform::kProcessSimulatorProgId) {}
};

} // namespace orv::test
