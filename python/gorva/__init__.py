"""Threshold autoregressive models of a time series, in-process.

The same engine as the desktop program and ``gorva-batch``: a genetic or an
exhaustive search for the thresholds, or a fit at thresholds you give, then
standard errors, forecasts and a linearity test. Values go in as any 1-D
array-like (numpy array, pandas Series, list) and come out as numpy arrays;
nothing is written to disk unless you ask (:meth:`Model.write_files`).

Settings are keyword arguments named as ``gorva-batch --set`` names them, with
the same defaults (the first-run values) and the same checks; a refused
setting or an unusable series raises ``ValueError`` with gorva-batch's text.

>>> import gorva
>>> x = gorva.read_series("ExchangeRate.txt")
>>> model = gorva.search(x, seed=1000)
>>> print(model.summary())

A course file can also be given by its path, as gorva-batch reads it: a table
(CSV, TSV, ... with a header) by ``column`` from ``start``, its dates kept:

>>> model = gorva.search("prices.csv", column="close", start="2020-01-02",
...                      threshold_variable="column:volume", seed=1)
"""

from __future__ import annotations

import json as _json
import math as _math
import numbers as _numbers
import os as _os
from typing import NamedTuple as _NamedTuple

import numpy as _np

from . import _gorva, _statistics
from ._results import ForecastResults, ResultsMixin, _forecast_index

__all__ = ["Model", "Analysis", "Course", "ForecastResults", "analyse", "search", "fit", "read_series", "read_course", "default_settings"]

# The names the keyword arguments are checked against come from the engine's settings table.
_METHODS = {"genetic": 1, "exhaustive": 2}


def default_settings() -> dict:
    """The settings a run starts from (the first-run values), by their ``--set`` names.

    The three threshold values appear as ``user_thresholds[0]`` .. ``[2]``;
    they are given together as ``user_thresholds``.
    """
    return dict(_gorva.first_run_settings())


def _text(name, value):
    """A keyword value as gorva-batch would take it on its command line."""
    if isinstance(value, bool):
        raise ValueError(f'{name}: "{value}" is not a number')
    if name == "user_thresholds":
        values = value if isinstance(value, (list, tuple, _np.ndarray)) else [value]
        return ",".join(_text("user_thresholds[]", v) for v in values)
    if isinstance(value, _numbers.Integral):
        return str(int(value))
    if isinstance(value, _numbers.Real):
        v = float(value)
        # repr gives the shortest text that reads back as the same double; integral floats
        # read as integers where the setting is one.
        return str(int(v)) if v.is_integer() and abs(v) < 2**63 else repr(v)
    return str(value)


def _given(settings, fixed):
    """The (name, text) pairs of the keyword settings; `fixed` names those the call sets itself."""
    pairs = []
    for name, value in settings.items():
        if name in fixed:
            raise ValueError(f"{name}: {fixed[name]}")
        pairs.append((name, _text(name, value)))
    return pairs


def _series(x, name="the series"):
    """Any 1-D array-like as a contiguous float64 array. Values a conversion would change
    silently are refused: complex numbers (the imaginary part would be dropped), masked values
    (the mask would be ignored) and dates or time spans (their counts would be taken)."""
    if _np.ma.isMaskedArray(x):
        if _np.ma.is_masked(x):
            raise ValueError(f"{name}: a masked array with masked values; fill or drop them first")
        x = _np.ma.getdata(x)
    kind = getattr(getattr(x, "dtype", None), "kind", None)
    if kind is None and not isinstance(x, (str, bytes)):
        try:
            kind = _np.asarray(x).dtype.kind
        except (TypeError, ValueError):
            kind = None
    if kind == "c":
        raise ValueError(f"{name} must be real numbers, not complex ones")
    if kind in ("M", "m"):
        raise ValueError(f"{name} must be numbers, not dates or time spans")
    try:
        values = _np.asarray(x, dtype=_np.float64)
    except (TypeError, ValueError) as e:
        raise ValueError(f"{name} must be numbers: {e}") from None
    if values.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional")
    return _np.ascontiguousarray(values)


