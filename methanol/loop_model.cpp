#include "methanol/loop_model.hpp"

#include "methanol/broyden.hpp"
#include "methanol/component_data.hpp"
#include "methanol/conventions.hpp"
#include "methanol/loop_section.hpp"
#include "methanol/state.hpp"
#include "methanol/tubular_reactor.hpp"
#include "methanol/unit_operations.hpp"

#include <vector>

namespace orv::methanol {
namespace {

constexpr int kTears = 8;
constexpr int kStreamRows = 12;
constexpr int kStreamColumns = 11;

using Comp = std::array<double, kComponents>;

// The streams of one pass.
struct LoopPass {
    Comp y{};  // reactor inlet
    std::vector<double> profile = std::vector<double>(kProfileRows * kMaxGridPoints);
    ReactorOutput reactor{profile};
    double P_hp = 0.0;        // the high-pressure separator's pressure, bar
    double L = 0.0, V = 0.0;  // high-pressure liquid and gas
    Comp x_hp{}, y_hp{};
    double recycle = 0.0, purge = 0.0;
    double T_comp = 0.0;
    double N_mix = 0.0, T_mix = 0.0;
    Comp y_mix{};
    double T_cold = 0.0, T_hot = 0.0;
};

// Items 1 to 7 of a pass; a status that ends the pass sets error_flag and
// returns false unless the statuses are not examined.
bool run_pass(const LoopSettings& s, std::span<const double> X, LoopPass& p, int& error_flag, bool examine) {
    double rest = 1.0;
    for (std::size_t i = 0; i < 6; ++i) {
        p.y[i] = X[1 + i] / X[7];
        rest -= p.y[i];
    }
    p.y[6] = rest;

    ReactorInput in;
    in.tube_count = s.tubes;
    in.reactor_par = s.reactor_par;
    in.activity_count = s.activity_count;
    in.activity_pos = s.activity_pos;
    in.activity_val = s.activity_val;
    in.grid_count = s.grid_count;
    in.grid_pos = s.grid_pos;
    in.p_in = s.P_loop;
    in.y_in = p.y;
    in.t_in = X[0];
    in.f_in = X[7];
    in.t_cool = s.T_boil;
    p.reactor.error_flag = 0;
    REAKTOR_LOOP(in, p.reactor);
    if (p.reactor.error_flag < 0) {
        error_flag = ReactorFailureCode(p.reactor);
        return false;
    }

    p.P_hp = separator_pressure(s.P_hp, p.reactor.p_out);
    int flash_status = 0;  // not examined
    FLASH(s.KFACT, p.x_hp, p.L, p.y_hp, p.V, s.T_hp, p.P_hp, p.reactor.y_out, p.reactor.f_out, PC(), TC(), OMEGA(),
          KIJA(), KIJB(), KIJC(), 0, 1, kComponents, flash_status);
    p.recycle = s.recycle_fraction * p.V;
    p.purge = (1.0 - s.recycle_fraction) * p.V;
    KOMPRESSOR(p.T_comp, s.T_hp, s.P_loop, p.P_hp, p.y_hp, CPCOEF_block(), MOLMASS(), kCpCoefficients, kComponents,
               s.eta);
    int mixer = 0;
    MIXER2(mixer, p.N_mix, p.y_mix, p.T_mix, s.F_makeup, s.gas_comp, s.T_makeup, p.recycle, p.y_hp, p.T_comp,
           CPCOEF_block(), MOLMASS(), kCpCoefficients, kComponents);
    if (examine && mixer > 0) {
        error_flag = mixer + 30;
        return false;
    }
    int exchanger = 0;
    VVEKSLER2(exchanger, p.T_cold, p.T_hot, p.T_mix, p.reactor.t_out, p.N_mix, p.reactor.f_out, p.y_mix,
              p.reactor.y_out, s.UA, CPCOEF_block(), MOLMASS(), kCpCoefficients, kComponents);
    if (examine && exchanger > 0) {
        error_flag = exchanger + 40;
        return false;
    }
    return true;
}

void check_pass(const char* routine, const LoopSettings& s, std::span<const double> X) {
    require_size(routine, "X", X.size(), kTears);
    require_size(routine, "gas_comp", s.gas_comp.size(), kComponents);
}

void write_row(const ColumnMajor<double>& t, int row, double P, double T_K, double F, std::span<const double> y) {
    t.at1(row, 1) = P;
    t.at1(row, 2) = T_K - 273.15;
    t.at1(row, 4) = F;
    for (int j = 0; j < kComponents; ++j) t.at1(row, 5 + j) = y[static_cast<std::size_t>(j)];
}

} // namespace

void FLYTSKJEMA(const LoopSettings& s, std::span<const double> X, std::span<double> F, int& error_flag) {
    check_pass("FLYTSKJEMA", s, X);
    require_size("FLYTSKJEMA", "F", F.size(), kTears);
    LoopPass p;
    const bool passed = run_pass(s, X, p, error_flag, true);
    state().loop.last_pass = {s.T_makeup, p.T_comp, p.T_mix, p.T_cold, p.reactor.t_out};
    if (!passed) return;
    F[0] = p.T_cold - X[0];
    for (std::size_t i = 0; i < 6; ++i) F[1 + i] = p.y[i] * X[7] - p.y_mix[i] * p.N_mix;
    F[7] = X[7] - p.N_mix;
}

void FLYTSKJEMA_RES(const LoopSettings& s, std::span<const double> X, std::span<double> reactor_profile,
                    std::span<double> model_streams, int& error_flag) {
    check_pass("FLYTSKJEMA_RES", s, X);
    const ColumnMajor<double> profile(reactor_profile, kMaxGridPoints, 12);
    const ColumnMajor<double> streams(model_streams, kStreamRows, kStreamColumns, kStreamRows);
    LoopPass p;
    if (!run_pass(s, X, p, error_flag, false)) return;
    double L_lp = 0.0, V_lp = 0.0;
    Comp x_lp{}, y_lp{};
    int flash_status = 0;
    const double P_lp = separator_pressure(s.P_lp, p.P_hp);
    FLASH(s.KFACT, x_lp, L_lp, y_lp, V_lp, s.T_lp, P_lp, p.x_hp, p.L, PC(), TC(), OMEGA(), KIJA(), KIJB(), KIJC(),
          0, 1, kComponents, flash_status);

    profile.at1(1, 1) = s.grid_pos[0];
    profile.at1(1, 2) = s.P_loop;
    profile.at1(1, 3) = X[0] - 273.15;
    for (int c = 0; c < 5; ++c) profile.at1(1, 4 + c) = p.y[static_cast<std::size_t>(c)];
    profile.at1(1, 9) = s.activity_val[0];
    const ColumnMajor<double> r(std::span<double>(p.profile), kProfileRows, kMaxGridPoints);
    for (int k = 2; k <= s.grid_count; ++k) {
        profile.at1(k, 1) = s.grid_pos[static_cast<std::size_t>(k - 1)];
        profile.at1(k, 2) = r.at1(1, k);
        profile.at1(k, 3) = r.at1(7, k);
        for (int c = 0; c < 5; ++c) profile.at1(k, 4 + c) = r.at1(2 + c, k);
        profile.at1(k, 9) = r.at1(8, k);
    }

    const ReactorOutput& out = p.reactor;
    write_row(streams, 1, s.P_loop, s.T_makeup, s.F_makeup, s.gas_comp);
    write_row(streams, 2, s.P_loop, p.T_mix, p.N_mix, p.y_mix);
    write_row(streams, 3, s.P_loop, X[0], X[7], p.y);
    write_row(streams, 4, out.p_out, out.t_out, out.f_out, out.y_out);
    write_row(streams, 5, out.p_out, p.T_hot, out.f_out, out.y_out);
    write_row(streams, 6, p.P_hp, s.T_hp, p.V, p.y_hp);
    write_row(streams, 7, p.P_hp, s.T_hp, p.L, p.x_hp);
    write_row(streams, 8, p.P_hp, s.T_hp, p.recycle, p.y_hp);
    write_row(streams, 9, p.P_hp, s.T_hp, p.purge, p.y_hp);
    write_row(streams, 10, s.P_loop, p.T_comp, p.recycle, p.y_hp);
    write_row(streams, 11, P_lp, s.T_lp, V_lp, y_lp);
    write_row(streams, 12, P_lp, s.T_lp, L_lp, x_lp);
}

void LOOP(std::span<const double> input_param, std::span<const double> gas_comp, std::span<const double> activity_pos,
          std::span<const double> activity_val, std::span<const double> grid_pos, std::span<const double> tear_start,
          std::span<const double> tear_bounds, std::span<double> reactor_profile, std::span<double> model_streams,
          int& error_flag) {
    require_size("LOOP", "tear_start", tear_start.size(), 9);
    require_size("LOOP", "tear_bounds", tear_bounds.size(), 2 * kTears);
    require_size("LOOP", "reactor_profile", reactor_profile.size(), static_cast<long long>(kMaxGridPoints) * 12);
    require_size("LOOP", "model_streams", model_streams.size(), static_cast<long long>(kStreamRows) * kStreamColumns);
    error_flag = 0;
    LoopSettings s;
    for (int j = 0; j < kComponents; ++j) s.KFACT[static_cast<std::size_t>(j)] = slot(input_param, 151 + j);
    s.tubes = int_slot(input_param, 4);
    for (int k = 0; k < 16; ++k) s.reactor_par[static_cast<std::size_t>(k)] = slot(input_param, 7 + k);
    s.activity_count = int_slot(input_param, 5);
    s.activity_pos = activity_pos;
    s.activity_val = activity_val;
    s.grid_count = int_slot(input_param, 6);
    s.grid_pos = grid_pos;
    s.T_boil = slot(input_param, 23);
    s.UA = slot(input_param, 3);
    s.T_hp = slot(input_param, 24);
    s.P_hp = slot(input_param, 25);
    s.recycle_fraction = slot(input_param, 26);
    s.P_loop = slot(input_param, 28);
    s.eta = slot(input_param, 27);
    s.F_makeup = slot(input_param, 1);
    s.gas_comp = gas_comp;
    s.T_makeup = slot(input_param, 2);
    s.P_lp = slot(input_param, 30);
    s.T_lp = slot(input_param, 29);
    const double eps = slot(input_param, 31);
    const int max_calls = int_slot(input_param, 32);
    const int iprint = int_slot(input_param, 33);

    LoopSolverState& solver = state().loop;
    solver.X[0] = tear_start[1] + 273.15;
    for (std::size_t i = 1; i <= 6; ++i) solver.X[i] = tear_start[0] * tear_start[1 + i];
    solver.X[7] = tear_start[0];
    FLYTSKJEMA(s, solver.X, solver.F, error_flag);
    if (error_flag >= 1) return;
    solver.NCALL = 0;
    solver.IFLAG = 0;
    for (;;) {
        ++solver.NCALL;
        DELBRO(kTears, solver.X, solver.F, eps, solver.IFLAG, solver.NCALL, tear_bounds, 2 * kTears, solver.W,
               static_cast<int>(solver.W.size()), iprint);
        if (solver.NCALL > max_calls) {
            error_flag = 11;
            return;
        }
        if (solver.IFLAG == kBroydenConverged) {
            FLYTSKJEMA_RES(s, solver.X, reactor_profile, model_streams, error_flag);
            return;
        }
        if (solver.IFLAG > kBroydenConverged) {
            error_flag = solver.IFLAG + 10;
            return;
        }
        FLYTSKJEMA(s, solver.X, solver.F, error_flag);
        if (error_flag >= 1) return;
    }
}

} // namespace orv::methanol
