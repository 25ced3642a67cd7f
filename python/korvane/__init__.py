"""Interval estimates for a binomial proportion in the presence of ties.

The engine, checks and messages of the Korvane worksheet and korvane-cli,
on numbers, numpy arrays and pandas objects:

>>> import korvane
>>> lower, upper, point = korvane.interval(12, 30, 6, method="wilson")

korvane.interval computes intervals, korvane.frame adds them to a pandas
DataFrame, korvane.test gives the p-values that match them, korvane.methods
lists the methods; korvane.coverage, korvane.plan and korvane.diff are the
analyses of korvane-cli's commands of those names; korvane.citation()
says how to cite Korvane. Every public function is a
plain Python function, so that pickle, multiprocessing and Dask can ship it.
pandas is imported only when pandas objects are given.
"""

import numbers
import sys
import warnings

import numpy as np

from . import _core
from ._citation import citation

__version__ = _core.__version__

__all__ = ["__version__", "interval", "test", "frame", "methods", "coverage", "plan", "diff",
           "citation"]

_CONSTANTS = ("added_successes", "added_sample_size", "c1", "c2", "c3", "prior_a", "prior_b")
_OPTIONS = ("nominal_successes", "nominal_sample_size", "c1", "c2", "c3", "prior_a", "prior_b")
_ERRORS = ("raise", "nan")

_TIE_MODEL_DOC = """tie_model : None, "uniform", "binomial", "bound" or "drop"
        How the ties + 1 splits of the ties between successes and failures
        are weighed. None or "uniform" (the default): each split equally
        likely, the tie average of korvane-cli and the worksheet.
        "binomial": split k weighs C(T, k) tie_theta^k (1 - tie_theta)^(T - k),
        for a user who knows how ties fall. "bound": the union of the split
        intervals, [lower limit of (S, F + T), upper limit of (S + T, F)],
        whose coverage is at least the method's own for any way the ties
        fall. "drop": the ties left out, the method's interval of
        (successes, failures) for the share of successes among the
        non-ties. See docs/methods.md.
    tie_theta : float in [0, 1], or an array or Series of them, or a text "LO:HI"
        The probability that a tie lies above the threshold; for, and only
        for, tie_model="binomial". It broadcasts like the counts; an
        element its rule refuses (outside [0, 1], missing) refuses its own
        elements only. A text "LO:HI" (such as "0.3:0.7") is a range of
        theta: the union of the binomial intervals over it, as korvane-cli's
        --tie-theta LO:HI."""


def _pandas():
    """pandas when the caller has imported it, else None."""
    return sys.modules.get("pandas")


def _is_series(value):
    pd = _pandas()
    return pd is not None and isinstance(value, pd.Series)


def _is_missing(value):
    if value is None:
        return True
    pd = _pandas()
    return pd is not None and value is pd.NA


def _type_error(name, what, where=""):
    if isinstance(what, np.dtype):
        what = {"U": "str", "S": "bytes", "b": "bool"}.get(what.kind, str(what))
    return TypeError(f"{name} must hold numbers, not values of type {what}{where}.")


def _objects_as_numbers(name, objects):
    """An object array as float64, element by element: None and pandas' NA
    are missing (NaN); numbers are taken; booleans, strings and anything
    else are refused, naming the first such element."""
    out = np.empty(objects.shape, dtype=np.float64)
    flat_in, flat_out = objects.reshape(-1), out.reshape(-1)
    for k, value in enumerate(flat_in):
        if _is_missing(value):
            flat_out[k] = np.nan
        elif isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
            where = ""
            if objects.ndim > 0:
                index = tuple(int(i) for i in np.unravel_index(k, objects.shape))
                where = f" (at index {index[0] if len(index) == 1 else index})"
            raise _type_error(name, type(value).__name__, where)
        else:
            flat_out[k] = float(value)
    return out


def _numbers(name, value):
    """A numeric argument as a number or a numpy array of a numeric type.
    None, NaN, masked elements and pandas' missing values are missing (NaN);
    booleans and strings are refused with a TypeError naming the argument."""
    if _is_missing(value):
        return np.nan
    if isinstance(value, (bool, np.bool_)):
        raise _type_error(name, "bool")
    if isinstance(value, (int, float, np.integer, np.floating)):
        return value
    if isinstance(value, np.ma.MaskedArray):
        if value.dtype.kind not in "iuf":
            if value.dtype.kind == "O":
                return _objects_as_numbers(name, np.ma.filled(value.astype(object), None))
            raise _type_error(name, value.dtype)
        return np.ma.filled(value.astype(np.float64), np.nan)
    dtype = getattr(value, "dtype", None)
    if dtype is not None and not isinstance(dtype, np.dtype) and hasattr(value, "to_numpy"):
        # A pandas column of an extension type: nullable numbers, booleans,
        # strings, categories.
        if dtype.kind in "iuf":
            return value.to_numpy(dtype=np.float64, na_value=np.nan)
        if dtype.kind == "b":
            raise _type_error(name, dtype)
        return _objects_as_numbers(name, np.asarray(value.to_numpy(dtype=object), dtype=object))
    array = np.asarray(value)
    kind = array.dtype.kind
    if kind in "iuf":
        return array
    if kind == "O":
        return _objects_as_numbers(name, array)
    raise _type_error(name, array.dtype)


def _flags(value):
    if isinstance(value, np.ma.MaskedArray):
        return np.ma.filled(value, False)
    return value


def _series_index(named):
    """The index of the pandas Series among the arguments, or None; Series
    with different indexes are refused rather than matched by position."""
    index, first = None, None
    for name, value in named:
        if _is_series(value):
            if index is None:
                index, first = value.index, name
            elif not value.index.equals(index):
                raise ValueError(f"{name} and {first} are Series with different indexes; "
                                 "align them first.")
    return index


