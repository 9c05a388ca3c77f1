#include "methanol/loop_section.hpp"

#include "common/constants.hpp"
#include "methanol/broyden.hpp"
#include "methanol/component_data.hpp"
#include "methanol/correlations.hpp"
#include "methanol/equilibrium_reactors.hpp"
#include "methanol/tubular_reactor.hpp"
#include "methanol/unit_operations.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace orv::methanol {
namespace {

constexpr double kStandardP = 1.0;              // atm
constexpr double kGasConstantLatm = 0.0820562;  // L atm/(mol K)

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

} // namespace

double separator_pressure(double P_set, double P_feed) { return std::min(P_set, P_feed); }

double standard_kmol_per_h(double thousand_m3, double T0_K) {
    return thousand_m3 * 1000.0 * kStandardP / (kGasConstantLatm * T0_K);
}

DriverSettings read_driver_settings(const char* routine, std::span<const double> input_param,
                                    std::span<const double> grid_pos) {
    MethanolState& s = state();
    DriverSettings d;
    for (int j = 0; j < kComponents; ++j) d.KFACT[static_cast<std::size_t>(j)] = slot(input_param, 151 + j);
    s.reakparam.z_0 = slot(input_param, 59);
    s.interp_kind = int_slot(input_param, 7);
    d.iprint = int_slot(input_param, 2);
    d.max_calls = int_slot(input_param, 3);
    d.eps = slot(input_param, 4);
    d.activity_count = int_slot(input_param, 5);
    d.grid_count = int_slot(input_param, 6);
    d.tubes = int_slot(input_param, 42);
    if (d.grid_count < 1 || d.grid_count > kMaxGridPoints)
        refuse(routine, "grid point count " + std::to_string(d.grid_count) + " outside 1..121");
    require_size(routine, "grid_pos", grid_pos.size(), d.grid_count);
    return d;
}

bool boiling_water(std::span<const double> input_param, std::span<double> model_results, double& T_w, double& h_fg,
                   int& error_flag) {
    double T = 0.0, h = 0.0;
    if (!STEAM(slot(input_param, 61), T, h)) {
        error_flag = kNoBoilingWater;
        return false;
    }
    if (h < kLeastCoolantLatentHeat_kJkg) {
        error_flag = kCoolantNearCritical;
        return false;
    }
    T_w = T;
    h_fg = h;
    at1(model_results, 61) = T_w - kZeroCelsius_K;
    state().heat_f.T_w = T_w;
    return true;
}

bool loop_reactor(const LoopSectionInput& in, LoopStreams& st, TubularBlock& block, int& error_flag) {
    auto& y = st.y;
    if (int_slot(in.input_param, 41) == 1) {
        std::array<double, kReactorParameters> par{};
        for (int k = 0; k < kReactorParameters; ++k) par[static_cast<std::size_t>(k)] = slot(in.input_param, 43 + k);
        ReactorInput r;
        r.tube_count = in.tubes;
        r.reactor_par = par;
        r.activity_count = in.activity_count;
        r.activity_pos = in.activity_pos;
        r.activity_val = in.activity_val;
        r.grid_count = in.grid_count;
        r.grid_pos = in.grid_pos;
        r.p_in = st.P[12];
        r.y_in = y[12];
        r.t_in = st.T[12];
        r.f_in = st.N[12];
        r.t_cool = in.T_w;
        ReactorOutput out{block.profile};
        WallProfile wall{block.t_wall, block.t_center, block.q_cool};
        REAKTOR(r, out, wall);
        // A failed integration ends the pass: the solver must not go on
        // with an outlet of an earlier pass.
        if (out.error_flag < 0) {
            error_flag = ReactorFailureCode(out);
            return false;
        }
        st.N[13] = out.f_out;
        st.P[13] = out.p_out;
        st.T[13] = out.t_out;
        y[13] = out.y_out;
        return true;
    }
    const std::array<double, 14> b = reactor_bounds_row(in.reactor_bounds, 4);
    MEOHLIKEVREAKTOR(slot(in.input_param, 63), slot(in.input_param, 62) + kZeroCelsius_K, y[12], st.N[12],
                     slot(in.input_param, 64), int_slot(in.input_param, 65), int_slot(in.input_param, 2), b, y[13],
                     st.N[13], error_flag);
    if (error_flag > 0) return false;
    st.T[13] = slot(in.input_param, 62) + kZeroCelsius_K;
    st.P[13] = slot(in.input_param, 63);
    return true;
}

