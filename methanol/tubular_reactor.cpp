#include "methanol/tubular_reactor.hpp"

#include "methanol/conventions.hpp"
#include "methanol/correlations.hpp"
#include "methanol/interpolation.hpp"
#include "methanol/kinetics.hpp"
#include "methanol/stiff_integrator.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace orv::methanol {
namespace {

enum class Revision { First, Loop };

constexpr int kEquations = 7;
constexpr double kKelvin = 273.15;                    // of the reactor and its right-hand sides
constexpr double kKelvinSingle = double(273.15f);     // of RATES and TEMPS
constexpr double kFixedWallCoefficient = 1600.0;      // W/(m2 K), first revision
constexpr double kHeatFactor23 = 0.9;                 // on the heats of reactions 2 and 3, first revision
constexpr int kMaxSteps = 2000;                       // internal steps per output interval
// A failed integration whose pressure fell below this share of the inlet's
// ended on a pressure the drop exhausted (it stops within 1e-8 bar of 0).
constexpr double kExhaustedPressureShare = 1e-3;

const char* name_of(Revision r) { return r == Revision::First ? "REAKTOR" : "REAKTOR_LOOP"; }

bool uses_spline(Revision r) { return r == Revision::Loop || state().interp_kind == 2; }

// Catalyst activity at z from the activity points in the state: the cubic
// spline with zero end slopes (rebuilt at every evaluation) or linear
// interpolation. False when the points do not admit a spline.
bool activity_at(Revision r, double z, double& a) {
    ReakParam& p = state().reakparam;
    const int n = p.n_activity;
    if (uses_spline(r)) {
        std::array<double, kMaxActivityPoints> y2{};
        if (!SPLINE(p.activity_pos, p.activity_val, n, 0.0, 0.0, y2)) return false;
        return SPLINT(p.activity_pos, p.activity_val, y2, n, z, a);
    }
    LININTERP(p.activity_pos, p.activity_val, n, z, a);
    return true;
}

// Gas properties of a state vector at temperature T (K).
struct Gas {
    double cp = 0.0;  // J/(kg K)
    double M = 0.0;   // kg/mol
    double c = 0.0;   // mol/m3
    double rho = 0.0; // kg/m3
    double u = 0.0;   // interstitial velocity, m/s
    double mu = 0.0;  // Pa s
    double lambda_g = 0.0;
    double Re_p = 0.0;
    double Pr = 0.0;
};

Gas gas_of(std::span<const double> Y, double T) {
    MethanolState& s = state();
    ReakParam& p = s.reakparam;
    Gas g;
    CPMWGAS(Y.subspan(1, 5), T, s.reakdata.MW, g.cp, g.M);
    g.c = Y[0] * 100000.0 / s.reakdata.R / T / s.reakdata.Z;
    g.rho = g.M * g.c;
    g.u = p.G / g.rho / p.eps();
    g.mu = VISC1(T);
    g.lambda_g = TERMKOND1(T);
    g.Re_p = p.d_p() * p.G / g.mu;
    g.Pr = g.cp * g.mu / g.lambda_g;
    return g;
}

bool evaluable(std::span<const double> Y) {
    for (int i = 0; i < kEquations; ++i)
        if (!std::isfinite(Y[static_cast<std::size_t>(i)])) return false;
    return Y[0] > 0.0 && Y[6] + kKelvin > 0.0;
}

int right_hand_side(Revision r, double z, std::span<const double> Y, std::span<double> YDOT) {
    MethanolState& s = state();
    const ReactorSeam& seam = s.reactor_seam;
    if (seam.rhs_fails_from_point > 0 && seam.target_point >= seam.rhs_fails_from_point) return -1;
    // A state outside the model's domain ends the integration at once: a
    // pressure that Ergun's drop has exhausted has no continuation.
    if (!evaluable(Y)) return -1;
    ReakParam& p = s.reakparam;
    const double T = Y[6] + kKelvin;
    const Gas g = gas_of(Y, T);
    std::array<double, 3> dH{};
    REAKVARM(T, dH);
    if (r == Revision::First) {
        dH[1] *= kHeatFactor23;
        dH[2] *= kHeatFactor23;
    }
    double a = 0.0;
    if (!activity_at(r, z, a)) return -1;
    p.a = a;

    std::array<double, 3> rate{};
    std::array<double, 6> g_i{};
    if (r == Revision::Loop || z > p.z_0) {
        const std::array<double, 6> y_c = {Y[1], Y[2], Y[3], Y[4], Y[5], g.c};
        RATE(y_c, T, rate);
        for (double& x : rate) x *= a;
        CRATE(rate, g_i);
    }

    const double eps = p.eps();
    const double d_p = p.d_p();
    // Ergun's equation, bar/m.
    YDOT[0] = -(1.0 - eps) * (1.75 * p.G + 150.0 * (1.0 - eps) * g.mu / d_p) / (eps * eps) * g.u / d_p / 100000.0;
    for (std::size_t i = 0; i < 5; ++i)
        YDOT[i + 1] = (g_i[i] - g_i[5] * Y[i + 1]) * p.rho_b() / (g.c * eps * g.u);

    const double lambda_s = HTKS1(g.lambda_g);
    const double lambda_d = HTKD1(g.lambda_g, g.Re_p, g.Pr);
    const double bed = 3.0 * p.R_t / 8.0;  // radial resistance of the bed times its conductivity
    double U = 0.0;
    if (r == Revision::First) {
        U = 1.0 / (bed / (lambda_s + lambda_d) + 1.0 / kFixedWallCoefficient);
    } else {
        U = 1.0 / (bed / lambda_s + 1.0 / HTUWS1(lambda_s)) +
            1.0 / (bed / (lambda_s + lambda_d) + 1.0 / HTUWG1(g.lambda_g, g.Re_p, g.Pr));
    }
    const double Q_r = (dH[0] * rate[0] + dH[1] * rate[1] + dH[2] * rate[2]) * p.rho_b();
    const bool cooled = r == Revision::Loop || z <= p.L_c();
    YDOT[6] = cooled ? Q_r + (p.T_c - Y[6]) * 2.0 * U / p.R_t : Q_r;
    YDOT[6] /= g.cp * p.G;
    return 0;
}

void rates(Revision r, int NT, double Z, std::span<const double> Y, std::span<double> F) {
    require_size(r == Revision::First ? "RATES" : "RATES_LOOP", "F", F.size(), kReactorComponents);
    MethanolState& s = state();
    ReakParam& p = s.reakparam;
    double a = 0.0;
    activity_at(r, Z, a);
    p.a = a;
    double cp = 0.0, M = 0.0;
    CPMWGAS(Y.subspan(1, 5), Y[6] + kKelvinSingle, s.reakdata.MW, cp, M);
    double rest = 1.0;
    for (std::size_t i = 0; i < 5; ++i) {
        F[i] = NT * p.m * 3600.0 * Y[i + 1] / M / 1000.0;
        rest -= Y[i + 1];
    }
    F[5] = NT * p.m * 3600.0 * rest / M / 1000.0;
}

void initialize(std::span<const double> PAR) {
    require_size("INITIALIZE", "PAR", PAR.size(), kReactorParameters);
    MethanolState& s = state();
    ReakParam& p = s.reakparam;
    for (std::size_t k = 0; k < p.par.size(); ++k) p.par[k] = PAR[k];
    s.reakdata.lambda_p = PAR[10];
    s.reakdata.lambda_w = PAR[11];
    s.reakdata.pi = double(3.14159f);
    p.R_t = p.d_t() / 2.0;
    p.A = s.reakdata.pi * p.R_t * p.R_t;
    p.G = p.m / p.A;
}

bool increasing(std::span<const double> x, int n) {
    for (int i = 1; i < n; ++i)
        if (!(x[static_cast<std::size_t>(i)] > x[static_cast<std::size_t>(i - 1)])) return false;
    return true;
}

// The reasons the reactor refuses its input; empty when it is usable.
std::string input_fault(Revision r, const ReactorInput& in, const ReactorOutput& out, const WallProfile* wall) {
    const auto n = [](std::span<const double> v) { return static_cast<long long>(v.size()); };
    if (in.tube_count < 1) return "tube count " + std::to_string(in.tube_count) + " below 1";
    if (n(in.reactor_par) < kReactorParameters) return "fewer than 16 reactor parameters";
    const int least = uses_spline(r) ? 2 : 1;
    if (in.activity_count < least || in.activity_count > kMaxActivityPoints)
        return "activity point count " + std::to_string(in.activity_count) + " outside " + std::to_string(least) +
               "..12";
    if (n(in.activity_pos) < in.activity_count || n(in.activity_val) < in.activity_count)
        return "fewer activity values than activity points";
    if (!increasing(in.activity_pos, in.activity_count)) return "activity positions not strictly increasing";
    if (in.grid_count < 2 || in.grid_count > kMaxGridPoints)
        return "grid point count " + std::to_string(in.grid_count) + " outside 2..121";
    if (n(in.grid_pos) < in.grid_count) return "fewer grid positions than grid points";
    if (!increasing(in.grid_pos, in.grid_count)) return "grid positions not strictly increasing";
    if (n(in.y_in) < 7) return "fewer than 7 inlet fractions";
    if (static_cast<long long>(out.profile.size()) < static_cast<long long>(kProfileRows) * in.grid_count)
        return "profile too short for the grid";
    if (wall) {
        const long long g = in.grid_count;
        if (static_cast<long long>(wall->t_wall.size()) < g || static_cast<long long>(wall->t_center.size()) < g ||
            static_cast<long long>(wall->q_cool.size()) < g)
            return "wall profile too short for the grid";
    }
    return {};
}

void run(Revision r, const ReactorInput& in, ReactorOutput& out, WallProfile* wall) {
    if (const std::string fault = input_fault(r, in, out, wall); !fault.empty()) {
        write_message(std::string(" ") + name_of(r) + ": illegal input: " + fault);
        out.error_flag = kIntegratorIllegalInput;
        return;
    }
    MethanolState& s = state();
    ReakParam& p = s.reakparam;
    const std::size_t na = static_cast<std::size_t>(in.activity_count);
    p.n_activity = in.activity_count;
    for (std::size_t i = 0; i < na; ++i) {
        p.activity_pos[i] = in.activity_pos[i];
        p.activity_val[i] = in.activity_val[i];
    }

    std::array<double, 7> F_in{};
    for (std::size_t i = 0; i < 7; ++i) F_in[i] = in.f_in * in.y_in[i];
    std::array<double, kReactorComponents> y{};
    double rest = 1.0;
    for (std::size_t i = 0; i < 5; ++i) {
        y[i] = in.y_in[i];
        rest -= y[i];
    }
    y[5] = rest;
    p.T_c = in.t_cool - kKelvin;
    std::array<double, kEquations> Y = {in.p_in, y[0], y[1], y[2], y[3], y[4], in.t_in - kKelvin};
    double M_in = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) M_in += s.reakdata.MW[i] * y[i];
    p.m = M_in * in.f_in * 1000.0 / 3600.0 / in.tube_count;
    initialize(in.reactor_par);

