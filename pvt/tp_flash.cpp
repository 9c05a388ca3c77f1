#include "pvt/tp_flash.hpp"

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "pvt/answer_check.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/flash_checks.hpp"
#include "pvt/index.hpp"
#include "pvt/numerics.hpp"
#include "pvt/package_files.hpp"
#include "pvt/state.hpp"
#include "pvt/tp_flash_stages.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace orv::pvt {

namespace {

using Vec = EosVector;

// ln z_i taken for a component that is absent from the feed.
constexpr double kLnAbsent = -30.0;
// EOSFUG request codes: ln(phi) only; ln(phi) with n dln(phi_i)/dn_j.
constexpr int kRequestLnphi = 1;
constexpr int kRequestComposition = 3;
// Leading dimension of the flash matrices.
constexpr int kLd = kEosMaxComponents;
// Slack of the acceptance tests on the Gibbs energy and on tm against rounding.
constexpr double kGibbsSlack = 1e-10;
constexpr double kTmSlack = 1e-12;
// A trial point of the stability test's second-order stage that lowers tm
// below this proves instability.
constexpr double kTmUnstableStep = -0.001;
// Relative rounding level below which a change of the Gibbs energy or of tm
// is noise.
constexpr double kRoundingLevel = 1e-12;
// A candidate split is given up where its substitution's largest change of
// ln K is below kGiveUpStep and its dG lies above the answer's by more than
// kGiveUpMargin times its last change (the acceleration cap allows at most
// 19 times more to come). A split that has moved well away from the feed,
// its own gain against the feed at least kGiveUpFarShare of its distance
// above the answer, is given up from steps below kGiveUpStepFar already: a
// split near the feed (a trial that barely left it) can creep with small
// steps before it falls far below the answer, one far from it settles.
constexpr double kGiveUpStep = 1e-2;
constexpr double kGiveUpStepFar = 5e-2;
constexpr double kGiveUpFarShare = 0.1;
constexpr double kGiveUpMargin = 100.0;
// K-values within this of 1 in ln K give no trial phase apart from the feed.
constexpr double kTrivialLnK = 1e-3;
// A split whose smaller phase holds less than this share of the feed and
// gains less than kNearTrivialGain in G is near-trivial: substitution
// creeps towards it pass by pass, and with water in the feed it is most
// often a film of liquid beside the free water the split lacks.
constexpr double kNearTrivialShare = 1e-3;
constexpr double kNearTrivialGain = 1e-6;


using flashcheck::check_count;
using flashcheck::need;
using flashcheck::strictly_inside;
using flashcheck::usable;

// ln(phi) of a phase with the given amounts, root of lower Gibbs energy.
// Returns the compressibility factor; b receives the mixture co-volume.
double eval_lnphi(EosState& eos, double T, double P, std::span<const double> n,
                  std::span<double> lnphi, double* b = nullptr) {
    int indicator = 0;
    double p = P;
    double Z = 0.0;
    EosResultVector res;
    eos_fug(eos, kRequestLnphi, kRootGibbs, indicator, T, p, Z, n, lnphi, {}, {}, {}, res);
    if (b != nullptr) *b = res[kResB];
    return Z;
}

// The same with the composition derivatives n dln(phi_i)/dn_j (46 x 46).
double eval_composition(EosState& eos, double T, double P, std::span<const double> n,
                        std::span<double> lnphi, std::span<double> phi_dn) {
    int indicator = 0;
    double p = P;
    double Z = 0.0;
    Vec dT;
    Vec dP;
    EosResultVector res;
    eos_fug(eos, kRequestComposition, kRootGibbs, indicator, T, p, Z, n, lnphi, dT, dP, phi_dn,
            res);
    return Z;
}

// Tangent-plane distance of a phase (normalised here) against the feed,
// over the components present in the feed; d_i = ln z_i + ln phi_i(z), the
// feed's side, formed once per flash.
double tangent_plane(int NC, std::span<const double> phase, std::span<const double> lnphi,
                     std::span<const double> z, std::span<const double> d) {
    double sum = 0.0;
    for (int i = 0; i < NC; ++i) sum += phase[at0(i)];
    if (!(sum > 0.0)) return 0.0;
    const double ln_sum = std::log(sum);
    double tpd = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        if (z[k] > 0.0 && phase[k] > 0.0) {
            tpd += phase[k] * (std::log(phase[k]) - ln_sum + lnphi[k] - d[k]);
        }
    }
    return tpd / sum;
}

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

// d_i = ln z_i + ln phi_i(z) of the feed (kLnAbsent for an absent component).
void feed_side(int NC, std::span<const double> z, std::span<const double> lnphi_z,
               std::span<double> d) {
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        d[k] = (z[k] > 0.0 ? std::log(z[k]) : kLnAbsent) + lnphi_z[k];
    }
}

double at(std::span<const double> A, int i, int j, int ld) {
    return A[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(ld)];
}

double& at(std::span<double> A, int i, int j, int ld) {
    return A[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(ld)];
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

// Predicted change of the quadratic model, sum_i ((H u)_i / 2 - r_i) u_i.
double model_change(int N, std::span<const double> H, std::span<const double> r,
                    std::span<const double> u) {
    double q = 0.0;
    for (int i = 0; i < N; ++i) {
        double hu = 0.0;
        for (int j = 0; j < N; ++j) hu += at(H, i, j, kLd) * u[at0(j)];
        q += (0.5 * hu - r[at0(i)]) * u[at0(i)];
    }
    return q;
}

// Ratio of the actual to the predicted change of an objective whose terms
// add up in magnitude to scale. Changes below the rounding level of the
// objective say nothing about the model: the ratio is then taken as 1, so
// that noise cannot shrink the trust radius (it happens when what remains
// to converge are trace components, whose amounts barely touch the sum).
double change_ratio(double actual, double predicted, double scale) {
    if (std::abs(predicted) <= kRoundingLevel * scale) return 1.0;
    return actual / predicted;
}

// Trust radius after a step of length unorm with ratio rho of actual to
// predicted change.
double new_radius(double radius, double rho, double unorm, double mu) {
    if (rho < 0.25) return unorm / 2.0;
    if (rho <= 0.75) return unorm;
    return mu > 0.0 ? 2.0 * unorm : radius;
}

void print_line(std::string_view format, std::initializer_list<fmt::Value> values) {
    std::cout << fmt::write_record(format, values) << '\n';
}

} // namespace

double flash_tol() {
    const double tol = state().flash.TOL;
    return (tol > 0.0 && std::isfinite(tol)) ? tol : FlashControl::kDefaultTol;
}

int flash_maxit() {
    const int maxit = state().flash.MAXIT;
    return maxit > 0 ? maxit : FlashControl::kDefaultMaxit;
}

FlashContext flash_context() {
    PvtState& s = state();
    return {flash_tol(), flash_maxit(), s.flash.print_channel, s.flash.flash_kind, s.fluid, s.eos,
            s.tp_flash, s.hs_flash, s.flash.check_answers};
}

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

// ---------------------------------------------------------------------------
// LDL^T factorisation

LdlStatus LDLFACT(int ld, int N, std::span<double> A, std::span<double> b, int mode) {
    if (N < 1 || ld < N) {
        throw std::invalid_argument("LDLFACT: order " + std::to_string(N) +
                                    " with leading dimension " + std::to_string(ld));
    }
    const std::size_t needed = static_cast<std::size_t>(ld) * static_cast<std::size_t>(N - 1) +
                               static_cast<std::size_t>(N);
    if (A.size() < needed) {
        throw std::out_of_range("LDLFACT: matrix holds " + std::to_string(A.size()) +
                                " entries, " + std::to_string(needed) + " needed");
    }
    if (mode != 1) need(b.size(), N, "LDLFACT", "right-hand side");

    LdlStatus status = LdlStatus::kPositiveDefinite;
    if (mode != 2) {
        for (int k = 0; k < N; ++k) {
            for (int j = k; j < N; ++j) {
                double s = at(A, j, k, ld);
                for (int m = 0; m < k; ++m) s -= at(A, m, k, ld) * at(A, j, m, ld);
                at(A, j, k, ld) = s;
            }
            const double pivot = at(A, k, k, ld);
            // A zero pivot would divide by zero: the matrix is singular (and
            // so not positive definite); stop without touching b.
            if (pivot == 0.0 || !std::isfinite(pivot)) return LdlStatus::kSingular;
            if (pivot < 0.0) status = LdlStatus::kIndefinite;
            for (int j = k + 1; j < N; ++j) at(A, k, j, ld) = at(A, j, k, ld) / pivot;
        }
    } else {
        for (int k = 0; k < N; ++k) {
            const double pivot = at(A, k, k, ld);
            if (pivot == 0.0 || !std::isfinite(pivot)) return LdlStatus::kSingular;
            if (pivot < 0.0) status = LdlStatus::kIndefinite;
        }
    }
    if (mode != 1) {
        for (int k = 1; k < N; ++k) {
            double s = b[at0(k)];
            for (int m = 0; m < k; ++m) s -= at(A, m, k, ld) * b[at0(m)];
            b[at0(k)] = s;
        }
        for (int k = N - 1; k >= 0; --k) {
            double s = b[at0(k)];
            for (int m = k + 1; m < N; ++m) s -= at(A, m, k, ld) * b[at0(m)];
            b[at0(k)] = s / at(A, k, k, ld);
        }
    }
    return status;
}

// ---------------------------------------------------------------------------
// Trust-region increment