bool loop_separation(const LoopSectionInput& in, LoopStreams& st, int& error_flag) {
    auto& y = st.y;
    st.P[15] = separator_pressure(slot(in.input_param, 132), st.P[13]);
    FLASH(in.KFACT, y[16], st.N[16], y[15], st.N[15], st.T[15], st.P[15], y[13], st.N[13], PC(), TC(), OMEGA(), KIJA(),
          KIJB(), KIJC(), 0, 1, kComponents, error_flag);
    if (error_flag >= 1) return false;
    st.N[17] = in.N_recycle;
    st.N[18] = st.N[15] - st.N[17];
    y[17] = y[15];
    y[18] = y[15];
    y[19] = y[15];
    KOMPRESSOR(st.T[19], st.T[15], st.P[19], st.P[15], y[15], CPCOEF_block(), MOLMASS(), kCpCoefficients, kComponents,
               slot(in.input_param, 111));
    return true;
}

bool loop_results(const LoopSectionInput& in, LoopStreams& st, const TubularBlock& block, double h_fg,
                  std::span<double> model_results, std::span<double> reactor_profile, int& error_flag) {
    auto& y = st.y;
    const ColumnMajor<double> profile(reactor_profile, kMaxGridPoints, 12);
    const ColumnMajor<const double> pb(std::span<const double>(block.profile), kProfileRows, kMaxGridPoints);
    const double L_c = slot(in.input_param, 45);  // reactor parameter 3
    const double T_w = in.T_w;
    // The heat flux needs the tube and bed data that only a run of the
    // tubular reactor sets; with the equilibrium reactor there is none.
    const bool tubular = int_slot(in.input_param, 41) == 1;
    auto flux = [&](double T, std::span<const double> y, double z) { return tubular ? heat_flux(T_w, T, y, z) : 0.0; };
    profile.at1(1, 1) = in.grid_pos[0];
    profile.at1(1, 2) = st.P[12];
    profile.at1(1, 3) = st.T[12] - kZeroCelsius_K;
    for (int c = 0; c < 5; ++c) profile.at1(1, 4 + c) = y[12][static_cast<std::size_t>(c)];
    profile.at1(1, 9) = in.activity_val[0];
    profile.at1(1, 10) = T_w - kZeroCelsius_K;
    profile.at1(1, 11) = st.T[12] - kZeroCelsius_K;
    profile.at1(1, 12) = flux(st.T[12], std::span<const double>(y[12]).first(5), 0.0);
    for (int j = 2; j <= in.grid_count; ++j) {
        const std::size_t j0 = static_cast<std::size_t>(j - 1);
        profile.at1(j, 1) = in.grid_pos[j0];
        profile.at1(j, 2) = pb.at1(1, j);
        profile.at1(j, 3) = pb.at1(7, j);
        std::array<double, 5> yj{};
        for (int c = 0; c < 5; ++c) {
            yj[static_cast<std::size_t>(c)] = pb.at1(2 + c, j);
            profile.at1(j, 4 + c) = yj[static_cast<std::size_t>(c)];
        }
        profile.at1(j, 9) = pb.at1(8, j);
        profile.at1(j, 10) = block.t_wall[j0];
        profile.at1(j, 11) = block.t_center[j0];
        profile.at1(j, 12) = in.grid_pos[j0] < L_c ? flux(pb.at1(7, j) + kZeroCelsius_K, yj, in.grid_pos[j0]) : 0.0;
    }
    // Mean reactor temperature by the trapezoid rule.
    double integral = 0.0;
    for (int j = 2; j <= in.grid_count; ++j)
        integral += 0.5 * (profile.at1(j, 3) + profile.at1(j - 1, 3)) * (profile.at1(j, 1) - profile.at1(j - 1, 1));
    at1(model_results, 63) = integral / (in.grid_pos[static_cast<std::size_t>(in.grid_count - 1)] - in.grid_pos[0]);

    double S1 = 0.0, S2 = 0.0;
    DAMPPROD(st.T[12], st.N[12], y[12], st.T[13], st.N[13], y[13], h_fg, HFORM(), CPCOEF_block(), kCpCoefficients, S1,
             S2);
    at1(model_results, 62) = S1;
    at1(model_results, 70) = S2;

    double cpm = 0.0, M = 0.0, h19 = 0.0, h15 = 0.0;
    CPMWGASGEN(cpm, M, h19, y[15], st.T[19], MOLMASS(), CPCOEF_block(), kCpCoefficients, kComponents);
    CPMWGASGEN(cpm, M, h15, y[15], st.T[15], MOLMASS(), CPCOEF_block(), kCpCoefficients, kComponents);
    const double power = (h19 - h15) * st.N[17] * M / 3600.0;
    at1(model_results, 41) = power;
    at1(model_results, 42) = power * slot(in.input_param, 29);

    st.P[20] = separator_pressure(slot(in.input_param, 142), st.P[15]);
    FLASH(in.KFACT, y[21], st.N[21], y[20], st.N[20], st.T[20], st.P[20], y[16], st.N[16], PC(), TC(), OMEGA(), KIJA(),
          KIJB(), KIJC(), 0, 1, kComponents, error_flag);
    return error_flag < 1;
}

