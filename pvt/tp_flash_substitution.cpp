// The successive substitution of the two-phase PT flash: the Rachford-Rice
// split for fixed K-values (RACHRICE) and one substitution pass on them
// (SSITER).
#include "pvt/tp_flash.hpp"

#include "pvt/numerics.hpp"
#include "pvt/tp_flash_shared.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace orv::pvt {

using namespace tpshared;

namespace {


// The tangent-plane distances of both phases of a Rachford-Rice split
// (y_i = K_i x_i with K_i = EXPCLAMP(lnK_i)): ln y_i is taken as ln x_i plus
// the clamped ln K_i, so that each component costs one logarithm.
void tangent_plane_pair(int NC, std::span<const double> x, std::span<const double> y,
                        std::span<const double> lnK, std::span<const double> lnphi_x,
                        std::span<const double> lnphi_y, std::span<const double> z,
                        std::span<const double> d, double& tpd_x, double& tpd_y) {
    double sum_x = 0.0;
    double sum_y = 0.0;
    for (int i = 0; i < NC; ++i) {
        sum_x += x[at0(i)];
        sum_y += y[at0(i)];
    }
    const double ln_sum_x = sum_x > 0.0 ? std::log(sum_x) : 0.0;
    const double ln_sum_y = sum_y > 0.0 ? std::log(sum_y) : 0.0;
    double acc_x = 0.0;
    double acc_y = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        if (!(z[k] > 0.0) || !(x[k] > 0.0)) continue;
        const double ln_x = std::log(x[k]);
        acc_x += x[k] * (ln_x - ln_sum_x + lnphi_x[k] - d[k]);
        if (y[k] > 0.0) {
            const double ln_y = ln_x + std::min(std::max(lnK[k], -kExpClampLimit), kExpClampLimit);
            acc_y += y[k] * (ln_y - ln_sum_y + lnphi_y[k] - d[k]);
        }
    }
    tpd_x = sum_x > 0.0 ? acc_x / sum_x : 0.0;
    tpd_y = sum_y > 0.0 ? acc_y / sum_y : 0.0;
}

// The data of a Rachford-Rice split: nc components of the feed z with
// their K-values and K - 1.
struct RachriceTerms {
    std::size_t nc;
    const double* z;
    const double* K;
    const double* Km1;
};

// Denominator 1 + beta (K - 1) of a Rachford-Rice term at beta = 1, with
// the liquid fraction L = 1 - beta carried on its own. As 1 + (K - 1) it is
// 0 for a K-value below the rounding level of 1 (a heavy end absent from a
// lean gas, K near 1e-20), and the 0/0 or z/0 of its term would make the
// split NaN: there it is taken as L + K.
double denominator_at_one(double L, double K, double Km1) {
    const double d = 1.0 + Km1;
    return d != 0.0 ? d : L + K;
}

