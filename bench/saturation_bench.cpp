// Saturation points beside the two-phase PT flash of the same feed: bubble
// pressure at given temperature, bubble temperature at given pressure and
// dew pressure at given temperature of a natural gas and of the example
// plant's hydrocarbons (its fluid without the water, 18 components), each
// paired with the PT flash of that feed at a two-phase state. The aim is a
// bubble or dew point within three times the PT flash. The counters give
// the point found and how it was reached: envelope 0 by the direct solver
// alone, 1 with a trace of the envelope, 2 read off the trace kept for the
// feed. A request that needs the envelope (the gas has no bubble point
// above its critical temperature) is timed as the first request on its
// feed, which traces, and as a later one, which reads the kept trace. The
// requests where no point exists (beyond the cricondentherm of methane and
// n-pentane, beyond the natural gas's cricondenbar) are read off the kept
// trace without a solver, and with the plant's bubble pressure at 180 K,
// each on a later request, should cost a few PT flashes of their feed at
// most (the PT flash of methane and n-pentane at 460 K and 1 atm is timed
// beside them; the plant's bubble pressure at 180 K, whose direct solver
// ends on a point the checks refuse, at most three, beside its PT flash at
// 180 K and 40 atm and the one at 300 K).
#include "pvt/interface.hpp"
#include "pvt/saturation.hpp"
#include "pvt/state.hpp"
#include "support/pvt_bench_fluids.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

using namespace orv::pvt;

using benchfluids::Fluid;

constexpr double kAtmPerBar = eostest::kBar;