def _is_path(x):
    return isinstance(x, (str, _os.PathLike))


def _index_dates(index):
    """The dates of a pandas DatetimeIndex or PeriodIndex as the engine writes them (days
    2020-01-31, months 2020-01, quarters 2020-Q1, years 2020); none for any other index."""
    import sys

    pd = sys.modules.get("pandas")
    if pd is None or index is None:
        return []
    if isinstance(index, pd.PeriodIndex):
        freq = index.freqstr.upper()
    elif isinstance(index, pd.DatetimeIndex):
        if len(index) and not (index == index.normalize()).all():
            return []  # times of day: the engine labels days at most
        freq = (index.freqstr or index.inferred_freq or "D").upper() if len(index) > 2 else "D"
    else:
        return []
    if freq.startswith("M"):
        return [f"{d.year:04d}-{d.month:02d}" for d in index]
    if freq.startswith(("Q", "BQ")):
        return [f"{d.year:04d}-Q{(d.month - 1) // 3 + 1}" for d in index]
    if freq.startswith(("A", "Y", "BA", "BY")):
        return [f"{d.year:04d}" for d in index]
    return [f"{d.year:04d}-{d.month:02d}-{d.day:02d}" for d in index]


class _Input(_NamedTuple):
    values: object  # float64 array, or None for the course file of the settings
    dates: list
    index: object  # the pandas index of the values, or None
    whole_series: bool


def _input(x, settings, threshold_values):
    """What the engine is given for x: a course file's path, or values with their index and dates.
    Values without n_observations are used whole (n_observations = len(x) - n_predictions)."""
    if _is_path(x):
        if threshold_values is not None:
            raise ValueError("threshold_values: read from the course file")
        return _Input(None, [], None, False)
    index = getattr(x, "index", None) if hasattr(x, "to_numpy") else None
    return _Input(_series(x), _index_dates(index), index, "n_observations" not in settings)


def _native(x, given, options, threshold_values, settings):
    """The analysis of the engine on values, or on the course file that the path x names (its
    course_file); the settings and options as (name, text) pairs, checked by the engine."""
    i = _input(x, settings, threshold_values)
    w = None if threshold_values is None else _series(threshold_values, "threshold_values")
    if i.values is None:
        given = given + [("course_file", _os.fspath(x))]
    return _gorva.analyse(i.values, given, options, w, i.dates, i.whole_series), i.index


def _run(x, given, seed, threshold_values, settings, refine=False):
    """The run on values, or on the course file that the path x names (its course_file)."""
    options = _options(seed=seed, refine=bool(refine))
    native, index = _native(x, given, options, threshold_values, settings)
    return Model._of(native.result, index)


# The options analyse takes, by name, and how each is given (from the engine's catalogue).
_OPTIONS = dict(_gorva.options())


def _option_text(name, kind, value):
    """An option's value as the engine takes it; None when it asks for nothing."""
    if kind == "flag":
        return "" if value else None
    if value is None:
        return None
    if kind == "path":
        return _os.fspath(value)
    if kind == "integer":
        return str(_seed(value, name))
    value = _count(name, value)
    return None if value == 0 and kind == "count" else str(value)


def _options(**given):
    """The options as the engine takes them: a flag when true, any other value when not None; the
    engine checks every range and conflict."""
    return [(name, "" if value is True else str(value)) for name, value in given.items()
            if value is not None and value is not False]


def _seed(seed, name="seed"):
    if seed is None:
        return None
    if isinstance(seed, bool) or not isinstance(seed, _numbers.Integral):
        raise ValueError(f'{name}: "{seed}" is not an integer')
    seed = int(seed)
    if not -(2**63) <= seed < 2**63:
        raise ValueError(f'{name}: "{seed}" is out of range')
    return seed


