#!/usr/bin/env python3
"""Reference phase equilibria for the flash tests, computed independently.

What it computes: for each state (fluid, temperature, pressure) of the
table at the end of this file, the stable phase split of the feed under the
Soave-Redlich-Kwong equation of state: the number of phases, each phase's
fraction of the feed (moles), its composition and compressibility factor,
and the Gibbs energy of the split, G/(RT) per mole of feed, less that of the
feed as one phase. It writes tests/data/pvt/flash_reference.txt, which the
flash tests compare the package with.

Model (the one the package solves, written out here from its definition, not
from the package's code):
  SRK (Soave 1972): P = RT/(v - b) - a(T)/(v (v + b)),
  a_i = Omega_a (R Tc_i)^2/Pc_i (1 + m_i (1 - sqrt(T/Tc_i)))^2,
  m_i = 0.48 + 1.574 w_i - 0.176 w_i^2, b_i = Omega_b R Tc_i/Pc_i,
  Omega_b = (2^(1/3) - 1)/3, Omega_a = 1/(9 (2^(1/3) - 1)),
  a = sum_ij x_i x_j sqrt(a_i a_j)(1 - k_ij), b = sum_i x_i b_i;
  in each phase the root of the cubic of lower Gibbs energy. No volume
  shift: a Peneloux shift moves every phase's ln(phi_i) by the same c_i P/RT
  and changes neither the split nor the Gibbs energy differences.
Component data: critical temperature (K), critical pressure (atm) and
  acentric factor of each component as the package loads them (the plant
  fluid of examples/fluid/FLUID.DEF, the remaining components as tabulated
  in tests/pvt/eos_test_fluids.hpp, Poling, Prausnitz and O'Connell 2001);
  interaction parameters k_ij from the package's published interaction
  table of the non-hydrocarbons (water, nitrogen, carbon dioxide, hydrogen
  sulphide; hydrocarbon pairs 0). The output repeats every parameter it
  used, and the tests check that the package's loaded fluid and equation of
  state carry the same values before they compare results.
Method:
  1. Stability (Michelsen 1982, "The isothermal flash problem. Part I"):
     the modified tangent-plane distance tm(W) = 1 + sum W_i (ln W_i +
     ln phi_i(W) - d_i - 1) against the tangent plane d of the phases found
     so far is minimised by successive substitution, extrapolated along the
     dominant eigenvector every fourth step, from many trial phases: the
     ideal-gas trial exp(d_i), Wilson's liquid-like trial, Wilson's K-values
     applied both ways to every phase present, every pure component, and 40
     pseudo-random compositions (a fixed seed). tm < -1e-10 proves the
     phases unstable.
  2. Split: the stationary point of the unstable trial joins the phases as
     a new phase, and the phase fractions and compositions follow by
     successive substitution on ln phi of every phase, each step a
     multiphase Rachford-Rice split (the convex minimisation of Michelsen
     1994, in logarithms so that amounts a thousand orders of magnitude apart
     stay finite), extrapolated along the dominant eigenvector. Phases that
     coincide are merged, absent ones dropped. Newton's method on the
     Lagrangian of the Gibbs energy over the mole numbers of all phases
     under the material balance (composition derivatives of ln phi by
     central differences; an amount below 1e-150 of its phase held) then
     polishes the split until the largest difference of a component's ln
     fugacity between phases is below 1e-11 (an amount at the 1e-300 floor
     whose ln fugacity lies above the others' is at its bound).
  3. Steps 1 and 2 repeat until the split is stable against every trial,
     which makes it the global minimum of the Gibbs energy. The script does
     not limit the number of phases (the package holds three).
It shares no code with the package: only the Python standard library.

Run: python3 scripts/flash_reference.py [output file]
(some 15 s for the table; it is run once and its output committed).
"""

import math
import random
import sys

CBRT2 = 2.0 ** (1.0 / 3.0)
OMEGA_B = (CBRT2 - 1.0) / 3.0
OMEGA_A = 1.0 / (9.0 * (CBRT2 - 1.0))
BAR = 1.0 / 1.01325  # atm per bar

# --------------------------------------------------------------------------
# Components: name, code, Tc (K), Pc (atm), acentric factor.

