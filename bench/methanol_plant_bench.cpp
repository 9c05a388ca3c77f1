// One evaluation of the Meoh model through its entry: the whole plant from
// the built-in start and from the last solution (recycle and reactor
// starts), as consecutive optimiser evaluations run it, and the synthesis
// loop alone.
#include "methanol/model_entry.hpp"
#include "methanol/state.hpp"
// From the tests: the unit's inputs to the model.
#include "methanol/plant_case.hpp"

#include <benchmark/benchmark.h>

#include <stdexcept>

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

BENCHMARK(BM_WholePlantBuiltInStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePlantWarmStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthesisLoop)->Unit(benchmark::kMillisecond);

} // namespace