_X_DOC = """x : 1-D array-like, or the path of a course file
        The series. Without ``n_observations`` every value is used: the
        first ``len(x) - n_predictions`` for estimation, then the held-out
        values (a series too long or too short for the setting's range is
        refused with the range); with ``n_observations`` the first
        ``n_observations + n_predictions`` values are used. A pandas Series
        with a DatetimeIndex or PeriodIndex gives the model its dates (and
        the forecast's), and ``fitted`` and ``residuals`` come back on its
        index. A path (str or
        os.PathLike) is read as gorva-batch reads its course file: a plain
        file of numbers, or a table's ``column`` (a header name or a 1-based
        number) from ``start`` (a 1-based value number or a date of its date
        column); the model keeps the dates (``Model.dates``)."""

_THRESHOLD_DOC = """threshold_values : 1-D array-like or None
        With ``threshold_variable="column:NAME"`` and ``x`` given as values:
        the other variable w, as many values as ``x``, aligned with it (z_t =
        w[t - delay]); NAME only labels it. From a table the column NAME is
        read instead."""


def search(x, method: str = "genetic", seed: int | None = None, threshold_values=None, refine: bool = False,
           **settings) -> "Model":
    """Search the thresholds of a threshold autoregressive model of ``x``.

    Parameters
    ----------
    {x}
    method : "genetic" or "exhaustive"
        The genetic search, or every candidate with up to three thresholds.
    seed : int or None
        The clock reading that seeds the first generation, as ``gorva-batch
        --seed``; None takes the clock. The seed used is ``Model.seed``.
    {threshold}
    refine : bool
        After the genetic search, a local search over threshold sets (move,
        add or drop one threshold, then change two at a time) until no change
        fits better, as ``gorva-batch --refine``; ``Model.refine`` says what
        it did.
    **settings
        Any ``gorva-batch --set`` setting (``n_observations=300``,
        ``max_ar_order=3``, ``p_mutation=0.05``,
        ``threshold_variable="difference"`` ...), except ``select_model``,
        which ``method`` gives. ``threshold_variable`` chooses z_t: "lag"
        (x[t - d], the default), "difference" (x[t - d] - x[t - d - 1]) or
        "column:NAME" (another variable w[t - d]).

    Returns
    -------
    Model
        The best model found.

    Raises
    ------
    ValueError
        A refused setting, too few or unreadable values (the course file's
        reader names the file, line, column and cell), missing or misaligned
        ``threshold_values``, or no model fitted.
    KeyboardInterrupt
        Ctrl-C stops the search (within about 0.1 s after the current
        generation) and is raised when it has stopped; no model is returned.
    """
    if method not in _METHODS:
        raise ValueError(f'method: "{method}" is neither "genetic" nor "exhaustive"')
    given = _given(settings, _fixed_by_x(x, {"select_model": "given by method"}))
    given.append(("select_model", str(_METHODS[method])))
    return _run(x, given, _seed(seed), threshold_values, settings, refine)


def fit(x, thresholds, threshold_values=None, refine: bool = False, **settings) -> "Model":
    """Fit the threshold autoregressive model of ``x`` at the thresholds given.

    The user-threshold road of the engine: ``select_model=0`` and
    ``n_thresholds=len(thresholds)``. Each threshold must be a value the
    threshold variable takes in the estimation sample.

    Parameters
    ----------
    {x}
    thresholds : sequence of 1 to 3 floats
        The thresholds between the regimes.
    {threshold}
    refine : bool
        Refine the thresholds given by a local search over threshold sets, as
        ``gorva-batch --refine``; the model reported is the refined one when
        it fits better.
    **settings
        Any ``gorva-batch --set`` setting except ``select_model``,
        ``n_thresholds`` and ``user_thresholds``, which the thresholds give.

    Returns
    -------
    Model
        The fitted model (``seed`` is None: nothing was drawn).

    Raises
    ------
    ValueError
        A refused setting, a threshold that is no sample value, too few values,
        missing or misaligned ``threshold_values``, or a fit that was rejected.
    """
    values = [float(t) for t in _np.atleast_1d(_np.asarray(thresholds, dtype=_np.float64))]
    given = _given(settings, _fixed_by_x(x, {name: "given by thresholds" for name in ("select_model", "n_thresholds",
                                                                                       "user_thresholds")}))
    given += [("select_model", "0"), ("n_thresholds", str(len(values))),
              ("user_thresholds", _text("user_thresholds", values))]
    return _run(x, given, None, threshold_values, settings, refine)