PLANT = [  # examples/fluid/FLUID.DEF, in stream order
    ("H2O", 201, 647.3, 218.00, 0.3440),
    ("N2", 202, 126.2, 33.50, 0.0400),
    ("CO2", 203, 304.2, 72.80, 0.2250),
    ("C1", 101, 190.6, 45.40, 0.0080),
    ("C2", 102, 305.4, 48.20, 0.0980),
    ("C3", 103, 369.8, 41.90, 0.1520),
    ("IC4", 104, 408.1, 36.00, 0.1760),
    ("C4", 105, 425.2, 37.50, 0.1930),
    ("IC5", 106, 460.4, 33.40, 0.2270),
    ("C5", 107, 469.6, 33.30, 0.2510),
    ("C6", 108, 507.4, 29.30, 0.2960),
    ("C7", 7, 542.3, 33.14, 0.2970),
    ("C8", 8, 574.3, 31.43, 0.3329),
    ("C9", 9, 600.8, 29.37, 0.3706),
    ("C10", 10, 669.0, 23.18, 0.5031),
    ("C12", 12, 758.7, 16.74, 0.7209),
    ("C15", 15, 826.8, 13.42, 0.8977),
    ("C20", 20, 893.3, 11.03, 1.0588),
    ("C30", 30, 982.1, 8.69, 1.2473),
]
PLANT_Z = [0.0050, 0.0070, 0.0210, 0.7350, 0.0850, 0.0500, 0.0090, 0.0160, 0.0060, 0.0065,
           0.0080, 0.0100, 0.0110, 0.0070, 0.0070, 0.0060, 0.0040, 0.0035, 0.0030]

# Poling, Prausnitz and O'Connell (2001), as in tests/pvt/eos_test_fluids.hpp.
POLING = {
    "H2O": ("H2O", 201, 647.14, 220.64 * BAR, 0.344),
    "N2": ("N2", 202, 126.20, 33.98 * BAR, 0.037),
    "CO2": ("CO2", 203, 304.12, 73.74 * BAR, 0.225),
    "H2S": ("H2S", 204, 373.40, 89.63 * BAR, 0.090),
    "C1": ("C1", 101, 190.56, 45.99 * BAR, 0.011),
    "C2": ("C2", 102, 305.32, 48.72 * BAR, 0.099),
    "C3": ("C3", 103, 369.83, 42.48 * BAR, 0.152),
    "IC4": ("IC4", 104, 407.85, 36.40 * BAR, 0.186),
    "C4": ("C4", 105, 425.12, 37.96 * BAR, 0.200),
    "IC5": ("IC5", 106, 460.39, 33.81 * BAR, 0.229),
    "C5": ("C5", 107, 469.70, 33.70 * BAR, 0.252),
    "C6": ("C6", 108, 507.60, 30.25 * BAR, 0.300),
    "C7": ("C7", 7, 540.20, 27.40 * BAR, 0.350),
    "C8": ("C8", 8, 568.70, 24.90 * BAR, 0.399),
    "C10": ("C10", 10, 617.70, 21.10 * BAR, 0.490),
    "C16": ("C16", 16, 723.00, 14.00 * BAR, 0.717),
    "C20": ("C20", 20, 768.00, 11.60 * BAR, 0.865),
}


def poling(names):
    return [POLING[n] for n in names]


def with_water(comps, z, water):
    """The fluid with water added as its first component at the given mole
    fraction, the rest scaled; comps must not hold water."""
    s = sum(z)
    return [POLING["H2O"]] + comps, [water] + [v * (1.0 - water) / s for v in z]


def plant_fluid(water):
    rest = (1.0 - water) / (1.0 - PLANT_Z[0])
    return list(PLANT), [water] + [v * rest for v in PLANT_Z[1:]]


def plant_hydrocarbons():
    z = PLANT_Z[1:]
    s = sum(z)
    return list(PLANT[1:]), [v / s for v in z]


# --------------------------------------------------------------------------
# Interaction parameters: the rows of the non-hydrocarbons of the package's
# interaction table (the first component of the pair in database order);
# every other pair 0.

def database_index(code):
    if 201 <= code <= 204:
        return code - 194
    if 101 <= code <= 108:
        return code - 90
    if 7 <= code <= 80:
        return code + 12
    raise ValueError("component code %d not used here" % code)


