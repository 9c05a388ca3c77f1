/*
 * Keeps a process-wide table from program identifier to provider, guarded by one mutex, and builds
 * the outside-simulator clients on it. RequireAutomationProvider turns a missing entry into a
 * kClassNotRegistered error, and ComInitGuard counts the live guards of each provider so that
 * StartUp runs for the first and Release for the last. OpenServerClient sends each call as a
 * dispatch identifier with text arguments and checks the variant type of the result;
 * ProcessSimulatorClient forwards its four calls unchanged. Each outside call passes through
 * GuardedCall, so a failure leaves as AutomationError naming the dispatch or interface identifier
 * that was called.
 */
#include "platform/automation_client.hpp"
#include "platform/hysys_client.hpp"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace orv::platform {

namespace {

struct ProviderTable {
    std::mutex mutex;
    // std::less<> allows find with a std::string_view key without first building a std::string.
    std::map<std::string, std::shared_ptr<AutomationProvider>, std::less<>> providers;
};

ProviderTable& Providers() {
    // A function-local static is built on first use, and C++ makes that first initialisation
    // thread-safe.
    static ProviderTable table;
    return table;
}

std::string DispatchIdentifier(int dispid) { return "DISPID " + std::to_string(dispid); }

std::string SimulatorIdentifier(const char* call) { return std::string("IProcessSimulator::") + call; }

} // namespace

// what() carries only "identifier: text"; the code is added by Describe.
AutomationError::AutomationError(std::int32_t code, std::string identifier, std::string text)
    : std::runtime_error(identifier + ": " + text),
      code_(code),
      identifier_(std::move(identifier)),
      text_(std::move(text)) {}

std::string AutomationError::Describe() const {
    char code[16];
    // The cast to unsigned makes a negative result code print as its bit pattern, so
    // kClassNotRegistered prints as 0x80040154; "0x", eight digits and the terminator fit in the
    // 16 bytes.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(code_));
    return std::string("code ") + code + ", " + identifier_ + ": " + text_;
}

// These default creators name the program identifier, but CreateAutomationInstance runs them
// inside GuardedCall, which re-raises them under its own identifier while keeping kNoInterface.
std::unique_ptr<DispatchObject> AutomationProvider::CreateDispatch(std::string_view prog_id) {
    throw AutomationError(automation_code::kNoInterface, std::string(prog_id),
                          "the provider offers no dispatch interface");
}

std::unique_ptr<ProcessSimulatorObject> AutomationProvider::CreateProcessSimulator(std::string_view prog_id) {
    throw AutomationError(automation_code::kNoInterface, std::string(prog_id),
                          "the provider offers no process-simulator interface");
}

std::unique_ptr<HysysObject> AutomationProvider::CreateHysys(std::string_view prog_id) {
    throw AutomationError(automation_code::kNoInterface, std::string(prog_id),
                          "the provider offers no HYSYS application interface");
}

std::shared_ptr<AutomationProvider> InstallAutomationProvider(std::string_view prog_id,
                                                              std::shared_ptr<AutomationProvider> provider) {
    ProviderTable& table = Providers();
    const std::lock_guard lock(table.mutex);
    // The old entry is erased before the new one is emplaced, because emplace would not replace an
    // existing key.
    auto it = table.providers.find(prog_id);
    std::shared_ptr<AutomationProvider> previous;
    if (it != table.providers.end()) {
        previous = std::move(it->second);
        table.providers.erase(it);
    }
    // A null provider skips the emplace, so the call only removes the entry and returns what was
    // there.
    if (provider) table.providers.emplace(std::string(prog_id), std::move(provider));
    return previous;
}

std::shared_ptr<AutomationProvider> FindAutomationProvider(std::string_view prog_id) {
    ProviderTable& table = Providers();
    const std::lock_guard lock(table.mutex);
    const auto it = table.providers.find(prog_id);
    // The shared_ptr is returned by value, so a caller keeps the provider alive even if it is
    // replaced or removed afterwards.
    return it != table.providers.end() ? it->second : nullptr;
}

std::shared_ptr<AutomationProvider> RequireAutomationProvider(std::string_view prog_id) {
    // The table lock is already released here, so the throw happens outside it.
    std::shared_ptr<AutomationProvider> provider = FindAutomationProvider(prog_id);
    if (!provider) {
        throw AutomationError(automation_code::kClassNotRegistered, std::string(prog_id),
                              "the program " + std::string(prog_id) +
                                  " is not available: no automation provider is installed for it");
    }
    return provider;
}

// ------------------------------------------------------------ ComInitGuard

ComInitGuard::ComInitGuard(std::shared_ptr<AutomationProvider> provider) {
    // A guard built from a null provider holds nothing, and Reset then has nothing to release.
    if (!provider) return;
    // If StartUp throws, the count is not raised and provider_ stays empty, so a later Reset does
    // not release a library that never started.
    if (provider->guards_ == 0) GuardedCall("component library start-up", [&] { provider->StartUp(); });
    ++provider->guards_;
    provider_ = std::move(provider);
}