// Newton iteration of the Rachford-Rice split from beta in [beta_min,
// 1 - L_min] (Whitson and Michelsen 1989), on f = sum z t with
// t = (K - 1)/(1 + beta (K - 1)), in beta below 0.5 and in L = 1 - beta
// above; true when |f| + |delta| < eps. kBelowRounding: some K-value lies
// below the rounding level of 1, and where beta = 1 the iteration carries
// L in L_one (beta holds none of its digits there) and forms the
// denominators by denominator_at_one; otherwise L_one is not read.
template <bool kBelowRounding>
bool rachrice_newton(const RachriceTerms& c, double beta_min, double L_min, double eps, int maxit,
                     double& beta, double& L_one) {
    const std::size_t nc = c.nc;
    const double* z = c.z;
    const double* Km1 = c.Km1;
    for (int it = 0; it < maxit; ++it) {
        // f = sum z t and fp = sum z t^2, the terms formed two at a time,
        // the sums in component order.
        double f = 0.0;
        double fp = 0.0;
        const bool at_one = kBelowRounding && beta == 1.0;
        if (at_one) {
            for (std::size_t k = 0; k < nc; ++k) {
                const double t = Km1[k] / denominator_at_one(L_one, c.K[k], Km1[k]);
                f += z[k] * t;
                fp += z[k] * t * t;
            }
        } else {
            const lanes::Pair bb = {beta, beta};
            std::size_t k = 0;
            for (; k + 2 <= nc; k += 2) {
                const lanes::Pair km1 = lanes::load(&Km1[k]);
                const lanes::Pair t = km1 / (1.0 + bb * km1);
                const lanes::Pair zt = lanes::load(&z[k]) * t;
                const lanes::Pair ztt = zt * t;
                f += zt[0];
                fp += ztt[0];
                f += zt[1];
                fp += ztt[1];
            }
            if (k < nc) {
                const double t = Km1[k] / (1.0 + beta * Km1[k]);
                f += z[k] * t;
                fp += z[k] * t * t;
            }
        }
        const double delta = f / fp;
        const bool done = std::abs(f) + std::abs(delta) < eps;
        if (beta < 0.5) {
            double b = beta + delta;
            if (b < beta_min) b = 0.5 * (beta_min + beta);
            if (b > 1.0) b = 0.5 * (beta + 1.0);
            beta = b;
        } else {
            const double L = at_one ? L_one : 1.0 - beta;
            double Ln = L - delta;
            if (Ln < L_min) Ln = 0.5 * (L_min + L);
            if (Ln > 1.0) Ln = 0.5 * (L + 1.0);
            beta = 1.0 - Ln;
            if (kBelowRounding) L_one = Ln;
        }
        if (done) return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Rachford-Rice

bool RACHRICE(int NC, std::span<double> x, std::span<double> y, std::span<const double> z,
              std::span<const double> lnK, double& beta) {
    return RACHRICE(flash_context(), NC, x, y, z, lnK, beta);
}

bool RACHRICE(const FlashContext& ctx, int NC, std::span<double> x, std::span<double> y,
              std::span<const double> z, std::span<const double> lnK, double& beta) {
    check_count(NC, "RACHRICE");
    need(x.size(), NC, "RACHRICE", "x");
    need(y.size(), NC, "RACHRICE", "y");
    need(z.size(), NC, "RACHRICE", "z");
    need(lnK.size(), NC, "RACHRICE", "ln K");
    const double eps = ctx.tol / 10.0;
    const int maxit = ctx.maxit;

    const auto nc = at0(NC);
    Vec K;
    Vec Km1;  // K - 1
    Vec zK;   // z / K
    for (std::size_t k = 0; k < nc; ++k) {
        K[k] = EXPCLAMP(lnK[k]);
        Km1[k] = K[k] - 1.0;
    }
    lanes::div(nc, z.data(), K.data(), zK.data());
    double s1 = 0.0;
    double s2 = 0.0;
    double beta_min = 0.0;
    double L_min = 0.0;
    // A K-value below the rounding level of 1, where 1 + (K - 1) = 0.
    bool below_rounding = false;
    // Every K-value 1 (two slots of one composition): no split, whatever
    // the rounding of the sums.
    bool all_one = true;
    for (std::size_t k = 0; k < nc; ++k) {
        s1 += K[k] * z[k];
        s2 += zK[k];
        all_one = all_one && Km1[k] == 0.0;
        if (K[k] > 1.0) beta_min = std::max(beta_min, (K[k] * z[k] - 1.0) / Km1[k]);
        if (K[k] < 1.0) {
            L_min = std::max(L_min, (K[k] - z[k]) / Km1[k]);
            below_rounding = below_rounding || Km1[k] == -1.0;
        }
    }

    RachriceTerms terms{nc, z.data(), K.data(), Km1.data()};
    double L_one = 0.0;  // L = 1 - beta where beta = 1 (see rachrice_newton)
    bool converged = true;
    if (all_one) {
        beta = 0.0;
    } else if (s1 <= 1.0 || s2 <= 1.0) {
        beta = s1 > 1.0 ? 1.0 : 0.0;
    } else {
        // The root lies in [beta_min, 1 - L_min]. Start from the caller's
        // vapour fraction when it lies inside (inside a flash, the previous
        // pass's: a few moves from the root), else at the nearer bound's
        // side; move beta below 0.5 and L = 1 - beta above it, so that the
        // smaller of the two is the variable that carries the digits.
        const double start = beta;
        beta = beta_min <= L_min ? beta_min : 1.0 - L_min;
        L_one = L_min;
        if (start > beta_min && start < 1.0 - L_min) beta = start;
        converged = below_rounding
                        ? rachrice_newton<true>(terms, beta_min, L_min, eps, maxit, beta, L_one)
                        : rachrice_newton<false>(terms, beta_min, L_min, eps, maxit, beta, L_one);
    }
    if (below_rounding && beta == 1.0) {
        // The incipient liquid z/K of one phase (L_one = 0), or the split at L_one.
        for (std::size_t k = 0; k < nc; ++k) x[k] = z[k] / denominator_at_one(L_one, K[k], Km1[k]);
    } else {
        lanes::split_terms(nc, beta, z.data(), Km1.data(), x.data());
    }
    for (std::size_t k = 0; k < nc; ++k) y[k] = K[k] * x[k];
    return converged;
}

// ---------------------------------------------------------------------------
// Successive substitution

bool SSITER(int NC, double T, double P, std::span<double> x, std::span<double> y,
            std::span<const double> z, std::span<const double> lnK, std::span<double> lnK_new,
            double& beta, std::span<double> dlnK, double& S, double& D,
            std::span<const double> lnphi_z, double& tpd_x, double& tpd_y, double& dG,
            double& ZL, double& ZV, std::span<const double> d_feed) {
    return SSITER(flash_context(), NC, T, P, x, y, z, lnK, lnK_new, beta, dlnK, S, D, lnphi_z,
                  tpd_x, tpd_y, dG, ZL, ZV, d_feed);
}

bool SSITER(const FlashContext& ctx, int NC, double T, double P, std::span<double> x,
            std::span<double> y, std::span<const double> z, std::span<const double> lnK,
            std::span<double> lnK_new, double& beta, std::span<double> dlnK, double& S, double& D,
            std::span<const double> lnphi_z, double& tpd_x, double& tpd_y, double& dG,
            double& ZL, double& ZV, std::span<const double> d_feed) {
    check_count(NC, "SSITER");
    need(lnK_new.size(), NC, "SSITER", "new ln K");
    need(dlnK.size(), NC, "SSITER", "ln K changes");
    need(lnphi_z.size(), NC, "SSITER", "ln phi of the feed");
    Vec d_own;
    std::span<const double> d = d_feed;
    if (d.empty()) {
        feed_side(NC, z, lnphi_z, d_own);
        d = std::span<const double>(d_own.data(), at0(NC));
    } else {
        need(d.size(), NC, "SSITER", "feed's ln z + ln phi");
    }
    const double tol = ctx.tol;
    const int maxit = ctx.maxit;

    Vec cur;
    for (int i = 0; i < NC; ++i) cur[at0(i)] = lnK[at0(i)];
    // ln phi of the phases in the work area, where a two-phase pass leaves
    // them for the check of the answer.
    auto& work = ctx.tp.work;
    EosVector& lnphi_x = work.pass_lnphi_x;
    EosVector& lnphi_y = work.pass_lnphi_y;
    bool within_limits = true;

    // The one-phase branch repeats with the incipient phase's K-values until
    // that phase is stable or the split becomes two-phase; bounded by MAXIT.
    for (int round = 1;; ++round) {
        if (!RACHRICE(ctx, NC, x, y, z, std::span<const double>(cur.data(), at0(NC)), beta)) {
            within_limits = false;
        }
        if (strictly_inside(beta)) {
            eos_lnphi_pair(ctx.eos, T, P, x, y, lnphi_x, lnphi_y, ZL, ZV, work.pass_vapour_like);
            work.pass_ZL = ZL;
            work.pass_ZV = ZV;
        } else {
            if (beta > 0.0) ZL = eval_lnphi(ctx.eos, T, P, x, lnphi_x);
            if (beta < 1.0) ZV = eval_lnphi(ctx.eos, T, P, y, lnphi_y);
        }

        S = 0.0;
        D = 0.0;
        auto finish = [&](int i, double value) {
            const auto k = at0(i);
            lnK_new[k] = value;
            dlnK[k] = value - cur[k];
            S += z[k] * dlnK[k] * dlnK[k];
            D = std::max(D, std::abs(dlnK[k]));
        };

        if (strictly_inside(beta)) {
            for (int i = 0; i < NC; ++i) finish(i, lnphi_x[at0(i)] - lnphi_y[at0(i)]);
            tangent_plane_pair(NC, x, y, cur, lnphi_x, lnphi_y, z, d, tpd_x, tpd_y);
            dG = (1.0 - beta) * tpd_x + beta * tpd_y;
            return within_limits;
        }

        double tpd_incipient = 0.0;
        if (beta <= 0.0) {
            // All liquid: y = K z is the incipient vapour.
            for (int i = 0; i < NC; ++i) finish(i, lnphi_z[at0(i)] - lnphi_y[at0(i)]);
            tpd_x = 0.0;
            tpd_y = tangent_plane(NC, y, lnphi_y, z, d);
            tpd_incipient = tpd_y;
        } else {
            // All vapour: x = z/K is the incipient liquid.
            for (int i = 0; i < NC; ++i) finish(i, lnphi_x[at0(i)] - lnphi_z[at0(i)]);
            tpd_y = 0.0;
            tpd_x = tangent_plane(NC, x, lnphi_x, z, d);
            tpd_incipient = tpd_x;
        }
        dG = 0.0;
        if (tpd_incipient >= -tol) return within_limits;
        if (round >= maxit) return false;
        for (int i = 0; i < NC; ++i) cur[at0(i)] = lnK_new[at0(i)];
    }
}

} // namespace orv::pvt