// The saturation point of kind (kSatTemperatureGiven: P sought at T_K,
// kSatPressureGiven: T sought at P_atm) with vapour fraction b. first: the
// kept trace is dropped before every request.
void saturation(benchmark::State& st, const Fluid& fluid, int kind, double b, double T_K,
                double P_atm, bool first = false) {
    benchfluids::load(fluid);
    const int nc = static_cast<int>(fluid.comps.size());
    std::array<double, NMX> x{}, y{};
    double T = T_K, P = P_atm;
    int found = 0, ier = 0;
    for (auto _ : st) {
        if (first) state().saturation.curve.invalidate();
        T = T_K;
        P = P_atm;
        SATPNT(fluid.z, P, T, nc, b, kind, x, y, found, ier);
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    const SaturationOutcome& out = state().saturation.last;
    st.counters["found"] = found;
    st.counters[kind == kSatTemperatureGiven ? "P_atm" : "T_K"] =
        kind == kSatTemperatureGiven ? P : T;
    st.counters["envelope"] = out.replayed ? 2 : (out.traced ? 1 : 0);
    st.counters["crossings"] = out.crossings_tried;
}

const Fluid& gas() {
    static const Fluid f = eostest::natural_gas();
    return f;
}
const Fluid& plant() {
    static const Fluid f = eostest::plant_hydrocarbons();
    return f;
}

void BM_SatGasPtFlash(benchmark::State& st) {
    benchfluids::time_tp_flash(st, gas(), 250.0, 50.0 * kAtmPerBar);
}
void BM_SatGasBubbleP(benchmark::State& st) {
    saturation(st, gas(), kSatTemperatureGiven, 0.0, 180.0, 1.0);
}
void BM_SatGasBubbleT(benchmark::State& st) {
    saturation(st, gas(), kSatPressureGiven, 0.0, 300.0, 30.0 * kAtmPerBar);
}
void BM_SatGasDewP(benchmark::State& st) {
    saturation(st, gas(), kSatTemperatureGiven, 1.0, 250.0, 1.0);
}

void BM_SatPlantPtFlash(benchmark::State& st) {
    benchfluids::time_tp_flash(st, plant(), 300.0, 50.0 * kAtmPerBar);
}
void BM_SatPlantBubbleP(benchmark::State& st) {
    saturation(st, plant(), kSatTemperatureGiven, 0.0, 150.0, 1.0);
}
void BM_SatPlantBubbleT(benchmark::State& st) {
    saturation(st, plant(), kSatPressureGiven, 0.0, 300.0, 10.0 * kAtmPerBar);
}
void BM_SatPlantDewP(benchmark::State& st) {
    saturation(st, plant(), kSatTemperatureGiven, 1.0, 600.0, 1.0);
}

// 250 K is above the gas's critical temperature (231 K): no bubble point,
// which only the envelope shows.
void BM_SatGasNoBubblePointFirstRequest(benchmark::State& st) {
    saturation(st, gas(), kSatTemperatureGiven, 0.0, 250.0, 1.0, true);
}
void BM_SatGasNoBubblePointLaterRequest(benchmark::State& st) {
    saturation(st, gas(), kSatTemperatureGiven, 0.0, 250.0, 1.0);
}

BENCHMARK(BM_SatGasPtFlash);
BENCHMARK(BM_SatGasBubbleP);
BENCHMARK(BM_SatGasBubbleT);
BENCHMARK(BM_SatGasDewP);
BENCHMARK(BM_SatPlantPtFlash);
BENCHMARK(BM_SatPlantBubbleP);
BENCHMARK(BM_SatPlantBubbleT);
BENCHMARK(BM_SatPlantDewP);
// Methane and n-pentane above the cricondentherm (460 K), and the plant's
// hydrocarbons' bubble pressure at 180 K, on later requests; the natural
// gas's bubble temperature above its cricondenbar (120 atm), and its dew
// temperature at 5 atm.
const Fluid& c1c5() {
    static const Fluid f{"methane/n-pentane", {eostest::kC1, eostest::kNC5}, {0.6, 0.4}};
    return f;
}
void BM_SatC1C5PtFlash(benchmark::State& st) {
    benchfluids::time_tp_flash(st, c1c5(), 460.0, 1.0);
}
void BM_SatC1C5NoBubblePointLaterRequest(benchmark::State& st) {
    saturation(st, c1c5(), kSatTemperatureGiven, 0.0, 460.0, 1.0);
}
void BM_SatPlantBubbleP180LaterRequest(benchmark::State& st) {
    saturation(st, plant(), kSatTemperatureGiven, 0.0, 180.0, 1.0);
}
// The same request as the first on its feed, which traces the envelope.
void BM_SatPlantBubbleP180FirstRequest(benchmark::State& st) {
    saturation(st, plant(), kSatTemperatureGiven, 0.0, 180.0, 1.0, true);
}
// The PT flash of the plant's hydrocarbons two-phase below that bubble
// point (45.5 atm), at 180 K and 40 atm.
void BM_SatPlantPtFlash180(benchmark::State& st) {
    benchfluids::time_tp_flash(st, plant(), 180.0, 40.0);
}
void BM_SatGasNoBubbleTAboveCricondenbar(benchmark::State& st) {
    saturation(st, gas(), kSatPressureGiven, 0.0, 300.0, 120.0);
}
void BM_SatGasNoDewTLowPressure(benchmark::State& st) {
    saturation(st, gas(), kSatPressureGiven, 1.0, 300.0, 5.0);
}
BENCHMARK(BM_SatGasNoBubbleTAboveCricondenbar);
BENCHMARK(BM_SatGasNoDewTLowPressure);
BENCHMARK(BM_SatC1C5PtFlash);
BENCHMARK(BM_SatC1C5NoBubblePointLaterRequest);
BENCHMARK(BM_SatPlantBubbleP180LaterRequest);
BENCHMARK(BM_SatPlantBubbleP180FirstRequest);
BENCHMARK(BM_SatPlantPtFlash180);
BENCHMARK(BM_SatGasNoBubblePointFirstRequest);
BENCHMARK(BM_SatGasNoBubblePointLaterRequest);

// Bubble pressures of methane and n-pentane (50/50) through the flash
// driver's entry (FLASHDRV mode 5, the package's channels assigned, so that
// a request without a point writes its message file), side by side with the
// PT flash of the same feed at the same temperatures and 20 atm: requests
// without a point at 430 to 500 K (beyond the cricondentherm, 432.5 K) and
// requests with one at 250 to 400 K, each after a first request on the feed
// (untimed). The aims: without a point at most 5 PT flashes a request on
// average, with one at most 3.
class DriverRequests {
public:
    DriverRequests()
        : dir_(std::filesystem::temp_directory_path() /
               ("orv-saturation-bench-" + std::to_string(::getpid()))),
          previous_(std::filesystem::current_path()) {
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);  // QARN.RTN is written there
        benchfluids::load(c1c5_half());
        int ier = 0;
        OPENOUT(0, "", 30, 40, ier);
    }
    ~DriverRequests() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    static const Fluid& c1c5_half() {
        static const Fluid f{"methane/n-pentane 50/50", {eostest::kC1, eostest::kNC5}, {0.5, 0.5}};
        return f;
    }
    // The bubble pressure at T_K from 20 atm; IER 0 when found.
    int bubble(double T_K) {
        std::array<double, NMX> z{};
        z[0] = 0.5;
        z[1] = 0.5;
        double P = 20.0, T = 0.0, POUT = 0.0;
        int IOPT = 0, NPH = 0, IER = 0;
        std::array<int, 3> IPHASE{};
        std::array<double, 3> BETA{};
        std::array<double, NMX * 3> X{};
        FLASHDRV(kFlashTb, P, T_K, 2, std::span<double>(z.data(), 2), IOPT, T, NPH, IPHASE, BETA, X, POUT,
                 IER);
        benchmark::DoNotOptimize(X.data());
        return IER;
    }
    void pt(double T_K) {
        std::array<double, NMX> z{}, x{}, y{};
        z[0] = 0.5;
        z[1] = 0.5;
        double ZL = 0.0, ZV = 0.0, beta = 0.0;
        int option = 0, nphase = 0, ier = 0;
        TPFLASH2(2, 20.0, T_K, std::span<double>(z.data(), 2), option, x, y, ZL, ZV, beta, nphase, ier);
        benchmark::DoNotOptimize(x.data());
    }

private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

// The k-th of n temperatures evenly from lo to hi.
double temperature(int k, int n, double lo, double hi) { return lo + (hi - lo) * k / (n - 1); }

void driver_requests(benchmark::State& st, double lo, double hi, bool pt) {
    DriverRequests requests;
    requests.bubble(lo);
    constexpr int kRequests = 300;
    int k = 0, found = 0;
    for (auto _ : st) {
        const double T = temperature(k, kRequests, lo, hi);
        if (pt) {
            requests.pt(T);
        } else if (requests.bubble(T) == 0) {
            ++found;
        }
        k = (k + 1) % kRequests;
    }
    if (!pt) st.counters["found_share"] = static_cast<double>(found) / static_cast<double>(st.iterations());
}
void BM_SatDriverNoPoint(benchmark::State& st) { driver_requests(st, 430.0, 500.0, false); }
void BM_SatDriverNoPointPtFlash(benchmark::State& st) { driver_requests(st, 430.0, 500.0, true); }
void BM_SatDriverWithPoint(benchmark::State& st) { driver_requests(st, 250.0, 400.0, false); }
void BM_SatDriverWithPointPtFlash(benchmark::State& st) { driver_requests(st, 250.0, 400.0, true); }
BENCHMARK(BM_SatDriverNoPoint);
BENCHMARK(BM_SatDriverNoPointPtFlash);
BENCHMARK(BM_SatDriverWithPoint);
BENCHMARK(BM_SatDriverWithPointPtFlash);

} // namespace
