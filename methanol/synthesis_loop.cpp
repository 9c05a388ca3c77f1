#include "methanol/synthesis_loop.hpp"

#include "methanol/broyden.hpp"
#include "methanol/component_data.hpp"
#include "methanol/conventions.hpp"
#include "methanol/correlations.hpp"
#include "methanol/equilibrium_reactors.hpp"
#include "methanol/tubular_reactor.hpp"
#include "methanol/unit_operations.hpp"

#include <string>

namespace orv::methanol {
namespace {

constexpr int kTears = 7;
constexpr double kStandardP = 1.0;       // atm
constexpr double kStandardT = 288.15;    // K
constexpr double kGasConstantLatm = 0.0820562;

// Standard volume rate (thousand Sm3/h) to kmol/h.
double kmol_per_h(double thousand_sm3) { return thousand_sm3 * 1000.0 * kStandardP / (kGasConstantLatm * kStandardT); }

// Row 4 of the 4 x 14 reactor bounds: the methanol reactor's own vector.
std::array<double, 14> methanol_reactor_bounds(std::span<const double> reactor_bounds) {
    const ColumnMajor<const double> rb(reactor_bounds, 4, 14);
    std::array<double, 14> b{};
    for (int k = 1; k <= 14; ++k) b[static_cast<std::size_t>(k - 1)] = rb.at1(4, k);
    return b;
}

// Heat flux to the coolant of a profile row, kJ/(m2 h) (W/m2 x 3.6).
double heat_flux(double T_w, double T, std::span<const double> y, double z) {
    MethanolState& s = state();
    ReakParam& p = s.reakparam;
    double cp = 0.0, M = 0.0;
    CPMWGAS(y, T, s.reakdata.MW, cp, M);
    const double mu = VISC1(T);
    const double lambda = TERMKOND1(T);
    const double Re = p.G * p.d_p() / mu;
    const double Pr = cp * mu / lambda;
    const double k_s = HTKS1(lambda);
    const double k_d = HTKD1(lambda, Re, Pr);
    const double h_w = HEAT_F(T_w, T, p.d_t(), p.d_o(), s.reakdata.lambda_w, p.G, p.d_p(), z, p.z_0);
    const double U = 1.0 / (1.0 / h_w + (3.0 * p.R_t / 8.0) / (k_s + k_d));
    return (T_w - T) * U * 3.6;
}

void write_row(const ColumnMajor<double>& t, int row, double P, double T_K, double N, std::span<const double> y) {
    t.at1(row, 1) = P;
    t.at1(row, 2) = T_K - 273.15;
    t.at1(row, 4) = N;
    for (int j = 0; j < kComponents; ++j) t.at1(row, 5 + j) = y[static_cast<std::size_t>(j)];
}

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
    MethanolState& s = state();
    SynthesisLoopState& loop = s.synthesis_loop;
    auto& y = st.y;

    // Stream 12 from X; the total is fixed, argon the rest.
    st.T[12] = X[0];
    st.N[12] = N_t;
    double rest = N_t;
    for (std::size_t i = 0; i < 6; ++i) {
        y[12][i] = X[1 + i] / N_t;
        rest -= X[1 + i];
    }
    y[12][6] = rest / N_t;

    // Reactor, stream 12 to 13.
    if (int_slot(input_param, 41) == 1) {
        std::array<double, 16> par{};
        for (int k = 0; k < 16; ++k) par[static_cast<std::size_t>(k)] = slot(input_param, 43 + k);
        ReactorInput in;
        in.tube_count = tubes;
        in.reactor_par = par;
        in.activity_count = activity_count;
        in.activity_pos = activity_pos;
        in.activity_val = activity_val;
        in.grid_count = grid_count;
        in.grid_pos = grid_pos;
        in.p_in = st.P[12];
        in.y_in = y[12];
        in.t_in = st.T[12];
        in.f_in = st.N[12];
        in.t_cool = T_w;
        ReactorOutput out{loop.profile};
        WallProfile wall{loop.t_wall, loop.t_center, loop.q_cool};
        REAKTOR(in, out, wall);
        // A failed integration ends the pass: the solver must not go on
        // with an outlet of an earlier pass.
        if (out.error_flag < 0) {
            error_flag = 20 - out.error_flag;
            return;
        }
        st.N[13] = out.f_out;
        st.P[13] = out.p_out;
        st.T[13] = out.t_out;
        y[13] = out.y_out;
    } else {
        const std::array<double, 14> b = methanol_reactor_bounds(reactor_bounds);
        MEOHLIKEVREAKTOR(slot(input_param, 63), slot(input_param, 62) + 273.15, y[12], st.N[12],
                         slot(input_param, 64), int_slot(input_param, 65), int_slot(input_param, 2), b, y[13],
                         st.N[13], error_flag);
        if (error_flag > 0) return;
        st.T[13] = slot(input_param, 62) + 273.15;
        st.P[13] = slot(input_param, 63);
    }

