#include "pvt/saturation.hpp"

#include "pvt/envelope.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/mp_stability.hpp"
#include "pvt/numerics.hpp"
#include "pvt/saturation_shared.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orv::pvt {

using namespace satshared;

namespace {

// The largest residual of the saturation equations at X, Y (ln-fugacity
// differences and the balance sum y - sum x) and how far the phases are
// apart (the largest |ln K_i| and |Z_L - Z_V|), with ln phi and the
// derivatives the request code asks for evaluated (kPairDerivatives all of
// them, the feed's composition derivatives at a bubble or dew point left
// out; kPairNoComposition those by T and P).
struct Residual {
    double worst = 0.0;
    double spread = 0.0;
    double lnK = 0.0;  // the largest |ln K|
};
Residual saturation_residual(int NC, std::span<const double> X, std::span<const double> Y,
                             double T, double P, double v, SaturationState& w,
                             int code = kPairDerivatives) {
    const PhasePair z = evaluate_pair(code, NC, T, P, X, Y, w, v);
    Residual r{std::abs(sum_of(NC, Y) - sum_of(NC, X)), std::abs(z.ZL - z.ZV)};
    for (int i = 0; i < NC; ++i) {
        const auto u = at(i);
        r.worst = std::max(r.worst, std::abs(w.lnK[u] + w.lnphi_y[u] - w.lnphi_x[u]));
        r.lnK = std::max(r.lnK, std::abs(w.lnK[u]));
    }
    r.spread = std::max(r.spread, r.lnK);
    return r;
}

// True while T, P and both phases' amounts are usable.
bool usable_point(int NC, std::span<const double> X, std::span<const double> Y, double T,
                  double P) {
    return T > 0.0 && P > 0.0 && std::isfinite(T) && std::isfinite(P) &&
           usable_amounts(NC, X) && usable_amounts(NC, Y);
}

// Phases whose largest |ln K| is below kSatNearCritical (not 0, as for a
// pure component's) lie near the critical point.
bool near_critical(double lnK) { return lnK > 0.0 && lnK < kSatNearCritical; }

// Whether the Newton correction at the point just evaluated (X, Y from
// w.lnK) changes no ln K by kSatPolishStill of lnK_max or more: near the
// critical point the saturation equations' residual falls below any
// tolerance on a whole family of points all but trivial (its balance is of
// the order of the cube of ln K), along which Newton's method moves with
// steps of the size of ln K itself; at the point it stays.
bool stays(int NC, double lnK_max, std::span<const double> X, std::span<const double> Y,
           std::span<const double> Z, double v, int kind, SaturationState& w) {
    newton_system(NC, X, Y, Z, v, kind, w);
    LUDCMP(kLd, kSatReducedSize(NC), w.pivots, w.jacobian);
    LUSOLVE(kLd, kSatReducedSize(NC), w.pivots, w.jacobian, w.rhs);
    for (int i = 0; i < NC; ++i) {
        if (!(std::abs(w.rhs[at(i)]) < kSatPolishStill * lnK_max)) return false;
    }
    return true;
}

// Keeps the first point near the critical point at which the polish met
// its tolerance, or stopped gaining, without settling there, in case the
// curve cannot tell the point either; the polish goes on.
void keep_unconfirmed(int NC, std::span<const double> X, std::span<const double> Y, double T,
                      double P, double residual, SaturationState& w) {
    if (w.unconfirmed.held) return;
    w.unconfirmed = {true, T, P, residual, {}, {}};
    std::copy_n(X.begin(), NC, w.unconfirmed.x.begin());
    std::copy_n(Y.begin(), NC, w.unconfirmed.y.begin());
}

// Newton's method on the saturation equations from X, Y at T, P with the
// vapour fraction v and the given T or P held, until the largest residual
// is below kSatPolishTol. The liquid X on its liquid-like root, the vapour
// Y on its vapour-like root. Returns the residual reached, or a negative
// value when the iteration broke down, collapsed onto one phase or ran out
// of iterations; apart: the largest |ln K| of its last iterate.
//
// Once a full step has been taken from a residual below kSatChordBelow,
// away from the critical point, the steps that follow keep its factorised
// matrix (chord steps, each from ln phi without its composition
// derivatives): each gains about that residual's factor, and the full
// matrix is taken again after one that gains less than kSatChordGain.
double newton_polish(int NC, std::span<double> X, std::span<double> Y, std::span<const double> Z,
                     double& T, double& P, double v, int kind, double& apart, bool confirm) {
    SaturationState& w = state().saturation;
    for (int i = 0; i < NC; ++i) w.lnK[at(i)] = std::log(Y[at(i)] / X[at(i)]);
    double previous = 1.0;  // the residual of the iterate before
    double moved = 1.0;     // the largest change of a ln K in the last step
    int stalls = 0;
    // w.jacobian holds the matrix factorised at an iterate of this polish
    // whose residual was below kSatChordBelow, and the steps since have
    // gained kSatChordGain each.
    bool factorised = false;
    double previous_lnK = 0.0;
    for (int it = 0; it <= kSatPolishMaxIter; ++it) {
        if (!usable_point(NC, X, Y, T, P)) return -1.0;
        bool chord = factorised && !near_critical(previous_lnK);
        Residual r = saturation_residual(NC, X, Y, T, P, v, w,
                                         chord ? kPairNoComposition : kPairDerivatives);
        if (chord && near_critical(r.lnK)) {
            chord = false;
            r = saturation_residual(NC, X, Y, T, P, v, w);
        }
        apart = r.lnK;
        previous_lnK = r.lnK;
        if (!std::isfinite(r.worst) || r.spread < kSatTrivialLnK) return -1.0;
        if (r.worst < kSatPolishTol) {
            if (!confirm || !near_critical(r.lnK) || stays(NC, r.lnK, X, Y, Z, v, kind, w)) {
                return r.worst;
            }
            keep_unconfirmed(NC, X, Y, T, P, r.worst, w);
        }
        // Where the equation of state's own rounding stays above the
        // tolerance (a liquid far below 1 atm), Newton's method stops
        // gaining while the point stays where it is: the point is polished
        // when that has happened twice. An iteration whose residual falls
        // slowly while its phases draw together is on its way to the
        // trivial solution, and has not stalled.
        const bool still = moved < kSatPolishStill * r.spread;
        const bool slow = r.worst < kSatPolishNoise && r.worst > 0.1 * previous;
        stalls = still && slow ? stalls + 1 : 0;
        if (stalls >= 2) return r.worst;
        if (slow && confirm && near_critical(r.lnK)) keep_unconfirmed(NC, X, Y, T, P, r.worst, w);
        if (chord && !(r.worst < kSatChordGain * previous)) {
            // The chord step has not gained enough: the full matrix here.
            chord = false;
            r = saturation_residual(NC, X, Y, T, P, v, w);
        }
        previous = r.worst;
        if (it == kSatPolishMaxIter) break;
        NewtonStep step;
        if (chord) {
            newton_residuals(NC, X, Y, w);
            step = chord_step(NC, X, Y, Z, T, P, v, kind, w);
        } else {
            newton_system(NC, X, Y, Z, v, kind, w);
            step = newton_step(NC, X, Y, Z, T, P, v, kind, w);
            factorised = r.worst < kSatChordBelow;
        }
        if (!step.finite) return -1.0;
        moved = step.dlnK;
    }
    return -1.0;
}

// Newton's method on the saturation equations with ln K_m held at t in
// place of the given T or P (the envelope tracer's specification, well
// posed where the phases all but share their composition), from X, Y at T,
// P. True when the residual is below kSatPolishTol; slope then holds the
// derivative by t, along the curve, of the variable the request gives (T
// when the temperature is given, else P).
bool solve_at_lnK(int NC, std::span<double> X, std::span<double> Y, std::span<const double> Z,
                  double& T, double& P, double v, int kind, int m, double t, double& slope) {
    SaturationState& w = state().saturation;
    const int n = kSatReducedSize(NC) + 1;
    const int iG = NC + 1;  // the given variable's row and column
    // The row of the given T or P holds ln K_m instead.
    const auto hold_lnK = [&] {
        for (int c = 0; c < n; ++c) w.jacobian[at(iG) + at(c) * kLd] = 0.0;
        w.jacobian[at(iG) + at(m) * kLd] = 1.0;
        w.rhs[at(iG)] = w.lnK[at(m)] - t;
    };
    for (int it = 0; it <= kSatPolishMaxIter; ++it) {
        if (!usable_point(NC, X, Y, T, P)) return false;
        const Residual r = saturation_residual(NC, X, Y, T, P, v, w);
        const double worst = std::max(r.worst, std::abs(w.lnK[at(m)] - t));
        if (!std::isfinite(worst) || r.spread < kSatTrivialLnK) return false;
        newton_system(NC, X, Y, Z, v, kind, w);
        hold_lnK();
        if (worst < kSatPolishTol) {
            // d(ln K, the sought and the given variable)/dt: the Jacobian
            // times it is the unit vector of the held row.
            std::fill_n(w.rhs.begin(), n, 0.0);
            w.rhs[at(iG)] = 1.0;
            LUDCMP(kLd, n, w.pivots, w.jacobian);
            LUSOLVE(kLd, n, w.pivots, w.jacobian, w.rhs);
            slope = w.rhs[at(iG)];
            return std::isfinite(slope) && slope != 0.0;
        }
        if (it == kSatPolishMaxIter) break;
        if (!newton_step(NC, X, Y, Z, T, P, v, kind, w, true).finite) return false;
    }
    return false;
}

// Near a critical point the saturation equations at the given T or P have
// solutions all but trivial beside the point (stationary points of the
// tangent-plane distance whose balance residual, of the order of the cube
// of ln K, is below any tolerance), and Newton's method from a start
// between them and the point drifts onto them. The point is found along
// the curve instead: ln K_m (the largest |ln K| of the start) held, both T
// and P free, and ln K_m corrected by Newton's method until the given
// variable has its value, by bisection once the value is bracketed and a
// Newton step leaves the bracket (close to the critical point the given
// variable along the curve carries the rounding amplified). ln K_m keeps
// its sign: it is 0 at the critical point. False when that does not
// settle; X, Y, T and P then hold the last point the curve gave.
bool locate_near_critical(int NC, std::span<double> X, std::span<double> Y,
                          std::span<const double> Z, double& T, double& P, double v, int kind) {
    SaturationState& w = state().saturation;
    int m = 0;
    for (int i = 0; i < NC; ++i) {
        w.lnK[at(i)] = std::log(Y[at(i)] / X[at(i)]);
        if (std::abs(w.lnK[at(i)]) > std::abs(w.lnK[at(m)])) m = i;
    }
    double t = w.lnK[at(m)];
    if (!std::isfinite(t) || t == 0.0) return false;
    const bool T_given = kind == kSatTemperatureGiven;
    const double given = T_given ? T : P;
    // The last point the curve gave, and ln K_m where the given variable
    // was found below and above its value.
    EosVector good_x{}, good_y{};
    double good_T = 0.0, good_P = 0.0, good_t = 0.0;
    bool have_good = false;
    double below = std::numeric_limits<double>::quiet_NaN(), above = below;
    for (int it = 0; it < kSatLocateMaxIter; ++it) {
        double slope = 0.0;
        if (!solve_at_lnK(NC, X, Y, Z, T, P, v, kind, m, t, slope)) {
            if (!have_good) return false;
            // A shorter step from the last point the curve gave.
            std::copy_n(good_x.begin(), NC, X.begin());
            std::copy_n(good_y.begin(), NC, Y.begin());
            T = good_T;
            P = good_P;
            t = 0.5 * (t + good_t);
            continue;
        }
        std::copy_n(X.begin(), NC, good_x.begin());
        std::copy_n(Y.begin(), NC, good_y.begin());
        good_T = T;
        good_P = P;
        good_t = t;
        have_good = true;
        double& S = T_given ? T : P;
        const double miss = S - given;
        (miss < 0.0 ? below : above) = t;
        const bool bracketed = std::isfinite(below) && std::isfinite(above);
        if (std::abs(miss) <= kSatLocateTol * given) {
            S = given;
            return true;
        }
        // Bracketed closer than the curve can be followed: no point it can
        // confirm.
        if (bracketed && std::abs(above - below) <= kSatLocateTol * std::abs(t)) return false;
        double next = t - miss / slope;
        if (bracketed) {
            if (!((next - below) * (next - above) < 0.0)) next = 0.5 * (below + above);
        } else if (!(next * t > 0.0)) {
            next = 0.5 * t;
        }
        t = next;
    }
    return false;
}

// The polished point from X, Y at T, P (newton_polish). Where that fails
// near the critical point (its last iterate's phases nearly one), the
// point is located along the curve from the start (locate_near_critical)
// and polished from there. When that fails too, the first point the polish
// met the tolerance at without settling, if any, is returned with
// unconfirmed set (closer to the critical point than the equation of
// state's rounding lets the point be told from the solutions all but
// trivial beside it); else nothing is polished.
double polish(int NC, std::span<double> X, std::span<double> Y, std::span<const double> Z,
              double& T, double& P, double v, int kind, bool& unconfirmed) {
    SaturationState& w = state().saturation;
    unconfirmed = false;
    w.unconfirmed.held = false;
    EosVector x0{}, y0{};
    std::copy_n(X.begin(), NC, x0.begin());
    std::copy_n(Y.begin(), NC, y0.begin());
    const double T0 = T, P0 = P;
    double apart = 0.0;
    const double residual = newton_polish(NC, X, Y, Z, T, P, v, kind, apart, true);
    if (residual >= 0.0 || !(apart < kSatNearCritical)) return residual;
    std::copy_n(x0.begin(), NC, X.begin());
    std::copy_n(y0.begin(), NC, Y.begin());
    T = T0;
    P = P0;
    if (locate_near_critical(NC, X, Y, Z, T, P, v, kind)) {
        // The curve has confirmed the point.
        const double located = newton_polish(NC, X, Y, Z, T, P, v, kind, apart, false);
        if (located >= 0.0) return located;
    }
    if (!w.unconfirmed.held) return -1.0;
    std::copy_n(w.unconfirmed.x.begin(), NC, X.begin());
    std::copy_n(w.unconfirmed.y.begin(), NC, Y.begin());
    T = w.unconfirmed.T;
    P = w.unconfirmed.P;
    unconfirmed = true;
    // The derivatives at the point, for the side of its two-phase region.
    for (int i = 0; i < NC; ++i) w.lnK[at(i)] = std::log(Y[at(i)] / X[at(i)]);
    evaluate_pair(kPairDerivatives, NC, T, P, X, Y, w, v);
    return w.unconfirmed.residual;
}

// The checks of a polished point X (liquid), Y (vapour) of the feed Z.
SatCheck check_point(int NC, std::span<const double> X, std::span<const double> Y,
                     std::span<const double> Z, double T, double P) {
    SaturationState& w = state().saturation;
    const auto n = at(NC);
    EosVector x{}, y{};
    const double sx = sum_of(NC, X), sy = sum_of(NC, Y);
    for (int i = 0; i < NC; ++i) {
        x[at(i)] = X[at(i)] / sx;
        y[at(i)] = Y[at(i)] / sy;
    }
    // Each phase on its root of lower Gibbs energy (or of equal, as the two
    // phases of a single component are): the liquid-like root of X, the
    // vapour-like root of Y, against the other root of each.
    const PhasePair Zs = evaluate_pair(1, NC, T, P, x, y, w);
    const auto on_lower_root = [&](const EosVector& v, const EosVector& own, int other_root) {
        EosResultVector res{};
        double p = P, Z_other = 0.0;
        int indicator = 0;
        EOSFUG(1, other_root, indicator, T, p, Z_other, std::span<const double>(v).first(n), w.lnphi_trial, {}, {},
               {}, res);
        double g_other = 0.0, g_own = 0.0;
        for (int i = 0; i < NC; ++i) {
            g_own += v[at(i)] * own[at(i)];
            g_other += v[at(i)] * w.lnphi_trial[at(i)];
        }
        return g_own <= g_other + kSatPolishTol;
    };
    if (!on_lower_root(x, w.lnphi_x, kRootVapour) || !on_lower_root(y, w.lnphi_y, kRootLiquid)) {
        return SatCheck::kRoots;
    }
    // The liquid is the denser phase (mass density, M / Z at common T, P).
    const double ML = MIXMOLW(1, NC, std::span<const double>(x).first(n));
    const double MV = MIXMOLW(1, NC, std::span<const double>(y).first(n));
    if (!(ML / Zs.ZL > MV / Zs.ZV)) return SatCheck::kWrongKind;

    // No trial phase below the common tangent plane: nearly pure trials (a
    // liquid of one component splitting off, as CO2 does from n-butane in
    // the cold) of each component that is not a hydrocarbon and of the
    // lightest and the heaviest hydrocarbon (the cubic's liquid-liquid
    // splits of hydrocarbons come from the difference in size of the light
    // and the heavy ends, whose trials reach either liquid; a trial rich in
    // a hydrocarbon between them ends in one of those); the Wilson
    // vapour-like and liquid-like trials of the feed; and, with aqueous
    // components loaded, the aqueous trial. Each test runs until the sign
    // of its smallest tm is settled.
    std::array<double, kEosMaxComponents> d{};
    for (int i = 0; i < NC; ++i) d[at(i)] = std::log(x[at(i)]) + w.lnphi_x[at(i)];
    const Wilson wilson(state().fluid, NC);
    const double lnP = std::log(P);
    const bool aqueous = aqueous_fluid_loaded();
    // Hydrocarbons follow the other components (database order).
    const int first_hydrocarbon = std::min(state().eos.last_nonhydrocarbon, NC);
    int lightest = -1, heaviest = -1;
    for (int i = first_hydrocarbon; i < NC; ++i) {
        if (!(Z[at(i)] > 0.0)) continue;
        if (lightest < 0) lightest = i;
        heaviest = i;
    }
    // The nearly pure trials of the components that are not hydrocarbons
    // first: the points of the direct solver the checks refuse are mostly
    // liquids that split off such a liquid, and one unstable trial ends the
    // checks.
    std::array<int, kEosMaxComponents + 3> order{};
    int trials = 0;
    for (int i = 0; i < first_hydrocarbon; ++i) order[at(trials++)] = i;
    order[at(trials++)] = -2;
    order[at(trials++)] = -1;
    for (int i = first_hydrocarbon; i < NC; ++i) order[at(trials++)] = i;
    if (aqueous) order[at(trials++)] = NC;
    for (int k = 0; k < trials; ++k) {
        const int trial = order[at(k)];
        std::span<double> W(w.trial.data(), n);
        if (trial < 0) {
            const double sign = trial == -2 ? 1.0 : -1.0;
            for (int i = 0; i < NC; ++i) {
                W[at(i)] = Z[at(i)] * EXPCLAMP(sign * (wilson.lnK_1atm(i, T) - lnP));
            }
        } else if (trial < NC) {
            if (!(Z[at(trial)] > 0.0)) continue;
            if (trial >= first_hydrocarbon && trial != lightest && trial != heaviest) continue;
            for (int i = 0; i < NC; ++i) W[at(i)] = i == trial ? 1.0 : kSatPureTrialTrace * Z[at(i)];
        } else if (!aqueous_trial(NC, Z, W)) {
            continue;
        }
        int istat = 0, iunst = 0;
        double tm = 0.0;
        STABM(NC, kStabmSign, istat, iunst, 2, T, P, W, std::span<const double>(x).first(n),
              std::span<const double>(y).first(n), std::span<const double>(d).first(n), tm, 0);
        if (tm < -kSatStableTol) return SatCheck::kUnstable;
    }
    return SatCheck::kAccepted;
}

// Whether the two-phase region beside a polished bubble or dew point X
// (liquid), Y (vapour) lies away from the feed's own side, so that the feed
// meets the point first: from the slope of the tangent-plane distance of
// the incipient phase w against the feed z along the sought variable S (P
// at given T, T at given P), d tm/d ln S = S sum_i w_i (d ln phi_i(w)/dS -
// d ln phi_i(z)/dS) (Michelsen 1982). tm falls below 0 on the two-phase
// side: below S where the slope is positive. Reads the derivatives that
// polish's last evaluation of X and Y left.
bool two_phase_away_from_feed(int NC, std::span<const double> X, std::span<const double> Y,
                              double T, double P, double b, int kind, const SaturationState& w) {
    const bool dew = b == 1.0;  // the incipient phase is the liquid
    const bool T_given = kind == kSatTemperatureGiven;
    const auto& dx = T_given ? w.dlnphi_x_dP : w.dlnphi_x_dT;
    const auto& dy = T_given ? w.dlnphi_y_dP : w.dlnphi_y_dT;
    const std::span<const double> incipient = dew ? X : Y;
    const double sum = sum_of(NC, incipient);
    double slope = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto u = at(i);
        slope += incipient[u] / sum * (dew ? dx[u] - dy[u] : dy[u] - dx[u]);
    }
    slope *= T_given ? P : T;
    // The feed lies above the point (the two-phase region must lie below)
    // for a bubble point at given T and a dew point at given P.
    const bool feed_above = T_given == !dew;
    return (feed_above ? slope : -slope) > kSatSideTol;
}

