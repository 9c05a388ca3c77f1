// The client library: an automation object of the server, reached over the
// session bus, with the members of IOrvFuncs.
//
// Constructing an OrvClient connects to the bus and creates one object on
// the server, which the bus starts by activation when it is not running;
// destroying it releases the object. Each call waits for its reply as long
// as a calculation may take. As with the object in process, a failed
// calculation is read through OutData and GetError; the members throw
// platform::BusError only when the server or the bus fails (no server, a
// server that went away, a fault of the server itself), and
// platform::BusValueError when an argument cannot cross the bus. A server
// that stopped (a stop request, or an end during the call) is said in words:
// "the server stopped before the result was read; ...", the bus's error
// name kept.
#pragma once

#include "platform/dbus_client.hpp"
#include "server/orv_identifiers.hpp"
#include "server/orvfuncs.hpp"

#include <chrono>
#include <cstdint>
#include <string>

namespace orv::client {

class OrvClient final : public server::IOrvFuncs {
public:
    struct Options {
        // The bus of the server; empty: the session bus.
        std::string address;
        std::chrono::microseconds callTimeout = platform::kLongCallTimeout;
    };

    OrvClient() : OrvClient(Options{}) {}
    explicit OrvClient(Options options);
    ~OrvClient() override;

    void InData(const platform::Variant& lines) override;
    platform::Variant OutData() override;
    void Calculate() override;
    platform::Variant GetArray(std::int32_t id) override;
    void DoCalc(std::int32_t mode) override;
    platform::Variant GetX() override;
    platform::Variant GetValuesX() override;
    platform::Variant GetValuesF() override;
    platform::Variant GetValuesE() override;
    platform::Variant GetValuesG() override;
    platform::Variant GetF() override;
    platform::Variant GetE() override;
    platform::Variant GetG() override;
    platform::Variant GetError() override;
    platform::Variant GetErrorText() override;

    // Releases the object on the server now; later calls fail.
    void Release();

    // The object's path on the bus.
    const std::string& ObjectPath() const noexcept { return object_.Path(); }

private:
    platform::Variant Call(server::ids::Dispid member, const platform::CallInput& input = {});

    platform::AutomationConnection connection_;
    platform::RemoteObject object_;
};

} // namespace orv::client
