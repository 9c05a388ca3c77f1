// The server program on a private bus, started by activation: clients on
// their own connections create objects, run calculations and read tables
// exactly as in process; objects serve only their creator and vanish with
// it; the server ends with its last object.
#include "bus_fixture.hpp"
#include "support/bus_watch.hpp"
#include "support/notify_socket.hpp"

#include "client/orv_client.hpp"
#include "fakes/recording_fakes.hpp"
#include "platform/dbus_client.hpp"
#include "server/calculation_driver.hpp"
#include "server/orv_identifiers.hpp"
#include "server/orvfuncs.hpp"
#include "server/orvfuncs_bus.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orv::server::test {
namespace {

using platform::SafeArray;
using platform::Variant;

Variant Lines(const std::vector<std::string>& texts) {
    SafeArray array = SafeArray::Matrix(texts.size(), 1);
    for (std::size_t i = 0; i < texts.size(); ++i) array.At(i, 0) = Variant(texts[i]);
    return Variant(std::move(array));
}

// The D-Bus error name a call fails with; empty when it succeeds.
std::string CallError(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::BusError& e) {
        return e.name();
    }
    return "";
}

// Every getter's result, GetArray for each table number (and two beyond).
std::vector<Variant> Readings(IOrvFuncs& o) {
    std::vector<Variant> all = {o.OutData(),    o.GetError(),   o.GetF(),       o.GetValuesF(),
                                o.GetE(),       o.GetValuesE(), o.GetX(),       o.GetValuesX(),
                                o.GetG(),       o.GetValuesG()};
    for (const std::int32_t id : {0, 1, 11, 12, 20, 101, 201, 301}) all.push_back(o.GetArray(id));
    return all;
}

// The calls of a mode cycle on two objects: the first initialises and
// calculates with Calculate, the second with DoCalc, then the first starts
// again; `read` takes each object's readings after its calculation.
void ModeCycle(IOrvFuncs& first, IOrvFuncs& second,
               const std::function<void(IOrvFuncs&)>& read) {
    first.InData(Lines({"SetCalculationMode SIMULATE", "SetReport ' A", "EOF", "not read"}));
    first.Calculate();
    read(first);
    second.InData(Lines({"SetCalculationMode SIMULATE", "EOF"}));
    second.DoCalc(1);
    read(second);
    first.Calculate();  // mode 3: a new run
    read(first);
    second.InData(Lines({std::string(400, 'x')}));  // too long a line: the load fails
    second.Calculate();
    read(second);
    first.InData(Lines(std::vector<std::string>(1501, "SetCalculationMode SIMULATE")));  // beyond 1500 lines
    first.Calculate();
    read(first);
}

// The same calls in process, over the same fakes, give the readings that
// the server must deliver.
std::vector<std::vector<Variant>> ExpectedReadings() {
    FakeSet fakes;
    ResetProcessDriver();
    SetComponentFactory([&fakes] { return fakes.MakeComponents(); });
    std::vector<std::vector<Variant>> readings;
    {
        OrvFuncs first;
        OrvFuncs second;
        ModeCycle(first, second, [&](IOrvFuncs& o) { readings.push_back(Readings(o)); });
    }
    ResetProcessDriver();
    SetComponentFactory(nullptr);
    return readings;
}

