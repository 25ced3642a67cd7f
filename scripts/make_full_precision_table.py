#!/usr/bin/python3
"""Reference limits for korvane-cli --precision full, from mpmath.

Writes tests/validation/full_precision_intervals.csv: for each case the
crossing of the tie average with the tail target, every split's tail
evaluated by mpmath at 50 digits (the regularised incomplete beta function
for the exact and Bayesian methods, erfc for Wald and Wilson), found by
bisection in the logarithm of the limit and polished by mpmath's root
finder to 30 digits. The limits are written with 21 significant digits,
more than a double carries, so that the test can measure its distance in
units in the last place of the double.

The tie average is the mean over k = 0..T of the tail of the count S + k
(upper limit, at p) or F + k (lower limit, at p = 1 - L, the prior's
parameters exchanged). A limit is exactly 0 (or 1) where the tie average at
that end already meets the target.

The level and a user-defined prior's a and b are taken as the test holds
them, the long double (64-bit significand) nearest the decimal: for a small
prior shape the crossing moves by 1/a parts per part of the target, so the
level's own rounding (2e-17 of the target at 0.999) is a good part of a
unit of the double.

Needs the Debian package python3-mpmath; the test reads the table and
needs nothing of this script. Run by hand from the repository's root:

    /usr/bin/python3 scripts/make_full_precision_table.py

It takes under a minute of processor time.
"""

import csv
import decimal
import os
import sys

import mpmath

mpmath.mp.dps = 50
OUT = os.path.join("tests", "validation", "full_precision_intervals.csv")

PRIORS = {"jeffreys": (0.5, 0.5), "beta11": (1, 1), "beta00": (0, 0)}


def normal_tail(z):
    """1 - Phi(z)."""
    return mpmath.erfc(z / mpmath.sqrt(2)) / 2


def split_tail(method, x, n, p, prior, cc):
    """The tail of one split with count x of n at the proportion p."""
    if method in ("clopper-pearson", "mid-p"):
        c = mpmath.mpf(1) if method == "clopper-pearson" else mpmath.mpf("0.5")
        at_most = mpmath.mpf(1) if x >= n else mpmath.betainc(x + 1, n - x, p, 1, regularized=True)
        below = mpmath.mpf(0) if x <= 0 else mpmath.betainc(x, n - x + 1, p, 1, regularized=True)
        return c * at_most + (1 - c) * below
    if method in PRIORS or method == "user-beta":
        a, b = prior
        return mpmath.betainc(a + x, b + n - x, p, 1, regularized=True)
    if method == "wald":
        e = mpmath.mpf(x) / n
        w = mpmath.mpf(1) / (2 * n) if cc else 0
        r = e * (1 - e)
        if r <= 0:
            return mpmath.mpf(1) if e == 1 else mpmath.mpf(0)
        return normal_tail((p - (e + w)) / mpmath.sqrt(r / n))
    if method == "wilson":
        a = mpmath.mpf(1) / (2 * n) if cc else 0
        se = mpmath.sqrt(p * (1 - p) / n)
        d = p - (mpmath.mpf(x) / n + a)
        if se == 0:
            return mpmath.mpf("0.5") if d == 0 else (mpmath.mpf(0) if d > 0 else mpmath.mpf(1))
        return normal_tail(d / se)
    raise ValueError(method)


def exact(value):
    """A double written out in full as a decimal."""
    return str(decimal.Decimal(value))


def long_double(text):
    """The long double nearest the decimal text, as strtold reads it."""
    with mpmath.workprec(64):
        value = mpmath.mpf(text)
    return +value


def tie_average(method, x0, ties, n, p, prior, cc):
    return mpmath.fsum(split_tail(method, x0 + k, n, p, prior, cc) for k in range(ties + 1)) / (ties + 1)


def limit(method, s, f, ties, level, upper, cc, prior=None):
    """The upper limit (successes' pass at p = y) or the lower one
    (failures' pass at p = 1 - y), as y. prior: the user-defined prior's
    (a, b) as decimal texts, taken exactly."""
    n = s + f + ties
    t = (1 - long_double(level)) / 2
    a, b = (long_double(prior[0]), long_double(prior[1])) if prior else PRIORS.get(method, (0, 0))
    if upper:
        gap = lambda y: tie_average(method, s, ties, n, y, (a, b), cc) - t
    else:
        gap = lambda y: t - tie_average(method, f, ties, n, 1 - y, (b, a), cc)
    if gap(mpmath.mpf(1)) >= 0:
        return mpmath.mpf(1)
    if gap(mpmath.mpf(0)) <= 0:
        return mpmath.mpf(0)
    # Bisection in log y from 1e-40 to 1: the crossing of a monotone gap.
    lo, hi = mpmath.mpf("1e-40"), mpmath.mpf(1)
    if gap(lo) <= 0:
        raise ValueError("crossing below 1e-40")
    for _ in range(80):
        mid = mpmath.sqrt(lo * hi)
        if gap(mid) > 0:
            lo = mid
        else:
            hi = mid
    for _ in range(200):
        if hi - lo <= hi * mpmath.mpf("1e-32"):
            break
        mid = (lo + hi) / 2
        if gap(mid) > 0:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


