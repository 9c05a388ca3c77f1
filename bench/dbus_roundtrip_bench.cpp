// Cost of reading a result table over the bus against the call in process:
// GetValuesX (50 x 3 cells) and GetArray(0) (500 rows of the process's
// stream block), on an object that has run one simulation over the
// calculation driver's recording fakes. The bus is a private dbus-daemon;
// the server runs its loop on a thread of this process, so each call is a
// full round trip client -> daemon -> server -> daemon -> client.
//
// And by the form a table crosses in: a 500 x 25 table of numbers and one of
// texts (each one typed array on the bus), and the same table with two rows
// of numbers and the rest blank texts, the shape of a stream block, which is
// mixed and crosses one variant per cell.
#include "platform/dbus_client.hpp"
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

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using orv::platform::SafeArray;
using orv::platform::Variant;
using orv::server::ids::Dispid;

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
    orv::platform::RemoteObject& object = *Shared().remote;
    for (auto _ : state) {
        benchmark::DoNotOptimize(object.Invoke(static_cast<std::int32_t>(Dispid::GetValuesX)));
    }
}
BENCHMARK(BM_GetValuesX_OverBus)->Unit(benchmark::kMicrosecond);

void BM_GetArray0_InProcess(benchmark::State& state) {
    orv::server::OrvFuncs& object = Shared().local;
    for (auto _ : state) benchmark::DoNotOptimize(object.GetArray(0));
    state.counters["cells"] = static_cast<double>(object.GetArray(0).AsArray().Size());
}
BENCHMARK(BM_GetArray0_InProcess)->Unit(benchmark::kMicrosecond);

void BM_GetArray0_OverBus(benchmark::State& state) {
    orv::platform::RemoteObject& object = *Shared().remote;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            object.Invoke(static_cast<std::int32_t>(Dispid::GetArray), {Variant(), 0}));
    }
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
    for (auto _ : state) benchmark::DoNotOptimize(setting.remote->Invoke(1, {Variant(), form}));
}
BENCHMARK(BM_Table_OverBus)->Arg(kNumbers)->Arg(kTexts)->Arg(kMixed)->Unit(benchmark::kMicrosecond);

} // namespace
