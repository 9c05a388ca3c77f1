// The automation-client layer: the one way the process model reaches an
// outside simulator (the OpenServer automation server, HYSYS, the simulator
// of unit kind 26). These are Windows automation servers; on this platform a
// program is reached only through a provider installed for its program
// identifier. Without one, creating a client fails with an error that says
// the program is not available. No provider ships with the system; tests
// install scripted stand-ins.
//
// Every failing call raises AutomationError, carrying the failure code (an
// automation result code), the interface or dispatch identifier called and a
// text.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/automation_types.hpp"

namespace orv::flowsheet {
class ProiiModel;
class StreamTable;
} // namespace orv::flowsheet

namespace orv::platform {

// Program identifiers of the outside simulators.
inline constexpr std::string_view kOpenServerProgId = "PX32.OpenServer.1";
inline constexpr std::string_view kHysysProgId = "HYSYS.Application";
inline constexpr std::string_view kProcessSimulatorProgId = "OrvServer.ProcessSimulator26";

// Failure codes the layer itself gives (automation result codes).
namespace automation_code {
inline constexpr std::int32_t kClassNotRegistered = static_cast<std::int32_t>(0x80040154u);  // no provider
inline constexpr std::int32_t kNoInterface = static_cast<std::int32_t>(0x80004002u);  // provider lacks the interface
inline constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);         // unspecified failure
inline constexpr std::int32_t kMemberNotFound = static_cast<std::int32_t>(0x80020003u);
inline constexpr std::int32_t kTypeMismatch = static_cast<std::int32_t>(0x80020005u);
} // namespace automation_code

class AutomationError : public std::runtime_error {
public:
    AutomationError(std::int32_t code, std::string identifier, std::string text);

    std::int32_t code() const noexcept { return code_; }
    // The interface or dispatch identifier called ("PX32.OpenServer.1",
    // "DISPID 3", "IProcessSimulator::Calculate").
    const std::string& identifier() const noexcept { return identifier_; }
    const std::string& text() const noexcept { return text_; }
    // "code 0x80040154, <identifier>: <text>"
    std::string Describe() const;

private:
    std::int32_t code_;
    std::string identifier_;
    std::string text_;
};

// An automation object reached by dispatch identifiers with text arguments.
class DispatchObject {
public:
    virtual ~DispatchObject() = default;
    virtual Variant Invoke(int dispid, std::span<const std::string> arguments) = 0;
};

// The simulator of unit kind 26: its four calls, each handed the unit with
// its lists and the flowsheet's stream table. No result is used.
class ProcessSimulatorObject {
public:
    virtual ~ProcessSimulatorObject() = default;
    virtual void Construct(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table) = 0;
    virtual void Initialise(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table) = 0;
    virtual void Calculate(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table) = 0;
    virtual void Close(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table) = 0;
};

class HysysObject;  // platform/hysys_client.hpp

// What reaches the programs of one program identifier: objects created as
// in-process server, in-process handler or local server, and the start-up
// and release of the component library they need. The creators not
// overridden refuse with kNoInterface.
class AutomationProvider {
public:
    virtual ~AutomationProvider() = default;

    virtual void StartUp() {}
    virtual void Release() {}
    virtual std::unique_ptr<DispatchObject> CreateDispatch(std::string_view prog_id);
    virtual std::unique_ptr<ProcessSimulatorObject> CreateProcessSimulator(std::string_view prog_id);
    virtual std::unique_ptr<HysysObject> CreateHysys(std::string_view prog_id);

private:
    friend class ComInitGuard;
    int guards_ = 0;  // live ComInitGuard objects on this provider
};

// Installs the provider of a program identifier (nullptr removes it) and
// returns the previous one, so a test can restore it.
std::shared_ptr<AutomationProvider> InstallAutomationProvider(std::string_view prog_id,
                                                              std::shared_ptr<AutomationProvider> provider);
std::shared_ptr<AutomationProvider> FindAutomationProvider(std::string_view prog_id);

// The provider of a program identifier, or AutomationError
// (kClassNotRegistered, the identifier, "... is not available ...").
std::shared_ptr<AutomationProvider> RequireAutomationProvider(std::string_view prog_id);

