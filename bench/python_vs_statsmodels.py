"""korvane.interval against statsmodels' proportion_confint, side by side.

For each method both have (statsmodels' normal, agresti_coull, wilson, beta
and jeffreys: korvane's wald, agresti-coull, wilson, clopper-pearson and
jeffreys), times one call of korvane.interval on N studies with no ties
(10^6 by default) and one vectorised call of proportion_confint on the same
counts, in the same run, and prints a table with both rates, their ratio,
the largest difference between the limits and the load average before and
after. The best of --repeat runs counts, after every call has run once
untimed and each side once more just before its timed runs.

    PYTHONPATH=build/release/python python3 bench/python_vs_statsmodels.py [N] [--repeat R] [--largest L]

Needs python3-statsmodels (for this script only; not for the build or the
tests).
"""

import argparse
import os
import time

import numpy as np
from statsmodels.stats.proportion import proportion_confint

import korvane

# (korvane's method, statsmodels' method)
PAIRS = [
    ("wald", "normal"),
    ("agresti-coull", "agresti_coull"),
    ("wilson", "wilson"),
    ("clopper-pearson", "beta"),
    ("jeffreys", "jeffreys"),
]


def best_time(run, repeat):
    """The shortest of repeat timed runs, after one untimed run that lets
    the allocator and the threads settle (each run's result is kept until
    the next has returned, as a loop that keeps its results does); and the
    last result."""
    result = run()
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
    return min(times), result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("n", type=int, nargs="?", default=1_000_000, help="number of studies")
    parser.add_argument("--repeat", type=int, default=1, help="runs of each, the best counts")
    parser.add_argument("--largest", type=int, default=200,
                        help="largest total of a study (from 20); at 200 the counts repeat, "
                             "and korvane computes each distinct pass once")
    args = parser.parse_args()

    rng = np.random.default_rng(20261216)
    nobs = rng.integers(20, args.largest + 1, args.n)
    successes = rng.binomial(nobs, rng.uniform(0.02, 0.98, args.n))
    failures = nobs - successes

    # Every call once before any is timed: the allocator's heap and the
    # module's threads reach their steady state in the first calls of a
    # process, which would otherwise fall on the first method timed.
    for ours, theirs in PAIRS:
        korvane.interval(successes, failures, 0, 0.95, ours)
        proportion_confint(successes, nobs, alpha=0.05, method=theirs)

    load_before = os.getloadavg()
    rows = []
    for ours, theirs in PAIRS:
        korvane_seconds, (lower, upper, _) = best_time(
            lambda: korvane.interval(successes, failures, 0, 0.95, ours), args.repeat)
        sm_seconds, (sm_lower, sm_upper) = best_time(
            lambda: proportion_confint(successes, nobs, alpha=0.05, method=theirs), args.repeat)
        sm_lower, sm_upper = np.asarray(sm_lower, float), np.asarray(sm_upper, float)
        # statsmodels gives NaN for the beta family at a count of 0 or n,
        # where korvane gives its grid's ends, and leaves the normal
        # family's limits outside [0, 1] where korvane keeps them inside.
        sm_lower = np.clip(np.where(successes == 0, 0.0, sm_lower), 0, 1)
        sm_upper = np.clip(np.where(failures == 0, 1.0, sm_upper), 0, 1)
        difference = max(np.nanmax(np.abs(lower - sm_lower)), np.nanmax(np.abs(upper - sm_upper)))
        rows.append((ours, theirs, korvane_seconds, sm_seconds, difference))
    load_after = os.getloadavg()

    print(f"studies: {args.n}, totals 20 to {args.largest}, no ties, level 0.95, "
          f"cores: {os.cpu_count()}, best of {args.repeat}")
    print(f"load average (1, 5, 15 min) before: {load_before[0]:.2f} {load_before[1]:.2f} "
          f"{load_before[2]:.2f}, after: {load_after[0]:.2f} {load_after[1]:.2f} "
          f"{load_after[2]:.2f}")
    print()
    print("| korvane | statsmodels | korvane (intervals/s) | statsmodels (intervals/s) "
          "| statsmodels time / korvane time | largest difference |")
    print("|---|---|---:|---:|---:|---:|")
    for ours, theirs, k_seconds, s_seconds, difference in rows:
        print(f"| {ours} | {theirs} | {args.n / k_seconds:,.0f} | {args.n / s_seconds:,.0f} "
              f"| {s_seconds / k_seconds:.2f} | {difference:.2e} |")


if __name__ == "__main__":
    main()