bool NEWTSAFE(int N, int ld, std::span<const double> H, std::span<double> work,
              std::span<const double> r, double radius, double sigma, double& mu,
              std::span<double> u, std::span<double> w1, std::span<double> w2, double& unorm) {
    if (N < 1 || ld < N) {
        throw std::invalid_argument("NEWTSAFE: order " + std::to_string(N) +
                                    " with leading dimension " + std::to_string(ld));
    }
    const std::size_t needed = static_cast<std::size_t>(ld) * static_cast<std::size_t>(N - 1) +
                               static_cast<std::size_t>(N);
    need(H.size(), static_cast<int>(needed), "NEWTSAFE", "Hessian");
    need(work.size(), static_cast<int>(needed), "NEWTSAFE", "work matrix");
    need(r.size(), N, "NEWTSAFE", "right-hand side");
    need(u.size(), N, "NEWTSAFE", "increment");
    need(w1.size(), N, "NEWTSAFE", "work vector");
    need(w2.size(), N, "NEWTSAFE", "work vector");

    // A step of any length is out of a radius that is not positive.
    if (!(radius > 0.0) || !std::isfinite(radius)) {
        for (int i = 0; i < N; ++i) u[at0(i)] = 0.0;
        unorm = 0.0;
        return false;
    }
    const double radius2 = radius * radius;
    bool lower_known = false;
    bool upper_known = false;
    double mu_lower = 0.0;
    double mu_upper = 0.0;
    if (!(mu >= 0.0) || !std::isfinite(mu)) mu = 0.0;

    for (int count = 1;; ++count) {
        for (int j = 0; j < N; ++j) {
            for (int i = 0; i < N; ++i) at(work, i, j, ld) = at(H, i, j, ld);
            at(work, j, j, ld) += mu;
            u[at0(j)] = r[at0(j)];
        }
        const LdlStatus st = LDLFACT(ld, N, work, u, 0);
        double unorm2 = 0.0;
        double utw = 0.0;
        if (st != LdlStatus::kSingular) {
            for (int i = 0; i < N; ++i) w1[at0(i)] = u[at0(i)];
            LDLFACT(ld, N, work, w1, 2);
            for (int i = 0; i < N; ++i) {
                unorm2 += u[at0(i)] * u[at0(i)];
                utw += u[at0(i)] * w1[at0(i)];
            }
        }
        unorm = std::sqrt(unorm2);

        if (st != LdlStatus::kPositiveDefinite) {
            // The shift is too small: it bounds the wanted shift from below.
            lower_known = true;
            mu_lower = mu;
            if (st == LdlStatus::kIndefinite && unorm2 < radius2) return true;
            if (count > kNewtsafeMaxCount) {
                // No positive definite shift found: fall back on the
                // steepest-descent direction at the trust radius.
                double rnorm = 0.0;
                for (int i = 0; i < N; ++i) rnorm += r[at0(i)] * r[at0(i)];
                rnorm = std::sqrt(rnorm);
                for (int i = 0; i < N; ++i) {
                    u[at0(i)] = rnorm > 0.0 ? r[at0(i)] * radius / rnorm : 0.0;
                }
                unorm = rnorm > 0.0 ? radius : 0.0;
                return false;
            }
            double next = 0.0;
            if (mu == 0.0) {
                next = (st == LdlStatus::kIndefinite && utw != 0.0) ? std::abs(1.2 * unorm2 / utw)
                                                                     : 0.0;
                if (!(next > 0.0) || !std::isfinite(next)) {
                    // Singular at zero shift: start from the scale of the diagonal.
                    double diag = 0.0;
                    for (int i = 0; i < N; ++i) diag = std::max(diag, std::abs(at(H, i, i, ld)));
                    next = 1e-3 * std::max(diag, 1.0);
                }
            } else if (!upper_known) {
                next = 3.0 * mu;
            } else {
                next = 0.5 * (mu_upper + mu);
            }
            mu = next;
            continue;
        }

        if (unorm2 >= radius2) {
            lower_known = true;
            mu_lower = mu;
        } else {
            upper_known = true;
            mu_upper = mu;
        }
        if (mu == 0.0 && unorm2 < radius2) return true;  // full Newton increment
        if (std::abs(0.5 * (unorm2 / radius2 - 1.0)) <= sigma) return true;
        if (count > kNewtsafeMaxCount) return false;
        mu += (unorm2 / utw) * (unorm / radius - 1.0);
        if (lower_known && upper_known && (mu < mu_lower || mu > mu_upper)) {
            mu = 0.5 * (mu_lower + mu_upper);
        }
        if (mu <= 0.0) mu = 0.0;
    }
}

// ---------------------------------------------------------------------------
// Stability test

void TMEVAL(int NC, double T, double P, std::span<const double> z, std::span<const double> U,
            std::span<double> W, std::span<double> U_new, std::span<double> dU,
            std::span<const double> d, double& S, double& D, double& tm) {
    TMEVAL(flash_context(), NC, T, P, z, U, W, U_new, dU, d, S, D, tm);
}

namespace {

// TMEVAL's substitution; with W_given the trial is evaluated at W as it
// stands (U its logarithm), else at W = exp(U). Z, where given, receives
// W's compressibility factor (root of lower Gibbs energy).
void tm_substitution(const FlashContext& ctx, int NC, double T, double P,
                     std::span<const double> z, std::span<const double> U, std::span<double> W,
                     std::span<double> U_new, std::span<double> dU, std::span<const double> d,
                     double& S, double& D, double& tm, double* Z, bool W_given) {
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        W[k] = z[k] != 0.0 ? (W_given ? W[k] : EXPCLAMP(U[k])) : 0.0;
    }
    Vec lnphi;
    const double Z_W = eval_lnphi(ctx.eos, T, P, W, lnphi);
    if (Z != nullptr) *Z = Z_W;
    S = 0.0;
    D = 0.0;
    double sum = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        U_new[k] = z[k] != 0.0 ? d[k] - lnphi[k] : 0.0;
        dU[k] = U_new[k] - U[k];
        S += W[k] * dU[k] * dU[k];
        D = std::max(D, std::abs(dU[k]));
        sum += W[k] * (dU[k] + 1.0);
    }
    tm = 1.0 - sum;
}

} // namespace

void TMEVAL(const FlashContext& ctx, int NC, double T, double P, std::span<const double> z,
            std::span<const double> U, std::span<double> W, std::span<double> U_new,
            std::span<double> dU, std::span<const double> d, double& S, double& D, double& tm) {
    check_count(NC, "TMEVAL");
    need(z.size(), NC, "TMEVAL", "z");
    need(U.size(), NC, "TMEVAL", "U");
    need(W.size(), NC, "TMEVAL", "W");
    need(U_new.size(), NC, "TMEVAL", "new U");
    need(dU.size(), NC, "TMEVAL", "U changes");
    need(d.size(), NC, "TMEVAL", "d");
    tm_substitution(ctx, NC, T, P, z, U, W, U_new, dU, d, S, D, tm, nullptr, false);
}

namespace {

// Modified tangent-plane distance 1 + sum W_i (ln W_i + ln phi_i(W) - d_i - 1)
// over the components with W_i > 0.
double tm_at(EosState& eos, int NC, double T, double P, std::span<const double> W,
             std::span<const double> d) {
    Vec lnphi;
    eval_lnphi(eos, T, P, W, lnphi);
    double tm = 1.0;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        if (W[k] > 0.0) tm += W[k] * (std::log(W[k]) + lnphi[k] - d[k] - 1.0);
    }
    return tm;
}

} // namespace