    // High-pressure flash; a negative status keeps the earlier outputs.
    FLASH(KFACT, y[16], st.N[16], y[15], st.N[15], st.T[15], st.P[15], y[13], st.N[13], PC(), TC(), OMEGA(), KIJA(),
          KIJB(), KIJC(), 0, 1, kComponents, error_flag);
    if (error_flag >= 1) return;
    st.N[17] = N_recycle;
    st.N[18] = st.N[15] - st.N[17];
    y[17] = y[15];
    y[18] = y[15];
    y[19] = y[15];
    KOMPRESSOR(st.T[19], st.T[15], st.P[19], st.P[15], y[15], CPCOEF_block(), MOLMASS(), kCpCoefficients, kComponents,
               slot(input_param, 111));
    int mixer = 0;  // not examined
    MIXER2(mixer, st.N[11], y[11], st.T[11], st.N[10], gas_comp, st.T[10], st.N[17], y[15], st.T[19], CPCOEF_block(),
           MOLMASS(), kCpCoefficients, kComponents);
    int exchanger = 0;  // not examined
    double T_cold = 0.0;
    VVEKSLER2(exchanger, T_cold, st.T[14], st.T[11], st.T[13], st.N[11], st.N[13], y[11], y[13],
              slot(input_param, 121), CPCOEF_block(), MOLMASS(), kCpCoefficients, kComponents);
    y[14] = y[13];

    if ((mode & 1) == 0) {
        F[0] = T_cold - X[0];
        for (std::size_t i = 0; i < 6; ++i) F[1 + i] = X[1 + i] - y[11][i] * st.N[11];
        return;
    }

    // The result pass.
    const ColumnMajor<double> profile(reactor_profile, kMaxGridPoints, 12);
    const ColumnMajor<const double> block(std::span<const double>(loop.profile), kProfileRows, kMaxGridPoints);
    const double L_c = slot(input_param, 45);  // reactor parameter 3
    profile.at1(1, 1) = grid_pos[0];
    profile.at1(1, 2) = st.P[12];
    profile.at1(1, 3) = st.T[12] - 273.15;
    for (int c = 0; c < 5; ++c) profile.at1(1, 4 + c) = y[12][static_cast<std::size_t>(c)];
    profile.at1(1, 9) = activity_val[0];
    profile.at1(1, 10) = T_w - 273.15;
    profile.at1(1, 11) = st.T[12] - 273.15;
    profile.at1(1, 12) = heat_flux(T_w, st.T[12], std::span<const double>(y[12]).first(5), 0.0);
    for (int j = 2; j <= grid_count; ++j) {
        const std::size_t j0 = static_cast<std::size_t>(j - 1);
        profile.at1(j, 1) = grid_pos[j0];
        profile.at1(j, 2) = block.at1(1, j);
        profile.at1(j, 3) = block.at1(7, j);
        std::array<double, 5> yj{};
        for (int c = 0; c < 5; ++c) {
            yj[static_cast<std::size_t>(c)] = block.at1(2 + c, j);
            profile.at1(j, 4 + c) = yj[static_cast<std::size_t>(c)];
        }
        profile.at1(j, 9) = block.at1(8, j);
        profile.at1(j, 10) = loop.t_wall[j0];
        profile.at1(j, 11) = loop.t_center[j0];
        profile.at1(j, 12) = grid_pos[j0] < L_c ? heat_flux(T_w, block.at1(7, j) + 273.15, yj, grid_pos[j0]) : 0.0;
    }
    // Mean reactor temperature by the trapezoid rule.
    double integral = 0.0;
    for (int j = 2; j <= grid_count; ++j)
        integral += 0.5 * (profile.at1(j, 3) + profile.at1(j - 1, 3)) * (profile.at1(j, 1) - profile.at1(j - 1, 1));
    at1(model_results, 63) = integral / (grid_pos[static_cast<std::size_t>(grid_count - 1)] - grid_pos[0]);

    double S1 = 0.0, S2 = 0.0;
    DAMPPROD(st.T[12], st.N[12], y[12], st.T[13], st.N[13], y[13], h_fg, HFORM(), CPCOEF_block(), kCpCoefficients,
             S1, S2);
    at1(model_results, 62) = S1;
    at1(model_results, 70) = S2;

    double cpm = 0.0, M = 0.0, h19 = 0.0, h15 = 0.0;
    CPMWGASGEN(cpm, M, h19, y[15], st.T[19], MOLMASS(), CPCOEF_block(), kCpCoefficients, kComponents);
    CPMWGASGEN(cpm, M, h15, y[15], st.T[15], MOLMASS(), CPCOEF_block(), kCpCoefficients, kComponents);
    const double power = (h19 - h15) * st.N[17] * M / 3600.0;
    at1(model_results, 41) = power;
    at1(model_results, 42) = power * slot(input_param, 29);

