// Installs a stand-in provider of a program identifier for the object's
// lifetime, with the state its objects share, and restores the previous
// provider afterwards.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/automation_client.hpp"

namespace orv::test {

template <class State, class Provider>
class ScopedProvider {
public:
    explicit ScopedProvider(std::string_view prog_id)
        : prog_id_(prog_id),
          state_(std::make_shared<State>()),
          previous_(platform::InstallAutomationProvider(prog_id_, std::make_shared<Provider>(state_))) {}
    ~ScopedProvider() { platform::InstallAutomationProvider(prog_id_, previous_); }
    ScopedProvider(const ScopedProvider&) = delete;
    ScopedProvider& operator=(const ScopedProvider&) = delete;

    State& state() { return *state_; }
    State* operator->() { return state_.get(); }

private:
    std::string prog_id_;
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::AutomationProvider> previous_;
};

} // namespace orv::test
