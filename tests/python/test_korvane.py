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
    writer.writerows(rows)
    done = subprocess.run([CLI, "--batch", "-", "--format", "json"], input=text.getvalue(),
                          capture_output=True, text=True, check=False)
    if done.returncode not in (0, 3):
        raise AssertionError(f"korvane-cli failed ({done.returncode}): {done.stderr}")
    return json.loads(done.stdout)


def module_arguments(given, answer):
    """The numbers korvane-cli used (its JSON), else the texts as given (a
    refused row carries its cells as texts)."""
    def number(key, default):
        value = answer.get(key, given.get(key) or default)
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


class Broadcasting(unittest.TestCase):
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


def not_a_number(caption, shown):
    return f"INPUT ERROR\n(  {caption}  {shown}  )\n\nEnter numeric data only."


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

    def test_nan_and_infinities_are_refused_as_the_reader_refuses_a_text(self):
        table = [
            ((np.nan, 3), {}, not_a_number("Number of successes :", "nan")),
            ((4, 3, np.inf), {}, not_a_number("Number of ties:", "inf")),
            ((4, 3, 0, np.nan), {}, not_a_number("Level of confidence required (e.g., 0.95):",
                                                 "nan")),
            ((7, 3, 2, 0.95, "tailored-wald"), {"nominal_successes": np.inf,
                                                "nominal_sample_size": np.inf, "c1": 0},
             not_a_number("Nominal number of successes :", "inf")),
            ((7, 3, 2, 0.95, "tailored-wald"), {"nominal_successes": 8,
                                                "nominal_sample_size": -np.inf, "c1": 0},
             not_a_number("Nominal sample size :", "-inf")),
            ((7, 3, 2, 0.95, "tailored-wald"), {"nominal_successes": 8,
                                                "nominal_sample_size": np.nan, "c1": 0},
             not_a_number("Nominal sample size :", "nan")),
            (([1, None], 3), {}, "At index 1: " + not_a_number("Number of successes :", "nan")),
        ]
        for args, kwargs, message in table:
            self.check(args, kwargs, message)

    def test_arrays_name_the_first_element_refused(self):
        table = [
            (([1, 2, 2.5, -1], 3), {},
             "At index 2: " + bracketed("Number of successes :", "2.500", COUNT_REASON)),
            (([[1, 2], [3, 4]], [3, -1]), {},
             "At index (0, 1): " + bracketed("Number of failures :", "-1.000", COUNT_REASON)),
            # Element order first, then the fields of an element in the worksheet's order.
            (([4, -1], [-1, 3]), {},
             "At index 0: " + bracketed("Number of failures :", "-1.000", COUNT_REASON)),
            ((np.arange(1, 100_001) % 50_000, 3, 0, 0.9, "beta00"), {},
             "At index 49999:  An uninformative, i.e., beta(0,0), prior cannot be used if the number "
             "of successes or number of failures is zero "),
            # Refusals later in the same chunk of work and in another one.
            ((np.where(np.isin(np.arange(200_000), [150_003, 199_999]), -1, 5), 3, 0,
              np.where(np.arange(200_000) == 150_001, 1.5, 0.9)), {},
             "At index 150001: " + bracketed("Level of confidence required (e.g., 0.95):",
                                             "1.500", LEVEL_REASON)),
        ]
        for args, kwargs, message in table:
            self.check(args, kwargs, message)

    def test_a_column_with_missing_values_is_refused_at_the_first_one(self):
        class Missing:
            def __float__(self):
                raise TypeError("a missing value has no number")

        class NullableColumn:
            """A column whose missing values only to_numpy turns into NaN."""
            def __init__(self, values):
                self.values = values

            def __array__(self, dtype=None):
                return np.array(self.values, dtype=object)

            def to_numpy(self, dtype, na_value):
                return np.array([na_value if isinstance(v, Missing) else v for v in self.values],
                                dtype=dtype)

        self.check((NullableColumn([3, Missing(), 5]), 4), {},
                   "At index 1: " + not_a_number("Number of successes :", "nan"))
        np.testing.assert_array_equal(korvane.interval(NullableColumn([3, 4]), 4),
                                      korvane.interval([3, 4], 4))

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

    def test_arguments_that_are_not_numbers_are_a_type_error(self):
        self.check(("5", 3), {}, "successes must hold numbers, not values of type <U1.", TypeError)
        self.check((5, 3, 0, [True]), {}, "level must hold numbers, not values of type bool.",
                   TypeError)
        self.check((5, 3, 0, 0.95, "wald"), {"continuity_correction": 1},
                   "continuity_correction must be True or False (or an array of them), not values "
                   "of type int64.", TypeError)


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

    def test_the_computation_runs_without_the_lock_on_every_core(self):
        # While another thread computes, this one keeps running Python code and
        # sees the pool's threads. The work lasts a tenth of a second or more,
        # so that a pause the scheduler of a shared machine makes stays well
        # below half of it.
        successes = np.arange(max(20_000, int(200_000 * SCALE))) % 97
        done = {}

        def compute():
            start = time.perf_counter()
            korvane.interval(successes, 100 - successes, 0, 0.95, "wald")
            done["seconds"] = time.perf_counter() - start

        baseline = len(os.listdir("/proc/self/task"))
        worker = threading.Thread(target=compute)
        worker.start()
        stamps, most_threads = [], 0
        while worker.is_alive():
            stamps.append(time.perf_counter())
            most_threads = max(most_threads, len(os.listdir("/proc/self/task")))
        worker.join()
        longest_pause = max(np.diff(stamps)) if len(stamps) > 1 else done["seconds"]
        self.assertLess(longest_pause, done["seconds"] / 2, done)
        self.assertGreaterEqual(most_threads, baseline + os.cpu_count())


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

    def test_docstrings_say_what_the_arguments_mean(self):
        for word in ("successes", "ties", "level", "method", "continuity_correction", "c3",
                     "prior_a", "ValueError"):
            self.assertIn(word, korvane.interval.__doc__)
        self.assertIn("options", korvane.methods.__doc__)


if __name__ == "__main__":
    unittest.main()
