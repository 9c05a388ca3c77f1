#include "pvt/envelope.hpp"

#include "pvt/eos_fug.hpp"
#include "pvt/numerics.hpp"
#include "pvt/saturation.hpp"
#include "pvt/state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv::pvt {

namespace {

constexpr int kLd = kSatLeadingDim;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Kinds of the events recorded between two points.
enum class EventKind { kCritical, kTmax, kTmin, kPmax, kPmin, kCrossT, kCrossP };

struct Event {
    EventKind kind = EventKind::kCritical;
    int index = 0;  // the given value crossed
};

// Most events between two points: the critical point, two extremes and
// every given value up to three times (once on each piece of its cubic
// between stationary points).
constexpr int kMaxEvents = 4 + 6 * kEnvListSize;

// One trace: the feed, the phase fraction of the specified curve and the
// root selectors that follow the two phases.
struct Trace {
    int NC = 0;
    std::span<const double> Z;
    double beta = 1.0;
    int sel1 = kRootLiquid;
    int sel2 = kRootVapour;
    EnvelopeWork& w;
};

// T, P and the two phase compositions of the curve variables X.
void ENVPOINT(const Trace& t, std::span<const double> X, double& T, double& P,
              std::span<double> x, std::span<double> y, std::span<double> K) {
    for (int i = 0; i < t.NC; ++i) {
        const auto u = at(i);
        K[u] = EXPCLAMP(std::clamp(X[u], -kEnvLnKClamp, kEnvLnKClamp));
        x[u] = t.beta == 1.0 ? t.Z[u] / K[u] : t.Z[u] / (1.0 + t.beta * (K[u] - 1.0));
        y[u] = K[u] * x[u];
    }
    T = std::exp(X[at(t.NC)]);
    P = std::exp(X[at(t.NC + 1)]);
}

// Wilson's start at P0: Newton on T from 100 K for ln(sum K z/d / sum z/d)
// = 0, d = 1 - beta + beta K. False when it does not settle.
bool ENVSTART(Trace& t, double P0) {
    const LoadedFluid& f = state().fluid;
    const int NC = t.NC;
    double T = 100.0;
    auto lnK = [&](int i, double temp) {
        return std::log(f.Pc_atm[at(i)] / P0) +
               kSatWilsonFactor * (1.0 + f.omega[at(i)]) * (1.0 - f.Tc_K[at(i)] / temp);
    };
    bool settled = false;
    for (int it = 0; it < kEnvStartMaxIter && !settled; ++it) {
        double num = 0.0, den = 0.0, dnum = 0.0, dden = 0.0;
        for (int i = 0; i < NC; ++i) {
            const double K = EXPBND(lnK(i, T));
            const double dK = K * kSatWilsonFactor * (1.0 + f.omega[at(i)]) * f.Tc_K[at(i)] / (T * T);
            const double d = 1.0 - t.beta + t.beta * K;
            const double z = t.Z[at(i)];
            num += K * z / d;
            den += z / d;
            dnum += z * dK * (1.0 - t.beta) / (d * d);
            dden += -z * t.beta * dK / (d * d);
        }
        const double F = std::log(num / den);
        const double dF = dnum / num - dden / den;
        const double dT = CLIPB(-F / dF, 50.0);
        if (!std::isfinite(dT)) return false;
        T += dT;
        if (T <= 0.0) T = 1.0;
        settled = std::abs(dT) <= 0.05;
    }
    if (!settled) return false;
    for (int i = 0; i < NC; ++i) t.w.X[at(i)] = lnK(i, T);
    t.w.X[at(NC)] = std::log(T);
    t.w.X[at(NC + 1)] = std::log(P0);
    return true;
}

int sign_of(int indicator) { return indicator < 0 ? -1 : 1; }

// A temperature and pressure the equation of state can be evaluated at.
bool usable_state(double T, double P) {
    return T >= 1.0 && T <= 1e10 && P > 0.0 && std::isfinite(P);
}

// One Newton iteration of the point with variable `spec` held (ENVNEWT
// included). rebuild: evaluate and factorise the Jacobian afresh. Returns
// the squared norm of the correction; at convergence the sensitivities
// dX/ds are in w.slope.
double ENVNEWT(Trace& t, int spec, bool rebuild) {
    EnvelopeWork& w = t.w;
    const int NC = t.NC;
    const int n = NC + 2;
    double T = 0.0, P = 0.0;
    ENVPOINT(t, w.X, T, P, w.x, w.y, w.K);
    // An iterate that left every physical state has no correction.
    if (!usable_state(T, P)) return std::numeric_limits<double>::quiet_NaN();
    const auto nc = at(NC);
    EosResultVector res{};
    int ind = 0;
    double p = P, Z1 = 0.0, Z2 = 0.0;
    EOSFUG(3, t.sel1, ind, T, p, Z1, std::span<const double>(w.x).first(nc), w.lnphi_x, w.dT_x,
           w.dP_x, w.dn_x, res);
    t.sel1 *= sign_of(ind);
    p = P;
    EOSFUG(3, t.sel2, ind, T, p, Z2, std::span<const double>(w.y).first(nc), w.lnphi_y, w.dT_y,
           w.dP_y, w.dn_y, res);
    t.sel2 *= sign_of(ind);

    double sx = 0.0, sy = 0.0;
    for (int i = 0; i < NC; ++i) {
        sx += w.x[at(i)];
        sy += w.y[at(i)];
    }
    for (int i = 0; i < NC; ++i) w.g[at(i)] = w.X[at(i)] + w.lnphi_y[at(i)] - w.lnphi_x[at(i)];
    w.g[nc] = sy - sx;

    if (rebuild) {
        // The full Jacobian column by column; the specified column is kept
        // apart and the others packed in order.
        std::array<double, kEnvMaxVars> dx{}, dy{};
        for (int k = 0; k < NC; ++k) {
            const auto u = at(k);
            const double d = 1.0 + t.beta * (w.K[u] - 1.0);
            dx[u] = -t.Z[u] * t.beta * w.K[u] / (d * d);
            dy[u] = t.Z[u] * w.K[u] * (1.0 - t.beta) / (d * d);
        }
        int packed = 0;
        for (int c = 0; c < n; ++c) {
            double* col = c == spec ? w.spec_column.data() : &w.jacobian[at(packed) * kLd];
            for (int i = 0; i < NC; ++i) {
                const auto u = at(i);
                if (c < NC) {
                    // The feed phase (dy = 0) needs no composition derivatives.
                    double v = -w.dn_x[eos_mat(i + 1, c + 1)] / sx * dx[at(c)];
                    if (dy[at(c)] != 0.0) v += w.dn_y[eos_mat(i + 1, c + 1)] / sy * dy[at(c)];
                    col[u] = v + (i == c ? 1.0 : 0.0);
                } else if (c == NC) {
                    col[u] = T * (w.dT_y[u] - w.dT_x[u]);
                } else {
                    col[u] = P * (w.dP_y[u] - w.dP_x[u]);
                }
            }
            col[nc] = c < NC ? dy[at(c)] - dx[at(c)] : 0.0;
            if (c != spec) ++packed;
        }
        LUDCMP(kLd, n - 1, w.pivots, w.jacobian);
    }

    // Correction of the free variables.
    std::copy_n(w.g.begin(), n - 1, w.correction.begin());
    LUSOLVE(kLd, n - 1, w.pivots, w.jacobian, w.correction);
    double norm = 0.0;
    for (int c = 0, packed = 0; c < n; ++c) {
        if (c == spec) continue;
        const double d = w.correction[at(packed++)];
        w.X[at(c)] -= d;
        if (std::abs(d) >= 1e-20) norm += d * d;
    }
    if (!std::isfinite(norm)) return norm;
    if (norm <= 1e-14) {
        // Sensitivities: J_free dX/ds = -J_spec.
        for (int i = 0; i < n - 1; ++i) w.correction[at(i)] = -w.spec_column[at(i)];
        LUSOLVE(kLd, n - 1, w.pivots, w.jacobian, w.correction);
        for (int c = 0, packed = 0; c < n; ++c) {
            w.slope[at(c)] = c == spec ? 1.0 : w.correction[at(packed++)];
        }
    }
    return norm;
}

// X := the cubic of every variable at s.
void ENVEXTRAP(int n, const EnvelopeWork& w, std::span<double> X, double s) {
    for (int j = 0; j < n; ++j) {
        double value = 0.0, derivative = 0.0;
        CUBEVAL(w.cubic[at(j)], s, value, derivative);
        X[at(j)] = value;
    }
}

// Exchanges the phases so that the first is the denser at the common T and
// P (M/Z larger); returns 1 - beta after the exchange.
double ENVSWAP(int NC, std::span<double> x1, std::span<double> x2, double& Z1, double& Z2,
               double& beta) {
    const auto nc = at(NC);
    const double M1 = MIXMOLW(1, NC, x1.first(nc));
    const double M2 = MIXMOLW(1, NC, x2.first(nc));
    if (M1 / Z1 < M2 / Z2) {
        std::swap_ranges(x1.begin(), x1.begin() + NC, x2.begin());
        std::swap(Z1, Z2);
        beta = 1.0 - beta;
    }
    return 1.0 - beta;
}

// Keeps the composition normalised to unit sum.
void store_composition(int NC, std::span<const double> from, EosVector& to) {
    double s = 0.0;
    for (int i = 0; i < NC; ++i) s += from[at(i)];
    for (int i = 0; i < NC; ++i) to[at(i)] = from[at(i)] / s;
}

// Root of the cubic's value (target) or derivative in [lo, hi] by Newton
// from s0, at most 6 iterations, moves that leave the interval halved.
double cross_on_cubic(const std::array<double, 4>& c, double target, double s0, double lo,
                      double hi) {
    double s = s0;
    for (int it = 0; it < 6; ++it) {
        double value = 0.0, derivative = 0.0;
        CUBEVAL(c, s, value, derivative);
        double step = -(value - target) / derivative;
        if (!std::isfinite(step)) break;
        for (int h = 0; h < 60 && (s + step < lo || s + step > hi); ++h) step *= 0.5;
        s += step;
        if (std::abs(step) < 1e-3) break;
    }
    return s;
}

// Roots of the cubic's derivative (0 to 2 of them, in no order).
int derivative_roots(const std::array<double, 4>& c, std::array<double, 2>& roots) {
    const double a = 3.0 * c[3], b = 2.0 * c[2], q = c[1];
    int count = 0;
    if (std::abs(a) < 1e-300) {
        if (b != 0.0) roots[at(count++)] = -q / b;
    } else {
        const double disc = b * b - 4.0 * a * q;
        if (disc >= 0.0) {
            const double r = std::sqrt(disc);
            roots[at(count++)] = (-b + r) / (2.0 * a);
            roots[at(count++)] = (-b - r) / (2.0 * a);
        }
    }
    return count;
}

// Stationary points of the cubic strictly inside (lo, hi); returns how
// many (0 to 2).
int stationary_points(const std::array<double, 4>& c, double lo, double hi,
                      std::array<double, 2>& s) {
    std::array<double, 2> roots{};
    const int count = derivative_roots(c, roots);
    int found = 0;
    for (int k = 0; k < count; ++k) {
        if (roots[at(k)] > lo && roots[at(k)] < hi) s[at(found++)] = roots[at(k)];
    }
    return found;
}

// Stationary point of the cubic in [lo, hi]; false when there is none.
bool stationary_on_cubic(const std::array<double, 4>& c, double lo, double hi, double& s) {
    std::array<double, 2> roots{};
    const int count = derivative_roots(c, roots);
    for (int k = 0; k < count; ++k) {
        if (roots[at(k)] >= lo && roots[at(k)] <= hi) {
            s = roots[at(k)];
            return true;
        }
    }
    return false;
}

// ENVRECORD's event pass between the previous point (s = -h) and the last
// one (s = 0); returns whether the temperature maximum was recorded.
bool record_events(Trace& t, int spec, double h, int nT, int nP, EnvelopeResult& r) {
    EnvelopeWork& w = t.w;
    const int NC = t.NC;
    const int iT = NC, iP = NC + 1;
    const double lo = std::min(-h, 0.0), hi = std::max(-h, 0.0);
    std::array<double, kMaxEvents> where{};
    std::array<Event, kMaxEvents> what{};
    int count = 0;
    auto add = [&](double s, EventKind kind, int index) {
        if (count < kMaxEvents) {
            where[at(count)] = s;
            what[at(count)] = {kind, index};
            ++count;
        }
    };

    // The critical point: the specified ln K changed sign and every ln K
    // on the cubic is within 0.1 of zero where it does.
    if (spec < NC && w.X_prev[at(spec)] * w.X[at(spec)] < 0.0) {
        const double s = -w.X[at(spec)];
        bool all_small = true;
        for (int i = 0; i < NC && all_small; ++i) {
            double value = 0.0, derivative = 0.0;
            CUBEVAL(w.cubic[at(i)], s, value, derivative);
            all_small = std::abs(value) <= 0.1;
        }
        if (all_small) add(s, EventKind::kCritical, 0);
    }
    // Extremes of ln T and ln P where their slope changed sign.
    for (int j : {iT, iP}) {
        if (w.slope_prev[at(j)] * w.slope[at(j)] >= 0.0) continue;
        double s = 0.0;
        if (!stationary_on_cubic(w.cubic[at(j)], lo, hi, s)) continue;
        const double curvature = 6.0 * w.cubic[at(j)][3] * s + 2.0 * w.cubic[at(j)][2];
        const bool maximum = curvature < 0.0;
        if (j == iT) {
            add(s, maximum ? EventKind::kTmax : EventKind::kTmin, 0);
        } else {
            add(s, maximum ? EventKind::kPmax : EventKind::kPmin, 0);
        }
    }
    // Crossings of the given temperatures and pressures, on each piece of
    // the cubic between its stationary points: near an extreme the curve
    // may pass a given value twice between two points.
    auto crossings = [&](int j, int n_given, const std::array<double, kEnvListSize>& given,
                         EventKind kind) {
        const auto& c = w.cubic[at(j)];
        std::array<double, 4> edge{lo, hi, hi, hi};
        int edges = 2;
        std::array<double, 2> st{};
        const int n_st = stationary_points(c, lo, hi, st);
        for (int q = 0; q < n_st; ++q) edge[at(edges++)] = st[at(q)];
        std::sort(edge.begin(), edge.begin() + edges);
        for (int k = 0; k < n_given; ++k) {
            for (int e = 0; e + 1 < edges; ++e) {
                double va = 0.0, vb = 0.0, derivative = 0.0;
                CUBEVAL(c, edge[at(e)], va, derivative);
                CUBEVAL(c, edge[at(e + 1)], vb, derivative);
                const double a = va - given[at(k)];
                const double b = vb - given[at(k)];
                if ((a < 0.0) == (b < 0.0)) continue;
                const double s0 = edge[at(e)] + (edge[at(e + 1)] - edge[at(e)]) * a / (a - b);
                add(cross_on_cubic(c, given[at(k)], s0, edge[at(e)], edge[at(e + 1)]), kind, k);
            }
        }
    };
    crossings(iT, nT, w.lnT_given, EventKind::kCrossT);
    crossings(iP, nP, w.lnP_given, EventKind::kCrossP);

    // Along the curve, from the previous point on.
    std::array<int, kMaxEvents> order{};
    SORTMAG(count, std::span<double>(where).first(at(count)), order);

    bool tmax = false;
    for (int e = 0; e < count; ++e) {
        const Event ev = what[at(order[at(e)])];
        std::array<double, kEnvMaxVars> X{};
        EosVector x{}, y{}, K{};
        ENVEXTRAP(NC + 2, w, X, where[at(e)]);
        double T = 0.0, P = 0.0;
        ENVPOINT(t, X, T, P, x, y, K);
        if (!usable_state(T, P)) continue;
        const auto nc = at(NC);
        EosResultVector res{};
        int ind = 0;
        double p = P, Z1 = 0.0, Z2 = 0.0;
        EOSFUG(0, t.sel1, ind, T, p, Z1, std::span<const double>(x).first(nc), {}, {}, {}, {},
               res);
        p = P;
        EOSFUG(0, t.sel2, ind, T, p, Z2, std::span<const double>(y).first(nc), {}, {}, {}, {},
               res);
        double beta = t.beta;
        ENVSWAP(NC, x, y, Z1, Z2, beta);
        // x is now the denser phase.
        double to_dense = 0.0, to_light = 0.0;
        for (int i = 0; i < NC; ++i) {
            to_dense += std::pow(t.Z[at(i)] - x[at(i)], 2);
            to_light += std::pow(t.Z[at(i)] - y[at(i)], 2);
        }
        const bool dew = to_light < to_dense;
        if ((ev.kind == EventKind::kCrossT || ev.kind == EventKind::kCrossP) &&
            r.n_crossings < kEnvMaxCrossings) {
            EnvelopeCrossing& c = r.crossings[at(r.n_crossings++)];
            c.pressure_given = ev.kind == EventKind::kCrossP;
            c.index = ev.index;
            c.T = T;
            c.P = P;
            c.dew = dew;
            store_composition(NC, dew ? x : y, c.incipient);
        }
        switch (ev.kind) {
        case EventKind::kCritical:
            r.T_crit = T;
            r.P_crit = P;
            break;
        case EventKind::kTmax:
            // Near the critical point of a nitrogen-rich gas the curve
            // passes local extremes below the cricondentherm and the
            // cricondenbar: the largest of each is kept.
            if (T > r.T_at_Tmax) {
                r.T_at_Tmax = T;
                r.P_at_Tmax = P;
                store_composition(NC, x, r.x_Tmax);
                store_composition(NC, y, r.y_Tmax);
            }
            tmax = true;
            break;
        case EventKind::kTmin:
            r.T_at_Tmin = T;
            r.P_at_Tmin = P;
            store_composition(NC, x, r.x_Tmin);
            store_composition(NC, y, r.y_Tmin);
            break;
        case EventKind::kPmax:
            r.P_max = std::max(r.P_max, P);
            break;
        case EventKind::kPmin:  // nothing is kept of a pressure minimum
            break;
        case EventKind::kCrossT: {
            const auto k = at(ev.index);
            if (dew && P > r.P_dew[k]) {
                r.P_dew[k] = P;
                store_composition(NC, x, r.x_dew_P[k]);
            } else if (!dew && P > r.P_bubble[k]) {
                r.P_bubble[k] = P;
                store_composition(NC, y, r.y_bubble_P[k]);
            }
            break;
        }
        case EventKind::kCrossP: {
            const auto k = at(ev.index);
            if (dew && T > r.T_dew[k]) {
                r.T_dew[k] = T;
                store_composition(NC, x, r.x_dew_T[k]);
            } else if (!dew && T > r.T_bubble[k]) {
                r.T_bubble[k] = T;
                store_composition(NC, y, r.y_bubble_T[k]);
            }
            break;
        }
        }
    }
    return tmax;
}

// The Hermite cubic X_j(s) = c1 + c2 s + c3 s^2 + c4 s^3 of every variable
// between the previous point (s = -h) and the last one (s = 0), from their
// values and slopes (both per unit change of the specified variable).
void segment_cubic(EnvelopeWork& w, int j, double h) {
    auto& c = w.cubic[at(j)];
    c[0] = w.X[at(j)];
    c[1] = w.slope[at(j)];
    const double A = w.X_prev[at(j)] - c[0] + c[1] * h;
    const double B = w.slope_prev[at(j)] - c[1];
    c[2] = 3.0 * A / (h * h) + B / h;
    c[3] = c[2] / h - A / (h * h * h);
}
void segment_cubics(EnvelopeWork& w, int n, double h) {
    for (int j = 0; j < n; ++j) segment_cubic(w, j, h);
}

// Whether the cubic of variable j between the previous point (s = -h) and
// the last one reaches one of the n given values: they lie between its
// least and its largest value there (at the ends or a stationary point).
bool segment_reaches(const EnvelopeWork& w, int j, double h, int n,
                     const std::array<double, kEnvListSize>& given) {
    if (n == 0) return false;
    const auto& c = w.cubic[at(j)];
    const double lo = std::min(-h, 0.0), hi = std::max(-h, 0.0);
    std::array<double, 4> s{lo, hi, 0.0, 0.0};
    std::array<double, 2> st{};
    const int count = 2 + stationary_points(c, lo, hi, st);
    s[2] = st[0];
    s[3] = st[1];
    double least = 0.0, largest = 0.0, derivative = 0.0;
    CUBEVAL(c, lo, least, derivative);
    largest = least;
    for (int q = 1; q < count; ++q) {
        double v = 0.0;
        CUBEVAL(c, s[at(q)], v, derivative);
        least = std::min(least, v);
        largest = std::max(largest, v);
    }
    for (int k = 0; k < n; ++k) {
        if (given[at(k)] >= least && given[at(k)] <= largest) return true;
    }
    return false;
}

// Whether the slopes of the previous point can be carried over to the
// specified variable m (its slope there is a finite, non-zero number).
bool slope_carries(double prev_m) { return prev_m != 0.0 && std::isfinite(1.0 / prev_m); }

// ENVRECORD: the next specified variable, the cubic through the last two
// points and the events between them. point counts the converged points.
// Returns whether the temperature maximum was recorded.
bool ENVRECORD(Trace& t, int point, int& spec, double& ds, int nT, int nP, EnvelopeResult& r) {
    EnvelopeWork& w = t.w;
    const int n = t.NC + 2;
    int m = 0;
    for (int j = 1; j < n; ++j) {
        if (std::abs(w.slope[at(j)]) > std::abs(w.slope[at(m)])) m = j;
    }
    const double sm = w.slope[at(m)];
    for (int j = 0; j < n; ++j) w.slope[at(j)] /= sm;
    bool tmax = false;
    const double prev_m = w.slope_prev[at(m)];
    if (point >= 2 && slope_carries(prev_m)) {
        for (int j = 0; j < n; ++j) w.slope_prev[at(j)] /= prev_m;
        const double h = w.X[at(m)] - w.X_prev[at(m)];
        ds = h;
        segment_cubics(w, n, h);
        spec = m;
        tmax = record_events(t, spec, h, nT, nP, r);
    } else {
        // The first point (or a slope that cannot be carried over): the
        // tangent, with the step carried into the new variable.
        ds *= sm;
        for (int j = 0; j < n; ++j) w.cubic[at(j)] = {w.X[at(j)], w.slope[at(j)], 0.0, 0.0};
        spec = m;
    }
    w.X_prev = w.X;
    w.slope_prev = w.slope;
    return tmax;
}

// Keeps the point ENVRECORD has just recorded (its values, its slopes per
// unit change of the variable now specified, that variable and the root
// selectors) in the curve; false when the curve is full.
bool keep_point(const Trace& t, int spec, EnvelopeCurve& curve) {
    if (curve.points >= kEnvCurvePoints) return false;
    const auto k = at(curve.points++);
    curve.X[k] = t.w.X;
    curve.slope[k] = t.w.slope;
    curve.spec[k] = spec;
    curve.sel1[k] = t.sel1;
    curve.sel2[k] = t.sel2;
    return true;
}

// ENVTRACE's trace: the points from P0 on, each recorded (ENVRECORD) and
// kept in the curve; false when the curve could not keep them all. ended:
// the trace left the bounds of pressure and temperature, having run its
// full course (not stopped early, nor by a step or a point that would not
// converge).
bool trace_curve(Trace& t, double P0, double P_low, int nT, int nP, int kind, double T_given,
                 double P_given, int early_stop, EnvelopeResult& r, EnvelopeCurve& curve,
                 bool& ended) {
    ended = false;
    EnvelopeWork& w = t.w;
    const int NC = t.NC;
    if (!ENVSTART(t, P0)) return true;
    double T = 0.0, P = 0.0;
    ENVPOINT(t, w.X, T, P, w.x, w.y, w.K);
    if (!(T >= 1.0 && T <= 1e10)) return true;

    const int n = NC + 2;
    int spec = NC + 1;  // ln P first
    double ds = 0.5;
    bool kept = true;
    for (int point = 0; point < kEnvMaxPoints;) {
        // Correct the predicted point.
        int iters = 0;
        double norm = 1.0, ref = 1.0;
        for (;;) {
            ++iters;
            const bool rebuild = iters == 1 || norm > 1e-6 * ref;
            ref = rebuild ? 1.0 : norm;
            norm = ENVNEWT(t, spec, rebuild);
            if (norm <= 1e-14) break;
            if (point == 0) {
                if (iters >= kEnvFirstPointMaxIter || !std::isfinite(norm)) return kept;
                continue;
            }
            if (norm >= 0.01 || iters > 6 || !std::isfinite(norm)) {
                ds *= 0.5;
                if (std::abs(ds) / kEnvMaxStep < 1e-4) return kept;
                ENVEXTRAP(n, w, w.X, ds);
                iters = 0;
                norm = 1.0;
                ref = 1.0;
            }
        }
        ++point;
        r.points = point;

        const bool tmax = ENVRECORD(t, point, spec, ds, nT, nP, r);
        kept = kept && keep_point(t, spec, curve);
        ENVPOINT(t, w.X, T, P, w.x, w.y, w.K);
        if (tmax) w.tmax_seen = true;
        if (early_stop == 1) {
            if (kind == kSatTemperatureGiven && w.tmax_seen && T < T_given) return kept;
            if (kind == kSatPressureGiven && P > P_given) return kept;
        }

        // The next increment.
        if (point >= 2) {
            if (iters == 1) {
                ds *= 2.0;
            } else if (iters == 2) {
                ds *= 1.5;
            } else if (iters > 4) {
                ds *= 0.5;
            }
        }
        INCRLIM(ds, kEnvMaxStep);
        if (spec < NC && w.X[at(spec)] != 0.0) {
            // Never land near ln K = 0, where the phases are one: jump across
            // or go to a third of the way.
            const double c = w.X[at(spec)];
            const double ratio = (c + ds) / c;
            if (ratio < 0.0 && std::abs(ratio) < 0.5) {
                ds = -1.5 * c;
            } else if (ratio > 0.0 && 3.0 * ratio < 1.0) {
                ds = -2.0 * c / 3.0;
            }
        }
        ENVEXTRAP(n, w, w.X, ds);
        int tries = 0;
        while (spec < NC && std::abs(w.X[at(spec)]) <= 0.01) {
            if (++tries > kEnvRepredictMax) return kept;
            ds *= 1.5;
            ENVEXTRAP(n, w, w.X, ds);
        }
        ENVPOINT(t, w.X, T, P, w.x, w.y, w.K);
        if (P > kEnvMaxPressure || P <= P_low || T > kEnvMaxTemperature) {
            ended = true;
            return kept;
        }
    }
    return kept;
}

// The given temperatures and pressures as logarithms (LOGLIST), their
// counts limited to the lists' size.
void LOGLIST(int& nT, int& nP, std::span<const double> T_list, std::span<const double> P_list,
             EnvelopeWork& w) {
    nT = std::clamp(nT, 0, kEnvListSize);
    nP = std::clamp(nP, 0, kEnvListSize);
    for (int k = 0; k < nT; ++k) w.lnT_given[at(k)] = std::log(T_list[at(k)]);
    for (int k = 0; k < nP; ++k) w.lnP_given[at(k)] = std::log(P_list[at(k)]);
}

} // namespace

