// The server's class on the session bus: the bus name, object paths,
// interfaces and members under which clients reach OrvFuncs; the dispatch of
// bus calls to an automation object; and the serving half of the server's
// host, which registers the class object on the bus and runs the loop that
// carries every call of every client.
//
// A client calls CreateInstance on the factory object "/OrvServer"
// (interface "OrvServer.IClassFactory") of the bus name "OrvServer.OrvFuncs"
// and gets the path "/OrvServer/OrvFuncs/<n>" of its own object, which carries
// the interface "OrvServer.IOrvFuncs" with every member of IOrvFuncs under
// its own name, and Release. The event interface "OrvServer._IOrvFuncsEvents"
// is declared on every object and never raised.
#pragma once

#include "platform/dbus_automation.hpp"
#include "platform/dbus_server.hpp"
#include "platform/registration.hpp"
#include "platform/service.hpp"
#include "server/orvfuncs.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace orv::server {

namespace bus {
inline constexpr std::string_view kBusName = "OrvServer.OrvFuncs";
inline constexpr std::string_view kFactoryPath = "/OrvServer";
inline constexpr std::string_view kFactoryInterface = "OrvServer.IClassFactory";
inline constexpr std::string_view kObjectPathPrefix = "/OrvServer/OrvFuncs/";
inline constexpr std::string_view kInterface = "OrvServer.IOrvFuncs";
inline constexpr std::string_view kEventInterface = "OrvServer._IOrvFuncsEvents";
// A fault of the server itself inside a call (no process model installed,
// memory exhausted); a failed calculation is no fault and is read through
// OutData and GetError.
inline constexpr std::string_view kFailedError = "OrvServer.Error.Failed";
// A call that reaches a server that is stopping ("the server is stopping"):
// the service was asked to stop while a calculation ran.
inline constexpr std::string_view kStoppingError = "OrvServer.Error.Stopping";
} // namespace bus

// The class as the bus layer serves it and clients reach it.
platform::AutomationClass OrvFuncsBusClass();

// The names under which the server is registered.
platform::ServerIdentity OrvServerIdentity();

// Bus calls to one automation object, by member number.
class OrvFuncsTarget final : public platform::AutomationTarget {
public:
    explicit OrvFuncsTarget(std::unique_ptr<IOrvFuncs> object);
    platform::Variant Invoke(std::int32_t dispid, const platform::CallInput& input) override;

private:
    std::unique_ptr<IOrvFuncs> object_;
};

// Creates the object behind each CreateInstance.
using ObjectFactory = std::function<std::unique_ptr<IOrvFuncs>()>;

// The serving half of the host: what platform::RunHost calls to register
// the class object, run the loop, stop it and withdraw the class object.
class OrvFuncsBusHost {
public:
    struct Options {
        // The bus to serve on; empty: the bus that started the server by
        // activation, or else the session bus.
        std::string address;
        // Empty: a new OrvFuncs over the process's calculation driver.
        ObjectFactory makeObject;
        // Objects one client connection may hold at once (0: the default, 16).
        std::size_t maxObjectsPerClient = 0;
    };

    OrvFuncsBusHost() : OrvFuncsBusHost(Options{}) {}
    explicit OrvFuncsBusHost(Options options);
    ~OrvFuncsBusHost();
    OrvFuncsBusHost(const OrvFuncsBusHost&) = delete;
    OrvFuncsBusHost& operator=(const OrvFuncsBusHost&) = delete;

    // The callbacks refer to this host, which must outlive their use.
    platform::HostCallbacks Callbacks();

    // Connects and takes the bus name. A local server leaves the loop when
    // its last object is released, a service only when asked. Throws
    // platform::BusError when the bus refuses.
    void Register(bool asService);
    void RunLoop();
    // Safe from any thread, also before Register: the loop then ends as
    // soon as it starts.
    void RequestQuit();
    void Revoke();

private:
    Options options_;
    std::mutex mutex_;  // guards server_ and quit_ against RequestQuit
    std::unique_ptr<platform::AutomationServer> server_;
    bool quit_ = false;
};

// The program entry of the server executable: switches, registration and
// start by the host, serving through OrvFuncsBusHost.
// "--max-objects-per-client N" sets how many objects one client connection
// may hold at once (default 16) and "--max-data-file-size MB" the largest
// file read as input (configuration, column and data files, the fluid
// definition and characterisation files; default 64 MB); a registration
// records them as well.
// "--data-dir DIR" sets the directory of the fluid definition file and the
// characterisation trace files; the other words go to the host. A
// registration records the directory (absolute; without the option
// $XDG_DATA_HOME/orvserver, created) in the command line of the server the
// bus or systemd starts, and a server started with it works there.
int OrvServerMain(int argc, const char* const* argv);

} // namespace orv::server
