#!/usr/bin/env python3
"""Writes the R package's reference intervals from korvane-cli.

    scripts/r_reference.py KORVANE_CLI            write the files
    scripts/r_reference.py KORVANE_CLI --check    compare them with korvane-cli

Files in r/tests/testthat, each a CSV file with numbers as hexadecimal
doubles (exact, and read exactly by R's as.numeric; NaN where korvane-cli
writes null):
  reference-intervals.csv  a table of cases computed as one batch of
      korvane-cli in its JSON format: the inputs as given and either the
      limits and the point estimate or the refusal's message;
  reference-coverage.csv   korvane-cli coverage runs, each with the R call
      that asks for the same, and its rows;
  reference-plans.csv      korvane-cli plan runs, likewise;
  reference-diff.csv       korvane-cli diff runs, likewise, with the message
      of those it refuses;
  reference-tie-models.csv a batch of cases with the columns tie_model and
      tie_theta, as reference-intervals.csv, refusals of the tie model's
      rules among them;
  reference-full.csv       korvane-cli runs with --precision full, each with
      the R call that asks for the same, and its limits;
  reference-tests.csv      korvane-cli test runs, likewise, with the
      p-values and the interval;
  reference-all.csv        korvane-cli --batch on all-methods.csv (plain
      counts, some level cells blank) with -m all: each row's number,
      method and limits, which R's interval and Python's frame must
      give for the same file.
The R package's tests compute the same and must agree bit for bit. With
--check the files are made in memory and compared with those checked in, so
that a change of korvane-cli's numbers or messages shows as a stale
reference.
"""

import csv
import io
import json
import pathlib
import subprocess
import sys

OPTIONS = ("nominal_successes", "nominal_sample_size", "c1", "c2", "c3", "prior_a", "prior_b")
INPUTS = ("successes", "failures", "ties", "level", "method", "sides", "cc") + OPTIONS
FOLDER = pathlib.Path(__file__).resolve().parent.parent / "r" / "tests" / "testthat"

METHODS = ("wald", "agresti-coull", "tailored-wald", "wilson", "tailored-score",
           "clopper-pearson", "mid-p", "tailored-exact", "jeffreys", "beta00", "beta11",
           "user-beta")
CORRECTED = ("wald", "agresti-coull", "wilson")

# (successes, failures, ties, level as typed)
COUNTS = [
    (10, 10, 0, "0.95"),
    (5, 3, 2, "0.95"),
    (0, 7, 3, "0.9"),
    (12, 30, 6, "0.99"),
    (7, 0, 0, "0.8"),
    (1, 0, 4, "0.95"),
    (50, 40, 300, "0.95"),
    (3, 997, 0, "0.9"),
]


def method_options(name, s, n, k):
    """Option texts for a method, varied with the case number k."""
    if name == "tailored-wald":
        return {"nominal_successes": str(s + 2), "nominal_sample_size": str(n + 4),
                "c1": ("0", "0.05")[k % 2]}
    if name == "tailored-score":
        return {"c2": ("0", "0.1", "0.25")[k % 3]}
    if name == "tailored-exact":
        return {"c3": ("0.5", "0.3", "0.05")[k % 3]}
    if name == "user-beta":
        return {"prior_a": ("1", "0.5", "0", "2.5")[k % 4],
                "prior_b": ("1", "0.5", "3", "0")[k % 4]}
    return {}


