#include "methanol/synthesis_loop.hpp"

#include "methanol/component_data.hpp"
#include "methanol/conventions.hpp"
#include "methanol/correlations.hpp"
#include "methanol/loop_section.hpp"
#include "methanol/tubular_reactor.hpp"
#include "methanol/unit_operations.hpp"

#include <string>

namespace orv::methanol {
namespace {

constexpr int kTears = 7;
constexpr double kStandardT = 288.15;  // K, of the standard volume rates

} // namespace

void FLYTLOOP(std::span<const double> KFACT, int mode, std::span<const double> X, int tubes, int activity_count,
              std::span<const double> activity_pos, std::span<const double> activity_val, int grid_count,
              std::span<const double> grid_pos, LoopStreams& st, double T_w, double N_recycle,
              std::span<const double> gas_comp, double N_t, double h_fg, std::span<const double> input_param,
              std::span<const double> reactor_bounds, std::span<double> model_results,
              std::span<double> reactor_profile, std::span<double> model_streams, std::span<double> F,
              int& error_flag) {
    require_size("FLYTLOOP", "X", X.size(), kTears);
    require_size("FLYTLOOP", "F", F.size(), kTears);
    require_size("FLYTLOOP", "gas_comp", gas_comp.size(), kComponents);
    TubularBlock& block = state().synthesis_loop.block;
    auto& y = st.y;
    const LoopSectionInput in{KFACT,    tubes, activity_count, activity_pos, activity_val, grid_count,
                              grid_pos, T_w,   N_recycle,      input_param,  reactor_bounds};

    // Stream 12 from X; the total is fixed, argon the rest.
    st.T[12] = X[0];
    st.N[12] = N_t;
    double rest = N_t;
    for (std::size_t i = 0; i < 6; ++i) {
        y[12][i] = X[1 + i] / N_t;
        rest -= X[1 + i];
    }
    y[12][6] = rest / N_t;

    if (!loop_reactor(in, st, block, error_flag)) return;
    if (!loop_separation(in, st, error_flag)) return;
    for (std::size_t j = 0; j < kComponents; ++j) y[10][j] = gas_comp[j];
    int mixer = 0;  // not examined
    MIXER2(mixer, st.N[11], y[11], st.T[11], st.N[10], y[10], st.T[10], st.N[17], y[15], st.T[19], CPCOEF_block(),
           MOLMASS(), kCpCoefficients, kComponents);
    int exchanger = 0;  // not examined
    double T_cold = 0.0;
    VVEKSLER2(exchanger, T_cold, st.T[14], st.T[11], st.T[13], st.N[11], st.N[13], y[11], y[13],
              slot(input_param, 121), CPCOEF_block(), MOLMASS(), kCpCoefficients, kComponents);
    y[14] = y[13];
    state().synthesis_loop.last_pass = {st.T[10], st.T[19], st.T[11], T_cold, st.T[13]};

    if ((mode & 1) == 0) {
        F[0] = T_cold - X[0];
        for (std::size_t i = 0; i < 6; ++i) F[1 + i] = X[1 + i] - y[11][i] * st.N[11];
        return;
    }

    if (!loop_results(in, st, block, h_fg, model_results, reactor_profile, error_flag)) return;
    if (!purge_split_holds(st, 0.0, error_flag)) return;
    write_loop_rows(st, model_streams);
}

void METANOLLOOP(std::span<const double> input_param, std::span<const double> gas_comp,
                 std::span<const double> activity_pos, std::span<const double> activity_val,
                 std::span<const double> grid_pos, std::span<const double> tear_start,
                 std::span<const double> tear_bounds, std::span<const double> reactor_bounds,
                 std::span<double> reactor_profile, std::span<double> model_streams, std::span<double> model_results,
                 int& error_flag) {
    require_size("METANOLLOOP", "tear_start", tear_start.size(), 9);
    require_size("METANOLLOOP", "tear_bounds", tear_bounds.size(), 16);
    require_size("METANOLLOOP", "model_results", model_results.size(), 70);
    require_size("METANOLLOOP", "reactor_profile", reactor_profile.size(), 121LL * 12);
    require_size("METANOLLOOP", "model_streams", model_streams.size(), 25LL * 11);
    error_flag = 0;
    SynthesisLoopState& loop = state().synthesis_loop;
    const DriverSettings d = read_driver_settings("METANOLLOOP", input_param, grid_pos);

    LoopStreams& st = loop.streams;
    // The loop's pressure is the reactor inlet's: the make-up gas arrives
    // there, and the recycle compressor delivers there.
    st.P[12] = slot(input_param, 60);
    st.P[10] = st.P[12];
    st.P[19] = st.P[12];
    st.T[10] = slot(input_param, 22) + 273.15;
    st.N[10] = standard_kmol_per_h(slot(input_param, 21), kStandardT);
    const double N_recycle = standard_kmol_per_h(slot(input_param, 27), kStandardT);
    st.T[15] = slot(input_param, 131) + 273.15;
    st.T[20] = slot(input_param, 141) + 273.15;
    double T_w = 0.0, h_fg = 0.0;
    if (!boiling_water(input_param, model_results, T_w, h_fg, error_flag)) return;

    const double N_t = tear_start[0];
    loop.X[0] = tear_start[1] + 273.15;
    for (std::size_t i = 1; i <= 6; ++i) loop.X[i] = N_t * tear_start[1 + i];
    std::array<double, 2 * kTears> bounds{};
    for (std::size_t i = 0; i < kTears; ++i) {
        bounds[i] = tear_bounds[i];
        bounds[kTears + i] = tear_bounds[8 + i];
    }

    auto pass = [&](int mode) {
        FLYTLOOP(d.KFACT, mode, loop.X, d.tubes, d.activity_count, activity_pos, activity_val, d.grid_count,
                 grid_pos, st, T_w, N_recycle, gas_comp, N_t, h_fg, input_param, reactor_bounds, model_results,
                 reactor_profile, model_streams, loop.F, error_flag);
    };
    close_recycle({loop.X, loop.F, loop.W, loop.NCALL, loop.IFLAG}, bounds, d.eps, d.max_calls, d.iprint, pass,
                  error_flag);
}

} // namespace orv::methanol