bool purge_split_holds(const LoopStreams& st, double N_returned, int& error_flag) {
    const double round_off = 1e-9 * st.N[10];
    if (st.N[18] >= -round_off && st.N[18] - N_returned >= -round_off) return true;
    error_flag = kPurgeShortfall;
    return false;
}

void close_recycle(RecycleSolve solve, std::span<const double> XB, double eps, int max_calls, int iprint,
                   const std::function<void(int mode)>& pass, int& error_flag) {
    const int N = static_cast<int>(solve.X.size());
    pass(0);
    if (error_flag >= 1) return;
    solve.NCALL = 0;
    solve.IFLAG = 0;
    int shortened = 0;
    for (;;) {
        ++solve.NCALL;
        DELBRO(N, solve.X, solve.F, eps, solve.IFLAG, solve.NCALL, XB, 2 * N, solve.W, static_cast<int>(solve.W.size()),
               iprint);
        if (solve.NCALL > max_calls) {
            error_flag = 11;
            return;
        }
        if (solve.IFLAG == kBroydenConverged) {
            pass(-1);
            return;
        }
        if (solve.IFLAG > kBroydenConverged) {
            error_flag = solve.IFLAG + 10;
            return;
        }
        pass(0);
        if (error_flag < 1) {
            shortened = 0;
            continue;
        }
        // A quasi-Newton step may reach a point that a unit cannot take (a
        // flash without a root, a reformer beyond its limits) on the way to
        // a plant that exists. Such a pass counts as a too large increase of
        // the residuals: the solver's own guard takes the step back to 5 per
        // cent of its length. Points of the start Jacobian are not stepped
        // back, nor is a step shortened more than kShortenings times.
        constexpr int kShortenings = 5;
        if (solve.NCALL < N + 1 || shortened == kShortenings) return;
        ++shortened;
        error_flag = 0;
        std::fill(solve.F.begin(), solve.F.end(), 1e100);
    }
}

void write_stream_row(const ColumnMajor<double>& table, int row, double P, double T_K, double N,
                      std::span<const double> y) {
    table.at1(row, 1) = P;
    table.at1(row, 2) = T_K - kZeroCelsius_K;
    table.at1(row, 4) = N;
    for (int j = 0; j < kComponents; ++j) table.at1(row, 5 + j) = y[static_cast<std::size_t>(j)];
}

void write_loop_rows(const LoopStreams& st, std::span<double> model_streams) {
    const ColumnMajor<double> table(model_streams, 25, 11);
    const auto& y = st.y;
    write_stream_row(table, 10, st.P[10], st.T[10], st.N[10], y[10]);
    write_stream_row(table, 11, st.P[12], st.T[11], st.N[11], y[11]);
    write_stream_row(table, 12, st.P[12], st.T[12], st.N[12], y[12]);
    write_stream_row(table, 13, st.P[13], st.T[13], st.N[13], y[13]);
    write_stream_row(table, 14, st.P[13], st.T[14], st.N[13], y[13]);
    write_stream_row(table, 15, st.P[15], st.T[15], st.N[15], y[15]);
    write_stream_row(table, 16, st.P[15], st.T[15], st.N[16], y[16]);
    write_stream_row(table, 17, st.P[15], st.T[15], st.N[17], y[15]);
    write_stream_row(table, 18, st.P[15], st.T[15], st.N[18], y[15]);
    write_stream_row(table, 19, st.P[19], st.T[19], st.N[17], y[15]);
    write_stream_row(table, 20, st.P[20], st.T[20], st.N[20], y[20]);
    write_stream_row(table, 21, st.P[20], st.T[20], st.N[21], y[21]);
}

} // namespace orv::methanol