def ktab(row, col):
    """k_ij of the table for row (a non-hydrocarbon code) and column."""
    c = database_index(col)
    if row == 201:  # H2O
        return {202: 0.08, 203: -0.1437, 204: 0.03, 101: 0.45, 102: 0.45, 103: 0.53,
                104: 0.52, 105: 0.52}.get(col, 0.5 if c >= 16 else 0.0)
    if row == 202:  # N2
        return {201: 0.08, 101: 0.02, 102: 0.06}.get(col, 0.08 if c >= 13 else 0.0)
    if row == 203:  # CO2
        if col == 201:
            return -0.1437
        if 10 <= c <= 18:
            return 0.12
        return 0.1 if c >= 19 else 0.0
    if row == 204:  # H2S
        if col == 201:
            return 0.03
        if col == 203:
            return 0.12
        if col == 101:
            return 0.08
        if c in (12, 13):
            return 0.07
        if 14 <= c <= 17:
            return 0.06
        if c == 18:
            return 0.05
        if c in (19, 20):
            return 0.04
        if c in (21, 22):
            return 0.03
        if c == 23:
            return 0.02
        if c in (24, 25):
            return 0.01
        return 0.0
    return 0.0


def kij_matrix(comps):
    n = len(comps)
    k = [[0.0] * n for _ in range(n)]
    for i in range(n):
        for j in range(i + 1, n):
            ci, cj = comps[i][1], comps[j][1]
            v = ktab(ci, cj) if database_index(ci) <= 10 else 0.0
            k[i][j] = k[j][i] = v
    return k


# --------------------------------------------------------------------------
# SRK

class Srk:
    def __init__(self, comps, T, P):
        self.n = n = len(comps)
        self.T, self.P = T, P
        self.Ai, self.Bi = [], []
        for (_, _, Tc, Pc, w) in comps:
            m = 0.48 + 1.574 * w - 0.176 * w * w
            Tr = T / Tc
            alpha = (1.0 + m * (1.0 - math.sqrt(Tr))) ** 2
            self.Ai.append(OMEGA_A * alpha * (P / Pc) / (Tr * Tr))
            self.Bi.append(OMEGA_B * (P / Pc) / Tr)
        k = kij_matrix(comps)
        self.Aij = [[math.sqrt(self.Ai[i] * self.Ai[j]) * (1.0 - k[i][j]) for j in range(n)]
                    for i in range(n)]
        self.evaluations = 0

    @staticmethod
    def roots(A, B):
        """Real roots above B of f(Z) = Z^3 - Z^2 + (A - B - B^2) Z - A B,
        each bracketed between B, the stationary points of f and an upper
        bound, and found by bisection with Newton steps."""
        e = A - B - B * B

        def f(z):
            return ((z - 1.0) * z + e) * z - A * B

        def fp(z):
            return (3.0 * z - 2.0) * z + e

        hi = 1.0 + B + abs(e) + A * B + 1.0
        points = [B]
        disc = 4.0 - 12.0 * e
        if disc > 0.0:
            for r in sorted(((2.0 - math.sqrt(disc)) / 6.0, (2.0 + math.sqrt(disc)) / 6.0)):
                if B < r < hi:
                    points.append(r)
        points.append(hi)
        out = []
        for a, b in zip(points[:-1], points[1:]):
            fa, fb = f(a), f(b)
            if fa == 0.0 and a > B:
                out.append(a)
                continue
            if fa * fb > 0.0:
                continue
            z = 0.5 * (a + b)
            for _ in range(200):
                fz = f(z)
                if fz == 0.0:
                    break
                if (fz < 0.0) == (fa < 0.0):
                    a, fa = z, fz
                else:
                    b = z
                d = fp(z)
                zn = z - fz / d if d != 0.0 else 0.5 * (a + b)
                if not (a < zn < b):
                    zn = 0.5 * (a + b)
                if abs(zn - z) <= 1e-17 * max(1.0, abs(z)):
                    z = zn
                    break
                z = zn
            out.append(z)
        return sorted(out)

    def lnphi(self, amounts):
        """ln phi_i and Z of the phase with the given amounts (root of lower
        Gibbs energy)."""
        self.evaluations += 1
        n = self.n
        s = sum(amounts)
        x = [v / s for v in amounts]
        B = sum(x[i] * self.Bi[i] for i in range(n))
        sumA = [sum(self.Aij[i][j] * x[j] for j in range(n)) for i in range(n)]
        A = sum(x[i] * sumA[i] for i in range(n))
        best = None
        for Z in self.roots(A, B):
            L = math.log(1.0 + B / Z)
            lp = [self.Bi[i] / B * (Z - 1.0) - math.log(Z - B)
                  - A / B * (2.0 * sumA[i] / A - self.Bi[i] / B) * L for i in range(n)]
            g = sum(x[i] * lp[i] for i in range(n))
            if best is None or g < best[0]:
                best = (g, lp, Z)
        return best[1], best[2]

    def composition_derivatives(self, x):
        """n dln(phi_i)/dn_k at the composition x (one mole), by central
        differences."""
        n = self.n
        Phi = [[0.0] * n for _ in range(n)]
        for k in range(n):
            h = 1e-5 * x[k] + 1e-13
            up = list(x)
            up[k] += h
            dn = list(x)
            dn[k] -= h
            lu, _ = self.lnphi(up)
            ld, _ = self.lnphi(dn)
            for i in range(n):
                Phi[i][k] = (lu[i] - ld[i]) / (2.0 * h)
        return Phi


