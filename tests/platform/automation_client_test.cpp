// The automation-client layer: the provider table, "not available" without a
// provider, the component library's start-up and release, and the one error
// type of failing calls.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/automation_client.hpp"
#include "support/openserver_stand_in.hpp"

namespace orv::platform {
namespace {

namespace id = openserver_dispid;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AutomationClient, WithoutAProviderNoProgramIsAvailable) {
    ASSERT_EQ(FindAutomationProvider(kOpenServerProgId), nullptr);
    try {
        OpenServerClient::Create();
        ADD_FAILURE() << "a client was created";
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.code(), automation_code::kClassNotRegistered);
        EXPECT_EQ(e.identifier(), "PX32.OpenServer.1");
        EXPECT_TRUE(Contains(e.text(), "PX32.OpenServer.1 is not available")) << e.text();
        EXPECT_EQ(e.Describe().substr(0, 35), "code 0x80040154, PX32.OpenServer.1:");
    }
    for (std::string_view prog_id : {kHysysProgId, kProcessSimulatorProgId}) {
        try {
            RequireAutomationProvider(prog_id);
            ADD_FAILURE() << prog_id;
        } catch (const AutomationError& e) {
            EXPECT_TRUE(Contains(e.text(), std::string(prog_id) + " is not available")) << e.text();
        }
    }
    EXPECT_THROW(ProcessSimulatorClient::Create(), AutomationError);
}

TEST(AutomationClient, InstallingReturnsThePreviousProvider) {
    auto first = std::make_shared<AutomationProvider>();
    auto second = std::make_shared<AutomationProvider>();
    EXPECT_EQ(InstallAutomationProvider(kHysysProgId, first), nullptr);
    EXPECT_EQ(InstallAutomationProvider(kHysysProgId, second), first);
    EXPECT_EQ(FindAutomationProvider(kHysysProgId), second);
    EXPECT_EQ(FindAutomationProvider(kOpenServerProgId), nullptr);  // other identifiers untouched
    EXPECT_EQ(InstallAutomationProvider(kHysysProgId, nullptr), second);
    EXPECT_EQ(FindAutomationProvider(kHysysProgId), nullptr);

    // A provider without the interface asked for refuses with its own code.
    InstallAutomationProvider(kOpenServerProgId, first);
    try {
        OpenServerClient::Create();
        ADD_FAILURE();
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.code(), automation_code::kNoInterface);
    }
    InstallAutomationProvider(kOpenServerProgId, nullptr);
}

TEST(AutomationClient, TheComponentLibraryStartsWithTheFirstClientAndIsReleasedAfterTheLast) {
    orv::test::ScopedOpenServer server;
    {
        OpenServerClient a = OpenServerClient::Create();
        OpenServerClient b = OpenServerClient::Create();
        OpenServerClient moved = std::move(a);
        EXPECT_EQ(server->start_ups, 1);
        EXPECT_EQ(server->releases, 0);
        EXPECT_EQ(server->live_objects, 2);
    }
    EXPECT_EQ(server->start_ups, 1);
    EXPECT_EQ(server->releases, 1);
    EXPECT_EQ(server->live_objects, 0);

    // A guard without a provider does nothing.
    ComInitGuard none(nullptr);
    ComInitGuard empty;
}

TEST(AutomationClient, CallsGoByDispatchIdentifierWithTextArguments) {
    orv::test::ScopedOpenServer server;
    server->busy["GAP."] = 1;
    OpenServerClient client = OpenServerClient::Create();
    EXPECT_EQ(client.SetValue("T", "12.50000     "), 0);
    EXPECT_EQ(client.GetValue("T"), "12.50000     ");
    EXPECT_EQ(client.DoCommand("GAP.OPEN"), 0);
    EXPECT_EQ(client.DoSimulationCommand("GAP.SOLVE"), 0);
    EXPECT_EQ(client.IsBusy("GAP."), 1);
    EXPECT_EQ(client.IsBusy("GAP."), 0);
    EXPECT_EQ(server->log, (std::vector<orv::test::OpenServerCall>{{id::kSetValue, {"T", "12.50000     "}},
                                                                   {id::kGetValue, {"T"}},
                                                                   {id::kDoCommand, {"GAP.OPEN"}},
                                                                   {id::kDoSimulationCommand, {"GAP.SOLVE"}},
                                                                   {id::kIsBusy, {"GAP."}},
                                                                   {id::kIsBusy, {"GAP."}}}));
}

// Every failure reaches the caller as AutomationError with the code, the
// identifier called and a text.
TEST(AutomationClient, FailingCallsRaiseOneErrorType) {
    struct Raising : DispatchObject {
        Variant Invoke(int dispid, std::span<const std::string>) override {
            if (dispid == id::kSetValue) throw std::runtime_error("link down");
            if (dispid == id::kIsBusy) return Variant("busy");  // no number
            return Variant(1.0);                               // no text for a tag read
        }
    };
    struct Provider : AutomationProvider {
        std::unique_ptr<DispatchObject> CreateDispatch(std::string_view) override {
            return std::make_unique<Raising>();
        }
    };
    InstallAutomationProvider(kOpenServerProgId, std::make_shared<Provider>());
    OpenServerClient client = OpenServerClient::Create();
    const auto error_of = [](auto call) -> AutomationError {
        try {
            call();
        } catch (const AutomationError& e) {
            return e;
        }
        return AutomationError(0, "", "no error");
    };
    const AutomationError set = error_of([&] { client.SetValue("T", "1"); });
    EXPECT_EQ(set.code(), automation_code::kFail);
    EXPECT_EQ(set.identifier(), "DISPID 3");
    EXPECT_EQ(set.text(), "link down");
    const AutomationError busy = error_of([&] { client.IsBusy("A."); });
    EXPECT_EQ(busy.code(), automation_code::kTypeMismatch);
    EXPECT_EQ(busy.identifier(), "DISPID 13");
    const AutomationError get = error_of([&] { client.GetValue("T"); });
    EXPECT_EQ(get.code(), automation_code::kTypeMismatch);
    EXPECT_TRUE(Contains(get.text(), "tag T")) << get.text();

    {
        orv::test::ScopedOpenServer server;  // replaces the raising provider, restores it after
        server->failures.push_back({id::kGetValue, std::string("X"), static_cast<std::int32_t>(0x80020009u)});
        OpenServerClient stand_in = OpenServerClient::Create();
        const AutomationError injected = error_of([&] { stand_in.GetValue("X"); });
        EXPECT_EQ(injected.Describe(), "code 0x80020009, DISPID 1: injected failure");
    }
    InstallAutomationProvider(kOpenServerProgId, nullptr);
}

} // namespace
} // namespace orv::platform