namespace {

// The working record of one stability test: the trial in U = ln W and W,
// the verdict and the distance reached.
struct StabRun {
    const FlashContext& ctx;
    int NC;
    double T;
    double P;
    std::span<double> W;
    std::span<const double> z;
    std::span<const double> d;
    bool diagnostics;
    // The phases on the tangent plane d, whose composition a trial that
    // runs into them reaches as the trivial solution (the reference z alone
    // unless given).
    std::span<const std::span<const double>> refs;
    // Only the sign of the minimum tm is wanted (see stab_second_order).
    bool sign_only = false;
    // The second-order stage stopped at its iteration bound (not at a line
    // search that found no decrease).
    bool at_iteration_bound = false;
    Vec U{};
    double tpd = 0.0;
    bool unstable = false;
};

// Outcome of the first-order stage.
enum class StabFirst { kDecided, kSecondOrder };

// First-order stage: substitution with extrapolation along the dominant
// eigenvector, at most four cycles of two evaluations and one extrapolation.
// kDecided when a test decided stability (run.unstable and run.tpd set).
StabFirst stab_first_order(StabRun& run) {
    const int NC = run.NC;
    const auto z = run.z;
    const auto W = run.W;
    Vec U_new;
    Vec dU;
    Vec U_kept;
    double S = 0.0;
    double D = 0.0;
    double tm = 0.0;
    // Square roots of the phases of the plane (the reference z alone unless
    // given), for the distance of the trial from each.
    const std::span<const double> only[] = {z};
    const auto refs = run.refs.empty() ? std::span<const std::span<const double>>(only) : run.refs;
    std::array<Vec, 3> sq_ref{};
    const std::size_t n_refs = std::min<std::size_t>(refs.size(), sq_ref.size());
    for (std::size_t r = 0; r < n_refs; ++r) {
        for (int i = 0; i < NC; ++i) sq_ref[r][at0(i)] = std::sqrt(refs[r][at0(i)]);
    }
    Vec sq_W;
    for (int cycle = 0; cycle < 4; ++cycle) {
        double S_eval[2] = {0.0, 0.0};
        double tm_eval[2] = {0.0, 0.0};
        for (int e = 0; e < 2; ++e) {
            TMEVAL(run.ctx, NC, run.T, run.P, z, run.U, W, U_new, dU, run.d, S, D, tm);
            // The distance from the nearest phase of the plane.
            for (int i = 0; i < NC; ++i) sq_W[at0(i)] = std::sqrt(W[at0(i)]);
            std::size_t nearest = 0;
            double dist = std::numeric_limits<double>::infinity();
            for (std::size_t r = 0; r < n_refs; ++r) {
                double dr = 0.0;
                for (int i = 0; i < NC; ++i) {
                    const double diff = sq_W[at0(i)] - sq_ref[r][at0(i)];
                    dr += diff * diff;
                }
                if (dr < dist) {
                    dist = dr;
                    nearest = r;
                }
            }
            const Vec& sq_near = sq_ref[nearest];
            // Ratio of tm to its second-order estimate about the feed: it
            // tends to 1 as the iteration approaches the trivial solution
            // (Michelsen and Mollerup 2007) and grows large near a
            // non-trivial stationary point. Well below 1 the surface flattens
            // away from the feed, as it does near a critical point where a
            // stationary point with negative tm can lie as close to the feed
            // and substitution crawls towards it: there neither the step
            // test nor the distance test can tell a stable feed, and the
            // second-order stage decides.
            double denom = 0.0;
            for (int i = 0; i < NC; ++i) {
                const auto k = at0(i);
                denom -= (W[k] - sq_W[k] * sq_near[k]) * dU[k];
            }
            const double ratio = denom != 0.0 ? tm / denom : 1.0;
            if (run.diagnostics) {
                print_line("(' DIST ',F6.2,' RAT = ',F7.2,' OBF ',E10.3)",
                           {std::sqrt(dist), ratio, tm});
            }
            const bool curved = ratio >= kStabilityRatioMin;
            run.tpd = tm;
            if (S < 0.001 && tm - 10.0 * S > 0.0 && curved) return StabFirst::kDecided;
            if (tm < kStabilityTmUnstable) {
                run.unstable = true;
                return StabFirst::kDecided;
            }
            if (D < kStabilityStep || (dist < kStabilityTrivialDist && curved)) {
                run.unstable = tm < kStabilityTmProof;
                return StabFirst::kDecided;
            }
            // Where only the sign is asked: a trial whose tm is positive and
            // matches its second-order estimate about the nearest phase of
            // the plane lies in that phase's quadratic basin, where
            // substitution runs into the trivial solution.
            if (run.sign_only && tm > 0.0 && dist < kStabilitySignBasinDist &&
                std::abs(ratio - 1.0) < kStabilitySignBasinRatio) {
                return StabFirst::kDecided;
            }
            S_eval[e] = S;
            tm_eval[e] = tm;
            run.U = U_new;
        }
        double lambda = std::sqrt(S_eval[1] / S_eval[0]);
        if (!(lambda < 1.0)) lambda = kAccelerationCap;
        U_kept = run.U;
        const double factor = lambda / (1.0 - lambda);
        for (int i = 0; i < NC; ++i) run.U[at0(i)] += factor * dU[at0(i)];
        TMEVAL(run.ctx, NC, run.T, run.P, z, run.U, W, U_new, dU, run.d, S, D, tm);
        if (tm > tm_eval[1] + kGibbsSlack) {
            run.U = U_kept;
            return StabFirst::kSecondOrder;
        }
        run.U = U_new;
    }
    return StabFirst::kSecondOrder;
}

// Second-order stage in alpha_i = 2 sqrt(W_i), where the Hessian of tm is
// close to the identity near the stationary point: trust-region Newton, at
// most kStabilitySecondOrderIter iterations. False when it stopped at a
// bound (iterations or line-search tries).
bool stab_second_order(StabRun& run) {
    const int NC = run.NC;
    const auto z = run.z;
    const auto W = run.W;
    const auto d = run.d;
    auto& work = run.ctx.tp.work;
    Vec alpha;
    Vec alpha_new;
    Vec Wn;
    Vec g;
    Vec r;
    Vec u;
    Vec w1;
    Vec w2;
    Vec sqW;
    Vec lnphi;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        W[k] = z[k] > 0.0 ? EXPCLAMP(run.U[k]) : 0.0;
        alpha[k] = 2.0 * std::sqrt(W[k]);
    }
    double radius = kTrustRadiusStability;
    for (int it = 0; it < kStabilitySecondOrderIter; ++it) {
        double sumW = 0.0;
        for (int i = 0; i < NC; ++i) sumW += W[at0(i)];
        if (!(sumW > 0.0)) {
            // Every trial amount vanished: tm is 1 there, the feed side.
            run.tpd = 1.0;
            return true;
        }
        eval_composition(run.ctx.eos, run.T, run.P, W, lnphi, work.phi_V);
        double tm = 1.0;
        double tm_scale = 1.0;
        double gmax = 0.0;
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            sqW[k] = std::sqrt(W[k]);
            g[k] = (z[k] > 0.0 && W[k] > 0.0) ? std::log(W[k]) + lnphi[k] - d[k] : 0.0;
            tm += W[k] * (g[k] - 1.0);
            tm_scale += W[k] * (std::abs(std::log(std::max(W[k], 1e-300))) + std::abs(lnphi[k]) +
                                std::abs(d[k]) + 1.0);
            r[k] = -g[k] * sqW[k];
            gmax = std::max(gmax, std::abs(r[k]));
        }
        if (gmax < kStabilityStep) {
            run.tpd = tm;
            if (tm < kStabilityTmProof) run.unstable = true;
            return true;
        }
        for (int j = 0; j < NC; ++j) {
            for (int i = 0; i < NC; ++i) {
                at(std::span<double>(work.hess), i, j, kLd) =
                    sqW[at0(i)] * sqW[at0(j)] * work.phi_V[eos_mat(i + 1, j + 1)] / sumW;
            }
            at(std::span<double>(work.hess), j, j, kLd) += 1.0 + 0.5 * g[at0(j)];
        }

        double mu = 0.0;
        double unorm = 0.0;
        double tm_new = 0.0;
        bool accepted = false;
        for (int tries = 0; tries < kLineSearchTries; ++tries) {
            mu = 0.0;
            NEWTSAFE(NC, kLd, work.hess, work.fact, r, radius, kTrustSigma, mu, u, w1, w2, unorm);
            double norm2 = 0.0;
            for (int i = 0; i < NC; ++i) {
                const auto k = at0(i);
                if (alpha[k] + u[k] <= 0.0) u[k] = -0.9 * alpha[k];
                alpha_new[k] = alpha[k] + u[k];
                Wn[k] = z[k] > 0.0 ? 0.25 * alpha_new[k] * alpha_new[k] : 0.0;
                norm2 += u[k] * u[k];
            }
            unorm = std::sqrt(norm2);
            double sumWn = 0.0;
            for (int i = 0; i < NC; ++i) sumWn += Wn[at0(i)];
            tm_new = sumWn > 0.0 ? tm_at(run.ctx.eos, NC, run.T, run.P, Wn, d) : 1.0;
            if (tm_new < kTmUnstableStep) run.unstable = true;
            if (tm_new <= tm + kTmSlack) {
                accepted = true;
                break;
            }
            radius = unorm / 3.0;
        }
        if (!accepted) {
            run.tpd = tm;
            if (tm < kStabilityTmProof) run.unstable = true;
            return false;
        }
        const double predicted = model_change(NC, work.hess, r, u);
        const double rho = change_ratio(tm_new - tm, predicted, tm_scale);
        if (run.diagnostics) {
            print_line("(' HVAL = ',F7.3,' CALP = ',F7.3,' GMAX = ',E10.2,' OBF = ',E10.3)",
                       {radius, rho, gmax, tm_new});
        }
        radius = new_radius(radius, rho, unorm, mu);
        run.tpd = tm_new;
        alpha = alpha_new;
        for (int i = 0; i < NC; ++i) W[at0(i)] = Wn[at0(i)];
        // Where only the sign of the minimum is asked for: an unshifted
        // Newton step that the quadratic model predicted well leaves a
        // decrease still to come far below its own, so a tm above
        // kStabilitySettledRatio times that step's decrease cannot fall
        // below zero.
        if (run.sign_only && mu == 0.0 && std::abs(rho - 1.0) <= kStabilityModelAgreement &&
            tm_new > kStabilitySettledRatio * std::abs(predicted)) {
            return true;
        }
    }
    if (run.tpd < kStabilityTmProof) run.unstable = true;
    run.at_iteration_bound = true;
    return false;
}

} // namespace

bool STABTEST(int NC, double T, double P, std::span<double> W, std::span<const double> z,
              std::span<const double> d, double& tpd, bool& unstable, bool diagnostics) {
    return STABTEST(flash_context(), NC, T, P, W, z, d, tpd, unstable, diagnostics);
}

bool STABTEST(const FlashContext& ctx, int NC, double T, double P, std::span<double> W,
              std::span<const double> z, std::span<const double> d, double& tpd, bool& unstable,
              bool diagnostics) {
    return STABTEST(ctx, NC, T, P, W, z, {}, d, tpd, unstable, diagnostics);
}

bool STABTEST(const FlashContext& ctx, int NC, double T, double P, std::span<double> W,
              std::span<const double> z, std::span<const std::span<const double>> refs,
              std::span<const double> d, double& tpd, bool& unstable, bool diagnostics,
              bool sign_only, double* Z_left) {
    check_count(NC, "STABTEST");
    if (Z_left != nullptr) *Z_left = std::numeric_limits<double>::quiet_NaN();
    need(W.size(), NC, "STABTEST", "W");
    need(z.size(), NC, "STABTEST", "z");
    need(d.size(), NC, "STABTEST", "d");
    for (const auto r : refs) need(r.size(), NC, "STABTEST", "reference phase");
    StabRun run{ctx, NC, T, P, W, z, d, diagnostics, refs, sign_only};
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        run.U[k] = z[k] != 0.0 ? (W[k] > 0.0 ? std::log(W[k]) : -200.0) : 0.0;
    }
    // One substitution from the trial as given.
    Vec U_new;
    Vec dU;
    double S = 0.0;
    double D = 0.0;
    double tm = 0.0;
    double Z_trial = 0.0;
    // A sign-only test (the check of an answer, whose trials are formed
    // positive where the feed holds a component) evaluates the trial as
    // given rather than through exp(ln W).
    tm_substitution(ctx, NC, T, P, z, run.U, W, U_new, dU, d, S, D, tm, &Z_trial, sign_only);
    run.tpd = tm;
    // Where only the sign is asked: the trial itself already proves the
    // plane unstable, and W stays at it.
    if (sign_only && tm < kStabilityTmUnstable) {
        tpd = tm;
        unstable = true;
        if (Z_left != nullptr) *Z_left = Z_trial;
        return true;
    }
    run.U = U_new;
    bool converged = true;
    if (stab_first_order(run) == StabFirst::kSecondOrder) {
        converged = stab_second_order(run);
        // A trial that leaves a saddle of tm near the feed (a dense gas
        // close to its dew line) crawls off it with steps of the saddle's
        // size and can spend the whole bound there, tm still falling: it
        // goes on from where it stopped, a bounded number of times, rather
        // than leave the verdict open.
        for (int round = 0; round < kStabilityMoreRounds && !converged && !run.unstable &&
                            run.at_iteration_bound;
             ++round) {
            for (int i = 0; i < NC; ++i) {
                const auto k = at0(i);
                run.U[k] = W[k] > 0.0 ? std::log(W[k]) : (z[k] != 0.0 ? -200.0 : 0.0);
            }
            run.at_iteration_bound = false;
            converged = stab_second_order(run);
        }
    }
    tpd = run.tpd;
    unstable = run.unstable;
    return converged;
}