def case_rows():
    rows = []
    for name in METHODS:
        for k, (s, f, t, level) in enumerate(COUNTS):
            row = {"successes": str(s), "failures": str(f), "ties": str(t), "level": level,
                   "method": name, "cc": "1" if name in CORRECTED and k % 2 else ""}
            row.update(method_options(name, s, s + f + t, k))
            rows.append(row)
        # One-sided bounds at a one-sided level.
        for k, sides in enumerate(("lower", "upper")):
            s, f, t = (12, 30, 6) if k == 0 else (0, 20, 0)
            row = {"successes": str(s), "failures": str(f), "ties": str(t), "level": "0.95",
                   "method": name, "sides": sides}
            row.update(method_options(name, s, s + f + t, k + 1))
            if name == "tailored-exact":
                row["c3"] = "0.3"
            rows.append(row)
    # Refused while reading, by the rules among options, and by the method
    # checks; missing values as R gives them.
    rows += [
        {"successes": "2.5", "failures": "3", "method": "jeffreys"},
        {"successes": "4", "failures": "-1", "method": "wald"},
        {"successes": "NA", "failures": "3", "ties": "1", "method": "wilson"},
        {"successes": "4", "failures": "3", "ties": "NA", "method": "mid-p"},
        {"successes": "Inf", "failures": "3", "method": "jeffreys"},
        {"successes": "4", "failures": "3", "level": "1", "method": "wilson"},
        {"successes": "4", "failures": "3", "level": "0.4", "method": "wilson", "sides": "lower"},
        {"successes": "4", "failures": "3", "method": "clopper-pearson", "cc": "1"},
        {"successes": "4", "failures": "3", "method": "wald", "c3": "0.1"},
        {"successes": "4", "failures": "3", "method": "tailored-exact"},
        {"successes": "4", "failures": "3", "method": "tailored-score", "c2": "1"},
        {"successes": "4", "failures": "3", "method": "user-beta", "prior_a": "1",
         "prior_b": "-0.001"},
        {"successes": "0", "failures": "3", "ties": "2", "method": "beta00"},
        {"successes": "0", "failures": "3", "method": "user-beta", "prior_a": "0",
         "prior_b": "1"},
        {"successes": "7", "failures": "3", "ties": "2", "level": "0.9",
         "method": "tailored-exact", "c3": "0.04"},
        {"successes": "7", "failures": "3", "ties": "2", "level": "0.9",
         "method": "tailored-exact", "c3": "0.09", "sides": "upper"},
        {"successes": "0", "failures": "0", "method": "mid-p"},
        {"successes": "2147483646", "failures": "1", "method": "wald"},
        {"successes": "0", "failures": "1000", "method": "user-beta",
         "prior_a": "0.00000000000000000001", "prior_b": "1"},
    ]
    return rows


def run_cli(cli, rows, inputs=INPUTS):
    text = io.StringIO()
    writer = csv.DictWriter(text, fieldnames=inputs, lineterminator="\n")
    writer.writeheader()
    # A row without ties means none, as in R; a blank ties cell is missing.
    writer.writerows({"ties": "0", **row} for row in rows)
    done = subprocess.run([cli, "--batch", "-", "--format", "json"], input=text.getvalue(),
                          capture_output=True, text=True, check=False)
    if done.returncode not in (0, 3):
        sys.exit(f"korvane-cli failed ({done.returncode}): {done.stderr}")
    answers = json.loads(done.stdout)
    if len(answers) != len(rows):
        sys.exit(f"korvane-cli answered {len(answers)} rows for {len(rows)}")
    return answers


def reference_text(cli, rows=None, inputs=INPUTS):
    rows = case_rows() if rows is None else rows
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(inputs + ("lower", "upper", "point", "error"))
    for given, answer in zip(rows, run_cli(cli, rows, inputs)):
        cells = [given.get(column, "") for column in inputs]
        if "error" in answer:
            writer.writerow(cells + ["", "", "", answer["error"]])
        else:
            writer.writerow(cells + [float(answer[k]).hex() for k in ("lower", "upper", "point")]
                            + [""])
    return out.getvalue()


TIE_INPUTS = INPUTS + ("tie_model", "tie_theta")


def tie_model_rows():
    """Every method under the binomial and the bounding tie model, one-sided
    bounds among them, and the refusals of the tie model's rules."""
    rows = []
    counts = [(5, 3, 10, "0.95"), (0, 7, 3, "0.9"), (12, 30, 6, "0.99")]
    models = [("binomial", "0.8"), ("bound", ""), ("binomial", "0.25"), ("uniform", "")]
    for name in METHODS:
        for k, (s, f, t, level) in enumerate(counts):
            model, theta = models[(k + METHODS.index(name)) % len(models)]
            row = {"successes": str(s), "failures": str(f), "ties": str(t), "level": level,
                   "method": name, "tie_model": model, "tie_theta": theta}
            row.update(method_options(name, s, s + f + t, k))
            rows.append(row)
        sides = ("lower", "upper")[METHODS.index(name) % 2]
        row = {"successes": "4", "failures": "9", "ties": "5", "level": "0.95", "method": name,
               "sides": sides, "tie_model": ("binomial", "bound")[METHODS.index(name) % 2],
               "tie_theta": ("0.6", "")[METHODS.index(name) % 2]}
        row.update(method_options(name, 4, 18, 1))
        if name == "tailored-exact":
            row["c3"] = "0.3"
        rows.append(row)
    rows += [
        {"successes": "5", "failures": "3", "ties": "2", "method": "wilson", "tie_model": "binomial"},
        {"successes": "5", "failures": "3", "ties": "2", "method": "wilson", "tie_theta": "0.3"},
        {"successes": "5", "failures": "3", "ties": "2", "method": "jeffreys", "tie_model": "bound",
         "tie_theta": "0.3"},
        {"successes": "5", "failures": "3", "ties": "2", "method": "wilson", "tie_model": "Bound"},
        {"successes": "5", "failures": "3", "ties": "2", "method": "wilson", "tie_model": "binomial",
         "tie_theta": "1.5"},
        {"successes": "2.5", "failures": "3", "ties": "2", "method": "wilson", "tie_model": "bound"},
    ]
    return rows


