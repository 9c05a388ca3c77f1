// PT flashes from no estimate, each with and without the check of its
// answer against the phases it may lack (answer_check:1 and 0;
// FlashControl::check_answers), side by side: the two-phase kind (TPFLASH2)
// and the multiphase kind (TPFLASHM) on a six-component natural gas inside
// its dew curve (methane 0.85, ethane 0.07, propane 0.04, n-butane 0.02,
// n-pentane 0.01, CO2 0.01 at 250 K and 50 bar), the same gas as a stable
// single phase at 300 K, a 19-component gas condensate of the stream layout
// (without water) at separator conditions, and the plant fluid with 5 %
// water at separator conditions (three phases, which the two-phase kind's
// answer lacks). The aim: each flash within 1.3 times its cost without the
// check. The counters give the phases found and the work the flash did per
// call.
#include "support/pvt_bench_fluids.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace orv::pvt;

using benchfluids::Fluid;

constexpr double kAtmPerBar = eostest::kBar;

void BM_TpFlashNaturalGasTwoPhase(benchmark::State& st) {
    benchfluids::time_tp_flash(st, eostest::natural_gas(), 250.0, 50.0 * kAtmPerBar, st.range(0));
}
void BM_TpFlashNaturalGasOnePhase(benchmark::State& st) {
    benchfluids::time_tp_flash(st, eostest::natural_gas(), 300.0, 50.0 * kAtmPerBar, st.range(0));
}
void BM_TpFlashCondensate19TwoPhase(benchmark::State& st) {
    benchfluids::time_tp_flash(st, benchfluids::condensate19(), 300.0, 50.0, st.range(0));
}
void BM_TpFlashPlantWithWater(benchmark::State& st) {
    benchfluids::time_tp_flash(st, eostest::plant_fluid(0.05), 300.0, 50.0 * kAtmPerBar, st.range(0));
}

// The multiphase kind's PT flash, with the stability tests it ran.
void time_mp_flash(benchmark::State& st, const Fluid& fluid, double T_K, double P_atm) {
    benchfluids::time_mp_flash(st, fluid, T_K, P_atm, st.range(0) != 0);
    st.counters["stability_tests"] = state().mp.flash_last.stability_tests;
}
void BM_MpFlashNaturalGasTwoPhase(benchmark::State& st) {
    time_mp_flash(st, eostest::natural_gas(), 250.0, 50.0 * kAtmPerBar);
}
void BM_MpFlashNaturalGasOnePhase(benchmark::State& st) {
    time_mp_flash(st, eostest::natural_gas(), 300.0, 50.0 * kAtmPerBar);
}
void BM_MpFlashCondensate19TwoPhase(benchmark::State& st) {
    time_mp_flash(st, benchfluids::condensate19(), 300.0, 50.0);
}
void BM_MpFlashPlantWithWater(benchmark::State& st) {
    time_mp_flash(st, eostest::plant_fluid(0.05), 300.0, 50.0 * kAtmPerBar);
}

BENCHMARK(BM_TpFlashNaturalGasTwoPhase)->ArgName("answer_check")->Arg(0)->Arg(1);
BENCHMARK(BM_TpFlashNaturalGasOnePhase)->ArgName("answer_check")->Arg(0)->Arg(1);
BENCHMARK(BM_TpFlashCondensate19TwoPhase)->ArgName("answer_check")->Arg(0)->Arg(1);
BENCHMARK(BM_TpFlashPlantWithWater)->ArgName("answer_check")->Arg(0)->Arg(1);
BENCHMARK(BM_MpFlashNaturalGasTwoPhase)->ArgName("answer_check")->Arg(0)->Arg(1);
BENCHMARK(BM_MpFlashNaturalGasOnePhase)->ArgName("answer_check")->Arg(0)->Arg(1);
BENCHMARK(BM_MpFlashCondensate19TwoPhase)->ArgName("answer_check")->Arg(0)->Arg(1);
BENCHMARK(BM_MpFlashPlantWithWater)->ArgName("answer_check")->Arg(0)->Arg(1);

} // namespace