TEST_F(ServerOnBus, TwoClientsRunTheModeCycleAndTheServerEndsWithTheLastObject) {
    const std::vector<std::vector<Variant>> expected = ExpectedReadings();
    Register(ORV_FAKE_SERVER_PROGRAM);

    std::vector<std::vector<Variant>> readings;
    client::OrvClient first(Client());
    client::OrvClient second(Client());  // a connection of its own
    EXPECT_EQ(first.ObjectPath(), "/OrvServer/OrvFuncs/1");
    EXPECT_EQ(second.ObjectPath(), "/OrvServer/OrvFuncs/2");
    ModeCycle(first, second, [&](IOrvFuncs& o) { readings.push_back(Readings(o)); });

    ASSERT_EQ(readings.size(), expected.size());
    for (std::size_t call = 0; call < readings.size(); ++call) {
        ASSERT_EQ(readings[call].size(), expected[call].size());
        for (std::size_t k = 0; k < readings[call].size(); ++k) {
            EXPECT_EQ(readings[call][k], expected[call][k]) << "calculation " << call << ", reading " << k;
        }
    }
    // The readings hold what the fakes computed, not merely equal nothing.
    EXPECT_EQ(readings[0][6].AsArray().At(1, 0), Variant("X1"));
    EXPECT_EQ(readings[0][3].AsArray().At(0, 0), Variant(-42.0));
    EXPECT_EQ(readings[3][0].AsArray().At(0, 0), Variant(static_cast<double>(kConfigurationFailed)));
    EXPECT_EQ(readings[4][0].AsArray().At(0, 0), Variant(static_cast<double>(kConfigurationFailed)));

    ASSERT_EQ(ServerPids().size(), 1u);
    const pid_t server = ServerPids()[0];
    first.Release();
    EXPECT_TRUE(Running(server));
    EXPECT_EQ(second.GetError().AsArray().At(0, 0), Variant(0.0));  // -1001 reads 0 there

    second.Release();
    EXPECT_TRUE(orv::test::WaitUntil([&] { return !Running(server); }));
    EXPECT_EQ(Activations(), 1);

    // The next client starts a new server.
    client::OrvClient later(Client());
    EXPECT_EQ(later.ObjectPath(), "/OrvServer/OrvFuncs/1");
    EXPECT_EQ(Activations(), 2);
}

TEST_F(ServerOnBus, AnObjectRefusesEveryOtherClient) {
    Register(ORV_FAKE_SERVER_PROGRAM);
    client::OrvClient owner(Client());
    owner.InData(Lines({"SetCalculationMode SIMULATE", "EOF"}));
    owner.Calculate();

    platform::AutomationConnection stranger(OrvFuncsBusClass(), platform::ClientOptions{bus.Address()});
    platform::RemoteObject theirs = stranger.Open(owner.ObjectPath());
    for (const ids::Dispid member : {ids::Dispid::GetX, ids::Dispid::Calculate, ids::Dispid::InData}) {
        try {
            theirs.Invoke(static_cast<std::int32_t>(member), platform::CallInput{Lines({"EOF"}), 0});
            ADD_FAILURE() << "a stranger's call was served";
        } catch (const platform::BusError& e) {
            EXPECT_EQ(e.name(), platform::kAccessDeniedError);
        }
    }
    EXPECT_THROW(theirs.Release(), platform::BusError);
    EXPECT_EQ(owner.GetX().AsArray().At(0, 0), Variant("X0"));
}

TEST_F(ServerOnBus, AClientThatDisconnectsWithoutReleaseFreesItsObject) {
    Register(ORV_FAKE_SERVER_PROGRAM);
    // A client process that creates an object and ends without releasing it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        try {
            auto* leaked = new client::OrvClient(Client());
            status = leaked->ObjectPath().empty() ? 1 : 0;
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_EQ(ServerPids().size(), 1u);
    EXPECT_TRUE(orv::test::WaitUntil([&] { return !Running(ServerPids()[0]); }));
}

// The built server program itself, over the process model of the
// flowsheet library: a calculation ends with a status the client reads
// (without a fluid definition it fails, which is no fault of the server),
// and the server ends with its last object.
TEST_F(ServerOnBus, TheServerProgramCalculatesAndEndsWithItsLastObject) {
    Register(ORV_SERVER_PROGRAM);
    client::OrvClient object(Client());
    object.InData(Lines({"SetCalculationMode SIMULATE", "EOF"}));
    EXPECT_NO_THROW(object.Calculate());
    const Variant out = object.OutData();
    ASSERT_EQ(out.AsArray().Rows(), 2u);
    const double code = out.AsArray().At(0, 0).AsDouble();
    EXPECT_LE(code, 0.0);
    const double reported = (code > -1000.0) ? code : 0.0;
    EXPECT_EQ(object.GetError().AsArray().At(0, 0), Variant(reported));
    object.Release();

    // The next client starts a new server once the old one has given up
    // the name.
    EXPECT_TRUE(orv::test::WaitUntil([&] {
        try {
            client::OrvClient next(Client());
            return Activations() == 2;
        } catch (const platform::BusError&) {
            return false;  // the old server left between the name and the call
        }
    }));
}

