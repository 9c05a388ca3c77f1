// The Newton steps' linear algebra that the flashes of the package share:
// the symmetric LDL^T factorisation (LDLFACT) and the trust-region increment
// with the More-Hebden update of its shift (NEWTSAFE).
#include "pvt/tp_flash.hpp"

#include "pvt/tp_flash_shared.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace orv::pvt {

using namespace tpshared;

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

} // namespace orv::pvt