// ---------------------------------------------------------------------------
// Newton restart from a previous split

void NEWTPREV(int NC, std::span<double> x, std::span<double> y, std::span<const double> z,
              double& beta, double T, double P, double TOL, int& status) {
    NEWTPREV(flash_context(), NC, x, y, z, beta, T, P, TOL, status);
}

void NEWTPREV(const FlashContext& ctx, int NC, std::span<double> x, std::span<double> y,
              std::span<const double> z, double& beta, double T, double P, double TOL,
              int& status) {
    check_count(NC, "NEWTPREV");
    need(z.size(), NC, "NEWTPREV", "z");
    status = 5;
    if (!usable(NC, x) || !usable(NC, y)) return;

    auto& work = ctx.tp.work;
    Vec lnphi_x;
    Vec lnphi_y;
    Vec lnK;
    Vec xs;
    Vec ys;
    eval_lnphi(ctx.eos, T, P, x, lnphi_x);
    eval_lnphi(ctx.eos, T, P, y, lnphi_y);
    for (int i = 0; i < NC; ++i) lnK[at0(i)] = lnphi_x[at0(i)] - lnphi_y[at0(i)];
    double b = 0.0;
    RACHRICE(ctx, NC, xs, ys, z, lnK, b);
    if (!strictly_inside(b)) return;

    Vec l;
    Vec v;
    for (int i = 0; i < NC; ++i) {
        l[at0(i)] = (1.0 - b) * xs[at0(i)];
        v[at0(i)] = b * ys[at0(i)];
    }
    eval_composition(ctx.eos, T, P, l, lnphi_x, work.phi_L);
    eval_composition(ctx.eos, T, P, v, lnphi_y, work.phi_V);
    // Gradient and Hessian of G in v, both scaled by beta (1 - beta);
    // components absent from the feed take no part.
    Vec g;
    std::span<double> H(work.hess);
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        g[k] = z[k] > 0.0 ? b * (1.0 - b) *
                                (std::log(ys[k]) + lnphi_y[k] - std::log(xs[k]) - lnphi_x[k])
                          : 0.0;
    }
    for (int j = 0; j < NC; ++j) {
        for (int i = 0; i < NC; ++i) {
            double h = 0.0;
            if (z[at0(i)] > 0.0 && z[at0(j)] > 0.0) {
                h = b * work.phi_L[eos_mat(i + 1, j + 1)] +
                    (1.0 - b) * work.phi_V[eos_mat(i + 1, j + 1)] - 1.0;
            }
            at(H, i, j, kLd) = h;
        }
        const auto k = at0(j);
        at(H, j, j, kLd) += z[k] > 0.0 ? z[k] / (xs[k] * ys[k]) : 1.0;
    }
    if (LDLFACT(kLd, NC, H, g, 1) != LdlStatus::kPositiveDefinite) {
        status = 1;
        return;
    }
    for (int corr = 1; corr <= kNewtprevCorrections; ++corr) {
        LDLFACT(kLd, NC, H, g, 2);
        double step = 0.0;
        double sum_l = 0.0;
        double sum_v = 0.0;
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            if (!(z[k] > 0.0)) continue;
            v[k] -= g[k];
            l[k] = z[k] - v[k];
            if (!(l[k] > 0.0) || !(v[k] > 0.0)) {
                status = 2;
                return;
            }
            step += std::abs(g[k]);
            sum_l += l[k];
            sum_v += v[k];
        }
        if (step * step < 0.1 * TOL) {
            beta = sum_v;
            for (int i = 0; i < NC; ++i) {
                x[at0(i)] = l[at0(i)] / sum_l;
                y[at0(i)] = v[at0(i)] / sum_v;
            }
            status = 0;
            return;
        }
        if (corr == kNewtprevCorrections) break;
        eval_lnphi(ctx.eos, T, P, l, lnphi_x);
        eval_lnphi(ctx.eos, T, P, v, lnphi_y);
        const double p = sum_l * sum_v;
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            g[k] = z[k] > 0.0 ? p * (std::log(v[k] / sum_v) + lnphi_y[k] -
                                     std::log(l[k] / sum_l) - lnphi_x[k])
                              : 0.0;
        }
    }
    status = 3;
}

// ---------------------------------------------------------------------------
// Gibbs-energy minimisation

namespace {

// The working record of one Gibbs-energy minimisation.
struct GibbsRun {
    const FlashContext& ctx;
    int NC;
    double T;
    double P;
    std::span<double> l;
    std::span<double> v;
    std::span<const double> z;
    Vec lnphi_l{};
    Vec lnphi_v{};
    Vec c{};  // scaling sqrt(z_i/(x_i y_i))
    Vec r{};  // scaled gradient
    Vec u{};  // scaled step
    Vec w1{};
    Vec w2{};
    Vec l_try{};
    Vec v_try{};
    double radius = 0.0;
};

// The split at the current amounts: phase sums, p = sum l sum v, the largest
// ln-fugacity difference, G and the scale of its terms.
struct GibbsPoint {
    double sl = 0.0;
    double sv = 0.0;
    double p = 0.0;
    double gmax = 0.0;
    double G = 0.0;
    double G_scale = 0.0;
};

// Reduced Gibbs energy sum l_i (ln x_i + ln phi_i(x)) + v_i (...) of trial
// amounts, with their compressibility factors (ln phi in the record).
double gm_gibbs(GibbsRun& run, std::span<const double> ll, std::span<const double> vv, double& zl,
                double& zv) {
    const int NC = run.NC;
    eos_lnphi_pair(run.ctx.eos, run.T, run.P, ll, vv, run.lnphi_l, run.lnphi_v, zl, zv);
    double sl = 0.0;
    double sv = 0.0;
    for (int i = 0; i < NC; ++i) {
        sl += ll[at0(i)];
        sv += vv[at0(i)];
    }
    double G = 0.0;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        if (ll[k] > 0.0) G += ll[k] * (std::log(ll[k] / sl) + run.lnphi_l[k]);
        if (vv[k] > 0.0) G += vv[k] * (std::log(vv[k] / sv) + run.lnphi_v[k]);
    }
    return G;
}

// Largest ln-fugacity difference at the last evaluated split.
// The part of the ln-fugacity difference e_i (phase 2 less phase 1) that
// the split has still to remove. A component whose smaller amount lies in
// the phase its fugacity drives it out of, and is already below
// kTraceAtBound of its feed amount, is at its bound: the rest of the way
// moves less than that share of it (eight orders below the flash's
// tolerance) and changes the Gibbs energy by less than its rounding, while
// the steps, which can only halve such an amount, would crawl there for
// hundreds of iterations (the heavy ends in a free-water phase: 1e-25 of
// the feed where equilibrium wants 1e-260).
constexpr double kTraceAtBound = 1e-20;

double open_gap(double e, double l, double v, double z) {
    const double smaller = std::min(l, v);
    const bool leaving = v <= l ? e > 0.0 : e < 0.0;
    return leaving && smaller <= kTraceAtBound * z ? 0.0 : std::abs(e);
}

double gm_fugacity_gap(const GibbsRun& run, double sl, double sv) {
    double gmax = 0.0;
    for (int i = 0; i < run.NC; ++i) {
        const auto k = at0(i);
        if (!(run.z[k] > 0.0)) continue;
        const double e = std::log(run.v[k] / sv) + run.lnphi_v[k] - std::log(run.l[k] / sl) -
                         run.lnphi_l[k];
        gmax = std::max(gmax, open_gap(e, run.l[k], run.v[k], run.z[k]));
    }
    return gmax;
}

// Steps a to c: both phases with composition derivatives, the scaled
// gradient and G at the current amounts.
GibbsPoint gm_evaluate(GibbsRun& run, double& ZL, double& ZV) {
    const int NC = run.NC;
    const auto z = run.z;
    auto& work = run.ctx.tp.work;
    ZL = eval_composition(run.ctx.eos, run.T, run.P, run.l, run.lnphi_l, work.phi_L);
    ZV = eval_composition(run.ctx.eos, run.T, run.P, run.v, run.lnphi_v, work.phi_V);
    GibbsPoint pt;
    for (int i = 0; i < NC; ++i) {
        pt.sl += run.l[at0(i)];
        pt.sv += run.v[at0(i)];
    }
    pt.p = pt.sl * pt.sv;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        if (z[k] > 0.0) {
            const double xi = run.l[k] / pt.sl;
            const double yi = run.v[k] / pt.sv;
            run.c[k] = std::sqrt(z[k] / (xi * yi));
            const double e = std::log(yi) + run.lnphi_v[k] - std::log(xi) - run.lnphi_l[k];
            run.r[k] = -e * pt.p / run.c[k];
            pt.gmax = std::max(pt.gmax, open_gap(e, run.l[k], run.v[k], z[k]));
            const double gl = run.l[k] * (std::log(xi) + run.lnphi_l[k]);
            const double gv = run.v[k] * (std::log(yi) + run.lnphi_v[k]);
            pt.G += gl + gv;
            pt.G_scale += std::abs(gl) + std::abs(gv);
        } else {
            run.c[k] = 1.0;
            run.r[k] = 0.0;
        }
    }
    return pt;
}

// The scaled Hessian (s_V Phi^L + s_L Phi^V - 1)/(c_i c_j) + I.
void gm_hessian(const GibbsRun& run, const GibbsPoint& pt) {
    const int NC = run.NC;
    auto& work = run.ctx.tp.work;
    std::span<double> H(work.hess);
    for (int j = 0; j < NC; ++j) {
        for (int i = 0; i < NC; ++i) {
            double h = 0.0;
            if (run.z[at0(i)] > 0.0 && run.z[at0(j)] > 0.0) {
                h = (pt.sv * work.phi_L[eos_mat(i + 1, j + 1)] +
                     pt.sl * work.phi_V[eos_mat(i + 1, j + 1)] - 1.0) /
                    (run.c[at0(i)] * run.c[at0(j)]);
            }
            at(H, i, j, kLd) = h;
        }
        at(H, j, j, kLd) += 1.0;
    }
}

