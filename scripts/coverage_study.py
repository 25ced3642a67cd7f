#!/usr/bin/env python3
"""Coverage study of the interval's tie models, written to docs/.

    python3 scripts/coverage_study.py --cli build/ci/cli/korvane-cli

writes docs/coverage-study.md, docs/coverage-study.csv and the figures
docs/coverage-study-*.svg. Rerunning it gives the same files byte for byte:
nothing in them depends on the time, the machine or the run.

Needs python3 with numpy (nothing else) and a built korvane-cli: --cli PATH,
else $KORVANE_CLI, else the first of build/release/cli/korvane-cli,
build/ci/cli/korvane-cli and build/*/cli/korvane-cli below the repository.

How the numbers are made. korvane-cli computes every interval: its --batch
gives the tie average (the uniform model) of every outcome (S, F, T) of n
observations, and the intervals without ties of every (S, F) with S + F <= n.
From those the script forms, for each outcome, the intervals of the bound
model (the lower limit of (S, F + T) and the upper limit of (S + T, F)
without ties, which is how korvane-cli computes it), of the binomial model
at theta 0 and 1 (the interval of (S, F + T), resp. (S + T, F), without
ties, the same numbers) and of the two baselines: ties dropped (the
interval of (S, F) from S + F observations) and ties counted as half a
success each (S + h successes and F + T - h failures of n, h = T/2 rounded
half to even). The binomial model at 0 < theta < 1 needs new intervals for
every theta, each weighing its splits one by one; its figures are
korvane-cli coverage's own (--tie-model binomial --tie-theta THETA with the
data's --theta THETA), for the n where that is quick.
The script then sums the multinomial probabilities of the outcomes whose
interval holds p (coverage) and of the widths (expected width) with numpy,
as korvane-cli coverage does, for every p, tie rate and theta, each outcome's
interval computed once. --check compares those sums with korvane-cli
coverage on a few settings and exits 1 when they differ by more than 1e-9.
"""

import argparse
import csv
import glob
import io
import math
import os
import subprocess
import sys

import numpy as np

METHODS = ["wald", "agresti-coull", "wilson", "clopper-pearson", "mid-p", "jeffreys"]
CAPTIONS = {
    "wald": "Wald",
    "agresti-coull": "Agresti-Coull",
    "wilson": "Wilson",
    "clopper-pearson": "Clopper-Pearson",
    "mid-p": "mid-p",
    "jeffreys": "Jeffreys",
}
NS = [10, 30, 100, 300]
RATES = [0.0, 0.1, 0.3]
THETAS = [0.0, 0.25, 0.5, 0.75, 1.0]
P_GRID = [k / 100 for k in range(1, 100)]
LEVEL = 0.95
# The interval kinds the script forms from the batch's limits.
KINDS = ["uniform", "bound", "binomial0", "binomial1", "dropped", "half"]
# The rows of the tables: the three models and the two baselines.
MODELS = ["uniform", "binomial", "bound", "dropped", "half"]
MODEL_CAPTIONS = {
    "uniform": "uniform (default)",
    "binomial": "binomial, tie-theta = theta",
    "bound": "bound",
    "dropped": "ties dropped",
    "half": "ties as half successes",
}
# The binomial model at 0 < theta < 1 comes from korvane-cli coverage, one
# run per n, tie rate and theta; these are the n where that takes seconds.
BINOMIAL_CLI_NS = [10, 30, 100]
# ... and the n for which its average over theta is formed from the
# midpoints of BINOMIAL_AVERAGE_NODES equal parts of [0, 1].
BINOMIAL_AVERAGE_NS = [10, 30]
BINOMIAL_AVERAGE_NODES = 20
CURVES = {}  # the per-p curves of the last study, for the checks
REACH_SLACK = 1e-12  # as korvane-cli coverage: a cell within it of 0 is 0
RUN_TIME_NOTE = ("about 3.7 minutes of CPU time (user and system, korvane-cli's included); "
                 "on the project's shared two-core machine, with a build and the test suite "
                 "running beside it, that was 23 minutes of wall time. The binomial runs of "
                 "korvane-cli coverage at n = 30 and 100 and the sums at n = 300 take most of it")


# --------------------------------------------------------------------------
# korvane-cli


def find_cli(given):
    if given:
        return given
    if os.environ.get("KORVANE_CLI"):
        return os.environ["KORVANE_CLI"]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    candidates = [os.path.join(root, "build", "release", "cli", "korvane-cli"),
                  os.path.join(root, "build", "ci", "cli", "korvane-cli")]
    candidates += sorted(glob.glob(os.path.join(root, "build", "*", "cli", "korvane-cli")))
    for c in candidates:
        if os.access(c, os.X_OK):
            return c
    sys.exit("coverage_study.py: no korvane-cli found; build it or give --cli PATH")


def run(cli, args, stdin=None):
    r = subprocess.run([cli] + args, input=stdin, capture_output=True, text=True, check=False)
    if r.returncode != 0:
        sys.exit("korvane-cli %s failed (%d): %s" % (" ".join(args[:12]), r.returncode, r.stderr))
    return r.stdout


def batch_limits(cli, rows):
    """rows: (method, s, f, t). The limits (lower, upper) of each, in order."""
    text = io.StringIO()
    text.write("successes,failures,ties,method\n")
    for m, s, f, t in rows:
        text.write("%d,%d,%d,%s\n" % (s, f, t, m))
    out = run(cli, ["--batch", "-", "--format", "csv"], text.getvalue())
    reader = csv.DictReader(io.StringIO(out))
    lower, upper = [], []
    for row, (m, s, f, t) in zip(reader, rows):
        if row["error"] or row["method"] != m or int(row["successes"]) != s or int(row["ties"]) != t:
            sys.exit("korvane-cli --batch: unexpected row %r" % (row,))
        lower.append(float(row["lower"]))
        upper.append(float(row["upper"]))
    if len(lower) != len(rows):
        sys.exit("korvane-cli --batch: %d rows for %d cases" % (len(lower), len(rows)))
    return np.array(lower), np.array(upper)


