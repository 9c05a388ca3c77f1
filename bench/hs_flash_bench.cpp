// Two-phase PH flash, which starts without a temperature guess (its search
// always begins at 300 K), next to the two-phase PT flash of the same state:
// a six-component natural gas inside its dew curve (250 K, 50 bar) and as a
// stable single phase (300 K, 50 bar), and a 19-component gas condensate of
// the stream layout (without water) at separator conditions (300 K, 50 atm).
// The PH flash is given the enthalpy of the PT flash's result, so both
// benchmarks of a pair solve the same state. The counters give the phases,
// the temperature found and the work of the PH flash per call.
#include "pvt/eos_fug.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/hs_flash.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"
#include "support/pvt_bench_fluids.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace {

using namespace orv::pvt;

using benchfluids::Fluid;

constexpr double kAtmPerBar = eostest::kBar;

// Enthalpy H/R (K) of a phase as the package defines it: ideal gas plus the
// residual enthalpy of the cubic, less P sum x_i c_i.
double enthalpy(int nc, std::span<const double> x, double T, double P) {
    IGCPMIX(nc, x);
    double H0 = 0.0, S0 = 0.0, Cp0 = 0.0;
    IGHSCP(T, H0, S0, Cp0);
    std::array<double, NMX> lnphi{}, dT{}, dP{};
    EosResultVector res{};
    int indicator = 0;
    double p = P;
    double Z = 0.0;
    EOSFUG(2, kRootGibbs, indicator, T, p, Z, x.first(static_cast<std::size_t>(nc)), lnphi, dT, dP,
           {}, res);
    double shift = 0.0;
    for (int i = 0; i < nc; ++i) {
        const auto k = static_cast<std::size_t>(i);
        shift += x[k] * state().eos.c_shift[k];
    }
    return res[kResHres] + H0 - P * shift;
}

struct Split {
    std::array<double, NMX> z{}, x{}, y{};
    double ZL = 0.0, ZV = 0.0, beta = 0.0;
    int nphase = 0, ier = 0;
};

Split pt_flash(const std::vector<double>& feed, double T_K, double P_atm) {
    Split s;
    std::copy(feed.begin(), feed.end(), s.z.begin());
    int option = 0;
    TPFLASH2(static_cast<int>(feed.size()), P_atm, T_K, std::span<double>(s.z.data(), feed.size()),
             option, s.x, s.y, s.ZL, s.ZV, s.beta, s.nphase, s.ier);
    return s;
}

void run_pt(benchmark::State& st, const Fluid& fluid, double T_K, double P_atm) {
    benchfluids::load(fluid);
    const std::vector<double>& feed = fluid.z;
    Split s;
    for (auto _ : st) {
        s = pt_flash(feed, T_K, P_atm);
        // Through the arrays: DoNotOptimize on a double member has been seen
        // to corrupt it with this compiler.
        benchmark::DoNotOptimize(s.x.data());
        benchmark::ClobberMemory();
    }
    st.counters["phases"] = s.nphase;
    st.counters["beta"] = s.beta;
}

void run_ph(benchmark::State& st, const Fluid& fluid, double T_K, double P_atm) {
    benchfluids::load(fluid);
    const std::vector<double>& feed = fluid.z;
    const int nc = static_cast<int>(fluid.comps.size());
    const Split pt = pt_flash(feed, T_K, P_atm);
    const double H = pt.nphase == 1 ? enthalpy(nc, pt.z, T_K, P_atm)
                                    : (1.0 - pt.beta) * enthalpy(nc, pt.x, T_K, P_atm) +
                                          pt.beta * enthalpy(nc, pt.y, T_K, P_atm);
    Split s;
    double T = 0.0;
    for (auto _ : st) {
        std::copy(feed.begin(), feed.end(), s.z.begin());
        T = 0.0;  // no temperature guess
        HSFLASH2(2, nc, std::span<double>(s.z.data(), feed.size()), s.x, s.y, T, P_atm, H, 0.0,
                 s.ZL, s.ZV, s.beta, s.nphase, s.ier);
        benchmark::DoNotOptimize(s.x.data());
        benchmark::ClobberMemory();
    }
    const auto& out = state().hs_flash.last;
    if (s.ier != 0 || std::abs(T - T_K) > 1e-6) {
        st.SkipWithError("PH flash did not return the PT state");
    }
    st.counters["phases"] = s.nphase;
    st.counters["beta"] = s.beta;
    st.counters["T_found"] = T;
    st.counters["t_search_evals"] = out.tsingle_evaluations;
    st.counters["newton_its"] = out.newton_iterations;
    st.counters["factorisations"] = out.factorisations;
    st.counters["pt_flashes"] = out.pt_flashes;  // checks and restarts
    st.counters["split_checks"] = out.split_checks;  // checks without a PT flash
    st.counters["pt_starts"] = out.pt_starts;
    st.counters["step_halvings"] = out.step_halvings;
}

void BM_TpFlashNaturalGasTwoPhase(benchmark::State& st) {
    run_pt(st, eostest::natural_gas(), 250.0, 50.0 * kAtmPerBar);
}
void BM_PhFlashNaturalGasTwoPhase(benchmark::State& st) {
    run_ph(st, eostest::natural_gas(), 250.0, 50.0 * kAtmPerBar);
}
void BM_TpFlashNaturalGasOnePhase(benchmark::State& st) {
    run_pt(st, eostest::natural_gas(), 300.0, 50.0 * kAtmPerBar);
}
void BM_PhFlashNaturalGasOnePhase(benchmark::State& st) {
    run_ph(st, eostest::natural_gas(), 300.0, 50.0 * kAtmPerBar);
}
void BM_TpFlashCondensate19TwoPhase(benchmark::State& st) {
    run_pt(st, benchfluids::condensate19(), 300.0, 50.0);
}
void BM_PhFlashCondensate19TwoPhase(benchmark::State& st) {
    run_ph(st, benchfluids::condensate19(), 300.0, 50.0);
}

// The plant fluid with 5 % water at separator conditions.
void BM_PhFlashPlantWithWater(benchmark::State& st) {
    run_ph(st, eostest::plant_fluid(0.05), 300.0, 50.0 * eostest::kBar);
}

BENCHMARK(BM_TpFlashNaturalGasTwoPhase);
BENCHMARK(BM_PhFlashNaturalGasTwoPhase);
BENCHMARK(BM_TpFlashNaturalGasOnePhase);
BENCHMARK(BM_PhFlashNaturalGasOnePhase);
BENCHMARK(BM_TpFlashCondensate19TwoPhase);
BENCHMARK(BM_PhFlashCondensate19TwoPhase);
BENCHMARK(BM_PhFlashPlantWithWater);

} // namespace