// What the line search of one iteration found.
struct GibbsStep {
    bool accepted = false;
    int tries = 0;
    double mu = 0.0;
    double unorm = 0.0;        // the step taken
    double model_unorm = 0.0;  // the model's step, before amounts were held to half
    double G_new = 0.0;
    double zl = 0.0;
    double zv = 0.0;
};

// Step e: trust-region steps, each moving the smaller phase amount, until
// one does not raise G (the radius shrinks to a fifth of the step after
// each refusal), at most kLineSearchTries.
GibbsStep gm_line_search(GibbsRun& run, double G, double G_scale, double ZL, double ZV) {
    const int NC = run.NC;
    const auto z = run.z;
    auto& work = run.ctx.tp.work;
    GibbsStep st;
    st.zl = ZL;
    st.zv = ZV;
    for (; st.tries < kLineSearchTries; ++st.tries) {
        st.mu = 0.0;
        NEWTSAFE(NC, kLd, work.hess, work.fact, run.r, run.radius, kTrustSigma, st.mu, run.u,
                 run.w1, run.w2, st.unorm);
        st.model_unorm = st.unorm;
        double norm2 = 0.0;
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            if (!(z[k] > 0.0)) {
                run.l_try[k] = run.l[k];
                run.v_try[k] = run.v[k];
                run.u[k] = 0.0;
                continue;
            }
            // Move the smaller phase amount, so that the larger one is
            // the difference and no digits are lost; never by more than half.
            const double delta = run.u[k] / run.c[k];
            if (run.l[k] - delta <= run.v[k] + delta) {
                run.l_try[k] = std::max(run.l[k] - delta, 0.5 * run.l[k]);
                run.v_try[k] = z[k] - run.l_try[k];
            } else {
                run.v_try[k] = std::max(run.v[k] + delta, 0.5 * run.v[k]);
                run.l_try[k] = z[k] - run.v_try[k];
            }
            run.u[k] = (run.v_try[k] - run.v[k]) * run.c[k];
            norm2 += run.u[k] * run.u[k];
        }
        st.unorm = std::sqrt(norm2);
        st.G_new = gm_gibbs(run, std::span<const double>(run.l_try.data(), at0(NC)),
                            std::span<const double>(run.v_try.data(), at0(NC)), st.zl, st.zv);
        if (st.G_new <= G + std::min(kGibbsSlack, kGibbsSlackRelative * G_scale)) {
            st.accepted = true;
            return st;
        }
        run.radius = st.unorm / 5.0;
    }
    return st;
}

} // namespace

GibbsMinResult GIBBSMIN(int NC, int& status, double T, double P, std::span<double> l,
                        std::span<double> v, std::span<const double> z, double& ZL, double& ZV,
                        double gF, bool diagnostics) {
    return GIBBSMIN(flash_context(), NC, status, T, P, l, v, z, ZL, ZV, gF, diagnostics);
}

GibbsMinResult GIBBSMIN(const FlashContext& ctx, int NC, int& status, double T, double P,
                        std::span<double> l, std::span<double> v, std::span<const double> z,
                        double& ZL, double& ZV, double gF, bool diagnostics) {
    check_count(NC, "GIBBSMIN");
    need(l.size(), NC, "GIBBSMIN", "l");
    need(v.size(), NC, "GIBBSMIN", "v");
    need(z.size(), NC, "GIBBSMIN", "z");
    status = 0;
    GibbsMinResult result;
    const double tol = ctx.tol;
    const int maxit = ctx.maxit;
    auto& work = ctx.tp.work;

    double beta = 0.0;
    for (int i = 0; i < NC; ++i) beta += v[at0(i)];
    double sum_z = 0.0;
    for (int i = 0; i < NC; ++i) sum_z += z[at0(i)];
    // Both phases must be present: the minimisation works on a split.
    if (!(beta > 0.0 && beta < sum_z)) return result;
    GibbsRun run{ctx, NC, T, P, l, v, z};
    run.radius = 0.5 * std::min(beta, sum_z - beta);

    for (int it = 1; it <= maxit; ++it) {
        const GibbsPoint pt = gm_evaluate(run, ZL, ZV);
        result.dG = pt.G - gF;
        if (pt.gmax < tol) {
            result.converged = true;
            return result;
        }
        result.iterations = it;
        gm_hessian(run, pt);
        const GibbsStep st = gm_line_search(run, pt.G, pt.G_scale, ZL, ZV);
        if (!st.accepted) {
            ++result.limits_reached;
            return result;
        }
        const double rho = change_ratio(st.G_new - pt.G,
                                        model_change(NC, work.hess, run.r, run.u) / pt.p,
                                        pt.G_scale);
        if (diagnostics) {
            print_line("(' IT',I2,' LOOP',I2,' VAPF ',F6.4,' SMX ',F5.3,' C/P ',F5.2,"
                       "' GMAX ',E10.2,' DG/RT ',E10.3)",
                       {static_cast<long long>(it), static_cast<long long>(st.tries + 1), pt.sv,
                        run.radius, rho, pt.gmax, pt.G - gF});
        }
        // The trust radius follows the model's step: a trace driven out of
        // a phase, whose amount each step can only halve, would otherwise
        // shrink it with every halving until no component could move (the
        // water of a wet gas at 200 bar, its butanes at 1e-17 of their feed,
        // the radius down to 0 and CO2 still 2e-8 from equilibrium).
        run.radius = new_radius(run.radius, rho, st.model_unorm, st.mu);
        for (int i = 0; i < NC; ++i) {
            l[at0(i)] = run.l_try[at0(i)];
            v[at0(i)] = run.v_try[at0(i)];
        }
        ZL = st.zl;
        ZV = st.zv;
        result.dG = st.G_new - gF;
    }
    // Iteration limit: the last accepted split stands. Its fugacities are
    // those of the last line-search evaluation, which tells whether it
    // happens to meet the tolerance anyway.
    ++result.limits_reached;
    double sl = 0.0;
    double sv = 0.0;
    for (int i = 0; i < NC; ++i) {
        sl += l[at0(i)];
        sv += v[at0(i)];
    }
    result.converged = gm_fugacity_gap(run, sl, sv) < tol;
    return result;
}

// ---------------------------------------------------------------------------
// Stability and split, one function per stage

namespace tpstage {

void TpRun::ss() {
    ++out.substitution_passes;
    const double dG_before = dG;
    const bool inside_before = strictly_inside(beta) && out.substitution_passes > 1;
    Vec used;
    for (int i = 0; i < NC; ++i) used[at0(i)] = lnK[at0(i)];
    if (!SSITER(ctx, NC, T, P, x, y, z, lnK, lnK_new, beta, dlnK, S, D, lnphi_z, tpd_x, tpd_y,
                dG, ZL, ZV, std::span<const double>(d.data(), at0(NC)))) {
        ++out.limits_reached;
    }
    last_beta = beta;
    dG_change = inside_before && strictly_inside(beta) ? std::abs(dG - dG_before)
                                                       : std::numeric_limits<double>::infinity();
    if (strictly_inside(beta) && dG < best_dG) {
        best_dG = dG;
        best_lnK = used;
    }
}

bool TpRun::hopeless() const {
    if (!strictly_inside(beta) || !(dG > give_up_above + kGiveUpMargin * dG_change + kGibbsSlack)) {
        return false;
    }
    if (D < kGiveUpStep) return true;
    return D < kGiveUpStepFar && -dG >= kGiveUpFarShare * (dG - give_up_above);
}

bool TpRun::near_trivial_split() const {
    return strictly_inside(beta) && std::min(beta, 1.0 - beta) < kNearTrivialShare &&
           dG < 0.0 && dG > -kNearTrivialGain;
}

void TpRun::take() {
    for (int i = 0; i < NC; ++i) lnK[at0(i)] = lnK_new[at0(i)];
}

// Stage 1: Newton restart from the caller's previous split. True when it
// converged (the run is then complete); otherwise option becomes 0.
bool stage_restart(TpRun& run, int& option, int& two_phase) {
    const int NC = run.NC;
    int status = 0;
    NEWTPREV(run.ctx, NC, run.x, run.y, run.z, run.beta, run.T, run.P, run.tol, status);
    run.out.newton_restart_status = status;
    if (status != 0) {
        option = 0;
        return false;
    }
    // Refresh the compressibility factors for the corrected phases.
    Vec lnphi_x;
    Vec lnphi_y;
    Vec lnphi_z;
    run.ZL = eval_lnphi(run.ctx.eos, run.T, run.P, run.x, lnphi_x);
    run.ZV = eval_lnphi(run.ctx.eos, run.T, run.P, run.y, lnphi_y);
    eval_lnphi(run.ctx.eos, run.T, run.P, run.z, lnphi_z);
    for (int i = 0; i < NC; ++i) run.lnK[at0(i)] = lnphi_x[at0(i)] - lnphi_y[at0(i)];
    Vec d;
    feed_side(NC, run.z, lnphi_z, d);
    run.out.dG = (1.0 - run.beta) * tangent_plane(NC, run.x, lnphi_x, run.z, d) +
                 run.beta * tangent_plane(NC, run.y, lnphi_y, run.z, d);
    run.out.end = TpFlashEnd::kNewtonRestart;
    run.out.converged = true;
    two_phase = 1;
    return true;
}

// Stage 2: the feed (ln phi, compressibility, reduced volume, d, g_F) and
// the start K-values (Wilson, or from the caller's x and y for options 1
// and 2; an unusable estimate sets option to 0).
void stage_start(TpRun& run, int& option) {
    const int NC = run.NC;
    const auto& fluid = run.ctx.fluid;
    double b_feed = 0.0;
    run.ZF = eval_lnphi(run.ctx.eos, run.T, run.P, run.z, run.lnphi_z, &b_feed);
    run.v_over_b = run.ZF * run.T / run.P / b_feed;
    feed_side(NC, run.z, run.lnphi_z, run.d);
    run.gF = 0.0;
    for (int i = 0; i < NC; ++i) run.gF += run.z[at0(i)] * run.d[at0(i)];
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        run.wilson[k] = std::log(fluid.Pc_atm[k] / run.P) +
                        kWilsonFactor * (1.0 + fluid.omega[k]) * (1.0 - fluid.Tc_K[k] / run.T);
        run.lnK[k] = run.wilson[k];
    }
    run.beta = 0.5;
    if (option == 1 || option == 2) {
        if (usable(NC, run.x) && usable(NC, run.y)) {
            Vec lnphi_x;
            Vec lnphi_y;
            eval_lnphi(run.ctx.eos, run.T, run.P, run.x, lnphi_x);
            eval_lnphi(run.ctx.eos, run.T, run.P, run.y, lnphi_y);
            for (int i = 0; i < NC; ++i) run.lnK[at0(i)] = lnphi_x[at0(i)] - lnphi_y[at0(i)];
        } else {
            option = 0;
        }
    }
    run.last_beta = run.beta;
}

