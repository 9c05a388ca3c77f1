// The multiphase flash kind against the two-phase kind on the same dry
// states, in pairs: the PT flash (TPFLASHM beside TPFLASH2), the PH and the
// PS flash (PHFLASHM and PSFLASHM beside HSFLASH2, each from no
// temperature guess and given the enthalpy or entropy of the multiphase PT
// state). The states: a six-component natural
// gas inside its dew curve (250 K, 50 bar) and as a stable single phase
// (300 K, 50 bar), and a 19-component gas condensate of the stream layout
// without water at separator conditions (300 K, 50 atm). The aims: the
// multiphase PT flash within twice the two-phase one, the multiphase PH
// and PS flashes within three times the two-phase ones. Compare a pair's times from
// one run of this program (--benchmark_repetitions for the spread); the
// counters give the phases and the work of the multiphase flash per call.
#include "pvt/eos_test_fluids.hpp"
#include "pvt/hs_flash.hpp"
#include "pvt/mp_flash.hpp"
#include "pvt/mp_hs_flash.hpp"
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

struct BenchState {
    Fluid fluid;
    double T_K;
    double P_atm;
};

BenchState gas_two_phase() { return {eostest::natural_gas(), 250.0, 50.0 * eostest::kBar}; }
BenchState gas_one_phase() { return {eostest::natural_gas(), 300.0, 50.0 * eostest::kBar}; }
BenchState condensate_two_phase() { return {benchfluids::condensate19(), 300.0, 50.0}; }

void mp_counters(benchmark::State& st, int nph, int ier) {
    const auto& out = state().mp.flash_last;
    st.counters["phases"] = nph;
    st.counters["ier"] = ier;
    st.counters["screening_rounds"] = out.screening_rounds;
    st.counters["stability_tests"] = out.stability_tests;
    st.counters["two_phase_solutions"] = out.two_phase_solutions;
}