def cli_coverage(cli, method, n, rate, theta, ps, tie_model=None, tie_theta=None):
    """korvane-cli coverage's (coverage, expected width) at each p of ps."""
    args = ["coverage", "-m", method, "-n", str(n), "-l", repr(LEVEL), "--tie-rate", repr(rate),
            "--theta", repr(theta), "--p", ",".join(repr(p) for p in ps), "--format", "csv"]
    if tie_model:
        args += ["--tie-model", tie_model]
    if tie_theta is not None:
        args += ["--tie-theta", repr(tie_theta)]
    out = run(cli, args)
    result = {}
    for row in csv.DictReader(io.StringIO(out)):
        result[(row["method"], float(row["p"]))] = (float(row["coverage"]),
                                                    float(row["expected_width"]))
    return result


# --------------------------------------------------------------------------
# Each outcome's intervals


class Outcomes:
    """All outcomes (S, F, T) of n observations, T = 0 first, and each
    interval kind's limits for each method: lower[kind][method] is an array
    over the outcomes."""

    def __init__(self, cli, n):
        self.n = n
        s, t = [], []
        for tt in range(n + 1):
            for ss in range(n - tt + 1):
                s.append(ss)
                t.append(tt)
        self.S = np.array(s, dtype=np.int64)
        self.T = np.array(t, dtype=np.int64)
        self.F = n - self.S - self.T
        self.count_t0 = n + 1  # the first n + 1 outcomes have T = 0
        lf = [math.lgamma(k + 1) for k in range(n + 1)]
        lf = np.array(lf)
        self.log_coef = lf[n] - lf[self.S] - lf[self.F] - lf[self.T]

        # One batch: every outcome's tie average, then the intervals without
        # ties of every (S, F) with S + F < n (S + F = n are the T = 0 rows).
        rows = []
        for m in METHODS:
            rows += [(m, int(a), int(b), int(c)) for a, b, c in zip(self.S, self.F, self.T)]
        small = [(a, k - a) for k in range(1, n) for a in range(k + 1)]
        for m in METHODS:
            rows += [(m, a, b, 0) for a, b in small]
        lo, up = batch_limits(cli, rows)
        count = len(self.S)
        small_index = {ab: i for i, ab in enumerate(small)}
        h = np.array([half_to_even(int(x)) for x in self.T], dtype=np.int64)
        self.half_ties = h
        self.lower = {k: {} for k in KINDS}
        self.upper = {k: {} for k in KINDS}
        for i, m in enumerate(METHODS):
            ul = lo[i * count:(i + 1) * count]
            uu = up[i * count:(i + 1) * count]
            base = len(METHODS) * count + i * len(small)
            sl = lo[base:base + len(small)]
            su = up[base:base + len(small)]
            # Without ties, x successes of n: the first n + 1 rows.
            l0, u0 = ul[:n + 1], uu[:n + 1]
            self.lower["uniform"][m], self.upper["uniform"][m] = ul, uu
            self.lower["bound"][m], self.upper["bound"][m] = l0[self.S], u0[self.S + self.T]
            self.lower["binomial0"][m], self.upper["binomial0"][m] = l0[self.S], u0[self.S]
            self.lower["binomial1"][m] = l0[self.S + self.T]
            self.upper["binomial1"][m] = u0[self.S + self.T]
            self.lower["half"][m], self.upper["half"][m] = l0[self.S + h], u0[self.S + h]
            dl = np.zeros(count)
            du = np.ones(count)  # no observation but ties: taken as [0, 1]
            for j in range(count):
                a, b = int(self.S[j]), int(self.F[j])
                if a + b == n:
                    dl[j], du[j] = l0[a], u0[a]
                elif a + b > 0:
                    k = small_index[(a, b)]
                    dl[j], du[j] = sl[k], su[k]
            self.lower["dropped"][m], self.upper["dropped"][m] = dl, du
        # Columns (kind, method) of two matrices over the outcomes.
        self.columns = [(k, m) for k in KINDS for m in METHODS]
        self.L = np.stack([self.lower[k][m] for k, m in self.columns], axis=1)
        self.U = np.stack([self.upper[k][m] for k, m in self.columns], axis=1)
        self.W = self.U - self.L


def half_to_even(t):
    """T/2 rounded half to even: 1 -> 0, 3 -> 2, 5 -> 2, 7 -> 4."""
    return round(t / 2)


# --------------------------------------------------------------------------
# Coverage sums


def cells(p, rate, theta):
    """(pi_s, pi_f) of the data model, or None where p is out of reach."""
    ps = p - theta * rate
    pf = (1 - rate) - ps
    if ps < -REACH_SLACK or pf < -REACH_SLACK:
        return None
    return (0.0 if ps <= REACH_SLACK else ps), (0.0 if pf <= REACH_SLACK else pf)


def xlogy(count, pi):
    """count * log(pi) with 0 log 0 = 0 and -inf for an impossible count."""
    if pi > 0:
        return count * math.log(pi)
    return np.where(count == 0, 0.0, -np.inf)


def probabilities(out, rate, p, thetas):
    """The outcomes' multinomial probabilities, one row per theta (None
    where p is out of reach)."""
    rows = []
    sel = slice(0, out.count_t0) if rate == 0 else slice(None)
    for theta in thetas:
        c = cells(p, rate, theta)
        if c is None:
            rows.append(None)
            continue
        ps, pf = c
        lp = (out.log_coef[sel] + xlogy(out.S[sel], ps) + xlogy(out.F[sel], pf) +
              (xlogy(out.T[sel], rate) if rate > 0 else 0.0))
        rows.append(np.exp(lp))
    return rows, sel


def theta_range(p, rate):
    """The thetas at which p can be reached: theta rate <= p <= 1 - rate + theta rate."""
    lo = max(0.0, (p - (1 - rate)) / rate)
    hi = min(1.0, p / rate)
    return lo, hi


