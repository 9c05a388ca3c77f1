// Cost of reading a result table over the bus against the call in process:
// GetValuesX (50 x 3 cells) and GetArray(0) (500 rows of the process's
// stream block), on an object that has run one simulation over the
// calculation driver's recording fakes. The bus is a private dbus-daemon;
// the server runs its loop on a thread of this process, so each call is a
// full round trip client -> daemon -> server -> daemon -> client. Beside the
// client's time (CPU), each case over the bus counts the CPU time per call of
// the server's thread and of the daemon (user and system), which a loaded
// machine disturbs less than the wall time.
//
// And by the form a table crosses in: a 500 x 25 table of numbers and one of
// texts (each one typed array on the bus), and the same table with two rows
// of numbers and the rest blank texts, the shape of a stream block, which is
// mixed and crosses one variant per cell.
//
// Two floors: each table written into a message and read back without the
// bus (what the two ends' code costs), and a block of bytes of a table's
// size moved by plain sd-bus through the same daemon (what the daemon and
// the sockets cost, whatever the cells).
#include "platform/dbus_client.hpp"
#include "platform/dbus_value.hpp"
#include "platform/dbus_server.hpp"
#include "server/calculation_driver.hpp"
#include "server/orv_identifiers.hpp"
#include "server/orvfuncs.hpp"
#include "server/orvfuncs_bus.hpp"
#include "tests/server/fakes/recording_fakes.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/temp_dir.hpp"
#include "support/simulation_lines.hpp"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>
#include <sdbus-c++/sdbus-c++.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using orv::platform::SafeArray;
using orv::platform::Variant;
using orv::server::ids::Dispid;