// Polishes and checks the point X, Y at T, P; when it passes and the rule
// of SATPNT prefers it to the best point so far, it becomes the best.
// A point polish could not confirm ranks below every confirmed one.
struct Best {
    bool found = false;
    double T = 0.0, P = 0.0;
    double residual = 0.0;
    bool feed_side = false;  // two_phase_away_from_feed at the point
    bool unconfirmed = false;
};
SatCheck consider(int NC, std::span<double> X, std::span<double> Y, std::span<const double> Z,
                  double T, double P, double b, int kind, Best& best) {
    SaturationState& w = state().saturation;
    bool unconfirmed = false;
    const double residual = polish(NC, X, Y, Z, T, P, b, kind, unconfirmed);
    if (residual < 0.0) return SatCheck::kNotPolished;
    const bool feed_side = two_phase_away_from_feed(NC, X, Y, T, P, b, kind, w);
    const SatCheck check = check_point(NC, X, Y, Z, T, P);
    if (check != SatCheck::kAccepted) return check;
    const double value = kind == kSatTemperatureGiven ? P : T;
    const double held = kind == kSatTemperatureGiven ? best.P : best.T;
    // A bubble point at given T (highest P) and a dew point at given P
    // (highest T) take the larger value, the others the smaller.
    const bool larger = (kind == kSatTemperatureGiven) == (b < 1.0);
    const bool preferred = best.unconfirmed != unconfirmed
                               ? best.unconfirmed
                               : (larger ? value > held : value < held);
    if (!best.found || preferred) {
        best = {true, T, P, residual, feed_side, unconfirmed};
        std::copy_n(X.begin(), NC, w.best_x.begin());
        std::copy_n(Y.begin(), NC, w.best_y.begin());
    }
    return check;
}

} // namespace