def coverage_table(out, rate):
    """For each theta of THETAS and "avg": arrays over P_GRID (NaN out of
    reach) of coverage and expected width for every column of out."""
    ncol = len(out.columns)
    result = {}
    for key in THETAS + ["avg"]:
        result[key] = (np.full((len(P_GRID), ncol), np.nan), np.full((len(P_GRID), ncol), np.nan))
    # Gauss-Legendre with G nodes is exact for polynomials of degree 2G - 1;
    # at fixed p and tie rate each outcome's probability is a polynomial of
    # degree at most n in theta, and the intervals do not depend on theta.
    g = out.n // 2 + 2
    nodes, weights = np.polynomial.legendre.leggauss(g)
    for i, p in enumerate(P_GRID):
        thetas = list(THETAS)
        if rate > 0:
            lo, hi = theta_range(p, rate)
            avg_thetas = list(lo + (hi - lo) * (nodes + 1) / 2)
            avg_weights = weights / 2
        else:
            avg_thetas, avg_weights = [0.5], np.array([1.0])
        probs, sel = probabilities(out, rate, p, thetas + avg_thetas)
        cov = ((out.L[sel] <= p) & (p <= out.U[sel])).astype(float)
        wid = out.W[sel]
        for j, theta in enumerate(thetas):
            if probs[j] is None:
                continue
            result[theta][0][i] = np.minimum(probs[j] @ cov, 1.0)
            result[theta][1][i] = probs[j] @ wid
        pa = np.stack(probs[len(thetas):])
        mean = avg_weights @ pa
        result["avg"][0][i] = np.minimum(mean @ cov, 1.0)
        result["avg"][1][i] = mean @ wid
    return result


# --------------------------------------------------------------------------
# The study


def reachable(p, rate, theta):
    return cells(p, rate, theta) is not None


def binomial_from_cli(cli, n, rate, theta):
    """korvane-cli coverage of the binomial model with tie-theta = theta:
    {method: (coverage array, width array)} over P_GRID."""
    ps = [p for p in P_GRID if reachable(p, rate, theta)]
    got = cli_coverage(cli, ",".join(METHODS), n, rate, theta, ps, "binomial", theta)
    result = {}
    for m in METHODS:
        c = np.full(len(P_GRID), np.nan)
        w = np.full(len(P_GRID), np.nan)
        for i, p in enumerate(P_GRID):
            if (m, p) in got:
                c[i], w[i] = got[(m, p)]
        result[m] = (c, w)
    return result


def binomial_average(cli, n, rate):
    """The binomial model's coverage and width averaged over the midpoint
    nodes of theta that reach each p."""
    k = BINOMIAL_AVERAGE_NODES
    nodes = [(j + 0.5) / k for j in range(k)]
    per = [binomial_from_cli(cli, n, rate, th) for th in nodes]
    result = {}
    for m in METHODS:
        c = np.stack([x[m][0] for x in per])
        w = np.stack([x[m][1] for x in per])
        with np.errstate(invalid="ignore"):
            result[m] = (np.nanmean(c, axis=0), np.nanmean(w, axis=0))
    return result


def summarize(c, w):
    ok = ~np.isnan(c)
    return float(np.min(c[ok])), float(np.mean(c[ok])), float(np.mean(w[ok]))


def middle(rate):
    """The p of the grid in [pi_t, 1 - pi_t]: those every theta reaches."""
    return np.array([rate - 1e-12 <= p <= 1 - rate + 1e-12 for p in P_GRID])


def study(cli, ns, log):
    """rows: dicts with n, rate, theta, model, method, min, mean, width;
    also the per-p curves kept for the figures."""
    rows = []
    curves = {}
    for n in ns:
        log("n = %d: intervals" % n)
        out = Outcomes(cli, n)
        for rate in RATES:
            log("n = %d, tie rate %g: sums" % (n, rate))
            table = coverage_table(out, rate)
            binom = {}
            if rate > 0 and n in BINOMIAL_CLI_NS:
                for theta in THETAS[1:-1]:
                    log("n = %d, tie rate %g: binomial at theta %g" % (n, rate, theta))
                    binom[theta] = binomial_from_cli(cli, n, rate, theta)
            if rate > 0 and n in BINOMIAL_AVERAGE_NS:
                log("n = %d, tie rate %g: binomial over theta" % (n, rate))
                binom["avg"] = binomial_average(cli, n, rate)
            for theta in THETAS + ["avg"]:
                cov, wid = table[theta]
                for model in MODELS:
                    if rate == 0 and model != "uniform":
                        continue
                    for m in METHODS:
                        if model == "binomial":
                            if theta == 0.0:
                                col = out.columns.index(("binomial0", m))
                            elif theta == 1.0:
                                col = out.columns.index(("binomial1", m))
                            elif theta in binom:
                                c, w = binom[theta][m]
                                col = None
                            else:
                                continue
                        else:
                            col = out.columns.index((model, m))
                        if col is not None:
                            c, w = cov[:, col], wid[:, col]
                        mn, mean, width = summarize(c, w)
                        mid = middle(rate)
                        mn_mid, mean_mid, _ = summarize(c[mid], w[mid])
                        rows.append(dict(n=n, rate=rate, theta=theta, model=model, method=m,
                                         min=mn, mean=mean, width=width, min_mid=mn_mid,
                                         mean_mid=mean_mid))
                        curves[(n, rate, theta, model, m)] = (c, w)
    return rows, curves


# --------------------------------------------------------------------------
# Checks against korvane-cli coverage


