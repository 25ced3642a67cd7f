"""Tests of the Python module korvane, with unittest and numpy only.

korvane-cli (its path in KORVANE_CLI) computes a table of cases for every
method; the module must give the same doubles, bit for bit, and refuse the
same inputs with the same messages. The expected messages below are the
worksheet's own texts.
"""

import csv
import io
import json
import os
import re
import subprocess
import sys
import threading
import time
import unittest
import warnings

import numpy as np

import korvane

CLI = os.environ.get("KORVANE_CLI")
# Sizes of the large-array tests; the sanitizer builds run them smaller.
SCALE = float(os.environ.get("KORVANE_TEST_SCALE", "1"))

OPTIONS = ("nominal_successes", "nominal_sample_size", "c1", "c2", "c3", "prior_a", "prior_b")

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


def method_options(name, s, f, t, level, k):
    """Option texts for a method, varied with the case number k."""
    n = s + f + t
    if name == "tailored-wald":
        return {"nominal_successes": str(s + 2), "nominal_sample_size": str(n + 4),
                "c1": ("0", "0.05")[k % 2]}
    if name == "tailored-score":
        return {"c2": ("0", "0.1", "0.25")[k % 3]}
    if name == "tailored-exact":
        return {"c3": ("0.5", "0.3", "0.05")[k % 3]}
    if name == "user-beta":
        return {"prior_a": ("1", "0.5", "0", "2.5")[k % 4], "prior_b": ("1", "0.5", "3", "0")[k % 4]}
    return {}


def case_rows():
    rows = []
    for method in korvane.methods():
        name = method["name"]
        for k, (s, f, t, level) in enumerate(COUNTS):
            row = {"successes": str(s), "failures": str(f), "ties": str(t), "level": level,
                   "method": name, "cc": "1" if method["continuity_correction"] and k % 2 else ""}
            row.update(method_options(name, s, f, t, level, k))
            rows.append(row)
    # Refused while reading, and refused by the method checks.
    rows += [
        {"successes": "2.5", "failures": "3", "method": "jeffreys"},
        {"successes": "4", "failures": "-1", "method": "wald"},
        {"successes": "4", "failures": "3", "level": "1", "method": "wilson"},
        {"successes": "4", "failures": "3", "method": "tailored-score", "c2": "1"},
        {"successes": "4", "failures": "3", "method": "user-beta", "prior_a": "1",
         "prior_b": "-0.001"},
        {"successes": "0", "failures": "3", "ties": "2", "method": "beta00"},
        {"successes": "0", "failures": "3", "method": "user-beta", "prior_a": "0",
         "prior_b": "1"},
        {"successes": "3", "failures": "0", "method": "user-beta", "prior_a": "1",
         "prior_b": "0"},
        {"successes": "7", "failures": "3", "ties": "2", "method": "tailored-wald",
         "nominal_successes": "6", "nominal_sample_size": "14", "c1": "0"},
        {"successes": "7", "failures": "3", "ties": "2", "method": "tailored-wald",
         "nominal_successes": "9", "nominal_sample_size": "13", "c1": "0"},
        {"successes": "7", "failures": "3", "ties": "2", "level": "0.9",
         "method": "tailored-exact", "c3": "0.04"},
        {"successes": "0", "failures": "0", "method": "mid-p"},
        {"successes": "2147483646", "failures": "1", "method": "wald"},
        {"successes": "0", "failures": "1000", "method": "user-beta",
         "prior_a": "0.00000000000000000001", "prior_b": "1"},
    ]
    return rows


def run_cli(rows):
    columns = ["successes", "failures", "ties", "level", "method", "cc", *OPTIONS]
    text = io.StringIO()
    writer = csv.DictWriter(text, fieldnames=columns, lineterminator="\n")
    writer.writeheader()
    # A row without ties means none, as in Python; a blank ties cell is missing.
    writer.writerows({"ties": "0", **row} for row in rows)
    done = subprocess.run([CLI, "--batch", "-", "--format", "json"], input=text.getvalue(),
                          capture_output=True, text=True, check=False)
    if done.returncode not in (0, 3):
        raise AssertionError(f"korvane-cli failed ({done.returncode}): {done.stderr}")
    return json.loads(done.stdout)


def module_arguments(given, answer):
    """The numbers korvane-cli used (its JSON), else the texts as given (a
    row refused before its counts were read carries them as null)."""
    def number(key, default):
        value = answer.get(key)
        if value is None:
            value = given.get(key) or default
        return float(value) if isinstance(value, str) else value
    kwargs = {key: number(key, None) for key in OPTIONS if given.get(key)}
    if given.get("cc"):
        kwargs["continuity_correction"] = True
    return ((number("successes", 0), number("failures", 0), number("ties", 0),
             number("level", 0.95), given["method"]), kwargs)