# --------------------------------------------------------------------------
# Stability

def wilson_lnk(comps, T, P):
    return [math.log(Pc / P) + 5.373 * (1.0 + w) * (1.0 - Tc / T) for (_, _, Tc, Pc, w) in comps]


def trial_phases(comps, T, P, d, phases, rng):
    n = len(comps)
    lnk = wilson_lnk(comps, T, P)
    trials = [[math.exp(min(d[i], 50.0)) for i in range(n)],
              [math.exp(min(d[i] - lnk[i], 50.0)) for i in range(n)]]
    for x in phases:
        trials.append([x[i] * math.exp(min(lnk[i], 50.0)) for i in range(n)])
        trials.append([x[i] * math.exp(min(-lnk[i], 50.0)) for i in range(n)])
    for k in range(n):
        trials.append([1.0 if i == k else 1e-8 for i in range(n)])
    for _ in range(40):
        w = [10.0 ** rng.uniform(-8.0, 0.0) * -math.log(1.0 - rng.random()) for _ in range(n)]
        trials.append(w)
    return trials


def minimise_tm(eos, W, d, phases, iterations=400):
    """Successive substitution on ln W from the trial W, with an
    extrapolation along the dominant eigenvector every fourth step. Returns
    the smallest tm reached and the trial there."""
    n = eos.n
    lnW = [math.log(max(v, 1e-300)) for v in W]
    best = (math.inf, None)
    prev_step = None
    for it in range(iterations):
        Wv = [math.exp(v) for v in lnW]
        lp, _ = eos.lnphi(Wv)
        g = [lnW[i] + lp[i] - d[i] for i in range(n)]
        tm = 1.0 + sum(Wv[i] * (g[i] - 1.0) for i in range(n))
        if tm < best[0]:
            best = (tm, Wv)
        if tm < -1e-6:
            return best
        step = [-g[i] for i in range(n)]
        size = max(abs(s) for s in step)
        if size < 1e-12:
            break
        # The trivial solution: the trial has run into a phase present.
        sw = sum(Wv)
        trivial = any(sum((Wv[i] / sw - x[i]) ** 2 for i in range(n)) < 1e-14 for x in phases)
        if trivial and abs(tm - (1.0 - sw)) < 1e-8:
            break
        if prev_step is not None and it % 4 == 3:
            num = math.sqrt(sum(s * s for s in step))
            den = math.sqrt(sum(s * s for s in prev_step))
            lam = num / den if den > 0.0 else 0.0
            if 0.0 < lam < 0.97:
                step = [s * (1.0 + lam / (1.0 - lam)) for s in step]
        prev_step = [-g[i] for i in range(n)]
        lnW = [max(lnW[i] + step[i], -700.0) for i in range(n)]
    return best


def stability(eos, comps, d, phases, rng):
    best = (math.inf, None)
    for W in trial_phases(comps, eos.T, eos.P, d, phases, rng):
        tm, Wv = minimise_tm(eos, W, d, phases)
        if tm < best[0]:
            best = (tm, Wv)
        if best[0] < -1e-6:
            break
    return best


# --------------------------------------------------------------------------
# Gibbs-energy minimisation over the phases' mole numbers

def fugacity_gap(amounts, mus):
    """The largest difference of a component's ln fugacity between phases;
    an amount at the 1e-300 floor whose ln fugacity lies above the others'
    is at its bound (the equilibrium amount is below what a float holds)."""
    n = len(mus[0])
    gap = 0.0
    for i in range(n):
        vals = [mu[i] for j, mu in enumerate(mus) if amounts[j][i] > 1e-299 * sum(amounts[j])]
        low = min(vals)
        high = max(mu[i] for mu in mus)
        if len(vals) < len(mus):
            high = max(vals)
        gap = max(gap, high - low)
    return gap