ComInitGuard::~ComInitGuard() { Reset(); }

// Moving the shared_ptr leaves the source null, so one guard count passes to the new guard and the
// counter stays unchanged.
ComInitGuard::ComInitGuard(ComInitGuard&& other) noexcept : provider_(std::move(other.provider_)) {}

ComInitGuard& ComInitGuard::operator=(ComInitGuard&& other) noexcept {
    if (this != &other) {
        // The count this guard held before is given up first, which may release its old provider.
        Reset();
        provider_ = std::move(other.provider_);
    }
    return *this;
}

void ComInitGuard::Reset() noexcept {
    if (!provider_) return;
    // Only the guard that brings the count to zero calls Release.
    if (--provider_->guards_ == 0) {
        try {
            provider_->Release();
        } catch (...) {
            // Release runs from destructors: a failing release cannot be
            // reported to anyone and must not end the process.
        }
    }
    provider_.reset();
}

// ------------------------------------------------------------ OpenServer

OpenServerClient OpenServerClient::Create() {
    // The program identifier doubles as the error identifier when creation fails.
    return OpenServerClient(CreateAutomationInstance<DispatchObject>(
        kOpenServerProgId, kOpenServerProgId,
        [](AutomationProvider& provider) { return provider.CreateDispatch(kOpenServerProgId); }));
}

Variant OpenServerClient::Call(int dispid, std::span<const std::string> arguments) {
    return GuardedCall(DispatchIdentifier(dispid), [&] { return instance_.object->Invoke(dispid, arguments); });
}

int OpenServerClient::CallForInteger(int dispid, std::span<const std::string> arguments) {
    const Variant result = Call(dispid, arguments);
    // Only a finite double is accepted; text, an empty result, NaN or infinity all give
    // kTypeMismatch.
    if (result.Type() != VarType::R8 || !std::isfinite(result.AsDouble())) {
        throw AutomationError(automation_code::kTypeMismatch, DispatchIdentifier(dispid),
                              "the result is no number");
    }
    // The conversion truncates toward zero, so 2.9 gives 2 and -1.5 gives -1.
    return static_cast<int>(result.AsDouble());
}

std::string OpenServerClient::GetValue(const std::string& tag) {
    // A one-element array converts to the span that Call expects.
    const std::string arguments[] = {tag};
    const Variant result = Call(openserver_dispid::kGetValue, arguments);
    // Any result type other than text is a type mismatch, including an empty variant.
    if (result.Type() != VarType::BSTR) {
        throw AutomationError(automation_code::kTypeMismatch, DispatchIdentifier(openserver_dispid::kGetValue),
                              "the value of the tag " + tag + " is no text");
    }
    return result.AsString();
}

int OpenServerClient::SetValue(const std::string& tag, const std::string& value) {
    const std::string arguments[] = {tag, value};
    return CallForInteger(openserver_dispid::kSetValue, arguments);
}

int OpenServerClient::DoCommand(const std::string& command) {
    const std::string arguments[] = {command};
    return CallForInteger(openserver_dispid::kDoCommand, arguments);
}

int OpenServerClient::DoSimulationCommand(const std::string& command) {
    const std::string arguments[] = {command};
    return CallForInteger(openserver_dispid::kDoSimulationCommand, arguments);
}

int OpenServerClient::IsBusy(const std::string& application) {
    const std::string arguments[] = {application};
    return CallForInteger(openserver_dispid::kIsBusy, arguments);
}

// ------------------------------------------------------------ kind 26

ProcessSimulatorClient ProcessSimulatorClient::Create() {
    return ProcessSimulatorClient(CreateAutomationInstance<ProcessSimulatorObject>(
        kProcessSimulatorProgId, kProcessSimulatorProgId,
        [](AutomationProvider& provider) { return provider.CreateProcessSimulator(kProcessSimulatorProgId); }));
}

void ProcessSimulatorClient::Construct(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table) {
    // Failures are reported as "IProcessSimulator::Construct", and the other three calls likewise
    // use their own names.
    GuardedCall(SimulatorIdentifier("Construct"), [&] { instance_.object->Construct(unit, table); });
}

void ProcessSimulatorClient::Initialise(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table) {
    GuardedCall(SimulatorIdentifier("Initialise"), [&] { instance_.object->Initialise(unit, table); });
}

void ProcessSimulatorClient::Calculate(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table) {
    GuardedCall(SimulatorIdentifier("Calculate"), [&] { instance_.object->Calculate(unit, table); });
}

void ProcessSimulatorClient::Close(flowsheet::ProiiModel& unit, flowsheet::StreamTable* table) {
    GuardedCall(SimulatorIdentifier("Close"), [&] { instance_.object->Close(unit, table); });
}

} // namespace orv::platform
