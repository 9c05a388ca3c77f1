// The server executable's host: handles the switches "RegServer",
// "UnregServer" and "Service" and otherwise starts the server, as a service
// when it is registered as one and systemd started it, else as a local
// server.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/event_log.hpp"
#include "platform/registration.hpp"
#include "platform/service.hpp"

namespace orv::platform {

struct HostConfig {
    ServerIdentity identity;
    HostPaths paths = HostPaths::FromEnvironment();
    // The executable that the registration names; empty: this process's own.
    std::filesystem::path executable;
    // Words a registration records after the executable, for the server the
    // bus or systemd starts (its data directory).
    std::vector<std::string> serverArguments;
    // Null: the systemd user manager over the session bus.
    ServiceManager* serviceManager = nullptr;
    // Null: the journal for a service, standard output for a local server.
    EventLog* eventLog = nullptr;
    // Where registration failures and start errors are reported.
    std::FILE* messages = stderr;
};

// The program entry's work. With a switch, registers or unregisters and
// returns the result; without one, returns the error of a missing AppID key,
// or runs the server and returns its exit status.
int RunHost(int argc, const char* const* argv, const HostConfig& config, const HostCallbacks& callbacks);

// This process's executable, as an absolute path (empty if unknown).
std::filesystem::path CurrentExecutable();

} // namespace orv::platform