# Runs of korvane-cli with the limits solved in full, and the same in R.
FULL_RUNS = [
    (["-s", "1", "-f", "99999", "-m", "clopper-pearson"],
     'interval(1, 99999, method = "clopper-pearson", precision = "full")'),
    (["-s", "12", "-f", "30", "-t", "6", "-m", "wilson", "-l", "0.99"],
     'interval(12, 30, 6, method = "wilson", level = 0.99, precision = "full")'),
    (["-s", "0", "-f", "20", "-m", "jeffreys", "--sides", "upper"],
     'interval(0, 20, method = "jeffreys", sides = "upper", precision = "full")'),
    (["-s", "3", "-f", "997", "-t", "4", "-m", "mid-p", "-l", "0.9"],
     'interval(3, 997, 4, method = "mid-p", level = 0.9, precision = "full")'),
    (["-s", "7", "-f", "2", "-m", "tailored-exact", "--c3", "0.3"],
     'interval(7, 2, method = "tailored-exact", c3 = 0.3, precision = "full")'),
]


def full_text(cli):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(("call", "lower", "upper", "point"))
    for options, call in FULL_RUNS:
        row = run_json(cli, None, ["--precision", "full", *options])
        writer.writerow([call] + [hex_of(row[k]) for k in ("lower", "upper", "point")])
    return out.getvalue()


# Runs of korvane-cli test, and the same in R.
TEST_RUNS = [
    (["-s", "12", "-f", "30", "-t", "6", "--p0", "0.5", "-m", "clopper-pearson"],
     'interval_test(12, 30, 6, p0 = 0.5, method = "clopper-pearson")'),
    (["-s", "12", "-f", "30", "-t", "6", "--p0", "0.4", "-m", "wilson", "--cc"],
     'interval_test(12, 30, 6, p0 = 0.4, method = "wilson", cc = TRUE)'),
    (["-s", "3", "-f", "17", "--p0", "0.05", "-m", "jeffreys", "--sides", "lower"],
     'interval_test(3, 17, p0 = 0.05, method = "jeffreys", sides = "lower")'),
    (["-s", "9", "-f", "2", "-t", "4", "--p0", "0.9", "-m", "mid-p", "--sides", "upper",
      "-l", "0.9"],
     'interval_test(9, 2, 4, p0 = 0.9, method = "mid-p", sides = "upper", level = 0.9)'),
    (["-s", "5", "-f", "3", "-t", "10", "--p0", "0.3", "-m", "wilson", "--tie-model", "binomial",
      "--tie-theta", "0.8"],
     'interval_test(5, 3, 10, p0 = 0.3, method = "wilson", tie_model = "binomial", '
     'tie_theta = 0.8)'),
    (["-s", "5", "-f", "3", "-t", "10", "--p0", "0.3", "-m", "jeffreys", "--tie-model", "bound"],
     'interval_test(5, 3, 10, p0 = 0.3, method = "jeffreys", tie_model = "bound")'),
    (["-s", "7", "-f", "3", "-t", "2", "--p0", "0.35", "-m", "tailored-exact", "--c3", "0.3",
      "-l", "0.9"],
     'interval_test(7, 3, 2, p0 = 0.35, method = "tailored-exact", c3 = 0.3, level = 0.9)'),
    (["-s", "0", "-f", "12", "-t", "3", "--p0", "0.2", "-m", "user-beta", "--prior-a", "0.5",
      "--prior-b", "2"],
     'interval_test(0, 12, 3, p0 = 0.2, method = "user-beta", prior_a = 0.5, prior_b = 2)'),
    (["-s", "20", "-f", "20", "--p0", "0.62", "-m", "agresti-coull", "-l", "0.99"],
     'interval_test(20, 20, p0 = 0.62, method = "agresti-coull", level = 0.99)'),
    (["-s", "7", "-f", "1", "-t", "2", "--p0", "0.5", "-m", "clopper-pearson", "--tie-model",
      "drop"],
     'interval_test(7, 1, 2, p0 = 0.5, method = "clopper-pearson", tie_model = "drop")'),
    (["-s", "58", "-f", "41", "-t", "21", "--p0", "0.45", "-m", "wilson", "--tie-model", "drop"],
     'interval_test(58, 41, 21, p0 = 0.45, method = "wilson", tie_model = "drop")'),
    (["-s", "58", "-f", "41", "-t", "21", "--p0", "0.5", "-m", "wald", "--tie-model",
      "binomial", "--tie-theta", "0.3:0.7"],
     'interval_test(58, 41, 21, p0 = 0.5, method = "wald", tie_model = "binomial", '
     'tie_theta = "0.3:0.7")'),
    (["-s", "1", "-f", "1", "-t", "98", "--p0", "0.2", "-m", "jeffreys", "--tie-model",
      "binomial", "--tie-theta", "0:1"],
     'interval_test(1, 1, 98, p0 = 0.2, method = "jeffreys", tie_model = "binomial", '
     'tie_theta = "0:1")'),
]
TEST_FIELDS = ("p_value", "p_lower", "p_upper", "lower", "upper", "point")