void SATPNT(std::span<const double> Z, double& P, double& T, int NC, double b, int kind,
            std::span<double> X, std::span<double> Y, int& FOUND, int& IER) {
    IER = 0;
    FOUND = 1;
    SaturationState& w = state().saturation;
    w.last = SaturationOutcome{};
    w.given_T.fill(0.0);
    w.given_P.fill(0.0);
    const int nT = kind == kSatTemperatureGiven ? 1 : 0;
    const int nP = kind == kSatTemperatureGiven ? 0 : 1;
    if (kind == kSatTemperatureGiven) {
        w.given_T[0] = T;
    } else {
        w.given_P[0] = P;
    }
    Best best;
    const bool edge = b == 0.0 || b == 1.0;
    // The start pressure of a trace of the envelope: by the feed's molar
    // mass when the temperature is given, else 10 atm or 0.9 P below that.
    double P0 = 10.0;
    if (kind == kSatTemperatureGiven) {
        const double M = MIXMOLW(1, NC, Z.first(at(NC)));
        P0 = M < 20.0 ? 0.5 : (M < 100.0 ? 1.0 : 10.0);
    } else if (P < 10.0) {
        P0 = 0.9 * P;
    }

    // A bubble or dew point asked beyond the cricondentherm or cricondenbar
    // of the trace kept for the feed does not exist: the answer is read off
    // the trace without a solver.
    if (edge && w.curve.holds(NC, Z, P0)) {
        const double limit = kind == kSatTemperatureGiven ? w.curve.T_max : w.curve.P_max;
        const double given = kind == kSatTemperatureGiven ? T : P;
        if (limit > 0.0 && given > limit * (1.0 + kSatBeyondEnvelope)) {
            w.last.beyond_envelope = true;
            w.last.replayed = true;
            FOUND = 0;
            return;
        }
    }

    // Every crossing of the sought kind on the envelope r, each polished
    // and checked (consider) into best.
    const bool dew = b == 1.0;
    const auto try_crossings = [&](const EnvelopeResult& r) {
        std::span<double> cx(w.cx), cy(w.cy);
        for (int k = 0; k < r.n_crossings; ++k) {
            const EnvelopeCrossing& c = r.crossings[at(k)];
            if (c.dew != dew) continue;
            ++w.last.crossings_tried;
            const double tc = kind == kSatTemperatureGiven ? T : c.T;
            const double pc = kind == kSatTemperatureGiven ? c.P : P;
            SatCheck cres = SatCheck::kAccepted;
            // Near the critical point the saturation equations have further
            // solutions close to the feed (the point of the other kind a few
            // thousandths of an atmosphere away, with its incipient phase on
            // the other side of the feed; a point whose incipient phase all
            // but equals the feed), and the cubic through the trace's points
            // puts the incipient phase farther out than it is: Newton's
            // method from there can land on one of those. It starts again
            // from the phase that proved such a point unstable, which lies
            // beyond the sought incipient phase, and from incipient phases
            // nearer the feed on the crossing's side.
            const auto restart = [&](auto&& incipient) {
                for (int i = 0; i < NC; ++i) {
                    const double inc = incipient(i);
                    cx[at(i)] = dew ? inc : Z[at(i)];
                    cy[at(i)] = dew ? Z[at(i)] : inc;
                }
                cres = consider(NC, cx, cy, Z, tc, pc, b, kind, best);
            };
            // Once, where a point proved unstable.
            bool from_trial = false;
            const auto restart_from_trial = [&] {
                if (cres != SatCheck::kUnstable || from_trial) return;
                from_trial = true;
                const double sum = sum_of(NC, w.trial);
                const EosVector trial = w.trial;
                restart([&](int i) { return trial[at(i)] / sum; });
            };
            // The feed and the incipient phase; the given value exactly.
            restart([&](int i) { return c.incipient[at(i)]; });
            for (const double pull : kSatCrossingPulls) {
                restart_from_trial();
                if (cres == SatCheck::kAccepted || cres == SatCheck::kRoots) break;
                restart([&](int i) { return Z[at(i)] + pull * (c.incipient[at(i)] - Z[at(i)]); });
            }
            restart_from_trial();
            if (cres == SatCheck::kAccepted) {
                ++w.last.crossings_accepted;
            }
        }
    };

    // The direct solver works on copies: nothing is written unless found.
    double t = T, p = P;
    std::span<double> x(w.x), y(w.y);
    const int status = DIRSAT(NC, kind, b, t, p, x, y, Z, w.beta, w.subst_limit, w.newton_limit);
    w.last.direct_status = status;
    EnvelopeResult& r = w.envelope;
    const bool kept = edge && w.curve.holds(NC, Z, P0);

    // A later request on the feed: where the kept trace has a crossing of
    // the sought kind that the feed meets before the direct solver's point
    // (beyond it by kSatEarlierCrossing of its value), that point cannot be
    // the answer unless every such crossing fails its checks; they are
    // tried first, and the direct solver's point is checked only then, as
    // a first request would have it.
    bool direct_beaten = false;
    if (status == kSatConverged && kept) {
        ENVREPLAY(nT, w.given_T, nP, w.given_P, r, true);
        const bool T_given = kind == kSatTemperatureGiven;
        const bool larger = T_given == !dew;
        const double direct = T_given ? p : t;
        const auto beyond = [&](double value) {
            const double margin = kSatEarlierCrossing * direct;
            return larger ? value > direct + margin : value < direct - margin;
        };
        bool earlier = false;
        for (int k = 0; k < r.n_crossings; ++k) {
            const EnvelopeCrossing& c = r.crossings[at(k)];
            if (c.dew == dew && beyond(T_given ? c.P : c.T)) earlier = true;
        }
        if (earlier) {
            w.last.replayed = true;
            try_crossings(r);
            direct_beaten = best.found && !best.unconfirmed && beyond(T_given ? best.P : best.T);
            if (!direct_beaten) {
                best = Best{};
                w.last.crossings_tried = 0;
                w.last.crossings_accepted = 0;
            }
        }
    }
    if (!direct_beaten) {
        if (status == kSatConverged) {
            w.last.direct_check = consider(NC, x, y, Z, t, p, b, kind, best);
        }

        // Bubble and dew points: a point of the direct solver that passed its
        // checks and whose two-phase side faces away from the feed is the one
        // the feed meets first (on an envelope with one temperature and one
        // pressure maximum a given value is crossed at most twice, and of two
        // crossings of one kind only the one the feed meets first has its
        // two-phase side away from the feed). Otherwise every crossing of the
        // given value on the envelope: traced from a low pressure (by the
        // feed's molar mass when the temperature is given, else 10 atm or 0.9 P
        // below that) through the critical point and down the bubble-point
        // curve, or read off the trace kept from an earlier request on the same
        // feed.
        w.last.far_side = edge && best.found && !best.feed_side;
        if (edge && !(best.found && best.feed_side && !best.unconfirmed)) {
            w.fallback_P0 = P0;
            if (kept) {
                ENVREPLAY(nT, w.given_T, nP, w.given_P, r, true);
                w.last.replayed = true;
            } else {
                int ier = 0;
                ENVTRACE(NC, Z, P0, P0, nT, w.given_T, nP, w.given_P, kind, T, P, 0, r, ier);
                w.last.traced = true;
            }
            try_crossings(r);
        }
    }
    if (!best.found) {
        FOUND = 0;
        return;
    }
    if (best.unconfirmed) {
        w.last.unresolved = true;
        IER = kSatUnresolved;
    }
    // Mole fractions of the two phases; at a bubble or dew point the feed's
    // side is the feed itself (the polish's steps leave it there only to
    // rounding).
    const double sx = sum_of(NC, w.best_x), sy = sum_of(NC, w.best_y), sz = sum_of(NC, Z);
    for (int i = 0; i < NC; ++i) {
        X[at(i)] = b == 0.0 ? Z[at(i)] / sz : w.best_x[at(i)] / sx;
        Y[at(i)] = b == 1.0 ? Z[at(i)] / sz : w.best_y[at(i)] / sy;
    }
    P = best.P;
    T = best.T;
    w.last.residual = best.residual;
}

} // namespace orv::pvt
