#!/usr/bin/python3
"""Makes tests/validation/tie_reference_intervals.csv: reference limits WITH
ties for every method, each tie model and both kinds of sides, computed
without any of Korvane's code.

Run by hand, from anywhere:

    /usr/bin/python3 scripts/make_tie_reference_table.py

It needs the Debian package python3-mpmath (numpy, when present, serves one
extra check). The build and the tests read the table it writes.

What it computes (docs/methods.md, sections 1, 2 and 6, gives the
definitions; docs/validation.md describes the table):

- The tail of one split, for each method family: exact (weight c), the
  binomial sum P(K <= x - 1) + c P(K = x), K ~ Binomial(n, p), summed in
  exact rational arithmetic; Bayesian, 1 - I_p(a + x, b + n - x), in exact
  rational arithmetic as a binomial sum where both shapes are whole, else
  mpmath's regularised incomplete beta function; Wald and score, the normal
  upper tail from mpmath's erfc. mpmath works at 30 digits.
- The weighted tail of a pass, every split summed: uniform, each of the
  T + 1 splits weighing 1 / (T + 1); binomial, split k weighing
  C(T, k) theta^k (1 - theta)^(T - k) with every split kept (the engine
  leaves out splits carrying at most 2^-64 in all, which moves the weighted
  tail by less than 2^-64); bound, only the split with every tie on the
  pass's own side.
- The tail target from the level as the engine reads it: the decimal
  rounded to the nearest 64-bit-significand (x87 long double) value, then
  (1 - level) / 2 for two sides, 1 - level for one side (both exact).
  Typed constants (C1, C2, C3, theta) are rounded the same way.
- The bisection: twenty steps on the multiples of 2^-21, starting at 1/2,
  the midpoint kept as the lower end where the weighted tail exceeds the
  target (strictly), the result the midpoint of the last bracket. The upper
  limit is the successes' pass; the lower limit is 1 minus the failures'
  pass (counts F + j, the prior exchanged, theta replaced by 1 - theta).
  One-sided rows run one pass at 1 - level; the open end is exactly 0 or 1.

A decision is a near-tie where the weighted tail at the midpoint lies
within NEAR (1e-9) of the target, far beyond the engine's own evaluation
error (its distribution library stops at 5e-12 relative), or where a Wald
or score split at the midpoint has a standardised distance below 1e-5, near
the stretch |z| < 3.2e-6 on which the engine's normal probability is
exactly 1/2, and taking that split's tail as 1/2 would change or blur the
decision. At a near-tie both branches are followed; the row lists every
limit they reach (the neighbouring grid points of the tied midpoint), and
the test accepts any of them. Everywhere else the test expects the limit
exactly, bit for bit.

The script stops with an error where its own computations disagree:
- with no ties, every limit it finds for the reference_intervals.csv cases
  with n <= 29 lies within 2^-21 (plus the row's tolerance) of that table's
  independent reference;
- the rational tails agree with mpmath's incomplete beta function, and
  mpmath's incomplete beta function (half-integer shapes) with the
  hypergeometric form x^a (1-x)^b 2F1(a + b, 1; a + 1; x) / (a B(a, b)),
  and the normal tail from erfc with mpmath's ncdf, at every point sampled;
- the binomial weights add up to exactly 1;
- for the families whose tail rises with the count (exact, Bayesian,
  score) the bound contains the uniform and binomial intervals;
- the long double rounding of every typed decimal agrees with numpy's
  longdouble where numpy has the x87 format.
"""

import csv
import math
import os
import sys
from fractions import Fraction

import mpmath

mpmath.mp.dps = 30

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "validation", "tie_reference_intervals.csv")
T0_TABLE = os.path.join(HERE, "..", "tests", "validation", "reference_intervals.csv")

STEPS = 20
ONE = 2 ** (STEPS + 1)  # p = 1 on the grid of 2^-21
NEAR = Fraction(1, 10 ** 9)
FLAT_Z = mpmath.mpf("1e-5")