    const ColumnMajor<double> profile(out.profile, kProfileRows, in.grid_count);
    if (r == Revision::First) {
        for (int i = 1; i <= kEquations; ++i) profile.at1(i, 1) = Y[static_cast<std::size_t>(i - 1)];
        profile.at1(8, 1) = in.activity_val[0];
    }

    std::shared_ptr<StiffIntegrator>& slot = r == Revision::First ? s.integrators.first : s.integrators.loop;
    if (!slot) slot = std::make_shared<StiffIntegrator>(kEquations);
    StiffIntegrator::Settings settings;
    settings.rtol = s.reakdata.rtol;
    settings.atol = s.reakdata.atol;
    settings.max_steps = kMaxSteps;
    const StiffIntegrator::Rhs f = [r](double z, std::span<const double> y_, std::span<double> ydot) {
        return right_hand_side(r, z, y_, ydot);
    };

    double z = 0.0;
    int istate = kIntegratorStart;
    std::array<double, kReactorComponents> F{};
    for (int k = 2; k <= in.grid_count; ++k) {
        const std::size_t k0 = static_cast<std::size_t>(k - 1);
        const double z_out = in.grid_pos[k0];
        // A grid point on a discontinuity of the right-hand side (start of the
        // catalyst, end of the cooling) starts the integration afresh.
        if (r == Revision::First && (in.grid_pos[k0 - 1] == p.z_0 || in.grid_pos[k0 - 1] == p.L_c()))
            istate = kIntegratorStart;
        // Nor does the integration step across such a point on its way to it.
        double stop = std::numeric_limits<double>::quiet_NaN();
        if (r == Revision::First) {
            for (int j = k; j <= in.grid_count; ++j) {
                const double zj = in.grid_pos[static_cast<std::size_t>(j - 1)];
                if (zj == p.z_0 || zj == p.L_c()) {
                    stop = zj;
                    break;
                }
            }
        }
        s.reactor_seam.target_point = k;
        slot->advance(f, Y, z, z_out, istate, settings, stop);
        if (k == 2 && s.reactor_seam.forced_state < 0) istate = s.reactor_seam.forced_state;
        s.reactor_seam.target_point = 0;
        if (istate < 0) {
            out.error_flag = istate;
            // The pressure drop grows as the pressure falls (the gas's speed
            // with it), so a flow the tubes cannot pass drives the pressure
            // to nothing within them: the right-hand side stops there.
            if (istate == kIntegratorRhsFailure && !(Y[0] > kExhaustedPressureShare * in.p_in)) {
                out.pressure_exhausted = true;
                s.reactor_choke = {in.f_in, in.p_in, z, s.reactor_choke.count + 1};
            }
            return;
        }
        rates(r, in.tube_count, z, Y, F);
        if (r == Revision::First) {
            TEMPS(z, Y, wall->t_center[k0], wall->t_wall[k0], wall->q_cool[k0]);
            if (p.L_c() < z_out) wall->q_cool[k0] = 0.0;
        }
        for (int i = 1; i <= kEquations; ++i) profile.at1(i, k) = Y[static_cast<std::size_t>(i - 1)];
        profile.at1(8, k) = p.a;
    }