def tests_text(cli):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(("call",) + TEST_FIELDS)
    for options, call in TEST_RUNS:
        row = run_json(cli, "test", options)
        writer.writerow([call] + [hex_of(row[k]) for k in TEST_FIELDS])
    return out.getvalue()


def hex_of(value):
    return "NaN" if value is None else float(value).hex()


ALL_FIELDS = ("lower", "upper", "point")


def all_text(cli):
    """korvane-cli --batch all-methods.csv -m all: row, method and numbers."""
    done = subprocess.run([cli, "--batch", str(FOLDER / "all-methods.csv"), "-m", "all",
                           "--format", "json"], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"korvane-cli failed ({done.returncode}): {done.stderr}")
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(("row", "method") + ALL_FIELDS)
    for row in json.loads(done.stdout):
        writer.writerow([row["row"], row["method"]] + [hex_of(row[k]) for k in ALL_FIELDS])
    return out.getvalue()


# Coverage runs: korvane-cli's options and the same request in R.
COVERAGE_RUNS = [
    (["-m", "wald,wilson,jeffreys", "-n", "20", "--p", "0.1,0.35,0.5"],
     'coverage(c("wald", "wilson", "jeffreys"), n = 20, p = c(0.1, 0.35, 0.5))'),
    (["-m", "wald,tailored-exact,user-beta", "-n", "12", "--p", "0.1,0.35,0.5",
      "--tie-rate", "0.2", "--c3", "0.3", "--prior-a", "0", "--prior-b", "1"],
     'coverage(c("wald", "tailored-exact", "user-beta"), n = 12, p = c(0.1, 0.35, 0.5), '
     'tie_rate = 0.2, c3 = 0.3, prior_a = 0, prior_b = 1)'),
    (["-m", "tailored-wald", "-n", "15", "--tie-rate", "0.3", "--theta", "0.25",
      "--added-successes", "2", "--added-sample-size", "4", "--c1", "0.01", "--sides", "upper",
      "-l", "0.9"],
     'coverage("tailored-wald", n = 15, tie_rate = 0.3, theta = 0.25, added_successes = 2, '
     'added_sample_size = 4, c1 = 0.01, sides = "upper", level = 0.9)'),
    (["-m", "agresti-coull", "-n", "9", "--p", "0.2,0.6", "--cc", "--tie-rate", "0.1"],
     'coverage("agresti-coull", n = 9, p = c(0.2, 0.6), cc = TRUE, tie_rate = 0.1)'),
    (["-m", "jeffreys,wilson", "-n", "10", "--p", "0.2,0.5", "--tie-rate", "0.2",
      "--tie-model", "binomial", "--tie-theta", "0.3"],
     'coverage(c("jeffreys", "wilson"), n = 10, p = c(0.2, 0.5), tie_rate = 0.2, '
     'tie_model = "binomial", tie_theta = 0.3)'),
    (["-m", "clopper-pearson", "-n", "8", "--p", "0.3", "--tie-rate", "0.25", "--tie-model",
      "bound", "--sides", "lower"],
     'coverage("clopper-pearson", n = 8, p = 0.3, tie_rate = 0.25, tie_model = "bound", '
     'sides = "lower")'),
    (["-m", "wilson,clopper-pearson", "-n", "12", "--p", "0.1,0.4", "--precision", "full"],
     'coverage(c("wilson", "clopper-pearson"), n = 12, p = c(0.1, 0.4), precision = "full")'),
]
COVERAGE_FIELDS = ("p", "coverage", "expected_width", "no_interval")