LEVELS = ["0.90", "0.95", "0.99"]
THETA = "0.3"
# (S, F, T): successes, failures, ties.
CASES = [(s, f, t) for t in (1, 2, 6, 15) for s in (0, 1, 5) for f in (0, 3, 8)]
ONE_SIDED_CASES = [(0, 3, 2), (1, 8, 6), (5, 0, 1), (5, 3, 15), (1, 3, 2), (0, 0, 6)]
ONE_SIDED_LEVEL = "0.95"
# More than 64 splits, where the engine sums a beta family's pass from its
# two end entries instead of split by split: two-sided at one level.
MANY_TIES_CASES = [(2, 5, 70), (0, 9, 90)]
MANY_TIES_LEVEL = "0.95"

C1, C2, C3 = "0.02", "0.03", "0.75"
USER_PRIOR = ("2", "0.5")


# ---------------------------------------------------------------- numbers


def long_double(text):
    """The x87 long double nearest the decimal text (64-bit significand,
    ties to even), as an exact fraction."""
    value = Fraction(text)
    if value == 0:
        return value
    sign = -1 if value < 0 else 1
    value = abs(value)
    e = value.numerator.bit_length() - value.denominator.bit_length()
    if Fraction(2) ** e > value:
        e -= 1
    elif Fraction(2) ** (e + 1) <= value:
        e += 1
    scale = Fraction(2) ** (63 - e)
    q = value * scale
    whole = q.numerator // q.denominator
    rest = q - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1):
        whole += 1
    return sign * whole / scale


def check_long_double(text, value):
    try:
        import numpy as np
    except ImportError:
        return
    if np.finfo(np.longdouble).nmant != 63:
        return
    theirs = Fraction(*np.longdouble(text).as_integer_ratio())
    if theirs != value:
        sys.exit(f"long double of {text}: {value} here, {theirs} from numpy")


def mpf(fr):
    return mpmath.mpf(fr.numerator) / fr.denominator


def exact_decimal(fr):
    """A multiple of 2^-21 in [0, 1] written exactly."""
    if fr == 0 or fr == 1:
        return str(int(fr))
    num = fr.numerator * 10 ** 21 // fr.denominator
    if Fraction(num, 10 ** 21) != fr:
        sys.exit(f"{fr} is not a multiple of 2^-21")
    return ("0." + str(num).rjust(21, "0")).rstrip("0")


# ---------------------------------------------------------------- tails


def binom_cdf_exact(x, n, m):
    """P(K <= x), K ~ Binomial(n, m / ONE), as an exact fraction."""
    if x < 0:
        return Fraction(0)
    if x >= n:
        return Fraction(1)
    q = ONE - m
    total = sum(math.comb(n, j) * m ** j * q ** (n - j) for j in range(x + 1))
    return Fraction(total, ONE ** n)


def normal_upper(z):
    return mpmath.erfc(z / mpmath.sqrt(2)) / 2


