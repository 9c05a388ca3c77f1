#include "platform/dbus_client.hpp"

#include "platform/dbus_connection.hpp"
#include "platform/dbus_value.hpp"

#include <sdbus-c++/IProxy.h>
#include <sdbus-c++/Message.h>
#include <sdbus-c++/Types.h>

#include <stdexcept>
#include <utility>

namespace orv::platform {

struct AutomationConnection::Shared {
    AutomationClass cls;
    ClientOptions options;
    std::unique_ptr<sdbus::IConnection> connection;

    // One call to `destination` (a bus name) and its reply, with the long
    // timeout.
    template <typename Fill>
    sdbus::MethodReply Call(const std::string& destination, const std::string& path,
                            const std::string& interface, const std::string& member, Fill fill) {
        try {
            auto proxy = sdbus::createProxy(*connection, destination, path);
            auto call = proxy->createMethodCall(interface, member);
            fill(call);
            return proxy->callMethod(call, options.callTimeout);
        } catch (const sdbus::Error& e) {
            throw detail::ToBusError(e);
        }
    }
};

AutomationConnection::AutomationConnection(AutomationClass description, ClientOptions options)
    : shared_(std::make_shared<Shared>()) {
    shared_->cls = std::move(description);
    shared_->options = std::move(options);
    const std::string address = shared_->options.address.empty() ? DefaultClientBusAddress()
                                                                 : shared_->options.address;
    shared_->connection = detail::ConnectToBus(address);
}

AutomationConnection::~AutomationConnection() = default;

RemoteObject AutomationConnection::CreateInstance() {
    auto reply = shared_->Call(shared_->cls.busName, shared_->cls.factoryPath,
                               shared_->cls.factoryInterface, "CreateInstance", [](sdbus::MethodCall&) {});
    sdbus::ObjectPath path;
    try {
        reply >> path;
    } catch (const sdbus::Error& e) {
        throw BusValueError("CreateInstance did not answer with an object path: " + e.getMessage());
    }
    // The object lives in the server that answered, which may be giving the
    // class's name to a new server meanwhile.
    std::string server = reply.getSender();
    if (server.empty()) server = shared_->cls.busName;
    return RemoteObject(shared_, std::move(server), std::move(path));
}

RemoteObject AutomationConnection::Open(std::string path) {
    return RemoteObject(shared_, shared_->cls.busName, std::move(path));
}

std::string AutomationConnection::UniqueName() const {
    return shared_->connection->getUniqueName();
}

RemoteObject::RemoteObject(std::shared_ptr<AutomationConnection::Shared> shared, std::string server,
                           std::string path)
    : shared_(std::move(shared)), server_(std::move(server)), path_(std::move(path)) {}

RemoteObject::RemoteObject(RemoteObject&& other) noexcept
    : shared_(std::move(other.shared_)),
      server_(std::move(other.server_)),
      path_(std::move(other.path_)),
      released_(other.released_) {
    other.released_ = true;
}

RemoteObject& RemoteObject::operator=(RemoteObject&& other) noexcept {
    if (this != &other) {
        try {
            Release();
        } catch (...) {
        }
        shared_ = std::move(other.shared_);
        server_ = std::move(other.server_);
        path_ = std::move(other.path_);
        released_ = other.released_;
        other.released_ = true;
    }
    return *this;
}

RemoteObject::~RemoteObject() {
    try {
        Release();
    } catch (...) {
        // The server or the bus is gone; the server frees the object when
        // this connection closes.
    }
}

Variant RemoteObject::Invoke(std::int32_t dispid, const CallInput& input) {
    const AutomationMember* member = nullptr;
    for (const AutomationMember& m : shared_->cls.members) {
        if (m.dispid == dispid) member = &m;
    }
    if (member == nullptr) {
        throw std::invalid_argument("no member numbered " + std::to_string(dispid) + " in " +
                                    shared_->cls.interfaceName);
    }
    auto reply = shared_->Call(server_, path_, shared_->cls.interfaceName, member->name,
                               [&](sdbus::MethodCall& call) {
                                   if (TakesValue(member->form)) WriteBusValue(call, input.value);
                                   if (TakesNumber(member->form)) call << input.number;
                               });
    if (!GivesValue(member->form)) return Variant();
    return ReadBusValue(reply);
}

void RemoteObject::Release() {
    if (released_ || shared_ == nullptr) return;
    released_ = true;
    shared_->Call(server_, path_, shared_->cls.interfaceName, "Release", [](sdbus::MethodCall&) {});
}

} // namespace orv::platform