def checks(cli, log):
    """Compares the script's sums with korvane-cli coverage on a few settings.
    Returns lines for the document and the largest difference."""
    ps = [0.05, 0.2, 0.37, 0.5, 0.81]
    worst = 0.0
    lines = []
    cases = [(30, 0.0, 0.5, None, None), (30, 0.3, 0.25, None, None),
             (30, 0.3, 0.0, "bound", None), (30, 0.1, 1.0, "binomial", 1.0),
             (30, 0.3, 0.0, "binomial", 0.0), (20, 0.1, 0.75, None, None)]
    kinds = {None: "uniform", "bound": "bound", 0.0: "binomial0", 1.0: "binomial1"}
    outs = {}
    for n, rate, theta, tie_model, tie_theta in cases:
        if n not in outs:
            outs[n] = Outcomes(cli, n)
        out = outs[n]
        kind = kinds[tie_theta] if tie_model == "binomial" else kinds[tie_model]
        qs = [p for p in ps if reachable(p, rate, theta)]
        got = cli_coverage(cli, ",".join(METHODS), n, rate, theta, qs, tie_model, tie_theta)
        d = 0.0
        for p in qs:
            probs, sel = probabilities(out, rate, p, [theta])
            for m in METHODS:
                col = out.columns.index((kind, m))
                inside = (out.L[sel, col] <= p) & (p <= out.U[sel, col])
                c = min(float(probs[0] @ inside), 1.0)
                w = float(probs[0] @ out.W[sel, col])
                cc, ww = got[(m, p)]
                d = max(d, abs(c - cc), abs(w - ww))
        worst = max(worst, d)
        what = "`--tie-model %s`" % tie_model if tie_model else "the default (uniform)"
        if tie_theta is not None:
            what = what[:-1] + " --tie-theta %g`" % tie_theta
        lines.append("| %d | %g | %g | %s | %s |" % (n, rate, theta, what,
                                                      "yes" if d <= 1e-9 else "NO"))
        log("check n = %d, tie rate %g, theta %g, %s: %.3g" % (n, rate, theta, what, d))
    return lines, worst


def t0_check(cli, rows, log):
    """The rows without ties against korvane-cli coverage without ties, at
    every p of the grid: the largest difference of a coverage or a width."""
    worst = 0.0
    lines = []
    for n in sorted({r["n"] for r in rows}):
        got = cli_coverage(cli, ",".join(METHODS), n, 0.0, 0.5, P_GRID)
        d = 0.0
        for r in rows:
            if r["n"] != n or r["rate"] != 0.0 or r["theta"] != 0.5:
                continue
            c, w = CURVES[(n, 0.0, 0.5, "uniform", r["method"])]
            for i, p in enumerate(P_GRID):
                cc, ww = got[(r["method"], p)]
                d = max(d, abs(c[i] - cc), abs(w[i] - ww))
        log("check without ties, n = %d: %.3g" % (n, d))
        lines.append("| %d | %s |" % (n, "yes" if d <= 1e-9 else "NO"))
        worst = max(worst, d)
    return lines, worst


def bound_check(rows, curves):
    """Whether the bound model's coverage is at least the coverage without
    ties at every p and theta (the true split's interval lies inside it):
    the number of (n, tie rate, theta, method, p) compared and the number
    below by more than 1e-12."""
    compared = below = 0
    for (n, rate, theta, model, m), (c, _) in curves.items():
        if model != "bound" or theta == "avg":
            continue
        c0 = curves[(n, 0.0, 0.5, "uniform", m)][0]
        ok = ~np.isnan(c)
        compared += int(np.sum(ok))
        below += int(np.sum(c[ok] < c0[ok] - 1e-12))
    return compared, below


# --------------------------------------------------------------------------
# Output


def f3(x):
    return "%.3f" % x


def f4(x):
    return "%.4f" % x


def theta_label(theta):
    return "avg" if theta == "avg" else ("%g" % theta)


def write_csv(path, rows):
    with open(path, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["n", "tie_rate", "theta", "model", "method", "min_coverage", "mean_coverage",
                    "mean_expected_width", "min_coverage_middle", "mean_coverage_middle"])
        for r in rows:
            w.writerow([r["n"], "%g" % r["rate"], theta_label(r["theta"]), r["model"], r["method"],
                        "%.6f" % r["min"], "%.6f" % r["mean"], "%.6f" % r["width"],
                        "%.6f" % r["min_mid"], "%.6f" % r["mean_mid"]])


def svg_lines(path, title, xlabel, ylabel, xs_list, ys_list, labels, xlim, ylim, hline=None,
              yticks=None, xticks=None):
    """A small deterministic line chart."""
    w, h = 640, 400
    left, right, top, bottom = 60, 190, 30, 50
    pw, ph = w - left - right, h - top - bottom

    def X(x):
        return left + (x - xlim[0]) / (xlim[1] - xlim[0]) * pw

    def Y(y):
        return top + (1 - (y - ylim[0]) / (ylim[1] - ylim[0])) * ph

    colours = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"]
    dashes = ["", "6,3", "2,2", "8,3,2,3", "4,4", "1,3"]
    o = []
    o.append('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'viewBox="0 0 %d %d" font-family="sans-serif" font-size="11">' % (w, h, w, h))
    o.append('<rect width="%d" height="%d" fill="white"/>' % (w, h))
    o.append('<text x="%d" y="18" font-size="13">%s</text>' % (left, esc(title)))
    o.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="black"/>'
             % (left, top, pw, ph))
    for t in (yticks or []):
        o.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#dddddd"/>'
                 % (left, Y(t), left + pw, Y(t)))
        o.append('<text x="%.1f" y="%.1f" text-anchor="end">%s</text>' % (left - 4, Y(t) + 4, "%g" % t))
    for t in (xticks or []):
        value, text = t if isinstance(t, tuple) else (t, "%g" % t)
        o.append('<text x="%.1f" y="%.1f" text-anchor="middle">%s</text>'
                 % (X(value), top + ph + 15, text))
    if hline is not None:
        o.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="black" '
                 'stroke-dasharray="3,3"/>' % (left, Y(hline), left + pw, Y(hline)))
    o.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>' % (left + pw / 2, h - 12, esc(xlabel)))
    o.append('<text x="14" y="%.1f" text-anchor="middle" transform="rotate(-90 14 %.1f)">%s</text>'
             % (top + ph / 2, top + ph / 2, esc(ylabel)))
    for i, (xs, ys, lab) in enumerate(zip(xs_list, ys_list, labels)):
        pts = []
        segs = []
        for x, y in zip(xs, ys):
            # A missing value or one outside the frame breaks the line.
            if y is None or math.isnan(y) or not ylim[0] <= y <= ylim[1]:
                if pts:
                    segs.append(pts)
                pts = []
                continue
            pts.append("%.1f,%.1f" % (X(x), Y(y)))
        if pts:
            segs.append(pts)
        dash = (' stroke-dasharray="%s"' % dashes[i % len(dashes)]) if dashes[i % len(dashes)] else ""
        for seg in segs:
            o.append('<polyline fill="none" stroke="%s" stroke-width="1.5"%s points="%s"/>'
                     % (colours[i % len(colours)], dash, " ".join(seg)))
        ly = top + 12 + 16 * i
        o.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="1.5"%s/>'
                 % (left + pw + 10, ly, left + pw + 34, ly, colours[i % len(colours)], dash))
        o.append('<text x="%d" y="%d">%s</text>' % (left + pw + 38, ly + 4, esc(lab)))
    o.append("</svg>")
    with open(path, "w") as fh:
        fh.write("\n".join(o) + "\n")


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Lookup:
    def __init__(self, rows):
        self.by = {(r["n"], r["rate"], r["theta"], r["model"], r["method"]): r for r in rows}

    def __call__(self, n, rate, theta, model, method):
        return self.by.get((n, rate, theta, model, method))