// Stages 3 and 4: the first substitution pass and up to three more while
// the split stays two-phase.
TpNext stage_first_passes(TpRun& run, int option) {
    const double tol = run.tol;
    run.ss();
    if (strictly_inside(run.beta)) run.take();
    if (option == 2 && run.dG < -tol) return TpNext::kFinal;
    if (option == 1 && run.dG < -tol) return TpNext::kAccelerate;
    if (!strictly_inside(run.beta)) return TpNext::kStability;
    for (int pass = 0; pass < 3; ++pass) {
        run.ss();
        if (!strictly_inside(run.beta)) break;
        run.take();
        if (run.dG < -0.1 * tol) return TpNext::kAccelerate;
        if (run.tpd_x < -0.1 * tol || run.tpd_y < -0.1 * tol) {
            run.tpd_liquid = run.tpd_x;
            run.tpd_vapour = run.tpd_y;
            return TpNext::kUnstable;
        }
        if (!RACHRICE(run.ctx, run.NC, run.x, run.y, run.z, run.lnK, run.beta)) {
            ++run.out.limits_reached;
        }
        if (!strictly_inside(run.beta)) break;
    }
    return TpNext::kStability;
}

// One stability test of the reference phase (composition ref, d_i = ln ref_i
// + ln phi_i(ref)) from the trial W (final trial on return); counts it.
bool run_stabtest(TpRun& run, std::span<double> W, std::span<const double> ref,
                  std::span<const double> d, double& tpd) {
    bool unstable = false;
    ++run.out.stability_tests;
    if (!STABTEST(run.ctx, run.NC, run.T, run.P, W, ref, d, tpd, unstable, run.diagnostics)) {
        ++run.out.limits_reached;
    }
    if (!unstable) return false;
    // A phase the feed's traces alone would make (heavy ends in water)
    // cannot matter: the feed is taken as stable against it.
    Vec w{};
    double sum = 0.0;
    for (int i = 0; i < run.NC; ++i) sum += W[at0(i)];
    for (int i = 0; i < run.NC; ++i) w[at0(i)] = W[at0(i)] / sum;
    if (sum > 0.0 && largest_phase_share(run.NC, run.z, std::span<const double>(w.data(), at0(run.NC))) <
                         kNegligiblePhase) {
        ++run.out.negligible_trials;
        tpd = 0.0;
        return false;
    }
    return true;
}

} // namespace tpstage

bool aqueous_fluid_loaded() { return aqueous_fluid_loaded(state().fluid); }

bool aqueous_fluid_loaded(const LoadedFluid& fluid) {
    const SpecialPositions& p = fluid.positions;
    return p.water > 0 || p.methanol > 0 || p.meg > 0 || p.deg > 0 || p.teg > 0 || p.nacl > 0 ||
           p.cacl2 > 0;
}

bool aqueous_trial(int NC, std::span<const double> z, std::span<double> W) {
    return aqueous_trial(state().fluid, NC, z, W);
}

bool aqueous_trial(const LoadedFluid& fluid, int NC, std::span<const double> z,
                   std::span<double> W) {
    need(z.size(), NC, "aqueous_trial", "z");
    need(W.size(), NC, "aqueous_trial", "W");
    const SpecialPositions& p = fluid.positions;
    const int positions[] = {p.water, p.methanol, p.meg, p.deg, p.teg, p.nacl, p.cacl2};
    for (int i = 0; i < NC; ++i) W[at0(i)] = 0.0;
    double aqueous = 0.0;
    for (int pos : positions) {
        if (pos >= 1 && pos <= NC && z[at0(pos - 1)] > 0.0) {
            W[at0(pos - 1)] = z[at0(pos - 1)];
            aqueous += z[at0(pos - 1)];
        }
    }
    if (!(aqueous > 0.0)) return false;
    double total = 0.0;
    for (int i = 0; i < NC; ++i) total += z[at0(i)];
    // Every other component of the reference phase at a trace, so that the
    // substitution starts from a phase that is all but aqueous.
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        W[k] = W[k] > 0.0 ? W[k] / aqueous : kAqueousTrialTrace * z[k] / total;
    }
    return true;
}

namespace tpstage {

// The liquid-like trial ref_i/K_i without the aqueous components (each at
// kAqueousTrialTrace of its share): with much water in the feed the plain
// liquid-like trial is drawn to the aqueous phase and misses a hydrocarbon
// liquid. False when ref holds no aqueous component.
bool hydrocarbon_trial(const LoadedFluid& fluid, int NC, std::span<const double> ref,
                       std::span<const double> lnK, std::span<double> W) {
    if (!aqueous_trial(fluid, NC, ref, W)) return false;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        W[k] = W[k] > kAqueousTrialTrace * ref[k] * 1.000001 || ref[k] == 0.0
                   ? kAqueousTrialTrace * ref[k]
                   : ref[k] / EXPCLAMP(lnK[k]);
    }
    return true;
}

// Stage 5: stability test of the feed with trial phases from the current
// K-values (and, when the feed holds an aqueous component, a water-rich
// trial). kDone with the run marked one-phase when every trial finds the
// feed stable; otherwise kUnstable with the distances recorded.
TpNext stage_stability(TpRun& run) {
    const int NC = run.NC;
    const auto z = run.z;
    // K-values that all but equal 1 (a caller's estimate of two equal
    // phases) would start both trials on the feed itself, where the
    // test ends at once on the trivial solution: take Wilson's instead.
    double largest = 0.0;
    for (int i = 0; i < NC; ++i) {
        if (z[at0(i)] > 0.0) largest = std::max(largest, std::abs(run.lnK[at0(i)]));
    }
    if (largest < kTrivialLnK) {
        for (int i = 0; i < NC; ++i) run.lnK[at0(i)] = run.wilson[at0(i)];
    }
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        const double K = EXPCLAMP(run.lnK[k]);
        run.x[k] = z[k] / K;
        run.y[k] = K * z[k];
    }
    // Trials: 1 liquid-like (in x), 2 vapour-like (in y). The feed's
    // reduced volume picks the trial to try first: below 1.5 the
    // vapour-like one, above 2.5 the liquid-like one, in between by the
    // vapour fraction. The other trial follows when the first finds the
    // feed stable: near the critical point (V/b about 3.9 for SRK) a
    // bubble-point liquid is split only by the vapour-like trial.
    int order[2] = {2, 1};
    if (run.v_over_b > 2.5 || (run.v_over_b >= 1.5 && run.beta > 0.5)) {
        order[0] = 1;
        order[1] = 2;
    }
    bool unstable = false;
    bool tests_converged = true;
    for (int trial : order) {
        double tpd = 0.0;
        const int limits = run.out.limits_reached;
        unstable = run_stabtest(run, trial == 1 ? run.x : run.y, z, run.d, tpd);
        if (run.out.limits_reached != limits) tests_converged = false;
        (trial == 1 ? run.tpd_liquid : run.tpd_vapour) = tpd;
        if (unstable) break;
    }
    // With heavy ends the liquid-like trial is drawn to the hydrocarbon
    // liquid and never reaches a water-rich stationary point: a fluid with
    // aqueous components is also tried against an aqueous phase, as a
    // second liquid on the liquid side.
    if (!unstable && aqueous_trial(run.ctx.fluid, NC, z, run.x)) {
        double tpd = 0.0;
        const int limits = run.out.limits_reached;
        unstable = run_stabtest(run, run.x, z, run.d, tpd);
        if (run.out.limits_reached != limits) tests_converged = false;
        run.out.tpd_aqueous = tpd;
        if (unstable) {
            run.tpd_liquid = tpd;
            run.tpd_vapour = std::max(run.tpd_vapour, 0.0);
        }
    }
    // And against a hydrocarbon liquid, which the liquid-like trial misses when
    // the aqueous phase draws it.
    if (!unstable && hydrocarbon_trial(run.ctx.fluid, NC, z, run.wilson, run.x)) {
        double tpd = 0.0;
        const int limits = run.out.limits_reached;
        unstable = run_stabtest(run, run.x, z, run.d, tpd);
        if (run.out.limits_reached != limits) tests_converged = false;
        if (unstable) {
            run.tpd_liquid = tpd;
            run.tpd_vapour = std::max(run.tpd_vapour, 0.0);
        }
    }
    run.out.tpd_liquid = run.tpd_liquid;
    run.out.tpd_vapour = run.tpd_vapour;
    if (!unstable) {
        run.out.end = TpFlashEnd::kStable;
        run.out.converged = tests_converged;
        run.out.dG = 0.0;
        return TpNext::kDone;
    }
    return TpNext::kUnstable;
}

// Stage 5b: K-values from the trial phase that proved instability (the
// liquid-side trial in x when its distance is the lower, else the
// vapour-side trial in y); the trial is kept, normalised, in case
// substitution from it fails to keep two phases.
void stage_unstable(TpRun& run) {
    const int NC = run.NC;
    const auto z = run.z;
    run.out.tpd_liquid = run.tpd_liquid;
    run.out.tpd_vapour = run.tpd_vapour;
    const bool liquid = run.tpd_liquid < run.tpd_vapour;
    {
        const auto src = liquid ? run.x : run.y;
        double sum = 0.0;
        for (int i = 0; i < NC; ++i) sum += src[at0(i)];
        for (int i = 0; i < NC; ++i) run.trial[at0(i)] = src[at0(i)] / sum;
        run.trial_tpd = std::min(run.tpd_liquid, run.tpd_vapour);
    }
    run.beta = 0.5;
    for (int i = 0; i < NC; ++i) {
        const auto k = at0(i);
        if (z[k] == 0.0) {
            run.lnK[k] = 0.0;
        } else if (liquid) {
            run.lnK[k] = std::log(z[k] / run.x[k]);
        } else {
            run.lnK[k] = std::log(run.y[k] / z[k]);
        }
    }
}

