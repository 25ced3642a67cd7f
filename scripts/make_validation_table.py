#!/usr/bin/python3
"""Makes tests/validation/reference_intervals.csv: reference limits for every
textbook method with no ties, from software that shares no code with Korvane.

Run by hand, from anywhere:

    /usr/bin/python3 scripts/make_validation_table.py

It needs the Debian packages python3-statsmodels, python3-scipy,
python3-mpmath and r-base-core (Rscript). They are needed by this script
only: the build and the tests read the table it writes.

Peers, one per method (docs/validation.md gives the details):
  wald            statsmodels proportion_confint(method="normal")
  wald --cc       the same, widened by 1/(2n) each side, clipped to [0, 1]
  agresti-coull   statsmodels proportion_confint(method="agresti_coull")
  wilson          statsmodels proportion_confint(method="wilson")
  wilson --cc     R prop.test(x, n, p = p0, conf.level, correct = TRUE)
  clopper-pearson R binom.test(x, n, conf.level = level)
  mid-p           mpmath: bisection on the binomial tail sums, 30 digits
  jeffreys        statsmodels proportion_confint(method="jeffreys")
  beta(a, b)      scipy.stats.beta.ppf / isf on the posterior
and second opinions that must agree with the first (the script stops if
not): scipy binomtest(...).proportion_ci(method="exact", "wilson",
"wilsoncc"), statsmodels method="beta", R qbeta, mpmath for Clopper-Pearson.

A row that differs from its peer by Korvane's definition carries the reason
and the limits that definition gives, taken from a peer as well.
"""

import csv
import io
import math
import os
import subprocess
import sys
import tempfile
import warnings

import mpmath
import numpy as np
import scipy
import statsmodels
from scipy import optimize, stats
from statsmodels.stats.proportion import proportion_confint

mpmath.mp.dps = 30

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "validation", "reference_intervals.csv")

LEVELS = ["0.90", "0.95", "0.99"]
SIZES = [1, 2, 3, 5, 10, 29, 100, 263, 1000, 10000, 100000]

# How far each peer's own value may be from the exact limit.
TOL_CLOSED = 1e-12   # closed forms evaluated in double precision
TOL_ITER = 1e-10     # beta quantiles (R qbeta, scipy beta.ppf/isf)
TOL_MP = 1e-15       # mpmath at 30 digits, rounded to double

# Second opinions must agree with the first within this.
CROSS = 1e-9

USER_PRIOR = (2.0, 0.5)
MIDP_GENERAL_C3 = 0.75


