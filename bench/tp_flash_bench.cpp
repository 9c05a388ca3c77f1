// Two-phase PT flash from Wilson K-values: a six-component natural gas
// inside its dew curve (methane 0.85, ethane 0.07, propane 0.04, n-butane
// 0.02, n-pentane 0.01, CO2 0.01 at 250 K and 50 bar), the same gas as a
// stable single phase at 300 K, and a 19-component gas condensate of the
// stream layout (without water) at separator conditions. The counters give
// the phases found and the work the flash did per call.
#include "support/pvt_bench_fluids.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace orv::pvt;

using benchfluids::Fluid;

constexpr double kAtmPerBar = eostest::kBar;

void BM_TpFlashNaturalGasTwoPhase(benchmark::State& st) {
    benchfluids::time_tp_flash(st, eostest::natural_gas(), 250.0, 50.0 * kAtmPerBar);
}
void BM_TpFlashNaturalGasOnePhase(benchmark::State& st) {
    benchfluids::time_tp_flash(st, eostest::natural_gas(), 300.0, 50.0 * kAtmPerBar);
}
void BM_TpFlashCondensate19TwoPhase(benchmark::State& st) {
    benchfluids::time_tp_flash(st, benchfluids::condensate19(), 300.0, 50.0);
}

// The plant fluid with 5 % water at separator conditions: the aqueous
// trials and the third-phase check run.
void BM_TpFlashPlantWithWater(benchmark::State& st) {
    benchfluids::time_tp_flash(st, eostest::plant_fluid(0.05), 300.0, 50.0 * kAtmPerBar);
}

BENCHMARK(BM_TpFlashNaturalGasTwoPhase);
BENCHMARK(BM_TpFlashPlantWithWater);
BENCHMARK(BM_TpFlashNaturalGasOnePhase);
BENCHMARK(BM_TpFlashCondensate19TwoPhase);

} // namespace