def analyse(x, *, charts=None, threshold_values=None, **given) -> "Analysis":
    """Analyse ``x`` as ``gorva-batch --json`` does: the run, then the statistics asked for.

    The same analysis as gorva-batch's for the same settings and seed:
    ``analyse(...).to_dict()`` equals its JSON object key for key (but
    ``files``: nothing is written here but the spreadsheet asked for).

    Parameters
    ----------
    {x}
    {options}
    charts : path or None
        Draw every chart into that folder; only where the charts are built.
    {threshold}
    **settings
        Any ``gorva-batch --set`` setting.

    Returns
    -------
    Analysis

    Raises
    ------
    ValueError
        A refused setting or input, or no model fitted (gorva-batch's texts).
    OSError
        The spreadsheet or the charts could not be written.
    KeyboardInterrupt
        Ctrl-C stopped the run or a statistic.
    """
    if charts is not None:
        raise OSError("charts: this build draws charts with gorva-batch --charts only")
    settings = {name: value for name, value in given.items() if name not in _OPTIONS}
    options = []
    for name, value in given.items():
        if name in _OPTIONS:
            text = _option_text(name, _OPTIONS[name], value)
            if text is not None:
                options.append((name, text))
    native, index = _native(x, _given(settings, _fixed_by_x(x, {})), options, threshold_values, settings)
    return Analysis._of(native, index)


