#!/usr/bin/python3
"""The regularized incomplete beta function I_x(a, b) at 50 digits, from mpmath.

Writes tests/compute/data/incomplete_beta_reference.csv, the yardstick of
the ctest compute_library_beta_error and of tools/margins/measure_beta_error:
sampled shapes log-spread over shape sums from 1 to 2.1 x 10^9 (whole and
half-whole shapes, as the priors 0, 1/2 and 1 give them), each at points
within six standard deviations of the mean, and the shapes where the
library was found farthest from the true value (a = 2.5,
b = 1,978,388,152: a Bayesian pass with the prior (0.5, 0), S = 2,
F = 1,978,388,152).

x is written as a hexadecimal double, read exactly by strtold; a and b are
whole or half-whole, exact in decimal. The value is I_x(a, b) to 30 digits.

mpmath's betainc sums a hypergeometric series that does not converge for two
large shapes, so I is taken from the continued fraction (modified Lentz) on
the side where it converges fast, x < (a + 1) / (a + b + 2), and through
1 - I_{1-x}(b, a) on the other, with the prefix x^a (1-x)^b / (a B(a, b))
from mpmath's log-gamma at 60 digits; where betainc converges the two agree
to 1e-40 (checked below for every row with a + b below 10^4).

Run: /usr/bin/python3 scripts/reference/incomplete_beta_reference.py
"""
import os
import random

import mpmath as mp

mp.mp.dps = 60

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "compute", "data",
                   "incomplete_beta_reference.csv")


def continued_fraction(x, a, b):
    tiny = mp.mpf(10) ** -200
    qab, qap, qam = a + b, a + 1, a - 1
    c, d = mp.mpf(1), 1 - qab * x / qap
    if abs(d) < tiny:
        d = tiny
    d = 1 / d
    h = d
    for m in range(1, 10_000_000):
        m2 = 2 * m
        aa = m * (b - m) * x / ((qam + m2) * (a + m2))
        d = 1 + aa * d
        d = tiny if abs(d) < tiny else d
        c = 1 + aa / c
        c = tiny if abs(c) < tiny else c
        d = 1 / d
        h *= d * c
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2))
        d = 1 + aa * d
        d = tiny if abs(d) < tiny else d
        c = 1 + aa / c
        c = tiny if abs(c) < tiny else c
        d = 1 / d
        delta = d * c
        h *= delta
        if abs(delta - 1) < mp.mpf(10) ** -55:
            return h
    raise RuntimeError(f"no convergence at x={x}, a={a}, b={b}")


def fraction_side(x, a, b):
    log_prefix = (a * mp.log(x) + b * mp.log1p(-x) + mp.loggamma(a + b) - mp.loggamma(a)
                  - mp.loggamma(b))
    return mp.exp(log_prefix) * continued_fraction(x, a, b) / a


def incomplete_beta(x, a, b):
    x, a, b = mp.mpf(x), mp.mpf(a), mp.mpf(b)
    if x < (a + 1) / (a + b + 2):
        return fraction_side(x, a, b)
    return 1 - fraction_side(1 - x, b, a)


def shapes():
    rng = random.Random(20261218)
    rows = []
    # Shape sums log-spread from 1 to 2.1e9, the first shape's share
    # log-spread too (a small shape beside a large one is the hard case).
    for i in range(48):
        total = 10 ** rng.uniform(0, 9.32)
        share = 10 ** rng.uniform(-9.3, 0) if i % 2 else rng.uniform(0.05, 0.95)
        a = max(0.5, round(2 * total * share) / 2)
        b = max(0.5, round(2 * total * (1 - share)) / 2)
        if i % 3 == 0:
            a, b = float(round(a) or 1), float(round(b) or 1)
        rows.append((a, b))
    # Shape sums near 2e9 and the limit of the shapes, 2^31 - 1.
    rows += [(1e9, 1e9), (2.5, 1978388152.0), (1978388152.0, 2.5), (151590479.0, 1884974580.0),
             (1.0, 2147483646.0), (0.5, 2147483646.5), (1073741823.0, 1073741824.0),
             (300.5, 1999999700.0), (30000.0, 1999970000.0)]
    return rows


def points(a, b, rng):
    mean = a / (a + b)
    sd = mp.sqrt(a * b / ((a + b) ** 2 * (a + b + 1)))
    out = []
    for k in (-6, -3, -1.5, -0.5, 0, 0.5, 1.5, 3, 6, rng.uniform(-4, 4)):
        x = float(mean + k * sd)
        if 0 < x < 1:
            out.append(x)
    return out


# The worst cases tools/margins/measure_beta_error found, at points around
# the one where the library strayed most (next to the branch switch
# x = (a + 1) / (a + b + 2), where I is near 1 on the direct branch).
WORST = [(0.5, 1856826628.0, 7.46267670668174240775e-10),
         (0.5, 1759687979.0, 7.70677295082544934237e-10),
         (0.5, 1744610072.0, 8.27791947181631602982e-10), (2.5, 1978388152.0, 1.766e-9)]


def main():
    rng = random.Random(4242)
    lines = ["# I_x(a, b) from mpmath at 60 digits: scripts/reference/incomplete_beta_reference.py",
             "a,b,x,I"]
    cases = [(a, b, points(mp.mpf(a), mp.mpf(b), rng)) for a, b in shapes()]
    cases += [(a, b, [x * (1 + k / 200) for k in range(-3, 4)]) for a, b, x in WORST]
    for a, b, xs in cases:
        for x in xs:
            value = incomplete_beta(x, a, b)
            if a + b < 1e4:
                check = mp.betainc(a, b, 0, x, regularized=True)
                assert abs(check - value) < mp.mpf(10) ** -40, (a, b, x, check, value)
            lines.append(f"{a:.1f},{b:.1f},{x.hex()},{mp.nstr(value, 30, min_fixed=1, max_fixed=0)}")
    with open(OUT, "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")
    print(f"{len(lines) - 2} rows written to {os.path.normpath(OUT)}")


if __name__ == "__main__":
    main()