def gibbs(eos, amounts):
    """G/(RT) of the phases with the given mole numbers, their ln
    fugacities and compressibility factors."""
    G = 0.0
    mus, Zs = [], []
    for nj in amounts:
        N = sum(nj)
        lp, Z = eos.lnphi(nj)
        mu = [math.log(max(nj[i], 1e-300) / N) + lp[i] for i in range(eos.n)]
        G += sum(nj[i] * mu[i] for i in range(eos.n))
        mus.append(mu)
        Zs.append(Z)
    return G, mus, Zs


def solve_linear(M, r):
    """Gaussian elimination with partial pivoting."""
    n = len(r)
    M = [row[:] + [r[i]] for i, row in enumerate(M)]
    for c in range(n):
        p = max(range(c, n), key=lambda k: abs(M[k][c]))
        if M[p][c] == 0.0:
            raise ZeroDivisionError("singular Newton system")
        M[c], M[p] = M[p], M[c]
        for k in range(c + 1, n):
            f = M[k][c] / M[c][c]
            if f != 0.0:
                row_c = M[c]
                row_k = M[k]
                for m in range(c, n + 1):
                    row_k[m] -= f * row_c[m]
    x = [0.0] * n
    for c in range(n - 1, -1, -1):
        x[c] = (M[c][n] - sum(M[c][m] * x[m] for m in range(c + 1, n))) / M[c][c]
    return x


def rachford_rice(z, lnphi, beta):
    """Phase fractions of fixed fugacity coefficients: the minimum over
    beta >= 0 of Q = sum_j beta_j - sum_i z_i ln sum_j beta_j exp(-ln phi_ij)
    (Michelsen 1994), by Newton's method on the phases present with a line
    search; an absent phase joins when its gradient is negative. Sums of
    exponentials are taken in logarithms, so that a component that one
    phase holds a thousand orders of magnitude less than another stays
    finite."""
    n, npl = len(z), len(lnphi)
    lnA = [[-lnphi[j][i] for i in range(n)] for j in range(npl)]

    def ln_e(b, i):
        terms = [math.log(b[j]) + lnA[j][i] for j in range(npl) if b[j] > 0.0]
        if not terms:
            return -math.inf
        m = max(terms)
        return m + math.log(sum(math.exp(t - m) for t in terms))

    def q(b):
        s = 0.0
        for i in range(n):
            e = ln_e(b, i)
            if e == -math.inf:
                return math.inf
            s += z[i] * e
        return sum(b) - s

    def ratios(b):
        """Y_ij = A_ij / sum_k b_k A_ik."""
        lE = [ln_e(b, i) for i in range(n)]
        return [[math.exp(min(lnA[j][i] - lE[i], 700.0)) for i in range(n)] for j in range(npl)]

    # Interior Newton: every fraction stays at least 1e-14 during the
    # iteration (so that Y_ij <= 1/beta_j stays finite), and one that ends
    # at that floor is an absent phase.
    floor = 1e-14
    beta = [max(b, floor) for b in beta]
    for _ in range(300):
        Y = ratios(beta)
        g = [1.0 - sum(z[i] * Y[j][i] for i in range(n)) for j in range(npl)]
        active = [j for j in range(npl) if beta[j] > floor or g[j] < 0.0]
        if max(abs(g[j]) for j in active) < 1e-15:
            break
        H = [[sum(z[i] * Y[a][i] * Y[b][i] for i in range(n)) for b in active] for a in active]
        for k in range(len(active)):
            H[k][k] *= 1.0 + 1e-12
        s = solve_linear(H, [-g[j] for j in active])
        t = 1.0
        for k, j in enumerate(active):
            if s[k] < 0.0 and beta[j] + t * s[k] < floor:
                t = max((floor - beta[j]) / s[k], 0.0)
        q0 = q(beta)
        for _ in range(60):
            trial = list(beta)
            for k, j in enumerate(active):
                trial[j] = max(beta[j] + t * s[k], floor)
            if q(trial) <= q0 + 1e-15 * max(1.0, abs(q0)):
                break
            t *= 0.5
        moved = max(abs(trial[j] - beta[j]) for j in range(npl))
        beta = trial
        if moved < 1e-16:
            break
    beta = [0.0 if b <= 10.0 * floor else b for b in beta]
    Y = ratios(beta)
    x = [[max(z[i] * Y[j][i], 1e-300) for i in range(n)] for j in range(npl)]
    return beta, x