class Setting:
    """One method with its settings, for one case (S, F, T) and level."""

    def __init__(self, method, cc, s, f, ties, t):
        self.method, self.cc = method, cc
        self.n = s + f + ties
        n = self.n
        self.options = ""
        self.c = None
        self.prior = None
        self.kind = None
        ccw = Fraction(1, 2 * n) if cc else Fraction(0)
        if method in ("clopper-pearson", "mid-p", "tailored-exact"):
            self.kind = "exact"
            self.c = {"clopper-pearson": Fraction(1), "mid-p": Fraction(1, 2)}.get(method)
            if method == "tailored-exact":
                self.c = long_double(C3)
                self.options = f"c3={C3}"
        elif method in ("jeffreys", "beta00", "beta11", "user-beta"):
            self.kind = "bayes"
            self.prior = {"jeffreys": (Fraction(1, 2), Fraction(1, 2)),
                          "beta00": (Fraction(0), Fraction(0)),
                          "beta11": (Fraction(1), Fraction(1))}.get(method)
            if method == "user-beta":
                self.prior = (long_double(USER_PRIOR[0]), long_double(USER_PRIOR[1]))
                self.options = f"prior_a={USER_PRIOR[0]} prior_b={USER_PRIOR[1]}"
        elif method in ("wald", "agresti-coull", "tailored-wald"):
            self.kind = "wald"
            self.u, self.v, self.w = mpmath.mpf(0), mpmath.mpf(n), mpf(ccw)
            if method == "agresti-coull":
                # z~ = 2 at a tail target strictly inside (0.024999, 0.025001).
                if Fraction("0.024999") < t < Fraction("0.025001"):
                    z = mpmath.mpf(2)
                else:
                    z = -mpmath.sqrt(2) * mpmath.erfinv(2 * mpf(t) - 1)
                self.u, self.v = z * z / 2, n + z * z
            if method == "tailored-wald":
                x_nom, n_nom = s + 1, n + 3
                self.u, self.v, self.w = mpmath.mpf(x_nom - s), mpmath.mpf(n_nom), mpf(long_double(C1))
                self.options = f"nominal_successes={x_nom} nominal_sample_size={n_nom} c1={C1}"
        else:
            self.kind = "score"
            self.A = mpf(ccw)
            if method == "tailored-score":
                self.A = mpf(long_double(C2))
                self.options = f"c2={C2}"
        self.cache = {}

    def refused(self, s, f):
        if self.method == "beta00":
            return s == 0 or f == 0
        return False

    def tail(self, x, m, prior):
        """The tail of a split with count x at p = m / ONE, as (value, flat):
        flat is the value the engine's library gives on its flat stretch
        (1/2), or None where no split is near it."""
        key = (x, m, prior)
        if key in self.cache:
            return self.cache[key]
        n = self.n
        flat = None
        if self.kind == "exact":
            below = binom_cdf_exact(x - 1, n, m)
            at = binom_cdf_exact(x, n, m) - below
            value = mpf(below + self.c * at)
        elif self.kind == "bayes":
            a, b = prior[0] + x, prior[1] + n - x
            if a.denominator == 1 and b.denominator == 1:
                # 1 - I_p(a, b) = P(Binomial(a + b - 1, p) <= a - 1).
                value = mpf(binom_cdf_exact(int(a) - 1, int(a + b) - 1, m))
            else:
                value = 1 - mpmath.betainc(mpf(a), mpf(b), 0, mpf(Fraction(m, ONE)),
                                           regularized=True)
        elif self.kind == "wald":
            e = (x + self.u) / self.v
            r = e * (1 - e)
            if r <= 0:
                value = mpmath.mpf(1) if e >= 1 else mpmath.mpf(0)
            else:
                z = (mpf(Fraction(m, ONE)) - (e + self.w)) / mpmath.sqrt(r / self.v)
                value = normal_upper(z)
                if abs(z) < FLAT_Z:
                    flat = mpmath.mpf(1) / 2
        else:
            p = mpf(Fraction(m, ONE))
            z = (p - (mpmath.mpf(x) / n + self.A)) / mpmath.sqrt(p * (1 - p) / n)
            value = normal_upper(z)
            if abs(z) < FLAT_Z:
                flat = mpmath.mpf(1) / 2
        self.cache[key] = (value, flat)
        return value, flat


def weights_for(model, ties, theta, own_side):
    """{k: weight} of the splits of a pass, k ties on the pass's own side;
    own_side is theta for the successes' pass and 1 - theta for the
    failures'."""
    if model == "uniform":
        return {k: Fraction(1, ties + 1) for k in range(ties + 1)}
    if model == "bound":
        return {ties: Fraction(1)}
    w = {k: math.comb(ties, k) * own_side ** k * (1 - own_side) ** (ties - k)
         for k in range(ties + 1)}
    if sum(w.values()) != 1:
        sys.exit(f"binomial weights of T = {ties}, theta = {own_side} add up to {sum(w.values())}")
    return {k: v for k, v in w.items() if v != 0}