class Analysis:
    """An analysis: the published model and every statistic asked for, as gorva-batch reports them.

    ``to_dict()`` is the JSON object of ``gorva-batch --json`` (without ``files``);
    ``summary()`` its text. JSON indices (``forecast.origin``) count from 0.
    """

    def __init__(self, *args, **kwargs):
        raise TypeError("an Analysis comes from gorva.analyse")

    @classmethod
    def _of(cls, native, index=None):
        return cls._restore(Model._of(native.result, index), _json.loads(native.json), native.text)

    @classmethod
    def _restore(cls, model, d, text):
        a = object.__new__(cls)
        a._model, a._dict, a._text = model, d, text
        return a

    def __reduce__(self):
        return (Analysis._restore, (self._model, self._dict, self._text))

    def __repr__(self):
        asked = [k for k in ("forecast", "linearity", "delays") if self._dict.get(k) is not None]
        return f"<gorva.Analysis {self._model!r}{' with ' + ', '.join(asked) if asked else ''}>"

    def to_dict(self) -> dict:
        """The JSON object of ``gorva-batch --json`` for the same request and seed, without
        ``files`` (a fresh dict; non-finite numbers are None)."""
        d = _json.loads(_json.dumps(self._dict))
        d.pop("files", None)
        return d

    def summary(self) -> str:
        """The text gorva-batch prints for this analysis."""
        return self._text

    @property
    def model(self) -> "Model":
        """The published model."""
        return self._model

    @property
    def statistics(self) -> list:
        """The names of the statistics this analysis holds (their keys in :meth:`to_dict`, those
        kept in the model object included: ``robust_standard_errors``,
        ``threshold_intervals_bootstrap``, ...), in the JSON's order."""
        return _statistics.names(self._dict)

    def statistic(self, name: str):
        """One statistic by its name, as :meth:`to_dict` holds it (a fresh copy); ValueError
        when it was not asked for or could not be computed."""
        return _statistics.value(self._dict, name)

    def frame(self, name: str):
        """One statistic by its name as a pandas DataFrame: a list of results one row each
        (``regime_tests``, ``delays``, the bootstrap intervals), a table its rows
        (``model_selection``, the forecast's steps, the evaluation's origins), standard errors
        one row per coefficient, a single test one row; the other values in ``frame.attrs``.
        Every statistic without an attribute of its own is also an attribute giving this frame:
        ``analysis.model_selection``, ``analysis.regime_tests``, ``analysis.threshold_intervals_bootstrap``."""
        return _statistics.frame(self.statistic(name), self._dict["model"]["coefficient_names"])

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        if name in _statistics.names(self._dict):
            return self.frame(name)
        raise AttributeError(f"'Analysis' object has no attribute '{name}' (no such statistic was asked for)")

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(_statistics.names(self._dict)))

    @property
    def forecast(self):
        """The forecast as the JSON's list of steps in a dict (``origin``, ``paths``,
        ``steps`` with ``mean``, ``median``, the 80 % and 95 % bounds and ``date``
        where the values have dates); None when none was asked."""
        f = self._dict.get("forecast")
        return None if f is None else _json.loads(_json.dumps(f))

    def forecast_frame(self):
        """The forecast as a pandas DataFrame, one row per step, on the index that continues
        the input's (dates where it had them, else the 1-based observation numbers)."""
        import pandas as pd

        f = self._dict.get("forecast")
        if f is None:
            raise ValueError("no forecast was asked for")
        steps = f["steps"]
        frame = pd.DataFrame([{k: v for k, v in s.items() if k != "date"} for s in steps], dtype="float64")
        frame.index = _forecast_index(self._model._index, f["origin"], len(steps))
        return frame

    @property
    def linearity(self):
        """The linearity test as in the JSON; None when none was asked or none could be computed."""
        return self._dict.get("linearity")

    @property
    def forecast_evaluation(self):
        """The out-of-sample comparison as in the JSON (``origins``, ``actual``, the
        forecasts of both models, ``threshold`` and ``linear`` MSE and MAE,
        ``diebold_mariano``, ``better``); None when not asked or not made (see
        :attr:`messages`)."""
        e = self._dict.get("forecast_evaluation")
        return None if e is None else _json.loads(_json.dumps(e))

    @property
    def delays(self):
        """The best fitness of each delay tried by ``select_delay``; None otherwise."""
        return self._dict.get("delays")

    @property
    def messages(self):
        """The plain messages of the analysis."""
        return list(self._dict["messages"])

    @property
    def seed(self):
        """The seed of the search; None for a fit at given thresholds."""
        return self._dict["seed"]

    @property
    def statistics_seed(self):
        """The seed the forecast and the test drew from; None when neither was asked."""
        return self._dict.get("statistics_seed")

    @property
    def fitted(self):
        """The model's one-step predictions (see :attr:`Model.fitted`)."""
        return self._model.fitted

    @property
    def residuals(self):
        """The model's one-step residuals (see :attr:`Model.residuals`)."""
        return self._model.residuals


for _f in (search, fit, analyse):
    if _f.__doc__:  # none under python -OO
        # The Settings section comes from the engine's settings table, as gorva-batch --help does.
        _f.__doc__ = (_f.__doc__.format(x=_X_DOC, threshold=_THRESHOLD_DOC,
                                        options=_gorva.options_docstring().strip()).rstrip() + "\n\n"
                      + _gorva.settings_docstring())


def _fixed_by_x(x, fixed):
    """The settings a call sets itself, with course_file when x is its path."""
    return dict(fixed, course_file="given by x") if _is_path(x) else fixed


class Course(_NamedTuple):
    """The values read from a course file and their dates."""

    values: _np.ndarray
    """The values, a float64 numpy array."""
    dates: list
    """The date of each value (str, as the file writes it); empty when the table has no date column."""


def _reading(name, value):
    """A column or start as the reader takes it: a name or a 1-based number."""
    if value is None:
        return ""
    if isinstance(value, bool):
        raise ValueError(f'{name}: "{value}" is neither a name nor a number')
    return str(value)


