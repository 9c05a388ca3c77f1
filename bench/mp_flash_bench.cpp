// Multiphase PT flash of a 10-component gas condensate with water at
// separator conditions (three phases: vapour, condensate, free water),
// beside the two-phase PT flash of the same fluid without its water. The
// aim is a multiphase flash within three times the two-phase flash. The
// counters give the phases found and the core's work per call: screening
// rounds, stability tests, two- and three-phase solutions and the
// iterations of the last solvers. The multiphase PH flash of the same fluid
// at the enthalpy of that state is timed beside them (aim: within ten times
// the multiphase PT flash), with the evaluations of its two stages, and so
// is the multiphase saturation pressure of the fluid at the same
// temperature, with its phase-state evaluations.
#include "pvt/mp_flash.hpp"
#include "pvt/mp_hs_flash.hpp"
#include "pvt/mp_saturation.hpp"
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

// Water, N2, CO2, C1, C2, C3, n-C4, C6, C8, C16.
Fluid wet_condensate(double water) {
    using namespace eostest;
    std::vector<double> z = {0.0, 0.005, 0.02, 0.65, 0.07, 0.045, 0.03, 0.03, 0.03, 0.02};
    double dry = 0.0;
    for (double v : z) dry += v;
    for (double& v : z) v *= (1.0 - water) / dry;
    z[0] = water;
    return {"wet condensate", {kH2O, kN2, kCO2, kC1, kC2, kC3, kNC4, kC6, kC8, kC16}, z};
}

constexpr double kT = 300.0;
constexpr double kP = 60.0;

void BM_MpFlashWetCondensateThreePhase(benchmark::State& st) {
    benchfluids::time_mp_flash(st, wet_condensate(0.1), kT, kP);
    const auto& out = state().mp.flash_last;
    const auto& last = state().mp.last;
    st.counters["screening_rounds"] = out.screening_rounds;
    st.counters["stability_tests"] = out.stability_tests;
    st.counters["two_phase_solutions"] = out.two_phase_solutions;
    st.counters["three_phase_solutions"] = out.three_phase_solutions;
    st.counters["flash3m_its"] = last.flash3m.iterations;
    st.counters["gibbs3m_its"] = last.gibbs3m.iterations;
}

void BM_MpPhFlashWetCondensateThreePhase(benchmark::State& st) {
    const Fluid fluid = wet_condensate(0.1);
    benchfluids::load(fluid);
    const int nc = static_cast<int>(fluid.comps.size());
    std::vector<double> X(static_cast<std::size_t>(kEosMaxComponents) * 3, 0.0);
    std::array<int, 3> itype{};
    std::array<double, 3> zfac{}, beta{};
    int nph = 0, ier = 0;
    double H = 0.0, S = 0.0, V = 0.0;
    MPFLASH(0, 1, nc, kT, kP, fluid.z, X, itype, zfac, beta, nph, ier, 0, H, S, V);
    std::array<double, NMX> x1{}, x2{}, x3{};
    double T = 0.0, Z1 = 0.0, Z2 = 0.0, Z3 = 0.0, b1 = 0.0, b2 = 0.0;
    for (auto _ : st) {
        PHFLASHM(nc, fluid.z, x1, x2, x3, kP, H, T, Z1, Z2, Z3, b1, b2, nph, ier);
        benchmark::DoNotOptimize(T);
        benchmark::ClobberMemory();
    }
    const auto& out = state().mp.hs_last;
    st.counters["phases"] = nph;
    st.counters["ier"] = ier;
    st.counters["ideal_evaluations"] = out.evaluations[0];
    st.counters["flash_evaluations"] = out.evaluations[1];
}

void BM_MpSaturationPressureWetCondensate(benchmark::State& st) {
    const Fluid fluid = wet_condensate(0.1);
    benchfluids::load(fluid);
    const int nc = static_cast<int>(fluid.comps.size());
    std::array<double, NMX> x1{}, x2{}, x3{};
    double P = 0.0, Z1 = 0.0, Z2 = 0.0, Z3 = 0.0, b1 = 0.0, b2 = 0.0;
    int nph = 0, ier = 0;
    for (auto _ : st) {
        TBFLASHM(nc, fluid.z, x1, x2, x3, P, kT, Z1, Z2, Z3, b1, b2, nph, ier);
        benchmark::DoNotOptimize(P);
        benchmark::ClobberMemory();
    }
    const auto& out = state().mp.sat_last;
    st.counters["P_atm"] = P;
    st.counters["phases"] = nph;
    st.counters["ier"] = ier;
    st.counters["evaluations"] = out.evaluations;
    st.counters["secant_evaluations"] = out.secant_evaluations;
}

void BM_TpFlashSameCondensateWithoutWater(benchmark::State& st) {
    const Fluid wet = wet_condensate(0.0);
    // The same hydrocarbons without the water component.
    const Fluid fluid{"dry condensate", {wet.comps.begin() + 1, wet.comps.end()},
                      {wet.z.begin() + 1, wet.z.end()}};
    benchfluids::time_tp_flash(st, fluid, kT, kP);
}

BENCHMARK(BM_MpFlashWetCondensateThreePhase);
BENCHMARK(BM_MpPhFlashWetCondensateThreePhase);
BENCHMARK(BM_MpSaturationPressureWetCondensate);
BENCHMARK(BM_TpFlashSameCondensateWithoutWater);

} // namespace