CASES = [
    # Rare events without ties: limits below 1e-5.
    ("clopper-pearson", 1, 99999, 0, "0.95", 0),
    ("clopper-pearson", 0, 20, 0, "0.95", 0),
    ("clopper-pearson", 2, 999998, 0, "0.99", 0),
    ("mid-p", 1, 199999, 0, "0.95", 0),
    ("jeffreys", 0, 100000, 0, "0.95", 0),
    ("jeffreys", 3, 3000000, 0, "0.9", 0),
    ("beta11", 0, 500000, 0, "0.95", 0),
    ("wilson", 1, 99999, 0, "0.95", 0),
    ("wilson", 0, 300000, 0, "0.99", 0),
    ("clopper-pearson", 3, 9999997, 0, "0.95", 0),
    # Rare events with ties.
    ("clopper-pearson", 1, 99990, 9, "0.95", 0),
    ("clopper-pearson", 0, 200000, 3, "0.95", 0),
    ("mid-p", 0, 150000, 5, "0.95", 0),
    ("jeffreys", 0, 100000, 4, "0.95", 0),
    ("jeffreys", 2, 400000, 7, "0.99", 0),
    ("beta11", 1, 250000, 2, "0.95", 0),
    ("wilson", 1, 99995, 4, "0.95", 0),
    ("mid-p", 2, 4999990, 8, "0.95", 0),
    # Small cases with ties, among them one past the many-ties threshold.
    ("clopper-pearson", 5, 3, 2, "0.95", 0),
    ("clopper-pearson", 0, 20, 38, "0.95", 0),
    ("clopper-pearson", 0, 20, 40, "0.95", 0),
    ("clopper-pearson", 1, 30, 70, "0.9", 0),
    ("mid-p", 2, 7, 4, "0.95", 0),
    ("jeffreys", 5, 3, 2, "0.95", 0),
    ("jeffreys", 0, 10, 3, "0.99", 0),
    ("jeffreys", 3, 60, 80, "0.95", 0),
    ("beta11", 10, 10, 5, "0.9", 0),
    ("beta00", 1, 12, 6, "0.95", 0),
    ("wald", 5, 3, 2, "0.95", 0),
    ("wald", 4, 9, 6, "0.95", 1),
    ("wilson", 5, 3, 2, "0.95", 0),
    ("wilson", 0, 15, 5, "0.95", 1),
    ("wilson", 2, 40, 75, "0.9", 0),
    # The user-defined prior: a fractional shape beside a large count, where
    # the crossing moves by about 85 parts of its size per part of a, and a
    # change of a in its twelfth digit moves it by thousands of doubles.
    ("user-beta", 0, 1000000, 0, "0.999", 0, ("0.39355469", "2.8408203125")),
    ("user-beta", 0, 1000000, 0, "0.999", 0, ("0.393554690001", "2.8408203125")),
    # The first case as korvane-cli holds it: its field reader makes
    # 0.39355469000000004 of "0.39355469" (a unit above the nearest double)
    # and the double nearest 0.999 of "0.999"; each written out exactly.
    ("user-beta", 0, 1000000, 0, exact(0.999), 0, (exact(0.39355469000000004), "2.8408203125")),
    ("user-beta", 0, 400000, 3, "0.99", 0, ("0.125", "0.75")),
    ("user-beta", 2, 30, 4, "0.95", 0, ("1.7", "0.3")),
]


def digits(v):
    if v == 0 or v == 1:
        return str(int(v))
    return mpmath.nstr(v, 21, min_fixed=1, max_fixed=0)


def main():
    rows = []
    for method, s, f, ties, level, cc, *rest in CASES:
        prior = rest[0] if rest else None
        lower = limit(method, s, f, ties, level, False, cc, prior)
        upper = limit(method, s, f, ties, level, True, cc, prior)
        prior_a, prior_b = prior if prior else ("", "")
        rows.append([method, cc, level, prior_a, prior_b, s, f, ties, digits(lower), digits(upper)])
        print(method, s, f, ties, level, cc, prior_a, prior_b, digits(lower), digits(upper), file=sys.stderr)
    with open(OUT, "w", newline="") as out:
        out.write("# Limits in full precision: the crossing of the tie average with the tail\n"
                  "# target, from mpmath " + mpmath.__version__ + " at 50 digits; made by\n"
                  "# scripts/make_full_precision_table.py. 0 and 1 are the exact ends.\n")
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(["method", "cc", "level", "prior_a", "prior_b", "successes", "failures", "ties",
                         "lower", "upper"])
        writer.writerows(rows)


if __name__ == "__main__":
    main()