def read_course(path, column=None, start=None) -> Course:
    """The values of a course file and their dates, read as ``gorva-batch`` reads one.

    A plain file of numbers is read whole. A table (a header naming the
    columns, or numbers split by tabs, commas or semicolons; RFC 4180 quoting)
    is read by ``column``: a header name or a 1-based column number (int or
    str); a plain file can be read by column number too. The first column of
    strictly increasing dates (2020-01-31, 2020-01, 2020-Q1, 2020) labels the
    values.

    ``start`` chooses the first value: a 1-based value number or a date of
    the date column (str, as the file writes it); None reads from the first.

    Returns ``Course(values, dates)``, unpackable as ``values, dates = ...``.

    Raises ``ValueError`` with the reader's text: ``"File NAME could not be
    opened"``, ``"Element K could not be read"`` (plain file), or for a table
    the file, line, column and cell, e.g. ``'prices.csv line 7, column close:
    "n/a" is not a finite number'``; a table read without ``column`` names its
    columns.
    """
    values, dates = _gorva.read_course(_os.fspath(path), _reading("column", column), _reading("start", start))
    return Course(values, list(dates))


def read_series(path, column=None, start=None):
    """The values of a course file, as a numpy array: ``read_course(...).values``.

    A plain file is read whole (a UTF-8 byte order mark is skipped); a value
    that cannot be read raises ``ValueError("Element K could not be read")``, a
    missing file ``ValueError("File NAME could not be opened")``. A table is
    read by ``column`` (a header name or a 1-based number) from ``start`` (a
    1-based value number or a date); see :func:`read_course`.
    """
    return read_course(path, column, start).values


def _table(rows):
    """A table of the JSON (rows of numbers or None) as a 2-D float array, None as NaN."""
    return _np.array([[_math.nan if v is None else v for v in row] for row in rows], dtype=_np.float64)