    FLASH(KFACT, y[21], st.N[21], y[20], st.N[20], st.T[20], st.P[20], y[16], st.N[16], PC(), TC(), OMEGA(), KIJA(),
          KIJB(), KIJC(), 0, 1, kComponents, error_flag);
    if (error_flag >= 1) return;

    const ColumnMajor<double> table(model_streams, 25, 11);
    write_row(table, 10, st.P[19], st.T[10], st.N[10], gas_comp);
    write_row(table, 11, st.P[19], st.T[11], st.N[11], y[11]);
    write_row(table, 12, st.P[12], st.T[12], st.N[12], y[12]);
    write_row(table, 13, st.P[13], st.T[13], st.N[13], y[13]);
    write_row(table, 14, st.P[13], st.T[14], st.N[13], y[13]);
    write_row(table, 15, st.P[15], st.T[15], st.N[15], y[15]);
    write_row(table, 16, st.P[15], st.T[15], st.N[16], y[16]);
    write_row(table, 17, st.P[15], st.T[15], st.N[17], y[15]);
    write_row(table, 18, st.P[15], st.T[15], st.N[18], y[15]);
    write_row(table, 19, st.P[19], st.T[19], st.N[17], y[15]);
    write_row(table, 20, st.P[20], st.T[20], st.N[20], y[20]);
    write_row(table, 21, st.P[20], st.T[20], st.N[21], y[21]);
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
    int mode = 0;
    MethanolState& s = state();
    SynthesisLoopState& loop = s.synthesis_loop;
    std::array<double, 7> KFACT{};
    for (int j = 0; j < kComponents; ++j) KFACT[static_cast<std::size_t>(j)] = slot(input_param, 151 + j);
    s.reakparam.z_0 = slot(input_param, 59);
    s.interp_kind = int_slot(input_param, 7);
    const int iprint = int_slot(input_param, 2);
    const int max_calls = int_slot(input_param, 3);
    const double eps = slot(input_param, 4);
    const int activity_count = int_slot(input_param, 5);
    const int grid_count = int_slot(input_param, 6);
    const int tubes = int_slot(input_param, 42);
    if (grid_count < 1 || grid_count > kMaxGridPoints)
        refuse("METANOLLOOP", "grid point count " + std::to_string(grid_count) + " outside 1..121");
    require_size("METANOLLOOP", "grid_pos", grid_pos.size(), grid_count);

    LoopStreams& st = loop.streams;
    st.P[12] = slot(input_param, 60);
    st.T[10] = slot(input_param, 22) + 273.15;
    st.N[10] = kmol_per_h(slot(input_param, 21));
    const double N_recycle = kmol_per_h(slot(input_param, 27));
    st.T[15] = slot(input_param, 131) + 273.15;
    st.P[15] = slot(input_param, 132);
    st.P[19] = slot(input_param, 112);
    st.T[20] = slot(input_param, 141) + 273.15;
    st.P[20] = slot(input_param, 142);
    double T_w = 0.0, h_fg = 0.0;
    STEAM(slot(input_param, 61), T_w, h_fg);
    at1(model_results, 61) = T_w - 273.15;
    s.heat_f.T_w = T_w;

    const double N_t = tear_start[0];
    loop.X[0] = tear_start[1] + 273.15;
    for (std::size_t i = 1; i <= 6; ++i) loop.X[i] = N_t * tear_start[1 + i];
    std::array<double, 2 * kTears> bounds{};
    for (std::size_t i = 0; i < kTears; ++i) {
        bounds[i] = tear_bounds[i];
        bounds[kTears + i] = tear_bounds[8 + i];
    }

    auto pass = [&]() {
        FLYTLOOP(KFACT, mode, loop.X, tubes, activity_count, activity_pos, activity_val, grid_count, grid_pos, st, T_w,
                 N_recycle, gas_comp, N_t, h_fg, input_param, reactor_bounds, model_results, reactor_profile,
                 model_streams, loop.F, error_flag);
    };
    pass();
    if (error_flag >= 1) return;
    loop.NCALL = 0;
    loop.IFLAG = 0;
    for (;;) {
        ++loop.NCALL;
        DELBRO(kTears, loop.X, loop.F, eps, loop.IFLAG, loop.NCALL, bounds, 2 * kTears, loop.W,
               static_cast<int>(loop.W.size()), iprint);
        if (loop.NCALL > max_calls) {
            error_flag = 11;
            return;
        }
        if (loop.IFLAG == kBroydenConverged) {
            mode = -1;
            pass();
            return;
        }
        if (loop.IFLAG > kBroydenConverged) {
            error_flag = loop.IFLAG + 10;
            return;
        }
        pass();
        if (error_flag >= 1) return;
    }
}

} // namespace orv::methanol