def detail_table(get, n, rate):
    head = ("| model | method | min θ=0 | min 0.25 | min 0.5 | min 0.75 | min 1 | min avg "
            "| min avg, middle p | mean θ=0 | mean 0.5 | mean avg | width θ=0 | width 0.5 "
            "| width avg |")
    out = [head, "|" + "---|" * 15]
    for model in MODELS:
        for m in METHODS:
            cells = [MODEL_CAPTIONS[model], CAPTIONS[m]]
            for stat, thetas in (("min", THETAS + ["avg"]), ("min_mid", ["avg"]),
                                 ("mean", [0.0, 0.5, "avg"]), ("width", [0.0, 0.5, "avg"])):
                for th in thetas:
                    r = get(n, rate, th, model, m)
                    cells.append(f3(r[stat]) if r else "–")
            out.append("| " + " | ".join(cells) + " |")
    return out


def t0_table(get):
    out = ["| method | " + " | ".join("n = %d: min / mean / width" % n for n in NS) + " |",
           "|---|" + "---|" * len(NS)]
    for m in METHODS:
        cells = [CAPTIONS[m]]
        for n in NS:
            r = get(n, 0.0, 0.5, "uniform", m)
            cells.append("%s / %s / %s" % (f3(r["min"]), f3(r["mean"]), f3(r["width"])))
        out.append("| " + " | ".join(cells) + " |")
    return out


def summary_table(get, rate, stat, theta, ns=None):
    """Rows model x method, columns n: one statistic at one theta."""
    ns = ns or NS
    out = ["| model | method | " + " | ".join("n = %d" % n for n in ns) + " |",
           "|---|---|" + "---|" * len(ns)]
    for model in MODELS:
        for m in METHODS:
            cells = [MODEL_CAPTIONS[model], CAPTIONS[m]]
            for n in ns:
                r = get(n, rate, theta, model, m)
                cells.append(f3(r[stat]) if r else "–")
            out.append("| " + " | ".join(cells) + " |")
    return out


def figures(outdir, curves, get):
    ps = P_GRID
    names = []
    # 1: coverage against p, all ties below the threshold, n = 100.
    for fig, (n, rate, theta, m, title, ylim, yticks) in enumerate([
            (100, 0.3, 0.0, "wilson",
             "Wilson, n = 100, tie rate 0.3, every tie below (theta = 0)",
             (0, 1), [0, 0.2, 0.4, 0.6, 0.8, 0.95]),
            (30, 0.3, "avg", "wilson",
             "Wilson, n = 30, tie rate 0.3, averaged over a uniform theta",
             (0.5, 1), [0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 1])]):
        xs, ys, labels = [], [], []
        for model in MODELS:
            key = (n, rate, theta, model, m)
            if key not in curves:
                continue
            xs.append(ps)
            ys.append([float(v) for v in curves[key][0]])
            labels.append(MODEL_CAPTIONS[model].replace(", tie-theta = theta", ""))
        name = "coverage-study-%s.svg" % ("theta0" if fig == 0 else "average")
        svg_lines(os.path.join(outdir, name), title, "true proportion p", "coverage", xs, ys,
                  labels, (0, 1), ylim, hline=LEVEL, yticks=yticks,
                  xticks=[0, 0.2, 0.4, 0.6, 0.8, 1])
        names.append(name)
    # 3: mean expected width against n at theta 1/2.
    xs, ys, labels = [], [], []
    for model in MODELS:
        x, y = [], []
        for n in NS:
            r = get(n, 0.3, 0.5, model, "wilson")
            if r:
                x.append(math.log10(n))
                y.append(r["width"])
        xs.append(x)
        ys.append(y)
        labels.append(MODEL_CAPTIONS[model].replace(", tie-theta = theta", ""))
    x, y = [], []
    for n in NS:
        x.append(math.log10(n))
        y.append(get(n, 0.0, 0.5, "uniform", "wilson")["width"])
    xs.append(x)
    ys.append(y)
    labels.append("no ties (tie rate 0)")
    name = "coverage-study-width.svg"
    svg_lines(os.path.join(outdir, name), "Wilson, tie rate 0.3, theta = 1/2: mean expected width",
              "n", "mean expected width", xs, ys, labels, (0.9, 2.6), (0, 0.7),
              yticks=[0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7],
              xticks=[(math.log10(n), "%d" % n) for n in NS])
    names.append(name)
    return names