class Model(ResultsMixin):
    """A published threshold autoregressive model and the run that found it.

    The results are also there as statsmodels names them: ``params``, ``bse``,
    ``tvalues``, ``pvalues`` (pandas Series labelled ``regime1.const``,
    ``regime1.x[t-1]``, ``regime1.z``, ``regime1.x[t-1]*z``, ...),
    ``conf_int(alpha)``, ``summary_frame(alpha)``, ``nobs``, ``df_model``,
    ``df_resid``, ``llf``, ``aic_gaussian``, ``bic``, ``hqic`` (the Gaussian
    log-likelihood of the fitted rows and its criteria), ``fittedvalues``,
    ``resid``, ``get_forecast(h)``, ``plot_diagnostics()`` and
    ``plot_forecast(h)``. ``aic`` stays the reference's criterion,
    N_eff ln(v) + 2 (non-negligible coefficients), on another scale than
    ``aic_gaussian``.

    Attributes
    ----------
    bounds, thresholds : numpy arrays
        The regime bounds (sample minimum, thresholds, sample maximum) and the
        thresholds.
    order : int
        The autoregressive order, the same in every regime.
    regime_counts : numpy array of int
        The effective observations per regime.
    coefficients : 2-D numpy array
        One row per regime: c, b_1..b_p, s, g_1..g_p.
    residual_variance, aic, naic, mse, ljung_box, fitness : float
    regime_variance, r_square : numpy arrays
    degrees_of_freedom, joint_degrees_of_freedom : int
    best_fitness : float or None
        The best fitness of the search (None for a fit at given thresholds).
    seed : int or None
        The seed of the search (None for a fit at given thresholds).
    candidates : int or None
        The candidates the exhaustive search scored.
    residuals, fitted : numpy arrays or pandas Series
        The one-step residuals and predictions over the estimation sample, NaN
        before the first fitted row; on the input's index when it had one.
    messages : list of str
        The plain messages of the run.
    dates : list of str
        The dates of the values read from a table with a date column, else empty.
    threshold_variable : str
        "lag", "difference" or "column:NAME".
    threshold_source : numpy array
        The values z is read from, one per value of the series: z_t =
        threshold_source[t - delay].

    Every key of :meth:`to_dict` is an attribute.
    """

    _ARRAYS = ("bounds", "thresholds", "regime_variance", "r_square")

    def __init__(self, *args, **kwargs):
        raise TypeError("a Model comes from gorva.search or gorva.fit")

    @classmethod
    def _of(cls, result, index=None):
        model = object.__new__(cls)
        model._result = result
        model._index = index
        model._dict = _json.loads(result.model_json())
        return model

    def _on_index(self, values):
        """Values of the estimation sample, as a pandas Series on the input's index when it had one."""
        if self._index is None:
            return values
        import pandas as pd

        return pd.Series(values, index=self._index[:len(values)])

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        d = self._dict
        if name not in d:
            raise AttributeError(f"'Model' object has no attribute '{name}'")
        value = d[name]
        if name in self._ARRAYS:
            return _np.array(value, dtype=_np.float64)
        if name == "regime_counts":
            return _np.array(value, dtype=_np.int64)
        if name == "coefficients":
            return _np.array(value, dtype=_np.float64).reshape(len(value), -1)
        return value

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self._dict))

    def __reduce__(self):
        return (Model._of, (self._result, self._index))

    def __repr__(self):
        seed = "" if self.seed is None else f", seed={self.seed}"
        return (f"<gorva.Model {len(self._dict['thresholds']) + 1} regimes, order {self.order}, "
                f"fitness {self.fitness!r}{seed}>")

    @property
    def best_fitness(self):
        """The best fitness the search found; None for a fit at given thresholds."""
        return self._result.best_fitness

    @property
    def seed(self):
        """The seed of the search; None for a fit at given thresholds."""
        return self._result.seed

    @property
    def candidates(self):
        """The candidates the exhaustive search scored; None otherwise."""
        return self._result.candidates

    @property
    def refine(self):
        """What the refinement did (``from_fitness``, ``candidates``); None without refine=True."""
        return self._result.refine

    @property
    def residuals(self):
        """The one-step residuals over the estimation sample, NaN before the first fitted
        row (numpy array; a pandas Series on the input's index when it had one)."""
        return self._on_index(self._result.residuals)

    @property
    def fitted(self):
        """The one-step predictions over the estimation sample, NaN before the first fitted
        row (numpy array; a pandas Series on the input's index when it had one)."""
        return self._on_index(self._result.fitted)

    @property
    def series(self):
        """The values the run read (less their mean under Remove Mean)."""
        return self._result.series

    @property
    def threshold_variable(self):
        """The threshold variable: "lag", "difference" or "column:NAME"."""
        return self._result.threshold_variable

    @property
    def threshold_source(self):
        """The values the threshold variable is read from, z_t = threshold_source[t - delay]
        (numpy array, as long as ``series``): the series for "lag", its change for
        "difference" (the first value repeats the second; no fit reads it), the other
        variable for "column:NAME"."""
        return self._result.threshold_source

    @property
    def series_variance(self):
        """The variance of the estimation sample."""
        return self._result.series_variance

    @property
    def messages(self):
        """The plain messages of the run."""
        return list(self._result.messages)

    def to_dict(self) -> dict:
        """The model as the ``model`` object of ``gorva-batch --json`` (a fresh dict)."""
        return _json.loads(self._result.model_json())

    def frame(self, name: str):
        """A statistic the model keeps (``threshold_intervals``, ``robust_standard_errors``,
        ``threshold_intervals_bootstrap``, ...) or any table of :meth:`to_dict`, as a pandas
        DataFrame (see :meth:`Analysis.frame`)."""
        d = self._dict
        if d.get(name) is None:
            raise ValueError(f"{name}: not in this model (not asked for, or not computed)")
        return _statistics.frame(_json.loads(_json.dumps(d[name])), d["coefficient_names"])

    def summary(self) -> str:
        """The report of the model: settings, thresholds, coefficients with standard
        errors, per-regime and model statistics, held-out predictions."""
        return self._result.summary()

    def standard_errors(self) -> dict:
        """The standard errors of the coefficients.

        Returns a dict of 2-D arrays shaped like ``coefficients`` (NaN where an
        entry is not estimated): ``standard_errors``, ``t_values``, ``p_values``
        (conditional on the thresholds) and ``standard_errors_joint`` (joint
        with the thresholds), with ``threshold_standard_errors`` and the two
        degrees of freedom.
        """
        d = self._dict
        out = {k: _table(d[k]) for k in ("standard_errors", "t_values", "p_values", "standard_errors_joint")}
        out["threshold_standard_errors"] = _np.array(
            [_math.nan if v is None else v for v in d["threshold_standard_errors"]], dtype=_np.float64)
        out["degrees_of_freedom"] = d["degrees_of_freedom"]
        out["joint_degrees_of_freedom"] = d["joint_degrees_of_freedom"]
        return out

    def forecast(self, h: int, paths: int | None = None, seed: int | None = None) -> dict:
        """Forecast the ``h`` values after the last value read (the range of ``analyse``'s ``forecast``).

        ``paths`` simulated paths (the range and default of ``forecast_paths``)
        drawn from ``seed``; None takes the search's seed, else the clock, as
        gorva-batch does. Returns a dict
        with numpy arrays ``mean`` (NaN once a path diverged), ``median``,
        ``lower80``, ``upper80``, ``lower95``, ``upper95`` and ``diverged``,
        and ``origin``, ``paths``, ``horizon``, ``diverged_paths``, ``seed``,
        ``dates`` (of the steps, when the model's dates are evenly spaced,
        else empty) and ``stopped_at_delay``: with another variable as
        threshold variable (``column:NAME``) the forecast ends at step
        ``delay``, since later steps need its future values.
        Ctrl-C stops it and raises KeyboardInterrupt.
        """
        return self._result.forecast(_count("h", h), None if paths is None else _count("paths", paths), _seed(seed))

    def simulate(self, n: int, seed: int | None = None, burn_in: int = 100) -> dict:
        """Simulate ``n`` values from the model (the range of ``analyse``'s ``simulate``) after
        ``burn_in`` dropped ones (0 to 1000000), the innovations resampled from the residuals and
        drawn from ``seed`` (None: the search's seed, else the clock), as ``gorva-batch --simulate``
        does with the statistics seed. Returns a dict: ``values`` (a numpy array), ``seed``,
        ``restarts`` (paths that ran away and were started again). A model whose threshold
        variable is another column is refused (ValueError).
        """
        return self._result.simulate(_count("n", n), _seed(seed), _count("burn_in", burn_in))

    def linearity_test(self, replications: int | None = None, seed: int | None = None, robust: bool = False) -> dict:
        """Test the linear autoregression against two regimes (sup F over thresholds).

        The p-value comes from ``replications`` (the range and default of
        ``linearity_test``) bootstrap series drawn from ``seed`` (None: the search's seed, else the clock). With
        ``robust`` the statistic is the sup of the HC3 Wald statistics and the
        bootstrap a fixed-regressor wild bootstrap (Rademacher weights), as
        ``gorva-batch --robust``. Returns a
        dict: ``statistic``, ``p_value``, ``threshold``, ``order``,
        ``replications``, ``trim``, ``added_columns``, ``candidates``,
        ``degrees_of_freedom``, ``robust``, ``seed``. Ctrl-C stops it and raises
        KeyboardInterrupt.
        """
        return self._result.linearity_test(None if replications is None else _count("replications", replications),
                                           _seed(seed), bool(robust))

    def write_files(self, folder) -> list:
        """Write the run's three result files into ``folder``, as gorva-batch writes them
        into its working folder (each replaced whole; the user-threshold fit's
        residuals under Gorva/Output/). Returns the paths written; raises
        ValueError naming the file when one cannot be written (then none is)."""
        if not _os.fspath(folder):
            raise ValueError('write_files: the folder is empty; give "." for the current folder')
        return self._result.write_files(_os.fspath(folder))


def _count(name, value):
    if isinstance(value, bool) or not isinstance(value, _numbers.Integral):
        raise ValueError(f'{name}: "{value}" is not an integer')
    return max(min(int(value), 2**62), -(2**62))
