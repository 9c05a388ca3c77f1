// The client half of an automation server on the bus: a connection that
// creates objects on the server, and the objects' members as calls.
//
// Creating an object starts the server by bus activation when it is not
// running. Calls wait for their reply as long as a calculation may take
// (ClientOptions::callTimeout); a server that goes away answers every waiting
// call with an error at once, through the bus.
#pragma once

#include "platform/dbus_automation.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace orv::platform {

// How long a client waits for a reply by default: a whole optimisation runs
// within one call.
inline constexpr std::chrono::hours kLongCallTimeout{24};

struct ClientOptions {
    // The bus of the server; empty: DefaultClientBusAddress().
    std::string address;
    std::chrono::microseconds callTimeout = kLongCallTimeout;
};

class RemoteObject;

// One connection of a client to the server's bus.
class AutomationConnection {
public:
    // BusError when the address is refused or the bus cannot be reached.
    explicit AutomationConnection(AutomationClass description, ClientOptions options = {});
    ~AutomationConnection();
    AutomationConnection(const AutomationConnection&) = delete;
    AutomationConnection& operator=(const AutomationConnection&) = delete;

    // A new object on the server, owned by this connection. BusError when no
    // server can be reached or started, or it cannot create the object.
    RemoteObject CreateInstance();

    // The object at `path` of the server that owns the class's name now,
    // created by whichever connection: the server serves it only to its
    // creator.
    RemoteObject Open(std::string path);

    // This connection's unique name on the bus.
    std::string UniqueName() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// An object on the server. Its calls go to the server that created it (by
// that server's unique name), even after the server has given the class's
// name to a new one. It keeps its connection open while it lives and
// releases the object when destroyed (errors then are ignored).
class RemoteObject {
public:
    RemoteObject(RemoteObject&& other) noexcept;
    RemoteObject& operator=(RemoteObject&& other) noexcept;
    ~RemoteObject();

    // Calls the member numbered `dispid` with its input; returns its value
    // for the Get forms, an empty variant otherwise. std::invalid_argument
    // for a number the class does not have, BusValueError when the input
    // cannot cross the bus or the reply is malformed, BusError when the
    // server answers with an error.
    Variant Invoke(std::int32_t dispid, const CallInput& input = {});

    // Releases the object on the server; later calls fail. BusError when the
    // server refuses. Releasing twice does nothing.
    void Release();

    const std::string& Path() const noexcept { return path_; }

private:
    friend class AutomationConnection;
    RemoteObject(std::shared_ptr<AutomationConnection::Shared> shared, std::string server,
                 std::string path);

    std::shared_ptr<AutomationConnection::Shared> shared_;
    std::string server_;  // bus name the calls go to
    std::string path_;
    bool released_ = false;
};

} // namespace orv::platform