def write_doc(outdir, rows, curves, check_lines, t0_lines):
    get = Lookup(rows)
    compared, below = bound_check(rows, curves)
    names = figures(outdir, curves, get)
    L = []
    a = L.append
    a("# Coverage study of the tie models")
    a("")
    a("How often do Korvane's intervals hold the true proportion when some observations are")
    a("ties, and what does each way of treating the ties cost in width? This page gives the")
    a("exact coverage and expected width of six methods under each tie model of")
    a("[methods.md](methods.md#6-the-tie-models-what-the-interval-assumes-about-ties), beside")
    a("the two things a user would otherwise do with ties: drop them, or count each as half")
    a("a success.")
    a("")
    a("Regenerate it (page, table and figures, the same bytes) with one command from the")
    a("repository, after building korvane-cli:")
    a("")
    a("```sh")
    a("python3 scripts/coverage_study.py --cli build/ci/cli/korvane-cli")
    a("```")
    a("")
    a("It needs python3 with numpy and nothing else; without `--cli` it takes `$KORVANE_CLI`")
    a("or the first korvane-cli under `build/`. It takes " + RUN_TIME_NOTE + ".")
    a("Every number is also in [coverage-study.csv](coverage-study.csv) (six decimals).")
    a("`python3 scripts/coverage_study.py --check` only compares the script's sums with")
    a("korvane-cli coverage (a ctest runs it).")
    a("")
    a("## Conclusions")
    a("")
    L += conclusions(get, compared, below)
    a("")
    a("![Coverage against p when every tie lies below the threshold](%s)" % names[0])
    a("")
    a("![Coverage against p averaged over a uniform theta](%s)" % names[1])
    a("")
    a("(In the second figure a line below 0.5 leaves the frame.)")
    a("")
    a("![Mean expected width against n](%s)" % names[2])
    a("")
    a("## What is computed")
    a("")
    a("**Data.** As in `korvane-cli coverage`: each of n observations is independently a")
    a("success, a failure or a tie with probabilities pi_s, pi_f and pi_t (the tie rate); a")
    a("tie's underlying value lies above the threshold with probability theta, so the true")
    a("proportion is p = pi_s + theta pi_t. For a given p, tie rate and theta,")
    a("pi_s = p - theta pi_t; the p that this makes possible run from theta pi_t to")
    a("1 - pi_t + theta pi_t.")
    a("")
    a("**Grid.** n = %s; tie rates %s; theta = %s; p = 0.01, 0.02, ..., 0.99, the points"
      % (", ".join(str(n) for n in NS), ", ".join("%g" % r for r in RATES),
         ", ".join("%g" % t for t in THETAS)))
    a("that the tie rate and theta can reach; level 0.95, two-sided; methods Wald,")
    a("Agresti-Coull, Wilson, Clopper-Pearson, mid-p and Jeffreys, without continuity")
    a("correction. Coverage at one p is the exact sum of the multinomial probabilities of")
    a("the outcomes (S, F, T) whose interval holds p; expected width the same sum of the")
    a("widths. Each cell of the tables gives, over the p of the grid that can be reached, the")
    a("**minimum** coverage, the **mean** coverage, or the mean expected **width**.")
    a("")
    a("**Average over a uniform theta** (\"avg\"). At each p and tie rate, the coverage (and")
    a("the expected width) averaged over theta uniform on the thetas that reach p, the")
    a("interval [max(0, (p - 1 + pi_t) / pi_t), min(1, p / pi_t)]; the minimum and mean are")
    a("then taken over p as before. For p in [pi_t, 1 - pi_t] that is every theta in [0, 1];")
    a("towards the ends only thetas near 0 (low p) or near 1 (high p) reach p. When the")
    a("interval does not depend on theta (uniform, bound and both baselines), each")
    a("outcome's probability at fixed p is a polynomial of degree at most n in theta, and")
    a("Gauss-Legendre quadrature with n/2 + 2 nodes on the thetas that reach p gives the")
    a("average exactly (to rounding). The binomial model's interval moves with theta; its")
    a("average is over the midpoints theta = 0.025, 0.075, ..., 0.975 of %d equal parts"
      % BINOMIAL_AVERAGE_NODES)
    a("that reach p, for n = %s only (see below)."
      % " and ".join(str(n) for n in BINOMIAL_AVERAGE_NS))
    a("")
    a("**The interval's tie models** (korvane-cli `--tie-model`):")
    a("")
    a("- *uniform*, the default: the tail averaged over the T + 1 splits of the ties, each")
    a("  weighted 1 / (T + 1).")
    a("- *binomial* with `--tie-theta` equal to the data's theta: the interval of a user who")
    a("  knows how ties fall. At theta 0 and 1 it is the interval of (S, F + T), resp.")
    a("  (S + T, F), without ties.")
    a("- *bound*: the union of the split intervals, [lower limit of (S, F + T), upper limit")
    a("  of (S + T, F)], each without ties.")
    a("")
    a("**Baselines** (intervals without ties, by the same method):")
    a("")
    a("- *ties dropped*: the interval of S successes and F failures, from S + F observations.")
    a("  An outcome with no success or failure (every observation a tie) has no such interval")
    a("  and is counted as [0, 1]: it covers, with width 1 (its probability is at most")
    a("  0.3^10 = 6e-6 here).")
    a("- *ties as half successes*: the interval of S + h successes and F + T - h failures of")
    a("  n, where h is T/2 rounded half to even (T = 1 gives h = 0, T = 3 gives 2, T = 5")
    a("  gives 2). Korvane's point estimate (S + T/2) / n counts a tie as exactly half a")
    a("  success and is not rounded ([methods.md](methods.md#the-point-estimate)); an")
    a("  interval computed from whole counts needs a rule, and this one rounds odd T up and")
    a("  down equally often. It assumes theta = 1/2.")
    a("")
    a("**How.** korvane-cli computes every limit: its `--batch` gives the tie average")
    a("(uniform model) of every outcome of n observations and the intervals without ties of")
    a("every (S, F) with S + F <= n. The bound model, the binomial model at theta 0 and 1")
    a("and both baselines are those limits without ties, taken as korvane-cli takes them.")
    a("The script sums the probabilities with numpy, each outcome's interval computed once")
    a("for every p, tie rate and theta. The binomial model at 0 < theta < 1 needs new")
    a("intervals for every theta, and each weighs its splits one by one: its figures are")
    a("`korvane-cli coverage --tie-model binomial --tie-theta THETA --theta THETA` itself,")
    a("run for n = %s (the cells of n = 300 are missing: there one such run takes several"
      % ", ".join(str(n) for n in BINOMIAL_CLI_NS))
    a("CPU minutes per method).")
    a("")
    a("## Checks")
    a("")
    a("The script's sums against `korvane-cli coverage` at p = 0.05, 0.2, 0.37, 0.5 and 0.81")
    a("(where reachable), every method, coverage and width agreeing within 1e-9 (the")
    a("differences are about 1e-14: korvane-cli sums in extended precision):")
    a("")
    a("| n | tie rate | theta | korvane-cli coverage with | agrees |")
    a("|---|---|---|---|---|")
    L.extend(check_lines)
    a("")
    a("The rows without ties (tie rate 0) are the binomial coverage: at every p of the grid")
    a("and every method they agree within 1e-9 with `korvane-cli coverage` without")
    a("`--tie-rate`:")
    a("")
    a("| n | agrees |")
    a("|---|---|")
    L.extend(t0_lines)
    a("")
    a("The bound model's coverage is at least the coverage without ties at the same p (the")
    a("interval of the true split lies inside the bound): of %d values (every n, tie rate,"
      % compared)
    a("theta, method and p), %d lie below it by more than 1e-12." % below)
    a("")
    a("## Without ties")
    a("")
    a("Minimum and mean coverage over p = 0.01, ..., 0.99 and mean expected width. These are")
    a("the rows of tie rate 0 of every model: with no ties every model is the method's own")
    a("interval.")
    a("")
    L.extend(t0_table(get))
    a("")
    for rate in RATES[1:]:
        a("## Tie rate %g" % rate)
        a("")
        a("Minimum coverage over the p that every theta reaches (p from %g to %g), averaged"
          % (rate, 1 - rate))
        a("over a uniform theta:")
        a("")
        L.extend(summary_table(get, rate, "min_mid", "avg"))
        a("")
        a("The same over every p of the grid (towards the ends only thetas near 0 or 1 reach")
        a("p):")
        a("")
        L.extend(summary_table(get, rate, "min", "avg"))
        a("")
        a("Minimum coverage over p when every tie lies below the threshold (theta = 0; theta")
        a("= 1 is its mirror image except for the half-successes baseline):")
        a("")
        L.extend(summary_table(get, rate, "min", 0.0))
        a("")
        a("Mean expected width over p at theta = 1/2:")
        a("")
        L.extend(summary_table(get, rate, "width", 0.5))
        a("")
        for n in NS:
            a("### Tie rate %g, n = %d" % (rate, n))
            a("")
            L.extend(detail_table(get, n, rate))
            a("")
    with open(os.path.join(outdir, "coverage-study.md"), "w") as fh:
        fh.write("\n".join(L).rstrip("\n") + "\n")


