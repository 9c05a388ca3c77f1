#include "methanol/whole_plant.hpp"

#include "common/constants.hpp"
#include "methanol/component_data.hpp"
#include "methanol/conventions.hpp"
#include "methanol/correlations.hpp"
#include "methanol/equilibrium_reactors.hpp"
#include "methanol/loop_section.hpp"
#include "methanol/tubular_reactor.hpp"
#include "methanol/unit_operations.hpp"

#include <array>
#include <string>

namespace orv::methanol {
namespace {

constexpr int kTears = 8;
constexpr double kStandardT = 288.15;   // K, of the standard volume rates
constexpr double kOxygenT = 273.15;     // K, of the oxygen's volume rate
constexpr double kReferenceT = 298.15;  // K, of the inlet enthalpy

// Ideal-gas heat capacity of oxygen, J/(mol K): A + B T + C T^2 + D T^3
// (Reid, Prausnitz and Poling, 1987).
constexpr double kO2_A = 28.11, kO2_B = -3.680e-6, kO2_C = 1.746e-5, kO2_D = -1.065e-8;

// Integral of the oxygen heat capacity from 0 K to T, J/mol.
double h_oxygen(double T) { return (((kO2_D / 4.0 * T + kO2_C / 3.0) * T + kO2_B / 2.0) * T + kO2_A) * T; }

using Composition = std::array<double, kComponents>;

Composition pure_water() {
    Composition y{};
    y[kH2O - 1] = 1.0;
    return y;
}

// One pass through the reformer section: the natural-gas mixer to the
// make-up mixer, and the side stream out of its outlet. Returns false with
// error_flag set when a unit fails.
bool reformer_pass(LoopStreams& st, std::span<const double> input_param, std::span<const double> gas_comp,
                   std::span<const double> reactor_bounds, std::span<double> side_comp, std::span<double> model_results,
                   int& error_flag) {
    auto& y = st.y;
    const int iprint = int_slot(input_param, 2);
    NATURGASS_MIX(gas_comp, st.N[1], y[15], st.N[22], side_comp, st.N[25], slot(input_param, 23), y[2], st.N[2]);

    const std::array<double, 14> b_pre = reactor_bounds_row(reactor_bounds, 1);
    PREREFORMER(st.P[3], st.T[3], y[2], st.N[2], slot(input_param, 73), int_slot(input_param, 74), iprint,
                slot(input_param, 78), slot(input_param, 79), b_pre, y[3], st.N[3], error_flag);
    if (error_flag > 0) return false;

    const std::array<double, 14> b_prim = reactor_bounds_row(reactor_bounds, 2);
    PRIMAERREFORMER(st.P[4], st.T[4], y[3], st.N[3], slot(input_param, 85) + kZeroCelsius_K, slot(input_param, 83),
                    int_slot(input_param, 84), iprint, slot(input_param, 88), slot(input_param, 89), b_prim, y[4],
                    st.N[4], at1(model_results, 11), error_flag);
    if (error_flag > 0) return false;

    // Steam before the secondary reformer (ton/h over kg/mol: kmol/h).
    st.N[5] = slot(input_param, 24) / MOLMASS()[kH2O - 1];
    y[5] = pure_water();
    Composition flows{};
    for (std::size_t j = 0; j < kComponents; ++j) flows[j] = y[4][j] * st.N[4] + y[5][j] * st.N[5];
    st.N[6] = st.N[4] + st.N[5];
    for (std::size_t j = 0; j < kComponents; ++j) y[6][j] = flows[j] / st.N[6];

    const double V_O2 = slot(input_param, 25) * 1000.0;  // m3/h at 0 deg C
    const double N_O2 = standard_kmol_per_h(slot(input_param, 25), kOxygenT);
    const double Q = secondary_inlet_enthalpy(st.N[5], N_O2, slot(input_param, 95) + kZeroCelsius_K, y[4], st.N[4],
                                              st.T[4] - slot(input_param, 90));
    const std::array<double, 14> b_sec = reactor_bounds_row(reactor_bounds, 3);
    SEKUNDAERREFORMER(st.P[7], st.T[7], y[6], st.N[6], Q, V_O2, slot(input_param, 31), slot(input_param, 93),
                      int_slot(input_param, 94), iprint, slot(input_param, 96), slot(input_param, 97),
                      slot(input_param, 98), slot(input_param, 99), b_sec, y[7], st.N[7], st.T[7], error_flag);
    if (error_flag > 0) return false;

    // Condensation down to the set water fraction; stream 8 is the water.
    const double water_left = slot(input_param, 26);
    const double dry = st.N[7] - st.N[7] * y[7][kH2O - 1];
    st.N[9] = dry / (1.0 - water_left);
    st.N[8] = st.N[7] - st.N[9];
    y[8] = pure_water();
    for (std::size_t j = 0; j < kComponents; ++j) y[9][j] = st.N[7] * y[7][j] / st.N[9];
    y[9][kH2O - 1] = water_left;

    // Synthesis-gas compressor, then the make-up mixer of the loop.
    st.N[10] = st.N[9];
    y[10] = y[9];
    KOMPRESSOR(st.T[10], st.T[9], st.P[10], st.P[9], y[9], CPCOEF_block(), MOLMASS(), kCpCoefficients, kComponents,
               slot(input_param, 101));
    MIXER2(error_flag, st.N[11], y[11], st.T[11], st.N[10], y[10], st.T[10], st.N[17], y[15], st.T[19], CPCOEF_block(),
           MOLMASS(), kCpCoefficients, kComponents);
    if (error_flag > 0) return false;

    // The side stream leaves as synthesis gas (stream 9's composition), the
    // composition it returns with.
    for (std::size_t j = 0; j < kComponents; ++j) flows[j] = y[11][j] * st.N[11] - y[9][j] * st.N[25];
    st.N[11] -= st.N[25];
    if (st.N[25] != 0.0)
        for (std::size_t j = 0; j < kComponents; ++j) y[11][j] = flows[j] / st.N[11];
    for (std::size_t j = 0; j < kComponents; ++j) side_comp[j] = y[9][j];
    return true;
}

// Power (kW) and cost of the synthesis-gas compressor: results 31 and 32.
void syngas_compressor(LoopStreams& st, std::span<const double> input_param, std::span<double> model_results) {
    auto& y = st.y;
    double cpm = 0.0, M = 0.0, h10 = 0.0, h9 = 0.0;
    CPMWGASGEN(cpm, M, h10, y[9], st.T[10], MOLMASS(), CPCOEF_block(), kCpCoefficients, kComponents);
    CPMWGASGEN(cpm, M, h9, y[9], st.T[9], MOLMASS(), CPCOEF_block(), kCpCoefficients, kComponents);
    const double power = (h10 - h9) * st.N[9] * M / 3600.0;
    at1(model_results, 31) = power;
    at1(model_results, 32) = power * slot(input_param, 29);
}

// The stream table: the reformer section's rows, the loop's, and the
// returned purge, net purge, fuel gas and side stream.
void write_plant_rows(const LoopStreams& st, std::span<const double> gas_comp, std::span<const double> side_comp,
                      std::span<double> model_streams) {
    const ColumnMajor<double> table(model_streams, 25, 11);
    const auto& y = st.y;
    // Rows without pressure and temperature: flow and composition only.
    auto flow_row = [&](int row, double N, std::span<const double> comp) {
        table.at1(row, 4) = N;
        for (int j = 0; j < kComponents; ++j) table.at1(row, 5 + j) = comp[static_cast<std::size_t>(j)];
    };
    flow_row(1, st.N[1], gas_comp.first(kComponents));
    flow_row(2, st.N[2], y[2]);
    write_stream_row(table, 3, st.P[3], st.T[3], st.N[3], y[3]);
    write_stream_row(table, 4, st.P[4], st.T[4], st.N[4], y[4]);
    flow_row(5, st.N[5], y[5]);
    flow_row(6, st.N[6], y[6]);
    write_stream_row(table, 7, st.P[7], st.T[7], st.N[7], y[7]);
    flow_row(8, st.N[8], y[8]);
    write_stream_row(table, 9, st.P[9], st.T[9], st.N[9], y[9]);
    write_loop_rows(st, model_streams);
    write_stream_row(table, 22, st.P[15], st.T[15], st.N[22], y[15]);
    write_stream_row(table, 23, st.P[15], st.T[15], st.N[23], y[15]);
    write_stream_row(table, 24, st.P[20], st.T[20], st.N[24], y[24]);
    write_stream_row(table, 25, st.P[19], st.T[10], st.N[25], side_comp);
}

} // namespace

double secondary_inlet_enthalpy(double N5, double N_O2, double T_O, std::span<const double> y4, double N4, double T4) {
    require_size("secondary_inlet_enthalpy", "y4", y4.size(), kComponents);
    std::array<double, kComponents> cp{}, h{}, h_ref{};
    CPCOMPGEN(cp, h_ref, kReferenceT, CPCOEF_block(), kCpCoefficients, kComponents);
    CPCOMPGEN(cp, h, T_O, CPCOEF_block(), kCpCoefficients, kComponents);
    const std::size_t w = kH2O - 1;
    double Q = N5 * (1000.0 * HFORM()[w] + (h[w] - h_ref[w]));
    Q += N_O2 * (h_oxygen(T_O) - h_oxygen(kReferenceT));
    CPCOMPGEN(cp, h, T4, CPCOEF_block(), kCpCoefficients, kComponents);
    double per_mol = 0.0;  // kJ/mol
    for (std::size_t c = 0; c < kComponents; ++c) per_mol += y4[c] * (HFORM()[c] + 0.001 * (h[c] - h_ref[c]));
    return Q + 1000.0 * N4 * per_mol;
}

void FLYTANLEGG(std::span<const double> KFACT, int mode, std::span<const double> X, int tubes, int activity_count,
                std::span<const double> activity_pos, std::span<const double> activity_val, int grid_count,
                std::span<const double> grid_pos, LoopStreams& st, double T_w, std::span<const double> input_param,
                double N_recycle, double N_purge_feed, std::span<const double> gas_comp, double h_fg,
                std::span<const double> reactor_bounds, std::span<double> side_comp, std::span<double> model_results,
                std::span<double> reactor_profile, std::span<double> model_streams, std::span<double> F,
                int& error_flag) {
    require_size("FLYTANLEGG", "X", X.size(), kTears);
    require_size("FLYTANLEGG", "F", F.size(), kTears);
    require_size("FLYTANLEGG", "gas_comp", gas_comp.size(), 12);
    require_size("FLYTANLEGG", "side_comp", side_comp.size(), kComponents);
    TubularBlock& block = state().whole_plant.block;
    auto& y = st.y;
    const LoopSectionInput in{KFACT,    tubes, activity_count, activity_pos, activity_val,  grid_count,
                              grid_pos, T_w,   N_recycle,      input_param,  reactor_bounds};

    // Stream 12 from X; argon the rest of the total X(8).
    st.T[12] = X[0];
    st.N[12] = X[7];
    double rest = X[7];
    for (std::size_t i = 0; i < 6; ++i) {
        y[12][i] = X[1 + i] / X[7];
        rest -= X[1 + i];
    }
    y[12][6] = rest / X[7];

    if (!loop_reactor(in, st, block, error_flag)) return;
    if (!loop_separation(in, st, error_flag)) return;
    st.N[22] = N_purge_feed;
    y[22] = y[15];

    const int passes = truncate_to_int(at1(model_results, 1), "reformer passes");
    for (int p = 0; p < passes; ++p)
        if (!reformer_pass(st, input_param, gas_comp, reactor_bounds, side_comp, model_results, error_flag)) return;

    double T_cold = 0.0;
    VVEKSLER2(error_flag, T_cold, st.T[14], st.T[11], st.T[13], st.N[11], st.N[13], y[11], y[13],
              slot(input_param, 121), CPCOEF_block(), MOLMASS(), kCpCoefficients, kComponents);
    state().whole_plant.last_pass = {st.T[10], st.T[19], st.T[11], T_cold, st.T[13]};
    if (error_flag > 0) return;
    y[14] = y[13];

    if ((mode & 1) == 0) {
        F[0] = T_cold - X[0];
        for (std::size_t i = 0; i < 6; ++i) F[1 + i] = y[11][i] * st.N[11] - X[1 + i];
        F[7] = st.N[11] - X[7];
        return;
    }

    // The result pass: the synthesis-gas compressor's figures come before
    // the loop's, which end with the low-pressure flash.
    syngas_compressor(st, input_param, model_results);
    if (!loop_results(in, st, block, h_fg, model_results, reactor_profile, error_flag)) return;
    st.N[23] = st.N[18] - st.N[22];
    if (!purge_split_holds(st, st.N[22], error_flag)) return;
    GASSMIX(kComponents, y[20], st.N[20], y[15], st.N[23], y[24], st.N[24]);
    write_plant_rows(st, gas_comp, side_comp, model_streams);
}

void METANOLANLEGG(std::span<const double> input_param, std::span<const double> gas_comp,
                   std::span<const double> activity_pos, std::span<const double> activity_val,
                   std::span<const double> grid_pos, std::span<const double> tear_start,
                   std::span<const double> tear_bounds, std::span<const double> reactor_bounds,
                   std::span<double> reactor_profile, std::span<double> model_streams, std::span<double> model_results,
                   int& error_flag) {
    require_size("METANOLANLEGG", "tear_start", tear_start.size(), 9);
    require_size("METANOLANLEGG", "tear_bounds", tear_bounds.size(), 2 * kTears);
    require_size("METANOLANLEGG", "gas_comp", gas_comp.size(), 12);
    require_size("METANOLANLEGG", "reactor_bounds", reactor_bounds.size(), 4LL * 14);
    require_size("METANOLANLEGG", "model_results", model_results.size(), 70);
    require_size("METANOLANLEGG", "reactor_profile", reactor_profile.size(), 121LL * 12);
    require_size("METANOLANLEGG", "model_streams", model_streams.size(), 25LL * 11);
    error_flag = 0;
    WholePlantState& plant = state().whole_plant;
    const DriverSettings d = read_driver_settings("METANOLANLEGG", input_param, grid_pos);

    // The stream values that the inputs fix.
    LoopStreams& st = plant.streams;
    const std::pair<int, int> temperatures[] = {{1, 22}, {3, 71}, {4, 81}, {7, 91}, {9, 104}, {15, 131}, {20, 141}};
    for (auto [stream, k] : temperatures)
        st.T[static_cast<std::size_t>(stream)] = slot(input_param, k) + kZeroCelsius_K;
    const std::pair<int, int> pressures[] = {{3, 72}, {4, 82}, {7, 92}, {9, 92}, {10, 102}, {12, 60}};
    for (auto [stream, k] : pressures) st.P[static_cast<std::size_t>(stream)] = slot(input_param, k);
    // The recycle compressor delivers at the reactor inlet's pressure.
    st.P[19] = st.P[12];
    st.N[1] = standard_kmol_per_h(slot(input_param, 21), kStandardT);
    st.N[25] = standard_kmol_per_h(slot(input_param, 30), kStandardT);
    const double N_recycle = standard_kmol_per_h(slot(input_param, 27), kStandardT);
    const double N_purge_feed = standard_kmol_per_h(slot(input_param, 28), kStandardT);

    at1(model_results, 1) = slot(input_param, 30) == 0.0 ? 1.0 : 3.0;
    double T_w = 0.0, h_fg = 0.0;
    if (!boiling_water(input_param, model_results, T_w, h_fg, error_flag)) return;

    plant.X[0] = tear_start[1] + kZeroCelsius_K;
    for (std::size_t i = 1; i <= 6; ++i) plant.X[i] = tear_start[0] * tear_start[1 + i];
    plant.X[7] = tear_start[0];
    for (std::size_t j = 0; j < kComponents; ++j) plant.side_comp[j] = tear_start[2 + j];

    auto pass = [&](int mode) {
        FLYTANLEGG(d.KFACT, mode, plant.X, d.tubes, d.activity_count, activity_pos, activity_val, d.grid_count,
                   grid_pos, st, T_w, input_param, N_recycle, N_purge_feed, gas_comp, h_fg, reactor_bounds,
                   plant.side_comp, model_results, reactor_profile, model_streams, plant.F, error_flag);
    };
    close_recycle({plant.X, plant.F, plant.W, plant.NCALL, plant.IFLAG}, tear_bounds.first(2 * kTears), d.eps,
                  d.max_calls, d.iprint, pass, error_flag);
}

} // namespace orv::methanol