def interval(successes, failures, ties=0, level=0.95, method="jeffreys", *, sides="two",
             continuity_correction=False, nominal_successes=None, nominal_sample_size=None,
             c1=None, c2=None, c3=None, prior_a=None, prior_b=None, errors="raise",
             messages=False, precision="grid", tie_model=None, tie_theta=None):
    """Interval estimate for a binomial proportion in the presence of ties.

    Each of the ties + 1 ways of splitting the ties between successes and
    failures is taken as equally likely (unless tie_model says otherwise);
    the method's tail probability is averaged over them and both limits are
    found by 20 bisection steps, exactly as korvane-cli and the Korvane
    worksheet compute them.

    Every numeric argument (and continuity_correction) is a number, an array
    of numbers or a pandas Series; they broadcast against each other like
    numpy arguments. A missing value (NaN, None, a masked element, pandas'
    NA) is refused as the worksheet refuses an empty field, a masked
    continuity_correction element too; an infinity as korvane-cli refuses
    "inf", a value with no digit.

    Parameters
    ----------
    successes, failures, ties : whole numbers, 0 or more
        The counts S, F and T. S + F + T must be at least 1 and below
        2147483647.
    level : float, strictly between 0 and 1
        Confidence (or credibility) level, 0.95 by default.
    method : str
        One of korvane-cli's method names; see korvane.methods().
        "jeffreys" by default.
    sides : str
        "two" for the two-sided interval; "lower" for a lower bound B (the
        interval [B, 1]) or "upper" for an upper bound B (the interval
        [0, B]), each found at the tail target 1 - level; the level must
        then lie strictly between 0.5 and 1.
    continuity_correction : bool
        The standard continuity correction, 0.5 / n; only for the methods
        "wald", "agresti-coull" and "wilson".
    nominal_successes, nominal_sample_size : float
        Nominal number of successes and nominal sample size;
        "tailored-wald" only.
    c1 : float, 0 <= c1 < 1
        Continuity correction of "tailored-wald".
    c2 : float, 0 <= c2 < 1
        Continuity correction of "tailored-score".
    c3 : float, 0 <= c3 < 1
        Weighting factor of "tailored-exact", at least the tail target:
        (1 - level) / 2 for two sides, 1 - level for one.
    prior_a, prior_b : float, 0 or more
        Parameters a and b of the beta prior of "user-beta".
    errors : "raise" or "nan"
        "raise" (the default): input the worksheet would refuse raises
        ValueError. "nan": each element refused gives NaN limits and point,
        and the others are computed.
    messages : bool
        Also return the refusal of each element: "" where it was computed.
    precision : "grid" or "full"
        "grid" (the default): the 20 bisection steps, each limit an odd
        multiple of 2^-21. "full": the same tie average and tail target
        solved to the precision of a double (within one unit in its last
        place), exactly 0 or 1 where the tie average at that end already
        meets the target, so that a rare-event limit of 2.5e-7 keeps its
        digits; see korvane-cli --help. Only with the uniform tie model.
    {tie_model}

    Returns
    -------
    (lower, upper, point), or (lower, upper, point, messages) with
    messages=True: float64 arrays of the broadcast shape, float64 scalars
    when every argument is a scalar, or pandas Series named "lower", "upper",
    "point" (and "message") on the index of the Series given. point is the
    tie model's own estimate: (successes + ties / 2) / total without a model
    and under "uniform" and "bound", (successes + tie_theta ties) / total
    under "binomial", successes / (successes + failures) under "drop". With
    a range of theta, point is the estimate at its low end and a fourth
    result, point_high, the one at its high end (before messages). A
    one-sided bound has its open end exactly 0 or 1.

    Raises
    ------
    ValueError
        With errors="raise", for input the worksheet would refuse, with its
        message; for arrays the message begins with the index of the first
        element refused. Whatever errors says, for an unknown method, an
        option the method does not take or lacks, and shapes that do not
        broadcast.
    TypeError
        For arguments that are not numbers: strings and booleans are
        refused (continuity_correction takes booleans only).
    MemoryError
        When the results do not fit in memory, with their size.
    KeyboardInterrupt
        On Ctrl-C, within about a tenth of a second, also in a long call.

    Warns
    -----
    RuntimeWarning
        Where the lower limit comes out above the upper one (the tailored
        Wald form can do so); the limits stand as computed, as in
        korvane-cli.
    """
    index, args, kwargs = _element_arguments(
        errors, [("successes", successes), ("failures", failures), ("ties", ties),
                 ("level", level)], continuity_correction,
        {"nominal_successes": nominal_successes, "nominal_sample_size": nominal_sample_size,
         "c1": c1, "c2": c2, "c3": c3, "prior_a": prior_a, "prior_b": prior_b}, tie_theta)
    result = _elements(_core.interval, args, kwargs, continuity_correction, tie_model,
                       tie_theta, errors, bool(messages), method=method, sides=sides,
                       precision=precision)
    high = _theta_range_high(tie_theta)
    if high is None:
        return _as_series(result, index, ("lower", "upper", "point", "message"))
    # A range's estimate at its upper end: the point of that end's own model.
    at_high = _elements(_core.interval, args, kwargs, continuity_correction, tie_model,
                        high, "nan", False, method=method, sides=sides, precision=precision)
    point_high = np.where(np.isnan(result[2]), np.nan, at_high[2])
    if np.ndim(point_high) == 0:
        point_high = np.float64(point_high)
    result = result[:3] + (point_high,) + result[3:]
    return _as_series(result, index, ("lower", "upper", "point", "point_high", "message"))


interval.__doc__ = interval.__doc__.replace("{tie_model}", _TIE_MODEL_DOC)


def _element_arguments(errors, numeric, continuity_correction, options, tie_theta=None):
    """The arguments of the per-element functions as _core takes them: the
    index of the Series among them (tie_theta's too; or None), the numeric
    arguments in order, and the method options by name (None: not given)."""
    if errors not in _ERRORS:
        raise ValueError(f'errors must be "raise" or "nan", not {errors!r}.')
    index = _series_index(numeric + list(options.items()) +
                          [("continuity_correction", continuity_correction),
                           ("tie_theta", tie_theta)])
    args = [_numbers(name, value) for name, value in numeric]
    kwargs = {name: None if value is None else _numbers(name, value)
              for name, value in options.items()}
    return index, args, kwargs