def substitution(eos, z, xs, beta, iterations=3000, tol=1e-10):
    """Successive substitution on the fugacity coefficients of the phases
    xs (start compositions) with fractions beta, accelerated along the
    dominant eigenvector."""
    n = eos.n
    lnphi = [eos.lnphi(x)[0] for x in xs]
    prev = None
    for it in range(iterations):
        beta, xs = rachford_rice(z, lnphi, beta)
        new = [eos.lnphi(x)[0] for x in xs]
        step = [[new[j][i] - lnphi[j][i] for i in range(n)] for j in range(len(xs))]
        size = max(abs(v) for row in step for v in row)
        lnphi = new
        if size < tol:
            break
        if prev is not None and it % 5 == 4:
            num = math.sqrt(sum(v * v for row in step for v in row))
            den = math.sqrt(sum(v * v for row in prev for v in row))
            lam = num / den if den > 0.0 else 0.0
            if 0.0 < lam < 0.98:
                f = lam / (1.0 - lam)
                lnphi = [[lnphi[j][i] + f * step[j][i] for i in range(n)] for j in range(len(xs))]
        prev = step
    beta, xs = rachford_rice(z, lnphi, beta)
    return beta, xs


def newton_polish(eos, z, amounts, iterations=50, tol=1e-11):
    """Newton's method on the Lagrangian of G over the mole numbers of all
    phases under the material balance, from a split near the minimum. An
    amount below 1e-150 of its phase stays where the substitution left it:
    it weighs nothing in G, and 1/n would swamp the system."""
    n = eos.n
    for _ in range(iterations):
        np_ = len(amounts)
        G, mus, _ = gibbs(eos, amounts)
        gap = fugacity_gap(amounts, mus)
        if gap < tol:
            break
        free = [(j, i) for j in range(np_) for i in range(n)
                if amounts[j][i] > 1e-150 * sum(amounts[j])]
        index = {v: k for k, v in enumerate(free)}
        size = len(free) + n
        M = [[0.0] * size for _ in range(size)]
        rhs = [0.0] * size
        for j, nj in enumerate(amounts):
            N = sum(nj)
            x = [v / N for v in nj]
            Phi = eos.composition_derivatives(x)
            for i in range(n):
                if (j, i) not in index:
                    continue
                row = index[(j, i)]
                rhs[row] = -mus[j][i]
                for k in range(n):
                    if (j, k) in index:
                        M[row][index[(j, k)]] = ((1.0 / nj[i] if i == k else 0.0) - 1.0 / N
                                                 + Phi[i][k] / N)
                M[row][len(free) + i] = 1.0
                M[len(free) + i][row] = 1.0
        for i in range(n):  # a component no phase may move keeps its row regular
            if all(index.get((j, i)) is None for j in range(np_)):
                M[len(free) + i][len(free) + i] = 1.0
        try:
            step = solve_linear(M, rhs)
        except ZeroDivisionError:
            break
        dn = [[step[index[(j, i)]] if (j, i) in index else 0.0 for i in range(n)]
              for j in range(np_)]
        t = 1.0
        for j in range(np_):
            for i in range(n):
                if dn[j][i] < 0.0:
                    t = min(t, -0.5 * amounts[j][i] / dn[j][i])
        accepted = False
        for _ in range(40):
            trial = [[amounts[j][i] + t * dn[j][i] for i in range(n)] for j in range(np_)]
            if all(math.isfinite(v) and v > 0.0 for row in trial for v in row):
                Gt, _, _ = gibbs(eos, trial)
                if Gt <= G + 1e-14 * abs(G):
                    accepted = True
                    break
            t *= 0.5
        if not accepted:
            break
        amounts = trial
    return amounts


def merge_coinciding(xs, beta):
    """Phases whose compositions agree within 1e-6 become one; absent
    phases are dropped."""
    out_x, out_b = [], []
    for x, b in zip(xs, beta):
        if b <= 0.0:
            continue
        for k, y in enumerate(out_x):
            if max(abs(x[i] - y[i]) for i in range(len(x))) < 1e-6:
                tot = out_b[k] + b
                out_x[k] = [(out_b[k] * y[i] + b * x[i]) / tot for i in range(len(x))]
                out_b[k] = tot
                break
        else:
            out_x.append(list(x))
            out_b.append(b)
    return out_x, out_b