// The component library's start-up and release for the clients of one
// provider: the first guard on a provider starts it up, the last one gone
// releases it. A guard without a provider does nothing. Every client holds
// one for as long as it lives.
class ComInitGuard {
public:
    ComInitGuard() = default;
    explicit ComInitGuard(std::shared_ptr<AutomationProvider> provider);
    ~ComInitGuard();
    ComInitGuard(ComInitGuard&& other) noexcept;
    ComInitGuard& operator=(ComInitGuard&& other) noexcept;
    ComInitGuard(const ComInitGuard&) = delete;
    ComInitGuard& operator=(const ComInitGuard&) = delete;

private:
    void Reset() noexcept;
    std::shared_ptr<AutomationProvider> provider_;
};

// An object of a provider with the component library held for it.
template <class Object>
struct AutomationInstance {
    ComInitGuard guard;  // declared first: outlives the object
    std::unique_ptr<Object> object;
};

// Creates an object of the program: finds its provider (or fails with "not
// available"), starts the component library and runs the creator on the
// provider. A creator that fails or gives no object fails as a call of
// `identifier`; the component library is then released again.
template <class Object, class Creator>
AutomationInstance<Object> CreateAutomationInstance(std::string_view prog_id, std::string_view identifier,
                                                    Creator&& create);

// Dispatch identifiers of the OpenServer automation server.
namespace openserver_dispid {
inline constexpr int kGetValue = 1;            // read a tag: tag -> text
inline constexpr int kSetValue = 3;            // set a tag: tag, value text -> integer
inline constexpr int kDoCommand = 5;           // run a command -> integer
inline constexpr int kDoSimulationCommand = 10;  // run a calculation command -> integer
inline constexpr int kIsBusy = 13;             // application text ("NAME.") -> 0 when not busy
} // namespace openserver_dispid

// A client of the OpenServer automation server.
class OpenServerClient {
public:
    // Creates the instance from "PX32.OpenServer.1"; AutomationError when it
    // is not available or the provider fails.
    static OpenServerClient Create();

    std::string GetValue(const std::string& tag);
    int SetValue(const std::string& tag, const std::string& value);
    int DoCommand(const std::string& command);
    int DoSimulationCommand(const std::string& command);
    int IsBusy(const std::string& application);

private:
    explicit OpenServerClient(AutomationInstance<DispatchObject> instance) : instance_(std::move(instance)) {}
    Variant Call(int dispid, std::span<const std::string> arguments);
    int CallForInteger(int dispid, std::span<const std::string> arguments);

    AutomationInstance<DispatchObject> instance_;
};

// A client of the simulator of unit kind 26.
class ProcessSimulatorClient {
public:
    // Creates the instance from kProcessSimulatorProgId.
    static ProcessSimulatorClient Create();

    void Construct(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table);
    void Initialise(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table);
    void Calculate(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table);
    void Close(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table);

private:
    explicit ProcessSimulatorClient(AutomationInstance<ProcessSimulatorObject> instance)
        : instance_(std::move(instance)) {}

    AutomationInstance<ProcessSimulatorObject> instance_;
};

// Runs an outside call; any failure leaves as AutomationError naming the
// identifier called, with the provider's code and text (kFail for a failure
// that carries no code).
template <class Call>
decltype(auto) GuardedCall(std::string_view identifier, Call&& call) {
    try {
        return call();
    } catch (const AutomationError& e) {
        throw AutomationError(e.code(), std::string(identifier), e.text());
    } catch (const std::exception& e) {
        throw AutomationError(automation_code::kFail, std::string(identifier), e.what());
    } catch (...) {
        throw AutomationError(automation_code::kFail, std::string(identifier), "unknown failure");
    }
}

template <class Object, class Creator>
AutomationInstance<Object> CreateAutomationInstance(std::string_view prog_id, std::string_view identifier,
                                                    Creator&& create) {
    std::shared_ptr<AutomationProvider> provider = RequireAutomationProvider(prog_id);
    AutomationInstance<Object> instance{ComInitGuard(provider), nullptr};
    instance.object = GuardedCall(identifier, [&] { return create(*provider); });
    if (!instance.object) throw AutomationError(automation_code::kFail, std::string(identifier), "no object was created");
    return instance;
}

} // namespace orv::platform
