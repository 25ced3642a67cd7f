"""korvane with pandas and Dask: Series in give Series out on their index,
korvane.frame gives one row per row and method, and a Dask frame on a local
cluster of processes gives the in-process result. Skipped, with the reason,
where pandas or Dask is not installed."""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest
import warnings

import numpy as np

import korvane

try:
    import pandas as pd
except ImportError:
    pd = None

try:
    import dask.dataframe as dd
    import distributed
except ImportError:
    dd = None

NEEDS_PANDAS = unittest.skipUnless(pd is not None, "pandas is not installed (python3-pandas)")

# Files that R's tests read as well.
SHARED = pathlib.Path(__file__).resolve().parents[2] / "r" / "tests" / "testthat"

# Every method's options, as values for korvane.frame.
OPTIONS = {"c1": 0.05, "c2": 0.1, "c3": 0.5, "prior_a": 0.5, "prior_b": 2}


# The columns of studies() that a call reading counts only carries through.
UNREAD = ["nominal_s", "nominal_n"]


def studies(rows=40, seed=20261217):
    rng = np.random.default_rng(seed)
    data = pd.DataFrame({
        "s": rng.integers(1, 60, rows),
        "f": rng.integers(1, 60, rows),
        "t": rng.integers(0, 8, rows),
    }, index=[f"study {k}" for k in rng.permutation(rows)])
    data["nominal_s"] = data["s"] + 2
    data["nominal_n"] = data["s"] + data["f"] + data["t"] + 4
    return data


class ImportsNoPandas(unittest.TestCase):
    def test_pandas_is_imported_only_when_given_pandas_objects(self):
        probe = ("import sys, korvane\n"
                 "korvane.interval([3, 4], 5, errors='nan', messages=True)\n"
                 "korvane.interval(None, 5, errors='nan')\n"
                 "print('pandas' in sys.modules)\n")
        done = subprocess.run([sys.executable, "-B", "-c", probe], capture_output=True,
                              text=True, check=True)
        self.assertEqual(done.stdout, "False\n")


@NEEDS_PANDAS
class Series(unittest.TestCase):
    def test_series_give_series_on_their_index(self):
        data = studies()
        result = korvane.interval(data["s"], data["f"], data["t"], 0.9, "wilson")
        expected = korvane.interval(data["s"].to_numpy(), data["f"].to_numpy(),
                                    data["t"].to_numpy(), 0.9, "wilson")
        for part, name, values in zip(result, ("lower", "upper", "point"), expected):
            self.assertIsInstance(part, pd.Series)
            self.assertEqual(part.name, name)
            self.assertTrue(part.index.equals(data.index))
            np.testing.assert_array_equal(part.to_numpy(), values)

    def test_nullable_columns_give_nan_rows_with_their_messages(self):
        s = pd.Series([3, None, 5, 2], index=[10, 20, 30, 40], dtype="Int64")
        f = pd.Series([4, 4, -1, 6], index=s.index)
        lower, upper, point, messages = korvane.interval(s, f, errors="nan", messages=True)
        self.assertEqual(list(lower.index), [10, 20, 30, 40])
        self.assertEqual(messages.name, "message")
        self.assertEqual(list(lower.isna()), [False, True, True, False])
        self.assertEqual(messages[10], "")
        self.assertIn("Data have not been entered in this field.", messages[20])
        self.assertIn("Number of failures :  -1.000", messages[30])
        self.assertEqual(lower[40], korvane.interval(2, 6)[0])

    def test_a_series_of_tie_thetas_gives_series_on_its_index(self):
        theta = pd.Series([0.2, 0.8], index=["a", "b"])
        lower, upper, point = korvane.interval(5, 3, 10, method="wilson",
                                               tie_model="binomial", tie_theta=theta)
        self.assertTrue(lower.index.equals(theta.index))
        for key, value in theta.items():
            one = korvane.interval(5, 3, 10, method="wilson", tie_model="binomial",
                                   tie_theta=value)
            self.assertEqual((lower[key], upper[key], point[key]), one)
        with self.assertRaisesRegex(ValueError, "different indexes"):
            korvane.interval(pd.Series([5, 6], index=["x", "y"]), 3, 10, method="wilson",
                             tie_model="binomial", tie_theta=theta)

    def test_series_on_different_indexes_are_refused(self):
        with self.assertRaises(ValueError) as raised:
            korvane.interval(pd.Series([3, 4], index=[0, 1]), pd.Series([3, 4], index=[1, 0]))
        self.assertEqual(str(raised.exception),
                         "failures and successes are Series with different indexes; align them "
                         "first.")

    def test_booleans_and_strings_of_pandas_are_refused(self):
        table = [
            (pd.Series([True, False], dtype="boolean"), "successes must hold numbers, not values "
                                                        "of type boolean."),
            (pd.Series([1, True]), "successes must hold numbers, not values of type bool "
                                   "(at index 1)."),
            (pd.Series(["1", "2"], dtype="string"), "successes must hold numbers, not values of "
                                                    "type str (at index 0)."),
        ]
        for column, message in table:
            with self.subTest(column=column):
                with self.assertRaises(TypeError) as raised:
                    korvane.interval(column, 3)
                self.assertEqual(str(raised.exception), message)


