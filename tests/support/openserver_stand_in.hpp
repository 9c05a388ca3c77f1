// A scripted stand-in of the OpenServer automation server, installed as the
// provider of "PX32.OpenServer.1" for as long as a ScopedOpenServer lives:
// tags hold texts, every call is logged as (dispatch id, arguments), busy
// counters per application answer the busy poll, commands may trigger
// scripted reactions, and failures can be injected per dispatch id and
// first argument.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation_client.hpp"
#include "support/scoped_provider.hpp"
#include "platform/automation_types.hpp"

namespace orv::test {

struct OpenServerCall {
    int dispid = 0;
    std::vector<std::string> arguments;
    friend bool operator==(const OpenServerCall&, const OpenServerCall&) = default;
};

struct OpenServerState {
    std::map<std::string, std::string> tags;
    std::vector<OpenServerCall> log;
    // Remaining busy answers per application text ("NAME."); each poll takes
    // one, and 0 answers "not busy".
    std::map<std::string, int> busy;
    // Runs when a command (dispatch id 5 or 10) with that exact text is run.
    std::map<std::string, std::function<void(OpenServerState&)>> on_command;
    // A call with this dispatch id (and first argument, when given) fails
    // with the code.
    struct Failure {
        int dispid = 0;
        std::optional<std::string> argument;
        std::int32_t code = platform::automation_code::kFail;
    };
    std::vector<Failure> failures;
    int instances = 0;   // objects created
    int start_ups = 0;   // component-library start-ups
    int releases = 0;    // component-library releases
    int live_objects = 0;

    // The logged calls with one dispatch id.
    std::vector<OpenServerCall> Calls(int dispid) const {
        std::vector<OpenServerCall> out;
        for (const OpenServerCall& c : log)
            if (c.dispid == dispid) out.push_back(c);
        return out;
    }
};

class OpenServerStandIn : public platform::DispatchObject {
public:
    explicit OpenServerStandIn(std::shared_ptr<OpenServerState> state) : state_(std::move(state)) {
        ++state_->live_objects;
    }
    ~OpenServerStandIn() override { --state_->live_objects; }

    platform::Variant Invoke(int dispid, std::span<const std::string> arguments) override {
        namespace id = platform::openserver_dispid;
        OpenServerState& s = *state_;
        const std::vector<std::string> args(arguments.begin(), arguments.end());
        s.log.push_back({dispid, args});
        for (const OpenServerState::Failure& f : s.failures) {
            if (f.dispid == dispid && (!f.argument || (!args.empty() && args[0] == *f.argument))) {
                throw platform::AutomationError(f.code, "DISPID " + std::to_string(dispid), "injected failure");
            }
        }
        switch (dispid) {
        case id::kGetValue: {
            const auto it = s.tags.find(args.at(0));
            return platform::Variant(it != s.tags.end() ? it->second : std::string());
        }
        case id::kSetValue:
            s.tags[args.at(0)] = args.at(1);
            return platform::Variant(0.0);
        case id::kDoCommand:
        case id::kDoSimulationCommand: {
            const auto it = s.on_command.find(args.at(0));
            if (it != s.on_command.end()) it->second(s);
            return platform::Variant(0.0);
        }
        case id::kIsBusy: {
            int& left = s.busy[args.at(0)];
            if (left <= 0) return platform::Variant(0.0);
            --left;
            return platform::Variant(1.0);
        }
        default:
            throw platform::AutomationError(platform::automation_code::kMemberNotFound,
                                            "DISPID " + std::to_string(dispid), "no such member");
        }
    }

private:
    std::shared_ptr<OpenServerState> state_;
};

class OpenServerProvider : public platform::AutomationProvider {
public:
    explicit OpenServerProvider(std::shared_ptr<OpenServerState> state) : state_(std::move(state)) {}
    void StartUp() override { ++state_->start_ups; }
    void Release() override { ++state_->releases; }
    std::unique_ptr<platform::DispatchObject> CreateDispatch(std::string_view) override {
        ++state_->instances;
        return std::make_unique<OpenServerStandIn>(state_);
    }

private:
    std::shared_ptr<OpenServerState> state_;
};

// Installs the stand-in for its lifetime and restores the previous provider.
class ScopedOpenServer : public ScopedProvider<OpenServerState, OpenServerProvider> {
public:
    ScopedOpenServer() : ScopedProvider(platform::kOpenServerProgId) {}
};

} // namespace orv::test