void run_tp2(benchmark::State& st, const BenchState& s) {
    benchfluids::load(s.fluid);
    const int nc = static_cast<int>(s.fluid.comps.size());
    std::array<double, NMX> z{}, x{}, y{};
    double ZL = 0.0, ZV = 0.0, beta = 0.0;
    int nphase = 0, ier = 0;
    for (auto _ : st) {
        std::copy(s.fluid.z.begin(), s.fluid.z.end(), z.begin());
        int option = 0;
        TPFLASH2(nc, s.P_atm, s.T_K, std::span<double>(z.data(), s.fluid.z.size()), option, x, y,
                 ZL, ZV, beta, nphase, ier);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    st.counters["phases"] = nphase;
    st.counters["ier"] = ier;
}

void run_tpm(benchmark::State& st, const BenchState& s) {
    const benchfluids::MpFlashResult r = benchfluids::time_mp_flash(st, s.fluid, s.T_K, s.P_atm);
    mp_counters(st, r.phases, r.ier);
}

// The enthalpy H/R (K) and entropy S/R of the multiphase PT state: the
// multiphase PH and PS flashes' targets. The two-phase kind counts the
// volume shift into the enthalpy, H less P sum z_i c_i; both define the
// entropy alike.
struct Targets {
    double H = 0.0;
    double S = 0.0;
};
Targets targets(const BenchState& s) {
    const int nc = static_cast<int>(s.fluid.comps.size());
    std::vector<double> X(static_cast<std::size_t>(kEosMaxComponents) * 3, 0.0);
    std::array<int, 3> itype{};
    std::array<double, 3> zfac{}, beta{};
    int nph = 0, ier = 0;
    Targets t;
    double V = 0.0;
    MPFLASH(0, 1, nc, s.T_K, s.P_atm, s.fluid.z, X, itype, zfac, beta, nph, ier, 0, t.H, t.S, V);
    return t;
}

// The two-phase kind's PH (MODE 2) or PS (MODE 3) flash from no
// temperature guess.
void run_hs2(benchmark::State& st, const BenchState& s, int mode) {
    benchfluids::load(s.fluid);
    const int nc = static_cast<int>(s.fluid.comps.size());
    double shift = 0.0;
    for (int i = 0; i < nc; ++i) {
        const auto k = static_cast<std::size_t>(i);
        shift += s.fluid.z[k] * state().eos.c_shift[k];
    }
    const Targets t = targets(s);
    const double spec = mode == 2 ? t.H - s.P_atm * shift : t.S;
    std::array<double, NMX> z{}, x{}, y{};
    double ZL = 0.0, ZV = 0.0, beta = 0.0, T = 0.0;
    int nphase = 0, ier = 0;
    for (auto _ : st) {
        std::copy(s.fluid.z.begin(), s.fluid.z.end(), z.begin());
        T = 0.0;  // no temperature guess
        HSFLASH2(mode, nc, std::span<double>(z.data(), s.fluid.z.size()), x, y, T, s.P_atm, spec,
                 0.0, ZL, ZV, beta, nphase, ier);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    if (ier != 0 || std::abs(T - s.T_K) > 1e-6) st.SkipWithError("flash missed the PT state");
    st.counters["phases"] = nphase;
}

// The multiphase kind's PH or PS flash (always from 300 K).
void run_hsm(benchmark::State& st, const BenchState& s, int mode) {
    benchfluids::load(s.fluid);
    const int nc = static_cast<int>(s.fluid.comps.size());
    const Targets t = targets(s);
    std::array<double, NMX> x1{}, x2{}, x3{};
    double T = 0.0, Z1 = 0.0, Z2 = 0.0, Z3 = 0.0, b1 = 0.0, b2 = 0.0;
    int nph = 0, ier = 0;
    for (auto _ : st) {
        if (mode == 2) {
            PHFLASHM(nc, s.fluid.z, x1, x2, x3, s.P_atm, t.H, T, Z1, Z2, Z3, b1, b2, nph, ier);
        } else {
            double S = t.S;
            PSFLASHM(nc, s.fluid.z, x1, x2, x3, s.P_atm, S, T, Z1, Z2, Z3, b1, b2, nph, ier);
        }
        benchmark::DoNotOptimize(T);
        benchmark::ClobberMemory();
    }
    if (ier != 0 || std::abs(T - s.T_K) > 1e-6) st.SkipWithError("flash missed the PT state");
    const auto& out = state().mp.hs_last;
    st.counters["phases"] = nph;
    st.counters["ideal_evaluations"] = out.evaluations[0];
    st.counters["flash_evaluations"] = out.evaluations[1];
    st.counters["kept_phase_sets"] = out.kept_phase_sets;
}

void BM_Tp2GasTwoPhase(benchmark::State& st) { run_tp2(st, gas_two_phase()); }
void BM_TpmGasTwoPhase(benchmark::State& st) { run_tpm(st, gas_two_phase()); }
void BM_Tp2GasOnePhase(benchmark::State& st) { run_tp2(st, gas_one_phase()); }
void BM_TpmGasOnePhase(benchmark::State& st) { run_tpm(st, gas_one_phase()); }
void BM_Tp2Condensate19(benchmark::State& st) { run_tp2(st, condensate_two_phase()); }
void BM_TpmCondensate19(benchmark::State& st) { run_tpm(st, condensate_two_phase()); }
void BM_Ph2GasTwoPhase(benchmark::State& st) { run_hs2(st, gas_two_phase(), 2); }
void BM_PhmGasTwoPhase(benchmark::State& st) { run_hsm(st, gas_two_phase(), 2); }
void BM_Ph2GasOnePhase(benchmark::State& st) { run_hs2(st, gas_one_phase(), 2); }
void BM_PhmGasOnePhase(benchmark::State& st) { run_hsm(st, gas_one_phase(), 2); }
void BM_Ph2Condensate19(benchmark::State& st) { run_hs2(st, condensate_two_phase(), 2); }
void BM_PhmCondensate19(benchmark::State& st) { run_hsm(st, condensate_two_phase(), 2); }
void BM_Ps2GasTwoPhase(benchmark::State& st) { run_hs2(st, gas_two_phase(), 3); }
void BM_PsmGasTwoPhase(benchmark::State& st) { run_hsm(st, gas_two_phase(), 3); }
void BM_Ps2GasOnePhase(benchmark::State& st) { run_hs2(st, gas_one_phase(), 3); }
void BM_PsmGasOnePhase(benchmark::State& st) { run_hsm(st, gas_one_phase(), 3); }
void BM_Ps2Condensate19(benchmark::State& st) { run_hs2(st, condensate_two_phase(), 3); }
void BM_PsmCondensate19(benchmark::State& st) { run_hsm(st, condensate_two_phase(), 3); }

BENCHMARK(BM_Tp2GasTwoPhase);
BENCHMARK(BM_TpmGasTwoPhase);
BENCHMARK(BM_Tp2GasOnePhase);
BENCHMARK(BM_TpmGasOnePhase);
BENCHMARK(BM_Tp2Condensate19);
BENCHMARK(BM_TpmCondensate19);
BENCHMARK(BM_Ph2GasTwoPhase);
BENCHMARK(BM_PhmGasTwoPhase);
BENCHMARK(BM_Ph2GasOnePhase);
BENCHMARK(BM_PhmGasOnePhase);
BENCHMARK(BM_Ph2Condensate19);
BENCHMARK(BM_PhmCondensate19);
BENCHMARK(BM_Ps2GasTwoPhase);
BENCHMARK(BM_PsmGasTwoPhase);
BENCHMARK(BM_Ps2GasOnePhase);
BENCHMARK(BM_PsmGasOnePhase);
BENCHMARK(BM_Ps2Condensate19);
BENCHMARK(BM_PsmCondensate19);

} // namespace