@NEEDS_PANDAS
class Frame(unittest.TestCase):
    def all_methods(self, data):
        return korvane.frame(data, successes="s", failures="f", ties="t", method="all",
                             nominal_successes="nominal_s", nominal_sample_size="nominal_n",
                             **OPTIONS)

    def test_all_methods_give_twelve_rows_per_row_on_its_index(self):
        data = studies()
        out = self.all_methods(data)
        names = [m["name"] for m in korvane.methods()]
        self.assertEqual(len(out), 12 * len(data))
        self.assertTrue(out.index.equals(data.index.repeat(12)))
        self.assertEqual(list(out["method"]), names * len(data))
        for name in names:
            with self.subTest(method=name):
                rows = out[out["method"] == name]
                options = {o: (data["nominal_s"] if o == "nominal_successes" else
                               data["nominal_n"] if o == "nominal_sample_size" else OPTIONS[o])
                           for o in korvane.methods()[names.index(name)]["options"]}
                expected = korvane.interval(data["s"], data["f"], data["t"], 0.95, name,
                                            **options)
                for column, values in zip(("lower", "upper", "point"), expected):
                    np.testing.assert_array_equal(rows[column].to_numpy(), values.to_numpy())
                np.testing.assert_array_equal(rows["successes"].to_numpy(), data["s"].to_numpy())

    def test_all_takes_the_methods_the_options_given_can_compute(self):
        data = studies(3)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            out = korvane.frame(data, "s", "f", "t", method="all", c2=0.1, keep=UNREAD)
        taken = [m["name"] for m in korvane.methods()
                 if not m["options"] or m["name"] == "tailored-score"]
        self.assertEqual(len(taken), 9)
        self.assertEqual(list(out["method"]), taken * 3)
        # One of a method's options brings it in, and the call says what is
        # missing, as korvane.interval does for the method alone.
        with self.assertRaises(ValueError) as raised:
            korvane.frame(data, "s", "f", "t", method="all", prior_a=0.5, errors="nan",
                          keep=UNREAD)
        self.assertEqual(str(raised.exception), "The user-beta method needs prior_b.")

    def test_all_on_a_file_gives_the_rows_of_korvane_cli_and_r(self):
        # The file and korvane-cli's rows for it that R's tests read too
        # (scripts/r_reference.py); a blank level cell is the default level.
        data = pd.read_csv(SHARED / "all-methods.csv")
        self.assertTrue(data["level"].isna().any())
        out = korvane.frame(data, ties="ties", level="level", method="all")
        reference = pd.read_csv(SHARED / "reference-all.csv", dtype=str)
        self.assertEqual(list(out["method"]), list(reference["method"]))
        self.assertEqual(list(out.index + 1), [int(row) for row in reference["row"]])
        for column in ("lower", "upper", "point"):
            self.assertEqual([value.hex() for value in out[column]], list(reference[column]))
        cli = os.environ.get("KORVANE_CLI")
        if cli:
            done = subprocess.run([cli, "--batch", str(SHARED / "all-methods.csv"), "-m", "all",
                                   "--format", "json"], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            rows = json.loads(done.stdout)
            self.assertEqual([row["method"] for row in rows], list(out["method"]))
            for column in ("lower", "upper", "point"):
                self.assertEqual([row[column] for row in rows], list(out[column]))

    def test_all_decides_per_row_which_methods_its_options_bring_in(self):
        # A method with options joins a row where its own option cell has a
        # value, as korvane-cli's batch decides each row of a file.
        data = pd.DataFrame({"s": [5, 12, 7], "f": [3, 30, 1], "t": [2, 6, 1],
                             "c2": [0.1, None, 0.2]}, index=["a", "b", "c"])
        out = korvane.frame(data, "s", "f", "t", method="all")
        plain = [m["name"] for m in korvane.methods() if not m["options"]]
        with_c2 = [m["name"] for m in korvane.methods()
                   if not m["options"] or m["name"] == "tailored-score"]
        self.assertEqual(list(out["method"]), with_c2 + plain + with_c2)
        self.assertEqual(list(out.index), ["a"] * 9 + ["b"] * 8 + ["c"] * 9)
        score = out[out["method"] == "tailored-score"]
        expected = korvane.interval([5, 7], [3, 1], [2, 1], 0.95, "tailored-score", c2=[0.1, 0.2])
        for column, values in zip(("lower", "upper", "point"), expected):
            self.assertEqual(list(score[column]), list(values))
        cli = os.environ.get("KORVANE_CLI")
        if cli:
            with tempfile.TemporaryDirectory() as folder:
                path = pathlib.Path(folder) / "rows.csv"
                data.rename(columns={"s": "successes", "f": "failures", "t": "ties"}).to_csv(
                    path, index=False)
                done = subprocess.run([cli, "--batch", str(path), "-m", "all", "--format",
                                       "json"], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            rows = json.loads(done.stdout)
            self.assertEqual([row["method"] for row in rows], list(out["method"]))
            for column in ("lower", "upper", "point"):
                self.assertEqual([row[column] for row in rows], list(out[column]))

    def test_an_empty_frame_gives_the_columns_and_types_of_a_full_one(self):
        data = studies(5)
        full = self.all_methods(data)
        empty = self.all_methods(data.iloc[:0])
        self.assertEqual(len(empty), 0)
        self.assertTrue(empty.dtypes.equals(full.dtypes), (empty.dtypes, full.dtypes))

    def test_errors_nan_keeps_every_row_with_its_message(self):
        data = pd.DataFrame({"s": [4, -1, 6], "f": [3, 3, 0]}, index=["a", "b", "c"])
        out = korvane.frame(data, "s", "f", method=["wald", "beta00"], errors="nan")
        self.assertEqual(list(out.index), ["a", "a", "b", "b", "c", "c"])
        self.assertEqual(list(out["lower"].isna()), [False, False, True, True, False, True])
        self.assertEqual(out["message"].iloc[0], "")
        self.assertIn("Number of successes :  -1.000", out["message"].iloc[2])
        self.assertIn("beta(0,0)", out["message"].iloc[5])

    def test_a_tie_model_is_applied_and_named_in_every_row(self):
        data = studies(4)
        out = korvane.frame(data, "s", "f", "t", method=["wilson", "jeffreys"],
                            tie_model="binomial", tie_theta=0.25, keep=UNREAD)
        self.assertEqual(list(out["tie_model"]), ["binomial"] * 8)
        self.assertEqual(list(out["tie_theta"]), [0.25] * 8)
        for name in ("wilson", "jeffreys"):
            expected = korvane.interval(data["s"], data["f"], data["t"], 0.95, name,
                                        tie_model="binomial", tie_theta=0.25)
            rows = out[out["method"] == name]
            for column, values in zip(("lower", "upper"), expected):
                np.testing.assert_array_equal(rows[column].to_numpy(), values.to_numpy())
        p, low, up = korvane.test(data["s"], data["f"], data["t"], 0.3, tie_model="bound")
        self.assertEqual((p.name, low.name, up.name), ("p_value", "p_lower", "p_upper"))
        self.assertTrue(p.index.equals(data.index))

    def test_a_theta_range_gives_both_ends_points_in_every_row(self):
        data = studies(4)
        out = korvane.frame(data, "s", "f", "t", method=["wilson", "jeffreys"],
                            tie_model="binomial", tie_theta="0.2:0.6", keep=UNREAD)
        self.assertEqual(list(out["tie_theta"]), [0.2] * 8)
        self.assertEqual(list(out["tie_theta_high"]), [0.6] * 8)
        for name in ("wilson", "jeffreys"):
            expected = korvane.interval(data["s"], data["f"], data["t"], 0.95, name,
                                        tie_model="binomial", tie_theta="0.2:0.6")
            rows = out[out["method"] == name]
            for column, values in zip(("lower", "upper", "point", "point_high"), expected):
                np.testing.assert_array_equal(rows[column].to_numpy(), values.to_numpy())
            high = korvane.interval(data["s"], data["f"], data["t"], 0.95, name,
                                    tie_model="binomial", tie_theta=0.6)
            np.testing.assert_array_equal(rows["point_high"].to_numpy(), high[2].to_numpy())

    def test_columns_are_read_by_the_batch_files_rules(self):
        # Names in any case and with blanks around them; a column left
        # unnamed is read as the argument of its own name.
        data = pd.DataFrame({"successes": [58, 3], "failures": [41, 4], "Ties": [21, 0]})
        out = korvane.frame(data, method="wilson")
        expected = korvane.interval([58, 3], [41, 4], [21, 0], method="wilson")
        np.testing.assert_array_equal(out["ties"].to_numpy(), [21, 0])
        for column, values in zip(("lower", "upper", "point"), expected):
            np.testing.assert_array_equal(out[column].to_numpy(), values)
        spaced = pd.DataFrame({" S ": [58], "FAILURES": [41], " ties": [21], "Level ": [0.9]})
        out = korvane.frame(spaced, successes="s", method="wilson")
        self.assertEqual(out["level"].iloc[0], 0.9)
        np.testing.assert_array_equal(
            out["lower"].to_numpy(), korvane.interval(58, 41, 21, 0.9, "wilson")[0])

    def test_a_column_neither_read_nor_kept_is_refused_with_the_batch_files_words(self):
        cli_columns = ("successes, failures, ties, level, method, cc, sides, tie_model, "
                       "tie_theta, nominal_successes, nominal_sample_size, c1, c2, c3, prior_a, "
                       "prior_b")
        table = [
            ({"tie": [21]}, "The DataFrame names the column \"tie\", which is not an input "
             "column.", "To read it as one of them, name it (successes=\"tie\"). To carry it "
             "through to the result unread, name it in keep (keep=[\"tie\"])."),
            ({"Study": ["A"]}, "The DataFrame names the column \"Study\", which is not an input "
             "column.", "To carry it through to the result unread, name it in keep "
             "(keep=[\"Study\"])."),
            ({"ties": [1], " TIES": [2]}, "The DataFrame names the column \"ties\" twice.", ""),
            ({"Method": ["wald"]}, "The DataFrame names the column \"Method\", which "
             "korvane-cli's batch reads per row and korvane.frame takes as one value for every "
             "row", "give method= and drop the column."),
        ]
        for extra, begins, ends in table:
            with self.subTest(columns=list(extra)):
                data = pd.DataFrame({"successes": [58], "failures": [41], **extra})
                with self.assertRaises(ValueError) as raised:
                    korvane.frame(data, method="wilson")
                message = str(raised.exception)
                self.assertTrue(message.startswith(begins), message)
                self.assertTrue(message.endswith(ends), message)
        # korvane-cli's batch refuses the same header with the same sentence
        # about the column, in its own terms for the remedy.
        if os.environ.get("KORVANE_CLI"):
            done = subprocess.run([os.environ["KORVANE_CLI"], "--batch", "-", "-m", "wilson"],
                                  capture_output=True, text=True,
                                  input="successes,failures,tie\n58,41,21\n", check=False)
            self.assertIn("The batch file's header names the column \"tie\", which is not an "
                          f"input column. The input columns are: {cli_columns}.", done.stderr)

    def test_kept_columns_are_carried_through_to_every_method_row(self):
        data = pd.DataFrame({"successes": [58, 3], "failures": [41, 4], "Study": ["A", "B"]},
                            index=["x", "y"])
        out = korvane.frame(data, method=["wilson", "jeffreys"], keep=["study"])
        self.assertEqual(list(out["Study"]), ["A", "A", "B", "B"])
        self.assertEqual(list(out.index), ["x", "x", "y", "y"])
        for keep, message in [(["id"], 'keep names the column "id", which the DataFrame does '
                               'not have.'),
                              (["successes"], 'keep names "successes", which is an input '
                               'column: it is read, not kept.')]:
            with self.subTest(keep=keep):
                with self.assertRaises(ValueError) as raised:
                    korvane.frame(data, method="wilson", keep=keep + ["Study"])
                self.assertEqual(str(raised.exception), message)

    def test_a_column_that_is_not_there_is_named(self):
        with self.assertRaises(KeyError) as raised:
            korvane.frame(studies(2), "s", "failures")
        self.assertEqual(raised.exception.args[0], "failures: the frame has no column 'failures'.")


@NEEDS_PANDAS
@unittest.skipUnless(dd is not None, "Dask is not installed (python3-dask, python3-distributed)")
class Dask(unittest.TestCase):
    def test_a_local_cluster_of_processes_gives_the_in_process_frame(self):
        data = studies(200)
        # Dask learns the columns by calling korvane.frame on a made-up
        # partition whose numbers are all 1, so options given as columns
        # must accept 1 there (or errors="nan" be asked for); these do.
        calls = [
            dict(successes="s", failures="f", ties="t", method="all", nominal_successes=100,
                 nominal_sample_size=300, keep=UNREAD, **OPTIONS),
            dict(successes="s", failures="f", ties="t", method="tailored-wald",
                 nominal_successes="nominal_s", nominal_sample_size="nominal_n", c1=0,
                 errors="nan"),
        ]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # the cluster's own notices
            with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                          dashboard_address=None) as cluster, \
                    distributed.Client(cluster):
                parts = dd.from_pandas(data, npartitions=4, sort=False)
                shipped = [parts.map_partitions(korvane.frame, **call).compute()
                           for call in calls]
        for call, result in zip(calls, shipped):
            with self.subTest(call=call):
                pd.testing.assert_frame_equal(result, korvane.frame(data, **call))


if __name__ == "__main__":
    unittest.main()
