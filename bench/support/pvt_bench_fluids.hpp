// Fluids and set-up of the PVT benchmarks: the tests' components and fluids
// (tests/pvt/eos_test_fluids.hpp) and a 19-component gas condensate of the
// stream layout without water, loaded into a fresh package state with SRK;
// and the timed two-phase and multiphase PT flashes that several
// benchmarks pair with what they time.
#pragma once

#include "pvt/eos_test_fluids.hpp"
#include "pvt/mp_flash.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>
#include <vector>

namespace orv::pvt::benchfluids {

using eostest::Component;
using eostest::Fluid;

// N2, CO2, C1 to C6 and nine heavier fractions (n-alkane-like critical
// data, illustrative), in the stream order without water.
inline Fluid condensate19() {
    return {"19-component gas condensate",
            {
                {202, "N2", 126.2, 33.5, 0.04, 28.016, 0.809, 77.4},
                {203, "CO2", 304.2, 72.8, 0.225, 44.01, 0.818, 194.7},
                {101, "C1", 190.6, 45.4, 0.008, 16.042, 0.300, 111.7},
                {102, "C2", 305.4, 48.2, 0.098, 30.068, 0.356, 184.5},
                {103, "C3", 369.8, 41.9, 0.152, 44.094, 0.507, 231.1},
                {104, "IC4", 408.1, 36.0, 0.176, 58.12, 0.563, 261.3},
                {105, "C4", 425.2, 37.5, 0.193, 58.12, 0.584, 272.7},
                {106, "IC5", 460.4, 33.4, 0.227, 72.146, 0.625, 301.0},
                {107, "C5", 469.6, 33.3, 0.251, 72.146, 0.631, 309.2},
                {108, "C6", 507.4, 29.3, 0.296, 86.172, 0.664, 341.9},
                {7, "C7", 545.0, 30.0, 0.30, 91.85, 0.74, 365.0},
                {8, "C8", 575.0, 28.0, 0.33, 104.0, 0.76, 390.0},
                {10, "C10", 620.0, 22.0, 0.42, 135.0, 0.78, 440.0},
                {13, "C13", 680.0, 18.0, 0.55, 180.0, 0.81, 505.0},
                {17, "C17", 735.0, 15.0, 0.70, 235.0, 0.84, 570.0},
                {22, "C22", 790.0, 12.0, 0.88, 300.0, 0.86, 630.0},
                {28, "C28", 845.0, 9.5, 1.05, 390.0, 0.89, 690.0},
                {36, "C36", 900.0, 7.5, 1.22, 500.0, 0.91, 750.0},
                {47, "C47", 960.0, 6.0, 1.40, 659.0, 0.94, 810.0},
            },
            {0.004, 0.02, 0.75, 0.07, 0.04, 0.008, 0.012, 0.005, 0.005, 0.007, 0.015, 0.014, 0.012,
             0.01, 0.008, 0.007, 0.005, 0.004, 0.004}};
}

// A fresh package state with the fluid loaded and the SRK equation set up,
// and the flash settings of the characterisation gate (flash kind 1,
// tolerance 1e-12, 100 iterations). Throws std::runtime_error when the
// set-up fails.
inline void load(const Fluid& fluid) {
    state().reset();
    if (eostest::setup(fluid.comps) != 0) throw std::runtime_error("set-up of the benchmark fluid failed");
    eostest::set_flash_control();
}

// Times the two-phase PT flash (TPFLASH2) of the fluid at T_K and P_atm,
// loaded afresh; check false: without the check of the answer against the
// phases it may lack (FlashControl::check_answers). The counters give the
// phases found and the work the flash did per call.
inline void time_tp_flash(benchmark::State& st, const Fluid& fluid, double T_K, double P_atm,
                          bool check = true) {
    load(fluid);
    state().flash.check_answers = check;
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
        std::copy(fluid.z.begin(), fluid.z.end(), z.begin());
        int option = 0;
        TPFLASH2(nc, P_atm, T_K, std::span<double>(z.data(), fluid.z.size()), option, x, y, ZL, ZV,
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

// What the last timed multiphase PT flash returned.
struct MpFlashResult {
    int phases = 0;
    int ier = 0;
};

// Times the multiphase kind's PT flash (TPFLASHM) of the fluid at T_K and
// P_atm, loaded afresh; check false: without the check of the answer
// against the phases it may lack. The counters give the phases and IER.
inline MpFlashResult time_mp_flash(benchmark::State& st, const Fluid& fluid, double T_K,
                                   double P_atm, bool check = true) {
    load(fluid);
    state().flash.flash_kind = 3;
    state().flash.check_answers = check;
    const int nc = static_cast<int>(fluid.comps.size());
    std::array<double, NMX> x1{}, x2{}, x3{};
    double Z1 = 0.0, Z2 = 0.0, Z3 = 0.0, b1 = 0.0, b2 = 0.0;
    MpFlashResult r;
    for (auto _ : st) {
        TPFLASHM(0, nc, fluid.z, x1, x2, x3, P_atm, T_K, Z1, Z2, Z3, b1, b2, r.phases, r.ier);
        benchmark::DoNotOptimize(x1.data());
        benchmark::DoNotOptimize(x2.data());
        benchmark::DoNotOptimize(x3.data());
        benchmark::ClobberMemory();
    }
    st.counters["phases"] = r.phases;
    st.counters["ier"] = r.ier;
    return r;
}

} // namespace orv::pvt::benchfluids
