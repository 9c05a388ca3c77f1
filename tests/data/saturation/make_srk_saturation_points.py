#!/usr/bin/env python3
"""Reference bubble and dew points of the Soave-Redlich-Kwong equation.

Independent of the package's saturation code: for a bubble point the
incipient vapour y and the pressure (or temperature) satisfy

    y_i = z_i phi_i^L(z) / phi_i^V(y),   sum_i y_i = 1,

and for a dew point the incipient liquid x satisfies x_i = z_i phi_i^V(z) /
phi_i^L(x), sum_i x_i = 1. The incipient phase is found by successive
substitution at each trial pressure or temperature (to 1e-13); the sum
condition is bracketed on a grid in ln P or T (the first crossing in
ascending order) and bisected to 1e-14. ln phi is the
textbook SRK expression (Soave 1972, van der Waals one-fluid mixing),
liquid the smallest real root of the cubic, vapour the largest, both from
the closed-form (Cardano) solution polished by Newton steps.

Component data and interaction parameters: those of
tests/data/critical/make_srk_critical_points.py (Poling, Prausnitz &
O'Connell 2001; the package's interaction table).

Run with python3 (standard library only); writes srk_saturation_points.csv
beside it.
"""

import math
import os

BAR = 1.0 / 1.01325  # atm per bar

COMPONENTS = {
    "N2": (126.20, 33.98 * BAR, 0.037),
    "CO2": (304.12, 73.74 * BAR, 0.225),
    "C1": (190.56, 45.99 * BAR, 0.011),
    "C2": (305.32, 48.72 * BAR, 0.099),
    "C3": (369.83, 42.48 * BAR, 0.152),
    "C4": (425.12, 37.96 * BAR, 0.200),
    "C5": (469.70, 33.70 * BAR, 0.252),
    "C6": (507.60, 30.25 * BAR, 0.300),
    "C7": (540.20, 27.40 * BAR, 0.350),
    "C10": (617.70, 21.10 * BAR, 0.490),
}

KIJ = {("N2", "C1"): 0.02, ("N2", "C2"): 0.06}
for other in ("C1", "C2", "C3", "C4", "C5", "C6"):
    KIJ[("CO2", other)] = 0.12
for other in ("C7", "C10"):
    KIJ[("CO2", other)] = 0.10
for heavy in ("C3", "C4", "C5", "C6", "C7", "C10"):
    KIJ[("N2", heavy)] = 0.08

# name, components (database order), mole fractions, given T (K), given P (atm)
MIXTURES = [
    ("C1-C3", ["C1", "C3"], [0.6, 0.4], 250.0, 30.0),
    ("CO2-C3", ["CO2", "C3"], [0.4, 0.6], 280.0, 25.0),
    ("C1-C10", ["C1", "C10"], [0.5, 0.5], 400.0, 50.0),
    ("gas", ["N2", "CO2", "C1", "C2", "C3", "C4", "C5"],
     [0.015, 0.02, 0.85, 0.06, 0.03, 0.015, 0.01], 200.0, 20.0),
    ("oil", ["N2", "CO2", "C1", "C2", "C3", "C4", "C6", "C7", "C10"],
     [0.005, 0.01, 0.35, 0.08, 0.07, 0.06, 0.08, 0.17, 0.175], 350.0, 10.0),
]

OMEGA_A = 1.0 / (9.0 * (2.0 ** (1.0 / 3.0) - 1.0))
OMEGA_B = (2.0 ** (1.0 / 3.0) - 1.0) / 3.0


def cubic_roots(a2, a1, a0):
    q = (3.0 * a1 - a2 * a2) / 9.0
    r = (9.0 * a2 * a1 - 27.0 * a0 - 2.0 * a2 ** 3) / 54.0
    disc = q ** 3 + r * r
    if disc > 0.0:
        s = math.copysign(abs(r + math.sqrt(disc)) ** (1.0 / 3.0), r + math.sqrt(disc))
        t = math.copysign(abs(r - math.sqrt(disc)) ** (1.0 / 3.0), r - math.sqrt(disc))
        roots = [s + t - a2 / 3.0]
    else:
        theta = math.acos(max(-1.0, min(1.0, r / math.sqrt(-q ** 3))))
        m = 2.0 * math.sqrt(-q)
        roots = [m * math.cos((theta + 2.0 * math.pi * k) / 3.0) - a2 / 3.0 for k in range(3)]
    out = []
    for z in roots:
        for _ in range(3):
            f = ((z + a2) * z + a1) * z + a0
            fp = (3.0 * z + 2.0 * a2) * z + a1
            if fp != 0.0:
                z -= f / fp
        out.append(z)
    return sorted(out)