def equilibrium(comps, z, T, P, seed=1):
    s = sum(z)
    z = [v / s for v in z]
    n = len(comps)
    eos = Srk(comps, T, P)
    rng = random.Random(seed)
    lpz, _ = eos.lnphi(z)
    d_feed = [math.log(z[i]) + lpz[i] for i in range(n)]
    G_feed = sum(z[i] * d_feed[i] for i in range(n))
    xs, beta = [list(z)], [1.0]
    tm = 0.0
    for _ in range(8):
        amounts = [[b * v for v in x] for x, b in zip(xs, beta)]
        G, mus, _ = gibbs(eos, amounts)
        # The tangent plane from the phase that holds most of each
        # component (one that a phase holds below 1e-300 carries its floor).
        d = [mus[max(range(len(xs)), key=lambda j: xs[j][i])][i] for i in range(n)]
        tm, W = stability(eos, comps, d, xs, rng)
        if tm > -1e-10:
            break
        w = [v / sum(W) for v in W]
        beta, xs = substitution(eos, z, xs + [w], beta + [0.0])
        xs, beta = merge_coinciding(xs, beta)
        amounts = newton_polish(eos, z, [[b * v for v in x] for x, b in zip(xs, beta)])
        beta = [sum(nj) for nj in amounts]
        xs = [[v / sum(nj) for v in nj] for nj in amounts]
    amounts = [[b * v for v in x] for x, b in zip(xs, beta)]
    G, mus, Zs = gibbs(eos, amounts)
    gap = fugacity_gap(amounts, mus)
    return {
        "phases": [(xs[j], beta[j], Zs[j]) for j in range(len(xs))],
        "dG": G - G_feed,
        "tm": tm,
        "gap": gap,
        "evaluations": eos.evaluations,
    }


# --------------------------------------------------------------------------
# The fluids and states

def wet(names, z, water):
    return with_water(poling(names), z, water)


FLUIDS = {
    # name: function of the water fraction giving (components, feed)
    "plant": plant_fluid,
    "plant hydrocarbons": lambda water: plant_hydrocarbons(),
    "lean gas": lambda water: wet(["N2", "CO2", "C1", "C2", "C3", "IC4", "C4"],
                                  [0.02, 0.02, 0.85, 0.06, 0.03, 0.01, 0.01], water),
    "rich gas": lambda water: wet(["N2", "CO2", "C1", "C2", "C3", "IC4", "C4", "IC5", "C5", "C6",
                                   "C7", "C8", "C10"],
                                  [0.005, 0.02, 0.70, 0.10, 0.06, 0.015, 0.025, 0.01, 0.01, 0.01,
                                   0.015, 0.01, 0.01], water),
    "volatile oil": lambda water: wet(["N2", "CO2", "C1", "C2", "C3", "IC4", "C4", "IC5", "C5",
                                       "C6", "C7", "C8", "C10", "C16", "C20"],
                                      [0.005, 0.02, 0.55, 0.08, 0.06, 0.015, 0.03, 0.015, 0.015,
                                       0.025, 0.05, 0.045, 0.04, 0.03, 0.02], water),
    "CO2 fluid": lambda water: wet(["N2", "CO2", "C1", "C2", "C3", "C4", "C7"],
                                   [0.01, 0.55, 0.30, 0.06, 0.04, 0.02, 0.02], water),
    "gas condensate": lambda water: (poling(["N2", "CO2", "C1", "C2", "C3", "IC4", "C4", "IC5",
                                             "C5", "C6", "C7", "C8", "C10", "C16", "C20"]),
                                     [0.005, 0.02, 0.72, 0.08, 0.045, 0.01, 0.015, 0.008, 0.007,
                                      0.01, 0.025, 0.02, 0.018, 0.012, 0.005]),
}