def grid():
    cases = []
    for n in SIZES:
        xs = sorted({0, 1, n // 3, n // 2, n - 1, n})
        cases += [(x, n) for x in xs if 0 <= x <= n]
    return cases


def fmt(v):
    return repr(float(v))


# ---------------------------------------------------------------- mpmath


def binom_tail_sum(x, n, p, upward):
    """P(X >= x) when upward, else P(X <= x), and P(X = x), for X ~ binomial(n, p),
    summed away from x until the terms no longer matter at 30 digits."""
    p = mpmath.mpf(p)
    if (upward and x > n) or (not upward and x < 0):
        return mpmath.mpf(0), mpmath.mpf(0)
    q = 1 - p
    logterm = (mpmath.loggamma(n + 1) - mpmath.loggamma(x + 1) - mpmath.loggamma(n - x + 1)
               + (x * mpmath.log(p) if x > 0 else 0) + ((n - x) * mpmath.log(q) if n > x else 0))
    term = mpmath.exp(logterm)
    at_x = term
    total = term
    k = x
    ratio_base = p / q if upward else q / p
    while (upward and k < n) or (not upward and k > 0):
        if upward:
            term = term * (n - k) / (k + 1) * ratio_base
            k += 1
        else:
            term = term * k / (n - k + 1) * ratio_base
            k -= 1
        total += term
        if term < total * mpmath.mpf("1e-40"):
            break
    return total, at_x


def mp_bisect(f, lo, hi, steps=110):
    """Root of a monotone f on [lo, hi]; f(lo) and f(hi) of opposite signs."""
    lo, hi = mpmath.mpf(lo), mpmath.mpf(hi)
    flo = f(lo)
    for _ in range(steps):
        mid = (lo + hi) / 2
        fm = f(mid)
        if (fm > 0) == (flo > 0):
            lo, flo = mid, fm
        else:
            hi = mid
    return (lo + hi) / 2


def mp_root(f, lo, hi):
    """Root of a monotone f whose sign changes on [lo, hi]: Anderson-Bjoerck
    from mpmath, with plain bisection if it does not converge."""
    lo, hi = mpmath.mpf(lo), mpmath.mpf(hi)
    try:
        root = mpmath.findroot(f, (lo, hi), solver="anderson")
        if lo <= root <= hi:
            return root
    except (ValueError, ZeroDivisionError):
        pass
    return mp_bisect(f, lo, hi)


def bracket(f, lo, hi):
    """[lo, hi] widened until f changes sign on it, within (0, 1)."""
    eps = mpmath.mpf(2) ** -100
    lo, hi = max(eps, mpmath.mpf(lo)), min(1 - eps, mpmath.mpf(hi))
    width = max(hi - lo, mpmath.mpf("1e-12"))
    while lo > eps and (f(lo) > 0) == (f(hi) > 0):
        lo = max(eps, lo - width)
        hi = min(1 - eps, hi + width)
        width *= 4
    while (f(lo) > 0) == (f(hi) > 0) and hi < 1 - eps:
        hi = min(1 - eps, hi + width)
        width *= 4
    return lo, hi


def mp_weighted_exact(x, n, level, c):
    """Limits of the exact interval with weight c on P(X = x):
    upper solves P(X <= x - 1) + c P(X = x) = t,
    lower solves P(X >= x + 1) + c P(X = x) = t,
    with t = (1 - level) / 2. c = 1: Clopper-Pearson; c = 1/2: mid-p.
    Roots are searched between the Clopper-Pearson limits of x - 1 and x
    (x and x + 1 for the lower limit), which enclose them."""
    t = (1 - mpmath.mpf(level)) / 2
    tf = float(t)
    c = mpmath.mpf(c)
    eps = mpmath.mpf(2) ** -100

    def upper_tail(p):  # decreasing in p
        below, at = binom_tail_sum(x, n, p, upward=False)
        return below - at + c * at - t

    def lower_tail(p):  # increasing in p
        above, at = binom_tail_sum(x, n, p, upward=True)
        return above - at + c * at - t

    if upper_tail(1 - eps) > 0:
        upper = mpmath.mpf(1)
    else:
        lo = stats.beta.isf(tf, x, n - x + 1) if x > 0 else 0.0
        hi = stats.beta.isf(tf, x + 1, n - x) if x < n else 1.0
        upper = mp_root(upper_tail, *bracket(upper_tail, lo, hi))
    if lower_tail(eps) > 0:
        lower = mpmath.mpf(0)
    else:
        lo = stats.beta.ppf(tf, x, n - x + 1) if x > 0 else 0.0
        hi = stats.beta.ppf(tf, x + 1, n - x) if x < n else 1.0
        lower = mp_root(lower_tail, *bracket(lower_tail, lo, hi))
    return lower, upper


def scipy_midp(x, n, level):
    """Mid-p limits from scipy's binomial distribution and brentq, in double
    precision: the second opinion on the mpmath values."""
    t = (1 - float(level)) / 2
    dist = stats.binom

    def upper_tail(p):
        return dist.cdf(x - 1, n, p) + 0.5 * dist.pmf(x, n, p) - t

    def lower_tail(p):
        return dist.sf(x, n, p) + 0.5 * dist.pmf(x, n, p) - t

    tiny = 1e-300
    upper = 1.0 if upper_tail(1 - 1e-16) > 0 else optimize.brentq(upper_tail, tiny, 1,
                                                                  xtol=1e-15)
    lower = 0.0 if lower_tail(tiny) > 0 else optimize.brentq(lower_tail, 0, 1 - 1e-16,
                                                            xtol=1e-15)
    return lower, upper


def mp_wald(x, n, level, cc):
    z = -mpmath.sqrt(2) * mpmath.erfinv(2 * ((1 - mpmath.mpf(level)) / 2) - 1)
    ph = mpmath.mpf(x) / n
    half = z * mpmath.sqrt(ph * (1 - ph) / n) + (mpmath.mpf(1) / (2 * n) if cc else 0)
    return max(mpmath.mpf(0), ph - half), min(mpmath.mpf(1), ph + half)


def mp_wilson(x, n, level, cc):
    """Roots of |x/n - p| - cc/(2n) = z sqrt(p(1-p)/n), 0 and 1 at x = 0 and n."""
    z = -mpmath.sqrt(2) * mpmath.erfinv(2 * ((1 - mpmath.mpf(level)) / 2) - 1)
    shift = mpmath.mpf(1) / (2 * n) if cc else 0
    n = mpmath.mpf(n)

    def root(centre, sign):
        if sign < 0 and centre <= 0:
            return mpmath.mpf(0)
        if sign > 0 and centre >= 1:
            return mpmath.mpf(1)
        a = 1 + z * z / n
        b = -(2 * centre + z * z / n)
        c = centre * centre
        return (-b + sign * mpmath.sqrt(b * b - 4 * a * c)) / (2 * a)

    return root(x / n - shift, -1), root(x / n + shift, +1)


# ---------------------------------------------------------------- R


R_PROGRAM = r"""
args <- commandArgs(trailingOnly = TRUE)
req <- read.csv(args[1], stringsAsFactors = FALSE)
out <- character(nrow(req))
for (i in seq_len(nrow(req))) {
  r <- req[i, ]
  if (r$kind == "binom") {
    ci <- binom.test(r$x, r$n, conf.level = r$level)$conf.int
  } else if (r$kind == "prop") {
    ci <- suppressWarnings(prop.test(r$x, r$n, p = r$p0, conf.level = r$level,
                                     correct = TRUE)$conf.int)
  } else {
    t <- (1 - r$level) / 2
    ci <- c(qbeta(t, r$a, r$b), qbeta(t, r$a, r$b, lower.tail = FALSE))
  }
  out[i] <- sprintf("%d,%.17g,%.17g", r$id, ci[1], ci[2])
}
writeLines(out, args[2])
"""


def run_r(requests):
    with tempfile.TemporaryDirectory() as d:
        req = os.path.join(d, "req.csv")
        res = os.path.join(d, "res.csv")
        prog = os.path.join(d, "peer.R")
        with open(prog, "w") as f:
            f.write(R_PROGRAM)
        with open(req, "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["id", "kind", "x", "n", "level", "p0", "a", "b"])
            for i, r in enumerate(requests):
                w.writerow([i, r["kind"], r.get("x", 0), r.get("n", 1), r["level"],
                            r.get("p0", 0.5), r.get("a", 1), r.get("b", 1)])
        subprocess.run(["Rscript", "--vanilla", prog, req, res], check=True)
        results = {}
        with open(res) as f:
            for line in f:
                i, lo, hi = line.strip().split(",")
                results[int(i)] = (float(lo), float(hi))
    return [results[i] for i in range(len(requests))]


def r_version():
    out = subprocess.run(["Rscript", "--vanilla", "-e", "cat(R.version.string)"],
                         check=True, capture_output=True, text=True).stdout
    return out.strip()


def prop_test_null(x, n):
    """A null proportion p0 with |x - n p0| >= 1/2: prop.test shrinks its
    continuity correction to |x - n p0| when that is smaller, which would
    drop the correction at x = n/2 with the default p0 = 1/2."""
    if abs(x - n * 0.5) >= 0.5:
        return 0.5
    return 0.25


# ---------------------------------------------------------------- rows


class Table:
    def __init__(self):
        self.rows = []
        self.cross = {}  # name -> largest disagreement between two peers

    def add(self, method, level, x, n, peer, limits, tol, cc=False, options="",
            reason="", defined_by="", defined=None, note=""):
        lo, hi = limits
        self.rows.append({
            "method": method, "cc": "1" if cc else "0", "options": options,
            "level": level, "successes": x, "n": n,
            "peer": peer, "lower": fmt(lo), "upper": fmt(hi), "tolerance": repr(tol),
            "reason": reason, "defined_by": defined_by,
            "defined_lower": fmt(defined[0]) if defined else "",
            "defined_upper": fmt(defined[1]) if defined else "",
            "note": note,
        })

    def agree(self, name, a, b):
        d = max(abs(float(a[0]) - float(b[0])), abs(float(a[1]) - float(b[1])))
        self.cross[name] = max(self.cross.get(name, 0.0), d)
        if not d <= CROSS:
            sys.exit(f"{name}: peers disagree by {d:.3g}: {a} against {b}")


def sm(x, n, level, method):
    lo, hi = proportion_confint(x, n, alpha=1 - float(level), method=method)
    return float(lo), float(hi)


def beta_limits(a, b, level):
    t = (1 - float(level)) / 2
    return float(stats.beta.ppf(t, a, b)), float(stats.beta.isf(t, a, b))


def main():
    # scipy's binomial pmf warns about log(0) at p = 1 while giving the right 0.
    warnings.simplefilter("ignore", RuntimeWarning)
    table = Table()
    cases = grid()

    # R requests first, in one run of R.
    requests = []
    index = {}
    for level in LEVELS:
        for x, n in cases:
            index[("binom", level, x, n)] = len(requests)
            requests.append({"kind": "binom", "x": x, "n": n, "level": level})
            index[("prop", level, x, n)] = len(requests)
            requests.append({"kind": "prop", "x": x, "n": n, "level": level,
                             "p0": prop_test_null(x, n)})
            for name, (a, b) in beta_priors(x, n).items():
                index[("qbeta", name, level, x, n)] = len(requests)
                requests.append({"kind": "qbeta", "level": level, "a": a, "b": b})
    r = run_r(requests)

    for level in LEVELS:
        lv = float(level)
        for x, n in cases:
            # Wald, without and with the correction.
            wald = sm(x, n, level, "normal")
            table.add("wald", level, x, n, "statsmodels normal", wald, TOL_CLOSED)
            table.agree("wald: statsmodels / mpmath", wald, mp_wald(x, n, level, False))
            half = 0.5 / n
            waldcc = (max(0.0, wald[0] - half), min(1.0, wald[1] + half))
            table.agree("wald cc: statsmodels + 1/(2n) / mpmath", waldcc,
                        mp_wald(x, n, level, True))
            if x == 0 or x == n:
                table.add("wald", level, x, n, "statsmodels normal + 1/(2n)", waldcc,
                          TOL_CLOSED, cc=True,
                          reason="the standard error is zero at x = 0 or n, and the "
                                 "corrected interval collapses to the point x/n",
                          defined_by="statsmodels normal", defined=wald)
            else:
                table.add("wald", level, x, n, "statsmodels normal + 1/(2n)", waldcc,
                          TOL_CLOSED, cc=True)

            # Agresti-Coull.
            ac = sm(x, n, level, "agresti_coull")
            if level == "0.95":
                plus4 = sm(x + 2, n + 4, level, "normal")
                table.add("agresti-coull", level, x, n, "statsmodels agresti_coull", ac,
                          TOL_CLOSED,
                          reason="at 0.95 the pseudo-counts are exactly 2 and 2 (z = 2) while "
                                 "the width keeps z = 1.96; the peer adds z^2/2 = 1.92",
                          defined_by="statsmodels normal (x + 2, n + 4)", defined=plus4)
                table.add("tailored-wald", level, x, n, "statsmodels normal (x + 2, n + 4)",
                          plus4, TOL_CLOSED,
                          options=f"nominal_successes={x + 2} nominal_sample_size={n + 4} c1=0",
                          note="identity: Agresti-Coull at 0.95")
            else:
                table.add("agresti-coull", level, x, n, "statsmodels agresti_coull", ac,
                          TOL_CLOSED)

            # Wilson, without and with the correction.
            wilson = sm(x, n, level, "wilson")
            bt = stats.binomtest(x, n)
            table.agree("wilson: statsmodels / scipy binomtest",
                        wilson, tuple(bt.proportion_ci(lv, method="wilson")))
            table.agree("wilson: statsmodels / mpmath", wilson, mp_wilson(x, n, level, False))
            table.add("wilson", level, x, n, "statsmodels wilson", wilson, TOL_CLOSED)
            if level == "0.95":
                table.add("tailored-score", level, x, n, "statsmodels wilson", wilson,
                          TOL_CLOSED, options="c2=0", note="identity: Wilson")
            wilsoncc = r[index[("prop", level, x, n)]]
            table.agree("wilson cc: R prop.test / scipy binomtest wilsoncc",
                        wilsoncc, tuple(bt.proportion_ci(lv, method="wilsoncc")))
            table.agree("wilson cc: R prop.test / mpmath", wilsoncc,
                        mp_wilson(x, n, level, True))
            table.add("wilson", level, x, n,
                      f"R prop.test p={prop_test_null(x, n)} correct=TRUE", wilsoncc,
                      TOL_CLOSED, cc=True)

            # Clopper-Pearson.
            cp = r[index[("binom", level, x, n)]]
            table.agree("clopper-pearson: R binom.test / scipy binomtest exact",
                        cp, tuple(bt.proportion_ci(lv, method="exact")))
            table.agree("clopper-pearson: R binom.test / statsmodels beta",
                        cp, sm(x, n, level, "beta"))
            table.agree("clopper-pearson: R binom.test / mpmath",
                        cp, mp_weighted_exact(x, n, level, 1))
            table.add("clopper-pearson", level, x, n, "R binom.test", cp, TOL_ITER)

            # Mid-p, and the weighted exact form.
            midp = mp_weighted_exact(x, n, level, "0.5")
            table.agree("mid-p: mpmath / scipy binom + brentq", midp, scipy_midp(x, n, level))
            table.add("mid-p", level, x, n, "mpmath", midp, TOL_MP)
            if level == "0.95":
                table.add("tailored-exact", level, x, n, "mpmath", midp, TOL_MP,
                          options="c3=0.5", note="identity: mid-p")
                general = mp_weighted_exact(x, n, level, str(MIDP_GENERAL_C3))
                table.add("tailored-exact", level, x, n, "mpmath", general, TOL_MP,
                          options=f"c3={MIDP_GENERAL_C3}",
                          note="weight 0.75 on P(X = x)")

            # Bayesian.
            priors = beta_priors(x, n)
            jeff = sm(x, n, level, "jeffreys")
            table.agree("jeffreys: statsmodels / R qbeta", jeff,
                        r[index[("qbeta", "jeffreys", level, x, n)]])
            table.add("jeffreys", level, x, n, "statsmodels jeffreys", jeff, TOL_ITER)
            if level == "0.95":
                table.add("user-beta", level, x, n, "statsmodels jeffreys", jeff, TOL_ITER,
                          options="prior_a=0.5 prior_b=0.5", note="identity: Jeffreys")
            for name, (a, b) in priors.items():
                if name == "jeffreys":
                    continue
                lim = beta_limits(a, b, level)
                table.agree(f"{name}: scipy beta / R qbeta", lim,
                            r[index[("qbeta", name, level, x, n)]])
                peer = f"scipy beta({a:g}, {b:g})"
                if name == "beta00":
                    table.add("beta00", level, x, n, peer, lim, TOL_ITER)
                elif name == "beta11":
                    table.add("beta11", level, x, n, peer, lim, TOL_ITER)
                    if level == "0.95":
                        table.add("user-beta", level, x, n, peer, lim, TOL_ITER,
                                  options="prior_a=1 prior_b=1", note="identity: beta(1,1)")
                else:
                    table.add("user-beta", level, x, n, peer, lim, TOL_ITER,
                              options=f"prior_a={USER_PRIOR[0]:g} prior_b={USER_PRIOR[1]:g}")

    newcombe(table)
    write(table)


def beta_priors(x, n):
    priors = {"jeffreys": (x + 0.5, n - x + 0.5), "beta11": (x + 1, n - x + 1),
              "user": (x + USER_PRIOR[0], n - x + USER_PRIOR[1])}
    if 0 < x < n:  # beta(0,0) is refused at x = 0 and x = n
        priors["beta00"] = (x, n - x)
    return priors


NEWCOMBE = [(81, 263), (15, 148), (0, 20), (1, 29)]


def newcombe(table):
    """The four examples of Newcombe (1998), Table I, for the six of its
    methods that Korvane shares, at 0.95, from mpmath."""
    level = "0.95"
    for x, n in NEWCOMBE:
        note = f"Newcombe (1998) Table I, {x}/{n}"
        wald = mp_wald(x, n, level, False)
        table.add("wald", level, x, n, "mpmath", wald, TOL_MP, note=note + ", method 1")
        waldcc = mp_wald(x, n, level, True)
        if x == 0 or x == n:
            table.add("wald", level, x, n, "mpmath", waldcc, TOL_MP, cc=True,
                      reason="the standard error is zero at x = 0 or n, and the "
                             "corrected interval collapses to the point x/n",
                      defined_by="mpmath, no correction", defined=wald,
                      note=note + ", method 2")
        else:
            table.add("wald", level, x, n, "mpmath", waldcc, TOL_MP, cc=True,
                      note=note + ", method 2")
        table.add("wilson", level, x, n, "mpmath", mp_wilson(x, n, level, False), TOL_MP,
                  note=note + ", method 3")
        table.add("wilson", level, x, n, "mpmath", mp_wilson(x, n, level, True), TOL_MP,
                  cc=True, note=note + ", method 4")
        table.add("clopper-pearson", level, x, n, "mpmath",
                  mp_weighted_exact(x, n, level, 1), TOL_MP, note=note + ", method 5")
        table.add("mid-p", level, x, n, "mpmath",
                  mp_weighted_exact(x, n, level, "0.5"), TOL_MP, note=note + ", method 6")


COLUMNS = ["method", "cc", "options", "level", "successes", "n", "peer", "lower", "upper",
           "tolerance", "reason", "defined_by", "defined_lower", "defined_upper", "note"]


def write(table):
    buf = io.StringIO()
    buf.write("# Reference limits with no ties, made by scripts/make_validation_table.py\n")
    buf.write(f"# with statsmodels {statsmodels.__version__}, scipy {scipy.__version__}, "
              f"numpy {np.__version__}, mpmath {mpmath.__version__}, {r_version()}.\n")
    buf.write("# Largest disagreement between two peers for the same limits:\n")
    for name, d in sorted(table.cross.items()):
        buf.write(f"#   {name}: {d:.3g}\n")
    buf.write("# A row with a reason differs from its peer by Korvane's definition;\n"
              "# defined_lower/defined_upper give the limits of that definition.\n")
    w = csv.DictWriter(buf, fieldnames=COLUMNS, lineterminator="\n")
    w.writeheader()
    for row in table.rows:
        w.writerow(row)
    with open(OUT, "w", newline="") as f:
        f.write(buf.getvalue())
    print(f"{len(table.rows)} rows written to {os.path.normpath(OUT)}")
    for name, d in sorted(table.cross.items()):
        print(f"  {name}: {d:.3g}")


if __name__ == "__main__":
    main()