_CC_MISSING = "continuity_correction is missing."


def _elements(core, args, options, continuity_correction, tie_model, tie_theta, errors,
              messages, **fixed):
    """_core.interval or _core.test over the elements. What the engine takes
    one value of per call is given per element here: an array of tie_theta
    is computed a theta at a time, and a masked continuity_correction
    element is missing, refused as a missing number is."""
    cc = continuity_correction
    mask = np.ma.getmaskarray(cc) if isinstance(cc, np.ma.MaskedArray) else None
    thetas = None
    if tie_theta is not None and (np.ndim(tie_theta) > 0 or _is_series(tie_theta)):
        thetas = np.asarray(_numbers("tie_theta", tie_theta), dtype=np.float64)
    if thetas is None and (mask is None or not mask.any()):
        return core(*args, continuity_correction=_flags(cc), errors=errors, messages=messages,
                    **options, **_tie_model(tie_model, tie_theta), **fixed)
    _tie_model(tie_model, None)  # the model's name is checked once
    given = {name: value for name, value in options.items() if value is not None}
    flags = np.asarray(_flags(cc))
    parts = [np.asarray(a) for a in args] + [np.asarray(v) for v in given.values()] + [flags]
    parts += [p for p in (thetas, mask) if p is not None]
    try:
        shape = np.broadcast_shapes(*(np.shape(p) for p in parts))
    except ValueError:
        raise ValueError("The arguments' shapes do not broadcast together: " + ", ".join(
            str(np.shape(p)) for p in parts) + ".") from None

    def flat(value):
        return np.broadcast_to(np.asarray(value), shape).reshape(-1)

    count = int(np.prod(shape, dtype=np.int64))
    out = [np.full(count, np.nan) for _ in range(3)]
    refusals = np.full(count, "", dtype=object)
    open_ = np.ones(count, dtype=bool)
    if mask is not None:
        missing = flat(mask)
        refusals[missing] = _CC_MISSING
        open_ &= ~missing
    theta_flat = None if thetas is None else flat(thetas)
    groups = [(None, open_)] if theta_flat is None else [
        (value, open_ & ((theta_flat == value) if value == value else np.isnan(theta_flat)))
        for value in np.unique(theta_flat[open_])]
    crossed = []
    for theta, chosen in groups:
        where = np.flatnonzero(chosen)
        if where.size == 0:
            continue
        model = _tie_model(tie_model, tie_theta if theta_flat is None else None)
        if theta_flat is not None:  # a missing theta is one not given
            model["tie_theta"] = float(theta) if theta == theta else None
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                result = core(*(flat(a)[where] for a in args), continuity_correction=flat(flags)[where],
                              errors="nan", messages=True,
                              **{n: flat(v)[where] for n, v in given.items()}, **model, **fixed)
            except ValueError as refused:
                if theta_flat is None or 0 <= theta <= 1:
                    raise
                refusals[where] = str(refused)  # this theta's rule, for its elements only
                continue
        crossed += [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
        for k in range(3):
            out[k][where] = result[k]
        refusals[where] = np.where(refusals[where] == "", result[3], refusals[where])

    def at(i):
        index = np.unravel_index(i, shape)
        return str(int(index[0])) if len(index) == 1 else str(tuple(int(j) for j in index))

    if errors == "raise":
        refused = np.flatnonzero(refusals != "")
        if refused.size:
            first = int(refused[0])
            prefix = f"At index {at(first)}: " if shape else ""
            raise ValueError(prefix + refusals[first])
    for k in range(3):
        out[k][refusals != ""] = np.nan
    if crossed:
        text = crossed[0].split(": ", 1)[1] if crossed[0].startswith("At index ") else crossed[0]
        warnings.warn(text, RuntimeWarning, stacklevel=3)
    result = tuple(part.reshape(shape) for part in out)
    if not shape:
        result = tuple(np.float64(part[()]) for part in result)
    if messages:
        result += (refusals.reshape(shape) if shape else refusals.reshape(shape)[()],)
    return result


def _tie_model(tie_model, tie_theta):
    if tie_model is not None and not isinstance(tie_model, str):
        raise TypeError(f"tie_model must be a name, not a value of type "
                        f"{type(tie_model).__name__}.")
    if isinstance(tie_theta, str) and ":" in tie_theta:  # a range, read by korvane-cli's rule
        return {"tie_model": tie_model, "tie_theta": tie_theta}
    return {"tie_model": tie_model,
            "tie_theta": None if tie_theta is None else _real("tie_theta", tie_theta)}


def _theta_range_high(tie_theta):
    """A range's upper end as a single theta, or None for a single theta.
    Called after the range was accepted."""
    if isinstance(tie_theta, str) and ":" in tie_theta:
        return float(tie_theta.split(":", 1)[1])
    return None


def _as_series(result, index, names):
    """The arrays of a result as pandas Series on the index of the Series
    given, when one was."""
    if index is not None and np.shape(result[0]) == (len(index),):
        pd = _pandas()
        result = tuple(pd.Series(part, index=index, name=name)
                       for part, name in zip(result, names))
    return result


def test(successes, failures, ties=0, p0=0.5, level=0.95, method="jeffreys", *, sides="two",
         continuity_correction=False, nominal_successes=None, nominal_sample_size=None,
         c1=None, c2=None, c3=None, prior_a=None, prior_b=None, errors="raise",
         messages=False, tie_model=None, tie_theta=None):
    """The test of p = p0 whose inversion is korvane.interval's interval.

    Each limit of the interval is where a tail average of the method
    (averaged over the splits of the ties as tie_model weighs them) crosses
    the tail target; at p0 the same averages are the one-sided p-values:
    p_upper, small when p0 lies above the data (against p < p0), and
    p_lower, small when p0 lies below them (against p > p0). The two-sided
    p-value is twice the smaller, at most 1. For the Bayesian methods these
    are posterior probabilities: p_upper that the proportion exceeds p0,
    p_lower that it falls below p0. As korvane-cli test computes them.

    Consistency: p0 lies inside the two-sided interval at level L exactly
    when the two-sided p-value is at least 1 - L (with sides="lower" or
    "upper": the one-sided p-value and bound), up to the grid of the
    limits: a p0 at least 2^-20 from a limit is decided as the interval
    decides it.

    Parameters
    ----------
    successes, failures, ties, level, method, continuity_correction,
    nominal_successes, nominal_sample_size, c1, c2, c3, prior_a, prior_b,
    errors, messages
        As for korvane.interval (numbers, arrays or Series, broadcast
        together). The level sets the tail target, which some methods
        read (Agresti-Coull's z, the tailored exact form's weight).
    p0 : float, strictly between 0 and 1
        The proportion tested, 0.5 by default; broadcast like the counts.
    sides : "two", "lower" or "upper"
        "two" for the two-sided p-value; "lower" for the test against
        p > p0 (p_lower), whose inversion is the lower bound; "upper" for
        the test against p < p0 (p_upper).
    {tie_model}

    Returns
    -------
    (p_value, p_lower, p_upper), or with messages=True also the refusals:
    float64 arrays or scalars, or Series named "p_value", "p_lower",
    "p_upper" (and "message") on the index of the Series given.

    Raises what korvane.interval raises, and ValueError for a p0 outside
    (0, 1).
    """
    index, args, kwargs = _element_arguments(
        errors, [("successes", successes), ("failures", failures), ("ties", ties), ("p0", p0),
                 ("level", level)], continuity_correction,
        {"nominal_successes": nominal_successes, "nominal_sample_size": nominal_sample_size,
         "c1": c1, "c2": c2, "c3": c3, "prior_a": prior_a, "prior_b": prior_b}, tie_theta)
    result = _elements(_core.test, args, kwargs, continuity_correction, tie_model, tie_theta,
                       errors, bool(messages), method=method, sides=sides)
    return _as_series(result, index, ("p_value", "p_lower", "p_upper", "message"))


test.__doc__ = test.__doc__.replace("{tie_model}", _TIE_MODEL_DOC)


def methods():
    """The interval methods, in the order of the worksheet's method group.

    Returns a list of dicts with the keys:
      name                   the name for korvane.interval(method=...) and
                             korvane-cli
      caption                the worksheet's name of the method
      code                   the method code
      family                 "exact", "bayesian", "wald" or "score"
      continuity_correction  whether continuity_correction=True applies to it
      options                the keyword arguments the method needs, in
                             field order
    """
    return _core.methods()


# The columns korvane.frame reads per row, by the names of korvane-cli's
# batch file; "continuity_correction" names the cc column too.
_FRAME_COLUMNS = ("successes", "failures", "ties", "level", "cc") + _OPTIONS
# Input columns of the batch that korvane.frame takes as keyword values.
_FRAME_PER_CALL = ("method", "sides", "tie_model", "tie_theta")
_FRAME_OUTPUT = ("method", "successes", "failures", "ties", "level", "lower", "upper", "point",
                 "message", "tie_model", "tie_theta")


def _frame_columns(data, named, keep):
    """The columns of data that frame reads, by korvane-cli's batch rules: a
    name matches whatever its case and the blanks around it; an argument
    left out reads the column of its own name; every other column is
    refused unless keep names it. Returns the arguments, each a column's
    label or the value given, and the labels of the columns kept."""
    def key(label):
        return _core.column_key(str(label))

    labels = list(data.columns)
    keys = [key(label) for label in labels]
    keep = [] if keep is None else ([keep] if isinstance(keep, str) else list(keep))
    out, claimed = dict(named), {}

    def claim(index, argument):
        if index in claimed and claimed[index] != argument:
            return
        twins = [i for i, k in enumerate(keys) if k == keys[index] and i != index]
        if twins:
            raise ValueError(_core.column_refusal("twice", str(labels[index]).strip(), []))
        claimed[index] = argument
        out[argument] = labels[index]

    for argument, value in named.items():
        if isinstance(value, str):
            found = [i for i, k in enumerate(keys) if k == key(value)]
            if not found:
                shown = "continuity_correction" if argument == "cc" else argument
                raise KeyError(f"{shown}: the frame has no column {value!r}.")
            claim(found[0], argument)
    taken = {named_key for named_key in (key(v) for v in named.values() if isinstance(v, str))}
    for argument, value in named.items():
        own = "cc" if argument == "cc" else argument
        if value is None and own not in taken:
            found = [i for i, k in enumerate(keys)
                     if k == own or (own == "cc" and k == "continuity_correction")]
            if found:
                claim(found[0], argument)
            continue
        found = [i for i, k in enumerate(keys) if k == own and i not in claimed]
        if found and own not in taken:
            shown = "continuity_correction" if argument == "cc" else argument
            raise ValueError(f"{shown} is given as a value, and the DataFrame has a column "
                             f"\"{str(labels[found[0]]).strip()}\" too: name the column "
                             f"({shown}=\"{labels[found[0]]}\") or leave {shown} out.")
    kept = []
    for name in keep:
        found = [i for i, k in enumerate(keys) if k == key(name)]
        if not found:
            raise ValueError(_core.column_refusal("kept_missing", str(name), []))
        if found[0] in claimed:
            raise ValueError(_core.column_refusal("kept_input", str(name), []))
        if len(found) > 1:
            raise ValueError(_core.column_refusal("twice", str(labels[found[0]]).strip(), []))
        kept.append(labels[found[0]])
    for i, label in enumerate(labels):
        if i not in claimed and label not in kept:
            if keys[i] in _FRAME_PER_CALL:
                raise ValueError(
                    f"The DataFrame names the column \"{str(label).strip()}\", which korvane-cli's "
                    f"batch reads per row and korvane.frame takes as one value for every row "
                    f"({keys[i]}=...): give {keys[i]}= and drop the column.")
            raise ValueError(_core.column_refusal("unknown", str(label).strip(),
                                                  list(_FRAME_COLUMNS)))
    return out, kept


def _column(data, value, what):
    """A column of the frame named by a string, or the value itself."""
    if isinstance(value, str):
        if value not in data.columns:
            raise KeyError(f"{what}: the frame has no column {value!r}.")
        return data[value]
    return value


def frame(data, successes="successes", failures="failures", ties=None, level=None,
          method="jeffreys", *, sides="two", continuity_correction=None,
          nominal_successes=None, nominal_sample_size=None, c1=None, c2=None, c3=None,
          prior_a=None, prior_b=None, errors="raise", tie_model=None, tie_theta=None,
          keep=None):
    """The intervals of a pandas DataFrame's rows, as a DataFrame.

    One row per row of data and per method, on data's index (each row of
    data followed by its methods), with the columns method, successes,
    failures, ties, level, lower, upper and point, and with errors="nan"
    also message ("" where the row was computed). An empty frame gives an
    empty result with the same columns, so that Dask's map_partitions
    learns them without meta=:

        dask_frame.map_partitions(korvane.frame, successes="s",
                                  failures="f", ties="t")

    (This version of Dask calls it first on a made-up partition whose
    numbers are all 1: options given as columns must accept 1 there, as
    any column but a tailored Wald form's nominal sample size does, or ask
    for errors="nan".)

    Parameters
    ----------
    data : pandas.DataFrame
    successes, failures : str
        The names of the columns of counts.
    ties : str, number or None
        The name of the column of ties, or a number for every row. None:
        the column named ties (in any case), or no ties when data has none.
    level, continuity_correction, nominal_successes, nominal_sample_size,
    c1, c2, c3, prior_a, prior_b : column name or value
        As for korvane.interval: a string names a column of data, anything
        else is the value for every row. None (the default): the column of
        the argument's own name when data has one (cc for the continuity
        correction), else the default (0.95; no correction; not given). A
        blank (missing) cell of a level column is the default level, 0.95,
        as in korvane-cli's batch.
    method : str or list of str
        A method name, a list of them, or "all": the methods the options
        given can compute, in the order of korvane.methods(), as
        korvane-cli's -m all takes them: every method without options, and
        a method with options in each row where one of its own has a value
        (a value for every row, or a cell of its column), so that a blank
        cell leaves the method out of that row as a blank cell of
        korvane-cli's batch does (one given without the others refuses
        that method's rows, naming what is missing).
    sides, errors, tie_model, tie_theta
        As for korvane.interval; with a tie model, the columns tie_model
        (and tie_theta) name it.

    keep : str or list of str, optional
        Columns of data carried through to the result unread, beside each
        row's methods.

    The columns are read by korvane-cli's batch rules: a name matches
    whatever its case and the blanks around it, and a column that no
    argument reads is refused, in the batch's words and naming it, unless
    keep names it; so a misspelt ties column never passes unread.

    Raises what korvane.interval raises, KeyError for a column name data
    does not have, and ValueError for a column neither read nor kept, a
    name two columns match, or a kept column the result has a field of.
    """
    pd = _pandas()
    if pd is None or not isinstance(data, pd.DataFrame):
        raise TypeError(f"data must be a pandas DataFrame, not {type(data).__name__}.")
    if errors not in _ERRORS:
        raise ValueError(f'errors must be "raise" or "nan", not {errors!r}.')
    given = {"nominal_successes": nominal_successes, "nominal_sample_size": nominal_sample_size,
             "c1": c1, "c2": c2, "c3": c3, "prior_a": prior_a, "prior_b": prior_b}
    read, kept = _frame_columns(data, {"successes": successes, "failures": failures,
                                       "ties": ties, "level": level,
                                       "cc": continuity_correction, **given}, keep)
    successes, failures, ties = read["successes"], read["failures"], read["ties"]
    level = 0.95 if read["level"] is None else read["level"]
    continuity_correction = False if read["cc"] is None else read["cc"]
    given = {name: read[name] for name in given}
    clash = [label for label in kept if _core.column_key(str(label)) in _FRAME_OUTPUT]
    if clash:
        raise ValueError(f"keep cannot carry a column named \"{str(clash[0]).strip()}\": the "
                         "result has a column of that name. Rename the column in the DataFrame.")
    table = methods()
    if isinstance(method, str) and method == "all":
        # The methods the options given can compute, as korvane-cli's all.
        by_name = {m["name"]: m for m in table}
        chosen = [by_name[name] for name in
                  _core.methods_of_all([o for o, v in given.items() if v is not None])]
    else:
        names = [method] if isinstance(method, str) else list(method)
        by_name = {m["name"]: m for m in table}
        chosen = [by_name.get(name, {"name": name, "options": (),
                                     "continuity_correction": False}) for name in names]
    counts = {"successes": _column(data, successes, "successes"),
              "failures": _column(data, failures, "failures"),
              "ties": 0 if ties is None else _column(data, ties, "ties")}
    level_values = _column(data, level, "level")
    if isinstance(level, str):
        # A blank level cell takes the default level, as in korvane-cli's batch.
        level_values = level_values.mask(level_values.isna(), 0.95)
    correction = _column(data, continuity_correction, "continuity_correction")
    options = {name: None if value is None else _column(data, value, name)
               for name, value in given.items()}

    rows = len(data)
    # With all, a method with options joins a row where one of its own
    # options has a value there, as korvane-cli's batch decides row by row;
    # a value given for every row brings the method into every row.
    def taken_rows(m):
        if not (isinstance(method, str) and method == "all") or not m["options"]:
            return None
        present = np.zeros(rows, dtype=bool)
        for o in m["options"]:
            value = options[o]
            if value is None:
                continue
            if not _is_series(value):
                return None
            present |= value.notna().to_numpy()
        return present

    def subset(value, mask):
        if mask is None or not _is_series(value):
            return value
        return value[mask]

    high = _theta_range_high(tie_theta)
    parts = {"lower": [], "upper": [], "point": [], "message": []}
    if high is not None:  # a range's point at its high end, after point
        parts = {"lower": [], "upper": [], "point": [], "point_high": [], "message": []}
    positions, orders = [], []
    # One method takes the options as korvane.interval does (one it does not
    # read is refused); among several, each method takes its own.
    single = isinstance(method, str) and method != "all"
    for order, m in enumerate(chosen):
        if single:
            kwargs = {o: v for o, v in options.items() if v is not None}
            cc = correction
        else:
            kwargs = {o: options[o] for o in m["options"] if options[o] is not None}
            cc = correction if m["continuity_correction"] else False
        mask = taken_rows(m)
        taken = np.arange(rows) if mask is None else np.flatnonzero(mask)
        cc = subset(cc, mask)
        if _is_series(cc):
            cc = cc.to_numpy()
        result = interval(_numbers("successes", subset(counts["successes"], mask)),
                          _numbers("failures", subset(counts["failures"], mask)),
                          _numbers("ties", subset(counts["ties"], mask)),
                          _numbers("level", subset(level_values, mask)),
                          m["name"], sides=sides,
                          continuity_correction=np.broadcast_to(_flags(cc), (len(taken),)),
                          errors=errors, messages=True, tie_model=tie_model,
                          tie_theta=subset(tie_theta, mask),
                          **{o: _numbers(o, subset(v, mask)) for o, v in kwargs.items()})
        for key, part in zip(parts, result):
            parts[key].append(np.broadcast_to(part, (len(taken),)))
        positions.append(taken)
        orders.append(np.full(len(taken), order))

    # Each row of data followed by its methods, in the order chosen.
    position = np.concatenate(positions) if positions else np.empty(0, dtype=np.intp)
    order = np.concatenate(orders) if orders else np.empty(0, dtype=np.intp)
    arrange = np.lexsort((order, position))
    position, order = position[arrange], order[arrange]

    def arranged(columns, dtype):
        if not columns:
            return np.empty(0, dtype=dtype)
        return np.concatenate(columns)[arrange].astype(dtype)

    def per_row(value):
        if _is_series(value):
            return value.to_numpy()[position]
        return np.broadcast_to(np.asarray(value), (rows,))[position]

    out = pd.DataFrame({
        "method": np.array([m["name"] for m in chosen], dtype=object)[order]
        if chosen else np.empty(0, dtype=object),
        "successes": per_row(counts["successes"]),
        "failures": per_row(counts["failures"]),
        "ties": per_row(counts["ties"]),
        "level": per_row(level_values),
        "lower": arranged(parts["lower"], np.float64),
        "upper": arranged(parts["upper"], np.float64),
        "point": arranged(parts["point"], np.float64),
    }, index=data.index[position])
    if high is not None:
        out["point_high"] = arranged(parts["point_high"], np.float64)
    if tie_model is not None or tie_theta is not None:
        out["tie_model"] = tie_model if tie_model is not None else "uniform"
        if tie_model == "binomial" and high is not None:
            out["tie_theta"] = float(tie_theta.split(":", 1)[0])
            out["tie_theta_high"] = high
        elif tie_model == "binomial":
            out["tie_theta"] = float(tie_theta)
    if errors == "nan":
        out["message"] = arranged(parts["message"], object)
    for label in kept:
        out[label] = data[label].to_numpy()[position]
    return out



def _real(name, value):
    """One number for the analyses: not a boolean, not a string."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not a value of type {type(value).__name__}.")
    return float(value)


def _whole(name, value):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be a whole number, not a value of type "
                        f"{type(value).__name__}.")
    return int(value)


def _flag(name, value):
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not a value of type "
                        f"{type(value).__name__}.")
    return bool(value)


def _constants(given):
    return {name: None if value is None else _real(name, value) for name, value in given.items()}


def coverage(method, n, level=0.95, p=None, *, tie_rate=0, theta=0.5, sides="two",
             continuity_correction=False, added_successes=None, added_sample_size=None,
             c1=None, c2=None, c3=None, prior_a=None, prior_b=None, precision="grid",
             tie_model=None, tie_theta=None):
    """Coverage and expected width of interval methods under the tie model,
    as korvane-cli coverage computes them (its JSON figures bit for bit).

    Each of the n observations is independently a success, a failure or a
    tie, with probabilities pi_s, pi_f and pi_t (tie_rate); a tie's
    underlying value lies above the threshold with probability theta, so the
    true proportion is p = pi_s + theta pi_t. For each p, pi_s = p - theta
    pi_t and pi_f = 1 - pi_t - pi_s. Coverage is the exact sum over all
    outcomes (S, F, T) of the multinomial probability times [L <= p <= U];
    expected width the same sum of U - L (one-sided: of the distance from
    the point estimate to the bound).

    Parameters
    ----------
    method : str or list of str
        A method name, a list of them, or "all" (every method but those
        whose constants were not given: left out with a RuntimeWarning).
    n : int, 1 to 2000
        Number of observations; the work grows as n^3 with ties.
    level : float
        Confidence level, 0.95 by default.
    p : sequence of floats, optional
        The true proportions, each reachable under the tie model; by
        default 0, 0.01, ..., 1, those the model cannot reach left out.
    tie_rate : float in [0, 1), theta : float in [0, 1]
        The tie model; 0 and 0.5 by default.
    sides : "two", "lower" or "upper"
    continuity_correction : bool
        For "wald", "agresti-coull" and "wilson".
    added_successes, added_sample_size, c1 : float
        "tailored-wald": its nominal successes are S + added_successes and
        its nominal sample size n + added_sample_size for every outcome.
    c2, c3, prior_a, prior_b : float
        The constants of "tailored-score", "tailored-exact" and
        "user-beta".
    precision : "grid" or "full"
        Each outcome's limits on the grid of 2^-21 (the default) or solved
        in full (see korvane.interval); full costs about a hundred times as
        much; only with the uniform tie model.
    tie_model, tie_theta
        The interval's own tie model (see korvane.interval), apart from the
        data's theta: how each outcome's interval weighs its ties' splits.

    Every number is read as korvane-cli reads the shortest decimal that
    gives it back (0.1 as "0.1").

    Returns
    -------
    dict with numpy arrays, one element per method and p: method, p,
    coverage, expected_width, no_interval (the probability of the outcomes
    the method gives no interval for; coverage and width are then over the
    others, NaN where those cannot occur); and n, level, sides, tie_rate,
    theta, and tie_model (and tie_theta) when a tie model was given.

    Raises ValueError with korvane-cli's message for arguments it would
    refuse, TypeError for arguments that are not numbers, and
    KeyboardInterrupt on Ctrl-C.
    """
    names = [method] if isinstance(method, str) else list(method)
    for name in names:
        if not isinstance(name, str):
            raise TypeError(f"method must be a name or a list of names, not {name!r}.")
    grid = None
    if p is not None:
        grid = np.atleast_1d(_numbers("p", p)).astype(np.float64).reshape(-1)
    result = _core.coverage(
        names, _whole("n", n), _real("level", level), grid, _real("tie_rate", tie_rate),
        _real("theta", theta), sides, _flag("continuity_correction", continuity_correction),
        _constants({"added_successes": added_successes, "added_sample_size": added_sample_size,
                    "c1": c1, "c2": c2, "c3": c3, "prior_a": prior_a, "prior_b": prior_b}),
        precision, **_tie_model(tie_model, tie_theta))
    left_out = result.pop("left_out")
    if left_out:
        warnings.warn("korvane.coverage: left out " + "; ".join(left_out) + ".", RuntimeWarning,
                      stacklevel=2)
    return result


def plan(method, width, proportion=None, level=0.95, *, tie_rate=0, theta=0.5, sides=None,
         mean_width=False, zero_failures=False, max_n=None, continuity_correction=False,
         added_successes=None, added_sample_size=None, c1=None, c2=None, c3=None,
         prior_a=None, prior_b=None, precision=None, tie_model=None, tie_theta=None):
    """The smallest n whose interval is narrow enough, as korvane-cli plan
    finds it (its JSON figures bit for bit).

    The width is computed at the expected counts: T = round(n pi_t) and
    S = round(n pi_s), halves rounded up, F = n - S - T, with pi_t the tie
    rate and pi_s = proportion - theta pi_t. Every n from 1 up is tried in
    turn. Ties set a floor under the width, pi_t (1 - 2t) for two sides at
    the tail target t; a width below it is refused with a message naming it.

    Parameters
    ----------
    method : str
        One method name.
    width : float, strictly between 0 and 1
        The width wanted (with zero_failures: the bound).
    proportion : float
        The expected true proportion; not with zero_failures.
    level, tie_rate, theta, continuity_correction, added_successes,
    added_sample_size, c1, c2, c3, prior_a, prior_b
        As for korvane.coverage.
    sides : "two", "lower" or "upper"
        Two by default; a one-sided width is the distance from the point
        estimate to the bound. Not with zero_failures.
    mean_width : bool
        Use the expected width under the tie model, for n up to 300.
    zero_failures : bool
        The n after which zero failures bound the failure proportion by at
        most width, one-sided at the level.
    max_n : int, optional
        Stop the search at this n (at most 1000000, 300 with mean_width).
    precision : "grid" or "full", optional
        Each interval's limits on the grid of 2^-21 or solved in full (see
        korvane.interval); the grid by default. Give "full" with
        zero_failures and a small width: its bound is a rare-event bound.
        Only with the uniform tie model.
    tie_model, tie_theta
        The interval's tie model, as for korvane.coverage.

    Returns
    -------
    dict: method, level, sides, mode, target_width, proportion (not with
    zero_failures), tie_rate, theta, n, width (reached at n) and, but for
    mean_width, the counts and limits at n: successes, failures, ties,
    lower, upper; tie_model (and tie_theta) when a tie model was given.

    Raises ValueError with korvane-cli's message where it would refuse or
    find no n, TypeError for arguments that are not numbers, and
    KeyboardInterrupt on Ctrl-C.
    """
    if not isinstance(method, str):
        raise TypeError(f"method must be one method name, not {method!r}.")
    return _core.plan(
        method, _real("width", width), None if proportion is None else _real("proportion", proportion),
        _real("level", level), _real("tie_rate", tie_rate), _real("theta", theta), sides,
        _flag("mean_width", mean_width), _flag("zero_failures", zero_failures),
        None if max_n is None else _whole("max_n", max_n),
        _flag("continuity_correction", continuity_correction),
        _constants({"added_successes": added_successes, "added_sample_size": added_sample_size,
                    "c1": c1, "c2": c2, "c3": c3, "prior_a": prior_a, "prior_b": prior_b}),
        precision, **_tie_model(tie_model, tie_theta))


_DIFF_COUNTS = ("successes1", "failures1", "ties1", "successes2", "failures2", "ties2")
_DIFF_ORDER = ("korvane.diff takes each group's ties beside its counts, in the order of "
               "korvane.interval: diff(successes1, failures1, ties1, successes2, failures2, "
               "ties2, method)")


def _diff_counts(values):
    """The six counts of korvane.diff as whole numbers or integer arrays. A
    string among them is a method name in a count's place (the order
    (successes1, failures1, successes2, failures2, method) of earlier
    versions): refused, never read in another order."""
    out = []
    for name, value in zip(_DIFF_COUNTS, values):
        if value is None:
            raise TypeError(f"{_DIFF_ORDER}; {name} is missing.")
        if isinstance(value, str):
            raise TypeError(f"{_DIFF_ORDER}; {name} is {value!r}, not a count: give the "
                            "method after ties2, or as method=.")
        if np.ndim(value) == 0 and not isinstance(value, np.ndarray):
            out.append(_whole(name, value))
            continue
        array = np.asarray(value)
        if array.dtype.kind not in "iu":
            raise TypeError(f"{name} must hold whole numbers, not values of type {array.dtype}.")
        out.append(array.astype(np.int64))
    return out


def diff(successes1, failures1, ties1=0, successes2=None, failures2=None, ties2=0, method=None,
         *, level=0.95, ratio=False, continuity_correction=False, nominal_successes=None,
         nominal_sample_size=None, c1=None, c2=None, c3=None, prior_a=None, prior_b=None,
         tie_model=None, tie_theta=None, precision="grid"):
    """The difference p1 - p2 of two groups' proportions, or with ratio=True
    their ratio p1 / p2, as korvane-cli diff computes it (its JSON figures).

    The two groups must be independent samples: two shares of one panel
    (the same people asked twice) are not, and their interval here would be
    falsely narrow.

    Each group's estimate and limits are those korvane.interval gives it
    with the method at the level (with ties, the tie average's: estimate
    (S + T/2) / n), and the two intervals are combined by recovering each
    side's variance from them (MOVER):
    lower = p1 - p2 - sqrt((p1 - l1)^2 + (u2 - p2)^2),
    upper = p1 - p2 + sqrt((u1 - p1)^2 + (p2 - l2)^2).
    With "wilson" this is Newcombe's hybrid score interval. The ratio takes
    the roots of the same recovery (MOVER-R); its upper limit is inf where
    the second group's lower limit is 0.

    Parameters
    ----------
    successes1, failures1, ties1, successes2, failures2, ties2 : int or array of int
        The counts of the two groups, each group's ties beside its counts
        as korvane.interval takes them (ties 0 by default). Arrays broadcast
        against each other and against level like numpy arguments, one
        comparison per element. A string in a count's place (the method
        written where earlier versions took it, diff(s1, f1, s2, f2,
        method)) is refused with a TypeError saying the order.
    method : str
        The method of both groups' intervals; see korvane.methods().
    level : float or array of float
        Confidence level, 0.95 by default.
    ratio : bool
        The ratio p1 / p2 instead of the difference.
    continuity_correction, nominal_successes, nominal_sample_size, c1, c2,
    c3, prior_a, prior_b
        As for korvane.interval, for both groups (single values).
    tie_model, tie_theta
        Each group's tie model, as for korvane.interval; each group's
        estimate is the model's own (a range of theta is refused).
    precision : "grid" or "full"
        Each group's limits on the grid of 2^-21 (the default) or solved in
        full (uniform tie model only). A ratio whose second group has a
        small lower limit needs full to keep its fourth digit: 7 of 34
        against 1 of 34 with "wilson" gives the upper limit 41.9729 on the
        grid, 41.9763 in full.

    Returns
    -------
    dict: contrast ("difference" or "ratio"), method, level, successes1,
    failures1, ties1, estimate1, lower1, upper1, the same for group 2, and
    estimate, lower, upper (inf where unbounded; the estimate p1 / 0 is inf,
    0 / 0 NaN); tie_model (and tie_theta) when a tie model was given. With
    arrays, each number is a numpy array of the broadcast shape.

    Raises ValueError with korvane-cli's message for a group the interval
    form refuses or the method gives no interval for (after the group's
    name; for arrays after the index of the first element refused), and for
    a ratio whose second group has the proportion 0 with the upper limit 0;
    TypeError for arguments that are not numbers or counts out of order;
    KeyboardInterrupt on Ctrl-C, also inside one long element.
    """
    counts = _diff_counts((successes1, failures1, ties1, successes2, failures2, ties2))
    if method is None:
        raise TypeError(f"{_DIFF_ORDER}; method is missing.")
    if not isinstance(method, str):
        raise TypeError(f"method must be one method name, not {method!r}.")
    levels = level if np.ndim(level) == 0 else np.asarray(_numbers("level", level), dtype=float)
    fixed = dict(method=method, ratio=_flag("ratio", ratio),
                 continuity_correction=_flag("continuity_correction", continuity_correction),
                 constants=_constants({"nominal_successes": nominal_successes,
                                       "nominal_sample_size": nominal_sample_size, "c1": c1,
                                       "c2": c2, "c3": c3, "prior_a": prior_a,
                                       "prior_b": prior_b}),
                 precision=precision, **_tie_model(tie_model, tie_theta))

    def one(six, value):
        return _core.diff(*six[:6], method=fixed["method"], level=_real("level", value),
                          ratio=fixed["ratio"],
                          continuity_correction=fixed["continuity_correction"],
                          constants=fixed["constants"], tie_model=fixed["tie_model"],
                          tie_theta=fixed["tie_theta"], precision=fixed["precision"])

    if all(np.ndim(c) == 0 for c in counts) and np.ndim(levels) == 0:
        return one(counts, levels)
    try:
        spread = np.broadcast_arrays(*counts, np.asarray(levels, dtype=float))
    except ValueError:
        shapes = ", ".join(f"{n} {np.shape(v)}" for n, v in
                           zip(_DIFF_COUNTS + ("level",), (*counts, levels)))
        raise ValueError(f"The arguments' shapes do not broadcast together: {shapes}.") from None
    shape = spread[0].shape
    records = []
    for flat in range(spread[0].size):
        at = np.unravel_index(flat, shape) if shape else ()
        try:
            records.append(one([int(a[at]) for a in spread[:6]], float(spread[6][at])))
        except ValueError as refused:
            where = at[0] if len(at) == 1 else tuple(int(i) for i in at)
            raise ValueError(f"At index {where}: {refused}") from None
    out = {"contrast": "ratio" if fixed["ratio"] else "difference", "method": method}
    for key in ("level", *(f"{part}{group}" for group in "12" for part in
                           ("successes", "failures", "ties", "estimate", "lower", "upper")),
                "estimate", "lower", "upper", "tie_model", "tie_theta"):
        if records and key not in records[0]:
            continue
        if not records and (key.startswith("tie_") and key[-1] not in "12"):
            continue
        kind = np.int64 if key[:-1] in ("successes", "failures", "ties") else np.float64
        if key == "tie_model":
            out[key] = records[0][key]
        else:
            out[key] = np.array([r[key] for r in records], dtype=kind).reshape(shape)
    return out