void INCRLIM(double& a, double b) {
    if (std::abs(a) > b) a = b * a / std::abs(a);
}

void CUBEVAL(const std::array<double, 4>& c, double s, double& value, double& derivative) {
    value = ((c[3] * s + c[2]) * s + c[1]) * s + c[0];
    derivative = (3.0 * c[3] * s + 2.0 * c[2]) * s + c[1];
}

void SORTMAG(int n, std::span<double> values, std::span<int> index) {
    for (int i = 0; i < n; ++i) index[at(i)] = i;
    for (int i = 0; i < n; ++i) {
        int best = i;
        for (int j = i + 1; j < n; ++j) {
            if (std::abs(values[at(j)]) > std::abs(values[at(best)])) best = j;
        }
        std::swap(values[at(i)], values[at(best)]);
        std::swap(index[at(i)], index[at(best)]);
    }
}

void ENVTRACE(int NC, std::span<const double> Z, double P0, double P_low, int nT,
              std::span<const double> T_list, int nP, std::span<const double> P_list, int kind,
              double T_given, double P_given, int early_stop, EnvelopeResult& r, int& IER) {
    IER = 0;
    r = EnvelopeResult{};
    EnvelopeWork& w = state().saturation.trace;
    w = EnvelopeWork{};
    LOGLIST(nT, nP, T_list, P_list, w);
    // The curve of this trace replaces the one kept; it is kept for later
    // requests when the trace ran its full course from P0.
    EnvelopeCurve& curve = state().saturation.curve;
    curve.invalidate();
    curve.NC = NC;
    std::fill(curve.z.begin(), curve.z.end(), 0.0);
    std::copy_n(Z.begin(), NC, curve.z.begin());
    curve.P_start = P0;
    Trace t{NC, Z, 1.0, kRootLiquid, kRootVapour, w};
    bool ended = false;
    bool kept =
        trace_curve(t, P0, P_low, nT, nP, kind, T_given, P_given, early_stop, r, curve, ended);
    // Where the first point does not converge from P0 (the cold dew point
    // of a light gas with a few per cent of heavier components at half an
    // atmosphere), the trace starts again from a higher pressure; its lower
    // bound stays P_low, and its curve is kept as the trace from P0.
    double start = P0;
    for (int retry = 0; r.points == 0 && retry < kEnvStartRetries; ++retry) {
        start *= kEnvStartFactor;
        r = EnvelopeResult{};
        w = EnvelopeWork{};
        LOGLIST(nT, nP, T_list, P_list, w);
        curve.points = 0;
        kept = trace_curve(t, start, P_low, nT, nP, kind, T_given, P_given, early_stop, r, curve,
                           ended);
    }
    curve.valid = kept && early_stop == 0 && P_low == P0;
    // The extremes as the trace's events found them between its points,
    // never below the points themselves; a trace that stopped on its way
    // may not have passed them, and keeps none.
    if (!curve.valid || !ended) return;
    if (r.T_at_Tmax > 0.0 || r.P_max > 0.0) {
        double T_top = 0.0, P_top = 0.0;
        for (int k = 0; k < curve.points; ++k) {
            T_top = std::max(T_top, std::exp(curve.X[at(k)][at(NC)]));
            P_top = std::max(P_top, std::exp(curve.X[at(k)][at(NC + 1)]));
        }
        if (r.T_at_Tmax > 0.0) curve.T_max = std::max(r.T_at_Tmax, T_top);
        if (r.P_max > 0.0) curve.P_max = std::max(r.P_max, P_top);
    }
}

