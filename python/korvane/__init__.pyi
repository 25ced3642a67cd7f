"""Interval estimates for a binomial proportion in the presence of ties."""

from typing import Literal, NotRequired, TypedDict, overload

import numpy as np
import numpy.typing as npt
import pandas as pd

__version__: str

def citation() -> str: ...

_Real = int | float | np.integer | np.floating
_Flag = bool | np.bool_
_MethodName = Literal[
    "wald", "agresti-coull", "tailored-wald", "wilson", "tailored-score",
    "clopper-pearson", "mid-p", "tailored-exact", "jeffreys", "beta00",
    "beta11", "user-beta",
]
_Sides = Literal["two", "lower", "upper"]
_Errors = Literal["raise", "nan"]
_Precision = Literal["grid", "full"]
_TieModel = Literal["uniform", "binomial", "bound"]
_ColumnOr = str | _Real | None

class _MethodDescription(TypedDict):
    name: str
    """The name for interval(method=...) and korvane-cli's --method."""
    caption: str
    """The worksheet's name of the method."""
    code: float
    """The method code."""
    family: Literal["exact", "bayesian", "wald", "score"]
    """The family of the method's tail probability."""
    continuity_correction: bool
    """Whether continuity_correction=True applies to the method."""
    options: tuple[str, ...]
    """The keyword arguments the method needs, in the order of its fields."""

# Scalars give scalars; the array form below also takes them, so the two
# overlap by design.
@overload
def interval(  # type: ignore[misc]
    successes: _Real,
    failures: _Real,
    ties: _Real = 0,
    level: _Real = 0.95,
    method: _MethodName = "jeffreys",
    *,
    sides: _Sides = "two",
    continuity_correction: _Flag = False,
    nominal_successes: _Real | None = None,
    nominal_sample_size: _Real | None = None,
    c1: _Real | None = None,
    c2: _Real | None = None,
    c3: _Real | None = None,
    prior_a: _Real | None = None,
    prior_b: _Real | None = None,
    errors: _Errors = "raise",
    messages: Literal[False] = False,
    precision: _Precision = "grid",
    tie_model: _TieModel | None = None,
    tie_theta: _Real | None = None,
) -> tuple[np.float64, np.float64, np.float64]: ...
@overload
def interval(  # type: ignore[misc]
    successes: _Real | None,
    failures: _Real | None,
    ties: _Real | None = 0,
    level: _Real | None = 0.95,
    method: _MethodName = "jeffreys",
    *,
    sides: _Sides = "two",
    continuity_correction: _Flag = False,
    nominal_successes: _Real | None = None,
    nominal_sample_size: _Real | None = None,
    c1: _Real | None = None,
    c2: _Real | None = None,
    c3: _Real | None = None,
    prior_a: _Real | None = None,
    prior_b: _Real | None = None,
    errors: _Errors = "raise",
    messages: Literal[True],
    precision: _Precision = "grid",
    tie_model: _TieModel | None = None,
    tie_theta: _Real | None = None,
) -> tuple[np.float64, np.float64, np.float64, str]: ...
@overload
def interval(
    successes: pd.Series,
    failures: pd.Series | npt.ArrayLike,
    ties: pd.Series | npt.ArrayLike = 0,
    level: pd.Series | npt.ArrayLike = 0.95,
    method: _MethodName = "jeffreys",
    *,
    sides: _Sides = "two",
    continuity_correction: pd.Series | npt.ArrayLike = False,
    nominal_successes: pd.Series | npt.ArrayLike | None = None,
    nominal_sample_size: pd.Series | npt.ArrayLike | None = None,
    c1: pd.Series | npt.ArrayLike | None = None,
    c2: pd.Series | npt.ArrayLike | None = None,
    c3: pd.Series | npt.ArrayLike | None = None,
    prior_a: pd.Series | npt.ArrayLike | None = None,
    prior_b: pd.Series | npt.ArrayLike | None = None,
    errors: _Errors = "raise",
    messages: bool = False,
    tie_model: _TieModel | None = None,
    tie_theta: pd.Series | npt.ArrayLike | None = None,
) -> tuple[pd.Series, ...]: ...
@overload
def interval(
    successes: npt.ArrayLike,
    failures: npt.ArrayLike,
    ties: npt.ArrayLike = 0,
    level: npt.ArrayLike = 0.95,
    method: _MethodName = "jeffreys",
    *,
    sides: _Sides = "two",
    continuity_correction: npt.ArrayLike = False,
    nominal_successes: npt.ArrayLike | None = None,
    nominal_sample_size: npt.ArrayLike | None = None,
    c1: npt.ArrayLike | None = None,
    c2: npt.ArrayLike | None = None,
    c3: npt.ArrayLike | None = None,
    prior_a: npt.ArrayLike | None = None,
    prior_b: npt.ArrayLike | None = None,
    errors: _Errors = "raise",
    messages: Literal[True],
    precision: _Precision = "grid",
    tie_model: _TieModel | None = None,
    tie_theta: npt.ArrayLike | None = None,
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64],
           npt.NDArray[np.object_]]: ...