def span(values):
    lo, hi = min(values), max(values)
    return f3(lo) if f3(lo) == f3(hi) else "%s to %s" % (f3(lo), f3(hi))


def conclusions(get, compared, below):
    """The plain-words findings, each figure looked up in the results."""
    def v(n, rate, theta, model, method, stat="min"):
        return get(n, rate, theta, model, method)[stat]

    def over(n, rate, theta, model, stat="min", methods=METHODS):
        return [v(n, rate, theta, model, m, stat) for m in methods]

    big, rate = NS[-1], RATES[-1]
    bn = [n for n in BINOMIAL_CLI_NS if n >= 30]
    L = []
    a = L.append
    # Uniform.
    a("**The default (uniform) holds the level averaged over how the ties fall, not for")
    a("each way they may fall.**")
    a("")
    a("- Averaged over a uniform theta, at the p that every theta can reach (p from pi_t to")
    a("  1 - pi_t), its coverage at n = %d is just above the level for every method, Wald"
      % big)
    a("  included: the minimum over those p is %s at tie rate %g and %s at tie rate %g."
      % (span(over(big, rate, "avg", "uniform", "min_mid")), rate,
         span(over(big, RATES[1], "avg", "uniform", "min_mid")), RATES[1]))
    a("  For n = 10 to 100 it is %s at tie rate %g and %s at %g, where the small samples"
      % (span([x for n in NS[:-1] for x in over(n, rate, "avg", "uniform", "min_mid")]), rate,
         span([x for n in NS[:-1] for x in over(n, RATES[1], "avg", "uniform", "min_mid")]),
         RATES[1]))
    a("  keep some of the method's own shortfall without ties (Wald and Jeffreys at n = 10).")
    a("  This is the check of the equal weights as a uniform theta: it holds, a little on")
    a("  the safe side. Towards the ends of p only thetas near 0 or 1 can reach p,")
    a("  and there the average falls (Wilson, n = %d, tie rate %g: %s at p = 0.05, %s at"
      % (big, rate, f3(CURVES[(big, rate, "avg", "uniform", "wilson")][0][4]),
         f3(CURVES[(big, rate, "avg", "uniform", "wilson")][0][0])))
    a("  p = 0.01); the mean over all p of the grid is %s at n = %d, tie rate %g."
      % (span(over(big, rate, "avg", "uniform", "mean")), big, rate))
    a("- When the ties fall evenly or nearly so (theta = 1/4 to 3/4) it is conservative:")
    a("  minimum coverage %s at theta = 1/2 and %s at theta = 1/4, every n >= 30 and"
      % (span([x for n in NS[1:] for x in over(n, rate, 0.5, "uniform")]),
         span([x for n in NS[1:] for x in over(n, rate, 0.25, "uniform")])))
    a("  method, tie rate %g." % rate)
    a("- When every tie lies on one side (theta = 0 or 1) it fails, and more so as n grows,")
    a("  because its width stays about pi_t L while the data pin the proportion down:")
    a("  Wilson's minimum coverage at tie rate %g is %s for n = %s; Clopper-Pearson's %s."
      % (rate, ", ".join(f3(v(n, rate, 0.0, "uniform", "wilson")) for n in NS),
         ", ".join(str(n) for n in NS),
         ", ".join(f3(v(n, rate, 0.0, "uniform", "clopper-pearson")) for n in NS)))
    a("  At tie rate %g: Wilson %s." % (RATES[1], ", ".join(
        f3(v(n, RATES[1], 0.0, "uniform", "wilson")) for n in NS)))
    a("- Its width has the floor pi_t L (0.285 at tie rate 0.3, 0.095 at 0.1, level 0.95):")
    a("  Wilson's mean expected width at n = %d, tie rate %g is %s, against %s without ties."
      % (big, rate, f3(v(big, rate, 0.5, "uniform", "wilson", "width")),
         f3(v(big, 0.0, 0.5, "uniform", "wilson", "width"))))
    a("")
    # Binomial.
    a("**binomial with the right theta keeps at least the method's own coverage, and is")
    a("much narrower.** At theta = 0 or 1 it is the method's interval without ties, with")
    a("the method's own coverage (Wilson %s, Clopper-Pearson %s at n = %d). At theta ="
      % (f3(v(big, rate, 0.0, "binomial", "wilson")),
         f3(v(big, rate, 0.0, "binomial", "clopper-pearson")), big))
    a("1/4, 1/2 and 3/4 its minimum coverage is %s (n = %s, tie rate %g, every method),"
      % (span([x for n in bn for th in (0.25, 0.5, 0.75) for x in over(n, rate, th, "binomial")]),
         " and ".join(str(n) for n in bn), rate))
    a("conservative because the interval also allows for the spread of the number of ties")
    a("above the threshold. Wilson's mean width at n = %d, tie rate %g, theta = 1/2: %s,"
      % (bn[-1], rate, f3(v(bn[-1], rate, 0.5, "binomial", "wilson", "width"))))
    a("against %s for the default and %s without ties. It needs theta known: the"
      % (f3(v(bn[-1], rate, 0.5, "uniform", "wilson", "width")),
         f3(v(bn[-1], 0.0, 0.5, "uniform", "wilson", "width"))))
    a("half-successes baseline below is close to binomial with theta = 1/2 treated as")
    a("certain, and shows what a wrong theta does. (Its cells for n = 300 at 0 < theta < 1,")
    a("and its average over theta for n >= 100, are not computed; see What is computed.)")
    a("")
    # Bound.
    a("**bound keeps at least the method's own coverage without ties, at every theta.**")
    a("Its coverage was at least the coverage without ties at the same p in all %d"
      % compared)
    a("comparisons (%d below). Its lowest coverage is at theta = 0 or 1: at n = %d, tie"
      % (below, big))
    a("rate %g, %s over the methods other than Wald (without ties: %s); Wald's is %s."
      % (rate, span(over(big, rate, 0.0, "bound", methods=METHODS[1:])),
         span(over(big, 0.0, 0.5, "uniform", methods=METHODS[1:])),
         f3(v(big, rate, 0.0, "bound", "wald"))))
    a("It pays for that in width, about pi_t more than the method without ties: Wilson's")
    a("mean width at n = %d is %s at tie rate %g and %s at %g (default: %s and %s)."
      % (big, f3(v(big, rate, 0.5, "bound", "wilson", "width")), rate,
         f3(v(big, RATES[1], 0.5, "bound", "wilson", "width")), RATES[1],
         f3(v(big, rate, 0.5, "uniform", "wilson", "width")),
         f3(v(big, RATES[1], 0.5, "uniform", "wilson", "width"))))
    a("")
    # Baselines.
    a("**Dropping the ties fails almost everywhere.** The interval then estimates")
    a("pi_s / (pi_s + pi_f), not p. At n = %d, tie rate %g, its minimum coverage is %s at"
      % (big, rate, span([x for th in THETAS for x in over(big, rate, th, "dropped")])))
    a("every theta and method, its mean coverage %s; even at tie rate %g the mean is %s."
      % (span([x for th in THETAS for x in over(big, rate, th, "dropped", "mean")]), RATES[1],
         span([x for th in THETAS for x in over(big, RATES[1], th, "dropped", "mean")])))
    a("")
    a("**Counting ties as half successes works only when theta is 1/2.** There its")
    a("minimum coverage is %s (n = %d, tie rate %g) at the width of an interval without"
      % (span(over(big, rate, 0.5, "half")), big, rate))
    a("ties (Wilson %s). At theta = 1/4 it falls to %s, at theta = 0 to %s (mean %s)."
      % (f3(v(big, rate, 0.5, "half", "wilson", "width")),
         span(over(big, rate, 0.25, "half")), span(over(big, rate, 0.0, "half")),
         span(over(big, rate, 0.0, "half", "mean"))))
    a("")
    a("**In short.** Who knows how ties fall should say so with `--tie-model binomial")
    a("--tie-theta THETA`: it holds the level at a width close to that without ties. Who")
    a("knows nothing and needs the method's own coverage whatever theta is should take")
    a("`--tie-model bound`, at a width about pi_t larger. The default is right on average")
    a("over theta and when ties fall roughly evenly, and wrong, increasingly with n, when")
    a("they fall mostly on one side. Dropping ties or counting them as half successes is")
    a("not an alternative. Without ties every model is the method itself, and the rows of")
    a("tie rate 0 are the textbook coverages (Wald's minimum %s at n = 10, Clopper-Pearson's minimum %s)."
      % (f3(v(10, 0.0, 0.5, "uniform", "wald")),
         span([v(n, 0.0, 0.5, "uniform", "clopper-pearson") for n in NS])))
    return L


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--cli", help="korvane-cli to run (default: $KORVANE_CLI or build/*/cli)")
    ap.add_argument("--out", help="directory to write into (default: docs/ of the repository)")
    ap.add_argument("--check", action="store_true",
                    help="only compare the script's sums with korvane-cli coverage")
    ap.add_argument("--quiet", action="store_true", help="no progress on standard error")
    args = ap.parse_args()
    cli = find_cli(args.cli)

    def log(msg):
        if not args.quiet:
            print(msg, file=sys.stderr, flush=True)

    if args.check:
        halves = [half_to_even(t) for t in range(8)]
        if halves != [0, 0, 1, 2, 2, 2, 3, 4]:
            print("T/2 rounded half to even for T = 0..7 gives %s" % halves)
            return 1
        _, worst = checks(cli, log)
        print("largest difference from korvane-cli coverage: %.3g" % worst)
        return 0 if worst <= 1e-9 else 1

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    outdir = args.out or os.path.join(root, "docs")
    rows, curves = study(cli, NS, log)
    CURVES.update(curves)
    check_lines, worst = checks(cli, log)
    if worst > 1e-9:
        sys.exit("the script's sums differ from korvane-cli coverage by %.3g" % worst)
    t0_lines, t0_worst = t0_check(cli, rows, log)
    if t0_worst > 1e-9:
        sys.exit("the rows without ties differ from korvane-cli coverage by %.3g" % t0_worst)
    write_doc(outdir, rows, curves, check_lines, t0_lines)
    write_csv(os.path.join(outdir, "coverage-study.csv"), rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
