#include "client/orv_client.hpp"

#include "server/orvfuncs_bus.hpp"

#include <string_view>
#include <utility>

namespace orv::client {

using server::ids::Dispid;

namespace {

// The answers to a call on an object whose server has stopped: the server's
// own while it stops, none when it ended during the call, and its unique
// name unknown once it has gone.
bool ServerStopped(std::string_view error) {
    return error == server::bus::kStoppingError || error == "org.freedesktop.DBus.Error.NoReply" ||
           error == "org.freedesktop.DBus.Error.ServiceUnknown" ||
           error == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

} // namespace

OrvClient::OrvClient(Options options)
    : connection_(server::OrvFuncsBusClass(),
                  platform::ClientOptions{std::move(options.address), options.callTimeout}),
      object_(connection_.CreateInstance()) {}

OrvClient::~OrvClient() = default;

platform::Variant OrvClient::Call(Dispid member, const platform::CallInput& input) {
    try {
        return object_.Invoke(static_cast<std::int32_t>(member), input);
    } catch (const platform::BusError& e) {
        if (!ServerStopped(e.name())) throw;
        // The object and its tables went with the server.
        throw platform::BusError(e.name(),
                                 "the server stopped before the result was read; its tables went with it: read them "
                                 "before the server is stopped, and run the configuration again");
    }
}

void OrvClient::InData(const platform::Variant& lines) { Call(Dispid::InData, {lines, 0}); }
platform::Variant OrvClient::OutData() { return Call(Dispid::OutData); }
void OrvClient::Calculate() { Call(Dispid::Calculate); }
platform::Variant OrvClient::GetArray(std::int32_t id) { return Call(Dispid::GetArray, {{}, id}); }
void OrvClient::DoCalc(std::int32_t mode) { Call(Dispid::DoCalc, {{}, mode}); }
platform::Variant OrvClient::GetX() { return Call(Dispid::GetX); }
platform::Variant OrvClient::GetValuesX() { return Call(Dispid::GetValuesX); }
platform::Variant OrvClient::GetValuesF() { return Call(Dispid::GetValuesF); }
platform::Variant OrvClient::GetValuesE() { return Call(Dispid::GetValuesE); }
platform::Variant OrvClient::GetValuesG() { return Call(Dispid::GetValuesG); }
platform::Variant OrvClient::GetF() { return Call(Dispid::GetF); }
platform::Variant OrvClient::GetE() { return Call(Dispid::GetE); }
platform::Variant OrvClient::GetG() { return Call(Dispid::GetG); }
platform::Variant OrvClient::GetError() { return Call(Dispid::GetError); }
platform::Variant OrvClient::GetErrorText() { return Call(Dispid::GetErrorText); }

void OrvClient::Release() { object_.Release(); }

} // namespace orv::client
