// One evaluation of the Meoh model through its entry: the whole plant from
// the built-in start and from the last solution (recycle and reactor
// starts), as consecutive optimiser evaluations run it, and the synthesis
// loop alone. Then one simulation of the methanol plant example
// (examples/methanol-plant.cfg) through the automation object: load,
// calculation and reports.
#include "methanol/model_entry.hpp"
#include "methanol/state.hpp"
#include "platform/automation_types.hpp"
#include "server/calculation_driver.hpp"
#include "server/orvfuncs.hpp"
#include "server/process_components.hpp"
// From the tests: the unit's inputs to the model.
#include "methanol/plant_case.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using orv::methanol::slot;
using orv::methanol::state;
using Case = orv::methanol::test::PlantCase;

constexpr double kNaturalGas = 62.0;  // thousand Sm3/h: converges with the defaults

Case quiet(Case c) {
    slot(c.param, 2) = -1;  // no solver trace
    return c;
}

void run(Case& c) {
    c.run();
    benchmark::DoNotOptimize(c.streams.data());
    if (c.error_flag != 0) throw std::runtime_error("methanol model failed");
}

void BM_WholePlantBuiltInStart(benchmark::State& bs) {
    state().reset();
    const Case start = quiet(Case(kNaturalGas));
    for (auto _ : bs) {
        Case c = start;
        run(c);
    }
}

void BM_WholePlantWarmStart(benchmark::State& bs) {
    state().reset();
    Case start = quiet(Case(kNaturalGas));
    Case first = start;
    run(first);
    // The unit's warm start: the reactor inlet and the reactors' outlets.
    const int rows[4] = {3, 4, 7, 13};
    for (int r = 0; r < 4; ++r)
        for (int j = 0; j < 7; ++j) start.reactor_start[static_cast<std::size_t>(r + 4 * j)] = first.at(rows[r], 5 + j);
    start.tear_start[0] = first.at(12, 4);
    start.tear_start[1] = first.at(12, 2);
    for (int j = 0; j < 7; ++j) start.tear_start[static_cast<std::size_t>(2 + j)] = first.at(12, 5 + j);
    for (auto _ : bs) {
        Case c = start;
        run(c);
    }
}

void BM_SynthesisLoop(benchmark::State& bs) {
    state().reset();
    Case start = quiet(Case(kNaturalGas));
    start.make_loop();
    for (auto _ : bs) {
        Case c = start;
        run(c);
    }
}

namespace fsys = std::filesystem;

const fsys::path kExample = fsys::path(ORV_SOURCE_DIR) / "examples" / "methanol-plant.cfg";

orv::platform::Variant ExampleLines() {
    std::vector<std::string> lines;
    std::ifstream in(kExample);
    if (!in) throw std::runtime_error("cannot read " + kExample.string());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    orv::platform::SafeArray array = orv::platform::SafeArray::Matrix(lines.size(), 1);
    for (std::size_t i = 0; i < lines.size(); ++i) array.At(i, 0) = orv::platform::Variant(lines[i]);
    return orv::platform::Variant(std::move(array));
}

// The example in a working directory of its own (its report files), with
// standard output (the echo and the solvers' trace) sent to /dev/null.
void BM_MethanolExampleThroughTheObject(benchmark::State& bs) {
    const fsys::path dir = fsys::temp_directory_path() / ("orv-methanol-bench-" + std::to_string(::getpid()));
    fsys::create_directories(dir);
    const fsys::path previous = fsys::current_path();
    fsys::current_path(dir);
    std::fflush(stdout);
    const int saved_out = ::dup(1);
    const int null_out = ::open("/dev/null", O_WRONLY);
    ::dup2(null_out, 1);
    orv::server::ResetProcessDriver();
    orv::server::InstallProcessComponents();
    const orv::platform::Variant lines = ExampleLines();
    double code = 0.0;
    for (auto _ : bs) {
        orv::server::OrvFuncs object;
        object.InData(lines);
        object.Calculate();
        code = object.OutData().AsArray().At(0, 0).AsDouble();
        if (code != 0.0) break;
    }
    orv::server::ResetProcessDriver();
    std::fflush(stdout);
    ::dup2(saved_out, 1);
    ::close(saved_out);
    ::close(null_out);
    fsys::current_path(previous);
    fsys::remove_all(dir);
    if (code != 0.0) bs.SkipWithError("the example did not end with code 0");
}

BENCHMARK(BM_WholePlantBuiltInStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePlantWarmStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthesisLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MethanolExampleThroughTheObject)->Unit(benchmark::kMillisecond);

} // namespace