// Stage 6: substitution with extrapolation along the dominant eigenvector
// (at most 13 passes).
void stage_accelerate(TpRun& run) {
    const int NC = run.NC;
    const double tol = run.tol;
    run.ss();
    run.take();
    Vec kept;
    for (int cycle = 1; cycle <= 3; ++cycle) {
        double S2 = 0.0;
        double S3 = 0.0;
        for (int pass = 1; pass <= 3; ++pass) {
            run.ss();
            run.take();
            if (run.D < tol) return;
            if (run.watch_near_trivial && run.near_trivial_split()) {
                run.near_trivial = true;
                return;
            }
            if (run.hopeless()) {
                run.given_up = true;
                return;
            }
            if (pass == 2) S2 = run.S;
            if (pass == 3) S3 = run.S;
        }
        double lambda = std::sqrt(S3 / S2);
        if (!(lambda <= kAccelerationCap)) lambda = kAccelerationCap;
        const double dG3 = run.dG;
        for (int i = 0; i < NC; ++i) kept[at0(i)] = run.lnK[at0(i)];
        const double factor = lambda / (1.0 - lambda);
        for (int i = 0; i < NC; ++i) run.lnK[at0(i)] += factor * run.dlnK[at0(i)];
        run.ss();
        if (run.D < tol) return;
        if (run.diagnostics) {
            print_line("(' LOOP = ',I3,' EIG.VAL = ',F6.2,' OBFUN = ',E10.3)",
                       {static_cast<long long>(cycle), lambda, run.dG});
        }
        if (run.dG >= dG3 + kGibbsSlack) {
            for (int i = 0; i < NC; ++i) run.lnK[at0(i)] = kept[at0(i)];
            return;
        }
        run.take();
    }
}

// A split of the feed that lowers the Gibbs energy: a small amount of the
// unstable trial phase split off (for a small enough amount the Gibbs
// energy falls below the feed's by about amount times its tangent-plane
// distance). Sets l, v and beta; beta stays as it was when none is found.
void split_off_trial(TpRun& run, Vec& l, Vec& v) {
    const int NC = run.NC;
    const auto z = run.z;
    ++run.out.fallback_splits;
    double amount = 0.5;
    for (int i = 0; i < NC; ++i) {
        if (run.trial[at0(i)] > 0.0) amount = std::min(amount, 0.5 * z[at0(i)] / run.trial[at0(i)]);
    }
    for (int halving = 0; halving < 30; ++halving, amount *= 0.5) {
        for (int i = 0; i < NC; ++i) {
            v[at0(i)] = amount * run.trial[at0(i)];
            l[at0(i)] = z[at0(i)] - v[at0(i)];
        }
        Vec lnphi_l;
        Vec lnphi_v;
        eval_lnphi(run.ctx.eos, run.T, run.P, l, lnphi_l);
        eval_lnphi(run.ctx.eos, run.T, run.P, v, lnphi_v);
        double G = 0.0;
        for (int i = 0; i < NC; ++i) {
            const auto k = at0(i);
            if (l[k] > 0.0) G += l[k] * (std::log(l[k] / (1.0 - amount)) + lnphi_l[k]);
            if (v[k] > 0.0) G += v[k] * (std::log(v[k] / amount) + lnphi_v[k]);
        }
        if (G < run.gF) {
            run.beta = amount;
            return;
        }
    }
}

// Stage 7: two phases; finish by minimisation unless substitution met TOL.
void stage_final(TpRun& run, int& two_phase) {
    const int NC = run.NC;
    const auto z = run.z;
    auto& out = run.out;
    two_phase = 1;
    out.dG = run.dG;
    if (run.D < run.tol && strictly_inside(run.last_beta)) {
        out.end = TpFlashEnd::kSubstitution;
        out.converged = true;
        return;
    }
    if (!RACHRICE(run.ctx, NC, run.x, run.y, z, run.lnK, run.beta)) ++out.limits_reached;
    if (!strictly_inside(run.beta) && run.best_dG < 0.0) {
        // The substitution drifted to one phase: start from the best split it saw.
        ++out.fallback_splits;
        if (!RACHRICE(run.ctx, NC, run.x, run.y, z, run.best_lnK, run.beta)) {
            ++out.limits_reached;
        }
    }
    Vec l;
    Vec v;
    for (int i = 0; i < NC; ++i) {
        l[at0(i)] = (1.0 - run.beta) * run.x[at0(i)];
        v[at0(i)] = run.beta * run.y[at0(i)];
    }
    if (!strictly_inside(run.beta) && run.trial_tpd < 0.0) split_off_trial(run, l, v);
    if (!strictly_inside(run.beta)) {
        // No split to minimise from: report the feed as one phase, unconverged.
        two_phase = 0;
        out.end = TpFlashEnd::kStable;
        out.converged = false;
        out.dG = 0.0;
        return;
    }
    int status = 0;
    const GibbsMinResult gm =
        GIBBSMIN(run.ctx, NC, status, run.T, run.P, l, v, z, run.ZL, run.ZV, run.gF,
                 run.diagnostics);
    out.gibbsmin_iterations = gm.iterations;
    out.limits_reached += gm.limits_reached;
    out.end = TpFlashEnd::kGibbsMinimisation;
    out.converged = gm.converged;
    out.dG = gm.dG;
    run.beta = 0.0;
    for (int i = 0; i < NC; ++i) run.beta += v[at0(i)];
    if (!strictly_inside(run.beta)) {
        // The minimisation moved the whole feed into one phase (a feed on
        // its dew or bubble line): the feed is the answer, as one phase.
        two_phase = 0;
        out.end = TpFlashEnd::kStable;
        out.dG = 0.0;
        return;
    }
    for (int i = 0; i < NC; ++i) {
        run.x[at0(i)] = l[at0(i)] / (1.0 - run.beta);
        run.y[at0(i)] = v[at0(i)] / run.beta;
    }
}

// Stages 5b to 7 from an unstable trial; a split given up (see
// TpRun::give_up_above) ends with two_phase 0.
void split_from_trial(TpRun& run, int& two_phase) {
    stage_unstable(run);
    stage_accelerate(run);
    if (run.given_up) {
        two_phase = 0;
        return;
    }
    stage_final(run, two_phase);
}

// The answer so far, kept while a split from a trial is tried.
struct KeptAnswer {
    Vec x{};
    Vec y{};
    Vec lnK{};
    double beta = 0.0;
    double ZL = 0.0;
    double ZV = 0.0;
    int two_phase = 0;
    TpFlashOutcome out;

    KeptAnswer(const TpRun& run, int phases) : beta(run.beta), ZL(run.ZL), ZV(run.ZV), two_phase(phases), out(run.out) {
        std::copy_n(run.x.begin(), run.NC, x.begin());
        std::copy_n(run.y.begin(), run.NC, y.begin());
        std::copy_n(run.lnK.begin(), run.NC, lnK.begin());
    }

    // Puts the answer back into the run; the work counters stay as they are.
    void restore(TpRun& run, int& phases) const {
        std::copy_n(x.begin(), run.NC, run.x.begin());
        std::copy_n(y.begin(), run.NC, run.y.begin());
        std::copy_n(lnK.begin(), run.NC, run.lnK.begin());
        run.beta = beta;
        run.ZL = ZL;
        run.ZV = ZV;
        phases = two_phase;
        const int passes = run.out.substitution_passes;
        const int tests = run.out.stability_tests;
        const int splits = run.out.third_phase_splits;
        const int limits = run.out.limits_reached;
        run.out = out;
        run.out.substitution_passes = passes;
        run.out.stability_tests = tests;
        run.out.third_phase_splits = splits;
        run.out.limits_reached = limits;
    }
};

// A candidate answer: the split of the feed from the trial phase W
// (normalised, tm its tangent-plane distance) set on the liquid or the
// vapour side, given up once it settles above dG_kept (see
// TpRun::give_up_above). True when it gives two phases of lower Gibbs
// energy than dG_kept (stage 7 done).
bool split_below(TpRun& run, const Vec& W, double tm, bool liquid_side, double dG_kept) {
    const int NC = run.NC;
    const auto z = run.z;
    const auto side = liquid_side ? run.x : run.y;
    for (int i = 0; i < NC; ++i) side[at0(i)] = z[at0(i)] > 0.0 ? W[at0(i)] : 0.0;
    run.tpd_liquid = liquid_side ? std::min(tm, -kTmSlack) : 0.0;
    run.tpd_vapour = liquid_side ? 0.0 : std::min(tm, -kTmSlack);
    run.best_dG = 0.0;
    run.D = 1.0;
    run.give_up_above = dG_kept;
    int split = 0;
    split_from_trial(run, split);
    run.give_up_above = std::numeric_limits<double>::infinity();
    run.given_up = false;
    return split == 1 && run.out.dG < dG_kept - kGibbsSlack;
}

// The candidate split of the feed from the trial that proved the answer
// unstable (split_below), on the liquid side when the trial is denser than
// the feed, else on the vapour side.
bool split_from_answer_trial(TpRun& run, const AnswerCheck& check, double dG_kept) {
    const int NC = run.NC;
    Vec lnphi;
    const double Z_trial =
        std::isfinite(check.Z)
            ? check.Z
            : eval_lnphi(run.ctx.eos, run.T, run.P, std::span<const double>(check.W.data(), at0(NC)), lnphi);
    return split_below(run, check.W, check.tm, Z_trial < run.ZF, dG_kept);
}

// A near-trivial split met on the way (see TpRun::near_trivial): the feed
// is tried against free water at once, and the split from the water stands
// where it lowers the Gibbs energy below the near-trivial split's. True
// when it stands (stage 7 done); otherwise the run is back where it was.
bool split_from_free_water(TpRun& run, int& two_phase) {
    const int NC = run.NC;
    run.near_trivial = false;
    Vec water;
    if (!aqueous_trial(run.ctx.fluid, NC, run.z, std::span<double>(water.data(), at0(NC)))) {
        return false;
    }
    double tm = 0.0;
    if (!run_stabtest(run, std::span<double>(water.data(), at0(NC)), run.z, run.d, tm)) {
        return false;
    }
    if (!split_below(run, water, tm, true, run.dG)) return false;
    two_phase = 1;
    run.out.tpd_aqueous = tm;
    return true;
}

