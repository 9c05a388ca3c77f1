// Two-phase PT flash from Wilson K-values: a six-component natural gas
// inside its dew curve (methane 0.85, ethane 0.07, propane 0.04, n-butane
// 0.02, n-pentane 0.01, CO2 0.01 at 250 K and 50 bar), the same gas as a
// stable single phase at 300 K, and a 19-component gas condensate of the
// stream layout (without water) at separator conditions. The counters give
// the phases found and the work the flash did per call.
#include "pvt/eos_params.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"
#include "support/pvt_bench_fluids.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace {

using namespace orv::pvt;

using benchfluids::Fluid;

constexpr double kAtmPerBar = eostest::kBar;

void run(benchmark::State& st, const Fluid& fluid, double T_K, double P_atm) {
    benchfluids::load(fluid);
    const std::vector<double>& feed = fluid.z;
    const int nc = static_cast<int>(fluid.comps.size());
    std::array<double, NMX> z{};
    std::array<double, NMX> x{};
    std::array<double, NMX> y{};
    double ZL = 0.0;
    double ZV = 0.0;
    double beta = 0.0;
    int nphase = 0;
    int ier = 0;
    for (auto _ : st) {
        std::copy(feed.begin(), feed.end(), z.begin());
        int option = 0;
        TPFLASH2(nc, P_atm, T_K, std::span<double>(z.data(), feed.size()), option, x, y, ZL, ZV,
                 beta, nphase, ier);
        // Through the arrays and a pointer: DoNotOptimize on a double has
        // been seen to corrupt it with this compiler.
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::DoNotOptimize(&beta);
        benchmark::ClobberMemory();
    }
    const auto& out = state().tp_flash.last;
    st.counters["phases"] = nphase;
    st.counters["beta"] = beta;
    st.counters["converged"] = out.converged ? 1 : 0;
    st.counters["ss_passes"] = out.substitution_passes;
    st.counters["stability_tests"] = out.stability_tests;
    st.counters["gibbsmin_its"] = out.gibbsmin_iterations;
}

void BM_TpFlashNaturalGasTwoPhase(benchmark::State& st) {
    run(st, eostest::natural_gas(), 250.0, 50.0 * kAtmPerBar);
}
void BM_TpFlashNaturalGasOnePhase(benchmark::State& st) {
    run(st, eostest::natural_gas(), 300.0, 50.0 * kAtmPerBar);
}
void BM_TpFlashCondensate19TwoPhase(benchmark::State& st) {
    run(st, benchfluids::condensate19(), 300.0, 50.0);
}

// The plant fluid with 5 % water at separator conditions: the aqueous
// trials and the third-phase check run.
void BM_TpFlashPlantWithWater(benchmark::State& st) {
    run(st, eostest::plant_fluid(0.05), 300.0, 50.0 * kAtmPerBar);
}

BENCHMARK(BM_TpFlashNaturalGasTwoPhase);
BENCHMARK(BM_TpFlashPlantWithWater);
BENCHMARK(BM_TpFlashNaturalGasOnePhase);
BENCHMARK(BM_TpFlashCondensate19TwoPhase);

} // namespace