@unittest.skipUnless(CLI, "KORVANE_CLI does not name korvane-cli")
class AgreesWithCli(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rows = case_rows()
        cls.answers = run_cli(cls.rows)

    def test_every_method_is_in_the_table(self):
        computed = {a["method"] for a in self.answers if "error" not in a}
        self.assertEqual(computed, {m["name"] for m in korvane.methods()})

    def test_each_case_gives_the_same_doubles_or_the_same_refusal(self):
        self.assertEqual(len(self.answers), len(self.rows))
        for given, answer in zip(self.rows, self.answers):
            args, kwargs = module_arguments(given, answer)
            with self.subTest(row=answer["row"], method=given["method"]):
                if "error" in answer:
                    with self.assertRaises(ValueError) as refused:
                        korvane.interval(*args, **kwargs)
                    self.assertEqual(str(refused.exception), answer["error"])
                    continue
                lower, upper, point = korvane.interval(*args, **kwargs)
                self.assertIsInstance(lower, np.float64)
                self.assertEqual((lower.hex(), upper.hex(), point.hex()),
                                 (float(answer["lower"]).hex(), float(answer["upper"]).hex(),
                                  float(answer["point"]).hex()))

    def test_one_array_call_per_method_gives_the_same_doubles(self):
        by_method = {}
        for given, answer in zip(self.rows, self.answers):
            if "error" not in answer:
                by_method.setdefault(given["method"], []).append((given, answer))
        for name, pairs in by_method.items():
            with self.subTest(method=name):
                columns = [module_arguments(g, a) for g, a in pairs]
                args = [np.array([c[0][k] for c in columns]) for k in range(4)]
                kwargs = {key: np.array([c[1].get(key, False) for c in columns])
                          for key in columns[0][1]}
                if any("continuity_correction" in c[1] for c in columns):
                    kwargs["continuity_correction"] = np.array(
                        [c[1].get("continuity_correction", False) for c in columns])
                lower, upper, point = korvane.interval(*args, name, **kwargs)
                expected = np.array([[a["lower"], a["upper"], a["point"]] for _, a in pairs])
                np.testing.assert_array_equal(np.stack([lower, upper, point], axis=1), expected)


def cli_json(arguments):
    done = subprocess.run([CLI, *arguments, "--format", "json"], capture_output=True, text=True,
                          check=False)
    if done.returncode != 0:
        raise AssertionError(f"korvane-cli {' '.join(arguments)} failed: {done.stderr}")
    return json.loads(done.stdout)


def same_figure(test, got, expected, label):
    """A figure of the module against korvane-cli's JSON: the same double,
    or NaN where it has null."""
    if expected is None:
        test.assertTrue(np.isnan(got), label)
    elif isinstance(expected, str):
        test.assertEqual(got, expected, label)
    else:
        test.assertEqual(float(got).hex(), float(expected).hex(), label)


@unittest.skipUnless(CLI, "KORVANE_CLI does not name korvane-cli")
class AnalysesAgreeWithCli(unittest.TestCase):
    def test_coverage_gives_the_clis_figures(self):
        # (korvane-cli coverage arguments, korvane.coverage arguments)
        table = [
            (["-m", "wald,wilson,jeffreys", "-n", "30", "--tie-rate", "0.2", "--p", "0.1,0.45,0.7"],
             dict(method=["wald", "wilson", "jeffreys"], n=30, p=[0.1, 0.45, 0.7], tie_rate=0.2)),
            (["-m", "clopper-pearson", "-n", "25", "-l", "0.9", "--sides", "upper"],
             dict(method="clopper-pearson", n=25, level=0.9, sides="upper")),
            (["-m", "tailored-wald", "-n", "12", "--added-successes", "2", "--added-sample-size",
              "4", "--c1", "0.05", "--tie-rate", "0.3", "--theta", "0.25", "--p", "0.2,0.5"],
             dict(method="tailored-wald", n=12, added_successes=2, added_sample_size=4, c1=0.05,
                  tie_rate=0.3, theta=0.25, p=[0.2, 0.5])),
            (["-m", "user-beta", "-n", "15", "--prior-a", "0", "--prior-b", "1.5",
              "--p", "0,0.3,1"],
             dict(method="user-beta", n=15, prior_a=0, prior_b=1.5, p=[0, 0.3, 1])),
            (["-m", "beta00", "-n", "10", "--tie-rate", "0.5", "--theta", "0", "--p", "0,0.2"],
             dict(method="beta00", n=10, tie_rate=0.5, theta=0, p=[0, 0.2])),
            (["-m", "wilson", "-n", "40", "--cc", "--sides", "lower", "-l", "0.975"],
             dict(method="wilson", n=40, continuity_correction=True, sides="lower", level=0.975)),
        ]
        for arguments, kwargs in table:
            with self.subTest(cli=" ".join(arguments)):
                expected = cli_json(["coverage", *arguments])
                got = korvane.coverage(**kwargs)
                self.assertEqual(len(got["p"]), len(expected))
                for k, record in enumerate(expected):
                    for key, value in record.items():
                        figure = got[key][k] if isinstance(got[key], np.ndarray) else got[key]
                        same_figure(self, figure, value, f"{key} of record {k}")

    def test_plan_gives_the_clis_figures(self):
        table = [
            (["-m", "wilson", "--width", "0.1", "--proportion", "0.3"],
             dict(method="wilson", width=0.1, proportion=0.3)),
            (["-m", "clopper-pearson", "--width", "0.3", "--proportion", "0.4", "--tie-rate",
              "0.1", "-l", "0.9", "--sides", "lower"],
             dict(method="clopper-pearson", width=0.3, proportion=0.4, tie_rate=0.1, level=0.9,
                  sides="lower")),
            (["-m", "jeffreys", "--width", "0.3", "--proportion", "0.5", "--tie-rate", "0.1",
              "--mean-width"],
             dict(method="jeffreys", width=0.3, proportion=0.5, tie_rate=0.1, mean_width=True)),
            (["-m", "clopper-pearson", "--width", "0.01", "--zero-failures"],
             dict(method="clopper-pearson", width=0.01, zero_failures=True)),
            (["-m", "tailored-score", "--width", "0.2", "--proportion", "0.2", "--c2", "0.01"],
             dict(method="tailored-score", width=0.2, proportion=0.2, c2=0.01)),
        ]
        for arguments, kwargs in table:
            with self.subTest(cli=" ".join(arguments)):
                expected = cli_json(["plan", *arguments])
                got = korvane.plan(**kwargs)
                self.assertEqual(sorted(got), sorted(expected))
                for key, value in expected.items():
                    same_figure(self, got[key], value, key)

    def test_diff_gives_the_clis_figures(self):
        table = [
            (["-s", "56", "-f", "14", "--s2", "48", "--f2", "32", "-m", "wilson"],
             dict(successes1=56, failures1=14, successes2=48, failures2=32, method="wilson")),
            (["-s", "20", "-f", "8", "-t", "6", "--s2", "9", "--f2", "17", "--t2", "6", "-m",
              "jeffreys", "--ratio", "-l", "0.9"],
             dict(successes1=20, failures1=8, ties1=6, successes2=9, failures2=17, ties2=6,
                  method="jeffreys", ratio=True, level=0.9)),
            (["-s", "3", "-f", "8", "--s2", "0", "--f2", "17", "-m", "wilson", "--ratio", "--cc"],
             dict(successes1=3, failures1=8, successes2=0, failures2=17, method="wilson",
                  ratio=True, continuity_correction=True)),
            (["-s", "7", "-f", "27", "--s2", "1", "--f2", "33", "-m", "wilson", "--ratio",
              "--precision", "full"],
             dict(successes1=7, failures1=27, successes2=1, failures2=33, method="wilson",
                  ratio=True, precision="full")),
            (["-s", "4", "-f", "9", "-t", "2", "--s2", "7", "--f2", "3", "-m", "user-beta",
              "--prior-a", "0.5", "--prior-b", "2"],
             dict(successes1=4, failures1=9, ties1=2, successes2=7, failures2=3,
                  method="user-beta", prior_a=0.5, prior_b=2)),
        ]
        for arguments, kwargs in table:
            with self.subTest(cli=" ".join(arguments)):
                expected = cli_json(["diff", *arguments])
                got = korvane.diff(**kwargs)
                self.assertEqual(sorted(got), sorted(expected))
                for key, value in expected.items():
                    if value is None:  # JSON's null: unbounded, or p1 / 0
                        self.assertTrue(np.isinf(got[key]), key)
                    else:
                        same_figure(self, got[key], value, key)

    def test_diff_refusals_carry_the_clis_reasons(self):
        table = [
            (["-s", "0", "-f", "8", "--s2", "9", "--f2", "17", "-m", "beta00"],
             lambda: korvane.diff(0, 8, 0, 9, 17, 0, "beta00")),
            (["-s", "4", "-f", "8", "--s2", "0", "--f2", "17", "-m", "wald", "--ratio"],
             lambda: korvane.diff(4, 8, 0, 0, 17, 0, "wald", ratio=True)),
            (["-s", "4", "-f", "8", "--s2", "3", "--f2", "17", "-m", "tailored-score"],
             lambda: korvane.diff(4, 8, 0, 3, 17, 0, "tailored-score")),
        ]
        for arguments, call in table:
            with self.subTest(cli=" ".join(arguments)):
                done = subprocess.run([CLI, "diff", *arguments], capture_output=True, text=True,
                                      check=False)
                self.assertEqual(done.returncode, 2, done.stderr)
                with self.assertRaises(ValueError) as raised:
                    call()
                message = str(raised.exception)
                self.assertTrue(message.startswith(("First group: ", "Second group: ", "The ratio")),
                                message)
                # The reason is the interval form's, whose option names differ.
                if "needs" not in message:
                    self.assertEqual(message, done.stderr.strip())

    def test_diff_takes_each_groups_ties_beside_its_counts_and_broadcasts(self):
        # Positional counts in the order of korvane.interval; arrays give, at
        # each element, what the call with that element's numbers gives.
        s1, t2 = np.array([20, 7, 0]), np.array([[0], [6]])
        got = korvane.diff(s1, 8, 6, 9, 17, t2, "jeffreys", level=0.9, ratio=True)
        self.assertEqual(got["lower"].shape, (2, 3))
        for i, j in np.ndindex(2, 3):
            one = korvane.diff(int(s1[j]), 8, 6, 9, 17, int(t2[i, 0]), "jeffreys", level=0.9,
                               ratio=True)
            for key, value in one.items():
                if isinstance(value, str):
                    self.assertEqual(got[key], value)
                else:
                    np.testing.assert_array_equal(got[key][i, j], value, err_msg=key)
        self.assertEqual(korvane.diff(20, 8, 6, 9, 17, 6, "wilson"),
                         korvane.diff(successes1=20, failures1=8, ties1=6, successes2=9,
                                      failures2=17, ties2=6, method="wilson"))
        with self.assertRaisesRegex(ValueError, r"^At index 1: First group: "):
            korvane.diff(np.array([3, 0]), 8, 0, 9, 17, 0, "beta00")

    def test_diff_refuses_the_earlier_order_rather_than_reading_it_anew(self):
        # diff(s1, f1, s2, f2, method) of earlier versions would now put the
        # second group's successes among the first group's ties.
        for call, named in [(lambda: korvane.diff(62, 38, 20, 47, "wilson"), "failures2"),
                            (lambda: korvane.diff(62, 38, 20, 47, method="wilson"), "failures2"),
                            (lambda: korvane.diff(62, 38, 0, 20, 47, "wilson"), "ties2")]:
            with self.subTest(named=named):
                with self.assertRaises(TypeError) as raised:
                    call()
                self.assertIn("diff(successes1, failures1, ties1, successes2, failures2, ties2, "
                              "method)", str(raised.exception))
                self.assertIn(named, str(raised.exception))

    def test_refusals_carry_the_clis_reasons(self):
        def cli_refusal(arguments):
            done = subprocess.run([CLI, *arguments], capture_output=True, text=True, check=False)
            self.assertEqual(done.returncode, 2, done.stderr)
            return done.stderr.strip()

        table = [
            (["coverage", "-m", "wald", "-n", "10", "-l", "0.4", "--sides", "lower"],
             lambda: korvane.coverage("wald", 10, 0.4, sides="lower")),
            (["coverage", "-m", "wald", "-n", "10", "--tie-rate", "0.4", "--p", "0.1"],
             lambda: korvane.coverage("wald", 10, p=[0.1], tie_rate=0.4)),
            (["plan", "-m", "wilson", "--width", "0.1", "--proportion", "0.5", "--tie-rate",
              "0.2"], lambda: korvane.plan("wilson", 0.1, 0.5, tie_rate=0.2)),
            (["plan", "-m", "wald", "--width", "1.5", "--proportion", "0.5"],
             lambda: korvane.plan("wald", 1.5, 0.5)),
        ]
        for arguments, call in table:
            with self.subTest(cli=" ".join(arguments)):
                with self.assertRaises(ValueError) as raised:
                    call()
                self.assertEqual(str(raised.exception), cli_refusal(arguments))


class Analyses(unittest.TestCase):
    def test_all_leaves_out_the_methods_lacking_constants_and_says_so(self):
        with self.assertWarns(RuntimeWarning) as warned:
            got = korvane.coverage("all", 5, p=[0.5], c2=0.1)
        self.assertEqual(str(warned.warning),
                         "korvane.coverage: left out tailored-wald (needs added_successes, "
                         "added_sample_size, c1); tailored-exact (needs c3); user-beta (needs "
                         "prior_a, prior_b).")
        self.assertEqual(len(got["method"]), 9)

    def test_arguments_of_the_wrong_kind_are_refused(self):
        table = [
            (lambda: korvane.coverage("wald", 10.5), TypeError,
             "n must be a whole number, not a value of type float."),
            (lambda: korvane.coverage("wald", 10, "0.9"), TypeError,
             "level must be a number, not a value of type str."),
            (lambda: korvane.coverage("wald", 10, p=["0.5"]), TypeError,
             "p must hold numbers, not values of type str."),
            (lambda: korvane.coverage("wald", 0), ValueError,
             "n must be a whole number from 1 to 2000 (the work grows as n^3 with ties)."),
            (lambda: korvane.coverage("wald", 10, c2=0.1), ValueError,
             "c2 applies to tailored-score only."),
            (lambda: korvane.plan("wald", 0.1, 0.5, max_n=True), TypeError,
             "max_n must be a whole number, not a value of type bool."),
            (lambda: korvane.plan("wald", 0.1), ValueError,
             "Give the expected proportion with proportion=."),
            (lambda: korvane.plan("wald", 0.001, 0.5, max_n=100), ValueError,
             "No n up to 100 gives a width of at most 0.001 (n too large). max_n takes the "
             "search up to 1000000."),
        ]
        for call, error, message in table:
            with self.subTest(message=message):
                with self.assertRaises(error) as raised:
                    call()
                self.assertEqual(str(raised.exception), message)


class Broadcasting(unittest.TestCase):
    def test_tie_theta_broadcasts_like_every_numeric_argument(self):
        theta = np.array([[0.2], [0.8], [0.5]])
        successes = np.array([5, 0, 40])
        for function in (korvane.interval,
                         lambda s, f, t, l, m, **k: korvane.test(s, f, t, 0.4, l, m, **k)):
            got = function(successes, 30, 12, 0.9, "wilson", tie_model="binomial",
                           tie_theta=theta)
            self.assertEqual(got[0].shape, (3, 3))
            for i, j in np.ndindex(3, 3):
                one = function(int(successes[j]), 30, 12, 0.9, "wilson", tie_model="binomial",
                               tie_theta=float(theta[i, 0]))
                for k in range(3):
                    self.assertEqual(got[k][i, j], one[k])
        # A theta its rule refuses refuses its own elements, in the scalar's words.
        lower, _, _, messages = korvane.interval(5, 3, 10, method="wilson",
                                                 tie_model="binomial",
                                                 tie_theta=[0.3, 1.5, np.nan], errors="nan",
                                                 messages=True)
        self.assertFalse(np.isnan(lower[0]))
        self.assertTrue(np.isnan(lower[1:]).all())
        for k, theta_given in ((1, 1.5), (2, None)):
            with self.assertRaises(ValueError) as scalar:
                korvane.interval(5, 3, 10, method="wilson", tie_model="binomial",
                                 tie_theta=theta_given)
            self.assertEqual(messages[k], str(scalar.exception))
        with self.assertRaisesRegex(ValueError, r"^At index 1: tie_theta "):
            korvane.interval(5, 3, 10, method="wilson", tie_model="binomial",
                             tie_theta=[0.3, 1.5])

    def test_a_masked_continuity_correction_element_is_missing(self):
        cc = np.ma.masked_array([True, False, True], mask=[False, False, True])
        lower, upper, point, messages = korvane.interval(5, 3, 1, method="wilson",
                                                         continuity_correction=cc,
                                                         errors="nan", messages=True)
        plain = korvane.interval(5, 3, 1, method="wilson", continuity_correction=[True, False])
        np.testing.assert_array_equal(lower[:2], plain[0])
        np.testing.assert_array_equal(upper[:2], plain[1])
        self.assertTrue(np.isnan([lower[2], upper[2], point[2]]).all())
        self.assertEqual(list(messages), ["", "", "continuity_correction is missing."])
        with self.assertRaises(ValueError) as raised:
            korvane.interval(5, 3, 1, method="wilson", continuity_correction=cc)
        self.assertEqual(str(raised.exception), "At index 2: continuity_correction is missing.")

    def test_shapes_combine_like_numpy(self):
        cases = [
            (([5, 6], [[3], [4]]), {}, (2, 2)),
            ((np.arange(12).reshape(3, 4), 3, [0, 1, 2, 3]), {}, (3, 4)),
            ((4, 6, 0, [[0.9], [0.95], [0.99]]), {}, (3, 1)),
            ((np.zeros((2, 0)), 5), {}, (2, 0)),
            (([[7]], 3, 1, 0.95, "tailored-score"), {"c2": [0, 0.1, 0.2]}, (1, 3)),
            ((5, 3, 0, 0.95, "wilson"), {"continuity_correction": [False, True]}, (2,)),
        ]
        for args, kwargs, shape in cases:
            with self.subTest(args=args, kwargs=kwargs):
                result = korvane.interval(*args, **kwargs)
                self.assertEqual(len(result), 3)
                for part in result:
                    self.assertIsInstance(part, np.ndarray)
                    self.assertEqual(part.dtype, np.float64)
                    self.assertEqual(part.shape, shape)

    def test_each_element_is_its_own_scalar_call(self):
        successes = np.array([[0, 3, 9], [4, 4, 1]])
        ties = np.array([2, 0, 5])
        c2 = np.array([[0.0], [0.3]])
        lower, upper, point = korvane.interval(successes, 6, ties, 0.9, "tailored-score", c2=c2)
        for (i, j), s in np.ndenumerate(successes):
            one = korvane.interval(int(s), 6, int(ties[j]), 0.9, "tailored-score",
                                   c2=float(c2[i, 0]))
            self.assertEqual((lower[i, j], upper[i, j], point[i, j]), one)

    def test_scalars_give_numpy_scalars_and_zero_dimensional_arrays_too(self):
        for args in [(5, 3, 2), (np.int64(5), np.float32(3), np.array(2), np.array(0.95))]:
            result = korvane.interval(*args)
            self.assertTrue(all(isinstance(x, np.float64) for x in result), result)

    def test_counts_of_every_numeric_type_and_lists_are_accepted(self):
        expected = korvane.interval(np.array([4, 9]), np.array([6, 1]))
        for successes in ([4, 9], np.array([4, 9], np.uint8), np.array([4.0, 9.0], np.float32),
                          (4, 9), np.array([4, 9], dtype=object)):
            with self.subTest(successes=successes):
                np.testing.assert_array_equal(korvane.interval(successes, [6, 1]), expected)

    def test_shapes_that_do_not_broadcast_are_refused(self):
        with self.assertRaises(ValueError) as refused:
            korvane.interval([1, 2], [3, 4, 5])
        self.assertEqual(str(refused.exception),
                         "failures with shape (3,) cannot be broadcast together with successes "
                         "(shape (2,)).")

    def test_input_arrays_are_left_as_they_were(self):
        successes = np.array([3.0, 4.0])
        ties = np.array([[1], [2]])
        korvane.interval(successes, 5, ties)
        np.testing.assert_array_equal(successes, [3.0, 4.0])
        np.testing.assert_array_equal(ties, [[1], [2]])


COUNT_REASON = "Value must be a positive integer or zero."
LEVEL_REASON = " Value must be greater than 0 and less than 1.0 "
UNIT_REASON = " Value must be greater than or equal to zero and less than 1.0 "


def bracketed(caption, shown, reason):
    return f"INPUT ERROR\n(  {caption}  {shown}  )\n{reason}"


def missing(caption):
    return f"INPUT ERROR\n\n(  {caption}  )\n\nData have not been entered in this field."


def no_digit(caption, shown):
    # korvane-cli's words for "-s inf": a value with no digit is missing.
    return (f"INPUT ERROR\n(  {caption}  {shown}  )\n\n"
            "The value is missing: a number needs at least one digit.")


class Refusals(unittest.TestCase):
    def check(self, args, kwargs, message, error=ValueError):
        with self.subTest(args=args, kwargs=kwargs):
            with self.assertRaises(error) as refused:
                korvane.interval(*args, **kwargs)
            self.assertEqual(str(refused.exception), message)

    def test_scalar_inputs_give_the_worksheet_message(self):
        table = [
            ((2.5, 3), {}, bracketed("Number of successes :", "2.500", COUNT_REASON)),
            ((-0.5, 3), {}, bracketed("Number of successes :", "-0.500", COUNT_REASON)),
            ((4, -1), {}, bracketed("Number of failures :", "-1.000", COUNT_REASON)),
            ((4, 2, 1e19), {}, bracketed("Number of ties:", "10000000000000000000.000",
                                         COUNT_REASON)),
            ((4, 3, 0, 1.0), {}, bracketed("Level of confidence required (e.g., 0.95):",
                                           "1.000", LEVEL_REASON)),
            ((4, 3, 0, 0), {}, bracketed("Level of confidence required (e.g., 0.95):",
                                         "0.000", LEVEL_REASON)),
            ((4, 3, 0, 0.95, "tailored-wald"), {"nominal_successes": 5, "nominal_sample_size": 9,
                                                "c1": -0.001},
             bracketed("Continuity correction (C1) :", "-0.001", UNIT_REASON)),
            ((4, 3, 0, 0.95, "tailored-exact"), {"c3": 1},
             bracketed("Weighting factor (C3) :", "1.000", UNIT_REASON)),
            ((4, 3, 0, 0.95, "user-beta"), {"prior_a": -2, "prior_b": 1},
             bracketed("User-defined beta(a,b) prior, value for a :", "-2.000",
                       "Value must not be negative.")),
            ((7, 3, 2, 0.95, "tailored-wald"), {"nominal_successes": 6, "nominal_sample_size": 14,
                                                "c1": 0},
             " The nominal successes must not be smaller than the number of successes"),
            ((7, 3, 2, 0.9, "tailored-exact"), {"c3": 0.04},
             " c3 must be greater than alpha ( 0.050 ) for the specified confidence level"),
            ((0, 0, 0), {}, " The total number of observations (successes + failures + ties) "
                            "must be greater than zero"),
        ]
        for args, kwargs, message in table:
            self.check(args, kwargs, message)

    def test_a_prior_beyond_the_engines_beta_shapes_is_refused_as_out_of_range(self):
        # The shapes a + S + T and b + F + T stay below 2147483647.
        caption_a = "User-defined beta(a,b) prior, value for a :"
        caption_b = "User-defined beta(a,b) prior, value for b :"
        reason = "Value plus the number of {} and ties must be less than 2147483647."
        table = [
            ((3, 4, 5), {"prior_a": 2147483639, "prior_b": 1},
             bracketed(caption_a, "2147483639.000", reason.format("successes"))),
            ((3, 4, 5), {"prior_a": 1, "prior_b": 2147483638},
             bracketed(caption_b, "2147483638.000", reason.format("failures"))),
            ((3, 4, 0), {"prior_a": 1e300, "prior_b": 1},
             bracketed(caption_a, f"{int(1e300):d}.000", reason.format("successes"))),
        ]
        for (s, f, t), priors, message in table:
            self.check((s, f, t, 0.95, "user-beta"), priors, message)
            below = {k: v - 1 if v > 1e6 and v < 1e10 else v for k, v in priors.items()}
            if below != priors:
                korvane.interval(s, f, t, 0.95, "user-beta", **below)

    def test_values_equal_to_their_bound_pass_and_one_step_below_is_refused(self):
        # Bounds are compared on the decimals as written, whatever the doubles.
        nominal = " The nominal sample size must be greater than or equal to the sum of the " \
                  "number of failures, number of ties, and nominal number of successes"
        table = [
            ((7, 3, 2, 0.95, "tailored-wald"), "nominal_sample_size",
             {"nominal_successes": 7.2, "nominal_sample_size": 12.2, "c1": 0}, nominal),
            ((7, 3, 2, 0.95, "tailored-wald"), "nominal_successes",
             {"nominal_successes": 7, "nominal_sample_size": 12, "c1": 0},
             " The nominal successes must not be smaller than the number of successes"),
            ((4, 3, 0, 0.99, "tailored-exact"), "c3", {"c3": 0.005},
             " c3 must be greater than alpha ( 0.005 ) for the specified confidence level"),
            ((4, 3, 0, 0.7, "tailored-exact"), "c3", {"c3": 0.15},
             " c3 must be greater than alpha ( 0.150 ) for the specified confidence level"),
            # One-sided: against the tail target 1 - level.
            ((4, 3, 0, 0.95, "tailored-exact"), "c3", {"c3": 0.05, "sides": "upper"},
             " c3 must be greater than alpha ( 0.050 ) for the specified confidence level"),
        ]
        for args, lowered, kwargs, message in table:
            with self.subTest(args=args, kwargs=kwargs):
                korvane.interval(*args, **kwargs)
                below = dict(kwargs)
                below[lowered] = np.nextafter(kwargs[lowered], -np.inf)
                self.check(args, below, message)
        korvane.interval(0, 3, 0, 0.95, "user-beta", prior_a=1, prior_b=0)

    def test_missing_values_are_refused_as_an_empty_field_and_infinities_as_no_digit(self):
        table = [
            ((np.nan, 3), {}, missing("Number of successes :")),
            ((None, 3), {}, missing("Number of successes :")),
            ((4, 3, np.inf), {}, no_digit("Number of ties:", "inf")),
            ((4, 3, 0, np.nan), {}, missing("Level of confidence required (e.g., 0.95):")),
            ((7, 3, 2, 0.95, "tailored-wald"), {"nominal_successes": np.inf,
                                                "nominal_sample_size": np.inf, "c1": 0},
             no_digit("Nominal number of successes :", "inf")),
            ((7, 3, 2, 0.95, "tailored-wald"), {"nominal_successes": 8,
                                                "nominal_sample_size": -np.inf, "c1": 0},
             no_digit("Nominal sample size :", "-inf")),
            ((7, 3, 2, 0.95, "tailored-wald"), {"nominal_successes": 8,
                                                "nominal_sample_size": np.nan, "c1": 0},
             missing("Nominal sample size :")),
            (([1, None], 3), {}, "At index 1: " + missing("Number of successes :")),
            ((np.ma.masked_array([1, 2, 3], [False, False, True]), 3), {},
             "At index 2: " + missing("Number of successes :")),
            ((4, np.ma.masked_array([[1, 2], [3, 4]], [[False, True], [False, False]])), {},
             "At index (0, 1): " + missing("Number of failures :")),
            ((4, 3, np.array([0, None, 2], dtype=object)), {},
             "At index 1: " + missing("Number of ties:")),
        ]
        for args, kwargs, message in table:
            self.check(args, kwargs, message)

    def test_a_masked_element_is_missing_whatever_value_it_hides(self):
        hidden = np.ma.masked_array([4, 5, 6], [False, True, False])
        lower, upper, point = korvane.interval(hidden, 3, errors="nan")
        expected = korvane.interval([4, 6], 3)
        np.testing.assert_array_equal(lower[[0, 2]], expected[0])
        self.assertTrue(np.isnan([lower[1], upper[1], point[1]]).all())

    def test_method_names_and_options_follow_the_cli(self):
        names = ", ".join(m["name"] for m in korvane.methods())
        table = [
            ((5, 3, 0, 0.95, "jefreys"), {},
             f'Unknown method "jefreys". The methods are: {names}.'),
            ((5, 3, 0, 0.95, "tailored-wald"), {"c1": 0},
             "The tailored-wald method needs nominal_successes and nominal_sample_size."),
            ((5, 3, 0, 0.95, "user-beta"), {}, "The user-beta method needs prior_a and prior_b."),
            ((5, 3), {"c2": 0.1}, "c2 is used only by the tailored-score method, not by jeffreys."),
            ((5, 3, 0, 0.95, "mid-p"), {"continuity_correction": [False, True]},
             "continuity_correction (the standard continuity correction) applies only to the "
             "wald, agresti-coull and wilson methods, not to mid-p."),
            ((5, 3), {"sides": "both"}, 'sides must be "two", "lower" or "upper", not "both".'),
        ]
        for args, kwargs, message in table:
            self.check(args, kwargs, message)

    def test_strings_and_booleans_are_a_type_error_naming_the_argument(self):
        table = [
            (("5", 3), {}, "successes must hold numbers, not values of type str."),
            ((np.array([b"5"]), 3), {}, "successes must hold numbers, not values of type bytes."),
            ((np.array([4, "1e3"], dtype=object), 3), {},
             "successes must hold numbers, not values of type str (at index 1)."),
            ((4, np.array([[3, " 7 "]], dtype=object)), {},
             "failures must hold numbers, not values of type str (at index (0, 1))."),
            ((4, 3, np.array([b"5"], dtype=object)), {},
             "ties must hold numbers, not values of type bytes (at index 0)."),
            ((True, 3), {}, "successes must hold numbers, not values of type bool."),
            ((np.bool_(True), 3), {}, "successes must hold numbers, not values of type bool."),
            ((5, 3, 0, [True]), {}, "level must hold numbers, not values of type bool."),
            ((5, np.array([2, True], dtype=object)), {},
             "failures must hold numbers, not values of type bool (at index 1)."),
            ((4, 3, 0, 0.95, "user-beta"), {"prior_a": "1", "prior_b": 1},
             "prior_a must hold numbers, not values of type str."),
            ((5, 3, 0, 0.95, "wald"), {"continuity_correction": 1},
             "continuity_correction must be True or False (or an array of them), not values "
             "of type int64."),
        ]
        for args, kwargs, message in table:
            self.check(args, kwargs, message, TypeError)


class LargeArrays(unittest.TestCase):
    def test_a_large_array_equals_the_element_by_element_results(self):
        rng = np.random.default_rng(20261216)
        n = max(100, int(3000 * SCALE))
        successes = rng.integers(0, 40, n)
        failures = rng.integers(1, 40, n)
        ties = rng.integers(0, 6, n)
        level = rng.choice([0.8, 0.9, 0.95, 0.99], n)
        for method in ("wald", "jeffreys"):
            with self.subTest(method=method):
                lower, upper, point = korvane.interval(successes, failures, ties, level, method)
                rows = np.array([korvane.interval(int(s), int(f), int(t), float(l), method)
                                 for s, f, t, l in zip(successes, failures, ties, level)])
                np.testing.assert_array_equal(np.stack([lower, upper, point], axis=1), rows)

    def test_the_closed_form_column_equals_the_engine_element_by_element(self):
        # A single level takes the closed-form column (four lanes at a time
        # where the processor has them); a level per element takes the
        # engine one element at a time. Counts without ties, with some rows
        # refused, as int64, as float64 read through a stride, one-sided too.
        rng = np.random.default_rng(7)
        n = max(203, int(2000 * SCALE))
        totals = np.where(rng.random(n) < 0.7, rng.integers(1, 300, n),
                          rng.integers(2048, 2**31 - 1, n))
        successes = rng.binomial(totals, rng.random(n))
        successes[::50] = 0
        failures = totals - successes
        failures[7::50] = 0
        ties = np.zeros(n, np.int64)
        ties[3::97] = 2
        bad = successes.astype(float)
        bad[5::61] = -1
        bad[11::61] = 2.5
        strided = np.repeat(bad, 2)[::2]
        for method in ("wald", "agresti-coull", "wilson"):
            for cc in (False, True):
                for sides in ("two", "lower", "upper"):
                    for counts in (successes, strided):
                        with self.subTest(method=method, cc=cc, sides=sides,
                                          dtype=counts.dtype):
                            level = 0.95 if sides == "two" else 0.975
                            kwargs = dict(method=method, continuity_correction=cc, sides=sides,
                                          errors="nan", messages=True)
                            column = korvane.interval(counts, failures, ties, level, **kwargs)
                            engine = korvane.interval(counts, failures, ties, np.full(n, level),
                                                      **kwargs)
                            for got, want in zip(column, engine):
                                np.testing.assert_array_equal(got, want)

    def test_int64_counts_read_as_their_float64_values(self):
        # int64 columns are converted four at a time where all four lie in
        # [0, 2^52), one at a time otherwise: either way as numpy's cast.
        counts = np.arange(40, dtype=np.int64) * 7 + 3
        counts[[5, 13, 22, 31]] = [-1, 2**52, 2**53 + 1, -2**62]
        for method in ("wilson", "jeffreys"):
            with self.subTest(method=method):
                as_int = korvane.interval(counts, 9, 0, method=method, errors="nan",
                                          messages=True)
                as_float = korvane.interval(counts.astype(np.float64), 9, 0, method=method,
                                            errors="nan", messages=True)
                for got, want in zip(as_int, as_float):
                    np.testing.assert_array_equal(got, want)
                self.assertEqual(int(np.isnan(as_int[0]).sum()), 4)

    def test_the_computation_runs_without_the_lock_on_every_core(self):
        # The pool's threads wait asleep between calls and run only inside
        # one. This thread, from Python code, counts the other threads
        # running: as many as there are cores (the caller and the pool's)
        # means that it ran while a call was under way, and so that the call
        # had released the lock. With the interpreter switching threads only
        # where one releases the lock, a call that kept it would let this
        # thread count only once the worker ended. The worker repeats the
        # call (some tens of milliseconds: counts that rarely repeat, with
        # ties) until one saw a sighting made during it.
        rng = np.random.default_rng(20260105)
        n = max(3000, int(30_000 * SCALE))
        successes, failures, ties = (rng.integers(0, 300, n), rng.integers(1, 300, n),
                                     rng.integers(0, 5, n))
        sightings = [0]
        after = {"seen": False}

        def compute():
            for _ in range(20):
                before = sightings[0]
                korvane.interval(successes, failures, ties, 0.95, "jeffreys")
                if sightings[0] > before:
                    after["seen"] = True
                    return

        me = threading.get_native_id()

        def running_others():
            count = 0
            for task in os.listdir("/proc/self/task"):
                try:
                    with open(f"/proc/self/task/{task}/stat") as stat:
                        state = stat.read().rsplit(")", 1)[1].split()[0]
                except OSError:
                    continue  # the thread ended meanwhile
                count += state == "R" and int(task) != me
            return count

        interval = sys.getswitchinterval()
        sys.setswitchinterval(1000)
        try:
            worker = threading.Thread(target=compute)
            worker.start()
            while worker.is_alive():
                if running_others() >= os.cpu_count():
                    sightings[0] += 1
            worker.join()
        finally:
            sys.setswitchinterval(interval)
        self.assertTrue(after["seen"], "no Python code ran while the pool computed")


class PerRow(unittest.TestCase):
    def test_errors_nan_gives_nan_for_the_refused_rows_only(self):
        # (arguments, keyword arguments, the rows refused)
        table = [
            (([4, 2.5, np.nan, 7, -1], 3), {}, [1, 2, 4]),
            ((5, [3, 0, 1], [0, 0, 2], [0.9, 0.95, 1.2]), {}, [2]),
            (([[0, 1], [2, 0]], 0), {}, [0, 3]),  # a total of 0
            (([0, 3, 5], [4, 4, 0], 1, 0.9, "beta00"), {}, [0, 2]),
            (([1, 2], 3, 0, 0.95, "tailored-exact"), {"c3": [0.5, 0.01]}, [1]),
            (([1, 2, 3], 3, 0, [0.4, 0.9, 0.95]), {"sides": "lower"}, [0]),
        ]
        for args, kwargs, refused in table:
            with self.subTest(args=args, kwargs=kwargs):
                lower, upper, point, messages = korvane.interval(*args, **kwargs, errors="nan",
                                                                 messages=True)
                bad = np.zeros(lower.shape, bool)
                bad.reshape(-1)[refused] = True
                for part in (lower, upper, point):
                    np.testing.assert_array_equal(np.isnan(part), bad)
                # Each row is what its own scalar call gives: the same doubles,
                # or the same refusal.
                full = np.broadcast_arrays(*[np.asarray(a, dtype=float) for a in args[:4]],
                                           *[np.asarray(v, dtype=float) for k, v in kwargs.items()
                                             if k != "sides"])
                names = [k for k in kwargs if k != "sides"]
                for flat in range(lower.size):
                    at = np.unravel_index(flat, lower.shape)
                    one = [float(a[at]) for a in full]
                    scalar_args = one[:4] + list(args[4:5])
                    scalar_kwargs = dict(zip(names, one[4:]))
                    if "sides" in kwargs:
                        scalar_kwargs["sides"] = kwargs["sides"]
                    if bad[at]:
                        with self.assertRaises(ValueError) as raised:
                            korvane.interval(*scalar_args, **scalar_kwargs)
                        self.assertEqual(messages[at], str(raised.exception))
                    else:
                        self.assertEqual(messages[at], "")
                        self.assertEqual((lower[at], upper[at], point[at]),
                                         korvane.interval(*scalar_args, **scalar_kwargs))

    def test_errors_raise_names_the_first_refused_row(self):
        with self.assertRaises(ValueError) as raised:
            korvane.interval([4, 2, np.nan, 7, -1], 3)
        self.assertEqual(str(raised.exception),
                         "At index 2: " + missing("Number of successes :"))

    def test_errors_takes_raise_or_nan(self):
        with self.assertRaises(ValueError) as raised:
            korvane.interval(4, 3, errors="ignore")
        self.assertEqual(str(raised.exception), "errors must be \"raise\" or \"nan\", not 'ignore'.")

    def test_a_scalar_call_with_errors_nan_gives_nan_scalars_and_its_message(self):
        lower, upper, point, message = korvane.interval(4, -3, errors="nan", messages=True)
        self.assertTrue(np.isnan(lower) and np.isnan(upper) and np.isnan(point))
        self.assertEqual(message, bracketed("Number of failures :", "-3.000", COUNT_REASON))


class Memory(unittest.TestCase):
    def test_broadcast_inputs_are_not_copied_to_the_full_shape(self):
        import tracemalloc
        rows, columns = 600, int(max(100, 1000 * SCALE))
        successes = np.arange(rows, dtype=float)[:, None]
        failures = np.arange(1, columns + 1, dtype=float)[None, :]
        level = np.full((1, columns), 0.9)
        result_bytes = 3 * rows * columns * 8
        tracemalloc.start()
        try:
            lower, upper, point = korvane.interval(successes, failures, 1, level, "wald")
            _, peak = tracemalloc.get_traced_memory()
        finally:
            tracemalloc.stop()
        # The results, and the inputs at their own sizes: a copy of even one
        # input at the full shape would add a third of the results' size.
        self.assertLess(peak, result_bytes * 1.25, peak)
        self.assertEqual(lower.shape, (rows, columns))
        np.testing.assert_array_equal(
            (lower[7, 5], upper[7, 5], point[7, 5]), korvane.interval(7, 6, 1, 0.9, "wald"))

    def test_results_too_large_to_allocate_are_a_memory_error_naming_their_size(self):
        successes = np.broadcast_to(np.array([3.0]), (10**7, 1))
        failures = np.broadcast_to(np.array([4.0]), (1, 10**7))
        with self.assertRaises(MemoryError) as raised:
            korvane.interval(successes, failures)
        self.assertEqual(str(raised.exception),
                         "The limits need 3 arrays of shape (10000000, 10000000) (2.1 PiB in "
                         "all), more memory than could be allocated.")


class Pickling(unittest.TestCase):
    def test_every_public_function_survives_pickle(self):
        import pickle
        for name in korvane.__all__:
            value = getattr(korvane, name)
            if callable(value):
                with self.subTest(name=name):
                    self.assertIs(pickle.loads(pickle.dumps(value)), value)

    def test_a_process_pool_gives_the_in_process_results(self):
        import multiprocessing
        successes = [np.arange(20), np.arange(20, 40)]
        with multiprocessing.get_context("spawn").Pool(2) as pool:
            shipped = pool.starmap(korvane.interval, [(s, 9, 2, 0.9, "mid-p") for s in successes])
        for s, got in zip(successes, shipped):
            np.testing.assert_array_equal(got, korvane.interval(s, 9, 2, 0.9, "mid-p"))


class Interrupt(unittest.TestCase):
    def test_ctrl_c_stops_a_long_call_with_keyboard_interrupt(self):
        # A call of some hours (10^6 intervals of 400,000 ties each) gets SIGINT
        # once it runs; it must end with KeyboardInterrupt, not run on. The
        # timeout only keeps a failing test from hanging the suite.
        import signal
        import sys
        child = subprocess.Popen(
            [sys.executable, "-B", "-c",
             "import sys, numpy as np, korvane\n"
             "print('computing', flush=True)\n"
             "try:\n"
             "    korvane.interval(np.arange(10**6) % 50, 60, 400_000, 0.95, 'wald')\n"
             "    print('finished')\n"
             "except KeyboardInterrupt:\n"
             "    print('interrupted')\n"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            self.assertEqual(child.stdout.readline(), "computing\n")
            time.sleep(0.5)  # into the computation
            child.send_signal(signal.SIGINT)
            out, err = child.communicate(timeout=120)
        finally:
            child.kill()
            child.wait()
        self.assertEqual((out, child.returncode), ("interrupted\n", 0), err)

    def test_ctrl_c_stops_one_long_element(self):
        # One element that takes minutes (two billion ties solved in full
        # precision: about two minutes of processor time) gets SIGINT once it
        # runs: the engine's own loops must see it, since no element boundary
        # comes. The guard is that the interruption comes before the element
        # ends: the interpreter would raise KeyboardInterrupt after an
        # element that ran to its end as well, so the child reports the
        # processor time the call took, which must be a small part of the
        # element's. The timeout only keeps a failing test from hanging the
        # suite.
        import signal
        import sys
        calls = {
            "interval": "korvane.interval(0, 0, 2**31 - 2, method='clopper-pearson', "
                        "precision='full')",
            "diff": "korvane.diff(0, 0, 2**31 - 2, 3, 4, 0, 'clopper-pearson', precision='full')",
        }
        for name, call in calls.items():
            with self.subTest(call=name):
                child = subprocess.Popen(
                    [sys.executable, "-B", "-c",
                     "import time, korvane\n"
                     "print('computing', flush=True)\n"
                     "start = time.process_time()\n"
                     "try:\n"
                     f"    {call}\n"
                     "    print('finished')\n"
                     "except KeyboardInterrupt:\n"
                     "    print('interrupted')\n"
                     "print(time.process_time() - start)\n"
                     "korvane.interval(3, 4, 5)  # the pool still works\n"],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                try:
                    self.assertEqual(child.stdout.readline(), "computing\n")
                    time.sleep(1)  # into the element
                    child.send_signal(signal.SIGINT)
                    out, err = child.communicate(timeout=60)
                finally:
                    child.kill()
                    child.communicate()
                said, used = out.split()
                self.assertEqual((said, child.returncode), ("interrupted", 0), err)
                self.assertLess(float(used), 20, "processor seconds before the interruption")


class CrossedLimits(unittest.TestCase):
    def test_crossed_limits_stand_with_korvane_clis_warning(self):
        cause = "(S + F + T + 2u) / v = 0.1000"
        args = dict(method="tailored-wald", nominal_successes=5, nominal_sample_size=100, c1=0)
        with self.assertWarns(RuntimeWarning) as warned:
            lower, upper, _ = korvane.interval(5, 5, **args)
        self.assertGreater(lower, upper)
        self.assertTrue(str(warned.warning).startswith(
            "The lower limit lies above the upper limit: "), str(warned.warning))
        self.assertIn(cause, str(warned.warning))
        with self.assertWarns(RuntimeWarning) as warned:
            korvane.interval(5, 5, [0, 0, 0], **dict(args, nominal_sample_size=[12, 100, 50]))
        self.assertTrue(str(warned.warning).startswith("At index 1: "), str(warned.warning))
        self.assertTrue(str(warned.warning).endswith(" The limits cross at 2 elements."))
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            korvane.interval(5, 5, **dict(args, nominal_sample_size=12))


class OneSided(unittest.TestCase):
    def test_a_one_sided_bound_is_the_two_sided_limit_at_level_2L_minus_1(self):
        successes, failures = np.meshgrid([0, 3, 17], [0, 5, 40])
        successes, failures = successes[1:].ravel(), failures[1:].ravel()  # total above 0
        for method in ("wald", "agresti-coull", "wilson", "clopper-pearson", "mid-p", "jeffreys",
                       "beta11"):
            for level in (0.8, 0.9, 0.95, 0.975):
                with self.subTest(method=method, level=level):
                    two = korvane.interval(successes, failures, 2, 2 * level - 1, method)
                    lower = korvane.interval(successes, failures, 2, level, method, sides="lower")
                    upper = korvane.interval(successes, failures, 2, level, method, sides="upper")
                    np.testing.assert_array_equal(lower[0], two[0])
                    np.testing.assert_array_equal(lower[1], 1.0)
                    np.testing.assert_array_equal(upper[0], 0.0)
                    np.testing.assert_array_equal(upper[1], two[1])
                    np.testing.assert_array_equal(upper[2], two[2])

    def test_upper_bound_after_zero_of_twenty_is_the_closed_form(self):
        lower, upper, _ = korvane.interval(0, 20, 0, 0.95, "clopper-pearson", sides="upper")
        self.assertEqual(lower, 0.0)
        self.assertLessEqual(abs(upper - (1 - 0.05 ** (1 / 20))), 2.0 ** -21)

    def test_one_sided_levels_lie_above_one_half(self):
        message = "A one-sided level must lie strictly between 0.5 and 1."
        for level in (0.5, 0.3):
            with self.assertRaises(ValueError) as refused:
                korvane.interval(4, 6, 0, level, sides="lower")
            self.assertEqual(str(refused.exception), message)
        with self.assertRaises(ValueError) as refused:
            korvane.interval(4, 6, 0, [0.9, 0.95, 0.4, 0.2], sides="upper")
        self.assertEqual(str(refused.exception), "At index 2: " + message)
        korvane.interval(4, 6, 0, 0.4, sides="two")


class Module(unittest.TestCase):
    def test_methods_list_the_cli_names_with_their_options(self):
        methods = korvane.methods()
        self.assertEqual([m["name"] for m in methods],
                         ["wald", "agresti-coull", "tailored-wald", "wilson", "tailored-score",
                          "clopper-pearson", "mid-p", "tailored-exact", "jeffreys", "beta00",
                          "beta11", "user-beta"])
        options = {m["name"]: m["options"] for m in methods if m["options"]}
        self.assertEqual(options, {
            "tailored-wald": ("nominal_successes", "nominal_sample_size", "c1"),
            "tailored-score": ("c2",), "tailored-exact": ("c3",),
            "user-beta": ("prior_a", "prior_b")})
        self.assertEqual([m["name"] for m in methods if m["continuity_correction"]],
                         ["wald", "agresti-coull", "wilson"])
        self.assertEqual([m["family"] for m in methods],
                         ["wald"] * 3 + ["score"] * 2 + ["exact"] * 3 + ["bayesian"] * 4)
        self.assertEqual([m["code"] for m in methods],
                         [6, 8, 7, 9, 10, 1, 2, 2.5, 3, 5, 4, 5.2])
        self.assertEqual(methods[8]["caption"], "Bayesian credible interval using Jeffrey's prior")

    def test_type_stub_names_every_method(self):
        stub = os.path.join(os.path.dirname(korvane.__file__), "__init__.pyi")
        with open(stub, encoding="utf-8") as f:
            text = f.read()
        literal = text[text.index("_MethodName = Literal["):]
        literal = literal[:literal.index("]")]
        self.assertEqual(re.findall(r'"([^"]+)"', literal), [m["name"] for m in korvane.methods()])

    def test_version_is_the_project_version(self):
        if CLI:
            done = subprocess.run([CLI, "--version"], capture_output=True, text=True, check=True)
            self.assertIn(korvane.__version__, done.stdout)
        self.assertRegex(korvane.__version__, r"^\d+\.\d+\.\d+$")

    def test_every_public_function_has_a_docstring_and_a_stub(self):
        stub = os.path.join(os.path.dirname(korvane.__file__), "__init__.pyi")
        with open(stub, encoding="utf-8") as f:
            stubbed = set(re.findall(r"^def (\w+)\(", f.read(), re.MULTILINE))
        for name in korvane.__all__:
            value = getattr(korvane, name)
            if callable(value):
                with self.subTest(name=name):
                    self.assertIn(name, stubbed)
                    self.assertGreater(len(value.__doc__ or ""), 200)

    def test_docstrings_say_what_the_arguments_mean(self):
        for word in ("successes", "ties", "level", "method", "continuity_correction", "c3",
                     "prior_a", "ValueError"):
            self.assertIn(word, korvane.interval.__doc__)
        self.assertIn("options", korvane.methods.__doc__)


class FullPrecision(unittest.TestCase):
    """precision="full" gives korvane-cli --precision full's doubles."""

    # Levels that are exact in binary: korvane-cli reads "0.95" as the
    # worksheet reads it, a long double that a Python float 0.95 is not,
    # and full limits show that difference in their last digits.
    CASES = [
        ((1, 99999, 0, 0.9375, "clopper-pearson"), {}),
        ((0, 100000, 0, 0.875, "jeffreys"), {}),
        ((0, 20, 0, 0.9375, "clopper-pearson"), {}),
        ((5, 3, 2, 0.75, "wilson"), {"continuity_correction": True}),
        ((0, 20, 0, 0.875, "clopper-pearson"), {"sides": "upper"}),
    ]

    @unittest.skipUnless(CLI, "KORVANE_CLI names korvane-cli")
    def test_agrees_with_korvane_cli_bit_for_bit(self):
        for (s, f, t, level, method), options in self.CASES:
            args = [CLI, "-s", str(s), "-f", str(f), "-t", str(t), "-l", str(level), "-m", method,
                    "--precision", "full", "--format", "json"]
            if options.get("continuity_correction"):
                args.append("--cc")
            if "sides" in options:
                args += ["--sides", options["sides"]]
            expected = json.loads(subprocess.run(args, capture_output=True, text=True, check=True).stdout)
            got = korvane.interval(s, f, t, level, method, precision="full", **options)
            self.assertEqual((float(got[0]), float(got[1])), (expected["lower"], expected["upper"]))

    def test_grid_is_the_default_and_full_reaches_zero(self):
        grid = korvane.interval(0, 20, 0, 0.95, "clopper-pearson")
        self.assertEqual(grid, korvane.interval(0, 20, 0, 0.95, "clopper-pearson", precision="grid"))
        self.assertEqual(float(grid[0]), 2.0 ** -21)
        lower, _, _ = korvane.interval(np.array([0, 1]), 20, 0, 0.95, "clopper-pearson", precision="full")
        self.assertEqual(lower[0], 0.0)
        self.assertGreater(lower[1], 0.0)

    def test_full_with_the_uniform_model_named_is_full(self):
        for counts in ((1, 99999, 0), (2, 99990, 3)):
            with self.subTest(counts=counts):
                plain = korvane.interval(*counts, method="jeffreys", precision="full")
                named = korvane.interval(*counts, method="jeffreys", precision="full",
                                         tie_model="uniform")
                self.assertEqual(named, plain)
                self.assertNotEqual(plain[0] * 2**21 % 1, 0)  # not a grid point

    def test_refuses_an_unknown_precision(self):
        for call in (lambda: korvane.interval(1, 2, precision="exact"),
                     lambda: korvane.plan("wald", 0.1, 0.5, precision="exact"),
                     lambda: korvane.coverage("wald", 10, precision="exact")):
            with self.assertRaisesRegex(ValueError, 'precision must be "grid" or "full", not "exact".'):
                call()

    def test_zero_failures_plans_in_full_on_request(self):
        # The bound 1 - 0.05^(1/n) reaches 1e-4 at n = ln 0.05 / ln(1 - 1e-4).
        expected = int(np.ceil(np.log(0.05) / np.log1p(-1e-4)))
        full = korvane.plan("clopper-pearson", 1e-4, zero_failures=True, precision="full")
        self.assertEqual(full["n"], expected)
        # The default stays on the grid, whose steps of 2^-20 miss that n.
        grid = korvane.plan("clopper-pearson", 1e-4, zero_failures=True)
        self.assertNotEqual(grid["n"], expected)


class TieModelsAndTest(unittest.TestCase):
    """tie_model, tie_theta and korvane.test: korvane-cli's figures and
    refusals, and the properties that tie the models and the test to the
    interval."""

    @unittest.skipUnless(CLI, "KORVANE_CLI does not name korvane-cli")
    def test_gives_the_clis_figures(self):
        # (korvane-cli arguments of the interval form and of test, module arguments)
        table = [
            (["-s", "12", "-f", "30", "-t", "6", "-m", "wilson", "--tie-model", "binomial",
              "--tie-theta", "0.3"],
             dict(successes=12, failures=30, ties=6, method="wilson", tie_model="binomial",
                  tie_theta=0.3)),
            (["-s", "3", "-f", "9", "-t", "5", "-m", "clopper-pearson", "-l", "0.9",
              "--tie-model", "bound"],
             dict(successes=3, failures=9, ties=5, level=0.9, method="clopper-pearson",
                  tie_model="bound")),
            (["-s", "0", "-f", "20", "-t", "4", "-m", "user-beta", "--prior-a", "0.5",
              "--prior-b", "2", "--sides", "upper", "--tie-model", "uniform"],
             dict(successes=0, failures=20, ties=4, method="user-beta", prior_a=0.5, prior_b=2,
                  sides="upper", tie_model="uniform")),
            (["-s", "7", "-f", "2", "-t", "40", "-m", "tailored-exact", "--c3", "0.3",
              "--tie-model", "binomial", "--tie-theta", "1"],
             dict(successes=7, failures=2, ties=40, method="tailored-exact", c3=0.3,
                  tie_model="binomial", tie_theta=1)),
            (["-s", "25", "-f", "14", "-m", "agresti-coull", "--cc", "--sides", "lower",
              "-l", "0.975"],
             dict(successes=25, failures=14, method="agresti-coull", continuity_correction=True,
                  sides="lower", level=0.975)),
        ]
        for arguments, kwargs in table:
            for p0 in (0.05, 0.5, 0.62):
                with self.subTest(cli=" ".join(arguments), p0=p0):
                    expected = cli_json(["test", "--p0", str(p0), *arguments])
                    got = dict(zip(("p_value", "p_lower", "p_upper"), korvane.test(p0=p0, **kwargs)))
                    got.update(zip(("lower", "upper", "point"), korvane.interval(**kwargs)))
                    for key in ("p_value", "p_lower", "p_upper", "lower", "upper", "point"):
                        same_figure(self, got[key], expected[key], key)
        coverage = ["-m", "jeffreys,wald", "-n", "20", "--tie-rate", "0.3", "--theta", "0.2",
                    "--p", "0.2,0.5", "--tie-model", "binomial", "--tie-theta", "0.2"]
        expected = cli_json(["coverage", *coverage])
        got = korvane.coverage(["jeffreys", "wald"], 20, tie_rate=0.3, theta=0.2, p=[0.2, 0.5],
                               tie_model="binomial", tie_theta=0.2)
        for k, record in enumerate(expected):
            for key, value in record.items():
                figure = got[key][k] if isinstance(got[key], np.ndarray) else got[key]
                same_figure(self, figure, value, f"coverage {key} of record {k}")
        expected = cli_json(["plan", "-m", "wilson", "--width", "0.25", "--proportion", "0.3",
                             "--tie-rate", "0.1", "--tie-model", "bound"])
        got = korvane.plan("wilson", 0.25, 0.3, tie_rate=0.1, tie_model="bound")
        self.assertEqual(sorted(got), sorted(expected))
        for key, value in expected.items():
            same_figure(self, got[key], value, f"plan {key}")

    @unittest.skipUnless(CLI, "KORVANE_CLI does not name korvane-cli")
    def test_drop_and_a_theta_range_give_the_clis_figures(self):
        # (korvane-cli arguments, module arguments); a range is the text LO:HI
        # in both, its point the low end's and point_high the high end's
        table = [
            (["-s", "58", "-f", "41", "-t", "21", "-m", "wilson", "--tie-model", "drop"],
             dict(successes=58, failures=41, ties=21, method="wilson", tie_model="drop")),
            (["-s", "7", "-f", "1", "-t", "2", "-m", "clopper-pearson", "--tie-model", "drop"],
             dict(successes=7, failures=1, ties=2, method="clopper-pearson", tie_model="drop")),
            # the method checks see the case without its ties: a nominal
            # sample size of 9 holds 5 successes and 3 failures, not the 10 ties
            (["-s", "5", "-f", "3", "-t", "10", "-m", "tailored-wald", "--nominal-successes",
              "5", "--nominal-sample-size", "9", "--c1", "0.5", "--tie-model", "drop"],
             dict(successes=5, failures=3, ties=10, method="tailored-wald", nominal_successes=5,
                  nominal_sample_size=9, c1=0.5, tie_model="drop")),
            (["-s", "58", "-f", "41", "-t", "21", "-m", "jeffreys", "--tie-model", "binomial",
              "--tie-theta", "0.9"],
             dict(successes=58, failures=41, ties=21, method="jeffreys", tie_model="binomial",
                  tie_theta=0.9)),
            (["-s", "58", "-f", "41", "-t", "21", "-m", "wald", "--tie-model", "binomial",
              "--tie-theta", "0.3:0.7"],
             dict(successes=58, failures=41, ties=21, method="wald", tie_model="binomial",
                  tie_theta="0.3:0.7")),
            (["-s", "1", "-f", "1", "-t", "98", "-m", "mid-p", "--sides", "upper",
              "--tie-model", "binomial", "--tie-theta", "0:1"],
             dict(successes=1, failures=1, ties=98, method="mid-p", sides="upper",
                  tie_model="binomial", tie_theta="0:1")),
        ]
        for arguments, kwargs in table:
            with self.subTest(cli=" ".join(arguments)):
                expected = cli_json(arguments)
                names = ("lower", "upper", "point", "point_high")
                got = dict(zip(names, korvane.interval(**kwargs)))
                self.assertEqual(sorted(got), sorted(k for k in names if k in expected))
                for key, figure in got.items():
                    same_figure(self, figure, expected[key], key)
                expected = cli_json(["test", "--p0", "0.5", *arguments])
                got = korvane.test(p0=0.5, **kwargs)
                for key, figure in zip(("p_value", "p_lower", "p_upper"), got):
                    same_figure(self, figure, expected[key], key)
        # the sign test without the zeros: 7 of 8 at 1/2, two-sided
        p_value = korvane.test(7, 1, 2, 0.5, method="clopper-pearson", tie_model="drop")[0]
        self.assertAlmostEqual(float(p_value), 2 * 9 / 256, places=12)
        with self.assertRaisesRegex(ValueError, "The drop tie model leaves the ties out"):
            korvane.interval(0, 0, 5, method="wilson", tie_model="drop")
        with self.assertRaisesRegex(ValueError, "tie_theta takes a range from its low end"):
            korvane.interval(5, 3, 2, method="wilson", tie_model="binomial", tie_theta="0.7:0.3")

    def test_models_at_their_edges(self):
        rng = np.random.default_rng(23)
        s, f, t = (rng.integers(0, 40, 400) for _ in range(3))
        t[:20] = 0
        for method in ("wald", "wilson", "clopper-pearson", "mid-p", "jeffreys"):
            with self.subTest(method=method):
                # bound: the lower limit with every tie a failure, the upper
                # with every tie a success, each computed without ties
                lower, upper, _ = korvane.interval(s, f, t, method=method, tie_model="bound",
                                                   errors="nan")
                below, _, _ = korvane.interval(s, f + t, 0, method=method, errors="nan")
                _, above, _ = korvane.interval(s + t, f, 0, method=method, errors="nan")
                np.testing.assert_array_equal(lower, below)
                np.testing.assert_array_equal(upper, above)
                # binomial with theta 0 or 1: the one split with all the ties
                # on one side
                for theta, split in ((0, (s, f + t)), (1, (s + t, f))):
                    got = korvane.interval(s, f, t, method=method, tie_model="binomial",
                                           tie_theta=theta, errors="nan")
                    plain = korvane.interval(*split, 0, method=method, errors="nan")
                    np.testing.assert_array_equal(got[0], plain[0])
                    np.testing.assert_array_equal(got[1], plain[1])
                # binomial with theta 1/2 at one tie: the uniform average
                one = korvane.interval(s, f, 1, method=method, errors="nan")
                half = korvane.interval(s, f, 1, method=method, tie_model="binomial",
                                        tie_theta=0.5, errors="nan")
                np.testing.assert_array_equal(one[:2], half[:2])

    def test_p_value_decides_as_the_interval_does(self):
        rng = np.random.default_rng(7)
        count = max(50, int(600 * SCALE))
        s, f, t = (rng.integers(0, 60, count) for _ in range(3))
        s[0], f[1] = 0, 0
        level = rng.choice([0.8, 0.9, 0.95, 0.99], count)
        step = 2.0 ** -20
        for method in ("wald", "wilson", "clopper-pearson", "jeffreys", "beta11"):
            for model in (dict(), dict(tie_model="binomial", tie_theta=0.3),
                          dict(tie_model="bound")):
                with self.subTest(method=method, **model):
                    lower, upper, _ = korvane.interval(s, f, t, level, method, errors="nan",
                                                       **model)
                    for limit in (lower, upper):
                        inward = limit + np.where(limit is lower, step, -step)
                        outward = limit - np.where(limit is lower, step, -step)
                        for p0, inside in ((inward, True), (outward, False)):
                            usable = (p0 > 0) & (p0 < 1) & (upper - lower > 2 * step)
                            p, _, _ = korvane.test(s[usable], f[usable], t[usable], p0[usable],
                                                   level[usable], method, **model)
                            decided = p >= 1 - level[usable]
                            self.assertTrue(np.all(decided == inside),
                                            f"{np.count_nonzero(decided != inside)} of "
                                            f"{np.count_nonzero(usable)} decided otherwise")

    def test_refusals(self):
        table = [
            (dict(tie_model="even"), ValueError,
             'tie_model takes uniform, binomial, bound or drop, not "even".'),
            (dict(tie_theta=0.2), ValueError, "tie_theta applies to tie_model binomial only."),
            (dict(tie_model="bound", tie_theta=0.2), ValueError,
             "tie_theta applies to tie_model binomial only."),
            (dict(tie_model="binomial"), ValueError,
             "tie_model binomial needs tie_theta THETA, the probability that a tie lies above the "
             "threshold (0 to 1), or a range LO:HI."),
            (dict(tie_model="binomial", tie_theta=1.5), ValueError,
             "tie_theta must lie from 0 to 1, not 1.5."),
            (dict(tie_model="binomial", tie_theta=float("nan")), ValueError,
             "tie_theta must lie from 0 to 1, not nan."),
            (dict(tie_model="binomial", tie_theta="0.5"), TypeError,
             "tie_theta must be a number, not a value of type str."),
            (dict(tie_model=1), TypeError, "tie_model must be a name, not a value of type int."),
            (dict(tie_model="bound", precision="full"), ValueError,
             'precision="full" applies to the uniform tie model only: give one or the other.'),
        ]
        for kwargs, error, message in table:
            with self.subTest(**{k: repr(v) for k, v in kwargs.items()}):
                with self.assertRaises(error) as raised:
                    korvane.interval(3, 4, 2, **kwargs)
                self.assertEqual(str(raised.exception), message)
        for p0, message in ((0, "p0 must lie strictly between 0 and 1, not 0."),
                            (1.25, "p0 must lie strictly between 0 and 1, not 1.25."),
                            (float("nan"), "p0 is missing.")):
            with self.subTest(p0=p0):
                with self.assertRaises(ValueError) as raised:
                    korvane.test(3, 4, 2, p0)
                self.assertEqual(str(raised.exception), message)
        # per element: the refused p0 alone gives NaN
        p, low, up, why = korvane.test(3, 4, 2, [0.3, 0, 0.6], errors="nan", messages=True)
        self.assertEqual(list(np.isnan(p)), [False, True, False])
        self.assertEqual(list(why), ["", "p0 must lie strictly between 0 and 1, not 0.", ""])


def cli_refusal(arguments, stdin=None):
    """korvane-cli's refusal of a command: its standard error, exit status 2."""
    done = subprocess.run([CLI, *arguments], input=stdin, capture_output=True, text=True,
                          check=False)
    if done.returncode != 2:
        raise AssertionError(f"korvane-cli {' '.join(arguments)} gave {done.returncode}: "
                             f"{done.stderr}")
    return done.stderr[:-1] if done.stderr.endswith("\n") else done.stderr


def batch_refusal(header, row, arguments=()):
    """The error of a batch file's one row."""
    done = subprocess.run([CLI, "--batch", "-", *arguments, "--format", "json"],
                          input=f"{header}\n{row}\n", capture_output=True, text=True, check=False)
    return json.loads(done.stdout)[0]["error"]


def module_refusal(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            call()
        except ValueError as refused:
            return str(refused)
    raise AssertionError("the module computed what it should refuse")


@unittest.skipUnless(CLI, "KORVANE_CLI does not name korvane-cli")
class SameRefusalEverywhere(unittest.TestCase):
    """One rule, one message: the interval form, a batch row, coverage,
    plan and the module refuse the same input in the same words."""

    def test_each_door_gives_the_same_words(self):
        table = {
            "a negative count": [
                lambda: cli_refusal(["-s", "-1", "-f", "3", "-m", "wald"]),
                lambda: batch_refusal("successes,failures", "-1,3", ["-m", "wald"]),
                lambda: cli_refusal(["test", "-s", "-1", "-f", "3", "--p0", "0.5", "-m", "wald"]),
                lambda: module_refusal(lambda: korvane.interval(-1, 3, method="wald")),
                lambda: module_refusal(lambda: korvane.test(-1, 3, p0=0.5, method="wald")),
            ],
            "an infinite count": [
                lambda: cli_refusal(["-s", "inf", "-f", "3", "-m", "wald"]),
                lambda: batch_refusal("successes,failures", "inf,3", ["-m", "wald"]),
                lambda: module_refusal(lambda: korvane.interval(np.inf, 3, method="wald")),
                lambda: module_refusal(lambda: korvane.test(np.inf, 3, p0=0.5, method="wald")),
            ],
            "an infinite level": [
                lambda: cli_refusal(["-s", "1", "-f", "3", "-m", "wald", "-l", "inf"]),
                lambda: module_refusal(lambda: korvane.interval(1, 3, 0, np.inf, "wald")),
            ],
            "a level of 1.5": [
                lambda: cli_refusal(["-s", "1", "-f", "3", "-m", "wald", "-l", "1.5"]),
                lambda: batch_refusal("successes,failures,level", "1,3,1.5", ["-m", "wald"]),
                lambda: cli_refusal(["coverage", "-m", "wald", "-n", "10", "-l", "1.5"]),
                lambda: cli_refusal(["plan", "-m", "wald", "--width", "0.1", "--proportion",
                                     "0.3", "-l", "1.5"]),
                lambda: module_refusal(lambda: korvane.interval(1, 3, 0, 1.5, "wald")),
                lambda: module_refusal(lambda: korvane.coverage("wald", 10, level=1.5)),
                lambda: module_refusal(lambda: korvane.plan("wald", 0.1, 0.3, level=1.5)),
            ],
            "a one-sided level of 0.4": [
                lambda: cli_refusal(["-s", "1", "-f", "3", "-m", "wald", "-l", "0.4",
                                     "--sides", "lower"]),
                lambda: cli_refusal(["coverage", "-m", "wald", "-n", "10", "-l", "0.4",
                                     "--sides", "lower"]),
                lambda: cli_refusal(["plan", "-m", "wald", "--width", "0.1", "--proportion",
                                     "0.3", "-l", "0.4", "--sides", "lower"]),
                lambda: module_refusal(lambda: korvane.interval(1, 3, 0, 0.4, "wald", sides="lower")),
                lambda: module_refusal(lambda: korvane.coverage("wald", 10, 0.4, sides="lower")),
                lambda: module_refusal(lambda: korvane.plan("wald", 0.1, 0.3, 0.4,
                                                            sides="lower")),
            ],
            "a proportion out of reach": [
                lambda: cli_refusal(["coverage", "-m", "wald", "-n", "10", "--tie-rate", "0.2",
                                     "--p", "0.05"]),
                lambda: cli_refusal(["plan", "-m", "wald", "--width", "0.3", "--proportion",
                                     "0.05", "--tie-rate", "0.2"]),
                lambda: module_refusal(lambda: korvane.coverage("wald", 10, p=[0.05],
                                                                tie_rate=0.2)),
                lambda: module_refusal(lambda: korvane.plan("wald", 0.3, 0.05, tie_rate=0.2)),
            ],
            "a tie theta out of range": [
                lambda: batch_refusal("successes,failures,ties,tie_model,tie_theta",
                                      "3,4,2,binomial,1.5", ["-m", "wilson"]),
                lambda: module_refusal(lambda: korvane.interval(3, 4, 2, method="wilson",
                                                                tie_model="binomial",
                                                                tie_theta=1.5)),
                lambda: module_refusal(lambda: korvane.coverage("wilson", 10,
                                                                tie_model="binomial",
                                                                tie_theta=1.5)),
            ],
            "a method named twice": [
                lambda: cli_refusal(["coverage", "-m", "wald,wilson,wald", "-n", "10"]),
                lambda: module_refusal(lambda: korvane.coverage(["wald", "wilson", "wald"], 10)),
            ],
            "a plan whose intervals collapse": [
                lambda: cli_refusal(["plan", "-m", "wald", "--width", "0.01", "--zero-failures"]),
                lambda: module_refusal(lambda: korvane.plan("wald", 0.01, zero_failures=True)),
            ],
            "a plan whose method has no interval": [
                lambda: cli_refusal(["plan", "-m", "beta00", "--width", "0.5", "--proportion",
                                     "0.9", "--tie-rate", "0.2", "--mean-width"]),
                lambda: module_refusal(lambda: korvane.plan("beta00", 0.5, 0.9, tie_rate=0.2,
                                                            mean_width=True)),
            ],
        }
        for rule, doors in table.items():
            with self.subTest(rule=rule):
                messages = [door() for door in doors]
                self.assertTrue(messages[0])
                for k, message in enumerate(messages[1:], start=1):
                    self.assertEqual(message, messages[0], f"door {k} of {rule}")


if __name__ == "__main__":
    unittest.main()