// The substitution's whole state at the start of stage 6, for running it
// again as it ran where a detour from it found nothing better.
struct SubstitutionStart {
    KeptAnswer answer;
    EosVector lnK_new;
    EosVector dlnK;
    double S;
    double D;
    double tpd_x;
    double tpd_y;
    double dG;
    double last_beta;
    EosVector best_lnK;
    double best_dG;
    double dG_change;
    double tpd_liquid;
    double tpd_vapour;
    EosVector trial;
    double trial_tpd;

    SubstitutionStart(const TpRun& run, int phases)
        : answer(run, phases), lnK_new(run.lnK_new), dlnK(run.dlnK), S(run.S), D(run.D),
          tpd_x(run.tpd_x), tpd_y(run.tpd_y), dG(run.dG), last_beta(run.last_beta),
          best_lnK(run.best_lnK), best_dG(run.best_dG), dG_change(run.dG_change),
          tpd_liquid(run.tpd_liquid), tpd_vapour(run.tpd_vapour), trial(run.trial),
          trial_tpd(run.trial_tpd) {}

    void restore(TpRun& run, int& phases) const {
        answer.restore(run, phases);
        run.lnK_new = lnK_new;
        run.dlnK = dlnK;
        run.S = S;
        run.D = D;
        run.tpd_x = tpd_x;
        run.tpd_y = tpd_y;
        run.dG = dG;
        run.last_beta = last_beta;
        run.best_lnK = best_lnK;
        run.best_dG = best_dG;
        run.dG_change = dG_change;
        run.tpd_liquid = tpd_liquid;
        run.tpd_vapour = tpd_vapour;
        run.trial = trial;
        run.trial_tpd = trial_tpd;
    }
};

void stage_answer_check(TpRun& run, int& two_phase) {
    if (!run.ctx.check_answers) return;
    const int NC = run.NC;
    const auto z = run.z;
    for (int round = 0;; ++round) {
        // A one-phase answer is the feed, whose plane stage 2 formed; a
        // split that substitution converged is the last pass's, whose
        // phases that pass evaluated.
        const std::span<const double> phases[] = {run.x.first(at0(NC)), run.y.first(at0(NC))};
        const auto& work = run.ctx.tp.work;
        const PhaseEvaluation evaluated[] = {
            {std::span<const double>(work.pass_lnphi_x.data(), at0(NC)), work.pass_ZL,
             work.pass_vapour_like[0]},
            {std::span<const double>(work.pass_lnphi_y.data(), at0(NC)), work.pass_ZV,
             work.pass_vapour_like[1]}};
        const unsigned trials = two_phase_answer_trials(run.ctx.fluid, NC, z);
        const std::span<const double> wilson(run.wilson.data(), at0(NC));
        const AnswerCheck check =
            two_phase == 0
                ? check_one_phase_answer(run.ctx, NC, run.T, run.P, z,
                                         std::span<const double>(run.d.data(), at0(NC)))
            : run.out.end == TpFlashEnd::kSubstitution
                ? check_answer(run.ctx, NC, run.T, run.P, z, phases, evaluated, trials, wilson)
                : check_answer(run.ctx, NC, run.T, run.P, z, phases, trials, wilson);
        run.out.stability_tests += check.tests;
        if (!check.unstable) return;
        if (round < kAnswerRounds) {
            // The split of the feed from the trial stands where it lowers the
            // answer's Gibbs energy, and is checked in turn. Where it gains
            // nothing, the trial is a phase beside the answer's: the search
            // stops there.
            const KeptAnswer kept(run, two_phase);
            const double dG_kept = kept.two_phase == 1 ? kept.out.dG : 0.0;
            ++run.out.third_phase_splits;
            if (split_from_answer_trial(run, check, dG_kept)) {
                two_phase = 1;
                run.out.third_phase_split_kept = true;
                continue;
            }
            kept.restore(run, two_phase);
        }
        // No two-phase split of lower Gibbs energy: a two-phase answer lacks
        // a third phase, which it cannot hold; a one-phase answer that no
        // split improves is no equilibrium.
        if (two_phase == 1) {
            run.out.phase_lost = true;
            run.out.lost_tm = check.tm;
            run.out.lost_trial = check.W;
        } else {
            run.out.converged = false;
        }
        return;
    }
}

} // namespace tpstage

void TPFLSTAB(int& option, int NC, double T, double P, std::span<double> lnK,
              std::span<const double> z, std::span<double> x, std::span<double> y, double& beta,
              double& ZF, double& ZL, double& ZV, int& two_phase, bool diagnostics) {
    TPFLSTAB(flash_context(), option, NC, T, P, lnK, z, x, y, beta, ZF, ZL, ZV, two_phase,
             diagnostics);
}

void TPFLSTAB(const FlashContext& ctx, int& option, int NC, double T, double P,
              std::span<double> lnK, std::span<const double> z, std::span<double> x,
              std::span<double> y, double& beta, double& ZF, double& ZL, double& ZV,
              int& two_phase, bool diagnostics) {
    using namespace tpstage;
    check_count(NC, "TPFLSTAB");
    need(lnK.size(), NC, "TPFLSTAB", "ln K");
    need(z.size(), NC, "TPFLSTAB", "z");
    need(x.size(), NC, "TPFLSTAB", "x");
    need(y.size(), NC, "TPFLSTAB", "y");
    TpRun run(ctx, NC, T, P, z, x, y, lnK, beta, ZF, ZL, ZV, diagnostics);
    two_phase = 0;

    if (option >= 3 && stage_restart(run, option, two_phase)) {
        // The corrected split stands when it passes the check of the answer;
        // otherwise the flash starts again from Wilson's K-values.
        if (!ctx.check_answers) return;
        const std::span<const double> phases[] = {x.first(at0(NC)), y.first(at0(NC))};
        const AnswerCheck check =
            check_answer(ctx, NC, T, P, z, phases, two_phase_answer_trials(ctx.fluid, NC, z));
        run.out.stability_tests += check.tests;
        if (!check.unstable) return;
        option = 0;
        two_phase = 0;
        run.out.converged = false;
        run.out.end = TpFlashEnd::kNone;
    }
    stage_start(run, option);
    TpNext next = stage_first_passes(run, option);
    if (next == TpNext::kStability) next = stage_stability(run);
    if (next == TpNext::kDone) {
        stage_answer_check(run, two_phase);
        return;
    }
    if (next == TpNext::kUnstable) stage_unstable(run);
    if (next != TpNext::kFinal) {
        run.watch_near_trivial = ctx.check_answers && aqueous_fluid_loaded(ctx.fluid);
        std::optional<SubstitutionStart> start;
        if (run.watch_near_trivial) start.emplace(run, two_phase);
        stage_accelerate(run);
        run.watch_near_trivial = false;
        if (run.near_trivial) {
            if (split_from_free_water(run, two_phase)) {
                stage_answer_check(run, two_phase);
                return;
            }
            start->restore(run, two_phase);
            stage_accelerate(run);
        }
    }
    stage_final(run, two_phase);
    // Every answer, one phase or two, passes the check against the phases
    // it may lack before it is returned.
    stage_answer_check(run, two_phase);
}

// ---------------------------------------------------------------------------
// Entry

void TPFLASH2(int NC, double P, double T, std::span<double> z, int& option,
              std::span<double> x, std::span<double> y, double& ZL, double& ZV, double& beta,
              int& nphase, int& IER) {
    TPFLASH2(flash_context(), NC, P, T, z, option, x, y, ZL, ZV, beta, nphase, IER);
}

void TPFLASH2(const FlashContext& ctx, int NC, double P, double T, std::span<double> z,
              int& option, std::span<double> x, std::span<double> y, double& ZL, double& ZV,
              double& beta, int& nphase, int& IER) {
    const int eos_nc = ctx.eos.NC;
    if (NC < 1 || NC > kEosMaxComponents || NC != eos_nc) {
        throw orv::FatalError("TPFLASH2: " + std::to_string(NC) +
                                  " components given, equation of state set up for " +
                                  std::to_string(eos_nc),
                              -1);
    }
    need(z.size(), NC, "TPFLASH2", "z");
    need(x.size(), NC, "TPFLASH2", "x");
    need(y.size(), NC, "TPFLASH2", "y");
    if (!(T > 0.0) || !std::isfinite(T) || !(P > 0.0) || !std::isfinite(P)) {
        throw orv::FatalError("TPFLASH2: temperature " + std::to_string(T) + " K and pressure " +
                                  std::to_string(P) + " atm must be positive",
                              -1);
    }
    if (!usable(NC, z)) {
        throw orv::FatalError("TPFLASH2: feed composition must be finite and non-negative with a "
                              "positive sum",
                              -1);
    }
    IER = 0;
    NORMVEC(1, z.first(at0(NC)));

    auto& ts = ctx.tp;
    ts.last = TpFlashOutcome{};
    std::span<double> lnK(ts.work.lnK.data(), at0(NC));
    double ZF = 0.0;
    int two_phase = 0;
    TPFLSTAB(ctx, option, NC, T, P, lnK, z, x, y, beta, ZF, ZL, ZV, two_phase, false);
    nphase = 1 + two_phase;
    ts.last.phases = nphase;
    if (!ts.last.converged) {
        ts.last.warned = true;
        ERRWARN(ctx.print_channel, 2, kTpNotConvergedMessage);
    }
    if (two_phase == 0) {
        for (int i = 0; i < NC; ++i) x[at0(i)] = z[at0(i)];
        beta = 0.0;
        ZL = ZF;
    }
    if (ts.last.phase_lost) {
        ts.last.lost_T_K = T;
        ts.last.lost_P_atm = P;
        std::copy_n(z.begin(), NC, ts.last.lost_feed.begin());
        std::copy_n(x.begin(), NC, ts.last.lost_x.begin());
        std::copy_n(y.begin(), NC, ts.last.lost_y.begin());
    }
}

} // namespace orv::pvt