PLAN_RUNS = [
    (["-m", "wilson", "--width", "0.1", "--proportion", "0.3"],
     'plan("wilson", width = 0.1, proportion = 0.3)'),
    (["-m", "clopper-pearson", "--width", "0.05", "--zero-failures"],
     'plan("clopper-pearson", width = 0.05, zero_failures = TRUE)'),
    (["-m", "jeffreys", "--width", "0.3", "--proportion", "0.4", "--tie-rate", "0.2",
      "--mean-width"],
     'plan("jeffreys", width = 0.3, proportion = 0.4, tie_rate = 0.2, mean_width = TRUE)'),
    (["-m", "tailored-score", "--width", "0.3", "--proportion", "0.25", "--tie-rate", "0.1",
      "--c2", "0.02", "--sides", "lower", "-l", "0.9"],
     'plan("tailored-score", width = 0.3, proportion = 0.25, tie_rate = 0.1, c2 = 0.02, '
     'sides = "lower", level = 0.9)'),
    (["-m", "jeffreys", "--width", "0.3", "--proportion", "0.4", "--tie-rate", "0.2",
      "--tie-model", "bound"],
     'plan("jeffreys", width = 0.3, proportion = 0.4, tie_rate = 0.2, tie_model = "bound")'),
    (["-m", "wilson", "--width", "0.25", "--proportion", "0.3", "--tie-rate", "0.1",
      "--tie-model", "binomial", "--tie-theta", "0.7", "--mean-width"],
     'plan("wilson", width = 0.25, proportion = 0.3, tie_rate = 0.1, tie_model = "binomial", '
     'tie_theta = 0.7, mean_width = TRUE)'),
    (["-m", "clopper-pearson", "--width", "0.002", "--zero-failures", "--precision", "full"],
     'plan("clopper-pearson", width = 0.002, zero_failures = TRUE, precision = "full")'),
]
PLAN_FIELDS = ("n", "width", "successes", "failures", "ties", "lower", "upper")


DIFF_RUNS = [
    (["-s", "56", "-f", "14", "--s2", "48", "--f2", "32", "-m", "wilson"],
     'interval_diff(56, 14, 48, 32, method = "wilson")'),
    (["-s", "20", "-f", "8", "-t", "6", "--s2", "9", "--f2", "17", "--t2", "6", "-m", "jeffreys",
      "--ratio"],
     'interval_diff(20, 8, 9, 17, method = "jeffreys", ties1 = 6, ties2 = 6, ratio = TRUE)'),
    (["-s", "5", "-f", "8", "--s2", "0", "--f2", "17", "-m", "jeffreys", "--ratio"],
     'interval_diff(5, 8, 0, 17, method = "jeffreys", ratio = TRUE)'),
    (["-s", "0", "-f", "8", "--s2", "3", "--f2", "17", "-m", "tailored-exact", "--c3", "0.3",
      "-l", "0.9"],
     'interval_diff(0, 8, 3, 17, method = "tailored-exact", c3 = 0.3, level = 0.9)'),
    (["-s", "12", "-f", "30", "-t", "6", "--s2", "7", "--f2", "9", "-m", "wald", "--cc"],
     'interval_diff(12, 30, 7, 9, method = "wald", ties1 = 6, cc = TRUE)'),
    (["-s", "2.5", "-f", "8", "--s2", "9", "--f2", "17", "-m", "jeffreys"],
     'interval_diff(2.5, 8, 9, 17, method = "jeffreys")'),
    (["-s", "5", "-f", "8", "--s2", "0", "--f2", "17", "-m", "beta00"],
     'interval_diff(5, 8, 0, 17, method = "beta00")'),
    (["-s", "5", "-f", "8", "--s2", "0", "--f2", "17", "-m", "clopper-pearson", "--ratio"],
     'interval_diff(5, 8, 0, 17, method = "clopper-pearson", ratio = TRUE)'),
    (["-s", "7", "-f", "27", "--s2", "1", "--f2", "33", "-m", "wilson", "--ratio", "--precision",
      "full"],
     'interval_diff(7, 27, 1, 33, method = "wilson", ratio = TRUE, precision = "full")'),
    (["-s", "20", "-f", "8", "-t", "6", "--s2", "9", "--f2", "17", "--t2", "6", "-m", "jeffreys",
      "--tie-model", "bound"],
     'interval_diff(20, 8, 9, 17, method = "jeffreys", ties1 = 6, ties2 = 6, tie_model = "bound")'),
    (["-s", "20", "-f", "8", "-t", "6", "--s2", "9", "--f2", "17", "--t2", "6", "-m", "wilson",
      "--tie-model", "binomial", "--tie-theta", "0.25", "--ratio"],
     'interval_diff(20, 8, 9, 17, method = "wilson", ties1 = 6, ties2 = 6, '
     'tie_model = "binomial", tie_theta = 0.25, ratio = TRUE)'),
]
DIFF_FIELDS = ("estimate1", "lower1", "upper1", "estimate2", "lower2", "upper2", "estimate",
               "lower", "upper")