@overload
def interval(
    successes: npt.ArrayLike,
    failures: npt.ArrayLike,
    ties: npt.ArrayLike = 0,
    level: npt.ArrayLike = 0.95,
    method: _MethodName = "jeffreys",
    *,
    sides: _Sides = "two",
    continuity_correction: npt.ArrayLike = False,
    nominal_successes: npt.ArrayLike | None = None,
    nominal_sample_size: npt.ArrayLike | None = None,
    c1: npt.ArrayLike | None = None,
    c2: npt.ArrayLike | None = None,
    c3: npt.ArrayLike | None = None,
    prior_a: npt.ArrayLike | None = None,
    prior_b: npt.ArrayLike | None = None,
    errors: _Errors = "raise",
    messages: Literal[False] = False,
    precision: _Precision = "grid",
    tie_model: _TieModel | None = None,
    tie_theta: npt.ArrayLike | None = None,
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """Interval estimate for a binomial proportion in the presence of ties.

    The limits and point estimate of every element, as korvane-cli and the
    Korvane worksheet compute them; numeric arguments broadcast like numpy
    arguments. errors="nan" gives NaN for each element the worksheet would
    refuse, and messages=True adds each element's refusal ("" where it was
    computed). precision="full" solves each limit to the precision of a
    double instead of the 20 bisection steps' grid of 2^-21. A pandas Series
    in gives Series out on its index. See
    help(korvane.interval) for every argument.
    """

# Scalars give scalars; arrays give arrays; a Series gives Series.
@overload
def test(  # type: ignore[misc]
    successes: _Real,
    failures: _Real,
    ties: _Real = 0,
    p0: _Real = 0.5,
    level: _Real = 0.95,
    method: _MethodName = "jeffreys",
    *,
    sides: _Sides = "two",
    continuity_correction: _Flag = False,
    nominal_successes: _Real | None = None,
    nominal_sample_size: _Real | None = None,
    c1: _Real | None = None,
    c2: _Real | None = None,
    c3: _Real | None = None,
    prior_a: _Real | None = None,
    prior_b: _Real | None = None,
    errors: _Errors = "raise",
    messages: Literal[False] = False,
    tie_model: _TieModel | None = None,
    tie_theta: _Real | None = None,
) -> tuple[np.float64, np.float64, np.float64]: ...
@overload
def test(
    successes: pd.Series,
    failures: pd.Series | npt.ArrayLike,
    ties: pd.Series | npt.ArrayLike = 0,
    p0: pd.Series | npt.ArrayLike = 0.5,
    level: pd.Series | npt.ArrayLike = 0.95,
    method: _MethodName = "jeffreys",
    *,
    sides: _Sides = "two",
    continuity_correction: pd.Series | npt.ArrayLike = False,
    nominal_successes: pd.Series | npt.ArrayLike | None = None,
    nominal_sample_size: pd.Series | npt.ArrayLike | None = None,
    c1: pd.Series | npt.ArrayLike | None = None,
    c2: pd.Series | npt.ArrayLike | None = None,
    c3: pd.Series | npt.ArrayLike | None = None,
    prior_a: pd.Series | npt.ArrayLike | None = None,
    prior_b: pd.Series | npt.ArrayLike | None = None,
    errors: _Errors = "raise",
    messages: bool = False,
    tie_model: _TieModel | None = None,
    tie_theta: pd.Series | npt.ArrayLike | None = None,
) -> tuple[pd.Series, ...]: ...
@overload
def test(
    successes: npt.ArrayLike,
    failures: npt.ArrayLike,
    ties: npt.ArrayLike = 0,
    p0: npt.ArrayLike = 0.5,
    level: npt.ArrayLike = 0.95,
    method: _MethodName = "jeffreys",
    *,
    sides: _Sides = "two",
    continuity_correction: npt.ArrayLike = False,
    nominal_successes: npt.ArrayLike | None = None,
    nominal_sample_size: npt.ArrayLike | None = None,
    c1: npt.ArrayLike | None = None,
    c2: npt.ArrayLike | None = None,
    c3: npt.ArrayLike | None = None,
    prior_a: npt.ArrayLike | None = None,
    prior_b: npt.ArrayLike | None = None,
    errors: _Errors = "raise",
    messages: bool = False,
    tie_model: _TieModel | None = None,
    tie_theta: npt.ArrayLike | None = None,
) -> tuple[npt.NDArray[np.float64], ...]:
    """The test of p = p0 whose inversion is korvane.interval's interval:
    (p_value, p_lower, p_upper), and with messages=True each element's
    refusal. The two-sided p-value is twice the smaller one-sided one, at
    most 1; p0 lies inside the two-sided interval at level L exactly when
    it is at least 1 - L, up to the limits' grid of 2^-21. See
    help(korvane.test)."""

def methods() -> list[_MethodDescription]:
    """The interval methods, in the order of the worksheet's method group."""

def frame(
    data: pd.DataFrame,
    successes: str = "successes",
    failures: str = "failures",
    ties: _ColumnOr = None,
    level: _ColumnOr = None,
    method: _MethodName | Literal["all"] | list[_MethodName] = "jeffreys",
    *,
    sides: _Sides = "two",
    continuity_correction: str | _Flag | None = None,
    nominal_successes: _ColumnOr = None,
    nominal_sample_size: _ColumnOr = None,
    c1: _ColumnOr = None,
    c2: _ColumnOr = None,
    c3: _ColumnOr = None,
    prior_a: _ColumnOr = None,
    prior_b: _ColumnOr = None,
    errors: _Errors = "raise",
    tie_model: _TieModel | None = None,
    tie_theta: _Real | None = None,
    keep: str | list[str] | None = None,
) -> pd.DataFrame:
    """The intervals of a DataFrame's rows: one row per row and method, on
    the frame's index, with the columns method, successes, failures, ties,
    level, lower, upper, point (and message with errors="nan"), then the
    columns keep names. A string names a column of data; any other value
    holds for every row. Columns are read by korvane-cli's batch rules: any
    case, blanks around a name; an argument left out (None) reads the column
    of its own name; any other column is refused unless keep names it."""

class _Coverage(TypedDict):
    method: npt.NDArray[np.object_]
    n: int
    level: float
    sides: str
    tie_rate: float
    theta: float
    p: npt.NDArray[np.float64]
    coverage: npt.NDArray[np.float64]
    expected_width: npt.NDArray[np.float64]
    no_interval: npt.NDArray[np.float64]
    tie_model: NotRequired[str]
    tie_theta: NotRequired[float]

def coverage(
    method: _MethodName | Literal["all"] | list[_MethodName],
    n: int,
    level: float = 0.95,
    p: npt.ArrayLike | None = None,
    *,
    tie_rate: float = 0,
    theta: float = 0.5,
    sides: _Sides = "two",
    continuity_correction: bool = False,
    added_successes: float | None = None,
    added_sample_size: float | None = None,
    c1: float | None = None,
    c2: float | None = None,
    c3: float | None = None,
    prior_a: float | None = None,
    prior_b: float | None = None,
    precision: _Precision = "grid",
    tie_model: _TieModel | None = None,
    tie_theta: _Real | None = None,
) -> _Coverage:
    """Coverage and expected width under the tie model, one element per
    method and p, as korvane-cli coverage computes them."""

def plan(
    method: _MethodName,
    width: float,
    proportion: float | None = None,
    level: float = 0.95,
    *,
    tie_rate: float = 0,
    theta: float = 0.5,
    sides: _Sides | None = None,
    mean_width: bool = False,
    zero_failures: bool = False,
    max_n: int | None = None,
    continuity_correction: bool = False,
    added_successes: float | None = None,
    added_sample_size: float | None = None,
    c1: float | None = None,
    c2: float | None = None,
    c3: float | None = None,
    prior_a: float | None = None,
    prior_b: float | None = None,
    precision: _Precision | None = None,
    tie_model: _TieModel | None = None,
    tie_theta: _Real | None = None,
) -> dict[str, str | int | float]:
    """The smallest n whose interval is narrow enough, as korvane-cli plan
    finds it: the fields of its JSON record."""

@overload
def diff(
    successes1: int,
    failures1: int,
    ties1: int = 0,
    successes2: int | None = None,
    failures2: int | None = None,
    ties2: int = 0,
    method: _MethodName | None = None,
    *,
    level: float = 0.95,
    ratio: bool = False,
    continuity_correction: bool = False,
    nominal_successes: float | None = None,
    nominal_sample_size: float | None = None,
    c1: float | None = None,
    c2: float | None = None,
    c3: float | None = None,
    prior_a: float | None = None,
    prior_b: float | None = None,
    tie_model: _TieModel | None = None,
    tie_theta: _Real | None = None,
    precision: _Precision = "grid",
) -> dict[str, str | int | float]:
    """The difference or ratio of two groups' proportions by MOVER, as
    korvane-cli diff computes it: the fields of its JSON record. Each
    group's ties come beside its counts, as korvane.interval takes them."""
@overload
def diff(
    successes1: npt.ArrayLike,
    failures1: npt.ArrayLike,
    ties1: npt.ArrayLike = 0,
    successes2: npt.ArrayLike | None = None,
    failures2: npt.ArrayLike | None = None,
    ties2: npt.ArrayLike = 0,
    method: _MethodName | None = None,
    *,
    level: npt.ArrayLike = 0.95,
    ratio: bool = False,
    continuity_correction: bool = False,
    nominal_successes: float | None = None,
    nominal_sample_size: float | None = None,
    c1: float | None = None,
    c2: float | None = None,
    c3: float | None = None,
    prior_a: float | None = None,
    prior_b: float | None = None,
    tie_model: _TieModel | None = None,
    tie_theta: _Real | None = None,
    precision: _Precision = "grid",
) -> dict[str, str | npt.NDArray[np.float64] | npt.NDArray[np.int64]]:
    """The same for arrays of counts (and levels), broadcast together: each
    number of the record is an array of the broadcast shape."""