class Pass:
    """The weighted tail of one pass and its bisection."""

    def __init__(self, setting, x0, weights, prior, t):
        self.setting, self.x0, self.prior, self.t = setting, x0, prior, t
        self.weights = [(k, mpf(w)) for k, w in sorted(weights.items())]
        self.tm = mpf(t)
        self.closest = None  # (distance, p) of the nearest ambiguous decision

    def decide(self, m):
        """(exceeds, ambiguous, distance, flat) at the midpoint m / ONE; flat
        when the ambiguity comes from a split on the normal's flat stretch."""
        total, flat_total, any_flat = mpmath.mpf(0), mpmath.mpf(0), False
        for k, w in self.weights:
            value, flat = self.setting.tail(self.x0 + k, m, self.prior)
            total += w * value
            flat_total += w * (value if flat is None else flat)
            any_flat = any_flat or flat is not None
        gap = total - self.tm
        exceeds = gap > 0
        distance = abs(gap)
        ambiguous = distance <= mpf(NEAR)
        by_flat = False
        if any_flat:
            fgap = flat_total - self.tm
            if (fgap > 0) != exceeds or abs(fgap) <= mpf(NEAR):
                by_flat = not ambiguous
                ambiguous = True
        return exceeds, ambiguous, distance, by_flat

    def bisect(self):
        """(the result under mpmath's decisions, every result a near-tie can
        give), both as grid indices m (p = m / ONE)."""
        results = set()
        main = None

        def run(lo, hi, m, step, primary):
            nonlocal main
            while step < STEPS:
                exceeds, ambiguous, distance, by_flat = self.decide(m)
                if ambiguous:
                    if self.closest is None or distance < self.closest[0]:
                        self.closest = (distance, m, by_flat)
                    if len(results) > 16:
                        sys.exit("too many near-ties in one pass")
                    # The other branch.
                    if not exceeds:
                        run(m, hi, (m + hi) // 2, step + 1, False)
                    else:
                        run(lo, m, (lo + m) // 2, step + 1, False)
                if exceeds:
                    lo = m
                else:
                    hi = m
                m = (lo + hi) // 2
                step += 1
            results.add(m)
            if primary:
                main = m

        run(0, ONE, ONE // 2, 0, True)
        return main, results


# ---------------------------------------------------------------- a row


def target(level, sides):
    lv = long_double(level)
    check_long_double(level, lv)
    return (1 - lv) / 2 if sides == "two" else 1 - lv


def limits(setting, s, f, ties, t, model, sides):
    """The row's limits as grid fractions, the alternatives, and a note."""
    theta = long_double(THETA)
    a, b = setting.prior if setting.prior else (None, None)
    out = {}
    notes = []
    for side in ("upper", "lower"):
        if (sides == "upper" and side == "lower") or (sides == "lower" and side == "upper"):
            continue
        if side == "upper":
            ps = Pass(setting, s, weights_for(model, ties, theta, theta), (a, b), t)
        else:
            ps = Pass(setting, f, weights_for(model, ties, theta, 1 - theta), (b, a), t)
        main, every = ps.bisect()
        if side == "upper":
            out[side] = (Fraction(main, ONE), sorted(Fraction(m, ONE) for m in every))
        else:
            out[side] = (1 - Fraction(main, ONE), sorted(1 - Fraction(m, ONE) for m in every))
        if ps.closest is not None:
            at = Fraction(ps.closest[1], ONE)
            at = at if side == "upper" else 1 - at
            notes.append(f"{side}: {mpmath.nstr(ps.closest[0], 3)} from the target "
                         f"at the candidate {exact_decimal(at)}"
                         + (" (a split on the normal's flat stretch)" if ps.closest[2] else ""))
    if sides == "upper":
        out["lower"] = (Fraction(0), [Fraction(0)])
    if sides == "lower":
        out["upper"] = (Fraction(1), [Fraction(1)])
    return out, "; ".join(notes)


SETTINGS = [
    ("wald", 0), ("wald", 1), ("agresti-coull", 0), ("agresti-coull", 1), ("tailored-wald", 0),
    ("wilson", 0), ("wilson", 1), ("tailored-score", 0),
    ("clopper-pearson", 0), ("mid-p", 0), ("tailored-exact", 0),
    ("jeffreys", 0), ("beta00", 0), ("beta11", 0), ("user-beta", 0),
]
MODELS = ["uniform", "binomial", "bound"]


# ---------------------------------------------------------------- checks


def check_against_t0_table():
    """With no ties, the limits found here lie within 2^-21 plus the row's
    tolerance of the independent references of reference_intervals.csv."""
    with open(T0_TABLE) as fh:
        lines = [line for line in fh if not line.startswith("#")]
    worst = 0.0
    count = 0
    for row in csv.DictReader(lines):
        n, x = int(row["n"]), int(row["successes"])
        if n > 29:
            continue
        options = dict(o.split("=") for o in row["options"].split())
        method = row["method"]
        lv = long_double(row["level"])
        t = (1 - lv) / 2
        setting = Setting(method, row["cc"] == "1", x, n - x, 0, t)
        # The table's own settings in place of this table's.
        if "c3" in options:
            setting.c = long_double(options["c3"])
        if "c2" in options:
            setting.A = mpf(long_double(options["c2"]))
        if "prior_a" in options:
            setting.prior = (long_double(options["prior_a"]), long_double(options["prior_b"]))
        if "nominal_successes" in options:
            setting.u = mpmath.mpf(int(options["nominal_successes"]) - x)
            setting.v = mpmath.mpf(int(options["nominal_sample_size"]))
            setting.w = mpf(long_double(options["c1"]))
        a, b = setting.prior if setting.prior else (None, None)
        up, _ = Pass(setting, x, {0: Fraction(1)}, (a, b), t).bisect()
        down, _ = Pass(setting, n - x, {0: Fraction(1)}, (b, a), t).bisect()
        lower, upper = 1 - Fraction(down, ONE), Fraction(up, ONE)
        if row["reason"]:
            ref = (float(row["defined_lower"]), float(row["defined_upper"]))
        else:
            ref = (float(row["lower"]), float(row["upper"]))
        d = max(abs(float(lower) - ref[0]), abs(float(upper) - ref[1]))
        allowed = 2.0 ** -21 + float(row["tolerance"]) + 1e-15
        if not d <= allowed:
            sys.exit(f"T = 0 check: {method} cc={row['cc']} {row['options']} x={x} n={n} "
                     f"level {row['level']}: {float(lower)} to {float(upper)} here, "
                     f"{ref} in reference_intervals.csv ({d:.3g})")
        worst = max(worst, d)
        count += 1
    return count, worst


def check_tail_evaluations():
    """The rational tails against mpmath's incomplete beta function, that
    function against the hypergeometric form, and erfc against ncdf."""
    worst = mpmath.mpf(0)
    for n in (1, 4, 9, 24):
        for m in (1, 3 * ONE // 17, ONE // 2, ONE - 5):
            p = mpf(Fraction(m, ONE))
            for x in range(n + 1):
                if x < n:
                    rational = mpf(1 - binom_cdf_exact(x, n, m))
                    beta = mpmath.betainc(x + 1, n - x, 0, p, regularized=True)
                    worst = max(worst, abs(rational - beta))
                for a, b in ((x + mpmath.mpf(0.5), n - x + mpmath.mpf(0.5)),
                             (x + 2, n - x + mpmath.mpf(0.5)), (x + mpmath.mpf(0.5), n - x + 2)):
                    beta = mpmath.betainc(a, b, 0, p, regularized=True)
                    hyper = (p ** a * (1 - p) ** b * mpmath.hyp2f1(a + b, 1, a + 1, p)
                             / (a * mpmath.beta(a, b)))
                    worst = max(worst, abs(beta - hyper))
    for z in (-9, -2.5, -1e-7, 0, 3e-6, 0.7, 4, 8.5):
        z = mpmath.mpf(z)
        worst = max(worst, abs(normal_upper(z) - (1 - mpmath.ncdf(z))))
    if not worst < mpmath.mpf("1e-25"):
        sys.exit(f"tail evaluations disagree by {mpmath.nstr(worst, 3)}")
    return worst


# ---------------------------------------------------------------- main


def main():
    tails_worst = check_tail_evaluations()
    t0_count, t0_worst = check_against_t0_table()
    print(f"T = 0: {t0_count} rows of reference_intervals.csv within 2^-21 "
          f"(largest {t0_worst:.3g})", file=sys.stderr)

    rows = []
    near_rows = 0
    contain_checked = 0
    jobs = [(c, lv, "two") for c in CASES for lv in LEVELS]
    jobs += [(c, ONE_SIDED_LEVEL, sd) for c in ONE_SIDED_CASES for sd in ("lower", "upper")]
    jobs += [(c, MANY_TIES_LEVEL, "two") for c in MANY_TIES_CASES]
    for (s, f, ties), level, sides in jobs:
        t = target(level, sides)
        for method, cc in SETTINGS:
            found = {}
            # One setting for the three models: they share its split tails.
            setting = Setting(method, cc, s, f, ties, t)
            if setting.refused(s, f):
                continue
            for model in MODELS:
                out, note = limits(setting, s, f, ties, t, model, sides)
                found[model] = (out, note)
                (lo, lo_all), (up, up_all) = out["lower"], out["upper"]
                lo_alt = [v for v in lo_all if v != lo]
                up_alt = [v for v in up_all if v != up]
                if note:
                    near_rows += 1
                rows.append({
                    "method": method, "cc": cc, "options": setting.options,
                    "tie_model": model, "theta": THETA if model == "binomial" else "",
                    "sides": sides, "level": level,
                    "successes": s, "failures": f, "ties": ties,
                    "lower": exact_decimal(lo), "upper": exact_decimal(up),
                    "lower_also": " ".join(exact_decimal(v) for v in lo_alt),
                    "upper_also": " ".join(exact_decimal(v) for v in up_alt),
                    "near_tie": note,
                })
            # The bound holds the other two where every split's tail rises
            # with its count.
            if found and setting.kind in ("exact", "bayes", "score"):
                b_out, b_note = found["bound"]
                for model in ("uniform", "binomial"):
                    out, note = found[model]
                    if note or b_note:
                        continue
                    contain_checked += 1
                    if not (b_out["lower"][0] <= out["lower"][0] and out["upper"][0] <= b_out["upper"][0]):
                        sys.exit(f"bound does not contain {model}: {method} {s} {f} {ties} {level} {sides}")
        print(f"{s} {f} {ties} {level} {sides}: {len(rows)} rows", file=sys.stderr)

    methods = sorted({r["method"] for r in rows})
    with open(OUT, "w", newline="") as out:
        out.write(
            "# Reference limits with ties, made by scripts/make_tie_reference_table.py with\n"
            f"# mpmath {mpmath.__version__} at 30 digits: every split's tail (exact rational binomial\n"
            "# sums for the exact family and whole beta shapes, mpmath betainc and erfc\n"
            "# otherwise), the weighted tail of every split of the tie model (uniform,\n"
            f"# binomial with theta {THETA} and every split kept, bound), and the engine's\n"
            "# bisection: 20 steps on the multiples of 2^-21 against the long double\n"
            "# tail target. Limits are exact; a near-tie (a decision within 1e-9 of the\n"
            "# target, or next to the normal's flat stretch) lists the other limits its\n"
            "# branches reach in lower_also / upper_also.\n"
            f"# {len(rows)} rows, {len(methods)} methods, {near_rows} rows with a near-tie;\n"
            f"# checks: {t0_count} no-tie rows of reference_intervals.csv within 2^-21\n"
            f"# (largest {t0_worst:.3g}), tail evaluations agree within "
            f"{mpmath.nstr(tails_worst, 2)}, bound\n"
            f"# contains uniform and binomial in {contain_checked} comparisons.\n")
        writer = csv.DictWriter(out, fieldnames=list(rows[0].keys()), lineterminator="\n")
        writer.writeheader()
        writer.writerows(rows)
    print(f"{len(rows)} rows, {near_rows} near-ties, {contain_checked} containment checks",
          file=sys.stderr)


if __name__ == "__main__":
    main()