def run_json(cli, command, options):
    """One run of a command of korvane-cli (None: the interval of one case)."""
    head = [command] if command else []
    done = subprocess.run([cli, *head, *options, "--format", "json"], capture_output=True,
                          text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"korvane-cli {' '.join(head + options)} failed ({done.returncode}): "
                 f"{done.stderr}")
    return json.loads(done.stdout)


def coverage_text(cli):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(("call", "method") + COVERAGE_FIELDS)
    for options, call in COVERAGE_RUNS:
        for row in run_json(cli, "coverage", options):
            writer.writerow([call, row["method"]] + [hex_of(row[k]) for k in COVERAGE_FIELDS])
    return out.getvalue()


def plans_text(cli):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(("call",) + PLAN_FIELDS)
    for options, call in PLAN_RUNS:
        row = run_json(cli, "plan", options)
        writer.writerow([call] + [hex_of(row.get(k)) for k in PLAN_FIELDS])
    return out.getvalue()


def diff_text(cli):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(("call",) + DIFF_FIELDS + ("error",))
    for options, call in DIFF_RUNS:
        done = subprocess.run([cli, "diff", *options, "--format", "json"], capture_output=True,
                              text=True, check=False)
        if done.returncode == 2 and not done.stdout:
            writer.writerow([call] + [""] * len(DIFF_FIELDS) + [done.stderr.rstrip("\n")])
            continue
        if done.returncode != 0:
            sys.exit(f"korvane-cli diff failed ({done.returncode}): {done.stderr}")
        row = json.loads(done.stdout)
        # JSON has no infinity: korvane-cli writes null for an unbounded
        # upper limit of a ratio, for the estimate p1 / 0 (infinite) and for
        # 0 / 0 (no value).
        def text(k):
            if row[k] is not None:
                return hex_of(row[k])
            if k == "estimate" and row["estimate1"] == 0:
                return "NaN"
            return "Inf"
        writer.writerow([call] + [text(k) for k in DIFF_FIELDS] + [""])
    return out.getvalue()


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    cli = argv[1]
    files = {"reference-intervals.csv": reference_text(cli),
             "reference-coverage.csv": coverage_text(cli),
             "reference-plans.csv": plans_text(cli),
             "reference-diff.csv": diff_text(cli),
             "reference-tie-models.csv": reference_text(cli, tie_model_rows(), TIE_INPUTS),
             "reference-full.csv": full_text(cli),
             "reference-tests.csv": tests_text(cli),
             "reference-all.csv": all_text(cli)}
    if len(argv) > 2 and argv[2] == "--check":
        stale = [name for name, text in files.items()
                 if not (FOLDER / name).exists()
                 or (FOLDER / name).read_text(encoding="utf-8") != text]
        if stale:
            sys.exit(f"{', '.join(stale)} in {FOLDER} differ from what korvane-cli gives now: "
                     "run scripts/r_reference.py with korvane-cli to write them again.")
        print(f"The reference files in {FOLDER} agree with korvane-cli.")
        return
    for name, text in files.items():
        (FOLDER / name).write_text(text, encoding="utf-8")
        print(f"wrote {FOLDER / name}")


if __name__ == "__main__":
    main(sys.argv)