void ENVREPLAY(int nT, std::span<const double> T_list, int nP, std::span<const double> P_list,
               EnvelopeResult& r, bool crossings_only) {
    const EnvelopeCurve& curve = state().saturation.curve;
    // Every segment sets what the events are read from; of the results,
    // those the given values can reach are cleared (a replay is read on
    // every later request, and the whole of both is large).
    EnvelopeWork& w = state().saturation.trace;
    LOGLIST(nT, nP, T_list, P_list, w);
    r.clear(nT, nP);
    if (!curve.valid) return;
    const int n = curve.NC + 2;
    Trace t{curve.NC, std::span<const double>(curve.z.data(), at(curve.NC)), 1.0, kRootLiquid,
            kRootVapour, w};
    r.points = curve.points;
    // Each segment as ENVRECORD saw it: the slopes of the previous point
    // carried over to the variable specified at the last one.
    for (int k = 1; k < curve.points; ++k) {
        const int m = curve.spec[at(k)];
        const auto& prev = curve.slope[at(k - 1)];
        const double prev_m = prev[at(m)];
        if (!slope_carries(prev_m)) continue;
        const double h = curve.X[at(k)][at(m)] - curve.X[at(k - 1)][at(m)];
        // The temperature's and the pressure's cubics first: most segments
        // reach no given value, and nothing more of them is read.
        const auto take = [&](int j) {
            w.X_prev[at(j)] = curve.X[at(k - 1)][at(j)];
            w.X[at(j)] = curve.X[at(k)][at(j)];
            w.slope[at(j)] = curve.slope[at(k)][at(j)];
            w.slope_prev[at(j)] = prev[at(j)] / prev_m;
        };
        if (crossings_only) {
            // Whether variable j's cubic reaches one of the n given values.
            const auto reaches = [&](int j, int n_given, const auto& given) {
                if (n_given == 0) return false;
                take(j);
                segment_cubic(w, j, h);
                return segment_reaches(w, j, h, n_given, given);
            };
            if (!reaches(curve.NC, nT, w.lnT_given) && !reaches(curve.NC + 1, nP, w.lnP_given)) {
                continue;
            }
        }
        for (int j = 0; j < n; ++j) take(j);
        segment_cubics(w, n, h);
        t.sel1 = curve.sel1[at(k)];
        t.sel2 = curve.sel2[at(k)];
        record_events(t, m, h, nT, nP, r);
    }
}

} // namespace orv::pvt
