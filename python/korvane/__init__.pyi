"""Interval estimates for a binomial proportion in the presence of ties."""

from typing import Literal, TypedDict, overload

import numpy as np
import numpy.typing as npt

__version__: str

_Real = int | float | np.integer | np.floating
_Flag = bool | np.bool_
_MethodName = Literal[
    "wald", "agresti-coull", "tailored-wald", "wilson", "tailored-score",
    "clopper-pearson", "mid-p", "tailored-exact", "jeffreys", "beta00",
    "beta11", "user-beta",
]
_Sides = Literal["two", "lower", "upper"]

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
) -> tuple[np.float64, np.float64, np.float64]: ...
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
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """Interval estimate for a binomial proportion in the presence of ties.

    Each of the ties + 1 splits of the ties between successes and failures is
    taken as equally likely; the method's tail probability is averaged over
    them and both limits are found by 20 bisection steps, as korvane-cli and
    the Korvane worksheet compute them. Numeric arguments and
    continuity_correction broadcast against each other like numpy arguments;
    method and sides are single strings.

    successes, failures, ties: whole counts, 0 or more; the total must be at
        least 1 and below 2147483647.
    level: confidence (or credibility) level, strictly between 0 and 1.
    method: one of korvane-cli's method names (see methods()).
    sides: "two" for the two-sided interval; "lower" for a lower bound B
        (the interval [B, 1]) or "upper" for an upper bound B ([0, B]),
        found at the tail target 1 - level, level strictly between 0.5 and 1.
    continuity_correction: the standard correction 0.5 / n; "wald",
        "agresti-coull" and "wilson" only.
    nominal_successes, nominal_sample_size, c1: "tailored-wald" only; the
        nominal number of successes, the nominal sample size, and the
        continuity correction C1 (0 <= C1 < 1).
    c2: continuity correction of "tailored-score" (0 <= C2 < 1).
    c3: weighting factor of "tailored-exact" (0 <= C3 < 1, at least the
        tail target: (1 - level) / 2 for two sides, 1 - level for one).
    prior_a, prior_b: the beta prior of "user-beta" (0 or more).

    Returns (lower, upper, point): float64 arrays of the broadcast shape, or
    float64 scalars when every argument is a scalar; point is
    (successes + ties / 2) / total. A one-sided bound's open end is exactly
    0 or 1.

    Raises ValueError with the worksheet's message for input it would refuse
    (for arrays, prefixed by the index of the first element refused), and for
    an unknown method, a missing or foreign option, or shapes that do not
    broadcast; NaN and infinities are refused. Raises TypeError for
    arguments that are not numbers. Warns (RuntimeWarning) where the lower
    limit comes out above the upper one; the limits stand as computed.
    """

def methods() -> list[_MethodDescription]:
    """The interval methods, in the order of the worksheet's method group."""