# (fluid, water fraction, T K, P bar; what the state shows)
STATES = [
    # The plant fluid without its water at 51-59 bar and 200-207.5 K: a
    # dense methane-rich phase between the liquid and the vapour, or two
    # dense phases in place of a liquid and a vapour.
    ("plant hydrocarbons", 0.0, 207.5, 59.0),
    ("plant hydrocarbons", 0.0, 206.5, 57.0),
    ("plant hydrocarbons", 0.0, 204.0, 54.0),
    ("plant hydrocarbons", 0.0, 202.5, 51.0),
    ("plant hydrocarbons", 0.0, 201.0, 52.0),
    ("plant hydrocarbons", 0.0, 200.0, 51.0),
    ("plant hydrocarbons", 0.0, 203.0, 58.0),
    ("plant hydrocarbons", 0.0, 207.5, 51.0),
    # The plant fluid with water at 28.5 bar in the cold band: three phases,
    # and four from 179.1 to 179.6 K.
    ("plant", 0.30, 181.0, 28.4982),
    ("plant", 0.60, 180.5, 28.4982),
    ("plant", 0.60, 179.75, 28.4982),
    ("plant", 0.60, 179.4, 28.4982),
    ("plant", 0.90, 182.9, 28.4982),
    # A rich gas and a volatile oil with water near the hydrocarbons'
    # critical point, where one phase came back twice.
    ("rich gas", 0.05, 298.0, 172.0),
    ("rich gas", 0.05, 298.0, 174.0),
    ("rich gas", 0.30, 298.0, 170.0),
    ("volatile oil", 0.30, 496.0, 212.0),
    # A lean gas with water at low pressure: vapour and water.
    ("lean gas", 0.05, 200.0, 0.5),
    ("lean gas", 0.05, 240.0, 3.0),
    ("lean gas", 0.30, 270.0, 4.0),
    ("lean gas", 0.30, 300.0, 3.0),
    # The lean gas with much water, dense and cold: a liquid and water, below
    # the enthalpy of the feed as one phase at any temperature (60 %), and a
    # third phase beside them (30 %), where the flashes at given enthalpy
    # and entropy failed.
    ("lean gas", 0.60, 205.487, 63.50 * 1.01325),
    ("lean gas", 0.30, 205.43, 40.0 * 1.01325),
    # The CO2 fluid with water at low pressure and low temperature.
    ("CO2 fluid", 0.05, 215.0, 0.6),
    ("CO2 fluid", 0.60, 210.0, 0.7),
    ("CO2 fluid", 0.90, 200.0, 1.0),
    ("CO2 fluid", 0.30, 190.0, 1.5),
    # A gas condensate near its bubble point at 0.5 atm: a carbon dioxide
    # liquid beside the hydrocarbon liquid, and a vapour beside both.
    ("gas condensate", 0.0, 102.76, 0.5 * 1.01325),
    ("gas condensate", 0.0, 103.1, 0.5 * 1.01325),
]


def write_reference(path):
    with open(path, "w") as f:
        f.write("# Reference phase equilibria of SRK, written by scripts/flash_reference.py\n")
        f.write("# (its opening comment states the model, the data and the method).\n")
        f.write("# fluid <name>|<water> <n>, then per component: <code> <Tc K> <Pc atm> <omega>,\n")
        f.write("# then n rows of k_ij. state <name>|<water> <T K> <P atm> <phases> <dG/RT>\n")
        f.write("# <tm reached> <largest ln f gap>, then per phase: <fraction> <Z> <x_1..x_n>.\n")
        done = set()
        for name, water, T, Pbar in STATES:
            key = "%s|%.2f" % (name, water)
            comps, z = FLUIDS[name](water)
            if key not in done:
                done.add(key)
                f.write("fluid %s %d\n" % (key, len(comps)))
                for (_, code, Tc, Pc, w) in comps:
                    f.write("%d %.17g %.17g %.17g\n" % (code, Tc, Pc, w))
                for row in kij_matrix(comps):
                    f.write(" ".join("%.17g" % v for v in row) + "\n")
            P = Pbar * BAR
            r = equilibrium(comps, z, T, P)
            print(key, T, Pbar, len(r["phases"]), "%.3e" % r["tm"], "%.1e" % r["gap"], flush=True)
            f.write("state %s %.17g %.17g %d %.17g %.3e %.3e\n"
                    % (key, T, P, len(r["phases"]), r["dG"], r["tm"], r["gap"]))
            for x, beta, Z in sorted(r["phases"], key=lambda p: p[2]):
                f.write("%.17g %.17g " % (beta, Z) + " ".join("%.17g" % v for v in x) + "\n")


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "tests/data/pvt/flash_reference.txt"
    write_reference(path)


if __name__ == "__main__":
    main()