    double f_out = 0.0;
    for (double Fi : F) f_out += Fi;
    out.f_out = f_out;
    out.p_out = Y[0];
    out.t_out = Y[6] + kKelvin;
    double sum = 0.0;
    for (std::size_t i = 0; i < 5; ++i) {
        out.y_out[i] = Y[i + 1];
        sum += out.y_out[i];
    }
    out.y_out[5] = F_in[5] / f_out;  // methane passes through
    sum += out.y_out[5];
    out.y_out[6] = 1.0 - sum;
}

} // namespace

void REAKTOR(const ReactorInput& in, ReactorOutput& out, WallProfile& wall) { run(Revision::First, in, out, &wall); }

void REAKTOR_LOOP(const ReactorInput& in, ReactorOutput& out) { run(Revision::Loop, in, out, nullptr); }

void INITIALIZE(std::span<const double> PAR) { initialize(PAR); }

void INITIALIZE_LOOP(std::span<const double> PAR) { initialize(PAR); }

int PHFBR(double z, std::span<const double> Y, std::span<double> YDOT) {
    require_size("PHFBR", "Y", Y.size(), kEquations);
    require_size("PHFBR", "YDOT", YDOT.size(), kEquations);
    return right_hand_side(Revision::First, z, Y, YDOT);
}