// CPU seconds a process has used (user and system), from /proc.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // after the command name
    std::string field;
    for (int i = 3; i < 14; ++i) fields >> field;  // state ... cmajflt
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double ThreadCpuSeconds(std::thread& thread) {
    clockid_t clock{};
    timespec t{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Runs the benchmark loop of `call` and counts the CPU time per call of the
// server's thread and of the daemon.
template <typename Call>
void CountingParties(benchmark::State& state, std::thread& server, pid_t daemon, Call call) {
    const double server0 = ThreadCpuSeconds(server);
    const double daemon0 = ProcessCpuSeconds(daemon);
    for (auto _ : state) call();
    const auto perCall = [](double seconds) {
        return benchmark::Counter(1e6 * seconds, benchmark::Counter::kAvgIterations);
    };
    state.counters["server_cpu_us"] = perCall(ThreadCpuSeconds(server) - server0);
    state.counters["daemon_cpu_us"] = perCall(ProcessCpuSeconds(daemon) - daemon0);
}

// One private bus with a server on it, one object in process and one on
// the server, both after the same simulation.
struct Setting {
    Setting() {
        orv::server::SetComponentFactory([this] { return fakes.MakeComponents(); });
        bus.Start();
        server = std::make_unique<orv::platform::AutomationServer>(
            orv::server::OrvFuncsBusClass(),
            [] {
                return std::make_unique<orv::server::OrvFuncsTarget>(
                    std::make_unique<orv::server::OrvFuncs>());
            },
            orv::platform::ServerOptions{bus.Address(), false});
        loop = std::thread([this] { server->Run(); });
        connection = std::make_unique<orv::platform::AutomationConnection>(
            orv::server::OrvFuncsBusClass(), orv::platform::ClientOptions{bus.Address()});
        remote = std::make_unique<orv::platform::RemoteObject>(connection->CreateInstance());
        remote->Invoke(static_cast<std::int32_t>(Dispid::InData), {orv::benchsupport::SimulationLines(), 0});
        remote->Invoke(static_cast<std::int32_t>(Dispid::Calculate));
        local.InData(orv::benchsupport::SimulationLines());
        local.Calculate();
    }
    ~Setting() {
        remote.reset();
        connection.reset();
        server->RequestStop();
        loop.join();
        server.reset();
        orv::server::SetComponentFactory(nullptr);
    }

    orv::test::ScopedTempDir dir;
    orv::test::PrivateBus bus{dir.path()};
    orv::server::test::FakeSet fakes;
    std::unique_ptr<orv::platform::AutomationServer> server;
    std::thread loop;
    std::unique_ptr<orv::platform::AutomationConnection> connection;
    std::unique_ptr<orv::platform::RemoteObject> remote;
    orv::server::OrvFuncs local;
};

Setting& Shared() {
    static Setting setting;
    return setting;
}

void BM_GetValuesX_InProcess(benchmark::State& state) {
    orv::server::OrvFuncs& object = Shared().local;
    for (auto _ : state) benchmark::DoNotOptimize(object.GetValuesX());
}
BENCHMARK(BM_GetValuesX_InProcess);

void BM_GetValuesX_OverBus(benchmark::State& state) {
    Setting& s = Shared();
    CountingParties(state, s.loop, s.bus.Pid(), [&] {
        benchmark::DoNotOptimize(s.remote->Invoke(static_cast<std::int32_t>(Dispid::GetValuesX)));
    });
}
BENCHMARK(BM_GetValuesX_OverBus)->Unit(benchmark::kMicrosecond);

void BM_GetArray0_InProcess(benchmark::State& state) {
    orv::server::OrvFuncs& object = Shared().local;
    for (auto _ : state) benchmark::DoNotOptimize(object.GetArray(0));
    state.counters["cells"] = static_cast<double>(object.GetArray(0).AsArray().Size());
}
BENCHMARK(BM_GetArray0_InProcess)->Unit(benchmark::kMicrosecond);

void BM_GetArray0_OverBus(benchmark::State& state) {
    Setting& s = Shared();
    CountingParties(state, s.loop, s.bus.Pid(), [&] {
        benchmark::DoNotOptimize(s.remote->Invoke(static_cast<std::int32_t>(Dispid::GetArray), {Variant(), 0}));
    });
}
BENCHMARK(BM_GetArray0_OverBus)->Unit(benchmark::kMicrosecond);

// A class of one member, GetTable(form), that returns a prepared table.
orv::platform::AutomationClass TableClass() {
    orv::platform::AutomationClass c;
    c.busName = "Orv.Bench.Tables";
    c.factoryPath = "/Tables";
    c.factoryInterface = "Orv.Bench.IClassFactory";
    c.objectPathPrefix = "/Tables/Object/";
    c.interfaceName = "Orv.Bench.ITables";
    c.members = {{1, "GetTable", orv::platform::MemberForm::GetIndexed, "form", "value"}};
    c.eventInterfaceName = "Orv.Bench._ITablesEvents";
    c.failureErrorName = "Orv.Bench.Error.Failed";
    return c;
}

enum TableForm : std::int32_t { kNumbers = 0, kTexts = 1, kMixed = 2 };

Variant Table(std::int32_t form) {
    SafeArray table = SafeArray::Matrix(500, 25);
    for (std::size_t c = 0; c < 25; ++c) {
        for (std::size_t r = 0; r < 500; ++r) {
            const double value = 0.5 * static_cast<double>(c * 500 + r);
            table.At(r, c) = form == kTexts                 ? Variant("Strøm " + std::to_string(r))
                             : form == kMixed && r >= 2 ? Variant(" ")
                                                        : Variant(value);
        }
    }
    return Variant(std::move(table));
}

class TableTarget final : public orv::platform::AutomationTarget {
public:
    Variant Invoke(std::int32_t, const orv::platform::CallInput& input) override { return tables_.at(input.number); }

private:
    std::vector<Variant> tables_ = {Table(kNumbers), Table(kTexts), Table(kMixed)};
};

struct TableSetting {
    TableSetting() {
        bus.Start();
        server = std::make_unique<orv::platform::AutomationServer>(
            TableClass(), [] { return std::make_unique<TableTarget>(); },
            orv::platform::ServerOptions{bus.Address(), false});
        loop = std::thread([this] { server->Run(); });
        connection = std::make_unique<orv::platform::AutomationConnection>(
            TableClass(), orv::platform::ClientOptions{bus.Address()});
        remote = std::make_unique<orv::platform::RemoteObject>(connection->CreateInstance());
    }
    ~TableSetting() {
        remote.reset();
        connection.reset();
        server->RequestStop();
        loop.join();
        server.reset();
    }

    orv::test::ScopedTempDir dir;
    orv::test::PrivateBus bus{dir.path()};
    std::unique_ptr<orv::platform::AutomationServer> server;
    std::thread loop;
    std::unique_ptr<orv::platform::AutomationConnection> connection;
    std::unique_ptr<orv::platform::RemoteObject> remote;
};

// A copy of the table, as an in-process call hands out its result.
void BM_Table_InProcess(benchmark::State& state) {
    const Variant table = Table(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        Variant copy = table;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_Table_InProcess)->Arg(kNumbers)->Arg(kTexts)->Arg(kMixed)->Unit(benchmark::kMicrosecond);

void BM_Table_OverBus(benchmark::State& state) {
    static TableSetting setting;
    const auto form = static_cast<std::int32_t>(state.range(0));
    CountingParties(state, setting.loop, setting.bus.Pid(),
                    [&] { benchmark::DoNotOptimize(setting.remote->Invoke(1, {Variant(), form})); });
}
BENCHMARK(BM_Table_OverBus)->Arg(kNumbers)->Arg(kTexts)->Arg(kMixed)->Unit(benchmark::kMicrosecond);

// Writes a table into a method call and reads it back, with no bus between.
void BM_Table_EncodeDecode(benchmark::State& state) {
    static TableSetting setting;
    static const std::unique_ptr<sdbus::IConnection> connection =
        sdbus::createSessionBusConnectionWithAddress(setting.bus.Address());
    static const std::unique_ptr<sdbus::IProxy> proxy =
        sdbus::createProxy(*connection, "Orv.Bench.Nobody", "/Nobody");
    const Variant table = Table(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        sdbus::MethodCall call = proxy->createMethodCall("Orv.Bench.INobody", "Take");
        orv::platform::WriteBusValue(call, table);
        call.seal();
        benchmark::DoNotOptimize(orv::platform::ReadBusValue(call));
    }
}
BENCHMARK(BM_Table_EncodeDecode)->Arg(kNumbers)->Arg(kTexts)->Arg(kMixed)->Unit(benchmark::kMicrosecond);

// Bytes "(quuav)" takes in a message body for `value`.
std::size_t BodyBytes(const Variant& value) {
    std::size_t at = 16;  // q u u and the array's length
    const auto align = [&](std::size_t to) { at = (at + to - 1) / to * to; };
    const auto cell = [&](const Variant& c) {
        at += 3;  // signature: length, one letter, zero
        if (c.Type() == orv::platform::VarType::R8) {
            align(8);
            at += 8;
        } else {
            align(4);
            at += 4 + c.AsString().size() + 1;
        }
    };
    if (value.Type() != orv::platform::VarType::ArrayOfVariant) {
        cell(value);
        return at;
    }
    for (const Variant& c : value.AsArray().Cells()) cell(c);
    return at;
}

// A plain sd-bus server of one method, Get(u n) -> ay of n bytes, on its own
// thread, and a plain sd-bus client: the least that moving n bytes through
// the daemon costs.
struct BlobSetting {
    static constexpr const char* kName = "Orv.Bench.Blob";
    BlobSetting() {
        bus.Start();
        server = Open();
        if (sd_bus_add_object_vtable(server, nullptr, "/Blob", "Orv.Bench.IBlob", kVtable, nullptr) < 0 ||
            sd_bus_request_name(server, kName, 0) < 0) {
            throw std::runtime_error("cannot serve the blob");
        }
        loop = std::thread([this] {
            while (!stop.load()) {
                if (sd_bus_process(server, nullptr) == 0) sd_bus_wait(server, 100000);
            }
        });
        client = Open();
    }
    ~BlobSetting() {
        stop = true;
        loop.join();
        sd_bus_flush_close_unref(client);
        sd_bus_flush_close_unref(server);
    }
    sd_bus* Open() {
        sd_bus* b = nullptr;
        if (sd_bus_new(&b) < 0 || sd_bus_set_address(b, bus.Address().c_str()) < 0 ||
            sd_bus_set_bus_client(b, 1) < 0 || sd_bus_start(b) < 0) {
            throw std::runtime_error("cannot open the bus");
        }
        return b;
    }
    static int Get(sd_bus_message* call, void*, sd_bus_error*) {
        std::uint32_t n = 0;
        sd_bus_message_read_basic(call, 'u', &n);
        sd_bus_message* reply = nullptr;
        sd_bus_message_new_method_return(call, &reply);
        void* space = nullptr;
        sd_bus_message_append_array_space(reply, 'y', n, &space);
        std::memset(space, 0x5a, n);
        const int r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r < 0 ? r : 1;
    }
    static constexpr sd_bus_vtable kVtable[] = {SD_BUS_VTABLE_START(0),
                                                SD_BUS_METHOD("Get", "u", "ay", Get, 0), SD_BUS_VTABLE_END};

    orv::test::ScopedTempDir dir;
    orv::test::PrivateBus bus{dir.path()};
    sd_bus* server = nullptr;
    sd_bus* client = nullptr;
    std::thread loop;
    std::atomic<bool> stop{false};
};

void Blob(benchmark::State& state, std::size_t bytes) {
    static BlobSetting setting;
    bool failed = false;
    CountingParties(state, setting.loop, setting.bus.Pid(), [&] {
        if (failed) return;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (sd_bus_call_method(setting.client, BlobSetting::kName, "/Blob", "Orv.Bench.IBlob", "Get", &error, &reply,
                               "u", static_cast<std::uint32_t>(bytes)) < 0) {
            state.SkipWithError(error.message != nullptr ? error.message : "Get failed");
            sd_bus_error_free(&error);
            failed = true;
            return;
        }
        const void* data = nullptr;
        std::size_t size = 0;
        sd_bus_message_read_array(reply, 'y', &data, &size);
        benchmark::DoNotOptimize(data);
        sd_bus_message_unref(reply);
    });
    state.counters["bytes"] = static_cast<double>(bytes);
}

// As many bytes as the reply of GetArray(0); and by size, to part the cost
// of a call from the cost of each byte.
void BM_Floor_GetArray0Bytes(benchmark::State& state) {
    Blob(state, BodyBytes(Shared().local.GetArray(0)));
}
BENCHMARK(BM_Floor_GetArray0Bytes)->Unit(benchmark::kMicrosecond);

void BM_Floor_Bytes(benchmark::State& state) { Blob(state, static_cast<std::size_t>(state.range(0))); }
BENCHMARK(BM_Floor_Bytes)->Arg(8)->Arg(16 << 10)->Arg(160 << 10)->Arg(1600 << 10)->Unit(benchmark::kMicrosecond);

} // namespace
