// Cost of an automation object's life: construction and destruction alone
// (the result tables are reserved, not filled), and construction with one
// simulation over the calculation driver's recording fakes and a read of
// the process's stream block, which writes the parts of the tables a run
// fills. The simulation and read alone, on a live object, show what the
// construction adds.
#include "server/calculation_driver.hpp"
#include "server/orvfuncs.hpp"
#include "tests/server/fakes/recording_fakes.hpp"
#include "tests/support/temp_dir.hpp"
#include "support/simulation_lines.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

using orv::platform::Variant;

// The recording fakes as the driver's components, in a working directory of
// their own for the report files; standard output silenced meanwhile.
class FakeWorld {
public:
    FakeWorld() : saved_(::dup(STDOUT_FILENO)) {
        orv::server::SetComponentFactory([this] { return fakes_.MakeComponents(); });
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
    ~FakeWorld() {
        orv::server::SetComponentFactory(nullptr);
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
        }
    }
    FakeWorld(const FakeWorld&) = delete;
    FakeWorld& operator=(const FakeWorld&) = delete;

private:
    orv::test::ScopedTempDir dir_;
    orv::server::test::FakeSet fakes_;
    int saved_;
};

void Simulate(orv::server::OrvFuncs& object, const Variant& configuration) {
    object.InData(configuration);
    object.Calculate();
    benchmark::DoNotOptimize(object.GetArray(0));
}

void BM_OrvFuncs_Construction(benchmark::State& state) {
    for (auto _ : state) {
        auto object = std::make_unique<orv::server::OrvFuncs>();
        benchmark::DoNotOptimize(object.get());
    }
}
BENCHMARK(BM_OrvFuncs_Construction)->Unit(benchmark::kMicrosecond);

void BM_OrvFuncs_ConstructionAndSimulation(benchmark::State& state) {
    FakeWorld world;
    const Variant configuration = orv::benchsupport::SimulationLines();
    for (auto _ : state) {
        orv::server::OrvFuncs object;
        Simulate(object, configuration);
    }
}
BENCHMARK(BM_OrvFuncs_ConstructionAndSimulation)->Unit(benchmark::kMicrosecond);

void BM_OrvFuncs_SimulationOnALiveObject(benchmark::State& state) {
    FakeWorld world;
    const Variant configuration = orv::benchsupport::SimulationLines();
    orv::server::OrvFuncs object;
    for (auto _ : state) Simulate(object, configuration);
}
BENCHMARK(BM_OrvFuncs_SimulationOnALiveObject)->Unit(benchmark::kMicrosecond);

} // namespace