int PHFBR_LOOP(double z, std::span<const double> Y, std::span<double> YDOT) {
    require_size("PHFBR_LOOP", "Y", Y.size(), kEquations);
    require_size("PHFBR_LOOP", "YDOT", YDOT.size(), kEquations);
    return right_hand_side(Revision::Loop, z, Y, YDOT);
}

void RATES(int NT, double Z, std::span<const double> Y, std::span<double> F) {
    require_size("RATES", "Y", Y.size(), kEquations);
    rates(Revision::First, NT, Z, Y, F);
}

void RATES_LOOP(int NT, double Z, std::span<const double> Y, std::span<double> F) {
    require_size("RATES_LOOP", "Y", Y.size(), kEquations);
    rates(Revision::Loop, NT, Z, Y, F);
}

void TEMPS(double Z, std::span<const double> Y, double& TC, double& TW, double& Q) {
    require_size("TEMPS", "Y", Y.size(), kEquations);
    MethanolState& s = state();
    ReakParam& p = s.reakparam;
    const double T = Y[6] + kKelvinSingle;
    const double T_cK = p.T_c + kKelvinSingle;
    const Gas g = gas_of(Y, T);
    const double lambda_s = HTKS1(g.lambda_g);
    const double lambda_d = HTKD1(g.lambda_g, g.Re_p, g.Pr);
    const double alpha_w =
        HEAT_F(p.T_c + kKelvin, T, p.d_t(), p.d_o(), s.reakdata.lambda_w, p.G, p.d_p(), Z, p.z_0);
    const double bed = 3.0 * p.R_t / 8.0;
    const double U = Z <= p.L_c() ? 1.0 / (bed / (lambda_s + lambda_d) + 1.0 / alpha_w) : (lambda_s + lambda_d) / bed;
    // T(r) = T_0 + s r^2 across the tube.
    const double B = (2.0 * lambda_s / p.R_t) / U;
    const double T_0 = ((B + 1.0) * T - 0.25 * T_cK) / (B + 0.75);
    const double slope = (T_cK - T) / ((B + 0.75) * p.R_t * p.R_t);
    TC = T_0 - kKelvinSingle;
    TW = p.R_t * p.R_t * slope + T_0 - kKelvinSingle;
    Q = (T_cK - T) * 2.0 * U / p.R_t;
}

} // namespace orv::methanol