class Mixture:
    def __init__(self, names):
        self.names = names
        self.n = len(names)
        self.Tc = [COMPONENTS[c][0] for c in names]
        self.Pc = [COMPONENTS[c][1] for c in names]
        self.m = [0.48 + 1.574 * COMPONENTS[c][2] - 0.176 * COMPONENTS[c][2] ** 2 for c in names]
        self.k = [[KIJ.get((a, b), KIJ.get((b, a), 0.0)) for b in names] for a in names]

    def lnphi(self, x, T, P, liquid):
        s = sum(x)
        x = [v / s for v in x]
        Ai, Bi = [], []
        for i in range(self.n):
            Tr = T / self.Tc[i]
            alpha = (1.0 + self.m[i] * (1.0 - math.sqrt(Tr))) ** 2
            Ai.append(OMEGA_A * alpha * (P / self.Pc[i]) / (Tr * Tr))
            Bi.append(OMEGA_B * (P / self.Pc[i]) / Tr)
        sumA = [sum(x[j] * math.sqrt(Ai[i] * Ai[j]) * (1.0 - self.k[i][j]) for j in range(self.n))
                for i in range(self.n)]
        A = sum(x[i] * sumA[i] for i in range(self.n))
        B = sum(x[i] * Bi[i] for i in range(self.n))
        roots = [r for r in cubic_roots(-1.0, A - B - B * B, -A * B) if r > B]
        Z = roots[0] if liquid else roots[-1]
        L = math.log((Z + B) / Z)
        self.last_Z = Z
        return [Bi[i] / B * (Z - 1.0) - math.log(Z - B) - A / B * (2.0 * sumA[i] / A - Bi[i] / B) * L
                for i in range(self.n)]

    def incipient(self, z, T, P, bubble, w):
        """Substitution for the incipient phase; returns (sum, composition)."""
        feed = self.lnphi(z, T, P, liquid=bubble)
        self.feed_Z = self.last_Z
        total = 0.0
        for _ in range(2000):
            other = self.lnphi(w, T, P, liquid=not bubble)
            new = [z[i] * math.exp(feed[i] - other[i]) for i in range(self.n)]
            total = sum(new)
            new = [v / total for v in new]
            step = max(abs(new[i] - w[i]) for i in range(self.n))
            w = new
            if step < 1e-13:
                break
        return total, w


def wilson_K(mix, T, P):
    out = []
    for i, c in enumerate(mix.names):
        w = COMPONENTS[c][2]
        out.append(mix.Pc[i] / P * math.exp(5.373 * (1.0 + w) * (1.0 - mix.Tc[i] / T)))
    return out


def saturation(mix, z, T, P, bubble, solve_for_P):
    """The first point, in ascending P or T, where the sum of the incipient
    phase crosses 1: scanned on a grid, then bisected."""
    def residual(var):
        t = T if solve_for_P else var
        p = math.exp(var) if solve_for_P else P
        K = wilson_K(mix, t, p)
        w = [z[i] * K[i] for i in range(mix.n)] if bubble else [z[i] / K[i] for i in range(mix.n)]
        s = sum(w)
        total, w = mix.incipient(z, t, p, bubble, [v / s for v in w])
        # The same phase twice (identical compositions, or both roots on
        # the same side of the cubic) is no saturation point.
        trivial = (max(abs(w[i] - z[i]) for i in range(mix.n)) < 1e-6
                   or abs(mix.last_Z - mix.feed_Z) < 0.05)
        return total - 1.0, w, trivial

    if solve_for_P:
        K = wilson_K(mix, T, 1.0)
        p0 = sum(z[i] * K[i] for i in range(mix.n)) if bubble else \
            1.0 / sum(z[i] / K[i] for i in range(mix.n))
        grid = [math.log(p0 / 100.0) + k * math.log(1000.0) / 400 for k in range(401)]
    else:
        grid = [100.0 + 2.0 * k for k in range(451)]
    prev = None
    for var in grid:
        f, w, trivial = residual(var)
        if prev is not None and not trivial and not prev[2] and (prev[1] > 0.0) != (f > 0.0):
            lo, flo, hi = prev[0], prev[1], var
            for _ in range(200):
                mid = 0.5 * (lo + hi)
                fm, w, trivial = residual(mid)
                if trivial:
                    raise RuntimeError("trivial solution inside the bracket")
                if (fm > 0.0) == (flo > 0.0):
                    lo, flo = mid, fm
                else:
                    hi = mid
                if hi - lo < 1e-14 * abs(hi):
                    break
            mid = 0.5 * (lo + hi)
            fm, w, _ = residual(mid)
            value = math.exp(mid) if solve_for_P else mid
            return value, w
        prev = (var, f, trivial)
    raise RuntimeError("no crossing on the grid")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rows = []
    for name, comps, z, T, P in MIXTURES:
        s = sum(z)
        z = [v / s for v in z]
        mix = Mixture(comps)
        for kind, bubble in (("bubble P", True), ("dew P", False)):
            value, w = saturation(mix, z, T, None, bubble, True)
            rows.append((name, comps, z, kind, T, value, w))
        for kind, bubble in (("bubble T", True), ("dew T", False)):
            value, w = saturation(mix, z, None, P, bubble, False)
            rows.append((name, comps, z, kind, P, value, w))
    with open(os.path.join(here, "srk_saturation_points.csv"), "w") as out:
        out.write("# Bubble and dew points of SRK mixtures from make_srk_saturation_points.py\n")
        out.write("# (incipient phase by substitution, sum condition by bisection);\n")
        out.write("# component data Poling et al. 2001.\n")
        out.write("# name;components;mole fractions;point;given (K or atm);"
                  "result (atm or K);incipient phase\n")
        for name, comps, z, kind, given, value, w in rows:
            out.write("%s;%s;%s;%s;%.10g;%.12g;%s\n" % (
                name, " ".join(comps), " ".join("%.12g" % v for v in z), kind, given, value,
                " ".join("%.12g" % v for v in w)))


if __name__ == "__main__":
    main()
