// One integration of the tubular methanol reactor over the methanol unit's
// default grid, for each revision: from a fresh model state (the
// integrator's memory created anew) and with the memory of earlier runs
// reused, as in a flowsheet solve that runs the reactor hundreds of times.
#include "methanol/state.hpp"
#include "methanol/tubular_reactor.hpp"
// From the tests: the built-in reactor inlet, activity profile and grid.
#include "methanol/reactor_case.hpp"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

namespace {

using namespace orv::methanol;

using Case = orv::methanol::test::ReactorCase;  // the tests' reactor case

void set_up() {
    state().interp_kind = 2;
    state().reakparam.z_0 = 0.37;
    state().heat_f.T_w = 513.39;
}

void run_once(bool loop, Case& c) {
    ReactorOutput out = c.output();
    if (loop) {
        REAKTOR_LOOP(c.input(), out);
    } else {
        WallProfile wall = c.wall();
        REAKTOR(c.input(), out, wall);
    }
    benchmark::DoNotOptimize(c.profile.data());
    if (out.error_flag != 0) throw std::runtime_error("reactor failed");
}

void BM_ReactorFreshState(benchmark::State& bs, bool loop) {
    Case c;
    for (auto _ : bs) {
        state().reset();
        set_up();
        run_once(loop, c);
    }
}

void BM_ReactorReusedMemory(benchmark::State& bs, bool loop) {
    Case c;
    state().reset();
    set_up();
    run_once(loop, c);
    for (auto _ : bs) run_once(loop, c);
}

BENCHMARK_CAPTURE(BM_ReactorFreshState, first_revision, false);
BENCHMARK_CAPTURE(BM_ReactorFreshState, loop_revision, true);
BENCHMARK_CAPTURE(BM_ReactorReusedMemory, first_revision, false);
BENCHMARK_CAPTURE(BM_ReactorReusedMemory, loop_revision, true);

} // namespace