// Release of one client's last object races another client's
// CreateInstance, a hundred times: every creation is answered, by the
// leaving server or by a new one the bus starts, and its object calculates.
TEST_F(ServerOnBus, ACreationRacingTheLastReleaseIsAlwaysAnswered) {
    Register(ORV_FAKE_SERVER_PROGRAM);
    for (int round = 0; round < 100; ++round) {
        client::OrvClient first(Client());
        std::atomic<bool> go{false};
        std::thread releasing([&] {
            while (!go.load()) {
            }
            first.Release();
        });
        go = true;
        try {
            client::OrvClient second(Client());
            second.InData(Lines({"SetCalculationMode SIMULATE", "EOF"}));
            second.Calculate();
            EXPECT_EQ(second.OutData().AsArray().Rows(), 2u);
        } catch (const platform::BusError& e) {
            ADD_FAILURE() << "round " << round << ": " << e.name() << ": " << e.message();
        }
        releasing.join();
    }
}

// Calculations that take long enough for a client to be killed during one.
class ServerOnBusWithLongCalculations : public ServerOnBus {
protected:
    void SetUp() override {
        bus.SetEnvironment("ORV_FAKE_SERVER_CALCULATION_MS", "1500");
        ServerOnBus::SetUp();
    }
};

// A client killed during its calculation leaves the server without objects
// while the next client's run waits in its queue: that run goes through.
TEST_F(ServerOnBusWithLongCalculations, AClientKilledMidCalculationDoesNotFailTheNextRun) {
    Register(ORV_FAKE_SERVER_PROGRAM);
    const std::filesystem::path calculating = PidFile().string() + ".calc";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            client::OrvClient doomed(Client());
            doomed.InData(Lines({"SetCalculationMode SIMULATE", "EOF"}));
            doomed.Calculate();
        } catch (...) {
        }
        ::_exit(0);
    }
    ASSERT_TRUE(orv::test::WaitUntil([&] { return std::filesystem::exists(calculating); }));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    try {
        client::OrvClient next(Client());
        next.InData(Lines({"SetCalculationMode SIMULATE", "EOF"}));
        next.Calculate();
        EXPECT_EQ(next.OutData().AsArray().Rows(), 2u);
    } catch (const platform::BusError& e) {
        ADD_FAILURE() << e.name() << ": " << e.message();
    }
}

// How long a test waits for a server to leave that holds no object: its idle
// time, and ample time for a loaded machine.
constexpr auto kServerLeaves = platform::ServerOptions::kDefaultIdleExit + std::chrono::seconds(20);

// A call through the class's name to an object that does not exist starts
// a server by activation; the call is refused at once, and the server,
// which never creates an object, leaves after its idle time.
TEST_F(ServerOnBus, AStrayCallThroughTheClassNameLeavesNoServerBehind) {
    Register(ORV_FAKE_SERVER_PROGRAM);
    platform::AutomationConnection stray(OrvFuncsBusClass(), platform::ClientOptions{bus.Address()});
    try {
        stray.Open("/OrvServer/OrvFuncs/7").Invoke(static_cast<std::int32_t>(ids::Dispid::OutData));
        ADD_FAILURE() << "a released object answered";
    } catch (const platform::BusError& e) {
        EXPECT_EQ(e.name(), platform::kUnknownObjectError);
    }
    ASSERT_EQ(ServerPids().size(), 1u);
    EXPECT_TRUE(orv::test::WaitUntil([&] { return !Running(ServerPids()[0]); }, kServerLeaves));
}

// The fake-model server run as a service, started by the test as a service
// manager would, whose calculation holds until the file `letGo` exists.
class ServiceOnBus : public ServerOnBus {
protected:
    // Starts it and waits until it has told the manager it is ready.
    void StartService() {
        const orv::test::ProgramResult registered =
            orv::test::RunProgram({ORV_FAKE_SERVER_PROGRAM, "-Service"}, ProgramEnvironment(), dir.path());
        ASSERT_EQ(registered.status, 0) << registered.err;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path() / "data"))
            if (entry.path().extension() == ".service") std::filesystem::remove(entry.path());
        ASSERT_TRUE(notify.Bound());
        std::vector<std::string> arguments = {ORV_FAKE_SERVER_PROGRAM};
        std::vector<std::string> overrides = ServerEnvironment();
        overrides.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.Address());
        overrides.push_back("NOTIFY_SOCKET=" + (dir.path() / "notify").string());
        overrides.push_back("ORV_FAKE_SERVER_HOLD_FILE=" + letGo.string());
        std::vector<std::string> variables = orv::test::MergedEnvironment(overrides);
        std::vector<char*> argv = orv::test::NullTerminated(arguments);
        std::vector<char*> envp = orv::test::NullTerminated(variables);
        ASSERT_EQ(::posix_spawn(&server, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
        ASSERT_EQ(notify.Receive(), "READY=1");
    }

    // Once a calculation holds: asks the service to stop, as the manager
    // does, and lets the calculation end once the stop is noted.
    void StopDuringTheCalculation() {
        ASSERT_TRUE(orv::test::WaitUntil([&] { return std::filesystem::exists(PidFile().string() + ".calc"); }));
        ::kill(server, SIGTERM);
        EXPECT_EQ(notify.Receive(), "STOPPING=1");
        std::ofstream(letGo) << "";
    }

    // The server's exit status, once it has ended.
    int Ended() { return orv::test::WaitForExit(server); }

    orv::test::NotifySocket notify{dir.path() / "notify"};
    const std::filesystem::path letGo = dir.path() / "let-go";
    pid_t server = -1;
};

// The server as a service, asked to stop while a calculation runs: the
// calculation is answered, the call waiting behind it gets the stopping
// error instead of no reply, and the server ends.
TEST_F(ServiceOnBus, AStopRequestDuringACalculationAnswersTheCallsWaiting) {
    StartService();
    client::OrvClient running(Client());
    client::OrvClient waiting(Client());
    running.InData(Lines({"SetCalculationMode SIMULATE", "EOF"}));
    std::future<std::string> calculated =
        std::async(std::launch::async, [&] { return CallError([&] { running.Calculate(); }); });
    ASSERT_TRUE(orv::test::WaitUntil([&] { return std::filesystem::exists(PidFile().string() + ".calc"); }));
    orv::test::BusWatch routed(bus.Address(), "type='method_call',member='GetError'", "GetError");
    std::future<std::string> behind =
        std::async(std::launch::async, [&] { return CallError([&] { waiting.GetError(); }); });
    ASSERT_TRUE(routed.WaitFor(1));
    StopDuringTheCalculation();

    EXPECT_EQ(calculated.get(), "");
    EXPECT_EQ(behind.get(), bus::kStoppingError);
    EXPECT_EQ(Ended(), 0);
}

// The command-line client whose calculation was answered, with the server
// stopped before it read the result: it says so in words, not in the bus's
// (no reply, or a unique name no service provides), and fails.
TEST_F(ServiceOnBus, TheClientProgramSaysTheServerStoppedBeforeTheResultWasRead) {
    StartService();
    std::ofstream(dir.path() / "plant.txt") << "SetCalculationMode SIMULATE\nEOF\n";
    std::future<orv::test::ProgramResult> run = std::async(std::launch::async, [&] {
        return orv::test::RunProgram({ORV_CLIENT_PROGRAM, "run", "plant.txt", "--bus"}, ProgramEnvironment(),
                                     dir.path());
    });
    StopDuringTheCalculation();
    const orv::test::ProgramResult r = run.get();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("orvclient: the server stopped before the result was read; its tables went with it: read "
                          "them before the server is stopped, and run the configuration again (",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Ended(), 0);
}

TEST_F(ServerOnBus, WithoutRegistrationNoServerStarts) {
    try {
        client::OrvClient object(Client());
        ADD_FAILURE() << "an object was created";
    } catch (const platform::BusError& e) {
        EXPECT_EQ(e.name(), "org.freedesktop.DBus.Error.ServiceUnknown");
    }
}

} // namespace
} // namespace orv::server::test
